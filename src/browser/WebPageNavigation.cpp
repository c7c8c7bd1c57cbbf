// The browser window's navigation and the control's page events: the address box and the
// navigation actions, custom-scheme links and new windows handed over, titles, the media site's
// download script, and status, progress and command state passed on to the host.
#include "WebPage.h"

#include "MultiLang.h"
#include "SysConfigs.h"

#include <mshtml.h>
#include <wininet.h>

const char* const CustomScheme = "qmgrab://";
const char* const CookieMarker = "WBCOOKIE";

namespace {

// The host reads the text from the atom and deletes it; 0 when the system refuses the text
// (longer than 255 characters, for one).
LPARAM HostAtom(const AnsiString& text)
{
    return GlobalAddAtomA(text.c_str());
}

WideString VariantText(const VARIANT& v)
{
    if (v.vt == VT_BSTR)
        return v.bstrVal ? WideString(v.bstrVal, SysStringLen(v.bstrVal)) : WideString();
    VARIANT text;
    VariantInit(&text);
    WideString result;
    if (SUCCEEDED(VariantChangeType(&text, const_cast<VARIANT*>(&v), 0, VT_BSTR)) && text.bstrVal)
        result.assign(text.bstrVal, SysStringLen(text.bstrVal));
    VariantClear(&text);
    return result;
}

AnsiString HostOf(const AnsiString& url)
{
    char host[INTERNET_MAX_HOST_NAME_LENGTH + 1] = {};
    URL_COMPONENTSA parts{};
    parts.dwStructSize = sizeof parts;
    parts.lpszHostName = host;
    parts.dwHostNameLength = sizeof host;
    if (url.empty() || !InternetCrackUrlA(url.c_str(), static_cast<DWORD>(url.size()), 0, &parts))
        return {};
    return AnsiString(host, parts.dwHostNameLength);
}

} // namespace

bool SameHost(const AnsiString& a, const AnsiString& b)
{
    AnsiString hostA = HostOf(a);
    return !hostA.empty() && SameText(hostA, HostOf(b));
}

AnsiString NewWindowText(const AnsiString& url, const AnsiString& pageUrl, const AnsiString& pageCookie)
{
    // Whatever follows the marker in the page's URL would be set as cookies by the new window
    // for that URL's site: a page must not choose cookies, least of all for another site.
    AnsiString text = url.substr(0, url.find(CookieMarker));
    // The page's own cookies go along only to a window on the page's own host.
    AnsiString cookie = Trim(pageCookie);
    if (!cookie.empty() && SameHost(text, pageUrl))
        text += CookieMarker + cookie;
    if (text.size() > 255)
        text.resize(255);
    return text;
}

bool StartNewInstance(const AnsiString& startUrl)
{
    // The program's own path in full, whatever characters its folders hold.
    WideString program = GetModuleNameW(nullptr);
    WideString fileName = program.substr(program.find_last_of(L"\\/") + 1);
    WideString text = AnsiToWide(StringReplaceAll(startUrl, "\"", ""));
    // Each part quoted on its own, so the new instance reads exactly three arguments whatever
    // the page put in the URL.
    WideString commandLine = L"\"" + fileName + L"\" 0 0 \"" + text + L"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESHOWWINDOW;
    startup.wShowWindow = SW_SHOW;
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                        &process))
        return false;
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return true;
}

bool TfrmWebPage::NavigateTo(const AnsiString& url)
{
    if (edtAddr->Text() != url)
        edtAddr->SetText(url);
    FUrl = url;
    try {
        Browser->Navigate(AnsiToWide(url));
        return true;
    } catch (...) {
        return false;
    }
}

void TfrmWebPage::edtAddrKeyDown(TObject*, WORD& Key, TShiftState)
{
    if (Key == VK_RETURN)
        NavigateTo(edtAddr->Text());
}

void TfrmWebPage::actHomeExecute(TObject*)
{
    if (!AnsiSameText(edtAddr->Text(), FHomePage))
        NavigateTo(FHomePage);
}

void TfrmWebPage::actBackExecute(TObject*)
{
    Browser->GoBack();
}

void TfrmWebPage::actForwardExecute(TObject*)
{
    Browser->GoForward();
}

void TfrmWebPage::actRefreshExecute(TObject*)
{
    if (Trim(edtAddr->Text()).empty() || !Browser->Document())
        return;
    VARIANT level;
    VariantInit(&level);
    Browser->Refresh2(level);
}

bool TfrmWebPage::IsTopLevel(IDispatch* pDisp)
{
    if (!pDisp)
        return false;
    // The same object: compared by the identity COM gives every object.
    TComPtr<IUnknown> page = TComPtr<IDispatch>(pDisp).As<IUnknown>(IID_IUnknown);
    TComPtr<IUnknown> top = Browser->Application().As<IUnknown>(IID_IUnknown);
    return page && page.Get() == top.Get();
}

void TfrmWebPage::BrowserBeforeNavigate2(TObject*, IDispatch*, const VARIANT& URL, const VARIANT&, const VARIANT&,
                                         const VARIANT&, const VARIANT&, VARIANT_BOOL& Cancel)
{
    AnsiString url = WideToAnsi(VariantText(URL));
    if (url.find(CustomScheme) != AnsiString::npos) {
        // The host handles its own scheme; the control never goes there.
        Cancel = VARIANT_TRUE;
        if (Hosted())
            SendMessageA(FHostWnd, WM_HOST_SCHEMEURL, 0, HostAtom(url));
        return;
    }
    UpdateTitle();
}

