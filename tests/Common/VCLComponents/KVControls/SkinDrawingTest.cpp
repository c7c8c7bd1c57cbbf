// State drawing, pixel by pixel, on 32-bit memory device contexts: centring, tiling with clipped
// last tiles, middle columns and rows tiled (as drawing tile by tile draws them, at a cost that
// does not grow with the number of tiles), animation frames, grayed copies, shapes, shadows, and
// the device context's clip region left as it was.
#include "SkinTestSupport.h"
#include "TileTestSupport.h"

#include <gtest/gtest.h>

namespace {

// Stands for "untouched" throughout these tests: PaintedArea gets it as the background, and pixels
// that must stay undrawn are compared with it. Anything painted in pure white would count as
// nothing drawn, so the solid images, pens and brushes here use other colours.
const COLORREF White = 0xFFFFFF;

// Images the tests draw from, with an item around them.
struct TRig {
    // Declared before Item, whose initialiser takes its address. Members are built in this order
    // and destroyed in reverse, so the source is there for as long as the item that points to it.
    TTestImageSource Source;
    TTestItem Item{&Source};
    // Fills the source by file name. The XML of the tests refers to these names in its Graphic
    // elements, so renaming an entry here means changing the parts that use it.
    TRig()
    {
        Source.Files["glyph.bmp"] = SolidBitmap(16, 16, clLime);
        // A 10 x 10 blue tile with a red top-left pixel, to find where each tile went.
        auto tile = SolidBitmap(10, 10, clBlue);
        FillCells(tile.get(), Rect(0, 0, 1, 1), clRed);
        // The red marker has to be in place before this line: the bitmap is handed over to the
        // source, and the local is not to be used afterwards.
        Source.Files["tile.bmp"] = std::move(tile);
        // Three 10-pixel columns red, lime, yellow; the middle one marked blue at its left.
        auto columns = SolidBitmap(30, 10, clRed);
        FillCells(columns.get(), Rect(10, 0, 20, 10), clLime);
        // Painted after the lime so that it overwrites column 10, the first one of the middle
        // cell. Each repeated middle tile then begins with a blue line, which shows where one tile
        // ends and the next starts.
        FillCells(columns.get(), Rect(10, 0, 11, 10), clBlue);
        FillCells(columns.get(), Rect(20, 0, 30, 10), clYellow);
        Source.Files["columns.bmp"] = std::move(columns);
        // The columns image turned by a quarter: red rows 0 to 9, a blue line at 10, lime from 11
        // to 19, yellow from 20 to 29. Being the same along its length, it lets one formula give
        // the expected colours in both directions.
        auto rows = SolidBitmap(10, 30, clRed);
        FillCells(rows.get(), Rect(0, 10, 10, 20), clLime);
        FillCells(rows.get(), Rect(0, 10, 10, 11), clBlue);
        FillCells(rows.get(), Rect(0, 20, 10, 30), clYellow);
        Source.Files["rows.bmp"] = std::move(rows);
        // Four 10 x 10 animation frames side by side, and one below the other.
        const TColor frames[4] = {clRed, clLime, clBlue, clYellow};
        auto strip = SolidBitmap(40, 10, clBlack);
        auto column = SolidBitmap(10, 40, clBlack);
        // Frame i takes the pixels i * 10 to i * 10 + 9, along x in the strip and along y in the
        // column. Frame 2, for instance, is blue and starts at 20. The four cells cover the black
        // ground completely.
        for (int i = 0; i < 4; ++i) {
            FillCells(strip.get(), Bounds(i * 10, 0, 10, 10), frames[i]);
            FillCells(column.get(), Bounds(0, i * 10, 10, 10), frames[i]);
        }
        Source.Files["strip.bmp"] = std::move(strip);
        Source.Files["column.bmp"] = std::move(column);
        // Pixels that all differ, magenta among them, alpha from 0 to 255.
        TOwned<TBitmap> pattern(New<TBitmap>());
        // Assign works from the temporary bitmap, which lives until the end of this statement; the
        // source is then given a bitmap of its own.
        pattern->Assign(Patterned(24, 20, 0).get());
        Source.Files["pattern.bmp"] = std::move(pattern);
    }
    // The caller owns the part. Tests declare the rig first, so that parts, as later locals, are
    // destroyed before the item they were read with.
    TOwned<TSkinItemPart> Part(const AnsiString& xml) { return ReadPart(Item, xml); }
};

// The bounding box of the pixels of one colour.
TRect ColorArea(TBitmap& b, COLORREF color)
{
    // An inside-out start: the first matching pixel replaces all four sides. Right and bottom are
    // exclusive, hence the + 1 below, so a single match at (3, 4) gives (3, 4, 4, 5).
    TRect r(INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN);
    for (int y = 0; y < b.Height(); ++y)
        for (int x = 0; x < b.Width(); ++x)
            if (Px(b, x, y) == color) {
                // The template argument is spelled out because the sides are LONG and x is int;
                // std::min cannot deduce one type from the two.
                r.left = std::min<LONG>(r.left, x);
                r.top = std::min<LONG>(r.top, y);
                r.right = std::max<LONG>(r.right, x + 1);
                r.bottom = std::max<LONG>(r.bottom, y + 1);
            }
    // A left side still at its start value means no pixel matched. A default rectangle is returned
    // instead of the inside-out one, so the result can be compared with TRect() and asked for
    // IsEmpty.
    return r.left == INT32_MAX ? TRect() : r;
}

// White and black pass as gray too. A test that wants to know whether something gray was drawn
// must also rule out White, the colour of an untouched surface.
bool IsGray(COLORREF c) { return GetRValue(c) == GetGValue(c) && GetGValue(c) == GetBValue(c); }

} // namespace

