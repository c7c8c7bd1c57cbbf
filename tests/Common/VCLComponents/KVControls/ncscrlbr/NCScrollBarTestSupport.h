// Test support for the skinned scroll bars: raw windows with scroll-bar styles that record the
// scroll notifications they get, owners that keep the hooks out of the test process, and points
// on the bars.
#pragma once

#include "KVNCScrlbr.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

// A scroll notification as the window received it, with what GetScrollInfo said meanwhile.
struct TScrollNote {
    UINT Msg;
    WORD Code;
    WORD Pos16;      // the position the notification carries
    int TrackPos;    // GetScrollInfo's nTrackPos while the window handled it
};

// A raw top-level window at (100, 100) with the styles given, shown without activation.
class TScrollWindow {
public:
    explicit TScrollWindow(DWORD style, DWORD exStyle = 0, int width = 220, int height = 180)
    {
        static const ATOM cls = [] {
            WNDCLASSA wc{};
            wc.lpfnWndProc = &TScrollWindow::Proc;
            wc.hInstance = GetModuleHandleA(nullptr);
            wc.hCursor = LoadCursor(nullptr, IDC_ARROW);
            wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
            wc.lpszClassName = "KVNCScrollTestWindow";
            return RegisterClassA(&wc);
        }();
        (void)cls;
        Wnd = CreateWindowExA(exStyle, "KVNCScrollTestWindow", "scroll", style, 100, 100, width, height, nullptr,
                              nullptr, GetModuleHandleA(nullptr), this);
        ShowWindow(Wnd, SW_SHOWNOACTIVATE);
        UpdateWindow(Wnd);
    }
    ~TScrollWindow()
    {
        if (IsWindow(Wnd))
            DestroyWindow(Wnd);
    }
    TScrollWindow(const TScrollWindow&) = delete;
    TScrollWindow& operator=(const TScrollWindow&) = delete;

    // Range, page and position of one bar (SB_HORZ or SB_VERT), without redraw; a bar that
    // cannot scroll stays (disabled).
    void SetInfo(int bar, int minPos, int maxPos, UINT page, int pos)
    {
        SCROLLINFO si{sizeof si, SIF_ALL | SIF_DISABLENOSCROLL, minPos, maxPos, page, pos, 0};
        SetScrollInfo(Wnd, bar, &si, FALSE);
    }
    // The screen point of a point in window coordinates.
    TPoint Screen(TPoint p) const
    {
        RECT r;
        GetWindowRect(Wnd, &r);
        return TPoint(r.left + p.x, r.top + p.y);
    }
    int Count(UINT msg) const
    {
        int n = 0;
        for (UINT m : Seen)
            n += m == msg;
        return n;
    }
    std::vector<WORD> Codes() const
    {
        std::vector<WORD> codes;
        for (const TScrollNote& n : Notes)
            codes.push_back(n.Code);
        return codes;
    }

    HWND Wnd = nullptr;
    std::vector<TScrollNote> Notes;
    std::vector<UINT> Seen;             // every message the window's own procedure got
    std::vector<WPARAM> NCPaintRegions; // WM_NCPAINT's wParam as it arrived
    // Called for every message the window's own procedure gets, before the default handling.
    std::function<void(UINT, WPARAM, LPARAM)> OnMessage;

private:
    static LRESULT CALLBACK Proc(HWND wnd, UINT msg, WPARAM wParam, LPARAM lParam)
    {
        if (msg == WM_NCCREATE)
            SetWindowLongPtrA(wnd, GWLP_USERDATA,
                              reinterpret_cast<LONG_PTR>(reinterpret_cast<CREATESTRUCTA*>(lParam)->lpCreateParams));
        auto* self = reinterpret_cast<TScrollWindow*>(GetWindowLongPtrA(wnd, GWLP_USERDATA));
        if (self) {
            self->Seen.push_back(msg);
            if (msg == WM_NCPAINT)
                self->NCPaintRegions.push_back(wParam);
            if (msg == WM_HSCROLL || msg == WM_VSCROLL) {
                SCROLLINFO si{sizeof si, SIF_TRACKPOS, 0, 0, 0, 0, 0};
                GetScrollInfo(wnd, msg == WM_HSCROLL ? SB_HORZ : SB_VERT, &si);
                self->Notes.push_back({msg, LOWORD(wParam), HIWORD(wParam), si.nTrackPos});
            }
            if (self->OnMessage)
                self->OnMessage(msg, wParam, lParam);
            if (msg == WM_NCDESTROY)
                SetWindowLongPtrA(wnd, GWLP_USERDATA, 0);
        }
        return DefWindowProcA(wnd, msg, wParam, lParam);
    }
};

// An owner being designed: a scroll bar it owns sets its window property but installs no hooks,
// so tests that patch nothing can run in the test process itself.
class TDesigningOwner : public TComponent {
public:
    TDesigningOwner() : TComponent(nullptr) { IncludeState(csDesigning); }
};

// Handles every message waiting for this thread.
inline void PumpMessages()
{
    MSG m;
    while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&m);
        DispatchMessageA(&m);
    }
}

// Pumps messages until done() or timeoutMs; the result of done() at the end.
template <class F>
bool PumpUntil(F done, DWORD timeoutMs = 5000)
{
    const DWORD start = GetTickCount();
    while (!done()) {
        if (GetTickCount() - start > timeoutMs)
            return done();
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
        PumpMessages();
    }
    return true;
}

inline LPARAM ScreenLParam(TPoint p)
{
    return MAKELPARAM(static_cast<WORD>(static_cast<short>(p.x)), static_cast<WORD>(static_cast<short>(p.y)));
}
