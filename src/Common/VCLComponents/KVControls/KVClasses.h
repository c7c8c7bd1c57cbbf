// Small classes the component library builds on: a thread with a procedure of its own, a shared
// counted instance per class, an owning object list that reports every change, a list of
// method pointers, a file stream opened by a wide name, and a tokenizer for ANSI texts.
#pragma once

#include "Classes.h"

// ---------------------------------------------------------------------------------------------
// A thread that runs Execute on a thread procedure of its own.
//
// An exception escaping Execute becomes FatalException; one escaping OnTerminate goes to
// ApplicationHandleException (when set) and no further. With FreeOnTerminate the thread frees
// itself after DoTerminate. Freeing it from outside (Free) clears FreeOnTerminate, asks it to
// terminate, resumes it when suspended and waits on its handle, so the object is never freed
// while its procedure still uses it, and never twice.
class TKVThread : public TThread {
    KV_CLASS(TKVThread, TThread)
public:
    // The thread always begins suspended; New resumes it unless createSuspended.
    // EThread "Thread creation error: %s" when the system cannot begin it.
    explicit TKVThread(bool createSuspended);
    void BeforeDestruction() override;

protected:
    void DoTerminate() override;

private:
    static DWORD WINAPI ThreadProc(LPVOID param);
};

// ---------------------------------------------------------------------------------------------
// A class of which one instance is shared by everyone who asks for it.
//
//   TLanguageMgr* m = TSingleton::NewInstance<TLanguageMgr>();   // made on the first call
//   ...
//   m->FreeInstance();                                           // the last release frees it
//
// Each class has its own shared instance. It is made once (constructor and AfterConstruction
// run once) and destroyed once, at the release that brings RefCount to 0. Made and released on
// one thread (the user-interface thread); only the count is atomic.
class TSingleton : public TObject {
    KV_CLASS(TSingleton, TObject)
public:
    template <class T>
    static T* NewInstance();
    void FreeInstance();
    long RefCount() const { return FRefCount; }

protected:
    TSingleton() = default;
    ~TSingleton() override;

private:
    std::atomic<long> FRefCount{0};
    TSingleton** FSlot = nullptr;   // where the class keeps its shared instance
};

template <class T>
T* TSingleton::NewInstance()
{
    static_assert(std::is_base_of_v<TSingleton, T>, "NewInstance makes TSingleton classes only");
    static TSingleton* shared = nullptr;
    if (!shared) {
        T* made = New<T>();
        made->FSlot = &shared;
        shared = made;
    }
    ++shared->FRefCount;
    return static_cast<T*>(shared);
}

// ---------------------------------------------------------------------------------------------
// A pointer list that frees the objects it deletes when it owns them, and reports every change
// to OnNotify first: a deleted item is reported while it is still alive. Clearing and
// destroying the list delete every item, each reported.

using TKVListNotifyEvent = TMethod<void(void* Item, TListNotification Action)>;

class TKVObjectList : public TList {
    KV_CLASS(TKVObjectList, TList)
public:
    explicit TKVObjectList(bool ownsObjects) : FOwnsObjects(ownsObjects) {}
    ~TKVObjectList() override { Clear(); }

    int Add(TObject* item) { return TList::Add(item); }
    TObject* Items(int index) const { return static_cast<TObject*>(Get(index)); }
    bool OwnsObjects() const { return FOwnsObjects; }
    void SetOwnsObjects(bool v) { FOwnsObjects = v; }

    TKVListNotifyEvent OnNotify;

protected:
    void Notify(void* item, TListNotification action) override;

private:
    bool FOwnsObjects;
};

// ---------------------------------------------------------------------------------------------
// A list of method pointers that take the sender and a one-byte code.

using TKVEvent = TMethod<void(TObject* Sender, BYTE Code)>;

class TKVEventList : public TObject {
    KV_CLASS(TKVEventList, TObject)
public:
    int Count() const { return static_cast<int>(FItems.size()); }
    // 0 <= index < Count(); the caller keeps to that range.
    const TKVEvent& GetItem(int index) const { return FItems[static_cast<size_t>(index)]; }
    void Add(const TKVEvent& event) { FItems.push_back(event); }

private:
    std::vector<TKVEvent> FItems;
};

// ---------------------------------------------------------------------------------------------
// A file stream opened or created by a wide file name.

class TWideFileStream : public THandleStream {
    KV_CLASS(TWideFileStream, THandleStream)
public:
    // mode fmCreate (0xFFFF) creates or empties the file, else it is an open mode (access and
    // share part). EFCreateError "Cannot create file "%s". %s" or EFOpenError
    // "Cannot open file "%s". %s", naming the full path and the system's reason. rights is
    // not used.
    TWideFileStream(const WideString& fileName, WORD mode, DWORD rights = 0);
    ~TWideFileStream() override;
    const WideString& FileName() const { return FFileName; }

private:
    WideString FFileName;
};

// ---------------------------------------------------------------------------------------------
// The piece of s from pos (1-based) to the next character in delims; pos moves past that
// delimiter, or to the length of s + 1 at the end. Past the end: an empty text, pos unchanged.
AnsiString ExtractSubstr(const AnsiString& s, int& pos, const TSysCharSet& delims);
