// The bars and the size grip drawn from skin parts built here, pixel by pixel, on memory device
// contexts; and the 64-bit position arithmetic.
#include "../SkinTestSupport.h"
#include "KVNCScrlbr.h"
#include "KVNCScrlbrPrivate.h"

#include <gtest/gtest.h>

namespace {

const TColor Ground = RGB(1, 2, 3);

// The colour of part p's state s in the test image: every one different.
COLORREF Cell(int p, int s) { return RGB(20 + p * 15, 40 + s * 50, 230 - p * 12); }
COLORREF Px(TBitmap& b, TPoint p) { return Px(b, p.x, p.y); }

// The "ScrollBar" item's 14 parts and the "SizeGrid" item's two, each with four states in
// colours of their own: the arrow glyphs and thumb grips 4 x 4, the rest 10 x 10 (stretched).
struct TBarSkin {
    TTestImageSource Source;
    TTestItem Item{&Source};
    std::vector<TOwned<TSkinItemPart>> Parts;
    std::vector<TOwned<TSkinItemPart>> GripParts;
    bool Missing = false;   // the lookups find nothing

    TBarSkin()
    {
        auto image = SolidBitmap(40, 160, clBlack);
        for (int p = 0; p < 16; ++p)
            for (int s = 0; s < 4; ++s)
                FillCells(image.get(), Bounds(s * 10, p * 10, 10, 10), static_cast<TColor>(Cell(p, s)));
        Source.Files["sb.bmp"] = std::move(image);
        auto small = [](int p) { return p == 4 || p == 5 || p == 6 || p == 11 || p == 12 || p == 13 || p == 15; };
        for (int p = 0; p < 16; ++p) {
            AnsiString xml = "<Part><Graphic Name='sb.bmp'/>";
            const int size = small(p) ? 4 : 10;
            for (int s = 0; s < 4; ++s)
                xml += Format("<State Left='%d' Top='%d' Width='%d' Height='%d'/>", s * 10, p * 10, size, size);
            xml += "</Part>";
            (p < 14 ? Parts : GripParts).push_back(ReadPart(Item, xml));
        }
    }
    TSkinPartLookup Bar()
    {
        return [this](Integer id) -> TSkinItemPart* {
            return Missing || id < 0 || id >= 14 ? nullptr : Parts[static_cast<size_t>(id)].get();
        };
    }
    TSkinPartLookup Grip()
    {
        return [this](Integer id) -> TSkinItemPart* {
            return Missing || id < 0 || id >= 2 ? nullptr : GripParts[static_cast<size_t>(id)].get();
        };
    }
};

TNCScrollBarLook Look(Integer hot, Integer pressed, bool scrollable = true, bool enabled = true)
{
    TNCScrollBarLook look;
    look.Metrics.ArrowSize = 17;
    look.Metrics.TrackLen = 166;
    look.Metrics.ThumbSize = 30;
    look.Metrics.ThumbPos = 40;
    look.Metrics.Scrollable = scrollable;
    look.HotPart = hot;
    look.PressedPart = pressed;
    look.Enabled = enabled;
    return look;
}

} // namespace

