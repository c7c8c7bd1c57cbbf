// The frame animator of multi-frame GDI+ images: one background thread counts the frame delays;
// a hidden window on the user-interface thread selects the new frames and calls the handlers.
// The thread's synchronised calls, like every thread's, wake the application window.
#include "GDIPOBJ.h"

#include <cstring>
#include <utility>

KV_REGISTER(TGPImageAnimator, c) {}
KV_REGISTER(TGPImageList, c) {}
KV_REGISTER(TGPAnimatorThread, c) {}

TGPAnimatorThread* GPAnimatorThread = nullptr;
void (*GPAnimatorIdleEnd)() = nullptr;

namespace {

// Posted by a thread that ended itself for lack of work: the user-interface thread frees it.
constexpr UINT WM_ANIMATORDONE = WM_USER + 1002;
constexpr int TickMs = 50;
constexpr DWORD IdleMs = 8000;

const wchar_t* WindowClass()
{
    static const wchar_t* name = [] {
        WNDCLASSW wc{};
        wc.lpfnWndProc = DefWindowProcW;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.lpszClassName = L"KVGPAnimatorWindow";
        RegisterClassW(&wc);
        return L"KVGPAnimatorWindow";
    }();
    return name;
}

} // namespace

bool IsAnimatedImage(TGPImage* image)
{
    if (!image || !image->NativeImage)
        return false;
    UINT count = 0;
    image->CheckStatus(GdipImageGetFrameDimensionsCount(image->NativeImage, &count));
    if (count == 0)
        return false;
    std::vector<GUID> dims(count);
    image->CheckStatus(GdipImageGetFrameDimensionsList(image->NativeImage, dims.data(), count));
    for (const GUID& d : dims)
        if (IsEqualGUID(d, FrameDimensionTime)) {
            UINT frames = 0;
            image->CheckStatus(GdipImageGetFrameCount(image->NativeImage, &FrameDimensionTime, &frames));
            return frames > 1;
        }
    return false;
}

// ---------------------------------------------------------------------------------------------
// TGPImageAnimator

TGPImageAnimator::TGPImageAnimator(TGPImage* image) : Image(image)
{
    Animated = IsAnimatedImage(image);
    if (!Animated) {
        FrameCount = 1;
        Delays.assign(1, 0);
        return;
    }
    UINT frames = 0;
    image->CheckStatus(GdipImageGetFrameCount(image->NativeImage, &FrameDimensionTime, &frames));
    FrameCount = static_cast<int>(frames);
    Delays.assign(frames, 0);
    UINT size = 0;
    if (GdipGetPropertyItemSize(image->NativeImage, PropertyTagFrameDelay, &size) != Gdiplus::Ok || size < sizeof(PropertyItem))
        return;
    std::vector<BYTE> block(size);
    auto* native = reinterpret_cast<PropertyItem*>(block.data());
    if (GdipGetPropertyItem(image->NativeImage, PropertyTagFrameDelay, size, native) != Gdiplus::Ok)
        return;
    TGPPropertyItem item = CopyPropertyItem(*native);
    if (item.Length < 4u * frames || item.Value.size() < 4u * frames)
        return;
    for (UINT i = 0; i < frames; ++i) {
        int32_t delay;
        std::memcpy(&delay, &item.Value[4 * i], 4);
        Delays[i] = delay == 0 ? 10 : delay;
    }
}

TGPImageAnimator::~TGPImageAnimator() { Animated = false; }

bool TGPImageAnimator::Tick()
{
    if (!Image || !Animated)
        return false;
    Elapsed += 5;
    int frame = Frame;
    if (Elapsed < Delays[static_cast<size_t>(frame)])
        return false;
    Elapsed = 0;
    int next = frame + 1 >= FrameCount ? 0 : frame + 1;
    if (next == frame)
        return false;
    Frame = next;
    Dirty = true;
    return true;
}

void TGPImageAnimator::UpdateFrame()
{
    // Cleared before the frame is read, so a change that comes meanwhile is seen next time.
    if (!Dirty.exchange(false) || !Image || !Animated)
        return;
    try {
        Image->CheckStatus(GdipImageSelectActiveFrame(Image->NativeImage, &FrameDimensionTime, static_cast<UINT>(Frame.load())));
    } catch (...) {
    }
}

// ---------------------------------------------------------------------------------------------
// TGPImageList

