/*
 * Evaluates the operators and runs the actions that pages attach to their objects, working almost
 * entirely on text values. A run starts in one of the two public entry points, which set a
 * process-wide flag around it; it then reads the source value, dispatches on the action's kind and
 * writes the result to the destination. Results are built in one shared scratch buffer that each
 * action clears and overwrites, so two actions must not run at once. Operator actions go through
 * AC_operate, which tries its operator groups in a fixed order and leaves an empty text when an
 * input is refused. The date and line-removal helpers stand alone and can be called without an
 * action.
 */
#include "editor/runtime/actions.h"

#include "common/base64.h"
#include "common/codepage.h"
#include "common/services.h"
#include "common/sha256.h"
#include "common/stringcmp.h"
#include "editor/runtime/container.h"
#include "common/udatime.h"
#include "editor/base/logger.h"
#include "editor/base/main.h"
#include "editor/base/mutil.h"
#include "editor/base/korvidlink.h"
#include "editor/base/lvsystem.h"
#include "editor/base/srvr_task.h"
#include "editor/graphics/graphdrv2.h"
#include "editor/graphics/mpainter.h"
#include "editor/runtime/condition.h"
#include "editor/runtime/msghand.h"
#include "editor/runtime/perco.h"
#include "editor/runtime/readwrite.h"
#include "editor/runtime/tcrif.h"
#include "editor/runtime/viewmanager.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <locale.h>
#include <string>

namespace {

// --- Message limits ----------------------------------------------------------------------

enum Message { M_DIVISION, M_MODULO, M_DIV, M_BASE64HENC, M_UNKNOWN_KIND, M_COUNT };
// Each kind of message has its own count, so a page that repeats one bad operation falls silent
// after ten reports without hiding the other kinds.
constexpr int kMessageLimit = 10;
int g_messageCount[M_COUNT];

// Asking uses up one of the ten reports, so call it directly before logging and not as a mere
// test.
bool mayReport(Message message) {
    if (g_messageCount[message] >= kMessageLimit) return false;
    ++g_messageCount[message];
    return true;
}

// --- Numbers as the device reads and prints them -------------------------------------------

locale_t cLocale() {
    // Created on the first call and kept for the life of the process; later calls return the same
    // handle.
    static locale_t locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return locale;
}

// "%lf": true and the number when the text reads as a finite number.
bool readNumber(const char *text, double *value) {
    *value = 0;
    // The result is already 0 here, so a caller that ignores the return value still gets a defined
    // number.
    if (text == nullptr) return false;
    char *end = nullptr;
    const double v = strtod_l(text, &end, cLocale());
    // Text after the number is accepted, so "12 mm" reads as 12. "abc", "inf", "nan" and an
    // overflowing "1e999" are refused.
    if (end == text || !std::isfinite(v)) return false;
    *value = v;
    return true;
}

// Unreadable text counts as 0, which is how the operators with a one-character name treat a bad
// operand.
double number(const char *text) {
    double v;
    readNumber(text, &v);
    return v;
}

// strtol base 10 of a 32-bit long: saturating.
int32_t decimal(const char *text) {
    // Parsing in 64 bits makes the clamp possible: "3000000000" becomes 2147483647. Text without
    // leading digits gives 0, and "12abc" gives 12.
    if (text == nullptr) return 0;
    errno = 0;
    const long long v = std::strtoll(text, nullptr, 10);
    if (v > INT32_MAX) return INT32_MAX;
    if (v < INT32_MIN) return INT32_MIN;
    return static_cast<int32_t>(v);
}

// strtoul with automatic base of a 32-bit unsigned long: a negative text is
// the negated value modulo 2^32, a value beyond 32 bits 0xFFFFFFFF.
uint32_t integer(const char *text) {
    if (text == nullptr) return 0;
    const char *p = text;
    while (std::isspace(static_cast<unsigned char>(*p))) ++p;
    // The sign is taken off by hand because strtoull would negate in 64 bits. "-1" is read as 1
    // and negated in 32 bits, giving 4294967295.
    bool negative = false;
    if (*p == '+' || *p == '-') negative = *p++ == '-';
    // strtoull skips blanks and takes a sign of its own, so "--5" or "- 5" must be turned away
    // before it is called.
    if (*p == '+' || *p == '-' || std::isspace(static_cast<unsigned char>(*p))) return 0;
    errno = 0;
    // Base 0 lets the prefix decide: "0x1F" is 31, "010" is octal 8, "10" is ten.
    const unsigned long long v = std::strtoull(p, nullptr, 0);
    // The range test comes before the negation, so "-5000000000" also ends as 0xFFFFFFFF.
    if (errno == ERANGE || v > UINT32_MAX) return UINT32_MAX;
    const uint32_t u = static_cast<uint32_t>(v);
    return negative ? 0u - u : u;
}

// Keeps the low 32 bits, so 2147483647 + 1 becomes -2147483648. The detour through unsigned types
// avoids signed overflow.
int32_t wrap(int64_t v) { return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(v))); }

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
// printf in the C locale, whatever the process locale.
template <typename T>
void printC(char *out, const char *format, T value) {
    // uselocale changes the locale of the calling thread alone, and the old one is put back before
    // returning. The output buffer must have room for AC_RESULT_SIZE bytes.
    const locale_t old = uselocale(cLocale());
    std::snprintf(out, AC_RESULT_SIZE, format, value);
    uselocale(old);
}
#pragma GCC diagnostic pop

// NaN and the infinities get fixed spellings here, so the general formatter sees finite numbers
// only.
void printG(char *out, double v) {
    if (std::isnan(v))
        std::strcpy(out, "NAN");
    else if (std::isinf(v))
        std::strcpy(out, v < 0 ? "-INF" : "INF");
    else
        CO_formatG(out, AC_RESULT_SIZE, v);
}

