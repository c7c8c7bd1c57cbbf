// Nine-grid drawing: the geometry over margins and sizes, and rendering a source whose nine
// cells are nine solid colours, so the stretched output is exact, in each transparency kind.
#include "BmpUtils.h"
#include "TestGraphics.h"

#include <gtest/gtest.h>

namespace {

// The nine cell colours of a 30 x 30 source with 10-pixel margins, row by row.
const COLORREF Cells[9] = {0x000001, 0x000002, 0x000003, 0x000004, 0x0000FF, 0x000006, 0x000007, 0x000008, 0x000009};

std::unique_ptr<TBitmap> NineCells(TPixelFormat pf)
{
    auto b = Surface(30, 30, clBlack);
    for (int i = 0; i < 9; ++i) {
        b->Canvas()->Brush()->SetColor(static_cast<TColor>(Cells[i]));
        b->Canvas()->FillRect(Bounds(i % 3 * 10, i / 3 * 10, 10, 10));
    }
    b->SetPixelFormat(pf);
    if (pf == pf32bit)
        SetBitmapAlpha(b.get(), 255);
    return b;
}

// The cell a destination pixel of a 60 x 40 grid with 10-pixel margins belongs to.
int CellAt(int x, int y, int w = 60, int h = 40)
{
    int col = x < 10 ? 0 : x >= w - 10 ? 2 : 1;
    int row = y < 10 ? 0 : y >= h - 10 ? 2 : 1;
    return row * 3 + col;
}

TSlicePiece Find(const std::vector<TSlicePiece>& pieces, TSlicePiece::TName name)
{
    for (const TSlicePiece& p : pieces)
        if (p.Name == name)
            return p;
    ADD_FAILURE() << "no piece " << name;
    return {};
}

} // namespace

TEST(NineGrid, MarginsFitNarrowDestinations)
{
    struct Case {
        int w;            // destination width (the source is 16 x 4 with margins 8 and 8)
        int left, right;  // fitted destination margins
        int rightX;       // where the right corner starts
    };
    const Case cases[] = {{10, 5, 5, 5}, {9, 5, 4, 5}, {11, 6, 6, 5}, {16, 8, 8, 8}, {40, 8, 8, 32}};
    TMargins m{8, 8, 0, 0};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.w);
        auto pieces = SlicePieces(c.w, 4, 16, 4, m, m, 0);
        TSlicePiece tl = Find(pieces, TSlicePiece::TopLeft), tr = Find(pieces, TSlicePiece::TopRight);
        EXPECT_EQ(tl.Dest.Width(), c.left);
        EXPECT_EQ(tr.Dest.Width(), c.right);
        EXPECT_EQ(tr.Dest.left, c.rightX);
        EXPECT_EQ(tl.Source.Width(), c.left);   // source margins shrink alike
        // No piece reads outside the source.
        for (const TSlicePiece& p : pieces) {
            EXPECT_GE(p.Source.left, 0);
            EXPECT_LE(p.Source.right, 16);
        }
    }
    // Source margins smaller than the destination's: the centre stays inside the source.
    auto pieces = SlicePieces(10, 4, 8, 4, TMargins{4, 4, 0, 0}, TMargins{8, 8, 0, 0}, 0);
    for (const TSlicePiece& p : pieces)
        EXPECT_LE(p.Source.right, 8) << p.Name;
    // The centre alone on a narrow destination is not fitted: it covers the whole rectangle.
    auto centre = SlicePieces(5, 5, 30, 30, TMargins{10, 10, 10, 10}, TMargins{10, 10, 10, 10}, 2);
    ASSERT_EQ(centre.size(), 1u);
    EXPECT_EQ(centre[0].Dest, Rect(0, 0, 5, 5));
    EXPECT_EQ(centre[0].Source, Rect(10, 10, 20, 20));
}

