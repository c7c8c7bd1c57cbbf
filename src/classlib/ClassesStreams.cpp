// Streams: the abstract stream, handle and file streams, memory, resource and string streams.
#include "Classes.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

// Moves bytes between callers and files, heap memory or module resources through Read, Write and
// Seek. TStream builds size queries, checked transfers and copying on those three, so they work
// alike for handles and memory. Read and Write may report short counts or -1, which ReadBuffer and
// WriteBuffer turn into exceptions. Memory streams share a block, a size and a position between
// their calls, and reach files through a temporary TFileStream.
KV_REGISTER(TStream, c) {}
KV_REGISTER(THandleStream, c) {}
KV_REGISTER(TFileStream, c) {}
KV_REGISTER(TCustomMemoryStream, c) {}
KV_REGISTER(TMemoryStream, c) {}
KV_REGISTER(TResourceStream, c) {}

Int64 TStream::Size()
{
    Int64 pos = Seek(0, soCurrent);
    Int64 size = Seek(0, soEnd);
    Seek(pos, soBeginning);
    return size;
}

void TStream::SetSize(Int64) {}

void TStream::ReadBuffer(void* buffer, Integer count)
{
    // A short read fails just like -1, so a caller that gets past this has all its bytes.
    if (count != 0 && Read(buffer, count) != count)
        throw EReadError("Stream read error");
}

void TStream::WriteBuffer(const void* buffer, Integer count)
{
    if (count != 0 && Write(buffer, count) != count)
        throw EWriteError("Stream write error");
}

Int64 TStream::CopyFrom(TStream* source, Int64 count)
{
    // Zero means the whole source from its start; another count copies from where the source
    // stands.
    if (count == 0) {
        source->SetPosition(0);
        count = source->Size();
    }
    Int64 result = count;
    std::vector<char> buffer(static_cast<size_t>(std::min<Int64>(count, 0xF000)));
    while (count > 0) {
        // Each pass is capped by the buffer: 100000 bytes go as 61440 and then 38560. ReadBuffer
        // throws if the source runs dry, so the returned count is the full amount copied.
        Integer n = static_cast<Integer>(std::min<Int64>(count, static_cast<Int64>(buffer.size())));
        source->ReadBuffer(buffer.data(), n);
        WriteBuffer(buffer.data(), n);
        count -= n;
    }
    return result;
}

// ---------------------------------------------------------------------------------------------

Integer THandleStream::Read(void* buffer, Integer count)
{
    DWORD done = 0;
    // A negative count would turn into a huge DWORD, so it is refused first. At end of file
    // ReadFile succeeds with done at 0, which gives 0 rather than -1.
    if (count < 0 || !ReadFile(FHandle, buffer, static_cast<DWORD>(count), &done, nullptr))
        return -1;
    return static_cast<Integer>(done);
}

Integer THandleStream::Write(const void* buffer, Integer count)
{
    DWORD done = 0;
    if (count < 0 || !WriteFile(FHandle, buffer, static_cast<DWORD>(count), &done, nullptr))
        return -1;
    return static_cast<Integer>(done);
}

Int64 THandleStream::Seek(Int64 offset, TSeekOrigin origin)
{
    LARGE_INTEGER dist, result;
    dist.QuadPart = offset;
    // Indexed directly by TSeekOrigin, so the entries must stay in the order of its values.
    static const DWORD methods[] = {FILE_BEGIN, FILE_CURRENT, FILE_END};
    if (!SetFilePointerEx(FHandle, dist, &result, methods[origin]))
        return -1;
    return result.QuadPart;
}

void THandleStream::SetSize(Int64 size)
{
    // SetEndOfFile cuts or extends the file at the current pointer, so the seek must come first.
    // The position is left at the new end.
    Seek(size, soBeginning);
    if (!SetEndOfFile(FHandle))
        RaiseLastOSError();
}

// ---------------------------------------------------------------------------------------------

