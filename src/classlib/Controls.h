// Controls on the user32 window manager.
//
// TControl is the windowless base: bounds in its parent's client area, alignment and anchors,
// visibility, enabled state, caption, colour, font, hint, action and the message handling by
// number that works without a window (Perform, WindowProc, Dispatch). TWinControl adds the
// window: creation parameters, its own window class or a subclassed system class, the window
// procedure chain, child controls, focus, painting (double-buffered on request) and the
// reflection of notifications to the children that caused them. TCustomControl paints on a
// canvas of its own; TGraphicControl is painted by its parent.
//
// No exception ever leaves a window procedure: every entry from user32 catches what its
// handlers raise and hands it to the application's HandleException (what painting raises goes
// once to the debugger output instead). The class library's private messages reach a control
// only from its own thread (see IsPrivateMessage); ControlsOutside.cpp holds every rule for
// messages and window data from other threads and processes.
#pragma once

#include <algorithm>

#include "ActnList.h"
#include "Graphics.h"

// ---------------------------------------------------------------------------------------------
// Component messages (CM_) and notifications reflected to the control that caused them (CN_).

constexpr UINT CM_BASE = 0xB000;
constexpr UINT CM_ACTIVATE = CM_BASE + 0;
constexpr UINT CM_DEACTIVATE = CM_BASE + 1;
constexpr UINT CM_GOTFOCUS = CM_BASE + 2;
constexpr UINT CM_LOSTFOCUS = CM_BASE + 3;
constexpr UINT CM_CANCELMODE = CM_BASE + 4;
constexpr UINT CM_DIALOGKEY = CM_BASE + 5;
constexpr UINT CM_DIALOGCHAR = CM_BASE + 6;
constexpr UINT CM_FOCUSCHANGED = CM_BASE + 7;
constexpr UINT CM_PARENTFONTCHANGED = CM_BASE + 8;
constexpr UINT CM_PARENTCOLORCHANGED = CM_BASE + 9;
constexpr UINT CM_HITTEST = CM_BASE + 10;
constexpr UINT CM_VISIBLECHANGED = CM_BASE + 11;
constexpr UINT CM_ENABLEDCHANGED = CM_BASE + 12;
constexpr UINT CM_COLORCHANGED = CM_BASE + 13;
constexpr UINT CM_FONTCHANGED = CM_BASE + 14;
constexpr UINT CM_CURSORCHANGED = CM_BASE + 15;
constexpr UINT CM_CTL3DCHANGED = CM_BASE + 16;
constexpr UINT CM_PARENTCTL3DCHANGED = CM_BASE + 17;
constexpr UINT CM_TEXTCHANGED = CM_BASE + 18;
constexpr UINT CM_MOUSEENTER = CM_BASE + 19;
constexpr UINT CM_MOUSELEAVE = CM_BASE + 20;
constexpr UINT CM_BUTTONPRESSED = CM_BASE + 24;
constexpr UINT CM_SHOWINGCHANGED = CM_BASE + 25;
constexpr UINT CM_ENTER = CM_BASE + 26;
constexpr UINT CM_EXIT = CM_BASE + 27;
constexpr UINT CM_WANTSPECIALKEY = CM_BASE + 30;
constexpr UINT CM_RELEASE = CM_BASE + 33;
constexpr UINT CM_SHOWHINTCHANGED = CM_BASE + 34;
constexpr UINT CM_PARENTSHOWHINTCHANGED = CM_BASE + 35;
constexpr UINT CM_SYSCOLORCHANGE = CM_BASE + 36;
constexpr UINT CM_CHILDKEY = CM_BASE + 46;
constexpr UINT CM_HINTSHOW = CM_BASE + 48;
constexpr UINT CM_RECREATEWND = CM_BASE + 51;
constexpr UINT CM_INVALIDATE = CM_BASE + 52;
constexpr UINT CM_PARENTBIDIMODECHANGED = CM_BASE + 61;
// Sent to a control after a language change: skinned controls resolve their skin parts again
// (the skin engine may map parts per language).
constexpr UINT CM_SKINCHANGED = CM_BASE + 1000;

