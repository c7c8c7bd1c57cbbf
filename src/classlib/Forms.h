// Forms and the application: scrolling windows with their scroll-bar objects, forms created from
// their form resources, the application object with its hidden window and message loop, hints,
// application events and the screen.
#pragma once

#include "Controls.h"

class TScrollingWinControl;

KV_ENUM(TScrollBarKind, sbHorizontal, sbVertical)

// One of a scrolling window's two scroll bars: the range it scrolls over, the position, the
// step of a line and whether the window follows the thumb while it is dragged.
class TControlScrollBar : public TPersistent {
    KV_CLASS(TControlScrollBar, TPersistent)
public:
    TControlScrollBar(TScrollingWinControl* control, TScrollBarKind kind);

    TScrollBarKind Kind() const { return FKind; }
    // Setting Range by hand ends the window's automatic range.
    int Range() const { return FRange; }
    void SetRange(int range);
    int Position() const { return FPosition; }
    // Kept within 0 and Range less the window's client size; the window's contents move along.
    void SetPosition(int position);
    int Increment() const { return FIncrement; }
    void SetIncrement(int v) { FIncrement = v; }
    bool Tracking() const { return FTracking; }
    void SetTracking(bool v) { FTracking = v; }
    bool Visible() const { return FVisible; }
    void SetVisible(bool v);
    // Shows the bar when the range exceeds the client size and tells the system its state.
    void Update();
    // WM_HSCROLL or WM_VSCROLL of the window's own bar.
    void ScrollMessage(TMessage& m);
    int ControlSize() const;

protected:
    TPersistent* GetOwner() const override;

private:
    friend class TScrollingWinControl;
    void SetRangeValue(int range);
    TScrollingWinControl* FControl;
    TScrollBarKind FKind;
    int FRange = 0;
    int FPosition = 0;
    int FIncrement = 8;
    bool FTracking = false;
    bool FVisible = true;
    bool FUpdating = false;
};

class TScrollingWinControl : public TWinControl {
    KV_CLASS(TScrollingWinControl, TWinControl)
public:
    explicit TScrollingWinControl(TComponent* owner);
    ~TScrollingWinControl() override;

    TControlScrollBar* HorzScrollBar() const { return FHorzScrollBar.get(); }
    void SetHorzScrollBar(TControlScrollBar* v) { FHorzScrollBar->Assign(v); }
    TControlScrollBar* VertScrollBar() const { return FVertScrollBar.get(); }
    void SetVertScrollBar(TControlScrollBar* v) { FVertScrollBar->Assign(v); }
    // The ranges follow the extent of the children.
    bool AutoScroll() const { return FAutoScroll; }
    void SetAutoScroll(bool v);
    // Moves the client area's contents (the children and what the window shows).
    void ScrollBy(int dx, int dy);

protected:
    friend class TControlScrollBar;
    void CreateWnd() override;
    void AlignControls(TControl* control, TRect& rect) override;
    void AdjustClientRect(TRect& rect) override;
    void UpdateScrollBars();
    void CalcAutoRange();
    void WMHScroll(TMessage& m);
    void WMVScroll(TMessage& m);
    void WMSize(TMessage& m);

private:
    TOwned<TControlScrollBar> FHorzScrollBar;
    TOwned<TControlScrollBar> FVertScrollBar;
    bool FAutoScroll = false;
};

// ---------------------------------------------------------------------------------------------

KV_ENUM(TCloseAction, caNone, caHide, caFree, caMinimize)
KV_ENUM(TFormStateItem, fsCreating, fsVisible, fsShowing, fsModal, fsCreatedMDIChild, fsActivated)
using TFormState = TSet<TFormStateItem>;

using TCloseEvent = TMethod<void(TObject* Sender, TCloseAction& Action)>;
using TCloseQueryEvent = TMethod<void(TObject* Sender, bool& CanClose)>;
using TShortCutEvent = TMethod<void(TWMKey& Msg, bool& Handled)>;

// Marks the constructor of a form made without a form resource.
struct TCreateNew {};

class TCustomForm : public TScrollingWinControl {
    KV_CLASS(TCustomForm, TScrollingWinControl)
public:
    // A form class of its own reads the form resource named after the class (EResNotFound
    // "Resource %s not found" when there is none) once it is constructed, then OnCreate runs.
    explicit TCustomForm(TComponent* owner);
    // A form without form resource.
    TCustomForm(TComponent* owner, TCreateNew);
    void AfterConstruction() override;
    void BeforeDestruction() override;

    void Show();
    void Close();
    // Frees the form once the messages now waiting are handled.
    void Release();
    virtual bool CloseQuery();
    bool IsShortCut(TWMKey& key) override;
    void SetFocus() override;

