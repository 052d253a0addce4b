// AES-256 block cipher (FIPS-197), one 16-byte block at a time, no chaining.
// It only deciphers the few stored passwords read at start, so it carries no
// lookup tables: every S-box value is computed from logarithms in GF(2^8).
#pragma once

#include <cstdint>

struct aes256_context {
    uint8_t key[32];    // working round keys of the call under way
    uint8_t enckey[32]; // the cipher key (first two round keys)
    uint8_t deckey[32]; // the key schedule advanced to its last round key
};

// Takes the 32-byte key.
void aes256_init(aes256_context *context, const uint8_t key[32]);
// Enciphers / deciphers one block in place.
void aes256_encrypt_ecb(aes256_context *context, uint8_t block[16]);
void aes256_decrypt_ecb(aes256_context *context, uint8_t block[16]);
// Overwrites every key of the context with zeros.
void aes256_done(aes256_context *context);
