// The skinned edit: border, background and skin resolution.
#include "KVEdit.h"

#include "SysUtils.h"
#include "Themes.h"

#include <algorithm>

// Routes window messages to the handlers below. The CN_ messages are the colour requests Windows
// sends to an edit's parent, which the class library passes back to the control; Windows asks with
// the static variant for a disabled or read-only edit.
KV_REGISTER(TKVCustomEdit, c)
{
    c.Message(WM_SETFOCUS, &TKVCustomEdit::WMSetFocus);
    c.Message(WM_PAINT, &TKVCustomEdit::WMPaint);
    c.Message(WM_ERASEBKGND, &TKVCustomEdit::WMEraseBkgnd);
    c.Message(WM_NCCALCSIZE, &TKVCustomEdit::WMNCCalcSize);
    c.Message(WM_NCPAINT, &TKVCustomEdit::WMNCPaint);
    c.Message(WM_LBUTTONUP, &TKVCustomEdit::WMLButtonUp);
    c.Message(WM_PRINT, &TKVCustomEdit::WMPrint);
    c.Message(CM_PARENTCOLORCHANGED, &TKVCustomEdit::CMParentColorChanged);
    c.Message(CM_ENABLEDCHANGED, &TKVCustomEdit::CMEnabledChanged);
    c.Message(CM_FONTCHANGED, &TKVCustomEdit::CMFontChanged);
    c.Message(CM_TEXTCHANGED, &TKVCustomEdit::CMTextChanged);
    c.Message(CM_SYSCOLORCHANGE, &TKVCustomEdit::CMSysColorChange);
    c.Message(CM_SKINCHANGED, &TKVCustomEdit::CMSkinChanged);
    c.Message(CN_CTLCOLOREDIT, &TKVCustomEdit::CNCtlColorEdit);
    c.Message(CN_CTLCOLORSTATIC, &TKVCustomEdit::CNCtlColorStatic);
}

KV_REGISTER(TKVEdit, c)
{
    PublishEditProperties(c);
    c.Property("BorderColor", &TKVEdit::BorderColor, &TKVEdit::SetBorderColor, &ColorTypeInfo).Default(clWindowFrame);
    c.Property("SkinName", &TKVEdit::SkinName, &TKVEdit::SetSkinName).Stored(&TKVEdit::IsSkinNameStored);
    c.Property("Alignment", &TKVEdit::Alignment, &TKVEdit::SetAlignment).Default(taLeftJustify);
    c.Property("NumberOnly", &TKVEdit::NumberOnly, &TKVEdit::SetNumberOnly).Default(0);
    c.Property("Transparent", &TKVEdit::Transparent, &TKVEdit::SetTransparent).Stored(&TKVEdit::IsTransparentStored);
}

namespace {

// Gives the edit's canvas a device context for a while and gives the previous one back; the
// edit control may ask for colours (and so paint through the canvas) while the canvas is on
// another context.
class TCanvasOnDC {
public:
    // current refers to the edit's own record of the context in use, so nested uses restore each
    // other in order: when B is set while A is active, leaving B brings A back. dc stays the
    // caller's and must outlive this object.
    TCanvasOnDC(TControlCanvas* canvas, HDC& current, HDC dc) : FCanvas(canvas), FCurrent(current), FSaved(current)
    {
        FCanvas->Lock();
        // With no context recorded, the canvas may hold one it obtained itself, which is released
        // before another takes its place.
        if (!FSaved)
            FCanvas->FreeHandle();
        FCanvas->SetHandle(dc);
        FCurrent = dc;
    }
    ~TCanvasOnDC()
    {
        FCanvas->SetHandle(FSaved);
        FCurrent = FSaved;
        FCanvas->Unlock();
    }
    TCanvasOnDC(const TCanvasOnDC&) = delete;
    TCanvasOnDC& operator=(const TCanvasOnDC&) = delete;

private:
    TControlCanvas* FCanvas;
    HDC& FCurrent;
    HDC FSaved;
};

// Moves a context's window origin for a while.
class TOriginShift {
public:
    // A positive offset moves drawing left and up: after (2, 2), what is drawn at (2, 2) appears
    // at the context's former (0, 0). The destructor applies the opposite offset, so shifts may be
    // nested.
    TOriginShift(HDC dc, int dx, int dy) : FDC(dc), FDx(dx), FDy(dy) { OffsetWindowOrgEx(FDC, FDx, FDy, nullptr); }
    ~TOriginShift() { OffsetWindowOrgEx(FDC, -FDx, -FDy, nullptr); }
    TOriginShift(const TOriginShift&) = delete;
    TOriginShift& operator=(const TOriginShift&) = delete;

private:
    HDC FDC;
    int FDx, FDy;
};

// Saves a context's state for a while.
class TSavedDC {
public:
    explicit TSavedDC(HDC dc) : FDC(dc), FSaved(SaveDC(dc)) {}
    ~TSavedDC() { RestoreDC(FDC, FSaved); }
    TSavedDC(const TSavedDC&) = delete;
    TSavedDC& operator=(const TSavedDC&) = delete;

private:
    HDC FDC;
    int FSaved;
};

} // namespace

