/*
 * Acts as an HTTP client towards remote servers: it reads process values by posting an XML item
 * list, and it loads or acknowledges remote alarm lists. Each exchange opens a connection, sends
 * one request and takes the answer through Z_VUZ_readResult, which holds a mutex because its
 * header buffer is shared. Value answers arrive in the shared relay buffer and are matched to the
 * copies by encoded item name. Alarm answers pass through a RAM-disk file and are split into
 * lines. The alarm load asks for an event counter first and fetches the history page by page only
 * when that counter has changed.
 */
#include "server/dataserver/z_vuz_clnt.h"

#include "common/services.h"
#include "common/stringcmp.h"
#include "common/uvector.h"
#include "server/alarmtrend/alarmingMgr.h"
#include "server/core/VarnWebServ.h"
#include "server/core/dwebserv.h"
#include "server/core/logger.h"
#include "server/core/ramdisk.h"
#include "server/core/srvc_task.h"
#include "server/dataserver/httpcgi_driver.h"
#include "server/dataserver/varnDriversListMger.h"
#include "server/dataserver/varnPPOListMger.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace {

constexpr int kHeaderBufferSize = 4096;
// The largest piece moved at once. The arrays cut from it are one byte longer, so that a full
// piece can still be terminated for the log.
constexpr int kPieceSize = 1023;
// Bytes of earlier text kept in front of the next piece. It must be at least 6, one less than the
// length of "</body>", or an end tag split between two pieces would be missed.
constexpr int kWindowSize = 20;
// 500 rounds of 2 ms bound the wait for a busy RAM-disk file to about one second of sleep.
constexpr int kRamdiskRetries = 500;
constexpr uint32_t kRamdiskRetryMs = 2;
constexpr char kBodyEnd[] = "</body>";
// Without the terminator that sizeof counts: 7.
constexpr size_t kBodyEndLength = sizeof kBodyEnd - 1;
constexpr char kClientVersion[] = "2.02.0014";

// The header buffer of the answer reader, under hZILR_READRESULTMutex.
char Z_VUZ_buffer[kHeaderBufferSize];

int debugLevel() { return VARN_getDebugLevel(); }

// Only releases the mutex. Create it after SYNC_ZILR_READRESULT_CRITICAL_ENTER has returned 1;
// from then on each return of the reader gives the lock back.
struct ReadResultLock {
    ~ReadResultLock() { SYNC_ZILR_READRESULT_CRITICAL_EXIT(); }
};

// A RAM-disk handle closed when the scope ends.
struct RamdiskFile {
    int handle = -1;
    ~RamdiskFile() {
        if (handle >= 0) RA_fileClose(handle);
    }
};

// Looks at the last 7 bytes only, but in either case, so a piece that ends in "</BODY>" counts as
// the end of the answer. The length test keeps the pointer from going before the start of a short
// piece.
bool endsWithBodyEndNoCase(const char *piece, int length) {
    if (length < static_cast<int>(kBodyEndLength)) return false;
    return strncasecmp(piece + length - static_cast<int>(kBodyEndLength), kBodyEnd, kBodyEndLength) == 0;
}

// Opens a RAM-disk file, waiting while another handle holds it and the
// server listens.
int openRamdiskFile(const char *name, const char *mode, int ramOnly = 0) {
    int handle = RA_fileOpenExt(name, mode, ramOnly);
    // Only -2 is retried. Any other negative result goes straight back to the caller, who must
    // test for a handle below 0, since -2 is also what remains when the rounds run out.
    for (int i = 0; handle == -2 && i < kRamdiskRetries && SRV_Initialized.load() == 1; ++i) {
        SYS_Sleep(kRamdiskRetryMs);
        handle = RA_fileOpenExt(name, mode, ramOnly);
    }
    return handle;
}

// Null copies are refused here, so the loops over a copy list need no null test of their own.
bool belongs(const PPOComDriver *driver, const VarnPPO *copy) {
    return copy != nullptr && SCADADRVPrefixcmp(driver, copy->m_FullName) == 1;
}

// Finds a text in [from, to) of the answer; npos when it is not there.
size_t findIn(std::string_view text, std::string_view what, size_t from, size_t to) {
    // The text is cut at `to` before the search, so a match must lie wholly before `to` and not
    // merely begin there. The offsets returned still count from the start of the whole text.
    if (from > to || to > text.size()) return std::string_view::npos;
    const size_t at = text.substr(0, to).find(what, from);
    return at;
}

} // namespace

// --- The connection of one exchange ------------------------------------------------

ZVuzConnection::ZVuzConnection(const char *host) {
    index_ = SRVR_OpenSocket(host);
    const RelaySocketHandle *h = index_ > 0 ? SRVR_getSocketHandle(index_) : nullptr;
    // The socket is remembered beside the index because a record can be freed and given to another
    // connection; the destructor closes it only while both still agree.
    if (h != nullptr) sock_ = h->sock;
}

ZVuzConnection::~ZVuzConnection() {
    // An index below 1 means that the connection was not opened, so there is nothing to close.
    if (index_ < 1) return;
    // A send that failed has closed the connection and freed the record
    // already; a record that holds another socket now belongs to someone else.
    const RelaySocketHandle *h = SRVR_getSocketHandle(index_);
    if (h != nullptr && h->inUse != 0 && h->sock == sock_) SRVR_CloseSocket(index_);
}

// Lends the shared relay buffers to the connection's record and returns it, or null when the
// connection is not open or its record has been freed. The buffers are not owned by the record.
// Without an answer buffer bufIn is set to null, which also clears a pointer left from earlier
// use.
RelaySocketHandle *ZVuzConnection::record(bool withAnswerBuffer) {
    if (index_ < 1) return nullptr;
    RelaySocketHandle *h = SRVR_getSocketHandle(index_);
    if (h == nullptr || h->inUse == 0) return nullptr;
    h->bufIn = withAnswerBuffer ? SCADA_BufferInRlyArray : nullptr;
    h->bufOut = SCADA_BufferOutRlyArray;
    return h;
}

