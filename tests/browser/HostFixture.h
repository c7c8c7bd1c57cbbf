// The product in a real host: a host window of the test, a local HTTP server for its pages, a
// settings file in a folder of the test's own, and the product process, killed when the test
// ends while it still runs.
#pragma once

#include "ChildProcess.h"
#include "TestHost.h"
#include "TestHttpServer.h"
#include "WebPage.h"

#include <gtest/gtest.h>

#include <memory>

class THostFixture : public testing::Test {
protected:
    // A settings file with this home page and self-destroy time.
    std::wstring Settings(const std::string& home, int destroyMs = 20000)
    {
        return Temp.WriteFile(L"Reelwarp Studio.ini", "[BrowserSettings]\r\nBrowserHomePage=" + home +
                                                           "\r\n[OptionSetting]\r\nBrowserSelfDestroyTime=" +
                                                           std::to_string(destroyMs) + "\r\n");
    }
    // Started as the host starts it, in the program's folder (the language files are looked for
    // from there).
    void Start(const std::wstring& host, int tag, const std::string& url, const std::wstring& ini)
    {
        Product = std::make_unique<TChildProcess>(ProductPath(), ProductCommandLine(host, tag, url, ini),
                                                  std::vector<std::pair<std::wstring, std::wstring>>{},
                                                  TestProgramFolder());
        ASSERT_TRUE(Product->Started());
    }
    // Docked and shown, or false when the product ended or took too long.
    bool WaitShown()
    {
        Host.PumpUntil([&] { return Host.Find(WM_HOST_SHOWN) || !Product->Running(); }, 30000);
        return Host.Find(WM_HOST_SHOWN) != nullptr;
    }
    HWND Form() const
    {
        const THostMessage* created = Host.Find(WM_HOST_CREATED);
        return created ? reinterpret_cast<HWND>(created->LParam) : nullptr;
    }
    bool WaitRequests(size_t count, DWORD ms = 15000)
    {
        return Host.PumpUntil([&] { return Server.Requests().size() >= count; }, ms);
    }
    // Waits for the product to end while serving the host's messages.
    bool WaitExit(DWORD ms)
    {
        return Host.PumpUntil([&] { return !Product->Running(); }, ms);
    }

    TTestHttpServer Server;
    TTempFolder Temp;
    TTestHost Host;
    std::unique_ptr<TChildProcess> Product;
};

