// The browser window in the test's own process: a form that reads the window's own resource and
// whose host and URL a test sets, and the control's events raised as the control raises them.
#pragma once

#include "PageDouble.h"
#include "WebPage.h"

class TTestWebPage : public TfrmWebPage {
    KV_CLASS(TTestWebPage, TfrmWebPage)
public:
    using TfrmWebPage::TfrmWebPage;
    void SetHost(HWND wnd, Integer tag = 0)
    {
        FHostWnd = wnd;
        FHostTag = tag;
    }
    void SetUrl(const AnsiString& url) { FUrl = url; }
};

// A page double as the browser's document.
TComPtr<IDispatch> PageDocument(TPageState& state);

// The control's events with the arguments it passes: last first, by reference where it passes
// them so. The Cancel answers come back.
class TBrowserEvents {
public:
    explicit TBrowserEvents(TCustomWebBrowser* browser) : FBrowser(browser) {}
    // The control's top-level object, as the events pass it for the top-level frame.
    IDispatch* Top() const { return FBrowser->Application().Get(); }
    bool BeforeNavigate2(IDispatch* disp, const WideString& url);
    void NavigateComplete2(IDispatch* disp, const WideString& url);
    void DocumentComplete(IDispatch* disp, const WideString& url);
    void CommandStateChange(Integer command, VARIANT_BOOL enable);
    void StatusTextChange(const WideString& text);
    void ProgressChange(Integer progress, Integer progressMax);
    bool NewWindow3(DWORD flags, const WideString& context, const WideString& url);

private:
    void Raise(DISPID id, std::vector<VARIANT> args);
    TCustomWebBrowser* FBrowser;
};
