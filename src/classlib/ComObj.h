// COM support of the class library: a counted interface pointer for COM interfaces, the OLE
// error classes, OleCheck and object creation by class identifier. The unit initialises OLE
// (which includes COM) on the user-interface thread and uninitialises it at the program's end;
// nothing else in the program does.
#pragma once

#include "SysUtils.h"
#include "System.h"

#include <objbase.h>
#include <utility>

// Holds one reference to a COM interface.
template <class T>
class TComPtr {
public:
    TComPtr() = default;
    TComPtr(std::nullptr_t) {}
    // Takes a reference of its own.
    explicit TComPtr(T* p) : FPtr(p)
    {
        if (FPtr)
            FPtr->AddRef();
    }
    TComPtr(const TComPtr& o) : TComPtr(o.FPtr) {}
    TComPtr(TComPtr&& o) noexcept : FPtr(std::exchange(o.FPtr, nullptr)) {}
    ~TComPtr() { Reset(); }
    TComPtr& operator=(TComPtr o) noexcept
    {
        std::swap(FPtr, o.FPtr);
        return *this;
    }

    T* Get() const { return FPtr; }
    T* operator->() const { return FPtr; }
    explicit operator bool() const { return FPtr != nullptr; }
    void Reset()
    {
        if (T* p = std::exchange(FPtr, nullptr))
            p->Release();
    }
    // For an out parameter that hands over a reference: the old one is dropped first.
    T** Put()
    {
        Reset();
        return &FPtr;
    }
    void** PutVoid() { return reinterpret_cast<void**>(Put()); }
    // The interface U of the object, or empty.
    template <class U>
    TComPtr<U> As(REFIID iid) const
    {
        TComPtr<U> result;
        if (FPtr)
            FPtr->QueryInterface(iid, result.PutVoid());
        return result;
    }

private:
    T* FPtr = nullptr;
};

KV_DECLARE_EXCEPTION(EOleError, Exception);

// A failed COM call: the message is the system's text for the result code.
class EOleSysError : public EOleError {
public:
    EOleSysError(const AnsiString& msg, HRESULT errorCode) : EOleError(msg), ErrorCode(errorCode) {}
    const char* ClassName() const override { return "EOleSysError"; }
    HRESULT ErrorCode;
};

// Raises EOleSysError for a failed result.
void OleCheck(HRESULT result);
[[noreturn]] void OleError(HRESULT result);
// "{8856F961-340A-11D0-A96B-00C04FD705A2}"
AnsiString GUIDToString(const GUID& guid);
// The object of a class (in-process or local server), asked first for IUnknown. EOleSysError
// naming the class identifier when it cannot be made.
TComPtr<IUnknown> CreateComObject(const CLSID& classId);

// The unit that owns OLE and COM for the user-interface thread.
extern TUnit ComObjUnit;
