/*
 * Exchanges XML requests with a value service over HTTP and hands the answered values to the
 * entries of a variable list. The service's path, version, charset and method come from page
 * parameters or from a probe of the server and stay in globals that later requests read. A request
 * takes a connection from VUZ_getSocket, sends its header and body, gathers the answer in
 * BufferInRly and gives the connection back through VUZ_closeSocket. BufferInRly, the kept socket
 * and VUZ_base are shared, so an answer has to be parsed before the next exchange overwrites it.
 */
#include "editor/base/vuz_clnt.h"

#include "common/codepage.h"
#include "common/htmlcach.h"
#include "common/stringcmp.h"
#include "editor/base/korvidlink.h"
#include "editor/base/logger.h"
#include "editor/base/lvsystem.h"
#include "editor/base/main.h"
#include "editor/base/srvr_relay.h"
#include "editor/base/srvr_task.h"
#include "editor/runtime/container.h"
#include "editor/runtime/htmlif.h"
#include "editor/runtime/ppolist.h"
#include "editor/runtime/startpage.h"
#include "editor/runtime/tcrif.h"
#include "editor/runtime/viewmanager.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <strings.h>
#include <vector>

char vuz_service[260] = "cgi-bin/VUZReadValues.exe";
int32_t vuz_version = 256;
int32_t vuz_utf8 = 0;
int32_t vuz_method = 2;

namespace {

// Gates the failure messages of readResult. VUZ_getSrvInfo clears it around its probe, so a server
// that does not know the probed program raises no error.
int32_t vuz_log = 1;
// Set once the probe has been tried, even when it failed, so a silent server is not asked again at
// each read. VUZ_loadHtmlParameters clears it for the next page.
int32_t connected = 0;
// Index of the connection held between requests, 0 for none. VUZ_closeSocket compares against it
// to tell the kept connection from a one-off one.
int keptSocket = 0;
// Storage behind the pointer VUZ_getDocumentBase returns; a later call overwrites it.
char VUZ_base[260];
constexpr char kNoCache[] = "Cache-Control: no-cache\r\nPragma: no-cache\r\n";
constexpr uint32_t kKeepMs = 30000;
constexpr uint32_t kNoBodyWaitMs = 500;
// VUZ_parseResult skips a longer value instead of cutting it, so the entry keeps what it had.
constexpr size_t kLongestValue = 255;

// The text in the service's character set, '&', '<' and '>' escaped.
std::string xmlText(const char *text) {
    std::string in = text != nullptr ? text : "";
    // Converting before escaping means the added escape characters do not use up the 256 bytes of
    // the ANSI buffer.
    if (vuz_utf8 == 0 && CP_isEnabled() != 0) {
        char ansi[256];
        CP_utf8ToAnsi(ansi, in.c_str(), sizeof ansi);
        in = ansi;
    }
    std::string out;
    // Each source character is looked at once, so an ampersand that belongs to an escape just
    // written is not escaped again.
    for (char c : in) {
        if (c == '&') out += "&amp;";
        else if (c == '<') out += "&lt;";
        else if (c == '>') out += "&gt;";
        else out += c;
    }
    return out;
}

// An idle connection has nothing to read, and poll then returns 0 at once. Readable means the peer
// has closed or sent stray bytes; that case and a poll error both make the connection unfit for
// another request.
bool stillOpen(int index) {
    const SocketHandle *h = SRVR_getSocketHandle(index);
    if (h == nullptr || h->inUse == 0 || h->socket < 0) return false;
    pollfd p = {h->socket, POLLIN, 0};
    return poll(&p, 1, 0) == 0;
}

} // namespace

