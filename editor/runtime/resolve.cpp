#include "editor/runtime/resolve.h"

#include "common/services.h"
#include "common/stringcmp.h"
#include "editor/runtime/container.h"
#include "editor/runtime/htmlif.h"
#include "editor/runtime/ppolist.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

namespace {

constexpr int kSize = 256;
constexpr int kRingSize = 10;
// A value that holds its own reference would be replaced for ever.
constexpr int kMaxSubstitutions = 64;

enum Ring { R_HTML_HASH, R_CO_HASH, R_COP_HASH, R_HTML_AT, R_CO_AT, R_COP_AT, R_PPO_HASH, R_PPO_AT, R_OTHER, R_COUNT };

char g_rings[R_COUNT][kRingSize][kSize];
int g_ringNext[R_COUNT];

char *nextBuffer(int ring) {
    char *b = g_rings[ring][g_ringNext[ring]];
    g_ringNext[ring] = (g_ringNext[ring] + 1) % kRingSize;
    return b;
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isOperator(char c) { return c != '\0' && std::strchr("+-*/%", c) != nullptr; }

int32_t wrap32(int64_t v) { return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(v))); }

int32_t saturate32(int64_t v) {
    if (v > INT32_MAX) return INT32_MAX;
    if (v < INT32_MIN) return INT32_MIN;
    return static_cast<int32_t>(v);
}

// Digits [from, to) as the device's 32-bit strtol reads them.
int32_t digitsValue(const char *from, const char *to, bool negative) {
    int64_t v = 0;
    for (const char *s = from; s < to; ++s)
        if (v <= INT64_C(1) << 40) v = v * 10 + (*s - '0');
    return saturate32(negative ? -v : v);
}

// A decimal integer from the start of a value text (0 when none).
int32_t valueNumber(const char *text) {
    const char *s = text;
    while (*s == ' ' || (*s >= '\t' && *s <= '\r')) ++s;
    bool negative = false;
    if (*s == '+' || *s == '-') negative = *s++ == '-';
    const char *digits = s;
    while (isDigit(*s)) ++s;
    return digitsValue(digits, s, negative);
}

int32_t operate(char op, int32_t a, int32_t b) {
    const int64_t x = a, y = b;
    switch (op) {
    case '+': return wrap32(x + y);
    case '-': return wrap32(x - y);
    case '*': return wrap32(x * y);
    case '/':
        if (b == 0) return a;
        if (b == -1) return wrap32(-x);
        return wrap32(x / y);
    case '%':
        if (b == 0) return a;
        if (b == -1) return 0;
        return wrap32(x % y);
    default: return b;
    }
}

// The end of a name that begins at name: the next separator, searched from
// its second character on; the text's end when there is none.
const char *nameEnd(const char *name, char separator) {
    if (*name == '\0') return name;
    const char *end = std::strchr(name + 1, separator);
    return end != nullptr ? end : name + std::strlen(name);
}

// The name [from, to) into a 256-byte buffer.
void copyName(char *out, const char *from, const char *to) {
    size_t n = static_cast<size_t>(to - from);
    if (n > kSize - 1) n = kSize - 1;
    std::memcpy(out, from, n);
    out[n] = '\0';
}

// Builds head + middle + tail into out (256 bytes, cut to 255).
void compose(char *out, const char *head, size_t headLength, const char *middle, const char *tail) {
    size_t n = headLength < kSize - 1 ? headLength : kSize - 1;
    std::memmove(out, head, n);
    out[n] = '\0';
    // middle and tail may lie in the buffer being written: copy them first.
    char rest[2 * kSize];
    std::snprintf(rest, sizeof rest, "%.255s%.255s", middle, tail);
    safe_strncat(out, rest, kSize);
}

// The first reference of separator + prefix at or after text.
const char *findReference(const char *text, char separator, const char *prefix) {
    const size_t prefixLength = std::strlen(prefix);
    for (const char *s = std::strchr(text, separator); s != nullptr; s = std::strchr(s + 1, separator))
        if (std::strncmp(s + 1, prefix, prefixLength) == 0) return s;
    return nullptr;
}

void stopped(const char *text) { err_append(0, "Name resolution stopped: \"%s\"\n", text); }

// A reader may resolve again: a tag's name holds references of its own, and
// what they give may name the tag again. The resolutions nested that way
// share one budget of substitutions, more than a single resolution's steps
// can take, and stop two levels short of a ring's size, so a buffer an outer
// step still works in is never handed out again, the stack stays flat and
// the work stays bounded whatever the values say.
constexpr int kMaxNesting = kRingSize - 2;
constexpr int kSubstitutionBudget = 1024;
int g_nesting;
int g_budget;
bool g_exhausted;

