// Language resources: the texts of the current language, a table from keys
// to texts loaded from one CSV file per language ("key;text" lines; the
// separator is the first ';', else the first tab, else the first ','). The
// table and its texts live in the language heap, one area taken once and
// emptied as a whole by every load. Callers hold the library lock.
#pragma once

#include <cstdint>

// The language heap's peak use and its capacity, in bytes.
extern uint32_t LR_TopHeap;
extern uint32_t LR_MaxHeap;
// 1 once the heap is ready.
extern uint8_t LR_isInitialized;
// LR_getBuffer is declared in common/services.h: one 8192-byte work buffer
// outside the heap, never null; a language load overwrites it.

// Loads a language file: 0 when loaded, -1 when it does not open (the table
// is then empty apart from the translated messages).
int LR_parseCsvFile(const char *fileName);
// Empties the table and the heap (taking the heap on first use).
void LR_reset(void);
// Gives the area back; the next reset takes it again with the size the
// settings give then.
void LR_freeHeap(void);
// Zeroed memory of the language heap; null when it does not fit ("Out of
// memory for language resource" reported once until the next reset).
void *LR_malloc(uint32_t size);
// The language text of key into buffer (size bytes); 1 when there is one.
int LR_readValue(const char *key, char *buffer, int size);
// The language text of key, null when there is none.
const char *LR_readValuePtr(const char *key);
// Enters or replaces a key: 0, or -2 when memory or the table fails.
int LR_addNew(const char *key, const char *text);
// -1 when the key exists, else LR_addNew.
int LR_addNewIfNotExists(const char *key, const char *text);
// The key table's slots for a heap of the given size.
uint32_t LR_slotsFor(uint32_t heapBytes);
uint32_t MU_getDefaultLRHeapSizeKB(void);
