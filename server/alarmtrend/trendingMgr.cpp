// Trend service: model and configuration, trend files with their writer
// thread, sampling with the logger thread and the archive, and the readers
// of the trend CGIs.
#include "server/alarmtrend/trendingMgr.h"

#include "common/services.h"
#include "common/stringcmp.h"
#include "server/alarmtrend/ScadaTrd2CfgXmlParser.h"
#include "server/alarmtrend/alarmingMgr.h"
#include "server/core/VarnWebServ.h"
#include "server/core/dwebserv.h"
#include "server/core/ewebserver.h"
#include "server/core/fileutils.h"
#include "server/core/logger.h"
#include "server/core/lvsystem.h"
#include "server/core/ramdisk.h"
#include "server/core/srvc_task.h"
#include "server/core/strutils.h"
#include "server/core/txmap.h"
#include "server/core/txwebsrv.h"
#include "server/dataserver/dataserv.h"
#include "server/dataserver/varnDriversListMger.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

// Samples process values on a logger thread into a small RAM buffer per trend, while a writer
// thread moves those points in batches into binary ring files, and the CGI readers join both into
// text answers. The threads and readers share one TrendingService, reached through
// getNLockMyTrendingPtr and given back with unLockMyTrendingPtr. TR_init has to run first: it
// leaves a pending reinitialisation, on which the first logger cycle reads the configuration and
// the headers of the trend files. Until that has worked, neither sampling nor writing touches a
// trend. At a stop the logger ends first, then the writer flushes what is left in RAM.
TrendingService o_Trending;
// Null until TR_init has set it. getNLockMyTrendingPtr then hands out null instead of a service,
// and the writer thread ends at once if it finds it null at its start.
TrendingService *m_TrendingPtr = nullptr;
// Leads from a PPO name to the number of the trend registered last under it. The values are
// PpoIndexEntry records allocated by indexPut, so an entry has to leave through indexErase or
// indexClear, which free the record.
txmap *m_Trending_PPONamesMapPtr = nullptr;
// The common prefix of the trend file names, to which TR_logFileName adds the trend number and
// file index. An empty text means that no usable path was found, and TR_logFileName then refuses
// to build a name.
char g_TrendLoggerStartFileName[261];
// An empty text here switches the archive off, because archivePath gives up before it builds a
// name.
char g_TrendArchiveFolderPath[261];
// Set to 1 by the writer thread when it starts. The logger thread waits for this before its first
// cycle, and reinitTrending asks for a flush only while it is 1.
std::atomic<int> TRDLOGFILESMGR_running{0};
// The gate of the logger cycle: reinitTrending sets it to 0 while it empties the model, and
// TR_loggerCycle returns without taking the lock as long as it is not 1.
std::atomic<int> TRDLOGGER_running{0};
// Monotonic time at which the writer last woke from its sleep. TR_writerSleepMs measures from it,
// so the time spent on a writing pass is taken off the next sleep.
std::atomic<uint64_t> lastTrdLogFilesMgerLoopTMS{0};

// =============================================================================
// Shared helpers: clock, log lines, texts, numbers
// =============================================================================

namespace {

// The alarm service's clock seam: one clock for both loggers.
uint64_t wallNowMs() { return ALR_wallNowMs(); }
// Periods, deadlines and the stop delay are measured on this clock, so setting the system time
// does not stretch or shorten them. The timestamps of points and the alignment to the time of day
// use wallNowMs instead.
uint64_t monoNowMs() { return ALR_monoNowMs(); }

bool stopScheduled() { return DWS_checkIfStopIsScheduled() != 0; }

// A sleep of the worker loops; none once the stop is scheduled. (Each wake
// costs on the device: the loops sleep in one piece, at most 1 s.)
void napMs(uint32_t ms) {
    if (ms > 0 && !stopScheduled()) ALR_sleepMs(ms);
}

int debugLevel() { return VARN_getDebugLevel(); }

// The text is passed as an argument of %s, so a percent sign from a PPO name or a path is printed
// as it stands and not taken for a conversion.
void trdError(const char *text) { err_append(0, "TR-Error: %s\n", text); }

__attribute__((format(printf, 1, 2))) void trdErrorf(const char *format, ...) {
    char text[1600];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    trdError(text);
}

__attribute__((format(printf, 2, 3))) void trdTracef(int stampFlag, const char *format, ...) {
    // Leaves before any formatting is done, so a trace call costs little more than its arguments
    // at level 0.
    if (debugLevel() == 0) return;
    char text[1600];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    log_append(stampFlag, "%s", text);
}

// Copies at most size - 1 bytes and terminates; a null source gives "".
void copyText(char *destination, size_t size, const char *source) {
    // With size 0 the expression size - 1 below would wrap to a huge length and there would be no
    // room for the terminator either.
    if (size == 0) return;
    if (source == nullptr) source = "";
    // Looks no further than size - 1 characters, so the source need not be terminated within that
    // range. The memmove that follows also copes with a source that overlaps the destination.
    size_t n = strnlen(source, size - 1);
    std::memmove(destination, source, n);
    destination[n] = '\0';
}

// A blank for an empty text, as the answers write it.
const char *orBlank(const char *text) { return text != nullptr && text[0] != '\0' ? text : " "; }

const char *skipBlanks(const char *p) {
    while (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n' || *p == '\f' || *p == '\v') ++p;
    return p;
}

// The seconds are widened before the multiplication: 1700000000 s times 1000 does not fit 32 bits.
// The result is the one number by which points are compared, for example 5 s and 250 ms give 5250.
uint64_t timeMs(uint32_t s, uint32_t ms) { return static_cast<uint64_t>(s) * 1000u + ms; }

int32_t clampToInt(int64_t v) {
    if (v > 2147483647LL) return 2147483647;
    if (v < -2147483647LL - 1) return -2147483647 - 1;
    return static_cast<int32_t>(v);
}

} // namespace

// Reads a decimal number at the start of the text and ignores what follows it, so " 42x" gives 42.
// A value above 32 bits is held at 0xFFFFFFFF. Returns 0 and leaves *out untouched when there is
// no number or a pointer is null.
int TR_readULong(const char *text, uint32_t *out) {
    if (text == nullptr || out == nullptr) return 0;
    const char *start = skipBlanks(text);
    char *stop = nullptr;
    unsigned long long v = std::strtoull(start, &stop, 10);
    if (stop == start) return 0;
    *out = v > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<uint32_t>(v);
    return 1;
}

// =============================================================================
// Trend model: the service, its lock, the PPO-name index
// =============================================================================

namespace {

// An entry of the PPO-name index owns its key: the map's key points into it.
struct PpoIndexEntry {
    int32_t trendNr;
    char name[256];
};

// The erase comes before the free because the map's key lies inside the record. An empty name is
// passed over, matching indexPut, which stores no entry for one.
void indexErase(const char *ppoName) {
    if (m_Trending_PPONamesMapPtr == nullptr || ppoName == nullptr || ppoName[0] == '\0') return;
    void *entry = txmap_erase(m_Trending_PPONamesMapPtr, ppoName);
    if (entry != nullptr) SCADA_Free(entry);
}

void indexClear() {
    if (m_Trending_PPONamesMapPtr == nullptr) return;
    while (txmap_size(m_Trending_PPONamesMapPtr) > 0) {
        // Takes the first entry again and again until the map is empty. The key belongs to the
        // record, so it is used for the erase and must not be touched after the free.
        const char *key = txmap_getTxKeyAtIndex(m_Trending_PPONamesMapPtr, 0);
        if (key == nullptr) break;
        void *entry = txmap_erase(m_Trending_PPONamesMapPtr, key);
        if (entry != nullptr) SCADA_Free(entry);
    }
}

void indexPut(const char *ppoName, int32_t trendNr) {
    if (m_Trending_PPONamesMapPtr == nullptr) {
        err_append_int(0, "registerTrend Error: m_Trending_PPONamesMapPtr NULL for trdNbr [%i]\n", trendNr);
        return;
    }
    if (ppoName == nullptr || ppoName[0] == '\0') return;
    // The old record of the name goes first, which keeps one record per name and lets the key of
    // the map point into the new one. A second trend with the same PPO name thereby takes the name
    // over.
    indexErase(ppoName);
    auto *entry = static_cast<PpoIndexEntry *>(SCADA_Alloc(sizeof(PpoIndexEntry)));
    if (entry == nullptr) return;
    entry->trendNr = trendNr;
    copyText(entry->name, sizeof entry->name, ppoName);
    txmap_put(m_Trending_PPONamesMapPtr, entry->name, entry);
}

// Leaves *trendNr as it was when the name is unknown. The CGI readers build on this: they preset
// it with the number from the request and let a known name replace it.
bool indexLookup(const char *ppoName, int32_t *trendNr) {
    if (m_Trending_PPONamesMapPtr == nullptr || ppoName == nullptr || ppoName[0] == '\0') return false;
    auto *entry = static_cast<PpoIndexEntry *>(txmap_find(m_Trending_PPONamesMapPtr, ppoName));
    if (entry == nullptr) return false;
    *trendNr = entry->trendNr;
    return true;
}

// Frees the two side buffers before the record that holds their pointers. The trend must already
// be out of trdsListTrendsMap, since the key of that map is the record's own trdMapKey.
void releaseTrend(TrendItem *trend) {
    if (trend == nullptr) return;
    if (trend->mytrendTempBufferPtr != nullptr) SCADA_Free(trend->mytrendTempBufferPtr);
    if (trend->myTrendLogFilesHeadersListPtr != nullptr) SCADA_Free(trend->myTrendLogFilesHeadersListPtr);
    SCADA_Free(trend);
}

int trendCount(const TrendingService *service) {
    if (service == nullptr || service->trdsListTrendsMap == nullptr) return 0;
    return static_cast<int>(txmap_size(service->trdsListTrendsMap));
}

// Every trend in key order ("10" before "2").
std::vector<TrendItem *> trendsInOrder(const TrendingService *service) {
    // Collects bare pointers without ownership. They stay good while the caller holds the service
    // lock and neither registers a trend again nor reinitialises the service.
    std::vector<TrendItem *> trends;
    if (service == nullptr || service->trdsListTrendsMap == nullptr) return trends;
    trends.reserve(static_cast<size_t>(trendCount(service)));
    txmap_forEach(
        service->trdsListTrendsMap,
        [](const char *, void *value, void *context) {
            static_cast<std::vector<TrendItem *> *>(context)->push_back(static_cast<TrendItem *>(value));
            return 1;
        },
        &trends);
    return trends;
}

// The end offset is the place of the next point, so an empty file has it at the start of the data.
// An all-zero header would not do, as TR_headerIsSound refuses an end offset below
// TRD_DATA_OFFSET.
void emptyHeader(TrendLogFileHeader *header) {
    std::memset(header, 0, sizeof *header);
    header->endOffset = TRD_DATA_OFFSET;
}

// Clears the head and leaves the old points in the array. They cannot be seen any more, because
// the users of the buffer go by ramCount.
void emptyRamBuffer(TrendRamBuffer *ram) {
    std::memset(&ram->head, 0, sizeof ram->head);
    ram->head.endOffset = 0xFFFFFFFFu;
}

// Holds the stored count within the array, so that loops over points and the write at index n in
// logTrendNrVal stay inside it whatever the head says.
int ramCount(const TrendRamBuffer *ram) {
    int n = ram->head.nbrOfPoints;
    return n < 0 ? 0 : n > TRD_RAM_BUFFER_POINTS ? TRD_RAM_BUFFER_POINTS : n;
}

} // namespace

int TR_init(void) {
    if (m_Trending_PPONamesMapPtr != nullptr) {
        trdError("TR_init Error: m_Trends_PPONamesMapPtr is not null at init !\n");
        m_Trending_PPONamesMapPtr = nullptr;
    }
    m_Trending_PPONamesMapPtr = txmap_create();
    if (m_Trending_PPONamesMapPtr == nullptr) trdError("TR_init Error: m_Trends_PPONamesMapPtr is null !\n");
    m_TrendingPtr = &o_Trending;
    // Has to come before the model's map is created, because the memset would wipe the pointer to
    // it.
    std::memset(static_cast<void *>(&o_Trending), 0, sizeof o_Trending);
    o_Trending.trdsListTrendsMap = txmap_create();
    if (o_Trending.trdsListTrendsMap == nullptr)
        trdError("TR_init Error: m_TrendingPtr->trdsListTrendsMap is null !\n");
    if (debugLevel() > 0) {
        trdTracef(0, "TR_init m_Trending_PPONamesMapPtr [%p] size [%u]\n",
                  static_cast<void *>(m_Trending_PPONamesMapPtr), txmap_size(m_Trending_PPONamesMapPtr));
        trdTracef(0, "TR_init trdsListTrendsMap [%p] size [%u]\n", static_cast<void *>(o_Trending.trdsListTrendsMap),
                  txmap_size(o_Trending.trdsListTrendsMap));
    }
    return initMyTrendingPtr(1, m_TrendingPtr);
}

// Puts the service back to its defaults. With isStart 1 the trend map is expected to be empty and
// the driver lists are set to null; with any other value the trends are removed and freed, for
// which the caller must hold the service lock, and the driver lists stay. Returns 1 when there is
// a service.
int initMyTrendingPtr(int isStart, TrendingService *service) {
    if (service == nullptr) {
        trdError("trendingPtr NULL in initMyTrendingPtr \n");
        return TRD_ERR_NO_SERVICE;
    }
    service->trdMaxPointsPerAnswer = TRD_MAX_POINTS_PER_ANSWER;
    service->trdLoggerPeriodMs = 500;
    service->trdLastGlobalLogMs = 0;
    service->trdLastGlobalLogMonoMs = 0;
    service->trdLastGlobalPassMonoMs = 0;
    service->trdListName[0] = '\0';
    service->trdLoadedFromLogFiles = 0;
    // Hands the rest of the work to the logger: TR_loggerCycle sees the flag, reads the
    // configuration and clears the flag once that gave no negative result. Sampling, writing and
    // archiving hold still in the meantime.
    service->trdReinitPending = 1;
    service->trdLoggerEventLogFilesSizeKb = 1;
    service->trdLoggerSpare = 1;
    service->trdLoggerMode = 0;
    service->trdLoggerTriggerPPOName[0] = '\0';
    service->trdLastTriggerValue = 0;
    service->trdArchivePeriodStr[0] = '\0';
    service->trdArchiveFixedFileName[0] = '\0';
    service->trdLoggerLogArchiveFileSizeKB = 0;
    service->trdArchiveColumnLineDue = 1;
    service->trdStartStopPPOName[0] = '\0';
    service->trdStopDelayS = 0;
    service->trdLoggingOn = 1;
    service->trdDriversTrdListsUninit = 1;
    // The stop delay counts from here, so logging that is limited by trdStopDelayS starts its time
    // anew with a reinitialisation.
    service->trdLoggingStartMs = monoNowMs();
    service->trdReserved = 0;
    if (isStart == 1) {
        service->trdDriversTrdLists = nullptr;
        service->trdDriversTrdListNames = nullptr;
    }
    if (service->trdsListTrendsMap == nullptr) {
        trdError("initMyTrendingPtr malloc Error: mTrdPtr->trdsListTrendsMap == NULL!\n");
    } else if (isStart == 1) {
        if (txmap_size(service->trdsListTrendsMap) > 0)
            err_append_int(0, "TR-Error: initMyTrendingPtr Error mTrdPtr->trdsListTrendsMap not empty on treadstart [%i] !\n",
                           static_cast<int>(txmap_size(service->trdsListTrendsMap)));
    } else {
        while (txmap_size(service->trdsListTrendsMap) > 0) {
            const char *key = txmap_getTxKeyAtIndex(service->trdsListTrendsMap, 0);
            if (key == nullptr) break;
            auto *trend = static_cast<TrendItem *>(txmap_erase(service->trdsListTrendsMap, key));
            if (trend == nullptr) break;
            // The index entry goes while the record still exists, since the name used to find it
            // is stored in the record that releaseTrend frees next.
            if (trend->trdPPOName[0] != '\0') indexErase(trend->trdPPOName);
            releaseTrend(trend);
        }
    }
    if (debugLevel() > 3)
        log_append_int(0, "initMyTrendingPtr after init mTrdPtr->trdsListTrendsMap SIZE [%i] !\n", trendCount(service));
    service->trdNbrOfTrends = 0;
    // With the trends gone no point is left to be flushed, so an older request is dropped too.
    service->trdFlushAllRequest = 0;
    return 1;
}

// The result also tells who holds the lock: non-null means the caller has it and must call
// unLockMyTrendingPtr, null means it has not and must not. The wait has no time limit, so a caller
// that forgets the release blocks the logger, the writer and the readers.
TrendingService *getNLockMyTrendingPtr(void) {
    if (hTRD_TrdPtrMutex == nullptr) return nullptr;
    int r = SYS_lockMutex(hTRD_TrdPtrMutex, SYS_WAIT_FOREVER);
    if (r == SYS_LOCK_OK) {
        // Callers release only what they got: without a service the lock
        // goes back at once.
        if (m_TrendingPtr == nullptr) SYS_unlockMutex(hTRD_TrdPtrMutex);
        return m_TrendingPtr;
    }
    if (debugLevel() != 0) {
        const char *why =
            r == SYS_LOCK_ABANDONED ? "getNLockMyTrendingPtr Mutex object was not released by owner thread until terminate so returns NULL\n"
            : r == SYS_LOCK_TIMEOUT ? "getNLockMyTrendingPtr Mutex object Timed-out so returns NULL\n"
                                    : "getNLockMyTrendingPtr Mutex wait failed with unknown error\n";
        trdError(why);
    }
    return nullptr;
}

int unLockMyTrendingPtr(void) {
    if (hTRD_TrdPtrMutex == nullptr) return 0;
    return SYS_unlockMutex(hTRD_TrdPtrMutex);
}

void TM_initTrending(const char *customFolder) {
    // Counts at most 262 characters, enough to tell a path that is too long from one that fits. A
    // missing, empty or over-long custom folder, 261 characters or more, leads to the default
    // folders below the HMI directory.
    const size_t customLen = customFolder != nullptr ? strnlen(customFolder, 262) : 0;
    if (customLen > 0 && customLen <= 260) {
        char folder[261];
        // A copy is needed because the delimiters are replaced within the text itself and the
        // caller's string is const.
        copyText(folder, sizeof folder, customFolder);
        Korvid_replaceDirectoryDelimiters(folder);
        // A path that does not fit would name other files: none is kept.
        if (!Korvid_makePathSimple(g_TrendLoggerStartFileName, sizeof g_TrendLoggerStartFileName, folder, "TrdLogTR", ""))
            g_TrendLoggerStartFileName[0] = '\0';
        if (!Korvid_makePathSimple(g_TrendArchiveFolderPath, sizeof g_TrendArchiveFolderPath, folder, "Archiv", ""))
            g_TrendArchiveFolderPath[0] = '\0';
        Korvid_CreateRecursiveDirectory(folder, static_cast<int>(std::strlen(folder)));
        if (g_TrendArchiveFolderPath[0] != '\0')
            Korvid_CreateRecursiveDirectory(g_TrendArchiveFolderPath, static_cast<int>(std::strlen(g_TrendArchiveFolderPath)));
        log_append(0, "Trend start file name: '%s' (Custom)\n", g_TrendLoggerStartFileName);
        log_append(0, "Trend Archive Folder: '%s' (Custom)\n", g_TrendArchiveFolderPath);
    } else {
        const char *hmi = HMI_GetDir();
        char folder[261];
        if (!Korvid_makePathSimple(folder, sizeof folder, hmi, "KorvidAlrTrd/TrdLogs", "")) folder[0] = '\0';
        if (folder[0] != '\0') Korvid_CreateRecursiveDirectory(folder, static_cast<int>(std::strlen(folder)));
        if (!Korvid_makePathSimple(g_TrendLoggerStartFileName, sizeof g_TrendLoggerStartFileName, hmi,
                                   "KorvidAlrTrd/TrdLogs/TrdLogTR", ""))
            g_TrendLoggerStartFileName[0] = '\0';
        if (!Korvid_makePathSimple(g_TrendArchiveFolderPath, sizeof g_TrendArchiveFolderPath, hmi, "KorvidAlrTrd/Archiv", ""))
            g_TrendArchiveFolderPath[0] = '\0';
        if (g_TrendArchiveFolderPath[0] != '\0')
            Korvid_CreateRecursiveDirectory(g_TrendArchiveFolderPath, static_cast<int>(std::strlen(g_TrendArchiveFolderPath)));
        log_append(0, "Trend start file name: '%s' (Default)\n", g_TrendLoggerStartFileName);
        log_append(0, "Trend Archive Folder: '%s' (Default)\n", g_TrendArchiveFolderPath);
    }
    // A size set elsewhere is kept and 0 becomes 250. registerTrend compares the number of trends
    // with this value.
    if (app.trend_array_size == 0) app.trend_array_size = 250;
    log_append_int(0, "Maximum Trend Array Size; '%u' \n", static_cast<int>(app.trend_array_size));
}

const char *TM_getTrendLoggerStartFilename(void) { return g_TrendLoggerStartFileName; }
const char *TM_getTrendLoggerArchiveFolderPath(void) { return g_TrendArchiveFolderPath; }

// The key is the decimal text of the number, built with the same %i as in registerTrend; a
// different format would miss the entries. The caller holds the service lock for as long as it
// uses the record.
TrendItem *TR_findTrend(TrendingService *service, int32_t trendNr) {
    if (service == nullptr || service->trdsListTrendsMap == nullptr) return nullptr;
    char key[16];
    std::snprintf(key, sizeof key, "%i", trendNr);
    return static_cast<TrendItem *>(txmap_find(service->trdsListTrendsMap, key));
}

// =============================================================================
// Configuration: registration, TrdCfg.csv, the choice of the file, reinit
// =============================================================================

int registerTrendListName(TrendingService *service, const char *name, int32_t periodMs, int32_t sizeKb, int32_t spare,
                          int32_t loggerMode, const char *triggerPPOName, const char *archivePeriod,
                          const char *archiveFixedName, int32_t archiveSizeKb, const char *startStopPPOName,
                          int32_t stopDelayS) {
    if (service == nullptr) {
        trdErrorf("trendingPtr NULL in registerTrend registerTrendListName[%s]\n", name != nullptr ? name : "");
        return TRD_ERR_NO_SERVICE_LIST;
    }
    copyText(service->trdListName, sizeof service->trdListName, name);
    service->trdLoggerMode = loggerMode;
    copyText(service->trdLoggerTriggerPPOName, sizeof service->trdLoggerTriggerPPOName, triggerPPOName);
    copyText(service->trdArchivePeriodStr, sizeof service->trdArchivePeriodStr, archivePeriod);
    copyText(service->trdArchiveFixedFileName, sizeof service->trdArchiveFixedFileName, archiveFixedName);
    // The archive limit is only capped upwards. The value 0 stays 0, and openArchive takes that as
    // no limit at all.
    if (archiveSizeKb > TRD_MAX_FILE_SIZE_KB) {
        trdErrorf("trend List config trdLoggerLogArchiveFileSizeKB[%i] greater as Max Allowed[%i] so sets size to max "
                  "allowed\n",
                  archiveSizeKb, TRD_MAX_FILE_SIZE_KB);
        archiveSizeKb = TRD_MAX_FILE_SIZE_KB;
    }
    service->trdLoggerLogArchiveFileSizeKB = archiveSizeKb;
    copyText(service->trdStartStopPPOName, sizeof service->trdStartStopPPOName, startStopPPOName);
    service->trdStopDelayS = stopDelayS;
    // A logger without a period would spin: the default stays.
    service->trdLoggerPeriodMs = periodMs > 0 ? periodMs : 500;
    if (sizeKb > TRD_MAX_FILE_SIZE_KB) {
        trdErrorf("trend List config trdLoggerEventLogFilesSizeKb[%i] greater as Max Allowed[%i] so sets size to max "
                  "allowed\n",
                  sizeKb, TRD_MAX_FILE_SIZE_KB);
        sizeKb = TRD_MAX_FILE_SIZE_KB;
    }
    // A file needs room for at least one point: 0 KiB counts as 1 KiB.
    service->trdLoggerEventLogFilesSizeKb = sizeKb < 1 ? 1 : sizeKb;
    service->trdLoggerSpare = spare;
    // Because the index is emptied here, the list has to be registered before its trends, as
    // readCfg1 does it. In the other order the lookup by PPO name would find none of them.
    indexClear();
    return 0;
}

// Creates a trend, or replaces the one with the same number, together with its RAM buffer and one
// header per log file. It returns 0 even when one of these side buffers could not be allocated;
// logTrendNrVal, TR_flushTrend and the readers therefore check the pointers. The caller holds the
// service lock once the threads run.
int registerTrend(TrendingService *service, const char *ppoName, int32_t bufferType, int32_t triggerType,
                  int32_t nbrLogFiles, int32_t trendNr, const char *aksText, const char *format, const char *unit,
                  uint32_t color, float triggerValue, float scaleFactor, float scaleOffset, float min, float max) {
    // Numbers below 1 name no file ring: "%u" would turn -5 into a file
    // name that no client can ask for.
    if (trendNr < 1) {
        trdErrorf("trend List config trendRegTrdNr[%i] lesser as Min Allowed[1] so trend config not registred \n",
                  trendNr);
        return TRD_ERR_TREND_NUMBER;
    }
    if (ppoName == nullptr) {
        trdErrorf("trend List config trendRegTrdNr[%i] Trend's PPO name is Null so trend config not registred \n",
                  trendNr);
        return TRD_ERR_NULL_PPO_NAME;
    }
    if (service == nullptr || service->trdsListTrendsMap == nullptr) {
        trdErrorf("trendingPtr NULL in registerTrend trendRegTrdNr[%u]\n", static_cast<unsigned>(trendNr));
        return TRD_ERR_NO_MAP;
    }
    char key[16];
    // Erasing by key comes first, so a trend that is registered again starts empty and its place
    // does not count against the limit below.
    std::snprintf(key, sizeof key, "%i", trendNr);
    auto *old = static_cast<TrendItem *>(txmap_erase(service->trdsListTrendsMap, key));
    if (old != nullptr) {
        // The map's key lives in the record: the entry goes with it.
        if (old->trdPPOName[0] != '\0') indexErase(old->trdPPOName);
        releaseTrend(old);
        if (service->trdNbrOfTrends > 0) --service->trdNbrOfTrends;
    } else {
        // Checked for new numbers only. With 250 as the limit the 251st number is refused, while
        // an existing number can still be replaced in a full list.
        const uint32_t limit = app.trend_array_size != 0 ? app.trend_array_size : 250;
        if (txmap_size(service->trdsListTrendsMap) >= limit) {
            trdErrorf("trend List config size greater as Max Allowed[%i] so trend config not registred \n",
                      static_cast<int>(limit));
            return TRD_ERR_TREND_NUMBER;
        }
    }
    auto *trend = static_cast<TrendItem *>(SCADA_Alloc(sizeof(TrendItem)));
    if (trend == nullptr) {
        trdErrorf("registerTrend malloc Error: trendiPtr == NULL for[%s]!\n", ppoName);
        trdErrorf("trendPtr NULL in registerTrend trendRegTrdNr[%u]\n", static_cast<unsigned>(trendNr));
        return TRD_ERR_NO_MAP;
    }
    // Everything not set further down starts at zero, among it trdWriteFailing, trdLastLogMonoMs
    // and the pointers that releaseTrend tests before it frees.
    std::memset(static_cast<void *>(trend), 0, sizeof *trend);
    copyText(trend->trdMapKey, sizeof trend->trdMapKey, key);
    txmap_put(service->trdsListTrendsMap, trend->trdMapKey, trend);
    if (debugLevel() > 3) trdTracef(0, " ===============>>>>> registerTrend txmap_put for [%s] !\n", ppoName);
    ++service->trdNbrOfTrends;

    trend->trdNr = static_cast<uint32_t>(trendNr);
    trend->trdBufferType = bufferType;
    trend->trdTriggerType = triggerType;
    trend->trdTriggerValue = triggerValue;
    // The cast turns a negative number into a huge one, so -1 becomes 4294967295 and is cut to
    // TRD_MAX_LOG_FILES by the same test as a number that is too large. Zero is the separate case
    // that becomes 1.
    uint32_t files = static_cast<uint32_t>(nbrLogFiles);
    if (files > TRD_MAX_LOG_FILES) {
        trdErrorf("trend List config trendRegNbrLogFiles[%i] greater as Max Allowed[%i] so sets number to max allowed\n",
                  nbrLogFiles, static_cast<int>(TRD_MAX_LOG_FILES));
        files = TRD_MAX_LOG_FILES;
    } else if (files == 0) {
        trdErrorf("trend List config trendRegNbrLogFiles[%i] lesser as Min Allowed[%i] so sets number to min allowed\n",
                  nbrLogFiles, 1);
        files = 1;
    }
    trend->trdNbrOfLogFiles = files;
    copyText(trend->trdPPOName, sizeof trend->trdPPOName, ppoName);
    copyText(trend->trdAKSText, sizeof trend->trdAKSText, aksText);
    copyText(trend->trdFormat, sizeof trend->trdFormat, format);
    copyText(trend->trdUnit, sizeof trend->trdUnit, unit);
    trend->trdScaleFactor = scaleFactor;
    trend->trdScaleOffset = scaleOffset;
    trend->trdMin = min;
    trend->trdMax = max;
    trend->trdColor = color;

    // Uses the stored name and not the argument, so that the indexErase calls on removal look for
    // the same text. A trend with an empty name gets no entry.
    indexPut(trend->trdPPOName, trendNr);

    trend->trdLastValue = 0.0f;
    trend->trdLastTimestampMs = 0;
    trend->trdActualLogFileIndex = 0;
    trend->trdStopped = 0;
    trend->mytrendTempBufferPtr = static_cast<TrendRamBuffer *>(SCADA_Alloc(sizeof(TrendRamBuffer)));
    if (trend->mytrendTempBufferPtr == nullptr) {
        trdErrorf("registerTrend malloc Error: trendiPtr->mytrendTempBufferPtr == NULL for[%s]!\n", ppoName);
    } else {
        std::memset(static_cast<void *>(trend->mytrendTempBufferPtr), 0, sizeof(TrendRamBuffer));
        emptyRamBuffer(trend->mytrendTempBufferPtr);
    }
    // One header per file, as many as trdNbrOfLogFiles says, so each index below that number is
    // valid in this array. These copies spare the readers the opening of files whose points cannot
    // matter.
    trend->myTrendLogFilesHeadersListPtr =
        static_cast<TrendLogFileHeader *>(SCADA_Alloc(sizeof(TrendLogFileHeader) * files));
    if (trend->myTrendLogFilesHeadersListPtr == nullptr) {
        trdErrorf("registerTrend malloc Error: trendiPtr->myTrendLogFilesHeadersListPtr == NULL for[%s]!\n", ppoName);
        return 0;
    }
    for (uint32_t i = 0; i < files; ++i) emptyHeader(&trend->myTrendLogFilesHeadersListPtr[i]);
    return 0;
}

namespace {

// The conversions of TrdCfg.csv as scanf performs them on the file: one
// character of look-ahead, white space skipped before numbers and words
// (and by the line breaks of the formats), none before a literal or the
// rest of a line.
class CfgScanner {
  public:
    explicit CfgScanner(FILE *file) : file_(file) {}

