/*
 * Turns values into text and text into values, and reports errors as exceptions. FormatArgs and
 * WideFormatArgs share one template, FormatImpl, with TextOf supplying what differs between narrow
 * and wide characters. Floats pass through FormatFloatSpec and FloatToStrF, which call each other:
 * 'g' goes to ffGeneral, while ffNumber and ffExponent go back for 'n' and 'e', so no call
 * circles. Integer text goes through ParseInteger; the Try functions return false on bad input,
 * the plain ones raise EConvertError and the Def ones return the caller's default. Only the
 * Windows version is cached between calls.
 */
#include "SysUtils.h"

#if defined(__SSE__)
#include <xmmintrin.h>
#endif

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

// ---------------------------------------------------------------------------------------------
// Exceptions

void AssertFailed(const AnsiString& message, const char* file, int line)
{
    // strrchr needs a real string, so a null file name becomes an empty one.
    const char* name = file ? file : "";
    if (const char* slash = std::strrchr(name, '/'))
        name = slash + 1;
    // Runs on what the first cut left, so a mixed path such as src/ui\edit.cpp still ends as
    // edit.cpp.
    if (const char* slash = std::strrchr(name, '\\'))
        name = slash + 1;
    throw EAssertionFailed(Format("%s (%s, line %d)", message, name, line));
}

// An exception_ptr can't be looked into directly, so the exception is thrown again and caught here
// by type. A null pointer gives an empty text, and anything not derived from std::exception a
// fixed one.
AnsiString ExceptionMessage(std::exception_ptr error)
{
    if (!error)
        return {};
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "Unknown exception";
    }
}

bool CheckWin32Version(int major, int minor)
{
    // GetVersionEx reports what the program's manifest allows it to see; the kernel's own
    // call tells the truth.
    static const RTL_OSVERSIONINFOW version = [] {
        // Stays zero if the call below can't be found, and any major version above 0 is then
        // reported as not reached.
        RTL_OSVERSIONINFOW v{};
        v.dwOSVersionInfoSize = sizeof v;
        using TRtlGetVersion = LONG(WINAPI*)(RTL_OSVERSIONINFOW*);
        if (HMODULE ntdll = GetModuleHandleA("ntdll.dll"))
            if (auto get = reinterpret_cast<TRtlGetVersion>(reinterpret_cast<void*>(GetProcAddress(ntdll, "RtlGetVersion"))))
                get(&v);
        return v;
    }();
    int have = static_cast<int>(version.dwMajorVersion);
    // The minor version counts only when the major ones are equal: on 6.1 a request for 5.9
    // succeeds and one for 6.2 fails.
    return have > major || (have == major && static_cast<int>(version.dwMinorVersion) >= minor);
}

AnsiString SysErrorMessage(DWORD code)
{
    char* buffer = nullptr;
    // With ALLOCATE_BUFFER the system stores the address of its own block in buffer, which is why
    // a pointer to the pointer is passed. IGNORE_INSERTS leaves marks such as %1 in the text, as
    // there are no arguments to fill them. A code without a message leaves buffer null and the
    // result empty.
    DWORD len = FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                   FORMAT_MESSAGE_IGNORE_INSERTS | FORMAT_MESSAGE_ARGUMENT_ARRAY,
                               nullptr, code, 0, reinterpret_cast<char*>(&buffer), 0, nullptr);
    AnsiString text;
    if (buffer) {
        text.assign(buffer, len);
        // The block came from the system's local heap and has to go back there, after the text is
        // copied.
        LocalFree(buffer);
    }
    // System messages end in a full stop and a line break; both go, so that callers can put the
    // text inside their own sentence.
    while (!text.empty() && (static_cast<unsigned char>(text.back()) <= 32 || text.back() == '.'))
        text.pop_back();
    return text;
}

void RaiseLastOSError()
{
    // Read before anything else, since any later system call may overwrite it.
    DWORD code = GetLastError();
    // The signed cast makes codes with the top bit set print as negative numbers: 0x80070005
    // appears as -2147024891.
    if (code != 0)
        throw EOSError(Format("System Error.  Code: %d.\r\n%s", static_cast<int>(code), SysErrorMessage(code)));
    throw EOSError("A call to an OS function failed");
}

// ---------------------------------------------------------------------------------------------
// Format

