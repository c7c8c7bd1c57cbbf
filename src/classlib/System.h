// The root of the class library: objects with class information, message dispatch by number,
// reference-counted interfaces with weak links, and method pointers (the event type).
#pragma once

#include "SysUtils.h"

#include <atomic>
#include <cstring>
#include <functional>
#include <memory>
#include <typeindex>
#include <utility>
#include <vector>

class TObject;
struct TClassInfo;
struct TPublishedTable;
using TClass = const TClassInfo*;

// A window or component message as the handlers see it; Result is what the sender gets back.
struct TMessage {
    UINT Msg;
    WPARAM WParam;
    LPARAM LParam;
    LRESULT Result;
};

using TMessageHandler = std::function<void(TObject*, TMessage&)>;

// What the class library knows of a class: its name, its parent, how to make one, its message
// handlers and its published members.
struct TClassInfo {
    const char* Name = "";
    TClass Parent = nullptr;
    // Makes an instance; the argument is the owner of a component or the collection of a
    // collection item, and unused otherwise. Null for classes that cannot be made by name.
    TObject* (*Construct)(TObject* arg) = nullptr;
    std::vector<std::pair<UINT, TMessageHandler>> Messages;  // sorted by message number
    TPublishedTable* Published = nullptr;                     // owned, built once

    bool InheritsFrom(TClass other) const;
    // The handler for `msg` in this class or the nearest base that has one.
    const TMessageHandler* FindMessage(UINT msg) const;
};

// The class registry: every class whose StaticClass() has run, found by name (any case).
void RegisterClass(TClass cls);
TClass FindClass(std::string_view name);   // EClassNotFound "Class %s not found"
TClass GetClass(std::string_view name);    // nullptr when unknown

class TObject {
public:
    using inherited = void;
    TObject() = default;
    TObject(const TObject&) = delete;
    TObject& operator=(const TObject&) = delete;
    virtual ~TObject() = default;

    static TClass StaticClass();
    virtual TClass ClassType() const { return StaticClass(); }
    AnsiString ClassName() const { return ClassType()->Name; }
    bool InheritsFrom(TClass cls) const { return ClassType()->InheritsFrom(cls); }

    // Runs the handler registered for Message.Msg in this class or a base class; without one,
    // DefaultHandler.
    virtual void Dispatch(TMessage& message);
    virtual void DefaultHandler(TMessage&) {}

    // Called once the constructor of the most derived class has finished (by New), and just
    // before the destructor runs (by Free): work that needs the whole object, such as starting a
    // thread or telling an owner's other components, goes here.
    virtual void AfterConstruction() {}
    virtual void BeforeDestruction() {}
};

inline void Free(TObject* obj);

// Runs the AfterConstruction of an object just made with new (or by a class's Construct);
// the object is freed (BeforeDestruction included) when that raises.
template <class T>
T* Constructed(T* obj)
{
    try {
        obj->AfterConstruction();
    } catch (...) {
        Free(obj);
        throw;
    }
    return obj;
}

// Makes an object and runs its AfterConstruction. The one way to make a component.
template <class T, class... A>
T* New(A&&... args)
{
    return Constructed(new T(std::forward<A>(args)...));
}

// Runs BeforeDestruction and destroys the object; nothing for null.
inline void Free(TObject* obj)
{
    if (obj) {
        obj->BeforeDestruction();
        delete obj;
    }
}

// Frees the object a pointer variable names and clears the variable first.
template <class T>
void FreeAndNil(T*& obj)
{
    T* p = obj;
    obj = nullptr;
    Free(p);
}

// unique_ptr deleter that frees through Free, so BeforeDestruction runs.
struct TFreeDeleter {
    void operator()(TObject* obj) const { Free(obj); }
};
template <class T>
using TOwned = std::unique_ptr<T, TFreeDeleter>;

// True when obj is an instance of T (or a descendant).
template <class T>
bool Is(const TObject* obj)
{
    return obj && obj->InheritsFrom(T::StaticClass());
}

