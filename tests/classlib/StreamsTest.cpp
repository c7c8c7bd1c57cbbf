// Streams: file open and share modes, wide names, short transfers, memory and resources.
#include "ChildProcess.h"
#include "Classes.h"

#include <gtest/gtest.h>

namespace {

// The stream is a local, so it is gone before the function returns. The share-mode test depends on
// that: a handle still open from here would decide its cases instead of the first stream.
void WriteFile(const WideString& name, const AnsiString& bytes)
{
    TFileStream f(name, fmCreate);
    f.WriteBuffer(bytes.data(), static_cast<Integer>(bytes.size()));
}

} // namespace

TEST(TFileStream, ShareModesAsASecondHandleSeesThem)
{
    TTempFolder dir;
    WideString name = dir.Path() + L"share.bin";
    WriteFile(name, "data");
    struct Case {
        WORD first;
        WORD second;
        bool secondOpens;
    };
    // The second stream denies nothing, so the first one's share mode decides each row. In the
    // second row the first stream denies writing and the second asks to write, so it is refused;
    // in the sixth only reading is denied, so a write-only open succeeds. Compatibility mode and a
    // freshly created file both behave as exclusive.
    const Case cases[] = {
        {fmOpenRead | fmShareDenyWrite, fmOpenRead | fmShareDenyNone, true},
        {fmOpenRead | fmShareDenyWrite, fmOpenWrite | fmShareDenyNone, false},
        {fmOpenRead | fmShareExclusive, fmOpenRead | fmShareDenyNone, false},
        {fmOpenRead | fmShareDenyNone, fmOpenReadWrite | fmShareDenyNone, true},
        {fmOpenReadWrite | fmShareDenyRead, fmOpenRead | fmShareDenyNone, false},
        {fmOpenReadWrite | fmShareDenyRead, fmOpenWrite | fmShareDenyNone, true},
        {fmOpenRead | fmShareCompat, fmOpenRead | fmShareDenyNone, false},
        {fmCreate, fmOpenRead | fmShareDenyNone, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.first << " then " << c.second);
        // Lives until the end of the pass, so it overlaps the second open and is gone before the
        // next row starts.
        TFileStream first(name, c.first);
        bool opened = true;
        try {
            TFileStream second(name, c.second);
        } catch (const EFOpenError&) {
            // Only this type counts as a refusal; an exception of another type leaves the test and
            // fails it.
            opened = false;
        }
        EXPECT_EQ(opened, c.secondOpens);
    }
}

TEST(TFileStream, ErrorsNameTheFullPath)
{
    TTempFolder dir;
    try {
        TFileStream f(dir.Path() + L"missing.txt", fmOpenRead | fmShareDenyWrite);
        ADD_FAILURE();
    } catch (const EFOpenError& e) {
        AnsiString msg = e.what();
        EXPECT_EQ(msg.rfind("Cannot open file \"", 0), 0u) << msg;
        // The system's own error text follows the quoted path and varies with the system language,
        // so only the text up to the full stop is compared.
        EXPECT_NE(msg.find(WideToAnsi(dir.Path() + L"missing.txt") + "\". "), AnsiString::npos) << msg;
    }
    // Missing parent folders are not made on the way, and a failed create has its own exception
    // type.
    EXPECT_THROW(TFileStream(dir.Path() + L"no\\such\\folder\\x.txt", fmCreate), EFCreateError);
}

TEST(TFileStream, WideNamesOutsideTheAnsiCodePage)
{
    TTempFolder dir;
    // A Greek letter beside two CJK characters: in the Western code page each would become a
    // question mark, which no file name may contain.
    WideString name = dir.Path() + L"\u03A9\u65E5\u672C.txt";
    WriteFile(name, "omega");
    TFileStream f(name, fmOpenRead | fmShareDenyWrite);
    EXPECT_EQ(f.Size(), 5);
    char buf[5];
    f.ReadBuffer(buf, 5);
    EXPECT_EQ(AnsiString(buf, 5), "omega");
    try {
        // All five bytes are consumed, so even one more cannot be delivered; ReadBuffer raises
        // where Read would return a short count.
        f.ReadBuffer(buf, 1);
        ADD_FAILURE();
    } catch (const EReadError& e) {
        EXPECT_STREQ(e.what(), "Stream read error");
    }
}

