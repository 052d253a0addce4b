// Shared by the fuzz targets of text decoders: the input after its first
// byte as a NUL-terminated text, and the properties of URL_decode.
#pragma once

#include "common/urldecod.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace fuzz {

// The bytes after the first (which chooses the decoder) in a buffer of
// exactly their size plus the NUL, so that a read past the terminator is
// caught by AddressSanitizer. size must be at least 1.
inline std::unique_ptr<char[]> textAfterFirstByte(const std::uint8_t *data, std::size_t size) {
    auto text = std::make_unique<char[]>(size);
    std::memcpy(text.get(), data + 1, size - 1);
    text[size - 1] = '\0';
    return text;
}

// URL_decode never lengthens, and each escape decoded takes away exactly two
// bytes: a NUL written by decoding would show as an odd difference.
inline void checkUrlDecode(char *text) {
    const std::size_t before = std::strlen(text);
    URL_decode(text);
    const std::size_t after = std::strlen(text);
    if (after > before || (before - after) % 2 != 0) std::abort();
}

} // namespace fuzz
