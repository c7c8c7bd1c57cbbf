// Units start in the order of what they use and stop in exactly the reverse order; the program
// ends in one order (forms, exit procedures, units), through Halt too, in a real child process.
#include "ChildProcess.h"
#include "ComObj.h"
#include "Forms.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

struct TFakeUnit {
    const char* Name;
    std::vector<const char*> Uses;   // names of units of the same table, later ones too
    bool FailsToStart = false;
    bool Program = false;   // a TProgramUnit
};

// The table's units in a registry of their own, in table order; every start and stop is logged.
class TFakeProgram {
public:
    explicit TFakeProgram(const std::vector<TFakeUnit>& table) : FStorage(table.size())
    {
        // A unit may use one that comes later: all addresses are known before any is made.
        auto at = [&](size_t i) { return reinterpret_cast<TUnit*>(&FStorage[i]); };
        auto index = [&](const char* name) {
            for (size_t i = 0; i < table.size(); ++i)
                if (std::string(table[i].Name) == name)
                    return i;
            throw std::logic_error(name);
        };
        for (size_t i = 0; i < table.size(); ++i) {
            TFakeUnit spec = table[i];
            std::vector<const TUnit*> uses;
            for (const char* name : spec.Uses)
                uses.push_back(at(index(name)));
            auto start = [spec, this] {
                if (spec.FailsToStart)
                    throw EInvalidOperation(std::string("cannot start ") + spec.Name);
                Log.push_back(std::string("init ") + spec.Name);
            };
            auto stop = [spec, this] { Log.push_back(std::string("fini ") + spec.Name); };
            static_assert(sizeof(TProgramUnit) == sizeof(TUnit));
            if (spec.Program)
                new (at(i)) TProgramUnit(spec.Name, uses, start, stop, &Registry);
            else
                new (at(i)) TUnit(spec.Name, uses, start, stop, &Registry);
            ++FMade;
        }
    }
    ~TFakeProgram()
    {
        for (size_t i = 0; i < FMade; ++i)
            reinterpret_cast<TUnit*>(&FStorage[i])->~TUnit();
    }
    TUnitRegistry Registry;
    std::vector<std::string> Log;

private:
    std::vector<std::aligned_storage_t<sizeof(TUnit), alignof(TUnit)>> FStorage;
    size_t FMade = 0;
};

std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
        lines.push_back(text.substr(start, end - start));
    return lines;
}

std::vector<std::string> Names(const std::vector<const TUnit*>& units)
{
    std::vector<std::string> names;
    for (const TUnit* unit : units)
        names.push_back(unit->Name());
    return names;
}

} // namespace

