// COM stream adapters: a class-library stream as GDI+'s IStream and IImageBytes, and an IStream
// as a class-library stream. COM methods return result codes; no exception leaves them.
#include "GDIPOBJ.h"

#include <cstring>

// Lets streams cross between GDI+ and the class library in both directions. TGPStreamAdapter
// forwards COM calls to a wrapped TStream, turning its results and exceptions into HRESULTs, while
// TOleStream forwards class-library calls to an IStream and turns failure codes into exceptions
// through CheckHResult. On the adapter, IStream and IImageBytes share the one position of the
// wrapped stream but count differently: IStream offsets start at FBasePosition, IImageBytes
// offsets at the stream's very beginning. The adapter's lifetime follows its reference count, and
// the wrapped stream goes with it only under soOwned.
KV_REGISTER(TGPStreamAdapter, c) {}
KV_REGISTER(TOleStream, c) {}

// The stream must not be null, as its position is read here. The count starts at zero, so the
// creator has to take a reference; a first AddRef and Release pair by anyone else would free the
// adapter.
TGPStreamAdapter::TGPStreamAdapter(TStream* stream, TOwnership ownership)
    : FStream(stream), FOwnership(ownership), FBasePosition(stream->Position())
{
}

TGPStreamAdapter::~TGPStreamAdapter()
{
    if (FOwnership == soOwned)
        Free(FStream);
}

HRESULT STDMETHODCALLTYPE TGPStreamAdapter::QueryInterface(REFIID riid, void** ppv)
{
    if (!ppv)
        return E_POINTER;
    // IUnknown is answered with the IStream pointer each time, because COM compares IUnknown
    // pointers to tell whether two interfaces belong to one object. The casts matter: each
    // interface base has its own address within the object.
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IStream) || IsEqualIID(riid, IID_ISequentialStream))
        *ppv = static_cast<IStream*>(this);
    else if (IsEqualIID(riid, IID_IImageBytes))
        *ppv = static_cast<IImageBytes*>(this);
    else {
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
}

ULONG STDMETHODCALLTYPE TGPStreamAdapter::AddRef() { return ++FRefCount; }

ULONG STDMETHODCALLTYPE TGPStreamAdapter::Release()
{
    // The new count is kept in a local, since the object and its FRefCount are gone once Free has
    // run.
    ULONG n = --FRefCount;
    if (n == 0) {
        try {
            Free(this);
        } catch (...) {
        }
    }
    return n;
}

// IImageBytes: offsets and sizes count over the whole wrapped stream.

HRESULT STDMETHODCALLTYPE TGPStreamAdapter::CountBytes(UINT* pcb)
{
    if (!pcb)
        return E_POINTER;
    try {
        *pcb = static_cast<UINT>(FStream->Size());
        return S_OK;
    } catch (...) {
        *pcb = 0;
        return E_UNEXPECTED;
    }
}

// Hands out a copy in a block of its own, so the block stays valid whatever happens to the stream,
// and changes to it never reach the stream. UnlockBytes frees it. Asking for 100 bytes where 30
// remain gives those 30, then 70 zeros, and S_FALSE.
HRESULT STDMETHODCALLTYPE TGPStreamAdapter::LockBytes(UINT cb, ULONG ulOffset, const VOID** ppvBytes)
{
    if (!ppvBytes)
        return E_POINTER;
    *ppvBytes = nullptr;
    // A request for zero bytes still allocates one, so that a null result can only mean lack of
    // memory.
    BYTE* block = static_cast<BYTE*>(CoTaskMemAlloc(cb ? cb : 1));
    if (!block)
        return E_OUTOFMEMORY;
    try {
        // The position is put back after the read, because IStream callers go on reading from it.
        Int64 position = FStream->Position();
        FStream->SetPosition(ulOffset);
        Integer got = FStream->Read(block, static_cast<Integer>(cb));
        FStream->SetPosition(position);
        got = std::max<Integer>(got, 0);
        // Only read bytes are handed over: the rest of the block is zero and a short read says so.
        std::memset(block + got, 0, cb - static_cast<UINT>(got));
        *ppvBytes = block;
        return static_cast<UINT>(got) == cb ? S_OK : S_FALSE;
    } catch (...) {
        CoTaskMemFree(block);
        return STG_E_READFAULT;
    }
}

