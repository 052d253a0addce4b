// The trend service of the server: the one trend list in memory (list-wide
// settings and the configured trends with their RAM buffers and the headers
// of their rings of files), its configuration from trdCfg2.xml or
// TrdCfg.csv, the logger thread that samples the values into the RAM
// buffers and the archive CSV files, the file writer thread that moves the
// RAM buffers into the rings of binary trend files, and the readers that
// the trend CGIs answer from.
//
// Locks: hTRD_TrdPtrMutex guards the service, every trend, RAM buffer and
// header list. The logger holds it for its whole cycle and takes
// hALR_TRDReadAlrTrdPPOMutex inside it around each value read; the writer
// holds it for its whole pass; the readers take it for short steps.
//
// Trend files are little-endian: the version word 4, a 60-byte header and
// 12-byte points from offset 64. Every write of a trend file goes to
// "<file>.tmp" in the same folder, which is synced and renamed over the
// file, so a stop or a kill at any moment leaves the old or the new file.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <ctime>

struct txmap;
struct UVector;
struct CGIAlrTrdQuery;
struct TXW_CGIParamList;
struct HttpRequestCtx;

constexpr int TRD_RAM_BUFFER_POINTS = 85;  // room of a RAM buffer
constexpr int TRD_FLUSH_BATCH = 76;        // points that make the writer move a RAM buffer
constexpr uint32_t TRD_FILE_VERSION = 4;
constexpr uint32_t TRD_HEADER_SIZE = 60;   // TrendLogFileHeader in a file
constexpr uint32_t TRD_DATA_OFFSET = 64;   // version word and header
constexpr uint32_t TRD_POINT_SIZE = 12;
constexpr int TRD_MAX_POINTS_PER_ANSWER = 1024;
constexpr int TRD_MAX_FILE_SIZE_KB = 100;
constexpr uint32_t TRD_MAX_LOG_FILES = 10000;

// Result codes of the trend side.
enum {
    TRD_ERR_NOT_RUNNING = -1203,
    TRD_ERR_NULL_PPO_NAME = -1204,
    TRD_ERR_NOT_ANSWERED = -1204, // a trend request that could not be answered
    TRD_ERR_UNKNOWN_ACTION = -1205,
    TRD_ERR_ANSWER_FILE = -1206,
    TRD_ERR_NO_SERVICE_STATE = -1207,
    TRD_ERR_NO_SERVICE_PASS = -1208,
    TRD_ERR_READ_FAILED = -1209,
    TRD_ERR_NO_SERVICE = -1210,
    TRD_ERR_CSV_FORMAT = -1211,
    TRD_ERR_NO_SERVICE_LIST = -1212,
    TRD_ERR_NO_MAP = -1213,
    TRD_ERR_TREND_NUMBER = -1214,
    TRD_ERR_TREND_ZERO = -1215,
    TRD_ERR_NO_SUCH_TREND = -1216,
    TRD_ERR_NULL_TREND = -1218,
    TRD_ERR_RAM_FULL = -1219,
    TRD_ERR_NO_RAM_BUFFER = -1220,
    TRD_ERR_NO_SERVICE_CLEAR = -1221,
};

// --- Records ----------------------------------------------------------------------
// One sample: seconds since 1970 (UTC), milliseconds 0..999, value.
struct TrendPoint {
    uint32_t timeS;
    uint32_t timeMs;
    float value;
};

// The header of a trend file (file offsets 4..63).
struct TrendLogFileHeader {
    uint32_t firstTimeS; // the oldest point; 0 with firstTimeMs 0 while unset
    uint32_t firstTimeMs;
    uint32_t lastTimeS; // the newest point
    uint32_t lastTimeMs;
    int32_t nbrOfPoints; // points written before the file first wrapped
    uint32_t endOffset;  // where the next point goes; 64 when empty
    uint8_t trdRingBuffFileYetFilledState; // 0 filling, 1 wrapped
    uint8_t reserved[35];
};

// A RAM buffer: its head counts the points and holds the first and last
// times; the points in the order logged.
struct TrendRamBuffer {
    TrendLogFileHeader head;
    TrendPoint points[TRD_RAM_BUFFER_POINTS];
};

