// The line a test program writes as the last thing its main routine does, after its tests ran and
// its units stopped. CTest passes a case only when the program's output holds this line with exit
// code 0 (cmake/KV.cmake matches it): a program ended from outside never writes it, and under
// Wine one that its session's end stopped exits with code 0 all the same.
#pragma once

#include <cstdio>

inline int TestProgramEnds(int exitCode)
{
    std::printf("kv_test: the program ran to its end with exit code %d\n", exitCode);
    std::fflush(stdout);
    return exitCode;
}
