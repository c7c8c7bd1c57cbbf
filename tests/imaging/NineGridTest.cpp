// Nine-grid drawing: the geometry over margins and sizes, and rendering a source whose nine
// cells are nine solid colours, so the stretched output is exact, in each transparency kind;
// runs of tiles, through a strip, against drawing tile by tile.
#include "BmpUtils.h"
#include "TileTestSupport.h"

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

namespace {

const COLORREF Key = 0xFF00FF;   // the same value as a 32-bit pixel

// The grid drawn the plain way, one DrawSlicedDC per tile; true when every draw succeeded.
bool DrawEachTile(HDC dc, const TTileGrid& g, HDC src, const TRect& source, const TMargins& srcMargins,
                  const TMargins& dstMargins, BYTE kind, BYTE selector, const TRect* clipRect)
{
    bool result = true;
    for (Int64 row = 0; row < g.Rows; ++row)
        for (Int64 col = 0; col < g.Columns; ++col) {
            const TRect tile = Bounds(int(g.Left + col * g.Width), int(g.Top + row * g.Height), int(g.Width), int(g.Height));
            result = DrawSlicedDC(dc, tile, src, source, srcMargins, dstMargins, kind, Key, selector, clipRect) && result;
        }
    return result;
}

// A context that records an enhanced metafile of width x height pixels of the screen.
HDC Metafile(int width, int height)
{
    HDC screen = GetDC(nullptr);
    const RECT frame{0, 0, MulDiv(width, GetDeviceCaps(screen, HORZSIZE) * 100, GetDeviceCaps(screen, HORZRES)),
                     MulDiv(height, GetDeviceCaps(screen, VERTSIZE) * 100, GetDeviceCaps(screen, VERTRES))};
    HDC dc = CreateEnhMetaFileW(screen, nullptr, &frame, nullptr);
    ReleaseDC(nullptr, screen);
    return dc;
}

// Ends the recording and plays it onto the whole bitmap.
void PlayMetafile(HDC recording, TBitmap& onto)
{
    HENHMETAFILE metafile = CloseEnhMetaFile(recording);
    const RECT all{0, 0, onto.Width(), onto.Height()};
    EXPECT_TRUE(PlayEnhMetaFile(onto.Canvas()->Handle(), metafile, &all));
    DeleteEnhMetaFile(metafile);
}

} // namespace

