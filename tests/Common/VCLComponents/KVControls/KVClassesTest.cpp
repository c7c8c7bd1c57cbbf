// The component library's base classes: the thread, the shared instance, the owning list, the
// method-pointer list, the wide file stream and the tokenizer.
#include "KVClasses.h"

#include "ChildProcess.h"
#include "WideFileUtils.h"

#include <gtest/gtest.h>

#include <atomic>

// ---------------------------------------------------------------------------------------------
// ExtractSubstr

TEST(ExtractSubstr, SplitsAtEveryDelimiter)
{
    // One expected call: the piece it returns and the 1-based position it leaves behind.
    struct Step {
        const char* piece;
        // A call leaves the position one past the delimiter it stopped at, or at the length plus
        // one when the text ran out. In "Button(2)" the '(' is character 7, so the first call
        // leaves 8; the ')' is character 9, so the second leaves 10, which is also the end value.
        int posAfter;
    };
    struct Case {
        const char* text;
        TSysCharSet delims;
        std::vector<Step> steps;   // successive calls from Pos 1
    };
    const Case cases[] = {
        {"a,,b", {','}, {{"a", 3}, {"", 4}, {"b", 5}, {"", 5}}},
        {"a,b,", {','}, {{"a", 3}, {"b", 5}, {"", 5}}},   // a final delimiter: then nothing
        {",x", {','}, {{"", 2}, {"x", 3}, {"", 3}}},
        {"1, 2,3,4", {','}, {{"1", 3}, {" 2", 6}, {"3", 8}, {"4", 9}}},
        {"Button(2)", {'(', ')', ','}, {{"Button", 8}, {"2", 10}, {"", 10}}},
        {"abc", {','}, {{"abc", 4}, {"", 4}}},
        {"abc", {}, {{"abc", 4}}},
        {"", {','}, {{"", 1}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // Lives outside the step loop because each call starts where the previous one stopped. For
        // "a,,b" it goes 1, 3, 4, 5 and then stays at 5, where further calls return an empty
        // piece.
        int pos = 1;
        for (const Step& step : c.steps) {
            // This has to come before the position check, because the call itself moves pos.
            EXPECT_EQ(ExtractSubstr(c.text, pos, c.delims), step.piece);
            EXPECT_EQ(pos, step.posAfter);
        }
    }
}

// ---------------------------------------------------------------------------------------------
// TKVObjectList

namespace {

// Takes the lines of both the list's event and the objects' destructors, so that one vector shows
// the order between a report and a free.
struct TLog {
    std::vector<std::string> Lines;
};

class TTracked : public TObject {
public:
    TTracked(TLog& log, std::string name) : FLog(log), FName(std::move(name)) {}
    // The log is held by reference, so it must outlive the object; the fixture's member does, as
    // the tests free their objects in the test body.
    ~TTracked() override { FLog.Lines.push_back("freed " + FName); }
    const std::string& Name() const { return FName; }

private:
    TLog& FLog;
    std::string FName;
};

class ObjectList : public testing::Test {
protected:
    // The number written first is the notification's value: as the expected logs show, 0 for an
    // added item, 1 for an extracted one and 2 for a deleted one. The item arrives as a void
    // pointer and is cast to TObject first, then down to TTracked, so that the second cast can
    // adjust the address if the two differ.
    void Notified(void* item, TListNotification action)
    {
        // The item must still be alive here: its name is read.
        log.Lines.push_back(std::to_string(action) + " " + static_cast<TTracked*>(static_cast<TObject*>(item))->Name());
    }
    TTracked* Make(const char* name) { return new TTracked(log, name); }
    TKVObjectList* MakeList(bool owns)
    {
        auto* list = New<TKVObjectList>(owns);
        // The event holds the fixture's address, so the list must be freed before the test object
        // goes away.
        list->OnNotify = TKVListNotifyEvent(this, &ObjectList::Notified);
        return list;
    }
    TLog log;
};

} // namespace

TEST_F(ObjectList, OwningListReportsThenFrees)
{
    TKVObjectList* list = MakeList(true);
    TTracked* a = Make("a");
    EXPECT_EQ(list->Add(a), 0);
    EXPECT_EQ(list->Add(Make("b")), 1);
    EXPECT_EQ(list->Add(Make("c")), 2);
    // Deleting index 1 removes b: the event reports "2 b" while b is alive, then the owning list
    // frees it.
    list->Delete(1);
    // Extract hands the object back without freeing it, even from an owning list, and reports 1
    // instead of 2. From here on a belongs to the test.
    EXPECT_EQ(list->Extract(a), a);
    EXPECT_EQ(list->Count(), 1);
    Free(list);   // the last item is deleted, reported and freed
    // Compared before a is deleted below, as that destructor would add "freed a" to the log.
    EXPECT_EQ(log.Lines, (std::vector<std::string>{"0 a", "0 b", "0 c", "2 b", "freed b", "1 a", "2 c", "freed c"}));
    delete a;
}

TEST_F(ObjectList, ClearWithoutOwningKeepsTheObjects)
{
    TKVObjectList* list = MakeList(true);
    TTracked* a = Make("a");
    TTracked* b = Make("b");
    list->Add(a);
    list->Add(b);
    list->SetOwnsObjects(false);   // how a caller empties the list without freeing
    list->Clear();
    // Owning is switched on again with the list empty, so freeing the list further down has
    // nothing left to free.
    list->SetOwnsObjects(true);
    EXPECT_EQ(list->Count(), 0);
    // The reports come from the last item back to the first, and no "freed" line stands between
    // them.
    EXPECT_EQ(log.Lines, (std::vector<std::string>{"0 a", "0 b", "2 b", "2 a"}));
    Free(list);
    // Both objects are still the test's to delete. Had Clear freed them, these deletes would free
    // them a second time.
    delete a;
    delete b;
    EXPECT_EQ(log.Lines.back(), "freed b");
}

TEST_F(ObjectList, WorksWithoutAnEvent)
{
    // Made without MakeList, so OnNotify stays unassigned and the log can hold destructor lines
    // alone.
    auto* list = New<TKVObjectList>(true);
    list->Add(Make("a"));
    list->Add(Make("b"));
    // Remove finds the item by its pointer and, as the list owns it, frees it; b goes when the
    // list is freed.
    list->Remove(list->Items(0));
    Free(list);
    EXPECT_EQ(log.Lines, (std::vector<std::string>{"freed a", "freed b"}));
}

// ---------------------------------------------------------------------------------------------
// TKVEventList

TEST(KVEventList, CallsItsMethodPointers)
{
    // A plain struct that does not derive from TObject: an event can be bound to any object with a
    // fitting method.
    struct TListener {
        std::vector<int> codes;
        void Changed(TObject*, BYTE code) { codes.push_back(code); }
    };
    TListener one, two;
    // Declared after the listeners, so it is destroyed before them and its entries do not outlive
    // the objects they point to.
    TOwned<TKVEventList> list(New<TKVEventList>());
    EXPECT_EQ(list->Count(), 0);
    list->Add(TKVEvent(&one, &TListener::Changed));
    list->Add(TKVEvent(&two, &TListener::Changed));
    ASSERT_EQ(list->Count(), 2);
    // Entry 0 is called with code 1 and entry 1 with code 2. A call that reached the wrong
    // listener would show up as a wrong or an extra code.
    for (int i = 0; i < list->Count(); ++i)
        list->GetItem(i)(list.get(), static_cast<BYTE>(i + 1));
    EXPECT_EQ(one.codes, std::vector<int>{1});
    EXPECT_EQ(two.codes, std::vector<int>{2});
    // An event built afresh from the same object and method compares equal to the stored one, so
    // entries can be told apart by value.
    EXPECT_TRUE(list->GetItem(0) == TKVEvent(&one, &TListener::Changed));
}

// ---------------------------------------------------------------------------------------------
// TWideFileStream

namespace {

// Takes the size first, then goes back to the start, so the result is the whole content wherever
// the stream stood before.
std::string ReadAll(TStream& s)
{
    std::string bytes(static_cast<size_t>(s.Size()), '\0');
    s.SetPosition(0);
    s.ReadBuffer(bytes.data(), static_cast<Integer>(bytes.size()));
    return bytes;
}

} // namespace

TEST(WideFileStream, CreatesWritesAndReadsByWideName)
{
    TTempFolder temp;
    // The second name mixes Cyrillic and Japanese letters, so it has to reach the system as wide
    // characters.
    for (const WideString name : {L"plain.xml", L"Языки 日本.xml"}) {
        WideString path = temp.Path() + name;
        {
            // The block around it closes the writer before the file is opened again; an open
            // handle with write access would make the deny-write open below fail.
            TWideFileStream out(path, fmCreate);
            out.WriteBuffer("<a/>", 4);
            EXPECT_EQ(out.FileName(), path);
        }
        // Stays open to the end of the round, because the two opens that follow are tested against
        // its share mode.
        TWideFileStream in(path, fmOpenRead | fmShareDenyWrite);
        EXPECT_EQ(ReadAll(in), "<a/>");
        // Deny write: nobody may write while it is open, readers may.
        EXPECT_THROW(TWideFileStream(path, fmOpenWrite | fmShareDenyNone), EFOpenError);
        TWideFileStream reader(path, fmOpenRead | fmShareDenyNone);
        EXPECT_EQ(ReadAll(reader), "<a/>");
    }
    // Creating an existing file empties it.
    WideString path = temp.Path() + L"plain.xml";
    // The file still holds the four bytes written in the loop, so a size of 0 shows that creating
    // cut it back.
    TOwned<TWideFileStream> again(new TWideFileStream(path, fmCreate));
    EXPECT_EQ(again->Size(), 0);
}

TEST(WideFileStream, FailuresNameTheFullPath)
{
    TTempFolder temp;
    WideString folder = temp.Path();
    const AnsiString full = WideToAnsi(folder);
    try {
        TWideFileStream s(folder + L"missing.xml", fmOpenRead | fmShareDenyWrite);
        FAIL() << "opened a missing file";
    } catch (const EFOpenError& e) {
        // Searching backwards from position 0 can match at the very start alone, so this checks
        // that the message begins with the text.
        EXPECT_EQ(e.Message().rfind("Cannot open file \"" + full + "missing.xml\". ", 0), 0u) << e.Message();
        // The fixed text around the folder takes 32 characters: 18 up to the opening quote, 11 for
        // missing.xml and 3 for the quote, full stop and space. Anything longer has a reason after
        // it.
        EXPECT_GT(e.Message().size(), full.size() + 32);   // the system's reason follows
    }
    // A relative name is expanded from the current directory.
    WCHAR cwd[MAX_PATH];
    // The current directory belongs to the whole process, so the old one is kept and set again at
    // the end.
    GetCurrentDirectoryW(MAX_PATH, cwd);
    SetCurrentDirectoryW(folder.c_str());
    try {
        // The folder nodir does not exist, so creation fails, and the message must show the name
        // joined to the current directory.
        TWideFileStream s(L"nodir\\new.xml", fmCreate);
        FAIL() << "created a file in a missing folder";
    } catch (const EFCreateError& e) {
        EXPECT_EQ(e.Message().rfind("Cannot create file \"" + full + "nodir\\new.xml\". ", 0), 0u) << e.Message();
    }
    SetCurrentDirectoryW(cwd);
}

TEST(WideFileStream, AnsiFallback)
{
    TTempFolder temp;
    WideString path = temp.Path() + L"ansi.xml";
    // IsWinNT is a global that other code reads too, so its value is kept and put back after both
    // opens.
    bool saved = IsWinNT;
    IsWinNT = false;
    {
        TWideFileStream out(path, fmCreate);
        out.WriteBuffer("xyz", 3);
    }
    // Opened while the flag is still off; the content is read after the flag is back, through the
    // stream already open.
    TOwned<TWideFileStream> in(new TWideFileStream(path, fmOpenRead));
    IsWinNT = saved;
    EXPECT_EQ(ReadAll(*in), "xyz");
}

// ---------------------------------------------------------------------------------------------
// TSingleton

namespace {

std::atomic<int> managersMade{0}, managersDestroyed{0};

class TManager : public TSingleton {
public:
    TManager() { ++managersMade; }
    ~TManager() override { ++managersDestroyed; }
    // Tells a shared object from a new one: 42 is seen through the second pointer, and 0 again in
    // an instance made later.
    int value = 0;
};

class TOtherManager : public TSingleton {};

} // namespace

TEST(Singleton, OneSharedInstanceUntilTheLastRelease)
{
    // The counters are file-wide and keep their values between runs of the test in one process.
    managersMade = managersDestroyed = 0;
    TManager* a = TSingleton::NewInstance<TManager>();
    a->value = 42;
    TManager* b = TSingleton::NewInstance<TManager>();
    EXPECT_EQ(a, b);
    EXPECT_EQ(b->value, 42);
    // Each request adds one reference, and each needs its own FreeInstance.
    EXPECT_EQ(a->RefCount(), 2);
    EXPECT_EQ(managersMade, 1);   // made once, not once per request

    // Each class has an instance of its own.
    TOtherManager* other = TSingleton::NewInstance<TOtherManager>();
    // The two classes are unrelated to each other, so their pointers are compared through the
    // common base.
    EXPECT_NE(static_cast<TSingleton*>(other), static_cast<TSingleton*>(a));
    other->FreeInstance();

    // Gives back one of two references to the same object, so b can still be read below.
    a->FreeInstance();
    EXPECT_EQ(managersDestroyed, 0);
    EXPECT_EQ(b->RefCount(), 1);
    EXPECT_EQ(b->value, 42);
    // With this release both a and b point to a destroyed object and must not be used again.
    b->FreeInstance();
    EXPECT_EQ(managersDestroyed, 1);   // once, at the last release

    // After the last release the next request makes a new instance.
    TManager* c = TSingleton::NewInstance<TManager>();
    // The count shows that the object is new. Comparing addresses would not, as the memory may be
    // used again.
    EXPECT_EQ(managersMade, 2);
    EXPECT_EQ(c->value, 0);
    EXPECT_EQ(c->RefCount(), 1);
    c->FreeInstance();
    EXPECT_EQ(managersDestroyed, 2);
}

// ---------------------------------------------------------------------------------------------
// TKVThread

namespace {

// Records its life: whether Execute and OnTerminate ran, and whether its handle was signalled
// (its procedure over) when its destructor ran.
class TProbe : public TKVThread {
public:
    // Kept outside the probe so that the results can be read after the probe is gone, and atomic
    // because the probe's thread and the test's thread both use it.
    struct TRecord {
        std::atomic<int> executed{0}, terminated{0}, destroyed{0};
        std::atomic<bool> procedureOverAtDestroy{false};
        std::atomic<bool> finishedAtDestroy{false};
    };
    // What the probe does: return at once, throw from Execute, loop until it is asked to
    // terminate, or throw from its OnTerminate handler.
    enum TKind { kQuick, kThrows, kWaitsForTerminate, kFailingOnTerminate };

    // Execute signals Started and the end of the thread calls OnTerminate, so the thread must not
    // start running before this body is done. The tests make their probes through New.
    TProbe(bool suspended, TRecord& r, TKind kind) : TKVThread(suspended), FRecord(r), FKind(kind)
    {
        OnTerminate = TNotifyEvent(this, &TProbe::Terminated_);
        // Manual reset and initially unsignalled: once set it stays set, so a test that starts
        // waiting late still gets through.
        Started = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    }
    ~TProbe() override
    {
        // A zero timeout asks without waiting. This runs before the base class's destructor, so a
        // true value means the procedure was already over when destruction began.
        FRecord.procedureOverAtDestroy = WaitForSingleObject(Handle(), 0) == WAIT_OBJECT_0;
        FRecord.finishedAtDestroy = Finished();
        CloseHandle(Started);
        ++FRecord.destroyed;   // last: the test may end once it sees this
    }
    HANDLE Started;

protected:
    void Execute() override
    {
        ++FRecord.executed;
        SetEvent(Started);
        // Set before the branches, so WaitFor gives 5 even for a probe that throws.
        SetReturnValue(5);
        if (FKind == kThrows)
            throw EConvertError("failed in Execute");
        if (FKind == kWaitsForTerminate)
            while (!Terminated())
                Sleep(1);
    }

private:
    void Terminated_(TObject*)
    {
        // Counted before the throw, so a failing handler is recorded as well.
        ++FRecord.terminated;
        if (FKind == kFailingOnTerminate)
            throw EListError("failed in OnTerminate");
    }
    TRecord& FRecord;
    TKind FKind;
};

} // namespace

TEST(KVThread, RunsExecuteThenTerminates)
{
    TProbe::TRecord r;
    auto* t = New<TProbe>(false, r, TProbe::kQuick);
    EXPECT_EQ(t->WaitFor(), 5u);
    EXPECT_TRUE(t->Finished());
    EXPECT_FALSE(t->FatalException());
    EXPECT_EQ(r.executed, 1);
    EXPECT_EQ(r.terminated, 1);
    Free(t);
    EXPECT_EQ(r.destroyed, 1);
    EXPECT_TRUE(r.procedureOverAtDestroy);
}

TEST(KVThread, TerminatedBeforeItRunsSkipsExecute)
{
    TProbe::TRecord r;
    auto* t = New<TProbe>(true, r, TProbe::kQuick);
    EXPECT_TRUE(t->Suspended());
    // Terminate comes before Resume, so the thread finds the request as soon as it starts.
    t->Terminate();
    t->Resume();
    t->WaitFor();
    EXPECT_EQ(r.executed, 0);
    EXPECT_EQ(r.terminated, 1);   // DoTerminate still runs
    EXPECT_TRUE(t->Finished());
    Free(t);
}

TEST(KVThread, ExceptionInExecuteBecomesFatalException)
{
    TProbe::TRecord r;
    auto* t = New<TProbe>(false, r, TProbe::kThrows);
    EXPECT_EQ(t->WaitFor(), 5u);
    // Must hold before going on: rethrowing an empty exception pointer is undefined.
    ASSERT_TRUE(t->FatalException());
    try {
        std::rethrow_exception(t->FatalException());
    } catch (const EConvertError& e) {
        EXPECT_STREQ(e.what(), "failed in Execute");
    }
    EXPECT_EQ(r.terminated, 1);
    Free(t);
}

TEST(KVThread, OnTerminateFailureGoesToTheApplication)
{
    std::atomic<int> handled{0};
    std::string message;
    TObject* sender = nullptr;
    // The hook captures locals by reference, so it has to be cleared before the test ends, which
    // also prepares the second half.
    ApplicationHandleException = [&](TObject* s, std::exception_ptr e) {
        sender = s;
        try {
            std::rethrow_exception(e);
        } catch (const Exception& ex) {
            message = ex.Message();
        }
        ++handled;
    };
    TProbe::TRecord r;
    auto* t = New<TProbe>(false, r, TProbe::kFailingOnTerminate);
    t->WaitFor();
    EXPECT_TRUE(t->Finished());
    EXPECT_EQ(handled, 1);
    EXPECT_EQ(sender, t);
    EXPECT_EQ(message, "failed in OnTerminate");
    Free(t);
    ApplicationHandleException = nullptr;

    // Without the hook the failure is dropped and the thread still finishes.
    TProbe::TRecord r2;
    auto* quiet = New<TProbe>(false, r2, TProbe::kFailingOnTerminate);
    quiet->WaitFor();
    EXPECT_TRUE(quiet->Finished());
    Free(quiet);
}

TEST(KVThread, FreesItselfWhenAsked)
{
    TProbe::TRecord r;
    // Created suspended so that the flag is set before the thread can finish. After Resume the
    // pointer may dangle, so the loop watches the record instead.
    auto* t = New<TProbe>(true, r, TProbe::kQuick);
    t->SetFreeOnTerminate(true);
    t->Resume();
    // Its OnTerminate runs on this thread: serve it until the thread has freed itself.
    for (int i = 0; i < 5000 && r.destroyed == 0; ++i)
        CheckSynchronize(1);
    EXPECT_EQ(r.destroyed, 1);
    EXPECT_EQ(r.terminated, 1);
    // The handle's state is not checked here, because a thread that destroys itself is still
    // running at that moment.
    EXPECT_TRUE(r.finishedAtDestroy);
}

TEST(KVThread, DestroyingARunningThreadWaitsOnItsHandle)
{
    TProbe::TRecord r;
    auto* t = New<TProbe>(false, r, TProbe::kWaitsForTerminate);
    // Without this wait the thread could be asked to terminate before it began, which would skip
    // Execute.
    ASSERT_EQ(WaitForSingleObject(t->Started, 5000), WAIT_OBJECT_0);
    Free(t);   // asks it to terminate, then waits for its procedure to end
    EXPECT_EQ(r.destroyed, 1);
    EXPECT_TRUE(r.procedureOverAtDestroy);
    EXPECT_EQ(r.terminated, 1);
}

TEST(KVThread, DestroyingASuspendedThread)
{
    TProbe::TRecord r;
    Free(New<TProbe>(true, r, TProbe::kQuick));
    EXPECT_EQ(r.executed, 0);
    EXPECT_EQ(r.destroyed, 1);
    // Even a thread that was never resumed has its procedure brought to an end before its
    // destructor runs, without Execute.
    EXPECT_TRUE(r.procedureOverAtDestroy);
}

TEST(KVThread, OwnerAndSelfFreeingNeverFreeTwice)
{
    // A self-freeing thread that its owner frees while its OnTerminate waits for this thread:
    // the owner's destroy wins, the procedure sees FreeOnTerminate cleared, and the object is
    // destroyed once, after its procedure is over.
    for (int i = 0; i < 40; ++i) {
        SCOPED_TRACE(i);
        TProbe::TRecord r;
        // Odd rounds take the quick probe, whose thread may be ending by itself; even rounds take
        // one that runs until Free asks it to stop.
        auto* t = New<TProbe>(false, r, i % 2 ? TProbe::kQuick : TProbe::kWaitsForTerminate);
        t->SetFreeOnTerminate(true);
        ASSERT_EQ(WaitForSingleObject(t->Started, 5000), WAIT_OBJECT_0);
        // Rounds 1, 5, 9 and so on give the quick thread time to reach its OnTerminate; rounds 3,
        // 7, 11 and so on free it right away. This varies which side comes first.
        if (i % 4 == 1)
            Sleep(1);
        Free(t);
        Sleep(2);   // time for a wrong second free to happen
        EXPECT_EQ(r.destroyed, 1);
        EXPECT_TRUE(r.procedureOverAtDestroy);
        EXPECT_EQ(r.terminated, 1);
    }
}
