// The scroll bar's two modal drag loops: the thumb and the size grip. Both hold the mouse
// capture, pump this thread's messages themselves (running the class library's synchronised
// calls on the main thread when idle), end when the capture is lost, and hand WM_QUIT on to the
// loop outside.
#include "KVNCScrlbr.h"

#include "Forms.h"

TPoint TNCScrollBar::MessageScreenPoint(const MSG& m)
{
    POINT p{static_cast<short>(LOWORD(m.lParam)), static_cast<short>(HIWORD(m.lParam))};
    const bool client = m.message >= WM_MOUSEFIRST && m.message <= WM_MOUSELAST;
    if (client && m.hwnd)
        ClientToScreen(m.hwnd, &p);
    return p;
}

bool TNCScrollBar::NextDragMessage(MSG& m)
{
    for (;;) {
        if (!FHandle || GetCapture() != FHandle)
            return false;
        MSG peek;
        if (PeekMessageW(&peek, nullptr, 0, 0, PM_NOREMOVE)) {
            // Removed in the character form of its window, so it is translated and dispatched
            // as the window expects.
            FDragMessageWide = !peek.hwnd || IsWindowUnicode(peek.hwnd);
            const BOOL got = FDragMessageWide ? PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)
                                              : PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE);
            if (!got)
                continue;
            if (m.message == WM_QUIT) {
                PostQuitMessage(static_cast<int>(m.wParam));
                return false;
            }
            return true;
        }
        if (GetCurrentThreadId() == MainThreadID && CheckSynchronize())
            continue;
        // Wakes for posted and sent messages alike (a sent WM_CAPTURECHANGED among them).
        MsgWaitForMultipleObjectsEx(0, nullptr, INFINITE, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
    }
}

void TNCScrollBar::DispatchDragMessage(const MSG& m)
{
    TranslateMessage(&m);
    if (FDragMessageWide)
        DispatchMessageW(&m);
    else
        DispatchMessageA(&m);
}

void TNCScrollBar::TrackThumb(Integer bar, UINT scrollMsg)
{
    Recalc(bar);
    DragStartThumbPos = Metrics[bar].ThumbPos;
    FDragBar = bar;
    Dragging = true;
    Integer last = ScrollInfo[bar].nTrackPos;
    HookData.TrackPos = last;
    SetCapture(FHandle);

    // Always at the end, also when a handler raised: the final position, the end of the scroll,
    // the capture given back.
    struct TEnd {
        TNCScrollBar* Self;
        UINT Msg;
        Integer& Last;
        ~TEnd()
        {
            HWND wnd = Self->FHandle;
            Self->HookData.TrackPos = Last;
            // Still dragging while the final position goes out, so that GetScrollInfo reports
            // all 32 bits of it to the window's handler.
            try {
                SendMessageA(wnd, Msg, MAKEWPARAM(SB_THUMBPOSITION, static_cast<WORD>(Last)), 0);
            } catch (...) {
            }
            Self->Dragging = false;
            Self->FDragBar = -1;
            try {
                SendMessageA(wnd, Msg, MAKEWPARAM(SB_ENDSCROLL, 0), 0);
            } catch (...) {
            }
            if (GetCapture() == wnd && wnd)
                ReleaseCapture();
        }
    } end{this, scrollMsg, last};

    MSG m;
    while (Dragging && NextDragMessage(m)) {
        switch (m.message) {
        case WM_MOUSEMOVE:
            if (!(m.wParam & MK_LBUTTON))
                return;
            [[fallthrough]];
        case WM_NCMOUSEMOVE: {
            Integer offset;
            const Integer pos = ThumbPointToPos(bar, MessageScreenPoint(m), offset);
            Metrics[bar].ThumbPos = offset;
            if (pos == last)
                Repaint();
            else {
                HookData.TrackPos = pos;
                // The notification carries 16 bits; GetScrollInfo gives the window all 32.
                SendMessageA(FHandle, scrollMsg, MAKEWPARAM(SB_THUMBTRACK, static_cast<WORD>(pos)), 0);
                last = pos;
            }
            break;
        }
        case WM_NCLBUTTONUP:
        case WM_LBUTTONUP:
            DispatchDragMessage(m);
            return;
        default:
            DispatchDragMessage(m);
        }
    }
}

void TNCScrollBar::TrackSizeGrip(TPoint start)
{
    const bool leftScroll = GetWindowLongA(FHandle, GWL_EXSTYLE) & WS_EX_LEFTSCROLLBAR;
    HCURSOR old = SetCursor(LoadCursor(nullptr, leftScroll ? IDC_SIZENESW : IDC_SIZENWSE));
    SetCapture(FHandle);
    RECT wr{};
    GetWindowRect(FHandle, &wr);
    const LONG width = wr.right - wr.left, height = wr.bottom - wr.top;

    struct TEnd {
        TNCScrollBar* Self;
        HCURSOR Old;
        ~TEnd()
        {
            SetCursor(Old);
            Self->Repaint();
            if (GetCapture() == Self->FHandle && Self->FHandle)
                ReleaseCapture();
        }
    } end{this, old};

    TPoint previous = start;
    MSG m;
    while (NextDragMessage(m)) {
        switch (m.message) {
        case WM_MOUSEMOVE:
            if (!(m.wParam & MK_LBUTTON))
                return;
            [[fallthrough]];
        case WM_NCMOUSEMOVE: {
            const TPoint p = MessageScreenPoint(m);
            if (p == previous)
                break;
            previous = p;
            SetWindowPos(FHandle, nullptr, 0, 0, width + p.x - start.x, height + p.y - start.y,
                         SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED | SWP_NOCOPYBITS);
            // The windows show their new sizes now. Only painting: handling every waiting
            // message here would take the button's release (or WM_QUIT) out of this loop.
            RedrawWindow(GetAncestor(FHandle, GA_ROOT), nullptr, nullptr, RDW_UPDATENOW | RDW_ALLCHILDREN);
            break;
        }
        case WM_NCLBUTTONUP:
        case WM_LBUTTONUP:
            return;
        case WM_KEYDOWN:
            if (m.wParam == VK_ESCAPE)
                return;
            break;
        default:
            DispatchDragMessage(m);
        }
    }
}