constexpr UINT CN_BASE = 0xBC00;
constexpr UINT CN_CHARTOITEM = CN_BASE + WM_CHARTOITEM;
constexpr UINT CN_COMMAND = CN_BASE + WM_COMMAND;
constexpr UINT CN_CTLCOLORBTN = CN_BASE + WM_CTLCOLORBTN;
constexpr UINT CN_CTLCOLORDLG = CN_BASE + WM_CTLCOLORDLG;
constexpr UINT CN_CTLCOLOREDIT = CN_BASE + WM_CTLCOLOREDIT;
constexpr UINT CN_CTLCOLORLISTBOX = CN_BASE + WM_CTLCOLORLISTBOX;
constexpr UINT CN_CTLCOLORMSGBOX = CN_BASE + WM_CTLCOLORMSGBOX;
constexpr UINT CN_CTLCOLORSCROLLBAR = CN_BASE + WM_CTLCOLORSCROLLBAR;
constexpr UINT CN_CTLCOLORSTATIC = CN_BASE + WM_CTLCOLORSTATIC;
constexpr UINT CN_DRAWITEM = CN_BASE + WM_DRAWITEM;
constexpr UINT CN_HSCROLL = CN_BASE + WM_HSCROLL;
constexpr UINT CN_VSCROLL = CN_BASE + WM_VSCROLL;
constexpr UINT CN_NOTIFY = CN_BASE + WM_NOTIFY;
constexpr UINT CN_KEYDOWN = CN_BASE + WM_KEYDOWN;
constexpr UINT CN_KEYUP = CN_BASE + WM_KEYUP;
constexpr UINT CN_CHAR = CN_BASE + WM_CHAR;
constexpr UINT CN_SYSKEYDOWN = CN_BASE + WM_SYSKEYDOWN;
constexpr UINT CN_SYSCHAR = CN_BASE + WM_SYSCHAR;

// The class library's private messages (CM_ and CN_, 0xB000 to 0xBFFF). Several carry pointers
// (CM_FOCUSCHANGED a control, CN_NOTIFY a header...), and any process on the desktop can send
// or post a number to our windows. So a control acts on them (and on WM_NOTIFY) only when they
// come from its own thread: by Perform, or by SendMessage from the same thread, also while it
// handles a message of another thread. Sent from another thread or process, or posted by
// anyone, they are dropped before any handler sees them.
constexpr bool IsPrivateMessage(UINT msg)
{
    return msg >= CM_BASE && msg < CN_BASE + WM_USER;
}

// The messages that paint a window (or part of it).
constexpr bool IsPaintMessage(UINT msg)
{
    return msg == WM_PAINT || msg == WM_NCPAINT || msg == WM_ERASEBKGND || msg == WM_PRINT || msg == WM_PRINTCLIENT;
}

// ---------------------------------------------------------------------------------------------

KV_ENUM(TAlign, alNone, alTop, alBottom, alLeft, alRight, alClient, alCustom)
KV_ENUM(TAnchorKind, akLeft, akTop, akRight, akBottom)
using TAnchors = TSet<TAnchorKind>;
KV_ENUM(TAlignment, taLeftJustify, taRightJustify, taCenter)
KV_ENUM(TVerticalAlignment, taAlignTop, taAlignBottom, taVerticalCenter)
KV_ENUM(TBiDiMode, bdLeftToRight, bdRightToLeft, bdRightToLeftNoAlign, bdRightToLeftReadingOnly)
KV_ENUM(TMouseButton, mbLeft, mbRight, mbMiddle)
KV_ENUM(TShiftStateItem, ssShift, ssAlt, ssCtrl, ssLeft, ssRight, ssMiddle, ssDouble)
using TShiftState = TSet<TShiftStateItem>;
// Window border styles: a form's (sizeable by default); a control's BorderStyle takes the first
// two (its type information names only bsNone and bsSingle).
KV_ENUM(TFormBorderStyle, bsNone, bsSingle, bsSizeable)
using TBorderStyle = TFormBorderStyle;
const TTypeInfo* BorderStyleTypeInfo();

KV_ENUM(TControlStyleItem, csAcceptsControls, csCaptureMouse, csDesignInteractive, csClickEvents, csFramed,
        csSetCaption, csOpaque, csDoubleClicks, csFixedWidth, csFixedHeight, csNoDesignVisible, csReplicatable,
        csNoStdEvents, csDisplayDragImage, csReflector, csActionClient, csMenuEvents, csNeedsBorderPaint,
        csParentBackground, csPannable)
using TControlStyle = TSet<TControlStyleItem>;
KV_ENUM(TControlStateItem, csLButtonDown, csClicked, csPalette, csReadingState, csAlignmentNeeded, csFocusing,
        csCreating, csPaintCopy, csCustomPaint, csDestroyingHandle, csDocking, csDesignerHide, csPanning,
        csRecreating, csAligning, csGlassPaint, csPrintClient)
