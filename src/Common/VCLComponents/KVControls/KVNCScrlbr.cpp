// The subclassing base and the scroll bar's attaching, geometry and messages. Painting is in
// KVNCScrlbrDrawing.cpp, the drag loops in KVNCScrlbrTracking.cpp, the hooks and the unit's start
// and end in KVNCScrlbrHooks.cpp, the skin engine's items in KVNCScrlbrSkin.cpp.
#include "KVNCScrlbr.h"
#include "KVNCScrlbrPrivate.h"

#include "Forms.h"

#include <commctrl.h>
#include <windowsx.h>

// Puts skin-painted scroll bars in place of a window's own by standing in front of its window
// procedure. Messages arrive through a link in a control's WindowProc or through the system's
// subclass chain, and both ways end in WndProc, which offers the message to BeforeWndProc, then to
// the previous procedure, then to AfterWndProc. Mouse and paint handling rest on one geometry
// chain: CalcLayout places the bars in window coordinates, CalcBarMetrics turns the scroll info
// into thumb pixels, and HitTestPart reads both results, so they must run in that order. The
// HookData record carries the bar's state to the scroll hooks, and while its Active flag is down
// the system's bars stay as they are.
KV_REGISTER(TSkinControl, c) {}

KV_REGISTER(TNCScrollBar, c)
{
    c.Property("AddSizeGrid", &TNCScrollBar::AddSizeGrid, &TNCScrollBar::SetAddSizeGrid).Default(0);
    c.Property("SkinName", &TNCScrollBar::SkinName, &TNCScrollBar::SetSkinName)
        .Stored(&TNCScrollBar::IsSkinNameStored);
    c.Property("SizeGridSkinName", &TNCScrollBar::SizeGridSkinName, &TNCScrollBar::SetSizeGridSkinName)
        .Stored(&TNCScrollBar::IsSizeGridSkinNameStored);
    c.Property("Enabled", &TNCScrollBar::Enabled, &TNCScrollBar::SetEnabled).Default(1);
}

// =============================================================================================
// TSkinControl

TSkinControl::TSkinControl(TComponent* owner) : FOwner(owner) {}

// The flag falls first: a WndProc of this object still on the stack holds its own reference to it
// and then skips AfterWndProc.
TSkinControl::~TSkinControl()
{
    *FAlive = false;
    UnhookControl();
    UnhookWindow();
}

// The lambda shares ownership of the link, so the link outlives this object for as long as
// somebody still holds the method. Its address is handed over as the method's data, which is what
// ControlProcIsOurs compares. The previous WindowProc has to be read before ours replaces it.
void TSkinControl::LinkControl(TWinControl* control)
{
    auto link = std::make_shared<TControlLink>(TControlLink{this, control->WindowProc});
    FLink = link;
    control->WindowProc = TWndMethod::FromFunction(
        [link](TMessage& msg) {
            if (link->Target)
                link->Target->WndProc(msg);
            else if (link->Prev)
                link->Prev(msg);
        },
        link.get());
}

// True while our link is the outermost one; false as soon as another component has put its own
// WindowProc over it.
bool TSkinControl::ControlProcIsOurs() const
{
    return FControl && FLink && FControl->WindowProc.Data() == FLink.get();
}

void TSkinControl::UnhookControl()
{
    if (FLink) {
        // Someone who chained after us keeps our link as their previous WindowProc: putting the
        // previous one back would cut their link, so from now on ours forwards to it.
        FLink->Target = nullptr;
        if (FLink->Prev && ControlProcIsOurs())
            FControl->WindowProc = FLink->Prev;
        // This drops our reference alone; the lambda keeps the link alive if the control or a
        // later chainer still calls it.
        FLink.reset();
    }
    FControl = nullptr;
}

// A second call finds FSubclassed down and does nothing, so AttachWindow and the destructor can
// both come here. The object's address is the subclass id, which lets several objects subclass one
// window with the same procedure.
void TSkinControl::UnhookWindow()
{
    if (!FSubclassed)
        return;
    FSubclassed = false;
    if (FHandle && IsWindow(FHandle) && GetWindowThreadProcessId(FHandle, nullptr) == GetCurrentThreadId())
        RemoveWindowSubclass(FHandle, &TSkinControl::SubclassProc, reinterpret_cast<UINT_PTR>(this));
}

// True lets WndProc go on to the previous procedure and AfterWndProc; false says that the message
// is finished. WM_NCDESTROY takes the second way because WindowDestroyed has to run between the
// two steps, after the window has done its own cleaning up.
bool TSkinControl::BeforeWndProc(TMessage& msg)
{
    if (msg.Msg != WM_NCDESTROY)
        return true;
    CallPrevWndProc(msg);
    WindowDestroyed();
    AfterWndProc(msg);
    return false;
}

void TSkinControl::AfterWndProc(TMessage&) {}

void TSkinControl::WindowDestroyed() {}

void TSkinControl::EraseBackground(HDC dc, const TRect& r)
{
    // The system owns this brush, so it is not deleted.
    FillRect(dc, &r, GetSysColorBrush(COLOR_BTNFACE));
}

// Works once, and not at all when the owner is no windowed control; FHooked then stays false.
void TSkinControl::HookControl()
{
    if (FHooked)
        return;
    auto* control = dynamic_cast<TWinControl*>(FOwner);
    if (!control)
        return;
    FControl = control;
    FHandle = control->Handle();
    LinkControl(control);
    control->SetDoubleBuffered(true);
    control->Invalidate();
    FHooked = true;
}

