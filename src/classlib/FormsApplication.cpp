// TApplication: the hidden application window, the message loop, exceptions and hints;
// TApplicationEvents and TScreen.
#include "Forms.h"
#include "Themes.h"

#include <algorithm>

namespace {

const char* const AppClassName = "TApplication";
constexpr UINT_PTR HintShowTimer = 1;
constexpr UINT_PTR HintHideTimer = 2;

bool IsKeyboardOrButtonMessage(UINT msg)
{
    switch (msg) {
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN:
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
    case WM_MBUTTONDOWN:
    case WM_NCLBUTTONDOWN:
    case WM_NCRBUTTONDOWN:
    case WM_NCMBUTTONDOWN:
    case WM_MOUSEWHEEL:
    case WM_ACTIVATEAPP:
        return true;
    default:
        return false;
    }
}

// The standard hints show only while one of this program's windows is in the foreground.
bool ForegroundIsOurs()
{
    DWORD pid = 0;
    HWND wnd = GetForegroundWindow();
    return wnd && GetWindowThreadProcessId(wnd, &pid) && pid == GetCurrentProcessId();
}

} // namespace

template <>
TApplication* TUnitGlobal<TApplication>::Get() const
{
    static TApplication* app = New<TApplication>(nullptr);
    return app;
}

template <>
TScreen* TUnitGlobal<TScreen>::Get() const
{
    static TScreen* screen = New<TScreen>(nullptr);
    return screen;
}

const TUnitGlobal<TApplication> Application;
const TUnitGlobal<TScreen> Screen;

// The application object (and with it the window that other threads wake) exists before the
// program's main routine, so no thread can queue a call before there is a window to wake.
TUnit FormsUnit("Forms", {}, [] { Application.Get(); });

AnsiString GetShortHint(const AnsiString& hint)
{
    size_t bar = hint.find('|');
    return bar == AnsiString::npos ? hint : hint.substr(0, bar);
}

AnsiString GetLongHint(const AnsiString& hint)
{
    size_t bar = hint.find('|');
    return bar == AnsiString::npos ? hint : hint.substr(bar + 1);
}

void DoneApplication()
{
    TApplication* app = Application.Get();
    app->CancelHint();
    app->DestroyComponents();
}

// ---------------------------------------------------------------------------------------------

KV_REGISTER(TApplication, c) {}

TApplication::TApplication(TComponent* owner) : TComponent(owner)
{
    HINSTANCE instance = GetModuleHandleA(nullptr);
    WNDCLASSA wc{};
    wc.lpfnWndProc = &AppWndProc;
    wc.hInstance = instance;
    wc.lpszClassName = AppClassName;
    wc.hCursor = LoadCursorA(nullptr, IDC_ARROW);
    RegisterClassA(&wc);
    AnsiString module = GetModuleName(nullptr);
    size_t slash = module.find_last_of("\\/");
    FTitle = module.substr(slash == AnsiString::npos ? 0 : slash + 1);
    if (size_t dot = FTitle.rfind('.'); dot != AnsiString::npos)
        FTitle.resize(dot);
    // Hidden: it never shows, but it has a handle to post to and owns the forms' windows.
    FHandle = CreateWindowExA(0, AppClassName, FTitle.c_str(), WS_POPUP | WS_CAPTION | WS_CLIPSIBLINGS | WS_SYSMENU | WS_MINIMIZEBOX,
                              GetSystemMetrics(SM_CXSCREEN) / 2, GetSystemMetrics(SM_CYSCREEN) / 2, 0, 0, nullptr,
                              nullptr, instance, nullptr);
    if (!FHandle)
        RaiseLastOSError();
    LinkWindow();
    ApplicationHandleException = [this](TObject* sender, std::exception_ptr e) { HandleException(sender, e); };
    ::MouseControlChanged = [this](TControl* control) { MouseControlChanged(control); };
    DoneApplicationProc = &DoneApplication;
}

