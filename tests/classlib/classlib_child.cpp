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
//   plant <hwnd>...      gives each window a junk "KVClassLibControl" property and junk
//                        GWLP_USERDATA, then sends each WM_USER and WM_USER + 1001, posts each
//                        a key press and sends each a WM_COMMAND naming each other window
//   send|post <hwnd> <msg> <wParam> <lParam>
//                        sends (or posts) one message (numbers as decimals)
#include "Controls.h"
#include "Forms.h"

#include <cstdlib>
#include <string>
#include <vector>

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

// Near address 0: whoever followed it as a pointer would fault at once.
constexpr LONG_PTR Junk = 0x10;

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
        for (UINT msg = CM_BASE; msg < CN_BASE + WM_USER; ++msg)
            for (int i = 2; i < argc; ++i) {
                DWORD_PTR result = 0;
                SendMessageTimeoutA(WindowArg(argv[i]), msg, Junk, Junk, SMTO_NORMAL, 5000, &result);
                PostMessageA(WindowArg(argv[i]), msg, Junk, Junk);
            }
        Say("sent");
        return 0;
    }
    if (mode == "plant") {
        std::vector<HWND> windows;
        for (int i = 2; i < argc; ++i)
            windows.push_back(WindowArg(argv[i]));
        for (HWND wnd : windows) {
            SetPropA(wnd, "KVClassLibControl", reinterpret_cast<HANDLE>(Junk));
            SetWindowLongPtrA(wnd, GWLP_USERDATA, Junk);
        }
        for (HWND wnd : windows) {
            for (UINT msg : {WM_USER, WM_USER + 1001}) {
                DWORD_PTR result = 0;
                SendMessageTimeoutA(wnd, msg, 0, 0, SMTO_NORMAL, 5000, &result);
            }
            PostMessageA(wnd, WM_KEYDOWN, 'A', 0x001E0001);
            PostMessageA(wnd, WM_KEYUP, 'A', static_cast<LPARAM>(0xC01E0001));
            for (HWND other : windows)
                if (other != wnd) {
                    DWORD_PTR result = 0;
                    SendMessageTimeoutA(wnd, WM_COMMAND, 0, reinterpret_cast<LPARAM>(other), SMTO_NORMAL, 5000, &result);
                }
        }
        Say("planted");
        return 0;
    }
    if ((mode == "send" || mode == "post") && argc > 5) {
        HWND wnd = WindowArg(argv[2]);
        auto msg = static_cast<UINT>(std::strtoul(argv[3], nullptr, 10));
        auto wParam = static_cast<WPARAM>(std::strtoull(argv[4], nullptr, 10));
        auto lParam = static_cast<LPARAM>(std::strtoll(argv[5], nullptr, 10));
        DWORD_PTR result = 0;
        bool done = mode == "post" ? PostMessageA(wnd, msg, wParam, lParam)
                                   : SendMessageTimeoutA(wnd, msg, wParam, lParam, SMTO_NORMAL, 10000, &result) != 0;
        Say(done ? "done" : "failed");
        return done ? 0 : 1;
    }
    if (mode == "release" && argc > 3) {
        PostMessageA(WindowArg(argv[2]), CM_RELEASE, 0, reinterpret_cast<LPARAM>(WindowArg(argv[3])));
        Say("posted");
        return 0;
    }
    return 2;
}
