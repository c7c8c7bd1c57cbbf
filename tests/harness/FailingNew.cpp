/*
 * Replaces the global new and delete with malloc and free plus counters. The countdown and the
 * allocation count are per thread, so a test fails only its own allocations; the live count is one
 * atomic, since a block may be freed on another thread.
 */
#include "FailingNew.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

thread_local long tAllocationsToFailure = 0;
thread_local long tAllocations = 0;
std::atomic<long> gLiveAllocations{0};

void* Allocate(std::size_t size)
{
    ++tAllocations;
    // After FailAllocation(2) the first call leaves 1 and succeeds, the second reaches 0 and
    // throws. At 0 the countdown is off, so later calls succeed.
    if (tAllocationsToFailure > 0 && --tAllocationsToFailure == 0)
        throw std::bad_alloc();
    void* p = std::malloc(size ? size : 1);
    if (!p)
        throw std::bad_alloc();
    ++gLiveAllocations;
    return p;
}

void Release(void* p) noexcept
{
    if (p) {
        --gLiveAllocations;
        std::free(p);
    }
}

} // namespace

void FailAllocation(long n) { tAllocationsToFailure = n; }
bool FailurePending() { return tAllocationsToFailure > 0; }
long ThreadAllocations() { return tAllocations; }
long LiveAllocations() { return gLiveAllocations.load(); }

void* operator new(std::size_t size) { return Allocate(size); }
void* operator new[](std::size_t size) { return Allocate(size); }
void operator delete(void* p) noexcept { Release(p); }
void operator delete[](void* p) noexcept { Release(p); }
void operator delete(void* p, std::size_t) noexcept { Release(p); }
void operator delete[](void* p, std::size_t) noexcept { Release(p); }
