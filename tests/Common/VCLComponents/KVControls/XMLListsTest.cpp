// Node lists, attribute maps and the enumerator.
#include "KVxmldom.h"
#include "XMLTestUtils.h"

#include <gtest/gtest.h>

namespace {

// The element belongs to no document, so the list tests depend on nothing but the list.
IPtr<IXMLNode> Element(const wchar_t* name) { return IPtr<IXMLNode>(new TXMLElement(nullptr, name)); }

IPtr<IXMLNode> Attr(const wchar_t* name, const wchar_t* value)
{
    IPtr<IXMLNode> a(new TXMLAttr(nullptr, name));
    a->SetNodeValue(value);
    return a;
}

// Takes the common list interface, so node lists and attribute maps can both be compared as one
// string. An empty list gives an empty string.
WideString Names(IXMLCustomList* list)
{
    WideString s;
    for (Integer i = 0; i < list->Count(); ++i)
        s += (i ? L"," : L"") + list->Item(i)->NodeName();
    return s;
}

// Runs f and answers the EXMLException or EListError message it raised.
template <class E, class F>
std::string MessageOf(F f)
{
    // E cannot be deduced and must be named by the caller. An exception of another type passes
    // through and fails the test; if none is raised, "(none)" matches no expected message.
    try {
        f();
    } catch (const E& e) {
        return e.what();
    }
    return "(none)";
}

} // namespace

TEST(XMLNodeList, Operations)
{
    IPtr<IXMLNodeList> list(new TXMLNodeList);
    IPtr<IXMLNode> a = Element(L"a"), font = Element(L"Font"), b = Element(L"b"), other = Element(L"x");
    EXPECT_EQ(list->Add(a), 0);
    EXPECT_EQ(list->AddNode(font), font);
    // An index equal to the count appends. From a,Font the two inserts give a,Font,b and then
    // b,a,Font,b; the same node may stand in a list twice.
    list->Insert(2, b);
    list->Insert(0, b);
    EXPECT_EQ(Names(list.get()), L"b,a,Font,b");
    // Of the two entries for b the first is found.
    EXPECT_EQ(list->IndexOf(b.get()), 0);
    EXPECT_EQ(list->IndexOf(other.get()), -1);
    EXPECT_EQ(list->FindByName(L"font"), font);
    EXPECT_EQ(list->IndexOfName(L"FONT"), 2);
    // GetByName raises an exception for an unknown name, where FindByName answers null.
    EXPECT_EQ(list->GetByName(L"A"), a);
    EXPECT_EQ(list->FindByName(L"none"), nullptr);
    EXPECT_EQ(list->Remove(other.get()), -1);
    EXPECT_EQ(list->Count(), 4);
    // Takes out only the first b and answers the index it had; the later one stays.
    EXPECT_EQ(list->Remove(b.get()), 0);
    EXPECT_EQ(Names(list.get()), L"a,Font,b");
    EXPECT_EQ(list->RemoveByName(L"FONT"), 1);
    EXPECT_EQ(list->RemoveByName(L"font"), -1);
    list->Delete(0);
    EXPECT_EQ(Names(list.get()), L"b");
    list->Clear();
    EXPECT_EQ(list->Count(), 0);

    struct Case {
        const char* name;
        std::function<void()> act;
        std::string message;
    };
    // The list is empty by now, so even index 0 is out of bounds. Insert would accept 0, the
    // count, but not 2. The refused calls leave the list empty for the next row.
    const Case errors[] = {
        {"item", [&] { list->Item(0); }, "List index out of bounds (0)"},
        {"item negative", [&] { list->Item(-1); }, "List index out of bounds (-1)"},
        {"delete", [&] { list->Delete(3); }, "List index out of bounds (3)"},
        {"insert", [&] { list->Insert(2, a); }, "List index out of bounds (2)"},
    };
    for (const Case& tc : errors) {
        SCOPED_TRACE(tc.name);
        EXPECT_EQ(MessageOf<EListError>(tc.act), tc.message);
    }
    EXPECT_EQ(MessageOf<EXMLException>([&] { list->GetByName(L"Missing"); }), "Node \"Missing\" not found");
}

