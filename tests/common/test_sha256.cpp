// SHA-256, in both builds of the shared library.
#include "common/sha256.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Compares SHA-256 digests as lowercase hexadecimal text, so that a failure prints readable
// values. Known digests first check the one-shot call sha256_memory, which then serves as the
// reference for the two stepwise interfaces. The start, add and end calls take no context
// argument, so one digest must be ended before the next is started; the sha_init family keeps its
// state in the caller's Sha256Context.
std::string hex(const unsigned char d[32]) {
    std::string s;
    // Two digits and the terminator that snprintf writes.
    char b[3];
    for (int i = 0; i < 32; ++i) {
        std::snprintf(b, sizeof b, "%02x", d[i]);
        s += b;
    }
    return s;
}

std::string digestOf(const std::string &data) {
    unsigned char d[32];
    sha256_memory(data.data(), data.size(), d);
    return hex(d);
}

TEST(Sha256, KnownDigests) {
    EXPECT_EQ(digestOf(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(digestOf("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(digestOf("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
              "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
    EXPECT_EQ(digestOf(std::string(1000000, 'a')),
              "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
}

TEST(Sha256, StepsInPiecesGiveTheSameDigest) {
    std::string data;
    // The bytes repeat only after 256 steps, so neighbouring 64-byte blocks differ and a swapped
    // or repeated block changes the digest.
    for (int i = 0; i < 1000; ++i) data += static_cast<char>(i * 7 + 3);
    unsigned char whole[32];
    // Lengths around the block size and the padding boundary.
    for (size_t length : {size_t{0}, size_t{55}, size_t{56}, size_t{63}, size_t{64}, size_t{65},
                          size_t{119}, size_t{120}, size_t{1000}}) {
        sha256_memory(data.data(), length, whole);
        // Pieces below, at and above the 64-byte block make the carried-over rest take different
        // lengths.
        for (size_t piece : {1, 63, 64, 65}) {
            unsigned char stepped[32];
            // sha256_start already consumes data, so the add loop continues at first. For length 0
            // it gets zero bytes and the loop does not run.
            size_t first = piece < length ? piece : length;
            sha256_start(data.data(), first);
            for (size_t at = first; at < length; at += piece)
                sha256_add(data.data() + at, piece < length - at ? piece : length - at);
            sha256_end(stepped);
            EXPECT_EQ(hex(stepped), hex(whole)) << length << " in pieces of " << piece;

            Sha256Context ctx;
            sha_init(&ctx);
            // sha_init takes no data, so this loop starts at 0.
            for (size_t at = 0; at < length; at += piece)
                sha_process(&ctx, data.data() + at, piece < length - at ? piece : length - at);
            sha_done(&ctx, stepped);
            EXPECT_EQ(hex(stepped), hex(whole)) << length << " in pieces of " << piece;
        }
    }
}

#if defined(__SANITIZE_ADDRESS__)
// GCC defines a macro for AddressSanitizer, while Clang answers through __has_feature. That test
// is nested because a preprocessor without __has_feature could not parse the call.
#define VARN_SLOW_BUILD 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VARN_SLOW_BUILD 1
#endif
#endif

TEST(Sha256, LengthBeyond512MiB) {
#ifdef VARN_SLOW_BUILD
    GTEST_SKIP() << "half a gigabyte is hashed in the optimised build only";
#else
    // 2^29 bytes are 2^32 bits: a 32-bit bit count would wrap to 0 here.
    std::vector<unsigned char> chunk(1u << 20, 'a');
    Sha256Context ctx;
    sha_init(&ctx);
    // 512 chunks of 2^20 bytes make 2^29. With "abc" the message has 2^32 + 24 bits, which a
    // 32-bit counter would record as 24.
    for (int i = 0; i < 512; ++i) sha_process(&ctx, chunk.data(), chunk.size());
    sha_process(&ctx, "abc", 3);
    unsigned char d[32];
    sha_done(&ctx, d);
    EXPECT_EQ(hex(d), "e7aa73988a76df25dfff4e830ace9d954907232dae24c251d7504de9d1ed8b48");
#endif
}

} // namespace