    // A top-level form's frame: sizeable (the default), single or none. A form opens where its
    // Left and Top say.
    TFormBorderStyle BorderStyle() const { return FBorderStyle; }
    void SetBorderStyle(TFormBorderStyle style);
    TFormState FormState() const { return FFormState; }
    TWinControl* ActiveControl() const { return FActiveControl; }
    void SetActiveControl(TWinControl* control);
    bool OldCreateOrder() const { return FOldCreateOrder; }
    void SetOldCreateOrder(bool v) { FOldCreateOrder = v; }
    int PixelsPerInch() const { return FPixelsPerInch; }
    void SetPixelsPerInch(int v) { FPixelsPerInch = v; }
    void SetClientWidth(int v) override;
    void SetClientHeight(int v) override;
    // ClientWidth and ClientHeight as published properties read them.
    int StoredClientWidth() const { return const_cast<TCustomForm*>(this)->ClientWidth(); }
    int StoredClientHeight() const { return const_cast<TCustomForm*>(this)->ClientHeight(); }

    TNotifyEvent OnCreate;
    TNotifyEvent OnDestroy;
    TNotifyEvent OnShow;
    TNotifyEvent OnHide;
    TCloseEvent OnClose;
    TCloseQueryEvent OnCloseQuery;
    TShortCutEvent OnShortCut;
    TNotifyEvent OnActivate;
    TNotifyEvent OnDeactivate;

protected:
    void CreateParams(TCreateParams& params) override;
    void CreateWnd() override;
    void Loaded() override;
    void DefineProperties(TFiler* filer) override;
    bool ShowsWithoutParent() const override { return true; }
    virtual void DoCreate();
    virtual void DoDestroy();
    virtual void DoShow();
    virtual void DoHide();
    virtual void DoClose(TCloseAction& action);

    void WMClose(TMessage& m);
    void WMActivate(TMessage& m);
    void CMShowingChanged(TMessage& m);
    void CMFocusChanged(TMessage& m);
    void CMDialogKey(TMessage& m);
    void Notification(TComponent* component, TOperation operation) override;

private:
    bool FCreateNew = false;
    TFormBorderStyle FBorderStyle = bsSizeable;
    TFormState FFormState;
    TWinControl* FActiveControl = nullptr;
    bool FOldCreateOrder = false;
    int FPixelsPerInch = 96;
    int FTextHeight = 0;
    // The client size read from the form resource, applied again once the window exists.
    int FClientWidth = 0;
    int FClientHeight = 0;
};

class TForm : public TCustomForm {
    KV_CLASS(TForm, TCustomForm)
public:
    using TCustomForm::TCustomForm;
};

// ---------------------------------------------------------------------------------------------

using TMessageEvent = TMethod<void(MSG& Msg, bool& Handled)>;
using TExceptionEvent = TMethod<void(TObject* Sender, const Exception& E)>;
using TIdleEvent = TMethod<void(TObject* Sender, bool& Done)>;
// A hook of the application window: true when it handled the message.
using TWindowHook = TMethod<bool(TMessage& Message)>;

class TApplicationEvents;

// The application window's procedure: the window's object is found in the process, never in
// the window's data (ControlsOutside.cpp).
LRESULT CALLBACK AppWndProc(HWND wnd, UINT msg, WPARAM wParam, LPARAM lParam);

class TApplication : public TComponent {
    KV_CLASS(TApplication, TComponent)
public:
    explicit TApplication(TComponent* owner);
    ~TApplication() override;

    // The application's own hidden window; messages for the application are posted to it.
    HWND Handle() const { return FHandle; }
    // Runs InitProc (the program's start-up procedure) once.
    void Initialize();
    const AnsiString& Title() const { return FTitle; }
    void SetTitle(const AnsiString& title);

    // Makes a form owned by the application; the first one becomes the main form.
    template <class T>
    void CreateForm(T*& reference)
    {
        reference = New<T>(this);
        if (!FMainForm) {
            reference->HandleNeeded();
            FMainForm = reference;
        }
    }
    TCustomForm* MainForm() const { return FMainForm; }
    void SetMainForm(TCustomForm* form) { FMainForm = form; }
    bool ShowMainForm() const { return FShowMainForm; }
    void SetShowMainForm(bool v) { FShowMainForm = v; }

    // Shows the main form and runs the message loop until Terminate (or WM_QUIT).
    void Run();
    // Handles every waiting message, then returns.
    void ProcessMessages();
    // Handles one message, or idles (and waits) when there is none.
    void HandleMessage();
    void Terminate();
    bool Terminated() const { return FTerminated; }

    // OnException, or else a message box with the exception's message. From another thread
    // the exception is handed over to the user-interface thread (posted) and reported there, the
    // application as its sender; the debugger output has it when that post fails.
    void HandleException(TObject* sender, std::exception_ptr error);
    // The same for the exception being handled (inside a catch block).
    void HandleException(TObject* sender) { HandleException(sender, std::current_exception()); }
    void ShowException(const Exception& e);