TApplication::~TApplication()
{
    if (DoneApplicationProc == &DoneApplication)
        DoneApplicationProc = nullptr;
    if (FHandle) {
        UnlinkWindow();
        DestroyWindow(FHandle);
    }
}

void TApplication::Initialize()
{
    if (FInitialized)
        return;
    FInitialized = true;
    if (InitProc)
        InitProc();
}

void TApplication::SetTitle(const AnsiString& title)
{
    FTitle = title;
    SetWindowTextA(FHandle, title.c_str());
}

void TApplication::Notification(TComponent* component, TOperation operation)
{
    TComponent::Notification(component, operation);
    if (operation != opRemove)
        return;
    if (component == FMainForm)
        FMainForm = nullptr;
    if (component == FHintWindow)
        FHintWindow = nullptr;
}

// ---------------------------------------------------------------------------------------------
// The application window

void TApplication::MainWndProc(TMessage& message)
{
    try {
        // The wake-up of other threads (not any WM_NULL: the browser's watchdog sends one as its
        // probe): whatever loop dispatched it, their queued calls run and the exceptions they
        // handed over are reported, here on the user-interface thread.
        if (IsWakeUp(message) && GetCurrentThreadId() == MainThreadID) {
            CheckSynchronize();
            ReportHandedOverExceptions();
        }
        // Hooks first; one that handles the message ends it.
        for (const TWindowHook& hook : std::vector<TWindowHook>(FWindowHooks))
            if (hook(message))
                return;
        WndProc(message);
    } catch (...) {
        HandleWindowException(this);
    }
}

void TApplication::WndProc(TMessage& m)
{
    switch (m.Msg) {
    case WM_CLOSE:
        if (FMainForm)
            FMainForm->Close();
        return;
    case WM_QUERYENDSESSION:
        m.Result = 1;
        return;
    case WM_TIMER:
        if (m.WParam == HintShowTimer) {
            KillTimer(FHandle, HintShowTimer);
            ShowStandardHint();
            return;
        }
        if (m.WParam == HintHideTimer) {
            CancelHint();
            return;
        }
        break;
    case CM_RELEASE: {
        // A form asked to be freed (TCustomForm::Release). Only a form that did ask, and that
        // still lives (it leaves the list when it dies), is freed: the message may come from
        // anyone who can post to this window.
        auto it = std::find_if(FReleasing.begin(), FReleasing.end(), [&](TCustomForm* form) {
            return form->HandleAllocated() && form->Handle() == reinterpret_cast<HWND>(m.LParam);
        });
        if (it != FReleasing.end()) {
            TCustomForm* form = *it;
            FReleasing.erase(it);
            Free(form);
        }
        return;
    }
    case WM_THEMECHANGED:
        ThemeServices()->UpdateThemes();
        break;
    }
    m.Result = DefWindowProcA(FHandle, m.Msg, m.WParam, m.LParam);
}

void TApplication::HookMainWindow(const TWindowHook& hook)
{
    FWindowHooks.push_back(hook);
}

void TApplication::UnhookMainWindow(const TWindowHook& hook)
{
    auto it = std::find(FWindowHooks.begin(), FWindowHooks.end(), hook);
    if (it != FWindowHooks.end())
        FWindowHooks.erase(it);
}

// ---------------------------------------------------------------------------------------------
// The message loop

bool TApplication::ProcessMessage(MSG& msg)
{
    if (!PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE))
        return false;
    // Taken in the character set of the window it is for.
    bool unicode = msg.hwnd && IsWindowUnicode(msg.hwnd);
    if (!(unicode ? PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE) : PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)))
        return false;
    if (msg.message == WM_QUIT) {
        FTerminated = true;
        return true;
    }
    // Everyone who asked sees the message first, before the class library's own key handling.
    bool handled = false;
    if (OnMessage)
        OnMessage(msg, handled);
    for (TApplicationEvents* events : std::vector<TApplicationEvents*>(FEvents))
        if (std::find(FEvents.begin(), FEvents.end(), events) != FEvents.end() && events->OnMessage)
            events->OnMessage(msg, handled);
    if (!IsHintMsg(msg) && !handled && !IsKeyMsg(msg)) {
        TranslateMessage(&msg);
        if (unicode)
            DispatchMessageW(&msg);
        else
            DispatchMessageA(&msg);
    }
    return true;
}

