#include "server/core/aes256.h"

#include <cstring>

// The state is the 16-byte block in column order: byte r + 4c is row r of
// column c. The working key holds two round keys; the schedule is advanced
// (enciphering) or taken back (deciphering) two round keys at a time, so only
// 32 bytes of key are ever kept.

namespace {

// --- Arithmetic in GF(2^8) modulo x^8 + x^4 + x^3 + x + 1 (0x11B) -------------

uint8_t rj_xtime(uint8_t x) { return static_cast<uint8_t>((x << 1) ^ ((x & 0x80) != 0 ? 0x1b : 0)); }

// 3 to the power x (3 generates the multiplicative group).
uint8_t gf_alog(uint8_t x) {
    uint8_t y = 1;
    for (int i = 0; i < x; ++i) y ^= rj_xtime(y);
    return y;
}

// The power of 3 that gives x (x not 0).
uint8_t gf_log(uint8_t x) {
    uint8_t y = 1;
    for (int i = 0; i < 255; ++i) {
        if (y == x) return static_cast<uint8_t>(i);
        y ^= rj_xtime(y);
    }
    return 0;
}

// The multiplicative inverse; 0 stays 0.
uint8_t gf_mulinv(uint8_t x) { return x != 0 ? gf_alog(static_cast<uint8_t>(255 - gf_log(x))) : 0; }

uint8_t gf_mul(uint8_t a, uint8_t b) {
    uint8_t product = 0;
    while (b != 0) {
        if ((b & 1) != 0) product ^= a;
        a = rj_xtime(a);
        b >>= 1;
    }
    return product;
}

uint8_t rotl8(uint8_t x, int n) { return static_cast<uint8_t>((x << n) | (x >> (8 - n))); }

// The S-box: the inverse, then the affine transform with the constant 0x63.
uint8_t rj_sbox(uint8_t x) {
    uint8_t y = gf_mulinv(x);
    return static_cast<uint8_t>(y ^ rotl8(y, 1) ^ rotl8(y, 2) ^ rotl8(y, 3) ^ rotl8(y, 4) ^ 0x63);
}

// The inverse S-box: the inverse affine transform, then the inverse.
uint8_t rj_sbox_inv(uint8_t x) {
    return gf_mulinv(static_cast<uint8_t>(rotl8(x, 1) ^ rotl8(x, 3) ^ rotl8(x, 6) ^ 0x05));
}

// --- Round steps ------------------------------------------------------------------

void aes_subBytes(uint8_t *block) {
    for (int i = 0; i < 16; ++i) block[i] = rj_sbox(block[i]);
}

void aes_subBytes_inv(uint8_t *block) {
    for (int i = 0; i < 16; ++i) block[i] = rj_sbox_inv(block[i]);
}

void aes_addRoundKey(uint8_t *block, const uint8_t *roundKey) {
    for (int i = 0; i < 16; ++i) block[i] ^= roundKey[i];
}

// Adds the first round key of `source` and copies all 32 bytes into the
// working key.
void aes_addRoundKey_cpy(uint8_t *block, const uint8_t *source, uint8_t *working) {
    std::memcpy(working, source, 32);
    aes_addRoundKey(block, source);
}

// Row r turns left by r columns.
void aes_shiftRows(uint8_t *block) {
    uint8_t old[16];
    std::memcpy(old, block, sizeof old);
    for (int c = 0; c < 4; ++c)
        for (int r = 1; r < 4; ++r) block[r + 4 * c] = old[r + 4 * ((c + r) % 4)];
}

void aes_shiftRows_inv(uint8_t *block) {
    uint8_t old[16];
    std::memcpy(old, block, sizeof old);
    for (int c = 0; c < 4; ++c)
        for (int r = 1; r < 4; ++r) block[r + 4 * ((c + r) % 4)] = old[r + 4 * c];
}

// Each column times {03}x^3 + {01}x^2 + {01}x + {02} (inverse: {0b}, {0d},
// {09}, {0e}) modulo x^4 + 1.
void mixWith(uint8_t *block, uint8_t m0, uint8_t m1, uint8_t m2, uint8_t m3) {
    for (int c = 0; c < 4; ++c) {
        uint8_t *col = block + 4 * c;
        const uint8_t a[4] = {col[0], col[1], col[2], col[3]};
        for (int r = 0; r < 4; ++r)
            col[r] = static_cast<uint8_t>(gf_mul(a[r], m0) ^ gf_mul(a[(r + 1) % 4], m1) ^
                                          gf_mul(a[(r + 2) % 4], m2) ^ gf_mul(a[(r + 3) % 4], m3));
    }
}

void aes_mixColumns(uint8_t *block) { mixWith(block, 0x02, 0x03, 0x01, 0x01); }
void aes_mixColumns_inv(uint8_t *block) { mixWith(block, 0x0e, 0x0b, 0x0d, 0x09); }

// Eight more words of the schedule (two round keys) from the eight before,
// with the round constant *rcon, which then doubles.
void aes_expandEncKey(uint8_t *k, uint8_t *rcon) {
    k[0] ^= static_cast<uint8_t>(rj_sbox(k[29]) ^ *rcon);
    k[1] ^= rj_sbox(k[30]);
    k[2] ^= rj_sbox(k[31]);
    k[3] ^= rj_sbox(k[28]);
    for (int i = 4; i < 16; ++i) k[i] ^= k[i - 4];
    for (int i = 16; i < 20; ++i) k[i] ^= rj_sbox(k[i - 4]);
    for (int i = 20; i < 32; ++i) k[i] ^= k[i - 4];
    *rcon = rj_xtime(*rcon);
}

// The step back: halves *rcon first, then recovers the eight words that
// aes_expandEncKey turned into the present ones with that constant.
void aes_expandDecKey(uint8_t *k, uint8_t *rcon) {
    *rcon = static_cast<uint8_t>(*rcon >> 1);
    for (int i = 31; i >= 20; --i) k[i] ^= k[i - 4];
    for (int i = 16; i < 20; ++i) k[i] ^= rj_sbox(k[i - 4]);
    for (int i = 15; i >= 4; --i) k[i] ^= k[i - 4];
    k[0] ^= static_cast<uint8_t>(rj_sbox(k[29]) ^ *rcon);
    k[1] ^= rj_sbox(k[30]);
    k[2] ^= rj_sbox(k[31]);
    k[3] ^= rj_sbox(k[28]);
}

constexpr int kScheduleSteps = 7;    // 14 rounds, two round keys per step
constexpr uint8_t kLastRconHalf = 0x80; // twice the constant of the last step

} // namespace

