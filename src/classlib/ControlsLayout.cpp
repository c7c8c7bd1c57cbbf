// TWinControl: its children, bounds, and the layout of aligned and anchored children.
#include "Controls.h"

#include <algorithm>


// Manages a window control's children, its bounds, and the placing of children by alignment and
// anchors. Children are held in two lists, those without a window and those with one, and an index
// runs through the first list and then the second. A change of size leads through Realign to
// AlignChildren, which postpones the work during loading or while alignment is held back, and
// otherwise lets AlignControls dock the aligned children and then apply anchors. Placing a child
// calls its SetBounds, so guards stop a layout from starting again inside itself.
TControl* TWinControl::Controls(int index) const
{
    if (index < 0 || index >= ControlCount())
        TList::Error("List index out of bounds (%d)", index);
    // With two windowless children and three windowed ones, index 3 is FWinControls[1].
    size_t i = static_cast<size_t>(index);
    return i < FControls.size() ? FControls[i] : FWinControls[i - FControls.size()];
}

void TWinControl::InsertControl(TControl* control)
{
    // A windowed child also joins the end of the tab list; a windowless one has no tab position.
    if (auto* win = dynamic_cast<TWinControl*>(control)) {
        FWinControls.push_back(win);
        FTabList.push_back(win);
    } else
        FControls.push_back(control);
    control->FParent = this;
    // While the stream is read, the parent's properties reach the child when it is loaded.
    if (!control->ComponentState().Contains(csReading)) {
        control->Perform(CM_PARENTCOLORCHANGED, 0, 0);
        control->Perform(CM_PARENTFONTCHANGED, 0, 0);
        control->Perform(CM_PARENTSHOWHINTCHANGED, 0, 0);
        control->Perform(CM_PARENTBIDIMODECHANGED, 0, 0);
        if (auto* win = dynamic_cast<TWinControl*>(control)) {
            control->Perform(CM_PARENTCTL3DCHANGED, 0, 0);
            win->UpdateControlState();
        } else if (FHandle)
            control->Invalidate();
        // The anchor rules are brought up to date before the layout, because ApplyAnchors computes
        // from them.
        control->UpdateAnchorRules();
        Realign();
    }
}

void TWinControl::RemoveControl(TControl* control)
{
    if (control->FParent != this)
        return;
    // The child's window is destroyed while the child is still linked to its parent, unless the
    // child is already being destroyed.
    if (auto* win = dynamic_cast<TWinControl*>(control)) {
        if (win->FHandle && !win->ComponentState().Contains(csDestroying))
            win->DestroyHandle();
        FWinControls.erase(std::remove(FWinControls.begin(), FWinControls.end(), win), FWinControls.end());
        FTabList.erase(std::remove(FTabList.begin(), FTabList.end(), win), FTabList.end());
    } else {
        // The area is invalidated before FParent is cleared, while the child can still be related
        // to this window.
        if (FHandle)
            control->InvalidateControl(control->Visible(), false);
        FControls.erase(std::remove(FControls.begin(), FControls.end(), control), FControls.end());
    }
    control->FParent = nullptr;
    if (!ComponentState().Contains(csDestroying))
        Realign();
}

bool TWinControl::ContainsControl(TControl* control)
{
    // The walk starts at the control itself, so a control contains itself; null gives false.
    for (TControl* c = control; c; c = c->FParent)
        if (c == this)
            return true;
    return false;
}

TControl* TWinControl::ControlAtPos(TPoint pos, bool allowDisabled, bool allowWinControls)
{
    auto hit = [&](TControl* c) {
        // At design time a hidden control can still be hit. A disabled one needs allowDisabled in
        // either case.
        if (!(c->Visible() || c->ComponentState().Contains(csDesigning)) || !(c->Enabled() || allowDisabled))
            return false;
        if (!c->BoundsRect().Contains(pos))
            return false;
        // The point is passed relative to the child: (50, 30) over a child at (40, 20) becomes
        // (10, 10). The child may still refuse it by answering 0.
        return c->Perform(CM_HITTEST, 0, MAKELPARAM(pos.x - c->Left(), pos.y - c->Top())) != 0;
    };
    // Windowed children lie in front of windowless ones, so they are tried first. Both lists are
    // searched from the back, because later entries lie on top.
    if (allowWinControls)
        for (auto it = FWinControls.rbegin(); it != FWinControls.rend(); ++it)
            if (hit(*it))
                return *it;
    for (auto it = FControls.rbegin(); it != FControls.rend(); ++it)
        if (hit(*it))
            return *it;
    return nullptr;
}

void TWinControl::Broadcast(TMessage& message)
{
    for (int i = 0; i < ControlCount(); ++i) {
        Controls(i)->WindowProc(message);
        // The first nonzero Result ends the round, so callers start with 0 if the message is meant
        // to reach further children.
        if (message.Result)
            return;
    }
}

void TWinControl::NotifyControls(UINT msg)
{
    TMessage m{msg, 0, 0, 0};
    Broadcast(m);
}

