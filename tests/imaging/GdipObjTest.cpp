// GDI+ declarations and the object layer: value helpers, status exceptions, loading from files
// and streams, kept GIF bytes, encoders and colour keys, on real GDI+ files.
#include "ChildProcess.h"
#include "ImagingTestData.h"
#include "TestGraphics.h"

#include <gtest/gtest.h>

namespace {

// Checks the GDI+ layer from the bottom up: plain value conversions, the mapping of status codes
// to exceptions, then loading, saving and editing real images. Files and streams are made on the
// spot, and results are judged by their bytes or by pixels read back as ARGB. DebugLines is the
// one piece of shared state: CaptureDebug fills it while the status test has it installed as the
// debug hook, and that test clears it before each case.
std::vector<std::string> DebugLines;
// Copies the text into a string, so the pointer need not stay valid after the call.
void CaptureDebug(const char* line) { DebugLines.emplace_back(line); }

const AnsiString PngSignature("\x89PNG\r\n\x1A\n", 8);

// Two pixels in one row, red then green, so index 1 of the decoded pixels is green in the loading
// test.
AnsiString RedGreenPng()
{
    TOwned<TGPBitmap> b(MakeArgbBitmap(2, 1, {0xFFFF0000, 0xFF00FF00}));
    return Encode(b.get(), ImageFormatPNG);
}

} // namespace

TEST(GDIPAPI, ValueHelpers)
{
    EXPECT_EQ(MakeColor(0x80, 0x10, 0x20, 0x30), 0x80102030u);
    EXPECT_EQ(MakeOpaqueColor(1, 2, 3), 0xFF010203u);
    // A COLORREF keeps red in its lowest byte and ARGB keeps it above green and blue, so the
    // conversion swaps red and blue and sets full alpha. The way back drops alpha: 0x80102030
    // becomes 0x302010.
    EXPECT_EQ(ColorRefToARGB(0x0000FF), 0xFFFF0000u);
    EXPECT_EQ(ARGBToColorRef(0x80102030), 0x302010u);
    // Rect holds right and bottom edges while TGPRect holds a size: 110 - 10 gives width 100 and
    // 70 - 20 gives height 50.
    TGPRect r = RectToGPRect(Rect(10, 20, 110, 70));
    EXPECT_EQ(r.X, 10);
    EXPECT_EQ(r.Y, 20);
    EXPECT_EQ(r.Width, 100);
    EXPECT_EQ(r.Height, 50);
    EXPECT_EQ(GPRectToRect(r), Rect(10, 20, 110, 70));
    TGPRectF f = RectToGPRectF(Rect(1, 2, 4, 8));
    EXPECT_FLOAT_EQ(f.Width, 3.0f);
    EXPECT_FLOAT_EQ(f.Height, 6.0f);

    TGPColorPalette p;
    // The size is in bytes. The header takes 8 and each entry 4, so 1032 bytes hold (1032 - 8) / 4
    // = 256 colours, and 8 bytes hold none.
    InitColorPalette(p, 1032);
    EXPECT_EQ(ColorPaletteData(p)->Count, 256u);
    EXPECT_EQ(p.Data.size(), 1032u);
    InitColorPalette(p, 8);
    EXPECT_EQ(ColorPaletteData(p)->Count, 0u);
    ColorPaletteData(p)->Flags = 7;
    // Changing the count keeps the flags already set, and the added entries start at zero.
    SetColorPaletteCount(p, 2);
    EXPECT_EQ(ColorPaletteData(p)->Flags, 7u);
    EXPECT_EQ(ColorPaletteData(p)->Entries[1], 0u);

    TGPEncoderParameters params;
    EXPECT_EQ(EncoderParametersToNative(params).Get()->Count, 0u);
    InitEncoderParameters(params, 2);
    SetEncoderParameter(params, 0, MakeEncoderParameter(EncoderQuality, 77));
    EncoderParameter outside = MakeEncoderParameter(EncoderQuality, 1);
    SetEncoderParameter(params, 5, outside);   // outside the array: ignored
    // The ignored parameter was not taken into the array, so its value still belongs to this test
    // and is freed here. Freeing also clears the pointer.
    FreeEncoderParameterValue(outside);
    EXPECT_EQ(outside.Value, nullptr);
    EXPECT_EQ(EncoderParameterCount(params), 2);
    TNativeEncoderParameters native = EncoderParametersToNative(params);
    // The count is the size given at initialisation, 2, although only slot 0 was filled.
    EXPECT_EQ(native.Get()->Count, 2u);
    EXPECT_TRUE(IsEqualGUID(native.Get()->Parameter[0].Guid, EncoderQuality));
    EXPECT_EQ(*static_cast<ULONG*>(native.Get()->Parameter[0].Value), 77u);
    EXPECT_EQ(native.Get()->Parameter[0].Type, ULONG(Gdiplus::EncoderParameterValueTypeLong));

    BYTE value[3] = {1, 2, 3};
    // The fields are id, length in bytes, type and value pointer, so 3 is the length and 4 the
    // type.
    PropertyItem item{0x5100, 3, 4, value};
    TGPPropertyItem copy = CopyPropertyItem(item);
    // Changing the source after the copy proves that the copy owns its bytes and does not point
    // into this array.
    value[0] = 9;
    EXPECT_EQ(copy.Id, 0x5100u);
    EXPECT_EQ(copy.Type, 4);
    EXPECT_EQ(copy.Value, (std::vector<BYTE>{1, 2, 3}));
}

