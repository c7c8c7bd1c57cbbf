// Colours, character sets, fonts, pens, brushes and the canvas, checked pixel by pixel on
// memory device contexts.
#include "Graphics.h"
#include "TestGraphics.h"

#include <gtest/gtest.h>

#include <thread>


// Runs each row through the lookup by name, the lookup by value and the two string conversions.
// The reverse direction works because no two rows share a value: a second name for one colour
// would come back as the first and fail.
TEST(Colors, IdentifierTableBothWays)
{
    struct Case {
        const char* ident;
        TColor value;
    };
    // Plain colours are laid out as 0x00BBGGRR, so clRed is 0x0000FF and clBlue is 0xFF0000.
    // System colours carry 0xFF in the top byte and the Windows colour index in the low one:
    // clBtnFace ends in 0F because COLOR_BTNFACE is 15. The run skips index 0x19. The casts are
    // there because a literal such as 0xFF000000 is too large for int and so has an unsigned type.
    const Case cases[] = {
        {"clBlack", 0x000000},          {"clMaroon", 0x000080},       {"clGreen", 0x008000},
        {"clOlive", 0x008080},          {"clNavy", 0x800000},         {"clPurple", 0x800080},
        {"clTeal", 0x808000},           {"clGray", 0x808080},         {"clSilver", 0xC0C0C0},
        {"clRed", 0x0000FF},            {"clLime", 0x00FF00},         {"clYellow", 0x00FFFF},
        {"clBlue", 0xFF0000},           {"clFuchsia", 0xFF00FF},      {"clAqua", 0xFFFF00},
        {"clWhite", 0xFFFFFF},          {"clMoneyGreen", 0xC0DCC0},   {"clSkyBlue", 0xF0CAA6},
        {"clCream", 0xF0FBFF},          {"clMedGray", 0xA4A0A0},      {"clNone", 0x1FFFFFFF},
        {"clDefault", 0x20000000},      {"clScrollBar", TColor(0xFF000000)},
        {"clBackground", TColor(0xFF000001)},      {"clActiveCaption", TColor(0xFF000002)},
        {"clInactiveCaption", TColor(0xFF000003)}, {"clMenu", TColor(0xFF000004)},
        {"clWindow", TColor(0xFF000005)},          {"clWindowFrame", TColor(0xFF000006)},
        {"clMenuText", TColor(0xFF000007)},        {"clWindowText", TColor(0xFF000008)},
        {"clCaptionText", TColor(0xFF000009)},     {"clActiveBorder", TColor(0xFF00000A)},
        {"clInactiveBorder", TColor(0xFF00000B)},  {"clAppWorkSpace", TColor(0xFF00000C)},
        {"clHighlight", TColor(0xFF00000D)},       {"clHighlightText", TColor(0xFF00000E)},
        {"clBtnFace", TColor(0xFF00000F)},         {"clBtnShadow", TColor(0xFF000010)},
        {"clGrayText", TColor(0xFF000011)},        {"clBtnText", TColor(0xFF000012)},
        {"clInactiveCaptionText", TColor(0xFF000013)}, {"clBtnHighlight", TColor(0xFF000014)},
        {"cl3DDkShadow", TColor(0xFF000015)},      {"cl3DLight", TColor(0xFF000016)},
        {"clInfoText", TColor(0xFF000017)},        {"clInfoBk", TColor(0xFF000018)},
        {"clHotLight", TColor(0xFF00001A)},        {"clGradientActiveCaption", TColor(0xFF00001B)},
        {"clGradientInactiveCaption", TColor(0xFF00001C)}, {"clMenuHighlight", TColor(0xFF00001D)},
        {"clMenuBar", TColor(0xFF00001E)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ident);
        TColor v = 0;
        ASSERT_TRUE(IdentToColor(c.ident, v));
        EXPECT_EQ(v, c.value);
        ASSERT_TRUE(IdentToColor(UpperCase(c.ident), v));   // any case
        EXPECT_EQ(v, c.value);
        AnsiString ident;
        // The name must come back in the table's own spelling, although the lookup above accepts
        // upper case too.
        ASSERT_TRUE(ColorToIdent(c.value, ident));
        EXPECT_EQ(ident, c.ident);
        EXPECT_EQ(StringToColor(c.ident), c.value);
        EXPECT_EQ(ColorToString(c.value), c.ident);
    }
    TColor v = 0;
    // A failed lookup returns false and does not throw. Names are matched whole, so a leading
    // blank is enough to miss.
    EXPECT_FALSE(IdentToColor("clPink", v));
    EXPECT_FALSE(IdentToColor(" clRed", v));
}

