#include "SysConfigs.h"

#include "IniUtils.h"
#include "WideFileUtils.h"

#include <shlobj.h>
#include <wininet.h>

const char* const MediaSiteHost = "quillmoor.example";
const char* const DefaultHomePage = "http://www.quillmoor.example/?f=rwf";
const char* const MediaSiteName = "www.quillmoor.example";
const char* const DefaultSiteHost = "www.quillmoor.example";

TConfig Config;

// At the program's end the profile cache of the settings file is given back to the system.
TUnit SysConfigsUnit("SysConfigs", {&WideFileUtilsUnit}, {}, [] {
    Config.Flush();
    Config = TConfig{};
});

namespace {

// Sets one cookie item for the URL; the store's verdict is not looked at.
void SetCookieItem(const AnsiString& url, const AnsiString& item)
{
    size_t eq = item.find('=');
    if (eq == AnsiString::npos) {
        // No name: the store reads the item as it would a cookie header item.
        InternetSetCookieA(url.c_str(), nullptr, item.c_str());
        return;
    }
    AnsiString name = item.substr(0, eq);
    AnsiString value = item.substr(eq + 1);
    InternetSetCookieA(url.c_str(), name.c_str(), value.c_str());
}

} // namespace

Integer TConfig::ReadInteger(const WideString& section, const WideString& key, Integer def) const
{
    return ReadIniInteger(FileName, section, key, def);
}

AnsiString TConfig::ReadString(const AnsiString& section, const AnsiString& key, const AnsiString& def) const
{
    return ReadIniStringA(WideToAnsi(FileName), section, key, def);
}

void TConfig::Flush() const
{
    if (!FileName.empty())
        FlushIni(FileName);
}

WideString GetCommonAppDataFolder(const WideString& subFolder)
{
    wchar_t folder[MAX_PATH + 1] = {};
    if (!SHGetSpecialFolderPathW(nullptr, folder, CSIDL_COMMON_APPDATA, TRUE))
        return {};
    WideString result = WideIncludeTrailingPathDelimiter(folder) + subFolder;
    if (!WideDirectoryExists(result))
        WideCreateDir(result);   // one level; a failure leaves the path in use all the same
    return result;
}

std::vector<AnsiString> SplitCookieList(const AnsiString& cookies)
{
    std::vector<AnsiString> items;
    size_t i = 0, n = cookies.size();
    while (i < n) {
        while (i < n && cookies[i] == ' ')
            ++i;
        AnsiString item;
        char quote = 0;
        for (; i < n; ++i) {
            char c = cookies[i];
            if (quote) {
                if (c == quote)
                    quote = 0;
            } else if (c == '\'' || c == '"') {
                quote = c;
            } else if (c == ';' || c == '\r' || c == '\n') {
                break;
            }
            item.push_back(c);
        }
        ++i;   // past the separator
        if (!item.empty())
            items.push_back(item);
    }
    return items;
}

bool ParseHostArguments(HWND& hostWnd, Integer& hostTag, AnsiString& url)
{
    Integer handle = 0;
    if (!TryStrToInt(Trim(ParamStr(1)), handle))
        return false;
    // Window handles are 32-bit values, sign-extended on 64-bit systems.
    hostWnd = reinterpret_cast<HWND>(static_cast<LONG_PTR>(handle));
    hostTag = StrToInt(ParamStr(2));

    AnsiString start = ParamStr(3);
    const AnsiString marker = "WBCOOKIE";
    size_t at = start.find(marker);
    if (at != AnsiString::npos) {
        AnsiString cookies = start.substr(at + marker.size());
        start.resize(at);
        for (const AnsiString& item : SplitCookieList(cookies))
            SetCookieItem(start, item);
    }
    url = start == "about:blank" ? AnsiString() : start;
    return true;
}
