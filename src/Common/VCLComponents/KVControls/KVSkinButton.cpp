// The skinned button: skin resolution, state, mouse and group handling, layout and painting.
#include "KVSkinButton.h"

#include "SysUtils.h"

KV_REGISTER(TKVSkinButton, c)
{
    c.Property("Caption", &TKVSkinButton::Caption, &TKVSkinButton::SetCaption);
    c.Property("SkinName", &TKVSkinButton::SkinName, &TKVSkinButton::SetSkinName);
    c.Property("GlyphSkinName", &TKVSkinButton::GlyphSkinName, &TKVSkinButton::SetGlyphSkinName);
    c.Property("Alignment", &TKVSkinButton::Alignment, &TKVSkinButton::SetAlignment).Default(taCenter);
    c.Property("VerticalAlignment", &TKVSkinButton::VerticalAlignment, &TKVSkinButton::SetVerticalAlignment)
        .Default(taVerticalCenter);
    c.Property("DownOffset", &TKVSkinButton::DownOffset, &TKVSkinButton::SetDownOffset).Default(1);
    c.Property("Exclusive", &TKVSkinButton::Exclusive, &TKVSkinButton::SetExclusive).Default(0);
    c.Property("AllowAllUp", &TKVSkinButton::AllowAllUp, &TKVSkinButton::SetAllowAllUp).Default(0);
    c.Property("GroupIndex", &TKVSkinButton::GroupIndex, &TKVSkinButton::SetGroupIndex).Default(0);
    c.Property("Down", &TKVSkinButton::Down, &TKVSkinButton::SetDown).Default(0);
    c.Property("Layout", &TKVSkinButton::Layout, &TKVSkinButton::SetLayout).Default(blGlyphLeft);
    c.Property("Margin", &TKVSkinButton::Margin, &TKVSkinButton::SetMargin).Default(4);
    c.Property("Glyph", &TKVSkinButton::Glyph, &TKVSkinButton::SetGlyph);
    c.Property("Spacing", &TKVSkinButton::Spacing, &TKVSkinButton::SetSpacing).Default(4);
    c.Property("Transparent", &TKVSkinButton::Transparent, &TKVSkinButton::SetTransparent).Default(1);
    c.Property("ThemedFrame", &TKVSkinButton::ThemedFrame, &TKVSkinButton::SetThemedFrame).Default(0);
    c.Property("WordWrap", &TKVSkinButton::WordWrap, &TKVSkinButton::SetWordWrap).Default(0);
    c.Property("Stretch", &TKVSkinButton::Stretch, &TKVSkinButton::SetStretch).Default(1);
    c.Property("EnableFadeEffect", &TKVSkinButton::EnableFadeEffect, &TKVSkinButton::SetEnableFadeEffect).Default(1);

    c.Message(CM_BUTTONPRESSED, &TKVSkinButton::CMButtonPressed);
    c.Message(CM_DIALOGCHAR, &TKVSkinButton::CMDialogChar);
    c.Message(CM_ENABLEDCHANGED, &TKVSkinButton::CMEnabledChanged);
    c.Message(CM_FONTCHANGED, &TKVSkinButton::CMFontChanged);
    c.Message(CM_TEXTCHANGED, &TKVSkinButton::CMTextChanged);
    c.Message(CM_SYSCOLORCHANGE, &TKVSkinButton::CMSysColorChange);
    c.Message(CM_MOUSEENTER, &TKVSkinButton::CMMouseEnter);
    c.Message(CM_MOUSELEAVE, &TKVSkinButton::CMMouseLeave);
    c.Message(CM_SKINCHANGED, &TKVSkinButton::CMSkinChanged);
}

// ---------------------------------------------------------------------------------------------
// The unit: its two cursors, from the program's resources. Loaded as private copies (not the
// shared ones LoadCursor gives), so the stop may destroy them.

namespace {

HCURSOR CursorUp = nullptr;
HCURSOR CursorDown = nullptr;

HCURSOR LoadProgramCursor(const char* name)
{
    return static_cast<HCURSOR>(LoadImageA(HInstance, name, IMAGE_CURSOR, 0, 0, 0));
}

void DestroyProgramCursor(HCURSOR& cursor)
{
    if (cursor)
        DestroyCursor(cursor);
    cursor = nullptr;
}

} // namespace

TUnit KVSkinButtonUnit(
    "KVSkinButton", {},
    [] {
        CursorDown = LoadProgramCursor("ImageHandleDown");
        CursorUp = LoadProgramCursor("ImageHandleUp");
    },
    [] {
        DestroyProgramCursor(CursorDown);
        DestroyProgramCursor(CursorUp);
    });

