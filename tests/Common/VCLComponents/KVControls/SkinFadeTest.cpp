// The fade animator: its steps and strengths against a clock the test sets, the changes of
// condition that start and stop a fade, the last step's paint when the paint pass comes after
// the fade's end, and the pixels a control shows through it on a memory device context.
#include "SkinAnimatorTestSupport.h"

#include <gtest/gtest.h>

namespace {

// A 32-bit memory device context filled with one colour, standing in for a control's parent.
class TMemorySurface {
public:
    TMemorySurface(int width, int height, COLORREF fill)
    {
        BITMAPINFO info{};
        info.bmiHeader.biSize = sizeof info.bmiHeader;
        info.bmiHeader.biWidth = width;
        info.bmiHeader.biHeight = -height;
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = 32;
        void* bits = nullptr;
        FBitmap = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
        DC = CreateCompatibleDC(nullptr);
        FOld = SelectObject(DC, FBitmap);
        HBRUSH brush = CreateSolidBrush(fill);
        RECT r{0, 0, width, height};
        FillRect(DC, &r, brush);
        DeleteObject(brush);
    }
    ~TMemorySurface()
    {
        SelectObject(DC, FOld);
        DeleteDC(DC);
        DeleteObject(FBitmap);
    }
    TMemorySurface(const TMemorySurface&) = delete;
    TMemorySurface& operator=(const TMemorySurface&) = delete;
    COLORREF Pixel(int x, int y) const { return GetPixel(DC, x, y); }

