// The browser window's popular sites: the sites of the settings file with their icon files, the
// fallback site, and the skinned site menu built from them.
#include "ChildProcess.h"
#include "SysConfigs.h"
#include "TestHost.h"
#include "TestWebPage.h"

#include <gtest/gtest.h>

namespace {

struct TSiteCase {
    const char* name;
    std::string settings;
    std::vector<std::string> urls;   // the sites in order; the icon of site i is Site<i>.png
    bool fallback;                   // the one site is the fallback
};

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
        std::vector<TRecommendSite> sites = ReadRecommendSites(folder);
        ASSERT_EQ(sites.size(), c.urls.size());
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
