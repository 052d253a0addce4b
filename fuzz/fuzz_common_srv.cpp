// Decoders of request paths in the server's build of the shared library.
// The first byte chooses the decoder (even: URL_decode, odd: CP_mixToUtf8
// into 300 bytes, as the server converts a path); the rest is the text.
#include "common/codepage.h"
#include "fuzz/fuzz_text.h"
#include "support/fake_services.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

// Well-formed UTF-8 by RFC 3629, written apart from the module under test.
bool wellFormedUtf8(const unsigned char *s, std::size_t n) {
    std::size_t i = 0;
    while (i < n) {
        unsigned char c = s[i];
        std::size_t need;
        unsigned char lo = 0x80, hi = 0xBF;
        if (c < 0x80) {
            ++i;
            continue;
        } else if (c >= 0xC2 && c <= 0xDF) {
            need = 1;
        } else if (c >= 0xE0 && c <= 0xEF) {
            need = 2;
            if (c == 0xE0) lo = 0xA0;
            if (c == 0xED) hi = 0x9F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            need = 3;
            if (c == 0xF0) lo = 0x90;
            if (c == 0xF4) hi = 0x8F;
        } else {
            return false;
        }
        if (i + need >= n) return false; // cut by the end
        if (s[i + 1] < lo || s[i + 1] > hi) return false;
        for (std::size_t k = 2; k <= need; ++k)
            if (s[i + k] < 0x80 || s[i + k] > 0xBF) return false;
        i += need + 1;
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    static const bool initialised = (CP_init(), true);
    (void)initialised;
    if (size < 1) return 0;
    fake::reset(); // the recorded log lines would pile up otherwise
    auto text = fuzz::textAfterFirstByte(data, size);
    if ((data[0] & 1) == 0) {
        fuzz::checkUrlDecode(text.get());
        return 0;
    }
    constexpr int kPath = 300;
    auto out = std::make_unique<char[]>(kPath);
    int n = CP_mixToUtf8(out.get(), text.get(), kPath);
    std::size_t length = std::strlen(out.get());
    if (n < 0 || n >= kPath || static_cast<std::size_t>(n) != length) std::abort();
    if (!wellFormedUtf8(reinterpret_cast<const unsigned char *>(out.get()), length)) std::abort();
    return 0;
}
