// The program module: the product's units start in one fixed order and stop in exactly the
// reverse order, whatever the order the linker put them in; read from a child process that
// links what the product links.
#include "ChildProcess.h"

#include <gtest/gtest.h>

#include <sstream>

TEST(ProgramUnits, StartInTheProgramsOrderAndStopInReverse)
{
    // The base utilities, GDI+ and the picture classes, the scroll-bar atom, the blending
    // routines and the skin engine; the application object and the animator thread's unit,
    // which uses it and the engine; the skinned button's cursors; the settings, whose stop
    // flushes the profile cache after COM has gone; COM; last the program module itself.
    const std::vector<std::string> started = {
        "WideFileUtils", "GDIPOBJ", "GPGraphics", "KVNCScrlbr", "ColorBlend", "KVSkinEngine",
        "Forms", "KVSkinEngineAnimators", "KVSkinButton", "SysConfigs", "ComObj", "WebBrowser"};
    const std::wstring exe = TestProgramFolder() + L"browser_units_child.exe";
    TChildResult r = RunChild(exe, L"\"" + exe + L"\"");
    ASSERT_TRUE(r.Started) << "start error " << r.StartError;
    EXPECT_FALSE(r.TimedOut);
    EXPECT_EQ(r.ExitCode, 0u);
    std::vector<std::string> start, stop;
    std::istringstream in(r.Output);
    for (std::string word, name; in >> word >> name;)
        (word == "start" ? start : stop).push_back(name);
    EXPECT_EQ(start, started);
    EXPECT_EQ(stop, std::vector<std::string>(started.rbegin(), started.rend()));
}
