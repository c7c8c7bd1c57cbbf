// The debugger output of this process, as a monitor of the system's debug-string buffer sees it
// (the way a debug viewer does). Only one monitor can run on a desktop at a time: use it in
// tests that take the desktop lock (SERIAL).
#pragma once

#include <windows.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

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
