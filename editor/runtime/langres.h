// Language resources and their heap.
#pragma once

#include <cstdint>

// The language heap's peak use and its capacity, in bytes.
extern uint32_t LR_TopHeap;
extern uint32_t LR_MaxHeap;
// LR_getBuffer is declared in common/services.h.
// Loads a language file; 0 when loaded.
int LR_parseCsvFile(const char *fileName);
// Forgets the loaded language texts (clear-all).
void LR_reset(void);
// The language text of key into buffer (size bytes); 1 when there is one.
int LR_readValue(const char *key, char *buffer, int size);
// The language text of key, null when there is none.
const char *LR_readValuePtr(const char *key);
