// TWinControl: the window, its procedure chain, children, focus, keys and the reflection of
// child notifications.
#include "Controls.h"
#include "Themes.h"

#include <algorithm>
#include <commctrl.h>

// An exception raised by a handler stops at the entry from the system.
void HandleWindowException(TObject* sender)
{
    // Call this only from a catch block: std::current_exception and the bare throw both need an
    // exception in flight.
    try {
        if (ApplicationHandleException) {
            ApplicationHandleException(sender, std::current_exception());
            return;
        }
        // Without an application handler the exception is raised again just to reach the catches
        // below, which write it out. They also stop one raised by the handler itself.
        throw;
    } catch (const std::exception& e) {
        OutputDebugStringA(e.what());
    } catch (...) {
        OutputDebugStringA("Unknown exception in a window procedure");
    }
}

// For "A && B&c" the double ampersand is skipped and only 'C' matches, in either case. The first
// marked character decides; a caption without one, or with a lone '&' at its end, matches nothing.
bool IsAccel(WORD key, const AnsiString& caption)
{
    // The character after a single '&' ("&&" is a literal ampersand).
    for (size_t i = 0; i + 1 < caption.size(); ++i) {
        if (caption[i] != '&')
            continue;
        if (caption[i + 1] == '&') {
            ++i;
            continue;
        }
        char pair[2] = {caption[i + 1], static_cast<char>(key & 0xFF)};
        CharUpperBuffA(pair, 2);
        return pair[0] == pair[1];
    }
    return false;
}

// Climbs from the innermost window, so an inner window that has no control of its own leads to the
// control around it.
TWinControl* FindVCLWindow(TPoint screenPos)
{
    for (HWND wnd = WindowFromPoint(screenPos); wnd; wnd = GetParent(wnd))
        if (TWinControl* control = FindControl(wnd))
            return control;
    return nullptr;
}

// The handles are shared system cursors that nobody may destroy. A cursor missing from the table
// gives null.
HCURSOR CursorHandle(TCursor cursor)
{
    struct Entry {
        TCursor Cursor;
        LPCSTR Id;
    };
    static const Entry cursors[] = {
        {crArrow, IDC_ARROW},       {crCross, IDC_CROSS},         {crIBeam, IDC_IBEAM},
        {crSizeNESW, IDC_SIZENESW}, {crSizeNS, IDC_SIZENS},       {crSizeNWSE, IDC_SIZENWSE},
        {crSizeWE, IDC_SIZEWE},     {crUpArrow, IDC_UPARROW},     {crHourGlass, IDC_WAIT},
        {crNo, IDC_NO},             {crAppStart, IDC_APPSTARTING}, {crHelp, IDC_HELP},
        {crHandPoint, IDC_HAND},    {crSizeAll, IDC_SIZEALL},
    };
    for (const Entry& e : cursors)
        if (e.Cursor == cursor)
            return LoadCursorA(nullptr, e.Id);
    return nullptr;
}

// ---------------------------------------------------------------------------------------------