TEST(Colors, NumbersTextAndSystemColours)
{
    // Text that is no colour name is read as a number: hexadecimal after "$" or "0x", decimal
    // otherwise.
    EXPECT_EQ(StringToColor("$00FF00"), 0x00FF00);
    EXPECT_EQ(StringToColor("0x123456"), 0x123456);
    EXPECT_EQ(StringToColor("255"), 255);
    // A value without a name is written as "$" and eight hexadecimal digits, padded with zeros.
    EXPECT_EQ(ColorToString(0x123456), "$00123456");
    // Text that is neither a name nor a number throws here, where IdentToColor would return false.
    EXPECT_THROW(StringToColor("clRed "), EConvertError);
    EXPECT_THROW(StringToColor("red"), EConvertError);
    EXPECT_EQ(ColorToRGB(clRed), 0x0000FFu);
    // The expected value is asked of Windows at run time, since system colours depend on the
    // user's settings.
    EXPECT_EQ(ColorToRGB(clBtnFace), GetSysColor(COLOR_BTNFACE));
    EXPECT_EQ(ColorToRGB(clWindowText), GetSysColor(COLOR_WINDOWTEXT));
    // The top byte of clNone is 0x1F, not 0xFF, so it is not taken for a system colour and passes
    // through unchanged.
    EXPECT_EQ(ColorToRGB(clNone), 0x1FFFFFFFu);
}

TEST(Colors, CharsetTableBothWays)
{
    struct Case {
        const char* ident;
        int value;
    };
    const Case cases[] = {
        {"ANSI_CHARSET", 0},       {"DEFAULT_CHARSET", 1},      {"SYMBOL_CHARSET", 2},
        {"MAC_CHARSET", 77},       {"SHIFTJIS_CHARSET", 128},   {"HANGEUL_CHARSET", 129},
        {"JOHAB_CHARSET", 130},    {"GB2312_CHARSET", 134},     {"CHINESEBIG5_CHARSET", 136},
        {"GREEK_CHARSET", 161},    {"TURKISH_CHARSET", 162},    {"HEBREW_CHARSET", 177},
        {"ARABIC_CHARSET", 178},   {"BALTIC_CHARSET", 186},     {"RUSSIAN_CHARSET", 204},
        {"THAI_CHARSET", 222},     {"EASTEUROPE_CHARSET", 238}, {"OEM_CHARSET", 255},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ident);
        // Starts at -1 so that the first row, whose value is 0, passes only if the lookup really
        // wrote its result.
        Integer v = -1;
        ASSERT_TRUE(IdentToCharset(LowerCase(c.ident), v));
        EXPECT_EQ(v, c.value);
        AnsiString ident;
        ASSERT_TRUE(CharsetToIdent(c.value, ident));
        EXPECT_EQ(ident, c.ident);
    }
    Integer v;
    EXPECT_FALSE(IdentToCharset("LATIN_CHARSET", v));
    AnsiString ident;
    // The value 3 lies in the gap between SYMBOL_CHARSET (2) and MAC_CHARSET (77), so it has no
    // name.
    EXPECT_FALSE(CharsetToIdent(3, ident));
}

