// The watchdog of a hosted browser window: a host that has gone, or a user interface that no
// longer answers, must not leave the process behind.
#include "WebPage.h"

#include "SysConfigs.h"

KV_REGISTER(TWatchThread, c) {}

namespace {

// Milliseconds between two checks.
constexpr DWORD WatchPeriod = 1000;

} // namespace

TWatchThread::TWatchThread(HWND appWnd, HWND hostWnd)
    : TThread(false), FAppWnd(appWnd), FHostWnd(hostWnd), FEvent(CreateEventA(nullptr, TRUE, FALSE, nullptr)),
      FTimeout(Config.ReadInteger(L"OptionSetting", L"BrowserSelfDestroyTime", 20000))
{
    FHostThread = GetWindowThreadProcessId(FHostWnd, &FHostProcess);
    SetFreeOnTerminate(true);
}

TWatchThread::~TWatchThread()
{
    if (FEvent)
        CloseHandle(FEvent);
}

bool TWatchThread::SameWindowOwner(HWND wnd, DWORD processId, DWORD threadId)
{
    DWORD process = 0;
    DWORD thread = IsWindow(wnd) ? GetWindowThreadProcessId(wnd, &process) : 0;
    return thread != 0 && thread == threadId && process == processId;
}

bool TWatchThread::Pause()
{
    if (FEvent) {
        DWORD result = WaitForSingleObject(FEvent, WatchPeriod);
        if (result != WAIT_FAILED)
            return result == WAIT_TIMEOUT;
    }
    // Without a working event the loop must still take its time, not spin.
    Sleep(WatchPeriod);
    return true;
}

void TWatchThread::Execute()
{
    while (!Terminated()) {
        if (!Pause())
            continue;
        DWORD_PTR answer = 0;
        if (SameWindowOwner(FHostWnd, FHostProcess, FHostThread) &&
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
