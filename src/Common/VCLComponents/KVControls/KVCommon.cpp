/*
 * Lays out, paints and measures for the controls, keeping no state between calls. The layout is
 * worked out one axis at a time by two helpers, one for the axis on which glyph and caption follow
 * each other and one for the axis on which they are placed independently. The painting routines
 * work on a device context owned by the caller and undo their changes to its origin, clipping,
 * colours and selected objects. The window and screen conversions all measure from the top-left
 * corner that GetWindowRect reports.
 */
#include "KVCommon.h"

#include "Forms.h"
#include "Themes.h"

#include <algorithm>

// ---------------------------------------------------------------------------------------------
// Button layout

namespace {

// The two alignment enumerations share their order: 0 start (left, top), 1 end (right, bottom),
// 2 centre. half(x) truncates toward zero, as integer division does.

// Glyph and caption side by side on the other axis: each aligned on its own.
void Across(int alignment, Integer size, Integer G, Integer T, Integer O, Integer M, Integer& g, Integer& t)
{
    // The margin counts for the start and end cases only; centring ignores it. With size 30, G 16,
    // M 4 and O 1, end alignment gives g = 30 - 16 - 4 + 1 = 11. Something larger than the control
    // gets a negative centred position: size 10 and T 13 give t = -3 / 2 = -1.
    switch (alignment) {
    case 0:
        g = M + O;
        t = M + O;
        break;
    case 1:
        g = size - G - M + O;
        t = size - T - M + O;
        break;
    case 2:
        g = (size - G) / 2 + O;
        t = (size - T) / 2 + O;
        break;
    }
}

// Glyph and caption one after the other on this axis (the glyph first when glyphFirst), with
// spacing between them: aligned together.
void Along(bool glyphFirst, int alignment, Integer size, Integer G, Integer T, Integer O, Integer M, Integer S,
           Integer& g, Integer& t)
{
    const Integer firstSize = glyphFirst ? G : T, secondSize = glyphFirst ? T : G;
    // Glyph, spacing and caption are centred as one block. With size 100, G 16, T 40 and S 4, c is
    // 20, so with O 0 a leading glyph starts at 20 and the caption at 20 + 16 + 4 = 40.
    const Integer c = (size - T - G - S) / 2;
    Integer first, second;
    switch (alignment) {
    case 0:
        first = M + O;
        second = M + firstSize + S + O;
        break;
    // The block is pushed against the far edge, and the second piece is measured from that edge by
    // itself. With the same sizes and M 5, the first starts at 35 and the second at 55, which
    // leaves the 4 of spacing after a first piece 16 wide.
    case 1:
        first = size - T - G - S - M + O;
        second = size - secondSize - M + O;
        break;
    case 2:
        first = c + O;
        second = c + firstSize + S + O;
        break;
    default:
        // Returning here keeps first and second, which have no value yet, from being copied to the
        // outputs.
        return;
    }
    g = glyphFirst ? first : second;
    t = glyphFirst ? second : first;
}

} // namespace

void CalcButtonLayout(TKVButtonLayout layout, TAlignment alignment, TVerticalAlignment verticalAlignment,
                      Integer W, Integer H, Integer GW, Integer GH, Integer TW, Integer TH, Integer O, Integer M,
                      Integer S, Integer& glyphX, Integer& glyphY, Integer& textX, Integer& textY)
{
    // The layout decides which alignment serves which helper. With the glyph left or right the
    // horizontal axis is shared, so alignment goes to Along and verticalAlignment to Across; with
    // the glyph on top or at the bottom the two change places.
    switch (layout) {
    case blGlyphLeft:
    case blGlyphRight:
        Across(verticalAlignment, H, GH, TH, O, M, glyphY, textY);
        Along(layout == blGlyphLeft, alignment, W, GW, TW, O, M, S, glyphX, textX);
        break;
    case blGlyphTop:
    case blGlyphBottom:
        Across(alignment, W, GW, TW, O, M, glyphX, textX);
        Along(layout == blGlyphTop, verticalAlignment, H, GH, TH, O, M, S, glyphY, textY);
        break;
    }
}

// ---------------------------------------------------------------------------------------------
// Focus and frames

LRESULT QueryUIState(HWND wnd) { return SendMessageA(wnd, WM_QUERYUISTATE, 0, 0); }

bool IsFocusRectVisible(HWND wnd) { return (QueryUIState(wnd) & UISF_HIDEFOCUS) == 0; }