// The subclass is joined only while FSubclassed is down. A move to another window therefore needs
// UnhookWindow first, as AttachWindow does; otherwise just the handle would change. If joining
// fails, FHooked ends up false.
void TSkinControl::HookWindow(HWND wnd)
{
    FHandle = wnd;
    // The system's subclass chain: others may subclass the window after us and leave in any
    // order without cutting each other's links. Only the window's own thread can join it.
    if (!FSubclassed && wnd &&
        SetWindowSubclass(wnd, &TSkinControl::SubclassProc, reinterpret_cast<UINT_PTR>(this),
                          reinterpret_cast<DWORD_PTR>(this)))
        FSubclassed = true;
    FHooked = FSubclassed;
}

LRESULT CALLBACK TSkinControl::SubclassProc(HWND wnd, UINT msg, WPARAM wParam, LPARAM lParam, UINT_PTR id,
                                            DWORD_PTR data)
{
    auto* self = reinterpret_cast<TSkinControl*>(data);
    // The result starts at 0, which is what the system gets when a handler throws before setting
    // one.
    TMessage m{msg, wParam, lParam, 0};
    try {
        self->WndProc(m);
    } catch (...) {
        // No exception may pass through the system's frames.
        try {
            Application->HandleException(self);
        } catch (...) {
        }
    }
    // The subclass comes off after the whole chain has seen the window's last message. Clearing
    // the flags keeps a later UnhookWindow from removing it again, and lets HookWindow join a new
    // window. The object must still exist here.
    if (msg == WM_NCDESTROY) {
        RemoveWindowSubclass(wnd, &TSkinControl::SubclassProc, id);
        self->FSubclassed = false;
        self->FHooked = false;
    }
    return m.Result;
}

void TSkinControl::WndProc(TMessage& msg)
{
    // The control may have made its window anew.
    if (FControl && FControl->HandleAllocated())
        FHandle = FControl->Handle();
    if (BeforeWndProc(msg)) {
        // The previous procedure may destroy this object, for instance when a click closes the
        // form. The local copy keeps the flag readable afterwards, while members could no longer
        // be touched.
        std::shared_ptr<bool> alive = FAlive;
        CallPrevWndProc(msg);
        if (*alive)
            AfterWndProc(msg);
    }
}

// The link of a control comes first, then the next procedure of the subclass chain, then the
// system's default. The link's previous method writes the result into the message itself; without
// a window the result is 0.
void TSkinControl::CallPrevWndProc(TMessage& msg)
{
    if (FLink && FLink->Prev)
        FLink->Prev(msg);
    else if (FSubclassed)
        msg.Result = DefSubclassProc(FHandle, msg.Msg, msg.WParam, msg.LParam);
    else
        msg.Result = FHandle ? DefWindowProcA(FHandle, msg.Msg, msg.WParam, msg.LParam) : 0;
}

