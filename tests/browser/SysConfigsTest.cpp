// The settings record, the settings-file path chosen at start-up, the host arguments of the
// command line and the program's entry, the last ones in real child processes.
#include "SysConfigs.h"

#include "ChildProcess.h"
#include "WideFileUtils.h"

#include <gtest/gtest.h>

#include <map>
#include <shlobj.h>
#include <sstream>

namespace {

std::wstring Wide(const std::string& s)
{
    return AnsiToWide(s);
}

std::map<std::string, std::string> Fields(const std::string& output)
{
    std::map<std::string, std::string> fields;
    std::istringstream in(output);
    std::string line;
    while (std::getline(in, line)) {
        size_t eq = line.find('=');
        if (eq != std::string::npos)
            fields[line.substr(0, eq)] = line.substr(eq + 1);
    }
    return fields;
}

// Starts the start-up child with these arguments and returns what it printed; with runMain it
// runs the whole main routine. It runs in the folder, or in the test's current directory.
std::map<std::string, std::string> RunStartUp(const std::wstring& args, bool runMain = false,
                                              const std::wstring& folder = {})
{
    std::wstring exe = TestProgramFolder() + L"browser_startup_child.exe";
    std::vector<std::pair<std::wstring, std::wstring>> env;
    if (runMain)
        env.emplace_back(L"KV_RUN_MAIN", L"1");
    TChildResult r = RunChild(exe, L"\"" + exe + L"\" " + args, 30000, env, folder);
    EXPECT_TRUE(r.Started) << "start error " << r.StartError;
    EXPECT_FALSE(r.TimedOut);
    EXPECT_EQ(r.ExitCode, 0u);
    return Fields(r.Output);
}

std::wstring CommonAppData()
{
    wchar_t folder[MAX_PATH + 1] = {};
    SHGetSpecialFolderPathW(nullptr, folder, CSIDL_COMMON_APPDATA, FALSE);
    return folder;
}

// A real window for the child to find by its handle.
class THostWindow {
public:
    THostWindow()
        : FWnd(CreateWindowExW(0, L"STATIC", L"host", WS_OVERLAPPEDWINDOW, 0, 0, 100, 100, nullptr, nullptr,
                               GetModuleHandleW(nullptr), nullptr))
    {
    }
    ~THostWindow() { DestroyWindow(FWnd); }
    HWND Handle() const { return FWnd; }
    std::string Number() const { return std::to_string(reinterpret_cast<LONG_PTR>(FWnd)); }

private:
    HWND FWnd;
};

// Held by the tests that remove the settings folder and look for it to be made again, so that
// two test processes never do that at the same time.
class TSettingsFolderLock {
public:
    TSettingsFolderLock() : FMutex(CreateMutexW(nullptr, FALSE, L"Local\\QuillmoorSettingsFolderTest"))
    {
        WaitForSingleObject(FMutex, 60000);
    }
    ~TSettingsFolderLock()
    {
        ReleaseMutex(FMutex);
        CloseHandle(FMutex);
    }

private:
    HANDLE FMutex;
};

} // namespace

TEST(SysConfigs, CookieListItems)
{
    struct Case {
        const char* list;
        std::vector<AnsiString> items;
    };
    const Case cases[] = {
        {"sid=1; lang=en", {"sid=1", "lang=en"}},
        {";;a=1;", {"a=1"}},
        {"a=1\r\nb=2\nc=3", {"a=1", "b=2", "c=3"}},
        {"   a=1 ;  b", {"a=1 ", "b"}},
        {"q='x;y';r=\"p;q\";s=1", {"q='x;y'", "r=\"p;q\"", "s=1"}},
        {"u=\"open;to the end", {"u=\"open;to the end"}},
        {"", {}},
        {" ; ", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.list);
        EXPECT_EQ(SplitCookieList(c.list), c.items);
    }
}

TEST(SysConfigs, SettingsRecordReadsItsFile)
{
    TTempFolder temp;
    WideString file = temp.WriteFile(L"s.ini",
                                     "[OptionSetting]\r\nBrowserSelfDestroyTime=0x3E8\r\n"
                                     "[RecommendSite]\r\nCount=2\r\nSite0=http://a.test/\r\n");
    TConfig config = TConfig::Create(file);
    EXPECT_EQ(config.FileName, file);
    EXPECT_EQ(config.ReadInteger(L"OptionSetting", L"BrowserSelfDestroyTime", 20000), 1000);
    EXPECT_EQ(config.ReadInteger(L"RecommendSite", L"Count", 0), 2);
    EXPECT_EQ(config.ReadString("RecommendSite", "Site0", DefaultSiteHost), "http://a.test/");
    EXPECT_EQ(config.ReadString("RecommendSite", "Site1", DefaultSiteHost), DefaultSiteHost);
    EXPECT_EQ(config.ReadString("BrowserSettings", "BrowserHomePage", DefaultHomePage), DefaultHomePage);
    config.Flush();

    TConfig none;   // no file: every read gives its default, and flushing does nothing
    EXPECT_EQ(none.ReadInteger(L"OptionSetting", L"BrowserSelfDestroyTime", 20000), 20000);
    none.Flush();
}

