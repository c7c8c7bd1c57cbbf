// Cases that need the keyboard focus, which one test at a time may have: the address box takes
// it when the window is docked, and Backspace there deletes a character instead of going back.
#include "HostFixture.h"
#include "SysConfigs.h"
#include "TestWebPage.h"

#include <gtest/gtest.h>

using HostFocus = THostFixture;

TEST_F(HostFocus, AddressBoxHasTheFocusWhenDocked)
{
    const std::string start = Server.Url("/start");
    Start(Host.Number(), 3, start, Settings(Server.Url("/home")));
    SetForegroundWindow(Host.Handle());
    ASSERT_TRUE(WaitShown());
    HWND form = Form();
    HWND edit = FindWindowExA(FindWindowExA(form, nullptr, "TKVPanel", nullptr), nullptr, "TKVEdit", nullptr);
    ASSERT_TRUE(IsWindow(edit));
    // The product's own thread keeps its focus; the address box has it, its text all selected.
    GUITHREADINFO info{};
    info.cbSize = sizeof info;
    ASSERT_TRUE(Host.PumpUntil(
        [&] { return GetGUIThreadInfo(GetThreadId(Product->MainThread()), &info) && info.hwndFocus == edit; }, 10000));
    // Another process's edit gives its text and selection by message only.
    char text[256] = {};
    SendMessageA(edit, WM_GETTEXT, sizeof text, reinterpret_cast<LPARAM>(text));
    EXPECT_EQ(std::string(text), start);
    DWORD selection = static_cast<DWORD>(SendMessageA(edit, EM_GETSEL, 0, 0));
    EXPECT_EQ(LOWORD(selection), 0u);
    EXPECT_EQ(HIWORD(selection), start.size());
}

TEST(WebPageFocus, BackspaceGoesBackOutsideTheAddressBox)
{
    TTempFolder temp;
    Config = TConfig::Create(temp.WriteFile(L"s.ini", ""));
    TOwned<TTestWebPage> form(New<TTestWebPage>(nullptr));
    form->Show();
    SetForegroundWindow(form->Handle());
    int back = 0;
    form->actBack->OnExecute = TNotifyEvent::FromFunction([&](TObject*) { ++back; });

    // The host's request to focus the address box selects its text.
    form->edtAddr->SetText("http://a.test/");
    form->Browser->SetFocus();
    TTestHost::Pump(100);
    SendMessageA(form->Handle(), WM_FOCUSADDRESS, 0, 0);
    EXPECT_TRUE(form->edtAddr->Focused());
    EXPECT_EQ(form->edtAddr->SelStart(), 0);
    EXPECT_EQ(form->edtAddr->SelLength(), 14);

    struct Case {
        bool inAddressBox;
        bool backEnabled;
        bool handled;
        int backs;
    };
    const Case cases[] = {
        {true, true, false, 0},    // the edit deletes a character
        {false, true, true, 1},
        {false, false, true, 0},   // no history: the disabled action does nothing
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Format("%d %d", static_cast<int>(c.inAddressBox), static_cast<int>(c.backEnabled)));
        back = 0;
        if (c.inAddressBox)
            form->edtAddr->SetFocus();
        else
            form->Browser->SetFocus();
        TTestHost::Pump(50);
        ASSERT_EQ(form->edtAddr->Focused(), c.inAddressBox);
        form->actBack->SetEnabled(c.backEnabled);
        TWMKey key{WM_KEYDOWN, VK_BACK, 0, 0};
        bool handled = false;
        form->FormShortCut(key, handled);
        EXPECT_EQ(handled, c.handled);
        EXPECT_EQ(back, c.backs);
    }
    form.reset();
    Config = TConfig{};
}