using TControlState = TSet<TControlStateItem>;

// Cursors: the system's by number (crDefault leaves the window class's).
using TCursor = int;
constexpr TCursor crDefault = 0, crNone = -1, crArrow = -2, crCross = -3, crIBeam = -4, crSizeNESW = -6,
                  crSizeNS = -7, crSizeNWSE = -8, crSizeWE = -9, crUpArrow = -10, crHourGlass = -11, crNo = -18,
                  crAppStart = -19, crHelp = -20, crHandPoint = -21, crSizeAll = -22;

class TControl;
class TWinControl;
class TControlCanvas;

using TWndMethod = TMethod<void(TMessage& Message)>;
using TMouseEvent = TMethod<void(TObject* Sender, TMouseButton Button, TShiftState Shift, int X, int Y)>;
using TMouseMoveEvent = TMethod<void(TObject* Sender, TShiftState Shift, int X, int Y)>;
using TKeyEvent = TMethod<void(TObject* Sender, WORD& Key, TShiftState Shift)>;
using TKeyPressEvent = TMethod<void(TObject* Sender, char& Key)>;

// A key message as short-cut handlers see it.
struct TWMKey {
    UINT Msg;
    WORD CharCode;
    LPARAM KeyData;
    LRESULT Result;
};

TShiftState KeysToShiftState(WORD keys);        // MK_ flags of a mouse message
TShiftState KeyDataToShiftState(LPARAM keyData); // the keyboard's state with a key message
TShiftState KeyboardStateToShiftState();

// The class-library control of a window; nullptr for other windows. Found in this process's own
// record of its controls' windows, never in anything another process can write to the window.
TWinControl* FindControl(HWND wnd);
// The window procedure of every control's window class: messages from other threads and
// processes are sorted there (ControlsOutside.cpp), then MainWndProc of the window's control.
LRESULT CALLBACK StdWndProc(HWND wnd, UINT msg, WPARAM wParam, LPARAM lParam);
// Inside a catch block of an entry from the system (a window procedure, a COM event sink):
// hands the exception being handled to the application's HandleException. When that raises in
// turn (an OnException that fails), or there is no application, the debugger output has it:
// nothing leaves this function.
void HandleWindowException(TObject* sender);
// The windowed control that holds the window, or one of its parents.
TWinControl* FindVCLWindow(TPoint screenPos);
// The control the mouse is over; hint and mouse-enter tracking keep it.
TControl* MouseControl();

// The control that has the mouse captured (a windowless one through its parent's window).
TControl* GetCaptureControl();
void SetCaptureControl(TControl* control);
// Told whenever the control under the mouse changes (the application keeps its hint there).
extern std::function<void(TControl*)> MouseControlChanged;
void SetMouseControl(TControl* control);
// The system cursor of a cursor number; nullptr for crNone and crDefault.
HCURSOR CursorHandle(TCursor cursor);
// True when key is the accelerator of the caption: the character after its '&'.
bool IsAccel(WORD key, const AnsiString& caption);

// ---------------------------------------------------------------------------------------------
// The link that carries an action's properties to a control.

class TControlActionLink : public TActionLink {
    KV_CLASS(TControlActionLink, TActionLink)
public:
    explicit TControlActionLink(TObject* client) : TActionLink(client) { AssignClient(client); }
    bool IsCaptionLinked() override;
    bool IsEnabledLinked() override;
    bool IsHintLinked() override;
    bool IsVisibleLinked() override;
    bool IsOnExecuteLinked() override;
    void SetCaption(const AnsiString& value) override;
    void SetEnabled(bool value) override;
    void SetHint(const AnsiString& value) override;
    void SetVisible(bool value) override;

protected:
    void AssignClient(TObject* client) override;
    TControl* FClient = nullptr;
};

// ---------------------------------------------------------------------------------------------


namespace controls_detail {
// Moves item to the end (topMost) or the front of its parent's child list; false when it is not
// in the list. The order of the list is the order of painting and of the windows' z-order.
template <class T>
bool MoveInZOrder(std::vector<T*>& list, T* item, bool topMost)
{
    auto it = std::find(list.begin(), list.end(), item);
    if (it == list.end())
        return false;
    list.erase(it);
    if (topMost)
        list.push_back(item);
    else
        list.insert(list.begin(), item);
    return true;
}
} // namespace controls_detail

