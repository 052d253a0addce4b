#include "server/core/dwebserv.h"

#include "common/codepage.h"

#include "server/core/VarnWebServ.h"
#include "server/core/logger.h"
#include "server/core/srvc_task.h"
#include "server/core/standins.h"
#include "server/dataserver/dataserv.h"
#include "server/dataserver/basicint.h"
#include "server/dataserver/dataserv_ppocache.h"
#include "server/dataserver/varnPPOListMger.h"

#include <cstdint>
#include <cstdio>
#include <mutex>

SysMutexHandle hRA_Mutex;
SysMutexHandle hCS_Mutex;
SysMutexHandle hSocket_Mutex;
SysMutexHandle hALR_EvtLogFileMgerMutex;
SysMutexHandle hALR_AlrPtrMutex;
SysMutexHandle hALR_CGIAlrTrdQueryPtrMutex;
SysMutexHandle hALR_AlrCopyPtrMutex;
SysMutexHandle hALR_TRDReadAlrTrdPPOMutex;
SysMutexHandle hTRD_TrdPtrMutex;
SysMutexHandle hVARN_PPOListMgerMutex;
SysMutexHandle hVARN_PPOToWriteListPtrMutex;
SysMutexHandle hVARN_PPOComDriversListPtrMutex;
SysMutexHandle hDS_PPO_READVALMutex;
SysMutexHandle hDWEB_Mutex;
SysMutexHandle hILRSRV_READVALMutex;
SysMutexHandle hDS_PPO_WRITEVALMutex;
SysMutexHandle hDS_PPO_INITMutex;
SysMutexHandle hDS_PPO_REFRESHMutex;
SysMutexHandle hZILR_READRESULTMutex;

HttpRequestCtx http;

SysThreadVar Handle_Of_VarnWebServThread{0};
SysThreadVar Handle_Of_AlrLogFilesMgrThread{0};
SysThreadVar Handle_Of_TrdLogFilesMgrThread{0};
SysThreadVar Handle_Of_AlrLoggerThread{0};
SysThreadVar Handle_Of_TrdLoggerThread{0};
SysThreadVar Handle_Of_PPOComDriversListMgrThread{0};
SysThreadVar Handle_Of_PPOListMgrThread{0};
SysThreadVar Handle_Of_BasicIntSchedulerThread{0};
SysThreadVar Handle_Of_BasicIntPeriodicThread{0};

std::atomic<int> g_DWS_StopScheduled{0};
std::atomic<int> g_Is_eWebserver_Running{0};

namespace {

struct NamedMutex {
    const char *name;
    SysMutexHandle *handle;
};

// Creation order; the start log lists them in the same order.
const NamedMutex kMutexes[] = {
    {"hRA_Mutex", &hRA_Mutex},
    {"hCS_Mutex", &hCS_Mutex},
    {"hSocket_Mutex", &hSocket_Mutex},
    {"hALR_EvtLogFileMgerMutex", &hALR_EvtLogFileMgerMutex},
    {"hALR_AlrPtrMutex", &hALR_AlrPtrMutex},
    {"hALR_CGIAlrTrdQueryPtrMutex", &hALR_CGIAlrTrdQueryPtrMutex},
    {"hALR_AlrCopyPtrMutex", &hALR_AlrCopyPtrMutex},
    {"hALR_TRDReadAlrTrdPPOMutex", &hALR_TRDReadAlrTrdPPOMutex},
    {"hTRD_TrdPtrMutex", &hTRD_TrdPtrMutex},
    {"hVARN_PPOListMgerMutex", &hVARN_PPOListMgerMutex},
    {"hVARN_PPOToWriteListPtrMutex", &hVARN_PPOToWriteListPtrMutex},
    {"hVARN_PPOComDriversListPtrMutex", &hVARN_PPOComDriversListPtrMutex},
    {"hDS_PPO_READVALMutex", &hDS_PPO_READVALMutex},
    {"hDWEB_Mutex", &hDWEB_Mutex},
    {"hILRSRV_READVALMutex", &hILRSRV_READVALMutex},
    {"hDS_PPO_WRITEVALMutex", &hDS_PPO_WRITEVALMutex},
    {"hDS_PPO_INITMutex", &hDS_PPO_INITMutex},
    {"hDS_PPO_REFRESHMutex", &hDS_PPO_REFRESHMutex},
    {"hSCADA_LOGGERMutex", &hSCADA_LOGGERMutex},
    {"hZILR_READRESULTMutex", &hZILR_READRESULTMutex},
};

// The web-server thread first, then the workers in their start order.
SysThreadVar *const kServiceThreads[] = {
    &Handle_Of_VarnWebServThread,       &Handle_Of_AlrLogFilesMgrThread,
    &Handle_Of_TrdLogFilesMgrThread,    &Handle_Of_AlrLoggerThread,
    &Handle_Of_TrdLoggerThread,         &Handle_Of_PPOComDriversListMgrThread,
    &Handle_Of_PPOListMgrThread,        &Handle_Of_BasicIntSchedulerThread,
    &Handle_Of_BasicIntPeriodicThread,
};

constexpr uint64_t kStopWaitMs = 2000;

std::mutex g_stopLock;    // one stop of the web server at a time
std::atomic<bool> g_basicInitialised{false};

void logMutexes(void) {
    for (const NamedMutex &m : kMutexes) {
        char line[160];
        std::snprintf(line, sizeof line,
                      " ===============>>>>> dwebserver startEWebserver after create Mutex %s = [%lu] \n",
                      m.name, static_cast<unsigned long>(reinterpret_cast<uintptr_t>(*m.handle)));
        log_append(0, line, nullptr);
    }
}

bool allServiceThreadsEnded(void) {
    for (SysThreadVar *h : kServiceThreads)
        if (h->load() != 0) return false;
    return true;
}

void startWorker(SysThreadVar &handle, SysThreadEntry entry, const char *line) {
    if (handle.load() != 0) return;
    SYS_createThread(entry, nullptr, 0, &handle);
    log_append_ulong(0, line, handle.load());
}

} // namespace

