#include "server/dataserver/srvr_utils.h"

#include "server/core/VarnWebServ.h"
#include "server/core/logger.h"

#include <arpa/inet.h>
#include <cctype>
#include <climits>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

// One "%d" conversion within [*at, end): white space, a sign, digits.
bool scanInt(const char *text, int end, int *at, int *value) {
    int i = *at;
    while (i < end && isSpace(text[i])) ++i;
    bool negative = false;
    if (i < end && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    if (i >= end || !isDigit(text[i])) return false;
    long long v = 0;
    while (i < end && isDigit(text[i])) {
        if (v < INT_MAX) v = v * 10 + (text[i] - '0');
        ++i;
    }
    if (v > INT_MAX) v = INT_MAX;
    *value = static_cast<int>(negative ? -v : v);
    *at = i;
    return true;
}

// The code of a status line "HTTP/1.%d %d" at the start of the bytes.
bool scanStatus(const char *text, int length, int *code) {
    static const char kPrefix[] = "HTTP/1.";
    const int prefixLen = static_cast<int>(sizeof kPrefix - 1);
    if (length < prefixLen || std::memcmp(text, kPrefix, static_cast<size_t>(prefixLen)) != 0) return false;
    int at = prefixLen;
    int minor = 0;
    if (!scanInt(text, length, &at, &minor)) return false;
    return scanInt(text, length, &at, code);
}

int hexValue(unsigned char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

int lower(char c) { return std::tolower(static_cast<unsigned char>(c)); }

bool textEnds(char c) { return c == '\0' || c == '"'; }

} // namespace

int getHeaderEnd(const char *buffer, int length) {
    if (buffer == nullptr) return -1;
    for (int i = 0; i < length; ++i) {
        if (i + 3 < length && buffer[i] == '\r' && buffer[i + 1] == '\n' && buffer[i + 2] == '\r' &&
            buffer[i + 3] == '\n')
            return i + 4;
        if (i + 1 < length && buffer[i] == '\n' && buffer[i + 1] == '\n') return i + 2;
        if (i + 1 < length && buffer[i] == '\r' && buffer[i + 1] == '\r') return i + 2;
    }
    return -1;
}

int getPointerToData(char *buffer, int length, char **bodyPointer, int *status) {
    if (bodyPointer != nullptr) *bodyPointer = nullptr;
    if (buffer == nullptr || length < 1) return 0;
    const int body = getHeaderEnd(buffer, length);
    int code = 0;
    if (length >= 12 && scanStatus(buffer, length, &code)) {
        if (status != nullptr) *status = code;
        if (code >= 400) {
            if (bodyPointer != nullptr) *bodyPointer = buffer + (body >= 0 ? body : length);
            return 1;
        }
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

void CKBIS_feed(CkbisState *state, const void *data, uint32_t length) {
    if (state == nullptr) return;
    state->data = static_cast<const unsigned char *>(data);
    state->length = data != nullptr ? length : 0;
    state->position = 0;
}

int CKBIS_getChunkChar(CkbisState *state) {
    if (state == nullptr || state->data == nullptr || state->endFlag != 0) return -1;
    while (state->chunkLeft == 0) {
        if (state->position >= state->length) return -1;
        const unsigned char c = state->data[state->position];
        const int digit = hexValue(c);
        if (state->sizeStage == 0) { // skip to the size's first digit
            ++state->position;
            if (digit >= 0) {
                state->sizeStage = 1;
                state->sizeValue = static_cast<uint32_t>(digit);
                state->sizeDigits = 1;
            }
        } else if (state->sizeStage == 1 && digit >= 0 && state->sizeDigits < 7) {
            ++state->position;
            state->sizeValue = state->sizeValue * 16 + static_cast<uint32_t>(digit);
            ++state->sizeDigits;
        } else { // the rest of the size line, up to and including its LF
            state->sizeStage = 2;
            ++state->position;
            if (c == '\n') {
                state->sizeStage = 0;
                if (state->sizeValue == 0) {
                    state->endFlag = 1;
                    return -1;
                }
                state->chunkLeft = state->sizeValue;
            }
        }
    }
    if (state->position >= state->length) return -1;
    --state->chunkLeft;
    return state->data[state->position++];
}

int tag_cmp(const char *text, const char *pattern) {
    if (text == nullptr || pattern == nullptr) return 1;
    // Greedy match with one backtrack point for the last '*'.
    const char *star = nullptr;
    const char *resume = nullptr;
    while (!textEnds(*text)) {
        if (*pattern == '*') {
            star = pattern++;
            resume = text;
        } else if (*pattern != '\0' && (*pattern == '-' || lower(*pattern) == lower(*text))) {
            ++pattern;
            ++text;
        } else if (star != nullptr) {
            pattern = star + 1;
            text = ++resume;
        } else {
            return 1;
        }
    }
    while (*pattern == '*') ++pattern;
    return *pattern == '\0' ? 0 : 1;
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
    word = word != nullptr ? word + 1 : requestLine + std::strlen(requestLine);
    const char *wordEnd = std::strchr(word, ' ');
    std::string target = wordEnd != nullptr ? std::string(word, wordEnd) : std::string(word);
    log_appendMasked(0, "%s\n", target.c_str());
}
