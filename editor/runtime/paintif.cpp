#include "editor/runtime/paintif.h"

#include "common/stringcmp.h"
#include "editor/graphics/graphdrv.h"

#include <cctype>
#include <cstring>

namespace {

// An unsigned decimal number after optional white space, saturated at 32
// bits; the character after it, or null when there is no digit.
const char *readNumber(const char *p, uint32_t *value) {
    while (std::isspace(static_cast<unsigned char>(*p))) ++p;
    if (!std::isdigit(static_cast<unsigned char>(*p))) return nullptr;
    uint64_t v = 0;
    for (; std::isdigit(static_cast<unsigned char>(*p)); ++p) {
        v = v * 10 + static_cast<uint64_t>(*p - '0');
        if (v > 0xFFFFFFFFu) v = 0x100000000u;
    }
    *value = v > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(v);
    return p;
}

bool onlyDigits(const char *text) {
    if (*text == '\0') return false;
    for (; *text != '\0'; ++text)
        if (!std::isdigit(static_cast<unsigned char>(*text))) return false;
    return true;
}

} // namespace

int getColorFromString(Color *color, const char *text) {
    if (color == nullptr || text == nullptr) return 0;
    if (text[0] == '#') {
        // "#RRGGBB", perhaps followed by more.
        char pairs[7] = {};
        unsigned char rgb[3];
        for (int i = 1; i <= 6; ++i)
            if (!std::isxdigit(static_cast<unsigned char>(text[i]))) return 0; // the terminator too
        std::memcpy(pairs, text + 1, 6);
        if (str_ascii2byte(rgb, pairs) != 3) return 0;
        *color = static_cast<Color>(rgb[0]) | static_cast<Color>(rgb[1]) << 8 | static_cast<Color>(rgb[2]) << 16;
        return 1;
    }
    if (onlyDigits(text)) {
        uint32_t value = 0;
        readNumber(text, &value);
        *color = g_bytesPerPixel == 4 ? value : value & 0x00FFFFFFu;
        return 1;
    }
    uint32_t rgb[3];
    const char *p = text;
    for (int i = 0; i < 3; ++i) {
        p = readNumber(p, &rgb[i]);
        if (p == nullptr || (i < 2 && *p++ != ',')) return 0;
    }
    *color = (rgb[0] & 0xFF) | (rgb[1] & 0xFF) << 8 | (rgb[2] & 0xFF) << 16;
    return 1;
}
