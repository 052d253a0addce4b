// The alarm service of the server: the one alarm list in memory (definitions
// with their overview state, the history of alarm items, the change
// counter), its configuration from AlrCfg.csv, the logger thread that turns
// process values into alarm events, the acknowledge and delete entries of
// the alarm CGI, and the ring of event log files with its manager thread.
//
// It also holds the allocation helpers SCADA_Alloc/SCADA_Free (declared in
// common/services.h) and the alarm printer flag behind the system variable
// "obrix:printer.enableFlag".
//
// Locks: hALR_AlrPtrMutex (the service) is taken before hALR_AlrCopyPtrMutex
// (the client copy) and before hALR_EvtLogFileMgerMutex (the event-log
// manager); the manager thread takes its own lock alone. Every value read
// runs under hALR_TRDReadAlrTrdPPOMutex, taken inside the service lock.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <ctime>

#include "common/services.h"
#include "common/uvector.h"

struct HttpRequestCtx;
struct DwsCgiHandlers;

// --- Printer flag -------------------------------------------------------------
// 1 at process start.
int ALR_checkPrinterFlag(void);
void ALR_enablePrinter(void);
void ALR_disablePrinter(void);

// --- Alarm model ----------------------------------------------------------------
constexpr int ALR_MAX_ALR_TYPES = 250;
constexpr int ALR_TEXT_SIZE = 256;

// Event codes.
enum {
    ALR_EVT_GOOFF = 0,
    ALR_EVT_GOON = 1,
    ALR_EVT_ACK_ITEM = 2,
    ALR_EVT_ACK_TYPE = 3,
    ALR_EVT_ACK_ALL = 4,
    ALR_EVT_DEL_ITEM = 5,
    ALR_EVT_DEL_TYPE = 6,
    ALR_EVT_DEL_ALL = 7,
    ALR_EVT_PLC_ACK = 8,
    ALR_EVT_ACK_GROUP = 12,
    ALR_EVT_ACK_GROUP2 = 13,
    ALR_EVT_ACK_GROUP3 = 14,
    ALR_EVT_ACK_PRIO = 15,
    ALR_EVT_ACK_GROUP4 = 16,
};

// Compare types of a definition.
enum {
    ALR_CMP_ABOVE = 1,
    ALR_CMP_BELOW = 2,
    ALR_CMP_CODESYS = 3,
    ALR_CMP_EQUAL = 4,
    ALR_CMP_DIFFERENT = 5,
    ALR_CMP_ALL_BITS = 8,
    ALR_CMP_NO_BIT = 9,
    ALR_CMP_ANY_BIT = 10,
    ALR_CMP_NONE = 11,
    ALR_CMP_REMOTE_LIST = 12,
};

// The eleven group fields of an alarm event, in the event's order (the order
// of HistoryAlarmItem and of the event log lines).
struct AlrGroupFields {
    int32_t group, group2, group3, prio, group4, group5, group6, group7, group8, group9, group10;
};
// All eleven -1.
AlrGroupFields ALR_noGroups(void);

struct HistoryAlarmItem {
    uint32_t itemId;
    int32_t alrType;
    uint64_t goOnTimeMs;
    uint64_t goOffTimeMs; // 0 while on
    int32_t ackFlag;
    int32_t group, group2, group3, prio, group4, group5, group6, group7, group8, group9, group10;
    char alarmText[ALR_TEXT_SIZE];
};

struct AlarmTypeDef {
    int32_t alrType;
    int32_t goOnCount;
    uint64_t goOnTimeMs;
    uint64_t goOffTimeMs;
    int32_t ackFlag;
    int32_t compareType;
    float goOnValue;
    float goOffValue;
    int32_t group, group2, group3, group4, group5, group6, group7, group8, group9, group10;
    char alarmText[ALR_TEXT_SIZE];
    int32_t prio;
    char ppoName[ALR_TEXT_SIZE];
    int32_t lastEventCode; // -1 new, 1 on, 0 off, 8 acknowledged in the PLC
    int32_t codesysState;
};

// One follow-up record of a remote alarm list (compare type 12).
struct BACnetAlrLastList {
    int32_t remoteEventCounter;
    char ppoName[ALR_TEXT_SIZE];
    char host[40];
    UVector *m_CGIRemote_BACnetAlrLastList; // of HistoryAlarmItem, owned
};

