// Runs the start-up procedure and the host-argument parse on this process's own command line,
// or (with KV_RUN_MAIN set) the whole main routine and the program's orderly end, whose window it
// closes once the message loop runs, and prints what they produced, one "key=value" line each,
// for the tests that start it with crafted command lines. After the start-up procedure alone it
// also prints the skin and language it chose.
#include "KVSkinEngine.h"
#include "MultiLang.h"
#include "SysConfigs.h"
#include "System.h"
#include "WebBrowser.h"

#include <wininet.h>

#include <string>

namespace {

// An exit procedure that leaves the control word changed, as the main form's creation does:
// the exit hook, which runs after the exit procedures, must put the saved word back.
void ChangeControlWord()
{
    Set8087CW(0x133F);
}

// Ends the message loop once it runs.
void CALLBACK QuitLoop(HWND, UINT, UINT_PTR id, DWORD)
{
    KillTimer(nullptr, id);
    PostQuitMessage(0);
}

std::string Line(const std::string& key, const std::string& value)
{
    return key + "=" + value + "\n";
}

} // namespace

int main()
{
    std::string out;
    InitializeUnits();
    if (GetEnvironmentVariableA("KV_RUN_MAIN", nullptr, 0)) {
        WORD before = Get8087CW();
        AddExitProc(&ChangeControlWord);
        SetTimer(nullptr, 0, 100, &QuitLoop);
        int code = RunWebBrowser();
        // The end that Halt runs, without ending the process: the settings are read below.
        AnsiString iniPath = IniPath;
        ExitProgram();
        out += Line("exit", std::to_string(code));
        out += Line("fpu", Get8087CW() == before ? "restored" : "changed");
        out += Line("ended", IniPath.empty() && Config.FileName.empty() ? "yes" : "no");
        IniPath = iniPath;
        Config = TConfig::Create(AnsiToWide(iniPath));
    } else {
        StartUp();
        TLanguageItem* language = LanguageMgr()->Current();
        out += Line("languages", std::to_string(LanguageMgr()->List()->Count()));
        out += Line("language", language ? language->Id() : "none");
        out += Line("langid", std::to_string(SkinEngine->LangID()));
        out += Line("newpage", UTF8Encode(GetLangString(L"INF_Browser_NewPage", L"New tab")));
        out += Line("skinfiles", std::to_string(SkinEngine->Files()->Count()));
        out += Line("skinfolder", UTF8Encode(static_cast<TKVFileSkinReader*>(SkinEngine->Reader())->SkinFolder()));
        // The skin names of the navigation bar and the site menu, found among the loaded items
        // (FindItem loads nothing).
        std::string found;
        for (const char* name : {"NavPanel", "AddressEdit", "btnBrowser_GoBackIcon", "btnBrowser_GoForwardIcon",
                                 "btnMediaLib_GoHomeIcon", "btnBrowser_RefreshIcon", "btnMediaLib_FavIcon",
                                 "btnMediaLib_MenuBack", "btnMediaLib_MenuItem", "btnMediaLib_MenuIcon",
                                 "btnMediaLib_MenuCheck", "Panel", "Edit"})
            if (SkinEngine->FindItem(name))
                found += std::string(found.empty() ? "" : ",") + name;
        out += Line("items", found);
    }
    out += Line("ini", IniPath);
    out += Line("config", UTF8Encode(Config.FileName));
    out += Line("home", Config.ReadString("BrowserSettings", "BrowserHomePage", DefaultHomePage));
    out += Line("destroy", std::to_string(Config.ReadInteger(L"OptionSetting", L"BrowserSelfDestroyTime", 20000)));

    HWND host = nullptr;
    Integer tag = 0;
    AnsiString url = "unset";
    try {
        if (ParseHostArguments(host, tag, url)) {
            out += Line("args", "read");
            out += Line("host", std::to_string(reinterpret_cast<LONG_PTR>(host)));
            out += Line("window", IsWindow(host) ? "yes" : "no");
            out += Line("tag", std::to_string(tag));
            out += Line("url", url);
            char cookies[4096] = {};
            DWORD size = sizeof cookies;
            if (!url.empty() && InternetGetCookieA(url.c_str(), nullptr, cookies, &size))
                out += Line("cookies", cookies);
        } else {
            out += Line("args", "none");
            out += Line("url", url);
        }
    } catch (const EConvertError& e) {
        out += Line("error", e.Message());
        out += Line("host", std::to_string(reinterpret_cast<LONG_PTR>(host)));
    }

    DWORD done = 0;
    WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), out.data(), static_cast<DWORD>(out.size()), &done, nullptr);
    return 0;
}
