/*
 * Starts child processes for tests, either run to completion with their output collected or left
 * running beside the test, and manages scratch folders. Both ways go through one start routine,
 * which puts the child in a job shared by the whole test process before its first instruction
 * runs. Output travels over a pipe that is emptied while the child runs. Time limits and
 * destructors end a child that is still running, and a scratch folder is deleted recursively with
 * its object.
 */
#include "ChildProcess.h"

#include <optional>

namespace {

// The process ends with the test program even if the test is cut short.
HANDLE KillOnCloseJob()
{
    // Created once, on first use, and the handle is never closed here: Windows closes it when the
    // test process ends, however that happens, and closing the last handle kills the children. The
    // null security attributes keep it from being inherited, so no child can hold the job open.
    static HANDLE job = [] {
        HANDLE j = CreateJobObjectW(nullptr, nullptr);
        if (j) {
            JOBOBJECT_EXTENDED_LIMIT_INFORMATION info{};
            info.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
            SetInformationJobObject(j, JobObjectExtendedLimitInformation, &info, sizeof info);
        }
        return j;
    }();
    return job;
}

// Takes only what is already in the pipe. Peeking first matters because ReadFile on an empty pipe
// would block while the child lives, and the caller's time limit would never be checked.
void Drain(HANDLE pipe, std::string& out)
{
    DWORD available = 0;
    while (PeekNamedPipe(pipe, nullptr, 0, nullptr, &available, nullptr) && available > 0) {
        char buffer[4096];
        DWORD got = 0;
        if (!ReadFile(pipe, buffer, sizeof buffer, &got, nullptr) || got == 0)
            return;
        out.append(buffer, got);
    }
}

// Creates the process suspended with env set for it only (ours is put back right after: the
// child inherits the environment as it is at its start), puts it in the kill-on-close job and
// lets it run. Returns 0, or GetLastError() of the failed start.
DWORD StartInJob(const std::wstring& program, const std::wstring& commandLine,
                 const std::vector<std::pair<std::wstring, std::wstring>>& env, STARTUPINFOW& si, BOOL inherit,
                 DWORD flags, PROCESS_INFORMATION& pi, const std::wstring& currentDirectory = {})
{
    // CreateProcessW may write into the command line buffer, so it gets a private copy.
    std::wstring line = commandLine;
    std::vector<std::pair<std::wstring, std::optional<std::wstring>>> saved;
    for (const auto& [name, value] : env) {
        wchar_t old[1024];
        DWORD n = GetEnvironmentVariableW(name.c_str(), old, 1024);
        saved.emplace_back(name, n ? std::optional<std::wstring>(std::wstring(old, n)) : std::nullopt);
        SetEnvironmentVariableW(name.c_str(), value.c_str());
    }
    BOOL ok = CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, inherit, flags | CREATE_SUSPENDED,
                             nullptr, currentDirectory.empty() ? nullptr : currentDirectory.c_str(), &si, &pi);
    // Read before the environment is restored, since those calls can overwrite the last error.
    const DWORD error = ok ? 0 : GetLastError();
    // A null value deletes the variable, which undoes the setting of one that did not exist
    // before.
    for (const auto& [name, value] : saved)
        SetEnvironmentVariableW(name.c_str(), value ? value->c_str() : nullptr);
    if (!ok)
        return error;
    // Joining the job must come before the resume: a child already running could start processes
    // of its own outside the job.
    AssignProcessToJobObject(KillOnCloseJob(), pi.hProcess);
    ResumeThread(pi.hThread);
    return 0;
}

// Expects folder to end with a backslash, as names are appended directly. Contents go first
// because RemoveDirectoryW removes only empty folders.
void RemoveTree(const std::wstring& folder)
{
    WIN32_FIND_DATAW data;
    HANDLE h = FindFirstFileW((folder + L"*").c_str(), &data);
    if (h != INVALID_HANDLE_VALUE) {
        do {
            std::wstring name = data.cFileName;
            if (name == L"." || name == L"..")
                continue;
            std::wstring path = folder + name;
            if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
                RemoveTree(path + L"\\");
            } else {
                // DeleteFileW refuses read-only files, so the attribute is cleared first.
                SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
                DeleteFileW(path.c_str());
            }
        } while (FindNextFileW(h, &data));
        // An open search handle would keep the folder itself from being removed.
        FindClose(h);
    }
    SetFileAttributesW(folder.c_str(), FILE_ATTRIBUTE_NORMAL);
    RemoveDirectoryW(folder.c_str());
}

} // namespace