struct AlarmingService {
    char alrListName[ALR_TEXT_SIZE];
    int32_t nbrOfAlrTypes;
    int32_t historyLevel;
    int32_t lastInsertedIndex;
    HistoryAlarmItem *alarmHistoryRingBuffer;
    int32_t historyCapacity;
    AlarmTypeDef alrTypes[ALR_MAX_ALR_TYPES];
    int32_t loggerPeriodMs;
    int32_t reinitPending;
    int32_t historyLoaded;
    uint32_t alarmingStatusInt;
    int32_t driversAlrListsUninit;
    UVector *driversAlrListNames;        // of char*, owned
    UVector *m_lastBACnetAlrstListsVPtr; // of BACnetAlrLastList, owned
};

// The last item id handed out (0 at start).
extern uint32_t g_ItemId;

// Binds and clears the service, the event-log manager and the CGI request
// record, creates the seven range vectors, and the client copy when
// alarm_copy_enable is 1. Called once by the web-server thread at start.
void AL_init(void);
// 1, or 0 for a null service. Mode 1: first initialisation; 0: again.
int initMyAlarmingPtr(int mode, AlarmingService *service);
// The CGI's restart: 0, or -1000.
int reinitAlarmingObjects(void);

// The lock pairs; null when the object or its lock is missing or locking
// failed.
AlarmingService *getNLockMyAlarmingPtr(void);
void unLockMyAlarmingPtr(void);
AlarmingService *getNLockMyAlarmingPtr_copyForClient(void);
void unLockMyAlarmingPtr_copyForClient(void);
// The caller holds both locks.
void copyAlarmListForClient(AlarmingService *copy, AlarmingService *service);

int getHistoryRingBufferElement(const AlarmingService *service, int index, HistoryAlarmItem *item);
int setHistoryRingBufferElement(AlarmingService *service, int index, const HistoryAlarmItem *item);
// One event applied to the history and to the overview; the caller holds the
// service lock. A null group record counts as eleven -1.
int updateHistory(AlarmingService *service, int32_t value, int code, uint64_t timeMs, const AlrGroupFields *groups,
                  const char *text);
int updateDefOverview(AlarmingService *service, int32_t value, int code, uint64_t timeMs,
                      const AlrGroupFields *groups, const char *text);
// -1 null service, -2 no such definition, 1 the event changes the
// definition's state, 0 it repeats it.
int checkLastLoggedEvent(AlarmingService *service, int alrType, int code, int group4);
// Compare type 12 also makes the follow-up record of its remote list (the
// host of the HTTP-CGI driver named before the ':' of ppoName, or the
// record made before); when that fails (-1304) the definition is not kept.
int addTypeToDefOverview(AlarmingService *service, int alrType, int compareType, const char *ppoName,
                         const AlrGroupFields *groups, const char *alarmText, float goOnValue, float goOffValue);
// Raises the change counter: 0, or -1324 for a null service.
int incrAlarmingStatusInt(AlarmingService *service);
uint32_t getNewAlarmItemId(void);
void resetItemIdCnt(void);
// err_append(0, "AL-Error: %s\n", text).
void logAlrError(const char *text);

// --- The CGI request record and its range vectors -------------------------------
struct TypeIdRange {
    int32_t low;
    int32_t high; // inclusive
};

struct CGIAlrTrdQuery {
    char listName[256];
    int32_t trendNr;
    char trendNrText[256];
    char ppoName[256];
    char aksText[64];
    char action[256];
    int32_t itemId;
    int32_t alrType;
    int32_t startLine;
    int32_t endLine;
    int32_t sort;
    int32_t filter;
    int32_t fPPONameType;
    int32_t fAKSTxtType;
    uint32_t fnptStartS, fnptStartMS, fnptEndS, fnptEndMS;
    int32_t all;
    int32_t loadType;
    int32_t nbrOfPoints;
    uint32_t displaySzPx;
    float displayF;
    uint32_t startTimestamp, startTS, startTMS;
    uint32_t endTimestamp, endTS, endTMS;
    uint32_t lastLoadedTimestamp, lastLoadedTS, lastLoadedTMS;
    int32_t reqKind; // 0 alarm, 1 trend, 3 alarm2, 4 trend2
    int32_t loadTypeArg;
    int32_t sortTON;
    int32_t filterON;
    int32_t filterACK;
    int32_t cgiVer;
    // The active filters: a range vector below, or null when off.
    UVector *tidFilter, *grp1Filter, *grp2Filter, *grp3Filter, *grp4Filter, *prioFilter, *itemFilter;
};

// Of TypeIdRange, each allocated with SCADA_Alloc; created by AL_init.
extern UVector *ListTIDVectorVPtr;
extern UVector *ListItemVectorVPtr;
extern UVector *ListGrp1VectorVPtr;
extern UVector *ListGrp2VectorVPtr;
extern UVector *ListGrp3VectorVPtr;
extern UVector *ListGrp4VectorVPtr;
extern UVector *ListPrioVectorVPtr;