// --- Answer reader ----------------------------------------------------------------------

int SYNC_ZILR_READRESULT_CRITICAL_ENTER(void) {
    // Returns 1 only with the mutex held, and then the caller owes one call of the EXIT function.
    // A missing mutex or a server that does not listen gives 0 without a log line.
    if (hZILR_READRESULTMutex == nullptr || SRV_Initialized.load() != 1) return 0;
    const int result = SYS_lockMutex(hZILR_READRESULTMutex, SYS_WAIT_FOREVER);
    if (result == SYS_LOCK_OK) return 1;
    if (debugLevel() != 0) {
        if (result == SYS_LOCK_ABANDONED)
            log_append(0,
                       "SYNC_ZILR_READRESULT_CRITICAL_ENTER Mutex object was not released by owner thread until "
                       "terminate so returns NULL\n",
                       nullptr);
        else if (result == SYS_LOCK_TIMEOUT)
            log_append(0, "SYNC_ZILR_READRESULT_CRITICAL_ENTER Mutex object Timed-out so returns NULL\n", nullptr);
        else
            log_append(0, "SYNC_ZILR_READRESULT_CRITICAL_ENTER Mutex wait failed with unknown error\n", nullptr);
    }
    return 0;
}

void SYNC_ZILR_READRESULT_CRITICAL_EXIT(void) {
    // The server's state is not tested here, unlike on entry: a lock taken while the server
    // listened must still be released after it has begun to stop.
    if (hZILR_READRESULTMutex != nullptr) SYS_unlockMutex(hZILR_READRESULTMutex);
}

// Reads one answer and returns 1 for a status of 200 whose body was taken in, otherwise 0. Mode 0
// puts the body as a terminated text into buffer, mode 1 writes it to the RAM-disk handle, and
// another mode reads and drops it. With a Content-Length the body ends at that count; without one
// it ends at "</body>", when the connection is finished or when a read brings nothing. Handle and
// buffer stay the caller's.
int Z_VUZ_readResult(int index, char *buffer, int size, int ramdiskHan, int mode) {
    if (mode == 1 && ramdiskHan < 0) {
        err_append(1, "Z_VUZ_readResult Error ramdiskHan not OK \n", nullptr);
        return 0;
    }
    if (mode == 0 && (buffer == nullptr || size <= 0)) {
        err_append(1, "Z_VUZ_readResult Error inBuffer not OK \n", nullptr);
        return 0;
    }
    if (SYNC_ZILR_READRESULT_CRITICAL_ENTER() == 0) {
        // A server that is stopping is an expected reason for not getting the lock, so only other
        // causes are logged.
        if (hZILR_READRESULTMutex != nullptr && SRV_Initialized.load() == 1)
            err_append(1, "Z_VUZ_readResult critical failed so returns \n", nullptr);
        return 0;
    }
    ReadResultLock unlock;
    int fill = 0; // mode 0: bytes in buffer
    // From here on a failure leaves a terminated text in the caller's buffer, not the answer of an
    // earlier exchange.
    if (mode == 0) buffer[0] = '\0';

    char *body = nullptr;
    int bodyLength = -1;
    int status = 0;
    const int count = SRVR_ReadHttpHeader(index, Z_VUZ_buffer, kHeaderBufferSize, &body, &bodyLength, &status);
    if (count < 1) {
        if (debugLevel() > 2) err_append_int(0, "Z_VUZ_readResult_readResult nr. of bytes returned = %d\n", count);
        return 0;
    }
    // Any other status is a failure, a redirect or another success code included; the body is then
    // not read.
    if (status != 200) {
        if (debugLevel() > 2) {
            const char *cr = std::strchr(Z_VUZ_buffer, '\r');
            if (cr != nullptr) {
                const std::string statusLine(Z_VUZ_buffer, static_cast<size_t>(cr - Z_VUZ_buffer));
                err_append(0, "VUZ_readValues() failed!\n%s\n", statusLine.c_str());
            } else {
                err_append(0, "VUZ_readValues() failed!\n", nullptr);
            }
        }
        return 0;
    }
    if (bodyLength < 0 || body == nullptr) bodyLength = 0;
    const RelaySocketHandle *record = SRVR_getSocketHandle(index);
    if (record == nullptr) return 0;

    // The body bytes that came with the header.
    int received = bodyLength;
    std::string window; // modes 1 and 2 without a length: the end of the text so far
    if (bodyLength > 0) {
        if (mode == 0) {
            // Strictly less, because one byte is needed for the terminator.
            if (bodyLength < size) {
                std::memcpy(buffer, body, static_cast<size_t>(bodyLength));
                fill = bodyLength;
                buffer[fill] = '\0';
            } else {
                err_append_int(1, "Z_VUZ_readResult error inbuffer Size[%i] not OK for to read buffer\n", size);
            }
        } else {
            // A short write means that the RAM disk took only part of the text; the exchange then
            // fails rather than leave a file with a gap.
            if (mode == 1 && RA_fileWrite(body, 1, bodyLength, ramdiskHan) != bodyLength) return 0;
            window.assign(body, static_cast<size_t>(bodyLength));
        }
    }

    char piece[kPieceSize + 1];
    if (record->hasContentLength != 0) {
        const int length = record->contentLength;
        while (received < length) {
            int n = 0;
            if (mode == 0) {
                // One byte is held back for the terminator: with a size of 100 and 90 bytes
                // filled, 9 more may be read.
                const int room = size - 1 - fill;
                if (room <= 0) break; // the buffer is full: what it holds is the answer
                // The smaller of the free room and the rest of the body, so that neither the
                // buffer nor the announced length is overrun.
                const int want = room < length - received ? room : length - received;
                n = SRVR_ReadBuffer(index, buffer + fill, want);
            } else {
                const int want = kPieceSize < length - received ? kPieceSize : length - received;
                n = SRVR_ReadBuffer(index, piece, want);
            }
            // The peer announced more than it sent, so the text is incomplete and the read fails.
            // Without a Content-Length the same event is an ordinary end.
            if (n < 1) {
                err_append(0, " Z_VUZ_readResult VUZ_readResultContent-Length not reached\n", nullptr);
                err_append_int(0, " - Nr. of bytes read: %d\n", received);
                err_append_int(0, " - Content-Length   : %d\n", length);
                if (mode == 0) buffer[fill] = '\0';
                return 0;
            }
            received += n;
            if (mode == 0) {
                fill += n;
            } else {
                // Tested before the write, so the piece that passes the limit is not added to the
                // file.
                if (received > ZVUZ_MAX_STREAMED_BODY) return 0;
                if (mode == 1 && RA_fileWrite(piece, 1, n, ramdiskHan) != n) return 0;
            }
        }
    } else if (mode == 0) {
        size_t searched = 0; // "</body>" cannot begin before this offset
        for (;;) {
            const std::string_view text(buffer, static_cast<size_t>(fill));
            if (text.find(kBodyEnd, searched) != std::string_view::npos) break;
            // The next search starts 7 bytes before the current end, so a tag cut in two by a read
            // is still found: with 100 bytes read it starts at 93, and an unfinished tag cannot
            // begin before 94. Starting there also saves searching the whole text again after each
            // read.
            searched = fill > static_cast<int>(kBodyEndLength) ? static_cast<size_t>(fill) - kBodyEndLength : 0;
            if (SRVR_isFinished(index) == 1) break;
            const int room = size - 1 - fill;
            // A full buffer gives 0 here and so ends the loop through the test below. The text
            // read so far is still returned as an answer.
            const int n = room > 0 ? SRVR_ReadBuffer(index, buffer + fill, room) : 0;
            if (n < 1) {
                if (size - fill < 2)
                    err_append_int(0, "Z_VUZ_readResult() can no more receive chars, bufferinSize [%i] reached !\n",
                                   size);
                break;
            }
            fill += n;
            buffer[fill] = '\0';
        }
    } else {
        // A short answer may have arrived complete with its header; waiting for more bytes would
        // then be pointless.
        bool ended = window.find(kBodyEnd) != std::string::npos ||
                     endsWithBodyEndNoCase(window.data(), static_cast<int>(window.size()));
        while (!ended && SRVR_isFinished(index) != 1) {
            const int n = SRVR_ReadBuffer(index, piece, kPieceSize);
            if (n < 1) break;
            received += n;
            if (received > ZVUZ_MAX_STREAMED_BODY) return 0;
            if (mode == 1 && RA_fileWrite(piece, 1, n, ramdiskHan) != n) return 0;
            // Trimmed before the new piece is added, so the window holds the last 20 old bytes and
            // the whole piece. "</bo" at the end of one piece and "dy>" at the start of the next
            // are thereby found as one tag.
            if (window.size() > kWindowSize) window.erase(0, window.size() - kWindowSize);
            window.append(piece, static_cast<size_t>(n));
            ended = endsWithBodyEndNoCase(piece, n) || window.find(kBodyEnd) != std::string::npos;
        }
    }
    if (mode == 0) buffer[fill < size ? fill : size - 1] = '\0';
    return 1;
}

