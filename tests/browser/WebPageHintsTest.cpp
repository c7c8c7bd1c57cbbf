// The browser window's own hint display and the cursor measurement that places it, over cursors
// made with the system's cursor functions.
#include "ChildProcess.h"
#include "RealMouse.h"
#include "SysConfigs.h"
#include "TestHost.h"
#include "TestWebPage.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// A monochrome cursor: in column `column`, rows 0..lastOpaque show black (AND 0, XOR 0) and rows
// 0..lastInverted invert the screen (AND 1, XOR 1) where they are not black; -1 for none.
HCURSOR MonochromeCursor(int width, int height, int hotY, int column, int lastOpaque, int lastInverted)
{
    const int stride = (width + 15) / 16 * 2;   // rows of whole words
    std::vector<BYTE> andPlane(static_cast<size_t>(stride * height), 0xFF);
    std::vector<BYTE> xorPlane(static_cast<size_t>(stride * height), 0x00);
    const BYTE bit = static_cast<BYTE>(0x80 >> (column % 8));
    for (int y = 0; y <= lastInverted; ++y)
        xorPlane[static_cast<size_t>(y * stride + column / 8)] |= bit;
    for (int y = 0; y <= lastOpaque; ++y) {
        andPlane[static_cast<size_t>(y * stride + column / 8)] &= static_cast<BYTE>(~bit);
        xorPlane[static_cast<size_t>(y * stride + column / 8)] &= static_cast<BYTE>(~bit);
    }
    return CreateCursor(GetModuleHandleW(nullptr), 0, hotY, width, height, andPlane.data(), xorPlane.data());
}

// A colour cursor whose AND mask shows column 0 in rows 0..lastOpaque.
HCURSOR ColourCursor(int width, int height, int hotY, int lastOpaque)
{
    const int stride = (width + 15) / 16 * 2;
    std::vector<BYTE> andPlane(static_cast<size_t>(stride * height), 0xFF);
    for (int y = 0; y <= lastOpaque; ++y)
        andPlane[static_cast<size_t>(y * stride)] &= 0x7F;
    HBITMAP mask = CreateBitmap(width, height, 1, 1, andPlane.data());
    std::vector<DWORD> pixels(static_cast<size_t>(width * height), 0x00336699);
    HBITMAP colour = CreateBitmap(width, height, 1, 32, pixels.data());
    ICONINFO info{FALSE, 0, static_cast<DWORD>(hotY), mask, colour};
    HCURSOR cursor = CreateIconIndirect(&info);
    DeleteObject(mask);
    DeleteObject(colour);
    return cursor;
}

class WebPageHints : public testing::Test {
protected:
    void SetUp() override
    {
        Config = TConfig::Create(Temp.WriteFile(L"s.ini", "[BrowserSettings]\r\nBrowserHomePage=about:blank\r\n"));
        Application->SetHintPause(50);
        Application->SetHintHidePause(700);
        Application->SetHint("");
        ASSERT_TRUE(MoveMouseTo({200, 150}));
    }
    void TearDown() override
    {
        Form.reset();
        Config = TConfig{};
        Set8087CW(ControlWord);
    }
    bool Showing() { return Form->HintWindow() && Form->HintWindow()->IsHintShowing(); }
    bool WaitShowing(bool showing, DWORD ms)
    {
        return TTestHost::PumpUntil([&] { return Showing() == showing; }, ms);
    }

    const WORD ControlWord = Get8087CW();
    TTempFolder Temp;
    TTestHost Host;
    TOwned<TTestWebPage> Form;
};

} // namespace

