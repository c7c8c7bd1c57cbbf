/*
 * Creates a real window whose procedure turns the protocol's messages into stored records that
 * tests query afterwards. The window finds its object through a pointer in GWLP_USERDATA, set
 * after creation and cleared before destruction, so recording happens only between those two
 * points. Posted messages reach the log only while this thread pumps, so a test runs PumpUntil or
 * Pump before it looks at them. The free functions build the product's command line and find a
 * process's windows.
 */
#include "TestHost.h"

#include "WebPage.h"

namespace {

const char* const HostClass = "KVTestHost";

bool CarriesAtom(UINT msg)
{
    return msg == WM_HOST_NEWWINDOW || msg == WM_HOST_TITLE || msg == WM_HOST_STATUSTEXT || msg == WM_HOST_SCHEMEURL;
}

} // namespace

TTestHost::TTestHost(int clientWidth, int clientHeight)
{
    // A static initialiser runs once per process, so later hosts reuse the class instead of
    // registering the name again.
    static const bool registered = [] {
        WNDCLASSA wc{};
        wc.lpfnWndProc = &WndProc;
        wc.hInstance = GetModuleHandleA(nullptr);
        wc.hCursor = LoadCursorA(nullptr, IDC_ARROW);
        wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_APPWORKSPACE + 1);
        wc.lpszClassName = HostClass;
        return RegisterClassA(&wc) != 0;
    }();
    (void)registered;
    RECT r{0, 0, clientWidth, clientHeight};
    const DWORD style = WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN;
    // Grows the client rectangle by the frame; left and top turn negative, hence the differences
    // used as width and height below.
    AdjustWindowRect(&r, style, FALSE);
    FWnd = CreateWindowExA(0, HostClass, "Test host", style, 30, 30, r.right - r.left, r.bottom - r.top, nullptr,
                           nullptr, GetModuleHandleA(nullptr), nullptr);
    SetWindowLongPtrA(FWnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    ShowWindow(FWnd, SW_SHOW);
}

TTestHost::~TTestHost()
{
    Destroy();
}

void TTestHost::Destroy()
{
    if (FWnd) {
        // Detached first, so messages sent during the destruction get default handling and are not
        // recorded.
        SetWindowLongPtrA(FWnd, GWLP_USERDATA, 0);
        DestroyWindow(FWnd);
        FWnd = nullptr;
    }
}

std::wstring TTestHost::Number() const
{
    return std::to_wstring(reinterpret_cast<LONG_PTR>(FWnd));
}

LRESULT CALLBACK TTestHost::WndProc(HWND wnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    auto* host = reinterpret_cast<TTestHost*>(GetWindowLongPtrA(wnd, GWLP_USERDATA));
    if (host && msg >= WM_HOST_CREATED && msg <= WM_HOST_SCHEMEURL) {
        THostMessage m{msg, wParam, lParam, {}};
        // The receiver owns the atom's reference: the text is copied out before the delete, which
        // keeps the global atom table from filling up. A zero lParam leaves Text empty.
        if (CarriesAtom(msg) && lParam) {
            char text[256] = {};
            UINT n = GlobalGetAtomNameA(static_cast<ATOM>(lParam), text, sizeof text);
            m.Text.assign(text, n);
            GlobalDeleteAtom(static_cast<ATOM>(lParam));
        }
        host->FMessages.push_back(m);
        return 0;
    }
    return DefWindowProcA(wnd, msg, wParam, lParam);
}

// The pointer goes into FMessages, so it holds only until the next recorded message or Clear.
const THostMessage* TTestHost::Find(UINT msg) const
{
    int i = IndexOf(msg);
    return i < 0 ? nullptr : &FMessages[static_cast<size_t>(i)];
}

int TTestHost::Count(UINT msg) const
{
    int n = 0;
    for (const THostMessage& m : FMessages)
        n += m.Msg == msg;
    return n;
}

int TTestHost::IndexOf(UINT msg) const
{
    for (size_t i = 0; i < FMessages.size(); ++i)
        if (FMessages[i].Msg == msg)
            return static_cast<int>(i);
    return -1;
}

bool TTestHost::PumpUntil(const std::function<bool()>& done, DWORD timeoutMs)
{
    // Unsigned subtraction survives the tick counter's wrap: from 0xFFFFFFF0 to 0x10 gives 32 ms.
    DWORD start = GetTickCount();
    for (;;) {
        MSG msg;
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageA(&msg);
        }
        // Tested after the queue is drained and before the time check, so even a timeout of 0
        // gives done() one chance.
        if (done())
            return true;
        if (GetTickCount() - start >= timeoutMs)
            return false;
        // Wakes on input or after 10 ms, so a condition that changes without a message is still
        // noticed.
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
    }
}

void TTestHost::Pump(DWORD ms)
{
    PumpUntil([] { return false; }, ms);
}

std::wstring ProductPath()
{
    wchar_t path[4096];
    DWORD n = GetModuleFileNameW(nullptr, path, 4096);
    std::wstring s(path, n);
    // Keeps the trailing backslash: C:\bin\t.exe gives C:\bin\WebBrowser.exe.
    return s.substr(0, s.find_last_of(L'\\') + 1) + L"WebBrowser.exe";
}

std::wstring ProductCommandLine(const std::wstring& host, int tag, const std::string& url, const std::wstring& ini)
{
    // Widens char by char without a code page, so the URL should be plain ASCII.
    std::wstring wideUrl(url.begin(), url.end());
    return L"\"" + ProductPath() + L"\" " + host + L" " + std::to_wstring(tag) + L" \"" + wideUrl + L"\" \"" + ini + L"\"";
}

namespace {

struct TWindowSearch {
    DWORD ProcessId;
    const char* ClassName;
    bool Hidden;
    std::vector<HWND> Found;
};

BOOL CALLBACK CollectWindow(HWND wnd, LPARAM param)
{
    auto* s = reinterpret_cast<TWindowSearch*>(param);
    DWORD pid = 0;
    char name[64] = {};
    GetWindowThreadProcessId(wnd, &pid);
    GetClassNameA(wnd, name, sizeof name);
    if (pid == s->ProcessId && (s->Hidden || IsWindowVisible(wnd)) && lstrcmpA(name, s->ClassName) == 0)
        s->Found.push_back(wnd);
    // TRUE keeps the enumeration going, so every match is collected.
    return TRUE;
}

} // namespace

std::vector<HWND> TopLevelWindows(DWORD processId, const char* className, bool hidden)
{
    TWindowSearch search{processId, className, hidden, {}};
    EnumWindows(&CollectWindow, reinterpret_cast<LPARAM>(&search));
    return search.Found;
}
