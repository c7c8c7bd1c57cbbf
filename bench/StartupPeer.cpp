// The floor for the browser window's start: a bare Win32 program with no class library, skin or
// languages that does only what a host needs to see the window. It reads argument 1 (the host
// window), creates a visible child window in it, in-place activates the browser control there,
// places the window at (0, 26) with the host's client width and height less 59, and posts the
// "shown" message to the host. It ends when its window goes with the host.
#include "HostMessages.h"

#include <windows.h>
#include <ole2.h>
#include <shellapi.h>

#include <cwchar>
#include <cstdlib>

namespace {

const wchar_t* const PeerClass = L"KVStartupPeer";

using TAtlAxWinInit = BOOL(WINAPI*)();
using TAtlAxCreateControlEx = HRESULT(WINAPI*)(LPCOLESTR name, HWND wnd, IStream* stream, IUnknown** container,
                                               IUnknown** control, REFIID sink, IUnknown* sinkObject);

LRESULT CALLBACK PeerProc(HWND wnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    if (msg == WM_DESTROY) {
        PostQuitMessage(0);
        return 0;
    }
    return DefWindowProcW(wnd, msg, wParam, lParam);
}

} // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int)
{
    int argc = 0;
    wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    if (!argv || argc < 2)
        return 2;
    HWND host = reinterpret_cast<HWND>(static_cast<LONG_PTR>(_wtoi64(argv[1])));
    LocalFree(argv);
    if (!IsWindow(host))
        return 2;

    if (FAILED(OleInitialize(nullptr)))
        return 3;
    HMODULE atl = LoadLibraryW(L"atl.dll");
    auto init = atl ? reinterpret_cast<TAtlAxWinInit>(reinterpret_cast<void*>(GetProcAddress(atl, "AtlAxWinInit")))
                    : nullptr;
    auto create = atl ? reinterpret_cast<TAtlAxCreateControlEx>(
                            reinterpret_cast<void*>(GetProcAddress(atl, "AtlAxCreateControlEx")))
                      : nullptr;
    if (!init || !create || !init())
        return 3;

    WNDCLASSW wc{};
    wc.lpfnWndProc = &PeerProc;
    wc.hInstance = instance;
    wc.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
    wc.lpszClassName = PeerClass;
    RegisterClassW(&wc);

    RECT client{};
    GetClientRect(host, &client);
    const int width = client.right - client.left;
    const int height = client.bottom - client.top - 59;
    HWND wnd = CreateWindowExW(0, PeerClass, L"", 0x54000000, 0, 26, width, height, host, nullptr, instance, nullptr);
    if (!wnd)
        return 4;
    // The browser control fills the window, in-place active as the product's is.
    HWND site = CreateWindowExW(0, L"AtlAxWin", L"", WS_CHILD | WS_VISIBLE, 0, 0, width, height, wnd, nullptr,
                                instance, nullptr);
    IUnknown* container = nullptr;
    IUnknown* control = nullptr;
    if (!site || FAILED(create(L"Shell.Explorer.2", site, nullptr, &container, &control, IID_NULL, nullptr)))
        return 5;
    PostMessageW(host, WM_HOST_SHOWN, 0, 0);

    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    if (control)
        control->Release();
    if (container)
        container->Release();
    OleUninitialize();
    return 0;
}
