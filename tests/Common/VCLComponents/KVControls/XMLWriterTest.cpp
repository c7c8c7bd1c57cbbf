// The serialiser: the language-file shape as a golden file, output formats, escaping, encodings
// and round trips that stay the same however often they are repeated.
#include "KVxmldom.h"
#include "XMLTestUtils.h"

#include <gtest/gtest.h>

namespace {

IPtr<IXMLDocumentNode> LanguageShaped()
{
    // Shared by the golden-file test and the round-trip test. Each call builds a new tree, so a
    // change made by one test cannot reach another.
    IPtr<IXMLDocumentNode> doc = TXMLDocument::CreateWithRoot(L"LanguageResource");
    IPtr<IXMLNode> root = doc->DocumentElement();
    root->SetAttribute(L"Name", L"English");
    // AddChildElement returns the new child, which lets the calls be chained. The value holds an
    // accented letter, an ampersand and quotes so that encoding and escaping both show up in the
    // saved bytes.
    root->AddChildElement(L"Forms")->AddChildElement(L"TfrmWebPage")->SetNodeValue(L"Caf\x00E9 & \"Web\"");
    root->AddChildElement(L"Strings");
    return doc;
}

// Resolved from the test program's folder and not from the current directory, so the tests can be
// started from anywhere.
std::string Golden(const wchar_t* name) { return ReadFileBytes(TestProgramFolder() + L"xmldata\\" + name); }

} // namespace

TEST(XMLWriter, GoldenLanguageFileAndFormats)
{
    IPtr<IXMLDocumentNode> doc = LanguageShaped();
    std::string golden = Golden(L"language-format2.xml");
    // Stops here if the file has no content, since every later comparison with it would only
    // repeat the same failure.
    ASSERT_FALSE(golden.empty());
    EXPECT_EQ(SaveBytes(doc.get(), 2, 65001), golden);
    // Format 1 puts tags on separate lines without indentation, but an element that holds only
    // text stays on one line, because a break inside it would become part of its value.
    EXPECT_EQ(SaveBytes(doc.get(), 1, 65001),
              "\xEF\xBB\xBF<LanguageResource Name=\"English\">\r\n<Forms>\r\n<TfrmWebPage>Caf\xC3\xA9 &amp; "
              "&quot;Web&quot;</TfrmWebPage>\r\n</Forms>\r\n<Strings/>\r\n</LanguageResource>");
    EXPECT_EQ(SaveBytes(doc.get(), 0, 65001),
              "\xEF\xBB\xBF<LanguageResource Name=\"English\"><Forms><TfrmWebPage>Caf\xC3\xA9 &amp; "
              "&quot;Web&quot;</TfrmWebPage></Forms><Strings/></LanguageResource>");

    // Saved through the file routine it is the same file; loaded again it is the same tree.
    TTempFolder folder;
    WideString path = folder.Path() + L"lang.dat";
    ASSERT_TRUE(SaveXMLDocumentToFile(doc, path));
    // The file routine takes neither a format nor a code page, so matching the golden bytes pins
    // its output to format 2 in UTF-8 with a mark.
    EXPECT_EQ(ReadFileBytes(path), golden);
    IPtr<IXMLDocumentNode> again = LoadXMLDocumentFromFile(path);
    // The comparison is between trees, not bytes. The line breaks and indents in the file must not
    // come back as text nodes, or XML() would show them.
    EXPECT_EQ(again->XML(), doc->XML());
}

