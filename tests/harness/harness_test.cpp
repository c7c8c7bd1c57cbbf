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

namespace {

int CALLBACK NoteFont(const LOGFONTA*, const TEXTMETRICA*, DWORD, LPARAM found)
{
    *reinterpret_cast<bool*>(found) = true;
    return 0;
}

} // namespace

TEST(Harness, WinesOwnFontsReachThePrograms)
{
    // Wine draws the caption buttons with Marlett and the captions with Tahoma, its own fonts:
    // without them a caption shows "0 1 r" for its buttons.
    HDC dc = GetDC(nullptr);
    for (const char* face : {"Marlett", "Tahoma"}) {
        LOGFONTA lf{};
        lf.lfCharSet = DEFAULT_CHARSET;
        lstrcpynA(lf.lfFaceName, face, LF_FACESIZE);
        bool found = false;
        EnumFontFamiliesExA(dc, &lf, &NoteFont, reinterpret_cast<LPARAM>(&found), 0);
        EXPECT_TRUE(found) << face;
    }
    ReleaseDC(nullptr, dc);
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

#include "RealMouse.h"

#include <vector>

namespace {

// A window that notes where its left presses landed, in screen coordinates.
std::vector<POINT> Presses;

LRESULT CALLBACK NotePresses(HWND wnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    if (msg == WM_LBUTTONDOWN) {
        POINT p{static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))};
        ClientToScreen(wnd, &p);
        Presses.push_back(p);
    }
    return DefWindowProcA(wnd, msg, wParam, lParam);
}

// Handles this thread's messages for a while.
void PumpFor(DWORD ms)
{
    const DWORD end = GetTickCount() + ms;
    do {
        MSG msg;
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageA(&msg);
        }
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
    } while (static_cast<int>(end - GetTickCount()) > 0);
}

} // namespace

TEST(Harness, TheRealMouseStaysWhereItWasMovedAndPressesLandThere)
{
    WNDCLASSA c{};
    c.lpfnWndProc = &NotePresses;
    c.hInstance = GetModuleHandleA(nullptr);
    c.lpszClassName = "HarnessPresses";
    RegisterClassA(&c);
    HWND wnd = CreateWindowExA(0, "HarnessPresses", "", WS_POPUP | WS_VISIBLE, 100, 100, 300, 200, nullptr, nullptr,
                               GetModuleHandleA(nullptr), nullptr);
    ASSERT_NE(wnd, nullptr);
    PumpFor(100);
    // Moves over the window, from it to the bare desktop and back, and to where it already is:
    // every move starting over a window has the desktop process report the pointer's old place.
    struct Case {
        const char* name;
        POINT at;
        bool overWindow;
    };
    const Case cases[] = {
        {"into the window", {150, 150}, true},
        {"within it", {250, 220}, true},
        {"one pixel on", {251, 220}, true},
        {"the same point", {251, 220}, true},
        {"out to the bare desktop", {700, 600}, false},
        {"back in, beside its edge", {103, 102}, true},
        {"the screen's corner", {0, 0}, false},
        {"within the window again", {150, 150}, true},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        ASSERT_TRUE(MoveMouseTo(k.at));
        // The cursor answers the point at once and goes on answering it while the messages are
        // handled, also once the display's pointer answers (the server's place rested 100 ms).
        POINT elsewhere = k.at;
        const DWORD end = GetTickCount() + 150;
        do {
            POINT now{};
            GetCursorPos(&now);
            if (now.x != k.at.x || now.y != k.at.y)
                elsewhere = now;
            PumpFor(1);
        } while (static_cast<int>(end - GetTickCount()) > 0);
        EXPECT_EQ(elsewhere.x, k.at.x);
        EXPECT_EQ(elsewhere.y, k.at.y);
        if (k.overWindow) {
            Presses.clear();
            MouseInputAt(MOUSEEVENTF_LEFTDOWN, k.at);
            MouseInputAt(MOUSEEVENTF_LEFTUP, k.at);
            PumpFor(50);
            ASSERT_EQ(Presses.size(), 1u);
            EXPECT_EQ(Presses[0].x, k.at.x);
            EXPECT_EQ(Presses[0].y, k.at.y);
        }
    }
    DestroyWindow(wnd);
}

#include "ChildProcess.h"

