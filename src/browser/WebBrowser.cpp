#include "WebBrowser.h"

#include "ComObj.h"
#include "MultiLang.h"
#include "SysConfigs.h"
#include "System.h"
#include "WebPage.h"
#include "WideFileUtils.h"

AnsiString IniPath;
WORD SavedFPUControlWord = 0;

// The program module: it stands on the settings and on COM, and forgets the settings path when
// the program ends.
TUnit WebBrowserUnit("WebBrowser", {&SysConfigsUnit, &ComObjUnit}, {}, [] { IniPath.clear(); });

void StartUp()
{
    SavedFPUControlWord = Get8087CW();

    AnsiString argument = ParamStr(4);
    if (!argument.empty())
        IniPath = argument;
    else
        IniPath = WideToAnsi(WideIncludeTrailingPathDelimiter(GetCommonAppDataFolder(L"Quillmoor Reelwarp Studio")) +
                             L"ReelwarpStudio.ini");
    Config = TConfig::Create(AnsiToWide(IniPath));

    // Not built yet: the skin steps before the languages, which need the skin engine:
    // SkinEngine's SetSkinFolder("Skin"), SelectSkin("ENG") and LoadSkinFile("MediaLib.xml").

    // The languages; with an export switch on the command line the language file is written
    // here and the program ends, before any window exists.
    LoadLanguages(L"Languages\\*.dat");
    // Not built yet: SelectLanguage with Config.ReadString("System", "DefLanguage", ""), which
    // the window's translation at creation goes with.
}

void RestoreFPU()
{
    Set8087CW(SavedFPUControlWord);
}

int RunWebBrowser()
{
    InitProc = &StartUp;
    ExitProc = &RestoreFPU;
    Application->Initialize();
    Application->SetTitle("Quillmoor WebBrowser");
    try {
        // Its window comes while the form resource is read: the host arguments are parsed and
        // the host hears of the window before the form's creation handler runs.
        TfrmWebPage* frmWebPage = nullptr;
        Application->CreateForm(frmWebPage);
    } catch (const Exception& e) {
        // No window without it (a host tag that is no integer): the error is shown and the
        // program ends.
        Application->ShowException(e);
        return 1;
    }
    Application->Run();
    return 0;
}