KV_REGISTER(TWinControl, c)
{
    c.Property("TabOrder", &TWinControl::TabOrder, &TWinControl::SetTabOrder).Default(-1);
    c.Property("TabStop", &TWinControl::TabStop, &TWinControl::SetTabStop).Default(0);
    c.Property("DoubleBuffered", &TWinControl::DoubleBuffered, &TWinControl::SetDoubleBuffered).Default(0);
    c.Property("ParentBackground", &TWinControl::ParentBackground, &TWinControl::SetParentBackground).Stored(false);
    c.Property("Ctl3D", &TWinControl::Ctl3D, &TWinControl::SetCtl3D).Default(1);
    c.Property("ParentCtl3D", &TWinControl::ParentCtl3D, &TWinControl::SetParentCtl3D).Default(1);
    c.Property("UseDockManager", &TWinControl::UseDockManager, &TWinControl::SetUseDockManager).Default(0);
    c.Property("OnKeyDown", &TWinControl::OnKeyDown);
    c.Property("OnKeyUp", &TWinControl::OnKeyUp);
    c.Property("OnKeyPress", &TWinControl::OnKeyPress);
    c.Property("OnEnter", &TWinControl::OnEnter);
    c.Property("OnExit", &TWinControl::OnExit);

    c.Message(WM_PAINT, &TWinControl::WMPaint);
    c.Message(WM_ERASEBKGND, &TWinControl::WMEraseBkgnd);
    c.Message(WM_SIZE, &TWinControl::WMSize);
    c.Message(WM_MOVE, &TWinControl::WMMove);
    c.Message(WM_WINDOWPOSCHANGED, &TWinControl::WMWindowPosChanged);
    c.Message(WM_SETFOCUS, &TWinControl::WMSetFocus);
    c.Message(WM_KILLFOCUS, &TWinControl::WMKillFocus);
    c.Message(WM_KEYDOWN, &TWinControl::WMKeyDown);
    // Keys pressed with Alt held arrive as the WM_SYSKEY messages and share the handlers of the
    // plain ones.
    c.Message(WM_SYSKEYDOWN, &TWinControl::WMKeyDown);
    c.Message(WM_KEYUP, &TWinControl::WMKeyUp);
    c.Message(WM_SYSKEYUP, &TWinControl::WMKeyUp);
    c.Message(WM_CHAR, &TWinControl::WMChar);
    c.Message(WM_SETCURSOR, &TWinControl::WMSetCursor);
    c.Message(WM_MOUSELEAVE, &TWinControl::WMMouseLeave);
    c.Message(WM_NCDESTROY, &TWinControl::WMNCDestroy);
    c.Message(WM_SYSCOLORCHANGE, &TWinControl::WMSysColorChange);
    c.Message(CN_KEYDOWN, &TWinControl::CNKeyDown);
    c.Message(CN_SYSKEYDOWN, &TWinControl::CNKeyDown);
    c.Message(CN_CHAR, &TWinControl::CNChar);
    c.Message(CM_ENABLEDCHANGED, &TWinControl::CMEnabledChanged);
    c.Message(CM_VISIBLECHANGED, &TWinControl::CMVisibleChanged);
    c.Message(CM_SHOWINGCHANGED, &TWinControl::CMShowingChanged);
    c.Message(CM_FONTCHANGED, &TWinControl::CMFontChanged);
    c.Message(CM_COLORCHANGED, &TWinControl::CMColorChanged);
    c.Message(CM_PARENTCTL3DCHANGED, &TWinControl::CMParentCtl3DChanged);
    c.Message(CM_CTL3DCHANGED, &TWinControl::CMCtl3DChanged);
    c.Message(CM_RECREATEWND, &TWinControl::CMRecreateWnd);
    c.Message(CM_INVALIDATE, &TWinControl::CMInvalidate);
    c.Message(CM_SYSCOLORCHANGE, &TWinControl::CMSysColorChange);
    c.Message(CM_DIALOGKEY, &TWinControl::CMDialogKey);
    c.Message(CM_DIALOGCHAR, &TWinControl::CMDialogChar);
    c.Message(CM_ENTER, &TWinControl::CMEnter);
    c.Message(CM_EXIT, &TWinControl::CMExit);
}

// Makes no window; that waits for HandleNeeded or UpdateShowing. The brush starts with the
// control's colour and CMColorChanged keeps the two in step.
TWinControl::TWinControl(TComponent* owner) : TControl(owner), FBrush(New<TBrush>())
{
    FBrush->SetColor(Color());
}

