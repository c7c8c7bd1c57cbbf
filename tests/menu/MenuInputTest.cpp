// The shown menu under real input: mouse, keys and the wheel sent through the system's input
// queue (SendInput) while Popup runs, and the thumb of the skinned scroll bar dragged both by the
// real mouse and by posted messages; a menu freed by its own events is not touched again.
#include "FreedMemoryWatch.h"
#include "MenuTestSupport.h"
#include "RealMouse.h"

#include <string>

namespace {

// A notch of the wheel through the system's queue, as a user's hardware gives it.
void WheelDown()
{
    INPUT in{};
    in.type = INPUT_MOUSE;
    in.mi.dwFlags = MOUSEEVENTF_WHEEL;
    in.mi.mouseData = static_cast<DWORD>(-WHEEL_DELTA);
    SendInput(1, &in, sizeof in);
}

void Key(WORD vk, bool up)
{
    INPUT in{};
    in.type = INPUT_KEYBOARD;
    in.ki.wVk = vk;
    in.ki.wScan = static_cast<WORD>(MapVirtualKeyW(vk, 0));
    in.ki.dwFlags = up ? KEYEVENTF_KEYUP : 0;
    SendInput(1, &in, sizeof in);
}

void Tap(WORD vk)
{
    Key(vk, false);
    Key(vk, true);
}

// A screen point of the menu's client area.
TPoint OnMenu(TSimpleMenu* menu, int x, int y)
{
    return menu->ClientToScreen(Point(x, y));
}

// Runs a check every 50 ms while the menu is shown, until it returns true or two seconds have
// passed; then closes the menu. Timers come after input, so the input sent before has been
// handled by the time the first check runs.
class TLater {
public:
    TLater(TProbeWindow& probe, TSimpleMenu* menu, std::function<bool()> check)
        : FProbe(probe), FMenu(menu), FCheck(std::move(check))
    {
        FProbe.On[WM_TIMER] = [this](WPARAM, LPARAM) {
            if (FCheck() || ++FTicks > 40) {
                KillTimer(FProbe.Handle, 1);
                FMenu->Close();
            }
        };
        SetTimer(FProbe.Handle, 1, 50, nullptr);
    }
    ~TLater() { KillTimer(FProbe.Handle, 1); }

private:
    TProbeWindow& FProbe;
    TSimpleMenu* FMenu;
    std::function<bool()> FCheck;
    int FTicks = 0;
};

// A menu in memory the watch keeps an eye on once it is freed.
class TWatchedMenu : public TSimpleMenu {
    KV_CLASS(TWatchedMenu, TSimpleMenu)
public:
    using TSimpleMenu::TSimpleMenu;
    static void* operator new(std::size_t size) { return TFreedMemoryWatch::Allocate(size); }
    static void operator delete(void* p) { TFreedMemoryWatch::Release(p); }
};

struct TClickLog : TObject {
    void MenuClick(TObject* sender) { Log.push_back("menu " + std::to_string(Index(sender)) + Shown()); }
    void ItemClick(TObject* sender) { Log.push_back("item " + std::to_string(Index(sender)) + Shown()); }
    int Index(TObject* sender) { return static_cast<TItem*>(sender)->Index(); }
    std::string Shown() { return Menu->Popuping() ? " shown" : " closed"; }
    TSimpleMenu* Menu = nullptr;
    std::vector<std::string> Log;
};

// The browser's menu with the product skin, shown at (100, 100); the probe window stands for the
// focused window of the program (the address box) and has the keyboard focus.
class MenuInput : public TMenuSkinTest {
protected:
    void SetUp() override
    {
        TMenuSkinTest::SetUp();
        ASSERT_TRUE(MoveMouseTo(Point(Screen->Width() - 5, 5)));
        SetForegroundWindow(Probe.Handle);
        SetFocus(Probe.Handle);
        PumpFor(50);
        ASSERT_EQ(GetFocus(), Probe.Handle);
    }
    void TearDown() override
    {
        ReleaseCapture();
        Menu.reset();
        PumpFor(50);   // what the menu left (releases after it closed) goes to the windows
        TMenuSkinTest::TearDown();
    }
    void MakeMenu(int count)
    {
        Menu.reset(NewSkinnedMenu(count));
        Clicks.Menu = Menu.get();
        Menu->OnClickItem = TNotifyEvent(&Clicks, &TClickLog::MenuClick);
        for (int i = 0; i < count; ++i)
            Menu->Items()->Items(i)->OnClick = TNotifyEvent(&Clicks, &TClickLog::ItemClick);
        Menu->HandleNeeded();
    }
    // Shows the menu; input is the script that the probe sends once the loop runs.
    void Show(std::function<void()> input)
    {
        Probe.On[WM_APP] = [input](WPARAM, LPARAM) { input(); };
        Probe.Post(WM_APP);
        TPopupGuard guard(Menu.get());
        Menu->Popup(100, 100);
        EXPECT_FALSE(guard.Fired) << "the input did not end the menu";
        EXPECT_FALSE(Menu->Popuping());
    }