HCURSOR ImageHandleUpCursor()
{
    return CursorUp;
}

HCURSOR ImageHandleDownCursor()
{
    return CursorDown;
}

// ---------------------------------------------------------------------------------------------

TKVSkinButton::TKVSkinButton(TComponent* owner) : TGraphicControl(owner)
{
    FControlStyle = {csCaptureMouse};
    FWidth = 75;
    FHeight = 25;
    SetColor(clBtnFace);
    FBackgroundSkin.Init(this);
    FGlyphSkin.Init(this);
    CreateGlyph();
}

TKVSkinButton::~TKVSkinButton()
{
    FFadeAnimator.reset();
    FBackgroundSkin.FreeAnimator();
    FGlyphSkin.FreeAnimator();
    FGlyph.reset();
}

void TKVSkinButton::Loaded()
{
    TGraphicControl::Loaded();
    UpdateBackgroundSkin();
    UpdateGlyphSkin();
}

// ---------------------------------------------------------------------------------------------
// The skin

void TKVSkinButton::SetSkinName(const TSkinName& value)
{
    FBackgroundSkin.SetSkinName(value);
    UpdateBackgroundSkin();
}

void TKVSkinButton::SetGlyphSkinName(const TSkinName& value)
{
    FGlyphSkin.SetSkinName(value);
    UpdateGlyphSkin();
}

void TKVSkinButton::UpdateBackgroundSkin()
{
    FBackgroundSkin.Resolve();
    TSkinItemPart* part = FBackgroundSkin.Part;
    if (part) {
        FBackgroundSkin.ApplyToControl(this);
        if (part->FillMode == fmNone)
            FStretchBackground = false;
        else if (part->FillMode == fmStretch)
            FStretchBackground = true;
    }
    SetTransparent(!part || TSkinItemPart::IsTransparent(part) || !FStretchBackground);
    Invalidate();
}

void TKVSkinButton::UpdateGlyphSkin()
{
    FGlyphSkin.Resolve();
    if (TSkinItemPart* part = FGlyphSkin.Part) {
        FGlyphSkin.ApplyToControl(this);
        if (part->FillMode == fmNone)
            FStretch = false;
        else if (part->FillMode == fmStretch)
            FStretch = true;
    }
    Invalidate();
}

void TKVSkinButton::CMSkinChanged(TMessage& m)
{
    DefaultHandler(m);
    UpdateBackgroundSkin();
    UpdateGlyphSkin();
}

// ---------------------------------------------------------------------------------------------
// Properties

void TKVSkinButton::SetAlignment(TAlignment value)
{
    if (value == FAlignment)
        return;
    FAlignment = value;
    Invalidate();
}

void TKVSkinButton::SetVerticalAlignment(TVerticalAlignment value)
{
    if (value == FVerticalAlignment)
        return;
    FVerticalAlignment = value;
    Invalidate();
}

void TKVSkinButton::SetAllowAllUp(bool value)
{
    if (value == FAllowAllUp)
        return;
    FAllowAllUp = value;
    UpdateExclusive();
}

void TKVSkinButton::SetGroupIndex(Integer value)
{
    if (value == FGroupIndex)
        return;
    FGroupIndex = value;
    UpdateExclusive();
}

void TKVSkinButton::SetDown(bool value)
{
    if (value == FDown)
        return;
    FDown = value;
    SetState(value ? 3 : 0);
    if (value)
        UpdateExclusive();
}

void TKVSkinButton::SetLayout(TKVButtonLayout value)
{
    if (value == FLayout)
        return;
    FLayout = value;
    Invalidate();
}

void TKVSkinButton::SetMargin(Integer value)
{
    if (value == FMargin || value < -1)
        return;
    FMargin = value;
    Invalidate();
}

void TKVSkinButton::CreateGlyph()
{
    if (FGlyph)
        return;
    FGlyph.reset(New<TPicture>());
    FGlyph->OnChange = TNotifyEvent(this, &TKVSkinButton::GlyphChanged);
}

void TKVSkinButton::SetGlyph(TPicture* value)
{
    TGraphic* graphic = value ? value->Graphic() : nullptr;
    if (graphic && !graphic->Empty()) {
        CreateGlyph();
        FGlyph->Assign(value);
        return;
    }
    // No glyph (any more): nothing to empty when there is none.
    if (!FGlyph)
        return;
    FGlyph->SetGraphic(nullptr);
    if (!ComponentState().Contains(csDesigning))
        FGlyph.reset();
    Invalidate();
}

