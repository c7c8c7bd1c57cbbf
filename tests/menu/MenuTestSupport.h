// Test support for the pop-up list menu: a menu of plain items, a window of the test's own that
// records what reaches it, and pumping the thread's messages for a while.
#pragma once

#include "MenuControl.h"

#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <vector>

// The menu as the browser window builds it: items 26 pixels high, an icon column of 16.
inline TSimpleMenu* NewListMenu(int count, TComponent* owner = nullptr, TClass itemClass = TMuItem::StaticClass())
{
    auto* menu = New<TSimpleMenu>(owner, itemClass);
    menu->SetImageWidth(16);
    menu->SetItemHeight(26);
    for (int i = 0; i < count; ++i)
        menu->Items()->Add()->SetCaption(Format("Site %d", i));
    return menu;
}

// The y of the middle of item i (of height 26) in the menu's client area, at scroll position 0.
inline int RowMiddle(int i)
{
    return i * 26 + 13;
}

// Handles every waiting message of the thread, for at least ms milliseconds.
inline void PumpFor(int ms)
{
    DWORD end = GetTickCount() + static_cast<DWORD>(ms);
    do {
        Application->ProcessMessages();
        Sleep(5);
    } while (static_cast<int>(end - GetTickCount()) > 0);
}

// A top-level window of the test (a wide window, as a browser control's are) that records the
// messages it receives and runs a handler the test gives for a message number.
class TProbeWindow {
public:
    explicit TProbeWindow(TPoint at = Point(900, 700), TSize size = TSize(200, 150))
    {
        static const ATOM cls = [] {
            WNDCLASSW wc{};
            wc.lpfnWndProc = &Proc;
            wc.hInstance = GetModuleHandleW(nullptr);
            wc.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
            wc.lpszClassName = L"MenuTestProbe";
            return RegisterClassW(&wc);
        }();
        (void)cls;
        Handle = CreateWindowExW(WS_EX_TOOLWINDOW, L"MenuTestProbe", L"probe", WS_POPUP | WS_VISIBLE, at.x, at.y,
                                 size.cx, size.cy, nullptr, nullptr, GetModuleHandleW(nullptr), this);
    }
    ~TProbeWindow()
    {
        if (Handle)
            DestroyWindow(Handle);
    }
    TProbeWindow(const TProbeWindow&) = delete;
    TProbeWindow& operator=(const TProbeWindow&) = delete;

    // How often a message of that number arrived; with wParam, only those with that wParam.
    int Count(UINT msg) const
    {
        int n = 0;
        for (const MSG& m : Received)
            n += m.message == msg;
        return n;
    }
    int Count(UINT msg, WPARAM wParam) const
    {
        int n = 0;
        for (const MSG& m : Received)
            n += m.message == msg && m.wParam == wParam;
        return n;
    }
    void Post(UINT msg, WPARAM wParam = 0, LPARAM lParam = 0) { PostMessageW(Handle, msg, wParam, lParam); }

    HWND Handle = nullptr;
    std::vector<MSG> Received;
    std::map<UINT, std::function<void(WPARAM, LPARAM)>> On;

private:
    static LRESULT CALLBACK Proc(HWND wnd, UINT msg, WPARAM wParam, LPARAM lParam)
    {
        if (msg == WM_NCCREATE)
            SetWindowLongPtrW(wnd, GWLP_USERDATA,
                              reinterpret_cast<LONG_PTR>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams));
        auto* self = reinterpret_cast<TProbeWindow*>(GetWindowLongPtrW(wnd, GWLP_USERDATA));
        if (self && msg != WM_NCDESTROY) {
            self->Received.push_back(MSG{wnd, msg, wParam, lParam, 0, {}});
            auto it = self->On.find(msg);
            if (it != self->On.end()) {
                auto handler = it->second;
                handler(wParam, lParam);
                return 0;
            }
        }
        return DefWindowProcW(wnd, msg, wParam, lParam);
    }
};

// Ends a Popup that a test's script failed to end, so that a failing test fails instead of
// hanging: a timer closes the menu after timeoutMs.
class TPopupGuard {
public:
    TPopupGuard(TSimpleMenu* menu, UINT timeoutMs = 10000) : FMenu(menu)
    {
        Current() = this;
        FTimer = SetTimer(nullptr, 0, timeoutMs, &Expired);
    }
    ~TPopupGuard()
    {
        KillTimer(nullptr, FTimer);
        Current() = nullptr;
    }
    bool Fired = false;

private:
    static TPopupGuard*& Current()
    {
        static TPopupGuard* current = nullptr;
        return current;
    }
    static void CALLBACK Expired(HWND, UINT, UINT_PTR, DWORD)
    {
        if (TPopupGuard* g = Current()) {
            g->Fired = true;
            g->FMenu->Close();
        }
    }
    TSimpleMenu* FMenu;
    UINT_PTR FTimer = 0;
};

// Tests with the product skin "ENG" and the media library's file, as the browser window loads
// them; the engine forgets them again at the end, so no other test draws from them unasked.
class TMenuSkinTest : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(SkinEngine->SelectSkin("ENG"));
        ASSERT_TRUE(SkinEngine->LoadSkinFile("MediaLib"));
    }
    void TearDown() override { SkinEngine->SetSkinFolder(WideString()); }

    // A menu of the browser's kind with every skin of the product's menu.
    static TSimpleMenu* NewSkinnedMenu(int count)
    {
        TSimpleMenu* menu = NewListMenu(count);
        menu->SetSkinName("btnMediaLib_MenuBack");
        menu->SetScrollBarSkin("ScrollBar");
        for (int i = 0; i < count; ++i) {
            auto* item = static_cast<TMuItem*>(menu->Items()->Items(i));
            item->SetSkinName("btnMediaLib_MenuItem");
            item->SetIconSkinName("btnMediaLib_MenuIcon");
        }
        return menu;
    }
};
