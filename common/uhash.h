// Open-addressing hash table from copied string keys to opaque values, on a
// caller-given allocator. Nothing is ever removed or given back: the slot
// count is chosen once for the data expected. Editor library build only.
#pragma once

#include <cstddef>
#include <cstdint>

typedef void *(*HshAllocFun)(size_t size);

// Field order is relied upon by the editor library: used flag, key, value.
struct HshSlot {
    int32_t used;
    char *key; // the table's own copy; null when the copy failed
    void *value;
};

struct HshTable {
    uint32_t slotCount;
    uint32_t entryCount;
    uint32_t collisions; // used slots examined by HSH_add's probes
    HshAllocFun alloc;
    HshSlot *slots;
};

// A zero-filled table of slotCount slots; null when an allocation fails.
HshTable *HSH_init(uint32_t slotCount, HshAllocFun alloc);
uint32_t HSH_computeHashkey(const HshTable *table, const char *key);
// value for a new key, the previous value for a known key, 0 on failure.
void *HSH_add(HshTable *table, const char *key, void *value);
void *HSH_lookup(const HshTable *table, const char *key);
