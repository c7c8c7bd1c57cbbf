// The animator thread with real windows: the paint pass on the application window of a running
// message loop repaints a shown control frame by frame, the thread's end is finished while a
// modal loop runs, and a failing animator is reported once while the others keep going.
#include "DebugOutput.h"
#include "SkinAnimatorTestSupport.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

// A windowless control that records the frame it is painted with.
class TFrameProbe : public TGraphicControl {
    KV_CLASS(TFrameProbe, TGraphicControl)
public:
    using TGraphicControl::TGraphicControl;
    TControlSkinPart Skin{this};
    std::vector<Integer> Frames;

protected:
    void Paint() override
    {
        Frames.push_back(Skin.FrameIndex());
        Canvas()->Brush()->SetColor(clLime);
        Canvas()->FillRect(ClientRect());
    }
};

TEST(SkinAnimatorWindow, ThePaintPassRepaintsAShownControlFrameByFrame)
{
    TAnimatorThreadCleanup cleanup;
    // Every message of the application window goes on past the animators' hook: a hook that
    // comes after it sees the ticks.
    int ticksSeen = 0;
    TWindowHook after = TWindowHook::FromFunction(
        [&](TMessage& m) {
            ticksSeen += m.Msg == WM_ANIMATORTICK;
            return false;
        },
        &ticksSeen);
    TOwned<TForm> form(New<TForm>(nullptr, TCreateNew{}));
    form->SetBounds(40, 40, 160, 100);
    auto* probe = New<TFrameProbe>(form.get());
    probe->SetBounds(10, 10, 40, 30);
    probe->SetParent(form.get());
    form->Show();
    ASSERT_TRUE(PumpUntil([&] { return !probe->Frames.empty(); }));

    TOwned<TSkinItemState> state = FramesState(4, 10);
    probe->Skin.UpdateAnimator(state.get(), true);
    ASSERT_TRUE(probe->Skin.Animator()->Registered());
    Application->HookMainWindow(after);
    probe->Frames.clear();
    // One frame per 50 ms tick, each painted in the next paint cycle.
    EXPECT_TRUE(PumpUntil([&] { return probe->Frames.size() >= 6; }, 10000));
    Application->UnhookMainWindow(after);
    EXPECT_GT(ticksSeen, 0);
    std::vector<Integer> seen = probe->Frames;
    std::sort(seen.begin(), seen.end());
    seen.erase(std::unique(seen.begin(), seen.end()), seen.end());
    EXPECT_EQ(seen, (std::vector<Integer>{0, 1, 2, 3}));
    probe->Skin.FreeAnimator();
}

TEST(SkinAnimatorWindow, TheThreadsEndIsFinishedWhileAModalLoopRuns)
{
    TAnimatorThreadCleanup cleanup;
    SetAnimatorIdleTime(100);
    TOwned<TCountingAnimator> animator(New<TCountingAnimator>(true));
    animator->Start();
    ASSERT_TRUE(WaitUntil([&] { return animator->Ticks > 0; }));
    animator->Stop();
    // The box's own loop serves the thread's end; a helper closes the box once the thread is
    // gone, or after a while.
    DWORD self = GetCurrentThreadId();
    std::atomic<bool> endedInBox{false};
    std::atomic<bool> boxDone{false};
    std::thread closer([&] {
        HWND box = DialogOf(self, 10000);
        for (int i = 0; i < 1000 && !boxDone; ++i) {
            if (AnimatorThreadStats().Live == 0) {
                endedInBox = true;
                break;
            }
            Sleep(10);
        }
        if (box)
            PostMessageA(box, WM_COMMAND, IDOK, 0);
    });
    MessageBoxA(nullptr, "The animator thread ends while this box waits.", "Animators", MB_OK);
    boxDone = true;
    closer.join();
    EXPECT_TRUE(endedInBox);
    EXPECT_EQ(AnimatorThread, nullptr);
    EXPECT_EQ(AnimatorThreadStats().LastUnhookedOn, MainThreadID);
    EXPECT_EQ(AnimatorThreadStats().LastFreedOn, MainThreadID);
}

TEST(SkinAnimatorWindow, AFailingTickIsReportedOnceAndTheOthersKeepTicking)
{
    TDebugOutputMonitor output;
    ASSERT_TRUE(output.Running());
    TAnimatorThreadCleanup cleanup;
    TOwned<TCountingAnimator> failing(New<TCountingAnimator>(true)), other(New<TCountingAnimator>(true));
    failing->OnTick = [] { throw EConvertError("the tick fails"); };
    failing->Start();
    other->Start();
    ASSERT_TRUE(WaitUntil([&] { return other->Ticks >= 6; }));
    EXPECT_TRUE(failing->Registered());
    EXPECT_EQ(AnimatorThreadStats().Live, 1);
    EXPECT_TRUE(PumpUntil([&] { return output.Count("tick failed") >= 1; }));
    Pump(100);
    EXPECT_EQ(output.Count("Skin animator TCountingAnimator: tick failed: EConvertError: the tick fails"), 1);
}

} // namespace

KV_REGISTER(TFrameProbe, c) {}
