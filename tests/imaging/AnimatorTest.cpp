// The GDI+ frame animator: frame delays, ticking, one entry per image and handler, a two-frame
// GIF stepped on the user-interface thread, and its window's data written by another program.
#include "ChildTest.h"
#include "Forms.h"
#include "ImagingTestData.h"

#include <gtest/gtest.h>

#include <atomic>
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

    static const HANDLE reached = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    static const HANDLE release = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    ResetEvent(reached);
    ResetEvent(release);
    GPAnimatorIdleEnd = [] {
        SetEvent(reached);
        WaitForSingleObject(release, 30000);
    };
    thread->List->Remove(gif.Image.get(), gif.Handler);   // emptied without stopping: the thread goes idle
    SetEvent(thread->WakeEvent);                           // and looks at once rather than in 8 s
    ASSERT_EQ(WaitForSingleObject(reached, 30000), WAIT_OBJECT_0);

    // The thread goes on once the add has returned, or after a while when the add waits for it.
    std::atomic<bool> returned{false};
    std::thread releaser([&] {
        for (int i = 0; i < 50 && !returned; ++i)
            Sleep(10);
        SetEvent(release);
    });
    TOwned<TGPImageAnimator> animator(new TGPImageAnimator(gif.Image.get()));
    animator->Handler = gif.Handler;
    TGPImageAnimator* added = animator.get();
    const bool taken = thread->Add(animator);
    returned = true;
    releaser.join();
    GPAnimatorIdleEnd = nullptr;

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
