// The drawing half of the class library, on GDI: colours and their identifiers, fonts, pens and
// brushes, the canvas, the graphic classes (bitmap on a DIB section, icon) and the picture with
// its registry of file formats.
//
// Pixels of 32-bit bitmaps are 0xAARRGGBB words, stored as the bytes B, G, R, A; 24-bit rows hold
// B, G, R. Rows are stored bottom-up as in BMP files; ScanLine(0) is always the top row.
#pragma once

#include "Classes.h"
#include "Types.h"

#include <mutex>

// ---------------------------------------------------------------------------------------------
// Colours: 0x00BBGGRR; clNone means no colour; 0xFF000000 plus an index names a system colour.

using TColor = Integer;

constexpr TColor MakeSysColor(int index) { return static_cast<TColor>(0xFF000000u | static_cast<unsigned>(index)); }

constexpr TColor clScrollBar = MakeSysColor(COLOR_SCROLLBAR);
constexpr TColor clBackground = MakeSysColor(COLOR_BACKGROUND);
constexpr TColor clActiveCaption = MakeSysColor(COLOR_ACTIVECAPTION);
constexpr TColor clInactiveCaption = MakeSysColor(COLOR_INACTIVECAPTION);
constexpr TColor clMenu = MakeSysColor(COLOR_MENU);
constexpr TColor clWindow = MakeSysColor(COLOR_WINDOW);
constexpr TColor clWindowFrame = MakeSysColor(COLOR_WINDOWFRAME);
constexpr TColor clMenuText = MakeSysColor(COLOR_MENUTEXT);
constexpr TColor clWindowText = MakeSysColor(COLOR_WINDOWTEXT);
constexpr TColor clCaptionText = MakeSysColor(COLOR_CAPTIONTEXT);
constexpr TColor clActiveBorder = MakeSysColor(COLOR_ACTIVEBORDER);
constexpr TColor clInactiveBorder = MakeSysColor(COLOR_INACTIVEBORDER);
constexpr TColor clAppWorkSpace = MakeSysColor(COLOR_APPWORKSPACE);
constexpr TColor clHighlight = MakeSysColor(COLOR_HIGHLIGHT);
constexpr TColor clHighlightText = MakeSysColor(COLOR_HIGHLIGHTTEXT);
constexpr TColor clBtnFace = MakeSysColor(COLOR_BTNFACE);
constexpr TColor clBtnShadow = MakeSysColor(COLOR_BTNSHADOW);
constexpr TColor clGrayText = MakeSysColor(COLOR_GRAYTEXT);
constexpr TColor clBtnText = MakeSysColor(COLOR_BTNTEXT);
constexpr TColor clInactiveCaptionText = MakeSysColor(COLOR_INACTIVECAPTIONTEXT);
constexpr TColor clBtnHighlight = MakeSysColor(COLOR_BTNHIGHLIGHT);
constexpr TColor cl3DDkShadow = MakeSysColor(COLOR_3DDKSHADOW);
constexpr TColor cl3DLight = MakeSysColor(COLOR_3DLIGHT);
constexpr TColor clInfoText = MakeSysColor(COLOR_INFOTEXT);
constexpr TColor clInfoBk = MakeSysColor(COLOR_INFOBK);
constexpr TColor clHotLight = MakeSysColor(COLOR_HOTLIGHT);
constexpr TColor clGradientActiveCaption = MakeSysColor(COLOR_GRADIENTACTIVECAPTION);
constexpr TColor clGradientInactiveCaption = MakeSysColor(COLOR_GRADIENTINACTIVECAPTION);
constexpr TColor clMenuHighlight = MakeSysColor(COLOR_MENUHILIGHT);
constexpr TColor clMenuBar = MakeSysColor(COLOR_MENUBAR);

constexpr TColor clBlack = 0x000000;
constexpr TColor clMaroon = 0x000080;
constexpr TColor clGreen = 0x008000;
constexpr TColor clOlive = 0x008080;
constexpr TColor clNavy = 0x800000;
constexpr TColor clPurple = 0x800080;
constexpr TColor clTeal = 0x808000;
constexpr TColor clGray = 0x808080;
constexpr TColor clSilver = 0xC0C0C0;
constexpr TColor clRed = 0x0000FF;
constexpr TColor clLime = 0x00FF00;
constexpr TColor clYellow = 0x00FFFF;
constexpr TColor clBlue = 0xFF0000;
constexpr TColor clFuchsia = 0xFF00FF;
constexpr TColor clAqua = 0xFFFF00;
constexpr TColor clWhite = 0xFFFFFF;
constexpr TColor clMoneyGreen = 0xC0DCC0;
constexpr TColor clSkyBlue = 0xF0CAA6;
constexpr TColor clCream = 0xF0FBFF;
constexpr TColor clMedGray = 0xA4A0A0;
constexpr TColor clNone = 0x1FFFFFFF;
constexpr TColor clDefault = 0x20000000;

