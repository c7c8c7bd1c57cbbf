// Reading the values of skin files (attributes, element text, numbers, booleans, colours,
// character sets and the word lists) and skin references.
#include "KVSkinEngine.h"

// ---------------------------------------------------------------------------------------------
// Elements and attributes

AnsiString SkinAttr(IXMLNode* element, const wchar_t* name)
{
    // A null element reads like a missing attribute, so the Skin readers below need no check of
    // their own and fall back to their defaults.
    return element ? WideToAnsi(element->GetAttribute(name)) : AnsiString();
}

AnsiString SkinElementText(IXMLNode* element) { return element ? WideToAnsi(element->NodeValue()) : AnsiString(); }

void ForEachChildElement(IXMLNode* element, const std::function<void(IXMLNode* child)>& f)
{
    if (!element)
        return;
    IPtr<IXMLNodeList> children = element->ChildNodes();
    if (!children)
        return;
    // The count is taken once and nodes are fetched by position, so the walk relies on f not
    // adding or removing children of this element.
    const Integer count = children->Count();
    for (Integer i = 0; i < count; ++i) {
        IPtr<IXMLNode> child = children->Item(i);
        if (child && child->NodeType() == ELEMENT_NODE)
            f(child.get());
    }
}

// ---------------------------------------------------------------------------------------------
// Values

Integer SkinStrToInt(std::string_view text, Integer def)
{
    Integer v;
    return TryStrToInt(text, v) ? v : def;
}

bool SkinStrToBool(std::string_view text, bool def)
{
    Integer v;
    // Numbers are tried before the words, so "0" is false and "-1" or "$10" is true. Empty text or
    // a word such as "yes" passes every test and gives def.
    if (TryStrToInt(text, v))
        return v != 0;
    if (SameText(text, "True"))
        return true;
    if (SameText(text, "False"))
        return false;
    return def;
}

TColor SkinStrToColor(std::string_view text) { return StringToColor(text); }

BYTE SkinStrToCharset(std::string_view text)
{
    Integer v;
    // The cast keeps the low byte only: 300 reads as 44, and 256 as 0.
    if (IdentToCharset(text, v) || TryStrToInt(text, v))
        return static_cast<BYTE>(v);
    return 0;
}

Integer SkinReadInt(IXMLNode* element, const wchar_t* name, Integer def)
{
    return SkinStrToInt(SkinAttr(element, name), def);
}

bool SkinReadBool(IXMLNode* element, const wchar_t* name, bool def)
{
    return SkinStrToBool(SkinAttr(element, name), def);
}

TColor SkinReadColor(IXMLNode* element, const wchar_t* name, TColor def)
{
    AnsiString text = SkinAttr(element, name);
    // The empty test has to come first, because the colour conversion raises on empty text and an
    // absent attribute would then fail the whole file.
    return text.empty() ? def : SkinStrToColor(text);
}

Integer SkinReadLength(IXMLNode* element, const wchar_t* name, bool scale)
{
    Integer v = SkinReadInt(element, name, 0);
    // Scaling works in place on the value read: 10 becomes 15 on a 144-dpi screen, and an absent
    // length stays 0.
    if (scale)
        ScaleDPIVar(v);
    return v;
}

// ---------------------------------------------------------------------------------------------
// Word lists

namespace {

struct TWord {
    const char* Text;
    BYTE Value;
};

// The table size is deduced from the array, so a word list can grow without a separate count. The
// whole text has to match, as nothing is trimmed.
template <size_t N>
BYTE WordValue(std::string_view text, const TWord (&words)[N], BYTE fallback)
{
    for (const TWord& w : words)
        if (SameText(text, w.Text))
            return w.Value;
    return fallback;
}

} // namespace

BYTE ParseTransparentMode(std::string_view text)
{
    static const TWord words[] = {{"Mask", 1}, {"Alpha", 2}};
    return WordValue(text, words, 0);
}

BYTE ParseFillMode(std::string_view text)
{
    // The numbers are those of TSkinFillMode and have to change with it. An unknown word gives
    // fmNotGiven (0), which is distinct from an explicit "none" (1).
    static const TWord words[] = {{"none", 1},   {"False", 1}, {"stretch", 2},     {"True", 2},
                                  {"center", 3}, {"tile", 4},  {"HCenterTile", 5}, {"VCenterTile", 6}};
    return WordValue(text, words, 0);
}

BYTE ParseStateType(std::string_view text)
{
    // These follow TSkinStateType. The fallback equals "image", so a misspelt type is read as an
    // image state.
    static const TWord words[] = {{"image", 0},   {"box", 1},           {"rectangle", 1},   {"roundrect", 2},
                                  {"ellipse", 3}, {"horizontalline", 4}, {"verticalline", 5}};
    return WordValue(text, words, 0);
}