DWORD FileModeAccess(WORD mode)
{
    static const DWORD access[] = {GENERIC_READ, GENERIC_WRITE, GENERIC_READ | GENERIC_WRITE, 0};
    return access[mode & 3];
}

DWORD FileModeShare(WORD mode)
{
    static const DWORD share[] = {0, 0, FILE_SHARE_READ, FILE_SHARE_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE};
    // The sharing choice sits in bits 4 to 7: 0x20 gives index 2, which lets others read but not
    // write. Values above 4 fall back to no sharing.
    unsigned index = (mode & 0xF0) >> 4;
    return index < 5 ? share[index] : 0;
}

namespace {

AnsiString FullPathA(const WideString& name)
{
    wchar_t buffer[MAX_PATH];
    DWORD len = GetFullPathNameW(name.c_str(), MAX_PATH, buffer, nullptr);
    if (len == 0)
        return WideToAnsi(name);
    // On success the length excludes the terminating null, but for a buffer that is too small it
    // is the size needed, null included. The second call therefore passes len as its buffer size
    // and trims afterwards.
    if (len < MAX_PATH)
        return WideToAnsi(WideString(buffer, len));
    WideString big(len, L'\0');
    len = GetFullPathNameW(name.c_str(), len, big.data(), nullptr);
    big.resize(len);
    return WideToAnsi(big);
}

} // namespace

