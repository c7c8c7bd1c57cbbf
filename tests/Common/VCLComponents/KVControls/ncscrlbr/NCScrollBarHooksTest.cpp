// The scroll-bar hooks. Their replacement logic runs here in the test process, called directly
// with spy functions in place of the saved pointers (nothing is patched); installing them for
// real, which changes user32 for the whole process, runs in a child process per test.
#include "ChildTest.h"
#include "NCScrollBarTestSupport.h"

#include "KVApiHook.h"

#include <cstdint>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <thread>

namespace {

// ---------------------------------------------------------------------------------------------
// Spies in place of the saved pointers: they note the call and return a mark of their own.

struct TSpyCall {
    int Calls = 0;
    // Starts as neither TRUE nor FALSE, so a comparison with either fails when the spy was not
    // called.
    BOOL Redraw = -1;
    HWND Wnd = nullptr;
};
// Indexed by TScrollHookFunction and shared by the tests that use the spies, so counts carry over
// until TSpies::Reset clears them.
TSpyCall Spy[shFunctionCount];
std::function<void()> DuringCall;   // run inside the spied call

// The call is recorded before DuringCall runs, so the callback already sees it counted. Redraw and
// Wnd hold the latest call only.
void Note(TScrollHookFunction f, HWND wnd, BOOL redraw)
{
    ++Spy[f].Calls;
    Spy[f].Redraw = redraw;
    Spy[f].Wnd = wnd;
    // Runs while the replacement that made the call is still on the stack, which lets a test free
    // the scroll bar in the middle of it.
    if (DuringCall)
        DuringCall();
}

// Two different values, so that a result handed back by a replacement shows which saved function
// it came from.
constexpr int SetInfoMark = 4242, SetPosMark = 4343;

// The spies are reached through an untyped pointer table, so calling convention and parameters
// have to match the system function exactly; the compiler cannot check it.
int WINAPI SpySetScrollInfo(HWND wnd, int, LPCSCROLLINFO, BOOL redraw)
{
    Note(shSetScrollInfo, wnd, redraw);
    return SetInfoMark;
}
int WINAPI SpySetScrollPos(HWND wnd, int, int, BOOL redraw)
{
    Note(shSetScrollPos, wnd, redraw);
    return SetPosMark;
}
BOOL WINAPI SpySetScrollRange(HWND wnd, int, int, int, BOOL redraw)
{
    Note(shSetScrollRange, wnd, redraw);
    return TRUE;
}

// Puts the spies in place of the saved pointers for a scope.
class TSpies {
public:
    // The whole table is saved, although only the three setter slots are replaced; the getter and
    // dispatch slots keep their pointers.
    TSpies()
    {
        std::memcpy(FSaved, SavedScrollFunctions, sizeof FSaved);
        SavedScrollFunctions[shSetScrollInfo] = reinterpret_cast<void*>(&SpySetScrollInfo);
        SavedScrollFunctions[shSetScrollPos] = reinterpret_cast<void*>(&SpySetScrollPos);
        SavedScrollFunctions[shSetScrollRange] = reinterpret_cast<void*>(&SpySetScrollRange);
        Reset();
    }
    ~TSpies()
    {
        std::memcpy(SavedScrollFunctions, FSaved, sizeof FSaved);
        // The callback captures locals of its test by reference and must not outlive them.
        DuringCall = nullptr;
    }
    static void Reset()
    {
        for (TSpyCall& s : Spy)
            s = TSpyCall();
    }

private:
    void* FSaved[shFunctionCount];
};

// A scroll bar on a window, active, with its repaints counted instead of done.
struct TCounted {
    // A designing owner is used here, in contrast to TInstalled, whose ordinary owner lets the
    // attach install the hooks. Active and Repaint are set after the attach.
    explicit TCounted(DWORD style = WS_OVERLAPPEDWINDOW | WS_VSCROLL)
        : W(style), Owner(New<TDesigningOwner>()), Bar(New<TNCScrollBar>(Owner.get()))
    {
        Bar->AttachWindow(W.Wnd, true);
        Bar->HookData.Active = TRUE;
        // The lambda keeps this, so a TCounted has to stay at its address: use it as a local or
        // through a pointer, without moving it.
        Bar->HookData.Repaint = TMethod<void()>::FromFunction([this] { ++Repaints; }, this);
    }
    // The member order matters: the window is made first and destroyed last, and the scroll bar
    // goes before its owner.
    TScrollWindow W;
    TOwned<TDesigningOwner> Owner;
    TOwned<TNCScrollBar> Bar;
    int Repaints = 0;
};

// Calls one replacement directly, on the vertical bar. The position 3 and the range 0 to 50 are
// arbitrary, since the spies ignore them; only the window and the redraw flag count. The BOOL of
// the range setter is widened to int so that all three share one result type.
int CallSetter(TScrollHookFunction f, HWND wnd, BOOL redraw)
{
    SCROLLINFO si{sizeof si, SIF_POS, 0, 0, 0, 3, 0};
    switch (f) {
    case shSetScrollInfo: return NewSetScrollInfo(wnd, SB_VERT, &si, redraw);
    case shSetScrollPos: return NewSetScrollPos(wnd, SB_VERT, 3, redraw);
    default: return NewSetScrollRange(wnd, SB_VERT, 0, 50, redraw);
    }
}

const char* FunctionName(TScrollHookFunction f)
{
    return f == shSetScrollInfo ? "SetScrollInfo" : f == shSetScrollPos ? "SetScrollPos" : "SetScrollRange";
}

} // namespace

// ---------------------------------------------------------------------------------------------
// The setters

