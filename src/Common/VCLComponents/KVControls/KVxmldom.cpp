// Characters, names, the code-page and entity tables, references, escapes and declaration data.
#include "KVxmldom.h"

// Messages index this directly with a TXMLNodeType value, so the order must follow the enum, where
// ELEMENT_NODE is 1 and NOTATION_NODE is 12.
const char* const XMLNodeTypeNames[13] = {
    "", "ELEMENT", "ATTRIBUTE", "TEXT", "CDATA_SECTION", "ENTITY_REFERENCE", "ENTITY_NODE",
    "PROCESSING_INSTRUCTION", "COMMENT", "DOCUMENT", "DOCUMENT_TYPE", "DOCUMENT_FRAGMENT", "NOTATION",
};

// LookupCodePage and CodePageName both scan from the top. Each number and each name occurs once,
// so the two directions agree. If a second name were added for a number, CodePageName would still
// return the earlier row. The row count is also part of the declaration in the header, so a new
// row changes both places.
const TCodePage XMLCodePageTable[23] = {
    {932, L"shift-jis"},       {1200, L"utf-16"},       {1250, L"windows-1250"}, {1251, L"windows-1251"},
    {1252, L"windows-1252"},   {1253, L"windows-1253"}, {1254, L"windows-1254"}, {1255, L"windows-1255"},
    {1256, L"windows-1256"},   {1257, L"windows-1257"}, {1258, L"windows-1258"}, {28591, L"iso-8859-1"},
    {28592, L"iso-8859-2"},    {28593, L"iso-8859-3"},  {28594, L"iso-8859-4"},  {28595, L"iso-8859-5"},
    {28596, L"iso-8859-6"},    {28597, L"iso-8859-7"},  {28598, L"iso-8859-8"},  {28599, L"iso-8859-9"},
    {50220, L"iso-2022-jp"},   {51932, L"euc-jp"},      {65001, L"utf-8"},
};

// Five markup characters come first, then one row for each of the 96 characters from 0xA0 to 0xFF,
// which makes 101. Some names differ only in case, such as Agrave (0xC0) and agrave (0xE0), so
// lookups here must not fold case.
const TCharRef XMLEntityTable[101] = {
    {L'"', L"quot"},      {L'&', L"amp"},       {L'\'', L"apos"},     {L'<', L"lt"},        {L'>', L"gt"},
    {0xA0, L"nbsp"},      {0xA1, L"iexcl"},     {0xA2, L"cent"},      {0xA3, L"pound"},     {0xA4, L"curren"},
    {0xA5, L"yen"},       {0xA6, L"brvbar"},    {0xA7, L"sect"},      {0xA8, L"uml"},       {0xA9, L"copy"},
    {0xAA, L"ordf"},      {0xAB, L"laquo"},     {0xAC, L"not"},       {0xAD, L"shy"},       {0xAE, L"reg"},
    {0xAF, L"macr"},      {0xB0, L"deg"},       {0xB1, L"plusm"},     {0xB2, L"sup2"},      {0xB3, L"sup3"},
    {0xB4, L"acute"},     {0xB5, L"micro"},     {0xB6, L"para"},      {0xB7, L"middot"},    {0xB8, L"cedil"},
    {0xB9, L"supl"},      {0xBA, L"ordm"},      {0xBB, L"raquo"},     {0xBC, L"frac14"},    {0xBD, L"frac12"},
    {0xBE, L"frac34"},    {0xBF, L"iquest"},    {0xC0, L"Agrave"},    {0xC1, L"Aacute"},    {0xC2, L"circ"},
    {0xC3, L"Atilde"},    {0xC4, L"Auml"},      {0xC5, L"ring"},      {0xC6, L"AElig"},     {0xC7, L"Ccedil"},
    {0xC8, L"Egrave"},    {0xC9, L"Eacute"},    {0xCA, L"Ecirc"},     {0xCB, L"Euml"},      {0xCC, L"Igrave"},
    {0xCD, L"Iacute"},    {0xCE, L"Icirc"},     {0xCF, L"Iuml"},      {0xD0, L"ETH"},       {0xD1, L"Ntilde"},
    {0xD2, L"Ograve"},    {0xD3, L"Oacute"},    {0xD4, L"Ocirc"},     {0xD5, L"Otilde"},    {0xD6, L"Ouml"},
    {0xD7, L"times"},     {0xD8, L"Oslash"},    {0xD9, L"Ugrave"},    {0xDA, L"Uacute"},    {0xDB, L"Ucirc"},
    {0xDC, L"Uuml"},      {0xDD, L"Yacute"},    {0xDE, L"THORN"},     {0xDF, L"szlig"},     {0xE0, L"agrave"},
    {0xE1, L"aacute"},    {0xE2, L"acirc"},     {0xE3, L"atilde"},    {0xE4, L"auml"},      {0xE5, L"aring"},
    {0xE6, L"aelig"},     {0xE7, L"ccedil"},    {0xE8, L"egrave"},    {0xE9, L"eacute"},    {0xEA, L"ecirc"},
    {0xEB, L"euml"},      {0xEC, L"igrave"},    {0xED, L"iacute"},    {0xEE, L"icirc"},     {0xEF, L"iuml"},
    {0xF0, L"ieth"},      {0xF1, L"ntilde"},    {0xF2, L"ograve"},    {0xF3, L"oacute"},    {0xF4, L"ocirc"},
    {0xF5, L"otilde"},    {0xF6, L"ouml"},      {0xF7, L"divide"},    {0xF8, L"oslash"},    {0xF9, L"ugrave"},
    {0xFA, L"uacute"},    {0xFB, L"ucirc"},     {0xFC, L"uuml"},      {0xFD, L"yacute"},    {0xFE, L"thorn"},
    {0xFF, L"yuml"},
};

