// The encoded text stream: decoding, undo, line and position counting, the token buffer and the
// writer's marks, conversions, nesting and line breaks.
#include "KVxmldom.h"
#include "XMLTestUtils.h"

#include <gtest/gtest.h>

TEST(XMLTextStream, Decoding)
{
    struct Case {
        const char* name;
        // Held as a string with its own length because encoded text can contain zero bytes. The
        // big-endian row passes the length 6; without it the text would stop after FE FF.
        std::string bytes;
        WORD codePage;       // given at creation
        WideString text;
        WORD finalCodePage;
    };
    // The code point lies above U+FFFF, so these four bytes become two characters: 0x1F600 -
    // 0x10000 = 0xF600, whose upper ten bits give D83D and lower ten bits DE00.
    const std::string smile = "\xF0\x9F\x98\x80";   // U+1F600
    // A byte-order mark overrides the code page given at creation: the row created with 1252 ends
    // at 65001, and the marks FF FE and FE FF lead to 1200 and 1201. Some literals are split, as
    // in "\xBF" "ab", because a hex escape takes in every hex digit that follows it and would
    // swallow the a and b.
    const Case cases[] = {
        {"utf-8 without mark", "a\xC3\xA9\xE4\xB8\xAD" + smile + "z", 65001, L"a\x00E9\x4E2D\xD83D\xDE00z", 65001},
        {"utf-8 with mark", "\xEF\xBB\xBF" "ab", 1252, L"ab", 65001},
        {"utf-16 with mark", "\xFF\xFE" + Utf16Bytes(L"x\x00E9\xD83D\xDE00"), 65001, L"x\x00E9\xD83D\xDE00", 1200},
        {"utf-16 without mark", Utf16Bytes(L"q\x4E2D"), 1200, L"q\x4E2D", 1200},
        {"utf-16 big-endian mark", std::string("\xFE\xFF\x00\x41\x4E\x2D", 6), 65001, L"A\x4E2D", 1201},
        {"windows-1252", "\x80\xE9\x41", 1252, L"\x20AC\x00E9" L"A", 1252},
        {"windows-1251", "\xC0\xFF", 1251, L"\x0410\x044F", 1251},
        {"iso-8859-1", "\x80\xE9", 28591, L"\x0080\x00E9", 28591},
        {"shift-jis", "a\x82\xA0\x83\x41", 932, L"a\x3042\x30A2", 932},
        {"empty", "", 65001, L"", 65001},
    };
    for (const Case& tc : cases) {
        SCOPED_TRACE(tc.name);
        // A code page missing on the machine skips its row with a log entry instead of failing the
        // test. 1200 runs whatever the platform call answers for it.
        if (!IsValidCodePage(tc.codePage) && tc.codePage != 1200) {
            GTEST_LOG_(INFO) << "code page " << tc.codePage << " is missing here";
            continue;
        }
        auto r = ReadStream(tc.bytes, tc.codePage);
        EXPECT_EQ(ReadAllChars(r.get()), tc.text);
        // Checked after the whole text has been read, so this is the code page in force once any
        // mark has been acted on.
        EXPECT_EQ(r->CodePage(), tc.finalCodePage);
    }
}

TEST(XMLTextStream, MalformedUtf8IsAnError)
{
    // Each row starts with a valid "a", so the error has to come at the second character and not
    // before. The bytes F4 90 80 80 would decode to 0x110000, one past the last code point, and ED
    // A0 80 to the surrogate D800.
    const std::string cases[] = {
        "a\xC3",              // cut inside a sequence
        "a\xC0\xAF",          // overlong
        "a\xED\xA0\x80",      // an encoded surrogate
        "a\xF4\x90\x80\x80",  // past U+10FFFF
        "a\x80",              // a lone continuation byte
        "a\xE4\xB8z",         // a sequence broken by an ASCII byte
    };
    for (const std::string& bytes : cases) {
        SCOPED_TRACE(bytes.size());
        auto r = ReadStream(bytes, 65001);
        wchar_t c;
        // This has to succeed: a bad sequence further on must not spoil the characters before it.
        ASSERT_TRUE(r->NextChar(c));
        EXPECT_THROW(r->NextChar(c), EXMLException);
    }
}