namespace {

// Never returns, so the branches that call it need no value or break after it.
[[noreturn]] void FormatError(std::string_view fmt)
{
    throw EConvertError("Format '" + AnsiString(fmt) + "' invalid or incompatible with argument");
}

AnsiString NarrowOf(std::wstring_view w)
{
    return WideToAnsi(w);
}

// The fixed, exponent, general and number forms of a double, "." as the decimal point.
AnsiString FormatFloatSpec(double v, char type, int prec)
{
    // Large enough for the longest fixed form: 309 digits before the point, at most 18 after it,
    // the point and a sign.
    char buf[512];
    if (std::isnan(v))
        return "NAN";
    if (std::isinf(v))
        return v > 0 ? "INF" : "-INF";
    switch (type) {
    case 'f':
    case 'm':
        // A negative precision means none was given, and two decimals are written.
        std::snprintf(buf, sizeof buf, "%.*f", prec < 0 ? 2 : std::min(prec, 18), v);
        return buf;
    case 'n': {
        std::snprintf(buf, sizeof buf, "%.*f", prec < 0 ? 2 : std::min(prec, 18), v);
        AnsiString s = buf, out;
        // The sign is stepped over so that the grouping counts digits only.
        size_t start = (s[0] == '-') ? 1 : 0;
        size_t dot = s.find('.');
        size_t intEnd = dot == AnsiString::npos ? s.size() : dot;
        out = s.substr(0, start);
        for (size_t i = start; i < intEnd; ++i) {
            out += s[i];
            // Digits still to come before the point; a comma follows when they make whole groups
            // of three. 1234567.89 has six left after the 1 and three after the 4, giving
            // 1,234,567.89.
            size_t left = intEnd - i - 1;
            if (left > 0 && left % 3 == 0)
                out += ',';
        }
        out += s.substr(intEnd);
        return out;
    }
    case 'e': {
        // The class library writes at least three exponent digits: 1.0E+003.
        int p = prec < 0 ? 15 : std::clamp(prec, 1, 18);
        // The precision counts all significant digits, while printf counts those after the point,
        // hence one less: 1234.5 with precision 3 gives 1.23E+03, and the padding below makes it
        // 1.23E+003.
        std::snprintf(buf, sizeof buf, "%.*E", p - 1, v);
        AnsiString s = buf;
        size_t e = s.find('E');
        if (e != AnsiString::npos && e + 2 < s.size()) {
            // Skips the E and the sign, which printf always writes.
            AnsiString digits = s.substr(e + 2);
            while (digits.size() < 3)
                digits.insert(digits.begin(), '0');
            s = s.substr(0, e + 2) + digits;
        }
        return s;
    }
    default: // 'g'
        return FloatToStrF(v, ffGeneral, prec < 0 ? 15 : prec, 3);
    }
}

// The part of formatting that depends on the character type: the string type, widening of ASCII
// pieces, and conversion of string and character arguments.
template <class Ch>
struct TextOf;

template <>
struct TextOf<char> {
    using S = AnsiString;
    static S FromAscii(const AnsiString& a) { return a; }
    static S Of(const TVarRec& v) { return v.kind() == TVarRec::vWideString ? NarrowOf(v.AsWide()) : v.AsString(); }
    static S Char(Int64 c)
    {
        // ASCII is the same in the code page; anything above is taken as a UTF-16 unit and
        // converted, which may yield more than one byte.
        if (c < 128)
            return S(1, static_cast<char>(c));
        wchar_t w = static_cast<wchar_t>(c);
        return WideToAnsi(std::wstring_view(&w, 1));
    }
};

template <>
struct TextOf<wchar_t> {
    using S = WideString;
    // Copying character by character is enough because only digits, signs and letters made by this
    // code come through here.
    static S FromAscii(const AnsiString& a) { return S(a.begin(), a.end()); }
    static S Of(const TVarRec& v) { return v.kind() == TVarRec::vString ? AnsiToWide(v.AsString()) : v.AsWide(); }
    static S Char(Int64 c) { return S(1, static_cast<wchar_t>(c)); }
};

// Copies plain text and replaces each specifier, read in the order index, minus sign, width,
// precision, type. fmtForError is the narrow form of the same format, used only in the exception's
// message. Arguments left over are ignored, but a missing one or one of the wrong kind raises
// EConvertError.
template <class Ch>
std::basic_string<Ch> FormatImpl(std::basic_string_view<Ch> fmt, const std::vector<TVarRec>& args,
                                 std::string_view fmtForError)
{
    using T = TextOf<Ch>;
    using S = typename T::S;
    S out;
    size_t argIndex = 0;
    size_t i = 0;
    const size_t n = fmt.size();

    // Hands out arguments in order and moves on. The check comes first, so an index past the end
    // raises an error as well.
    auto nextArg = [&]() -> const TVarRec& {
        if (argIndex >= args.size())
            FormatError(fmtForError);
        return args[argIndex++];
    };
    // Reads digits or a star at the current position and returns false, with value unchanged, when
    // neither is there. A star takes the number from the next argument, so that argument has to
    // stand before the one being formatted.
    auto readNumber = [&](int& value) -> bool {
        if (i < n && fmt[i] == Ch('*')) {
            const TVarRec& a = nextArg();
            if (a.kind() != TVarRec::vInteger && a.kind() != TVarRec::vInt64)
                FormatError(fmtForError);
            value = static_cast<int>(a.AsInt());
            ++i;
            return true;
        }
        if (i < n && fmt[i] >= Ch('0') && fmt[i] <= Ch('9')) {
            long long v = 0;
            while (i < n && fmt[i] >= Ch('0') && fmt[i] <= Ch('9')) {
                // Stops growing at 1048576, so a long run of digits can't overflow.
                v = std::min<long long>(v * 10 + (fmt[i] - Ch('0')), 1 << 20);
                ++i;
            }
            value = static_cast<int>(v);
            return true;
        }
        return false;
    };

    while (i < n) {
        Ch c = fmt[i];
        if (c != Ch('%')) {
            out += c;
            ++i;
            continue;
        }
        ++i;
        if (i < n && fmt[i] == Ch('%')) {
            out += Ch('%');
            ++i;
            continue;
        }
        // [index:] selects the argument the specifier takes; later ones follow on from it.
        size_t j = i;
        // Digits here may be an index or a width, and only a following colon tells which. The scan
        // uses j so that i still stands at the first digit if it was a width.
        while (j < n && fmt[j] >= Ch('0') && fmt[j] <= Ch('9'))
            ++j;
        if (j > i && j < n && fmt[j] == Ch(':')) {
            int index = 0;
            readNumber(index);
            // With "%1:s %0:s" the arguments are taken in reverse; a plain specifier after "%0:s"
            // takes argument 1.
            argIndex = static_cast<size_t>(index);
            ++i;
        }
        bool left = false;
        if (i < n && fmt[i] == Ch('-')) {
            left = true;
            ++i;
        }
        int width = -1, prec = -1;
        readNumber(width);
        if (i < n && fmt[i] == Ch('.')) {
            ++i;
            // A point without digits means precision zero, so "%.s" yields an empty text, whereas
            // -1 means no precision at all.
            prec = 0;
            readNumber(prec);
        }
        if (i >= n)
            FormatError(fmtForError);
        Ch type = fmt[i++];
        // Type letters work in either case, so %D is the same as %d.
        if (type >= Ch('A') && type <= Ch('Z'))
            type = static_cast<Ch>(type - Ch('A') + Ch('a'));
        // Taken only now, after any stars in the width and the precision have used up theirs.
        const TVarRec& a = nextArg();
        S piece;
        bool isInt = a.kind() == TVarRec::vInteger || a.kind() == TVarRec::vInt64;
        switch (static_cast<char>(type)) {
        case 'd':
        case 'u': {
            if (!isInt)
                FormatError(fmtForError);
            Int64 v = a.AsInt();
            // A 32-bit argument is reread as unsigned, so -1 prints as 4294967295.
            if (type == Ch('u') && a.kind() == TVarRec::vInteger)
                v = static_cast<Cardinal>(static_cast<Integer>(v));
            bool neg = v < 0;
            // Negating in unsigned arithmetic also works for the lowest Int64, which has no
            // positive counterpart.
            unsigned long long mag = neg ? 0ull - static_cast<unsigned long long>(v) : static_cast<unsigned long long>(v);
            AnsiString digits = std::to_string(mag);
            // Precision is a minimum number of digits and the sign is not counted: -42 with "%.5d"
            // gives -00042.
            if (prec > 0 && static_cast<int>(digits.size()) < prec)
                digits.insert(0, static_cast<size_t>(prec) - digits.size(), '0');
            piece = T::FromAscii((neg ? "-" : "") + digits);
            break;
        }
        case 'x': {
            if (!isInt)
                FormatError(fmtForError);
            // Going through Cardinal keeps a negative 32-bit value at eight digits: -1 gives
            // FFFFFFFF, not sixteen Fs.
            unsigned long long v = a.kind() == TVarRec::vInteger
                                       ? static_cast<Cardinal>(static_cast<Integer>(a.AsInt()))
                                       : static_cast<unsigned long long>(a.AsInt());
            char buf[32];
            std::snprintf(buf, sizeof buf, "%llX", v);
            AnsiString digits = buf;
            if (prec > 0 && static_cast<int>(digits.size()) < prec)
                digits.insert(0, static_cast<size_t>(prec) - digits.size(), '0');
            piece = T::FromAscii(digits);
            break;
        }
        case 'e':
        case 'f':
        case 'g':
        case 'n':
        case 'm':
            // Integers are not converted to floats here; they raise the error.
            if (a.kind() != TVarRec::vExtended)
                FormatError(fmtForError);
            piece = T::FromAscii(FormatFloatSpec(a.AsFloat(), static_cast<char>(type), prec));
            break;
        case 's':
            if (a.kind() == TVarRec::vString || a.kind() == TVarRec::vWideString)
                piece = T::Of(a);
            else if (a.kind() == TVarRec::vChar)
                piece = T::Char(a.AsInt());
            else
                FormatError(fmtForError);
            // For strings the precision is a maximum length: "%.3s" cuts "window" to "win".
            if (prec >= 0 && static_cast<int>(piece.size()) > prec)
                piece.resize(static_cast<size_t>(prec));
            break;
        case 'c':
            if (a.kind() != TVarRec::vChar && !isInt)
                FormatError(fmtForError);
            piece = T::Char(a.AsInt());
            break;
        case 'p': {
            if (a.kind() != TVarRec::vPointer)
                FormatError(fmtForError);
            char buf[32];
            // Two digits for each byte of a pointer, zero-filled: 8 in a 32-bit program and 16 in
            // a 64-bit one.
            std::snprintf(buf, sizeof buf, "%0*llX", static_cast<int>(sizeof(void*) * 2),
                          static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(a.AsPointer())));
            piece = T::FromAscii(buf);
            break;
        }
        default:
            FormatError(fmtForError);
        }
        // Only pads and never cuts. A width that is missing, zero or negative, as a star may
        // supply, changes nothing.
        if (width > 0 && static_cast<int>(piece.size()) < width) {
            S pad(static_cast<size_t>(width) - piece.size(), Ch(' '));
            piece = left ? piece + pad : pad + piece;
        }
        out += piece;
    }
    return out;
}

} // namespace