namespace {

// Folds A to Z only, by the fixed distance of 32, so the result does not depend on any locale.
// Other characters come back unchanged.
wchar_t AsciiLower(wchar_t c) { return (c >= L'A' && c <= L'Z') ? wchar_t(c + 32) : c; }

} // namespace

// Walks both names in step and settles plain ASCII names without a platform call: "Item" and
// "ITEM" match in the loop alone. The first pair that still differs decides how the answer is
// reached: false at once, or a platform comparison of the two whole strings, whose result is
// final.
bool SameXMLName(std::wstring_view a, std::wstring_view b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        wchar_t x = a[i], y = b[i];
        if (x == y || AsciiLower(x) == AsciiLower(y))
            continue;
        // Two ASCII characters that differ after folding can never match, so the platform is asked
        // only when at least one of the pair lies beyond ASCII.
        if (x < 0x80 && y < 0x80)
            return false;
        // Beyond ASCII: the platform's case folding, code point by code point (no word sorting,
        // which would take "a-b" for "ab").
        return CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(), static_cast<int>(b.size()),
                                    TRUE) == CSTR_EQUAL;
    }
    return true;
}

// A null node has no name and gives false, so callers can pass the result of a failed search
// directly.
bool NodeHasName(IXMLNode* node, std::wstring_view name) { return node && SameXMLName(node->NodeName(), name); }

void SetNodeClassEntry(TNodeClassArray& registry, TClass nodeClass, const WideString& tagName)
{
    for (size_t i = 0; i < registry.size(); ++i) {
        if (registry[i].TagName == tagName) {
            if (nodeClass)
                registry[i].NodeClass = nodeClass;
            else
                registry.erase(registry.begin() + static_cast<std::ptrdiff_t>(i));
            // Leaving here also matters after the erase, which shifts later rows down and makes
            // the index stale.
            return;
        }
    }
    registry.push_back({tagName, nodeClass});
}

// Compares lengths first, so the character loop can index both names with one counter. "UTF-8" and
// "utf-8" both give 65001.
bool LookupCodePage(std::wstring_view name, WORD& codePage)
{
    for (const TCodePage& row : XMLCodePageTable) {
        std::wstring_view rowName(row.Name);
        if (rowName.size() != name.size())
            continue;
        bool same = true;
        for (size_t i = 0; i < name.size() && same; ++i)
            same = AsciiLower(name[i]) == AsciiLower(rowName[i]);
        if (same) {
            codePage = row.CodePage;
            return true;
        }
    }
    return false;
}

WideString CodePageName(WORD codePage)
{
    for (const TCodePage& row : XMLCodePageTable)
        if (row.CodePage == codePage)
            return row.Name;
    // The number as text keeps the result readable, but LookupCodePage does not accept it back,
    // because the table holds names only.
    return IntToStrW(codePage);
}

// Leaves ch untouched when the name is unknown, so callers must test the result before using it.
bool FindEntityChar(std::wstring_view name, wchar_t& ch)
{
    for (const TCharRef& row : XMLEntityTable) {
        if (name == row.Name) {
            ch = row.Char;
            return true;
        }
    }
    return false;
}

