// Fonts, pens and brushes: descriptions with a GDI object made on demand.
#include "Graphics.h"

KV_REGISTER(TGraphicsObject, c) {}

// The order matters: the handle is detached first, so a listener asking for it gets a newly made
// one. OnChange then lets the canvas deselect the old object, and only after that is it deleted.
void TGraphicsObject::Changed()
{
    HGDIOBJ old = DetachHandle();
    if (OnChange)
        OnChange(this);
    if (old)
        DeleteObject(old);
}

// ---------------------------------------------------------------------------------------------
// TFont

KV_REGISTER(TFont, c)
{
    c.Property("Charset", &TFont::Charset, &TFont::SetCharset, &CharsetTypeInfo);
    c.Property("Color", &TFont::Color, &TFont::SetColor, &ColorTypeInfo);
    // Height and Size are two views of one stored number, because SetSize converts its points and
    // calls SetHeight.
    c.Property("Height", &TFont::Height, &TFont::SetHeight);
    c.Property("Name", &TFont::Name, &TFont::SetName);
    c.Property("Pitch", &TFont::Pitch, &TFont::SetPitch);
    c.Property("Size", &TFont::Size, &TFont::SetSize);
    c.Property("Style", &TFont::Style, &TFont::SetStyle);
}

TEXTMETRICA ScreenTextMetrics(TFont* font)
{
    HDC dc = GetDC(nullptr);
    HGDIOBJ old = SelectObject(dc, font->Handle());
    // Cleared beforehand, so a failed query yields zeros and not random data.
    TEXTMETRICA metrics{};
    GetTextMetricsA(dc, &metrics);
    // The font must leave the screen context before that is released, as the TFont still owns it
    // and may delete it later.
    SelectObject(dc, old);
    ReleaseDC(nullptr, dc);
    return metrics;
}

TFont::TFont() : FPixelsPerInch(ScreenLogPixels())
{
    // Eight points as a negative height, which GDI reads as character height without internal
    // leading. At 96 pixels per inch, 8 * 96 / 72 is 10.67, rounded to 11 and stored as -11.
    FHeight = -MulDiv(8, FPixelsPerInch, 72);
}

TFont::~TFont()
{
    if (FHandle)
        DeleteObject(FHandle);
}

void TFont::Assign(TPersistent* source)
{
    if (auto* f = dynamic_cast<TFont*>(source)) {
        if (f == this)
            return;
        FName = f->FName;
        // The height is in pixels, so it is rescaled to keep the same point size: -11 at 96 pixels
        // per inch becomes -14 at 120. The target keeps its own resolution and its own listener.
        FHeight = f->FPixelsPerInch == FPixelsPerInch ? f->FHeight : MulDiv(f->FHeight, FPixelsPerInch, f->FPixelsPerInch);
        FColor = f->FColor;
        FCharset = f->FCharset;
        FStyle = f->FStyle;
        FPitch = f->FPitch;
        Changed();
        return;
    }
    inherited::Assign(source);
}

// Translates the description into the structure GDI needs, without creating anything. SetHandle
// does the reverse.
LOGFONTW TFont::LogFont() const
{
    LOGFONTW lf{};
    lf.lfHeight = FHeight;
    lf.lfWeight = FStyle.Contains(fsBold) ? FW_BOLD : FW_NORMAL;
    lf.lfItalic = FStyle.Contains(fsItalic);
    lf.lfUnderline = FStyle.Contains(fsUnderline);
    lf.lfStrikeOut = FStyle.Contains(fsStrikeOut);
    lf.lfCharSet = FCharset;
    lf.lfOutPrecision = OUT_DEFAULT_PRECIS;
    lf.lfClipPrecision = CLIP_DEFAULT_PRECIS;
    lf.lfQuality = DEFAULT_QUALITY;
    lf.lfPitchAndFamily = FPitch == fpVariable ? VARIABLE_PITCH : FPitch == fpFixed ? FIXED_PITCH : DEFAULT_PITCH;
    WideString face = AnsiToWide(FName);
    // The face name is cut to LF_FACESIZE - 1 characters; the zeroed structure then supplies the
    // terminator.
    face.resize(std::min<size_t>(face.size(), LF_FACESIZE - 1));
    std::copy(face.begin(), face.end(), lf.lfFaceName);
    return lf;
}

