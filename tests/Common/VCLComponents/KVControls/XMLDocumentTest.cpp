// The document: its element, declaration values, the parse-error record, files, and the binding
// layer's wrapped and hosted nodes.
#include "KVxmldom.h"
#include "XMLTestUtils.h"

#include <gtest/gtest.h>

TEST(XMLDocument, DocumentElement)
{
    IPtr<IXMLDocumentNode> doc(new TXMLDocument);
    EXPECT_EQ(doc->DocumentElement(), nullptr);   // asking adds nothing
    EXPECT_FALSE(doc->HasChildNodes());
    EXPECT_EQ(doc->Text(), L"");
    EXPECT_EQ(doc->GetElementsByTagName(L"x")->Count(), 0);

    // The instruction and the comment come before the elements, so DocumentElement has to pass
    // over nodes of other kinds.
    doc->AppendChild(IPtr<IXMLNode>(doc->CreateProcessingInstruction(L"xml", L"version=\"1.0\"")));
    doc->AppendChild(IPtr<IXMLNode>(doc->CreateComment(L"c")));
    IPtr<IXMLNode> first = doc->AppendChild(IPtr<IXMLNode>(doc->CreateElement(L"first")));
    doc->AppendChild(IPtr<IXMLNode>(doc->CreateElement(L"second")));
    // With two elements at the top the first one counts, and asking again gives the same node.
    EXPECT_EQ(doc->DocumentElement(), first);
    EXPECT_EQ(doc->DocumentElement(), first);

    IPtr<IXMLNode> replacement(doc->CreateElement(L"new"));
    // Takes the place of the first element only. The count stays at 4: instruction, comment, new
    // and second.
    doc->SetDocumentElement(replacement);
    EXPECT_EQ(doc->DocumentElement(), replacement);
    // The document is turned into an IXMLNode pointer so that both sides of the comparison have
    // the same type.
    EXPECT_EQ(replacement->ParentNode(), IPtr<IXMLNode>(doc.get()));
    EXPECT_EQ(doc->ChildNodes()->Count(), 4);

    IPtr<IXMLDocumentNode> empty(new TXMLDocument);
    IPtr<IXMLNode> appended(empty->CreateElement(L"only"));
    // With no element to replace, the new one is appended.
    empty->SetDocumentElement(appended);
    EXPECT_EQ(empty->DocumentElement(), appended);
    EXPECT_EQ(appended->ParentNode(), IPtr<IXMLNode>(empty.get()));

    IPtr<IXMLDocumentNode> rooted = TXMLDocument::CreateWithRoot(L"LanguageResource");
    EXPECT_EQ(rooted->DocumentElement()->NodeName(), L"LanguageResource");
    EXPECT_EQ(rooted->DocumentElement()->ParentNode(), IPtr<IXMLNode>(rooted.get()));
    // The document is the parent of its root but has no owner document itself.
    EXPECT_EQ(rooted->OwnerDocument(), nullptr);
}

