// The menu's modal loop, driven by scripts of messages posted before Popup: what closes the
// menu, what reaches which window, clicks, keys, the wheel, WM_QUIT, the mouse capture, a
// close from another handler and a worker's call to the user-interface thread.
#include "MenuTestSupport.h"
#include "RealMouse.h"

#include <atomic>
#include <string>
#include <thread>

namespace {

// Where a scripted message goes.
enum TTarget { ToMenu, ToProbe };

struct TStep {
    TTarget Target;
    UINT Msg;
    WPARAM WParam;
    LPARAM LParam;
};

// A mouse message at the middle of item i, in the menu's client coordinates.
TStep AtItem(UINT msg, int i, WPARAM wParam = 0)
{
    return {ToMenu, msg, wParam, MAKELPARAM(20, RowMiddle(i))};
}

LPARAM KeyData(WORD vk, bool up)
{
    LPARAM data = 1 | (LPARAM(MapVirtualKeyA(vk, 0)) << 16);
    return up ? data | (LPARAM(3) << 30) : data;
}

// Records the clicks: which item, and whether the menu was still shown.
struct TClickLog : TObject {
    void MenuClick(TObject* sender) { Log.push_back("menu " + std::to_string(Index(sender)) + Shown()); }
    void ItemClick(TObject* sender) { Log.push_back("item " + std::to_string(Index(sender)) + Shown()); }
    int Index(TObject* sender) { return static_cast<TItem*>(sender)->Index(); }
    std::string Shown() { return Menu->Popuping() ? " shown" : " closed"; }
    TSimpleMenu* Menu = nullptr;
    std::vector<std::string> Log;
};

// The menu of the scripts: 5 items, item 2 disabled, every enabled item with a click event;
// shown at (100, 100), away from the probe window and the mouse.
class MenuScript : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(MoveMouseTo(Point(Screen->Width() - 5, 5)));
        Menu.reset(NewListMenu(5));
        Clicks.Menu = Menu.get();
        Menu->OnClickItem = TNotifyEvent(&Clicks, &TClickLog::MenuClick);
        for (int i = 0; i < 5; ++i)
            Menu->Items()->Items(i)->OnClick = TNotifyEvent(&Clicks, &TClickLog::ItemClick);
        Menu->Items()->Items(2)->SetEnabled(false);
        Menu->HandleNeeded();
        // The probe's WM_APP ends every script: it notes whether the menu is still shown and
        // closes it.
        Probe.On[WM_APP] = [this](WPARAM, LPARAM) {
            OpenAtProbe = Menu->Popuping();
            Menu->Close();
        };
    }
    void TearDown() override
    {
        ReleaseCapture();
        Menu.reset();
    }
    void Post(const TStep& s)
    {
        PostMessageW(s.Target == ToMenu ? Menu->Handle() : Probe.Handle, s.Msg, s.WParam, s.LParam);
    }
    // Posts the steps and the probe's WM_APP, shows the menu and waits until Popup returns.
    void Run(const std::vector<TStep>& steps)
    {
        for (const TStep& s : steps)
            Post(s);
        Probe.Post(WM_APP);
        TPopupGuard guard(Menu.get());
        Menu->Popup(100, 100);
        ASSERT_FALSE(guard.Fired) << "the script did not end the menu";
        ASSERT_FALSE(Menu->Popuping());
        ASSERT_FALSE(IsWindowVisible(Menu->Handle()));
        PumpFor(30);   // what the loop left for the program's own loop
    }

    TOwned<TSimpleMenu> Menu;
    TProbeWindow Probe;
    TClickLog Clicks;
    bool OpenAtProbe = false;
};

} // namespace

