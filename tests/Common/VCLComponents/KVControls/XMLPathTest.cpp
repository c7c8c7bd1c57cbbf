// The path-query subset over one fixture document.
#include "KVxmldom.h"
#include "XMLTestUtils.h"

#include <gtest/gtest.h>

namespace {

// The rows below lean on small differences here. The three page items have the kinds x, xy and XY,
// which tells a prefix match from an exact one and shows whether case counts. The middle item has
// no id, the first item of list has none either, and one x sits inside another so that a
// descendant search has a nested candidate. Changing an attribute shifts several expected strings
// at once.
const wchar_t* const Fixture =
    L"<LanguageResource>"
    L"<Forms>"
    L"<TfrmWebPage name=\"frmWebPage\" id=\"w1\">"
    L"<item id=\"a\" kind=\"x\"/><item kind=\"xy\"/><item id=\"c\" kind=\"XY\"/>"
    L"</TfrmWebPage>"
    L"<TfrmOther name=\"other\"/>"
    L"</Forms>"
    L"<x id=\"outer\"><x id=\"inner\"/></x>"
    L"<mixed>t<!--c--><e/></mixed>"
    L"<list><item/><item id=\"2\"/></list>"
    L"</LanguageResource>";

// A label per node: name#id for elements, @name=value for attributes, 'text', !comment.
WideString Labels(IXMLNodeList* list)
{
    // An empty list gives an empty string, which is how the tables below express "no match".
    WideString s;
    for (Integer i = 0; i < list->Count(); ++i) {
        IPtr<IXMLNode> n = list->Item(i);
        WideString label;
        switch (n->NodeType()) {
        case ATTRIBUTE_NODE: label = L"@" + n->NodeName() + L"=" + n->NodeValue(); break;
        case TEXT_NODE: label = L"'" + n->NodeValue() + L"'"; break;
        case COMMENT_NODE: label = L"!" + n->NodeValue(); break;
        default:
            label = n->NodeName();
            // An element without an id shows as its bare name, so the middle page item appears as
            // "item" and not "item#".
            if (!n->GetAttribute(L"id").empty())
                label += L"#" + n->GetAttribute(L"id");
        }
        // The blank goes before each label except the first, so the expected strings have none at
        // either end.
        s += (i ? L" " : L"") + label;
    }
    return s;
}

} // namespace

TEST(XPathLite, PathsOverTheFixture)
{
    IPtr<IXMLDocumentNode> doc = NewXMLDocumentFromText(Fixture);
    // Checked with ASSERT because rows that expect an empty result would still pass against a
    // fixture that failed to load.
    ASSERT_EQ(doc->ParseError()->ErrorCode(), 0);
    const WideString page = L"LanguageResource/Forms/TfrmWebPage";
    struct Case {
        // The row owns its path because most paths are built from page plus a literal; a pointer
        // into that temporary would dangle once the table is built. The expected text is a plain
        // literal, so a pointer is enough there.
        WideString path;
        const wchar_t* expected;
    };
    // Values compare without regard to case, and a trailing star matches a prefix: "x*" takes x,
    // xy and XY, while "X" takes only x. A star alone is no wildcard, so ="*" matches nothing and
    // !="*" matches all three. An absent attribute counts as different under !=. Indexes start at
    // 0, and one past the end gives an empty list. Several predicates must all hold. A trailing
    // @id yields one attribute, that of the first matching element, hence @id=a without c.
    const Case cases[] = {
        {page + L"/item", L"item#a item item#c"},
        {page + L"/item[@id]", L"item#a item#c"},
        {page + L"/item[!id]", L"item"},
        {page + L"/item[@kind=\"x*\"]", L"item#a item item#c"},
        {page + L"/item[@kind=\"X\"]", L"item#a"},
        {page + L"/item[@kind!=\"x\"]", L"item item#c"},
        {page + L"/item[@missing!=\"x\"]", L"item#a item item#c"},
        {page + L"/item[@kind=\"*\"]", L""},
        {page + L"/item[@kind!=\"*\"]", L"item#a item item#c"},
        {page + L"/item[0]", L"item#a"},
        {page + L"/item[2]", L"item#c"},
        {page + L"/item[5]", L""},
        {page + L"/item[@id][@kind=\"XY\"]", L"item#c"},
        {page + L"/item@id", L"@id=a"},
        {page + L"/item[!id]@kind", L"@kind=xy"},
        {L"LanguageResource/list/item@id", L""},   // the first item lacks it: nothing
        {L"LanguageResource/mixed/*", L"'t' !c e"},
        {L"LanguageResource/Forms/*[@name=\"other\"]", L"TfrmOther"},
        {L"LanguageResource/Forms/*[@name=\"a/b\"]", L""},
        {page + L"/item[@kind=\"x\"\"y\"]", L""},
        {page + L" [@name]", L""},
        {L"//x", L"x#outer"},
        {L"//TfrmOther", L"TfrmOther"},
        {L"LanguageResource//item[@id]", L"item#a item#c item#2"},
        {L"LANGUAGERESOURCE/forms/tfrmwebpage", L"TfrmWebPage#w1"},
        // Malformed paths end where their text ends.
        {page + L"[@name=\"frmWebPage", L"TfrmWebPage#w1"},
        {page + L"[@name", L"TfrmWebPage#w1"},
        {page + L"[", L"TfrmWebPage#w1"},
        {page + L"[@name=", L""},
        {L"'unterminated/x", L""},
        {L"\"", L""},
        {L"/", L""},
        {L"", L""},
        {L"[[[", L""},
        {L"@", L""},
    };
    for (const Case& tc : cases) {
        SCOPED_TRACE(Narrow(tc.path));
        // Parsing and evaluation run outside any try block, so the malformed rows also check that
        // neither step throws.
        TXPathLite query(tc.path);
        IPtr<IXMLNodeList> all = query.Evaluate(doc.get(), false);
        EXPECT_EQ(Labels(all.get()), tc.expected);
    }
}