int DWS_createMutexes(void) {
    int created = 0;
    for (const NamedMutex &m : kMutexes) created += SYS_createMutex(m.handle);
    return created;
}

void *VarnWebServThreadFunction(void *) {
    if (VARN_getConsoleOutput() != 0) std::printf("\nVarnWebServThreadFunction \n");
    startEWebserver(app.httpd_port);
    Handle_Of_VarnWebServThread.store(0);
    return nullptr;
}

void startEWebserver(int port) {
    log_append_int(0, "startEWebserver( %i )\n", port);
    if (VARN_getDebugLevel() >= 2) logMutexes();
    AL_init();
    TR_init();
    CP_init();
    VARN_init();
    VARN_initDriverList();
    DS_Initialize();
    VARN_readFileStoredPPONUpdateObrixPPOs();
    checkNUpdateVarnAlrTrdThreads();
    g_Is_eWebserver_Running.store(1);
    ServerConnectTask(port);
    // On a stop the stop road releases the data server, once the workers that
    // use it have ended.
    if (!DWS_checkIfStopIsScheduled()) DS_UnInit();
}

void stopEWebserver(void) {
    std::lock_guard<std::mutex> once(g_stopLock);
    if (g_Is_eWebserver_Running.load() != 1) return;
    log_append(1, " dwebserver stopEWebserver() \n", nullptr);
    VARN_writeFileStoredPPOs();
    DWS_terminateRunningThreads();
    DS_UnInit();
    g_Is_eWebserver_Running.store(0);
}

void DWS_scheduleStop(void) {
    g_DWS_StopScheduled.store(1);
    SRVC_Shutdown();
}

int DWS_checkIfStopIsScheduled(void) { return g_DWS_StopScheduled.load(); }

void DWS_terminateRunningThreads(void) {
    const uint64_t start = SYS_getMonotonicMillis();
    while (!allServiceThreadsEnded() && SYS_getMonotonicMillis() - start < kStopWaitMs) SYS_Sleep(10);
    for (SysThreadVar *h : kServiceThreads)
        if (h->load() != 0) SYS_terminateThread(h);
}

int VARN_checkIfPPOManagerStarted(void) { return Handle_Of_PPOListMgrThread.load() != 0 ? 1 : 0; }

void checkNUpdateVarnAlrTrdThreads(void) {
    if (DWS_checkIfStopIsScheduled()) return;
    const bool alarms = app.alarm_logger_enable == 1;
    const bool trends = app.trend_logger_enable == 1;
    if (alarms)
        startWorker(Handle_Of_AlrLogFilesMgrThread, AlrLogFilesMgrThreadFunction,
                    "start AlrLogFilesMgrThread: %lu\n");
    if (trends)
        startWorker(Handle_Of_TrdLogFilesMgrThread, TrdLogFilesMgrThreadFunction,
                    "start TrdLogFilesMgrThread: %lu\n");
    if (alarms)
        startWorker(Handle_Of_AlrLoggerThread, AlrLoggerThreadFunction, "start AlrLoggerThread: %lu\n");
    if (trends)
        startWorker(Handle_Of_TrdLoggerThread, TrdLoggerThreadFunction, "start TrdLoggerThread: %lu\n");
    startWorker(Handle_Of_PPOComDriversListMgrThread, PPOComDriversListMgerThreadFunction,
                "start PPOComDriversListMgrThread: %lu\n");
    startWorker(Handle_Of_PPOListMgrThread, PPOListMgerThreadFunction, "start PPOListMgrThread: %lu\n");
    if (app.basic_enable == 1) {
        if (!g_basicInitialised.exchange(true)) BS_init();
        startWorker(Handle_Of_BasicIntSchedulerThread, BI_basicIntSchedulerThread,
                    "start BasicIntSchedulerThread: %lu\n");
        if (BI_checkIfPeriodicScriptExists() != 0)
            startWorker(Handle_Of_BasicIntPeriodicThread, BI_basicIntPeriodicThread,
                        "start BasicIntPeriodicThread: %lu\n");
    }
}

// --- Reply texts ------------------------------------------------------------

const char *get_rfc822_date(time_t time) {
    // Per thread: the web-server thread and the editor library's thread both
    // date their answers.
    thread_local char sDateTime[32];
    struct tm t;
    if (gmtime_r(&time, &t) == nullptr ||
        std::strftime(sDateTime, sizeof sDateTime, "%a, %d %b %Y %H:%M:%S GMT", &t) == 0)
        sDateTime[0] = '\0';
    return sDateTime;
}