int VUZ_getSocket(const char *host) {
    // With keep-alive off, a connection left from before is closed and the new one is not recorded
    // in keptSocket, so VUZ_closeSocket closes it directly.
    if (Pevrix.keep_alive == 0) {
        VUZ_closeKeepAliveSocket(1);
        return SRVR_OpenSocket(host);
    }
    if (keptSocket != 0) {
        const uint32_t now = SYS_GetTickCount();
        // The unsigned difference stays right when the tick count wraps: a last use at 0xFFFFFF00
        // and now at 0x100 give 512 ms. The answer must also be complete, since leftover bytes
        // would be read as the start of the next answer.
        if (now - SRVR_touchSocket(keptSocket, now) < kKeepMs && SRVR_answerComplete(keptSocket) != 0 &&
            stillOpen(keptSocket))
            return keptSocket;
        VUZ_closeKeepAliveSocket(0);
    }
    // When no connection opens this stores 0, which also stands for nothing kept.
    keptSocket = SRVR_OpenSocket(host);
    return keptSocket;
}

void VUZ_closeSocket(int index, int force) {
    if (index == 0) return;
    if (index != keptSocket) {
        SRVR_CloseSocket(index);
        return;
    }
    // The kept socket goes through its own function so that keptSocket returns to 0 together with
    // the close.
    if (force != 0 || Pevrix.keep_alive == 0 || g_http.keepAlive == 0) VUZ_closeKeepAliveSocket(1);
}

int VUZ_readBody(int index, const char *body, int length, const char *endTag) {
    constexpr int kRoom = SRVR_BUFFER_SIZE - 1;
    // A negative length counts as no bytes, and a longer start than the buffer holds is cut,
    // leaving one byte for the NUL.
    int got = length < kRoom ? (length > 0 ? length : 0) : kRoom;
    if (got > 0) std::memmove(BufferInRly, body, static_cast<size_t>(got));
    const size_t endLength = endTag != nullptr ? std::strlen(endTag) : 0;
    while (got < kRoom && SRVR_answerComplete(index) == 0) {
        // The comparison with endTag reads up to a NUL, so the text is terminated before every
        // check.
        BufferInRly[got] = '\0';
        // An answer of known length ignores the end tag, which may not be its last text. Without a
        // length just the tail is compared: a tag followed by a line break does not match, and
        // reading goes on.
        if (SRVR_getSocketHandle(index)->lengthKnown == 0 &&
            (SRVR_isFinished(index) != 0 ||
             (endLength > 0 && static_cast<size_t>(got) >= endLength &&
              strcasecmp(BufferInRly + got - endLength, endTag) == 0)))
            break;
        const int n = SRVR_ReadBuffer(index, BufferInRly + got, kRoom - got);
        if (n <= 0) break;
        got += n;
    }
    BufferInRly[got] = '\0';
    const SocketHandle *h = SRVR_getSocketHandle(index);
    // A contentLength of 500 with a bodyReceived of 320 gives -1. Without a known length the end
    // cannot be checked, and whatever was read counts.
    return h->lengthKnown != 0 && h->bodyReceived < h->contentLength ? -1 : got;
}

