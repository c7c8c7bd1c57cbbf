// The GDI+ frame animator: frame delays, ticking, one entry per image and handler, a two-frame
// GIF stepped on the user-interface thread, handlers that end animations during a paint pass,
// animating pictures, and its window's data written by another program. The program's freed
// memory is watched (WatchedHeap.h) where a fault would touch it.
#include "ChildTest.h"
#include "Forms.h"
#include "GPGraphics.h"
#include "ImagingTestData.h"
#include "WatchedHeap.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>

namespace {

TGPImage* LoadGif(const AnsiString& gif)
{
    TStringStream s(gif);
    return TGPImage::FromStream(&s);
}

const AnsiString TwoFrames = MakeGif(2, 2, {{{0, 0, 0, 0}, 7}, {{1, 1, 1, 1}, 0}});

struct TCounter : TObject {
    int Calls = 0;
    std::vector<ARGB> FirstPixels;
    TGPImage* Image = nullptr;
    void Changed(TObject*)
    {
        ++Calls;
        FirstPixels.push_back(ArgbPixels(Image)[0]);
    }
};

void Pump(int ms, const std::function<bool()>& done)
{
    DWORD end = GetTickCount() + static_cast<DWORD>(ms);
    while (!done() && GetTickCount() < end) {
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
            DispatchMessageW(&msg);
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
    }
}

// A two-frame GIF, animated for a handler that counts its frame changes.
struct TAnimatedGif {
    TOwned<TGPImage> Image{LoadGif(TwoFrames)};
    TCounter Counter;
    TNotifyEvent Handler{&Counter, &TCounter::Changed};
    TAnimatedGif() { Counter.Image = Image.get(); }
    TGPImageAnimator* Start() { return ImageAnimate(Image.get(), Handler); }
    void Stop() { StopAnimate(Image.get(), Handler); }
    // True when the handler sees two more frames within 3 s.
    bool Steps()
    {
        const int calls = Counter.Calls;
        Pump(3000, [&] { return Counter.Calls >= calls + 2; });
        return Counter.Calls >= calls + 2;
    }
};

// Every animator of the thread's list changed at once, and a paint pass run: as when the images
// reach a new frame on the same tick.
void PaintAllChanged(TGPAnimatorThread* thread)
{
    thread->List->Lock.BeginRead();
    for (int i = 0; i < thread->List->Count(); ++i)
        thread->List->Items(i)->Dirty = true;
    thread->List->Lock.EndRead();
    thread->List->Pending = true;
    SendMessageW(thread->Window, WM_ANIMATORTICK, 0, 0);
}

// A frame handler that counts its calls and runs an action on its first. The animator it was
// called for, the sender, is read after the action: a handler may use it for its whole call.
struct TActingHandler : TObject {
    int Calls = 0;
    int SenderFrame = -1;
    std::function<void()> Action;
    void Changed(TObject* sender)
    {
        ++Calls;
        if (auto act = std::exchange(Action, nullptr))
            act();
        if (auto* animator = dynamic_cast<TGPImageAnimator*>(sender))
            SenderFrame = animator->Frame;
    }
};

TGIFImage* GifPicture(const AnsiString& gif, bool animate)
{
    TOwned<TGIFImage> picture(new TGIFImage);
    TStringStream in(gif);
    picture->LoadFromStream(&in);
    picture->SetAnimate(animate);
    return picture.release();
}

// Holds the animator thread where it has found its list empty and is about to end, until Go or
// the end of the scope, and takes the hook away again on every way out (a failed assertion too).
class TIdleEndHold {
public:
    TIdleEndHold()
    {
        ResetEvent(Reached());
        ResetEvent(Released());
        GPAnimatorIdleEnd = [] {
            SetEvent(Reached());
            WaitForSingleObject(Released(), 30000);
        };
    }
    ~TIdleEndHold()
    {
        GPAnimatorIdleEnd = nullptr;
        Go();
    }
    TIdleEndHold(const TIdleEndHold&) = delete;
    TIdleEndHold& operator=(const TIdleEndHold&) = delete;
    bool Held(DWORD ms) { return WaitForSingleObject(Reached(), ms) == WAIT_OBJECT_0; }
    void Go() { SetEvent(Released()); }

private:
    static HANDLE Reached()
    {
        static const HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        return event;
    }
    static HANDLE Released()
    {
        static const HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        return event;
    }
};

} // namespace

