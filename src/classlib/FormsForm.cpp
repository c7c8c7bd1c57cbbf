// TCustomForm: forms made from their form resources, shown, closed and released.
#include "Forms.h"

#include <algorithm>

// Builds a form by loading the resource of its class after construction, then runs the form
// through showing, activation, closing and release. Close asks CloseQuery, lets DoClose choose an
// action, and hides, minimizes or releases the form, or ends the application. Release only queues
// the form in a list held by Application, and BeforeDestruction takes it out again. FActiveControl
// ties the focus code together: focus messages record it, activation restores it, and dialog keys
// move on from it.
KV_REGISTER(TCustomForm, c)
{
    c.Message(WM_CLOSE, &TCustomForm::WMClose);
    c.Message(WM_ACTIVATE, &TCustomForm::WMActivate);
    c.Message(CM_SHOWINGCHANGED, &TCustomForm::CMShowingChanged);
    c.Message(CM_FOCUSCHANGED, &TCustomForm::CMFocusChanged);
    c.Message(CM_DIALOGKEY, &TCustomForm::CMDialogKey);
}

KV_REGISTER(TForm, c)
{
    c.Property("Caption", &TForm::Caption, &TForm::SetCaption);
    c.Property("ClientWidth", &TForm::StoredClientWidth, &TForm::SetClientWidth);
    c.Property("ClientHeight", &TForm::StoredClientHeight, &TForm::SetClientHeight);
    c.Property("BorderStyle", &TForm::BorderStyle, &TForm::SetBorderStyle).Default(bsSizeable);
    c.Property("OldCreateOrder", &TForm::OldCreateOrder, &TForm::SetOldCreateOrder);
    c.Property("PixelsPerInch", &TForm::PixelsPerInch, &TForm::SetPixelsPerInch);
    c.Property("ActiveControl", &TForm::ActiveControl, &TForm::SetActiveControl);
    c.Property("OnCreate", &TForm::OnCreate);
    c.Property("OnDestroy", &TForm::OnDestroy);
    c.Property("OnShow", &TForm::OnShow);
    c.Property("OnHide", &TForm::OnHide);
    c.Property("OnClose", &TForm::OnClose);
    c.Property("OnCloseQuery", &TForm::OnCloseQuery);
    c.Property("OnShortCut", &TForm::OnShortCut);
    c.Property("OnActivate", &TForm::OnActivate);
    c.Property("OnDeactivate", &TForm::OnDeactivate);
}

TCustomForm::TCustomForm(TComponent* owner) : TScrollingWinControl(owner)
{
    // This assignment replaces the whole set built by the base constructor, so csAcceptsControls
    // has to be listed again.
    FControlStyle = {csAcceptsControls, csCaptureMouse, csClickEvents, csSetCaption, csDoubleClicks};
    FLeft = 0;
    FTop = 0;
    FWidth = 320;
    FHeight = 240;
    SetVisible(false);
    SetColor(clBtnFace);
}

TCustomForm::TCustomForm(TComponent* owner, TCreateNew) : TCustomForm(owner)
{
    // Set before AfterConstruction runs, which then skips the resource and goes straight to
    // DoCreate.
    FCreateNew = true;
}

void TCustomForm::AfterConstruction()
{
    TScrollingWinControl::AfterConstruction();
    // Plain TForm and TCustomForm objects have no resource of their own; a descendant without one
    // fails with EResNotFound. The fsCreating flag covers just the loading and is cleared on both
    // the normal and the failing path.
    if (!FCreateNew && ClassType() != TForm::StaticClass() && ClassType() != TCustomForm::StaticClass()) {
        FFormState.Include(fsCreating);
        try {
            if (!InitInheritedComponent(this, TForm::StaticClass()))
                throw EResNotFound(Format("Resource %s not found", ClassName()));
        } catch (...) {
            FFormState.Exclude(fsCreating);
            throw;
        }
        FFormState.Exclude(fsCreating);
    }
    // Runs after the resource is read, so the OnCreate handler finds the form's components and
    // properties in place.
    DoCreate();
}

void TCustomForm::BeforeDestruction()
{
    Destroying();
    // The application must not keep a pointer to a dying form, neither as its main form nor in the
    // release list, and both are cleared before the OnDestroy handler can run.
    if (Application->MainForm() == this)
        Application->SetMainForm(nullptr);
    auto& releasing = Application->FReleasing;
    releasing.erase(std::remove(releasing.begin(), releasing.end(), this), releasing.end());
    DoDestroy();
    TScrollingWinControl::BeforeDestruction();
}

void TCustomForm::DoCreate()
{
    if (!OnCreate)
        return;
    // An error in the creation handler is reported; the form exists all the same.
    try {
        OnCreate(this);
    } catch (...) {
        Application->HandleException(this);
    }
}

