#include "WebBrowser.h"

#include "SysConfigs.h"
#include "System.h"
#include "WideFileUtils.h"

AnsiString IniPath;
WORD SavedFPUControlWord = 0;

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

    // The application object's initialisation runs InitProc. That object does not exist yet,
    // so its one step is taken here.
    if (void (*init)() = InitProc)
        init();

    // Not built yet, for want of the application object and the main form TfrmWebPage: the
    // application title "Quillmoor WebBrowser", the creation of TfrmWebPage from its form
    // resource (whose window parses the host arguments with ParseHostArguments) and the
    // message loop. Until then the program ends here, in the orderly way.

    CallExitProcs();
    return 0;
}
