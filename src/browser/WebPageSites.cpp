// The browser window's popular-sites menu: the sites of the settings file ([RecommendSite]),
// opened from the popular-sites button, and the host's request to close the menu.
#include "WebPage.h"

#include "SysConfigs.h"

std::vector<TRecommendSite> ReadRecommendSites(const AnsiString& programFolder)
{
    std::vector<TRecommendSite> sites;
    const Integer count = Config.ReadInteger(L"RecommendSite", L"Count", 0);
    for (Integer i = 0; i < count; ++i) {
        TRecommendSite site;
        site.URL = Config.ReadString("RecommendSite", "Site" + IntToStr(i), DefaultSiteHost);
        site.IconFile = programFolder + "Skin\\Common\\SiteIcon\\Site" + IntToStr(i) + ".png";
        sites.push_back(site);
    }
    if (count == 0) {
        TRecommendSite site;
        site.URL = MediaSiteName;
        site.Fallback = true;
        sites.push_back(site);
    }
    return sites;
}

void TfrmWebPage::actListExecute(TObject*)
{
    // The popular-sites button opens the popular-sites menu. That menu does not exist yet, so
    // the button opens nothing.
}

void TfrmWebPage::WMCloseSiteMenu(TMessage&)
{
    // The host closes the popular-sites menu with this message. That menu does not exist yet,
    // so there is nothing to close.
}