TEST(SysConfigs, BuiltInSettings)
{
    EXPECT_EQ(AnsiString(DefaultHomePage), "http://www." + AnsiString(MediaSiteHost) + "/?f=rwf");
    EXPECT_NE(AnsiString(MediaSiteName), "");
    EXPECT_NE(AnsiString(DefaultSiteHost), "");
}

TEST(SysConfigs, CommonAppDataFolderMakesOneLevel)
{
    WideString base = CommonAppData();
    ASSERT_FALSE(base.empty());
    WideString sub = L"Quillmoor test " + std::to_wstring(GetCurrentProcessId());
    WideString made = GetCommonAppDataFolder(sub);
    EXPECT_EQ(made, WideIncludeTrailingPathDelimiter(base) + sub);
    EXPECT_TRUE(WideDirectoryExists(made));
    EXPECT_EQ(GetCommonAppDataFolder(sub), made);   // already there: used as it is
    EXPECT_TRUE(RemoveDirectoryW(made.c_str()));

    // A missing parent is not made; the path comes back all the same.
    WideString deep = GetCommonAppDataFolder(sub + L"\\below");
    EXPECT_EQ(deep, WideIncludeTrailingPathDelimiter(base) + sub + L"\\below");
    EXPECT_FALSE(WideDirectoryExists(deep));
}

TEST(StartUp, SettingsPathFromTheFourthArgument)
{
    TTempFolder temp;
    WideString ini = temp.WriteFile(L"Reel Studio.ini",
                                    "[BrowserSettings]\r\nBrowserHomePage=http://home.test/\r\n"
                                    "[OptionSetting]\r\nBrowserSelfDestroyTime=0x10\r\n");
    const std::string iniA = WideToAnsi(ini);
    const std::string longUrl = "http://long.test/" + std::string(5000, 'u') + "WBCOOKIEk=" + std::string(300, 'c');
    struct Case {
        std::wstring args;
        std::string ini;
    };
    const Case cases[] = {
        {L"0 0 http://x.test/ \"" + ini + L"\"", iniA},
        {L"abc def ghi \"" + ini + L"\"", iniA},
        // A start URL longer than any fixed buffer does not shift the settings path.
        {L"0 0 " + Wide(longUrl) + L" \"" + ini + L"\"", iniA},
        {L"0 0 \"http://x.test/a b\" \"" + ini + L"\" extra", iniA},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(WideToAnsi(c.args.substr(0, 80)));
        auto f = RunStartUp(c.args);
        EXPECT_EQ(f["ini"], c.ini);
        EXPECT_EQ(f["config"], UTF8Encode(AnsiToWide(c.ini)));
        EXPECT_EQ(f["home"], "http://home.test/");
        EXPECT_EQ(f["destroy"], "16");
    }
}

TEST(StartUp, DefaultSettingsPathInCommonAppData)
{
    TSettingsFolderLock lock;
    WideString folder = WideIncludeTrailingPathDelimiter(CommonAppData()) + L"Quillmoor Reelwarp Studio";
    RemoveDirectoryW(folder.c_str());   // made again by the start-up when it is empty and gone
    const std::string expected = WideToAnsi(folder) + "\\ReelwarpStudio.ini";
    for (const std::wstring args : {L"", L"0 0 http://x.test/", L"0 0 http://x.test/ \"\""}) {
        SCOPED_TRACE(WideToAnsi(args));
        auto f = RunStartUp(args);
        EXPECT_EQ(f["ini"], expected);
        EXPECT_TRUE(WideDirectoryExists(folder));
        EXPECT_EQ(f["home"], DefaultHomePage);   // no file there: every read gives its default
        EXPECT_EQ(f["destroy"], "20000");
    }
    // A bare file name goes to the profile functions as it is.
    auto f = RunStartUp(L"0 0 x bare.ini");
    EXPECT_EQ(f["ini"], "bare.ini");
    EXPECT_EQ(f["config"], "bare.ini");
}

