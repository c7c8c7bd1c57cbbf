// INI reading through the profile functions, in the wide form and the ANSI fall-back.
#include "IniUtils.h"

#include "ChildProcess.h"
#include "WideFileUtils.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace {

// At 3000 characters this is longer than the 2047 that the string reads give back, so the Texts
// test sees where a value is cut.
const std::string longValue(3000, 'v');

// The settings file of the tests: ANSI text.
std::string IniText()
{
    return "[Numbers]\r\n"
           "hex=0x1F\r\n"
           "dollar=$1F\r\n"
           "upper=0X10\r\n"
           "dec=42\r\n"
           "neg=-5\r\n"
           "mixed=12abc\r\n"
           "prefixOnly=0x\r\n"
           "xOnly=x1F\r\n"
           "empty=\r\n"
           "big=2147483648\r\n"
           "pattern=$FFFFFFFF\r\n"
           "blanks=  7  \r\n"
           "[Texts]\r\n"
           "Home=http://www.example.test/?f=rwf\r\n"
           "empty=\r\n"
           "long=" + longValue + "\r\n";
}

std::string FileBytes(const WideString& path)
{
    // Binary mode keeps each "\r\n" as two bytes, which the exact comparison with IniText() needs.
    // A file that cannot be opened gives an empty string.
    std::ifstream in(WideToAnsi(path), std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Runs each test with IsWinNT set to the parameter, on a fresh settings file in a folder of its
// own. The flag is shared by the whole process, so it has to be put back after each test.
class IniForms : public testing::TestWithParam<bool> {
protected:
    void SetUp() override
    {
        // The old value is saved before it is overwritten, since TearDown restores from FSaved.
        FSaved = IsWinNT;
        IsWinNT = GetParam();
        file = temp.WriteFile(L"settings.ini", IniText());
    }
    void TearDown() override { IsWinNT = FSaved; }
    TTempFolder temp;
    WideString file;

private:
    bool FSaved = true;
};

std::string FormName(const testing::TestParamInfo<bool>& info)
{
    return info.param ? "Wide" : "Ansi";
}

} // namespace

TEST_P(IniForms, Integers)
{
    struct Case {
        const wchar_t* key;
        Integer expected;
    };
    // The default passed below is -1, so "12abc", a lone "0x", an empty value and an absent key
    // all fall back to it, as does 2147483648, one above the largest signed 32-bit number. "0x1F",
    // "$1F" and "x1F" all give 1 * 16 + 15 = 31.
    const Case cases[] = {
        {L"hex", 31},       {L"dollar", 31},      {L"upper", 16},   {L"dec", 42},
        {L"neg", -5},       {L"mixed", -1},       {L"prefixOnly", -1}, {L"xOnly", 31},
        {L"empty", -1},     {L"absent", -1},      {L"big", -1},     {L"pattern", -1},
        {L"blanks", 7},   // the system drops the blanks around a value
        {L"HEX", 31},     // keys compare without regard to case
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(WideToAnsi(c.key));
        EXPECT_EQ(ReadIniInteger(file, L"Numbers", c.key, -1), c.expected);
    }
    // An unknown section gives the default 9, while "numbers" still finds [Numbers], as section
    // names ignore case too.
    EXPECT_EQ(ReadIniInteger(file, L"NoSection", L"dec", 9), 9);
    EXPECT_EQ(ReadIniInteger(file, L"numbers", L"dec", 9), 42);
}

TEST_P(IniForms, Texts)
{
    const AnsiString a = WideToAnsi(file);
    EXPECT_EQ(ReadIniStringA(a, "Texts", "Home", "def"), "http://www.example.test/?f=rwf");
    EXPECT_EQ(ReadIniStringA(a, "texts", "HOME", "def"), "http://www.example.test/?f=rwf");
    EXPECT_EQ(ReadIniStringA(a, "Texts", "empty", "def"), "");   // present but empty: not the default
    EXPECT_EQ(ReadIniStringA(a, "Texts", "absent", "def"), "def");
    EXPECT_EQ(ReadIniStringA(a, "None", "Home", ""), "");
    // The 3000 characters come back as the first 2047, with no error and without falling back to
    // the default.
    EXPECT_EQ(ReadIniStringA(a, "Texts", "long", ""), longValue.substr(0, 2047));

    EXPECT_EQ(ReadIniString(file, L"Texts", L"Home", L"def"), L"http://www.example.test/?f=rwf");
    EXPECT_EQ(ReadIniString(file, L"Texts", L"empty", L"def"), L"");
    EXPECT_EQ(ReadIniString(file, L"Texts", L"absent", L"def"), L"def");
    EXPECT_EQ(ReadIniString(file, L"Texts", L"long", L""), WideString(2047, L'v'));
}

TEST_P(IniForms, AbsentFileGivesDefaultsAndStaysAbsent)
{
    // Neither reading nor flushing may create the file: a missing one gives each caller's own
    // default and is still missing at the end.
    WideString missing = temp.Path() + L"missing.ini";
    EXPECT_EQ(ReadIniInteger(missing, L"OptionSetting", L"BrowserSelfDestroyTime", 20000), 20000);
    EXPECT_EQ(ReadIniString(missing, L"System", L"DefLanguage", L""), L"");
    EXPECT_EQ(ReadIniStringA(WideToAnsi(missing), "System", "DefLanguage", "ENG"), "ENG");
    FlushIni(missing);
    EXPECT_FALSE(WideFileExists(missing));
    EXPECT_FALSE(WideFileExists(temp.Path() + L"no\\such.ini"));
}

TEST_P(IniForms, FlushWritesNothing)
{
    EXPECT_EQ(ReadIniInteger(file, L"Numbers", L"dec", 0), 42);
    FlushIni(file);
    EXPECT_EQ(FileBytes(file), IniText());
    // A change made to the file afterwards is seen by the next read.
    temp.WriteFile(L"settings.ini", "[Numbers]\r\ndec=43\r\n");
    // The flush stands between the rewrite and the read, so 43 is required only after a flush, not
    // straight after the file changes.
    FlushIni(file);
    EXPECT_EQ(ReadIniInteger(file, L"Numbers", L"dec", 0), 43);
}

// Bool() gives false and true, so each IniForms test runs twice, with FormName supplying the
// suffix "Ansi" or "Wide".
INSTANTIATE_TEST_SUITE_P(IniUtils, IniForms, testing::Bool(), FormName);

TEST(IniUtils, WideValuesOutsideTheAnsiCodePage)
{
    TTempFolder temp;
    // A UTF-16 settings file, in a folder whose name the ANSI code page cannot hold.
    WideString folder = temp.Path() + L"Настройки";
    ASSERT_TRUE(WideCreateDir(folder));
    // The byte order mark must stay first, as it marks the file as UTF-16. The hex escape ends at
    // "[" because that is no hex digit.
    std::wstring text = L"\xFEFF[System]\r\nDefLanguage=Русский 日本\r\n";
    // The length is given in bytes, because UTF-16 text in Latin letters is full of zero bytes
    // that would end a C string early.
    std::string bytes(reinterpret_cast<const char*>(text.data()), text.size() * sizeof(wchar_t));
    WideString file = temp.WriteFile(L"Настройки\\s.ini", bytes);
    EXPECT_EQ(ReadIniString(file, L"System", L"DefLanguage", L""), L"Русский 日本");
}
