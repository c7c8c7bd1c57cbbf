// The heap watch (WatchedHeap.h): freed blocks that one thread or several threads at once read
// are counted, once each, and the program goes on reading what the blocks held.
#include "ChildTest.h"
#include "WatchedHeap.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

char* gProbePage = nullptr;
bool gProbeFaulted = false, gProbeNamed = false;

// The probe read's first fault, however the system names it: the page is made accessible and the
// read goes on.
LONG CALLBACK Probe(EXCEPTION_POINTERS* e)
{
    const EXCEPTION_RECORD* r = e->ExceptionRecord;
    const bool named = r->ExceptionCode == EXCEPTION_ACCESS_VIOLATION && r->NumberParameters >= 2 &&
                       r->ExceptionInformation[1] == reinterpret_cast<ULONG_PTR>(gProbePage);
    if (gProbeFaulted || (!named && r->ExceptionCode != EXCEPTION_ILLEGAL_INSTRUCTION))
        return EXCEPTION_CONTINUE_SEARCH;
    gProbeFaulted = true;
    gProbeNamed = named;
    DWORD old;
    VirtualProtect(gProbePage, 1, PAGE_READWRITE, &old);
    return EXCEPTION_CONTINUE_EXECUTION;
}

// True when the system reports a read of an inaccessible page as an access violation that names
// the address, which the watch goes by. 32-bit Wine under user-mode emulation reports an illegal
// instruction without an address instead.
bool FaultsNameTheirAddress()
{
    gProbePage = static_cast<char*>(VirtualAlloc(nullptr, 1, MEM_RESERVE | MEM_COMMIT, PAGE_NOACCESS));
    gProbeFaulted = gProbeNamed = false;
    PVOID handler = AddVectoredExceptionHandler(1, &Probe);
    (void)*static_cast<volatile const char*>(gProbePage);
    RemoveVectoredExceptionHandler(handler);
    VirtualFree(gProbePage, 0, MEM_RELEASE);
    return gProbeNamed;
}

} // namespace

TEST(WatchedHeap, FreedBlocksTouchedByThreadsAtOnceCountOnceAndTheProgramGoesOn)
{
    if (!FaultsNameTheirAddress())
        GTEST_SKIP() << "this system reports a read of an inaccessible page without its address: "
                        "the watch cannot tell a touch here";
    // In a process of its own: a touch the watch passes on ends the process, which the parent
    // sees as a run that never reached its end.
    if (RunTestInChildProcess(60000))
        return;
    struct Row {
        const char* what;
        int threads;
    };
    const Row rows[] = {{"one thread", 1}, {"six threads at once", 6}};
    constexpr int Blocks = 300;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        TWatchedHeap watch;
        std::vector<int*> blocks;
        for (int i = 0; i < Blocks; ++i)
            blocks.push_back(new int(i));
        for (int* p : blocks)
            delete p;

        // The threads start together and read the blocks in the same order, so that they fault on
        // the same block at the same time.
        std::atomic<int> ready{0}, wrong{0};
        std::atomic<bool> go{false};
        std::vector<std::thread> threads;
        for (int t = 0; t < row.threads; ++t)
            threads.emplace_back([&] {
                ++ready;
                while (!go)
                    Sleep(0);
                for (int i = 0; i < Blocks; ++i)
                    if (*static_cast<volatile const int*>(blocks[static_cast<size_t>(i)]) != i)
                        ++wrong;
            });
        while (ready < row.threads)
            Sleep(0);
        go = true;
        for (std::thread& t : threads)
            t.join();
        EXPECT_EQ(watch.Touches(), Blocks);
        EXPECT_EQ(wrong, 0) << "a read after the fault saw something else than the block held";
    }
}