TEST(XMLTextStream, CodePageSwitchMidStream)
{
    // Read the first part as UTF-8, then switch as an xml declaration would.
    auto r = ReadStream(std::string("ab\xC0\xE9"), 65001);
    wchar_t c;
    ASSERT_TRUE(r->NextChar(c));
    ASSERT_TRUE(r->NextChar(c));
    // The next bytes, C0 and E9, are not valid UTF-8, so the switch works only if the stream has
    // not decoded past "ab" yet. Under 1251 they are U+0410 and U+0439.
    r->SetCodePage(1251);
    EXPECT_EQ(ReadAllChars(r.get()), L"\x0410\x0439");

    // A byte-order mark fixes the encoding: a declaration cannot switch it.
    auto marked = ReadStream(std::string("\xEF\xBB\xBF" "a\xC3\xA9"), 1252);
    ASSERT_TRUE(marked->NextChar(c));
    marked->SetCodePage(1252);
    EXPECT_EQ(marked->CodePage(), 65001);
    // One character comes back because C3 A9 is still read as UTF-8; under 1252 the same bytes
    // would be two characters.
    EXPECT_EQ(ReadAllChars(marked.get()), L"\x00E9");

    // UTF-16 text cannot be switched to a byte encoding, nor 8-bit text to UTF-16.
    auto wide = ReadStream(Utf16Bytes(L"ab"), 1200);
    wide->SetCodePage(65001);
    EXPECT_EQ(ReadAllChars(wide.get()), L"ab");
    auto narrow = ReadStream("ab", 1252);
    narrow->SetCodePage(1200);
    // Taken as UTF-16, the two bytes 61 62 would be the single character U+6261; getting "ab"
    // shows that the request was ignored.
    EXPECT_EQ(ReadAllChars(narrow.get()), L"ab");

    // A code page the platform does not have is XML error 68.
    auto bad = ReadStream("ab", 65001);
    try {
        bad->SetCodePage(1);
        ADD_FAILURE() << "no error";
    } catch (const EXMLException& e) {
        EXPECT_EQ(e.XMLCode(), 68);
    }
    // The failed switch leaves the stream usable: nothing was consumed and the old code page still
    // applies.
    EXPECT_EQ(ReadAllChars(bad.get()), L"ab");
}

TEST(XMLTextStream, MultiByteCodePagesThePlatformMayLack)
{
    struct Case {
        WORD codePage;
        std::string bytes;
        WideString text;
    };
    // Characters take a varying number of bytes here. The 50220 row spends ten bytes on three
    // characters, because its two escape sequences only change the decoder's state and yield
    // nothing themselves. The 54936 row mixes sequences of one, four and two bytes.
    const Case cases[] = {
        {51932, "a\xA4\xA2", L"a\x3042"},
        {50220, "a\x1B$B$\"\x1B(Bb", L"a\x3042" L"b"},
        {54936, "a\x81\x30\x81\x30\xB0\xA1", L"a\x0080\x554A"},
    };
    for (const Case& tc : cases) {
        SCOPED_TRACE(tc.codePage);
        if (!IsValidCodePage(tc.codePage)) {
            GTEST_LOG_(INFO) << "code page " << tc.codePage << " is missing here";
            continue;
        }
        auto r = ReadStream(tc.bytes, tc.codePage);
        EXPECT_EQ(ReadAllChars(r.get()), tc.text);
    }
}

