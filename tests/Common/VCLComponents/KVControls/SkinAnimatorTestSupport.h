// Test support for the animators: a clock the test sets, an animator that counts its ticks and
// paints, a state with animation frames, and the animator thread put back after each test.
#pragma once

#include "Forms.h"
#include "KVSkinEngine.h"
#include "PumpMessages.h"

#include <functional>

// The animators read this clock while the object lives.
class TTestClock {
public:
    explicit TTestClock(DWORD start = 1000);
    ~TTestClock();
    TTestClock(const TTestClock&) = delete;
    TTestClock& operator=(const TTestClock&) = delete;
    void Set(DWORD now);
    void Advance(DWORD ms);
};

// Active from the start; counts its ticks and its paints (OnPaint).
class TCountingAnimator : public TSkinAnimator {
    KV_CLASS(TCountingAnimator, TSkinAnimator)
public:
    explicit TCountingAnimator(bool enabled = true, TControl* owner = nullptr);
    void Tick() override;
    void SetActive(bool value) { FActive = value; }
    // A paint waits, whatever the animator's state.
    void MarkPaintPending() { FPaintPending = true; }

    std::atomic<int> Ticks{0};
    std::atomic<int> Paints{0};
    std::atomic<DWORD> TickThread{0};
    std::atomic<DWORD> PaintThread{0};
    // Each tick asks for a paint.
    std::atomic<bool> RequestOnTick{false};
    // Runs in each tick (on the ticking thread); set before the animator starts.
    std::function<void()> OnTick;

private:
    void Painted(TObject*);
};

// Stops the animator thread and puts the idle time back when the test ends; declare it before
// the test's animators, so they go first.
class TAnimatorThreadCleanup {
public:
    TAnimatorThreadCleanup() = default;
    ~TAnimatorThreadCleanup();
    TAnimatorThreadCleanup(const TAnimatorThreadCleanup&) = delete;
    TAnimatorThreadCleanup& operator=(const TAnimatorThreadCleanup&) = delete;
};

// A state whose animation strip has count frames of delay ms.
TOwned<TSkinItemState> FramesState(Integer count, Integer delay = 10);

// Waits without serving the user-interface thread's messages; true as soon as done() holds.
bool WaitUntil(const std::function<bool()>& done, DWORD timeoutMs = 5000);
