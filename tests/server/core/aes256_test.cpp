// AES-256 against the known-answer vectors of the standard (FIPS-197
// appendix C.3) and of the ECB examples for AES-256 (SP 800-38A F.1.5/F.1.6).
#include "server/core/aes256.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Checks the AES-256 calls against fixed triples of key, plain block and cipher block, written as
// hex text. One helper turns hex into bytes for the calls, the other turns results back into
// lower-case hex, so a failed comparison prints readable text. A context is filled from the key by
// aes256_init before a block goes through it, blocks of 16 bytes are changed in place, and
// aes256_done ends its use.
std::vector<uint8_t> bytes(const std::string &hex) {
    std::vector<uint8_t> out;
    // The bound i + 1 < size leaves out a lone last digit: "0a1" gives the single byte 0x0a. A
    // pair that doesn't start with a hex digit makes std::stoi throw.
    for (size_t i = 0; i + 1 < hex.size(); i += 2) out.push_back(static_cast<uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return out;
}

std::string hex(const uint8_t *data, size_t n) {
    std::string out;
    // Two digits and the null; %02x keeps a leading zero, so 10 becomes "0a".
    char two[3];
    for (size_t i = 0; i < n; ++i) {
        std::snprintf(two, sizeof two, "%02x", data[i]);
        out += two;
    }
    return out;
}

// The texts for plain and cipher must be lower case, since they are compared with what hex()
// prints.
struct Vector {
    const char *key;
    const char *plain;
    const char *cipher;
};

const Vector kVectors[] = {
    {"000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f", "00112233445566778899aabbccddeeff",
     "8ea2b7ca516745bfeafc49904b496089"},
    {"603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4", "6bc1bee22e409f96e93d7e117393172a",
     "f3eed1bdb5d2a03c064b5a7e3db181f8"},
    {"603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4", "ae2d8a571e03ac9c9eb76fac45af8e51",
     "591ccb10d410ed26dc5ba74a31362870"},
    {"603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4", "30c81c46a35ce411e5fbc1191a0a52ef",
     "b6ed21b99ca6f4f9f153e7b1beafed1d"},
    {"603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4", "f69f2445df4f9b17ad2b417be66c3710",
     "23304b7a39f9f3ff067d8d8f9e24ecc7"},
};

} // namespace

TEST(Aes256, KnownAnswersBothWays) {
    for (const Vector &v : kVectors) {
        std::vector<uint8_t> key = bytes(v.key);
        aes256_context context;
        aes256_init(&context, key.data());
        std::vector<uint8_t> block = bytes(v.plain);
        aes256_encrypt_ecb(&context, block.data());
        EXPECT_EQ(hex(block.data(), 16), v.cipher) << v.plain;
        aes256_decrypt_ecb(&context, block.data());
        EXPECT_EQ(hex(block.data(), 16), v.plain) << v.cipher;
        // A context serves any number of blocks: each call starts from its keys.
        block = bytes(v.cipher);
        aes256_decrypt_ecb(&context, block.data());
        EXPECT_EQ(hex(block.data(), 16), v.plain) << v.cipher;
        aes256_done(&context);
    }
}

TEST(Aes256, InitKeepsTheKeyAndTheLastRoundKey) {
    // The last round key of the schedule for this key (FIPS-197 A.3, w56..w59).
    std::vector<uint8_t> key = bytes("603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4");
    aes256_context context;
    aes256_init(&context, key.data());
    EXPECT_EQ(hex(context.enckey, 32), "603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4");
    EXPECT_EQ(hex(context.deckey, 16), "fe4890d1e6188d0b046df344706c631e");
    aes256_done(&context);
    // Comparing the whole context with zeros makes a single key byte left behind by aes256_done
    // fail the test.
    const aes256_context zero = {};
    EXPECT_EQ(std::memcmp(&context, &zero, sizeof context), 0);
}
