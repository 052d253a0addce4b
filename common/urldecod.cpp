// URL decoding (see urldecod.h).
#include "common/urldecod.h"

#include <cstring>

namespace {

// Turns percent escapes back into bytes within the caller's buffer. URL_decode walks the text with
// a read and a write position, hands the two characters after a '%' to escapeValue and stores a
// positive result as one byte. hexDigit supplies digit values to both builds, which differ in how
// they treat other characters.
int hexDigit(unsigned char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

#ifdef VARN_SERVER_BUILD
int nibble(unsigned char c) {
    int d = hexDigit(c);
    // 'G' is 0x47 and gives 7, so "%G1" decodes to 0x71.
    return d >= 0 ? d : (c & 0x0F);
}

int escapeValue(unsigned char c1, unsigned char c2) { return nibble(c1) << 4 | nibble(c2); }
#else
// As "%i" reads "0x" followed by the two characters: -1 for no value.
int escapeValue(unsigned char c1, unsigned char c2) {
    int high = hexDigit(c1);
    if (high < 0) return -1;
    int low = hexDigit(c2);
    // "%4z" gives 4, and URL_decode still consumes all three characters.
    return low < 0 ? high : high << 4 | low;
}
#endif

} // namespace

char *URL_decode(char *s) {
    if (s == nullptr) return s;
    size_t length = std::strlen(s);
    if (length < 3 || std::strchr(s, '%') == nullptr) return s;
    size_t r = 0, w = 0; // w never passes r
    while (r < length) {
        // In "a%41b" r is 1 and length 5, so the escape becomes 'A' and r moves on to 4.
        if (s[r] == '%' && r + 2 < length) {
            int v = escapeValue(static_cast<unsigned char>(s[r + 1]),
                                static_cast<unsigned char>(s[r + 2]));
            if (v > 0) {
                s[w++] = static_cast<char>(v);
            } else { // no value, or a NUL that would cut the text
                s[w++] = s[r];
                s[w++] = s[r + 1];
                s[w++] = s[r + 2];
            }
            r += 3;
        } else {
            s[w++] = s[r++];
        }
    }
    s[w] = '\0';
    return s;
}

#ifdef VARN_SERVER_BUILD
int hex2int(const char *s) {
    if (s == nullptr) return 0;
    unsigned value = 0;
    // Past eight characters the upper bits shift out, so the last eight decide the value.
    for (; *s != '\0'; ++s) value = value << 4 | static_cast<unsigned>(nibble(static_cast<unsigned char>(*s)));
    return static_cast<int>(value);
}
#endif
