// A second process for the class library's tests. Its first argument names what it does:
//
//   halt <code>          starts the units, makes a form and an exit procedure, and ends with
//                        Halt(code); every step of the end prints a line
//   run <code>           the same through RunProgram, whose main routine returns code
//   halt-in <step>       the same as halt 3, with a Halt(9) in one step of the end: "exit" (an
//                        exit procedure added last), "hook" (the exit hook) or "unit" (C's stop)
//   unfreed              a component that goes without Free
//   messages <hwnd>...   sends and posts every private message number, with junk parameters,
//                        to each window (numbers as decimal handles)
//   release <app> <wnd>  posts CM_RELEASE for window wnd to the application window app
#include "Controls.h"
#include "Forms.h"

#include <cstdlib>
#include <string>

namespace {

void Say(const std::string& line)
{
    std::string text = line + "\n";
    DWORD done = 0;
    WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), text.data(), static_cast<DWORD>(text.size()), &done, nullptr);
}

[[noreturn]] void HaltAgain(const char* step)
{
    Say(std::string(step) + " halts");
    Halt(9);
}

bool HaltInUnit = false;

// Three units: B uses C, which is registered after it; C uses A.
extern TUnit UnitC;
TUnit UnitA("A", {}, [] { Say("init A"); }, [] { Say("fini A"); });
TUnit UnitB("B", {&UnitC}, [] { Say("init B"); }, [] { Say("fini B"); });
TUnit UnitC("C", {&UnitA}, [] { Say("init C"); }, [] {
    if (HaltInUnit)
        HaltAgain("fini C");
    Say("fini C");
});

// A form owned by the application, which says when it goes.
void MakeForm()
{
    TForm* form = New<TForm>(Application.Get(), TCreateNew{});
    form->OnDestroy = TNotifyEvent::FromFunction([](TObject*) { Say("form destroyed"); });
}

// Registered after the application object exists: still runs after the forms are gone.
void ExitProcedure()
{
    Say(Application->ComponentCount() == 0 ? "exit procedure, forms gone" : "exit procedure, forms alive");
}

void ExitHook()
{
    Say("exit hook");
}

int Code = 0;

int MainRoutine()
{
    MakeForm();
    AddExitProc(&ExitProcedure);
    ExitProc = &ExitHook;
    Say("main routine ends");
    return Code;
}

HWND WindowArg(const char* text)
{
    return reinterpret_cast<HWND>(static_cast<LONG_PTR>(std::strtoll(text, nullptr, 10)));
}

} // namespace

int main(int argc, char** argv)
{
    std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "halt" && argc > 2) {
        InitializeUnits();
        Code = std::atoi(argv[2]);
        MainRoutine();
        Halt(Code);
    }
    if (mode == "run" && argc > 2) {
        Code = std::atoi(argv[2]);
        RunProgram(&MainRoutine);
    }
    if (mode == "halt-in" && argc > 2) {
        std::string step = argv[2];
        InitializeUnits();
        MainRoutine();
        if (step == "exit")
            AddExitProc([] { HaltAgain("exit procedure"); });
        if (step == "hook")
            ExitProc = [] { HaltAgain("exit hook"); };
        HaltInUnit = step == "unit";
        Halt(3);
    }
    if (mode == "unfreed") {
        {
            TComponent component(nullptr);
            component.SetName("Lost");
        }
        Say("not reported");
        return 0;
    }
    if (mode == "messages") {
        // Junk: a parameter that would be a pointer near address 0, so a handler that followed
        // it would fault at once.
        for (UINT msg = CM_BASE; msg < CN_BASE + WM_USER; ++msg)
            for (int i = 2; i < argc; ++i) {
                DWORD_PTR result = 0;
                SendMessageTimeoutA(WindowArg(argv[i]), msg, 0x10, 0x10, SMTO_NORMAL, 5000, &result);
                PostMessageA(WindowArg(argv[i]), msg, 0x10, 0x10);
            }
        Say("sent");
        return 0;
    }
    if (mode == "release" && argc > 3) {
        PostMessageA(WindowArg(argv[2]), CM_RELEASE, 0, reinterpret_cast<LPARAM>(WindowArg(argv[3])));
        Say("posted");
        return 0;
    }
    return 2;
}