TEST(XMLWriter, NodeShapes)
{
    struct Case {
        const char* name;
        const wchar_t* input;       // loaded, then saved in UTF-16 so that the text compares
        TXMLOutputFormat format;
        const wchar_t* output;
    };
    // Quotes and apostrophes are both escaped in text, while an apostrophe in an attribute stays
    // as it is. A carriage return and line feed in an attribute come out as one line feed. Format
    // 2 alone puts a blank before the slash of an empty element. An element with text among its
    // children gets no added breaks, whereas a CDATA section goes on a line of its own.
    const Case cases[] = {
        {"empty element, format 0", L"<a/>", 0, L"<a/>"},
        {"empty element, format 1", L"<a/>", 1, L"<a/>"},
        {"empty element, format 2", L"<a/>", 2, L"<a />"},
        {"text-only element on one line", L"<r><a>x</a></r>", 2, L"<r>\r\n  <a>x</a>\r\n</r>"},
        {"comment first", L"<!--c--><a/>", 1, L"\r\n<!--c-->\r\n<a/>"},
        {"comment after the element", L"<a/><!--c-->", 2, L"<a />\r\n\r\n<!--c-->"},
        {"declaration first", L"<?xml version=\"1.0\"?><a/>", 2, L"<?xml version=\"1.0\"?>\r\n<a />"},
        {"instruction without data", L"<?pi?><a/>", 0, L"<?pi ?><a/>"},
        {"doctype", L"<!DOCTYPE a [<!ENTITY x \"y\">]><a/>", 0, L"<!DOCTYPE a [<!ENTITY x \"y\">]><a/>"},
        {"cdata", L"<a><![CDATA[<&>]]></a>", 2, L"<a>\r\n  <![CDATA[<&>]]></a>"},
        {"text escapes", L"<a>a&#10;b \"q\" 'p' &lt;&gt;&amp;</a>", 0, L"<a>a&#10;b &quot;q&quot; &apos;p&apos; &lt;&gt;&amp;</a>"},
        {"attribute escapes", L"<a v=\"it's &quot;x&quot; &#13;&#10;\"/>", 0, L"<a v=\"it's &quot;x&quot; &#10;\"/>"},
        {"mixed content as written", L"<p>one<b>two</b> three<i/></p>", 2, L"<p>one<b>two</b>three<i/></p>"},
        {"element children indented", L"<a><b><c/></b></a>", 2, L"<a>\r\n  <b>\r\n    <c />\r\n  </b>\r\n</a>"},
    };
    for (const Case& tc : cases) {
        SCOPED_TRACE(tc.name);
        IPtr<IXMLDocumentNode> doc = NewXMLDocumentFromText(tc.input);
        std::string bytes = SaveBytes(doc.get(), tc.format, 1200);
        // Guards the subtraction below: sizes are unsigned, so with fewer than two bytes the count
        // would wrap to a huge number.
        ASSERT_GE(bytes.size(), 2u);
        EXPECT_EQ(bytes.substr(0, 2), "\xFF\xFE");
        // Skips the two bytes of the mark and halves the rest to get characters: "<a/>" is saved
        // as 10 bytes, and (10 - 2) / 2 = 4. This relies on wchar_t being two bytes wide.
        EXPECT_EQ(WideString(reinterpret_cast<const wchar_t*>(bytes.data() + 2), (bytes.size() - 2) / 2), tc.output);
    }

    // An element whose only child is a blank text: empty unless whitespace is preserved.
    IPtr<IXMLDocumentNode> blank = TXMLDocument::CreateWithRoot(L"a");
    blank->DocumentElement()->SetNodeValue(L"  ");
    EXPECT_EQ(blank->XML(), L"<a>  </a>");
    // Set after the tree was built, so the setting acts when the document is written; the blank
    // text itself is not touched.
    blank->SetPreserveWhiteSpace(false);
    EXPECT_EQ(blank->XML(), L"<a/>");

    // XML() has neither a mark nor added line breaks.
    IPtr<IXMLDocumentNode> doc = NewXMLDocumentFromText(L"<r><a>x</a><b/></r>");
    EXPECT_EQ(doc->DocumentElement()->XML(), L"<r><a>x</a><b/></r>");
    // Called on an inner node, XML() writes just that node and what is below it, not the document
    // around it.
    EXPECT_EQ(doc->DocumentElement()->FirstChild()->XML(), L"<a>x</a>");
}

TEST(XMLWriter, UnwritableValuesRaise)
{
    IPtr<IXMLDocumentNode> doc = TXMLDocument::CreateWithRoot(L"r");
    struct Case {
        const char* name;
        IPtr<IXMLNode> node;
        Integer code;
    };
    // Creating these nodes succeeds, and the error comes only when they are written. Two dashes
    // inside a comment are not allowed in XML, a dash at its end would run into the closing mark,
    // and "?>" would end the instruction early. The nodes are never added to the tree, so the
    // check has to work on detached nodes too.
    const Case cases[] = {
        {"comment with two dashes", IPtr<IXMLNode>(doc->CreateComment(L"a--b")), 8},
        {"comment ending in a dash", IPtr<IXMLNode>(doc->CreateComment(L"a-")), 8},
        {"instruction data with ?>", IPtr<IXMLNode>(doc->CreateProcessingInstruction(L"p", L"a?>b")), 31},
    };
    for (const Case& tc : cases) {
        SCOPED_TRACE(tc.name);
        try {
            tc.node->XML();
            ADD_FAILURE() << "written";
        } catch (const EXMLException& e) {
            EXPECT_EQ(e.XMLCode(), tc.code);
        }
    }
    // A single dash inside the text is legal, so the check must not reject every dash.
    EXPECT_EQ(IPtr<IXMLNode>(doc->CreateComment(L"a - b"))->XML(), L"<!--a - b-->");
}

