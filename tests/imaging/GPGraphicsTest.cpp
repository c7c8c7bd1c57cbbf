// Picture classes: the registry, each class saving in its own format, sharing, sizes, form data,
// drawing and conversion to and from bitmaps.
#include "ChildProcess.h"
#include "GPGraphics.h"
#include "ImagingTestData.h"
#include "TestGraphics.h"

#include <gtest/gtest.h>

namespace {

// Feeds tiny images with known pixels into the picture classes and checks the bytes, pixels and
// sizes that come out. PngOf turns a pixel list into PNG bytes and Saved captures what a graphic
// writes, so results can be compared in memory. The tests share no changing state: each builds its
// own pictures, streams and temporary folder, and can run alone or in another order.
const AnsiString PngSignature("\x89PNG\r\n\x1A\n", 8);

// Pixels are given row by row, and px must hold at least w * h of them, because MakeArgbBitmap
// copies w values for each row without checking the length.
AnsiString PngOf(const std::vector<ARGB>& px, int w, int h)
{
    TOwned<TGPBitmap> b(MakeArgbBitmap(w, h, px));
    return Encode(b.get(), ImageFormatPNG);
}

AnsiString Saved(TGraphic& g)
{
    TMemoryStream s;
    g.SaveToStream(&s);
    return Bytes(s);
}

// Draw is protected in the graphic classes; the tests call it directly.
class TOpenGraphic : public TGPGraphic {
public:
    using TGPGraphic::Draw;
};

} // namespace

TEST(GPGraphics, RegistersItsFormatsInOrder)
{
    // The picture registry can also hold classes from elsewhere, so the list is narrowed to
    // descendants of TGPGraphic. The filter keeps their relative order, which the comparison below
    // depends on.
    std::vector<TFileFormat> all = TPicture::FileFormats();
    std::vector<TFileFormat> ours;
    for (const TFileFormat& f : all)
        if (f.GraphicClass->InheritsFrom(TGPGraphic::StaticClass()))
            ours.push_back(f);
    struct Case {
        const char* ext;
        const char* description;
        TClass cls;
    };
    const Case cases[] = {{"jfif", "JPEG Image File", TJPEGImage::StaticClass()},
                          {"jpeg", "JPEG Image File", TJPEGImage::StaticClass()},
                          {"jpg", "JPEG Image File", TJPEGImage::StaticClass()},
                          {"png", "Portable Network Graphics", TPNGImage::StaticClass()},
                          {"gif", "GIF CompuServe GIF", TGIFImage::StaticClass()},
                          {"tif", "Tag Image File Format", TTIFImage::StaticClass()},
                          {"tiff", "Tag Image File Format", TTIFImage::StaticClass()}};
    // The sizes must match before the loop, since it uses the index of one list to read the other.
    ASSERT_EQ(ours.size(), std::size(cases));
    for (size_t i = 0; i < ours.size(); ++i) {
        EXPECT_EQ(ours[i].Extension, cases[i].ext);
        EXPECT_EQ(ours[i].Description, cases[i].description);
        EXPECT_EQ(ours[i].GraphicClass, cases[i].cls);
    }
    // The lookup takes the extension with a leading dot and in upper case, though it was
    // registered as plain "jpg".
    EXPECT_EQ(TPicture::FindGraphicClass(".JPG"), TJPEGImage::StaticClass());
}

