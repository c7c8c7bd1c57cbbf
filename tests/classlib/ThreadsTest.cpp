// Thread lifecycle, synchronised calls and the multi-reader, single-writer lock.
#include "ChildTest.h"
#include "Classes.h"

#include <gtest/gtest.h>

#include <atomic>

namespace {

class TFailingThread : public TThread {
public:
    using TThread::TThread;

protected:
    void Execute() override
    {
        SetReturnValue(7);
        throw EConvertError("boom");
    }
};

class TTerminateReporter : public TThread {
public:
    TTerminateReporter() : TThread(true) { OnTerminate = TNotifyEvent(this, &TTerminateReporter::Done); }
    DWORD terminatedOn = 0;

protected:
    void Execute() override {}
    void Done(TObject*) { terminatedOn = GetCurrentThreadId(); }
};

class TSelfFreeing : public TThread {
public:
    TSelfFreeing(HANDLE freed) : TThread(true), FFreed(freed) { SetFreeOnTerminate(true); }
    ~TSelfFreeing() override { SetEvent(FFreed); }

protected:
    void Execute() override {}

private:
    HANDLE FFreed;
};

class TBusy : public TThread {
public:
    TBusy(std::atomic<int>& state) : TThread(false), FState(state) {}

protected:
    void Execute() override
    {
        FState = 1;
        while (!Terminated())
            Sleep(1);
        FState = 2;
    }

private:
    std::atomic<int>& FState;
};

} // namespace

TEST(TThread, ExceptionInExecuteBecomesFatalException)
{
    auto* t = New<TFailingThread>(false);
    EXPECT_EQ(t->WaitFor(), 7u);
    EXPECT_TRUE(t->Finished());
    ASSERT_TRUE(t->FatalException());
    try {
        std::rethrow_exception(t->FatalException());
    } catch (const EConvertError& e) {
        EXPECT_STREQ(e.what(), "boom");
    }
    Free(t);
}

TEST(TThread, OnTerminateRunsOnTheMainThread)
{
    TOwned<TTerminateReporter> t(New<TTerminateReporter>());
    t->Resume();
    t->WaitFor();   // on the main thread, WaitFor serves the synchronised OnTerminate
    EXPECT_EQ(t->terminatedOn, MainThreadID);
    EXPECT_NE(t->ThreadID(), MainThreadID);
}

TEST(TThread, FreesItselfWhenAsked)
{
    HANDLE freed = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    auto* t = New<TSelfFreeing>(freed);
    t->Resume();
    EXPECT_EQ(WaitForSingleObject(freed, 5000), WAIT_OBJECT_0);
    CloseHandle(freed);
}

TEST(TThread, DestroyingARunningThreadWaitsForIt)
{
    std::atomic<int> state{0};
    auto* t = New<TBusy>(state);
    while (state == 0)
        Sleep(1);
    Free(t);   // asks it to terminate and waits: Execute has finished when Free returns
    EXPECT_EQ(state, 2);
}

TEST(TThread, DestroyingANeverStartedThread)
{
    std::atomic<int> state{0};
    struct TNeverRun : TThread {
        std::atomic<int>& s;
        TNeverRun(std::atomic<int>& st) : TThread(true), s(st) {}
        void Execute() override { s = 1; }
    };
    Free(New<TNeverRun>(state));
    EXPECT_EQ(state, 0);   // terminated before it first ran: Execute is skipped
}

TEST(TThread, SynchronizeCarriesExceptionsBack)
{
    struct TSyncer : TThread {
        AnsiString caught;
        DWORD ranOn = 0;
        TSyncer() : TThread(false) {}
        void Execute() override
        {
            Synchronize([this] { ranOn = GetCurrentThreadId(); });
            try {
                Synchronize([] { throw EInvalidOperation("from main"); });
            } catch (const EInvalidOperation& e) {
                caught = e.what();
            }
        }
    };
    TOwned<TSyncer> t(New<TSyncer>());
    t->WaitFor();
    EXPECT_EQ(t->ranOn, MainThreadID);
    EXPECT_EQ(t->caught, "from main");
}

namespace {

// Hands one call to the main thread once it is resumed.
class TSyncOnce : public TThread {
public:
    explicit TSyncOnce(std::function<void()> call) : TThread(true), FCall(std::move(call)) {}

protected:
    void Execute() override { Synchronize(FCall); }

private:
    std::function<void()> FCall;
};

// Takes count wake-ups from the main thread's queue without running anything; false when they
// did not all come within ten seconds.
bool TakeWakeUps(int count)
{
    const DWORD end = GetTickCount() + 10000;
    for (;;) {
        MSG msg;
        while (count > 0 && PeekMessageA(&msg, TThread::WakeWindow(), WM_NULL, WM_NULL, PM_REMOVE))
            --count;
        const int left = static_cast<int>(end - GetTickCount());
        if (count == 0 || left <= 0)
            return count == 0;
        MsgWaitForMultipleObjects(0, nullptr, FALSE, static_cast<DWORD>(left), QS_POSTMESSAGE);
    }
}

} // namespace

