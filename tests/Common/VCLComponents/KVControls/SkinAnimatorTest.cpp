// Animators and the animator thread: frame ticks against a clock the test sets (across 2^31 and
// the wrap), registration and paint requests, the thread's idle end and its restart, the race
// of a registration with the thread's end, removal during a tick, the paint pass through the
// application window's hook and WM_ANIMATORCALL from outside, and the unit's stop.
#include "ChildProcess.h"
#include "SkinAnimatorTestSupport.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

// ---------------------------------------------------------------------------------------------
// Frame ticks

TEST(SkinFrameAnimator, FramesAdvanceByTheirDelayOnAnyClockValue)
{
    struct Case {
        const char* Name;
        Integer Frames;
        Integer Delay;
        std::vector<DWORD> Times;       // the clock at each tick
        std::vector<Integer> Expected;  // the frame after each tick
    };
    const Case cases[] = {
        {"the first tick advances, then every delay", 4, 10, {100, 110, 115, 125, 200}, {1, 2, 2, 3, 0}},
        {"at and above 2^31", 3, 10, {0x80000000u, 0x80000005u, 0x8000000Au, 0xC0000000u}, {1, 1, 2, 0}},
        {"just below 2^31 to above it", 3, 10, {0x7FFFFFFBu, 0x80000004u, 0x80000005u}, {1, 1, 2}},
        {"across the wrap of the clock", 3, 50, {0xFFFFFFE0u, 0xFFFFFFF0u, 0x00000012u, 0x00000020u}, {1, 1, 2, 2}},
        {"a delay below the tick advances every tick", 2, 10, {1000, 1050, 1100}, {1, 0, 1}},
        {"a negative delay advances every tick", 2, -5, {7, 7, 7}, {1, 0, 1}},
        {"one frame: inactive", 1, 10, {100, 200}, {0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        TTestClock clock(0);
        int paints = 0;
        // Disabled: never registered, so each change paints at once on this thread.
        TOwned<TSkinFrameAnimator> animator(New<TSkinFrameAnimator>(
            nullptr, false, TNotifyEvent::FromFunction([&](TObject*) { ++paints; })));
        TOwned<TSkinItemState> state = FramesState(c.Frames, c.Delay);
        animator->Bind(state.get());
        EXPECT_EQ(animator->Active(), c.Frames > 1);
        int changes = 0;
        Integer last = animator->FrameIndex();
        for (size_t i = 0; i < c.Times.size(); ++i) {
            clock.Set(c.Times[i]);
            animator->Tick();
            EXPECT_EQ(animator->FrameIndex(), c.Expected[i]) << "tick " << i;
            changes += animator->FrameIndex() != last;
            last = animator->FrameIndex();
        }
        EXPECT_EQ(paints, changes);
        EXPECT_FALSE(animator->Registered());
    }
}

TEST(SkinFrameAnimator, BindingKeepsTheIndexUntilTheNextTickAndNoStateStops)
{
    TTestClock clock(100);
    TOwned<TSkinFrameAnimator> animator(New<TSkinFrameAnimator>(nullptr, false));
    TOwned<TSkinItemState> four = FramesState(4, 10), two = FramesState(2, 10);
    animator->Bind(four.get());
    for (int i = 0; i < 3; ++i) {
        clock.Advance(50);
        animator->Tick();
    }
    ASSERT_EQ(animator->FrameIndex(), 3);
    animator->Bind(two.get());
    EXPECT_EQ(animator->FrameIndex(), 3);   // out of range until the next tick
    EXPECT_EQ(animator->FrameCount(), 2);
    clock.Advance(50);
    animator->Tick();
    EXPECT_EQ(animator->FrameIndex(), 0);

    animator->Bind(nullptr);
    EXPECT_FALSE(animator->Active());
    EXPECT_EQ(animator->FrameIndex(), 0);
    EXPECT_EQ(animator->FrameCount(), 1);
    clock.Advance(50);
    animator->Tick();
    EXPECT_EQ(animator->FrameIndex(), 0);

    // SetFrameIndex keeps to the frames; Reset goes back to frame 0 without a paint.
    animator->Bind(four.get());
    animator->SetFrameIndex(7);
    EXPECT_EQ(animator->FrameIndex(), 0);
    animator->SetFrameIndex(2);
    EXPECT_EQ(animator->FrameIndex(), 2);
    animator->Reset();
    EXPECT_FALSE(animator->Active());
    EXPECT_EQ(animator->FrameIndex(), 0);
    EXPECT_FALSE(animator->PaintPending());
}

// ---------------------------------------------------------------------------------------------
// Registration and paint requests

TEST(SkinAnimator, AOneFrameStateRegistersNothingAndMakesNoThread)
{
    TAnimatorThreadCleanup cleanup;
    int made = AnimatorThreadStats().Made;
    TOwned<TControlSkinFrameAnimator> animator(New<TControlSkinFrameAnimator>(nullptr, true));
    TOwned<TSkinItemState> one = FramesState(1);
    animator->Bind(one.get());
    EXPECT_FALSE(animator->Active());
    EXPECT_FALSE(animator->Registered());
    EXPECT_EQ(AnimatorThreadStats().Made, made);
    EXPECT_EQ(AnimatorThread, nullptr);
}

TEST(SkinAnimator, RegisteredRequestsWaitForThePaintPassOnTheUserInterfaceThread)
{
    TAnimatorThreadCleanup cleanup;
    TOwned<TCountingAnimator> animator(New<TCountingAnimator>(true));
    animator->RequestOnTick = true;
    animator->Start();
    ASSERT_TRUE(animator->Registered());
    ASSERT_NE(AnimatorThread, nullptr);
    // Ticked on the thread; the paint waits for the user-interface thread's paint pass.
    ASSERT_TRUE(WaitUntil([&] { return animator->Ticks >= 3; }));
    EXPECT_NE(animator->TickThread.load(), MainThreadID);
    EXPECT_EQ(animator->Paints, 0);
    EXPECT_TRUE(animator->PaintPending());
    ASSERT_TRUE(PumpUntil([&] { return animator->Paints > 0; }));
    EXPECT_EQ(animator->PaintThread.load(), MainThreadID);

    // Not registered: the request paints at once.
    animator->Stop();
    EXPECT_FALSE(animator->Registered());
    int paints = animator->Paints;
    animator->RequestPaint();
    EXPECT_EQ(animator->Paints, paints + 1);
    // Inactive: no request at all.
    animator->SetActive(false);
    animator->RequestPaint();
    EXPECT_EQ(animator->Paints, paints + 1);
    EXPECT_FALSE(animator->PaintPending());
}

TEST(SkinAnimator, EnablingStartsAndDisablingStopsAndOnlyEnabledOnesRegister)
{
    TAnimatorThreadCleanup cleanup;
    TOwned<TCountingAnimator> animator(New<TCountingAnimator>(false));
    animator->Start();
    EXPECT_FALSE(animator->Registered());
    animator->SetEnabled(true);
    EXPECT_TRUE(animator->Registered());
    ASSERT_TRUE(WaitUntil([&] { return animator->Ticks > 0; }));
    animator->SetEnabled(false);
    EXPECT_FALSE(animator->Registered());
    // Removal waited for any tick pass: no tick reaches it from here on.
    int ticks = animator->Ticks;
    Sleep(200);
    EXPECT_EQ(animator->Ticks, ticks);
}

// ---------------------------------------------------------------------------------------------
// The thread's life

TEST(SkinAnimatorThread, EndsWhenIdleOnTheUserInterfaceThreadAndARestartMakesANewOne)
{
    TAnimatorThreadCleanup cleanup;
    SetAnimatorIdleTime(100);
    TOwned<TCountingAnimator> animator(New<TCountingAnimator>(true));
    int made = AnimatorThreadStats().Made;
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        animator->Start();
        ASSERT_TRUE(WaitUntil([&] { return animator->Ticks > 0; }));
        EXPECT_EQ(AnimatorThreadStats().Made, made + round + 1);
        animator->Stop();
        animator->Ticks = 0;
        // It ends by itself; unhooking and freeing happen here, on the user-interface thread.
        ASSERT_TRUE(PumpUntil([] { return AnimatorThread == nullptr && AnimatorThreadStats().Live == 0; }));
        EXPECT_EQ(AnimatorThreadStats().LastUnhookedOn, MainThreadID);
        EXPECT_EQ(AnimatorThreadStats().LastFreedOn, MainThreadID);
    }
}

TEST(SkinAnimatorThread, ARegistrationDuringTheIdleWaitWakesTheSameThread)
{
    TAnimatorThreadCleanup cleanup;
    SetAnimatorIdleTime(3000);
    TOwned<TCountingAnimator> first(New<TCountingAnimator>(true)), second(New<TCountingAnimator>(true));
    first->Start();
    ASSERT_TRUE(WaitUntil([&] { return first->Ticks > 0; }));
    TSkinAnimatorThread* thread = AnimatorThread;
    int made = AnimatorThreadStats().Made;
    first->Stop();
    Sleep(300);   // the thread waits idle now
    DWORD start = GetTickCount();
    second->Start();
    ASSERT_TRUE(WaitUntil([&] { return second->Ticks > 0; }));
    EXPECT_LT(GetTickCount() - start, 1500u);   // woken, not at the end of its idle time
    EXPECT_EQ(AnimatorThread, thread);
    EXPECT_EQ(AnimatorThreadStats().Made, made);
}

TEST(SkinAnimatorThread, AWakeDuringTheTicksDoesNotCutTheIdleWaitShort)
{
    TAnimatorThreadCleanup cleanup;
    SetAnimatorIdleTime(1500);
    TOwned<TCountingAnimator> first(New<TCountingAnimator>(true)), second(New<TCountingAnimator>(true));
    first->Start();    // resumes the thread
    second->Start();   // wakes it while it ticks: the event stays set
    ASSERT_TRUE(WaitUntil([&] { return second->Ticks > 0; }));
    first->Stop();
    second->Stop();
    Pump(600);
    EXPECT_NE(AnimatorThread, nullptr);   // still in its idle wait
    EXPECT_TRUE(PumpUntil([] { return AnimatorThread == nullptr; }, 10000));
}

TEST(SkinAnimatorThread, AnAnimatorStartedWhileTheThreadEndsIsTicked)
{
    TAnimatorThreadCleanup cleanup;
    SetAnimatorIdleTime(50);
    TOwned<TCountingAnimator> first(New<TCountingAnimator>(true)), second(New<TCountingAnimator>(true));
    first->Start();
    ASSERT_TRUE(WaitUntil([&] { return first->Ticks > 0; }));
    TSkinAnimatorThread* ending = AnimatorThread;
    first->Stop();
    // Without a message pump the thread's end cannot finish: it has decided to end and waits
    // for its OnTerminate to run here.
    ASSERT_TRUE(WaitUntil([&] { return ending->Ending(); }));
    second->Start();
    EXPECT_TRUE(second->Registered());
    EXPECT_NE(AnimatorThread, ending);
    EXPECT_TRUE(WaitUntil([&] { return second->Ticks >= 2; }));
    // The old thread finishes its end here and is freed; the new one stays.
    TSkinAnimatorThread* current = AnimatorThread;
    ASSERT_TRUE(PumpUntil([] { return AnimatorThreadStats().Live == 1; }));
    EXPECT_EQ(AnimatorThread, current);
    int ticks = second->Ticks;
    EXPECT_TRUE(WaitUntil([&] { return second->Ticks > ticks; }));
}

TEST(SkinAnimatorThread, EveryAnimatorStartedAroundTheThreadsEndIsTicked)
{
    // The other form of the race: a registration just as the thread finds its list empty.
    TAnimatorThreadCleanup cleanup;
    SetAnimatorIdleTime(1);
    TOwned<TCountingAnimator> animator(New<TCountingAnimator>(true));
    // The thread looks at its list up to one tick (50 ms) after the stop: the next start comes
    // at times spread over that interval.
    int missed = 0;
    for (int i = 0; i < 100; ++i) {
        animator->Ticks = 0;
        animator->Start();
        if (!PumpUntil([&] { return animator->Ticks > 0; }, 3000))
            ++missed;
        animator->Stop();
        Sleep(static_cast<DWORD>(i * 7 % 71));
    }
    EXPECT_EQ(missed, 0);
}

TEST(SkinAnimatorThread, FreeingAnAnimatorWaitsForTheTickThatRunsIt)
{
    TAnimatorThreadCleanup cleanup;
    struct TWatch {
        std::atomic<bool> InTick{false};
        std::atomic<bool> Destroyed{false};
        std::atomic<int> TicksAfterDestruction{0};
        std::atomic<int> Ticks{0};
    } watch;
    class TSlowAnimator : public TSkinAnimator {
    public:
        explicit TSlowAnimator(TWatch& w) : TSkinAnimator(nullptr, true), W(w) { FActive = true; }
        ~TSlowAnimator() override { W.Destroyed = true; }
        void Tick() override
        {
            W.InTick = true;
            Sleep(150);
            if (W.Destroyed)
                ++W.TicksAfterDestruction;
            ++W.Ticks;
            W.InTick = false;
        }
        TWatch& W;
    };
    TSlowAnimator* animator = New<TSlowAnimator>(watch);
    animator->Start();
    ASSERT_TRUE(WaitUntil([&] { return watch.InTick.load(); }));
    Free(animator);
    EXPECT_FALSE(watch.InTick);   // the tick pass had ended before the object went
    int ticks = watch.Ticks;
    Sleep(200);
    EXPECT_EQ(watch.Ticks, ticks);
    EXPECT_EQ(watch.TicksAfterDestruction, 0);
}

TEST(SkinAnimatorThread, FreeingAnIdleThreadDoesNotWaitForItsIdleTime)
{
    TAnimatorThreadCleanup cleanup;
    TOwned<TCountingAnimator> animator(New<TCountingAnimator>(true));
    animator->Start();
    ASSERT_TRUE(WaitUntil([&] { return animator->Ticks > 0; }));
    animator->Stop();
    Sleep(200);   // in its 8000 ms idle wait now
    DWORD start = GetTickCount();
    FreeAnimatorThread();
    DWORD took = GetTickCount() - start;
    EXPECT_LT(took, 1000u);   // the fault waits out the idle time (8 s)
    EXPECT_EQ(AnimatorThread, nullptr);
    EXPECT_EQ(AnimatorThreadStats().Live, 0);
}

// The idle hook of the next test: the first time the thread goes idle, it tells the test and
// waits there, between its last look at Terminated and the reset of its wake-up event, until
// the test has asked it to end and woken it.
HANDLE GAtIdleReset = nullptr;
std::atomic<bool> GIdleStaged{false};

void HoldBeforeTheIdleReset(TSkinAnimatorThread* thread)
{
    if (GIdleStaged.exchange(true))
        return;
    SetEvent(GAtIdleReset);
    const DWORD start = GetTickCount();
    while (!(thread->Terminated() && WaitForSingleObject(thread->WakeEvent(), 0) == WAIT_OBJECT_0) &&
           GetTickCount() - start < 10000)
        Sleep(1);
}

TEST(SkinAnimatorThread, AStopSignalJustBeforeTheIdleResetIsNotLost)
{
    TAnimatorThreadCleanup cleanup;
    struct THook {
        THook()
        {
            GAtIdleReset = CreateEventW(nullptr, TRUE, FALSE, nullptr);
            GIdleStaged = false;
            SetAnimatorIdleHook(&HoldBeforeTheIdleReset);
        }
        ~THook()
        {
            SetAnimatorIdleHook(nullptr);
            FreeAnimatorThread();
            CloseHandle(GAtIdleReset);
            GAtIdleReset = nullptr;
        }
    } hook;
    ASSERT_NE(GAtIdleReset, nullptr);
    TOwned<TCountingAnimator> animator(New<TCountingAnimator>(true));
    animator->Start();
    ASSERT_TRUE(WaitUntil([&] { return animator->Ticks > 0; }));
    animator->Stop();   // the thread goes idle: its idle time is 8000 ms
    const bool staged = WaitForSingleObject(GAtIdleReset, 5000) == WAIT_OBJECT_0;
    GIdleStaged = true;
    EXPECT_TRUE(staged);
    // The program's end: the thread is asked to end and woken while it stands before the reset.
    DWORD start = GetTickCount();
    FreeAnimatorThread();
    DWORD took = GetTickCount() - start;
    EXPECT_LT(took, 1000u);   // the fault loses the signal and waits out the idle time
    EXPECT_EQ(AnimatorThreadStats().Live, 0);
}

TEST(SkinAnimatorThread, FreeingTheThreadUnregistersItsAnimators)
{
    TAnimatorThreadCleanup cleanup;
    TOwned<TCountingAnimator> animator(New<TCountingAnimator>(true));
    animator->Start();
    ASSERT_TRUE(animator->Registered());
    FreeAnimatorThread();
    EXPECT_FALSE(animator->Registered());
    // A new start after that gets a new thread.
    animator->Start();
    EXPECT_TRUE(animator->Registered());
    EXPECT_TRUE(WaitUntil([&] { return animator->Ticks > 0; }));
}

// ---------------------------------------------------------------------------------------------
// The application window's hook

TEST(SkinAnimatorThread, WMAnimatorCallPaintsOnlyARegisteredAnimator)
{
    TAnimatorThreadCleanup cleanup;
    TOwned<TCountingAnimator> registered(New<TCountingAnimator>(true)), foreign(New<TCountingAnimator>(false));
    registered->Start();
    registered->SetActive(false);   // no ticks, no paint requests of its own
    ASSERT_NE(AnimatorThread, nullptr);
    HWND app = Application->Handle();

    // Any process can post this: an address that is not a registered animator is not followed.
    foreign->MarkPaintPending();   // so a DoPaint would show as a paint
    const WPARAM strangers[] = {reinterpret_cast<WPARAM>(foreign.get()), 0x12345678, 1,
                                static_cast<WPARAM>(-1), 0};
    for (WPARAM w : strangers)
        PostMessageA(app, WM_ANIMATORCALL, w, 0);
    Pump(150);
    EXPECT_EQ(foreign->Paints, 0);
    EXPECT_TRUE(foreign->PaintPending());

    // A registered animator with a pending paint is painted.
    registered->MarkPaintPending();
    PostMessageA(app, WM_ANIMATORCALL, reinterpret_cast<WPARAM>(registered.get()), 0);
    EXPECT_TRUE(PumpUntil([&] { return registered->Paints == 1; }));
}

TEST(SkinAnimatorThread, ATickMessageAfterThePaintPassFindsNothingToDo)
{
    TAnimatorThreadCleanup cleanup;
    TOwned<TCountingAnimator> animator(New<TCountingAnimator>(true));
    animator->RequestOnTick = true;
    animator->Start();
    ASSERT_NE(AnimatorThread, nullptr);
    // One tick asks for a paint; then the animator asks for nothing more.
    ASSERT_TRUE(WaitUntil([&] { return animator->PaintPending(); }));
    animator->SetActive(false);
    const int ticks = animator->Ticks;
    ASSERT_TRUE(WaitUntil([&] { return animator->Ticks >= ticks + 2; }));   // a tick under way has ended
    ASSERT_TRUE(PumpUntil([&] { return animator->Paints == 1; }));
    // Tick messages after the paint pass, the thread's own late ones among them, paint nothing.
    for (int i = 0; i < 3; ++i)
        PostMessageA(Application->Handle(), WM_ANIMATORTICK, 0, 0);
    Pump(200);
    EXPECT_EQ(animator->Paints, 1);
    EXPECT_FALSE(animator->PaintPending());
    EXPECT_FALSE(AnimatorThread->Animators()->PaintPending);
}

// ---------------------------------------------------------------------------------------------
// The program's end

TEST(SkinAnimatorThread, TheProgramEndsWithoutWaitingForAnIdleThread)
{
    // A real program: its main routine leaves the thread idle and returns; the units' stop
    // frees the thread.
    std::wstring name = L"kv-animator-child-" + std::to_wstring(GetCurrentProcessId());
    HANDLE returned = CreateEventW(nullptr, TRUE, FALSE, name.c_str());
    ASSERT_NE(returned, nullptr);
    TChildProcess child(TestProgramFolder() + L"skin_animator_child.exe", L"skin_animator_child.exe " + name);
    ASSERT_TRUE(child.Started()) << "start error " << child.StartError();
    HANDLE waits[2] = {returned, child.Process()};
    EXPECT_EQ(WaitForMultipleObjects(2, waits, FALSE, 30000), WAIT_OBJECT_0);
    DWORD start = GetTickCount();
    EXPECT_TRUE(child.WaitForExit(20000));
    EXPECT_LT(GetTickCount() - start, 1000u);   // the fault waits out the idle time (8 s)
    EXPECT_EQ(child.ExitCode(), 0u);
    CloseHandle(returned);
}

} // namespace
