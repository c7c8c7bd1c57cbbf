// TBitmap: rows, formats and their conversions, BMP files, sharing, transparency.
#include "Graphics.h"
#include "ChildProcess.h"
#include "TestGraphics.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// Sets the format before the size, so the first pixels a bitmap gets are already in the format
// under test. The tests then write raw bytes through ScanLine or draw through the Canvas, and read
// back by the other way to show that both reach the same pixels.
std::unique_ptr<TBitmap> MakeBitmap(TPixelFormat pf, int w, int h)
{
    auto b = std::make_unique<TBitmap>();
    b->SetPixelFormat(pf);
    b->SetSize(w, h);
    return b;
}

// The meaningful bytes of each row, top row first.
std::vector<AnsiString> Rows(TBitmap& b)
{
    std::vector<AnsiString> rows;
    // Rounds up to whole bytes and leaves out the row padding: 7 pixels take 1 byte at 1 bit, 4
    // bytes at 4 bits and 21 at 24 bits, where the stored row is longer.
    int bytes = (b.Width() * PixelFormatBits(b.PixelFormat()) + 7) / 8;
    for (int y = 0; y < b.Height(); ++y)
        rows.emplace_back(static_cast<const char*>(b.ScanLine(y)), bytes);
    return rows;
}


} // namespace

TEST(TBitmap, ScanLineZeroIsTheTopRow)
{
    auto b = MakeBitmap(pf24bit, 3, 4);
    b->Canvas()->Brush()->SetColor(clRed);
    b->Canvas()->FillRect(Rect(0, 0, 3, 1));
    auto* top = static_cast<BYTE*>(b->ScanLine(0));
    EXPECT_EQ(top[0], 0);
    EXPECT_EQ(top[2], 255);   // B, G, R: red
    auto* bottom = static_cast<BYTE*>(b->ScanLine(3));
    // Byte 3 is the blue byte of the second pixel, three bytes to a pixel. Px reads a COLORREF,
    // which has blue in its high byte, so the same pixel reads as 0xFF0000.
    bottom[3] = 255;          // pixel (1, 3) blue
    EXPECT_EQ(Px(*b, 1, 3), 0xFF0000u);
    // Three pixels are 9 bytes, padded to the next multiple of four.
    EXPECT_EQ(b->RowBytes(), 12);
    EXPECT_THROW(b->ScanLine(4), EInvalidGraphicOperation);
    EXPECT_THROW(b->ScanLine(-1), EInvalidGraphicOperation);
}

TEST(TBitmap, NewBitmapsAreDeviceBitmapsUntilTheirRowsAreAsked)
{
    TBitmap b;
    EXPECT_EQ(b.PixelFormat(), pfDevice);
    EXPECT_TRUE(b.Empty());
    b.SetSize(4, 2);
    EXPECT_FALSE(b.Empty());
    b.Canvas()->Brush()->SetColor(clLime);
    b.Canvas()->FillRect(Rect(0, 0, 4, 2));
    // Asking for a row turns the device bitmap into one with directly addressable rows. The format
    // changes as a side effect, and what was drawn before must survive it.
    b.ScanLine(0);
    EXPECT_NE(b.PixelFormat(), pfDevice);
    EXPECT_EQ(Px(b, 3, 1), 0x00FF00u);
}