TEST(NineGrid, SelectorsChooseTheirPieces)
{
    struct Case {
        BYTE selector;
        std::vector<TSlicePiece::TName> names;
        TRect region;   // the area the pieces cover
    };
    using N = TSlicePiece;
    const Case cases[] = {
        {1, {N::TopLeft, N::TopRight, N::BottomLeft, N::BottomRight, N::Top, N::Left, N::Right, N::Bottom}, Rect(0, 0, 60, 40)},
        {2, {N::Centre}, Rect(0, 0, 60, 40)},   // the centre alone covers the whole rectangle
        {3, {N::TopLeft, N::BottomLeft, N::Left}, Rect(0, 0, 10, 40)},
        {4, {N::Top, N::Centre, N::Bottom}, Rect(0, 0, 60, 40)},
        {5, {N::TopRight, N::BottomRight, N::Right}, Rect(50, 0, 60, 40)},
        {6, {N::TopLeft, N::TopRight, N::Top}, Rect(0, 0, 60, 10)},
        {7, {N::Left, N::Centre, N::Right}, Rect(0, 0, 60, 40)},
        {8, {N::BottomLeft, N::BottomRight, N::Bottom}, Rect(0, 30, 60, 40)},
    };
    TMargins m{10, 10, 10, 10};
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.selector));
        auto pieces = SlicePieces(60, 40, 30, 30, m, m, c.selector);
        std::vector<TSlicePiece::TName> names;
        TRect bounds = pieces.empty() ? TRect() : pieces[0].Dest;
        for (const TSlicePiece& p : pieces) {
            names.push_back(p.Name);
            bounds = TRect(std::min(bounds.left, p.Dest.left), std::min(bounds.top, p.Dest.top),
                           std::max(bounds.right, p.Dest.right), std::max(bounds.bottom, p.Dest.bottom));
        }
        EXPECT_EQ(names, c.names);
        EXPECT_EQ(bounds, c.region);
    }
}

TEST(NineGrid, RendersEachTransparencyKindExactly)
{
    struct Case {
        TTransparencyKind kind;
        TPixelFormat pf;
    };
    const Case cases[] = {{tkOpaque, pf24bit}, {tkColorKey, pf24bit}, {tkAlpha, pf32bit}};
    TMargins m{10, 10, 10, 10};
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.kind));
        auto src = NineCells(c.pf);
        if (c.kind == tkAlpha) {
            // The centre cell is fully transparent, the right edge half transparent.
            for (int y = 10; y < 20; ++y) {
                for (int x = 10; x < 20; ++x)
                    static_cast<TColor32*>(src->ScanLine(y))[x] = 0x00FF0000;
                for (int x = 20; x < 30; ++x)
                    static_cast<TColor32*>(src->ScanLine(y))[x] = 0x80000000;
            }
        }
        auto dst = Surface(80, 60, clWhite);
        HDC dc = dst->Canvas()->Handle();
        EXPECT_TRUE(DrawSlicedBitmap(dc, Rect(10, 10, 70, 50), src->Handle(), Rect(0, 0, 30, 30), m, m, c.kind,
                                     0x0000FF, 0, nullptr));
        for (int y = 0; y < 60; ++y)
            for (int x = 0; x < 80; ++x) {
                COLORREF want = 0xFFFFFF;
                if (x >= 10 && x < 70 && y >= 10 && y < 50) {
                    int cell = CellAt(x - 10, y - 10);
                    want = Cells[cell];
                    if (cell == 4 && c.kind != tkOpaque)
                        want = 0xFFFFFF;   // keyed out, or transparent
                    if (cell == 5 && c.kind == tkAlpha)
                        want = RGB(128, 128, 128);   // half black over white
                }
                ASSERT_EQ(Px(*dst, x, y), want) << x << "," << y;
            }
    }
}

