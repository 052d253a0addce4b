/*
 * Finds where an HTTP header ends, reads its status line, compares header values with patterns and
 * strips chunked coding from a body that arrives in pieces. The chunk decoder is a state machine
 * kept in the caller's CkbisState: each run is fed in, bytes are pulled one at a time, and size,
 * stage and remaining count survive to the next run. Once the zero-sized chunk sets endFlag, the
 * trailer is read line by line, and only its empty line finishes the body. The record must be
 * zeroed before each new body.
 */
#include "common/ckbis.h"

#include <cctype>
#include <climits>
#include <cstring>

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

// One "%d" conversion within [*at, end): white space, a sign, digits.
bool scanInt(const char *text, int end, int *at, int *value) {
    // Works on a local index, so a failed conversion leaves both *at and *value as they were.
    int i = *at;
    while (i < end && isSpace(text[i])) ++i;
    bool negative = false;
    if (i < end && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    // A sign without a digit behind it is no number.
    if (i >= end || !isDigit(text[i])) return false;
    long long v = 0;
    while (i < end && isDigit(text[i])) {
        // Stops growing once INT_MAX is reached, while further digits are still consumed; one step
        // past the limit fits easily in 64 bits. 99999999999 thus gives INT_MAX, with a minus sign
        // -INT_MAX.
        if (v < INT_MAX) v = v * 10 + (text[i] - '0');
        ++i;
    }
    if (v > INT_MAX) v = INT_MAX;
    *value = static_cast<int>(negative ? -v : v);
    *at = i;
    return true;
}

int hexValue(unsigned char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The cast is needed because tolower is undefined for negative values, which a signed char above
// 0x7F would be.
int lower(char c) { return std::tolower(static_cast<unsigned char>(c)); }

bool textEnds(char c) { return c == '\0' || c == '"'; }

} // namespace

// Each test checks that its bytes lie within length, so a separator that has only partly arrived
// answers -1 and the caller can ask again with more data. For "a", CR LF CR LF the answer is 5.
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

bool HTTP_scanStatus(const char *text, int length, int *minor, int *code) {
    static const char kPrefix[] = "HTTP/1.";
    const int prefixLen = static_cast<int>(sizeof kPrefix - 1);
    if (text == nullptr || length < prefixLen || std::memcmp(text, kPrefix, static_cast<size_t>(prefixLen)) != 0)
        return false;
    int at = prefixLen;
    int m = 0;
    // The second conversion skips the blank before the code itself: "HTTP/1.1 200 OK" gives 1 and
    // 200. minor is stored only when both succeed; code must not be null.
    if (!scanInt(text, length, &at, &m)) return false;
    if (!scanInt(text, length, &at, code)) return false;
    if (minor != nullptr) *minor = m;
    return true;
}

int tag_cmp(const char *text, const char *pattern) {
    if (text == nullptr || pattern == nullptr) return 1;
    // Greedy match with one backtrack point for the last '*'.
    const char *star = nullptr;
    const char *resume = nullptr;
    while (!textEnds(*text)) {
        // Tested before the literal comparison, so a '*' in the pattern is always a wildcard. It
        // first matches nothing; resume remembers where it may begin to take characters.
        if (*pattern == '*') {
            star = pattern++;
            resume = text;
        } else if (*pattern != '\0' && (*pattern == '-' || lower(*pattern) == lower(*text))) {
            ++pattern;
            ++text;
        } else if (star != nullptr) {
            // On a mismatch the last '*' takes one more character and the rest is tried again. For
            // "*ab" against "aab" the first try fails at the second 'a', the next one matches.
            // Earlier stars need no retry.
            pattern = star + 1;
            text = ++resume;
        } else {
            return 1;
        }
    }
    while (*pattern == '*') ++pattern;
    return *pattern == '\0' ? 0 : 1;
}

// Only the pointer is kept, so the bytes must stay valid until they are read or the next feed.
void CKBIS_feed(CkbisState *state, const void *data, uint32_t length) {
    if (state == nullptr) return;
    state->data = static_cast<const unsigned char *>(data);
    state->length = data != nullptr ? length : 0;
    state->position = 0;
}

int CKBIS_getChunkChar(CkbisState *state) {
    if (state == nullptr || state->data == nullptr || state->endFlag != 0) return -1;
    // Entered only between chunks; inside one, chunkLeft is above 0 and bytes pass straight
    // through.
    while (state->chunkLeft == 0) {
        if (state->position >= state->length) return -1;
        const unsigned char c = state->data[state->position];
        const int digit = hexValue(c);
        if (state->sizeStage == 0) { // skip to the size's first digit
            // This also swallows the CR LF that closes the previous chunk's data, as neither is a
            // hex digit.
            ++state->position;
            if (digit >= 0) {
                state->sizeStage = 1;
                state->sizeValue = static_cast<uint32_t>(digit);
                state->sizeDigits = 1;
            }
        } else if (state->sizeStage == 1 && digit >= 0 && state->sizeDigits < 7) {
            ++state->position;
            // "1A" gives 1, then 1 * 16 + 10 = 26. At most seven digits are taken, so the value
            // stays within 0x0FFFFFFF and cannot overflow.
            state->sizeValue = state->sizeValue * 16 + static_cast<uint32_t>(digit);
            ++state->sizeDigits;
        } else { // the rest of the size line, up to and including its LF
            // Everything behind the digits, such as a chunk extension or the CR, is passed over.
            // The size takes effect only at the LF.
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

namespace {

// Consumes trailer lines behind the last chunk up to the empty one.
void readTrailer(CkbisState *state) {
    // Only characters other than CR count, so a line of CR LF is empty. Behind "0" CR LF, an
    // immediate CR LF ends the body; a trailer field merely resets the count for the next line.
    while (state->trailerDone == 0 && state->position < state->length) {
        const unsigned char c = state->data[state->position++];
        if (c == '\n') {
            if (state->trailerLine == 0) state->trailerDone = 1;
            state->trailerLine = 0;
        } else if (c != '\r') {
            ++state->trailerLine;
        }
    }
}

} // namespace

int CKBIS_removeChunkInfo(CkbisState *state, unsigned char *bytes, int length) {
    if (state == nullptr || bytes == nullptr || length < 1) return 0;
    CKBIS_feed(state, bytes, static_cast<uint32_t>(length));
    int out = 0;
    // Writing in place works because every body byte written has been read first, so out never
    // passes the read position.
    for (int c; (c = CKBIS_getChunkChar(state)) >= 0;) bytes[out++] = static_cast<unsigned char>(c);
    if (state->endFlag != 0) readTrailer(state);
    // Drops the pointer into the caller's buffer; the decoding state stays for the next call.
    CKBIS_feed(state, nullptr, 0);
    return out;
}

// endFlag alone is not enough: the trailer's last bytes may still be due and would be taken for
// the start of the next answer on the same connection.
int CKBIS_isFinished(const CkbisState *state) {
    return state != nullptr && state->endFlag != 0 && state->trailerDone != 0 ? 1 : 0;
}