    HDC DC;

private:
    HBITMAP FBitmap;
    HGDIOBJ FOld;
};

// A control in a designer.
class TDesignedControl : public TGraphicControl {
    KV_CLASS(TDesignedControl, TGraphicControl)
public:
    explicit TDesignedControl(TComponent* owner) : TGraphicControl(owner) { IncludeState(csDesigning); }
};

constexpr int W = 40, H = 20;
const COLORREF Gray = RGB(128, 128, 128);

// A control 40 x 20 that paints only its left half in one colour, through the fade animator as
// the skinned button does: the condition first, then the paint. True when the control painted.
bool PaintControl(TSkinFadeAnimator& fade, TCanvas& canvas, bool hot, TColor colour)
{
    fade.SetState(true, hot, false, false);
    TSkinFadePaint paint(&fade, &canvas, Rect(0, 0, W, H));
    if (!paint.MustPaint())
        return false;
    canvas.Brush()->SetColor(colour);
    canvas.FillRect(Rect(0, 0, W / 2, H));
    paint.End(true);
    return true;
}

// Colour channels within 2 of the expected ones (blending rounds).
::testing::AssertionResult Near(COLORREF actual, int r, int g, int b)
{
    auto close = [](int a, int e) { return a >= e - 2 && a <= e + 2; };
    if (close(GetRValue(actual), r) && close(GetGValue(actual), g) && close(GetBValue(actual), b))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "(" << int(GetRValue(actual)) << ", " << int(GetGValue(actual)) << ", "
                                         << int(GetBValue(actual)) << ") is not near (" << r << ", " << g << ", " << b
                                         << ")";
}

// What a blend of `over` at strength shows on `under`, channel by channel.
int Mix(int over, int under, int strength)
{
    return (over * strength + under * (255 - strength) + 127) / 255;
}

TEST(SkinFadeAnimator, StepStrengths)
{
    struct Case {
        Integer Count;
        std::vector<int> Strengths;
    };
    const Case cases[] = {
        {4, {64, 128, 191, 255}},
        {10, {26, 51, 77, 102, 128, 153, 179, 204, 230, 255}},
        {0, {255}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Count);
        for (size_t s = 0; s < c.Strengths.size(); ++s)
            EXPECT_EQ(TSkinFadeAnimator::StepStrength(static_cast<Integer>(s), c.Count), c.Strengths[s]) << "step " << s;
    }
}

TEST(SkinFadeAnimator, FadesStepOncePerIntervalAndConditionsStartAndStopThem)
{
    TTestClock clock(0xFFFFFFF0u);   // the steps go on across the wrap of the clock
    TOwned<TSkinFadeAnimator> fade(New<TSkinFadeAnimator>(nullptr, false));
    fade->SetState(true, false, false, false);   // the first report of a condition starts nothing
    EXPECT_FALSE(fade->Active());

    // Fade in: 4 steps, one per tick at least 15 ms apart, then the fade ends.
    fade->SetState(true, true, false, false);
    EXPECT_TRUE(fade->Active());
    EXPECT_TRUE(fade->Hot());
    EXPECT_FALSE(fade->FadingOut());
    EXPECT_EQ(fade->StepCount(), 4);
    EXPECT_TRUE(fade->NeedsCapture());
    std::vector<int> strengths{TSkinFadeAnimator::StepStrength(fade->Step(), fade->StepCount())};
    clock.Advance(10);
    fade->Tick();
    EXPECT_EQ(fade->Step(), 0);   // not yet due
    for (int i = 0; i < 3; ++i) {
        clock.Advance(50);
        fade->Tick();
        strengths.push_back(TSkinFadeAnimator::StepStrength(fade->Step(), fade->StepCount()));
    }
    EXPECT_EQ(strengths, (std::vector<int>{64, 128, 191, 255}));
    clock.Advance(50);
    fade->Tick();
    EXPECT_FALSE(fade->Active());
    EXPECT_EQ(fade->StepCount(), 0);
    EXPECT_TRUE(fade->Hot());

    // The same condition again starts nothing.
    fade->SetState(true, true, false, false);
    EXPECT_FALSE(fade->Active());

    // Fade out; leaving during it ... entering again starts a fade in from step 0 at once.
    fade->SetState(true, false, false, false);
    EXPECT_TRUE(fade->FadingOut());
    EXPECT_EQ(fade->StepCount(), 10);
    clock.Advance(50);
    fade->Tick();
    EXPECT_EQ(fade->Step(), 1);
    fade->SetState(true, true, false, false);
    EXPECT_TRUE(fade->Active());
    EXPECT_FALSE(fade->FadingOut());
    EXPECT_EQ(fade->Step(), 0);
    EXPECT_EQ(fade->StepCount(), 4);

    // Pressing stops the fade where it is; the hot look stays the current one.
    clock.Advance(50);
    fade->Tick();
    fade->SetState(true, true, true, false);
    EXPECT_FALSE(fade->Active());
    EXPECT_TRUE(fade->Hot());
    EXPECT_EQ(fade->Step(), 0);
    // So does a change of the enabled, the down or the extra condition; Hot stays as it was.
    struct Change {
        bool Enabled, Down, Extra;
    };
    for (Change c : {Change{false, false, false}, Change{true, true, false}, Change{true, false, true}}) {
        fade->SetState(true, fade->Hot(), false, false);
        fade->SetState(true, !fade->Hot(), false, false);
        ASSERT_TRUE(fade->Active());
        bool hot = fade->Hot();
        fade->SetState(c.Enabled, hot, c.Down, c.Extra);
        EXPECT_FALSE(fade->Active());
        EXPECT_EQ(fade->Hot(), hot);
    }
}

TEST(SkinFadeAnimator, TheLastStepIsPaintedWhenThePaintPassComesAfterTheFadesEnd)
{
    TAnimatorThreadCleanup cleanup;
    TTestClock clock(5000);
    int paints = 0;
    TOwned<TSkinFadeAnimator> fade(
        New<TSkinFadeAnimator>(nullptr, true, TNotifyEvent::FromFunction([&](TObject*) { ++paints; })));
    fade->SetState(true, false, false, false);
    fade->SetState(true, true, false, false);
    ASSERT_TRUE(fade->Registered());
    // The thread ticks every 50 ms but only a step's interval on the test's clock advances it;
    // nothing here runs the paint pass.
    for (int step = 1; step <= 3; ++step) {
        clock.Advance(15);
        ASSERT_TRUE(WaitUntil([&] { return fade->Step() == step; })) << step;
    }
    clock.Advance(15);
    ASSERT_TRUE(WaitUntil([&] { return !fade->Active(); }));
    EXPECT_TRUE(fade->PaintPending());   // the request of step 3 outlives the fade's end
    EXPECT_EQ(paints, 0);
    EXPECT_TRUE(PumpUntil([&] { return paints > 0; }));
    EXPECT_FALSE(fade->PaintPending());
    EXPECT_TRUE(fade->Registered());   // a fade that ended stays registered
}

TEST(SkinFadeAnimator, CapturesBlendsAndShowsTheFinalLookOpaque)
{
    TTestClock clock(100);
    TMemorySurface surface(W, H, Gray);
    TCanvas canvas;
    canvas.SetHandle(surface.DC);
    TOwned<TSkinFadeAnimator> fade(New<TSkinFadeAnimator>(nullptr, false));   // ticked by hand
    auto left = [&] { return surface.Pixel(5, 10); };
    auto right = [&] { return surface.Pixel(35, 10); };

    // The normal look, painted into its picture and shown; the part the control does not paint
    // keeps what was there.
    ASSERT_TRUE(PaintControl(*fade, canvas, false, clBlue));
    EXPECT_TRUE(Near(left(), 0, 0, 255));
    EXPECT_TRUE(Near(right(), 128, 128, 128));
    EXPECT_EQ(fade->NormalBitmap()->Width(), W);

    // Hot: the new look is captured and shown over the old one at the first step's strength.
    ASSERT_TRUE(PaintControl(*fade, canvas, true, clRed));
    EXPECT_TRUE(Near(left(), Mix(255, 0, 64), 0, Mix(0, 255, 64)));
    EXPECT_TRUE(Near(right(), 128, 128, 128));

    // The next steps: blended frames; the control does not paint (green would show).
    for (int strength : {128, 191, 255}) {
        SCOPED_TRACE(strength);
        clock.Advance(50);
        fade->Tick();
        EXPECT_FALSE(PaintControl(*fade, canvas, true, clLime));
        EXPECT_TRUE(Near(left(), Mix(255, 0, strength), 0, Mix(0, 255, strength)));
        EXPECT_TRUE(Near(right(), 128, 128, 128));
    }
    clock.Advance(50);
    fade->Tick();
    ASSERT_FALSE(fade->Active());

    // After the fade the control paints again, through its picture, shown opaque.
    ASSERT_TRUE(PaintControl(*fade, canvas, true, clYellow));
    EXPECT_TRUE(Near(left(), 255, 255, 0));
    EXPECT_TRUE(Near(right(), 128, 128, 128));
    EXPECT_EQ(GetBValue(fade->HotBitmap()->Canvas()->Pixels(5, 10)), 0);

    // Fading out starts from the last hot picture.
    ASSERT_TRUE(PaintControl(*fade, canvas, false, clBlue));
    EXPECT_TRUE(Near(left(), Mix(0, 255, 26), Mix(0, 255, 26), Mix(255, 0, 26)));
    canvas.SetHandle(nullptr);
}

TEST(SkinFadeAnimator, TheVeryFirstPaintOfAFadeWithoutAnOldPictureShowsTheNewLook)
{
    // The mouse is over the control before it ever painted: nothing to blend from.
    TMemorySurface surface(W, H, Gray);
    TCanvas canvas;
    canvas.SetHandle(surface.DC);
    TOwned<TSkinFadeAnimator> fade(New<TSkinFadeAnimator>(nullptr, false));
    fade->SetState(true, false, false, false);
    ASSERT_TRUE(PaintControl(*fade, canvas, true, clRed));
    EXPECT_TRUE(Near(surface.Pixel(5, 10), 255, 0, 0));
    // Between the steps the control paints directly.
    fade->SetStep(1);
    EXPECT_TRUE(PaintControl(*fade, canvas, true, clBlue));
    EXPECT_TRUE(Near(surface.Pixel(5, 10), 0, 0, 255));
    canvas.SetHandle(nullptr);
}

TEST(SkinFadeAnimator, APaintThatRaisesGivesTheCanvasItsContextBack)
{
    TMemorySurface surface(W, H, Gray);
    TCanvas canvas;
    canvas.SetHandle(surface.DC);
    TOwned<TSkinFadeAnimator> fade(New<TSkinFadeAnimator>(nullptr, false));
    fade->SetState(true, false, false, false);
    EXPECT_THROW(
        {
            TSkinFadePaint paint(fade.get(), &canvas, Rect(0, 0, W, H));
            EXPECT_TRUE(paint.MustPaint());
            EXPECT_NE(canvas.Handle(), surface.DC);   // redirected to the picture
            throw EConvertError("the paint fails");
        },
        EConvertError);
    EXPECT_EQ(canvas.Handle(), surface.DC);
    EXPECT_FALSE(fade->PaintOpen());
    // The canvas draws where it did before, and the next paint goes through as usual.
    canvas.Brush()->SetColor(clLime);
    canvas.FillRect(Rect(30, 0, 40, 20));
    EXPECT_TRUE(Near(surface.Pixel(35, 10), 0, 255, 0));
    ASSERT_TRUE(PaintControl(*fade, canvas, false, clBlue));
    EXPECT_TRUE(Near(surface.Pixel(5, 10), 0, 0, 255));
    canvas.SetHandle(nullptr);
}

TEST(SkinFadeAnimator, NoContextDrawsNothingAndADesignedControlPaintsDirectly)
{
    TOwned<TSkinFadeAnimator> fade(New<TSkinFadeAnimator>(nullptr, false));
    HDC mem = reinterpret_cast<HDC>(1);
    EXPECT_FALSE(fade->BeginPaintDC(nullptr, Rect(0, 0, W, H), mem));
    EXPECT_EQ(mem, nullptr);
    EXPECT_FALSE(fade->EndPaint(true));

    TOwned<TDesignedControl> control(New<TDesignedControl>(nullptr));
    TOwned<TControlSkinFadeAnimator> designed(New<TControlSkinFadeAnimator>(control.get(), true));
    EXPECT_TRUE(designed->Inert);
    EXPECT_FALSE(designed->Enabled());
    TMemorySurface surface(W, H, Gray);
    designed->SetState(true, false, false, false);
    designed->SetState(true, true, false, false);
    EXPECT_FALSE(designed->Registered());
    EXPECT_TRUE(designed->BeginPaintDC(surface.DC, Rect(0, 0, W, H), mem));
    EXPECT_EQ(mem, nullptr);
    EXPECT_TRUE(designed->EndPaint(true));
    EXPECT_FALSE(designed->HotBitmap()->HandleAllocated());
}

} // namespace

KV_REGISTER(TDesignedControl, c) {}