// Sets properties by name through the type information and reads them back through the ordinary
// getters, which shows that both routes reach the same state.
TEST(TFont, PublishedPropertiesWriteIdentifiers)
{
    TFont font;
    SetOrdProp(&font, "Color", clBtnFace);
    EXPECT_EQ(font.Color(), clBtnFace);
    const TTypeInfo* colorType = GetPropInfo(&font, "Color")->Type();
    AnsiString ident;
    // The conversion functions hang on the property's type as pointers. The pointer is tested
    // first, so a type without one fails the assertion and does not crash the test.
    ASSERT_TRUE(colorType->IntToIdent && colorType->IntToIdent(font.Color(), ident));
    EXPECT_EQ(ident, "clBtnFace");
    const TTypeInfo* charsetType = GetPropInfo(&font, "Charset")->Type();
    Integer cs = 0;
    ASSERT_TRUE(charsetType->IdentToInt && charsetType->IdentToInt("RUSSIAN_CHARSET", cs));
    SetOrdProp(&font, "Charset", cs);
    EXPECT_EQ(font.Charset(), RUSSIAN_CHARSET);
    // A set is given as text: member names between brackets, separated by commas.
    SetSetProp(&font, "Style", "[fsBold,fsUnderline]");
    EXPECT_EQ(font.Style(), (TFontStyles{fsBold, fsUnderline}));
    SetStrProp(&font, "Name", "Arial");
    EXPECT_EQ(font.Name(), "Arial");
}

TEST(TFont, SizeHeightHandleAndChanges)
{
    TFont font;
    // Fixes the resolution so that the heights below do not depend on the screen. It is done
    // before OnChange is attached, so it cannot add to the count.
    font.SetPixelsPerInch(96);
    int changes = 0;
    font.OnChange = TNotifyEvent::FromFunction([&](TObject*) { ++changes; });
    font.SetSize(9);
    // A positive size becomes a negative height by -size * pixels per inch / 72: 9 * 96 / 72 = 12,
    // hence -12. The reverse for -16 is 16 * 72 / 96 = 12.
    EXPECT_EQ(font.Height(), -12);
    EXPECT_EQ(font.Size(), 9);
    font.SetHeight(-16);
    EXPECT_EQ(font.Size(), 12);
    // One notification from SetSize and one from SetHeight. Setting the height it already has, as
    // the next line does, must add none.
    EXPECT_EQ(changes, 2);
    font.SetHeight(-16);
    font.SetName("");   // an empty name is ignored
    EXPECT_EQ(changes, 2);

    font.SetName("Arial");
    font.SetStyle({fsBold, fsItalic});
    font.SetCharset(ANSI_CHARSET);
    LOGFONTW lf{};
    // GetObjectW returns the number of bytes it stored, so a full LOGFONTW proves that the handle
    // is a live font.
    ASSERT_EQ(GetObjectW(font.Handle(), sizeof lf, &lf), int(sizeof lf));
    EXPECT_EQ(lf.lfHeight, -16);
    EXPECT_EQ(lf.lfWeight, FW_BOLD);
    EXPECT_TRUE(lf.lfItalic);
    EXPECT_FALSE(lf.lfUnderline);
    EXPECT_STREQ(lf.lfFaceName, L"Arial");

    TFont copy;
    copy.SetPixelsPerInch(96);
    copy.Assign(&font);
    EXPECT_EQ(copy.Name(), "Arial");
    EXPECT_EQ(copy.Height(), -16);
    EXPECT_EQ(copy.Style(), font.Style());
    EXPECT_EQ(copy.Charset(), ANSI_CHARSET);

    // A GDI font handed in becomes the description.
    LOGFONTW other{};
    // The fields not set here stay zero, so the weight is FW_DONTCARE and italic is off. That is
    // why the style must come back as underline alone.
    other.lfHeight = -20;
    other.lfUnderline = TRUE;
    other.lfCharSet = GREEK_CHARSET;
    wcscpy(other.lfFaceName, L"Courier New");
    copy.SetHandle(CreateFontIndirectW(&other));
    EXPECT_EQ(copy.Name(), "Courier New");
    EXPECT_EQ(copy.Height(), -20);
    EXPECT_EQ(copy.Style(), (TFontStyles{fsUnderline}));
    EXPECT_EQ(copy.Charset(), GREEK_CHARSET);
}