TEST(TThread, ACallThatFreesAThreadWhoseCallWaitsBehindItServesThatCall)
{
    // Where one run took the whole queue away, the wait for the second thread lasted for ever:
    // the child process's time limit fails the test then.
    if (RunTestInChildProcess(30000))
        return;
    std::atomic<bool> secondRan{false};
    TSyncOnce* second = New<TSyncOnce>([&] { secondRan = true; });
    std::atomic<bool> freed{false};
    TOwned<TSyncOnce> first(New<TSyncOnce>([&] {
        Free(second);
        freed = true;
    }));
    // Both calls wait in the queue, the one that frees the second thread first.
    first->Resume();
    ASSERT_TRUE(TakeWakeUps(1));
    second->Resume();
    ASSERT_TRUE(TakeWakeUps(1));
    EXPECT_TRUE(CheckSynchronize());
    EXPECT_TRUE(freed);
    EXPECT_TRUE(secondRan);
    first->WaitFor();
    EXPECT_FALSE(CheckSynchronize());
}

namespace {

DWORD WINAPI RunFunction(LPVOID arg)
{
    auto* f = static_cast<std::function<void()>*>(arg);
    (*f)();
    delete f;
    return 0;
}

// Runs fn on a new thread and reports whether it finished within the time-out.
bool FinishesWithin(DWORD ms, std::function<void()> fn, HANDLE* keep = nullptr)
{
    auto* p = new std::function<void()>(std::move(fn));
    HANDLE h = CreateThread(nullptr, 0, &RunFunction, p, 0, nullptr);
    bool done = WaitForSingleObject(h, ms) == WAIT_OBJECT_0;
    if (keep)
        *keep = h;
    else
        CloseHandle(h);
    return done;
}

} // namespace

TEST(TMultiReadExclusiveWriteSynchronizer, NestedReadWhileAWriterWaits)
{
    TMultiReadExclusiveWriteSynchronizer lock;
    HANDLE readerHolds = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    HANDLE writerWaits = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    HANDLE releaseReader = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    std::atomic<bool> nestedDone{false}, writerGotIt{false};

    HANDLE reader = nullptr, writer = nullptr;
    FinishesWithin(0, [&] {
        lock.BeginRead();
        SetEvent(readerHolds);
        WaitForSingleObject(writerWaits, INFINITE);
        Sleep(50);   // the writer is now blocked in BeginWrite
        lock.BeginRead();   // must not wait behind the writer
        nestedDone = true;
        lock.EndRead();
        WaitForSingleObject(releaseReader, INFINITE);
        lock.EndRead();
    }, &reader);
    ASSERT_EQ(WaitForSingleObject(readerHolds, 5000), WAIT_OBJECT_0);
    FinishesWithin(0, [&] {
        SetEvent(writerWaits);
        lock.BeginWrite();
        writerGotIt = true;
        lock.EndWrite();
    }, &writer);

    for (int i = 0; i < 500 && !nestedDone; ++i)
        Sleep(10);
    EXPECT_TRUE(nestedDone) << "nested read deadlocked behind the waiting writer";
    EXPECT_FALSE(writerGotIt);   // the reader still holds its first lock
    SetEvent(releaseReader);
    EXPECT_EQ(WaitForSingleObject(writer, 5000), WAIT_OBJECT_0);
    EXPECT_TRUE(writerGotIt);
    EXPECT_EQ(WaitForSingleObject(reader, 5000), WAIT_OBJECT_0);
    for (HANDLE h : {readerHolds, writerWaits, releaseReader, reader, writer})
        CloseHandle(h);
}

TEST(TMultiReadExclusiveWriteSynchronizer, WriterExcludesNewReaders)
{
    TMultiReadExclusiveWriteSynchronizer lock;
    EXPECT_TRUE(lock.BeginWrite());
    lock.BeginRead();   // the writer may read
    lock.EndRead();
    EXPECT_TRUE(lock.BeginWrite());   // and write again
    lock.EndWrite();
    std::atomic<bool> read{false};
    HANDLE other = nullptr;
    EXPECT_FALSE(FinishesWithin(200, [&] {
        lock.BeginRead();
        read = true;
        lock.EndRead();
    }, &other));
    EXPECT_FALSE(read);
    lock.EndWrite();
    EXPECT_EQ(WaitForSingleObject(other, 5000), WAIT_OBJECT_0);
    EXPECT_TRUE(read);
    CloseHandle(other);
}
