// The node model and the node kinds: navigation, tree changes, values, attributes, by-name
// access, copies, links that outlive their targets, and deep trees.
#include "KVxmldom.h"
#include "XMLTestUtils.h"

#include <gtest/gtest.h>

namespace {

// Makes an element through the document's factory, or, for a null document, a free element with no
// owner. Tests can so run the same steps on owned and on free nodes.
IPtr<IXMLNode> El(IXMLDocumentNode* doc, const wchar_t* name)
{
    return doc ? IPtr<IXMLNode>(doc->CreateElement(name)) : IPtr<IXMLNode>(new TXMLElement(nullptr, name));
}

// Turns a raised EXMLException into its DOM code so that a refusal can be compared in one line.
// The result -1 means that f returned normally. An exception of an unrelated type is not caught
// here and fails the calling test.
template <class F>
Integer DOMCodeOf(F f)
{
    try {
        f();
    } catch (const EXMLException& e) {
        return e.DOMCode();
    }
    return -1;
}

// Gives the text of an EAssertionFailed raised by f, or "(none)" when f returns normally. That
// fallback does not start like an expected message, so a missing assertion shows up as a mismatch
// and not as an empty string.
template <class F>
std::string AssertionOf(F f)
{
    try {
        f();
    } catch (const EAssertionFailed& e) {
        return e.what();
    }
    return "(none)";
}

// Joins the names of the direct children in list order, for example "a,b,c"; deeper levels are not
// visited and a childless node gives an empty string. One comparison thus covers the count, the
// order and the names together.
WideString ChildNames(IXMLNode* node)
{
    WideString s;
    IPtr<IXMLNodeList> list = node->ChildNodes();
    for (Integer i = 0; i < list->Count(); ++i)
        s += (i ? L"," : L"") + list->Item(i)->NodeName();
    return s;
}

} // namespace

