// The skinned scroll bars on real windows: geometry, metrics, hit codes, the auto-repeat, the
// thumb and size-grip drags, pass-through while disabled, and attaching to raw windows and
// class-library controls. The scroll bars here belong to an owner being designed, so they set
// their window property but install no hooks: these tests patch nothing.
#include "FreedMemoryWatch.h"
#include "NCScrollBarTestSupport.h"
#include "RealMouse.h"

#include "Forms.h"

#include <commctrl.h>

#include <cmath>
#include <memory>
#include <thread>

namespace {

const DWORD Framed = WS_OVERLAPPEDWINDOW;

// A scroll bar attached to a window, active as if its skin had been found.
struct TAttached {
    explicit TAttached(HWND wnd, bool ownThumbDrag = true)
        : Owner(New<TDesigningOwner>()), Bar(New<TNCScrollBar>(Owner.get()))
    {
        Bar->AttachWindow(wnd, ownThumbDrag);
        Bar->HookData.Active = TRUE;
    }
    TNCScrollBar* operator->() const { return Bar.get(); }
    TOwned<TDesigningOwner> Owner;
    TOwned<TNCScrollBar> Bar;
};

// A point on the vertical bar, in window coordinates, at client y.
TPoint OnVert(TNCScrollBar* sb, int y)
{
    return TPoint((sb->VertRect.left + sb->VertRect.right) / 2, sb->VertRect.top + y);
}
TPoint OnHorz(TNCScrollBar* sb, int x)
{
    return TPoint(sb->HorzRect.left + x, (sb->HorzRect.top + sb->HorzRect.bottom) / 2);
}

void NCDown(TScrollWindow& w, WPARAM hit, TPoint windowPoint)
{
    SendMessageA(w.Wnd, WM_NCLBUTTONDOWN, hit, ScreenLParam(w.Screen(windowPoint)));
}

// A client-coordinate lParam for a point in window coordinates.
LPARAM ClientLParam(TScrollWindow& w, TPoint windowPoint)
{
    POINT p = w.Screen(windowPoint);
    ScreenToClient(w.Wnd, &p);
    return MAKELPARAM(static_cast<WORD>(static_cast<short>(p.x)), static_cast<WORD>(static_cast<short>(p.y)));
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Geometry

TEST(NCScrollBarGeometry, BarRectanglesAreWhereTheSystemPutsTheBars)
{
    struct Case {
        const char* Name;
        DWORD Style;
        DWORD ExStyle;
    };
    const Case cases[] = {
        {"vertical", Framed | WS_VSCROLL, 0},
        {"horizontal", Framed | WS_HSCROLL, 0},
        {"both", Framed | WS_VSCROLL | WS_HSCROLL, 0},
        {"both, left scroll", Framed | WS_VSCROLL | WS_HSCROLL, WS_EX_LEFTSCROLLBAR},
        {"vertical, left scroll", Framed | WS_VSCROLL, WS_EX_LEFTSCROLLBAR},
        {"thin border", WS_POPUP | WS_BORDER | WS_VSCROLL | WS_HSCROLL, 0},
        {"neither", Framed, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        TScrollWindow w(c.Style, c.ExStyle);
        RECT wr;
        GetWindowRect(w.Wnd, &wr);
        TRect horz(1, 1, 1, 1), vert(1, 1, 1, 1), grip(1, 1, 1, 1);
        ASSERT_TRUE(CalcScrollBarRects(w.Wnd, horz, vert, grip));

        // The system's own rectangles of its bars, moved to the window's origin.
        auto systemBar = [&](LONG object) {
            SCROLLBARINFO info{};
            info.cbSize = sizeof info;
            if (!GetScrollBarInfo(w.Wnd, object, &info) || (info.rgstate[0] & STATE_SYSTEM_INVISIBLE))
                return TRect();
            TRect r(info.rcScrollBar);
            r.Offset(-wr.left, -wr.top);
            return r;
        };
        // With both bars the system's rectangles may reach one pixel into the corner square.
        const bool both = !horz.IsEmpty() && !vert.IsEmpty();
        auto same = [both](TRect ours, TRect system, bool horizontal) {
            if (both && !(ours == system))
                (horizontal ? system.right : system.bottom) -= 1;
            return ours == system;
        };
        EXPECT_TRUE(same(horz, systemBar(OBJID_HSCROLL), true));
        EXPECT_TRUE(same(vert, systemBar(OBJID_VSCROLL), false));

        // The system's hit test agrees in the middle of each bar; the grip square is neither bar.
        auto hit = [&](const TRect& r) {
            TPoint p((r.left + r.right) / 2, (r.top + r.bottom) / 2);
            return SendMessageA(w.Wnd, WM_NCHITTEST, 0, ScreenLParam(w.Screen(p)));
        };
        if (!vert.IsEmpty()) {
            EXPECT_EQ(hit(vert), HTVSCROLL);
        }
        if (!horz.IsEmpty()) {
            EXPECT_EQ(hit(horz), HTHSCROLL);
        }
        if (!grip.IsEmpty()) {
            EXPECT_EQ(grip.Width(), vert.Width());
            EXPECT_EQ(grip.Height(), horz.Height());
            const LRESULT g = hit(grip);
            EXPECT_NE(g, HTVSCROLL);
            EXPECT_NE(g, HTHSCROLL);
            EXPECT_NE(g, HTCLIENT);
        } else
            EXPECT_EQ(grip, TRect());
    }
}

TEST(NCScrollBarGeometry, AWindowThatIsGoneWritesNothing)
{
    HWND gone = CreateWindowExA(0, "STATIC", "", WS_VSCROLL, 0, 0, 50, 50, nullptr, nullptr, nullptr, nullptr);
    DestroyWindow(gone);
    TRect h(1, 2, 3, 4), v(1, 2, 3, 4), g(1, 2, 3, 4);
    EXPECT_FALSE(CalcScrollBarRects(gone, h, v, g));
    EXPECT_EQ(h, TRect(1, 2, 3, 4));
    EXPECT_EQ(v, TRect(1, 2, 3, 4));
    EXPECT_EQ(g, TRect(1, 2, 3, 4));
    HRGN rgn = CreateRectRgn(0, 0, 10, 10);
    EXPECT_FALSE(CutScrollBarsFromRgn(gone, rgn, false));
    DeleteObject(rgn);
}

TEST(NCScrollBarGeometry, CuttingTheBarsFromARegionLeavesTheRestOfTheWindow)
{
    TScrollWindow w(Framed | WS_VSCROLL | WS_HSCROLL);
    TRect horz, vert, grip;
    ASSERT_TRUE(CalcScrollBarRects(w.Wnd, horz, vert, grip));
    RECT wr;
    GetWindowRect(w.Wnd, &wr);
    for (bool screen : {false, true}) {
        SCOPED_TRACE(screen ? "screen" : "window");
        const LONG dx = screen ? wr.left : 0, dy = screen ? wr.top : 0;
        HRGN rgn = CreateRectRgn(dx, dy, dx + wr.right - wr.left, dy + wr.bottom - wr.top);
        ASSERT_TRUE(CutScrollBarsFromRgn(w.Wnd, rgn, screen));
        for (const TRect& r : {horz, vert, grip}) {
            EXPECT_FALSE(PtInRegion(rgn, dx + r.left, dy + r.top));
            EXPECT_FALSE(PtInRegion(rgn, dx + r.right - 1, dy + r.bottom - 1));
        }
        EXPECT_TRUE(PtInRegion(rgn, dx + vert.left - 1, dy + vert.top));   // the client area
        EXPECT_TRUE(PtInRegion(rgn, dx + 1, dy + 1));                        // the frame
        DeleteObject(rgn);
    }
}

TEST(NCScrollBarGeometry, AnAddedSizeGripTakesTheBottomSquareOfAnOnlyVerticalBar)
{
    for (DWORD extra : {DWORD(WS_VSCROLL), DWORD(WS_HSCROLL)}) {
        SCOPED_TRACE(extra == WS_VSCROLL ? "vertical" : "horizontal");
        TScrollWindow w(Framed | extra);
        TAttached sb(w.Wnd);
        sb->SetAddSizeGrid(true);
        sb->CalcLayout();
        TRect horz, vert, grip;
        CalcScrollBarRects(w.Wnd, horz, vert, grip);
        if (extra == WS_VSCROLL) {
            EXPECT_TRUE(sb->GripVisible);
            const LONG side = vert.Width();
            EXPECT_EQ(sb->GripRect, TRect(vert.left, vert.bottom - side, vert.right, vert.bottom));
            EXPECT_EQ(sb->VertRect, TRect(vert.left, vert.top, vert.right, vert.bottom - side));
        } else {
            // With only a horizontal bar there is no grip.
            EXPECT_FALSE(sb->GripVisible);
            EXPECT_EQ(sb->GripRect, TRect());
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Metrics

TEST(NCScrollBarMetrics, ThumbSizeAndPositionFollowTheScrollInformation)
{
    TScrollWindow w(Framed | WS_VSCROLL, 0, 220, 300);
    TAttached sb(w.Wnd);
    sb->CalcLayout();
    const int arrow = GetSystemMetrics(SM_CYVSCROLL);
    const int track = sb->VertRect.Height() - 2 * arrow;
    ASSERT_GT(track, 100);
    struct Case {
        const char* Name;
        int Min, Max;
        UINT Page;
        int Pos;
        int ThumbSize;     // -1: not checked
        int ThumbPos;      // -2: the end of the track (track - thumb)
        bool Scrollable;
    };
    const int half = (track + 1) / 2;   // MulDiv rounds
    const Case cases[] = {
        {"start", 0, 99, 50, 0, half, 0, true},
        {"end", 0, 99, 50, 50, half, -2, true},
        {"beyond the end", 0, 99, 50, 99, half, -2, true},
        {"page equal to the range", 0, 99, 100, 0, track - 1, 0, false},
        {"page 0: the system's thumb", 0, 99, 0, 0, GetSystemMetrics(SM_CYVTHUMB), 0, true},
        {"tiny page: the minimum thumb", 0, 100000, 1, 0, 16, 0, true},
        // A range whose width does not fit 32 bits: the system makes the page as wide, so the
        // bar shows everything.
        {"range wider than 32 bits", -2000000000, 2000000000, 1000, 5, track - 1, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        w.SetInfo(SB_VERT, c.Min, c.Max, c.Page, c.Pos);
        sb->Recalc(1);
        const TNCScrollBarMetrics& m = sb->Metrics[1];
        const SCROLLINFO& si = sb->ScrollInfo[1];
        SCOPED_TRACE(testing::Message() << "read " << si.nMin << ".." << si.nMax << " page " << si.nPage << " pos "
                                        << si.nPos << " track " << si.nTrackPos);
        EXPECT_EQ(m.TrackLen, track);
        EXPECT_EQ(m.ArrowSize, arrow);
        if (c.ThumbSize >= 0) {
            EXPECT_EQ(m.ThumbSize, c.ThumbSize);
        }
        EXPECT_EQ(m.ThumbPos, c.ThumbPos == -2 ? track - m.ThumbSize : c.ThumbPos);
        EXPECT_EQ(m.Scrollable, c.Scrollable);
    }
}

TEST(NCScrollBarMetrics, ShortBarsShareTheirLengthBetweenTheArrows)
{
    const int arrow = GetSystemMetrics(SM_CXHSCROLL);
    // A window whose horizontal bar is shorter than two arrows, and one with room for a
    // track shorter than the minimum thumb.
    struct Case {
        const char* Name;
        int Width;
    };
    for (const Case& c : {Case{"shorter than two arrows", 0}, Case{"short track", 1}}) {
        SCOPED_TRACE(c.Name);
        TScrollWindow w(WS_POPUP | WS_HSCROLL, 0, c.Width ? 2 * arrow + 10 : arrow + 3, 60);
        TAttached sb(w.Wnd);
        w.SetInfo(SB_HORZ, 0, 99, 10, 0);
        sb->Recalc(0);
        const TNCScrollBarMetrics& m = sb->Metrics[0];
        const int length = sb->HorzRect.Width();
        if (!c.Width) {
            ASSERT_LT(length, 2 * arrow);
            EXPECT_EQ(m.ArrowLen, length / 2);
            EXPECT_EQ(m.TrackLen, 0);
        } else {
            EXPECT_EQ(m.ArrowLen, arrow);
            EXPECT_EQ(m.TrackLen, length - 2 * arrow);
            EXPECT_EQ(m.ThumbSize, m.TrackLen);   // the thumb fills the track (and is not drawn)
        }
    }
}

TEST(NCScrollBarMetrics, DragPointsGiveTheEndPositionAndTheStartExactly)
{
    // The arithmetic of the scroll information the last layout read, set here directly: the
    // system itself keeps no page with ranges wider than 32 bits.
    TOwned<TNCScrollBar> sb(New<TNCScrollBar>(nullptr));
    struct Case {
        const char* Name;
        int Min, Max;
        UINT Page;
    };
    const Case cases[] = {
        {"plain", 0, 99, 10},
        {"negative minimum", -50, 49, 10},
        {"no page", 0, 99, 0},
        {"above 16 bits", 0, 1000000, 10},
        {"widest range", INT32_MIN, INT32_MAX, 1000},
        {"widest range, no page", INT32_MIN, INT32_MAX, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        sb->ScrollInfo[1] = SCROLLINFO{sizeof(SCROLLINFO), SIF_ALL, c.Min, c.Max, c.Page, c.Min, c.Min};
        sb->Metrics[1].TrackLen = 201;
        sb->Metrics[1].ThumbSize = 21;
        const int span = 180;
        sb->DragStart = TPoint(40, 300);
        sb->DragStartThumbPos = 0;
        const Int64 end = c.Page ? Int64(c.Max) - c.Page + 1 : c.Max;
        Integer offset = -1;
        EXPECT_EQ(sb->ThumbPointToPos(1, TPoint(0, 300 + span + 500), offset), end);
        EXPECT_EQ(offset, span);
        EXPECT_EQ(sb->ThumbPointToPos(1, TPoint(0, 300 + span), offset), end);
        EXPECT_EQ(sb->ThumbPointToPos(1, TPoint(0, 300 - 500), offset), c.Min);
        EXPECT_EQ(offset, 0);
        // A third of the way: a third of the positions, rounded as MulDiv rounds.
        const Int64 third = sb->ThumbPointToPos(1, TPoint(0, 300 + span / 3), offset);
        EXPECT_EQ(offset, span / 3);
        const long double expected = (long double)(span / 3) * (long double)(end - c.Min) / span + c.Min;
        EXPECT_LE(std::abs((long double)third - expected), 0.5L);
        // The horizontal bar measures along x from its own start.
        sb->ScrollInfo[0] = sb->ScrollInfo[1];
        sb->Metrics[0] = sb->Metrics[1];
        EXPECT_EQ(sb->ThumbPointToPos(0, TPoint(40 + span / 3, 0), offset), third);
    }
}

// ---------------------------------------------------------------------------------------------
// Hit codes and hot parts

TEST(NCScrollBarMouse, ZonesAlongEachBarGiveTheirHotPartsAndPressCodes)
{
    struct Case {
        const char* Name;
        DWORD Style;
        DWORD ExStyle;
        int Bar;
    };
    const Case cases[] = {
        {"vertical", Framed | WS_VSCROLL, 0, 1},
        {"vertical, left scroll", Framed | WS_VSCROLL, WS_EX_LEFTSCROLLBAR, 1},
        {"horizontal", Framed | WS_HSCROLL, 0, 0},
        {"both, horizontal", Framed | WS_HSCROLL | WS_VSCROLL, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        TScrollWindow w(c.Style, c.ExStyle, 300, 300);
        TAttached sb(w.Wnd, false);
        const int sbBar = c.Bar ? SB_VERT : SB_HORZ;
        w.SetInfo(sbBar, 0, 99, 20, 40);
        sb->Recalc(c.Bar);
        const TNCScrollBarMetrics& m = sb->Metrics[c.Bar];
        const int a = m.ArrowLen;
        auto at = [&](int along) { return c.Bar ? OnVert(sb.Bar.get(), along) : OnHorz(sb.Bar.get(), along); };
        const WPARAM hit = c.Bar ? HTVSCROLL : HTHSCROLL;
        struct Zone {
            const char* Name;
            int Along;
            Integer Zone;
            Integer Hot;
            int Code;   // the first scroll code a press sends; -1 none
        };
        const Zone zones[] = {
            {"first arrow", a / 2, nzFirstArrow, c.Bar ? npUpArrow : npLeftArrow, SB_LINEUP},
            {"track before", a + m.ThumbPos / 2, nzTrackBefore, npNone, SB_PAGEUP},
            {"thumb", a + m.ThumbPos + m.ThumbSize / 2, nzThumb, c.Bar ? npVertThumb : npHorzThumb, -1},
            {"track after", a + (m.ThumbPos + m.ThumbSize + m.TrackLen) / 2, nzTrackAfter, npNone, SB_PAGEDOWN},
            {"second arrow", 2 * a + m.TrackLen - a / 2, nzSecondArrow, c.Bar ? npDownArrow : npRightArrow,
             SB_LINEDOWN},
            {"beyond", 2 * a + m.TrackLen + 1, nzBeyond, npNone, -1},
        };
        for (const Zone& z : zones) {
            SCOPED_TRACE(z.Name);
            EXPECT_EQ(sb->HitTestPart(c.Bar, z.Along), z.Zone);
            if (z.Zone == nzBeyond)
                continue;
            SendMessageA(w.Wnd, WM_NCMOUSEMOVE, hit, ScreenLParam(w.Screen(at(z.Along))));
            EXPECT_EQ(sb->HotPart, z.Hot);
            if (z.Code < 0)
                continue;
            w.Notes.clear();
            NCDown(w, hit, at(z.Along));
            ASSERT_EQ(w.Notes.size(), 1u);
            EXPECT_EQ(w.Notes[0].Msg, UINT(c.Bar ? WM_VSCROLL : WM_HSCROLL));
            EXPECT_EQ(w.Notes[0].Code, z.Code);
            EXPECT_TRUE(sb->Repeating());
            SendMessageA(w.Wnd, WM_LBUTTONUP, 0, 0);
            EXPECT_FALSE(sb->Repeating());
        }
        // A client-area move (as the window gets it while it holds the mouse) over a bar finds
        // the bar in window coordinates; over the client area nothing is hot.
        SendMessageA(w.Wnd, WM_MOUSEMOVE, 0, ClientLParam(w, at(a / 2)));
        EXPECT_EQ(sb->HotPart, c.Bar ? npUpArrow : npLeftArrow);
        SendMessageA(w.Wnd, WM_MOUSEMOVE, 0, MAKELPARAM(5, 5));
        EXPECT_EQ(sb->HotPart, npNone);
        // The window never saw the moves and presses on its bars.
        EXPECT_EQ(w.Count(WM_NCLBUTTONDOWN), 0);
    }
}

TEST(NCScrollBarMouse, ABarThatCannotScrollTakesThePressAndDoesNothing)
{
    TScrollWindow w(Framed | WS_VSCROLL);
    TAttached sb(w.Wnd);
    w.SetInfo(SB_VERT, 0, 9, 10, 0);   // the page shows everything
    sb->Recalc(1);
    NCDown(w, HTVSCROLL, OnVert(sb.Bar.get(), 2));
    EXPECT_TRUE(w.Notes.empty());
    EXPECT_FALSE(sb->Repeating());
    EXPECT_EQ(w.Count(WM_NCLBUTTONDOWN), 0);
}

// ---------------------------------------------------------------------------------------------
// Auto-repeat

TEST(NCScrollBarMouse, AHeldArrowRepeatsUntilTheButtonIsReleasedAnywhere)
{
    TScrollWindow w(Framed | WS_VSCROLL, 0, 220, 300);
    TAttached sb(w.Wnd);
    w.SetInfo(SB_VERT, 0, 99, 10, 0);
    sb->Recalc(1);
    const TPoint down = OnVert(sb.Bar.get(), sb->Metrics[1].ArrowLen + sb->Metrics[1].TrackLen + 2);

    NCDown(w, HTVSCROLL, down);
    // One at once; the window holds the mouse, so the release reaches it wherever it happens.
    EXPECT_EQ(w.Codes(), std::vector<WORD>{SB_LINEDOWN});
    EXPECT_EQ(sb->PressedPart, npDownArrow);
    EXPECT_EQ(GetCapture(), w.Wnd);
    // The repeat timer: one more at each tick.
    SendMessageA(w.Wnd, WM_TIMER, 0xFFFF, 0);
    SendMessageA(w.Wnd, WM_TIMER, 0xFFFF, 0);
    EXPECT_EQ(w.Notes.size(), 3u);
    // And the real timer runs on its own (first after the caret blink time, then every 50 ms).
    EXPECT_TRUE(PumpUntil([&] { return w.Notes.size() >= 5; }));

    // Released far outside the bars (and the window).
    SendMessageA(w.Wnd, WM_LBUTTONUP, 0, MAKELPARAM(static_cast<WORD>(-300), static_cast<WORD>(-200)));
    EXPECT_FALSE(sb->Repeating());
    EXPECT_NE(GetCapture(), w.Wnd);
    EXPECT_EQ(sb->PressedPart, npNone);
    const size_t after = w.Notes.size();
    // A late tick (already queued, or sent by anyone) starts nothing.
    SendMessageA(w.Wnd, WM_TIMER, 0xFFFF, 0);
    PostMessageA(w.Wnd, WM_TIMER, 0xFFFF, 0);
    PumpUntil([] { return false; }, 300);
    EXPECT_EQ(w.Notes.size(), after);
    EXPECT_FALSE(sb->Repeating());
    for (const TScrollNote& n : w.Notes)
        EXPECT_EQ(n.Code, SB_LINEDOWN);
}

TEST(NCScrollBarMouse, TheRepeatEndsOnTheReleaseOverTheTrackAndWhenTheMouseIsTaken)
{
    TScrollWindow w(Framed | WS_VSCROLL, 0, 220, 300);
    TAttached sb(w.Wnd);
    w.SetInfo(SB_VERT, 0, 99, 10, 0);
    sb->Recalc(1);
    const TPoint arrow = OnVert(sb.Bar.get(), 2);
    const TPoint track = OnVert(sb.Bar.get(), sb->Metrics[1].ArrowLen + sb->Metrics[1].TrackLen - 3);

    // Released over the track: the window gets it as a client message (it holds the mouse).
    NCDown(w, HTVSCROLL, track);
    EXPECT_TRUE(sb->Repeating());
    SendMessageA(w.Wnd, WM_LBUTTONUP, 0, ClientLParam(w, track));
    EXPECT_FALSE(sb->Repeating());

    // The same as a non-client release.
    NCDown(w, HTVSCROLL, track);
    SendMessageA(w.Wnd, WM_NCLBUTTONUP, HTVSCROLL, ScreenLParam(w.Screen(track)));
    EXPECT_FALSE(sb->Repeating());

    // Another window takes the mouse.
    NCDown(w, HTVSCROLL, arrow);
    EXPECT_TRUE(sb->Repeating());
    TScrollWindow other(WS_POPUP, 0, 10, 10);
    SetCapture(other.Wnd);
    EXPECT_FALSE(sb->Repeating());
    EXPECT_EQ(sb->PressedPart, npNone);
    ReleaseCapture();

    // The window goes away while repeating.
    NCDown(w, HTVSCROLL, arrow);
    EXPECT_TRUE(sb->Repeating());
    DestroyWindow(w.Wnd);
    EXPECT_FALSE(sb->Repeating());
}

// ---------------------------------------------------------------------------------------------
// Thumb drag

namespace {

// Posts moves of the thumb by dy pixels from the press point, as client messages with the button
// down, then the release.
void PostDrag(TScrollWindow& w, TPoint press, const std::vector<int>& dys, bool release = true)
{
    for (int dy : dys) {
        const TPoint p(press.x, press.y + dy);
        PostMessageA(w.Wnd, WM_MOUSEMOVE, MK_LBUTTON, ClientLParam(w, p));
    }
    if (release)
        PostMessageA(w.Wnd, WM_LBUTTONUP, 0, ClientLParam(w, press));
}

struct TDragSetup {
    TDragSetup(int maxPos, UINT page) : W(Framed | WS_VSCROLL, 0, 220, 300), SB(W.Wnd, true)
    {
        W.SetInfo(SB_VERT, 0, maxPos, page, 0);
        SB->Recalc(1);
        const TNCScrollBarMetrics& m = SB->Metrics[1];
        Span = m.TrackLen - m.ThumbSize;
        Thumb = OnVert(SB.Bar.get(), m.ArrowLen + m.ThumbPos + m.ThumbSize / 2);
    }
    TScrollWindow W;
    TAttached SB;
    int Span = 0;
    TPoint Thumb;
};

} // namespace

TEST(NCScrollBarDrag, TheThumbFollowsTheMouseAndTheDragEndsWithThePositionAndEndScroll)
{
    TDragSetup d(99, 10);
    ASSERT_GT(d.Span, 20);
    const int step = 10;
    const int expectedStep = MulDiv(step, 90, d.Span);
    // Down 10, the same point again (no new position), past the end, before the start.
    PostDrag(d.W, d.Thumb, {step, step, d.Span + 100, -100});
    NCDown(d.W, HTVSCROLL, d.Thumb);

    std::vector<std::pair<WORD, int>> got;
    for (const TScrollNote& n : d.W.Notes)
        got.emplace_back(n.Code, n.Pos16);
    const std::vector<std::pair<WORD, int>> expected = {
        {SB_THUMBTRACK, expectedStep}, {SB_THUMBTRACK, 90}, {SB_THUMBTRACK, 0}, {SB_THUMBPOSITION, 0},
        {SB_ENDSCROLL, 0}};
    EXPECT_EQ(got, expected);
    EXPECT_FALSE(d.SB->Dragging);
    EXPECT_FALSE(d.SB->ThumbTracking);
    EXPECT_EQ(d.SB->PressedPart, npNone);
    EXPECT_NE(GetCapture(), d.W.Wnd);
    // The release was handed on to the window.
    EXPECT_EQ(d.W.Count(WM_LBUTTONUP), 1);
}

TEST(NCScrollBarDrag, AMoveWithoutTheButtonEndsTheDrag)
{
    TDragSetup d(99, 10);
    PostDrag(d.W, d.Thumb, {d.Span + 100}, false);
    PostMessageA(d.W.Wnd, WM_MOUSEMOVE, 0, ClientLParam(d.W, d.Thumb));
    NCDown(d.W, HTVSCROLL, d.Thumb);
    ASSERT_EQ(d.W.Notes.size(), 3u);
    EXPECT_EQ(d.W.Notes[1].Code, SB_THUMBPOSITION);
    EXPECT_EQ(d.W.Notes[1].Pos16, 90);
    EXPECT_EQ(d.W.Notes[2].Code, SB_ENDSCROLL);
}

TEST(NCScrollBarDrag, WMQuitEndsTheDragAndIsPostedAgain)
{
    TDragSetup d(99, 10);
    PostDrag(d.W, d.Thumb, {d.Span + 100}, false);
    PostQuitMessage(7);
    NCDown(d.W, HTVSCROLL, d.Thumb);
    EXPECT_FALSE(d.SB->Dragging);
    ASSERT_FALSE(d.W.Notes.empty());
    EXPECT_EQ(d.W.Notes.back().Code, SB_ENDSCROLL);
    EXPECT_NE(GetCapture(), d.W.Wnd);
    // The loop outside still sees the program's end.
    MSG m;
    ASSERT_TRUE(PeekMessageA(&m, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
    EXPECT_EQ(m.wParam, 7u);
}

TEST(NCScrollBarDrag, LosingTheMouseCaptureEndsTheDrag)
{
    TDragSetup d(99, 10);
    TScrollWindow other(WS_POPUP, 0, 10, 10);
    d.W.OnMessage = [&](UINT msg, WPARAM, LPARAM) {
        if (msg == WM_APP)
            SetCapture(other.Wnd);
    };
    PostDrag(d.W, d.Thumb, {5}, false);
    PostMessageA(d.W.Wnd, WM_APP, 0, 0);
    PostDrag(d.W, d.Thumb, {d.Span + 100}, false);   // never reached
    NCDown(d.W, HTVSCROLL, d.Thumb);
    EXPECT_FALSE(d.SB->Dragging);
    ASSERT_GE(d.W.Notes.size(), 2u);
    EXPECT_EQ(d.W.Notes.back().Code, SB_ENDSCROLL);
    for (const TScrollNote& n : d.W.Notes)
        EXPECT_NE(n.Pos16, 90);
    ReleaseCapture();
    PumpMessages();
}

TEST(NCScrollBarDrag, WithoutItsOwnDragTheThumbPressGoesToTheWindow)
{
    TScrollWindow w(Framed | WS_VSCROLL, 0, 220, 300);
    TAttached sb(w.Wnd, false);
    w.SetInfo(SB_VERT, 0, 99, 10, 0);
    sb->Recalc(1);
    const TNCScrollBarMetrics& m = sb->Metrics[1];
    const TPoint thumb = OnVert(sb.Bar.get(), m.ArrowLen + m.ThumbSize / 2);
    // The system's own tracking runs until the release.
    PostMessageA(w.Wnd, WM_LBUTTONUP, 0, ClientLParam(w, thumb));
    NCDown(w, HTVSCROLL, thumb);
    EXPECT_EQ(w.Count(WM_NCLBUTTONDOWN), 1);
    EXPECT_FALSE(sb->Dragging);
    PumpMessages();
}

// ---------------------------------------------------------------------------------------------
// Size grip

TEST(NCScrollBarGrip, DraggingTheGripResizesTheWindowUntilReleaseOrEsc)
{
    struct Case {
        const char* Name;
        DWORD Style;
        bool Esc;
    };
    const Case cases[] = {
        {"only a vertical bar, released", WS_OVERLAPPED | WS_CAPTION | WS_VSCROLL, false},
        {"both bars, Esc", WS_OVERLAPPED | WS_CAPTION | WS_VSCROLL | WS_HSCROLL, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        TScrollWindow w(c.Style, 0, 220, 200);
        TAttached sb(w.Wnd);
        sb->SetAddSizeGrid(true);
        w.SetInfo(SB_VERT, 0, 99, 10, 0);
        sb->Recalc(1);
        ASSERT_TRUE(sb->GripVisible);
        const TPoint grip((sb->GripRect.left + sb->GripRect.right) / 2, (sb->GripRect.top + sb->GripRect.bottom) / 2);
        RECT before;
        GetWindowRect(w.Wnd, &before);
        PostMessageA(w.Wnd, WM_MOUSEMOVE, MK_LBUTTON, ClientLParam(w, TPoint(grip.x + 10, grip.y + 5)));
        PostMessageA(w.Wnd, WM_MOUSEMOVE, MK_LBUTTON, ClientLParam(w, TPoint(grip.x + 30, grip.y + 20)));
        if (c.Esc)
            PostMessageA(w.Wnd, WM_KEYDOWN, VK_ESCAPE, 0);
        else
            PostMessageA(w.Wnd, WM_LBUTTONUP, 0, 0);
        // Moves after the end are the window's again.
        PostMessageA(w.Wnd, WM_MOUSEMOVE, MK_LBUTTON, ClientLParam(w, TPoint(grip.x + 90, grip.y + 90)));
        // A press on the bar below its end (the only bar) or on the corner square.
        if (c.Style & WS_HSCROLL)
            NCDown(w, HTBOTTOMRIGHT, grip);
        else
            NCDown(w, HTVSCROLL, grip);
        RECT after;
        GetWindowRect(w.Wnd, &after);
        EXPECT_EQ(after.left, before.left);
        EXPECT_EQ(after.top, before.top);
        EXPECT_EQ(after.right - after.left, before.right - before.left + 30);
        EXPECT_EQ(after.bottom - after.top, before.bottom - before.top + 20);
        EXPECT_NE(GetCapture(), w.Wnd);
        PumpMessages();
    }
}

// ---------------------------------------------------------------------------------------------
// Inactive: everything passes

TEST(NCScrollBarMouse, DisabledTheWindowGetsEveryMessageUntouched)
{
    TScrollWindow w(Framed | WS_VSCROLL, 0, 220, 300);
    TAttached sb(w.Wnd);
    w.SetInfo(SB_VERT, 0, 99, 10, 0);
    sb->Recalc(1);
    const TPoint arrow = OnVert(sb.Bar.get(), 2);

    // Active: the frame is painted without the bars, and presses on them stay with the skin.
    bool barInRegion = true, frameInRegion = false;
    w.OnMessage = [&](UINT msg, WPARAM wParam, LPARAM) {
        if (msg != WM_NCPAINT || wParam <= 1)
            return;
        const TPoint bar = w.Screen(arrow), frame = w.Screen(TPoint(1, 1));
        barInRegion = PtInRegion(reinterpret_cast<HRGN>(wParam), bar.x, bar.y);
        frameInRegion = PtInRegion(reinterpret_cast<HRGN>(wParam), frame.x, frame.y);
    };
    w.NCPaintRegions.clear();
    SendMessageA(w.Wnd, WM_NCPAINT, 1, 0);
    ASSERT_EQ(w.NCPaintRegions.size(), 1u);
    EXPECT_NE(w.NCPaintRegions[0], 1u);
    EXPECT_FALSE(barInRegion);
    EXPECT_TRUE(frameInRegion);
    w.OnMessage = nullptr;
    NCDown(w, HTVSCROLL, arrow);
    SendMessageA(w.Wnd, WM_LBUTTONUP, 0, 0);
    EXPECT_EQ(w.Count(WM_NCLBUTTONDOWN), 0);

    sb->SetEnabled(false);
    EXPECT_FALSE(sb->HookData.Active);
    w.NCPaintRegions.clear();
    w.Notes.clear();
    SendMessageA(w.Wnd, WM_NCPAINT, 1, 0);
    ASSERT_EQ(w.NCPaintRegions.size(), 1u);
    EXPECT_EQ(w.NCPaintRegions[0], 1u);
    SendMessageA(w.Wnd, WM_NCMOUSEMOVE, HTVSCROLL, ScreenLParam(w.Screen(arrow)));
    EXPECT_EQ(sb->HotPart, npNone);
    EXPECT_EQ(w.Count(WM_NCMOUSEMOVE), 1);
    // The system's own arrow handling runs (until the release).
    PostMessageA(w.Wnd, WM_LBUTTONUP, 0, 0);
    NCDown(w, HTVSCROLL, arrow);
    EXPECT_EQ(w.Count(WM_NCLBUTTONDOWN), 1);
    EXPECT_FALSE(sb->Repeating());
    SendMessageA(w.Wnd, WM_TIMER, 0xFFFF, 0);
    EXPECT_EQ(w.Count(WM_TIMER), 1);
    PumpMessages();
}

TEST(NCScrollBarMouse, PrintingLeavesTheBarAreasToTheSkin)
{
    TScrollWindow w(Framed | WS_VSCROLL | WS_HSCROLL);
    TAttached sb(w.Wnd);
    RECT wr;
    GetWindowRect(w.Wnd, &wr);
    sb->CalcLayout();
    const TPoint vert((sb->VertRect.left + sb->VertRect.right) / 2, (sb->VertRect.top + sb->VertRect.bottom) / 2);
    const TPoint horz((sb->HorzRect.left + sb->HorzRect.right) / 2, (sb->HorzRect.top + sb->HorzRect.bottom) / 2);
    const TPoint grip(sb->GripRect.left + 1, sb->GripRect.top + 1);
    HDC screen = GetDC(nullptr);
    HDC dc = CreateCompatibleDC(screen);
    HBITMAP bmp = CreateCompatibleBitmap(screen, wr.right - wr.left, wr.bottom - wr.top);
    ReleaseDC(nullptr, screen);
    HGDIOBJ old = SelectObject(dc, bmp);
    for (bool active : {true, false}) {
        SCOPED_TRACE(active ? "active" : "inactive");
        sb->HookData.Active = active;
        // What the window's own printing may paint.
        bool barsOpen = true, frameOpen = false;
        w.OnMessage = [&](UINT msg, WPARAM wParam, LPARAM) {
            if (msg != WM_PRINT)
                return;
            HDC d = reinterpret_cast<HDC>(wParam);
            barsOpen = PtVisible(d, vert.x, vert.y) || PtVisible(d, horz.x, horz.y) || PtVisible(d, grip.x, grip.y);
            frameOpen = PtVisible(d, 1, 1);
        };
        SendMessageA(w.Wnd, WM_PRINT, reinterpret_cast<WPARAM>(dc), PRF_NONCLIENT | PRF_CLIENT);
        EXPECT_EQ(w.Count(WM_PRINT), active ? 1 : 2);
        EXPECT_EQ(barsOpen, !active);
        EXPECT_TRUE(frameOpen);
        // The context's clipping is as it was afterwards.
        EXPECT_TRUE(PtVisible(dc, vert.x, vert.y));
    }
    w.OnMessage = nullptr;
    SelectObject(dc, old);
    DeleteObject(bmp);
    DeleteDC(dc);
}

TEST(NCScrollBarMouse, LeavingTheBarsEndsTheHotPartButLeavingOntoThemDoesNot)
{
    TScrollWindow w(Framed | WS_VSCROLL, 0, 220, 300);
    TAttached sb(w.Wnd);
    w.SetInfo(SB_VERT, 0, 99, 10, 0);
    sb->Recalc(1);
    const TPoint arrow = OnVert(sb.Bar.get(), 2);
    for (UINT leave : {UINT(WM_NCMOUSELEAVE), UINT(WM_MOUSELEAVE)}) {
        SCOPED_TRACE(leave == WM_NCMOUSELEAVE ? "non-client" : "client");
        SendMessageA(w.Wnd, WM_NCMOUSEMOVE, HTVSCROLL, ScreenLParam(w.Screen(arrow)));
        ASSERT_EQ(sb->HotPart, npUpArrow);
        const int seen = w.Count(leave);
        // The cursor still over a bar: nothing changes (the window gets the message).
        ASSERT_TRUE(MoveMouseTo(w.Screen(arrow)));
        SendMessageA(w.Wnd, leave, 0, 0);
        EXPECT_EQ(sb->HotPart, npUpArrow);
        // Over the client area: the hot part ends and the window gets the message.
        ASSERT_TRUE(MoveMouseTo(w.Screen(TPoint(sb->VertRect.left - 30, sb->VertRect.top + 30))));
        SendMessageA(w.Wnd, leave, 0, 0);
        EXPECT_EQ(sb->HotPart, npNone);
        EXPECT_EQ(w.Count(leave), seen + 2);
    }
}

TEST(NCScrollBarMouse, ARealPressRepeatsAndItsReleaseOutsideTheWindowEndsIt)
{
    TScrollWindow w(Framed | WS_VSCROLL, 0, 220, 300);
    TAttached sb(w.Wnd);
    w.SetInfo(SB_VERT, 0, 99, 10, 0);
    sb->Recalc(1);
    const TPoint down = w.Screen(OnVert(sb.Bar.get(), sb->Metrics[1].ArrowLen + sb->Metrics[1].TrackLen + 3));
    ASSERT_TRUE(MoveMouseTo(down));
    MouseInputAt(MOUSEEVENTF_LEFTDOWN, down);
    ASSERT_TRUE(PumpUntil([&] { return !w.Notes.empty(); }));
    EXPECT_EQ(w.Notes[0].Code, SB_LINEDOWN);
    EXPECT_TRUE(PumpUntil([&] { return w.Notes.size() >= 3; }));
    // Released away from the window.
    MouseInputAt(MOUSEEVENTF_LEFTUP, TPoint(down.x + 400, down.y + 200));
    EXPECT_TRUE(PumpUntil([&] { return !sb->Repeating(); }));
    const size_t after = w.Notes.size();
    PumpUntil([] { return false; }, 700);
    EXPECT_EQ(w.Notes.size(), after);
}

TEST(NCScrollBarGrip, TheGripperShowsAtTheCornerOfASizableWindow)
{
    TScrollWindow sizable(Framed | WS_VSCROLL | WS_HSCROLL);
    TScrollWindow fixed(WS_POPUP | WS_BORDER | WS_VSCROLL | WS_HSCROLL);
    TAttached a(sizable.Wnd), b(fixed.Wnd);
    a->CalcLayout();
    b->CalcLayout();
    EXPECT_TRUE(a->IsGripAtSizingCorner());
    EXPECT_FALSE(b->IsGripAtSizingCorner());

    // A child window filling the bottom-right corner of a sizable parent's client area.
    RECT pc;
    GetClientRect(sizable.Wnd, &pc);
    HWND child = CreateWindowExA(0, "STATIC", "", WS_CHILD | WS_VISIBLE | WS_VSCROLL | WS_HSCROLL, pc.right - 100,
                                 pc.bottom - 80, 100, 80, sizable.Wnd, nullptr, nullptr, nullptr);
    HWND elsewhere = CreateWindowExA(0, "STATIC", "", WS_CHILD | WS_VISIBLE | WS_VSCROLL | WS_HSCROLL, 0, 0, 100, 80,
                                     sizable.Wnd, nullptr, nullptr, nullptr);
    TAttached c(child), d(elsewhere);
    c->CalcLayout();
    d->CalcLayout();
    EXPECT_TRUE(c->IsGripAtSizingCorner());
    EXPECT_FALSE(d->IsGripAtSizingCorner());
    DestroyWindow(child);
    DestroyWindow(elsewhere);
}

// ---------------------------------------------------------------------------------------------
// Attaching

TEST(NCScrollBarAttach, TheWindowPropertyNamesTheFirstLiveScrollBar)
{
    TScrollWindow w(Framed | WS_VSCROLL);
    TOwned<TDesigningOwner> owner(New<TDesigningOwner>());
    auto prop = [&] { return GetPropA(w.Wnd, MAKEINTATOM(HookPropAtom)); };
    ASSERT_NE(HookPropAtom, 0);

    // A value planted before (by anyone) is no scroll bar's: replaced.
    SetPropA(w.Wnd, MAKEINTATOM(HookPropAtom), reinterpret_cast<HANDLE>(0x1234));
    EXPECT_EQ(FindScrollBarHookData(w.Wnd), nullptr);
    TOwned<TNCScrollBar> first(New<TNCScrollBar>(owner.get()));
    first->AttachWindow(w.Wnd, true);
    EXPECT_EQ(prop(), &first->HookData);
    EXPECT_EQ(FindScrollBarHookData(w.Wnd), &first->HookData);

    // A second scroll bar of the same window leaves the first one's.
    TOwned<TNCScrollBar> second(New<TNCScrollBar>(owner.get()));
    second->AttachWindow(w.Wnd, true);
    EXPECT_EQ(prop(), &first->HookData);

    // From another thread the record is not handed out.
    TNCScrollBarHookData* fromThread = reinterpret_cast<TNCScrollBarHookData*>(1);
    std::thread([&] { fromThread = FindScrollBarHookData(w.Wnd); }).join();
    EXPECT_EQ(fromThread, nullptr);

    // Freed, a scroll bar takes its property along; the other's stays.
    first.reset();
    EXPECT_EQ(prop(), nullptr);
    EXPECT_EQ(FindScrollBarHookData(w.Wnd), nullptr);
    SetPropA(w.Wnd, MAKEINTATOM(HookPropAtom), &second->HookData);
    second.reset();
    EXPECT_EQ(prop(), nullptr);
}

namespace {

int LaterSubclassCalls = 0;
LRESULT CALLBACK LaterSubclass(HWND wnd, UINT msg, WPARAM wParam, LPARAM lParam, UINT_PTR, DWORD_PTR)
{
    if (msg == WM_APP + 1)
        ++LaterSubclassCalls;
    return DefSubclassProc(wnd, msg, wParam, lParam);
}

} // namespace

TEST(NCScrollBarAttach, ARawWindowKeepsItsSubclassChainInAnyOrder)
{
    TScrollWindow w(Framed | WS_VSCROLL);
    TOwned<TDesigningOwner> owner(New<TDesigningOwner>());
    TOwned<TNCScrollBar> sb(New<TNCScrollBar>(owner.get()));
    sb->AttachWindow(w.Wnd, true);
    EXPECT_TRUE(sb->Hooked());

    // Another subclass joins after the scroll bar, and the scroll bar leaves first.
    LaterSubclassCalls = 0;
    const SUBCLASSPROC proc = &LaterSubclass;
    ASSERT_TRUE(SetWindowSubclass(w.Wnd, proc, 1, 0));
    sb.reset();
    SendMessageA(w.Wnd, WM_APP + 1, 0, 0);
    EXPECT_EQ(LaterSubclassCalls, 1);
    EXPECT_EQ(w.Count(WM_APP + 1), 1);
    RemoveWindowSubclass(w.Wnd, proc, 1);

    // Attached to a window that is destroyed first, the scroll bar is freed without harm.
    sb.reset(New<TNCScrollBar>(owner.get()));
    sb->AttachWindow(w.Wnd, true);
    DestroyWindow(w.Wnd);
    EXPECT_FALSE(sb->Hooked());
    sb.reset();
}

namespace {

// A class-library control with a vertical scroll bar in its frame.
class TScrollPanel : public TCustomControl {
public:
    explicit TScrollPanel(TComponent* owner) : TCustomControl(owner) {}
    std::vector<TScrollNote> Notes;
    std::function<void()> OnListDelete;

protected:
    void CreateParams(TCreateParams& params) override
    {
        TCustomControl::CreateParams(params);
        params.Style |= WS_VSCROLL;
    }
    void WndProc(TMessage& m) override
    {
        if (m.Msg == WM_VSCROLL)
            Notes.push_back({m.Msg, LOWORD(m.WParam), HIWORD(m.WParam), 0});
        if (m.Msg == LVM_DELETEALLITEMS && OnListDelete)
            OnListDelete();
        TCustomControl::WndProc(m);
    }
};

// The panel on the form, both shown.
TScrollPanel* ShowScrollPanel(TForm* form)
{
    form->SetBounds(100, 100, 300, 300);
    auto* panel = New<TScrollPanel>(form);
    panel->SetParent(form);
    panel->SetBounds(10, 10, 150, 200);
    form->Show();
    return panel;
}

// A scroll bar in memory the watch keeps an eye on once it is freed.
class TWatchedScrollBar : public TNCScrollBar {
public:
    using TNCScrollBar::TNCScrollBar;
    static void* operator new(std::size_t size) { return TFreedMemoryWatch::Allocate(size); }
    static void operator delete(void* p) { TFreedMemoryWatch::Release(p); }
};

} // namespace

TEST(NCScrollBarAttach, AControlsWindowProcIsPutBackOnlyWhileItIsStillOurs)
{
    TOwned<TForm> form(New<TForm>(nullptr));
    TScrollPanel* panel = ShowScrollPanel(form.get());
    SCROLLINFO si{sizeof si, SIF_ALL, 0, 99, 10, 0, 0};
    SetScrollInfo(panel->Handle(), SB_VERT, &si, FALSE);

    TOwned<TDesigningOwner> owner(New<TDesigningOwner>());
    const TWndMethod original = panel->WindowProc;
    TOwned<TNCScrollBar> sb(New<TNCScrollBar>(owner.get()));
    sb->AttachControl(panel, true);
    sb->HookData.Active = TRUE;
    EXPECT_FALSE(panel->WindowProc == original);
    EXPECT_EQ(GetPropA(panel->Handle(), MAKEINTATOM(HookPropAtom)), &sb->HookData);

    // The control's messages run through the scroll bar: a press on the down arrow scrolls.
    sb->Recalc(1);
    const TPoint down = OnVert(sb.get(), sb->Metrics[1].ArrowLen + sb->Metrics[1].TrackLen + 2);
    RECT wr;
    GetWindowRect(panel->Handle(), &wr);
    SendMessageA(panel->Handle(), WM_NCLBUTTONDOWN, HTVSCROLL, ScreenLParam(TPoint(wr.left + down.x, wr.top + down.y)));
    SendMessageA(panel->Handle(), WM_LBUTTONUP, 0, 0);
    ASSERT_EQ(panel->Notes.size(), 1u);
    EXPECT_EQ(panel->Notes[0].Code, SB_LINEDOWN);

    // While the control deletes all its list items the hooks know it.
    BOOL deleting = FALSE;
    panel->OnListDelete = [&] { deleting = sb->HookData.ListDeleting; };
    SendMessageA(panel->Handle(), LVM_DELETEALLITEMS, 0, 0);
    EXPECT_TRUE(deleting);
    EXPECT_FALSE(sb->HookData.ListDeleting);

    // Freed while its WndProc is the control's: the original comes back.
    sb.reset();
    EXPECT_TRUE(panel->WindowProc == original);

    // Someone chains after the scroll bar: freeing it must not cut their link, and what they
    // pass on afterwards reaches the control's own WindowProc, not the freed scroll bar.
    sb.reset(New<TNCScrollBar>(owner.get()));
    sb->AttachControl(panel, true);
    const TWndMethod ours = panel->WindowProc;
    int theirs = 0;
    panel->WindowProc = TWndMethod::FromFunction([&theirs, ours](TMessage& m) {
        ++theirs;
        ours(m);
    }, &theirs);
    const TWndMethod chained = panel->WindowProc;
    sb.reset();
    EXPECT_TRUE(panel->WindowProc == chained);
    panel->Notes.clear();
    theirs = 0;
    SendMessageA(panel->Handle(), WM_VSCROLL, SB_LINEDOWN, 0);
    EXPECT_EQ(theirs, 1);
    ASSERT_EQ(panel->Notes.size(), 1u);
    EXPECT_EQ(panel->Notes[0].Code, SB_LINEDOWN);
    // The control ends with the chain as it is.
    form.reset();
}

TEST(NCScrollBarAttach, AScrollBarFreedWhileItsControlHandlesAMessageIsNotTouchedAgain)
{
    // As a control freed by its own event (a menu by its item's click) frees its scroll bar.
    TFreedMemoryWatch watch;
    TOwned<TForm> form(New<TForm>(nullptr));
    TScrollPanel* panel = ShowScrollPanel(form.get());
    TOwned<TDesigningOwner> owner(New<TDesigningOwner>());
    const TWndMethod original = panel->WindowProc;
    TNCScrollBar* sb = New<TWatchedScrollBar>(owner.get());
    sb->AttachControl(panel, true);
    sb->HookData.Active = TRUE;
    bool freed = false;
    panel->OnListDelete = [&] {
        Free(sb);
        freed = true;
    };
    SendMessageA(panel->Handle(), LVM_DELETEALLITEMS, 0, 0);
    EXPECT_TRUE(freed);
    EXPECT_EQ(watch.Touches(), 0) << "the freed scroll bar was touched";
    EXPECT_TRUE(panel->WindowProc == original);
    form.reset();
}
