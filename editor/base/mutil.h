// The library's memory: four numbered bump heaps, a utility heap and the
// image cache. A heap's block is taken from the system on its first clear
// and kept; blocks are handed out front to back on 4-byte boundaries, zeroed,
// and never freed singly: a heap is emptied as a whole or (heap 1 and the
// utility heap) rewound to a mark. Heap 1 holds the loaded page, heap 2 the
// project, heap 3 one CODESYS conversion; heap 4 holds nothing yet.
//
// A heap whose block cannot be taken reports it and answers null; the
// library never ends the process. The heaps take no lock: their callers
// hold the library lock (os_mutex_linux.h).
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/services.h"

// One bit per pool that has reported running out (0x01 image cache, 0x02 to
// 0x10 heaps 1 to 4, 0x40 utility heap, 0x80 language heap); while set, its
// failures are silent. Heap 2's clear clears them all.
extern uint32_t heap_overrun_flags;
// Set when the image cache could not allocate.
extern int g_notifyClearCachedBltImages;

// The system allocator the heaps take their blocks from (null: malloc).
void MU_setBlockAllocator(void *(*allocate)(size_t));

// --- Heaps 1 to 4 -----------------------------------------------------------------
// Clear: empties the heap, taking its block at the first call (the size from
// mem_heapN_kb, 4096 KiB when 0, at most 262144 KiB).
void MU_init(void);
void MU_init2(void);
void MU_init3(void);
void MU_init4(void);
// A zeroed block of size bytes, or null when it does not fit (reported once
// until the heap is cleared). 0 bytes answer the current position.
void *MU_alloc(size_t size);
// MU_alloc on an 8-byte boundary (one word of padding when needed), for
// records holding pointers or 64-bit fields, whatever texts came before.
void *MU_allocRecord(size_t size);
// MU_alloc2 is declared in common/services.h.
void *MU_alloc3(size_t size);
void *MU_alloc4(size_t size);
// Nothing: a single block is never released.
void MU_free(void *block);
void MU_free2(void *block);
void MU_free3(void *block);
void MU_free4(void *block);
void MU_freeAll(void);
void MU_freeAll2(void);
void MU_freeAll3(void);
void MU_freeAll4(void);
// Heap 1's fill in 32-bit words (a mark), the rewind to a mark (a mark at or
// above the fill changes nothing), and the address at a mark.
uint32_t MU_getMyHeapSize(void);
void MU_setHeapPosition(uint32_t mark);
void *MU_getHeapPtrAt(uint32_t mark);

// --- Utility heap (1 MiB) -----------------------------------------------------------
void MU_initUtilHeap(void);
void *MU_allocUtil(size_t size);
void *MU_callocUtil(size_t count, size_t size);
// Grows or shrinks the most recent block in place (its bytes kept; new bytes
// not zeroed); a null block allocates. An older block answers null: its
// bytes could not be carried over.
void *MU_reallocUtil(void *block, size_t size);
uint32_t MU_getMyHeapSizeUtil(void);
void MU_setHeapPositionUtil(uint32_t mark);
void *MU_getHeapPtrAtUtil(uint32_t mark);
void MU_freeUtil(void *block);
void MU_freeAllUtilHeap(void);

// --- Image cache (system allocations) ---------------------------------------------
// MU_allocVideoRam and MU_freeVideoRam are declared in common/services.h.
// Both only clear the image cache's bit of heap_overrun_flags.
void MU_initVideoHeap(void);
void MU_freeAllVideoRam(void);

// --- Figures (bytes) ------------------------------------------------------------------
// Heap n (1..4): free bytes, capacity, the default size in KiB (4096); 0 for
// any other n.
uint32_t MU_getFreeHeapSize(int n);
uint32_t MU_getHeapSize(int n);
uint32_t MU_getDefaultHeapSizeKB(int n);
// The largest fill heap n (1..4) has had since the process started.
uint32_t MU_getTopHeap(int n);
// "fill/capacity" of heap 1..4 in bytes into a buffer of size bytes;
// answers the text's length.
int SYS_getHeap1(char *text, size_t size);
int SYS_getHeap2(char *text, size_t size);
int SYS_getHeap3(char *text, size_t size);
int SYS_getHeap4(char *text, size_t size);
// By the ids the containers show: 1..4 the heaps, 6 the utility heap, 7 the
// language heap (its peak, and its capacity); 0 for any other id.
uint32_t SYS_getHeapUsage(int id);
uint32_t SYS_getHeapMax(int id);