// The cases run in table order and share one document, so a case that changes a document setting
// has to put it back. An ASSERT inside a case leaves only that lambda, and the loop still goes on
// to the later cases.
TEST(XMLNode, EdgeCases)
{
    IPtr<IXMLDocumentNode> doc(new TXMLDocument);
    struct Case {
        const char* name;
        std::function<void()> check;
    };
    const Case cases[] = {
        {"element value skips elements and comments",
         [&] {
             // The children are text "a", a comment "c", an element holding "b" and text "c". The
             // value joins the direct text children only, which gives "ac": neither the comment's
             // text nor the nested "b" gets in.
             IPtr<IXMLNode> e = El(doc.get(), L"e");
             e->AppendChild(IPtr<IXMLNode>(doc->CreateTextNode(L"a")));
             e->AppendChild(IPtr<IXMLNode>(doc->CreateComment(L"c")));
             e->AddChildElement(L"x")->SetNodeValue(L"b");
             e->AppendChild(IPtr<IXMLNode>(doc->CreateTextNode(L"c")));
             EXPECT_EQ(e->NodeValue(), L"ac");
         }},
        {"value setter on an empty element adds a text child with its parent",
         [&] {
             IPtr<IXMLNode> e = El(doc.get(), L"e");
             e->SetNodeValue(L"v");
             ASSERT_EQ(e->ChildNodes()->Count(), 1);
             EXPECT_EQ(e->FirstChild()->ParentNode(), e);
             // The second assignment changes the text child that is already there. If it added
             // another one, the count would be 2 and the text "vw".
             e->SetNodeValue(L"w");
             EXPECT_EQ(e->ChildNodes()->Count(), 1);
             EXPECT_EQ(e->Text(), L"w");
             // With an element among the children there is no single text to replace, so the value
             // setter refuses with code 7 and does not throw the element away.
             e->AddChildElement(L"x");
             EXPECT_EQ(DOMCodeOf([&] { e->SetNodeValue(L"z"); }), 7);
         }},
        {"text trimmed unless the document preserves whitespace",
         [&] {
             // A free node has no document to ask for the whitespace setting, and its text is then
             // trimmed.
             IPtr<IXMLNode> free(new TXMLText(nullptr, L" x "));
             EXPECT_EQ(free->Text(), L"x");
             IPtr<IXMLNode> t(doc->CreateTextNode(L"  x "));
             EXPECT_EQ(t->Text(), L"  x ");
             // The setting is read when Text() is called, not when the node is made: the same node
             // gives its blanks first and the trimmed "x" after the switch.
             doc->SetPreserveWhiteSpace(false);
             EXPECT_EQ(t->Text(), L"x");
             // Needed because the document is shared with the cases that follow.
             doc->SetPreserveWhiteSpace(true);
         }},
        {"one node appended to two parents",
         [&] {
             IPtr<IXMLNode> p1 = El(doc.get(), L"p1"), p2 = El(doc.get(), L"p2"), c = El(doc.get(), L"c");
             // Appending does not move a node as the standard DOM does. After both calls c stands
             // in both child lists, and its single parent link names the parent that took it last.
             p1->AppendChild(c);
             p2->AppendChild(c);
             EXPECT_EQ(p1->ChildNodes()->Count(), 1);
             EXPECT_EQ(p2->ChildNodes()->Count(), 1);
             EXPECT_EQ(c->ParentNode(), p2);
         }},
        {"siblings at the ends and without a parent",
         [&] {
             IPtr<IXMLNode> p = El(doc.get(), L"p");
             IPtr<IXMLNode> a = p->AddChildElement(L"a"), b = p->AddChildElement(L"b");
             EXPECT_EQ(a->NextSibling(), b);
             EXPECT_EQ(b->PreviousSibling(), a);
             EXPECT_EQ(b->NextSibling(), nullptr);
             EXPECT_EQ(a->PreviousSibling(), nullptr);
             // A node without a parent has no list in which to look for neighbours, so both
             // directions give null and raise nothing.
             EXPECT_EQ(p->NextSibling(), nullptr);
             EXPECT_EQ(p->PreviousSibling(), nullptr);
             EXPECT_EQ(p->FirstChild(), a);
             EXPECT_EQ(p->LastChild(), b);
         }},
        {"attribute lookup ignores case; find-or-add keeps a value for an empty one",
         [&] {
             IPtr<IXMLNode> e = El(doc.get(), L"e");
             e->SetAttribute(L"name", L"v");
             EXPECT_EQ(e->GetAttribute(L"NAME"), L"v");
             EXPECT_EQ(e->GetAttribute(L"missing"), L"");
             // The lookup finds "name" for "Name", and an empty value means "leave the present
             // one", so "v" stays. SetAttribute below does overwrite, again on the found
             // attribute, which is why two attributes exist at the end and not three or four.
             e->FindOrAddAttribute(L"Name", L"");
             EXPECT_EQ(e->GetAttribute(L"name"), L"v");
             e->FindOrAddAttribute(L"other", L"o");
             e->SetAttribute(L"NAME", L"w");
             EXPECT_EQ(e->Attributes()->Count(), 2);
             EXPECT_EQ(e->GetAttributeNode(L"name")->Value(), L"w");
             EXPECT_EQ(e->GetAttributeNode(L"none"), nullptr);
             // An attribute belongs in the attribute map; putting it among the children is refused
             // with code 3.
             EXPECT_EQ(DOMCodeOf([&] { e->AppendChild(IPtr<IXMLNode>(doc->CreateAttribute(L"a"))); }), 3);
         }},
        {"child values by name",
         [&] {
             IPtr<IXMLNode> e = El(doc.get(), L"e");
             // Setting an empty value still creates the child and gives it one text node with
             // empty text. This differs from SetText with an empty string, which leaves a node
             // without children.
             e->SetChildNodeValue(L"k", L"");
             // Must find the "k" made above in spite of the case. A second element would show up
             // in the list of names at the end, which has to be "k,n".
             IPtr<IXMLNode> k = e->FindOrAddChild(L"K");
             ASSERT_EQ(k->ChildNodes()->Count(), 1);
             EXPECT_EQ(k->FirstChild()->NodeType(), TEXT_NODE);
             EXPECT_EQ(k->FirstChild()->ParentNode(), k);
             e->SetChildNodeValue(L"k", L"v");
             EXPECT_EQ(e->ChildNodeValue(L"K"), L"v");
             EXPECT_EQ(e->ChildNodeValue(L"none"), L"");
             EXPECT_EQ(e->FindOrAddChild(L"n")->NodeName(), L"n");
             EXPECT_EQ(ChildNames(e.get()), L"k,n");
         }},
        {"elements by tag name, nested matches, not the node itself",
         [&] {
             // Names match without regard to case. The three hits are X, the x inside it and the x
             // below y; the starting node is named x too but is not counted. The search goes on
             // below a match, or the nested x would be missed.
             IPtr<IXMLNode> x = El(doc.get(), L"x");
             IPtr<IXMLNode> inner = x->AddChildElement(L"X");
             inner->AddChildElement(L"x");
             x->AddChildElement(L"y")->AddChildElement(L"x");
             IPtr<IXMLNodeList> found = x->GetElementsByTagName(L"x");
             EXPECT_EQ(found->Count(), 3);
             EXPECT_EQ(found->Item(0), inner);
         }},
        {"insert before, replace, remove",
         [&] {
             IPtr<IXMLNode> p = El(doc.get(), L"p");
             IPtr<IXMLNode> b = p->AddChildElement(L"b");
             IPtr<IXMLNode> a = El(doc.get(), L"a"), c = El(doc.get(), L"c"), stranger = El(doc.get(), L"s");
             EXPECT_EQ(p->InsertBefore(a, b), a);
             EXPECT_EQ(a->ParentNode(), p);
             // The reference node is no child of p, so the call raises code 8 and c is not
             // inserted. The next call, with a null reference, then appends c at the end.
             EXPECT_EQ(DOMCodeOf([&] { p->InsertBefore(c, stranger); }), 8);
             EXPECT_EQ(p->InsertBefore(c, nullptr), c);
             EXPECT_EQ(ChildNames(p.get()), L"a,b,c");
             IPtr<IXMLNode> d = El(doc.get(), L"d");
             // The replaced node is what comes back, not the new one; the new node takes over its
             // place, so d ends up before c.
             EXPECT_EQ(p->ReplaceChild(d, b), b);
             EXPECT_EQ(b->ParentNode(), nullptr);   // out of every list
             EXPECT_EQ(d->ParentNode(), p);
             // An old child that p does not hold gives null here and in RemoveChild, while
             // InsertBefore raises for an unknown reference. Callers have to check the result of
             // these two.
             EXPECT_EQ(p->ReplaceChild(d, stranger), nullptr);
             EXPECT_EQ(p->RemoveChild(stranger), nullptr);
             EXPECT_EQ(p->RemoveChild(a), a);
             EXPECT_EQ(ChildNames(p.get()), L"d,c");
             // Setting text drops all present children, elements included, and leaves one text
             // node. The empty string afterwards leaves no child at all, so the node counts as
             // empty.
             p->SetText(L"t");
             EXPECT_EQ(ChildNames(p.get()), L"#text");
             p->SetText(L"");
             EXPECT_FALSE(p->HasChildNodes());
             EXPECT_TRUE(p->IsEmpty());
         }},
        {"path query from a free node starts at that node",
         [&] {
             // With no document above it, the free node itself acts as the root of the path. Its
             // own name f is therefore no part of "/a/b", and the leading slash leads to the same
             // place as the relative form.
             IPtr<IXMLNode> free = El(nullptr, L"f");
             free->AddChildElement(L"a")->AddChildElement(L"b");
             EXPECT_EQ(free->SelectSingleNode(L"/a/b")->NodeName(), L"b");
             EXPECT_EQ(free->SelectNodes(L"a/b")->Count(), 1);
         }},
    };
    for (const Case& tc : cases) {
        SCOPED_TRACE(tc.name);
        tc.check();
    }
}

