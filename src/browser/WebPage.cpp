// The browser window's creation, showing and docking, the host's requests and the keys.
#include "WebPage.h"

#include "MultiLang.h"
#include "PXNIEPluginLib_TLB.h"
#include "SysConfigs.h"

#include <ocidl.h>

KV_REGISTER(TfrmWebPage, c)
{
    c.Method("FormCreate", &TfrmWebPage::FormCreate);
    c.Method("FormDestroy", &TfrmWebPage::FormDestroy);
    c.Method("FormResize", &TfrmWebPage::FormResize);
    c.Method("FormShortCut", &TfrmWebPage::FormShortCut);
    c.Method("FormShow", &TfrmWebPage::FormShow);
    c.Method("edtAddrKeyDown", &TfrmWebPage::edtAddrKeyDown);
    c.Method("AppEventsMessage", &TfrmWebPage::AppEventsMessage);
    c.Method("actHomeExecute", &TfrmWebPage::actHomeExecute);
    c.Method("actBackExecute", &TfrmWebPage::actBackExecute);
    c.Method("actForwardExecute", &TfrmWebPage::actForwardExecute);
    c.Method("actRefreshExecute", &TfrmWebPage::actRefreshExecute);
    c.Method("actListExecute", &TfrmWebPage::actListExecute);
    c.Method("BrowserBeforeNavigate2", &TfrmWebPage::BrowserBeforeNavigate2);
    c.Method("BrowserNavigateComplete2", &TfrmWebPage::BrowserNavigateComplete2);
    c.Method("BrowserDocumentComplete", &TfrmWebPage::BrowserDocumentComplete);
    c.Method("BrowserCommandStateChange", &TfrmWebPage::BrowserCommandStateChange);
    c.Method("BrowserStatusTextChange", &TfrmWebPage::BrowserStatusTextChange);
    c.Method("BrowserProgressChange", &TfrmWebPage::BrowserProgressChange);

    c.Message(WM_FOCUSADDRESS, &TfrmWebPage::WMFocusAddress);
    c.Message(WM_HOST_GOHOME, &TfrmWebPage::WMGoHome);
    c.Message(WM_HOST_CLOSEMENU, &TfrmWebPage::WMCloseSiteMenu);
    c.Message(WM_LANGUAGECHANGED, &TfrmWebPage::WMLanguageChanged);
    c.Message(WM_TIMER, &TfrmWebPage::WMTimer);
}

TfrmWebPage::TfrmWebPage(TComponent* owner) : TForm(owner) {}

void TfrmWebPage::CreateParams(TCreateParams& params)
{
    TForm::CreateParams(params);
    if (Hosted()) {
        // A visible child of the host's window, clipping its siblings.
        params.Style = WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS;
        params.WndParent = FHostWnd;
    } else {
        params.WndParent = nullptr;   // unowned: a window of its own on the task bar
    }
}

void TfrmWebPage::CreateWnd()
{
    // The host arguments are read whenever the window is made without a host to live in; the
    // first time, the form resource is still being read.
    if (!Hosted() && ParamCount() >= 1)
        ParseHostArguments(FHostWnd, FHostTag, FUrl);
    TForm::CreateWnd();
    if (Hosted())
        SendMessageA(FHostWnd, WM_HOST_CREATED, static_cast<WPARAM>(FHostTag), reinterpret_cast<LPARAM>(Handle()));
}

void TfrmWebPage::FormCreate(TObject*)
{
    // All floating-point exceptions masked, 64-bit precision, round to nearest: the browser
    // control's code expects it. The exit hook restores the start-up word.
    Set8087CW(0x133F);
    if (Hosted()) {
        HWND app = Application->Handle();
        SetWindowLongPtrA(app, GWL_EXSTYLE, GetWindowLongPtrA(app, GWL_EXSTYLE) | WS_EX_TOOLWINDOW);
    }
    // Into the current language; its broadcast brings WMLanguageChanged, which translates once
    // more (the nested broadcast is held back).
    TranslateForm(this);
    FHomePage = Config.ReadString("BrowserSettings", "BrowserHomePage", DefaultHomePage);
    AttachAddIn();
    // The own hint display: the form's hint window, the cursor's reach below its hot spot, and
    // the application's hint changes.
    FHintWindow = New<THintWindow>(this);
    FHintWindow->SetColor(Application->HintColor());
    FCursorMargin = GetCursorHeightMargin();
    Application->OnHint = TNotifyEvent(this, &TfrmWebPage::AppHint);
    Browser->SetSilent(true);
    Browser->OnClose = TNotifyEvent(this, &TfrmWebPage::BrowserClose);
    Browser->OnNewWindow3 = TWebBrowserNewWindow3(this, &TfrmWebPage::BrowserNewWindow3);
    // The control enables them through its command-state events.
    actBack->SetEnabled(false);
    actForward->SetEnabled(false);
}