void DrawParentBackground(TControl* control, HDC dc)
{
    if (!control || !control->Parent())
        return;
    const int saved = SaveDC(dc);
    POINT origin{};
    GetWindowOrgEx(dc, &origin);
    // Moving the window origin makes the parent's coordinates fit the control's context. For a
    // control at (10, 20) and an origin of (0, 0), the origin becomes (10, 20), so what the parent
    // draws at (10, 20) lands on the control's own corner. The shift adds to the origin found, so
    // a context that is already shifted works too.
    SetWindowOrgEx(dc, origin.x + control->Left(), origin.y + control->Top(), nullptr);
    // From here on the context speaks the parent's coordinates.
    IntersectClipRect(dc, control->Left(), control->Top(), control->Left() + control->Width(),
                      control->Top() + control->Height());
    const WPARAM w = reinterpret_cast<WPARAM>(dc);
    try {
        // The context travels in both parameters, which is how the VCL tells a double-buffered
        // control that it may erase straight into this context.
        control->Parent()->Perform(WM_ERASEBKGND, w, static_cast<LPARAM>(w));
        control->Parent()->Perform(WM_PAINT, w, 0);
    } catch (...) {
        // The context belongs to the caller, so the origin and the clipping are put back before
        // the exception goes on.
        SetWindowOrgEx(dc, origin.x, origin.y, nullptr);
        RestoreDC(dc, saved);
        throw;
    }
    SetWindowOrgEx(dc, origin.x, origin.y, nullptr);
    RestoreDC(dc, saved);
}

namespace {

void FrameWith(HDC dc, const TRect& rect, TColor color)
{
    // ColorToRGB turns system colour constants into real values, which GDI needs. The brush lives
    // for this one call only.
    HBRUSH brush = CreateSolidBrush(ColorToRGB(color));
    FrameRect(dc, &rect, brush);
    DeleteObject(brush);
}

} // namespace

void DrawTwoColorFrame(HDC dc, const TRect& rect, TColor innerColor, TColor outerColor, bool highlight)
{
    if (outerColor != clNone)
        FrameWith(dc, rect, outerColor);
    // Either of these two inner colours also switches off the highlight, which is drawn in the
    // inner colour.
    if (innerColor == clNone || innerColor == clWindowFrame)
        return;
    TRect r = rect;
    InflateRect(&r, -1, -1);
    FrameWith(dc, r, innerColor);
    if (highlight) {
        HPEN pen = CreatePen(PS_SOLID, 1, ColorToRGB(innerColor));
        HGDIOBJ old = SelectObject(dc, pen);
        POINT was{};
        // For rect (0, 0, 20, 10) the inner frame is r = (1, 1, 19, 9). The line runs from (2, 7)
        // up to (2, 2) and then right to x = 17, because LineTo leaves out its end point, and so
        // it meets the right side of the inner frame at x = 18.
        MoveToEx(dc, r.left + 1, r.bottom - 2, &was);
        LineTo(dc, r.left + 1, r.top + 1);
        LineTo(dc, r.right - 1, r.top + 1);
        MoveToEx(dc, was.x, was.y, nullptr);
        // The old pen goes back first, since a pen still selected into a context must not be
        // deleted.
        SelectObject(dc, old);
        DeleteObject(pen);
    }
}

void DrawFocusRectBWDC(HDC dc, const TRect& rect)
{
    // DrawFocusRect combines its pattern with the pixels by exclusive or, so a second call with
    // the same rectangle removes it. The two colours set here are undone with the saved state.
    const int saved = SaveDC(dc);
    SetBkColor(dc, RGB(255, 255, 255));
    SetTextColor(dc, RGB(0, 0, 0));
    DrawFocusRect(dc, &rect);
    RestoreDC(dc, saved);
}

void DrawFocusRectBW(TCanvas* canvas, const TRect& rect) { DrawFocusRectBWDC(canvas->Handle(), rect); }

void DrawButtonFrame(TControl* control, HDC dc, const TRect& rect, bool enabled, bool hot, bool down, bool defaultA,
                     bool defaultB, bool eraseParent)
{
    TThemeServices* themes = ThemeServices();
    if (themes->ThemesEnabled()) {
        // The first condition that holds wins: a disabled button looks disabled even while down,
        // and a pressed one under the mouse looks pressed rather than hot.
        TThemedButton state = !enabled               ? tbPushButtonDisabled
                              : down                 ? tbPushButtonPressed
                              : hot                  ? tbPushButtonHot
                              : defaultA || defaultB ? tbPushButtonDefaulted
                                                     : tbPushButtonNormal;
        TThemedElementDetails details = themes->GetElementDetails(state);
        if (eraseParent && Is<TWinControl>(control)) {
            auto* win = static_cast<TWinControl*>(control);
            // Under a double-buffered parent the control erases itself into dc by a direct
            // message; otherwise the theme service paints the parent's background, which takes a
            // window handle, so a control without one is skipped.
            if (win->Parent() && win->Parent()->DoubleBuffered()) {
                const WPARAM w = reinterpret_cast<WPARAM>(dc);
                win->Perform(WM_ERASEBKGND, w, static_cast<LPARAM>(w));
            } else if (win->HandleAllocated()) {
                themes->DrawParentBackground(win->Handle(), dc, &details, false);
            }
        }
        themes->DrawElement(dc, details, rect);
        return;
    }
    // DrawFrameControl takes a rectangle it may write to, hence the copy.
    RECT r = rect;
    DrawFrameControl(dc, &r, DFC_BUTTON, DFCS_BUTTONPUSH | (down ? DFCS_PUSHED : 0));
}

