#include "server/core/dwebserv.h"

#include "common/codepage.h"
#include "common/stringcmp.h"
#include "common/urldecod.h"
#include "server/alarmtrend/alarmingMgr.h"
#include "server/alarmtrend/trendingMgr.h"

#include "server/core/VarnWebServ.h"
#include "server/core/buffios.h"
#include "server/core/cgigen.h"
#include "server/core/ewebserver.h"
#include "server/core/fileif_hd.h"
#include "server/core/fileops.h"
#include "server/core/fileutils.h"
#include "server/core/logger.h"
#include "server/core/ramdisk.h"
#include "server/core/srvc_task.h"
#include "server/core/txwebsrv.h"
#include "server/dataserver/dataserv.h"
#include "server/dataserver/basicint.h"
#include "server/dataserver/client_services.h"
#include "server/dataserver/dataserv_ppocache.h"
#include "server/dataserver/varnDriversListMger.h"
#include "server/dataserver/varnPPOListMger.h"

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <string>
#include <type_traits>
#include <unistd.h>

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
// The driver list loads before its manager runs; until then reads of driver
// PPOs fail, so the listener waits for it, this long at most.
constexpr uint64_t kDriverListWaitMs = 2000;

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

void waitForDriverListManager(void) {
    if (Handle_Of_PPOComDriversListMgrThread.load() == 0) return;
    const uint64_t start = SYS_getMonotonicMillis();
    while (PPOCOMDRIVERSLISTMGER_running.load() != 1 && Handle_Of_PPOComDriversListMgrThread.load() != 0 &&
           !DWS_checkIfStopIsScheduled() && SYS_getMonotonicMillis() - start < kDriverListWaitMs)
        SYS_Sleep(5);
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
    waitForDriverListManager();
    g_Is_eWebserver_Running.store(1);
    DwsCgiHandlers cgi = *DWS_getCgiHandlers();
    CS_setCgiHandlers(&cgi);
    AL_setCgiHandlers(&cgi);
    DWS_setCgiHandlers(&cgi);
    SRV_setRequestProcessor(http_processRequest);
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
        if (!g_basicInitialised.exchange(true)) {
            BI_initServerServices();
            BS_init();
        }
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

// ============================================================================
// HTTP requests and replies
// ============================================================================

namespace {

constexpr int kTokenMax = HTTP_BUFFER_SIZE - 1;                         // 2919 characters
constexpr size_t kFileNameSize = sizeof(HttpRequestCtx::fileName);     // 300
constexpr int kQueryMax = HTTP_BUFFER_SIZE - 2;                         // 2918 characters
// Body bytes that are read and dropped to keep a connection; beyond it the
// connection is closed instead.
constexpr long kDiscardLimit = 1L << 20;
constexpr uint32_t kHeaderEnd = 0x0D0A0D0Au; // CR LF CR LF as the last four bytes
constexpr int kSendFileBuffer = 1024;
constexpr int kOpenRetries = 200;

// A set of bytes, looked up in one step.
struct ByteSet {
    bool in[256] = {};
    static constexpr ByteSet range(unsigned char from, unsigned char to) {
        ByteSet set;
        for (int c = from; c <= to; ++c) set.in[c] = true;
        return set;
    }
    static constexpr ByteSet of(const char *bytes) { return ByteSet{}.with(bytes); }
    constexpr ByteSet with(const char *bytes) const {
        ByteSet set = *this;
        for (; *bytes != '\0'; ++bytes) set.in[static_cast<unsigned char>(*bytes)] = true;
        return set;
    }
    constexpr ByteSet with(char byte) const {
        ByteSet set = *this;
        set.in[static_cast<unsigned char>(byte)] = true;
        return set;
    }
    constexpr ByteSet without(const char *bytes) const {
        ByteSet set = *this;
        for (; *bytes != '\0'; ++bytes) set.in[static_cast<unsigned char>(*bytes)] = false;
        return set;
    }
    bool has(char c) const { return in[static_cast<unsigned char>(c)]; }
};

// The rows whose services exist; the others answer 404.
DwsCgiHandlers defaultCgiHandlers(void) {
    DwsCgiHandlers h = {};
    h.fileOps = fileOpsCGIGenerator;
    h.templates = CGIGenerator;
    return h;
}

DwsCgiHandlers g_cgiHandlers = defaultCgiHandlers();

int debugLevel(void) { return VARN_getDebugLevel(); }

constexpr ByteSet kTokenEnds = ByteSet::of("\r\n\t ").with('\0');
bool endsToken(int c) { return c >= 0 && c <= 0xFF && kTokenEnds.has(static_cast<char>(c)); }
bool isSkipped(int c) { return c == '\t' || c == ' ' || c == '\r' || c == '\n'; }

// --- Input --------------------------------------------------------------------

// The offset in the connection's input where this request's body ends.
long bodyEnd(const HttpRequestCtx *ctx) {
    return ctx->headerLength + (ctx->contentLength > 0 ? ctx->contentLength : 0);
}

// Reading position moved to the body's first byte. The header's tokens never
// reach behind the header; the body's readers never behind the body.
void startBody(HttpRequestCtx *ctx) {
    ctx->bufCntIn = ctx->headerLength;
    ctx->hasPushback = 0;
    ctx->inputEnd = 0;
    ctx->readingBody = 1;
}

// The input buffer refilled from its start; false when nothing came (the
// input is then not read again).
bool refillInput(HttpRequestCtx *ctx) {
    if (ctx->headerLength == 0 || ctx->readFailed != 0 || ctx->connError != 0 || ctx->readBlock == nullptr)
        return false;
    ctx->inputBase += ctx->bufFillIn;
    ctx->bufCntIn = 0;
    ctx->bufFillIn = 0;
    const int n = ctx->readBlock(ctx->bufIn, 0, ctx->bufSizeIn);
    if (n <= 0) {
        ctx->readFailed = 1;
        return false;
    }
    ctx->bufFillIn = n;
    return true;
}

// Bytes the current phase may still read from the held input, refilling
// when the body goes on behind it; 0 at the end.
// Where the held header ends: at its empty line when that has arrived, else
// at the end of what has.
inline int heldHeaderEnd(const HttpRequestCtx *ctx) {
    return ctx->headerLength > 0 ? std::min(ctx->headerLength, ctx->bufFillIn) : ctx->bufFillIn;
}

// The header's bytes still to read (the header is never read beyond).
inline int headerLeft(const HttpRequestCtx *ctx) {
    const int limit = heldHeaderEnd(ctx);
    return ctx->bufCntIn < limit ? limit - ctx->bufCntIn : 0;
}

long readable(HttpRequestCtx *ctx) {
    if (ctx->readingBody == 0) return headerLeft(ctx);
    long left = -1; // unbounded: a body without Content-Length
    if (ctx->contentLength >= 0) {
        left = bodyEnd(ctx) - (ctx->inputBase + ctx->bufCntIn);
        if (left <= 0) return 0;
    }
    if (ctx->bufCntIn >= ctx->bufFillIn && !refillInput(ctx)) return 0;
    const long held = ctx->bufFillIn - ctx->bufCntIn;
    return left < 0 ? held : std::min(left, held);
}

// Up to `want` body bytes in runs, each handed to sink(data, length), which
// answers false to stop. Returns the bytes taken.
template <class Sink> long readBodyRuns(HttpRequestCtx *ctx, long want, Sink sink) {
    long got = 0;
    while (got < want) {
        const long run = std::min(readable(ctx), want - got);
        if (run <= 0) break;
        const char *data = ctx->bufIn + ctx->bufCntIn;
        ctx->bufCntIn += static_cast<int>(run);
        got += run;
        if (!sink(data, static_cast<size_t>(run))) break;
    }
    return got;
}

// A header value into its field when it fits whole; a longer one is ignored.
template <size_t N> void takeField(char (&field)[N], const char *begin, const char *end) {
    const size_t n = static_cast<size_t>(end - begin);
    if (n >= N || std::memchr(begin, '\0', n) != nullptr) return;
    std::memcpy(field, begin, n);
    field[n] = '\0';
}

void headerLine(HttpRequestCtx *ctx, const char *line, size_t length) {
    // Lines of other names are passed at their first letter (of any case).
    switch (line[0] | 0x20) {
    case 'a': case 'c': case 'e': case 's': case 't': break;
    default: return;
    }
    const char *v = nullptr;
    const char *e = nullptr;
    if (ctx->contentLength == -1 && SRV_headerLineIs(line, length, "content-length:")) {
        SRV_headerValue(line, length, 15, &v, &e);
        ctx->contentLength = SRV_headerDecimal(v, e);
        // A length that does not read leaves the body's end unknown.
        if (ctx->contentLength < 0) ctx->bodyUnframed = 1;
    } else if (ctx->contentType[0] == '\0' && SRV_headerLineIs(line, length, "content-type:")) {
        SRV_headerValue(line, length, 13, &v, &e);
        takeField(ctx->contentType, v, e);
    } else if (ctx->cookie[0] == '\0' && SRV_headerLineIs(line, length, "cookie:")) {
        SRV_headerValue(line, length, 7, &v, &e);
        takeField(ctx->cookie, v, e);
    } else if (ctx->soapAction[0] == '\0' && SRV_headerLineIs(line, length, "soapaction:")) {
        SRV_headerValue(line, length, 11, &v, &e);
        if (v < e && *v == '"') {
            ++v;
            if (e > v && e[-1] == '"') --e;
            takeField(ctx->soapAction, v, e);
        }
    } else if (SRV_headerLineIs(line, length, "expect:")) {
        SRV_headerValue(line, length, 7, &v, &e);
        const char *digits = v;
        while (digits < e && *digits >= '0' && *digits <= '9' && digits - v < 9) ++digits;
        ctx->expect = static_cast<int>(SRV_headerDecimal(v, digits) < 0 ? 0 : SRV_headerDecimal(v, digits));
    } else if (SRV_headerLineIs(line, length, "authorization:")) {
        SRV_headerValue(line, length, 14, &v, &e);
        if (e - v > 6 && stringnicmp(v, "basic", 5) == 1 && (v[5] == ' ' || v[5] == '\t')) {
            v += 6;
            while (v < e && (*v == ' ' || *v == '\t')) ++v;
            takeField(ctx->authBasic, v, e);
        }
    } else if (SRV_headerLineIs(line, length, "transfer-encoding:")) {
        ctx->bodyUnframed = 1; // a chunked body: its end is not known here
    }
}

// The options of a "Connection:" line: a comma-separated list, compared
// without regard to case.
void connectionOptions(const char *line, size_t length, bool *close, bool *keepAlive) {
    const char *v = nullptr;
    const char *e = nullptr;
    SRV_headerValue(line, length, 11, &v, &e);
    while (v < e) {
        const char *comma = static_cast<const char *>(std::memchr(v, ',', static_cast<size_t>(e - v)));
        const char *end = comma != nullptr ? comma : e;
        const char *b = v;
        const char *t = end;
        while (b < t && (*b == ' ' || *b == '\t')) ++b;
        while (t > b && (t[-1] == ' ' || t[-1] == '\t')) --t;
        const size_t n = static_cast<size_t>(t - b);
        if (n == 5 && stringnicmp(b, "close", 5) == 1) *close = true;
        if (n == 10 && stringnicmp(b, "keep-alive", 10) == 1) *keepAlive = true;
        v = comma != nullptr ? comma + 1 : e;
    }
}

// Whether the request line names the protocol HTTP/1.0 (its last word).
bool requestLineIsHttp10(const HttpRequestCtx *ctx) {
    constexpr char kHttp10[] = "HTTP/1.0";
    constexpr size_t n = sizeof kHttp10 - 1;
    const char *begin = ctx->bufIn;
    const char *end = ctx->bufIn + ctx->firstLineLength;
    while (end > begin && (end[-1] == '\r' || end[-1] == ' ' || end[-1] == '\t')) --end;
    if (static_cast<size_t>(end - begin) <= n) return false;
    const char *word = end - n;
    return std::memcmp(word, kHttp10, n) == 0 && (word[-1] == ' ' || word[-1] == '\t');
}

// Steps 3 to 5 of the processor: the header's end (reading on behind the
// held bytes while it has not arrived) and its fields.
void readHeader(HttpRequestCtx *ctx) {
    const char *lf = static_cast<const char *>(std::memchr(ctx->bufIn, '\n', static_cast<size_t>(ctx->bufFillIn)));
    ctx->firstLineLength = lf != nullptr ? static_cast<int>(lf - ctx->bufIn) : ctx->bufFillIn;
    ctx->nextRequest = nullptr;
    ctx->contentLength = -1;
    ctx->contentType[0] = '\0';
    ctx->cookie[0] = '\0';
    ctx->soapAction[0] = '\0';
    ctx->expect = 0;
    int from = 0;
    for (;;) {
        const char *end = SRV_findHeadEnd(ctx->bufIn + from, static_cast<size_t>(ctx->bufFillIn - from));
        if (end != nullptr) {
            ctx->headerLength = static_cast<int>(end - ctx->bufIn) + 4;
            break;
        }
        from = std::max(0, ctx->bufFillIn - 3);
        if (ctx->bufFillIn >= ctx->bufSizeIn || ctx->readFailed != 0 || ctx->connError != 0 ||
            ctx->readBlock == nullptr)
            break;
        const int n = ctx->readBlock(ctx->bufIn, ctx->bufFillIn, ctx->bufSizeIn - ctx->bufFillIn);
        if (n <= 0) {
            ctx->readFailed = 1;
            break;
        }
        ctx->bufFillIn += n;
    }
    if (ctx->headerLength == 0) {
        // Too large for the buffer, or the input ended: answered from what
        // arrived, and nothing behind it is ever taken for a request.
        ctx->connClose = 1;
        return;
    }
    char *next = ctx->bufIn + ctx->headerLength;
    if (SRV_methodOf(next) != 0) ctx->nextRequest = next;
    bool close = false;
    bool keepAlive = false;
    for (const char *line = ctx->bufIn, *stop = ctx->bufIn + ctx->headerLength; line < stop;) {
        const char *eol = static_cast<const char *>(std::memchr(line, '\n', static_cast<size_t>(stop - line)));
        if (eol == nullptr) break;
        const size_t length = static_cast<size_t>(eol - line) + 1;
        if (length < 3) break;
        headerLine(ctx, line, length);
        if ((line[0] | 0x20) == 'c' && SRV_headerLineIs(line, length, "connection:"))
            connectionOptions(line, length, &close, &keepAlive);
        line = eol + 1;
    }
    if (ctx->bodyUnframed != 0) ctx->connClose = 1;
    // The client's wish to end the connection, stated or (HTTP/1.0 without
    // "keep-alive") implied: answered with "Connection: close", then closed.
    if (close || (!keepAlive && requestLineIsHttp10(ctx))) ctx->connClose = 1;
}

// After the reply: where the next request begins (behind header and body,
// dropping a body nobody read), or the connection closes.
void findNextRequest(HttpRequestCtx *ctx) {
    ctx->nextRequest = nullptr;
    if (ctx->connClose != 0 || ctx->headerLength == 0) {
        ctx->connClose = 1;
        return;
    }
    // A body read without a length may have consumed what followed it.
    if (ctx->readingBody != 0 && ctx->contentLength < 0 &&
        (ctx->inputBase > 0 || ctx->bufCntIn > ctx->headerLength)) {
        ctx->connClose = 1;
        return;
    }
    const long end = bodyEnd(ctx);
    while (end > ctx->inputBase + ctx->bufFillIn) {
        const long rest = end - (ctx->inputBase + ctx->bufFillIn);
        // A client waiting for "100 Continue" never sends its body.
        if (rest > kDiscardLimit || (ctx->expect == 100 && ctx->continueSent == 0) || !refillInput(ctx)) {
            ctx->connClose = 1;
            return;
        }
    }
    if (end < ctx->inputBase) {
        ctx->connClose = 1;
        return;
    }
    char *next = ctx->bufIn + (end - ctx->inputBase);
    char *const held = ctx->bufIn + ctx->bufFillIn;
    // Empty lines between requests are tolerated.
    while (next < held && (*next == '\r' || *next == '\n')) ++next;
    ctx->bufCntIn = static_cast<int>(next - ctx->bufIn);
    ctx->hasPushback = 0;
    if (next < held) ctx->nextRequest = next;
}

// --- Output -------------------------------------------------------------------

void handOn(HttpRequestCtx *ctx) {
    if (ctx->writeBlock != nullptr && ctx->bufCntOut > 0) ctx->writeBlock(ctx->bufOut, 0, ctx->bufCntOut);
    ctx->bufCntOut = 0;
}

// Copies bytes that fit behind what the output buffer holds without
// filling it (the usual case); false, with nothing copied, otherwise.
inline bool copyIfRoom(HttpRequestCtx *ctx, const char *data, size_t length) {
    if (ctx->bufOut == nullptr || ctx->bufSizeOut < 1) return false;
    if (length >= static_cast<size_t>(ctx->bufSizeOut - ctx->bufCntOut)) return false; // it would fill up
    std::memcpy(ctx->bufOut + ctx->bufCntOut, data, length);
    ctx->bufCntOut += static_cast<int>(length);
    return true;
}

void emit(HttpRequestCtx *ctx, const char *data, size_t length) {
    if (ctx->bufOut == nullptr || ctx->bufSizeOut < 1 || copyIfRoom(ctx, data, length)) return;
    while (length > 0) {
        const size_t room = static_cast<size_t>(ctx->bufSizeOut - ctx->bufCntOut);
        const size_t n = std::min(room, length);
        std::memcpy(ctx->bufOut + ctx->bufCntOut, data, n);
        ctx->bufCntOut += static_cast<int>(n);
        data += n;
        length -= n;
        if (ctx->bufCntOut >= ctx->bufSizeOut) handOn(ctx);
    }
}

// Bytes of the answer as http_writeBytes writes them; the usual case (an
// answer with a body, the bytes fit) copied here at once, in place for a
// text of known length.
inline void put(HttpRequestCtx *ctx, const char *data, size_t length) {
    if (ctx->method != 3 && copyIfRoom(ctx, data, length)) return;
    http_writeBytes(ctx, data, static_cast<int>(length));
}

// A text whose length the compiler knows.
template <size_t N> inline void putText(HttpRequestCtx *ctx, const char (&text)[N]) { put(ctx, text, N - 1); }

// The "Server:" line and the "Date:" line of now, formatted once per second.
const std::string &serverAndDateLines(void) {
    thread_local time_t second = -1;
    thread_local std::string text;
    const time_t now = time(nullptr);
    if (now != second) {
        text = std::string(VARN_SERVER_BANNER) + "\r\nDate: " + get_rfc822_date(now) + "\r\n";
        second = now;
    }
    return text;
}

void writeOkHead(HttpRequestCtx *ctx, bool noCache) {
    putText(ctx, "HTTP/1.1 200 OK\r\n");
    if (noCache) ctx->noCache = 1;
    http_writeCommonHTTPHeaders(ctx);
}

// --- Dispatch helpers -----------------------------------------------------------

// The method token of a request that starts with it and a blank, taken as
// the reading of tokens would take it from the start: the same token,
// position and pushed-back blank. False, with nothing read, otherwise.
bool takeMethodAtOnce(HttpRequestCtx *ctx) {
    static constexpr const char *kMethods[] = {nullptr, "GET", "POST", "HEAD"};
    if (ctx->method < 1 || ctx->method > 3 || ctx->bufCntIn != 0 || ctx->hasPushback != 0 || ctx->readingBody != 0)
        return false;
    const char *word = kMethods[ctx->method];
    const int n = static_cast<int>(std::strlen(word));
    if (headerLeft(ctx) < n + 1 || std::memcmp(ctx->bufIn, word, static_cast<size_t>(n)) != 0 || ctx->bufIn[n] != ' ')
        return false;
    std::memcpy(ctx->token, word, static_cast<size_t>(n) + 1);
    ctx->bufCntIn = n + 1;
    ctx->pushbackChar = ' ';
    ctx->hasPushback = 1;
    return true;
}

// The usual protocol token, one blank ahead (held or pushed back) and a
// blank or line end behind, taken as the reading of tokens would take it:
// the same token, position and pushed-back end. False, with nothing read,
// for anything else.
bool takeProtocolAtOnce(HttpRequestCtx *ctx) {
    constexpr char kProtocol[] = "HTTP/1.";
    constexpr int kLength = 8; // "HTTP/1.0" or "HTTP/1.1"
    if (ctx->readingBody != 0) return false;
    int at = ctx->bufCntIn;
    if (ctx->hasPushback != 0) {
        if (ctx->pushbackChar != ' ') return false;
    } else {
        if (headerLeft(ctx) < 1 || ctx->bufIn[at] != ' ') return false;
        ++at;
    }
    if (headerLeft(ctx) - (at - ctx->bufCntIn) < kLength + 1) return false;
    const char *text = ctx->bufIn + at;
    const char end = text[kLength];
    if (std::memcmp(text, kProtocol, kLength - 1) != 0 || (text[kLength - 1] != '0' && text[kLength - 1] != '1') ||
        (end != '\r' && end != '\n' && end != ' ' && end != '\t'))
        return false;
    std::memcpy(ctx->token, text, kLength);
    ctx->token[kLength] = '\0';
    ctx->bufCntIn = at + kLength + 1;
    ctx->pushbackChar = static_cast<unsigned char>(end);
    ctx->hasPushback = 1;
    return true;
}

// Protocol check: the next token is "HTTP/1.0" or "HTTP/1.1", else 500.
bool protocolOk(HttpRequestCtx *ctx) {
    if (takeProtocolAtOnce(ctx)) return true;
    getNextSymbol(ctx);
    if (std::strcmp(ctx->token, "HTTP/1.0") == 0 || std::strcmp(ctx->token, "HTTP/1.1") == 0) return true;
    ctx->status = 500;
    return false;
}

template <size_t N> bool copyWhole(char (&field)[N], const char *text) {
    const size_t n = std::strlen(text);
    if (n >= N) {
        field[0] = '\0';
        return false;
    }
    std::memcpy(field, text, n + 1);
    return true;
}

bool authorised(HttpRequestCtx *ctx, int bit) {
    if (http_verifyAuth(ctx, bit)) return true;
    ctx->status = 401;
    return false;
}

bool endsWithQuery(const char *text) {
    const size_t n = std::strlen(text);
    return n > 0 && text[n - 1] == '?';
}

// The query behind a '?' into params; the other rows clear varName.
void takeQuery(HttpRequestCtx *ctx) {
    getNextParameters(ctx);
    valueOp(ctx);
}

int noHandler(HttpRequestCtx *ctx) {
    ctx->status = 404;
    return ctx->status;
}

// The rows of the GET and HEAD table that answer by name.
struct GetRow {
    const char *names[2]; // the ".exe" and the ".cgi" name
    int authBit;          // 0: no check
    int (*serve)(HttpRequestCtx *ctx, const char *name, bool cgiName, int kind);
    int kind;
};

int serveSrvInfo(HttpRequestCtx *ctx, const char *name, bool, int) {
    copyWhole(ctx->fileName, name);
    if (protocolOk(ctx)) GetSrvInfo(ctx);
    return ctx->status;
}

int serveTimestamp(HttpRequestCtx *ctx, const char *name, bool, int) {
    copyWhole(ctx->fileName, name);
    if (!protocolOk(ctx)) return ctx->status;
    if (g_cgiHandlers.readTimestamp == nullptr) return noHandler(ctx);
    g_cgiHandlers.readTimestamp(ctx);
    return ctx->status;
}

int serveReadVal(HttpRequestCtx *ctx, const char *, bool, int) {
    getNextSymbol(ctx);
    if (!varOp(ctx)) {
        ctx->status = 500;
        return ctx->status;
    }
    if (!protocolOk(ctx)) return ctx->status;
    if (g_cgiHandlers.readValue == nullptr) return noHandler(ctx);
    g_cgiHandlers.readValue(ctx);
    return ctx->status;
}

// A query or a written value into token: up to CR, LF, tab, blank or a zero
// byte (pushed back), at most 2918 characters, each separator turned into a
// blank (-1: none). The end of the input ends it with every character taken.
int readText(HttpRequestCtx *ctx, int separator) {
    int n = 0;
    while (n < kQueryMax) {
        const int c = http_getChar(ctx);
        if (c == -1) {
            ctx->inputEnd = 1;
            break;
        }
        if (endsToken(c)) {
            http_ungetChar(ctx, c);
            break;
        }
        ctx->token[n++] = static_cast<char>(c == separator ? ' ' : c);
    }
    ctx->token[n] = '\0';
    return n;
}

int serveWriteVal(HttpRequestCtx *ctx, const char *, bool cgiName, int) {
    const int separator = cgiName ? '=' : '+';
    getNextSymbolExt(ctx, separator);
    if (!varOp(ctx)) {
        ctx->status = 500;
        return ctx->status;
    }
    getNextSymbolExt(ctx, separator);
    if (ctx->token[0] != separator || ctx->token[1] != '\0') {
        ctx->status = 500;
        return ctx->status;
    }
    readText(ctx, separator);
    if (!valueOp(ctx)) {
        ctx->status = 500;
        return ctx->status;
    }
    if (!protocolOk(ctx)) return ctx->status;
    if (g_cgiHandlers.writeValue == nullptr) return noHandler(ctx);
    g_cgiHandlers.writeValue(ctx);
    return ctx->status;
}

int serveOrderValues(HttpRequestCtx *ctx, const char *, bool, int) {
    if (g_cgiHandlers.orderValues == nullptr) return noHandler(ctx);
    if (g_cgiHandlers.orderValues(ctx) == 0)
        ctx->status = 500;
    else
        Done(ctx);
    return ctx->status;
}

// ReadFile and DeleteFile up to the protocol check: the name into varName
// and, URL-decoded, into fileName. A RAM-disk name that climbs above the RAM
// disk's root answers 404 and touches no file.
bool readFileName(HttpRequestCtx *ctx) {
    getNextSymbol(ctx);
    if (!varOp(ctx)) {
        ctx->status = 500;
        return false;
    }
    copyWhole(ctx->fileName, ctx->token);
    URL_decode(ctx->fileName);
    if (!protocolOk(ctx)) return false;
    if (HMI_pathClimbs(ctx->fileName)) {
        ctx->status = 404;
        return false;
    }
    return true;
}

int serveReadFile(HttpRequestCtx *ctx, const char *, bool, int) {
    if (!readFileName(ctx)) return ctx->status;
    ctx->noCache = 1;
    if (g_cgiHandlers.readFile == nullptr) return noHandler(ctx);
    if (g_cgiHandlers.readFile(ctx) < 0)
        ctx->status = 500;
    else if (!TXW_sendAndDeleteRamdiskFile(ctx, ctx->fileName))
        ctx->status = 404;
    return ctx->status;
}

int serveDeleteFile(HttpRequestCtx *ctx, const char *, bool, int) {
    if (!readFileName(ctx)) return ctx->status;
    if (RA_fileDelete(ctx->fileName) < 0)
        ctx->status = 500;
    else
        Done(ctx);
    return ctx->status;
}

int serveRefresh(HttpRequestCtx *ctx, const char *, bool, int) {
    Done(ctx);
    return ctx->status;
}

// alarm, alarm2, trend and trend2: their own codes in place of 500.
int serveAlrTrd(HttpRequestCtx *ctx, const char *, bool, int kind) {
    const bool alarm = kind == 0 || kind == 3;
    const bool running = (alarm ? Handle_Of_AlrLoggerThread.load() : Handle_Of_TrdLoggerThread.load()) != 0;
    const int notRunning = alarm ? -1303 : -1203;
    const int badRequest = alarm ? -1301 : -1201;
    const int failed = alarm ? -1304 : -1204;
    if (!running) {
        KorvidCGIErrorCodeReturn(ctx, notRunning);
        return ctx->status;
    }
    getNextSymbol(ctx);
    if (std::strlen(ctx->token) > HTTP_BUFFER_SIZE) {
        KorvidCGIErrorCodeReturn(ctx, badRequest);
        return ctx->status;
    }
    alrTrdReqOp(ctx);
    getNextSymbol(ctx);
    if (std::strcmp(ctx->token, "HTTP/1.0") != 0 && std::strcmp(ctx->token, "HTTP/1.1") != 0) {
        KorvidCGIErrorCodeReturn(ctx, badRequest);
        return ctx->status;
    }
    const auto handler = alarm ? g_cgiHandlers.alrTrd : g_cgiHandlers.trend;
    if (handler == nullptr) return noHandler(ctx);
    if (handler(ctx->alrTrdQuery, kind, ctx) != 1) KorvidCGIErrorCodeReturn(ctx, failed);
    return ctx->status;
}

// Basic and FileOps: the name into fileName, the query into params.
bool readScriptRequest(HttpRequestCtx *ctx) {
    fileNameOp(ctx);
    if (endsWithQuery(ctx->fileName))
        takeQuery(ctx);
    else
        ctx->varName[0] = '\0';
    return protocolOk(ctx);
}

int serveBasic(HttpRequestCtx *ctx, const char *, bool, int) {
    if (Handle_Of_BasicIntSchedulerThread.load() == 0) {
        KorvidCGIErrorCodeReturn(ctx, -1403);
        return ctx->status;
    }
    if (!readScriptRequest(ctx)) return ctx->status;
    if (g_cgiHandlers.basic == nullptr) return noHandler(ctx);
    g_cgiHandlers.basic(ctx);
    return ctx->status;
}

int serveFileOps(HttpRequestCtx *ctx, const char *, bool, int) {
    if (!readScriptRequest(ctx)) return ctx->status;
    if (g_cgiHandlers.fileOps == nullptr) return noHandler(ctx);
    g_cgiHandlers.fileOps(ctx);
    return ctx->status;
}

const GetRow kGetRows[] = {
    {{"cgi-bin/GetSrvInfo.exe", "cgi-bin/GetSrvInfo.cgi"}, 0, serveSrvInfo, 0},
    {{"cgi-bin/readTimestamp.exe", "cgi-bin/readTimestamp.cgi"}, 0, serveTimestamp, 0},
    {{"cgi-bin/readVal.exe?", "cgi-bin/readVal.cgi?"}, 2, serveReadVal, 0},
    {{"cgi-bin/writeVal.exe?", "cgi-bin/writeVal.cgi?"}, 2, serveWriteVal, 0},
    {{"cgi-bin/OrderValues.exe?", "cgi-bin/OrderValues.cgi?"}, 2, serveOrderValues, 0},
    {{"cgi-bin/ReadFile.exe?", "cgi-bin/ReadFile.cgi?"}, 2, serveReadFile, 0},
    {{"cgi-bin/DeleteFile.exe?", "cgi-bin/DeleteFile.cgi?"}, 2, serveDeleteFile, 0},
    {{"cgi-bin/RefreshValues.exe?", "cgi-bin/RefreshValues.cgi?"}, 2, serveRefresh, 0},
    {{"cgi-bin/alarm.exe?", "cgi-bin/alarm.cgi?"}, 2, serveAlrTrd, 0},
    {{"cgi-bin/alarm2.exe?", "cgi-bin/alarm2.cgi?"}, 2, serveAlrTrd, 3},
    {{"cgi-bin/trend.exe?", "cgi-bin/trend.cgi?"}, 2, serveAlrTrd, 1},
    {{"cgi-bin/trend2.exe?", "cgi-bin/trend2.cgi?"}, 2, serveAlrTrd, 4},
    {{"cgi-bin/Basic.exe?", "cgi-bin/Basic.cgi?"}, 2, serveBasic, 0},
    {{"cgi-bin/FileOps.exe?", "cgi-bin/FileOps.cgi?"}, 2, serveFileOps, 0},
};

// Whether a path can neither climb (no "..", no escape that could decode to
// one) nor hold "cgi-bin/" (no "cg" in any case): most file paths.
bool plainPath(const char *path) {
    static constexpr ByteSet kLooked = ByteSet::of("%.cC").with('\0');
    for (const char *p = path;; ++p) {
        while (!kLooked.has(*p)) ++p;
        const char c = *p;
        if (c == '\0') return true;
        if (c == '%' || (c == '.' && p[1] == '.') || ((c | 0x20) == 'c' && (p[1] | 0x20) == 'g')) return false;
    }
}

// Everything before the first "cgi-bin/" goes; the name compared is the
// token without a leading '/'. A path that climbs above the HMI folder keeps
// its whole text: no CGI is reached through a climb, and the file and upload
// roads refuse it.
const char *preparePath(HttpRequestCtx *ctx) {
    if (ctx->token[0] != '\0' && !plainPath(ctx->token) && !HMI_urlPathClimbs(ctx->token)) {
        const char *at = stristr(ctx->token, "cgi-bin/");
        if (at != nullptr && at != ctx->token) std::memmove(ctx->token, at, std::strlen(at) + 1);
    }
    return ctx->token[0] == '/' ? ctx->token + 1 : ctx->token;
}

// --- Files ------------------------------------------------------------------------

// The URL of a folder's redirect: the last segment, every byte but letters,
// digits and "-._~" percent-encoded, so the page carries no markup of the
// request's.
std::string folderUrl(const char *path) {
    const char *slash = std::strrchr(path, '/');
    const char *segment = slash != nullptr ? slash + 1 : path;
    static const char kHex[] = "0123456789ABCDEF";
    std::string url;
    for (const unsigned char *p = reinterpret_cast<const unsigned char *>(segment); *p != 0; ++p) {
        const unsigned char c = *p;
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
            c == '_' || c == '~') {
            url += static_cast<char>(c);
        } else {
            url += '%';
            url += kHex[c >> 4];
            url += kHex[c & 15];
        }
    }
    return url + "/";
}

void writeRedirectToFolder(HttpRequestCtx *ctx, const char *path) {
    std::string page;
    if (std::strlen(path) > 260)
        page = "<!DOCTYPE html>\n<html><head><title>Travenix SCADA Server</title></head><body><b>Invalid "
               "path!</b></body></html>";
    else
        page = "<!DOCTYPE html>\n<html><head><meta http-equiv=\"refresh\" content=\"0; url=" + folderUrl(path) +
               "\"></head></html>";
    if (debugLevel() > 1) log_append(0, "File not found writeRedirectToFolder for : \"%s\"\n", path);
    page += "\r\n";
    writeOkHead(ctx, true);
    http_writeln(ctx, "Content-Type: text/html");
    http_writeContentLength(ctx, static_cast<long>(page.size()));
    http_writeln(ctx, nullptr);
    http_writeBytes(ctx, page.data(), static_cast<int>(page.size()));
}

// A ".." segment in a path whose separator is '/'.
bool hasParentSegment(const char *path) {
    for (const char *p = std::strstr(path, ".."); p != nullptr; p = std::strstr(p + 1, ".."))
        if ((p == path || p[-1] == '/') && (p[2] == '\0' || p[2] == '/')) return true;
    return false;
}

// The length of a name of printable ASCII without '+', '%' and '\\', which
// the replacements, the decoding and the conversion of a path all keep as
// it is; kFileNameSize for any other name (and for one too long to copy).
size_t plainNameLength(const char *name) {
    static constexpr ByteSet kPlain = ByteSet::range(0x20, 0x7E).without("+%\\");
    size_t n = 0;
    while (n < kFileNameSize && kPlain.has(name[n])) ++n;
    return n < kFileNameSize && name[n] == '\0' ? n : kFileNameSize;
}

// Step 3 of the file sender: a path holding a ".." segment is folded below
// the HMI folder. One that would climb above it, or too long to fold, is
// refused whole, never cut to a name inside. (A name without '.' cannot
// climb, so the redirect ahead of this step never answers a climb.)
bool foldParentSegments(char (&path)[kFileNameSize]) {
    if (!hasParentSegment(path)) return true;
    char folded[kFileNameSize];
    if (std::strlen(path) >= 259 || !HMI_foldRelativePath(path, folded, sizeof folded)) return false;
    std::memcpy(path, folded, std::strlen(folded) + 1);
    return true;
}

// Steps 1 to 3 of the file sender: the path of fileName. 1 with the path,
// 0 when the name is refused (404), 2 when a redirect was answered.
int filePath(HttpRequestCtx *ctx, char (&path)[kFileNameSize]) {
    size_t length = plainNameLength(ctx->fileName);
    if (length < kFileNameSize) {
        // Nothing to replace, decode or convert: the name as it is.
        std::memcpy(path, ctx->fileName, length + 1);
    } else {
        copyWhole(path, ctx->fileName);
        replaceChar(path, '+', ' ');
        URL_decode(path);
        replaceChar(path, '\\', '/');
        if (app.utf8_enable == 1) {
            // Up to three bytes per character: never cut, a name too long
            // afterwards is refused.
            char converted[3 * kFileNameSize];
            CP_mixToUtf8(converted, path, static_cast<int>(sizeof converted));
            if (!copyWhole(path, converted)) return 0;
        }
        length = std::strlen(path);
    }
    const size_t page = std::strlen(app.default_page);
    if (length == 0) {
        if (!copyWhole(path, app.default_page)) return 0;
    } else if (std::strchr(path, '.') == nullptr && path[length - 1] != '/') {
        writeRedirectToFolder(ctx, path);
        return 2;
    } else if (path[length - 1] == '/') {
        if (length + page + 1 <= kFileNameSize) std::memcpy(path + length, app.default_page, page + 1);
    } else {
        const char *slash = std::strrchr(path, '/');
        if (std::strchr(slash != nullptr ? slash : path, '.') == nullptr && length + page + 2 <= kFileNameSize) {
            path[length] = '/';
            std::memcpy(path + length + 1, app.default_page, page + 1);
        }
    }
    size_t lead = 0;
    while (path[lead] == '/') ++lead;
    std::memmove(path, path + lead, std::strlen(path + lead) + 1);
    return foldParentSegments(path) ? 1 : 0;
}

// RA_fileOpen for reading, waiting while the editor still writes the file.
int openForSending(const char *path) {
    if (path[0] == '\0' || HMI_isSecretFileName(path)) return -1;
    int handle = RA_fileOpen(path, "r");
    for (int retry = 0; handle == -2 && retry < kOpenRetries; ++retry) {
        if (SRV_Initialized.load() != 1) break;
        SYS_Sleep(2);
        handle = RA_fileOpen(path, "r");
    }
    return handle;
}

// Whether the bytes of `name` (compared without regard to case) stand
// anywhere in the held head, so that a token read from it could equal name.
// Only the places of the name's first byte without case (such as '-' or
// ':') are looked at; a name of letters alone may stand anywhere.
bool headMayHold(const HttpRequestCtx *ctx, const char *name) {
    const size_t limit = static_cast<size_t>(heldHeaderEnd(ctx));
    const size_t n = std::strlen(name);
    size_t key = 0;
    while (key < n && ((name[key] | 0x20) >= 'a' && (name[key] | 0x20) <= 'z')) ++key;
    if (key == n) return true;
    const char *const head = ctx->bufIn;
    for (size_t from = key; from < limit;) {
        const void *hit = std::memchr(head + from, name[key], limit - from);
        if (hit == nullptr) return false;
        const size_t at = static_cast<size_t>(static_cast<const char *>(hit) - head);
        if (at - key + n <= limit && SRV_headerLineIs(head + at - key, n, name)) return true;
        from = at + 1;
    }
    return false;
}

// The If-Modified-Since text of the request's remaining header equals the
// file's modification text.
bool notModifiedSince(HttpRequestCtx *ctx, const char *modified) {
    // Most heads hold no such line: a token can only equal the name where
    // its bytes stand in the held head, so a head without them answers no
    // at once, without taking it apart token by token.
    if (!headMayHold(ctx, "if-modified-since:")) return false;
    for (;;) {
        getNextSymbol(ctx);
        if (ctx->token[0] == '\0') return false;
        if (stringicmp(ctx->token, "if-modified-since:")) break;
    }
    int c = http_getChar(ctx);
    while (c == ' ' || c == '\t') c = http_getChar(ctx);
    char since[64];
    size_t n = 0;
    bool overlong = false;
    for (; c >= 32 && c <= 125; c = http_getChar(ctx)) {
        if (n < sizeof since - 1)
            since[n++] = static_cast<char>(c);
        else
            overlong = true;
    }
    http_ungetChar(ctx, c);
    since[n] = '\0';
    return n > 0 && !overlong && stringicmp(since, modified) == 1;
}

} // namespace

