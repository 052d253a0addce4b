// Base64, in both builds of the shared library.
#include "common/base64.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// The buffer is filled with 'x' before each call, so the string comparison passes only if the
// encoder writes its own terminator. The result counts characters without that NUL.
TEST(Base64, Encode) {
    struct Row {
        const char *src;
        int n;
        const char *text;
    };
    // The length argument decides, not a zero byte: "Man" with length 1 encodes just the M, a
    // negative length gives empty text, and FF FE 00 keeps its zero byte as data (sextets 63, 63,
    // 56, 0).
    const Row rows[] = {
        {"Man", 3, "TWFu"},     {"Ma", 2, "TWE="},    {"M", 1, "TQ=="},
        {"Man", 1, "TQ=="},     {"", 0, ""},          {"abc", -1, ""},
        {"foobar", 6, "Zm9vYmFy"}, {"fooba", 5, "Zm9vYmE="},
        {"\xFF\xFE\x00", 3, "//4A"},
    };
    for (const Row &r : rows) {
        char out[16];
        std::memset(out, 'x', sizeof out);
        int n = b64_encode(out, sizeof out, r.src, r.n);
        EXPECT_EQ(n, static_cast<int>(std::strlen(r.text))) << r.src;
        EXPECT_STREQ(out, r.text) << r.src;
    }

    // Characters only below dstSize; the NUL only when there is room.
    char four[5] = "xxxx";
    EXPECT_EQ(b64_encode(four, 4, "Man", 3), 4);
    // The fifth byte is already zero from the initialiser, so this holds without a terminator from
    // the encoder.
    EXPECT_EQ(std::string(four, 5), std::string("TWFu\0", 5));
    char five[6];
    std::memset(five, 'x', sizeof five);
    EXPECT_EQ(b64_encode(five, 5, "Man", 3), 4);
    EXPECT_EQ(std::string(five, 6), std::string("TWFu\0x", 6));
    char cut[4];
    std::memset(cut, 'x', sizeof cut);
    // The cut may fall inside a group: three of the four characters arrive and the byte after them
    // stays 'x'.
    EXPECT_EQ(b64_encode(cut, 3, "Man", 3), 3);
    EXPECT_EQ(std::string(cut, 4), "TWFx");

    // With no destination the call only counts, still capped by the size: five bytes need 8
    // characters, but a size of 5 answers 5.
    EXPECT_EQ(b64_encode(nullptr, 100, "hello", 5), 8);
    EXPECT_EQ(b64_encode(nullptr, 5, "hello", 5), 5);
    char untouched[2] = {'x', 'x'};
    EXPECT_EQ(b64_encode(untouched, 0, "M", 1), 0);
    EXPECT_EQ(untouched[0], 'x');
}

TEST(Base64, Decode) {
    unsigned char dst[16];
    std::memset(dst, 0xEE, sizeof dst);
    // The result is three quarters of the text length, padding included, so two bytes of data
    // still answer 3.
    EXPECT_EQ(b64_decode(dst, 16, "TWE="), 3);
    EXPECT_EQ(dst[0], 'M');
    EXPECT_EQ(dst[1], 'a');
    // Index 2 is the padding byte; the zeros after it show that the rest of the buffer is cleared
    // too.
    for (int i = 2; i < 16; ++i) EXPECT_EQ(dst[i], 0) << i;

    EXPECT_EQ(b64_decode(dst, 16, "TWFuT"), 0);
    std::memset(dst, 0xEE, sizeof dst);
    // The line feed counts towards the length (8 characters, 6 bytes) but is skipped when sextets
    // are gathered, so T, W, F and u still meet in one group.
    EXPECT_EQ(b64_decode(dst, 16, "TW\nFu==="), 6);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(dst), 6), std::string("Man\0\0\0", 6));

    // Too small a buffer: nothing written.
    unsigned char two[2] = {0xEE, 0xEE};
    EXPECT_EQ(b64_decode(two, 2, "TWFu"), 0);
    EXPECT_EQ(two[0], 0xEE);
    EXPECT_EQ(two[1], 0xEE);
    // Exactly three quarters is enough.
    unsigned char three[3];
    EXPECT_EQ(b64_decode(three, 3, "TWFu"), 3);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(three), 3), "Man");

    EXPECT_EQ(b64_decode(nullptr, 0, "TWFuTWE="), 6);
    EXPECT_EQ(b64_decode(dst, 16, ""), 0);
    EXPECT_EQ(b64_decode(dst, 16, "!!!!"), 3); // a group without alphabet characters
    EXPECT_EQ(dst[0], 0);
    EXPECT_EQ(b64_decode(dst, -1, "TWFu"), 0);
    EXPECT_EQ(b64_decode(dst, 16, nullptr), 0);
}

TEST(Base64, RoundTripOfEveryByte) {
    std::vector<unsigned char> bytes(256);
    for (int i = 0; i < 256; ++i) bytes[static_cast<size_t>(i)] = static_cast<unsigned char>(i);
    // Both ends cover each remainder by three: 254 leaves 2, 255 leaves 0 and 256 leaves 1.
    for (int n : {1, 2, 3, 254, 255, 256}) {
        std::vector<char> text(static_cast<size_t>((n + 2) / 3 * 4 + 1));
        int len = b64_encode(text.data(), static_cast<int>(text.size()), bytes.data(), n);
        ASSERT_EQ(len, static_cast<int>(text.size()) - 1);
        // For 256 bytes the text has 344 characters and decodes to 258 bytes, so only the first n
        // are compared.
        std::vector<unsigned char> back(static_cast<size_t>(len / 4 * 3));
        EXPECT_EQ(b64_decode(back.data(), static_cast<int>(back.size()), text.data()), len / 4 * 3);
        EXPECT_EQ(std::memcmp(back.data(), bytes.data(), static_cast<size_t>(n)), 0) << n;
    }
}

#ifdef VARN_SERVER_BUILD
TEST(Base64, ServerBlockHelpers) {
    char out[5] = {};
    const unsigned char man[] = {'M', 'a', 'n'};
    encode_block(out, man, 3);
    EXPECT_STREQ(out, "TWFu");
    encode_block(out, man, 2);
    EXPECT_STREQ(out, "TWE=");
    encode_block(out, man, 1);
    EXPECT_STREQ(out, "TQ==");
    // The block decoder takes alphabet indices, not characters: 19, 22, 5, 46 join to the bits of
    // 4D 61 6E.
    const unsigned char sextets[] = {19, 22, 5, 46}; // "TWFu"
    unsigned char bytes[3];
    decode_block(bytes, sextets);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(bytes), 3), "Man");
}
#endif

} // namespace
