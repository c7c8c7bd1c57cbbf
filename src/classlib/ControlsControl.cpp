// TControl: the windowless control, its messages, mouse handling, action link and the global
// mouse and capture state.
#include "Controls.h"

#include <algorithm>

namespace {

// Both pointers are borrowed, never owned. BeforeDestruction and the destructor clear them for a
// dying control, because a stale pointer here would receive the next mouse message.
TControl* GMouseControl = nullptr;
TControl* GCaptureControl = nullptr;

const TTypeInfo* BorderStyleInfo()
{
    // Built on the first call and kept until the program ends, so the returned address stays valid
    // for callers that store it.
    static const TTypeInfo info = MakeEnumTypeInfo("TBorderStyle", "bsNone, bsSingle");
    return &info;
}

} // namespace

const TTypeInfo* BorderStyleTypeInfo()
{
    return BorderStyleInfo();
}

TShiftState KeysToShiftState(WORD keys)
{
    // The first five flags come from the message itself. With keys = 0x0005 (MK_SHIFT and
    // MK_LBUTTON) the result is ssShift and ssLeft.
    TShiftState s;
    if (keys & MK_SHIFT)
        s.Include(ssShift);
    if (keys & MK_CONTROL)
        s.Include(ssCtrl);
    if (keys & MK_LBUTTON)
        s.Include(ssLeft);
    if (keys & MK_RBUTTON)
        s.Include(ssRight);
    if (keys & MK_MBUTTON)
        s.Include(ssMiddle);
    // Mouse messages carry no Alt flag, so it is read from the keyboard. GetKeyState sets the high
    // bit of its SHORT for a key that is down, which makes the value negative; the toggle bit does
    // not.
    if (GetKeyState(VK_MENU) < 0)
        s.Include(ssAlt);
    return s;
}

TShiftState KeyDataToShiftState(LPARAM keyData)
{
    TShiftState s;
    if (GetKeyState(VK_SHIFT) < 0)
        s.Include(ssShift);
    if (GetKeyState(VK_CONTROL) < 0)
        s.Include(ssCtrl);
    // Bit 29 of a key message: Alt was down.
    if (keyData & 0x20000000)
        s.Include(ssAlt);
    return s;
}

TShiftState KeyboardStateToShiftState()
{
    // Passing 0 leaves bit 29 clear, so this call adds Shift and Ctrl but not Alt. With no message
    // to take Alt from, the next test asks the keyboard for it.
    TShiftState s = KeyDataToShiftState(0);
    if (GetKeyState(VK_MENU) < 0)
        s.Include(ssAlt);
    if (GetKeyState(VK_LBUTTON) < 0)
        s.Include(ssLeft);
    if (GetKeyState(VK_RBUTTON) < 0)
        s.Include(ssRight);
    if (GetKeyState(VK_MBUTTON) < 0)
        s.Include(ssMiddle);
    return s;
}

TControl* MouseControl()
{
    return GMouseControl;
}

// Optional hook, called after the leave and enter messages. It also gets nullptr when the control
// under the mouse is destroyed, so a listener must accept null.
std::function<void(TControl*)> MouseControlChanged;

// The control under the mouse changed: the old one hears CM_MOUSELEAVE, the new one
// CM_MOUSEENTER. Driven by WM_MOUSEMOVE and WM_MOUSELEAVE, so it works in any message loop.
void SetMouseControl(TControl* control)
{
    if (control == GMouseControl)
        return;
    TControl* old = GMouseControl;
    // Stored before any message goes out, so a leave handler that asks MouseControl() sees the new
    // control, and a nested call to SetMouseControl starts from the right state.
    GMouseControl = control;
    if (old)
        old->Perform(CM_MOUSELEAVE, 0, 0);
    // The leave handler may already have moved on.
    if (control && GMouseControl == control)
        control->Perform(CM_MOUSEENTER, 0, 0);
    // The same test again, since the enter handler can change the control too. The nested call has
    // then already reported the newer one.
    if (MouseControlChanged && GMouseControl == control)
        MouseControlChanged(control);
}

namespace {

// A control that goes is no longer under the mouse; nobody is told it left.
void ForgetMouseControl(TControl* control)
{
    if (GMouseControl != control)
        return;
    GMouseControl = nullptr;
    if (MouseControlChanged)
        MouseControlChanged(nullptr);
}

} // namespace

TControl* GetCaptureControl()
{
    // The capture may have gone to another window meanwhile.
    if (GCaptureControl) {
        HWND capture = GetCapture();
        // Windows knows only windows as capture holders. A windowless control borrows its parent's
        // window, so that is the handle to compare with.
        TWinControl* holder = Is<TWinControl>(GCaptureControl) ? static_cast<TWinControl*>(GCaptureControl)
                                                                : GCaptureControl->Parent();
        // HandleAllocated is tested before Handle(), so a holder without a window simply counts as
        // having lost the capture. The stale pointer is dropped here, on the next query, not at
        // the moment the capture moves.
        if (!holder || !holder->HandleAllocated() || capture != holder->Handle())
            GCaptureControl = nullptr;
    }
    return GCaptureControl;
}