TEST(TGPImageAnimator, ReadsDelaysAndTicksInStepsOfFive)
{
    TOwned<TGPImage> img(LoadGif(TwoFrames));
    EXPECT_TRUE(IsAnimatedImage(img.get()));
    TGPImageAnimator a(img.get());
    EXPECT_TRUE(a.Animated);
    EXPECT_EQ(a.FrameCount, 2);
    EXPECT_EQ(a.Delays, (std::vector<int>{7, 10}));   // a stored 0 plays as 10
    // 7 hundredths pass after two ticks of 5; 10 after two more.
    const bool changes[] = {false, true, false, true, false, true};
    const int frames[] = {0, 1, 1, 0, 0, 1};
    for (int i = 0; i < 6; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(a.Tick(), changes[i]);
        EXPECT_EQ(a.Frame.load(), frames[i]);
    }
    EXPECT_TRUE(a.Dirty);
    a.UpdateFrame();
    EXPECT_FALSE(a.Dirty);
    EXPECT_EQ(ArgbPixels(img.get())[0], 0xFF00FF00u);   // frame 1 is green

    TOwned<TGPImage> still(LoadGif(MakeGif(2, 2, {{{0, 1, 2, 3}}})));
    EXPECT_FALSE(IsAnimatedImage(still.get()));
    TGPImageAnimator s(still.get());
    EXPECT_EQ(s.FrameCount, 1);
    EXPECT_FALSE(s.Tick());
}

TEST(TGPImageAnimator, StepsATwoFrameGifOnTheInterfaceThread)
{
    TOwned<TGPImage> img(LoadGif(TwoFrames));
    TCounter counter;
    counter.Image = img.get();
    TNotifyEvent handler(&counter, &TCounter::Changed);

    TOwned<TGPImage> still(LoadGif(MakeGif(2, 2, {{{0, 1, 2, 3}}})));
    EXPECT_EQ(ImageAnimate(still.get(), handler), nullptr);
    EXPECT_EQ(GPAnimatorThread, nullptr);

    ASSERT_NE(ImageAnimate(img.get(), handler), nullptr);
    ASSERT_NE(ImageAnimate(img.get(), handler), nullptr);   // the same pair again replaces the first
    ASSERT_NE(GPAnimatorThread, nullptr);
    EXPECT_EQ(GPAnimatorThread->List->Count(), 1);
    Pump(3000, [&] { return counter.Calls >= 3; });
    ASSERT_GE(counter.Calls, 3);
    // Each call saw the new frame selected: green, red, green ...
    EXPECT_EQ(counter.FirstPixels[0], 0xFF00FF00u);
    EXPECT_EQ(counter.FirstPixels[1], 0xFFFF0000u);
    EXPECT_EQ(counter.FirstPixels[2], 0xFF00FF00u);
    StopAnimate(img.get(), handler);
    EXPECT_EQ(GPAnimatorThread, nullptr);
}

TEST(TGPImageAnimator, StoppingWhileTheThreadTicksNeverHangs)
{
    TOwned<TGPImage> img(LoadGif(MakeGif(2, 2, {{{0, 0, 0, 0}, 1}, {{1, 1, 1, 1}, 1}})));
    TCounter counter;
    counter.Image = img.get();
    TNotifyEvent handler(&counter, &TCounter::Changed);
    for (int i = 0; i < 20; ++i) {
        ASSERT_NE(ImageAnimate(img.get(), handler), nullptr);
        Pump(i % 3 * 20, [] { return false; });
        StopAnimate(img.get(), TNotifyEvent());   // every handler of the image
        ASSERT_EQ(GPAnimatorThread, nullptr);
    }
}

