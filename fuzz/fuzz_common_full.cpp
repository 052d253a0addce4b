// Decoders of outside text in the editor library's build of the shared
// library. The first byte chooses the decoder (even: URL_decode, odd:
// decode_html_entities_utf8); the rest is the text.
#include "common/stringcmp.h"
#include "fuzz/fuzz_text.h"
#include "support/fake_services.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    if (size < 1) return 0;
    fake::reset();
    auto text = fuzz::textAfterFirstByte(data, size);
    if ((data[0] & 1) == 0) {
        fuzz::checkUrlDecode(text.get());
        return 0;
    }
    // The result is the text's own length (no NUL inside), never longer.
    const std::size_t before = std::strlen(text.get());
    int n = decode_html_entities_utf8(text.get());
    std::size_t after = std::strlen(text.get());
    if (n < 0 || static_cast<std::size_t>(n) != after || after > before) std::abort();
    return 0;
}