TEST(XMLDocument, DeclarationValues)
{
    IPtr<IXMLDocumentNode> doc = TXMLDocument::CreateWithRoot(L"r");
    // Without a declaration the version reads as empty; the default 1.0 is not made up.
    EXPECT_EQ(doc->Version(), L"");
    // Setting any value creates the missing declaration as the first child. It comes with
    // version="1.0", although only the encoding was given.
    doc->SetEncoding(L"UTF-8");
    IPtr<IXMLNode> decl = doc->FirstChild();
    EXPECT_EQ(decl->NodeName(), L"xml");
    EXPECT_EQ(decl->NodeValue(), L"version=\"1.0\" encoding=\"UTF-8\"");
    EXPECT_EQ(decl->ParentNode(), IPtr<IXMLNode>(doc.get()));
    doc->SetStandalone(L"yes");
    EXPECT_EQ(doc->FirstChild()->NodeValue(), L"version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"");
    // Still the declaration and the root: later values change the declaration in place instead of
    // adding a second one.
    EXPECT_EQ(doc->ChildNodes()->Count(), 2);
    // Changing one value must keep the other two.
    doc->SetVersion(L"1.1");
    EXPECT_EQ(doc->Version(), L"1.1");
    EXPECT_EQ(doc->Encoding(), L"UTF-8");
    EXPECT_EQ(doc->Standalone(), L"yes");
    // An empty value takes the entry out of the declaration altogether, rather than leaving
    // encoding="".
    doc->SetEncoding(L"");
    EXPECT_EQ(doc->FirstChild()->NodeValue(), L"version=\"1.1\" standalone=\"yes\"");

    IPtr<IXMLDocumentNode> capitals = NewXMLDocumentFromText(L"<?XML version=\"1.0\" encoding=\"utf-8\"?><r/>");
    // Only the lower-case name xml makes a declaration. This one stays in the tree as an ordinary
    // instruction, hence two children, but its encoding is not read.
    EXPECT_EQ(capitals->Encoding(), L"");
    EXPECT_EQ(capitals->ChildNodes()->Count(), 2);
}

TEST(XMLDocument, ParseErrorRecord)
{
    IPtr<IXMLDocumentNode> doc(new TXMLDocument);
    // Fetched once, before any load, and read after each of them: the document must keep updating
    // this same record.
    IPtr<IXMLParseError> err = doc->ParseError();
    EXPECT_EQ(err->ErrorCode(), 0);
    EXPECT_EQ(err->Line(), 0);
    EXPECT_EQ(err->Reason(), "");
    EXPECT_EQ(err->SourceText(), L"");

    EXPECT_FALSE(doc->LoadXML(L"<a>\n  <b></c>\n</a>"));
    EXPECT_EQ(err->ErrorCode(), 67);
    // The reason is the message pattern with its %s places unfilled, so it can be compared without
    // regard to the tag names.
    EXPECT_EQ(err->Reason(), "End tag %s does not match the start tag %s.");
    EXPECT_EQ(err->Line(), 2);
    // Lines and positions count from 1. Position 9 is the ">" that ends "  <b></c>", where the
    // mismatch is known.
    EXPECT_EQ(err->LinePosition(), 9);
    EXPECT_EQ(err->SourceText(), L"  <b></c>");
    // The first line has 4 characters with its line feed, and 9 more are read on the second, which
    // makes 13. At 2 bytes each plus 2 for the mark that is 28.
    EXPECT_EQ(err->FilePosition(), 2 + 2 * 13);   // UTF-16 bytes after the mark
    EXPECT_EQ(err->URL(), "");
    EXPECT_EQ(doc->DocumentElement()->NodeName(), L"a");   // what was read stays

    // A good load afterwards succeeds and replaces the tree; the record keeps the failure.
    EXPECT_TRUE(doc->LoadXML(L"<ok/>"));
    EXPECT_EQ(doc->DocumentElement()->NodeName(), L"ok");
    // One child shows that the load replaced the broken tree instead of adding to it.
    EXPECT_EQ(doc->ChildNodes()->Count(), 1);
    EXPECT_EQ(err->ErrorCode(), 67);

    // The general exception for "<!-" leaves the load.
    try {
        // Handlers are tried in order, so the first one proves that this exception is not an
        // EXMLException; code that catches only that type will not stop it.
        doc->LoadXML(L"<a><!-x></a>");
        ADD_FAILURE() << "no exception";
    } catch (const EXMLException&) {
        ADD_FAILURE() << "an EXMLException";
    } catch (const Exception& e) {
        EXPECT_EQ(std::string(e.what()).rfind("Invalid node", 0), 0u);
    }
}

TEST(XMLDocument, FilesLoadAndSave)
{
    TTempFolder folder;
    WideString missing = folder.Path() + L"missing.xml";
    // A missing file gives no document at all, unlike an empty one, which gives a document without
    // nodes.
    EXPECT_EQ(LoadXMLDocumentFromFile(missing), nullptr);

    WideString empty = folder.WriteFile(L"empty.xml", "");
    IPtr<IXMLDocumentNode> doc = LoadXMLDocumentFromFile(empty);
    ASSERT_TRUE(doc);
    EXPECT_FALSE(doc->HasChildNodes());
    EXPECT_TRUE(doc->Load(empty));

    WideString broken = folder.WriteFile(L"broken.xml", "<skin a=b/>");
    doc = LoadXMLDocumentFromFile(broken);
    ASSERT_TRUE(doc);
    EXPECT_EQ(doc->ParseError()->ErrorCode(), 7);
    EXPECT_EQ(doc->ParseError()->Line(), 1);
    // In "<skin a=b/>" the ninth character is the b, where a quote should open the value.
    EXPECT_EQ(doc->ParseError()->LinePosition(), 9);
    EXPECT_EQ(doc->ParseError()->URL(), WideToAnsi(broken));
    EXPECT_EQ(doc->DocumentElement()->NodeName(), L"skin");

    WideString good = folder.WriteFile(L"good.xml", "\xEF\xBB\xBF<skin name=\"\xC3\xA9\"/>");
    // The bytes are the UTF-8 mark and, in the attribute, C3 A9, which is U+00E9.
    EXPECT_TRUE(doc->Load(good));
    EXPECT_EQ(doc->DocumentElement()->GetAttribute(L"name"), L"\x00E9");
    // The code is still that of the broken file, so success must be judged by the result of Load
    // and not by the record.
    EXPECT_EQ(doc->ParseError()->ErrorCode(), 7);

    // A file that exists but cannot be opened is a failed load with its own code.
    {
        // Share mode 0 refuses every other open while h is held, so the file exists but Load
        // cannot read it.
        HANDLE h = CreateFileW(good.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
        ASSERT_NE(h, INVALID_HANDLE_VALUE);
        EXPECT_FALSE(doc->Load(good));
        EXPECT_EQ(doc->ParseError()->ErrorCode(), 90);
        CloseHandle(h);
    }

    // Saving: UTF-8 with a mark, two blanks per level; a failure is reported as one.
    IPtr<IXMLDocumentNode> out = TXMLDocument::CreateWithRoot(L"LanguageResource");
    out->DocumentElement()->AddChildElement(L"Forms");
    WideString saved = folder.Path() + L"saved.xml";
    EXPECT_TRUE(SaveXMLDocumentToFile(out, saved));
    // No declaration is written because the tree has none, and no line end follows the last tag.
    EXPECT_EQ(ReadFileBytes(saved), "\xEF\xBB\xBF<LanguageResource>\r\n  <Forms />\r\n</LanguageResource>");
    EXPECT_FALSE(SaveXMLDocumentToFile(out, folder.Path() + L"no\\such\\folder\\x.xml"));
    EXPECT_FALSE(SaveXMLDocumentToFile(nullptr, saved));

    // A document that cannot be written leaves the existing file as it was.
    IPtr<IXMLDocumentNode> latin = NewXMLDocumentFromText(L"<?xml version=\"1.0\" encoding=\"iso-8859-1\"?><r>\x4E2D</r>");
    // U+4E2D has no place in iso-8859-1, so the text cannot be encoded.
    EXPECT_FALSE(SaveXMLDocumentToFile(latin, saved));
    // The mark and "<" are from the earlier save. Opening the file for writing before the encoding
    // had succeeded would have emptied it.
    EXPECT_EQ(ReadFileBytes(saved).substr(0, 4), "\xEF\xBB\xBF<");

    IPtr<IXMLDocumentNode> wide = NewXMLDocumentFromText(L"<?xml version=\"1.0\" encoding=\"UTF-16\"?><r/>");
    EXPECT_TRUE(SaveXMLDocumentToFile(wide, saved));
    // The declared encoding decides the bytes: the little-endian mark FF FE, then two bytes per
    // character here.
    EXPECT_EQ(ReadFileBytes(saved), "\xFF\xFE" + Utf16Bytes(L"<?xml version=\"1.0\" encoding=\"UTF-16\"?>\r\n<r />"));
}

namespace {

// A class of the binding layer: made by class reference through the class registry.
class TBoundItem : public TXMLHostedNode {
    KV_CLASS(TBoundItem, TXMLHostedNode)
public:
    TBoundItem() = default;
};

KV_REGISTER(TBoundItem, c) {}

} // namespace

TEST(XMLDocument, BindingLayer)
{
    IPtr<IXMLDocumentNode> doc = NewXMLDocumentFromText(L"<list><item id=\"1\"/><other/><item id=\"2\"/></list>");
    IPtr<IXMLNodeBinding> list = Supports<IXMLNodeBinding>(doc->DocumentElement());
    ASSERT_TRUE(list);
    // Registered as ITEM yet matched to the item elements: tag names are compared without regard
    // to case.
    list->RegisterChildNode(L"ITEM", TBoundItem::StaticClass());
    IPtr<IXMLNodeList> children = list->ChildNodes();   // rebuilt with wrapping nodes
    ASSERT_EQ(children->Count(), 3);
    IPtr<IXMLNode> item = children->Item(0);
    EXPECT_NE(dynamic_cast<TBoundItem*>(item.get()), nullptr);
    // The other element has no registered class. It stays in the list, but not as a TBoundItem.
    EXPECT_EQ(dynamic_cast<TBoundItem*>(children->Item(1).get()), nullptr);
    EXPECT_EQ(item->NodeName(), L"item");
    EXPECT_EQ(item->GetAttribute(L"id"), L"1");          // read through a wrapping attribute
    EXPECT_EQ(item->Attributes()->Item(0)->NodeValue(), L"1");
    // The change is made beneath the wrapper and must show through it, so the wrapping attribute
    // may not hold a copy of the old value.
    item->WrappedNode()->SetAttribute(L"id", L"9");
    EXPECT_EQ(item->Attributes()->Item(0)->NodeValue(), L"9");

    GUID id{1, 2, 3, {4, 5, 6, 7, 8, 9, 10, 11}};
    IPtr<IXMLNode> hosted = list->CreateHostedNode(TBoundItem::StaticClass(), id, L"item");
    auto* bound = dynamic_cast<TBoundItem*>(hosted.get());
    ASSERT_NE(bound, nullptr);
    EXPECT_EQ(bound->ItemTag(), L"item");
    EXPECT_TRUE(IsEqualGUID(bound->Identifier(), id));
    EXPECT_EQ(hosted->ChildNodes(), list->ChildNodes());   // a hosted node shares its host's lists
    // TXMLNode is not a class for hosted nodes, so it is refused instead of being made.
    EXPECT_THROW(list->CreateHostedNode(TXMLNode::StaticClass(), id, L"x"), EXMLException);

    try {
        // Two tags but one class: the lists are paired by position and must be equally long. The
        // message is compared letter for letter.
        list->RegisterChildNodes({L"a", L"b"}, {TBoundItem::StaticClass()});
        ADD_FAILURE() << "no error";
    } catch (const EXMLException& e) {
        EXPECT_STREQ(e.what(), "Mismatched paramaters to RegisterChildNodes");
    }

    list->ClearOwnerDocument();
    EXPECT_EQ(list->OwnerDocument(), nullptr);
    // Clearing the owner reaches the children as well, not just the node it is called on.
    EXPECT_EQ(list->ChildNodes()->Item(1)->OwnerDocument(), nullptr);
    // From here on bound, a bare pointer to the hosted node, must not be used. The host has to go
    // on working after its hosted node is released.
    hosted.reset();
    list->SetBindingValue(5);
}
