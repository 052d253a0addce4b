#include "server/core/standins.h"

#include "server/core/VarnWebServ.h"
#include "server/core/dwebserv.h"
#include "server/core/ewebserver.h"
#include "server/core/logger.h"

#include <cstring>

namespace {

const char *const kNoted[] = {
    "TR_init", "TM_initTrending",
};
constexpr int kNotedCount = static_cast<int>(sizeof(kNoted) / sizeof(kNoted[0]));
std::atomic<int> g_counts[kNotedCount];
std::atomic<uint64_t> g_last[kNotedCount];

void note(const char *name) {
    for (int i = 0; i < kNotedCount; ++i) {
        if (std::strcmp(kNoted[i], name) == 0) {
            g_counts[i].fetch_add(1);
            g_last[i].store(SYS_getMonotonicMillis());
            return;
        }
    }
}

// A worker that has nothing to do yet: it waits for the stop flag, then
// clears its handle as a real worker does when its loop ends.
void *idleWorker(SysThreadVar &handle) {
    while (!DWS_checkIfStopIsScheduled()) SYS_Sleep(20);
    handle.store(0);
    return nullptr;
}

} // namespace

StandinCall STANDIN_calls(const char *name) {
    for (int i = 0; i < kNotedCount; ++i)
        if (name != nullptr && std::strcmp(kNoted[i], name) == 0)
            return StandinCall{g_counts[i].load(), g_last[i].load()};
    return StandinCall{0, 0};
}

// --- BASIC ------------------------------------------------------------------
void *BI_basicIntSchedulerThread(void *) { return idleWorker(Handle_Of_BasicIntSchedulerThread); }
void *BI_basicIntPeriodicThread(void *) { return idleWorker(Handle_Of_BasicIntPeriodicThread); }

// --- Trends -----------------------------------------------------------------
void TR_init(void) { note("TR_init"); }
void TM_initTrending(const char *) { note("TM_initTrending"); }
void *TrdLogFilesMgrThreadFunction(void *) { return idleWorker(Handle_Of_TrdLogFilesMgrThread); }
void *TrdLoggerThreadFunction(void *) { return idleWorker(Handle_Of_TrdLoggerThread); }