TEST(XMLTextStream, UndoLineAndPosition)
{
    // Seven bytes but six characters, since the last character takes two. The checks below use
    // that difference to tell byte positions from character counts.
    auto r = ReadStream("ab\ncd\xC3\xA9", 65001);
    wchar_t c;
    ASSERT_TRUE(r->NextChar(c));
    ASSERT_TRUE(r->NextChar(c));
    EXPECT_EQ(c, L'b');
    EXPECT_EQ(r->InputPosition(), 2);
    r->UnreadChar();
    EXPECT_EQ(r->InputPosition(), 1);
    ASSERT_TRUE(r->NextChar(c));
    EXPECT_EQ(c, L'b');
    EXPECT_EQ(r->LinePosition(), 2);   // a character read again counts once
    // A second undo without a read from the input in between is the internal error 23.
    r->UnreadChar();
    try {
        // The error comes from the read and not from UnreadChar, which only records the request.
        r->NextChar(c);
        ADD_FAILURE() << "no error";
    } catch (const EXMLException& e) {
        EXPECT_EQ(e.XMLCode(), 23);
        EXPECT_STREQ(e.what(), "Internal error: Only one undo level is supported");
    }
    // The failed read also drops the pending undo. Reading goes on with the line feed, and the "b"
    // is not delivered a second time.
    ASSERT_TRUE(r->NextChar(c));
    EXPECT_EQ(c, L'\n');
    EXPECT_EQ(r->Line(), 1);
    // Line counts the line feeds read so far, starting at 0, and each one resets the position
    // within the line.
    EXPECT_EQ(r->LinePosition(), 0);
    // Undo is allowed again because the line feed came from the input, not from an earlier undo.
    r->UnreadChar();
    ASSERT_TRUE(r->NextChar(c));
    EXPECT_EQ(r->Line(), 1);   // the line feed read again is not a second line
    ASSERT_TRUE(r->NextChar(c));
    ASSERT_TRUE(r->NextChar(c));
    ASSERT_TRUE(r->NextChar(c));
    EXPECT_EQ(c, 0xE9);
    EXPECT_EQ(r->InputPosition(), 7);   // positions count encoded bytes
    r->UnreadChar();
    // The undo goes back by the whole encoded character, two bytes from 7 to 5.
    EXPECT_EQ(r->InputPosition(), 5);
    ASSERT_TRUE(r->NextChar(c));
    // Three characters since the line feed: unlike InputPosition, this does not count the bytes of
    // the last one.
    EXPECT_EQ(r->LinePosition(), 3);
    EXPECT_EQ(r->CurrentLineText(), L"cd\x00E9");
    // After the end, undo brings nothing back.
    auto e = ReadStream("x", 65001);
    ASSERT_TRUE(e->NextChar(c));
    EXPECT_FALSE(e->NextChar(c));
    e->UnreadChar();
    // At the end the undo is ignored rather than reported as error 23, and the count on the next
    // line stays at the one character read.
    EXPECT_FALSE(e->NextChar(c));
    EXPECT_EQ(e->LinePosition(), 1);
}

TEST(XMLTextStream, ReadTextAndTheTokenBuffer)
{
    auto r = ReadStream("OCTYPE x", 65001);
    WideString text;
    EXPECT_TRUE(r->ReadText(text, 6));
    EXPECT_EQ(text, L"OCTYPE");
    // Only two characters are left, so the call returns false but still hands over what it got.
    // The text is replaced, not appended to.
    EXPECT_FALSE(r->ReadText(text, 6));
    EXPECT_EQ(text, L" x");

    EXPECT_EQ(r->OutputCapacity(), 256);
    // One character more than the initial capacity of 256, which makes the buffer double once to
    // 512.
    for (int i = 0; i < 257; ++i)
        r->AppendOutput(wchar_t(L'a' + i % 26));
    EXPECT_EQ(r->OutputCapacity(), 512);
    EXPECT_EQ(r->OutputLength(), 257);
    WideString token = r->TakeOutput();
    EXPECT_EQ(token.size(), 257u);
    // 256 % 26 is 22, so the last character is "w". It is the one that forced the growth, and the
    // check shows it was stored after the buffer grew.
    EXPECT_EQ(token[256], L'a' + 256 % 26);
    // TakeOutput empties the buffer but keeps the token as PreviousOutput until later.
    EXPECT_EQ(r->PreviousOutput(), token);
    EXPECT_EQ(r->OutputLength(), 0);
    r->AppendOutput(L'x');
    r->ClearOutput();
    EXPECT_EQ(r->TakeOutput(), L"");
}

