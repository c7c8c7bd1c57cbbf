// Text conversions, Format and exceptions of the class library.
#include "SysUtils.h"

#include <gtest/gtest.h>

#include <climits>

TEST(SysUtils, StrToIntDefFollowsTheClassLibraryRules)
{
    struct Case {
        const char* text;
        Integer expected;   // -777 stands for "the default"
    };
    // Leading spaces are skipped, but a tab or a trailing space is refused. Hex may start with $,
    // x or 0x in either case, after an optional sign. Hex digits fill 32 bits and are then read as
    // signed, so $FFFFFFFF is -1, while a decimal has to fit the signed range: 2147483648 already
    // gives the default.
    const Case cases[] = {
        {"42", 42},          {"  42", 42},         {"-5", -5},           {"+7", 7},
        {"00042", 42},       {"-0", 0},            {"$1F", 31},          {"x1F", 31},
        {"X1f", 31},         {"0x1F", 31},         {"0X10", 16},         {"-$1", -1},
        {"+$10", 16},        {"$FFFFFFFF", -1},    {"$80000000", INT_MIN}, {"$7fffffff", INT_MAX},
        {"2147483647", INT_MAX}, {"-2147483648", INT_MIN},
        {"2147483648", -777},  {"-2147483649", -777}, {"$100000000", -777}, {"12abc", -777},
        {"0x", -777},        {"$", -777},          {"", -777},           {"   ", -777},
        {"42 ", -777},       {"\t42", -777},       {"--1", -777},        {"$G", -777},
        {"1e3", -777},       {"99999999999999999999", -777},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(StrToIntDef(c.text, -777), c.expected);
        Integer v = 0;
        // No row has a text that really means -777, so that value can also tell whether the
        // conversion should succeed.
        EXPECT_EQ(TryStrToInt(c.text, v), c.expected != -777);
        // The wide overload has to follow the same rules, so each row runs through it too.
        EXPECT_EQ(StrToIntDef(AnsiToWide(c.text), -777), c.expected);
    }
}

TEST(SysUtils, StrToIntRaisesConvertError)
{
    try {
        StrToInt("12abc");
        FAIL() << "no exception";
    } catch (const EConvertError& e) {
        EXPECT_STREQ(e.what(), "'12abc' is not a valid integer value");
        EXPECT_STREQ(e.ClassName(), "EConvertError");
    }
    // Ten hex digits need 40 bits, so the 64-bit form gives a positive 1099511627775 where the
    // 32-bit one would refuse.
    EXPECT_EQ(StrToInt64("$FFFFFFFFFF"), 0xFFFFFFFFFFLL);
    EXPECT_EQ(IntToStr(-123), "-123");
    EXPECT_EQ(IntToHex(255, 4), "00FF");
}