// Gives major * 100 + minor: "2.02.0014" is read as major 2 and minor 2 and becomes 202, the third
// part being ignored. The minor part is a whole number and not a fraction, so "2.5" gives 205 and
// "2.50" gives 250. A text without a dot has minor 0, and null gives 0.
int Z_VUZ_parseVersion(const char *text) {
    if (text == nullptr) return 0;
    const long major = std::strtol(text, nullptr, 10);
    const char *dot = std::strchr(text, '.');
    const long minor = dot != nullptr ? std::strtol(dot + 1, nullptr, 10) : 0;
    const long long version = static_cast<long long>(major) * 100 + minor;
    return version > INT32_MAX ? INT32_MAX : version < INT32_MIN ? INT32_MIN : static_cast<int>(version);
}

// --- The probe ----------------------------------------------------------------------------

void Z_VUZ_applySrvInfo(HttpCgiDriverProperties *properties, const char *answer) {
    if (properties == nullptr || answer == nullptr) return;
    // Set before the keys are looked at, so that a "charset=utf-8" found after one of them takes
    // precedence.
    if (std::strstr(answer, "RAZADODADUV") != nullptr) safe_strncpy(properties->charset, "ANSI", HTTPCGI_CHARSET_SIZE);
    struct Key {
        const char *text;
        int32_t *version;
    };
    // Each key is looked up on its own, so one answer can set several versions. A key that is
    // absent leaves its version as it was.
    const Key keys[] = {{"VUZ=1,", &properties->vuzVersion},
                        {"VUZ2=1,", &properties->vuz2Version},
                        {"VUZ3=1,", &properties->vuz3Version}};
    for (const Key &key : keys) {
        const char *at = std::strstr(answer, key.text);
        if (at == nullptr) continue;
        const char *after = at + std::strlen(key.text);
        if (std::strstr(after, "charset=utf-8") != nullptr)
            safe_strncpy(properties->charset, "UTF-8", HTTPCGI_CHARSET_SIZE);
        const char *v = std::strstr(after, "V.");
        // The version text must end in a line feed. Without one nothing is parsed, and the key
        // falls back to the lowest version below.
        if (v != nullptr && std::strchr(v + 2, '\n') != nullptr) {
            const char *end = std::strchr(v + 2, '\n');
            const std::string text(v + 2, static_cast<size_t>(end - (v + 2)));
            *key.version = Z_VUZ_parseVersion(text.c_str());
        }
        // A key that is present means support, even when its version is missing or reads as 0.
        // Z_VUZ_readValues relies on this when it tests for a version of at least 1.
        if (*key.version < 1) *key.version = 1;
    }
}