AnsiString FormatArgs(std::string_view fmt, const std::vector<TVarRec>& args)
{
    return FormatImpl<char>(fmt, args, fmt);
}

WideString WideFormatArgs(std::wstring_view fmt, const std::vector<TVarRec>& args)
{
    // Made only for the error message; the formatting itself works on the wide text.
    AnsiString narrow = WideToAnsi(fmt);
    return FormatImpl<wchar_t>(fmt, args, narrow);
}

// ---------------------------------------------------------------------------------------------
// Conversions

WideString AnsiToWide(std::string_view s, UINT codePage)
{
    // The system call treats a length of zero as an error, so empty text is answered here.
    if (s.empty())
        return {};
    // The first call only measures and the second fills. The length is passed explicitly, so the
    // text needs no terminator and none is counted. A failed conversion measures 0 and gives an
    // empty result.
    int len = MultiByteToWideChar(codePage, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
    WideString out(static_cast<size_t>(len), L'\0');
    if (len > 0)
        MultiByteToWideChar(codePage, 0, s.data(), static_cast<int>(s.size()), out.data(), len);
    return out;
}

AnsiString WideToAnsi(std::wstring_view s, UINT codePage)
{
    if (s.empty())
        return {};
    // Measures in bytes, which may be more than the number of wide characters in a multi-byte code
    // page.
    int len = WideCharToMultiByte(codePage, 0, s.data(), static_cast<int>(s.size()), nullptr, 0, nullptr, nullptr);
    AnsiString out(static_cast<size_t>(len), '\0');
    if (len > 0)
        WideCharToMultiByte(codePage, 0, s.data(), static_cast<int>(s.size()), out.data(), len, nullptr, nullptr);
    return out;
}

// ---------------------------------------------------------------------------------------------
// Case and comparison

AnsiString UpperCase(std::string_view s)
{
    AnsiString r(s);
    // Only ASCII letters change; bytes of other characters pass through untouched. AnsiUpperCase
    // is the one that follows the system's locale.
    for (char& c : r)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 32);
    return r;
}

