// The COM stream adapters: positions relative to the base, Stat, SetSize, CopyTo in pieces and
// with short writes, result codes for failing streams, and TOleStream's errors.
#include "ComObj.h"
#include "GDIPOBJ.h"
#include "TestStreams.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// An IStream target for CopyTo that takes at most `limit` bytes of each write.
class TShortTarget : public IStream {
public:
    ULONG Limit;
    ULONGLONG Taken = 0;
    // Counted so a test can tell a copy that gave up after one short write from one that tried
    // again.
    int Writes = 0;
    explicit TShortTarget(ULONG limit) : Limit(limit) {}
    // No interface is offered, and the output is cleared as COM requires on failure.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** ppv) override { *ppv = nullptr; return E_NOINTERFACE; }
    // The count is a constant because the target lives on the test's stack, so Release must not
    // delete it.
    ULONG STDMETHODCALLTYPE AddRef() override { return 1; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }
    HRESULT STDMETHODCALLTYPE Read(void*, ULONG, ULONG*) override { return E_NOTIMPL; }
    // A short write still returns S_OK, so the caller learns of it only by comparing written with
    // cb: with Limit 1000, a 1 MiB write reports 1000.
    HRESULT STDMETHODCALLTYPE Write(const void*, ULONG cb, ULONG* written) override
    {
        ++Writes;
        ULONG n = std::min(cb, Limit);
        Taken += n;
        *written = n;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Seek(LARGE_INTEGER, DWORD, ULARGE_INTEGER*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetSize(ULARGE_INTEGER) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE CopyTo(IStream*, ULARGE_INTEGER, ULARGE_INTEGER*, ULARGE_INTEGER*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Commit(DWORD) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE Revert() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE Stat(STATSTG*, DWORD) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Clone(IStream**) override { return E_NOTIMPL; }
};

// An adapter with a counted reference held for the test.
struct TAdapter {
    TGPStreamAdapter* A;
    // The object starts out with a reference taken here and given back in the destructor. With
    // soReference the stream must outlive the adapter, so tests declare the stream first.
    TAdapter(TStream* s, TGPStreamAdapter::TOwnership o) : A(new TGPStreamAdapter(s, o)) { A->AddRef(); }
    ~TAdapter() { A->Release(); }
    TGPStreamAdapter* operator->() const { return A; }
};

// Signed, since seek moves can be negative. Count below is the unsigned counterpart for sizes, and
// it also prefills outputs with a known value.
LARGE_INTEGER Move(LONGLONG v)
{
    LARGE_INTEGER m;
    m.QuadPart = v;
    return m;
}

ULARGE_INTEGER Count(ULONGLONG v)
{
    ULARGE_INTEGER c;
    c.QuadPart = v;
    return c;
}

} // namespace

TEST(TGPStreamAdapter, SeeksCountFromTheBasePosition)
{
    TMemoryStream s;
    s.SetSize(300);
    // The position must be set before the adapter is made: 100 becomes its base, so its offset 0
    // is stream byte 100 and its length is 300 - 100 = 200.
    s.SetPosition(100);
    TAdapter a(&s, TGPStreamAdapter::soReference);
    struct Case {
        LONGLONG move;
        DWORD origin;
        HRESULT result;
        Int64 streamPos;
        ULONGLONG reported;
    };
    // The rows share one stream and depend on their order. From 150, a move of -20 gives 130,
    // reported as 30; from the end, 300 - 10 = 290 is reported as 190. Origin 3 lies past
    // STREAM_SEEK_END (2), so both the stream and the caller's output stay as they were.
    const Case cases[] = {
        {0, STREAM_SEEK_SET, S_OK, 100, 0},
        {50, STREAM_SEEK_SET, S_OK, 150, 50},
        {-20, STREAM_SEEK_CUR, S_OK, 130, 30},
        {-10, STREAM_SEEK_END, S_OK, 290, 190},
        {5, 3, STG_E_INVALIDFUNCTION, 290, 12345},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.move);
        ULARGE_INTEGER pos = Count(12345);
        EXPECT_EQ(a->Seek(Move(c.move), c.origin, &pos), c.result);
        EXPECT_EQ(s.Position(), c.streamPos);
        EXPECT_EQ(pos.QuadPart, c.reported);
    }
    // The output position is optional.
    EXPECT_EQ(a->Seek(Move(0), STREAM_SEEK_SET, nullptr), S_OK);

    STATSTG st;
    std::memset(&st, 0xCD, sizeof st);   // garbage from the caller
    EXPECT_EQ(a->Stat(&st, STATFLAG_DEFAULT), S_OK);
    EXPECT_EQ(st.type, DWORD(STGTY_STREAM));
    // Counted from the base, so 200 and not 300.
    EXPECT_EQ(st.cbSize.QuadPart, 200u);
    EXPECT_EQ(st.pwcsName, nullptr);
    EXPECT_EQ(st.grfMode, 0u);
    EXPECT_EQ(st.grfLocksSupported, DWORD(LOCK_WRITE));
    EXPECT_TRUE(IsEqualGUID(st.clsid, GUID_NULL));

    // The new size is relative to the base too: 100 + 50 leaves a stream of 150 bytes.
    EXPECT_EQ(a->SetSize(Count(50)), S_OK);
    EXPECT_EQ(s.Size(), 150);
    UINT bytes = 0;
    EXPECT_EQ(a->CountBytes(&bytes), S_OK);
    EXPECT_EQ(bytes, 150u);   // the whole stream
    EXPECT_EQ(a->Commit(0), S_OK);
    EXPECT_EQ(a->Revert(), STG_E_REVERTED);
    EXPECT_EQ(a->LockRegion(Count(0), Count(1), 0), STG_E_INVALIDFUNCTION);
    EXPECT_EQ(a->UnlockRegion(Count(0), Count(1), 0), STG_E_INVALIDFUNCTION);
    // Starts as a non-null junk value so the check below can see Clone clear it.
    IStream* clone = reinterpret_cast<IStream*>(1);
    EXPECT_EQ(a->Clone(&clone), E_NOTIMPL);
    EXPECT_EQ(clone, nullptr);
}

TEST(TGPStreamAdapter, ReadsWritesAndLocksBytes)
{
    TStringStream s("0123456789");
    TAdapter a(&s, TGPStreamAdapter::soReference);
    char buf[8] = {};
    ULONG n = 99;
    // A null buffer is refused before the stream is touched: the count drops from 99 to 0 and the
    // position stays put.
    EXPECT_EQ(a->Read(nullptr, 4, &n), STG_E_INVALIDPOINTER);
    EXPECT_EQ(n, 0u);
    EXPECT_EQ(s.Position(), 0);
    EXPECT_EQ(a->Read(buf, 4, &n), S_OK);
    EXPECT_EQ(n, 4u);
    EXPECT_EQ(AnsiString(buf, 4), "0123");
    // Reading and writing share one position, so the write lands at 4 and replaces "45" without
    // changing the length.
    EXPECT_EQ(a->Write("ab", 2, &n), S_OK);
    EXPECT_EQ(n, 2u);
    EXPECT_EQ(s.DataString(), "0123ab6789");
    EXPECT_EQ(a->Write(nullptr, 2, &n), STG_E_INVALIDPOINTER);

    // LockBytes hands over what could be read and says when that was short.
    const VOID* block = nullptr;
    // The arguments are count, then offset: 3 bytes from offset 2 of "0123ab6789" are "23a".
    EXPECT_EQ(a->LockBytes(3, 2, &block), S_OK);
    EXPECT_EQ(AnsiString(static_cast<const char*>(block), 3), "23a");
    EXPECT_EQ(s.Position(), 6);   // restored
    EXPECT_EQ(a->UnlockBytes(block, 3, 2), S_OK);
    // Only 3 bytes follow offset 7, so the 6-byte block holds "789" and three zeros. The string is
    // compared with an explicit length because of those zeros.
    EXPECT_EQ(a->LockBytes(6, 7, &block), S_FALSE);
    EXPECT_EQ(AnsiString(static_cast<const char*>(block), 6), AnsiString("789\0\0\0", 6));
    a->UnlockBytes(block, 6, 7);

    IUnknown* unk = nullptr;
    EXPECT_EQ(a->QueryInterface(IID_IImageBytes, reinterpret_cast<void**>(&unk)), S_OK);
    // A successful query hands out a counted reference, which has to be given back; the refused
    // one below hands out none.
    unk->Release();
    EXPECT_EQ(a->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&unk)), E_NOINTERFACE);
}

