// A worker's Synchronize completes from whatever loop pumps the user-interface thread, and a
// worker's exception reaches the user-interface thread without a box on the worker.
#include "ChildProcess.h"
#include "Forms.h"
#include "PumpMessages.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

// A worker that hands one call to the main thread and records where and when it ran: before
// runs on the worker first, after once the call has run.
class TSyncWorker {
public:
    explicit TSyncWorker(std::function<bool()> inLoop, std::function<void()> before = {},
                         std::function<void()> after = {})
        : FThread([this, inLoop, before, after] {
              if (before)
                  before();
              TThread::Synchronize([&] {
                  OnMainThread = GetCurrentThreadId() == MainThreadID;
                  InLoop = inLoop();
              });
              Done = true;
              if (after)
                  after();
          })
    {
    }
    // Serves the call from here should the loop under test never have, so the thread ends.
    ~TSyncWorker()
    {
        while (!Done)
            CheckSynchronize(50);
        FThread.join();
    }
    std::atomic<bool> Done{false};
    std::atomic<bool> OnMainThread{false};
    std::atomic<bool> InLoop{false};

private:
    std::thread FThread;
};

} // namespace

TEST(Synchronize, CompletesInsideAMessageBox)
{
    std::atomic<bool> inBox{false};
    std::atomic<bool> closed{false};
    DWORD self = GetCurrentThreadId();
    // The worker waits for the box, queues its call and, once the call has run, posts the box's
    // close; should the call never run, the guard closes the box after a while.
    std::thread guard([&] {
        for (int i = 0; i < 1500 && !closed; ++i)
            Sleep(10);
        if (!closed)
            if (HWND box = DialogOf(self, 0))
                PostMessageA(box, WM_COMMAND, IDOK, 0);
    });
    {
        TSyncWorker worker([&] { return inBox.load() && DialogOf(self, 0) != nullptr; },
                           [&] { DialogOf(self, 10000); },
                           [&] {
                               if (HWND box = DialogOf(self, 10000))
                                   PostMessageA(box, WM_COMMAND, IDOK, 0);
                               closed = true;
                           });
        inBox = true;
        MessageBoxA(nullptr, "A worker's call runs while this box waits.", "Synchronize", MB_OK);
        inBox = false;
        closed = true;
        EXPECT_TRUE(worker.OnMainThread);
        EXPECT_TRUE(worker.InLoop);
    }
    guard.join();
}

TEST(Synchronize, CompletesInsideAHandWrittenLoop)
{
    // The loop of a modal menu or a drag: peek, dispatch, wait.
    std::atomic<bool> inLoop{false};
    UINT_PTR tick = SetTimer(nullptr, 0, 100, nullptr);   // wakes WaitMessage, for the time limit
    TSyncWorker worker([&] { return inLoop.load(); });
    inLoop = true;
    for (DWORD end = GetTickCount() + 10000; !worker.Done && static_cast<int>(end - GetTickCount()) > 0;) {
        MSG msg;
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageA(&msg);
        }
        if (!worker.Done)
            WaitMessage();
    }
    inLoop = false;
    KillTimer(nullptr, tick);
    EXPECT_TRUE(worker.OnMainThread);
    EXPECT_TRUE(worker.InLoop);
}

TEST(Synchronize, CompletesInsideProcessMessages)
{
    std::atomic<bool> inLoop{false};
    TSyncWorker worker([&] { return inLoop.load(); });
    inLoop = true;
    for (DWORD end = GetTickCount() + 10000; !worker.Done && static_cast<int>(end - GetTickCount()) > 0; Sleep(5))
        Application->ProcessMessages();
    inLoop = false;
    EXPECT_TRUE(worker.OnMainThread);
    EXPECT_TRUE(worker.InLoop);
}

TEST(Synchronize, OtherThreadsComingAndGoingLeaveTheWakeUpAlone)
{
    // Threads of their own (a unit's, say) start, synchronise and end; the wake-up stays the
    // application window's, and a later worker still gets through a plain loop.
    HWND wake = TThread::WakeWindow();
    ASSERT_EQ(wake, Application->Handle());
    for (int i = 0; i < 3; ++i) {
        std::atomic<bool> ran{false};
        std::thread other([&] { TThread::Synchronize([&] { ran = true; }); });
        PumpUntil([&] { return ran.load(); });
        if (!ran)
            CheckSynchronize(5000);   // lets the thread end when the wake-up failed
        other.join();
        EXPECT_TRUE(ran);
    }
    EXPECT_EQ(TThread::WakeWindow(), wake);
    TSyncWorker worker([] { return true; });
    PumpUntil([&] { return worker.Done.load(); });
    EXPECT_TRUE(worker.OnMainThread);
}

TEST(HandleException, AWorkersExceptionIsReportedOnTheUserInterfaceThread)
{
    DWORD reportedOn = 0;
    AnsiString message;
    TObject* sender = nullptr;
    Application->OnException = TExceptionEvent::FromFunction([&](TObject* s, const Exception& e) {
        reportedOn = GetCurrentThreadId();
        message = e.Message();
        sender = s;
    });
    // The main thread does not pump while the worker reports: a box on the worker or a wait
    // for the main thread would keep the worker from finishing.
    HANDLE returned = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    std::atomic<DWORD> workerId{0};
    std::thread worker([&] {
        workerId = GetCurrentThreadId();
        try {
            throw EConvertError("bad value");
        } catch (...) {
            Application->HandleException(nullptr);
        }
        SetEvent(returned);
    });
    EXPECT_EQ(WaitForSingleObject(returned, 10000), WAIT_OBJECT_0);
    if (HWND box = DialogOf(workerId, 0))   // a box there would be the fault; it is closed
        PostMessageA(box, WM_COMMAND, IDOK, 0);
    worker.join();
    CloseHandle(returned);
    EXPECT_EQ(reportedOn, 0u);
    EXPECT_TRUE(PumpUntil([&] { return reportedOn != 0; }));
    EXPECT_EQ(reportedOn, MainThreadID);
    EXPECT_EQ(message, "bad value");
    EXPECT_EQ(sender, Application.Get());
    Application->OnException = nullptr;
}

