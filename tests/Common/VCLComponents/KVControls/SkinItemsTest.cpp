// Items read from skin text: running part ids, language maps, lookups, copies, and the lists of
// items by name with their notifications.
#include "SkinEngineTestSupport.h"

#include <gtest/gtest.h>

namespace {

// An item of no engine and no file, read from Item text.
TOwned<TSkinItem> ReadItem(const AnsiString& xml, TKVSkinEngine* engine = nullptr)
{
    // The document lives only until the return, so whatever the item keeps after LoadFromXML has
    // to be its own copy.
    TSkinXML doc(xml);
    // With no engine there is no current language to look up. Tests that need language maps pass
    // an engine, which has to outlive the item.
    TOwned<TSkinItem> item(New<TSkinItem>(engine, "Item", nullptr));
    item->LoadFromXML(doc.Root());
    return item;
}

std::vector<Integer> PartIds(TSkinItem* item)
{
    // The loop stays below GetPartCount because GetPartByIndex gives nullptr past the end, and the
    // result is dereferenced at once. Ids come out in element order and duplicates are kept.
    std::vector<Integer> ids;
    for (Integer i = 0; i < item->GetPartCount(); ++i)
        ids.push_back(TSkinItem::GetPartByIndex(item, i)->Id);
    return ids;
}

} // namespace

TEST(SkinItems, PartIdsRunOnFromTheStartAndFromEachGivenId)
{
    struct Case {
        const char* xml;
        std::vector<Integer> ids;
    };
    // A part without an id takes the id of the part before it plus one; a given id restarts the
    // run. After id 3 a given 1 is kept, the next part gets 2, and a second 1 is kept too. The
    // comment and the Slice use up no id, so -2 is followed by -1. After INT32_MAX the count wraps
    // to INT32_MIN instead of failing.
    const Case cases[] = {
        {"<Item PartIdStart='5'><Part/><Part/><Part/></Item>", {5, 6, 7}},
        {"<Item><Part/><Part id='10'/><Part/></Item>", {0, 10, 11}},
        {"<Item PartIdStart='x'><Part id='3'/><Part id='1'/><Part/><Part id='1'/></Item>", {3, 1, 2, 1}},
        {"<Item PartIdStart='-2'><Part/><!-- c --><Slice/><Part/></Item>", {-2, -1}},
        {"<Item><Part id='2147483647'/><Part/></Item>", {INT32_MAX, INT32_MIN}},
        {"<Item/>", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.xml);
        auto item = ReadItem(c.xml);
        EXPECT_EQ(PartIds(item.get()), c.ids);
    }
}

TEST(SkinItems, LookupsFindTheFirstPartOfAnIdAndAcceptAMissingItem)
{
    // The ids run 0, 9, 1, 9: "a" has none and starts at 0. Part "d" repeats id 9, so it can be
    // reached by index 3 but not by id.
    auto item = ReadItem("<Item InheritFrom='Base'><Part Name='a'/><Part id='9' Name='b'><State/><State/></Part>"
                         "<Part id='1' Name='c'/><Part id='9' Name='d'/></Item>");
    EXPECT_EQ(item->InheritFrom, "Base");
    EXPECT_EQ(item->IndexOfPartId(9), 1);
    EXPECT_EQ(item->IndexOfPartId(4), -1);
    EXPECT_EQ(item->GetPart(9)->Name, "b");
    EXPECT_EQ(item->GetPart(4), nullptr);   // no map: no part of that id
    // Every later answer for id 9 is compared with this part, the one at index 1. Only it has
    // states, so a lookup that landed on "d" would give nullptr for state 1.
    TSkinItemPart* nine = item->GetPart(9);
    EXPECT_EQ(TSkinItem::GetPartState(item.get(), 9, 1), nine->StateAt(1));
    EXPECT_EQ(TSkinItem::GetPartState(item.get(), 9, 2), nullptr);
    EXPECT_EQ(TSkinItem::GetPartState(item.get(), 9, -1), nullptr);
    // The flags are enabled, hot and down, so a hot control gets state 1.
    EXPECT_EQ(TSkinItem::FindState(item.get(), 9, true, true, false), nine->StateAt(1));
    EXPECT_EQ(TSkinItem::GetPartByIndex(item.get(), 4), nullptr);
    // These functions are static and take the item as an argument, so a caller can pass on the
    // result of a failed item lookup without testing it first.
    EXPECT_EQ(TSkinItem::GetPartByIndex(nullptr, 0), nullptr);
    EXPECT_EQ(TSkinItem::FindState(nullptr, 0, true, false, false), nullptr);
    EXPECT_EQ(TSkinItem::GetPartState(nullptr, 0, 0), nullptr);
}