HRESULT STDMETHODCALLTYPE TGPStreamAdapter::UnlockBytes(const VOID* pvBytes, UINT, ULONG)
{
    CoTaskMemFree(const_cast<VOID*>(pvBytes));
    return S_OK;
}

// IStream

HRESULT STDMETHODCALLTYPE TGPStreamAdapter::Read(void* pv, ULONG cb, ULONG* pcbRead)
{
    if (pcbRead)
        *pcbRead = 0;
    if (!pv)
        return STG_E_INVALIDPOINTER;
    try {
        // Integer is signed, so larger requests are cut to 0x7FFFFFFF rather than turning
        // negative. A short read still returns S_OK; the caller learns of it from pcbRead.
        Integer got = FStream->Read(pv, static_cast<Integer>(std::min<ULONG>(cb, 0x7FFFFFFF)));
        if (got < 0)
            return STG_E_READFAULT;
        if (pcbRead)
            *pcbRead = static_cast<ULONG>(got);
        return S_OK;
    } catch (...) {
        return STG_E_READFAULT;
    }
}

HRESULT STDMETHODCALLTYPE TGPStreamAdapter::Write(const void* pv, ULONG cb, ULONG* pcbWritten)
{
    if (pcbWritten)
        *pcbWritten = 0;
    if (!pv)
        return STG_E_INVALIDPOINTER;
    try {
        Integer put = FStream->Write(pv, static_cast<Integer>(std::min<ULONG>(cb, 0x7FFFFFFF)));
        if (put < 0)
            return STG_E_CANTSAVE;
        if (pcbWritten)
            *pcbWritten = static_cast<ULONG>(put);
        return S_OK;
    } catch (...) {
        return STG_E_CANTSAVE;
    }
}

// With a base of 100, a move to 20 from the start goes to 120 in the wrapped stream and is
// reported as 20. Moves from the current position or the end need no base, since both places are
// the same in either count; only the reported position is shifted.
HRESULT STDMETHODCALLTYPE TGPStreamAdapter::Seek(LARGE_INTEGER dlibMove, DWORD dwOrigin, ULARGE_INTEGER* plibNewPosition)
{
    if (dwOrigin > STREAM_SEEK_END)
        return STG_E_INVALIDFUNCTION;
    try {
        Int64 pos;
        switch (dwOrigin) {
        case STREAM_SEEK_SET: pos = FStream->Seek(FBasePosition + dlibMove.QuadPart, soBeginning); break;
        case STREAM_SEEK_CUR: pos = FStream->Seek(dlibMove.QuadPart, soCurrent); break;
        default: pos = FStream->Seek(dlibMove.QuadPart, soEnd); break;
        }
        if (plibNewPosition)
            plibNewPosition->QuadPart = static_cast<ULONGLONG>(pos - FBasePosition);
        return S_OK;
    } catch (...) {
        return STG_E_INVALIDPOINTER;
    }
}

HRESULT STDMETHODCALLTYPE TGPStreamAdapter::SetSize(ULARGE_INTEGER libNewSize)
{
    try {
        Int64 wanted = static_cast<Int64>(libNewSize.QuadPart);
        FStream->SetSize(wanted + FBasePosition);
        // The size is read back, so a stream that settles on another size without raising is
        // reported as a failure.
        return FStream->Size() - FBasePosition == wanted ? S_OK : E_FAIL;
    } catch (...) {
        return E_UNEXPECTED;
    }
}

