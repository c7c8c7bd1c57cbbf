// Component ownership, names, notifications, states and collections.
#include "ChildProcess.h"
#include "Classes.h"

#include <gtest/gtest.h>

namespace {

// One Log is shared by several watchers, so events from different components land in a single
// ordered list. It must outlive them, because the destructor of TWatcher still writes to it.
struct Log {
    std::vector<AnsiString> lines;
};

class TWatcher : public TComponent {
    KV_CLASS(TWatcher, TComponent)
public:
    TWatcher(TComponent* owner, Log* log = nullptr) : TComponent(owner), FLog(log) {}
    ~TWatcher() override
    {
        // The TComponent part is destroyed only after this body, so Name() can still be read here.
        if (FLog)
            FLog->lines.push_back("free " + Name());
    }
    TComponent* Watched = nullptr;

    void Notification(TComponent* component, TOperation operation) override
    {
        TComponent::Notification(component, operation);
        // A line reads receiver, sign, subject: when b hears that a is going, it adds "b -a".
        // Notices about the watcher itself are left out.
        if (FLog && component != this)
            FLog->lines.push_back(Name() + (operation == opInsert ? " +" : " -") + component->Name());
        // This runs with or without a log, so a watcher made without one still drops its pointer
        // before the watched component is gone.
        if (operation == opRemove && component == Watched)
            Watched = nullptr;
    }

private:
    Log* FLog;
};

} // namespace

KV_REGISTER(TWatcher, c) {}

TEST(TComponent, OwnerFreesWhatItOwnsAndTellsTheOthers)
{
    Log log;
    auto* root = New<TWatcher>(nullptr, &log);
    root->SetName("root");
    auto* a = New<TWatcher>(root, &log);
    a->SetName("a");
    auto* b = New<TWatcher>(root, &log);
    b->SetName("b");
    EXPECT_EQ(root->ComponentCount(), 2);
    EXPECT_EQ(b->ComponentIndex(), 1);
    // The lookup ignores case: "A" finds the component named "a".
    EXPECT_EQ(root->FindComponent("A"), a);
    EXPECT_EQ(root->FindComponent(""), nullptr);
    // Drops the lines written during setup, so the comparison below sees only what Free causes.
    log.lines.clear();

    Free(a);   // the owner and its other components hear of it while a is whole
    EXPECT_EQ(root->ComponentCount(), 1);
    EXPECT_EQ(log.lines, (std::vector<AnsiString>{"b -a", "root -a", "free a"}));
    log.lines.clear();

    Free(root);
    // No second "free a" appears: a left its owner when it was freed, so root has only b left to
    // free.
    EXPECT_EQ(log.lines, (std::vector<AnsiString>{"root -b", "free b", "free root"}));
}

TEST(TComponent, NamesAreIdentifiersUniqueWithinTheOwner)
{
    TOwned<TComponent> owner(New<TComponent>(nullptr));
    auto* a = New<TComponent>(owner.get());
    a->SetName("Button1");
    auto* b = New<TComponent>(owner.get());
    try {
        // Differs from "Button1" only in case, which counts as a clash. ADD_FAILURE is reached
        // only if nothing is thrown.
        b->SetName("button1");
        ADD_FAILURE();
    } catch (const EComponentError& e) {
        EXPECT_STREQ(e.what(), "A component named button1 already exists");
    }
    try {
        b->SetName("1abc");
        ADD_FAILURE();
    } catch (const EComponentError& e) {
        EXPECT_STREQ(e.what(), "'1abc' is not a valid component name");
    }
    a->SetName("BUTTON1");   // a rename in case only is no clash with itself
    EXPECT_EQ(owner->FindComponent("button1"), a);
    // An empty name is accepted although it is no identifier. An exception here would fail the
    // test, since no handler surrounds the call.
    b->SetName("");
    EXPECT_TRUE(IsValidIdent("_x9"));
    EXPECT_FALSE(IsValidIdent("a-b"));
}

TEST(TComponent, FreeNotificationAcrossOwners)
{
    TOwned<TComponent> formA(New<TComponent>(nullptr)), formB(New<TComponent>(nullptr));
    auto* watcher = New<TWatcher>(formA.get());
    auto* target = New<TComponent>(formB.get());
    watcher->Watched = target;
    // The two components have different owners, so ownership alone does not link them; this
    // request is what brings the removal notice to the watcher.
    target->FreeNotification(watcher);
    EXPECT_TRUE(target->ComponentState().Contains(csFreeNotification));
    Free(target);
    EXPECT_EQ(watcher->Watched, nullptr);

    // Freed the other way round, the survivor forgets the dead one and frees cleanly.
    auto* target2 = New<TComponent>(formB.get());
    target2->FreeNotification(watcher);
    Free(watcher);
    Free(target2);
}

TEST(TComponent, States)
{
    TOwned<TComponent> owner(New<TComponent>(nullptr));
    auto* child = New<TComponent>(owner.get());
    child->SetLoading(true);
    EXPECT_TRUE(child->ComponentState().Contains(csLoading));
    child->Loaded();
    EXPECT_FALSE(child->ComponentState().Contains(csLoading));
    // Destroying marks the owner and what it owns but frees nothing, so child can still be read on
    // the next line.
    owner->Destroying();
    EXPECT_TRUE(child->ComponentState().Contains(csDestroying));
}