TEST(SysUtils, FormatSpecifiers)
{
    struct Case {
        AnsiString got;
        const char* expected;
    };
    // Precision means something different for each type: least digits for %d and %x, most
    // characters for %s, decimals for %f. Width pads with spaces, on the right after a minus sign.
    // An index such as %1:s counts arguments from 0, and a star takes its number from the
    // arguments, so 4 and 7 give a 7 in four columns. The exact halves 2.5 and 2.25 round to the
    // even digit, giving "2" and "2.2".
    const Case cases[] = {
        {Format("%d", 42), "42"},
        {Format("%5d|", 42), "   42|"},
        {Format("%-5d|", 42), "42   |"},
        {Format("%.3d", 7), "007"},
        {Format("%d", -7LL), "-7"},
        {Format("%x", 255), "FF"},
        {Format("%.4x", 255), "00FF"},
        {Format("%x", -1), "FFFFFFFF"},
        {Format("%u", -1), "4294967295"},
        {Format("%s", "abc"), "abc"},
        {Format("%s", AnsiString("x y")), "x y"},
        {Format("%.2s", "abc"), "ab"},
        {Format("%5s", "ab"), "   ab"},
        {Format("%s", L"wide"), "wide"},
        {Format("%s", 'c'), "c"},
        {Format("%.2f", 3.14159), "3.14"},
        {Format("%f", 1.0), "1.00"},
        {Format("%.0f", 2.5), "2"},
        {Format("%e", 1234.5), "1.23450000000000E+003"},
        {Format("%g", 0.5), "0.5"},
        {Format("%n", 1234567.891), "1,234,567.89"},
        {Format("100%%"), "100%"},
        {Format("%1:s %0:s", "a", "b"), "b a"},
        {Format("%*d", 4, 7), "   7"},
        {Format("%.*f", 1, 2.25), "2.2"},
        {Format("List index out of bounds (%d)", 3), "List index out of bounds (3)"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.got, c.expected);
    EXPECT_EQ(WideFormat(L"%s=%d", "k", 5), L"k=5");
}

TEST(SysUtils, FormatNeverReadsPastItsArguments)
{
    // Each call passes one string. The entries fail because the type does not match, a second
    // argument is needed, the specifier breaks off, its letter is unknown, or the index 3 points
    // past the only argument.
    const char* bad[] = {"%d", "%s %s", "%", "%5", "%q", "%3:d"};
    for (const char* f : bad) {
        SCOPED_TRACE(f);
        EXPECT_THROW(Format(f, "only one"), EConvertError);
    }
    EXPECT_THROW(Format("%d", "text"), EConvertError);
    EXPECT_THROW(Format("%s", 42), EConvertError);
    // Numbers are not converted between kinds: an integer does not serve for %f, nor a
    // floating-point value for %d.
    EXPECT_THROW(Format("%f", 42), EConvertError);
    try {
        Format("%d", 1.5);
    } catch (const EConvertError& e) {
        EXPECT_STREQ(e.what(), "Format '%d' invalid or incompatible with argument");
    }
}

TEST(SysUtils, FloatTextUsesADot)
{
    struct Case {
        double value;
        const char* general;
    };
    // At most 15 significant digits are kept, so 123456789012345678 is rounded to
    // 1.23456789012346E17. The exponent has no plus sign and no padding, unlike the E+003 of
    // Format's %e. Small values stay plain at 0.0001 but have an exponent at 1.5E-7.
    const Case cases[] = {
        {1.5, "1.5"}, {0.1, "0.1"}, {100, "100"}, {0, "0"}, {-2.25, "-2.25"},
        {1e20, "1E20"}, {1.5e-7, "1.5E-7"}, {123456789012345678.0, "1.23456789012346E17"},
        {0.0001, "0.0001"}, {1.0 / 3, "0.333333333333333"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.general);
        EXPECT_EQ(FloatToStr(c.value), c.general);
    }
    EXPECT_EQ(FloatToStrF(3.14159, ffFixed, 15, 2), "3.14");
    EXPECT_EQ(FloatToStrF(1234.5, ffNumber, 15, 1), "1,234.5");

    struct Parse {
        const char* text;
        bool ok;
        double value;
    };
    // Spaces are allowed on both sides here, while StrToIntDef refuses a trailing one. A digit
    // before the dot is optional, but an exponent needs its digits. A comma is never a decimal
    // sign, and "inf" is refused although the C runtime's strtod would take it.
    const Parse parses[] = {
        {"1.5", true, 1.5}, {" 2 ", true, 2}, {"1e3", true, 1000}, {"-.5", true, -0.5},
        {"1,5", false, 0}, {"", false, 0}, {"abc", false, 0}, {"1e", false, 0}, {"inf", false, 0},
    };
    for (const Parse& p : parses) {
        SCOPED_TRACE(p.text);
        double v = -1;
        EXPECT_EQ(TryStrToFloat(p.text, v), p.ok);
        // The value is compared only after a success; what a failed conversion leaves in v is not
        // fixed here.
        if (p.ok) {
            EXPECT_DOUBLE_EQ(v, p.value);
        }
    }
    EXPECT_THROW(StrToFloat("x"), EConvertError);
}

TEST(SysUtils, AnsiAndWideConversions)
{
    // "Ä" and "é" are in the Western code page; "日" is not and becomes "?".
    WideString wide = L"A\u00C4\u00E9";
    // The code page is given explicitly, so the result does not depend on the ANSI code page of
    // the machine running the test.
    AnsiString ansi = WideToAnsi(wide, 1252);
    EXPECT_EQ(ansi, "A\xC4\xE9");
    EXPECT_EQ(AnsiToWide(ansi, 1252), wide);
    EXPECT_EQ(WideToAnsi(L"\u65E5", 1252), "?");
    EXPECT_EQ(UTF8Encode(L"\u03A9"), "\xCE\xA9");
    // A character beyond U+FFFF takes four bytes in UTF-8 and two wide units, a surrogate pair, on
    // Windows.
    EXPECT_EQ(UTF8Decode("\xF0\x9F\x98\x80"), WideString(L"\xD83D\xDE00"));
    EXPECT_EQ(AnsiToWide(""), L"");
}

TEST(SysUtils, CaseAndComparison)
{
    EXPECT_TRUE(SameText("Hello", "hELLO"));
    EXPECT_FALSE(SameText("Hello", "Hell"));
    EXPECT_LT(CompareText("a", "B"), 0);
    // CompareStr goes by character code, so "B" (0x42) comes before "a" (0x61); CompareText above
    // ignores case and orders them the other way round.
    EXPECT_LT(CompareStr("B", "a"), 0);
    EXPECT_EQ(UpperCase("abc\xE9"), "ABC\xE9");   // the plain form leaves non-ASCII letters alone
    EXPECT_TRUE(WideSameText(L"\u00C4rger", L"\u00E4RGER"));
    EXPECT_EQ(WideUpperCase(L"\u00E4"), L"\u00C4");
    EXPECT_EQ(Trim("  a b \r\n"), "a b");
    // Positions count from 1, so that 0 is free to mean "not found": "lo" starts after three
    // characters, at 4.
    EXPECT_EQ(Pos("lo", "hello"), 4);
    EXPECT_EQ(Pos("x", "hello"), 0);
}

TEST(SysUtils, SysErrorMessageHasNoTrailingPunctuation)
{
    AnsiString text = SysErrorMessage(ERROR_FILE_NOT_FOUND);
    // Stops the test here on an empty text, since back() on an empty string is undefined.
    ASSERT_FALSE(text.empty());
    EXPECT_NE(text.back(), '.');
    EXPECT_NE(text.back(), '\n');
}

TEST(SysUtils, AssertionNamesTheMessage)
{
    try {
        KV_ASSERT(1 == 2, "NYI - test");
        FAIL();
    } catch (const EAssertionFailed& e) {
        // Only the start of the message is compared and the line number is left out, so edits
        // higher up do not break the test. The file is named without its folder.
        EXPECT_EQ(AnsiString(e.what()).rfind("NYI - test (SysUtilsTest.cpp, line ", 0), 0u) << e.what();
    }
}

TEST(SysUtils, ControlWordRoundTrip)
{
    // The control word belongs to the thread, so it must be put back before the test ends, or
    // later tests would calculate under the changed settings.
    WORD saved = Get8087CW();
    Set8087CW(0x133F);
    // Only the bits in 0x1F3F are compared; the others may read back differently from what was
    // written.
    EXPECT_EQ(Get8087CW() & 0x1F3F, 0x133F & 0x1F3F);
    // Volatile keeps the compiler from working out the division in advance, so it really runs
    // under the control word set above.
    volatile double zero = 0;
    volatile double r = 1.0 / zero;   // masked: no exception, an infinity
    EXPECT_TRUE(r > 1e308);
    Set8087CW(saved);
    EXPECT_EQ(Get8087CW(), saved);
}

TEST(SysUtils, CommandLineParameters)
{
    // Read without the escapes, this is a quoted program path, an empty pair of quotes, one, a
    // quoted "two three", and fo"u"r. The empty pair is skipped and not counted, and quotes within
    // a word are dropped while its parts stay together, which leaves three parameters after the
    // program name.
    const char* line = "\"C:\\My Apps\\p.exe\" \"\" one \"two three\" fo\"u\"r";
    EXPECT_EQ(ParamCountOf(line), 3);
    EXPECT_EQ(ParamStrOf(line, 0), "C:\\My Apps\\p.exe");
    EXPECT_EQ(ParamStrOf(line, 1), "one");
    EXPECT_EQ(ParamStrOf(line, 2), "two three");
    EXPECT_EQ(ParamStrOf(line, 3), "four");
    // An index outside the line, above or below, gives an empty string and does not raise.
    EXPECT_EQ(ParamStrOf(line, 4), "");
    EXPECT_EQ(ParamStrOf(line, -1), "");
    EXPECT_EQ(ParamStrOf(L"p \u00e9\u4e2d", 1), L"\u00e9\u4e2d");
    EXPECT_EQ(ParamCountOf(""), 0);

    wchar_t self[MAX_PATH];
    // The returned length leaves out the terminating null, so it can be used directly to build the
    // string.
    DWORD n = GetModuleFileNameW(nullptr, self, MAX_PATH);
    EXPECT_EQ(GetModuleNameW(nullptr), WideString(self, n));
    EXPECT_EQ(ParamStr(0), WideToAnsi(WideString(self, n)));
}

TEST(SysUtils, ExpandFileNameOfLongPaths)
{
    EXPECT_EQ(ExpandFileName("C:\\a\\..\\b.txt"), "C:\\b.txt");
    // The name has 3 + 200 + 1 + 200 + 2 = 406 characters, well over the 260 of MAX_PATH.
    AnsiString deep = "C:\\" + AnsiString(200, 'd') + "\\" + AnsiString(200, 'e') + "\\f";
    // The ANSI calls stop at MAX_PATH: the name comes back as it was, never cut.
    EXPECT_EQ(ExpandFileName(deep), deep);
}

TEST(SysUtils, CheckWin32VersionAsTheKernelReportsIt)
{
    // The kernel's own report, which no compatibility shim of the program's manifest changes.
    RTL_OSVERSIONINFOW v{};
    // The size has to be filled in before the call, because the system uses it to tell which form
    // of the structure it was given.
    v.dwOSVersionInfoSize = sizeof v;
    // ntdll is loaded in every Windows process, so its handle can be looked up without loading it.
    // The step through void* avoids the compiler's warning about casting between unrelated
    // function types.
    auto get = reinterpret_cast<LONG(WINAPI*)(RTL_OSVERSIONINFOW*)>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("ntdll.dll"), "RtlGetVersion")));
    ASSERT_NE(get, nullptr);
    ASSERT_EQ(get(&v), 0);
    const int major = static_cast<int>(v.dwMajorVersion), minor = static_cast<int>(v.dwMinorVersion);
    // The fixed row for version 5.1 below counts on a major version of at least 5.
    ASSERT_GE(major, 5);
    struct Case {
        int major, minor;
        bool expected;
    };
    // The major number decides first and the minor counts only when the majors are equal. On 10.0
    // this means that 9.99 is met despite its high minor, while 10.1 and 11.0 are not.
    const Case cases[] = {
        {major, minor, true},        {major, 0, true},          {major - 1, 99, true},
        {major, minor + 1, false},   {major + 1, 0, false},     {5, 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Format("%d.%d", c.major, c.minor));
        EXPECT_EQ(CheckWin32Version(c.major, c.minor), c.expected);
    }
    EXPECT_TRUE(CheckWin32Version(major));
}

TEST(SysUtils, ExceptionMessageOfAnyException)
{
    // Runs the thrower and asks for the message while the exception is still being handled, since
    // std::current_exception returns null outside a handler. Each call passes a different lambda,
    // hence the auto parameter.
    auto of = [](auto thrower) {
        try {
            thrower();
        } catch (...) {
            return ExceptionMessage(std::current_exception());
        }
        // Reached only if nothing was thrown. The type is spelled out because all returns of a
        // lambda with a deduced result must agree.
        return AnsiString("none");
    };
    EXPECT_EQ(of([] { throw EConvertError("bad"); }), "bad");
    EXPECT_EQ(of([] { throw std::runtime_error("std"); }), "std");
    // A thrown value that is no exception object carries no text, so a fixed one stands in; a null
    // pointer, meaning no exception at all, gives an empty string.
    EXPECT_EQ(of([] { throw 42; }), "Unknown exception");
    EXPECT_EQ(ExceptionMessage(nullptr), "");
}