TWinControl::~TWinControl()
{
    // No record may name the object once it is gone: a window whose WM_NCDESTROY never reached
    // us leaves one, which a later window of the same handle would find.
    // Destroyed without Free (its constructor raised), the window is still there and must not
    // call into what is left of the object. Only our own link is cut, so StdWndProc passes the
    // window's last messages to the default procedure; a subclass that others put over ours
    // stays in place and sees the window go, as it would otherwise.
    UnlinkWindows();
    if (FHandle)
        DestroyWindow(std::exchange(FHandle, nullptr));
    // Children still listed here are only detached, not freed, so that none keeps a pointer to
    // this object. After a normal BeforeDestruction the loops have nothing left to do.
    for (TControl* c : FControls)
        c->FParent = nullptr;
    for (TWinControl* c : FWinControls)
        c->FParent = nullptr;
}

void TWinControl::BeforeDestruction()
{
    Destroying();
    // Child windows go with ours, while every object is still whole; then the child controls.
    // The canvases give their windows' DCs back first.
    if (FHandle) {
        TControlCanvas::FreeDeviceContexts();
        DestroyWindowHandle();
    }
    // Each child leaves the list before it is freed, and the count is read anew in every round, so
    // the loop never holds an index that a child's destruction made stale.
    while (ControlCount() > 0) {
        TControl* child = Controls(ControlCount() - 1);
        RemoveControl(child);
        Free(child);
    }
    TControl::BeforeDestruction();
}

// ---------------------------------------------------------------------------------------------
// The window

HWND TWinControl::Handle()
{
    // Asking for the handle of a nested control makes the windows of its whole parent chain too.
    HandleNeeded();
    return FHandle;
}

void TWinControl::HandleNeeded()
{
    if (FHandle)
        return;
    // The parent goes first because CreateParams takes the parent's FHandle as it stands and does
    // not make it.
    if (FParent)
        FParent->HandleNeeded();
    CreateHandle();
}

void TWinControl::CreateParams(TCreateParams& params)
{
    params.Caption = FText;
    params.Style = WS_CHILD | WS_CLIPSIBLINGS;
    // WS_CLIPCHILDREN keeps the container from painting over its child windows, and
    // WS_EX_CONTROLPARENT lets dialog navigation step into them.
    if (FControlStyle.Contains(csAcceptsControls)) {
        params.Style |= WS_CLIPCHILDREN;
        params.ExStyle |= WS_EX_CONTROLPARENT;
    }
    if (!Enabled())
        params.Style |= WS_DISABLED;
    if (FTabStop)
        params.Style |= WS_TABSTOP;
    params.X = FLeft;
    params.Y = FTop;
    params.Width = FWidth;
    params.Height = FHeight;
    // The parent's window exists whenever ours is made (HandleNeeded makes it first).
    params.WndParent = FParent ? FParent->FHandle : FParentWindow;
    // The whole window is redrawn when its size changes, and without CS_DBLCLKS the system would
    // send no double-click messages.
    params.WindowClass.style = CS_VREDRAW | CS_HREDRAW | CS_DBLCLKS;
    // CreateWnd moves this procedure to FDefWndProc and puts StdWndProc in its place, so whatever
    // stands here gets the messages that no handler takes.
    params.WindowClass.lpfnWndProc = &DefWindowProcA;
    params.WindowClass.hCursor = LoadCursorA(nullptr, IDC_ARROW);
    // No class brush, because WMEraseBkgnd does the erasing.
    params.WindowClass.hbrBackground = nullptr;
    params.WindowClass.hInstance = HInstance;
    params.WinClassName = ClassName();
}

// Overwrites the whole WindowClass, so it has to run after CreateParams has filled it in. The
// copied procedure later becomes FDefWndProc, which is how an unhandled message reaches the system
// control's own code.
void TWinControl::CreateSubClass(TCreateParams& params, const char* className)
{
    WNDCLASSA system{};
    if (!GetClassInfoA(nullptr, className, &system) && !GetClassInfoA(HInstance, className, &system))
        throw EOSError(Format("Window class %s not found", className));
    // The copy is registered for this module alone, under the control's class name, and leaves the
    // system's class untouched.
    system.hInstance = HInstance;
    system.style &= ~CS_GLOBALCLASS;
    params.WindowClass = system;
}