void TCustomForm::DoDestroy()
{
    if (!OnDestroy)
        return;
    // An error in the handler is reported here, so the rest of the destruction still takes place.
    try {
        OnDestroy(this);
    } catch (...) {
        Application->HandleException(this);
    }
}

void TCustomForm::DoShow()
{
    if (OnShow)
        OnShow(this);
}

void TCustomForm::DoHide()
{
    if (OnHide)
        OnHide(this);
}

void TCustomForm::DoClose(TCloseAction& action)
{
    if (OnClose)
        OnClose(this, action);
}

void TCustomForm::CreateParams(TCreateParams& params)
{
    TScrollingWinControl::CreateParams(params);
    // A form placed inside another control keeps the child-window style set by the base class, and
    // its border style has no effect.
    if (Parent())
        return;
    // A top-level window, owned by the application's window.
    params.Style &= ~static_cast<DWORD>(WS_CHILD | WS_GROUP | WS_TABSTOP);
    params.Style |= WS_CLIPCHILDREN;
    switch (FBorderStyle) {
    case bsNone: params.Style |= WS_POPUP; break;
    case bsSingle: params.Style |= WS_CAPTION | WS_BORDER | WS_SYSMENU | WS_MINIMIZEBOX | WS_MAXIMIZEBOX; break;
    case bsSizeable: params.Style |= WS_CAPTION | WS_THICKFRAME | WS_SYSMENU | WS_MINIMIZEBOX | WS_MAXIMIZEBOX; break;
    }
    params.WndParent = Application->Handle();
}

// Each stored size is taken and zeroed in one step, so it is applied to the first window only.
// With 400 stored, the first window gets a client width of 400; when RecreateWnd later builds
// another, the stored value is 0 and the current size stands.
void TCustomForm::CreateWnd()
{
    TScrollingWinControl::CreateWnd();
    // The client size read from the resource holds for the frame the window really got.
    if (int w = std::exchange(FClientWidth, 0))
        TControl::SetClientWidth(w);
    if (int h = std::exchange(FClientHeight, 0))
        TControl::SetClientHeight(h);
}

// While the form is being read there is no window whose frame could be measured, so the value is
// kept for CreateWnd as well as applied at once. Zero in the field means nothing is waiting.
void TCustomForm::SetClientWidth(int v)
{
    if (ComponentState().Contains(csReading) && !HandleAllocated())
        FClientWidth = v;
    TControl::SetClientWidth(v);
}

void TCustomForm::SetClientHeight(int v)
{
    if (ComponentState().Contains(csReading) && !HandleAllocated())
        FClientHeight = v;
    TControl::SetClientHeight(v);
}

void TCustomForm::Loaded()
{
    TScrollingWinControl::Loaded();
    if (FActiveControl)
        FActiveControl->FreeNotification(this);
}

void TCustomForm::DefineProperties(TFiler* filer)
{
    TScrollingWinControl::DefineProperties(filer);
    // TextHeight has no published property; it is read from the stream, kept, and written back
    // only when it is not zero.
    filer->DefineProperty(
        "TextHeight", [this](TReader* r) { FTextHeight = r->ReadInteger(); },
        [this](TWriter* w) { w->WriteInteger(FTextHeight); }, FTextHeight != 0);
}

void TCustomForm::SetBorderStyle(TFormBorderStyle style)
{
    if (style == FBorderStyle)
        return;
    FBorderStyle = style;
    // CreateParams turns the border style into window styles, so the window is made again to take
    // on the new one.
    RecreateWnd();
}

void TCustomForm::SetActiveControl(TWinControl* control)
{
    if (control == FActiveControl)
        return;
    // Null is accepted and clears the active control; the form itself or a control outside it is
    // refused before anything changes.
    if (control && (control == this || !ContainsControl(control)))
        throw EInvalidOperation("Invalid active control");
    FActiveControl = control;
    if (control) {
        control->FreeNotification(this);
        // On a form that is hidden or still loading the choice is only remembered, and WMActivate
        // gives it the focus later.
        if (Showing() && !ComponentState().Contains(csLoading) && control->CanFocus())
            control->SetFocus();
    }
}

void TCustomForm::SetFocus()
{
    // The comparison with this prevents endless recursion should the form be its own active
    // control.
    if (FActiveControl && FActiveControl != this && FActiveControl->CanFocus())
        FActiveControl->SetFocus();
    else
        ::SetFocus(Handle());
}

void TCustomForm::Show()
{
    SetVisible(true);
    BringToFront();
}

bool TCustomForm::CloseQuery()
{
    // Closing is allowed unless a handler sets the flag to false, so a form without a handler can
    // close.
    bool canClose = true;
    if (OnCloseQuery)
        OnCloseQuery(this, canClose);
    return canClose;
}