TEST(GDIPAPI, EncodersByFormat)
{
    ImageCodecInfo png = GetEncoderByFormat(ImageFormatPNG);
    EXPECT_TRUE(IsEqualGUID(png.FormatID, ImageFormatPNG));
    EXPECT_FALSE(IsEqualGUID(png.Clsid, GUID_NULL));
    // A format without an encoder gives a zeroed record and no exception, so callers have to test
    // the result before using its Clsid.
    ImageCodecInfo none = GetEncoderByFormat(ImageFormatUndefined);
    EXPECT_TRUE(IsEqualGUID(none.FormatID, GUID_NULL));
    EXPECT_TRUE(IsEqualGUID(none.Clsid, GUID_NULL));
    TImageCodecInfoDynArray all;
    GetImageEncoders(all);
    // A lower bound, because the system may list more encoders than the built-in ones.
    EXPECT_GE(all.size(), 5u);   // BMP, JPEG, GIF, TIFF, PNG
}

TEST(GDIPOBJ, EveryFailedStatusRaisesItsException)
{
    struct Case {
        int status;
        const char* cls;
        const char* message;
    };
    // Several codes share a class, and 1 and 7 even share their text, so the class and the message
    // are both compared. Codes 3 and 5, for example, differ only in the message.
    const Case cases[] = {
        {1, "ExternalException", "GdiplusGenericError"},
        {2, "ArgumentException", "GdiplusInvalidParameter"},
        {3, "OutOfMemoryException", "GdiplusOutOfMemory"},
        {4, "InvalidOperationException", "GdiplusObjectBusy"},
        {5, "OutOfMemoryException", "GdiplusInsufficientBuffer"},
        {6, "NotImplementedException", "GdiplusNotImplemented"},
        {7, "ExternalException", "GdiplusGenericError"},
        {8, "InvalidOperationException", "GdiplusWrongState"},
        {9, "ExternalException", "GdiplusAborted"},
        {10, "FileNotFoundException", "GdiplusFileNotFound"},
        {11, "OverflowException", "GdiplusOverflow"},
        {12, "ExternalException", "GdiplusAccessDenied"},
        {13, "ArgumentException", "GdiplusUnknownImageFormat"},
        {14, "ArgumentException", "GdiplusFontFamilyNotFound"},
        {15, "ArgumentException", "GdiplusFontStyleNotFound"},
        {16, "ArgumentException", "GdiplusNotTrueTypeFont_NoName"},
        {17, "ExternalException", "GdiplusUnsupportedGdiplusVersion"},
        {18, "ExternalException", "GdiplusNotInitialized"},
        {19, "ArgumentException", "GdiplusPropertyNotFoundError"},
        {20, "ArgumentException", "GdiplusPropertyNotSupportedError"},
        {21, "ExternalException", "GdiplusUnknown"},
        {0, "ExternalException", "GdiplusUnknown"},
    };
    auto old = GDIPlusDebugOutput;
    // The hook is global to the process, so the previous one is kept in old and put back at the
    // end.
    GDIPlusDebugOutput = &CaptureDebug;
    TOwned<TGPBitmap> b(new TGPBitmap(1, 1, PixelFormat32bppARGB));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status);
        // Emptied for each case, so that a count of one below means this status wrote exactly one
        // line.
        DebugLines.clear();
        try {
            b->CheckStatus(static_cast<Status>(c.status));
            if (c.status != 0)
                ADD_FAILURE() << "no exception";
        } catch (const GDIPlusException& e) {
            // The catch takes the base class, so ClassName is what tells the derived exceptions
            // apart.
            EXPECT_STREQ(e.ClassName(), c.cls);
            EXPECT_EQ(e.Message(), c.message);
        }
        if (c.status == 0)
            continue;   // Ok passes without a line
        // The failed status stays readable on the object after the exception has been thrown.
        EXPECT_EQ(b->LastResult, static_cast<Status>(c.status));
        ASSERT_EQ(DebugLines.size(), 1u);
        // Status 2, for example, gives "GDIPlus Exception: 2 - GdiplusInvalidParameter".
        EXPECT_EQ(DebugLines[0], Format("GDIPlus Exception: %d - %s", c.status, c.message));
    }
    // Status 0 itself, as CreateStatusException maps it.
    try {
        RaiseStatusException(static_cast<Status>(0));
    } catch (const ExternalException& e) {
        EXPECT_EQ(e.Message(), "GdiplusUnknown");
    }
    GDIPlusDebugOutput = old;
}