// Centring is asked for either by the flag given to Draw or by the part's fill mode, and both ways
// must agree. When the image does not fit, noShrink makes Draw paint nothing and return false.
// Otherwise the image is fitted into the destination less one pixel on each side: 14 x 20 becomes
// 12 x 18, so the 16-pixel glyph gets narrower but taller.
TEST(SkinDrawing, CentringRoundsHalvesToEvenAndShrinksOnlyWhenAllowed)
{
    struct Case {
        const char* fill;
        bool centreFlag, noShrink;
        TRect dest;
        TRect painted;
        bool result;
    };
    // The offset is rounded before the destination's corner is added. For the rectangle starting
    // at 5 and 31 wide, (31 - 16) / 2 = 7.5 rounds to 8 and gives 13; rounding the sum 12.5 to
    // even would give 12. One direction too small is enough to refuse: 20 x 15 is wide enough for
    // the glyph but one pixel too low.
    const Case cases[] = {
        {"", true, false, TRect(0, 0, 31, 20), TRect(8, 2, 24, 18), true},   // 7.5 to 8
        {"", true, false, TRect(0, 0, 34, 20), TRect(9, 2, 25, 18), true},
        {"", true, false, TRect(0, 0, 29, 20), TRect(6, 2, 22, 18), true},   // 6.5 to 6
        {"", true, true, TRect(0, 0, 14, 20), TRect(), false},
        {"", true, false, TRect(0, 0, 14, 20), TRect(1, 1, 13, 19), true},
        {"center", false, false, TRect(5, 5, 36, 25), TRect(13, 7, 29, 23), true},
        {"center", false, true, TRect(0, 0, 20, 15), TRect(), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.dest.right << "x" << c.dest.bottom << " " << c.fill);
        TRig rig;
        auto part = rig.Part(AnsiString("<Part FillMode='") + c.fill +
                             "'><Graphic Name='glyph.bmp'/><State Width='16' Height='16'/></Part>");
        // Larger than the destinations in the table, so that paint spilling over a right or bottom
        // edge would show up in the measured area.
        auto b = Surface(40, 30);
        EXPECT_EQ(part->StateAt(0)->Draw(b->Canvas(), c.dest, 0, 0, nullptr, c.centreFlag, c.noShrink), c.result);
        EXPECT_EQ(PaintedArea(*b, White), c.painted);
        // The same box measured twice: the line above takes whatever is not white, this one lime
        // alone. Together they show that no other colour widens the painted area.
        EXPECT_EQ(ColorArea(*b, COLORREF(clLime)), c.painted);
    }
}

TEST(SkinDrawing, TilesStartAtTheCornerAndTheLastOnesAreCut)
{
    TRig rig;
    auto part = rig.Part("<Part FillMode='tile'><Graphic Name='tile.bmp'/><State Width='10' Height='10'/></Part>");
    struct Case {
        TRect dest;
        std::vector<TPoint> tiles;
    };
    // The marker points are listed row by row, left to right, the order in which the scan below
    // finds them; the vectors are compared element by element. In the second case the destination
    // is 25 x 20 from (3, 4): columns start at 3, 13 and 23, the last cut to 5 pixels, and rows at
    // 4 and 14. A third row would start at 24, the excluded bottom edge.
    const Case cases[] = {
        {TRect(0, 0, 25, 10), {{0, 0}, {10, 0}, {20, 0}}},
        {TRect(3, 4, 28, 24), {{3, 4}, {13, 4}, {23, 4}, {3, 14}, {13, 14}, {23, 14}}},
        {TRect(1, 1, 9, 9), {{1, 1}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.dest.left << "," << c.dest.top);
        auto b = Surface(40, 40);
        EXPECT_TRUE(part->StateAt(0)->Draw(b->Canvas(), c.dest));
        // Nothing outside the destination: the third column is cut at its edge, the row below
        // it is not drawn.
        EXPECT_EQ(PaintedArea(*b, White), c.dest);
        std::vector<TPoint> found;
        for (int y = 0; y < 40; ++y)
            for (int x = 0; x < 40; ++x)
                if (Px(*b, x, y) == COLORREF(clRed))
                    found.push_back(TPoint(x, y));
        EXPECT_EQ(found, c.tiles);
    }
}

TEST(SkinDrawing, MiddleColumnAndRowAreTiled)
{
    // Margins 10 and 10 of a 30-pixel image in a 100-pixel rectangle: the first end, nine middle
    // tiles from 10 on, the far end over the last one. Turned, the rectangle's width (20) plays
    // no part in the count.
    struct Case {
        const char* xml;
        bool across;
    };
    const Case cases[] = {
        {"<Part FillMode='HCenterTile'><Graphic Name='columns.bmp'/>"
         "<State Width='30' Height='10'><Margins Left='10' Right='10'/></State></Part>",
         true},
        {"<Part FillMode='VCenterTile'><Graphic Name='rows.bmp'/>"
         "<State Width='10' Height='30'><Margins Top='10' Bottom='10'/></State></Part>",
         false},
    };
    TRig rig;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.across ? "across" : "down");
        auto part = rig.Part(c.xml);
        // The long side is 100 in both directions. The turned case is 20 wide although its image
        // has only 10 columns, so the tiles must also be stretched across the bar.
        const int w = c.across ? 100 : 20, h = c.across ? 10 : 100;
        auto b = Surface(w, h);
        EXPECT_TRUE(part->StateAt(0)->Draw(b->Canvas(), Rect(0, 0, w, h)));
        for (int i = 0; i < 100; ++i) {
            SCOPED_TRACE(i);
            // The far end is tested before the multiples of ten. The middle holds (100 - 10 - 10)
            // / 10 + 1 = 9 tiles, the ninth at 90 to 99, where the end piece covers it: pixel 90
            // is yellow, not the blue of that tile's first line. Pixel 40 is blue, pixel 37 lime.
            COLORREF want = i < 10 ? clRed : i >= 90 ? clYellow : i % 10 == 0 ? clBlue : clLime;
            // Two samples across the bar per position, near either side. In the turned case x = 17
            // lies beyond the image's own width of 10, so it has the right colour only if the
            // piece was stretched.
            EXPECT_EQ(c.across ? Px(*b, i, 2) : Px(*b, 3, i), want);
            EXPECT_EQ(c.across ? Px(*b, i, 7) : Px(*b, 17, i), want);
        }
    }
}

