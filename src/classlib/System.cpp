/*
 * Finds classes by name, dispatches messages along the class chain, manages the lifetime of
 * counted objects and runs the program's units from start to end. RunProgram initialises the
 * units, calls the main routine and passes its result to Halt, which runs the remaining end steps
 * and leaves the process. Units start after the units they use and stop in reverse order. The end
 * steps share lists and pointers that are emptied as they are used, so the end can be entered
 * again from within a step.
 */
#include "System.h"
#include "TypInfo.h"

#include <algorithm>
#include <cstdlib>
#include <map>
#include <mutex>

namespace {

// Orders names without regard to ASCII case, so TObject and TOBJECT are the same key.
struct NameLess {
    bool operator()(const AnsiString& a, const AnsiString& b) const { return CompareText(a, b) < 0; }
};

struct Registry {
    std::mutex Lock;
    std::map<AnsiString, TClass, NameLess> Classes;
};

// Built on the first call, so classes can register from static initialisers whatever order those
// run in.
Registry& TheRegistry()
{
    static Registry r;
    return r;
}

} // namespace

bool TClassInfo::InheritsFrom(TClass other) const
{
    for (TClass c = this; c; c = c->Parent)
        if (c == other)
            return true;
    return false;
}

// Searches the nearest class first, so a derived handler hides an inherited one for the same
// message. The binary search needs each class's Messages sorted by ascending message number.
const TMessageHandler* TClassInfo::FindMessage(UINT msg) const
{
    for (TClass c = this; c; c = c->Parent) {
        auto it = std::lower_bound(c->Messages.begin(), c->Messages.end(), msg,
                                   [](const auto& e, UINT m) { return e.first < m; });
        if (it != c->Messages.end() && it->first == msg)
            return &it->second;
    }
    return nullptr;
}

void RegisterClass(TClass cls)
{
    Registry& r = TheRegistry();
    std::lock_guard<std::mutex> guard(r.Lock);
    // emplace keeps an existing entry: the first class registered under a name stays, and a later
    // one is ignored.
    r.Classes.emplace(cls->Name, cls);
}

TClass GetClass(std::string_view name)
{
    Registry& r = TheRegistry();
    std::lock_guard<std::mutex> guard(r.Lock);
    auto it = r.Classes.find(AnsiString(name));
    return it == r.Classes.end() ? nullptr : it->second;
}

TClass FindClass(std::string_view name)
{
    TClass c = GetClass(name);
    if (!c)
        throw EClassNotFound(Format("Class %s not found", AnsiString(name)));
    return c;
}

TClass TObject::StaticClass()
{
    static TClassInfo info = [] {
        TClassInfo i;
        i.Name = "TObject";
        return i;
    }();
    return &info;
}

void TObject::Dispatch(TMessage& message)
{
    if (const TMessageHandler* h = ClassType()->FindMessage(message.Msg))
        (*h)(this, message);
    else
        DefaultHandler(message);
}

KV_REGISTER(TInterfacedObject, c)
{
    (void)c;
}

// Clears the target here too, because an object may be destroyed without passing through Release.
TInterfacedObject::~TInterfacedObject()
{
    if (FWeak) {
        FWeak->Target = nullptr;
        FWeak->Drop();
    }
}

ULONG TInterfacedObject::Release()
{
    // The new count is kept in a local, since FRefCount no longer exists once the object has
    // deleted itself.
    long n = --FRefCount;
    if (n == 0) {
        // Weak links read empty from here on, also while the destructors run.
        if (FWeak)
            FWeak->Target = nullptr;
        delete this;
    }
    return static_cast<ULONG>(n);
}

TWeakBlock* TInterfacedObject::WeakBlock()
{
    if (!FWeak) {
        FWeak = new TWeakBlock;
        FWeak->Target = this;
    }
    return FWeak;
}

// ---------------------------------------------------------------------------------------------
// Units

namespace {

// Inside a catch block: the exception being handled goes to the debugger output.
void ReportQuietly(const char* what, const char* name)
{
    OutputDebugStringA(Format("%s %s: %s", what, name, ExceptionMessage(std::current_exception())).c_str());
}

} // namespace

TUnitRegistry& Units()
{
    static TUnitRegistry registry;
    return registry;
}

// Only records the unit's address; its initialise step waits for Visit. The unit must therefore
// outlive its use by the registry.
TUnit::TUnit(const char* name, std::vector<const TUnit*> uses, TProc initialize, TProc finalize,
             TUnitRegistry* registry)
    : FName(name), FUses(std::move(uses)), FInitialize(std::move(initialize)), FFinalize(std::move(finalize))
{
    (registry ? *registry : Units()).FUnits.push_back(this);
}

TProgramUnit::TProgramUnit(const char* name, std::vector<const TUnit*> uses, TProc initialize, TProc finalize,
                           TUnitRegistry* registry)
    : TUnit(name, std::move(uses), std::move(initialize), std::move(finalize), registry)
{
    (registry ? *registry : Units()).FPrograms.push_back(this);
}

