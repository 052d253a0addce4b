// Ordered map from NUL-terminated strings to pointers, in byte order of the
// texts. The map keeps the caller's key pointers: each key string must stay
// alive and unchanged while its entry exists. Values are not owned either.
// A map lives on the general heap and is never destroyed.
#pragma once

#include <cstdint>

struct txmap;

// The map's ordering predicate: 1 when a sorts before b.
bool txMap_Cmp_str(const char *a, const char *b);

txmap *txmap_create(void);
// The number of entries; 0xFFFFFFFF for a null map.
uint32_t txmap_size(const txmap *map);
// Inserts, or replaces the value of the entry of equal text (whose key
// pointer stays the first one). A null map, key or value is ignored.
void txmap_put(txmap *map, const char *key, void *value);
void *txmap_find(const txmap *map, const char *key);
// Removes the entry and returns its value; null when absent.
void *txmap_erase(txmap *map, const char *key);
void txmap_clear(txmap *map);
// Calls fn with every entry in ascending key order while it answers
// non-zero; the map must not change meanwhile. A walk over all entries in
// one pass (the index functions below walk from the first entry each time).
void txmap_forEach(const txmap *map, int (*fn)(const char *key, void *value, void *context), void *context);
// Position i in ascending key order; null when i is not below the size.
const char *txmap_getTxKeyAtIndex(const txmap *map, int i);
void *txmap_getTxValuePtrAtIndex(const txmap *map, int i);
