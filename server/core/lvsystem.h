// The server's layer over threads, mutexes and clocks.
//
// Threads are detached. A thread handle lives in a SysThreadVar that the
// thread's creator fills before the thread runs its entry, and that is
// cleared when the thread ends (by its own loop, or at the latest when it
// leaves, also by cancellation), so a non-zero handle always names a thread
// that still runs.
//
// Mutexes come from a pool of 30 handed out in order and never destroyed.
// Running time and intervals use the monotonic clock; only dates use the
// real-time clock.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <ctime>

#include "common/services.h"

struct SysMutexSlot;
typedef SysMutexSlot *SysMutexHandle; // null: no lock

typedef unsigned long SysThreadHandle; // 0: not running
typedef std::atomic<SysThreadHandle> SysThreadVar;
typedef void *(*SysThreadEntry)(void *argument);

constexpr int SYS_MAX_NUMBER_MUTEX = 30;
constexpr uint32_t SYS_WAIT_FOREVER = 0xFFFFFFFFu; // the time-out -1

// Results of SYS_lockMutex.
enum {
    SYS_LOCK_OK = 0,
    SYS_LOCK_INVALID = 1,   // null handle or no mutex of the pool
    SYS_LOCK_ABANDONED = 2, // not permitted, or a deadlock detected
    SYS_LOCK_TIMEOUT = 3,
    SYS_LOCK_ERROR = 5,
};

// --- Threads ----------------------------------------------------------------
// Creates a detached thread; the stack size applies from 16384 bytes up.
// Stores the thread's handle in *handle (when given) before the entry runs;
// on failure prints "SYS_createThread error code: %i\n" and stores 0.
// Returns 1 when the thread was created.
int SYS_createThread(SysThreadEntry entry, void *argument, size_t stackSize, SysThreadVar *handle);
// Asks the thread named by *handle to be cancelled, when it still runs.
// 0 when the request was accepted, 1 otherwise.
int SYS_terminateThread(SysThreadVar *handle);

// --- Mutexes ----------------------------------------------------------------
// 1 when a mutex of the pool was stored in *handle; 0 for a null pointer, a
// full pool (handle set to null, logged) or a refusal of the system.
int SYS_createMutex(SysMutexHandle *handle);
// SYS_WAIT_FOREVER waits for ever; any other time-out waits its whole
// seconds against a monotonic deadline of this call (999 ms does not wait).
int SYS_lockMutex(SysMutexHandle handle, uint32_t timeoutMs);
// 0 released, 1 null handle, 5 error.
int SYS_unlockMutex(SysMutexHandle handle);

// --- Time -------------------------------------------------------------------
void SYS_Sleep(uint32_t ms);
// Milliseconds of the monotonic clock, low 32 bits; compare by unsigned
// difference.
uint32_t SYS_GetTickCount(void);
// The same clock at the resolution of the system's timer tick (a few
// milliseconds), which costs less to read: for intervals of seconds. Never
// compare it with SYS_GetTickCount, which may be ahead of it.
uint32_t SYS_GetCoarseTickCount(void);
// Milliseconds of the monotonic clock, 64 bits.
uint64_t SYS_getMonotonicMillis(void);
// Milliseconds since 1970 (real-time clock).
int64_t SYS_getTimeMillis(void);
// Broken-down local time of now; zeroed with tm_isdst -1 when it fails.
void SYS_localtime(struct tm *tm);
// "dd.mm.yyyy hh:mm:ss" of now; returns its length.
int getSystemDateAndTimeAsString(char *buffer, size_t size);

// Replaces the clock behind SYS_GetTickCount (tests of intervals); null
// restores the monotonic clock.
typedef uint32_t (*SysTickSource)(void);
void SYS_setTickSource(SysTickSource source);
