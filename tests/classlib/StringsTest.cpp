// String lists: sorting, case, duplicates, text forms, names and values.
#include "Classes.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

// Copies the strings in list order, so a test can compare a whole list with one equality check.
std::vector<AnsiString> Items(const TStrings& s)
{
    std::vector<AnsiString> v;
    for (int i = 0; i < s.Count(); ++i)
        v.push_back(s[i]);
    return v;
}

} // namespace

TEST(TStringList, SortedDuplicatesAndCase)
{
    struct Case {
        TDuplicates dups;
        bool caseSensitive;
        std::vector<AnsiString> expected;   // empty: adding the third raises
    };
    // Whether "B" repeats "b" depends on case sensitivity, and the duplicates mode matters only if
    // it does. Without case, the third Add is dropped, kept or refused; with case, "B" is a new
    // string, so even dupError accepts it.
    const Case cases[] = {
        {dupIgnore, false, {"a", "b"}},
        {dupAccept, false, {"a", "b", "B"}},
        {dupError, false, {}},
        {dupIgnore, true, {"a", "b", "B"}},
        {dupError, true, {"a", "b", "B"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.dups) * 10 + c.caseSensitive);
        TStringList list;
        // The settings come before the first Add because each Add is checked against them as it
        // happens.
        list.SetSorted(true);
        list.SetDuplicates(c.dups);
        list.SetCaseSensitive(c.caseSensitive);
        list.Add("b");
        list.Add("a");
        if (c.expected.empty()) {
            try {
                list.Add("B");
                ADD_FAILURE();
            } catch (const EStringListError& e) {
                EXPECT_STREQ(e.what(), "String list does not allow duplicates");
            }
            continue;
        }
        int index = list.Add("B");
        // An ignored duplicate still returns an index, that of the item already there, so the
        // lookup gives "b" and not "B".
        EXPECT_EQ(list[index], c.dups == dupIgnore && !c.caseSensitive ? "b" : "B");
        auto items = Items(list);
        // The order of "b" and "B" between themselves is left open, so both sides are sorted
        // before comparing; only "a" in front is required.
        std::sort(items.begin(), items.end());
        auto expected = c.expected;
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(items, expected);
        EXPECT_EQ(list[0], "a");
    }
}

TEST(TStringList, SortedListFindsAndRefusesPositionalEdits)
{
    TStringList list;
    for (const char* s : {"pear", "Apple", "fig", "banana"})
        list.Add(s);
    // The strings went in unsorted; turning sorting on rearranges those already present.
    list.SetSorted(true);
    EXPECT_EQ(Items(list), (std::vector<AnsiString>{"Apple", "banana", "fig", "pear"}));
    int index = -1;
    EXPECT_TRUE(list.Find("FIG", index));
    EXPECT_EQ(index, 2);
    // A miss still sets the index, to the place where the string would belong: "grape" falls
    // between "fig" at 2 and "pear" at 3, hence 3. IndexOf reports a miss as -1 instead.
    EXPECT_FALSE(list.Find("grape", index));
    EXPECT_EQ(index, 3);
    EXPECT_EQ(list.IndexOf("APPLE"), 0);
    EXPECT_EQ(list.IndexOf("kiwi"), -1);
    try {
        // A caller's position could break the order that Find relies on, so it is refused whatever
        // the string.
        list.Insert(0, "x");
        ADD_FAILURE();
    } catch (const EStringListError& e) {
        EXPECT_STREQ(e.what(), "Operation not allowed on sorted list");
    }
    EXPECT_THROW(list.Delete(9), EStringListError);
}

TEST(TStringList, TextSplitsOnEveryLineEnd)
{
    struct Case {
        const char* text;
        std::vector<AnsiString> lines;
    };
    // CR LF, LF and CR each end one line. A line end closes a line and does not open another, so
    // "a\r\n" is one item, while "\r\n" alone is one empty item. In "a\n\r\nb" the LF closes "a"
    // and the CR LF pair closes a single empty line, giving three items.
    const Case cases[] = {
        {"a\r\nb\nc\rd", {"a", "b", "c", "d"}},
        {"a\r\n", {"a"}},
        {"\r\n", {""}},
        {"a\n\nb", {"a", "", "b"}},
        {"a\n\r\nb", {"a", "", "b"}},
        {"", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        TStringList list;
        list.SetText(c.text);
        EXPECT_EQ(Items(list), c.lines);
    }
    TStringList list;
    list.Add("a");
    list.Add("b");
    // Every item gets a CR LF, the last one too; SetText on this result would give the same two
    // items.
    EXPECT_EQ(list.Text(), "a\r\nb\r\n");
}

TEST(TStringList, ChangeEventsAndUpdates)
{
    TStringList list;
    int changing = 0, changed = 0;
    list.OnChanging = TNotifyEvent::FromFunction([&](TObject*) { ++changing; });
    list.OnChange = TNotifyEvent::FromFunction([&](TObject*) { ++changed; });
    list.Add("x");
    EXPECT_EQ(changing, 1);
    EXPECT_EQ(changed, 1);
    // Three edits inside the bracket raise one OnChanging and one OnChange in total, so both
    // counters go from 1 to 2, not to 4.
    list.BeginUpdate();
    list.Add("y");
    list.Add("z");
    list.Delete(0);
    list.EndUpdate();
    EXPECT_EQ(changing, 2);
    EXPECT_EQ(changed, 2);
}

TEST(TStringList, ObjectsAssignAndErrors)
{
    TStringList list;
    TStringList other;
    // The attached object is a local of this test, so the list must only hold the pointer and
    // never delete it.
    list.AddObject("one", &other);
    EXPECT_EQ(list.Objects(0), &other);
    EXPECT_EQ(list.IndexOfObject(&other), 0);
    // Assign takes the object pointers along with the strings, so the copy ends up holding a
    // pointer to itself.
    other.Assign(&list);
    EXPECT_TRUE(other.Equals(&list));
    EXPECT_EQ(other.Objects(0), &other);
    TCollection collection(TCollectionItem::StaticClass());
    try {
        // The message names the class of the source first, then that of the target; a null source
        // appears as "nil".
        list.Assign(&collection);
        ADD_FAILURE();
    } catch (const EConvertError& e) {
        EXPECT_STREQ(e.what(), "Cannot assign a TCollection to a TStringList");
    }
    try {
        list.Assign(nullptr);
        ADD_FAILURE();
    } catch (const EConvertError& e) {
        EXPECT_STREQ(e.what(), "Cannot assign a nil to a TStringList");
    }
}

TEST(TWideStringList, WideTextSortsWithoutCase)
{
    TWideStringList list;
    list.SetSorted(true);
    list.Add(L"\u00E9t\u00E9");
    list.Add(L"Zebra");
    list.Add(L"\u00C9T\u00C9");   // same word, other case: ignored
    EXPECT_EQ(list.Count(), 2);
    EXPECT_EQ(list.IndexOf(L"\u00C9t\u00E9"), 0);
    list.SetSorted(false);
    // The new text replaces both words. Count is 2 again only because there are two lines, so Text
    // is checked as well.
    list.SetText(L"x\r\ny");
    EXPECT_EQ(list.Count(), 2);
    EXPECT_EQ(list.Text(), L"x\r\ny\r\n");
}
