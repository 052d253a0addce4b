// Alarm module: allocation helpers, printer flag, the alarm service (model,
// configuration, logger thread and evaluation, acknowledge and delete) and
// the event log files with their manager thread.
#include "server/alarmtrend/alarmingMgr.h"

#include "common/services.h"
#include "server/alarmtrend/ScadaAlr2CfgXmlParser.h"
#include "server/alarmtrend/trendingMgr.h"
#include "server/core/VarnWebServ.h"
#include "server/core/dwebserv.h"
#include "server/core/ewebserver.h"
#include "server/core/fileutils.h"
#include "server/core/logger.h"
#include "server/core/lvsystem.h"
#include "server/core/ramdisk.h"
#include "server/core/srvc_task.h"
#include "server/core/strutils.h"
#include "server/core/txwebsrv.h"
#include "server/dataserver/dataserv.h"
#include "server/dataserver/httpcgi_driver.h"
#include "server/dataserver/varnDriversListMger.h"
#include "server/dataserver/z_vuz_clnt.h"

#include <cerrno>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <initializer_list>
#include <set>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

// =============================================================================
// Allocation helpers and printer flag
// =============================================================================

namespace {

// The printer starts enabled; the functions below store and report the flag and do nothing else
// with it.
int g_PrinterEnableFlag = 1;

// Opens the frame of a critical report; each call needs criticalErrorClose after the message
// lines.
void criticalErrorOpen() { err_append(0, "-------------- Critical Error --------------\n", nullptr); }
void criticalErrorClose() { err_append(0, "--------------------------------------------\n", nullptr); }

// The framed out-of-memory report of SCADA_Alloc, also for sizes that were
// refused before asking the heap.
void reportOutOfMemory(size_t size) {
    // The heap is not asked for anything here, apart from what the log itself needs, so the report
    // can follow a refused allocation directly.
    criticalErrorOpen();
    // The size as the device's 32-bit size_t shows it.
    err_append_int(0, "Error: Out of memory in SCADA_Alloc(%u)!\n", static_cast<int>(static_cast<unsigned>(size)));
    criticalErrorClose();
}

} // namespace

// The block is not zeroed, so callers clear it or fill it whole before they read it. A null result
// has been reported already, but the caller still has to handle it.
void *SCADA_Alloc(size_t size) {
    void *block = std::malloc(size);
    if (block == nullptr) reportOutOfMemory(size);
    return block;
}

// Unlike free, this reports a null pointer as an error, which is why the callers in this module
// test the pointer first.
void SCADA_Free(void *block) {
    if (block == nullptr) {
        criticalErrorOpen();
        err_append(0, "Error: SYS_FREE(null)!\n", nullptr);
        criticalErrorClose();
        return;
    }
    std::free(block);
}

int ALR_checkPrinterFlag(void) { return g_PrinterEnableFlag; }

void ALR_enablePrinter(void) { g_PrinterEnableFlag = 1; }

void ALR_disablePrinter(void) { g_PrinterEnableFlag = 0; }

// =============================================================================
// Shared helpers: clock, value road, log lines
// =============================================================================

namespace {

// These wrappers give the system functions the signatures that the AlrClock table expects.
int64_t systemWallMs() { return SYS_getTimeMillis(); }
uint64_t systemMonoMs() { return SYS_getMonotonicMillis(); }
void systemSleep(uint32_t ms) { SYS_Sleep(ms); }

// The cast back detects a time_t that is too narrow: with 32 bits, 4294967296 would become 0,
// differ from `seconds` and be refused instead of giving a date in 1970. localtime_r fills the
// caller's structure, so threads do not share a result.
int systemLocalTime(int64_t seconds, struct tm *out) {
    const time_t t = static_cast<time_t>(seconds);
    return out != nullptr && static_cast<int64_t>(t) == seconds && localtime_r(&t, out) != nullptr ? 1 : 0;
}
// The same range test as for local time, with the result in UTC.
int systemUtcTime(int64_t seconds, struct tm *out) {
    const time_t t = static_cast<time_t>(seconds);
    return out != nullptr && static_cast<int64_t>(t) == seconds && gmtime_r(&t, out) != nullptr ? 1 : 0;
}

const AlrClock kSystemClock = {systemWallMs, systemMonoMs, systemSleep, systemLocalTime, systemUtcTime};
// The pointer is atomic, so ALR_setClock can exchange the clock while the threads run; each helper
// loads it anew for each call.
std::atomic<const AlrClock *> g_clock{&kSystemClock};

// Wall time stamps events. A clock set before 1970 gives 0 here, because the cast of a negative
// number to an unsigned type would give a time in the far future.
uint64_t wallNowMs() {
    int64_t ms = g_clock.load()->wallMs();
    return ms > 0 ? static_cast<uint64_t>(ms) : 0;
}
// Monotonic time measures waits and cycle lengths, so a correction of the wall clock does not
// stretch or shorten them.
uint64_t monoNowMs() { return g_clock.load()->monoMs(); }
void sleepMs(uint32_t ms) { g_clock.load()->sleepMs(ms); }

// A formatted line through logAlrError.
__attribute__((format(printf, 1, 2))) void alrErrorf(const char *format, ...) {
    // A longer message is cut at 1599 characters. The finished text is passed on as an argument
    // and not as a format, so a '%' in a PPO name is printed as it stands.
    char text[1600];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    logAlrError(text);
}

// A formatted trace line.
__attribute__((format(printf, 2, 3))) void alrTracef(int stampFlag, const char *format, ...) {
    char text[1600];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    // The text goes through "%s", so a '%' from a value that was read is not taken for a
    // conversion.
    log_append(stampFlag, "%s", text);
}

int debugLevel() { return VARN_getDebugLevel(); }

// Copies at most size - 1 bytes and terminates.
void copyText(char *destination, size_t size, const char *source) {
    // A size of 0 has no room even for the terminator, and size - 1 would wrap around to a huge
    // limit.
    if (size == 0) return;
    // A null source counts as an empty text, so callers can pass optional texts straight on.
    if (source == nullptr) source = "";
    size_t n = strnlen(source, size - 1);
    std::memcpy(destination, source, n);
    destination[n] = '\0';
}

// Squeezes a sum of results into an int that callers can test against -1000. One failed read of
// -1317 stays -1317, two of them sum to -2634 and become -1000, and a sum of -5 passes unchanged.
int clampSum(int64_t sum) {
    if (sum <= -2000) return -1000;
    if (sum > 2147483647) return 2147483647;
    return static_cast<int>(sum);
}

// Most work with drivers waits for this flag, as a PPO can be read only through a driver list that
// is in place.
bool driversListManagerRuns() { return PPOCOMDRIVERSLISTMGER_running.load() == 1; }

// The drivers of this system keep no alarm lists of their own: their
// initialisation and check succeed at once, and they decline acknowledges
// and deletes.
int driversAlrListInit() { return 1; }
int driversAlrListCheck() { return 1; }

// Takes a lock of the alarm service; the three lines name the failures.
bool takeLock(SysMutexHandle handle, const char *abandoned, const char *timedOut, const char *failed) {
    // A mutex that was not created, like an invalid one below, gives false without a message. The
    // other failures are logged only with a debug level above 0.
    if (handle == nullptr) return false;
    int r = SYS_lockMutex(handle, SYS_WAIT_FOREVER);
    if (r == SYS_LOCK_OK) return true;
    if (r == SYS_LOCK_INVALID) return false;
    // All failures end in false, and the caller must then neither touch the protected object nor
    // unlock the mutex.
    if (debugLevel() != 0) logAlrError(r == SYS_LOCK_ABANDONED ? abandoned : r == SYS_LOCK_TIMEOUT ? timedOut : failed);
    return false;
}

} // namespace

// Null brings back the system clock. The pointer is stored and the table is not copied, so a clock
// passed here has to outlive its use.
void ALR_setClock(const AlrClock *clock) { g_clock.store(clock != nullptr ? clock : &kSystemClock); }

// The public clock functions go through the same exchangeable clock as this module, so other
// modules see the same time as the alarms.
uint64_t ALR_wallNowMs(void) { return wallNowMs(); }

uint64_t ALR_monoNowMs(void) { return monoNowMs(); }

void ALR_sleepMs(uint32_t ms) { sleepMs(ms); }

// The result of the clock's function is handed on; the system clock gives 1 for success and 0 for
// a time it cannot convert.
int ALR_localTime(int64_t seconds, struct tm *out) { return g_clock.load()->localTime(seconds, out); }

int ALR_utcTime(int64_t seconds, struct tm *out) { return g_clock.load()->utcTime(seconds, out); }

void logAlrError(const char *text) { err_append(0, "AL-Error: %s\n", text); }

// The value -1 stands for "no group" in all eleven fields.
AlrGroupFields ALR_noGroups(void) { return AlrGroupFields{-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1}; }

// =============================================================================
// Alarm model
// =============================================================================

std::atomic<int> ALRLOGGER_running{0};
// A 1 asks for a fresh start of the alarm service. The next logger cycle takes the request, sets
// the flag back to 0 and marks the service for reinitialisation.
std::atomic<int> m_driversNeedsAlrReinit{0};
// Set by the event-log manager's thread once it has found its objects; the logger thread does not
// begin before that.
std::atomic<int> ALRLOGFILESMGR_running{0};
// Both users raise the counter before they take the number, so the first id is 1. It starts anew
// with every reinitialisation, so an id has no meaning beyond that.
uint32_t g_ItemId = 0;
// AL_init points these seven at vectors that live as long as the process. Their addresses also
// serve as keys: activeFilterOf compares them to find the request field that a vector belongs to.
UVector *ListTIDVectorVPtr = nullptr;
UVector *ListItemVectorVPtr = nullptr;
UVector *ListGrp1VectorVPtr = nullptr;
UVector *ListGrp2VectorVPtr = nullptr;
UVector *ListGrp3VectorVPtr = nullptr;
UVector *ListGrp4VectorVPtr = nullptr;
UVector *ListPrioVectorVPtr = nullptr;
CGIAlrTrdQuery *m_CGIAlrTrdQueryPtr = nullptr;
AlarmingEventLogFilesMgr *m_AlarmingEventLogFilesMgrPtr = nullptr;

namespace {

// The main objects are static, while the pointers to them stay null until AL_init has run. The
// lock functions test these pointers, so an access before the initialisation gets null.
AlarmingService o_AlarmingService;
AlarmingEventLogFilesMgr o_AlarmingEventLogFilesMgr;
CGIAlrTrdQuery o_CGIAlrTrdQuery;
UVector o_rangeVectors[7];

// The logger, the acknowledges and the event functions work on this model under hALR_AlrPtrMutex.
AlarmingService *m_AlarmingPtr = nullptr;
// An optional second model under its own mutex, from which the web answers are written. Reading it
// does not hold up the logger, which renews it at the end of a cycle.
AlarmingService *m_CopyForClientAlarmingPtr = nullptr;
// Items of the client copy's own history array.
int32_t g_copyHistoryCapacity = 0;
// Start of the event-log manager's current cycle (monotonic ms).
std::atomic<uint64_t> lastAlrLogFilesMgerLoopTMS{0};
// While the event logs are replayed, acknowledges of CODESYS alarms are not
// written to the PLC again: the log only rebuilds the model.
bool g_replaying = false;

// The order inside AlrGroupFields matters for this initialisation: prio stands fourth, between
// group3 and group4. Event lines and the group reader of the replay keep the same order.
AlrGroupFields groupsOfDef(const AlarmTypeDef &d) {
    return AlrGroupFields{d.group,  d.group2, d.group3, d.prio,   d.group4, d.group5,
                          d.group6, d.group7, d.group8, d.group9, d.group10};
}

// Assigned by name, so the place of the fields in the item does not matter.
void setItemGroups(HistoryAlarmItem &i, const AlrGroupFields &g) {
    i.group = g.group;
    i.group2 = g.group2;
    i.group3 = g.group3;
    i.prio = g.prio;
    i.group4 = g.group4;
    i.group5 = g.group5;
    i.group6 = g.group6;
    i.group7 = g.group7;
    i.group8 = g.group8;
    i.group9 = g.group9;
    i.group10 = g.group10;
}

void setDefGroups(AlarmTypeDef &d, const AlrGroupFields &g) {
    d.group = g.group;
    d.group2 = g.group2;
    d.group3 = g.group3;
    d.prio = g.prio;
    d.group4 = g.group4;
    d.group5 = g.group5;
    d.group6 = g.group6;
    d.group7 = g.group7;
    d.group8 = g.group8;
    d.group9 = g.group9;
    d.group10 = g.group10;
}

// Callers that have no groups pass null and get -1 in every field.
AlrGroupFields groupsOrNone(const AlrGroupFields *groups) { return groups != nullptr ? *groups : ALR_noGroups(); }

// A zeroed history array of `items` items; null (and the framed report) when
// the count does not fit or the heap refuses it.
HistoryAlarmItem *allocHistory(uint64_t items, int32_t *capacity, const char *what) {
    *capacity = 0;
    // A history of no items is a valid request: no array, capacity 0 and no report.
    if (items == 0) return nullptr;
    HistoryAlarmItem *array = nullptr;
    // Two limits are tested: the count must fit the signed 32-bit capacity, and the byte count
    // must fit size_t. Without the second test the product could wrap on a 32-bit device, and a
    // block far too small would be taken for the whole array.
    if (items <= 0x7FFFFFFFu && items <= SIZE_MAX / sizeof(HistoryAlarmItem)) {
        array = static_cast<HistoryAlarmItem *>(SCADA_Alloc(static_cast<size_t>(items) * sizeof(HistoryAlarmItem)));
    } else {
        reportOutOfMemory(static_cast<size_t>(items * sizeof(HistoryAlarmItem)));
    }
    // The capacity is still 0 here, so historyCount and historyGoOn treat the service as one
    // without a history.
    if (array == nullptr) {
        logAlrError(what);
        return nullptr;
    }
    // Zeroed items have no go-off time and no acknowledge flag.
    std::memset(array, 0, static_cast<size_t>(items) * sizeof(HistoryAlarmItem));
    *capacity = static_cast<int32_t>(items);
    return array;
}

// SCADA_Alloc returns raw memory, so V_init has to run before the first element is added. Null is
// passed on for the caller to handle.
UVector *newVector() {
    auto *v = static_cast<UVector *>(SCADA_Alloc(sizeof(UVector)));
    if (v != nullptr) V_init(v);
    return v;
}

// The element callback of the vectors; it leaves out null, which SCADA_Free would report as an
// error.
void freeElement(void *element) {
    if (element != nullptr) SCADA_Free(element);
}

void freeRemoteEntry(void *element) {
    auto *entry = static_cast<BACnetAlrLastList *>(element);
    if (entry == nullptr) return;
    // The items go first, then their vector, and the record last, because the record holds the
    // only pointer to the vector.
    if (entry->m_CGIRemote_BACnetAlrLastList != nullptr) {
        V_removeAllElements(entry->m_CGIRemote_BACnetAlrLastList, freeElement);
        SCADA_Free(entry->m_CGIRemote_BACnetAlrLastList);
    }
    SCADA_Free(entry);
}

// The pointer is taken by reference and set to null, so a second release does nothing and no user
// finds the freed vector.
void releaseVector(UVector *&v, UVectorElementFun elementFree) {
    if (v == nullptr) return;
    V_removeAllElements(v, elementFree);
    SCADA_Free(v);
    v = nullptr;
}

// What an earlier AL_init left allocated (AL_init runs once in the server,
// more often in tests).
void releaseAlarmObjects() {
    // The service itself is static and stays; only what it owns is freed. This has to happen
    // before AL_init clears the structure, as the pointers would be lost otherwise.
    if (m_AlarmingPtr != nullptr) {
        if (m_AlarmingPtr->alarmHistoryRingBuffer != nullptr) SCADA_Free(m_AlarmingPtr->alarmHistoryRingBuffer);
        m_AlarmingPtr->alarmHistoryRingBuffer = nullptr;
        releaseVector(m_AlarmingPtr->m_lastBACnetAlrstListsVPtr, freeRemoteEntry);
        releaseVector(m_AlarmingPtr->driversAlrListNames, freeElement);
    }
    // The client copy came from the heap as a whole, so its structure is freed behind its
    // contents.
    if (m_CopyForClientAlarmingPtr != nullptr) {
        if (m_CopyForClientAlarmingPtr->alarmHistoryRingBuffer != nullptr)
            SCADA_Free(m_CopyForClientAlarmingPtr->alarmHistoryRingBuffer);
        releaseVector(m_CopyForClientAlarmingPtr->driversAlrListNames, freeElement);
        SCADA_Free(m_CopyForClientAlarmingPtr);
        m_CopyForClientAlarmingPtr = nullptr;
    }
    // The buffer pointer is cleared too, so that the manager's first initialisation allocates a
    // new one.
    if (m_AlarmingEventLogFilesMgrPtr != nullptr && m_AlarmingEventLogFilesMgrPtr->m_AlarmingTempRAMBufPtr != nullptr) {
        SCADA_Free(m_AlarmingEventLogFilesMgrPtr->m_AlarmingTempRAMBufPtr);
        m_AlarmingEventLogFilesMgrPtr->m_AlarmingTempRAMBufPtr = nullptr;
    }
    for (UVector *v : {ListTIDVectorVPtr, ListItemVectorVPtr, ListGrp1VectorVPtr, ListGrp2VectorVPtr,
                       ListGrp3VectorVPtr, ListGrp4VectorVPtr, ListPrioVectorVPtr})
        ALR_emptyRangeVector(v);
}

// The first definition with this number.
AlarmTypeDef *findDef(AlarmingService *svc, int alrType) {
    // With a number that occurs twice, the later definition is not found here, although the logger
    // still evaluates both. A negative count leaves the loop without a pass.
    int n = svc->nbrOfAlrTypes < ALR_MAX_ALR_TYPES ? svc->nbrOfAlrTypes : ALR_MAX_ALR_TYPES;
    for (int i = 0; i < n; ++i)
        if (svc->alrTypes[i].alrType == alrType) return &svc->alrTypes[i];
    return nullptr;
}

// The first follow-up record of a remote list with this PPO name that has
// its item list.
BACnetAlrLastList *findRemoteEntry(AlarmingService *svc, const char *ppoName) {
    // Records without an item list are passed over, so a caller can use the list of a found record
    // without testing it again.
    if (svc->m_lastBACnetAlrstListsVPtr == nullptr) return nullptr;
    UEnumeration e;
    V_elements(svc->m_lastBACnetAlrstListsVPtr, &e);
    while (ENUM_hasMoreElements(&e)) {
        auto *entry = static_cast<BACnetAlrLastList *>(ENUM_nextElement(&e));
        if (entry != nullptr && entry->m_CGIRemote_BACnetAlrLastList != nullptr &&
            std::strcmp(entry->ppoName, ppoName) == 0)
            return entry;
    }
    return nullptr;
}

// The host of the HTTP-CGI driver named before the first ':' of a remote
// list's PPO name (the last such driver with a host); false when there is
// none.
bool remoteListHost(const char *ppoName, char *host, size_t size) {
    // Cleared first, so the host is an empty text whenever the result is false.
    host[0] = '\0';
    const char *colon = std::strchr(ppoName, ':');
    // For "srv1:alarms" the length is 4 and the driver name "srv1". Without a ':' or with nothing
    // before it the name is refused, as is one longer than 63 characters.
    const ptrdiff_t nameLength = colon == nullptr ? 0 : colon - ppoName;
    const PPOComDriversList *drivers = m_PPOComDriversListPtr;
    if (nameLength < 1 || nameLength > 63 || drivers == nullptr || drivers->m_varnPPOComDriversArrayPtr == nullptr)
        return false;
    for (int i = 0; i < drivers->m_NbrOfVarnComDrivers; ++i) {
        const PPOComDriver &d = drivers->m_varnPPOComDriversArrayPtr[i];
        // The cast is made for each driver, but the properties are read only behind the test of
        // the driver type, since other types keep other structures there.
        auto *props = static_cast<const HttpCgiDriverProperties *>(d.m_DriverPropertiesPtr);
        // The lengths are compared as well as the characters, so "srv1" does not match a driver
        // named "srv10".
        if (d.m_DriverType == 2 && props != nullptr && props->host[0] != '\0' &&
            std::strlen(d.m_InstanceName) == static_cast<size_t>(nameLength) &&
            std::strncmp(d.m_InstanceName, ppoName, static_cast<size_t>(nameLength)) == 0)
            copyText(host, size, props->host);
    }
    return host[0] != '\0';
}

// The follow-up record of a new definition of compare type 12.
int addRemoteListEntry(AlarmingService *svc, const char *ppoName) {
    // A remote alarm needs a driver host and a follow-up record. Each thing that is missing gives
    // -1304, and the caller then takes the definition out again.
    char host[40];
    if (!remoteListHost(ppoName, host, sizeof host)) {
        alrErrorf("Error in addTypeToDefOverview couln't find the CGIRemote driver's ipAdress for CGIRemote_BACnet "
                  "Alarm [%s]\n",
                  ppoName);
        return -1304;
    }
    if (svc->m_lastBACnetAlrstListsVPtr == nullptr) {
        alrErrorf("Error in addTypeToDefOverview m_lastBACnetAlrstListsVPtr is null for CGIRemote_BACnet Alarm [%s]\n",
                  ppoName);
        return -1304;
    }
    // After a reinitialisation the record is there already; it follows the
    // driver's host as the driver list now gives it.
    if (BACnetAlrLastList *entry = findRemoteEntry(svc, ppoName)) {
        copyText(entry->host, sizeof entry->host, host);
        return 0;
    }
    auto *entry = static_cast<BACnetAlrLastList *>(SCADA_Alloc(sizeof(BACnetAlrLastList)));
    if (entry == nullptr) {
        alrErrorf("Error in addTypeToDefOverview bACnetAlrLastListPtr is null for CGIRemote_BACnet Alarm [%s]\n",
                  ppoName);
        return -1304;
    }
    // The counter starts at -1, the mark of a record whose remote list has not been loaded yet;
    // followRemoteList compares this counter before and after each load.
    std::memset(static_cast<void *>(entry), 0, sizeof *entry);
    entry->remoteEventCounter = -1;
    copyText(entry->ppoName, sizeof entry->ppoName, ppoName);
    copyText(entry->host, sizeof entry->host, host);
    entry->m_CGIRemote_BACnetAlrLastList = newVector();
    // The record is not in any vector yet, so it has to be freed here or it would be lost.
    if (entry->m_CGIRemote_BACnetAlrLastList == nullptr) {
        SCADA_Free(entry);
        alrErrorf("Error in addTypeToDefOverview bACnetAlrLastListPtr->m_CGIRemote_BACnetAlrLastList is null for "
                  "CGIRemote_BACnet Alarm [%s]\n",
                  ppoName);
        return -1304;
    }
    // Once added, the record belongs to the service. If adding fails, it still belongs to this
    // function and is freed together with its empty list.
    if (V_addElement(svc->m_lastBACnetAlrstListsVPtr, entry) == nullptr) {
        freeRemoteEntry(entry);
        alrErrorf("Error in addTypeToDefOverview couldn't add bACnetAlrLastListPtr to "
                  "alrmingPtr->m_lastBACnetAlrstListsVPtr  for CGIRemote_BACnet Alarm [%s]\n",
                  ppoName);
        return -1304;
    }
    return 0;
}

// Keeps every loop over the definitions inside the fixed array, even with a count outside its
// range.
int defCount(const AlarmingService *svc) {
    int n = svc->nbrOfAlrTypes;
    if (n < 0) return 0;
    return n < ALR_MAX_ALR_TYPES ? n : ALR_MAX_ALR_TYPES;
}

// The number of items that may be read: 0 without an array and at most the capacity, so no loop
// over the history needs a null test of its own.
int historyCount(const AlarmingService *svc) {
    if (svc->alarmHistoryRingBuffer == nullptr) return 0;
    int n = svc->historyLevel;
    if (n < 0) return 0;
    return n < svc->historyCapacity ? n : svc->historyCapacity;
}

// Writes "1" to the acknowledge variable of a CODESYS alarm: its PPO name
// cut before the first '.', followed by ".btoacknowledge".
void writePlcAcknowledge(const AlarmTypeDef &def) {
    // Acknowledges from the event log were given to the PLC when they happened; writing them again
    // at a start could acknowledge an alarm that came up since.
    if (g_replaying) return;
    const char *dot = std::strchr(def.ppoName, '.');
    if (dot == nullptr) return;
    static const char kSuffix[] = ".btoacknowledge";
    // "Pump3.state" has a stem of 5 characters and gives "Pump3.btoacknowledge".
    size_t stem = static_cast<size_t>(dot - def.ppoName);
    char name[256];
    // The suffix has 15 characters and its terminator, so a stem of up to 240 characters fits. A
    // cut name could address another variable, so a longer one is refused.
    if (stem + sizeof kSuffix > sizeof name) {
        alrErrorf("CODESYS alarm acknowledge variable name too long for PPO [%s]\n", def.ppoName);
        return;
    }
    std::memcpy(name, def.ppoName, stem);
    std::memcpy(name + stem, kSuffix, sizeof kSuffix);
    // A writable buffer of the usual value size, because the text is handed over through a
    // non-const pointer.
    char value[256] = "1";
    DS_writeVal(name, value);
}

int historyGoOn(AlarmingService *svc, int32_t value, uint64_t timeMs, const AlrGroupFields &groups,
                const char *text) {
    // The id is taken before the array is tested, so an event that finds no history uses up a
    // number as well.
    ++g_ItemId;
    HistoryAlarmItem item{};
    item.itemId = g_ItemId;
    item.alrType = value;
    item.goOnTimeMs = timeMs;
    // A go-off time of 0 marks an item as still open; historyGoOff and the filters look for
    // exactly this value.
    item.goOffTimeMs = 0;
    item.ackFlag = 0;
    setItemGroups(item, groups);
    copyText(item.alarmText, sizeof item.alarmText, text);

    HistoryAlarmItem *h = svc->alarmHistoryRingBuffer;
    // Without an array the go-on is not kept, and -1323 tells the caller so.
    if (h == nullptr || svc->historyCapacity < 1) {
        logAlrError("addToHistoryRingBuffer Error alrmingPtr->alarmHistoryRingBuffer NULL\n");
        return -1323;
    }
    int level = historyCount(svc);
    const int capacity = svc->historyCapacity;
    // The place right after the last item whose go-on is strictly earlier.
    int pos = -1;
    // Events mostly arrive in the order of time, so the place behind the last insertion is tried
    // first. The test accepts it only where the full search would end as well: the item before is
    // earlier and the next one is not.
    int last = svc->lastInsertedIndex;
    if (last >= 0 && last < level && h[last].goOnTimeMs < timeMs &&
        (last + 1 == level || h[last + 1].goOnTimeMs >= timeMs))
        pos = last + 1;
    if (pos < 0) {
        pos = 0;
        // The search runs from the newest item down and leaves 0 when no item is earlier. Equal
        // times put the new item in front: a go-on at 200 in a history of 100, 200, 200 lands at
        // index 1.
        for (int i = level - 1; i >= 0; --i) {
            if (h[i].goOnTimeMs < timeMs) {
                pos = i + 1;
                break;
            }
        }
    }
    // While there is room, the items from the place onwards move up by one and nothing is lost.
    if (level < capacity) {
        std::memmove(&h[pos + 1], &h[pos], static_cast<size_t>(level - pos) * sizeof *h);
        h[pos] = item;
        svc->historyLevel = level + 1;
    } else if (pos >= level) {
        // Later than all: the oldest go-on goes.
        std::memmove(&h[0], &h[1], static_cast<size_t>(level - 1) * sizeof *h);
        pos = level - 1;
        h[pos] = item;
    } else {
        // Earlier: the latest go-on goes.
        std::memmove(&h[pos + 1], &h[pos], static_cast<size_t>(level - 1 - pos) * sizeof *h);
        h[pos] = item;
    }
    // Remembered for the shortcut above; the next event compares against this place again, so an
    // outdated index costs only the full search.
    svc->lastInsertedIndex = pos;
    incrAlarmingStatusInt(svc);
    return 0;
}

void historyGoOff(AlarmingService *svc, int32_t value, uint64_t timeMs, int32_t group4) {
    HistoryAlarmItem *h = svc->alarmHistoryRingBuffer;
    // Every open item of the number goes off, not just the newest. An item with a group4 above 0
    // closes only for the same group4, which lets the items of one remote list end one by one; an
    // item below 1 closes for any group4.
    for (int i = historyCount(svc) - 1; i >= 0; --i) {
        HistoryAlarmItem &it = h[i];
        if (it.alrType == value && it.goOffTimeMs == 0 && (it.group4 < 1 || it.group4 == group4))
            it.goOffTimeMs = timeMs;
    }
}

// The field that a group acknowledge (codes 12..16) compares.
int32_t itemField(const HistoryAlarmItem &it, int code) {
    // The default branch serves ALR_EVT_ACK_GROUP4, so callers must have sorted out the codes that
    // are no group acknowledge.
    switch (code) {
    case ALR_EVT_ACK_GROUP: return it.group;
    case ALR_EVT_ACK_GROUP2: return it.group2;
    case ALR_EVT_ACK_GROUP3: return it.group3;
    case ALR_EVT_ACK_PRIO: return it.prio;
    default: return it.group4;
    }
}

// The counterpart of itemField for definitions, which also knows the acknowledge by alarm number.
int32_t defField(const AlarmTypeDef &d, int code) {
    switch (code) {
    case ALR_EVT_ACK_TYPE: return d.alrType;
    case ALR_EVT_ACK_GROUP: return d.group;
    case ALR_EVT_ACK_GROUP2: return d.group2;
    case ALR_EVT_ACK_GROUP3: return d.group3;
    case ALR_EVT_ACK_PRIO: return d.prio;
    default: return d.group4;
    }
}

int64_t historyAcknowledge(AlarmingService *svc, int32_t value, int code) {
    // Adds up the results of the single writes: 0 when all went through, negative otherwise. A
    // call that matches nothing also gives 0.
    int64_t sum = 0;
    const int level = historyCount(svc);
    HistoryAlarmItem *h = svc->alarmHistoryRingBuffer;
    // The item is changed in a copy and written back through the function that tests the index.
    auto mark = [&](int index) {
        HistoryAlarmItem item = h[index];
        item.ackFlag = 1;
        sum += setHistoryRingBufferElement(svc, index, &item);
    };
    if (code == ALR_EVT_ACK_ITEM) {
        for (int i = 0; i < level; ++i) {
            // The id is compared unsigned, as it was given out, so ids above 2147483647 are found
            // as well.
            if (h[i].itemId != static_cast<uint32_t>(value) || h[i].ackFlag != 0) continue;
            AlarmTypeDef *def = findDef(svc, h[i].alrType);
            if (def == nullptr) break;
            // The flag of a CODESYS alarm is not set here. The request goes to the PLC, and the
            // item counts as acknowledged only when the PLC's own acknowledge arrives as
            // ALR_EVT_PLC_ACK.
            if (def->compareType == ALR_CMP_CODESYS)
                writePlcAcknowledge(*def);
            else
                mark(i);
            break;
        }
        return sum;
    }
    for (int i = 0; i < level; ++i) {
        if (h[i].ackFlag != 0) continue;
        // The confirmed acknowledge marks every open or closed item of the number that was not
        // marked yet, whatever its compare type.
        if (code == ALR_EVT_PLC_ACK) {
            if (h[i].alrType == value) mark(i);
            continue;
        }
        bool match = code == ALR_EVT_ACK_ALL || (code == ALR_EVT_ACK_TYPE ? h[i].alrType == value
                                                                          : itemField(h[i], code) == value);
        if (!match) continue;
        // CODESYS items are passed over without a write, because updateDefOverview writes to the
        // PLC for these codes while it walks the definitions. Items whose definition no longer
        // exists stay unacknowledged.
        AlarmTypeDef *def = findDef(svc, h[i].alrType);
        if (def != nullptr && def->compareType != ALR_CMP_CODESYS) mark(i);
    }
    return sum;
}

} // namespace

