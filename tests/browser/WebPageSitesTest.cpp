// The browser window's popular sites: the sites of the settings file with their icon files, the
// fallback site, and the skinned site menu built from them.
#include "ChildProcess.h"
#include "DebugOutput.h"
#include "FailingNew.h"
#include "KVSkinEngine.h"
#include "RealMouse.h"
#include "SysConfigs.h"
#include "TestHost.h"
#include "TestWebPage.h"

#include <gtest/gtest.h>

#include <new>

namespace {

// The lines written to the debugger output while fn runs.
template <class F>
std::vector<std::string> DebugLinesOf(F fn)
{
    TDebugOutputCapture capture;
    fn();
    return TDebugOutputCapture::Lines();
}

struct TSiteCase {
    const char* name;
    std::string settings;
    std::vector<std::string> urls;   // the sites in order; the icon of site i is Site<i>.png
    bool fallback;                   // the one site is the fallback
    bool capped = false;             // more were configured than the menu shows: said once
};

// The most sites the menu shows, all DefaultSiteHost but the last.
std::vector<std::string> FullMenu(const std::string& last)
{
    std::vector<std::string> urls(MaxRecommendSites, DefaultSiteHost);
    urls.back() = last;
    return urls;
}

std::vector<TSiteCase> SiteCases()
{
    return {
        {"two, the second missing", "[RecommendSite]\r\nCount=2\r\nSite0=http://a.test/\r\n",
         {"http://a.test/", DefaultSiteHost}, false},
        {"three", "[RecommendSite]\r\nCount=3\r\nSite0=http://a.test/\r\nSite1=b.test\r\nSite2=http://c.test/x?y=1\r\nSite3=http://d.test/\r\n",
         {"http://a.test/", "b.test", "http://c.test/x?y=1"}, false},
        {"hexadecimal count", "[RecommendSite]\r\nCount=0x2\r\nSite1=http://b.test/\r\n",
         {DefaultSiteHost, "http://b.test/"}, false},
        {"none", "[RecommendSite]\r\nCount=0\r\nSite0=http://a.test/\r\n", {MediaSiteName}, true},
        {"no count", "[RecommendSite]\r\nSite0=http://a.test/\r\n", {MediaSiteName}, true},
        {"no settings file", "", {MediaSiteName}, true},
        {"unreadable count", "[RecommendSite]\r\nCount=many\r\n", {MediaSiteName}, true},
        {"negative", "[RecommendSite]\r\nCount=-1\r\nSite0=http://a.test/\r\n", {}, false},
        // A count from anyone who writes the file: the menu shows a thousand at the most.
        {"as many as shown", "[RecommendSite]\r\nCount=1000\r\nSite999=http://last.test/\r\n",
         FullMenu("http://last.test/"), false},
        {"one more", "[RecommendSite]\r\nCount=1001\r\nSite999=http://last.test/\r\nSite1000=http://over.test/\r\n",
         FullMenu("http://last.test/"), false, true},
        {"a hundred million", "[RecommendSite]\r\nCount=100000000\r\n", FullMenu(DefaultSiteHost), false, true},
    };
}

} // namespace

TEST(RecommendSites, FromTheSettings)
{
    TTempFolder temp;
    const AnsiString folder = "C:\\Program Files\\Quillmoor\\";
    for (const TSiteCase& c : SiteCases()) {
        SCOPED_TRACE(c.name);
        Config = TConfig::Create(c.settings.empty() ? temp.Path() + L"missing.ini" : temp.WriteFile(L"s.ini", c.settings));
        Config.Flush();
        std::vector<TRecommendSite> sites;
        std::vector<std::string> said = DebugLinesOf([&] { sites = ReadRecommendSites(folder); });
        ASSERT_EQ(sites.size(), c.urls.size());
        EXPECT_EQ(said.size(), c.capped ? 1u : 0u);
        for (size_t i = 0; i < sites.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(sites[i].URL, c.urls[i]);
            EXPECT_EQ(sites[i].Fallback, c.fallback);
            EXPECT_EQ(sites[i].IconFile,
                      c.fallback ? AnsiString() : folder + "Skin\\Common\\SiteIcon\\Site" + IntToStr(static_cast<int>(i)) + ".png");
        }
    }
    Config = TConfig{};
}