TKVCustomEdit::TKVCustomEdit(TComponent* owner) : TCustomEdit(owner), FCanvas(New<TControlCanvas>())
{
    FCanvas->SetControl(this);
}

TKVCustomEdit::~TKVCustomEdit() = default;

void TKVCustomEdit::AfterConstruction()
{
    // The skin is resolved only once every constructor has run, because UpdateSkin hands this
    // control to the skin part and calls its setters.
    TCustomEdit::AfterConstruction();
    UpdateSkin();
}

// ---------------------------------------------------------------------------------------------
// Properties

void TKVCustomEdit::SetBorderColor(TColor value)
{
    if (value == FBorderColor)
        return;
    FBorderColor = value;
    RedrawFrame();
}

TSkinName TKVCustomEdit::SkinName() const
{
    return FormatSkinRef(FSkinName, 0);
}

void TKVCustomEdit::SetSkinName(const TSkinName& value)
{
    // The comparison uses the formatted reference, the same form the getter returns. The index
    // parsed below is not kept; the getter always formats with 0.
    if (value == SkinName())
        return;
    Integer index = 0;
    ParseSkinRef(value, FSkinName, index);
    // Forgetting the item first makes UpdateSkin see the edit as unskinned, so finding an item
    // under the new name recreates the window even when one skin replaces another.
    FSkinItem = nullptr;
    UpdateSkin();
    Invalidate();
}

void TKVCustomEdit::SetAlignment(TAlignment value)
{
    if (value == FAlignment)
        return;
    FAlignment = value;
    // Alignment is a window style applied in CreateParams, so it takes effect through a new
    // window. NumberOnly works the same way.
    RecreateWnd();
}

void TKVCustomEdit::SetNumberOnly(bool value)
{
    if (value == FNumberOnly)
        return;
    FNumberOnly = value;
    RecreateWnd();
}

void TKVCustomEdit::SetPressed(bool value)
{
    if (value == FPressed)
        return;
    FPressed = value;
    // Only a skin has a pressed look, so without an item the flag changes silently. RDW_ERASE has
    // the client area repainted together with the frame.
    if (FSkinItem && HandleAllocated())
        RedrawFrame(RDW_ERASE);
}

void TKVCustomEdit::RedrawFrame(UINT extra)
{
    // The null rectangle and region stand for the whole window, and RDW_FRAME has an effect only
    // together with RDW_INVALIDATE. Without a handle nothing happens, so setters may call this
    // before the window exists.
    if (HandleAllocated())
        RedrawWindow(FHandle, nullptr, nullptr, RDW_FRAME | RDW_INVALIDATE | extra);
}

// ---------------------------------------------------------------------------------------------
// The skin

TSkinItemPart* TKVCustomEdit::FramePart() const
{
    // Every user of the frame goes through here and must expect null, since there may be no item
    // or no such part.
    return FSkinItem ? FSkinItem->GetPart(FButtonFrame ? 2 : 0) : nullptr;
}