class TControl : public TComponent {
    KV_CLASS(TControl, TComponent)
public:
    explicit TControl(TComponent* owner);
    ~TControl() override;
    void BeforeDestruction() override;

    // Message handling by number: WindowProc (a method pointer others may chain) is WndProc at
    // first, which dispatches to the handlers registered for the class and its bases.
    TWndMethod WindowProc;
    LRESULT Perform(UINT msg, WPARAM wParam, LPARAM lParam);
    virtual void WndProc(TMessage& message);
    void DefaultHandler(TMessage& message) override;

    // The parent tree.
    TWinControl* Parent() const { return FParent; }
    virtual void SetParent(TWinControl* parent);
    bool HasParent() const override { return true; }
    TComponent* GetParentComponent() const override;
    void SetParentComponent(TComponent* parent) override;

    // Bounds in the parent's client area.
    int Left() const { return FLeft; }
    int Top() const { return FTop; }
    int Width() const { return FWidth; }
    int Height() const { return FHeight; }
    void SetLeft(int v) { SetBounds(v, FTop, FWidth, FHeight); }
    void SetTop(int v) { SetBounds(FLeft, v, FWidth, FHeight); }
    void SetWidth(int v) { SetBounds(FLeft, FTop, v, FHeight); }
    void SetHeight(int v) { SetBounds(FLeft, FTop, FWidth, v); }
    virtual void SetBounds(int left, int top, int width, int height);
    TRect BoundsRect() const { return Bounds(FLeft, FTop, FWidth, FHeight); }
    void SetBoundsRect(const TRect& r) { SetBounds(r.left, r.top, r.Width(), r.Height()); }
    virtual TRect ClientRect();
    int ClientWidth() { return ClientRect().Width(); }
    int ClientHeight() { return ClientRect().Height(); }
    virtual void SetClientWidth(int v);
    virtual void SetClientHeight(int v);
    // The screen position of the client area's top-left corner.
    virtual TPoint ClientOrigin();
    TPoint ClientToScreen(TPoint p);
    TPoint ScreenToClient(TPoint p);

    // Alignment in the parent and anchors to its edges (see TWinControl::AlignControls).
    TAlign Align() const { return FAlign; }
    void SetAlign(TAlign align);
    TAnchors Anchors() const { return FAnchors; }
    void SetAnchors(TAnchors anchors);

    bool Visible() const { return FVisible; }
    void SetVisible(bool v);
    void Show() { SetVisible(true); }
    void Hide() { SetVisible(false); }
    // Visible here and up the parent chain.
    virtual bool IsShowing();
    bool Enabled() const { return FEnabled; }
    virtual void SetEnabled(bool v);

    // Caption and Text are one value; a windowed control keeps it in its window.
    AnsiString Caption() const { return GetText(); }
    void SetCaption(const AnsiString& v) { SetText(v); }
    AnsiString Text() const { return GetText(); }
    void SetText(const AnsiString& v);

    TColor Color() const { return FColor; }
    void SetColor(TColor color);
    bool ParentColor() const { return FParentColor; }
    void SetParentColor(bool v);
    TFont* Font() const { return FFont.get(); }
    void SetFont(TFont* font) { FFont->Assign(font); }
    bool ParentFont() const { return FParentFont; }
    void SetParentFont(bool v);
    const AnsiString& Hint() const { return FHint; }
    void SetHint(const AnsiString& hint) { FHint = hint; }
    bool ShowHint() const { return FShowHint; }
    void SetShowHint(bool v);
    bool ParentShowHint() const { return FParentShowHint; }
    void SetParentShowHint(bool v);
    TCursor Cursor() const { return FCursor; }
    void SetCursor(TCursor cursor);
    TBiDiMode BiDiMode() const { return FBiDiMode; }
    void SetBiDiMode(TBiDiMode mode);
    bool ParentBiDiMode() const { return FParentBiDiMode; }
    void SetParentBiDiMode(bool v);
    bool UseRightToLeftReading() const { return FBiDiMode != bdLeftToRight; }
    bool UseRightToLeftAlignment() const { return FBiDiMode == bdRightToLeft; }
    // DrawText flags adjusted for right-to-left reading and mirrored alignment.
    UINT DrawTextBiDiModeFlags(UINT flags) const;

    TBasicAction* Action() const;
    void SetAction(TBasicAction* action);
    TControlActionLink* ActionLink() const { return FActionLink.get(); }