// Reported once for the outermost resolution.
void exhaust(const char *text) {
    if (g_exhausted) return;
    g_exhausted = true;
    stopped(text);
}

class Nesting {
  public:
    Nesting() {
        if (g_nesting++ == 0) {
            g_budget = kSubstitutionBudget;
            g_exhausted = false;
        }
    }
    ~Nesting() { --g_nesting; }
    Nesting(const Nesting &) = delete;
    Nesting &operator=(const Nesting &) = delete;
    // true (reported) when this resolution must not start.
    bool refused(const char *text) const {
        if (g_nesting > kMaxNesting) exhaust(text);
        return g_exhausted;
    }
};

// One substitution from the shared budget; false when it is spent.
bool spend(const char *work) {
    if (!g_exhausted && g_budget > 0) {
        --g_budget;
        return true;
    }
    exhaust(work);
    return false;
}

// The next reference of separator + prefix in work, its name copied into
// nameText and *end set to the name's end; null when none is left or the
// cap is reached (which is reported).
const char *nextReference(const char *work, char separator, const char *prefix, int count, char *nameText,
                          const char **end) {
    const char *ref = findReference(work, separator, prefix);
    if (ref == nullptr) return nullptr;
    if (count == kMaxSubstitutions) {
        stopped(work);
        return nullptr;
    }
    if (!spend(work)) return nullptr;
    const char *name = ref + 1 + std::strlen(prefix);
    *end = nameEnd(name, separator);
    copyName(nameText, name, *end);
    return ref;
}

// Plain references: the value replaces the reference.
void replacePlain(char *work, char separator, const char *prefix, RES_Reader reader) {
    char nameText[kSize], value[kSize];
    const char *end = nullptr;
    for (int count = 0;; ++count) {
        const char *ref = nextReference(work, separator, prefix, count, nameText, &end);
        if (ref == nullptr) return;
        value[0] = '\0';
        if (reader != nullptr) reader(nameText, value);
        value[kSize - 1] = '\0';
        const char *tail = *end == separator ? end + 1 : end;
        compose(work, work, static_cast<size_t>(ref - work), value, tail);
    }
}

// Offset references: number, operator and reference become the result.
void replaceOffset(char *work, char separator, const char *prefix, RES_Reader reader) {
    char nameText[kSize], value[kSize];
    const char *end = nullptr;
    for (int count = 0;; ++count) {
        const char *ref = nextReference(work, separator, prefix, count, nameText, &end);
        if (ref == nullptr) return;
        value[0] = '\0';
        if (reader != nullptr)
            reader(nameText, value);
        else
            safe_strncpy(value, nameText, kSize);
        value[kSize - 1] = '\0';
        int32_t v = valueNumber(value);
        const char *from = ref;
        if (ref - work >= 2 && isDigit(ref[-2]) && isOperator(ref[-1])) {
            const char *digits = ref - 2;
            while (digits > work && isDigit(digits[-1])) --digits;
            bool negative = false;
            from = digits;
            if (digits > work && digits[-1] == '-') {
                negative = true;
                from = digits - 1;
            }
            v = operate(ref[-1], digitsValue(digits, ref - 1, negative), v);
        }
        char number[16];
        std::snprintf(number, sizeof number, "%d", v);
        const char *tail = *end == separator ? end + 1 : end;
        compose(work, work, static_cast<size_t>(from - work), number, tail);
    }
}

// The number that ends just before end: digits back to the first non-digit,
// with a '-' in front that is not itself preceded by a digit (digitTest) or
// always (no digitTest). false when no digit is there.
bool numberBefore(const char *text, const char *end, int32_t *value, const char **from) {
    const char *digits = end;
    while (digits > text && isDigit(digits[-1])) --digits;
    if (digits == end) return false;
    bool negative = false;
    *from = digits;
    if (digits > text && digits[-1] == '-' && !(digits - 1 > text && isDigit(digits[-2]))) {
        negative = true;
        *from = digits - 1;
    }
    *value = digitsValue(digits, end, negative);
    return true;
}