TEST(SkinItems, LanguageMapsChooseThePartPerLanguage)
{
    // GetPart takes the language from the item's engine, so both items in this test are read with
    // one.
    auto engine = NewEngine();
    auto item = ReadItem("<Item><Part id='2' Name='two'/><Part id='7' Name='seven'/><Part id='8' Name='eight'/>"
                         "<MapList><Row Id='2' LangId='2052' Mapto='7'/><Row Id='2' LangId='0' Mapto='8'/>"
                         "<Row Id='3' LangId='1041' Mapto='7'/></MapList></Item>",
                         engine.get());
    struct Case {
        Integer lang, id;
        const char* part;   // nullptr: none
    };
    // An exact language row wins: id 2 in 2052 gives part 7. Without one the row of language 0
    // serves, so id 2 in 1033 gives part 8. Id 3 has no part and only a row for 1041, so in 2052
    // there is nothing to find. Id 7 has no row and stands for itself.
    const Case cases[] = {{2052, 2, "seven"}, {1033, 2, "eight"}, {0, 2, "eight"},
                          {1041, 3, "seven"}, {2052, 3, nullptr}, {0, 7, "seven"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.lang << " " << c.id);
        // The language changes after the item was read, so the mapping has to be worked out at
        // each lookup and not once while reading.
        engine->SetLangID(c.lang);
        TSkinItemPart* part = item->GetPart(c.id);
        if (c.part) {
            EXPECT_EQ(part ? part->Name : "(none)", c.part);
        } else {
            EXPECT_EQ(part, nullptr);
        }
    }
    // A mapped id with no part of its own falls back to the unmapped id.
    auto unmapped = ReadItem("<Item><Part id='2' Name='two'/><MapList><R Id='2' LangId='2052' Mapto='7'/></MapList></Item>",
                             engine.get());
    engine->SetLangID(2052);
    EXPECT_EQ(unmapped->GetPart(2)->Name, "two");
}

TEST(SkinItems, EveryChildOfAMapListIsARowAndALaterMapListReplacesIt)
{
    // Read on its own, the second list gives three rows: the comment, the row 0 to 4, and the row
    // whose Id 'x' is no number and reads as 0.
    auto item = ReadItem("<Item><MapList><R Id='1' LangId='5' Mapto='2'/><R Id='1' LangId='5' Mapto='3'/></MapList>"
                         "<MapList>\n  <!-- shadow -->\n  <R Id='0' LangId='0' Mapto='4'/>\n  <R Id='x' Mapto='6'/>\n</MapList></Item>");
    TSkinMapList* map = item->MapList();
    ASSERT_NE(map, nullptr);
    // The first map's rows are gone; the comment is a row of zeros, line breaks are no rows.
    ASSERT_EQ(map->Count(), 3);
    EXPECT_EQ(map->Rows(0)->Id, 0);
    EXPECT_EQ(map->Rows(0)->Mapto, 0);
    EXPECT_EQ(map->Rows(2)->Id, 0);
    EXPECT_EQ(map->Rows(2)->Mapto, 6);
    // The comment's row shadows the later language-neutral row for id 0.
    EXPECT_EQ(map->MapPartId(0, 0), 0);
    // No row names language 1033, so the neutral rows are searched, and the comment's row comes
    // first again.
    EXPECT_EQ(map->MapPartId(0, 1033), 0);
    // An id that no row mentions comes back unchanged.
    EXPECT_EQ(map->MapPartId(5, 1033), 5);
    // Two rows with the same id and language are both kept, and the earlier one answers: 2, not 3.
    TSkinMapList first;
    first.AddRow(1, 5, 2);
    first.AddRow(1, 5, 3);
    EXPECT_EQ(first.MapPartId(1, 5), 2);
}