TEST(GDIPOBJ, LoadsFromWideFileNamesStreamsAndByteCounts)
{
    AnsiString png = RedGreenPng();
    ASSERT_EQ(png.substr(0, 8), PngSignature);
    TTempFolder dir;
    // The name mixes accented Latin, Chinese and Cyrillic letters; a narrowing conversion that
    // lost one of them would not find the file.
    std::wstring name = dir.WriteFile(L"b\u00e9\u4e2d\u0416.png", png);
    TOwned<TGPImage> fromFile(TGPImage::FromFile(name));
    // FromFile returns the base pointer, but for a PNG the object behind it is a bitmap.
    ASSERT_TRUE(Is<TGPBitmap>(fromFile.get()));
    EXPECT_EQ(fromFile->GetSize(), TSize(2, 1));
    EXPECT_EQ(fromFile->SourceData, nullptr);   // only GIF, WMF and EMF keep their bytes
    EXPECT_EQ(ArgbPixels(fromFile.get()), (std::vector<ARGB>{0xFFFF0000, 0xFF00FF00}));
    TOwned<TGPBitmap> bitmap(new TGPBitmap(name));
    EXPECT_EQ(bitmap->GetSize(), TSize(2, 1));

    // From a class-library stream: a byte count, or the rest of the stream.
    TStringStream s("head" + png + "tail");
    s.SetPosition(4);
    TOwned<TGPImage> counted(TGPImage::FromStream(&s, static_cast<Int64>(png.size())));
    // Reading starts at the current position, after "head", and takes exactly the count given, so
    // the stream is left at the start of "tail".
    EXPECT_EQ(s.Position(), Int64(4 + png.size()));
    EXPECT_EQ(ArgbPixels(counted.get())[1], 0xFF00FF00u);
    TStringStream rest("xx" + png);
    rest.SetPosition(2);
    // A count of 0 means everything from the current position to the end, here the whole PNG after
    // the two leading bytes.
    TOwned<TGPBitmap> fromRest(new TGPBitmap(&rest, 0));
    EXPECT_EQ(rest.Position(), rest.Size());
    EXPECT_EQ(fromRest->GetSize(), TSize(2, 1));

    // Failed loads throw and do not return null, both for a missing file and for data that no
    // decoder recognises.
    EXPECT_THROW(TGPImage::FromFile(dir.Path() + L"missing.png"), GDIPlusException);
    TStringStream junk("not an image at all");
    EXPECT_THROW(TGPImage::FromStream(&junk), GDIPlusException);
}

