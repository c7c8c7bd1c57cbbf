// The product in a real host: the test keeps a host window, starts WebBrowser.exe under Wine as
// the host application does (host window, tag, start URL, settings file), serves its pages from
// a local HTTP server and records the protocol's messages and the atoms' texts.
//
// No page renders here: the control reports BeforeNavigate2, CommandStateChange and
// StatusTextChange, never NavigateComplete2, DocumentComplete or ProgressChange (those are
// tested in-process with crafted events).
#include "HostFixture.h"
#include "RealMouse.h"

using HostProtocol = THostFixture;

TEST_F(HostProtocol, DocksIntoTheHostAndOpensTheStartPage)
{
    Start(Host.Number(), 42, Server.Url("/start") + "WBCOOKIEsid=1; lang=en", Settings(Server.Url("/home")));
    ASSERT_TRUE(WaitShown());
    // Created first, with the tag and a child window of the host.
    ASSERT_EQ(Host.IndexOf(WM_HOST_CREATED), 0);
    EXPECT_LT(Host.IndexOf(WM_HOST_CREATED), Host.IndexOf(WM_HOST_SHOWN));
    EXPECT_EQ(Host.Count(WM_HOST_CREATED), 1);
    EXPECT_EQ(Host.Find(WM_HOST_CREATED)->WParam, 42u);
    HWND form = Form();
    ASSERT_TRUE(IsWindow(form));
    EXPECT_EQ(GetParent(form), Host.Handle());
    char name[64] = {};
    GetClassNameA(form, name, sizeof name);
    EXPECT_STREQ(name, "TfrmWebPage");
    // A visible child that clips its siblings, nothing else; not an app window.
    EXPECT_EQ(static_cast<DWORD>(GetWindowLongPtrA(form, GWL_STYLE)), 0x54000000u);
    EXPECT_EQ(GetWindowLongPtrA(form, GWL_EXSTYLE) & WS_EX_APPWINDOW, 0);
    // Below the host's bar, the host's width, its height less 59.
    RECT r{};
    GetWindowRect(form, &r);
    MapWindowPoints(HWND_DESKTOP, Host.Handle(), reinterpret_cast<POINT*>(&r), 2);
    EXPECT_EQ(r.left, 0);
    EXPECT_EQ(r.top, 26);
    EXPECT_EQ(r.right - r.left, 800);
    EXPECT_EQ(r.bottom - r.top, 541);
    // The hidden application window of a hosted program is a tool window.
    std::vector<HWND> app = TopLevelWindows(Product->ProcessId(), "TApplication", true);
    ASSERT_EQ(app.size(), 1u);
    EXPECT_NE(GetWindowLongPtrA(app[0], GWL_EXSTYLE) & WS_EX_TOOLWINDOW, 0);

    // The start page is asked for with the cookies of the command line.
    ASSERT_TRUE(WaitRequests(1));
    auto request = Server.Requests().front();
    EXPECT_EQ(request.Path, "/start");
    EXPECT_NE(request.Cookie.find("sid=1"), std::string::npos) << request.Cookie;
    EXPECT_NE(request.Cookie.find("lang=en"), std::string::npos) << request.Cookie;
    // The control's command-state and status-text changes reach the host.
    EXPECT_TRUE(Host.PumpUntil(
        [&] { return Host.Find(WM_HOST_COMMANDSTATE) && Host.Find(WM_HOST_STATUSTEXT); }, 10000));
    for (const THostMessage& m : Host.Messages()) {
        if (m.Msg == WM_HOST_COMMANDSTATE) {
            EXPECT_TRUE(m.LParam == 0 || m.LParam == -1) << m.LParam;
        }
    }
    EXPECT_EQ(Host.Count(WM_HOST_SCHEMEURL), 0);
    EXPECT_EQ(Host.Count(WM_HOST_CREATED), 1);
}

