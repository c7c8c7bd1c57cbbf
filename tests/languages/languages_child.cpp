// A second process for the languages tests, a program with form resources of its own. Its first
// argument names what it does:
//
//   order <mask>      loads the languages of mask, selects "OR", makes a form and ends through
//                     RunProgram; the form's end, the exit hook and a unit's end each print whether
//                     the language manager is still there
//   send <hwnd>       sends and posts the language messages with junk parameters to the window
//
// With any other arguments it starts as a program does: LoadLanguages("Languages\*.dat") (an
// export switch writes the file and ends the program; without one it prints "no export" and ends
// with code 3).
#include "LangTestForms.h"
#include "WideFileUtils.h"

#include <cstdlib>
#include <string>

namespace {

void Say(const std::string& line)
{
    std::string text = line + "\n";
    DWORD done = 0;
    WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), text.data(), static_cast<DWORD>(text.size()), &done, nullptr);
}

int ExportRoutine()
{
    LoadLanguages(L"Languages\\*.dat");
    Say("no export");
    return 3;
}

// The selected language's document, which lives exactly as long as the manager.
TWeakLink<IInterface> LanguageDocument;

void SayManager(const std::string& when)
{
    Say(when + (LanguageDocument.Alive() ? ": manager alive" : ": manager freed"));
}

bool OrderMode = false;
TUnit OrderUnit("LanguagesChildOrder", {}, {}, [] {
    if (OrderMode)
        SayManager("unit end");
});

int OrderRoutine()
{
    WideString mask = WideParamStr(2);
    LoadLanguages(mask);
    if (!SelectLanguage("OR"))
        return 2;
    LanguageDocument = LanguageMgr()->Current()->Document().get();
    TForm* form = New<TForm>(Application.Get(), TCreateNew{});
    form->OnDestroy = TNotifyEvent::FromFunction([](TObject*) {
        SayManager("form destroyed, text " + WideToAnsi(GetLangString(L"Text", L"none")));
    });
    ExitProc = [] { SayManager("exit hook"); };
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "order") {
        OrderMode = true;
        RunProgram(&OrderRoutine);
    }
    if (mode == "send" && argc > 2) {
        HWND wnd = reinterpret_cast<HWND>(static_cast<LONG_PTR>(std::strtoll(argv[2], nullptr, 10)));
        const LPARAM junk[] = {0, 1, 0x10, static_cast<LPARAM>(0xDEADBEEF), -1};
        for (UINT msg : {WM_LANGUAGECHANGED, WM_LANGUAGEQUERY})
            for (LPARAM value : junk) {
                DWORD_PTR result = 0;
                SendMessageTimeoutW(wnd, msg, static_cast<WPARAM>(value), value, SMTO_BLOCK, 5000, &result);
                PostMessageW(wnd, msg, static_cast<WPARAM>(value), value);
            }
        Say("sent");
        return 0;
    }
    RunProgram(&ExportRoutine);
}
