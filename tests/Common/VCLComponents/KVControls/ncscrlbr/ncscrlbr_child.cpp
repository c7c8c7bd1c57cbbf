// ncscrlbr_child plant WINDOW VALUE: sets the window property "KV_HOOK_WNDPROP" of a window of
// another process to VALUE (both decimal), as any program on the desktop could, and prints
// "planted 1" when the system took it.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

int main(int argc, char** argv)
{
    if (argc != 4 || std::strcmp(argv[1], "plant") != 0) {
        std::printf("usage: ncscrlbr_child plant WINDOW VALUE\n");
        return 2;
    }
    HWND wnd = reinterpret_cast<HWND>(static_cast<UINT_PTR>(std::strtoull(argv[2], nullptr, 10)));
    HANDLE value = reinterpret_cast<HANDLE>(static_cast<UINT_PTR>(std::strtoull(argv[3], nullptr, 10)));
    const ATOM atom = GlobalAddAtomA("KV_HOOK_WNDPROP");
    const BOOL ok = SetPropA(wnd, MAKEINTATOM(atom), value);
    std::printf("planted %d\n", ok ? 1 : 0);
    std::fflush(stdout);
    return 0;
}