// A system colour becomes the system's current colour of that index; any other value is kept.
COLORREF ColorToRGB(TColor color);

// Colour identifiers as skin files and form streams write them ("clRed", "clBtnFace"...);
// identifiers compare without regard to case.
bool ColorToIdent(TColor color, AnsiString& ident);
bool IdentToColor(std::string_view ident, TColor& color);
// The identifier, or "$" and eight hexadecimal digits.
AnsiString ColorToString(TColor color);
// An identifier or an integer text (decimal, or hexadecimal after "$", "x" or "0x"); anything
// else raises EConvertError.
TColor StringToColor(std::string_view text);
// Type information of colour properties (integers written as identifiers).
const TTypeInfo* ColorTypeInfo();

// Character sets: the Windows constants by their names ("ANSI_CHARSET" 0 ... "OEM_CHARSET" 255).
using TFontCharset = BYTE;
bool CharsetToIdent(Integer charset, AnsiString& ident);
bool IdentToCharset(std::string_view ident, Integer& charset);
const TTypeInfo* CharsetTypeInfo();

// The screen's logical pixels per inch (vertical), read once.
int ScreenLogPixels();

// ---------------------------------------------------------------------------------------------
// Fonts, pens and brushes: descriptions whose GDI object is made when first asked for and made
// again after a change. OnChange fires after every change; a canvas uses it to deselect the old
// object before that object is deleted.

class TGraphicsObject : public TPersistent {
    KV_CLASS(TGraphicsObject, TPersistent)
public:
    TNotifyEvent OnChange;

protected:
    // After a change: the GDI object of the old description is taken out, OnChange runs (a
    // canvas deselects that object there), then the object is deleted.
    virtual void Changed();
    // Gives up the GDI object made from the description (null when none).
    virtual HGDIOBJ DetachHandle() = 0;
};

KV_ENUM(TFontStyle, fsBold, fsItalic, fsUnderline, fsStrikeOut)
using TFontStyles = TSet<TFontStyle>;
KV_ENUM(TFontPitch, fpDefault, fpVariable, fpFixed)

class TFont : public TGraphicsObject {
    KV_CLASS(TFont, TGraphicsObject)
public:
    TFont();
    ~TFont() override;
    void Assign(TPersistent* source) override;

    // The GDI font, made on first use; the font keeps it.
    HFONT Handle();
    // Takes the description of a GDI font; the font then owns that handle.
    void SetHandle(HFONT font);

    const AnsiString& Name() const { return FName; }
    void SetName(const AnsiString& name);
    // Height in pixels: negative for the character height, positive for the cell height.
    Integer Height() const { return FHeight; }
    void SetHeight(Integer height);
    // Size in points at PixelsPerInch; Size and Height are two views of one value.
    Integer Size() const;
    void SetSize(Integer size);
    TColor Color() const { return FColor; }
    void SetColor(TColor color);
    TFontCharset Charset() const { return FCharset; }
    void SetCharset(TFontCharset charset);
    TFontStyles Style() const { return FStyle; }
    void SetStyle(TFontStyles style);
    TFontPitch Pitch() const { return FPitch; }
    void SetPitch(TFontPitch pitch);
    Integer PixelsPerInch() const { return FPixelsPerInch; }
    void SetPixelsPerInch(Integer ppi) { FPixelsPerInch = ppi > 0 ? ppi : FPixelsPerInch; }

    // The GDI description the handle is made from.
    LOGFONTW LogFont() const;

protected:
    HGDIOBJ DetachHandle() override { return std::exchange(FHandle, nullptr); }

private:
    AnsiString FName = "MS Sans Serif";
    Integer FHeight;
    TColor FColor = clWindowText;
    TFontCharset FCharset = DEFAULT_CHARSET;
    TFontStyles FStyle;
    TFontPitch FPitch = fpDefault;
    Integer FPixelsPerInch;
    HFONT FHandle = nullptr;
};

// The font's text metrics on the screen's device context, which is given back as it was (the
// font selected out again, the context released).
TEXTMETRICA ScreenTextMetrics(TFont* font);

