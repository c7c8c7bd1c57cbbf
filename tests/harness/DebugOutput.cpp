/*
 * Collects the debug strings of this process in two ways. The monitor takes the system-wide DBWIN
 * buffer and runs a thread that offers it to one writer at a time, waits for the text and stores a
 * copy under the lock. The capture needs no thread: its exception handler appends to one static
 * list that all captures share.
 */
#include "DebugOutput.h"

TDebugOutputMonitor::TDebugOutputMonitor()
{
    FBufferReady = CreateEventW(nullptr, FALSE, FALSE, L"DBWIN_BUFFER_READY");
    // Read at once, because the next API call can overwrite the last error. If the event already
    // existed, no thread starts and Running() stays false.
    bool first = GetLastError() != ERROR_ALREADY_EXISTS;
    FDataReady = CreateEventW(nullptr, FALSE, FALSE, L"DBWIN_DATA_READY");
    FMapping = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 4096, L"DBWIN_BUFFER");
    if (FMapping)
        FView = MapViewOfFile(FMapping, FILE_MAP_READ, 0, 0, 4096);
    if (first && FBufferReady && FDataReady && FView)
        FThread = std::thread([this] { Run(); });
}

TDebugOutputMonitor::~TDebugOutputMonitor()
{
    FStop = true;
    // The loop waits without a timeout, so FStop is set before the event wakes it. The join comes
    // before the unmapping because the thread reads the view.
    if (FThread.joinable()) {
        SetEvent(FDataReady);
        FThread.join();
    }
    if (FView)
        UnmapViewOfFile(FView);
    for (HANDLE h : {FMapping, FDataReady, FBufferReady})
        if (h)
            CloseHandle(h);
}

void TDebugOutputMonitor::Run()
{
    const DWORD self = GetCurrentProcessId();
    while (!FStop) {
        SetEvent(FBufferReady);
        if (WaitForSingleObject(FDataReady, INFINITE) != WAIT_OBJECT_0 || FStop)
            break;
        // The buffer: the writer's process id, then its text.
        const auto* data = static_cast<const char*>(FView);
        DWORD pid = *reinterpret_cast<const DWORD*>(data);
        // The length is bounded to the 4092 bytes after the process id, in case the text has no
        // terminator.
        std::string text(data + sizeof(DWORD), strnlen(data + sizeof(DWORD), 4096 - sizeof(DWORD)));
        if (pid == self) {
            std::lock_guard<std::mutex> guard(FLock);
            FLines.push_back(text);
        }
    }
}

std::vector<std::string> TDebugOutputMonitor::Lines()
{
    std::lock_guard<std::mutex> guard(FLock);
    return FLines;
}

int TDebugOutputMonitor::Count(const std::string& part)
{
    int n = 0;
    for (const std::string& line : Lines())
        if (line.find(part) != std::string::npos)
            ++n;
    return n;
}

TDebugOutputCapture::TDebugOutputCapture()
{
    Lines().clear();
    FHandler = AddVectoredExceptionHandler(1, &Handler);
}

TDebugOutputCapture::~TDebugOutputCapture() { RemoveVectoredExceptionHandler(FHandler); }

std::vector<std::string>& TDebugOutputCapture::Lines()
{
    static std::vector<std::string> lines;
    return lines;
}

LONG CALLBACK TDebugOutputCapture::Handler(EXCEPTION_POINTERS* e)
{
    const EXCEPTION_RECORD* r = e->ExceptionRecord;
    // The second parameter points to the text. The search continues afterwards, so other handlers
    // still get the exception.
    if (r->ExceptionCode == DBG_PRINTEXCEPTION_C && r->NumberParameters >= 2 && r->ExceptionInformation[1])
        Lines().push_back(reinterpret_cast<const char*>(r->ExceptionInformation[1]));
    return EXCEPTION_CONTINUE_SEARCH;
}