namespace {

class WebPageSites : public testing::Test {
protected:
    // The product's skin, as the start-up loads it.
    void SetUp() override
    {
        SkinEngine->SelectSkin("ENG");
        SkinEngine->LoadSkinFile("MediaLib.xml");
    }
    void TearDown() override
    {
        Form.reset();
        Config = TConfig{};
        Set8087CW(ControlWord);
    }
    void Configure(const std::string& settings)
    {
        Config = TConfig::Create(Temp.WriteFile(L"s.ini", "[BrowserSettings]\r\nBrowserHomePage=about:blank\r\n" + settings));
        Config.Flush();
    }
    // Opens the menu from the popular-sites button; the host's request, waiting in the queue,
    // closes it again from inside its loop.
    void OpenAndClose()
    {
        PostMessageA(Form->Handle(), WM_HOST_CLOSEMENU, 0, 0);
        Form->actList->Execute();
        ASSERT_NE(Form->RecommendMenu(), nullptr);
        EXPECT_FALSE(Form->RecommendMenu()->Popuping());
        EXPECT_FALSE(IsWindowVisible(Form->RecommendMenu()->Handle()));
    }

    const WORD ControlWord = Get8087CW();
    TTempFolder Temp;
    TOwned<TTestWebPage> Form;
};

// While the menu's loop runs: a left click (through the input queue) in the middle of item 0.
// A menu still open three seconds later is closed, so that a failure cannot hang the test.
TSimpleMenu* ClickedMenu = nullptr;
int ClickTicks = 0;
void CALLBACK ClickFirstItem(HWND, UINT, UINT_PTR, DWORD)
{
    if (!ClickedMenu || !ClickedMenu->Popuping() || ClickedMenu->Items()->Count() == 0)
        return;
    if (++ClickTicks > 60) {
        ClickedMenu->Close();
        return;
    }
    if (ClickTicks > 2)
        return;
    TItem* item = ClickedMenu->Items()->Items(0);
    POINT p{item->Left() + item->Width() / 2, item->Top() + item->Height() / 2};
    ClientToScreen(ClickedMenu->Handle(), &p);
    if (ClickTicks < 2) {
        EXPECT_TRUE(MoveMouseTo(p));   // the mouse rests on the item first
        return;
    }
    MouseInputAt(MOUSEEVENTF_LEFTDOWN, p);
    MouseInputAt(MOUSEEVENTF_LEFTUP, p);
}

} // namespace

TEST_F(WebPageSites, MenuBuiltOnceFromTheSettings)
{
    const AnsiString icons = WideToAnsi(TestProgramFolder()) + "Skin\\Common\\SiteIcon\\Site";
    for (const TSiteCase& c : SiteCases()) {
        SCOPED_TRACE(c.name);
        Configure(c.settings);
        Form.reset(New<TTestWebPage>(nullptr));
        EXPECT_EQ(Form->RecommendMenu(), nullptr);
        OpenAndClose();
        TSimpleMenu* menu = Form->RecommendMenu();
        EXPECT_EQ(menu->Owner(), Form.get());
        EXPECT_EQ(menu->Parent(), nullptr);
        EXPECT_EQ(menu->ImageWidth(), 16);
        EXPECT_EQ(menu->ItemHeight(), 26);
        EXPECT_EQ(menu->SkinName(), "btnMediaLib_MenuBack");
        ASSERT_EQ(menu->Items()->Count(), static_cast<int>(c.urls.size()));
        for (int i = 0; i < menu->Items()->Count(); ++i) {
            SCOPED_TRACE(i);
            auto* item = dynamic_cast<TRecommendSiteItem*>(menu->Items()->Items(i));
            ASSERT_NE(item, nullptr);
            EXPECT_EQ(item->Caption(), c.urls[static_cast<size_t>(i)]);
            EXPECT_EQ(item->URL, c.urls[static_cast<size_t>(i)]);
            EXPECT_EQ(item->Height(), 26);
            EXPECT_EQ(item->SkinName(), "btnMediaLib_MenuItem");
            EXPECT_EQ(item->CheckSkinName(), "btnMediaLib_MenuCheck");
            EXPECT_EQ(item->IconFile(), c.fallback ? AnsiString() : icons + IntToStr(i) + ".png");
            EXPECT_EQ(item->IconSkinName(), c.fallback ? "btnMediaLib_MenuIcon" : "");
            // The skin resolves: the shipped skin has every name.
            EXPECT_NE(item->Part(), nullptr);
        }
        EXPECT_NE(menu->BackPart(), nullptr);

        // Opened again: the same menu, the settings not read again.
        Configure("[RecommendSite]\r\nCount=5\r\n");
        OpenAndClose();
        EXPECT_EQ(Form->RecommendMenu(), menu);
        EXPECT_EQ(menu->Items()->Count(), static_cast<int>(c.urls.size()));
    }
}

