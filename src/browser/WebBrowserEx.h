// The system's browser control: the class library's wrapper of the WebBrowser control, silent,
// with a notification when a page closes its own window, and the title, cookies and address of
// the current document.
//
// The unit initialises COM for the user-interface thread when the program starts and
// uninitialises it when the program ends.
#pragma once

#include "SHDocVw.h"

class TWebBrowser : public TCustomWebBrowser {
    KV_CLASS(TWebBrowser, TCustomWebBrowser)
public:
    explicit TWebBrowser(TComponent* owner);

    // The control's Document property; empty when there is none. Where no page can render (the
    // tests), a page double given to SetDocumentDouble is the document instead.
    TComPtr<IDispatch> Document();
    void SetDocumentDouble(const TComPtr<IDispatch>& page) { FDocumentDouble = page; }

    // The current HTML document's title, cookie text and address; empty when there is no
    // document, it is no HTML document or the text is empty. EOleSysError when the document
    // refuses the read.
    AnsiString GetDocumentTitle();
    AnsiString GetDocumentCookie();
    AnsiString GetDocumentURL();

    // Called after the control's window received WM_CLOSE (a page closed its window by script).
    TNotifyEvent OnClose;

protected:
    void CreateWnd() override;
    void WMClose(TMessage& m);

private:
    TComPtr<IDispatch> FDocumentDouble;
};