void TKVCustomEdit::UpdateSkin()
{
    // The old pointer is only compared with null and never followed, so it does not matter whether
    // that item still exists after a skin change.
    TSkinItem* old = FSkinItem;
    FSkinItem = SkinEngine ? SkinEngine->GetItem(FSkinName) : nullptr;
    // A button-style item (a first part named "Button" with more than two states, and more
    // than two parts) takes its frame from part 2 when that part is a frame: named "Frame", or
    // with fewer than three states. Parts are found by id, as the frame is drawn, so placement,
    // transparency and drawing always come from one part.
    FButtonFrame = false;
    if (FSkinItem && FSkinItem->GetPartCount() > 2) {
        TSkinItemPart* button = FSkinItem->GetPart(0);
        TSkinItemPart* frame = FSkinItem->GetPart(2);
        // For example, a "Button" part with 4 states and a part 2 with 2 states gives the frame to
        // part 2. If part 2 had 5 states and a name other than "Frame", part 0 would be used.
        if (button && frame && button->GetStateCount() > 2 && SameText(button->Name, "Button"))
            FButtonFrame = frame->GetStateCount() < 3 || SameText(frame->Name, "Frame");
    }
    if (TSkinItemPart* part = FramePart()) {
        part->ApplyToControl(this);
        SetTransparent(TSkinItemPart::IsTransparent(part));
    }
    if (HandleAllocated()) {
        // The window is recreated only when a skin appears or disappears; replacing one item by
        // another, or finding the same one again, just repaints the frame.
        if ((old == nullptr) != (FSkinItem == nullptr))
            RecreateWnd();
        else
            RedrawFrame();
    }
}

void TKVCustomEdit::AdjustHeight()
{
    // The height follows from the font alone: a tmHeight of 13 gives 21.
    SetHeight(ScreenTextMetrics(Font()).tmHeight + 8);
}

// ---------------------------------------------------------------------------------------------
// The window

void TKVCustomEdit::Loaded()
{
    TCustomEdit::Loaded();
    // Runs after the stored properties have been read, so the final font decides the height. In
    // the designer the stored height is left as it is.
    if (!ComponentState().Contains(csDesigning) && AutoSize())
        AdjustHeight();
}

void TKVCustomEdit::CreateParams(TCreateParams& params)
{
    TCustomEdit::CreateParams(params);
    // Indexed directly by FAlignment, so the entries must keep the order left, right, centre of
    // TAlignment.
    static const DWORD alignments[] = {ES_LEFT, ES_RIGHT, ES_CENTER};
    params.Style |= alignments[FAlignment];
    if (FNumberOnly)
        params.Style |= ES_NUMBER;
    // CS_PARENTDC gives the edit's context the parent's clipping rectangle, so drawing is not cut
    // off at the edit's own client area.
    params.WindowClass.style |= CS_PARENTDC;
}

void TKVCustomEdit::CreateWnd()
{
    TCustomEdit::CreateWnd();
    SendMessageA(FHandle, WM_CHANGEUISTATE, UIS_INITIALIZE, 0);
}

void TKVCustomEdit::MouseDown(TMouseButton button, TShiftState shift, int x, int y)
{
    TCustomEdit::MouseDown(button, shift, x, y);
    if (button == mbLeft) {
        // The pressed state lasts until WMLButtonUp clears it. Focus is taken only when the
        // control can have it.
        SetPressed(true);
        if (CanFocus())
            SetFocus();
    }
}

void TKVCustomEdit::Resize()
{
    TCustomEdit::Resize();
    RedrawFrame();
}

TRect TKVCustomEdit::GetWindowClientRect()
{
    // Painting here works in coordinates of the whole window, so the client area is converted
    // before it is used to clip or exclude.
    TRect r = ClientRect();
    ClientToWindowRect(Handle(), r);
    return r;
}

// ---------------------------------------------------------------------------------------------
// Painting

void TKVCustomEdit::PaintWindow(HDC dc)
{
    // Puts the canvas on the given context for the length of the paint. PaintFrame then asks
    // DrawFrame for the content without erasing, as the frame itself is drawn by WMNCPaint.
    TCanvasOnDC on(FCanvas.get(), FCanvasDC, dc);
    PaintFrame();
}

void TKVCustomEdit::PaintFrame()
{
    DrawFrame(false, true);
}

// Draws nothing here. It is called with the rectangle of the whole window, after the border where
// one is painted, on whichever context the canvas holds.
void TKVCustomEdit::DrawFrameBackground(const TRect&) {}

