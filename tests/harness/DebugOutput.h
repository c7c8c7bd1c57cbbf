// The debugger output of this process: as a monitor of the system's debug-string buffer sees it
// (the way a debug viewer does), or caught in the process itself while a capture lives.
#pragma once

#include <windows.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// Only one monitor can run on a desktop at a time: use it in tests that take the desktop lock
// (SERIAL).
class TDebugOutputMonitor {
public:
    TDebugOutputMonitor();
    ~TDebugOutputMonitor();
    TDebugOutputMonitor(const TDebugOutputMonitor&) = delete;
    TDebugOutputMonitor& operator=(const TDebugOutputMonitor&) = delete;

    // False when the buffer could not be set up (another monitor runs).
    bool Running() const { return FThread.joinable(); }
    // The texts this process wrote since the monitor started, in order.
    std::vector<std::string> Lines();
    // How many of them contain `part`.
    int Count(const std::string& part);

private:
    void Run();
    HANDLE FBufferReady = nullptr;
    HANDLE FDataReady = nullptr;
    HANDLE FMapping = nullptr;
    void* FView = nullptr;
    std::atomic<bool> FStop{false};
    std::mutex FLock;
    std::vector<std::string> FLines;
    std::thread FThread;
};

// The lines this process writes to the debugger output while the capture lives:
// OutputDebugString raises an exception that carries the text, and a vectored handler
// sees it first. Needs no desktop-wide buffer, so any test can use it.
class TDebugOutputCapture {
public:
    TDebugOutputCapture();
    ~TDebugOutputCapture();
    TDebugOutputCapture(const TDebugOutputCapture&) = delete;
    TDebugOutputCapture& operator=(const TDebugOutputCapture&) = delete;

    // The lines caught since the newest capture started.
    static std::vector<std::string>& Lines();

private:
    static LONG CALLBACK Handler(EXCEPTION_POINTERS* e);
    PVOID FHandler;
};