// --- Reading and tokens -------------------------------------------------------------

int http_getChar(HttpRequestCtx *ctx) {
    if (ctx->hasPushback != 0) {
        ctx->hasPushback = 0;
        return ctx->pushbackChar;
    }
    if ((ctx->readingBody == 0 ? headerLeft(ctx) : readable(ctx)) <= 0) return -1;
    return static_cast<unsigned char>(ctx->bufIn[ctx->bufCntIn++]);
}

void http_ungetChar(HttpRequestCtx *ctx, int c) {
    ctx->pushbackChar = c;
    ctx->hasPushback = 1;
}

int http_skip(HttpRequestCtx *ctx) {
    uint32_t last = 0;
    for (;;) {
        const int c = http_getChar(ctx);
        if (!isSkipped(c)) {
            http_ungetChar(ctx, c);
            return 1;
        }
        last = (last << 8) | static_cast<uint32_t>(c);
        if (last == kHeaderEnd) return 0;
    }
}

void getNextSymbolExt(HttpRequestCtx *ctx, int delimiter) {
    ctx->token[0] = '\0';
    if (http_skip(ctx) == 0) return;
    int n = 0;
    while (n < kTokenMax) {
        // Plain characters of the header straight from the buffer, as
        // http_getChar would hand them over; the one that ends the token
        // takes the road below.
        if (ctx->hasPushback == 0 && ctx->readingBody == 0) {
            const int stop = ctx->bufCntIn + headerLeft(ctx);
            while (n < kTokenMax && ctx->bufCntIn < stop) {
                const char c = ctx->bufIn[ctx->bufCntIn];
                if (static_cast<unsigned char>(c) == delimiter || kTokenEnds.has(c)) break;
                ctx->token[n++] = static_cast<char>(c);
                ++ctx->bufCntIn;
            }
            if (n >= kTokenMax) break;
        }
        const int c = http_getChar(ctx);
        if (c == -1) {
            ctx->inputEnd = 1;
            break;
        }
        if (c == delimiter) {
            // The path keeps its '?'; a token of the delimiter alone is the
            // delimiter.
            if (delimiter == '?' || n == 0) {
                ctx->token[n++] = static_cast<char>(c);
                break;
            }
            http_ungetChar(ctx, c);
            break;
        }
        if (endsToken(c)) {
            http_ungetChar(ctx, c);
            break;
        }
        ctx->token[n++] = static_cast<char>(c);
    }
    ctx->token[n] = '\0';
}

