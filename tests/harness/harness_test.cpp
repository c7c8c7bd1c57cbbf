// Proves the test harness: a Windows program built by the cross compiler runs under Wine,
// reaches the real user32 (global atoms, a window on the virtual display) and reports to CTest.
#include <windows.h>
#include <gtest/gtest.h>
#include <string>

TEST(Harness, GlobalAtomRoundTrip)
{
    ATOM atom = GlobalAddAtomA("Quillmoor harness atom");
    ASSERT_NE(atom, 0);
    char text[64] = {};
    ASSERT_EQ(GlobalGetAtomNameA(atom, text, sizeof text), 22u);
    EXPECT_EQ(std::string(text), "Quillmoor harness atom");
    EXPECT_EQ(GlobalDeleteAtom(atom), 0);
}

TEST(Harness, WindowOnTheDisplay)
{
    HWND wnd = CreateWindowExA(0, "STATIC", "harness", WS_OVERLAPPEDWINDOW | WS_VISIBLE,
                               10, 20, 200, 100, nullptr, nullptr, GetModuleHandleA(nullptr), nullptr);
    ASSERT_NE(wnd, nullptr);
    RECT rc{};
    ASSERT_TRUE(GetWindowRect(wnd, &rc));
    EXPECT_EQ(rc.right - rc.left, 200);
    EXPECT_EQ(rc.bottom - rc.top, 100);
    char text[32] = {};
    GetWindowTextA(wnd, text, sizeof text);
    EXPECT_STREQ(text, "harness");
    EXPECT_TRUE(DestroyWindow(wnd));
    EXPECT_FALSE(IsWindow(wnd));
}

#include "TestHttpServer.h"

#include <wininet.h>

TEST(Harness, LocalHttpServerSeesRequestsAndCookies)
{
    TTestHttpServer server("<html>hello</html>");
    std::string url = server.Url("/page?x=1");
    ASSERT_TRUE(InternetSetCookieA(url.c_str(), "sid", "42"));
    HINTERNET net = InternetOpenA("harness", INTERNET_OPEN_TYPE_DIRECT, nullptr, nullptr, 0);
    ASSERT_NE(net, nullptr);
    HINTERNET req = InternetOpenUrlA(net, url.c_str(), nullptr, 0, INTERNET_FLAG_RELOAD, 0);
    ASSERT_NE(req, nullptr);
    char body[64] = {};
    DWORD got = 0;
    InternetReadFile(req, body, sizeof body - 1, &got);
    InternetCloseHandle(req);
    InternetCloseHandle(net);
    EXPECT_STREQ(body, "<html>hello</html>");
    ASSERT_TRUE(server.WaitForRequests(1, 5000));
    auto requests = server.Requests();
    EXPECT_EQ(requests[0].Method, "GET");
    EXPECT_EQ(requests[0].Path, "/page?x=1");
    EXPECT_EQ(requests[0].Cookie, "sid=42");
}