// Asks the peer once for its abilities and keeps them in the properties. A result of 1 says that
// the peer was reached or had been probed before, not that its answer was understood. When no
// connection could be opened, peerInfoLoaded stays 0 and the next value read probes again.
int Z_VUZ_getSrvInfo(HttpCgiDriverProperties *properties) {
    if (properties == nullptr) return 0;
    if (properties->peerInfoLoaded != 0) return 1;
    ZVuzConnection connection(properties->host);
    if (connection.index() < 1) return 0;
    RelaySocketHandle *record = connection.record();
    if (record != nullptr &&
        SRVR_WriteGetHeader(connection.index(), nullptr, "cgi-bin/GetSrvInfo.exe", ZVUZ_EXTRA_HEADERS,
                            ZVUZ_EXTRA_HEADERS_LENGTH, record->bufOut, SRVR_BUFFER_OUT_SIZE, properties->host) >= 1 &&
        Z_VUZ_readResult(connection.index(), SCADA_BufferInRlyArray, SRVR_BUFFER_IN_SIZE, -1, 0) == 1) {
        Z_VUZ_applySrvInfo(properties, SCADA_BufferInRlyArray);
        if (debugLevel() > 2) log_append(0, " .../cgi-bin/GetSrvInfo.exe\n%s\n", SCADA_BufferInRlyArray);
    }
    // A peer that took the connection counts as probed, whatever it said.
    properties->peerInfoLoaded = 1;
    return 1;
}

// --- The VUZ read --------------------------------------------------------------------------

std::string ZVUZ_encodeItem(const char *item) {
    std::string out;
    if (item == nullptr) return out;
    for (const char *p = item; *p != '\0'; ++p) {
        // Each source character is looked at once, so the '&' of an entity just added is not
        // encoded again: "a&b<c" becomes "a&amp;b&lt;c".
        switch (*p) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        default: out += *p; break;
        }
    }
    return out;
}

// Stores the value in the first copy that belongs to the driver and has this item name, then
// stops; further copies of the same item are left alone. The name is compared in its plain form,
// not in the encoded one that the answers use.
void Z_VUZ_updateSCADAValue(UVector *copies, const char *item, const char *value, PPOComDriver *driver) {
    if (copies == nullptr || item == nullptr || value == nullptr || driver == nullptr) return;
    UEnumeration cursor;
    V_elements(copies, &cursor);
    while (ENUM_hasMoreElements(&cursor)) {
        auto *copy = static_cast<VarnPPO *>(ENUM_nextElement(&cursor));
        // The driver's prefix is tested first, which also keeps a null copy from reaching the name
        // comparison.
        if (!belongs(driver, copy) || std::strcmp(HTTPCGI_itemOf(copy->m_FullName), item) != 0) continue;
        safe_strncpy(copy->m_Value, value, VARN_PPO_TEXT_SIZE);
        return;
    }
}

// Walks the answer by offsets without changing it and sets each copy whose item is found.
// Malformed, overlong or unknown items are passed over and their copies keep the old value. `n` is
// the number of items asked for and serves only the check at the end.
void Z_VUZ_applyAnswer(const char *answer, PPOComDriver *driver, UVector *copies, int n) {
    if (answer == nullptr || driver == nullptr || copies == nullptr) return;
    const HttpCgiDriverProperties *properties = HTTPCGI_properties(driver);
    // The answer names every item in its encoded form; one look-up each.
    const std::unordered_map<std::string, VarnPPO *> byItem = HTTPCGI_copiesByItem(driver, copies, ZVUZ_encodeItem);

    const std::string_view text(answer);
    size_t at = text.find("<item_list>");
    if (at == std::string_view::npos) return;
    int items = 0;
    for (;;) {
        const size_t open = text.find("<i>", at);
        if (open == std::string_view::npos) break;
        const size_t close = text.find("</i>", open + 3);
        if (close == std::string_view::npos) break;
        // Counted before its content is examined, so the check at the end compares the number of
        // items and not the number of values applied.
        ++items;
        // Moved on before the tests, since each `continue` below relies on it to reach the next
        // item instead of finding this one again.
        at = close + 4;
        // Everything of one item lies between its "<i>" and its "</i>".
        const size_t nameStart = findIn(text, "<n>", open + 3, close);
        if (nameStart == std::string_view::npos) continue;
        const size_t valueStart = findIn(text, "<v>", nameStart + 3, close);
        if (valueStart == std::string_view::npos) continue;
        const size_t valueEnd = findIn(text, "</v>", valueStart + 3, close);
        if (valueEnd == std::string_view::npos) continue;
        const size_t nameEnd = findIn(text, "</n>", nameStart + 3, valueEnd);
        if (nameEnd == std::string_view::npos) break;
        // In "<i><n>T1</n><v>21.5</v></i>" the value element starts at 12 and its end tag at 19,
        // which gives 19 - 15 = 4 characters.
        const size_t valueLength = valueEnd - (valueStart + 3);
        // A value that would not fit with its terminator is skipped whole, since a cut number
        // would be a wrong number.
        if (valueLength >= static_cast<size_t>(VARN_PPO_TEXT_SIZE)) continue;
        const auto hit = byItem.find(std::string(text.substr(nameStart + 3, nameEnd - (nameStart + 3))));
        if (hit == byItem.end()) continue;
        // The offsets of the view are those of the answer itself. The value is not terminated
        // there, hence the explicit length.
        HTTPCGI_setCopyValue(hit->second, answer + valueStart + 3, static_cast<int>(valueLength), properties);
    }
    // A difference is only logged; the values set above stay.
    if (items != n) err_append(0, "VUZ_readValues() failed! counter missmatch\n", nullptr);
}

