// Answers of other servers through the HTTP client's header reader and body
// reader. The input comes from one end of a socket pair whose writing side
// is shut down after it, so every read ends at once: no time-out is ever
// waited for.
//
// Byte 0 chooses the header buffer's size (2..4034 bytes), byte 1 the size
// of each body read (1..64); the rest is the answer. The body reader must
// never hand out more bytes than arrived, nor write outside its buffers
// (the buffers are exactly their size on the heap).
#include "server/core/dwebserv.h"
#include "fuzz/relay_socketpair.h"
#include "server/dataserver/srvr_relay.h"

#include <cstdint>
#include <cstdlib>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace {

using fuzzrelay::kIndex;

bool setUp() {
    if (hSocket_Mutex == nullptr && SYS_createMutex(&hSocket_Mutex) != 1) std::abort();
    SRVR_Initialize();
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static const bool ready = setUp();
    (void)ready;
    if (size < 2) return 0;
    const int headerSize = 2 + (data[0] % 64) * 64;
    const int readSize = 1 + data[1] % 64;
    const uint8_t *answer = data + 2;
    const size_t answerSize = size - 2;

    const fuzzrelay::Fed fed = fuzzrelay::feedRecord(answer, answerSize);
    const size_t written = fed.written;

    std::vector<char> header(static_cast<size_t>(headerSize));
    char *body = nullptr;
    int bodyLength = 0;
    int status = 0;
    const int count = SRVR_ReadHttpHeader(kIndex, header.data(), headerSize, &body, &bodyLength, &status);
    if (count < 0 || count >= headerSize || static_cast<size_t>(count) > written) std::abort();
    if (bodyLength >= 0 && body != nullptr &&
        (body < header.data() || body + bodyLength > header.data() + count))
        std::abort();
    if (bodyLength < -1 || (bodyLength > 0 && body == nullptr)) std::abort();

    size_t total = bodyLength > 0 ? static_cast<size_t>(bodyLength) : 0;
    if (bodyLength >= 0) {
        std::vector<char> chunk(static_cast<size_t>(readSize));
        for (;;) {
            if (SRVR_isFinished(kIndex)) break;
            const int n = SRVR_ReadBuffer(kIndex, chunk.data(), readSize);
            if (n < 1) break;
            if (n > readSize) std::abort();
            total += static_cast<size_t>(n);
            if (total > written) std::abort();
        }
    }
    fuzzrelay::release(fed);
    return 0;
}
