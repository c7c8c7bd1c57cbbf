// TCanvas: drawing on a device context with lazily selected font, pen and brush.
#include "Graphics.h"

KV_REGISTER(TCanvas, c) {}

// Each tool reports to its own handler, which takes the old GDI object out of the context and
// clears its state bit. The replacement is selected by RequiredState at the next drawing that
// needs it, so several changes in a row cost one selection.
TCanvas::TCanvas() : FFont(New<TFont>()), FPen(New<TPen>()), FBrush(New<TBrush>())
{
    FFont->OnChange = TNotifyEvent(this, &TCanvas::FontChanged);
    FPen->OnChange = TNotifyEvent(this, &TCanvas::PenChanged);
    FBrush->OnChange = TNotifyEvent(this, &TCanvas::BrushChanged);
}

TCanvas::~TCanvas()
{
    // The context must let go of our objects before they are deleted.
    SetHandle(nullptr);
}

// Gives out the context with font, pen and brush all selected. Changing fires because the canvas
// cannot see what the caller will draw; no matching Changed follows from here.
HDC TCanvas::Handle()
{
    Changing();
    RequiredState(csAllValid);
    return FHandle;
}

// The canvas does not own the context: the old one gets its own objects back but is neither
// released nor deleted here.
void TCanvas::SetHandle(HDC dc)
{
    if (dc == FHandle)
        return;
    if (FHandle)
        DeselectHandles();
    FHandle = dc;
    // The whole state is replaced, so no tool counts as selected in the new context until
    // RequiredState puts it there.
    FState = dc ? csHandleValid : 0;
}

void TCanvas::Lock()
{
    FLock.lock();
    // The count changes only while the lock is held, here, in TryLock after success and in Unlock
    // before the release, so it needs no protection of its own.
    ++FLockCount;
}

void TCanvas::Unlock()
{
    --FLockCount;
    FLock.unlock();
}

bool TCanvas::TryLock()
{
    if (!FLock.try_lock())
        return false;
    ++FLockCount;
    return true;
}

// Reached from RequiredState when no context is attached. This implementation refuses, so
// SetHandle has to come before any drawing.
void TCanvas::CreateHandle()
{
    throw EInvalidOperation("Canvas does not allow drawing");
}

void TCanvas::Changing()
{
    if (OnChanging)
        OnChanging(this);
}

void TCanvas::Changed()
{
    if (OnChange)
        OnChange(this);
}

// Brings the context up to the requested bits and works only on the missing ones. If handle and
// font are valid and the request is handle, font and brush, need holds just the brush bit and one
// block runs. The tool blocks use FHandle directly, so callers include csHandleValid in their
// request.
void TCanvas::RequiredState(int state)
{
    int need = state & ~FState;
    if (!need)
        return;
    if (need & csHandleValid) {
        CreateHandle();
        // CreateHandle may return without having attached a context, so the handle is tested
        // before its bit is set.
        if (!FHandle)
            throw EInvalidOperation("Canvas does not allow drawing");
        FState |= csHandleValid;
    }
    if (need & csFontValid) {
        HGDIOBJ old = SelectObject(FHandle, FFont->Handle());
        // Only the first displaced object is kept: it is the context's own and must be put back
        // later. The text colour is a setting of the context, so it is renewed together with the
        // font.
        if (!FOldFont)
            FOldFont = old;
        SetTextColor(FHandle, ColorToRGB(FFont->Color()));
    }
    if (need & csPenValid) {
        HGDIOBJ old = SelectObject(FHandle, FPen->Handle());
        if (!FOldPen)
            FOldPen = old;
        SetROP2(FHandle, FPen->Rop2());
    }
    if (need & csBrushValid) {
        HBRUSH brush = FBrush->Handle();
        UnrealizeObject(brush);
        HGDIOBJ old = SelectObject(FHandle, brush);
        if (!FOldBrush)
            FOldBrush = old;
        COLORREF rgb = ColorToRGB(FBrush->Color());
        // Background colour and mode also govern the gaps of dashed pens and the ground behind
        // text, which is why line and text methods ask for csBrushValid.
        if (FBrush->Style() == bsSolid) {
            SetBkColor(FHandle, rgb);
            SetBkMode(FHandle, OPAQUE);
        } else {
            // Hatches and clear brushes leave what lies behind them.
            SetBkColor(FHandle, ~rgb & 0xFFFFFF);
            SetBkMode(FHandle, TRANSPARENT);
        }
    }
    FState |= need;
}

