// Animators and the animator thread: registration, frame ticks, the thread's tick and idle
// loop, the paint pass through the application window's hook, and the thread's end, which is
// always finished on the user-interface thread.
#include "KVSkinEngine.h"

#include "Forms.h"

#include <algorithm>

KV_REGISTER(TSkinAnimator, c) {}
KV_REGISTER(TSkinFrameAnimator, c) {}
KV_REGISTER(TControlSkinFrameAnimator, c) {}
KV_REGISTER(TSkinAniImageList, c) {}
KV_REGISTER(TSkinAnimatorThread, c) {}

namespace {

constexpr DWORD TickInterval = 50;   // ms between tick passes
constexpr UINT ReapInterval = 10;    // ms between looks at threads that ended

std::atomic<TAnimatorClock> GClock{nullptr};
std::atomic<DWORD> GIdleTime{8000};
std::atomic<TAnimatorIdleHook> GIdleHook{nullptr};

std::atomic<int> GLive{0};
std::atomic<int> GMade{0};
std::atomic<DWORD> GLastUnhookedOn{0};
std::atomic<DWORD> GLastFreedOn{0};

// User-interface thread only.
bool GUnitStopped = false;
// Threads that are no longer the current one: ending (their OnTerminate still to come) or
// ended. Each is freed once its procedure is done, by the reaper timer or the unit's stop.
std::vector<TSkinAnimatorThread*> GRetired;
UINT_PTR GReaper = 0;

// Holds the read or the write lock of a synchroniser for a scope.
class TSyncGuard {
public:
    TSyncGuard(TMultiReadExclusiveWriteSynchronizer& lock, bool write) : FLock(lock), FWrite(write)
    {
        if (write)
            FLock.BeginWrite();
        else
            FLock.BeginRead();
    }
    ~TSyncGuard()
    {
        if (FWrite)
            FLock.EndWrite();
        else
            FLock.EndRead();
    }
    TSyncGuard(const TSyncGuard&) = delete;
    TSyncGuard& operator=(const TSyncGuard&) = delete;

private:
    TMultiReadExclusiveWriteSynchronizer& FLock;
    bool FWrite;
};

struct TReadLock : TSyncGuard {
    explicit TReadLock(TMultiReadExclusiveWriteSynchronizer& lock) : TSyncGuard(lock, false) {}
};
struct TWriteLock : TSyncGuard {
    explicit TWriteLock(TMultiReadExclusiveWriteSynchronizer& lock) : TSyncGuard(lock, true) {}
};

AnsiString ExceptionText(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const Exception& e) {
        return AnsiString(e.ClassName()) + ": " + e.Message();
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "unknown exception";
    }
}

void FreeFinishedThreads()
{
    // Free may serve queued calls while it waits, and those may retire more threads: look again
    // after each one.
    for (;;) {
        auto it = std::find_if(GRetired.begin(), GRetired.end(), [](TSkinAnimatorThread* t) { return t->Finished(); });
        if (it == GRetired.end())
            break;
        TSkinAnimatorThread* thread = *it;
        GRetired.erase(it);
        Free(thread);
    }
    if (GRetired.empty() && GReaper) {
        KillTimer(nullptr, GReaper);
        GReaper = 0;
    }
}

// A timer of the user-interface thread, so whatever loop pumps it (a modal one included) frees
// the threads that ended.
void CALLBACK ReapRetiredThreads(HWND, UINT, UINT_PTR, DWORD)
{
    try {
        FreeFinishedThreads();
    } catch (...) {
        // Nothing may leave a timer procedure; the next round tries again.
    }
}

void Retire(TSkinAnimatorThread* thread)
{
    if (std::find(GRetired.begin(), GRetired.end(), thread) == GRetired.end())
        GRetired.push_back(thread);
    if (!GReaper)
        GReaper = SetTimer(nullptr, 0, ReapInterval, &ReapRetiredThreads);
}

} // namespace

// The animators' thread stops before the skin engine goes, while the application window and
// its hook list still exist; no thread is made after that.
TUnit KVSkinEngineAnimatorsUnit("KVSkinEngineAnimators", {&FormsUnit, &KVSkinEngineUnit}, [] { GUnitStopped = false; },
                                [] {
                                    GUnitStopped = true;
                                    FreeAnimatorThread();
                                });

void SetAnimatorClock(TAnimatorClock clock)
{
    GClock = clock;
}

DWORD AnimatorTickCount()
{
    TAnimatorClock clock = GClock;
    return clock ? clock() : GetTickCount();
}

void SetAnimatorIdleTime(DWORD ms)
{
    GIdleTime = ms;
}

