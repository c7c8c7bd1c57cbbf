// TWinControl: tab order, focus, keys (with the short-cut and dialog-key path of the
// application's loop) and the mouse.
#include "Controls.h"

#include <algorithm>
#include <commctrl.h>


// Keeps the tab order of child windows, moves the focus along it, and turns key and mouse messages
// into events. The order lives in the parent's FTabList; while a control is being read or has no
// parent, the wanted position waits in FWantedTabOrder until FixupTabList applies it. A key is
// first offered to CNKeyDown or CNChar, where short-cuts and dialog keys can take it, and
// otherwise reaches the ordinary handlers, which call the event and then the default handler.
// Mouse tracking and cursor choice also cover children that have no window of their own.
int TWinControl::TabOrder() const
{
    if (ComponentState().Contains(csReading) || !FParent)
        return FWantedTabOrder;
    auto& list = FParent->FTabList;
    auto it = std::find(list.begin(), list.end(), this);
    return it == list.end() ? -1 : static_cast<int>(it - list.begin());
}

void TWinControl::SetTabOrder(int order)
{
    if (ComponentState().Contains(csReading) || !FParent) {
        FWantedTabOrder = order;
        return;
    }
    auto& list = FParent->FTabList;
    auto it = std::find(list.begin(), list.end(), this);
    if (it == list.end())
        return;
    // Removing first makes order the final index, and the clamp then allows the end of the
    // shortened list. Moving A to 2 in A, B, C leaves B, C, clamps to 2 and gives B, C, A.
    list.erase(it);
    order = std::clamp(order, 0, static_cast<int>(list.size()));
    list.insert(list.begin() + order, this);
}

void TWinControl::FixupTabList()
{
    // The tab orders read from the stream, applied once every sibling exists.
    std::vector<TWinControl*> ordered(FWinControls.size(), nullptr);
    // The first child to claim a slot gets it. A duplicate, negative or too large order is passed
    // over, and that child is not moved on its own account.
    for (TWinControl* c : FWinControls)
        if (c->FWantedTabOrder >= 0 && c->FWantedTabOrder < static_cast<int>(ordered.size()) && !ordered[static_cast<size_t>(c->FWantedTabOrder)])
            ordered[static_cast<size_t>(c->FWantedTabOrder)] = c;
    // Going upwards matters: when the lower slots are filled, placing a later child does not
    // disturb those already placed.
    for (size_t i = 0; i < ordered.size(); ++i)
        if (ordered[i])
            ordered[i]->SetTabOrder(static_cast<int>(i));
}

void TWinControl::SetTabStop(bool v)
{
    if (v == FTabStop)
        return;
    FTabStop = v;
    // The window style is changed only if a window exists; otherwise just the field records the
    // choice.
    if (FHandle) {
        LONG_PTR style = GetWindowLongPtrA(FHandle, GWL_STYLE);
        SetWindowLongPtrA(FHandle, GWL_STYLE, v ? style | WS_TABSTOP : style & ~static_cast<LONG_PTR>(WS_TABSTOP));
    }
}

bool TWinControl::Focused() const
{
    return FHandle && GetFocus() == FHandle;
}

bool TWinControl::CanFocus()
{
    // One hidden or disabled ancestor is enough to refuse the focus.
    for (TWinControl* c = this; c; c = c->FParent)
        if (!c->Visible() || !c->Enabled())
            return false;
    return true;
}

void TWinControl::SetFocus()
{
    if (!CanFocus())
        throw EInvalidOperation("Cannot focus a disabled or invisible window");
    ::SetFocus(Handle());
}

void TWinControl::GetTabOrderList(std::vector<TWinControl*>& list)
{
    // Depth first: each child is followed by its own descendants before its next sibling.
    for (TWinControl* c : FTabList) {
        list.push_back(c);
        c->GetTabOrderList(list);
    }
}