bool TApplication::IsKeyMsg(MSG& msg)
{
    if (msg.message < WM_KEYFIRST || msg.message > WM_KEYLAST)
        return false;
    // The key goes to the control of its window, or of the nearest window above it that is one
    // of ours (a window inside an ActiveX control, for instance).
    HWND wnd = GetCapture();
    if (!wnd || !FindControl(wnd)) {
        wnd = msg.hwnd;
        while (wnd && !FindControl(wnd))
            wnd = GetParent(wnd);
    }
    TWinControl* control = FindControl(wnd);
    if (!control)
        return false;
    // Through the control's window procedure, as the system would call it, but without leaving
    // the thread: no exception escapes, and the private message never crosses user32.
    TMessage m{CN_BASE + msg.message, msg.wParam, msg.lParam, 0};
    control->MainWndProc(m);
    return m.Result != 0;
}

bool TApplication::IsHintMsg(MSG& msg)
{
    if (FHintWindow && FHintWindow->IsHintShowing() && IsKeyboardOrButtonMessage(msg.message))
        CancelHint();
    return false;
}

void TApplication::Idle()
{
    TControlCanvas::FreeDeviceContexts();
    bool done = true;
    try {
        if (OnIdle)
            OnIdle(this, done);
    } catch (...) {
        HandleException(this);
    }
    if (GetCurrentThreadId() == MainThreadID && CheckSynchronize())
        done = false;
    if (done)
        WaitMessage();
}

void TApplication::HandleMessage()
{
    MSG msg;
    if (!ProcessMessage(msg))
        Idle();
}

void TApplication::ProcessMessages()
{
    MSG msg;
    while (ProcessMessage(msg)) {
    }
}

void TApplication::Run()
{
    FTerminated = false;
    if (!FMainForm)
        return;
    if (FShowMainForm)
        FMainForm->SetVisible(true);
    do {
        try {
            HandleMessage();
        } catch (...) {
            HandleException(this);
        }
    } while (!FTerminated);
}

void TApplication::Terminate()
{
    PostQuitMessage(0);
}

// ---------------------------------------------------------------------------------------------
// Exceptions

void TApplication::HandleException(TObject* sender, std::exception_ptr error)
{
    if (!error)
        return;
    if (GetCurrentThreadId() != MainThreadID) {
        // Another thread must not show a box of its own, nor wait for the user-interface thread
        // (which may be waiting for it): the exception is handed over with a post and reported
        // there; when the post fails, the debugger output has it.
        HandOverException(error);
        return;
    }
    if (HWND capture = GetCapture())
        SendMessageA(capture, WM_CANCELMODE, 0, 0);
    auto report = [&](const Exception& e) {
        if (OnException)
            OnException(sender, e);
        else
            ShowException(e);
    };
    try {
        std::rethrow_exception(error);
    } catch (const Exception& e) {
        report(e);
    } catch (const std::exception& e) {
        report(Exception(e.what()));
    } catch (...) {
        report(Exception("Unknown exception"));
    }
}

void TApplication::HandOverException(std::exception_ptr error)
{
    {
        std::lock_guard<std::mutex> guard(FHandedOverLock);
        FHandedOver.push_back(error);
    }
    if (PostWakeUp())
        return;
    {
        std::lock_guard<std::mutex> guard(FHandedOverLock);
        auto it = std::find(FHandedOver.begin(), FHandedOver.end(), error);
        if (it == FHandedOver.end())
            return;   // the user-interface thread took it meanwhile
        FHandedOver.erase(it);
    }
    OutputDebugStringA(("Exception in thread " + IntToStr(GetCurrentThreadId()) + ": " + ExceptionMessage(error)).c_str());
}

