/*
 * Both text readers fill a fixed stack buffer through the profile functions, and integers are
 * parsed from the text so read. The unit behind IsWinNT must have started before the first call,
 * or the ANSI route is taken.
 */
#include "IniUtils.h"

#include "WideFileUtils.h"

namespace {

constexpr DWORD IniBufferSize = 2048;

} // namespace

AnsiString ReadIniStringA(const AnsiString& fileName, const AnsiString& section, const AnsiString& key,
                          const AnsiString& def)
{
    char buffer[IniBufferSize];
    DWORD len = GetPrivateProfileStringA(section.c_str(), key.c_str(), def.c_str(), buffer, IniBufferSize,
                                         fileName.c_str());
    // The returned length leaves out the terminating zero, so exactly the value's characters are
    // copied.
    return AnsiString(buffer, len);
}

WideString ReadIniString(const WideString& fileName, const WideString& section, const WideString& key,
                         const WideString& def)
{
    if (!IsWinNT)
        return AnsiToWide(ReadIniStringA(WideToAnsi(fileName), WideToAnsi(section), WideToAnsi(key), WideToAnsi(def)));
    wchar_t buffer[IniBufferSize];
    DWORD len = GetPrivateProfileStringW(section.c_str(), key.c_str(), def.c_str(), buffer, IniBufferSize,
                                         fileName.c_str());
    return WideString(buffer, len);
}

Integer ReadIniInteger(const WideString& fileName, const WideString& section, const WideString& key, Integer def)
{
    // The empty default lets an absent key arrive as empty text, so StrToIntDef alone decides when
    // def applies.
    AnsiString text = WideToAnsi(ReadIniString(fileName, section, key, L""));
    // "0x1F" becomes "$1F"; a bare "0x" is too short and goes on unchanged.
    if (text.size() >= 3 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X'))
        text.replace(0, 2, "$");
    return StrToIntDef(text, def);
}

void FlushIni(const WideString& fileName)
{
    if (IsWinNT)
        WritePrivateProfileStringW(nullptr, nullptr, nullptr, fileName.c_str());
    else
        WritePrivateProfileStringA(nullptr, nullptr, nullptr, WideToAnsi(fileName).c_str());
}
