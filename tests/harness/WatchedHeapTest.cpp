// The heap watch (WatchedHeap.h): freed blocks that one thread or several threads at once read
// are counted, once each, and the program goes on reading what the blocks held.
#include "ChildTest.h"
#include "WatchedHeap.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

TEST(WatchedHeap, FreedBlocksTouchedByThreadsAtOnceCountOnceAndTheProgramGoesOn)
{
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
