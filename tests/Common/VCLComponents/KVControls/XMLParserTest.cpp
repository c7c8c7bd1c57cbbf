// The parser: trees and errors by input, whitespace, encodings by bytes, and inputs that are
// cut or damaged at random.
#include "KVxmldom.h"
#include "XMLTestUtils.h"

#include <gtest/gtest.h>

#include <random>

namespace {

// A compact picture of a tree: name{attr=value;...}(children), "text", [cdata], !comment,
// ?target data, D:doctype.
WideString Dump(IXMLNode* node)
{
    // Kinds shown by their value alone return at once; elements and the document go on to
    // attributes and children.
    switch (node->NodeType()) {
    case TEXT_NODE: return L"\"" + node->NodeValue() + L"\"";
    case CDATA_SECTION_NODE: return L"[" + node->NodeValue() + L"]";
    case COMMENT_NODE: return L"!" + node->NodeValue();
    case PROCESSING_INSTRUCTION_NODE: return L"?" + node->NodeName() + L" " + node->NodeValue();
    case DOCUMENT_TYPE_NODE: return L"D:" + node->NodeValue();
    default: break;
    }
    // The document adds neither a name nor brackets of its own, so two top-level elements read
    // "a,b".
    WideString s = node->NodeType() == DOCUMENT_NODE ? WideString() : node->NodeName();
    // Asked of the document as well, and used without a null test: a node without attributes has
    // to return an empty map here.
    IPtr<IXMLNamedNodeMap> attrs = node->Attributes();
    if (attrs->Count() > 0) {
        s += L"{";
        for (Integer i = 0; i < attrs->Count(); ++i)
            s += (i ? L";" : L"") + attrs->Item(i)->NodeName() + L"=" + attrs->Item(i)->NodeValue();
        s += L"}";
    }
    IPtr<IXMLNodeList> children = node->ChildNodes();
    if (children->Count() > 0) {
        WideString inner;
        for (Integer i = 0; i < children->Count(); ++i)
            inner += (i ? L"," : L"") + Dump(children->Item(i).get());
        s += node->NodeType() == DOCUMENT_NODE ? inner : L"(" + inner + L")";
    }
    return s;
}

// Writes start tags only. That is enough for a load that succeeds, because the parser accepts
// elements still open at the end of the input, as the case "<a><b>" shows.
WideString Nested(int depth)
{
    WideString s;
    for (int i = 0; i < depth; ++i)
        s += L"<e>";
    return s;
}

} // namespace