TEST(TGPAnimatorThread, ComesAndGoesWithoutTouchingTheWakeUp)
{
    // The animator's thread starts and ends; calls that any thread hands to the user-interface
    // thread still wake the application window, from a plain loop.
    HWND wake = TThread::WakeWindow();
    ASSERT_EQ(wake, Application->Handle());
    TOwned<TGPImage> img(LoadGif(TwoFrames));
    TCounter counter;
    counter.Image = img.get();
    TNotifyEvent handler(&counter, &TCounter::Changed);
    ASSERT_NE(ImageAnimate(img.get(), handler), nullptr);
    ASSERT_NE(GPAnimatorThread, nullptr);
    StopAnimate(img.get(), handler);
    EXPECT_EQ(GPAnimatorThread, nullptr);
    EXPECT_EQ(TThread::WakeWindow(), wake);

    std::atomic<bool> ran{false};
    std::thread worker([&] { TThread::Synchronize([&] { ran = true; }); });
    Pump(10000, [&] { return ran.load(); });
    if (!ran)
        CheckSynchronize(5000);   // lets the worker end when the wake-up failed
    worker.join();
    EXPECT_TRUE(ran);
}

TEST(TGPAnimatorThread, AnotherProgramsWindowDataIsNeverFollowed)
{
    // Another program gives the animator's window junk GWLP_USERDATA, then sends it a tick: a
    // window procedure that followed it would end this process.
    if (RunTestInChildProcess(30000))
        return;
    TAnimatedGif gif;
    ASSERT_NE(gif.Start(), nullptr);
    ASSERT_NE(GPAnimatorThread, nullptr);
    const std::wstring exe = TestProgramFolder() + L"classlib_child.exe";
    TChildProcess child(exe, L"\"" + exe + L"\" plant " +
                                 std::to_wstring(reinterpret_cast<LONG_PTR>(GPAnimatorThread->Window)));
    ASSERT_TRUE(child.Started()) << "start error " << child.StartError();
    Pump(60000, [&] { return !child.Running(); });
    EXPECT_EQ(child.ExitCode(), 0u);
    EXPECT_TRUE(gif.Steps());
    gif.Stop();
    EXPECT_EQ(GPAnimatorThread, nullptr);
}

TEST(TGPAnimatorThread, AnotherProgramsDoneMessageFreesNoWorkingThread)
{
    // Another program sends or posts the message by which the thread says it has ended for lack
    // of work, while it still works: the thread stays and the image still steps.
    struct Case {
        const char* what;
        const wchar_t* mode;
    };
    const Case cases[] = {{"sent", L"send"}, {"posted", L"post"}};
    constexpr UINT WM_ANIMATORDONE = WM_USER + 1002;
    const std::wstring exe = TestProgramFolder() + L"classlib_child.exe";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TAnimatedGif gif;
        ASSERT_NE(gif.Start(), nullptr);
        TGPAnimatorThread* thread = GPAnimatorThread;
        ASSERT_NE(thread, nullptr);
        TChildProcess child(exe, L"\"" + exe + L"\" " + c.mode + L" " +
                                     std::to_wstring(reinterpret_cast<LONG_PTR>(thread->Window)) + L" " +
                                     std::to_wstring(WM_ANIMATORDONE) + L" 0 0");
        ASSERT_TRUE(child.Started()) << "start error " << child.StartError();
        Pump(30000, [&] { return !child.Running(); });
        EXPECT_EQ(child.ExitCode(), 0u);
        Pump(100, [] { return false; });   // a post is in the queue by now
        EXPECT_EQ(GPAnimatorThread, thread);
        EXPECT_TRUE(gif.Steps());
        gif.Stop();
        EXPECT_EQ(GPAnimatorThread, nullptr);
    }
}