void SetCaptureControl(TControl* control)
{
    // Cleared before ReleaseCapture, which sends WM_CAPTURECHANGED at once; code run by that
    // message must not find the old holder still recorded.
    GCaptureControl = nullptr;
    ReleaseCapture();
    if (!control)
        return;
    if (auto* win = dynamic_cast<TWinControl*>(control))
        SetCapture(win->Handle());
    else if (control->Parent())
        SetCapture(control->Parent()->Handle());
    else
        return;
    // Recorded only once a window really has the capture. A windowless control without a parent
    // returns above and leaves no holder at all.
    GCaptureControl = control;
}

// ---------------------------------------------------------------------------------------------

KV_REGISTER(TControlActionLink, c) {}

void TControlActionLink::AssignClient(TObject* client)
{
    // A client that is not a TControl gives null here, and the methods below use FClient without
    // testing it, so the link must be attached to a control.
    FClient = dynamic_cast<TControl*>(client);
}

namespace {

TCustomAction* CustomAction(TBasicAction* action)
{
    return dynamic_cast<TCustomAction*>(action);
}

} // namespace

bool TControlActionLink::IsCaptionLinked()
{
    // A property counts as linked only while control and action hold equal values. Once the
    // caption is changed on the control alone, the link stops overwriting it. The base test comes
    // first, so the cast action is dereferenced only if that test passes.
    return TActionLink::IsCaptionLinked() && FClient->Caption() == CustomAction(FAction)->Caption();
}

bool TControlActionLink::IsEnabledLinked()
{
    return TActionLink::IsEnabledLinked() && FClient->Enabled() == CustomAction(FAction)->Enabled();
}

bool TControlActionLink::IsHintLinked()
{
    return TActionLink::IsHintLinked() && FClient->Hint() == CustomAction(FAction)->Hint();
}

bool TControlActionLink::IsVisibleLinked()
{
    return TActionLink::IsVisibleLinked() && FClient->Visible() == CustomAction(FAction)->Visible();
}

bool TControlActionLink::IsOnExecuteLinked()
{
    // OnExecute belongs to TBasicAction, so unlike the tests above this one needs no
    // TCustomAction.
    return FAction && FClient->OnClick == FAction->OnExecute;
}

void TControlActionLink::SetCaption(const AnsiString& value)
{
    // The action must still hold its old caption when this runs. If both say "Open" and value is
    // "Load", the control follows; if the action already said "Load", the comparison would fail
    // and the control would keep "Open".
    if (IsCaptionLinked())
        FClient->SetCaption(value);
}

void TControlActionLink::SetEnabled(bool value)
{
    if (IsEnabledLinked())
        FClient->SetEnabled(value);
}

void TControlActionLink::SetHint(const AnsiString& value)
{
    if (IsHintLinked())
        FClient->SetHint(value);
}

void TControlActionLink::SetVisible(bool value)
{
    if (IsVisibleLinked())
        FClient->SetVisible(value);
}

// ---------------------------------------------------------------------------------------------