TEST_F(WebPageSites, ClickOpensTheSiteAndTheHostClosesTheMenu)
{
    Configure("[RecommendSite]\r\nCount=2\r\nSite0=http://127.0.0.1:9/site0\r\nSite1=http://127.0.0.1:9/site1\r\n");
    Form.reset(New<TTestWebPage>(nullptr));
    Form->Show();
    TTestHost::Pump(100);

    // A click on the first item opens its site; the menu closes.
    OpenAndClose();
    ClickedMenu = Form->RecommendMenu();
    // A window's timer: the menu's loop hands the window's messages on.
    HWND clicker = CreateWindowExA(0, "STATIC", "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
    SetTimer(clicker, 1, 50, &ClickFirstItem);
    Form->actList->Execute();
    DestroyWindow(clicker);
    ClickedMenu = nullptr;
    EXPECT_FALSE(Form->RecommendMenu()->Popuping());
    EXPECT_EQ(Form->Url(), "http://127.0.0.1:9/site0");
    EXPECT_EQ(Form->edtAddr->Text(), "http://127.0.0.1:9/site0");

    // Anything but a site item is no site.
    EXPECT_THROW(Form->SiteMenuItemClick(Form->edtAddr), EInvalidCast);

    // The host's request while the menu is closed changes nothing.
    SendMessageA(Form->Handle(), WM_HOST_CLOSEMENU, 0, 0);
    EXPECT_FALSE(Form->RecommendMenu()->Popuping());
    EXPECT_FALSE(IsWindowVisible(Form->RecommendMenu()->Handle()));
    EXPECT_EQ(Form->Url(), "http://127.0.0.1:9/site0");
}


TEST_F(WebPageSites, AMenuThatFailsToBuildLeavesNothingBehind)
{
    Configure("[RecommendSite]\r\nCount=3\r\nSite0=http://a.test/\r\n");
    Form.reset(New<TTestWebPage>(nullptr));
    const int components = Form->ComponentCount();

    // Each allocation of the build fails in turn: the half-built menu is freed with its items
    // and the form owns no more than before, so the next opening builds afresh.
    int failed = 0;
    for (long n = 1;; ++n) {
        SCOPED_TRACE(n);
        TSimpleMenu* menu = nullptr;
        bool raised = false;
        FailAllocation(n);
        try {
            menu = Form->CreateSiteMenu(Form.get());
        } catch (...) {
            raised = true;
        }
        const bool reached = !FailurePending();
        FailAllocation(0);
        if (raised) {
            ++failed;
            EXPECT_EQ(Form->ComponentCount(), components);
        } else {
            ASSERT_NE(menu, nullptr);
            EXPECT_EQ(menu->Items()->Count(), 3);
            Free(menu);
        }
        if (!reached)
            break;
    }
    EXPECT_GT(failed, 10);

    // Then opened: built once, complete, and kept.
    OpenAndClose();
    EXPECT_EQ(Form->RecommendMenu()->Items()->Count(), 3);
    EXPECT_EQ(Form->ComponentCount(), components + 1);
}