DWORD AnimatorIdleTime()
{
    return GIdleTime;
}

void SetAnimatorIdleHook(TAnimatorIdleHook hook)
{
    GIdleHook = hook;
}

TAnimatorThreadStats AnimatorThreadStats()
{
    return TAnimatorThreadStats{GLive, GMade, GLastUnhookedOn, GLastFreedOn};
}

// ---------------------------------------------------------------------------------------------
// TSkinAnimator

TSkinAnimator::TSkinAnimator(TControl* owner, bool enabled, const TNotifyEvent& onPaint)
    : OnPaint(onPaint), FOwner(owner), FEnabled(enabled)
{
}

TSkinAnimator::~TSkinAnimator()
{
    // Freed without Free (BeforeDestruction did not run): better late than a dangling entry.
    if (FRegistered)
        Stop();
}

void TSkinAnimator::BeforeDestruction()
{
    SetEnabled(false);
    Stop();
    inherited::BeforeDestruction();
}

void TSkinAnimator::DoPaint()
{
    // Cleared before painting: a request made meanwhile stays for the next pass.
    if (FPaintPending.exchange(false) && OnPaint)
        OnPaint(this);
}

void TSkinAnimator::Reset()
{
    FActive = false;
}

void TSkinAnimator::Start()
{
    if (!FActive || !FEnabled || FRegistered)
        return;
    FTickFailed = false;
    // A thread that has decided to end refuses the animator; the second round makes a new one.
    for (int round = 0; round < 2; ++round) {
        TSkinAnimatorThread* thread = EnsureAnimatorThread();
        if (!thread)
            return;
        // Registered before it is in the list: the thread may tick it at once.
        FThread = thread;
        FRegistered = true;
        if (thread->Add(this))
            return;
        FRegistered = false;
        FThread = nullptr;
    }
}

void TSkinAnimator::Stop()
{
    if (!FRegistered)
        return;
    if (FThread)
        FThread->Remove(this);
    FThread = nullptr;
    FRegistered = false;
}

void TSkinAnimator::SetEnabled(bool value)
{
    if (FEnabled == value)
        return;
    FEnabled = value;
    if (value)
        Start();
    else
        Stop();
}

bool TSkinAnimator::TakeDueTick(std::atomic<DWORD>& lastTick, Integer interval)
{
    DWORD now = AnimatorTickCount();
    // Unsigned: the difference is right across the clock's wrap and past 2^31 alike.
    if (now - lastTick < static_cast<DWORD>(std::max(interval, 0)))
        return false;
    lastTick = now;
    return true;
}

void TSkinAnimator::RequestPaint()
{
    if (!FActive)
        return;
    FPaintPending = true;
    // Registered: the thread's tick pass sees the request and posts WM_ANIMATORTICK. Painting
    // at once happens only off the list, on the caller's (user-interface) thread.
    if (!FRegistered)
        DoPaint();
}

// ---------------------------------------------------------------------------------------------
// Frame animators

void TSkinFrameAnimator::Tick()
{
    bool changed = false;
    {
        std::lock_guard<std::mutex> guard(FStateLock);
        if (!FActive || !TakeDueTick(FLastTick, FFrameDelay))
            return;
        Integer next = FFrameIndex + 1;
        changed = StoreFrameIndex(next < FFrameCount ? next : 0);
    }
    if (changed)
        RequestPaint();
}

void TSkinFrameAnimator::Reset()
{
    std::lock_guard<std::mutex> guard(FStateLock);
    TSkinAnimator::Reset();
    FPaintPending = false;
    FFrameIndex = 0;
}

void TSkinFrameAnimator::Bind(TSkinItemState* state)
{
    {
        std::lock_guard<std::mutex> guard(FStateLock);
        if (state) {
            FFrameCount = state->Animation()->FrameCount;
            FFrameDelay = state->Animation()->FrameDelay;
            FActive = FFrameCount > 1;
        } else {
            FActive = false;
            FFrameIndex = 0;
            FFrameCount = 1;
        }
    }
    if (state && FEnabled)
        Start();
}

void TSkinFrameAnimator::SetFrameIndex(Integer index)
{
    bool changed;
    {
        std::lock_guard<std::mutex> guard(FStateLock);
        changed = StoreFrameIndex(index);
    }
    if (changed)
        RequestPaint();
}

bool TSkinFrameAnimator::StoreFrameIndex(Integer index)
{
    if (index == FFrameIndex || index < 0 || index >= FFrameCount)
        return false;
    FFrameIndex = index;
    return true;
}

