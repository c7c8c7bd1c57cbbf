/*
 * Implements the bevelled panel and the push button, and registers the properties and message
 * handlers of panel, edit and button. The panel's setters store a value and repaint; those that
 * alter the frame also realign, because AdjustClientRect and Paint both derive the inner area from
 * the same bevel and border fields. The button leaves its drawing to the system BUTTON class and
 * turns click notifications and dialog keys into Click().
 */
#include "StandardControls.h"
#include "Themes.h"

KV_REGISTER(TCustomPanel, c)
{
    c.Message(CM_TEXTCHANGED, &TCustomPanel::CMTextChanged);
}

// The defaults given here equal the initial values of the fields in the class declaration; keep
// the two in step.
KV_REGISTER(TPanel, c)
{
    c.Property("Caption", &TPanel::Caption, &TPanel::SetCaption);
    c.Property("Alignment", &TPanel::Alignment, &TPanel::SetAlignment).Default(taCenter);
    c.Property("BevelInner", &TPanel::BevelInner, &TPanel::SetBevelInner).Default(bvNone);
    c.Property("BevelOuter", &TPanel::BevelOuter, &TPanel::SetBevelOuter).Default(bvRaised);
    c.Property("BevelWidth", &TPanel::BevelWidth, &TPanel::SetBevelWidth).Default(1);
    c.Property("BorderWidth", &TPanel::BorderWidth, &TPanel::SetBorderWidth).Default(0);
}

TCustomPanel::TCustomPanel(TComponent* owner) : TCustomControl(owner)
{
    FControlStyle = {csAcceptsControls, csCaptureMouse, csClickEvents, csSetCaption, csOpaque, csDoubleClicks,
                     csReplicatable, csParentBackground};
    FWidth = 185;
    FHeight = 41;
    SetParentColor(false);
    SetColor(clBtnFace);
    SetUseDockManager(true);
}

void TCustomPanel::Changed()
{
    Realign();
    Invalidate();
}

// Alignment moves only the caption, not the inner area, so a repaint is enough and Changed() is
// not needed.
void TCustomPanel::SetAlignment(TAlignment v)
{
    FAlignment = v;
    Invalidate();
}

void TCustomPanel::SetBevelInner(TPanelBevel v)
{
    FBevelInner = v;
    Changed();
}

void TCustomPanel::SetBevelOuter(TPanelBevel v)
{
    FBevelOuter = v;
    Changed();
}

void TCustomPanel::SetBevelWidth(int v)
{
    FBevelWidth = v;
    Changed();
}

void TCustomPanel::SetBorderWidth(int v)
{
    FBorderWidth = v;
    Changed();
}

void TCustomPanel::AdjustClientRect(TRect& rect)
{
    // With a border of 2, a bevel width of 1 and only the outer bevel, the inset is 2 + 1 + 0 = 3,
    // and a client area of 185 x 41 shrinks to 179 x 35. bvSpace counts like a visible bevel. The
    // sum must match what Paint takes off, or children would overlap the frame.
    int inset = FBorderWidth + (FBevelOuter != bvNone ? FBevelWidth : 0) + (FBevelInner != bvNone ? FBevelWidth : 0);
    rect = Rect(rect.left + inset, rect.top + inset, rect.right - inset, rect.bottom - inset);
}

void TCustomPanel::CMTextChanged(TMessage&)
{
    Invalidate();
}

namespace {

// A frame of width lines: the top-left edge in one colour, the bottom-right in the other.
void Frame3D(HDC dc, TRect& r, TColor topLeft, TColor bottomRight, int width)
{
    HBRUSH tl = CreateSolidBrush(ColorToRGB(topLeft));
    HBRUSH br = CreateSolidBrush(ColorToRGB(bottomRight));
    // Each pass draws a ring one pixel wide and shrinks r by it, so the caller goes on inside the
    // frame. The bottom and right edges come last and therefore own the two corners they share
    // with the left and top edges.
    for (int i = 0; i < width; ++i) {
        RECT top{r.left, r.top, r.right, r.top + 1}, left{r.left, r.top, r.left + 1, r.bottom};
        RECT bottom{r.left, r.bottom - 1, r.right, r.bottom}, right{r.right - 1, r.top, r.right, r.bottom};
        FillRect(dc, &top, tl);
        FillRect(dc, &left, tl);
        FillRect(dc, &bottom, br);
        FillRect(dc, &right, br);
        r = Rect(r.left + 1, r.top + 1, r.right - 1, r.bottom - 1);
    }
    DeleteObject(tl);
    DeleteObject(br);
}

void Bevel(HDC dc, TRect& r, TPanelBevel bevel, int width)
{
    if (bevel == bvNone)
        return;
    // A raised bevel is light at the top left and dark at the bottom right; a lowered one swaps
    // the two. bvSpace takes the face colour for both, so it keeps its width without a visible
    // edge.
    TColor light = bevel == bvLowered ? clBtnShadow : clBtnHighlight;
    TColor dark = bevel == bvLowered ? clBtnHighlight : clBtnShadow;
    if (bevel == bvSpace)
        light = dark = clBtnFace;
    Frame3D(dc, r, light, dark, width);
}

} // namespace