TEST(NineGrid, ClipLimitsTheDrawingAndTheRegionComesBack)
{
    auto src = NineCells(pf24bit);
    auto dst = Surface(80, 60, clWhite);
    HDC dc = dst->Canvas()->Handle();
    IntersectClipRect(dc, 0, 0, 75, 55);
    TRect before;
    GetClipBox(dc, &before);
    TMargins m{10, 10, 10, 10};
    TRect clip = Rect(0, 0, 30, 60);
    EXPECT_TRUE(DrawSlicedBitmap(dc, Rect(10, 10, 70, 50), src->Handle(), Rect(0, 0, 30, 30), m, m, tkOpaque, 0, 0, &clip));
    EXPECT_EQ(Px(*dst, 29, 20), Cells[4]);
    EXPECT_EQ(Px(*dst, 30, 20), 0xFFFFFFu);
    TRect after;
    GetClipBox(dc, &after);
    EXPECT_EQ(after, before);
    SelectClipRgn(dc, nullptr);

    // Only the left column; kind 3 draws nothing.
    auto left = Surface(80, 60, clWhite);
    EXPECT_TRUE(DrawSlicedBitmap(left->Canvas()->Handle(), Rect(10, 10, 70, 50), src->Handle(), Rect(0, 0, 30, 30), m, m,
                                 tkOpaque, 0, 3, nullptr));
    EXPECT_EQ(Px(*left, 15, 25), Cells[3]);
    EXPECT_EQ(Px(*left, 25, 25), 0xFFFFFFu);
    EXPECT_FALSE(DrawSlicedBitmap(left->Canvas()->Handle(), Rect(10, 10, 70, 50), src->Handle(), Rect(0, 0, 30, 30), m,
                                  m, 3, 0, 0, nullptr));
    EXPECT_FALSE(DrawSlicedBitmap(left->Canvas()->Handle(), Rect(10, 10, 10, 50), src->Handle(), Rect(0, 0, 30, 30), m,
                                  m, tkOpaque, 0, 0, nullptr));

    // No source margins: the whole source is stretched and the clip rectangle is not used.
    auto whole = Surface(20, 20, clWhite);
    TRect tiny = Rect(0, 0, 1, 1);
    EXPECT_TRUE(DrawSlicedBitmap(whole->Canvas()->Handle(), Rect(0, 0, 15, 15), src->Handle(), Rect(0, 0, 30, 30),
                                 TMargins{}, m, tkOpaque, 0, 0, &tiny));
    EXPECT_EQ(Px(*whole, 7, 7), Cells[4]);
    EXPECT_EQ(Px(*whole, 14, 14), Cells[8]);
}

TEST(ColorKeyBlt, LeavesKeyPixelsAndStretchesTheRest)
{
    // A 32-bit source keys by colour alone, whatever its alpha bytes hold.
    for (TPixelFormat pf : {pf24bit, pf32bit}) {
        SCOPED_TRACE(int(pf));
        auto src = Surface(2, 2, clRed);
        src->SetPixelFormat(pf);
        if (pf == pf32bit)
            SetBitmapAlpha(src.get(), 255);
        auto dst = Surface(6, 6, clLime);
        HDC s = src->Canvas()->Handle(), d = dst->Canvas()->Handle();
        EXPECT_TRUE(ColorKeyBlt(d, 0, 0, 4, 4, s, 0, 0, 2, 2, 0x0000FF));   // all key: nothing changes
        EXPECT_EQ(Px(*dst, 1, 1), 0x00FF00u);
        src->Canvas()->SetPixels(1, 1, clBlue);
        if (pf == pf32bit)
            SetBitmapAlpha(src.get(), 255);
        s = src->Canvas()->Handle();
        EXPECT_TRUE(ColorKeyBlt(d, 2, 2, 4, 4, s, 0, 0, 2, 2, 0x0000FF));
        EXPECT_EQ(Px(*dst, 2, 2), 0x00FF00u);
        EXPECT_EQ(Px(*dst, 5, 5), 0xFF0000u);
        EXPECT_EQ(Px(*dst, 4, 4), 0xFF0000u);
        EXPECT_FALSE(ColorKeyBlt(d, 0, 0, 0, 4, s, 0, 0, 2, 2, 0));
    }
}