// GDI does not delete a pen or brush that is still selected, so the context's own objects go back
// first. A stock object steps in where none was remembered.
void TCanvas::DeselectHandles()
{
    if (!FHandle)
        return;
    if (FState & csFontValid)
        SelectObject(FHandle, FOldFont ? FOldFont : GetStockObject(SYSTEM_FONT));
    if (FState & csPenValid)
        SelectObject(FHandle, FOldPen ? FOldPen : GetStockObject(BLACK_PEN));
    if (FState & csBrushValid)
        SelectObject(FHandle, FOldBrush ? FOldBrush : GetStockObject(HOLLOW_BRUSH));
    FOldFont = FOldPen = FOldBrush = nullptr;
    // The handle bit survives: the context stays attached and the tools are selected again on
    // demand.
    FState &= csHandleValid;
}

void TCanvas::Refresh() { DeselectHandles(); }

// Relies on the old GDI font still existing when OnChange fires, which TFont ensures by deleting
// it afterwards. A pure colour change also comes through here, since clearing the bit is what
// makes RequiredState set the text colour again.
void TCanvas::FontChanged(TObject*)
{
    if (FState & csFontValid) {
        SelectObject(FHandle, FOldFont ? FOldFont : GetStockObject(SYSTEM_FONT));
        FOldFont = nullptr;
        FState &= ~csFontValid;
    }
}

void TCanvas::PenChanged(TObject*)
{
    if (FState & csPenValid) {
        SelectObject(FHandle, FOldPen ? FOldPen : GetStockObject(BLACK_PEN));
        FOldPen = nullptr;
        FState &= ~csPenValid;
    }
}

void TCanvas::BrushChanged(TObject*)
{
    if (FState & csBrushValid) {
        SelectObject(FHandle, FOldBrush ? FOldBrush : GetStockObject(HOLLOW_BRUSH));
        FOldBrush = nullptr;
        FState &= ~csBrushValid;
    }
}

TPoint TCanvas::PenPos()
{
    RequiredState(csHandleValid);
    POINT p;
    GetCurrentPositionEx(FHandle, &p);
    return p;
}

TRect TCanvas::ClipRect()
{
    RequiredState(csHandleValid);
    RECT r;
    GetClipBox(FHandle, &r);
    return r;
}

TColor TCanvas::Pixels(int x, int y)
{
    RequiredState(csHandleValid);
    // GetPixel returns CLR_INVALID for a point outside the clipping region, which arrives here as
    // -1 and not as a real colour.
    return static_cast<TColor>(GetPixel(FHandle, x, y));
}

void TCanvas::SetPixels(int x, int y, TColor color)
{
    Changing();
    RequiredState(csHandleValid | csPenValid);
    SetPixelV(FHandle, x, y, ColorToRGB(color));
    Changed();
}

void TCanvas::MoveTo(int x, int y)
{
    RequiredState(csHandleValid);
    MoveToEx(FHandle, x, y, nullptr);
}

void TCanvas::LineTo(int x, int y)
{
    Changing();
    RequiredState(csHandleValid | csPenValid | csBrushValid);
    ::LineTo(FHandle, x, y);
    Changed();
}

void TCanvas::Polyline(const TPoint* points, int count)
{
    Changing();
    RequiredState(csHandleValid | csPenValid | csBrushValid);
    ::Polyline(FHandle, points, count);
    Changed();
}

void TCanvas::Polygon(const TPoint* points, int count)
{
    Changing();
    RequiredState(csHandleValid | csPenValid | csBrushValid);
    ::Polygon(FHandle, points, count);
    Changed();
}

void TCanvas::Rectangle(int x1, int y1, int x2, int y2)
{
    Changing();
    RequiredState(csHandleValid | csPenValid | csBrushValid);
    ::Rectangle(FHandle, x1, y1, x2, y2);
    Changed();
}

void TCanvas::RoundRect(int x1, int y1, int x2, int y2, int cornerWidth, int cornerHeight)
{
    Changing();
    RequiredState(csHandleValid | csPenValid | csBrushValid);
    ::RoundRect(FHandle, x1, y1, x2, y2, cornerWidth, cornerHeight);
    Changed();
}

