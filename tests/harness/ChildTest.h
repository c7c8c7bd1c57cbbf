// Runs a test in a process of its own, for tests that change the process for good (patched
// system functions, say): the test starts itself again as a child filtered to this one test and
// passes when the child's run of it passes.
//
//   TEST(Suite, Name)
//   {
//       if (RunTestInChildProcess())
//           return;                  // this is the parent: the child has run the body
//       ...                          // the body, run in the child
//   }
#pragma once

#include "ChildProcess.h"

#include <gtest/gtest.h>

#include <string>

// True in the parent, after the child has run the current test (its failures are reported as
// this test's); false in the child, which then runs the body.
inline bool RunTestInChildProcess(DWORD timeoutMs = 90000)
{
    const testing::TestInfo* info = testing::UnitTest::GetInstance()->current_test_info();
    const std::string name = std::string(info->test_suite_name()) + "." + info->name();
    char marker[512];
    const DWORD n = GetEnvironmentVariableA("KV_CHILD_TEST", marker, sizeof marker);
    if (n > 0 && n < sizeof marker && name == marker)
        return false;
    const std::wstring wide(name.begin(), name.end());
    wchar_t exe[MAX_PATH];
    GetModuleFileNameW(nullptr, exe, MAX_PATH);
    const std::wstring line = L"\"" + std::wstring(exe) + L"\" --gtest_filter=" + wide + L" --gtest_color=no";
    const TChildResult r = RunChild(exe, line, timeoutMs, {{L"KV_CHILD_TEST", wide}});
    EXPECT_TRUE(r.Started);
    EXPECT_FALSE(r.TimedOut) << r.Output;
    EXPECT_EQ(r.ExitCode, 0u) << r.Output;
    // The child must really have run and passed exactly this test.
    EXPECT_NE(r.Output.find("[  PASSED  ] 1 test."), std::string::npos) << r.Output;
    return true;
}
