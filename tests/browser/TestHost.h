// A host window as the host application keeps one: a top-level window of the test's own process
// that records every message of the browser window's protocol, reading and deleting the atoms
// that carry their texts as the host does.
#pragma once

#include <windows.h>

#include <functional>
#include <string>
#include <vector>

struct THostMessage {
    UINT Msg;
    WPARAM WParam;
    LPARAM LParam;
    std::string Text;   // the atom's text, for the messages that carry one
};

class TTestHost {
public:
    // A visible window whose client area has this size.
    TTestHost(int clientWidth = 800, int clientHeight = 600);
    ~TTestHost();
    TTestHost(const TTestHost&) = delete;
    TTestHost& operator=(const TTestHost&) = delete;

    HWND Handle() const { return FWnd; }
    // The handle as the command line carries it.
    std::wstring Number() const;
    void Destroy();

    const std::vector<THostMessage>& Messages() const { return FMessages; }
    void Clear() { FMessages.clear(); }
    // The first message of that number, or nullptr.
    const THostMessage* Find(UINT msg) const;
    int Count(UINT msg) const;
    // Index of the first message of that number; -1 when none came.
    int IndexOf(UINT msg) const;

    // Handles this thread's messages until done() holds (true) or the time is up (false).
    static bool PumpUntil(const std::function<bool()>& done, DWORD timeoutMs);
    static void Pump(DWORD ms);

private:
    static LRESULT CALLBACK WndProc(HWND wnd, UINT msg, WPARAM wParam, LPARAM lParam);
    HWND FWnd = nullptr;
    std::vector<THostMessage> FMessages;
};

// The product, WebBrowser.exe of the test's own bin folder, started as the host application
// starts it: arguments host window, tag, start URL and settings file.
std::wstring ProductPath();
std::wstring ProductCommandLine(const std::wstring& host, int tag, const std::string& url, const std::wstring& ini);
// The top-level windows of a process of that window class (only the visible ones, unless
// hidden too).
std::vector<HWND> TopLevelWindows(DWORD processId, const char* className, bool hidden = false);