void printInt(char *out, int32_t v) { printC(out, "%d", static_cast<int>(v)); }
void printUnsigned(char *out, uint32_t v) { printC(out, "%u", static_cast<unsigned>(v)); }

// --- Operations ------------------------------------------------------------------------------

typedef double (*MathFunction)(double);
// One name of a one-argument function and the function itself; AC_operate searches the table for
// an exact match.
struct MathOperator {
    const char *name;
    MathFunction function;
};
// Angles are in radians and LOG is the natural logarithm. Arguments outside a function's domain
// are not filtered: SQRT of -1 prints as NAN and LOG of 0 as -INF.
const MathOperator kMath[] = {
    {"SIN", std::sin},   {"COS", std::cos},     {"TAN", std::tan},   {"ASIN", std::asin},
    {"ACOS", std::acos}, {"SINH", std::sinh},   {"COSH", std::cosh}, {"TANH", std::tanh},
    {"SQRT", std::sqrt}, {"EXP", std::exp},     {"LOG", std::log},   {"LOG10", std::log10},
};

// The first-character operators, tried only with b.
bool firstCharacter(char op, const char *a, const char *b, char *out) {
    // Only the first character of the name is looked at. False sends the caller on to the
    // operators with longer names.
    switch (op) {
    case '+': printG(out, number(a) + number(b)); return true;
    case '-': printG(out, number(a) - number(b)); return true;
    case '*': printG(out, number(a) * number(b)); return true;
    case '/':
        // A divisor that does not read as a number is 0 as well. Returning true with nothing
        // written claims the operator and leaves the result empty.
        if (number(b) == 0) {
            if (mayReport(M_DIVISION)) log_append(0, "OP: division by 0, with argument \"%s\"\n", b);
            return true;
        }
        printG(out, number(a) / number(b));
        return true;
    case '%': {
        const int32_t d = decimal(b);
        if (d == 0) {
            if (mayReport(M_MODULO)) log_append(0, "OP: Wrong argument \"%s\" in modulo!\n", b);
            return true;
        }
        // INT32_MIN % -1 overflows in C++, and any remainder by -1 is 0, so that case is answered
        // directly. The sign follows the dividend: -7 % 3 gives -1.
        printInt(out, d == -1 ? 0 : decimal(a) % d);
        return true;
    }
    default: return false;
    }
}

bool arithmetic(const char *op, const char *a, const char *b, char *out) {
    // The operands are clamped to 32 bits but calculated in 64, where even the largest product,
    // 2^62, fits. The result then wraps: 65536 MULT 65536 is 2^32 and prints 0.
    const int64_t x = decimal(a);
    const int64_t y = decimal(b);
    if (std::strcmp(op, "ADD") == 0) {
        printInt(out, wrap(x + y));
    } else if (std::strcmp(op, "SUB") == 0) {
        printInt(out, wrap(x - y));
    } else if (std::strcmp(op, "MULT") == 0) {
        printInt(out, wrap(x * y));
    } else if (std::strcmp(op, "DIV") == 0) {
        if (y == 0) {
            if (mayReport(M_DIV)) log_append(0, "OP(DIV): division by 0, with argument \"%s\"\n", b);
        } else {
            // INT32_MIN divided by -1 is 2147483648, which wraps back to -2147483648. Other
            // quotients drop their fraction toward zero, so -7 DIV 2 is -3.
            printInt(out, wrap(y == -1 ? -x : x / y));
        }
    } else {
        // False means that the name is not one of these four, so the caller goes on to the bitwise
        // operators.
        return false;
    }
    return true;
}

bool bitwise(const char *op, const char *a, const char *b, char *out) {
    // The operands are unsigned and may be hexadecimal. A negative text enters as its two's
    // complement, so "-1" has all 32 bits set.
    const uint32_t x = integer(a);
    const uint32_t y = integer(b);
    struct Row {
        const char *name;
        uint32_t value;
    } const rows[] = {{"AND", x & y}, {"OR", x | y}, {"XOR", x ^ y}, {"NAND", ~(x & y)}, {"NOR", ~(x | y)}, {"XNOR", ~(x ^ y)}};
    for (const Row &row : rows) {
        if (std::strcmp(op, row.name) != 0) continue;
        printUnsigned(out, row.value);
        return true;
    }
    if (std::strcmp(op, "LSL") == 0 || std::strcmp(op, "LSR") == 0) {
        // Only the low byte of the count matters, so a count of 256 shifts by 0. Counts of 32 to
        // 255 give 0 explicitly because C++ leaves such shifts undefined.
        const uint32_t shift = y & 0xFF;
        // The third letter tells LSL from LSR. The result prints as a signed number, so 1 LSL 31
        // shows as -2147483648.
        const uint32_t v = shift >= 32 ? 0 : op[2] == 'L' ? x << shift : x >> shift;
        printInt(out, static_cast<int32_t>(v));
        return true;
    }
    if (std::strcmp(op, "ASR") == 0) {
        // The arithmetic shift needs the sign, so the operand is read again as a signed decimal:
        // -8 ASR 1 gives -4. Counts from 32 up leave only the sign, -1 or 0.
        const int32_t v = decimal(a);
        printInt(out, y >= 32 ? (v < 0 ? -1 : 0) : v >> y);
        return true;
    }
    return false;
}

