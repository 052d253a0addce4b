// Ordered string map.
#include "server/core/txmap.h"

#include "common/services.h"

#include <cstring>
#include <map>
#include <new>

namespace {
// Compares the texts; by default std::map would compare the pointers, and equal texts at different
// addresses would become separate entries.
struct KeyLess {
    bool operator()(const char *a, const char *b) const { return txMap_Cmp_str(a, b); }
};
} // namespace

struct txmap {
    std::map<const char *, void *, KeyLess> entries;
};

namespace {
using Entries = std::map<const char *, void *, KeyLess>;

// The entry at position i, or end; reports a walk that runs out early.
Entries::const_iterator entryAt(const txmap *map, int i, const char *error) {
    // Map iterators cannot jump, so this steps i times from the first entry: i = 2 ends on the
    // third key.
    auto it = map->entries.begin();
    for (int k = 0; k < i; ++k) {
        if (it == map->entries.end()) break;
        ++it;
    }
    // Both callers keep i below the size, so only a walk that disagrees with it is reported.
    if (it == map->entries.end()) err_append_int(0, error, i);
    return it;
}
} // namespace

// Equal texts give false both ways round, which is how std::map recognises one key.
bool txMap_Cmp_str(const char *a, const char *b) { return std::strcmp(a, b) < 0; }

// Null when the allocation fails, which the functions below check for.
txmap *txmap_create(void) { return new (std::nothrow) txmap(); }

uint32_t txmap_size(const txmap *map) {
    return map != nullptr ? static_cast<uint32_t>(map->entries.size()) : 0xFFFFFFFFu;
}

void txmap_put(txmap *map, const char *key, void *value) {
    if (map == nullptr || key == nullptr || value == nullptr) return;
    auto it = map->entries.find(key);
    // Only the value is replaced, so on this branch the caller's key string need not outlive the
    // call.
    if (it != map->entries.end())
        it->second = value;
    else
        map->entries.emplace(key, value);
}

void *txmap_find(const txmap *map, const char *key) {
    if (map == nullptr || key == nullptr) return nullptr;
    auto it = map->entries.find(key);
    return it != map->entries.end() ? it->second : nullptr;
}

void *txmap_erase(txmap *map, const char *key) {
    if (map == nullptr || key == nullptr) return nullptr;
    auto it = map->entries.find(key);
    if (it == map->entries.end()) return nullptr;
    // Taken first because erasing invalidates the iterator.
    void *value = it->second;
    map->entries.erase(it);
    return value;
}

void txmap_clear(txmap *map) {
    if (map != nullptr) map->entries.clear();
}

void txmap_forEach(const txmap *map, int (*fn)(const char *key, void *value, void *context), void *context) {
    if (map == nullptr || fn == nullptr) return;
    for (const auto &entry : map->entries)
        if (fn(entry.first, entry.second, context) == 0) return;
}

const char *txmap_getTxKeyAtIndex(const txmap *map, int i) {
    // With 3 entries, i = 2 passes and 3 gives null, so the walk below ends on an entry.
    if (map == nullptr || i < 0 || static_cast<size_t>(i) >= map->entries.size()) return nullptr;
    auto it = entryAt(map, i, "Error in txmap_getTxKeyAtIndex end of map for toGetIndex : [%i]\n");
    return it != map->entries.end() ? it->first : nullptr;
}

void *txmap_getTxValuePtrAtIndex(const txmap *map, int i) {
    if (map == nullptr || i < 0 || static_cast<size_t>(i) >= map->entries.size()) return nullptr;
    auto it = entryAt(map, i, "Error in txmap_getTxValuePtrAtIndex end of map for toGetIndex : [%i]\n");
    return it != map->entries.end() ? it->second : nullptr;
}