// Checks type, name and value for the node kinds in one table, then the setters, which do not all
// follow the same rule as creation.
TEST(XMLNode, KindsAndValueRules)
{
    IPtr<IXMLDocumentNode> doc(new TXMLDocument);
    struct Case {
        IPtr<IXMLNode> node;
        TXMLNodeType type;
        const wchar_t* name;
        const wchar_t* value;
    };
    // The values show the line break rule by kind. Text, comments and doctypes turn both "\r\n"
    // and a lone "\r" into "\n", so "a\r\nb\rc" is read back as "a\nb\nc". CDATA sections and
    // processing instructions keep their characters as given.
    const Case cases[] = {
        {IPtr<IXMLNode>(doc->CreateElement(L"el")), ELEMENT_NODE, L"el", L""},
        {IPtr<IXMLNode>(doc->CreateAttribute(L"at")), ATTRIBUTE_NODE, L"at", L""},
        {IPtr<IXMLNode>(doc->CreateTextNode(L"a\r\nb\rc")), TEXT_NODE, L"#text", L"a\nb\nc"},
        {IPtr<IXMLNode>(doc->CreateCDATASection(L"a\r\nb")), CDATA_SECTION_NODE, L"#cdata-section", L"a\r\nb"},
        {IPtr<IXMLNode>(doc->CreateProcessingInstruction(L"pi", L"d\r\n")), PROCESSING_INSTRUCTION_NODE, L"pi", L"d\r\n"},
        {IPtr<IXMLNode>(doc->CreateComment(L"c\r\n")), COMMENT_NODE, L"#comment", L"c\n"},
        {IPtr<IXMLNode>(doc->CreateDocType(L"r\r\n")), DOCUMENT_TYPE_NODE, L"#doctype", L"r\n"},
        {IPtr<IXMLNode>(doc->CreateDocumentFragment()), DOCUMENT_FRAGMENT_NODE, L"#document-fragment", L""},
        {IPtr<IXMLNode>(doc.get()), DOCUMENT_NODE, L"#document", L""},
        // The subclass's rule applies from creation on, also for free nodes.
        {IPtr<IXMLNode>(new TXMLCDATASection(nullptr, L"x\r\ny")), CDATA_SECTION_NODE, L"#cdata-section", L"x\r\ny"},
        {IPtr<IXMLNode>(new TXMLComment(nullptr, L"x\ry")), COMMENT_NODE, L"#comment", L"x\ny"},
    };
    for (const Case& tc : cases) {
        SCOPED_TRACE(Narrow(tc.name));
        EXPECT_EQ(tc.node->NodeType(), tc.type);
        EXPECT_EQ(tc.node->NodeName(), tc.name);
        EXPECT_EQ(tc.node->NodeValue(), tc.value);
    }
    // The doctype from the table was created but not appended; creating it is enough for the
    // document to report it.
    EXPECT_EQ(doc->DocType()->NodeValue(), L"r\n");

    IPtr<IXMLText> text = doc->CreateTextNode(L"a\nb");
    // The break counts as one character: a, "\n" and b make 3.
    EXPECT_EQ(text->Length(), 3);
    text->SetData(L"a\r\nb");
    EXPECT_EQ(text->Data(), L"a\r\nb");   // data is stored as given
    // The same string takes two ways into a text node: SetData stores it raw, SetNodeValue runs it
    // through the line break rule first. Code that swaps one for the other changes what is stored.
    text->SetNodeValue(L"a\r\nb");
    EXPECT_EQ(text->Data(), L"a\nb");

    IPtr<IXMLAttrNode> attr = doc->CreateAttribute(L"a");
    // A new attribute counts as specified even before a value has been set.
    EXPECT_TRUE(attr->Specified());
    // Attribute values are left out of the line break rule and are not trimmed, so the blank and
    // the "\r\n" come back unchanged.
    attr->SetValue(L" v\r\n");
    EXPECT_EQ(attr->Value(), L" v\r\n");
    EXPECT_EQ(attr->Name(), L"a");

    IPtr<IXMLProcessingInstructionNode> pi = doc->CreateProcessingInstruction(L"t", L"d");
    // The node value of a processing instruction is its data; the target stays as created.
    pi->SetNodeValue(L"e");
    EXPECT_EQ(pi->Data(), L"e");
    EXPECT_EQ(pi->Target(), L"t");

    // A CDATA section never holds "]]>": creation raises and makes nothing, a setter keeps the
    // old value.
    try {
        // Written out with try and catch, because both codes of the same exception are checked,
        // and DOMCodeOf would give only one.
        doc->CreateCDATASection(L"a]]>b");
        ADD_FAILURE() << "no error";
    } catch (const EXMLException& e) {
        EXPECT_EQ(e.XMLCode(), 50);
        EXPECT_EQ(e.DOMCode(), 5);
    }
    // The constructor itself makes the check, so a free section cannot get around it by avoiding
    // the document's factory.
    EXPECT_THROW(new TXMLCDATASection(nullptr, L"]]>"), EXMLException);
    IPtr<IXMLCDATASectionNode> cdata = doc->CreateCDATASection(L"ok");
    // Both setters have to test the new text before they store it; otherwise the "ok" expected
    // below would already be lost when the exception leaves.
    EXPECT_THROW(cdata->SetData(L"]]>"), EXMLException);
    EXPECT_THROW(cdata->SetNodeValue(L"]]>"), EXMLException);
    EXPECT_EQ(cdata->Data(), L"ok");

    IPtr<IXMLElementNode> el = doc->CreateElement(L"a");
    el->SetTagName(L"b");
    EXPECT_EQ(el->NodeName(), L"b");
}