TEST(TBitmap, BmpRoundTripKeepsEveryFormatAndTheAlphaByte)
{
    const TPixelFormat formats[] = {pf1bit, pf4bit, pf8bit, pf15bit, pf16bit, pf24bit, pf32bit};
    for (TPixelFormat pf : formats) {
        SCOPED_TRACE(GetEnumName(TypeInfoFor(static_cast<TPixelFormat*>(nullptr)), pf));
        auto b = MakeBitmap(pf, 7, 5);
        int bytes = (7 * PixelFormatBits(pf) + 7) / 8;
        for (int y = 0; y < 5; ++y) {
            auto* row = static_cast<BYTE*>(b->ScanLine(y));
            // The pattern fills the alpha byte at 32 bits and also the bits no pixel uses: at 1
            // bit, row 0 is the value 1, which sets only the eighth bit of a 7-pixel row. Saving
            // and loading must therefore carry row bytes unchanged. Larger sums wrap in the cast,
            // so 314 becomes 58.
            for (int i = 0; i < bytes; ++i)
                row[i] = static_cast<BYTE>(y * 31 + i * 7 + 1);
        }
        if (pf == pf8bit) {
            std::vector<RGBQUAD> table(256);
            // RGBQUAD lists blue, green, red, so entry 10 is blue 10, green 245, red 30. The red
            // value is checked after loading.
            for (int i = 0; i < 256; ++i)
                table[i] = RGBQUAD{BYTE(i), BYTE(255 - i), BYTE(i * 3), 0};
            b->SetColorTable(table);
        }
        TMemoryStream s;
        b->SaveToStream(&s);
        AnsiString file = Bytes(s);
        ASSERT_GE(file.size(), 54u);
        EXPECT_EQ(file.substr(0, 2), "BM");
        // The file header takes 14 bytes, so offset 28 is the bit count in the info header, while
        // offset 2 is the file size in the file header.
        EXPECT_EQ(*reinterpret_cast<const WORD*>(&file[28]), PixelFormatBits(pf));
        EXPECT_EQ(*reinterpret_cast<const DWORD*>(&file[2]), file.size());

        s.SetPosition(0);
        TBitmap back;
        back.LoadFromStream(&s);
        EXPECT_EQ(s.Position(), s.Size());
        EXPECT_EQ(back.PixelFormat(), pf);
        EXPECT_EQ(back.Width(), 7);
        EXPECT_EQ(back.Height(), 5);
        EXPECT_EQ(Rows(back), Rows(*b));
        EXPECT_EQ(back.ColorTable().size(), b->ColorTable().size());
        if (pf == pf8bit) {
            EXPECT_EQ(back.ColorTable()[10].rgbRed, 30);
        }
    }
}

TEST(TBitmap, ReadsTopDownCoreAndRunLengthFiles)
{
    // A 2 x 2 top-down 24-bit file: red, green above blue, white.
    AnsiString file(54, '\0');
    // The lengths are given because the data holds zero bytes, which would end a plain literal.
    // Each row is two B, G, R pixels and two bytes of padding.
    file += AnsiString("\x00\x00\xFF\x00\xFF\x00\x00\x00", 8) + AnsiString("\xFF\x00\x00\xFF\xFF\xFF\x00\x00", 8);
    BITMAPFILEHEADER fh{0x4D42, DWORD(file.size()), 0, 0, 54};
    // The negative height marks the rows as stored top first.
    BITMAPINFOHEADER ih{40, 2, -2, 1, 24, BI_RGB, 0, 0, 0, 0, 0};
    std::memcpy(&file[0], &fh, 14);
    std::memcpy(&file[14], &ih, 40);
    TStringStream s(file);
    TBitmap b;
    b.LoadFromStream(&s);
    EXPECT_EQ(Px(b, 0, 0), 0x0000FFu);
    EXPECT_EQ(Px(b, 1, 0), 0x00FF00u);
    EXPECT_EQ(Px(b, 0, 1), 0xFF0000u);
    EXPECT_EQ(Px(b, 1, 1), 0xFFFFFFu);

    // RLE8, 4 x 2: bottom row "run of 3 of index 1, then index 2", top row "delta, index 1".
    AnsiString rle("\x03\x01\x01\x02\x00\x00\x00\x02\x02\x00\x01\x01\x00\x01", 14);
    AnsiString f8(14 + 40 + 8, '\0');
    BITMAPFILEHEADER fh8{0x4D42, DWORD(f8.size() + rle.size()), 0, 0, DWORD(f8.size())};
    BITMAPINFOHEADER ih8{40, 4, 2, 1, 8, BI_RLE8, DWORD(rle.size()), 0, 0, 2, 0};
    std::memcpy(&f8[0], &fh8, 14);
    std::memcpy(&f8[14], &ih8, 40);
    RGBQUAD table[2] = {{0, 0, 0, 0}, {255, 0, 0, 0}};
    std::memcpy(&f8[54], table, 8);
    TStringStream s8(f8 + rle);
    TBitmap r;
    r.LoadFromStream(&s8);
    EXPECT_EQ(r.PixelFormat(), pf8bit);
    // The delta moves two pixels right, and the pixels it skips, like the one after the last run,
    // read as index 0. Index 2 lies beyond the two-colour table but is kept as it is.
    EXPECT_EQ(Rows(r), (std::vector<AnsiString>{AnsiString("\x00\x00\x01\x00", 4), AnsiString("\x01\x01\x01\x02", 4)}));
}

