/*
 * Keeps a record per symbol, holding its formatted name and a ';'-separated parameter text, and
 * uses it to turn raw values into display text and typed entries back into raw values. A file
 * parse or TCR_addHashContentForCodesys fills two hash indexes over the same records, by symbol
 * and by formatted name. For display, TCR_readFormatedPPO scales, then formats. For entry,
 * TCR_writeFormatedPPOValue checks the scaled limits, undoes the scaling, then strips the format
 * and checks the raw limits. Many helpers answer pointers into small rotating buffers, so a result
 * must be copied before further calls.
 */
#include "editor/runtime/tcrif.h"

#include "common/stringcmp.h"
#include "common/udatime.h"
#include "common/uhash.h"
#include "editor/base/korvidlink.h"
#include "editor/base/logger.h"
#include "editor/base/main.h"
#include "editor/base/mutil.h"
#include "editor/codesys/codesys.h"
#include "editor/runtime/container.h"
#include "editor/runtime/htmlif.h"
#include "editor/runtime/langres.h"
#include "editor/runtime/ppolist.h"
#include "editor/runtime/readwrite.h"
#include "editor/runtime/teqif.h"
#include "editor/runtime/viewmanager.h"

#include <cctype>
#include <cinttypes>
#include <climits>
#include <clocale>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <locale.h>

// Gates the scaling fields: below 4 scalingField answers null, so factor 1 and offset 0 apply.
// Each parse resets it to 0 before the header lines are read.
int32_t tcr_version;
// Selects where the scaling fields lie in the parameter text: 22 moves them eight places further,
// any other type leaves them at 5 to 8.
int32_t tcr_type = 1;
// 1 raises a refused entry as an error with the message box flag; 0 only writes it to the log. The
// entry is refused in both cases.
uint32_t tcr_invalidEntryEnabled = 1;

