// The pop-up list menu shown: its modal loop, the mouse, the keys and scrolling.
#include "MenuControl.h"

#include <windowsx.h>

namespace {

// Keys the menu acts on. While it is shown they go to the menu alone and are not translated:
// Enter or Esc in the menu must not also reach the focused window (the address box would load
// its page again).
bool IsMenuKey(const MSG& m)
{
    if (m.message != WM_KEYDOWN && m.message != WM_KEYUP)
        return false;
    switch (m.wParam) {
    case VK_RETURN:
    case VK_ESCAPE:
    case VK_LEFT:
    case VK_UP:
    case VK_RIGHT:
    case VK_DOWN: return true;
    default: return false;
    }
}

// The presses and releases that close the menu when they are not over one of its items.
bool IsButtonMessage(UINT msg)
{
    switch (msg) {
    case WM_NCLBUTTONDOWN:
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP:
    case WM_RBUTTONDOWN:
    case WM_RBUTTONUP:
    case WM_MBUTTONDOWN:
    case WM_MBUTTONUP: return true;
    default: return false;
    }
}

// The screen point of a mouse message: non-client messages carry it, client-area messages carry
// a point of their window's client area.
TPoint MessageScreenPoint(const MSG& m)
{
    TPoint p(GET_X_LPARAM(m.lParam), GET_Y_LPARAM(m.lParam));
    if (m.message >= WM_NCMOUSEMOVE && m.message <= WM_NCXBUTTONDBLCLK)
        return p;
    if (!m.hwnd)
        return m.pt;
    ClientToScreen(m.hwnd, &p);
    return p;
}

// Takes from the queue the message a look without removing showed: the same window (thread
// messages: none) and number, in the character form of its window.
bool RemoveMessage(const MSG& peeked, MSG& msg, bool wide)
{
    auto peek = wide ? &PeekMessageW : &PeekMessageA;
    // Any WM_QUIT will do, also the one PostQuitMessage leaves, which has no window.
    if (peeked.message == WM_QUIT)
        return peek(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE);
    HWND filter = peeked.hwnd ? peeked.hwnd : reinterpret_cast<HWND>(-1);
    if (peek(&msg, filter, peeked.message, peeked.message, PM_REMOVE))
        return true;
    // A thread timer's WM_TIMER has no window but is made when the queue is read, not posted,
    // so the filter for posted thread messages never returns it: take it by its number.
    if (!peeked.hwnd && peek(&msg, nullptr, peeked.message, peeked.message, PM_REMOVE))
        return true;
    // A message hook may have shown the message under another number (the class library shows
    // a private message posted to one of its windows as WM_NULL): the first message of that
    // window is the one that was looked at.
    if (peek(&msg, filter, 0, 0, PM_REMOVE))
        return true;
    // Whatever comes first, so the loop never looks at one message it cannot take forever.
    return peek(&msg, nullptr, 0, 0, PM_REMOVE);
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Showing and closing

TPoint TSimpleMenu::FitOnScreen(TPoint p) const
{
    int screenWidth = Screen->Width(), screenHeight = Screen->Height();
    if (p.x + Width() > screenWidth)
        p.x = p.x - Width() >= 0 ? p.x - Width() : screenWidth - Width() - 10;
    if (p.y + Height() > screenHeight)
        p.y = p.y - Height() >= 0 ? p.y - Height() : screenHeight - Height() - 10;
    return p;
}

void TSimpleMenu::Popup(int x, int y)
{
    HWND wnd = Handle();
    // The menu takes its size for the items (width for the captions, height for the list)
    // before it is fitted to the screen, not at its first paint, when it is already placed.
    if (FAutoCacluTextWidth && FWidthDirty) {
        FWidthDirty = false;
        AutoWidth();
    }
    LayoutItems(true);
    TPoint p = FitOnScreen(Point(x, y));
    SetWindowPos(wnd, HWND_TOPMOST, p.x, p.y, 0, 0, SWP_NOSIZE | SWP_NOACTIVATE);
    ShowWindow(wnd, SW_SHOWNOACTIVATE);
    FPopuping = true;
    FLoopDone = false;
    // A handler may free the menu from inside the loop: the loop then ends without it.
    std::shared_ptr<bool> alive = FAlive;
    // Painted at once, not when the loop finds the queue empty of everything else.
    UpdateWindow(wnd);
    while (*alive && !FLoopDone) {
        try {
            LoopPass();
        } catch (...) {
        }
    }
}

void TSimpleMenu::LoopPass()
{
    MSG peeked;
    if (!PeekMessageA(&peeked, nullptr, 0, 0, PM_NOREMOVE)) {
        // Calls that other threads wait to run here go first; otherwise the thread sleeps.
        if (GetCurrentThreadId() == MainThreadID && CheckSynchronize())
            return;
        WaitMessage();
        return;
    }
    bool wide = peeked.hwnd && IsWindowUnicode(peeked.hwnd);
    MSG msg;
    if (!RemoveMessage(peeked, msg, wide))
        return;
    if (msg.message == WM_QUIT) {
        // The loop outside ends the program: it gets the message again.
        CloseMenu();
        PostMessageA(Application->Handle(), WM_QUIT, msg.wParam, msg.lParam);
        return;
    }
    HWND menu = FHandle;
    bool menuKey = IsMenuKey(msg);
    if (!menuKey)
        TranslateMessage(&msg);
    if (msg.message == WM_ACTIVATEAPP) {
        if (msg.wParam == 0)
            CloseMenu();
    } else if (IsButtonMessage(msg.message)) {
        if (!IsOwnScrollBarPress(msg) && !ItemAt(ScreenToClient(MessageScreenPoint(msg))))
            CloseMenu();
        FPressOutside = false;
    } else if (msg.message == WM_CAPTURECHANGED) {
        if (msg.hwnd != menu)
            CloseMenu();
    } else if (menuKey || ((msg.message >= WM_KEYFIRST && msg.message <= WM_KEYLAST) || msg.message == WM_VSCROLL ||
                           msg.message == WM_MOUSEWHEEL)) {
        // The menu sees these first; a message that is the menu's own reaches it by the dispatch.
        if (menuKey || msg.hwnd != menu)
            Perform(msg.message, msg.wParam, msg.lParam);
    }
    if (menuKey)
        return;
    if (wide)
        DispatchMessageW(&msg);
    else
        DispatchMessageA(&msg);
}

bool TSimpleMenu::IsOwnScrollBarPress(const MSG& m) const
{
    if (m.hwnd != FHandle || !FHandle)
        return false;
    // A press on the menu's own scroll bar scrolls it; the release that ends an arrow's or the
    // track's auto-repeat comes to the menu (it holds the mouse) wherever it happens. The thumb
    // drag takes its release inside its own loop.
    if (m.message == WM_NCLBUTTONDOWN)
        return m.wParam == HTVSCROLL || m.wParam == HTHSCROLL;
    return m.message == WM_LBUTTONUP && FScrollBar && FScrollBar->Repeating();
}

void TSimpleMenu::CloseMenu()
{
    if (HandleAllocated())
        ShowWindow(FHandle, SW_HIDE);
    FPopuping = false;
    FLoopDone = true;
}

void TSimpleMenu::WMKillFocus(TMessage& m)
{
    TScrollingWinControl::WMKillFocus(m);
    CloseMenu();
}

void TSimpleMenu::WMActivateApp(TMessage& m)
{
    DefaultHandler(m);
    if (m.WParam == 0)
        CloseMenu();
}

void TSimpleMenu::WMCaptureChanged(TMessage& m)
{
    DefaultHandler(m);
    // lParam 0 is the capture given up (the end of a press, of the scroll bar's thumb drag), not
    // taken by another window: the menu stays.
    auto taker = reinterpret_cast<HWND>(m.LParam);
    if (taker && taker != FHandle && !FPressOutside)
        CloseMenu();
}

// ---------------------------------------------------------------------------------------------
// The mouse

void TSimpleMenu::WndProc(TMessage& m)
{
    // A handler (OnClickItem, an item's OnClick) may free the menu: nothing of it is touched
    // then, as nothing is while it is being destroyed.
    std::shared_ptr<bool> alive = FAlive;
    TScrollingWinControl::WndProc(m);
    if (!*alive)
        return;
    if (m.Msg >= WM_MOUSEFIRST && m.Msg <= WM_MOUSEWHEEL) {
        if (m.Msg == WM_LBUTTONDOWN)
            FPressOutside = false;
        TPoint p(GET_X_LPARAM(m.LParam), GET_Y_LPARAM(m.LParam));
        if (ClientRect().Contains(p)) {
            if (TItem* item = FHoverItem)
                SendItemMessage(item, m.Msg, m.WParam, MAKELPARAM(p.x - item->Left(), p.y - item->Top()));
        } else if (m.Msg == WM_LBUTTONDOWN)
            FPressOutside = true;
    } else if (m.Msg == WM_MOUSELEAVE) {
        try {
            if (FHoverItem)
                SendItemMessage(FHoverItem, CM_MOUSELEAVE, 0, 0);
            else
                Perform(CM_MOUSELEAVE, 0, 0);
        } catch (...) {
        }
        if (*alive)
            FHoverItem = nullptr;
    }
}

void TSimpleMenu::MouseDown(TMouseButton button, TShiftState shift, int x, int y)
{
    TScrollingWinControl::MouseDown(button, shift, x, y);
    FPressedItem = ItemAt(Point(x, y));
    if (button == mbLeft && FPressedItem)
        DoClickItem(FPressedItem);
}

void TSimpleMenu::DoClickItem(TItem* item)
{
    if (Is<TMuItem>(item) && OnClickItem)
        OnClickItem(item);
}

void TSimpleMenu::MouseMove(TShiftState shift, int x, int y)
{
    TScrollingWinControl::MouseMove(shift, x, y);
    SetHoverItem(ItemAt(Point(x, y)));
}

void TSimpleMenu::SetHoverItem(TItem* item)
{
    if (item == FHoverItem)
        return;
    // A fault in the old item's handler keeps the new one from hearing of it.
    if (SendItemMessage(FHoverItem, CM_MOUSELEAVE, 0, 0) != -1)
        SendItemMessage(item, CM_MOUSEENTER, 0, 0);
    FHoverItem = item;
}

// ---------------------------------------------------------------------------------------------
// Keys

void TSimpleMenu::WMKeyDown(TMessage& m)
{
    HandleKey(static_cast<WORD>(m.WParam));
}

void TSimpleMenu::HandleKey(WORD key)
{
    switch (key) {
    case VK_RETURN:
        if (TItem* item = FSelectedItem; item && item->OnClick) {
            CloseMenu();
            item->SetSelected(false);
            std::shared_ptr<bool> alive = FAlive;
            try {
                item->OnClick(item);
            } catch (...) {
            }
            if (*alive)   // the handler may have freed the menu
                FSelectedItem = nullptr;
        }
        break;
    case VK_ESCAPE:
        if (FSelectedItem)
            FSelectedItem->SetSelected(false);
        FSelectedItem = nullptr;
        CloseMenu();
        break;
    case VK_LEFT:
    case VK_UP: MoveSelection(true); break;
    case VK_RIGHT:
    case VK_DOWN: MoveSelection(false); break;
    default: break;
    }
}

TItem* TSimpleMenu::EnabledFrom(int index, bool forward) const
{
    for (int i = index; i >= 0 && i < FItems->Count(); i += forward ? 1 : -1) {
        TItem* item = FItems->Items(i);
        if (item->Visible() && item->Enabled())
            return item;
    }
    return nullptr;
}

void TSimpleMenu::SelectItem(TItem* item)
{
    item->SetSelected(true);
    if (FSelectedItem && FSelectedItem != item)
        FSelectedItem->SetSelected(false);
    FSelectedItem = item;
}

void TSimpleMenu::SelectFirst()
{
    TItem* item = EnabledFrom(0, true);
    if (!item)
        return;
    SelectItem(item);
    if (item->Top() < 0) {
        VertScrollBar()->SetPosition(0);
        LayoutItems(true);
        Invalidate();
    }
}

void TSimpleMenu::MoveSelection(bool up)
{
    int count = FItems->Count();
    if (count == 0)
        return;
    TItem* first = FItems->Items(0);
    TItem* last = FItems->Items(count - 1);
    if (up && FSelectedItem == first) {
        // From the first item up to the last.
        if (last->Top() > Height())
            ScrollIntoView(last);
        if (TItem* item = EnabledFrom(count - 1, false)) {
            SelectItem(item);
            if (item->Top() < 0)
                ScrollItems(true, false, item->Height());
        }
        return;
    }
    if (!up && FSelectedItem == last) {
        // From the last item down to the first.
        last->SetSelected(false);
        FSelectedItem = nullptr;
    }
    if (!FSelectedItem) {
        SelectFirst();
        return;
    }
    TItem* current = FSelectedItem;
    TItem* next = EnabledFrom(current->Index() + (up ? -1 : 1), !up);
    if (up) {
        if (!next)
            return;   // nothing enabled above: the selection stays
        current->SetSelected(false);
        if (current->Top() > Height())
            ScrollIntoView(current);
        SelectItem(next);
        if (next->Top() < 0)
            ScrollItems(true, false, next->Height());
        return;
    }
    current->SetSelected(false);
    if (current->Top() < 0)
        ScrollIntoView(current);
    if (!next) {
        FSelectedItem = nullptr;
        SelectFirst();
        return;
    }
    SelectItem(next);
    if (next->Top() + next->Height() > Height())
        ScrollItems(false, false, next->Height());
}

// ---------------------------------------------------------------------------------------------
// Scrolling

void TSimpleMenu::ScrollIntoView(TItem* item)
{
    int bottom = item->Top() + item->Height();
    TControlScrollBar* bar = VertScrollBar();
    if (bottom > Height())
        bar->SetPosition(bar->Position() + bottom - Height());
    else if (item->Top() < 0)
        bar->SetPosition(bar->Position() + item->Top());
    UpdateItems(true);
}

void TSimpleMenu::ScrollItems(bool up, bool fixed, int amount)
{
    if (FContentHeight <= Height())
        return;
    int step = fixed ? 50 : amount;
    TControlScrollBar* bar = VertScrollBar();
    BeginUpdate();
    try {
        bar->SetPosition(bar->Position() + (up ? -step : step));
    } catch (...) {
        EndUpdate();
        Invalidate();
        throw;
    }
    EndUpdate();
    // The items take their new places at once: keys may move the selection before the next paint.
    LayoutItems(true);
    Invalidate();
}

void TSimpleMenu::WMMouseWheel(TMessage& m)
{
    DefaultHandler(m);
    if (FContentHeight <= Height())
        return;
    ScrollItems(GET_WHEEL_DELTA_WPARAM(m.WParam) > 0, false, FItemHeight);
    // The items moved under the cursor (the message's screen point): the hover goes to the item
    // now there, as a mouse move would make it. Keys that scroll leave the hover where it is.
    TPoint p = ScreenToClient(TPoint(GET_X_LPARAM(m.LParam), GET_Y_LPARAM(m.LParam)));
    if (ClientRect().Contains(p))
        SetHoverItem(ItemAt(p));
}

void TSimpleMenu::WMVScroll(TMessage& m)
{
    TScrollingWinControl::WMVScroll(m);
    LayoutItems(true);
    Invalidate();
}