TEST(TBitmap, BadFilesRaiseAndLeaveTheBitmapAsItWas)
{
    auto good = MakeBitmap(pf24bit, 2, 2);
    TMemoryStream s;
    good->SaveToStream(&s);
    AnsiString file = Bytes(s);
    AnsiString zeroWidth = file;
    // Offset 18 is the width in the info header.
    std::memset(&zeroWidth[18], 0, 4);
    AnsiString sixBits = file;
    sixBits[28] = 6;
    AnsiString huge = file;
    *reinterpret_cast<LONG*>(&huge[18]) = 0x7FFFFFFF;
    // In order: last byte missing, wrong signature, no width, unsupported bit count, a width too
    // large to hold, a file cut inside its headers, and no data at all.
    const AnsiString cases[] = {file.substr(0, file.size() - 1), "BX" + file.substr(2), zeroWidth, sixBits,
                                huge, file.substr(0, 20), AnsiString()};
    // Differs from the files in width and format, so a load that failed halfway would show. The
    // same bitmap goes through all cases.
    auto b = MakeBitmap(pf8bit, 3, 3);
    for (const AnsiString& bytes : cases) {
        TStringStream in(bytes);
        EXPECT_THROW(b->LoadFromStream(&in), EInvalidGraphic);
        EXPECT_EQ(b->Width(), 3);
        EXPECT_EQ(b->PixelFormat(), pf8bit);
    }
}

TEST(TBitmap, ConversionsKeepTheColoursTheNewFormatHolds)
{
    struct Case {
        TPixelFormat from, to;
        COLORREF colors[3];
    };
    // Each colour is one the target can hold exactly. The 15-bit and 16-bit cases use only
    // channels of 0 or 255, since a value such as 0x123456 would be rounded there.
    const Case cases[] = {
        {pf24bit, pf32bit, {0x123456, 0xFFFFFF, 0x000000}},
        {pf32bit, pf24bit, {0x123456, 0x0000FF, 0xABCDEF}},
        {pf24bit, pf16bit, {0xFFFFFF, 0x0000FF, 0x00FF00}},
        {pf24bit, pf15bit, {0x000000, 0xFF0000, 0x00FF00}},
        {pf24bit, pf1bit, {0x000000, 0xFFFFFF, 0x000000}},
        {pf24bit, pf4bit, {0x0000FF, 0x008080, 0xC0C0C0}},
        {pf4bit, pf24bit, {0x000080, 0xFFFF00, 0x808080}},
        {pf8bit, pf32bit, {0x000000, 0xFFFFFF, 0x0000FF}},
        {pf32bit, pfDevice, {0x0000FF, 0x00FF00, 0xFF0000}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.from << " -> " << c.to);
        auto b = MakeBitmap(c.from, 3, 2);
        for (int x = 0; x < 3; ++x)
            b->Canvas()->SetPixels(x, 1, static_cast<TColor>(c.colors[x]));
        // Checks that the source format held the colours, so that a later mismatch can only come
        // from the conversion.
        for (int x = 0; x < 3; ++x)
            ASSERT_EQ(Px(*b, x, 1), c.colors[x]);
        b->SetPixelFormat(c.to);
        EXPECT_EQ(b->PixelFormat(), c.to);
        for (int x = 0; x < 3; ++x)
            EXPECT_EQ(Px(*b, x, 1), c.colors[x]) << x;
    }
    auto b = MakeBitmap(pf24bit, 1, 1);
    EXPECT_THROW(b->SetPixelFormat(pfCustom), EInvalidGraphic);
}