TEST(SkinDrawing, TilesOfNoSizeAreNotDrawnButTheEndsAre)
{
    TRig rig;
    struct Case {
        const char* xml;
        TRect dest;
        std::vector<std::pair<TPoint, COLORREF>> pixels;
        bool anything;
    };
    // Margins of 15 and 15 leave 30 - 30 = 0 pixels for the middle, margins of 20 and 20 leave
    // -10. Neither gives a step to tile by, so the centre of the bar stays white while the end
    // pieces are still painted.
    const Case cases[] = {
        // Source margins covering the whole width: no middle tiles, the ends still drawn.
        {"<Part FillMode='HCenterTile'><Graphic Name='columns.bmp'/>"
         "<State Width='30' Height='10'><Margins Left='15' Right='15'/></State></Part>",
         TRect(0, 0, 100, 10), {{{0, 5}, clRed}, {{99, 5}, clYellow}, {{50, 5}, White}}, true},
        {"<Part FillMode='HCenterTile'><Graphic Name='columns.bmp'/>"
         "<State Width='30' Height='10'><Margins Left='20' Right='20'/></State></Part>",
         TRect(0, 0, 100, 10), {{{0, 5}, clRed}, {{50, 5}, White}}, true},
        {"<Part FillMode='VCenterTile'><Graphic Name='rows.bmp'/>"
         "<State Width='10' Height='30'><Margins Top='15' Bottom='15'/></State></Part>",
         TRect(0, 0, 10, 100), {{{5, 0}, clRed}, {{5, 99}, clYellow}, {{5, 50}, White}}, true},
        // An image rectangle of width or height 0 draws nothing in any mode.
        {"<Part FillMode='tile'><Graphic Name='tile.bmp'/><State Width='0' Height='10'/></Part>", TRect(0, 0, 100, 10),
         {}, false},
        {"<Part FillMode='tile'><Graphic Name='tile.bmp'/><State Width='10' Height='0'/></Part>", TRect(0, 0, 100, 10),
         {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.xml);
        auto part = rig.Part(c.xml);
        // The destinations start at (0, 0), so their right and bottom sides serve as the surface's
        // width and height.
        auto b = Surface(c.dest.right, c.dest.bottom);
        part->StateAt(0)->Draw(b->Canvas(), c.dest);
        for (const auto& [p, color] : c.pixels)
            EXPECT_EQ(Px(*b, p.x, p.y), color) << p.x << "," << p.y;
        EXPECT_EQ(PaintedArea(*b, White).IsEmpty(), !c.anything);
    }
}

TEST(SkinDrawing, AnimationFramesAndFramesOutsideTheImage)
{
    TRig rig;
    struct Case {
        const char* xml;
        Integer frame;
        COLORREF color;   // White: nothing drawn
    };
    // A frame number outside the count is not wrapped round but falls back to the first frame: 7
    // of 4 gives red, where 7 mod 4 = 3 would give yellow, and -1 gives red too. Being inside the
    // count is not enough either: frame 4 of 5 would start at x = 40 in an image 40 wide.
    const Case cases[] = {
        {"<Part><Graphic Name='strip.bmp'/><State Width='10' Height='10'><Animation FrameCount='4'/></State></Part>", 2,
         clBlue},
        {"<Part><Graphic Name='strip.bmp'/><State Width='10' Height='10'><Animation FrameCount='4'/></State></Part>", 7,
         clRed},
        {"<Part><Graphic Name='strip.bmp'/><State Width='10' Height='10'><Animation FrameCount='4'/></State></Part>", -1,
         clRed},
        {"<Part><Graphic Name='column.bmp'/><State Width='10' Height='10'>"
         "<Animation FrameCount='4' Arrange='Vertical'/></State></Part>",
         3, clYellow},
        // A fifth frame would lie beyond the image: nothing.
        {"<Part><Graphic Name='strip.bmp'/><State Width='10' Height='10'><Animation FrameCount='5'/></State></Part>", 4,
         White},
        {"<Part><Graphic Name='strip.bmp'/><State Width='10' Height='10'><Animation FrameCount='5'/></State></Part>", 3,
         clYellow},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.xml << " frame " << c.frame);
        auto part = rig.Part(c.xml);
        auto b = Surface(10, 10);
        // Ties the result to the pixels: Draw must return true exactly for the cases in which a
        // colour is expected.
        EXPECT_EQ(part->StateAt(0)->Draw(b->Canvas(), Rect(0, 0, 10, 10), c.frame), c.color != White);
        EXPECT_EQ(Px(*b, 5, 5), c.color);
    }
}

