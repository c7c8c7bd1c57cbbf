// TScrollingWinControl and its scroll-bar objects.
#include "Forms.h"

#include <algorithm>

// Scrolls the children of a window by moving them, with one scroll-bar object for each direction
// holding the range and position. A range set by hand or computed by CalcAutoRange leads to
// Update, which shows or hides the Windows bar. Scroll messages end in SetPosition, which limits
// the value and has the control move its children through ScrollBy. Child coordinates are
// therefore scrolled ones, and code that needs a place within the contents adds the position back.
KV_REGISTER(TControlScrollBar, c)
{
    c.Property("Range", &TControlScrollBar::Range, &TControlScrollBar::SetRange).Default(0);
    c.Property("Position", &TControlScrollBar::Position, &TControlScrollBar::SetPosition).Default(0);
    c.Property("Increment", &TControlScrollBar::Increment, &TControlScrollBar::SetIncrement).Default(8);
    c.Property("Tracking", &TControlScrollBar::Tracking, &TControlScrollBar::SetTracking).Default(0);
    c.Property("Visible", &TControlScrollBar::Visible, &TControlScrollBar::SetVisible).Default(1);
}

TControlScrollBar::TControlScrollBar(TScrollingWinControl* control, TScrollBarKind kind)
    : FControl(control), FKind(kind)
{
}

TPersistent* TControlScrollBar::GetOwner() const
{
    return FControl;
}

int TControlScrollBar::ControlSize() const
{
    TRect r = FControl->ClientRect();
    return FKind == sbHorizontal ? r.Width() : r.Height();
}

void TControlScrollBar::SetRange(int range)
{
    // A range given explicitly ends automatic ranging. The field is written directly because
    // SetAutoScroll(false) would first reset both ranges to 0.
    FControl->FAutoScroll = false;
    SetRangeValue(range);
}

void TControlScrollBar::SetRangeValue(int range)
{
    range = std::max(range, 0);
    if (range == FRange)
        return;
    FRange = range;
    // Both bars are updated, since one appearing or vanishing changes the client size the other
    // depends on.
    FControl->UpdateScrollBars();
}

void TControlScrollBar::SetPosition(int position)
{
    // The last position is the range less the visible size. With range 500 and size 200 it is 300,
    // so a request for 450 from 250 becomes 300 and the children move by -50. Contents that fit
    // give 0.
    position = std::clamp(position, 0, std::max(0, FRange - ControlSize()));
    if (position == FPosition)
        return;
    int old = FPosition;
    // Stored before ScrollBy, whose realignment reads the new position in AdjustClientRect.
    FPosition = position;
    if (FKind == sbHorizontal)
        FControl->ScrollBy(old - position, 0);
    else
        FControl->ScrollBy(0, old - position);
    if (FControl->HandleAllocated()) {
        SCROLLINFO si{sizeof si, SIF_POS, 0, 0, 0, FPosition, 0};
        SetScrollInfo(FControl->Handle(), FKind == sbHorizontal ? SB_HORZ : SB_VERT, &si, TRUE);
    }
}

void TControlScrollBar::SetVisible(bool v)
{
    if (v == FVisible)
        return;
    FVisible = v;
    FControl->UpdateScrollBars();
}

void TControlScrollBar::Update()
{
    if (!FControl->HandleAllocated() || FUpdating)
        return;
    // Showing a bar resizes the client area and can bring WM_SIZE back into this method; the flag
    // makes such a nested call return at once.
    FUpdating = true;
    int bar = FKind == sbHorizontal ? SB_HORZ : SB_VERT;
    int size = ControlSize();
    bool show = FVisible && FRange > size;
    // Without a bar the user could not scroll back, so the contents return to their start.
    if (!show && FPosition != 0)
        SetPosition(0);
    SCROLLINFO si{sizeof si, SIF_ALL | SIF_DISABLENOSCROLL, 0, 0, 0, 0, 0};
    if (show) {
        // Windows counts nMax as inclusive and stops the thumb at nMax - nPage + 1. Range 500 and
        // size 200 give 499 - 200 + 1 = 300, the same limit as in SetPosition.
        si.nMax = FRange - 1;
        si.nPage = static_cast<UINT>(size);
        si.nPos = FPosition;
    }
    ShowScrollBar(FControl->Handle(), bar, show);
    if (show)
        SetScrollInfo(FControl->Handle(), bar, &si, TRUE);
    FUpdating = false;
    // Showing a bar narrows the client area: the position may now lie beyond the end.
    SetPosition(FPosition);
}

// The steps may ask for positions outside the contents, such as FRange for SB_BOTTOM, because
// SetPosition limits them.
void TControlScrollBar::ScrollMessage(TMessage& m)
{
    int size = ControlSize();
    switch (LOWORD(m.WParam)) {
    case SB_LINEUP: SetPosition(FPosition - FIncrement); break;
    case SB_LINEDOWN: SetPosition(FPosition + FIncrement); break;
    case SB_PAGEUP: SetPosition(FPosition - size); break;
    case SB_PAGEDOWN: SetPosition(FPosition + size); break;
    case SB_TOP: SetPosition(0); break;
    case SB_BOTTOM: SetPosition(FRange); break;
    case SB_THUMBPOSITION:
    case SB_THUMBTRACK:
        // Without tracking, the contents stay still during a drag and move once when the thumb is
        // let go.
        if (LOWORD(m.WParam) == SB_THUMBPOSITION || FTracking) {
            // The message carries 16 bits of the position; the bar itself has all 32.
            SCROLLINFO si{sizeof si, SIF_TRACKPOS, 0, 0, 0, 0, 0};
            if (GetScrollInfo(FControl->Handle(), FKind == sbHorizontal ? SB_HORZ : SB_VERT, &si))
                SetPosition(si.nTrackPos);
            else
                SetPosition(static_cast<short>(HIWORD(m.WParam)));
        }
        break;
    default: break;
    }
    m.Result = 0;
}

