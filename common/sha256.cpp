// SHA-256 (see sha256.h).
#include "common/sha256.h"

#include <cstring>

namespace {

const std::uint32_t kRound[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2,
};

const std::uint32_t kInitialState[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                        0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};

// n must be 1 to 31, since a shift by 0 or 32 would make the other half undefined.
inline std::uint32_t rotr(std::uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }

// One context for the whole process, with no lock: a second sha256_start discards a hash in
// progress, and interleaved adds would mix their data.
Sha256Context g_context; // of sha256_start / _add / _end

} // namespace

void sha_init(Sha256Context *ctx) {
    std::memcpy(ctx->state, kInitialState, sizeof ctx->state);
    ctx->bitLength = 0;
    ctx->blockFill = 0;
    std::memset(ctx->block, 0, sizeof ctx->block);
}

// Folds the full 64-byte block into state. It leaves blockFill and bitLength alone, so the caller
// has to update them.
void sha_compress(Sha256Context *ctx) {
    std::uint32_t w[64];
    // Bytes are joined most significant first whatever the machine's byte order: 61 62 63 80 gives
    // 0x61626380.
    for (int i = 0; i < 16; ++i)
        w[i] = static_cast<std::uint32_t>(ctx->block[4 * i]) << 24 |
               static_cast<std::uint32_t>(ctx->block[4 * i + 1]) << 16 |
               static_cast<std::uint32_t>(ctx->block[4 * i + 2]) << 8 |
               static_cast<std::uint32_t>(ctx->block[4 * i + 3]);
    // Each word builds on words up to 16 places back, so the schedule must be filled in ascending
    // order.
    for (int i = 16; i < 64; ++i) {
        std::uint32_t s0 = rotr(w[i - 15], 7) ^ rotr(w[i - 15], 18) ^ (w[i - 15] >> 3);
        std::uint32_t s1 = rotr(w[i - 2], 17) ^ rotr(w[i - 2], 19) ^ (w[i - 2] >> 10);
        w[i] = w[i - 16] + s0 + w[i - 7] + s1;
    }
    std::uint32_t a = ctx->state[0], b = ctx->state[1], c = ctx->state[2], d = ctx->state[3];
    std::uint32_t e = ctx->state[4], f = ctx->state[5], g = ctx->state[6], h = ctx->state[7];
    for (int i = 0; i < 64; ++i) {
        std::uint32_t t1 = h + (rotr(e, 6) ^ rotr(e, 11) ^ rotr(e, 25)) + ((e & f) ^ (~e & g)) +
                           kRound[i] + w[i];
        std::uint32_t t2 = (rotr(a, 2) ^ rotr(a, 13) ^ rotr(a, 22)) + ((a & b) ^ (a & c) ^ (b & c));
        // The variables shift down one place from h backwards, so each is copied before it is
        // overwritten. t1 and t2 were computed earlier because they need the old values.
        h = g;
        g = f;
        f = e;
        e = d + t1;
        d = c;
        c = b;
        b = a;
        a = t1 + t2;
    }
    ctx->state[0] += a;
    ctx->state[1] += b;
    ctx->state[2] += c;
    ctx->state[3] += d;
    ctx->state[4] += e;
    ctx->state[5] += f;
    ctx->state[6] += g;
    ctx->state[7] += h;
}

// Input may arrive in pieces of any size. With 60 bytes waiting and 10 more coming, 4 complete the
// block, it is compressed, and 6 stay for the next call.
void sha_process(Sha256Context *ctx, const void *data, std::size_t n) {
    if (data == nullptr) return;
    const unsigned char *in = static_cast<const unsigned char *>(data);
    while (n > 0) {
        std::size_t take = 64 - ctx->blockFill;
        if (take > n) take = n;
        std::memcpy(ctx->block + ctx->blockFill, in, take);
        ctx->blockFill += static_cast<std::uint32_t>(take);
        in += take;
        n -= take;
        // A full block is compressed at once, so blockFill is below 64 on return. sha_done relies
        // on that when it appends its marker byte.
        if (ctx->blockFill == 64) {
            sha_compress(ctx);
            ctx->bitLength += 512;
            ctx->blockFill = 0;
        }
    }
}

void sha_done(Sha256Context *ctx, unsigned char digest[32]) {
    // Taken before padding changes blockFill. bitLength covers compressed blocks only, so 70 bytes
    // give 512 + 6 * 8 = 560.
    std::uint64_t bits = ctx->bitLength + static_cast<std::uint64_t>(ctx->blockFill) * 8;
    ctx->block[ctx->blockFill++] = 0x80;
    // The length needs the last 8 bytes. A 55-byte message fills 56 with its marker and fits one
    // block; a 56-byte message reaches 57 and needs a second.
    if (ctx->blockFill > 56) { // no room for the length: one more block
        std::memset(ctx->block + ctx->blockFill, 0, 64 - ctx->blockFill);
        sha_compress(ctx);
        ctx->blockFill = 0;
    }
    // Clears what earlier data left in the block, up to the length field.
    std::memset(ctx->block + ctx->blockFill, 0, 56 - ctx->blockFill);
    for (int i = 0; i < 8; ++i) ctx->block[56 + i] = static_cast<unsigned char>(bits >> (56 - 8 * i));
    // The context is now used up: state and block hold the padded result, so sha_init must run
    // before another message.
    sha_compress(ctx);
    for (int i = 0; i < 8; ++i) {
        digest[4 * i] = static_cast<unsigned char>(ctx->state[i] >> 24);
        digest[4 * i + 1] = static_cast<unsigned char>(ctx->state[i] >> 16);
        digest[4 * i + 2] = static_cast<unsigned char>(ctx->state[i] >> 8);
        digest[4 * i + 3] = static_cast<unsigned char>(ctx->state[i]);
    }
}

// The context lives on the stack, so this neither disturbs nor depends on a hash running in
// g_context.
void sha256_memory(const void *data, std::size_t n, unsigned char digest[32]) {
    Sha256Context ctx;
    sha_init(&ctx);
    sha_process(&ctx, data, n);
    sha_done(&ctx, digest);
}

// Begins a new message and hashes its first piece. Null data just resets the context, and
// sha256_add can supply everything.
void sha256_start(const void *data, std::size_t n) {
    sha_init(&g_context);
    sha_process(&g_context, data, n);
}

void sha256_add(const void *data, std::size_t n) { sha_process(&g_context, data, n); }

void sha256_end(unsigned char digest[32]) { sha_done(&g_context, digest); }