void TfrmWebPage::BrowserNavigateComplete2(TObject*, IDispatch* pDisp, const VARIANT& URL)
{
    if (!IsTopLevel(pDisp))
        return;
    AnsiString url = WideToAnsi(VariantText(URL));
    if (!AnsiSameText(edtAddr->Text(), url)) {
        edtAddr->SetText(url);
        FUrl = url;
    }
    UpdateTitle();
}

void TfrmWebPage::BrowserDocumentComplete(TObject*, IDispatch* pDisp, const VARIANT& URL)
{
    if (!IsTopLevel(pDisp))
        return;
    if (WideToAnsi(VariantText(URL)).find(MediaSiteHost) != AnsiString::npos)
        ExecScript(Browser->Document().Get(), BuildDownloadScript(), "javascript");
    UpdateTitle();
}

AnsiString TfrmWebPage::BuildDownloadScript()
{
    AnsiString script = "$(document).ready(function(){\r\n"
                        "  download.rw_download();\r\n"
                        "})\r\n";
    OutputDebugStringA((AnsiString(26, '-') + script + AnsiString(7, '-')).c_str());
    return script;
}

void TfrmWebPage::ExecScript(IDispatch* document, const AnsiString& code, const AnsiString& language)
{
    try {
        TComPtr<IHTMLDocument2> page = TComPtr<IDispatch>(document).As<IHTMLDocument2>(IID_IHTMLDocument2);
        if (!page)
            OleError(E_NOINTERFACE);
        TComPtr<IHTMLWindow2> window;
        OleCheck(page->get_parentWindow(window.Put()));
        if (!window)
            return;
        WideString wideCode = AnsiToWide(code), wideLanguage = AnsiToWide(language);
        BSTR codeText = SysAllocStringLen(wideCode.data(), static_cast<UINT>(wideCode.size()));
        BSTR languageText = SysAllocStringLen(wideLanguage.data(), static_cast<UINT>(wideLanguage.size()));
        VARIANT result;
        VariantInit(&result);
        HRESULT hr = window->execScript(codeText, languageText, &result);
        VariantClear(&result);
        SysFreeString(codeText);
        SysFreeString(languageText);
        OleCheck(hr);
    } catch (const Exception& e) {
        OutputDebugStringA(e.Message().c_str());
    }
}

void TfrmWebPage::UpdateTitle()
{
    AnsiString title = Browser->GetDocumentTitle();
    OutputDebugStringA(title.c_str());
    if (FUrl.empty()) {
        OutputDebugStringA("FwebUrl=\"\"");
        title = WideToAnsi(GetLangString(L"INF_Browser_NewPage", L"New tab"));
    }
    AnsiString trimmed = Trim(title);
    if (trimmed.empty())
        return;
    OutputDebugStringA(("Trim(sTitle)=\"\"" + trimmed).c_str());
    if (Hosted())
        SendMessageA(FHostWnd, WM_HOST_TITLE, reinterpret_cast<WPARAM>(Handle()), HostAtom(title));
    else
        SetCaption(title);
}

void TfrmWebPage::BrowserNewWindow3(TObject*, IDispatch*&, VARIANT_BOOL& Cancel, DWORD dwFlags, const WideString&,
                                    const WideString& bstrUrl)
{
    // The control never opens a window of its own.
    Cancel = VARIANT_TRUE;
    // Only windows the user asked for: no flags, the override key held, or a first window the
    // user started.
    constexpr DWORD UserInited = 2, UserFirstInited = 4, OverrideKey = 8;
    bool wanted = dwFlags == 0 || (dwFlags & OverrideKey) ||
                  (dwFlags & (UserInited | UserFirstInited)) == (UserInited | UserFirstInited);
    if (!wanted)
        return;
    AnsiString text = NewWindowText(WideToAnsi(bstrUrl), Browser->GetDocumentURL(), Browser->GetDocumentCookie());
    if (Hosted())
        SendMessageA(FHostWnd, WM_HOST_NEWWINDOW, 0, HostAtom(text));
    else
        StartNewInstance(text);
}

void TfrmWebPage::BrowserStatusTextChange(TObject*, const WideString& Text)
{
    if (Hosted())
        SendMessageA(FHostWnd, WM_HOST_STATUSTEXT, 0, HostAtom(WideToAnsi(Text)));
}

void TfrmWebPage::BrowserProgressChange(TObject*, Integer Progress, Integer ProgressMax)
{
    if (Hosted())
        SendMessageA(FHostWnd, WM_HOST_PROGRESS, static_cast<WPARAM>(Progress), static_cast<LPARAM>(ProgressMax));
}

void TfrmWebPage::BrowserCommandStateChange(TObject*, Integer Command, VARIANT_BOOL Enable)
{
    if (Hosted())
        SendMessageA(FHostWnd, WM_HOST_COMMANDSTATE, static_cast<WPARAM>(Command), static_cast<LPARAM>(Enable));
    if (Command == CSC_NAVIGATEFORWARD)
        actForward->SetEnabled(Enable != VARIANT_FALSE);
    else if (Command == CSC_NAVIGATEBACK)
        actBack->SetEnabled(Enable != VARIANT_FALSE);
}

void TfrmWebPage::BrowserClose(TObject*)
{
    Close();
    if (Hosted())
        PostMessageA(FHostWnd, WM_HOST_CLOSED, 0, reinterpret_cast<LPARAM>(Handle()));
}