TEST(Harness, ATempFileIsRewrittenWhileAReaderHasItOpen)
{
    // A reader as the system's profile functions are one: read access, sharing reads and writes.
    // Which process holds the handle makes no difference to the sharing check.
    TTempFolder temp;
    const std::wstring path = temp.WriteFile(L"settings.ini", "[System]\r\nDefLanguage=DE\r\n");
    HANDLE reader = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(reader, INVALID_HANDLE_VALUE);
    EXPECT_EQ(temp.WriteFile(L"settings.ini", "[System]\r\nDefLanguage=EN\r\n"), path);
    CloseHandle(reader);
    wchar_t value[16] = {};
    GetPrivateProfileStringW(L"System", L"DefLanguage", L"", value, 16, path.c_str());
    EXPECT_STREQ(value, L"EN");
}

#include <filesystem>
#include <fstream>
#include <iterator>

namespace {

// The whole of a file, read to its end: a Linux /proc file seen through Wine's Z: drive has no
// size. Empty when it cannot be read.
std::string WholeFile(const std::wstring& path)
{
    std::ifstream in(std::filesystem::path(path), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The Linux process folder (Z:\proc\<pid>\) of the process whose command line holds marker.
std::wstring LinuxProcessFolderOf(const std::string& marker)
{
    WIN32_FIND_DATAW found{};
    HANDLE find = FindFirstFileW(L"Z:\\proc\\*", &found);
    if (find == INVALID_HANDLE_VALUE)
        return {};
    std::wstring folder;
    do {
        if (found.cFileName[0] < L'0' || found.cFileName[0] > L'9')
            continue;
        const std::wstring candidate = std::wstring(L"Z:\\proc\\") + found.cFileName + L"\\";
        if (WholeFile(candidate + L"cmdline").find(marker) != std::string::npos)
            folder = candidate;
    } while (folder.empty() && FindNextFileW(find, &found));
    FindClose(find);
    return folder;
}

}  // namespace

TEST(Harness, ProgramsStartTheirChildrenWithoutAddressRandomisation)
{
    // Under a Wine without its preloader, a loader whose C heap the kernel placed at random over
    // the shared user data page ends at once; the runner turns randomisation off, and a child
    // started here inherits that from this program.
    if (!GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version"))
        GTEST_SKIP() << "not under Wine";
    if (GetEnvironmentVariableW(L"KV_ADDRESSES_RANDOMISED", nullptr, 0))
        GTEST_SKIP() << "this machine refuses to turn address randomisation off";
    const std::string marker = "kv-layout-" + std::to_string(GetCurrentProcessId()) + "-" +
                               std::to_string(GetTickCount());
    wchar_t system[MAX_PATH] = {};
    ASSERT_NE(GetSystemDirectoryW(system, MAX_PATH), 0u);
    const std::wstring cmd = std::wstring(system) + L"\\cmd.exe";
    std::wstring line = L"cmd.exe /c rem " + std::wstring(marker.begin(), marker.end());
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    ASSERT_TRUE(CreateProcessW(cmd.c_str(), line.data(), nullptr, nullptr, FALSE, CREATE_SUSPENDED | CREATE_NO_WINDOW,
                               nullptr, nullptr, &si, &pi))
        << GetLastError();
    const std::wstring folder = LinuxProcessFolderOf(marker);
    const std::string personality = folder.empty() ? std::string() : WholeFile(folder + L"personality");
    TerminateProcess(pi.hProcess, 0);
    WaitForSingleObject(pi.hProcess, 30000);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    ASSERT_FALSE(folder.empty()) << "the child's Linux process was not found";
    ASSERT_FALSE(personality.empty());
    const unsigned long addrNoRandomize = 0x0040000;   // ADDR_NO_RANDOMIZE of Linux's personality(2)
    EXPECT_NE(std::stoul(personality, nullptr, 16) & addrNoRandomize, 0u) << "personality " << personality;
}

TEST(Harness, HeldUntilTold)
{
    // A case that a test of the harness's own ends from outside (harness_scripts.AKilledCaseFails):
    // run while KV_HELD_CASE names a folder, it makes the file "up" there and passes once the
    // file "end" appears. Skipped without the variable.
    wchar_t folder[MAX_PATH] = {};
    if (!GetEnvironmentVariableW(L"KV_HELD_CASE", folder, MAX_PATH))
        GTEST_SKIP() << "run by harness_scripts.AKilledCaseFails";
    const std::wstring up = std::wstring(folder) + L"\\up", end = std::wstring(folder) + L"\\end";
    HANDLE made = CreateFileW(up.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(made, INVALID_HANDLE_VALUE) << GetLastError();
    CloseHandle(made);
    const DWORD start = GetTickCount();
    while (GetFileAttributesW(end.c_str()) == INVALID_FILE_ATTRIBUTES) {
        ASSERT_LT(GetTickCount() - start, 120000u) << "never told to end";
        Sleep(50);
    }
}