// The listed operations raise an assertion that names them, and must do so before changing
// anything: the text and the attribute they were aimed at are compared afterwards.
TEST(XMLNode, NotImplementedOperations)
{
    IPtr<IXMLDocumentNode> doc(new TXMLDocument);
    IPtr<IXMLText> text = doc->CreateTextNode(L"abc");
    IPtr<IXMLNode> el = El(doc.get(), L"e");
    el->SetAttribute(L"a", L"1");
    struct Case {
        const char* op;
        std::function<void()> act;
    };
    // The arguments are valid for their targets, for instance the attribute "a" does exist, so the
    // assertion comes from the operation and not from a bad argument. CloneNode is in the table
    // for a doctype node only; other kinds can be copied.
    const Case cases[] = {
        {"SubstringData", [&] { text->SubstringData(0, 1); }},
        {"AppendData", [&] { text->AppendData(L"x"); }},
        {"InsertData", [&] { text->InsertData(0, L"x"); }},
        {"DeleteData", [&] { text->DeleteData(0, 1); }},
        {"ReplaceData", [&] { text->ReplaceData(0, 1, L"x"); }},
        {"SplitText", [&] { text->SplitText(1); }},
        {"RemoveAttribute", [&] { el->RemoveAttribute(L"a"); }},
        {"RemoveAttributeNode", [&] { el->RemoveAttributeNode(el->GetAttributeNode(L"a")); }},
        {"CreateEntityReference", [&] { doc->CreateEntityReference(L"x"); }},
        {"CloneNode", [&] { doc->CreateDocType(L"r")->CloneNode(true); }},
    };
    for (const Case& tc : cases) {
        SCOPED_TRACE(tc.op);
        std::string message = AssertionOf(tc.act);
        // A search backwards from position 0 can match only at the start, so this is a prefix
        // test. What follows the opening bracket is left open.
        EXPECT_EQ(message.rfind(std::string("NYI - ") + tc.op + " (", 0), 0u) << message;
    }
    EXPECT_EQ(text->Data(), L"abc");
    EXPECT_EQ(el->GetAttribute(L"a"), L"1");
}