void getNextSymbol(HttpRequestCtx *ctx) { getNextSymbolExt(ctx, '+'); }

int fileNameOp(HttpRequestCtx *ctx) {
    return copyWhole(ctx->fileName, ctx->token[0] == '/' ? ctx->token + 1 : ctx->token) ? 1 : 0;
}

int varOp(HttpRequestCtx *ctx) { return copyWhole(ctx->varName, ctx->token) ? 1 : 0; }

namespace {

// The next token, when one blank is pushed back and a run of plain
// characters follows with its end in the head, taken as getNextSymbolExt
// would take it: the same token, position and pushed-back end. False, with
// nothing read, for anything else.
bool takeTokenAtOnce(HttpRequestCtx *ctx, int delimiter) {
    if (ctx->hasPushback == 0 || ctx->pushbackChar != ' ' || ctx->readingBody != 0) return false;
    const int begin = ctx->bufCntIn;
    const int stop = begin + headerLeft(ctx);
    int end = begin;
    while (end < stop && end - begin < kTokenMax) {
        const char c = ctx->bufIn[end];
        if (static_cast<unsigned char>(c) == delimiter || kTokenEnds.has(c)) break;
        ++end;
    }
    // Not one plain run with its end in the head: the token reader decides.
    if (end == begin || end >= stop || end - begin >= kTokenMax) return false;
    int n = end - begin;
    std::memcpy(ctx->token, ctx->bufIn + begin, static_cast<size_t>(n));
    const unsigned char last = static_cast<unsigned char>(ctx->bufIn[end]);
    ctx->bufCntIn = end + 1;
    if (last == delimiter && delimiter == '?') {
        ctx->token[n++] = '?'; // the path keeps its '?'
        ctx->hasPushback = 0;
    } else {
        ctx->pushbackChar = last;
        ctx->hasPushback = 1;
    }
    ctx->token[n] = '\0';
    return true;
}

} // namespace