void TWinControl::GetChildren(const std::function<void(TComponent*)>& proc, TComponent* root)
{
    for (int i = 0; i < ControlCount(); ++i) {
        TControl* c = Controls(i);
        // Children owned by another component are left out, even though they sit in this control.
        if (c->Owner() == root)
            proc(c);
    }
}

void TWinControl::SetChildOrder(TComponent* child, int order)
{
    if (auto* win = dynamic_cast<TWinControl*>(child); win && win->FParent == this) {
        auto it = std::find(FWinControls.begin(), FWinControls.end(), win);
        FWinControls.erase(it);
        // The order counts windowless children first, so their number is subtracted: with two of
        // them, order 3 means windowed position 1. The clamp uses the size after removal, which
        // allows the last place.
        order = std::clamp(order - static_cast<int>(FControls.size()), 0, static_cast<int>(FWinControls.size()));
        FWinControls.insert(FWinControls.begin() + order, win);
    } else if (auto* control = dynamic_cast<TControl*>(child); control && control->FParent == this) {
        auto it = std::find(FControls.begin(), FControls.end(), control);
        FControls.erase(it);
        order = std::clamp(order, 0, static_cast<int>(FControls.size()));
        FControls.insert(FControls.begin() + order, control);
    }
}

// ---------------------------------------------------------------------------------------------
// Bounds

TRect TWinControl::ClientRect()
{
    if (FHandle) {
        RECT r;
        ::GetClientRect(FHandle, &r);
        return r;
    }
    // Without a window: the window's frame as its creation parameters will make it.
    TCreateParams params;
    CreateParams(params);
    // Adjusting an empty rectangle yields the frame alone: (-1, -1, 1, 1) takes 2 off each
    // dimension, so a width of 200 leaves 198. A control smaller than its frame gets 0, not a
    // negative size.
    RECT frame{0, 0, 0, 0};
    AdjustWindowRectEx(&frame, params.Style, FALSE, params.ExStyle);
    return Rect(0, 0, std::max(0L, FWidth - (frame.right - frame.left)), std::max(0L, FHeight - (frame.bottom - frame.top)));
}

TPoint TWinControl::ClientOrigin()
{
    if (!FHandle && FParent)
        return TControl::ClientOrigin();
    POINT p{0, 0};
    ::ClientToScreen(Handle(), &p);
    return p;
}