void TControlSkinFrameAnimator::DoPaint()
{
    if (!FOwner) {
        TSkinFrameAnimator::DoPaint();
        return;
    }
    // The control repaints in its next paint cycle and reads FrameIndex then.
    if (FPaintPending.exchange(false))
        FOwner->Invalidate();
}

// ---------------------------------------------------------------------------------------------
// TSkinAniImageList

TSkinAniImageList::~TSkinAniImageList()
{
    Clear();
}

void TSkinAniImageList::Add(TSkinAnimator* animator)
{
    TWriteLock write(Lock);
    TList::Add(animator);
}

void TSkinAniImageList::Remove(TSkinAnimator* animator)
{
    TWriteLock write(Lock);
    for (int i = TList::Count() - 1; i >= 0; --i)
        if (TList::Get(i) == animator)
            Delete(i);
}

void TSkinAniImageList::Clear()
{
    TWriteLock write(Lock);
    TList::Clear();
}

int TSkinAniImageList::Count() const
{
    TReadLock read(Lock);
    return TList::Count();
}

TSkinAnimator* TSkinAniImageList::Get(int index) const
{
    TReadLock read(Lock);
    return static_cast<TSkinAnimator*>(TList::Get(index));
}

bool TSkinAniImageList::Contains(const void* animator) const
{
    TReadLock read(Lock);
    for (int i = 0; i < TList::Count(); ++i)
        if (TList::Get(i) == animator)
            return true;
    return false;
}

void TSkinAniImageList::PaintPass()
{
    // Cleared first: a request the thread makes while the pass runs sets it again.
    if (!PaintPending.exchange(false))
        return;
    TReadLock read(Lock);
    for (int i = 0; i < TList::Count(); ++i)
        if (auto* animator = static_cast<TSkinAnimator*>(TList::Get(i)))
            animator->DoPaint();
}

void TSkinAniImageList::Notify(void* item, TListNotification action)
{
    if (OwnsObjects && action == lnDeleted)
        Free(static_cast<TSkinAnimator*>(item));
    TList::Notify(item, action);
}

// ---------------------------------------------------------------------------------------------
// TSkinAnimatorThread

TSkinAnimatorThread* AnimatorThread = nullptr;

TSkinAnimatorThread::TSkinAnimatorThread()
    : TKVThread(true),
      FAnimators(New<TSkinAniImageList>(false)),
      FAppHandle(Application->Handle()),
      FWakeEvent(CreateEventA(nullptr, TRUE, FALSE, nullptr))
{
    if (!FWakeEvent)
        throw EThread(Format("Thread creation error: %s", SysErrorMessage(GetLastError())));
    Application->HookMainWindow(TWindowHook(this, &TSkinAnimatorThread::MainWindowHook));
    FHooked = true;
    ++GLive;
    ++GMade;
}

TSkinAnimatorThread::~TSkinAnimatorThread()
{
    // The procedure is done (BeforeDestruction waited for it).
    Unhook();
    TakeAnimators();
    if (FWakeEvent)
        CloseHandle(FWakeEvent);
    --GLive;
    GLastFreedOn = GetCurrentThreadId();
}

void TSkinAnimatorThread::BeforeDestruction()
{
    FOwnerFrees = true;
    Terminate();
    if (FWakeEvent)
        SetEvent(FWakeEvent);
    // Waits for the procedure, serving queued calls meanwhile (its OnTerminate among them).
    inherited::BeforeDestruction();
}

bool TSkinAnimatorThread::Add(TSkinAnimator* animator)
{
    {
        // The thread decides its end under this lock too: the animator is in the list before
        // that decision, or refused after it.
        TWriteLock write(FAnimators->Lock);
        if (FEnding || Terminated())
            return false;
        FAnimators->Add(animator);
    }
    if (Suspended())
        Resume();
    else
        SetEvent(FWakeEvent);
    return true;
}

void TSkinAnimatorThread::Remove(TSkinAnimator* animator)
{
    if (animator)
        FAnimators->Remove(animator);
}

bool TSkinAnimatorThread::MainWindowHook(TMessage& message)
{
    if (Terminated())
        return false;
    if (message.Msg == WM_ANIMATORTICK) {
        PaintPass();
    } else if (message.Msg == WM_ANIMATORCALL) {
        // Any process can post this number to the window: wParam is compared with the list's
        // entries, never followed, unless it is one of them.
        TReadLock read(FAnimators->Lock);
        void* item = reinterpret_cast<void*>(message.WParam);
        if (FAnimators->Contains(item))
            static_cast<TSkinAnimator*>(item)->DoPaint();
    }
    return false;
}

