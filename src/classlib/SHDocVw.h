// The wrapper of the system's WebBrowser control (IWebBrowser2): navigation, history, silent
// mode, its document and application objects, and its DWebBrowserEvents2 events decoded into
// method-pointer events with their real argument types (by-reference results included).
//
// The class is TCustomWebBrowser; the program's own TWebBrowser derives from it.
#pragma once

#include "OleCtrls.h"

#include <exdisp.h>

using TWebBrowserBeforeNavigate2 =
    TMethod<void(TObject* ASender, IDispatch* pDisp, const VARIANT& URL, const VARIANT& Flags,
                 const VARIANT& TargetFrameName, const VARIANT& PostData, const VARIANT& Headers, VARIANT_BOOL& Cancel)>;
using TWebBrowserNavigateComplete2 = TMethod<void(TObject* ASender, IDispatch* pDisp, const VARIANT& URL)>;
using TWebBrowserDocumentComplete = TMethod<void(TObject* ASender, IDispatch* pDisp, const VARIANT& URL)>;
using TWebBrowserCommandStateChange = TMethod<void(TObject* ASender, Integer Command, VARIANT_BOOL Enable)>;
using TWebBrowserStatusTextChange = TMethod<void(TObject* ASender, const WideString& Text)>;
using TWebBrowserProgressChange = TMethod<void(TObject* ASender, Integer Progress, Integer ProgressMax)>;
using TWebBrowserNewWindow3 = TMethod<void(TObject* ASender, IDispatch*& ppDisp, VARIANT_BOOL& Cancel, DWORD dwFlags,
                                           const WideString& bstrUrlContext, const WideString& bstrUrl)>;
using TWebBrowserWindowClosing = TMethod<void(TObject* ASender, VARIANT_BOOL IsChildWindow, VARIANT_BOOL& Cancel)>;

class TCustomWebBrowser : public TOleControl {
    KV_CLASS(TCustomWebBrowser, TOleControl)
public:
    explicit TCustomWebBrowser(TComponent* owner);

    // The control's IWebBrowser2, made with the control when needed.
    IWebBrowser2* DefaultInterface();

    // Every operation raises EOleSysError when the control refuses it.
    void Navigate(const WideString& url);
    void Navigate(const WideString& url, const VARIANT& flags, const VARIANT& targetFrameName, const VARIANT& postData,
                  const VARIANT& headers);
    void GoBack();
    void GoForward();
    void Refresh();
    void Refresh2(const VARIANT& level);
    void Stop();
    bool Silent();
    void SetSilent(bool silent);
    // The top-level automation object (the one the events pass for the top-level frame).
    TComPtr<IDispatch> Application();
    // The current document; empty when there is none.
    TComPtr<IDispatch> Document();
    WideString LocationURL();

    void InvokeEvent(DISPID dispid, DISPPARAMS& params) override;

    TWebBrowserBeforeNavigate2 OnBeforeNavigate2;
    TWebBrowserNavigateComplete2 OnNavigateComplete2;
    TWebBrowserDocumentComplete OnDocumentComplete;
    TWebBrowserCommandStateChange OnCommandStateChange;
    TWebBrowserStatusTextChange OnStatusTextChange;
    TWebBrowserProgressChange OnProgressChange;
    TWebBrowserNewWindow3 OnNewWindow3;
    TWebBrowserWindowClosing OnWindowClosing;

protected:
    void ControlDestroying() override { FBrowser.Reset(); }

private:
    TComPtr<IWebBrowser2> FBrowser;
};