struct TrendItem {
    char trdPPOName[256]; // empty: never sampled
    char trdAKSText[64];
    uint32_t trdNr;
    int32_t trdBufferType;  // 0 ring, 1 fill once
    int32_t trdTriggerType; // 0 periodic, 1 on change
    float trdTriggerValue;  // period in s, or the smallest change
    char trdFormat[24];
    char trdUnit[24];
    float trdScaleFactor;
    float trdScaleOffset;
    float trdMin;
    float trdMax;
    uint32_t trdColor;
    uint32_t trdNbrOfLogFiles; // 1..10000
    uint32_t trdActualLogFileIndex;
    TrendRamBuffer *mytrendTempBufferPtr;
    TrendLogFileHeader *myTrendLogFilesHeadersListPtr; // trdNbrOfLogFiles entries
    float trdLastValue;
    uint64_t trdLastTimestampMs; // wall time of the last point; 0: nothing logged yet
    int32_t trdStopped;
    // The service's own bookkeeping:
    char trdMapKey[16];        // the map's key ("%i" of the number), owned here
    uint64_t trdLastLogMonoMs; // monotonic time of the last point (the 90 % rule)
    int32_t trdWriteFailing;   // a failed write was logged; cleared by the next success
};

struct TrendingService {
    char trdListName[256];
    int32_t trdMaxPointsPerAnswer;
    uint8_t trdLoadedFromLogFiles;
    int32_t trdNbrOfTrends;
    txmap *trdsListTrendsMap; // key: "%i" of the number; value: TrendItem
    uint8_t trdReinitPending;
    int32_t trdLoggerPeriodMs;
    int32_t trdLoggerEventLogFilesSizeKb; // 1..100
    int32_t trdLoggerSpare;
    int32_t trdLoggerMode;
    char trdLoggerTriggerPPOName[256];
    uint64_t trdLastGlobalLogMs; // wall time; moves only with a logged point
    int32_t trdLastTriggerValue;
    char trdArchivePeriodStr[24];
    char trdArchiveFixedFileName[256];
    int32_t trdLoggerLogArchiveFileSizeKB; // 0: no limit; at most 100
    uint8_t trdArchiveColumnLineDue;
    char trdStartStopPPOName[256];
    int32_t trdStopDelayS;
    uint8_t trdLoggingOn;
    uint64_t trdLoggingStartMs; // monotonic; 0 while stopped
    int32_t trdDriversTrdListsUninit;
    UVector *trdDriversTrdLists;     // never filled in this system
    UVector *trdDriversTrdListNames; // never filled in this system
    int32_t trdFlushAllRequest;
    int32_t trdReserved;
    // The service's own bookkeeping (monotonic twins of the wall times):
    uint64_t trdLastGlobalLogMonoMs; // with trdLastGlobalLogMs
    uint64_t trdLastGlobalPassMonoMs; // the last all-trends pass, logged or not
};

// --- Process-wide state -------------------------------------------------------------
extern TrendingService o_Trending;
extern TrendingService *m_TrendingPtr; // null before TR_init
// PPO name -> trend number (the trend registered last for that name).
extern txmap *m_Trending_PPONamesMapPtr;
extern char g_TrendLoggerStartFileName[261];
extern char g_TrendArchiveFolderPath[261];
extern std::atomic<int> TRDLOGFILESMGR_running;
extern std::atomic<int> TRDLOGGER_running;
extern std::atomic<uint64_t> lastTrdLogFilesMgerLoopTMS; // monotonic

// --- Service, lock, configuration ---------------------------------------------------
// Binds and resets the service; once, by the web-server thread at its start.
int TR_init(void);
// 1, or -1210 for a null service. isStart 0 also removes every trend.
int initMyTrendingPtr(int isStart, TrendingService *service);
// Takes hTRD_TrdPtrMutex (waiting for ever); null when that failed.
TrendingService *getNLockMyTrendingPtr(void);
int unLockMyTrendingPtr(void);
// The file prefix and the archive folder: below customFolder when given
// (at most 260 characters), else "KorvidAlrTrd/TrdLogs/TrdLogTR" and
// "KorvidAlrTrd/Archiv" of the HMI folder; both folders are created.
void TM_initTrending(const char *customFolder);
const char *TM_getTrendLoggerStartFilename(void);
const char *TM_getTrendLoggerArchiveFolderPath(void);

