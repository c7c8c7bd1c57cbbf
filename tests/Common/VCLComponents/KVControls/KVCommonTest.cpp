// The common drawing and layout routines: button layout, resolution scaling, and frames, focus
// rectangles, icons and the parent background on memory device contexts.
#include "KVCommon.h"
#include "SkinTestSupport.h"

#include <gtest/gtest.h>

TEST(ButtonLayout, PlacesGlyphAndCaptionForEveryLayoutAndAlignment)
{
    // A 75 x 25 control, glyph 16 x 16, caption 40 x 13, margin 4, spacing 4.
    struct Case {
        TKVButtonLayout layout;
        TAlignment h;
        TVerticalAlignment v;
        // Added to all four results: the second row uses offset 1 and differs from the first by
        // exactly one in each column.
        int offset;
        // The expected top left corners of the glyph (gx, gy) and the caption (tx, ty).
        int gx, gy, tx, ty;
    };
    // With the glyph on the left and left justified, the glyph starts at the margin 4 and the
    // caption at 4 + 16 + 4 = 24. Right justified, it is worked out from the far side: the caption
    // starts at 75 - 4 - 40 = 31 and the glyph at 31 - 4 - 16 = 11. Results may be negative: with
    // the glyph on top and bottom alignment, the caption is at 25 - 4 - 13 = 8 and the glyph at 8
    // - 4 - 16 = -12.
    const Case cases[] = {
        {blGlyphLeft, taLeftJustify, taAlignTop, 0, 4, 4, 24, 4},
        {blGlyphLeft, taLeftJustify, taAlignTop, 1, 5, 5, 25, 5},
        {blGlyphLeft, taRightJustify, taAlignBottom, 0, 11, 5, 31, 8},
        {blGlyphLeft, taCenter, taVerticalCenter, 0, 7, 4, 27, 6},   // c = (75-40-16-4)/2 = 7
        {blGlyphRight, taLeftJustify, taAlignTop, 0, 48, 4, 4, 4},
        {blGlyphRight, taRightJustify, taAlignTop, 0, 55, 4, 11, 4},
        {blGlyphRight, taCenter, taAlignTop, 0, 51, 4, 7, 4},
        {blGlyphTop, taLeftJustify, taAlignTop, 0, 4, 4, 4, 24},
        {blGlyphTop, taRightJustify, taAlignBottom, 0, 55, -12, 31, 8},
        {blGlyphTop, taCenter, taVerticalCenter, 0, 29, -4, 17, 16},   // d = (25-13-16-4)/2 = -4
        {blGlyphBottom, taLeftJustify, taAlignTop, 0, 4, 21, 4, 4},
        {blGlyphBottom, taRightJustify, taAlignBottom, 0, 55, 5, 31, -12},
        {blGlyphBottom, taCenter, taVerticalCenter, 2, 31, 15, 19, -2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.layout << "/" << c.h << "/" << c.v << " offset " << c.offset);
        int gx = 0, gy = 0, tx = 0, ty = 0;
        CalcButtonLayout(c.layout, c.h, c.v, 75, 25, 16, 16, 40, 13, c.offset, 4, 4, gx, gy, tx, ty);
        EXPECT_EQ(gx, c.gx);
        EXPECT_EQ(gy, c.gy);
        EXPECT_EQ(tx, c.tx);
        EXPECT_EQ(ty, c.ty);
    }
}

TEST(ButtonLayout, CentringTruncatesTowardZeroAndUnknownAlignmentsLeaveOutputs)
{
    int gx = 0, gy = 0, tx = 0, ty = 0;
    // A 16 x 16 glyph without caption, centred in 20 x 20.
    CalcButtonLayout(blGlyphLeft, taCenter, taVerticalCenter, 20, 20, 16, 16, 0, 0, 0, 0, 0, gx, gy, tx, ty);
    EXPECT_EQ(TPoint(gx, gy), TPoint(2, 2));
    // The empty caption still gets a place: x is 2 + 16 = 18, just after the glyph, and y is 20 /
    // 2 = 10.
    EXPECT_EQ(TPoint(tx, ty), TPoint(18, 10));
    // A glyph wider than the control: half of -5 is -2, not -3.
    CalcButtonLayout(blGlyphTop, taCenter, taVerticalCenter, 10, 20, 15, 16, 0, 0, 0, 0, 0, gx, gy, tx, ty);
    EXPECT_EQ(gx, -2);
    EXPECT_EQ(gy, 2);
    // Odd remainders: 7 / 2 is 3.
    CalcButtonLayout(blGlyphBottom, taCenter, taVerticalCenter, 23, 23, 16, 16, 0, 0, 0, 0, 0, gx, gy, tx, ty);
    EXPECT_EQ(TPoint(gx, gy), TPoint(3, 3));

    // 77 is a value that these sizes do not produce, so an output that still holds it was not
    // written.
    gx = gy = tx = ty = 77;
    // An alignment value that matches no case skips its own axis alone: both x outputs keep 77,
    // while the top alignment still sets gy to the margin 4.
    CalcButtonLayout(blGlyphLeft, TAlignment(9), taAlignTop, 75, 25, 16, 16, 40, 13, 0, 4, 4, gx, gy, tx, ty);
    EXPECT_EQ(gx, 77);
    EXPECT_EQ(tx, 77);
    EXPECT_EQ(gy, 4);
    gx = gy = tx = ty = 77;
    CalcButtonLayout(blGlyphTop, taLeftJustify, TVerticalAlignment(9), 75, 25, 16, 16, 40, 13, 0, 4, 4, gx, gy, tx, ty);
    EXPECT_EQ(gy, 77);
    EXPECT_EQ(ty, 77);
    EXPECT_EQ(gx, 4);
}