// Pen styles are the Windows pen styles of the same number.
KV_ENUM(TPenStyle, psSolid, psDash, psDot, psDashDot, psDashDotDot, psClear, psInsideFrame, psUserStyle, psAlternate)
// Pen modes in order of the binary raster operations they select (pmBlack R2_BLACK ...).
KV_ENUM(TPenMode, pmBlack, pmWhite, pmNop, pmNot, pmCopy, pmNotCopy, pmMergePenNot, pmMaskPenNot,
        pmMergeNotPen, pmMaskNotPen, pmMerge, pmNotMerge, pmMask, pmNotMask, pmXor, pmNotXor)

class TPen : public TGraphicsObject {
    KV_CLASS(TPen, TGraphicsObject)
public:
    TPen() = default;
    ~TPen() override;
    void Assign(TPersistent* source) override;

    HPEN Handle();
    TColor Color() const { return FColor; }
    void SetColor(TColor color);
    TPenStyle Style() const { return FStyle; }
    void SetStyle(TPenStyle style);
    Integer Width() const { return FWidth; }
    void SetWidth(Integer width);
    TPenMode Mode() const { return FMode; }
    void SetMode(TPenMode mode);
    // The R2_ code of Mode, for SetROP2.
    int Rop2() const;

protected:
    HGDIOBJ DetachHandle() override { return std::exchange(FHandle, nullptr); }

private:
    TColor FColor = clBlack;
    TPenStyle FStyle = psSolid;
    Integer FWidth = 1;
    TPenMode FMode = pmCopy;
    HPEN FHandle = nullptr;
};

// bsHorizontal to bsDiagCross are the Windows hatch styles HS_HORIZONTAL to HS_DIAGCROSS.
KV_ENUM(TBrushStyle, bsSolid, bsClear, bsHorizontal, bsVertical, bsFDiagonal, bsBDiagonal, bsCross, bsDiagCross)

class TBrush : public TGraphicsObject {
    KV_CLASS(TBrush, TGraphicsObject)
public:
    TBrush() = default;
    ~TBrush() override;
    void Assign(TPersistent* source) override;

    HBRUSH Handle();
    TColor Color() const { return FColor; }
    void SetColor(TColor color);
    TBrushStyle Style() const { return FStyle; }
    void SetStyle(TBrushStyle style);

protected:
    HGDIOBJ DetachHandle() override { return std::exchange(FHandle, nullptr); }

private:
    TColor FColor = clWhite;
    TBrushStyle FStyle = bsSolid;
    HBRUSH FHandle = nullptr;
};

// ---------------------------------------------------------------------------------------------
// TCanvas: a device context with a font, a pen and a brush that are selected into it when a
// drawing operation needs them. The handle is assigned (SetHandle) or made on first use by a
// descendant's CreateHandle (a bitmap's memory context, a control's window context).

class TGraphic;

class TCanvas : public TPersistent {
    KV_CLASS(TCanvas, TPersistent)
public:
    TCanvas();
    ~TCanvas() override;

    // The device context, made when needed, with the font, pen and brush selected into it.
    HDC Handle();
    // Takes a device context that the caller keeps: the canvas deselects its objects from it
    // when it gets another handle (0 included) but never deletes it.
    void SetHandle(HDC dc);
    bool HandleAllocated() const { return FHandle != nullptr; }

    // Serialises drawing on one canvas across threads; nested calls are counted.
    void Lock();
    void Unlock();
    bool TryLock();
    int LockCount() const { return FLockCount; }

    TFont* Font() const { return FFont.get(); }
    void SetFont(TFont* font) { FFont->Assign(font); }
    TPen* Pen() const { return FPen.get(); }
    void SetPen(TPen* pen) { FPen->Assign(pen); }
    TBrush* Brush() const { return FBrush.get(); }
    void SetBrush(TBrush* brush) { FBrush->Assign(brush); }
    // The raster operation of CopyRect and of bitmap drawing (SRCCOPY by default).
    DWORD CopyMode() const { return FCopyMode; }
    void SetCopyMode(DWORD rop) { FCopyMode = rop; }
    // ExtTextOut options of TextOut and TextRect (ETO_...).
    UINT TextFlags() const { return FTextFlags; }
    void SetTextFlags(UINT flags) { FTextFlags = flags; }

    TPoint PenPos();
    void SetPenPos(TPoint p) { MoveTo(p.x, p.y); }
    // The clip box in logical coordinates.
    TRect ClipRect();
    TColor Pixels(int x, int y);
    void SetPixels(int x, int y, TColor color);