AnsiString LowerCase(std::string_view s)
{
    AnsiString r(s);
    for (char& c : r)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c + 32);
    return r;
}

// Orders by byte value, independent of locale. The result's sign gives the order, and its size has
// no fixed meaning.
int CompareStr(std::string_view a, std::string_view b)
{
    size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        // The casts make bytes above 127 sort after ASCII; a signed char would put them first.
        int d = static_cast<unsigned char>(a[i]) - static_cast<unsigned char>(b[i]);
        if (d != 0)
            return d;
    }
    // With an equal beginning the shorter text comes first: "ab" against "abc" gives -1.
    return static_cast<int>(a.size()) - static_cast<int>(b.size());
}

int CompareText(std::string_view a, std::string_view b)
{
    size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        int ca = static_cast<unsigned char>(a[i]), cb = static_cast<unsigned char>(b[i]);
        // Folding goes to upper case, which decides where the characters between Z and a fall: an
        // underscore, 95, sorts after every letter.
        if (ca >= 'a' && ca <= 'z')
            ca -= 32;
        if (cb >= 'a' && cb <= 'z')
            cb -= 32;
        if (ca != cb)
            return ca - cb;
    }
    return static_cast<int>(a.size()) - static_cast<int>(b.size());
}

bool SameText(std::string_view a, std::string_view b)
{
    // Texts of different length can't match, so most unequal pairs are settled without a scan.
    return a.size() == b.size() && CompareText(a, b) == 0;
}