// Builds the request in a RAM-disk file, posts it in pieces and applies the answer to the copies.
// Returns 1 once an answer with status 200 has been read, even if no copy was changed by it, and 0
// for an earlier failure or when there is nothing to ask for.
int Z_VUZ_readValues(PPOComDriver *driver, UVector *copies) {
    HttpCgiDriverProperties *properties = HTTPCGI_properties(driver);
    if (properties == nullptr || copies == nullptr) return 0;
    // The result is not needed: if the peer could not be probed, the read is still tried with the
    // versions known so far.
    if (properties->peerInfoLoaded == 0) Z_VUZ_getSrvInfo(properties);

    int n = 0;
    {
        // This scope closes the writing handle before the same file is opened for reading below.
        RamdiskFile file;
        file.handle = openRamdiskFile(ZVUZ_REQUEST_FILE, "w");
        if (file.handle < 0) {
            err_append(0, "VUZ_readValues() failed!\n Failed to create temporary file in ramdisk!\n", nullptr);
            return 0;
        }
        // A driver without an instance name asks for nothing: n stays 0 and the function returns
        // before it connects.
        if (driver->m_InstanceName[0] != '\0') n = V_size(copies);
        std::string body = "<body><version>1.2</version><client>SCADA-Ostrel</client><client_ver>";
        body += kClientVersion;
        body += "</client_ver><file_name>SCADA_PPO_READ</file_name><action>Read</action><item_list_size>";
        body += std::to_string(n);
        body += "</item_list_size><item_list>";
        UEnumeration cursor;
        V_elements(copies, &cursor);
        while (ENUM_hasMoreElements(&cursor)) {
            const auto *copy = static_cast<const VarnPPO *>(ENUM_nextElement(&cursor));
            if (copy == nullptr) continue;
            body += "<i><n>";
            body += ZVUZ_encodeItem(HTTPCGI_itemOf(copy->m_FullName));
            body += "</n></i>";
        }
        body += "</item_list></body>";
        const int length = static_cast<int>(body.size());
        if (RA_fileWrite(body.data(), 1, length, file.handle) != length) {
            err_append(0, "VUZ_readValues() failed!\n Failed to create temporary file in ramdisk!\n", nullptr);
            return 0;
        }
    }
    if (n == 0) return 0;

    RamdiskFile file;
    file.handle = openRamdiskFile(ZVUZ_REQUEST_FILE, "r");
    if (file.handle < 0) return 0;
    ZVuzConnection connection(properties->host);
    if (connection.index() < 1) return 0;
    if (connection.record() == nullptr) return 0;
    // The third protocol version selects the .cgi path. An answer with "VUZ3=1," but no readable
    // version counts as version 1 and so takes it too.
    const char *path = properties->vuz3Version >= 1 ? "cgi-bin/VUZReadValues.cgi" : "cgi-bin/VUZReadValues.exe";
    // The size found here is both the announced Content-Length and the bound of the sending loop,
    // so the two agree.
    const int size = RA_fileSize(file.handle);
    if (SRVR_PutPostHeader(connection.index(), nullptr, path, "text/xml", size, ZVUZ_EXTRA_HEADERS,
                           ZVUZ_EXTRA_HEADERS_LENGTH, properties->host) < 1) {
        err_append(0, "VUZ_readValues() failed!\n Failed to send POST command\n", nullptr);
        return 0;
    }
    char piece[kPieceSize + 1];
    for (int sent = 0; sent < size;) {
        // At most 1023 bytes, which leaves the last byte of the array for the terminator of the
        // log line. A request of 2500 bytes goes out as 1023, 1023 and 454.
        const int want = size - sent < kPieceSize ? size - sent : kPieceSize;
        const int n = RA_fileRead(piece, 1, want, file.handle);
        if (n < 1) {
            err_append(0, "VUZ_readValues() failed!\n", nullptr);
            return 0;
        }
        if (debugLevel() > 2) {
            piece[n] = '\0';
            log_append(0, " %s\n", piece);
        }
        SRVR_PutBuffer(connection.index(), piece, n);
        sent += n;
    }
    // The whole request has to be on its way before the answer is awaited, or both sides could
    // wait for each other.
    SRVR_Flush(connection.index());
    // An answer that did not come, or came with another status than 200
    // (a guarded or failing peer), is a failed read.
    if (Z_VUZ_readResult(connection.index(), SCADA_BufferInRlyArray, SRVR_BUFFER_IN_SIZE, -1, 0) == 0) return 0;
    // A page with status 200 that is not a value answer still counts as an exchange that took
    // place, but it changes no copy.
    if (std::strncmp(SCADA_BufferInRlyArray, "<body>", 6) != 0) return 1;
    Z_VUZ_applyAnswer(SCADA_BufferInRlyArray, driver, copies, n);
    return 1;
}

// --- Remote alarm lists ----------------------------------------------------------------