// ---------------------------------------------------------------------------------------------
// Class declaration. In the class body: KV_CLASS(TFoo, TBase). In one source file:
//   KV_REGISTER(TFoo, c) { c.Message(WM_PAINT, &TFoo::WMPaint); c.Property(...); }
// (KV_REGISTER and the builder are in TypInfo.h.)

template <class C>
class TClassBuilder;

#define KV_CLASS(Name, Base)                                             \
public:                                                                  \
    using inherited = Base;                                              \
    static TClass StaticClass();                                         \
    TClass ClassType() const override { return StaticClass(); }         \
    static void KvPublish(TClassBuilder<Name>& c);                       \
                                                                         \
private:

// ---------------------------------------------------------------------------------------------
// Reference-counted interfaces.

struct TWeakBlock;

// Base of every counted interface. Interfaces derive from it virtually, so one object that
// implements several of them keeps one count.
class IInterface {
public:
    virtual ULONG AddRef() = 0;
    virtual ULONG Release() = 0;
    // The block that weak links to this object share; made on first use.
    virtual TWeakBlock* WeakBlock() = 0;

protected:
    virtual ~IInterface() = default;
};

struct TWeakBlock {
    std::atomic<long> Refs{1};
    IInterface* Target = nullptr;   // cleared when the target starts to die
    void Acquire() { Refs.fetch_add(1, std::memory_order_relaxed); }
    void Drop()
    {
        if (Refs.fetch_sub(1, std::memory_order_acq_rel) == 1)
            delete this;
    }
};

// A counted object: it lives while a counted reference to it exists. Created with a count of
// zero; the first IPtr takes it to one.
class TInterfacedObject : public TObject, public virtual IInterface {
    KV_CLASS(TInterfacedObject, TObject)
public:
    TInterfacedObject() = default;
    ~TInterfacedObject() override;

    ULONG AddRef() override { return static_cast<ULONG>(++FRefCount); }
    ULONG Release() override;
    TWeakBlock* WeakBlock() override;
    long RefCount() const { return FRefCount; }

private:
    std::atomic<long> FRefCount{0};
    TWeakBlock* FWeak = nullptr;
};

// A counted reference: AddRef on copy, Release on drop.
template <class T>
class IPtr {
public:
    IPtr() = default;
    IPtr(std::nullptr_t) {}
    IPtr(T* p) : FPtr(p)
    {
        if (FPtr)
            FPtr->AddRef();
    }
    IPtr(const IPtr& o) : IPtr(o.FPtr) {}
    IPtr(IPtr&& o) noexcept : FPtr(std::exchange(o.FPtr, nullptr)) {}
    template <class U, class = std::enable_if_t<std::is_convertible_v<U*, T*>>>
    IPtr(const IPtr<U>& o) : IPtr(static_cast<T*>(o.get())) {}
    ~IPtr()
    {
        if (FPtr)
            FPtr->Release();
    }
    IPtr& operator=(IPtr o) noexcept
    {
        std::swap(FPtr, o.FPtr);
        return *this;
    }
    T* get() const { return FPtr; }
    T* operator->() const { return FPtr; }
    T& operator*() const { return *FPtr; }
    explicit operator bool() const { return FPtr != nullptr; }
    void reset() { IPtr().swap(*this); }
    void swap(IPtr& o) noexcept { std::swap(FPtr, o.FPtr); }
    friend bool operator==(const IPtr& a, const IPtr& b) { return a.FPtr == b.FPtr; }
    friend bool operator==(const IPtr& a, std::nullptr_t) { return a.FPtr == nullptr; }

private:
    T* FPtr = nullptr;
};

// The interface U of an object, or empty when it does not implement it.
template <class U, class T>
IPtr<U> Supports(const IPtr<T>& p)
{
    return IPtr<U>(dynamic_cast<U*>(p.get()));
}

