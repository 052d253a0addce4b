// The editor library's HTTP client reading answers: the bytes as an
// answer's header (line-by-line parse, every Set-Cookie line into a jar)
// and as a chunked body split at a point the input chooses. No fault, the
// decoded body never longer than its input, the Cookie text within its
// buffer, ending with ';' and free of control bytes.
#include "editor/base/main.h"
#include "editor/base/srvr_relay.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const std::string text(reinterpret_cast<const char *>(data), size);

    // Header and cookies.
    LV_clearCookies();
    HttpLastResponse record = {};
    HttpHeaderFacts facts;
    SRVR_parseHeader(text.c_str(), static_cast<int>(text.size()), &facts, &record, "127.0.0.1:80");
    SRVR_parseHeader(text.c_str(), static_cast<int>(text.size()), &facts, nullptr, "127.0.0.1:80");
    if (std::memchr(record.location, '\0', sizeof record.location) == nullptr ||
        std::memchr(record.challenge, '\0', sizeof record.challenge) == nullptr ||
        std::memchr(record.server, '\0', sizeof record.server) == nullptr)
        std::abort();
    if (facts.lengthKnown != 0 && facts.contentLength > 0x7FFFFFFFu) std::abort();
    char cookies[128];
    LV_rebuildCookies("127.0.0.1:80", cookies, sizeof cookies);
    const size_t n = std::strlen(cookies);
    if (n >= sizeof cookies || (n > 0 && cookies[n - 1] != ';')) std::abort();
    for (size_t i = 0; i < n; ++i)
        if (static_cast<unsigned char>(cookies[i]) < 0x20) std::abort();

    // The same bytes as a chunked body in two pieces.
    if (size > 0) {
        const size_t split = data[0] % (size + 1);
        std::vector<unsigned char> a(data, data + split), b(data + split, data + size);
        CkbisState state = {};
        const int first = CKBIS_removeChunkInfo(&state, a.data(), static_cast<int>(a.size()));
        const int second = CKBIS_removeChunkInfo(&state, b.data(), static_cast<int>(b.size()));
        if (first < 0 || second < 0 || static_cast<size_t>(first) > a.size() || static_cast<size_t>(second) > b.size())
            std::abort();
    }
    return 0;
}