    TControlStyle ControlStyle() const { return FControlStyle; }
    void SetControlStyle(TControlStyle style) { FControlStyle = style; }
    TControlState ControlState() const { return FControlState; }
    void SetControlState(TControlState state) { FControlState = state; }
    // The mouse is inside the control (between CM_MOUSEENTER and CM_MOUSELEAVE).
    bool MouseInClient() const { return FMouseInClient; }
    bool MouseCapture() const { return GetCaptureControl() == this; }
    void SetMouseCapture(bool v);
    // The DC of the window this control draws on, its window origin moved so that (0, 0) is
    // the control's top-left corner (the one convention for windowless controls, in painting
    // too), clipped to the control; the caller releases it with ReleaseDC on wnd.
    virtual HDC GetDeviceContext(HWND& wnd);

    virtual void Invalidate();
    virtual void Update();
    void Repaint();
    void Refresh() { Repaint(); }
    void BringToFront();
    void SendToBack();
    // Runs the action through its link, else OnClick.
    virtual void Click();
    virtual void DblClick();

    TNotifyEvent OnClick;
    TNotifyEvent OnDblClick;
    TNotifyEvent OnResize;
    TNotifyEvent OnMouseEnter;
    TNotifyEvent OnMouseLeave;
    TMouseEvent OnMouseDown;
    TMouseEvent OnMouseUp;
    TMouseMoveEvent OnMouseMove;

protected:
    friend class TWinControl;
    friend class TScrollingWinControl;
    friend class TControlActionLink;

    void Loaded() override;
    void Notification(TComponent* component, TOperation operation) override;
    virtual AnsiString GetText() const;
    virtual void SetZOrder(bool topMost);
    virtual void MouseDown(TMouseButton button, TShiftState shift, int x, int y);
    virtual void MouseMove(TShiftState shift, int x, int y);
    virtual void MouseUp(TMouseButton button, TShiftState shift, int x, int y);
    // After every change of size.
    virtual void Resize();
    // Takes the action's properties; with checkDefaults only those the control still has at
    // their defaults (as after loading a form).
    virtual void ActionChange(TObject* sender, bool checkDefaults);
    virtual void VisibleChanging() {}
    // Asks the parent to lay its children out again.
    void RequestAlign();
    // Remembers the distances to the parent's edges that the anchors keep.
    void UpdateAnchorRules();
    // Tells the parent the control's area needs painting.
    void InvalidateControl(bool isVisible, bool isOpaque);
    void SendCancelMode(TControl* sender);

    void WMLButtonDown(TMessage& m);
    void WMRButtonDown(TMessage& m);
    void WMMButtonDown(TMessage& m);
    void WMLButtonDblClk(TMessage& m);
    void WMLButtonUp(TMessage& m);
    void WMRButtonUp(TMessage& m);
    void WMMButtonUp(TMessage& m);
    void WMMouseMove(TMessage& m);
    void WMCancelMode(TMessage& m);
    void WMWindowPosChanged(TMessage& m);
    void CMEnabledChanged(TMessage& m);
    void CMVisibleChanged(TMessage& m);
    void CMFontChanged(TMessage& m);
    void CMColorChanged(TMessage& m);
    void CMParentFontChanged(TMessage& m);
    void CMParentColorChanged(TMessage& m);
    void CMParentShowHintChanged(TMessage& m);
    void CMParentBiDiModeChanged(TMessage& m);
    void CMMouseEnter(TMessage& m);
    void CMMouseLeave(TMessage& m);
    void CMHitTest(TMessage& m);
    void CMTextChanged(TMessage& m);
    void CMSysColorChange(TMessage& m);

    int FLeft = 0;
    int FTop = 0;
    int FWidth = 0;
    int FHeight = 0;
    TControlStyle FControlStyle;
    TControlState FControlState;
    AnsiString FText;

private:
    void DoMouseDown(TMessage& m, TMouseButton button, TShiftState shift);
    void DoMouseUp(TMessage& m, TMouseButton button);
    void FontChanged(TObject*);
    bool IsCaptionStored() const;
    bool IsHintStored() const;
    bool IsEnabledStored() const;
    bool IsVisibleStored() const;
    bool IsColorStored() const { return !FParentColor; }
    bool IsFontStored() const { return !FParentFont; }
    bool IsShowHintStored() const { return !FParentShowHint; }

