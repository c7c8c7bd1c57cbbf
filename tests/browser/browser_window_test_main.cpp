// The main routine of the window's in-process tests. Started by the window as a new instance of
// "the program" while KV_NEW_INSTANCE_LOG is set, it writes what it was given to the file that
// variable names and ends, whatever its arguments. Started with KV_START_INSTANCE set, it starts
// a new instance of itself with that start URL, as a window stand-alone does, and ends: exit code
// 0 when the instance was started. With KV_CLAIM_WINDOW set, it takes a window-handle slot for
// the watchdog's tests.
#include "System.h"
#include "TestProgramEnd.h"
#include "WebPage.h"

#include <gtest/gtest.h>

namespace {

int RecordNewInstance()
{
    wchar_t log[MAX_PATH] = {};
    GetEnvironmentVariableW(L"KV_NEW_INSTANCE_LOG", log, MAX_PATH);
    STARTUPINFOA startup{};
    GetStartupInfoA(&startup);
    AnsiString text = "count=" + IntToStr(ParamCount()) + "\n";
    for (int i = 0; i <= ParamCount(); ++i)
        text += IntToStr(i) + "=" + ParamStr(i) + "\n";
    text += "name=" + ParamStrOf(GetCommandLineA(), 0) + "\n";
    text += "module=" + GetModuleName(nullptr) + "\n";
    text += "wmodule=" + UTF8Encode(GetModuleNameW(nullptr)) + "\n";
    text += "show=" + IntToStr((startup.dwFlags & STARTF_USESHOWWINDOW) ? startup.wShowWindow : -1) + "\n";
    text += "done=1\n";
    HANDLE h = CreateFileW(log, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    DWORD done = 0;
    WriteFile(h, text.data(), static_cast<DWORD>(text.size()), &done, nullptr);
    CloseHandle(h);
    return 0;
}

// Makes windows until one takes the window-handle slot KV_CLAIM_WINDOW names, once the test
// signals that the slot is free, signals back and keeps its windows until it is ended. The
// events are "kv_claim_ready_", "kv_claim_go_" and "kv_claim_done_" followed by KV_CLAIM_EVENTS. Exit code 1 when no window got
// the slot.
int ClaimWindowSlot()
{
    wchar_t text[64] = {};
    GetEnvironmentVariableW(L"KV_CLAIM_WINDOW", text, 64);
    const UINT_PTR slot = wcstoul(text, nullptr, 10);
    GetEnvironmentVariableW(L"KV_CLAIM_EVENTS", text, 64);
    HANDLE ready = OpenEventW(EVENT_MODIFY_STATE, FALSE, (std::wstring(L"kv_claim_ready_") + text).c_str());
    HANDLE go = OpenEventW(SYNCHRONIZE, FALSE, (std::wstring(L"kv_claim_go_") + text).c_str());
    HANDLE done = OpenEventW(EVENT_MODIFY_STATE, FALSE, (std::wstring(L"kv_claim_done_") + text).c_str());
    if (!ready || !go || !done)
        return 2;
    auto make = [] {
        return CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    };
    // The first window of a thread brings the thread's own helper windows along; they come now.
    make();
    SetEvent(ready);
    WaitForSingleObject(go, 30000);
    for (int i = 0; i < 200; ++i) {
        if ((reinterpret_cast<UINT_PTR>(make()) & 0xFFFF) == slot) {
            SetEvent(done);
            Sleep(INFINITE);
        }
    }
    return 1;
}

} // namespace

int main(int argc, char** argv)
{
    wchar_t url[2048] = {};
    if (GetEnvironmentVariableW(L"KV_START_INSTANCE", url, 2048)) {
        SetEnvironmentVariableW(L"KV_START_INSTANCE", nullptr);
        return StartNewInstance(WideToAnsi(url)) ? 0 : 1;
    }
    if (GetEnvironmentVariableW(L"KV_CLAIM_WINDOW", nullptr, 0))
        return ClaimWindowSlot();
    if (GetEnvironmentVariableW(L"KV_NEW_INSTANCE_LOG", nullptr, 0))
        return RecordNewInstance();
    InitializeUnits();
    testing::InitGoogleTest(&argc, argv);
    int result = RUN_ALL_TESTS();
    FinalizeUnits();
    return TestProgramEnds(result);
}