HDC GetNCPaintDC(HWND wnd, HRGN region)
{
    if (reinterpret_cast<UINT_PTR>(region) <= 1)
        return GetWindowDC(wnd);
    // Window, cache, intersect with the region, the class style, and the region stays ours.
    return GetDCEx(wnd, region, DCX_WINDOW | DCX_CACHE | DCX_INTERSECTRGN | 0x10000 | 0x40000);
}

void DrawDesignFrame(TControl* control, TCanvas* canvas)
{
    if (!control || !canvas || !control->ComponentState().Contains(csDesigning))
        return;
    canvas->Pen()->SetColor(clBlack);
    canvas->Pen()->SetStyle(psDash);
    // A clear brush keeps Rectangle from filling the control. The canvas keeps this pen and brush
    // afterwards.
    canvas->Brush()->SetStyle(bsClear);
    canvas->Rectangle(0, 0, control->Width(), control->Height());
}

// ---------------------------------------------------------------------------------------------
// Coordinates

bool ClientToWindowRect(HWND wnd, TRect& rect)
{
    RECT window;
    if (!GetWindowRect(wnd, &window))
        return false;
    // Both corners go through screen coordinates. With the window at (100, 50) and its client area
    // starting at screen (102, 52), the client rectangle (0, 0, 80, 20) becomes (2, 2, 82, 22).
    POINT corners[2] = {{rect.left, rect.top}, {rect.right, rect.bottom}};
    ClientToScreen(wnd, &corners[0]);
    ClientToScreen(wnd, &corners[1]);
    rect = TRect(corners[0].x - window.left, corners[0].y - window.top, corners[1].x - window.left,
                 corners[1].y - window.top);
    return true;
}

void ScreenToWindowPoint(HWND wnd, TPoint& point)
{
    RECT window;
    if (GetWindowRect(wnd, &window)) {
        point.x -= window.left;
        point.y -= window.top;
    }
}

void WindowToScreenPoint(HWND wnd, TPoint& point)
{
    RECT window;
    if (GetWindowRect(wnd, &window)) {
        point.x += window.left;
        point.y += window.top;
    }
}

// ---------------------------------------------------------------------------------------------
// Resolution and icons

Integer ScaleDPI(Integer value)
{
    // In 64 bits, so a large value cannot overflow (MulDiv gives -1 then); halves round away
    // from zero, as MulDiv rounds, and the result is clamped to 32 bits.
    const Int64 product = Int64(value) * Screen->PixelsPerInch();
    // Adding 48, half of the divisor, before dividing rounds to nearest, and working on the
    // magnitude treats both signs alike. At 120 pixels per inch, 6 gives (720 + 48) / 96 = 8 and
    // -6 gives -8.
    const Int64 magnitude = ((product < 0 ? -product : product) + 48) / 96;
    return static_cast<Integer>(std::clamp<Int64>(product < 0 ? -magnitude : magnitude, INT32_MIN, INT32_MAX));
}

void ScaleDPIVar(Integer& value) { value = ScaleDPI(value); }

void GetIconSize(HICON icon, TSize& size)
{
    size = TSize(0, 0);
    ICONINFO info{};
    if (!icon || !GetIconInfo(icon, &info))
        return;
    // A DIB section's description is the larger record; a device bitmap fills its first part.
    DIBSECTION description{};
    if (info.hbmColor && GetObjectA(info.hbmColor, sizeof description, &description))
        size = TSize(description.dsBm.bmWidth, description.dsBm.bmHeight);
    // GetIconInfo makes new bitmaps that belong to the caller, so both are deleted here or each
    // call would leak them.
    if (info.hbmMask)
        DeleteObject(info.hbmMask);
    if (info.hbmColor)
        DeleteObject(info.hbmColor);
}
