/*
 * Fetches a file by HTTP GET into the RAM disk and reports the outcome as a result code.
 * KorvidLinkGetFile_Impl tests the names, lets fetch do the cache check, requests and retries,
 * then closes the socket, logs a failure and makes the export copy. Within fetch, connectTo picks
 * the socket and storeBody writes the body. The kept socket, its host, the answer header in g_http
 * and the transfer buffer are shared between calls without a lock, so fetches must run one after
 * another.
 */
#include "editor/base/korvidlinkget.h"

#include "common/stringcmp.h"
#include "editor/base/korvidlink.h"
#include "editor/base/logger.h"
#include "editor/base/lvfiles.h"
#include "editor/base/lvsystem.h"
#include "editor/base/main.h"
#include "editor/base/miniunz.h"
#include "editor/base/ramdisk.h"
#include "editor/base/srvr_relay.h"
#include "editor/runtime/viewmanager.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <strings.h>

int g_forceReloadFile;

namespace {

constexpr uint32_t kKeepAliveMs = 30000;
constexpr int kTransfer = 2048;
constexpr int kRetryAfterTimes = 3;

int g_keptSocket;       // the fetch's kept client socket index, 0 none
char g_keptHost[128];   // the host it was opened for

bool tracing(void) { return Pevrix.debug_level > 1 || (debug_flags & 0x400u) != 0; }

// The second character is read only when the first is a letter, so an empty name is handled too.
bool isDrivePath(const char *name) {
    return std::isalpha(static_cast<unsigned char>(name[0])) != 0 && name[1] == ':';
}

// Pictures, fonts and project files that fail are logged, not reported.
bool isQuietFailure(const char *path) {
    // The text behind the last dot must match as a whole, in either case: "a/b.PNG" is quiet,
    // while "b.png?x=1" is reported as an error.
    const char *dot = std::strrchr(path, '.');
    if (dot == nullptr) return false;
    static const char *const kQuiet[] = {"gif", "jpg", "jpeg", "bmp", "png", "fnt", "prj"};
    for (const char *e : kQuiet)
        if (strcasecmp(dot + 1, e) == 0) return true;
    return false;
}

// A socket to host: the kept one when it carried a whole answer less than
// 30 s ago, else a new one (kept while keep_alive is set). 0 when none.
int connectTo(const char *host) {
    if (Pevrix.keep_alive != 0) {
        if (g_keptSocket != 0) {
            const uint32_t now = SYS_GetTickCount();
            const uint32_t last = SRVR_touchSocket(g_keptSocket, now);
            // Unsigned subtraction stays right when the tick counter wraps: last 0xFFFFFF00 and
            // now 0x100 give 0x200, which is 512 ms. An unfinished answer rules the socket out
            // because its remaining bytes would be read as the start of the next answer.
            if (SRVR_isValid(g_keptSocket) != 0 && std::strcmp(g_keptHost, host) == 0 && now - last < kKeepAliveMs &&
                SRVR_answerComplete(g_keptSocket) != 0)
                return g_keptSocket;
            KL_closeKeepAliveSocket(0);
        }
        // A failed open stores 0, which reads as no kept socket, so the host text beside it is
        // then ignored.
        g_keptSocket = SRVR_OpenSocket(host);
        safe_strncpy(g_keptHost, host, sizeof g_keptHost);
        return g_keptSocket;
    }
    // A socket kept from the time keep_alive was still set is closed here, since nothing would
    // reuse it.
    if (g_keptSocket != 0) KL_closeKeepAliveSocket(1);
    return SRVR_OpenSocket(host);
}

// The state of one fetch. Host, prefix and path are only pointed to and must outlive it. An index
// of 0 means no open socket; code in fetch that closes the socket also resets the index, so that
// KorvidLinkGetFile_Impl does not close it a second time.
struct Fetch {
    const char *host;
    const char *prefix;
    const char *path;
    char name[260]; // the cache name (".gz" behind it while gzip)
    char statusLine[128];
    int index = 0;
};

// The line is copied, cut to 127 characters, because the buffer holding the header is overwritten
// by the body while the log still needs the status.
void rememberStatusLine(Fetch &f, const char *header) {
    const size_t n = std::strcspn(header, "\r\n");
    const size_t keep = n < sizeof f.statusLine ? n : sizeof f.statusLine - 1;
    std::memcpy(f.statusLine, header, keep);
    f.statusLine[keep] = '\0';
}

// Writes the body into the cache file: 0, or a failure code (the file is
// then deleted).
int storeBody(Fetch &f, char *transfer, const char *body, int bodyLength) {
    const int out = RA_fileOpen(f.name, "wb");
    if (out < 1) {
        err_append(0, "Failed to open temp file in write mode;\n %s\n", f.name);
        return KL_LOCAL_FILE;
    }
    const SocketHandle *h = SRVR_getSocketHandle(f.index);
    int code = 0;
    int written = 0;
    // These bytes arrived together with the header. They go out first, before the reads below
    // reuse the transfer buffer.
    if (bodyLength > 0 && RA_fileWrite(body, 1, bodyLength, out) != bodyLength) code = KL_RAMDISK_FULL;
    written += bodyLength;
    int framingOnly = 0;
    while (code == 0) {
        // A body with neither chunks nor a length never meets this test; it ends through a read
        // without data further down, and code then stays 0.
        if (h->chunked != 0 ? SRVR_isFinished(f.index) != 0
                            : h->lengthKnown != 0 && h->bodyReceived >= h->contentLength)
            break;
        const int n = SRVR_ReadBuffer(f.index, transfer, kTransfer - 1);
        if (n > 0) {
            if (RA_fileWrite(transfer, 1, n, out) != n) code = KL_RAMDISK_FULL;
            written += n;
            framingOnly = 0;
            continue;
        }
        // Data resets the count, so only an unbroken run of SRVR_FRAMING_ONLY_READS empty reads
        // ends the wait. A negative result ends it at once.
        if (n == 0 && h->peerClosed == 0 && ++framingOnly < SRVR_FRAMING_ONLY_READS) continue; // chunk framing only
        // The peer closed or went silent: only a body without length or
        // chunks ends so.
        if (h->chunked != 0 || h->lengthKnown != 0) {
            if (h->lengthKnown != 0) {
                err_append(0, "SRVR: GET File failed!\n Content-Length not reached\n", nullptr);
                err_append_int(0, " - Nr. of bytes read: %d\n", written);
                err_append_int(0, " - Content-Length   : %d\n", static_cast<int>(h->contentLength));
            } else {
                err_append(0, "SRVR: GET File failed!\n Last chunk not reached\n", nullptr);
            }
            code = KL_BODY_SHORT;
        }
        break;
    }
    RA_fileClose(out);
    if (code == KL_RAMDISK_FULL) err_append(0, "RAM disk full: %s\n", f.name);
    // A partial file must not stay, or the next fetch could take it for a cached one.
    if (code != 0) RA_fileDelete(f.name);
    if (code == 0 && tracing()) {
        if (h->lengthKnown != 0) log_append_int(0, " Content-Length: %u\n", static_cast<int>(h->contentLength));
        log_append_int(0, " Content read  : %d\n", written);
    }
    return code;
}

int fetch(Fetch &f, int reload) {
    static char transfer[kTransfer];
    if (Pevrix.vad_cache != 0 && reload == 0 && g_forceReloadFile == 0 && RA_fileExists(f.name) != 0) {
        if (tracing()) log_append(0, " File in cache: %s\n", f.name);
        return 0;
    }
    int retries = 0;
    int sendFailures = 0;
    bool freshTried = false;
    // Each pass is one request. The counters span the whole fetch: the second failed send ends it,
    // even when a 503 retry lies between the two.
    for (;;) {
        // Nothing goes out once the caller's deadline has passed.
        if (SYS_waitBudget(1) == 0) return retries > 0 ? -503 : KL_NOT_SENT;
        f.index = connectTo(f.host);
        if (f.index == 0) {
            std::printf("SRVR_OpenSocket(\"%s\") failed !\n", f.host);
            return KL_NO_CONNECTION;
        }
        // A socket just opened with keep_alive set is also g_keptSocket, so the index alone does
        // not show reuse; the finished earlier answer does. This has to be asked before the new
        // request starts another answer.
        const bool reused = f.index == g_keptSocket && SRVR_answerComplete(f.index) != 0;
        if (SRVR_WriteGetHeader(f.index, f.prefix, f.path, nullptr, 0, transfer, sizeof transfer) <= 0) {
            // The forced close also clears the kept socket, so the next pass opens a new
            // connection instead of getting the same one back.
            KL_closeSocket(f.index, 1);
            f.index = 0;
            if (++sendFailures >= 2) return KL_NOT_SENT;
            continue;
        }
        char *body = nullptr;
        int bodyLength = 0;
        int status = 0;
        const int received = SRVR_readAnswerHeader(f.index, transfer, kTransfer, &body, &bodyLength, &status);
        if (status == 0 && received == 0 && reused && !freshTried) {
            // The server closed the kept connection meanwhile: once more on a
            // new one.
            freshTried = true;
            KL_closeSocket(f.index, 1);
            f.index = 0;
            continue;
        }
        if (status == 0) return KL_NO_STATUS;
        rememberStatusLine(f, transfer);
        if (tracing()) log_append(0, " %s\n", f.statusLine);
        if (status == 401 || status == 407) {
            // Credentials are never asked for here: the status is the answer.
            KL_closeSocket(f.index, 1);
            f.index = 0;
            return status;
        }
        if (status == 503) {
            const int after = g_http.retryAfter;
            if (after < 1) return -503;
            if (after <= 4) {
                // With Retry-After 2 and a server that stays busy, three waits of 2000 ms follow
                // the first three answers, and the fourth 503 returns -503.
                if (++retries > kRetryAfterTimes) return -503;
                KL_closeSocket(f.index, 1);
                f.index = 0;
                // A retry the deadline would come before is not waited for.
                const uint32_t wait = static_cast<uint32_t>(after) * 1000;
                if (SYS_waitBudget(wait) < wait) return -503;
                SYS_Sleep(wait);
                continue;
            }
        } else if (status == 301 || status == 302 || status == 305 || status == 307) {
            // Redirects are not followed here. With a Location the positive status tells the
            // caller to look at g_http.location; without one there is nowhere to go, and the
            // negative status makes it a failure.
            if (g_http.location[0] != '\0') {
                log_append(0, " %s\n", f.statusLine);
                return status;
            }
            return -status;
        } else if (status != 200 && status != 206) {
            return -status;
        }
        const bool gzip = g_http.gzip != 0;
        const size_t length = std::strlen(f.name);
        if (gzip) {
            // The longest name KorvidLinkGetFile_Impl lets through just fits: 256 characters and
            // ".gz" make 259, and the terminator fills the 260th byte.
            if (length + 3 >= sizeof f.name) return KL_LOCAL_FILE;
            std::memcpy(f.name + length, ".gz", 4);
        }
        int code = storeBody(f, transfer, body, bodyLength);
        if (gzip) {
            // The compressed file keeps its name in gz while f.name gets its plain form back,
            // which the inflating and, after the return, the page provider and the export copy
            // need.
            char gz[sizeof f.name];
            safe_strncpy(gz, f.name, sizeof gz);
            f.name[length] = '\0';
            if (code == 0) {
                const int inflated = GZIP_inflate(gz, f.name);
                if (inflated == -7) code = KL_GZIP_ERROR;
                else if (inflated == -6) code = KL_RAMDISK_FULL;
                else if (inflated != 0) code = KL_LOCAL_FILE;
                if (code == KL_GZIP_ERROR) err_append(0, "gzip data error: %s\n", f.name);
            }
            RA_fileDelete(gz);
        }
        return code;
    }
}

} // namespace