namespace {

std::string Written(WORD codePage, TXMLOutputFormat format, const std::function<void(IXMLCharacterStream*)>& write)
{
    // The stream starts with old bytes so that each expected result also proves that opening for
    // writing discards them. It is declared before the text stream, which works on it through a
    // plain pointer, and so is destroyed after it.
    TOwned<TMemoryStream> m(NewByteStream("old content"));
    IPtr<TXMLTextStream> s(new TXMLTextStream(m.get(), codePage, true));
    s->SetOutputFormat(format);
    write(s.get());
    // Has to come before the bytes are taken: the text stream is still alive at that point, and
    // anything it held back would be missing from the result.
    s->Flush();
    return StreamBytes(m.get());
}

} // namespace

TEST(XMLTextStream, OutputMarksAndConversion)
{
    auto text = [](IXMLCharacterStream* s) { s->WriteText(L"a\x00E9\xD83D\xDE00"); };
    // The 65001 and 1200 outputs start with a byte-order mark, the 8-bit ones have none. The last
    // of these checks shows that the mark is written even when the text is empty.
    EXPECT_EQ(Written(65001, 0, text), "\xEF\xBB\xBF" "a\xC3\xA9\xF0\x9F\x98\x80");
    EXPECT_EQ(Written(1200, 0, text), "\xFF\xFE" + Utf16Bytes(L"a\x00E9\xD83D\xDE00"));
    EXPECT_EQ(Written(1252, 0, [](IXMLCharacterStream* s) { s->WriteText(L"a\x00E9\x20AC"); }), "a\xE9\x80");
    EXPECT_EQ(Written(1251, 0, [](IXMLCharacterStream* s) { s->WriteText(L"\x0410"); }), "\xC0");
    EXPECT_EQ(Written(65001, 0, [](IXMLCharacterStream* s) { s->WriteText(L""); }), "\xEF\xBB\xBF");
    // A character the 8-bit code page cannot hold raises instead of becoming a "?".
    struct Case {
        WORD codePage;
        const wchar_t* text;
        const char* message;
    };
    // The same character can be fine in one code page and an error in another: U+20AC is the byte
    // 80 in 1252 but has no place in 28591, and U+00E9 is missing from 1251.
    const Case cases[] = {
        {28591, L"a\x20AC", "Unable to save character to iso-8859-1 encoding."},
        {1252, L"\x4E2D", "Unable to save character to windows-1252 encoding."},
        {1251, L"\x00E9", "Unable to save character to windows-1251 encoding."},
    };
    for (const Case& tc : cases) {
        SCOPED_TRACE(tc.codePage);
        try {
            // The whole of Written is inside the try, so it does not matter whether the error
            // comes from WriteText or only from Flush.
            Written(tc.codePage, 0, [&](IXMLCharacterStream* s) { s->WriteText(tc.text); });
            ADD_FAILURE() << "no error";
        } catch (const EXMLException& e) {
            EXPECT_EQ(e.XMLCode(), 130);
            EXPECT_STREQ(e.what(), tc.message);
        }
    }
}