void TKVSkinButton::SetSpacing(Integer value)
{
    if (value == FSpacing)
        return;
    FSpacing = value;
    Invalidate();
}

void TKVSkinButton::SetTransparent(bool value)
{
    if (value == FTransparent)
        return;
    FTransparent = value;
    if (value)
        FControlStyle.Exclude(csOpaque);
    else
        FControlStyle.Include(csOpaque);
    Invalidate();
}

void TKVSkinButton::SetThemedFrame(bool value)
{
    if (value == FThemedFrame)
        return;
    FThemedFrame = value;
    if (!FBackgroundSkin.Assigned())
        Invalidate();
}

void TKVSkinButton::SetWordWrap(bool value)
{
    if (value == FWordWrap)
        return;
    FWordWrap = value;
    Invalidate();
}

void TKVSkinButton::SetStretch(bool value)
{
    if (value == FStretch)
        return;
    FStretch = value;
    Invalidate();
}

void TKVSkinButton::SetEnableFadeEffect(bool value)
{
    if (value == FEnableFadeEffect)
        return;
    FEnableFadeEffect = value;
    Invalidate();
}

// ---------------------------------------------------------------------------------------------
// State

bool TKVSkinButton::NeedsStateRepaint() const
{
    if (!Enabled())
        return false;
    const TSkinItemPart* background = FBackgroundSkin.Part;
    const TSkinItemPart* glyph = FGlyphSkin.Part;
    return (!background && FThemedFrame) || (background && background->GetStateCount() > 1) ||
           (glyph && glyph->GetStateCount() > 1);
}

void TKVSkinButton::SetHot(bool value)
{
    if (value == FHot)
        return;
    FHot = value;
    if (NeedsStateRepaint())
        Invalidate();
}

void TKVSkinButton::SetState(BYTE value)
{
    if (value == FState)
        return;
    FState = value;
    if (NeedsStateRepaint())
        Invalidate();
}

void TKVSkinButton::StopFade()
{
    if (FFadeAnimator)
        FFadeAnimator->Stop();
}

void TKVSkinButton::UpdateExclusive()
{
    if (FGroupIndex == 0 || !Parent())
        return;
    TMessage m{CM_BUTTONPRESSED, static_cast<WPARAM>(FGroupIndex), reinterpret_cast<LPARAM>(this), 0};
    Parent()->Broadcast(m);
}

void TKVSkinButton::CMButtonPressed(TMessage& m)
{
    if (m.WParam != static_cast<WPARAM>(FGroupIndex) || !Parent())
        return;
    // lParam names the button that latched. It is taken only when it is one of this button's
    // siblings: a number that names no such control is never used as an object.
    TKVSkinButton* sender = nullptr;
    for (int i = 0; i < Parent()->ControlCount(); ++i) {
        TControl* sibling = Parent()->Controls(i);
        if (reinterpret_cast<LPARAM>(sibling) == m.LParam) {
            sender = dynamic_cast<TKVSkinButton*>(sibling);
            break;
        }
    }
    if (!sender || sender == this)
        return;
    if (sender->FDown && FDown) {
        FDown = false;
        SetState(0);
        if (auto* action = dynamic_cast<TCustomAction*>(Action()))
            action->SetChecked(false);
    }
    FAllowAllUp = sender->FAllowAllUp;
}

void TKVSkinButton::CMDialogChar(TMessage& m)
{
    if (IsAccel(static_cast<WORD>(m.WParam), Caption()) && Enabled() && Visible() && Parent() &&
        Parent()->Showing()) {
        Click();
        m.Result = 1;
    } else
        DefaultHandler(m);
}

void TKVSkinButton::CMEnabledChanged(TMessage& m)
{
    TGraphicControl::CMEnabledChanged(m);
    StopFade();
    SetHot(false);
    if (!Enabled())
        SetState(1);
}

void TKVSkinButton::CMFontChanged(TMessage& m)
{
    TGraphicControl::CMFontChanged(m);
    StopFade();
    Invalidate();
}

void TKVSkinButton::CMTextChanged(TMessage& m)
{
    DefaultHandler(m);
    StopFade();
    Invalidate();
}

void TKVSkinButton::CMSysColorChange(TMessage& m)
{
    DefaultHandler(m);
    Invalidate();
}

void TKVSkinButton::CMMouseEnter(TMessage& m)
{
    TGraphicControl::CMMouseEnter(m);
    if (!m.LParam)
        SetHot(true);
}

