#include "KVClasses.h"

#include "WideFileUtils.h"

KV_REGISTER(TKVThread, c) {}
KV_REGISTER(TSingleton, c) {}
KV_REGISTER(TKVObjectList, c) {}
KV_REGISTER(TKVEventList, c) {}
KV_REGISTER(TWideFileStream, c) {}

// ---------------------------------------------------------------------------------------------

TKVThread::TKVThread(bool createSuspended) : TThread(createSuspended, TNoThread{})
{
    FHandle = CreateThread(nullptr, 0, &TKVThread::ThreadProc, this, CREATE_SUSPENDED, &FThreadID);
    if (!FHandle)
        throw EThread(Format("Thread creation error: %s", SysErrorMessage(GetLastError())));
}

void TKVThread::BeforeDestruction()
{
    // The owner frees the thread now: its procedure, which reads the flag only after
    // DoTerminate, must not free it as well. The base then waits on the thread's handle.
    SetFreeOnTerminate(false);
    inherited::BeforeDestruction();
}

void TKVThread::DoTerminate()
{
    try {
        inherited::DoTerminate();
    } catch (...) {
        if (ApplicationHandleException)
            ApplicationHandleException(this, std::current_exception());
    }
}

DWORD WINAPI TKVThread::ThreadProc(LPVOID param)
{
    // Execute (its exception kept as FatalException), DoTerminate, Finished, then the
    // self-freeing when FreeOnTerminate is still set. The waits of the class library watch the
    // thread's handle, so nothing further needs waking.
    return Run(static_cast<TKVThread*>(param));
}

// ---------------------------------------------------------------------------------------------

TSingleton::~TSingleton()
{
    // Freed some other way than by its last release: the class must not hand it out again.
    if (FSlot && *FSlot == this)
        *FSlot = nullptr;
}

void TSingleton::FreeInstance()
{
    if (--FRefCount == 0) {
        *FSlot = nullptr;
        Free(this);
    }
}

// ---------------------------------------------------------------------------------------------

void TKVObjectList::Notify(void* item, TListNotification action)
{
    if (OnNotify)
        OnNotify(item, action);
    if (FOwnsObjects && action == lnDeleted)
        Free(static_cast<TObject*>(item));
    TList::Notify(item, action);
}

// ---------------------------------------------------------------------------------------------

TWideFileStream::TWideFileStream(const WideString& fileName, WORD mode, DWORD)
    : THandleStream(INVALID_HANDLE_VALUE), FFileName(fileName)
{
    if (mode == fmCreate) {
        FHandle = WideFileCreate(fileName);
        if (FHandle == INVALID_HANDLE_VALUE) {
            DWORD err = GetLastError();
            throw EFCreateError(Format("Cannot create file \"%s\". %s", ExpandFileName(WideToAnsi(fileName)),
                                       SysErrorMessage(err)));
        }
    } else {
        FHandle = WideFileOpen(fileName, mode);
        if (FHandle == INVALID_HANDLE_VALUE) {
            DWORD err = GetLastError();
            throw EFOpenError(Format("Cannot open file \"%s\". %s", ExpandFileName(WideToAnsi(fileName)),
                                     SysErrorMessage(err)));
        }
    }
}

TWideFileStream::~TWideFileStream()
{
    if (FHandle != INVALID_HANDLE_VALUE && FHandle != nullptr)
        CloseHandle(FHandle);
}

// ---------------------------------------------------------------------------------------------

AnsiString ExtractSubstr(const AnsiString& s, int& pos, const TSysCharSet& delims)
{
    int len = static_cast<int>(s.size());
    if (pos < 1 || pos > len)
        return {};
    int i = pos;
    while (i <= len && !delims.Contains(s[static_cast<size_t>(i) - 1]))
        ++i;
    // i is the delimiter's position, or length + 1 when none was found.
    AnsiString result = s.substr(static_cast<size_t>(pos) - 1, static_cast<size_t>(i - pos));
    pos = i > len ? len + 1 : i + 1;
    return result;
}