void KL_closeKeepAliveSocket(int log) {
    if (g_keptSocket == 0) return;
    SRVR_CloseSocket(g_keptSocket);
    g_keptSocket = 0;
    g_keptHost[0] = '\0';
    if (log != 0) log_append(0, " Close keep-alive socket\n", nullptr);
}

// Must run while g_http still describes the answer read from this socket, because its keepAlive
// field decides whether the kept one stays open. Sockets other than the kept one are closed in any
// case.
void KL_closeSocket(int index, int force) {
    if (index == 0) return;
    if (index != g_keptSocket) {
        SRVR_CloseSocket(index);
        return;
    }
    // Only an answer read to its end leaves the connection at the start of
    // the next one.
    const bool keep = force == 0 && Pevrix.keep_alive != 0 && g_http.keepAlive != 0 && SRVR_answerComplete(index) != 0;
    if (!keep) KL_closeKeepAliveSocket(force != 0 || g_http.keepAlive == 0 ? 1 : 0);
}

int KorvidLinkGetFile_Impl(const char *host, const char *prefix, const char *path, const char *cacheName,
                           int reload) {
    if (path == nullptr) return KL_LOCAL_FILE;
    if (KL_isLocalName(path)) return 0;
    // Cleared first so that no Location or Retry-After of an earlier fetch is taken for one of
    // this fetch.
    URL_clearHttp(&g_http);
    Fetch f;
    f.host = host != nullptr ? host : "";
    f.prefix = prefix;
    f.path = path;
    f.statusLine[0] = '\0';
    const char *name = cacheName != nullptr ? cacheName : path;
    if (name[0] == '\0' || std::strlen(name) > 256) return KL_LOCAL_FILE;
    safe_strncpy(f.name, name, sizeof f.name);
    if (isDrivePath(f.name)) {
        err_append(0, "Saving file to the HD is not supported!\n %s\n", f.name);
        return KL_LOCAL_FILE;
    }
    int code = fetch(f, reload);
    // Any result but 0, even a redirect, drops the connection, since the rest of that answer was
    // not read.
    KL_closeSocket(f.index, code == 0 ? 0 : 1);
    if (code == KL_NO_CONNECTION) err_append(0, "Connection to the host failed !\n %s\n", f.host);
    if (code == KL_NOT_SENT) err_append(0, "KorvidLinkGetFile_Impl: SRVR_WriteGetHeader() Failed !\n %s\n", f.host);
    if (code < 0 && code > -100 && code != KL_NO_CONNECTION && code != KL_NOT_SENT && code != KL_LOCAL_FILE)
        err_append_int(0, "Fetch failed: %d\n", code);
    // HTTP failures are at or below -100 and the KL_ codes above it, so -404 is logged with its
    // status line and -5 as a number. The status line is filled by then, because even the -503 of
    // a passed deadline follows an answer.
    if (code <= -100) {
        const bool quiet = isQuietFailure(path);
        (quiet ? log_append : err_append)(0, " %s, ", f.statusLine);
        (quiet ? log_append : err_append)(0, " %s\n", path);
    }
    // A page the library carries itself still opens.
    if (code < 0 && LV_onLoadingFile(f.name) == 1) code = 0;
    // Cache hits and pages written by the built-in provider also have code 0 here and are exported
    // too.
    if (code == 0 && Pevrix.export_en != 0) LV_exportFile(path, f.name);
    return code;
}

int KorvidLinkGetFile(const char *host, const char *prefix, const char *path, const char *cacheName) {
    return KorvidLinkGetFile_Impl(host, prefix, path, cacheName, 0);
}

int Korvid_loadFileTo(const char *target, const char *path) {
    if (Korvid_isRemoteFileServer() == 0 || path == nullptr) return 0;
    return KorvidLinkGetFile_Impl(GetRemoteIpAddress(), VM_GetDocumentBase(), path, target, 1);
}

int Korvid_loadMsgBox(const char *name) {
    // CODESYS pages bring no message box of their own.
    if (Korvid_isRemoteFileServer() == 0 || Pevrix.codesysMode != 0) return 1;
    // Only 0 counts as arrived; a redirect or a 401, although positive, makes this 0.
    return KorvidLinkGetFile_Impl(GetRemoteIpAddress(), VM_GetDocumentBase(), name, nullptr, 1) == 0 ? 1 : 0;
}
