// The median time of a benchmark's work over a number of runs, after one
// warm-up run, in milliseconds.
#pragma once

#include <algorithm>
#include <chrono>
#include <functional>
#include <vector>

namespace benchutil {

inline double medianMs(int runs, const std::function<void()> &work) {
    std::vector<double> times;
    work(); // warm-up
    for (int k = 0; k < runs; ++k) {
        const auto start = std::chrono::steady_clock::now();
        work();
        times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

} // namespace benchutil