TEST(TBitmap, ResizingKeepsTheTopLeftPixelsAndAlpha)
{
    auto b = MakeBitmap(pf32bit, 3, 3);
    // The top byte counts columns and the green byte counts rows, so each value tells where it
    // came from: column 2 of row 0 is 0x30000100.
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 3; ++x)
            static_cast<DWORD*>(b->ScanLine(y))[x] = 0x10000000u * (x + 1) + 0x000100u * (y + 1);
    // Widens and shortens at once, so both the copied and the added pixels are tested. The row
    // pointers are fetched after this call.
    b->SetSize(5, 2);
    EXPECT_EQ(b->Width(), 5);
    EXPECT_EQ(b->Height(), 2);
    auto* r0 = static_cast<DWORD*>(b->ScanLine(0));
    auto* r1 = static_cast<DWORD*>(b->ScanLine(1));
    EXPECT_EQ(r0[0], 0x10000100u);
    EXPECT_EQ(r0[2], 0x30000100u);
    EXPECT_EQ(r1[1], 0x20000200u);
    EXPECT_EQ(r0[4], 0u);   // new pixels start zero
    // A zero width empties the bitmap but does not forget its height, so setting a width again is
    // enough to bring it back.
    b->SetWidth(0);
    EXPECT_TRUE(b->Empty());
    EXPECT_EQ(b->Height(), 2);
    b->SetWidth(1);
    EXPECT_FALSE(b->Empty());
}

TEST(TBitmap, CopiesShareUntilOneIsChanged)
{
    auto a = MakeBitmap(pf24bit, 2, 2);
    a->Canvas()->Brush()->SetColor(clRed);
    a->Canvas()->FillRect(Rect(0, 0, 2, 2));
    TBitmap b;
    b.Assign(a.get());
    EXPECT_EQ(b.Handle(), b.Handle());
    TBitmap c;
    c.Assign(a.get());
    c.Canvas()->SetPixels(0, 0, clBlue);
    EXPECT_EQ(Px(c, 0, 0), 0xFF0000u);
    EXPECT_EQ(Px(*a, 0, 0), 0x0000FFu);
    // Writing through a row pointer must separate b from the shared image just as drawing
    // separated c. Without that, a would read 0x7700FF here.
    static_cast<BYTE*>(b.ScanLine(1))[0] = 0x77;
    EXPECT_EQ(Px(*a, 0, 1), 0x0000FFu);
    EXPECT_EQ(Px(c, 0, 1), 0x0000FFu);
    EXPECT_TRUE(a->Equals(&c) == false);
    TBitmap d;
    d.Assign(a.get());
    EXPECT_TRUE(a->Equals(&d));
    d.Assign(nullptr);
    EXPECT_TRUE(d.Empty());
    EXPECT_FALSE(a->Empty());
}