TEST(SkinDrawing, GrayedCopyDrawsTheFirstFrameGrayedAndTilesFromIt)
{
    TRig rig;
    auto part = rig.Part("<Part><Graphic Name='strip.bmp'/>"
                         "<State Width='10' Height='10'><Animation FrameCount='4'/></State></Part>");
    // Asked with these three flags, the part answers with a grayed state that is separate from
    // StateAt(0). The rest of the test draws both to show that graying one leaves the other's
    // image alone.
    TSkinItemState* grayed = part->FindState(false, false, false);
    ASSERT_NE(grayed, nullptr);
    auto first = Surface(10, 10), third = Surface(10, 10);
    EXPECT_TRUE(grayed->Draw(first->Canvas(), Rect(0, 0, 10, 10), 0));
    EXPECT_TRUE(grayed->Draw(third->Canvas(), Rect(0, 0, 10, 10), 2));
    COLORREF c = Px(*first, 5, 5);
    EXPECT_TRUE(IsGray(c)) << std::hex << c;
    // Needed beside the gray check, because an untouched surface is white and white counts as
    // gray.
    EXPECT_NE(c, White);
    EXPECT_EQ(Px(*third, 5, 5), c);   // the copy has one frame
    // The state itself is untouched: its frames keep their colours.
    auto normal = Surface(10, 10);
    part->StateAt(0)->Draw(normal->Canvas(), Rect(0, 0, 10, 10), 2);
    EXPECT_EQ(Px(*normal, 5, 5), COLORREF(clBlue));

    auto tiled = rig.Part("<Part FillMode='tile'><Graphic Name='tile.bmp'/><State Width='10' Height='10'/></Part>");
    TSkinItemState* grayTile = tiled->FindState(false, false, false);
    auto b = Surface(30, 20);
    EXPECT_TRUE(grayTile->Draw(b->Canvas(), Rect(0, 0, 25, 20)));
    EXPECT_EQ(PaintedArea(*b, White), Rect(0, 0, 25, 20));
    // ASSERT rather than EXPECT, so that the first coloured pixel ends the test instead of up to
    // 500 pixels being reported one by one.
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 25; ++x)
            ASSERT_TRUE(IsGray(Px(*b, x, y))) << x << "," << y;
    // Each tile's marker is there, grayed and darker than the blue around it... or lighter:
    // either way distinct.
    EXPECT_NE(Px(*b, 10, 10), Px(*b, 11, 10));
}

// A box is painted in one of two ways. Without a Frame element it is a single rectangle whose
// outline lies one pixel beyond the destination's right and bottom; with one, the fill and the
// chosen edges stay inside the destination. The 12-pixel surfaces leave room to see the
// difference.
TEST(SkinDrawing, BoxesWithAllEdgesOrChosenOnes)
{
    TRig rig;
    auto all = rig.Part("<Part><State type='box'><Pen Color='clRed'/><Brush Color='clBlue'/></State></Part>");
    auto b = Surface(12, 12);
    EXPECT_FALSE(all->StateAt(0)->Draw(b->Canvas(), Rect(2, 2, 8, 8)));   // shapes report false
    // One rectangle (L, T, R + 1, B + 1): the outline covers x and y 2 and 8.
    EXPECT_EQ(ColorArea(*b, COLORREF(clRed)), Rect(2, 2, 9, 9));
    // The fill lies inside the outline: with lines at 2 and 8, the blue runs from 3 to 7.
    EXPECT_EQ(ColorArea(*b, COLORREF(clBlue)), Rect(3, 3, 8, 8));
    EXPECT_EQ(Px(*b, 9, 9), White);

    auto left = rig.Part("<Part><State type='box'><Pen Color='clRed'/><Brush Color='clBlue'/>"
                         "<Frame left='1'/></State></Part>");
    auto c = Surface(12, 12);
    left->StateAt(0)->Draw(c->Canvas(), Rect(2, 2, 8, 8));
    // Filled (L, T, R, B), one line at x = L from y = B - 1 up to y = T.
    EXPECT_EQ(ColorArea(*c, COLORREF(clRed)), Rect(2, 2, 3, 8));
    EXPECT_EQ(ColorArea(*c, COLORREF(clBlue)), Rect(3, 2, 8, 8));
    EXPECT_EQ(PaintedArea(*c, White), Rect(2, 2, 8, 8));

    auto edges = rig.Part("<Part><State type='box'><Pen Color='clRed'/>"
                          "<Frame top='1' right='1' bottom='1'/></State></Part>");
    auto d = Surface(12, 12);
    edges->StateAt(0)->Draw(d->Canvas(), Rect(2, 2, 8, 8));
    EXPECT_EQ(Px(*d, 2, 2), COLORREF(clRed));    // top
    EXPECT_EQ(Px(*d, 7, 5), COLORREF(clRed));    // right at R - 1
    EXPECT_EQ(Px(*d, 4, 7), COLORREF(clRed));    // bottom at B - 1
    EXPECT_EQ(Px(*d, 2, 5), White);              // no left edge
    EXPECT_EQ(Px(*d, 4, 4), White);              // no brush, nothing filled
    // The area still begins at x = 2 although there is no left edge, because the top and bottom
    // lines start there.
    EXPECT_EQ(PaintedArea(*d, White), Rect(2, 2, 8, 8));
}

