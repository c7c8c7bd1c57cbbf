// Finding the use of an object after it was freed: a class of a test takes its memory from the
// watch (its own operator new and delete call Allocate and Release), which keeps the memory
// reserved once freed, with every access refused. A read or write of the freed object faults; a
// vectored exception handler counts the fault, allows access again and lets the program go on,
// so the test can say what was touched instead of crashing somewhere later.
#pragma once

#include <windows.h>

#include <cstddef>
#include <new>
#include <vector>

class TFreedMemoryWatch {
public:
    TFreedMemoryWatch()
    {
        Current() = this;
        FHandler = AddVectoredExceptionHandler(1, &Handler);
    }
    ~TFreedMemoryWatch()
    {
        RemoveVectoredExceptionHandler(FHandler);
        for (const TBlock& b : FBlocks)
            VirtualFree(b.Base, 0, MEM_RELEASE);
        Current() = nullptr;
    }
    TFreedMemoryWatch(const TFreedMemoryWatch&) = delete;
    TFreedMemoryWatch& operator=(const TFreedMemoryWatch&) = delete;

    // How often freed memory was touched (each block counts again once it is freed again).
    int Touches() const { return FTouches; }

    // For a class's operator new and delete, while a watch exists.
    static void* Allocate(std::size_t size)
    {
        void* p = VirtualAlloc(nullptr, size, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
        if (!p)
            throw std::bad_alloc();
        Current()->FBlocks.push_back({p, size});
        return p;
    }
    static void Release(void* p)
    {
        for (TBlock& b : Current()->FBlocks)
            if (b.Base == p) {
                DWORD old;
                VirtualProtect(b.Base, b.Size, PAGE_NOACCESS, &old);
                b.Freed = true;
            }
    }

private:
    struct TBlock {
        void* Base;
        std::size_t Size;
        bool Freed = false;
    };
    static TFreedMemoryWatch*& Current()
    {
        static TFreedMemoryWatch* current = nullptr;
        return current;
    }
    static LONG CALLBACK Handler(EXCEPTION_POINTERS* e)
    {
        TFreedMemoryWatch* self = Current();
        const EXCEPTION_RECORD* r = e->ExceptionRecord;
        if (!self || r->ExceptionCode != EXCEPTION_ACCESS_VIOLATION || r->NumberParameters < 2)
            return EXCEPTION_CONTINUE_SEARCH;
        const ULONG_PTR at = r->ExceptionInformation[1];
        for (TBlock& b : self->FBlocks) {
            const auto base = reinterpret_cast<ULONG_PTR>(b.Base);
            if (b.Freed && at >= base && at < base + b.Size) {
                ++self->FTouches;
                DWORD old;
                VirtualProtect(b.Base, b.Size, PAGE_READWRITE, &old);
                b.Freed = false;
                return EXCEPTION_CONTINUE_EXECUTION;
            }
        }
        return EXCEPTION_CONTINUE_SEARCH;
    }

    PVOID FHandler = nullptr;
    std::vector<TBlock> FBlocks;
    int FTouches = 0;
};