    void MoveTo(int x, int y);
    void LineTo(int x, int y);
    void Polyline(const TPoint* points, int count);
    void Polygon(const TPoint* points, int count);
    void Rectangle(int x1, int y1, int x2, int y2);
    void Rectangle(const TRect& r) { Rectangle(r.left, r.top, r.right, r.bottom); }
    void RoundRect(int x1, int y1, int x2, int y2, int cornerWidth, int cornerHeight);
    void Ellipse(int x1, int y1, int x2, int y2);
    void Ellipse(const TRect& r) { Ellipse(r.left, r.top, r.right, r.bottom); }
    // With the brush.
    void FillRect(const TRect& r);
    void FrameRect(const TRect& r);
    void DrawFocusRect(const TRect& r);

    // Text at (x, y) in the font; the background is filled unless the brush is clear. The pen
    // moves to the end of the text.
    void TextOut(int x, int y, const AnsiString& text);
    void TextOut(int x, int y, const WideString& text);
    // Text at (x, y) clipped to r; r is filled first unless the brush is clear.
    void TextRect(const TRect& r, int x, int y, const AnsiString& text);
    void TextRect(const TRect& r, int x, int y, const WideString& text);
    TSize TextExtent(const AnsiString& text);
    TSize TextExtent(const WideString& text);
    int TextWidth(const AnsiString& text) { return TextExtent(text).cx; }
    int TextHeight(const AnsiString& text) { return TextExtent(text).cy; }
    int TextWidth(const WideString& text) { return TextExtent(text).cx; }
    int TextHeight(const WideString& text) { return TextExtent(text).cy; }

    // A graphic at its own size at (x, y), or stretched into r; empty graphics draw nothing.
    void Draw(int x, int y, TGraphic* graphic);
    void StretchDraw(const TRect& r, TGraphic* graphic);
    // Stretches source's area onto dest with CopyMode.
    void CopyRect(const TRect& dest, TCanvas* source, const TRect& sourceRect);

    // Deselects the font, pen and brush, so that they are selected afresh at the next drawing.
    void Refresh();

    TNotifyEvent OnChange;
    TNotifyEvent OnChanging;

protected:
    // Makes the handle when a drawing needs one; the base cannot make one and raises
    // EInvalidOperation "Canvas does not allow drawing".
    virtual void CreateHandle();
    // Told before and after every drawing operation.
    virtual void Changing();
    virtual void Changed();

    enum TCanvasStateItem { csHandleValid = 1, csFontValid = 2, csPenValid = 4, csBrushValid = 8 };
    static constexpr int csAllValid = csHandleValid | csFontValid | csPenValid | csBrushValid;
    // Selects what `state` names into the handle, making the handle first when needed.
    void RequiredState(int state);
    void DeselectHandles();

private:
    void FontChanged(TObject*);
    void PenChanged(TObject*);
    void BrushChanged(TObject*);

    HDC FHandle = nullptr;
    int FState = 0;
    TOwned<TFont> FFont;
    TOwned<TPen> FPen;
    TOwned<TBrush> FBrush;
    TPoint FPenPos;
    DWORD FCopyMode = SRCCOPY;
    UINT FTextFlags = 0;
    std::recursive_mutex FLock;
    std::atomic<int> FLockCount{0};
    // The objects the context held before ours were selected.
    HGDIOBJ FOldFont = nullptr;
    HGDIOBJ FOldPen = nullptr;
    HGDIOBJ FOldBrush = nullptr;
};

// ---------------------------------------------------------------------------------------------
// Shared images: reference-counted image data that several graphics share until one of them
// changes it.

class TSharedImage : public TObject {
    KV_CLASS(TSharedImage, TObject)
public:
    void Reference() { ++FRefCount; }
    // Drops a reference; the last one frees the handle and the image.
    void Release();
    int RefCount() const { return FRefCount; }

protected:
    virtual void FreeHandle() = 0;

private:
    int FRefCount = 0;
};

// ---------------------------------------------------------------------------------------------
// TGraphic: the abstract picture. Descendants are made by class (the picture registry) with
// their constructor without arguments.

class TGraphic : public TPersistent {
    KV_CLASS(TGraphic, TPersistent)
public:
    TGraphic() = default;