void AL_init(void) {
    // First of all, while the old pointers can still be followed; the clearing below would lose
    // them.
    releaseAlarmObjects();
    m_AlarmingPtr = &o_AlarmingService;
    m_AlarmingEventLogFilesMgrPtr = &o_AlarmingEventLogFilesMgr;
    m_CGIAlrTrdQueryPtr = &o_CGIAlrTrdQuery;
    UVector **vectors[7] = {&ListTIDVectorVPtr,  &ListItemVectorVPtr, &ListGrp1VectorVPtr, &ListGrp2VectorVPtr,
                            &ListGrp3VectorVPtr, &ListGrp4VectorVPtr, &ListPrioVectorVPtr};
    // The vectors need V_init before the request record is used, as every request empties them.
    for (int i = 0; i < 7; ++i) {
        V_init(&o_rangeVectors[i]);
        *vectors[i] = &o_rangeVectors[i];
    }
    std::memset(static_cast<void *>(m_AlarmingEventLogFilesMgrPtr), 0, sizeof *m_AlarmingEventLogFilesMgrPtr);
    std::memset(static_cast<void *>(m_CGIAlrTrdQueryPtr), 0, sizeof *m_CGIAlrTrdQueryPtr);
    std::memset(static_cast<void *>(m_AlarmingPtr), 0, sizeof *m_AlarmingPtr);
    clearMyCGIAlrTrdQueryPtr();
    // Mode 1 keeps the remote records apart from a reinitialisation: there are none yet, only
    // their vector is created.
    initMyAlarmingPtr(1, m_AlarmingPtr);
    initMyAlarmingEventLogFilesMgrPtr(1, m_AlarmingEventLogFilesMgrPtr);
    // Without the copy the web answers read the model itself, through lockServiceForAnswers.
    if (app.alarm_copy_enable != 1) return;
    auto *copy = static_cast<AlarmingService *>(SCADA_Alloc(sizeof(AlarmingService)));
    // A failed copy leaves the rest of the service working; the answers cannot lock a copy then
    // and report an error code.
    if (copy == nullptr) {
        logAlrError("AL_init malloc Error: m_CopyForClientAlarmingPtr == NULL!\n");
        return;
    }
    std::memset(static_cast<void *>(copy), 0, sizeof *copy);
    copy->lastInsertedIndex = -1;
    // These are the values of a fresh service, so the copy shows "not loaded" until the logger
    // fills it for the first time.
    copy->reinitPending = 1;
    copy->loggerPeriodMs = 500;
    copy->driversAlrListsUninit = 1;
    copy->alarmHistoryRingBuffer =
        allocHistory(app.alarm_history_size, &g_copyHistoryCapacity,
                     "initMyAlarmingPtr_copyForClient malloc Error: alarmHistoryRingBuffer == NULL!\n");
    copy->historyCapacity = g_copyHistoryCapacity;
    // The pointer is set last, when the copy is complete.
    m_CopyForClientAlarmingPtr = copy;
}

int initMyAlarmingPtr(int mode, AlarmingService *service) {
    // Brings a service back to the state before its configuration was read; the next logger cycle
    // sees reinitPending and historyLoaded and does the reading. Mode 1 is the first call, any
    // other mode also empties the remote follow-up lists. Apart from AL_init, callers hold the
    // service's lock.
    if (service == nullptr) return 0;
    service->lastInsertedIndex = -1;
    service->historyLoaded = 0;
    service->reinitPending = 1;
    service->loggerPeriodMs = 500;
    service->nbrOfAlrTypes = 0;
    service->historyLevel = 0;
    service->alrListName[0] = '\0';
    service->alarmingStatusInt = 0;
    service->driversAlrListsUninit = 1;
    // The array is allocated anew each time, so a changed history size takes effect. The old one
    // is freed first, which keeps the need for memory down to one array.
    if (service->alarmHistoryRingBuffer != nullptr) SCADA_Free(service->alarmHistoryRingBuffer);
    service->alarmHistoryRingBuffer = allocHistory(app.alarm_history_size, &service->historyCapacity,
                                                   "initMyAlarmingPtr malloc Error: alarmHistoryRingBuffer == NULL!\n");
    // On the first call, or when an earlier attempt got no vector, the vector is created and there
    // is nothing to empty.
    if (mode == 1 || service->m_lastBACnetAlrstListsVPtr == nullptr) {
        if (service->m_lastBACnetAlrstListsVPtr == nullptr) service->m_lastBACnetAlrstListsVPtr = newVector();
        return 1;
    }
    UEnumeration e;
    V_elements(service->m_lastBACnetAlrstListsVPtr, &e);
    while (ENUM_hasMoreElements(&e)) {
        auto *entry = static_cast<BACnetAlrLastList *>(ENUM_nextElement(&e));
        if (entry == nullptr) continue;
        // The records stay, but lose their items and their counter. The items come back from the
        // replayed history, and with -1 the next loaded list counts as changed.
        entry->remoteEventCounter = -1;
        if (entry->m_CGIRemote_BACnetAlrLastList != nullptr)
            V_removeAllElements(entry->m_CGIRemote_BACnetAlrLastList, freeElement);
    }
    return 1;
}

int reinitAlarmingObjects(void) {
    // Without the manager's thread no events could be logged or replayed, so the running state is
    // left alone.
    if (Handle_Of_AlrLogFilesMgrThread.load() == 0) return -1000;
    // Keeps the logger from beginning another cycle. A cycle that runs already holds the service's
    // lock, and the call below waits for it.
    ALRLOGGER_running.store(0);
    g_ItemId = 0;
    int result = 0;
    AlarmingService *svc = getNLockMyAlarmingPtr();
    // The two locks are taken one after the other and not nested, so each object is reset by
    // itself; if one fails, the other is reset all the same.
    if (svc != nullptr) {
        initMyAlarmingPtr(0, svc);
        unLockMyAlarmingPtr();
    } else {
        result = -1000;
    }
    AlarmingEventLogFilesMgr *mgr = getNLockMyAlarmingEventLogFilesMgrPtr();
    if (mgr != nullptr) {
        initMyAlarmingEventLogFilesMgrPtr(0, mgr);
        unLockMyAlarmingEventLogFilesMgrPtr();
    } else {
        result = -1000;
    }
    // The manager measures its sleep from this time, so it starts a full cycle anew.
    lastAlrLogFilesMgerLoopTMS.store(monoNowMs());
    // Set back even after a failure, because the logger would stand still for good otherwise.
    ALRLOGGER_running.store(1);
    return result;
}

// Null means that AL_init has not run or that the lock was not given. Every other result has to be
// followed by unLockMyAlarmingPtr on every path.
AlarmingService *getNLockMyAlarmingPtr(void) {
    if (m_AlarmingPtr == nullptr) return nullptr;
    if (!takeLock(hALR_AlrPtrMutex,
                  "getNLockMyAlarmingPtr Mutex object was not released by owner thread until terminate so returns NULL \n",
                  "getNLockMyAlarmingPtr Mutex object Timed-out so returns NULL \n",
                  "getNLockMyAlarmingPtr Mutex wait failed with unknown error NULL\n"))
        return nullptr;
    return m_AlarmingPtr;
}

// For callers that got the service; after a null result the lock is not theirs to release.
void unLockMyAlarmingPtr(void) { SYS_unlockMutex(hALR_AlrPtrMutex); }

// Where both models are needed, the service is locked first and the copy second, as
// refreshClientCopy does. The opposite order could block two threads for ever.
AlarmingService *getNLockMyAlarmingPtr_copyForClient(void) {
    if (m_CopyForClientAlarmingPtr == nullptr) return nullptr;
    if (!takeLock(hALR_AlrCopyPtrMutex,
                  "getNLockMyAlarmingPtr_copyForClient Mutex object was not released by owner thread until terminate "
                  "so returns NULL\n",
                  "getNLockMyAlarmingPtr_copyForClient Mutex object Timed-out so returns NULL \n",
                  "getNLockMyAlarmingPtr_copyForClient Mutex wait failed with unknown error\n"))
        return nullptr;
    return m_CopyForClientAlarmingPtr;
}

void unLockMyAlarmingPtr_copyForClient(void) { SYS_unlockMutex(hALR_AlrCopyPtrMutex); }

void copyAlarmListForClient(AlarmingService *copy, AlarmingService *service) {
    // Both objects must be locked by the caller, since neither lock is taken here.
    if (copy == nullptr || service == nullptr) return;
    std::memcpy(copy->alrListName, service->alrListName, sizeof copy->alrListName);
    copy->nbrOfAlrTypes = service->nbrOfAlrTypes;
    copy->historyLevel = service->historyLevel;
    copy->lastInsertedIndex = service->lastInsertedIndex;
    // Taken over first and cut below when the copy's own array is smaller.
    copy->historyCapacity = service->historyCapacity;
    std::memcpy(static_cast<void *>(copy->alrTypes), service->alrTypes, sizeof copy->alrTypes);
    copy->loggerPeriodMs = service->loggerPeriodMs;
    copy->reinitPending = service->reinitPending;
    copy->historyLoaded = service->historyLoaded;
    copy->alarmingStatusInt = service->alarmingStatusInt;
    copy->driversAlrListsUninit = service->driversAlrListsUninit;
    if (copy->alarmHistoryRingBuffer != nullptr && service->alarmHistoryRingBuffer != nullptr) {
        // The copy's array is its own allocation: never more than it holds.
        int room = copy == m_CopyForClientAlarmingPtr ? g_copyHistoryCapacity : service->historyCapacity;
        // With 900 items in the service and room for 500, the first 500 are copied and both level
        // and capacity end at 500.
        int n = historyCount(service) < room ? historyCount(service) : room;
        std::memcpy(static_cast<void *>(copy->alarmHistoryRingBuffer), service->alarmHistoryRingBuffer,
                    static_cast<size_t>(n) * sizeof(HistoryAlarmItem));
        // Clears what a longer list left behind, so that no old items stay behind the new level.
        std::memset(static_cast<void *>(copy->alarmHistoryRingBuffer + n), 0,
                    static_cast<size_t>(room - n) * sizeof(HistoryAlarmItem));
        if (copy->historyLevel > n) copy->historyLevel = n;
        if (copy->historyCapacity > room) copy->historyCapacity = room;
    }
    // The names are duplicated rather than shared, because each model frees its own list. The old
    // list goes first.
    releaseVector(copy->driversAlrListNames, freeElement);
    if (service->driversAlrListNames != nullptr) {
        copy->driversAlrListNames = newVector();
        UEnumeration e;
        V_elements(service->driversAlrListNames, &e);
        while (copy->driversAlrListNames != nullptr && ENUM_hasMoreElements(&e)) {
            auto *name = static_cast<const char *>(ENUM_nextElement(&e));
            if (name == nullptr) continue;
            size_t len = std::strlen(name);
            auto *dup = static_cast<char *>(SCADA_Alloc(len + 1));
            // A name that gets no memory is missing in the copy; the others still follow.
            if (dup == nullptr) continue;
            std::memcpy(dup, name, len + 1);
            if (V_addElement(copy->driversAlrListNames, dup) == nullptr) SCADA_Free(dup);
        }
    }
    // The remote follow-up records belong to the logger alone, so the copy must not point to them.
    copy->m_lastBACnetAlrstListsVPtr = nullptr;
}

int getHistoryRingBufferElement(const AlarmingService *service, int index, HistoryAlarmItem *item) {
    // The item is filled with "nothing" values before any test, so after an error the caller holds
    // a defined item and not leftovers. A null item asks only whether the index exists.
    if (item != nullptr) {
        std::memset(static_cast<void *>(item), 0, sizeof *item);
        item->alrType = -1;
        item->ackFlag = -1;
        setItemGroups(*item, ALR_noGroups());
    }
    if (service == nullptr || service->alarmHistoryRingBuffer == nullptr) return -1325;
    if (index < 0 || index >= historyCount(service)) return -1326;
    if (item != nullptr) *item = service->alarmHistoryRingBuffer[index];
    return 0;
}

int setHistoryRingBufferElement(AlarmingService *service, int index, const HistoryAlarmItem *item) {
    if (service == nullptr || service->alarmHistoryRingBuffer == nullptr) {
        logAlrError("alrmingPtr NULL in setHistoryRingBufferElement\n");
        return -1327;
    }
    // An index is valid up to the current level and not up to the capacity, so this function
    // cannot append.
    if (index < 0 || index >= historyCount(service)) {
        char line[200];
        std::snprintf(line, sizeof line,
                      "alarming service history alarm to set index[%i] greater as history level[%i] so can't set "
                      "history alarm \n",
                      index, service->historyLevel);
        logAlrError(line);
        return -1328;
    }
    // With a null item the index is tested and nothing is written.
    if (item != nullptr) service->alarmHistoryRingBuffer[index] = *item;
    return 0;
}