// The one request record (null before AL_init).
extern CGIAlrTrdQuery *m_CGIAlrTrdQueryPtr;
// 0 after the reset, -1304 without a record.
int clearMyCGIAlrTrdQueryPtr(void);
CGIAlrTrdQuery *getNLockMyCGIAlrTrdQueryPtr(void);
void unLockMyCGIAlrTrdQueryPtr(void);
// Removes and frees every range of a vector.
void ALR_emptyRangeVector(UVector *vector);

// --- Configuration ----------------------------------------------------------------
// "KorvidAlrTrd/Config/alrcfg2.xml" when it opens, else AlrCfg.csv, else an
// empty list.
int AlrInitFromCfgFile(AlarmingService *service);
int AlrInitFromAlrCfg2File(AlarmingService *service);
int AlrInitFromAlrCfg1File(AlarmingService *service);
// Reads an open AlrCfg.csv into the service (the body of the load above).
int AlrReadAlrCfg1File(FILE *file, AlarmingService *service);
// Numbers of the configuration files, after leading blanks: an integer as
// "%i" reads it (decimal, 0x hexadecimal, 0 octal; kept within 32 bits), a
// real as "%f" does. 1 and *end (when given) behind the number, or 0 when the
// text does not begin with one.
int ALR_readInt(const char *text, int32_t *out, char **end);
int ALR_readReal(const char *text, float *out, char **end);
int registerAlarmList(AlarmingService *service, const char *listName, int periodMs, int nbrOfFiles, int sizeKb,
                      int flag);

// --- Clock ------------------------------------------------------------------------
// Wall time of events and headers, the monotonic clock of every wait, the
// sleep, and the broken-down local and UTC time of the answers' dates;
// replaceable for tests (null restores the system's).
struct AlrClock {
    int64_t (*wallMs)(void);
    uint64_t (*monoMs)(void);
    void (*sleepMs)(uint32_t ms);
    // Seconds since 1970 as local or UTC time; 0 when it cannot be converted.
    int (*localTime)(int64_t seconds, struct tm *out);
    int (*utcTime)(int64_t seconds, struct tm *out);
};
void ALR_setClock(const AlrClock *clock);
// Readings of the clock in use (the trend service shares it): wall time in
// ms (0 before 1970), monotonic ms, and its sleep.
uint64_t ALR_wallNowMs(void);
uint64_t ALR_monoNowMs(void);
void ALR_sleepMs(uint32_t ms);
int ALR_localTime(int64_t seconds, struct tm *out);
int ALR_utcTime(int64_t seconds, struct tm *out);

// --- Logger thread and evaluation -----------------------------------------------
extern std::atomic<int> ALRLOGGER_running;
extern std::atomic<int> m_driversNeedsAlrReinit;

void *AlrLoggerThreadFunction(void *argument);
// One logger cycle after its waits (configuration, replay, evaluation);
// returns the period of the cycle in ms.
int ALR_loggerCycle(void);
// One evaluation of every definition; the caller holds the service lock.
int alrListCheckPPOsNUpdateAlrList(AlarmingService *service);

// The whole wait w after a cycle: the period measured from the end of the
// previous wait (`lastMs`, 0 before the first); at least 10 ms.
uint32_t ALR_loggerWaitLength(int32_t periodMs, uint64_t nowMs, uint64_t lastMs);
// One step of that wait, `elapsedMs` after it began: what to sleep next and
// whether that ends the wait. `reason` is 1 when something asks to stop
// waiting (checked only for waits above 1000 ms, before each slice).
struct AlrWaitStep {
    uint32_t sleepMs;
    int done;
};
AlrWaitStep ALR_loggerWaitStep(uint32_t waitMs, uint64_t elapsedMs, int reason);

int SYNC_ALRTRDREADVAL_CRITICAL_ENTER(void);
void SYNC_ALRTRDREADVAL_CRITICAL_EXIT(void);
// Reads a process value into a 256-byte buffer: 1, 0 (no lock, no name or
// buffer) or -1329.
int AlrTrd_ReadPPOVal(const char *name, char *value);
// 1 and the number when the text converts as a real.
int AlrTrd_checkIfPPOValueValid(const char *name, const char *valueText, float *result);

// Seeds the follow-up records of the remote lists with the open items of
// their alarms after the event logs were replayed; the caller holds the
// service lock.
void initAlrLastBACnetAlrstListsVPtr(AlarmingService *service);