// The accepting rows fix how lenient the parser is: several top-level elements, a repeated
// attribute and a blank after "<" all load, although the XML standard forbids them. Making it
// stricter breaks these rows.
TEST(XMLParser, TreesAndErrors)
{
    struct Case {
        const char* name;
        WideString input;
        // Left empty together with code 0, it means that only the success of the load is checked.
        WideString tree;   // when code is 0
        Integer code;
        Integer line;
        Integer linePosition;
    };
    const Case cases[] = {
        {"empty element", L"<a/>", L"a", 0, 0, 0},
        {"nested", L"<a><b/><c></c></a>", L"a(b,c)", 0, 0, 0},
        {"blank after <", L"< a/>", L"a", 0, 0, 0},
        {"end tag with blanks", L"<a></a \r\n><b/>", L"a,b", 0, 0, 0},
        {"two top-level elements", L"<a/><b/>", L"a,b", 0, 0, 0},
        {"quotes in values", L"<a x='\"' y=\"'\" z=\">\"/>", L"a{x=\";y=';z=>}", 0, 0, 0},
        {"attribute value kept as written", L"<a x=\" 1\t\n2 \"/>", L"a{x= 1\t\n2 }", 0, 0, 0},
        {"repeated attribute kept twice", L"<a x=\"1\" x=\"2\"/>", L"a{x=1;x=2}", 0, 0, 0},
        {"references", L"<a>x &amp; &lt;&#65;&#x42;&eacute;&#x1F600;</a>", L"a(\"x & <AB\x00E9\xD83D\xDE00\")", 0, 0, 0},
        {"reference in attribute", L"<a v=\"&quot;&#x1F600;\"/>", L"a{v=\"\xD83D\xDE00}", 0, 0, 0},
        {"text keeps trailing blanks", L"<a>  x \r\n y  </a>", L"a(\"x \n y  \")", 0, 0, 0},
        {"whitespace between markup", L"<r>\r\n  <a/>\r\n  <b/>\r\n</r>\r\n", L"r(a,b)", 0, 0, 0},
        {"blank-only content", L"<a>   </a>", L"a", 0, 0, 0},
        {"instruction without data", L"<?pi?><a/>", L"?pi ,a", 0, 0, 0},
        {"instruction data", L"<?pi  data ?x? ?" L"?><a/>", L"?pi data ?x? ?,a", 0, 0, 0},
        {"comment", L"<a><!-- c - d --></a>", L"a(! c - d )", 0, 0, 0},
        {"comment with two dashes inside", L"<!--a--b--><a/>", L"!a,a", 0, 0, 0},
        {"cdata", L"<a><![CDATA[<x>&amp;]]b]]></a>", L"a([<x>&amp;]]b])", 0, 0, 0},
        {"cdata with three brackets", L"<a><![CDATA[a]]]></a>", L"a([a]])", 0, 0, 0},
        {"doctype with internal subset", L"<!DOCTYPE r [<!ENTITY e \"a>b\">]><r/>", L"D:r [<!ENTITY e \"a>b\">],r", 0, 0, 0},
        {"end tag #document ends the load", L"<a/></#document><b/>", L"a", 0, 0, 0},
        {"unclosed elements at the end", L"<a><b>", L"a(b)", 0, 0, 0},
        {"mixed content", L"<p>one<b>two</b>three</p>", L"p(\"one\",b(\"two\"),\"three\")", 0, 0, 0},
        {"deep but within the limit", Nested(MaxXMLNestingDepth), L"", 0, 0, 0},

        {"bad markup start", L"<1/>", L"", 9, 1, 2},
        {"bad element name", L"<a$>", L"", 10, 1, 3},
        {"bad attribute start", L"<a $=\"1\"/>", L"", 9, 1, 4},
        {"bad attribute name", L"<a b$=\"1\"/>", L"", 10, 1, 5},
        {"missing equals", L"<a b \"1\"/>", L"", 4, 1, 6},
        {"unquoted value", L"<a>\n<b c=1/>", L"", 7, 2, 6},
        {"< in a value", L"<a b=\"<\"/>", L"", 11, 1, 7},
        {"slash and a letter", L"<a/b>", L"", 15, 1, 4},
        {"slash and a blank", L"<a/ >", L"", 24, 1, 4},
        {"end tag mismatch", L"<a></b>", L"", 67, 1, 7},
        {"end tag with more after a blank", L"<a></a b>", L"", 53, 1, 8},
        {"bad character reference", L"<a>&#X41;</a>", L"", 19, 1, 6},
        {"undefined entity", L"<a>&bogus;</a>", L"", 91, 1, 10},
        {"reference to a non-character", L"<a b=\"&#xD800;\"/>", L"", 36, 1, 14},
        {"reference to U+0000", L"<a>&#0;</a>", L"", 36, 1, 7},
        {"instruction target start", L"<?1?>", L"", 9, 1, 3},
        {"instruction target character", L"<?a$ ?>", L"", 10, 1, 4},
        {"instruction data non-character", L"<?a \x0001?>", L"", 10, 1, 5},
        {"markup declaration outside a doctype", L"<!ELEMENT a>", L"", 6, 1, 3},
        {"unknown <!D construct", L"<!DOCTYP x>", L"", 6, 1, 9},
        {"unknown <![ construct", L"<a><![CDAT x]]></a>", L"", 6, 1, 12},
        {"nested too deeply", Nested(MaxXMLNestingDepth + 1), L"", 3, 1, 3 * (MaxXMLNestingDepth + 1)},
        {"cut inside text", L"<a>text", L"", 47, 1, 7},
        {"cut inside a reference", L"<a>&amp", L"", 47, 1, 7},
        {"cut inside a value", L"<a b=\"v", L"", 54, 1, 7},
        {"cut inside a start tag", L"<a b", L"", 52, 1, 4},
        {"cut inside an end tag", L"<a></a", L"", 53, 1, 6},
        {"cut after <", L"<", L"", 47, 1, 1},
        {"cut inside a comment", L"<!--x", L"", 55, 1, 5},
        {"cut inside cdata", L"<![CDATA[x", L"", 58, 1, 10},
        {"cut inside an instruction", L"<?pi x", L"", 51, 1, 6},
        {"cut inside a doctype", L"<!DOCTYPE x", L"", 56, 1, 11},
        {"cut inside <!D", L"<!DOC", L"", 56, 1, 5},
    };
    for (const Case& tc : cases) {
        SCOPED_TRACE(tc.name);
        // A new document for each row, so no tree or error from the row before can be taken for a
        // result of this one.
        IPtr<IXMLDocumentNode> doc(new TXMLDocument);
        bool ok = doc->LoadXML(tc.input);
        EXPECT_EQ(ok, tc.code == 0);
        if (tc.code == 0) {
            // Skipping the row at the nesting limit also keeps Dump, which calls itself once per
            // level, away from that depth.
            if (!tc.tree.empty()) {
                EXPECT_EQ(Dump(doc.get()), tc.tree);
            }
        } else {
            IPtr<IXMLParseError> err = doc->ParseError();
            EXPECT_EQ(err->ErrorCode(), tc.code);
            EXPECT_EQ(err->Line(), tc.line);
            EXPECT_EQ(err->LinePosition(), tc.linePosition);
            // The message is looked up by the code itself, so the entries of the error table must
            // stay at the index equal to their code.
            EXPECT_EQ(err->Reason(), XMLErrorTable[tc.code].Message);
        }
    }
}