    TProbeWindow Probe{Point(700, 500)};
    TOwned<TSimpleMenu> Menu;
    TClickLog Clicks;
};

} // namespace

KV_REGISTER(TWatchedMenu, c) {}

TEST_F(MenuInput, ARealClickOnAnItemRunsItOnceAndAClickElsewhereClosesTheMenu)
{
    // Below the menu's column, where the rows of a scrolled list lie out of view.
    TProbeWindow below(Point(100, 450), TSize(200, 100));
    enum TWhere { OnItem, OnProbe, OnBelow };
    struct Case {
        const char* name;
        int count;
        TWhere where;
        std::vector<std::string> clicks;
        int probePresses, belowPresses;
    };
    const Case cases[] = {
        {"an enabled item", 5, OnItem, {"menu 3 shown", "item 3 closed"}, 0, 0},
        {"another window", 5, OnProbe, {}, 1, 0},
        {"a window below a scrolled list", 30, OnBelow, {}, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The menu shows away from the pointer: a window shown under it may have the system
        // report the pointer's old place after the script has moved it.
        ASSERT_TRUE(MoveMouseTo(Point(Screen->Width() - 5, 5)));
        PumpFor(50);
        MakeMenu(c.count);
        Clicks.Log.clear();
        Probe.Received.clear();
        below.Received.clear();
        Show([&] {
            TPoint at = c.where == OnItem ? OnMenu(Menu.get(), 20, RowMiddle(3))
                        : c.where == OnProbe ? TPoint(710, 510)
                                             : TPoint(120, 470);
            EXPECT_TRUE(ClickAt(at));
        });
        PumpFor(50);
        EXPECT_EQ(Clicks.Log, c.clicks);
        EXPECT_EQ(Probe.Count(WM_LBUTTONDOWN), c.probePresses);
        EXPECT_EQ(below.Count(WM_LBUTTONDOWN), c.belowPresses);
        EXPECT_FALSE(IsWindowVisible(Menu->Handle()));
    }
}

TEST_F(MenuInput, RealKeysMoveTheSelectionAndEnterReachesNoOtherWindow)
{
    MakeMenu(5);
    Show([] {
        Tap('A');   // not the menu's: the focused window gets it as well
        Tap(VK_DOWN);
        Tap(VK_DOWN);
        Tap(VK_RETURN);
    });
    PumpFor(50);
    EXPECT_EQ(Clicks.Log, std::vector<std::string>{"item 1 closed"});
    EXPECT_EQ(Probe.Count(WM_KEYDOWN, 'A'), 1);
    EXPECT_EQ(Probe.Count(WM_CHAR, 'a'), 1);
    EXPECT_EQ(Probe.Count(WM_KEYDOWN, VK_DOWN), 0);
    EXPECT_EQ(Probe.Count(WM_KEYUP, VK_DOWN), 0);
    EXPECT_EQ(Probe.Count(WM_KEYDOWN, VK_RETURN), 0);
    EXPECT_EQ(Probe.Count(WM_CHAR, '\r'), 0);
    EXPECT_EQ(Menu->SelectedItem(), nullptr);

    // Esc closes without running anything.
    Clicks.Log.clear();
    Probe.Received.clear();
    Show([] { Tap(VK_ESCAPE); });
    PumpFor(50);
    EXPECT_TRUE(Clicks.Log.empty());
    EXPECT_EQ(Probe.Count(WM_KEYDOWN, VK_ESCAPE), 0);
    EXPECT_EQ(Probe.Count(WM_CHAR, 27), 0);
}

TEST_F(MenuInput, TheRealWheelScrollsTheOpenMenu)
{
    MakeMenu(30);
    int position = -1;
    bool open = false;
    TLater later(Probe, Menu.get(), [&] {
        position = Menu->VertScrollBar()->Position();
        open = Menu->Popuping();
        return position != 0;
    });
    Show([&] {
        EXPECT_TRUE(MoveMouseTo(OnMenu(Menu.get(), 20, 40)));
        WheelDown();
    });
    EXPECT_EQ(position, 26);
    EXPECT_TRUE(open);
    EXPECT_EQ(Menu->Items()->Items(0)->Top(), -26);
}

TEST_F(MenuInput, TheScrollBarScrollsAndLeavesTheMenuOpen)
{
    enum TWay { RealThumb, PostedThumb, ArrowReleasedBelow };
    struct Case {
        const char* name;
        TWay way;
    };
    const Case cases[] = {
        {"the thumb dragged by the real mouse", RealThumb},
        {"the thumb dragged by posted messages", PostedThumb},
        {"the down arrow held and released below the menu", ArrowReleasedBelow},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MakeMenu(30);
        TNCScrollBar* bar = Menu->ScrollBar();
        ASSERT_TRUE(bar->HookData.Active);
        int position = 0;
        bool open = false, sent = false;
        // The release below the menu comes once the menu has taken the press, as a hand holds the
        // arrow: input is sent to the window that holds the mouse when it is queued, so a release
        // queued before the press is handled goes to the window under the cursor.
        TPoint releaseAt;
        TLater later(Probe, Menu.get(), [&] {
            if (!sent && c.way == ArrowReleasedBelow && bar->Repeating()) {
                MouseInputAt(MOUSEEVENTF_LEFTUP, releaseAt);
                sent = true;
                return false;
            }
            position = Menu->VertScrollBar()->Position();
            open = Menu->Popuping();
            return sent && !bar->Dragging && !bar->Repeating() && GetCapture() == nullptr;
        });
        Show([&] {
            bar->CalcLayout();
            bar->CalcBarMetrics(1);
            RECT wr;
            GetWindowRect(Menu->Handle(), &wr);
            const TNCScrollBarMetrics& m = bar->Metrics[1];
            const int x = wr.left + (bar->VertRect.left + bar->VertRect.right) / 2;
            const TPoint thumb(x, wr.top + bar->VertRect.top + m.ArrowLen + m.ThumbPos + m.ThumbSize / 2);
            const TPoint to(thumb.x, thumb.y + 100);
            switch (c.way) {
            case RealThumb:
                EXPECT_TRUE(MoveMouseTo(thumb));
                MouseInputAt(MOUSEEVENTF_LEFTDOWN, thumb);
                for (int dy = 20; dy <= 100; dy += 20)
                    MouseInputAt(0, TPoint(thumb.x, thumb.y + dy));
                MouseInputAt(MOUSEEVENTF_LEFTUP, to);
                break;
            case PostedThumb: {
                HWND wnd = Menu->Handle();
                TPoint client = Menu->ScreenToClient(to);
                PostMessageW(wnd, WM_NCLBUTTONDOWN, HTVSCROLL, MAKELPARAM(thumb.x, thumb.y));
                PostMessageW(wnd, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(client.x, client.y));
                PostMessageW(wnd, WM_LBUTTONUP, 0, MAKELPARAM(client.x, client.y));
                break;
            }
            case ArrowReleasedBelow: {
                // The release reaches the menu, which holds the mouse for the repeat, at a point
                // over none of its items.
                const TPoint arrow(x, wr.top + bar->VertRect.bottom - m.ArrowLen / 2);
                EXPECT_TRUE(MoveMouseTo(arrow));
                MouseInputAt(MOUSEEVENTF_LEFTDOWN, arrow);
                releaseAt = TPoint(x, wr.bottom + 40);
                return;
            }
            }
            sent = true;
        });
        EXPECT_TRUE(open) << "the scroll bar closed the menu";
        EXPECT_GT(position, 0);
        EXPECT_FALSE(bar->Dragging);
        EXPECT_FALSE(bar->Repeating());
        EXPECT_EQ(GetCapture(), nullptr);
        // The items moved with the position.
        EXPECT_EQ(Menu->Items()->Items(0)->Top(), -position);
    }
}

TEST_F(MenuInput, AMenuFreedByItsOwnEventsIsNotTouchedAgain)
{
    enum TFreer { OnClickItemOnAPress, ItemsOnClickOnAPress, ItemsOnClickOnEnter };
    struct Case {
        const char* name;
        TFreer freer;
    };
    const Case cases[] = {
        {"OnClickItem, on a press", OnClickItemOnAPress},
        {"the item's OnClick, on a press", ItemsOnClickOnAPress},
        {"the item's OnClick, on Enter", ItemsOnClickOnEnter},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TFreedMemoryWatch watch;
        auto* menu = New<TWatchedMenu>(nullptr, TMuItem::StaticClass());
        menu->SetImageWidth(16);
        menu->SetItemHeight(26);
        bool freed = false;
        // Nothing after Free: the handler's own copy goes with the menu or its item.
        auto freeMenu = TNotifyEvent::FromFunction([&](TObject*) {
            freed = true;
            Free(menu);
        });
        for (int i = 0; i < 5; ++i) {
            TItem* item = menu->Items()->Add();
            item->SetCaption(Format("Site %d", i));
            if (c.freer != OnClickItemOnAPress)
                item->OnClick = freeMenu;
        }
        if (c.freer == OnClickItemOnAPress)
            menu->OnClickItem = freeMenu;
        menu->HandleNeeded();
        Probe.On[WM_APP] = [&](WPARAM, LPARAM) {
            if (c.freer == ItemsOnClickOnEnter) {
                Tap(VK_DOWN);
                Tap(VK_DOWN);
                Tap(VK_RETURN);
            } else {
                EXPECT_TRUE(ClickAt(OnMenu(menu, 20, RowMiddle(1))));
            }
        };
        Probe.Post(WM_APP);
        {
            TPopupGuard guard(menu);
            menu->Popup(100, 100);
        }
        PumpFor(50);
        EXPECT_TRUE(freed);
        EXPECT_EQ(watch.Touches(), 0) << "the freed menu was touched";
        if (!freed)
            Free(menu);
    }
}

TEST_F(MenuInput, AfterTheWheelTheHoverIsTheItemUnderTheCursor)
{
    // The mouse rests on item 3; the wheel moves the list one row up under it.
    enum TAction { Press, Enter };
    struct Case {
        const char* name;
        TAction action;
        std::vector<std::string> clicks;
    };
    const Case cases[] = {
        {"a press", Press, {"menu 4 shown", "item 4 closed"}},
        {"Enter", Enter, {"item 4 closed"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MakeMenu(30);
        Clicks.Log.clear();
        int position = -1;
        TItem* hover = nullptr;
        Show([&] {
            const TPoint at = OnMenu(Menu.get(), 20, RowMiddle(3));
            EXPECT_TRUE(MoveMouseTo(at));
            WheelDown();
            // The action once the list has scrolled (timers come after input).
            Probe.On[WM_TIMER] = [&, at](WPARAM, LPARAM) {
                position = Menu->VertScrollBar()->Position();
                if (position == 0)
                    return;
                KillTimer(Probe.Handle, 1);
                hover = Menu->HoverItem();
                if (c.action == Press) {
                    MouseInputAt(MOUSEEVENTF_LEFTDOWN, at);
                    MouseInputAt(MOUSEEVENTF_LEFTUP, at);
                } else
                    Tap(VK_RETURN);
            };
            SetTimer(Probe.Handle, 1, 50, nullptr);
        });
        KillTimer(Probe.Handle, 1);
        Probe.On.erase(WM_TIMER);
        PumpFor(50);
        EXPECT_EQ(position, 26);
        EXPECT_EQ(hover, Menu->Items()->Items(4));
        EXPECT_EQ(Clicks.Log, c.clicks);
    }
}