// A link that does not keep its target alive and reads empty once the target has died.
template <class T>
class TWeakLink {
public:
    TWeakLink() = default;
    TWeakLink(T* target) { Assign(target); }
    TWeakLink(const TWeakLink& o) : FBlock(o.FBlock)
    {
        if (FBlock)
            FBlock->Acquire();
    }
    TWeakLink& operator=(const TWeakLink& o)
    {
        TWeakLink copy(o);
        std::swap(FBlock, copy.FBlock);
        return *this;
    }
    TWeakLink& operator=(T* target)
    {
        Assign(target);
        return *this;
    }
    ~TWeakLink()
    {
        if (FBlock)
            FBlock->Drop();
    }
    // The target, or nullptr when there is none or it has died.
    T* get() const { return FBlock && FBlock->Target ? dynamic_cast<T*>(FBlock->Target) : nullptr; }
    IPtr<T> lock() const { return IPtr<T>(get()); }
    explicit operator bool() const { return get() != nullptr; }
    // Whether the target still lives, without the cast that get() makes: for owners that keep
    // a plain pointer beside the link and only need to know whether it may be followed.
    bool Alive() const { return FBlock && FBlock->Target; }

private:
    void Assign(T* target)
    {
        TWeakBlock* block = target ? target->WeakBlock() : nullptr;
        if (block)
            block->Acquire();
        if (FBlock)
            FBlock->Drop();
        FBlock = block;
    }
    TWeakBlock* FBlock = nullptr;
};

// ---------------------------------------------------------------------------------------------
// Method pointers: an object and one of its member functions, the type of every event.
//
//   TNotifyEvent OnClick;  OnClick = TNotifyEvent(this, &TForm1::ButtonClick);
//   if (OnClick) OnClick(this);
//
// Two method pointers are equal when they name the same object and member function.

template <class Sig>
class TMethod;

template <class R, class... A>
class TMethod<R(A...)> {
public:
    using Signature = R(A...);
    TMethod() = default;
    TMethod(std::nullptr_t) {}

    template <class C>
    TMethod(C* obj, R (C::*fn)(A...))
        : FData(obj), FFn([obj, fn](A... a) -> R { return (obj->*fn)(std::forward<A>(a)...); })
    {
        static_assert(sizeof(fn) <= sizeof(FCode), "member function pointer too large");
        std::memcpy(FCode, &fn, sizeof(fn));
    }

    // A method pointer with no object behind it, for callers that are not objects.
    static TMethod FromFunction(std::function<R(A...)> fn, void* identity = nullptr)
    {
        TMethod m;
        m.FFn = std::move(fn);
        m.FData = identity;
        return m;
    }

    explicit operator bool() const { return static_cast<bool>(FFn); }
    R operator()(A... a) const { return FFn(std::forward<A>(a)...); }
    void* Data() const { return FData; }
    friend bool operator==(const TMethod& a, const TMethod& b)
    {
        if (!a.FFn || !b.FFn)
            return !a.FFn && !b.FFn;
        return a.FData == b.FData && std::memcmp(a.FCode, b.FCode, sizeof a.FCode) == 0 &&
               (a.FData != nullptr || a.FHasCode() || &a == &b);
    }

private:
    bool FHasCode() const
    {
        for (unsigned char c : FCode)
            if (c)
                return true;
        return false;
    }
    void* FData = nullptr;
    std::function<R(A...)> FFn;
    unsigned char FCode[2 * sizeof(void*)] = {};
};

using TNotifyEvent = TMethod<void(TObject* Sender)>;

// ---------------------------------------------------------------------------------------------
// Units: the program's parts that start before its main routine and stop after it.
//
// A unit names the units it stands on; InitializeUnits starts every unit after the ones it
// uses (in the order the uses are listed), and FinalizeUnits stops them in exactly the reverse
// order. A unit is one object at namespace scope in its source file:
//
//   TUnit GPGraphicsUnit("GPGraphics", {&GDIPOBJUnit}, &RegisterFormats, &UnregisterFormats);
//
// The program's own unit (a TProgramUnit, at most one) starts first, with what it uses: it lists
// the program's units in their start order. Units it does not reach start after it, in the order
// they were registered, which is the order of the program's static objects across source files;
// a program whose order matters names every unit, so that order never decides.