KV_REGISTER(TControl, c)
{
    c.Property("Left", &TControl::Left, &TControl::SetLeft);
    c.Property("Top", &TControl::Top, &TControl::SetTop);
    c.Property("Width", &TControl::Width, &TControl::SetWidth);
    c.Property("Height", &TControl::Height, &TControl::SetHeight);
    c.Property("Align", &TControl::Align, &TControl::SetAlign).Default(alNone);
    c.Property("Anchors", &TControl::Anchors, &TControl::SetAnchors).Default((TAnchors{akLeft, akTop}).Bits());
    // The Stored predicates keep a value out of the stream when it is the default or comes from
    // the linked action, so a later change to the action is not masked by an old stored copy.
    c.Property("Visible", &TControl::Visible, &TControl::SetVisible).Stored(&TControl::IsVisibleStored);
    c.Property("Enabled", &TControl::Enabled, &TControl::SetEnabled).Stored(&TControl::IsEnabledStored);
    c.Property("Hint", &TControl::Hint, &TControl::SetHint).Stored(&TControl::IsHintStored);
    c.Property("ShowHint", &TControl::ShowHint, &TControl::SetShowHint).Stored(&TControl::IsShowHintStored);
    c.Property("ParentShowHint", &TControl::ParentShowHint, &TControl::SetParentShowHint).Default(1);
    c.Property("Color", &TControl::Color, &TControl::SetColor, &ColorTypeInfo).Stored(&TControl::IsColorStored);
    c.Property("ParentColor", &TControl::ParentColor, &TControl::SetParentColor);
    c.Property("Font", &TControl::Font, &TControl::SetFont).Stored(&TControl::IsFontStored);
    c.Property("ParentFont", &TControl::ParentFont, &TControl::SetParentFont).Default(1);
    c.Property("Cursor", &TControl::Cursor, &TControl::SetCursor).Default(crDefault);
    c.Property("BiDiMode", &TControl::BiDiMode, &TControl::SetBiDiMode).Default(bdLeftToRight);
    c.Property("ParentBiDiMode", &TControl::ParentBiDiMode, &TControl::SetParentBiDiMode).Default(1);
    c.Property("Action", &TControl::Action, &TControl::SetAction);
    c.Property("OnClick", &TControl::OnClick);
    c.Property("OnDblClick", &TControl::OnDblClick);
    c.Property("OnResize", &TControl::OnResize);
    c.Property("OnMouseDown", &TControl::OnMouseDown);
    c.Property("OnMouseUp", &TControl::OnMouseUp);
    c.Property("OnMouseMove", &TControl::OnMouseMove);
    c.Property("OnMouseEnter", &TControl::OnMouseEnter);
    c.Property("OnMouseLeave", &TControl::OnMouseLeave);

    // Perform and the window procedure reach these handlers through WndProc and Dispatch. A new WM
    // or CM handler needs an entry here to be called.
    c.Message(WM_LBUTTONDOWN, &TControl::WMLButtonDown);
    c.Message(WM_RBUTTONDOWN, &TControl::WMRButtonDown);
    c.Message(WM_MBUTTONDOWN, &TControl::WMMButtonDown);
    c.Message(WM_LBUTTONDBLCLK, &TControl::WMLButtonDblClk);
    c.Message(WM_LBUTTONUP, &TControl::WMLButtonUp);
    c.Message(WM_RBUTTONUP, &TControl::WMRButtonUp);
    c.Message(WM_MBUTTONUP, &TControl::WMMButtonUp);
    c.Message(WM_MOUSEMOVE, &TControl::WMMouseMove);
    c.Message(WM_CANCELMODE, &TControl::WMCancelMode);
    c.Message(WM_WINDOWPOSCHANGED, &TControl::WMWindowPosChanged);
    c.Message(CM_ENABLEDCHANGED, &TControl::CMEnabledChanged);
    c.Message(CM_VISIBLECHANGED, &TControl::CMVisibleChanged);
    c.Message(CM_FONTCHANGED, &TControl::CMFontChanged);
    c.Message(CM_COLORCHANGED, &TControl::CMColorChanged);
    c.Message(CM_PARENTFONTCHANGED, &TControl::CMParentFontChanged);
    c.Message(CM_PARENTCOLORCHANGED, &TControl::CMParentColorChanged);
    c.Message(CM_PARENTSHOWHINTCHANGED, &TControl::CMParentShowHintChanged);
    c.Message(CM_PARENTBIDIMODECHANGED, &TControl::CMParentBiDiModeChanged);
    c.Message(CM_MOUSEENTER, &TControl::CMMouseEnter);
    c.Message(CM_MOUSELEAVE, &TControl::CMMouseLeave);
    c.Message(CM_HITTEST, &TControl::CMHitTest);
    c.Message(CM_TEXTCHANGED, &TControl::CMTextChanged);
    c.Message(CM_SYSCOLORCHANGE, &TControl::CMSysColorChange);
}

TControl::TControl(TComponent* owner) : TComponent(owner), FFont(New<TFont>())
{
    // WindowProc is a variable, not a fixed call, so it can be replaced to see messages before
    // WndProc does. Perform goes through it for that reason.
    WindowProc = TWndMethod(this, &TControl::WndProc);
    // Hooked up after the font exists, so creating it does not count as a change, which would
    // clear FParentFont.
    FFont->OnChange = TNotifyEvent(this, &TControl::FontChanged);
    FControlStyle = {csCaptureMouse, csClickEvents, csSetCaption, csDoubleClicks};
}

TControl::~TControl()
{
    // Normally done by BeforeDestruction; a control deleted without Free still leaves its
    // parent's lists and the global state behind it clean.
    ForgetMouseControl(this);
    if (GCaptureControl == this)
        GCaptureControl = nullptr;
    if (FParent)
        FParent->RemoveControl(this);
}

void TControl::BeforeDestruction()
{
    Destroying();
    ForgetMouseControl(this);
    // Must come before SetParent(nullptr). For a windowless control GetCaptureControl finds the
    // window through the parent; without one it would report no holder, and Windows would keep the
    // capture on the parent's window.
    if (GetCaptureControl() == this)
        SetCaptureControl(nullptr);
    SetParent(nullptr);
    FActionLink.reset();
    TComponent::BeforeDestruction();
}

