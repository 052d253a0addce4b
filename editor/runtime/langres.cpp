/*
 * Keeps the texts of the current language in a hash table whose slots, pairs and texts are cut
 * front to back from one malloc area. A load empties that area through LR_reset, reads the CSV
 * file line by line into g_buffer and enters the keys with LR_addNew, which makes the table when
 * the first key arrives. Nothing in the area is freed singly, so a pointer from LR_readValuePtr
 * holds until the next reset or LR_freeHeap. Lookups before the first key simply find no table and
 * answer null.
 */
#include "editor/runtime/langres.h"

#include "common/htmlcach.h"
#include "common/services.h"
#include "common/stringcmp.h"
#include "common/uhash.h"
#include "editor/base/logger.h"
#include "editor/base/main.h"
#include "editor/base/mutil.h"
#include "editor/runtime/htmlif.h"
#include "editor/runtime/tcrif.h"
#include "editor/runtime/viewmanager.h"

#include <cstdlib>
#include <cstring>

uint32_t LR_TopHeap;
uint32_t LR_MaxHeap;
uint8_t LR_isInitialized;

namespace {

constexpr uint32_t kMaxSlots = 20000;
constexpr uint32_t kMinHeapKB = 9;
constexpr uint32_t kDebugLanguage = 512;

unsigned char *g_heap;
// True once the malloc was tried, even if it failed. Later resets then keep the null heap, and
// only LR_freeHeap makes the next reset try again.
bool g_heapTaken;
uint32_t g_used;
bool g_outOfMemoryReported;
HshTable *g_table;
char g_buffer[LR_BUFFER_SIZE];

void *allocate(size_t size) { return size > UINT32_MAX ? nullptr : LR_malloc(static_cast<uint32_t>(size)); }

// The separator of a line: the first ';', else the first tab, else the
// first ','; null when it has none.
char *separatorOf(char *line) {
    // The separators are tried in order of rank, not of position: "a,b;c" splits at the ';' into
    // key "a,b" and text "c", although the ',' comes first.
    for (const char c : {';', '\t', ','}) {
        char *found = std::strchr(line, c);
        if (found != nullptr) return found;
    }
    return nullptr;
}

} // namespace

uint32_t MU_getDefaultLRHeapSizeKB(void) { return 2048; }

// Lets the slots use at most a quarter of the heap, so that the rest is left for pairs and texts.
// With 16-byte slots, 2097152 bytes would give 32768 slots, which the cap lowers to 20000.
uint32_t LR_slotsFor(uint32_t heapBytes) {
    const uint32_t bySize = heapBytes / (4 * static_cast<uint32_t>(sizeof(HshSlot)));
    return bySize < kMaxSlots ? bySize : kMaxSlots;
}

char *LR_getBuffer(void) { return g_buffer; }

void LR_reset(void) {
    g_table = nullptr;
    LR_isInitialized = 0;
    g_outOfMemoryReported = false;
    if (!g_heapTaken) {
        g_heapTaken = true;
        const uint32_t kb = Pevrix.mem_lrheap_kb == 0 ? MU_getDefaultLRHeapSizeKB()
                                                      : (Pevrix.mem_lrheap_kb < kMinHeapKB ? kMinHeapKB
                                                                                             : Pevrix.mem_lrheap_kb);
        // The size must fit 32 bits. From 4194304 KB on, the product would wrap to a small number,
        // so the largest multiple of 8 below the limit is taken instead.
        const uint32_t bytes = kb > UINT32_MAX / 1024 ? UINT32_MAX & ~7U : kb * 1024;
        g_heap = static_cast<unsigned char *>(std::malloc(bytes));
        if (g_heap == nullptr) {
            err_append(0, "Failed to initialize LR heap!\n", nullptr);
            LR_MaxHeap = 0;
        } else {
            LR_MaxHeap = bytes;
        }
    }
    g_used = 0;
    // LR_malloc hands out zeroed blocks without clearing them itself; it relies on the whole area
    // being cleared here each time the cutting starts again.
    if (g_heap != nullptr) std::memset(g_heap, 0, LR_MaxHeap);
    LR_isInitialized = 1;
}

void LR_freeHeap(void) {
    std::free(g_heap);
    g_heap = nullptr;
    g_heapTaken = false;
    g_table = nullptr;
    g_used = 0;
    LR_MaxHeap = 0;
    LR_isInitialized = 0;
}

// Cuts the next block off the front of the free part by moving g_used up; a block comes back only
// with the whole heap.
void *LR_malloc(uint32_t size) {
    if (!g_heapTaken) LR_reset();
    // Records holding pointers sit on their natural boundary on any host.
    constexpr uint32_t align = alignof(void *) > 4 ? alignof(void *) : 4;
    // Rounds up to the next multiple of align: with 8, a size of 5 gives (5 + 7) & ~7 = 8. The sum
    // is made in 64 bits, so a size near the 32-bit limit fails the capacity test below instead of
    // wrapping past it.
    const uint64_t rounded = (uint64_t{size} + align - 1) & ~uint64_t{align - 1};
    if (g_heap == nullptr || g_used + rounded > LR_MaxHeap) {
        if (!g_outOfMemoryReported) {
            g_outOfMemoryReported = true;
            heap_overrun_flags |= 0x80;
            err_append(0, "Out of memory for language resource\n", nullptr);
        }
        return nullptr;
    }
    void *block = g_heap + g_used;
    g_used += static_cast<uint32_t>(rounded);
    return block;
}

