// No skin object is lost when an error passes through reading, copying or the grayed copy. The
// program's allocations are counted (the global allocation functions are replaced in this test
// program), and an operation that fails must leave the count where it found it: reading a part,
// copying, the grayed copy, a skin file that fails half-way and a reload whose callback raises.
// Allocations can also be made to fail: an opaque image copy and a reload that run out of memory.
#include "FailingNew.h"
#include "SkinEngineTestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <new>

namespace {

// Whether the failure asked for has happened; the count is disarmed either way.
bool AllocationFailed()
{
    const bool failed = !FailurePending();
    FailAllocation(0);
    return failed;
}

// Runs f twice (the first run fills caches that live on, such as class information) and gives
// the change of the live allocation count over the second run.
template <class F>
long LeakedBy(F f)
{
    f();
    long before = LiveAllocations();
    f();
    return LiveAllocations() - before;
}

} // namespace

TEST(SkinLeaks, AFailedReadFreesTheStatesItMade)
{
    TTestImageSource source;
    TTestItem item(&source);
    // The third state's colour fails the part after two states were read.
    TSkinXML xml("<Part><State Width='4' Height='4'><Pen Color='clRed'/></State><State/>"
                 "<State><Brush Color='clBlue'/><Color>not a colour</Color></State><State/></Part>");
    bool raised = false;
    long leaked = LeakedBy([&] {
        TOwned<TSkinItemPart> part(New<TSkinItemPart>(&item));
        try {
            part->LoadFromXML(xml.Root());
        } catch (const EConvertError&) {
            raised = true;
        }
    });
    EXPECT_TRUE(raised);
    EXPECT_EQ(leaked, 0);
}

TEST(SkinLeaks, FailedCopiesAndGrayedCopiesFreeWhatTheyMade)
{
    TTestImageSource source;
    source.Files["img.bmp"] = SolidBitmap(8, 8, clRed);
    TTestItem item(&source);
    // A state with Right 0 looks at its image when its rectangle is read; the source fails then.
    TOwned<TSkinItemPart> part = ReadPart(item, "<Part><Graphic Name='img.bmp'/><State/>"
                                                "<State Width='4'/></Part>");
    source.FailFind = true;
    int raised = 0;
    long leaked = LeakedBy([&] {
        try {
            part->EnsureGrayedState();
        } catch (const EOutOfMemory&) {
            ++raised;
        }
        TOwned<TSkinItemPart> copy(New<TSkinItemPart>(&item));
        try {
            copy->Assign(part.get());
        } catch (const EOutOfMemory&) {
            ++raised;
        }
        TOwned<TSkinItemState> state(New<TSkinItemState>(&item, part.get()));
        try {
            state->Assign(part->StateAt(0));
        } catch (const EOutOfMemory&) {
            ++raised;
        }
    });
    EXPECT_EQ(raised, 6);
    EXPECT_EQ(leaked, 0);
    EXPECT_EQ(part->GrayedState(), nullptr);
    // Once the source works again the grayed copy is made.
    source.FailFind = false;
    part->EnsureGrayedState();
    EXPECT_NE(part->GrayedState(), nullptr);
}

TEST(SkinLeaks, AFileThatFailsHalfWayAndAReloadThatRaisesFreeWhatTheyMade)
{
    TSkinFolders folders;
    folders.Write(L"skin\\Face.bmp", BitmapFile(4, 4, clRed));
    folders.Write(L"skin\\Controls.xml",
                  SkinText("<Item name='Face'><Graphic Name='Face.bmp'/><Part><State Width='4' Height='4'/></Part></Item>"));
    // The second item fails in its slice after a part and a slice have been read.
    folders.Write(L"skin\\Bad.xml", SkinText("<Item name='A'><Part><State Width='2'/><State/></Part></Item>"
                                              "<Item name='B'><Part><State/></Part><Slice Id='s' Width='1'/>"
                                              "<Slice Id='t' TransparentColor='no colour'/><Part/></Item>"));
    TOwned<TKVSkinEngine> engine = NewEngine();
    engine->SetSkinFolder(folders.Root() + L"skin");
    auto surface = Surface(4, 4);
    int failed = 0;
    long leaked = LeakedBy([&] {
        if (!engine->LoadSkinFile("Bad"))
            ++failed;
    });
    EXPECT_EQ(failed, 2);
    EXPECT_EQ(leaked, 0);
    EXPECT_EQ(engine->FindItem("A"), nullptr);

    int raised = 0;
    leaked = LeakedBy([&] {
        TSkinItemState* state = TSkinItem::GetPartState(engine->GetItem("Face"), 0, 0);
        ASSERT_NE(state, nullptr);
        EXPECT_TRUE(state->Draw(surface->Canvas(), Rect(0, 0, 4, 4)));   // the image is cached
        try {
            engine->Reload(0, 0, true, TSkinReloadCallback::FromFunction([](TObject*, Integer, Integer) {
                throw EConvertError("callback failed");
            }));
        } catch (const EConvertError&) {
            ++raised;
        }
    });
    EXPECT_EQ(raised, 2);
    EXPECT_EQ(leaked, 0);
}