LRESULT TControl::Perform(UINT msg, WPARAM wParam, LPARAM lParam)
{
    // Sent synchronously, without the message queue: the handlers have finished when this returns,
    // and Result is 0 unless one of them set it.
    TMessage m{msg, wParam, lParam, 0};
    WindowProc(m);
    return m.Result;
}

void TControl::WndProc(TMessage& message)
{
    Dispatch(message);
}

void TControl::DefaultHandler(TMessage& message)
{
    // A windowless control keeps its text itself.
    switch (message.Msg) {
    case WM_GETTEXT: {
        auto* buffer = reinterpret_cast<char*>(message.LParam);
        // WParam is the buffer size including the terminating zero. For the text "Hello" and
        // WParam 4, n is 3 and the buffer receives "Hel" plus the zero. WParam 0 is handled apart,
        // as 0 - 1 would wrap to a huge size.
        size_t n = std::min(FText.size(), message.WParam ? static_cast<size_t>(message.WParam) - 1 : 0);
        if (buffer && message.WParam) {
            std::memcpy(buffer, FText.data(), n);
            buffer[n] = 0;
        }
        message.Result = static_cast<LRESULT>(n);
        break;
    }
    case WM_GETTEXTLENGTH:
        message.Result = static_cast<LRESULT>(FText.size());
        break;
    case WM_SETTEXT:
        // A null LParam empties the text. The string is copied, so the sender's buffer need only
        // live for the duration of the message.
        FText = message.LParam ? reinterpret_cast<const char*>(message.LParam) : "";
        message.Result = TRUE;
        break;
    }
}

// ---------------------------------------------------------------------------------------------
// Parent and bounds

void TControl::SetParent(TWinControl* parent)
{
    if (parent == FParent)
        return;
    if (parent == this)
        throw EInvalidOperation("A control cannot have itself as its parent");
    // FParent is not written here: RemoveControl and InsertControl do the bookkeeping. The old
    // parent lets go first, so the control is never in two lists.
    if (FParent)
        FParent->RemoveControl(this);
    if (parent)
        parent->InsertControl(this);
}

TComponent* TControl::GetParentComponent() const
{
    return FParent;
}

void TControl::SetParentComponent(TComponent* parent)
{
    // A null parent or one that is not a TWinControl is ignored and leaves the current parent in
    // place; use SetParent(nullptr) to detach.
    if (auto* win = dynamic_cast<TWinControl*>(parent))
        SetParent(win);
}

void TControl::SetBounds(int left, int top, int width, int height)
{
    // Negative sizes become 0 before the comparison, so asking for width -5 on a control of width
    // 0 counts as no change.
    width = std::max(width, 0);
    height = std::max(height, 0);
    if (left == FLeft && top == FTop && width == FWidth && height == FHeight)
        return;
    bool resized = width != FWidth || height != FHeight;
    // Invalidates the old rectangle while the fields still describe it. It is passed as not opaque
    // because the control may move away, and the parent must then erase what it uncovers.
    InvalidateControl(FVisible, false);
    FLeft = left;
    FTop = top;
    FWidth = width;
    FHeight = height;
    // The rules are taken from the new bounds before RequestAlign, so the parent lays the control
    // out from its new place and not from the old one.
    UpdateAnchorRules();
    Invalidate();
    RequestAlign();
    if (resized && !ComponentState().Contains(csLoading))
        Resize();
}

TRect TControl::ClientRect()
{
    return Rect(0, 0, FWidth, FHeight);
}

void TControl::SetClientWidth(int v)
{
    // Keeps the difference between outer and client width. With width 100 and client width 96,
    // asking for 50 sets the width to 54.
    SetWidth(v + FWidth - ClientWidth());
}

void TControl::SetClientHeight(int v)
{
    SetHeight(v + FHeight - ClientHeight());
}

TPoint TControl::ClientOrigin()
{
    if (!FParent)
        throw EInvalidOperation(Format("Control '%s' has no parent window", Name()));
    // Walks up the parents, each adding its own offset, until a control that knows its screen
    // position answers.
    TPoint p = FParent->ClientOrigin();
    return Point(p.x + FLeft, p.y + FTop);
}

TPoint TControl::ClientToScreen(TPoint p)
{
    TPoint o = ClientOrigin();
    return Point(p.x + o.x, p.y + o.y);
}

TPoint TControl::ScreenToClient(TPoint p)
{
    TPoint o = ClientOrigin();
    return Point(p.x - o.x, p.y - o.y);
}

