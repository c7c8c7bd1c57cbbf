// Colours and character sets: system-colour resolution and the identifier tables that skin
// files, language files and form streams use.
#include "Graphics.h"

namespace {

// One row pairs a number with its identifier. Both lookup templates walk such rows in order and
// stop at the first match, so if two rows shared a value, the earlier name would be the one
// written.
struct TIdentEntry {
    Integer Value;
    const char* Name;
};

// Plain colours, special values and system colours share one table, so a system colour is written
// by name and keeps following the user's settings when it is read back.
const TIdentEntry ColorIdents[] = {
    {clBlack, "clBlack"},
    {clMaroon, "clMaroon"},
    {clGreen, "clGreen"},
    {clOlive, "clOlive"},
    {clNavy, "clNavy"},
    {clPurple, "clPurple"},
    {clTeal, "clTeal"},
    {clGray, "clGray"},
    {clSilver, "clSilver"},
    {clRed, "clRed"},
    {clLime, "clLime"},
    {clYellow, "clYellow"},
    {clBlue, "clBlue"},
    {clFuchsia, "clFuchsia"},
    {clAqua, "clAqua"},
    {clWhite, "clWhite"},
    {clMoneyGreen, "clMoneyGreen"},
    {clSkyBlue, "clSkyBlue"},
    {clCream, "clCream"},
    {clMedGray, "clMedGray"},
    {clNone, "clNone"},
    {clDefault, "clDefault"},
    {clScrollBar, "clScrollBar"},
    {clBackground, "clBackground"},
    {clActiveCaption, "clActiveCaption"},
    {clInactiveCaption, "clInactiveCaption"},
    {clMenu, "clMenu"},
    {clWindow, "clWindow"},
    {clWindowFrame, "clWindowFrame"},
    {clMenuText, "clMenuText"},
    {clWindowText, "clWindowText"},
    {clCaptionText, "clCaptionText"},
    {clActiveBorder, "clActiveBorder"},
    {clInactiveBorder, "clInactiveBorder"},
    {clAppWorkSpace, "clAppWorkSpace"},
    {clHighlight, "clHighlight"},
    {clHighlightText, "clHighlightText"},
    {clBtnFace, "clBtnFace"},
    {clBtnShadow, "clBtnShadow"},
    {clGrayText, "clGrayText"},
    {clBtnText, "clBtnText"},
    {clInactiveCaptionText, "clInactiveCaptionText"},
    {clBtnHighlight, "clBtnHighlight"},
    {cl3DDkShadow, "cl3DDkShadow"},
    {cl3DLight, "cl3DLight"},
    {clInfoText, "clInfoText"},
    {clInfoBk, "clInfoBk"},
    {clHotLight, "clHotLight"},
    {clGradientActiveCaption, "clGradientActiveCaption"},
    {clGradientInactiveCaption, "clGradientInactiveCaption"},
    {clMenuHighlight, "clMenuHighlight"},
    {clMenuBar, "clMenuBar"},
};

const TIdentEntry CharsetIdents[] = {
    {ANSI_CHARSET, "ANSI_CHARSET"},
    {DEFAULT_CHARSET, "DEFAULT_CHARSET"},
    {SYMBOL_CHARSET, "SYMBOL_CHARSET"},
    {MAC_CHARSET, "MAC_CHARSET"},
    {SHIFTJIS_CHARSET, "SHIFTJIS_CHARSET"},
    {HANGEUL_CHARSET, "HANGEUL_CHARSET"},
    {JOHAB_CHARSET, "JOHAB_CHARSET"},
    {GB2312_CHARSET, "GB2312_CHARSET"},
    {CHINESEBIG5_CHARSET, "CHINESEBIG5_CHARSET"},
    {GREEK_CHARSET, "GREEK_CHARSET"},
    {TURKISH_CHARSET, "TURKISH_CHARSET"},
    {HEBREW_CHARSET, "HEBREW_CHARSET"},
    {ARABIC_CHARSET, "ARABIC_CHARSET"},
    {BALTIC_CHARSET, "BALTIC_CHARSET"},
    {RUSSIAN_CHARSET, "RUSSIAN_CHARSET"},
    {THAI_CHARSET, "THAI_CHARSET"},
    {EASTEUROPE_CHARSET, "EASTEUROPE_CHARSET"},
    {OEM_CHARSET, "OEM_CHARSET"},
};

// The array is taken by reference so that its length N is deduced and a new row needs no count
// changed elsewhere. On failure ident keeps its old content.
template <size_t N>
bool ValueToIdent(const TIdentEntry (&table)[N], Integer value, AnsiString& ident)
{
    for (const TIdentEntry& e : table)
        if (e.Value == value) {
            ident = e.Name;
            return true;
        }
    return false;
}

// The reverse search ignores letter case, so "CLRED" finds clRed. On failure value is left
// untouched, and callers must test the result before using it.
template <size_t N>
bool IdentToValue(const TIdentEntry (&table)[N], std::string_view ident, Integer& value)
{
    for (const TIdentEntry& e : table)
        if (SameText(e.Name, ident)) {
            value = e.Value;
            return true;
        }
    return false;
}

// The Integer reference binds directly to the TColor reference of IdentToColor, which compiles
// only while both are the same type.
bool ColorIdentToInt(std::string_view ident, Integer& value) { return IdentToColor(ident, value); }
bool ColorIntToIdent(Integer value, AnsiString& ident) { return ColorToIdent(value, ident); }

// Type information of an integer that files write as an identifier.
TTypeInfo IdentTypeInfo(const char* name, bool (*identToInt)(std::string_view, Integer&),
                        bool (*intToIdent)(Integer, AnsiString&))
{
    TTypeInfo i;
    i.Kind = tkInteger;
    i.Name = name;
    i.IdentToInt = identToInt;
    i.IntToIdent = intToIdent;
    return i;
}

} // namespace