void TKVSkinButton::CMMouseLeave(TMessage& m)
{
    TGraphicControl::CMMouseLeave(m);
    if (!m.LParam)
        SetHot(false);
}

// ---------------------------------------------------------------------------------------------
// Mouse

bool TKVSkinButton::IsInside(int x, int y)
{
    return x >= 0 && x < ClientWidth() && y >= 0 && y <= ClientHeight();
}

void TKVSkinButton::MouseDown(TMouseButton button, TShiftState shift, int x, int y)
{
    TGraphicControl::MouseDown(button, shift, x, y);
    if (button == mbLeft && Enabled()) {
        if (!FDown)
            SetState(2);
        FDragging = true;
    }
}

void TKVSkinButton::MouseMove(TShiftState shift, int x, int y)
{
    TGraphicControl::MouseMove(shift, x, y);
    if (!FDragging)
        return;
    if (IsInside(x, y))
        SetState(FDown ? 3 : 2);
    else
        SetState(FDown ? 3 : 0);
}

void TKVSkinButton::MouseUp(TMouseButton button, TShiftState shift, int x, int y)
{
    TGraphicControl::MouseUp(button, shift, x, y);
    if (!FDragging)
        return;
    FDragging = false;
    const bool inside = IsInside(x, y);
    const bool wasDown = FDown;
    if (FExclusive && FGroupIndex != 0) {
        if (inside)
            SetDown(true);
        else
            SetState(wasDown ? 3 : 0);   // released outside: the pressed look goes
    } else if (inside && FExclusive)
        SetDown(!wasDown);
    else {
        FDown = false;
        SetState(0);
    }
    if (inside)
        Click();
}

// ---------------------------------------------------------------------------------------------
// Layout and painting

UINT TKVSkinButton::GetDrawTextFlags() const
{
    static const UINT horizontal[] = {DT_LEFT, DT_RIGHT, DT_CENTER};
    static const UINT vertical[] = {DT_TOP, DT_BOTTOM, DT_VCENTER};
    UINT flags = horizontal[FAlignment] | vertical[FVerticalAlignment];
    if (FWordWrap)
        flags |= DT_WORDBREAK;
    return flags;
}

TSize TKVSkinButton::GetGlyphSize()
{
    TGraphic* graphic = FGlyph ? FGlyph->Graphic() : nullptr;
    if (graphic && !graphic->Empty()) {
        if (auto* icon = dynamic_cast<TIcon*>(graphic)) {
            TSize size;
            GetIconSize(icon->Handle(), size);
            return size;
        }
        return TSize(FGlyph->Width(), FGlyph->Height());
    }
    if (FGlyphSkin.Part) {
        Integer w = 0, h = 0;
        TSkinItemPart::GetImageSize(FGlyphSkin.Part, w, h);
        return TSize(w, h);
    }
    return TSize(0, 0);
}

void TKVSkinButton::CalcLayout(const TRect& rect, TPoint& glyphPos, TPoint& textPos, TSize& textSize)
{
    const Integer offset = Pressed() ? FDownOffset : 0;
    const TSize glyph = GetGlyphSize();
    const UINT flags = GetDrawTextFlags();
    textSize = TSize(0, 0);
    const bool hasCaption = !Caption().empty();
    if (hasCaption) {
        TRect r = rect;
        if (FWordWrap) {
            if ((FLayout == blGlyphLeft || FLayout == blGlyphRight) && glyph.cx != 0)
                r.right -= glyph.cx + FSpacing;
            else if ((FLayout == blGlyphTop || FLayout == blGlyphBottom) && glyph.cy != 0)
                r.bottom -= glyph.cy + FSpacing;
        }
        DrawCaption(r, flags | DT_CALCRECT);
        textSize = TSize(r.Width(), r.Height());
    }
    const Integer spacing = hasCaption && glyph.cx != 0 && glyph.cy != 0 ? FSpacing : 0;
    Integer gx = 0, gy = 0, tx = 0, ty = 0;
    CalcButtonLayout(FLayout, FAlignment, FVerticalAlignment, Width(), Height(), glyph.cx, glyph.cy, textSize.cx,
                     textSize.cy, offset, FMargin, spacing, gx, gy, tx, ty);
    glyphPos = TPoint(gx, gy);
    textPos = TPoint(tx, ty);
}

TSkinItemState* TKVSkinButton::GlyphState() const
{
    TSkinItemPart* part = FGlyphSkin.Part;
    return part ? part->FindState(Enabled(), FHot, Pressed()) : nullptr;
}