    // Reads one character too many and puts it back, so the next conversion starts on the first
    // character that is not white space.
    void skipSpace() {
        int c;
        while ((c = next()) != EOF && std::isspace(c)) {
        }
        back(c);
    }

    // "%s": at most size - 1 characters kept, the rest of the word read.
    bool word(char *out, size_t size) {
        skipSpace();
        int c = next();
        if (c == EOF) return false;
        size_t n = 0;
        while (c != EOF && !std::isspace(c)) {
            // The last byte stays free for the terminator. Characters that do not fit are read and
            // dropped, so that the scanner stands behind the whole word.
            if (n + 1 < size) out[n++] = static_cast<char>(c);
            c = next();
        }
        back(c);
        out[n] = '\0';
        return true;
    }

    // A character that differs is put back and remains for the next conversion, so a missing
    // semicolon shows as a failure here and eats nothing.
    bool literal(char expected) {
        int c = next();
        if (c == static_cast<unsigned char>(expected)) return true;
        back(c);
        return false;
    }

    // "%i": decimal, 0x hexadecimal or 0 octal, kept within 32 bits.
    bool integer(int32_t *out) {
        // Reads 0x1F as 31, 010 as 8 and -5 as -5. A single 0 is complete by itself, hence any is
        // set before the base is known. With 08 the 8 is no octal digit: the value is 0 and the 8
        // stays unread, so the literal that follows fails.
        skipSpace();
        bool negative = false, any = false;
        uint64_t v = 0;
        int c = sign(next(), &negative);
        int base = 10;
        if (c == '0') {
            any = true;
            c = next();
            if (c == 'x' || c == 'X') {
                base = 16;
                c = next();
            } else {
                base = 8;
            }
        }
        // digitRun returns the first character that is no digit of the base, and that one belongs
        // to the next field.
        back(digitRun(c, base, &v, &any));
        if (!any) return false;
        *out = clampToInt(negative ? -static_cast<int64_t>(v) : static_cast<int64_t>(v));
        return true;
    }

    // "%u": a minus sign wraps as the conversion does.
    bool unsignedInt(uint32_t *out) {
        skipSpace();
        bool negative = false, any = false;
        uint64_t v = 0;
        back(digitRun(sign(next(), &negative), 10, &v, &any));
        if (!any) return false;
        // The limit is applied before the sign: -1 gives 4294967295, and 5000000000 is held at
        // 4294967295.
        const uint32_t u = v > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<uint32_t>(v);
        *out = negative ? 0u - u : u;
        return true;
    }

    // "%f".
    bool real(float *out) {
        skipSpace();
        std::string token;
        int c = next();
        if (c == '+' || c == '-') {
            token += static_cast<char>(c);
            c = next();
        }
        if (c != EOF && std::isalpha(c)) {
            // "nan", "inf", "infinity"
            while (c != EOF && std::isalpha(c) && token.size() < 16) {
                token += static_cast<char>(c);
                c = next();
            }
        } else {
            bool exponent = false;
            // The length limits keep an endless run of digits from growing the token without
            // bound; what lies beyond stays unread for the next conversion.
            while (c != EOF && token.size() < 64) {
                if (std::isdigit(c) || c == '.') {
                    token += static_cast<char>(c);
                } else if ((c == 'e' || c == 'E') && !exponent) {
                    exponent = true;
                    token += static_cast<char>(c);
                    c = next();
                    // A sign right after the e belongs to the number. Any other character goes
                    // round the loop again without a further read, to be taken as a digit or to
                    // end the token. So "1e-3;" gives the token 1e-3 and leaves the semicolon.
                    if (c == '+' || c == '-') token += static_cast<char>(c);
                    else continue;
                } else {
                    break;
                }
                c = next();
            }
        }
        back(c);
        char *stop = nullptr;
        // strtof decides how much of the token is a number: 1.2.3 is read as a whole and yields
        // 1.2, while an empty token or a lone sign yields no number and fails.
        float v = std::strtof(token.c_str(), &stop);
        if (stop == token.c_str()) return false;
        *out = v;
        return true;
    }

    // The rest of a line ("%<width>[^\n]"): at least one character; the
    // part that fits is kept, and a line longer than the width is read to
    // its end too, so that its tail is never taken for the next field.
    bool restOfLine(char *out, size_t size) {
        size_t kept = 0;
        size_t read = 0;
        int c = next();
        while (c != EOF && c != '\n') {
            if (kept + 1 < size) out[kept++] = static_cast<char>(c);
            ++read;
            c = next();
        }
        // The line feed is left in the file. The next conversion or skipSpace passes over it as
        // white space.
        back(c);
        out[kept] = '\0';
        return read > 0;
    }