// The character at index b of a as UTF-8, or its code.
void characterAt(const char *a, const char *b, bool asText, char *out) {
    // Without an index the first character is taken.
    const int code = utf8_getCharAt(a, b != nullptr ? decimal(b) : 0);
    if (!asText) {
        printInt(out, code);
        return;
    }
    // A code of 0 or less has no text form, and the result stays the empty text that the caller
    // prepared.
    if (code <= 0) return;
    // Codes beyond 16 bits take four UTF-8 bytes, which are put together here. U+1F600 becomes F0
    // 9F 98 80.
    if (code > 0xFFFF) {
        const unsigned u = static_cast<unsigned>(code);
        out[0] = static_cast<char>(0xF0 | (u >> 18));
        out[1] = static_cast<char>(0x80 | ((u >> 12) & 0x3F));
        out[2] = static_cast<char>(0x80 | ((u >> 6) & 0x3F));
        out[3] = static_cast<char>(0x80 | (u & 0x3F));
        out[4] = '\0';
        return;
    }
    utf8_writeUnicodeToUtf8(out, code);
}

// Positions count bytes, not characters, and run from the start of the text even when the search
// begins later: "b" in "abcabc" from 2 is found at 4. A start that is negative or at or past the
// end gives -1.
void indexOf(const char *a, const char *b, const char *c, char *out) {
    const int32_t from = c != nullptr ? decimal(c) : 0;
    const size_t length = std::strlen(a);
    long position = -1;
    if (from >= 0 && static_cast<size_t>(from) < length) {
        const char *hit = std::strstr(a + from, b);
        if (hit != nullptr) position = hit - a;
    }
    printInt(out, static_cast<int32_t>(position));
}

// At most AC_RESULT_SIZE - 1 characters of Base64.
void base64(const unsigned char *bytes, int n, char *out) {
    // Empty input leaves the result as it is, which is the empty text set by AC_operate.
    if (n <= 0) return;
    const int written = b64_encode(out, AC_RESULT_SIZE, bytes, n);
    out[written < AC_RESULT_SIZE ? written : AC_RESULT_SIZE - 1] = '\0';
}

void base64OfHex(const char *a, char *out) {
    const size_t length = std::strlen(a);
    // Two hexadecimal digits make one byte, so an odd number of digits cannot be decoded and
    // yields an empty result without a message.
    if (length == 0 || length % 2 != 0) return;
    // The scratch heap is released by position: the mark taken before the allocation is restored
    // at the end, on success and failure alike.
    const uint32_t mark = MU_getMyHeapSize();
    unsigned char *bytes = static_cast<unsigned char *>(MU_alloc(length / 2 + 1));
    if (bytes != nullptr) {
        const int n = str_ascii2byte(bytes, a);
        if (n < 0) {
            if (mayReport(M_BASE64HENC)) err_append(0, "OP(BASE64HENC): Invalid input !", nullptr);
        } else {
            base64(bytes, n, out);
        }
    }
    MU_setHeapPosition(mark);
}

void sha256(const char *a, char *out) {
    unsigned char digest[32];
    sha256_memory(a, std::strlen(a), digest);
    str_byte2ascii(out, digest, 32);
}

// The date-time id b, or the page's.
int dateTimeId(const char *b) { return b != nullptr ? decimal(b) : Pevrix.dateTimeFormat; }

// True means that the name was one of the date operators, even if the conversion failed. The two
// CONVERT_ names also need b, which holds the layout number.
bool dates(const char *op, const char *a, const char *b, const char *c, char *out) {
    if (b != nullptr && std::strcmp(op, "CONVERT_UTS2TXT") == 0) {
        convertUTS2TXT(decimal(a), out, decimal(b));
    } else if (b != nullptr && std::strcmp(op, "CONVERT_TXT2UTS") == 0) {
        int error = 0;
        // The operands change roles here: c is the text the user typed, b the layout, and a the
        // time that supplies whatever the layout does not mention.
        const int32_t t = convertTXT2UTS(c != nullptr ? c : "", decimal(b), decimal(a), &error);
        if (error != 0) {
            // When the input is refused the old time a becomes the result, so the value written to
            // the destination is the earlier time and not an empty text.
            safe_strncpy(out, a, AC_RESULT_SIZE);
            err_append(0,
                       "OP(CONVERT_TXT2UTS): Problem while converting user input string to time stamp! (User Input "
                       "String '%s')\n",
                       c != nullptr ? c : "");
        } else {
            printInt(out, t);
        }
    } else if (std::strcmp(op, "UTS2TXT") == 0) {
        const time_t t = decimal(a);
        const struct tm *tm = LV_getTmTime(&t);
        char text[LV_DATETIME_TEXT_SIZE] = "";
        if (tm != nullptr) LV_formatDateTimeExt(text, tm, dateTimeId(b));
        safe_strncpy(out, text, AC_RESULT_SIZE);
    } else if (std::strcmp(op, "TXT2UTS") == 0) {
        struct tm tm;
        std::memset(&tm, 0, sizeof tm);
        // Starts from midnight on 1 January 1970, so fields that the parser leaves alone still
        // form a valid date.
        tm.tm_year = 70;
        tm.tm_mday = 1;
        if (LV_parseDateTimeExt(&tm, a, dateTimeId(b)) != 0) printInt(out, wrap(static_cast<int64_t>(LV_makeTime(&tm))));
    } else {
        return false;
    }
    return true;
}

} // namespace