TEST(ScaleDPI, FollowsTheScreensResolutionRoundingToNearest)
{
    struct Case {
        int ppi, value, scaled;
    };
    // The result is value * ppi / 96, with halves rounded away from zero: 2 at 120 is 2.5 and
    // gives 3, and -2 gives -3. At 144, -1431655765 is -2147483647.5 and rounds to exactly
    // INT32_MIN, while its positive twin rounds to one above INT32_MAX and is held there.
    const Case cases[] = {
        {96, 96, 96}, {96, 1, 1},   {96, -7, -7},  {120, 96, 120}, {120, 4, 5},  {120, 2, 3},   // 2.5 rounds up
        {144, 1, 2},  {144, 4, 6},  {144, 3, 5},   {144, -1, -2},  {144, 0, 0},  {120, -2, -3},
        {48, 3, 2},   {48, -3, -2},
        // Large values: scaled without overflow, rounded, then held to the 32-bit range.
        {96, INT32_MAX, INT32_MAX}, {96, INT32_MIN, INT32_MIN}, {72, INT32_MAX, 1610612735},
        {120, 1000000000, 1250000000}, {120, 2000000000, INT32_MAX}, {120, INT32_MIN, INT32_MIN},
        {144, 1431655764, 2147483646}, {144, 1431655765, INT32_MAX},   // 2147483647.5 rounds up, then held
        {144, -1431655765, INT32_MIN}, {144, -1431655766, INT32_MIN}, {144, INT32_MAX, INT32_MAX},
        {192, -2000000000, INT32_MIN}, {192, 1073741823, 2147483646}, {288, -5, -15},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.value << " at " << c.ppi);
        // Lives to the end of the round, so both forms of the call below see the same resolution.
        TScreenResolution resolution(c.ppi);
        EXPECT_EQ(ScaleDPI(c.value), c.scaled);
        int v = c.value;
        // The second form changes its argument in place and must agree with the first.
        ScaleDPIVar(v);
        EXPECT_EQ(v, c.scaled);
    }
}

TEST(CommonRoutines, IntMinAndIntMax)
{
    EXPECT_EQ(IntMin(3, -4), -4);
    EXPECT_EQ(IntMax(3, -4), 3);
    // The two ends of the range: a comparison made by subtracting would overflow here.
    EXPECT_EQ(IntMin(INT32_MIN, INT32_MAX), INT32_MIN);
    EXPECT_EQ(IntMax(5, 5), 5);
}