TEST(TGPAnimatorThread, AnAddAsTheThreadEndsIdleIsRefusedOrKept)
{
    // The thread has found its list empty and is held there, before it ends; the user-interface
    // thread adds an animator meanwhile. Either the add is refused (the caller keeps the
    // animator) or the thread goes on animating it: never taken and then freed with the thread.
    TAnimatedGif gif;
    ASSERT_NE(gif.Start(), nullptr);
    TGPAnimatorThread* thread = GPAnimatorThread;
    ASSERT_NE(thread, nullptr);

    bool taken = false;
    TOwned<TGPImageAnimator> animator(new TGPImageAnimator(gif.Image.get()));
    animator->Handler = gif.Handler;
    TGPImageAnimator* added = animator.get();
    {
        TIdleEndHold hold;
        thread->List->Remove(gif.Image.get(), gif.Handler);   // emptied without stopping: the thread goes idle
        SetEvent(thread->WakeEvent);                           // and looks at once rather than in 8 s
        ASSERT_TRUE(hold.Held(30000));

        // The thread goes on once the add has returned, or after a while when the add waits for it.
        std::atomic<bool> returned{false};
        std::thread releaser([&] {
            for (int i = 0; i < 50 && !returned; ++i)
                Sleep(10);
            hold.Go();
        });
        taken = thread->Add(animator);
        returned = true;
        releaser.join();
    }

    if (taken) {
        EXPECT_EQ(animator, nullptr);
        EXPECT_TRUE(gif.Steps());
        ASSERT_EQ(GPAnimatorThread, thread) << "the thread that took the animator was freed";
        EXPECT_GE(thread->List->IndexOf(added), 0);
    } else {
        EXPECT_EQ(animator.get(), added);   // still the caller's
        Pump(3000, [] { return GPAnimatorThread == nullptr; });
        EXPECT_EQ(GPAnimatorThread, nullptr);   // the thread that ended was freed
        // A new animation starts a new thread.
        ASSERT_NE(gif.Start(), nullptr);
        EXPECT_TRUE(gif.Steps());
    }
    gif.Stop();
    EXPECT_EQ(GPAnimatorThread, nullptr);
}

TEST(TGPAnimatorThread, AHoldLeftEarlyLetsTheThreadEnd)
{
    // A test that holds the thread at its idle end and stops early (as on a failed assertion)
    // leaves neither the hook nor a held thread behind: the thread ends and is freed.
    TAnimatedGif gif;
    ASSERT_NE(gif.Start(), nullptr);
    TGPAnimatorThread* thread = GPAnimatorThread;
    ASSERT_NE(thread, nullptr);
    [&] {
        TIdleEndHold hold;
        thread->List->Remove(gif.Image.get(), gif.Handler);
        SetEvent(thread->WakeEvent);
        ASSERT_TRUE(hold.Held(30000));
        return;   // the way out of a failed assertion
    }();
    EXPECT_EQ(GPAnimatorIdleEnd, nullptr);
    Pump(5000, [] { return GPAnimatorThread == nullptr; });
    EXPECT_EQ(GPAnimatorThread, nullptr);
}

