// Threads, synchronised calls to the main thread and the multi-reader, single-writer lock.
#include "Classes.h"

DWORD MainThreadID = GetCurrentThreadId();   // static initialisation runs on the loader's thread
std::function<void(TObject*, std::exception_ptr)> ApplicationHandleException;

namespace {

struct SyncRequest {
    std::function<void()> Method;
    std::exception_ptr Error;
    HANDLE Done;
};

struct SyncQueue {
    std::mutex Lock;
    std::deque<SyncRequest*> Pending;
    HANDLE Event = CreateEventA(nullptr, TRUE, FALSE, nullptr);   // set while requests wait
};

SyncQueue& Queue()
{
    static SyncQueue q;
    return q;
}

} // namespace

HANDLE SyncEvent()
{
    return Queue().Event;
}

bool CheckSynchronize(DWORD timeoutMs)
{
    if (GetCurrentThreadId() != MainThreadID)
        throw EThread(Format("CheckSynchronize called from thread $%x, which is NOT the main thread",
                             static_cast<unsigned>(GetCurrentThreadId())));
    SyncQueue& q = Queue();
    if (timeoutMs > 0)
        WaitForSingleObject(q.Event, timeoutMs);
    // One request at a time, the rest staying in the queue with the event set: a call may wait
    // for a thread whose own request comes later, which the wait then serves.
    size_t waiting;
    {
        std::lock_guard<std::mutex> g(q.Lock);
        waiting = q.Pending.size();
    }
    size_t ran = 0;
    for (; ran < waiting; ++ran) {
        SyncRequest* r;
        {
            std::lock_guard<std::mutex> g(q.Lock);
            if (q.Pending.empty())
                break;   // a nested run served the rest
            r = q.Pending.front();
            q.Pending.pop_front();
            if (q.Pending.empty())
                ResetEvent(q.Event);
        }
        try {
            r->Method();
        } catch (...) {
            r->Error = std::current_exception();
        }
        SetEvent(r->Done);
    }
    return ran > 0;
}

KV_REGISTER(TThread, c) {}

void TThread::Synchronize(const std::function<void()>& method)
{
    if (GetCurrentThreadId() == MainThreadID) {
        method();
        return;
    }
    SyncRequest request{method, nullptr, CreateEventA(nullptr, FALSE, FALSE, nullptr)};
    SyncQueue& q = Queue();
    {
        std::lock_guard<std::mutex> g(q.Lock);
        q.Pending.push_back(&request);
        SetEvent(q.Event);
    }
    PostWakeUp();
    WaitForSingleObject(request.Done, INFINITE);
    CloseHandle(request.Done);
    if (request.Error)
        std::rethrow_exception(request.Error);
}

TThread::TThread(bool createSuspended) : FCreateSuspended(createSuspended)
{
    FHandle = CreateThread(nullptr, 0, &TThread::ThreadProc, this, CREATE_SUSPENDED, &FThreadID);
    if (!FHandle)
        throw EThread(Format("Thread creation error: %s", SysErrorMessage(GetLastError())));
}

void TThread::AfterConstruction()
{
    if (!FCreateSuspended)
        Resume();
}

TThread::~TThread()
{
    // Descendants are already gone here; Free (BeforeDestruction) waits while they are whole.
    BeforeDestruction();
    if (FHandle)
        CloseHandle(FHandle);
}

void TThread::BeforeDestruction()
{
    // The owner frees the object, so its procedure must not free it too.
    FFreeOnTerminate = false;
    if (!FHandle || GetCurrentThreadId() == FThreadID)
        return;
    if (!FFinished) {
        Terminate();
        if (FSuspended)
            Resume();
    }
    WaitForHandle();
}

void TThread::Resume()
{
    DWORD previous = ResumeThread(FHandle);
    if (previous == static_cast<DWORD>(-1))
        throw EThread(Format("Thread Error: %s (%d)", SysErrorMessage(GetLastError()), static_cast<int>(GetLastError())));
    if (previous <= 1)
        FSuspended = false;
}

void TThread::Suspend()
{
    FSuspended = true;
    SuspendThread(FHandle);
}