TEST_F(HostProtocol, CustomSchemeAndHomePage)
{
    // Start and home URLs that hold "qmgrab://" reach the host whole and are never asked for;
    // the scheme in capitals is no scheme. Home is asked for once: again while the address box
    // shows it, nothing happens.
    const std::string page = Server.Url("/page?next=qmgrab://grab/1");
    const std::string capitals = Server.Url("/page?next=QMGRAB://grab/2");
    struct Case {
        std::string start;
        std::string home;
        std::string scheme;    // the text handed to the host; empty: none
        std::string request;   // the path asked for; empty: none
    };
    const Case cases[] = {
        {"about:blank", Server.Url("/home"), "", "/home"},
        {"about:blankWBCOOKIEx=1", Server.Url("/home"), "", "/home"},
        {"qmgrab://grab/0?a=1", Server.Url("/home"), "qmgrab://grab/0?a=1", "/home"},
        {page, Server.Url("/home"), page, "/home"},
        {capitals, Server.Url("/home"), "", "/page?next=QMGRAB://grab/2"},
        {"about:blank", "qmgrab://home/3", "qmgrab://home/3", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.start + " / " + c.home);
        Host.Clear();
        size_t before = Server.Requests().size();
        Start(Host.Number(), 1, c.start, Settings(c.home));
        ASSERT_TRUE(WaitShown());
        // A start page that is asked for reaches the server first: home's request, made while
        // the control still works on the start page, could otherwise overtake it.
        if (!c.request.empty() && c.request != "/home") {
            EXPECT_TRUE(WaitRequests(before + 1));
        }
        // Home asked for three times.
        for (int i = 0; i < 3; ++i) {
            PostMessageA(Form(), WM_HOST_GOHOME, 0, 0);
            Host.Pump(300);
        }
        if (!c.request.empty()) {
            EXPECT_TRUE(WaitRequests(before + 1));
        }
        if (!c.scheme.empty()) {
            EXPECT_TRUE(Host.PumpUntil([&] { return Host.Find(WM_HOST_SCHEMEURL) != nullptr; }, 10000));
        }
        Host.Pump(1000);
        auto requests = Server.Requests();
        std::vector<std::string> paths;
        for (size_t i = before; i < requests.size(); ++i)
            paths.push_back(requests[i].Path);
        std::vector<std::string> expected;
        if (!c.request.empty())
            expected.push_back(c.request);
        if (c.request != "/home" && c.home == Server.Url("/home"))
            expected.push_back("/home");
        EXPECT_EQ(paths, expected);
        if (c.scheme.empty()) {
            EXPECT_EQ(Host.Count(WM_HOST_SCHEMEURL), 0);
        } else {
            ASSERT_NE(Host.Find(WM_HOST_SCHEMEURL), nullptr);
            EXPECT_EQ(Host.Find(WM_HOST_SCHEMEURL)->Text, c.scheme);
        }
        Product.reset();
    }
}

TEST_F(HostProtocol, PageClosingItsWindowClosesTheProgram)
{
    Start(Host.Number(), 5, "about:blank", Settings(Server.Url("/home")));
    ASSERT_TRUE(WaitShown());
    // What the control gets when a page runs window.close().
    HWND browser = FindWindowExA(Form(), nullptr, "TWebBrowser", nullptr);
    ASSERT_TRUE(IsWindow(browser));
    PostMessageA(browser, WM_CLOSE, 0, 0);
    ASSERT_TRUE(WaitExit(10000));
    EXPECT_EQ(Product->ExitCode(), 0u);
    ASSERT_EQ(Host.Count(WM_HOST_CLOSED), 1);
    EXPECT_EQ(Host.Find(WM_HOST_CLOSED)->LParam, reinterpret_cast<LPARAM>(Form()));
    EXPECT_EQ(Host.Find(WM_HOST_CLOSED)->WParam, 0u);
}