  private:
    // An optional sign before c: the character after it.
    int sign(int c, bool *negative) {
        *negative = c == '-';
        return c == '+' || c == '-' ? next() : c;
    }
    // Digits of the base from c on, into *v (kept from overflowing); the
    // character after them.
    int digitRun(int c, int base, uint64_t *v, bool *any) {
        // Reads all digits but stops adding them once the value has reached 2 to the 40th. By then
        // it is far above 32 bits, so the callers hold it at their limit, and one more digit from
        // below that mark cannot overflow 64 bits.
        for (;; c = next()) {
            const int d = digitValue(c);
            if (d < 0 || d >= base) return c;
            *any = true;
            if (*v < (1ull << 40)) *v = *v * static_cast<unsigned>(base) + static_cast<unsigned>(d);
        }
    }
    static int digitValue(int c) {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    }
    int next() { return std::fgetc(file_); }
    void back(int c) {
        // One character can be put back per read, which is all that ungetc promises. The end of
        // the file is not a character and is not put back.
        if (c != EOF) std::ungetc(c, file_);
    }
    FILE *file_;
};

// A carriage return ending a line of a file edited elsewhere is no part of
// a name.
void dropFinalCarriageReturn(char *text) {
    size_t n = std::strlen(text);
    if (n > 0 && text[n - 1] == '\r') text[n - 1] = '\0';
}

constexpr char kCfg2File[] = "KorvidAlrTrd/Config/trdCfg2.xml";
constexpr char kCfg1File[] = "KorvidAlrTrd/Config/TrdCfg.csv";

int csvFailure(const char *line) {
    trdError(line);
    return TRD_ERR_CSV_FORMAT;
}

// The body of TrdCfg.csv's reading; the file is open.
int readCfg1(FILE *file, TrendingService *service) {
    CfgScanner in(file);
    char word[256];
    // Expected are the word TRDCFG with a version, a line with the list name, the period (from
    // version 2 on with size and spare value), the number of rows, and the rows. A row such as
    // "7;0;1;0.5;3;NAME" is trend 7 with buffer type 0, trigger type 1, trigger value 0.5, 3 files
    // and the PPO name NAME.
    if (!in.word(word, sizeof word)) return csvFailure("Parsing error 1 in TrdInitFromTrdCfg1File \n");
    if (std::strcmp(word, "TRDCFG") != 0) return csvFailure("Parsing error 2 in TrdInitFromTrdCfg1File \n");
    int32_t version = 0;
    if (!in.integer(&version)) return csvFailure("Parsing error 3 in TrdInitFromTrdCfg1File \n");
    in.skipSpace();
    if (version <= 0) return csvFailure("Parsing error 4 in TrdInitFromTrdCfg1File \n");
    char listName[256];
    if (!in.restOfLine(listName, sizeof listName))
        return csvFailure("Parsing error 5 in TrdInitFromTrdCfg1File \n");
    dropFinalCarriageReturn(listName);
    if (listName[0] == '\0') copyText(listName, sizeof listName, "TRDLIST0");
    // The size and spare value of 1 hold for version 1, whose file does not carry them.
    int32_t period = 0, sizeKb = 1, spare = 1;
    if (version == 1) {
        if (!in.integer(&period)) return csvFailure("Parsing error 6 in TrdInitFromTrdCfg1File \n");
        in.skipSpace();
    } else {
        if (!in.integer(&period)) return csvFailure("Parsing error 6 in TrdInitFromTrdCfg1File \n");
        sizeKb = 0;
        spare = 0;
        // The chain ends at the first part that is missing, and parts not reached keep 0. A line
        // with nothing but the period is thus accepted, and registerTrendListName turns the size 0
        // into 1 KiB.
        if (in.literal(';') && in.integer(&sizeKb) && in.literal(';') && in.integer(&spare) && in.literal(';'))
            in.skipSpace();
    }
    uint32_t rows = 0;
    if (!in.unsignedInt(&rows)) return csvFailure("Parsing error 7 in TrdInitFromTrdCfg1File \n");
    in.skipSpace();
    // The file gives the period in units of 10 ms, so 50 becomes 500 ms. The product is formed in
    // 64 bits and then held within 32. This format has no logger mode, archive or start/stop
    // value, hence mode 0 and the empty texts.
    registerTrendListName(service, listName, clampToInt(static_cast<int64_t>(period) * 10), sizeKb, spare, 0, "", "",
                          "", 0, "", 0);
    int result = 0;
    uint32_t row = 0;
    for (; row < rows; ++row) {
        int32_t nr = 0, bufferType = 0, triggerType = 0, files = 0;
        float triggerValue = 0.0f;
        char ppo[256];
        // The parts are read strictly from left to right, and the first one that fails ends the
        // row. The PPO name comes last because it takes the rest of the line, semicolons included.
        bool ok = in.integer(&nr) && in.literal(';') && in.integer(&bufferType) && in.literal(';') &&
                  in.integer(&triggerType) && in.literal(';') && in.real(&triggerValue) && in.literal(';') &&
                  in.integer(&files) && in.literal(';') && in.restOfLine(ppo, sizeof ppo);
        if (!ok) {
            result = csvFailure("Parsing error 8 in TrdInitFromTrdCfg1File \n");
            break;
        }
        dropFinalCarriageReturn(ppo);
        int r = registerTrend(service, ppo, bufferType, triggerType, files, nr, "", "", "", 0, triggerValue, 1.0f,
                              0.0f, 0.0f, 100.0f);
        // A trend that is refused with a negative code ends the reading. The rows before it stay
        // registered, and the code reaches TR_loggerCycle as the result.
        if (r < 0) {
            result = r;
            break;
        }
    }
    if (debugLevel() > 0) log_append_int(0, "Nr of trends: %d\n", static_cast<int>(row));
    return result;
}

} // namespace

namespace {

// Reads one configuration file of the HMI folder into the service (-1 when
// it does not open), then loads the trend files whatever came of it.
int readConfigFile(TrendingService *service, const char *name, const char *missingService,
                   int (*read)(FILE *file, TrendingService *service)) {
    if (service == nullptr) {
        trdError(missingService);
        return TRD_ERR_NO_SERVICE;
    }
    int result = -1;
    FILE *file = HMI_FOPEN(name, "r");
    if (file != nullptr) {
        // The reader gets an open file and leaves it open; closing it is done here.
        result = read(file, service);
        std::fclose(file);
    }
    updateTrendModuleWithlogFiles(service);
    return result;
}

} // namespace

int TrdInitFromTrdCfg1File(TrendingService *service) {
    return readConfigFile(service, kCfg1File, "trendingPtr NULL in TrdInitFromTrdCfg1File \n", readCfg1);
}

int TrdInitFromTrdCfg2File(TrendingService *service) {
    return readConfigFile(service, kCfg2File, "trendingPtr NULL in TrdInitFromTrdCfg2File \n", ParseScadaTrd2CfgFile);
}

// The XML file wins whenever it opens, even if its content then turns out to be faulty; the CSV
// file is tried only without it. With neither file the result is 0, which counts as a valid
// configuration without trends.
int TrdInitFromCfgFile(TrendingService *service) {
    if (service == nullptr) return 0;
    int result = 0;
    FILE *probe = HMI_FOPEN(kCfg2File, "r");
    if (probe != nullptr) {
        std::fclose(probe);
        result = TrdInitFromTrdCfg2File(service);
    } else if ((probe = HMI_FOPEN(kCfg1File, "r")) != nullptr) {
        std::fclose(probe);
        result = TrdInitFromTrdCfg1File(service);
    }
    log_append_int(0, "TrdInitFromCfgFile AFTER trdingPtrToInit->trdsListTrendsMap SIZE [%i] \n", trendCount(service));
    return result;
}

// Saves the points in RAM, empties the model and leaves the reading of the configuration to the
// next logger cycle. The answer is therefore given before the new configuration has been read.
void reinitTrending(char *answer, size_t answerSize) {
    if (!stopScheduled() && TRDLOGFILESMGR_running.load() == 1) {
        TrendingService *svc = getNLockMyTrendingPtr();
        if (svc != nullptr) {
            // The request is set under the lock, which is then released at once, since the writer
            // needs it to carry out the flush.
            svc->trdFlushAllRequest = 1;
            unLockMyTrendingPtr();
        }
        ALR_sleepMs(30);
        // The writer clears the request in its next pass; a writer that no
        // longer runs is not waited for beyond 3 s.
        const uint64_t deadline = monoNowMs() + 3000;
        for (;;) {
            int pending = 0;
            svc = getNLockMyTrendingPtr();
            if (svc != nullptr) {
                pending = svc->trdFlushAllRequest;
                unLockMyTrendingPtr();
            }
            if (pending != 1 || monoNowMs() >= deadline) break;
            ALR_sleepMs(30);
        }
    }
    // Keeps the logger from starting another cycle. One that is already running holds the service
    // lock, so the call below waits until it has finished.
    TRDLOGGER_running.store(0);
    TrendingService *svc = getNLockMyTrendingPtr();
    if (svc != nullptr) {
        initMyTrendingPtr(0, svc);
        unLockMyTrendingPtr();
    }
    TRDLOGGER_running.store(1);
    lastTrdLogFilesMgerLoopTMS.store(monoNowMs());
    if (answer != nullptr && answerSize > 0) copyText(answer, answerSize, "Done");
}

// =============================================================================
// Trend files
// =============================================================================

namespace {

using Bytes = std::vector<uint8_t>;

// Writes the lowest byte first by shifting, so the files have the same layout whatever the byte
// order of the processor. getU32 is its exact counterpart.
void putU32(uint8_t *p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
    p[2] = static_cast<uint8_t>(v >> 16);
    p[3] = static_cast<uint8_t>(v >> 24);
}

uint32_t getU32(const uint8_t *p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

// Copies the bits instead of casting a pointer, which the aliasing rules of the language would not
// allow.
uint32_t floatBits(float f) {
    uint32_t u;
    std::memcpy(&u, &f, sizeof u);
    return u;
}

float bitsFloat(uint32_t u) {
    float f;
    std::memcpy(&f, &u, sizeof f);
    return f;
}

// The layout is six 4-byte words and the wrap state as one byte at offset 24. It must stay in step
// with decodeHeader, and the output needs room for TRD_HEADER_SIZE bytes.
void encodeHeader(const TrendLogFileHeader &h, uint8_t *out) {
    putU32(out + 0, h.firstTimeS);
    putU32(out + 4, h.firstTimeMs);
    putU32(out + 8, h.lastTimeS);
    putU32(out + 12, h.lastTimeMs);
    putU32(out + 16, static_cast<uint32_t>(h.nbrOfPoints));
    putU32(out + 20, h.endOffset);
    out[24] = h.trdRingBuffFileYetFilledState;
    std::memset(out + 25, 0, TRD_HEADER_SIZE - 25);
}

void decodeHeader(const uint8_t *in, TrendLogFileHeader *h) {
    std::memset(h, 0, sizeof *h);
    h->firstTimeS = getU32(in + 0);
    h->firstTimeMs = getU32(in + 4);
    h->lastTimeS = getU32(in + 8);
    h->lastTimeMs = getU32(in + 12);
    // A damaged file can give a negative count here. The header is not to be used before
    // TR_headerIsSound has refused such values.
    h->nbrOfPoints = static_cast<int32_t>(getU32(in + 16));
    h->endOffset = getU32(in + 20);
    h->trdRingBuffFileYetFilledState = in[24];
}

// A point takes three 4-byte words: seconds, milliseconds and the bits of the value. The caller
// provides the room for them.
void encodePoint(const TrendPoint &p, uint8_t *out) {
    putU32(out + 0, p.timeS);
    putU32(out + 4, p.timeMs);
    putU32(out + 8, floatBits(p.value));
}

TrendPoint decodePoint(const uint8_t *in) { return TrendPoint{getU32(in), getU32(in + 4), bitsFloat(getU32(in + 8))}; }

uint64_t pointTime(const TrendPoint &p) { return timeMs(p.timeS, p.timeMs); }
uint64_t firstTime(const TrendLogFileHeader &h) { return timeMs(h.firstTimeS, h.firstTimeMs); }
uint64_t lastTime(const TrendLogFileHeader &h) { return timeMs(h.lastTimeS, h.lastTimeMs); }
// A time of 0 s and 0 ms stands for "not set" throughout, in this test as well as in lastTimeSet.
bool firstTimeSet(const TrendLogFileHeader &h) { return h.firstTimeS != 0 || h.firstTimeMs != 0; }
bool lastTimeSet(const TrendLogFileHeader &h) { return h.lastTimeS != 0 || h.lastTimeMs != 0; }

// Reads at most `limit` bytes of a regular file; false when it does not
// open. *size gets the whole file's size.
bool readFileBytes(const char *path, uint64_t limit, Bytes *bytes, uint64_t *size) {
    struct stat st;
    FILE *file = Korvid_fopenRegularStat(path, "rb", &st);
    if (file == nullptr) return false;
    const uint64_t fileSize = st.st_size > 0 ? static_cast<uint64_t>(st.st_size) : 0;
    // The size is that of the whole file, even when the limit cuts the bytes. TR_headerIsSound
    // needs it to check the count against what the file really holds.
    if (size != nullptr) *size = fileSize;
    const uint64_t want = std::min(fileSize, limit);
    bytes->resize(static_cast<size_t>(want));
    size_t got = want > 0 ? std::fread(bytes->data(), 1, static_cast<size_t>(want), file) : 0;
    // A short read leaves a shorter vector, so its size is the number of bytes that can be relied
    // on.
    bytes->resize(got);
    std::fclose(file);
    return true;
}

// Writes a whole file: "<path>.tmp" is written, synced and renamed over
// the file, so the file is either the old or the new one. False (and the
// old file untouched) on any failure.
bool writeFileWhole(const char *path, const Bytes &bytes) {
    const std::string tmp = std::string(path) + ".tmp";
    // Removes what an interrupted write may have left behind, because O_EXCL would refuse to
    // create the file over it.
    unlink(tmp.c_str());
    int fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (fd < 0) return false;
    bool ok = true;
    size_t done = 0;
    // write may take fewer bytes than asked for, so the loop goes on from where it stopped. An
    // interruption by a signal is no error and is tried again.
    while (done < bytes.size()) {
        ssize_t w = write(fd, bytes.data() + done, bytes.size() - done);
        if (w < 0) {
            if (errno == EINTR) continue;
            ok = false;
            break;
        }
        done += static_cast<size_t>(w);
    }
    // The data must be on the disk before the rename. Otherwise a power loss could leave the final
    // name pointing at a file whose content was not yet written.
    if (ok && fsync(fd) != 0) ok = false;
    if (close(fd) != 0) ok = false;
    if (ok && std::rename(tmp.c_str(), path) != 0) ok = false;
    if (!ok) unlink(tmp.c_str());
    return ok;
}

// Empties a file in place (clearing needs no copy: nothing is lost that a
// stop could keep).
bool emptyFileInPlace(const char *path) {
    // Opening with "wb" already cuts the file to length 0. readTrendFile later reports such a file
    // as missing, because it has no version word.
    FILE *file = Korvid_fopenRegular(path, "wb");
    if (file == nullptr) return false;
    std::fclose(file);
    return true;
}

enum HeaderState { HEADER_MISSING, HEADER_OLD, HEADER_UNSOUND, HEADER_SOUND };

// size is the length of the file on disk and bytes is the part that was read, which may be only
// the header. The header is filled in once the version and the length have passed.
struct TrendFile {
    uint32_t version = 0;
    uint64_t size = 0;
    TrendLogFileHeader header{};
    Bytes bytes;
};

// Reads a trend file's version, header and up to `limit` bytes. A file too
// short for its version word is taken as missing.
HeaderState readTrendFile(const char *path, uint32_t fileLimit, uint64_t limit, TrendFile *file) {
    if (!readFileBytes(path, limit, &file->bytes, &file->size) || file->bytes.size() < 4) return HEADER_MISSING;
    file->version = getU32(file->bytes.data());
    // The version is looked at before the length, so a short file of an older version is reported
    // as old and not as damaged.
    if (file->version < TRD_FILE_VERSION) return HEADER_OLD;
    if (file->bytes.size() < TRD_DATA_OFFSET) return HEADER_UNSOUND;
    decodeHeader(file->bytes.data() + 4, &file->header);
    return TR_headerIsSound(file->version, &file->header, file->size, fileLimit) ? HEADER_SOUND : HEADER_UNSOUND;
}

// Caps the bytes a reader takes from a file. For a limit of 1024 this is 1084 and one point more.
// The check of the header is not affected, since it goes by the size of the whole file.
uint64_t readerByteLimit(uint32_t fileLimit) { return std::max<uint64_t>(fileLimit, 1084) + TRD_POINT_SIZE; }

// The points of a file in order: from offset 64 while the file fills, from
// endOffset once it wrapped; only the slots the header counts, none beyond
// the limit, none past the bytes read. `visit` returns false to stop.
template <typename Visit>
void forEachPoint(const TrendLogFileHeader &h, const Bytes &bytes, uint32_t fileLimit, Visit visit) {
    // With a limit of 1024 and 12-byte points there are 80 slots, the last at 1012. A wrapped file
    // with the end offset 100 is walked from 100 to 1012 and then from 64 to 88, which is the
    // order of time.
    uint64_t offset = h.trdRingBuffFileYetFilledState == 0 ? TRD_DATA_OFFSET : h.endOffset;
    for (int32_t k = 0; k < h.nbrOfPoints; ++k) {
        uint64_t next = offset + TRD_POINT_SIZE;
        if (next > fileLimit) {
            if (h.trdRingBuffFileYetFilledState == 0) break; // every later slot lies beyond it too
            offset = TRD_DATA_OFFSET;
            next = offset + TRD_POINT_SIZE;
        }
        // A slot beyond the bytes read is passed over and still counts as one of the points, so a
        // shortened file gives fewer points and no read past the end.
        if (offset + TRD_POINT_SIZE <= bytes.size() && !visit(decodePoint(bytes.data() + offset))) return;
        offset = next;
    }
}

void setLastTime(TrendLogFileHeader *h, const TrendPoint &p) {
    h->lastTimeS = p.timeS;
    h->lastTimeMs = p.timeMs;
}

// Keeps a first time that is already set, since appended points are later. A first point with the
// time 0 would leave the header without one, so the last point's time is used in that case.
void setFirstTimeIfUnset(TrendLogFileHeader *h, const TrendPoint &first, const TrendPoint &last) {
    if (firstTimeSet(*h)) return;
    const TrendPoint &p = first.timeS != 0 || first.timeMs != 0 ? first : last;
    h->firstTimeS = p.timeS;
    h->firstTimeMs = p.timeMs;
}

void putPoint(Bytes *image, uint64_t offset, const TrendPoint &p) {
    // Grows the image with zeros up to the slot if need be; an existing slot is overwritten, which
    // is how the ring replaces its oldest points.
    if (image->size() < offset + TRD_POINT_SIZE) image->resize(static_cast<size_t>(offset + TRD_POINT_SIZE), 0);
    encodePoint(p, image->data() + offset);
}

// Fills the first 64 bytes of the image, so it is called once the header of the plan is final.
void putVersionAndHeader(Bytes *image, const TrendLogFileHeader &h) {
    if (image->size() < TRD_DATA_OFFSET) image->resize(TRD_DATA_OFFSET, 0);
    putU32(image->data(), TRD_FILE_VERSION);
    encodeHeader(h, image->data() + 4);
}

// The bytes of a file that a write keeps: at most `keep`, at least 64.
Bytes keptBytes(const char *path, uint64_t keep) {
    Bytes bytes;
    // The result is ignored on purpose of the padding below: a file that cannot be read gives 64
    // zero bytes, into which the version and header are put later.
    readFileBytes(path, keep, &bytes, nullptr);
    if (bytes.size() < TRD_DATA_OFFSET) bytes.resize(TRD_DATA_OFFSET, 0);
    return bytes;
}

// For a limit of 1024 this is (1024 - 64) / 12 = 80 points. A remainder smaller than one point is
// never filled, and a limit that leaves no data area gives 0.
uint32_t pointsPerFile(uint32_t fileLimit) {
    return fileLimit > TRD_DATA_OFFSET ? (fileLimit - TRD_DATA_OFFSET) / TRD_POINT_SIZE : 0;
}

// One write of a trend file as the writer plans it.
struct FlushPlan {
    // A plan is worked out without changing the trend. TR_flushTrend takes the index and the
    // header over once the file has been written, so a failed write leaves the model as it was.
    uint32_t index = 0;
    Bytes image;
    TrendLogFileHeader header{};
    int written = 0; // points of the RAM buffer that reach the file
};

// The points fit behind the file's end offset.
FlushPlan planAppend(const char *path, uint32_t index, const TrendLogFileHeader &h, const TrendPoint *pts, int n) {
    FlushPlan plan;
    plan.index = index;
    // Bytes behind the end offset are cut off and a file that is too short is padded with zeros,
    // so the new points land exactly at the offset the header names.
    plan.image = keptBytes(path, h.endOffset);
    plan.image.resize(h.endOffset);
    plan.header = h;
    uint64_t offset = h.endOffset;
    for (int k = 0; k < n; ++k, offset += TRD_POINT_SIZE) putPoint(&plan.image, offset, pts[k]);
    // A file with 10 points ends at 184. Eight more are put at 184 to 268, and the header then
    // says 18 points and the end offset 280. The caller makes sure that n is at least 1, because
    // the last point is read below.
    plan.header.nbrOfPoints = h.nbrOfPoints + n;
    plan.header.endOffset = static_cast<uint32_t>(offset);
    setLastTime(&plan.header, pts[n - 1]);
    setFirstTimeIfUnset(&plan.header, pts[0], pts[n - 1]);
    plan.written = n;
    return plan;
}

// A file started afresh: as many points as it holds, the rest stays in RAM.
FlushPlan planFresh(uint32_t index, uint32_t fileLimit, const TrendPoint *pts, int n) {
    FlushPlan plan;
    plan.index = index;
    // May be smaller than n when the file holds fewer points than the RAM buffer. Only these m
    // points are reported as written, and the caller keeps the others for its next pass.
    const int m = std::min<int>(n, static_cast<int>(pointsPerFile(fileLimit)));
    emptyHeader(&plan.header);
    // The image starts from nothing, so whatever the file held before is replaced as a whole.
    plan.image.assign(TRD_DATA_OFFSET, 0);
    for (int k = 0; k < m; ++k) putPoint(&plan.image, TRD_DATA_OFFSET + static_cast<uint64_t>(k) * TRD_POINT_SIZE, pts[k]);
    if (m > 0) {
        plan.header.nbrOfPoints = m;
        plan.header.endOffset = TRD_DATA_OFFSET + static_cast<uint32_t>(m) * TRD_POINT_SIZE;
        setLastTime(&plan.header, pts[m - 1]);
        setFirstTimeIfUnset(&plan.header, pts[0], pts[m - 1]);
    }
    plan.written = m;
    return plan;
}

// The ring rule of a file that wraps inside itself: each point goes to the
// end offset, which returns to 64 once no whole slot is left before the
// limit. The count grows only until the first wrap; the oldest point is
// then the one at the end offset.
FlushPlan planRing(const char *path, const TrendLogFileHeader &h, uint32_t fileLimit, const TrendPoint *pts, int n) {
    FlushPlan plan;
    plan.index = 0;
    plan.header = h;
    const bool wrapped = h.trdRingBuffFileYetFilledState != 0;
    // After the first wrap there are older points behind the end offset as well, so the full file
    // area is kept. Before that nothing valid lies behind it, and the image is cut there.
    plan.image = keptBytes(path, wrapped ? fileLimit : h.endOffset);
    if (!wrapped) plan.image.resize(h.endOffset);
    uint64_t offset = h.endOffset;
    uint8_t state = h.trdRingBuffFileYetFilledState;
    int32_t count = h.nbrOfPoints;
    for (int k = 0; k < n; ++k) {
        // Needed for a file that planAppend has filled to the brim: its end offset may stand at
        // the limit while the state is still 0, and the next point then opens the first wrap.
        if (offset + TRD_POINT_SIZE > fileLimit) {
            offset = TRD_DATA_OFFSET;
            state = 1;
        }
        putPoint(&plan.image, offset, pts[k]);
        offset += TRD_POINT_SIZE;
        if (state == 0) ++count;
        // Checked again after the point, so that the stored end offset is the slot to be written
        // next. Example with 80 slots: 78 points end at 1000, and four more go to 1000, 1012, 64
        // and 76. The count stops at 80, the state becomes 1 and the end offset is 88.
        if (offset + TRD_POINT_SIZE > fileLimit) {
            offset = TRD_DATA_OFFSET;
            state = 1;
        }
    }
    plan.header.endOffset = static_cast<uint32_t>(offset);
    plan.header.trdRingBuffFileYetFilledState = state;
    plan.header.nbrOfPoints = count;
    setLastTime(&plan.header, pts[n - 1]);
    // The slot at the end offset now holds the oldest point that survives, and its time becomes
    // the first time of the file. Without a wrap the first time is left as it is, or set once.
    if (state == 1 && offset + TRD_POINT_SIZE <= plan.image.size()) {
        TrendPoint oldest = decodePoint(plan.image.data() + offset);
        plan.header.firstTimeS = oldest.timeS;
        plan.header.firstTimeMs = oldest.timeMs;
    } else {
        setFirstTimeIfUnset(&plan.header, pts[0], pts[n - 1]);
    }
    plan.written = n;
    return plan;
}

// Drops the k oldest points of a RAM buffer.
void dropOldest(TrendRamBuffer *ram, int k) {
    const int n = ramCount(ram);
    if (k >= n) {
        emptyRamBuffer(ram);
        return;
    }
    // memmove, because the two ranges overlap. The last time in the head needs no change, as the
    // newest points are the ones that stay.
    std::memmove(ram->points, ram->points + k, sizeof(TrendPoint) * static_cast<size_t>(n - k));
    ram->head.nbrOfPoints = n - k;
    ram->head.firstTimeS = ram->points[0].timeS;
    ram->head.firstTimeMs = ram->points[0].timeMs;
}

} // namespace

// Trend 7 with index 2 gives the prefix followed by 7_2.trd. A name that does not fit is refused
// with 0 and an empty text and not shortened, because a shortened name could belong to another
// trend's file.
int TR_logFileName(uint32_t trendNr, uint32_t index, char *out, size_t size) {
    if (out == nullptr || size == 0) return 0;
    out[0] = '\0';
    if (g_TrendLoggerStartFileName[0] == '\0') return 0;
    char name[260];
    int n = std::snprintf(name, sizeof name, "%s%u%s%u%s", g_TrendLoggerStartFileName, trendNr, "_", index, ".trd");
    if (n < 0 || static_cast<size_t>(n) >= sizeof name || static_cast<size_t>(n) >= size) return 0;
    std::memcpy(out, name, static_cast<size_t>(n) + 1);
    return 1;
}

// The configured size in KiB, held between 1 and TRD_MAX_FILE_SIZE_KB: 64 gives 65536. A missing
// service counts as 1 KiB. Readers and writer must use the same limit, as it decides where a file
// wraps.
uint32_t TR_fileSizeLimit(const TrendingService *service) {
    int32_t kb = service != nullptr ? service->trdLoggerEventLogFilesSizeKb : 1;
    if (kb < 1) kb = 1;
    if (kb > TRD_MAX_FILE_SIZE_KB) kb = TRD_MAX_FILE_SIZE_KB;
    return static_cast<uint32_t>(kb) * 1024u;
}

// Checks a header before offsets and counts from it are used. loadTrendFiles treats a file that
// fails as empty, and the readers pass over it.
int TR_headerIsSound(uint32_t version, const TrendLogFileHeader *header, uint64_t fileSize, uint32_t limit) {
    if (header == nullptr || version != TRD_FILE_VERSION || fileSize < TRD_DATA_OFFSET) return 0;
    // Allows an end offset up to that of a full RAM buffer even where the limit is smaller. Beyond
    // that an offset must lie on a slot boundary, counted from the start of the data.
    const uint32_t maxEnd = std::max<uint32_t>(limit, TRD_DATA_OFFSET + TRD_RAM_BUFFER_POINTS * TRD_POINT_SIZE);
    if (header->endOffset < TRD_DATA_OFFSET || header->endOffset > maxEnd ||
        (header->endOffset - TRD_DATA_OFFSET) % TRD_POINT_SIZE != 0)
        return 0;
    // The count may not exceed the slots that the file on disk really has, so a truncated file is
    // found out here.
    if (header->nbrOfPoints < 0 ||
        static_cast<uint64_t>(header->nbrOfPoints) > (fileSize - TRD_DATA_OFFSET) / TRD_POINT_SIZE)
        return 0;
    if (header->trdRingBuffFileYetFilledState > 1) return 0;
    // A file that never wrapped holds its points below its end offset.
    return header->trdRingBuffFileYetFilledState == 1 ||
                   static_cast<uint32_t>(header->nbrOfPoints) <= (header->endOffset - TRD_DATA_OFFSET) / TRD_POINT_SIZE
               ? 1
               : 0;
}

// Moves the points of one RAM buffer into the trend's files and chooses among appending, wrapping
// and starting the next file. Returns 1 when a file was written, 0 when there was nothing to do
// and -1 when the write failed. The caller holds the service lock.
int TR_flushTrend(TrendingService *service, TrendItem *trend, int flushAll) {
    if (service == nullptr || trend == nullptr || trend->mytrendTempBufferPtr == nullptr) return 0;
    TrendRamBuffer *ram = trend->mytrendTempBufferPtr;
    const int n = ramCount(ram);
    // A few points wait until TRD_FLUSH_BATCH is reached, since each write rewrites the whole
    // file. With flushAll 1 any number above 0 is written.
    if (n == 0 || (n < TRD_FLUSH_BATCH && flushAll != 1)) return 0;
    if (trend->trdActualLogFileIndex >= trend->trdNbrOfLogFiles) {
        trdErrorf("TrdLogFilesMger loop Error the trendi->trdActualLogFileIndex[%u] >= trendi->trdNbrOfLogFiles[%u] ! "
                  "so set it to 0 !\n",
                  trend->trdActualLogFileIndex, trend->trdNbrOfLogFiles);
        trend->trdActualLogFileIndex = 0;
    }
    if (trend->myTrendLogFilesHeadersListPtr == nullptr || trend->trdNbrOfLogFiles == 0) return 0;
    const uint32_t limit = TR_fileSizeLimit(service);
    const uint32_t i = trend->trdActualLogFileIndex;
    const uint32_t lastFile = trend->trdNbrOfLogFiles - 1;
    const TrendLogFileHeader &h = trend->myTrendLogFilesHeadersListPtr[i];
    const uint64_t needed = static_cast<uint64_t>(TRD_POINT_SIZE) * static_cast<uint64_t>(n);
    // Buffer type 1 stops for good when its last file cannot take the batch and still have room
    // left. With a limit of 1024 and the end offset 904, ten points reach exactly 1024 and already
    // stop the trend; the batch is discarded.
    if (trend->trdBufferType == 1 && i == lastFile && h.endOffset + needed >= limit) {
        trend->trdStopped = 1;
        emptyRamBuffer(ram);
        return 0;
    }
    if (trend->trdStopped == 1) return 0;

    char path[300];
    FlushPlan plan;
    // A wrapped state belongs to a trend with a single file, which is why any index but 0 is
    // reported and nothing is written.
    if (h.trdRingBuffFileYetFilledState == 1) {
        if (i != 0) {
            trdErrorf("TrdLogFilesMger loop Error the trendi->trdActualLogFileIndex[%u] is not 0 but "
                      "trdRingBuffFileYetFilledState is 1 \n",
                      i);
            return 0;
        }
        TR_logFileName(trend->trdNr, 0, path, sizeof path);
        plan = planRing(path, h, limit, ram->points, n);
    } else if (h.endOffset + needed <= limit) {
        TR_logFileName(trend->trdNr, i, path, sizeof path);
        plan = planAppend(path, i, h, ram->points, n);
    } else if (i + 1 < trend->trdNbrOfLogFiles) {
        // The batch does not fit as a whole, so it goes to the next file, which is overwritten
        // from its start. In a ring of files that one holds the oldest points.
        plan = planFresh(i + 1, limit, ram->points, n);
    } else {
        if (trend->trdBufferType != 0) return 0; // the points wait in RAM
        // At the end of the ring a single file goes on inside itself, while several files start
        // over at file 0.
        if (trend->trdNbrOfLogFiles == 1) {
            TR_logFileName(trend->trdNr, 0, path, sizeof path);
            plan = planRing(path, h, limit, ram->points, n);
        } else {
            plan = planFresh(0, limit, ram->points, n);
        }
    }
    // Zero points are planned when the size limit leaves no room for one. Writing would then
    // replace a file by an empty one.
    if (plan.written <= 0) return 0;
    putVersionAndHeader(&plan.image, plan.header);
    if (!TR_logFileName(trend->trdNr, plan.index, path, sizeof path) || !writeFileWhole(path, plan.image)) {
        // Logs the first failure of a series only. The flag falls with the next write that
        // succeeds, and the points are tried again in the meantime because they are still in RAM.
        if (trend->trdWriteFailing == 0)
            trdErrorf("TrdLogFilesMger could not write the trend log file [%s] for trend Nr [%u], its points stay in RAM\n",
                      path, trend->trdNr);
        trend->trdWriteFailing = 1;
        return -1;
    }
    trend->trdWriteFailing = 0;
    // From here on the model follows the file, which is already complete on disk. The RAM points
    // go last and only as many as were written, so a point is at no time missing from both places
    // for a reader that holds the lock.
    trend->myTrendLogFilesHeadersListPtr[plan.index] = plan.header;
    trend->trdActualLogFileIndex = plan.index;
    dropOldest(ram, plan.written);
    return 1;
}

void TR_writerCycle(int final) {
    TrendingService *svc = getNLockMyTrendingPtr();
    if (svc == nullptr || svc->trdsListTrendsMap == nullptr) {
        trdError("could not get the trendingPtr token in TrdLogFilesMger loop service \n");
        if (svc != nullptr) unLockMyTrendingPtr();
        return;
    }
    if (svc->trdReinitPending == 0 && svc->trdLoadedFromLogFiles == 1) {
        // A final pass and a pending request both lift the batch size, so that small remainders
        // are written too.
        const int all = final != 0 || svc->trdFlushAllRequest == 1 ? 1 : 0;
        for (TrendItem *trend : trendsInOrder(svc)) TR_flushTrend(svc, trend, all);
    }
    // Cleared in every pass, so that a reinitialisation never waits for a
    // service that is not loaded.
    svc->trdFlushAllRequest = 0;
    unLockMyTrendingPtr();
}

// Aims at one pass every 300 ms: after 120 ms of work it sleeps 180 ms. After 295 ms or more it
// still sleeps 10 ms, so the lock is free for others between passes. A clock that has not moved
// gives the full 300 ms.
uint32_t TR_writerSleepMs(uint64_t nowMs, uint64_t lastMs) {
    if (lastMs >= nowMs) return 300;
    const uint64_t passed = nowMs - lastMs;
    if (passed >= 300) return 10;
    const uint64_t rest = 300 - passed;
    return rest < 10 ? 10u : static_cast<uint32_t>(rest);
}

void *TrdLogFilesMgrThreadFunction(void *) {
    if (m_TrendingPtr == nullptr) {
        trdError("Critical Error: m_TrendingPtr is null on Trends Log Files Manager Thread!!!\n");
        Handle_Of_TrdLogFilesMgrThread.store(0);
        return nullptr;
    }
    // Lets the logger thread go, which waits for this value. The time is set with it so that the
    // first sleep is measured from here.
    TRDLOGFILESMGR_running.store(1);
    lastTrdLogFilesMgerLoopTMS.store(monoNowMs());
    if (debugLevel() != 0) log_append(0, "startTrdLogFilesMger \n", nullptr);
    while (!stopScheduled()) {
        if (debugLevel() > 3) log_append(0, "TrdLogFilesMger enters loop \n", nullptr);
        if (debugLevel() > 1) log_threadAlive_int(1, "TrdLogFilesMger Thread alive \n", 1);
        if (TRDLOGFILESMGR_running.load() == 1) TR_writerCycle(0);
        napMs(TR_writerSleepMs(monoNowMs(), lastTrdLogFilesMgerLoopTMS.load()));
        // Taken after the sleep, so the next sleep is shortened by the time the coming pass needs.
        lastTrdLogFilesMgerLoopTMS.store(monoNowMs());
    }
    // The logger's last points first: it ends its cycle on the stop, then
    // every non-empty RAM buffer is written before this thread ends.
    const uint64_t waitFrom = monoNowMs();
    while (Handle_Of_TrdLoggerThread.load() != 0 && monoNowMs() - waitFrom < 1200) ALR_sleepMs(5);
    // Runs with the logger gone or after 1.2 s of waiting, and the handle is cleared after it, so
    // a cleared handle tells that the last points have been dealt with.
    TR_writerCycle(1);
    Handle_Of_TrdLogFilesMgrThread.store(0);
    return nullptr;
}

namespace {

// Files of older versions: 8-byte records (seconds, value) behind a header
// that follows the version word, 68 bytes with the record count at its
// offset 60 for version 1, 60 bytes with the count at its offset 8 for
// versions 2 and 3.
void collectOldPoints(const Bytes &b, std::vector<TrendPoint> *points) {
    if (b.size() < 4) return;
    const uint32_t version = getU32(b.data());
    uint64_t first = 0, count = 0, recordSize = 8;
    if (version == 1) {
        if (b.size() < 4 + 68) return;
        count = getU32(b.data() + 4 + 60);
        first = 4 + 68;
    } else if (version == 2 || version == 3) {
        if (b.size() < TRD_DATA_OFFSET) return;
        count = getU32(b.data() + 4 + 8);
        first = TRD_DATA_OFFSET;
    } else if (version >= TRD_FILE_VERSION) {
        if (b.size() < TRD_DATA_OFFSET) return;
        int32_t n = static_cast<int32_t>(getU32(b.data() + 4 + 16));
        count = n > 0 ? static_cast<uint64_t>(n) : 0;
        first = TRD_DATA_OFFSET;
        recordSize = TRD_POINT_SIZE;
    } else {
        return;
    }
    // The count of an old file is an unchecked 32-bit word. From 2 to the 31st on it is negative
    // as an int and taken as no points.
    if (static_cast<int32_t>(count) < 1) return;
    // The slots really present limit the count: a file of 232 bytes with its first record at 72
    // has room for 20 records of 8 bytes, whatever its header says.
    const uint64_t present = (b.size() - first) / recordSize;
    count = std::min(count, present);
    for (uint64_t k = 0; k < count; ++k) {
        const uint8_t *r = b.data() + first + k * recordSize;
        if (recordSize == 8)
            points->push_back(TrendPoint{getU32(r), 0, bitsFloat(getU32(r + 4))});
        else
            points->push_back(decodePoint(r));
    }
}

// The most that is read from one file during a conversion, so that a file of unexpected size
// cannot use up the memory.
constexpr uint64_t kConvertReadLimit = 64ull << 20;

// Rewrites every file of a trend in version 4: all points merged in time
// order (a point of the same time once), as many as the ring holds, from
// file 0 on; files left over are emptied. New files are written before old
// ones are emptied, so a stop in between only repeats the conversion.
void convertTrendFiles(TrendItem *trend, uint32_t fileLimit) {
    std::vector<TrendPoint> points;
    std::vector<uint32_t> present;
    char path[300];
    for (uint32_t i = 0; i < trend->trdNbrOfLogFiles; ++i) {
        if (!TR_logFileName(trend->trdNr, i, path, sizeof path)) continue;
        Bytes bytes;
        if (!readFileBytes(path, kConvertReadLimit, &bytes, nullptr)) continue;
        present.push_back(i);
        collectOldPoints(bytes, &points);
    }
    // The order of equal times is kept by the stable sort, and unique leaves the first of them. Of
    // two points with the same time the one from the file with the lower index therefore remains.
    std::stable_sort(points.begin(), points.end(),
                     [](const TrendPoint &a, const TrendPoint &b) { return pointTime(a) < pointTime(b); });
    points.erase(std::unique(points.begin(), points.end(),
                             [](const TrendPoint &a, const TrendPoint &b) { return pointTime(a) == pointTime(b); }),
                 points.end());
    const uint32_t perFile = pointsPerFile(fileLimit);
    const uint64_t capacity = static_cast<uint64_t>(perFile) * trend->trdNbrOfLogFiles;
    if (points.size() > capacity) {
        trdErrorf("updateTrendModuleWithlogFiles Warning new log file format (ms) will lose some old stored points "
                  "during convertions (will only save [%u] Points from [%u] for Trend Nr [%i] \n",
                  static_cast<unsigned>(capacity), static_cast<unsigned>(points.size()), static_cast<int>(trend->trdNr));
        // Buffer type 0 is a ring and keeps the newest points; the others keep the earliest, as
        // they would have stopped when full. With room for 240 of 300 points, type 0 drops the
        // first 60 and the others the last 60.
        if (trend->trdBufferType == 0)
            points.erase(points.begin(), points.end() - static_cast<std::ptrdiff_t>(capacity));
        else
            points.resize(static_cast<size_t>(capacity));
    }
    std::vector<bool> rewritten(trend->trdNbrOfLogFiles, false);
    size_t at = 0;
    for (uint32_t i = 0; at < points.size() && i < trend->trdNbrOfLogFiles; ++i) {
        const size_t m = std::min<size_t>(perFile, points.size() - at);
        TrendLogFileHeader h;
        emptyHeader(&h);
        Bytes image(TRD_DATA_OFFSET, 0);
        for (size_t k = 0; k < m; ++k)
            putPoint(&image, TRD_DATA_OFFSET + k * TRD_POINT_SIZE, points[at + k]);
        h.firstTimeS = points[at].timeS;
        h.firstTimeMs = points[at].timeMs;
        setLastTime(&h, points[at + m - 1]);
        h.nbrOfPoints = static_cast<int32_t>(m);
        h.endOffset = TRD_DATA_OFFSET + static_cast<uint32_t>(m) * TRD_POINT_SIZE;
        // A single file that is exactly full is marked as wrapped. Its end offset leaves no room
        // for a slot, so forEachPoint begins at 64 again and planRing overwrites the oldest point
        // there.
        h.trdRingBuffFileYetFilledState = m == perFile && trend->trdNbrOfLogFiles == 1 ? 1 : 0;
        putVersionAndHeader(&image, h);
        if (TR_logFileName(trend->trdNr, i, path, sizeof path) && writeFileWhole(path, image))
            rewritten[i] = true;
        else
            trdErrorf("updateTrendModuleWithlogFiles Error could not generate the new trd log file (ms) during "
                      "convertions for log file [%s] \n",
                      path);
        at += m;
    }
    for (uint32_t i : present) {
        if (rewritten[i] || !TR_logFileName(trend->trdNr, i, path, sizeof path)) continue;
        if (!emptyFileInPlace(path))
            trdErrorf("updateTrendModuleWithlogFiles Error could clear old format trend log file during converting for "
                      "log file [%s] \n",
                      path);
    }
}

void loadTrendFiles(TrendItem *trend, uint32_t fileLimit) {
    char path[300];
    for (uint32_t i = 0; i < trend->trdNbrOfLogFiles; ++i) {
        Bytes bytes;
        // Four bytes are enough to learn the version. Missing and empty files are skipped, since
        // they need no conversion.
        if (!TR_logFileName(trend->trdNr, i, path, sizeof path) || !readFileBytes(path, 4, &bytes, nullptr) ||
            bytes.size() < 4)
            continue;
        // One old file is reason enough to convert all files of the trend together, since the
        // points are merged by time. After that the search has nothing more to do.
        if (getU32(bytes.data()) < TRD_FILE_VERSION) {
            convertTrendFiles(trend, fileLimit);
            break;
        }
    }
    TrendLogFileHeader *headers = trend->myTrendLogFilesHeadersListPtr;
    if (headers == nullptr) return;
    bool any = false;
    uint64_t latest = 0;
    uint32_t current = 0;
    for (uint32_t i = 0; i < trend->trdNbrOfLogFiles; ++i) {
        if (!TR_logFileName(trend->trdNr, i, path, sizeof path)) continue;
        TrendFile file;
        // Reads the header only. The points stay on disk until a CGI asks for them.
        switch (readTrendFile(path, fileLimit, TRD_DATA_OFFSET, &file)) {
        case HEADER_MISSING: break;
        case HEADER_OLD:
            trdErrorf("updateTrendModuleWithlogFiles Error the trend log file version [%i] not OK for log file [%s] \n",
                      static_cast<int>(file.version), path);
            break;
        case HEADER_UNSOUND:
            trdErrorf("updateTrendModuleWithlogFiles Error the header of trend log file [%s] is not sound, the file "
                      "counts as empty \n",
                      path);
            emptyHeader(&headers[i]);
            break;
        case HEADER_SOUND:
            headers[i] = file.header;
            // Writing goes on in the file with the latest last time. With equal times the higher
            // index wins, and without any sound file it is file 0.
            if (!any || lastTime(file.header) >= latest) {
                latest = lastTime(file.header);
                current = i;
                any = true;
            }
            break;
        }
    }
    trend->trdActualLogFileIndex = current;
    // After a restart a trend of buffer type 1 stays stopped when its last file could not take a
    // full RAM buffer any more. The test uses the largest possible batch, so it can stop a little
    // earlier than TR_flushTrend would.
    if (trend->trdBufferType == 1 && current == trend->trdNbrOfLogFiles - 1 &&
        static_cast<uint64_t>(headers[current].endOffset) + TRD_RAM_BUFFER_POINTS * TRD_POINT_SIZE >= fileLimit)
        trend->trdStopped = 1;
}

} // namespace

// Brings the headers and the current file index of all trends in line with the disk. The flag set
// at the end allows sampling, writing and the readers' list; trouble with a single file is logged
// and does not hold it back. The caller holds the service lock.
int updateTrendModuleWithlogFiles(TrendingService *service) {
    if (service == nullptr || service->trdsListTrendsMap == nullptr) {
        trdError("trendingPtr NULL in updateTrendModuleWithlogFiles\n");
        return TRD_ERR_NO_SERVICE;
    }
    const uint32_t limit = TR_fileSizeLimit(service);
    for (TrendItem *trend : trendsInOrder(service)) loadTrendFiles(trend, limit);
    service->trdLoadedFromLogFiles = 1;
    return 0;
}

void clearTrdLogFiles(char *answer, size_t answerSize) {
    TrendingService *svc = getNLockMyTrendingPtr();
    if (svc == nullptr || svc->trdsListTrendsMap == nullptr) {
        if (svc != nullptr) unLockMyTrendingPtr();
        trdError("trendingPtr NULL in clearTrdLogFiles \n");
        if (answer != nullptr && answerSize > 0) std::snprintf(answer, answerSize, "%i", TRD_ERR_NO_SERVICE_CLEAR);
        return;
    }
    char path[300];
    for (TrendItem *trend : trendsInOrder(svc)) {
        for (uint32_t i = 0; i < trend->trdNbrOfLogFiles; ++i) {
            // A header is emptied only when its file was, so the model does not deny points that
            // are still on disk.
            if (!TR_logFileName(trend->trdNr, i, path, sizeof path) || !emptyFileInPlace(path)) continue;
            if (trend->myTrendLogFilesHeadersListPtr != nullptr) emptyHeader(&trend->myTrendLogFilesHeadersListPtr[i]);
        }
        // Writing starts over with file 0, as in a newly registered trend.
        trend->trdActualLogFileIndex = 0;
    }
    unLockMyTrendingPtr();
    if (answer != nullptr && answerSize > 0) copyText(answer, answerSize, "Done");
}

// =============================================================================
// Sampling and archive
// =============================================================================

namespace {

// The drivers of this system keep no trend lists of their own.
int driversTrdListInit() { return 1; }
int driversTrdListCheck() { return 1; }

// Reads a process value's text through the alarm logger's road, under the
// read lock of both loggers: true when the read succeeded.
bool readPPOText(const char *name, char *text) {
    // Set first, so that a caller that logs the text after a failed read has a terminated string.
    // The buffer must be large enough for what the alarm logger's read function writes; the
    // callers here use 256 bytes.
    text[0] = '\0';
    if (name == nullptr || name[0] == '\0') return false;
    return AlrTrd_ReadPPOVal(name, text) == 1;
}

// A sample: the text read as "%f" reads it, finite within f32 (a NaN or
// an overflow is no measurement).
bool readTrendValue(const char *name, float *value, char *text) {
    if (!readPPOText(name, text)) return false;
    float v = 0.0f;
    if (!ALR_readReal(text, &v, nullptr) || !std::isfinite(v)) return false;
    *value = v;
    return true;
}

// Keeps a failed read apart from a number that cannot be an int. The callers act on INT_OK alone,
// so in both other cases the logging state and the last trigger value stay as they are.
enum IntValue { INT_UNREADABLE, INT_OTHER, INT_OK };

// The integer part of a start/stop or trigger value; a NaN or a value out
// of the integer range is "some other value".
IntValue readIntValue(const char *name, int32_t *out) {
    char text[256];
    float v = 0.0f;
    if (!readPPOText(name, text) || !ALR_readReal(text, &v, nullptr)) return INT_UNREADABLE;
    // The upper bound is excluded because 2147483648 no longer fits an int, while the lower one
    // just fits. Casting a float outside this range would be undefined. Inside it the fraction is
    // cut off, so 1.9 counts as 1.
    if (!std::isfinite(v) || v >= 2147483648.0f || v < -2147483648.0f) return INT_OTHER;
    *out = static_cast<int32_t>(v);
    return INT_OK;
}

// Decides for trigger type 0, whose trigger value is a period in seconds. A trend that has not
// logged yet is due at once.
bool periodicDue(const TrendItem *trend, uint64_t nowMono) {
    if (trend->trdLastTimestampMs == 0) return true;
    const double seconds = trend->trdTriggerValue;
    // Only whole seconds count, and a negative value or a NaN becomes 0, which makes the trend due
    // in each pass.
    const uint64_t whole = !(seconds > 0.0) ? 0 : seconds >= 4294967295.0 ? 4294967295ull : static_cast<uint64_t>(seconds);
    const uint64_t elapsed = nowMono >= trend->trdLastLogMonoMs ? nowMono - trend->trdLastLogMonoMs : 0;
    // 900 ms per second means that 90 percent of the period is enough, so a pass that comes
    // slightly early still logs. A value of 10.7 counts as 10 s and is due after 9000 ms.
    return elapsed >= 900 * whole;
}

// Decides for trigger type 1 by the distance from the last logged value, not from the last one
// read, so a slow drift is noticed too. With a trigger value of 0.5 and 20.0 logged last, 20.4 is
// not due and 20.5 is. A trigger value of 0 makes any reading due.
bool changeDue(const TrendItem *trend, float value) {
    if (trend->trdLastTimestampMs == 0) return true;
    return std::fabs(static_cast<double>(value) - static_cast<double>(trend->trdLastValue)) >=
           static_cast<double>(trend->trdTriggerValue);
}

// A text of an archive: a CR or LF would start a line of its own.
std::string lineSafe(const char *text) {
    std::string s = text != nullptr ? text : "";
    for (char &c : s)
        if (c == '\r' || c == '\n') c = ' ';
    return s;
}

__attribute__((format(printf, 2, 3))) void appendf(std::string *out, const char *format, ...) {
    char text[800];
    va_list args;
    va_start(args, format);
    int n = std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    // vsnprintf returns the length the full text would have had, so the length is held at what the
    // buffer contains. Text beyond 799 characters is cut.
    if (n > 0) out->append(text, std::min<size_t>(static_cast<size_t>(n), sizeof text - 1));
}

// Date and time are in UTC. For 0 s and 5 ms the prefix is "0;5;1970.01.01;00:00:00;". If the time
// cannot be converted a fixed date takes its place, so the number of columns stays the same.
void appendTimePrefix(std::string *out, uint32_t s, uint32_t ms) {
    time_t t = static_cast<time_t>(s);
    struct tm utc;
    if (gmtime_r(&t, &utc) != nullptr)
        appendf(out, "%lu;%lu;%4.4d.%2.2d.%2.2d;%2.2d:%2.2d:%2.2d;", static_cast<unsigned long>(s),
                static_cast<unsigned long>(ms), utc.tm_year + 1900, utc.tm_mon + 1, utc.tm_mday, utc.tm_hour,
                utc.tm_min, utc.tm_sec);
    else
        appendf(out, "%lu;%lu;1971.01.01;00:00:00;", static_cast<unsigned long>(s), static_cast<unsigned long>(ms));
}

void appendColumnLine(std::string *out, const std::vector<TrendItem *> &trends) {
    out->append("#!Timestamp(s);Timestamp Offset(ms);Date;Time;");
    for (const TrendItem *t : trends)
        appendf(out, "%i [%s] ;", static_cast<int>(t->trdNr), lineSafe(t->trdPPOName).c_str());
    out->append("\n");
}

bool writeAll(FILE *file, const std::string &text) {
    return text.empty() || std::fwrite(text.data(), 1, text.size(), file) == text.size();
}

// The archive file of now for one trend or all, joined to the archive
// folder; false when no archive is kept.
bool archivePath(const TrendingService *svc, int allTrends, int32_t trendNr, char *path, size_t size) {
    if (g_TrendArchiveFolderPath[0] == '\0') return false;
    // The name of the file follows local time, unlike the time columns in it. A new day, week,
    // month or year thus opens a new file at local midnight.
    const time_t now = static_cast<time_t>(wallNowMs() / 1000);
    struct tm local;
    if (localtime_r(&now, &local) == nullptr) return false;
    char name[261];
    if (!TR_archiveFileName(svc->trdArchivePeriodStr, svc->trdArchiveFixedFileName, allTrends, trendNr, &local, name,
                            sizeof name))
        return false;
    return Korvid_makePathSimple(path, static_cast<int>(size), g_TrendArchiveFolderPath, name, "") == 1;
}

// Opens an archive file for appending; a missing file is created with its
// head (and the column line falls due). Null when nothing is appended: the
// size limit is reached or the file does not open.
FILE *openArchive(TrendingService *svc, const char *path, const std::vector<TrendItem *> &trends) {
    struct stat st;
    const bool exists = stat(path, &st) == 0;
    // The size is checked before a line is added, so the last line may carry the file a little
    // past the limit. After that nothing more is appended until the period gives a new name.
    if (exists && svc->trdLoggerLogArchiveFileSizeKB > 0 &&
        static_cast<uint64_t>(st.st_size) >= static_cast<uint64_t>(svc->trdLoggerLogArchiveFileSizeKB) * 1024u)
        return nullptr;
    if (!exists) {
        // A new file needs its column line right after the head, so the flag is raised here and
        // the caller writes the line before its first values.
        svc->trdArchiveColumnLineDue = 1;
        FILE *file = Korvid_fopenRegular(path, "wb");
        if (file == nullptr) return nullptr;
        char date[40];
        getSystemDateAndTimeAsString(date, sizeof date);
        std::string head;
        appendf(&head, "#!Travenix Trends Log File generated from %s on: %s;\n", VARN_SERVER_BANNER, date);
        head.append("#!Version 10;\n");
        appendf(&head, "#!Nbr Trends %i;\n\n", trends.size() == 1 ? 1 : static_cast<int>(svc->trdNbrOfTrends));
        for (const TrendItem *t : trends)
            appendf(&head,
                    "#!Trend Nr [%i]; PPO [%s]; AKS [%s]; Min [%G]; Max[%G]; Color[%lu]; Unit[%s]; ScaleFactor[%G]; "
                    "ScaleOffset[%G]\n",
                    static_cast<int>(t->trdNr), lineSafe(t->trdPPOName).c_str(), lineSafe(t->trdAKSText).c_str(),
                    static_cast<double>(t->trdMin), static_cast<double>(t->trdMax),
                    static_cast<unsigned long>(t->trdColor), lineSafe(t->trdUnit).c_str(),
                    static_cast<double>(t->trdScaleFactor), static_cast<double>(t->trdScaleOffset));
        head.append("\n\n");
        writeAll(file, head);
        std::fclose(file);
    }
    return Korvid_fopenRegular(path, "ab");
}

bool archiveReady(const TrendingService *svc) {
    // An empty period text means that no archive is configured.
    return svc->trdReinitPending == 0 && svc->trdLoadedFromLogFiles == 1 && svc->trdArchivePeriodStr[0] != '\0';
}

// One trend's value into its own file; the column line, when due, stays
// due until the pass ends (every trend's file gets it).
void archiveOne(TrendingService *svc, TrendItem *trend, uint32_t s, uint32_t ms, float value) {
    if (!archiveReady(svc)) return;
    char path[261];
    if (!archivePath(svc, 0, static_cast<int32_t>(trend->trdNr), path, sizeof path)) return;
    // A list with this one trend makes the head and the column line describe it alone.
    const std::vector<TrendItem *> one{trend};
    FILE *file = openArchive(svc, path, one);
    if (file == nullptr) return;
    std::string text;
    if (svc->trdArchiveColumnLineDue == 1) appendColumnLine(&text, one);
    appendTimePrefix(&text, s, ms);
    appendf(&text, "%G;\n", static_cast<double>(value));
    writeAll(file, text);
    std::fclose(file);
}

// One line for a pass over all trends: the time once, a field per trend
// in key order (empty for a trend without a point), a line feed.
void archiveAll(TrendingService *svc, const std::vector<TrendItem *> &trends, const std::vector<char> &logged,
                const std::vector<float> &values, uint32_t s, uint32_t ms) {
    // If no trend delivered a point, no line is written, since it would consist of a time and
    // empty fields.
    if (!archiveReady(svc) || std::find(logged.begin(), logged.end(), 1) == logged.end()) return;
    char path[261];
    if (!archivePath(svc, 1, 0, path, sizeof path)) return;
    FILE *file = openArchive(svc, path, trends);
    if (file == nullptr) return;
    std::string text;
    if (svc->trdArchiveColumnLineDue == 1) {
        appendColumnLine(&text, trends);
        // All trends share this file, so the column line is done after one time.
        svc->trdArchiveColumnLineDue = 0;
    }
    appendTimePrefix(&text, s, ms);
    for (size_t i = 0; i < trends.size(); ++i) {
        // An empty field keeps the values under their headings. With three trends of which the
        // second could not be read, the fields are "21.5;;3;".
        if (logged[i] != 0)
            appendf(&text, "%G;", static_cast<double>(values[i]));
        else
            text.append(";");
    }
    text.append("\n");
    writeAll(file, text);
    std::fclose(file);
}

void logReadFailure(const char *name, const char *text, int needsGlobal) {
    trdErrorf("AlrTrd_ReadPPOVal error in trdListCheckPPOsNUpdateTrdList for PPO[%s] val = [%s] needsGlobaltrdLog = "
              "[%i] \n",
              name, text, needsGlobal);
}

} // namespace

// Puts one point into the RAM buffer, from which TR_flushTrend takes it. Returns 1 when it was
// stored, 0 when it was left out and an error code without a trend, without a buffer or when the
// buffer of a ring is full. The caller holds the service lock.
int logTrendNrVal(TrendItem *trend, uint32_t seconds, uint32_t milliseconds, float value) {
    if (trend == nullptr) {
        trdError("trendingPtr NULL in logTrendNrVal \n");
        return TRD_ERR_NULL_TREND;
    }
    TrendRamBuffer *ram = trend->mytrendTempBufferPtr;
    if (ram == nullptr) {
        trdError("trending trendTempBufferPtr NULL in logTrendNrVal \n");
        return TRD_ERR_NO_RAM_BUFFER;
    }
    if (trend->trdStopped == 1) return 0;
    const int n = ramCount(ram);
    if (n >= TRD_RAM_BUFFER_POINTS) {
        // With a buffer type other than 0 a full buffer is a regular state, as the points may be
        // waiting for files that are full, so nothing is logged.
        if (trend->trdBufferType != 0) return 0;
        char line[400];
        std::snprintf(line, sizeof line, "%s TrendNr:%u Value:[%lf;%lu - %lu]\n",
                      "trendLogger can't log trend point in  RAM buffer Full", trend->trdNr, static_cast<double>(value),
                      static_cast<unsigned long>(seconds), static_cast<unsigned long>(milliseconds));
        err_append(0, "%s", line);
        return TRD_ERR_RAM_FULL;
    }
    // Two points with the same time could not be told apart by the readers, which go on from the
    // time of the last point. Only the newest point has to be compared.
    if (n > 0 && ram->points[n - 1].timeS == seconds && ram->points[n - 1].timeMs == milliseconds) {
        trdErrorf("logTrendNrVal NO doLog since yet logged a value for that trend[%s] timestamp[%lu]s-[%lu]ms ",
                  trend->trdPPOName, static_cast<unsigned long>(seconds), static_cast<unsigned long>(milliseconds));
        return 0;
    }
    if (n == 0) {
        ram->head.firstTimeS = seconds;
        ram->head.firstTimeMs = milliseconds;
    }
    ram->head.lastTimeS = seconds;
    ram->head.lastTimeMs = milliseconds;
    ram->points[n] = TrendPoint{seconds, milliseconds, value};
    ram->head.nbrOfPoints = n + 1;
    // These three are set for stored points only, so changeDue and periodicDue measure from the
    // last point that was really logged.
    trend->trdLastValue = value;
    trend->trdLastTimestampMs = timeMs(seconds, milliseconds);
    trend->trdLastLogMonoMs = monoNowMs();
    return 1;
}

// Builds the name of the archive file from the period, so that a new period leads to a new file.
// On day 31 of 2024 DAILY gives "GLB_D031_Y2024.csv" for all trends and "IDV_7_D031_Y2024.csv" for
// trend 7. An unknown period or a name that does not fit gives 0 and an empty text.
int TR_archiveFileName(const char *period, const char *fixedName, int allTrends, int32_t trendNr,
                       const struct tm *local, char *out, size_t size) {
    if (out == nullptr || size == 0) return 0;
    out[0] = '\0';
    if (period == nullptr || local == nullptr) return 0;
    const int year = local->tm_year + 1900;
    // Counts from 0, so the first of January is D000.
    const int yday = local->tm_yday;
    // The number rises on Sundays and the days before the first Sunday are week 0. In a year that
    // begins on a Wednesday, Saturday the 4th has yday 3 and wday 6 and gives 0; Sunday the 5th
    // has yday 4 and wday 0 and gives 1.
    const int week = yday / 7 + (yday % 7 > local->tm_wday ? 1 : 0);
    const int month = local->tm_mon + 1;
    char name[300];
    int n;
    if (stringicmp(period, "DAILY")) {
        n = allTrends ? std::snprintf(name, sizeof name, "%s_D%3.3d_Y%4.4d%s", "GLB", yday, year, ".csv")
                      : std::snprintf(name, sizeof name, "%s%i_D%3.3d_Y%4.4d%s", "IDV_", trendNr, yday, year, ".csv");
    } else if (stringicmp(period, "WEEKLY")) {
        n = allTrends ? std::snprintf(name, sizeof name, "%s_W%2.2d_Y%4.4d%s", "GLB", week, year, ".csv")
                      : std::snprintf(name, sizeof name, "%s%i_W%2.2d_Y%4.4d%s", "IDV_", trendNr, week, year, ".csv");
    } else if (stringicmp(period, "MONTHLY")) {
        n = allTrends ? std::snprintf(name, sizeof name, "%s_M%2.2d_Y%4.4d%s", "GLB", month, year, ".csv")
                      : std::snprintf(name, sizeof name, "%s%i_M%2.2d_Y%4.4d%s", "IDV_", trendNr, month, year, ".csv");
    } else if (stringicmp(period, "YEARLY")) {
        n = allTrends ? std::snprintf(name, sizeof name, "%s_Y%4.4d%s", "GLB", year, ".csv")
                      : std::snprintf(name, sizeof name, "%s%i_Y%4.4d%s", "IDV_", trendNr, year, ".csv");
    } else if (stringicmp(period, "FIXE_FILE_NAME")) {
        // The prefix names a file inside the archive folder, never a path.
        const char *prefix = fixedName != nullptr ? fixedName : "";
        // A prefix with a slash, a backslash or two dots is dropped as a whole, and the name falls
        // back to the one without a prefix.
        if (std::strchr(prefix, '/') != nullptr || std::strchr(prefix, '\\') != nullptr ||
            std::strstr(prefix, "..") != nullptr)
            prefix = "";
        const size_t len = std::strlen(prefix);
        if (allTrends)
            n = len == 0 || len > 253 ? std::snprintf(name, sizeof name, "%s%s", "GLB", ".csv")
                                      : std::snprintf(name, sizeof name, "%s%s%s", prefix, "GLB", ".csv");
        else
            n = len == 0 || len > 242 ? std::snprintf(name, sizeof name, "%s%i%s", "IDV_", trendNr, ".csv")
                                      : std::snprintf(name, sizeof name, "%s%s%i%s", prefix, "IDV_", trendNr, ".csv");
    } else {
        return 0;
    }
    if (n < 0 || static_cast<size_t>(n) >= size || static_cast<size_t>(n) >= sizeof name) return 0;
    std::memcpy(out, name, static_cast<size_t>(n) + 1);
    return 1;
}

// One sampling pass. With needsGlobaltrdLog 1 all trends are read under one common time and go
// into one archive line; otherwise each trend is asked by its own trigger and has its own archive
// file. The result sums the logged points and the error codes and is held at -1000 downwards. The
// caller holds the service lock.
int trdListCheckPPOsNUpdateTrdList(TrendingService *service, int needsGlobaltrdLog) {
    if (service == nullptr) {
        trdError("trendingPtr NULL in trdListCheckPPOsNUpdateTrdList \n");
        return TRD_ERR_NO_SERVICE_PASS;
    }
    const bool loaded = service->trdLoadedFromLogFiles == 1;
    int64_t result = service->trdDriversTrdListsUninit == 0 && loaded ? driversTrdListCheck() : 0;
    if (service->trdReinitPending == 0 && loaded && service->trdsListTrendsMap != nullptr) {
        const std::vector<TrendItem *> trends = trendsInOrder(service);
        std::vector<char> logged(trends.size(), 0);
        std::vector<float> values(trends.size(), 0.0f);
        const uint64_t passMs = wallNowMs();
        // Noted even if no value can be read, because globalWait counts from it and would
        // otherwise let the logger run again at once.
        if (needsGlobaltrdLog == 1) service->trdLastGlobalPassMonoMs = monoNowMs();
        char text[256];
        for (size_t i = 0; i < trends.size(); ++i) {
            TrendItem *t = trends[i];
            uint64_t at = passMs;
            if (needsGlobaltrdLog != 1) {
                // Type 1 has to read the value first, since the value decides whether a point is
                // due. Type 0 further down asks the clock first and so saves the reading.
                if (t->trdTriggerType == 1) {
                    at = wallNowMs();
                    if (t->trdPPOName[0] == '\0') continue;
                    float v = 0.0f;
                    if (!readTrendValue(t->trdPPOName, &v, text)) {
                        result += TRD_ERR_READ_FAILED;
                        if (debugLevel() > 2)
                            trdError("AlrTrd_ReadPPOVal error in trdListCheckPPOsNUpdateTrdList during individual "
                                     "Histerys trd \n");
                        continue;
                    }
                    if (changeDue(t, v)) {
                        const uint32_t s = static_cast<uint32_t>(at / 1000), ms = static_cast<uint32_t>(at % 1000);
                        result += logTrendNrVal(t, s, ms, v);
                        archiveOne(service, t, s, ms, v);
                    }
                    continue;
                }
                // Other trigger types are not sampled here. They get their points from the passes
                // over all trends.
                if (t->trdTriggerType != 0) continue;
                at = wallNowMs();
                if (!periodicDue(t, monoNowMs())) continue;
            }
            // A sample at time `at`.
            if (t->trdPPOName[0] == '\0') continue;
            float v = 0.0f;
            if (!readTrendValue(t->trdPPOName, &v, text)) {
                result += TRD_ERR_READ_FAILED;
                logReadFailure(t->trdPPOName, text, needsGlobaltrdLog);
                continue;
            }
            const uint32_t s = static_cast<uint32_t>(at / 1000), ms = static_cast<uint32_t>(at % 1000);
            // A point that was refused, for example for a repeated timestamp, counts neither as a
            // global log nor for the archive.
            if (logTrendNrVal(t, s, ms, v) != 1) continue;
            service->trdLastGlobalLogMs = at;
            service->trdLastGlobalLogMonoMs = monoNowMs();
            result += 1;
            if (needsGlobaltrdLog == 1) {
                // Kept for archiveAll, which can write its single line only after the loop has
                // seen all trends.
                logged[i] = 1;
                values[i] = v;
            } else {
                archiveOne(service, t, s, ms, v);
            }
        }
        if (needsGlobaltrdLog == 1)
            archiveAll(service, trends, logged, values, static_cast<uint32_t>(passMs / 1000),
                       static_cast<uint32_t>(passMs % 1000));
    }
    if (result < -1000) result = -1000;
    if (result > 2147483647) result = 2147483647;
    service->trdArchiveColumnLineDue = 0;
    return static_cast<int>(result);
}

namespace {

// The wait after an all-trends pass, from the last pass (logged or not, so
// that values that cannot be read never make the logger spin).
uint32_t globalWait(const TrendingService *svc, uint32_t period, uint64_t now) {
    // With a period of 5000 ms, a last pass at 10000 and the time 10040 the wait is 4960 ms. When
    // the period is already over it is 10 ms.
    const uint64_t base = std::max(svc->trdLastGlobalLogMonoMs, svc->trdLastGlobalPassMonoMs);
    if (now <= base) return period;
    if (now - base >= period) return 10;
    return static_cast<uint32_t>(base + period - now);
}

} // namespace

// One round of the logger under the service lock: it catches up on a pending configuration,
// decides whether logging is on and samples according to the mode. It returns how long to wait,
// and whether that time counts from the start of the cycle or from now.
TrdCycleWait TR_loggerCycle(void) {
    TrdCycleWait wait{500, 1};
    if (TRDLOGGER_running.load() != 1) return wait;
    TrendingService *svc = getNLockMyTrendingPtr();
    if (svc == nullptr) {
        trdError("trendingPtr NULL in TrdLoggerThreadFunction \n");
        return wait;
    }
    if (svc->trdReinitPending == 1) {
        // Empties the model before reading, so a configuration that failed halfway does not leave
        // its trends in the next attempt. The flag stays up after a negative result, and the
        // following cycle tries again.
        initMyTrendingPtr(0, svc);
        if (TrdInitFromCfgFile(svc) >= 0) svc->trdReinitPending = 0;
    }
    // Covers the case without a configuration file, in which no reader has loaded the trend files
    // and set the flag.
    if (svc->trdLoadedFromLogFiles == 0) updateTrendModuleWithlogFiles(svc);
    if (svc->trdDriversTrdListsUninit == 1 && driversTrdListInit() > 0) svc->trdDriversTrdListsUninit = 0;
    const int mode = svc->trdLoggerMode;
    // Modes 2 and 3 work out their wait from the present moment. Taking off the duration of the
    // cycle again would make them wake too early.
    wait.fromCycleStart = mode == 2 || mode == 3 ? 0 : 1;
    const uint32_t period = svc->trdLoggerPeriodMs > 0 ? static_cast<uint32_t>(svc->trdLoggerPeriodMs) : 500u;
    const uint64_t now = monoNowMs();
    if (svc->trdStopDelayS > 0 && svc->trdLoggingOn == 1 && now >= svc->trdLoggingStartMs &&
        now - svc->trdLoggingStartMs >= 1000ull * static_cast<uint64_t>(svc->trdStopDelayS)) {
        svc->trdLoggingOn = 0;
        // The writer then saves the remaining points, which would otherwise wait in RAM below the
        // batch size while logging is off.
        svc->trdFlushAllRequest = 1;
        svc->trdLoggingStartMs = 0;
    }
    if (svc->trdStartStopPPOName[0] != '\0') {
        int32_t v = 0;
        // The value 1 switches logging on, 0 switches it off and ends the cycle here. Any other
        // value or a failed reading changes nothing.
        if (readIntValue(svc->trdStartStopPPOName, &v) == INT_OK) {
            if (v == 1 && svc->trdLoggingOn == 0) {
                svc->trdLoggingOn = 1;
                svc->trdLoggingStartMs = now;
            } else if (v == 0) {
                if (svc->trdLoggingOn == 1) {
                    svc->trdLoggingOn = 0;
                    svc->trdFlushAllRequest = 1;
                    svc->trdLoggingStartMs = 0;
                }
                unLockMyTrendingPtr();
                return wait;
            }
        }
    }
    if (svc->trdLoggingOn != 1) {
        unLockMyTrendingPtr();
        return wait;
    }
    wait.waitMs = period;
    switch (mode) {
    case 0: trdListCheckPPOsNUpdateTrdList(svc, 0); break;
    case 1:
        if (svc->trdLoggerTriggerPPOName[0] != '\0') {
            int32_t v = 0;
            if (readIntValue(svc->trdLoggerTriggerPPOName, &v) == INT_OK) {
                // Mode 1 samples on the step from 0 to 1: the readings 0, 1, 1, 0, 1 give two
                // passes. The last value starts at 0, so a 1 at the first reading counts as a
                // step. A failed reading leaves the last value alone.
                if (v == 1 && svc->trdLastTriggerValue == 0) trdListCheckPPOsNUpdateTrdList(svc, 1);
                svc->trdLastTriggerValue = v;
            }
        }
        break;
    case 2:
        // Without a logged point so far the pass runs at once. Later ones are a period apart,
        // measured on the monotonic clock.
        if (svc->trdLastGlobalLogMs == 0 || (now >= svc->trdLastGlobalLogMonoMs && now - svc->trdLastGlobalLogMonoMs >= period))
            trdListCheckPPOsNUpdateTrdList(svc, 1);
        wait.waitMs = globalWait(svc, period, monoNowMs());
        break;
    case 3: {
        // Aligned to the time of day (UTC) in whole seconds of the period;
        // a period below 1 s makes every second a multiple.
        const uint64_t wallS = wallNowMs() / 1000;
        const uint64_t dayS = wallS % 86400;
        const uint64_t p = std::max<uint64_t>(1, period / 1000);
        const uint64_t phase = dayS % p;
        // The pass is allowed within the first hundredth of the period. For one hour that is 36 s,
        // so 10:00:20 UTC with a phase of 20 still logs. For 10 s it is 0, and the second has to
        // match exactly.
        if (phase <= period / 100000) {
            trdListCheckPPOsNUpdateTrdList(svc, 1);
            wait.waitMs = globalWait(svc, period, monoNowMs());
        } else {
            // Sleeps until the next multiple of the period. Ten minutes into an hourly period this
            // is 3600000 - 600000 = 3000000 ms. It cannot become negative, because the phase is
            // smaller than the period in seconds.
            wait.waitMs = static_cast<uint32_t>(period - 1000 * phase);
        }
        break;
    }
    default: break;
    }
    unLockMyTrendingPtr();
    return wait;
}

// Takes the duration of the cycle off the wait when that counts from its start: 500 ms after a
// cycle of 120 ms become 380 ms. At least 10 ms always remain, so that a slow cycle leaves the
// lock to others for a moment.
uint32_t TR_loggerWaitLength(TrdCycleWait wait, uint64_t nowMs, uint64_t cycleStartMs) {
    uint64_t w = wait.waitMs;
    if (wait.fromCycleStart != 0 && nowMs > cycleStartMs) {
        const uint64_t elapsed = nowMs - cycleStartMs;
        w = w > elapsed ? w - elapsed : 10;
    }
    return w < 10 ? 10u : static_cast<uint32_t>(w);
}

// Splits a long wait into slices, so that the logger can react to a reason in between. Up to 1000
// ms it is one sleep without any check. A reason ends the wait after another 10 ms.
TrdWaitStep TR_loggerWaitStep(uint32_t waitMs, uint64_t elapsedMs, int reason) {
    if (waitMs <= 1000) return TrdWaitStep{waitMs, 1};
    if (reason != 0) return TrdWaitStep{10, 1};
    const uint64_t remaining = elapsedMs >= waitMs ? 0 : waitMs - elapsedMs;
    if (remaining < 1000) return TrdWaitStep{static_cast<uint32_t>(remaining), 1};
    // Gives slices of 300 ms or a little more: 5000 / 300 is 16, and 5000 / 16 is 312 ms. The wait
    // is above 1000 here, so there are at least 3 slices and the division is sound. The last
    // stretch below 1000 ms is slept in one piece.
    const uint32_t slices = waitMs / 300;
    return TrdWaitStep{waitMs / slices, 0};
}

namespace {

// Whether a long wait of the logger must end early.
int loggerWaitReason() {
    // The cheap flags come first, so the service lock is taken only if none of them already ends
    // the wait.
    if (stopScheduled() || TRDLOGGER_running.load() != 1 || PPOCOMDRIVERSLISTMGER_running.load() != 1) return 1;
    TrendingService *svc = getNLockMyTrendingPtr();
    if (svc == nullptr) return 0;
    // These are the tasks that the next logger cycle has to carry out, such as a configuration
    // that reinitTrending has asked for.
    int reason = svc->trdDriversTrdListsUninit == 1 || svc->trdLoadedFromLogFiles == 0 || svc->trdReinitPending == 1;
    unLockMyTrendingPtr();
    return reason;
}

// Waits in 5 ms steps until the condition holds; false when a stop came first.
template <typename Condition> bool waitInSteps(Condition condition) {
    while (!condition()) {
        if (stopScheduled()) return false;
        ALR_sleepMs(5);
    }
    return true;
}

} // namespace

void *TrdLoggerThreadFunction(void *) {
    // The writer has to run first, because it empties the RAM buffers that this thread fills.
    if (!waitInSteps([] { return TRDLOGFILESMGR_running.load() == 1; })) {
        Handle_Of_TrdLoggerThread.store(0);
        return nullptr;
    }
    TRDLOGGER_running.store(1);
    uint64_t cycleStart = monoNowMs();
    while (!stopScheduled()) {
        if (debugLevel() > 4) log_append(0, "TRDLogger enters loop \n", nullptr);
        if (debugLevel() > 1) log_threadAlive_int(1, "TrdLogger Thread alive \n", 3);
        // While the gate is closed the list of drivers is not waited for; TR_loggerCycle then
        // returns at once with its default wait.
        if (TRDLOGGER_running.load() == 1 && !waitInSteps([] { return PPOCOMDRIVERSLISTMGER_running.load() == 1; }))
            break;
        const TrdCycleWait cycle = TR_loggerCycle();
        // The length is fixed once per cycle, and the loop below measures its slices from the
        // moment in began.
        const uint32_t w = TR_loggerWaitLength(cycle, monoNowMs(), cycleStart);
        const uint64_t began = monoNowMs();
        while (!stopScheduled()) {
            // The reason is asked for long waits only. It takes the service lock, and a wait of up
            // to one second is short enough to go without.
            const int reason = w > 1000 ? loggerWaitReason() : 0;
            const TrdWaitStep step = TR_loggerWaitStep(w, monoNowMs() - began, reason);
            napMs(step.sleepMs);
            if (step.done) break;
        }
        cycleStart = monoNowMs();
    }
    // The writer waits for this before its last flush, so nothing may be logged after it.
    Handle_Of_TrdLoggerThread.store(0);
    return nullptr;
}

// =============================================================================
// Readers of the trend CGIs
// =============================================================================

namespace {

constexpr char kAnswerVersion1[] = "1.11.2001";
constexpr char kAnswerVersion4[] = "2.04.0001";
constexpr int kOpenRetries = 200;

// "tmpTrd.txt" of the RAM disk, open for writing while it lives.
class AnswerFile {
  public:
    explicit AnswerFile(const char *failureLine) {
        handle_ = RA_fileOpen(TRD_ANSWER_FILE, "w");
        // The result -2 is tried again every 2 ms, up to 200 times or about 0.4 s, as long as the
        // server counts as initialised. Other failures are final.
        for (int tries = 0; handle_ == -2 && SRV_Initialized.load() == 1 && tries < kOpenRetries; ++tries) {
            SYS_Sleep(2);
            handle_ = RA_fileOpen(TRD_ANSWER_FILE, "w");
        }
        if (handle_ == -1) trdError(failureLine);
    }
    ~AnswerFile() {
        // Closes the file on every way out of a reader, early returns included, but only if it was
        // opened.
        if (ok()) RA_fileClose(handle_);
    }
    AnswerFile(const AnswerFile &) = delete;
    AnswerFile &operator=(const AnswerFile &) = delete;