TEST(Synchronize, ASentNullMessageRunsNoQueuedCallAndReportsNothing)
{
    // The browser's watchdog sends WM_NULL to the application window as its probe: a queued call
    // or an error box run inside it would hold the probe. Only the posted wake-up runs them.
    int reports = 0;
    Application->OnException = TExceptionEvent::FromFunction([&](TObject*, const Exception&) { ++reports; });
    TSyncWorker worker([] { return true; });
    ASSERT_EQ(WaitForSingleObject(SyncEvent(), 10000), WAIT_OBJECT_0);
    std::thread failing([] {
        try {
            throw EConvertError("handed over");
        } catch (...) {
            Application->HandleException(nullptr);
        }
    });
    failing.join();

    // The probe, served here without taking anything posted from the queue.
    std::atomic<bool> answered{false};
    HANDLE probed = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    std::thread probe([&] {
        DWORD_PTR result = 0;
        answered = SendMessageTimeoutA(Application->Handle(), WM_NULL, 0, 0, SMTO_NORMAL, 10000, &result) != 0;
        SetEvent(probed);
    });
    while (MsgWaitForMultipleObjects(1, &probed, FALSE, 20000, QS_SENDMESSAGE) == WAIT_OBJECT_0 + 1) {
        MSG msg;
        PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE);
    }
    probe.join();
    CloseHandle(probed);
    EXPECT_TRUE(answered);
    EXPECT_FALSE(worker.Done);
    EXPECT_EQ(reports, 0);

    // The posted wake-ups, dispatched by a loop, run both.
    EXPECT_TRUE(PumpUntil([&] { return worker.Done && reports == 1; }));
    EXPECT_TRUE(worker.OnMainThread);
    Application->OnException = nullptr;
}

namespace {

// Takes the posted wake-up out of the application window's queue, undispatched; its wParam, the
// mark, when there was one within timeoutMs, else 0. Other messages of the window are dispatched.
WPARAM TakeWakeUp(DWORD timeoutMs)
{
    const DWORD end = GetTickCount() + timeoutMs;
    for (;;) {
        MSG msg;
        while (PeekMessageA(&msg, Application->Handle(), 0, 0, PM_REMOVE)) {
            if (msg.message == WM_NULL && msg.wParam != 0)
                return msg.wParam;
            DispatchMessageA(&msg);
        }
        if (static_cast<int>(end - GetTickCount()) <= 0)
            return 0;
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_POSTMESSAGE);
    }
}

} // namespace

TEST(Synchronize, AnotherProcessesNullMessageRunsNoQueuedCall)
{
    // Another process sends or posts WM_NULL to the application window with the mark every
    // process of ours once shared, or sends one with this process's own mark (as if it had
    // learned it): no queued call runs, least of all inside its send. Only our posted wake-up
    // runs it.
    struct Case {
        const char* what;
        bool post;
        bool ownMark;     // this process's mark, else Old
    };
    constexpr WPARAM Old = 0x4B56574B;
    const Case cases[] = {
        {"the old shared mark, posted", true, false},
        {"the old shared mark, sent", false, false},
        {"this process's own mark, sent", false, true},
    };
    const std::wstring exe = TestProgramFolder() + L"classlib_child.exe";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TSyncWorker worker([] { return InSendMessageEx(nullptr) == ISMEX_NOSEND; });
        ASSERT_EQ(WaitForSingleObject(SyncEvent(), 10000), WAIT_OBJECT_0);
        const WPARAM mark = TakeWakeUp(10000);
        ASSERT_NE(mark, 0u);
        TChildProcess child(exe, L"\"" + exe + (c.post ? L"\" post " : L"\" send ") +
                                     std::to_wstring(reinterpret_cast<LONG_PTR>(Application->Handle())) + L" 0 " +
                                     std::to_wstring(c.ownMark ? mark : Old) + L" 0");
        ASSERT_TRUE(child.Started()) << "start error " << child.StartError();
        // Served here, sent and posted messages alike, until the child has sent or posted.
        HANDLE process = child.Process();
        for (DWORD end = GetTickCount() + 30000; child.Running() && static_cast<int>(end - GetTickCount()) > 0;) {
            MSG msg;
            while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE))
                DispatchMessageA(&msg);
            MsgWaitForMultipleObjects(1, &process, FALSE, 50, QS_ALLINPUT);
        }
        EXPECT_EQ(child.ExitCode(), 0u);
        MSG msg;
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE))   // a post is in the queue by now
            DispatchMessageA(&msg);
        EXPECT_FALSE(worker.OnMainThread);

        // Our own wake-up, the one taken out above, runs the call from a loop.
        ASSERT_TRUE(PostWakeUp());
        EXPECT_TRUE(PumpUntil([&] { return worker.Done.load(); }));
        EXPECT_TRUE(worker.OnMainThread);
        EXPECT_TRUE(worker.InLoop);   // outside any send
    }
}