TEST(CommonRoutines, TwoColorFrameDrawsOuterInnerAndHighlight)
{
    const COLORREF white = 0xFFFFFF;
    {
        auto b = Surface(12, 12);
        // The second colour, red, goes to the outer ring and the first, blue, to the ring one
        // pixel inside it. The rectangle's right and bottom are exclusive, so the outer ring's
        // last pixel is (11, 11).
        DrawTwoColorFrame(b->Canvas()->Handle(), Rect(0, 0, 12, 12), clBlue, clRed, false);
        EXPECT_EQ(Px(*b, 0, 0), COLORREF(clRed));
        EXPECT_EQ(Px(*b, 11, 11), COLORREF(clRed));
        EXPECT_EQ(Px(*b, 1, 1), COLORREF(clBlue));
        EXPECT_EQ(Px(*b, 10, 5), COLORREF(clBlue));
        EXPECT_EQ(Px(*b, 2, 2), white);
    }
    {
        // The highlight doubles the inner frame on the left and top sides only.
        auto b = Surface(12, 12);
        DrawTwoColorFrame(b->Canvas()->Handle(), Rect(0, 0, 12, 12), clBlue, clRed, true);
        EXPECT_EQ(Px(*b, 2, 5), COLORREF(clBlue));
        EXPECT_EQ(Px(*b, 5, 2), COLORREF(clBlue));
        // The inner rectangle runs from 1 to 11, exclusive, so its bottom less 2 is 9, the lowest
        // pixel of the highlight's column.
        EXPECT_EQ(Px(*b, 2, 9), COLORREF(clBlue));    // from bottom - 2 of the inner rectangle
        EXPECT_EQ(Px(*b, 2, 10), COLORREF(clBlue));   // the inner frame itself
        EXPECT_EQ(Px(*b, 9, 2), COLORREF(clBlue));
        // The right and bottom sides stay one pixel wide, so (9, 9), just inside their corner, is
        // still the background.
        EXPECT_EQ(Px(*b, 9, 9), white);
        EXPECT_EQ(Px(*b, 3, 3), white);
    }
    {
        auto b = Surface(12, 12);
        // clNone switches off a ring, and with it the highlight: nothing on the surface changes,
        // so the next call can use it again.
        DrawTwoColorFrame(b->Canvas()->Handle(), Rect(0, 0, 12, 12), clNone, clNone, true);
        EXPECT_EQ(PaintedArea(*b, white), TRect());
        // With clWindowFrame as the first colour the inner ring is left out too, while the outer
        // one is still drawn.
        DrawTwoColorFrame(b->Canvas()->Handle(), Rect(0, 0, 12, 12), clWindowFrame, clRed, true);
        EXPECT_EQ(Px(*b, 0, 0), COLORREF(clRed));
        EXPECT_EQ(Px(*b, 1, 1), white);
    }
}

TEST(CommonRoutines, FocusRectangleIsDottedBlackOnWhite)
{
    auto b = Surface(20, 20);
    DrawFocusRectBW(b->Canvas(), Rect(2, 2, 18, 18));
    int black = 0, other = 0;
    // Walks the 16 pixels of the top edge. Requiring more than 4 of each kind rules out both a
    // solid line and a missing one.
    for (int x = 2; x < 18; ++x)
        (Px(*b, x, 2) == 0 ? black : other) += 1;
    EXPECT_GT(black, 4);
    EXPECT_GT(other, 4);   // dotted, not solid
    EXPECT_EQ(Px(*b, 10, 10), COLORREF(0xFFFFFF));
}

TEST(CommonRoutines, ClassicButtonFrameIsRaisedAndSunkenWhenDown)
{
    // Wine runs without visual styles: the classic frame.
    ASSERT_FALSE(ThemeServices()->ThemesEnabled());
    // A weighted brightness from 0 to 25500. The edges take the system's colours, so the test
    // compares light with dark instead of fixed values.
    auto luma = [](COLORREF c) { return GetRValue(c) * 30 + GetGValue(c) * 59 + GetBValue(c) * 11; };
    for (bool down : {false, true}) {
        SCOPED_TRACE(down ? "down" : "up");
        // Starts from fuchsia, so a face that was not painted would fail the check of the middle
        // pixel.
        auto b = Surface(30, 20, clFuchsia);
        DrawButtonFrame(nullptr, b->Canvas()->Handle(), Rect(0, 0, 30, 20), true, false, down, false, false, false);
        COLORREF topLeft = Px(*b, 0, 0), bottomRight = Px(*b, 29, 19);
        // Raised means a lighter top left edge than bottom right; pressed swaps the two.
        if (down)
            EXPECT_LT(luma(topLeft), luma(bottomRight));
        else
            EXPECT_GT(luma(topLeft), luma(bottomRight));
        EXPECT_EQ(Px(*b, 15, 10), GetSysColor(COLOR_BTNFACE));
        EXPECT_EQ(Px(*b, 29, 10), bottomRight);
    }
}

TEST(CommonRoutines, IconSizeReadsTheColourBitmap)
{
    // Starts from a size that is not zero, so the check shows that a null icon sets the result to
    // (0, 0).
    TSize size(5, 5);
    GetIconSize(nullptr, size);
    EXPECT_EQ(size, TSize(0, 0));
    struct Case {
        int w, h;
    };
    for (Case c : {Case{16, 16}, Case{32, 24}}) {
        SCOPED_TRACE(c.w);
        // Rows of a one-bit mask are padded to 16 bits: a width of 16 takes 2 bytes a row and 32
        // takes 4, so the 32 x 24 icon needs 96 bytes.
        std::vector<BYTE> andBits(static_cast<size_t>(c.h * ((c.w + 15) / 16) * 2), 0);
        std::vector<DWORD> colour(static_cast<size_t>(c.w * c.h), 0xFF00FF00);
        HICON icon = CreateIcon(GetModuleHandleA(nullptr), c.w, c.h, 1, 32, andBits.data(),
                                reinterpret_cast<const BYTE*>(colour.data()));
        ASSERT_TRUE(icon);
        GetIconSize(icon, size);
        EXPECT_EQ(size, TSize(c.w, c.h));
        DestroyIcon(icon);
    }
    // A monochrome icon has no colour bitmap.
    std::vector<BYTE> bits(16 * 2, 0xFF);
    HICON mono = CreateIcon(GetModuleHandleA(nullptr), 16, 16, 1, 1, bits.data(), bits.data());
    ASSERT_TRUE(mono);
    // The size still holds 32 x 24 from the last round, so the zeros below must have been written
    // by this call.
    GetIconSize(mono, size);
    EXPECT_EQ(size, TSize(0, 0));
    DestroyIcon(mono);
}