void TWinControl::CreateWnd()
{
    TCreateParams params;
    CreateParams(params);
    // A child window cannot be created without a parent, so the error names the control here
    // before the system refuses with a less helpful one.
    if (!params.WndParent && (params.Style & WS_CHILD))
        throw EInvalidOperation(Format("Control '%s' has no parent window", Name()));
    // Must be kept before registration, since the registered class carries only StdWndProc.
    FDefWndProc = params.WindowClass.lpfnWndProc;
    // Each class gets a window class of its name whose procedure is ours.
    WNDCLASSA existing{};
    bool registered = GetClassInfoA(params.WindowClass.hInstance, params.WinClassName.c_str(), &existing);
    // A class already registered with StdWndProc is reused as it is, so a later control of the
    // same class name cannot change the class style, cursor or brush. One with another procedure
    // is replaced.
    if (!registered || existing.lpfnWndProc != &StdWndProc) {
        if (registered)
            UnregisterClassA(params.WinClassName.c_str(), params.WindowClass.hInstance);
        WNDCLASSA wc = params.WindowClass;
        wc.lpfnWndProc = &StdWndProc;
        wc.lpszClassName = params.WinClassName.c_str();
        if (!RegisterClassA(&wc))
            RaiseLastOSError();
    }
    // FHandle is already set by the first message that StdWndProc gets, so handlers run with a
    // valid handle while CreateWindowEx is still working.
    CreateLinkedWindow(params);
    if (!FHandle)
        RaiseLastOSError();
    FText.clear();   // the window keeps the text from here on
    // The system or the control class may have chosen another size than the one asked for, so the
    // fields are read back from the window.
    UpdateBounds();
    // A new window does not know the control's font until it is told.
    Perform(WM_SETFONT, reinterpret_cast<WPARAM>(Font()->Handle()), 1);
}

void TWinControl::CreateWindowHandle(const TCreateParams& params)
{
    // No child identifier is passed, so a WM_COMMAND is traced to its control by the window handle
    // in LParam, as DefaultHandler does.
    HWND wnd = CreateWindowExA(params.ExStyle, params.WinClassName.c_str(), params.Caption.c_str(), params.Style,
                               params.X, params.Y, params.Width, params.Height, params.WndParent, nullptr,
                               params.WindowClass.hInstance, params.Param);
    if (wnd)
        FHandle = wnd;
}

