// The program's entry: the embedded browser window's process.
#include "System.h"
#include "WebBrowser.h"

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int)
{
    RunProgram(&RunWebBrowser);
}
