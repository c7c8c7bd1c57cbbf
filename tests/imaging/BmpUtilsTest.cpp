// Bitmap primitives on tiny fixtures, grayed drawing and the image loaders.
#include "BmpUtils.h"
#include "ChildProcess.h"
#include "ImagingTestData.h"
#include "TestGraphics.h"

#include <gtest/gtest.h>

namespace {

// Rows are written as TColor32, so this relies on Surface returning a 32-bit bitmap. The value
// goes in raw with alpha in the top byte: 0x40FF0000 is red at alpha 0x40.
std::unique_ptr<TBitmap> Filled32(int w, int h, TColor32 px)
{
    auto b = Surface(w, h, clBlack);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            static_cast<TColor32*>(b->ScanLine(y))[x] = px;
    return b;
}

// Returns the raw 32-bit value, alpha included, without checking bounds or format, so it may be
// used only on 32-bit bitmaps and with coordinates inside them.
TColor32 At(TBitmap& b, int x, int y) { return static_cast<TColor32*>(b.ScanLine(y))[x]; }

} // namespace

TEST(BmpUtils, AlphaIsSetOnlyOn32BitPixelsInsideTheBitmap)
{
    auto b = Filled32(3, 3, 0x00112233);
    SetBitmapRectAlpha(b.get(), Rect(1, 1, 10, 10), 0x80);   // reaches outside: clipped
    EXPECT_EQ(At(*b, 0, 0), 0x00112233u);
    EXPECT_EQ(At(*b, 1, 1), 0x80112233u);
    EXPECT_EQ(At(*b, 2, 2), 0x80112233u);
    // Right and bottom are exclusive, so this clips to the single pixel (0, 0). Only the top byte
    // changes: 0x00112233 becomes 0x40112233.
    SetBitmapRectAlpha(b.get(), Rect(-5, -5, 1, 1), 0x40);
    EXPECT_EQ(At(*b, 0, 0), 0x40112233u);
    SetBitmapAlpha(b.get(), 0xFF);
    EXPECT_EQ(At(*b, 2, 0), 0xFF112233u);
    auto rgb = Surface(2, 2, clRed);
    rgb->SetPixelFormat(pf24bit);
    // A 24-bit pixel has no alpha byte, so the call must leave the colour bytes alone. Red as a
    // COLORREF is 0x0000FF, with red in the low byte.
    SetBitmapAlpha(rgb.get(), 0);
    EXPECT_EQ(Px(*rgb, 1, 1), 0x0000FFu);
}

TEST(BmpUtils, RowCopiesAreClippedAndFormatChecked)
{
    TColor32 a[4] = {1, 2, 3, 4};
    // The array must end as {1, 1, 2, 3}. A plain forward copy would read pixels it had just
    // overwritten and give {1, 1, 1, 1}. The return value is the pixel count.
    EXPECT_EQ(MovePixels(a, a + 1, 3), 3);   // overlapping
    EXPECT_EQ(a[3], 3u);
    auto src = Filled32(3, 2, 0xFF000000);
    static_cast<TColor32*>(src->ScanLine(1))[2] = 0xFFABCDEF;
    auto dst = Filled32(4, 4, 0);
    // The source rectangle is cut to (1, 0)-(3, 2), so a 2 by 2 block lands at (2, 2): source (1,
    // 0) arrives there and source (2, 1) at (3, 3).
    CopyBitmapRect32(src.get(), dst.get(), Rect(1, 0, 9, 9), 2, 2);
    EXPECT_EQ(At(*dst, 3, 3), 0xFFABCDEFu);
    EXPECT_EQ(At(*dst, 2, 2), 0xFF000000u);
    EXPECT_EQ(At(*dst, 1, 1), 0u);
    CopyBitmapRect32(src.get(), dst.get(), Rect(2, 1, 1, 0), 0, 0);   // inverted: nothing
    EXPECT_EQ(At(*dst, 0, 0), 0u);

    auto same = Filled32(3, 2, 7);
    CopyBitmapPixels(same.get(), src.get());
    EXPECT_EQ(At(*same, 2, 1), 0xFFABCDEFu);
    auto rgb = Surface(3, 2, clLime);
    rgb->SetPixelFormat(pf24bit);
    CopyBitmapPixels(rgb.get(), src.get());   // 24 against 32 bits: nothing
    EXPECT_EQ(Px(*rgb, 2, 1), 0x00FF00u);
    auto rgb2 = Surface(3, 2, clNavy);
    rgb2->SetPixelFormat(pf24bit);
    // Size and format agree here, so the copy goes through at 24 bits too and navy turns to lime.
    CopyBitmapPixels(rgb2.get(), rgb.get());
    EXPECT_EQ(Px(*rgb2, 2, 1), 0x00FF00u);
}