namespace {

// Reads an answer's body into the relay's input buffer; its status (0 when
// none or not all arrived).
int readResult(int index, int *status) {
    // Emptied first, so a failure before the body is read leaves no earlier answer to be parsed by
    // mistake.
    BufferInRly[0] = '\0';
    *status = 0;
    char header[4096];
    char *body = nullptr;
    int length = 0;
    const int received = SRVR_readAnswerHeader(index, header, sizeof header, &body, &length, status);
    if (received <= 0 || *status == 0) {
        if (vuz_log != 0) {
            if (*status != 0) err_append_int(0, "VUZ failed!\n HTTP code: %d\n", *status);
            else err_append(0, "VUZ failed!\n No response\n", nullptr);
        }
        return 0;
    }
    if (*status != 200) {
        if (vuz_log != 0) err_append(0, "VUZ failed!\n %s\n", vuz_service);
        return 0;
    }
    // The end tag lets an answer without a length finish without waiting for the peer to close.
    if (VUZ_readBody(index, body, length, "</body>") < 0) {
        if (vuz_log != 0) err_append(0, "VUZ failed!\n Content-Length not reached\n", nullptr);
        return 0;
    }
    return 1;
}

// Sends the body to the service and reads the answer into the relay's
// input buffer. -1 nothing sent, 0 sent without a good answer, 1 answered.
int exchange(const char *host, const std::string &body, bool post) {
    const char *prefix = VUZ_getDocumentBase();
    const char *type = vuz_utf8 != 0 ? "text/xml; charset=utf-8" : "text/xml";
    // A kept connection can die between the check and the send, so a failed send closes it by
    // force and tries once more on a new one. After a request has gone out there is no second
    // attempt, which keeps a write from being carried out twice.
    for (int attempt = 0; attempt < 2; ++attempt) {
        const int index = VUZ_getSocket(host);
        if (index == 0) return -1;
        bool sent = false;
        if (post) {
            sent = SRVR_PutPostHeader(index, prefix, vuz_service, type, static_cast<int>(body.size()), kNoCache,
                                      sizeof kNoCache - 1) > 0;
            if (sent) {
                SRVR_PutBuffer(index, body.data(), static_cast<int>(body.size()));
                sent = SRVR_Flush(index) != 0;
            }
        } else if (vuz_method == 1) {
            char buffer[4096];
            sent = SRVR_WriteGetHeader(index, prefix, vuz_service, kNoCache, sizeof kNoCache - 1, buffer,
                                       sizeof buffer) > 0;
        }
        if (!sent) {
            VUZ_closeSocket(index, 1);
            continue;
        }
        int status = 0;
        const int answered = readResult(index, &status);
        // After a bad answer unread bytes may remain on the connection, so it is not kept.
        VUZ_closeSocket(index, answered == 0 ? 1 : 0);
        return answered;
    }
    err_append(0, "VUZ failed!\n Failed to send POST command\n", nullptr);
    return -1;
}

// Like strstr, but the whole match must lie before end, so a search inside one item cannot find a
// tag of the next.
const char *findWithin(const char *from, const char *end, const char *needle) {
    const size_t n = std::strlen(needle);
    for (const char *p = from; p + n <= end; ++p)
        if (std::memcmp(p, needle, n) == 0) return p;
    return nullptr;
}

// The value of an item after its key: in double quotes up to the closing
// one, else up to the next ','.
std::string itemValue(const char *value) {
    // A line break ends the value too, and a stray quote ends an unquoted one. From
    // utf-8,method=get the result is utf-8.
    const bool quoted = *value == '"';
    if (quoted) ++value;
    std::string out;
    while (*value != '\0' && *value != '"' && (quoted || *value != ',') && *value != '\r' && *value != '\n')
        out += *value++;
    return out;
}

} // namespace

void VUZ_closeKeepAliveSocket(int log) {
    if (keptSocket == 0) return;
    if (log != 0 && Pevrix.debug_level > 1) log_append(0, " Close keep-alive socket\n", nullptr);
    SRVR_CloseSocket(keptSocket);
    // Without this the closed index would be offered again or closed twice.
    keptSocket = 0;
}

// The text "1.2" gives 258 and "4.0" gives 1024, the value from which VUZ_parseVUZInfo sets
// remoteServiceId to 1. A missing minor part counts as 0.
int VUZ_parseVersion(const char *text) {
    if (text == nullptr) return 0;
    // A number past what a version holds is cut, not overflowed.
    constexpr long kLargestMajor = 0x7FFFFF;
    // 0x7FFFFF * 256 + 255 is 0x7FFFFFFF, so the largest result still fits a 32-bit int.
    const long major = std::clamp(std::strtol(text, nullptr, 10), 0L, kLargestMajor);
    const char *dot = std::strchr(text, '.');
    const long minor = dot != nullptr ? std::max(std::strtol(dot + 1, nullptr, 10), 0L) & 255 : 0;
    return static_cast<int>(major * 256 + minor);
}