// Depth first: if A uses B and C, and B uses C, the starting order is C, B, A. The second arrival
// at C returns at once.
void TUnitRegistry::Visit(TUnit* unit, std::vector<TUnit*>& path)
{
    if (unit->FInitialized)
        return;
    // path holds the units whose used units are still being visited, so meeting one again is a
    // circle. A using B using A reports A -> B -> A.
    if (std::find(path.begin(), path.end(), unit) != path.end()) {
        AnsiString circle;
        for (auto it = std::find(path.begin(), path.end(), unit); it != path.end(); ++it)
            circle += AnsiString((*it)->FName) + " -> ";
        throw EInvalidOperation(Format("Circular unit reference: %s%s", circle, unit->FName));
    }
    path.push_back(unit);
    for (const TUnit* used : unit->FUses)
        if (used)
            Visit(const_cast<TUnit*>(used), path);
    path.pop_back();
    if (unit->FInitialize)
        unit->FInitialize();
    // Reached only if the initialise step did not throw. A unit that failed is not in FStarted and
    // so is not finalised, while those started before it are.
    unit->FInitialized = true;
    FStarted.push_back(unit);
}

void TUnitRegistry::Initialize()
{
    if (FPrograms.size() > 1)
        throw EInvalidOperation(Format("Two program units: %s and %s", FPrograms[0]->FName, FPrograms[1]->FName));
    FStopped.clear();
    std::vector<TUnit*> path;
    for (TUnit* program : FPrograms)
        Visit(program, path);
    // An index keeps working if an initialise step adds a unit and FUnits reallocates; an iterator
    // would not.
    for (size_t i = 0; i < FUnits.size(); ++i)
        Visit(FUnits[i], path);
}

void TUnitRegistry::Finalize()
{
    // Each unit leaves the list before its finalise step runs, so a nested call from that step,
    // for instance through Halt, continues with the units that remain.
    while (!FStarted.empty()) {
        TUnit* unit = FStarted.back();
        FStarted.pop_back();
        unit->FInitialized = false;
        FStopped.push_back(unit);
        if (!unit->FFinalize)
            continue;
        try {
            unit->FFinalize();
        } catch (...) {
            ReportQuietly("Exception in the finalisation of unit", unit->FName);
        }
    }
}

// ---------------------------------------------------------------------------------------------
// The program's start and end

void (*InitProc)() = nullptr;
void (*ExitProc)() = nullptr;
void (*DoneApplicationProc)() = nullptr;

namespace {

std::vector<void (*)()>& ExitProcs()
{
    static std::vector<void (*)()> procs;
    return procs;
}

void RunQuietly(void (*proc)())
{
    try {
        proc();
    } catch (...) {
        // The program is ending; one failing step must not keep the rest from running.
        ReportQuietly("Exception at the end of the", "program");
    }
}

// Set once the end has begun, which turns a later ExitProgram into a no-op.
bool Ending = false;

} // namespace

void AddExitProc(void (*proc)())
{
    if (proc)
        ExitProcs().push_back(proc);
}

void CallExitProcs()
{
    std::vector<void (*)()>& procs = ExitProcs();
    // Last added runs first. The list is checked again after each call, so a procedure added by a
    // running one is also called, before ExitProc.
    while (!procs.empty()) {
        void (*proc)() = procs.back();
        procs.pop_back();
        RunQuietly(proc);
    }
    if (void (*proc)() = std::exchange(ExitProc, nullptr))
        RunQuietly(proc);
}

namespace {

// Runs the steps of the end that have not run yet. Each step is taken off before it runs, so a
// Halt inside one goes on with the next, and no step runs twice.
void RunRemainingEnd()
{
    if (void (*done)() = std::exchange(DoneApplicationProc, nullptr))
        RunQuietly(done);
    CallExitProcs();
    // Units go last, so the procedures before them can still use what the units set up.
    FinalizeUnits();
}

} // namespace

// Runs the end steps but returns to the caller, unlike Halt, and does nothing on a second call.
void ExitProgram()
{
    if (!std::exchange(Ending, true))
        RunRemainingEnd();
}

// Does not test Ending: called from within an end step, it must still run the steps left and then
// exit with the given code.
void Halt(int exitCode)
{
    Ending = true;
    RunRemainingEnd();
    std::exit(exitCode);
}

// An exception from a unit's start or the main routine gives exit code 1. The message box comes
// before Halt, so the started units are finalised after the user closes it.
void RunProgram(int (*mainRoutine)())
{
    int code = 1;
    try {
        InitializeUnits();
        code = mainRoutine();
    } catch (...) {
        AnsiString text = ExceptionMessage(std::current_exception());
        OutputDebugStringA(text.c_str());
        MessageBoxA(nullptr, text.c_str(), "Error", MB_OK | MB_ICONSTOP | MB_TASKMODAL);
        code = 1;
    }
    Halt(code);
}
