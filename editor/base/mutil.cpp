/*
 * Hands out memory from bump heaps that grow front to back and are emptied or rewound as a whole.
 * A numbered heap takes its block through g_allocate on its first clear, which an allocation
 * triggers by itself when none came before; the block is then kept and only its fill moves. The
 * utility heap works alike but also remembers its most recent block, so that this one can be
 * resized. Pools that run out share heap_overrun_flags, one bit each, which silences repeated
 * reports until a clear. Image cache memory and the SCADA_ helpers use malloc and free directly.
 */
#include "editor/base/mutil.h"

#include "editor/base/hwl_api.h"
#include "editor/base/main.h"
#include "editor/runtime/langres.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

uint32_t heap_overrun_flags;
int g_notifyClearCachedBltImages;

namespace {

// Settings are in KiB while the heaps count words, so a size in KiB times 256 gives words: the
// default 4096 KiB are 1048576 words.
constexpr uint64_t kDefaultKb = 4096;
constexpr uint64_t kMaxKb = 262144;
constexpr uint64_t kUtilWords = 262144;
constexpr uint32_t kVideoBit = 0x01;
constexpr uint32_t kUtilBit = 0x40;

// Atomic, so the allocator can be exchanged while another thread reads it; it matters only for
// blocks not yet taken.
std::atomic<void *(*)(size_t)> g_allocate{std::malloc};

// One numbered heap; sizes and marks count 32-bit words.
struct Heap {
    int number;
    uint32_t bit;
    const char *failedFormat;
    const char *outOfMemory;
    unsigned char *block;
    // Stays 0 until a block is taken. fillWords never exceeds it, which keeps the free-space
    // subtraction from wrapping.
    uint64_t maxWords;
    uint64_t fillWords;
    uint64_t bytesHandedOut; // since the last clear; a rewind does not lower it
    uint64_t topBytes;       // the largest fill
};

Heap g_heaps[4] = {
    {1, 0x02, "Failed to initialize heap 1!\n Size: %u KB\n", "Out of memory in heap 1\n", nullptr, 0, 0, 0, 0},
    {2, 0x04, "Failed to initialize heap 2!\n Size: %u KB\n", "Out of memory in heap 2\n", nullptr, 0, 0, 0, 0},
    {3, 0x08, "Failed to initialize heap 3!\n Size: %u KB\n", "Out of memory in heap 3\n", nullptr, 0, 0, 0, 0},
    {4, 0x10, "Failed to initialize heap 4!\n Size: %u KB\n", "Out of memory in heap 4\n", nullptr, 0, 0, 0, 0},
};

// lastPtr and lastFillBefore describe one block only; they let MU_reallocUtil step back to where
// that block began.
struct UtilHeap {
    unsigned char *block;
    uint64_t fillWords;
    unsigned char *lastPtr;   // the most recent block
    uint64_t lastFillBefore;  // the fill before it
} g_util;

uint64_t settingKb(int number) {
    switch (number) {
    case 1: return Pevrix.mem_heap1_kb;
    case 2: return Pevrix.mem_heap2_kb;
    case 3: return Pevrix.mem_heap3_kb;
    default: return Pevrix.mem_heap4_kb;
    }
}

// Null for a number outside 1 to 4; the figure functions turn that into 0.
Heap *heapOf(int n) { return n >= 1 && n <= 4 ? &g_heaps[n - 1] : nullptr; }

// Rounds up without adding to size first, so a size near the type's limit cannot wrap. 5 bytes
// give 1 + 1 = 2 words, 8 bytes give 2.
uint64_t wordsFor(size_t size) { return static_cast<uint64_t>(size / 4) + (size % 4 != 0 ? 1 : 0); }

// Empties the heap by resetting its counters. Old bytes stay in the block, since allocFrom zeroes
// each piece as it hands it out.
void clearHeap(Heap &h) {
    static const char *const kClear[] = {"Clear Heap 1\n", "Clear Heap 2\n", "Clear Heap 3\n", "Clear Heap 4\n"};
    // Heaps 1 and 2 log their clear only above debug level 1; heaps 3 and 4 log it at any level.
    if (h.number > 2 || Pevrix.debug_level > 1) log_append(0, kClear[h.number - 1], nullptr);
    h.fillWords = 0;
    h.bytesHandedOut = 0;
    if (h.number == 2)
        heap_overrun_flags = 0;
    else
        heap_overrun_flags &= ~h.bit;
    // A block once taken is kept, so a size setting changed later has no effect on this heap.
    if (h.block != nullptr) return;
    uint64_t kb = settingKb(h.number);
    if (kb == 0) kb = kDefaultKb;
    // The cap also keeps byte figures within 32 bits: 262144 KiB are 268435456 bytes.
    if (kb > kMaxKb) {
        err_append_int(0, "Heap %d size capped to 262144 KB\n", h.number);
        kb = kMaxKb;
    }
    h.block = static_cast<unsigned char *>(g_allocate.load()(static_cast<size_t>(kb * 1024)));
    // The block stays null, so the next clear or allocation asks the allocator again.
    if (h.block == nullptr) {
        h.maxWords = 0;
        err_append_int(0, h.failedFormat, static_cast<int>(kb));
        return;
    }
    h.maxWords = kb * 256;
}

// Reports a pool's first failure since its bit was cleared.
bool firstOverrun(uint32_t bit) {
    if ((heap_overrun_flags & bit) != 0) return false;
    heap_overrun_flags |= bit;
    return true;
}

void *allocFrom(Heap &h, size_t size) {
    if (h.block == nullptr) {
        clearHeap(h);
        if (h.block == nullptr) return nullptr;
    }
    const uint64_t words = wordsFor(size);
    // Compared as free words, not as a sum, so a huge request cannot wrap around and seem to fit.
    if (words > h.maxWords - h.fillWords) {
        if (firstOverrun(h.bit)) {
            if (h.number == 4)
                log_append(0, h.outOfMemory, nullptr);
            else
                err_append(0, h.outOfMemory, nullptr);
        }
        return nullptr;
    }
    // A request of 0 bytes takes no words and answers this address, which in a full heap lies just
    // past the block's end.
    unsigned char *p = h.block + 4 * h.fillWords;
    h.fillWords += words;
    h.bytesHandedOut += 4 * words;
    h.topBytes = std::max(h.topBytes, 4 * h.fillWords);
    std::memset(p, 0, static_cast<size_t>(4 * words));
    return p;
}

// Zeroes the part given up. With a fill of 10 words and a mark of 4, the 24 bytes from offset 16
// are cleared and the fill becomes 4.
void rewind(unsigned char *block, uint64_t &fillWords, uint32_t mark) {
    if (block == nullptr || mark >= fillWords) return;
    std::memset(block + 4 * static_cast<uint64_t>(mark), 0, static_cast<size_t>(4 * (fillWords - mark)));
    fillWords = mark;
}

// The utility heap's allocation; `zero` clears the block.
void *utilTake(size_t size, bool zero) {
    if (g_util.block == nullptr) {
        MU_initUtilHeap();
        if (g_util.block == nullptr) {
            g_util.lastPtr = nullptr;
            return nullptr;
        }
    }
    const uint64_t words = wordsFor(size);
    // A refused request changes neither the fill nor lastPtr, so the last block can still be
    // resized.
    if (words > kUtilWords - g_util.fillWords) {
        if (firstOverrun(kUtilBit)) err_append(0, "Out of memory in util heap\n", nullptr);
        return nullptr;
    }
    unsigned char *p = g_util.block + 4 * g_util.fillWords;
    // Saved before the fill moves: MU_reallocUtil returns to this value to place the block again.
    g_util.lastFillBefore = g_util.fillWords;
    g_util.lastPtr = p;
    g_util.fillWords += words;
    if (zero) std::memset(p, 0, static_cast<size_t>(4 * words));
    return p;
}

uint32_t toBytes(uint64_t words) { return static_cast<uint32_t>(4 * words); }

// n must be 1 to 4, as heapOf's answer is used unchecked. snprintf answers the length it wanted,
// so the result is limited to what the buffer holds: 9 characters into a size of 6 answer 5.
int heapText(int n, char *text, size_t size) {
    if (text == nullptr || size < 1) return 0;
    const Heap &h = *heapOf(n);
    int length = std::snprintf(text, size, "%u/%u", toBytes(h.fillWords), toBytes(h.maxWords));
    return std::min(length, static_cast<int>(size) - 1);
}

} // namespace