// Tries the groups in order: one-character operators, integer arithmetic, bitwise operators, then
// the names compared here, the dates and the math table. An unknown name, a missing operand or a
// refused number leaves the result empty. The operators that need b are passed over when it is
// null.
void AC_operate(const char *op, const char *a, const char *b, const char *c, const char *destinationValue,
                char *out) {
    if (out == nullptr) return;
    // The result is emptied before any operand is read, so out must not share storage with a, b, c
    // or the destination value.
    out[0] = '\0';
    if (op == nullptr || op[0] == '\0' || a == nullptr) return;
    if (b != nullptr && firstCharacter(op[0], a, b, out)) return;
    if (b != nullptr && (arithmetic(op, a, b, out) || bitwise(op, a, b, out))) return;
    if (std::strcmp(op, "NOT") == 0) {
        printUnsigned(out, ~integer(a));
    } else if (std::strcmp(op, "!") == 0) {
        // Text that does not read as a number counts as 0 and therefore gives "1".
        std::strcpy(out, decimal(a) == 0 ? "1" : "0");
    } else if (std::strcmp(op, "BSET") == 0) {
        // Works on what the destination holds now, with null read as 0. With 8 in the destination,
        // BSET 3 gives 11, and BCLR 3 then brings it back to 8.
        printUnsigned(out, integer(destinationValue) | integer(a));
    } else if (std::strcmp(op, "BCLR") == 0) {
        printUnsigned(out, integer(destinationValue) & ~integer(a));
    } else if (std::strcmp(op, "STRLEN") == 0) {
        printInt(out, utf8_getNrOfChar(a));
    } else if (std::strcmp(op, "GETCHAR2STR") == 0 || std::strcmp(op, "GETCHAR2INT") == 0) {
        // The ninth character, S or I, separates GETCHAR2STR from GETCHAR2INT.
        characterAt(a, b, op[8] == 'S', out);
    } else if (b != nullptr && std::strcmp(op, "GETINDEXOF") == 0) {
        indexOf(a, b, c, out);
    } else if (b != nullptr && std::strcmp(op, "POW") == 0) {
        double x, y;
        // Unlike the one-character operators, both operands must read as numbers, otherwise the
        // result stays empty.
        if (readNumber(a, &x) && readNumber(b, &y)) printG(out, std::pow(x, y));
    } else if (std::strcmp(op, "BASE64ENC") == 0) {
        base64(reinterpret_cast<const unsigned char *>(a), static_cast<int>(std::strlen(a)), out);
    } else if (std::strcmp(op, "BASE64HENC") == 0) {
        base64OfHex(a, out);
    } else if (std::strcmp(op, "SHA256") == 0) {
        sha256(a, out);
    } else if (dates(op, a, b, c, out)) {
        return;
    } else {
        for (const MathOperator &math : kMath) {
            if (std::strcmp(op, math.name) != 0) continue;
            double x;
            if (readNumber(a, &x)) printG(out, math.function(x));
            return;
        }
    }
}

// --- Dates -------------------------------------------------------------------------------------

namespace {

// Days from 1970-01-01 to the Gregorian date (month 1..12).
int64_t daysFromCivil(int64_t y, int m, int64_t d) {
    // The year is counted from March, so January and February belong to the year before and the
    // leap day comes last.
    y -= m <= 2;
    // Division rounds toward zero, so negative years are shifted by 399 to get the floor and land
    // in the right 400-year block.
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const int64_t yoe = y - era * 400;
    // Day of the March-based year, from 0 for 1 March. The day is simply added, so 32 January
    // becomes 1 February.
    const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // 146097 is the number of days in 400 years, and 719468 the distance from 1 March of year 0 to
    // 1 January 1970. For that date, era 4 gives 584388 and the day in the era is 135080, which
    // together cancel 719468 to 0.
    return era * 146097 + doe - 719468;
}

// A time broken into calendar fields, with months from 1 to 12 and the full year, unlike struct
// tm.
struct Fields {
    int day, month, year, hour, minute, second;
};

// Breaks the time down in UTC, matching daysFromCivil, so that both conversions use the same
// clock.
Fields fieldsOf(int32_t time) {
    const time_t t = time;
    struct tm tm;
    std::memset(&tm, 0, sizeof tm);
    gmtime_r(&t, &tm);
    return {tm.tm_mday, tm.tm_mon + 1, tm.tm_year + 1900, tm.tm_hour, tm.tm_min, tm.tm_sec};
}

} // namespace

void convertUTS2TXT(int32_t time, char *buffer, int layout) {
    if (buffer == nullptr) return;
    const Fields f = fieldsOf(time);
    // Layouts 0 to 2 show two digits of the year and 3 to 5 the full year. Time 0 is "01.01.70
    // 00:00" in layout 1 and "01.01.1970 00:00" in layout 4.
    const int year = layout <= 2 ? f.year % 100 : f.year;
    // The fields of a real date fit the caller's 32 bytes; the text is made
    // in room for any int and then copied.
    char text[80];
    switch (layout) {
    case 0:
    case 3: std::snprintf(text, sizeof text, "%.2d.%.2d.%.2d", f.day, f.month, year); break;
    case 1:
    case 4: std::snprintf(text, sizeof text, "%.2d.%.2d.%.2d %.2d:%.2d", f.day, f.month, year, f.hour, f.minute); break;
    case 2:
    case 5:
        std::snprintf(text, sizeof text, "%.2d.%.2d.%.2d %.2d:%.2d:%.2d", f.day, f.month, year, f.hour, f.minute,
                      f.second);
        break;
    case 6: std::snprintf(text, sizeof text, "%.2d:%.2d", f.hour, f.minute); break;
    default: std::snprintf(text, sizeof text, "%.2d:%.2d:%.2d", f.hour, f.minute, f.second); break;
    }
    // The caller's buffer must hold LV_DATETIME_TEXT_SIZE bytes.
    safe_strncpy(buffer, text, LV_DATETIME_TEXT_SIZE);
}

