// Prints what the command-line routines read from this process's own command line, for the
// tests that start it with crafted command lines. KV_FORCE_ANSI=1 makes it take the ANSI
// branches.
#include "WideFileUtils.h"

#include <string>

int main()
{
    InitializeUnits();
    char force[8] = {};
    if (GetEnvironmentVariableA("KV_FORCE_ANSI", force, sizeof force) && std::string(force) == "1")
        IsWinNT = false;

    std::string out;
    int count = WideParamCount();
    out += "count=" + std::to_string(count) + "\n";
    for (int i = 1; i <= count + 1; ++i)
        out += "p" + std::to_string(i) + "=" + UTF8Encode(WideParamStr(i)) + "\n";
    WideString value;
    if (WideFindCmdLineSwitch(L"MakeLangRes", TSysCharSet{'-', '/'}, true, value))
        out += "switch=yes " + UTF8Encode(value) + "\n";
    else
        out += "switch=no\n";

    DWORD done = 0;
    WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), out.data(), static_cast<DWORD>(out.size()), &done, nullptr);
    return 0;
}