void TControl::SetAlign(TAlign align)
{
    if (align == FAlign)
        return;
    TAlign old = FAlign;
    FAlign = align;
    // An aligned control is anchored to the edges it sticks to.
    switch (align) {
    case alTop: FAnchors = {akLeft, akTop, akRight}; break;
    case alBottom: FAnchors = {akLeft, akRight, akBottom}; break;
    case alLeft: FAnchors = {akLeft, akTop, akBottom}; break;
    case alRight: FAnchors = {akRight, akTop, akBottom}; break;
    case alClient: FAnchors = {akLeft, akTop, akRight, akBottom}; break;
    default:
        // Leaving an aligned state returns to the default anchors, so alTop to alNone drops
        // akRight. Coming from alNone, the anchors already chosen are kept.
        if (old != alNone)
            FAnchors = {akLeft, akTop};
        break;
    }
    RequestAlign();
}

void TControl::SetAnchors(TAnchors anchors)
{
    if (anchors == FAnchors)
        return;
    FAnchors = anchors;
    UpdateAnchorRules();
}

void TControl::UpdateAnchorRules()
{
    // Bounds set by the parent's own layout must not become the new reference, or the gaps it
    // works from would shift with every pass. While loading, the parent's size may not be final;
    // Loaded calls this again.
    if (!FParent || FParent->FControlState.Contains(csAligning) || ComponentState().Contains(csLoading))
        return;
    TRect client = FParent->ClientRect();
    FAnchorParentSize = TSize(client.Width(), client.Height());
    // Left/top: the centre (for neither edge); right/bottom: the gaps to the far edges.
    FAnchorRules = Rect(FLeft + FWidth / 2, FTop + FHeight / 2, client.Width() - (FLeft + FWidth),
                        client.Height() - (FTop + FHeight));
}

void TControl::RequestAlign()
{
    if (FParent)
        FParent->Realign();
}

void TControl::SetVisible(bool v)
{
    if (v == FVisible)
        return;
    // Called while FVisible still has the old value, so an override can react, or throw, before
    // anything has changed.
    VisibleChanging();
    FVisible = v;
    Perform(CM_VISIBLECHANGED, v, 0);
    RequestAlign();
}

bool TControl::IsShowing()
{
    return FVisible && (!FParent || FParent->IsShowing());
}

void TControl::SetEnabled(bool v)
{
    if (v == FEnabled)
        return;
    FEnabled = v;
    Perform(CM_ENABLEDCHANGED, 0, 0);
}

AnsiString TControl::GetText() const
{
    return FText;
}

void TControl::SetText(const AnsiString& v)
{
    // Equal text sends nothing, so CM_TEXTCHANGED means a real change. The text goes out as
    // WM_SETTEXT and is stored by whoever handles that message, here DefaultHandler.
    if (GetText() == v)
        return;
    Perform(WM_SETTEXT, 0, reinterpret_cast<LPARAM>(v.c_str()));
    Perform(CM_TEXTCHANGED, 0, 0);
}

void TControl::SetColor(TColor color)
{
    // Setting the same colour still matters while it is inherited: it turns the colour into the
    // control's own and clears FParentColor.
    if (color == FColor && !FParentColor)
        return;
    FColor = color;
    FParentColor = false;
    Perform(CM_COLORCHANGED, 0, 0);
}

void TControl::SetParentColor(bool v)
{
    if (v == FParentColor)
        return;
    FParentColor = v;
    // Turning the flag on fetches the parent's colour at once; turning it off keeps the current
    // one. During reading the fetch waits for Loaded. The other Parent setters follow the same
    // pattern.
    if (FParent && v && !ComponentState().Contains(csReading))
        Perform(CM_PARENTCOLORCHANGED, 0, 0);
}

void TControl::FontChanged(TObject*)
{
    // Runs for changes made to the font object itself, so altering just its size also ends the
    // inheritance.
    FParentFont = false;
    Perform(CM_FONTCHANGED, 0, 0);
}

void TControl::SetParentFont(bool v)
{
    if (v == FParentFont)
        return;
    FParentFont = v;
    if (FParent && v && !ComponentState().Contains(csReading))
        Perform(CM_PARENTFONTCHANGED, 0, 0);
}

void TControl::SetShowHint(bool v)
{
    if (v == FShowHint && !FParentShowHint)
        return;
    FShowHint = v;
    FParentShowHint = false;
    Perform(CM_SHOWHINTCHANGED, 0, 0);
}

void TControl::SetParentShowHint(bool v)
{
    if (v == FParentShowHint)
        return;
    FParentShowHint = v;
    if (FParent && v && !ComponentState().Contains(csReading))
        Perform(CM_PARENTSHOWHINTCHANGED, 0, 0);
}

void TControl::SetCursor(TCursor cursor)
{
    if (cursor == FCursor)
        return;
    FCursor = cursor;
    Perform(CM_CURSORCHANGED, 0, 0);
}

void TControl::SetBiDiMode(TBiDiMode mode)
{
    if (mode == FBiDiMode && !FParentBiDiMode)
        return;
    FBiDiMode = mode;
    FParentBiDiMode = false;
    Invalidate();
}

