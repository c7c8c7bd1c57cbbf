// The browser window in the test's own process: its form resource, and what it does with the
// control's page events, raised with crafted arguments over a page double, since no page
// renders here.
#include "ChildProcess.h"
#include "SysConfigs.h"
#include "TestHost.h"
#include "TestWebPage.h"

#include <gtest/gtest.h>

#include <map>

namespace {

class WebPageTest : public testing::Test {
protected:
    void SetUp() override
    {
        Config = TConfig::Create(Temp.WriteFile(L"s.ini", "[BrowserSettings]\r\nBrowserHomePage=" + Home + "\r\n"));
        Form.reset(New<TTestWebPage>(nullptr));
        Events = std::make_unique<TBrowserEvents>(Form->Browser);
    }
    void TearDown() override
    {
        Events.reset();
        Form.reset();
        Config = TConfig{};
        Set8087CW(ControlWord);
    }
    void UsePage() { Form->Browser->SetDocumentDouble(PageDocument(Page)); }
    AnsiString Caption() const { return Form->Caption(); }

    const std::string Home = "http://127.0.0.1:9/home";
    const WORD ControlWord = Get8087CW();
    TTempFolder Temp;
    TTestHost Host;
    TPageState Page;
    TOwned<TTestWebPage> Form;
    std::unique_ptr<TBrowserEvents> Events;
};

AnsiString Repeat(char c, size_t n)
{
    return AnsiString(n, c);
}

// The name=value lines that a new instance of this program writes (see its main); empty while
// the file does not exist.
std::map<std::string, std::string> ReadFields(const std::wstring& file)
{
    std::map<std::string, std::string> fields;
    HANDLE h = CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return fields;
    char buffer[4096];
    DWORD got = 0;
    ReadFile(h, buffer, sizeof buffer, &got, nullptr);
    CloseHandle(h);
    std::string text(buffer, got);
    for (size_t at = 0; at < text.size();) {
        size_t end = text.find('\n', at);
        std::string line = text.substr(at, end - at);
        size_t eq = line.find('=');
        fields[line.substr(0, eq)] = line.substr(eq + 1);
        at = end == std::string::npos ? text.size() : end + 1;
    }
    return fields;
}

} // namespace