TEST(ScrollBarHooks, SettersLoseTheirRedrawOnlyOnVisibleWindowsWithAnActiveSkin)
{
    // Has to be in place before any replacement is called, otherwise the calls would go to
    // whatever the table held.
    TSpies spies;
    // The bar under test. The second one supplies a live record that belongs to the wrong window,
    // and the plain window has no record at all.
    TCounted a;
    TCounted other;
    TScrollWindow plain(WS_OVERLAPPEDWINDOW | WS_VSCROLL);
    enum TSetup { sActive, sNoProperty, sHidden, sInactive, sNoSuppress, sListDeleting, sPlanted, sOtherRecord, sOtherThread };
    struct Case {
        const char* Name;
        TSetup Setup;
        BOOL Redraw;
        // Indexed by the hook function's own value, so the columns depend on the three setters
        // being numbered 0, 1 and 2.
        BOOL Passed[3];     // the redraw the system receives: SetScrollInfo, SetScrollPos, SetScrollRange
        int Repaints[3];
    };
    // The redraw flag and the repaint are judged separately. A hidden window still has its redraw
    // turned to FALSE but gets no repaint. During a list's deletion only SetScrollInfo goes
    // without the repaint; the other two setters still cause one.
    const Case cases[] = {
        {"active, visible", sActive, TRUE, {FALSE, FALSE, FALSE}, {1, 1, 1}},
        {"no redraw asked", sActive, FALSE, {FALSE, FALSE, FALSE}, {0, 0, 0}},
        {"no scroll bar", sNoProperty, TRUE, {TRUE, TRUE, TRUE}, {0, 0, 0}},
        {"hidden window", sHidden, TRUE, {FALSE, FALSE, FALSE}, {0, 0, 0}},
        {"inactive skin", sInactive, TRUE, {TRUE, TRUE, TRUE}, {0, 0, 0}},
        {"redraw not suppressed", sNoSuppress, TRUE, {TRUE, TRUE, TRUE}, {0, 0, 0}},
        {"list deleting all items", sListDeleting, TRUE, {FALSE, FALSE, FALSE}, {0, 1, 1}},
        {"a planted value", sPlanted, TRUE, {TRUE, TRUE, TRUE}, {0, 0, 0}},
        {"another window's record", sOtherRecord, TRUE, {TRUE, TRUE, TRUE}, {0, 0, 0}},
        {"from another thread", sOtherThread, TRUE, {TRUE, TRUE, TRUE}, {0, 0, 0}},
    };
    // Ten cases by three setters make 30 runs over the same windows, so each run must end by
    // undoing its setup.
    for (const Case& c : cases) {
        for (TScrollHookFunction f : {shSetScrollInfo, shSetScrollPos, shSetScrollRange}) {
            SCOPED_TRACE(testing::Message() << c.Name << ", " << FunctionName(f));
            HWND target = a.W.Wnd;
            TNCScrollBarHookData& d = a.Bar->HookData;
            switch (c.Setup) {
            case sNoProperty: target = plain.Wnd; break;
            case sHidden: ShowWindow(target, SW_HIDE); break;
            case sInactive: d.Active = FALSE; break;
            case sNoSuppress: d.SuppressSetRedraw = FALSE; break;
            case sListDeleting: d.ListDeleting = TRUE; break;
            case sPlanted:
                target = plain.Wnd;
                // One byte past a real record: a plausible address that is nevertheless no
                // record's, so a lookup has to match the exact address before using it.
                SetPropA(target, MAKEINTATOM(HookPropAtom), reinterpret_cast<HANDLE>(reinterpret_cast<char*>(&d) + 1));
                break;
            case sOtherRecord:
                target = plain.Wnd;
                // The record is live and registered, but for another window. Accepting it would
                // repaint the wrong bar, which the check on other.Repaints would show.
                SetPropA(target, MAKEINTATOM(HookPropAtom), &other.Bar->HookData);
                break;
            default: break;
            }
            // Cleared after the setup, so that only the call under test is counted.
            TSpies::Reset();
            a.Repaints = other.Repaints = 0;
            int result = 0;
            // The join comes before the checks, so the result and the spy's record, both written
            // on the other thread, can be read here without a race.
            if (c.Setup == sOtherThread)
                std::thread([&] { result = CallSetter(f, target, c.Redraw); }).join();
            else
                result = CallSetter(f, target, c.Redraw);
            EXPECT_EQ(Spy[f].Calls, 1);
            EXPECT_EQ(Spy[f].Wnd, target);
            // For example, "active, visible" passes TRUE in and the spy must receive FALSE;
            // "inactive skin" passes TRUE in and must receive TRUE.
            EXPECT_EQ(Spy[f].Redraw, c.Passed[f]);
            EXPECT_EQ(a.Repaints, c.Repaints[f]);
            EXPECT_EQ(other.Repaints, 0);
            EXPECT_EQ(result, f == shSetScrollInfo ? SetInfoMark : f == shSetScrollPos ? SetPosMark : TRUE);
            // Back to the active, visible state.
            ShowWindow(a.W.Wnd, SW_SHOWNOACTIVATE);
            // Without this the next run would inherit the changed flags. The planted property has
            // to go as well, or the plain window would no longer stand for one without a record.
            d.Active = d.SuppressSetRedraw = TRUE;
            d.ListDeleting = FALSE;
            RemovePropA(plain.Wnd, MAKEINTATOM(HookPropAtom));
        }
    }
}

// The replacement has to look the record up again after the system call instead of keeping a
// pointer to it: here the bar dies in between, and a kept pointer would lead to freed memory.
TEST(ScrollBarHooks, AScrollBarFreedDuringTheCallIsNotRepainted)
{
    TSpies spies;
    auto a = std::make_unique<TCounted>();
    HWND wnd = a->W.Wnd;
    int repaintsBeforeFree = -1;
    DuringCall = [&] {
        // Taken before the bar is freed: zero here shows that no repaint came ahead of the system
        // call.
        repaintsBeforeFree = a->Repaints;
        // Frees the bar alone. The window and the counter live on, so both can still be examined
        // after the call.
        a->Bar.reset();
    };
    SCROLLINFO si{sizeof si, SIF_POS, 0, 0, 0, 3, 0};
    EXPECT_EQ(NewSetScrollInfo(wnd, SB_VERT, &si, TRUE), SetInfoMark);
    EXPECT_EQ(Spy[shSetScrollInfo].Redraw, FALSE);
    EXPECT_EQ(repaintsBeforeFree, 0);
    EXPECT_EQ(a->Repaints, 0);
    EXPECT_EQ(FindScrollBarHookData(wnd), nullptr);
}

