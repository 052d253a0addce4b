// Nanoseconds per call of name resolution and of the container entries
// among 10,000 containers (bench/editor_values.sh runs it; not a test).
#include "editor/base/main.h"
#include "editor/base/mutil.h"
#include "editor/runtime/container.h"
#include "editor/runtime/resolve.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <vector>

namespace {

// Volatile, so the compiler must carry out each update and cannot drop the calls whose results
// flow into it.
volatile size_t g_sink;

// Averages each run over its calls, then takes the middle run, so a single disturbed run does not
// shift the result. With 11 runs that is the sixth smallest, with 4 the third. At least one run is
// needed, which main ensures. The cost of calling through std::function is included.
double nsPerCall(int runs, int calls, const std::function<void()> &body) {
    std::vector<double> times;
    for (int r = 0; r < runs; ++r) {
        const auto begin = std::chrono::steady_clock::now();
        for (int i = 0; i < calls; ++i) body();
        const auto end = std::chrono::steady_clock::now();
        times.push_back(std::chrono::duration<double, std::nano>(end - begin).count() / calls);
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

} // namespace

int main(int argc, char **argv) {
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 11;
    constexpr int kCalls = 100000;
    std::memset(&Pevrix, 0, sizeof Pevrix);
    // Must come after the memset, which would wipe it.
    Pevrix.mem_heap2_kb = 16384;
    MU_init2();
    HT_resetContainers();
    char name[32], buffer[256];
    // Fills the table with co_0 to co_9999, so the co_5000 cases work on an existing entry in a
    // full table.
    for (int i = 0; i < 10000; ++i) {
        std::snprintf(name, sizeof name, "co_%d", i);
        HT_writeContainer(name, "12");
    }
    // Gives the CO_n reference of the second case a container to resolve against.
    HT_writeContainer("n", "7");
    // Each body adds its result to g_sink. The read cases capture the buffer by reference, so the
    // cases must not outlive it.
    struct Case {
        const char *label;
        std::function<void()> body;
    } cases[] = {
        {"resolveInfoName, no reference", [] { g_sink = g_sink + std::strlen(resolveInfoName("Item.plain")); }},
        {"resolveInfoName \"Item#CO_n#\"", [] { g_sink = g_sink + std::strlen(resolveInfoName("Item#CO_n#")); }},
        {"HT_readContainer co_5000", [&] { g_sink = g_sink + static_cast<size_t>(HT_readContainer("co_5000", buffer)); }},
        {"HT_writeContainer co_5000", [] { g_sink = g_sink + static_cast<size_t>(HT_writeContainer("co_5000", "34")); }},
        {"HT_readContainer LV_CDS_x", [&] { g_sink = g_sink + static_cast<size_t>(HT_readContainer("LV_CDS_x", buffer)); }},
        {"HT_writeContainer LV_CDS_x", [] { g_sink = g_sink + static_cast<size_t>(HT_writeContainer("LV_CDS_x", "1")); }},
    };
    std::printf("%-32s %10s  (median of %d runs of %d calls; target below 1000 ns)\n", "call", "ns/call", runs, kCalls);
    for (const Case &c : cases) std::printf("%-32s %10.1f\n", c.label, nsPerCall(runs, kCalls, c.body));
    return 0;
}