TEST_F(WebPageTest, FormResource)
{
    EXPECT_EQ(Form->Name(), "frmWebPage");
    EXPECT_EQ(Caption(), "Quillmoor Embedded Web");
    EXPECT_EQ(Form->ClientWidth(), 792);
    EXPECT_EQ(Form->ClientHeight(), 461);
    EXPECT_EQ(Form->Color(), clBtnFace);
    EXPECT_EQ(Form->Font()->Name(), "Tahoma");
    EXPECT_EQ(Form->Font()->Height(), -11);
    EXPECT_TRUE(Form->ShowHint());
    for (const auto& event : {"OnCreate", "OnDestroy", "OnResize", "OnShortCut", "OnShow"})
        EXPECT_FALSE(PublishedMethodName(Form.get(), GetMethodProp(Form.get(), event)).empty()) << event;

    struct Control {
        const char* name;
        const char* className;
        const char* parent;
        int left, top, width, height;
        int tag;
        const char* action;
        const char* hint;
    };
    const Control controls[] = {
        {"pnlNav", "TKVPanel", "frmWebPage", 0, 0, 792, 27, 0, nullptr, ""},
        {"btnGoback", "TKVSkinButton", "pnlNav", 31, 4, 20, 20, 0, "actBack", "Show The Previous Page"},
        {"btnGoForward", "TKVSkinButton", "pnlNav", 59, 4, 20, 20, 1, "actForward", "Show The Next Page"},
        {"btnGoHome", "TKVSkinButton", "pnlNav", 3, 4, 20, 20, 4, "actHome", "Home Page"},
        {"btnRecommendSite", "TKVSkinButton", "pnlNav", 115, 4, 20, 20, 0, "actList", "Popular Sites"},
        {"btnRefresh", "TKVSkinButton", "pnlNav", 87, 4, 20, 20, 3, "actRefresh", "Refresh"},
        {"edtAddr", "TKVEdit", "pnlNav", 141, 3, 648, 21, 0, nullptr, ""},
        {"Browser", "TWebBrowser", "frmWebPage", 0, 27, 792, 434, 0, nullptr, ""},
    };
    for (const Control& c : controls) {
        SCOPED_TRACE(c.name);
        auto* control = dynamic_cast<TControl*>(Form->FindComponent(c.name));
        ASSERT_NE(control, nullptr);
        EXPECT_EQ(control->ClassName(), c.className);
        EXPECT_EQ(control->Parent()->Name(), c.parent);
        EXPECT_EQ(control->Left(), c.left);
        EXPECT_EQ(control->Top(), c.top);
        EXPECT_EQ(control->Width(), c.width);
        EXPECT_EQ(control->Height(), c.height);
        EXPECT_EQ(control->Tag(), c.tag);
        EXPECT_EQ(control->Action() ? control->Action()->Name() : "", c.action ? c.action : "");
        EXPECT_EQ(control->Hint(), c.hint);
    }
    EXPECT_EQ(Form->pnlNav->Align(), alTop);
    // The skin names of the bar: the panel's and the address box's items, the buttons' glyphs
    // (the popular-sites button has a background instead), no fades.
    EXPECT_EQ(Form->pnlNav->SkinName(), "NavPanel");
    EXPECT_FALSE(Form->pnlNav->UseDockManager());
    struct Button {
        TKVSkinButton* button;
        const char* skin;
        const char* glyph;
    };
    const Button buttons[] = {
        {Form->btnGoback, "", "btnBrowser_GoBackIcon"},
        {Form->btnGoForward, "", "btnBrowser_GoForwardIcon"},
        {Form->btnGoHome, "", "btnMediaLib_GoHomeIcon"},
        {Form->btnRefresh, "", "btnBrowser_RefreshIcon"},
        {Form->btnRecommendSite, "btnMediaLib_FavIcon", ""},
    };
    for (const Button& b : buttons) {
        SCOPED_TRACE(b.button->Name());
        EXPECT_EQ(b.button->SkinName(), b.skin);
        EXPECT_EQ(b.button->GlyphSkinName(), b.glyph);
        EXPECT_FALSE(b.button->EnableFadeEffect());
        EXPECT_EQ(b.button->Caption(), "");
    }
    EXPECT_EQ(Form->edtAddr->SkinName(), "AddressEdit");
    EXPECT_EQ(Form->edtAddr->BorderColor(), clWhite);
    EXPECT_TRUE(Form->edtAddr->Transparent());
    EXPECT_EQ(Form->Browser->Align(), alClient);
    EXPECT_EQ(Form->Browser->TabOrder(), 1);
    EXPECT_EQ(Form->edtAddr->Anchors(), (TAnchors{akLeft, akTop, akRight}));
    EXPECT_EQ(Form->edtAddr->Color(), clWhite);
    EXPECT_EQ(Form->edtAddr->Font()->Color(), clBlack);
    EXPECT_TRUE(Form->edtAddr->DoubleBuffered());
    for (const auto& event : {"OnStatusTextChange", "OnProgressChange", "OnCommandStateChange", "OnBeforeNavigate2",
                              "OnNavigateComplete2", "OnDocumentComplete"})
        EXPECT_EQ(PublishedMethodName(Form.get(), GetMethodProp(Form->Browser, event)), AnsiString("Browser") + (event + 2))
            << event;
    EXPECT_EQ(PublishedMethodName(Form.get(), GetMethodProp(Form->edtAddr, "OnKeyDown")), "edtAddrKeyDown");
    EXPECT_EQ(PublishedMethodName(Form.get(), GetMethodProp(Form->AppEvents, "OnMessage")), "AppEventsMessage");

    ASSERT_EQ(Form->actWeb->ActionCount(), 5);
    const char* actions[] = {"actHome", "actBack", "actForward", "actRefresh", "actList"};
    for (int i = 0; i < 5; ++i) {
        auto* action = dynamic_cast<TAction*>(Form->actWeb->Actions(i));
        ASSERT_NE(action, nullptr);
        EXPECT_EQ(action->Name(), actions[i]);
        EXPECT_EQ(action->Category(), "WebControl");
        EXPECT_EQ(PublishedMethodName(Form.get(), GetMethodProp(action, "OnExecute")), AnsiString(actions[i]) + "Execute");
    }

    // After creation: Back and Forward wait for the control, the control is silent and the home
    // page comes from the settings.
    EXPECT_FALSE(Form->actBack->Enabled());
    EXPECT_FALSE(Form->actForward->Enabled());
    EXPECT_FALSE(Form->btnGoback->Enabled());
    EXPECT_FALSE(Form->btnGoForward->Enabled());
    EXPECT_TRUE(Form->btnGoHome->Enabled());
    EXPECT_TRUE(Form->Browser->Silent());
    EXPECT_TRUE(static_cast<bool>(Form->Browser->OnClose));
    EXPECT_TRUE(static_cast<bool>(Form->Browser->OnNewWindow3));
    EXPECT_EQ(Form->HomePage(), Home);
    EXPECT_FALSE(Form->Hosted());
    // Floating-point exceptions masked, for the control's code (bit 6 is reserved and reads 1).
    EXPECT_EQ(Get8087CW() & ~0x40, 0x133F);

    // The address box widens with the form; the buttons stay.
    Form->SetClientWidth(892);
    EXPECT_EQ(Form->edtAddr->Width(), 748);
    EXPECT_EQ(Form->btnRecommendSite->Left(), 115);
}

