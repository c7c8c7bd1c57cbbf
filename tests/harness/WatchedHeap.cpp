#include "WatchedHeap.h"

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <new>

namespace {

// Page states in the region.
enum : uint8_t { psUnused, psLive, psFreed, psTouched };

// The region's bookkeeping lives in pages of its own, so it never allocates through the
// functions it serves.
constexpr std::size_t RegionBytes = sizeof(void*) == 4 ? std::size_t(64) << 20 : std::size_t(256) << 20;
SRWLOCK gLock = SRWLOCK_INIT;
char* gBase = nullptr;
std::size_t gPage = 4096;
std::size_t gPages = 0;
std::size_t gNext = 0;          // first page never handed out
uint8_t* gState = nullptr;      // per page
uint32_t* gStart = nullptr;     // per page: the first page of its block
uint32_t* gCount = nullptr;     // per first page: the pages of the block
std::atomic<bool> gWatching{false};
std::atomic<int> gTouches{0};
PVOID gHandler = nullptr;

bool InRegion(const void* p)
{
    const auto* c = static_cast<const char*>(p);
    return gBase && c >= gBase && c < gBase + gPages * gPage;
}

LONG CALLBACK Handler(EXCEPTION_POINTERS* e)
{
    const EXCEPTION_RECORD* r = e->ExceptionRecord;
    if (r->ExceptionCode != EXCEPTION_ACCESS_VIOLATION || r->NumberParameters < 2)
        return EXCEPTION_CONTINUE_SEARCH;
    const auto* at = reinterpret_cast<const char*>(r->ExceptionInformation[1]);
    if (!InRegion(at))
        return EXCEPTION_CONTINUE_SEARCH;
    LONG verdict = EXCEPTION_CONTINUE_SEARCH;
    AcquireSRWLockExclusive(&gLock);
    const std::size_t page = static_cast<std::size_t>(at - gBase) / gPage;
    const std::size_t first = page < gNext ? gStart[page] : gNext;
    if (first < gNext && gState[first] == psFreed) {
        DWORD old;
        if (VirtualProtect(gBase + first * gPage, gCount[first] * gPage, PAGE_READWRITE, &old)) {
            gState[first] = psTouched;
            ++gTouches;
            verdict = EXCEPTION_CONTINUE_EXECUTION;
        }
    } else if (first < gNext && gState[first] == psTouched && r->ExceptionInformation[0] != EXCEPTION_EXECUTE_FAULT) {
        // Another thread faulted on the block at the same time and was first: the block is
        // counted and accessible already, and this thread reads or writes it again.
        verdict = EXCEPTION_CONTINUE_EXECUTION;
    }
    ReleaseSRWLockExclusive(&gLock);
    return verdict;
}

void* Allocate(std::size_t size)
{
    if (gWatching) {
        AcquireSRWLockExclusive(&gLock);
        const std::size_t pages = size ? (size + gPage - 1) / gPage : 1;
        void* p = nullptr;
        if (gNext + pages <= gPages &&
            VirtualAlloc(gBase + gNext * gPage, pages * gPage, MEM_COMMIT, PAGE_READWRITE)) {
            p = gBase + gNext * gPage;
            for (std::size_t i = 0; i < pages; ++i)
                gStart[gNext + i] = static_cast<uint32_t>(gNext);
            gCount[gNext] = static_cast<uint32_t>(pages);
            gState[gNext] = psLive;
            gNext += pages;
        }
        ReleaseSRWLockExclusive(&gLock);
        if (p)
            return p;
        // The region is used up: plain allocations from here on.
    }
    void* p = std::malloc(size ? size : 1);
    if (!p)
        throw std::bad_alloc();
    return p;
}

void Release(void* p) noexcept
{
    if (!p)
        return;
    if (!InRegion(p)) {
        std::free(p);
        return;
    }
    AcquireSRWLockExclusive(&gLock);
    const std::size_t first = static_cast<std::size_t>(static_cast<char*>(p) - gBase) / gPage;
    if (gState[first] == psLive) {
        DWORD old;
        VirtualProtect(p, gCount[first] * gPage, PAGE_NOACCESS, &old);
        gState[first] = psFreed;
    }
    ReleaseSRWLockExclusive(&gLock);
}

} // namespace

TWatchedHeap::TWatchedHeap()
{
    AcquireSRWLockExclusive(&gLock);
    if (!gBase) {
        SYSTEM_INFO si;
        GetSystemInfo(&si);
        gPage = si.dwPageSize;
        gPages = RegionBytes / gPage;
        gBase = static_cast<char*>(VirtualAlloc(nullptr, RegionBytes, MEM_RESERVE, PAGE_NOACCESS));
        const std::size_t book = gPages * (sizeof(uint8_t) + 2 * sizeof(uint32_t));
        auto* b = static_cast<char*>(VirtualAlloc(nullptr, book, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
        if (!gBase || !b) {
            ReleaseSRWLockExclusive(&gLock);
            throw std::bad_alloc();
        }
        gStart = reinterpret_cast<uint32_t*>(b);
        gCount = gStart + gPages;
        gState = reinterpret_cast<uint8_t*>(gCount + gPages);
    }
    ReleaseSRWLockExclusive(&gLock);
    gTouches = 0;
    gHandler = AddVectoredExceptionHandler(1, &Handler);
    gWatching = true;
}

TWatchedHeap::~TWatchedHeap()
{
    gWatching = false;
    // Freed blocks stay out of use but readable again: the watch's verdict is in, and a later
    // touch is for the next watch (or the program's own checks) to find.
    AcquireSRWLockExclusive(&gLock);
    for (std::size_t i = 0; i < gNext; i += gCount[i])
        if (gState[i] == psFreed) {
            DWORD old;
            VirtualProtect(gBase + i * gPage, gCount[i] * gPage, PAGE_READWRITE, &old);
            gState[i] = psTouched;
        }
    ReleaseSRWLockExclusive(&gLock);
    RemoveVectoredExceptionHandler(gHandler);
    gHandler = nullptr;
}

int TWatchedHeap::Touches() const { return gTouches.load(); }

void* operator new(std::size_t size) { return Allocate(size); }
void* operator new[](std::size_t size) { return Allocate(size); }
void operator delete(void* p) noexcept { Release(p); }
void operator delete[](void* p) noexcept { Release(p); }
void operator delete(void* p, std::size_t) noexcept { Release(p); }
void operator delete[](void* p, std::size_t) noexcept { Release(p); }