TEST(XMLWriter, Encodings)
{
    // The declaration's encoding wins over the caller's code page when the table knows it.
    IPtr<IXMLDocumentNode> latin = NewXMLDocumentFromText(L"<?xml version=\"1.0\" encoding=\"iso-8859-1\"?><a>\x00E9</a>");
    // The caller asks for 65001, yet the output has no mark and U+00E9 is the single byte E9, as
    // the declaration demands.
    EXPECT_EQ(SaveBytes(latin.get(), 0, 65001), "<?xml version=\"1.0\" encoding=\"iso-8859-1\"?><a>\xE9</a>");
    IPtr<IXMLDocumentNode> cyrillic = NewXMLDocumentFromText(L"<?xml version=\"1.0\" encoding=\"windows-1251\"?><a>\x0410</a>");
    EXPECT_EQ(SaveBytes(cyrillic.get(), 0, 65001), "<?xml version=\"1.0\" encoding=\"windows-1251\"?><a>\xC0</a>");
    IPtr<IXMLDocumentNode> unknown = NewXMLDocumentFromText(L"<?xml version=\"1.0\" encoding=\"klingon\"?><a>\x00E9</a>");
    // An encoding name that is not known falls back to the caller's code page, here with a mark
    // and two bytes for U+00E9. The declaration itself is written back unchanged.
    EXPECT_EQ(SaveBytes(unknown.get(), 0, 65001), "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"klingon\"?><a>\xC3\xA9</a>");
    // A character the 8-bit code page cannot hold is an error, never a silent "?".
    IPtr<IXMLDocumentNode> lossy = NewXMLDocumentFromText(L"<?xml version=\"1.0\" encoding=\"iso-8859-1\"?><a>\x20AC</a>");
    try {
        // The document was loaded from wide text, where U+20AC is no problem whatever the
        // declaration says. The conflict shows only when the text is turned into bytes.
        SaveBytes(lossy.get(), 0, 65001);
        ADD_FAILURE() << "saved";
    } catch (const EXMLException& e) {
        EXPECT_EQ(e.XMLCode(), 130);
        EXPECT_STREQ(e.what(), "Unable to save character to iso-8859-1 encoding.");
    }
    // Round trip through 8-bit bytes.
    bool ok = false;
    // The bytes are 1251 but are loaded with 65001, so the loader has to follow the declaration.
    // The letter is the lone byte C0, which is not valid UTF-8, so ignoring the declaration could
    // not give the right text.
    IPtr<IXMLDocumentNode> back = LoadBytes(SaveBytes(cyrillic.get(), 2, 65001), 65001, &ok);
    ASSERT_TRUE(ok);
    EXPECT_EQ(back->DocumentElement()->Text(), L"\x0410");
}

TEST(XMLWriter, RoundTripsAreStable)
{
    // Combines in one document what could drift when saved again: a declaration, a comment before
    // the root, indentation, an escaped line feed, CDATA and an element with mixed content.
    const wchar_t* skin =
        L"<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n"
        L"<!-- Controls -->\r\n"
        L"<Skin Name=\"Default\">\r\n"
        L"  <Item Name=\"Button\" Image=\"button.png\">\r\n"
        L"    <Part Id=\"0\" Margins=\"4,4,4,4\">\r\n"
        L"      <State Index=\"0\" Rect=\"0,0,20,20\" Color=\"clBtnFace\"/>\r\n"
        L"      <State Index=\"1\"><![CDATA[hot]]></State>\r\n"
        L"    </Part>\r\n"
        L"    <Hint>Line one&#10;line two</Hint>\r\n"
        L"    <Caption>Click <b>here</b> now</Caption>\r\n"
        L"  </Item>\r\n"
        L"</Skin>\r\n";
    // Text beside the document element, before it, between top-level nodes, beside CDATA.
    const wchar_t* topLevelText[] = {
        L"<a/>between<b/>",
        L"head<a x=\"1\"><c/></a>",
        L"<?xml version=\"1.0\"?><r><c/></r>tail<!--c-->",
        L"<a/><![CDATA[x]]>y<b/>",
    };
    for (TXMLOutputFormat format : {TXMLOutputFormat(0), TXMLOutputFormat(1), TXMLOutputFormat(2)}) {
        // The documents are built anew for each format, so saving in one format cannot influence
        // the next. With the four below there are six per format, 18 runs in all.
        std::vector<IPtr<IXMLDocumentNode>> starts{NewXMLDocumentFromText(skin), LanguageShaped()};
        for (const wchar_t* text : topLevelText)
            starts.push_back(NewXMLDocumentFromText(text));
        for (const IPtr<IXMLDocumentNode>& start : starts) {
            SCOPED_TRACE(testing::Message() << int(format) << " " << WideToAnsi(start->XML()));
            std::string first = SaveBytes(start.get(), format, 65001);
            bool ok = false;
            IPtr<IXMLDocumentNode> second = LoadBytes(first, 65001, &ok);
            ASSERT_TRUE(ok);
            // Breaks added by the format must be dropped again on loading. If they became text
            // nodes, the tree would differ here and the next save would add more.
            EXPECT_EQ(second->XML(), start->XML());
            std::string again = SaveBytes(second.get(), format, 65001);
            EXPECT_EQ(again, first);   // nothing grows from one cycle to the next
            IPtr<IXMLDocumentNode> third = LoadBytes(again, 65001, &ok);
            // One more cycle starts from bytes that were themselves saved from a loaded document,
            // so a change that needs two passes to appear is caught as well.
            EXPECT_EQ(SaveBytes(third.get(), format, 65001), first);
        }
    }
}