TEST_F(WebPageTest, NewWindowHandleWhileHosted)
{
    // The class library makes the window again: the host hears of the new one, and the
    // command line is not read again (it holds no host here, which would end the hosting).
    HWND first = Form->Handle();
    Form->SetHost(Host.Handle(), 77);
    Form->RecreateWnd();
    HWND second = Form->Handle();
    ASSERT_NE(second, first);
    EXPECT_FALSE(IsWindow(first));
    ASSERT_EQ(Host.Count(WM_HOST_CREATED), 1);
    EXPECT_EQ(Host.Find(WM_HOST_CREATED)->WParam, 77u);
    EXPECT_EQ(Host.Find(WM_HOST_CREATED)->LParam, reinterpret_cast<LPARAM>(second));
    EXPECT_EQ(Form->HostWnd(), Host.Handle());
    EXPECT_EQ(GetParent(second), Host.Handle());
    EXPECT_EQ(static_cast<DWORD>(GetWindowLongPtrA(second, GWL_STYLE)), 0x54000000u);
    // Back to a top-level window of its own, which tells nobody.
    Host.Clear();
    Form->SetHost(nullptr);
    Form->RecreateWnd();
    EXPECT_EQ(GetParent(Form->Handle()), nullptr);
    EXPECT_EQ(GetWindow(Form->Handle(), GW_OWNER), nullptr);
    EXPECT_TRUE(Host.Messages().empty());
}

TEST_F(WebPageTest, Titles)
{
    const AnsiString longTitle = Repeat('t', 300);
    struct Case {
        bool hosted;
        const char* url;         // the remembered URL
        bool document;           // a page double is the document
        AnsiString title;        // its title
        const char* expected;    // the host's text (hosted) or the caption; nullptr: nothing changes
    };
    const Case cases[] = {
        {true, "http://a.test/", true, "Page One", "Page One"},
        {true, "http://a.test/", true, "  Padded  ", "  Padded  "},
        {true, "", true, "Page One", "New tab"},
        {true, "", false, "", "New tab"},
        {true, "http://a.test/", true, "   ", nullptr},
        {true, "http://a.test/", true, "", nullptr},
        {true, "http://a.test/", false, "", nullptr},
        {false, "http://a.test/", true, "Page One", "Page One"},
        {false, "", true, "Page One", "New tab"},
        {false, "http://a.test/", true, "  ", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Format("%d %s '%s'", static_cast<int>(c.hosted), c.url, c.title));
        Host.Clear();
        Form->SetCaption("Quillmoor Embedded Web");
        Form->SetHost(c.hosted ? Host.Handle() : nullptr);
        Form->SetUrl(c.url);
        Page.Title = AnsiToWide(c.title);
        Form->Browser->SetDocumentDouble(c.document ? PageDocument(Page) : TComPtr<IDispatch>());
        EXPECT_FALSE(Events->BeforeNavigate2(Events->Top(), L"http://a.test/next"));
        if (c.hosted) {
            EXPECT_EQ(Caption(), "Quillmoor Embedded Web");
            if (c.expected) {
                ASSERT_EQ(Host.Count(WM_HOST_TITLE), 1);
                EXPECT_EQ(Host.Find(WM_HOST_TITLE)->WParam, reinterpret_cast<WPARAM>(Form->Handle()));
                EXPECT_EQ(Host.Find(WM_HOST_TITLE)->Text, c.expected);
            } else {
                EXPECT_TRUE(Host.Messages().empty());
            }
        } else {
            EXPECT_TRUE(Host.Messages().empty());
            EXPECT_EQ(Caption(), c.expected ? c.expected : "Quillmoor Embedded Web");
        }
    }
    // A title longer than an atom holds: the message comes with no atom.
    Host.Clear();
    Form->SetHost(Host.Handle());
    Form->SetUrl("http://a.test/");
    Page.Title = AnsiToWide(longTitle);
    Form->Browser->SetDocumentDouble(PageDocument(Page));
    Events->BeforeNavigate2(Events->Top(), L"http://a.test/long");
    ASSERT_EQ(Host.Count(WM_HOST_TITLE), 1);
    EXPECT_EQ(Host.Find(WM_HOST_TITLE)->LParam, 0);
}