namespace {

// Characters of an answer line that count; a longer line gives no item.
constexpr size_t kAlrLineMax = 1199;

// The request path of the current exchange and the output buffer of the
// alarm-list client; its callers hold the alarm service's lock.
char ALR_CGI_Buffer[2920];
char ALR_BufferOutRly[SRVR_BUFFER_OUT_SIZE];

// How the failure lines of one kind of exchange read.
struct AlrExchangeText {
    const char *function; // "Z_VUZ_loadRemoteBacnetAlr"
    const char *context;  // "get alarming status for Ip"
    const char *subject;  // the host or the PPO name
};

void alrExchangeFailure(const AlrExchangeText &t, const char *step) {
    char line[700];
    std::snprintf(line, sizeof line, "%s() failed to %s when %s[%s]!\n", t.function, step, t.context, t.subject);
    // The finished line is passed as an argument and not as the format, so a percent sign in a
    // host or PPO name is printed as it stands.
    err_append(0, "%s", line);
}

void alrRamdiskFailure(const AlrExchangeText &t, const char *what) {
    char line[300];
    std::snprintf(line, sizeof line, "%s() failed to get valid %sramdisk handle for [%s]!\n", t.function, what,
                  ZVUZ_ALR_RELAY_FILE);
    err_append(0, "%s", line);
}

// The answer file: closed and deleted on every road out.
struct AlrRelayFile {
    int handle = -1;
    ~AlrRelayFile() {
        close();
        RA_fileDelete(ZVUZ_ALR_RELAY_FILE);
    }
    void close() {
        if (handle >= 0) RA_fileClose(handle);
        // Marks the handle as closed, so the destructor does not close it a second time after an
        // explicit close.
        handle = -1;
    }
};

// One GET of the path: the read result (1 or more) with at most maxBytes
// of the answer's body in *body, or 0 after one failure line.
int alrExchange(const char *host, const char *path, const AlrExchangeText &text, size_t maxBytes,
                std::string *body) {
    // Emptied first, so that no text of an earlier exchange is left when this one fails.
    body->clear();
    ZVuzConnection connection(host);
    if (connection.index() < 1) {
        alrExchangeFailure(text, "open socket");
        return 0;
    }
    AlrRelayFile file;
    file.handle = openRamdiskFile(ZVUZ_ALR_RELAY_FILE, "w");
    if (file.handle < 0) {
        alrRamdiskFailure(text, "");
        return 0;
    }
    // Fetched directly and not through the connection's record(), which would put the shared relay
    // buffers into it.
    RelaySocketHandle *record = SRVR_getSocketHandle(connection.index());
    if (record == nullptr || record->inUse == 0) {
        alrExchangeFailure(text, "get pSocketHandle");
        return 0;
    }
    // Never the relay buffers of the driver's roads (see the header).
    record->bufOut = ALR_BufferOutRly;
    record->bufIn = nullptr;
    if (SRVR_WriteGetHeader(connection.index(), nullptr, path, ZVUZ_EXTRA_HEADERS, ZVUZ_EXTRA_HEADERS_LENGTH,
                            ALR_BufferOutRly, SRVR_BUFFER_OUT_SIZE, host) < 1) {
        alrExchangeFailure(text, "send request");
        return 0;
    }
    const int read = Z_VUZ_readResult(connection.index(), nullptr, 0, file.handle, 1);
    file.close();
    file.handle = openRamdiskFile(ZVUZ_ALR_RELAY_FILE, "r", 1);
    if (file.handle < 0) {
        alrRamdiskFailure(text, "generated ");
        return 0;
    }
    // Judged only after the file has been opened again, so an exchange that fails at both steps
    // reports one line and not two.
    if (read < 1) {
        alrExchangeFailure(text, "read Server's response");
        return 0;
    }
    const int size = RA_fileSize(file.handle);
    // Only the wanted start of the file is loaded: the status and acknowledge requests ask for
    // 1199 bytes, a history page for the full streaming limit.
    const size_t want = size <= 0 ? 0 : std::min(static_cast<size_t>(size), maxBytes);
    body->resize(want);
    const int got = want > 0 ? RA_fileRead(body->data(), 1, static_cast<int>(want), file.handle) : 0;
    // Shrunk to what was really read. A failed file read leaves an empty body, which the callers
    // recognise by its having no lines.
    body->resize(got > 0 ? static_cast<size_t>(got) : 0);
    return read;
}

// One line of an answer, without its line feed and one carriage return
// before it; `cut` when it was longer than kAlrLineMax.
struct AlrAnswerLine {
    std::string text;
    bool cut;
};

std::vector<AlrAnswerLine> alrAnswerLines(const std::string &body) {
    std::vector<AlrAnswerLine> lines;
    // Empty lines in between are kept, but a line feed at the very end opens no further line:
    // "0\r\n\r\nx\n" gives "0", an empty line and "x".
    for (size_t from = 0; from < body.size();) {
        size_t end = body.find('\n', from);
        if (end == std::string::npos) end = body.size();
        std::string line = body.substr(from, end - from);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        // Measured after the carriage return is gone, so a line of exactly 1199 characters is not
        // marked as cut.
        const bool cut = line.size() > kAlrLineMax;
        if (cut) line.resize(kAlrLineMax);
        lines.push_back({std::move(line), cut});
        from = end + 1;
    }
    return lines;
}

// The leading decimal number of an answer line (0 when it has none): the
// other server's error code, 0 for success.
long long alrLeadingNumber(const std::string &text) { return std::strtoll(text.c_str(), nullptr, 10); }

// The remote list's name: the PPO name's text after its first ':'; null
// when there is none or no host to ask.
const char *alrRemoteListName(const BACnetAlrLastList *list) {
    // For "Drv:List" the result is "List". It points into the list's own ppoName and is valid only
    // as long as that is unchanged.
    if (list == nullptr || list->host[0] == '\0' || list->ppoName[0] == '\0') return nullptr;
    const char *colon = std::strchr(list->ppoName, ':');
    return colon != nullptr && colon[1] != '\0' ? colon + 1 : nullptr;
}

// The fields of a line that end in ';' (a text after the last ';' is not one).
std::vector<std::string> alrSplitFields(const std::string &line) {
    // "7;2;;x" gives "7", "2" and an empty field; the "x" has no ';' after it and is dropped.
    // Empty fields keep their place, so the indices used by the callers stay right.
    std::vector<std::string> fields;
    size_t from = 0;
    for (size_t at; (at = line.find(';', from)) != std::string::npos; from = at + 1)
        fields.push_back(line.substr(from, at - from));
    return fields;
}

// A field without a number gives 0, and a number outside the 32-bit range is set to the nearest
// limit instead of wrapping.
int32_t alrDecimalField(const std::string &field) {
    const long long v = std::strtoll(field.c_str(), nullptr, 10);
    return v > INT32_MAX ? INT32_MAX : v < INT32_MIN ? INT32_MIN : static_cast<int32_t>(v);
}

// The other server writes its times with "%lx": 32 bits at most.
uint64_t alrHexField(const std::string &field) {
    // strtoull sets errno on overflow but does not clear it on success, so an old ERANGE would
    // otherwise spoil a good value.
    errno = 0;
    const unsigned long long v = std::strtoull(field.c_str(), nullptr, 16);
    return errno == ERANGE || v > UINT32_MAX ? UINT32_MAX : v;
}

// By index: 0 the id, 1 the type, 2 to 4 the first groups, 5 the priority, 6 to 9 the two times,
// 10 the acknowledge flag, 11 to 17 the groups 4 to 10, and 18 the text.
constexpr int kAlrItemFields = 19;

// An item line of the other server's alarm2 history into a new item; null
// for a cut line or one with fewer than 19 fields.
HistoryAlarmItem *alrParseItem(const AlrAnswerLine &line) {
    // A cut line may have lost part of a field, so it is refused even if it still shows 19 of
    // them.
    if (line.cut) return nullptr;
    const std::vector<std::string> f = alrSplitFields(line.text);
    if (f.size() < kAlrItemFields) return nullptr;
    // The item passes to the caller, who must release it with SCADA_Free unless a list takes it
    // over.
    auto *item = static_cast<HistoryAlarmItem *>(SCADA_Alloc(sizeof(HistoryAlarmItem)));
    if (item == nullptr) {
        err_append(0, "ERROR in Z_VUZ_loadRemoteBacnetAlr can't malloc tempBACnetAlri \n", nullptr);
        return nullptr;
    }
    // Whatever the line does not supply stays zero, and an alarm text that is left out reads as
    // empty.
    std::memset(static_cast<void *>(item), 0, sizeof *item);
    item->itemId = static_cast<uint32_t>(std::strtoul(f[0].c_str(), nullptr, 10));
    item->alrType = alrDecimalField(f[1]);
    item->group = alrDecimalField(f[2]);
    item->group2 = alrDecimalField(f[3]);
    item->group3 = alrDecimalField(f[4]);
    item->prio = alrDecimalField(f[5]);
    // Two hexadecimal fields, seconds and milliseconds, make one time: "5F5E100" and "1F4" are
    // 100000000 s and 500 ms, together 100000000500. The sum is formed in 64 bits, so the largest
    // 32-bit second count does not overflow.
    item->goOnTimeMs = alrHexField(f[6]) * 1000u + alrHexField(f[7]);
    item->goOffTimeMs = alrHexField(f[8]) * 1000u + alrHexField(f[9]);
    item->ackFlag = alrDecimalField(f[10]);
    int32_t *groups[] = {&item->group4, &item->group5, &item->group6, &item->group7,
                         &item->group8, &item->group9, &item->group10};
    for (size_t i = 0; i < 7; ++i) *groups[i] = alrDecimalField(f[11 + i]);
    // A text too long for the item is left out rather than cut.
    if (f[18].size() < sizeof item->alarmText) std::memcpy(item->alarmText, f[18].c_str(), f[18].size() + 1);
    return item;
}

void alrLoadFailure(const char *format, const char *ppoName) { err_append(0, format, ppoName); }

// Next asks for another page, Last ends a complete history, and Failed makes the caller drop the
// items of the whole load.
enum class AlrPageEnd { Next, Last, Failed };

// One page of the history: its item lines appended to `items`, *received
// counting every item line. `limit` bounds the item lines of the whole load.
AlrPageEnd alrLoadPage(BACnetAlrLastList *list, const char *listName, int64_t *received, int64_t limit,
                       UVector *items) {
    const AlrExchangeText text = {"Z_VUZ_loadRemoteBacnetAlr", "load his alarms for remote BACnetAlr PPO",
                                  list->ppoName};
    // The lines received so far are also the start line of this page, so each page continues where
    // the one before ended.
    std::snprintf(ALR_CGI_Buffer, sizeof ALR_CGI_Buffer,
                  "/cgi-bin/alarm2.exe?cgiVer=2.00&list=%s&action=%s&startLine=%i&endLine=%i&filterON=2", listName,
                  "lhis", static_cast<int>(*received), static_cast<int>(*received + ZVUZ_ALR_PAGE_LINES));
    std::string body;
    if (alrExchange(list->host, ALR_CGI_Buffer, text, static_cast<size_t>(ZVUZ_MAX_STREAMED_BODY), &body) < 1)
        return AlrPageEnd::Failed;
    const std::vector<AlrAnswerLine> lines = alrAnswerLines(body);
    if (lines.empty()) {
        alrLoadFailure("Z_VUZ_loadRemoteBacnetAlr() failed to parse Server's response when load his alarms for "
                       "remote BACnetAlr PPO[%s]so stops loading!\n",
                       list->ppoName);
        return AlrPageEnd::Failed;
    }
    if (alrLeadingNumber(lines[0].text) != 0) {
        alrLoadFailure("Z_VUZ_loadRemoteBacnetAlr() received error code from Server when load his alarms for remote "
                       "BACnetAlr PPO[%s] so stops loading!\n",
                       list->ppoName);
        return AlrPageEnd::Failed;
    }
    if (lines.size() < 2) {
        alrLoadFailure("Z_VUZ_loadRemoteBacnetAlr() failed to parse Server's response when load his alarms for "
                       "remote BACnetAlr PPO[%s] so stops loading!\n",
                       list->ppoName);
        return AlrPageEnd::Failed;
    }
    int itemLines = 0;
    AlrPageEnd end = AlrPageEnd::Next;
    for (size_t i = 2; i < lines.size(); ++i) {
        const std::string &line = lines[i].text;
        if (line.empty()) break;
        if (line == "End" || line == "Done") {
            if (VARN_getDebugLevel() >= 3)
                log_append_int(0,
                               "Z_VUZ_loadRemoteBacnetAlr() found end tag from Server's response when load his alarms "
                               "for remote BACnetAlr PPO so stops loading yetLoadedLines = [%i]!\n",
                               static_cast<int>(*received));
            if (line == "End") end = AlrPageEnd::Last;
            break;
        }
        ++itemLines;
        // Counted before parsing, so a line that gives no item still moves the next start line on.
        // The limit stops a peer that keeps sending items without an "End".
        if (++*received > limit) {
            alrLoadFailure("Z_VUZ_loadRemoteBacnetAlr() received more items than the Server keeps for remote "
                           "BACnetAlr PPO[%s] so stops loading!\n",
                           list->ppoName);
            return AlrPageEnd::Failed;
        }
        HistoryAlarmItem *item = alrParseItem(lines[i]);
        if (item != nullptr && V_addElement(items, item) == nullptr) {
            // The list did not take the item, so it is released here; the load goes on without it.
            SCADA_Free(item);
            err_append(0, "ERROR in Z_VUZ_loadRemoteBacnetAlr can't add tempBACnetAlri to loadBACnetAlrList\n",
                       nullptr);
        }
    }
    // A page that moves the start line nowhere would be asked for again
    // and again.
    if (end != AlrPageEnd::Last && itemLines == 0) {
        alrLoadFailure("Z_VUZ_loadRemoteBacnetAlr() received a page without items from Server for remote BACnetAlr "
                       "PPO[%s] so stops loading!\n",
                       list->ppoName);
        return AlrPageEnd::Failed;
    }
    return end;
}

// Takes out the items from index `from` on.
void alrDropItemsFrom(UVector *items, int from) {
    while (V_size(items) > from) {
        // The pointer is fetched before the element is removed, as it is still needed to free the
        // item. Working from the end leaves the indices of the remaining items unchanged.
        void *item = V_elementAt(items, V_size(items) - 1);
        V_removeElementAt(items, V_size(items) - 1);
        SCADA_Free(item);
    }
}

} // namespace