// One "COP_" reference; false when there is none left.
bool resolveCop(char *work, char separator) {
    const char *ref = findReference(work, separator, "COP_");
    if (ref == nullptr) return false;
    char leftOp = '\0';
    if (ref - work >= 2 && isDigit(ref[-2]) && isOperator(ref[-1])) leftOp = ref[-1];
    const char *name = ref + 5;
    const char *end = nameEnd(name, separator);
    const char *tail = end;
    char rightOp = '\0';
    int32_t b = 0;
    if (*end == separator) {
        tail = end + 1;
        if (isOperator(end[1]) && isDigit(end[2])) {
            rightOp = end[1];
            const char *digits = end + 2;
            const char *s = digits;
            while (isDigit(*s)) ++s;
            b = digitsValue(digits, s, false);
            tail = s;
        }
    }
    char nameText[kSize];
    copyName(nameText, name, end);
    int32_t x;
    bool literal = (isDigit(nameText[0]) || nameText[0] == '+' || nameText[0] == '-');
    for (const char *s = nameText + 1; literal && *s != '\0'; ++s) literal = isDigit(*s);
    if (literal) {
        x = valueNumber(nameText);
    } else {
        char value[kSize];
        value[0] = '\0';
        HT_readContainer(nameText, value);
        value[kSize - 1] = '\0';
        x = valueNumber(value);
    }
    if (rightOp != '\0') x = operate(rightOp, x, b);
    const char *from = ref;
    if (leftOp != '\0') {
        int32_t a = 0;
        const char *aFrom = ref - 1;
        numberBefore(work, ref - 1, &a, &aFrom);
        x = operate(leftOp, a, x);
        from = aFrom;
        // One more operand to the left: a2 op2 (a op1 x).
        if (aFrom > work && isOperator(aFrom[-1])) {
            int32_t a2 = 0;
            const char *a2From = nullptr;
            if (numberBefore(work, aFrom - 1, &a2, &a2From)) {
                x = operate(aFrom[-1], a2, x);
                from = a2From;
            }
        }
    }
    char number[16];
    std::snprintf(number, sizeof number, "%d", x);
    compose(work, work, static_cast<size_t>(from - work), number, tail);
    return true;
}

const char *copAll(const char *text, char separator, int ring) {
    char *work = nextBuffer(ring);
    safe_strncpy(work, text, kSize);
    for (int count = 0;; ++count) {
        if (findReference(work, separator, "COP_") == nullptr) break;
        if (count == kMaxSubstitutions) {
            stopped(work);
            break;
        }
        if (!spend(work)) break;
        resolveCop(work, separator);
    }
    return work;
}

const char *step(const char *text, char separator, const char *prefix, const char *offsetPrefix, RES_Reader reader,
                 int ring) {
    char *work = nextBuffer(ring);
    safe_strncpy(work, text != nullptr ? text : "", kSize);
    replacePlain(work, separator, prefix, reader);
    replaceOffset(work, separator, offsetPrefix, reader);
    return work;
}

} // namespace

const char *resolveWithSep(const char *text, char separator, const char *prefix, const char *offsetPrefix,
                           RES_Reader reader) {
    if (prefix == nullptr || offsetPrefix == nullptr) return text;
    Nesting nesting;
    if (nesting.refused(text)) return text;
    return step(text, separator, prefix, offsetPrefix, reader, R_OTHER);
}

const char *resolveInfoName(const char *text) {
    if (text == nullptr) return nullptr;
    if (std::strchr(text, '@') == nullptr && std::strchr(text, '#') == nullptr) return text;
    Nesting nesting;
    if (nesting.refused(text)) return text;
    const char *r = step(text, '#', "HTML_", "HTMLOFFSET_", HT_readParamName, R_HTML_HASH);
    r = step(r, '#', "CO_", "COFF_", HT_readContainer, R_CO_HASH);
    r = copAll(r, '#', R_COP_HASH);
    r = step(r, '@', "HTML_", "HTMLOFFSET_", HT_readParamName, R_HTML_AT);
    r = step(r, '@', "CO_", "COFF_", HT_readContainer, R_CO_AT);
    return copAll(r, '@', R_COP_AT);
}

const char *resolvePPO(const char *text) {
    if (text == nullptr) return nullptr;
    Nesting nesting;
    if (nesting.refused(text)) return text;
    const char *r = step(text, '#', "PPO_", "PPOFF_", PPO_getValue, R_PPO_HASH);
    return step(r, '@', "PPO_", "PPOFF_", PPO_getValue, R_PPO_AT);
}

int resolve_lookupVarNames(const char *text, const char *prefix, char endCharacter,
                           void (*callback)(const char *name, int length)) {
    if (text == nullptr || prefix == nullptr || *prefix == '\0') return 0;
    const size_t prefixLength = std::strlen(prefix);
    int count = 0;
    for (const char *s = std::strstr(text, prefix); s != nullptr;) {
        const char *name = s + prefixLength;
        ++count;
        const char *end = *name != '\0' ? std::strchr(name + 1, endCharacter) : nullptr;
        if (end == nullptr) {
            if (callback != nullptr) callback(name, 0);
            break;
        }
        if (callback != nullptr) callback(name, static_cast<int>(end - name));
        s = std::strstr(end, prefix);
    }
    return count;
}