int getNextParameters(HttpRequestCtx *ctx) {
    ctx->token[0] = '\0';
    // A '?' followed by a blank has an empty query: the protocol that
    // follows is not taken for one.
    const int first = http_getChar(ctx);
    http_ungetChar(ctx, first);
    if (first == ' ' || first == '\t') return 0;
    if (http_skip(ctx) == 0) return 0;
    return readText(ctx, -1);
}

int valueOp(HttpRequestCtx *ctx) { return copyWhole(ctx->params, ctx->token) ? 1 : 0; }

int alrTrdReqOp(HttpRequestCtx *ctx) {
    return copyWhole(ctx->alrTrdQuery, ctx->token[0] == '/' ? ctx->token + 1 : ctx->token) ? 1 : 0;
}

// --- The request processor -----------------------------------------------------------

int http_processRequest(HttpRequestCtx *ctx) {
    if (ctx == nullptr) return 0;
    if (!SYNC_DWEB_CRITICAL_ENTER()) {
        if (debugLevel() != 0) log_appendMasked(0, "http_processRequest critical failed so returns 0 for '%s' \n", ctx->params);
        ctx->status = 1; // unanswered: the connection must not wait for a reply
        return 0;
    }
    const char *in = ctx->bufIn;
    ctx->method = SRV_methodOf(in);
    if (ctx->method != 0) readHeader(ctx);

    ctx->status = 0;
    if (!takeMethodAtOnce(ctx)) getNextSymbol(ctx);
    if (debugLevel() > 2) {
        const char *lf = static_cast<const char *>(std::memchr(in, '\n', static_cast<size_t>(ctx->bufFillIn)));
        std::string line(in, lf != nullptr ? static_cast<size_t>(lf - in) : static_cast<size_t>(ctx->bufFillIn));
        if (!line.empty() && line.back() == '\r') line.pop_back();
        log_appendMasked(0, "%s\n", line.c_str());
    }
    int result = 0;
    if ((ctx->method == 1 && std::strcmp(ctx->token, "GET") == 0) ||
        (ctx->method == 3 && std::strcmp(ctx->token, "HEAD") == 0)) {
        if (!takeTokenAtOnce(ctx, '?')) getNextSymbolExt(ctx, '?');
        result = PathOp(ctx);
    } else if (ctx->method == 2 && std::strcmp(ctx->token, "POST") == 0) {
        getNextSymbolExt(ctx, '?');
        result = PathOpPOST(ctx);
    } else {
        ctx->status = 1; // an unknown method: no answer, the connection closes
    }
    if (result != 0) ReportError(ctx);
    if (ctx->status != 0) ctx->token[0] = '\0';
    if (ctx->status != 1) findNextRequest(ctx);
    if (ctx->connClose != 0) {
        ctx->status = 1;
        ctx->nextRequest = nullptr;
    }
    SYNC_DWEB_CRITICAL_EXIT();
    return ctx->bufCntOut;
}