TEST(NCScrollBarDrawing, EachPartTakesTheStateOfItsCondition)
{
    TBarSkin skin;
    struct Case {
        const char* Name;
        Integer Bar;
        TNCScrollBarLook Look;
        int First, Second, Thumb, Grip;   // the state each shows; -1: not drawn
    };
    const Case cases[] = {
        {"vertical, normal", 1, Look(npNone, npNone), 0, 0, 0, 0},
        {"vertical, up arrow hot", 1, Look(npUpArrow, npNone), 1, 0, 0, 0},
        {"vertical, down arrow pressed", 1, Look(npUpArrow, npDownArrow), 1, 2, 0, 0},
        {"vertical, thumb hot", 1, Look(npVertThumb, npNone), 0, 0, 1, 1},
        {"vertical, thumb pressed", 1, Look(npVertThumb, npVertThumb), 0, 0, 2, 2},
        {"vertical, cannot scroll", 1, Look(npUpArrow, npNone, false), 3, 3, -1, -1},
        {"vertical, disabled scroll bar", 1, Look(npNone, npNone, true, false), 0, 0, 0, 3},
        {"horizontal, normal", 0, Look(npNone, npNone), 0, 0, 0, 0},
        {"horizontal, right arrow hot", 0, Look(npRightArrow, npNone), 0, 1, 0, 0},
        {"horizontal, left arrow pressed", 0, Look(npNone, npLeftArrow), 2, 0, 0, 0},
        {"horizontal, thumb pressed", 0, Look(npNone, npHorzThumb), 0, 0, 2, 2},
        {"horizontal, vertical codes do nothing", 0, Look(npUpArrow, npVertThumb), 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        const bool v = c.Bar == 1;
        const TRect r = v ? Bounds(5, 6, 17, 200) : Bounds(5, 6, 200, 17);
        auto surface = Surface(230, 230, Ground);
        DrawNCScrollBar(surface->Canvas()->Handle(), r, c.Bar, c.Look, skin.Bar());
        const int base = v ? 7 : 0;
        // A point along the bar (from its start) and across it.
        auto at = [&](int along, int across) {
            return v ? TPoint(r.left + across, r.top + along) : TPoint(r.left + along, r.top + across);
        };
        // Buttons at their corners, glyphs in their middles.
        EXPECT_EQ(Px(*surface, at(1, 1)), Cell(base + 0, c.First));
        EXPECT_EQ(Px(*surface, at(8, 8)), Cell(base + 4, c.First));
        EXPECT_EQ(Px(*surface, at(198, 1)), Cell(base + 2, c.Second));
        EXPECT_EQ(Px(*surface, at(191, 8)), Cell(base + 5, c.Second));
        // The track always in its first state, before and after the thumb.
        EXPECT_EQ(Px(*surface, at(17 + 20, 1)), Cell(base + 3, 0));
        EXPECT_EQ(Px(*surface, at(17 + 100, 1)), Cell(base + 3, 0));
        // The thumb from 17 + 40 for 30 pixels, its grip centred.
        if (c.Thumb < 0) {
            EXPECT_EQ(Px(*surface, at(17 + 41, 1)), Cell(base + 3, 0));
            EXPECT_EQ(Px(*surface, at(17 + 55, 8)), Cell(base + 3, 0));
        } else {
            EXPECT_EQ(Px(*surface, at(17 + 40, 1)), Cell(base + 1, c.Thumb));
            EXPECT_EQ(Px(*surface, at(17 + 69, 1)), Cell(base + 1, c.Thumb));
            EXPECT_EQ(Px(*surface, at(17 + 70, 1)), Cell(base + 3, 0));
            EXPECT_EQ(Px(*surface, at(17 + 55, 8)), Cell(base + 6, c.Grip));
        }
        // Nothing outside the bar.
        EXPECT_EQ(PaintedArea(*surface, Ground), r);
    }
}

TEST(NCScrollBarDrawing, ShortBarsHalveTheirArrowsAndMissingPartsDrawNothing)
{
    TBarSkin skin;
    // A bar of 20 pixels with arrows of 17: each arrow takes 8.
    {
        auto surface = Surface(40, 40, Ground);
        TNCScrollBarLook look = Look(npNone, npNone, false);
        look.Metrics.TrackLen = 0;
        DrawNCScrollBar(surface->Canvas()->Handle(), Bounds(0, 0, 17, 20), 1, look, skin.Bar());
        EXPECT_EQ(Px(*surface, 1, 7), Cell(7, 3));
        EXPECT_EQ(Px(*surface, 1, 8), Cell(10, 0));    // the track between them
        EXPECT_EQ(Px(*surface, 1, 11), Cell(10, 0));
        EXPECT_EQ(Px(*surface, 1, 12), Cell(9, 3));
    }
    // No parts, an empty bar, a bar beyond 10000 pixels: nothing changes.
    struct Case {
        const char* Name;
        TRect R;
        bool Missing;
    };
    const Case cases[] = {
        {"no parts", Bounds(0, 0, 17, 200), true},
        {"empty", Bounds(0, 0, 17, 0), false},
        {"too long", Bounds(0, 0, 17, 10001), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        skin.Missing = c.Missing;
        auto surface = Surface(40, 220, Ground);
        DrawNCScrollBar(surface->Canvas()->Handle(), c.R, 1, Look(npNone, npNone), skin.Bar());
        EXPECT_EQ(PaintedArea(*surface, Ground), TRect());
    }
}

TEST(NCScrollBarDrawing, TheSizeGripDrawsItsSquareAndGripperOrFallsBack)
{
    TBarSkin skin;
    const TRect r = Bounds(3, 4, 17, 17);
    const COLORREF face = GetSysColor(COLOR_BTNFACE);
    struct Case {
        const char* Name;
        bool Missing, Hot, Gripper;
        COLORREF Square;      // at the top-left corner
        COLORREF Corner;      // at the bottom-right corner
    };
    const Case cases[] = {
        {"normal with gripper", false, false, true, Cell(14, 0), Cell(15, 0)},
        {"hot with gripper", false, true, true, Cell(14, 1), Cell(15, 1)},
        {"no gripper wanted", false, false, false, Cell(14, 0), Cell(14, 0)},
        {"no skin, no gripper", true, false, false, face, face},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        skin.Missing = c.Missing;
        auto surface = Surface(30, 30, Ground);
        DrawNCSizeGrip(surface->Canvas()->Handle(), r, true, c.Hot, c.Gripper, false, skin.Grip());
        EXPECT_EQ(Px(*surface, r.left, r.top), c.Square);
        EXPECT_EQ(Px(*surface, r.right - 1, r.bottom - 1), c.Corner);
        // The gripper at its own size in the corner.
        if (!c.Missing && c.Gripper) {
            EXPECT_EQ(Px(*surface, r.right - 4, r.bottom - 4), c.Corner);
            EXPECT_EQ(Px(*surface, r.right - 5, r.bottom - 5), c.Square);
        }
        EXPECT_EQ(PaintedArea(*surface, Ground), r);
    }
    // Without a skin the system draws its own gripper over the square (classic or themed), and
    // an eraser of the caller's fills the square.
    skin.Missing = true;
    auto plain = Surface(30, 30, Ground);
    DrawNCSizeGrip(plain->Canvas()->Handle(), r, true, false, true, false, skin.Grip(),
                   [](HDC dc, const TRect& rect) { FillRect(dc, &rect, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH))); });
    EXPECT_EQ(PaintedArea(*plain, Ground), r);
    int differing = 0;
    for (int y = r.top; y < r.bottom; ++y)
        for (int x = r.left; x < r.right; ++x)
            differing += Px(*plain, x, y) != 0;
    EXPECT_GT(differing, 0);   // the gripper's marks
}