// Appends the remote history to `items` when the remote event counter differs from the one last
// stored. It is all or nothing: a failed page removes what this call added and keeps the old
// counter, so the next call tries again. The caller holds the alarm service's lock, since the path
// and output buffers are shared.
void Z_VUZ_loadRemoteBacnetAlr(BACnetAlrLastList *list, UVector *items) {
    const char *listName = alrRemoteListName(list);
    if (listName == nullptr || items == nullptr) return;
    const AlrExchangeText text = {"Z_VUZ_loadRemoteBacnetAlr", "get alarming status for Ip", list->host};
    std::snprintf(ALR_CGI_Buffer, sizeof ALR_CGI_Buffer, "/cgi-bin/alarm2.exe?cgiVer=2.00&list=%s&action=%s",
                  listName, "sta");
    std::string body;
    if (alrExchange(list->host, ALR_CGI_Buffer, text, kAlrLineMax, &body) < 1) return;
    const std::vector<AlrAnswerLine> lines = alrAnswerLines(body);
    if (lines.empty()) {
        err_append(0,
                   "Z_VUZ_loadRemoteBacnetAlr() failed to parse Server's response for when get alarming status "
                   "Ip[%s]!\n",
                   list->host);
        return;
    }
    // An error code (-1303 while the other server's logger starts) or a
    // status line without its counter tells nothing: the items known here
    // stay as they are.
    const std::vector<std::string> status =
        lines.size() > 1 ? alrSplitFields(lines[1].text) : std::vector<std::string>();
    if (alrLeadingNumber(lines[0].text) != 0 || status.size() < 6 || status[5].empty()) {
        err_append(0,
                   "Z_VUZ_loadRemoteBacnetAlr() failed to parse Server's response when get alarming status for "
                   "Ip[%s]!\n",
                   list->host);
        return;
    }
    // Read as unsigned and then narrowed, so a counter above the signed 32-bit range is still
    // compared consistently with the stored one.
    const int32_t counter = static_cast<int32_t>(std::strtoul(status[5].c_str(), nullptr, 10));
    // Any difference starts a load, not only a larger number, so a counter that began again on the
    // other server is noticed too.
    if (counter == list->remoteEventCounter) return;
    const int64_t capacity = alrDecimalField(status[2]);
    // One page more than the capacity the other server reports leaves room for alarms that arrive
    // during the load. An unreadable or negative capacity counts as 0 and still allows one page.
    const int64_t limit = (capacity > 0 ? capacity : 0) + ZVUZ_ALR_PAGE_LINES;
    const int before = V_size(items);
    int64_t received = 0;
    // The loop ends because a page that asks for another has brought at least one item line, and
    // the limit bounds their total.
    for (;;) {
        const AlrPageEnd end = alrLoadPage(list, listName, &received, limit, items);
        if (end == AlrPageEnd::Failed) {
            alrDropItemsFrom(items, before);
            return;
        }
        if (end == AlrPageEnd::Last) break;
    }
    // Stored only after a complete load. The value was read before the first page, so an event
    // that raised the counter during the load makes the next call load again.
    list->remoteEventCounter = counter;
}