COLORREF ColorToRGB(TColor color)
{
    // A set top bit makes the number negative and marks a system colour whose index is in the low
    // byte: 0x8000000F gives index 15 for GetSysColor. Other values pass through unchanged,
    // including special ones such as clNone if they are not negative, so callers must sort those
    // out beforehand.
    if (color < 0)
        return GetSysColor(color & 0xFF);
    return static_cast<COLORREF>(color);
}

bool ColorToIdent(TColor color, AnsiString& ident) { return ValueToIdent(ColorIdents, color, ident); }

bool IdentToColor(std::string_view ident, TColor& color) { return IdentToValue(ColorIdents, ident, color); }

AnsiString ColorToString(TColor color)
{
    AnsiString ident;
    if (ColorToIdent(color, ident))
        return ident;
    // The cast to unsigned keeps the bit pattern of a negative colour. A colour without a name,
    // such as 0x123456, becomes "$00123456".
    return "$" + IntToHex(static_cast<Cardinal>(color), 8);
}

TColor StringToColor(std::string_view text)
{
    // Left without a value on purpose: it is read only after IdentToColor has reported success.
    TColor color;
    if (IdentToColor(text, color))
        return color;
    // Text that is no known identifier is taken as a number, the counterpart of the form
    // ColorToString writes for unnamed colours.
    return StrToInt(text);
}

const TTypeInfo* ColorTypeInfo()
{
    // Built once at the first call and kept until the program ends, so callers may hold on to the
    // returned pointer.
    static const TTypeInfo info = IdentTypeInfo("TColor", &ColorIdentToInt, &ColorIntToIdent);
    return &info;
}

bool CharsetToIdent(Integer charset, AnsiString& ident) { return ValueToIdent(CharsetIdents, charset, ident); }

bool IdentToCharset(std::string_view ident, Integer& charset) { return IdentToValue(CharsetIdents, ident, charset); }

const TTypeInfo* CharsetTypeInfo()
{
    static const TTypeInfo info = IdentTypeInfo("TFontCharset", &IdentToCharset, &CharsetToIdent);
    return &info;
}

int ScreenLogPixels()
{
    // The lambda runs once and its result is kept, so a later change of the screen resolution
    // setting is not noticed by this process. Fonts use the value to turn points into pixels.
    static const int ppi = [] {
        HDC dc = GetDC(nullptr);
        int v = dc ? GetDeviceCaps(dc, LOGPIXELSY) : 96;
        if (dc)
            ReleaseDC(nullptr, dc);
        // A missing context or a useless reading gives 96, so the result is always positive and
        // can serve as a divisor.
        return v > 0 ? v : 96;
    }();
    return ppi;
}