namespace {
// Gives the timer a real procedure to register; what it does is of no interest to the test.
void CALLBACK NoTimerWork(HWND, UINT, UINT_PTR, DWORD) {}
} // namespace

TEST(ScrollBarHooks, NothingThatARepaintRaisesLeavesAReplacement)
{
    TSpies spies;
    TCounted a;
    a.Bar->HookData.Repaint = TMethod<void()>::FromFunction([] { throw std::runtime_error("paint failed"); });
    SCROLLINFO si{sizeof si, SIF_POS, 0, 0, 0, 3, 0};
    // The replacements are noexcept: an exception getting out would end the program here.
    EXPECT_EQ(NewSetScrollInfo(a.W.Wnd, SB_VERT, &si, TRUE), SetInfoMark);
    EXPECT_EQ(NewSetScrollPos(a.W.Wnd, SB_VERT, 3, TRUE), SetPosMark);
    EXPECT_TRUE(NewSetScrollRange(a.W.Wnd, SB_VERT, 0, 5, TRUE));
    // The interval of 100 seconds keeps the real timer from firing during the test. It is
    // registered so that the message built by hand names an existing timer and its procedure.
    SetTimer(a.W.Wnd, 7, 100000, &NoTimerWork);
    MSG m{a.W.Wnd, WM_TIMER, 7, reinterpret_cast<LPARAM>(&NoTimerWork), 0, {0, 0}};
    // Dispatching to a timer procedure ends in a repaint too, so this path also meets the throwing
    // handler.
    NewDispatchMessageW(&m);
    KillTimer(a.W.Wnd, 7);
}