    virtual bool Equals(TGraphic* graphic);
    bool Empty() { return GetEmpty(); }
    Integer Width() { return GetWidth(); }
    void SetWidth(Integer v) { SetWidthValue(v); }
    Integer Height() { return GetHeight(); }
    void SetHeight(Integer v) { SetHeightValue(v); }
    virtual void SetSize(Integer width, Integer height);
    bool Transparent() { return GetTransparent(); }
    void SetTransparent(bool v) { SetTransparentValue(v); }
    HPALETTE Palette() { return GetPalette(); }
    void SetPalette(HPALETTE p) { SetPaletteValue(p); }
    bool Modified() const { return FModified; }
    void SetModified(bool v);

    virtual void LoadFromFile(const WideString& fileName);
    virtual void SaveToFile(const WideString& fileName);
    virtual void LoadFromStream(TStream* stream) = 0;
    virtual void SaveToStream(TStream* stream) = 0;
    virtual void LoadFromClipboardFormat(WORD, HANDLE, HPALETTE) {}
    virtual void SaveToClipboardFormat(WORD&, HANDLE&, HPALETTE&) {}

    // The graphic's data in a form stream; the base reads and writes its stream form.
    virtual void ReadData(TStream* stream);
    virtual void WriteData(TStream* stream);

    TNotifyEvent OnChange;

protected:
    friend class TCanvas;
    friend class TPicture;
    // Form streams store the graphic as the binary property "Data" (ReadData / WriteData).
    void DefineProperties(TFiler* filer) override;
    virtual void Changed(TObject* sender);
    virtual void Draw(TCanvas* canvas, const TRect& rect) = 0;
    virtual bool GetEmpty() = 0;
    virtual Integer GetWidth() = 0;
    virtual Integer GetHeight() = 0;
    virtual void SetWidthValue(Integer value) = 0;
    virtual void SetHeightValue(Integer value) = 0;
    virtual HPALETTE GetPalette() { return nullptr; }
    virtual void SetPaletteValue(HPALETTE) {}
    virtual bool GetTransparent() { return FTransparent; }
    virtual void SetTransparentValue(bool value);

private:
    bool FModified = false;
    bool FTransparent = false;
};

// Makes a graphic of a registered class (a descendant of TGraphic); EInvalidGraphic otherwise.
TGraphic* NewGraphic(TClass graphicClass);

// ---------------------------------------------------------------------------------------------
// TBitmap

KV_ENUM(TPixelFormat, pfDevice, pf1bit, pf4bit, pf8bit, pf15bit, pf16bit, pf24bit, pf32bit, pfCustom)
KV_ENUM(TTransparentMode, tmAuto, tmFixed)

// Bits per pixel of a pixel format; 0 for pfDevice and pfCustom, which have no fixed depth.
int PixelFormatBits(TPixelFormat format);

class TBitmapImage;
class TBitmapCanvas;

// A bitmap: a device-dependent bitmap while its format is pfDevice, a DIB section otherwise.
// Copies share one image until one of them is changed (drawn into, resized, converted, or its
// rows written through ScanLine).
class TBitmap : public TGraphic {
    KV_CLASS(TBitmap, TGraphic)
public:
    TBitmap();
    ~TBitmap() override;
    void Assign(TPersistent* source) override;

    // The bitmap handle; the bitmap keeps it. Made when the bitmap has a size.
    HBITMAP Handle();
    // Takes over a bitmap handle (DIB section or device-dependent); 0 empties the bitmap.
    void SetHandle(HBITMAP bitmap);
    // Gives up the handle to the caller; the bitmap keeps a copy of its pixels.
    HBITMAP ReleaseHandle();
    bool HandleAllocated() const;

    TCanvas* Canvas();
    TPixelFormat PixelFormat() const;
    // Converts the pixels to the new format; colours that the new format can hold are kept.
    void SetPixelFormat(TPixelFormat format);
    void SetSize(Integer width, Integer height) override;
    // The address of row `row` counted from the top. Makes a device-dependent bitmap a DIB.
    void* ScanLine(int row);
    // Bytes per row of the DIB (rows are padded to 32 bits).
    int RowBytes() const;

    // tmAuto: the bottom-left pixel's colour with the palette-relative flag 0x02000000 (clDefault
    // for an empty bitmap); tmFixed: the colour set.
    TColor TransparentColor();
    // Sets the colour and tmFixed; clDefault goes back to tmAuto.
    void SetTransparentColor(TColor color);
    TTransparentMode TransparentMode() const { return FTransparentMode; }
    void SetTransparentMode(TTransparentMode mode);

    // The colour table of a bitmap of 8 bits or fewer per pixel.
    std::vector<RGBQUAD> ColorTable() const;
    void SetColorTable(const std::vector<RGBQUAD>& colors);