namespace {

// Size that every value buffer passed in for formatting or entry must have: results are written
// back in place with this bound, whatever the length of the text that came in.
constexpr int kValueSize = 256;
// Slots of each index when records arrive through TCR_addHashContentForCodesys without a parsed
// file, where no entry count is known beforehand.
constexpr uint32_t kConverterSlots = 20000;
constexpr int kLineSize = 1024;

// Both indexes point at the same records. They are created and dropped together, so either both
// are set or both are null.
HshTable *g_bySymbol;
HshTable *g_byMarker;
// While set, TCR_outOfRange shows "****" instead of the typed value. It stays set until
// TCR_maskNextValue(0).
bool g_maskValue;
// Set while TCR_checkMinMaxPPO orders the limit variables, so a nested call returns at once
// instead of recursing.
bool g_checkingMinMax;

// --- Numbers: the C locale and the device's widths ------------------------------------

locale_t cLocale() {
    // Created once on first use and kept for the life of the process, because printC and
    // readDouble need it for each number.
    static locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return c;
}

// printf in the C locale, always terminated within size bytes.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
void printC(char *out, size_t size, const char *format, ...) {
    // uselocale changes only the calling thread. The previous locale must be put back before
    // returning, or later output of this thread would lose its own decimal separator.
    const locale_t previous = uselocale(cLocale());
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(out, size, format, args);
    va_end(args);
    uselocale(previous);
    if (n < 0 && size > 0) out[0] = '\0';
}
#pragma GCC diagnostic pop

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

// As "%lld" reads (blanks, a sign, digits, anything after), within
// [low, high]; a number outside it is none.
bool readSigned(const char *text, int64_t low, int64_t high, int64_t *value) {
    if (text == nullptr) return false;
    const char *p = text;
    while (isBlank(*p)) ++p;
    bool negative = false;
    if (*p == '+' || *p == '-') negative = *p++ == '-';
    if (*p < '0' || *p > '9') return false;
    uint64_t magnitude = 0;
    bool tooLarge = false;
    for (; *p >= '0' && *p <= '9'; ++p) {
        // The margin of 9 covers the largest next digit, so the multiplication below cannot wrap.
        // A number caught here is far beyond the int64 range anyway.
        if (magnitude > (UINT64_MAX - 9) / 10) tooLarge = true;
        if (!tooLarge) magnitude = magnitude * 10 + static_cast<uint64_t>(*p - '0');
    }
    if (tooLarge) return false;
    if (negative) {
        // The negative side reaches one further than the positive one: 9223372036854775808 is
        // accepted with a minus sign and refused without it.
        if (magnitude > static_cast<uint64_t>(INT64_MAX) + 1) return false;
        // INT64_MIN is chosen by hand, because its magnitude does not fit int64_t and could not be
        // negated after the cast.
        const int64_t v = magnitude == static_cast<uint64_t>(INT64_MAX) + 1 ? INT64_MIN : -static_cast<int64_t>(magnitude);
        if (v < low) return false;
        *value = v;
        return true;
    }
    if (magnitude > static_cast<uint64_t>(high)) return false;
    *value = static_cast<int64_t>(magnitude);
    return true;
}

// As "%llu" reads: a minus sign is refused rather than wrapped.
bool readUnsigned(const char *text, uint64_t high, uint64_t *value) {
    if (text == nullptr) return false;
    const char *p = text;
    while (isBlank(*p)) ++p;
    if (*p == '+') ++p;
    if (*p < '0' || *p > '9') return false;
    uint64_t v = 0;
    for (; *p >= '0' && *p <= '9'; ++p) {
        // Tests v * 10 + digit against the 64-bit limit without computing it: 18446744073709551615
        // still passes, one more is refused.
        if (v > (UINT64_MAX - static_cast<uint64_t>(*p - '0')) / 10) return false;
        v = v * 10 + static_cast<uint64_t>(*p - '0');
    }
    if (v > high) return false;
    *value = v;
    return true;
}

// As "%x" reads, 32 bits.
bool readHex(const char *text, uint32_t *value) {
    if (text == nullptr) return false;
    const char *p = text;
    while (isBlank(*p)) ++p;
    // The "0x" is skipped only when a hex digit follows. For "0xZ" the leading 0 is read as the
    // number and the rest is left over.
    if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X') && std::isxdigit(static_cast<unsigned char>(p[2])) != 0) p += 2;
    if (std::isxdigit(static_cast<unsigned char>(*p)) == 0) return false;
    uint64_t v = 0;
    for (; std::isxdigit(static_cast<unsigned char>(*p)) != 0; ++p) {
        const int c = std::tolower(static_cast<unsigned char>(*p));
        v = v * 16 + static_cast<uint64_t>(c <= '9' ? c - '0' : c - 'a' + 10);
        // Checked after each digit, so v never exceeds 32 bits before the next multiplication by
        // 16 and the 64-bit sum cannot wrap.
        if (v > UINT32_MAX) return false;
    }
    *value = static_cast<uint32_t>(v);
    return true;
}

bool readInt32(const char *text, int64_t *value) { return readSigned(text, INT32_MIN, INT32_MAX, value); }

// As "%lf" reads; NaN and infinity are no number. *end (optional) after it.
bool readDouble(const char *text, double *value, const char **end = nullptr) {
    if (text == nullptr) return false;
    char *stop = nullptr;
    const double v = strtod_l(text, &stop, cLocale());
    // stop equal to text means that nothing was read. Text after the number is accepted, which
    // lets callers pass a field pointer that runs on past its ';'.
    if (stop == text || !std::isfinite(v)) return false;
    *value = v;
    if (end != nullptr) *end = stop;
    return true;
}

// The whole text is one number (blanks around it allowed).
bool readWholeDouble(const char *text, double *value) {
    const char *end = nullptr;
    if (!readDouble(text, value, &end)) return false;
    while (isBlank(*end)) ++end;
    return *end == '\0';
}

// "%G" keeps six significant digits and switches to an exponent for large numbers: 1234567 becomes
// "1.23457E+06".
void writeG(char *value, double x) { printC(value, kValueSize, "%G", x); }

bool startsWith(const char *text, const char *prefix) { return text != nullptr && prefixicmp(prefix, text) != 0; }
bool startsWithCs(const char *text, const char *prefix) { return text != nullptr && prefixcmp(prefix, text) != 0; }

// Texts that can stand in a value's place instead of a number. The integer formats leave them as
// they are and answer 0; clock and date formats show "xx" groups instead.
bool isErrorText(const char *value) {
    return std::strcmp(value, "syntax error in tag") == 0 || std::strcmp(value, "Not available") == 0;
}

// A limit text: null, empty and " " are no limit.
bool present(const char *limit) { return limit != nullptr && limit[0] != '\0' && std::strcmp(limit, " ") != 0; }

// --- Rotating buffers ---------------------------------------------------------------------

char *nextField() {
    // One ring shared by fieldCopy, TCR_getParamField, TCR_resolvePPO, displayLimit and
    // util_modifyStringLength. A result is overwritten by the fifth later request from any of
    // them, so code that holds several fields copies them into locals.
    static char fields[5][kValueSize];
    static int next;
    next = (next + 1) % 5;
    return fields[next];
}

// A separate ring for TCR_getUnformatedValue, so its results do not use up field buffers. Four
// results can be held at once; the buffers have 32 bytes, enough for a 32-bit number.
char *nextNumber() {
    static char numbers[4][32];
    static int next;
    next = (next + 1) % 4;
    return numbers[next];
}

// A field of the pointer form copied up to its ';'.
const char *fieldCopy(const char *field) {
    if (field == nullptr) return nullptr;
    char *out = nextField();
    size_t n = std::strcspn(field, ";");
    // A longer field is cut to 255 bytes so that the terminator still fits.
    if (n >= kValueSize) n = kValueSize - 1;
    std::memcpy(out, field, n);
    out[n] = '\0';
    return out;
}

// --- Indexes ------------------------------------------------------------------------------

// Heap 2 hands out 4-byte steps; records and tables of pointers want their
// own alignment on 64-bit hosts.
void *allocRecord2(size_t size) {
    // Uses the stricter of the two alignments, since the same allocator serves the hash tables and
    // the records.
    constexpr size_t align = alignof(HshSlot) > alignof(TcrRecord) ? alignof(HshSlot) : alignof(TcrRecord);
    // The extra align bytes leave room to move the start up. With an alignment of 8, a block at an
    // address ending in 4 starts 4 bytes later. The raw address is not kept, so the result must
    // not be handed back to a heap function that expects it.
    auto *raw = static_cast<unsigned char *>(MU_alloc2(size + align));
    if (raw == nullptr) return nullptr;
    const uintptr_t at = (reinterpret_cast<uintptr_t>(raw) + align - 1) & ~(uintptr_t{align} - 1);
    return reinterpret_cast<void *>(at);
}

char *copy2(const char *text) {
    const size_t n = std::strlen(text);
    auto *out = static_cast<char *>(MU_alloc2(n + 1));
    if (out != nullptr) std::memcpy(out, text, n + 1);
    return out;
}

// Creates both tables or neither: when the second fails, the first is forgotten, so the null tests
// in the lookups hold for the pair.
bool createIndexes(uint32_t slots) {
    g_bySymbol = HSH_init(slots, allocRecord2);
    g_byMarker = g_bySymbol != nullptr ? HSH_init(slots, allocRecord2) : nullptr;
    if (g_byMarker == nullptr) {
        g_bySymbol = nullptr;
        return false;
    }
    return true;
}

// Copies all three texts into heap 2, because the parser passes pointers into a line buffer that
// the next read overwrites. Null on lack of memory; what was allocated until then is not handed
// back here.
TcrRecord *createRecord(const char *symbol, const char *formattedName, const char *param) {
    auto *record = static_cast<TcrRecord *>(allocRecord2(sizeof(TcrRecord)));
    if (record == nullptr) return nullptr;
    record->symbol = copy2(symbol);
    if (record->symbol == nullptr) return nullptr;
    // Without a name of its own the record answers to its symbol in both indexes. Both members
    // then share one string, so neither may be changed or released on its own.
    if (formattedName == nullptr || formattedName[0] == '\0' || std::strcmp(formattedName, symbol) == 0)
        record->formattedName = record->symbol;
    else
        record->formattedName = copy2(formattedName);
    record->param = copy2(param != nullptr ? param : "");
    if (record->formattedName == nullptr || record->param == nullptr) return nullptr;
    return record;
}

// Enters the record in both indexes; a later record of a known key replaces
// the earlier one there. False when a table refuses it.
bool enterRecord(TcrRecord *record, bool *markerRefused) {
    *markerRefused = false;
    // Replacing works on the slot, not on the old record, which stays in memory unchanged for
    // anyone still holding its address.
    void *known = HSH_lookup(g_bySymbol, record->symbol);
    if (known != nullptr) {
        // The table keeps values in place: overwrite the slot's value.
        const uint32_t slots = g_bySymbol->slotCount;
        for (uint32_t i = 0; i < slots; ++i)
            if (g_bySymbol->slots[i].used != 0 && g_bySymbol->slots[i].value == known &&
                std::strcmp(g_bySymbol->slots[i].key, record->symbol) == 0)
                g_bySymbol->slots[i].value = record;
    } else if (HSH_add(g_bySymbol, record->symbol, record) == nullptr) {
        return false;
    }
    // Two symbols may carry the same formatted name. Each keeps its own entry in the symbol index,
    // while the marker index answers the record entered last.
    void *knownMarker = HSH_lookup(g_byMarker, record->formattedName);
    if (knownMarker != nullptr) {
        for (uint32_t i = 0; i < g_byMarker->slotCount; ++i)
            if (g_byMarker->slots[i].used != 0 && g_byMarker->slots[i].value == knownMarker &&
                std::strcmp(g_byMarker->slots[i].key, record->formattedName) == 0)
                g_byMarker->slots[i].value = record;
    } else if (HSH_add(g_byMarker, record->formattedName, record) == nullptr) {
        *markerRefused = true;
        // The symbol entry made above stays. The flag lets the caller tell this case from a
        // refused symbol, which it reports as an error.
        return false;
    }
    return true;
}

// --- File reading -------------------------------------------------------------------------

bool isNLine(const char *line) { return prefixcmp("#!-- N = ", line) != 0; }

// The offsets 15 and 12 are the lengths of the two prefixes. A line whose number cannot be read
// leaves the global as it was.
void readHeader(const char *line) {
    int64_t v = 0;
    if (prefixicmp("#!-- VERSION = ", line) != 0 && readInt32(line + 15, &v)) tcr_version = static_cast<int32_t>(v);
    if (prefixicmp("#!-- TYPE = ", line) != 0 && readInt32(line + 12, &v)) tcr_type = static_cast<int32_t>(v);
}

// Symbol, formatted name and parameter text of an entry line (cut in
// place); false when the line has no formatted name.
bool splitEntry(char *line, char **symbol, char **formattedName, char **param) {
    // "Motor;M100 ;0;100;dec.1;mm" gives the symbol "Motor", the name "M100" and the parameter
    // text "0;100;dec.1;mm", whose fields 0 to 3 are minimum, maximum, format and unit. With no
    // second ';' the parameter text is empty.
    char *first = std::strchr(line, ';');
    if (first == nullptr) return false;
    *first = '\0';
    char *name = first + 1;
    char *second = std::strchr(name, ';');
    if (second != nullptr) {
        *second = '\0';
        *param = second + 1;
    } else {
        *param = name + std::strlen(name);
    }
    const size_t n = std::strlen(name);
    // One trailing blank is dropped, so a name that consists of a single blank counts as missing.
    if (n > 0 && name[n - 1] == ' ') name[n - 1] = '\0';
    if (name[0] == '\0') return false;
    *symbol = line;
    *formattedName = name;
    return true;
}

// --- Messages -------------------------------------------------------------------------------

const char *translated(const char *key) {
    // The English key doubles as the text shown when no entry exists for it, so a message is never
    // empty.
    const char *text = HT_readValPtr(key);
    return text != nullptr ? text : key;
}

// Sets the message box flag and the container before the error text is appended. The three message
// functions call it only while tcr_invalidEntryEnabled is set.
void markRefused() {
    VM_setMsgBoxErrorFlag(2);
    HT_directWriteContainer("LV_ERRORTYPE", "1");
}

// --- Entry helpers ----------------------------------------------------------------------------

struct Check {
    // Collects the verdict over several checks. Both methods send their message at once, and
    // refused stays set, so a later passing check cannot undo it.
    bool refused = false;
    void invalid() {
        refused = true;
        TCR_invalidEntry();
    }
    void outOfRange(const char *value, const char *min, const char *max) {
        refused = true;
        TCR_outOfRange(value, min, max);
    }
};

// Integer entry of a width: no number invalid; limits of the same width.
void checkSigned(Check &check, const char *value, const char *min, const char *max, int64_t low, int64_t high) {
    // A value outside [low, high] counts as no number and is reported as invalid, not as out of
    // range. That second message is kept for the limits of the record.
    int64_t v = 0;
    if (!readSigned(value, low, high, &v)) {
        check.invalid();
        return;
    }
    int64_t limit = 0;
    // A limit that cannot be read in the same width is skipped like a missing one. limit is reused
    // for both sides, which works because each read succeeds before its comparison.
    if ((present(min) && readSigned(min, low, high, &limit) && v < limit) ||
        (present(max) && readSigned(max, low, high, &limit) && v > limit))
        check.outOfRange(value, min, max);
}

void checkUnsigned(Check &check, const char *value, const char *min, const char *max, uint64_t high) {
    uint64_t v = 0;
    if (!readUnsigned(value, high, &v)) {
        check.invalid();
        return;
    }
    uint64_t limit = 0;
    if ((present(min) && readUnsigned(min, high, &limit) && v < limit) ||
        (present(max) && readUnsigned(max, high, &limit) && v > limit))
        check.outOfRange(value, min, max);
}

// Takes the value already parsed in v; the text is only passed on for the message, so the operator
// sees what was typed.
void checkDouble(Check &check, const char *value, double v, const char *min, const char *max) {
    double limit = 0;
    if ((present(min) && readDouble(min, &limit) && v < limit) || (present(max) && readDouble(max, &limit) && v > limit))
        check.outOfRange(value, min, max);
}

// Counts the bytes that are not UTF-8 continuation bytes (binary 10xxxxxx): "né" has three bytes
// and counts as 2.
size_t utf8Length(const char *text) {
    size_t n = 0;
    for (const char *p = text; *p != '\0'; ++p)
        if ((static_cast<unsigned char>(*p) & 0xC0) != 0x80) ++n;
    return n;
}

// Cuts at the first byte of the character after the last allowed one, so a multi-byte character is
// never split. A shorter text is left alone.
void cutUtf8(char *text, size_t characters) {
    size_t n = 0;
    for (char *p = text; *p != '\0'; ++p) {
        if ((static_cast<unsigned char>(*p) & 0xC0) != 0x80) {
            if (n == characters) {
                *p = '\0';
                return;
            }
            ++n;
        }
    }
}

// Stops at the terminator, since '\0' is below '0'. Callers can therefore ask for more digits than
// the text has without reading past its end.
bool digits(const char *p, int n) {
    for (int i = 0; i < n; ++i)
        if (p[i] < '0' || p[i] > '9') return false;
    return true;
}

// No check of its own: callers must have passed the same range through digits() first.
int num(const char *p, int n) {
    int v = 0;
    for (int i = 0; i < n; ++i) v = v * 10 + (p[i] - '0');
    return v;
}

// "[H]H<sep>MM" with one or two hour digits, or the minutes part alone:
// the hours, the position after the minutes and the separator used.
bool readHoursMinutes(const char *text, const char *separators, int *hours, int *minutes, const char **rest,
                      char *separator) {
    // Two hour digits are tried before one. The outputs are written only on a match, but a match
    // says nothing about what follows the minutes; the caller must test *rest.
    for (int h = 2; h >= 1; --h) {
        // The test for '\0' is needed because strchr also finds the terminator of the separator
        // list and would take the end of the text for a separator.
        if (digits(text, h) && text[h] != '\0' && std::strchr(separators, text[h]) != nullptr && digits(text + h + 1, 2)) {
            *hours = num(text, h);
            *separator = text[h];
            *minutes = num(text + h + 1, 2);
            *rest = text + h + 3;
            return true;
        }
    }
    return false;
}

// Accepts a clock entry and rewrites it as bare digits: "1:02:03" becomes "010203", and without
// seconds "7h30" becomes "0730". Limits are given in that same digit form. False means the value
// was left as typed.
bool checkClock(Check &check, char *value, const char *min, const char *max, bool withSeconds) {
    int h = 0, m = 0, s = 0;
    const char *rest = nullptr;
    char sep = 0;
    const char *separators = withSeconds ? ":.- " : ":hH.- ";
    bool matched = false;
    if (withSeconds) {
        if (readHoursMinutes(value, separators, &h, &m, &rest, &sep) && *rest == sep && digits(rest + 1, 2) &&
            rest[3] == '\0') {
            s = num(rest + 1, 2);
            matched = true;
        } else if (digits(value, 2) && value[2] != '\0' && std::strchr(separators, value[2]) != nullptr &&
                   digits(value + 3, 2) && value[5] == '\0') {
            // Reset is needed: for "05:30" the first test has already stored 5 hours and 30
            // minutes before it failed on the missing seconds. Here the text means 5 minutes 30
            // seconds and becomes "000530".
            h = 0;
            m = num(value, 2);
            s = num(value + 3, 2);
            matched = true;
        }
    } else {
        if (readHoursMinutes(value, separators, &h, &m, &rest, &sep) && *rest == '\0') {
            matched = true;
        } else if (digits(value, 2) && value[2] == '\0') {
            // Two digits alone are minutes: "45" becomes "0045".
            m = num(value, 2);
            matched = true;
        }
    }
    if (!matched) {
        check.invalid();
        return false;
    }
    // The 23:59:59 bounds apply only when a limit is missing. With both limits present, they alone
    // decide how far the entry may go.
    const bool defaultCheck = !present(min) || !present(max);
    if (defaultCheck && (h > 23 || m > 59 || s > 59)) {
        check.refused = true;
        TCR_outOfDefaultRange();
        return false;
    }
    char raw[16];
    if (withSeconds)
        std::snprintf(raw, sizeof raw, "%2.2d%2.2d%2.2d", h, m, s);
    else
        std::snprintf(raw, sizeof raw, "%2.2d%2.2d", h, m);
    // Compared as a count of seconds or minutes: with the minimum "080000" (28800) the entry
    // 7:59:59 gives 28799 and is out of range.
    const int ofDay = withSeconds ? getSeconds(raw, 0) : getMinutes(raw, 0);
    if (present(min)) {
        const int low = withSeconds ? getSeconds(min, 0) : getMinutes(min, 0);
        // A limit that does not start with the needed digits yields -1 and is ignored.
        if (low >= 0 && ofDay < low) check.outOfRange(value, min, max);
    }
    if (present(max)) {
        const int high = withSeconds ? getSeconds(max, 0) : getMinutes(max, 0);
        if (high >= 0 && ofDay > high) check.outOfRange(value, min, max);
    }
    // Comes after the limit checks, so their messages show the text as typed and not the digit
    // form.
    safe_strncpy(value, raw, kValueSize);
    return true;
}

// Valid for months 1 to 12 only; checkDate tests the month first. February has 29 days here
// whatever the year.
int daysIn(int month) {
    static const int days[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return days[month - 1];
}

void checkDate(Check &check, char *value, const char *min, const char *max, bool withYear) {
    const char *separators = " -./";
    int day = 0;
    const char *p = nullptr;
    // Finds a day of two digits, else of one, and leaves p on the separator. p stays null when
    // neither form fits.
    for (int d = 2; d >= 1 && p == nullptr; --d)
        if (digits(value, d) && value[d] != '\0' && std::strchr(separators, value[d]) != nullptr) {
            day = num(value, d);
            p = value + d;
        }
    int month = 0, year = 0;
    bool matched = false;
    if (p != nullptr && digits(p + 1, 2)) {
        month = num(p + 1, 2);
        // With a year the second separator must equal the first, so "24-12.25" is refused.
        if (withYear)
            matched = p[3] == p[0] && digits(p + 4, 2) && p[6] == '\0';
        else
            matched = p[3] == '\0';
        if (withYear && matched) year = num(p + 4, 2);
    }
    // The month test stands before daysIn, which would index outside its table for month 0 or 13.
    if (!matched || month < 1 || month > 12 || day < 1 || day > daysIn(month)) {
        check.invalid();
        return;
    }
    char raw[16];
    // Year first, then month and day, so that numeric order is date order: "24.12.25" becomes
    // "251224", and "5.03" without a year becomes "0305".
    if (withYear)
        std::snprintf(raw, sizeof raw, "%2.2d%2.2d%2.2d", year, month, day);
    else
        std::snprintf(raw, sizeof raw, "%2.2d%2.2d", month, day);
    safe_strncpy(value, raw, kValueSize);
    const double v = std::atof(raw);
    double limit = 0;
    // A limit below 1, such as "000000", counts as no limit.
    if ((present(min) && readDouble(min, &limit) && limit >= 1 && v < limit) ||
        (present(max) && readDouble(max, &limit) && limit >= 1 && v > limit))
        check.outOfRange(value, min, max);
}

// "ADD%lf:GAIN%lf" and its halves; false when the word holds no number.
bool readAddGain(const char *format, double *add, double *gain) {
    *add = 0;
    *gain = 1;
    // The search starts at the second character, so an empty word has to be excluded first.
    const char *colon = format[0] != '\0' ? std::strchr(format + 1, ':') : nullptr;
    if (colon != nullptr && startsWithCs(format, "ADD")) {
        if (!readDouble(format + 3, add)) return false;
        // "ADD10:GAIN2" gives add 10 and gain 2. When the number after GAIN cannot be read, gain
        // keeps its 1.
        if (prefixcmp("GAIN", colon + 1) != 0) readDouble(colon + 5, gain);
        return true;
    }
    if (startsWithCs(format, "ADD")) return readDouble(format + 3, add);
    if (startsWithCs(format, "GAIN")) return readDouble(format + 4, gain);
    return false;
}

// Reads the layout number behind a prefix of skip characters: "time_24" with 5 gives 24. A word
// without a number gives layout 0.
int layoutOf(const char *format, int skip) {
    int64_t v = 0;
    return readInt32(format + skip, &v) ? static_cast<int>(v) : 0;
}

// The "dec." tail of an entry.
void decimalTail(Check &check, char *value, const char *format, const char *min, const char *max, int rangeOnly,
                 bool *done) {
    *done = false;
    // For a range check alone the typed decimal is compared with the limits as it stands, and
    // value is not rewritten. *done tells the caller to check nothing more.
    if (rangeOnly != 0 && startsWith(format, "dec.")) {
        double v = 0;
        if (!readDouble(value, &v)) {
            check.invalid();
            *done = true;
            return;
        }
        checkDouble(check, value, v, min, max);
        *done = true;
        return;
    }
    if (startsWith(format, "int2hex")) {
        const char *p = value;
        // Skips the "H " that TCR_formatString puts before hex values, so a displayed text can be
        // entered again: "H 1F" becomes "31".
        if ((p[0] == 'h' || p[0] == 'H') && p[1] == ' ') p += 2;
        uint32_t v = 0;
        if (!readHex(p, &v)) {
            check.invalid();
            *done = true;
            return;
        }
        printC(value, kValueSize, "%" PRIu32, v);
    } else if (startsWith(format, "dec.")) {
        int64_t places = 0;
        // At most 255 places, and 0 when the number is missing or larger, in which case the entry
        // just loses its decimals.
        if (!readSigned(format + 4, 0, kValueSize - 1, &places)) places = 0;
        char shifted[kValueSize];
        const char *dot = std::strchr(value, '.');
        // Moves the point by text and not by arithmetic, so no rounding occurs. With two places
        // "12.5" becomes "1250", "7" becomes "700" and "12.345" becomes "1234"; surplus decimals
        // are dropped.
        size_t n = dot != nullptr ? static_cast<size_t>(dot - value) : std::strlen(value);
        if (n >= kValueSize) n = kValueSize - 1;
        std::memcpy(shifted, value, n);
        const char *after = dot != nullptr ? dot + 1 : "";
        for (int64_t i = 0; i < places && n < kValueSize - 1; ++i) {
            if (*after != '\0')
                shifted[n++] = *after++;
            else
                shifted[n++] = '0';
        }
        shifted[n] = '\0';
        safe_strncpy(value, shifted, kValueSize);
    }
    if (rangeOnly != 0) {
        *done = true;
        return;
    }
}

} // namespace

// --- Records and lookups --------------------------------------------------------------------

int TCR_parseTcrFile(const char *path) {
    // The old indexes go first, so after a failed open no record of the previous project can still
    // be found.
    TCR_reset();
    tcr_version = 0;
    // Only the default; a TYPE line in the file header overrides it.
    tcr_type = Pevrix.TargetTypeNr == 107 ? 22 : 1;
    if (path == nullptr || path[0] == '\0') return 0;
    if (Pevrix.debug_level == 1) log_append(0, "Open TCR File: %s\n", path);
    int handle = Korvid_fileOpen(path, "rt");
    if (handle < 1) {
        err_append(0, "Failed to open: '%s'\n", path);
        return 0;
    }
    auto *line = static_cast<char *>(MU_alloc2(kLineSize));
    if (line == nullptr) {
        Korvid_fileClose(handle);
        return -1;
    }
    // First pass: the entries that the second pass will read (those after
    // the N line when there is one), whatever the N line claims.
    uint32_t count = 0;
    bool sawN = false;
    // Sizes the tables before anything is stored. Headers are read in this pass only, and the
    // second pass skips them.
    for (int eof = 0; eof == 0;) {
        const int n = Korvid_fileReadln(line, kLineSize, handle, &eof);
        if (n <= 2) continue;
        if (line[0] == '#' && line[1] == '!') {
            // After the N line other "#!" lines are passed over, so a VERSION or TYPE line there
            // has no effect.
            if (sawN) continue;
            if (isNLine(line)) {
                sawN = true;
                // Lines counted before the N line are not entries; the second pass skips them as
                // well.
                count = 0;
            } else {
                readHeader(line);
            }
            continue;
        }
        // The cap keeps count * 2 below from wrapping in 32 bits.
        if (count < UINT32_MAX / 2) ++count;
    }
    Korvid_fileClose(handle);
    // Twice as many slots as entries, so the tables stay at most half full, and at least 2 for a
    // file without entries. From here on the lookups find a table, though still an empty one.
    if (!createIndexes(count * 2 < 2 ? 2 : count * 2)) return -1;
    handle = Korvid_fileOpen(path, "rt");
    if (handle < 1) {
        err_append(0, "Failed to open: '%s'\n", path);
        return 0;
    }
    // A file without an N line has its entries from the first line on.
    bool entries = !sawN;
    for (int eof = 0; eof == 0;) {
        const int n = Korvid_fileReadln(line, kLineSize, handle, &eof);
        if (n <= 0) continue;
        if (line[0] == '#' && line[1] == '!') {
            if (!entries && isNLine(line)) entries = true;
            continue;
        }
        if (!entries) continue;
        char *symbol = nullptr, *name = nullptr, *param = nullptr;
        if (!splitEntry(line, &symbol, &name, &param)) continue;
        TcrRecord *record = createRecord(symbol, name, param);
        if (record == nullptr) {
            err_append(0, "TCR: Out of memroy!\n", nullptr);
            // Records entered so far stay usable, and the result is still 0: -1 is answered only
            // when the line buffer or the tables cannot be allocated.
            break;
        }
        bool markerRefused = false;
        if (!enterRecord(record, &markerRefused)) {
            if (!markerRefused) err_append(0, "Failed to add TCR entry \"%s\"", symbol);
            break;
        }
    }
    Korvid_fileClose(handle);
    return 0;
}

// Only forgets the tables; records and strings remain in heap 2. Record pointers taken earlier are
// no longer reachable through a lookup.
void TCR_reset(void) {
    g_bySymbol = nullptr;
    g_byMarker = nullptr;
}

// Adds a record on demand. Unlike the file parse, the first record of a symbol wins: a known
// symbol answers its existing record and the new name and parameters are ignored. Without a
// formatted name it acts as a plain lookup and may answer null.
TcrRecord *TCR_addHashContentForCodesys(const char *symbol, const char *formattedName, const char *parameterText,
                                        int arrayIndex) {
    if (symbol == nullptr) return nullptr;
    // Only when no file has been parsed; otherwise the new record joins the tables sized for that
    // file.
    if (g_bySymbol == nullptr && !createIndexes(kConverterSlots)) return nullptr;
    char name[kValueSize];
    safe_strncpy(name, symbol, sizeof name);
    // The lookup key is the name without its leading point and blanks, while the export below
    // receives the symbol as it was passed.
    CDS_removeLeadingPoint(name);
    str_removeBlank(name);
    auto *record = static_cast<TcrRecord *>(HSH_lookup(g_bySymbol, name));
    if (record == nullptr && formattedName != nullptr && formattedName[0] != '\0') {
        record = createRecord(name, formattedName, parameterText);
        if (record == nullptr) return nullptr;
        if (HSH_add(g_bySymbol, record->symbol, record) == nullptr) {
            err_append(0, "Failed to add entry in TCR for symbol name \"%s\"", name);
            return nullptr;
        }
        // A formatted name that is already taken keeps its first record; the new one is then found
        // by its symbol only.
        if (HSH_lookup(g_byMarker, record->formattedName) == nullptr &&
            HSH_add(g_byMarker, record->formattedName, record) == nullptr) {
            err_append(0, "Failed to add entry in TCR for address \"%s\"", record->formattedName);
            return nullptr;
        }
    }
    // Runs for known symbols too, so the export list sees each call that gets this far and not
    // just new records.
    if (Pevrix.export_en != 0) CDS_EXPORT_appendToTCRList(symbol, formattedName, parameterText, arrayIndex);
    return record;
}

const char *TCR_getSymbolName(const TcrRecord *record) { return record != nullptr ? record->symbol : nullptr; }
const char *TCR_getFormatedName(const TcrRecord *record) {
    return record != nullptr ? record->formattedName : nullptr;
}
const char *TCR_getParam(const TcrRecord *record) { return record != nullptr ? record->param : nullptr; }

// Null until HT_isInitialized is set, even when records are already loaded. The same holds for the
// lookup by formatted name.
TcrRecord *TCR_getTcrPointerWithSymbol(const char *symbol) {
    if (HT_isInitialized == 0 || g_bySymbol == nullptr || symbol == nullptr) return nullptr;
    return static_cast<TcrRecord *>(HSH_lookup(g_bySymbol, symbol));
}

TcrRecord *TCR_getTcrPointer(const char *formattedName) {
    if (HT_isInitialized == 0 || g_byMarker == nullptr || formattedName == nullptr) return nullptr;
    return static_cast<TcrRecord *>(HSH_lookup(g_byMarker, formattedName));
}

// Tries the name that PPO_resolve gives first and falls back to the name as passed, so an
// unresolved name or one whose resolved form has no record can still be found.
TcrRecord *TCR_getTcrPointerExt(const char *name) {
    if (name == nullptr) return nullptr;
    const char *resolved = PPO_resolve(name);
    if (resolved != nullptr && std::strcmp(resolved, name) != 0) {
        TcrRecord *record = TCR_getTcrPointer(resolved);
        if (record != nullptr) return record;
    }
    return TCR_getTcrPointer(name);
}

// out needs 256 bytes and is left untouched when the symbol has no record.
int TCR_convertFormatedPPOName(char *out, const char *symbol) {
    const TcrRecord *record = TCR_getTcrPointerWithSymbol(symbol);
    if (record == nullptr || out == nullptr) return 0;
    safe_strncpy(out, record->formattedName, kValueSize);
    return 1;
}

void TCR_convertFormatedPPONameFrom(const TcrRecord *record, char *out) {
    if (record != nullptr && out != nullptr) safe_strncpy(out, record->formattedName, kValueSize);
}

// Answers a terminated copy of field n. Runs of ';' are skipped, so empty fields are not counted:
// in "0;;dec.1" field 1 is "dec.1". A field without content must hold a blank to keep its place,
// as in "0; ;dec.1", where field 1 is null and field 2 the format.
const char *TCR_getParamField(const TcrRecord *record, int n) {
    if (record == nullptr || record->param == nullptr || n < 0) return nullptr;
    char *copy = nextField();
    safe_strncpy(copy, record->param, kValueSize);
    int index = 0;
    for (char *p = copy; *p != '\0';) {
        while (*p == ';') ++p;
        if (*p == '\0') break;
        char *end = std::strchr(p, ';');
        if (end != nullptr) *end = '\0';
        if (index == n) return std::strcmp(p, " ") == 0 ? nullptr : p;
        ++index;
        if (end == nullptr) break;
        p = end + 1;
    }
    return nullptr;
}

// Answers a pointer into the record's own text, which runs on to the end of the parameters and is
// not cut at ';'. It uses no rotating buffer. Callers must compare by prefix, read a number that
// stops at ';', or cut it with fieldCopy.
const char *TCR_getParamFieldPtr(const TcrRecord *record, int n) {
    if (record == nullptr || record->param == nullptr || n < 0) return nullptr;
    const char *p = record->param;
    if (n > 0) {
        if (p[0] == '\0') return nullptr;
        // The search begins one character in, so a ';' in first place is stepped over. After that
        // each separator counts, empty fields included.
        const char *search = p + 1;
        for (int i = 0; i < n; ++i) {
            const char *sep = std::strchr(search, ';');
            if (sep == nullptr) return nullptr;
            p = sep + 1;
            search = p;
        }
    }
    // An empty field and a single blank both mean "not given".
    if (p[0] == '\0' || p[0] == ';' || (p[0] == ' ' && (p[1] == ';' || p[1] == '\0'))) return nullptr;
    return p;
}

const char *TCR_getFormat(const TcrRecord *record) { return TCR_getParamField(record, 2); }
const char *TCR_getUnit(const TcrRecord *record) { return TCR_getParamField(record, 3); }

namespace {
const char *scalingField(const TcrRecord *record, int n) {
    if (tcr_version < 4) return nullptr;
    // With type 22 the factor, offset, minimum and maximum are the fields 13 to 16 instead of 5 to
    // 8.
    return TCR_getParamFieldPtr(record, tcr_type == 22 ? n + 8 : n);
}

// Factor and offset of a record (1 and 0 when absent or below VERSION 4).
void scaling(const TcrRecord *record, double *factor, double *offset) {
    *factor = 1;
    *offset = 0;
    // An unreadable number leaves the neutral 1 or 0 set above, since readDouble writes only on
    // success.
    const char *f = scalingField(record, 5);
    const char *o = scalingField(record, 6);
    if (f != nullptr) readDouble(f, factor);
    if (o != nullptr) readDouble(o, offset);
}
} // namespace

const char *TCR_getScaleFactor(const TcrRecord *record) { return scalingField(record, 5); }
const char *TCR_getScaleOffset(const TcrRecord *record) { return scalingField(record, 6); }
const char *TCR_getScaledMin(const TcrRecord *record) { return scalingField(record, 7); }
const char *TCR_getScaledMax(const TcrRecord *record) { return scalingField(record, 8); }

// Replaces an "@PPO_" reference by the value read for that symbol; other text comes back as the
// same pointer. The symbol runs to the end of the text, so a parameter field has to be cut at its
// ';' before it gets here.
const char *TCR_resolvePPO(const char *text) {
    if (text == nullptr || prefixcmp("@PPO_", text) == 0) return text;
    const char *symbol = text + 5;
    const TcrRecord *record = TCR_getTcrPointerWithSymbol(symbol);
    // For a symbol without a record the read is tried with the symbol itself.
    char *out = nextField();
    RW_readSource(out, record != nullptr ? record->formattedName : symbol, 1);
    return out;
}

// Like TCR_resolvePPO, but strips the symbol's own format: "12.5" with "dec.1" becomes "125". The
// entry check needs this, as it compares raw numbers.
const char *TCR_resolvePPOToPcdVar(const char *text) {
    if (text == nullptr || prefixcmp("@PPO_", text) == 0) return text;
    const char *value = TCR_resolvePPO(text);
    const TcrRecord *record = TCR_getTcrPointerWithSymbol(text + 5);
    const char *format = record != nullptr ? TCR_getParamFieldPtr(record, 2) : nullptr;
    return format != nullptr ? TCR_getUnformatedValue(value, format, 0) : value;
}

namespace {
// Limit field 0 or 1 as the operator should see it. A literal is raw and gets the record's format:
// "100" with "dec.1" becomes "10.0". A reference is answered as it was read.
const char *displayLimit(const TcrRecord *record, int n) {
    const char *field = TCR_getParamField(record, n);
    if (field == nullptr) return nullptr;
    if (prefixcmp("@PPO_", field) != 0) return TCR_resolvePPO(field);
    // The field lies inside its copy: formatting needs a whole value buffer.
    char *out = nextField();
    safe_strncpy(out, field, kValueSize);
    TCR_formatString(TCR_getParamFieldPtr(record, 2), out);
    return out;
}
} // namespace

const char *TCR_getMin(const TcrRecord *record) { return displayLimit(record, 0); }
const char *TCR_getMax(const TcrRecord *record) { return displayLimit(record, 1); }

// Orders the variables that a record's limits refer to. Literal limits need nothing.
void TCR_checkMinMaxPPO(const TcrRecord *record) {
    if (record == nullptr || g_checkingMinMax) return;
    g_checkingMinMax = true;
    for (int n = 0; n < 2; ++n) {
        const char *field = TCR_getParamField(record, n);
        if (field != nullptr && prefixcmp("@PPO_", field) != 0) {
            char symbol[kValueSize];
            safe_strncpy(symbol, field + 5, sizeof symbol);
            Korvid_orderPPO(symbol);
        }
    }
    g_checkingMinMax = false;
}

// --- Display formatting ---------------------------------------------------------------------

int formatFlt2DecN(char *value, int n) {
    // Works for 0 to 6 places; on any 0 result the value is unchanged.
    if (value == nullptr || n < 0 || n > 6) return 0;
    double x = 0;
    if (!readDouble(value, &x)) return 0;
    char format[16];
    // Builds the format for the places wanted, "%1.2lf" for 2, which turns "3.14159" into "3.14".
    std::snprintf(format, sizeof format, "%%1.%ulf", static_cast<unsigned>(n));
    printC(value, kValueSize, format, x);
    return 1;
}

// Answers exactly n characters counted from the right: "93005" with 6 becomes "093005", "123456"
// with 4 becomes "3456". n is held within 0 to 255, and null counts as empty text.
const char *util_modifyStringLength(const char *text, int n) {
    char *out = nextField();
    if (text == nullptr) text = "";
    if (n < 0) n = 0;
    if (n > kValueSize - 1) n = kValueSize - 1;
    const size_t length = std::strlen(text);
    if (length >= static_cast<size_t>(n)) {
        std::memcpy(out, text + length - static_cast<size_t>(n), static_cast<size_t>(n));
    } else {
        const size_t pad = static_cast<size_t>(n) - length;
        std::memset(out, '0', pad);
        std::memcpy(out + pad, text, length);
    }
    out[n] = '\0';
    return out;
}

// Reads only the first six characters, as HHMMSS, and ignores what follows: "013000" gives 5400.
// With check 0 the hours may exceed 23; -1 means no such digits.
int getSeconds(const char *text, int check) {
    if (text == nullptr || !digits(text, 6)) return -1;
    const int h = num(text, 2), m = num(text + 2, 2), s = num(text + 4, 2);
    if (check != 0 && (h > 23 || m > 59 || s > 59)) return -1;
    return h * 3600 + m * 60 + s;
}

int getMinutes(const char *text, int check) {
    if (text == nullptr || !digits(text, 4)) return -1;
    const int h = num(text, 2), m = num(text + 2, 2);
    if (check != 0 && (h > 23 || m > 59)) return -1;
    return h * 60 + m;
}

namespace {

// Sets the decimal point into an integer text: with "dec.2", "1234" becomes "12.34" and "-5"
// becomes "-0.05". Returning 0 leaves the value unchanged.
int formatDec(const char *format, char *value) {
    int64_t places = 0;
    int64_t x = 0;
    if (!readSigned(format + 4, 0, kValueSize, &places) || isErrorText(value) || !readInt32(value, &x)) return 0;
    char magnitude[24];
    std::snprintf(magnitude, sizeof magnitude, "%" PRIu64,
                  x < 0 ? static_cast<uint64_t>(-x) : static_cast<uint64_t>(x));
    const size_t length = std::strlen(magnitude);
    // One digit more than the places guarantees a digit before the point. For 5 with two places
    // the width is 3, two of them leading zeros.
    const size_t width = std::max(length, static_cast<size_t>(places) + 1);
    // Sign, digits, point and terminator must fit the value buffer.
    if (width + 3 > kValueSize) return 0;
    char out[kValueSize];
    size_t n = 0;
    if (x < 0) out[n++] = '-';
    const size_t pad = width - length;
    for (size_t i = 0; i < width; ++i) {
        if (i == width - static_cast<size_t>(places)) out[n++] = '.';
        out[n++] = i < pad ? '0' : magnitude[i - pad];
    }
    // With no places the loop never meets the position of the point, so it is added at the end:
    // "1234" becomes "1234.".
    if (places == 0) out[n++] = '.';
    out[n] = '\0';
    safe_strncpy(value, out, kValueSize);
    return 1;
}

// The text is padded to its full length on the left first, since leading zeros are lost when the
// value is held as a number: "93005" shows as "09:30:05".
int formatClock(char *value, int characters) {
    if (isErrorText(value)) {
        safe_strncpy(value, characters == 6 ? "xx:xx:xx" : "xx:xx", kValueSize);
        return 1;
    }
    const char *t = util_modifyStringLength(value, characters);
    if (characters == 6)
        std::snprintf(value, kValueSize, "%c%c:%c%c:%c%c", t[0], t[1], t[2], t[3], t[4], t[5]);
    else
        std::snprintf(value, kValueSize, "%c%c:%c%c", t[0], t[1], t[2], t[3]);
    return 1;
}

int formatDate(char *value, bool withYear) {
    if (isErrorText(value)) {
        safe_strncpy(value, withYear ? "xx.xx.xx" : "xx.xx", kValueSize);
        return 1;
    }
    const char *t = util_modifyStringLength(value, withYear ? 6 : 4);
    // Raw order is year, month, day: "251224" shows as "24.12.25", the reverse of what checkDate
    // stores.
    if (withYear)
        std::snprintf(value, kValueSize, "%c%c.%c%c.%c%c", t[4], t[5], t[2], t[3], t[0], t[1]);
    else
        std::snprintf(value, kValueSize, "%c%c.%c%c", t[2], t[3], t[0], t[1]);
    return 1;
}

int formatTime(const char *format, char *value) {
    int64_t ms = 0;
    if (!readInt32(value, &ms)) return 0;
    const int layout = layoutOf(format, 5);
    int64_t seconds = ms / 1000;
    int64_t rest = ms % 1000;
    // Keeps the milliseconds positive for negative times: -1500 ms becomes -2 s plus 500 ms, not
    // -1 s minus 500 ms.
    if (rest < 0) {
        rest += 1000;
        --seconds;
    }
    const time_t t = static_cast<time_t>(seconds);
    struct tm tm {};
    if (gmtime_r(&t, &tm) == nullptr) return 0;
    char text[LV_DATETIME_TEXT_SIZE + 8];
    text[0] = '\0';
    LV_formatTimeExt(text, &tm, layout);
    char out[kValueSize];
    // Layout 24 always ends in the milliseconds with their unit. Other layouts show them as
    // ".500", and only when they are not zero or the layout gave no text.
    if (layout == 24)
        std::snprintf(out, sizeof out, "%s%" PRId64 "ms", text, rest);
    else if (rest != 0 || text[0] == '\0')
        std::snprintf(out, sizeof out, "%s.%03" PRId64, text, rest);
    else
        std::snprintf(out, sizeof out, "%s", text);
    safe_strncpy(value, out, kValueSize);
    return 1;
}

// The value is a count of seconds passed on as a time_t. Text that is no 32-bit number is left
// unchanged.
int formatDateOf(const char *format, char *value) {
    int64_t seconds = 0;
    if (!readInt32(value, &seconds)) return 0;
    const time_t t = static_cast<time_t>(seconds);
    const struct tm *tm = LV_getTmTime(&t);
    if (tm == nullptr) return 0;
    char text[LV_DATETIME_TEXT_SIZE * 2];
    text[0] = '\0';
    LV_formatDateTimeExt(text, tm, layoutOf(format, 5));
    safe_strncpy(value, text, kValueSize);
    return 1;
}

} // namespace

// Formats value in place by the leading word of format, which may run on past its ';'. An unknown
// or null format leaves the value and answers 1; 0 means that the value did not fit the format.
// Entry runs the opposite way in TCR_getUnFormatedValueAndCheckMinMax, and formats handled on both
// sides must stay in step.
int TCR_formatString(const char *format, char *value) {
    if (format == nullptr || value == nullptr) return 1;
    int64_t x = 0;
    double d = 0;
    if (startsWith(format, "dec.")) return formatDec(format, value);
    if (startsWith(format, "flt2dec")) {
        const char *n = format + 7;
        if (*n == '.') ++n;
        int64_t places = 0;
        if (isErrorText(value) || !readSigned(n, 0, 6, &places)) return 0;
        return formatFlt2DecN(value, static_cast<int>(places));
    }
    if (startsWith(format, "int2hex")) {
        if (isErrorText(value) || !readInt32(value, &x)) return 0;
        printC(value, kValueSize, "H %X", static_cast<unsigned>(static_cast<int32_t>(x)));
        return 1;
    }
    if (startsWith(format, "hex2int")) {
        uint32_t h = 0;
        if (isErrorText(value) || !readHex(value, &h)) return 0;
        printC(value, kValueSize, "%" PRId32, static_cast<int32_t>(h));
        return 1;
    }
    // The longer word must be tested before "HH:MM", which is its prefix. The same goes for
    // "DD.MM.YY" and "DD.MM".
    if (startsWith(format, "HH:MM:SS")) return formatClock(value, 6);
    if (startsWith(format, "HH:MM")) return formatClock(value, 4);
    if (startsWith(format, "DD.MM.YY")) return formatDate(value, true);
    if (startsWith(format, "DD.MM")) return formatDate(value, false);
    if (startsWith(format, "M_INT")) {
        if (isErrorText(value) || !readInt32(value, &x)) return 0;
        // Keeps the low 16 bits and reads them as signed: 65535 shows as -1.
        printC(value, kValueSize, "%d", static_cast<int>(static_cast<int16_t>(static_cast<uint16_t>(x & 0xFFFF))));
        return 1;
    }
    if (startsWith(format, "M_DINT")) {
        uint64_t u = 0;
        if (isErrorText(value)) return 0;
        // A value read as unsigned 32 bits is shown as signed: 4294967295 becomes -1. Text that is
        // not such a number passes unchanged with 1.
        if (readUnsigned(value, UINT32_MAX, &u) && u > 2147483648U)
            printC(value, kValueSize, "%" PRId32, static_cast<int32_t>(static_cast<uint32_t>(u)));
        return 1;
    }
    if (startsWith(format, "M_REAL")) {
        if (isErrorText(value) || !readInt32(value, &x)) return 0;
        // The integer carries the bit pattern of a 32-bit float: 1065353216 shows as 1. memcpy
        // moves the bits without breaking the aliasing rules.
        const uint32_t bits = static_cast<uint32_t>(static_cast<int32_t>(x));
        float f = 0;
        std::memcpy(&f, &bits, sizeof f);
        printC(value, kValueSize, "%G", static_cast<double>(f));
        return 1;
    }
    if (startsWith(format, "float")) {
        if (!readDouble(value, &d)) return 0;
        writeG(value, d);
        return 1;
    }
    if (startsWithCs(format, "ADD") || startsWithCs(format, "GAIN")) {
        double add = 0, gain = 1;
        readAddGain(format, &add, &gain);
        if (!readDouble(value, &d)) return 0;
        writeG(value, add + gain * d);
        return 1;
    }
    if (startsWithCs(format, "time_")) return formatTime(format, value);
    if (startsWithCs(format, "date_")) return formatDateOf(format, value);
    return 1;
}

// Scaling comes before formatting because the format works on the scaled number: raw 100 with
// factor 0.5 and offset 10 gives 60, which "dec.1" shows as "6.0". The result is 1 for any record,
// even when the value could not be formatted.
int TCR_readFormatedPPO(const TcrRecord *record, char *value) {
    if (record == nullptr || value == nullptr) return 0;
    const char *format = TCR_getParamFieldPtr(record, 2);
    double factor = 1, offset = 0;
    scaling(record, &factor, &offset);
    if (factor != 1 || offset != 0) {
        if (startsWith(format, "int") || startsWith(format, "dec.")) {
            int64_t x = 0;
            if (readInt32(value, &x)) {
                // These formats take integers, so the fraction is cut towards zero. A result
                // beyond 32 bits leaves the text unscaled.
                const double scaled = std::trunc(offset + static_cast<double>(x) * factor);
                if (scaled >= INT32_MIN && scaled <= INT32_MAX)
                    printC(value, kValueSize, "%" PRId32, static_cast<int32_t>(scaled));
            }
        } else {
            double x = 0;
            if (readDouble(value, &x)) writeG(value, offset + x * factor);
        }
    }
    TCR_formatString(format, value);
    return 1;
}

int TCR_readFormatedPPOValue(const char *formattedName, char *value) {
    return TCR_readFormatedPPO(TCR_getTcrPointer(formattedName), value);
}

int TCR_formatFloatToString(const char *format, char *out, double x) {
    if (out == nullptr) return 0;
    // Cuts the fraction and holds the number within the target type, since casting a double
    // outside that range is undefined. NaN and infinity become 0.
    auto clamp = [](double v, double low, double high) { return std::isfinite(v) ? std::fmin(std::fmax(std::trunc(v), low), high) : 0.0; };
    if (format == nullptr || startsWith(format, "dec.")) {
        writeG(out, x);
    } else if (startsWith(format, "int") || startsWith(format, "M_DINT") || startsWith(format, "hex")) {
        printC(out, kValueSize, "%" PRId32, static_cast<int32_t>(clamp(x, INT32_MIN, INT32_MAX)));
    } else if (startsWith(format, "short") || startsWith(format, "M_INT") || startsWith(format, "bool")) {
        printC(out, kValueSize, "%d", static_cast<int>(static_cast<int16_t>(clamp(x, INT16_MIN, INT16_MAX))));
    } else if (startsWith(format, "unsignedint") || startsWith(format, "UDINT") || startsWith(format, "DWORD")) {
        printC(out, kValueSize, "%" PRIu32, static_cast<uint32_t>(clamp(x, 0, UINT32_MAX)));
    } else if (startsWith(format, "unsignedlong")) {
        // The upper bound is the largest double below 2^64; UINT64_MAX itself would round up to
        // 2^64 and overflow the cast. The bound for "long" is likewise the largest double below
        // 2^63.
        printC(out, kValueSize, "%" PRIu64, static_cast<uint64_t>(clamp(x, 0, 18446744073709549568.0)));
    } else if (startsWith(format, "long")) {
        printC(out, kValueSize, "%" PRId64,
               static_cast<int64_t>(clamp(x, -9223372036854775808.0, 9223372036854774784.0)));
    } else {
        writeG(out, x);
    }
    // The result is display text and not raw: 1200 with "dec.1" leaves as "120.0".
    // TCR_writeFormatedPPOValue relies on that, as its last step strips the format again.
    return TCR_formatString(format, out);
}

// Compares the whole word, so format has to end where the word ends; a pointer into the parameter
// text with further fields behind it does not match.
int TCR_formatStringForTextDisplay(const char *format, char *value) {
    if (format != nullptr && value != nullptr && std::strcmp(format, "cds_boolean") == 0)
        safe_strncpy(value, std::strcmp(value, "0") == 0 ? "false" : "true", kValueSize);
    return 1;
}

// --- Entry -------------------------------------------------------------------------------------

int TCR_getUnFormatedValueAndCheckMinMax(char *value, const char *format, const char *min, const char *max,
                                         int rangeOnly) {
    // Without a format there is nothing to check and the value is accepted as typed.
    if (value == nullptr || format == nullptr) return 1;
    Check check;
    double d = 0;
    if (startsWith(format, "string")) {
        int64_t low = 0, high = 0;
        // For strings the limits are lengths in characters. Both must be given and the upper one
        // must be above 0, or the length is not checked.
        if (present(min) && present(max) && readInt32(min, &low) && readInt32(max, &high) && low >= 0 && high > 0) {
            const size_t length = utf8Length(value);
            if (length < static_cast<uint64_t>(low)) {
                check.invalid();
            } else if (length > static_cast<uint64_t>(high)) {
                // Called directly and not through check, so a text that is too long is reported,
                // cut and still accepted: "Zürich" with an upper limit of 5 becomes "Züric".
                TCR_outOfRange(value, min, max);
                cutUtf8(value, static_cast<size_t>(high));
            }
        }
    } else if (startsWith(format, "dec") || startsWith(format, "hex") || startsWith(format, "int2hex")) {
        // "int2hex" must be taken here, before the "int" branch whose prefix it shares. Unless
        // decimalTail is done, the value is by now a plain integer text, apart from "hex", which
        // is compared as hex on both sides.
        bool done = false;
        decimalTail(check, value, format, min, max, rangeOnly, &done);
        if (!done) {
            if (startsWith(format, "hex")) {
                uint32_t v = 0, limit = 0;
                if (!readHex(value, &v))
                    check.invalid();
                else if ((present(min) && readHex(min, &limit) && v < limit) ||
                         (present(max) && readHex(max, &limit) && v > limit))
                    check.outOfRange(value, min, max);
            } else {
                checkSigned(check, value, min, max, INT32_MIN, INT32_MAX);
            }
        }
    } else if (startsWith(format, "int") || startsWith(format, "M_DINT")) {
        checkSigned(check, value, min, max, INT32_MIN, INT32_MAX);
    } else if (startsWith(format, "unsignedint") || startsWith(format, "UDINT") || startsWith(format, "DWORD")) {
        checkUnsigned(check, value, min, max, UINT32_MAX);
    } else if (startsWith(format, "long")) {
        checkSigned(check, value, min, max, INT64_MIN, INT64_MAX);
    } else if (startsWith(format, "unsignedlong")) {
        checkUnsigned(check, value, min, max, UINT64_MAX);
    } else if (startsWith(format, "boolean")) {
        // Words are replaced by digits before the numeric check, in any case of letters. This
        // branch stands before "bool", which would match "boolean" as well but takes numbers only.
        if (stringicmp(value, "false") != 0) safe_strncpy(value, "0", kValueSize);
        if (stringicmp(value, "true") != 0) safe_strncpy(value, "1", kValueSize);
        checkSigned(check, value, min, max, INT16_MIN, INT16_MAX);
    } else if (startsWith(format, "short") || startsWith(format, "M_INT") || startsWith(format, "bool")) {
        checkSigned(check, value, min, max, INT16_MIN, INT16_MAX);
    } else if (startsWith(format, "cds_boolean")) {
        int64_t v = 0;
        if (stringicmp(value, "true") != 0)
            v = 1;
        else if (stringicmp(value, "false") != 0)
            v = 0;
        else if (!readInt32(value, &v)) {
            check.invalid();
            v = -1;
        } else if (v != 0 && v != 1) {
            check.outOfRange(value, "0", "1");
        }
        // Normalises accepted words and numbers to "0" or "1"; a refused entry keeps its typed
        // text.
        if (!check.refused) safe_strncpy(value, v == 1 ? "1" : "0", kValueSize);
    } else if (startsWith(format, "unsignedshort") || startsWith(format, "UINT") || startsWith(format, "WORD")) {
        checkUnsigned(check, value, min, max, UINT16_MAX);
    } else if (startsWith(format, "byte")) {
        checkSigned(check, value, min, max, INT32_MIN, INT32_MAX);
    } else if (startsWith(format, "unsignedbyte")) {
        checkUnsigned(check, value, min, max, UINT32_MAX);
    } else if (startsWith(format, "float") || startsWith(format, "double") || startsWith(format, "flt2dec")) {
        if (!readDouble(value, &d))
            check.invalid();
        else
            checkDouble(check, value, d, min, max);
    } else if (startsWith(format, "HH:MM:SS")) {
        checkClock(check, value, min, max, true);
    } else if (startsWith(format, "HH:MM")) {
        checkClock(check, value, min, max, false);
    } else if (startsWith(format, "DD.MM.YY")) {
        checkDate(check, value, min, max, true);
    } else if (startsWith(format, "DD.MM")) {
        checkDate(check, value, min, max, false);
    } else if (startsWith(format, "M_REAL")) {
        if (!readDouble(value, &d)) {
            check.invalid();
        } else {
            checkDouble(check, value, d, min, max);
            // Limits are compared with the typed number; only then is it replaced by the integer
            // holding the float's bits, so 1 becomes "1065353216".
            const float f = static_cast<float>(d);
            uint32_t bits = 0;
            std::memcpy(&bits, &f, sizeof bits);
            printC(value, kValueSize, "%" PRId32, static_cast<int32_t>(bits));
        }
    } else if (startsWithCs(format, "ADD") || startsWithCs(format, "GAIN")) {
        double add = 0, gain = 1;
        readAddGain(format, &add, &gain);
        if (readDouble(value, &d)) {
            checkDouble(check, value, d, min, max);
            // Undoes the display formula add + gain * raw: with "ADD10:GAIN2" the entry 20 becomes
            // 5. Limits apply to the number as typed, and gain 0 leaves it as it is.
            if (gain != 0) writeG(value, (d - add) / gain);
        }
    } else if (startsWithCs(format, "time_")) {
        const int layout = layoutOf(format, 5);
        char text[kValueSize];
        safe_strncpy(text, value, sizeof text);
        int64_t ms = 0;
        if (layout == 24) {
            // Takes the milliseconds off the end before the rest is parsed. Digits directly before
            // "ms" count, and a text of digits alone is milliseconds throughout.
            const size_t length = std::strlen(text);
            char *unit = std::strstr(text, "ms");
            if (unit != nullptr) {
                char *start = unit;
                while (start > text && start[-1] >= '0' && start[-1] <= '9') --start;
                int64_t v = 0;
                if (readSigned(start, 0, INT32_MAX, &v)) ms = v;
                *start = '\0';
            } else if (length > 0 && digits(text, static_cast<int>(length))) {
                int64_t v = 0;
                if (readSigned(text, 0, INT32_MAX, &v)) ms = v;
                text[0] = '\0';
            }
            struct tm tm {};
            // With nothing left besides the milliseconds the parser is skipped and the zeroed tm
            // counts as 0 seconds: "250ms" becomes "250".
            if (text[0] == '\0' || LV_parseTimeExt(&tm, text, layout) != 0) {
                const int64_t seconds = int64_t{tm.tm_hour} * 3600 + int64_t{tm.tm_min} * 60 + tm.tm_sec;
                printC(value, kValueSize, "%" PRId64, seconds * 1000 + ms);
            }
        } else {
            // Filled from the left, so a short fraction keeps its weight: ".5" becomes "500".
            // Digits after the third are dropped.
            char millis[4] = "000";
            char *dot = std::strchr(text, '.');
            if (dot != nullptr) {
                for (int i = 0; i < 3 && dot[1 + i] != '\0'; ++i) millis[i] = dot[1 + i];
                *dot = '\0';
            }
            struct tm tm {};
            if (LV_parseTimeExt(&tm, text, layout) != 0) {
                const int64_t seconds = int64_t{tm.tm_hour} * 3600 + int64_t{tm.tm_min} * 60 + tm.tm_sec;
                char out[kValueSize];
                // Three digits appended to the seconds are the same as seconds * 1000 plus
                // milliseconds: 10:00:01.5 gives "36001" and "500", thus 36001500.
                std::snprintf(out, sizeof out, "%" PRId64 "%s", seconds, millis);
                safe_strncpy(value, out, kValueSize);
            }
        }
    } else if (startsWithCs(format, "date_")) {
        struct tm tm {};
        // Starts from 1 January 1970. Days count from 1 in struct tm, so a zeroed field would mean
        // the last day of the month before.
        tm.tm_mday = 1;
        tm.tm_year = 70;
        if (LV_parseDateTimeExt(&tm, value, layoutOf(format, 5)) != 0)
            printC(value, kValueSize, "%ld", static_cast<long>(LV_makeTime(&tm)));
    }
    return check.refused ? 0 : 1;
}

// Strips the format without any limit check: "12.34" with "dec.2" becomes "1234". Whatever does
// not convert comes back as the caller's own pointer, otherwise the result lies in a rotating
// number buffer, so never free it and copy it to keep it.
const char *TCR_getUnformatedValue(const char *value, const char *format, int hexToo) {
    if (value == nullptr || format == nullptr) return value;
    if (startsWith(format, "dec.")) {
        int64_t places = 0;
        double d = 0;
        // The text must be one number throughout, so something like "12 mm" comes back unchanged
        // instead of losing its unit.
        if (!readSigned(format + 4, 1, 9, &places) || !readWholeDouble(value, &d)) return value;
        for (int64_t i = 0; i < places; ++i) d *= 10;
        d = std::trunc(d);
        if (d < INT32_MIN || d > INT32_MAX) return value;
        char *out = nextNumber();
        printC(out, 32, "%" PRId32, static_cast<int32_t>(d));
        return out;
    }
    if (hexToo != 0 && (startsWith(format, "int2hex") || startsWith(format, "hex"))) {
        // Steps over anything before the first hex digit, such as the "H " of the display form: "H
        // 1F" gives "31".
        const char *p = value;
        while (*p != '\0' && std::isxdigit(static_cast<unsigned char>(*p)) == 0) ++p;
        uint32_t h = 0;
        if (!readHex(p, &h)) return value;
        char *out = nextNumber();
        printC(out, 32, "%" PRId32, static_cast<int32_t>(h));
        return out;
    }
    return value;
}

// Turns a typed entry into the raw value in place; value needs 256 bytes. The result only tells
// whether a record with parameters was found: a refused entry also answers 1 and is reported
// through *okOut, which may be null and is not written on a 0 result.
int TCR_writeFormatedPPOValue(const char *name, char *value, int *okOut) {
    const TcrRecord *record = TCR_getTcrPointerExt(name);
    if (record == nullptr || value == nullptr || record->param == nullptr || record->param[0] == '\0') return 0;
    const char *format = TCR_getParamFieldPtr(record, 2);
    char formatWord[kValueSize];
    safe_strncpy(formatWord, format != nullptr ? fieldCopy(format) : "", sizeof formatWord);
    // Scaled limits and scaling exist from this version on. Limits come first because they apply
    // to the number the operator sees.
    if (tcr_version >= 4) {
        // Both are copied into low and high at once, since later calls draw from the same ring of
        // field buffers.
        const char *smin = fieldCopy(TCR_getScaledMin(record));
        const char *smax = fieldCopy(TCR_getScaledMax(record));
        char low[kValueSize], high[kValueSize];
        safe_strncpy(low, smin != nullptr ? smin : "", sizeof low);
        safe_strncpy(high, smax != nullptr ? smax : "", sizeof high);
        double u = 0;
        bool haveU = false;
        if (smin != nullptr || smax != nullptr) {
            // Scaled limits compare against the entry without its decimal point: "12.5" with
            // "dec.1" is tested as 125.
            const char *raw = TCR_getUnformatedValue(value, formatWord, 1);
            if (!readDouble(raw, &u)) {
                if (okOut != nullptr) *okOut = 0;
                TCR_invalidEntry();
                return 1;
            }
            haveU = true;
            double limit = 0;
            if ((low[0] != '\0' && readDouble(low, &limit) && u < limit) ||
                (high[0] != '\0' && readDouble(high, &limit) && u > limit)) {
                if (okOut != nullptr) *okOut = 0;
                TCR_outOfRange(value, low[0] != '\0' ? low : " ", high[0] != '\0' ? high : " ");
                return 1;
            }
        }
        double factor = 1, offset = 0;
        scaling(record, &factor, &offset);
        if (factor != 1 || offset != 0) {
            if (!haveU && !readDouble(TCR_getUnformatedValue(value, formatWord, 1), &u)) u = 0;
            // Inverse of the display scaling: with factor 0.5 and offset 10 the entry 60 gives
            // 100. A factor of 0 only takes off the offset, to avoid the division.
            const double r = factor != 0 ? (u - offset) / factor : u - offset;
            TCR_formatFloatToString(formatWord, value, r);
        }
    }
    // Raw limits and the conversion into the stored form. Without a format word the value is left
    // as it stands and *okOut is not written here.
    if (formatWord[0] != '\0') {
        char limits[2][kValueSize];
        const char *keypad[2] = {"_KEYPAD_MIN", "_KEYPAD_MAX"};
        for (int n = 0; n < 2; ++n) {
            const char *field = TCR_getParamField(record, n);
            limits[n][0] = '\0';
            if (field == nullptr) {
                // A blank is what present() takes as "no limit", and it also keeps the range
                // message readable.
                safe_strncpy(limits[n], " ", kValueSize);
                continue;
            }
            if (prefixcmp("@PPO_", field) != 0) {
                char symbol[kValueSize];
                // Copied out of the ring because resolving the reference asks for further field
                // buffers.
                safe_strncpy(symbol, field, sizeof symbol);
                const char *v = TCR_resolvePPOToPcdVar(symbol);
                if (v == nullptr || v[0] == '\0') {
                    // When the variable gives no text, the keypad container supplies the limit. It
                    // is unformatted like the entry, and without it the side stays open.
                    const char *c = CO_readValPtr(keypad[n]);
                    v = c != nullptr ? TCR_getUnformatedValue(c, formatWord, 0) : " ";
                }
                safe_strncpy(limits[n], v, kValueSize);
            } else {
                safe_strncpy(limits[n], field, kValueSize);
            }
        }
        const int ok = TCR_getUnFormatedValueAndCheckMinMax(value, formatWord, limits[0], limits[1], 0);
        if (okOut != nullptr) *okOut = ok;
    }
    return 1;
}

// Here the result is the verdict on the entry. It starts at 1, so a name without a record counts
// as accepted.
int TCR_writeFormatedPPOValue(const char *name, char *value) {
    int ok = 1;
    TCR_writeFormatedPPOValue(name, value, &ok);
    return ok;
}

// Types 1 and 9 take the unit from the symbol's record, 5 and 10 from the container; other types
// have none.
const char *TCR_getUnitFromInfo(const VadInfo *info) {
    if (info == nullptr) return nullptr;
    if (info->type == 1 || info->type == 9) {
        const TcrRecord *record = TCR_getTcrPointerExt(info->value.text);
        return record != nullptr ? TCR_getUnit(record) : nullptr;
    }
    if (info->type == 5 || info->type == 10) return CO_getUnit(info->value.text);
    return nullptr;
}

// Acts only from a source of type 1 or 9 with a record to a container destination of type 5 or 10.
// The format passed on may be null and points into the record's parameter text.
void TCR_inheritFormatFromSrc2Dest(const char *source, int sourceType, const char *destination, int destinationType,
                                   unsigned mask) {
    if (source == nullptr || destination == nullptr) return;
    if (destinationType != 5 && destinationType != 10) return;
    const TcrRecord *record = sourceType == 1 || sourceType == 9 ? TCR_getTcrPointerExt(source) : nullptr;
    if (record == nullptr) return;
    CO_setTcrFormat(destination, TCR_getParamFieldPtr(record, 2), record->param, static_cast<int>(mask));
}

// --- Messages ----------------------------------------------------------------------------------

void TCR_setInvalidEntryEnabled(int on) { tcr_invalidEntryEnabled = on != 0 ? 1 : 0; }

void TCR_maskNextValue(int on) { g_maskValue = on != 0; }

int TCR_isValueMasked(void) { return g_maskValue ? 1 : 0; }

void TCR_invalidEntry(void) {
    if (tcr_invalidEntryEnabled != 0) {
        markRefused();
        err_append(-99990, "%s\n", translated("Invalid entry!"));
    } else {
        log_append(0, "Invalid entry !\n", nullptr);
    }
}

// Null limits are shown as blanks and a null value as empty text. Callers pass the text as typed
// where they can, and the mask keeps it out of both the message and the log.
void TCR_outOfRange(const char *value, const char *min, const char *max) {
    const char *shown = g_maskValue ? "****" : (value != nullptr ? value : "");
    if (min == nullptr) min = " ";
    if (max == nullptr) max = " ";
    char text[1024];
    if (tcr_invalidEntryEnabled != 0) {
        markRefused();
        // Each part is capped at 255 bytes and snprintf ends the text within the buffer, so long
        // values cannot overrun it.
        std::snprintf(text, sizeof text, "%.255s\n %.255s\n (%.255s .. %.255s)\n", translated("Value is out of range!"),
                      shown, min, max);
        // Passed as an argument to "%s" and not as the format, since the typed value may contain a
        // '%'.
        err_append(-99990, "%s", text);
    } else {
        std::snprintf(text, sizeof text, "Value (%.255s) is out of range [%.255s .. %.255s]\n", shown, min, max);
        log_append(0, "%s", text);
    }
}

// Used by checkClock when a limit is missing and the entry goes beyond 23:59:59, so there is no
// range to show.
void TCR_outOfDefaultRange(void) {
    if (tcr_invalidEntryEnabled != 0) {
        markRefused();
        err_append(-99990, "%s\n", translated("Value is out of default range!"));
    } else {
        log_append(0, "Value is out of default range!\n", nullptr);
    }
}

// Adds the messages for the language named by LANG_SYMB. keys[i] belongs to texts[i], so both must
// keep the same order, and the keys must match the strings given to translated() letter by letter,
// or the English text is shown.
void TCR_addTranslatedErrorMessages(void) {
    struct Row {
        const char *symbol;
        const char *texts[4];
    };
    static const Row rows[] = {
        {"fr",
         {"Fichier non trouvé:", "Entrée non valide !", "La valeur est en dehors des limites établies !",
          "La valeur est en dehors des limites standard établies !"}},
        {"de",
         {"Datei nicht gefunden:", "Ungültiger Eintrag!", "Der Wert liegt außerhalb der gültigen Grenzen!",
          "Der Wert liegt außerhalb der gültigen Standard-Grenzen!"}},
        {"es",
         {"Archivo no encontrado:", "¡Entrada no válida!", "¡El valor está fuera de los límites vigentes!",
          "¡El valor está fuera de los límites estándar vigentes!"}},
        {"it",
         {"File non trovato:", "Immissione non valida!", "Valore fuori campo!", "Valore fuori dal campo predefinito!"}},
    };
    static const char *const keys[4] = {"File not found:", "Invalid entry!", "Value is out of range!",
                                        "Value is out of default range!"};
    const char *symbol = LR_readValuePtr("LANG_SYMB");
    if (symbol == nullptr) return;
    for (const Row &row : rows) {
        // stringicmp answers 0 for different texts, so this skips the languages that do not match.
        // With no match nothing is added.
        if (stringicmp(symbol, row.symbol) == 0) continue;
        for (int i = 0; i < 4; ++i) LR_addNewIfNotExists(keys[i], row.texts[i]);
        return;
    }
}