    TWinControl* FParent = nullptr;
    TAlign FAlign = alNone;
    TAnchors FAnchors{akLeft, akTop};
    // The right and bottom gaps and the centre proportions the anchors keep.
    TRect FAnchorRules;
    TSize FAnchorParentSize{-1, -1};   // -1: the rules are not known yet
    bool FVisible = true;
    bool FEnabled = true;
    TColor FColor = clWindow;
    bool FParentColor = true;
    TOwned<TFont> FFont;
    bool FParentFont = true;
    AnsiString FHint;
    bool FShowHint = false;
    bool FParentShowHint = true;
    TCursor FCursor = crDefault;
    TBiDiMode FBiDiMode = bdLeftToRight;
    bool FParentBiDiMode = true;
    TOwned<TControlActionLink> FActionLink;
    bool FMouseInClient = false;
};

// ---------------------------------------------------------------------------------------------

// What CreateParams fills and CreateWnd passes to the system.
struct TCreateParams {
    AnsiString Caption;
    DWORD Style = 0;
    DWORD ExStyle = 0;
    int X = 0;
    int Y = 0;
    int Width = 0;
    int Height = 0;
    HWND WndParent = nullptr;
    void* Param = nullptr;
    WNDCLASSA WindowClass{};
    AnsiString WinClassName;
};

class TWinControl : public TControl {
    KV_CLASS(TWinControl, TControl)
public:
    explicit TWinControl(TComponent* owner);
    ~TWinControl() override;
    void BeforeDestruction() override;

    // The window, made when first asked for (with the parents' windows).
    HWND Handle();
    bool HandleAllocated() const { return FHandle != nullptr; }
    void HandleNeeded();
    // The window exists and is shown: visible up the chain of windowed parents.
    bool Showing() const { return FShowing; }
    bool IsShowing() override { return FShowing; }
    void RecreateWnd();
    void DestroyHandle();

    // The entry from user32; catches everything and hands it to HandleException, except what
    // painting raises (WM_PAINT, WM_NCPAINT, WM_ERASEBKGND, WM_PRINT, WM_PRINTCLIENT), which is
    // written once to the debugger output and ends that painting pass.
    void MainWndProc(TMessage& message);
    void WndProc(TMessage& message) override;
    // Without a window, nothing; otherwise the window's previous procedure (its own class's
    // DefWindowProc or the subclassed system class), and the defaults of CN_ messages.
    void DefaultHandler(TMessage& message) override;

    // Children: windowless controls first, then windowed ones, each in the order of insertion.
    int ControlCount() const { return static_cast<int>(FControls.size() + FWinControls.size()); }
    TControl* Controls(int index) const;
    void InsertControl(TControl* control);
    void RemoveControl(TControl* control);
    bool ContainsControl(TControl* control);
    // The child under a client point, windowless ones only unless allowWinControls.
    TControl* ControlAtPos(TPoint pos, bool allowDisabled, bool allowWinControls = false);
    // Performs the message on every child; stops at the first that gives a result.
    void Broadcast(TMessage& message);
    void NotifyControls(UINT msg);
    void GetChildren(const std::function<void(TComponent*)>& proc, TComponent* root) override;
    void SetChildOrder(TComponent* child, int order) override;

    TRect ClientRect() override;
    TPoint ClientOrigin() override;
    void SetBounds(int left, int top, int width, int height) override;

    // Lays out the children: aligned ones edge by edge, then anchored ones (see AlignControls).
    void Realign();
    void DisableAlign() { ++FAlignLevel; }
    void EnableAlign();

    int TabOrder() const;
    void SetTabOrder(int order);
    bool TabStop() const { return FTabStop; }
    void SetTabStop(bool v);
    bool Focused() const;
    virtual bool CanFocus();
    virtual void SetFocus();
    // The next control in tab order after current (windowed children, depth first).
    TWinControl* FindNextControl(TWinControl* current, bool goForward, bool checkTabStop, bool checkParent);
    void SelectNext(TWinControl* current, bool goForward, bool checkTabStop);
    void GetTabOrderList(std::vector<TWinControl*>& list);

    bool DoubleBuffered() const { return FDoubleBuffered; }
    void SetDoubleBuffered(bool v) { FDoubleBuffered = v; }
    bool ParentBackground() const { return FControlStyle.Contains(csParentBackground); }
    void SetParentBackground(bool v);
    bool Ctl3D() const { return FCtl3D; }
    void SetCtl3D(bool v);
    bool ParentCtl3D() const { return FParentCtl3D; }
    void SetParentCtl3D(bool v);
    TBrush* Brush() const { return FBrush.get(); }
    // Stored for form resources; docking is not supported.
    bool UseDockManager() const { return FUseDockManager; }
    void SetUseDockManager(bool v) { FUseDockManager = v; }