TEST(GPGraphics, EachClassSavesInItsOwnFormat)
{
    TTempFolder dir;
    std::wstring png = dir.WriteFile(L"pic.png", PngOf({0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFFFF}, 2, 2));
    struct Case {
        TClass cls;
        AnsiString signature;
        const GUID* raw;
    };
    const Case cases[] = {{TJPEGImage::StaticClass(), AnsiString("\xFF\xD8\xFF", 3), &ImageFormatJPEG},
                          {TPNGImage::StaticClass(), PngSignature, &ImageFormatPNG},
                          {TGIFImage::StaticClass(), "GIF8", &ImageFormatGIF},
                          {TTIFImage::StaticClass(), "", &ImageFormatTIFF},
                          {TGPGraphic::StaticClass(), PngSignature, &ImageFormatPNG}};   // plain: the format it loaded
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cls->Name);
        TOwned<TGraphic> g(NewGraphic(c.cls));
        // Each class loads the same PNG, whatever its own format, so a different signature on
        // saving proves that the image was encoded again.
        g->LoadFromFile(png);
        AnsiString bytes = Saved(*g);
        // A TIFF may start with II (little-endian) or MM (big-endian), so either header is
        // accepted. The explicit length of 4 keeps the zero byte inside the literal.
        if (c.signature.empty())
            EXPECT_TRUE(bytes.substr(0, 4) == AnsiString("II*\0", 4) || bytes.substr(0, 4) == AnsiString("MM\0*", 4));
        else
            EXPECT_EQ(bytes.substr(0, c.signature.size()), c.signature);
        // The base class reads the result back, so the reported raw format comes from the bytes
        // and not from the class that wrote them.
        TStringStream in(bytes);
        TGPGraphic back;
        back.LoadFromStream(&in);
        EXPECT_TRUE(IsEqualGUID(back.Image()->GetRawFormat(), *c.raw));
        EXPECT_EQ(back.Width(), 2);
        EXPECT_EQ(back.Height(), 2);
        // JPEG is lossy, so exact colours are checked for the other formats only. Index 2 in a 2 x
        // 2 image is the left pixel of the second row, blue.
        if (c.raw != &ImageFormatJPEG) {
            EXPECT_EQ(ArgbPixels(back.Image())[2], 0xFF0000FFu);
        }
        // Through the picture registry by extension, and to a file.
        g->SaveToFile(dir.Path() + L"out.bin");
        // The name ends in .bin, yet the file must equal the stream save byte for byte: the class
        // decides the format, not the extension.
        EXPECT_EQ(ReadBytes(dir.Path() + L"out.bin"), bytes);
    }
}

TEST(GPGraphics, GifKeepsItsBytesOrGoesThroughTheQuantizer)
{
    AnsiString gif = MakeGif(2, 2, {{{0, 1, 2, 3}}});
    TStringStream in(gif);
    TGIFImage loaded;
    loaded.LoadFromStream(&in);
    EXPECT_EQ(Saved(loaded), gif);

    // From a bitmap with a transparent colour: quantized, the key still transparent.
    auto bmp = Surface(3, 2, clRed);
    // 24-bit pixels carry no alpha, so the transparent colour set below is the only source of
    // transparency.
    bmp->SetPixelFormat(pf24bit);
    bmp->Canvas()->SetPixels(1, 0, clLime);
    bmp->Canvas()->SetPixels(2, 1, clFuchsia);
    bmp->SetTransparentColor(clFuchsia);
    bmp->SetTransparent(true);
    TGIFImage fromBitmap;
    fromBitmap.Assign(bmp.get());
    AnsiString out = Saved(fromBitmap);
    EXPECT_EQ(out.substr(0, 4), "GIF8");
    TStringStream back(out);
    TOwned<TGPImage> img(TGPImage::FromStream(&back));
    std::vector<ARGB> px = ArgbPixels(img.get());
    EXPECT_EQ(px[0], 0xFFFF0000u);
    EXPECT_EQ(px[1], 0xFF00FF00u);
    // Index 5 is x 2, y 1 in a bitmap three pixels wide (1 * 3 + 2), the fuchsia one. Only its
    // alpha is tested, as the colour beneath a fully transparent pixel does not matter.
    EXPECT_EQ(px[5] >> 24, 0u);
}

TEST(GPGraphics, SharingEqualityAndSizes)
{
    TGPGraphic a, b;
    EXPECT_FALSE(a.Equals(&b));   // two distinct empty pictures
    TStringStream in(PngOf({0xFF102030}, 1, 1));
    a.LoadFromStream(&in);
    b.Assign(&a);
    // Assign shares the same image object between both pictures instead of copying the pixels.
    EXPECT_EQ(b.Image(), a.Image());
    EXPECT_TRUE(a.Equals(&b));
    // Self-assignment must not release the shared image before taking it again.
    a.Assign(&a);
    EXPECT_NE(a.Image(), nullptr);
    TBitmap notGP;
    EXPECT_FALSE(a.Equals(&notGP));

    try {
        a.SetWidth(5);
        ADD_FAILURE() << "no exception";
    } catch (const EInvalidGraphicOperation& e) {
        EXPECT_STREQ(e.what(), "Cannot change the size of This image type");
    }
    TGPGraphic blank;
    blank.SetWidth(4);   // empty: allowed
    EXPECT_TRUE(blank.Empty());
    blank.SetHeight(3);
    // A width alone creates nothing. The 4 x 3 bitmap appears once both dimensions are known, and
    // it must exist before its native handle is read below.
    ASSERT_FALSE(blank.Empty());
    Gdiplus::PixelFormat pf = 0;
    GdipGetImagePixelFormat(blank.Image()->NativeImage, &pf);
    EXPECT_EQ(pf, PixelFormat32bppARGB);
    EXPECT_EQ(blank.Image()->GetSize(), TSize(4, 3));
}

