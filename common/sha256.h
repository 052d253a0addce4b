// SHA-256 (FIPS 180-4).
#pragma once

#include <cstddef>
#include <cstdint>

// State of one digest in progress.
struct Sha256Context {
    std::uint32_t state[8];
    std::uint64_t bitLength;    // bits compressed so far (64 bits: no limit at 512 MiB)
    std::uint32_t blockFill;    // bytes waiting in block
    unsigned char block[64];
};

// The 32-byte digest of n bytes (reentrant).
void sha256_memory(const void *data, std::size_t n, unsigned char digest[32]);

// The same digest in steps on one process-wide context: one digest in
// progress at a time. sha256_start resets it and feeds the first bytes.
void sha256_start(const void *data, std::size_t n);
void sha256_add(const void *data, std::size_t n);
void sha256_end(unsigned char digest[32]);

// The steps on a caller's context.
void sha_init(Sha256Context *ctx);
void sha_process(Sha256Context *ctx, const void *data, std::size_t n);
void sha_done(Sha256Context *ctx, unsigned char digest[32]);
// Compresses the full block buffer into the state.
void sha_compress(Sha256Context *ctx);