// Acknowledge and delete of the alarm CGI; acknowledges of items of remote
// lists go to the server that keeps them.
int catchAlarmEvent(int32_t value, int code);
void ackAlarm(const CGIAlrTrdQuery *query, char *answer, size_t answerSize);
void delAlarm(const CGIAlrTrdQuery *query, char *answer, size_t answerSize);

// --- Event log files --------------------------------------------------------------
constexpr int ALR_EVT_RAM_BUFFER_SIZE = 1200;

struct AlarmingEventLogRamBuffer {
    uint32_t count;
    char bytes[ALR_EVT_RAM_BUFFER_SIZE];
};

struct AlarmingEventLogFilesMgr {
    int32_t currentIndex;
    int32_t highestIndex;
    int32_t maxSizeKb; // -1: nothing is written
    AlarmingEventLogRamBuffer *m_AlarmingTempRAMBufPtr;
    int32_t flushRequest;
};

extern AlarmingEventLogFilesMgr *m_AlarmingEventLogFilesMgrPtr;
extern std::atomic<int> ALRLOGFILESMGR_running;

// Once, at start: the folder and prefix of the event log files, the write
// mode and the write-to-disk PPO.
void TM_initAlarming(const char *loggerPath, uint32_t writeMode, const char *writeDiskPpo);
// The file prefix (folder joined with "AlrEvtLog_").
const char *AM_getAlarmLoggerStartFilename(void);
int initMyAlarmingEventLogFilesMgrPtr(int first, AlarmingEventLogFilesMgr *manager);
AlarmingEventLogFilesMgr *getNLockMyAlarmingEventLogFilesMgrPtr(void);
void unLockMyAlarmingEventLogFilesMgrPtr(void);
// Buffers one event line; the caller holds the service lock. 0, -1314,
// -1315 or -1330.
int alarmEventLogger(AlarmingService *service, int32_t value, int code, uint64_t timeMs,
                     const AlrGroupFields *groups, const char *text);

void *AlrLogFilesMgrThreadFunction(void *argument);
// One manager cycle without its sleep; `final` writes whatever waits (the
// last cycle before the thread ends).
void ALR_logFilesMgrCycle(int final);
// The sleep after a manager cycle that began at cycleStartMs.
uint32_t ALR_managerSleepMs(uint64_t nowMs, uint64_t cycleStartMs);
int checkIfSpecialWriteToDiskPPOChanged(void);
void clearEventLogFiles(const CGIAlrTrdQuery *query, char *answer, size_t answerSize);
// The replay of the event log files; the caller holds the service lock.
int updateAlarmModuleWithEventslogFiles(AlarmingService *service);
int ALR_addEvent(int code, int32_t value, const AlrGroupFields *groups, const char *text);

// --- The alarm and trend CGIs -------------------------------------------------------
// Kinds: 0 "alarm", 3 "alarm2", 1 "trend", 4 "trend2". 1 when an answer was
// sent; any other value asks the dispatcher for its failure code.
int alrTrdCGIGenerator(const char *query, int kind, HttpRequestCtx *ctx);
// Enters the handler into the dispatcher's table, in the alarm and the
// trend row.
void AL_setCgiHandlers(DwsCgiHandlers *handlers);
// One range-list value ("3*5_9") into its vector; sets or clears the
// request's matching filter reference.
void updateCgiReqIDRangeslistVector(const char *value, CGIAlrTrdQuery *query, UVector *vector);
// 1 when the history item passes the request's filters.
int checkIfFiltersMatchToItem(const HistoryAlarmItem *item, const CGIAlrTrdQuery *query);
// The list answers, written into the RAM-disk file "tmpAlr.txt".
void generateLoadHistoryListInRamDisk(const CGIAlrTrdQuery *query);
void generateLoadDefOverviewInRamDisk(const CGIAlrTrdQuery *query);
// The reinitAlarming action: "Done"/"0" or the error code.
void restartAlarming(const CGIAlrTrdQuery *query, char *answer, size_t answerSize);
// 0 when the request is answered here (no driver serves an alarm list).
int driverRelayAlrReq(const char *listName, const char *query, int kind, HttpRequestCtx *ctx);
// The head of a plain-text answer of `length` bytes.
void AL_writeHTTPHeader(HttpRequestCtx *ctx, long length);
// Sends a RAM-disk answer file whole and deletes it; an empty file answers
// "End". When it cannot be opened, `failCode` is answered instead.
void AL_sendRamDiskAnswer(HttpRequestCtx *ctx, const char *name, int failCode);