TEST(GDIPOBJ, GifKeepsItsBytesUntilDrawnInto)
{
    AnsiString gif = MakeGif(2, 2, {{{0, 1, 2, 3}}});
    TTempFolder dir;
    std::wstring name = dir.WriteFile(L"one.gif", gif);
    TOwned<TGPImage> img(TGPImage::FromFile(name));
    // SourceData is dereferenced next, so the test stops here if no bytes were kept.
    ASSERT_NE(img->SourceData, nullptr);
    EXPECT_EQ(Bytes(*img->SourceData), gif);
    EXPECT_EQ(ArgbPixels(img.get()), (std::vector<ARGB>{0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFFFF}));
    EXPECT_EQ(Encode(img.get(), ImageFormatGIF), gif);                 // written unchanged
    EXPECT_EQ(Encode(img.get(), ImageFormatPNG).substr(0, 8), PngSignature);   // encoded anew
    img->Save(dir.Path() + L"copy.gif", ImageFormatGIF, nullptr);
    EXPECT_EQ(ReadBytes(dir.Path() + L"copy.gif"), gif);

    // No encoder: nothing is written, kept bytes or not.
    TMemoryStream out;
    EXPECT_THROW(img->Save(&out, ImageFormatIcon), ArgumentException);
    // The encoder has to be looked up before any output begins: the stream stays empty, and the
    // file version below does not even create its file.
    EXPECT_EQ(out.Size(), 0);
    EXPECT_THROW(img->Save(dir.Path() + L"x.ico", ImageFormatIcon, nullptr), ArgumentException);
    EXPECT_EQ(GetFileAttributesW((dir.Path() + L"x.ico").c_str()), INVALID_FILE_ATTRIBUTES);

    // A stream load keeps exactly the bytes it was given.
    TStringStream s(gif + "trailing");
    // The count ends before "trailing", so those bytes must not become part of the kept copy.
    TOwned<TGPBitmap> counted(new TGPBitmap(&s, static_cast<Int64>(gif.size())));
    ASSERT_NE(counted->SourceData, nullptr);
    EXPECT_EQ(Bytes(*counted->SourceData), gif);

    // Once drawn into, the kept bytes are no longer the picture.
    {
        TOwned<TGPGraphics> g(TGPGraphics::FromImage(img.get()));
        g->Clear(0xFF000000);
    }
    // The kept bytes must be dropped after drawing, or a later GIF save would write the old
    // picture instead of the black one.
    EXPECT_EQ(img->SourceData, nullptr);
}

TEST(GDIPOBJ, EncodersWriteTheirSignaturesAndReadBack)
{
    // Width and height differ, so swapped dimensions would be noticed after reading back.
    TOwned<TGPBitmap> b(MakeArgbBitmap(4, 2, std::vector<ARGB>(8, 0xFF336699)));
    struct Case {
        const GUID* format;
        AnsiString signature;
    };
    const Case cases[] = {{&ImageFormatJPEG, AnsiString("\xFF\xD8\xFF", 3)},
                          {&ImageFormatPNG, PngSignature},
                          {&ImageFormatTIFF, AnsiString()},
                          {&ImageFormatBMP, AnsiString("BM")}};
    for (const Case& c : cases) {
        AnsiString bytes = Encode(b.get(), *c.format);
        if (c.signature.empty())
            EXPECT_TRUE(bytes.substr(0, 4) == AnsiString("II*\0", 4) || bytes.substr(0, 4) == AnsiString("MM\0*", 4));
        else
            EXPECT_EQ(bytes.substr(0, c.signature.size()), c.signature);
        TStringStream in(bytes);
        TOwned<TGPImage> back(TGPImage::FromStream(&in));
        // The raw format is found by the decoder from the bytes, which confirms more than the
        // signature alone.
        EXPECT_TRUE(IsEqualGUID(back->GetRawFormat(), *c.format));
        EXPECT_EQ(back->GetSize(), TSize(4, 2));
    }
}

TEST(GDIPOBJ, MakeTransparentKeysOutExactlyOneColour)
{
    // A 24-bit bitmap made from a GDI bitmap handle.
    auto bmp = Surface(3, 2, clRed);
    // A 24-bit source cannot store alpha, so MakeTransparent has to turn it into 32-bit ARGB, as
    // checked below.
    bmp->SetPixelFormat(pf24bit);
    bmp->Canvas()->SetPixels(1, 0, clLime);
    // Red is 254 instead of 255, one step from the key. It must stay opaque, which shows that the
    // match has no tolerance.
    bmp->Canvas()->SetPixels(2, 1, TColor(0x0000FE));   // almost red
    TOwned<TGPBitmap> b(new TGPBitmap(bmp->Handle(), nullptr));
    b->MakeTransparent(ColorRefToARGB(0x0000FF));
    Gdiplus::PixelFormat pf = 0;
    GdipGetImagePixelFormat(b->NativeImage, &pf);
    EXPECT_EQ(pf, PixelFormat32bppARGB);
    EXPECT_EQ(b->GetSize(), TSize(3, 2));
    std::vector<ARGB> px = ArgbPixels(b.get());
    // Pixels are indexed as y * 3 + x: 0 and 3 are red and become transparent, 1 is the lime
    // pixel, and 5 is the almost red one at (2, 1).
    EXPECT_EQ(px[0] >> 24, 0u);
    EXPECT_EQ(px[1], 0xFF00FF00u);
    EXPECT_EQ(px[3] >> 24, 0u);
    EXPECT_EQ(px[5], 0xFFFE0000u);
}