TGPImageList::~TGPImageList()
{
    Clear();
    for (TGPImageAnimator* a : Retired)
        Free(a);
}

void TGPImageList::Notify(void* item, TListNotification action)
{
    if (action != lnDeleted || !OwnsObjects)
        return;
    auto* animator = static_cast<TGPImageAnimator*>(item);
    if (Painting > 0)
        Retired.push_back(animator);
    else
        Free(animator);
}

void TGPImageList::Clear()
{
    Lock.BeginWrite();
    try {
        TList::Clear();
    } catch (...) {
        Lock.EndWrite();
        throw;
    }
    Lock.EndWrite();
}

void TGPImageList::Add(TGPImageAnimator* animator)
{
    Lock.BeginWrite();
    try {
        Remove(animator->Image, animator->Handler, true);
        TList::Add(animator);
    } catch (...) {
        Lock.EndWrite();
        throw;
    }
    Lock.EndWrite();
}

void TGPImageList::Remove(TGPImage* image, const TNotifyEvent& handler, bool locked)
{
    if (!locked)
        Lock.BeginWrite();
    for (int i = Count() - 1; i >= 0; --i) {
        TGPImageAnimator* a = Items(i);
        if (a->Image == image && (!handler || a->Handler == handler))
            Delete(i);
    }
    if (!locked)
        Lock.EndWrite();
}

void TGPImageList::PaintPending()
{
    // Cleared first: a frame that changes while this runs raises the flag again.
    if (!Pending.exchange(false))
        return;
    // Animators removed by a handler stay allocated until the outermost pass is over.
    struct TPass {
        TGPImageList* List;
        explicit TPass(TGPImageList* list) : List(list) { ++List->Painting; }
        ~TPass()
        {
            if (--List->Painting > 0)
                return;
            for (TGPImageAnimator* a : std::exchange(List->Retired, {}))
                Free(a);
        }
    } pass(this);
    std::vector<TGPImageAnimator*> changed;
    Lock.BeginRead();
    for (int i = 0; i < Count(); ++i) {
        TGPImageAnimator* a = Items(i);
        if (a->Dirty && a->Handler) {
            a->UpdateFrame();
            changed.push_back(a);
        }
    }
    Lock.EndRead();
    // Handlers run outside the lock; one may stop the animation of another.
    for (TGPImageAnimator* a : changed) {
        Lock.BeginRead();
        bool present = IndexOf(a) >= 0;
        TNotifyEvent handler = present ? a->Handler : TNotifyEvent();
        Lock.EndRead();
        if (handler)
            handler(a);
    }
}

// ---------------------------------------------------------------------------------------------
// TGPAnimatorThread

namespace {

// Frees a thread that is no longer GPAnimatorThread. A frame handler may let the thread go from
// inside a paint pass of its list (it stopped the last animation): the thread is then stopped
// at once and freed by its window procedure when the pass is over.
void FreeThread(TGPAnimatorThread* thread)
{
    if (thread->List->Painting == 0) {
        Free(thread);
        return;
    }
    thread->FreeAfterPaint = true;
    thread->Terminate();
    SetEvent(thread->WakeEvent);
}

} // namespace

TGPAnimatorThread::TGPAnimatorThread() : TThread(true), List(new TGPImageList)
{
    WakeEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    Window = CreateWindowExW(0, WindowClass(), L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, GetModuleHandleW(nullptr), nullptr);
    SetWindowLongPtrW(Window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&TGPAnimatorThread::WindowProc));
}

void TGPAnimatorThread::BeforeDestruction()
{
    SetFreeOnTerminate(false);
    Terminate();
    if (WakeEvent)
        SetEvent(WakeEvent);
    TThread::BeforeDestruction();
}

TGPAnimatorThread::~TGPAnimatorThread()
{
    // The thread procedure is done with the object (BeforeDestruction waited for it).
    TGPAnimatorThread::BeforeDestruction();
    if (Window)
        DestroyWindow(Window);
    if (WakeEvent)
        CloseHandle(WakeEvent);
    Free(List);
}