// Copies are made once without a document and once into another document than the source's. The
// owner has to follow the target, never the node copied from.
TEST(XMLNode, CopiesByNodeType)
{
    IPtr<IXMLDocumentNode> doc(new TXMLDocument);
    IPtr<IXMLDocumentNode> other(new TXMLDocument);
    // This source mixes an attribute, text, a child with its own text and a comment, so that a
    // copy can go wrong in each of these parts.
    IPtr<IXMLNode> mixed = El(doc.get(), L"m");
    mixed->SetAttribute(L"a", L"1");
    mixed->AppendChild(IPtr<IXMLNode>(doc->CreateTextNode(L"t1")));
    mixed->AddChildElement(L"c")->SetNodeValue(L"inner");
    mixed->AppendChild(IPtr<IXMLNode>(doc->CreateComment(L"note")));
    IPtr<IXMLNode> onlyElements = El(doc.get(), L"o");
    onlyElements->AddChildElement(L"x");
    IPtr<IXMLNode> textOnly = El(doc.get(), L"t");
    textOnly->SetNodeValue(L"v");

    for (IXMLDocumentNode* target : {static_cast<IXMLDocumentNode*>(nullptr), other.get()}) {
        SCOPED_TRACE(target ? "with a document" : "without a document");
        IPtr<IXMLNode> copy = mixed->CloneNodeTo(target, true);
        // An element's value is the text of its children. A copy that took over both the value and
        // the children would hold "t1" twice, and the two XML strings would differ.
        EXPECT_EQ(copy->XML(), mixed->XML());   // no text is duplicated
        EXPECT_EQ(copy->OwnerDocument().get(), target);
        // The links must lead into the copy: a child still naming the source as its parent would
        // break navigation although the XML looked right.
        EXPECT_EQ(copy->FirstChild()->ParentNode(), copy);
        EXPECT_EQ(copy->GetAttributeNode(L"a")->OwnerDocument().get(), target);
        EXPECT_EQ(onlyElements->CloneNodeTo(target, true)->XML(), L"<o><x/></o>");   // no empty text
        EXPECT_EQ(textOnly->CloneNodeTo(target, true)->ChildNodes()->Count(), 1);
        // A shallow copy keeps the attributes and drops the children, so "a" is still there while
        // the text, c and the comment are gone.
        IPtr<IXMLNode> shallow = mixed->CloneNodeTo(target, false);
        EXPECT_EQ(shallow->XML(), L"<m a=\"1\"/>");

        struct Kind {
            IPtr<IXMLNode> node;
            TXMLNodeType type;
        };
        // Doctype nodes are left out because copying one raises the assertion checked in
        // NotImplementedOperations.
        const Kind kinds[] = {
            {IPtr<IXMLNode>(doc->CreateTextNode(L"x")), TEXT_NODE},
            {IPtr<IXMLNode>(doc->CreateCDATASection(L"x")), CDATA_SECTION_NODE},
            {IPtr<IXMLNode>(doc->CreateComment(L"x")), COMMENT_NODE},
            {IPtr<IXMLNode>(doc->CreateProcessingInstruction(L"p", L"x")), PROCESSING_INSTRUCTION_NODE},
            {IPtr<IXMLNode>(doc->CreateAttribute(L"a")), ATTRIBUTE_NODE},
            {IPtr<IXMLNode>(doc->CreateDocumentFragment()), DOCUMENT_FRAGMENT_NODE},
        };
        for (const Kind& k : kinds) {
            SCOPED_TRACE(int(k.type));
            IPtr<IXMLNode> c = k.node->CloneNodeTo(target, true);
            EXPECT_EQ(c->NodeType(), k.type);
            EXPECT_EQ(c->NodeValue(), k.node->NodeValue());
            EXPECT_EQ(c->OwnerDocument().get(), target);
        }
    }
    // A copied document: a new document whose children belong to the given document.
    IPtr<IXMLDocumentNode> source = NewXMLDocumentFromText(L"<r a=\"1\"><c/></r>");
    IPtr<IXMLNode> docCopy = source->CloneNode(true);
    EXPECT_EQ(docCopy->NodeType(), DOCUMENT_NODE);
    EXPECT_EQ(docCopy->XML(), L"<r a=\"1\"><c/></r>");
    // The copied root has to name the new document as its parent and not the source, which is
    // still alive and could be mistaken for it.
    EXPECT_EQ(docCopy->FirstChild()->ParentNode(), docCopy);
}