TEST(TBrush, SettingAColourMakesAClearBrushSolid)
{
    TBrush b;
    b.SetStyle(bsClear);
    // Without the switch to bsSolid the new colour would have no effect, as a clear brush paints
    // nothing.
    b.SetColor(clRed);
    EXPECT_EQ(b.Style(), bsSolid);
    b.SetStyle(bsCross);
    LOGBRUSH lb{};
    // Reads the GDI brush itself, to show that the change of style kept the red set before it.
    GetObjectW(b.Handle(), sizeof lb, &lb);
    EXPECT_EQ(lb.lbStyle, UINT(BS_HATCHED));
    EXPECT_EQ(lb.lbHatch, ULONG_PTR(HS_CROSS));
    EXPECT_EQ(lb.lbColor, 0x0000FFu);
}

TEST(TCanvas, FilledFramedAndOutlinedRectanglesArePixelExact)
{
    // The three shapes lie apart from each other, so each pixel has just one expected colour.
    auto bmp = Surface(20, 20);
    TCanvas* c = bmp->Canvas();
    c->Brush()->SetColor(clRed);
    // The right and bottom edges are left out: this fills x 2 to 5 and y 3 to 7.
    c->FillRect(Rect(2, 3, 6, 8));
    c->Brush()->SetColor(clBlue);
    // The frame is one pixel wide and is drawn with the brush, not the pen, so it is blue. Its
    // sides are x 10 and 14, y 10 and 13.
    c->FrameRect(Rect(10, 10, 15, 14));
    c->Pen()->SetColor(clLime);
    c->Brush()->SetColor(clYellow);
    // The pen draws the outline and the brush fills what is within it: lime on x 2 and 6 and y 12
    // and 16, yellow on x 3 to 5 and y 13 to 15.
    c->Rectangle(2, 12, 7, 17);
    // Walks the whole surface, so that a stray pixel outside the shapes fails as well.
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 20; ++x) {
            SCOPED_TRACE(testing::Message() << x << "," << y);
            COLORREF want = 0xFFFFFF;
            if (x >= 2 && x < 6 && y >= 3 && y < 8)
                want = 0x0000FF;
            else if (x >= 10 && x < 15 && y >= 10 && y < 14 && (x == 10 || x == 14 || y == 10 || y == 13))
                want = 0xFF0000;
            else if (x >= 2 && x < 7 && y >= 12 && y < 17)
                want = (x == 2 || x == 6 || y == 12 || y == 16) ? 0x00FF00 : 0x00FFFF;
            // An assertion, so a shape that is off by one stops at its first wrong pixel and does
            // not report hundreds.
            ASSERT_EQ(Px(*bmp, x, y), want);
        }
}

TEST(TCanvas, LinesStopBeforeTheirEndPointAndPixelsReadBack)
{
    auto bmp = Surface(10, 10);
    TCanvas* c = bmp->Canvas();
    c->Pen()->SetColor(clNavy);
    c->MoveTo(1, 4);
    c->LineTo(8, 4);
    // The pen position moves to the end point although that pixel is not painted: x 1 to 7 turn
    // navy and x 8 stays white. A following LineTo would begin by painting it.
    EXPECT_EQ(c->PenPos(), Point(8, 4));
    for (int x = 0; x < 10; ++x)
        EXPECT_EQ(Px(*bmp, x, 4), (x >= 1 && x < 8) ? 0x800000u : 0xFFFFFFu) << x;
    EXPECT_EQ(Px(*bmp, 4, 3), 0xFFFFFFu);
    c->SetPixels(9, 9, clMaroon);
    EXPECT_EQ(c->Pixels(9, 9), clMaroon);
    // The pen mode is applied: XOR with white gives the inverse of the pen colour.
    c->Pen()->SetMode(pmXor);
    c->Pen()->SetColor(clWhite);
    c->MoveTo(0, 0);
    c->LineTo(3, 0);
    // White on white under XOR: 0xFFFFFF ^ 0xFFFFFF = 0.
    EXPECT_EQ(Px(*bmp, 1, 0), 0x000000u);
}

