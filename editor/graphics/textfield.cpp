#include "editor/graphics/textfield.h"

#include "common/stringcmp.h"
#include "common/udatime.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

constexpr int kTextSize = 256;

// "%tu" (UTC) or "%t" (local time): the text before it, then the value's
// seconds through the strftime format after it.
int formatTime(char *destination, int size, const char *format, const char *marker, const char *value, int utc) {
    // The value may be the destination itself.
    char seconds[kTextSize];
    safe_strncpy(seconds, value != nullptr ? value : "", sizeof seconds);
    const size_t before = static_cast<size_t>(marker - format);
    const size_t copied = before < static_cast<size_t>(size) - 1 ? before : static_cast<size_t>(size) - 1;
    std::memmove(destination, format, copied);
    destination[copied] = '\0';
    const int room = size - static_cast<int>(copied);
    if (room > 1)
        str_scan_printTime(destination + copied, marker + (utc != 0 ? 3 : 2), seconds, room, utc);
    return 1;
}

} // namespace

int TF_format(char *destination, int size, const char *format, const char *value) {
    if (destination == nullptr || format == nullptr || size < 1) return 0;
    if (const char *marker = std::strstr(format, "%tu"); marker != nullptr)
        return formatTime(destination, size, format, marker, value, 1);
    if (const char *marker = std::strstr(format, "%t"); marker != nullptr)
        return formatTime(destination, size, format, marker, value, 0);
    // The checked formatter copies the value first, so the destination may
    // be the value's own buffer.
    return str_scan_print(destination, size, format, value) != nullptr ? 1 : 0;
}

void TF_applyGainOffset(char *text, double gain, double offset) {
    if (text == nullptr) return;
    // "%lf" reading: blanks, a sign, then the number; the C locale always.
    const char *s = text;
    while (*s == ' ' || (*s >= '\t' && *s <= '\r')) ++s;
    bool negative = false;
    if (*s == '+' || *s == '-') negative = *s++ == '-';
    double number = 0;
    const auto [end, error] = std::from_chars(s, s + std::strlen(s), number, std::chars_format::general);
    if (error != std::errc() || end == s || !std::isfinite(number)) return;
    if (negative) number = -number;
    const double result = offset + gain * number;
    if (!std::isfinite(result)) return;
    std::snprintf(text, kTextSize, "%G", result);
}