TEST(XMLParser, WhitespaceWithAndWithoutPreserve)
{
    struct Case {
        const wchar_t* input;
        WideString preserved;
        WideString trimmed;
    };
    // Blanks at the start of a text go in both modes; those at its end stay only when whitespace
    // is preserved, so "  a  " gives "a  " or "a". Literal blanks alone make no node in either
    // mode, but a blank written as &#32; counts as text while preserving. Attribute values keep
    // their blanks both times.
    const Case cases[] = {
        {L"<a>  a  </a>", L"a(\"a  \")", L"a(\"a\")"},
        {L"<a>x\r\n  <b/>  y\r\n</a>", L"a(\"x\n  \",b,\"y\n\")", L"a(\"x\",b,\"y\")"},
        {L"<a>   </a>", L"a", L"a"},
        {L"<a>&#32;</a>", L"a(\" \")", L"a"},
        {L"<a x=\" v \"/>", L"a{x= v }", L"a{x= v }"},
    };
    for (const Case& tc : cases) {
        SCOPED_TRACE(Narrow(tc.input));
        for (bool preserve : {true, false}) {
            IPtr<IXMLDocumentNode> doc(new TXMLDocument);
            // Set before loading, because the parser already uses it: with it off, the blank from
            // &#32; does not even become a node.
            doc->SetPreserveWhiteSpace(preserve);
            ASSERT_TRUE(doc->LoadXML(tc.input));
            EXPECT_EQ(Dump(doc.get()), preserve ? tc.preserved : tc.trimmed);
        }
    }
    IPtr<IXMLDocumentNode> doc(new TXMLDocument);
    ASSERT_TRUE(doc->LoadXML(L"<a x=\" v \"/>"));
    // The attribute still holds " v " after loading, and Text() trims on reading by the setting of
    // that moment. That is why the same loaded node gives two answers.
    EXPECT_EQ(doc->DocumentElement()->GetAttributeNode(L"x")->Text(), L" v ");
    doc->SetPreserveWhiteSpace(false);
    EXPECT_EQ(doc->DocumentElement()->GetAttributeNode(L"x")->Text(), L"v");
}

TEST(XMLParser, EncodingsByBytes)
{
    struct Case {
        const char* name;
        std::string bytes;
        // What the caller proposes; it decides only where neither a byte order mark nor a known
        // declared encoding does.
        WORD codePage;
        WideString tree;
    };
    const std::string decl1251 = "<?xml version=\"1.0\" encoding=\"windows-1251\"?>";
    // The rows fix the ranking: mark first, then the declaration, then the caller's code page. So
    // C0 FF under the windows-1251 declaration gives U+0410 and U+044F although the caller passed
    // 65001, while C3 A9 after a UTF-8 mark stays one character, U+00E9, in spite of the same
    // declaration. An unknown encoding name changes nothing.
    const Case cases[] = {
        {"utf-8 with mark", "\xEF\xBB\xBF<a>\xC3\xA9</a>", 65001, L"a(\"\x00E9\")"},
        {"utf-8 without mark", "<a>\xE4\xB8\xAD</a>", 65001, L"a(\"\x4E2D\")"},
        {"utf-16 with mark", "\xFF\xFE" + Utf16Bytes(L"<a>\x4E2D</a>"), 65001, L"a(\"\x4E2D\")"},
        {"declared windows-1251", decl1251 + "<a>\xC0\xFF</a>", 65001, L"?xml version=\"1.0\" encoding=\"windows-1251\",a(\"\x0410\x044F\")"},
        {"declared iso-8859-1", "<?xml version='1.0' encoding='ISO-8859-1'?><a v='\xE9'/>", 65001,
         L"?xml version='1.0' encoding='ISO-8859-1',a{v=\x00E9}"},
        {"unknown encoding name ignored", "<?xml encoding=\"klingon\"?><a>\xC3\xA9</a>", 65001,
         L"?xml encoding=\"klingon\",a(\"\x00E9\")"},
        {"a mark outranks the declaration", "\xEF\xBB\xBF" + decl1251 + "<a>\xC3\xA9</a>", 65001,
         L"?xml version=\"1.0\" encoding=\"windows-1251\",a(\"\x00E9\")"},
        {"utf-16 text is not switched", "\xFF\xFE" + Utf16Bytes(L"<?xml encoding=\"UTF-8\"?><a>\x00E9</a>"), 65001,
         L"?xml encoding=\"UTF-8\",a(\"\x00E9\")"},
        {"code page of the caller", "<a>\xE9</a>", 1252, L"a(\"\x00E9\")"},
    };
    for (const Case& tc : cases) {
        SCOPED_TRACE(tc.name);
        bool ok = false;
        IPtr<IXMLDocumentNode> doc = LoadBytes(tc.bytes, tc.codePage, &ok);
        // The error code is printed on failure, because a wrong decoding often shows first as a
        // syntax error.
        EXPECT_TRUE(ok) << doc->ParseError()->ErrorCode();
        EXPECT_EQ(Dump(doc.get()), tc.tree);
    }
}

