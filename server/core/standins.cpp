#include "server/core/standins.h"

#include "server/core/VarnWebServ.h"
#include "server/core/dwebserv.h"
#include "server/core/ewebserver.h"

namespace {

// A worker that has nothing to do yet: it waits for the stop flag, then
// clears its handle as a real worker does when its loop ends.
void *idleWorker(SysThreadVar &handle) {
    while (!DWS_checkIfStopIsScheduled()) SYS_Sleep(20);
    handle.store(0);
    return nullptr;
}

} // namespace

// --- BASIC ------------------------------------------------------------------
void *BI_basicIntSchedulerThread(void *) { return idleWorker(Handle_Of_BasicIntSchedulerThread); }
void *BI_basicIntPeriodicThread(void *) { return idleWorker(Handle_Of_BasicIntPeriodicThread); }