    void Invalidate() override;
    void Update() override;
    // A window of another program or library to live in, for a control without Parent.
    HWND ParentWindow() const { return FParentWindow; }
    void SetParentWindow(HWND wnd);
    // A key that may be a short-cut of this (top-level) control: true when it was taken.
    virtual bool IsShortCut(TWMKey&) { return false; }

    TKeyEvent OnKeyDown;
    TKeyEvent OnKeyUp;
    TKeyPressEvent OnKeyPress;
    TNotifyEvent OnEnter;
    TNotifyEvent OnExit;

protected:
    virtual void CreateParams(TCreateParams& params);
    virtual void CreateWnd();
    virtual void CreateWindowHandle(const TCreateParams& params);
    virtual void DestroyWnd();
    virtual void DestroyWindowHandle();
    void CreateHandle();
    // Makes the window a copy of a system class (EDIT, BUTTON...) whose procedure becomes the
    // default handler.
    void CreateSubClass(TCreateParams& params, const char* className);
    // Places children: alTop, alBottom, alLeft, alRight, alClient, alCustom in that order take
    // their strips of rect; alNone children keep the distances their anchors name.
    virtual void AlignControls(TControl* control, TRect& rect);
    virtual void AdjustClientRect(TRect&) {}
    // The window's painting: PaintWindow (the window's own drawing), then the windowless
    // children; double-buffered into a memory DC when DoubleBuffered.
    virtual void PaintWindow(HDC dc);
    void PaintHandler(TMessage& message);
    void PaintControls(HDC dc, TControl* first);
    void SetZOrder(bool topMost) override;
    void Loaded() override;
    AnsiString GetText() const override;
    HDC GetDeviceContext(HWND& wnd) override;
    // Shows, hides, enables and creates the window to match the control's state.
    void UpdateControlState();
    virtual void UpdateShowing();
    // A top-level control that shows without a parent control (a form; or one with a
    // ParentWindow).
    virtual bool ShowsWithoutParent() const { return FParentWindow != nullptr; }
    // Reads the window's position and size into the bounds.
    void UpdateBounds();
    // The topmost control up the parent chain (the form).
    TWinControl* TopParent();
    // Key events; a handler may zero the key.
    virtual void KeyDown(WORD& key, TShiftState shift);
    virtual void KeyUp(WORD& key, TShiftState shift);
    virtual void KeyPress(char& key);
    virtual void DoEnter();
    virtual void DoExit();

    void WMPaint(TMessage& m);
    void WMEraseBkgnd(TMessage& m);
    void WMSize(TMessage& m);
    void WMMove(TMessage& m);
    void WMWindowPosChanged(TMessage& m);
    void WMSetFocus(TMessage& m);
    void WMKillFocus(TMessage& m);
    void WMKeyDown(TMessage& m);
    void WMKeyUp(TMessage& m);
    void WMChar(TMessage& m);
    void WMSetCursor(TMessage& m);
    void WMMouseLeave(TMessage& m);
    void WMNCDestroy(TMessage& m);
    void WMSysColorChange(TMessage& m);
    void CNKeyDown(TMessage& m);
    void CNChar(TMessage& m);
    void CMEnabledChanged(TMessage& m);
    void CMVisibleChanged(TMessage& m);
    void CMShowingChanged(TMessage& m);
    void CMFontChanged(TMessage& m);
    void CMColorChanged(TMessage& m);
    void CMParentCtl3DChanged(TMessage& m);
    void CMCtl3DChanged(TMessage& m);
    void CMRecreateWnd(TMessage& m);
    void CMInvalidate(TMessage& m);
    void CMSysColorChange(TMessage& m);
    void CMDialogKey(TMessage& m);
    void CMDialogChar(TMessage& m);
    void CMEnter(TMessage& m);
    void CMExit(TMessage& m);