// trdCfg2.xml when it opens, else TrdCfg.csv, else nothing (0). The caller
// holds the lock and has reset the service.
int TrdInitFromCfgFile(TrendingService *service);
int TrdInitFromTrdCfg2File(TrendingService *service);
int TrdInitFromTrdCfg1File(TrendingService *service);
int registerTrendListName(TrendingService *service, const char *name, int32_t periodMs, int32_t sizeKb,
                          int32_t spare, int32_t loggerMode, const char *triggerPPOName, const char *archivePeriod,
                          const char *archiveFixedName, int32_t archiveSizeKb, const char *startStopPPOName,
                          int32_t stopDelayS);
int registerTrend(TrendingService *service, const char *ppoName, int32_t bufferType, int32_t triggerType,
                  int32_t nbrLogFiles, int32_t trendNr, const char *aksText, const char *format, const char *unit,
                  uint32_t color, float triggerValue, float scaleFactor, float scaleOffset, float min, float max);
// The trend of a number; null when absent. The caller holds the lock.
TrendItem *TR_findTrend(TrendingService *service, int32_t trendNr);
// Numbers of the configuration files (ALR_readInt and ALR_readReal for the
// others): an unsigned decimal after leading blanks as "%lu" reads it, kept
// within 32 bits; 1, or 0 and *out untouched when the text does not begin
// with a number.
int TR_readULong(const char *text, uint32_t *out);

// Writes every RAM buffer (waiting up to 3 s for the writer), then resets
// the service so that the logger reads the configuration again; "Done".
void reinitTrending(char *answer, size_t answerSize);

// --- Trend files -------------------------------------------------------------------------
// The name of file `index` of a trend: 1, or 0 when it does not fit.
int TR_logFileName(uint32_t trendNr, uint32_t index, char *out, size_t size);
// Largest file size in bytes (a size below 1 KiB counts as 1 KiB).
uint32_t TR_fileSizeLimit(const TrendingService *service);
// Whether a header read from a file of `fileSize` bytes can be trusted:
// version 4, 64 <= endOffset <= max(limit, 1084) on a point slot,
// 0 <= nbrOfPoints <= (fileSize - 64) / 12, state 0 or 1, and a file in
// state 0 counting no more points than lie below its end offset.
int TR_headerIsSound(uint32_t version, const TrendLogFileHeader *header, uint64_t fileSize, uint32_t limit);

void *TrdLogFilesMgrThreadFunction(void *argument);
// One writer pass under the lock; `final` writes every non-empty RAM buffer
// (the pass after the stop).
void TR_writerCycle(int final);
// Moves one trend's RAM buffer into its files when due: 1 written, 0 nothing
// to do or kept, -1 the write failed (file, headers and RAM buffer kept).
// The caller holds the lock.
int TR_flushTrend(TrendingService *service, TrendItem *trend, int flushAll);
// The writer's sleep after a pass; lastMs is the end of the previous sleep.
uint32_t TR_writerSleepMs(uint64_t nowMs, uint64_t lastMs);
// Loads (converting older formats) the headers of every trend's files;
// 0, or -1210. The caller holds the lock.
int updateTrendModuleWithlogFiles(TrendingService *service);
// Empties every trend file in place: "Done", or "-1221".
void clearTrdLogFiles(char *answer, size_t answerSize);