void TThread::WaitForHandle()
{
    if (GetCurrentThreadId() != MainThreadID) {
        WaitForSingleObject(FHandle, INFINITE);
        return;
    }
    HANDLE handles[2] = {FHandle, SyncEvent()};
    for (;;) {
        DWORD r = MsgWaitForMultipleObjects(2, handles, FALSE, INFINITE, QS_SENDMESSAGE);
        if (r == WAIT_OBJECT_0)
            return;
        if (r == WAIT_OBJECT_0 + 1) {
            CheckSynchronize();
        } else if (r == WAIT_OBJECT_0 + 2) {
            MSG msg;
            PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE);   // serves messages sent to our windows
        } else if (r == WAIT_FAILED) {
            return;
        }
    }
}

DWORD TThread::WaitFor()
{
    WaitForHandle();
    DWORD code = 0;
    GetExitCodeThread(FHandle, &code);
    return code;
}

void TThread::DoTerminate()
{
    if (OnTerminate)
        Synchronize([this] { OnTerminate(this); });
}

DWORD TThread::Run(TThread* thread)
{
    if (!thread->FTerminated) {
        try {
            thread->Execute();
        } catch (...) {
            thread->FFatalException = std::current_exception();
        }
    }
    DWORD result = static_cast<DWORD>(thread->FReturnValue);
    try {
        thread->DoTerminate();
    } catch (...) {
        // An OnTerminate failure ends here; the thread still finishes normally.
    }
    thread->FFinished = true;
    // Read after DoTerminate, and taken atomically: an owner that frees the thread clears it
    // first, so the object is never freed twice.
    if (thread->FFreeOnTerminate.exchange(false))
        Free(thread);
    return result;
}

DWORD WINAPI TThread::ThreadProc(LPVOID param)
{
    return Run(static_cast<TThread*>(param));
}

// ---------------------------------------------------------------------------------------------

void TMultiReadExclusiveWriteSynchronizer::BeginRead()
{
    std::unique_lock<std::mutex> lock(FLock);
    DWORD id = GetCurrentThreadId();
    Holder& h = FHolders[id];
    if (h.Reads > 0 || h.Writes > 0) {
        ++h.Reads;   // nested: this thread already holds a lock, so it never waits
        return;
    }
    FChanged.wait(lock, [&] { return FWriter == 0 && FWaitingWriters == 0; });
    FHolders[id].Reads = 1;
    ++FReaders;
}

void TMultiReadExclusiveWriteSynchronizer::EndRead()
{
    std::lock_guard<std::mutex> lock(FLock);
    auto it = FHolders.find(GetCurrentThreadId());
    if (it == FHolders.end() || it->second.Reads == 0)
        return;
    Holder& h = it->second;
    if (--h.Reads == 0 && h.Writes == 0) {
        --FReaders;
        FHolders.erase(it);
        FChanged.notify_all();
    }
}

bool TMultiReadExclusiveWriteSynchronizer::BeginWrite()
{
    std::unique_lock<std::mutex> lock(FLock);
    DWORD id = GetCurrentThreadId();
    Holder& h = FHolders[id];
    if (FWriter == id) {
        ++h.Writes;
        return true;
    }
    // A reader that asks to write waits for the other readers only.
    int own = h.Reads > 0 ? 1 : 0;
    unsigned sequence = FWriteSequence;
    ++FWaitingWriters;
    FChanged.wait(lock, [&] { return FWriter == 0 && FReaders - own == 0; });
    --FWaitingWriters;
    FWriter = id;
    FHolders[id].Writes = 1;
    if (own)
        --FReaders;   // counted as the writer now; EndWrite gives the read count back
    return sequence == FWriteSequence++;
}

void TMultiReadExclusiveWriteSynchronizer::EndWrite()
{
    std::lock_guard<std::mutex> lock(FLock);
    DWORD id = GetCurrentThreadId();
    auto it = FHolders.find(id);
    if (FWriter != id || it == FHolders.end())
        return;
    Holder& h = it->second;
    if (--h.Writes > 0)
        return;
    FWriter = 0;
    if (h.Reads > 0)
        ++FReaders;   // still a reader of its own earlier read lock
    else
        FHolders.erase(it);
    FChanged.notify_all();
}