// Sends the acknowledge command for one group and returns 1 or more when the other server reports
// success. A result of 0 has two meanings that exchangeFailed separates: it is true when the
// exchange itself failed, and false when the arguments were unusable or the server's answer was
// empty or an error code.
int Z_VUZ_sendAckCmdForRemoteBacnetAlr(BACnetAlrLastList *list, int group4, bool *exchangeFailed) {
    if (exchangeFailed != nullptr) *exchangeFailed = false;
    const char *listName = alrRemoteListName(list);
    if (listName == nullptr || group4 < 0) return 0;
    const AlrExchangeText text = {"Z_VUZ_sendAckCmdForRemoteBacnetAlr", "send ack request for Ip", list->host};
    std::snprintf(ALR_CGI_Buffer, sizeof ALR_CGI_Buffer, "/cgi-bin/alarm2.exe?cgiVer=2.00&list=%s&action=%s&grp4=%i",
                  listName, "ack", group4);
    std::string body;
    const int read = alrExchange(list->host, ALR_CGI_Buffer, text, kAlrLineMax, &body);
    if (read < 1) {
        if (exchangeFailed != nullptr) *exchangeFailed = true;
        return 0;
    }
    const std::vector<AlrAnswerLine> lines = alrAnswerLines(body);
    if (lines.empty() || alrLeadingNumber(lines[0].text) != 0) {
        err_append(0,
                   "Z_VUZ_sendAckCmdForRemoteBacnetAlr() failed to parse Server's response when send ack request for "
                   "Ip[%s]!\n",
                   list->host);
        return 0;
    }
    return read;
}
