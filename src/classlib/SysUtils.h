// Strings, exceptions, text formatting and conversions of the class library.
//
// Two kinds of text run through the system: 8-bit ANSI strings in the system code page
// (AnsiString) and UTF-16 strings (WideString). wchar_t is 16 bits on Windows, so a WideString
// is exactly the platform's wide text.
#pragma once

#include <windows.h>

#include <bitset>
#include <cstdint>
#include <initializer_list>
#include <exception>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

static_assert(sizeof(wchar_t) == 2, "wide strings must be UTF-16");

using AnsiString = std::string;
using WideString = std::wstring;
using Integer = std::int32_t;
using Cardinal = std::uint32_t;
using Int64 = std::int64_t;
using Pointer = void*;
using NativeInt = std::intptr_t;
using NativeUInt = std::uintptr_t;

// ---------------------------------------------------------------------------------------------
// Exceptions

// Base of every exception the system raises: a message text and the class's name.
class Exception : public std::exception {
public:
    explicit Exception(AnsiString msg) : FMessage(std::move(msg)) {}
    const char* what() const noexcept override { return FMessage.c_str(); }
    const AnsiString& Message() const { return FMessage; }
    void SetMessage(AnsiString msg) { FMessage = std::move(msg); }
    virtual const char* ClassName() const { return "Exception"; }

private:
    AnsiString FMessage;
};