void TWinControl::CreateHandle()
{
    // Tested again after HandleNeeded, as making the parent's window may already have made this
    // one.
    if (FHandle)
        return;
    CreateWnd();
    if (FParent) {
        // Our window goes behind the windows of the siblings that come after us.
        HWND after = HWND_TOP;
        auto it = std::find(FParent->FWinControls.begin(), FParent->FWinControls.end(), this);
        for (auto next = it == FParent->FWinControls.end() ? it : it + 1; next != FParent->FWinControls.end(); ++next)
            if ((*next)->FHandle) {
                after = GetWindow((*next)->FHandle, GW_HWNDPREV);
                if (!after)
                    after = HWND_TOP;
                break;
            }
        if (after != HWND_TOP || it + 1 != FParent->FWinControls.end())
            SetWindowPos(FHandle, after, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    }
    for (int i = 0; i < ControlCount(); ++i)
        Controls(i)->UpdateAnchorRules();
}

// The text moves back into FText while the window can still be asked. CreateWnd hands it to the
// next window as its caption, so it survives a recreation.
void TWinControl::DestroyWnd()
{
    FText = GetText();
    TControlCanvas::FreeDeviceContexts();
    DestroyWindowHandle();
}

void TWinControl::DestroyWindowHandle()
{
    FControlState.Include(csDestroyingHandle);
    // Kept aside because WMNCDestroy clears FHandle while DestroyWindow is still running.
    HWND wnd = FHandle;
    BOOL ok = DestroyWindow(wnd);
    FControlState.Exclude(csDestroyingHandle);
    FHandle = nullptr;
    FShowing = false;
    // A failed call counts as an error only if the window is still there.
    if (!ok && IsWindow(wnd))
        RaiseLastOSError();
    // The window is gone, though a subclass may have kept its WM_NCDESTROY from us: its record
    // goes now, or a later window given the same handle would be taken for this control.
    UnlinkWindows();
}

void TWinControl::DestroyHandle()
{
    if (!FHandle)
        return;
    // Destroying our window would take the child windows along without DestroyWnd running for
    // them, and their texts would be lost. So each child is taken down by its own call first.
    for (TWinControl* child : FWinControls)
        child->DestroyHandle();
    DestroyWnd();
}

// For changes that only a new window can show, such as a style set in CreateParams. Without a
// window nothing is needed, since the next one is made with the new values.
void TWinControl::RecreateWnd()
{
    if (FHandle)
        Perform(CM_RECREATEWND, 0, 0);
}

void TWinControl::CMRecreateWnd(TMessage&)
{
    // Asked before the window goes, because the focus goes with it.
    bool wasFocused = Focused();
    FControlState.Include(csRecreating);
    try {
        DestroyHandle();
        // DestroyHandle left FShowing false, so this makes and shows the window again together
        // with the child windows. If a parent is not showing, no window is made and the focus is
        // not set below.
        UpdateControlState();
    } catch (...) {
        FControlState.Exclude(csRecreating);
        throw;
    }
    FControlState.Exclude(csRecreating);
    if (FHandle && wasFocused)
        ::SetFocus(FHandle);
}

// Places the control in a window that is not a control's. Ignored while there is a parent control,
// whose handle comes first in CreateParams.
void TWinControl::SetParentWindow(HWND wnd)
{
    if (FParent || wnd == FParentWindow)
        return;
    // The old window goes before the field changes, so that the next one is created under the new
    // parent.
    if (FHandle)
        DestroyHandle();
    FParentWindow = wnd;
    UpdateControlState();
}

TWinControl* TWinControl::TopParent()
{
    TWinControl* top = this;
    while (top->FParent)
        top = top->FParent;
    return top;
}

void TWinControl::UpdateControlState()
{
    // Only a control whose chain reaches a shown top-level control gets a window now.
    TWinControl* control = this;
    while (control->FParent) {
        control = control->FParent;
        // A hidden ancestor ends it here; when that ancestor is shown, its UpdateShowing comes
        // down to this control.
        if (!control->FShowing)
            return;
    }
    if (control->ShowsWithoutParent())
        UpdateShowing();
}

// Making windows waits until loading is over. Hiding keeps the window and touches only this one,
// so the children's FShowing can stay true below a hidden parent.
void TWinControl::UpdateShowing()
{
    bool show = Visible() && !ComponentState().Contains(csReading) && !ComponentState().Contains(csDestroying);
    if (show) {
        if (!FHandle)
            CreateHandle();
        // Works on a copy, since making a child's window runs handlers that may change the list.
        // The children are done before our own window appears, so they show up together with it.
        for (TWinControl* child : std::vector<TWinControl*>(FWinControls))
            child->UpdateShowing();
    }
    if (FHandle && FShowing != show) {
        // Set before the message because CMShowingChanged reads it to choose between show and
        // hide. If a handler raises, the old value returns and a later call tries again.
        FShowing = show;
        try {
            Perform(CM_SHOWINGCHANGED, 0, 0);
        } catch (...) {
            FShowing = !show;
            throw;
        }
    }
}

void TWinControl::CMShowingChanged(TMessage&)
{
    const UINT flags = SWP_NOSIZE | SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE;
    SetWindowPos(FHandle, nullptr, 0, 0, 0, 0, flags | (FShowing ? SWP_SHOWWINDOW : SWP_HIDEWINDOW));
}

// Copies the window's real place into the fields and never moves the window.
void TWinControl::UpdateBounds()
{
    RECT r;
    if (!FHandle || !GetWindowRect(FHandle, &r))
        return;
    // Child positions count from the parent's client area. With that area at screen (100, 50), a
    // window at (110, 70) to (210, 95) gives Left 10, Top 20, Width 100, Height 25.
    if (GetWindowLongPtrA(FHandle, GWL_STYLE) & WS_CHILD)
        if (HWND parent = GetParent(FHandle))
            MapWindowPoints(HWND_DESKTOP, parent, reinterpret_cast<POINT*>(&r), 2);
    if (r.left != FLeft || r.top != FTop || r.right - r.left != FWidth || r.bottom - r.top != FHeight) {
        FLeft = r.left;
        FTop = r.top;
        FWidth = r.right - r.left;
        FHeight = r.bottom - r.top;
        UpdateAnchorRules();
    }
}

// ---------------------------------------------------------------------------------------------
// Message procedure

void TWinControl::MainWndProc(TMessage& message)
{
    // No exception may pass from here into the system code that called StdWndProc. Paint messages
    // take a quieter path than the others, for the reason given in PaintFailed.
    try {
        WindowProc(message);
        // A paint that went through lets PaintFailed report the next failure again.
        if (message.Msg == WM_PAINT)
            FPaintFailed = false;
    } catch (...) {
        if (IsPaintMessage(message.Msg))
            PaintFailed(message);
        else
            HandleWindowException(this);
    }
}

void TWinControl::PaintFailed(TMessage& message)
{
    // A box per failed pass would bring a pass per box: the failure goes to the debugger
    // output, once until a pass succeeds, and the rest of this pass is not painted.
    if (!std::exchange(FPaintFailed, true))
        OutputDebugStringA(("Exception while painting " + ClassName() + " '" + Name() +
                            "': " + ExceptionMessage(std::current_exception()))
                               .c_str());
    // An area left invalid would make the system send WM_PAINT again without end.
    if (message.Msg == WM_PAINT && FHandle)
        ValidateRect(FHandle, nullptr);
    // Reports the background as erased, so the erase is not left pending.
    if (message.Msg == WM_ERASEBKGND)
        message.Result = 1;
}

void TWinControl::WndProc(TMessage& m)
{
    if (m.Msg == WM_MOUSEMOVE) {
        // Whose is the mouse: a windowless child, this window, or nothing (captured, outside).
        TrackMouseLeave();
        // The halves of LParam are signed: with the mouse captured, 5 pixels left of the window
        // arrives as 0xFFFB and must read as -5, not 65531.
        TPoint p(static_cast<short>(LOWORD(m.LParam)), static_cast<short>(HIWORD(m.LParam)));
        TControl* target = nullptr;
        if (ClientRect().Contains(p)) {
            target = ControlAtPos(p, true);
            if (!target)
                target = this;
        }
        SetMouseControl(target);
    }
    // Wheel messages are left out because they carry screen coordinates, which ControlAtPos would
    // take for client ones.
    if (m.Msg >= WM_MOUSEFIRST && m.Msg <= WM_MOUSELAST && m.Msg != WM_MOUSEWHEEL && m.Msg != WM_MOUSEHWHEEL) {
        if (IsControlMouseMsg(m)) {
            // Goes to DefWindowProc and not to FDefWndProc, so the wrapped system control does not
            // react to a click that belonged to a windowless child.
            if (m.Result == 0 && FHandle)
                m.Result = DefWindowProcA(FHandle, m.Msg, m.WParam, m.LParam);
            return;
        }
    }
    TControl::WndProc(m);
}

bool TWinControl::IsControlMouseMsg(TMessage& m)
{
    TPoint p(static_cast<short>(LOWORD(m.LParam)), static_cast<short>(HIWORD(m.LParam)));
    TControl* control;
    // While our window has the capture, the capturing child gets the message even when the mouse
    // is outside it. If the capture is not a child's, the window handles the message itself.
    if (FHandle && GetCapture() == FHandle) {
        TControl* capture = GetCaptureControl();
        control = capture && capture->FParent == this ? capture : nullptr;
    } else
        control = ControlAtPos(p, false);
    if (!control)
        return false;
    // Positions are passed relative to the child: (50, 30) over a child at Left 40, Top 20 becomes
    // (10, 10).
    m.Result = control->Perform(m.Msg, m.WParam, MAKELPARAM(p.x - control->Left(), p.y - control->Top()));
    return true;
}

// The private number is the original one plus CN_BASE. Perform calls the control directly and not
// through its window, so StdWndProc's check of the sender plays no part. A handle without a
// control gives false, and the caller goes on with its default.
bool TWinControl::ReflectToChild(TMessage& m, HWND child)
{
    TWinControl* control = FindControl(child);
    if (!control)
        return false;
    m.Result = control->Perform(CN_BASE + m.Msg, m.WParam, m.LParam);
    return true;
}

void TWinControl::DefaultHandler(TMessage& m)
{
    // Component notifications that nobody handled have their defaults here; they never go to
    // the window, which would not know them.
    if (m.Msg >= CN_BASE && m.Msg < CN_BASE + WM_USER) {
        // Answers a child's request for its colours: the DC gets the text and background colours,
        // and the returned brush still belongs to FBrush, so the receiver must not delete it.
        if (m.Msg >= CN_CTLCOLORMSGBOX && m.Msg <= CN_CTLCOLORSTATIC) {
            HDC dc = reinterpret_cast<HDC>(m.WParam);
            SetTextColor(dc, ColorToRGB(Font()->Color()));
            SetBkColor(dc, ColorToRGB(FBrush->Color()));
            m.Result = reinterpret_cast<LRESULT>(FBrush->Handle());
        }
        return;
    }
    if (!FHandle) {
        TControl::DefaultHandler(m);
        return;
    }
    // Notifications of child windows go to the controls they came from.
    switch (m.Msg) {
    case WM_CTLCOLORMSGBOX:
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORLISTBOX:
    case WM_CTLCOLORBTN:
    case WM_CTLCOLORDLG:
    case WM_CTLCOLORSCROLLBAR:
    case WM_CTLCOLORSTATIC:
        if (ReflectToChild(m, reinterpret_cast<HWND>(m.LParam)))
            return;
        break;
    case WM_COMMAND:
    case WM_HSCROLL:
    case WM_VSCROLL:
        // LParam is zero for menu and accelerator commands and for the window's own scroll bars;
        // those have no child to go to and fall through to the class's procedure.
        if (m.LParam && ReflectToChild(m, reinterpret_cast<HWND>(m.LParam)))
            return;
        break;
    case WM_NOTIFY:
        // Only this thread's sends get here (see StdWndProc): the header is ours to read.
        if (m.LParam && ReflectToChild(m, reinterpret_cast<NMHDR*>(m.LParam)->hwndFrom))
            return;
        break;
    case WM_DRAWITEM:
        if (m.LParam && ReflectToChild(m, reinterpret_cast<DRAWITEMSTRUCT*>(m.LParam)->hwndItem))
            return;
        break;
    }
    // CallWindowProc is needed because a stored window procedure can be a system handle instead of
    // a plain function address.
    m.Result = CallWindowProcA(FDefWndProc ? FDefWndProc : &DefWindowProcA, FHandle, m.Msg, m.WParam, m.LParam);
}

AnsiString TWinControl::GetText() const
{
    if (!FHandle)
        return FText;
    // The reported length may be more than what is really copied, so the string is cut to the
    // second count. For 5 characters the buffer has 6, the last for the terminating zero.
    int n = GetWindowTextLengthA(FHandle);
    AnsiString s(static_cast<size_t>(n) + 1, '\0');
    n = GetWindowTextA(FHandle, s.data(), n + 1);
    s.resize(static_cast<size_t>(std::max(n, 0)));
    return s;
}

// Makes the window if necessary. The caller gets the window back in wnd, because ReleaseDC needs
// it along with the DC.
HDC TWinControl::GetDeviceContext(HWND& wnd)
{
    wnd = Handle();
    HDC dc = GetDC(wnd);
    if (!dc)
        throw EOutOfMemory("Out of system resources");
    return dc;
}

// ---------------------------------------------------------------------------------------------
// State messages

void TWinControl::CMEnabledChanged(TMessage&)
{
    // Disabling a window does not take the keyboard focus from it, so the focus moves to the
    // parent first; otherwise keystrokes would go nowhere.
    if (!Enabled() && Focused() && FParent)
        ::SetFocus(FParent->FHandle);
    if (FHandle)
        EnableWindow(FHandle, Enabled());
    Invalidate();
}

void TWinControl::CMVisibleChanged(TMessage&)
{
    // The focus leaves before the window is hidden, while the parent can still take it.
    if (!Visible() && Focused() && FParent)
        ::SetFocus(FParent->FHandle);
    if (!ComponentState().Contains(csReading))
        UpdateControlState();
}

// The window is told without a redraw request (lParam 0), since Invalidate below repaints it once.
// The children hear of it and can follow if they use the parent's font.
void TWinControl::CMFontChanged(TMessage&)
{
    if (FHandle)
        Perform(WM_SETFONT, reinterpret_cast<WPARAM>(Font()->Handle()), 0);
    NotifyControls(CM_PARENTFONTCHANGED);
    Invalidate();
}

void TWinControl::CMColorChanged(TMessage&)
{
    // WMEraseBkgnd and the colour replies in DefaultHandler use this brush, so it has to change
    // before anything is repainted.
    FBrush->SetColor(Color());
    NotifyControls(CM_PARENTCOLORCHANGED);
    Invalidate();
}

void TWinControl::SetCtl3D(bool v)
{
    // Setting the value it already has still counts while the control follows its parent: it cuts
    // that link.
    if (v == FCtl3D && !FParentCtl3D)
        return;
    FCtl3D = v;
    FParentCtl3D = false;
    Perform(CM_CTL3DCHANGED, 0, 0);
}

void TWinControl::SetParentCtl3D(bool v)
{
    if (v == FParentCtl3D)
        return;
    // Switching this off keeps the current Ctl3D value; switching it on takes the parent's at
    // once, except while loading.
    FParentCtl3D = v;
    if (FParent && v && !ComponentState().Contains(csReading))
        Perform(CM_PARENTCTL3DCHANGED, 0, 0);
}

void TWinControl::CMParentCtl3DChanged(TMessage&)
{
    if (FParentCtl3D && FParent) {
        SetCtl3D(FParent->FCtl3D);
        // SetCtl3D clears the flag as for a value set by hand, so it is put back here. The change
        // goes on down the tree, because SetCtl3D notifies the children in turn.
        FParentCtl3D = true;
    }
}

void TWinControl::CMCtl3DChanged(TMessage&)
{
    NotifyControls(CM_PARENTCTL3DCHANGED);
}

void TWinControl::CMSysColorChange(TMessage& m)
{
    Broadcast(m);
    m.Result = 0;
    Invalidate();
}

// The system sends this message to top-level windows only, so it is turned into a private one that
// CMSysColorChange passes on to the children.
void TWinControl::WMSysColorChange(TMessage& m)
{
    Perform(CM_SYSCOLORCHANGE, 0, 0);
    DefaultHandler(m);
}

void TWinControl::WMNCDestroy(TMessage& m)
{
    // The default runs while FHandle is still set; with it cleared, DefaultHandler would not pass
    // the message to the window's original procedure.
    DefaultHandler(m);
    // Clearing the state here also covers a window destroyed from elsewhere, for example along
    // with its parent's. A window made later then starts afresh, mouse tracking included.
    FHandle = nullptr;
    FShowing = false;
    FTrackingMouse = false;
}