int updateHistory(AlarmingService *service, int32_t value, int code, uint64_t timeMs, const AlrGroupFields *groups,
                  const char *text) {
    if (service == nullptr) {
        logAlrError("alrmingPtr NULL in updateHistory\n");
        return -1309;
    }
    // The groups matter for the go-on, which stores them, and for the go-off, which compares
    // group4; the acknowledges use `value` instead.
    const AlrGroupFields g = groupsOrNone(groups);
    switch (code) {
    case ALR_EVT_GOON: return historyGoOn(service, value, timeMs, g, text);
    case ALR_EVT_GOOFF:
        historyGoOff(service, value, timeMs, g.group4);
        incrAlarmingStatusInt(service);
        return 0;
    case ALR_EVT_ACK_ITEM:
    case ALR_EVT_ACK_TYPE:
    case ALR_EVT_ACK_ALL:
    case ALR_EVT_PLC_ACK:
    case ALR_EVT_ACK_GROUP:
    case ALR_EVT_ACK_GROUP2:
    case ALR_EVT_ACK_GROUP3:
    case ALR_EVT_ACK_PRIO:
    case ALR_EVT_ACK_GROUP4: {
        // The status number moves on after every successful acknowledge, also when no item
        // matched, so clients may reload an unchanged list.
        int result = clampSum(historyAcknowledge(service, value, code));
        if (result >= 0) incrAlarmingStatusInt(service);
        return result;
    }
    // Deletes leave the items where they are. The raised status number only makes the clients read
    // the list again.
    case ALR_EVT_DEL_ITEM:
    case ALR_EVT_DEL_TYPE:
    case ALR_EVT_DEL_ALL:
    case 10:
    case 11: incrAlarmingStatusInt(service); return 0;
    default: alrErrorf("uknown event code [%i] in updateHistory\n", code); return -1310;
    }
}

int updateDefOverview(AlarmingService *service, int32_t value, int code, uint64_t timeMs,
                      const AlrGroupFields *groups, const char *text) {
    if (service == nullptr) {
        logAlrError("alrmingPtr NULL in updateDefOverview\n");
        return -1311;
    }
    const int n = defCount(service);
    switch (code) {
    case ALR_EVT_GOON: {
        AlarmTypeDef *d = findDef(service, value);
        // An unknown number is no error here, as the history may hold events whose alarm is no
        // longer configured.
        if (d == nullptr) return 0;
        // A go-on opens the definition anew: go-off time and acknowledge are cleared, and groups
        // and text follow the event and replace the configured ones.
        d->goOnTimeMs = timeMs;
        d->goOffTimeMs = 0;
        d->ackFlag = 0;
        setDefGroups(*d, groupsOrNone(groups));
        copyText(d->alarmText, sizeof d->alarmText, text);
        ++d->goOnCount;
        d->lastEventCode = ALR_EVT_GOON;
        return 0;
    }
    case ALR_EVT_GOOFF: {
        AlarmTypeDef *d = findDef(service, value);
        if (d == nullptr) return 0;
        // The acknowledge flag is left alone, so an alarm that went off unacknowledged still shows
        // as such.
        d->lastEventCode = ALR_EVT_GOOFF;
        d->goOffTimeMs = timeMs;
        return 0;
    }
    case ALR_EVT_ACK_TYPE:
    case ALR_EVT_ACK_ALL:
    case ALR_EVT_ACK_GROUP:
    case ALR_EVT_ACK_GROUP2:
    case ALR_EVT_ACK_GROUP3:
    case ALR_EVT_ACK_PRIO:
    case ALR_EVT_ACK_GROUP4:
        for (int i = 0; i < n; ++i) {
            AlarmTypeDef &d = service->alrTypes[i];
            // For a group acknowledge of group2 with value 5, every definition whose group2 is 5
            // is taken; acknowledge-all skips the comparison.
            if (code != ALR_EVT_ACK_ALL && defField(d, code) != value) continue;
            // The only place that writes these acknowledges to the PLC, once for each matching
            // definition. The flag follows when the PLC confirms.
            if (d.compareType == ALR_CMP_CODESYS)
                writePlcAcknowledge(d);
            else
                d.ackFlag = 1;
        }
        return 0;
    case ALR_EVT_PLC_ACK:
        // All definitions with the number are marked, not just the first one that findDef would
        // give.
        for (int i = 0; i < n; ++i)
            if (service->alrTypes[i].alrType == value) service->alrTypes[i].ackFlag = 1;
        return 0;
    // An item acknowledge concerns one entry of the history, so the definition keeps its flag;
    // deletes change nothing here either.
    case ALR_EVT_ACK_ITEM:
    case ALR_EVT_DEL_ITEM:
    case ALR_EVT_DEL_TYPE:
    case ALR_EVT_DEL_ALL:
    case 10:
    case 11: return 0;
    default: alrErrorf("uknown event code [%i] in updateDefOverview\n", code); return -1312;
    }
}

int checkLastLoggedEvent(AlarmingService *service, int alrType, int code, int group4) {
    // Tells whether an event is news: 1 for a change, 0 for a repetition, -1 without a service and
    // -2 for an unknown number. ALR_addEvent and the replay apply only events that give 1.
    if (service == nullptr) return -1;
    AlarmTypeDef *d = defCount(service) > 0 ? findDef(service, alrType) : nullptr;
    if (d == nullptr) return -2;
    if (d->lastEventCode != code) return 1;
    // A remote list has many items behind one definition, so the same code twice in a row can mean
    // two items. The event counts as a repetition only if the history holds an item with this
    // group4: after a go-on for group4 4, one for group4 5 is still news.
    if (d->compareType != ALR_CMP_REMOTE_LIST) return 0;
    const int level = historyCount(service);
    for (int i = 0; i < level; ++i) {
        const HistoryAlarmItem &it = service->alarmHistoryRingBuffer[i];
        if (it.alrType == alrType && it.group4 == group4) return 0;
    }
    return 1;
}

int addTypeToDefOverview(AlarmingService *service, int alrType, int compareType, const char *ppoName,
                         const AlrGroupFields *groups, const char *alarmText, float goOnValue, float goOffValue) {
    if (service == nullptr) {
        alrErrorf("alrmingPtr NULL in alarming service so can't add alrType = %i\n", alrType);
        return -1321;
    }
    // A negative number is left out without an error, so the caller goes on with the next row.
    if (alrType < 0) return 0;
    if (service->nbrOfAlrTypes >= ALR_MAX_ALR_TYPES) {
        alrErrorf("Alarm List config more alarms types defined as Max Allowed[%i] so won't add alrType = %i\n",
                  ALR_MAX_ALR_TYPES, alrType);
        return -1322;
    }
    if (service->nbrOfAlrTypes < 0) service->nbrOfAlrTypes = 0;
    // The next free slot; it belongs to the list only after the count was raised below.
    AlarmTypeDef &d = service->alrTypes[service->nbrOfAlrTypes];
    // The slot's CODESYS state outlives a reinitialisation: the PLC's state
    // did not change with it, so reading it again fires nothing.
    const int32_t codesysState = d.codesysState;
    std::memset(static_cast<void *>(&d), 0, sizeof d);
    d.codesysState = codesysState;
    d.alrType = alrType;
    d.compareType = compareType;
    d.goOnValue = goOnValue;
    d.goOffValue = goOffValue;
    setDefGroups(d, groupsOrNone(groups));
    copyText(d.alarmText, sizeof d.alarmText, alarmText);
    copyText(d.ppoName, sizeof d.ppoName, ppoName);
    // The value -1 says that no event happened yet. The logger needs it to hold back a go-off for
    // an alarm that was not on before.
    d.lastEventCode = -1;
    ++service->nbrOfAlrTypes;
    if (compareType != ALR_CMP_REMOTE_LIST) return 0;
    // The record gets the name as it was stored, possibly cut, because later searches compare with
    // exactly this text.
    const int result = addRemoteListEntry(service, d.ppoName);
    if (result != 0) {
        // A remote alarm without its follow-up record could never fire: it
        // leaves the list again rather than stay there half-built.
        --service->nbrOfAlrTypes;
        std::memset(static_cast<void *>(&d), 0, sizeof d);
        d.codesysState = codesysState;
    }
    return result;
}

int incrAlarmingStatusInt(AlarmingService *service) {
    if (service == nullptr) {
        logAlrError("alrmingPtr NULL in incrAlarmingStatusInt\n");
        return -1324;
    }
    // The number is part of the status answer. A client that remembers it can tell that something
    // changed without loading a list.
    ++service->alarmingStatusInt;
    return 0;
}

uint32_t getNewAlarmItemId(void) { return ++g_ItemId; }

void resetItemIdCnt(void) { g_ItemId = 0; }

// =============================================================================
// The CGI request record
// =============================================================================

int clearMyCGIAlrTrdQueryPtr(void) {
    // The value -1 stands for a parameter that the request did not give, so 0 remains usable as a
    // real value. Clearing the whole record also removes the filter vectors, and a null filter
    // matches everything; the vectors' contents are emptied separately.
    CGIAlrTrdQuery *q = m_CGIAlrTrdQueryPtr;
    if (q == nullptr) return -1304;
    std::memset(static_cast<void *>(q), 0, sizeof *q);
    q->trendNr = -1;
    q->itemId = -1;
    q->alrType = -1;
    q->startLine = -1;
    q->endLine = -1;
    q->sort = -1;
    q->filter = -1;
    q->fPPONameType = -1;
    q->fAKSTxtType = -1;
    q->all = -1;
    q->loadType = -1;
    q->nbrOfPoints = -1;
    q->reqKind = -1;
    q->loadTypeArg = -1;
    // A request that does not name its version counts as version 1.
    q->cgiVer = 1;
    return 0;
}

CGIAlrTrdQuery *getNLockMyCGIAlrTrdQueryPtr(void) {
    if (m_CGIAlrTrdQueryPtr == nullptr) return nullptr;
    if (!takeLock(hALR_CGIAlrTrdQueryPtrMutex,
                  "getNLockMyCGIAlrTrdQueryPtr Mutex object was not released by owner thread until terminate so "
                  "returns NULL\n",
                  "getNLockMyCGIAlrTrdQueryPtr Mutex object Timed-out so returns NULL\n",
                  "getNLockMyCGIAlrTrdQueryPtr Mutex wait failed with unknown error NULL\n"))
        return nullptr;
    return m_CGIAlrTrdQueryPtr;
}

void unLockMyCGIAlrTrdQueryPtr(void) { SYS_unlockMutex(hALR_CGIAlrTrdQueryPtrMutex); }

void ALR_emptyRangeVector(UVector *vector) {
    if (vector == nullptr) return;
    // The vector itself stays in place, since only its elements came from the heap.
    V_removeAllElements(vector, freeElement);
    V_init(vector);
}

// =============================================================================
// Configuration: AlrCfg.csv and the choice between the two files
// =============================================================================