void TSkinAnimatorThread::Execute()
{
    while (!Terminated()) {
        while (!Terminated() && FAnimators->Count() > 0) {
            TickPass();
            if (Terminated())
                break;
            if (FAnimators->PaintPending)
                PostMessageA(FAppHandle, WM_ANIMATORTICK, 0, 0);   // again each pass until painted
            Sleep(TickInterval);
        }
        if (Terminated())
            break;
        if (TAnimatorIdleHook hook = GIdleHook)
            hook(this);
        // Reset before the list is looked at: an Add after the look sets the event again, so
        // the wait sees it, and an old signal does not cut the wait short. A request to end
        // that came just before the reset lost its signal: it is looked at again after it.
        ResetEvent(FWakeEvent);
        if (Terminated())
            break;
        if (FAnimators->Count() > 0)
            continue;
        WaitForSingleObject(FWakeEvent, AnimatorIdleTime());
        if (Terminated())
            break;
        bool empty;
        {
            TWriteLock write(FAnimators->Lock);
            empty = FAnimators->Count() == 0;
            if (empty)
                FEnding = true;
        }
        if (empty)
            Terminate();
    }
}

void TSkinAnimatorThread::TickPass()
{
    TReadLock read(FAnimators->Lock);
    for (int i = 0; i < FAnimators->TList::Count() && !Terminated(); ++i) {
        auto* animator = static_cast<TSkinAnimator*>(FAnimators->TList::Get(i));
        if (!animator)
            continue;
        try {
            animator->Tick();
        } catch (...) {
            // One animator's failure stays its own: reported once, and the others keep ticking.
            if (!animator->FTickFailed) {
                animator->FTickFailed = true;
                AnsiString text = "Skin animator " + animator->ClassName() +
                                  ": tick failed: " + ExceptionText(std::current_exception());
                OutputDebugStringA(text.c_str());
            }
        }
        if (animator->FPaintPending)
            FAnimators->PaintPending = true;
    }
}

void TSkinAnimatorThread::Unhook()
{
    if (!FHooked)
        return;
    FHooked = false;
    Application->UnhookMainWindow(TWindowHook(this, &TSkinAnimatorThread::MainWindowHook));
    GLastUnhookedOn = GetCurrentThreadId();
}

std::vector<TSkinAnimator*> TSkinAnimatorThread::TakeAnimators()
{
    std::vector<TSkinAnimator*> taken;
    TWriteLock write(FAnimators->Lock);
    for (int i = 0; i < FAnimators->TList::Count(); ++i)
        if (auto* animator = static_cast<TSkinAnimator*>(FAnimators->TList::Get(i))) {
            animator->FRegistered = false;
            animator->FThread = nullptr;
            taken.push_back(animator);
        }
    FAnimators->Clear();
    return taken;
}

// ---------------------------------------------------------------------------------------------
// The unit's thread

TSkinAnimatorThread* EnsureAnimatorThread()
{
    if (GUnitStopped)
        return nullptr;
    // A thread that has decided to end refuses new animators: it is retired (its OnTerminate,
    // still to come, only unhooks it) and a new one takes its place.
    if (AnimatorThread && (AnimatorThread->Ending() || AnimatorThread->Terminated())) {
        Retire(AnimatorThread);
        AnimatorThread = nullptr;
    }
    if (!AnimatorThread) {
        TSkinAnimatorThread* thread = New<TSkinAnimatorThread>();
        thread->OnTerminate = TNotifyEvent::FromFunction(&AnimatorThreadTerminated);
        AnimatorThread = thread;
    }
    return AnimatorThread;
}

void FreeAnimatorThread()
{
    try {
        Free(std::exchange(AnimatorThread, nullptr));
    } catch (...) {
    }
    while (!GRetired.empty()) {
        TSkinAnimatorThread* thread = GRetired.back();
        GRetired.pop_back();
        try {
            Free(thread);
        } catch (...) {
        }
    }
    if (GReaper) {
        KillTimer(nullptr, GReaper);
        GReaper = 0;
    }
}

void AnimatorThreadTerminated(TObject* sender)
{
    auto* thread = dynamic_cast<TSkinAnimatorThread*>(sender);
    if (!thread)
        return;
    // Here, on the user-interface thread, where the hook list lives.
    thread->Unhook();
    if (thread->FOwnerFrees)
        return;
    if (AnimatorThread == thread)
        AnimatorThread = nullptr;
    Retire(thread);
    // A thread that ended with animators in its list (it died of an exception outside the
    // ticks) hands them to a new thread, so every started animator keeps being ticked.
    for (TSkinAnimator* animator : thread->TakeAnimators())
        animator->Start();
}