TChildResult RunChild(const std::wstring& program, const std::wstring& commandLine, DWORD timeoutMs,
                      const std::vector<std::pair<std::wstring, std::wstring>>& env,
                      const std::wstring& currentDirectory)
{
    TChildResult result;
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE readEnd = nullptr, writeEnd = nullptr;
    if (!CreatePipe(&readEnd, &writeEnd, &inherit, 0)) {
        result.StartError = GetLastError();
        return result;
    }
    // The pipe was made with both ends inheritable; the child should get only the write end.
    SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);

    STARTUPINFOW si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdOutput = writeEnd;
    si.hStdError = writeEnd;
    si.hStdInput = nullptr;
    PROCESS_INFORMATION pi{};
    result.StartError = StartInJob(program, commandLine, env, si, TRUE, CREATE_NO_WINDOW, pi, currentDirectory);
    CloseHandle(writeEnd);
    if (result.StartError) {
        CloseHandle(readEnd);
        return result;
    }
    result.Started = true;
    CloseHandle(pi.hThread);

    DWORD start = GetTickCount();
    for (;;) {
        // Waits in slices of 20 ms so that the pipe is emptied between them; a child that filled
        // it would otherwise block in its write and never end.
        DWORD w = WaitForSingleObject(pi.hProcess, 20);
        Drain(readEnd, result.Output);
        if (w == WAIT_OBJECT_0)
            break;
        // The unsigned difference survives the tick counter's wrap: from 0xFFFFFFF0 to 0x10 gives
        // 32 ms.
        if (GetTickCount() - start > timeoutMs) {
            TerminateProcess(pi.hProcess, 0xDEAD);
            // TerminateProcess only begins the end, so wait before the exit code is read.
            WaitForSingleObject(pi.hProcess, 5000);
            result.TimedOut = true;
            break;
        }
    }
    // Collects what was written between the last pass and the end, including output from before a
    // kill.
    Drain(readEnd, result.Output);
    GetExitCodeProcess(pi.hProcess, &result.ExitCode);
    CloseHandle(pi.hProcess);
    CloseHandle(readEnd);
    return result;
}

TChildProcess::TChildProcess(const std::wstring& program, const std::wstring& commandLine,
                             const std::vector<std::pair<std::wstring, std::wstring>>& env,
                             const std::wstring& currentDirectory)
{
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    // On failure the handles stay null, which the other methods test for.
    FStartError = StartInJob(program, commandLine, env, si, FALSE, 0, pi, currentDirectory);
    if (FStartError)
        return;
    FProcess = pi.hProcess;
    FThread = pi.hThread;
    FProcessId = pi.dwProcessId;
}

TChildProcess::~TChildProcess()
{
    Kill();
    if (FThread)
        CloseHandle(FThread);
    if (FProcess)
        CloseHandle(FProcess);
}

bool TChildProcess::WaitForExit(DWORD timeoutMs)
{
    return FProcess && WaitForSingleObject(FProcess, timeoutMs) == WAIT_OBJECT_0;
}

DWORD TChildProcess::ExitCode() const
{
    DWORD code = STILL_ACTIVE;
    if (FProcess)
        GetExitCodeProcess(FProcess, &code);
    return code;
}

void TChildProcess::Kill()
{
    // A child that ended by itself keeps its own exit code. The handles stay open, so ExitCode
    // still works afterwards.
    if (FProcess && !WaitForExit(0)) {
        TerminateProcess(FProcess, 0xDEAD);
        WaitForSingleObject(FProcess, 5000);
    }
}

std::wstring TestProgramFolder()
{
    wchar_t path[4096];
    DWORD n = GetModuleFileNameW(nullptr, path, 4096);
    std::wstring s(path, n);
    // The + 1 keeps the backslash: C:\t\a.exe gives C:\t\.
    return s.substr(0, s.find_last_of(L'\\') + 1);
}

TTempFolder::TTempFolder()
{
    wchar_t temp[MAX_PATH + 1];
    DWORD n = GetTempPathW(MAX_PATH + 1, temp);
    std::wstring base(temp, n);
    for (unsigned i = GetTickCount();; ++i) {
        std::wstring candidate = base + L"kvtest" + std::to_wstring(GetCurrentProcessId()) + L"_" + std::to_wstring(i);
        // Creation fails if the name exists, so success means the folder is new and ours;
        // otherwise the next number is tried.
        if (CreateDirectoryW(candidate.c_str(), nullptr)) {
            FPath = candidate + L"\\";
            return;
        }
    }
}

TTempFolder::~TTempFolder()
{
    RemoveTree(FPath);
}

std::wstring TTempFolder::WriteFile(const std::wstring& name, const std::string& bytes) const
{
    std::wstring path = FPath + name;
    // Shared, as the system's profile functions open it: a program reading the file at the same
    // moment (the product reading its settings) does not make the rewrite fail.
    HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, CREATE_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h != INVALID_HANDLE_VALUE) {
        DWORD done = 0;
        ::WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &done, nullptr);
        CloseHandle(h);
    }
    return path;
}
