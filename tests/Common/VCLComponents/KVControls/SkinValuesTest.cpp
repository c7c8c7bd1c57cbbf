// Skin values: texts to numbers, booleans, colours, character sets and words; skin references;
// the value classes read from elements, copied and applied to controls.
#include "SkinTestSupport.h"

#include <gtest/gtest.h>

// One strict rule set covers every row: leading blanks, a sign and the prefixes $, x or 0x are
// accepted, while anything left over after the digits makes the whole text fall back to the
// default. A tab does not count as a leading blank.
TEST(SkinValues, IntegersReadLenientlyWithTheirDefault)
{
    struct Case {
        const char* text;
        Integer value;   // -99: the default
    };
    // Hexadecimal text is taken as a 32-bit pattern, so $FFFFFFFF is -1, but nine hex digits no
    // longer fit and give the default. Decimal text must lie in the signed range: 2147483647 is
    // read and 2147483648 is not. The sign comes before the prefix, so -$10 is -16.
    const Case cases[] = {
        {"12", 12},          {"  12", 12},       {"+7", 7},          {"-7", -7},         {"$1F", 31},
        {"x1f", 31},         {"X10", 16},        {"0x10", 16},       {"0X7FFFFFFF", INT32_MAX},
        {"$FFFFFFFF", -1},   {"-$10", -16},      {"2147483647", INT32_MAX}, {"-2147483648", INT32_MIN},
        {"2147483648", -99}, {"$123456789", -99}, {"12 ", -99},      {"12px", -99},      {"1.5", -99},
        {"", -99},           {" ", -99},         {"-", -99},         {"$", -99},         {"0x", -99},
        {"\t3", -99},        {"abc", -99},       {"1 2", -99},
    };
    // The trace puts the row's text into a failure message; without it a failed row would show
    // only two numbers.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(SkinStrToInt(c.text, -99), c.value);
    }
}

