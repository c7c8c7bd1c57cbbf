#include "WebBrowserEx.h"

#include <mshtml.h>

namespace {

// One text property of an HTML document; empty without one.
AnsiString ReadDocumentText(const TComPtr<IDispatch>& page, HRESULT (STDMETHODCALLTYPE IHTMLDocument2::*read)(BSTR*))
{
    TComPtr<IHTMLDocument2> document = page.As<IHTMLDocument2>(IID_IHTMLDocument2);
    if (!document)
        return {};
    BSTR text = nullptr;
    OleCheck((document.Get()->*read)(&text));
    AnsiString result = text ? WideToAnsi(WideString(text, SysStringLen(text))) : AnsiString();
    SysFreeString(text);
    return result;
}

} // namespace

KV_REGISTER(TWebBrowser, c)
{
    c.Message(WM_CLOSE, &TWebBrowser::WMClose);
}

TWebBrowser::TWebBrowser(TComponent* owner) : TCustomWebBrowser(owner)
{
    // The wrapper draws no border or bevel of its own; silent mode needs the control, which
    // comes with the window (CreateWnd).
}

void TWebBrowser::CreateWnd()
{
    TCustomWebBrowser::CreateWnd();
    // Silent: the control shows no dialog boxes of its own, also after a new window.
    SetSilent(true);
}

void TWebBrowser::WMClose(TMessage& m)
{
    DefaultHandler(m);
    if (OnClose)
        OnClose(this);
}

TComPtr<IDispatch> TWebBrowser::Document()
{
    return FDocumentDouble ? FDocumentDouble : TCustomWebBrowser::Document();
}

AnsiString TWebBrowser::GetDocumentTitle()
{
    return ReadDocumentText(Document(), &IHTMLDocument2::get_title);
}

AnsiString TWebBrowser::GetDocumentCookie()
{
    return ReadDocumentText(Document(), &IHTMLDocument2::get_cookie);
}

AnsiString TWebBrowser::GetDocumentURL()
{
    return ReadDocumentText(Document(), &IHTMLDocument2::get_URL);
}