// Size, place and order stay as they are; SWP_FRAMECHANGED alone makes the system calculate the
// non-client area again.
void TSkinControl::FrameChanged()
{
    if (FHandle)
        SetWindowPos(FHandle, nullptr, 0, 0, 0, 0,
                     SWP_NOSIZE | SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
}

// Paints at once instead of invalidating, since invalidation reaches the client area and the bars
// lie outside it.
void TSkinControl::Repaint()
{
    PaintWindow(nullptr, nullptr);
}

// With a context given, paints into it and leaves its release to the caller; without one, takes
// the window's non-client context, limited by rgn. In both cases PaintTo gets a rectangle starting
// at 0,0, the window's top-left corner, while FWindowRect keeps the screen position.
void TSkinControl::PaintWindow(HDC dc, HRGN rgn)
{
    RECT wr;
    if (!FHandle || !GetWindowRect(FHandle, &wr))
        return;
    FWindowRect = wr;
    const TRect r(0, 0, wr.right - wr.left, wr.bottom - wr.top);
    try {
        if (dc) {
            PaintTo(dc, r);
            return;
        }
        HDC nc = GetNCPaintDC(FHandle, rgn);
        if (!nc)
            return;
        // A local object, so that the context is given back even when PaintTo throws into the
        // handler below.
        struct TRelease {
            HWND Wnd;
            HDC DC;
            ~TRelease() { ReleaseDC(Wnd, DC); }
        } release{FHandle, nc};
        PaintTo(nc, r);
    } catch (...) {
        // A failed paint leaves the bars as they were; the next one tries again.
    }
}

void TSkinControl::PaintTo(HDC, const TRect&) {}

// =============================================================================================
// TNCScrollBar: life, attaching, properties

TNCScrollBar::TNCScrollBar(TComponent* owner) : TSkinControl(owner)
{
    HookData.Owner = this;
    HookData.Repaint = TMethod<void()>(static_cast<TSkinControl*>(this), &TSkinControl::Repaint);
    // The record is registered after its owner and repaint method are set, so a hook that finds it
    // can use both.
    ncscrlbr_detail::RegisterHookData(&HookData);
}

TNCScrollBar::~TNCScrollBar()
{
    // From here on no hook reaches this record.
    ncscrlbr_detail::UnregisterHookData(&HookData);
    // Timer, capture and property are undone while FHandle still names the window; the base
    // destructor unhooks the window procedure afterwards.
    StopAutoRepeat();
    RemoveWindowProperty();
}

// Takes over settings and state but neither the handle nor the link or subclass, so assigning does
// not attach this bar to the other one's window.
void TNCScrollBar::Assign(TPersistent* source)
{
    auto* other = dynamic_cast<TNCScrollBar*>(source);
    if (!other) {
        TSkinControl::Assign(source);
        return;
    }
    FControl = other->FControl;
    FOwner = other->FOwner;
    // Copied field by field: a copy of the whole record would make Owner and Repaint point at the
    // other scroll bar.
    HookData.Active = other->HookData.Active;
    HookData.SuppressSetRedraw = other->HookData.SuppressSetRedraw;
    HookData.RepaintOnTimer = other->HookData.RepaintOnTimer;
    HookData.CutRegionOnTimer = other->HookData.CutRegionOnTimer;
    HookData.ThumbTracking = other->HookData.ThumbTracking;
    HookData.ListDeleting = other->HookData.ListDeleting;
    HookData.TrackPos = other->HookData.TrackPos;
    FAddSizeGrid = other->FAddSizeGrid;
    FSkinName = other->FSkinName;
    FSizeGridSkinName = other->FSizeGridSkinName;
    FEnabled = other->FEnabled;
}

bool TNCScrollBar::OwnerDesigning() const
{
    return FOwner && FOwner->ComponentState().Contains(csDesigning);
}

// A repeated call refreshes handle, skin and property but adds no second link, because two links
// would run each message through WndProc twice.
void TNCScrollBar::AttachControl(TWinControl* control, bool ownThumbDrag)
{
    HotPart = npNone;
    FControl = control;
    FHandle = control->Handle();
    UpdateSkin();
    InstallWindowProperty();
    if (!FAttached) {
        LinkControl(control);
        Dragging = false;
        FHooked = true;
        FAttached = true;
    }
    FOwnThumbDrag = ownThumbDrag;
}

void TNCScrollBar::AttachWindow(HWND wnd, bool ownThumbDrag)
{
    HotPart = npNone;
    // The old window is let go while FHandle still names it: killing the timer, removing the
    // property and leaving the subclass chain all use that handle.
    if (FAttached && Subclassed()) {
        StopAutoRepeat();
        RemoveWindowProperty();
        UnhookWindow();
    }
    FHandle = wnd;
    UpdateSkin();
    InstallWindowProperty();
    HookWindow(wnd);
    Dragging = false;
    FOwnThumbDrag = ownThumbDrag;
    FAttached = true;
}

void TNCScrollBar::InstallWindowProperty()
{
    if (FHandle && HookPropAtom) {
        // A second scroll bar of the same window leaves the first one's property; a value that
        // is no live scroll bar's (planted from outside, say) is replaced.
        HANDLE current = GetPropA(FHandle, MAKEINTATOM(HookPropAtom));
        if (!current || !ncscrlbr_detail::IsHookDataOf(current, FHandle))
            SetPropA(FHandle, MAKEINTATOM(HookPropAtom), &HookData);
    }
    // A bar whose owner is open in the form designer gets the property but installs no hooks.
    if (!OwnerDesigning())
        InstallScrollHooks();
}

// Compares before removing, because with two bars on one window the property may belong to the
// other one.
void TNCScrollBar::RemoveWindowProperty()
{
    if (FHandle && HookPropAtom && IsWindow(FHandle) &&
        GetPropA(FHandle, MAKEINTATOM(HookPropAtom)) == static_cast<HANDLE>(&HookData))
        RemovePropA(FHandle, MAKEINTATOM(HookPropAtom));
}

void TNCScrollBar::SetSkinName(const AnsiString& v)
{
    if (v == FSkinName)
        return;
    FSkinName = v;
    UpdateSkin();
}

void TNCScrollBar::SetSizeGridSkinName(const AnsiString& v)
{
    if (v == FSizeGridSkinName)
        return;
    FSizeGridSkinName = v;
    UpdateSkin();
}

void TNCScrollBar::SetEnabled(bool v)
{
    if (v == FEnabled)
        return;
    FEnabled = v;
    // Without a skin item there is nothing to paint with, so an enabled bar stays inactive and
    // BeforeWndProc leaves its messages to the base class. FrameChanged then has the frame drawn
    // again in the new state.
    HookData.Active = FEnabled && ScrollBarItem;
    FrameChanged();
}

// Keeps two copies equal: CalcBarMetrics reads the member to choose between the tracked and the
// settled position, and the record carries the value for the hooks.
void TNCScrollBar::SetThumbTracking(bool v)
{
    ThumbTracking = v;
    HookData.ThumbTracking = v;
}

// =============================================================================================
// Geometry

using ncscrlbr_detail::ClampToInteger;
using ncscrlbr_detail::MulDiv64;

// The system keeps the bars just outside the client area, so they are derived from it, in window
// coordinates. Take a window at 100,100 whose 200 by 150 client area starts at screen 102,102,
// with bars 17 wide: the client rectangle is 2,2,202,152, the horizontal bar 2,152,202,169, the
// vertical one 202,2,219,152 and the grip 202,152,219,169. On failure the three rectangles are
// left untouched.
bool CalcScrollBarRects(HWND wnd, TRect& horz, TRect& vert, TRect& grip)
{
    RECT w, c;
    if (!wnd || !GetWindowRect(wnd, &w) || !GetClientRect(wnd, &c))
        return false;
    POINT origin{0, 0};
    ClientToScreen(wnd, &origin);
    TRect client(c.left + origin.x - w.left, c.top + origin.y - w.top, c.right + origin.x - w.left,
                 c.bottom + origin.y - w.top);
    const LONG style = GetWindowLongA(wnd, GWL_STYLE), exStyle = GetWindowLongA(wnd, GWL_EXSTYLE);
    const int cxV = GetSystemMetrics(SM_CXVSCROLL), cyH = GetSystemMetrics(SM_CYHSCROLL);
    const bool hasH = style & WS_HSCROLL, hasV = style & WS_VSCROLL;
    horz = hasH ? TRect(client.left, client.bottom, client.right, client.bottom + cyH) : TRect();
    if (!hasV)
        vert = TRect();
    else if (exStyle & WS_EX_LEFTSCROLLBAR)
        vert = TRect(client.left - cxV, client.top, client.left, client.bottom);
    else
        vert = TRect(client.right, client.top, client.right + cxV, client.bottom);
    // The columns come from the vertical bar, so the grip moves to the left side together with a
    // left scroll bar.
    grip = hasH && hasV ? TRect(vert.left, horz.top, vert.right, horz.bottom) : TRect();
    return true;
}

// The context's origin must be the window's top-left corner. The narrowed clip stays in the
// context, so a caller who wants to paint the bars there afterwards saves and restores it, as
// WM_PRINT does.
void ExcludeScrollBarsClip(HWND wnd, HDC dc)
{
    TRect horz, vert, grip;
    if (!CalcScrollBarRects(wnd, horz, vert, grip))
        return;
    const LONG style = GetWindowLongA(wnd, GWL_STYLE);
    if (style & WS_HSCROLL)
        ExcludeClipRect(dc, horz.left, horz.top, horz.right, horz.bottom);
    if (style & WS_VSCROLL)
        ExcludeClipRect(dc, vert.left, vert.top, vert.right, vert.bottom);
    if ((style & WS_HSCROLL) && (style & WS_VSCROLL))
        ExcludeClipRect(dc, grip.left, grip.top, grip.right, grip.bottom);
}

// Changes the caller's region in place and leaves its ownership alone. The screen flag is for
// regions in screen coordinates, such as the one of WM_NCPAINT; without it the region is taken as
// relative to the window. When false comes back nothing has been cut.
bool CutScrollBarsFromRgn(HWND wnd, HRGN rgn, bool screen)
{
    TRect horz, vert, grip;
    if (!CalcScrollBarRects(wnd, horz, vert, grip))
        return false;
    if (screen) {
        RECT w;
        if (!GetWindowRect(wnd, &w))
            return false;
        horz.Offset(w.left, w.top);
        vert.Offset(w.left, w.top);
        grip.Offset(w.left, w.top);
    }
    const LONG style = GetWindowLongA(wnd, GWL_STYLE);
    auto cut = [rgn](const TRect& r) {
        if (HRGN piece = CreateRectRgn(r.left, r.top, r.right, r.bottom)) {
            CombineRgn(rgn, rgn, piece, RGN_DIFF);
            DeleteObject(piece);
        }
    };
    if (style & WS_VSCROLL)
        cut(vert);
    if (style & WS_HSCROLL)
        cut(horz);
    if ((style & WS_HSCROLL) && (style & WS_VSCROLL))
        cut(grip);
    return true;
}

void TNCScrollBar::CalcLayout()
{
    Style = GetWindowLongA(FHandle, GWL_STYLE);
    ExStyle = GetWindowLongA(FHandle, GWL_EXSTYLE);
    GripVisible = (Style & WS_HSCROLL) && (Style & WS_VSCROLL);
    CalcScrollBarRects(FHandle, HorzRect, VertRect, GripRect);
    if (!GripVisible && FAddSizeGrid && (Style & WS_VSCROLL)) {
        // The grip takes the bottom square of the only bar.
        GripVisible = true;
        // A bar of 202,2,219,152 is 17 wide, so the grip becomes 202,135,219,152 and the bar now
        // ends at 135. Track and arrows are calculated from this shortened bar.
        const LONG w = VertRect.Width();
        GripRect = TRect(VertRect.left, VertRect.bottom - w, VertRect.right, VertRect.bottom);
        VertRect.bottom -= w;
        if (GripRect.top < 0)
            GripRect.top = 0;
    }
    const Integer arrow = GetSystemMetrics(SM_CXHSCROLL);
    // In a bar too short for two full arrows each gets half of it: with 17-pixel arrows and a
    // width of 20 both are 10 long.
    Metrics[0].ArrowLen = IntMax(0, IntMin(arrow, HorzRect.Width() / 2));
    Metrics[1].ArrowLen = IntMax(0, IntMin(arrow, VertRect.Height() / 2));
}

void TNCScrollBar::CalcBarMetrics(Integer bar)
{
    // During a drag the metrics stay as they were at its start, because ThumbPointToPos measures
    // the whole movement against them.
    if (Dragging)
        return;
    TNCScrollBarMetrics& m = Metrics[bar];
    SCROLLINFO si{};
    si.cbSize = sizeof si;
    si.fMask = SIF_RANGE | SIF_PAGE | SIF_POS | SIF_TRACKPOS;
    // If the window has no scroll info for this bar, the structure stays zeroed: the thumb sits at
    // 0 and the bar counts as not scrollable.
    const bool known = GetScrollInfo(FHandle, bar ? SB_VERT : SB_HORZ, &si);
    Integer arrow, track, thumb;
    if (bar == 0) {
        arrow = GetSystemMetrics(SM_CXHSCROLL);
        track = HorzRect.Width() - 2 * arrow;
        thumb = GetSystemMetrics(SM_CXHTHUMB);
    } else {
        arrow = GetSystemMetrics(SM_CYVSCROLL);
        track = VertRect.Height() - 2 * arrow;
        thumb = GetSystemMetrics(SM_CYVTHUMB);
    }
    if (track < 0)
        track = 0;
    // The high bit of GetVersion is clear on NT-based Windows, where the shortest proportional
    // thumb is 16 pixels. The minimum applies only when the window reports a page size.
    const Integer minThumb = (GetVersion() & 0x80000000u) ? arrow / 2 : 16;
    // Positions are 32-bit; their differences are not.
    const Int64 range = static_cast<Int64>(si.nMax) - si.nMin + 1;
    const Int64 page = si.nPage;
    if (page != 0 && range > 0)
        thumb = IntMax(ClampToInteger(MulDiv64(page, track, range)), minThumb);
    // Keeps track minus thumb from going negative below, also when the track has shrunk to 0.
    if (thumb >= track)
        thumb = track;
    m.Scrollable = known && range > 0 && range > page;
    const Int64 pos = ThumbTracking ? si.nTrackPos : si.nPos;
    Int64 thumbPos;
    // A page equal to the range leaves no span to divide by. The thumb rests at 0 and is one pixel
    // shorter than the track.
    if (page == range) {
        thumbPos = 0;
        thumb = IntMax(0, thumb - 1);
    } else {
        // With positions 0 to 99, a page of 10 and a track of 200, the range is 100 and the thumb
        // 20 long. The thumb then travels 180 pixels for 90 positions, so position 45 puts it at
        // pixel 90. A page larger than the range makes the span negative and the thumb stays at 0.
        const Int64 span = range - page;
        thumbPos = span > 0 ? MulDiv64(pos - si.nMin, track - thumb, span) : 0;
        if (thumbPos > track - thumb)
            thumbPos = track - thumb;
        if (thumbPos < 0)
            thumbPos = 0;
    }
    ScrollInfo[bar] = si;
    m.ThumbPos = ClampToInteger(thumbPos);
    m.ThumbSize = thumb;
    m.TrackLen = track;
    m.ArrowSize = arrow;
}

// The layout goes first, since the metrics take their track length from its rectangles.
void TNCScrollBar::Recalc(Integer bar)
{
    CalcLayout();
    CalcBarMetrics(bar);
}

// The coordinate counts from the start of the bar, which is also where the client area starts, so
// callers pass client coordinates. With arrows of 17, a track of 200 and a thumb of 20 at 90, the
// zones end before 17, 107, 127, 217 and 234. What follows is nzBeyond, where the grip under an
// only vertical bar lies.
Integer TNCScrollBar::HitTestPart(Integer bar, Integer c) const
{
    const TNCScrollBarMetrics& m = Metrics[bar];
    const Int64 a = m.ArrowLen, at = c;
    if (at < a)
        return nzFirstArrow;
    if (at < a + m.ThumbPos)
        return nzTrackBefore;
    if (at < a + m.ThumbPos + m.ThumbSize)
        return nzThumb;
    if (at < a + m.TrackLen)
        return nzTrackAfter;
    if (at < 2 * a + m.TrackLen)
        return nzSecondArrow;
    return nzBeyond;
}

Integer TNCScrollBar::ThumbPointToPos(Integer bar, TPoint p, Integer& offset) const
{
    const SCROLLINFO& si = ScrollInfo[bar];
    const TNCScrollBarMetrics& m = Metrics[bar];
    // The mouse's way since the press is added to where the thumb was then, so the thumb keeps its
    // place under the cursor wherever it was gripped.
    Int64 off = static_cast<Int64>(bar ? p.y - DragStart.y : p.x - DragStart.x) + DragStartThumbPos;
    if (off < 0)
        off = 0;
    // The last reachable position shows the final page: for 0 to 99 with a page of 10 it is 90.
    // Over a span of 180 pixels an offset of 90 then gives position 45, the reverse of
    // CalcBarMetrics.
    const Int64 end = si.nPage > 0 ? static_cast<Int64>(si.nMax) - (static_cast<Int64>(si.nPage) - 1) : si.nMax;
    const Int64 span = static_cast<Int64>(m.TrackLen) - m.ThumbSize;
    Int64 result;
    // Also catches a thumb that fills the track: the span is then 0 or less and must not reach the
    // division.
    if (off >= span) {
        off = span < 0 ? 0 : span;
        result = end;
    } else
        result = MulDiv64(off, end - si.nMin, span) + si.nMin;
    if (result < si.nMin)
        result = si.nMin;
    offset = ClampToInteger(off);
    return ClampToInteger(result);
}

// Climbs from the window through its parents, and the first one with a sizing border decides. If
// its corner lies elsewhere the answer is false, even when a window further up would match.
bool TNCScrollBar::IsGripAtSizingCorner()
{
    TPoint topLeft = GripRect.TopLeft(), bottomRight = GripRect.BottomRight();
    WindowToScreenPoint(FHandle, topLeft);
    WindowToScreenPoint(FHandle, bottomRight);
    for (HWND w = FHandle; w; w = GetParent(w)) {
        if (!(GetWindowLongA(w, GWL_STYLE) & WS_THICKFRAME))
            continue;
        RECT c;
        if (!GetClientRect(w, &c))
            return false;
        POINT corner{c.right, c.bottom};
        ClientToScreen(w, &corner);
        // The window's own client area ends where the grip begins; a sizable window further up
        // has its client corner where the grip ends.
        const TPoint& gripCorner = w == FHandle ? topLeft : bottomRight;
        return corner.x == gripCorner.x && corner.y == gripCorner.y;
    }
    return false;
}

// =============================================================================================
// Messages

namespace {

// The part a zone of a bar makes hot or pressed.
Integer PartForZone(Integer bar, Integer zone)
{
    switch (zone) {
    case nzFirstArrow: return bar ? npUpArrow : npLeftArrow;
    case nzSecondArrow: return bar ? npDownArrow : npRightArrow;
    case nzThumb: return bar ? npVertThumb : npHorzThumb;
    // The track and the area beyond the bar have no part of their own, so pressing or hovering
    // there highlights nothing.
    default: return npNone;
    }
}

// The id shares the window's own timer numbers, so the WM_TIMER handler lets ticks with another id
// through.
constexpr UINT_PTR RepeatTimerId = 0xFFFF;
constexpr UINT RepeatInterval = 50;

// The first repeat comes after the caret blink time (a sensible delay when the caret does not
// blink).
UINT FirstRepeatDelay()
{
    // A caret that does not blink is reported as INFINITE, far above 5000, and a failed call as 0;
    // both give half a second.
    const UINT blink = GetCaretBlinkTime();
    return blink == 0 || blink > 5000 ? 500 : blink;
}

} // namespace

void TNCScrollBar::StopAutoRepeat()
{
    if (Timer) {
        KillTimer(FHandle, RepeatTimerId);
        Timer = 0;
    }
    if (FRepeatCapture) {
        // Cleared before the release, because ReleaseCapture sends WM_CAPTURECHANGED straight back
        // into BeforeWndProc, which would otherwise take it for a loss to another window.
        FRepeatCapture = false;
        if (GetCapture() == FHandle && FHandle)
            ReleaseCapture();
    }
}

// Mind the helpers' results: HotTrack and NCMouseDown return true for a handled message and are
// negated here, while MouseLeave already returns true for passing it on.
bool TNCScrollBar::BeforeWndProc(TMessage& m)
{
    if (!HookData.Active)
        return TSkinControl::BeforeWndProc(m);
    switch (m.Msg) {
    case WM_NCPAINT: {
        // The window paints its frame without the bars; the skin paints them.
        HRGN rgn = CreateRectRgn(0, 0, 0, 0);
        if (!rgn)
            return true;
        RECT w{};
        GetWindowRect(FHandle, &w);
        // A wParam of 1 means the whole frame; a larger one is a region in screen coordinates,
        // copied so that the sender's own stays uncut. A window region is relative to the window
        // and is moved to the screen first. Without one the full rectangle serves.
        if (m.WParam > 1)
            CombineRgn(rgn, reinterpret_cast<HRGN>(m.WParam), nullptr, RGN_COPY);
        else if (GetWindowRgn(FHandle, rgn) != ERROR)
            OffsetRgn(rgn, w.left, w.top);
        else
            SetRectRgn(rgn, w.left, w.top, w.right + 1, w.bottom + 1);
        CutScrollBarsFromRgn(FHandle, rgn, true);
        const WPARAM saved = m.WParam;
        m.WParam = reinterpret_cast<WPARAM>(rgn);
        // Whether the window's painting returns or throws, the sender's wParam is put back and the
        // region deleted. The bars are painted last, over the finished frame.
        try {
            CallPrevWndProc(m);
            Repaint();
        } catch (...) {
            m.WParam = saved;
            DeleteObject(rgn);
            throw;
        }
        m.WParam = saved;
        DeleteObject(rgn);
        return false;
    }
    case WM_HSCROLL:
    case WM_VSCROLL: {
        const bool horz = m.Msg == WM_HSCROLL;
        const WORD code = LOWORD(m.WParam);
        // Only the window's own bars (a scroll-bar control names itself in lParam).
        const bool own = m.LParam == 0;
        if (own) {
            // Set before the window scrolls, so that a repaint during the scrolling already shows
            // the pressed part. The left and right codes have the same numbers as the up and down
            // ones, so one list serves both bars.
            switch (code) {
            case SB_LINEUP: PressedPart = horz ? npLeftArrow : npUpArrow; break;
            case SB_LINEDOWN: PressedPart = horz ? npRightArrow : npDownArrow; break;
            case SB_PAGEUP:
            case SB_PAGEDOWN: PressedPart = npNone; break;
            case SB_THUMBPOSITION:
            case SB_THUMBTRACK: PressedPart = horz ? npHorzThumb : npVertThumb; break;
            default: break;
            }
        }
        CallPrevWndProc(m);
        if (own && code == SB_THUMBTRACK)
            Repaint();
        if (own && code == SB_ENDSCROLL) {
            PressedPart = npNone;
            SetThumbTracking(false);
            Repaint();
        }
        return false;
    }
    case WM_TIMER:
        if (m.WParam != RepeatTimerId || !Timer)
            return true;   // a late or foreign tick starts nothing
        SendMessageA(FHandle, TimerMsg, static_cast<WPARAM>(TimerCode), 0);
        // The scroll message may have ended the repeat, so the timer is checked again. Setting it
        // under the same id replaces the longer first delay with the 50 ms interval.
        if (Timer)
            Timer = SetTimer(FHandle, RepeatTimerId, RepeatInterval, nullptr);
        return false;
    case WM_NCMOUSEMOVE:
    case WM_MOUSEMOVE:
        return !HotTrack(m);
    case WM_NCMOUSELEAVE:
    case WM_MOUSELEAVE:
        return MouseLeave(m);
    // During a repeat the window holds the mouse, so releasing the button over a bar arrives as
    // this client message and not as WM_NCLBUTTONUP.
    case WM_LBUTTONUP:
        StopAutoRepeat();
        if (PressedPart != npNone) {
            PressedPart = npNone;
            CallPrevWndProc(m);
            Repaint();
            return false;
        }
        return true;
    case WM_NCLBUTTONUP:
        StopAutoRepeat();
        SetThumbTracking(false);
        PressedPart = npNone;
        if (m.WParam == HTHSCROLL || m.WParam == HTVSCROLL) {
            CallPrevWndProc(m);
            Repaint();
            return false;
        }
        return true;
    case WM_CAPTURECHANGED:
        // Another window took the mouse: a held arrow or track stops repeating.
        if (FRepeatCapture && reinterpret_cast<HWND>(m.LParam) != FHandle) {
            // Cleared first, so that StopAutoRepeat kills the timer and does not touch a capture
            // that now belongs to somebody else.
            FRepeatCapture = false;
            StopAutoRepeat();
            if (PressedPart != npNone) {
                PressedPart = npNone;
                Repaint();
            }
        }
        return true;
    case WM_NCLBUTTONDOWN:
    case WM_NCLBUTTONDBLCLK:
        return !NCMouseDown(m);
    case WM_PRINT: {
        const HDC dc = reinterpret_cast<HDC>(m.WParam);
        // Without PRF_NONCLIENT the context holds the client area only.
        if (!(m.LParam & PRF_NONCLIENT))
            return true;
        // The window prints itself with the bars clipped out. The old clip must be back before
        // PaintWindow, or the skinned bars would be clipped away too.
        const int saved = SaveDC(dc);
        ExcludeScrollBarsClip(FHandle, dc);
        CallPrevWndProc(m);
        RestoreDC(dc, saved);
        PaintWindow(dc, nullptr);
        return false;
    }
    case LVM_DELETEALLITEMS:
        // Up while the previous procedure empties the list; AfterWndProc takes it down again.
        if (FControl)
            HookData.ListDeleting = TRUE;
        return true;
    default:
        return TSkinControl::BeforeWndProc(m);
    }
}

void TNCScrollBar::AfterWndProc(TMessage& m)
{
    switch (m.Msg) {
    case WM_WINDOWPOSCHANGED:
        // A bare window gets its bars painted again after a move or resize; for a linked control
        // nothing is painted here.
        if (HookData.Active && !FControl)
            Repaint();
        break;
    case WM_NCDESTROY:
        StopAutoRepeat();
        break;
    case LVM_DELETEALLITEMS:
        if (FControl)
            HookData.ListDeleting = FALSE;
        break;
    case CM_SKINCHANGED:
        // AfterWndProc does not ask for HookData.Active, so a skin change reaches inactive bars as
        // well.
        UpdateSkin();
        break;
    default:
        TSkinControl::AfterWndProc(m);
    }
}

void TNCScrollBar::WindowDestroyed()
{
    TSkinControl::WindowDestroyed();
}

// Returns true when the move is used up and the window must not see it. WM_NCMOUSEMOVE brings its
// zone and a screen point; WM_MOUSEMOVE brings a client point, and the zone is found from the
// rectangles.
bool TNCScrollBar::HotTrack(TMessage& m)
{
    bool handled = false;
    const TPoint p(GET_X_LPARAM(m.LParam), GET_Y_LPARAM(m.LParam));
    TPoint client = p;
    WPARAM zone = HTNOWHERE;
    CalcLayout();
    if (m.Msg == WM_NCMOUSEMOVE) {
        zone = m.WParam;
        ScreenToClient(FHandle, &client);
    } else {
        // A client point against rectangles in window coordinates: converted first.
        TPoint w = p;
        ClientToScreen(FHandle, &w);
        ScreenToWindowPoint(FHandle, w);
        if (VertRect.Contains(w))
            zone = HTVSCROLL;
        else if (HorzRect.Contains(w))
            zone = HTHSCROLL;
        else if (FAddSizeGrid && GripVisible && GripRect.Contains(w))
            zone = HTBOTTOMRIGHT;
    }
    const Integer oldHot = HotPart;
    // Any value other than nzBeyond would do: it stands for no bar hit, so that the later check
    // does not mark the move as handled.
    Integer z = nzFirstArrow;
    if (zone == HTHSCROLL || zone == HTVSCROLL) {
        const Integer bar = zone == HTVSCROLL ? 1 : 0;
        CalcBarMetrics(bar);
        z = HitTestPart(bar, bar ? client.y : client.x);
        HotPart = PartForZone(bar, z);
        handled = true;
    } else if ((zone == HTBOTTOMLEFT || zone == HTBOTTOMRIGHT) && FAddSizeGrid) {
        // Entering the grip is dealt with once; further moves over it neither repaint nor save the
        // cursor again, which would overwrite the one to restore.
        if (!GripHot) {
            GripHot = true;
            if (GetCapture() == FHandle)
                SavedCursor = SetCursor(LoadCursor(nullptr, IDC_SIZENWSE));
            HotPart = npNone;
            Repaint();
        }
        return true;
    } else if (m.Msg == WM_MOUSEMOVE)
        HotPart = npNone;   // over the client area nothing of the bars is hot
    if (GripHot) {
        GripHot = false;
        if (SavedCursor)
            SetCursor(SavedCursor);
        SavedCursor = nullptr;
    }
    if (z == nzBeyond)
        handled = true;
    if (HotPart != oldHot)
        Repaint();
    if (HotPart != npNone) {
        // A leave request lapses after it has been answered, so it is renewed with each move that
        // finds a part hot.
        TRACKMOUSEEVENT t{sizeof t, TME_LEAVE | TME_NONCLIENT, FHandle, HOVER_DEFAULT};
        _TrackMouseEvent(&t);
    }
    return handled;
}

// Returns true when the message should go on to the window.
bool TNCScrollBar::MouseLeave(TMessage& m)
{
    if (HotPart == npNone) {
        if (m.Msg == WM_NCMOUSELEAVE)
            Repaint();
        return true;
    }
    // The cursor in window coordinates, like the rectangles.
    TPoint p;
    GetCursorPos(&p);
    ScreenToWindowPoint(FHandle, p);
    // Leaving the client area may just mean entering a bar, so the hot part stays while the cursor
    // is over either one.
    if (VertRect.Contains(p) || HorzRect.Contains(p))
        return true;
    StopAutoRepeat();
    CallPrevWndProc(m);
    const bool changed = HotPart != npNone || PressedPart != npNone;
    HotPart = npNone;
    PressedPart = npNone;
    if (changed)
        Repaint();
    return false;
}

// Returns true when the press is used up. The system must not see a press on an arrow or track,
// since its own tracking loop would draw the system's bars over the skin.
bool TNCScrollBar::NCMouseDown(TMessage& m)
{
    const TPoint screen(GET_X_LPARAM(m.LParam), GET_Y_LPARAM(m.LParam));
    TPoint client = screen;
    ScreenToClient(FHandle, &client);
    const Integer oldPressed = PressedPart;
    Integer bar = -1, z = nzBeyond;
    UINT scrollMsg = 0;
    if (m.WParam == HTHSCROLL || m.WParam == HTVSCROLL) {
        bar = m.WParam == HTVSCROLL ? 1 : 0;
        scrollMsg = bar ? WM_VSCROLL : WM_HSCROLL;
        Recalc(bar);
        z = HitTestPart(bar, bar ? client.y : client.x);
        // The grip under an only vertical bar works whether the bar can scroll or not; a bar that
        // cannot scroll takes the press and does nothing.
        if (!(z == nzBeyond && FAddSizeGrid) && !Metrics[bar].Scrollable)
            return true;
        PressedPart = PartForZone(bar, z);
    } else if ((m.WParam == HTBOTTOMLEFT || m.WParam == HTBOTTOMRIGHT) && FAddSizeGrid) {
        TrackSizeGrip(screen);
        return true;
    }
    // Shown before the first scroll message goes out, so the part looks pressed while the window
    // scrolls.
    if (PressedPart != oldPressed)
        Repaint();
    if (bar < 0)
        return false;
    if (z == nzBeyond) {
        if (!FAddSizeGrid)
            return false;
        TrackSizeGrip(screen);
        return true;
    }
    if (z >= nzFirstArrow && z <= nzTrackAfter) {
        StopAutoRepeat();
        // The zone number is sent unchanged as the scroll code, so the zones from nzFirstArrow to
        // nzTrackAfter have to keep the values of the matching SB_ codes. The first step goes out
        // at once and the timer repeats it.
        TimerCode = z;
        TimerMsg = scrollMsg;
        SendMessageA(FHandle, scrollMsg, static_cast<WPARAM>(z), 0);
        Timer = SetTimer(FHandle, RepeatTimerId, FirstRepeatDelay(), nullptr);
        // The release ends the repeat wherever it happens: the window holds the mouse until then.
        if (Timer) {
            SetCapture(FHandle);
            FRepeatCapture = GetCapture() == FHandle;
        }
        return true;
    }
    if (z == nzThumb) {
        SetThumbTracking(true);
        // The thumb's place is in pixels along the track and the press in screen coordinates;
        // ThumbPointToPos needs both from the same moment.
        DragStartThumbPos = Metrics[bar].ThumbPos;
        DragStart = screen;
        // Without an own drag loop the press goes on to the window, whose drag ends with
        // SB_ENDSCROLL; that message switches thumb tracking off again.
        if (FOwnThumbDrag) {
            TrackThumb(bar, scrollMsg);
            return true;
        }
    }
    return false;
}
