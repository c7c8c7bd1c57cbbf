// Failures that are not the input's: a stream that fails while it is read, any exception on the
// way, and memory that runs out at any one allocation of a load or a save. Every one of them is a
// failed load with its parse error, or a failed save, never an exception out of the document.
#include "FailingNew.h"
#include "KVxmldom.h"
#include "XMLTestUtils.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <new>
#include <stdexcept>

namespace {

// A stream over text that raises fail() once `good` bytes have been read.
class TFailingStream : public TStream {
public:
    TFailingStream(std::string text, size_t good, std::function<void()> fail)
        : FText(std::move(text)), FGood(good), FFail(std::move(fail))
    {
    }
    Integer Read(void* buffer, Integer count) override
    {
        if (FPos >= FGood)
            FFail();
        size_t n = std::min({static_cast<size_t>(count), FGood - FPos, FText.size() - FPos});
        std::memcpy(buffer, FText.data() + FPos, n);
        FPos += n;
        return static_cast<Integer>(n);
    }
    Integer Write(const void*, Integer) override { return 0; }
    Int64 Seek(Int64 offset, TSeekOrigin origin) override
    {
        Int64 base = origin == soBeginning ? 0 : origin == soCurrent ? Int64(FPos) : Int64(FText.size());
        FPos = static_cast<size_t>(std::clamp<Int64>(base + offset, 0, Int64(FText.size())));
        return Int64(FPos);
    }

private:
    std::string FText;
    size_t FGood;
    size_t FPos = 0;
    std::function<void()> FFail;
};

const char* const Sample = "<?xml version=\"1.0\"?>\r\n<!-- skin -->\r\n<Skin Name=\"a\" Version=\"2\">\r\n"
                           "  <Item Name=\"b\">text &amp; more</Item>\r\n  <![CDATA[x < y]]>\r\n"
                           "  <Part Id=\"1\"/>\r\n</Skin>\r\n";

} // namespace

TEST(XMLLoadFailures, AStreamThatFailsIsAFailedLoad)
{
    struct Case {
        const char* name;
        std::function<void()> fail;
    };
    const Case cases[] = {
        {"the class library's read error", [] { throw EReadError("Stream read error"); }},
        {"a plain class-library exception", [] { throw Exception("Device gone"); }},
        {"a standard exception", [] { throw std::runtime_error("Pipe broken"); }},
        {"memory", [] { throw std::bad_alloc(); }},
        {"anything else", [] { throw 7; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        IPtr<IXMLDocumentNode> doc(new TXMLDocument);
        TFailingStream stream(Sample, 60, c.fail);
        bool loaded = true;
        EXPECT_NO_THROW(loaded = doc->LoadFromStream(&stream, 65001));
        EXPECT_FALSE(loaded);
        EXPECT_EQ(doc->ParseError()->ErrorCode(), 3);
        EXPECT_EQ(doc->ParseError()->Reason(), "System error: %s.");
        // What was read before the failure stays, and the document loads again.
        ASSERT_TRUE(doc->DocumentElement());
        EXPECT_EQ(doc->DocumentElement()->NodeName(), L"Skin");
        EXPECT_TRUE(doc->LoadXML(L"<ok/>"));
        EXPECT_EQ(doc->DocumentElement()->NodeName(), L"ok");
    }

    // The parser's own "<!-" exception still leaves the load, and only it.
    IPtr<IXMLDocumentNode> doc(new TXMLDocument);
    EXPECT_THROW(doc->LoadXML(L"<a><!-x></a>"), EXMLInvalidNode);
    TFailingStream impostor("<a>", 2, [] { throw Exception("Invalid node x"); });
    EXPECT_FALSE(doc->LoadFromStream(&impostor, 65001));
}

TEST(XMLLoadFailures, MemoryRunningOutAtAnyAllocation)
{
    // A clean load first, to count its allocations and know the tree it gives.
    IPtr<IXMLDocumentNode> good(new TXMLDocument);
    const WideString text = AnsiToWide(Sample);
    long before = ThreadAllocations();
    ASSERT_TRUE(good->LoadXML(text));
    const long loadAllocations = ThreadAllocations() - before;
    const WideString tree = good->XML();
    ASSERT_GT(loadAllocations, 20);

    // Each allocation of the load fails in turn, the nodes' among them.
    int failedLoads = 0;
    for (long n = 1; n <= loadAllocations; ++n) {
        SCOPED_TRACE(n);
        IPtr<IXMLDocumentNode> doc(new TXMLDocument);
        bool loaded = false;
        FailAllocation(n);
        EXPECT_NO_THROW(loaded = doc->LoadXML(text));
        FailAllocation(0);
        if (loaded) {
            EXPECT_EQ(doc->XML(), tree);
        } else {
            ++failedLoads;
            EXPECT_NE(doc->ParseError()->ErrorCode(), 0);
            EXPECT_TRUE(doc->LoadXML(text));
            EXPECT_EQ(doc->XML(), tree);
        }
    }
    EXPECT_GT(failedLoads, loadAllocations / 2);

    // Saving reports running out of memory as a failed save.
    TTempFolder folder;
    const WideString file = folder.Path() + L"saved.xml";
    before = ThreadAllocations();
    ASSERT_TRUE(SaveXMLDocumentToFile(good, file));
    const long saveAllocations = ThreadAllocations() - before;
    int failedSaves = 0;
    for (long n = 1; n <= saveAllocations; ++n) {
        SCOPED_TRACE(n);
        bool saved = true;
        FailAllocation(n);
        EXPECT_NO_THROW(saved = SaveXMLDocumentToFile(good, file));
        FailAllocation(0);
        failedSaves += !saved;
    }
    EXPECT_GT(failedSaves, 0);
}