TEST(XMLTextStream, NestingAndLineBreaks)
{
    struct Case {
        TXMLOutputFormat format;
        std::string expected;
    };
    // Levels -1, 0, 1 and back: the break at level zero after nesting has no blanks, and the
    // level never wraps past its marks, however often it is decreased.
    const Case cases[] = {
        {0, "<a><b><c>"},
        {1, "<a>\r\n<b>\r\n\r\n<c>\r\n"},
        {2, "<a>\r\n    <b>\r\n\r\n<c>\r\n  "},
    };
    for (const Case& tc : cases) {
        SCOPED_TRACE(int(tc.format));
        std::string out = Written(1252, tc.format, [](IXMLCharacterStream* s) {
            EXPECT_EQ(s->IndentLevel(), -1);
            // At the starting level of -1 a break writes nothing, which is why no output begins
            // with an empty line.
            s->BreakLine(false);
            s->WriteText(L"<a>");
            s->IncIndent();
            s->IncIndent();
            EXPECT_EQ(s->IndentLevel(), 1);
            s->IncIndent();
            s->BreakLine(false);   // level 2
            s->WriteText(L"<b>");
            s->DecIndent();
            s->DecIndent();
            // Coming back down to zero gives a mark of its own and not the plain 0 passed on the
            // way up. Further decreases leave it unchanged.
            EXPECT_EQ(s->IndentLevel(), IndentZeroAfterNesting);
            s->BreakLine(false);
            s->DecIndent();
            s->DecIndent();
            EXPECT_EQ(s->IndentLevel(), IndentZeroAfterNesting);
            s->BreakLine(true);
            s->WriteText(L"<c>");
            s->IncIndent();
            // From that mark one increase leads to level 1, just as it would from a plain zero.
            EXPECT_EQ(s->IndentLevel(), 1);
            s->BreakLine(true);
        });
        EXPECT_EQ(out, tc.expected);
    }
}

TEST(XMLErrors, TableAndException)
{
    // Codes run from 0 to 130 without gaps, so a code can serve directly as the index into the
    // table. An entry inserted in the middle would break that.
    for (int i = 0; i < 131; ++i)
        EXPECT_EQ(XMLErrorTable[i].Code, i);
    EXPECT_STREQ(XMLErrorTable[0].Message, "%s");
    EXPECT_STREQ(XMLErrorTable[11].Message, "The character \"<\" cannot be used in an attribute value.");
    EXPECT_STREQ(XMLErrorTable[67].Message, "End tag %s does not match the start tag %s.");
    EXPECT_STREQ(XMLErrorTable[89].Message, "This operation can not be performed with a Node of type %s.");
    EXPECT_STREQ(XMLErrorTable[130].Message, "Unable to save character to %s encoding.");
    EXPECT_STREQ(DOMErrorTexts[3], "Any node is inserted somewhere it doesn't belong");
    EXPECT_STREQ(DOMErrorTexts[10], "An attempt is made to add an attribute that is already inuse elsewhere");

    // The arguments fill the message's placeholders in order, so the end tag comes first and the
    // start tag second. The DOM code is the first parameter and the XML code the last.
    EXMLException coded(3, {L"b", L"a"}, 67);
    EXPECT_STREQ(coded.what(), "End tag b does not match the start tag a.");
    EXPECT_EQ(coded.DOMCode(), 3);
    EXPECT_EQ(coded.XMLCode(), 67);
    EXPECT_STREQ(coded.ClassName(), "EXMLException");
    try {
        RaiseXMLErrorFmt("Node \"%s\" not found", L"x");
    } catch (const EXMLException& e) {
        EXPECT_STREQ(e.what(), "Node \"x\" not found");
        // An error raised from a free format string belongs to no table entry, and both codes stay
        // 0.
        EXPECT_EQ(e.DOMCode(), 0);
        EXPECT_EQ(e.XMLCode(), 0);
    }
    try {
        XMLNotImplemented("AppendData");
    } catch (const EAssertionFailed& e) {
        // Searching backwards from position 0 can only match at the very start, so this is a
        // prefix test. Whatever follows the unit name is not compared.
        EXPECT_EQ(std::string(e.what()).rfind("NYI - AppendData (KVxmldom", 0), 0u) << e.what();
    }
}