TEST(XPathLite, StartNodesAndParsing)
{
    IPtr<IXMLDocumentNode> doc = NewXMLDocumentFromText(Fixture);
    IPtr<IXMLNode> root = doc->DocumentElement();
    // The language manager's two lookups.
    IPtr<IXMLNode> byName = doc->SelectSingleNode(
        WideFormat(L"/%s/Forms/%s[@name=\"%s\"]", L"LanguageResource", L"TfrmWebPage", L"FRMWEBPAGE"));
    ASSERT_TRUE(byName);
    EXPECT_EQ(byName->GetAttribute(L"id"), L"w1");
    EXPECT_EQ(doc->SelectSingleNode(L"/LanguageResource/Forms/TfrmOther")->NodeName(), L"TfrmOther");
    // A single-node query without a match returns null, whereas SelectNodes returns a list whose
    // Count is 0.
    EXPECT_EQ(doc->SelectSingleNode(L"/LanguageResource/Forms/Missing"), nullptr);
    // From any node of the document an absolute path starts at the document.
    EXPECT_EQ(root->FirstChild()->SelectSingleNode(L"/LanguageResource/x")->GetAttribute(L"id"), L"outer");
    // SelectNodes starts an absolute path at the document element.
    EXPECT_EQ(doc->SelectNodes(L"/LanguageResource/Forms")->Count(), 0);
    EXPECT_EQ(Labels(doc->SelectNodes(L"/Forms/TfrmOther").get()), L"TfrmOther");
    EXPECT_EQ(Labels(root->SelectNodes(L"Forms/TfrmWebPage").get()), L"TfrmWebPage#w1");
    // The same text finds different nodes in the two methods: SelectNodes gives the inner x,
    // SelectSingleNode on the next line the outer one. A caller cannot swap one for the other.
    EXPECT_EQ(Labels(doc->SelectNodes(L"//x").get()), L"x#inner");
    EXPECT_EQ(doc->SelectSingleNode(L"//x")->GetAttribute(L"id"), L"outer");
    IPtr<IXMLDocumentNode> empty(new TXMLDocument);
    // A new document has no document element to start from, yet the result is still a list that
    // can be asked for its count.
    EXPECT_EQ(empty->SelectNodes(L"/a")->Count(), 0);

    TXPathLite two(L"a/b");
    ASSERT_EQ(two.Steps().size(), 2u);
    EXPECT_EQ(two.Steps()[0].first, L"a");
    EXPECT_EQ(two.Steps()[1].first, L"b");
    TXPathLite descendant(L"x//y[@k=\"v\"]");
    // The double slash adds no step of its own. It sets Descendant on the step after it, here y,
    // and leaves x as a plain child step.
    ASSERT_EQ(descendant.Steps().size(), 2u);
    EXPECT_FALSE(descendant.Steps()[0].second->Descendant());
    EXPECT_TRUE(descendant.Steps()[1].second->Descendant());
    const auto& predicates = descendant.Steps()[1].second->Predicates();
    ASSERT_EQ(predicates.size(), 1u);
    EXPECT_EQ(predicates[0].second.Kind, pkEquals);
    EXPECT_EQ(predicates[0].second.Name, L"k");
    EXPECT_EQ(predicates[0].second.Value, L"v");
    // A slash alone still makes one step, while a slash after a name adds none and an empty path
    // has no steps.
    EXPECT_EQ(TXPathLite(L"/").Steps().size(), 1u);
    EXPECT_EQ(TXPathLite(L"a/").Steps().size(), 1u);
    EXPECT_EQ(TXPathLite(L"").Steps().size(), 0u);
}