void TKVSkinButton::DrawGlyph(int x, int y)
{
    TGraphic* graphic = FGlyph ? FGlyph->Graphic() : nullptr;
    if (!graphic || graphic->Empty()) {
        TSkinItemState* state = GlyphState();
        FGlyphSkin.UpdateAnimator(state, true);
        if (state) {
            state->Font()->ApplyTo(Canvas()->Font());
            TSkinItemState::DrawAt(state, Canvas(), x, y, FGlyphSkin.FrameIndex(), 0, nullptr);
        }
        return;
    }
    if (dynamic_cast<TIcon*>(graphic)) {
        // Icons draw themselves the same way enabled or not.
        if (TSkinItemState* state = GlyphState())
            state->Font()->ApplyTo(Canvas()->Font());
        Canvas()->Draw(x, y, graphic);
        return;
    }
    if (Enabled())
        Canvas()->Draw(x, y, graphic);
    else
        DrawGraphicGrayed(Canvas(), graphic, Bounds(x, y, graphic->Width(), graphic->Height()));
}

void TKVSkinButton::DrawCaption(TRect& rect, UINT flags)
{
    TCanvas* canvas = Canvas();
    canvas->Brush()->SetStyle(bsClear);
    const LONG available = rect.Height();
    const bool measuring = (flags & DT_CALCRECT) != 0;
    AnsiString text = Caption();
    // An empty caption still measures as one line.
    if (measuring && (text.empty() || text == "&"))
        text += ' ';
    flags = DrawTextBiDiModeFlags(flags);
    HDC dc = canvas->Handle();
    if (FWordWrap) {
        while (!text.empty()) {
            RECT measured = rect;
            DrawTextA(dc, text.c_str(), static_cast<int>(text.size()), &measured, flags | DT_CALCRECT);
            const LONG height = measured.bottom - measured.top;
            if (height <= available || height <= canvas->Font()->Height())
                break;
            // Drop the last word (with the blank before it), or else the last character.
            const size_t blank = text.find_last_of(" \t");
            if (blank != AnsiString::npos)
                text.erase(blank);
            else
                text.erase(static_cast<size_t>(CharPrevA(text.c_str(), text.c_str() + text.size()) - text.c_str()));
        }
    }
    DrawTextA(dc, text.c_str(), static_cast<int>(text.size()), &rect, flags);
}

void TKVSkinButton::Paint()
{
    const TRect client = ClientRect();
    const bool pressed = Pressed();
    if (!FFadeAnimator)
        FFadeAnimator.reset(New<TControlSkinFadeAnimator>(this, true));
    // The fade follows the condition whatever EnableFadeEffect says; only the drawing below
    // depends on it.
    FFadeAnimator->SetState(Enabled(), FHot, pressed, false);
    // Ends the fade's paint on every path, so a paint that raises leaves the canvas on the
    // control's own device context.
    TSkinFadePaint fade(FEnableFadeEffect ? FFadeAnimator.get() : nullptr, Canvas(), client);
    if (!fade.MustPaint())
        return;

    if (!FThemedFrame && (!FGlyphSkin.Assigned() || !FTransparent))
        DrawDesignFrame(this, Canvas());
    Canvas()->SetFont(Font());
    TSkinItemPart* background = FBackgroundSkin.Part;
    if (TSkinItemState* state = background ? background->FindState(Enabled(), FHot, pressed) : nullptr) {
        FBackgroundSkin.UpdateAnimator(state, true);
        TRect r = client;
        if (!FStretchBackground) {
            const Integer w = state->GetWidth(), h = state->GetHeight();
            r = Bounds((Width() - w) / 2, (Height() - h) / 2, w, h);
        }
        state->Font()->ApplyTo(Canvas()->Font());
        state->Draw(Canvas(), r, FBackgroundSkin.FrameIndex(), 0, nullptr, false, false);
    } else if (TSkinItemState* glyphState = GlyphState())
        glyphState->Font()->ApplyTo(Canvas()->Font());
    else if (FThemedFrame)
        DrawButtonFrame(this, Canvas()->Handle(), client, Enabled(), FHot, pressed, false, false, true);

    TPoint glyphPos, textPos;
    TSize textSize;
    CalcLayout(client, glyphPos, textPos, textSize);
    TRect caption = Bounds(textPos.x, textPos.y, textSize.cx, textSize.cy);
    DrawGlyph(glyphPos.x, glyphPos.y);
    DrawCaption(caption, GetDrawTextFlags());
    fade.End(true);
}