TEST_F(MenuScript, WhatClosesTheMenuAndWhereTheMessagesGo)
{
    const LPARAM probePoint = MAKELPARAM(10, 10);
    struct TCount {
        UINT Msg;
        WPARAM WParam;
        int Expected;
    };
    struct Case {
        const char* name;
        std::vector<TStep> steps;
        bool open;                    // still shown when the probe's WM_APP came
        std::vector<std::string> clicks;
        std::vector<TCount> probe;    // messages the probe received
    };
    const POINT probeScreen{900 + 10, 700 + 10};
    const Case cases[] = {
        {"a press on another window closes the menu and still reaches that window",
         {{ToProbe, WM_LBUTTONDOWN, MK_LBUTTON, probePoint}, {ToProbe, WM_LBUTTONUP, 0, probePoint}},
         false, {}, {{WM_LBUTTONDOWN, MK_LBUTTON, 1}, {WM_LBUTTONUP, 0, 1}}},
        {"a right press on another window",
         {{ToProbe, WM_RBUTTONDOWN, MK_RBUTTON, probePoint}}, false, {}, {{WM_RBUTTONDOWN, MK_RBUTTON, 1}}},
        {"a press on another window's frame",
         {{ToProbe, WM_NCLBUTTONDOWN, HTBORDER, MAKELPARAM(probeScreen.x, probeScreen.y)}},
         false, {}, {{WM_NCLBUTTONDOWN, HTBORDER, 1}}},
        {"a click runs the item once: the menu's event while shown, the item's after",
         {AtItem(WM_MOUSEMOVE, 3), AtItem(WM_LBUTTONDOWN, 3, MK_LBUTTON), AtItem(WM_LBUTTONUP, 3)},
         false, {"menu 3 shown", "item 3 closed"}, {}},
        {"a right press on an item does nothing",
         {AtItem(WM_MOUSEMOVE, 1), AtItem(WM_RBUTTONDOWN, 1, MK_RBUTTON), AtItem(WM_RBUTTONUP, 1)},
         true, {}, {}},
        {"a press on a disabled item reaches the menu's event and leaves the menu open",
         {AtItem(WM_MOUSEMOVE, 2), AtItem(WM_LBUTTONDOWN, 2, MK_LBUTTON), AtItem(WM_LBUTTONUP, 2)},
         true, {"menu 2 shown"}, {}},
        {"the application deactivated", {{ToProbe, WM_ACTIVATEAPP, 0, 0}}, false, {}, {{WM_ACTIVATEAPP, 0, 1}}},
        {"the application activated", {{ToProbe, WM_ACTIVATEAPP, 1, 0}}, true, {}, {{WM_ACTIVATEAPP, 1, 1}}},
        {"Esc closes and reaches no other window",
         {{ToProbe, WM_KEYDOWN, VK_ESCAPE, KeyData(VK_ESCAPE, false)}, {ToProbe, WM_KEYUP, VK_ESCAPE, KeyData(VK_ESCAPE, true)}},
         false, {}, {{WM_KEYDOWN, VK_ESCAPE, 0}, {WM_CHAR, 27, 0}}},
        {"Down and Enter run the first item and reach no other window",
         {{ToProbe, WM_KEYDOWN, VK_DOWN, KeyData(VK_DOWN, false)}, {ToProbe, WM_KEYUP, VK_DOWN, KeyData(VK_DOWN, true)},
          {ToProbe, WM_KEYDOWN, VK_RETURN, KeyData(VK_RETURN, false)},
          {ToProbe, WM_KEYUP, VK_RETURN, KeyData(VK_RETURN, true)}},
         false, {"item 0 closed"},
         {{WM_KEYDOWN, VK_DOWN, 0}, {WM_KEYUP, VK_DOWN, 0}, {WM_KEYDOWN, VK_RETURN, 0}, {WM_CHAR, 13, 0}}},
        {"Enter with nothing selected does nothing",
         {{ToProbe, WM_KEYDOWN, VK_RETURN, KeyData(VK_RETURN, false)}}, true, {}, {{WM_KEYDOWN, VK_RETURN, 0}}},
        {"other keys reach the focused window too",
         {{ToProbe, WM_KEYDOWN, 'A', KeyData('A', false)}, {ToProbe, WM_KEYUP, 'A', KeyData('A', true)}},
         true, {}, {{WM_KEYDOWN, 'A', 1}, {WM_KEYUP, 'A', 1}, {WM_CHAR, 'a', 1}}},
        {"a private message posted to the menu is dropped and the loop goes on",
         {{ToMenu, CM_MOUSEENTER, 0, 0}, {ToMenu, CM_RELEASE, 0, 0}}, true, {}, {}},
        {"a capture change posted to another window closes the menu",
         {{ToProbe, WM_CAPTURECHANGED, 0, 0}}, false, {}, {{WM_CAPTURECHANGED, 0, 1}}},
        {"the menu giving up the capture keeps it open", {{ToMenu, WM_CAPTURECHANGED, 0, 0}}, true, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Clicks.Log.clear();
        Probe.Received.clear();
        OpenAtProbe = false;
        Menu->Items()->Items(0)->SetSelected(false);
        Menu->SetSelectedItem(nullptr);
        Run(c.steps);
        EXPECT_EQ(OpenAtProbe, c.open);
        EXPECT_EQ(Clicks.Log, c.clicks);
        EXPECT_EQ(Probe.Count(WM_APP), 1);
        for (const TCount& n : c.probe)
            EXPECT_EQ(Probe.Count(n.Msg, n.WParam), n.Expected) << "message " << std::hex << n.Msg << " " << n.WParam;
    }
}

TEST_F(MenuScript, TheWheelScrollsTheMenu)
{
    Menu.reset(NewListMenu(30));
    Probe.On[WM_APP] = [this](WPARAM, LPARAM) {
        OpenAtProbe = Menu->Popuping();
        Menu->Close();
    };
    Menu->HandleNeeded();
    int position = -1;
    Probe.On[WM_APP + 1] = [&](WPARAM, LPARAM) { position = Menu->VertScrollBar()->Position(); };
    Run({{ToProbe, WM_MOUSEWHEEL, MAKEWPARAM(0, static_cast<WORD>(-WHEEL_DELTA)), MAKELPARAM(910, 710)},
         {ToProbe, WM_APP + 1, 0, 0}});
    EXPECT_EQ(position, 26);
    EXPECT_TRUE(OpenAtProbe);
    EXPECT_EQ(Probe.Count(WM_MOUSEWHEEL), 1);
}

TEST_F(MenuScript, WMQuitClosesTheMenuAndIsPostedAgain)
{
    struct Case {
        const char* name;
        void (*post)(HWND probe);
    };
    const Case cases[] = {
        {"PostQuitMessage", [](HWND) { PostQuitMessage(7); }},
        {"posted to a window", [](HWND probe) { PostMessageW(probe, WM_QUIT, 7, 0); }},
        {"posted to the thread", [](HWND) { PostThreadMessageW(GetCurrentThreadId(), WM_QUIT, 7, 0); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.post(Probe.Handle);
        TPopupGuard guard(Menu.get());
        Menu->Popup(100, 100);
        ASSERT_FALSE(guard.Fired);
        EXPECT_FALSE(Menu->Popuping());
        // The application's loop gets it, with its exit code.
        MSG m;
        ASSERT_TRUE(PeekMessageW(&m, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
        EXPECT_EQ(m.wParam, 7u);
        EXPECT_EQ(m.hwnd, Application->Handle());
    }
    // And the program ends.
    PostQuitMessage(3);
    TPopupGuard guard(Menu.get());
    Menu->Popup(100, 100);
    ASSERT_FALSE(guard.Fired);
    EXPECT_FALSE(Application->Terminated());
    Application->ProcessMessages();
    EXPECT_TRUE(Application->Terminated());
}

TEST_F(MenuScript, CaptureTakenByAnotherWindowClosesTheMenu)
{
    // The press on the disabled item leaves the menu holding the capture; the probe takes it.
    HWND captureAtProbe = nullptr;
    Probe.On[WM_APP + 1] = [&](WPARAM, LPARAM) {
        captureAtProbe = GetCapture();
        SetCapture(Probe.Handle);
    };
    Run({AtItem(WM_MOUSEMOVE, 2), AtItem(WM_LBUTTONDOWN, 2, MK_LBUTTON), {ToProbe, WM_APP + 1, 0, 0}});
    EXPECT_EQ(captureAtProbe, Menu->Handle());
    EXPECT_FALSE(OpenAtProbe);
}

TEST_F(MenuScript, CloseFromAnotherHandlerEndsTheLoopAfterThatMessage)
{
    Probe.On[WM_APP + 1] = [&](WPARAM, LPARAM) { Menu->Close(); };
    for (const TStep& s : std::vector<TStep>{{ToProbe, WM_APP + 1, 0, 0}, {ToProbe, WM_APP + 2, 0, 0}})
        Post(s);
    TPopupGuard guard(Menu.get());
    Menu->Popup(100, 100);
    ASSERT_FALSE(guard.Fired);
    EXPECT_FALSE(Menu->Popuping());
    EXPECT_EQ(Probe.Count(WM_APP + 1), 1);
    EXPECT_EQ(Probe.Count(WM_APP + 2), 0);   // left for the program's own loop
    PumpFor(30);
    EXPECT_EQ(Probe.Count(WM_APP + 2), 1);
    // Shown again, the menu works as before.
    Probe.Post(WM_APP);
    TPopupGuard again(Menu.get());
    Menu->Popup(100, 100);
    ASSERT_FALSE(again.Fired);
    EXPECT_TRUE(OpenAtProbe);
}

TEST_F(MenuScript, AWorkersCallToTheUserInterfaceThreadCompletesWhileTheMenuIsOpen)
{
    Application->Handle();   // the window the worker wakes
    std::atomic<bool> ran{false}, shownDuringCall{false};
    std::thread worker([&] {
        Sleep(100);
        TThread::Synchronize([&] {
            ran = true;
            shownDuringCall = Menu->Popuping();
            Menu->Close();
        });
    });
    TPopupGuard guard(Menu.get());
    Menu->Popup(100, 100);
    worker.join();
    EXPECT_FALSE(guard.Fired);
    EXPECT_TRUE(ran);
    EXPECT_TRUE(shownDuringCall);
}

namespace {

int ThreadTimerTicks = 0;
TSimpleMenu* ThreadTimerMenu = nullptr;
HANDLE ThreadTimerDone = nullptr;

void CALLBACK CountThreadTimer(HWND, UINT, UINT_PTR id, DWORD)
{
    if (++ThreadTimerTicks == 3) {
        KillTimer(nullptr, id);
        ThreadTimerMenu->Close();
        SetEvent(ThreadTimerDone);
    }
}

} // namespace

TEST_F(MenuScript, AThreadTimerRunsWhileTheMenuIsOpen)
{
    // A timer of the thread has no window: its WM_TIMER must be taken and run by the loop like
    // any other message, and the menu stays open until the timer closes it.
    ThreadTimerTicks = 0;
    ThreadTimerMenu = Menu.get();
    ThreadTimerDone = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    UINT_PTR id = SetTimer(nullptr, 0, 20, &CountThreadTimer);
    ASSERT_NE(id, 0u);
    bool stuck = false;
    HWND menuWindow = Menu->Handle();
    std::thread watchdog([&] {
        // A loop that cannot take the timer's message never ends by itself; a posted key still
        // comes before any timer.
        if (WaitForSingleObject(ThreadTimerDone, 5000) != WAIT_OBJECT_0) {
            stuck = true;
            PostMessageW(menuWindow, WM_KEYDOWN, VK_ESCAPE, 0);
        }
    });
    Menu->Popup(100, 100);
    watchdog.join();
    KillTimer(nullptr, id);
    CloseHandle(ThreadTimerDone);
    EXPECT_FALSE(stuck);
    EXPECT_EQ(ThreadTimerTicks, 3);
}

namespace {

struct {
    HWND Menu, Target;
    bool Posted;
} PaintPeek;

// Posts a character to the target the first time the menu's WM_PAINT is looked at.
LRESULT CALLBACK PostWhilePaintIsLookedAt(int code, WPARAM wParam, LPARAM lParam)
{
    auto* m = reinterpret_cast<MSG*>(lParam);
    if (code == HC_ACTION && wParam == PM_NOREMOVE && m->hwnd == PaintPeek.Menu && m->message == WM_PAINT &&
        !PaintPeek.Posted) {
        PaintPeek.Posted = true;
        PostMessageW(PaintPeek.Target, WM_CHAR, 0x0416, 1);
    }
    return CallNextHookEx(nullptr, code, wParam, lParam);
}

} // namespace

TEST_F(MenuScript, TheLoopTakesTheMessageItLookedAt)
{
    // While the loop looks at the menu's WM_PAINT, a character for a wide window arrives. The
    // loop must take the paint it looked at: taking the character in the menu's (ANSI) form
    // would turn it into '?'.
    TProbeWindow wide;
    ASSERT_TRUE(IsWindowUnicode(wide.Handle));
    PaintPeek = {Menu->Handle(), wide.Handle, false};
    HHOOK hook = SetWindowsHookExW(WH_GETMESSAGE, &PostWhilePaintIsLookedAt, nullptr, GetCurrentThreadId());
    ASSERT_TRUE(hook);
    WPARAM received = 0;
    wide.On[WM_CHAR] = [&](WPARAM wParam, LPARAM) {
        received = wParam;
        Menu->Close();
    };
    // The menu paints as it shows; a handler in the loop asks for another paint.
    Probe.On[WM_APP + 1] = [this](WPARAM, LPARAM) { InvalidateRect(Menu->Handle(), nullptr, FALSE); };
    Probe.Post(WM_APP + 1);
    TPopupGuard guard(Menu.get());
    Menu->Popup(100, 100);
    UnhookWindowsHookEx(hook);
    ASSERT_TRUE(PaintPeek.Posted);
    ASSERT_FALSE(guard.Fired);
    EXPECT_EQ(received, 0x0416u);
}
