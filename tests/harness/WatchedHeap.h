// Finding the use of memory after it was freed, whoever allocated it. Linking the object library
// kv_test_watched_heap replaces the program's global allocation functions: while a
// TWatchedHeap exists, every allocation of the program takes pages of its own from a region
// reserved for the purpose, and a block that is freed is made inaccessible and never used again.
// A read or write of it faults; a vectored exception handler counts the touch, allows access
// again and lets the program go on (a block counts once, however many threads touch it), so the
// test can say that freed memory was touched instead of crashing somewhere later (or reading a
// block that a later allocation took over). Outside a watch the functions are malloc and free.
// Where the system reports such a read without its address (32-bit Wine under user-mode
// emulation raises an illegal instruction), the watch cannot tell a touch: the program ends there.
#pragma once

class TWatchedHeap {
public:
    TWatchedHeap();
    ~TWatchedHeap();
    TWatchedHeap(const TWatchedHeap&) = delete;
    TWatchedHeap& operator=(const TWatchedHeap&) = delete;

    // How many freed blocks were touched since this watch began.
    int Touches() const;
};