TEST_F(WebPageTest, CustomSchemeIsHandedToTheHost)
{
    UsePage();
    Page.Title = L"Title";
    Form->SetUrl("http://a.test/");
    TPageState frame;
    TComPtr<IDispatch> framePage = PageDocument(frame);
    // The atom table outlives the test: URLs of this run only.
    const AnsiString run = Format("%u-%u", static_cast<unsigned>(GetCurrentProcessId()), static_cast<unsigned>(GetTickCount()));
    HWND gone = CreateWindowExA(0, "STATIC", "", 0, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
    DestroyWindow(gone);
    struct Case {
        HWND host;
        bool frame;
        AnsiString url;
        bool cancelled;
        bool handed;   // WM_HOST_SCHEMEURL with the whole URL
        bool title;    // the title was updated
    };
    const Case cases[] = {
        {Host.Handle(), false, "qmgrab://grab/a?b=1&" + run, true, true, false},
        {Host.Handle(), true, "http://x.test/f?u=qmgrab://c" + run, true, true, false},
        {Host.Handle(), false, "QMGRAB://grab/d" + run, false, false, true},
        {Host.Handle(), false, "http://x.test/qmgrab:/e" + run, false, false, true},
        // Not hosted: the link is still cancelled, but no window hears of it, not even every
        // top-level window (0xFFFF would broadcast), nor a window that used to be the host.
        {HWND_BROADCAST, false, "qmgrab://grab/f" + run, true, false, false},
        {gone, false, "qmgrab://grab/g" + run, true, false, false},
        {nullptr, false, "qmgrab://grab/h" + run, true, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        Host.Clear();
        Form->SetHost(c.host);
        EXPECT_EQ(Events->BeforeNavigate2(c.frame ? framePage.Get() : Events->Top(), AnsiToWide(c.url)), c.cancelled);
        if (c.handed) {
            ASSERT_EQ(Host.Count(WM_HOST_SCHEMEURL), 1);
            EXPECT_EQ(Host.Find(WM_HOST_SCHEMEURL)->Text, c.url);
            EXPECT_EQ(Host.Find(WM_HOST_SCHEMEURL)->WParam, 0u);
        } else {
            EXPECT_EQ(Host.Count(WM_HOST_SCHEMEURL), 0);
            EXPECT_EQ(GlobalFindAtomA(c.url.c_str()), 0);
        }
        EXPECT_EQ(Host.Count(WM_HOST_TITLE), c.title ? 1 : 0);
    }
}

TEST_F(WebPageTest, TopLevelNavigationShowsItsAddress)
{
    UsePage();
    Page.Title = L"Title";
    Form->SetHost(Host.Handle());
    TPageState frame;
    TComPtr<IDispatch> framePage = PageDocument(frame);
    struct Case {
        const char* box;        // the address box and remembered URL before
        bool frame;
        const char* url;        // reported by the control
        const char* expected;   // the address box and remembered URL after
    };
    const Case cases[] = {
        {"http://a.test/", false, "http://b.test/final", "http://b.test/final"},
        {"http://a.test/X", false, "HTTP://A.TEST/X", "http://a.test/X"},   // letter case only
        {"http://a.test/", true, "http://frame.test/", "http://a.test/"},
        {"", false, "http://c.test/", "http://c.test/"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        Host.Clear();
        Form->edtAddr->SetText(c.box);
        Form->SetUrl(c.box);
        Events->NavigateComplete2(c.frame ? framePage.Get() : Events->Top(), AnsiToWide(c.url));
        EXPECT_EQ(Form->edtAddr->Text(), c.expected);
        EXPECT_EQ(Form->Url(), c.expected);
        // Frames change nothing, not even the title.
        EXPECT_EQ(Host.Count(WM_HOST_TITLE), c.frame ? 0 : 1);
    }
}

TEST_F(WebPageTest, DownloadScriptOnTheMediaSite)
{
    UsePage();
    Page.Title = L"Media";
    Form->SetHost(Host.Handle());
    Form->SetUrl("http://a.test/");
    TPageState frame;
    TComPtr<IDispatch> framePage = PageDocument(frame);
    const WideString script = L"$(document).ready(function(){\r\n  download.rw_download();\r\n})\r\n";
    EXPECT_EQ(TfrmWebPage::BuildDownloadScript(), WideToAnsi(script));
    const AnsiString site = MediaSiteHost;
    struct Case {
        AnsiString url;
        bool frame;
        bool runs;
    };
    const Case cases[] = {
        {"http://www." + site + "/library", false, true},
        {"http://other.test/?from=" + site, false, true},   // anywhere in the URL
        {"http://www." + UpperCase(site) + "/", false, false},
        {"http://www." + site + "/", true, false},
        {"http://other.test/", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        Host.Clear();
        Page.Scripts.clear();
        frame.Scripts.clear();
        Events->DocumentComplete(c.frame ? framePage.Get() : Events->Top(), AnsiToWide(c.url));
        if (c.runs) {
            ASSERT_EQ(Page.Scripts.size(), 1u);
            EXPECT_EQ(Page.Scripts[0].first, script);
            EXPECT_EQ(Page.Scripts[0].second, L"javascript");
        } else {
            EXPECT_TRUE(Page.Scripts.empty());
        }
        EXPECT_TRUE(frame.Scripts.empty());
        EXPECT_EQ(Host.Count(WM_HOST_TITLE), c.frame ? 0 : 1);
    }

    // A document that cannot run it: nothing happens beyond the debugger output.
    TPageState plain;
    plain.Html = false;
    Form->ExecScript(PageDocument(plain).Get(), "x();", "javascript");
    TPageState noWindow;
    noWindow.HasWindow = false;
    Form->ExecScript(PageDocument(noWindow).Get(), "x();", "javascript");
    EXPECT_TRUE(noWindow.Scripts.empty());
    TPageState failing;
    failing.ScriptResult = E_FAIL;
    Form->ExecScript(PageDocument(failing).Get(), "x();", "javascript");
    EXPECT_EQ(failing.Scripts.size(), 1u);
    Form->ExecScript(nullptr, "x();", "javascript");
}

TEST_F(WebPageTest, NewWindowsGoToTheHost)
{
    UsePage();
    Form->SetHost(Host.Handle());
    const AnsiString longUrl = "http://a.test/" + Repeat('p', 300);
    struct Case {
        DWORD flags;
        const char* url;
        const char* page;     // the current page's address
        const char* cookie;   // and its cookies
        AnsiString handed;    // empty: dropped
    };
    const Case cases[] = {
        {0, "http://a.test/pop", "http://a.test/page", "a=1", "http://a.test/popWBCOOKIEa=1"},
        {8, "http://a.test/pop", "http://a.test/page", "a=1", "http://a.test/popWBCOOKIEa=1"},
        {6, "http://a.test/pop", "http://a.test/page", "a=1; b=2", "http://a.test/popWBCOOKIEa=1; b=2"},
        {0x16, "http://a.test/pop", "http://a.test/page", "a=1", "http://a.test/popWBCOOKIEa=1"},
        {2, "http://a.test/pop", "http://a.test/page", "a=1", ""},
        {4, "http://a.test/pop", "http://a.test/page", "a=1", ""},
        {0x10, "http://a.test/pop", "http://a.test/page", "a=1", ""},
        {0, "http://a.test/pop", "http://a.test/page", "  c=3  ", "http://a.test/popWBCOOKIEc=3"},
        {0, "http://a.test/pop", "http://a.test/page", "", "http://a.test/pop"},
        {0, "http://A.TEST:8080/pop", "http://a.test/page", "a=1", "http://A.TEST:8080/popWBCOOKIEa=1"},
        // Another site never gets this page's cookies.
        {0, "http://other.test/pop", "http://a.test/page", "a=1", "http://other.test/pop"},
        {0, "http://sub.a.test/pop", "http://a.test/page", "a=1", "http://sub.a.test/pop"},
        {0, "http://a.test.evil.test/", "http://a.test/page", "a=1", "http://a.test.evil.test/"},
        {0, "http://a.test/pop", "about:blank", "a=1", "http://a.test/pop"},
        {0, longUrl.c_str(), "http://a.test/", "a=1", longUrl.substr(0, 255)},
        // Cookies the page put in the URL never reach the new window; the page's own do, on its
        // own host. The marker is found as the new window's start-URL parse finds it.
        {0, "http://other.test/WBCOOKIEsid=x", "http://a.test/page", "a=1", "http://other.test/"},
        {0, "http://other.test/WBCOOKIEsid=x", "http://a.test/page", "", "http://other.test/"},
        {0, "http://a.test/popWBCOOKIEsid=x", "http://a.test/page", "a=1", "http://a.test/popWBCOOKIEa=1"},
        {0, "http://a.test/p?WBCOOKIEa=1WBCOOKIEb=2", "http://a.test/page", "", "http://a.test/p?"},
        {0, "http://other.test/?wbcookie=1", "http://a.test/page", "a=1", "http://other.test/?wbcookie=1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Format("%d %s", static_cast<int>(c.flags), c.url));
        Host.Clear();
        Page.Url = AnsiToWide(c.page);
        Page.Cookie = AnsiToWide(c.cookie);
        // The control never opens a window of its own.
        EXPECT_TRUE(Events->NewWindow3(c.flags, AnsiToWide(c.page), AnsiToWide(c.url)));
        if (c.handed.empty()) {
            EXPECT_TRUE(Host.Messages().empty());
        } else {
            ASSERT_EQ(Host.Count(WM_HOST_NEWWINDOW), 1);
            EXPECT_EQ(Host.Find(WM_HOST_NEWWINDOW)->WParam, 0u);
            EXPECT_EQ(Host.Find(WM_HOST_NEWWINDOW)->Text, c.handed);
        }
    }
}

TEST_F(WebPageTest, NewWindowStandAloneStartsTheProgramAgain)
{
    // This test program stands in for the product: started with "0 0 <url>" it writes what it
    // was given to the file named by KV_NEW_INSTANCE_LOG and ends (see its main).
    UsePage();
    Page.Url = L"http://a.test/page";
    Page.Cookie = L"c=3";
    std::wstring log = Temp.Path() + L"instance.txt";
    SetEnvironmentVariableW(L"KV_NEW_INSTANCE_LOG", log.c_str());
    struct TLogVariable {
        ~TLogVariable() { SetEnvironmentVariableW(L"KV_NEW_INSTANCE_LOG", nullptr); }
    } logVariable;
    auto waitFor = [&](DWORD ms) {
        std::map<std::string, std::string> fields;
        TTestHost::PumpUntil([&] { return (fields = ReadFields(log)).count("done") > 0; }, ms);
        return fields;
    };

    // A request that is dropped starts nothing.
    EXPECT_TRUE(Events->NewWindow3(2, L"http://a.test/page", L"http://a.test/dropped"));
    EXPECT_TRUE(waitFor(1500).empty());

    struct Case {
        const wchar_t* url;
        const char* handed;   // the new instance's argument 3
    };
    const Case cases[] = {
        // Double quotes and blanks of the page's URL cannot add arguments or break out of the one
        // argument the URL is.
        {L"http://a.test/x?q=\"1 2\" \"&r=3", "http://a.test/x?q=1 2 &r=3WBCOOKIEc=3"},
        // Nor can the page have the new instance set cookies of its choosing, for any site.
        {L"http://other.test/WBCOOKIEsid=x", "http://other.test/"},
        {L"http://a.test/pWBCOOKIEsid=x", "http://a.test/pWBCOOKIEc=3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(WideToAnsi(c.url));
        DeleteFileW(log.c_str());
        EXPECT_TRUE(Events->NewWindow3(0, L"http://a.test/page", c.url));
        auto fields = waitFor(15000);
        ASSERT_EQ(fields["done"], "1");
        EXPECT_EQ(fields["count"], "3");
        EXPECT_EQ(fields["name"], "browser_window_test.exe");
        EXPECT_EQ(fields["1"], "0");
        EXPECT_EQ(fields["2"], "0");
        EXPECT_EQ(fields["3"], c.handed);
        EXPECT_EQ(fields["module"], GetModuleName(nullptr));
        EXPECT_EQ(fields["show"], "5");   // SW_SHOW
    }
    EXPECT_TRUE(Host.Messages().empty());
}

TEST_F(WebPageTest, NewInstanceFromAFolderOutsideTheAnsiCodePage)
{
    // A copy of this program in a folder whose name the ANSI code page cannot hold starts a new
    // instance of itself (see its main): the instance is the copy, with the usual arguments.
    const std::wstring folder = Temp.Path() + L"\u041F\u0443\u0442\u044C \u4E2D\u6587\\";
    ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr));
    const std::wstring program = folder + L"browser_window_test.exe";
    ASSERT_TRUE(CopyFileW(GetModuleNameW(nullptr).c_str(), program.c_str(), FALSE));
    const std::wstring log = Temp.Path() + L"instance.txt";
    TChildResult starter = RunChild(program, L"\"" + program + L"\"", 30000,
                                    {{L"KV_START_INSTANCE", L"http://a.test/p"}, {L"KV_NEW_INSTANCE_LOG", log}});
    ASSERT_TRUE(starter.Started) << "start error " << starter.StartError;
    EXPECT_EQ(starter.ExitCode, 0u);   // the new instance was started
    std::map<std::string, std::string> fields;
    TTestHost::PumpUntil([&] { return (fields = ReadFields(log)).count("done") > 0; }, 15000);
    ASSERT_EQ(fields["done"], "1");
    EXPECT_EQ(fields["wmodule"], UTF8Encode(program));
    EXPECT_EQ(fields["name"], "browser_window_test.exe");
    EXPECT_EQ(fields["count"], "3");
    EXPECT_EQ(fields["1"], "0");
    EXPECT_EQ(fields["2"], "0");
    EXPECT_EQ(fields["3"], "http://a.test/p");
}

TEST_F(WebPageTest, StatusProgressAndCommandState)
{
    struct Case {
        bool hosted;
        Integer command;
        VARIANT_BOOL enable;
        LPARAM sent;
        bool back, forward;   // the actions afterwards
    };
    const Case cases[] = {
        {true, CSC_NAVIGATEBACK, VARIANT_TRUE, -1, true, false},
        {true, CSC_NAVIGATEFORWARD, VARIANT_TRUE, -1, true, true},
        {true, CSC_UPDATECOMMANDS, VARIANT_FALSE, 0, true, true},
        {true, CSC_NAVIGATEBACK, VARIANT_FALSE, 0, false, true},
        {false, CSC_NAVIGATEFORWARD, VARIANT_FALSE, 0, false, false},
        {false, CSC_NAVIGATEBACK, VARIANT_TRUE, 0, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Format("%d %d %d", static_cast<int>(c.hosted), c.command, static_cast<int>(c.enable)));
        Host.Clear();
        Form->SetHost(c.hosted ? Host.Handle() : nullptr);
        Events->CommandStateChange(c.command, c.enable);
        if (c.hosted) {
            ASSERT_EQ(Host.Count(WM_HOST_COMMANDSTATE), 1);
            EXPECT_EQ(static_cast<Integer>(Host.Find(WM_HOST_COMMANDSTATE)->WParam), c.command);
            EXPECT_EQ(Host.Find(WM_HOST_COMMANDSTATE)->LParam, c.sent);
        } else {
            EXPECT_TRUE(Host.Messages().empty());
        }
        EXPECT_EQ(Form->actBack->Enabled(), c.back);
        EXPECT_EQ(Form->btnGoback->Enabled(), c.back);
        EXPECT_EQ(Form->actForward->Enabled(), c.forward);
        EXPECT_EQ(Form->btnGoForward->Enabled(), c.forward);
    }

    Host.Clear();
    Form->SetHost(Host.Handle());
    Events->StatusTextChange(L"Opening page http://a.test/...");
    Events->ProgressChange(50, 100);
    Events->ProgressChange(-1, 100);
    ASSERT_EQ(Host.Messages().size(), 3u);
    EXPECT_EQ(Host.Messages()[0].Msg, WM_HOST_STATUSTEXT);
    EXPECT_EQ(Host.Messages()[0].Text, "Opening page http://a.test/...");
    EXPECT_EQ(Host.Messages()[1].Msg, WM_HOST_PROGRESS);
    EXPECT_EQ(Host.Messages()[1].WParam, 50u);
    EXPECT_EQ(Host.Messages()[1].LParam, 100);
    EXPECT_EQ(static_cast<Integer>(Host.Messages()[2].WParam), -1);

    Host.Clear();
    Form->SetHost(nullptr);
    Events->StatusTextChange(L"Done");
    Events->ProgressChange(1, 2);
    EXPECT_TRUE(Host.Messages().empty());
}

TEST_F(WebPageTest, PageClosingItsWindow)
{
    for (bool hosted : {true, false}) {
        SCOPED_TRACE(hosted);
        Form.reset(New<TTestWebPage>(nullptr));
        // Shown stand-alone: a hosted show would dock it and start the watchdog, which ends the
        // process once the host window goes.
        Form->Show();
        Form->SetHost(hosted ? Host.Handle() : nullptr);
        Host.Clear();
        HWND form = Form->Handle();
        // What a page's window.close() gives the control's window.
        SendMessageA(Form->Browser->Handle(), WM_CLOSE, 0, 0);
        TTestHost::Pump(200);
        EXPECT_FALSE(Form->Visible());
        if (hosted) {
            ASSERT_EQ(Host.Count(WM_HOST_CLOSED), 1);
            EXPECT_EQ(Host.Find(WM_HOST_CLOSED)->LParam, reinterpret_cast<LPARAM>(form));
        } else {
            EXPECT_TRUE(Host.Messages().empty());
        }
        Form.reset();
    }
}

TEST_F(WebPageTest, HomeAndShortCuts)
{
    // Home goes to the home page unless the address box shows it already.
    SendMessageA(Form->Handle(), WM_HOST_GOHOME, 0, 0);
    EXPECT_EQ(Form->edtAddr->Text(), Home);
    EXPECT_EQ(Form->Url(), Home);
    Form->edtAddr->SetText(UpperCase(Home));
    Form->SetUrl("http://a.test/");
    SendMessageA(Form->Handle(), WM_HOST_GOHOME, 0, 0);
    EXPECT_EQ(Form->Url(), "http://a.test/");
    // Enter in the address box goes to its text.
    Form->edtAddr->SetText("http://127.0.0.1:9/typed");
    WORD enter = VK_RETURN;
    Form->edtAddrKeyDown(Form->edtAddr, enter, {});
    EXPECT_EQ(Form->Url(), "http://127.0.0.1:9/typed");

    int back = 0;
    Form->actBack->OnExecute = TNotifyEvent::FromFunction([&](TObject*) { ++back; });
    struct Case {
        bool hosted;
        WORD key;
        bool backEnabled;
        bool handled;
        int backs;       // back steps taken
        bool visible;    // the form afterwards
    };
    const Case cases[] = {
        {false, VK_F5, false, true, 0, true},     // no document: nothing to refresh
        {false, 'A', true, false, 0, true},
        {true, VK_ESCAPE, false, false, 0, true}, // hosted: stops loading, the window stays
        {false, VK_ESCAPE, false, true, 0, false},
    };
    Form->Show();
    for (const Case& c : cases) {
        SCOPED_TRACE(Format("%d %d", static_cast<int>(c.hosted), static_cast<int>(c.key)));
        back = 0;
        Form->SetHost(c.hosted ? Host.Handle() : nullptr);
        Form->actBack->SetEnabled(c.backEnabled);
        TWMKey key{WM_KEYDOWN, c.key, 0, 0};
        bool handled = false;
        Form->FormShortCut(key, handled);
        EXPECT_EQ(handled, c.handled);
        EXPECT_EQ(back, c.backs);
        EXPECT_EQ(Form->Visible(), c.visible);
    }
}

TEST_F(WebPageTest, KeysInsideThePageGoToTheControlFirst)
{
    Form->Show();
    TTestHost::Pump(100);
    HWND inner = Form->Browser->ControlWindow();
    ASSERT_TRUE(IsWindow(inner));
    const LPARAM extended = 1 << 24;
    struct Case {
        HWND wnd;
        UINT msg;
        WPARAM key;
        LPARAM data;
        bool handled;
    };
    const Case cases[] = {
        {inner, WM_KEYDOWN, VK_TAB, 0, true},
        {inner, WM_KEYDOWN, VK_RETURN, 0, true},
        {inner, WM_KEYUP, VK_RETURN, 0, true},
        {inner, WM_CHAR, VK_TAB, 0, true},
        {inner, WM_KEYDOWN, VK_LEFT, extended, true},
        {inner, WM_KEYDOWN, VK_LEFT, 0, false},   // the keypad's arrow
        {inner, WM_KEYDOWN, VK_BACK, extended, true},
        {inner, WM_KEYDOWN, VK_DELETE, 0, false},
        {inner, WM_KEYDOWN, VK_DELETE, extended, true},
        {inner, WM_KEYDOWN, VK_F5, 0, false},
        {inner, WM_KEYDOWN, 'A', 0, false},
        {inner, WM_MOUSEMOVE, VK_TAB, 0, false},
        {Form->edtAddr->Handle(), WM_KEYDOWN, VK_TAB, 0, false},
        {Form->Browser->Handle(), WM_KEYDOWN, VK_TAB, 0, false},   // the control's own window is no child of itself
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Format("%x %x %d", c.msg, static_cast<unsigned>(c.key), static_cast<int>(c.data != 0)));
        MSG msg{c.wnd, c.msg, c.key, c.data, 0, {0, 0}};
        bool handled = !c.handled;
        Form->AppEventsMessage(msg, handled);
        EXPECT_EQ(handled, c.handled);
    }
}

TEST(WebPage, SameHost)
{
    struct Case {
        const char* a;
        const char* b;
        bool same;
    };
    const Case cases[] = {
        {"http://a.test/x", "http://a.test/y", true},
        {"http://A.Test/x", "https://a.test:8443/y", true},
        {"http://user:pw@a.test/x", "http://a.test/", true},
        {"http://a.test/x", "http://b.test/x", false},
        {"http://a.test/x", "http://sub.a.test/", false},
        {"http://a.test/", "about:blank", false},
        {"about:blank", "about:blank", false},
        {"", "", false},
        {"not a url", "not a url", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Format("%s %s", c.a, c.b));
        EXPECT_EQ(SameHost(c.a, c.b), c.same);
    }
}
