// How long the browser window takes to start and dock, against a bare program that only docks
// an in-place browser control. One host window starts each program as the host application
// does (host window, tag, no start URL, settings file), from just before CreateProcessW to the
// arrival of the "shown" message; the host then destroys its window and waits for the program
// to end. One discarded run of each warms the Wine session, and checks that our window shows the
// configured language's caption; then the two alternate.
#include "BenchSupport.h"
#include "HostMessages.h"

#include <cstdio>
#include <string>
#include <vector>

namespace {

bool GotShown = false;
HWND Docked = nullptr;   // the window the program reported as created

LRESULT CALLBACK HostProc(HWND wnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    if (msg == WM_HOST_CREATED) {
        Docked = reinterpret_cast<HWND>(lParam);
        return 0;
    }
    if (msg == WM_HOST_SHOWN) {
        GotShown = true;
        return 0;
    }
    // The texts travel in atoms that the host deletes once read.
    if ((msg == WM_HOST_TITLE || msg == WM_HOST_STATUSTEXT || msg == WM_HOST_NEWWINDOW || msg == WM_HOST_SCHEMEURL) &&
        lParam) {
        GlobalDeleteAtom(static_cast<ATOM>(lParam));
        return 0;
    }
    if (msg >= WM_HOST_CREATED && msg <= WM_HOST_SCHEMEURL)
        return 0;
    return DefWindowProcW(wnd, msg, wParam, lParam);
}

std::wstring BinFolder()
{
    wchar_t path[4096];
    DWORD n = GetModuleFileNameW(nullptr, path, 4096);
    std::wstring s(path, n);
    return s.substr(0, s.find_last_of(L'\\') + 1);
}

// Handles this thread's messages until done() holds or timeoutMs has passed.
template <class F>
bool PumpUntil(F done, DWORD timeoutMs)
{
    DWORD start = GetTickCount();
    for (;;) {
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
        if (done())
            return true;
        if (GetTickCount() - start >= timeoutMs)
            return false;
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 5, QS_ALLINPUT);
    }
}

// One start of program: milliseconds from CreateProcessW to WM_HOST_SHOWN, or a negative value
// when it never came. caption, when given, receives the caption of the window the program
// reported as created, read once it is shown.
double TimeStart(const std::wstring& program, const std::wstring& ini, std::wstring* caption = nullptr)
{
    RECT r{0, 0, 800, 600};
    const DWORD style = WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN;
    AdjustWindowRect(&r, style, FALSE);
    HWND host = CreateWindowExW(0, L"KVStartupHost", L"Startup host", style, 30, 30, r.right - r.left,
                                r.bottom - r.top, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
    ShowWindow(host, SW_SHOW);
    PumpUntil([] { return false; }, 20);

    std::wstring cmd = L"\"" + program + L"\" " + std::to_wstring(reinterpret_cast<LONG_PTR>(host)) +
                       L" 0 about:blank \"" + ini + L"\"";
    std::vector<wchar_t> line(cmd.begin(), cmd.end());
    line.push_back(0);
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    const std::wstring folder = BinFolder();
    GotShown = false;
    Docked = nullptr;

    LARGE_INTEGER freq, a, b;
    QueryPerformanceFrequency(&freq);
    QueryPerformanceCounter(&a);
    if (!CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, folder.c_str(), &si, &pi)) {
        DestroyWindow(host);
        return -1;
    }
    bool shown = PumpUntil([] { return GotShown; }, 30000);
    QueryPerformanceCounter(&b);
    if (caption) {
        wchar_t text[256] = {};
        if (Docked)
            GetWindowTextW(Docked, text, 256);
        *caption = text;
    }

    DestroyWindow(host);
    PumpUntil([&] { return WaitForSingleObject(pi.hProcess, 0) == WAIT_OBJECT_0; }, 15000);
    if (WaitForSingleObject(pi.hProcess, 0) != WAIT_OBJECT_0)
        TerminateProcess(pi.hProcess, 1);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    if (!shown)
        return -1;
    return double(b.QuadPart - a.QuadPart) * 1000.0 / double(freq.QuadPart);
}

// The browser window's caption in Languages\Deutsch.dat, the language the settings name.
const wchar_t* const GermanCaption = L"Quillmoor Web (eingebettet)";

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

} // namespace

int main()
{
    WNDCLASSW wc{};
    wc.lpfnWndProc = &HostProc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_APPWORKSPACE + 1);
    wc.lpszClassName = L"KVStartupHost";
    RegisterClassW(&wc);

    const std::wstring bin = BinFolder();
    const std::wstring ours = bin + L"WebBrowser.exe";
    const std::wstring peer = bin + L"startup_peer.exe";

    // The settings file both get: the second shipped language, so the start translates.
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    const std::wstring ini = std::wstring(temp) + L"kv_startup_bench.ini";
    WritePrivateProfileStringW(L"System", L"DefLanguage", L"DE", ini.c_str());
    WritePrivateProfileStringW(nullptr, nullptr, nullptr, ini.c_str());

    // Once, before timing: our window shows the caption the German language file gives it, so
    // the start that is timed applies the language it was given.
    std::wstring caption;
    if (TimeStart(ours, ini, &caption) < 0 || TimeStart(peer, ini) < 0) {
        std::fprintf(stderr, "startup: a program did not report that it was shown\n");
        DeleteFileW(ini.c_str());
        return 1;
    }
    if (caption != GermanCaption) {
        std::fprintf(stderr, "startup: our window's caption is \"%ls\", not the configured language's \"%ls\"\n",
                     caption.c_str(), GermanCaption);
        DeleteFileW(ini.c_str());
        return 1;
    }
    std::vector<double> oursTimes, peerTimes;
    const int runs = 9;
    for (int i = 0; i < runs; ++i) {
        double o = TimeStart(ours, ini);
        double p = TimeStart(peer, ini);
        if (o < 0 || p < 0) {
            std::fprintf(stderr, "startup: a program did not report that it was shown\n");
            DeleteFileW(ini.c_str());
            return 1;
        }
        oursTimes.push_back(o);
        peerTimes.push_back(p);
    }
    DeleteFileW(ini.c_str());
    Bench("startup", Median(oursTimes), Median(peerTimes), "ms");
    return 0;
}