    bool ok() const { return handle_ >= 32; }
    void put(const char *text) {
        // Does nothing without an open file or with an empty text, so the readers can call it
        // without checks of their own.
        if (ok() && text[0] != '\0') RA_fileWrite(text, 1, static_cast<int>(std::strlen(text)), handle_);
    }

  private:
    int handle_ = -1;
};

bool matches(const char *text, const char *filter, int type, bool *known) {
    *known = true;
    // Type 1 asks for the same text, 2 for its start, 3 for its end and 4 for any place in it. An
    // empty filter matches all texts in types 2 to 4. The length test in type 3 keeps the pointer
    // from falling before the text.
    const size_t tl = std::strlen(text), fl = std::strlen(filter);
    switch (type) {
    case 1: return std::strcmp(text, filter) == 0;
    case 2: return std::strncmp(text, filter, fl) == 0;
    case 3: return tl >= fl && std::strcmp(text + tl - fl, filter) == 0;
    case 4: return std::strstr(text, filter) != nullptr;
    default: *known = false; return false;
    }
}

bool filtersActive(const TrendQuery *q) { return q->fPPONameType > 0 || q->fAKSTxtType > 0; }

// The earliest first time and the latest last time that are set, over the
// headers of a trend's files and its RAM buffer, and the sum of the counts.
struct TrendSpan {
    uint64_t total = 0;
    bool haveFirst = false, haveLast = false;
    TrendLogFileHeader first{}, last{}; // the headers whose times these are
};

void addToSpan(TrendSpan *span, const TrendLogFileHeader &h) {
    if (h.nbrOfPoints > 0) span->total += static_cast<uint64_t>(h.nbrOfPoints);
    // Headers without a set time are left out; an empty file would otherwise pull the first time
    // down to 0.
    if (firstTimeSet(h) && (!span->haveFirst || firstTime(h) < firstTime(span->first))) {
        span->first = h;
        span->haveFirst = true;
    }
    if (lastTimeSet(h) && (!span->haveLast || lastTime(h) > lastTime(span->last))) {
        span->last = h;
        span->haveLast = true;
    }
}

TrendSpan spanOf(const TrendItem *t) {
    TrendSpan span;
    if (t->myTrendLogFilesHeadersListPtr != nullptr)
        for (uint32_t i = 0; i < t->trdNbrOfLogFiles; ++i) addToSpan(&span, t->myTrendLogFilesHeadersListPtr[i]);
    if (t->mytrendTempBufferPtr != nullptr) {
        // Works on a copy of the head, so that the limited count reaches the sum without a change
        // to the buffer.
        TrendLogFileHeader ram = t->mytrendTempBufferPtr->head;
        ram.nbrOfPoints = ramCount(t->mytrendTempBufferPtr);
        addToSpan(&span, ram);
    }
    return span;
}

// The in-range count of one file (or the RAM buffer, whose points are
// given): whole when it lies inside, nothing outside, else its points
// counted in order up to the first one after the end.
uint64_t countInRange(const TrendLogFileHeader &h, uint64_t lo, uint64_t hi, const char *path, uint32_t fileLimit,
                      const TrendPoint *ramPoints) {
    if (h.nbrOfPoints <= 0) return 0;
    // The header alone answers for a file that lies wholly inside or wholly outside the range.
    // Only a file that crosses a border has to be opened and read. Both borders belong to the
    // range.
    if (firstTime(h) >= lo && lastTime(h) <= hi) return static_cast<uint64_t>(h.nbrOfPoints);
    if (lastTime(h) < lo || firstTime(h) > hi) return 0;
    uint64_t n = 0;
    auto count = [&](const TrendPoint &p) {
        const uint64_t t = pointTime(p);
        // The points are in order of time, so the first one after the end finishes the count.
        if (t > hi) return false;
        if (t >= lo) ++n;
        return true;
    };
    if (ramPoints != nullptr) {
        for (int32_t k = 0; k < h.nbrOfPoints; ++k)
            if (!count(ramPoints[k])) break;
        return n;
    }
    TrendFile file;
    switch (readTrendFile(path, fileLimit, readerByteLimit(fileLimit), &file)) {
    case HEADER_SOUND: forEachPoint(file.header, file.bytes, fileLimit, count); break;
    case HEADER_OLD:
        trdErrorf("generateConfigNStaTrendStr Error the trend log file version [%i] not OK for log file [%s] \n",
                  static_cast<int>(file.version), path);
        break;
    case HEADER_UNSOUND:
        trdErrorf("generateConfigNStaTrendStr Error the header of trend log file [%s] is not sound \n", path);
        break;
    case HEADER_MISSING: break;
    }
    return n;
}

// The state answer of a trend, under the lock.
void stateAnswer(const TrendingService *svc, const TrendItem *t, const TrendQuery *q, char *answer, size_t size) {
    // The files and the RAM buffer are taken together, so the answer also covers points that have
    // not been written yet.
    const TrendSpan span = spanOf(t);
    const uint32_t firstS = span.haveFirst ? span.first.firstTimeS : 0, firstMs = span.haveFirst ? span.first.firstTimeMs : 0;
    const uint32_t lastS = span.haveLast ? span.last.lastTimeS : 0, lastMs = span.haveLast ? span.last.lastTimeMs : 0;
    if (q->reqKind == 1) {
        std::snprintf(answer, size, "%s;%s;%u;%i;%i;%f;%lu;%lx;%lx;", kAnswerVersion1, orBlank(t->trdPPOName),
                      t->trdNbrOfLogFiles, t->trdBufferType, t->trdTriggerType, static_cast<double>(t->trdTriggerValue),
                      static_cast<unsigned long>(span.total), static_cast<unsigned long>(firstS),
                      static_cast<unsigned long>(lastS));
        return;
    }
    if (q->reqKind != 4) return;
    // Without any border in the request the count in range is the total, and no file is opened.
    uint64_t inRange = span.total;
    if (q->fnptStartGiven != 0 || q->fnptEndGiven != 0) {
        // A border that was not given is open: 0 at the start, the largest number at the end. The
        // given flags make this possible, since 0 is also a valid value.
        const uint64_t lo = q->fnptStartGiven != 0 ? timeMs(q->fnptStartS, q->fnptStartMS) : 0;
        const uint64_t hi = q->fnptEndGiven != 0 ? timeMs(q->fnptEndS, q->fnptEndMS) : UINT64_MAX;
        const uint32_t limit = TR_fileSizeLimit(svc);
        inRange = 0;
        char path[300];
        if (t->myTrendLogFilesHeadersListPtr != nullptr)
            for (uint32_t i = 0; i < t->trdNbrOfLogFiles; ++i)
                if (TR_logFileName(t->trdNr, i, path, sizeof path))
                    inRange += countInRange(t->myTrendLogFilesHeadersListPtr[i], lo, hi, path, limit, nullptr);
        if (t->mytrendTempBufferPtr != nullptr) {
            TrendLogFileHeader ram = t->mytrendTempBufferPtr->head;
            ram.nbrOfPoints = ramCount(t->mytrendTempBufferPtr);
            inRange += countInRange(ram, lo, hi, nullptr, limit, t->mytrendTempBufferPtr->points);
        }
    }
    std::snprintf(answer, size,
                  "0\n%s;%i;%s;%s;%i;%i;%G;%i;%s;%s;%G;%G;%G;%G;%lu;%lu;%lx;%lx;%lx;%lx;%lu;\n", kAnswerVersion4,
                  static_cast<int>(t->trdNr), orBlank(t->trdPPOName), orBlank(t->trdAKSText), t->trdTriggerType,
                  t->trdBufferType, static_cast<double>(t->trdTriggerValue), static_cast<int>(t->trdNbrOfLogFiles),
                  orBlank(t->trdFormat), orBlank(t->trdUnit), static_cast<double>(t->trdScaleFactor),
                  static_cast<double>(t->trdScaleOffset), static_cast<double>(t->trdMin),
                  static_cast<double>(t->trdMax), static_cast<unsigned long>(t->trdColor),
                  static_cast<unsigned long>(span.total), static_cast<unsigned long>(firstS),
                  static_cast<unsigned long>(firstMs), static_cast<unsigned long>(lastS),
                  static_cast<unsigned long>(lastMs), static_cast<unsigned long>(inRange));
}

// The point answer's selection: the times of the request, the thinning
// and the points written so far.
struct PointSelection {
    bool kind4 = false;
    uint64_t after = 0, from = 0, to = 0;
    uint64_t spacing = 0;
    uint64_t lastWritten = 0;
    int written = 0;
    AnswerFile *out = nullptr;