TEST(TGPStreamAdapter, CopiesInPiecesAndStopsAtAShortWrite)
{
    // Twice the 1 MiB piece size, so the full copy needs more than one piece.
    const size_t size = 2 * 1024 * 1024;
    TMemoryStream source;
    source.SetSize(static_cast<Int64>(size));
    for (size_t i = 0; i < size; ++i)
        static_cast<BYTE*>(source.Memory())[i] = static_cast<BYTE>(i * 7);
    {
        TAdapter a(&source, TGPStreamAdapter::soReference);
        // Not deleted here, as the owning adapter t frees it. That is why the target is inspected
        // while t is still in scope.
        TMemoryStream* target = new TMemoryStream;
        TAdapter t(target, TGPStreamAdapter::soOwned);
        ULARGE_INTEGER read = Count(0), written = Count(0);
        // Asks for 3 MiB from a 2 MiB source: reaching the end early is a success, and the counts
        // show what was really moved.
        EXPECT_EQ(a->CopyTo(t.A, Count(3 * 1024 * 1024), &read, &written), S_OK);
        EXPECT_EQ(read.QuadPart, size);
        EXPECT_EQ(written.QuadPart, size);
        ASSERT_EQ(target->Size(), Int64(size));
        EXPECT_EQ(std::memcmp(target->Memory(), source.Memory(), size), 0);
    }
    // The first copy left the source at its end. Without the rewind the new adapter would take
    // that as its base and have nothing to copy.
    source.SetPosition(0);
    TAdapter a(&source, TGPStreamAdapter::soReference);
    TShortTarget shortTarget(1000);
    ULARGE_INTEGER read = Count(0), written = Count(0);
    // The first 1 MiB piece is read but only 1000 bytes are accepted, so the copy ends with an
    // error after one write. Both counts are still reported.
    EXPECT_EQ(a->CopyTo(&shortTarget, Count(size), &read, &written), E_FAIL);
    EXPECT_EQ(shortTarget.Writes, 1);
    EXPECT_EQ(read.QuadPart, 1024u * 1024u);   // the first piece, counted
    EXPECT_EQ(written.QuadPart, 1000u);
}