void http_clearRequest(HttpRequestCtx *ctx) {
    static_assert(std::is_trivially_copyable_v<HttpRequestCtx> && std::is_standard_layout_v<HttpRequestCtx>);
    // Nothing but the texts behind the first of them.
    constexpr size_t kTexts = sizeof ctx->token + sizeof ctx->fileName + sizeof ctx->alrTrdQuery +
                              sizeof ctx->varName + sizeof ctx->lineBuf + sizeof ctx->params + sizeof ctx->authBasic;
    static_assert(sizeof(HttpRequestCtx) - offsetof(HttpRequestCtx, token) - kTexts < alignof(HttpRequestCtx));
    std::memset(ctx, 0, offsetof(HttpRequestCtx, token));
    ctx->token[0] = '\0';
    ctx->fileName[0] = '\0';
    ctx->alrTrdQuery[0] = '\0';
    ctx->varName[0] = '\0';
    ctx->lineBuf[0] = '\0';
    ctx->params[0] = '\0';
    // A credential does not outlive its request.
    if (ctx->authBasic[0] != '\0') std::memset(ctx->authBasic, 0, sizeof ctx->authBasic);
}

// --- Writers ------------------------------------------------------------------------

void http_writeBytes(HttpRequestCtx *ctx, const char *data, int length) {
    if (ctx == nullptr || data == nullptr || length <= 0) return;
    if (ctx->method != 3) {
        emit(ctx, data, static_cast<size_t>(length));
        return;
    }
    // HEAD: the header goes out, nothing behind it.
    for (int i = 0; i < length && ctx->bodyDropped == 0; ++i) {
        emit(ctx, data + i, 1);
        ctx->outTail = (ctx->outTail << 8) | static_cast<unsigned char>(data[i]);
        if (ctx->outTail == kHeaderEnd) ctx->bodyDropped = 1;
    }
}