// Works in one pass over the source, so the "&" of an inserted entity is never escaped again:
// "a<b" becomes "a&lt;b". Text that already holds "&lt;" becomes "&amp;lt;", so escape only once.
WideString EscapeXMLText(std::wstring_view text, bool escapeApostrophe)
{
    WideString r;
    r.reserve(text.size() + text.size() / 10 + 1);
    for (size_t i = 0; i < text.size(); ++i) {
        wchar_t c = text[i];
        switch (c) {
        case L'"': r += L"&quot;"; break;
        case L'&': r += L"&amp;"; break;
        case L'\'':
            if (escapeApostrophe)
                r += L"&apos;";
            else
                r += c;
            break;
        case L'<': r += L"&lt;"; break;
        case L'>': r += L"&gt;"; break;
        case L'\r':
        case L'\n':
            // CR LF is one line end; every other line-end character is its own, so blank lines stay.
            r += L"&#10;";
            // Skips the LF of a pair, since the CR has already written the reference. CR LF CR LF
            // therefore gives two references, and LF CR also gives two.
            if (c == L'\r' && i + 1 < text.size() && text[i + 1] == L'\n')
                ++i;
            break;
        default: r += c;
        }
    }
    return r;
}

// Text without any CR is returned as it is, without a rebuild. Otherwise CR CR LF becomes two line
// feeds: the first CR stands alone and the second takes the LF with it.
WideString NormalizeLineEnds(const WideString& text)
{
    if (text.find(L'\r') == WideString::npos)
        return text;
    WideString r;
    r.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == L'\r') {
            r += L'\n';
            if (i + 1 < text.size() && text[i + 1] == L'\n')
                ++i;
        } else {
            r += text[i];
        }
    }
    return r;
}

// Expects text whose line ends are already single LFs, as NormalizeLineEnds leaves them. An
// existing CR is copied through, so CR LF would come out as CR CR LF.
WideString ExpandLineFeeds(const WideString& text)
{
    if (text.find(L'\n') == WideString::npos)
        return text;
    WideString r;
    r.reserve(text.size() + text.size() / 8 + 2);
    for (wchar_t c : text) {
        if (c == L'\n')
            r += L"\r\n";
        else
            r += c;
    }
    return r;
}

WideString TrimXMLWhitespace(std::wstring_view text)
{
    size_t b = 0, e = text.size();
    while (b < e && IsXMLWhitespace(text[b]))
        ++b;
    // The bound is b, not 0, so text made up only of blanks ends with b equal to e and gives an
    // empty result.
    while (e > b && IsXMLWhitespace(text[e - 1]))
        --e;
    return WideString(text.substr(b, e - b));
}

bool DeclarationCodePage(std::wstring_view target, std::wstring_view data, WORD& codePage)
{
    if (!SameXMLName(target, L"xml"))
        return false;
    // Lowering the whole data makes the search ignore case. The value is cut from the same lowered
    // copy, so the positions fit, and LookupCodePage ignores ASCII case anyway.
    WideString lower = WideLowerCase(data);
    size_t at = lower.find(L"encoding=");
    if (at == WideString::npos)
        return false;
    // 9 is the length of "encoding=". For version="1.0" encoding="UTF-8" the match is at 14, the
    // opening quote at 23 and the closing one at 29, so the value is the 5 characters from 24,
    // which gives 65001.
    size_t q = at + 9;
    if (q >= lower.size() || !IsQuoteChar(lower[q]))
        return false;
    size_t end = lower.find(lower[q], q + 1);
    // Without a closing quote the value is empty, which matches no table row, so the result is
    // false.
    WideString value = end == WideString::npos ? WideString() : lower.substr(q + 1, end - q - 1);
    return LookupCodePage(value, codePage);
}

bool DeclarationCodePage(IXMLProcessingInstructionNode* pi, WORD& codePage)
{
    // The strings returned by Target and Data live until the end of this expression, so the views
    // passed on stay valid during the call.
    return pi && DeclarationCodePage(pi->Target(), pi->Data(), codePage);
}

// Tells two cases apart: def when the name does not occur, an empty string when it occurs but no
// quoted value follows. The name search is case-sensitive, unlike that of DeclarationCodePage.
// With version="1.0", the scan starts at 7, finds the opening quote at 8 and the closing one at
// 12, and returns the 3 characters between.
WideString PseudoAttributeValue(std::wstring_view name, std::wstring_view data, const WideString& def)
{
    size_t at = data.find(name);
    if (at == std::wstring_view::npos || name.empty())
        return def;
    if (data.empty())
        return WideString();
    size_t last = data.size() - 1;   // the last character never opens a value
    size_t open = at + name.size();
    while (open < last && !IsQuoteChar(data[open]))
        ++open;
    if (open >= last)
        return WideString();
    size_t close = open + 1;
    while (close < last && !IsQuoteChar(data[close]))
        ++close;
    return WideString(data.substr(open + 1, close - open - 1));
}

