/*
 * Splits an HTTP answer held in memory into status code and body, and writes request URLs to the
 * log piece by piece. The two functions share no state; the body pointer handed back lies inside
 * the caller's buffer and copies nothing.
 */
#include "server/dataserver/srvr_utils.h"

#include "server/core/VarnWebServ.h"
#include "server/core/logger.h"

#include <arpa/inet.h>
#include <cctype>
#include <climits>
#include <cstdio>
#include <cstring>
#include <string>


int getPointerToData(char *buffer, int length, char **bodyPointer, int *status) {
    if (bodyPointer != nullptr) *bodyPointer = nullptr;
    if (buffer == nullptr || length < 1) return 0;
    const int body = getHeaderEnd(buffer, length);
    int code = 0;
    if (length >= 12 && HTTP_scanStatus(buffer, length, nullptr, &code)) {
        if (status != nullptr) *status = code;
        if (code >= 400) {
            // Without a header end the pointer lands one past the data, so bound it by the length
            // before reading.
            if (bodyPointer != nullptr) *bodyPointer = buffer + (body >= 0 ? body : length);
            return 1;
        }
        // An interim answer has no body to give; a non-null pointer marks where the next answer
        // starts.
        if (code == 100) {
            if (body >= 0 && body < length && buffer[body] == 'H' && bodyPointer != nullptr)
                *bodyPointer = buffer + body;
            return 0;
        }
    }
    if (body < 0) return 0;
    if (bodyPointer != nullptr) *bodyPointer = buffer + body;
    return 1;
}

void SRV_printURL(struct in_addr address, unsigned port, const char *requestLine, const char *method) {
    const int stamp = VARN_getDebugLevel() > 2 ? 1 : 0;
    if (method != nullptr) log_append(stamp, "%s: ", method);
    char dotted[INET_ADDRSTRLEN] = "";
    inet_ntop(AF_INET, &address, dotted, sizeof dotted);
    log_append(stamp, "http://%s", dotted);
    if (port != 80) {
        char portText[16];
        std::snprintf(portText, sizeof portText, ":%u", port);
        log_append(0, portText, nullptr);
    }
    if (requestLine == nullptr) return;
    const char *word = std::strchr(requestLine, ' ');
    // "GET /a HTTP/1.0" yields "/a"; a line without a blank yields an empty word.
    word = word != nullptr ? word + 1 : requestLine + std::strlen(requestLine);
    const char *wordEnd = std::strchr(word, ' ');
    std::string target = wordEnd != nullptr ? std::string(word, wordEnd) : std::string(word);
    log_appendMasked(0, "%s\n", target.c_str());
}