namespace {

class TItem : public TCollectionItem {
    KV_CLASS(TItem, TCollectionItem)
public:
    using TCollectionItem::TCollectionItem;
    AnsiString Text;
    void Assign(TPersistent* source) override
    {
        // The cast yields null for a null source or another class, and the base class then decides
        // what happens. Copying a whole collection relies on this override to carry Text across.
        if (auto* o = dynamic_cast<TItem*>(source)) {
            Text = o->Text;
            return;
        }
        TCollectionItem::Assign(source);
    }
};

class TWatchedCollection : public TCollection {
public:
    using TCollection::TCollection;
    int updates = 0;
    std::vector<int> notes;

protected:
    void Update(TCollectionItem*) override { ++updates; }
    void Notify(TCollectionItem*, int action) override { notes.push_back(action); }
};

} // namespace

KV_REGISTER(TItem, c) {}

TEST(TCollection, ItemsIdsIndexesAndCopies)
{
    // The class passed here decides what Add creates, which is what makes the static_cast to TItem
    // below valid.
    TWatchedCollection list(TItem::StaticClass());
    auto* first = static_cast<TItem*>(list.Add());
    first->Text = "one";
    auto* second = static_cast<TItem*>(list.Add());
    second->Text = "two";
    EXPECT_EQ(list.Count(), 2);
    EXPECT_EQ(first->ID(), 0);
    EXPECT_EQ(second->ID(), 1);
    EXPECT_EQ(second->Index(), 1);
    // The order becomes second, first, while the IDs stay as given: ID 0 still finds first, now at
    // index 1.
    second->SetIndex(0);
    EXPECT_EQ(list[0], second);
    EXPECT_EQ(list.FindItemID(0), first);
    // One 0 for each Add; the move by SetIndex adds no entry.
    EXPECT_EQ(list.notes, (std::vector<int>{0, 0}));

    TCollection copy(TItem::StaticClass());
    copy.Assign(&list);
    ASSERT_EQ(copy.Count(), 2);
    EXPECT_EQ(static_cast<TItem*>(copy[0])->Text, "two");

    list.BeginUpdate();
    // Taken inside the update block, so only the difference counts: Delete adds nothing, and
    // EndUpdate then adds exactly one.
    int before = list.updates;
    // Index 0 holds second after the move, so that item goes and first stays usable below.
    list.Delete(0);
    EXPECT_EQ(list.updates, before);
    list.EndUpdate();
    EXPECT_EQ(list.updates, before + 1);
    EXPECT_EQ(list.Count(), 1);
    EXPECT_THROW(list.Items(3), EListError);
    Free(first);   // an item freed on its own leaves its collection
    EXPECT_EQ(list.Count(), 0);
}

namespace {
std::string exitLog;
void FirstExit() { exitLog += "first "; }
void SecondExit()
{
    // Logged before the throw, so the expected "second first final" shows both that this ran and
    // that its exception did not stop the others.
    exitLog += "second ";
    throw Exception("an exit procedure failed");
}
void FinalExit() { exitLog += "final"; }
} // namespace

TEST(System, ExitProceduresRunLastAddedFirstThenExitProc)
{
    exitLog.clear();
    // Set before the other two are added, yet it runs after them.
    ExitProc = &FinalExit;
    AddExitProc(&FirstExit);
    AddExitProc(&SecondExit);
    CallExitProcs();
    EXPECT_EQ(exitLog, "second first final");
    EXPECT_EQ(ExitProc, nullptr);
    CallExitProcs();   // each ran once
    EXPECT_EQ(exitLog, "second first final");
}

namespace {

// Whether a plain new of T compiles where a program would write it. (A plain delete of a
// component does not compile either, but the compiler checks that access only outside such a
// test.)
template <class T>
constexpr bool CanNew = requires { new T(nullptr); };

// An item that follows its moves between collections.
class TMovingItem : public TCollectionItem {
    KV_CLASS(TMovingItem, TCollectionItem)
public:
    using TCollectionItem::TCollectionItem;
    std::vector<TCollection*> Moves;
    void SetCollection(TCollection* collection) override
    {
        Moves.push_back(collection);
        TCollectionItem::SetCollection(collection);
    }
};

} // namespace

KV_REGISTER(TMovingItem, c) {}

TEST(TComponent, MadeOnlyWithNewAndFreedOnlyWithFree)
{
    static_assert(!CanNew<TComponent>, "a component is made with New");
    static_assert(!CanNew<TWatcher>);
    // The counter-case: it shows that CanNew can be true, so the two refusals above mean
    // something.
    static_assert(CanNew<TCollectionItem>);   // other objects as ever
    // A component that goes without Free (here one on the stack) stops the program loudly.
    const std::wstring exe = TestProgramFolder() + L"classlib_child.exe";
    // The stop would end the test program too, so it happens in a child process. The path is
    // quoted because it may contain spaces.
    TChildResult r = RunChild(exe, L"\"" + exe + L"\" unfreed");
    ASSERT_TRUE(r.Started) << "start error " << r.StartError;
    EXPECT_NE(r.ExitCode, 0u);
    EXPECT_NE(r.Output.find("Component TComponent 'Lost' destroyed without Free"), std::string::npos) << r.Output;
    EXPECT_EQ(r.Output.find("not reported"), std::string::npos);
}

TEST(TCollectionItem, MovesGoThroughTheVirtualSetter)
{
    TCollection a(TMovingItem::StaticClass()), b(TMovingItem::StaticClass());
    auto* item = static_cast<TMovingItem*>(a.Add());
    item->SetCollection(&b);
    EXPECT_EQ(a.Count(), 0);
    ASSERT_EQ(b.Count(), 1);
    EXPECT_EQ(b[0], item);
    // A null collection takes the item out without freeing it. Nothing owns it afterwards, hence
    // the Free at the end.
    item->SetCollection(nullptr);
    EXPECT_EQ(b.Count(), 0);
    // Only the two explicit calls are recorded; the placing done by Add does not reach this
    // override.
    EXPECT_EQ(item->Moves, (std::vector<TCollection*>{&b, nullptr}));
    Free(item);
}
