// The window-coordinate helpers of the common routines on real, shown windows.
#include "KVCommon.h"

#include <gtest/gtest.h>

namespace {

// A top-level window, shown without taking the focus.
class TTestWindow {
public:
    TTestWindow()
    {
        // The overlapped style gives the window a caption and a frame, so its client origin
        // differs from its window origin and a mix-up of the two would show.
        FWnd = CreateWindowExA(0, "STATIC", "test", WS_OVERLAPPEDWINDOW, 100, 80, 200, 150, nullptr, nullptr,
                               GetModuleHandleA(nullptr), nullptr);
        ShowWindow(FWnd, SW_SHOWNOACTIVATE);
        UpdateWindow(FWnd);
    }
    ~TTestWindow() { DestroyWindow(FWnd); }
    operator HWND() const { return FWnd; }

private:
    HWND FWnd;
};

} // namespace

TEST(CommonRoutines, WindowCoordinatesOnARealWindow)
{
    TTestWindow wnd;
    ASSERT_TRUE(wnd);
    RECT window, client;
    GetWindowRect(wnd, &window);
    GetClientRect(wnd, &client);
    POINT origin{0, 0};
    ClientToScreen(wnd, &origin);
    const int bx = origin.x - window.left, by = origin.y - window.top;   // the frame's width and caption

    TRect r(1, 2, 11, 22);
    ASSERT_TRUE(ClientToWindowRect(wnd, r));
    // Both corners move by the frame's width and the caption's height, so the size stays 10 x 20.
    EXPECT_EQ(r, TRect(bx + 1, by + 2, bx + 11, by + 22));

    TPoint p(window.left + 5, window.top + 6);
    ScreenToWindowPoint(wnd, p);
    EXPECT_EQ(p, TPoint(5, 6));
    WindowToScreenPoint(wnd, p);
    EXPECT_EQ(p, TPoint(window.left + 5, window.top + 6));

    // A window that does not exist leaves everything alone.
    HWND gone = CreateWindowExA(0, "STATIC", "", 0, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
    // The handle is destroyed on purpose: the calls below get a value that no longer names a
    // window.
    DestroyWindow(gone);
    // Distinct values in all four fields, so that a change to any one of them would be noticed.
    TRect keep(1, 2, 3, 4);
    EXPECT_FALSE(ClientToWindowRect(gone, keep));
    EXPECT_EQ(keep, TRect(1, 2, 3, 4));
    TPoint q(7, 8);
    ScreenToWindowPoint(gone, q);
    EXPECT_EQ(q, TPoint(7, 8));
}

TEST(CommonRoutines, NonClientContextsCoverTheWindowOrTheRegion)
{
    TTestWindow wnd;
    RECT window;
    GetWindowRect(wnd, &window);
    // WM_NCPAINT passes 1 in place of a region when the whole window needs painting; a null region
    // must have the same effect.
    for (UINT_PTR whole : {UINT_PTR(0), UINT_PTR(1)}) {
        HDC dc = GetNCPaintDC(wnd, reinterpret_cast<HRGN>(whole));
        ASSERT_TRUE(dc);
        RECT box;
        GetClipBox(dc, &box);
        // The whole window, caption and frame included, from (0, 0).
        EXPECT_EQ(box.left, 0);
        EXPECT_EQ(box.top, 0);
        EXPECT_EQ(box.right, window.right - window.left);
        ReleaseDC(wnd, dc);
    }
    // A region in screen coordinates limits the context.
    HRGN region = CreateRectRgn(window.left + 3, window.top + 4, window.left + 13, window.top + 9);
    HDC dc = GetNCPaintDC(wnd, region);
    ASSERT_TRUE(dc);
    RECT box;
    GetClipBox(dc, &box);
    // The region was given in screen coordinates, and the context counts from the window's corner:
    // left + 3 becomes 3 and top + 9 becomes 9.
    EXPECT_EQ(TRect(box), TRect(3, 4, 13, 9));
    ReleaseDC(wnd, dc);
    DeleteObject(region);
}

namespace {

// The answer a window gives to WM_QUERYUISTATE.
LRESULT UIStateAnswer = 0;

// Gives the test control over the state: the query gets the value set last, and other messages get
// the system's default handling.
LRESULT CALLBACK UIStateWndProc(HWND wnd, UINT msg, WPARAM w, LPARAM l)
{
    if (msg == WM_QUERYUISTATE)
        return UIStateAnswer;
    return DefWindowProcA(wnd, msg, w, l);
}

} // namespace

TEST(CommonRoutines, FocusRectanglesShowUnlessTheWindowHidesThem)
{
    WNDCLASSA wc{};
    wc.lpfnWndProc = UIStateWndProc;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.lpszClassName = "KVUIStateTest";
    RegisterClassA(&wc);
    HWND wnd = CreateWindowExA(0, "KVUIStateTest", "", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, wc.hInstance, nullptr);
    ASSERT_TRUE(wnd);
    struct Case {
        LRESULT answer;
        bool visible;
    };
    // The focus flag alone decides. Hiding the accelerators leaves the rectangle visible, and both
    // flags together hide it.
    for (Case c : {Case{0, true}, Case{UISF_HIDEFOCUS, false}, Case{UISF_HIDEACCEL, true},
                   Case{UISF_HIDEFOCUS | UISF_HIDEACCEL, false}}) {
        SCOPED_TRACE(c.answer);
        // Has to be set before the two calls, because the window procedure reads it while they
        // ask.
        UIStateAnswer = c.answer;
        EXPECT_EQ(QueryUIState(wnd), c.answer);
        EXPECT_EQ(IsFocusRectVisible(wnd), c.visible);
    }
    DestroyWindow(wnd);
}
