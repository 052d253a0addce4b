// Indexed reads of a list-vector: through the checkpoints against a walk from
// the head. Random positions in 5,000 elements; the checkpoint form should be
// well over five times faster.
#include "common/uvector.h"

#include <benchmark/benchmark.h>

#include <random>
#include <vector>

namespace {

constexpr int kElements = 5000;

struct Fixture {
    Fixture() {
        V_init(&v);
        for (int k = 0; k < kElements; ++k) V_insertElementAtExt(&v, &values[k], k);
        std::mt19937 rng(7);
        std::uniform_int_distribution<int> pick(0, kElements - 1);
        for (int &p : positions) p = pick(rng);
    }
    ~Fixture() { V_removeAllElements(&v, nullptr); }
    UVector v{};
    int values[kElements] = {};
    int positions[1024] = {};
};

template <void *(*Lookup)(const UVector *, int)>
void lookups(benchmark::State &state) {
    static Fixture f;
    size_t k = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(Lookup(&f.v, f.positions[k++ & 1023]));
    }
}

void BM_elementAt(benchmark::State &state) { lookups<V_elementAt>(state); }
void BM_elementAtExt(benchmark::State &state) { lookups<V_elementAtExt>(state); }

} // namespace

BENCHMARK(BM_elementAt);
BENCHMARK(BM_elementAtExt);
BENCHMARK_MAIN();