TEST(SkinDrawing, RoundRectanglesEllipsesAndLines)
{
    TRig rig;
    {
        auto part = rig.Part("<Part><State type='roundrect' Width='6' Height='6'>"
                             "<Pen Color='clRed'/><Brush Color='clBlue'/></State></Part>");
        auto b = Surface(24, 24);
        part->StateAt(0)->Draw(b->Canvas(), Rect(0, 0, 20, 20));
        // As with the plain box, the outline reaches one pixel past the destination, so 20 x 20
        // paints 21 x 21. The corner checks below therefore use 20, not 19, for the far side.
        EXPECT_EQ(PaintedArea(*b, White), Rect(0, 0, 21, 21));
        for (TPoint corner : {TPoint(0, 0), TPoint(0, 1), TPoint(1, 0), TPoint(20, 20), TPoint(20, 0)})
            EXPECT_EQ(Px(*b, corner.x, corner.y), White) << corner.x << "," << corner.y;
        EXPECT_EQ(Px(*b, 10, 0), COLORREF(clRed));
        EXPECT_EQ(Px(*b, 0, 10), COLORREF(clRed));
        EXPECT_EQ(Px(*b, 10, 10), COLORREF(clBlue));
    }
    {
        auto part = rig.Part("<Part><State type='ellipse'><Brush Color='clBlue'/></State></Part>");
        auto b = Surface(24, 24);
        part->StateAt(0)->Draw(b->Canvas(), Rect(0, 0, 20, 20));
        EXPECT_EQ(Px(*b, 10, 10), COLORREF(clBlue));
        // Inside the bounding rectangle but outside the curve: (2, 2) is about 11.3 pixels from
        // the centre (10, 10), and the radius is about 10. A fill of the whole rectangle would
        // fail here and at (18, 18).
        EXPECT_EQ(Px(*b, 2, 2), White);
        EXPECT_EQ(Px(*b, 18, 18), White);
        EXPECT_EQ(Px(*b, 10, 4), COLORREF(clBlue));
    }
    struct Line {
        const char* type;
        TRect painted;
    };
    // Both kinds get the same rectangle and use only one side of it: the horizontal line runs
    // along the top, y = 5 from x = 2 to 11, the vertical one along the left, x = 2 from y = 5 to
    // 8.
    for (Line l : {Line{"horizontalline", Rect(2, 5, 12, 6)}, Line{"verticalline", Rect(2, 5, 3, 9)}}) {
        SCOPED_TRACE(l.type);
        auto part = rig.Part(AnsiString("<Part><State type='") + l.type + "'><Pen Color='clRed'/></State></Part>");
        auto b = Surface(16, 16);
        part->StateAt(0)->Draw(b->Canvas(), Rect(2, 5, 12, 9));
        EXPECT_EQ(ColorArea(*b, COLORREF(clRed)), l.painted);
        EXPECT_EQ(PaintedArea(*b, White), l.painted);
    }
    // A shape without pen or brush is empty and draws nothing.
    auto bare = rig.Part("<Part><State type='ellipse'/></Part>");
    EXPECT_TRUE(bare->StateAt(0)->IsEmpty());
    auto b = Surface(16, 16);
    bare->StateAt(0)->Draw(b->Canvas(), Rect(0, 0, 16, 16));
    EXPECT_EQ(PaintedArea(*b, White), TRect());
}

// The boxes have a brush and no pen, so their exact size depends on how the rectangle is filled.
// The test measures the box without a shadow and states the others relative to it, rather than
// writing down fixed coordinates.
TEST(SkinDrawing, ShadowsComeFirstAndTakeTheExtraPixelAway)
{
    TRig rig;
    auto plain = rig.Part("<Part><State type='box'><Brush Color='clBlue'/></State></Part>");
    auto shadowed = rig.Part("<Part><State type='box'><Brush Color='clBlue'/>"
                             "<Shadow X='2' Y='2' Color='clGray'/></State></Part>");
    auto a = Surface(20, 20), b = Surface(20, 20);
    plain->StateAt(0)->Draw(a->Canvas(), Rect(2, 2, 8, 8));
    shadowed->StateAt(0)->Draw(b->Canvas(), Rect(2, 2, 8, 8));
    TRect alone = ColorArea(*a, COLORREF(clBlue));
    TRect box = ColorArea(*b, COLORREF(clBlue));
    TRect shadow = ColorArea(*b, COLORREF(clGray));
    // An empty box would make the comparisons below meaningless, so the test stops here in that
    // case.
    ASSERT_FALSE(alone.IsEmpty());
    // Without the shadow the box reaches one pixel further right and down.
    EXPECT_EQ(box, TRect(alone.left, alone.top, alone.right - 1, alone.bottom - 1));
    // The shadow is the same box moved by (2, 2), under it.
    EXPECT_EQ(shadow, TRect(box.left + 2, box.top + 2, box.right + 2, box.bottom + 2));
    // The shadow's top-left pixel also belongs to the box. Blue there proves the order of
    // painting: shadow first, box over it.
    EXPECT_EQ(Px(*b, box.left + 2, box.top + 2), COLORREF(clBlue));

    // Double: the second shadow first, then the first, then the state.
    auto twice = rig.Part("<Part><State type='box'><Brush Color='clBlue'/>"
                          "<Shadow style='double' X='2' Y='2' X2='4' Y2='4' Color='clGray' Color2='clLime'/></State></Part>");
    auto c = Surface(20, 20);
    twice->StateAt(0)->Draw(c->Canvas(), Rect(2, 2, 8, 8));
    // The right and bottom sides are exclusive, so (right, bottom) is the first pixel diagonally
    // beyond the box. The first shadow, moved by 2, ends at right + 1; the second, moved by 4,
    // ends at right + 3 and so has an exclusive side of right + 4.
    TRect inner = ColorArea(*c, COLORREF(clBlue));
    EXPECT_EQ(Px(*c, inner.right, inner.bottom), COLORREF(clGray));       // both shadows: the first on top
    EXPECT_EQ(Px(*c, inner.right + 3, inner.bottom + 3), COLORREF(clLime));   // the second alone
    EXPECT_EQ(ColorArea(*c, COLORREF(clLime)).right, inner.right + 4);

    // A shadow to the left and up keeps the extra pixel.
    auto back = rig.Part("<Part><State type='box'><Brush Color='clBlue'/>"
                         "<Shadow X='-2' Y='-2' Color='clGray'/></State></Part>");
    auto d = Surface(20, 20);
    back->StateAt(0)->Draw(d->Canvas(), Rect(4, 4, 10, 10));
    // The widths can be compared because both destinations are 6 pixels wide, 2 to 8 and 4 to 10.
    EXPECT_EQ(ColorArea(*d, COLORREF(clBlue)).Width(), alone.Width());

    // An image state's shadow pass has neither pen nor brush: nothing visible.
    auto image = rig.Part("<Part><Graphic Name='glyph.bmp'/><State Width='16' Height='16'>"
                          "<Shadow X='3' Y='3' Color='clGray'/></State></Part>");
    // Larger than the 16-pixel glyph, so a visible shadow moved by 3 would extend the painted area
    // to 19.
    auto e = Surface(24, 24);
    EXPECT_TRUE(image->StateAt(0)->Draw(e->Canvas(), Rect(0, 0, 16, 16)));
    EXPECT_EQ(PaintedArea(*e, White), Rect(0, 0, 16, 16));
}

