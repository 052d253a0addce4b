// The refresh loop's timings (bench/editor_loop.sh runs it) on a page of
// 1,000 objects with a PPO each, the view drawn: the library lock held per
// cycle (median and maximum, ms; the whole cycle less its sleeps, which hold
// nothing), LVL_read's 99th percentile from another thread meanwhile (ms),
// and the CPU share of the idle loop (no request, period 1 s).
#include "common/lvwebeditor_api.h"
#include "editor/base/korvidlink.h"
#include "editor/base/lvsystem.h"
#include "editor/base/main.h"
#include "editor/base/mutil.h"
#include "editor/base/os_mutex_linux.h"
#include "editor/editor_test_util.h"
#include "editor/runtime/container.h"
#include "editor/runtime/object.h"
#include "editor/runtime/paintif.h"
#include "editor/runtime/vad_pages.h"
#include "editor/runtime/viewmanager.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Thread-local, so the refresh thread adds up only the sleeps made inside its own cycles. It is
// zeroed before each cycle and subtracted afterwards.
thread_local double t_sleptMs = 0;

// Really sleeps, then adds the time that passed and not the time asked for. A sleep may overrun,
// and the overrun would otherwise be counted as lock hold.
void measuredSleep(uint32_t ms) {
    const auto start = Clock::now();
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    t_sleptMs += std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Takes nothing from the page beyond the defaults, so the handle stays unnamed. The index filled
// in by OB_LoadObj makes each PPO name distinct: index 7 orders "bench.ppo7".
void benchLoader(int, VadDefaults *defaults) {
    int16_t index = -1;
    VadObject *object = OB_LoadObj(sizeof(VadObject), &index);
    if (object == nullptr) return;
    copyProperies(object, defaults);
    object->notify = OB_SquareNotify;
    Korvid_orderPPO(("bench.ppo" + std::to_string(index)).c_str());
}

// Works on a copy, so the caller's order is kept. The rank is p times the count, cut to a whole
// index: 50 values give index 25 for 0.5, while 1.0 gives 50 and is clamped to 49, the maximum.
double percentile(std::vector<double> v, double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, static_cast<size_t>(p * static_cast<double>(v.size())))];
}

// Counts the calling thread only, so both readings of a difference must be taken on the thread
// being measured.
double threadCpuMs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1000.0 + static_cast<double>(t.tv_nsec) / 1e6;
}

} // namespace

int main(int argc, char **argv) {
    // Text that is not a number becomes 0 in atoi and is raised to 5 cycles.
    const int cycles = argc > 1 ? std::max(5, std::atoi(argv[1])) : 50;
    webEditorDllInitInfo record = lvltest::fakeRecord();
    LVL_InitWebEditorCallBack(&record);
    const SYS_TimeSeam seam = {nullptr, nullptr, measuredSleep, nullptr, nullptr};
    SYS_setTimeSeam(&seam);
    PA_registerPainterLoader("BenchP", benchLoader);
    if (VM_init() == 0) return 1;
    VM_ClearAll();
    vadtest::Page page;
    for (int i = 0; i < 1000; ++i) page.painter(i % 1000, i % 700, 20, 10, "BenchP");
    lvltest::fakeSetFile("loop.vad", page.end().bytes());
    VM_requestPicture("loop.vad");
    suppressRegularRedraw = 0;
    HT_writeContainer("LV_PollTimeSubstitute", "100");

    // Busy phase: a full redraw asked for every 50 ms, reads all the time.
    std::vector<double> holds;
    std::vector<double> reads;
    // Set by the refresh thread after its last cycle. It ends both the reader and the request loop
    // below.
    std::atomic<bool> done{false};
    std::thread loop([&] {
        for (int c = 0; c < cycles; ++c) {
            t_sleptMs = 0;
            const auto start = Clock::now();
            VM_refreshCycle();
            // A cycle of 103 ms that slept for 100 ms is recorded as a hold of 3 ms.
            holds.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count() - t_sleptMs);
        }
        done = true;
    });
    std::thread reader([&] {
        char value[256];
        while (!done) {
            const auto start = Clock::now();
            LVL_read("WREL.bench", value, sizeof value, 1);
            // The clock stops before the pause below, so a read's time holds the call and its wait
            // for the lock but not the 200 microseconds.
            reads.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    });
    while (!done) {
        scheduleRedraw(1);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // Each vector is filled by one thread without a lock. Only after both joins may this thread
    // read them.
    loop.join();
    reader.join();
    // The page was only requested above, so its object count is checked once the cycles have run.
    if (OB_HowManyObjects() != 1000) {
        std::fprintf(stderr, "page not loaded: %d objects\n", OB_HowManyObjects());
        return 1;
    }

    // Idle phase: the default period, nothing asked.
    HT_writeContainer("LV_PollTimeSubstitute", "0");
    double cpuMs = 0;
    const auto idleStart = Clock::now();
    std::thread idle([&] {
        // Both CPU readings lie inside the new thread, so its clock covers just these three
        // cycles.
        const double before = threadCpuMs();
        for (int c = 0; c < 3; ++c) VM_refreshCycle();
        cpuMs = threadCpuMs() - before;
    });
    idle.join();
    // Wall time includes the sleeps: 3 ms of CPU over 3000 ms is printed as 0.10 %.
    const double idleMs = std::chrono::duration<double, std::milli>(Clock::now() - idleStart).count();

    std::printf("lock hold per cycle: median %.3f ms, max %.3f ms (targets 2, 20) over %d cycles\n",
                percentile(holds, 0.5), percentile(holds, 1.0), cycles);
    std::printf("LVL_read meanwhile: p99 %.3f ms (target 5) over %zu reads\n", percentile(reads, 0.99), reads.size());
    std::printf("idle loop CPU: %.2f %% (target 1)\n", 100.0 * cpuMs / idleMs);
    return 0;
}
