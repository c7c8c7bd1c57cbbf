// The main routine of the window's in-process tests. Started by the window as a new instance of
// "the program" while KV_NEW_INSTANCE_LOG is set, it writes what it was given to the file that
// variable names and ends, whatever its arguments.
#include "SysUtils.h"
#include "System.h"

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
    text += "show=" + IntToStr((startup.dwFlags & STARTF_USESHOWWINDOW) ? startup.wShowWindow : -1) + "\n";
    text += "done=1\n";
    HANDLE h = CreateFileW(log, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    DWORD done = 0;
    WriteFile(h, text.data(), static_cast<DWORD>(text.size()), &done, nullptr);
    CloseHandle(h);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (GetEnvironmentVariableW(L"KV_NEW_INSTANCE_LOG", nullptr, 0))
        return RecordNewInstance();
    InitializeUnits();
    testing::InitGoogleTest(&argc, argv);
    int result = RUN_ALL_TESTS();
    FinalizeUnits();
    return result;
}