void TWinControl::SetBounds(int left, int top, int width, int height)
{
    width = std::max(width, 0);
    height = std::max(height, 0);
    // Unchanged bounds stop here, so repeated layouts cause no further window moves or alignment
    // requests.
    if (left == FLeft && top == FTop && width == FWidth && height == FHeight)
        return;
    // Without a window, or with a minimised one, the fields are set directly and the resize work
    // that WMSize does otherwise has to be done here.
    if (FHandle && !IsIconic(FHandle)) {
        // The window reports its new bounds back (WM_WINDOWPOSCHANGED, WM_SIZE).
        SetWindowPos(FHandle, nullptr, left, top, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
        UpdateBounds();
    } else {
        bool resized = width != FWidth || height != FHeight;
        FLeft = left;
        FTop = top;
        FWidth = width;
        FHeight = height;
        if (resized) {
            Realign();
            if (!ComponentState().Contains(csLoading))
                Resize();
        }
    }
    // The anchor rules follow the new bounds, so a later parent resize starts from this position.
    UpdateAnchorRules();
    RequestAlign();
}

void TWinControl::WMSize(TMessage& m)
{
    // The fields are refreshed first, so that the layout and the Resize call see the new size.
    UpdateBounds();
    DefaultHandler(m);
    Realign();
    if (!ComponentState().Contains(csLoading))
        Resize();
}

void TWinControl::WMMove(TMessage& m)
{
    UpdateBounds();
    DefaultHandler(m);
}

void TWinControl::WMWindowPosChanged(TMessage& m)
{
    UpdateBounds();
    DefaultHandler(m);
}

// ---------------------------------------------------------------------------------------------
// Alignment and anchors

void TWinControl::Realign()
{
    AlignChildren();
}

void TWinControl::EnableAlign()
{
    // The level counts nested holds, and only the call that brings it to 0 lays out, and then only
    // if a layout was asked for meanwhile. Each call must match one earlier increment, or the
    // level drops below 0.
    if (--FAlignLevel == 0 && FControlState.Contains(csAlignmentNeeded))
        Realign();
}

void TWinControl::AlignChildren()
{
    // Placing children can lead back here. Such a request is dropped, not remembered, since a
    // layout is already running.
    if (FControlState.Contains(csAligning))
        return;
    // The request is noted for EnableAlign. Loaded does not depend on the note, as it calls
    // Realign itself.
    if (FAlignLevel > 0 || ComponentState().Contains(csLoading) || ComponentState().Contains(csDestroying)) {
        FControlState.Include(csAlignmentNeeded);
        return;
    }
    FControlState.Include(csAligning);
    FControlState.Exclude(csAlignmentNeeded);
    try {
        TRect r = ClientRect();
        AlignControls(nullptr, r);
    } catch (...) {
        // If the flag stayed set after an exception, every later layout of this control would
        // return at once.
        FControlState.Exclude(csAligning);
        throw;
    }
    FControlState.Exclude(csAligning);
}

void TWinControl::AlignControls(TControl*, TRect& rect)
{
    AdjustClientRect(rect);
    std::vector<TControl*> done;
    // The order decides the corners: top and bottom take the full width, left and right share the
    // height between them, and alClient gets what remains.
    for (TAlign a : {alTop, alBottom, alLeft, alRight, alClient})
        DoAlign(a, rect, done);
    for (int i = 0; i < ControlCount(); ++i) {
        TControl* c = Controls(i);
        // Children anchored just left and top keep their position whatever the parent's size, so
        // they need no work.
        if (c->FAlign == alNone && c->FVisible && c->FAnchors != TAnchors{akLeft, akTop})
            ApplyAnchors(c);
    }
}

void TWinControl::DoAlign(TAlign align, TRect& rect, std::vector<TControl*>& done)
{
    std::vector<TControl*> list;
    for (int i = 0; i < ControlCount(); ++i) {
        TControl* c = Controls(i);
        if (c->FAlign == align && (c->FVisible || c->ComponentState().Contains(csDesigning)))
            list.push_back(c);
    }
    // Controls of one edge stack in the order of their positions.
    auto key = [align](TControl* c) {
        // Far edges are negated so that the outermost control comes first: of two bottom controls
        // ending at 300 and 280, the keys -300 and -280 put the first at the edge. Equal keys keep
        // the child order, thanks to the stable sort.
        switch (align) {
        case alTop: return c->FTop;
        case alBottom: return -(c->FTop + c->FHeight);
        case alLeft: return c->FLeft;
        case alRight: return -(c->FLeft + c->FWidth);
        default: return 0;
        }
    };
    std::stable_sort(list.begin(), list.end(), [&](TControl* a, TControl* b) { return key(a) < key(b); });
    for (TControl* c : list) {
        int w = c->FWidth, h = c->FHeight;
        switch (align) {
        case alTop:
            c->SetBounds(rect.left, rect.top, rect.Width(), h);
            // Uses the height after SetBounds, not h, since the child may have settled on another
            // size. In a rectangle from 0 to 300, a child 40 high leaves 40 to 300 for the next.
            rect.top += c->FHeight;
            break;
        case alBottom:
            c->SetBounds(rect.left, rect.bottom - h, rect.Width(), h);
            rect.bottom -= c->FHeight;
            break;
        case alLeft:
            c->SetBounds(rect.left, rect.top, w, rect.Height());
            rect.left += c->FWidth;
            break;
        case alRight:
            c->SetBounds(rect.right - w, rect.top, w, rect.Height());
            rect.right -= c->FWidth;
            break;
        case alClient:
            // The rectangle is not reduced, so several alClient children all get the same area.
            c->SetBounds(rect.left, rect.top, rect.Width(), rect.Height());
            break;
        default: break;
        }
        done.push_back(c);
    }
}

void TWinControl::ApplyAnchors(TControl* c)
{
    if (c->FAnchorParentSize.cx < 0)
        return;   // the rules are not known yet (still loading)
    // Anchors measure against the whole client area, not the rectangle left over by the aligned
    // children.
    TRect client = ClientRect();
    int pw = client.Width(), ph = client.Height();
    int left = c->FLeft, top = c->FTop, width = c->FWidth, height = c->FHeight;
    const TAnchors a = c->FAnchors;
    // For a client width of 300 and a right rule of 20: anchored on both sides with left at 10,
    // the width becomes 300 - 10 - 20 = 270; anchored right only with width 50, left becomes 300 -
    // 20 - 50 = 230.
    if (a.Contains(akRight)) {
        if (a.Contains(akLeft))
            width = pw - left - c->FAnchorRules.right;
        else
            left = pw - c->FAnchorRules.right - width;
    } else if (!a.Contains(akLeft) && c->FAnchorParentSize.cx > 0)
        left = MulDiv(c->FAnchorRules.left, pw, c->FAnchorParentSize.cx) - width / 2;
    if (a.Contains(akBottom)) {
        if (a.Contains(akTop))
            height = ph - top - c->FAnchorRules.bottom;
        else
            top = ph - c->FAnchorRules.bottom - height;
    } else if (!a.Contains(akTop) && c->FAnchorParentSize.cy > 0)
        top = MulDiv(c->FAnchorRules.top, ph, c->FAnchorParentSize.cy) - height / 2;
    // The computed size may be negative in a small parent; a windowed child's SetBounds raises it
    // to 0.
    c->SetBounds(left, top, width, height);
}

void TWinControl::Loaded()
{
    TControl::Loaded();
    FixupTabList();
    if (FParent)
        Perform(CM_PARENTCTL3DCHANGED, 0, 0);
    // While csLoading is set, AlignChildren would merely note the request, so the flag must be
    // gone by this point for the layout to happen.
    Realign();
    UpdateControlState();
}