// erase paints background and border in whole-window coordinates, as WMNCPaint and WMPrint need;
// content runs the inherited painting of the text, as PaintFrame needs.
void TKVCustomEdit::DrawFrame(bool erase, bool content)
{
    HDC dc = FCanvas->Handle();
    const TRect r(0, 0, Width(), Height());
    // The parent's picture goes down first, so that it shows wherever the border leaves gaps.
    if (erase && Transparent())
        DrawParentBackground(this, dc);
    if (BorderStyle() != bsSingle) {
        if (erase) {
            PaintBorder(r);
            DrawFrameBackground(r);
        }
        InheritedPaint(dc);
        return;
    }
    if (erase) {
        PaintBorder(r);
        DrawFrameBackground(r);
    } else if (ComponentState().Contains(csDesigning)) {
        // In the designer the border is drawn during the client paint as well. Clipping is dropped
        // so that it can reach outside the client area, and the shift turns client coordinates
        // into window coordinates.
        SelectClipRgn(dc, nullptr);
        TOriginShift shift(dc, Ctl3D() ? FFrameOffset.x : 0, Ctl3D() ? FFrameOffset.y : 0);
        PaintBorder(r);
        DrawFrameBackground(r);
    }
    if (content) {
        if (erase) {
            // The inherited painting starts at its own (0, 0); the negative shift moves it inside
            // the border, to (2, 2) for a 3D frame.
            TOriginShift shift(dc, -FFrameOffset.x, -FFrameOffset.y);
            InheritedPaint(dc);
        } else
            InheritedPaint(dc);
    }
}

void TKVCustomEdit::PaintBorder(const TRect& rect)
{
    if (BorderStyle() != bsSingle)
        return;
    // A flat edit gets the two-colour frame even when it has a skin. A 3D one takes the skin state
    // matching enabled, hot and pressed, and falls back to the default border when there is no
    // part or no matching state.
    if (!Ctl3D()) {
        DrawTwoColorFrame(FCanvas->Handle(), rect, Color(), FBorderColor, false);
        return;
    }
    TSkinItemPart* part = FramePart();
    if (TSkinItemState* state = part ? part->FindState(Enabled(), MouseInClient(), FPressed) : nullptr)
        state->Draw(FCanvas.get(), rect);
    else
        PaintDefaultBorder(rect);
}

void TKVCustomEdit::PaintDefaultBorder(const TRect& rect)
{
    TThemeServices* themes = ThemeServices();
    const bool themed = themes->ThemesEnabled();
    UINT edge = 0, flags = 0;
    if (BorderStyle() == bsSingle) {
        edge = EDGE_SUNKEN;
        flags = BF_RECT | BF_ADJUST;
        if (!Ctl3D() || themed) {
            edge = BDR_RAISEDOUTER | BDR_SUNKENOUTER;
            flags |= BF_MONO;
        }
    }
    HDC dc = FCanvas->Handle();
    // The first match wins, so a read-only edit keeps its read-only look while focused, and focus
    // hides the hot look.
    if (themed) {
        // A disabled edit keeps the normal element; the control grays its text itself.
        TThemedEdit detail = teEditTextNormal;
        if (!Enabled())
            detail = teEditTextNormal;
        else if (ReadOnly())
            detail = teEditTextReadOnly;
        else if (Focused())
            detail = teEditTextFocused;
        else if (MouseInClient())
            detail = teEditTextHot;
        themes->DrawElement(dc, themes->GetElementDetails(detail), rect);
        return;
    }
    // The classic border fills the whole rectangle first and draws the edge on top. BF_ADJUST
    // makes DrawEdge shrink the rectangle it is given, hence the copy.
    FCanvas->Brush()->SetColor(Color());
    FCanvas->Brush()->SetStyle(bsSolid);
    FCanvas->FillRect(rect);
    if (flags) {
        RECT r = rect;
        DrawEdge(dc, &r, edge, flags);
    }
}

void TKVCustomEdit::PaintText(const TRect& rect)
{
    FCanvas->SetFont(Font());
    FCanvas->Brush()->SetStyle(bsClear);
    HDC dc = FCanvas->Handle();
    SetBkMode(dc, TRANSPARENT);
    RECT r = rect;
    if (BorderStyle() == bsSingle) {
        const int inset = Ctl3D() ? 1 : 2;
        OffsetRect(&r, inset, inset);
    }
    AnsiString text = Text();
    // Shows one password character for each byte of the text, so "abc" becomes "***". The masked
    // text is reused while the length matches, and CMTextChanged empties it.
    if (PasswordChar()) {
        if (FPasswordText.empty() || FPasswordText.size() != text.size())
            FPasswordText.assign(text.size(), PasswordChar());
        text = FPasswordText;
    }
    // DT_NOPREFIX keeps an ampersand in the text visible instead of turning it into an underline.
    DrawTextA(dc, text.c_str(), static_cast<int>(text.size()), &r, DT_SINGLELINE | DT_NOPREFIX);
}

