// Base64 (see base64.h).
#include "common/base64.h"

#include <array>
#include <cstring>

namespace {

// The index of a character is its 6-bit value. The literal's closing NUL at index 64 is never
// reached, since lookups are masked with 0x3F or stop at 63.
constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Values of the characters '+' to 'z'; -1 outside the alphabet.
constexpr char kFirst = '+', kLast = 'z';
// Built at compile time by inverting kAlphabet, so the two directions cannot disagree. It spans 80
// entries, and those between the alphabet's ranges, '=' among them, keep -1.
constexpr std::array<signed char, kLast - kFirst + 1> makeDecodeTable() {
    std::array<signed char, kLast - kFirst + 1> t{};
    for (auto &v : t) v = -1;
    for (int i = 0; i < 64; ++i) t[static_cast<size_t>(kAlphabet[i] - kFirst)] = static_cast<signed char>(i);
    return t;
}
constexpr auto kDecode = makeDecodeTable();

// The range test must come first, as the table covers only '+' to 'z'.
int sextet(char c) { return c < kFirst || c > kLast ? -1 : kDecode[static_cast<size_t>(c - kFirst)]; }

// One group of n = 1..3 bytes as four characters; the bits the missing bytes
// would give are zero.
void encodeGroup(char *out, const unsigned char *in, int n) {
    // Packs the bytes into 24 bits from the top and cuts them into four 6-bit indexes. The single
    // byte 0x4D gives 0x4D0000, indexes 19 and 16, thus "TQ==".
    unsigned v = static_cast<unsigned>(in[0]) << 16;
    if (n > 1) v |= static_cast<unsigned>(in[1]) << 8;
    if (n > 2) v |= in[2];
    out[0] = kAlphabet[(v >> 18) & 0x3F];
    out[1] = kAlphabet[(v >> 12) & 0x3F];
    out[2] = n > 1 ? kAlphabet[(v >> 6) & 0x3F] : '=';
    out[3] = n > 2 ? kAlphabet[v & 0x3F] : '=';
}

// The inverse of encodeGroup: 19, 16, 0, 0 give 0x4D, 0, 0. Each input must be below 64, or its
// high bits would spill into a neighbouring field; the casts drop what is shifted above the byte.
void decodeGroup(unsigned char *out, const unsigned char *in) {
    out[0] = static_cast<unsigned char>((in[0] << 2) | (in[1] >> 4));
    out[1] = static_cast<unsigned char>((in[1] << 4) | (in[2] >> 2));
    out[2] = static_cast<unsigned char>((in[2] << 6) | in[3]);
}

} // namespace

int b64_encode(char *dst, int dstSize, const void *src, int n) {
    if (dstSize < 0) dstSize = 0;
    if (n <= 0 || src == nullptr) {
        if (dst != nullptr && dstSize >= 1) dst[0] = '\0';
        return 0;
    }
    // Rounds up to whole groups, so 4 bytes give 8 characters. The sum is 64 bits wide because the
    // encoded length of a large n exceeds an int.
    long long encoded = (static_cast<long long>(n) + 2) / 3 * 4;
    int result = encoded < dstSize ? static_cast<int>(encoded) : dstSize;
    if (dst == nullptr) return result;
    const unsigned char *in = static_cast<const unsigned char *>(src);
    char group[4];
    int at = 0;
    // The output may end inside a group: with dstSize 6 and 8 characters due, one whole group and
    // two characters are written.
    for (int i = 0; i < n && at < dstSize; i += 3) {
        encodeGroup(group, in + i, n - i < 3 ? n - i : 3);
        for (int k = 0; k < 4 && at < dstSize; ++k) dst[at++] = group[k];
    }
    // An exact fit leaves no terminator, so a caller who needs a C string must offer one byte more
    // than the encoded length.
    if (result < dstSize) dst[result] = '\0';
    return result;
}

int b64_decode(void *dst, int dstSize, const char *src) {
    if (src == nullptr) return 0;
    size_t length = std::strlen(src);
    if (length % 4 != 0) return 0;
    unsigned char *out = static_cast<unsigned char *>(dst);
    if (out != nullptr) {
        // The bound comes from the whole source length, skipped characters included: 8 characters
        // need 6 bytes even when they end in padding.
        if (dstSize < 0 || static_cast<size_t>(dstSize) < length / 4 * 3) return 0;
        std::memset(out, 0, static_cast<size_t>(dstSize));
    }
    // Every group but the last takes at least four characters, so at most
    // length / 4 groups are written: within dstSize.
    size_t groups = 0;
    for (size_t i = 0; i < length; ++groups) {
        unsigned char values[4] = {0, 0, 0, 0};
        int k = 0;
        // Skipped characters use up input but no slot, so a group may reach across line breaks.
        // "TQ==" fills two slots, leaves two at zero and still counts as one group, which makes
        // the answer 3 rather than 1.
        while (k < 4 && i < length) {
            int v = sextet(src[i++]);
            if (v >= 0) values[k++] = static_cast<unsigned char>(v);
        }
        if (out != nullptr) decodeGroup(out + groups * 3, values);
    }
    return static_cast<int>(groups * 3);
}

#ifdef VARN_SERVER_BUILD
// Arguments out of range leave out untouched, and there is no result to tell the caller so.
void encode_block(char *out, const unsigned char *in, int n) {
    if (out != nullptr && in != nullptr && n >= 1 && n <= 3) encodeGroup(out, in, n);
}

void decode_block(unsigned char *out, const unsigned char *in) {
    if (out == nullptr || in == nullptr) return;
    // The mask gives decodeGroup the 6-bit inputs it relies on. These are values, not alphabet
    // characters: the caller has already translated them.
    const unsigned char values[4] = {static_cast<unsigned char>(in[0] & 0x3F),
                                     static_cast<unsigned char>(in[1] & 0x3F),
                                     static_cast<unsigned char>(in[2] & 0x3F),
                                     static_cast<unsigned char>(in[3] & 0x3F)};
    decodeGroup(out, values);
}
#endif