void TControl::SetParentBiDiMode(bool v)
{
    if (v == FParentBiDiMode)
        return;
    FParentBiDiMode = v;
    if (FParent && v && !ComponentState().Contains(csReading))
        Perform(CM_PARENTBIDIMODECHANGED, 0, 0);
}

UINT TControl::DrawTextBiDiModeFlags(UINT flags) const
{
    if (UseRightToLeftAlignment()) {
        // Left and right alignment swap; centred stays.
        if ((flags & (DT_CENTER | DT_RIGHT)) == 0)
            flags |= DT_RIGHT;
        else if (flags & DT_RIGHT)
            flags &= ~DT_RIGHT;
    }
    if (UseRightToLeftReading())
        flags |= DT_RTLREADING;
    return flags;
}

bool TControl::IsCaptionStored() const
{
    return !FActionLink || !FActionLink->IsCaptionLinked();
}

bool TControl::IsHintStored() const
{
    return !FActionLink || !FActionLink->IsHintLinked();
}

bool TControl::IsEnabledStored() const
{
    // True is the default, so only a disabled control that does not follow its action is written.
    return (!FActionLink || !FActionLink->IsEnabledLinked()) && !FEnabled;
}

bool TControl::IsVisibleStored() const
{
    return (!FActionLink || !FActionLink->IsVisibleLinked()) && !FVisible;
}

// ---------------------------------------------------------------------------------------------
// Actions

TBasicAction* TControl::Action() const
{
    return FActionLink ? FActionLink->Action() : nullptr;
}

void TControl::SetAction(TBasicAction* action)
{
    if (!action) {
        // Drops only the link. The caption, hint and other values taken from the action stay on
        // the control.
        FActionLink.reset();
        return;
    }
    if (!FActionLink)
        FActionLink.reset(New<TControlActionLink>(this));
    FActionLink->SetAction(action);
    ActionChange(action, ComponentState().Contains(csLoading));
    // Asks to be told when the action is destroyed; Notification then clears the link, which would
    // otherwise point to a dead action.
    action->FreeNotification(this);
}

void TControl::ActionChange(TObject* sender, bool checkDefaults)
{
    auto* action = dynamic_cast<TCustomAction*>(sender);
    if (!action)
        return;
    // With checkDefaults only properties still at their default are filled in, so values read from
    // the stream win over the action's. A caption equal to the component's name counts as default.
    if (!checkDefaults || Caption().empty() || Caption() == Name())
        SetCaption(action->Caption());
    if (!checkDefaults || FEnabled)
        SetEnabled(action->Enabled());
    if (!checkDefaults || FHint.empty())
        SetHint(action->Hint());
    if (!checkDefaults || FVisible)
        SetVisible(action->Visible());
    if (!checkDefaults || !OnClick)
        OnClick = action->OnExecute;
}

void TControl::Notification(TComponent* component, TOperation operation)
{
    TComponent::Notification(component, operation);
    if (operation == opRemove && component && component == Action())
        SetAction(nullptr);
}

void TControl::Loaded()
{
    TComponent::Loaded();
    // What the parent gives was held back while the stream was read.
    if (FParent) {
        Perform(CM_PARENTCOLORCHANGED, 0, 0);
        Perform(CM_PARENTFONTCHANGED, 0, 0);
        Perform(CM_PARENTSHOWHINTCHANGED, 0, 0);
        Perform(CM_PARENTBIDIMODECHANGED, 0, 0);
    }
    // Comes after the stream is read, with checkDefaults true, so customised values survive. The
    // anchor rules follow last, as they were skipped while loading.
    if (TBasicAction* action = Action())
        ActionChange(action, true);
    UpdateAnchorRules();
}

void TControl::Click()
{
    TBasicAction* action = Action();
    // An OnClick of the control's own replaces the action. If it equals OnExecute, or is empty,
    // the click goes through the link instead, so the handler runs once and not twice.
    if (OnClick && action && !(OnClick == action->OnExecute))
        OnClick(this);
    else if (FActionLink)
        FActionLink->Execute(this);
    else if (OnClick)
        OnClick(this);
}

void TControl::DblClick()
{
    if (OnDblClick)
        OnDblClick(this);
}

void TControl::Resize()
{
    if (OnResize)
        OnResize(this);
}

// ---------------------------------------------------------------------------------------------
// Painting through the parent

HDC TControl::GetDeviceContext(HWND& wnd)
{
    if (!FParent)
        throw EInvalidOperation(Format("Control '%s' has no parent window", Name()));
    HDC dc = FParent->GetDeviceContext(wnd);
    POINT org;
    GetWindowOrgEx(dc, &org);
    // Shifts the origin so that (0, 0) is the control's corner. With parent origin (0, 0) and the
    // control at (10, 20), the new origin is (-10, -20). The clip rectangle after it is in the
    // control's coordinates and so depends on this order.
    SetWindowOrgEx(dc, org.x - FLeft, org.y - FTop, nullptr);
    IntersectClipRect(dc, 0, 0, FWidth, FHeight);
    return dc;
}