TEST(BmpUtils, ExtractsRectanglesOfEveryFormat)
{
    // This source has a size but was given no pixel format, and extraction refuses it. The
    // output's own format and size, set beforehand, prove that a refusal leaves it as it was.
    TBitmap dev;
    dev.SetSize(4, 4);
    TBitmap untouched;
    untouched.SetPixelFormat(pf8bit);
    untouched.SetSize(2, 2);
    EXPECT_FALSE(ExtractBitmapRect(&dev, Rect(0, 0, 2, 2), &untouched));
    EXPECT_EQ(untouched.PixelFormat(), pf8bit);
    EXPECT_EQ(untouched.Width(), 2);

    // The left edge of 3 used below is not on a byte boundary at 1 or 4 bits per pixel, so these
    // formats also test that packed pixels are realigned, not just copied by whole bytes.
    for (TPixelFormat pf : {pf1bit, pf4bit, pf8bit, pf24bit, pf32bit}) {
        SCOPED_TRACE(pf);
        auto src = Surface(9, 5, clBlack);
        src->SetPixelFormat(pf);
        src->Canvas()->SetPixels(3, 2, clWhite);
        src->Canvas()->SetPixels(8, 4, clWhite);
        TBitmap part;
        EXPECT_TRUE(ExtractBitmapRect(src.get(), Rect(3, 2, 20, 20), &part));   // clipped to (3,2)-(9,5)
        EXPECT_EQ(part.PixelFormat(), pf);
        EXPECT_EQ(part.Width(), 6);
        EXPECT_EQ(part.Height(), 3);
        EXPECT_EQ(Px(part, 0, 0), 0xFFFFFFu);
        EXPECT_EQ(Px(part, 1, 0), 0x000000u);
        // The second white pixel, (8, 4) in the source, moves to (8 - 3, 4 - 2) = (5, 2), the last
        // pixel of the part.
        EXPECT_EQ(Px(part, 5, 2), 0xFFFFFFu);
        TBitmap flat;
        // Top equals bottom, so the rectangle is empty. That counts as success with a bitmap of
        // height 0, unlike the refused source above.
        EXPECT_TRUE(ExtractBitmapRect(src.get(), Rect(1, 1, 4, 1), &flat));
        EXPECT_EQ(flat.Height(), 0);
    }
}

TEST(BmpUtils, GrayscaleKeepsKeyPixelsAndAlpha)
{
    auto b = Surface(3, 1, clWhite);
    b->SetPixelFormat(pf8bit);
    b->Canvas()->SetPixels(0, 0, clRed);
    // An 8-bit bitmap comes back as 24-bit. Pure red becomes gray 77 and pure lime, further down,
    // 149, while white stays white.
    GrayscaleBitmap(b.get(), clNone);
    EXPECT_EQ(b->PixelFormat(), pf24bit);
    EXPECT_EQ(Px(*b, 0, 0), RGB(77, 77, 77));
    EXPECT_EQ(Px(*b, 1, 0), 0xFFFFFFu);

    auto k = Surface(2, 1, clRed);
    k->SetPixelFormat(pf24bit);
    k->Canvas()->SetPixels(1, 0, clLime);
    GrayscaleBitmap(k.get(), clRed);
    EXPECT_EQ(Px(*k, 0, 0), 0x0000FFu);
    EXPECT_EQ(Px(*k, 1, 0), RGB(149, 149, 149));

    auto a = Filled32(2, 2, 0x40FF0000);
    // The result is a new bitmap of the rectangle's size that the caller must free. Red 0xFF turns
    // into 0x4D, which is 77, in all three colour channels.
    std::unique_ptr<TBitmap> g2(CreateGrayedBitmap(a.get(), Rect(1, 1, 2, 2), tkAlpha, clNone));
    EXPECT_EQ(g2->PixelFormat(), pf32bit);
    EXPECT_EQ(g2->Width(), 1);
    EXPECT_EQ(At(*g2, 0, 0), 0x404D4D4Du);   // alpha kept, red grayed

    auto key = Surface(2, 1, clFuchsia);
    key->SetPixelFormat(pf24bit);
    key->Canvas()->SetPixels(1, 0, clRed);
    std::unique_ptr<TBitmap> g0(CreateGrayedBitmap(key.get(), Rect(0, 0, 2, 1), tkOpaque, clFuchsia));
    EXPECT_EQ(g0->PixelFormat(), pf24bit);
    EXPECT_NE(Px(*g0, 0, 0), 0xFF00FFu);   // opaque: everything grayed
    std::unique_ptr<TBitmap> g1(CreateGrayedBitmap(key.get(), Rect(0, 0, 2, 1), tkColorKey, clFuchsia));
    EXPECT_EQ(Px(*g1, 0, 0), 0xFF00FFu);   // colour key: the key stays transparent
    EXPECT_EQ(Px(*g1, 1, 0), RGB(77, 77, 77));
    EXPECT_EQ(CreateGrayedBitmap(nullptr, Rect(0, 0, 1, 1), 0, clNone), nullptr);
}