namespace {

// Characters of a line that the readers keep; the rest of a longer line is
// read and dropped.
constexpr size_t kLineKeep = 4096;

// One line without its line feed and a final carriage return; false at the
// end of the file with nothing read.
bool readLine(FILE *file, std::string &line) {
    line.clear();
    int c;
    bool any = false;
    // A last line without a line feed is still returned. `any` tells an empty line, which gives
    // true with an empty text, from the end of the file.
    while ((c = std::fgetc(file)) != EOF) {
        any = true;
        if (c == '\n') break;
        if (line.size() < kLineKeep) line.push_back(static_cast<char>(c));
    }
    if (!any) return false;
    // Files with Windows line ends read the same as others.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return true;
}

// A fixed set of characters, so the result does not depend on the locale as isspace does.
bool isBlank(unsigned char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// The next line that holds more than white space.
bool readContentLine(FILE *file, std::string &line) {
    // Empty lines in the configuration are skipped, so they do not shift the fixed order of its
    // lines.
    while (readLine(file, line)) {
        for (char c : line)
            if (!isBlank(static_cast<unsigned char>(c))) return true;
    }
    return false;
}

const char *skipBlanks(const char *p) {
    while (*p != '\0' && isBlank(static_cast<unsigned char>(*p))) ++p;
    return p;
}

// An integer as "%i" reads it; p moves behind it.
bool scanInt(const char *&p, int32_t *out) {
    char *end = nullptr;
    // On failure neither the position nor the target changes.
    if (!ALR_readInt(p, out, &end)) return false;
    p = end;
    return true;
}

// A real as "%f" reads it; p moves behind it.
bool scanReal(const char *&p, float *out) {
    char *end = nullptr;
    if (!ALR_readReal(p, out, &end)) return false;
    p = end;
    return true;
}

// Moves on only when the character is there; blanks before it are not skipped.
bool expect(const char *&p, char c) {
    if (*p != c) return false;
    ++p;
    return true;
}

// Integers each followed by ';' ("%i;%i;...").
bool scanIntsWithSemicolons(const char *&p, int32_t *out, int count) {
    // "5;50;" gives two values and leaves the position at the end. A missing ';' fails even behind
    // the last number.
    for (int i = 0; i < count; ++i)
        if (!scanInt(p, &out[i]) || !expect(p, ';')) return false;
    return true;
}

int csvFailure(const char *line) {
    // The service keeps reinitPending at 1, so the next logger cycle reads the file again; a
    // corrected file is picked up without a restart.
    logAlrError(line);
    return -1320;
}

int saturateInt(int64_t v) {
    if (v > 2147483647LL) return 2147483647;
    if (v < -2147483647LL - 1) return -2147483647 - 1;
    return static_cast<int>(v);
}

} // namespace

int ALR_readInt(const char *text, int32_t *out, char **end) {
    // Base 0 lets the prefix choose: "0x10" gives 16 and "010" gives 8. Numbers beyond 32 bits end
    // at the nearest limit. On failure the target is untouched, and callers use that to keep their
    // defaults.
    if (text == nullptr || out == nullptr) return 0;
    const char *start = skipBlanks(text);
    char *stop = nullptr;
    long long v = std::strtoll(start, &stop, 0);
    if (stop == start) return 0;
    if (v > 2147483647LL) v = 2147483647LL;
    if (v < -2147483647LL - 1) v = -2147483647LL - 1;
    *out = static_cast<int32_t>(v);
    if (end != nullptr) *end = stop;
    return 1;
}

int ALR_readReal(const char *text, float *out, char **end) {
    // Text behind the number is left for the caller to judge through `end`. strtof also accepts
    // "nan" and "inf", which the later conversions to integers have to sort out.
    if (text == nullptr || out == nullptr) return 0;
    const char *start = skipBlanks(text);
    char *stop = nullptr;
    float v = std::strtof(start, &stop);
    if (stop == start) return 0;
    *out = v;
    if (end != nullptr) *end = stop;
    return 1;
}

int AlrReadAlrCfg1File(FILE *file, AlarmingService *service) {
    if (service == nullptr) {
        logAlrError("alrmingPtr NULL in AlrInitFromAlrCfg1File \n");
        return -1319;
    }
    // No file means that no alarms are configured, which is a finished state and not an error.
    if (file == nullptr) {
        service->reinitPending = 0;
        return 0;
    }
    std::string line;
    if (!readContentLine(file, line)) return csvFailure("Parsing error1 in AlrInitFromAlrCfg1File \n");
    const char *p = skipBlanks(line.c_str());
    const char *wordEnd = p;
    while (*wordEnd != '\0' && !isBlank(static_cast<unsigned char>(*wordEnd))) ++wordEnd;
    // Only the first word of the line counts, so remarks may follow it.
    if (std::string(p, wordEnd) != "ALRCFG") return csvFailure("Parsing error2 in AlrInitFromAlrCfg1File \n");

    int32_t version = 0;
    if (!readContentLine(file, line)) return csvFailure("Parsing error3 in AlrInitFromAlrCfg1File \n");
    p = line.c_str();
    if (!scanInt(p, &version)) return csvFailure("Parsing error3 in AlrInitFromAlrCfg1File \n");
    if (version < 1) return csvFailure("Parsing error4 in AlrInitFromAlrCfg1File \n");

    char listName[ALR_TEXT_SIZE];
    if (!readContentLine(file, line)) return csvFailure("Parsing error5 in AlrInitFromAlrCfg1File \n");
    copyText(listName, sizeof listName, skipBlanks(line.c_str()));

    // The order in the file is number of log files, period in units of 10 ms, file size in KB and
    // a value that registerAlarmList ignores. "5;50;" in a version 1 file means 5 files and a
    // period of 500 ms, with the size left at 1 KB.
    int32_t settings[4] = {0, 0, 1, 0};
    if (!readContentLine(file, line)) return csvFailure("Parsing error6 in AlrInitFromAlrCfg1File \n");
    p = line.c_str();
    if (!scanIntsWithSemicolons(p, settings, version == 1 ? 2 : 4))
        return csvFailure("Parsing error6 in AlrInitFromAlrCfg1File \n");
    if (version == 1) settings[2] = 1;
    if (version >= 3) {
        // Printer settings and the language file: read, without effect.
        int32_t first = 0;
        if (!readContentLine(file, line)) return csvFailure("Parsing error6 in AlrInitFromAlrCfg1File \n");
        p = line.c_str();
        if (!scanInt(p, &first)) return csvFailure("Parsing error6 in AlrInitFromAlrCfg1File \n");
        if (!readContentLine(file, line)) return csvFailure("Parsing error6 in AlrInitFromAlrCfg1File \n");
    }

    int32_t rows = 0;
    if (!readContentLine(file, line)) return csvFailure("Parsing error7 in AlrInitFromAlrCfg1File \n");
    p = line.c_str();
    if (!scanInt(p, &rows)) return csvFailure("Parsing error7 in AlrInitFromAlrCfg1File \n");
    if (debugLevel() != 0) log_append_int(0, "Nr of alarms: %d\n", rows);

    // The period is multiplied in 64 bits and limited afterwards, since a large number from the
    // file could overflow an int.
    int reg = registerAlarmList(service, listName, saturateInt(static_cast<int64_t>(settings[1]) * 10), settings[0],
                                settings[2], settings[3]);
    // The three codes say that the list could not be registered with the event-log manager. The
    // load fails then and is tried again later.
    if (reg == -1303 || reg == -1315 || reg == -1313) return csvFailure("Parsing error8 in AlrInitFromAlrCfg1File \n");
    if (rows <= 0) {
        service->reinitPending = 0;
        return 0;
    }
    int64_t sum = 0;
    // A row such as "12;1;80;75;Boiler.temp;" gives number 12, compare type 1, go-on value 80,
    // go-off value 75 and the PPO name.
    for (int32_t row = 0; row < rows; ++row) {
        if (!readContentLine(file, line)) return csvFailure("Parsing error9 in AlrInitFromAlrCfg1File \n");
        p = line.c_str();
        int32_t number = 0, type = 0;
        float on = 0, off = 0;
        if (!scanInt(p, &number) || !expect(p, ';') || !scanInt(p, &type) || !expect(p, ';') ||
            !scanReal(p, &on) || !expect(p, ';') || !scanReal(p, &off) || !expect(p, ';'))
            return csvFailure("Parsing error9 in AlrInitFromAlrCfg1File \n");
        const char *nameEnd = std::strchr(p, ';');
        // The name may end with the line, without a ';' behind it.
        std::string ppoName = nameEnd != nullptr ? std::string(p, nameEnd) : std::string(p);
        const AlrGroupFields none = ALR_noGroups();
        sum += addTypeToDefOverview(service, number, type, ppoName.c_str(), &none, "", on, off);
        // One failed definition is enough to end the reading; the rows before it stay in the list.
        if (sum <= -1000) break;
    }
    // The reload request is withdrawn only after a good result, so a failed load is repeated by
    // the next cycle.
    if (sum >= -999) service->reinitPending = 0;
    return clampSum(sum);
}

int AlrInitFromAlrCfg1File(AlarmingService *service) {
    if (service == nullptr) {
        logAlrError("alrmingPtr NULL in AlrInitFromAlrCfg1File \n");
        return -1319;
    }
    FILE *file = HMI_ALR_TRD_CONFIG_FOPEN("AlrCfg.csv", "r");
    // A file that cannot be opened counts as an empty configuration.
    if (file == nullptr) {
        service->reinitPending = 0;
        return 0;
    }
    int result = AlrReadAlrCfg1File(file, service);
    std::fclose(file);
    return result;
}

namespace {

// The XML file's parse result applied to the service.
int xmlLoadResult(AlarmingService *service, int result) {
    // The same rule as for the CSV file: the request for a reload stays when the result is -1000
    // or lower.
    result = clampSum(result);
    if (result >= -999) service->reinitPending = 0;
    return result;
}

} // namespace

int AlrInitFromAlrCfg2File(AlarmingService *service) {
    if (service == nullptr) {
        logAlrError("alrmingPtr NULL in AlrInitFromAlrCfg2File \n");
        return -1319;
    }
    FILE *file = HMI_ALR_TRD_CONFIG_FOPEN("alrcfg2.xml", "r");
    if (file == nullptr) {
        service->reinitPending = 0;
        return 0;
    }
    int result = ParseScadaAlr2CfgFile(file, service);
    // The parser leaves the file open, so it is closed here whatever the result was.
    std::fclose(file);
    return xmlLoadResult(service, result);
}

int AlrInitFromCfgFile(AlarmingService *service) {
    if (service == nullptr) return -1319;
    FILE *file = HMI_ALR_TRD_CONFIG_FOPEN("alrcfg2.xml", "r");
    // The XML file has priority as soon as it can be opened. If its content is malformed, the
    // error is returned and the CSV file is not tried, so old settings do not replace broken new
    // ones.
    if (file != nullptr) {
        int result = ParseScadaAlr2CfgFile(file, service);
        std::fclose(file);
        return xmlLoadResult(service, result);
    }
    file = HMI_ALR_TRD_CONFIG_FOPEN("AlrCfg.csv", "r");
    if (file != nullptr) {
        int result = AlrReadAlrCfg1File(file, service);
        std::fclose(file);
        return result;
    }
    // Neither file exists: the service runs with an empty list, and the logger stops asking for a
    // configuration.
    service->reinitPending = 0;
    return 0;
}

int registerAlarmList(AlarmingService *service, const char *listName, int periodMs, int nbrOfFiles, int sizeKb,
                      int) {
    if (service == nullptr) {
        logAlrError("alrmingPtr NULL in registerAlarmList\n");
        return -1313;
    }
    // Name and period are stored before the manager is looked for, so they hold even when the
    // registration fails.
    copyText(service->alrListName, sizeof service->alrListName, listName);
    service->loggerPeriodMs = periodMs;
    if (Handle_Of_AlrLogFilesMgrThread.load() == 0) {
        logAlrError("Handle_Of_AlrLogFilesMgrThread NULL in registerAlarmList\n");
        return -1303;
    }
    AlarmingEventLogFilesMgr *mgr = getNLockMyAlarmingEventLogFilesMgrPtr();
    if (mgr == nullptr) {
        logAlrError("alrmingLogFileMgerPtr NULL in registerAlarmList\n");
        return -1315;
    }
    // The files are numbered from 0, so 10 files give the highest index 9. The subtraction is done
    // in 64 bits because the smallest int has no predecessor.
    int64_t highest = static_cast<int64_t>(nbrOfFiles) - 1;
    if (highest > 99999) {
        alrErrorf("Alarm List config Nbr of events Log files (%i) greater as Max Allowed so replaced by MAX = %i \n",
                  nbrOfFiles, 100000);
        highest = 99999;
    }
    // At least two files are kept. With one alone, a full ring would have to empty the file that
    // holds the latest events.
    if (highest < 1) {
        alrErrorf("Alarm List config Nbr of events Log files (%i) lesser as Min Allowed so replaced by MIN = %i \n",
                  nbrOfFiles, 2);
        highest = 1;
    }
    if (sizeKb > 100000) {
        alrErrorf("Alarm List config events Log files SizeKb(%i) greater as Max Allowed so replaced by MAX = %i \n",
                  sizeKb, 100000);
        sizeKb = 100000;
    }
    mgr->highestIndex = static_cast<int32_t>(highest);
    // This also opens the way to the disk: until a size is set the manager holds -1 and writes
    // nothing.
    mgr->maxSizeKb = sizeKb;
    unLockMyAlarmingEventLogFilesMgrPtr();
    return 0;
}

// =============================================================================
// Logger thread and evaluation
// =============================================================================

namespace {

bool convertReal(const char *text, float *out) {
    const char *p = text;
    return scanReal(p, out);
}

// A number as an unsigned 32-bit mask or value; NaN, negatives and numbers
// beyond 32 bits do not convert.
bool toMask(float v, uint32_t *out) {
    // Written as negated comparisons because every comparison with NaN is false, which refuses NaN
    // as well. The limit is 2 to the power of 32; converting a float outside the target's range is
    // undefined in C++.
    if (!(v >= 0.0f) || !(v < 4294967296.0f)) return false;
    *out = static_cast<uint32_t>(v);
    return true;
}

// A CODESYS state, cut toward zero; NaN and numbers beyond an int do not
// convert.
bool toState(float v, int32_t *out) {
    // The same form as in toMask refuses NaN. A state of 2.9 is read as 2.
    if (!(v > -2147483648.0f) || !(v < 2147483648.0f)) return false;
    *out = static_cast<int32_t>(v);
    return true;
}

// The events of a CODESYS alarm whose state moved from `from` to `to`.
int codesysEvents(int32_t from, int32_t to, int events[3]) {
    struct Transition {
        int from, to, count, e[3];
    };
    // Each row holds the old state, the new state, the number of events and their codes in the
    // order of firing. Some moves skip a state that the logger did not see, and the row then
    // supplies the events in between: from 2 to 4 three events are fired.
    static const Transition kTable[] = {
        {0, 1, 1, {1}},       {0, 2, 2, {1, 8}},    {0, 4, 2, {1, 0}},       {1, 0, 2, {0, 8}},
        {1, 2, 1, {8}},       {1, 4, 1, {0}},       {2, 0, 1, {0}},          {2, 1, 2, {0, 1}},
        {2, 4, 3, {0, 1, 0}}, {4, 0, 1, {8}},       {4, 1, 2, {8, 1}},       {4, 2, 3, {8, 1, 8}},
    };
    for (const Transition &t : kTable) {
        if (t.from != from || t.to != to) continue;
        for (int i = 0; i < t.count; ++i) events[i] = t.e[i];
        return t.count;
    }
    // An unchanged state or a pair outside the table fires nothing.
    return 0;
}

void unknownCompareType(int type) { alrErrorf("alrListCheckPPOsNUpdateAlrList Error unknown AlrLoggerType [%i]\n", type); }

// One event of a definition: the event log, the history and the overview.
void fireEvent(AlarmingService *svc, AlarmTypeDef &def, int code, uint64_t timeMs, const char *value, bool codesys,
               int64_t *sum) {
    if (debugLevel() > 2 && (code == ALR_EVT_GOON || code == ALR_EVT_GOOFF)) {
        const char *what = code == ALR_EVT_GOON ? (codesys ? "alrGoOn codesys" : "alrGoOn")
                                                : (codesys ? "alrGoOff codesys" : "alrGoOff");
        alrTracef(0, "==> alrListCheckPPOsNUpdateAlrList %s for PPO [%s]\n", what, def.ppoName);
        alrTracef(0, "==> alrListCheckPPOsNUpdateAlrList %s with val [%s]\n", what, value);
    }
    const AlrGroupFields g = groupsOfDef(def);
    char text[ALR_TEXT_SIZE];
    // The text is copied because updateDefOverview writes it back into the definition on a go-on;
    // source and target of that copy would be the same memory otherwise.
    copyText(text, sizeof text, def.alarmText);
    *sum += alarmEventLogger(svc, def.alrType, code, timeMs, &g, text);
    *sum += updateHistory(svc, def.alrType, code, timeMs, &g, text);
    *sum += updateDefOverview(svc, def.alrType, code, timeMs, &g, text);
    // Set directly on this definition, since updateDefOverview finds only the first one with the
    // number and does not record every code. A log that refused the event does not stop history
    // and overview, so the model goes on.
    def.lastEventCode = code;
}

// The groups of a history item in the event's order.
AlrGroupFields groupsOfItem(const HistoryAlarmItem &i) {
    return {i.group, i.group2, i.group3, i.prio, i.group4, i.group5, i.group6, i.group7, i.group8, i.group9, i.group10};
}

// The position of the item with this group4 in a list of items, or -1.
int indexOfGroup4(const UVector *items, int32_t group4) {
    // Compared by group4, as the local item ids mean nothing for items of another server.
    for (int i = 0; i < V_size(items); ++i) {
        auto *it = static_cast<const HistoryAlarmItem *>(V_elementAt(items, i));
        if (it != nullptr && it->group4 == group4) return i;
    }
    return -1;
}

// Compare type 12 follows the alarm list of another server: the items that
// left it go off here, the new ones go on with their own time and text.
void followRemoteList(AlarmingService *svc, AlarmTypeDef &def, const char *value, int64_t *sum) {
    if (debugLevel() > 2)
        alrTracef(0, "==> alrListCheckPPOsNUpdateAlrList ALRBBACNETREMOTETYPE readValTmp = [%s] for PPO [%s]\n", value,
                  def.ppoName);
    if (svc->m_lastBACnetAlrstListsVPtr == nullptr) {
        alrErrorf("Error in alrListCheckPPOsNUpdateAlrList m_lastBACnetAlrstListsVPtr is null for CGIRemote_BACnet "
                  "Alarm [%s]\n",
                  def.ppoName);
        return;
    }
    BACnetAlrLastList *entry = findRemoteEntry(svc, def.ppoName);
    if (entry == nullptr) {
        alrErrorf("Error in alrListCheckPPOsNUpdateAlrList toCheckBACnetAlrLastList is null for CGIRemote_BACnet "
                  "Alarm [%s]\n",
                  def.ppoName);
        return;
    }
    // The freshly loaded items go into a list of their own, to be compared with the items known so
    // far. Every path below this point has to release it.
    UVector *loaded = newVector();
    if (loaded == nullptr) {
        alrErrorf("Error in alrListCheckPPOsNUpdateAlrList bacAlrLoadList is null for CGIRemote_BACnet Alarm [%s]\n",
                  def.ppoName);
        return;
    }
    // The remote counter from the last load; if the call below leaves it unchanged, there is
    // nothing to compare.
    const int32_t before = entry->remoteEventCounter;
    Z_VUZ_loadRemoteBacnetAlr(entry, loaded);
    // One event of a remote item; false when the event log refused it: the
    // counter goes back, so the next cycle loads the list again.
    auto fire = [&](int code, uint64_t timeMs, const HistoryAlarmItem &item) {
        const AlrGroupFields g = groupsOfItem(item);
        const int logged = alarmEventLogger(svc, def.alrType, code, timeMs, &g, item.alarmText);
        // History and overview are left alone when the log refuses the event. The item therefore
        // still counts as not handled, and nothing is reported twice.
        if (logged < 0) {
            entry->remoteEventCounter = before;
            alrErrorf("Error in alrListCheckPPOsNUpdateAlrList could not add the %s event for a not more existing "
                      "remoteBACnet alr so will go on on next loop for CGIRemote_BACnet Alarm [%s]\n",
                      code == ALR_EVT_GOOFF ? "del" : "add", def.ppoName);
            return false;
        }
        *sum += logged;
        *sum += updateHistory(svc, def.alrType, code, timeMs, &g, item.alarmText);
        *sum += updateDefOverview(svc, def.alrType, code, timeMs, &g, item.alarmText);
        def.lastEventCode = code;
        return true;
    };
    if (entry->remoteEventCounter != before) {
        // The known list holds the items that are open here. It ends up equal to the loaded one
        // through the single events below, not by being exchanged.
        UVector *known = entry->m_CGIRemote_BACnetAlrLastList;
        const uint64_t now = wallNowMs();
        // The index stays where it is after a removal, because the next element moves into the
        // free place.
        for (int i = 0; i < V_size(known);) {
            auto *gone = static_cast<HistoryAlarmItem *>(V_elementAt(known, i));
            if (gone == nullptr || indexOfGroup4(loaded, gone->group4) >= 0) {
                ++i;
                continue;
            }
            // A refused event ends the loop with the item still in the known list, so its go-off
            // is tried again after the next load.
            if (!fire(ALR_EVT_GOOFF, now, *gone)) break;
            V_removeElementAt(known, i);
            SCADA_Free(gone);
        }
        // Items that were known already are passed over, so a go-on is fired once and not with
        // every load.
        for (int i = 0; i < V_size(loaded); ++i) {
            auto *item = static_cast<const HistoryAlarmItem *>(V_elementAt(loaded, i));
            if (item == nullptr || indexOfGroup4(known, item->group4) >= 0) continue;
            if (!fire(ALR_EVT_GOON, item->goOnTimeMs, *item)) break;
            // The loaded list frees its items at the end, so the known list needs its own copy.
            auto *copy = static_cast<HistoryAlarmItem *>(SCADA_Alloc(sizeof(HistoryAlarmItem)));
            if (copy == nullptr) continue;
            *copy = *item;
            if (V_addElement(known, copy) == nullptr) SCADA_Free(copy);
        }
    }
    releaseVector(loaded, freeElement);
}

void evaluateDefinition(AlarmingService *svc, AlarmTypeDef &def, int64_t *sum) {
    // One buffer shared by all calls, which works because the caller holds the service's lock and
    // evaluates one definition at a time.
    static char value[256];
    value[0] = '\0';
    const uint64_t now = wallNowMs();
    // Without a name or a readable value the state of the alarm is kept: a lost connection neither
    // raises nor ends it. Alarms added through ALR_addEvent have no name and are left alone here
    // as well.
    if (def.ppoName[0] == '\0' || AlrTrd_ReadPPOVal(def.ppoName, value) != 1) {
        *sum += -1317;
        return;
    }
    const int type = def.compareType;
    // The remote list is handled before any conversion to a number, since its value is used only
    // as a sign that the PPO can be read.
    if (type == ALR_CMP_REMOTE_LIST) {
        followRemoteList(svc, def, value, sum);
        return;
    }
    float v = 0;
    if (type != ALR_CMP_NONE) {
        if (value[0] == '\0') {
            *sum += -1317;
            return;
        }
        // A value that is no number fires nothing, and the alarm keeps its state until a readable
        // one arrives.
        if (AlrTrd_checkIfPPOValueValid(def.ppoName, value, &v) != 1) return;
    }
    bool on = false, off = false;
    switch (type) {
    // Two limits give the alarm a dead band. With go-on at 80 and go-off at 75, a value of 81
    // raises it, 78 changes nothing and 75 ends it.
    case ALR_CMP_ABOVE:
        on = v > def.goOnValue;
        off = v <= def.goOffValue;
        break;
    // The mirror image: with go-on at 10 and go-off at 12, a value of 9 raises the alarm, 11
    // changes nothing and 12 ends it.
    case ALR_CMP_BELOW:
        on = v < def.goOnValue;
        off = v >= def.goOffValue;
        break;
    // The floats are compared exactly, and the go-off value is not used: the alarm ends as soon as
    // the value differs.
    case ALR_CMP_EQUAL:
        on = v == def.goOnValue;
        off = !on;
        break;
    case ALR_CMP_DIFFERENT:
        on = v != def.goOnValue;
        off = !on;
        break;
    case ALR_CMP_ALL_BITS:
    case ALR_CMP_NO_BIT:
    case ALR_CMP_ANY_BIT: {
        uint32_t bits = 0, mask = 0;
        // Bits can be tested only in whole numbers from 0 to 32 bits, for the value as well as for
        // the mask.
        if (!toMask(v, &bits) || !toMask(def.goOnValue, &mask)) {
            unknownCompareType(type);
            return;
        }
        // With mask 6, a value of 7 has all the bits, 1 has none of them and 2 has at least one.
        on = type == ALR_CMP_ALL_BITS ? (bits & mask) == mask
                                      : type == ALR_CMP_NO_BIT ? (bits & mask) == 0 : (bits & mask) != 0;
        off = !on;
        break;
    }
    case ALR_CMP_CODESYS: {
        int32_t state = 0;
        if (!toState(v, &state)) return;
        int events[3];
        // The PLC reports a state and not an edge, so the events come from comparing it with the
        // state seen last.
        int n = codesysEvents(def.codesysState, state, events);
        for (int i = 0; i < n; ++i) fireEvent(svc, def, events[i], now, value, true, sum);
        // Stored after the events and also for a move that fired nothing, so the next comparison
        // starts from the real state.
        def.codesysState = state;
        return;
    }
    default: unknownCompareType(type); return;
    }
    // An event is fired on a change and not in every cycle. The go-off also needs an earlier
    // event, so a value that is fine from the start does not end an alarm that never began. The
    // replay restores lastEventCode, which keeps alarms that are still active from firing again
    // after a start.
    if (on && def.lastEventCode != ALR_EVT_GOON)
        fireEvent(svc, def, ALR_EVT_GOON, now, value, false, sum);
    else if (off && def.lastEventCode != -1 && def.lastEventCode != ALR_EVT_GOOFF)
        fireEvent(svc, def, ALR_EVT_GOOFF, now, value, false, sum);
}

// The caller holds the service's lock. If the copy cannot be locked, the clients see the older
// state until the next refresh.
void refreshClientCopy(AlarmingService *svc) {
    if (app.alarm_copy_enable != 1) return;
    AlarmingService *copy = getNLockMyAlarmingPtr_copyForClient();
    if (copy == nullptr) return;
    copyAlarmListForClient(copy, svc);
    unLockMyAlarmingPtr_copyForClient();
}

// Whether a sliced wait of the logger must end early.
int loggerWaitReason() {
    if (DWS_checkIfStopIsScheduled() || ALRLOGGER_running.load() != 1 || !driversListManagerRuns() ||
        m_driversNeedsAlrReinit.load() == 1)
        return 1;
    AlarmingService *svc = getNLockMyAlarmingPtr();
    // Failing to lock is no reason to end the wait early; the next slice asks again.
    if (svc == nullptr) return 0;
    int reason = svc->reinitPending == 1 || svc->historyLoaded == 0 || svc->driversAlrListsUninit == 1 ? 1 : 0;
    unLockMyAlarmingPtr();
    return reason;
}

// Waits in 5 ms steps until the condition holds; false when a stop came first.
template <typename Condition> bool waitInSteps(Condition condition) {
    // The condition is tested first, so nothing sleeps when it holds already.
    while (!condition()) {
        if (DWS_checkIfStopIsScheduled()) return false;
        sleepMs(5);
    }
    return true;
}

} // namespace

int alrListCheckPPOsNUpdateAlrList(AlarmingService *service) {
    // A list whose configuration is still to be read is not evaluated.
    if (service == nullptr || service->reinitPending != 0) return 0;
    int64_t sum = 0;
    if (service->driversAlrListsUninit == 0 && service->historyLoaded == 1) {
        sum += driversAlrListCheck();
        if (service->reinitPending != 0) return clampSum(sum);
    }
    // The history has to be read first. Without it no definition knows its last event, and every
    // active alarm would go on a second time.
    if (service->historyLoaded != 1) return clampSum(sum);
    const int n = defCount(service);
    for (int i = 0; i < n; ++i) evaluateDefinition(service, service->alrTypes[i], &sum);
    // The copy is renewed once behind all definitions, so a client does not see a cycle that is
    // half done.
    refreshClientCopy(service);
    return clampSum(sum);
}

int ALR_loggerCycle(void) {
    // The return value is the period in ms until the next cycle; this one applies while the
    // service is being reset or cannot be locked.
    if (ALRLOGGER_running.load() != 1) return 500;
    if (debugLevel() > 3) log_append_int(0, "AlrLogger needs alarming reinit = %i \n", m_driversNeedsAlrReinit.load());
    AlarmingService *svc = getNLockMyAlarmingPtr();
    if (svc == nullptr) {
        logAlrError("alrmingPtr NULL in AlrLoggerThreadFunction\n");
        return 500;
    }
    // The global request becomes a mark on the service under its lock, and the flag is cleared
    // before the work starts, so a request that arrives meanwhile is not lost.
    if (m_driversNeedsAlrReinit.load() == 1) {
        m_driversNeedsAlrReinit.store(0);
        svc->reinitPending = 1;
    }
    // The reset comes before the reading, because new definitions are appended to those already
    // there.
    if (svc->reinitPending == 1) {
        initMyAlarmingPtr(0, svc);
        AlrInitFromCfgFile(svc);
    }
    // The order matters: the replay needs the definitions from the configuration, and the remote
    // follow-up lists are filled from the open items that the replay brought back.
    if (svc->historyLoaded == 0) {
        updateAlarmModuleWithEventslogFiles(svc);
        initAlrLastBACnetAlrstListsVPtr(svc);
        incrAlarmingStatusInt(svc);
    }
    if (svc->driversAlrListsUninit == 1 && driversAlrListInit() > 0) svc->driversAlrListsUninit = 0;
    alrListCheckPPOsNUpdateAlrList(svc);
    // Read while the lock is held, since a reload may change it right afterwards.
    int period = svc->loggerPeriodMs;
    unLockMyAlarmingPtr();
    return period;
}

// Subtracts the time the cycle took, so that cycles begin about one period apart. With a period of
// 500, a last end at 1000 and now 1200, the wait is 300; at 1600 the period is used up and the
// wait is 10. A clock that did not advance gives the full period.
uint32_t ALR_loggerWaitLength(int32_t periodMs, uint64_t nowMs, uint64_t lastMs) {
    int64_t w;
    if (nowMs <= lastMs)
        w = periodMs;
    else if (nowMs - lastMs >= static_cast<uint64_t>(periodMs < 0 ? 0 : periodMs))
        w = 10;
    else
        w = static_cast<int64_t>(periodMs) - static_cast<int64_t>(nowMs - lastMs);
    // At least 10 ms, also for a period of 0 or below, so the logger leaves time for the other
    // threads.
    return w < 10 ? 10u : static_cast<uint32_t>(w);
}

// The caller sleeps for the given time and asks again until `done` is set. A wait of up to a
// second is one sleep; longer ones are sliced, so that a stop or a reload is noticed early.
AlrWaitStep ALR_loggerWaitStep(uint32_t waitMs, uint64_t elapsedMs, int reason) {
    if (waitMs <= 1000) return AlrWaitStep{waitMs, 1};
    if (reason != 0) return AlrWaitStep{10, 1};
    uint64_t remaining = elapsedMs >= waitMs ? 0 : waitMs - elapsedMs;
    if (remaining <= 999) return AlrWaitStep{10, 1};
    // The wait is longer than a second here, so there are at least three slices and the division
    // is defined. A wait of 2000 gives 6 slices of 333 ms.
    const uint32_t slices = waitMs / 300;
    return AlrWaitStep{waitMs / slices, 0};
}

void *AlrLoggerThreadFunction(void *) {
    // Events go into the manager's buffer, so the logger waits until the manager's thread is up.
    if (!waitInSteps([] { return ALRLOGFILESMGR_running.load() == 1; })) {
        // A handle of 0 tells the other modules that the thread is gone; the CGI answers -1303
        // then.
        Handle_Of_AlrLoggerThread.store(0);
        return nullptr;
    }
    ALRLOGGER_running.store(1);
    uint64_t last = 0;
    while (!DWS_checkIfStopIsScheduled()) {
        if (debugLevel() > 1) log_threadAlive_int(1, "AlrLogger Thread alive \n", 2);
        if (debugLevel() > 4) log_append(0, "AlrLogger enters loop\n", nullptr);
        // Reading PPOs needs the driver list. The wait ends with false only when the server stops,
        // and the thread then leaves its loop.
        if (ALRLOGGER_running.load() == 1 && !waitInSteps(driversListManagerRuns)) break;
        const int period = ALR_loggerCycle();
        const uint32_t w = ALR_loggerWaitLength(period, monoNowMs(), last);
        const uint64_t began = monoNowMs();
        for (;;) {
            // The reasons are asked only for long waits, since asking takes the service's lock.
            int reason = w > 1000 ? loggerWaitReason() : 0;
            AlrWaitStep step = ALR_loggerWaitStep(w, monoNowMs() - began, reason);
            sleepMs(step.sleepMs);
            if (step.done) break;
        }
        // Taken behind the wait, so the next length is computed from the start of the next cycle.
        last = monoNowMs();
    }
    Handle_Of_AlrLoggerThread.store(0);
    return nullptr;
}

int SYNC_ALRTRDREADVAL_CRITICAL_ENTER(void) {
    // The result 1 obliges the caller to call the exit function; after 0 nothing is held.
    if (hALR_TRDReadAlrTrdPPOMutex == nullptr) return 0;
    int r = SYS_lockMutex(hALR_TRDReadAlrTrdPPOMutex, SYS_WAIT_FOREVER);
    if (r == SYS_LOCK_OK) return 1;
    if (r != SYS_LOCK_INVALID && debugLevel() >= 1)
        logAlrError(r == SYS_LOCK_ABANDONED ? "SYNC_ALRTRDREADVAL_CRITICAL_ENTER Mutex object was not released by "
                                              "owner thread until terminate so returns NULL\n"
                    : r == SYS_LOCK_TIMEOUT ? "hALR_TRDReadAlrTrdPPOMutex Mutex object Timed-out so returns NULL\n"
                                            : "hALR_TRDReadAlrTrdPPOMutex Mutex wait failed with unknown error NULL\n");
    return 0;
}

void SYNC_ALRTRDREADVAL_CRITICAL_EXIT(void) { SYS_unlockMutex(hALR_TRDReadAlrTrdPPOMutex); }

int AlrTrd_ReadPPOVal(const char *name, char *value) {
    // The target must hold 256 bytes. The result is 1 for a value, 0 when the lock or an argument
    // is missing, and -1329 when the data server reports a failure; the target is written only for
    // 1.
    if (!SYNC_ALRTRDREADVAL_CRITICAL_ENTER()) return 0;
    int result = 0;
    if (name != nullptr && value != nullptr) {
        // A value answered from the cache leaves the flag as it was.
        int failed = 0;
        const char *text = DS_readValPtr(name, &failed);
        if (text != nullptr && failed == 0) {
            // Copied before the lock is released, so the caller keeps a text of its own and not a
            // pointer into the data server.
            copyText(value, 256, text);
            result = 1;
        } else {
            if (debugLevel() != 0) {
                if (text != nullptr)
                    alrTracef(0, "AlrTrd_ReadPPOVal(%s), errorFlag[%i] - ret[%s] \n", name, failed, text);
                else
                    alrTracef(0, "DS_readValPtr NULL in AlrTrd_ReadPPOVal(%s), errorFlag [%i] \n", name, failed);
            }
            result = -1329;
        }
    }
    SYNC_ALRTRDREADVAL_CRITICAL_EXIT();
    return result;
}

int AlrTrd_checkIfPPOValueValid(const char *name, const char *valueText, float *result) {
    if (name == nullptr || valueText == nullptr || result == nullptr) {
        logAlrError("AlrTrd_checkIfPPOValueValid() not OK one param NULL \n");
        return 0;
    }
    // Tested apart from the conversion, so the log tells an empty value from one that is no
    // number.
    if (valueText[0] == '\0') {
        alrErrorf("AlrTrd_checkIfPPOValueValid() not OK value length empty for PPO [%s]\n", name);
        return 0;
    }
    float v = 0;
    // The number at the start of the text is enough: "12.5 C" is read as 12.5.
    if (!convertReal(valueText, &v)) {
        *result = 0;
        // "VARN_InitValue" is the text of a PPO that has no value yet. It is normal after a start,
        // so it is logged only at a high debug level.
        if (std::strcmp(valueText, "VARN_InitValue") != 0 || debugLevel() > 2)
            alrErrorf("AlrTrd_checkIfPPOValueValid (%s , %s) failed to convert to float \n", name, valueText);
        return 0;
    }
    *result = v;
    return 1;
}

// =============================================================================
// Acknowledge and delete
// =============================================================================

void initAlrLastBACnetAlrstListsVPtr(AlarmingService *service) {
    if (service == nullptr) {
        logAlrError("initAlrLastBACnetAlrstListsVPtr mAlrPtr NULL ! \n");
        return;
    }
    // Fills the follow-up lists from the history after a replay. Without it, the first load of a
    // remote list would take every alarm that is still open for a new one and let it go on again.
    if (ALRLOGFILESMGR_running.load() != 1) return;
    for (int d = 0; d < defCount(service); ++d) {
        const AlarmTypeDef &def = service->alrTypes[d];
        if (def.compareType != ALR_CMP_REMOTE_LIST) continue;
        BACnetAlrLastList *entry = findRemoteEntry(service, def.ppoName);
        if (entry == nullptr) continue;
        // Newest items first, so of several open items with one group4 the latest is kept.
        for (int i = historyCount(service) - 1; i >= 0; --i) {
            const HistoryAlarmItem &it = service->alarmHistoryRingBuffer[i];
            // Only open items with a group4 above 0 can be matched with the remote list.
            if (it.alrType != def.alrType || it.group4 <= 0 || it.goOffTimeMs != 0) continue;
            // One record per group4: a second would only repeat it.
            if (indexOfGroup4(entry->m_CGIRemote_BACnetAlrLastList, it.group4) >= 0) continue;
            auto *copy = static_cast<HistoryAlarmItem *>(SCADA_Alloc(sizeof(HistoryAlarmItem)));
            if (copy == nullptr) continue;
            *copy = it;
            if (V_addElement(entry->m_CGIRemote_BACnetAlrLastList, copy) == nullptr) SCADA_Free(copy);
        }
    }
}

namespace {

// Decides whether an acknowledge means this item. An acknowledge by group4 needs a value above 0,
// since 0 and below mean that an item has no remote identity.
bool itemMatchesAcknowledge(const HistoryAlarmItem &it, int32_t value, int code) {
    switch (code) {
    case ALR_EVT_ACK_ITEM: return it.itemId == static_cast<uint32_t>(value);
    case ALR_EVT_ACK_TYPE: return it.alrType == value;
    case ALR_EVT_ACK_ALL: return true;
    case ALR_EVT_ACK_GROUP4: return value > 0 && it.group4 == value;
    case ALR_EVT_ACK_GROUP:
    case ALR_EVT_ACK_GROUP2:
    case ALR_EVT_ACK_GROUP3:
    case ALR_EVT_ACK_PRIO: return itemField(it, code) == value;
    default: return false;
    }
}

// What the acknowledges of one request sent to other servers: each
// (record, group4) goes once, and a host whose exchange failed gets no
// further one, so a request never waits for a dead server more than once.
struct AckRelay {
    std::set<std::pair<const BACnetAlrLastList *, int32_t>> sent;
    std::set<std::string> failedHosts;
};

// The follow-up record of the remote list that an item belongs to: its
// alarm is of compare type 12 and has a record; null for every other item.
BACnetAlrLastList *remoteEntryOfItem(AlarmingService *svc, const HistoryAlarmItem &it) {
    // The definitions are searched here and not through findDef, because the number must belong to
    // a definition of the remote type.
    for (int d = 0; d < defCount(svc); ++d) {
        const AlarmTypeDef &def = svc->alrTypes[d];
        if (def.alrType == it.alrType && def.compareType == ALR_CMP_REMOTE_LIST)
            return findRemoteEntry(svc, def.ppoName);
    }
    return nullptr;
}

// Acknowledges of open items of remote lists go to the server that keeps
// them instead of being applied here. True when the request ends here
// (every code but acknowledge-all, once such an item matched). Items of
// every other alarm take the local road whatever their group4.
bool relayAcknowledge(AlarmingService *svc, int32_t value, int code, AckRelay *relay) {
    // The range test relies on the group codes following each other without a gap.
    const bool relayable = code == ALR_EVT_ACK_ITEM || code == ALR_EVT_ACK_TYPE || code == ALR_EVT_ACK_ALL ||
                           (code >= ALR_EVT_ACK_GROUP && code <= ALR_EVT_ACK_GROUP4);
    // Without follow-up records no item can belong to another server, which spares the walk
    // through the history.
    if (!relayable || svc->m_lastBACnetAlrstListsVPtr == nullptr || V_size(svc->m_lastBACnetAlrstListsVPtr) == 0)
        return false;
    bool relayed = false;
    for (int i = 0; i < historyCount(svc); ++i) {
        const HistoryAlarmItem &it = svc->alarmHistoryRingBuffer[i];
        // Items that went off, or that have no group4, are left for the local acknowledge.
        if (it.goOffTimeMs != 0 || it.group4 <= 0 || !itemMatchesAcknowledge(it, value, code)) continue;
        BACnetAlrLastList *entry = remoteEntryOfItem(svc, it);
        if (entry == nullptr) continue;
        relayed = true;
        // insert tells through `second` whether the pair is new. Two history items with the same
        // record and group4 therefore cause one exchange, and a host that failed before is not
        // asked again within this request.
        if (relay->sent.insert({entry, it.group4}).second && relay->failedHosts.count(entry->host) == 0) {
            bool failed = false;
            Z_VUZ_sendAckCmdForRemoteBacnetAlr(entry, it.group4, &failed);
            if (failed) relay->failedHosts.insert(entry->host);
        }
        // Item ids are unique within the history, so no further item can match.
        if (code == ALR_EVT_ACK_ITEM) break;
    }
    // Acknowledge-all goes on to the local part as well, since alarms of this server need it too.
    // An item sent to another server counts as handled even when the exchange failed.
    return relayed && code != ALR_EVT_ACK_ALL;
}

// catchAlarmEvent within one request.
int catchAlarmEventIn(int32_t value, int code, AckRelay *relay) {
    AlarmingService *svc = getNLockMyAlarmingPtr();
    if (svc == nullptr) {
        logAlrError("alrmingPtr NULL in catchAlarmEvent\n");
        return -1308;
    }
    // A relayed acknowledge is not logged here. It comes back, if at all, through the remote list.
    if (relayAcknowledge(svc, value, code, relay)) {
        unLockMyAlarmingPtr();
        return 0;
    }
    const AlrGroupFields none = ALR_noGroups();
    const uint64_t now = wallNowMs();
    // Log, history and overview follow in the same order as for events of the logger. Only the
    // overview's result is returned, so a full log buffer does not fail the request.
    alarmEventLogger(svc, value, code, now, &none, "");
    updateHistory(svc, value, code, now, &none, "");
    int result = updateDefOverview(svc, value, code, now, &none, "");
    unLockMyAlarmingPtr();
    return clampSum(result);
}

} // namespace

int catchAlarmEvent(int32_t value, int code) {
    // A call from outside is a request of its own, with nothing sent and no host failed yet.
    AckRelay relay;
    return catchAlarmEventIn(value, code, &relay);
}

namespace {

// One range filter of an alarm2 acknowledge: its vector, the event code it
// acknowledges with, and the fields it compares.
struct AckFilter {
    UVector *ranges;
    int code;
    // Values are widened to 64 bits, so an item id above 2147483647 stays positive in the
    // comparison with a range.
    int64_t (*itemValue)(const HistoryAlarmItem &);
    int64_t (*defValue)(const AlarmTypeDef &); // null: items only
};

bool inRanges(const UVector *ranges, int64_t value) {
    // Both ends belong to the range: 5 to 9 contains 5 and 9. A missing or empty list contains
    // nothing, so callers that treat "no list" as a match test for it themselves.
    if (ranges == nullptr) return false;
    UEnumeration e;
    V_elements(ranges, &e);
    while (ENUM_hasMoreElements(&e)) {
        auto *r = static_cast<const TypeIdRange *>(ENUM_nextElement(&e));
        if (r != nullptr && r->low <= value && value <= r->high) return true;
    }
    return false;
}

int activeFilters(const CGIAlrTrdQuery *q, AckFilter *out) {
    // The target needs room for seven entries. The order of this table is also the order in which
    // several filters are tested.
    const AckFilter all[] = {
        {q->tidFilter, ALR_EVT_ACK_TYPE, [](const HistoryAlarmItem &i) -> int64_t { return i.alrType; },
         [](const AlarmTypeDef &d) -> int64_t { return d.alrType; }},
        {q->itemFilter, ALR_EVT_ACK_ITEM, [](const HistoryAlarmItem &i) -> int64_t { return i.itemId; }, nullptr},
        {q->grp1Filter, ALR_EVT_ACK_GROUP, [](const HistoryAlarmItem &i) -> int64_t { return i.group; },
         [](const AlarmTypeDef &d) -> int64_t { return d.group; }},
        {q->grp2Filter, ALR_EVT_ACK_GROUP2, [](const HistoryAlarmItem &i) -> int64_t { return i.group2; },
         [](const AlarmTypeDef &d) -> int64_t { return d.group2; }},
        {q->grp3Filter, ALR_EVT_ACK_GROUP3, [](const HistoryAlarmItem &i) -> int64_t { return i.group3; },
         [](const AlarmTypeDef &d) -> int64_t { return d.group3; }},
        {q->grp4Filter, ALR_EVT_ACK_GROUP4, [](const HistoryAlarmItem &i) -> int64_t { return i.group4; },
         [](const AlarmTypeDef &d) -> int64_t { return d.group4; }},
        {q->prioFilter, ALR_EVT_ACK_PRIO, [](const HistoryAlarmItem &i) -> int64_t { return i.prio; },
         [](const AlarmTypeDef &d) -> int64_t { return d.prio; }},
    };
    int n = 0;
    for (const AckFilter &f : all)
        if (f.ranges != nullptr) out[n++] = f;
    return n;
}

// One filter: every value that exists (in the history, and for numbers and
// groups in the definitions) and lies in its ranges, ascending.
int acknowledgeByOneFilter(const AckFilter &f, AckRelay *relay) {
    // A set sorts the values and drops repetitions, so each number or group is acknowledged once,
    // however many items carry it.
    std::set<int64_t> values;
    AlarmingService *svc = getNLockMyAlarmingPtr();
    if (svc == nullptr) return -1308;
    const int level = historyCount(svc);
    for (int i = 0; i < level; ++i) values.insert(f.itemValue(svc->alarmHistoryRingBuffer[i]));
    if (f.defValue != nullptr)
        for (int i = 0; i < defCount(svc); ++i) values.insert(f.defValue(svc->alrTypes[i]));
    // Released before the events, because catchAlarmEventIn takes the lock itself for each one;
    // the logger can work in between.
    unLockMyAlarmingPtr();
    int result = 0;
    // The result is that of the last acknowledge, and 0 when no value lay in the ranges.
    for (int64_t v : values)
        if (inRanges(f.ranges, v)) result = catchAlarmEventIn(static_cast<int32_t>(v), f.code, relay);
    return result;
}

// Several filters: the unacknowledged items that lie in every one.
int acknowledgeByFilters(const AckFilter *filters, int count, AckRelay *relay) {
    AlarmingService *svc = getNLockMyAlarmingPtr();
    if (svc == nullptr) return -1308;
    const int level = historyCount(svc);
    HistoryAlarmItem *copy = nullptr;
    if (level > 0) {
        // The events below need the lock released, and the history may move meanwhile. The copy
        // keeps the selection stable, and acknowledging by item id finds each item wherever it
        // stands by then.
        copy = static_cast<HistoryAlarmItem *>(SCADA_Alloc(static_cast<size_t>(level) * sizeof(HistoryAlarmItem)));
        if (copy == nullptr) {
            unLockMyAlarmingPtr();
            logAlrError("ackAlarm malloc Error: alarmHistoryRingBufferAckCopy == NULL!\n");
            return 0;
        }
        std::memcpy(static_cast<void *>(copy), svc->alarmHistoryRingBuffer,
                    static_cast<size_t>(level) * sizeof(HistoryAlarmItem));
    }
    unLockMyAlarmingPtr();
    int result = 0;
    for (int i = 0; i < level; ++i) {
        const HistoryAlarmItem &it = copy[i];
        if (it.ackFlag != 0) continue;
        bool match = true;
        // The filters are joined by "and", and the first that fails ends the test. A filter with
        // an empty list lets everything pass.
        for (int k = 0; k < count && match; ++k)
            match = V_size(filters[k].ranges) == 0 || inRanges(filters[k].ranges, filters[k].itemValue(it));
        if (match) result = catchAlarmEventIn(static_cast<int32_t>(it.itemId), ALR_EVT_ACK_ITEM, relay);
    }
    if (copy != nullptr) SCADA_Free(copy);
    return result;
}

void writeShortAnswer(char *answer, size_t size, const char *text) {
    // Callers that want no answer pass null.
    if (answer != nullptr) copyText(answer, size, text);
}

} // namespace

void ackAlarm(const CGIAlrTrdQuery *query, char *answer, size_t answerSize) {
    if (query == nullptr) return;
    int result = 0;
    const int kind = query->reqKind;
    AckRelay relay; // one request
    if (kind == 0) {
        // The alarm number has priority over the item, and the item over `all`. A request that
        // names none of them changes nothing and is answered as done.
        if (query->alrType != -1)
            result = catchAlarmEventIn(query->alrType, ALR_EVT_ACK_TYPE, &relay);
        else if (query->itemId != -1)
            result = catchAlarmEventIn(query->itemId, ALR_EVT_ACK_ITEM, &relay);
        else if (query->all >= 1)
            result = catchAlarmEventIn(0, ALR_EVT_ACK_ALL, &relay);
    } else if (kind == 3) {
        AckFilter filters[7];
        int n = activeFilters(query, filters);
        // Without any range filter a request of kind 3 acknowledges everything.
        if (n == 0)
            result = catchAlarmEventIn(0, ALR_EVT_ACK_ALL, &relay);
        else if (n == 1)
            result = acknowledgeByOneFilter(filters[0], &relay);
        else
            result = acknowledgeByFilters(filters, n, &relay);
    } else {
        return;
    }
    // Codes of -1000 and lower are errors and go to the client as a decimal text; other results
    // count as success.
    if (result <= -1000) {
        char code[16];
        std::snprintf(code, sizeof code, "%i", result);
        writeShortAnswer(answer, answerSize, code);
        alrErrorf("ackAlarm error = [%i] \n", result);
        return;
    }
    writeShortAnswer(answer, answerSize, kind == 0 ? "Done" : "0");
    // The copy is refreshed at once, so the client's next list shows the acknowledge without
    // waiting for a logger cycle.
    if (app.alarm_copy_enable == 1) {
        AlarmingService *svc = getNLockMyAlarmingPtr();
        if (svc != nullptr) {
            refreshClientCopy(svc);
            unLockMyAlarmingPtr();
        }
    }
}

void delAlarm(const CGIAlrTrdQuery *query, char *answer, size_t answerSize) {
    if (query == nullptr) return;
    int result = 0;
    // The same priority as for acknowledges. Each delete becomes an event in the log and a change
    // of the status number.
    if (query->alrType != -1)
        result = catchAlarmEvent(query->alrType, ALR_EVT_DEL_TYPE);
    else if (query->itemId != -1)
        result = catchAlarmEvent(query->itemId, ALR_EVT_DEL_ITEM);
    else if (query->all >= 1)
        result = catchAlarmEvent(-1, ALR_EVT_DEL_ALL);
    if (result <= -1000) {
        char code[16];
        std::snprintf(code, sizeof code, "%i", result);
        writeShortAnswer(answer, answerSize, code);
        alrErrorf("delAlarm error = [%i] \n", result);
        return;
    }
    writeShortAnswer(answer, answerSize, query->reqKind == 3 ? "0" : "Done");
}

// =============================================================================
// Event log files
// =============================================================================

namespace {

// The common beginning of all event log paths, up to 260 characters. An empty text means that no
// files are written.
char g_AlarmLoggerStartFileName[261];
uint32_t g_AlarmEventWriteMode = 0;
char g_AlarmWriteToDiskPPO_Name[256];
uint32_t g_AlarmWriteDiskPPO_PreviousValue = 0;
// False until the PPO has been read once. The first value only sets the mark for comparison, as it
// is not a change.
bool g_writeDiskPpoPrimed = false;
bool g_tmInitialised = false;
// A write that failed is reported once until a write succeeds again.
bool g_writeFailureReported = false;

constexpr int kMaxFileIndex = 99999;

// The path of the event log file of an index.
bool eventFilePath(int index, char *out, size_t size) {
    if (g_AlarmLoggerStartFileName[0] == '\0' || index < 0) return false;
    // Index 3 gives a path ending in "AlrEvtLog_3.txt". A path that does not fit is refused, since
    // a cut one would name another file.
    int n = std::snprintf(out, size, "%s%d.txt", g_AlarmLoggerStartFileName, index);
    return n > 0 && static_cast<size_t>(n) < size;
}

// Creates the file empty (or empties it); never through a folder or device.
bool createEmpty(const char *path) {
    FILE *f = Korvid_fopenRegular(path, "w");
    if (f == nullptr) return false;
    // The result of fclose counts too, because an error can show up as late as the closing.
    return std::fclose(f) == 0;
}

// The header of a format-3 file: the time zero-padded to 13 digits, so the
// header keeps its 19 bytes and rewriting it never moves the events.
std::string headerLine(uint64_t timeMs) {
    char line[48];
    // A typical line is "3;11;1700000000123" with its line feed: 1, 1, 2, 1, 13 and 1 bytes make
    // 19.
    std::snprintf(line, sizeof line, "%i;%i;%013llu\n", 3, 11, static_cast<unsigned long long>(timeMs));
    return line;
}

// Numbers separated by ';' from the start of a line (each as a signed
// 64-bit decimal); the count read.
int parseNumericFields(const char *line, int max, int64_t *out) {
    const char *p = line;
    int n = 0;
    while (n < max) {
        while (*p == ' ' || *p == '\t') ++p;
        char *end = nullptr;
        errno = 0;
        long long v = std::strtoll(p, &end, 10);
        // Reading stops at the first thing that is no number, so "3;11;x" gives 2. A last number
        // without a ';' still counts.
        if (end == p) break;
        out[n++] = v;
        p = end;
        if (*p != ';') break;
        ++p;
    }
    return n;
}

struct FileHeader {
    int fields; // numeric fields read (a header needs three)
    int format;
    uint64_t time;
};

// The field count tells the cases apart for the caller: 3 is a header, 0 to 2 an incomplete one,
// and -1 three numbers without the 11 in the second place.
FileHeader parseHeader(const char *line) {
    int64_t v[3] = {0, 0, 0};
    FileHeader h{parseNumericFields(line, 3, v), 0, 0};
    if (h.fields == 3) {
        h.format = v[1] == 11 ? saturateInt(v[0]) : 0;
        h.time = v[2] > 0 ? static_cast<uint64_t>(v[2]) : 0;
    }
    if (h.fields == 3 && v[1] != 11) h.fields = -1; // three fields, but no header
    return h;
}

// The header time of a file in ms, or false when it has no header.
bool headerTimeMs(const char *path, uint64_t *timeMs) {
    // The start of the service compares these times to find the newest file. Format 1 counts in
    // seconds, so 1700000000 becomes 1700000000000; a time too large for that ends at the highest
    // value instead of wrapping to a small one.
    FILE *f = Korvid_fopenRegular(path, "r");
    if (f == nullptr) return false;
    std::string line;
    bool got = readLine(f, line);
    std::fclose(f);
    if (!got) return false;
    FileHeader h = parseHeader(line.c_str());
    if (h.fields != 3) return false;
    *timeMs = h.format == 1 ? (h.time > UINT64_MAX / 1000 ? UINT64_MAX : h.time * 1000) : h.time;
    return true;
}

bool writeAll(int fd, const char *data, size_t size, off_t offset) {
    // pwrite may write less than asked, so the rest follows at its own offset. An interrupted call
    // is repeated; a result of 0 counts as a failure, because the loop could not end otherwise.
    while (size > 0) {
        ssize_t n = pwrite(fd, data, size, offset);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        size -= static_cast<size_t>(n);
        offset += n;
    }
    return true;
}

// Writes a whole file through a temporary file in its folder, synced and
// renamed over the old one. `rest` (when given) copies the bytes of an open
// file from an offset between the header and the data.
bool writeWholeFile(const char *path, const std::string &header, int restFd, off_t restFrom, off_t restTo,
                    const char *data, size_t dataSize) {
    char temp[340];
    // The temporary file lies in the same folder, as rename works only within one file system.
    int n = std::snprintf(temp, sizeof temp, "%s.tmp", path);
    if (n <= 0 || static_cast<size_t>(n) >= sizeof temp) return false;
    FILE *f = Korvid_fopenRegular(temp, "w");
    if (f == nullptr) return false;
    const int fd = fileno(f);
    // Writes go to the descriptor at explicit offsets and past the buffer of `f`, which serves for
    // opening and closing only.
    bool ok = writeAll(fd, header.data(), header.size(), 0);
    off_t at = static_cast<off_t>(header.size());
    char chunk[8192];
    // Without a file to copy from, restFd is -1 and the loop is skipped.
    for (off_t from = restFrom; ok && restFd >= 0 && from < restTo;) {
        size_t want = static_cast<size_t>(restTo - from) < sizeof chunk ? static_cast<size_t>(restTo - from)
                                                                           : sizeof chunk;
        ssize_t got = pread(restFd, chunk, want, from);
        if (got < 0 && errno == EINTR) continue;
        // An early end of the old file also counts as a failure, since its events would be missing
        // in the new one.
        if (got <= 0) {
            ok = false;
            break;
        }
        ok = writeAll(fd, chunk, static_cast<size_t>(got), at);
        at += got;
        from += got;
    }
    // Synced before the rename, so that after a power failure the name leads to either the old
    // file or the complete new one.
    ok = ok && writeAll(fd, data, dataSize, at) && fsync(fd) == 0;
    // fclose stands first in the expression, so the file is closed even after a failure.
    ok = std::fclose(f) == 0 && ok;
    if (ok) ok = std::rename(temp, path) == 0;
    if (!ok) std::remove(temp);
    return ok;
}

void reportWriteFailure(const char *path) {
    // Otherwise a full or missing disk would add a line in every cycle of the manager.
    if (g_writeFailureReported) return;
    g_writeFailureReported = true;
    alrErrorf("alarm event log file [%s] can't be written so the events stay buffered\n", path);
}

// Writes the RAM buffer into the current file of the ring (moving on to the
// next one when it would grow beyond the size limit): the events first,
// then the header that makes them visible, then a sync. A failure cuts the
// file back and keeps the events buffered for the next cycle.
bool writeEventBuffer(AlarmingEventLogFilesMgr *m) {
    // The caller holds the manager's lock and has seen that the buffer exists and is not empty.
    AlarmingEventLogRamBuffer *b = m->m_AlarmingTempRAMBufPtr;
    const uint32_t n = b->count;
    char path[320];
    if (!eventFilePath(m->currentIndex, path, sizeof path)) {
        reportWriteFailure(g_AlarmLoggerStartFileName);
        return false;
    }
    FILE *probe = Korvid_fopenRegular(path, "r");
    if (probe == nullptr) {
        // Only a missing file is created. One that exists but cannot be opened is left alone, and
        // the events wait.
        if (errno != ENOENT) {
            reportWriteFailure(path);
            return false;
        }
        createEmpty(path);
    } else {
        struct stat st;
        int64_t size = fstat(fileno(probe), &st) == 0 ? static_cast<int64_t>(st.st_size) : 0;
        std::fclose(probe);
        // With a limit of 1 KB, a file of 900 bytes and 200 new ones come to 1100, more than 1024,
        // so the next file is taken. An empty file is not passed over, or a large buffer would
        // find no place.
        if (size > 0 && size + static_cast<int64_t>(n) > static_cast<int64_t>(m->maxSizeKb) * 1024) {
            // Behind the highest index the ring starts again at 0.
            m->currentIndex = m->currentIndex >= m->highestIndex ? 0 : m->currentIndex + 1;
            if (!eventFilePath(m->currentIndex, path, sizeof path)) {
                reportWriteFailure(g_AlarmLoggerStartFileName);
                return false;
            }
            // The next file holds the oldest events of the ring; they are given up here.
            createEmpty(path);
        }
    }
    FILE *f = Korvid_fopenRegular(path, "r+");
    if (f == nullptr) {
        reportWriteFailure(path);
        return false;
    }
    const int fd = fileno(f);
    struct stat st;
    // Remembered for the way back: a failed write cuts the file to this size.
    const off_t oldSize = fstat(fd, &st) == 0 ? st.st_size : 0;
    const std::string header = headerLine(wallNowMs());
    bool ok;
    // The first write into an empty file sets header and events together, with one sync for both.
    if (oldSize == 0) {
        ok = writeAll(fd, header.data(), header.size(), 0) && writeAll(fd, b->bytes, n, static_cast<off_t>(header.size())) &&
             fsync(fd) == 0;
    } else {
        char first[64];
        ssize_t got = pread(fd, first, sizeof first - 1, 0);
        first[got > 0 ? got : 0] = '\0';
        const char *lf = std::strchr(first, '\n');
        const size_t firstLen = lf != nullptr ? static_cast<size_t>(lf - first) + 1 : 0;
        const bool isHeader = firstLen > 0 && parseHeader(first).fields == 3;
        // Events are appended and synced before the header gets the new time. If the power fails
        // in between, the old header still stands and the file is readable. The header's time is
        // what marks the current file at the next start.
        if (isHeader && firstLen == header.size()) {
            ok = writeAll(fd, b->bytes, n, oldSize) && fsync(fd) == 0 &&
                 writeAll(fd, header.data(), header.size(), 0) && fsync(fd) == 0;
        } else {
            // A header of another length: the file is written anew.
            ok = writeWholeFile(path, header, fd, isHeader ? static_cast<off_t>(firstLen) : 0, oldSize, b->bytes, n);
        }
    }
    // Removes events that were written in part, as half a line would count as a corrupted file
    // when it is read.
    if (!ok && ftruncate(fd, oldSize) != 0) ok = false;
    if (std::fclose(f) != 0) ok = false;
    if (!ok) {
        reportWriteFailure(path);
        return false;
    }
    g_writeFailureReported = false;
    // The buffer is emptied only after everything went through, so a failed write loses nothing.
    b->count = 0;
    b->bytes[0] = '\0';
    return true;
}

// An event line of format 3, at most 1023 characters; line breaks of the
// text become blanks, so one event never becomes two lines.
int formatEventLine(char *line, size_t size, int32_t value, int code, uint64_t timeMs, const AlrGroupFields &g,
                    const char *text) {
    char clean[ALR_TEXT_SIZE];
    copyText(clean, sizeof clean, text);
    for (char *c = clean; *c != '\0'; ++c)
        if (*c == '\r' || *c == '\n') *c = ' ';
    // The alarm number is written as an unsigned 32-bit number, so -1 appears as 4294967295;
    // parseEventLine turns it back.
    int n = std::snprintf(line, size, "%lu;%i;%llu;%i;%i;%i;%i;%i;%i;%i;%i;%i;%i;%i;%s;\n",
                          static_cast<unsigned long>(static_cast<uint32_t>(value)), code,
                          static_cast<unsigned long long>(timeMs), g.group, g.group2, g.group3, g.prio, g.group4,
                          g.group5, g.group6, g.group7, g.group8, g.group9, g.group10, clean);
    if (n < 0) return 0;
    // snprintf returns the length it would have needed. The caller copies this many bytes, so a
    // cut line must report what is really there.
    return static_cast<size_t>(n) < size ? n : static_cast<int>(size) - 1;
}

// One event line of format 3: fourteen numbers, each followed by ';', then
// the text (at least its closing ';').
struct EventLine {
    int32_t value;
    int code;
    uint64_t timeMs;
    AlrGroupFields groups;
    char text[ALR_TEXT_SIZE];
};

bool parseEventLine(const char *line, EventLine *e) {
    int64_t v[14];
    const char *p = line;
    for (int k = 0; k < 14; ++k) {
        while (*p == ' ' || *p == '\t') ++p;
        char *end = nullptr;
        errno = 0;
        // The time in the third field is unsigned, all other fields are signed. errno is reset for
        // each number, because strtoll sets it on overflow and does not clear it.
        long long x = k == 2 ? static_cast<long long>(std::strtoull(p, &end, 10)) : std::strtoll(p, &end, 10);
        if (end == p || *end != ';' || errno == ERANGE) return false;
        v[k] = x;
        p = end + 1;
    }
    // Something has to follow the fourteenth ';', at least the one that closes an empty text. A
    // line cut at this point is refused.
    if (*p == '\0') return false;
    // The range takes in signed and unsigned 32-bit numbers, so old and new ways of writing a
    // negative number both pass.
    if (v[0] < -2147483648LL || v[0] > 4294967295LL) return false;
    for (int k = 3; k < 14; ++k)
        if (v[k] < -2147483648LL || v[k] > 2147483647LL) return false;
    if (v[1] < -2147483648LL || v[1] > 2147483647LL) return false;
    // Cast through 32 unsigned bits, so 4294967295 becomes -1 again.
    e->value = static_cast<int32_t>(static_cast<uint32_t>(v[0]));
    e->code = static_cast<int>(v[1]);
    e->timeMs = static_cast<uint64_t>(v[2]);
    int32_t g[11];
    for (int k = 0; k < 11; ++k) g[k] = static_cast<int32_t>(v[3 + k]);
    e->groups = AlrGroupFields{g[0], g[1], g[2], g[3], g[4], g[5], g[6], g[7], g[8], g[9], g[10]};
    // The text is taken to the end of the line, and a ';' is removed when the first one found is
    // also the last character.
    copyText(e->text, sizeof e->text, p);
    char *semicolon = std::strchr(e->text, ';');
    if (semicolon != nullptr && semicolon[1] == '\0') *semicolon = '\0';
    return true;
}

// A replayed event: item acknowledges are not replayed (item ids start anew
// at every start); acknowledges of all or by group need no state test; the
// others are applied when they change the definition's state.
void replayEvent(AlarmingService *svc, const EventLine &e) {
    if (e.code == ALR_EVT_ACK_ITEM) return;
    const bool stateless = e.code == ALR_EVT_ACK_ALL || (e.code >= ALR_EVT_ACK_GROUP && e.code <= ALR_EVT_ACK_GROUP4);
    // A result other than 1 covers repetitions as well as unknown numbers, so events of alarms
    // that are no longer configured do not enter the history.
    if (!stateless && checkLastLoggedEvent(svc, e.value, e.code, e.groups.group4) != 1) return;
    updateHistory(svc, e.value, e.code, e.timeMs, &e.groups, e.text);
    updateDefOverview(svc, e.value, e.code, e.timeMs, &e.groups, e.text);
}

void corruptedFile(int index) {
    log_append_int(0,
                   "alarming updateAlarmModuleWithEventslogFiles corrupted file so stops parsing for "
                   "alarmeventlogfileindex : %i.\n",
                   index);
}

// Complete event lines with their line feed, the oldest in front.
typedef std::deque<std::string> CarryList;

// Fills `buffer` from the carry list while header, buffer and the next line
// stay below the byte limit; false once a line did not fit.
bool takeCarried(CarryList &carry, std::string &buffer, size_t headerSize, int64_t limit) {
    while (!carry.empty()) {
        // Stops at the first line that does not fit, even if a shorter one behind it would, to
        // keep the events in order.
        if (static_cast<int64_t>(headerSize + buffer.size() + carry.front().size()) >= limit) return false;
        buffer += carry.front();
        carry.pop_front();
    }
    return true;
}

// Rewrites a file of format 1 or 2 as format 3 (eleven integers, the ones
// that format 2 carries first, and an empty text); lines beyond the size
// limit join the carry list for the next files. False when the file is
// passed over.
bool convertOldFile(const char *path, int format, int64_t limit, CarryList &carry) {
    // Without a valid size limit no line would fit, and the old file would be rewritten without
    // its events. It is passed over and left as it is.
    if (limit <= 0) {
        logAlrError("updateAlarmModuleWithEventslogFiles error log file version < 3 after convertions !\n");
        return false;
    }
    const std::string header = headerLine(wallNowMs());
    std::string buffer;
    // Lines carried from earlier files are older than those of this file, so they are placed in
    // front.
    bool full = !takeCarried(carry, buffer, header.size(), limit);
    FILE *f = Korvid_fopenRegular(path, "r");
    if (f == nullptr) return false;
    std::string line;
    // Reads past the old header; the new one was built above.
    readLine(f, line);
    while (readLine(f, line)) {
        int64_t v[7];
        int n = parseNumericFields(line.c_str(), 7, v);
        // Each format needs number, code and time at least. A shorter line ends the conversion,
        // and the lines before it are kept.
        if (n < 3) {
            logAlrError(format == 1 ? "updateAlarmModuleWithEventslogFiles error in convert alr version 1 to 3 during "
                                      "read file from version 1!\n"
                                    : "updateAlarmModuleWithEventslogFiles error in convert alr version 2 to 3 during "
                                      "read file from version 2!\n");
            break;
        }
        if (format == 2 && n < 7) continue;
        uint64_t t = v[2] > 0 ? static_cast<uint64_t>(v[2]) : 0;
        // Format 1 counts in seconds, the new format in milliseconds.
        if (format == 1) t = t > UINT64_MAX / 1000 ? UINT64_MAX : t * 1000;
        int32_t g[4] = {0, 0, 0, 0};
        if (format == 2)
            for (int k = 0; k < 4; ++k) g[k] = saturateInt(v[3 + k]);
        char out[200];
        // An old line "7;1;1700000000" becomes "7;1;1700000000000" with eleven zeros for the
        // groups and an empty text.
        std::snprintf(out, sizeof out, "%lu;%i;%llu;%i;%i;%i;%i;0;0;0;0;0;0;0;;\n",
                      static_cast<unsigned long>(static_cast<uint32_t>(v[0])), saturateInt(v[1]),
                      static_cast<unsigned long long>(t), g[0], g[1], g[2], g[3]);
        // Once a line did not fit, all later ones go to the carry list too, otherwise a short line
        // could overtake a long one.
        if (!full && static_cast<int64_t>(header.size() + buffer.size() + std::strlen(out)) < limit)
            buffer += out;
        else {
            full = true;
            carry.push_back(out);
        }
    }
    std::fclose(f);
    // A failed rewrite leaves the old file in place. The caller opens the file again and tests its
    // format, and so notices it.
    if (!writeWholeFile(path, header, -1, 0, 0, buffer.data(), buffer.size()))
        alrErrorf("alarm event log file [%s] could not be converted\n", path);
    return true;
}

// Replays one event log file; 0, or -1332 for a corrupted file.
int replayFile(AlarmingService *svc, AlarmingEventLogFilesMgr *m, int index, CarryList &carry) {
    char path[320];
    if (!eventFilePath(index, path, sizeof path)) return 0;
    FILE *f = Korvid_fopenRegular(path, "r");
    // A missing file is normal while the ring has not been filled once.
    if (f == nullptr) return 0;
    std::string line;
    // An empty file holds no events and is no error; clearing the log leaves such files.
    if (!readLine(f, line)) {
        std::fclose(f);
        return 0;
    }
    FileHeader h = parseHeader(line.c_str());
    // A header with fewer than three numbers points to damage and ends the whole replay, while a
    // first line of another kind only passes this file over.
    if (h.fields >= 0 && h.fields < 3) {
        std::fclose(f);
        corruptedFile(index);
        return -1332;
    }
    if (h.fields < 0) {
        std::fclose(f);
        logAlrError("updateAlarmModuleWithEventslogFiles error log file version < 3 after convertions !\n");
        return 0;
    }
    if (h.format == 1 || h.format == 2) {
        std::fclose(f);
        // The conversion opens the path itself and replaces the file, so the handle is closed
        // before and a new one opened behind it.
        if (!convertOldFile(path, h.format, static_cast<int64_t>(m->maxSizeKb) * 1024, carry)) return 0;
        f = Korvid_fopenRegular(path, "r");
        if (f == nullptr || !readLine(f, line) || parseHeader(line.c_str()).format != 3) {
            if (f != nullptr) std::fclose(f);
            logAlrError("updateAlarmModuleWithEventslogFiles error log file version < 3 after convertions !\n");
            return 0;
        }
    } else if (h.format != 3) {
        std::fclose(f);
        corruptedFile(index);
        return -1332;
    }
    int result = 0;
    EventLine e;
    while (readLine(f, line)) {
        // The events before the damaged line have been applied and stay; nothing behind it is
        // read.
        if (!parseEventLine(line.c_str(), &e)) {
            corruptedFile(index);
            result = -1332;
            break;
        }
        replayEvent(svc, e);
    }
    std::fclose(f);
    return result;
}

// Lines carried beyond the converted files go to the next files of the ring,
// each file visited once at most.
void writeCarriedLines(AlarmingService *svc, AlarmingEventLogFilesMgr *m, CarryList &carry) {
    const int64_t limit = static_cast<int64_t>(m->maxSizeKb) * 1024;
    // The number of visits is limited to the number of files, so the ring is passed at most once
    // and does not overwrite the lines it just placed.
    for (int visits = 0; !carry.empty() && visits <= m->highestIndex; ++visits) {
        const std::string header = headerLine(wallNowMs());
        // A line that does not fit even into an empty file would stay in front for ever, so it is
        // dropped with a message.
        if (static_cast<int64_t>(header.size() + carry.front().size()) >= limit) {
            alrErrorf("alarm event line too long for the event log files so it is dropped [ %s ]\n",
                      carry.front().c_str());
            carry.pop_front();
            continue;
        }
        // Moves on through the ring as a normal write does; the old content of the file is
        // replaced.
        m->currentIndex = m->currentIndex >= m->highestIndex ? 0 : m->currentIndex + 1;
        char path[320];
        std::string buffer;
        takeCarried(carry, buffer, header.size(), limit);
        if (!eventFilePath(m->currentIndex, path, sizeof path) ||
            !writeWholeFile(path, header, -1, 0, 0, buffer.data(), buffer.size()))
            break;
        CarryList none;
        // These events were held back when their old file was replayed, so they are applied now.
        // The file is in format 3 already, and the second carry list stays empty.
        replayFile(svc, m, m->currentIndex, none);
    }
    if (!carry.empty())
        alrErrorf("updateAlarmModuleWithEventslogFiles %i converted event lines found no room in the event log "
                  "files\n",
                  static_cast<int>(carry.size()));
}

} // namespace

void TM_initAlarming(const char *loggerPath, uint32_t writeMode, const char *writeDiskPpo) {
    // Belongs before AL_init: it sets the path where AL_init looks for the newest file and the
    // history size that is allocated there. Later calls do nothing.
    if (g_tmInitialised) return;
    g_tmInitialised = true;
    // Counting stops at 262, enough to see that a path is longer than 260. Such a path is not cut,
    // and the default folder is used instead.
    const size_t len = loggerPath != nullptr ? strnlen(loggerPath, 262) : 0;
    int whole;
    if (len >= 1 && len <= 260) {
        whole = Korvid_makePathSimple(g_AlarmLoggerStartFileName, sizeof g_AlarmLoggerStartFileName, loggerPath,
                                      "AlrEvtLog_", "");
        Korvid_CreateRecursiveDirectory(loggerPath, static_cast<int>(len));
        log_append(0, "Alarm start file name: '%s' (Custom Value)\n", g_AlarmLoggerStartFileName);
    } else {
        char folder[261];
        whole = Korvid_makePathSimple(folder, sizeof folder, HMI_GetDir(), "KorvidAlrTrd/AlrEventLogs", "");
        if (whole) Korvid_CreateRecursiveDirectory(folder, static_cast<int>(std::strlen(folder)));
        whole = whole && Korvid_makePathSimple(g_AlarmLoggerStartFileName, sizeof g_AlarmLoggerStartFileName, folder,
                                               "AlrEvtLog_", "");
        log_append(0, "Alarm start file name: '%s' (Default)\n", g_AlarmLoggerStartFileName);
    }
    if (!whole) {
        // A cut prefix would put the files elsewhere: none are written.
        logAlrError("Alarm event log folder name too long so no event log files are written\n");
        g_AlarmLoggerStartFileName[0] = '\0';
    }
    // A history size of 0 means that none was set.
    if (app.alarm_history_size == 0) app.alarm_history_size = 1000;
    alrTracef(0, "Maximum Alarm History Size; '%u' \n", app.alarm_history_size);
    g_AlarmEventWriteMode = writeMode;
    alrTracef(0, "Alarm Event Write Mode: '%i'\n", static_cast<int>(writeMode));
    // An empty name switches off the writing on change of a PPO.
    copyText(g_AlarmWriteToDiskPPO_Name, sizeof g_AlarmWriteToDiskPPO_Name, writeDiskPpo);
    if (g_AlarmWriteToDiskPPO_Name[0] != '\0')
        log_append(0, "Alarm Write To Disk PPO: '%s'\n", g_AlarmWriteToDiskPPO_Name);
}

const char *AM_getAlarmLoggerStartFilename(void) { return g_AlarmLoggerStartFileName; }

int initMyAlarmingEventLogFilesMgrPtr(int first, AlarmingEventLogFilesMgr *manager) {
    if (manager == nullptr) return -1315;
    // On the first call the limits and the RAM buffer are set up; every call empties the buffer
    // and looks for the current file. Limits from the configuration survive a reinitialisation
    // until the list is registered again.
    if (first == 1) {
        g_writeDiskPpoPrimed = false;
        manager->highestIndex = 9;
        // The value -1 keeps the manager from writing before the configuration has given a size.
        manager->maxSizeKb = -1;
        if (manager->m_AlarmingTempRAMBufPtr == nullptr) {
            manager->m_AlarmingTempRAMBufPtr =
                static_cast<AlarmingEventLogRamBuffer *>(SCADA_Alloc(sizeof(AlarmingEventLogRamBuffer)));
            if (manager->m_AlarmingTempRAMBufPtr == nullptr)
                logAlrError("initMyAlarmingEventLogFilesMgrPtr malloc Error: pTemp->m_AlarmingTempRAMBufPtr == "
                            "NULL!\n");
            else
                std::memset(static_cast<void *>(manager->m_AlarmingTempRAMBufPtr), 0,
                            sizeof *manager->m_AlarmingTempRAMBufPtr);
        }
    }
    manager->currentIndex = 0;
    manager->flushRequest = 0;
    if (manager->m_AlarmingTempRAMBufPtr != nullptr) {
        // Events that have not been written are dropped here, which is why restartAlarming asks
        // for a flush first.
        manager->m_AlarmingTempRAMBufPtr->count = 0;
        manager->m_AlarmingTempRAMBufPtr->bytes[0] = '\0';
    }
    uint64_t newest = 0;
    bool found = false;
    // The file with the newest header time becomes the current one, as each write renews the
    // header. The search ends at the first index without a file; equal times keep the lower index.
    for (int index = 0; index <= kMaxFileIndex; ++index) {
        char path[320];
        if (!eventFilePath(index, path, sizeof path)) break;
        FILE *f = Korvid_fopenRegular(path, "r");
        if (f == nullptr) break;
        std::fclose(f);
        uint64_t t = 0;
        // Files without a valid header cannot be the newest and are passed over.
        if (!headerTimeMs(path, &t)) continue;
        if (!found || t > newest) {
            newest = t;
            found = true;
            manager->currentIndex = index;
        }
    }
    return 1;
}

AlarmingEventLogFilesMgr *getNLockMyAlarmingEventLogFilesMgrPtr(void) {
    // Threads that hold the service's lock take this one inside it, when they log an event. The
    // reverse order must not occur: whoever holds this lock has to release it before asking for
    // the service.
    if (m_AlarmingEventLogFilesMgrPtr == nullptr) return nullptr;
    if (!takeLock(hALR_EvtLogFileMgerMutex,
                  "getNLockMyAlarmingEventLogFilesMgrPtr Mutex object was not released by owner thread until "
                  "terminate so returns NULL\n",
                  "getNLockMyAlarmingEventLogFilesMgrPtr Mutex object Timed-out so returns NULL\n",
                  "getNLockMyAlarmingEventLogFilesMgrPtr Mutex wait failed with unknown error NULL\n"))
        return nullptr;
    return m_AlarmingEventLogFilesMgrPtr;
}

void unLockMyAlarmingEventLogFilesMgrPtr(void) { SYS_unlockMutex(hALR_EvtLogFileMgerMutex); }

int alarmEventLogger(AlarmingService *service, int32_t value, int code, uint64_t timeMs,
                     const AlrGroupFields *groups, const char *text) {
    // Puts an event into the RAM buffer and leaves the writing to the manager's thread, so the
    // caller does not wait for the disk. Without that thread the buffer would only fill up, so the
    // event is refused.
    if (Handle_Of_AlrLogFilesMgrThread.load() == 0) {
        logAlrError("Handle_Of_AlrLogFilesMgrThread NULL in alarmEventLogger\n");
        return -1314;
    }
    // Raised before the event is stored, so the status number moves even when the buffer refuses
    // it.
    incrAlarmingStatusInt(service);
    char line[1024];
    // Formatted before the manager's lock is taken, to hold it no longer than the copying needs.
    const int len = formatEventLine(line, sizeof line, value, code, timeMs, groupsOrNone(groups), text);
    AlarmingEventLogFilesMgr *mgr = getNLockMyAlarmingEventLogFilesMgrPtr();
    if (mgr == nullptr) {
        logAlrError("AlarmingEventLogFilesMgrPtr NULL in alarmEventLogger\n");
        return -1315;
    }
    int result = 0;
    AlarmingEventLogRamBuffer *b = mgr->m_AlarmingTempRAMBufPtr;
    if (b == nullptr) {
        alrErrorf("%s[ %s ]\n", "alarmEventLogger can't log event in RAM Buffer Null", line);
        result = -1330;
    } else if (b->count + static_cast<uint32_t>(len) >= ALR_EVT_RAM_BUFFER_SIZE) {
        // An event enters the buffer as a whole line or not at all, so the file never gets half a
        // line from here. The caller may try again after the next write.
        alrErrorf("alarmEventLogger can't log event in RAM buffer Full[ %s ]\n", line);
        result = -1330;
    } else {
        // Only `count` tells how much of the buffer is valid; no terminator is written.
        std::memcpy(b->bytes + b->count, line, static_cast<size_t>(len));
        b->count += static_cast<uint32_t>(len);
    }
    unLockMyAlarmingEventLogFilesMgrPtr();
    return result;
}

int checkIfSpecialWriteToDiskPPOChanged(void) {
    if (g_AlarmWriteToDiskPPO_Name[0] == '\0') return 0;
    char value[256];
    // An unreadable value is no change, so a lost connection does not cause a write.
    if (AlrTrd_ReadPPOVal(g_AlarmWriteToDiskPPO_Name, value) != 1) return 0;
    const char *p = skipBlanks(value);
    char *end = nullptr;
    errno = 0;
    unsigned long long v = std::strtoull(p, &end, 10);
    if (end == p) return 0;
    // The lower 32 bits are compared; that is enough to notice a change of a counter.
    const uint32_t current = static_cast<uint32_t>(v);
    if (!g_writeDiskPpoPrimed) {
        g_writeDiskPpoPrimed = true;
        g_AlarmWriteDiskPPO_PreviousValue = current;
        return 0;
    }
    if (current == g_AlarmWriteDiskPPO_PreviousValue) return 0;
    // Stored at once, so one change gives 1 a single time.
    g_AlarmWriteDiskPPO_PreviousValue = current;
    return 1;
}

void ALR_logFilesMgrCycle(int final) {
    // Read before the manager's lock is taken, so a slow driver does not keep others from logging
    // events.
    const bool changed = checkIfSpecialWriteToDiskPPOChanged() == 1;
    AlarmingEventLogFilesMgr *mgr = getNLockMyAlarmingEventLogFilesMgrPtr();
    if (mgr == nullptr) {
        logAlrError("AlarmingEventLogFilesMgrPtr NULL in AlrLogFilesMger loop \n");
        return;
    }
    const uint32_t n = mgr->m_AlarmingTempRAMBufPtr != nullptr ? mgr->m_AlarmingTempRAMBufPtr->count : 0;
    // A buffer of 950 bytes or more is written in any mode, so it does not run full. A smaller one
    // waits for a reason: write mode 1, a change of the PPO, a flush request or the end of the
    // thread.
    const bool write =
        n > 949 || (n > 0 && (g_AlarmEventWriteMode == 1 || changed || mgr->flushRequest == 1 || final != 0));
    if (write && mgr->maxSizeKb != -1) writeEventBuffer(mgr);
    // Cleared even when there was nothing to write or the write failed, because restartAlarming
    // waits for exactly this.
    if (mgr->flushRequest == 1) mgr->flushRequest = 0;
    unLockMyAlarmingEventLogFilesMgrPtr();
}

uint32_t ALR_managerSleepMs(uint64_t nowMs, uint64_t cycleStartMs) {
    // Keeps the cycles about 300 ms apart. After 100 ms of work 200 remain, after 290 ms the rest
    // is raised from 10 to 20, and a longer cycle is followed by 20 ms as well.
    if (nowMs <= cycleStartMs) return 300;
    const uint64_t passed = nowMs - cycleStartMs;
    if (passed < 300) return 300 - passed < 20 ? 20u : static_cast<uint32_t>(300 - passed);
    return 20;
}

void *AlrLogFilesMgrThreadFunction(void *) {
    // AL_init has to run before this thread is started; the first missing object is named in the
    // log and the thread ends.
    const char *missing = m_AlarmingPtr == nullptr
                              ? "Critical Error: m_AlarmingPtr is null AlrLogFilesMgrThreadFunction()!!!\n"
                          : m_AlarmingEventLogFilesMgrPtr == nullptr
                              ? "Critical Error: m_AlarmingEventLogFilesMgrPtr is null AlrLogFilesMgrThreadFunction()!!!\n"
                          : m_CGIAlrTrdQueryPtr == nullptr
                              ? "Critical Error: m_CGIAlrTrdQueryPtr is null AlrLogFilesMgrThreadFunction()!!!\n"
                              : nullptr;
    if (missing != nullptr) {
        logAlrError(missing);
        Handle_Of_AlrLogFilesMgrThread.store(0);
        return nullptr;
    }
    // From here on the logger thread may begin, as events find a buffer and a thread that writes
    // them.
    ALRLOGFILESMGR_running.store(1);
    lastAlrLogFilesMgerLoopTMS.store(monoNowMs());
    for (;;) {
        if (DWS_checkIfStopIsScheduled()) {
            // What waits in the buffer is written before the thread ends.
            ALR_logFilesMgrCycle(1);
            break;
        }
        if (debugLevel() > 1) log_threadAlive_int(1, "AlrLogFilesMger Thread alive \n", 0);
        if (debugLevel() > 4) log_append(0, "AlrLogFilesMger enters loop \n", nullptr);
        ALR_logFilesMgrCycle(0);
        sleepMs(ALR_managerSleepMs(monoNowMs(), lastAlrLogFilesMgerLoopTMS.load()));
        // Set behind the sleep, so the next sleep is measured from the start of the next cycle.
        lastAlrLogFilesMgerLoopTMS.store(monoNowMs());
    }
    Handle_Of_AlrLogFilesMgrThread.store(0);
    return nullptr;
}

void clearEventLogFiles(const CGIAlrTrdQuery *query, char *answer, size_t answerSize) {
    if (Handle_Of_AlrLogFilesMgrThread.load() == 0) {
        writeShortAnswer(answer, answerSize, "-1314");
        logAlrError("Handle_Of_AlrLogFilesMgrThread NULL in clearEventLogFiles\n");
        return;
    }
    AlarmingEventLogFilesMgr *mgr = getNLockMyAlarmingEventLogFilesMgrPtr();
    if (mgr == nullptr) {
        writeShortAnswer(answer, answerSize, "-1315");
        logAlrError("EventLogFilesMgrPtr NULL in clearEventLogFiles\n");
        return;
    }
    // Every file of the ring is emptied or, if it is missing, created empty. The history in memory
    // and the events still in the buffer are not touched.
    for (int i = 0; i <= mgr->highestIndex; ++i) {
        char path[320];
        if (eventFilePath(i, path, sizeof path)) createEmpty(path);
    }
    mgr->currentIndex = 0;
    // Released before the service is locked, to keep the order of the two locks.
    unLockMyAlarmingEventLogFilesMgrPtr();
    AlarmingService *svc = getNLockMyAlarmingPtr();
    if (svc == nullptr) {
        writeShortAnswer(answer, answerSize, "-1318");
        logAlrError("alarmingPtr NULL in clearEventLogFiles\n");
        return;
    }
    // Tells the clients that something changed, although the list itself stays as it was.
    incrAlarmingStatusInt(svc);
    writeShortAnswer(answer, answerSize, query != nullptr && query->reqKind == 3 ? "0" : "Done");
    unLockMyAlarmingPtr();
}

int updateAlarmModuleWithEventslogFiles(AlarmingService *service) {
    // Rebuilds history and overview from the log files. The caller holds the service's lock and
    // has read the configuration before.
    if (service == nullptr) {
        logAlrError("updateAlarmModuleWithEventslogFiles mAlrPtr NULL ! \n");
        return -1319;
    }
    if (Handle_Of_AlrLogFilesMgrThread.load() == 0) {
        logAlrError("Handle_Of_AlrLogFilesMgrThread NULL in updateAlarmModuleWithEventslogFiles \n");
        return -1314;
    }
    AlarmingEventLogFilesMgr *mgr = getNLockMyAlarmingEventLogFilesMgrPtr();
    if (mgr == nullptr) {
        logAlrError("AlarmingEventLogFilesMgrPtr NULL in updateAlarmModuleWithEventslogFiles \n");
        return -1315;
    }
    // Stays set while both locks are held, and there is no way out of the function before it is
    // cleared again.
    g_replaying = true;
    CarryList carry;
    // The index was found on the disk and may lie beyond a ring that the configuration made
    // smaller; the modulo below needs it inside.
    if (mgr->currentIndex > mgr->highestIndex) mgr->currentIndex = mgr->highestIndex;
    if (mgr->currentIndex < 0) mgr->currentIndex = 0;
    int result = 0;
    const int current = mgr->currentIndex;
    // The file behind the current one is the oldest. With the highest index 9 and current 3, the
    // order is 4 to 9 and then 0 to 3, so the events are applied in the order of time.
    for (int step = 1; step <= mgr->highestIndex + 1 && result > -1000; ++step) {
        int index = (current + step) % (mgr->highestIndex + 1);
        int r = replayFile(service, mgr, index, carry);
        if (r < 0) result = r;
    }
    // Comes last, since writing the carried lines replaces files that the loop still had to read.
    if (!carry.empty()) writeCarriedLines(service, mgr, carry);
    // Set even after a corrupted file. Otherwise every cycle would read the files again, and no
    // alarm would be evaluated.
    service->historyLoaded = 1;
    g_replaying = false;
    unLockMyAlarmingEventLogFilesMgrPtr();
    return result;
}

int ALR_addEvent(int code, int32_t value, const AlrGroupFields *groups, const char *text) {
    // Lets other modules raise and end alarms of their own. The result is 1 when the event was
    // taken over and 0 in every other case, a repetition included.
    if (DWS_checkIfStopIsScheduled() || ALRLOGGER_running.load() != 1) return 0;
    const AlrGroupFields g = groupsOrNone(groups);
    // The whole call as a text, prepared here because several messages below quote it.
    char call[700];
    std::snprintf(call, sizeof call, "ALR_addEvent(%i, %i, %i, %i, %i, %i, %i, %i, %i, %i, %i, %i, %i, %s)\n", code,
                  value, g.group, g.group2, g.group3, g.prio, g.group4, g.group5, g.group6, g.group7, g.group8,
                  g.group9, g.group10, text != nullptr ? text : "");
    if (debugLevel() > 4) log_append(0, "%s", call);
    // Waits before any lock is taken, so the logger and the answers are not held up.
    if (!waitInSteps(driversListManagerRuns)) return 0;
    if (debugLevel() > 3) log_append_int(0, "ALR_addEvent AlrLogger needs alarming reinit = %i \n", 0);
    AlarmingService *svc = getNLockMyAlarmingPtr();
    if (svc == nullptr) {
        alrErrorf("%s alarmingPtr NULL so nothing done \n", call);
        return 0;
    }
    int check = checkLastLoggedEvent(svc, value, code, g.group4);
    // An unknown number is added on the fly, without a PPO, so that the event has a definition. A
    // negative number or a full list leaves the check at -2, and the call ends below.
    if (check == -2) {
        addTypeToDefOverview(svc, value, 0, "", &g, text, 0.0f, 0.0f);
        check = checkLastLoggedEvent(svc, value, code, g.group4);
    }
    // An alarm that is on already does not go on again.
    if (check != 1) {
        unLockMyAlarmingPtr();
        return 0;
    }
    static const char *const kRetryLines[] = {" succeed after 1st minisleep \n", " succeed after 2nd minisleep \n"};
    const uint64_t now = wallNowMs();
    // Up to three attempts. The log has to accept the event before the model changes, so the two
    // do not differ after a restart.
    for (int attempt = 0;; ++attempt) {
        if (alarmEventLogger(svc, value, code, now, &g, text) == 0) {
            if (attempt > 0) alrErrorf("%s%s", call, kRetryLines[attempt - 1]);
            break;
        }
        // The service is not held during the sleep, which lets the logger and the answers go on
        // while the manager empties the buffer.
        unLockMyAlarmingPtr();
        if (attempt == 2) {
            alrErrorf("%s failed also after 2nd minisleep \n", call);
            return 0;
        }
        if (attempt == 0) alrErrorf("%s alarmingBuffer may be full so makes minisleep and retry \n", call);
        // A go-on waits 3 ms each time, every other event 150 ms and then 300 ms.
        sleepMs(code == ALR_EVT_GOON ? 3 : (attempt == 0 ? 150 : 300));
        svc = getNLockMyAlarmingPtr();
        if (svc == nullptr) return 0;
    }
    updateHistory(svc, value, code, now, &g, text);
    updateDefOverview(svc, value, code, now, &g, text);
    unLockMyAlarmingPtr();
    return 1;
}

// =============================================================================
// The alarm and trend CGIs
// =============================================================================

namespace {

constexpr char kAlrAnswerFile[] = "tmpAlr.txt";
// The first field of the configuration and status answers; kind 3 requests get the other version.
constexpr char kAlrVersion[] = "1.11.2001";
constexpr char kAlr2Version[] = "2.04";
// Lines of one list answer; clients page with start and end lines.
constexpr int kLinesPerAnswer = 64;

// One-line answers: a trend2 state line with texts of full length takes
// about 570 bytes.
char simpleAlrTrdRespBuffer[1024];
TXW_CGIParamList alrTrdCGIParamList;
// The query is decoded in place: a copy of the request's text.
char g_alrTrdQueryText[HTTP_BUFFER_SIZE + 1];

// Numbers from a request are limited and not cut, so 4294967297 becomes 2147483647 and not 1.
int32_t clampToInt32(long long v) {
    if (v > INT32_MAX) return INT32_MAX;
    if (v < INT32_MIN) return INT32_MIN;
    return static_cast<int32_t>(v);
}

// The decimal number at the start of the text (after blanks); 0 when there
// is none. Out-of-range numbers saturate.
int32_t leadingInt(const char *text) {
    if (text == nullptr) return 0;
    errno = 0;
    return clampToInt32(std::strtoll(text, nullptr, 10));
}

// A number in any base ("0x" hexadecimal, leading "0" octal); 0 when the
// text does not convert.
int32_t anyBaseInt(const char *text) {
    // Used for the filters and the sorting, which may be given as hexadecimal.
    if (text == nullptr) return 0;
    return clampToInt32(std::strtoll(text, nullptr, 0));
}

const char *param(const char *name) { return TXW_getCGIParamValue(&alrTrdCGIParamList, name); }

void readIntParam(const char *name, int32_t *field) {
    // A parameter that is missing leaves the -1 set by clearMyCGIAlrTrdQueryPtr.
    if (const char *v = param(name)) *field = leadingInt(v);
}
void readTextParam(const char *name, char *field, size_t size) {
    if (const char *v = param(name)) copyText(field, size, v);
}

// The address decides, not the contents: each of the seven vectors has one fixed field in the
// request record.
UVector **activeFilterOf(CGIAlrTrdQuery *q, const UVector *vector) {
    if (vector == ListTIDVectorVPtr) return &q->tidFilter;
    if (vector == ListItemVectorVPtr) return &q->itemFilter;
    if (vector == ListGrp1VectorVPtr) return &q->grp1Filter;
    if (vector == ListGrp2VectorVPtr) return &q->grp2Filter;
    if (vector == ListGrp3VectorVPtr) return &q->grp3Filter;
    if (vector == ListGrp4VectorVPtr) return &q->grp4Filter;
    if (vector == ListPrioVectorVPtr) return &q->prioFilter;
    return nullptr;
}

// One piece of a range list: false ends the parse.
bool addRangePiece(const char *piece, UVector *vector) {
    if (piece[0] == '*') return false;
    TypeIdRange range;
    // "7" gives the range 7 to 7 and "5*9" the range 5 to 9.
    const char *star = std::strchr(piece, '*');
    range.low = leadingInt(piece);
    if (star == nullptr) {
        range.high = range.low;
    } else {
        // "5*" or "5**7" names no upper bound: what it means is not known,
        // so nothing after it is taken either.
        if (star[1] == '\0' || star[1] == '*') return false;
        range.high = leadingInt(star + 1);
    }
    // Negative numbers and reversed ranges such as "9*5" end the list; the pieces before them stay
    // valid.
    if (range.low < 0 || range.low > range.high) return false;
    // The vector owns the range from here on, and ALR_emptyRangeVector frees it at the next
    // request.
    auto *stored = static_cast<TypeIdRange *>(SCADA_Alloc(sizeof(TypeIdRange)));
    if (stored == nullptr) {
        err_append(0, "addRangeToIdListVector malloc Error: myTypeIdRangePtr == NULL!\n", nullptr);
        return false;
    }
    *stored = range;
    if (V_addElement(vector, stored) == nullptr) {
        SCADA_Free(stored);
        err_append(0, "addRangeToIdListVector error in addElement\n", nullptr);
        return false;
    }
    return true;
}

// Compares whole names with upper and lower case, so each spelling of an action has to be listed.
bool isQueryAction(const char *action, std::initializer_list<const char *> names) {
    for (const char *n : names)
        if (std::strcmp(action, n) == 0) return true;
    return false;
}

void readAlarmParams(CGIAlrTrdQuery *q, int kind) {
    readTextParam("list", q->listName, sizeof q->listName);
    readTextParam("action", q->action, sizeof q->action);
    readIntParam("item", &q->itemId);
    readIntParam("type", &q->alrType);
    readIntParam("startLine", &q->startLine);
    readIntParam("endLine", &q->endLine);
    readIntParam("sort", &q->sort);
    readIntParam("filter", &q->filter);
    // Two names for one field: `all` is read second and wins when both are given.
    readIntParam("completList", &q->all);
    readIntParam("all", &q->all);
    readIntParam("cgiVer", &q->cgiVer);
    const bool history = isQueryAction(q->action, {"loadHistory", "lhis"});
    // The range lists are read for these actions only; for the others the filters stay null.
    if (history || isQueryAction(q->action, {"acknowledge", "ack", "del"})) {
        if (kind == 0) {
            if (const char *v = param("filterTID")) updateCgiReqIDRangeslistVector(v, q, ListTIDVectorVPtr);
        } else {
            const std::pair<const char *, UVector *> lists[] = {
                {"TID", ListTIDVectorVPtr},   {"item", ListItemVectorVPtr}, {"grp1", ListGrp1VectorVPtr},
                {"grp2", ListGrp2VectorVPtr}, {"grp3", ListGrp3VectorVPtr}, {"grp4", ListGrp4VectorVPtr},
                {"prio", ListPrioVectorVPtr}};
            for (const auto &l : lists)
                if (const char *v = param(l.first); v != nullptr && l.second != nullptr)
                    updateCgiReqIDRangeslistVector(v, q, l.second);
        }
    }
    if (history) {
        // Without these parameters the fields keep 0, which means no filter and the oldest item
        // first.
        if (const char *v = param("sortTON")) q->sortTON = anyBaseInt(v);
        if (const char *v = param("filterON")) q->filterON = anyBaseInt(v);
        if (const char *v = param("filterACK")) q->filterACK = anyBaseInt(v);
    }
}

// The alarm service that the answers read, locked; null when it cannot be.
AlarmingService *lockServiceForAnswers() {
    // Each successful lock needs unlockServiceForAnswers, which picks the matching mutex by the
    // same setting.
    return app.alarm_copy_enable == 1 ? getNLockMyAlarmingPtr_copyForClient() : getNLockMyAlarmingPtr();
}
void unlockServiceForAnswers() {
    if (app.alarm_copy_enable == 1)
        unLockMyAlarmingPtr_copyForClient();
    else
        unLockMyAlarmingPtr();
}

// Until the logger has read the event logs (at start, after a restart of the
// service) the list is empty only because it is not read yet: answered as
// such, a client that follows this list would close every alarm it knows and
// open them again once the list is read. The logger's "not running" code
// tells it to keep what it has.
bool historyReadyForAnswers(const AlarmingService *svc) { return svc->historyLoaded == 1; }

// Opens a RAM-disk answer file, waiting a little while another handle
// writes it.
int openAnswerFile(const char *name, const char *mode) {
    int handle = RA_fileOpenExt(name, mode, 1);
    // Up to 200 tries of 2 ms each, about 0.4 seconds. The loop also ends when the server is no
    // longer up.
    for (int tries = 0; handle == -2 && tries < 200 && SRV_Initialized.load() == 1; ++tries) {
        SYS_Sleep(2);
        handle = RA_fileOpenExt(name, mode, 1);
    }
    return handle;
}

__attribute__((format(printf, 2, 3))) void answerf(int handle, const char *format, ...) {
    // A longer line is cut at 699 characters.
    char line[700];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    RA_filePutString(line, handle);
}

// A text inside one answer line: line ends become blanks.
void lineSafeText(char *out, size_t size, const char *text) {
    copyText(out, size, text);
    // A line break inside a text would look like the start of another entry to the client.
    for (char *p = out; *p != '\0'; ++p)
        if (*p == '\r' || *p == '\n') *p = ' ';
}

// Times go out as seconds and milliseconds, both in hexadecimal: 1700000000123 gives 6553f100 and
// 7b.
unsigned long secondsOf(uint64_t ms) { return static_cast<unsigned long>(static_cast<uint32_t>(ms / 1000u)); }
unsigned long millisOf(uint64_t ms) { return static_cast<unsigned long>(ms % 1000u); }

void writeHistoryLine(int handle, const HistoryAlarmItem &it, int kind) {
    // The short form has five fields and drops the milliseconds. An item that is still open shows
    // 0 as its go-off time.
    if (kind != 3) {
        answerf(handle, "%lu;%i;%lx;%lx;%i\n", static_cast<unsigned long>(it.itemId), it.alrType,
                secondsOf(it.goOnTimeMs), secondsOf(it.goOffTimeMs), it.ackFlag);
        return;
    }
    char text[ALR_TEXT_SIZE];
    lineSafeText(text, sizeof text, it.alarmText);
    answerf(handle, "%lu;%i;%i;%i;%i;%i;%lx;%lx;%lx;%lx;%i;%i;%i;%i;%i;%i;%i;%i; %s;\n",
            static_cast<unsigned long>(it.itemId), it.alrType, it.group, it.group2, it.group3, it.prio,
            secondsOf(it.goOnTimeMs), millisOf(it.goOnTimeMs), secondsOf(it.goOffTimeMs), millisOf(it.goOffTimeMs),
            it.ackFlag, it.group4, it.group5, it.group6, it.group7, it.group8, it.group9, it.group10, text);
}

void writeDefinitionLine(int handle, const AlarmTypeDef &d, int kind) {
    // The two forms differ in their first fields: the short one begins with the alarm number and
    // then the go-on count, the long one has them the other way round.
    if (kind != 3) {
        answerf(handle, "%i;%i;%lx;%lx;%i\n", d.alrType, d.goOnCount, secondsOf(d.goOnTimeMs),
                secondsOf(d.goOffTimeMs), d.ackFlag);
        return;
    }
    char text[ALR_TEXT_SIZE];
    lineSafeText(text, sizeof text, d.alarmText);
    answerf(handle, "%i;%i;%i;%i;%i;%i;%lx;%lx;%lx;%lx;%i;%i;%i;%i;%i;%i;%i;%i; %s\n", d.goOnCount, d.alrType,
            d.group, d.group2, d.group3, d.prio, secondsOf(d.goOnTimeMs), millisOf(d.goOnTimeMs),
            secondsOf(d.goOffTimeMs), millisOf(d.goOffTimeMs), d.ackFlag, d.group4, d.group5, d.group6, d.group7,
            d.group8, d.group9, d.group10, text);
}

// The configuration and status lines; "-1307" without the service.
void writeConfigLine(const CGIAlrTrdQuery *q, char *out, size_t size, bool status) {
    AlarmingService *svc = lockServiceForAnswers();
    if (svc == nullptr) {
        copyText(out, size, "-1307");
        return;
    }
    // The lock has been taken, so it must be released on this path too.
    if (!historyReadyForAnswers(svc)) {
        unlockServiceForAnswers();
        copyText(out, size, "-1303");
        return;
    }
    // The status line is the configuration line with the change counter behind it. For kind 3 a
    // line with "0" comes first, the sign of success there.
    if (!status)
        std::snprintf(out, size, "%s;%i;%i;%i;%i;", kAlrVersion, svc->nbrOfAlrTypes, svc->historyCapacity,
                      svc->historyLevel, kLinesPerAnswer);
    else
        std::snprintf(out, size, q->reqKind == 3 ? "0\n%s;%i;%i;%i;%i;%lu;" : "%s;%i;%i;%i;%i;%lu;",
                      q->reqKind == 3 ? kAlr2Version : kAlrVersion, svc->nbrOfAlrTypes, svc->historyCapacity,
                      svc->historyLevel, kLinesPerAnswer, static_cast<unsigned long>(svc->alarmingStatusInt));
    unlockServiceForAnswers();
}

void sendBufferAnswer(HttpRequestCtx *ctx, const char *text) {
    // The two bytes added are the line end that http_writeln puts behind the text.
    AL_writeHTTPHeader(ctx, static_cast<long>(std::strlen(text)) + 2);
    http_writeln(ctx, text);
    http_flush(ctx);
}

// The alarm actions; 1 when the answer was sent.
int runAlarmAction(CGIAlrTrdQuery *q, HttpRequestCtx *ctx) {
    const char *a = q->action;
    char *buf = simpleAlrTrdRespBuffer;
    const size_t size = sizeof simpleAlrTrdRespBuffer;
    const bool kind0 = q->reqKind == 0;
    // The conditions with kind0 let these names through for kind 0 only; other kinds fall to the
    // unknown action below.
    if (kind0 && isQueryAction(a, {"config", "cfg"})) {
        writeConfigLine(q, buf, size, false);
    } else if (isQueryAction(a, {"configNSta", "sta"})) {
        writeConfigLine(q, buf, size, true);
    } else if (kind0 && std::strcmp(a, "getText") == 0) {
        copyText(buf, size, "-1302");
    } else if (isQueryAction(a, {"loadDefOverview", "ldef"})) {
        // List answers can be longer than the one-line buffer, so they go through a RAM-disk file
        // and are sent from there.
        generateLoadDefOverviewInRamDisk(q);
        AL_sendRamDiskAnswer(ctx, kAlrAnswerFile, -1306);
        return 1;
    } else if (isQueryAction(a, {"loadHistory", "lhis"})) {
        generateLoadHistoryListInRamDisk(q);
        AL_sendRamDiskAnswer(ctx, kAlrAnswerFile, -1306);
        return 1;
    } else if (isQueryAction(a, {"acknowledge", "ack"})) {
        ackAlarm(q, buf, size);
    } else if (isQueryAction(a, {"delete", "del"})) {
        delAlarm(q, buf, size);
    } else if (std::strcmp(a, "clearLogFiles") == 0) {
        clearEventLogFiles(q, buf, size);
    } else if (std::strcmp(a, "reinitAlarming") == 0) {
        restartAlarming(q, buf, size);
    } else {
        // An unknown action is answered with an error code, and 1 tells the dispatcher that
        // nothing more has to be sent.
        KorvidCGIErrorCodeReturn(ctx, -1305);
        return 1;
    }
    sendBufferAnswer(ctx, buf);
    return 1;
}

// The trend actions; 1 when the answer was sent.
int runTrendAction(const CGIAlrTrdQuery *q, HttpRequestCtx *ctx) {
    // The trend functions work on their own query type, built from the common record and the
    // parameter list.
    const TrendQuery trendQuery = TR_trendQueryOf(q, &alrTrdCGIParamList);
    const char *a = q->action;
    char *buf = simpleAlrTrdRespBuffer;
    const size_t size = sizeof simpleAlrTrdRespBuffer;
    if (isQueryAction(a, {"config", "cfg"})) {
        generateConfigTrendListStrInRamDisk(&trendQuery);
        AL_sendRamDiskAnswer(ctx, TRD_ANSWER_FILE, TRD_ERR_ANSWER_FILE);
        return 1;
    } else if (isQueryAction(a, {"configNSta", "sta"})) {
        generateConfigNStaTrendStr(&trendQuery, buf, size);
    } else if (std::strcmp(a, "loadTrend") == 0) {
        generateLoadTrendInRamDisk(&trendQuery);
        AL_sendRamDiskAnswer(ctx, TRD_ANSWER_FILE, TRD_ERR_ANSWER_FILE);
        return 1;
    } else if (std::strcmp(a, "clearTrdLogFiles") == 0) {
        clearTrdLogFiles(buf, size);
    } else if (std::strcmp(a, "reinitTrending") == 0) {
        reinitTrending(buf, size);
    } else {
        KorvidCGIErrorCodeReturn(ctx, TRD_ERR_UNKNOWN_ACTION);
        return 1;
    }
    sendBufferAnswer(ctx, buf);
    return 1;
}

} // namespace

void updateCgiReqIDRangeslistVector(const char *value, CGIAlrTrdQuery *query, UVector *vector) {
    if (value == nullptr || query == nullptr || vector == nullptr) return;
    UVector **active = activeFilterOf(query, vector);
    if (active == nullptr) return;
    *active = nullptr;
    // A value starting with -1 means "no filter", and for kind 3 so does a 0. The field was
    // cleared just before, so the filter stays off.
    const int32_t lead = leadingInt(value);
    if (lead == -1 || (query->reqKind == 3 && lead == 0)) return;
    // strtok_r writes into the text it splits, so it works on a copy.
    char text[TXW_CGI_TEXT];
    copyText(text, sizeof text, value);
    bool first = true;
    int accepted = 0;
    char *save = nullptr;
    // "3_5*9_12" gives the ranges 3 to 3, 5 to 9 and 12 to 12. The first piece that is not valid
    // ends the list.
    for (char *piece = strtok_r(text, "_", &save); piece != nullptr; piece = strtok_r(nullptr, "_", &save)) {
        if (first && piece[0] == '*') break;
        first = false;
        if (!addRangePiece(piece, vector)) break;
        ++accepted;
    }
    // Without a single valid range the filter stays off and matches everything.
    if (accepted > 0) *active = vector;
}

int checkIfFiltersMatchToItem(const HistoryAlarmItem *item, const CGIAlrTrdQuery *query) {
    if (item == nullptr || query == nullptr) return 0;
    // For filterON, 2 keeps the open items and 1 those that went off; for filterACK, 2 keeps the
    // acknowledged items and 1 the others.
    if (query->filterON == 2 && item->goOffTimeMs != 0) return 0;
    if (query->filterON == 1 && item->goOffTimeMs == 0) return 0;
    if (query->filterACK == 2 && item->ackFlag != 1) return 0;
    if (query->filterACK == 1 && item->ackFlag == 1) return 0;
    auto holds = [](const UVector *ranges, int32_t value) {
        if (ranges == nullptr || V_size(ranges) == 0) return true;
        // Compared as unsigned numbers: a group of -1 becomes 4294967295 and lies above every
        // range that can be given, so items without a group do not match.
        const uint32_t v = static_cast<uint32_t>(value);
        UEnumeration e;
        V_elements(ranges, &e);
        while (ENUM_hasMoreElements(&e)) {
            auto *r = static_cast<const TypeIdRange *>(ENUM_nextElement(&e));
            if (r != nullptr && static_cast<uint32_t>(r->low) <= v && v <= static_cast<uint32_t>(r->high))
                return true;
        }
        return false;
    };
    if (!holds(query->tidFilter, item->alrType)) return 0;
    // Other kinds know the filter by alarm number only, so the group filters are not asked.
    if (query->reqKind != 3) return 1;
    return holds(query->grp1Filter, item->group) && holds(query->grp2Filter, item->group2) &&
                   holds(query->grp3Filter, item->group3) && holds(query->grp4Filter, item->group4) &&
                   holds(query->prioFilter, item->prio)
               ? 1
               : 0;
}

namespace {

// A list answer: "tmpAlr.txt" written by `body` while the service is
// locked, or "-1333" when it cannot be.
template <typename Body> void writeListAnswer(const CGIAlrTrdQuery *query, Body body) {
    if (query == nullptr) return;
    // The file is opened before the service is locked, since the opening may have to wait for
    // another user of the file.
    const int handle = openAnswerFile(kAlrAnswerFile, "w");
    if (handle < 0) return;
    AlarmingService *svc = lockServiceForAnswers();
    if (svc == nullptr) {
        RA_filePutString("-1333\n", handle);
    } else if (!historyReadyForAnswers(svc)) {
        RA_filePutString("-1303\n", handle);
        unlockServiceForAnswers();
    } else {
        // The lock is held for the whole list, so its lines belong to one state of the history.
        body(handle, svc);
        unlockServiceForAnswers();
    }
    RA_fileClose(handle);
}

} // namespace

void generateLoadHistoryListInRamDisk(const CGIAlrTrdQuery *query) {
    writeListAnswer(query, [query](int handle, AlarmingService *svc) {
        const int kind = query->reqKind;
        // An empty range of lines is answered as complete.
        if (query->startLine > query->endLine) {
            RA_filePutString("Done", handle);
        } else {
            // Computed in 64 bits, as the two line numbers come from the request and may be far
            // apart.
            const int64_t n = static_cast<int64_t>(query->endLine) - query->startLine + 1;
            const int level = historyCount(svc);
            const HistoryAlarmItem *h = svc->alarmHistoryRingBuffer;
            if (kind == 3) {
                // The number of all matching items precedes the lines, so the client knows how
                // many pages there are. It needs a walk of its own, because the second one stops
                // at the end of the page.
                int matching = 0;
                for (int i = 0; i < level; ++i) matching += checkIfFiltersMatchToItem(&h[i], query);
                answerf(handle, "0\n0;%i;\n", matching);
            }
            // The history is sorted by go-on time with the oldest first, so the newest first means
            // walking it backwards.
            const bool newestFirst = query->sortTON == 2;
            int64_t skipped = 0, written = 0;
            for (int k = 0; k < level && written < n && written < kLinesPerAnswer; ++k) {
                const HistoryAlarmItem &it = h[newestFirst ? level - 1 - k : k];
                if (!checkIfFiltersMatchToItem(&it, query)) continue;
                if (skipped < query->startLine) {
                    ++skipped;
                    continue;
                }
                writeHistoryLine(handle, it, kind);
                ++written;
            }
            // "Done" closes a page that was filled as asked, and "End" tells the client that the
            // history has no further items.
            RA_filePutString(written == kLinesPerAnswer || written == n ? "Done" : "End", handle);
        }
    });
}

void generateLoadDefOverviewInRamDisk(const CGIAlrTrdQuery *query) {
    writeListAnswer(query, [query](int handle, AlarmingService *svc) {
        const int kind = query->reqKind;
        const int count = defCount(svc);
        int written = 0;
        // A missing start line is -1 and counts as 0.
        int index = query->startLine < 0 ? 0 : query->startLine;
        if (query->startLine < count && query->startLine <= query->endLine) {
            for (; index <= query->endLine && index < count && written < kLinesPerAnswer; ++index) {
                // The head with the number of definitions is written together with the first line,
                // so an answer without lines has none.
                if (written == 0 && kind == 3) answerf(handle, "0\n0;%i;\n", count);
                writeDefinitionLine(handle, svc->alrTypes[index], kind);
                ++written;
            }
        }
        // "End" says that the definitions ran out before the page or the requested range was full.
        if (written > 0)
            RA_filePutString(written == kLinesPerAnswer || index >= query->endLine ? "Done" : "End", handle);
        else if (count == 0)
            RA_filePutString(kind == 3 ? "0\nEnd" : "End", handle);
    });
}

void restartAlarming(const CGIAlrTrdQuery *query, char *answer, size_t answerSize) {
    if (!DWS_checkIfStopIsScheduled() && ALRLOGFILESMGR_running.load() == 1) {
        auto flushRequested = [] {
            AlarmingEventLogFilesMgr *mgr = getNLockMyAlarmingEventLogFilesMgrPtr();
            if (mgr == nullptr) return false;
            const bool pending = mgr->flushRequest == 1;
            unLockMyAlarmingEventLogFilesMgrPtr();
            return pending;
        };
        // The reset empties the RAM buffer, so the manager is asked to write it first.
        if (AlarmingEventLogFilesMgr *mgr = getNLockMyAlarmingEventLogFilesMgrPtr()) {
            mgr->flushRequest = 1;
            unLockMyAlarmingEventLogFilesMgrPtr();
            // A manager that stalls must not hold the request for ever.
            const uint64_t start = monoNowMs();
            // Sleeps before it asks, as the manager needs a moment, and gives up after 5 seconds;
            // the restart goes on then all the same.
            do
                sleepMs(30);
            while (flushRequested() && monoNowMs() - start < 5000);
        }
    }
    const int result = reinitAlarmingObjects();
    char text[16];
    if (result >= -999)
        copyText(text, sizeof text, query != nullptr && query->reqKind == 3 ? "0" : "Done");
    else
        std::snprintf(text, sizeof text, "%i", result);
    writeShortAnswer(answer, answerSize, text);
}

int driverRelayAlrReq(const char *listName, const char *query, int kind, HttpRequestCtx *ctx) {
    // The result 1 means that an answer was sent, and 0 that the caller has to serve the list
    // itself. Only names of the form driver:list in requests of kind 3 are looked at.
    if (!driversListManagerRuns() || m_PPOComDriversListPtr == nullptr || listName == nullptr || ctx == nullptr ||
        query == nullptr || Handle_Of_AlrLoggerThread.load() == 0 || kind != 3 || std::strchr(listName, ':') == nullptr)
        return 0;
    AlarmingService *svc = getNLockMyAlarmingPtr();
    if (svc == nullptr) return 0;
    bool matched = false;
    if (svc->driversAlrListNames != nullptr) {
        UEnumeration e;
        V_elements(svc->driversAlrListNames, &e);
        while (!matched && ENUM_hasMoreElements(&e)) {
            auto *name = static_cast<const char *>(ENUM_nextElement(&e));
            if (name == nullptr || name[0] == '\0') continue;
            char prefix[64];
            // The ':' belongs to the comparison, so the driver "drv1" does not match "drv10:list".
            // Names are cut at 62 characters to leave room for it and the terminator.
            std::snprintf(prefix, sizeof prefix, "%.62s:", name);
            matched = std::strncmp(listName, prefix, std::strlen(prefix)) == 0;
        }
    }
    unLockMyAlarmingPtr();
    if (!matched) return 0;
    // No driver of this system serves an alarm list of its own.
    KorvidCGIErrorCodeReturn(ctx, -1334);
    return 1;
}

void AL_writeHTTPHeader(HttpRequestCtx *ctx, long length) { TXW_writeHTTPHeader(ctx, length); }

void AL_sendRamDiskAnswer(HttpRequestCtx *ctx, const char *name, int failCode) {
    if (ctx == nullptr) return;
    // If the file cannot be sent, the client gets the code instead of no answer at all.
    if (!TXW_sendRamdiskAnswer(ctx, name)) KorvidCGIErrorCodeReturn(ctx, failCode);
    http_flush(ctx);
}

int alrTrdCGIGenerator(const char *query, int kind, HttpRequestCtx *ctx) {
    // The request record, the parameter list, the query text and the answer buffer exist once, so
    // two requests must not run through here at the same time.
    CGIAlrTrdQuery *q = m_CGIAlrTrdQueryPtr;
    if (q == nullptr || (Handle_Of_AlrLoggerThread.load() == 0 && Handle_Of_TrdLoggerThread.load() == 0))
        return -1000;
    simpleAlrTrdRespBuffer[0] = '\0';
    const int reset = clearMyCGIAlrTrdQueryPtr();
    if (reset < -999) return reset;
    // The ranges of the request before are freed here; the record's filter pointers were cleared
    // above, so none of them points to an emptied vector.
    for (UVector *v : {ListTIDVectorVPtr, ListItemVectorVPtr, ListGrp1VectorVPtr, ListGrp2VectorVPtr,
                       ListGrp3VectorVPtr, ListGrp4VectorVPtr, ListPrioVectorVPtr})
        ALR_emptyRangeVector(v);
    // Parsing changes the text, and the caller's query is still needed unchanged for a driver.
    copyText(g_alrTrdQueryText, sizeof g_alrTrdQueryText, query);
    TXW_parseCGIQuery(&alrTrdCGIParamList, g_alrTrdQueryText);
    if (kind == 0 || kind == 3) {
        if (Handle_Of_AlrLoggerThread.load() == 0) {
            KorvidCGIErrorCodeReturn(ctx, -1303);
            return 1;
        }
        q->reqKind = kind;
        readAlarmParams(q, kind);
        if (kind == 3 && std::strchr(q->listName, ':') != nullptr) {
            // A list of a driver is answered there, and only a result of 0 leads on to the local
            // actions.
            const int relayed = driverRelayAlrReq(q->listName, query, 3, ctx);
            if (relayed > 0) return relayed;
        }
        return runAlarmAction(q, ctx);
    }
    // Kinds 1 and 4 are the trend requests. They need the trend logger only, so they work while
    // the alarm logger is not running.
    if (kind == 1 || kind == 4) {
        if (Handle_Of_TrdLoggerThread.load() == 0) {
            KorvidCGIErrorCodeReturn(ctx, TRD_ERR_NOT_RUNNING);
            return 1;
        }
        q->reqKind = kind;
        TR_readTrendCGIParams(&alrTrdCGIParamList, q);
        // Names of the form driver:list may belong to a driver's trend list.
        const uint32_t relayed = driverRelayTrdReq(q, query, kind, ctx);
        if (relayed > 0) return static_cast<int>(relayed);
        return runTrendAction(q, ctx);
    }
    // An unknown kind sends nothing, and 0 leaves the answer to the dispatcher.
    return 0;
}

void AL_setCgiHandlers(DwsCgiHandlers *handlers) {
    if (handlers == nullptr) return;
    // One handler for both services: the dispatcher's rows differ only in
    // the codes it answers when nothing was sent.
    handlers->alrTrd = alrTrdCGIGenerator;
    handlers->trend = alrTrdCGIGenerator;
}