// Parent and owner links do not keep their targets alive, and they read as null once the target is
// gone. If a child held its parent, the two would hold each other and never be freed.
TEST(XMLNode, LinksOutliveTheirTargets)
{
    // Declared outside the block, so these three are what survives when the document and root
    // variables go at its end.
    IPtr<IXMLNode> child, attr, orphan;
    {
        IPtr<IXMLDocumentNode> doc(TXMLDocument::CreateWithRoot(L"root"));
        IPtr<IXMLNode> root = doc->DocumentElement();
        EXPECT_EQ(root->ParentNode(), IPtr<IXMLNode>(doc.get()));
        child = root->AddChildElement(L"child");
        root->SetAttribute(L"a", L"1");
        attr = root->Attributes()->Item(0);
        // The owner link comes from creation: the element was never put into the tree and still
        // knows its document.
        orphan = doc->CreateElement(L"never placed");
        EXPECT_EQ(child->OwnerDocument(), doc);
        EXPECT_EQ(orphan->OwnerDocument(), doc);
        EXPECT_EQ(child->ParentNode(), root);
    }
    // The document and the root are gone; the nodes still held report none.
    EXPECT_EQ(child->ParentNode(), nullptr);
    EXPECT_EQ(child->OwnerDocument(), nullptr);
    EXPECT_EQ(attr->OwnerDocument(), nullptr);
    EXPECT_EQ(orphan->OwnerDocument(), nullptr);
    // Finding a sibling goes through the parent, which is gone, so the answer is null and not a
    // look into freed memory.
    EXPECT_EQ(child->NextSibling(), nullptr);
    EXPECT_EQ(child->Text(), L"");
    // A node that lost its document can still take children. The name is stored and written as
    // given, blank included, so no name check takes place on this way.
    child->AddChildElement(L"still works");
    EXPECT_EQ(child->XML(), L"<child><still works/></child>");

}

