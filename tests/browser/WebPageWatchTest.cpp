// The watchdog in the test's own process. Its application window is the desktop window, which
// belongs to another process: it answers the null message, and the watchdog never ends a
// process that does not own its application window, so firing only ends the thread.
#include "ChildProcess.h"
#include "TestHost.h"
#include "WebPage.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

// A watchdog the test stops itself, optionally left without its wait event as when the event
// could not be made.
class TTestWatch : public TWatchThread {
    KV_CLASS(TTestWatch, TWatchThread)
public:
    TTestWatch(HWND appWnd, HWND hostWnd, bool withEvent) : TWatchThread(appWnd, hostWnd)
    {
        SetFreeOnTerminate(false);
        if (!withEvent) {
            CloseHandle(FEvent);
            FEvent = nullptr;
        }
    }
    // Ended by itself within ms.
    bool Ended(DWORD ms) { return WaitForSingleObject(Handle(), ms) == WAIT_OBJECT_0; }
    void Stop()
    {
        Terminate();
        WaitFor();
    }
};

KV_REGISTER(TTestWatch, c) {}

HWND NewWindow()
{
    return CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
}

// Thread time in milliseconds, user and kernel.
double CpuMs(HANDLE thread)
{
    FILETIME created, exited, kernel, user;
    GetThreadTimes(thread, &created, &exited, &kernel, &user);
    auto ms = [](FILETIME t) { return double((ULONGLONG(t.dwHighDateTime) << 32) | t.dwLowDateTime) / 10000.0; };
    return ms(kernel) + ms(user);
}

} // namespace

TEST(WatchThread, WindowOwner)
{
    HWND own = NewWindow();
    HWND destroyed = NewWindow();
    DestroyWindow(destroyed);
    // A window of another thread of this process.
    HWND other = nullptr;
    DWORD otherThread = 0;
    HANDLE made = CreateEventW(nullptr, TRUE, FALSE, nullptr), done = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    std::thread maker([&] {
        other = NewWindow();
        otherThread = GetCurrentThreadId();
        SetEvent(made);
        WaitForSingleObject(done, INFINITE);
        DestroyWindow(other);
    });
    WaitForSingleObject(made, INFINITE);
    const DWORD process = GetCurrentProcessId(), thread = GetCurrentThreadId();
    DWORD desktopProcess = 0;
    DWORD desktopThread = GetWindowThreadProcessId(GetDesktopWindow(), &desktopProcess);
    ASSERT_NE(desktopProcess, process);
    struct Case {
        const char* name;
        HWND wnd;
        DWORD process, thread;
        bool same;
    };
    const Case cases[] = {
        {"own", own, process, thread, true},
        {"own, other thread", own, process, otherThread, false},
        {"own, other process", own, desktopProcess, thread, false},
        {"other thread's", other, process, thread, false},
        {"other thread's, its owner", other, process, otherThread, true},
        {"other process's", GetDesktopWindow(), process, thread, false},
        {"other process's, its owner", GetDesktopWindow(), desktopProcess, desktopThread, true},
        {"destroyed", destroyed, process, thread, false},
        {"none", nullptr, 0, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(TWatchThread::SameWindowOwner(c.wnd, c.process, c.thread), c.same);
    }
    SetEvent(done);
    maker.join();
    DestroyWindow(own);
    CloseHandle(made);
    CloseHandle(done);
}

TEST(WatchThread, HostHandleGivenToAnotherProgramsWindow)
{
    // The host window is watched through the form of its handle without the reuse count (the
    // low 16 bits), which the system takes for whatever window holds that slot now. After the
    // host is destroyed, a window of a child process takes the slot: the handle names a live
    // window again, of another owner, and the watchdog must see the host as gone. Other test
    // programs make windows in the same session at the same time; when one of theirs takes the
    // slot first the child cannot, and the round is tried again with a new host.
    const std::wstring suffix = std::to_wstring(GetCurrentProcessId());
    HANDLE ready = CreateEventW(nullptr, TRUE, FALSE, (L"kv_claim_ready_" + suffix).c_str());
    HANDLE go = CreateEventW(nullptr, TRUE, FALSE, (L"kv_claim_go_" + suffix).c_str());
    HANDLE claimed = CreateEventW(nullptr, TRUE, FALSE, (L"kv_claim_done_" + suffix).c_str());
    bool tried = false;
    for (int round = 0; round < 5 && !tried; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        ResetEvent(ready);
        ResetEvent(go);
        ResetEvent(claimed);
        HWND host = NewWindow();
        const auto slot = static_cast<unsigned>(reinterpret_cast<UINT_PTR>(host) & 0xFFFF);
        HWND watched = reinterpret_cast<HWND>(static_cast<UINT_PTR>(slot));
        ASSERT_TRUE(IsWindow(watched));
        // The child makes its first windows now, then waits for the slot to be free.
        TChildProcess claimer(GetModuleNameW(nullptr), L"browser_window_test.exe",
                              {{L"KV_CLAIM_WINDOW", std::to_wstring(slot)}, {L"KV_CLAIM_EVENTS", suffix}});
        ASSERT_TRUE(claimer.Started()) << "start error " << claimer.StartError();
        HANDLE starting[] = {ready, claimer.Process()};
        ASSERT_EQ(WaitForMultipleObjects(2, starting, FALSE, 15000), WAIT_OBJECT_0);

        TOwned<TTestWatch> watch(New<TTestWatch>(GetDesktopWindow(), watched, true));
        // A host that stays keeps the watchdog watching.
        EXPECT_FALSE(watch->Ended(2500));
        // The host goes and its slot is taken while the watchdog sleeps, so no check of its
        // falls between the two.
        ASSERT_NE(SuspendThread(watch->Handle()), static_cast<DWORD>(-1));
        DestroyWindow(host);
        SetEvent(go);
        HANDLE waits[] = {claimed, claimer.Process()};
        DWORD woke = WaitForMultipleObjects(2, waits, FALSE, 15000);
        ResumeThread(watch->Handle());
        if (woke != WAIT_OBJECT_0) {
            watch->Stop();
            continue;   // another program's window took the slot first
        }
        DWORD owner = 0;
        GetWindowThreadProcessId(watched, &owner);
        ASSERT_EQ(owner, claimer.ProcessId());

        bool ended = watch->Ended(3000);
        if (!ended)
            watch->Stop();
        EXPECT_TRUE(ended);
        tried = true;
    }
    EXPECT_TRUE(tried) << "the child could not take the slot in any round";
    CloseHandle(ready);
    CloseHandle(go);
    CloseHandle(claimed);
}

TEST(WatchThread, WithoutItsEventItStillWaitsASecond)
{
    // A host that stays (the desktop window) and an application window that answers: the
    // watchdog only waits and checks, and its waits must not turn into a busy loop.
    TOwned<TTestWatch> watch(New<TTestWatch>(GetDesktopWindow(), GetDesktopWindow(), false));
    Sleep(3000);
    double cpu = CpuMs(watch->Handle());
    EXPECT_FALSE(watch->Ended(0));
    watch->Stop();
    EXPECT_LT(cpu, 300.0);
}
