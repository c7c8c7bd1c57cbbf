// Test support for the animators.
#include "SkinAnimatorTestSupport.h"

namespace {
// Shared by every TTestClock, since TestNow has no object to read from; two live clocks would
// overwrite each other's time.
std::atomic<DWORD> GTestNow{0};
DWORD TestNow() { return GTestNow; }
} // namespace

TTestClock::TTestClock(DWORD start)
{
    // Set before the clock is installed, so no animator reads a time left by an earlier test.
    GTestNow = start;
    SetAnimatorClock(&TestNow);
}

TTestClock::~TTestClock()
{
    SetAnimatorClock(nullptr);
}

void TTestClock::Set(DWORD now)
{
    GTestNow = now;
}

void TTestClock::Advance(DWORD ms)
{
    GTestNow += ms;
}

KV_REGISTER(TCountingAnimator, c) {}

TCountingAnimator::TCountingAnimator(bool enabled, TControl* owner)
    : TSkinAnimator(owner, enabled, TNotifyEvent(this, &TCountingAnimator::Painted))
{
    FActive = true;
}

void TCountingAnimator::Tick()
{
    TickThread = GetCurrentThreadId();
    // If OnTick throws, this tick is neither counted nor followed by a paint request.
    if (OnTick)
        OnTick();
    ++Ticks;
    if (RequestOnTick)
        RequestPaint();
}

void TCountingAnimator::Painted(TObject*)
{
    PaintThread = GetCurrentThreadId();
    ++Paints;
}

TAnimatorThreadCleanup::~TAnimatorThreadCleanup()
{
    FreeAnimatorThread();
    SetAnimatorIdleTime(8000);
}

TOwned<TSkinItemState> FramesState(Integer count, Integer delay)
{
    TOwned<TSkinItemState> state(New<TSkinItemState>());
    state->Animation()->FrameCount = count;
    state->Animation()->FrameDelay = delay;
    return state;
}

bool WaitUntil(const std::function<bool()>& done, DWORD timeoutMs)
{
    DWORD start = GetTickCount();
    for (;;) {
        if (done())
            return true;
        // Unsigned subtraction survives the tick count's wrap: from 0xFFFFFFF0 to 0x10 gives 32
        // ms. With a zero timeout done() still runs once.
        if (GetTickCount() - start >= timeoutMs)
            return false;
        Sleep(5);
    }
}