TEST(Units, StartAfterWhatTheyUseAndStopInReverse)
{
    struct Case {
        const char* name;
        std::vector<TFakeUnit> table;
        std::vector<std::string> started;   // in order
    };
    const Case cases[] = {
        {"independent units keep their order", {{"A", {}}, {"B", {}}, {"C", {}}}, {"A", "B", "C"}},
        {"a used unit comes first, even when registered later",
         {{"Skin", {"GDIPlus", "Xml"}}, {"Xml", {}}, {"GDIPlus", {}}},
         {"GDIPlus", "Xml", "Skin"}},
        {"uses in the order listed, each once",
         {{"Program", {"Settings", "Com", "Skin"}}, {"Skin", {"Images"}}, {"Images", {}}, {"Com", {}},
          {"Settings", {"Files"}}, {"Files", {}}},
         {"Files", "Settings", "Com", "Images", "Skin", "Program"}},
        {"a shared base starts once", {{"X", {"Base"}}, {"Y", {"Base"}}, {"Base", {}}}, {"Base", "X", "Y"}},
        {"the program unit starts first, after its uses in the order listed; the rest follow",
         {{"Late", {}}, {"Com", {}}, {"Skin", {"Images"}}, {"Images", {}}, {"Hooks", {}},
          {"Program", {"Hooks", "Skin", "Com"}, false, true}},
         {"Hooks", "Images", "Skin", "Com", "Program", "Late"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TFakeProgram program(c.table);
        program.Registry.Initialize();
        program.Registry.Initialize();   // nothing starts twice
        EXPECT_EQ(Names(program.Registry.StartOrder()), c.started);
        std::vector<std::string> expected;
        for (const std::string& name : c.started)
            expected.push_back("init " + name);
        for (auto it = c.started.rbegin(); it != c.started.rend(); ++it)
            expected.push_back("fini " + *it);
        program.Registry.Finalize();
        program.Registry.Finalize();   // nor stops twice
        EXPECT_EQ(program.Log, expected);
        EXPECT_EQ(Names(program.Registry.StopOrder()), std::vector<std::string>(c.started.rbegin(), c.started.rend()));
    }
}

TEST(Units, AFailedStartLeavesTheStartedOnesToStop)
{
    TFakeProgram program({{"A", {}}, {"Broken", {"A"}, true}, {"C", {"Broken"}}, {"D", {}}});
    try {
        program.Registry.Initialize();
        ADD_FAILURE();
    } catch (const EInvalidOperation& e) {
        EXPECT_STREQ(e.what(), "cannot start Broken");
    }
    program.Registry.Finalize();
    EXPECT_EQ(program.Log, (std::vector<std::string>{"init A", "fini A"}));
}

TEST(Units, UnitsInACircleAndTwoProgramUnitsAreErrors)
{
    struct Case {
        std::vector<TFakeUnit> table;
        const char* message;
    };
    const Case cases[] = {
        {{{"A", {"B"}}, {"B", {"C"}}, {"C", {"A"}}, {"D", {}}}, "Circular unit reference: A -> B -> C -> A"},
        {{{"A", {}}, {"First", {"A"}, false, true}, {"Second", {}, false, true}}, "Two program units: First and Second"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        TFakeProgram program(c.table);
        try {
            program.Registry.Initialize();
            ADD_FAILURE();
        } catch (const EInvalidOperation& e) {
            EXPECT_STREQ(e.what(), c.message);
        }
        EXPECT_TRUE(program.Log.empty());
    }
}

TEST(Units, TheProgramsOwnUnitsHaveStarted)
{
    // The test programs start their units as every program does: OLE is up on this thread (its
    // one owner initialised it) and the application window exists to be woken.
    EXPECT_TRUE(ComObjUnit.Initialized());
    HRESULT again = OleInitialize(nullptr);
    EXPECT_EQ(again, S_FALSE);
    if (SUCCEEDED(again))
        OleUninitialize();
    HWND wake = TThread::WakeWindow();
    EXPECT_NE(wake, nullptr);
    EXPECT_EQ(wake, Application->Handle());
}

TEST(Halt, EndsInOrderWithItsExitCode)
{
    // The forms go first (an exit procedure registered after the application object still finds
    // them gone), then the exit procedures and the exit hook, then the units in reverse order of
    // their start; the process ends with the code given.
    const std::wstring exe = TestProgramFolder() + L"classlib_child.exe";
    struct Case {
        const wchar_t* args;
        DWORD code;
        std::vector<std::string> lines;
    };
    const std::vector<std::string> ordered = {"init A", "init C", "init B", "main routine ends", "form destroyed",
                                              "exit procedure, forms gone", "exit hook", "fini B", "fini C", "fini A"};
    const Case cases[] = {
        {L"halt 5", 5, ordered},
        {L"halt 0", 0, ordered},
        {L"run 7", 7, ordered},   // RunProgram: the main routine's result through Halt
        // A Halt while the program ends runs each step not yet run, once, and ends with its code.
        {L"halt-in exit", 9,
         {"init A", "init C", "init B", "main routine ends", "form destroyed", "exit procedure halts",
          "exit procedure, forms gone", "exit hook", "fini B", "fini C", "fini A"}},
        {L"halt-in hook", 9,
         {"init A", "init C", "init B", "main routine ends", "form destroyed", "exit procedure, forms gone",
          "exit hook halts", "fini B", "fini C", "fini A"}},
        {L"halt-in unit", 9,
         {"init A", "init C", "init B", "main routine ends", "form destroyed", "exit procedure, forms gone",
          "exit hook", "fini B", "fini C halts", "fini A"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.args, c.args + wcslen(c.args)));
        TChildResult r = RunChild(exe, L"\"" + exe + L"\" " + c.args);
        ASSERT_TRUE(r.Started) << "start error " << r.StartError;
        EXPECT_FALSE(r.TimedOut);
        EXPECT_EQ(r.ExitCode, c.code);
        EXPECT_EQ(Lines(r.Output), c.lines);
    }
}