void TfrmWebPage::FormDestroy(TObject*)
{
    if (HandleAllocated()) {
        KillTimer(Handle(), TIMER_HINTSHOW);
        KillTimer(Handle(), TIMER_HINTHIDE);
    }
    FreeAndNil(FHintWindow);
    // The application outlives the form: its hint changes no longer come here.
    if (Application->OnHint == TNotifyEvent(this, &TfrmWebPage::AppHint))
        Application->OnHint = {};
}

void TfrmWebPage::AttachAddIn()
{
    try {
        TComPtr<IUnknown> addIn = CoIEAddIn::CreateIEAddIn();
        if (auto site = addIn.As<IObjectWithSite>(IID_IObjectWithSite))
            site->SetSite(Browser->DefaultInterface());
    } catch (...) {
        // No add-in, or one that cannot take the site: the browser works without it.
    }
}

void TfrmWebPage::FormShow(TObject*)
{
    HWND wnd = Handle();
    SetWindowLongPtrA(wnd, GWL_EXSTYLE, GetWindowLongPtrA(wnd, GWL_EXSTYLE) & ~static_cast<LONG_PTR>(WS_EX_APPWINDOW));
    if (Hosted()) {
        // Docked below the host's own bar of 26 pixels, leaving its 33 pixels at the bottom.
        ::SetParent(wnd, FHostWnd);
        RECT client{};
        GetClientRect(FHostWnd, &client);
        MoveWindow(wnd, 0, 26, client.right - client.left, client.bottom - client.top - 26 - 33, TRUE);
        PostMessageA(FHostWnd, WM_HOST_SHOWN, 0, 0);
        PostMessageA(wnd, WM_FOCUSADDRESS, 0, 0);
    }
    if (!FUrl.empty())
        NavigateTo(FUrl);
    if (Hosted())
        New<TWatchThread>(Application->Handle(), FHostWnd);
}

void TfrmWebPage::FormResize(TObject*)
{
    edtAddr->Repaint();
}

void TfrmWebPage::WMGoHome(TMessage&)
{
    actHome->Execute();
}

void TfrmWebPage::WMLanguageChanged(TMessage&)
{
    // Read afresh: the host changes the settings file before it asks.
    SelectLanguage(Config.ReadString("System", "DefLanguage", ""));
    TranslateForm(this);
}

void TfrmWebPage::WMFocusAddress(TMessage&)
{
    edtAddr->SelectAll();
    edtAddr->SetFocus();
}

void TfrmWebPage::AppEventsMessage(MSG& Msg, bool& Handled)
{
    Handled = false;
    if (Msg.message < WM_KEYFIRST || Msg.message > WM_KEYLAST)
        return;
    // Keys the page itself must see before the form's short-cuts and dialog keys take them.
    bool extended = (Msg.lParam & (1 << 24)) != 0;
    switch (Msg.wParam) {
    case VK_TAB:
    case VK_RETURN:
        break;
    case VK_BACK:
    case VK_LEFT:
    case VK_RIGHT:
    case VK_DELETE:
        if (!extended)
            return;
        break;
    default:
        return;
    }
    try {
        if (!Browser->HandleAllocated() || !IsChild(Browser->Handle(), Msg.hwnd))
            return;
        auto active = Browser->Application().As<IOleInPlaceActiveObject>(IID_IOleInPlaceActiveObject);
        if (active && active->TranslateAccelerator(&Msg) == S_OK) {
            Handled = true;
            return;
        }
        Handled = true;
        TranslateMessage(&Msg);
        // In the character set the message was taken in.
        if (IsWindowUnicode(Msg.hwnd))
            DispatchMessageW(&Msg);
        else
            DispatchMessageA(&Msg);
    } catch (...) {
        // The control's errors stay with the control.
    }
}

void TfrmWebPage::FormShortCut(TWMKey& Msg, bool& Handled)
{
    switch (Msg.CharCode) {
    case VK_BACK:
        // In the address box Backspace deletes a character.
        if (edtAddr->Focused())
            return;
        actBack->Execute();
        Handled = true;
        return;
    case VK_ESCAPE:
        if (Hosted()) {
            Browser->Stop();
        } else {
            Handled = true;
            Close();
        }
        return;
    case VK_F5:
        actRefresh->Execute();
        Handled = true;
        return;
    default:
        return;
    }
}
