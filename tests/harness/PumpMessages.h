// Test support for windows in every area's tests: running the application's message loop for a
// while, or until something has happened (Wine delivers mouse moves and leave notifications
// asynchronously, and a busy machine delivers them late), and the message box a thread shows.
#pragma once

#include "Forms.h"

#include <functional>
#include <string>

inline void Pump(int ms = 150)
{
    DWORD end = GetTickCount() + static_cast<DWORD>(ms);
    do {
        Application->ProcessMessages();
        Sleep(10);
    } while (static_cast<int>(end - GetTickCount()) > 0);
}

// True as soon as done() holds; false when it still does not after timeoutMs.
inline bool PumpUntil(const std::function<bool()>& done, int timeoutMs = 5000)
{
    DWORD end = GetTickCount() + static_cast<DWORD>(timeoutMs);
    for (;;) {
        Application->ProcessMessages();
        if (done())
            return true;
        if (static_cast<int>(end - GetTickCount()) <= 0)
            return false;
        Sleep(10);
    }
}

// EnumThreadWindows callback: stops at the first visible dialog window and stores it.
inline BOOL CALLBACK FindVisibleDialog(HWND wnd, LPARAM out)
{
    char name[16] = {};
    GetClassNameA(wnd, name, sizeof name);
    if (std::string(name) == "#32770" && IsWindowVisible(wnd)) {
        *reinterpret_cast<HWND*>(out) = wnd;
        return FALSE;
    }
    return TRUE;
}

// The dialog (a message box) that the thread shows, once it is there.
inline HWND DialogOf(DWORD thread, int timeoutMs)
{
    const DWORD end = GetTickCount() + static_cast<DWORD>(timeoutMs);
    for (;; Sleep(10)) {
        HWND found = nullptr;
        EnumThreadWindows(thread, &FindVisibleDialog, reinterpret_cast<LPARAM>(&found));
        if (found || static_cast<int>(end - GetTickCount()) <= 0)
            return found;
    }
}