// Numbers follow the integer rules, so " 1" and "$0" are read, and a value other than zero, -3
// included, is true. The words true and false match in any case but tolerate no trailing blank.
TEST(SkinValues, BooleansAreNumbersOrTrueAndFalse)
{
    // The value 2 cannot come from a boolean, so it can mark the rows where the caller's default
    // has to come through.
    struct Case {
        const char* text;
        int value;   // 2: the default
    };
    const Case cases[] = {{"1", 1},     {"0", 0},      {"-3", 1},   {"00", 0},    {"$0", 0},     {"true", 1},
                          {"FALSE", 0}, {"True", 1},   {"yes", 2},  {"", 2},      {"true ", 2},  {" 1", 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        bool expectDefault = c.value == 2;
        // Each text is read with both defaults, because one call could not tell a parsed result
        // from a default that happens to be equal. For "yes" the two calls must differ (true, then
        // false); for "FALSE" both must give false.
        EXPECT_EQ(SkinStrToBool(c.text, true), expectDefault ? true : c.value == 1);
        EXPECT_EQ(SkinStrToBool(c.text, false), expectDefault ? false : c.value == 1);
    }
}

// There is no default to fall back on here: text that is neither a known identifier nor an integer
// raises EConvertError, so callers that read colours must expect an exception.
TEST(SkinValues, ColoursAreIdentifiersOrIntegersAndNothingElse)
{
    struct Case {
        const char* text;
        TColor value;
    };
    // Plain colours hold red in the lowest byte, so clRed is 0x0000FF and $FF0000 is blue. System
    // colours carry 0xFF in the top byte and the system colour index below it, for example
    // clBtnFace with index 15 (0x0F). Identifiers match in any case.
    const Case cases[] = {
        {"clRed", 0x0000FF},        {"CLRED", 0x0000FF},          {"clMoneyGreen", 0xC0DCC0},
        {"clSkyBlue", 0xF0CAA6},    {"clCream", 0xF0FBFF},        {"clMedGray", 0xA4A0A0},
        {"clNone", 0x1FFFFFFF},     {"clDefault", 0x20000000},    {"clBtnFace", TColor(0xFF00000F)},
        {"clHotLight", TColor(0xFF00001A)}, {"clMenuBar", TColor(0xFF00001E)}, {"cl3DDkShadow", TColor(0xFF000015)},
        {"255", 255},               {"$FF0000", 0xFF0000},        {"0x00FF00", 0x00FF00},
        {"-1", -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(SkinStrToColor(c.text), c.value);
    }
    // Blanks around an identifier are not trimmed, and neither a bare colour word, the web
    // notation with # nor a name with one letter too many is accepted.
    for (const char* bad : {" clRed ", "clRed ", "red", "#FF0000", "12px", "", "clRedd"}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(SkinStrToColor(bad), EConvertError);
    }
}

// An unknown name and an empty text both give 0, the same value as ANSI_CHARSET, so a caller
// cannot tell the three apart. Numbers go through the integer forms, for example $CC = 12 * 16 +
// 12 = 204.
TEST(SkinValues, CharsetsByNameOrNumber)
{
    struct Case {
        const char* text;
        int value;
    };
    const Case cases[] = {
        {"ANSI_CHARSET", 0},        {"DEFAULT_CHARSET", 1},     {"SYMBOL_CHARSET", 2},   {"MAC_CHARSET", 77},
        {"SHIFTJIS_CHARSET", 128},  {"HANGEUL_CHARSET", 129},   {"JOHAB_CHARSET", 130},  {"GB2312_CHARSET", 134},
        {"CHINESEBIG5_CHARSET", 136}, {"GREEK_CHARSET", 161},   {"TURKISH_CHARSET", 162}, {"HEBREW_CHARSET", 177},
        {"ARABIC_CHARSET", 178},    {"BALTIC_CHARSET", 186},    {"RUSSIAN_CHARSET", 204}, {"THAI_CHARSET", 222},
        {"EASTEUROPE_CHARSET", 238}, {"OEM_CHARSET", 255},      {"russian_charset", 204}, {"186", 186},
        {"$CC", 204},               {"", 0},                    {"KOI8", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(SkinStrToCharset(c.text), c.value);
    }
}

// The parsers share one signature, so a single table of function pointers can drive them all.
// Words match in any case, and an unknown word gives a fallback value instead of an error.
TEST(SkinValues, EveryWordListWithItsFallback)
{
    using Parser = BYTE (*)(std::string_view);
    struct Case {
        Parser parse;
        const char* text;
        int value;
    };
    // The fallback is 0 for each parser in the table except ParseKeepingSize, where an empty or
    // unknown word gives 1, the same as Client. Several fallbacks equal a real word's value, such
    // as image or solid, so the result does not show whether the word was known. Digits are not
    // words: "1" as a fill mode gives 0.
    const Case cases[] = {
        {ParseTransparentMode, "Mask", 1},    {ParseTransparentMode, "alpha", 2},  {ParseTransparentMode, "None", 0},
        {ParseTransparentMode, "", 0},        {ParseFillMode, "none", 1},          {ParseFillMode, "False", 1},
        {ParseFillMode, "STRETCH", 2},        {ParseFillMode, "true", 2},          {ParseFillMode, "center", 3},
        {ParseFillMode, "tile", 4},           {ParseFillMode, "hcentertile", 5},   {ParseFillMode, "VCenterTile", 6},
        {ParseFillMode, "1", 0},              {ParseFillMode, "centre", 0},        {ParseStateType, "image", 0},
        {ParseStateType, "box", 1},           {ParseStateType, "Rectangle", 1},    {ParseStateType, "roundrect", 2},
        {ParseStateType, "ellipse", 3},       {ParseStateType, "horizontalline", 4}, {ParseStateType, "verticalline", 5},
        {ParseStateType, "circle", 0},        {ParseShadowStyle, "offset", 1},     {ParseShadowStyle, "Double", 2},
        {ParseShadowStyle, "soft", 0},        {ParsePenStyle, "solid", 0},         {ParsePenStyle, "dash", 1},
        {ParsePenStyle, "dot", 2},            {ParsePenStyle, "dashdot", 3},       {ParsePenStyle, "dashdotdot", 4},
        {ParsePenStyle, "clear", 5},          {ParsePenStyle, "insideframe", 6},   {ParsePenStyle, "userstyle", 7},
        {ParsePenStyle, "ALTERNATE", 8},      {ParsePenStyle, "dotted", 0},        {ParseBrushStyle, "solid", 0},
        {ParseBrushStyle, "clear", 1},        {ParseBrushStyle, "horizontal", 2},  {ParseBrushStyle, "vertical", 3},
        {ParseBrushStyle, "fdiagonal", 4},    {ParseBrushStyle, "bdiagonal", 5},   {ParseBrushStyle, "cross", 6},
        {ParseBrushStyle, "DiagCross", 7},    {ParseBrushStyle, "hatch", 0},       {ParseShapeType, "Rect", 1},
        {ParseShapeType, "roundrect", 2},     {ParseShapeType, "Ellipse", 3},      {ParseShapeType, "auto", 4},
        {ParseShapeType, "", 0},              {ParseKeepingSize, "Client", 1},     {ParseKeepingSize, "window", 2},
        {ParseKeepingSize, "", 1},            {ParseKeepingSize, "screen", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(c.parse(c.text), c.value);
    }
    // This parser returns bool and so does not fit the table. Vertical and down both select the
    // vertical arrangement; an empty or other text leaves it horizontal.
    EXPECT_FALSE(ParseArrangeVertical(""));
    EXPECT_FALSE(ParseArrangeVertical("horizontal"));
    EXPECT_TRUE(ParseArrangeVertical("Vertical"));
    EXPECT_TRUE(ParseArrangeVertical("down"));
}

// The text lists left, top, width and height, while the rectangle stores right and bottom, so the
// last two pieces are added to the first two: "2,3,10,4" gives right 2 + 10 = 12 and bottom 3 + 4
// = 7.
TEST(SkinValues, RectTextStopsAtTheFirstBadPiece)
{
    struct Case {
        const char* text;
        TRect result;   // from (100, 100, 100, 100)
    };
    // Pieces before the bad one are kept: "2,-1,4,4" sets left to 2 and then stops, as a negative
    // top is refused. Pieces after the fourth are ignored. A sum past the 32-bit range is held at
    // INT32_MAX, as in 5 + 2147483647, and does not wrap to a negative edge.
    const Case cases[] = {
        {"2,3,10,4", TRect(2, 3, 12, 7)},   {"2,3,10", TRect(2, 3, 12, 100)}, {"2,-1,4,4", TRect(2, 100, 100, 100)},
        {"2,,4,4", TRect(2, 100, 100, 100)}, {"x,1,1,1", TRect(100, 100, 100, 100)}, {"", TRect(100, 100, 100, 100)},
        {"1,2,3,4,5", TRect(1, 2, 4, 6)},  {"0,0,2147483647,1", TRect(0, 0, INT32_MAX, 1)},
        {"5,0,2147483647,1", TRect(5, 0, INT32_MAX, 1)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // Starting from 100 on every side makes an untouched side visible; with zeros, a side that
        // was never written would look the same as one set to 0.
        TRect r(100, 100, 100, 100);
        ParseRectText(c.text, r);
        EXPECT_EQ(r, c.result);
    }
}

// A reference is a name with an optional index in parentheses. Parsing is lenient about the index
// and strict about the name: an unreadable or absent index counts as 0 and a missing closing
// parenthesis is tolerated, but an empty name makes the call fail.
TEST(SkinReferences, ParseAndFormatRoundTrip)
{
    struct Case {
        const char* text;
        bool ok;
        const char* name;
        Integer index;
        const char* formatted;
    };
    // Index 0 is written without parentheses, so "Btn(0)", "Btn()" and "Btn(x)" all come back as
    // "Btn". A negative index survives, blanks stay part of the name, and text after the first
    // index is dropped, as in "A(1)(2)".
    const Case cases[] = {
        {"Btn(3)", true, "Btn", 3, "Btn(3)"},   {"Btn", true, "Btn", 0, "Btn"},
        {"Btn(x)", true, "Btn", 0, "Btn"},      {"Btn(3,4)", true, "Btn", 3, "Btn(3)"},
        {"Btn(3", true, "Btn", 3, "Btn(3)"},    {"(3)", false, "", 0, ""},
        {"Btn(0)", true, "Btn", 0, "Btn"},      {"Btn(-2)", true, "Btn", -2, "Btn(-2)"},
        {"Btn()", true, "Btn", 0, "Btn"},       {" Btn (1)", true, " Btn ", 1, " Btn (1)"},
        {"", false, "", 0, ""},                 {"A(1)(2)", true, "A", 1, "A(1)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // The junk values prove that both outputs are written even when parsing fails: the failing
        // rows expect an empty name and index 0.
        AnsiString name = "junk";
        Integer index = 99;
        EXPECT_EQ(ParseSkinRef(c.text, name, index), c.ok);
        EXPECT_EQ(name, c.name);
        EXPECT_EQ(index, c.index);
        EXPECT_EQ(FormatSkinRef(name, index), c.formatted);
        // What was formatted parses back to the same reference.
        AnsiString again;
        Integer againIndex = 0;
        // The return value is left unchecked because the rows without a name format to an empty
        // text, which fails to parse again yet still yields the same empty name and index 0.
        ParseSkinRef(FormatSkinRef(name, index), again, againIndex);
        EXPECT_EQ(again, name);
        EXPECT_EQ(againIndex, index);
    }
    // Without a name there is no reference, so an index of 2 alone does not produce text.
    EXPECT_EQ(FormatSkinRef("", 2), "");
}

// Whether lengths are scaled is decided by the Scale attribute if it is readable and by the
// constructor's default otherwise. The stored values are already scaled when LoadFromXML returns.
TEST(SkinValueClasses, MarginsScaleWhenTheirOwnerOrElementSaysSo)
{
    // At 144 pixels per inch the factor against the base of 96 is 1.5, so 4 becomes 6 and 1
    // becomes 1.5, rounded to 2. The guard has to exist before any element is loaded, and it puts
    // the screen back when the test ends.
    TScreenResolution resolution(144);
    struct Case {
        const char* xml;
        bool defaultScale;
        int left, top, right, bottom;
        bool scale;
    };
    // Attribute names match in any case. In the last row 'maybe' is unreadable and keeps the
    // default of true, 'x' counts as 0, and the negative margin -4 is scaled to -6.
    const Case cases[] = {
        {"<Margins Left='4' Top='2' Right='6' Bottom='1'/>", true, 6, 3, 9, 2, true},
        {"<Margins Left='4' Top='2' Right='6' Bottom='1'/>", false, 4, 2, 6, 1, false},
        {"<Margins Scale='0' Left='4'/>", true, 4, 0, 0, 0, false},
        {"<Margins scale='true' left='4'/>", false, 6, 0, 0, 0, true},
        {"<Margins Scale='maybe' Left='x' Top='-4'/>", true, 0, -6, 0, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.xml);
        TSkinXML xml(c.xml);
        TOwned<TBorderMargins> m(New<TBorderMargins>(nullptr, c.defaultScale));
        // Right starts at a stale 50 so that the rows without a Right attribute prove it is reset
        // to 0.
        m->Right = 50;   // every element re-reads all values
        m->LoadFromXML(xml.Root());
        EXPECT_EQ(m->Left, c.left);
        EXPECT_EQ(m->Top, c.top);
        EXPECT_EQ(m->Right, c.right);
        EXPECT_EQ(m->Bottom, c.bottom);
        EXPECT_EQ(m->Scale, c.scale);
    }
}

TEST(SkinValueClasses, PositionReadsRelPosScaleAndLengths)
{
    // At 120 pixels per inch the factor is 1.25, so X 8 becomes 10 and Width 40 becomes 50; the
    // row with Scale='0' keeps 8 and 40.
    TScreenResolution resolution(120);
    struct Case {
        const char* xml;
        int relPos;
        int x, width;
        bool scale;
    };
    // A missing or empty RelPos gives 9, while an unreadable one gives 255. A number is cut to its
    // low byte: 260 - 256 = 4, a valid anchor position, and -1 turns into 255. Lengths are scaled
    // here unless the element turns that off.
    const Case cases[] = {
        {"<Part/>", 9, 0, 0, true},
        {"<Part RelPos='3' X='8' Width='40'/>", 3, 10, 50, true},
        {"<Part RelPos='abc' X='8'/>", 255, 10, 0, true},
        {"<Part RelPos='' Scale='0' X='8' Width='40'/>", 9, 8, 40, false},
        {"<Part RelPos='260'/>", 4, 0, 0, true},      // kept in one byte
        {"<Part RelPos='-1'/>", 255, 0, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.xml);
        TSkinXML xml(c.xml);
        TOwned<TSkinItemPos> p(New<TSkinItemPos>());
        p->LoadFromXML(xml.Root());
        EXPECT_EQ(p->RelPos, c.relPos);
        EXPECT_EQ(p->X, c.x);
        EXPECT_EQ(p->Width, c.width);
        EXPECT_EQ(p->Scale, c.scale);
        // A position counts as given if it names one of the anchor positions 0 to 8 or has a
        // length other than zero. RelPos 9 or 255 alone is not enough, but 'abc' together with
        // X='8' is.
        EXPECT_EQ(p->IsGiven(), c.relPos <= 8 || c.x != 0 || c.width != 0);
    }
}

// X and Y are distances from the edges that RelPos selects, not plain coordinates, and X2 and Y2
// are distances from the opposite edges when the control stretches. The anchors are set to match,
// so the control follows its parent's later size changes.
TEST(SkinValueClasses, RelPosAnchorsPlaceTheControl)
{
    struct Case {
        int relPos;
        int x, y, x2, y2, width, height;
        TRect bounds;        // the control starts at (5, 6, 35, 26) in a 200 x 100 parent
        TAnchors anchors;
    };
    // RelPos 3 measures from the right and bottom: 200 - 3 - 30 = 167 and 100 - 4 - 20 = 76.
    // RelPos 8 stretches both ways: 200 - 1 - 3 = 196 wide and 100 - 2 - 4 = 94 high. In row 1 the
    // new width counts first: 200 - 10 - 20 = 170. A width or height of 0 keeps the control's own.
    // The last two rows ignore X and Y.
    const Case cases[] = {
        {0, 3, 4, 0, 0, 0, 0, Bounds(3, 4, 30, 20), {akLeft, akTop}},
        {1, 10, 2, 0, 0, 20, 0, Bounds(170, 2, 20, 20), {akTop, akRight}},
        {2, 3, 4, 0, 0, 0, 0, Bounds(3, 76, 30, 20), {akLeft, akBottom}},
        {3, 3, 4, 0, 0, 0, 0, Bounds(167, 76, 30, 20), {akRight, akBottom}},
        {4, 3, 4, 0, 5, 0, 0, Bounds(3, 4, 30, 91), {akLeft, akTop, akBottom}},
        {5, 4, 2, 6, 0, 0, 0, Bounds(4, 2, 190, 20), {akLeft, akTop, akRight}},
        {6, 3, 4, 0, 5, 0, 0, Bounds(167, 4, 30, 91), {akTop, akRight, akBottom}},
        {7, 3, 4, 6, 0, 0, 0, Bounds(3, 76, 191, 20), {akLeft, akRight, akBottom}},
        {8, 1, 2, 3, 4, 0, 0, Bounds(1, 2, 196, 94), {akLeft, akTop, akRight, akBottom}},
        {9, 40, 40, 0, 0, 50, 0, Bounds(5, 6, 50, 20), {akLeft, akTop}},     // size only
        {255, 40, 40, 0, 0, 0, 12, Bounds(5, 6, 30, 12), {akLeft, akTop}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.relPos);
        TOwned<TWinControl> parent(New<TWinControl>(nullptr));
        parent->SetBounds(0, 0, 200, 100);
        // The parent is passed as the owner as well, which is why the control is held by a plain
        // pointer.
        TControl* control = New<TControl>(parent.get());
        // The parent link has to be in place before the position is applied, because the distances
        // from the right and bottom are worked out from the parent's size.
        control->SetParent(parent.get());
        control->SetBounds(5, 6, 30, 20);
        TOwned<TSkinItemPos> pos(New<TSkinItemPos>());
        pos->RelPos = static_cast<BYTE>(c.relPos);
        pos->X = c.x;
        pos->Y = c.y;
        pos->X2 = c.x2;
        pos->Y2 = c.y2;
        pos->Width = c.width;
        pos->Height = c.height;
        pos->ApplyToControl(control);
        EXPECT_EQ(control->BoundsRect(), c.bounds);
        EXPECT_EQ(control->Anchors(), c.anchors);
    }
}

// RelPos 3 needs a parent's size to measure from, so for an orphan it is ignored along with X, and
// both the place and the anchors stay. Height needs no parent and is applied; Width is 0, so the
// old 30 remains.
TEST(SkinValueClasses, PositionWithoutParentOrValuesOnlySizes)
{
    TOwned<TControl> orphan(New<TControl>(nullptr));
    orphan->SetBounds(5, 6, 30, 20);
    TOwned<TSkinItemPos> pos(New<TSkinItemPos>());
    pos->RelPos = 3;
    pos->X = 50;
    pos->Height = 7;
    pos->ApplyToControl(orphan.get());
    EXPECT_EQ(orphan->BoundsRect(), Bounds(5, 6, 30, 7));
    EXPECT_EQ(orphan->Anchors(), TAnchors({akLeft, akTop}));
    pos->ApplyToControl(nullptr);   // nothing happens
}

// Follows one font through the whole chain: element to skin font, skin font to class-library font,
// skin font to skin font, and back. At each step it matters which fields count as given and which
// leave the target alone.
TEST(SkinValueClasses, FontReadsCopiesAndAppliesWhatIsGiven)
{
    // Style is a comma-separated list whose words match in any case.
    TSkinXML xml("<Font Name='Tahoma' Size='9' Color='clRed' Charset='RUSSIAN_CHARSET' Style='Bold,STRIKEOUT'/>");
    TOwned<TSkinFont> f(New<TSkinFont>());
    f->LoadFromXML(xml.Root());
    EXPECT_EQ(f->Name, "Tahoma");
    EXPECT_EQ(f->Size, 9);
    EXPECT_EQ(f->Color, clRed);
    EXPECT_EQ(f->Charset, 204);
    EXPECT_TRUE(f->StyleGiven);
    EXPECT_EQ(f->Style, TFontStyles({fsBold, fsStrikeOut}));
    EXPECT_TRUE(f->Loaded);

    // Without Style and with ANSI_CHARSET (0): the target keeps its style and character set.
    TSkinXML plain("<Font Size='abc' Charset='ANSI_CHARSET'/>");
    TOwned<TSkinFont> p(New<TSkinFont>());
    p->LoadFromXML(plain.Root());
    // Each field of the target gets a value that differs from what the skin font holds, so a field
    // overwritten by mistake shows up. An unreadable size counts as not given, just like the
    // missing name and colour.
    TOwned<TFont> target(New<TFont>());
    target->SetName("Arial");
    target->SetSize(12);
    target->SetStyle({fsItalic});
    target->SetCharset(GREEK_CHARSET);
    target->SetColor(clBlue);
    p->ApplyTo(target.get());
    EXPECT_EQ(target->Name(), "Arial");
    EXPECT_EQ(target->Size(), 12);
    EXPECT_EQ(target->Style(), TFontStyles({fsItalic}));
    EXPECT_EQ(target->Charset(), GREEK_CHARSET);
    EXPECT_EQ(target->Color(), clBlue);

    // A copy of a skin font always applies its style, even an empty one.
    TOwned<TSkinFont> copy(New<TSkinFont>());
    // The source has no Style, so its style set is empty. Copying turns StyleGiven on, and that is
    // what clears the italic style in the next step.
    copy->Assign(p.get());
    EXPECT_TRUE(copy->StyleGiven);
    EXPECT_TRUE(copy->Loaded);
    target->Assign(copy.get());   // a font takes a skin font through AssignTo
    EXPECT_EQ(target->Style(), TFontStyles());

    // From a class-library font: everything, Loaded untouched.
    TOwned<TSkinFont> fromFont(New<TSkinFont>());
    // Arial and the Greek character set are still there, which also shows that applying the copy
    // left the fields it lacked alone. Loaded stays false because the values did not come from an
    // element.
    fromFont->Assign(target.get());
    EXPECT_EQ(fromFont->Name, "Arial");
    EXPECT_EQ(fromFont->Charset, GREEK_CHARSET);
    EXPECT_FALSE(fromFont->Loaded);

    // A bad colour is the exception to the lenient reading: a bad size is passed over, but an
    // unknown colour name raises out of LoadFromXML.
    TSkinXML bad("<Font Color='reddish'/>");
    EXPECT_THROW(p->LoadFromXML(bad.Root()), EConvertError);
}

TEST(SkinValueClasses, PenBrushShadowFramesShapeAndAnimationRead)
{
    // One element carries a child for each value class, several with an unreadable or missing
    // attribute. The nodes are plain pointers into this document, so it has to outlive the reads
    // below.
    TSkinXML xml("<State>"
                 "<Pen Color='clBlue' Style='DashDot' Width='bad'/>"
                 "<Brush Style='cross'/>"
                 "<Shadow X='2' Y='3' X2='4' Color2='clGray'/>"
                 "<Frame left='1' bottom='True' top='no'/>"
                 "<Shape type='RoundRect' width='6' height='5'/>"
                 "<Animation FrameCount='4' FrameDelay='x' Arrange='Vertical'/>"
                 "</State>");
    TOwned<TSkinPen> pen(New<TSkinPen>());
    pen->LoadFromXML(xml.Child(L"Pen"));
    EXPECT_EQ(pen->Color, clBlue);
    EXPECT_EQ(pen->Style, 3);
    // An unreadable pen width becomes 1.
    EXPECT_EQ(pen->Width, 1);
    EXPECT_TRUE(pen->IsGiven());

    TOwned<TSkinBrush> brush(New<TSkinBrush>());
    brush->LoadFromXML(xml.Child(L"Brush"));
    EXPECT_EQ(brush->Style, 6);
    // The missing colour reads as clNone, so a style alone does not make the brush usable.
    EXPECT_EQ(brush->Color, clNone);
    EXPECT_FALSE(brush->IsGiven());   // a brush needs a colour

    TOwned<TSkinShadow> shadow(New<TSkinShadow>());
    shadow->LoadFromXML(xml.Child(L"Shadow"));
    EXPECT_EQ(shadow->Style, 1);   // no style attribute: offset
    EXPECT_EQ(shadow->X2, 4);
    EXPECT_EQ(shadow->Color, clNone);
    EXPECT_EQ(shadow->Color2, clGray);
    EXPECT_TRUE(shadow->IsGiven());
    // The offsets decide whether there is a shadow: with X and Y at 0 it no longer counts as
    // given, although X2 is still 4 and Color2 is still set.
    shadow->X = shadow->Y = 0;
    EXPECT_FALSE(shadow->IsGiven());

    TOwned<TSkinFrames> frames(New<TSkinFrames>());
    // A new object has all four sides on. Once an element is read, only the sides it turns on
    // remain: right is missing and top has the unreadable 'no', so both end up off.
    EXPECT_TRUE(frames->IsAll());
    frames->LoadFromXML(xml.Child(L"Frame"));
    EXPECT_TRUE(frames->Left);
    EXPECT_FALSE(frames->Top);
    EXPECT_FALSE(frames->Right);
    EXPECT_TRUE(frames->Bottom);

    TOwned<TSkinControlShape> shape(New<TSkinControlShape>());
    shape->LoadFromXML(xml.Child(L"Shape"));
    EXPECT_EQ(shape->ShapeType, 2);
    EXPECT_EQ(shape->Width, 6);
    TSkinXML ellipse("<Shape type='Ellipse' width='6'/>");
    TOwned<TSkinControlShape> e(New<TSkinControlShape>());
    e->LoadFromXML(ellipse.Root());
    EXPECT_EQ(e->Width, 0);   // corners only for round rectangles

    TOwned<TSkinAnimation> anim(New<TSkinAnimation>());
    anim->LoadFromXML(xml.Child(L"Animation"));
    EXPECT_EQ(anim->FrameCount, 4);
    // The unreadable delay falls back to 10.
    EXPECT_EQ(anim->FrameDelay, 10);
    EXPECT_TRUE(anim->Vertical);

    // Pen and brush go to the class library's and come back.
    TOwned<TPen> gdiPen(New<TPen>());
    // The skin classes store the style as a number in the same order as the class library's
    // enumeration, so 3 becomes psDashDot here and bsBDiagonal comes back as 5 below.
    gdiPen->Assign(pen.get());
    EXPECT_EQ(gdiPen->Color(), clBlue);
    EXPECT_EQ(gdiPen->Style(), psDashDot);
    TOwned<TSkinBrush> back(New<TSkinBrush>());
    TOwned<TBrush> gdiBrush(New<TBrush>());
    gdiBrush->SetColor(clLime);
    gdiBrush->SetStyle(bsBDiagonal);
    back->Assign(gdiBrush.get());
    EXPECT_EQ(back->Color, clLime);
    EXPECT_EQ(back->Style, 5);
}

// The source rectangle is frame 0, and later frames follow it to the right or, when vertical,
// downwards. Frame 2 of a 10 x 8 source starts at 2 * 10 = 20 across or 2 * 8 = 16 down. An index
// outside 0 to FrameCount - 1 returns the source unchanged.
TEST(SkinValueClasses, AnimationFrameRectangles)
{
    TOwned<TSkinAnimation> anim(New<TSkinAnimation>());
    anim->FrameCount = 3;
    struct Case {
        Integer index;
        bool vertical;
        TRect result;
    };
    const TRect source(0, 0, 10, 8);
    const Case cases[] = {
        {0, false, TRect(0, 0, 10, 8)},   {2, false, TRect(20, 0, 30, 8)}, {3, false, source},
        {-1, false, source},              {1, true, TRect(0, 8, 10, 16)},  {2, true, TRect(0, 16, 10, 24)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.index);
        anim->Vertical = c.vertical;
        EXPECT_EQ(anim->GetFrameRect(c.index, source), c.result);
    }
    // An offset that leaves the 32-bit range gives an empty rectangle, not a wrapped one.
    anim->FrameCount = INT32_MAX;
    anim->Vertical = false;
    // The index is one below FrameCount and therefore valid, so the empty result comes from the
    // overflow check and not from the index check.
    EXPECT_EQ(anim->GetFrameRect(INT32_MAX - 1, TRect(0, 0, 1000, 10)), TRect());
    anim->FrameCount = 1;
    EXPECT_EQ(anim->GetFrameRect(2, source), source);
}

// A failed Assign raises instead of quietly copying nothing, and this also holds when the target
// is a class-library font.
TEST(SkinValueClasses, CopiesBetweenUnrelatedClassesFail)
{
    TOwned<TSkinPen> pen(New<TSkinPen>());
    TOwned<TSkinBrush> brush(New<TSkinBrush>());
    TOwned<TBorderMargins> margins(New<TBorderMargins>());
    // The exception is caught by hand because the message is checked too: it names the source
    // class first and the target second. FAIL leaves the test at once if nothing was raised.
    try {
        pen->Assign(brush.get());
        FAIL() << "no error";
    } catch (const EConvertError& e) {
        EXPECT_STREQ(e.what(), "Cannot assign a TSkinBrush to a TSkinPen");
    }
    EXPECT_THROW(margins->Assign(pen.get()), EConvertError);
    TOwned<TFont> font(New<TFont>());
    EXPECT_THROW(font->Assign(pen.get()), EConvertError);

    // Margins copy every field, the default scale included.
    TOwned<TBorderMargins> a(New<TBorderMargins>(nullptr, true));
    a->Left = 1;
    a->Bottom = 4;
    a->Scale = true;
    margins->Assign(a.get());
    EXPECT_EQ(margins->Left, 1);
    EXPECT_EQ(margins->Bottom, 4);
    EXPECT_TRUE(margins->Scale);
    EXPECT_TRUE(margins->DefaultScale);
}