TEST(TCanvas, TextIsDrawnInsideItsRectangleOnly)
{
    auto bmp = Surface(120, 40);
    TCanvas* c = bmp->Canvas();
    c->Font()->SetName("Arial");
    c->Font()->SetHeight(-20);
    c->Font()->SetColor(clBlack);
    // With a clear brush the text background is not painted, so the pixels that change are those
    // of the letters.
    c->Brush()->SetStyle(bsClear);
    TSize ext = c->TextExtent(AnsiString("WWW"));
    // Only lower bounds are checked, because the exact extent depends on the font that the system
    // supplies.
    ASSERT_GT(ext.cx, 10);
    ASSERT_GT(ext.cy, 10);
    EXPECT_EQ(c->TextWidth(AnsiString("WWW")), ext.cx);
    c->TextOut(5, 5, AnsiString("WWW"));
    // TextOut leaves the pen at the right end of the text, on the same y.
    EXPECT_EQ(c->PenPos(), Point(5 + ext.cx, 5));
    int inside = 0, outside = 0;
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 120; ++x) {
            // Anything not pure white counts, so the grey edges of smoothed letters are included.
            bool dark = Px(*bmp, x, y) != 0xFFFFFF;
            bool in = x >= 5 && x < 5 + ext.cx && y >= 5 && y < 5 + ext.cy;
            (in ? inside : outside) += dark;
        }
    EXPECT_GT(inside, 20);
    EXPECT_EQ(outside, 0);

    // TextRect clips to its rectangle and fills it with an opaque brush.
    auto clip = Surface(60, 30);
    TCanvas* cc = clip->Canvas();
    cc->Font()->Assign(c->Font());
    cc->Brush()->SetColor(clYellow);
    // The text starts at x 12 and, being twice as long as the "WWW" measured above, is more than
    // 20 pixels wide. It would run beyond x 32 if it were not cut at the right edge, 25.
    cc->TextRect(Rect(10, 5, 25, 25), 12, 6, AnsiString("WWWWWW"));
    EXPECT_EQ(Px(*clip, 10, 24), 0x00FFFFu);   // filled with the brush
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 60; ++x)
            if (!(x >= 10 && x < 25 && y >= 5 && y < 25)) {
                ASSERT_EQ(Px(*clip, x, y), 0xFFFFFFu) << x << "," << y;
            }
}

