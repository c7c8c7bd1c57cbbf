// No skin object is lost when an error passes through reading, copying or the grayed copy. The
// program's allocations are counted (the global allocation functions are replaced in this test
// program), and an operation that fails must leave the count where it found it: reading a part,
// copying, the grayed copy, a skin file that fails half-way and a reload whose callback raises.
#include "SkinEngineTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

std::atomic<long> LiveAllocations{0};

void* Allocate(std::size_t size)
{
    void* p = std::malloc(size ? size : 1);
    if (!p)
        throw std::bad_alloc();
    ++LiveAllocations;
    return p;
}

void Release(void* p) noexcept
{
    if (p) {
        --LiveAllocations;
        std::free(p);
    }
}

// Runs f twice (the first run fills caches that live on, such as class information) and gives
// the change of the live allocation count over the second run.
template <class F>
long LeakedBy(F f)
{
    f();
    long before = LiveAllocations.load();
    f();
    return LiveAllocations.load() - before;
}

} // namespace

void* operator new(std::size_t size) { return Allocate(size); }
void* operator new[](std::size_t size) { return Allocate(size); }
void operator delete(void* p) noexcept { Release(p); }
void operator delete[](void* p) noexcept { Release(p); }
void operator delete(void* p, std::size_t) noexcept { Release(p); }
void operator delete[](void* p, std::size_t) noexcept { Release(p); }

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
