// Painting the skinned bars and the size grip.
#include "KVNCScrlbr.h"

#include "Themes.h"

namespace {

// A memory context with a bitmap of w x h selected, both released at the end of the scope.
class TOffscreen {
public:
    TOffscreen(HDC compatible, int w, int h)
        : FDC(CreateCompatibleDC(compatible)), FBitmap(CreateCompatibleBitmap(compatible, w, h))
    {
        // FOld is set only when both handles exist, so it doubles as the success flag that DC()
        // tests. If either creation fails, callers get a null context and the destructor still
        // frees whichever handle was made.
        if (FDC && FBitmap)
            FOld = SelectObject(FDC, FBitmap);
    }
    ~TOffscreen()
    {
        // The original bitmap goes back first, since GDI does not delete a bitmap that is still
        // selected into a context.
        if (FOld)
            SelectObject(FDC, FOld);
        if (FBitmap)
            DeleteObject(FBitmap);
        if (FDC)
            DeleteDC(FDC);
    }
    // A copy would release the same handles twice.
    TOffscreen(const TOffscreen&) = delete;
    TOffscreen& operator=(const TOffscreen&) = delete;
    HDC DC() const { return FOld ? FDC : nullptr; }

private:
    HDC FDC;
    HBITMAP FBitmap;
    HGDIOBJ FOld = nullptr;
};

// Draws the state of part id for the condition into r; nothing without the part or state.
void DrawPart(HDC dc, const TSkinPartLookup& parts, Integer id, const TRect& r, bool enabled, bool hot, bool down,
              bool centre = false, bool noShrink = false)
{
    // An empty std::function throws when called, so the lookup itself is tested before use.
    TSkinItemPart* part = parts ? parts(id) : nullptr;
    if (!part)
        return;
    if (TSkinItemState* state = part->FindState(enabled, hot, down))
        state->DrawToDC(dc, r, 0, 0, nullptr, centre, noShrink);
}

constexpr Integer MaxBarLength = 10000;

} // namespace

void DrawNCScrollBar(HDC dc, const TRect& r, Integer bar, const TNCScrollBarLook& look, const TSkinPartLookup& parts)
{
    const int w = r.Width(), h = r.Height();
    if (w <= 0 || h <= 0 || w > MaxBarLength || h > MaxBarLength)
        return;
    // Composed off screen on a copy of what lies there, then copied in one piece: no flicker.
    TOffscreen off(dc, w, h);
    HDC mem = off.DC();
    if (!mem)
        return;
    // Whatever the parts leave uncovered, or a missing part does not draw, keeps these pixels
    // instead of the new bitmap's undefined content.
    BitBlt(mem, 0, 0, w, h, dc, r.left, r.top, SRCCOPY);
    // Shrinking drops surplus rows and columns; the default mode would AND them together and
    // distort colours. Only the memory context is changed, not the caller's.
    SetStretchBltMode(mem, COLORONCOLOR);

    const TNCScrollBarMetrics& m = look.Metrics;
    const bool vertical = bar != 0;
    const Integer length = vertical ? h : w;
    Integer arrow = m.ArrowSize;
    // Arrows that do not fit are halved once. With an arrow of 17 and a bar of 30, 30 < 34 gives
    // 8, so the buttons cover 0 to 8 and 22 to 30. Below 16 pixels they would overlap, and the
    // second is drawn over the first.
    if (length < 2 * arrow)
        arrow /= 2;
    const TRect whole(0, 0, w, h);
    const TRect first = vertical ? TRect(0, 0, w, arrow) : TRect(0, 0, arrow, h);
    const TRect second = vertical ? TRect(0, h - arrow, w, h) : TRect(w - arrow, 0, w, h);
    // Part ids by role: first arrow button, thumb, second arrow button, track, first glyph,
    // second glyph, thumb grip; the vertical ones follow the horizontal ones.
    const Integer base = vertical ? 7 : 0;
    const Integer firstCode = vertical ? npUpArrow : npLeftArrow, secondCode = vertical ? npDownArrow : npRightArrow,
                  thumbCode = vertical ? npVertThumb : npHorzThumb;
    const bool can = m.Scrollable;

    // The track always in its first state.
    if (TSkinItemPart* track = parts ? parts(base + 3) : nullptr)
        if (TSkinItemState* state = TSkinItemPart::GetState(track, 0))
            state->DrawToDC(mem, whole);
    // Drawing order matters: the buttons cover the track's ends, and the centred glyphs go over
    // the buttons in the same rectangles.
    DrawPart(mem, parts, base + 0, first, can, look.HotPart == firstCode, look.PressedPart == firstCode);
    DrawPart(mem, parts, base + 2, second, can, look.HotPart == secondCode, look.PressedPart == secondCode);
    DrawPart(mem, parts, base + 4, first, can, look.HotPart == firstCode, look.PressedPart == firstCode, true);
    DrawPart(mem, parts, base + 5, second, can, look.HotPart == secondCode, look.PressedPart == secondCode, true);
    // A thumb as long as its track has nowhere to go and is left out. Otherwise ThumbPos counts
    // from the track's start: an arrow of 17, a position of 20 and a size of 30 give a thumb from
    // 37 to 67.
    if (can && m.TrackLen > 0 && m.ThumbSize < m.TrackLen) {
        const Integer start = arrow + m.ThumbPos;
        const TRect thumb = vertical ? TRect(0, start, w, start + m.ThumbSize) : TRect(start, 0, start + m.ThumbSize, h);
        const bool hot = look.HotPart == thumbCode, down = look.PressedPart == thumbCode;
        DrawPart(mem, parts, base + 1, thumb, can, hot, down);
        DrawPart(mem, parts, base + 6, thumb, look.Enabled, hot, down, true, true);
    }
    BitBlt(dc, r.left, r.top, w, h, mem, 0, 0, SRCCOPY);
}

