// The browser window's settings: the settings record over the host product's INI file (read
// only), the values fixed when the system is built, and the command line's host arguments.
#pragma once

#include "SysUtils.h"
#include "System.h"

#include <vector>

// Fixed when the system is built.
extern const char* const MediaSiteHost;     // host name of the media web site
extern const char* const DefaultHomePage;   // default of [BrowserSettings] BrowserHomePage
extern const char* const MediaSiteName;     // caption and URL of the fallback popular-sites item
extern const char* const DefaultSiteHost;   // default of every [RecommendSite] "Site%d"

// The settings file; an empty FileName means none. Every read gives its default when the file,
// section or key is missing. Nothing is ever written.
struct TConfig {
    WideString FileName;

    static TConfig Create(const WideString& fileName) { return TConfig{fileName}; }
    // Decimal or hexadecimal ("0x1F", "$1F"); def when absent or unreadable.
    Integer ReadInteger(const WideString& section, const WideString& key, Integer def) const;
    AnsiString ReadString(const AnsiString& section, const AnsiString& key, const AnsiString& def) const;
    // Has the system write back and drop its cached copy of the file, when there is one.
    void Flush() const;
};

// The program's settings, filled at start-up; flushed and emptied when the unit finalises.
extern TConfig Config;
extern TUnit SysConfigsUnit;

// The common application-data folder, a backslash, then subFolder, which is created when it is
// missing (one level). Empty when the system does not name the folder.
WideString GetCommonAppDataFolder(const WideString& subFolder);

// The command line's host arguments: 1 the host window handle, 2 the host tag, 3 the start URL
// optionally followed by "WBCOOKIE" and cookies ("name=value" items separated by ";").
//
// When argument 1 is not an integer nothing is read and false comes back, the three outputs
// untouched. Otherwise they are set and true comes back; the cookies are set in the system's
// cookie store for the start URL, and "about:blank" as start URL becomes empty (no start page).
// EConvertError when argument 2 is not an integer.
bool ParseHostArguments(HWND& hostWnd, Integer& hostTag, AnsiString& url);

// The items of a cookie list: split at ";" and line breaks outside single or double quotes,
// blanks at the start of an item dropped, empty items left out.
std::vector<AnsiString> SplitCookieList(const AnsiString& cookies);