TFileStream::TFileStream(const WideString& fileName, WORD mode, DWORD) : THandleStream(INVALID_HANDLE_VALUE), FFileName(fileName)
{
    if (mode == fmCreate) {
        FHandle = CreateFileW(fileName.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
        if (FHandle == INVALID_HANDLE_VALUE) {
            // Saved at once, because building the message calls other system functions that may
            // change the last error.
            DWORD err = GetLastError();
            throw EFCreateError(Format("Cannot create file \"%s\". %s", FullPathA(fileName), SysErrorMessage(err)));
        }
    } else {
        FHandle = CreateFileW(fileName.c_str(), FileModeAccess(mode), FileModeShare(mode), nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
        if (FHandle == INVALID_HANDLE_VALUE) {
            DWORD err = GetLastError();
            throw EFOpenError(Format("Cannot open file \"%s\". %s", FullPathA(fileName), SysErrorMessage(err)));
        }
    }
}

TFileStream::TFileStream(const AnsiString& fileName, WORD mode, DWORD rights)
    : TFileStream(AnsiToWide(fileName), mode, rights)
{
}

TFileStream::~TFileStream()
{
    if (FHandle != INVALID_HANDLE_VALUE && FHandle != nullptr)
        CloseHandle(FHandle);
}

// ---------------------------------------------------------------------------------------------

Integer TCustomMemoryStream::Read(void* buffer, Integer count)
{
    // Seek does not clamp, so the position may lie outside the data, which reads as nothing. With
    // FSize 10 and FPosition 8, a request for 5 copies 2 bytes.
    if (count <= 0 || FPosition < 0 || FPosition >= FSize)
        return 0;
    Int64 n = std::min<Int64>(count, FSize - FPosition);
    std::memcpy(buffer, static_cast<char*>(FMemory) + FPosition, static_cast<size_t>(n));
    FPosition += n;
    return static_cast<Integer>(n);
}

Int64 TCustomMemoryStream::Seek(Int64 offset, TSeekOrigin origin)
{
    switch (origin) {
    case soBeginning: FPosition = offset; break;
    case soCurrent: FPosition += offset; break;
    case soEnd: FPosition = FSize + offset; break;
    }
    return FPosition;
}

void TCustomMemoryStream::SaveToStream(TStream* stream)
{
    if (FSize > 0)
        stream->WriteBuffer(FMemory, static_cast<Integer>(FSize));
}

void TCustomMemoryStream::SaveToFile(const WideString& fileName)
{
    TFileStream file(fileName, fmCreate);
    SaveToStream(&file);
}

TMemoryStream::~TMemoryStream()
{
    std::free(FMemory);
}

void TMemoryStream::SetCapacity(Int64 capacity)
{
    if (capacity == FCapacity)
        return;
    // Handled apart from realloc, whose result for size zero varies. FSize and FPosition are not
    // adjusted here, so callers must do that.
    if (capacity <= 0) {
        std::free(FMemory);
        FMemory = nullptr;
        FCapacity = 0;
        return;
    }
    // A failed realloc leaves the old block valid, so FMemory is replaced only after the check and
    // the contents survive the exception.
    void* p = std::realloc(FMemory, static_cast<size_t>(capacity));
    if (!p)
        throw EOutOfMemory("Out of memory while expanding memory stream");
    FMemory = p;
    FCapacity = capacity;
}

// Room for at least `needed` bytes: whole 8 KB blocks, and at least half as much again as now,
// so a stream written piece by piece is copied a bounded number of times.
static Int64 GrownCapacity(Int64 current, Int64 needed)
{
    // Rounds up to a multiple of 8192: with current 65536 and needed 65537, blocks is 73728, but
    // half as much again is 98304 and wins.
    Int64 blocks = (needed + 0x1FFF) & ~Int64(0x1FFF);
    return std::max(blocks, current + current / 2);
}

void TMemoryStream::SetSize(Int64 size)
{
    Int64 oldPosition = FPosition;
    if (size > FCapacity)
        SetCapacity(GrownCapacity(FCapacity, size));
    FSize = size;
    if (oldPosition > size)
        FPosition = size;
}

void TMemoryStream::Clear()
{
    SetCapacity(0);
    FSize = 0;
    FPosition = 0;
}

Integer TMemoryStream::Write(const void* buffer, Integer count)
{
    if (FPosition < 0 || count <= 0)
        return 0;
    Int64 end = FPosition + count;
    // With FSize 100 and FPosition 90, writing 20 bytes replaces 10 and adds 10. A write that ends
    // within the data leaves FSize as it was.
    if (end > FSize) {
        if (end > FCapacity)
            SetCapacity(GrownCapacity(FCapacity, end));
        FSize = end;
    }
    std::memcpy(static_cast<char*>(FMemory) + FPosition, buffer, static_cast<size_t>(count));
    FPosition = end;
    return count;
}

void TMemoryStream::LoadFromStream(TStream* stream)
{
    stream->SetPosition(0);
    Int64 size = stream->Size();
    SetSize(size);
    if (size > 0)
        stream->ReadBuffer(FMemory, static_cast<Integer>(size));
    FPosition = 0;
}

void TMemoryStream::LoadFromFile(const WideString& fileName)
{
    TFileStream file(fileName, fmOpenRead | fmShareDenyWrite);
    LoadFromStream(&file);
}

// ---------------------------------------------------------------------------------------------

TResourceStream::TResourceStream(HINSTANCE instance, const AnsiString& resName, const char* resType)
{
    Init(instance, resName.c_str(), resType, resName);
}

TResourceStream::TResourceStream(HINSTANCE instance, int resId, const char* resType)
{
    // MAKEINTRESOURCEA packs the number into a pointer that must not be read as text, so the
    // printable form travels separately for the error message.
    Init(instance, MAKEINTRESOURCEA(resId), resType, IntToStr(resId));
}

void TResourceStream::Init(HINSTANCE instance, const char* name, const char* type, const AnsiString& shownName)
{
    HRSRC info = FindResourceA(instance, name, type);
    if (!info)
        throw EResNotFound(Format("Resource %s not found", shownName));
    HGLOBAL data = LoadResource(instance, info);
    if (!data)
        throw EResNotFound(Format("Resource %s not found", shownName));
    SetPointer(LockResource(data), SizeofResource(instance, info));
}

Integer TResourceStream::Write(const void*, Integer)
{
    throw EStreamError("Can't write to a read-only resource stream");
}
