// Starting a child process from a test: its standard output is collected, and it is killed when
// it outlives its time, so a test never leaves a process behind.
#pragma once

#include <windows.h>

#include <string>
#include <utility>
#include <vector>

struct TChildResult {
    bool Started = false;
    DWORD StartError = 0;    // GetLastError() of the failed start when it did not start
    bool TimedOut = false;   // it was killed
    DWORD ExitCode = 0;
    std::string Output;      // its standard output, as written
};

// Runs program with the command line commandLine (the program's name included, as the child
// will see it). env names variables set for the child only. It runs in the folder
// currentDirectory, or in the test's own current directory when that is empty.
TChildResult RunChild(const std::wstring& program, const std::wstring& commandLine, DWORD timeoutMs = 30000,
                      const std::vector<std::pair<std::wstring, std::wstring>>& env = {},
                      const std::wstring& currentDirectory = {});

// A child process that runs beside the test: started at once, and killed when the object goes
// while it still runs, so a failing test never leaves it behind. It runs in the folder
// currentDirectory, or in the test's own current directory when that is empty.
class TChildProcess {
public:
    TChildProcess(const std::wstring& program, const std::wstring& commandLine,
                  const std::vector<std::pair<std::wstring, std::wstring>>& env = {},
                  const std::wstring& currentDirectory = {});
    ~TChildProcess();
    TChildProcess(const TChildProcess&) = delete;
    TChildProcess& operator=(const TChildProcess&) = delete;

    bool Started() const { return FProcess != nullptr; }
    // GetLastError() of the failed start when it did not start.
    DWORD StartError() const { return FStartError; }
    DWORD ProcessId() const { return FProcessId; }
    // Signalled when the child ends.
    HANDLE Process() const { return FProcess; }
    // The thread the child began with (its main thread).
    HANDLE MainThread() const { return FThread; }
    // True when the child has ended within timeoutMs.
    bool WaitForExit(DWORD timeoutMs);
    bool Running() { return Started() && !WaitForExit(0); }
    // Its exit code once it has ended; STILL_ACTIVE before.
    DWORD ExitCode() const;
    void Kill();

private:
    HANDLE FProcess = nullptr;
    HANDLE FThread = nullptr;
    DWORD FProcessId = 0;
    DWORD FStartError = 0;
};

// The folder of the running test program, with a trailing backslash.
std::wstring TestProgramFolder();

// A folder of its own under the system's temporary folder, removed with everything in it when
// the object goes.
class TTempFolder {
public:
    TTempFolder();
    ~TTempFolder();
    TTempFolder(const TTempFolder&) = delete;
    TTempFolder& operator=(const TTempFolder&) = delete;
    // The folder with a trailing backslash.
    const std::wstring& Path() const { return FPath; }
    // Writes a file below the folder (relative name) and returns its full path.
    std::wstring WriteFile(const std::wstring& name, const std::string& bytes) const;

private:
    std::wstring FPath;
};