// Returns true when it has painted the background behind the text; on false the caller falls back
// to the default colours and brush.
bool TKVCustomEdit::PaintClientBackground(HDC dc)
{
    if (FSkinItem && BorderStyle() == bsSingle && Ctl3D()) {
        // Declared first and so destroyed last: the origin shift and the canvas are undone before
        // the context returns to its saved state.
        TSavedDC saved(dc);
        TCanvasOnDC on(FCanvas.get(), FCanvasDC, dc);
        // The context starts at the client area, while the border is drawn in window coordinates.
        // FFrameOffset, recorded by WMNCCalcSize, bridges the two.
        TOriginShift shift(dc, FFrameOffset.x, FFrameOffset.y);
        DrawParentBackground(this, dc);
        const TRect client = GetWindowClientRect();
        // The border is drawn at full window size but shows only inside the client area, so the
        // interior lines up with the frame that WMNCPaint draws.
        IntersectClipRect(dc, client.left, client.top, client.right, client.bottom);
        const TRect whole(0, 0, Width(), Height());
        PaintBorder(whole);
        DrawFrameBackground(whole);
        return true;
    }
    if (Transparent() && BorderStyle() == bsNone) {
        TThemeServices* themes = ThemeServices();
        if (themes->ThemesEnabled() && Parent() && !Parent()->DoubleBuffered())
            themes->DrawParentBackground(FHandle, dc, nullptr, false);
        else {
            TMessage erase{WM_ERASEBKGND, reinterpret_cast<WPARAM>(dc), 0, 0};
            // Calls the base class directly, since this class's own handler would report the
            // background as erased without painting when a skin is set.
            TWinControl::WMEraseBkgnd(erase);
        }
        return true;
    }
    return false;
}

// ---------------------------------------------------------------------------------------------
// Messages

void TKVCustomEdit::WMSetFocus(TMessage& m)
{
    TCustomEdit::WMSetFocus(m);
    // The interior differs with and without focus (see CNCtlColorEdit), so the client area is
    // erased along with the frame.
    RedrawFrame(RDW_ERASE);
}

void TKVCustomEdit::WMPaint(TMessage& m)
{
    // In the VCL this flag sends WM_PAINT through PaintWindow instead of straight to the system
    // control. It is cleared on both ways out, so an exception cannot leave it set.
    FControlState.Include(csCustomPaint);
    try {
        TCustomEdit::WMPaint(m);
    } catch (...) {
        FControlState.Exclude(csCustomPaint);
        throw;
    }
    FControlState.Exclude(csCustomPaint);
}

void TKVCustomEdit::WMEraseBkgnd(TMessage& m)
{
    // With a skin nothing is erased here; the interior is painted when the control asks for its
    // colours, which avoids a flash of plain background.
    if (FSkinItem)
        m.Result = 1;
    else
        TCustomEdit::WMEraseBkgnd(m);
}

void TKVCustomEdit::WMNCCalcSize(TMessage& m)
{
    // The default handling sets the client area first. The offset recorded afterwards is what
    // later painting uses to convert between client and window coordinates.
    DefaultHandler(m);
    if (BorderStyle() == bsSingle)
        FFrameOffset = Ctl3D() ? TPoint(2, 2) : TPoint(1, 1);
    else
        FFrameOffset = TPoint(0, 0);
}