TEST(SkinDrawing, TheDeviceContextsClipRegionIsLeftAsItWas)
{
    TRig rig;
    auto tile = rig.Part("<Part FillMode='tile'><Graphic Name='tile.bmp'/><State Width='10' Height='10'/></Part>");
    auto shadowBox = rig.Part("<Part><State type='box'><Brush Color='clBlue'/>"
                              "<Shadow X='3' Y='1' Color='clGray'/></State></Part>");
    for (bool withRegion : {false, true}) {
        SCOPED_TRACE(withRegion);
        auto b = Surface(40, 40);
        HDC dc = b->Canvas()->Handle();
        HRGN before = CreateRectRgn(0, 0, 22, 30);
        // SelectClipRgn works with a copy of the region. The handle stays the test's own, to
        // compare with later and to delete.
        if (withRegion)
            SelectClipRgn(dc, before);
        const TRect clip(0, 0, 15, 40);
        tile->StateAt(0)->Draw(b->Canvas(), Rect(0, 0, 30, 30), 0, 0, &clip);
        // Draws with a shadow on the same device context, to cover that path's handling of the
        // clip region too. The box ends at 12 and its shadow, moved by 3, at 15 at most, so it
        // cannot disturb the check that the tiles stop at 15.
        shadowBox->StateAt(0)->Draw(b->Canvas(), Rect(5, 32, 12, 38));
        // GetClipRgn fills an existing region and does not create one, so an empty one is made
        // first. It returns 1 when the context has a clip region and 0 when it has none; the two
        // cases must stay apart, since a region covering the whole surface is not the same as no
        // region.
        HRGN after = CreateRectRgn(0, 0, 0, 0);
        int has = GetClipRgn(dc, after);
        if (withRegion) {
            EXPECT_EQ(has, 1);
            EXPECT_TRUE(EqualRgn(before, after));
        } else {
            EXPECT_EQ(has, 0);
        }
        // The caller's clip rectangle limited the tiles.
        EXPECT_EQ(PaintedArea(*b, White).right, 15);
        DeleteObject(before);
        DeleteObject(after);
    }
}

TEST(SkinDrawing, DrawAtUsesTheStatesOwnSize)
{
    TRig rig;
    auto part = rig.Part("<Part><Graphic Name='glyph.bmp'/><State Width='16' Height='16'/></Part>");
    auto b = Surface(30, 30);
    EXPECT_TRUE(TSkinItemState::DrawAt(part->StateAt(0), b->Canvas(), 5, 7));
    EXPECT_EQ(PaintedArea(*b, White), Bounds(5, 7, 16, 16));
    // The state is an argument and not the object called on, so a missing state can be passed and
    // simply gives false.
    EXPECT_FALSE(TSkinItemState::DrawAt(nullptr, b->Canvas(), 0, 0));
}

// With margins of 10 in a destination 60 wide, the left piece covers 0 to 9, the middle is
// stretched over 10 to 49 and the right piece covers 50 to 59. Selector 0 draws the whole image;
// selector 5 draws the right column alone and leaves the rest untouched.
TEST(SkinDrawing, PieceSelectorAndStretch)
{
    TRig rig;
    auto part = rig.Part("<Part FillMode='stretch'><Graphic Name='columns.bmp'/>"
                         "<State Width='30' Height='10'><Margins Left='10' Right='10'/></State></Part>");
    auto all = Surface(60, 10), right = Surface(60, 10);
    EXPECT_TRUE(part->StateAt(0)->Draw(all->Canvas(), Rect(0, 0, 60, 10)));
    EXPECT_EQ(Px(*all, 5, 5), COLORREF(clRed));
    EXPECT_EQ(Px(*all, 30, 5), COLORREF(clLime));
    EXPECT_EQ(Px(*all, 55, 5), COLORREF(clYellow));
    EXPECT_TRUE(part->StateAt(0)->Draw(right->Canvas(), Rect(0, 0, 60, 10), 0, 5));
    EXPECT_EQ(PaintedArea(*right, White), Rect(50, 0, 60, 10));
}