TEST(NCScrollBarArithmetic, MulDivWithoutThe32BitLimitsRoundsAsMulDiv)
{
    using ncscrlbr_detail::MulDiv64;
    struct Case {
        Int64 A, B, C, Expected;
    };
    const Case cases[] = {
        {7, 3, 2, 11},    // 10.5 away from zero
        {-7, 3, 2, -11},
        {7, -3, 2, -11},
        {7, 3, -2, -11},
        {5, 1, 3, 2},     // 1.67
        {4, 1, 3, 1},     // 1.33
        {1, 1, 0, -1},    // as MulDiv: -1 for no divisor
        {2147483647, 4294967295LL, 4294967295LL, 2147483647},
        {180, 4294967295LL, 180, 4294967295LL},
        {60, 4294967295LL, 180, 1431655765},
        {INT64_MAX / 2, 4, 4, INT64_MAX / 2},   // the product leaves 64 bits
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.A << " * " << c.B << " / " << c.C);
        EXPECT_EQ(MulDiv64(c.A, c.B, c.C), c.Expected);
        if (c.A >= INT32_MIN && c.A <= INT32_MAX && c.B >= INT32_MIN && c.B <= INT32_MAX && c.C >= INT32_MIN &&
            c.C <= INT32_MAX && c.Expected >= INT32_MIN && c.Expected <= INT32_MAX) {
            EXPECT_EQ(MulDiv64(c.A, c.B, c.C), MulDiv(int(c.A), int(c.B), int(c.C)));
        }
    }
    EXPECT_EQ(ncscrlbr_detail::ClampToInteger(Int64(INT32_MAX) + 5), INT32_MAX);
    EXPECT_EQ(ncscrlbr_detail::ClampToInteger(Int64(INT32_MIN) - 5), INT32_MIN);
}
