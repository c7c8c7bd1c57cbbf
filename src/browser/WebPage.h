// The browser window: a navigation bar above the browser control. Stand-alone it is an ordinary
// top-level window; hosted, it docks as a child into a window of the host application (another
// process) and reports to that window by messages, with texts in global atoms that the host
// reads and deletes. A watchdog thread ends a hosted process whose host window has gone or whose
// user interface no longer answers.
#pragma once

#include "ActnList.h"
#include "HostMessages.h"
#include "Forms.h"
#include "KVEdit.h"
#include "KVPanel.h"
#include "KVSkinButton.h"
#include "MenuControl.h"
#include "WebBrowserEx.h"

#include <vector>

// The form's own message: focus the address box.
constexpr UINT WM_FOCUSADDRESS = WM_USER + 0x3FD;

// The form's own hint display, hosted: the hint shows after the application's hint pause and
// hides after its hint-hide pause. Window timers of the form.
constexpr UINT_PTR TIMER_HINTSHOW = 1001;
constexpr UINT_PTR TIMER_HINTHIDE = 1002;

// A navigation to a URL holding this text anywhere is cancelled and handed to the host.
extern const char* const CustomScheme;   // "qmgrab://"
// Joins a URL and the cookies handed with it.
extern const char* const CookieMarker;   // "WBCOOKIE"

// An item of the popular-sites menu: the site it opens.
class TRecommendSiteItem : public TMuItem {
    KV_CLASS(TRecommendSiteItem, TMuItem)
public:
    using TMuItem::TMuItem;
    AnsiString URL;
};

class TfrmWebPage : public TForm {
    KV_CLASS(TfrmWebPage, TForm)
public:
    explicit TfrmWebPage(TComponent* owner);

    // The components of the form resource, filled by name as it is read.
    KV_FIELD(TKVPanel, pnlNav);
    KV_FIELD(TKVSkinButton, btnGoHome);
    KV_FIELD(TKVSkinButton, btnGoback);
    KV_FIELD(TKVSkinButton, btnGoForward);
    KV_FIELD(TKVSkinButton, btnRefresh);
    KV_FIELD(TKVSkinButton, btnRecommendSite);
    KV_FIELD(TKVEdit, edtAddr);
    KV_FIELD(TWebBrowser, Browser);
    KV_FIELD(TApplicationEvents, AppEvents);
    KV_FIELD(TActionList, actWeb);
    KV_FIELD(TAction, actHome);
    KV_FIELD(TAction, actBack);
    KV_FIELD(TAction, actForward);
    KV_FIELD(TAction, actRefresh);
    KV_FIELD(TAction, actList);

    // Hosted: the host window handle names a window at this moment. Decided afresh at every use.
    bool Hosted() const { return FHostWnd && IsWindow(FHostWnd); }
    HWND HostWnd() const { return FHostWnd; }
    Integer HostTag() const { return FHostTag; }
    // The current URL: the start URL, then the last one navigated to or reported by a top-level
    // navigation.
    const AnsiString& Url() const { return FUrl; }
    const AnsiString& HomePage() const { return FHomePage; }

    // Shows url in the address box, remembers it and asks the control to go there; false when
    // the control refused.
    bool NavigateTo(const AnsiString& url);
    // The page's title, or the translated "New tab" before any URL: to the host, or as the
    // caption stand-alone.
    void UpdateTitle();
    // The script run on the media site's pages.
    static AnsiString BuildDownloadScript();
    // Runs code in the document's window; errors go to the debugger output only.
    void ExecScript(IDispatch* document, const AnsiString& code, const AnsiString& language);

    // Handlers named in the form resource.
    void FormCreate(TObject* Sender);
    void FormDestroy(TObject* Sender);
    void FormResize(TObject* Sender);
    void FormShortCut(TWMKey& Msg, bool& Handled);
    void FormShow(TObject* Sender);
    void edtAddrKeyDown(TObject* Sender, WORD& Key, TShiftState Shift);
    void AppEventsMessage(MSG& Msg, bool& Handled);
    void actHomeExecute(TObject* Sender);
    void actBackExecute(TObject* Sender);
    void actForwardExecute(TObject* Sender);
    void actRefreshExecute(TObject* Sender);
    void actListExecute(TObject* Sender);
    void BrowserBeforeNavigate2(TObject* Sender, IDispatch* pDisp, const VARIANT& URL, const VARIANT& Flags,
                                const VARIANT& TargetFrameName, const VARIANT& PostData, const VARIANT& Headers,
                                VARIANT_BOOL& Cancel);
    void BrowserNavigateComplete2(TObject* Sender, IDispatch* pDisp, const VARIANT& URL);
    void BrowserDocumentComplete(TObject* Sender, IDispatch* pDisp, const VARIANT& URL);
    void BrowserCommandStateChange(TObject* Sender, Integer Command, VARIANT_BOOL Enable);
    void BrowserStatusTextChange(TObject* Sender, const WideString& Text);
    void BrowserProgressChange(TObject* Sender, Integer Progress, Integer ProgressMax);