TEST(TileStrip, GivesThePixelsOfDrawingTileByTile)
{
    struct Case {
        const char* name;
        BYTE kind;
        TRect source;   // in a 24 x 20 pattern
        TMargins srcMargins = {}, dstMargins = {};
        BYTE selector = 0;
        TTileGrid grid = {};
        bool clipRect = false;   // the clip rectangle (8, 5, 33, 27)
        bool region = false;     // the context clipped beforehand to two overlapping rectangles
        TPixelFormat srcFormat = pf32bit, destFormat = pf32bit;
        TPoint origin = {};      // the destination context's window origin
        bool metafile = false;   // drawn into an enhanced metafile, then played onto the bitmap
        bool strip = true;       // drawn through a strip
    };
    const TMargins m2211{2, 2, 1, 1}, m3322{3, 3, 2, 2}, m4{4, 4, 4, 4}, m6{6, 6, 6, 6};
    const Case cases[] = {
        {.name = "1x1 opaque", .kind = tkOpaque, .source = Bounds(1, 0, 1, 1), .grid = {0, 0, 1, 1, 40, 32}},
        {.name = "1x1 keyed", .kind = tkColorKey, .source = Bounds(1, 0, 1, 1), .grid = {0, 0, 1, 1, 40, 32}},
        {.name = "1x1 of the key colour", .kind = tkColorKey, .source = Bounds(3, 0, 1, 1), .grid = {0, 0, 1, 1, 40, 32}},
        {.name = "1x1 alpha", .kind = tkAlpha, .source = Bounds(2, 0, 1, 1), .grid = {0, 0, 1, 1, 40, 32}},
        {.name = "3x2 keyed, overhanging every edge", .kind = tkColorKey, .source = Bounds(4, 3, 3, 2),
         .grid = {-2, -1, 3, 2, 15, 18}},
        {.name = "3x2 alpha, overhanging every edge", .kind = tkAlpha, .source = Bounds(4, 3, 3, 2),
         .grid = {-2, -1, 3, 2, 15, 18}},
        {.name = "3x2 opaque, 24-bit source and destination", .kind = tkOpaque, .source = Bounds(4, 3, 3, 2),
         .grid = {-2, -1, 3, 2, 15, 18}, .srcFormat = pf24bit, .destFormat = pf24bit},
        {.name = "3x2 keyed, 24-bit destination", .kind = tkColorKey, .source = Bounds(4, 3, 3, 2),
         .grid = {-2, -1, 3, 2, 15, 18}, .destFormat = pf24bit},
        {.name = "3x2 alpha, 24-bit destination", .kind = tkAlpha, .source = Bounds(4, 3, 3, 2),
         .grid = {-2, -1, 3, 2, 15, 18}, .destFormat = pf24bit},
        {.name = "3x2 alpha from a 24-bit source", .kind = tkAlpha, .source = Bounds(4, 3, 3, 2),
         .grid = {-2, -1, 3, 2, 15, 18}, .srcFormat = pf24bit, .strip = false},
        // 16-bit destinations, with colour masks (5-6-5) and without (5-5-5).
        {.name = "3x2 keyed, 16-bit destination", .kind = tkColorKey, .source = Bounds(4, 3, 3, 2),
         .grid = {-2, -1, 3, 2, 15, 18}, .destFormat = pf16bit},
        {.name = "1x1 keyed, 16-bit destination", .kind = tkColorKey, .source = Bounds(1, 0, 1, 1),
         .grid = {0, 0, 1, 1, 40, 32}, .destFormat = pf16bit},
        {.name = "1x1 opaque, 15-bit destination", .kind = tkOpaque, .source = Bounds(1, 0, 1, 1),
         .grid = {0, 0, 1, 1, 40, 32}, .destFormat = pf15bit},
        {.name = "1x1 alpha, 16-bit destination", .kind = tkAlpha, .source = Bounds(2, 0, 1, 1),
         .grid = {0, 0, 1, 1, 40, 32}, .destFormat = pf16bit},
        {.name = "margins with the clip rectangle, keyed, 15-bit destination", .kind = tkColorKey,
         .source = Bounds(2, 2, 7, 5), .srcMargins = m2211, .dstMargins = m3322, .grid = {1, 2, 7, 5, 6, 6},
         .clipRect = true, .destFormat = pf15bit},
        {.name = "clip region beforehand, opaque, 24-bit source, 16-bit destination", .kind = tkOpaque,
         .source = Bounds(4, 3, 3, 2), .grid = {-2, -1, 3, 2, 15, 18}, .region = true, .srcFormat = pf24bit,
         .destFormat = pf16bit},
        {.name = "1x1 keyed, 8-bit destination", .kind = tkColorKey, .source = Bounds(1, 0, 1, 1),
         .grid = {0, 0, 1, 1, 40, 32}, .destFormat = pf8bit},
        {.name = "3x2 opaque, 1-bit destination", .kind = tkOpaque, .source = Bounds(4, 3, 3, 2),
         .grid = {-2, -1, 3, 2, 15, 18}, .destFormat = pf1bit},
        {.name = "middle row, keyed, 16-bit destination", .kind = tkColorKey, .source = Bounds(0, 0, 12, 9),
         .srcMargins = m4, .dstMargins = m6, .selector = 7, .grid = {0, 5, 30, 1, 1, 25}, .destFormat = pf16bit},
        {.name = "margins, pieces enlarged and shrunk, opaque", .kind = tkOpaque, .source = Bounds(2, 2, 7, 5),
         .srcMargins = m2211, .dstMargins = m3322, .grid = {1, 2, 7, 5, 6, 6}},
        {.name = "margins, pieces enlarged and shrunk, keyed", .kind = tkColorKey, .source = Bounds(2, 2, 7, 5),
         .srcMargins = m2211, .dstMargins = m3322, .grid = {1, 2, 7, 5, 6, 6}},
        {.name = "margins, pieces enlarged and shrunk, alpha", .kind = tkAlpha, .source = Bounds(2, 2, 7, 5),
         .srcMargins = m2211, .dstMargins = m3322, .grid = {1, 2, 7, 5, 6, 6}},
        {.name = "margins shrunk, keyed", .kind = tkColorKey, .source = Bounds(2, 2, 7, 5), .srcMargins = m3322,
         .dstMargins = TMargins{1, 1, 1, 1}, .grid = {1, 2, 7, 5, 6, 6}},
        {.name = "margins with the clip rectangle, keyed", .kind = tkColorKey, .source = Bounds(2, 2, 7, 5),
         .srcMargins = m2211, .dstMargins = m3322, .grid = {1, 2, 7, 5, 6, 6}, .clipRect = true},
        {.name = "margins with the clip rectangle, alpha", .kind = tkAlpha, .source = Bounds(2, 2, 7, 5),
         .srcMargins = m2211, .dstMargins = m3322, .grid = {1, 2, 7, 5, 6, 6}, .clipRect = true},
        {.name = "whole bitmap: the clip rectangle is not used", .kind = tkColorKey, .source = Bounds(4, 3, 3, 2),
         .grid = {-2, -1, 3, 2, 15, 18}, .clipRect = true},
        {.name = "clip region beforehand, alpha", .kind = tkAlpha, .source = Bounds(4, 3, 3, 2),
         .grid = {-2, -1, 3, 2, 15, 18}, .region = true},
        {.name = "clip region beforehand, opaque", .kind = tkOpaque, .source = Bounds(4, 3, 3, 2),
         .grid = {-2, -1, 3, 2, 15, 18}, .region = true},
        {.name = "window origin moved, keyed", .kind = tkColorKey, .source = Bounds(2, 2, 7, 5), .srcMargins = m2211,
         .dstMargins = m3322, .grid = {1, 2, 7, 5, 6, 6}, .clipRect = true, .origin = {7, 3}},
        {.name = "window origin moved, alpha", .kind = tkAlpha, .source = Bounds(4, 3, 3, 2),
         .grid = {-2, -1, 3, 2, 15, 18}, .origin = {-5, 4}},
        // The pieces of one tile overlap after fitting: drawn twice, blended twice.
        {.name = "overlapping pieces, keyed", .kind = tkColorKey, .source = Bounds(0, 0, 11, 4),
         .srcMargins = {8, 8, 0, 0}, .dstMargins = {8, 8, 0, 0}, .grid = {0, 0, 11, 4, 4, 8}},
        {.name = "overlapping pieces, alpha", .kind = tkAlpha, .source = Bounds(0, 0, 11, 4),
         .srcMargins = {8, 8, 0, 0}, .dstMargins = {8, 8, 0, 0}, .grid = {0, 0, 11, 4, 4, 8}, .strip = false},
        // Unfitted columns wider than the tile reach into the next tiles.
        {.name = "left column beyond its tile", .kind = tkColorKey, .source = Bounds(0, 0, 5, 6),
         .srcMargins = {2, 2, 2, 2}, .dstMargins = {12, 2, 2, 2}, .selector = 3, .grid = {0, 0, 5, 6, 8, 6},
         .strip = false},
        {.name = "right column beyond its tile", .kind = tkOpaque, .source = Bounds(0, 0, 5, 6),
         .srcMargins = {2, 2, 2, 2}, .dstMargins = {2, 12, 2, 2}, .selector = 5, .grid = {0, 0, 5, 6, 8, 6},
         .strip = false},
        // The middle column and row of the centre-tile fill modes.
        {.name = "middle column, opaque", .kind = tkOpaque, .source = Bounds(0, 0, 9, 12), .srcMargins = m4,
         .dstMargins = m6, .selector = 4, .grid = {5, 0, 1, 30, 30, 1}},
        {.name = "middle column, keyed", .kind = tkColorKey, .source = Bounds(0, 0, 9, 12), .srcMargins = m4,
         .dstMargins = m6, .selector = 4, .grid = {5, 0, 1, 30, 30, 1}},
        {.name = "middle column, alpha", .kind = tkAlpha, .source = Bounds(0, 0, 9, 12), .srcMargins = m4,
         .dstMargins = m6, .selector = 4, .grid = {5, 0, 1, 30, 30, 1}, .clipRect = true},
        {.name = "middle row, alpha", .kind = tkAlpha, .source = Bounds(0, 0, 12, 9), .srcMargins = m4,
         .dstMargins = m6, .selector = 7, .grid = {0, 5, 30, 1, 1, 25}},
        {.name = "middle row, keyed", .kind = tkColorKey, .source = Bounds(0, 0, 12, 9), .srcMargins = m4,
         .dstMargins = m6, .selector = 7, .grid = {0, 5, 30, 1, 1, 25}, .region = true},
        // The whole bitmap stretched: alpha blends at the source's size.
        {.name = "whole bitmap stretched, keyed", .kind = tkColorKey, .source = Bounds(4, 3, 3, 2),
         .grid = {0, 0, 5, 4, 8, 8}},
        {.name = "whole bitmap stretched, alpha", .kind = tkAlpha, .source = Bounds(4, 3, 3, 2),
         .grid = {0, 0, 5, 4, 8, 8}, .strip = false},
        {.name = "too few tiles to share a strip", .kind = tkColorKey, .source = Bounds(0, 0, 20, 20),
         .grid = {0, 0, 20, 20, 3, 1}, .strip = false},
        // A metafile records each tile as drawn: no strip there.
        {.name = "3x2 opaque, into an enhanced metafile", .kind = tkOpaque, .source = Bounds(4, 3, 3, 2),
         .grid = {-2, -1, 3, 2, 15, 18}, .metafile = true, .strip = false},
        {.name = "1x1 keyed, into an enhanced metafile", .kind = tkColorKey, .source = Bounds(1, 0, 1, 1),
         .grid = {0, 0, 1, 1, 40, 32}, .metafile = true, .strip = false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto src = Patterned(24, 20, 0, c.srcFormat);
        auto ours = Patterned(40, 32, 11, c.destFormat), tileByTile = Patterned(40, 32, 11, c.destFormat);
        const TRect clip(8, 5, 33, 27);
        const TRect* clipRect = c.clipRect ? &clip : nullptr;
        HDC s = src->Canvas()->Handle();
        auto prepare = [&](HDC dc) {
            if (c.region) {
                HRGN a = CreateRectRgn(0, 0, 25, 20), b = CreateRectRgn(15, 10, 38, 30);
                CombineRgn(a, a, b, RGN_OR);
                SelectClipRgn(dc, a);
                DeleteObject(a);
                DeleteObject(b);
            }
            SetWindowOrgEx(dc, c.origin.x, c.origin.y, nullptr);
        };
        HDC d = ours->Canvas()->Handle(), r = tileByTile->Canvas()->Handle();
        if (c.metafile) {
            d = Metafile(40, 32);
            r = Metafile(40, 32);
        }
        prepare(d);
        prepare(r);
        bool drawn = false;
        const long calls = GdiCallsDuring([&] {
            drawn = DrawSlicedTiles(d, c.grid, s, c.source, c.srcMargins, c.dstMargins, c.kind, Key, c.selector, clipRect);
        });
        bool want = false;
        const long tileCalls = GdiCallsDuring([&] {
            want = DrawEachTile(r, c.grid, s, c.source, c.srcMargins, c.dstMargins, c.kind, c.selector, clipRect);
        });
        EXPECT_EQ(drawn, want);
        // The clip region and the stretching mode are left as drawing tile by tile leaves them.
        HRGN a = CreateRectRgn(0, 0, 0, 0), b = CreateRectRgn(0, 0, 0, 0);
        EXPECT_EQ(GetClipRgn(d, a), GetClipRgn(r, b));
        EXPECT_TRUE(EqualRgn(a, b));
        DeleteObject(a);
        DeleteObject(b);
        EXPECT_EQ(GetStretchBltMode(d), GetStretchBltMode(r));
        SelectClipRgn(d, nullptr);
        SelectClipRgn(r, nullptr);
        SetWindowOrgEx(d, 0, 0, nullptr);
        SetWindowOrgEx(r, 0, 0, nullptr);
        if (c.metafile) {
            PlayMetafile(d, *ours);
            PlayMetafile(r, *tileByTile);
        }
        const long at = FirstDifference(AllBytes(*ours), AllBytes(*tileByTile));
        EXPECT_EQ(at, -1) << "first difference at byte " << at;
        // A strip costs a tile or two and a few copies; without one, the very calls of drawing
        // tile by tile are made.
        ASSERT_GE(calls, 0) << "the GDI calls cannot be counted";
        if (c.strip)
            EXPECT_LT(calls * 4, tileCalls);
        else
            EXPECT_EQ(calls, tileCalls);
    }
}

TEST(TileStrip, AStripThatCannotBeMadeLeavesTheTilesToBeDrawnOneByOne)
{
    // Each bitmap of the strip refused in turn, as when the system has no memory for it: the
    // tiles are then drawn one by one, each with the bitmaps it needs.
    struct Case {
        const char* name;
        BYTE kind;
        TRect source;   // in a 24 x 20 pattern
        TPixelFormat destFormat;
        long refused;   // which bitmap asked for is refused: 1 makes a raster strip, 1 to 3 an alpha one
    };
    const Case cases[] = {
        {"keyed, 16-bit", tkColorKey, Bounds(1, 0, 1, 1), pf16bit, 1},
        {"opaque, 15-bit", tkOpaque, Bounds(1, 0, 1, 1), pf15bit, 1},
        {"opaque, 32-bit", tkOpaque, Bounds(1, 0, 1, 1), pf32bit, 1},
        {"alpha, 16-bit, index", tkAlpha, Bounds(2, 0, 1, 1), pf16bit, 1},
        {"alpha, 16-bit, strip", tkAlpha, Bounds(2, 0, 1, 1), pf16bit, 2},
        {"alpha, 16-bit, copy of the destination", tkAlpha, Bounds(2, 0, 1, 1), pf16bit, 3},
    };
    const TTileGrid grid{-1, 0, 1, 1, 41, 32};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto src = Patterned(24, 20, 0);
        auto ours = Patterned(40, 32, 11, c.destFormat), tileByTile = Patterned(40, 32, 11, c.destFormat);
        HDC s = src->Canvas()->Handle();
        bool drawn = false;
        ASSERT_TRUE(RefusingBitmap(c.refused, [&] {
            drawn = DrawSlicedTiles(ours->Canvas()->Handle(), grid, s, c.source, {}, {}, c.kind, Key, 0, nullptr);
        }));
        // Only the strip went without: every tile was drawn.
        EXPECT_TRUE(drawn);
        EXPECT_TRUE(DrawEachTile(tileByTile->Canvas()->Handle(), grid, s, c.source, {}, {}, c.kind, 0, nullptr));
        const long at = FirstDifference(AllBytes(*ours), AllBytes(*tileByTile));
        EXPECT_EQ(at, -1) << "first difference at byte " << at;
    }
}