TEST(StartUp, SkinAndLanguage)
{
    // Started in the program's folder, as the host starts it: the skin "ENG" with the window's
    // skin file, the languages of "Languages\*.dat" and the language [System] DefLanguage names,
    // whose identifier the skin engine gets.
    TTempFolder temp;
    const std::string allItems = "NavPanel,AddressEdit,btnBrowser_GoBackIcon,btnBrowser_GoForwardIcon,"
                                 "btnMediaLib_GoHomeIcon,btnBrowser_RefreshIcon,btnMediaLib_FavIcon,"
                                 "btnMediaLib_MenuBack,btnMediaLib_MenuItem,btnMediaLib_MenuIcon,"
                                 "btnMediaLib_MenuCheck,Panel,Edit";
    struct Case {
        std::string settings;
        std::wstring folder;   // the current directory
        std::string languages, language, langId, newPage;
    };
    const std::wstring bin = TestProgramFolder();
    const Case cases[] = {
        {"[System]\r\nDefLanguage=DE\r\n", bin, "2", "DE", "1031", "Neuer Tab"},
        {"[System]\r\nDefLanguage=en\r\n", bin, "2", "EN", "1033", "New tab"},
        {"[System]\r\nDefLanguage=\r\n", bin, "2", "none", "0", "New tab"},
        {"[BrowserSettings]\r\n", bin, "2", "none", "0", "New tab"},
        {"[System]\r\nDefLanguage=XX\r\n", bin, "2", "none", "0", "New tab"},
        // The language files are looked for from the current directory; the skin "ENG" is the
        // program's own wherever it runs.
        {"[System]\r\nDefLanguage=DE\r\n", temp.Path(), "0", "none", "0", "New tab"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.settings + " in " + WideToAnsi(c.folder));
        WideString ini = temp.WriteFile(L"s.ini", c.settings);
        auto f = RunStartUp(L"0 0 about:blank \"" + ini + L"\"", false, c.folder);
        EXPECT_EQ(f["languages"], c.languages);
        EXPECT_EQ(f["language"], c.language);
        EXPECT_EQ(f["langid"], c.langId);
        EXPECT_EQ(f["newpage"], c.newPage);
        EXPECT_EQ(f["skinfiles"], "2");   // "Controls" and "MediaLib.xml"
        EXPECT_EQ(f["skinfolder"], UTF8Encode(bin + L"Skin\\ENG"));
        EXPECT_EQ(f["items"], allItems);
    }
}

TEST(StartUp, MainRoutineEndsInOrder)
{
    // The main routine opens the window (whose creation masks the floating-point exceptions)
    // and runs the loop; once the loop ends, the exit procedures run before the exit hook, which
    // puts the start-up control word back, and then the units finalise: the settings unit empties
    // Config and the program module forgets the settings path.
    auto f = RunStartUp(L"", true);
    EXPECT_EQ(f["exit"], "0");
    EXPECT_EQ(f["fpu"], "restored");
    EXPECT_EQ(f["ended"], "yes");
}

TEST(HostArguments, ParsedFromARealCommandLine)
{
    THostWindow host;
    ASSERT_NE(host.Handle(), nullptr);
    const std::string h = host.Number();
    struct Case {
        std::wstring args;
        std::map<std::string, std::string> expected;
    };
    const Case cases[] = {
        {L"", {{"args", "none"}, {"url", "unset"}}},
        {L"abc 5 http://x.test/", {{"args", "none"}, {"url", "unset"}}},   // 2 and 3 ignored
        {Wide(h) + L" 7 http://x.test/", {{"args", "read"}, {"host", h}, {"window", "yes"}, {"tag", "7"}, {"url", "http://x.test/"}}},
        {Wide(h) + L" -3 \"http://cookies.test/pWBCOOKIEsid=1; lang=en\"",
         {{"host", h}, {"tag", "-3"}, {"url", "http://cookies.test/p"}, {"cookies", "sid=1; lang=en"}}},
        {L"123456 0 http://x.test/", {{"args", "read"}, {"host", "123456"}, {"window", "no"}, {"url", "http://x.test/"}}},
        {L"1 2 about:blank", {{"args", "read"}, {"url", ""}}},
        {L"1 2 About:Blank", {{"url", "About:Blank"}}},   // only the exact text means no page
        {L"1 2 about:blankWBCOOKIEx=1", {{"url", ""}}},
        {L"$1F 0x10", {{"host", "31"}, {"tag", "16"}, {"url", ""}}},
        {L"\" 42 \" 1 http://x.test/", {{"host", "42"}, {"tag", "1"}}},   // blanks around the handle
        {L"-1 0 http://x.test/wbcookiea=1", {{"host", "-1"}, {"url", "http://x.test/wbcookiea=1"}}},   // marker case-sensitive
        {L"$10 x http://a.test/", {{"error", "'x' is not a valid integer value"}}},
        {L"1 \" \" http://a.test/", {{"error", "' ' is not a valid integer value"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(WideToAnsi(c.args));
        auto f = RunStartUp(c.args);
        for (const auto& [key, value] : c.expected)
            EXPECT_EQ(f[key], value) << key;
    }
}