BYTE ParseShadowStyle(std::string_view text)
{
    static const TWord words[] = {{"offset", 1}, {"double", 2}};
    return WordValue(text, words, 0);
}

BYTE ParsePenStyle(std::string_view text)
{
    static const TWord words[] = {{"solid", 0},       {"dash", 1},        {"dot", 2},
                                  {"dashdot", 3},     {"dashdotdot", 4},  {"clear", 5},
                                  {"insideframe", 6}, {"userstyle", 7},   {"alternate", 8}};
    // An unknown style becomes solid, which TSkinPen::IsGiven does not count as a setting.
    return WordValue(text, words, 0);
}

BYTE ParseBrushStyle(std::string_view text)
{
    static const TWord words[] = {{"solid", 0},     {"clear", 1},     {"horizontal", 2}, {"vertical", 3},
                                  {"fdiagonal", 4}, {"bdiagonal", 5}, {"cross", 6},      {"diagcross", 7}};
    return WordValue(text, words, 0);
}

BYTE ParseShapeType(std::string_view text)
{
    static const TWord words[] = {{"Rect", 1}, {"RoundRect", 2}, {"Ellipse", 3}, {"Auto", 4}};
    return WordValue(text, words, 0);
}

BYTE ParseKeepingSize(std::string_view text)
{
    static const TWord words[] = {{"Client", 1}, {"Window", 2}};
    // The fallback here is 1, not 0, so even empty text reads as "Client".
    return WordValue(text, words, 1);
}

bool ParseArrangeVertical(std::string_view text) { return !text.empty() && !SameText(text, "Horizontal"); }

// "10,20,30,40" gives left 10, top 20, right 40, bottom 60. Shorter text overwrites only what it
// names: "10,20" over (0,0,50,50) leaves (10,20,50,50), so the caller has to fill rect beforehand.
bool ParseRectText(std::string_view text, TRect& rect)
{
    size_t pos = 0;
    for (int piece = 0; piece < 4; ++piece) {
        size_t comma = text.find(',', pos);
        std::string_view part = text.substr(pos, comma == std::string_view::npos ? std::string_view::npos : comma - pos);
        Integer v;
        // A stop ends the reading instead of skipping a piece: "5,-1,30,40" sets left alone. A
        // left edge of -1 therefore cannot be expressed.
        if (part.empty() || !TryStrToInt(part, v) || v == -1)
            return piece > 0;
        // Width and height count from the left and top edges, in 64 bits, kept within range.
        auto from = [](LONG edge, Integer size) {
            // A left edge and a width of 2000000000 each add up to 4000000000, which is held at
            // 2147483647 instead of wrapping to a negative edge.
            return static_cast<LONG>(std::clamp<Int64>(Int64(edge) + size, INT32_MIN, INT32_MAX));
        };
        // The order of the pieces matters, since right and bottom are computed from the left and
        // top stored by earlier passes.
        switch (piece) {
        case 0: rect.left = v; break;
        case 1: rect.top = v; break;
        case 2: rect.right = from(rect.left, v); break;
        case 3: rect.bottom = from(rect.top, v); break;
        }
        if (comma == std::string_view::npos)
            return true;
        // After a trailing comma this equals the text's length, which substr accepts; the next
        // piece is then empty and ends the reading.
        pos = comma + 1;
    }
    // Text after a fourth comma is ignored.
    return true;
}

// ---------------------------------------------------------------------------------------------
// Skin references

void SplitSkinRef(const AnsiString& ref, AnsiString& name, AnsiString& index)
{
    // The reference is searched again after name has been written, so ref and name must be
    // different strings.
    size_t open = ref.find('(');
    name = ref.substr(0, open);
    index.clear();
    // "(2)" has no name, so its id text is dropped too and both results are empty.
    if (open == AnsiString::npos || name.empty())
        return;
    // A missing closing bracket is tolerated: "Btn(2", "Btn(2)" and "Btn(2,x)" all give "2".
    size_t end = ref.find_first_of("),", open + 1);
    index = ref.substr(open + 1, end == AnsiString::npos ? AnsiString::npos : end - open - 1);
}

bool ParseSkinRef(const AnsiString& ref, AnsiString& name, Integer& index)
{
    AnsiString text;
    SplitSkinRef(ref, name, text);
    index = name.empty() ? 0 : SkinStrToInt(text, 0);
    return !name.empty();
}

AnsiString FormatSkinRef(const AnsiString& name, Integer index)
{
    if (name.empty())
        return AnsiString();
    // Id 0 is left out, so "Btn(0)" comes back as "Btn" after parsing and formatting, and
    // "Btn($A)" as "Btn(10)".
    if (index == 0)
        return name;
    return Format("%s(%d)", name, index);
}