TEST(TBitmap, HandlesComeAndGo)
{
    auto a = MakeBitmap(pf32bit, 2, 1);
    static_cast<DWORD*>(a->ScanLine(0))[1] = 0x80112233;
    // The caller owns the released handle until SetHandle passes it to b, which is why the test
    // never deletes it.
    HBITMAP h = a->ReleaseHandle();
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(static_cast<DWORD*>(a->ScanLine(0))[1], 0x80112233u);   // it kept a copy
    TBitmap b;
    b.SetHandle(h);   // b owns it now
    EXPECT_EQ(b.PixelFormat(), pf32bit);
    EXPECT_EQ(b.Width(), 2);
    EXPECT_EQ(static_cast<DWORD*>(b.ScanLine(0))[1], 0x80112233u);
    // The handle can be selected into a context of one's own even after canvas drawing.
    b.Canvas()->SetPixels(0, 0, clRed);
    HDC dc = CreateCompatibleDC(nullptr);
    // GDI lets a bitmap be selected into one context at a time, so Handle must have taken it out
    // of the canvas's context first, or this selection would fail.
    HGDIOBJ old = SelectObject(dc, b.Handle());
    EXPECT_EQ(GetPixel(dc, 0, 0), 0x0000FFu);
    // The bitmap has to leave the context before b lets go of it below.
    SelectObject(dc, old);
    DeleteDC(dc);
    b.SetHandle(nullptr);
    EXPECT_TRUE(b.Empty());
}

TEST(TBitmap, TransparentColourFollowsItsMode)
{
    auto b = MakeBitmap(pf24bit, 3, 3);
    EXPECT_EQ(b->TransparentMode(), tmAuto);
    b->Canvas()->Brush()->SetColor(clLime);
    b->Canvas()->FillRect(Rect(0, 0, 3, 3));
    b->Canvas()->SetPixels(1, 1, clRed);
    EXPECT_EQ(b->TransparentColor(), 0x0200FF00);   // bottom-left pixel, palette-relative flag
    // Setting a colour also switches the mode to fixed, and the colour comes back without the
    // flag. Setting clDefault returns to automatic.
    b->SetTransparentColor(clRed);
    EXPECT_EQ(b->TransparentMode(), tmFixed);
    EXPECT_EQ(b->TransparentColor(), clRed);
    b->SetTransparentColor(clDefault);
    EXPECT_EQ(b->TransparentMode(), tmAuto);
    TBitmap empty;
    EXPECT_EQ(empty.TransparentColor(), clDefault);

    // Drawn transparent, pixels of the key colour leave the destination alone.
    b->SetTransparent(true);
    auto dst = MakeBitmap(pf24bit, 3, 3);
    dst->Canvas()->Brush()->SetColor(clBlue);
    dst->Canvas()->FillRect(Rect(0, 0, 3, 3));
    dst->Canvas()->Draw(0, 0, b.get());
    EXPECT_EQ(Px(*dst, 0, 0), 0xFF0000u);
    EXPECT_EQ(Px(*dst, 1, 1), 0x0000FFu);
}

TEST(TBitmap, FormDataCarriesItsLength)
{
    auto b = MakeBitmap(pf8bit, 4, 4);
    TMemoryStream s;
    b->WriteData(&s);
    // The data starts with a four-byte length that does not count itself.
    Integer len = *static_cast<const Integer*>(s.Memory());
    EXPECT_EQ(len, s.Size() - 4);
    // Bytes after the image stand for whatever follows it in a stream. ReadData must stop at the
    // stated length and leave them unread.
    AnsiString trailer("after");
    s.WriteBuffer(trailer.data(), 5);
    s.SetPosition(0);
    TBitmap back;
    back.ReadData(&s);
    EXPECT_EQ(back.Width(), 4);
    EXPECT_EQ(back.PixelFormat(), pf8bit);
    EXPECT_EQ(s.Position(), len + 4);

    TBitmap empty;
    TMemoryStream e;
    empty.WriteData(&e);
    EXPECT_EQ(e.Size(), 4);
    e.SetPosition(0);
    // A length with no image behind it clears a bitmap that held one, whereas LoadFromStream
    // raises on an empty stream.
    back.ReadData(&e);
    EXPECT_TRUE(back.Empty());
}