    // The popular-sites menu from the settings, owned by owner; the form builds it at its first
    // opening and keeps it. When building raises, no menu is left behind.
    TSimpleMenu* CreateSiteMenu(TComponent* owner);
    // The menu's click: opens the item's site (a TRecommendSiteItem; EInvalidCast otherwise).
    void SiteMenuItemClick(TObject* Item);
    // None before the first opening.
    TSimpleMenu* RecommendMenu() const { return FRecommendMenu; }

    // The application's hint changed: hosted, the own hint shows after the hint pause.
    void AppHint(TObject* Sender);
    // How far the visible part of the current mouse cursor reaches below its hot spot.
    int GetCursorHeightMargin();
    THintWindow* HintWindow() const { return FHintWindow; }
    int CursorMargin() const { return FCursorMargin; }

    // Wired by FormCreate.
    void BrowserClose(TObject* Sender);
    void BrowserNewWindow3(TObject* Sender, IDispatch*& ppDisp, VARIANT_BOOL& Cancel, DWORD dwFlags,
                           const WideString& bstrUrlContext, const WideString& bstrUrl);

protected:
    void CreateParams(TCreateParams& params) override;
    void CreateWnd() override;
    void WMFocusAddress(TMessage& m);
    void WMGoHome(TMessage& m);
    void WMCloseSiteMenu(TMessage& m);
    // The host asks for the configured language again: [System] DefLanguage is read afresh,
    // selected (a name of no language keeps the current one) and the form translated.
    void WMLanguageChanged(TMessage& m);
    void WMTimer(TMessage& m);
    // Attaches the optional add-in to the browser control; every error is dropped.
    void AttachAddIn();
    // pDisp is the control's top-level object (not a frame's).
    bool IsTopLevel(IDispatch* pDisp);

    AnsiString FHomePage;
    HWND FHostWnd = nullptr;
    Integer FHostTag = 0;
    AnsiString FUrl;
    TSimpleMenu* FRecommendMenu = nullptr; // owned by the form
    THintWindow* FHintWindow = nullptr;    // owned by the form
    int FCursorMargin = 0;                  // rows of the cursor below its hot spot, at creation
};

// Ends the process when the host window has gone or the application window has not answered
// within [OptionSetting] BrowserSelfDestroyTime milliseconds. Checks once a second; frees itself.
// The host window counts as gone as soon as its handle names a window of another process or
// thread than at the start: after the host ended, the handle may be given to another window.
class TWatchThread : public TThread {
    KV_CLASS(TWatchThread, TThread)
public:
    TWatchThread(HWND appWnd, HWND hostWnd);
    ~TWatchThread() override;

    // wnd names a window of that process and thread.
    static bool SameWindowOwner(HWND wnd, DWORD processId, DWORD threadId);

protected:
    void Execute() override;
    // Waits one period between two checks: on the event, or with a plain sleep when it could
    // not be made. False when the wait ended early.
    bool Pause();
    // Ends this process with exit code 0, unless the application window is already gone (the
    // program is ending in the orderly way).
    void TerminateSelf();

    HWND FAppWnd;
    HWND FHostWnd;
    DWORD FHostProcess = 0;   // the host window's owner when the watch began
    DWORD FHostThread = 0;
    HANDLE FEvent;            // never set: each wait lasts its full time; none when it could not be made
    Integer FTimeout;
};

// The text a new window is handed (at most 255 characters): url cut before any "WBCOOKIE" it
// holds, then "WBCOOKIE" and the page's cookies when there are any and url names the page's
// own host.
AnsiString NewWindowText(const AnsiString& url, const AnsiString& pageUrl, const AnsiString& pageCookie);
// Starts another instance of this program, stand-alone, with startUrl (any double quotes
// removed) as its start URL: the program's file name, "0", "0" and startUrl, each quoted.
bool StartNewInstance(const AnsiString& startUrl);
// Both URLs name the same host (compared without regard to case); false when either has none.
bool SameHost(const AnsiString& a, const AnsiString& b);

// How far the visible part of a cursor reaches below its hot spot, in rows: the row (from the
// top) of the lowest row that shows a pixel, less the hot spot's y. A pixel shows where the AND
// mask is 0; a monochrome cursor whose AND mask shows nothing (an inverting cursor) is measured
// by its XOR mask instead. The system's cursor height when the cursor cannot be read.
int CursorHeightMargin(HCURSOR cursor);

// One popular site as the settings give it.
struct TRecommendSite {
    AnsiString URL;        // also its caption
    AnsiString IconFile;   // configured sites: "Skin\Common\SiteIcon\Site<n>.png" of the program's folder
    bool Fallback = false; // the one site when there are none: the skin's icon, the menu's item height
};
// The most sites the menu shows, the size its benchmark opens: a settings file is anyone's to write.
constexpr Integer MaxRecommendSites = 1000;
// [RecommendSite]: Count sites from the keys "Site0"... (DefaultSiteHost for a missing key) with
// their icon files in programFolder (with its trailing backslash), at most MaxRecommendSites (a
// larger Count is said on the debugger output); for Count 0 the one fallback site MediaSiteName;
// none for a negative Count.
std::vector<TRecommendSite> ReadRecommendSites(const AnsiString& programFolder);
