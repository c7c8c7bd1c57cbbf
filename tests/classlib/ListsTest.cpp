// The pointer list's notifications and the owning object list.
#include "Classes.h"

#include <gtest/gtest.h>

namespace {

// One recorded call of Notify. The comparison operator lets EXPECT_EQ compare whole vectors, so
// the order of the notes is checked along with their content.
struct Note {
    void* item;
    TListNotification action;
    bool inList;   // whether the item was in the list when Notify ran
    bool operator==(const Note& o) const { return item == o.item && action == o.action && inList == o.inList; }
};

class TRecordingList : public TList {
public:
    std::vector<Note> notes;
    // Clears while this class is still whole. In the base destructor a virtual call no longer
    // reaches this override, and notes would already be gone.
    ~TRecordingList() override { Clear(); }

protected:
    void Notify(void* item, TListNotification action) override
    {
        // Looks the item up at the moment of the call, which shows whether the list was changed
        // before or after it notified. This tells the truth only while no item is in the list
        // twice.
        notes.push_back({item, action, IndexOf(item) >= 0});
    }
};

// Only the addresses matter: four distinct pointers to tell the items apart.
int a, b, c, x;
void* const A = &a;
void* const B = &b;
void* const C = &c;
void* const X = &x;

} // namespace

TEST(TList, NotifiesAfterEachChange)
{
    // The rows fix these rules: nil items give no note, putting the same item again gives none, a
    // replacement reports the old item and then the new one, and clearing or shrinking goes from
    // the end, so SetCount(1) reports C before B.
    struct Case {
        const char* name;
        void (*act)(TRecordingList&);
        std::vector<Note> expected;
        std::vector<void*> after;
    };
    // Every case starts from the list [A, B, C] with its notes cleared.
    const Case cases[] = {
        {"add", [](TRecordingList& l) { l.Add(X); }, {{X, lnAdded, true}}, {A, B, C, X}},
        {"add nil", [](TRecordingList& l) { l.Add(nullptr); }, {}, {A, B, C, nullptr}},
        {"insert", [](TRecordingList& l) { l.Insert(1, X); }, {{X, lnAdded, true}}, {A, X, B, C}},
        {"delete", [](TRecordingList& l) { l.Delete(1); }, {{B, lnDeleted, false}}, {A, C}},
        {"extract", [](TRecordingList& l) { EXPECT_EQ(l.Extract(B), B); }, {{B, lnExtracted, false}}, {A, C}},
        {"extract absent", [](TRecordingList& l) { EXPECT_EQ(l.Extract(X), nullptr); }, {}, {A, B, C}},
        {"remove", [](TRecordingList& l) { EXPECT_EQ(l.Remove(C), 2); }, {{C, lnDeleted, false}}, {A, B}},
        {"clear", [](TRecordingList& l) { l.Clear(); },
         {{C, lnDeleted, false}, {B, lnDeleted, false}, {A, lnDeleted, false}}, {}},
        {"replace", [](TRecordingList& l) { l.Put(0, X); }, {{A, lnDeleted, false}, {X, lnAdded, true}}, {X, B, C}},
        {"replace same", [](TRecordingList& l) { l.Put(0, A); }, {}, {A, B, C}},
        {"replace with nil", [](TRecordingList& l) { l.Put(0, nullptr); }, {{A, lnDeleted, false}}, {nullptr, B, C}},
        {"shrink count", [](TRecordingList& l) { l.SetCount(1); }, {{C, lnDeleted, false}, {B, lnDeleted, false}}, {A}},
    };
    for (const Case& tc : cases) {
        SCOPED_TRACE(tc.name);
        TRecordingList list;
        list.Add(A);
        list.Add(B);
        list.Add(C);
        // The three Add calls were recorded too and would otherwise precede each case's notes.
        list.notes.clear();
        tc.act(list);
        EXPECT_EQ(list.notes, tc.expected);
        // Must stop on a mismatch, because the loop below uses the list's count to index the
        // expected items.
        ASSERT_EQ(list.Count(), static_cast<int>(tc.after.size()));
        for (int i = 0; i < list.Count(); ++i)
            EXPECT_EQ(list[i], tc.after[static_cast<size_t>(i)]);
    }
}

TEST(TList, IndexErrors)
{
    TList list;
    // With one item, index 0 is the only valid one, so Put(1) is the nearest miss beyond the end.
    list.Add(A);
    struct Case {
        void (*act)(TList&);
        const char* message;
    };
    const Case cases[] = {
        {[](TList& l) { l.Delete(5); }, "List index out of bounds (5)"},
        {[](TList& l) { l.Get(-1); }, "List index out of bounds (-1)"},
        {[](TList& l) { l.Insert(3, nullptr); }, "List index out of bounds (3)"},
        {[](TList& l) { l.Put(1, nullptr); }, "List index out of bounds (1)"},
        {[](TList& l) { l.SetCount(-2); }, "List count out of bounds (-2)"},
    };
    for (const Case& c : cases) {
        try {
            c.act(list);
            // Records the failure without leaving the test, so the remaining cases still run.
            ADD_FAILURE() << "no exception for " << c.message;
        } catch (const EListError& e) {
            EXPECT_STREQ(e.what(), c.message);
        }
    }
}

namespace {

// Counts its living instances in the caller's variable. It holds a reference, so that variable
// must outlive each instance.
class TCounted : public TObject {
public:
    explicit TCounted(int& alive) : FAlive(alive) { ++FAlive; }
    ~TCounted() override { --FAlive; }

private:
    int& FAlive;
};

} // namespace

TEST(TObjectList, FreesWhatItOwns)
{
    int alive = 0;
    {
        TObjectList owning(true);
        auto* first = new TCounted(alive);
        owning.Add(first);
        owning.Add(new TCounted(alive));
        owning.Add(new TCounted(alive));
        EXPECT_EQ(alive, 3);
        // Deleting from an owning list destroys the item: the second object goes, and 3 becomes 2.
        owning.Delete(1);
        EXPECT_EQ(alive, 2);
        TObject* extracted = owning.Extract(first);   // extracted items are the caller's
        EXPECT_EQ(alive, 2);
        Free(extracted);
        EXPECT_EQ(alive, 1);
    }
    EXPECT_EQ(alive, 0);   // the rest go with the list

    // Lives on the stack, so a list that freed it would corrupt the program. Declared after alive,
    // it is destroyed before it.
    TCounted kept(alive);
    {
        TObjectList borrowing(false);
        borrowing.Add(&kept);
        borrowing.Clear();
    }
    // Neither Clear nor the end of the borrowing list destroyed the item.
    EXPECT_EQ(alive, 1);
}

TEST(TInterfacedObject, WeakLinkReadsEmptyAfterDeath)
{
    TWeakLink<IInterface> weak;
    {
        // The only strong reference, so the object dies at the end of this scope while the weak
        // link outside lives on.
        IPtr<IInterface> strong(new TInterfacedObject);
        weak = strong.get();
        EXPECT_EQ(weak.get(), strong.get());
        // A copied link must follow the same object. It goes before strong does, being declared
        // later.
        TWeakLink<IInterface> copy = weak;
        EXPECT_TRUE(copy);
        EXPECT_TRUE(copy.Alive());
    }
    // Each way of reading the link must report the death: the conversion to bool, Alive, get and
    // lock.
    EXPECT_FALSE(weak);
    EXPECT_FALSE(weak.Alive());
    EXPECT_EQ(weak.get(), nullptr);
    EXPECT_FALSE(weak.lock());
}
