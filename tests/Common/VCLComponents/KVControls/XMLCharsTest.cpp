// Character classes, names, tables, references, escapes and declaration data.
#include "KVxmldom.h"
#include "XMLTestUtils.h"

#include <gtest/gtest.h>

// Picks single code points on both sides of class borders, where a range that is one too long or
// too short would show.
TEST(XMLCharClasses, SpotCodePoints)
{
    struct Case {
        unsigned cp;
        std::uint8_t bits;
    };
    // The class bits add up: a letter carries the letter, base character, character and name
    // character bits together. N does not contain C, so the rows have to write both.
    const std::uint8_t C = xcChar, N = xcNameChar, L = xcLetter | xcBaseChar | C | N;
    // 0x00D7 lies among accented letters but is only a character. 0xD7FF and 0xE000 are the last
    // and first valid values around the surrogates, which have no bits at all, like 0xFFFE and
    // 0xFFFF.
    const Case cases[] = {
        {0x0000, 0},        {0x0009, C},       {0x000A, C},       {0x000D, C},       {0x001F, 0},
        {0x0020, C},        {0x002D, C | N},   {0x002E, C | N},   {0x003A, C | N},   {0x005F, C | N},
        {0x0030, C | N | xcDigit},             {0x0041, L},       {0x007A, L},       {0x00B7, C | N | xcExtender},
        {0x00D7, C},        {0x00C0, L},       {0x0300, C | N | xcCombiningChar},   {0x0660, C | N | xcDigit},
        {0x3007, C | N | xcLetter | xcIdeographic},                {0x4E00, C | N | xcLetter | xcIdeographic},
        {0xAC00, L},        {0xD7A3, L},       {0xD7FF, C},       {0xD800, 0},       {0xDFFF, 0},
        {0xE000, C},        {0xFFFD, C},       {0xFFFE, 0},       {0xFFFF, 0},       {0x3005, C | N | xcExtender},
    };
    for (const Case& tc : cases) {
        SCOPED_TRACE(tc.cp);
        EXPECT_EQ(XMLCharClassTable[tc.cp], tc.bits);
    }
    EXPECT_FALSE(IsXMLChar(0xD800));
    EXPECT_FALSE(IsXMLChar(0xFFFE));
    EXPECT_FALSE(IsXMLChar(0xFFFF));
    for (wchar_t c : {L'.', L'-', L'_', L':', wchar_t(0xB7)})
        EXPECT_TRUE(IsXMLNameChar(c)) << int(c);
    EXPECT_TRUE(IsXMLNameStart(L':', true));
    EXPECT_TRUE(IsXMLNameStart(L'_', true));
    // With the flag set a digit cannot start a name; with it cleared the same digit is accepted.
    EXPECT_FALSE(IsXMLNameStart(L'1', true));
    EXPECT_TRUE(IsXMLNameStart(L'1', false));
}

// Checks the relations between the bits for each 16-bit value, so a wrong table entry is caught
// even where no single code point is tested.
TEST(XMLCharClasses, InvariantsOverTheWholeRange)
{
    // The compact form of the table is 613 runs; a wrong range changes that count.
    EXPECT_EQ(XMLCharClassRunCount(), 613);
    // The counter must be wider than 16 bits, or it would wrap to 0 and never reach the end. The
    // ASSERT forms stop at the first bad entry and so avoid thousands of messages.
    for (unsigned c = 0; c < 65536; ++c) {
        std::uint8_t bits = XMLCharClassTable[c];
        if (bits) {
            ASSERT_TRUE(bits & xcChar) << c;
        }
        bool letter = bits & (xcBaseChar | xcIdeographic);
        ASSERT_EQ(letter, bool(bits & xcLetter)) << c;
        // Name characters are letters, digits, combining characters and extenders plus four
        // punctuation marks that belong to no other class.
        bool nameChar = (bits & (xcLetter | xcDigit | xcCombiningChar | xcExtender)) || c == '.' || c == '-' ||
                        c == '_' || c == ':';
        ASSERT_EQ(nameChar, bool(bits & xcNameChar)) << c;
        ASSERT_FALSE((bits & xcBaseChar) && (bits & xcIdeographic)) << c;
    }
}

