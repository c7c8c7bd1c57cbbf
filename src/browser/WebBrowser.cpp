#include "WebBrowser.h"

#include "ColorBlend.h"
#include "ComObj.h"
#include "Forms.h"
#include "GDIPOBJ.h"
#include "GPGraphics.h"
#include "KVNCScrlbr.h"
#include "KVSkinButton.h"
#include "KVSkinEngine.h"
#include "MultiLang.h"
#include "SysConfigs.h"
#include "System.h"
#include "WebPage.h"
#include "WideFileUtils.h"

AnsiString IniPath;
WORD SavedFPUControlWord = 0;

// The program module, which forgets the settings path when the program ends. It names every
// unit of the program in the order they start (they stop in the reverse order): the base
// utilities, GDI+ and the picture classes, the scroll-bar atom, the blending routines, the skin
// engine; the application object and the animator thread, which uses it and the engine; the
// skinned button's cursors; the settings, whose stop flushes the profile cache after COM is
// gone; COM last.
TProgramUnit WebBrowserUnit("WebBrowser",
                            {&WideFileUtilsUnit, &GDIPOBJUnit, &GPGraphicsUnit, &KVNCScrlbrUnit, &ColorBlendUnit,
                             &KVSkinEngineUnit, &FormsUnit, &KVSkinEngineAnimatorsUnit, &KVSkinButtonUnit,
                             &SysConfigsUnit, &ComObjUnit},
                            {}, [] { IniPath.clear(); });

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

    // The skin: the folder "Skin" (relative to the current directory) reloads the default file,
    // then the skin "ENG" of the program's folder and the window's own file. A missing skin
    // leaves the controls drawing without one; nothing is reported.
    SkinEngine->SetSkinFolder(AnsiString("Skin"));
    SkinEngine->SelectSkin("ENG");
    SkinEngine->LoadSkinFile("MediaLib.xml");

    // The languages; with an export switch on the command line the language file is written
    // here and the program ends, before any window exists.
    LoadLanguages(L"Languages\\*.dat");
    // The configured language; none when the key is empty or names no language.
    SelectLanguage(Config.ReadString("System", "DefLanguage", ""));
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
