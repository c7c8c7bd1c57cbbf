// The messages between the browser window and the window of the host application that started
// it. Plain Windows: the host side (and any program speaking the protocol) needs nothing else.
#pragma once

#include <windows.h>

// The host-window protocol. To the host: WM_HOST_CREATED ... WM_HOST_SCHEMEURL; from the host:
// WM_HOST_GOHOME and WM_HOST_CLOSEMENU.
constexpr UINT WM_HOST_CREATED = WM_USER + 0x385;       // wParam host tag, lParam the form's window
constexpr UINT WM_HOST_NEWWINDOW = WM_USER + 0x386;     // lParam atom of the URL (and cookies)
constexpr UINT WM_HOST_CLOSED = WM_USER + 0x387;        // lParam the form's window (posted)
constexpr UINT WM_HOST_SHOWN = WM_USER + 0x388;         // posted
constexpr UINT WM_HOST_TITLE = WM_USER + 0x389;         // wParam the form's window, lParam atom
constexpr UINT WM_HOST_STATUSTEXT = WM_USER + 0x38A;    // lParam atom
constexpr UINT WM_HOST_PROGRESS = WM_USER + 0x38B;      // wParam progress, lParam its maximum
constexpr UINT WM_HOST_COMMANDSTATE = WM_USER + 0x38C;  // wParam command, lParam -1 enabled, 0 not
constexpr UINT WM_HOST_SCHEMEURL = WM_USER + 0x38D;     // lParam atom of the whole URL
constexpr UINT WM_HOST_GOHOME = WM_USER + 0x38E;
constexpr UINT WM_HOST_CLOSEMENU = WM_USER + 0x38F;
