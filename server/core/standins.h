// Stand-ins for services whose own modules do not exist yet. Each entry goes
// when the module that owns it arrives (its owner is named in the comment);
// the start, the binding of the editor library and the stop road run on
// them meanwhile. The no-op services note each call (STANDIN_calls) so tests
// can see the order of the start and the stop.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <ctime>

// --- BASIC ------------------------------------------------------------------
void *BI_basicIntSchedulerThread(void *argument);
void *BI_basicIntPeriodicThread(void *argument);

// --- Trends -----------------------------------------------------------------
void TR_init(void);
void TM_initTrending(const char *loggerPath);
void *TrdLogFilesMgrThreadFunction(void *argument);
void *TrdLoggerThreadFunction(void *argument);

// --- Calls of the no-op services --------------------------------------------
struct StandinCall {
    int count;           // calls so far
    uint64_t lastMillis; // monotonic time of the last call (SYS_getMonotonicMillis)
};
StandinCall STANDIN_calls(const char *name);