TEST(SkinItems, AssignCopiesPartsSlicesMapAndImageButKeepsNameAndFile)
{
    auto source = ReadItem("<Item PartIdStart='4' InheritFrom='Base'><Graphic Name='img.bmp' Type='bmp'/>"
                           "<Part Name='p'><State Width='3' Height='2'/></Part><Part id='9' Name='q'/>"
                           "<Slice Id='s' Left='1' Top='2' Width='3' Height='4' TransparentColor='clRed'>"
                           "<Margins Left='1'/></Slice><MapList><R Id='4' LangId='9' Mapto='9'/></MapList></Item>");
    TOwned<TSkinItem> copy(New<TSkinItem>(nullptr, "Copy", nullptr));
    // This part gets id 0 in the copy. It shows that Assign adds to the parts instead of replacing
    // them, unlike the settings checked below.
    copy->NewPart()->Name = "own";
    copy->Assign(source.get());
    EXPECT_EQ(copy->Name, "Copy");
    EXPECT_EQ(copy->PartIdStart, 4);
    EXPECT_EQ(copy->InheritFrom, "Base");
    EXPECT_EQ(copy->ImageRef()->Name, "img.bmp");
    EXPECT_EQ(copy->ImageRef()->ImageType, "bmp");
    // Copies are appended after the item's own parts.
    EXPECT_EQ(PartIds(copy.get()), (std::vector<Integer>{0, 4, 9}));
    // Index 0 is the copy's own part, so the copy of "p" is at index 1.
    TSkinItemPart* p = TSkinItem::GetPartByIndex(copy.get(), 1);
    EXPECT_NE(p, TSkinItem::GetPartByIndex(source.get(), 0));
    // Copied parts and slices must point to their new item, or they would go on using the source
    // after it is freed.
    EXPECT_EQ(p->Item(), copy.get());
    ASSERT_EQ(p->GetStateCount(), 1);
    EXPECT_EQ(p->StateAt(0)->Rect, TRect(0, 0, 3, 2));
    ASSERT_EQ(copy->Slices()->Count(), 1);
    TSkinItemSlice* slice = copy->Slices()->Items(0);
    EXPECT_EQ(slice->Item(), copy.get());
    // Right and bottom are sums: 1 + 3 = 4 and 2 + 4 = 6.
    EXPECT_EQ(slice->SliceRect, TRect(1, 2, 4, 6));
    EXPECT_EQ(slice->TransparentColor, clRed);
    EXPECT_EQ(slice->Margins()->Left, 1);
    ASSERT_NE(copy->MapList(), nullptr);
    EXPECT_NE(copy->MapList(), source->MapList());
    EXPECT_EQ(copy->MapList()->MapPartId(4, 9), 9);
    // An object of another class is refused with an error, not silently ignored.
    TOwned<TSkinFont> font(New<TSkinFont>());
    EXPECT_THROW(copy->Assign(font.get()), EConvertError);
}

TEST(SkinItems, AnOwningListFreesWhatItDeletesAndTheIndexIsSortedWithoutCase)
{
    // The log is declared before the lists, so it outlives the list whose notifications write to
    // it.
    std::vector<std::pair<AnsiString, TListNotification>> log;
    auto record = [&](TSkinItem* item, TListNotification action) { log.emplace_back(item->Name, action); };
    // The second argument decides ownership. The owning list keeps the order of adding and frees
    // its items; the other one sorts by name and only refers to them.
    TOwned<TSkinItemList> files(New<TSkinItemList>(nullptr, true));
    files->OnNotify = TSkinItemNotifyEvent::FromFunction(record);
    for (const char* name : {"Zeta", "alpha", "Mid"})
        files->Add(New<TSkinItem>(nullptr, name, nullptr));
    // The owning list keeps the order of adding.
    EXPECT_EQ(files->GetItem(0)->Name, "Zeta");
    EXPECT_EQ(files->IndexOf("ALPHA"), 1);
    // Unlike the part lookups, an index past the end raises here.
    EXPECT_THROW(files->GetItem(3), EListError);

    TOwned<TSkinItemList> index(New<TSkinItemList>(nullptr, false));
    for (Integer i = 0; i < files->Count(); ++i)
        index->Add(files->GetItem(i));
    // The sorted order is alpha, Mid, Zeta, which is why "zeta" is found at 2 although it was
    // added first.
    EXPECT_EQ(index->GetItem(0)->Name, "alpha");
    EXPECT_EQ(index->IndexOf("zeta"), 2);
    EXPECT_EQ(index->IndexOf("none"), -1);
    // Removing from the index reports and frees nothing.
    TSkinItem* mid = files->GetItem(2);
    // Remove gives back the item it took out, or nullptr when the item is not in the list.
    EXPECT_EQ(index->Remove(mid), mid);
    EXPECT_EQ(index->Remove(mid), nullptr);
    EXPECT_EQ(index->Count(), 2);

    TOwned<TSkinItemListEnumerator> e(files->GetEnumerator());
    std::vector<AnsiString> names;
    // The enumerator starts before the first item, so MoveNext has to come before the first
    // GetCurrent.
    while (e->MoveNext())
        names.push_back(e->GetCurrent()->Name);
    EXPECT_EQ(names, (std::vector<AnsiString>{"Zeta", "alpha", "Mid"}));
    TOwned<TSkinItemList> empty(New<TSkinItemList>(nullptr, false));
    TOwned<TSkinItemListEnumerator> none(empty->GetEnumerator());
    EXPECT_FALSE(none->MoveNext());

    // Clearing reports every item, the last first, even when one report fails, and frees each.
    log.clear();
    // Each item is logged before the error is thrown, so the failing report is seen as well. "Mid"
    // was added last and is reported first, so the error comes while two items are still waiting.
    files->OnNotify = TSkinItemNotifyEvent::FromFunction([&](TSkinItem* item, TListNotification action) {
        record(item, action);
        if (item->Name == "Mid")
            throw EConvertError("failed report");
    });
    // Nothing here catches, so an error that left Clear would fail the test.
    files->Clear();
    EXPECT_EQ(files->Count(), 0);
    using Log = std::vector<std::pair<AnsiString, TListNotification>>;
    EXPECT_EQ(log, (Log{{"Mid", lnDeleted}, {"alpha", lnDeleted}, {"Zeta", lnDeleted}}));
}