// Reads text typed in one of the layouts of convertUTS2TXT. The error flag is set to 1 on a
// refusal but not cleared on success, so the caller must start it at 0.
int32_t convertTXT2UTS(const char *text, int layout, int32_t defaultTime, int *error) {
    int ignored = 0;
    if (error == nullptr) error = &ignored;
    if (layout < 0 || layout > 7) {
        err_append_int(0, "convertTXT2UTS invalid format (formatIdx: '%i')!\n", layout);
        *error = 1;
        return defaultTime;
    }
    // Fields that the layout lacks keep the default's values: with layout 6, "12:30" changes hour
    // and minute and keeps the date and the seconds.
    Fields f = fieldsOf(defaultTime);
    // Saved now because the scan below overwrites the year, and the century is still needed
    // afterwards.
    const int defaultYear = f.year;
    int n = 0, needed = 0;
    if (text == nullptr) text = "";
    switch (layout) {
    case 0:
    case 3: needed = 3; n = std::sscanf(text, "%d.%d.%d", &f.day, &f.month, &f.year); break;
    case 1:
    case 4: needed = 5; n = std::sscanf(text, "%d.%d.%d %d:%d", &f.day, &f.month, &f.year, &f.hour, &f.minute); break;
    case 2:
    case 5:
        needed = 6;
        n = std::sscanf(text, "%d.%d.%d %d:%d:%d", &f.day, &f.month, &f.year, &f.hour, &f.minute, &f.second);
        break;
    case 6: needed = 2; n = std::sscanf(text, "%d:%d", &f.hour, &f.minute); break;
    default: needed = 3; n = std::sscanf(text, "%d:%d:%d", &f.hour, &f.minute, &f.second); break;
    }
    // The scan stops at the first part that does not match, so a missing field or wrong separator
    // shows as a short count. Text after the last field is ignored.
    if (n != needed) {
        *error = 1;
        return defaultTime;
    }
    int64_t year = f.year;
    // A two-digit year takes the century of the default time: with a default in 2024, "25" becomes
    // 2025.
    if (layout <= 2) year = defaultYear / 100 * 100 + static_cast<int64_t>(f.year);
    if (f.month > 12) {
        err_append_int(0, "convertTXT2UTS invalid month ('%i')!\n", f.month);
        *error = 1;
        return defaultTime;
    }
    // A month below 1 is raised to January, while one above 12 was refused above. The day and the
    // time of day have no check of their own and carry over into the next unit.
    const int month = f.month < 1 ? 1 : f.month;
    // Signed 32-bit seconds end on 19 January 2038 at 03:14:07, so later dates are refused as
    // errors.
    if (year > 2038 || (year == 2038 && (month > 1 || f.day > 19))) {
        *error = 1;
        return defaultTime;
    }
    // Earlier years are raised to 1970 with day and month kept, as times before 1970 are not
    // produced.
    if (year < 1970) year = 1970;
    const int64_t seconds = daysFromCivil(year, month, f.day) * 86400 + static_cast<int64_t>(f.hour) * 3600 +
                            static_cast<int64_t>(f.minute) * 60 + f.second;
    // The date test above ignores the time of day. 03:14:08 on 19 January 2038 passes it but makes
    // 2147483648 seconds, one too many, so the default time is returned.
    if (seconds < 0 || seconds > INT32_MAX) return defaultTime;
    return static_cast<int32_t>(seconds);
}

// --- Text lines -----------------------------------------------------------------------------------

void FV_removeItemAt(char *text, int index) {
    if (text == nullptr) return;
    // C2 A2 is the line break of file-viewer texts.
    char *to = text;
    // Two bytes shrink to one, so the write position cannot overtake the read position and the
    // text is rewritten in place. This happens even if no line is removed afterwards.
    for (const char *from = text; *from != '\0'; ++from) {
        if (static_cast<unsigned char>(from[0]) == 0xC2 && static_cast<unsigned char>(from[1]) == 0xA2) {
            *to++ = '\n';
            ++from;
        } else {
            *to++ = *from;
        }
    }
    *to = '\0';
    // Lines starting with "#sp;" stand outside the numbering: the first one is kept and any
    // further ones are dropped.
    bool firstLayout = true;
    int number = 0;
    char *line = text;
    while (*line != '\0') {
        char *next = std::strchr(line, '\n');
        // The next line starts after the break, or at the terminator when the last line has none,
        // which ends the loop.
        next = next != nullptr ? next + 1 : line + std::strlen(line);
        bool remove = false;
        if (std::strncmp(line, "#sp;", 4) == 0) {
            remove = !firstLayout;
            firstLayout = false;
        } else {
            // The count moves on for each ordinary line, removed or not. In "a, b, c" on three
            // lines, index 1 removes b; a negative index removes no ordinary line.
            remove = number++ == index;
        }
        // After a removal the following line has moved up to this position, so the pointer stays
        // and that line is examined next.
        if (remove)
            std::memmove(line, next, std::strlen(next) + 1);
        else
            line = next;
    }
}

// --- Running actions ----------------------------------------------------------------------------

char g_streamArea[512];
// The area is split in two halves of 256 bytes. A result here lasts until the next action, so copy
// it if it is needed longer.
char *const g_stream = g_streamArea;
char *const g_source = g_streamArea + 256;