    // Writes the point when it is selected; false once the answer is full.
    bool take(const TrendPoint &p) {
        const uint64_t t = pointTime(p);
        // Points that are too early are passed over, and true lets the walk go on to later ones.
        if (t < after || t < from) return true;
        char line[80];
        if (!kind4) {
            // Kind 1 knows whole seconds only and compares them without the milliseconds. With an
            // end of 100 s a point at 100.750 s still belongs to the answer.
            if (static_cast<uint64_t>(p.timeS) * 1000u > to) return true;
            std::snprintf(line, sizeof line, "%lx;%lf\n", static_cast<unsigned long>(p.timeS), static_cast<double>(p.value));
        } else {
            if (t > to) return true;
            // Thins the points out by leaving those closer than spacing to the last one written.
            // The first point is written in any case.
            if (written > 0 && spacing > 0 && t - lastWritten < spacing) return true;
            std::snprintf(line, sizeof line, "%lx;%lx;%lf;\n", static_cast<unsigned long>(p.timeS),
                          static_cast<unsigned long>(p.timeMs), static_cast<double>(p.value));
        }
        out->put(line);
        ++written;
        lastWritten = t;
        // Moves the lower border along, so a point that turns up again in a later file or in the
        // RAM buffer with an earlier time is not written a second time.
        after = t;
        return written < TRD_MAX_POINTS_PER_ANSWER;
    }
};

void selectFromFiles(const TrendingService *svc, const TrendItem *t, PointSelection *sel) {
    const TrendLogFileHeader *headers = t->myTrendLogFilesHeadersListPtr;
    const uint32_t n = t->trdNbrOfLogFiles;
    if (headers == nullptr || n == 0) return;
    const uint32_t limit = TR_fileSizeLimit(svc);
    // Starts with the file behind the current one, which is the oldest in a ring, and ends with
    // the current one. With 4 files and the current index 1 the order is 2, 3, 0, 1.
    auto fileAt = [&](uint32_t j) { return static_cast<uint32_t>((static_cast<uint64_t>(t->trdActualLogFileIndex) + 1 + j) % n); };
    uint32_t start = 0;
    for (uint32_t j = 0; j < n; ++j)
        if (lastTime(headers[fileAt(j)]) >= sel->after) {
            start = j;
            break;
        }
    char path[300];
    for (uint32_t j = start; j < n && sel->written < TRD_MAX_POINTS_PER_ANSWER; ++j) {
        if (!TR_logFileName(t->trdNr, fileAt(j), path, sizeof path)) continue;
        TrendFile file;
        const HeaderState state = readTrendFile(path, limit, readerByteLimit(limit), &file);
        if (state == HEADER_UNSOUND)
            trdErrorf("generateLoadTrendInRamDisk the header of trend log file [%s] is not sound, file passed over \n",
                      path);
        if (state != HEADER_SOUND) continue;
        if (lastTime(file.header) < sel->after || file.header.nbrOfPoints <= 0) continue;
        forEachPoint(file.header, file.bytes, limit, [&](const TrendPoint &p) { return sel->take(p); });
    }
}

} // namespace

uint32_t getNbrTrendsMatchingCGIAlrTrdQueryFilter(TrendingService *service, const TrendQuery *query) {
    // 0xFFFFFFFF means that the service is not ready. generateConfigTrendListStrInRamDisk turns it
    // into an int, so the client reads -1 there and not an empty list.
    if (service == nullptr || query == nullptr || service->trdsListTrendsMap == nullptr ||
        service->trdReinitPending == 1 || service->trdLoadedFromLogFiles != 1)
        return 0xFFFFFFFFu;
    if (query->reqKind == 1) return static_cast<uint32_t>(service->trdNbrOfTrends);
    if (query->reqKind != 4) return 0;
    if (!filtersActive(query)) return static_cast<uint32_t>(service->trdNbrOfTrends);
    uint32_t n = 0;
    for (const TrendItem *t : trendsInOrder(service))
        if (trendCfgMatchCGIAlrTrdQueryFilter(t->trdPPOName, t->trdAKSText, query) == 1) ++n;
    return n;
}

// A filter type of 0 or below means that the filter is off. When both are on, the PPO name and the
// text have to match.
int trendCfgMatchCGIAlrTrdQueryFilter(const char *ppoName, const char *aksText, const TrendQuery *query) {
    if (query == nullptr) return 0;
    bool known = true;
    if (query->fPPONameType > 0) {
        const bool hit = matches(ppoName != nullptr ? ppoName : "", query->ppoName, query->fPPONameType, &known);
        if (!known) {
            if (debugLevel() != 0)
                trdErrorf("ERROR in trendCfgMatchCGIAlrTrdQueryFilter unknown TrdPPONameFilterType [%i] \n",
                          query->fPPONameType);
            return 0;
        }
        if (!hit) return 0;
    }
    if (query->fAKSTxtType > 0) {
        const bool hit = matches(aksText != nullptr ? aksText : "", query->aksText, query->fAKSTxtType, &known);
        if (!known) {
            if (debugLevel() != 0)
                trdErrorf("ERROR in trendCfgMatchCGIAlrTrdQueryFilter unknown TrdAKSTxtFilterType [%i] \n",
                          query->fAKSTxtType);
            return 1;
        }
        if (!hit) return 0;
    }
    return 1;
}

void generateConfigTrendListStrInRamDisk(const TrendQuery *query) {
    // The answer file is opened before the lock is taken, so waiting for a busy file does not hold
    // up the logger and the writer.
    AnswerFile out("relayRespRamDiskFile NULL in generateConfigTrendListStrInRamDisk \n");
    if (!out.ok()) return;
    TrendingService *svc = getNLockMyTrendingPtr();
    if (svc == nullptr || svc->trdsListTrendsMap == nullptr) {
        if (svc != nullptr) unLockMyTrendingPtr();
        trdError("trendingPtr NULL in generateConfigTrendListStrInRamDisk \n");
        return;
    }
    // Counted before the rows, because the number stands in the first line of the answer. Lock and
    // trends stay the same until the end, so number and rows agree.
    const int32_t n = static_cast<int32_t>(getNbrTrendsMatchingCGIAlrTrdQueryFilter(svc, query));
    const int kind = query != nullptr ? query->reqKind : 0;
    char line[500];
    if (kind == 1) {
        std::snprintf(line, sizeof line, "%s;%s;%i;%i;", kAnswerVersion1, orBlank(svc->trdListName),
                      svc->trdMaxPointsPerAnswer, n);
        out.put(line);
        for (const TrendItem *t : trendsInOrder(svc)) {
            std::snprintf(line, sizeof line, "%s;", orBlank(t->trdPPOName));
            out.put(line);
        }
    } else if (kind == 4) {
        std::snprintf(line, sizeof line, "0\n%s;%s;%i;%i;%i;%i;\n", kAnswerVersion4, orBlank(svc->trdListName), n,
                      svc->trdLoggerEventLogFilesSizeKb, svc->trdMaxPointsPerAnswer, svc->trdReserved);
        out.put(line);
        const bool filtered = filtersActive(query);
        for (const TrendItem *t : trendsInOrder(svc)) {
            if (filtered && trendCfgMatchCGIAlrTrdQueryFilter(t->trdPPOName, t->trdAKSText, query) != 1) continue;
            std::snprintf(line, sizeof line, "%i;%s;%s;%i;%i;%i;%s;%s;%G;%G;%G;%G;%lu;\n", static_cast<int>(t->trdNr),
                          orBlank(t->trdPPOName), orBlank(t->trdAKSText), t->trdTriggerType, t->trdBufferType,
                          static_cast<int>(t->trdNbrOfLogFiles), orBlank(t->trdFormat), orBlank(t->trdUnit),
                          static_cast<double>(t->trdScaleFactor), static_cast<double>(t->trdScaleOffset),
                          static_cast<double>(t->trdMin), static_cast<double>(t->trdMax),
                          static_cast<unsigned long>(t->trdColor));
            out.put(line);
        }
        out.put("End\n");
    }
    unLockMyTrendingPtr();
}

void generateConfigNStaTrendStr(const TrendQuery *query, char *answer, size_t answerSize) {
    if (answer == nullptr || answerSize == 0) return;
    answer[0] = '\0';
    TrendingService *svc = getNLockMyTrendingPtr();
    if (svc == nullptr || svc->trdsListTrendsMap == nullptr || query == nullptr) {
        if (svc != nullptr) unLockMyTrendingPtr();
        std::snprintf(answer, answerSize, "%i", TRD_ERR_NO_SERVICE_STATE);
        trdError("trendingPtr NULL in generateConfigNStaTrendStr \n");
        return;
    }
    int32_t nr = query->trendNr;
    // A PPO name that is known takes precedence over the number in the request; an unknown one
    // leaves the number in force.
    if (query->reqKind == 4 && query->ppoName[0] != '\0') indexLookup(query->ppoName, &nr);
    const TrendItem *t = nr != 0 ? TR_findTrend(svc, nr) : nullptr;
    if (nr == 0)
        std::snprintf(answer, answerSize, "%i", TRD_ERR_TREND_ZERO);
    else if (t == nullptr)
        std::snprintf(answer, answerSize, "%i", TRD_ERR_NO_SUCH_TREND);
    else
        stateAnswer(svc, t, query, answer, answerSize);
    unLockMyTrendingPtr();
}

void generateLoadTrendInRamDisk(const TrendQuery *query) {
    AnswerFile out("relayRespRamDiskFile NULL in generateLoadTrendInRamDisk \n");
    if (!out.ok() || query == nullptr || (query->reqKind != 1 && query->reqKind != 4)) return;
    // The answer is built in two steps, first from the files and then from RAM, and this selection
    // carries the limits and the number of points from one to the other.
    PointSelection sel;
    sel.out = &out;
    sel.kind4 = query->reqKind == 4;
    int32_t nr = query->trendNr;
    double density = 0.0;
    if (sel.kind4) {
        sel.after = timeMs(query->lastLoadedTS, query->lastLoadedTMS);
        sel.from = timeMs(query->startTS, query->startTMS);
        sel.to = timeMs(query->endTS, query->endTMS);
        TrendingService *svc = getNLockMyTrendingPtr();
        // A short lock only for the lookup of the name. The trend itself is looked up again by its
        // number further down.
        if (svc != nullptr) {
            if (query->ppoName[0] != '\0') indexLookup(query->ppoName, &nr);
            unLockMyTrendingPtr();
        }
        out.put("0\n");
        // The width in pixels times the factor gives the number of points that are wanted at most.
        // Without usable values the density is 0 and nothing is thinned out.
        if (query->displaySzPx >= 2 && query->displayF > 0.0f)
            density = static_cast<double>(query->displaySzPx) * static_cast<double>(query->displayF);
    } else {
        sel.after = static_cast<uint64_t>(query->lastLoadedTimestamp) * 1000u;
        sel.from = static_cast<uint64_t>(query->startTimestamp) * 1000u;
        sel.to = static_cast<uint64_t>(query->endTimestamp) * 1000u;
    }
    if (nr == 0) {
        out.put("End");
        return;
    }
    TrendingService *svc = getNLockMyTrendingPtr();
    const TrendItem *t = svc != nullptr ? TR_findTrend(svc, nr) : nullptr;
    if (t == nullptr) {
        if (svc != nullptr) unLockMyTrendingPtr();
        out.put("End");
        return;
    }
    if (sel.kind4 && density > 0.0) {
        const TrendSpan span = spanOf(t);
        // The range for the thinning is the part of the request that has data. A request that
        // reaches far beyond the points would otherwise give a spacing that is too wide.
        uint64_t lo = span.haveFirst ? firstTime(span.first) : 0;
        uint64_t hi = span.haveLast ? lastTime(span.last) : 0;
        if (sel.from != 0) lo = std::max(lo, sel.from);
        if (sel.to != 0) hi = std::min(hi, sel.to);
        // One hour of data with 800 pixels and the factor 0.5 gives 3600000 / 400 = 9000 ms
        // between points. A spacing below 1 ms or one that is no finite number means that all
        // points are taken.
        const double spacing = hi > lo ? static_cast<double>(hi - lo) / density : 0.0;
        sel.spacing = std::isfinite(spacing) && spacing >= 1.0 ? static_cast<uint64_t>(spacing) : 0;
    }
    selectFromFiles(svc, t, &sel);
    unLockMyTrendingPtr();
    // Only if the files have not filled the answer yet. The lock was free for a moment, so the
    // trend is looked up again: a reinitialisation may have removed the record in between.
    if (sel.written < TRD_MAX_POINTS_PER_ANSWER) {
        // The writer may have moved points from RAM into a file meanwhile:
        // those are older than "after" now and are not repeated.
        svc = getNLockMyTrendingPtr();
        t = svc != nullptr ? TR_findTrend(svc, nr) : nullptr;
        if (t != nullptr && t->mytrendTempBufferPtr != nullptr) {
            const TrendRamBuffer *ram = t->mytrendTempBufferPtr;
            const int n = ramCount(ram);
            for (int k = 0; k < n && sel.take(ram->points[k]); ++k) {
            }
        }
        if (svc != nullptr) unLockMyTrendingPtr();
    }
    // "Done" says that the answer was cut at the maximum number of points, "End" that the trend
    // was read to its end.
    out.put(sel.written == TRD_MAX_POINTS_PER_ANSWER ? "Done" : "End");
}

// =============================================================================
// The trend CGIs: what the alarm and trend handler reads and checks for them
// =============================================================================

namespace {

// A decimal number at the start of the value (0 when there is none), kept
// within 32 bits.
int32_t decimalParam(const char *value) {
    if (value == nullptr) return 0;
    // strtoll reports an overflow through errno, which therefore has to be 0 before the call.
    // Smaller excesses are held by clampToInt, so 3000000000 gives 2147483647.
    errno = 0;
    const long long v = std::strtoll(value, nullptr, 10);
    if (errno == ERANGE) return v < 0 ? INT32_MIN : INT32_MAX;
    return clampToInt(v);
}

// A hexadecimal number (a leading 0x allowed; no sign), kept within 32 bits.
uint32_t hexParam(const char *value) {
    if (value == nullptr) return 0;
    const char *p = skipBlanks(value);
    if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) p += 2;
    // Refuses a sign or any other character that is no hexadecimal digit, which strtoull by itself
    // might accept. "0x1F" and "1F" both give 31.
    if (!std::isxdigit(static_cast<unsigned char>(*p))) return 0;
    errno = 0;
    const unsigned long long v = std::strtoull(p, nullptr, 16);
    return errno == ERANGE || v > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<uint32_t>(v);
}

float realParam(const char *value) {
    float v = 0.0f;
    if (value != nullptr && ALR_readReal(value, &v, nullptr)) return v;
    return 0.0f;
}

} // namespace

TrendQuery TR_trendQueryOf(const CGIAlrTrdQuery *r, const TXW_CGIParamList *params) {
    // Starts from zeros, so a missing request gives kind 0, for which the readers write no points
    // and no list.
    TrendQuery q{};
    if (r == nullptr) return q;
    q.reqKind = r->reqKind;
    copyText(q.listName, sizeof q.listName, r->listName);
    q.trendNr = r->trendNr;
    copyText(q.ppoName, sizeof q.ppoName, r->ppoName);
    q.fPPONameType = r->fPPONameType;
    copyText(q.aksText, sizeof q.aksText, r->aksText);
    q.fAKSTxtType = r->fAKSTxtType;
    q.fnptStartS = r->fnptStartS;
    q.fnptStartMS = r->fnptStartMS;
    q.fnptEndS = r->fnptEndS;
    q.fnptEndMS = r->fnptEndMS;
    // Looks for the parameter itself, because the number 0 in the request does not tell whether it
    // was sent. Either the seconds or the milliseconds suffice for a border to count as given.
    auto given = [params](const char *a, const char *b) {
        return params != nullptr &&
                       (TXW_getCGIParamValue(params, a) != nullptr || TXW_getCGIParamValue(params, b) != nullptr)
                   ? 1
                   : 0;
    };
    q.fnptStartGiven = given("FnptStartS", "FnptStartMS");
    q.fnptEndGiven = given("FnptEndS", "FnptEndMS");
    q.displaySzPx = r->displaySzPx;
    q.displayF = r->displayF;
    q.startTimestamp = r->startTimestamp;
    q.endTimestamp = r->endTimestamp;
    q.lastLoadedTimestamp = r->lastLoadedTimestamp;
    q.startTS = r->startTS;
    q.startTMS = r->startTMS;
    q.endTS = r->endTS;
    q.endTMS = r->endTMS;
    q.lastLoadedTS = r->lastLoadedTS;
    q.lastLoadedTMS = r->lastLoadedTMS;
    return q;
}

// Fills in what the request contains and leaves the other fields as the caller had set them. Some
// values have two names, and where both are sent the one read later wins: npt, sts, ets and lts
// replace the long forms.
void TR_readTrendCGIParams(const TXW_CGIParamList *params, CGIAlrTrdQuery *r) {
    if (params == nullptr || r == nullptr) return;
    const char *v;
    auto text = [&](const char *name, char *field, size_t size) {
        if ((v = TXW_getCGIParamValue(params, name)) != nullptr) copyText(field, size, v);
    };
    auto decimal = [&](const char *name, int32_t *field) {
        if ((v = TXW_getCGIParamValue(params, name)) != nullptr) *field = decimalParam(v);
    };
    auto hex = [&](const char *name, uint32_t *field) {
        if ((v = TXW_getCGIParamValue(params, name)) != nullptr) *field = hexParam(v);
    };
    decimal("cgiVer", &r->cgiVer);
    text("trendsList", r->listName, sizeof r->listName);
    if ((v = TXW_getCGIParamValue(params, "trendNr")) != nullptr) {
        r->trendNr = decimalParam(v);
        // The text is kept beside the number, since driverRelayTrdReq looks for a colon in it that
        // the conversion to a number would lose.
        copyText(r->trendNrText, sizeof r->trendNrText, v);
    }
    text("action", r->action, sizeof r->action);
    if ((v = TXW_getCGIParamValue(params, "loadType")) != nullptr) {
        r->loadType = decimalParam(v);
        // The argument follows the first two characters, so "4;20" gives the type 4 and the
        // argument 20. A text of two characters or fewer has no argument.
        if (r->loadType == 4) r->loadTypeArg = std::strlen(v) > 2 ? decimalParam(v + 2) : 0;
    }
    text("PPOName", r->ppoName, sizeof r->ppoName);
    decimal("FPPONameType", &r->fPPONameType);
    text("AKSTxt", r->aksText, sizeof r->aksText);
    decimal("FAKSTxtType", &r->fAKSTxtType);
    hex("FnptStartS", &r->fnptStartS);
    hex("FnptStartMS", &r->fnptStartMS);
    hex("FnptEndS", &r->fnptEndS);
    hex("FnptEndMS", &r->fnptEndMS);
    decimal("nbrOfPoints", &r->nbrOfPoints);
    hex("displaySzPx", &r->displaySzPx);
    if ((v = TXW_getCGIParamValue(params, "displayF")) != nullptr) r->displayF = realParam(v);
    decimal("npt", &r->nbrOfPoints);
    hex("startTimestamp", &r->startTimestamp);
    hex("sts", &r->startTimestamp);
    hex("startTS", &r->startTS);
    hex("startTMS", &r->startTMS);
    hex("endTimestamp", &r->endTimestamp);
    hex("ets", &r->endTimestamp);
    hex("endTS", &r->endTS);
    hex("endTMS", &r->endTMS);
    hex("lastLoadedTimestamp", &r->lastLoadedTimestamp);
    hex("lts", &r->lastLoadedTimestamp);
    hex("lastLoadedTS", &r->lastLoadedTS);
    hex("lastLoadedTMS", &r->lastLoadedTMS);
}

// Decides whether a request names a trend list of a driver. Returns 1 when it has answered the
// request itself with an error code, and 0 when the caller should go on with the local trends.
uint32_t driverRelayTrdReq(const CGIAlrTrdQuery *query, const char *queryText, int kind, HttpRequestCtx *ctx) {
    if (query == nullptr || queryText == nullptr || ctx == nullptr || (kind != 1 && kind != 4) ||
        PPOCOMDRIVERSLISTMGER_running.load() != 1 || m_PPOComDriversListPtr == nullptr ||
        Handle_Of_TrdLoggerThread.load() == 0)
        return 0;
    const char *text = nullptr;
    // The first of the three texts with a colon is the one examined; the others are not looked at
    // any more.
    for (const char *candidate : {query->listName, query->trendNrText, query->ppoName}) {
        if (std::strchr(candidate, ':') != nullptr) {
            text = candidate;
            break;
        }
    }
    if (text == nullptr) return 0;
    TrendingService *svc = getNLockMyTrendingPtr();
    if (svc == nullptr) return 0;
    bool matched = false;
    if (svc->trdDriversTrdListNames != nullptr) {
        UEnumeration e;
        V_elements(svc->trdDriversTrdListNames, &e);
        while (!matched && ENUM_hasMoreElements(&e)) {
            const auto *name = static_cast<const char *>(ENUM_nextElement(&e));
            if (name == nullptr || name[0] == '\0') continue;
            const size_t n = std::strlen(name);
            // The text has to begin with the whole list name and go on with a colon: for the name
            // LIST1 the text "LIST1:5" matches and "LIST10:5" does not. The comparison of n
            // characters comes first, so text[n] is still inside the string.
            matched = std::strncmp(text, name, n) == 0 && text[n] == ':';
        }
    }
    unLockMyTrendingPtr();
    if (!matched) return 0;
    // No driver of this system serves a trend list of its own; the local
    // trends would be an answer about another list.
    KorvidCGIErrorCodeReturn(ctx, TRD_ERR_NOT_ANSWERED);
    return 1;
}