void TApplication::ReportHandedOverExceptions()
{
    std::vector<std::exception_ptr> errors;
    {
        std::lock_guard<std::mutex> guard(FHandedOverLock);
        errors.swap(FHandedOver);
    }
    // The thread that raised one may be gone: the application reports it as its own.
    for (const std::exception_ptr& error : errors)
        HandleException(this, error);
}

void TApplication::ShowException(const Exception& e)
{
    AnsiString text = e.Message();
    if (!text.empty() && static_cast<unsigned char>(text.back()) > '.')
        text += '.';
    MessageBoxA(GetActiveWindow(), text.c_str(), FTitle.c_str(), MB_OK | MB_ICONSTOP);
}

// ---------------------------------------------------------------------------------------------
// Hints

void TApplication::SetHint(const AnsiString& hint)
{
    if (hint == FHint)
        return;
    FHint = hint;
    if (OnHint)
        OnHint(this);
    for (TApplicationEvents* events : std::vector<TApplicationEvents*>(FEvents))
        if (std::find(FEvents.begin(), FEvents.end(), events) != FEvents.end() && events->OnHint)
            events->OnHint(this);
}

void TApplication::SetShowHint(bool v)
{
    FShowHint = v;
    if (!v)
        CancelHint();
}

void TApplication::SetHintColor(TColor color)
{
    FHintColor = color;
    if (FHintWindow)
        FHintWindow->SetColor(color);
}

void TApplication::MouseControlChanged(TControl* control)
{
    // The hint of the control, or of the nearest parent that has one.
    AnsiString hint;
    for (TControl* c = control; c; c = c->Parent())
        if (!c->Hint().empty()) {
            hint = c->Hint();
            break;
        }
    CancelHint();
    FHintControl = control;
    SetHint(GetLongHint(hint));
    if (control && FShowHint && control->ShowHint() && !GetShortHint(hint).empty())
        SetTimer(FHandle, HintShowTimer, static_cast<UINT>(std::max(FHintPause, 1)), nullptr);
}

void TApplication::ShowStandardHint()
{
    TControl* control = FHintControl;
    if (!control || control != ::MouseControl() || !control->ShowHint() || !ForegroundIsOurs())
        return;
    AnsiString text;
    for (TControl* c = control; c && text.empty(); c = c->Parent())
        text = GetShortHint(c->Hint());
    if (text.empty())
        return;
    if (!FHintWindow) {
        FHintWindow = New<THintWindow>(this);
        FHintWindow->SetColor(FHintColor);
    }
    POINT p{0, 0};
    GetCursorPos(&p);
    TRect r = FHintWindow->CalcHintRect(Screen->Width(), text);
    r.Offset(p.x, p.y + GetSystemMetrics(SM_CYCURSOR) * 2 / 3);
    FHintWindow->ActivateHint(r, text);
    SetTimer(FHandle, HintHideTimer, static_cast<UINT>(std::max(FHintHidePause, 1)), nullptr);
}

void TApplication::CancelHint()
{
    KillTimer(FHandle, HintShowTimer);
    KillTimer(FHandle, HintHideTimer);
    if (FHintWindow)
        FHintWindow->ReleaseHandle();
}

// ---------------------------------------------------------------------------------------------

KV_REGISTER(TApplicationEvents, c)
{
    c.Property("OnMessage", &TApplicationEvents::OnMessage);
    c.Property("OnHint", &TApplicationEvents::OnHint);
}

TApplicationEvents::TApplicationEvents(TComponent* owner) : TComponent(owner)
{
    Application->FEvents.push_back(this);
}

TApplicationEvents::~TApplicationEvents()
{
    auto& events = Application->FEvents;
    events.erase(std::remove(events.begin(), events.end(), this), events.end());
}

KV_REGISTER(TScreen, c) {}

TScreen::TScreen(TComponent* owner) : TComponent(owner)
{
    HDC dc = GetDC(nullptr);
    FPixelsPerInch = GetDeviceCaps(dc, LOGPIXELSY);
    ReleaseDC(nullptr, dc);
}
