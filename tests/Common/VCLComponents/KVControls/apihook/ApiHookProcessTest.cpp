// Hooks that change this process for good (detours over user32, import patches) run in a child
// process each, which reports what it saw.
#include "ChildProcess.h"

#include <gtest/gtest.h>

namespace {

std::string RunScenario(const wchar_t* scenario)
{
    const std::wstring exe = TestProgramFolder() + L"apihook_child.exe";
    TChildResult r = RunChild(exe, L"\"" + exe + L"\" " + scenario, 60000);
    EXPECT_TRUE(r.Started) << "start error " << r.StartError;
    EXPECT_FALSE(r.TimedOut);
    EXPECT_EQ(r.ExitCode, 0u);
    std::string out;
    for (char ch : r.Output)
        if (ch != '\r')
            out += ch;
    return out;
}

} // namespace

TEST(ApiHookProcess, User32FunctionsAreHookedCalledAndUnhooked)
{
    // The replacements count their calls and forward through the trampolines; the results are
    // those of the unhooked functions, and unhooking restores their first bytes.
    EXPECT_EQ(RunScenario(L"user32"),
              "results range=1 previous=0 info=60 get=1 min=0 max=100 pos=60 dispatchW=14 dispatchA=18\n"
              "hook SetScrollInfo 1 None\n"
              "hook SetScrollPos 1 None\n"
              "hook SetScrollRange 1 None\n"
              "hook GetScrollInfo 1 None\n"
              "hook DispatchMessageA 1 None\n"
              "hook DispatchMessageW 1 None\n"
              "hooked results match 1\n"
              "calls 1 1 1 1 1 1\n"
              "unhook SetScrollInfo 1 restored 1\n"
              "unhook SetScrollPos 1 restored 1\n"
              "unhook SetScrollRange 1 restored 1\n"
              "unhook GetScrollInfo 1 restored 1\n"
              "unhook DispatchMessageA 1 restored 1\n"
              "unhook DispatchMessageW 1 restored 1\n"
              "unhooked results match 1\n"
              "calls 1 1 1 1 1 1\n"
              "unhook again 0 NotHooked\n");
}

TEST(ApiHookProcess, NoMemoryWithinReachRefusesAndChangesNothing)
{
    // 64-bit code asks for memory within reach of the function; a 32-bit jump reaches anywhere.
    const std::string asked = sizeof(void*) == 8 ? "asked 1 near 1 aligned 1\n" : "asked 1 anywhere 1\n";
    EXPECT_EQ(RunScenario(L"nonear"),
              "hook 0 NoNearMemory\n"
              "trampoline unchanged 1\n"
              "bytes unchanged 1\n" +
                  asked +
                  "plain call 0 calls 0 0 0 0 0 0\n"
                  "allocator put back 1\n"
                  "hook 1 None\n"
                  "hooked call 3 calls 0 1 0 0 0 0\n"
                  "unhook 1 restored 1\n");
}

TEST(ApiHookProcess, ImportSlotsOfTheTestDllsAreWalkedAndPatched)
{
    EXPECT_EQ(RunScenario(L"imports"),
              "add slots 2 real 1\n"
              "add results 5 9 calls 2\n"
              "add again 0 real 1\n"
              "unused slots 0 real 1\n"
              "mul slots 1 results 12 30 calls 1\n"
              "visited unique 1 main 1 lib 1 user32 1\n"
              "user32 slots 1 real 1 previous 4 calls 0 2 0 0 0 0\n");
}