void aes256_init(aes256_context *context, const uint8_t key[32]) {
    std::memcpy(context->enckey, key, 32);
    std::memcpy(context->deckey, key, 32);
    uint8_t rcon = 1;
    for (int i = 0; i < kScheduleSteps; ++i) aes_expandEncKey(context->deckey, &rcon);
}

void aes256_done(aes256_context *context) {
    volatile uint8_t *p = reinterpret_cast<volatile uint8_t *>(context);
    for (size_t i = 0; i < sizeof *context; ++i) p[i] = 0;
}

void aes256_encrypt_ecb(aes256_context *context, uint8_t block[16]) {
    uint8_t rcon = 1;
    aes_addRoundKey_cpy(block, context->enckey, context->key);
    for (int round = 1; round < 14; ++round) {
        aes_subBytes(block);
        aes_shiftRows(block);
        aes_mixColumns(block);
        if ((round & 1) != 0) {
            aes_addRoundKey(block, context->key + 16);
        } else {
            aes_expandEncKey(context->key, &rcon);
            aes_addRoundKey(block, context->key);
        }
    }
    aes_subBytes(block);
    aes_shiftRows(block);
    aes_expandEncKey(context->key, &rcon);
    aes_addRoundKey(block, context->key);
}

void aes256_decrypt_ecb(aes256_context *context, uint8_t block[16]) {
    uint8_t rcon = kLastRconHalf;
    aes_addRoundKey_cpy(block, context->deckey, context->key);
    aes_shiftRows_inv(block);
    aes_subBytes_inv(block);
    for (int round = 13; round > 0; --round) {
        if ((round & 1) != 0) {
            aes_expandDecKey(context->key, &rcon);
            aes_addRoundKey(block, context->key + 16);
        } else {
            aes_addRoundKey(block, context->key);
        }
        aes_mixColumns_inv(block);
        aes_shiftRows_inv(block);
        aes_subBytes_inv(block);
    }
    aes_addRoundKey(block, context->key);
}