TEST(XMLNames, CompareWithoutCase)
{
    EXPECT_TRUE(SameXMLName(L"Font", L"font"));
    // Case folding reaches beyond ASCII. The hex escapes end at the t because it is not a hex
    // digit; a letter from a to f there would become part of the number.
    EXPECT_TRUE(SameXMLName(L"\x00C9t\x00E9", L"\x00E9T\x00C9"));
    EXPECT_FALSE(SameXMLName(L"a-b", L"ab"));
    EXPECT_FALSE(SameXMLName(L"a", L"b"));
    EXPECT_FALSE(SameXMLName(L"ab", L"abc"));
}

// A null class has two effects: it removes the row of a tag name that is present, and it appends a
// row when the name is absent. The table goes from x, y to x, y, X, and ends as y, X.
TEST(XMLNames, NodeClassRegistry)
{
    TNodeClassArray r;
    TClass a = TXMLNode::StaticClass(), b = TXMLHostedNode::StaticClass();
    SetNodeClassEntry(r, a, L"x");
    SetNodeClassEntry(r, nullptr, L"y");   // appended even without a class
    SetNodeClassEntry(r, b, L"x");         // replaces
    SetNodeClassEntry(r, a, L"X");         // exact comparison: a new row
    // The size is asserted before the rows are indexed, so a short array ends the test instead of
    // being read past its end.
    ASSERT_EQ(r.size(), 3u);
    EXPECT_EQ(r[0].NodeClass, b);
    SetNodeClassEntry(r, nullptr, L"x");   // removes, later rows move down
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(r[0].TagName, L"y");
    EXPECT_EQ(r[1].TagName, L"X");
}

// Encoding names match in any case but must otherwise be exact: utf-8 needs its hyphen.
TEST(XMLTables, CodePagesAndEntities)
{
    struct Case {
        const wchar_t* name;
        bool found;
        WORD cp;
    };
    const Case cases[] = {
        {L"UTF-8", true, 65001}, {L"utf8", false, 7},       {L"Windows-1252", true, 1252}, {L"SHIFT-JIS", true, 932},
        {L"utf-16", true, 1200}, {L"ISO-8859-5", true, 28595}, {L"euc-jp", true, 51932},   {L"", false, 7},
    };
    for (const Case& tc : cases) {
        SCOPED_TRACE(WideToAnsi(tc.name));
        // The value 7 shows that a failed lookup leaves the caller's variable untouched.
        WORD cp = 7;
        EXPECT_EQ(LookupCodePage(tc.name, cp), tc.found);
        EXPECT_EQ(cp, tc.cp);
    }
    EXPECT_EQ(CodePageName(28591), L"iso-8859-1");
    // A code page without a listed name is written as its decimal number.
    EXPECT_EQ(CodePageName(437), L"437");

    wchar_t ch = 0;
    EXPECT_TRUE(FindEntityChar(L"eacute", ch));
    EXPECT_EQ(ch, 0xE9);
    // Entity names, unlike encoding names, depend on case: the two spellings give different
    // letters.
    EXPECT_TRUE(FindEntityChar(L"Eacute", ch));
    EXPECT_EQ(ch, 0xC9);
    EXPECT_FALSE(FindEntityChar(L"plusmn", ch));
    // Entries 5 to 100 cover 0xA0 to 0xFF without gaps, so the index follows from the character:
    // 0xF0 - 0xA0 + 5 = 85. The character 0xB1 has an entry as well (22); it is the name plusmn
    // that is not found.
    for (int i = 5; i < 101; ++i)
        EXPECT_EQ(XMLEntityTable[i].Char, 0xA0 + i - 5);
    EXPECT_STREQ(XMLEntityTable[0xF0 - 0xA0 + 5].Name, L"ieth");
}