TEST(XMLNode, InsertionsFollowTheTreeAsItIs)
{
    // One node can be in several child lists, so its parent link need not lead to every node
    // above it: an insertion is refused exactly when the new parent is the node itself or lies
    // below it, through children or attributes.
    IPtr<IXMLDocumentNode> doc(new TXMLDocument);
    auto el = [&](const wchar_t* name) { return El(doc.get(), name); };
    struct Case {
        const char* name;
        std::function<void()> insert;   // builds its nodes, then makes the insertion
        bool refused;
    };
    const Case cases[] = {
        {"under itself", [&] { IPtr<IXMLNode> a = el(L"a"); a->AppendChild(a); }, true},
        {"under its child",
         [&] {
             IPtr<IXMLNode> a = el(L"a");
             a->AddChildElement(L"b")->AppendChild(a);
         },
         true},
        {"under a grandchild, inserted before nothing",
         [&] {
             IPtr<IXMLNode> a = el(L"a");
             a->AddChildElement(L"b")->AddChildElement(L"c")->InsertBefore(a, nullptr);
         },
         true},
        {"in place of a grandchild's child",
         [&] {
             IPtr<IXMLNode> a = el(L"a");
             IPtr<IXMLNode> c = a->AddChildElement(L"b")->AddChildElement(L"c");
             c->ReplaceChild(a, c->AddChildElement(L"d"));
         },
         true},
        {"under a node reached through a second parent",
         [&] {
             // Here c is in both lists but its parent link names only p2. Climbing from c would
             // miss p1, and the insertion would close the ring p1, c, p1. The check has to find c
             // by going down from p1.
             IPtr<IXMLNode> p1 = el(L"p1"), p2 = el(L"p2"), c = el(L"c");
             p1->AppendChild(c);
             p2->AppendChild(c);
             c->AppendChild(p1);
         },
         true},
        {"under one of its attributes",
         [&] {
             // Attributes can take children, so a ring can also run through the attribute map: e,
             // its attribute, e.
             IPtr<IXMLNode> e = el(L"e");
             e->SetAttribute(L"at", L"v");
             e->GetAttributeNode(L"at")->AppendChild(e);
         },
         true},
        {"as the document element, under itself",
         [&] {
             IPtr<IXMLDocumentNode> d = TXMLDocument::CreateWithRoot(L"r");
             IPtr<IXMLNode> root = d->DocumentElement();
             IPtr<IXMLNode> inner = root->AddChildElement(L"i");
             inner->AppendChild(IPtr<IXMLNode>(d.get()));
         },
         true},
        {"under a child it no longer holds",
         [&] {
             // After the removal b is no longer below p, so the insertion is allowed. A check that
             // relied on an outdated parent link would refuse it.
             IPtr<IXMLNode> p = el(L"p");
             IPtr<IXMLNode> b = p->AddChildElement(L"b");
             p->RemoveChild(b);
             b->AppendChild(p);
         },
         false},
        {"under a sibling", [&] {
             // The new b is in p's list first and then also in a's. Sharing a node is no ring,
             // because a does not lie below b.
             IPtr<IXMLNode> p = el(L"p");
             IPtr<IXMLNode> a = p->AddChildElement(L"a");
             a->AppendChild(p->AddChildElement(L"b"));
         },
         false},
        {"under its parent's other parent",
         [&] {
             // Afterwards p2 holds c both directly and through p1. That is allowed, as p2 itself
             // is nowhere below p1.
             IPtr<IXMLNode> p1 = el(L"p1"), p2 = el(L"p2"), c = el(L"c");
             p1->AppendChild(c);
             p2->AppendChild(c);
             p2->AppendChild(p1);
         },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Code 3 stands for the refusal, and -1 says that the insertion went through without an
        // exception.
        EXPECT_EQ(DOMCodeOf(c.insert), c.refused ? 3 : -1);
    }

    // Whatever was refused, every walk still ends.
    IPtr<IXMLNode> p1 = el(L"p1"), p2 = el(L"p2"), c = el(L"c");
    p1->AppendChild(c);
    p2->AppendChild(c);
    // The refusal has to come before any list is changed. A link left behind here would make the
    // XML, copy and search calls below run in a ring.
    EXPECT_EQ(DOMCodeOf([&] { c->AppendChild(p2); }), 3);
    EXPECT_EQ(p1->XML(), L"<p1><c/></p1>");
    EXPECT_EQ(p1->CloneNode(true)->XML(), L"<p1><c/></p1>");
    EXPECT_EQ(p2->GetElementsByTagName(L"c")->Count(), 1);
}

TEST(XMLNode, ParentLinksOfRemovedChildren)
{
    // A child taken out of a list has no parent any more, unless another list still holds it.
    IPtr<IXMLDocumentNode> doc(new TXMLDocument);
    auto el = [&](const wchar_t* name) { return El(doc.get(), name); };
    // A parent that has been freed reads as null anyway, as LinksOutliveTheirTargets shows.
    // Without these references a link that was never cleared would pass unnoticed.
    std::vector<IPtr<IXMLNode>> keep;   // the parents live on: their end must not decide
    struct Case {
        const char* name;
        std::function<IPtr<IXMLNode>(IPtr<IXMLNode>& child)> run;   // returns the parent expected
    };
    const Case cases[] = {
        {"removed",
         [&](IPtr<IXMLNode>& child) {
             IPtr<IXMLNode> p = el(L"p");
             keep.push_back(p);
             child = p->AddChildElement(L"c");
             p->RemoveChild(child);
             return IPtr<IXMLNode>();
         }},
        {"replaced",
         [&](IPtr<IXMLNode>& child) {
             IPtr<IXMLNode> p = el(L"p");
             keep.push_back(p);
             child = p->AddChildElement(L"c");
             p->ReplaceChild(el(L"d"), child);
             return IPtr<IXMLNode>();
         }},
        {"dropped by a new text",
         [&](IPtr<IXMLNode>& child) {
             IPtr<IXMLNode> p = el(L"p");
             keep.push_back(p);
             child = p->AddChildElement(L"c");
             p->SetText(L"t");
             return IPtr<IXMLNode>();
         }},
        {"deleted through the list",
         [&](IPtr<IXMLNode>& child) {
             IPtr<IXMLNode> p = el(L"p");
             keep.push_back(p);
             child = p->AddChildElement(L"c");
             // The change bypasses the node's own methods, so the list itself has to clear the
             // child's parent link. The same goes for Clear() in the next case.
             p->ChildNodes()->Delete(0);
             return IPtr<IXMLNode>();
         }},
        {"the list cleared",
         [&](IPtr<IXMLNode>& child) {
             IPtr<IXMLNode> p = el(L"p");
             keep.push_back(p);
             child = p->AddChildElement(L"c");
             p->ChildNodes()->Clear();
             return IPtr<IXMLNode>();
         }},
        {"removed from one parent, still in the first one's list",
         [&](IPtr<IXMLNode>& child) {
             IPtr<IXMLNode> p1 = el(L"p1"), p2 = el(L"p2");
             keep.push_back(p1);
             child = p1->AddChildElement(L"c");
             p2->AppendChild(child);
             p2->RemoveChild(child);
             EXPECT_EQ(p1->FirstChild(), child);
             // The expected parent is p2 although p2 no longer lists the child. The returned
             // reference also keeps p2 alive until the comparison, since it was not put into keep.
             return p2;   // the link is left as it was
         }},
        {"removed from both parents",
         [&](IPtr<IXMLNode>& child) {
             IPtr<IXMLNode> p1 = el(L"p1"), p2 = el(L"p2");
             keep.push_back(p1);
             keep.push_back(p2);
             child = p1->AddChildElement(L"c");
             p2->AppendChild(child);
             // After this first removal p1 still holds the child, so the link stays. Only the
             // second removal takes it out of its last list and clears the link.
             p2->RemoveChild(child);
             p1->RemoveChild(child);
             return IPtr<IXMLNode>();
         }},
        {"one of two entries of the same list removed",
         [&](IPtr<IXMLNode>& child) {
             IPtr<IXMLNode> p = el(L"p");
             keep.push_back(p);
             child = p->AddChildElement(L"c");
             // The same child now has two entries in one list. Removing it takes out one of them,
             // and the other is reason enough to keep p as the parent.
             p->AppendChild(child);
             p->RemoveChild(child);
             return p;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // This reference keeps the child alive after its lists have dropped it, so that its parent
        // link can still be read.
        IPtr<IXMLNode> child;
        IPtr<IXMLNode> parent = c.run(child);
        EXPECT_EQ(child->ParentNode(), parent);
    }
}

TEST(XMLNode, DeepTreeWithoutRecursion)
{
    // 100,000 levels: every walk, copy, search and release must keep its own stack.
    const int depth = 100000;
    IPtr<IXMLDocumentNode> doc(TXMLDocument::CreateWithRoot(L"root"));
    IPtr<IXMLNode> node = doc->DocumentElement();
    // AppendChild returns the node just added, so each round goes one level down. The last of the
    // 100,000 nodes is the leaf, which leaves 99,999 named n.
    for (int i = 0; i < depth; ++i)
        node = node->AppendChild(El(doc.get(), i == depth - 1 ? L"leaf" : L"n"));
    node->SetNodeValue(L"bottom");
    node.reset();

    IPtr<IXMLNodeList> leaves = doc->GetElementsByTagName(L"leaf");
    ASSERT_EQ(leaves->Count(), 1);
    EXPECT_EQ(leaves->Item(0)->Text(), L"bottom");
    // The path query must return the very node that the name search found, not another object with
    // equal content.
    EXPECT_EQ(doc->SelectSingleNode(L"//leaf"), leaves->Item(0));
    EXPECT_EQ(doc->GetElementsByTagName(L"n")->Count(), depth - 1);

    IPtr<IXMLNode> copy = doc->DocumentElement()->CloneNode(true);
    IPtr<IXMLNodeList> copiedLeaves = copy->GetElementsByTagName(L"leaf");
    ASSERT_EQ(copiedLeaves->Count(), 1);
    // Equal content is not enough for a copy: its leaf has to be a different object.
    EXPECT_NE(copiedLeaves->Item(0), leaves->Item(0));

    WideString xml = copy->XML();
    WideString expected = L"<root>";
    // Starting at 1 gives depth - 1 tags, matching the n elements between root and leaf.
    for (int i = 1; i < depth; ++i)
        expected += L"<n>";
    expected += L"<leaf>bottom</leaf>";
    for (int i = 1; i < depth; ++i)
        expected += L"</n>";
    expected += L"</root>";
    // Compared as a plain condition, because EXPECT_EQ would print both strings, about 700,000
    // characters each, on a mismatch.
    EXPECT_TRUE(xml == expected);

    // A deep document is written and read back within the parser's nesting limit only.
    bool ok = true;
    // Writing has no depth limit but reading has one, so text that was just written is refused
    // with code 3, the same code the parser tests expect for nesting that is too deep.
    IPtr<IXMLDocumentNode> reread = LoadBytes(Utf8Bytes(xml), 65001, &ok);
    EXPECT_FALSE(ok);
    EXPECT_EQ(reread->ParseError()->ErrorCode(), 3);

    // The lists hold leaf nodes, so they are let go first. Resetting the copy and the document
    // then gives up the last references from the top, and the whole chain is freed in one go; a
    // release that called itself per level could run out of stack here.
    copiedLeaves.reset();
    leaves.reset();
    copy.reset();   // freed without recursion
    doc.reset();
    SUCCEED();
}
