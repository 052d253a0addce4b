// The buffered streams. The first byte chooses the case; the rest is input.
//  0: an answer header read from input served in pieces into a header
//     buffer of any size, then its body: everything stays inside the buffers.
//  1: chunked output of the input in writes and flushes of sizes the input
//     chooses, decoded again by the chunked input: the same bytes come back
//     and the last chunk ends them.
#include "server/core/VarnWebServ.h"
#include "server/core/buffios.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

struct Source {
    const uint8_t *data;
    size_t size;
    size_t at;
    int piece;
};
Source g_in;
std::string g_out;

int readPieces(int, char *buffer, int capacity) {
    const size_t left = g_in.size - g_in.at;
    const int n = static_cast<int>(
        std::min<size_t>({static_cast<size_t>(capacity), static_cast<size_t>(g_in.piece), left}));
    std::copy_n(g_in.data + g_in.at, n, buffer);
    g_in.at += static_cast<size_t>(n);
    return n;
}

int collect(int, const char *buffer, int length) {
    g_out.append(buffer, static_cast<size_t>(length));
    return length;
}

int readOut(int, char *buffer, int capacity) {
    const int n = static_cast<int>(std::min<size_t>(static_cast<size_t>(capacity), g_out.size() - g_in.at));
    std::copy_n(g_out.data() + g_in.at, n, buffer);
    g_in.at += static_cast<size_t>(n);
    return n;
}

void header(const uint8_t *data, size_t size) {
    if (size < 3) return;
    const int capacity = 1 + data[0] % 64;
    const int headerSize = 1 + data[1] % 128;
    g_in = {data + 3, size - 3, 0, 1 + data[2] % 17};
    std::vector<char> streamBuffer(static_cast<size_t>(capacity));
    std::vector<char> headerBuffer(static_cast<size_t>(headerSize));
    BufferedInputStream s;
    BIS_init(&s, 0, streamBuffer.data(), capacity);
    s.read = readPieces;
    s.close = nullptr;
    char *body = nullptr;
    int bodyLength = 0;
    int status = 0;
    const int length = BIS_readHttpHeader(&s, headerBuffer.data(), headerSize, &body, &bodyLength, &status);
    if (length < 0 || length >= headerSize) std::abort();
    if (body != nullptr && (body < streamBuffer.data() || body + bodyLength > streamBuffer.data() + capacity))
        std::abort();
    char rest[256];
    for (int n = BIS_read(&s, rest, sizeof rest); n > 0; n = BIS_read(&s, rest, sizeof rest))
        if (n > static_cast<int>(sizeof rest)) std::abort();
}

void roundTrip(const uint8_t *data, size_t size) {
    if (size < 2) return;
    const int capacity = 1 + data[0] % 40;
    const uint8_t *payload = data + 2;
    const size_t payloadSize = size - 2;
    g_out.clear();
    std::vector<char> buffer(static_cast<size_t>(capacity));
    BufferedOutputStream out;
    BOS_init(&out, 0, buffer.data(), capacity);
    out.write = collect;
    out.close = nullptr;
    BOS_setChunk(&out, 1);
    // Writes of 1..16 bytes; a flush after a write when the seed's bit says so.
    unsigned seed = data[1];
    for (size_t at = 0; at < payloadSize;) {
        const size_t n = std::min<size_t>(payloadSize - at, 1 + (seed + at) % 16);
        BOS_write(&out, reinterpret_cast<const char *>(payload + at), static_cast<int>(n));
        at += n;
        if (((seed >> (at % 8)) & 1) != 0) BOS_flush(&out);
    }
    BOS_finish(&out);
    if (out.error != 0) std::abort();

    g_in = {nullptr, 0, 0, 0};
    std::vector<char> inBuffer(static_cast<size_t>(1 + seed % 32));
    BufferedInputStream in;
    BIS_init(&in, 0, inBuffer.data(), static_cast<int>(inBuffer.size()));
    in.read = readOut;
    in.close = nullptr;
    in.flags = BIS_FLAG_CHUNKED;
    std::string back(payloadSize + 1, '\0');
    const int n = BIS_read(&in, back.data(), static_cast<int>(back.size()));
    if (n != static_cast<int>(payloadSize) || back.compare(0, payloadSize, reinterpret_cast<const char *>(payload),
                                                          payloadSize) != 0)
        std::abort();
    // Only the empty line behind the last chunk is left unread.
    if (g_out.size() - g_in.at + static_cast<size_t>(in.fill - in.position) != 2) std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static bool ready = [] {
        VARN_initSettings();
        VARN_setDebugLevel(0);
        return true;
    }();
    (void)ready;
    if (size < 1) return 0;
    if (data[0] % 2 == 0)
        header(data + 1, size - 1);
    else
        roundTrip(data + 1, size - 1);
    return 0;
}