namespace {

// The state drawn as its part's fill mode places the tiles, each tile by itself with the nine-grid
// primitive, inside the destination and the clip rectangle.
void DrawTileByTile(TSkinItemState* state, HDC dc, const TRect& dest, BYTE selector, const TRect* clipRect)
{
    TSkinItemPart* part = state->Part();
    const BYTE kind = part->TransparentMode;
    TBitmap* bitmap = state->GetBitmap();
    TRect source = state->GetRect();
    // Declared outside the block below because bitmap points to its content until the last tile is
    // drawn.
    TOwned<TBitmap> grayed;
    if (state->Grayed) {
        grayed.reset(CreateGrayedBitmap(bitmap, source, kind, part->TransparentColor));
        // The grayed bitmap holds the state's cell alone, so the source rectangle moves to the
        // origin: (2, 2, 11, 9) becomes (0, 0, 9, 7). With the old offset the tiles would be read
        // from the wrong place.
        source.Offset(-source.left, -source.top);
        bitmap = grayed.get();
    }
    const TMargins sm = state->SrcMargins()->AsMargins(), dm = state->DstMargins()->AsMargins();
    // ColorToRGB turns a system colour into a real one; the mask keeps just the three colour
    // bytes.
    const COLORREF key = ColorToRGB(part->TransparentColor) & 0xFFFFFF;
    // Saved before the clip is narrowed. IntersectClipRect can only make the region smaller, so
    // RestoreDC at the end is what gives the caller's clip back.
    const int saved = SaveDC(dc);
    IntersectClipRect(dc, dest.left, dest.top, dest.right, dest.bottom);
    if (clipRect)
        IntersectClipRect(dc, clipRect->left, clipRect->top, clipRect->right, clipRect->bottom);
    auto draw = [&](const TRect& r, BYTE pieces) {
        DrawSlicedBitmap(dc, r, bitmap->Handle(), source, sm, dm, kind, key, pieces, clipRect);
    };
    const int w = source.Width(), h = source.Height();
    switch (part->FillMode) {
    // The <= draws one tile more than fits, which covers the remainder: a width of 43 with 3-pixel
    // tiles gives 43 / 3 = 14, so columns 0 to 14 reach 45 and the clip cuts them at 43. When the
    // size divides evenly, the extra tile falls outside the clip. The divisions need a state whose
    // width and height are not 0.
    case fmTile:
        for (int r = 0; r <= dest.Height() / h; ++r)
            for (int c = 0; c <= dest.Width() / w; ++c)
                draw(Bounds(dest.left + c * w, dest.top + r * h, w, h), selector);
        break;
    case fmHCenterTile: {
        draw(dest, 3);
        // The step comes from the source margins, since the middle is repeated at its own size,
        // while the first tile starts after the destination margin, which may be scaled. The step
        // must be positive; the 1-pixel case gives 9 - 4 - 4 = 1.
        const int step = w - sm.Left - sm.Right, x0 = dest.left + dm.Left;
        for (int i = 0; i <= (dest.Width() - dm.Left - dm.Right) / step; ++i)
            draw(Rect(x0 + i * step, dest.top, x0 + i * step + step, dest.bottom), 4);
        // Drawn last on purpose: the last middle tile may run into the far margin, and this end
        // piece has to cover it.
        draw(dest, 5);
        break;
    }
    case fmVCenterTile: {
        draw(dest, 6);
        const int step = h - sm.Top - sm.Bottom, y0 = dest.top + dm.Top;
        for (int i = 0; i <= (dest.Height() - dm.Top - dm.Bottom) / step; ++i)
            draw(Rect(dest.left, y0 + i * step, dest.right, y0 + i * step + step), 7);
        draw(dest, 8);
        break;
    }
    default:
        // Records a failure without returning, so the device context is still restored below.
        ADD_FAILURE() << "not a tiling fill mode";
    }
    RestoreDC(dc, saved);
}

} // namespace

TEST(SkinDrawing, TilingGivesThePixelsOfDrawingTileByTile)
{
    // Each part in each transparency kind, normal and grayed, at 96 and 144 dots per inch (the
    // second Margins element is scaled), with and without a clip rectangle; the rectangles are
    // no whole number of tiles, so the last ones overhang.
    struct Case {
        const char* name;
        const char* fill;
        const char* state;
        BYTE selector;
        TRect dest;
    };
    // The two Margins elements differ, left 2 and 3, top 1 and 2, so that confusing source with
    // destination margins shows up as different pixels. The cell's middle is 9 - 2 - 2 = 5 wide
    // and 7 - 1 - 1 = 5 high.
    const char* withMargins = "<State Left='2' Top='2' Width='9' Height='7'>"
                              "<Margins Left='2' Right='2' Top='1' Bottom='1'/>"
                              "<Margins Left='3' Right='2' Top='2' Bottom='1'/></State>";
    const Case cases[] = {
        {"tile 3x2", "tile", "<State Left='4' Top='3' Width='3' Height='2'/>", 0, TRect(2, 1, 45, 22)},
        {"tile with margins", "tile", withMargins, 0, TRect(1, 2, 46, 25)},
        {"tile with margins, middle column only", "tile", withMargins, 4, TRect(1, 2, 46, 25)},
        {"tile with margins, bottom row only", "tile", withMargins, 8, TRect(1, 2, 46, 25)},
        {"HCenterTile, 1-pixel middle", "HCenterTile",
         "<State Left='1' Top='1' Width='9' Height='12'><Margins Left='4' Right='4' Top='3' Bottom='3'/>"
         "<Margins Left='4' Right='4' Top='3' Bottom='3'/></State>",
         0, TRect(3, 2, 47, 23)},
        {"VCenterTile, 1-pixel middle", "VCenterTile",
         "<State Left='1' Top='1' Width='12' Height='9'><Margins Left='3' Right='3' Top='4' Bottom='4'/>"
         "<Margins Left='3' Right='3' Top='4' Bottom='4'/></State>",
         0, TRect(2, 1, 21, 29)},
    };
    struct Kind {
        const char* attributes;
        BYTE kind;
    };
    // A TransparentColor by itself makes a part colour-keyed, and no attribute at all makes it
    // opaque. The test asserts this for each part it reads, since a part of the wrong kind would
    // leave one way of drawing untested.
    const Kind kinds[] = {{"", tkOpaque}, {" TransparentColor='clFuchsia'", tkColorKey}, {" TransparentMode='Alpha'", tkAlpha}};
    // Not inside all the destinations: the VCenterTile one ends at x = 21, before this rectangle's
    // 30. Both limits have to be applied together there.
    const TRect clip(9, 4, 30, 19);
    TRig rig;
    for (const Case& c : cases)
        for (const Kind& k : kinds)
            for (int ppi : {96, 144})
                for (bool grayed : {false, true})
                    for (bool clipped : {false, true})
                        for (TPixelFormat pf : {pf32bit, pf16bit}) {
                            SCOPED_TRACE(::testing::Message() << c.name << ", kind " << int(k.kind) << ", " << ppi
                                                              << " dpi" << (grayed ? ", grayed" : "")
                                                              << (clipped ? ", clip rectangle" : "")
                                                              << (pf == pf16bit ? ", 16-bit destination" : ""));
                            // In force before the part is read and until both drawings are done,
                            // so that Draw and DrawTileByTile work with the same scaled margins.
                            TScreenResolution resolution(ppi);
                            auto part = rig.Part(AnsiString("<Part FillMode='") + c.fill + "'" + k.attributes +
                                                 "><Graphic Name='pattern.bmp'/>" + c.state + "</Part>");
                            ASSERT_EQ(part->TransparentMode, k.kind);
                            TSkinItemState* state = grayed ? part->FindState(false, false, false) : part->StateAt(0);
                            ASSERT_TRUE(state && state->Grayed == grayed);
                            const TRect* clipRect = clipped ? &clip : nullptr;
                            // Identical calls give two identical backgrounds. A varied background,
                            // unlike a plain one, also reveals wrong blending, key pixels that
                            // were painted, and changes outside the destination.
                            auto ours = Patterned(48, 30, 11, pf), tileByTile = Patterned(48, 30, 11, pf);
                            state->Draw(ours->Canvas(), c.dest, 0, c.selector, clipRect);
                            DrawTileByTile(state, tileByTile->Canvas()->Handle(), c.dest, c.selector, clipRect);
                            const long at = FirstDifference(AllBytes(*ours), AllBytes(*tileByTile));
                            const long bytes = pf == pf16bit ? 2 : 4;
                            // Turns the byte offset into a pixel: at 32 bits, byte 1000 is pixel
                            // 250, which in rows of 48 is column 10 of row 5. A row of 48 pixels
                            // takes 96 bytes at 16 bits, a multiple of four, so no padding upsets
                            // the sum.
                            ASSERT_EQ(at, -1) << "first difference at pixel " << at / bytes % 48 << "," << at / bytes / 48;
                        }
}