TEST(TGPStreamAdapter, FailingStreamsGiveResultCodesNotExceptions)
{
    // A stream that fails only after the adapter exists.
    class TLateFailing : public TMemoryStream {
    public:
        // Stays off while the adapter is constructed, so that only the calls under test meet the
        // exceptions.
        bool Fail = false;
        Integer Read(void* b, Integer c) override { if (Fail) throw EReadError("Stream read error"); return TMemoryStream::Read(b, c); }
        Integer Write(const void* b, Integer c) override { if (Fail) throw EWriteError("Stream write error"); return TMemoryStream::Write(b, c); }
        Int64 Seek(Int64 o, TSeekOrigin w) override { if (Fail) throw EStreamError("no seeking"); return TMemoryStream::Seek(o, w); }
        void SetSize(Int64 s) override { if (Fail) throw EStreamError("no sizing"); TMemoryStream::SetSize(s); }
        Int64 Size() override { if (Fail) throw EStreamError("no size"); return TMemoryStream::Size(); }
    } late;
    TAdapter a(&late, TGPStreamAdapter::soReference);
    late.Fail = true;
    char buf[4];
    ULONG n = 7;
    // The exceptions must not cross the COM boundary. Each method turns them into its own result
    // code, so callers can't expect one common value.
    EXPECT_EQ(a->Read(buf, 4, &n), STG_E_READFAULT);
    EXPECT_EQ(n, 0u);
    EXPECT_EQ(a->Write(buf, 4, &n), STG_E_CANTSAVE);
    EXPECT_EQ(a->Seek(Move(0), STREAM_SEEK_SET, nullptr), STG_E_INVALIDPOINTER);
    EXPECT_EQ(a->SetSize(Count(1)), E_UNEXPECTED);
    STATSTG st{};
    EXPECT_EQ(a->Stat(&st, 0), E_UNEXPECTED);
    TShortTarget target(10);
    ULARGE_INTEGER read = Count(9), written = Count(9);
    // The failure comes before any piece is read, so the preset 9 is replaced by 0.
    EXPECT_EQ(a->CopyTo(&target, Count(10), &read, &written), E_UNEXPECTED);
    EXPECT_EQ(read.QuadPart, 0u);
    UINT count = 5;
    EXPECT_EQ(a->CountBytes(&count), E_UNEXPECTED);
    // Non-null at first, to show that a failed lock clears the caller's pointer.
    const VOID* block = reinterpret_cast<const VOID*>(1);
    EXPECT_EQ(a->LockBytes(4, 0, &block), STG_E_READFAULT);
    EXPECT_EQ(block, nullptr);
}

TEST(TOleStream, ReadsThroughAnIStreamAndRaisesItsFailures)
{
    TStringStream s("abcdef");
    TAdapter a(&s, TGPStreamAdapter::soReference);
    {
        // The calls go from TOleStream through the adapter to the string stream, so both
        // directions of the wrapping are exercised. The inner scope ends the wrapper before the
        // adapter.
        TOleStream ole(a.A);
        EXPECT_EQ(ole.Size(), 6);
        ole.SetPosition(2);
        char buf[3];
        EXPECT_EQ(ole.Read(buf, 3), 3);
        EXPECT_EQ(AnsiString(buf, 3), "cde");
        // The read of 3 bytes from position 2 ended at 5, so this replaces the final "f".
        EXPECT_EQ(ole.Write("Z", 1), 1);
        EXPECT_EQ(s.DataString(), "abcdeZ");
        // The class library's one OLE error, with the failing code: the browser's handlers and
        // the imaging code catch the same class.
        try {
            // An origin outside the valid three travels down to the adapter, whose
            // STG_E_INVALIDFUNCTION comes back as an exception.
            ole.Seek(1, static_cast<TSeekOrigin>(3));
            ADD_FAILURE() << "no exception";
        } catch (const EOleError& e) {
            // Caught by the base class, as callers do; the cast reaches the derived class that
            // carries the code.
            auto* sys = dynamic_cast<const EOleSysError*>(&e);
            ASSERT_NE(sys, nullptr);
            EXPECT_EQ(sys->ErrorCode, STG_E_INVALIDFUNCTION);
            EXPECT_STREQ(e.ClassName(), "EOleSysError");
            EXPECT_FALSE(e.Message().empty());
        }
    }
    EXPECT_THROW(CheckHResult(E_FAIL), EOleSysError);
    // S_FALSE is a success code, and only failing codes raise.
    EXPECT_NO_THROW(CheckHResult(S_FALSE));
}
