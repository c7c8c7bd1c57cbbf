// The watchdog of a hosted browser window: a host that has gone, or a user interface that no
// longer answers, must not leave the process behind.
#include "WebPage.h"

#include "SysConfigs.h"

KV_REGISTER(TWatchThread, c) {}

TWatchThread::TWatchThread(HWND appWnd, HWND hostWnd)
    : TThread(false), FAppWnd(appWnd), FHostWnd(hostWnd), FEvent(CreateEventA(nullptr, TRUE, FALSE, nullptr)),
      FTimeout(Config.ReadInteger(L"OptionSetting", L"BrowserSelfDestroyTime", 20000))
{
    SetFreeOnTerminate(true);
}

TWatchThread::~TWatchThread()
{
    if (FEvent)
        CloseHandle(FEvent);
}

void TWatchThread::Execute()
{
    while (!Terminated()) {
        if (WaitForSingleObject(FEvent, 1000) != WAIT_TIMEOUT)
            continue;
        DWORD_PTR answer = 0;
        if (IsWindow(FHostWnd) &&
            SendMessageTimeoutA(FAppWnd, WM_NULL, 0, 0, SMTO_NORMAL, static_cast<UINT>(FTimeout), &answer) != 0)
            continue;
        Terminate();
        TerminateSelf();
    }
}

void TWatchThread::TerminateSelf()
{
    // Only this process is ended: a window handle may since name a window of another one.
    DWORD process = 0;
    if (!IsWindow(FAppWnd) || !GetWindowThreadProcessId(FAppWnd, &process) || process != GetCurrentProcessId())
        return;
    TerminateProcess(GetCurrentProcess(), 0);
}