// Blocks already taken stay in use; the new allocator serves only later first clears.
void MU_setBlockAllocator(void *(*allocate)(size_t)) { g_allocate = allocate != nullptr ? allocate : std::malloc; }

void MU_init(void) { clearHeap(g_heaps[0]); }
void MU_init2(void) { clearHeap(g_heaps[1]); }
void MU_init3(void) { clearHeap(g_heaps[2]); }
void MU_init4(void) { clearHeap(g_heaps[3]); }

void *MU_alloc(size_t size) { return allocFrom(g_heaps[0], size); }
// Asks for 0 bytes to learn the position, then spends one word if that address is not a multiple
// of 8. Since blocks start on 4-byte steps, one word is enough. The padding stays used even if the
// record itself then does not fit.
void *MU_allocRecord(size_t size) {
    void *at = MU_alloc(0);
    if (at == nullptr || (reinterpret_cast<uintptr_t>(at) % 8 != 0 && MU_alloc(4) == nullptr)) return nullptr;
    return MU_alloc(size);
}
void *MU_alloc2(size_t size) { return allocFrom(g_heaps[1], size); }
void *MU_alloc3(size_t size) { return allocFrom(g_heaps[2], size); }
void *MU_alloc4(size_t size) { return allocFrom(g_heaps[3], size); }

