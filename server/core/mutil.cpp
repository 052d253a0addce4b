// Heap 2.
#include "server/core/mutil.h"

#include "common/services.h"

#include <cstdint>
#include <cstring>

namespace {

// A word holds a pointer, so the cells and pairs of the PPO cache are
// aligned on every build (4 bytes on the device).
constexpr size_t kWord = sizeof(void *);
constexpr size_t kWords = MU_HEAP2_BYTES / kWord;

alignas(kWord) unsigned char g_heap2[MU_HEAP2_BYTES];
uint32_t g_usedWords;
uint32_t g_usedBytes;

} // namespace

void MU_init2(void) {
    if (LV_getDebugLevel() > 1) log_append_int(0, "Initialize heap of %u KB\n", MU_HEAP2_BYTES / 1024);
    g_usedWords = 0;
    g_usedBytes = 0;
    std::memset(g_heap2, 0, sizeof g_heap2);
}

void *MU_alloc2(size_t n) {
    const size_t words = n / kWord + (n % kWord != 0 ? 1 : 0);
    if (words > kWords - g_usedWords) {
        err_append(0, "Out of memory of heap 2\n", nullptr);
        return nullptr;
    }
    unsigned char *block = g_heap2 + static_cast<size_t>(g_usedWords) * kWord;
    std::memset(block, 0, words * kWord);
    g_usedWords += static_cast<uint32_t>(words);
    g_usedBytes = static_cast<uint32_t>(g_usedWords * kWord);
    return block;
}