const char *LR_readValuePtr(const char *key) {
    if (g_table == nullptr || key == nullptr) return nullptr;
    const auto *pair = static_cast<const HC_NameValue *>(HSH_lookup(g_table, key));
    return pair != nullptr ? pair->value : nullptr;
}

int LR_readValue(const char *key, char *buffer, int size) {
    const char *text = LR_readValuePtr(key);
    if (text == nullptr || buffer == nullptr || size < 1) return 0;
    safe_strncpy(buffer, text, size);
    return 1;
}

int LR_addNew(const char *key, const char *text) {
    if (key == nullptr) return -2;
    if (text == nullptr) text = "";
    const int length = static_cast<int>(std::strlen(text));
    if (g_table == nullptr) {
        // Must come before the table is made: LR_MaxHeap is 0 until the heap is taken, and the
        // slot count is derived from it.
        if (!g_heapTaken) LR_reset();
        g_table = HSH_init(LR_slotsFor(LR_MaxHeap), allocate);
        if (g_table == nullptr) return -2;
    }
    auto *known = static_cast<HC_NameValue *>(HSH_lookup(g_table, key));
    bool added = false;
    if (known != nullptr) {
        // A known key keeps its pair and gets a fresh copy of the text. The old text stays in the
        // heap, unused, until the next reset; when the copy does not fit, the old text remains in
        // force.
        auto *copy = static_cast<char *>(LR_malloc(static_cast<uint32_t>(length) + 1));
        if (copy != nullptr) {
            std::memcpy(copy, text, static_cast<size_t>(length) + 1);
            known->value = copy;
            added = true;
        }
    } else {
        HC_NameValue *pair =
            HC_mCreateNew(allocate, key, static_cast<int>(std::strlen(key)) + 1, text, length);
        if (pair != nullptr) {
            // The table is given pair->name and not key, because a load passes a key that points
            // into the line buffer, which the next line overwrites.
            if (HSH_add(g_table, pair->name, pair) != nullptr)
                added = true;
            else
                err_append(0, "Failed to add HTML-Tag \"%s\" in LR", key);
        }
    }
    if ((debug_flags & kDebugLanguage) != 0) {
        if (added) {
            log_append(0, " Add LR \"%s\"", key);
            log_append_int(0, "=[%u]\"", length);
            log_append(0, "%s\"\n", text);
        } else {
            log_append(0, " Failed to add CO: %s", key);
            log_append_int(0, "[%u]\n", length);
        }
    }
    return added ? 0 : -2;
}

int LR_addNewIfNotExists(const char *key, const char *text) {
    if (LR_readValuePtr(key) != nullptr) return -1;
    return LR_addNew(key, text);
}

int LR_parseCsvFile(const char *fileName) {
    LR_reset();
    if (Pevrix.debug_level == 1) log_append(0, "Open CSV File: %s\n", fileName != nullptr ? fileName : "");
    char *line = LR_getBuffer();
    const int handle = fileName != nullptr ? Korvid_fileOpen(fileName, "rt") : -1;
    if (handle < 1) {
        if (fileName != nullptr && fileName[0] != '\0') err_fileNotFound(fileName);
        TCR_addTranslatedErrorMessages();
        return -1;
    }
    scheduleFullRedraw();
    int lines = 0;
    for (int eof = 0; eof == 0;) {
        if (Korvid_fileReadln(line, LR_BUFFER_SIZE, handle, &eof) <= 0) continue;
        ++lines;
        char *separator = separatorOf(line);
        // Lines without a separator or with an empty key are counted but not entered. Further
        // separators after the first belong to the text.
        if (separator == nullptr || separator == line) continue;
        *separator = '\0';
        if (LR_addNew(line, separator + 1) != 0) break;
    }
    Korvid_fileClose(handle);
    if (Pevrix.debug_level > 1) log_append_int(0, " Nr.of lines in CSV file: %d\n", lines);
    if (g_used > LR_TopHeap) LR_TopHeap = g_used;
    LR_isInitialized = 1;
    HT_checkPmTm();
    const char *symbol = LR_readValuePtr("LANG_SYMB");
    // A file other than en.csv may still carry the symbol "EN". For the three names below the
    // symbol is replaced, so de.csv ends up with "DE"; for other files it stays as read.
    if (std::strcmp(fileName, "en.csv") != 0 && symbol != nullptr && std::strcmp(symbol, "EN") == 0) {
        const char *fixed = std::strcmp(fileName, "de.csv") == 0   ? "DE"
                            : std::strcmp(fileName, "fr.csv") == 0 ? "FR"
                            : std::strcmp(fileName, "es.csv") == 0 ? "ES"
                                                                   : nullptr;
        if (fixed != nullptr) LR_addNew("LANG_SYMB", fixed);
    }
    TCR_addTranslatedErrorMessages();
    return 0;
}