HFONT TFont::Handle()
{
    // Made at first use and kept until a change detaches it, so several property changes in a row
    // create one font at most.
    if (!FHandle) {
        LOGFONTW lf = LogFont();
        FHandle = CreateFontIndirectW(&lf);
    }
    return FHandle;
}

// Takes over the given font: it will be deleted at the next change or in the destructor. Passing
// null keeps the description, and Handle then builds a new font from it.
void TFont::SetHandle(HFONT font)
{
    LOGFONTW lf{};
    if (font && GetObjectW(font, sizeof lf, &lf) == sizeof lf) {
        FName = WideToAnsi(lf.lfFaceName);
        FHeight = lf.lfHeight;
        FCharset = lf.lfCharSet;
        FStyle = {};
        // Weight is reduced to bold or not: 600 counts as normal, 700 as bold. The adopted font
        // keeps its true weight until a later change rebuilds it from the description.
        if (lf.lfWeight >= FW_BOLD)
            FStyle.Include(fsBold);
        if (lf.lfItalic)
            FStyle.Include(fsItalic);
        if (lf.lfUnderline)
            FStyle.Include(fsUnderline);
        if (lf.lfStrikeOut)
            FStyle.Include(fsStrikeOut);
        // The low two bits hold the pitch; the bits above them describe the font family and are
        // dropped.
        int pitch = lf.lfPitchAndFamily & 3;
        FPitch = pitch == VARIABLE_PITCH ? fpVariable : pitch == FIXED_PITCH ? fpFixed : fpDefault;
    }
    HGDIOBJ old = std::exchange(FHandle, font);
    if (OnChange)
        OnChange(this);
    // Listeners have let go of the old font by now. The comparison keeps a font that is handed in
    // a second time from being deleted while it is in use.
    if (old && old != font)
        DeleteObject(old);
}

void TFont::SetName(const AnsiString& name)
{
    // An empty name is ignored, so the font keeps its last face.
    if (name.empty() || name == FName)
        return;
    FName = name;
    Changed();
}

void TFont::SetHeight(Integer height)
{
    if (height == FHeight)
        return;
    FHeight = height;
    Changed();
}

// Undoes SetSize: 10 points at 96 pixels per inch are stored as -13, and 13 * 72 / 96 is 9.75,
// rounded back to 10. A positive height gives a negative size.
Integer TFont::Size() const { return -MulDiv(FHeight, 72, FPixelsPerInch); }

void TFont::SetSize(Integer size) { SetHeight(-MulDiv(size, FPixelsPerInch, 72)); }

void TFont::SetColor(TColor color)
{
    if (color == FColor)
        return;
    // The colour is not part of the GDI font: only the listeners need to know.
    FColor = color;
    if (OnChange)
        OnChange(this);
}

void TFont::SetCharset(TFontCharset charset)
{
    if (charset == FCharset)
        return;
    FCharset = charset;
    Changed();
}

void TFont::SetStyle(TFontStyles style)
{
    if (style == FStyle)
        return;
    FStyle = style;
    Changed();
}

void TFont::SetPitch(TFontPitch pitch)
{
    if (pitch == FPitch)
        return;
    FPitch = pitch;
    Changed();
}

// ---------------------------------------------------------------------------------------------
// TPen

KV_REGISTER(TPen, c)
{
    c.Property("Color", &TPen::Color, &TPen::SetColor, &ColorTypeInfo);
    c.Property("Mode", &TPen::Mode, &TPen::SetMode);
    c.Property("Style", &TPen::Style, &TPen::SetStyle);
    c.Property("Width", &TPen::Width, &TPen::SetWidth);
}

TPen::~TPen()
{
    if (FHandle)
        DeleteObject(FHandle);
}

void TPen::Assign(TPersistent* source)
{
    if (auto* p = dynamic_cast<TPen*>(source)) {
        if (p == this)
            return;
        FColor = p->FColor;
        FStyle = p->FStyle;
        FWidth = p->FWidth;
        FMode = p->FMode;
        // The fields are copied directly, so listeners hear of one change and not of four.
        Changed();
        return;
    }
    inherited::Assign(source);
}