namespace {

// Equal to the half of the scratch area that g_stream covers, so a text of this size fits there;
// change both together.
constexpr int kTextSize = 256;
constexpr uint32_t kMaxSleepMs = 2000;

// The values are compared directly with the kind stored in an action, so they must not be
// renumbered.
enum Kind : int {
    K_WRITE = 2,
    K_UPLOAD = 5,
    K_BEEP = 11,
    K_INCREMENT = 14,
    K_APPEND = 16,
    K_REMOVE = 17,
    K_REMOVE_LINE = 18,
    K_TOGGLE = 19,
    K_OP = 21,
    K_X = 32,
    K_Y = 33,
    K_W = 34,
    K_H = 35,
    K_INHERIT_FORMAT = 37,
    K_SLEEP = 40,
    K_SELECT = 42,
    K_POINT = 43,
    K_CLOSE_MSGBOX = 44,
};

// Doubles as the trace filter: a kind without a name here, such as K_OP or K_SLEEP, is not traced
// by traceAction.
const char *kindName(int kind) {
    switch (kind) {
    case K_WRITE: return "WRITE";
    case K_INCREMENT: return "INCREMENT";
    case K_APPEND: return "APPEND";
    case K_REMOVE: return "REMOVE";
    case K_REMOVE_LINE: return "REMOVE LINE";
    case K_TOGGLE: return "TOGGLE";
    case K_INHERIT_FORMAT: return "INHERIT FORMAT";
    default: return nullptr;
    }
}

const char *textOf(const char *text) { return text != nullptr ? text : ""; }

// Types 11 and 12 are not read as text, so callers get null for them and must allow for it.
const char *textInfo(const VadInfo &info) {
    return info.type == 11 || info.type == 12 ? nullptr : info.value.text;
}

// Secrets never reach the trace: password sources and the query of a CGI.
void masked(char *out, size_t size, const char *text) {
    // Keeps the part up to and including the question mark, at most 200 characters: "a.cgi?x=1"
    // shows as "a.cgi?****". Without a question mark nothing of the text is shown.
    const char *query = std::strchr(text, '?');
    const size_t keep = query != nullptr ? static_cast<size_t>(query - text) + 1 : 0;
    std::snprintf(out, size, "%.*s****", static_cast<int>(keep < 200 ? keep : 200), text);
}

void traceAction(const RmaAction &action, bool event, const char *value) {
    const char *name = kindName(action.kind);
    if (name == nullptr || Pevrix.debug_level <= 1) return;
    const int sourceType = action.source.type;
    const int destinationType = action.destination.type;
    const bool password = sourceType == 9 || sourceType == 10 || destinationType == 9 || destinationType == 10;
    const bool cgi = destinationType == 14;
    char source[256], destination[256], shown[256];
    safe_strncpy(source, textOf(textInfo(action.source)), sizeof source);
    safe_strncpy(destination, textOf(textInfo(action.destination)), sizeof destination);
    safe_strncpy(shown, textOf(value), sizeof shown);
    const bool secretSource = CO_isSecretName(textInfo(action.source)) != 0;
    // A password type or a secret destination name hides both the source and the value; a secret
    // source name hides the value alone.
    if (password || CO_isSecretName(textInfo(action.destination)) != 0) {
        std::strcpy(source, "****");
        std::strcpy(shown, "****");
    } else if (secretSource) {
        std::strcpy(shown, "****");
    }
    if (cgi) {
        masked(source, sizeof source, textOf(textInfo(action.source)));
        masked(destination, sizeof destination, textOf(textInfo(action.destination)));
        masked(shown, sizeof shown, textOf(value));
    }
    char line[1200];
    std::snprintf(line, sizeof line, "ACTION: %s: %sfrom %s(\"%s\") to %s(\"%s\") ", name, event ? "(EventP) " : "",
                  getRMAText(sourceType), source, getRMAText(destinationType), destination);
    if (action.kind == K_WRITE) {
        const size_t used = std::strlen(line);
        std::snprintf(line + used, sizeof line - used, " value: %s\n", shown);
    }
    // The finished line is passed as an argument and not as the format, so percent signs in page
    // texts are printed as they are.
    log_append(0, "%s", line);
}

// Gives a pointer to the value and not a copy, so a later write to the same source may change what
// it points to. It can be null.
const char *valueOf(const VadInfo &info) { return RW_getSourcePtr(textInfo(info), info.type); }
const char *parameterValue(const RmaAction &action, int i) {
    // A missing parameter comes back as null, which AC_operate takes as an operand that was not
    // given.
    if (action.params == nullptr || i >= action.paramCount) return nullptr;
    return valueOf(action.params[i]);
}
void writeResult(const RmaAction &action, const char *value) {
    RW_writeSource(value, textInfo(action.destination), action.destination.type);
}

// The range test makes the cast to a 32-bit integer defined; NaN and infinities fail it too.
bool isWhole(double v) { return std::floor(v) == v && v >= INT32_MIN && v <= INT32_MAX; }

void increment(const RmaAction &action, const char *value) {
    char destination[kTextSize];
    RW_readSource(destination, textInfo(action.destination), action.destination.type);
    // Unreadable texts count as 0, so incrementing an empty destination by 5 gives 5.
    const double a = number(value);
    const double b = number(destination);
    const double sum = a + b;
    // Whole operands with a whole sum print as an integer. A fraction, or a sum beyond 32 bits,
    // goes through the general number format.
    if (isWhole(a) && isWhole(b) && isWhole(sum))
        printInt(g_stream, static_cast<int32_t>(sum));
    else
        printG(g_stream, sum);
    writeResult(action, g_stream);
}

void append(const RmaAction &action, const char *value) {
    const char *name = textInfo(action.destination);
    const int type = action.destination.type;
    const size_t capacity = RW_getSourceSize(name, type);
    const size_t add = std::strlen(value);
    // Type 1 is kept off the direct path and goes through read, extend and write below.
    const char *inPlace = type != 1 ? RW_getSourcePtr(name, type) : nullptr;
    if (inPlace != nullptr) {
        const size_t length = std::strlen(inPlace);
        // The terminator needs a byte too, so the sum must stay below the capacity. A text that
        // does not fit is dropped whole, not cut.
        if (length + add >= capacity) return;
        // The container's own storage: its capacity was checked above.
        std::memcpy(const_cast<char *>(inPlace) + length, value, add + 1);
        // The direct copy bypasses RW_writeSource, so a change to an LV_PERCO_ variable has to be
        // reported here.
        if ((type == 5 || type == 10) && name != nullptr && std::strncmp(name, "LV_PERCO_", 9) == 0) PCO_setModified();
        return;
    }
    char destination[kTextSize];
    RW_readSource(destination, name, type);
    const size_t length = std::strlen(destination);
    // Here the text must fit both the destination and the local copy.
    if (length + add >= capacity || length + add >= sizeof destination) return;
    std::memcpy(destination + length, value, add + 1);
    writeResult(action, destination);
}

void removeAll(const RmaAction &action, const char *value) {
    char destination[kTextSize];
    RW_readSource(destination, textInfo(action.destination), action.destination.type);
    const size_t n = std::strlen(value);
    char *to = g_stream;
    for (const char *from = destination; *from != '\0';) {
        // An empty value would match at every position without moving forward, hence the length
        // test. The single pass does not look again at joined pieces: removing "ab" from "aabb"
        // leaves "ab".
        if (n > 0 && std::strncmp(from, value, n) == 0) {
            from += n;
            continue;
        }
        *to++ = *from++;
    }
    *to = '\0';
    writeResult(action, g_stream);
}

void removeLine(const RmaAction &action, const char *value) {
    int n = 0;
    // The value must start with a line number, otherwise the destination stays untouched.
    if (std::sscanf(value, "%d", &n) != 1) return;
    const char *inPlace = RW_getSourcePtr(textInfo(action.destination), action.destination.type);
    // Removing a line only shortens the text held in place.
    if (inPlace != nullptr) FV_removeItemAt(const_cast<char *>(inPlace), n);
}

// Reads and writes the source; the destination of the action plays no part.
void toggle(const RmaAction &action, const char *value) {
    if (value == nullptr) {
        log_append(0, "Toggle action failed!\n Src: \"%s\"\n", textOf(textInfo(action.source)));
        return;
    }
    // With two parameters the source switches between their literal texts, not between values read
    // from them. Any value other than the first, including a foreign one, becomes the first.
    if (action.paramCount == 2 && action.params != nullptr) {
        const char *first = textOf(textInfo(action.params[0]));
        const char *second = textOf(textInfo(action.params[1]));
        safe_strncpy(g_stream, std::strcmp(value, first) == 0 ? second : first, kTextSize);
    } else {
        // Starting at 1 makes unreadable text count as not zero: "0" turns into "1", anything else
        // into "0".
        int v = 1;
        const bool zero = std::sscanf(value, "%d", &v) == 1 && v == 0;
        std::strcpy(g_stream, zero ? "1" : "0");
    }
    RW_writeSource(g_stream, textInfo(action.source), action.source.type);
}

void operation(const RmaAction &action, const char *op) {
    const char *a = parameterValue(action, 0);
    if (op == nullptr || op[0] == '\0' || a == nullptr) return;
    // The operator name comes from the source and the operands from the parameters. The
    // destination's present value is passed along because BSET and BCLR change bits in it.
    AC_operate(op, a, parameterValue(action, 1), parameterValue(action, 2), valueOf(action.destination), g_stream);
    writeResult(action, g_stream);
}

void inheritFormat(const RmaAction &action) {
    // Without a parameter the low four bits are set. A parameter is taken as literal text,
    // hexadecimal after "0x" and decimal otherwise.
    unsigned mask = 15;
    const char *text = action.paramCount > 0 && action.params != nullptr ? textInfo(action.params[0]) : nullptr;
    if (text != nullptr) {
        if (text[0] == '0' && (text[1] == 'x' || text[1] == 'X'))
            mask = static_cast<unsigned>(std::strtoul(text + 2, nullptr, 16));
        else
            mask = static_cast<unsigned>(decimal(text));
    }
    TCR_inheritFormatFromSrc2Dest(textInfo(action.source), action.source.type, textInfo(action.destination),
                                  action.destination.type, mask);
}

void sleepFor(const char *value) {
    if (Pevrix.debug_level > 1) log_append(0, "DO_SLEEP %s ms\n", textOf(value));
    if (value == nullptr) return;
    char *end = nullptr;
    // Text without a number and negative times cause no sleep at all; digits followed by other
    // text are accepted.
    const long long ms = std::strtoll(value, &end, 10);
    if (end == value || ms < 0) return;
    // The walk keeps pointers into the page: the lock stays held, so the
    // sleep is short.
    SYS_Sleep(ms > kMaxSleepMs ? kMaxSleepMs : static_cast<uint32_t>(ms));
}

// The page transition a TEQINDEX write's first parameter asks for: "U",
// "D", "L" or "R", also after "S:", with what follows.
void slideMode(const RmaAction &action) {
    const char *first = parameterValue(action, 0);
    // Only writes to destination type 6 can carry a transition. In "S:L" the prefix is skipped and
    // the mode starts at "L".
    if (action.destination.type != 6 || first == nullptr || first[0] == '\0') return;
    const char *p = first;
    if (p[0] == 'S' && p[1] == ':') p += 2;
    if (*p == 'U' || *p == 'D' || *p == 'L' || *p == 'R') G_setSlideMode(p);
}

// Type 0 is treated as an absent source or destination.
bool needs(const RmaAction &action, bool source, bool destination) {
    return (!source || action.source.type != 0) && (!destination || action.destination.type != 0);
}

// Runs one action; 1 when it counts as done.
int run(VadObject *object, MPainter *painter, RmaAction &action, bool event) {
    // The first switch fetches and traces the value for the kinds that use one; the second does
    // the work. The value may be null, so each branch checks it or passes it to a helper that
    // does.
    const int kind = action.kind;
    const char *value = nullptr;
    switch (kind) {
    case K_WRITE:
    case K_INCREMENT:
    case K_APPEND:
    case K_REMOVE:
    case K_REMOVE_LINE:
    case K_OP:
    case K_SLEEP:
        // An action without a source or destination does nothing but still counts as done. This
        // covers K_OP and K_SLEEP as well, so both need a destination type.
        if (!needs(action, true, true)) return 1;
        value = valueOf(action.source);
        traceAction(action, event, value);
        break;
    case K_TOGGLE:
    case K_INHERIT_FORMAT:
        value = valueOf(action.source);
        traceAction(action, event, value);
        break;
    default: break;
    }
    switch (kind) {
    case K_WRITE:
        // For source type 4 the source text is handed to the file loader and the fetched value is
        // not used.
        if (action.source.type == 4) {
            RW_loadFileToDest(textInfo(action.destination), action.destination.type, textInfo(action.source));
        } else if (value != nullptr) {
            // Set before the write, so the transition is already chosen when the destination
            // changes.
            slideMode(action);
            // The value may live where the write goes: write a copy.
            const std::string copy(value);
            writeResult(action, copy.c_str());
        }
        return 1;
    case K_UPLOAD:
        if (Pevrix.debug_level > 1) log_append(0, "DOWNLOADSOURCE\n", nullptr);
        if (useRemoteFileServer != 0) SRVR_uploadFile(textInfo(action.source));
        return 1;
    case K_BEEP: SYS_Beep(); return 0;
    case K_INCREMENT:
        if (value != nullptr) increment(action, value);
        return 1;
    case K_APPEND:
        if (value != nullptr) append(action, value);
        return 1;
    case K_REMOVE:
        if (value != nullptr) removeAll(action, value);
        return 1;
    case K_REMOVE_LINE:
        if (value != nullptr) removeLine(action, value);
        return 1;
    case K_TOGGLE: toggle(action, value); return 1;
    case K_OP:
        if (action.paramCount >= 1) operation(action, value);
        return 1;
    // These kinds count as done although nothing is carried out for them here.
    case 27:
    case 41: return 1;
    case K_X:
    case K_Y:
    case K_W:
    case K_H:
        // The painter's geometry is written as a decimal number. These kinds return 0, so they do
        // not raise the count even when the write took place.
        if (action.destination.type != 0 && painter != nullptr) {
            const int v = kind == K_X ? painter->x : kind == K_Y ? painter->y : kind == K_W ? painter->width : painter->height;
            printInt(g_stream, v);
            writeResult(action, g_stream);
        }
        return 0;
    case K_INHERIT_FORMAT:
        if (action.source.type != 0) inheritFormat(action);
        return 1;
    case K_SLEEP: sleepFor(value); return 1;
    case K_SELECT:
    case K_POINT:
        if (object != nullptr) {
            if (kind == K_SELECT)
                MH_selectObjectWithCoord(object->x, object->y);
            else
                MH_pointObjectWithCoord(object->x, object->y);
        }
        return 1;
    case K_CLOSE_MSGBOX:
        clearMessageNr();
        VM_closeMsgBoxView();
        return 1;
    // Known kinds with no work here; listing them keeps them out of the unknown-type report below.
    case 0: case 3: case 4: case 22: case 23: case 24: case 25: case 36: case 39: case 45: case 47: case 48: case 49:
        return 0;
    default:
        if (mayReport(M_UNKNOWN_KIND)) log_append_int(0, "Unknown action type: %d!\n", kind);
        return 0;
    }
}

int execute(VadObject *object, MPainter *painter, RmaAction *action, int *counter, bool event) {
    int ignored = 0;
    if (counter == nullptr) counter = &ignored;
    // Clears the previous action's result, so an action that produces nothing cannot pass on old
    // text.
    std::memset(g_stream, 0, kTextSize);
    // The count is added to the caller's counter, so the total can run over several actions; the
    // return value is that total and not this action's share.
    if (action != nullptr) *counter += run(object, painter, *action, event);
    return *counter;
}

} // namespace