// Skipping empty values lets a caller pass unset ones without leaving an empty pair or a stray
// blank. The value is written as given, without escaping.
void AppendPseudoAttribute(WideString& text, std::wstring_view name, std::wstring_view value)
{
    if (value.empty())
        return;
    if (!text.empty())
        text += L' ';
    text.append(name);
    text += L"=\"";
    text.append(value);
    text += L'"';
}

// Does no range check: cp must not exceed 0x10FFFF, which ReadReference ensures for its results.
void AppendCodePoint(WideString& text, char32_t cp)
{
    if (cp >= 0x10000) {
        // The remaining 20 bits split into two halves of 10. For U+1F600 the rest is 0xF600, which
        // gives 0xD83D and then 0xDE00.
        cp -= 0x10000;
        text += wchar_t(0xD800 + (cp >> 10));
        text += wchar_t(0xDC00 + (cp & 0x3FF));
    } else {
        text += wchar_t(cp);
    }
}

namespace {

// Returns -1 for anything that is not a hex digit, because 0 is a valid digit value. Callers test
// for d >= 0.
int HexDigit(wchar_t c)
{
    if (c >= L'0' && c <= L'9')
        return c - L'0';
    if (c >= L'a' && c <= L'f')
        return c - L'a' + 10;
    if (c >= L'A' && c <= L'F')
        return c - L'A' + 10;
    return -1;
}

// A code point that XML allows as a character: Char in the first plane, or any supplementary one.
bool IsXMLCodePoint(char32_t cp) { return cp <= 0xFFFF ? IsXMLChar(wchar_t(cp)) : cp <= 0x10FFFF; }

} // namespace

// A state machine that takes one character per round and leaves only through a return at ";" or an
// exception. "amp;" collects a name and looks it up, "#65;" and "#x41;" both build the value 65.
// Nothing after the ";" is consumed, so the caller goes on reading right behind the reference.
char32_t ReadReference(IXMLCharacterStream* stream)
{
    enum { sStart, sName, sNumber, sDecimal, sHex } state = sStart;
    WideString name;
    char32_t value = 0;
    wchar_t c;
    for (;;) {
        // Input that ends inside a reference is an error, not a character.
        if (!stream->NextChar(c))
            RaiseXMLCode(5, 47);
        switch (state) {
        case sStart:
            if (IsXMLWhitespace(c))
                RaiseXMLCode(5, 24);
            if (c == L'#') {
                state = sNumber;
            } else if (IsXMLNameStart(c, true)) {
                name += c;
                state = sName;
            } else {
                RaiseXMLCode(5, 9);
            }
            break;
        case sName:
            if (c == L';') {
                wchar_t ch;
                if (!FindEntityChar(name, ch))
                    RaiseXMLCode(5, 91, name);
                return ch;
            }
            if (!IsXMLNameChar(c))
                RaiseXMLCode(5, 18);
            name += c;
            break;
        case sNumber:
            if (IsXMLWhitespace(c))
                RaiseXMLCode(5, 24);
            if (c >= L'0' && c <= L'9') {
                // The first decimal digit is already part of the number and is stored here, while
                // "x" is only a marker and leaves the value at 0. Only a lower-case "x" is
                // accepted.
                value = char32_t(c - L'0');
                state = sDecimal;
            } else if (c == L'x') {
                state = sHex;
            } else {
                RaiseXMLCode(5, 19);
            }
            break;
        case sDecimal:
        case sHex: {
            if (IsXMLWhitespace(c))
                RaiseXMLCode(5, 24);
            const bool hex = state == sHex;
            int d = hex ? HexDigit(c) : (c >= L'0' && c <= L'9' ? int(c - L'0') : -1);
            if (d >= 0) {
                // The value stops growing past the last code point, so it cannot overflow.
                value = value * (hex ? 16 : 10) + char32_t(d);
                // Tested after each digit: the largest value kept, 0x10FFFF, times 16 plus 15 is
                // 0x10FFFFF, which still fits in 32 bits.
                if (value > 0x10FFFF)
                    RaiseXMLCode(5, 36);
            } else if (c == L';') {
                // The test for an allowed character must wait for the ";", since the value of the
                // first few digits says nothing about the finished number.
                if (!IsXMLCodePoint(value))
                    RaiseXMLCode(5, 36);
                return value;
            } else {
                RaiseXMLCode(5, hex ? 35 : 34);
            }
            break;
        }
        }
    }
}