TEST(XMLNodeList, NextNodeAndEnumerator)
{
    IPtr<IXMLNodeList> list(new TXMLNodeList);
    IPtr<IXMLNodeEnumerator> empty = list->GetEnumerator();
    EXPECT_FALSE(empty->MoveNext());
    // Before a first successful MoveNext there is no current entry, and asking for one raises an
    // error.
    EXPECT_THROW(empty->Current(), EListError);

    list->Add(Element(L"a"));
    list->Add(Element(L"b"));
    EXPECT_EQ(list->NextNode()->NodeName(), L"a");
    EXPECT_EQ(list->NextNode()->NodeName(), L"b");
    // The list keeps this position itself. Past the end it answers null each time, and only Reset
    // starts over.
    EXPECT_EQ(list->NextNode(), nullptr);
    EXPECT_EQ(list->NextNode(), nullptr);
    list->Reset();
    EXPECT_EQ(list->NextNode()->NodeName(), L"a");

    // Count is read on each step: an entry added during the walk is visited.
    WideString seen;
    IPtr<IXMLNodeEnumerator> e = list->GetEnumerator();
    while (e->MoveNext()) {
        seen += e->Current()->NodeName();
        // True on the first step only; adding on every step would keep the walk from ending.
        if (seen == L"a")
            list->Add(Element(L"c"));
    }
    EXPECT_EQ(seen, L"abc");
    EXPECT_FALSE(e->MoveNext());
    // A failed MoveNext leaves the enumerator on the last entry.
    EXPECT_EQ(e->Current()->NodeName(), L"c");

    // The enumerator keeps its list alive.
    IPtr<IXMLNodeEnumerator> orphan;
    {
        IPtr<IXMLNodeList> temp(new TXMLNodeList);
        temp->Add(Element(L"kept"));
        // At the end of this block the enumerator holds the only reference to the list.
        orphan = temp->GetEnumerator();
    }
    ASSERT_TRUE(orphan->MoveNext());
    EXPECT_EQ(orphan->Current()->NodeName(), L"kept");
}

TEST(XMLNamedNodeMap, Operations)
{
    IPtr<IXMLNamedNodeMap> map(new TXMLNamedNodeMap);
    map->SetNamedItem(Attr(L"id", L"1"));
    map->SetNamedItem(Attr(L"name", L"n"));
    map->SetNamedItem(Attr(L"ID", L"2"));   // replaces id at its place
    // Names match without regard to case, and the new attribute brings its own spelling.
    EXPECT_EQ(Names(map.get()), L"ID,name");
    EXPECT_EQ(map->GetNamedItem(L"id")->NodeValue(), L"2");
    EXPECT_EQ(map->GetNamedItem(L"none"), nullptr);
    // The removed attribute is handed back still usable; an unknown name gives null, not an
    // exception.
    IPtr<IXMLNode> removed = map->RemoveNamedItem(L"NAME");
    ASSERT_TRUE(removed);
    EXPECT_EQ(removed->NodeValue(), L"n");
    EXPECT_EQ(map->RemoveNamedItem(L"name"), nullptr);
    EXPECT_EQ(map->Count(), 1);
}

TEST(XMLNodeList, ListsNeverTouchParents)
{
    IPtr<IXMLDocumentNode> doc(TXMLDocument::CreateWithRoot(L"root"));
    IPtr<IXMLNode> root = doc->DocumentElement();
    IPtr<IXMLNode> child = root->AddChildElement(L"child");
    IPtr<IXMLNodeList> result(new TXMLNodeList);
    // The child is now in two lists, but its parent remains the root; clearing the result list
    // must not detach it.
    result->Add(child);
    EXPECT_EQ(child->ParentNode(), root);
    result->Clear();
    EXPECT_EQ(child->ParentNode(), root);
    EXPECT_EQ(root->ChildNodes()->Count(), 1);
}
