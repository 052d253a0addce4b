// Hash table with linear probing.
#include "common/uhash.h"

#include "common/services.h"
#include "common/stringcmp.h"

#include <cstdint>
#include <cstring>

namespace {

// Right shifts copy the sign bit.
uint32_t sar(uint32_t m, int bits) { return static_cast<uint32_t>(static_cast<int32_t>(m) >> bits); }

// All steps wrap modulo 2^32. Since sar copies the sign bit, logical shifts would give other
// results, and a change of constant or order moves keys to other slots.
uint32_t mix(uint32_t w) {
    uint32_t m = ~w + (w << 15);
    m ^= sar(m, 12);
    m += m << 2;
    m ^= sar(m, 4);
    m ^= sar(m, 16);
    return m;
}

// A table made with slotCount 0 has a null slots array, so HSH_add and HSH_lookup turn it away
// before probing.
bool usable(const HshTable *table) { return table != nullptr && table->slotCount != 0 && table->slots != nullptr; }

} // namespace

HshTable *HSH_init(uint32_t slotCount, HshAllocFun alloc) {
    if (alloc == nullptr) return nullptr;
    // Multiplied in 64 bits, since a 32-bit product could wrap and pass as a small size.
    const uint64_t slotBytes = static_cast<uint64_t>(slotCount) * sizeof(HshSlot);
    if (slotBytes > SIZE_MAX) return nullptr; // only on a 32-bit build
    auto *table = static_cast<HshTable *>(alloc(sizeof(HshTable)));
    if (table == nullptr) return nullptr;
    std::memset(table, 0, sizeof(HshTable));
    HshSlot *slots = nullptr;
    if (slotCount > 0) {
        const size_t bytes = static_cast<size_t>(slotBytes);
        slots = static_cast<HshSlot *>(alloc(bytes));
        if (slots == nullptr) return nullptr;
        std::memset(slots, 0, bytes);
    }
    table->slotCount = slotCount;
    table->alloc = alloc;
    table->slots = slots;
    return table;
}

// Slides a 32-bit window over the key, mixing it at each fourth character and once more for a
// remainder. For "abcde" the sum takes 0x61626364 and then 0x62636465, so the last window overlaps
// the one before.
uint32_t HSH_computeHashkey(const HshTable *table, const char *key) {
    if (table == nullptr || table->slotCount == 0 || key == nullptr || key[0] == '\0') return 0;
    const auto *p = reinterpret_cast<const unsigned char *>(key);
    uint32_t w = *p++;
    uint32_t n = 1;
    uint32_t sum = 0;
    for (; *p != '\0'; ++p) {
        w = (w << 8) | *p;
        ++n;
        if (n % 4 == 0) sum += mix(w);
    }
    if (n % 4 != 0) sum += mix(w);
    return sum % table->slotCount;
}

void *HSH_add(HshTable *table, const char *key, void *value) {
    if (!usable(table) || key == nullptr) return nullptr;
    uint32_t i = HSH_computeHashkey(table, key);
    bool wrapped = false;
    for (;;) {
        if (i == table->slotCount) {
            // With 4 slots and a start at 2, a full table is probed as 2, 3, 0, 1, 2, 3; reaching
            // the end a second time stops the loop.
            if (wrapped) break;
            wrapped = true;
            i = 0;
        }
        HshSlot &slot = table->slots[i];
        if (!slot.used) {
            slot.used = 1;
            slot.value = value;
            const size_t size = std::strlen(key) + 1;
            char *copy = static_cast<char *>(table->alloc(size));
            if (copy == nullptr) {
                // The slot stays taken without a key: no lookup ever matches it.
                err_append(0, "Failed to add object in the hashtable, out of memory!\n", nullptr);
                return nullptr;
            }
            std::memcpy(copy, key, size);
            slot.key = copy;
            ++table->entryCount;
            return value;
        }
        // Counts the matching slot too, so replacing a value in its home slot adds 1.
        ++table->collisions;
        if (stringcmp(slot.key, key)) {
            void *previous = slot.value;
            slot.value = value;
            return previous;
        }
        ++i;
    }
    err_append_int(0, "Failed to add object, since size of the hashtable (%u) is too short!\n",
                   static_cast<int>(table->slotCount));
    return nullptr;
}

// Repeats the probe order of HSH_add. A null stored as a value reads the same as a missing key.
void *HSH_lookup(const HshTable *table, const char *key) {
    if (!usable(table) || key == nullptr) return nullptr;
    uint32_t i = HSH_computeHashkey(table, key);
    bool wrapped = false;
    for (;;) {
        if (i == table->slotCount) {
            if (wrapped) return nullptr;
            wrapped = true;
            i = 0;
        }
        const HshSlot &slot = table->slots[i];
        // Slots are never vacated, so a stored key lies before the first unused slot of its probe.
        if (!slot.used) return nullptr;
        if (stringcmp(slot.key, key)) return slot.value;
        ++i;
    }
}