TEST(TFileStream, SizePositionAndCopy)
{
    TTempFolder dir;
    WideString name = dir.Path() + L"copy.bin";
    {
        TFileStream f(name, fmCreate);
        f.WriteBuffer("0123456789", 10);
        // The ten bytes written leave the position at 10, past the new end; cutting the file to 4
        // has to pull it back to 4.
        f.SetSize(4);
        EXPECT_EQ(f.Size(), 4);
        EXPECT_EQ(f.Position(), 4);
    }
    TFileStream f(name, fmOpenRead);
    // From position 2 only two bytes remain, so the count of 4 below shows that the copy went back
    // to the start.
    f.SetPosition(2);
    TMemoryStream m;
    EXPECT_EQ(m.CopyFrom(&f, 0), 4);   // 0: everything from the start
    EXPECT_EQ(AnsiString(static_cast<char*>(m.Memory()), 4), "0123");
    f.SetPosition(1);
    TMemoryStream part;
    // A count other than 0 copies from the current position: bytes 1 and 2, leaving the source at
    // 3.
    part.CopyFrom(&f, 2);
    EXPECT_EQ(AnsiString(static_cast<char*>(part.Memory()), 2), "12");
    // Only one byte is left after position 3, so a request for 5 raises instead of copying less.
    EXPECT_THROW(part.CopyFrom(&f, 5), EReadError);
}

TEST(TMemoryStream, ReadWriteSeekAndGrow)
{
    TMemoryStream m;
    m.WriteBuffer("abc", 3);
    EXPECT_EQ(m.Size(), 3);
    EXPECT_EQ(m.Seek(0, soBeginning), 0);
    char buf[8] = {};
    EXPECT_EQ(m.Read(buf, 8), 3);
    EXPECT_EQ(m.Read(buf, 8), 0);
    // One before the end of 3 is position 2, so the next write replaces "c" and extends the stream
    // by two bytes, to 5.
    EXPECT_EQ(m.Seek(-1, soEnd), 2);
    m.WriteBuffer("XYZ", 3);
    EXPECT_EQ(m.Size(), 5);
    EXPECT_EQ(AnsiString(static_cast<char*>(m.Memory()), 5), "abXYZ");
    m.SetPosition(Int64(1) << 40);   // a 64-bit position far past the end reads nothing
    EXPECT_EQ(m.Read(buf, 1), 0);
    // The position is still far out at this point; shrinking brings it back to the new end.
    m.SetSize(2);
    EXPECT_EQ(m.Position(), 2);
    m.Clear();
    EXPECT_EQ(m.Size(), 0);
}

TEST(TResourceStream, ReadsAResourceOfTheProgram)
{
    TResourceStream r(GetModuleHandleA(nullptr), "KVTESTDATA", MAKEINTRESOURCEA(10));   // RT_RCDATA
    AnsiString text(static_cast<size_t>(r.Size()), '\0');
    r.ReadBuffer(text.data(), static_cast<Integer>(text.size()));
    EXPECT_EQ(text.substr(0, 8), "resource");
    EXPECT_THROW(r.Write("x", 1), EStreamError);
    try {
        TResourceStream missing(GetModuleHandleA(nullptr), "NOPE", MAKEINTRESOURCEA(10));
        ADD_FAILURE();
    } catch (const EResNotFound& e) {
        EXPECT_STREQ(e.what(), "Resource NOPE not found");
    }
}

TEST(TMemoryStream, GrowsGeometricallyWhenWrittenPieceByPiece)
{
    TMemoryStream m;
    std::vector<Int64> capacities;
    for (int i = 0; i < (1 << 20); ++i) {
        m.WriteBuffer("x", 1);
        // An entry is added only when the capacity differs from the last one, so the length of the
        // vector is the number of reallocations. Growing by one 8 KB block at a time would give
        // 128 entries for this megabyte.
        if (capacities.empty() || capacities.back() != m.Capacity())
            capacities.push_back(m.Capacity());
    }
    EXPECT_EQ(m.Size(), 1 << 20);
    // Whole 8 KB blocks, and each step half as much again: about twenty reallocations for a
    // megabyte instead of one per block.
    EXPECT_LT(capacities.size(), 30u);
    // The very first byte already reserves a whole block of 8192 bytes.
    EXPECT_EQ(capacities.front(), 0x2000);
}
