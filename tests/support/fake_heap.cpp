// Fake heaps: heap 2 as a bump area of settable size, the process-heap
// helpers with injectable failure.
#include "common/services.h"
#include "support/fake_reset.h"
#include "support/fake_services.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

namespace {
// Serves two independent kinds of memory. Heap 2 is a bump area whose blocks are given back only
// together, by a reset; its state is guarded by the mutex. The other helpers pass through to
// malloc and free and share one atomic countdown to failure.
std::mutex g_lock;
std::vector<unsigned char> g_area(1u << 20);
size_t g_used;
std::vector<size_t> g_requests;
bool g_exhausted;
std::atomic<int> g_allocsLeft{-1};

constexpr size_t kAlign = alignof(std::max_align_t);

bool takeAlloc() {
    int left = g_allocsLeft.load();
    // A negative count means unlimited and is not decremented. A failed exchange reloads left, so
    // with 1 remaining one thread gets it and the others see 0.
    while (left >= 0) {
        if (left == 0) return false;
        if (g_allocsLeft.compare_exchange_weak(left, left - 1)) return true;
    }
    return true;
}
} // namespace

void *MU_alloc2(size_t n) {
    std::lock_guard<std::mutex> l(g_lock);
    g_requests.push_back(n);
    if (g_exhausted) {
        err_append(0, "Out of memory in heap 2\n", nullptr);
        return nullptr;
    }
    size_t need = (n + kAlign - 1) / kAlign * kAlign;
    // Testing n by itself catches sizes near the maximum, where rounding up wraps need to a small
    // number. With an alignment of 16, a request for 20 takes 32 bytes.
    if (n > g_area.size() || need > g_area.size() - g_used) {
        err_append(0, "Out of memory in heap 2\n", nullptr);
        return nullptr;
    }
    void *p = g_area.data() + g_used;
    std::memset(p, 0, need);
    g_used += need;
    return p;
}

void *MU_allocVideoRam(size_t n) { return takeAlloc() ? std::malloc(n) : nullptr; }
void MU_freeVideoRam(void *p) { std::free(p); }
void *SCADA_Alloc(size_t size) { return takeAlloc() ? std::malloc(size) : nullptr; }
void SCADA_Free(void *block) { std::free(block); }

namespace fake {
void heapReset(size_t bytes) {
    std::lock_guard<std::mutex> l(g_lock);
    // Invalidates blocks handed out earlier, as the storage may move and is cleared.
    g_area.assign(bytes, 0);
    g_used = 0;
    g_exhausted = false;
    g_requests.clear();
}

void heapExhaust() {
    std::lock_guard<std::mutex> l(g_lock);
    g_exhausted = true;
}

size_t heapUsed() {
    std::lock_guard<std::mutex> l(g_lock);
    return g_used;
}

std::vector<size_t> heapRequests() {
    std::lock_guard<std::mutex> l(g_lock);
    return g_requests;
}

void failAllocsAfter(int n) { g_allocsLeft = n; }

static void resetHeap() {
    heapReset();
    g_allocsLeft = -1;
}
namespace {
const bool registered = onReset(resetHeap);
}
} // namespace fake