void TCustomPanel::Paint()
{
    TRect r = ClientRect();
    HDC dc = Canvas()->Handle();
    // The frame is drawn from the outside in, and each call leaves in r what remains for the next
    // one.
    Bevel(dc, r, FBevelOuter, FBevelWidth);
    Frame3D(dc, r, Color(), Color(), FBorderWidth);
    Bevel(dc, r, FBevelInner, FBevelWidth);
    // With themes on and a parent background, the interior is not filled, so what is already there
    // stays visible behind the caption.
    if (!ThemeServices()->ThemesEnabled() || !ParentBackground()) {
        Canvas()->Brush()->SetColor(Color());
        Canvas()->Brush()->SetStyle(bsSolid);
        Canvas()->FillRect(r);
    }
    Canvas()->Brush()->SetStyle(bsClear);
    Canvas()->Font()->Assign(Font());
    // Indexed by FAlignment, so the order must follow the values of TAlignment.
    static const UINT alignments[] = {DT_LEFT, DT_RIGHT, DT_CENTER};
    AnsiString caption = Caption();
    RECT text = r;
    DrawTextA(Canvas()->Handle(), caption.c_str(), -1, &text,
              DrawTextBiDiModeFlags(DT_EXPANDTABS | DT_VCENTER | DT_SINGLELINE | alignments[FAlignment]));
}

// ---------------------------------------------------------------------------------------------

KV_REGISTER(TEdit, c)
{
    PublishEditProperties(c);
}

// ---------------------------------------------------------------------------------------------

KV_REGISTER(TButton, c)
{
    c.Property("Caption", &TButton::Caption, &TButton::SetCaption);
    c.Property("Default", &TButton::Default, &TButton::SetDefault).Default(0);
    c.Property("Cancel", &TButton::Cancel, &TButton::SetCancel).Default(0);
    c.Message(CN_COMMAND, &TButton::CNCommand);
    c.Message(CM_DIALOGKEY, &TButton::CMDialogKey);
    c.Message(CM_DIALOGCHAR, &TButton::CMDialogChar);
}

TButton::TButton(TComponent* owner) : TWinControl(owner)
{
    FControlStyle = {csSetCaption, csDoubleClicks};
    FWidth = 75;
    FHeight = 25;
    SetTabStop(true);
}

void TButton::CreateParams(TCreateParams& params)
{
    TWinControl::CreateParams(params);
    CreateSubClass(params, "BUTTON");
    // Covers a Default that was set before the window existed; SetDefault restyles a window that
    // is already there.
    params.Style |= FDefault ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON;
}

void TButton::SetDefault(bool v)
{
    if (v == FDefault)
        return;
    FDefault = v;
    if (HandleAllocated())
        SendMessageA(FHandle, BM_SETSTYLE, v ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON, TRUE);
}

void TButton::CNCommand(TMessage& m)
{
    // The high word carries the notification code; codes other than a click are ignored.
    if (HIWORD(m.WParam) == BN_CLICKED)
        Click();
}

void TButton::CMDialogKey(TMessage& m)
{
    // Enter counts only for the default button and Esc only for the cancel button, with no shift
    // keys held. Result is set to 1 only when the button acted, which marks the key as handled.
    if (((m.WParam == VK_RETURN && FDefault) || (m.WParam == VK_ESCAPE && FCancel)) &&
        KeyDataToShiftState(m.LParam).Empty() && CanFocus()) {
        Click();
        m.Result = 1;
    }
}

void TButton::CMDialogChar(TMessage& m)
{
    if (IsAccel(static_cast<WORD>(m.WParam), Caption()) && CanFocus()) {
        Click();
        m.Result = 1;
    }
}