    void LoadFromStream(TStream* stream) override;
    void SaveToStream(TStream* stream) override;
    // Form-stream data: a 32-bit byte count, then the BMP file.
    void ReadData(TStream* stream) override;
    void WriteData(TStream* stream) override;

protected:
    void Draw(TCanvas* canvas, const TRect& rect) override;
    bool GetEmpty() override;
    Integer GetWidth() override;
    Integer GetHeight() override;
    void SetWidthValue(Integer value) override { SetSize(value, GetHeight()); }
    void SetHeightValue(Integer value) override { SetSize(GetWidth(), value); }
    HPALETTE GetPalette() override;
    void SetPaletteValue(HPALETTE palette) override;

private:
    friend class TBitmapCanvas;
    // Before the pixels change: a shared image becomes this bitmap's own copy.
    void Changing();
    void NewImage(TBitmapImage* image);
    void CanvasChanging(TObject*) { Changing(); }
    void CanvasChanged(TObject*) { Changed(this); }

    TBitmapImage* FImage = nullptr;
    TOwned<TBitmapCanvas> FCanvas;
    TColor FTransparentColor = clDefault;
    TTransparentMode FTransparentMode = tmAuto;
};

// ---------------------------------------------------------------------------------------------
// TIcon: an icon loaded from a .ico file (the image the system picks for its icon size), drawn
// with its mask; always transparent. Icons are only read.

class TIconImage;

class TIcon : public TGraphic {
    KV_CLASS(TIcon, TGraphic)
public:
    TIcon();
    ~TIcon() override;
    void Assign(TPersistent* source) override;

    HICON Handle();
    // Takes over an icon handle; 0 empties the icon.
    void SetHandle(HICON icon);
    HICON ReleaseHandle();

    void LoadFromStream(TStream* stream) override;
    // EInvalidGraphicOperation "Icons cannot be saved".
    void SaveToStream(TStream* stream) override;

protected:
    void Draw(TCanvas* canvas, const TRect& rect) override;
    bool GetEmpty() override;
    Integer GetWidth() override;
    Integer GetHeight() override;
    void SetWidthValue(Integer value) override;
    void SetHeightValue(Integer value) override;
    bool GetTransparent() override { return true; }

private:
    void NewImage(TIconImage* image);
    TIconImage* FImage = nullptr;
};

// ---------------------------------------------------------------------------------------------
// TPicture: holds one graphic of any registered class; loading a file picks the class by the
// file's extension.

struct TFileFormat {
    AnsiString Extension;   // without the dot, lower case
    AnsiString Description;
    TClass GraphicClass;
};

class TPicture : public TPersistent {
    KV_CLASS(TPicture, TPersistent)
public:
    TPicture() = default;
    ~TPicture() override;
    void Assign(TPersistent* source) override;

    TGraphic* Graphic() const { return FGraphic; }
    // Keeps a copy of the graphic (of the same class); nullptr empties the picture.
    void SetGraphic(TGraphic* graphic);
    // The graphic as a bitmap or icon: another kind of graphic is replaced by an empty one.
    TBitmap* Bitmap();
    TIcon* Icon();
    Integer Width() const;
    Integer Height() const;

    // EInvalidGraphic "Unknown picture file extension (.%s)" for an extension nobody registered;
    // a failed load leaves the picture as it was.
    void LoadFromFile(const WideString& fileName);
    void SaveToFile(const WideString& fileName);

    // Form-stream data: the graphic's class name (a length byte and the name), then its data.
    void ReadData(TStream* stream);
    void WriteData(TStream* stream);

    // The registry of file formats. A later registration of an extension wins over an earlier
    // one; FileFormats lists them in the order they were registered.
    static void RegisterFileFormat(const AnsiString& extension, const AnsiString& description,
                                   TClass graphicClass);
    static void UnregisterGraphicClass(TClass graphicClass);
    static std::vector<TFileFormat> FileFormats();
    // The class registered for an extension (with or without its dot); nullptr when none.
    static TClass FindGraphicClass(std::string_view extension);

    TNotifyEvent OnChange;

protected:
    void AssignTo(TPersistent* dest) override;
    // Form streams store the picture as the binary property "Data" (ReadData / WriteData).
    void DefineProperties(TFiler* filer) override;
    virtual void Changed(TObject* sender);

private:
    void ReplaceGraphic(TGraphic* graphic);
    TGraphic* FGraphic = nullptr;
};