bool TGPAnimatorThread::Add(TOwned<TGPImageAnimator>& animator)
{
    // Decided under the list's write lock, as the thread's idle end is: either the thread has
    // ended (and takes nothing), or the animator is in the list before the thread looks again.
    List->Lock.BeginWrite();
    bool taken = false;
    try {
        taken = !Terminated();
        if (taken) {
            List->Add(animator.get());
            animator.release();   // the list owns it now, even if waking the thread fails
        }
    } catch (...) {
        List->Lock.EndWrite();
        throw;
    }
    List->Lock.EndWrite();
    if (!taken)
        return false;
    if (Suspended())
        Resume();
    else
        SetEvent(WakeEvent);
    return true;
}

void TGPAnimatorThread::Execute()
{
    auto listEmpty = [this] {
        List->Lock.BeginRead();
        bool empty = List->Count() == 0;
        List->Lock.EndRead();
        return empty;
    };
    while (!Terminated()) {
        while (!listEmpty()) {
            List->Lock.BeginRead();
            for (int i = 0; i < List->Count() && !Terminated(); ++i)
                if (List->Items(i)->Tick())
                    List->Pending = true;
            List->Lock.EndRead();
            if (Terminated())
                return;
            if (List->Pending)
                PostMessageW(Window, WM_ANIMATORTICK, 0, 0);
            Sleep(TickMs);
        }
        if (Terminated())
            return;
        WaitForSingleObject(WakeEvent, IdleMs);
        // Idle: the thread ends, and the user-interface thread frees it (its window lives
        // there). The check and the end are one step under the write lock, which Add takes too.
        List->Lock.BeginWrite();
        const bool idle = List->Count() == 0;
        if (idle) {
            if (auto hook = GPAnimatorIdleEnd)   // read once: a test may clear it meanwhile
                hook();
            Terminate();
        }
        List->Lock.EndWrite();
        if (idle) {
            PostMessageW(Window, WM_ANIMATORDONE, 0, 0);
            return;
        }
        ResetEvent(WakeEvent);
    }
}

LRESULT CALLBACK TGPAnimatorThread::WindowProc(HWND wnd, UINT msg, WPARAM wp, LPARAM lp)
{
    // The process's one animator thread, when this is its window: any process can write the
    // window's own data, so nothing is taken from there.
    TGPAnimatorThread* thread = GPAnimatorThread && GPAnimatorThread->Window == wnd ? GPAnimatorThread : nullptr;
    if (!thread)
        return DefWindowProcW(wnd, msg, wp, lp);
    // No exception crosses into the system's message dispatch.
    try {
        switch (msg) {
        case WM_ANIMATORTICK:
            if (thread->Terminated())
                return 0;
            try {
                thread->List->PaintPending();
            } catch (...) {
            }
            // A handler let the thread go during the pass: it is freed now that no pass runs.
            if (thread->FreeAfterPaint && thread->List->Painting == 0)
                Free(thread);   // destroys this window; nothing of it is touched afterwards
            return 0;
        case WM_ANIMATORDONE:
            // Any process can send the number: only a thread that has ended its work (it
            // terminates itself before it posts) is freed.
            if (thread->Terminated()) {
                GPAnimatorThread = nullptr;
                FreeThread(thread);
            }
            return 0;
        }
    } catch (...) {
    }
    return DefWindowProcW(wnd, msg, wp, lp);
}

TGPImageAnimator* ImageAnimate(TGPImage* image, const TNotifyEvent& handler)
{
    TOwned<TGPImageAnimator> animator(new TGPImageAnimator(image));
    StopAnimate(image, handler);
    if (!animator->Animated)
        return nullptr;
    animator->Handler = handler;
    // A thread that has ended itself and waits to be freed is replaced, also when it ends
    // between this look and the add: the add then fails and a new thread takes the animator.
    for (;;) {
        if (GPAnimatorThread && GPAnimatorThread->Terminated())
            FreeThread(std::exchange(GPAnimatorThread, nullptr));
        if (!GPAnimatorThread)
            GPAnimatorThread = New<TGPAnimatorThread>();
        TGPImageAnimator* a = animator.get();
        if (GPAnimatorThread->Add(animator))
            return a;
    }
}

void StopAnimate(TGPImage* image, const TNotifyEvent& handler)
{
    if (!GPAnimatorThread || GPAnimatorThread->Terminated() || !image)
        return;
    GPAnimatorThread->List->Remove(image, handler);
    if (GPAnimatorThread->List->Count() == 0) {
        try {
            FreeThread(std::exchange(GPAnimatorThread, nullptr));
        } catch (...) {
        }
    }
}