void TControl::InvalidateControl(bool isVisible, bool isOpaque)
{
    if ((isVisible || ComponentState().Contains(csDesigning)) && FParent && FParent->HandleAllocated()) {
        RECT r = BoundsRect();
        // The background is erased only if the control leaves parts of it visible and the parent
        // does not paint through a buffer; otherwise erasing would just flicker.
        InvalidateRect(FParent->Handle(), &r, !(isOpaque || FParent->DoubleBuffered()));
    }
}

void TControl::Invalidate()
{
    InvalidateControl(FVisible, FControlStyle.Contains(csOpaque));
}

void TControl::Update()
{
    if (FParent)
        FParent->Update();
}

void TControl::Repaint()
{
    if (!FParent || !FParent->HandleAllocated() || !(FVisible || ComponentState().Contains(csDesigning)))
        return;
    // An opaque control covers its whole rectangle and can be painted straight away. Any other
    // needs the parent's background under it first, so it goes through the parent's normal paint.
    if (FControlStyle.Contains(csOpaque)) {
        HDC dc = GetDC(FParent->Handle());
        // Saved because the clip region set next must be undone before the DC is given back.
        int saved = SaveDC(dc);
        IntersectClipRect(dc, FLeft, FTop, FLeft + FWidth, FTop + FHeight);
        FParent->PaintControls(dc, this);
        RestoreDC(dc, saved);
        ReleaseDC(FParent->Handle(), dc);
    } else {
        Invalidate();
        Update();
    }
}

void TControl::SetZOrder(bool topMost)
{
    if (!FParent)
        return;
    if (controls_detail::MoveInZOrder(FParent->FControls, this, topMost))
        Invalidate();
}

void TControl::BringToFront()
{
    SetZOrder(true);
}

void TControl::SendToBack()
{
    SetZOrder(false);
}

// ---------------------------------------------------------------------------------------------
// Mouse

void TControl::SetMouseCapture(bool v)
{
    if (v == MouseCapture())
        return;
    SetCaptureControl(v ? this : nullptr);
}

void TControl::SendCancelMode(TControl* sender)
{
    // A control with the capture elsewhere gives it up before another takes the mouse.
    TControl* capture = GetCaptureControl();
    if (capture && capture != sender)
        capture->Perform(WM_CANCELMODE, 0, 0);
}

void TControl::MouseDown(TMouseButton button, TShiftState shift, int x, int y)
{
    if (OnMouseDown)
        OnMouseDown(this, button, shift, x, y);
}

void TControl::MouseMove(TShiftState shift, int x, int y)
{
    if (OnMouseMove)
        OnMouseMove(this, shift, x, y);
}

void TControl::MouseUp(TMouseButton button, TShiftState shift, int x, int y)
{
    if (OnMouseUp)
        OnMouseUp(this, button, shift, x, y);
}

void TControl::DoMouseDown(TMessage& m, TMouseButton button, TShiftState shift)
{
    // csNoStdEvents silences only the mouse events; capture and click handling in the callers go
    // on.
    if (!FControlStyle.Contains(csNoStdEvents))
        MouseDown(button, KeysToShiftState(static_cast<WORD>(m.WParam)) + shift,
                  static_cast<short>(LOWORD(m.LParam)), static_cast<short>(HIWORD(m.LParam)));
}

void TControl::DoMouseUp(TMessage& m, TMouseButton button)
{
    if (!FControlStyle.Contains(csNoStdEvents))
        MouseUp(button, KeysToShiftState(static_cast<WORD>(m.WParam)), static_cast<short>(LOWORD(m.LParam)),
                static_cast<short>(HIWORD(m.LParam)));
}

void TControl::WMLButtonDown(TMessage& m)
{
    // Any other holder must give up the capture before this control takes it below.
    SendCancelMode(this);
    DefaultHandler(m);
    if (FControlStyle.Contains(csCaptureMouse))
        SetMouseCapture(true);
    // Arms the click that WMLButtonUp completes. A release without a press on this control
    // therefore causes no Click.
    if (FControlStyle.Contains(csClickEvents))
        FControlState.Include(csClicked);
    DoMouseDown(m, mbLeft, {});
}

void TControl::WMRButtonDown(TMessage& m)
{
    DefaultHandler(m);
    DoMouseDown(m, mbRight, {});
}

void TControl::WMMButtonDown(TMessage& m)
{
    DefaultHandler(m);
    DoMouseDown(m, mbMiddle, {});
}