int AC_executeActionBtnP(VadObject *object, MPainter *painter, RmaAction *action, int *counter) {
    // The flag is raised only while the action runs, so code reached from it can tell that a
    // painter started it.
    Pevrix.painterActionFlag = 1;
    const int count = execute(object, painter, action, counter, false);
    Pevrix.painterActionFlag = 0;
    return count;
}

int AC_executeActionEventP(VadObject *object, MPainter *painter, RmaAction *action, int *counter) {
    // Invalid entries are switched off while an event action runs. Afterwards the setting is 1
    // whatever it was before.
    TCR_setInvalidEntryEnabled(0);
    const int count = execute(object, painter, action, counter, true);
    TCR_setInvalidEntryEnabled(1);
    return count;
}

int AC_isDisabled(const VadObject *object, const RmaAction *actions, int count) {
    // A disabled object decides the answer before any condition is evaluated; a null object skips
    // this test. Otherwise one action of kind 15 or 20 with a true condition is enough, and an
    // empty list gives 0.
    if (object != nullptr && OB_isEnabled(object->index) == 0) return 1;
    for (int i = 0; i < count && actions != nullptr; ++i)
        if ((actions[i].kind == 15 || actions[i].kind == 20) && CO_evaluateLogicCondition(&actions[i].condition) != 0)
            return 1;
    return 0;
}