void MU_free(void *) {}
void MU_free2(void *) {}
void MU_free3(void *) {}
void MU_free4(void *) {}

void MU_freeAll(void) { MU_init(); }
void MU_freeAll2(void) { MU_init2(); }
void MU_freeAll3(void) {
    // Runs before the clear, while the heap's contents are still in place.
    EM_clearAllLogHeap3();
    MU_init3();
}
void MU_freeAll4(void) {
    EM_clearAllLogHeap4();
    MU_init4();
}

uint32_t MU_getMyHeapSize(void) { return static_cast<uint32_t>(g_heaps[0].fillWords); }
void MU_setHeapPosition(uint32_t mark) { rewind(g_heaps[0].block, g_heaps[0].fillWords, mark); }
// The mark is not compared with the fill; the caller passes one obtained from MU_getMyHeapSize.
void *MU_getHeapPtrAt(uint32_t mark) {
    return g_heaps[0].block != nullptr ? g_heaps[0].block + 4 * static_cast<uint64_t>(mark) : nullptr;
}

void MU_initUtilHeap(void) {
    g_util.fillWords = 0;
    g_util.lastFillBefore = 0;
    heap_overrun_flags &= ~kUtilBit;
    if (g_util.block == nullptr) {
        g_util.block = static_cast<unsigned char *>(g_allocate.load()(static_cast<size_t>(4 * kUtilWords)));
        if (g_util.block == nullptr) err_append_int(0, "Failed to initialize util heap!\n Size: %u KB\n", 1024);
    }
    // An emptied heap treats its start as the last block, with a fill of 0 before it.
    g_util.lastPtr = g_util.block;
}

void *MU_allocUtil(size_t size) { return utilTake(size, true); }

void *MU_callocUtil(size_t count, size_t size) {
    // Dividing the largest size_t finds a product that would overflow before it is computed; it is
    // reported like a full heap.
    if (size != 0 && count > static_cast<size_t>(-1) / size) {
        if (firstOverrun(kUtilBit)) err_append(0, "Out of memory in util heap\n", nullptr);
        return nullptr;
    }
    return MU_allocUtil(count * size);
}