HPEN TPen::Handle()
{
    if (!FHandle) {
        COLORREF rgb = ColorToRGB(FColor);
        switch (FStyle) {
        case psClear:
            FHandle = CreatePen(PS_NULL, 0, 0);
            break;
        case psAlternate:
        case psUserStyle: {
            // Both are cosmetic one-pixel pens; a user style without a dash table draws solid.
            LOGBRUSH lb{BS_SOLID, rgb, 0};
            FHandle = ExtCreatePen(PS_COSMETIC | (FStyle == psAlternate ? PS_ALTERNATE : PS_SOLID), 1, &lb, 0, nullptr);
            break;
        }
        default:
            // The style number goes to GDI as it is, so the remaining TPenStyle values must match
            // the PS_ constants. Width 0 gives a one-pixel line, and GDI draws dashed styles wider
            // than one pixel as solid.
            FHandle = CreatePen(static_cast<int>(FStyle), FWidth, rgb);
        }
    }
    return FHandle;
}

void TPen::SetColor(TColor color)
{
    if (color == FColor)
        return;
    FColor = color;
    Changed();
}

void TPen::SetStyle(TPenStyle style)
{
    if (style == FStyle)
        return;
    FStyle = style;
    Changed();
}

void TPen::SetWidth(Integer width)
{
    // Negative widths are ignored without an error.
    if (width < 0 || width == FWidth)
        return;
    FWidth = width;
    Changed();
}

void TPen::SetMode(TPenMode mode)
{
    if (mode == FMode)
        return;
    // The mode is a setting of the device context, not of the GDI pen.
    FMode = mode;
    if (OnChange)
        OnChange(this);
}

int TPen::Rop2() const
{
    // FMode is the index, so the table must follow the order of TPenMode and cover each of its
    // values: mode 4 picks R2_COPYPEN. The canvas applies the result when it selects the pen.
    static const int codes[] = {R2_BLACK, R2_WHITE, R2_NOP, R2_NOT, R2_COPYPEN, R2_NOTCOPYPEN,
                                R2_MERGEPENNOT, R2_MASKPENNOT, R2_MERGENOTPEN, R2_MASKNOTPEN,
                                R2_MERGEPEN, R2_NOTMERGEPEN, R2_MASKPEN, R2_NOTMASKPEN, R2_XORPEN,
                                R2_NOTXORPEN};
    return codes[FMode];
}

// ---------------------------------------------------------------------------------------------
// TBrush

KV_REGISTER(TBrush, c)
{
    c.Property("Color", &TBrush::Color, &TBrush::SetColor, &ColorTypeInfo);
    c.Property("Style", &TBrush::Style, &TBrush::SetStyle);
}

TBrush::~TBrush()
{
    if (FHandle)
        DeleteObject(FHandle);
}

void TBrush::Assign(TPersistent* source)
{
    if (auto* b = dynamic_cast<TBrush*>(source)) {
        if (b == this)
            return;
        // Copying the fields past the setters matters here, because SetColor would turn a clear
        // brush solid.
        FColor = b->FColor;
        FStyle = b->FStyle;
        Changed();
        return;
    }
    inherited::Assign(source);
}

HBRUSH TBrush::Handle()
{
    if (!FHandle) {
        COLORREF rgb = ColorToRGB(FColor);
        if (FStyle == bsSolid)
            FHandle = CreateSolidBrush(rgb);
        else if (FStyle == bsClear) {
            LOGBRUSH lb{BS_NULL, 0, 0};
            FHandle = CreateBrushIndirect(&lb);
        } else
            FHandle = CreateHatchBrush(static_cast<int>(FStyle) - bsHorizontal, rgb);
    }
    return FHandle;
}

void TBrush::SetColor(TColor color)
{
    // A clear brush gets past this test even with an unchanged colour, since setting any colour
    // makes it solid. Code that wants a clear brush with a given colour must set the colour first
    // and the style last.
    if (color == FColor && FStyle != bsClear)
        return;
    FColor = color;
    // A clear brush draws nothing whatever its colour, as the class library's brushes do.
    if (FStyle == bsClear)
        FStyle = bsSolid;
    Changed();
}

void TBrush::SetStyle(TBrushStyle style)
{
    if (style == FStyle)
        return;
    FStyle = style;
    Changed();
}