TEST(BmpUtils, DrawsGraphicsGrayed)
{
    TOwned<TGPBitmap> red(MakeArgbBitmap(2, 2, std::vector<ARGB>(4, 0xFFFF0000)));
    TStringStream png(Encode(red.get(), ImageFormatPNG));
    TGPGraphic pic;
    pic.LoadFromStream(&png);
    auto s = Surface(10, 10, clWhite);
    DrawGraphicGrayed(s->Canvas(), &pic, Rect(2, 2, 6, 6));
    COLORREF c = Px(*s, 3, 3);
    EXPECT_EQ(GetRValue(c), GetGValue(c));
    // The tolerance accepts 74 to 78 for the decoded PNG, while the plain bitmap below must give
    // exactly 77.
    EXPECT_NEAR(GetRValue(c), 76, 2);
    EXPECT_EQ(Px(*s, 1, 1), 0xFFFFFFu);

    auto bmp = Surface(2, 2, clRed);
    bmp->SetPixelFormat(pf24bit);
    DrawGraphicGrayed(s->Canvas(), bmp.get(), Rect(6, 6, 8, 8));
    EXPECT_EQ(Px(*s, 7, 7), RGB(77, 77, 77));
    EXPECT_EQ(Px(*bmp, 0, 0), 0x0000FFu);   // the graphic itself is unchanged
}

TEST(BmpUtils, LoadersPickTheirResults)
{
    TTempFolder dir;
    TOwned<TGPBitmap> alpha(MakeArgbBitmap(2, 1, {0x80FF0000, 0xFF00FF00}));
    std::wstring png = dir.WriteFile(L"alpha.png", Encode(alpha.get(), ImageFormatPNG));
    TOwned<TGPBitmap> solid(MakeArgbBitmap(2, 1, {0xFFFF0000, 0xFF0000FF}));
    std::wstring jpg = dir.WriteFile(L"solid.jpg", Encode(solid.get(), ImageFormatJPEG));
    std::wstring gif = dir.WriteFile(L"anim.gif", MakeGif(2, 2, {{{0, 0, 0, 0}, 5}, {{1, 1, 1, 1}, 5}}));
    std::wstring bmp = dir.Path() + L"plain.bmp";
    Surface(3, 2, clBlue)->SaveToFile(bmp);

    std::unique_ptr<TGraphic> a(LoadPNGGraphic(png));
    auto* ab = dynamic_cast<TBitmap*>(a.get());
    ASSERT_NE(ab, nullptr);
    EXPECT_EQ(ab->PixelFormat(), pf32bit);
    // The colour must come back unmultiplied: red premultiplied by alpha 0x80 would read
    // 0x80800000 instead.
    EXPECT_EQ(At(*ab, 0, 0), 0x80FF0000u);   // alpha kept
    EXPECT_EQ(At(*ab, 1, 0), 0xFF00FF00u);
    std::unique_ptr<TGraphic> j(LoadPNGGraphic(jpg));
    ASSERT_TRUE(Is<TBitmap>(j.get()));
    EXPECT_EQ(static_cast<TBitmap*>(j.get())->PixelFormat(), pf24bit);
    std::unique_ptr<TGraphic> g(LoadPNGGraphic(gif));
    ASSERT_TRUE(Is<TBitmap>(g.get()));   // one frame dimension: frame 0 as a bitmap
    EXPECT_EQ(Px(*static_cast<TBitmap*>(g.get()), 0, 0), 0x0000FFu);
    EXPECT_EQ(LoadPNGGraphic(dir.Path() + L"missing.png"), nullptr);

    std::unique_ptr<TGPGraphic> gp(LoadGPGraphic(png));
    ASSERT_NE(gp, nullptr);
    EXPECT_TRUE(gp->Editable());
    EXPECT_EQ(gp->Width(), 2);
    EXPECT_EQ(LoadGPGraphic(dir.Path() + L"missing.png"), nullptr);

    std::unique_ptr<TBitmap> b(LoadBitmapFile(bmp));
    EXPECT_EQ(b->PixelFormat(), pf24bit);
    EXPECT_EQ(Px(*b, 2, 1), 0xFF0000u);
    // A missing file raises an exception here, whereas the two loaders above return null, so
    // callers need different error handling.
    EXPECT_THROW(LoadBitmapFile(dir.Path() + L"missing.bmp"), EFOpenError);
}
