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
