// The browser window's popular-sites menu: the sites of the settings file ([RecommendSite]),
// opened from the popular-sites button, and the host's request to close the menu.
#include "WebPage.h"

#include "KVSkinEngine.h"
#include "SysConfigs.h"

KV_REGISTER(TRecommendSiteItem, c) {}

std::vector<TRecommendSite> ReadRecommendSites(const AnsiString& programFolder)
{
    std::vector<TRecommendSite> sites;
    const Integer count = Config.ReadInteger(L"RecommendSite", L"Count", 0);
    // The file is anyone's to write: a huge count would build items for minutes, past the
    // watchdog's patience, or run out of memory.
    if (count > MaxRecommendSites)
        OutputDebugStringA(Format("[RecommendSite] Count=%d: only the first %d sites are shown", count,
                                  MaxRecommendSites).c_str());
    for (Integer i = 0; i < std::min(count, MaxRecommendSites); ++i) {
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

TSimpleMenu* TfrmWebPage::CreateSiteMenu(TComponent* owner)
{
    // Freed again, and so gone from its owner, when building fails half-way.
    TOwned<TSimpleMenu> menu(New<TSimpleMenu>(owner, TRecommendSiteItem::StaticClass()));
    menu->SetImageWidth(16);
    menu->SetItemHeight(26);
    menu->SetSkinName("btnMediaLib_MenuBack");
    menu->OnClickItem = TNotifyEvent(this, &TfrmWebPage::SiteMenuItemClick);
    for (const TRecommendSite& site : ReadRecommendSites(WideToAnsi(TKVFileSkinReader::ProgramFolder()))) {
        auto* item = static_cast<TRecommendSiteItem*>(menu->Items()->Add());
        // The same text names the site and opens it.
        item->SetCaption(site.URL);
        item->URL = site.URL;
        if (site.Fallback) {
            // Drawn with the skin's icon; the menu's item height.
            item->SetIconSkinName("btnMediaLib_MenuIcon");
        } else {
            item->SetHeight(26);
            item->SetIconFile(site.IconFile);
        }
        item->SetSkinName("btnMediaLib_MenuItem");
        item->SetCheckSkinName("btnMediaLib_MenuCheck");
    }
    return menu.release();
}

void TfrmWebPage::SiteMenuItemClick(TObject* Item)
{
    auto* site = dynamic_cast<TRecommendSiteItem*>(Item);
    if (!site)
        throw EInvalidCast("Invalid class typecast");
    NavigateTo(site->URL);
}

void TfrmWebPage::actListExecute(TObject*)
{
    // Built at the first opening: the settings are read once.
    if (!FRecommendMenu)
        FRecommendMenu = CreateSiteMenu(this);
    // Just below the button's left edge; returns when the menu has closed.
    TPoint p = btnRecommendSite->ClientToScreen(Point(0, btnRecommendSite->Height() + 2));
    FRecommendMenu->Popup(p.x, p.y);
}

void TfrmWebPage::WMCloseSiteMenu(TMessage&)
{
    // The menu stays visible as a control from its creation (its shown state is Popuping): every
    // request closes it, which hides its window and ends its loop when one runs.
    if (FRecommendMenu && FRecommendMenu->Visible())
        FRecommendMenu->Close();
}