TEST(CursorMargin, MeasuredFromTheCursorsMasks)
{
    struct Case {
        const char* name;
        HCURSOR cursor;
        int margin;
    };
    const Case cases[] = {
        {"black to row 19, hot spot row 5", MonochromeCursor(32, 32, 5, 3, 19, -1), 14},
        {"black in the last column", MonochromeCursor(32, 32, 0, 31, 25, 27), 25},
        // The AND mask shows nothing: the XOR mask (an inverting cursor) counts.
        {"fully transparent AND mask", MonochromeCursor(32, 32, 2, 31, -1, 10), 8},
        {"nothing visible", MonochromeCursor(32, 32, 2, 4, -1, -1), -2},
        {"visible in the top row only", MonochromeCursor(32, 32, 0, 9, 0, -1), 0},
        // Wider than tall: the mask holds 16 rows of each, never 64.
        {"64 x 16", MonochromeCursor(64, 16, 1, 63, 12, -1), 11},
        {"48 x 16, inverting", MonochromeCursor(48, 16, 4, 0, -1, 15), 11},
        // Rows padded to whole double words: the padding is no pixel.
        {"48 x 48", MonochromeCursor(48, 48, 0, 47, 3, -1), 3},
        {"16 x 16", MonochromeCursor(16, 16, 0, 15, 7, -1), 7},
        // A colour cursor's mask is its AND mask alone, as high as the cursor.
        {"colour 32 x 32", ColourCursor(32, 32, 4, 24), 20},
        {"colour 64 x 24", ColourCursor(64, 24, 0, 23), 23},
        {"colour, transparent", ColourCursor(32, 32, 3, -1), -3},
        // No cursor: the system's cursor height.
        {"none", nullptr, GetSystemMetrics(SM_CYCURSOR)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.name != std::string("none")) {
            ASSERT_NE(c.cursor, nullptr);
        }
        EXPECT_EQ(CursorHeightMargin(c.cursor), c.margin);
        if (c.cursor)
            DestroyCursor(c.cursor);
    }
    // A handle that names no cursor.
    HCURSOR gone = MonochromeCursor(32, 32, 0, 0, 5, -1);
    DestroyCursor(gone);
    EXPECT_EQ(CursorHeightMargin(gone), GetSystemMetrics(SM_CYCURSOR));
}

TEST_F(WebPageHints, ShownBelowTheCursorOnlyWhenDocked)
{
    // The margin is the current cursor's, measured when the form is made.
    HCURSOR cursor = MonochromeCursor(32, 32, 3, 5, 21, -1);
    HCURSOR old = SetCursor(cursor);
    Form.reset(New<TTestWebPage>(nullptr));
    SetCursor(old);
    DestroyCursor(cursor);
    EXPECT_EQ(Form->CursorMargin(), 18);
    ASSERT_NE(Form->HintWindow(), nullptr);
    EXPECT_EQ(Form->HintWindow()->Owner(), Form.get());
    EXPECT_EQ(Form->HintWindow()->Color(), Application->HintColor());

    // Stand-alone the application's own hints serve: the form shows nothing.
    Application->SetHint("Refresh");
    EXPECT_FALSE(WaitShowing(true, 400));

    // Docked: after the hint pause, at the cursor's x and the cursor's y plus the margin; gone
    // after the hint-hide pause.
    Form->SetHost(Host.Handle());
    Application->SetHint("Home Page");
    ASSERT_TRUE(WaitShowing(true, 3000));
    HWND hint = Form->HintWindow()->Handle();
    char text[64] = {};
    GetWindowTextA(hint, text, sizeof text);
    EXPECT_STREQ(text, "Home Page");
    POINT p{};
    GetCursorPos(&p);
    RECT r{};
    GetWindowRect(hint, &r);
    EXPECT_EQ(r.left, p.x);
    EXPECT_EQ(r.top, p.y + 18);
    EXPECT_TRUE(WaitShowing(false, 3000));
    EXPECT_FALSE(IsWindow(hint));   // its window released

    // The mouse left for a control without a hint before the pause ended: the timer finds an
    // empty hint and shows nothing. Blanks are no hint.
    for (const char* next : {"", "   "}) {
        SCOPED_TRACE(next);
        Application->SetHint("Refresh");
        Application->SetHint(next);
        EXPECT_FALSE(WaitShowing(true, 400));
    }

    // Destroyed while a hint shows: the timers stop and the hint window goes with the form; the
    // application's hint changes no longer reach it.
    Application->SetHint("Popular Sites");
    ASSERT_TRUE(WaitShowing(true, 3000));
    hint = Form->HintWindow()->Handle();
    Form.reset();
    EXPECT_FALSE(IsWindow(hint));
    EXPECT_FALSE(static_cast<bool>(Application->OnHint));
    Application->SetHint("Refresh");
    TTestHost::Pump(900);
}