// Declares an exception class `Name` deriving from `Base` with the base's constructors.
#define KV_DECLARE_EXCEPTION(Name, Base)                                    \
    class Name : public Base {                                              \
    public:                                                                 \
        using Base::Base;                                                   \
        const char* ClassName() const override { return #Name; }            \
    }

KV_DECLARE_EXCEPTION(EConvertError, Exception);
KV_DECLARE_EXCEPTION(EListError, Exception);
KV_DECLARE_EXCEPTION(EStringListError, Exception);
KV_DECLARE_EXCEPTION(EAssertionFailed, Exception);
KV_DECLARE_EXCEPTION(EThread, Exception);
KV_DECLARE_EXCEPTION(EStreamError, Exception);
KV_DECLARE_EXCEPTION(EFCreateError, EStreamError);
KV_DECLARE_EXCEPTION(EFOpenError, EStreamError);
KV_DECLARE_EXCEPTION(EReadError, EStreamError);
KV_DECLARE_EXCEPTION(EWriteError, EStreamError);
KV_DECLARE_EXCEPTION(EResNotFound, Exception);
KV_DECLARE_EXCEPTION(EOutOfMemory, Exception);
KV_DECLARE_EXCEPTION(EInvalidGraphic, Exception);
KV_DECLARE_EXCEPTION(EInvalidGraphicOperation, Exception);
KV_DECLARE_EXCEPTION(EInvalidOperation, Exception);
KV_DECLARE_EXCEPTION(EInvalidCast, Exception);
KV_DECLARE_EXCEPTION(EComponentError, Exception);
KV_DECLARE_EXCEPTION(EPropertyError, Exception);
KV_DECLARE_EXCEPTION(EClassNotFound, EReadError);
KV_DECLARE_EXCEPTION(EOSError, Exception);
KV_DECLARE_EXCEPTION(EParserError, Exception);

// Raises EAssertionFailed with "<message> (<file>, line <n>)" when the condition is false.
void AssertFailed(const AnsiString& message, const char* file, int line);
#define KV_ASSERT(cond, message) \
    do { if (!(cond)) AssertFailed((message), __FILE__, __LINE__); } while (0)

// The text of a caught exception: the message of an Exception or std::exception, else
// "Unknown exception"; empty for no exception.
AnsiString ExceptionMessage(std::exception_ptr error);

// True when the system's version is at least major.minor, as the kernel reports it
// (RtlGetVersion, which no compatibility setting of the program changes).
bool CheckWin32Version(int major, int minor = 0);

// The system's text for an error code, without its trailing line break and full stop.
AnsiString SysErrorMessage(DWORD code);
// Raises EOSError for the calling thread's last error.
[[noreturn]] void RaiseLastOSError();

// ---------------------------------------------------------------------------------------------
// Format: the class library's printf-style formatting.
//
// Specifiers: %[index:][-][width][.precision]type with the types d, u, x (integers; the
// precision is the minimum number of digits), f, e, g, n, m (floats, "." as decimal point),
// s (text; the precision cuts it), c (character) and p (pointer); width and precision may be
// "*", taken from the arguments; "%%" is a percent sign. A specifier without an argument, or
// with an argument of the wrong kind, raises EConvertError; it never reads past the arguments.

class TVarRec {
public:
    enum Kind { vInteger, vInt64, vExtended, vString, vWideString, vPointer, vChar, vBoolean };

    TVarRec(int v) : FKind(vInteger), FInt(v) {}
    TVarRec(unsigned v) : FKind(vInt64), FInt(v) {}
    TVarRec(long v) : FKind(vInteger), FInt(v) {}
    TVarRec(unsigned long v) : FKind(vInt64), FInt(static_cast<Int64>(v)) {}
    TVarRec(long long v) : FKind(vInt64), FInt(v) {}
    TVarRec(unsigned long long v) : FKind(vInt64), FInt(static_cast<Int64>(v)) {}
    TVarRec(short v) : FKind(vInteger), FInt(v) {}
    TVarRec(unsigned short v) : FKind(vInteger), FInt(v) {}
    TVarRec(unsigned char v) : FKind(vInteger), FInt(v) {}
    TVarRec(bool v) : FKind(vBoolean), FInt(v) {}
    TVarRec(char v) : FKind(vChar), FInt(static_cast<unsigned char>(v)) {}
    TVarRec(wchar_t v) : FKind(vChar), FInt(v) {}
    TVarRec(double v) : FKind(vExtended), FFloat(v) {}
    TVarRec(float v) : FKind(vExtended), FFloat(v) {}
    TVarRec(long double v) : FKind(vExtended), FFloat(static_cast<double>(v)) {}
    TVarRec(const char* v) : FKind(vString), FStr(v ? v : "") {}
    TVarRec(const AnsiString& v) : FKind(vString), FStr(v) {}
    TVarRec(std::string_view v) : FKind(vString), FStr(v) {}
    TVarRec(const wchar_t* v) : FKind(vWideString), FWide(v ? v : L"") {}
    TVarRec(const WideString& v) : FKind(vWideString), FWide(v) {}
    TVarRec(const void* v) : FKind(vPointer), FPtr(v) {}
    template <class E, class = std::enable_if_t<std::is_enum_v<E>>>
    TVarRec(E v) : FKind(vInt64), FInt(static_cast<Int64>(v)) {}

    Kind kind() const { return FKind; }
    Int64 AsInt() const { return FInt; }
    double AsFloat() const { return FFloat; }
    const AnsiString& AsString() const { return FStr; }
    const WideString& AsWide() const { return FWide; }
    const void* AsPointer() const { return FPtr; }

private:
    Kind FKind;
    Int64 FInt = 0;
    double FFloat = 0;
    AnsiString FStr;
    WideString FWide;
    const void* FPtr = nullptr;
};

AnsiString FormatArgs(std::string_view fmt, const std::vector<TVarRec>& args);
WideString WideFormatArgs(std::wstring_view fmt, const std::vector<TVarRec>& args);

template <class... A>
AnsiString Format(std::string_view fmt, const A&... args)
{
    return FormatArgs(fmt, std::vector<TVarRec>{TVarRec(args)...});
}

template <class... A>
WideString WideFormat(std::wstring_view fmt, const A&... args)
{
    return WideFormatArgs(fmt, std::vector<TVarRec>{TVarRec(args)...});
}

// ---------------------------------------------------------------------------------------------
// Conversions between the two kinds of text.

WideString AnsiToWide(std::string_view s, UINT codePage = CP_ACP);
AnsiString WideToAnsi(std::wstring_view s, UINT codePage = CP_ACP);
inline AnsiString UTF8Encode(std::wstring_view s) { return WideToAnsi(s, CP_UTF8); }
inline WideString UTF8Decode(std::string_view s) { return AnsiToWide(s, CP_UTF8); }

// ---------------------------------------------------------------------------------------------
// Case and comparison. The plain forms change only the ASCII letters; the Ansi and Wide forms
// compare as the platform does for the user's default locale.

AnsiString UpperCase(std::string_view s);
AnsiString LowerCase(std::string_view s);
int CompareStr(std::string_view a, std::string_view b);
int CompareText(std::string_view a, std::string_view b);
bool SameText(std::string_view a, std::string_view b);
AnsiString AnsiUpperCase(std::string_view s);
AnsiString AnsiLowerCase(std::string_view s);
int AnsiCompareStr(std::string_view a, std::string_view b);
int AnsiCompareText(std::string_view a, std::string_view b);
bool AnsiSameText(std::string_view a, std::string_view b);
WideString WideUpperCase(std::wstring_view s);
WideString WideLowerCase(std::wstring_view s);
int WideCompareStr(std::wstring_view a, std::wstring_view b);
int WideCompareText(std::wstring_view a, std::wstring_view b);
bool WideSameText(std::wstring_view a, std::wstring_view b);

AnsiString Trim(std::string_view s);
AnsiString TrimLeft(std::string_view s);
AnsiString TrimRight(std::string_view s);
WideString WideTrim(std::wstring_view s);
// 1-based position of `sub` in `s`, 0 when absent.
int Pos(std::string_view sub, std::string_view s);
int Pos(std::wstring_view sub, std::wstring_view s);
AnsiString StringReplaceAll(std::string_view s, std::string_view from, std::string_view to);

// ---------------------------------------------------------------------------------------------
// Numbers as text.
//
// Integer text: optional leading blanks, an optional sign, then decimal digits or a
// hexadecimal prefix ("$", "x", "X", "0x" or "0X") and hexadecimal digits. The whole text must be
// used. Decimal values must fit a 32-bit integer; hexadecimal ones (at most eight digits) are
// taken as a 32-bit pattern, so $FFFFFFFF is -1.

bool TryStrToInt(std::string_view s, Integer& value);
bool TryStrToInt(std::wstring_view s, Integer& value);
Integer StrToInt(std::string_view s);   // EConvertError "'%s' is not a valid integer value"
Integer StrToInt(std::wstring_view s);
Integer StrToIntDef(std::string_view s, Integer def);
Integer StrToIntDef(std::wstring_view s, Integer def);
bool TryStrToInt64(std::string_view s, Int64& value);
Int64 StrToInt64(std::string_view s);
Int64 StrToInt64Def(std::string_view s, Int64 def);
AnsiString IntToStr(Int64 value);
WideString IntToStrW(Int64 value);
AnsiString IntToHex(Int64 value, int digits);

// Floats as text, always with "." as the decimal separator.
enum TFloatFormat { ffGeneral, ffExponent, ffFixed, ffNumber };
AnsiString FloatToStrF(double value, TFloatFormat format, int precision, int digits);
AnsiString FloatToStr(double value);   // general form, 15 significant digits
bool TryStrToFloat(std::string_view s, double& value);
double StrToFloat(std::string_view s); // EConvertError "'%s' is not a valid floating point value"
double StrToFloatDef(std::string_view s, double def);

// ---------------------------------------------------------------------------------------------
// Floating-point control word (x87 and SSE), saved and restored around code that changes it.

WORD Get8087CW();
void Set8087CW(WORD cw);

// ---------------------------------------------------------------------------------------------
// Sets of 8-bit characters, as routines that split or scan text take them.

class TSysCharSet {
public:
    TSysCharSet() = default;
    TSysCharSet(std::initializer_list<char> chars)
    {
        for (char c : chars)
            FBits.set(static_cast<unsigned char>(c));
    }
    // False for codes above 255, which no set of 8-bit characters holds.
    bool Contains(unsigned code) const { return code < 256 && FBits.test(code); }
    bool Contains(char c) const { return FBits.test(static_cast<unsigned char>(c)); }
    bool Empty() const { return FBits.none(); }

private:
    std::bitset<256> FBits;
};

// ---------------------------------------------------------------------------------------------
// The program's command line and file names.
//
// A command line splits into parameters at characters with codes 1 to 32; a run between double
// quotes may hold blanks and control characters (the quotes are dropped, an unterminated run
// goes to the end), and a pair of double quotes that begins a parameter is skipped. A parameter
// has no length limit.

// Reads the parameter that starts at p (blanks before it skipped) into param and returns the
// position after it; param is empty at the end of the text.
const char* GetParamStr(const char* p, AnsiString& param);
const wchar_t* GetParamStr(const wchar_t* p, WideString& param);

// The number of parameters after the program's name in a command line, and parameter index of
// it (0 the program's name as written); an index beyond the last one gives an empty text.
int ParamCountOf(const char* commandLine);
int ParamCountOf(const wchar_t* commandLine);
AnsiString ParamStrOf(const char* commandLine, int index);
WideString ParamStrOf(const wchar_t* commandLine, int index);

// The ANSI parameters of the process: ParamStr(0) is the program's file name, ParamStr(1) to
// ParamStr(ParamCount()) the parameters; any other index gives an empty text.
int ParamCount();
AnsiString ParamStr(int index);

// The file name of a loaded module (nullptr: the program), whatever its length; empty when the
// system does not know the module.
AnsiString GetModuleName(HMODULE module);
WideString GetModuleNameW(HMODULE module);

// The full path of a file name, taken from the current directory when it is relative; the name
// itself when the system cannot expand it.
AnsiString ExpandFileName(const AnsiString& fileName);