class TUnitRegistry;

class TUnit {
public:
    using TProc = std::function<void()>;
    // Registers the unit in registry (the program's one by default). `uses` may name units
    // whose objects are made later; they are looked at only when the units start.
    TUnit(const char* name, std::vector<const TUnit*> uses, TProc initialize, TProc finalize = {},
          TUnitRegistry* registry = nullptr);
    TUnit(const TUnit&) = delete;
    TUnit& operator=(const TUnit&) = delete;

    const char* Name() const { return FName; }
    bool Initialized() const { return FInitialized; }

private:
    friend class TUnitRegistry;
    const char* FName;
    std::vector<const TUnit*> FUses;
    TProc FInitialize;
    TProc FFinalize;
    bool FInitialized = false;
};

// The program's own unit, the root of the start order.
class TProgramUnit : public TUnit {
public:
    TProgramUnit(const char* name, std::vector<const TUnit*> uses, TProc initialize, TProc finalize = {},
                 TUnitRegistry* registry = nullptr);
};

class TUnitRegistry {
public:
    TUnitRegistry() = default;
    TUnitRegistry(const TUnitRegistry&) = delete;
    TUnitRegistry& operator=(const TUnitRegistry&) = delete;
    // Starts the units not started yet, each after the units it uses. A unit whose
    // initialisation raises stays stopped and the exception leaves; the units started before
    // it stay started (Finalize stops them). EInvalidOperation for units that use each other
    // in a circle, and for two program units.
    void Initialize();
    // Stops the started units, the last started first. An exception in one is written to the
    // debugger output and does not keep the others from stopping.
    void Finalize();
    // The started units, first started first; and the units stopped since Initialize last ran,
    // first stopped first.
    std::vector<const TUnit*> StartOrder() const { return {FStarted.begin(), FStarted.end()}; }
    const std::vector<const TUnit*>& StopOrder() const { return FStopped; }

private:
    friend class TUnit;
    friend class TProgramUnit;
    void Visit(TUnit* unit, std::vector<TUnit*>& path);
    std::vector<TUnit*> FUnits;      // in the order of registration
    std::vector<TUnit*> FPrograms;   // the program units (one at most)
    std::vector<TUnit*> FStarted;    // in the order of initialisation
    std::vector<const TUnit*> FStopped;
};

// The program's registry, where units register by default.
TUnitRegistry& Units();
inline void InitializeUnits() { Units().Initialize(); }
inline void FinalizeUnits() { Units().Finalize(); }

// ---------------------------------------------------------------------------------------------
// The program's start and end.
//
// InitProc is run once by the application object's initialisation, before any form exists.
// CallExitProcs runs the procedures added with AddExitProc, the last added first, and then
// ExitProc; each runs once, and an exception in one does not stop the others.
//
// The orderly end of the program (ExitProgram, and Halt, which ends the process after it) is,
// in this order: the application destroys its forms (DoneApplicationProc), the exit procedures
// and the exit hook run (CallExitProcs), the units finalise (FinalizeUnits). So a form's
// timers, windows and handlers are gone before anything they use is freed.
extern void (*InitProc)();
extern void (*ExitProc)();
void AddExitProc(void (*proc)());
void CallExitProcs();

// The first step of the end, set by the application object when it is made: it destroys the
// forms. Null in a program without one.
extern void (*DoneApplicationProc)();

// The orderly end without ending the process; later calls do nothing.
void ExitProgram();
// The orderly end, then the process ends with exitCode. On the user-interface thread; a Halt
// during the end (from an exit procedure, the exit hook or a unit's stop) runs each step that
// has not run yet, once and in the same order, and ends the process with its own code.
[[noreturn]] void Halt(int exitCode);
// A program's entry: the units start, mainRoutine runs, and Halt ends the program with the
// routine's result. An exception that escapes either is written to the debugger output, shown
// in a message box, and the program ends with exit code 1.
[[noreturn]] void RunProgram(int (*mainRoutine)());