TEST(TileStrip, NoTilesDrawNothing)
{
    auto src = Patterned(24, 20, 0);
    auto dst = Patterned(10, 10, 5);
    const std::vector<BYTE> before = AllBytes(*dst);
    HDC d = dst->Canvas()->Handle();
    SetStretchBltMode(d, HALFTONE);
    for (TTileGrid g : {TTileGrid{0, 0, 1, 1, 0, 10}, TTileGrid{0, 0, 1, 1, 10, 0}, TTileGrid{0, 0, 1, 1, -3, 5}}) {
        EXPECT_TRUE(DrawSlicedTiles(d, g, src->Canvas()->Handle(), Bounds(0, 0, 1, 1), {}, {}, tkColorKey, Key, 0, nullptr));
        EXPECT_EQ(GetStretchBltMode(d), HALFTONE);
    }
    EXPECT_EQ(AllBytes(*dst), before);
}

TEST(TileStrip, OnAWindowAsInMemory)
{
    // A shown window's device context, read back after each drawing; the tests also run this on
    // a 16-bit display. There a channel keeps 5 or 6 bits, and Wine's display rounds a 24-bit
    // colour to them otherwise than a bitmap compatible with it does (a plain BitBlt of one
    // picture shows it), so the strip's pixels may differ by less than that one step.
    // Shown on top without taking the focus: other tests run beside this one and keep theirs.
    HWND window = CreateWindowExW(WS_EX_TOOLWINDOW | WS_EX_TOPMOST | WS_EX_NOACTIVATE, L"STATIC", L"", WS_POPUP, 0, 0,
                                  40, 32, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(window, nullptr);
    ShowWindow(window, SW_SHOWNOACTIVATE);
    HDC dc = GetDC(window);
    const int tolerance = GetDeviceCaps(dc, BITSPIXEL) < 24 ? 7 : 0;
    auto src = Patterned(24, 20, 0), background = Patterned(40, 32, 11);
    HDC s = src->Canvas()->Handle();
    struct Case {
        const char* name;
        BYTE kind;
        TRect source;
        TMargins srcMargins, dstMargins;
        TTileGrid grid;
    };
    const Case cases[] = {
        {"3x2 keyed", tkColorKey, Bounds(4, 3, 3, 2), {}, {}, {-2, -1, 3, 2, 15, 18}},
        {"3x2 alpha", tkAlpha, Bounds(4, 3, 3, 2), {}, {}, {-2, -1, 3, 2, 15, 18}},
        {"margins, opaque", tkOpaque, Bounds(2, 2, 7, 5), {2, 2, 1, 1}, {3, 3, 2, 2}, {1, 2, 7, 5, 6, 6}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto drawn = [&](const std::function<void()>& draw) {
            BitBlt(dc, 0, 0, 40, 32, background->Canvas()->Handle(), 0, 0, SRCCOPY);
            const long calls = GdiCallsDuring(draw);
            auto copy = Surface(40, 32);
            BitBlt(copy->Canvas()->Handle(), 0, 0, 40, 32, dc, 0, 0, SRCCOPY);
            return std::make_pair(calls, AllBytes(*copy));
        };
        const auto ours = drawn([&] {
            DrawSlicedTiles(dc, c.grid, s, c.source, c.srcMargins, c.dstMargins, c.kind, Key, 0, nullptr);
        });
        const auto tileByTile =
            drawn([&] { DrawEachTile(dc, c.grid, s, c.source, c.srcMargins, c.dstMargins, c.kind, 0, nullptr); });
        const long at = FirstDifference(ours.second, tileByTile.second, tolerance);
        EXPECT_EQ(at, -1) << "first difference at byte " << at;
        EXPECT_LT(ours.first * 4, tileByTile.first);   // through a strip
    }
    ReleaseDC(window, dc);
    DestroyWindow(window);
}