// Reads one line such as "VUZ3=1, V.4.0, charset=utf-8, method=get": the 3 picks the .cgi path,
// the version 1024 sets remoteServiceId to 1, and vuz_utf8 and vuz_method both become 1. A line
// whose value does not start with '1' changes nothing. The results lie in the globals; the return
// value is 0 on every path.
int VUZ_parseVUZInfo(const char *text) {
    if (text == nullptr || strncasecmp(text, "VUZ", 3) != 0) return 0;
    int line = 1;
    const char *value = nullptr;
    if (text[3] == '=') {
        value = text + 4;
    } else {
        line = text[3] - '0';
        if (line < 1 || line > 3 || text[4] != '=') return 0;
        value = text + 5;
    }
    if (value[0] != '1') return 0;
    // A default that a version item further on in the line may replace, so it must be set before
    // the items are walked.
    remoteServiceId = 10;
    if (line == 3) {
        safe_strncpy(vuz_service, "cgi-bin/VUZReadValues.cgi", sizeof vuz_service);
        Korvid_useCgiExtension();
    } else {
        safe_strncpy(vuz_service, "cgi-bin/VUZReadValues.exe", sizeof vuz_service);
    }
    for (const char *p = std::strchr(value, ','); p != nullptr; p = std::strchr(p + 1, ',')) {
        const char *item = p + 1;
        while (*item == ' ') ++item;
        if (strncasecmp(item, "V.", 2) == 0) {
            vuz_version = VUZ_parseVersion(item + 2);
            if (vuz_version >= 1024) remoteServiceId = 1;
        } else if (strncasecmp(item, "charset=", 8) == 0) {
            vuz_utf8 = strcasecmp(itemValue(item + 8).c_str(), "utf-8") == 0 ? 1 : 0;
            encodingPPO = vuz_utf8;
        } else if (strncasecmp(item, "name=", 5) == 0) {
            std::string path = itemValue(item + 5);
            // The built-in service paths have no leading slash either.
            if (!path.empty() && path[0] == '/') path.erase(0, 1);
            safe_strncpy(vuz_service, path.c_str(), sizeof vuz_service);
            // A quoted path may contain commas. Moving on to the closing quote keeps the next
            // comma search from taking the rest of the path for a new item.
            if (item[5] == '"') p = std::strchr(item + 6, '"') != nullptr ? std::strchr(item + 6, '"') : p;
        } else if (strncasecmp(item, "method=", 7) == 0) {
            const std::string method = itemValue(item + 7);
            if (strcasecmp(method.c_str(), "get") == 0) vuz_method = 1;
            else if (strcasecmp(method.c_str(), "post") == 0) vuz_method = 2;
            else if (strcasecmp(method.c_str(), "heap") == 0) vuz_method = 3;
        }
        if (p == nullptr) break;
    }
    return 0;
}

void VUZ_parseGetSrvInfo(const char *answer) {
    if (answer == nullptr) return;
    // Charset and path return to their defaults first, so an answer that names no service leaves
    // neither from an earlier server.
    vuz_utf8 = 0;
    vuz_log = 0;
    safe_strncpy(vuz_service, "cgi-bin/VUZReadValues.exe", sizeof vuz_service);
    // The keys are applied in this order wherever they stand in the answer, so settings of VUZ3
    // win over those of VUZ2 and VUZ.
    for (const char *key : {"VUZ=1", "VUZ2=1", "VUZ3=1"}) {
        const char *line = std::strstr(answer, key);
        if (line == nullptr) continue;
        const char *end = std::strchr(line, '\n');
        // The line is cut out because VUZ_parseVUZInfo follows commas to the end of its text and
        // would otherwise read items from the lines below.
        std::string text = end != nullptr ? std::string(line, static_cast<size_t>(end - line)) : std::string(line);
        if (!text.empty() && text.back() == '\r') text.pop_back();
        VUZ_parseVUZInfo(text.c_str());
    }
    if (std::strstr(answer, "RAZADODADUV=1") != nullptr) Pevrix.ownKindServer = 1;
    if (Pevrix.debug_level > 1) log_append(0, " .../cgi-bin/GetSrvInfo.exe\n%s\n", answer);
    vuz_log = 1;
}

