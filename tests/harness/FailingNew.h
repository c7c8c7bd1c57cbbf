// The test program's allocations, counted and made to fail on demand. Linking the object library
// kv_test_failing_new replaces the program's global allocation functions with these.
#pragma once

// The n-th allocation of the calling thread after FailAllocation(n) raises std::bad_alloc, once;
// FailAllocation(0) disarms.
void FailAllocation(long n);
// True while an armed failure has not been reached.
bool FailurePending();
// The allocations the calling thread has made so far.
long ThreadAllocations();
// The blocks of the whole program allocated and not yet freed.
long LiveAllocations();