HRESULT STDMETHODCALLTYPE TGPStreamAdapter::CopyTo(IStream* pstm, ULARGE_INTEGER cb, ULARGE_INTEGER* pcbRead,
                                                    ULARGE_INTEGER* pcbWritten)
{
    HRESULT result = S_OK;
    ULONGLONG totalRead = 0, totalWritten = 0;
    try {
        // The buffer holds at most 1 MB. Copying 3 MB from a stream with 2.5 MB left takes reads
        // of 1, 1 and 0.5 MB; the next read gives nothing, and the copy ends with S_OK and 2.5 MB
        // in both totals.
        const ULONGLONG bufferSize = std::min<ULONGLONG>(cb.QuadPart, 0x100000);
        std::vector<BYTE> buffer(static_cast<size_t>(bufferSize));
        ULONGLONG remaining = cb.QuadPart;
        bool atEnd = false;
        while (remaining > 0 && result == S_OK && !atEnd) {
            ULONGLONG pass = std::min<ULONGLONG>(remaining, 0x7FFFFFFF);
            while (pass > 0 && result == S_OK) {
                Integer want = static_cast<Integer>(std::min<ULONGLONG>(pass, bufferSize));
                Integer got = FStream->Read(buffer.data(), want);
                if (got <= 0) {
                    atEnd = true;
                    break;
                }
                totalRead += static_cast<ULONGLONG>(got);
                ULONG written = 0;
                result = pstm->Write(buffer.data(), static_cast<ULONG>(got), &written);
                totalWritten += written;
                // A target may accept fewer bytes and still return S_OK; going on would leave a
                // gap in the copy.
                if (result == S_OK && written < static_cast<ULONG>(got))
                    result = E_FAIL;
                pass -= static_cast<ULONGLONG>(got);
                remaining -= static_cast<ULONGLONG>(got);
            }
        }
    } catch (...) {
        result = E_UNEXPECTED;
    }
    // Set on failure too, so the caller can see how far the copy came.
    if (pcbWritten)
        pcbWritten->QuadPart = totalWritten;
    if (pcbRead)
        pcbRead->QuadPart = totalRead;
    return result;
}

HRESULT STDMETHODCALLTYPE TGPStreamAdapter::Commit(DWORD) { return S_OK; }

HRESULT STDMETHODCALLTYPE TGPStreamAdapter::Revert() { return STG_E_REVERTED; }

HRESULT STDMETHODCALLTYPE TGPStreamAdapter::LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD)
{
    return STG_E_INVALIDFUNCTION;
}

HRESULT STDMETHODCALLTYPE TGPStreamAdapter::UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD)
{
    return STG_E_INVALIDFUNCTION;
}

HRESULT STDMETHODCALLTYPE TGPStreamAdapter::Stat(STATSTG* pstatstg, DWORD)
{
    if (!pstatstg)
        return S_OK;
    try {
        // Every field is written: the stream has no name, and the caller's memory is not echoed.
        std::memset(pstatstg, 0, sizeof *pstatstg);
        pstatstg->type = STGTY_STREAM;
        pstatstg->cbSize.QuadPart = static_cast<ULONGLONG>(FStream->Size() - FBasePosition);
        pstatstg->grfLocksSupported = LOCK_WRITE;
        return S_OK;
    } catch (...) {
        return E_UNEXPECTED;
    }
}

// The out pointer is cleared so that a caller ignoring the result doesn't release a stray pointer.
HRESULT STDMETHODCALLTYPE TGPStreamAdapter::Clone(IStream** ppstm)
{
    if (ppstm)
        *ppstm = nullptr;
    return E_NOTIMPL;
}

// ---------------------------------------------------------------------------------------------

void CheckHResult(HRESULT hr)
{
    OleCheck(hr);
}

TOleStream::TOleStream(IStream* stream) : FStream(stream)
{
    if (FStream)
        FStream->AddRef();
}

TOleStream::~TOleStream()
{
    if (FStream)
        FStream->Release();
}

Integer TOleStream::Read(void* buffer, Integer count)
{
    ULONG got = 0;
    // A negative count is treated as zero, as it would become a huge ULONG. Success codes such as
    // S_FALSE pass the check, so a short read shows only in the returned count.
    CheckHResult(FStream->Read(buffer, static_cast<ULONG>(std::max<Integer>(count, 0)), &got));
    return static_cast<Integer>(got);
}

Integer TOleStream::Write(const void* buffer, Integer count)
{
    ULONG put = 0;
    CheckHResult(FStream->Write(buffer, static_cast<ULONG>(std::max<Integer>(count, 0)), &put));
    return static_cast<Integer>(put);
}

Int64 TOleStream::Seek(Int64 offset, TSeekOrigin origin)
{
    LARGE_INTEGER move;
    move.QuadPart = offset;
    ULARGE_INTEGER pos{};
    // The cast needs TSeekOrigin to number its values as STREAM_SEEK_SET, STREAM_SEEK_CUR and
    // STREAM_SEEK_END do: 0, 1 and 2.
    CheckHResult(FStream->Seek(move, static_cast<DWORD>(origin), &pos));
    return static_cast<Int64>(pos.QuadPart);
}