TEST_F(HostProtocol, StandAloneStartSendsNothing)
{
    // Argument 1 names no window: an ordinary top-level window that tells no host anything.
    for (const std::wstring& host : {std::wstring(L"0"), std::wstring(L"123456")}) {
        SCOPED_TRACE(std::string(host.begin(), host.end()));
        Host.Clear();
        size_t before = Server.Requests().size();
        Start(host, 7, Server.Url("/alone"), Settings(Server.Url("/home"), 1000));
        ASSERT_TRUE(WaitRequests(before + 1));
        EXPECT_EQ(Server.Requests()[before].Path, "/alone");
        std::vector<HWND> windows;
        ASSERT_TRUE(Host.PumpUntil([&] { return !(windows = TopLevelWindows(Product->ProcessId(), "TfrmWebPage")).empty(); }, 10000));
        HWND form = windows.front();
        EXPECT_EQ(GetParent(form), nullptr);
        EXPECT_EQ(GetWindow(form, GW_OWNER), nullptr);
        EXPECT_EQ(GetWindowLongPtrA(form, GWL_EXSTYLE) & WS_EX_APPWINDOW, 0);
        EXPECT_NE(GetWindowLongPtrA(form, GWL_STYLE) & WS_CAPTION, 0);
        char caption[64] = {};
        GetWindowTextA(form, caption, sizeof caption);
        EXPECT_STREQ(caption, "Quillmoor Embedded Web");
        std::vector<HWND> app = TopLevelWindows(Product->ProcessId(), "TApplication", true);
        ASSERT_EQ(app.size(), 1u);
        EXPECT_EQ(GetWindowLongPtrA(app[0], GWL_EXSTYLE) & WS_EX_TOOLWINDOW, 0);
        GetWindowTextA(app[0], caption, sizeof caption);
        EXPECT_STREQ(caption, "Quillmoor WebBrowser");
        // No watchdog either: one would end a process whose host window does not exist.
        Host.Pump(2500);
        EXPECT_TRUE(Product->Running());
        EXPECT_TRUE(Host.Messages().empty());
        // Closing the window ends the program.
        PostMessageA(form, WM_CLOSE, 0, 0);
        ASSERT_TRUE(WaitExit(10000));
        EXPECT_EQ(Product->ExitCode(), 0u);
        EXPECT_TRUE(Host.Messages().empty());
    }
}

TEST_F(HostProtocol, HostWindowGoneEndsTheProgram)
{
    Start(Host.Number(), 1, "about:blank", Settings(Server.Url("/home")));
    ASSERT_TRUE(WaitShown());
    Host.Destroy();
    // The watchdog looks once a second.
    EXPECT_TRUE(WaitExit(5000));
    EXPECT_EQ(Product->ExitCode(), 0u);
}

TEST_F(HostProtocol, HungUserInterfaceEndsTheProgram)
{
    Start(Host.Number(), 1, "about:blank", Settings(Server.Url("/home"), 1500));
    ASSERT_TRUE(WaitShown());
    // An answering user interface keeps the program, however short the time it is given.
    Host.Pump(3000);
    ASSERT_TRUE(Product->Running());
    // Its thread stops: the watchdog's null message finds no answer within 1.5 seconds.
    ASSERT_NE(SuspendThread(Product->MainThread()), static_cast<DWORD>(-1));
    EXPECT_TRUE(WaitExit(8000));
    EXPECT_EQ(Product->ExitCode(), 0u);
}

namespace {

std::wstring WindowText(HWND wnd)
{
    wchar_t text[256] = {};
    GetWindowTextW(wnd, text, 256);
    return text;
}

// The visible hint windows of a process.
std::vector<HWND> HintWindows(DWORD processId)
{
    return TopLevelWindows(processId, "THintWindow");
}

} // namespace