// --- Sampling and archive ------------------------------------------------------------------
void *TrdLoggerThreadFunction(void *argument);
// One logger cycle after its waits: what follows it.
struct TrdCycleWait {
    uint32_t waitMs;
    int fromCycleStart; // 1: counted from the start of the cycle (modes 0 and 1)
};
TrdCycleWait TR_loggerCycle(void);
// The whole wait after a cycle that began at cycleStartMs (monotonic).
uint32_t TR_loggerWaitLength(TrdCycleWait wait, uint64_t nowMs, uint64_t cycleStartMs);
// One step of that wait, elapsedMs after it began; `reason` 1 asks to end
// it early (looked at only for waits above 1000 ms, before each slice).
struct TrdWaitStep {
    uint32_t sleepMs;
    int done;
};
TrdWaitStep TR_loggerWaitStep(uint32_t waitMs, uint64_t elapsedMs, int reason);
// One sampling pass: 1 all trends at once, 0 each by its trigger. The
// caller holds the lock.
int trdListCheckPPOsNUpdateTrdList(TrendingService *service, int needsGlobaltrdLog);
// Appends a point to the trend's RAM buffer: 1, 0 refused, -1219, -1220,
// -1218.
int logTrendNrVal(TrendItem *trend, uint32_t seconds, uint32_t milliseconds, float value);
// The archive file name of a period for the local date `local`: allTrends
// 1 gives the "GLB" name. Empty when the period makes no archive. 1 when a
// name was made.
int TR_archiveFileName(const char *period, const char *fixedName, int allTrends, int32_t trendNr,
                       const struct tm *local, char *out, size_t size);

// --- Readers for the trend CGIs ----------------------------------------------------------
// What the trend answers read of a request (the fields of the CGI query
// record of the same names). Times are hexadecimal parameters, 0 when not
// given.
struct TrendQuery {
    int32_t reqKind; // 1 trend, 4 trend2
    char listName[256];
    int32_t trendNr;
    char ppoName[256];
    int32_t fPPONameType; // 1 equal, 2 begins, 3 ends, 4 contains; <= 0 off
    char aksText[64];
    int32_t fAKSTxtType;
    uint32_t fnptStartS, fnptStartMS, fnptEndS, fnptEndMS;
    int32_t fnptStartGiven, fnptEndGiven; // the range's ends given at all
    uint32_t displaySzPx;
    float displayF;
    uint32_t startTimestamp, endTimestamp, lastLoadedTimestamp; // kind 1, seconds
    uint32_t startTS, startTMS, endTS, endTMS, lastLoadedTS, lastLoadedTMS; // kind 4
};

// The RAM-disk file of the long answers.
inline constexpr char TRD_ANSWER_FILE[] = "tmpTrd.txt";

// Trends of the list answer: 0xFFFFFFFF (-1) without service or while the
// service is reinitialising or not loaded.
uint32_t getNbrTrendsMatchingCGIAlrTrdQueryFilter(TrendingService *service, const TrendQuery *query);
int trendCfgMatchCGIAlrTrdQueryFilter(const char *ppoName, const char *aksText, const TrendQuery *query);
// The list answer ("config", "cfg") into "tmpTrd.txt".
void generateConfigTrendListStrInRamDisk(const TrendQuery *query);
// The state answer of one trend ("configNSta", "sta") into answer.
void generateConfigNStaTrendStr(const TrendQuery *query, char *answer, size_t answerSize);
// The point answer ("loadTrend") into "tmpTrd.txt": at most 1024 points,
// then "Done" (ask again from the last point's time) or "End".
void generateLoadTrendInRamDisk(const TrendQuery *query);

// --- The trend CGIs ---------------------------------------------------------------------
// The alarm and trend handler (alarmingMgr) answers them; the trend side
// gives it the parameters, the relay check and the answers above.

// The trend parameters of a parsed query into the request record (the
// later of two names of a field wins; absent ones keep the reset value).
void TR_readTrendCGIParams(const TXW_CGIParamList *params, CGIAlrTrdQuery *record);
// The request's fields that the trend answers read; `params` (the parsed
// query) tells which ends of the in-range count were given.
TrendQuery TR_trendQueryOf(const CGIAlrTrdQuery *record, const TXW_CGIParamList *params);
// The relay check for trend lists of drivers (kinds 1 and 4): the first of
// list name, trend number text and PPO name holding ':' is tested for
// "N:" of each name N of trdDriversTrdListNames. 0: answer the request
// here. A match has no driver to serve it: -1204 is answered, 1.
uint32_t driverRelayTrdReq(const CGIAlrTrdQuery *query, const char *queryText, int kind, HttpRequestCtx *ctx);