TEST(TCanvas, DrawsIntoAnAssignedContextAndGivesItBack)
{
    // The screen context serves only as the model for the memory context, so it is released at
    // once.
    HDC screen = GetDC(nullptr);
    HDC dc = CreateCompatibleDC(screen);
    ReleaseDC(nullptr, screen);
    BITMAPINFO bi{};
    // The negative height makes the bitmap top-down, so bits begins with the top row. At 32 bits a
    // pixel there is no padding, and px[x] is pixel x of that row.
    bi.bmiHeader = {sizeof(BITMAPINFOHEADER), 8, -8, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
    void* bits = nullptr;
    HBITMAP dib = CreateDIBSection(nullptr, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
    // The former bitmap is kept because it has to be selected back before the new one can be
    // deleted.
    HGDIOBJ oldBitmap = SelectObject(dc, dib);
    // What the context held before the canvas came, to compare with what it holds afterwards.
    HGDIOBJ font0 = GetCurrentObject(dc, OBJ_FONT), pen0 = GetCurrentObject(dc, OBJ_PEN),
            brush0 = GetCurrentObject(dc, OBJ_BRUSH);
    {
        // The inner scope ends the canvas before the checks below, since its destructor has to
        // have put the objects back by then.
        TCanvas canvas;
        canvas.SetHandle(dc);
        canvas.Brush()->SetColor(clRed);
        canvas.FillRect(Rect(0, 0, 4, 8));
        canvas.Pen()->SetColor(clBlue);
        canvas.Rectangle(4, 0, 8, 8);
        canvas.Font()->SetHeight(-9);   // selected font changes while in the context
        // Empty text paints nothing, so the pixels checked below are untouched.
        canvas.TextOut(0, 0, AnsiString(""));
        canvas.Font()->SetHeight(-10);
        canvas.TextOut(0, 0, AnsiString(""));
        EXPECT_EQ(canvas.ClipRect(), Rect(0, 0, 8, 8));
        // GDI may batch its drawing. The bits are read directly here, so the batch has to be
        // flushed first.
        GdiFlush();
        auto* px = static_cast<DWORD*>(bits);
        // A 32-bit bitmap pixel reads as 0x00RRGGBB, the reverse of a COLORREF, so red is 0xFF0000
        // here. The mask drops the unused top byte.
        EXPECT_EQ(px[0] & 0xFFFFFF, 0xFF0000u);    // red, as B G R bytes
        EXPECT_EQ(px[4] & 0xFFFFFF, 0x0000FFu);    // blue pen outline
    }
    // The canvas deselected its own objects and did not delete the context.
    EXPECT_EQ(GetCurrentObject(dc, OBJ_FONT), font0);
    EXPECT_EQ(GetCurrentObject(dc, OBJ_PEN), pen0);
    EXPECT_EQ(GetCurrentObject(dc, OBJ_BRUSH), brush0);
    // A deleted context would give 0.
    EXPECT_NE(GetDeviceCaps(dc, BITSPIXEL), 0);
    // The order matters: a bitmap cannot be deleted while it is selected into a context.
    SelectObject(dc, oldBitmap);
    DeleteObject(dib);
    DeleteDC(dc);
}

TEST(TCanvas, WithoutAHandleItRefusesToDraw)
{
    TCanvas canvas;
    EXPECT_FALSE(canvas.HandleAllocated());
    try {
        canvas.FillRect(Rect(0, 0, 1, 1));
        // Reached only if FillRect did not throw. The try block is used in place of EXPECT_THROW
        // so that the message can be checked too.
        FAIL() << "no exception";
    } catch (const EInvalidOperation& e) {
        EXPECT_STREQ(e.what(), "Canvas does not allow drawing");
    }
}

TEST(TCanvas, LockKeepsOtherThreadsOut)
{
    TCanvas canvas;
    canvas.Lock();
    EXPECT_EQ(canvas.LockCount(), 1);
    bool other = true;
    // The attempt has to come from a second thread, as the lock is held by this one. Joining at
    // once means the result is read only after it was written.
    std::thread([&] { other = canvas.TryLock(); }).join();
    EXPECT_FALSE(other);
    canvas.Unlock();
    std::thread([&] {
        other = canvas.TryLock();
        // A lock that was gained must be released by the same thread, or the final count would not
        // be 0.
        if (other)
            canvas.Unlock();
    }).join();
    EXPECT_TRUE(other);
    EXPECT_EQ(canvas.LockCount(), 0);
}

TEST(TCanvas, CopyRectAndStretchDrawScaleTheSource)
{
    auto src = Surface(2, 2, clBlack);
    src->Canvas()->SetPixels(1, 0, clRed);
    auto dst = Surface(10, 10);
    // Doubles each source pixel to 2 by 2. The red one at (1, 0) covers x 2 to 3 and y 0 to 1, so
    // (3, 1) is red, (3, 3) is black and (4, 0) lies outside.
    dst->Canvas()->CopyRect(Rect(0, 0, 4, 4), src->Canvas(), Rect(0, 0, 2, 2));
    EXPECT_EQ(Px(*dst, 0, 0), 0x000000u);
    EXPECT_EQ(Px(*dst, 3, 1), 0x0000FFu);
    EXPECT_EQ(Px(*dst, 3, 3), 0x000000u);
    EXPECT_EQ(Px(*dst, 4, 0), 0xFFFFFFu);
    // Draw keeps the natural size, so source pixel (1, 0) lands on (7, 6) and x 8 is already
    // outside.
    dst->Canvas()->Draw(6, 6, src.get());
    EXPECT_EQ(Px(*dst, 7, 6), 0x0000FFu);
    EXPECT_EQ(Px(*dst, 8, 6), 0xFFFFFFu);
    // Two columns stretched over six: x 0 to 2 come from the left one and x 3 to 5 from the red
    // one. The target ends before x 6, where the picture drawn above begins.
    dst->Canvas()->StretchDraw(Rect(0, 6, 6, 9), src.get());
    EXPECT_EQ(Px(*dst, 5, 6), 0x0000FFu);
    EXPECT_EQ(Px(*dst, 2, 6), 0x000000u);
}