AnsiString AnsiUpperCase(std::string_view s)
{
    AnsiString r(s);
    // The conversion is done in place and by length, so it can't change the number of bytes.
    if (!r.empty())
        CharUpperBuffA(r.data(), static_cast<DWORD>(r.size()));
    return r;
}

AnsiString AnsiLowerCase(std::string_view s)
{
    AnsiString r(s);
    if (!r.empty())
        CharLowerBuffA(r.data(), static_cast<DWORD>(r.size()));
    return r;
}

int AnsiCompareStr(std::string_view a, std::string_view b)
{
    // The system answers 1, 2 or 3 for less, equal and greater; taking away CSTR_EQUAL, which is
    // 2, turns that into -1, 0 and 1.
    return CompareStringA(LOCALE_USER_DEFAULT, 0, a.data(), static_cast<int>(a.size()), b.data(),
                          static_cast<int>(b.size())) - CSTR_EQUAL;
}

int AnsiCompareText(std::string_view a, std::string_view b)
{
    return CompareStringA(LOCALE_USER_DEFAULT, NORM_IGNORECASE, a.data(), static_cast<int>(a.size()), b.data(),
                          static_cast<int>(b.size())) - CSTR_EQUAL;
}

bool AnsiSameText(std::string_view a, std::string_view b)
{
    return AnsiCompareText(a, b) == 0;
}

WideString WideUpperCase(std::wstring_view s)
{
    WideString r(s);
    if (!r.empty())
        CharUpperBuffW(r.data(), static_cast<DWORD>(r.size()));
    return r;
}

WideString WideLowerCase(std::wstring_view s)
{
    WideString r(s);
    if (!r.empty())
        CharLowerBuffW(r.data(), static_cast<DWORD>(r.size()));
    return r;
}

int WideCompareStr(std::wstring_view a, std::wstring_view b)
{
    return CompareStringW(LOCALE_USER_DEFAULT, 0, a.data(), static_cast<int>(a.size()), b.data(),
                          static_cast<int>(b.size())) - CSTR_EQUAL;
}

int WideCompareText(std::wstring_view a, std::wstring_view b)
{
    return CompareStringW(LOCALE_USER_DEFAULT, NORM_IGNORECASE, a.data(), static_cast<int>(a.size()), b.data(),
                          static_cast<int>(b.size())) - CSTR_EQUAL;
}

bool WideSameText(std::wstring_view a, std::wstring_view b)
{
    return WideCompareText(a, b) == 0;
}

AnsiString TrimLeft(std::string_view s)
{
    size_t i = 0;
    // Control characters such as tabs and line breaks go along with blanks. The unsigned cast
    // keeps bytes above 127, which would otherwise be negative and be trimmed.
    while (i < s.size() && static_cast<unsigned char>(s[i]) <= ' ')
        ++i;
    return AnsiString(s.substr(i));
}

AnsiString TrimRight(std::string_view s)
{
    size_t n = s.size();
    while (n > 0 && static_cast<unsigned char>(s[n - 1]) <= ' ')
        --n;
    return AnsiString(s.substr(0, n));
}

AnsiString Trim(std::string_view s)
{
    // The temporary from TrimLeft lives until the whole expression is done, so the view that
    // TrimRight reads stays valid.
    return TrimRight(TrimLeft(s));
}

WideString WideTrim(std::wstring_view s)
{
    size_t i = 0, n = s.size();
    while (i < n && s[i] <= L' ')
        ++i;
    // Stopping at i keeps the length below from going negative when the text is all blanks.
    while (n > i && s[n - 1] <= L' ')
        --n;
    return WideString(s.substr(i, n - i));
}