void TCanvas::Ellipse(int x1, int y1, int x2, int y2)
{
    Changing();
    RequiredState(csHandleValid | csPenValid | csBrushValid);
    ::Ellipse(FHandle, x1, y1, x2, y2);
    Changed();
}

void TCanvas::FillRect(const TRect& r)
{
    Changing();
    RequiredState(csHandleValid | csBrushValid);
    ::FillRect(FHandle, &r, FBrush->Handle());
    Changed();
}

void TCanvas::FrameRect(const TRect& r)
{
    Changing();
    RequiredState(csHandleValid | csBrushValid);
    ::FrameRect(FHandle, &r, FBrush->Handle());
    Changed();
}

void TCanvas::DrawFocusRect(const TRect& r)
{
    Changing();
    RequiredState(csHandleValid | csBrushValid);
    ::DrawFocusRect(FHandle, &r);
    // Focus rectangles are drawn by XOR, so a second call with the same rectangle removes the
    // first.
    Changed();
}

void TCanvas::TextOut(int x, int y, const AnsiString& text) { TextOut(x, y, AnsiToWide(text)); }

void TCanvas::TextOut(int x, int y, const WideString& text)
{
    Changing();
    RequiredState(csHandleValid | csFontValid | csBrushValid);
    ExtTextOutW(FHandle, x, y, FTextFlags, nullptr, text.c_str(), static_cast<UINT>(text.size()), nullptr);
    // ExtTextOutW is given explicit coordinates, so the pen position is moved by hand to the right
    // end of the text, at the same y.
    MoveTo(x + TextWidth(text), y);
    Changed();
}

void TCanvas::TextRect(const TRect& r, int x, int y, const AnsiString& text) { TextRect(r, x, y, AnsiToWide(text)); }

void TCanvas::TextRect(const TRect& r, int x, int y, const WideString& text)
{
    Changing();
    RequiredState(csHandleValid | csFontValid | csBrushValid);
    UINT options = ETO_CLIPPED | FTextFlags;
    // ETO_OPAQUE fills the rectangle with the background colour that RequiredState took from the
    // brush; a clear brush leaves the old picture visible around the glyphs.
    if (FBrush->Style() != bsClear)
        options |= ETO_OPAQUE;
    ExtTextOutW(FHandle, x, y, options, &r, text.c_str(), static_cast<UINT>(text.size()), nullptr);
    Changed();
}

TSize TCanvas::TextExtent(const AnsiString& text) { return TextExtent(AnsiToWide(text)); }

TSize TCanvas::TextExtent(const WideString& text)
{
    RequiredState(csHandleValid | csFontValid);
    SIZE s{0, 0};
    GetTextExtentPoint32W(FHandle, text.c_str(), static_cast<int>(text.size()), &s);
    return s;
}

void TCanvas::Draw(int x, int y, TGraphic* graphic)
{
    // Tested before the size is asked for, as a null graphic has none. Nothing is drawn and no
    // event fires.
    if (!graphic || graphic->Empty())
        return;
    StretchDraw(Bounds(x, y, graphic->Width(), graphic->Height()), graphic);
}

void TCanvas::StretchDraw(const TRect& r, TGraphic* graphic)
{
    if (!graphic || graphic->Empty())
        return;
    Changing();
    RequiredState(csHandleValid);
    // Monochrome pictures take their two colours from the context; the brush is selected
    // afresh (with its own background colour) at the next drawing.
    BrushChanged(nullptr);
    SetBkColor(FHandle, ColorToRGB(FBrush->Color()));
    // This is the same colour that RequiredState sets with the font, so the font bit can stay
    // valid, unlike the brush bit.
    SetTextColor(FHandle, ColorToRGB(FFont->Color()));
    graphic->Draw(this, r);
    Changed();
}

void TCanvas::CopyRect(const TRect& dest, TCanvas* source, const TRect& sourceRect)
{
    Changing();
    // A blit between monochrome and colour contexts converts through text and background colours,
    // so font and brush are made current although neither draws. The source is only read and fires
    // no events.
    RequiredState(csHandleValid | csFontValid | csBrushValid);
    source->RequiredState(csHandleValid | csBrushValid);
    StretchBlt(FHandle, dest.left, dest.top, dest.Width(), dest.Height(), source->FHandle, sourceRect.left,
               sourceRect.top, sourceRect.Width(), sourceRect.Height(), FCopyMode);
    Changed();
}