    HWND FHandle = nullptr;
    WNDPROC FDefWndProc = nullptr;

private:
    friend class TControl;
    friend class TScrollingWinControl;
    friend LRESULT CALLBACK StdWndProc(HWND, UINT, WPARAM, LPARAM);
    // The window CreateWindowHandle makes is this control's from its first message, in the
    // process's record of control windows; UnlinkWindows drops every record that names the
    // control (ControlsOutside.cpp).
    void CreateLinkedWindow(const TCreateParams& params);
    void UnlinkWindows();
    bool IsControlMouseMsg(TMessage& m);
    void PaintFailed(TMessage& message);
    void AlignChildren();
    void DoAlign(TAlign align, TRect& rect, std::vector<TControl*>& done);
    void ApplyAnchors(TControl* control);
    void TrackMouseLeave();
    bool ReflectToChild(TMessage& m, HWND child);
    void DoKeyEvent(TMessage& m, bool down);
    void FixupTabList();

    std::vector<TControl*> FControls;
    std::vector<TWinControl*> FWinControls;
    std::vector<TWinControl*> FTabList;
    int FAlignLevel = 0;
    bool FShowing = false;
    bool FTabStop = false;
    bool FDoubleBuffered = false;
    bool FCtl3D = true;
    bool FParentCtl3D = true;
    bool FTrackingMouse = false;
    bool FPaintFailed = false;   // reported; cleared by the next pass that succeeds
    int FWantedTabOrder = -1;
    bool FUseDockManager = false;
    HWND FParentWindow = nullptr;
    TOwned<TBrush> FBrush;
    // The client size the window had at the last layout, to lay out again only on a change.
    TSize FAlignedSize{-1, -1};
};

// ---------------------------------------------------------------------------------------------

// A canvas on a control's window outside WM_PAINT: the window's DC is taken when a drawing
// needs it and given back by FreeHandle (the application does so at idle time).
class TControlCanvas : public TCanvas {
    KV_CLASS(TControlCanvas, TCanvas)
public:
    TControlCanvas() = default;
    ~TControlCanvas() override;
    TControl* Control() const { return FControl; }
    void SetControl(TControl* control);
    // Gives the window's DC back (the canvas takes one again when it next draws).
    void FreeHandle();
    // Every control canvas that holds a window DC gives it back.
    static void FreeDeviceContexts();

protected:
    void CreateHandle() override;

private:
    TControl* FControl = nullptr;
    HDC FDeviceContext = nullptr;
    HWND FWindowHandle = nullptr;
};

// Paints with a control's canvas on the DC that WM_PAINT handed over: the canvas is locked and
// draws on dc while paint runs (its own DC given back first), and lets go of dc after, also
// when paint raises.
void PaintOnCanvas(TControlCanvas* canvas, HDC dc, const std::function<void()>& paint);

// A windowed control with a canvas: Paint draws the window's face.
class TCustomControl : public TWinControl {
    KV_CLASS(TCustomControl, TWinControl)
public:
    explicit TCustomControl(TComponent* owner);
    ~TCustomControl() override;
    TCanvas* Canvas() const { return FCanvas.get(); }

protected:
    virtual void Paint() {}
    void PaintWindow(HDC dc) override;
    void WMPaint(TMessage& m);

private:
    TOwned<TControlCanvas> FCanvas;
};

// A windowless control: its parent paints it (Paint on a canvas over the parent's DC) and
// forwards mouse messages to it.
class TGraphicControl : public TControl {
    KV_CLASS(TGraphicControl, TControl)
public:
    explicit TGraphicControl(TComponent* owner);
    ~TGraphicControl() override;
    TCanvas* Canvas() const { return FCanvas.get(); }

protected:
    virtual void Paint() {}
    void WMPaint(TMessage& m);

private:
    TOwned<TControlCanvas> FCanvas;
};

// ---------------------------------------------------------------------------------------------

// A pop-up window that shows a hint.
class THintWindow : public TCustomControl {
    KV_CLASS(THintWindow, TCustomControl)
public:
    explicit THintWindow(TComponent* owner);
    // Shows the hint at rect (screen coordinates) without taking the focus.
    virtual void ActivateHint(TRect rect, const AnsiString& hint);
    // The window's rectangle for a hint at (0, 0), its text wrapped at maxWidth.
    virtual TRect CalcHintRect(int maxWidth, const AnsiString& hint, void* data = nullptr);
    // Hides the hint: the window is destroyed.
    void ReleaseHandle();
    bool IsHintShowing();

protected:
    void CreateParams(TCreateParams& params) override;
    void Paint() override;
    void WMNCHitTest(TMessage& m);
    void WMNCPaint(TMessage& m);
    void CMTextChanged(TMessage& m);
};