int Pos(std::string_view sub, std::string_view s)
{
    // An empty search text counts as not found, although find would report a match at the start.
    if (sub.empty())
        return 0;
    size_t p = s.find(sub);
    // Positions count from 1, leaving 0 for not found: "b" in "abc" is at 2.
    return p == std::string_view::npos ? 0 : static_cast<int>(p) + 1;
}

int Pos(std::wstring_view sub, std::wstring_view s)
{
    if (sub.empty())
        return 0;
    size_t p = s.find(sub);
    return p == std::wstring_view::npos ? 0 : static_cast<int>(p) + 1;
}

AnsiString StringReplaceAll(std::string_view s, std::string_view from, std::string_view to)
{
    // An empty pattern matches everywhere without moving forward, so the loop below would never
    // end.
    if (from.empty())
        return AnsiString(s);
    AnsiString out;
    size_t i = 0;
    // The search resumes behind the match in the source, so inserted text is never searched again:
    // replacing "aa" with "a" in "aaaa" gives "aa".
    for (size_t p; (p = s.find(from, i)) != std::string_view::npos; i = p + from.size()) {
        out.append(s.substr(i, p - i));
        out.append(to);
    }
    out.append(s.substr(i));
    return out;
}

// ---------------------------------------------------------------------------------------------
// Integer text