// Here it does not matter whether a damaged input loads, only that loading and writing end in a
// normal return or in one of the expected exceptions.
TEST(XMLParser, DamagedInputNeverCrashes)
{
    // The sample has a mark, a declaration, comment, attributes, CDATA, references, a two-byte
    // character and an instruction, so that cuts and changes hit many states of the parser.
    const std::string skin =
        "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n"
        "<!-- Controls -->\r\n"
        "<Skin Name=\"Default\" Version=\"2\">\r\n"
        "  <Item Name=\"Button\" Type=\"Button\" Image=\"button.png\">\r\n"
        "    <Part Id=\"0\" Margins=\"4,4,4,4\" FillMode=\"Stretch\">\r\n"
        "      <State Index=\"0\" Rect=\"0,0,20,20\" Color=\"clBtnFace\" Font=\"Tahoma,8,&quot;B&quot;\"/>\r\n"
        "      <State Index=\"1\" Rect=\"20,0,20,20\"><![CDATA[hot]]></State>\r\n"
        "    </Part>\r\n"
        "    <Text>Caf\xC3\xA9 &amp; &#x4E2D;&#65;</Text>\r\n"
        "  </Item>\r\n"
        "  <?skin-hint level=\"2\"?>\r\n"
        "</Skin>\r\n";
    // The undamaged sample must load first; otherwise the rounds below would test little beyond
    // one early error.
    bool ok = false;
    LoadBytes(skin, 65001, &ok);
    ASSERT_TRUE(ok);
    // An EXMLException is accepted as it is, while another Exception has to start with "Invalid
    // node". The narrower handler stands first so that its messages need not pass that test.
    // Anything else leaves the lambda and fails the test.
    auto tryLoad = [](const std::string& bytes) {
        try {
            IPtr<IXMLDocumentNode> doc = LoadBytes(bytes, 65001);
            doc->XML();   // and what was read can be walked and written
        } catch (const EXMLException&) {
            // a tree that cannot be written (a comment with "--" from a damaged file)
        } catch (const Exception& e) {
            EXPECT_EQ(std::string(e.what()).rfind("Invalid node", 0), 0u) << e.what();
        }
    };
    // Takes each proper prefix, from the empty input to the sample without its last byte, so cuts
    // also fall inside the mark and inside the two-byte character.
    for (size_t cut = 0; cut < skin.size(); ++cut)
        tryLoad(skin.substr(0, cut));
    // The seed is fixed and the generator's sequence is laid down by the C++ standard, so a
    // failing round comes back on the next run. Adding or moving a call to random() changes the
    // inputs that follow.
    std::mt19937 random(20240611);
    for (int round = 0; round < 3000; ++round) {
        std::string bytes = skin;
        int changes = 1 + int(random() % 4);
        for (int i = 0; i < changes; ++i) {
            size_t at = random() % bytes.size();
            switch (random() % 3) {
            case 0: bytes[at] = char(random() % 256); break;
            // Removes one to eight bytes; near the end erase simply stops at the last byte.
            case 1: bytes.erase(at, 1 + random() % 8); break;
            // The literal has 15 characters, and its closing zero is the sixteenth, so the index 0
            // to 15 stays inside it and a zero byte can come from two places.
            default: bytes.insert(at, 1, "<>&;\"'/!?[]-\x00\xC3\xFF"[random() % 16]); break;
            }
            // An empty string would make the next change divide by a size of zero, so one
            // character is put back.
            if (bytes.empty())
                bytes = "<";
        }
        tryLoad(bytes);
    }
}