TEST(SkinDrawing, SmallTilesCostNoMoreThanLargeOnes)
{
    // Tile by tile, each of these paints makes one nine-grid draw per tile: thousands of GDI
    // calls, and in the colour-key and alpha kinds thousands of off-screen bitmaps. Through a
    // strip it takes a tile or two, the ends of the bar (about 90 calls when keyed) and a few
    // copies, at every depth of the destination.
    struct Case {
        const char* name;
        const char* part;
        TRect dest;
        // The default lets the cases that name no format run on a 32-bit destination.
        TPixelFormat format = pf32bit;
    };
    const Case cases[] = {
        {"1x1 keyed tile", "<Part FillMode='tile' TransparentColor='clFuchsia'><Graphic Name='pattern.bmp'/>"
                           "<State Left='1' Top='0' Width='1' Height='1'/></Part>",
         TRect(0, 0, 120, 30)},
        {"1x1 alpha tile", "<Part FillMode='tile' TransparentMode='Alpha'><Graphic Name='pattern.bmp'/>"
                           "<State Left='2' Top='0' Width='1' Height='1'/></Part>",
         TRect(0, 0, 120, 30)},
        {"1x1 opaque tile", "<Part FillMode='tile'><Graphic Name='pattern.bmp'/>"
                            "<State Left='1' Top='0' Width='1' Height='1'/></Part>",
         TRect(0, 0, 120, 30)},
        {"keyed 1-pixel middle column on a wide bar",
         "<Part FillMode='HCenterTile' TransparentColor='clFuchsia'><Graphic Name='pattern.bmp'/>"
         "<State Left='1' Top='1' Width='9' Height='12'><Margins Left='4' Right='4'/></State></Part>",
         TRect(0, 0, 600, 12)},
        {"alpha 1-pixel middle row on a tall bar",
         "<Part FillMode='VCenterTile' TransparentMode='Alpha'><Graphic Name='pattern.bmp'/>"
         "<State Left='1' Top='1' Width='12' Height='9'><Margins Top='4' Bottom='4'/></State></Part>",
         TRect(0, 0, 12, 400)},
        {"1x1 keyed tile, 16-bit destination",
         "<Part FillMode='tile' TransparentColor='clFuchsia'><Graphic Name='pattern.bmp'/>"
         "<State Left='1' Top='0' Width='1' Height='1'/></Part>",
         TRect(0, 0, 120, 30), pf16bit},
        {"1x1 opaque tile, 15-bit destination", "<Part FillMode='tile'><Graphic Name='pattern.bmp'/>"
                                               "<State Left='1' Top='0' Width='1' Height='1'/></Part>",
         TRect(0, 0, 120, 30), pf15bit},
        {"keyed 1-pixel middle column on a wide bar, 16-bit destination",
         "<Part FillMode='HCenterTile' TransparentColor='clFuchsia'><Graphic Name='pattern.bmp'/>"
         "<State Left='1' Top='1' Width='9' Height='12'><Margins Left='4' Right='4'/></State></Part>",
         TRect(0, 0, 600, 12), pf16bit},
    };
    TRig rig;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto part = rig.Part(c.part);
        auto b = Surface(c.dest.right, c.dest.bottom);
        b->SetPixelFormat(c.format);
        part->StateAt(0)->Draw(b->Canvas(), c.dest);   // the image is read and checked once
        // The result is checked inside the counted call, because a draw that gave up early would
        // need few calls and pass the limit below.
        const long calls = GdiCallsDuring([&] { EXPECT_TRUE(part->StateAt(0)->Draw(b->Canvas(), c.dest)); });
        // Comes before the upper limit because a negative count, meaning that counting failed,
        // would satisfy it.
        ASSERT_GE(calls, 0) << "the GDI calls cannot be counted";
        // One fixed limit for all the cases, well below their tile counts: 120 x 30 single pixels
        // are 3600 tiles, and the wide bar's middle is 600 - 4 - 4 = 592 pixels of 1-pixel
        // columns. Even a single call per tile would exceed it.
        EXPECT_LE(calls, 200);
    }
}