void TCustomForm::Close()
{
    if (!CloseQuery())
        return;
    TCloseAction action = caHide;
    DoClose(action);
    if (action == caNone)
        return;
    // For the main form, every action except caNone ends the application, even the default caHide.
    if (Application->MainForm() == this)
        Application->Terminate();
    else if (action == caHide)
        Hide();
    else if (action == caMinimize)
        ShowWindow(Handle(), SW_MINIMIZE);
    else
        Release();
}

void TCustomForm::Release()
{
    // The application frees the form after the messages now waiting, never from inside one of
    // the form's own handlers.
    if (!HandleAllocated())
        return;
    auto& releasing = Application->FReleasing;
    // Calling Release twice must not list the form twice.
    if (std::find(releasing.begin(), releasing.end(), this) == releasing.end())
        releasing.push_back(this);
    PostMessageA(Application->Handle(), CM_RELEASE, 0, reinterpret_cast<LPARAM>(FHandle));
}

bool TCustomForm::IsShortCut(TWMKey& key)
{
    bool handled = false;
    if (OnShortCut)
        OnShortCut(key, handled);
    return handled;
}

// The handlers run before the window changes state, so OnShow can prepare the form while it is
// still unseen. Errors are reported on the spot because the ShowWindow call and the fsVisible flag
// must follow whatever the handler did.
void TCustomForm::CMShowingChanged(TMessage&)
{
    if (Showing()) {
        try {
            DoShow();
        } catch (...) {
            Application->HandleException(this);
        }
        // SW_SHOWNORMAL also activates and restores a window, which suits a top-level form; an
        // embedded one is just made visible.
        bool child = GetWindowLongPtrA(FHandle, GWL_STYLE) & WS_CHILD;
        ShowWindow(FHandle, child ? SW_SHOW : SW_SHOWNORMAL);
        FFormState.Include(fsVisible);
    } else {
        try {
            DoHide();
        } catch (...) {
            Application->HandleException(this);
        }
        ShowWindow(FHandle, SW_HIDE);
        FFormState.Exclude(fsVisible);
    }
}

void TCustomForm::WMClose(TMessage&)
{
    Close();
}

void TCustomForm::WMActivate(TMessage& m)
{
    DefaultHandler(m);
    if (LOWORD(m.WParam) == WA_INACTIVE) {
        if (OnDeactivate)
            OnDeactivate(this);
        return;
    }
    // The focus goes back to the control that had it, else to the first in tab order.
    if (!FActiveControl || !FActiveControl->CanFocus())
        FActiveControl = FindNextControl(nullptr, true, true, false);
    // The high word is nonzero when the window is minimized; its controls then get no focus.
    if (FActiveControl && FActiveControl->CanFocus() && !HIWORD(m.WParam))
        ::SetFocus(FActiveControl->Handle());
    if (OnActivate)
        OnActivate(this);
}

void TCustomForm::CMFocusChanged(TMessage& m)
{
    auto* control = reinterpret_cast<TWinControl*>(m.LParam);
    // Controls outside this form are ignored, so the remembered control stays when the focus goes
    // to another window.
    if (control && control != FActiveControl && ContainsControl(control)) {
        FActiveControl = control;
        control->FreeNotification(this);
    }
}

// GetKeyState is negative while a key is down, so the tests for >= 0 mean "not pressed".
// Combinations with Alt, and Ctrl+Tab, fall through to the base class.
void TCustomForm::CMDialogKey(TMessage& m)
{
    if (GetKeyState(VK_MENU) >= 0) {
        switch (m.WParam) {
        case VK_TAB:
            if (GetKeyState(VK_CONTROL) >= 0) {
                SelectNext(FActiveControl, GetKeyState(VK_SHIFT) >= 0, true);
                m.Result = 1;
                return;
            }
            break;
        case VK_LEFT:
        case VK_RIGHT:
        case VK_UP:
        case VK_DOWN:
            // Arrow keys move among the children of the active control's parent, right and down
            // going forward. Without an active control the message ends here with its result
            // untouched.
            if (FActiveControl && FActiveControl->Parent()) {
                FActiveControl->Parent()->SelectNext(FActiveControl, m.WParam == VK_RIGHT || m.WParam == VK_DOWN, false);
                m.Result = 1;
            }
            return;
        }
    }
    TScrollingWinControl::CMDialogKey(m);
}

void TCustomForm::Notification(TComponent* component, TOperation operation)
{
    TScrollingWinControl::Notification(component, operation);
    if (operation == opRemove && component == FActiveControl)
        FActiveControl = nullptr;
}

// Climbs to the outermost control, so for a form embedded in another form the outer one is
// returned. The result is null when control is null or the topmost parent is not a form.
TCustomForm* GetParentForm(TControl* control)
{
    while (control && control->Parent())
        control = control->Parent();
    return dynamic_cast<TCustomForm*>(control);
}