namespace {

int HexDigit(int c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// The one parser behind every integer conversion; `bits` is 32 or 64.
template <class Ch>
bool ParseInteger(std::basic_string_view<Ch> s, int bits, Int64& out)
{
    size_t i = 0, n = s.size();
    // Only leading blanks are skipped; a trailing blank fails later as a character that is not a
    // digit.
    while (i < n && s[i] == Ch(' '))
        ++i;
    bool neg = false;
    if (i < n && (s[i] == Ch('-') || s[i] == Ch('+'))) {
        neg = s[i] == Ch('-');
        ++i;
    }
    bool hex = false;
    // Hex is marked by $, x or 0x, after the sign, so "-$10" is -16.
    if (i < n && s[i] == Ch('$')) {
        hex = true;
        ++i;
    } else if (i < n && (s[i] == Ch('x') || s[i] == Ch('X'))) {
        hex = true;
        ++i;
    } else if (i + 1 < n && s[i] == Ch('0') && (s[i + 1] == Ch('x') || s[i + 1] == Ch('X'))) {
        hex = true;
        i += 2;
    }
    // Text that ends after the sign or the prefix holds no number.
    if (i >= n)
        return false;
    unsigned long long v = 0;
    if (hex) {
        // Four bits to a digit: 8 digits for 32 bits and 16 for 64. Leading zeros count too, so
        // "$000000001" is refused for 32 bits.
        int maxDigits = bits / 4;
        int count = 0;
        for (; i < n; ++i) {
            int d = static_cast<unsigned>(s[i]) < 128 ? HexDigit(static_cast<int>(s[i])) : -1;
            if (d < 0 || ++count > maxDigits)
                return false;
            v = (v << 4) | static_cast<unsigned>(d);
        }
        // Hex digits give a bit pattern, not a magnitude: "$FFFFFFFF" read as 32 bits is -1.
        Int64 pattern = bits == 32 ? static_cast<Int64>(static_cast<Integer>(static_cast<Cardinal>(v)))
                                   : static_cast<Int64>(v);
        out = neg ? static_cast<Int64>(0ull - static_cast<unsigned long long>(pattern)) : pattern;
        // Negating can leave the 32-bit range: "-$80000000" becomes 2147483648 above and is folded
        // back to -2147483648 here.
        if (bits == 32)
            out = static_cast<Integer>(static_cast<Cardinal>(static_cast<unsigned long long>(out)));
        return true;
    }
    // The negative side reaches one further, so "-2147483648" is accepted as 32 bits and
    // "2147483648" is not.
    const unsigned long long limit = bits == 32 ? (neg ? 2147483648ull : 2147483647ull)
                                                : (neg ? 9223372036854775808ull : 9223372036854775807ull);
    for (; i < n; ++i) {
        if (s[i] < Ch('0') || s[i] > Ch('9'))
            return false;
        v = v * 10 + static_cast<unsigned>(s[i] - Ch('0'));
        if (v > limit)
            return false;
    }
    // Subtracting in unsigned arithmetic avoids a signed overflow at the lowest value.
    out = neg ? static_cast<Int64>(0ull - v) : static_cast<Int64>(v);
    return true;
}

} // namespace

bool TryStrToInt(std::string_view s, Integer& value)
{
    Int64 v;
    // The caller's value is written only on success. The parser has kept the result within 32
    // bits, so the cast below loses nothing.
    if (!ParseInteger<char>(s, 32, v))
        return false;
    value = static_cast<Integer>(v);
    return true;
}

bool TryStrToInt(std::wstring_view s, Integer& value)
{
    Int64 v;
    if (!ParseInteger<wchar_t>(s, 32, v))
        return false;
    value = static_cast<Integer>(v);
    return true;
}

Integer StrToInt(std::string_view s)
{
    Integer v;
    if (!TryStrToInt(s, v))
        throw EConvertError(Format("'%s' is not a valid integer value", AnsiString(s)));
    return v;
}

Integer StrToInt(std::wstring_view s)
{
    Integer v;
    if (!TryStrToInt(s, v))
        throw EConvertError(Format("'%s' is not a valid integer value", WideString(s)));
    return v;
}

Integer StrToIntDef(std::string_view s, Integer def)
{
    Integer v;
    // The default covers every kind of failure, so the caller can't tell it from the same number
    // in the text.
    return TryStrToInt(s, v) ? v : def;
}

Integer StrToIntDef(std::wstring_view s, Integer def)
{
    Integer v;
    return TryStrToInt(s, v) ? v : def;
}

bool TryStrToInt64(std::string_view s, Int64& value)
{
    return ParseInteger<char>(s, 64, value);
}

Int64 StrToInt64(std::string_view s)
{
    Int64 v;
    if (!TryStrToInt64(s, v))
        throw EConvertError(Format("'%s' is not a valid integer value", AnsiString(s)));
    return v;
}

Int64 StrToInt64Def(std::string_view s, Int64 def)
{
    Int64 v;
    return TryStrToInt64(s, v) ? v : def;
}

AnsiString IntToStr(Int64 value)
{
    return std::to_string(value);
}

WideString IntToStrW(Int64 value)
{
    return std::to_wstring(value);
}

AnsiString IntToHex(Int64 value, int digits)
{
    char buf[32];
    // The digits are a minimum: 10 with four gives 000A, while -1 gives sixteen Fs whatever is
    // asked, since the value is taken as 64 bits.
    std::snprintf(buf, sizeof buf, "%0*llX", std::clamp(digits, 0, 16), static_cast<unsigned long long>(value));
    return buf;
}

// ---------------------------------------------------------------------------------------------
// Float text

AnsiString FloatToStrF(double value, TFloatFormat format, int precision, int digits)
{
    // Handled first, since the branches below expect digits and would search for an exponent that
    // isn't there.
    if (std::isnan(value))
        return "NAN";
    if (std::isinf(value))
        return value > 0 ? "INF" : "-INF";
    // Both are brought into range before use, so a caller's odd values can't overrun the buffer.
    precision = std::clamp(precision, 1, 18);
    digits = std::clamp(digits, 0, 18);
    char buf[512];
    switch (format) {
    case ffFixed:
        std::snprintf(buf, sizeof buf, "%.*f", digits, value);
        // A number with more integer digits than the precision goes to the exponent form: with
        // precision 5 that starts at 100000.
        if (std::fabs(value) >= std::pow(10.0, precision))
            return FloatToStrF(value, ffExponent, precision, digits);
        return buf;
    case ffNumber:
        return FormatFloatSpec(value, 'n', digits);
    case ffExponent: {
        AnsiString s = FormatFloatSpec(value, 'e', precision);
        // ffExponent writes at least `digits` exponent digits (FormatFloatSpec wrote three).
        size_t e = s.find('E');
        if (e != AnsiString::npos) {
            AnsiString exp = s.substr(e + 2);
            // Drops leading zeros down to the width asked for but keeps at least one digit: with
            // digits at 2, E+003 becomes E+03.
            while (exp.size() > 1 && static_cast<int>(exp.size()) > digits && exp[0] == '0')
                exp.erase(0, 1);
            s = s.substr(0, e + 2) + exp;
        }
        return s;
    }
    case ffGeneral:
    default: {
        // Shortest of fixed or scientific with `precision` significant digits, no trailing zeros.
        if (value == 0)
            return "0";
        // A trial run that finds the exponent after rounding: 999.9 with precision 3 becomes
        // 1.00E+03, so the exponent is 3, not 2.
        std::snprintf(buf, sizeof buf, "%.*E", precision - 1, value);
        int exponent = std::atoi(std::strchr(buf, 'E') + 1);
        // Fixed form is kept while all integer digits fit the precision and the number isn't too
        // small: 0.00001 stays fixed, 0.000001 turns scientific.
        if (exponent >= precision || exponent < -5) {
            AnsiString mant(buf, std::strchr(buf, 'E'));
            // Zeros are stripped only behind a point; without one they would be part of the
            // number.
            if (mant.find('.') != AnsiString::npos) {
                while (mant.back() == '0')
                    mant.pop_back();
                if (mant.back() == '.')
                    mant.pop_back();
            }
            AnsiString exp = std::to_string(std::abs(exponent));
            // Pads to two digits at most, and only if digits asks for it: exponent -6 gives E-6
            // for 0 and E-06 for 3. A positive exponent carries no plus sign.
            while (static_cast<int>(exp.size()) < digits && exp.size() < 2)
                exp.insert(exp.begin(), '0');
            return mant + "E" + (exponent < 0 ? "-" : "") + exp;
        }
        // The decimals left once the integer digits are taken from the precision: 1234.5 with
        // precision 15 has exponent 3, so 11 are written and the trailing zeros then cut.
        std::snprintf(buf, sizeof buf, "%.*f", std::max(0, precision - 1 - exponent), value);
        AnsiString s = buf;
        if (s.find('.') != AnsiString::npos) {
            while (s.back() == '0')
                s.pop_back();
            if (s.back() == '.')
                s.pop_back();
        }
        if (s == "-0")
            s = "0";
        return s;
    }
    }
}

AnsiString FloatToStr(double value)
{
    // Fifteen significant digits are what a double holds for any decimal input, so 0.1 prints as
    // 0.1 without stray digits.
    return FloatToStrF(value, ffGeneral, 15, 0);
}

bool TryStrToFloat(std::string_view s, double& value)
{
    AnsiString t = Trim(s);
    if (t.empty())
        return false;
    // Only digits, one ".", a sign and an exponent: the C library would also take "inf", hex
    // floats and the locale's separator.
    size_t i = 0, n = t.size();
    if (t[i] == '+' || t[i] == '-')
        ++i;
    // Digits may stand on either side of the point, so ".5" and "5." pass while a lone "." does
    // not.
    bool digits = false;
    while (i < n && t[i] >= '0' && t[i] <= '9')
        ++i, digits = true;
    if (i < n && t[i] == '.') {
        ++i;
        while (i < n && t[i] >= '0' && t[i] <= '9')
            ++i, digits = true;
    }
    if (!digits)
        return false;
    if (i < n && (t[i] == 'e' || t[i] == 'E')) {
        ++i;
        if (i < n && (t[i] == '+' || t[i] == '-'))
            ++i;
        bool expDigits = false;
        while (i < n && t[i] >= '0' && t[i] <= '9')
            ++i, expDigits = true;
        // An exponent mark has to be followed by digits: "1e" and "1e+" are refused.
        if (!expDigits)
            return false;
    }
    // Anything left over, such as a second point or a comma, makes the whole text invalid.
    if (i != n)
        return false;
    // The "C" locale fixes the point as the decimal separator whatever the program has set. It is
    // created for this one call and has to be freed.
    _locale_t c = _create_locale(LC_NUMERIC, "C");
    value = _strtod_l(t.c_str(), nullptr, c);
    _free_locale(c);
    return true;
}

double StrToFloat(std::string_view s)
{
    double v;
    if (!TryStrToFloat(s, v))
        throw EConvertError(Format("'%s' is not a valid floating point value", AnsiString(s)));
    return v;
}

double StrToFloatDef(std::string_view s, double def)
{
    double v;
    return TryStrToFloat(s, v) ? v : def;
}

// ---------------------------------------------------------------------------------------------
// Floating-point control word

WORD Get8087CW()
{
    WORD cw = 0;
    // The form without a wait stores the word without first raising a pending floating-point
    // exception.
    __asm__ __volatile__("fnstcw %0" : "=m"(cw));
    return cw;
}

void Set8087CW(WORD cw)
{
    // Pending exceptions are cleared first; one left over would be raised by the next
    // floating-point instruction once the new word unmasks it.
    __asm__ __volatile__("fnclex\n\tfldcw %0" : : "m"(cw));
#if defined(__SSE__)
    // SSE arithmetic (all doubles on x86_64) follows the same exception masks: bits 0-5 of the
    // x87 word map to bits 7-12 of MXCSR.
    unsigned csr = _mm_getcsr();
    // Replaces the six mask bits and leaves rounding and the rest alone: a word ending in 0x32
    // gives 0x1900.
    csr = (csr & ~0x1F80u) | ((cw & 0x3Fu) << 7);
    // The low six bits are flags of exceptions that already happened; they are cleared as fnclex
    // does for the x87.
    _mm_setcsr(csr & ~0x3Fu);
#endif
}