TEST(XMLReferences, ReadReference)
{
    struct Case {
        const wchar_t* text;   // what follows "&"
        char32_t cp;           // expected character, when error is 0
        Integer error;
    };
    // 65601 is 0x10041, which would turn into A if it were cut to 16 bits. Code 36 covers both
    // numbers above 0x10FFFF and characters XML forbids, and the twenty-digit row shows that an
    // overflowing number does not wrap into a valid one. Code 47 means the input ended before the
    // semicolon. Only a lower-case x starts a hex number.
    const Case cases[] = {
        {L"#65;", U'A', 0},         {L"#x41;", U'A', 0},        {L"#xe9;", 0xE9, 0},       {L"eacute;", 0xE9, 0},
        {L"Eacute;", 0xC9, 0},      {L"nbsp;", 0xA0, 0},        {L"amp;", U'&', 0},        {L"#x1F600;", 0x1F600, 0},
        {L"#65601;", 0x10041, 0},   {L"#1114111;", 0x10FFFF, 0},
        {L"#X41;", 0, 19},          {L"#x110000;", 0, 36},      {L"#xD800;", 0, 36},       {L"#0;", 0, 36},
        {L"#1114112;", 0, 36},      {L"#99999999999999999999;", 0, 36},                    {L"#xFFFE;", 0, 36},
        {L"plusmn;", 0, 91},        {L" amp;", 0, 24},          {L"1a;", 0, 9},            {L"am p;", 0, 18},
        {L"#;", 0, 19},             {L"#1 ;", 0, 24},           {L"#12a;", 0, 34},         {L"#xG;", 0, 35},
        {L"#x 1;", 0, 24},          {L"amp", 0, 47},            {L"#x41", 0, 47},          {L"", 0, 47},
        {L"#", 0, 47},
    };
    for (const Case& tc : cases) {
        SCOPED_TRACE(WideToAnsi(tc.text));
        // Code page 1200 is UTF-16, matching the bytes built from the wide text.
        auto stream = ReadStream(Utf16Bytes(tc.text), 1200);
        if (tc.error == 0) {
            EXPECT_EQ(ReadReference(stream.get()), tc.cp);
        } else {
            try {
                ReadReference(stream.get());
                // This failure does not end the test, so the remaining rows still run.
                ADD_FAILURE() << "no error";
            } catch (const EXMLException& e) {
                EXPECT_EQ(e.XMLCode(), tc.error);
                EXPECT_EQ(e.DOMCode(), 5);
                // Only this message is compared in full, because it has to carry the entity's
                // name.
                if (tc.error == 91) {
                    EXPECT_STREQ(e.what(), "Reference to undefined entity plusmn.");
                }
            }
        }
    }
    WideString s;
    // Characters above 0xFFFF become a surrogate pair: 0x1F600 - 0x10000 = 0xF600, whose upper ten
    // bits give 0xD800 + 0x3D and whose lower ten give 0xDC00 + 0x200.
    AppendCodePoint(s, 0x1F600);
    AppendCodePoint(s, U'x');
    EXPECT_EQ(s, L"\xD83D\xDE00x");
}

