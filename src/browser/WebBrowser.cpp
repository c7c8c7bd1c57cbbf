#include "WebBrowser.h"

#include "ComObj.h"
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

    // Not built yet: the skin and language steps, which need the skin engine and the language
    // manager: SkinEngine's SetSkinFolder("Skin"), SelectSkin("ENG") and
    // LoadSkinFile("MediaLib.xml"), then LoadLanguages("Languages\\*.dat") (which ends the
    // program after a language-file export) and SelectLanguage with
    // Config.ReadString("System", "DefLanguage", "").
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