void DrawNCSizeGrip(HDC dc, const TRect& r, bool enabled, bool hot, bool gripper, bool leftScroll,
                    const TSkinPartLookup& parts, const std::function<void(HDC, const TRect&)>& erase)
{
    if (r.IsEmpty())
        return;
    TSkinItemPart* square = parts ? parts(0) : nullptr;
    // A part that has no state for this condition falls back just as a missing part does.
    if (TSkinItemState* state = square ? square->FindState(enabled, hot, false) : nullptr)
        state->DrawToDC(dc, r);
    else if (erase)
        erase(dc, r);
    else
        FillRect(dc, &r, GetSysColorBrush(COLOR_BTNFACE));
    if (!gripper)
        return;
    TSkinItemPart* grip = parts ? parts(1) : nullptr;
    if (TSkinItemState* state = grip ? grip->FindState(enabled, hot, false) : nullptr) {
        // At its own size, in the bottom-right corner.
        const Integer w = state->GetWidth(), h = state->GetHeight();
        state->DrawToDC(dc, TRect(r.right - w, r.bottom - h, r.right, r.bottom));
    } else if (ThemeServices()->ThemesEnabled())
        ThemeServices()->DrawElement(
            dc, ThemeServices()->GetElementDetails(leftScroll ? tsSizeBoxLeftAlign : tsSizeBoxRightAlign), r);
    else {
        // DrawFrameControl takes a writable rectangle, while r is const.
        RECT rc = r;
        DrawFrameControl(dc, &rc, DFC_SCROLL, leftScroll ? DFCS_SCROLLSIZEGRIPRIGHT : DFCS_SCROLLSIZEGRIP);
    }
}

void TNCScrollBar::PaintTo(HDC dc, const TRect& r)
{
    // Inactive, the window draws its own bars.
    if (!HookData.Active)
        return;
    const LONG style = GetWindowLongA(FHandle, GWL_STYLE);
    const bool hasH = style & WS_HSCROLL, hasV = style & WS_VSCROLL;
    if (!hasH && !hasV) {
        // Clears what an earlier layout stored, so no rectangles of vanished bars remain.
        HorzRect = VertRect = GripRect = TRect();
        return;
    }
    CalcLayout();
    // Compares sizes only, not positions: a bar 200 wide is skipped when r is 150 wide.
    auto fits = [&r](const TRect& b) {
        return b.Width() > 0 && b.Height() > 0 && b.Width() <= r.Width() && b.Height() <= r.Height();
    };
    if (hasH && fits(HorzRect))
        PaintBar(dc, HorzRect, 0);
    if (hasV && fits(VertRect))
        PaintBar(dc, VertRect, 1);
    if ((hasH && hasV) || (hasV && FAddSizeGrid))
        PaintSizeGrip(dc);
}

void TNCScrollBar::PaintBar(HDC dc, const TRect& r, Integer bar)
{
    // Measures are refreshed at each paint, except while Dragging, when CalcBarMetrics leaves them
    // alone. HotPart and PressedPart serve both bars, but their codes differ by direction, so
    // npUpArrow highlights nothing in the horizontal bar.
    CalcBarMetrics(bar);
    TNCScrollBarLook look;
    look.Metrics = Metrics[bar];
    look.HotPart = HotPart;
    look.PressedPart = PressedPart;
    look.Enabled = FEnabled;
    DrawNCScrollBar(dc, r, bar, look, [this](Integer id) { return BarPart(id); });
}

void TNCScrollBar::PaintSizeGrip(HDC dc)
{
    if (!GripVisible)
        return;
    // Without a gripper the square is still filled, so the corner between the bars does not keep
    // old pixels.
    const bool gripper = FAddSizeGrid || IsGripAtSizingCorner();
    DrawNCSizeGrip(dc, GripRect, FEnabled, GripHot, gripper, ExStyle & WS_EX_LEFTSCROLLBAR,
                   [this](Integer id) { return GripPart(id); },
                   [this](HDC d, const TRect& r) { EraseBackground(d, r); });
}