TWinControl* TWinControl::FindNextControl(TWinControl* current, bool goForward, bool checkTabStop, bool checkParent)
{
    std::vector<TWinControl*> list;
    GetTabOrderList(list);
    if (list.empty())
        return nullptr;
    int n = static_cast<int>(list.size());
    auto it = std::find(list.begin(), list.end(), current);
    // An unknown or null current starts one step before the wanted end, so the first step lands on
    // it: with four entries, forward starts at 3 and steps to 0, backward starts at 0 and steps to
    // 3.
    int start = it == list.end() ? (goForward ? n - 1 : 0) : static_cast<int>(it - list.begin());
    int i = start;
    do {
        i = goForward ? (i + 1) % n : (i + n - 1) % n;
        TWinControl* c = list[static_cast<size_t>(i)];
        // The loop wraps round and tests the start entry last, so current itself must be excluded.
        // With checkParent, nested descendants in the list are passed over and only direct
        // children qualify.
        if (c != current && c->CanFocus() && (!checkTabStop || c->FTabStop) && (!checkParent || c->FParent == this))
            return c;
    } while (i != start);
    return nullptr;
}

void TWinControl::SelectNext(TWinControl* current, bool goForward, bool checkTabStop)
{
    // If no other control qualifies, the focus stays where it is.
    if (TWinControl* next = FindNextControl(current, goForward, checkTabStop, false))
        next->SetFocus();
}

void TWinControl::DoEnter()
{
    if (OnEnter)
        OnEnter(this);
}

void TWinControl::DoExit()
{
    if (OnExit)
        OnExit(this);
}

void TWinControl::WMSetFocus(TMessage& m)
{
    DefaultHandler(m);
    // The top-level control (a form) keeps its active control.
    if (TWinControl* top = TopParent(); top != this)
        top->Perform(CM_FOCUSCHANGED, 0, reinterpret_cast<LPARAM>(this));
    // Runs after the top-level control has been told, so an OnEnter handler comes after its
    // CM_FOCUSCHANGED handling.
    DoEnter();
}

void TWinControl::WMKillFocus(TMessage& m)
{
    DefaultHandler(m);
    DoExit();
}

void TWinControl::CMEnter(TMessage&)
{
    DoEnter();
}

void TWinControl::CMExit(TMessage&)
{
    DoExit();
}

// ---------------------------------------------------------------------------------------------
// Keys

void TWinControl::KeyDown(WORD& key, TShiftState shift)
{
    if (OnKeyDown)
        OnKeyDown(this, key, shift);
}

void TWinControl::KeyUp(WORD& key, TShiftState shift)
{
    if (OnKeyUp)
        OnKeyUp(this, key, shift);
}

void TWinControl::KeyPress(char& key)
{
    if (OnKeyPress)
        OnKeyPress(this, key);
}

void TWinControl::DoKeyEvent(TMessage& m, bool down)
{
    if (!FControlStyle.Contains(csNoStdEvents)) {
        // The handlers take the key by reference, so a changed key is written back to WParam for
        // the default handler. With csNoStdEvents the events are skipped altogether.
        WORD key = static_cast<WORD>(m.WParam);
        TShiftState shift = KeyDataToShiftState(m.LParam);
        if (down)
            KeyDown(key, shift);
        else
            KeyUp(key, shift);
        // A handler that zeroed the key took it.
        if (key == 0)
            return;
        m.WParam = key;
    }
    DefaultHandler(m);
}

void TWinControl::WMKeyDown(TMessage& m)
{
    DoKeyEvent(m, true);
}

void TWinControl::WMKeyUp(TMessage& m)
{
    DoKeyEvent(m, false);
}

void TWinControl::WMChar(TMessage& m)
{
    if (!FControlStyle.Contains(csNoStdEvents)) {
        char c = static_cast<char>(m.WParam);
        KeyPress(c);
        if (c == 0)
            return;
        // Going through unsigned char prevents sign extension: where char is signed, 0xE9 stays
        // 0xE9 instead of filling the upper bits of WParam.
        m.WParam = static_cast<unsigned char>(c);
    }
    DefaultHandler(m);
}

