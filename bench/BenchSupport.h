// Helpers shared by the benchmarks: a steady clock, the median of repeated runs, and the BENCH
// line every comparison prints.
#pragma once

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

// Milliseconds taken by fn, the median of `runs` runs.
inline double MedianMs(int runs, const std::function<void()>& fn)
{
    LARGE_INTEGER freq;
    QueryPerformanceFrequency(&freq);
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        LARGE_INTEGER a, b;
        QueryPerformanceCounter(&a);
        fn();
        QueryPerformanceCounter(&b);
        times.push_back(double(b.QuadPart - a.QuadPart) * 1000.0 / double(freq.QuadPart));
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

inline void Bench(const char* name, double ours, double peer, const char* unit)
{
    std::printf("BENCH %s ours=%.4g peer=%.4g ratio=%.4g unit=%s\n", name, ours, peer, peer > 0 ? ours / peer : 0.0, unit);
    std::fflush(stdout);
}
