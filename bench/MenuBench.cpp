// Opening the pop-up list menu with 1,000 items against the system's pop-up menu with the same
// 1,000 strings. Ours: from the Popup call (the items already built) to the end of the menu's
// first complete paint. The system's: from the TrackPopupMenuEx call to the owner's first
// WM_ENTERIDLE (the menu is shown and painted and waits for the user), which ends it with
// EndMenu. Each run opens a menu made for it; the two alternate, and the medians are compared.
#include "BenchSupport.h"
#include "MenuControl.h"

#include <string>

namespace {

const int ItemCount = 1000;
const int Runs = 9;

std::string Caption(int i)
{
    return "Popular site number " + std::to_string(i) + ".example.com";
}

double MsBetween(const LARGE_INTEGER& a, const LARGE_INTEGER& b)
{
    LARGE_INTEGER freq;
    QueryPerformanceFrequency(&freq);
    return double(b.QuadPart - a.QuadPart) * 1000.0 / double(freq.QuadPart);
}

// A menu that notes when its first complete paint while shown has ended, and closes.
class TTimedMenu : public TSimpleMenu {
    KV_CLASS(TTimedMenu, TSimpleMenu)
public:
    using TSimpleMenu::TSimpleMenu;
    LARGE_INTEGER Painted{};

protected:
    void WMPaint(TMessage& m)
    {
        TSimpleMenu::WMPaint(m);
        if (Popuping() && !Painted.QuadPart) {
            QueryPerformanceCounter(&Painted);
            Close();
        }
    }
};

TSimpleMenu* Shown = nullptr;

void CALLBACK GiveUp(HWND, UINT, UINT_PTR, DWORD)
{
    Shown->Close();
}

double OpenOurs()
{
    TOwned<TTimedMenu> menu(New<TTimedMenu>(nullptr, TMuItem::StaticClass()));
    menu->SetImageWidth(16);
    menu->SetItemHeight(26);
    menu->SetSkinName("btnMediaLib_MenuBack");
    for (int i = 0; i < ItemCount; ++i) {
        TItem* item = menu->Items()->Add();
        item->SetCaption(Caption(i));
        item->SetSkinName("btnMediaLib_MenuItem");
    }
    // A menu that never paints would never close: it gives up after five seconds.
    Shown = menu.get();
    UINT_PTR timer = SetTimer(nullptr, 0, 5000, &GiveUp);
    LARGE_INTEGER start;
    QueryPerformanceCounter(&start);
    menu->Popup(100, 100);
    KillTimer(nullptr, timer);
    return menu->Painted.QuadPart ? MsBetween(start, menu->Painted) : -1;
}

LARGE_INTEGER IdleAt;

LRESULT CALLBACK OwnerProc(HWND wnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    if (msg == WM_ENTERIDLE && wParam == MSGF_MENU && !IdleAt.QuadPart) {
        QueryPerformanceCounter(&IdleAt);
        EndMenu();
        return 0;
    }
    return DefWindowProcW(wnd, msg, wParam, lParam);
}

double OpenSystems(HWND owner)
{
    HMENU menu = CreatePopupMenu();
    for (int i = 0; i < ItemCount; ++i)
        AppendMenuA(menu, MF_STRING, static_cast<UINT_PTR>(i + 1), Caption(i).c_str());
    IdleAt.QuadPart = 0;
    LARGE_INTEGER start;
    QueryPerformanceCounter(&start);
    TrackPopupMenuEx(menu, TPM_LEFTALIGN | TPM_TOPALIGN | TPM_RETURNCMD, 100, 100, owner, nullptr);
    DestroyMenu(menu);
    return IdleAt.QuadPart ? MsBetween(start, IdleAt) : -1;
}

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

} // namespace

KV_REGISTER(TTimedMenu, c)
{
    c.Message(WM_PAINT, &TTimedMenu::WMPaint);
}

int main()
{
    InitializeUnits();
    SkinEngine->SelectSkin("ENG");
    SkinEngine->LoadSkinFile("MediaLib.xml");

    WNDCLASSW wc{};
    wc.lpfnWndProc = &OwnerProc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"MenuBenchOwner";
    RegisterClassW(&wc);
    HWND owner = CreateWindowExW(0, L"MenuBenchOwner", L"owner", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 600, 100, 200, 100,
                                 nullptr, nullptr, wc.hInstance, nullptr);
    SetForegroundWindow(owner);

    std::vector<double> ours, peer;
    for (int i = 0; i < Runs; ++i) {
        ours.push_back(OpenOurs());
        peer.push_back(OpenSystems(owner));
    }
    Bench("menu_open_1000", Median(ours), Median(peer), "ms");
    DestroyWindow(owner);
    FinalizeUnits();
    return 0;
}