// Only the last block can change size, as any other has a neighbour behind it. A block that began
// at word 10 and ended at 14, resized to 32 bytes, sets the fill to 10 and then to 18.
void *MU_reallocUtil(void *block, size_t size) {
    if (block == nullptr) return MU_allocUtil(size);
    if (block != g_util.lastPtr || g_util.block == nullptr) return nullptr;
    // The most recent block: start again where it started, so it keeps its
    // address and its bytes; should the new size not fit, it stays as it was.
    const uint64_t fill = g_util.fillWords;
    const uint64_t fillBefore = g_util.lastFillBefore;
    g_util.fillWords = fillBefore;
    // Without zeroing, because this range still holds the bytes to be kept.
    void *p = utilTake(size, false);
    if (p == nullptr) {
        g_util.fillWords = fill;
        g_util.lastFillBefore = fillBefore;
        g_util.lastPtr = static_cast<unsigned char *>(block);
    }
    return p;
}

uint32_t MU_getMyHeapSizeUtil(void) { return static_cast<uint32_t>(g_util.fillWords); }
void MU_setHeapPositionUtil(uint32_t mark) { rewind(g_util.block, g_util.fillWords, mark); }
void *MU_getHeapPtrAtUtil(uint32_t mark) {
    return g_util.block != nullptr ? g_util.block + 4 * static_cast<uint64_t>(mark) : nullptr;
}
void MU_freeUtil(void *) {}
void MU_freeAllUtilHeap(void) { MU_initUtilHeap(); }

// The notice flag is raised with the first failure only; further ones are silent until the image
// cache's bit is cleared.
void *MU_allocVideoRam(size_t n) {
    void *p = std::malloc(n);
    if (p == nullptr && firstOverrun(kVideoBit)) {
        log_append(0, "Out of memory of image cache.\n", nullptr);
        g_notifyClearCachedBltImages = 1;
    }
    return p;
}
void MU_freeVideoRam(void *p) { std::free(p); }
void MU_initVideoHeap(void) { heap_overrun_flags &= ~kVideoBit; }
void MU_freeAllVideoRam(void) { heap_overrun_flags &= ~kVideoBit; }

uint32_t MU_getFreeHeapSize(int n) {
    const Heap *h = heapOf(n);
    return h != nullptr ? toBytes(h->maxWords - h->fillWords) : 0;
}
uint32_t MU_getHeapSize(int n) {
    const Heap *h = heapOf(n);
    return h != nullptr ? toBytes(h->maxWords) : 0;
}
uint32_t MU_getDefaultHeapSizeKB(int n) { return heapOf(n) != nullptr ? static_cast<uint32_t>(kDefaultKb) : 0; }
// Neither a clear nor a rewind lowers this figure.
uint32_t MU_getTopHeap(int n) {
    const Heap *h = heapOf(n);
    return h != nullptr ? static_cast<uint32_t>(h->topBytes) : 0;
}

int SYS_getHeap1(char *text, size_t size) { return heapText(1, text, size); }
int SYS_getHeap2(char *text, size_t size) { return heapText(2, text, size); }
int SYS_getHeap3(char *text, size_t size) { return heapText(3, text, size); }
int SYS_getHeap4(char *text, size_t size) { return heapText(4, text, size); }

uint32_t SYS_getHeapUsage(int id) {
    if (const Heap *h = heapOf(id)) return toBytes(h->fillWords);
    if (id == 6) return toBytes(g_util.fillWords);
    if (id == 7) return LR_TopHeap;
    return 0;
}

uint32_t SYS_getHeapMax(int id) {
    if (const Heap *h = heapOf(id)) return toBytes(h->maxWords);
    // The fixed capacity, answered even before the utility heap's block is taken.
    if (id == 6) return toBytes(kUtilWords);
    if (id == 7) return LR_MaxHeap;
    return 0;
}

// The server's allocation helpers, for the shared library's server build;
// the library's own build of it never calls them.
void *SCADA_Alloc(size_t size) {
    void *block = std::malloc(size);
    if (block == nullptr)
        err_append_int(0, "Error: Out of memory in SCADA_Alloc(%u)!\n", static_cast<int>(static_cast<unsigned>(size)));
    return block;
}

// A null block is logged as an error, where free itself would accept it silently.
void SCADA_Free(void *block) {
    if (block == nullptr) {
        err_append(0, "Error: SYS_FREE(null)!\n", nullptr);
        return;
    }
    std::free(block);
}