// A window property can be set from any process that has the handle, so its value proves nothing
// about the memory it names. The lookup must reject a foreign value without reading through it.
TEST(ScrollBarHooks, AValuePlantedByAnotherProcessIsIgnored)
{
    TSpies spies;
    TCounted skinned;
    TCounted other;
    TScrollWindow plain(WS_OVERLAPPEDWINDOW | WS_VSCROLL);
    const std::wstring exe = TestProgramFolder() + L"ncscrlbr_child.exe";
    // Handle and value travel to the child as decimal text. The window handle means the same
    // window there, while the value is just a number whose address has meaning only in this
    // process. Returns whether the child reported that the property was set.
    auto plant = [&](HWND wnd, const void* value) {
        const std::wstring line = L"\"" + exe + L"\" plant " + std::to_wstring(reinterpret_cast<UINT_PTR>(wnd)) +
                                  L" " + std::to_wstring(reinterpret_cast<UINT_PTR>(value));
        const TChildResult r = RunChild(exe, line);
        EXPECT_EQ(r.ExitCode, 0u);
        return r.Output.find("planted 1") != std::string::npos;
    };
    struct Case {
        const char* Name;
        HWND Wnd;
        const void* Value;
    };
    // The address 0x10 lies in the unmapped lowest page, so reading a record from it would crash
    // the test rather than quietly fail it.
    const Case cases[] = {
        {"an address of nothing on a plain window", plain.Wnd, reinterpret_cast<const void*>(0x10)},
        {"a live record of another window", plain.Wnd, &other.Bar->HookData},
        {"an address of nothing on a skinned window", skinned.W.Wnd, reinterpret_cast<const void*>(0x10)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        ASSERT_TRUE(plant(c.Wnd, c.Value));
        // Makes sure the value really is on the window; otherwise the null result below could
        // merely mean that there was no property.
        ASSERT_EQ(GetPropA(c.Wnd, MAKEINTATOM(HookPropAtom)), c.Value);
        EXPECT_EQ(FindScrollBarHookData(c.Wnd), nullptr);
        TSpies::Reset();
        skinned.Repaints = other.Repaints = 0;
        SCROLLINFO si{sizeof si, SIF_TRACKPOS, 0, 0, 0, 0, 0};
        EXPECT_EQ(NewSetScrollInfo(c.Wnd, SB_VERT, &si, TRUE), SetInfoMark);
        // The redraw goes through unchanged even for the skinned window, because the planted value
        // has displaced its own record.
        EXPECT_EQ(Spy[shSetScrollInfo].Redraw, TRUE);
        EXPECT_EQ(NewSetScrollPos(c.Wnd, SB_VERT, 1, TRUE), SetPosMark);
        EXPECT_EQ(Spy[shSetScrollPos].Redraw, TRUE);
        EXPECT_EQ(skinned.Repaints + other.Repaints, 0);
    }
    // Attaching again puts the scroll bar's own record back over the planted value.
    skinned.Bar->AttachWindow(skinned.W.Wnd, true);
    // The last case left 0x10 on this window, so the lookup succeeds only if the attach has
    // written the property anew.
    EXPECT_EQ(FindScrollBarHookData(skinned.W.Wnd), &skinned.Bar->HookData);
}

// ---------------------------------------------------------------------------------------------
// GetScrollInfo during the skin's own drag

TEST(ScrollBarHooks, GetScrollInfoReportsTheDragPositionOfTheDraggedBarOnly)
{
    // Both bars are needed: one is dragged while the other shows that its answers are left alone.
    TScrollWindow w(WS_OVERLAPPEDWINDOW | WS_VSCROLL | WS_HSCROLL, 0, 260, 320);
    TOwned<TDesigningOwner> owner(New<TDesigningOwner>());
    TOwned<TNCScrollBar> sb(New<TNCScrollBar>(owner.get()));
    sb->AttachWindow(w.Wnd, true);
    sb->HookData.Active = TRUE;
    // The highest reachable position is 1000000 - 10 + 1 = 999991, well above the 65535 that a
    // scroll message can carry.
    w.SetInfo(SB_VERT, 0, 1000000, 10, 0);
    w.SetInfo(SB_HORZ, 0, 100, 10, 7);
    struct TSeen {
        WORD Code;
        int Vert, VertNoTrackFlag, Horz;
    };
    std::vector<TSeen> seen;
    // The queries are made inside the window's own WM_VSCROLL handling, since the drag position is
    // on offer only while the drag is running.
    w.OnMessage = [&](UINT msg, WPARAM wParam, LPARAM) {
        if (msg != WM_VSCROLL)
            return;
        // The second structure asks for the position only and carries -5 as its track position, so
        // that any write to the unrequested field shows.
        SCROLLINFO v{sizeof v, SIF_TRACKPOS, 0, 0, 0, 0, 0}, p{sizeof p, SIF_POS, 0, 0, 0, 0, -5},
            h{sizeof h, SIF_TRACKPOS, 0, 0, 0, 0, 0};
        NewGetScrollInfo(w.Wnd, SB_VERT, &v);
        NewGetScrollInfo(w.Wnd, SB_VERT, &p);
        NewGetScrollInfo(w.Wnd, SB_HORZ, &h);
        seen.push_back({LOWORD(wParam), v.nTrackPos, p.nTrackPos, h.nTrackPos});
    };
    // Brings the metrics of bar 1, the vertical one, up to date with the range just set; the
    // thumb's place is computed from them.
    sb->Recalc(1);
    const TNCScrollBarMetrics& m = sb->Metrics[1];
    // The middle of the thumb in window coordinates. ThumbPos counts from the start of the track,
    // so the arrow's length has to be added first.
    const TPoint thumb((sb->VertRect.left + sb->VertRect.right) / 2,
                       sb->VertRect.top + m.ArrowLen + m.ThumbPos + m.ThumbSize / 2);
    // Far enough below the thumb to run past the end of the track, so the drag ends at the highest
    // position whatever the pixel scale. Mouse moves carry client coordinates, hence the way
    // through the screen.
    POINT distant = w.Screen(TPoint(thumb.x, thumb.y + 1000));
    ScreenToClient(w.Wnd, &distant);
    // The move and the release are queued before the button goes down, because the whole drag runs
    // inside the SendMessage below and takes its input from the queue. Posted afterwards, they
    // would come too late to end it.
    PostMessageA(w.Wnd, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(distant.x, distant.y));
    PostMessageA(w.Wnd, WM_LBUTTONUP, 0, 0);
    SendMessageA(w.Wnd, WM_NCLBUTTONDOWN, HTVSCROLL, ScreenLParam(w.Screen(thumb)));

    // Stops here on a different count, because the checks below index the entries.
    ASSERT_EQ(seen.size(), 3u);
    const int end = 1000000 - 10 + 1;
    EXPECT_EQ(seen[0].Code, SB_THUMBTRACK);
    EXPECT_EQ(seen[0].Vert, end);              // all 32 bits, where the message carries 16
    EXPECT_EQ(seen[0].VertNoTrackFlag, -5);    // not asked for: untouched
    EXPECT_EQ(seen[0].Horz, 7);                // the other bar: the system's
    EXPECT_EQ(seen[1].Code, SB_THUMBPOSITION);
    EXPECT_EQ(seen[1].Vert, end);
    EXPECT_EQ(seen[2].Code, SB_ENDSCROLL);
    EXPECT_NE(seen[2].Vert, end);              // the drag is over: the system's again
    // 999991 - 15 * 65536 = 16951 is all that the message itself can hold.
    EXPECT_EQ(w.Notes[0].Pos16, WORD(end & 0xFFFF));
}

// ---------------------------------------------------------------------------------------------
// Timer messages

namespace {

// The two flags start out as the opposite of what a cut region gives, so a procedure that saw no
// region cannot satisfy the checks by accident. The type starts at a value that GetWindowRgn does
// not return.
struct TTimerSeen {
    int Calls = 0;
    bool BarInRegion = true;
    bool ClientInRegion = false;
    int RegionType = -1;
};
// Global because a timer procedure receives no pointer of the caller's; each test resets it before
// use.
TTimerSeen TimerSeen;
// In window coordinates, from the window's top-left corner, as window regions are.
TPoint TimerBarPoint, TimerClientPoint;

void CALLBACK SeeRegion(HWND wnd, UINT, UINT_PTR, DWORD)
{
    ++TimerSeen.Calls;
    // GetWindowRgn copies into a region that must already exist. The copy belongs to this
    // procedure, so deleting it leaves the window's own region alone.
    HRGN rgn = CreateRectRgn(0, 0, 0, 0);
    // ERROR here means that the window has no region, which is an ordinary outcome and not a
    // failure.
    TimerSeen.RegionType = GetWindowRgn(wnd, rgn);
    if (TimerSeen.RegionType != ERROR) {
        TimerSeen.BarInRegion = PtInRegion(rgn, TimerBarPoint.x, TimerBarPoint.y);
        TimerSeen.ClientInRegion = PtInRegion(rgn, TimerClientPoint.x, TimerClientPoint.y);
    }
    DeleteObject(rgn);
}

} // namespace

TEST(ScrollBarHooks, TimerProceduresRunWithoutTheBarAreasAndTheRegionComesBack)
{
    struct Case {
        const char* Name;
        bool OwnRegion;
        bool WithProcedure;
        BOOL Cut;
    };
    const Case cases[] = {
        {"no region of its own", false, true, TRUE},
        {"a region of its own", true, true, TRUE},
        {"no timer procedure", false, false, TRUE},
        {"region cutting off", false, true, FALSE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        TCounted a;
        RECT wr;
        GetWindowRect(a.W.Wnd, &wr);
        const int w = wr.right - wr.left, h = wr.bottom - wr.top;
        if (c.OwnRegion)
            SetWindowRgn(a.W.Wnd, CreateEllipticRgn(0, 0, w, h), FALSE);
        // Fills VertRect, from which the point in the middle of the bar is taken.
        a.Bar->CalcLayout();
        TimerBarPoint = TPoint((a.Bar->VertRect.left + a.Bar->VertRect.right) / 2,
                               (a.Bar->VertRect.top + a.Bar->VertRect.bottom) / 2);
        TimerClientPoint = TPoint(w / 2, h / 2);
        // Turns off only the cutting: the last case still expects one repaint after the procedure.
        a.Bar->HookData.CutRegionOnTimer = c.Cut;
        TimerSeen = TTimerSeen();
        // A copy of the region as it stands, to be compared by shape with the one found
        // afterwards. The window's region handle cannot be used, since the system owns it.
        HRGN before = CreateRectRgn(0, 0, 0, 0);
        const int typeBefore = GetWindowRgn(a.W.Wnd, before);

        // Again 100 seconds, so that the message dispatched by hand is the only one and the counts
        // can be exact.
        SetTimer(a.W.Wnd, 9, 100000, c.WithProcedure ? &SeeRegion : nullptr);
        MSG m{a.W.Wnd, WM_TIMER, 9, c.WithProcedure ? reinterpret_cast<LPARAM>(&SeeRegion) : 0, GetTickCount(), {0, 0}};
        NewDispatchMessageA(&m);
        KillTimer(a.W.Wnd, 9);

        if (c.WithProcedure) {
            EXPECT_EQ(TimerSeen.Calls, 1);
            EXPECT_EQ(a.Repaints, 1);
            if (c.Cut) {
                EXPECT_NE(TimerSeen.RegionType, ERROR);
                EXPECT_FALSE(TimerSeen.BarInRegion);
                EXPECT_TRUE(TimerSeen.ClientInRegion);
            } else {
                // With cutting off the procedure must find the window just as it was, here without
                // a region.
                EXPECT_EQ(TimerSeen.RegionType, typeBefore);
            }
        } else {
            EXPECT_EQ(a.Repaints, 0);
            // Without a procedure the message goes to the window like any other, and no repaint
            // follows.
            EXPECT_EQ(a.W.Count(WM_TIMER), 1);
        }
        // Afterwards the window's region is exactly what it was (or none).
        HRGN after = CreateRectRgn(0, 0, 0, 0);
        EXPECT_EQ(GetWindowRgn(a.W.Wnd, after), typeBefore);
        // If there was no region, the equal type already says everything and there are no shapes
        // to compare.
        if (typeBefore != ERROR) {
            EXPECT_TRUE(EqualRgn(before, after));
        }
        DeleteObject(before);
        DeleteObject(after);
    }
}

TEST(ScrollBarHooks, CuttingTheBarAreasReturnsThePreviousRegion)
{
    TScrollWindow w(WS_OVERLAPPEDWINDOW | WS_VSCROLL | WS_HSCROLL);
    TRect horz, vert, grip;
    CalcScrollBarRects(w.Wnd, horz, vert, grip);
    // No region: a region is made, and there is nothing to give back.
    HRGN previous = reinterpret_cast<HRGN>(1);
    // This form reports success separately, because a null previous region is a valid answer. The
    // made-up handle it starts with shows that null was really written.
    ASSERT_TRUE(CutScrollBarAreas(w.Wnd, previous));
    EXPECT_EQ(previous, nullptr);
    HRGN now = CreateRectRgn(0, 0, 0, 0);
    ASSERT_NE(GetWindowRgn(w.Wnd, now), ERROR);
    // One pixel inside the corner of each area. The grip is cut as well as the bars, and it exists
    // because the window has both of them.
    EXPECT_FALSE(PtInRegion(now, grip.left + 1, grip.top + 1));
    EXPECT_FALSE(PtInRegion(now, horz.left + 1, horz.top + 1));
    RestoreWindowRgn(w.Wnd, nullptr);
    EXPECT_EQ(GetWindowRgn(w.Wnd, now), ERROR);

    // A region of its own comes back from the cut, for the restore.
    SetWindowRgn(w.Wnd, CreateRectRgn(0, 0, 150, 150), FALSE);
    // The short form returns the old region itself, so a null from it can mean either no region or
    // a failed cut.
    previous = CutScrollBarAreas(w.Wnd);
    ASSERT_NE(previous, nullptr);
    HRGN expected = CreateRectRgn(0, 0, 150, 150);
    EXPECT_TRUE(EqualRgn(previous, expected));
    // The handle goes back to the window and is not deleted here, unlike the two regions below,
    // which are the test's own.
    RestoreWindowRgn(w.Wnd, previous);
    GetWindowRgn(w.Wnd, now);
    EXPECT_TRUE(EqualRgn(now, expected));
    DeleteObject(expected);
    DeleteObject(now);

    // A window that is gone: nothing.
    HWND gone = CreateWindowExA(0, "STATIC", "", WS_VSCROLL, 0, 0, 50, 50, nullptr, nullptr, nullptr, nullptr);
    DestroyWindow(gone);
    EXPECT_FALSE(CutScrollBarAreas(gone, previous));
    EXPECT_EQ(CutScrollBarAreas(gone), nullptr);
}

// ---------------------------------------------------------------------------------------------
// Installed for real: each in a child process

namespace {

// Given to SetScrollHooksThemeCheck, these choose the way of hooking whatever the theme setting of
// the machine: import patches with themes, detours without.
bool ThemesOn() { return true; }
bool ThemesOff() { return false; }

// Through the program's own import of SetScrollInfo, read at the call.
__attribute__((noinline)) int CallSetScrollInfo(HWND wnd, BOOL redraw)
{
    SCROLLINFO si{sizeof si, SIF_POS, 0, 0, 0, 4, 0};
    // SetScrollInfo returns the resulting position. In TInstalled's range of 0 to 99 with a page
    // of 10 the limit is 90, so the position 4 comes back unclamped.
    return SetScrollInfo(wnd, SB_VERT, &si, redraw);
}

// Counts calls into the function behind the saved pointer and forwards to it.
void* Forwarded = nullptr;
int ForwardedCalls = 0;
BOOL ForwardedRedraw = -1;
int WINAPI CountingSetScrollInfo(HWND wnd, int bar, LPCSCROLLINFO info, BOOL redraw)
{
    ++ForwardedCalls;
    ForwardedRedraw = redraw;
    return reinterpret_cast<decltype(&::SetScrollInfo)>(Forwarded)(wnd, bar, info, redraw);
}

// A scroll bar attached to a window with an ordinary owner: the attach installs the hooks.
struct TInstalled {
    TInstalled() : W(WS_OVERLAPPEDWINDOW | WS_VSCROLL), Bar(New<TNCScrollBar>(nullptr))
    {
        W.SetInfo(SB_VERT, 0, 99, 10, 0);
        Bar->AttachWindow(W.Wnd, true);
        Bar->HookData.Active = TRUE;
        Bar->HookData.Repaint = TMethod<void()>::FromFunction([this] { ++Repaints; }, this);
    }
    // Puts the counter between the replacement and the function.
    void Count()
    {
        // Needs the hooks installed, since it takes over the pointer saved by then. Each call must
        // be matched by Uncount: a second one in a row would save the counter as its own target,
        // and it would call itself without end.
        Forwarded = SavedScrollFunctions[shSetScrollInfo];
        SavedScrollFunctions[shSetScrollInfo] = reinterpret_cast<void*>(&CountingSetScrollInfo);
        ForwardedCalls = 0;
    }
    void Uncount() { SavedScrollFunctions[shSetScrollInfo] = Forwarded; }
    TScrollWindow W;
    TOwned<TNCScrollBar> Bar;
    int Repaints = 0;
};

std::vector<BYTE> FirstBytes(const char* name)
{
    auto* p = reinterpret_cast<const BYTE*>(GetProcAddress(GetModuleHandleA("user32.dll"), name));
    // Five bytes are the length of a near jump: the opcode 0xE9 and a 32-bit displacement.
    return std::vector<BYTE>(p, p + 5);
}

} // namespace

TEST(ScrollBarHooksInstalled, WithThemesTheImportsArePatchedAndStayAfterRemoval)
{
    // True in the parent, where the child has the test to run; the rest is executed only in the
    // child, whose changed user32 disappears with it.
    if (RunTestInChildProcess())
        return;
    // Must come before the scroll bar is attached, because the attach installs the hooks and
    // settles which way is used.
    SetScrollHooksThemeCheck(&ThemesOn);
    const std::vector<BYTE> bytes = FirstBytes("SetScrollInfo");
    TInstalled t;
    ASSERT_TRUE(ScrollHooksInstalled);
    EXPECT_FALSE(InlineScrollHooks);
    // The program's own import slot leads to the replacement; the function itself is untouched.
    EXPECT_EQ(reinterpret_cast<void*>(&::SetScrollInfo), reinterpret_cast<void*>(&NewSetScrollInfo));
    // Import patching redirects only the callers' slots, so the code of the function keeps its
    // bytes.
    EXPECT_EQ(FirstBytes("SetScrollInfo"), bytes);
    EXPECT_EQ(SavedScrollFunctions[shSetScrollInfo], GetProcAddress(GetModuleHandleA("user32.dll"), "SetScrollInfo"));

    t.Count();
    EXPECT_EQ(CallSetScrollInfo(t.W.Wnd, TRUE), 4);
    EXPECT_EQ(ForwardedCalls, 1);
    EXPECT_EQ(ForwardedRedraw, FALSE);
    EXPECT_EQ(t.Repaints, 1);
    t.Uncount();

    // Removal leaves import patches alone: the replacement keeps forwarding.
    EXPECT_TRUE(RemoveScrollHooks());
    EXPECT_FALSE(ScrollHooksInstalled);
    // A second removal finds nothing installed and says so.
    EXPECT_FALSE(RemoveScrollHooks());
    t.Count();
    EXPECT_EQ(CallSetScrollInfo(t.W.Wnd, TRUE), 4);
    EXPECT_EQ(ForwardedCalls, 1);
    t.Uncount();
}

TEST(ScrollBarHooksInstalled, WithoutThemesTheFunctionsAreDetouredAndRestored)
{
    if (RunTestInChildProcess())
        return;
    SetScrollHooksThemeCheck(&ThemesOff);
    // In the order of the SavedScrollFunctions table, since the index into this list also serves
    // for that table further down.
    const char* names[] = {"SetScrollInfo", "SetScrollPos", "SetScrollRange", "GetScrollInfo", "DispatchMessageA",
                           "DispatchMessageW"};
    std::vector<std::vector<BYTE>> before;
    for (const char* n : names)
        before.push_back(FirstBytes(n));
    TInstalled t;
    ASSERT_TRUE(ScrollHooksInstalled);
    EXPECT_TRUE(InlineScrollHooks);
    for (size_t i = 0; i < std::size(names); ++i) {
        SCOPED_TRACE(names[i]);
        // A near jump at the very start of the function is the mark of a detour.
        EXPECT_EQ(FirstBytes(names[i])[0], 0xE9);
    }
    // A second attach installs nothing more.
    TOwned<TNCScrollBar> second(New<TNCScrollBar>(nullptr));
    second->AttachWindow(t.W.Wnd, true);
    EXPECT_TRUE(ScrollHooksInstalled);

    t.Count();
    EXPECT_EQ(CallSetScrollInfo(t.W.Wnd, TRUE), 4);
    EXPECT_EQ(ForwardedCalls, 1);
    EXPECT_EQ(ForwardedRedraw, FALSE);
    EXPECT_EQ(t.Repaints, 1);
    t.Uncount();

    EXPECT_TRUE(RemoveScrollHooks());
    for (size_t i = 0; i < std::size(names); ++i) {
        SCOPED_TRACE(names[i]);
        EXPECT_EQ(FirstBytes(names[i]), before[i]);
        // While detoured, a saved pointer cannot be the function itself, or forwarding would run
        // into the jump again. With the jump gone it goes back to the plain address.
        EXPECT_EQ(SavedScrollFunctions[i], GetProcAddress(GetModuleHandleA("user32.dll"), names[i]));
    }
    // The function is itself again: redraw reaches it unchanged and nothing repaints.
    t.Repaints = 0;
    EXPECT_EQ(CallSetScrollInfo(t.W.Wnd, TRUE), 4);
    EXPECT_EQ(t.Repaints, 0);
    // Attaching again installs them again.
    t.Bar->AttachWindow(t.W.Wnd, true);
    EXPECT_TRUE(ScrollHooksInstalled);
    EXPECT_EQ(FirstBytes("SetScrollInfo")[0], 0xE9);
}

TEST(ScrollBarHooksInstalled, ThePlainSystemCallsOfTheWindowReachTheSkin)
{
    if (RunTestInChildProcess())
        return;
    // A drag to a position above 16 bits: the window's own GetScrollInfo sees all of it; a timer
    // procedure dispatched by an ordinary message loop runs without the bar areas.
    TInstalled t;
    ASSERT_TRUE(ScrollHooksInstalled);
    t.W.SetInfo(SB_VERT, 0, 1000000, 10, 0);
    TNCScrollBar* sb = t.Bar.get();
    sb->Recalc(1);
    const TNCScrollBarMetrics& m = sb->Metrics[1];
    const TPoint thumb((sb->VertRect.left + sb->VertRect.right) / 2,
                       sb->VertRect.top + m.ArrowLen + m.ThumbPos + m.ThumbSize / 2);
    POINT distant = t.W.Screen(TPoint(thumb.x, thumb.y + 1000));
    ScreenToClient(t.W.Wnd, &distant);
    PostMessageA(t.W.Wnd, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(distant.x, distant.y));
    PostMessageA(t.W.Wnd, WM_LBUTTONUP, 0, 0);
    SendMessageA(t.W.Wnd, WM_NCLBUTTONDOWN, HTVSCROLL, ScreenLParam(t.W.Screen(thumb)));
    // One note each for tracking, the final position and the end of the scroll.
    ASSERT_EQ(t.W.Notes.size(), 3u);
    EXPECT_EQ(t.W.Notes[0].Code, SB_THUMBTRACK);
    EXPECT_EQ(t.W.Notes[0].TrackPos, 999991);
    EXPECT_EQ(t.W.Notes[0].Pos16, WORD(999991 & 0xFFFF));
    EXPECT_EQ(t.W.Notes[1].Code, SB_THUMBPOSITION);
    EXPECT_EQ(t.W.Notes[1].TrackPos, 999991);

    sb->CalcLayout();
    TimerBarPoint = TPoint((sb->VertRect.left + sb->VertRect.right) / 2, (sb->VertRect.top + sb->VertRect.bottom) / 2);
    RECT wr;
    GetWindowRect(t.W.Wnd, &wr);
    TimerClientPoint = TPoint((wr.right - wr.left) / 2, (wr.bottom - wr.top) / 2);
    TimerSeen = TTimerSeen();
    t.Repaints = 0;
    // Here a real timer of 10 ms is fetched and dispatched by the message loop, so the system call
    // is hooked on its ordinary path. It may fire more than once, hence the checks for at least
    // one call.
    SetTimer(t.W.Wnd, 3, 10, &SeeRegion);
    PumpUntil([] { return TimerSeen.Calls > 0; });
    KillTimer(t.W.Wnd, 3);
    ASSERT_GE(TimerSeen.Calls, 1);
    EXPECT_FALSE(TimerSeen.BarInRegion);
    EXPECT_TRUE(TimerSeen.ClientInRegion);
    EXPECT_GE(t.Repaints, 1);
    HRGN after = CreateRectRgn(0, 0, 0, 0);
    EXPECT_EQ(GetWindowRgn(t.W.Wnd, after), ERROR);
    DeleteObject(after);
}

TEST(ScrollBarHooksInstalled, AtTheUnitsEndTheReplacementsForwardUnchanged)
{
    if (RunTestInChildProcess())
        return;
    SetScrollHooksThemeCheck(&ThemesOn);   // import patches, which stay for good
    TInstalled t;
    ASSERT_TRUE(ScrollHooksInstalled);
    ASSERT_FALSE(InlineScrollHooks);
    // Kept because the unit's end sets HookPropAtom to zero, and the property on the window can
    // then be named only by the old value.
    const ATOM atom = HookPropAtom;
    FinalizeUnits();
    EXPECT_EQ(HookPropAtom, 0);
    EXPECT_EQ(FindScrollBarHookData(t.W.Wnd), nullptr);
    // The window still has its property (under the old atom), but nothing reads it.
    EXPECT_EQ(GetPropA(t.W.Wnd, MAKEINTATOM(atom)), &t.Bar->HookData);
    t.Count();
    EXPECT_EQ(CallSetScrollInfo(t.W.Wnd, TRUE), 4);
    EXPECT_EQ(ForwardedCalls, 1);
    // TRUE arrives as it was passed. While the skin was still in effect, the same call gave FALSE.
    EXPECT_EQ(ForwardedRedraw, TRUE);
    EXPECT_EQ(t.Repaints, 0);
    t.Uncount();
    // And no new attach installs anything.
    EXPECT_FALSE(InstallScrollHooks());
    RemovePropA(t.W.Wnd, MAKEINTATOM(atom));
}

// ---------------------------------------------------------------------------------------------
// A detour that cannot be removed at the unit's end

namespace {

// Takes the address from the module's export, not from this program's import slot, which may be
// patched.
void* User32Proc(const char* name)
{
    return reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("user32.dll"), name));
}

// A write over code that fails, as when the page cannot be made writable.
bool RefuseWrite(void*, const void*, const void*, std::size_t) { return false; }

// Another hooking library that patches SetScrollInfo after us: its jump goes over ours, and its
// trampoline holds our jump (made absolute), through which its replacement forwards.
void* LaterTrampoline = nullptr;
// Tells whether a call through the system function's address passed the later library's
// replacement.
int LaterCalls = 0;
int WINAPI LaterSetScrollInfo(HWND wnd, int bar, LPCSCROLLINFO info, BOOL redraw)
{
    ++LaterCalls;
    return reinterpret_cast<decltype(&::SetScrollInfo)>(LaterTrampoline)(wnd, bar, info, redraw);
}

// Writes 14 bytes on 64-bit and 6 on 32-bit, so it can reach any address, where a near jump is
// limited to a 32-bit displacement.
void PutAbsoluteJump(std::uint8_t* p, const void* to)
{
#ifdef _WIN64
    const std::uint8_t jmp[6] = {0xFF, 0x25, 0, 0, 0, 0};   // jmp [rip+0], the address behind it
    std::memcpy(p, jmp, 6);
    std::memcpy(p + 6, &to, 8);
#else
    p[0] = 0x68;   // push address; ret
    std::memcpy(p + 1, &to, 4);
    p[5] = 0xC3;
#endif
}

// Executable memory within reach of a 32-bit displacement from at.
std::uint8_t* CodeNear(const void* at)
{
    SYSTEM_INFO si;
    GetSystemInfo(&si);
    const std::uintptr_t gran = si.dwAllocationGranularity;
    const std::uintptr_t base = reinterpret_cast<std::uintptr_t>(at) & ~(gran - 1);
    // Searches outwards on both sides in steps of the allocation granularity, staying within 1 GB,
    // about half the reach of a signed 32-bit displacement. Addresses that are taken or invalid
    // just make VirtualAlloc fail, and the search goes on.
    for (std::uintptr_t step = gran; step < 0x40000000; step += gran)
        for (std::uintptr_t p : {base - step, base + step})
            if (void* m = VirtualAlloc(reinterpret_cast<void*>(p), gran, MEM_RESERVE | MEM_COMMIT, PAGE_EXECUTE_READWRITE))
                return static_cast<std::uint8_t*>(m);
    return nullptr;
}

bool PatchOverOurs(void* fn)
{
    auto* code = static_cast<std::uint8_t*>(fn);
    std::uint8_t* block = CodeNear(fn);
    // There has to be a jump of ours to patch over, and a block near enough to jump to.
    if (code[0] != 0xE9 || !block)
        return false;
    std::int32_t disp;
    std::memcpy(&disp, code + 1, 4);
    PutAbsoluteJump(block, reinterpret_cast<void*>(&LaterSetScrollInfo));
    // A near jump counts from the instruction after it, so with a displacement of 0x100 it leads
    // to code + 0x105. The copy needs this absolute target, as the displacement would be wrong at
    // another address. The two jumps lie 32 bytes apart, which leaves room for the longer form.
    PutAbsoluteJump(block + 32, code + 5 + disp);
    LaterTrampoline = block + 32;
    FlushInstructionCache(GetCurrentProcess(), block, 64);
    std::uint8_t patch[5] = {0xE9};
    disp = static_cast<std::int32_t>(block - (code + 5));
    std::memcpy(patch + 1, &disp, 4);
    std::uint8_t current[5];
    std::memcpy(current, code, 5);
    // The bytes found now are passed along with the new ones, and the result tells whether the
    // jump was written.
    return WriteCode(code, patch, current, 5);
}

enum class TStays { WriteFails, PatchedOverOurs };

// Ends the unit while the detours cannot be removed; the functions still lead into the
// replacements, which must reach the functions' own behaviour rather than the functions again.
void EndWithDetoursThatStay(TStays how)
{
    SetScrollHooksThemeCheck(&ThemesOff);
    TInstalled t;
    ASSERT_TRUE(ScrollHooksInstalled);
    ASSERT_TRUE(InlineScrollHooks);
    void* const setScrollInfo = User32Proc("SetScrollInfo");
    // The refusing writer is set only after the installation, which needs to write the detours
    // itself.
    if (how == TStays::WriteFails)
        SetCodeWriter(&RefuseWrite);
    else
        ASSERT_TRUE(PatchOverOurs(setScrollInfo));
    FinalizeUnits();
    SetCodeWriter(nullptr);
    EXPECT_EQ(FirstBytes("SetScrollInfo")[0], 0xE9);
    // The function still begins with a jump, so a saved pointer to it would send the replacement
    // back to itself.
    EXPECT_NE(SavedScrollFunctions[shSetScrollInfo], setScrollInfo);

    // Called as the system's functions, each gives its real result.
    LaterCalls = 0;
    SCROLLINFO set{sizeof set, SIF_POS, 0, 0, 0, 30, 0};
    EXPECT_EQ(reinterpret_cast<decltype(&::SetScrollInfo)>(setScrollInfo)(t.W.Wnd, SB_VERT, &set, TRUE), 30);
    EXPECT_EQ(LaterCalls, how == TStays::PatchedOverOurs ? 1 : 0);
    // SetScrollPos returns the previous position, the 30 set just before.
    EXPECT_EQ(SetScrollPos(t.W.Wnd, SB_VERT, 40, TRUE), 30);
    // With the page of 10 the new range ends at 50 - 10 + 1 = 41, so the position 40 is kept.
    EXPECT_TRUE(SetScrollRange(t.W.Wnd, SB_VERT, 0, 50, TRUE));
    SCROLLINFO get{sizeof get, SIF_ALL, 0, 0, 0, 0, 0};
    EXPECT_TRUE(GetScrollInfo(t.W.Wnd, SB_VERT, &get));
    EXPECT_EQ(get.nMax, 50);
    EXPECT_EQ(get.nPos, 40);
    MSG m{t.W.Wnd, WM_GETTEXTLENGTH, 0, 0, 0, {0, 0}};
    // The window's text length as its own procedure returns it, which shows that the message was
    // really delivered.
    EXPECT_EQ(DispatchMessageA(&m), 6);   // "scroll"
    EXPECT_EQ(DispatchMessageW(&m), 6);
    // The replacements are still being entered, but after the unit's end they only forward.
    EXPECT_EQ(t.Repaints, 0);
}

} // namespace

TEST(ScrollBarHooksInstalled, AtTheUnitsEndADetourWhoseRemovalFailsKeepsItsTrampoline)
{
    if (RunTestInChildProcess())
        return;
    EndWithDetoursThatStay(TStays::WriteFails);
}

TEST(ScrollBarHooksInstalled, AtTheUnitsEndADetourPatchedOverByAnotherKeepsItsTrampoline)
{
    if (RunTestInChildProcess())
        return;
    EndWithDetoursThatStay(TStays::PatchedOverOurs);
}