void TKVCustomEdit::WMNCPaint(TMessage& m)
{
    const TRect client = GetWindowClientRect();
    const TRect whole(0, 0, Width(), Height());
    // The skinned frame is composed in a bitmap and copied in one step, so the parent's background
    // never shows through for a moment.
    if (FSkinItem && BorderStyle() == bsSingle && Ctl3D()) {
        HDC dc = GetNCPaintDC(FHandle, reinterpret_cast<HRGN>(m.WParam));
        if (!dc)
            return;
        HDC screen = GetDC(nullptr);
        // The bitmap is made for the screen's context because a new memory context is monochrome,
        // and at least 1 by 1 because a zero size would also yield a monochrome one.
        HBITMAP bitmap = CreateCompatibleBitmap(screen, std::max(1, Width()), std::max(1, Height()));
        HDC mem = CreateCompatibleDC(screen);
        ReleaseDC(nullptr, screen);
        HGDIOBJ old = SelectObject(mem, bitmap);
        try {
            // The canvas object ends with this block, so the canvas has left the memory context
            // before that is deleted, on the exception path too.
            TCanvasOnDC on(FCanvas.get(), FCanvasDC, mem);
            DrawFrame(true, false);
        } catch (...) {
            SelectObject(mem, old);
            DeleteDC(mem);
            DeleteObject(bitmap);
            ReleaseDC(FHandle, dc);
            throw;
        }
        // Leaves the client area out of the copy, which would otherwise overwrite the text.
        ExcludeClipRect(dc, client.left, client.top, client.right, client.bottom);
        BitBlt(dc, 0, 0, Width(), Height(), mem, 0, 0, SRCCOPY);
        SelectObject(mem, old);
        DeleteDC(mem);
        DeleteObject(bitmap);
        ReleaseDC(FHandle, dc);
        return;
    }
    // Without a 3D skin border the system draws its frame first, and the flat border colour goes
    // over it. The inner colour is clNone, so only the outermost pixel line is painted.
    DefaultHandler(m);
    HDC dc = GetWindowDC(FHandle);
    if (!dc)
        return;
    try {
        if (BorderStyle() == bsSingle)
            ExcludeClipRect(dc, client.left, client.top, client.right, client.bottom);
        if (BorderStyle() == bsSingle && !Ctl3D())
            DrawTwoColorFrame(dc, whole, clNone, FBorderColor, false);
        TCanvasOnDC on(FCanvas.get(), FCanvasDC, dc);
        DrawFrameBackground(whole);
    } catch (...) {
        ReleaseDC(FHandle, dc);
        throw;
    }
    ReleaseDC(FHandle, dc);
}

void TKVCustomEdit::WMLButtonUp(TMessage& m)
{
    TCustomEdit::WMLButtonUp(m);
    SetPressed(false);
}

void TKVCustomEdit::WMPrint(TMessage& m)
{
    HDC dc = reinterpret_cast<HDC>(m.WParam);
    if (!dc)
        return;
    TCanvasOnDC on(FCanvas.get(), FCanvasDC, dc);
    // Frame and text are both drawn in window coordinates into the context supplied with the
    // message; PaintText draws the text itself instead of asking the system control.
    DrawFrame(true, false);
    PaintText(GetWindowClientRect());
}

void TKVCustomEdit::CMParentColorChanged(TMessage& m)
{
    TCustomEdit::CMParentColorChanged(m);
    Invalidate();
}

void TKVCustomEdit::CMEnabledChanged(TMessage& m)
{
    TCustomEdit::CMEnabledChanged(m);
    RedrawFrame();
}

void TKVCustomEdit::CMFontChanged(TMessage& m)
{
    TCustomEdit::CMFontChanged(m);
    const TComponentState state = ComponentState();
    // The height follows a font change except while a form is being loaded in the designer, where
    // the stored height must survive. At run time it is adjusted during loading too.
    if (AutoSize() && !(state.Contains(csLoading) && state.Contains(csDesigning)))
        AdjustHeight();
}

void TKVCustomEdit::CMTextChanged(TMessage& m)
{
    TCustomEdit::CMTextChanged(m);
    FPasswordText.clear();
}

void TKVCustomEdit::CMSysColorChange(TMessage& m)
{
    TCustomEdit::CMSysColorChange(m);
    Invalidate();
}

void TKVCustomEdit::CMSkinChanged(TMessage& m)
{
    DefaultHandler(m);
    // The item is looked up again by name, so the edit does not go on using one from the previous
    // skin.
    UpdateSkin();
}

void TKVCustomEdit::CNCtlColorEdit(TMessage& m)
{
    // Windows XP and later: the skin's interior shows behind the text while the edit does not
    // have the focus; a focused edit (and older systems) get the class library's plain colours.
    if (CheckWin32Version(5, 1) && !Focused()) {
        HDC dc = reinterpret_cast<HDC>(m.WParam);
        if (PaintClientBackground(dc)) {
            SetTextColor(dc, ColorToRGB(Font()->Color()));
            SetBkMode(dc, TRANSPARENT);
            // The null brush keeps the control from filling over the background just painted, and
            // the transparent mode above does the same for the space behind the letters.
            m.Result = reinterpret_cast<LRESULT>(GetStockObject(NULL_BRUSH));
            return;
        }
    }
    DefaultHandler(m);
}

void TKVCustomEdit::CNCtlColorStatic(TMessage& m)
{
    // A skinned edit keeps its skin interior while disabled or read-only; an unskinned one gets
    // the default colours for that state.
    if (FSkinItem)
        CNCtlColorEdit(m);
    else
        DefaultHandler(m);
}
