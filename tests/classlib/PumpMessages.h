// Test support for windows: running the application's message loop for a while, or until
// something has happened (Wine delivers mouse moves and leave notifications asynchronously, and
// a busy machine delivers them late).
#pragma once

#include "Forms.h"

#include <functional>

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
