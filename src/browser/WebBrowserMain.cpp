// The program's entry: the embedded browser window's process.
#include "WebBrowser.h"

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int)
{
    return RunWebBrowser();
}