// The application's loop offers key messages here before it dispatches them: the form's
// short-cuts first, then dialog keys (Tab...) that the control does not want itself.
void TWinControl::CNKeyDown(TMessage& m)
{
    // A result of 1 means the key was taken. It is set up front so that each early return reports
    // it, and cleared at the end if nobody wanted the key.
    m.Result = 1;
    TWinControl* top = TopParent();
    // Subtracting CN_BASE gives IsShortCut the original window message number.
    TWMKey key{m.Msg - CN_BASE, static_cast<WORD>(m.WParam), m.LParam, 0};
    if (top->IsShortCut(key))
        return;
    if (Perform(CM_CHILDKEY, m.WParam, reinterpret_cast<LPARAM>(this)) != 0)
        return;
    // Other keys leave the mask at 0 and are never offered as dialog keys.
    LRESULT mask = 0;
    switch (m.WParam) {
    case VK_TAB: mask = DLGC_WANTTAB; break;
    case VK_LEFT:
    case VK_RIGHT:
    case VK_UP:
    case VK_DOWN: mask = DLGC_WANTARROWS; break;
    case VK_RETURN:
    case VK_EXECUTE:
    case VK_ESCAPE:
    case VK_CANCEL: mask = DLGC_WANTALLKEYS; break;
    }
    // The control has first claim: a nonzero CM_WANTSPECIALKEY or the matching bit in its dialog
    // code keeps the key from the form. A control answering DLGC_WANTTAB thus gets Tab as an
    // ordinary key.
    if (mask && Perform(CM_WANTSPECIALKEY, m.WParam, 0) == 0 && (Perform(WM_GETDLGCODE, 0, 0) & mask) == 0 &&
        top->Perform(CM_DIALOGKEY, m.WParam, m.LParam) != 0)
        return;
    m.Result = 0;
}

void TWinControl::CNChar(TMessage& m)
{
    m.Result = 1;
    // A control that wants characters keeps them; the top-level control is asked only about the
    // rest.
    if ((Perform(WM_GETDLGCODE, 0, 0) & DLGC_WANTCHARS) == 0 && TopParent()->Perform(CM_DIALOGCHAR, m.WParam, m.LParam) != 0)
        return;
    m.Result = 0;
}

void TWinControl::CMDialogKey(TMessage& m)
{
    // The children are asked in turn until one sets Result.
    Broadcast(m);
}

void TWinControl::CMDialogChar(TMessage& m)
{
    Broadcast(m);
}

// ---------------------------------------------------------------------------------------------
// Mouse

void TWinControl::TrackMouseLeave()
{
    // Windows ends a tracking request once it has sent WM_MOUSELEAVE. The flag avoids asking again
    // while one is pending, and WMMouseLeave clears it so that the next call can renew it.
    if (FTrackingMouse || !FHandle)
        return;
    TRACKMOUSEEVENT t{sizeof t, TME_LEAVE, FHandle, 0};
    if (_TrackMouseEvent(&t))
        FTrackingMouse = true;
}

void TWinControl::WMMouseLeave(TMessage& m)
{
    FTrackingMouse = false;
    TControl* current = MouseControl();
    // A child without a window gets no leave message of its own, so leaving this window also ends
    // its hold on the mouse. A child with a window is left alone.
    if (current == this || (current && current->FParent == this && !Is<TWinControl>(current)))
        SetMouseControl(nullptr);
    DefaultHandler(m);
}

void TWinControl::WMSetCursor(TMessage& m)
{
    if (LOWORD(m.LParam) == HTCLIENT) {
        POINT p;
        GetCursorPos(&p);
        // The child under the pointer chooses first, then this control; if both say crDefault, the
        // default handler decides.
        TCursor cursor = crDefault;
        if (TControl* control = ControlAtPos(ScreenToClient(p), false))
            cursor = control->Cursor();
        if (cursor == crDefault)
            cursor = Cursor();
        if (cursor != crDefault) {
            ::SetCursor(CursorHandle(cursor));
            m.Result = 1;
            return;
        }
    }
    DefaultHandler(m);
}