namespace {

// A windowed parent whose painting fills its client area with one colour and its erasing with
// another, over the part the clip leaves.
class TPaintingParent : public TWinControl {
    KV_CLASS(TPaintingParent, TWinControl)
public:
    using TWinControl::TWinControl;
    int Erased = 0, Painted = 0;
    // The context to paint on comes in WParam, and the 1 in Result says that the background has
    // been erased.
    void WMEraseBkgnd(TMessage& m)
    {
        ++Erased;
        HDC dc = reinterpret_cast<HDC>(m.WParam);
        HBRUSH b = CreateSolidBrush(RGB(0, 0, 255));
        RECT r{0, 0, 100, 100};
        FillRect(dc, &r, b);
        DeleteObject(b);
        m.Result = 1;
    }
    void WMPaint(TMessage& m)
    {
        ++Painted;
        HDC dc = reinterpret_cast<HDC>(m.WParam);
        HBRUSH b = CreateSolidBrush(RGB(255, 0, 0));
        RECT r{20, 0, 100, 100};   // red from x 20 on, in the parent's coordinates
        FillRect(dc, &r, b);
        DeleteObject(b);
    }
};

// Ties the two messages to their methods; the counters and colours below depend on these entries.
KV_REGISTER(TPaintingParent, c)
{
    c.Message(WM_ERASEBKGND, &TPaintingParent::WMEraseBkgnd);
    c.Message(WM_PAINT, &TPaintingParent::WMPaint);
}

} // namespace

TEST(CommonRoutines, ParentBackgroundIsPaintedInTheParentsCoordinates)
{
    TOwned<TPaintingParent> parent(New<TPaintingParent>(nullptr));
    parent->SetBounds(0, 0, 100, 100);
    // The parent is also the child's owner and frees it, so the test does not.
    TControl* child = New<TControl>(parent.get());
    child->SetParent(parent.get());
    child->SetBounds(15, 10, 10, 6);
    // Two pixels larger than the child each way, so that painting outside the child's bounds would
    // be seen.
    auto b = Surface(12, 8);
    HDC dc = b->Canvas()->Handle();
    // Sets a known origin, which is compared again after the call.
    SetWindowOrgEx(dc, 0, 0, nullptr);
    DrawParentBackground(child, dc);
    EXPECT_EQ(parent->Erased, 1);
    EXPECT_EQ(parent->Painted, 1);
    // Child x 0..4 is parent x 15..19 (erased blue), child x 5..9 parent x 20..24 (painted red);
    // the clip keeps the parent inside the child's bounds.
    EXPECT_EQ(Px(*b, 0, 0), COLORREF(0xFF0000));
    // A COLORREF keeps blue in the high byte, so 0xFF0000 is the blue of the erase and 0x0000FF
    // the red of the paint.
    EXPECT_EQ(Px(*b, 4, 5), COLORREF(0xFF0000));
    EXPECT_EQ(Px(*b, 5, 0), COLORREF(0x0000FF));
    EXPECT_EQ(Px(*b, 9, 5), COLORREF(0x0000FF));
    // The first column past the child's width of 10; the next check takes the first row past its
    // height of 6.
    EXPECT_EQ(Px(*b, 10, 0), COLORREF(0xFFFFFF));
    EXPECT_EQ(Px(*b, 0, 6), COLORREF(0xFFFFFF));
    // The context's origin and clip are as they were.
    POINT org;
    GetWindowOrgEx(dc, &org);
    EXPECT_EQ(org.x, 0);
    EXPECT_EQ(org.y, 0);
    HRGN rgn = CreateRectRgn(0, 0, 0, 0);
    // 0 means that the context has no clip region, as before the call. The region passed in must
    // already exist, because the function fills it.
    EXPECT_EQ(GetClipRgn(dc, rgn), 0);
    DeleteObject(rgn);

    // No parent: nothing.
    TOwned<TControl> orphan(New<TControl>(nullptr));
    DrawParentBackground(orphan.get(), dc);
    // Still 1 from the first call: without a parent no erase message was sent.
    EXPECT_EQ(parent->Erased, 1);
}