int VUZ_getSrvInfo(const char *host) {
    if (connected != 0) return 1;
    if (GetRemoteDSStatus() != 0) {
        for (int attempt = 0; attempt < 2; ++attempt) {
            const int index = VUZ_getSocket(host);
            // No connection ends the probe at once, while a header that could not be sent gets one
            // more try on a new connection.
            if (index == 0) break;
            char buffer[4096];
            if (SRVR_WriteGetHeader(index, VUZ_getDocumentBase(), "cgi-bin/GetSrvInfo.exe", kNoCache,
                                    sizeof kNoCache - 1, buffer, sizeof buffer) <= 0) {
                VUZ_closeSocket(index, 1);
                continue;
            }
            vuz_log = 0;
            int status = 0;
            const int answered = readResult(index, &status);
            vuz_log = 1;
            VUZ_closeSocket(index, answered == 0 ? 1 : 0);
            if (answered != 0) VUZ_parseGetSrvInfo(BufferInRly);
            break;
        }
    }
    connected = 1;
    return 1;
}

void VUZ_loadHtmlParameters(char *buffer) {
    connected = 0;
    vuz_utf8 = 0;
    if (buffer == nullptr || Pevrix.codesysMode > 0) return;
    buffer[0] = '\0';
    // This exact parameter value sets the service id without a probe; a remoteServiceId that is
    // already 10 also skips it.
    const bool soap = HT_readHtmlParameter("SOAPIF", buffer) != 0 && std::strcmp(buffer, "VUZ=1, V.1.0") == 0;
    if (soap) remoteServiceId = 10;
    else if (remoteServiceId != 10) VUZ_getSrvInfo(GetRemoteIpAddress());
    buffer[0] = '\0';
    // Read last, so the page's own setting overrides what the probe found.
    if (HT_readHtmlParameter("WebService", buffer) != 0 && buffer[0] != '\0') VUZ_parseVUZInfo(buffer);
}

std::string VUZ_composeRequest(const char *page, const char *action, const char *const *names,
                               const char *const *values, int count) {
    std::string out = "<body><version>1.2</version><client>";
    out += getAppName();
    out += "</client><client_ver>";
    out += getAppVersion();
    out += "</client_ver><file_name>" + xmlText(page) + "</file_name><action>";
    out += action;
    out += "</action><item_list_size>" + std::to_string(count) + "</item_list_size><item_list>";
    for (int i = 0; i < count; ++i) {
        if (names[i] == nullptr || names[i][0] == '\0') continue;
        out += "<i><n>" + xmlText(names[i]) + "</n>";
        if (values != nullptr) out += "<v>" + xmlText(values[i]) + "</v>";
        out += "</i>";
    }
    out += "</item_list></body>";
    return out;
}

int VUZ_readValues(const char *host, HC_ClientList *list) {
    if (list == nullptr) return 0;
    if (connected == 0) VUZ_getSrvInfo(host);
    std::vector<const char *> names;
    for (HC_Cell *cell = list->head; cell != nullptr; cell = cell->next) {
        const auto *entry = static_cast<const PpoEntry *>(cell->data);
        names.push_back(entry != nullptr && entry->name != nullptr ? PPO_resolve(entry->name) : nullptr);
    }
    // list->count must agree with the cells linked from head, because VUZ_composeRequest indexes
    // the names up to that count.
    const std::string body = VUZ_composeRequest(VM_getVadFileName(), "Read", names.data(), nullptr,
                                                static_cast<int>(list->count));
    if (vuz_method == 3) return 0;
    if (exchange(host, body, vuz_method != 1) != 1) return 0;
    // Only a complete answer counts: anything else is a failed update.
    const char *start = std::strstr(BufferInRly, "<body>");
    if (start == nullptr || std::strstr(start, "<item_list>") == nullptr) {
        // No value is expected here. The call matters for its 500 ms pause when the body is
        // missing, which slows down a caller that retries at once.
        VUZ_parseResult(list, BufferInRly);
        return 0;
    }
    VUZ_parseResult(list, BufferInRly);
    return 1;
}