TEST_F(HostProtocol, LanguageFromTheSettingsAndOnTheHostsRequest)
{
    // The settings name the second shipped language; the host changes the setting and asks the
    // window to apply it, as the host application does. Each rewrite has its own length, so the
    // system's profile cache sees a new file.
    int version = 0;
    auto configure = [&](const std::string& language) {
        return Temp.WriteFile(L"Reel Studio.ini", "[System]\r\nDefLanguage=" + language + "\r\n; " +
                                                      std::string(static_cast<size_t>(++version), 'v') + "\r\n");
    };
    Start(Host.Number(), 3, "about:blank", configure("DE"));
    ASSERT_TRUE(WaitShown());
    EXPECT_EQ(WindowText(Form()), L"Quillmoor Web (eingebettet)");

    struct Case {
        const char* configured;
        const wchar_t* caption;
    };
    const Case cases[] = {
        {"EN", L"Quillmoor Embedded Web"},
        {"de", L"Quillmoor Web (eingebettet)"},
        // A name of no language keeps the current one, which translates the form again.
        {"XX", L"Quillmoor Web (eingebettet)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.configured);
        configure(c.configured);
        SetWindowTextW(Form(), L"changed");
        DWORD_PTR result = 0;
        ASSERT_NE(SendMessageTimeoutW(Form(), 0x464 /* WM_LANGUAGECHANGED */, 0, 0, SMTO_NORMAL, 10000, &result), 0);
        EXPECT_EQ(WindowText(Form()), c.caption);
    }
    EXPECT_TRUE(Product->Running());
}

TEST_F(HostProtocol, DockedWindowShowsItsOwnHints)
{
    Start(Host.Number(), 3, "about:blank", Settings(Server.Url("/home")));
    ASSERT_TRUE(WaitShown());
    HWND panel = FindWindowExA(Form(), nullptr, "TKVPanel", nullptr);
    ASSERT_TRUE(IsWindow(panel));
    // The mouse rests on the home button (3, 4, 20 x 20 in the bar).
    POINT p{13, 14};
    ClientToScreen(panel, &p);
    ASSERT_TRUE(MoveMouseTo(p));
    std::vector<HWND> hints;
    ASSERT_TRUE(Host.PumpUntil([&] { return !(hints = HintWindows(Product->ProcessId())).empty(); }, 5000));
    ASSERT_EQ(hints.size(), 1u);
    EXPECT_EQ(WindowText(hints[0]), L"Home Page");
    RECT r{};
    GetWindowRect(hints[0], &r);
    EXPECT_EQ(r.left, p.x);
    EXPECT_GT(r.top, p.y);
    // Hidden again after the application's hint-hide pause.
    EXPECT_TRUE(Host.PumpUntil([&] { return HintWindows(Product->ProcessId()).empty(); }, 10000));
}

TEST_F(HostProtocol, PopularSitesMenu)
{
    std::wstring ini = Temp.WriteFile(L"sites.ini", "[RecommendSite]\r\nCount=2\r\nSite0=" + Server.Url("/site0") +
                                                        "\r\nSite1=" + Server.Url("/site1") + "\r\n");
    Start(Host.Number(), 3, "about:blank", ini);
    ASSERT_TRUE(WaitShown());
    HWND panel = FindWindowExA(Form(), nullptr, "TKVPanel", nullptr);
    ASSERT_TRUE(IsWindow(panel));
    POINT button{125, 14};   // the popular-sites button: 115, 4, 20 x 20 in the bar
    ClientToScreen(panel, &button);
    std::vector<HWND> menus;
    auto open = [&] {
        EXPECT_TRUE(ClickAt(button));
        return Host.PumpUntil([&] { return !(menus = TopLevelWindows(Product->ProcessId(), "TSimpleMenu")).empty(); }, 5000);
    };

    // The menu opens just below the button's left edge; a click on a site opens it.
    ASSERT_TRUE(open());
    ASSERT_EQ(menus.size(), 1u);
    RECT r{};
    GetWindowRect(menus[0], &r);
    POINT corner{115, 26};
    ClientToScreen(panel, &corner);
    EXPECT_EQ(r.left, corner.x);
    EXPECT_EQ(r.top, corner.y);
    ASSERT_TRUE(ClickAt({r.left + 30, r.top + 26 + 13}));   // the second row
    ASSERT_TRUE(WaitRequests(1));
    EXPECT_EQ(Server.Requests().front().Path, "/site1");
    EXPECT_TRUE(TopLevelWindows(Product->ProcessId(), "TSimpleMenu").empty());

    // Opened again, the host closes it; a request while it is closed does nothing.
    ASSERT_TRUE(open());
    PostMessageA(Form(), WM_HOST_CLOSEMENU, 0, 0);
    EXPECT_TRUE(Host.PumpUntil([&] { return TopLevelWindows(Product->ProcessId(), "TSimpleMenu").empty(); }, 5000));
    PostMessageA(Form(), WM_HOST_CLOSEMENU, 0, 0);
    Host.Pump(300);
    EXPECT_TRUE(TopLevelWindows(Product->ProcessId(), "TSimpleMenu").empty());
    EXPECT_TRUE(Product->Running());
    EXPECT_EQ(Server.Requests().size(), 1u);
}

TEST_F(HostProtocol, WindowShowsTheSkinnedBar)
{
    // The screen under the window: the bar's gaps between its controls show the skin's panel
    // picture row for row (it is as high as the bar), and the address box its white field. The
    // window stands alone: under Wine the screen does not show a window docked into another
    // process's window (the host's own background is read there), though it takes the input.
    ASSERT_TRUE(MoveMouseTo({0, 0}));
    Start(L"0", 0, "about:blank", Settings(Server.Url("/home")));
    std::vector<HWND> windows;
    ASSERT_TRUE(Host.PumpUntil([&] { return !(windows = TopLevelWindows(Product->ProcessId(), "TfrmWebPage")).empty(); }, 15000));
    HWND panel = FindWindowExA(windows.front(), nullptr, "TKVPanel", nullptr);
    ASSERT_TRUE(IsWindow(panel));
    SetForegroundWindow(windows.front());
    Host.Pump(1500);

    std::wstring picture = TestProgramFolder() + L"Skin\\ENG\\NavPanel.bmp";
    HBITMAP skin = static_cast<HBITMAP>(LoadImageW(nullptr, picture.c_str(), IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE));
    ASSERT_NE(skin, nullptr);
    BITMAP info{};
    GetObjectW(skin, sizeof info, &info);
    ASSERT_EQ(info.bmHeight, 27);
    HDC skinDC = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(skinDC, skin);
    // The screen as it shows now, copied.
    HDC screenDC = GetDC(nullptr);
    const int sw = GetSystemMetrics(SM_CXSCREEN), sh = GetSystemMetrics(SM_CYSCREEN);
    HDC screen = CreateCompatibleDC(screenDC);
    HBITMAP shot = CreateCompatibleBitmap(screenDC, sw, sh);
    HGDIOBJ oldShot = SelectObject(screen, shot);
    BitBlt(screen, 0, 0, sw, sh, screenDC, 0, 0, SRCCOPY);
    ReleaseDC(nullptr, screenDC);
    // The gaps: after the home, back, forward and refresh buttons and before the address box.
    for (int x : {27, 55, 83, 111, 138}) {
        for (int y = 0; y < 27; ++y) {
            SCOPED_TRACE(std::to_string(x) + ", " + std::to_string(y));
            POINT p{x, y};
            ClientToScreen(panel, &p);
            EXPECT_EQ(GetPixel(screen, p.x, p.y), GetPixel(skinDC, info.bmWidth / 2, y));
        }
    }
    POINT field{450, 13};
    ClientToScreen(panel, &field);
    EXPECT_EQ(GetPixel(screen, field.x, field.y), RGB(255, 255, 255));
    SelectObject(screen, oldShot);
    DeleteObject(shot);
    DeleteDC(screen);
    SelectObject(skinDC, old);
    DeleteDC(skinDC);
    DeleteObject(skin);
}