TEST(TGPImageList, AHandlerThatEndsTheLastAnimationLeavesThePassWhole)
{
    // The images of the thread's list change on the same tick, and the first handler called ends
    // the last animation in one of the ways below. The paint pass goes on without touching the
    // list or the animators that were freed, calls no handler of a stopped animation, and the
    // thread is freed, its window with it, once the outermost pass is over.
    const AnsiString blinking = MakeGif(2, 2, {{{2, 2, 2, 2}, 7}, {{3, 3, 3, 3}, 7}});
    struct Row {
        const char* what;
        int action;   // what the first handler called does
        bool threadStays;
        int firstCalls, secondCalls;
    };
    enum { StopBoth, AnimateOwnAgain, FreePictures, SecondPassStopsBoth };
    const Row rows[] = {
        {"stops both images", StopBoth, false, 1, 0},
        {"stops the other image and animates its own again", AnimateOwnAgain, true, 1, 0},
        {"frees the form's pictures that animate both", FreePictures, false, 1, 0},
        // Both handlers are called in the second pass; the outer pass calls no more.
        {"pumps a second pass, whose second handler stops both images", SecondPassStopsBoth, false, 2, 1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        ASSERT_EQ(GPAnimatorThread, nullptr);
        TWatchedHeap watch;
        TActingHandler first, second;
        TNotifyEvent onFirst(&first, &TActingHandler::Changed), onSecond(&second, &TActingHandler::Changed);
        TOwned<TGPImage> one(LoadGif(TwoFrames)), two(LoadGif(blinking));
        TGIFImage* pictures[2] = {nullptr, nullptr};
        if (row.action == FreePictures) {
            pictures[0] = GifPicture(TwoFrames, true);
            pictures[1] = GifPicture(blinking, true);
            pictures[0]->OnFrameChanged = onFirst;
            pictures[1]->OnFrameChanged = onSecond;
            first.Action = [&] {
                // A picture notifies once more as its animation ends: not counted here.
                for (TGIFImage*& p : pictures) {
                    p->OnFrameChanged = TNotifyEvent();
                    Free(std::exchange(p, nullptr));
                }
            };
        } else {
            ASSERT_NE(ImageAnimate(one.get(), onFirst), nullptr);
            ASSERT_NE(ImageAnimate(two.get(), onSecond), nullptr);
            auto stopBoth = [&] {
                StopAnimate(one.get(), onFirst);
                StopAnimate(two.get(), onSecond);
            };
            if (row.action == StopBoth)
                first.Action = stopBoth;
            else if (row.action == AnimateOwnAgain)
                first.Action = [&] {
                    StopAnimate(two.get(), onSecond);
                    ImageAnimate(one.get(), onFirst);   // which stops it first
                };
            else
                first.Action = [&, stopBoth] {
                    second.Action = stopBoth;
                    PaintAllChanged(GPAnimatorThread);
                };
        }
        TGPAnimatorThread* thread = GPAnimatorThread;
        ASSERT_NE(thread, nullptr);
        const HWND window = thread->Window;

        PaintAllChanged(thread);
        EXPECT_EQ(watch.Touches(), 0) << "freed memory was touched";
        EXPECT_EQ(first.Calls, row.firstCalls);
        EXPECT_EQ(second.Calls, row.secondCalls);
        EXPECT_FALSE(IsWindow(window)) << "the thread let go during the pass was not freed after it";
        if (row.threadStays) {
            ASSERT_NE(GPAnimatorThread, nullptr);
            EXPECT_NE(GPAnimatorThread, thread) << "a new thread animates the image again";
            first.Calls = 0;
            Pump(3000, [&] { return first.Calls >= 2; });
            EXPECT_GE(first.Calls, 2);
            StopAnimate(one.get(), onFirst);
        }
        EXPECT_EQ(GPAnimatorThread, nullptr);
        Pump(100, [] { return false; });   // what the freed thread had posted meets no window
        EXPECT_EQ(watch.Touches(), 0) << "freed memory was touched";
        Free(pictures[0]);
        Free(pictures[1]);
    }
}

TEST(TGPGraphic, AnAnimatingPictureGivenAnotherPictureAnimatesTheNewImage)
{
    // The picture's own image goes with its last reference at the assignment: its animation
    // goes with it, and the new image animates for the picture until Animate is cleared or the
    // picture is freed.
    TWatchedHeap watch;
    // The counter, which reads the picture's image, is made first and follows the image: the
    // picture notifies it as it goes, on a failed assertion too.
    TCounter counter;
    TOwned<TGIFImage> picture(GifPicture(TwoFrames, true));
    counter.Image = picture->Image();
    picture->OnFrameChanged = TNotifyEvent(&counter, &TCounter::Changed);
    ASSERT_NE(GPAnimatorThread, nullptr);
    {
        TOwned<TGIFImage> other(GifPicture(MakeGif(2, 2, {{{2, 2, 2, 2}, 7}, {{3, 3, 3, 3}, 7}}), false));
        picture->Assign(other.get());
    }
    counter.Image = picture->Image();
    ASSERT_NE(GPAnimatorThread, nullptr);
    TGPImageList* list = GPAnimatorThread->List;
    ASSERT_EQ(list->Count(), 1);
    EXPECT_EQ(list->Items(0)->Image, picture->Image());

    counter.FirstPixels.clear();
    counter.Calls = 0;
    Pump(3000, [&] { return counter.Calls >= 2; });
    ASSERT_GE(counter.Calls, 2);
    // The new image's frames, each selected before the handler runs: palette entries 2 and 3.
    for (ARGB pixel : counter.FirstPixels)
        EXPECT_TRUE(pixel == 0xFF0000FFu || pixel == 0xFFFFFFFFu) << std::hex << pixel;
    EXPECT_NE(counter.FirstPixels[0], counter.FirstPixels[1]);
    EXPECT_EQ(watch.Touches(), 0) << "freed memory was touched";

    picture->SetAnimate(false);
    EXPECT_EQ(GPAnimatorThread, nullptr);
    picture->SetAnimate(true);
    ASSERT_NE(GPAnimatorThread, nullptr);
    picture.reset();
    EXPECT_EQ(GPAnimatorThread, nullptr);
    Pump(100, [] { return false; });
    EXPECT_EQ(watch.Touches(), 0) << "freed memory was touched";
}

TEST(TGPGraphic, AnAnimationEndedFromOutsideThePictureIsNotTouchedAgain)
{
    // The picture's record keeps the animator that the animator's list owns; a stop from outside
    // the picture frees it. The picture then neither reads it as it stops animating (given
    // another picture) nor selects its image's frames through it (for the picture's own
    // animation, which another picture's stop left running).
    const AnsiString blinking = MakeGif(2, 2, {{{2, 2, 2, 2}, 7}, {{3, 3, 3, 3}, 7}});
    struct Row {
        const char* what;
        int stop;
    };
    enum { StopImage, ShutDownGdiplusAndStart, StopSharer };
    const Row rows[] = {
        {"StopAnimate on the picture's image; the picture is given another", StopImage},
        {"GDI+ shut down and started again; the picture is given another", ShutDownGdiplusAndStart},
        {"StopAnimate on the image for a second picture that shares it; the first steps", StopSharer},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        ASSERT_EQ(GPAnimatorThread, nullptr);
        TWatchedHeap watch;
        TCounter counter;   // first and following the picture's image, as the test above
        TOwned<TGIFImage> picture(GifPicture(TwoFrames, true));
        counter.Image = picture->Image();
        picture->OnFrameChanged = TNotifyEvent(&counter, &TCounter::Changed);
        TOwned<TGIFImage> sharer;
        ASSERT_NE(GPAnimatorThread, nullptr);
        if (row.stop == StopImage)
            StopAnimate(picture->Image(), TNotifyEvent());
        else if (row.stop == ShutDownGdiplusAndStart) {
            ShutDownGdiplus();
            StartUpGdiplus();
            ASSERT_TRUE(GdiplusStarted());
        } else {
            // The sharer animates the image too, and the record keeps the sharer's animator.
            sharer.reset(new TGIFImage);
            sharer->SetAnimate(true);
            sharer->Assign(picture.get());
            TNotifyEvent sharers;
            TGPImageList* list = GPAnimatorThread->List;
            for (int i = 0; i < list->Count(); ++i)
                if (list->Items(i)->Handler.Data() == static_cast<TGPGraphic*>(sharer.get()))
                    sharers = list->Items(i)->Handler;
            ASSERT_TRUE(sharers);
            StopAnimate(picture->Image(), sharers);
            ASSERT_NE(GPAnimatorThread, nullptr);
        }
        if (row.stop != StopSharer) {
            EXPECT_EQ(GPAnimatorThread, nullptr);
            TOwned<TGIFImage> other(GifPicture(blinking, false));
            picture->Assign(other.get());
            counter.Image = picture->Image();
        }
        EXPECT_EQ(watch.Touches(), 0) << "a freed animator was touched";

        // The picture's animation runs: its own image's, or the one it was given.
        counter.Calls = 0;
        Pump(3000, [&] { return counter.Calls >= 2; });
        EXPECT_GE(counter.Calls, 2);
        EXPECT_EQ(watch.Touches(), 0) << "a freed animator was touched";
        sharer.reset();
        picture.reset();
        EXPECT_EQ(GPAnimatorThread, nullptr);
        Pump(100, [] { return false; });
        EXPECT_EQ(watch.Touches(), 0) << "freed memory was touched";
    }
}