int VUZ_writeValues(const char *host, const char *name, const char *value) {
    const char *names[] = {name};
    const char *values[] = {value != nullptr ? value : ""};
    const std::string body = VUZ_composeRequest(VM_getVadFileName(), "Write", names, values, 1);
    // A write is posted whatever vuz_method says. A request sent without a good answer still
    // counts as written.
    const int answered = exchange(host, body, true);
    if (answered < 0) return 0;
    if (answered > 0) VUZ_parseResult(nullptr, BufferInRly);
    return 1;
}

// Matching goes by position: the first item belongs to the first cell, the second to the second,
// and the answered name does not choose the entry. An item that cannot be used is still stepped
// over, so the cells after it stay in line.
int VUZ_parseResult(HC_ClientList *list, const char *answer) {
    const char *body = answer != nullptr ? std::strstr(answer, "<body>") : nullptr;
    if (body == nullptr) {
        SYS_Sleep(kNoBodyWaitMs);
        return 0;
    }
    const char *items = std::strstr(body, "<item_list>");
    if (items == nullptr || list == nullptr) return 0;
    const char *end = items + std::strlen(items);
    int walked = 0;
    const char *cursor = items;
    for (HC_Cell *cell = list->head; cell != nullptr; cell = cell->next) {
        const char *open = findWithin(cursor, end, "<i>");
        if (open == nullptr) break;
        const char *close = findWithin(open + 3, end, "</i>");
        // A last item without its closing tag reaches to the end of the answer.
        const char *itemEnd = close != nullptr ? close : end;
        cursor = close != nullptr ? close + 4 : end;
        ++walked;
        auto *entry = static_cast<PpoEntry *>(cell->data);
        const char *n = findWithin(open, itemEnd, "<n>");
        const char *v = n != nullptr ? findWithin(n + 3, itemEnd, "<v>") : nullptr;
        const char *ve = v != nullptr ? findWithin(v + 3, itemEnd, "</v>") : nullptr;
        if (ve == nullptr || entry == nullptr || entry->value == nullptr) continue;
        // The name's end is looked for before the value. If it is missing, the entry's own name
        // stands in.
        const char *ne = findWithin(n + 3, v, "</n>");
        const std::string answerName = ne != nullptr ? std::string(n + 3, static_cast<size_t>(ne - n - 3))
                                                     : std::string(entry->name != nullptr ? entry->name : "");
        // The opening tag takes three characters: with v at offset 10 and ve at offset 15 the
        // value is 2 long.
        const size_t length = static_cast<size_t>(ve - v - 3);
        if (length > kLongestValue) continue;
        VUZ_updateValue(entry, answerName.c_str(), std::string(v + 3, length).c_str());
    }
    // Too few items are reported, but the values already stored stay.
    if (walked != static_cast<int>(list->count)) err_append(0, "VUZ failed!\n counter missmatch\n", nullptr);
    return walked;
}

int VUZ_updateValue(PpoEntry *entry, const char *answerName, const char *value) {
    return PPO_updateValueFrom(entry, answerName, value);
}

// "remote/plc/page" gives "remote/plc/", and "remote/plc/relay/x/page" gives
// "remote/plc/relay/x/". The result points to static storage or is null.
const char *VUZ_getDocumentBase(void) {
    const char *base = VM_GetDocumentBase();
    if (base == nullptr) return nullptr;
    if (Pevrix.TargetTypeNr == 101 || Pevrix.TargetTypeNr == 117) {
        safe_strncpy(VUZ_base, base, sizeof VUZ_base);
        return VUZ_base;
    }
    if (std::strncmp(base, "remote/", 7) != 0) return nullptr;
    const char *first = std::strchr(base + 7, '/');
    if (first == nullptr) return nullptr;
    const char *cut = first + 1;
    if (std::strncmp(first, "/relay/", 7) == 0) {
        const char *next = std::strchr(first + 7, '/');
        if (next == nullptr) return nullptr;
        cut = next + 1;
    }
    const size_t n = static_cast<size_t>(cut - base);
    // A prefix that does not fit counts as none, since a cut one would lead to a different path.
    if (n >= sizeof VUZ_base) return nullptr;
    std::memcpy(VUZ_base, base, n);
    VUZ_base[n] = '\0';
    return VUZ_base;
}
