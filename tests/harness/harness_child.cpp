// A program for the harness's own tests, run by them under Wine.
//
//   hold <file> <ms>   shows a window and serves its messages until the file exists (exit code
//                      0) or ms milliseconds have passed (exit code 1)
//   await <made> <file> <ms>
//                      makes the file made, then waits without a window until the file exists
//                      (prints "awaited", exit code 0) or ms milliseconds have passed (exit
//                      code 1). A program that its session's end stopped prints nothing: under
//                      this Wine it ends with exit code 0 as well.
//   crash              prints "crashing", then reads the address 8, which no program may read
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv)
{
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "hold" && argc > 3) {
        HWND wnd = CreateWindowExA(WS_EX_TOOLWINDOW, "STATIC", "held", WS_POPUP | WS_VISIBLE, 0, 0, 40, 30, nullptr,
                                   nullptr, GetModuleHandleA(nullptr), nullptr);
        if (!wnd)
            return 3;
        const DWORD start = GetTickCount();
        const DWORD limit = static_cast<DWORD>(std::strtoul(argv[3], nullptr, 10));
        int code = 1;
        while (GetTickCount() - start < limit) {
            if (GetFileAttributesA(argv[2]) != INVALID_FILE_ATTRIBUTES) {
                code = 0;
                break;
            }
            MSG msg;
            while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE))
                DispatchMessageA(&msg);
            MsgWaitForMultipleObjects(0, nullptr, FALSE, 50, QS_ALLINPUT);
        }
        DestroyWindow(wnd);
        return code;
    }
    if (mode == "await" && argc > 4) {
        const HANDLE made = CreateFileA(argv[2], GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                                        nullptr);
        if (made == INVALID_HANDLE_VALUE)
            return 3;
        CloseHandle(made);
        const DWORD start = GetTickCount();
        const DWORD limit = static_cast<DWORD>(std::strtoul(argv[4], nullptr, 10));
        while (GetTickCount() - start < limit) {
            if (GetFileAttributesA(argv[3]) != INVALID_FILE_ATTRIBUTES) {
                std::printf("awaited\n");
                std::fflush(stdout);
                return 0;
            }
            Sleep(50);
        }
        return 1;
    }
    if (mode == "crash") {
        std::printf("crashing\n");
        std::fflush(stdout);
        const volatile int* nowhere = reinterpret_cast<const volatile int*>(static_cast<UINT_PTR>(argc) * 4);
        return *nowhere;
    }
    return 2;
}