TEST(GPGraphics, FormDataRoundTripsEmptyAndFullPictures)
{
    TPNGImage empty;
    TMemoryStream e;
    empty.WriteData(&e);
    EXPECT_EQ(Bytes(e), AnsiString(4, '\0'));
    e.SetPosition(0);
    TPNGImage emptyBack;
    emptyBack.ReadData(&e);
    EXPECT_TRUE(emptyBack.Empty());

    TStringStream in(PngOf({0xFF112233, 0x80445566}, 2, 1));
    TPNGImage full;
    full.LoadFromStream(&in);
    TMemoryStream f;
    full.WriteData(&f);
    // The extra bytes show that ReadData stops at the end of its own data, as other form data may
    // follow in the same stream.
    f.WriteBuffer("tail", 4);
    f.SetPosition(0);
    TPNGImage fullBack;
    fullBack.ReadData(&f);
    EXPECT_EQ(f.Position(), f.Size() - 4);
    EXPECT_EQ(ArgbPixels(fullBack.Image())[1], 0x80445566u);

    TPicture pic;
    pic.SetGraphic(&full);
    TMemoryStream p;
    pic.WriteData(&p);
    p.SetPosition(0);
    TPicture picBack;
    picBack.ReadData(&p);
    // picBack starts without a graphic, so the class has to be recovered from the written data.
    ASSERT_TRUE(Is<TPNGImage>(picBack.Graphic()));
    EXPECT_EQ(picBack.Width(), 2);
}

TEST(GPGraphics, DrawsOnlyOnAnAllocatedCanvas)
{
    TStringStream in(PngOf({0xFFFF0000, 0xFF0000FF}, 2, 1));
    TOpenGraphic g;
    g.LoadFromStream(&in);
    // Nearest neighbour keeps the enlarged pixels pure red and blue; a smoothing mode could blend
    // them and break the exact comparisons.
    g.InterpolationMode = Gdiplus::InterpolationModeNearestNeighbor;
    auto s = Surface(10, 10, clWhite);
    TBitmap idle;
    idle.SetPixelFormat(pf32bit);
    idle.SetSize(4, 4);
    g.Draw(idle.Canvas(), Rect(0, 0, 4, 4));
    // Drawing on a canvas that has no handle yet must do nothing, and in particular must not
    // create the handle.
    EXPECT_FALSE(idle.Canvas()->HandleAllocated());
    s->Canvas()->StretchDraw(Rect(2, 2, 6, 4), &g);
    // The 2 x 1 image fills x 2 to 5 and y 2 to 3, so each source pixel covers a 2 x 2 block.
    // Right and bottom edges are exclusive, which leaves (6, 2) white. Px values hold red in the
    // low byte.
    EXPECT_EQ(Px(*s, 2, 2), 0x0000FFu);
    EXPECT_EQ(Px(*s, 5, 3), 0xFF0000u);
    EXPECT_EQ(Px(*s, 1, 1), 0xFFFFFFu);
    EXPECT_EQ(Px(*s, 6, 2), 0xFFFFFFu);
}

TEST(GPGraphics, BecomesABitmapKeepingAlpha)
{
    TStringStream in(PngOf({0x80FF0000, 0xFF00FF00}, 2, 1));
    TPNGImage png;
    png.LoadFromStream(&in);
    TBitmap b;
    b.Assign(&png);
    EXPECT_EQ(b.PixelFormat(), pf32bit);
    // The colour stays unmultiplied: half-transparent red premultiplied by its alpha would read
    // 0x80800000 here.
    EXPECT_EQ(static_cast<DWORD*>(b.ScanLine(0))[0], 0x80FF0000u);
    EXPECT_EQ(static_cast<DWORD*>(b.ScanLine(0))[1], 0xFF00FF00u);

    TOwned<TGPBitmap> opaque(MakeArgbBitmap(2, 1, {0xFFFF0000, 0xFF0000FF}));
    TStringStream jin(Encode(opaque.get(), ImageFormatBMP));
    TGPGraphic bmpPicture;
    bmpPicture.LoadFromStream(&jin);
    TBitmap b24;
    b24.Assign(&bmpPicture);
    // The picture loaded from BMP data has no alpha to preserve, so it becomes a 24-bit bitmap,
    // unlike the PNG above.
    EXPECT_EQ(b24.PixelFormat(), pf24bit);
    EXPECT_EQ(Px(b24, 1, 0), 0xFF0000u);

    TGPGraphic empty;
    TBitmap kept;
    kept.SetSize(3, 3);
    kept.Assign(&empty);   // an empty picture leaves the bitmap alone
    EXPECT_EQ(kept.Width(), 3);
}