// ---------------------------------------------------------------------------------------------

KV_REGISTER(TScrollingWinControl, c)
{
    c.Property("HorzScrollBar", &TScrollingWinControl::HorzScrollBar, &TScrollingWinControl::SetHorzScrollBar);
    c.Property("VertScrollBar", &TScrollingWinControl::VertScrollBar, &TScrollingWinControl::SetVertScrollBar);
    c.Property("AutoScroll", &TScrollingWinControl::AutoScroll, &TScrollingWinControl::SetAutoScroll).Default(0);
    c.Message(WM_HSCROLL, &TScrollingWinControl::WMHScroll);
    c.Message(WM_VSCROLL, &TScrollingWinControl::WMVScroll);
    c.Message(WM_SIZE, &TScrollingWinControl::WMSize);
}

TScrollingWinControl::TScrollingWinControl(TComponent* owner)
    : TWinControl(owner), FHorzScrollBar(New<TControlScrollBar>(this, sbHorizontal)),
      FVertScrollBar(New<TControlScrollBar>(this, sbVertical))
{
    FControlStyle.Include(csAcceptsControls);
}

TScrollingWinControl::~TScrollingWinControl() = default;

void TScrollingWinControl::SetAutoScroll(bool v)
{
    if (v == FAutoScroll)
        return;
    FAutoScroll = v;
    if (v)
        CalcAutoRange();
    else {
        // A zero range makes Update hide the bar and bring the contents back to position 0.
        FHorzScrollBar->SetRangeValue(0);
        FVertScrollBar->SetRangeValue(0);
    }
}

void TScrollingWinControl::CalcAutoRange()
{
    if (!FAutoScroll)
        return;
    int right = 0, bottom = 0;
    for (int i = 0; i < ControlCount(); ++i) {
        TControl* c = Controls(i);
        // Hidden children take no room, and aligned ones follow the client area instead of
        // defining the contents.
        if (!c->Visible() || c->Align() != alNone)
            continue;
        // Adding the position makes the range independent of scrolling: a child at 400, 100 wide,
        // has Left 250 when scrolled by 150, and 250 + 100 + 150 is still 500.
        right = std::max(right, c->Left() + c->Width() + FHorzScrollBar->Position());
        bottom = std::max(bottom, c->Top() + c->Height() + FVertScrollBar->Position());
    }
    FHorzScrollBar->SetRangeValue(right);
    FVertScrollBar->SetRangeValue(bottom);
}

void TScrollingWinControl::UpdateScrollBars()
{
    FHorzScrollBar->Update();
    FVertScrollBar->Update();
}

// Children without a window of their own have just their coordinates changed. Windowed children of
// a visible control have already been moved by ScrollWindow and only read their new bounds;
// otherwise each is moved singly.
void TScrollingWinControl::ScrollBy(int dx, int dy)
{
    bool visible = HandleAllocated() && IsWindowVisible(FHandle);
    if (visible)
        ScrollWindow(FHandle, dx, dy, nullptr, nullptr);
    for (int i = 0; i < ControlCount(); ++i) {
        TControl* c = Controls(i);
        auto* win = dynamic_cast<TWinControl*>(c);
        if (!win || !win->HandleAllocated()) {
            c->FLeft += dx;
            c->FTop += dy;
        } else if (!visible)
            SetWindowPos(win->Handle(), nullptr, c->Left() + dx, c->Top() + dy, 0, 0,
                         SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
        else
            win->UpdateBounds();   // ScrollWindow moved the child window
    }
    Realign();
}

void TScrollingWinControl::CreateWnd()
{
    TWinControl::CreateWnd();
    // Update does nothing before the window exists, so ranges set earlier reach the bars here.
    UpdateScrollBars();
}

void TScrollingWinControl::AlignControls(TControl* control, TRect& rect)
{
    TWinControl::AlignControls(control, rect);
    // Computed after the base class has placed the children, so that the range reflects their
    // final bounds.
    CalcAutoRange();
}

void TScrollingWinControl::AdjustClientRect(TRect& rect)
{
    // Aligned children scroll with the contents.
    rect.Offset(-FHorzScrollBar->Position(), -FVertScrollBar->Position());
}

void TScrollingWinControl::WMHScroll(TMessage& m)
{
    if (m.LParam)
        DefaultHandler(m);   // a scroll-bar control's notification goes to it
    else
        FHorzScrollBar->ScrollMessage(m);
}

void TScrollingWinControl::WMVScroll(TMessage& m)
{
    if (m.LParam)
        DefaultHandler(m);
    else
        FVertScrollBar->ScrollMessage(m);
}

void TScrollingWinControl::WMSize(TMessage& m)
{
    TWinControl::WMSize(m);
    UpdateScrollBars();
}