// Each line end becomes one &#10;. CR LF counts as one, while a lone CR or LF counts by itself, so
// LF CR gives two. Tabs and non-ASCII characters pass unchanged, and the apostrophe is escaped
// only on request.
TEST(XMLText, Escaping)
{
    struct Case {
        const wchar_t* in;
        bool apos;
        const wchar_t* out;
    };
    const Case cases[] = {
        {L"a\r\nb", false, L"a&#10;b"},
        {L"a\n\nb", false, L"a&#10;&#10;b"},   // a blank line keeps its own line end
        {L"a\r\rb", false, L"a&#10;&#10;b"},
        {L"a\n\rb", false, L"a&#10;&#10;b"},
        {L"a\r\n\r\nb", false, L"a&#10;&#10;b"},
        {L"a\tb", false, L"a\tb"},
        {L"It's", false, L"It's"},
        {L"It's", true, L"It&apos;s"},
        {L"<\"&\">", false, L"&lt;&quot;&amp;&quot;&gt;"},
        {L"\x00E9\x4E2D", true, L"\x00E9\x4E2D"},
        {L"", true, L""},
    };
    for (const Case& tc : cases) {
        SCOPED_TRACE(WideToAnsi(tc.in));
        EXPECT_EQ(EscapeXMLText(tc.in, tc.apos), tc.out);
    }
    // The first CR stands alone and the second pairs with the LF, which makes two line feeds and
    // not three.
    EXPECT_EQ(NormalizeLineEnds(L"a\r\r\nb"), L"a\n\nb");
    EXPECT_EQ(NormalizeLineEnds(L"a\nb"), L"a\nb");
    // Only the line feed is expanded; the lone CR at the end stays as it is.
    EXPECT_EQ(ExpandLineFeeds(L"a\nb\r"), L"a\r\nb\r");
    EXPECT_EQ(TrimXMLWhitespace(L" \t \r\n"), L"");
    EXPECT_EQ(TrimXMLWhitespace(L"\t a  b \n"), L"a  b");
}

// An encoding is found only if the target is xml, the equals sign and the quote follow the name
// without blanks, the quote is closed and the name is a listed code page. Otherwise the caller's
// code page stays as it was.
TEST(XMLDeclarations, DataRoutines)
{
    struct Case {
        const wchar_t* target;
        const wchar_t* data;
        bool found;
        WORD cp;
    };
    const Case cases[] = {
        {L"xml", L"version=\"1.0\" encoding=\"Windows-1252\"", true, 1252},
        {L"XML", L"encoding='utf-8'", true, 65001},
        {L"xml", L"ENCODING=\"WINDOWS-1251\"", true, 1251},
        {L"xml", L"encoding = \"utf-8\"", false, 0},
        {L"xml", L"encoding=utf-8", false, 0},
        {L"xml", L"encoding=\"utf8\"", false, 0},
        {L"xml", L"encoding=\"utf-8", false, 0},
        {L"xml-stylesheet", L"encoding=\"utf-8\"", false, 0},
    };
    for (const Case& tc : cases) {
        SCOPED_TRACE(WideToAnsi(tc.data));
        WORD cp = 0;
        EXPECT_EQ(DeclarationCodePage(tc.target, tc.data, cp), tc.found);
        EXPECT_EQ(cp, tc.cp);
    }
    EXPECT_EQ(PseudoAttributeValue(L"version", L"version=\"1.0\" encoding='x'", L"d"), L"1.0");
    EXPECT_EQ(PseudoAttributeValue(L"encoding", L"version=\"1.0\" encoding='x'", L"d"), L"x");
    // The last argument comes back only when the attribute is absent; a name without a value gives
    // an empty text instead.
    EXPECT_EQ(PseudoAttributeValue(L"standalone", L"version=\"1.0\"", L"d"), L"d");
    EXPECT_EQ(PseudoAttributeValue(L"version", L"version=\"1.0", L"d"), L"1.");   // lacks the last character
    EXPECT_EQ(PseudoAttributeValue(L"version", L"version", L"d"), L"");
    WideString data;
    AppendPseudoAttribute(data, L"version", L"1.0");
    // An empty value adds nothing, not even a separator, so a single blank stands between the two
    // attributes that remain.
    AppendPseudoAttribute(data, L"encoding", L"");
    AppendPseudoAttribute(data, L"standalone", L"yes");
    EXPECT_EQ(data, L"version=\"1.0\" standalone=\"yes\"");
}