void http_writeChar(HttpRequestCtx *ctx, int c) {
    const char byte = static_cast<char>(c);
    http_writeBytes(ctx, &byte, 1);
}

void http_writeString(HttpRequestCtx *ctx, const char *text) {
    if (text != nullptr) http_writeBytes(ctx, text, static_cast<int>(std::strlen(text)));
}

void http_writeln(HttpRequestCtx *ctx, const char *text) {
    http_writeString(ctx, text);
    http_writeBytes(ctx, "\r\n", 2);
}

void http_flush(HttpRequestCtx *) {}

void http_writeCommonHTTPHeaders(HttpRequestCtx *ctx) {
    const std::string &lines = serverAndDateLines();
    put(ctx, lines.data(), lines.size());
    if (ctx->noCache != 0) {
        putText(ctx, "Pragma: no-cache\r\nCache-Control: no-cache\r\n");
        ctx->noCache = 0;
    }
    if (app.keep_alive != 0 && ctx->connClose == 0)
        putText(ctx, "Connection: keep-alive\r\n");
    else
        putText(ctx, "Connection: close\r\n");
}

namespace {

// A header line of a name and a number, written for every answer: without
// the cost of a formatted print.
template <size_t N> void writeNumberLine(HttpRequestCtx *ctx, const char (&name)[N], unsigned long value) {
    char digits[24];
    size_t at = sizeof digits - 2;
    digits[at] = '\r';
    digits[at + 1] = '\n';
    do {
        digits[--at] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    putText(ctx, name);
    put(ctx, digits + at, sizeof digits - at);
}

} // namespace

void http_writeCacheControlMaxAge(HttpRequestCtx *ctx, int seconds) {
    if (seconds < 0) return;
    writeNumberLine(ctx, "Cache-Control: max-age=", static_cast<unsigned long>(seconds));
}

void http_writeContentLength(HttpRequestCtx *ctx, long length) {
    if (length < 0) return;
    writeNumberLine(ctx, "Content-Length: ", static_cast<unsigned long>(length));
}

namespace {

struct ContentTypeRow {
    const char *extensions[4]; // null-ended
    const char *fileSuffix;    // a file name ending so also matches; null none
    const char *line;          // without a charset
    const char *charsetLine;   // followed by the charset; null: no charset form
};

constexpr ContentTypeRow kContentTypes[] = {
    {{"htm", "html"}, nullptr, "Content-Type: text/html", nullptr},
    {{"bmp"}, nullptr, "Content-Type: image/bmp", nullptr},
    {{"jpg", "jpeg", "jpe"}, nullptr, "Content-Type: image/jpeg", nullptr},
    {{"gif"}, nullptr, "Content-Type: image/gif", nullptr},
    {{"png"}, nullptr, "Content-Type: image/png", nullptr},
    {{"cvg"}, nullptr, "Content-Type: image/cvg+xml", nullptr},
    {{"svg", "svgz"}, ".svg.gz", "Content-Type: image/svg+xml", nullptr},
    {{"req"}, nullptr, "Content-Type: text/plain", nullptr},
    {{"vad"}, nullptr, "Content-Type: content/unknown", nullptr},
    {{"css"}, nullptr, "Content-Type: text/css", nullptr},
    {{"xml"}, nullptr, "Content-Type: text/xml", "Content-Type: text/xml; charset="},
    {{"wsdl"}, nullptr, "Content-Type: application/wsdl+xml", nullptr},
    {{"xsd"}, nullptr, "Content-Type: application/xsd+xml", nullptr},
    {{"xhtml"}, nullptr, "Content-Type: application/xhtml+xml", nullptr},
    {{"pdf"}, nullptr, "Content-Type: application/pdf", nullptr},
    {{"js"}, nullptr, "Content-Type: application/javascript", "Content-Type: application/javascript; charset="},
    {{"jsz"}, ".js.gz", "Content-Type: application/javascript", nullptr},
    {{"txt"}, nullptr, "Content-Type: text/txt", "Content-Type: text/plain; charset="},
    {{"csv"}, nullptr, "Content-Type: text/csv", "Content-Type: text/csv; charset="},
    {{"tsv"}, nullptr, "Content-Type: text/tsv", "Content-Type: text/tsv; charset="},
    {{"asv"}, nullptr, "Content-Type: text/asv", "Content-Type: text/asv; charset="},
};

// A text equal to a lower-case word without regard to case.
bool equalsLowerWord(const char *text, const char *word) {
    for (;; ++text, ++word) {
        const unsigned char c = str_foldByte(*text);
        if (c != static_cast<unsigned char>(*word)) return false;
        if (c == 0) return true;
    }
}

constexpr bool extensionsInLowerCase(void) {
    for (const ContentTypeRow &row : kContentTypes)
        for (const char *const *e = row.extensions; *e != nullptr; ++e)
            for (const char *c = *e; *c != '\0'; ++c)
                if (*c >= 'A' && *c <= 'Z') return false;
    return true;
}
static_assert(extensionsInLowerCase());

bool rowMatches(const ContentTypeRow &row, const char *extension, const char *fileName) {
    for (const char *const *e = row.extensions; *e != nullptr; ++e)
        if (equalsLowerWord(extension, *e)) return true;
    return row.fileSuffix != nullptr && str_endsWithIgnoreCase(fileName, row.fileSuffix) != nullptr;
}

} // namespace

void http_writeContentType(HttpRequestCtx *ctx, const char *extension, const char *charset) {
    if (extension == nullptr) {
        http_writeln(ctx, "Content-Type: content/unknown");
        return;
    }
    for (const ContentTypeRow &row : kContentTypes) {
        if (!rowMatches(row, extension, ctx->fileName)) continue;
        if (row.charsetLine != nullptr && charset != nullptr && charset[0] != '\0') {
            http_writeString(ctx, row.charsetLine);
            http_writeln(ctx, charset);
        } else {
            put(ctx, row.line, std::strlen(row.line));
            putText(ctx, "\r\n");
        }
        return;
    }
}

const char *getFileExtension(const char *name) {
    if (name == nullptr) return nullptr;
    const char *dot = std::strrchr(name, '.');
    return dot != nullptr ? dot + 1 : name + std::strlen(name);
}

void writeHTTPHeader4HtmlContent(HttpRequestCtx *ctx) {
    writeOkHead(ctx, true);
    http_writeln(ctx, "Content-Type: text/html");
    http_writeln(ctx, nullptr);
}

void Continue(HttpRequestCtx *ctx) {
    http_writeln(ctx, "HTTP/1.1 100 Continue");
    http_writeln(ctx, VARN_SERVER_BANNER);
    http_writeln(ctx, nullptr);
    handOn(ctx);
    ctx->continueSent = 1;
}

void Done(HttpRequestCtx *ctx) {
    writeOkHead(ctx, true);
    http_writeln(ctx, "Content-Type: text/plain");
    http_writeln(ctx, "Content-Length: 5");
    http_writeln(ctx, nullptr);
    http_writeString(ctx, "Done.");
}

void ReportError(HttpRequestCtx *ctx) {
    if (ctx->status == 1) return;
    if (VARN_getConsoleOutput() != 0) std::printf(" ReportError: %d, %s\n", ctx->status, "Syntax Error.");
    ctx->noCache = 0; // error replies may be cached like any reply
    if (ctx->status == 500) {
        http_writeln(ctx, "HTTP/1.1 500 General Error");
    } else if (ctx->status == 401) {
        http_writeln(ctx, "HTTP/1.1 401 Authorization Required");
        http_writeString(ctx, "WWW-Authenticate: Basic realm=\"");
        if (pHttpAuth != nullptr && pHttpAuth->realm != nullptr) http_writeString(ctx, pHttpAuth->realm);
        http_writeln(ctx, "\"");
    } else {
        http_writeln(ctx, "HTTP/1.1 404 Not Found");
    }
    http_writeCommonHTTPHeaders(ctx);
    http_writeContentLength(ctx, 0);
    http_writeln(ctx, nullptr);
}

// --- Authentication and the request lock ------------------------------------------------

int http_verifyAuth(HttpRequestCtx *ctx, int bit) {
    const HttpAuthInfo *auth = pHttpAuth;
    if (auth == nullptr || (auth->enabled & bit) == 0) return 1;
    if (auth->credential == nullptr || ctx == nullptr) return 0;
    // Compared in time independent of where the texts differ.
    const size_t expected = std::strlen(auth->credential);
    const size_t given = strnlen(ctx->authBasic, sizeof ctx->authBasic);
    unsigned difference = expected == given ? 0u : 1u;
    for (size_t i = 0; i < given; ++i)
        difference |= static_cast<unsigned char>(ctx->authBasic[i]) ^
                      static_cast<unsigned char>(auth->credential[i < expected ? i : 0]);
    return difference == 0 ? 1 : 0;
}

int SYNC_DWEB_CRITICAL_ENTER(void) {
    if (hDWEB_Mutex == nullptr) return 0;
    const int result = SYS_lockMutex(hDWEB_Mutex, SYS_WAIT_FOREVER);
    if (result == SYS_LOCK_OK) return 1;
    if (debugLevel() != 0) {
        const char *line = result == SYS_LOCK_ABANDONED
                               ? "SYNC_DWEB_CRITICAL_ENTER Mutex object was not released by owner thread until "
                                 "terminate so returns NULL\n"
                           : result == SYS_LOCK_TIMEOUT ? "SYNC_DWEB_CRITICAL_ENTER Mutex object Timed-out so returns NULL\n"
                                                        : "SYNC_DWEB_CRITICAL_ENTER Mutex wait failed with unknown error\n";
        log_append(0, line, nullptr);
    }
    return 0;
}

void SYNC_DWEB_CRITICAL_EXIT(void) { SYS_unlockMutex(hDWEB_Mutex); }

// --- Bodies and files -----------------------------------------------------------------

void readFilePOST(HttpRequestCtx *ctx, const char *name) {
    if (ctx->contentLength < 0) {
        ctx->status = 500;
        return;
    }
    startBody(ctx);
    if (debugLevel() > 2) log_append_int(0, "> POST bufCntIn: %i\n", ctx->bufCntIn);
    if (name == nullptr || name[0] == '\0') {
        size_t used = 0;
        readBodyRuns(ctx, std::min<long>(ctx->contentLength, kTokenMax), [ctx, &used](const char *data, size_t n) {
            std::memcpy(ctx->token + used, data, n);
            used += n;
            return true;
        });
        ctx->token[used] = '\0';
        return;
    }
    // Any negative handle, also a file in use elsewhere, stores nothing.
    const int handle = DWS_validFile(name) ? RA_fileOpen(name, "w") : -1;
    if (handle < 0) {
        ctx->status = 404;
        return;
    }
    readBodyRuns(ctx, ctx->contentLength, [handle](const char *data, size_t n) {
        return RA_fileWrite(data, 1, static_cast<int>(n), handle) == static_cast<int>(n);
    });
    RA_fileClose(handle);
}

void readFilePOST_HD(HttpRequestCtx *ctx, const char *name) {
    if (ctx->contentLength < 0) {
        ctx->status = 500;
        return;
    }
    // Only below the download folder, and never while it is not set.
    char relative[kFileNameSize];
    char folded[sizeof app.field_download_path];
    char path[sizeof app.field_download_path];
    const char *base = app.field_download_path;
    const size_t baseLength = std::strlen(base);
    if (name == nullptr || baseLength == 0 || !copyWhole(relative, name)) {
        ctx->status = 404;
        return;
    }
    replaceChar(relative, '\\', '/');
    const size_t foldedLength =
        relative[0] != '\0' && HMI_foldRelativePath(relative, folded, sizeof folded) ? std::strlen(folded) : 0;
    const bool slashed = base[baseLength - 1] == '/' || base[baseLength - 1] == '\\';
    if (foldedLength == 0 || folded[foldedLength - 1] == '/' ||
        std::snprintf(path, sizeof path, "%s%s%s", base, slashed ? "" : "/", folded) >= static_cast<int>(sizeof path)) {
        ctx->status = 404;
        return;
    }
    Korvid_replaceDirectoryDelimiters(path);
    if (!Korvid_createMissingDirectories(path)) {
        err_append(0, "Korvid_createMissingDirectories error: Unable to create the directories '%s'\n", path);
        ctx->status = 500;
        return;
    }
    // Written whole under a temporary name, then renamed over the old file.
    std::string temporary = std::string(path) + ".upload~";
    unlink(temporary.c_str());
    const int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    FILE *file = fd >= 0 ? fdopen(fd, "wb") : nullptr;
    if (file == nullptr) {
        if (fd >= 0) close(fd);
        err_append(0, "readFilePOST_HD error: Unable to create the file '%s'\n", path);
        ctx->status = 500;
        return;
    }
    startBody(ctx);
    if (debugLevel() > 2) log_append_int(0, "> POST bufCntIn: %i\n", ctx->bufCntIn);
    bool writeFailed = false;
    const long got = readBodyRuns(ctx, ctx->contentLength, [file, &writeFailed](const char *data, size_t n) {
        writeFailed = std::fwrite(data, 1, n, file) != n;
        return !writeFailed;
    });
    bool ok = got == ctx->contentLength && !writeFailed;
    ok = std::fflush(file) == 0 && ok;
    ok = fsync(fileno(file)) == 0 && ok;
    ok = std::fclose(file) == 0 && ok;
    if (ok && std::rename(temporary.c_str(), path) != 0) {
        err_append(errno, "readFilePOST_HD error: Unable to create the file '%s'\n", path);
        ok = false;
    }
    if (!ok) {
        unlink(temporary.c_str());
        ctx->status = 500;
        // The rest of a short body would be read as the next request.
        if (got < ctx->contentLength) ctx->connClose = 1;
    }
}

int DWS_validFile(const char *name) {
    if (name == nullptr) return 1;
    for (const char *suffix : {".dll", ".exe", ".asp", ".pl", ".sh"})
        if (str_endsWithIgnoreCase(name, suffix) != nullptr) return 0;
    return 1;
}

const char *DWS_getFileModified(const char *name) {
    thread_local char text[32];
    const int handle = name != nullptr ? RA_fileOpen(name, "r") : -1;
    if (handle < 0) {
        err_append(0, "File not found: %s\n", name != nullptr ? name : "");
        return nullptr;
    }
    const char *modified = RA_fileModified(handle);
    std::snprintf(text, sizeof text, "%s", modified != nullptr ? modified : "");
    RA_fileClose(handle);
    return modified != nullptr ? text : nullptr;
}

int bisFileRead(int handle, char *buffer, int size) { return RA_fileRead(buffer, 1, size, handle); }

int bisFileClose(int handle) {
    RA_fileClose(handle);
    return 0;
}

// --- Dispatch -----------------------------------------------------------------------------

int PathOp(HttpRequestCtx *ctx) {
    const char *name = preparePath(ctx);
    // Every name of the table is a "cgi-bin/" name: files skip it.
    const bool cgi = prefixicmp("cgi-bin/", name) == 1;
    for (const GetRow &row : kGetRows) {
        if (!cgi) break;
        const bool exe = stringicmp(name, row.names[0]) == 1;
        if (!exe && stringicmp(name, row.names[1]) != 1) continue;
        if (row.authBit != 0 && !authorised(ctx, row.authBit)) return ctx->status;
        return row.serve(ctx, name, !exe, row.kind);
    }
    if (cgi) {
        if (!authorised(ctx, 2)) return ctx->status;
        fileNameOp(ctx);
        if (endsWithQuery(ctx->fileName)) {
            takeQuery(ctx);
            ctx->fileName[std::strlen(ctx->fileName) - 1] = '\0';
        } else {
            ctx->varName[0] = '\0';
        }
        if (!protocolOk(ctx)) return ctx->status;
        if (g_cgiHandlers.templates == nullptr) return noHandler(ctx);
        g_cgiHandlers.templates(ctx, ctx->params);
        return ctx->status;
    }
    if (!authorised(ctx, 1)) return ctx->status;
    if (!fileNameOp(ctx)) {
        ctx->status = 500;
        return ctx->status;
    }
    if (endsWithQuery(ctx->fileName)) {
        takeQuery(ctx); // not used
        ctx->fileName[std::strlen(ctx->fileName) - 1] = '\0';
    }
    if (!protocolOk(ctx)) return ctx->status;
    return sendFile(ctx);
}

int PathOpPOST(HttpRequestCtx *ctx) {
    if (!copyWhole(ctx->fileName, preparePath(ctx))) {
        ctx->status = 500;
        return ctx->status;
    }
    const char *name = ctx->fileName; // the token is read on
    if (!protocolOk(ctx)) return ctx->status;
    if (ctx->expect == 100) Continue(ctx);
    const bool cgi = prefixicmp("cgi-bin/", name) == 1;
    // The value CGIs read their bodies themselves, from the first byte on.
    auto bodyHandler = [ctx](int (*handler)(HttpRequestCtx *), int failure, bool done) {
        if (handler == nullptr) return noHandler(ctx);
        if (ctx->headerLength == 0) {
            ctx->status = 500;
            return ctx->status;
        }
        startBody(ctx);
        const int result = handler(ctx);
        if (result == 0)
            ctx->status = failure;
        else if (done)
            Done(ctx);
        return ctx->status;
    };
    if (stringicmp(name, "cgi-bin/auditTrail.exe") || stringicmp(name, "cgi-bin/auditTrail.cgi"))
        return bodyHandler(g_cgiHandlers.auditTrail, 500, true);
    if (!authorised(ctx, 2)) return ctx->status;
    if (stringicmp(name, "cgi-bin/OrderValues.exe") || stringicmp(name, "cgi-bin/OrderValues.cgi"))
        return bodyHandler(g_cgiHandlers.orderValues, 500, true);
    if (stringicmp(name, "cgi-bin/VUZReadValues.exe") || stringicmp(name, "cgi-bin/VUZReadValues.cgi")) {
        if (g_cgiHandlers.vuzReadValues != nullptr && g_cgiHandlers.refresh != nullptr) g_cgiHandlers.refresh();
        return bodyHandler(g_cgiHandlers.vuzReadValues, 404, false);
    }
    if (cgi) {
        readFilePOST(ctx, "");
        if (ctx->status == 0) {
            if (g_cgiHandlers.templates == nullptr)
                noHandler(ctx);
            else
                g_cgiHandlers.templates(ctx, ctx->token);
        }
        ctx->token[0] = '\0';
        return ctx->status;
    }
    URL_decode(ctx->fileName);
    // A climbing upload name is refused whether or not uploads are allowed.
    if (HMI_pathClimbs(ctx->fileName)) {
        ctx->status = 404;
        return ctx->status;
    }
    if (app.field_download_allow_flag == 1) readFilePOST_HD(ctx, ctx->fileName);
    if (ctx->status == 0) Done(ctx);
    return ctx->status;
}

int sendFile(HttpRequestCtx *ctx) {
    char path[kFileNameSize];
    const int prepared = filePath(ctx, path);
    if (prepared == 2) return ctx->status;
    const int handle = prepared == 1 ? openForSending(path) : -1;
    if (handle < 0) {
        ctx->status = 404;
        if (debugLevel() > 1) log_append(0, "sendFile File not found: \"%s\"\n", path);
        return ctx->status;
    }
    char streamBuffer[kSendFileBuffer];
    BufferedInputStream stream;
    BIS_init(&stream, handle, streamBuffer, kSendFileBuffer);
    stream.read = bisFileRead;
    stream.close = bisFileClose;

    // RAM-disk files are generated and may be regenerated within the
    // second that Last-Modified resolves: they are sent whole every time
    // and kept out of caches.
    const bool generated = handle >= 32 && handle <= 63;
    // The text is shared with the Date line: copied before any header.
    char modified[32] = "";
    if (app.last_modified_en != 0 && !generated) {
        const char *text = RA_fileModified(handle);
        if (text != nullptr) {
            const size_t n = strnlen(text, sizeof modified - 1);
            std::memcpy(modified, text, n);
            modified[n] = '\0';
        }
    }
    if (modified[0] != '\0' && notModifiedSince(ctx, modified)) {
        stream.close(stream.handle);
        http_writeln(ctx, "HTTP/1.1 304 Not Modified");
        http_writeCommonHTTPHeaders(ctx);
        http_writeln(ctx, nullptr);
        return ctx->status;
    }

    // The stream's first fill read here, as its first character would read
    // it: the first three bytes are taken from it at once.
    unsigned char ahead[3];
    int aheadCount = 0;
    const int first = stream.read(stream.handle, stream.buffer, stream.capacity);
    if (first >= 3) {
        std::memcpy(ahead, stream.buffer, 3);
        aheadCount = 3;
        stream.position = 3;
        stream.fill = std::min(first, stream.capacity);
    } else if (first > 0) {
        stream.fill = first;
        for (int c; aheadCount < 3 && (c = BIS_getChar(&stream)) >= 0;)
            ahead[aheadCount++] = static_cast<unsigned char>(c);
    }
    const char *charset = nullptr;
    if (aheadCount >= 2 && ahead[0] == 0xFF && ahead[1] == 0xFE)
        charset = "utf-16LE";
    else if (aheadCount >= 2 && ahead[0] == 0xFE && ahead[1] == 0xFF)
        charset = "utf-16BE";
    else if (aheadCount == 3 && ahead[0] == 0xEF && ahead[1] == 0xBB && ahead[2] == 0xBF)
        charset = "utf-8";
    if (charset != nullptr && debugLevel() > 2) log_append(0, " charset=%s\n", charset);

    writeOkHead(ctx, generated);
    if (modified[0] != '\0') {
        http_writeCacheControlMaxAge(ctx, app.cache_control_max_age);
        putText(ctx, "Last-Modified: ");
        put(ctx, modified, std::strlen(modified));
        putText(ctx, "\r\n");
        if (VARN_getConsoleOutput() > 1) {
            std::printf(" Last-Modified: %s\n", modified);
            if (app.cache_control_max_age >= 0) std::printf(" Cache-Control: max-age=%d\n", app.cache_control_max_age);
        }
    }
    http_writeContentType(ctx, getFileExtension(path), charset);
    if (aheadCount == 3 && ahead[0] == 0x1F && ahead[1] == 0x8B && ahead[2] == 0x08)
        http_writeln(ctx, "Content-Encoding: gzip");
    const long size = RA_fileSize(handle);
    http_writeContentLength(ctx, size);
    putText(ctx, "\r\n");

    if (ctx->method != 3) {
        // Exactly the announced bytes: a file that grew is cut at its size,
        // one that ends early closes the connection.
        long sent = std::min<long>(aheadCount, size);
        http_writeBytes(ctx, reinterpret_cast<const char *>(ahead), static_cast<int>(sent));
        if (stream.position < stream.fill && sent < size) {
            const long n = std::min<long>(stream.fill - stream.position, size - sent);
            http_writeBytes(ctx, stream.buffer + stream.position, static_cast<int>(n));
            sent += n;
        }
        const int fd = FIF_fileDescriptor(handle);
        if (fd >= 0 && ctx->writeBlock == SRVR_writeTCP && ctx->bufCntOut + (size - sent) > ctx->bufSizeOut) {
            // A disk file that does not fit behind the head goes from the
            // file to the connection without passing through the buffer.
            sent += SRVR_sendFileTCP(ctx->bufOut, ctx->bufCntOut, fd, sent, size - sent);
            ctx->bufCntOut = 0;
        } else {
            char run[HTTP_BUFFER_SIZE];
            while (sent < size && ctx->connError == 0) {
                const int want = static_cast<int>(std::min<long>(sizeof run, size - sent));
                const int n = RA_fileRead(run, 1, want, handle);
                if (n <= 0) break;
                http_writeBytes(ctx, run, n);
                sent += n;
            }
        }
        if (sent < size) ctx->connClose = 1;
    }
    stream.close(stream.handle);
    return ctx->status;
}

void GetSrvInfo(HttpRequestCtx *ctx) {
    if (debugLevel() > 2) log_append(0, " File: %s\n", ctx->fileName);
    std::string body;
    auto line = [&body](const char *text) {
        body += text;
        body += "\r\n";
    };
    line(VARN_SERVER_BANNER);
    const time_t now = time(nullptr);
    if (now != 0) line((std::string("Date: ") + get_rfc822_date(now)).c_str());
    line("RAZADODADUV=1, V.2.02.0014");
    line("CGI=1, V.2.00");
    line("VUZ=1, V.1.0");
    line(app.utf8_enable != 0 ? "VUZ2=1, V.1.00, charset=utf-8" : "VUZ2=1, V.1.00");
    const bool alarms = app.alarm_logger_enable == 1;
    const bool trends = app.trend_logger_enable == 1;
    line(alarms ? "ALR=1, V.1.11.2001" : "ALR=0, V.1.11.2001");
    line(alarms ? "ALR2=1, V.2.04.0001" : "ALR2=0, V.2.04.0001");
    line(trends ? "TRD=1, V.1.11.2001" : "TRD=0, V.1.11.2001");
    line(trends ? "TRD2=1, V.2.04.0001" : "TRD2=0, V.2.04.0001");
    line(app.basic_enable == 1 ? "TXWEBSERVICES_BASICINTERPRETER=1, V.1.01.0000"
                               : "TXWEBSERVICES_BASICINTERPRETER=0, V.1.01.0000");
    line("TXWEBSERVICES_FILEOP=1, V.1.01.0002");
    line("VARN=1, V.1.06.0001");
    line("AUDITTRAIL=1, V.1.0");
    char editor[256];
    lvLibWebEditorGetVersionStr(editor, sizeof editor);
    line(editor);
    line("USERDLL=0");
    line("END");
    writeOkHead(ctx, true);
    http_writeln(ctx, "Content-Type: text/plain");
    http_writeContentLength(ctx, static_cast<long>(body.size()));
    http_writeln(ctx, nullptr);
    http_writeBytes(ctx, body.data(), static_cast<int>(body.size()));
}

const DwsCgiHandlers *DWS_getCgiHandlers(void) { return &g_cgiHandlers; }

void DWS_setCgiHandlers(const DwsCgiHandlers *handlers) {
    g_cgiHandlers = handlers != nullptr ? *handlers : DwsCgiHandlers{};
}