void TControl::WMLButtonDblClk(TMessage& m)
{
    SendCancelMode(this);
    DefaultHandler(m);
    if (FControlStyle.Contains(csCaptureMouse))
        SetMouseCapture(true);
    // csClicked is not set here, so the release that ends a double click brings no second Click.
    // The order is down, Click on up, DblClick, then a plain up.
    if (FControlStyle.Contains(csClickEvents))
        DblClick();
    DoMouseDown(m, mbLeft, {ssDouble});
}

void TControl::WMLButtonUp(TMessage& m)
{
    DefaultHandler(m);
    // Released before Click, so a handler that opens a dialog does not run with the mouse still
    // captured.
    if (FControlStyle.Contains(csCaptureMouse))
        SetMouseCapture(false);
    if (FControlState.Contains(csClicked)) {
        // Cleared before Click, so messages handled inside the handler cannot complete the same
        // click twice.
        FControlState.Exclude(csClicked);
        TPoint p(static_cast<short>(LOWORD(m.LParam)), static_cast<short>(HIWORD(m.LParam)));
        // Dragging off the control before letting go cancels the click: on an 80 x 25 control a
        // release at x = -3 calls no Click, but MouseUp still follows.
        if (ClientRect().Contains(p))
            Click();
    }
    DoMouseUp(m, mbLeft);
}

void TControl::WMRButtonUp(TMessage& m)
{
    DefaultHandler(m);
    DoMouseUp(m, mbRight);
}

void TControl::WMMButtonUp(TMessage& m)
{
    DefaultHandler(m);
    DoMouseUp(m, mbMiddle);
}

void TControl::WMMouseMove(TMessage& m)
{
    DefaultHandler(m);
    if (!FControlStyle.Contains(csNoStdEvents))
        MouseMove(KeysToShiftState(static_cast<WORD>(m.WParam)), static_cast<short>(LOWORD(m.LParam)),
                  static_cast<short>(HIWORD(m.LParam)));
}

void TControl::WMCancelMode(TMessage& m)
{
    DefaultHandler(m);
    if (MouseCapture()) {
        SetMouseCapture(false);
        if (FControlState.Contains(csLButtonDown))
            Perform(WM_LBUTTONUP, 0, MAKELPARAM(0xFFFF, 0xFFFF));
    } else
        FControlState.Exclude(csLButtonDown);
}

void TControl::WMWindowPosChanged(TMessage& m)
{
    DefaultHandler(m);
}

// ---------------------------------------------------------------------------------------------
// Component messages

void TControl::CMEnabledChanged(TMessage&)
{
    Invalidate();
}

void TControl::CMVisibleChanged(TMessage&)
{
    // FVisible is already false when hiding, so true is passed to have the area repainted anyway.
    // A hidden control is not treated as opaque, since the parent must erase its place.
    InvalidateControl(true, FVisible && FControlStyle.Contains(csOpaque));
}

void TControl::CMFontChanged(TMessage&)
{
    Invalidate();
}

void TControl::CMColorChanged(TMessage&)
{
    Invalidate();
}

void TControl::CMParentFontChanged(TMessage&)
{
    if (FParentFont && FParent) {
        // Assigning can fire OnChange, and FontChanged then clears FParentFont, so the flag is set
        // again afterwards.
        FFont->Assign(FParent->Font());
        FParentFont = true;
    }
}

void TControl::CMParentColorChanged(TMessage&)
{
    if (FParentColor && FParent) {
        // SetColor treats the value as the control's own and clears FParentColor; without the next
        // line the control would follow its parent only once. The hint and BiDi handlers below
        // restore their flags likewise.
        SetColor(FParent->Color());
        FParentColor = true;
    }
}

void TControl::CMParentShowHintChanged(TMessage&)
{
    if (FParentShowHint && FParent) {
        SetShowHint(FParent->ShowHint());
        FParentShowHint = true;
    }
}

void TControl::CMParentBiDiModeChanged(TMessage&)
{
    if (FParentBiDiMode && FParent) {
        SetBiDiMode(FParent->BiDiMode());
        FParentBiDiMode = true;
    }
}

void TControl::CMMouseEnter(TMessage& m)
{
    // SetMouseControl sends LParam 0. A message with any other LParam neither touches
    // FMouseInClient nor fires the event.
    if (m.LParam)
        return;
    FMouseInClient = true;
    if (OnMouseEnter)
        OnMouseEnter(this);
}

void TControl::CMMouseLeave(TMessage& m)
{
    if (m.LParam)
        return;
    FMouseInClient = false;
    if (OnMouseLeave)
        OnMouseLeave(this);
}

void TControl::CMHitTest(TMessage& m)
{
    m.Result = 1;   // HTCLIENT: the whole rectangle is the control's
}

void TControl::CMTextChanged(TMessage&)
{
    Invalidate();
}

void TControl::CMSysColorChange(TMessage&)
{
    Invalidate();
}