TEST(SkinLeaks, AReloadThatRunsOutOfMemoryLeavesEveryObjectOneOwner)
{
    TSkinFolders folders;
    folders.Write(L"skin\\Face.bmp", BitmapFile(4, 4, clRed));
    folders.Write(L"skin\\Controls.xml",
                  SkinText("<Item name='Face'><Graphic Name='Face.bmp'/><Part><State Width='4' Height='4'/></Part></Item>"));
    folders.Write(L"skin\\More.xml", SkinText("<Item name='More'/>"));
    auto surface = Surface(4, 4);
    // One engine with two files and a cached image; the n-th allocation of a reload that drops
    // them fails. Whatever the engine then holds is whole, and freeing it leaves the count where
    // it was: no object is lost, none freed twice.
    auto reloadFailing = [&](long n) {
        bool failed;
        {
            TOwned<TKVSkinEngine> engine = NewEngine();
            engine->SetSkinFolder(folders.Root() + L"skin");
            EXPECT_TRUE(engine->LoadSkinFile("More"));
            TSkinItemState* state = TSkinItem::GetPartState(engine->GetItem("Face"), 0, 0);
            EXPECT_NE(state, nullptr);
            if (state) {
                EXPECT_TRUE(state->Draw(surface->Canvas(), Rect(0, 0, 4, 4)));
            }
            FailAllocation(n);
            try {
                engine->Reload(0, 0, false);
            } catch (const std::bad_alloc&) {
            }
            failed = AllocationFailed();
            for (Integer i = 0; i < engine->Files()->Count(); ++i)
                EXPECT_FALSE(engine->Files()->Items(i)->FileName().empty());
            // The old skin, when the reload failed before it dropped it.
            if (TSkinItemState* face = TSkinItem::GetPartState(engine->FindItem("Face"), 0, 0)) {
                EXPECT_EQ(engine->Files()->Count(), 2);
                EXPECT_TRUE(face->Draw(surface->Canvas(), Rect(0, 0, 4, 4)));
            }
        }
        return failed;
    };
    reloadFailing(0);   // fills what lives on, such as class information
    long failures = 0;
    for (long n = 1;; ++n) {
        SCOPED_TRACE(n);
        const long before = LiveAllocations();
        const bool failed = reloadFailing(n);
        EXPECT_EQ(LiveAllocations() - before, 0);
        if (!failed)
            break;
        ++failures;
        if (HasFailure())
            break;
    }
    EXPECT_GT(failures, 2);
}

TEST(SkinLeaks, AnOpaqueCopyThatRunsOutOfMemoryIsNoImageReportedOnce)
{
    TDebugOutputCapture debug;
    TTestImageSource source;
    source.Files["glass.bmp"] = SolidBitmap(8, 8, clRed);   // 32-bit: drawn opaque through a copy
    TTestItem item(&source);
    TOwned<TSkinImageRef> ref(New<TSkinImageRef>(&source, nullptr));
    ref->Name = "glass.bmp";
    auto surface = Surface(8, 8);
    const HDC dc = surface->Canvas()->Handle();
    struct Case {
        const char* Name;
        const char* Part;
        std::function<void(TSkinItemPart*)> Call;
    };
    const Case cases[] = {
        {"Draw", "<Part><Graphic Name='glass.bmp'/><State Width='8' Height='8'/></Part>",
         [&](TSkinItemPart* part) { part->StateAt(0)->DrawToDC(dc, Rect(0, 0, 8, 8)); }},
        // A state without a width looks at its image for its size.
        {"GetWidth", "<Part><Graphic Name='glass.bmp'/><State/></Part>", [](TSkinItemPart* part) { part->StateAt(0)->GetWidth(); }},
        {"IsEmpty", "<Part><Graphic Name='glass.bmp'/><State/></Part>", [](TSkinItemPart* part) { part->StateAt(0)->IsEmpty(); }},
        {"FindState", "<Part><Graphic Name='glass.bmp'/><State/></Part>",
         [](TSkinItemPart* part) { part->FindState(true, false, false); }},
    };
    for (const Case& c : cases) {
        // Each allocation of the copy fails in turn, until a call makes the copy.
        int copyFailures = 0;
        for (long n = 1;; ++n) {
            SCOPED_TRACE(::testing::Message() << c.Name << ", allocation " << n);
            // The image is in the cache before anything fails: only its copy is left to make.
            source.Cache.clear();
            TSkinImage* entry = ref->Resolve(ikBitmap);
            ASSERT_NE(entry, nullptr);
            TOwned<TSkinItemPart> part = ReadPart(item, c.Part);
            FailAllocation(n);
            bool raised = false;
            try {
                c.Call(part.get());
            } catch (const std::bad_alloc&) {
                raised = true;
            }
            const bool failed = AllocationFailed();
            // Asking for the copy again allocates nothing once the call has made it.
            const long live = LiveAllocations();
            entry->OpaqueBitmap();
            const bool made = LiveAllocations() == live;
            if (!made) {
                ++copyFailures;
                EXPECT_FALSE(raised);   // no image this time, and nothing leaves the call
            }
            if (!failed || made)
                break;
        }
        EXPECT_GT(copyFailures, 0) << c.Name;
    }
    // Once, by name, like a file that cannot be loaded.
    std::vector<AnsiString> lines = TDebugOutputCapture::Lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("glass.bmp"), AnsiString::npos);
    // With memory enough, the opaque copy is drawn.
    source.Cache.clear();
    TOwned<TSkinItemPart> part = ReadPart(item, cases[0].Part);
    EXPECT_TRUE(part->StateAt(0)->Draw(surface->Canvas(), Rect(0, 0, 8, 8)));
    EXPECT_EQ(Px(*surface, 4, 4), COLORREF(clRed));
}