    // Hooks see the application window's messages before it handles them.
    void HookMainWindow(const TWindowHook& hook);
    void UnhookMainWindow(const TWindowHook& hook);

    // The hint of the control under the mouse (its long part); OnHint runs when it changes.
    const AnsiString& Hint() const { return FHint; }
    void SetHint(const AnsiString& hint);
    bool ShowHint() const { return FShowHint; }
    void SetShowHint(bool v);
    int HintPause() const { return FHintPause; }
    void SetHintPause(int ms) { FHintPause = ms; }
    int HintHidePause() const { return FHintHidePause; }
    void SetHintHidePause(int ms) { FHintHidePause = ms; }
    TColor HintColor() const { return FHintColor; }
    void SetHintColor(TColor color);
    // Hides the standard hint window.
    void CancelHint();
    THintWindow* HintWindow() const { return FHintWindow; }

    TMessageEvent OnMessage;
    TExceptionEvent OnException;
    TNotifyEvent OnHint;
    TIdleEvent OnIdle;

protected:
    friend class TApplicationEvents;
    void Notification(TComponent* component, TOperation operation) override;
    virtual void WndProc(TMessage& message);
    // A message was taken from the queue: true when it was handled and must not be dispatched.
    bool ProcessMessage(MSG& msg);
    void Idle();
    // Keys go to the control of their window first (CN_KEYDOWN...): short-cuts, dialog keys.
    bool IsKeyMsg(MSG& msg);
    bool IsHintMsg(MSG& msg);

private:
    friend LRESULT CALLBACK AppWndProc(HWND, UINT, WPARAM, LPARAM);
    friend class TCustomForm;
    // The window's link to this object and its part as the wake-up's window, kept in the
    // process, never in the window's data (ControlsOutside.cpp).
    void LinkWindow();
    void UnlinkWindow();
    void MainWndProc(TMessage& message);
    void HandOverException(std::exception_ptr error);
    void ReportHandedOverExceptions();
    void MouseControlChanged(TControl* control);
    void ShowStandardHint();

    HWND FHandle = nullptr;
    AnsiString FTitle;
    TCustomForm* FMainForm = nullptr;
    bool FShowMainForm = true;
    bool FTerminated = false;
    bool FInitialized = false;
    std::vector<TWindowHook> FWindowHooks;
    std::vector<TApplicationEvents*> FEvents;
    AnsiString FHint;
    bool FShowHint = true;
    int FHintPause = 500;
    int FHintHidePause = 2500;
    TColor FHintColor = clInfoBk;
    THintWindow* FHintWindow = nullptr;
    TControl* FHintControl = nullptr;
    // Forms that asked to be freed (Release); a form leaves the list when it dies.
    std::vector<TCustomForm*> FReleasing;
    // Exceptions other threads handed over, waiting for the user-interface thread.
    std::mutex FHandedOverLock;
    std::vector<std::exception_ptr> FHandedOver;
};

// A component on a form that receives the application's events.
class TApplicationEvents : public TComponent {
    KV_CLASS(TApplicationEvents, TComponent)
public:
    explicit TApplicationEvents(TComponent* owner);
    ~TApplicationEvents() override;

    TMessageEvent OnMessage;
    TNotifyEvent OnHint;
};

// The screen: its size and resolution.
class TScreen : public TComponent {
    KV_CLASS(TScreen, TComponent)
public:
    explicit TScreen(TComponent* owner);
    int PixelsPerInch() const { return FPixelsPerInch; }
    // Read from the screen when the object is made; tests set other resolutions.
    void SetPixelsPerInch(int ppi) { FPixelsPerInch = ppi; }
    int Width() const { return GetSystemMetrics(SM_CXSCREEN); }
    int Height() const { return GetSystemMetrics(SM_CYSCREEN); }

private:
    int FPixelsPerInch;
};

// A program-wide object made on its first use, used like a pointer: Application->Run().
template <class T>
class TUnitGlobal {
public:
    constexpr TUnitGlobal() = default;
    T* operator->() const { return Get(); }
    operator T*() const { return Get(); }
    T* Get() const;
};

extern const TUnitGlobal<TApplication> Application;
extern const TUnitGlobal<TScreen> Screen;
// The unit that makes the application object (and its window) before the program's main
// routine; units whose stop needs the application window name it among their uses.
extern TUnit FormsUnit;

// The form a control sits on (the topmost parent when it is a form); nullptr otherwise.
TCustomForm* GetParentForm(TControl* control);
// The parts of a hint "short|long": before the bar, and after it (the whole text without one).
AnsiString GetShortHint(const AnsiString& hint);
AnsiString GetLongHint(const AnsiString& hint);
// The forms' end, the first step of the program's orderly end (ExitProgram, Halt): the
// application hides its hint and frees the forms and other components it owns.
void DoneApplication();
