/*
 * Loads the conditions of a page into nested records and evaluates them against current values.
 * Loading runs from the logic condition through its expressions down to comparisons and their
 * operands, and each step consumes bytes from the same handle, so fields must be read in exactly
 * the stored order. Evaluation walks the same tree: logic operators combine 0 or 1 results, and a
 * comparison fetches both operand values as text before applying its operator. The loaders share a
 * nesting counter and detect truncated data by comparing the global end-of-data mark before and
 * after their reads. Conditions can also be built in memory without a page.
 */
#include "editor/runtime/condition.h"

#include "common/services.h"
#include "common/stringcmp.h"
#include "editor/base/main.h"
#include "editor/base/mutil.h"
#include "editor/runtime/ppolist.h"
#include "editor/runtime/readwrite.h"
#include "editor/runtime/rmalist.h"
#include "editor/runtime/teqif.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <locale.h>
#include <strings.h>

namespace {

constexpr int kValueSize = 256;
constexpr int kTypePpo = 1;
constexpr int kTypeColor = 11;
constexpr int kTypeFont = 12;

// --- Numbers as the device reads them, in the C locale --------------------------------

locale_t cLocale() {
    // Created on first use and kept for the life of the process. Number parsing and printing go
    // through it so that the decimal separator stays a point whatever locale the program runs in.
    static locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return c;
}

// "%lf": blanks, then the longest number; *end after it (the text itself
// when nothing reads). NaN and infinity count as no number.
bool readDouble(const char *text, double *value, const char **end) {
    char *stop = nullptr;
    const double v = strtod_l(text, &stop, cLocale());
    *end = stop;
    // strtod_l also accepts "inf" and "nan" and turns an overflow such as "1e999" into infinity;
    // all of these are refused here. The end is then set back to the start and *value is left
    // untouched.
    if (stop == text || !std::isfinite(v)) {
        *end = text;
        return false;
    }
    *value = v;
    return true;
}

bool isBlank(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

// "%d%c" converts exactly one field: blanks, a sign, digits, nothing after.
bool isOneInteger(const char *text) {
    // Checks only the form, not the range: "+7" passes, while "7.0", "-" and "7 " fail, the last
    // because a trailing blank is a character left over.
    const char *p = text;
    while (isBlank(*p)) ++p;
    if (*p == '+' || *p == '-') ++p;
    if (!isDigit(*p)) return false;
    while (isDigit(*p)) ++p;
    return *p == '\0';
}

// "%lf%c" converts exactly one field.
bool isOneNumber(const char *text) {
    double v;
    const char *end;
    return readDouble(text, &v, &end) && *end == '\0';
}

bool numbersEqual(const char *a, const char *b) {
    double x, y;
    // "1" and "1.0" are equal when both texts parse as numbers. If either does not, the bytes must
    // match exactly, including case.
    if (str_parseDouble(&x, a) == 0 && str_parseDouble(&y, b) == 0) return x == y;
    return std::strcmp(a, b) == 0;
}

// --- Loading -----------------------------------------------------------------------

// Depth of the logic condition being loaded (the outermost is 1).
int g_loadDepth;

// A multibyte flag word: false for -1, the end of the data or a damaged
// extras block.
bool readFlagWord(int handle, int32_t *flags) {
    // The end-of-data mark is compared with its earlier value rather than with zero, so an end met
    // by an earlier read does not fail this one.
    const uint32_t ends = vadEndOfData;
    *flags = readMultibyteInt(handle);
    if (*flags == -1 || vadEndOfData != ends) return false;
    // Bit 0x40 announces an extra block right after the flag word. It must be consumed here, or
    // the next field would be read from inside it.
    return (*flags & 0x40) == 0 || skipExtraParameters(handle) == 0;
}

// Unlike a flag word, -1 is a legal value here, so only the end-of-data mark tells a failed read.
bool readNumber(int handle, int32_t *value) {
    const uint32_t ends = vadEndOfData;
    *value = readMultibyteInt(handle);
    return vadEndOfData == ends;
}

// One comparison operand.
bool loadOperand(int handle, uint8_t *type, char **text, int16_t *index) {
    *text = nullptr;
    *index = -1;
    const uint32_t ends = vadEndOfData;
    // Version 99 has no flag word and no index: a byte, the text, then the type. The index stays
    // -1.
    if (EditorVersion == 99) {
        VAD_getByte(handle);
        // The type follows the text: room for a PPO's formatted name.
        ReadUTF_Alloc(handle, text, kTypePpo);
        const int t = VAD_getByte(handle);
        *type = static_cast<uint8_t>(t);
        return *text != nullptr && vadEndOfData == ends;
    }
    int32_t flags;
    if (!readFlagWord(handle, &flags)) return false;
    const int typeByte = VAD_getByte(handle);
    if (typeByte < 0) return false;
    *type = static_cast<uint8_t>(typeByte & 0x7F);
    if (*type == kTypeColor) {
        // The colour's bytes are consumed only to keep the stream in step. Colour and font
        // operands keep a null text, which evaluation treats as an empty value.
        for (int i = 0; i < 3; ++i) VAD_getByte(handle);
    } else if (*type == kTypeFont) {
        dumpFont(handle);
    } else {
        ReadUTF_Alloc(handle, text, *type);
        if (*text == nullptr) return false;
    }
    if ((typeByte & 0x80) != 0) {
        // Version 104 stores the index in another form; it is read past and the index stays -1.
        // Otherwise it is narrowed to 16 bits, so 40000 is kept as -25536.
        if (EditorVersion == 104) {
            ReadJavaInt(handle);
        } else {
            int32_t i;
            if (!readNumber(handle, &i)) return false;
            *index = static_cast<int16_t>(i);
        }
    }
    return vadEndOfData == ends && Pevrix.vad_errno != 2;
}

int evaluateLogic(const CoLogicCondition *condition, int depth);

// An absent operand counts as true, which leaves an AND to its other side but makes an OR always
// true. An unknown kind or a missing record counts as false.
int evaluateOperand(uint32_t kind, const void *operand, int depth) {
    switch (kind) {
    case CO_OPERAND_NONE: return 1;
    case CO_OPERAND_COMPARISON: {
        if (operand == nullptr) return 0;
        const auto *c = static_cast<const CoCondition *>(operand);
        return CO_evaluateCondition(c->op, c->type1, c->text1, c->type2, c->text2);
    }
    case CO_OPERAND_LOGIC:
        return operand != nullptr ? evaluateLogic(static_cast<const CoLogicCondition *>(operand), depth + 1) : 0;
    default: return 0;
    }
}

int evaluateLogic(const CoLogicCondition *condition, int depth) {
    // Loading refuses deeper records; one built by hand is cut off here.
    if (depth > CO_MAX_NESTING) return 0;
    const uint32_t op = condition->op;
    if (op == 4) return 1;
    if (op > 8) return 0;
    // Both sides are evaluated before they are combined, with no short circuit. Each result is
    // exactly 0 or 1, which is why != and == below serve as exclusive or and its negation.
    const int x = evaluateOperand(condition->kind1, condition->operand1, depth);
    if (op == 0) return x;
    if (op == 3) return !x;
    const int y = evaluateOperand(condition->kind2, condition->operand2, depth);
    switch (op) {
    case 1: return x && y;
    case 2: return x || y;
    case 5: return x != y;
    case 6: return !(x || y);
    case 7: return !(x && y);
    default: return x == y; // 8
    }
}

// The operand's value in place, or null; a PPO without value counts as "0"
// while the PPO list is not ready.
const char *inPlace(int type, const char *text) {
    if (text == nullptr || type == kTypeColor || type == kTypeFont) return nullptr;
    const char *value = RW_getSourcePtr(text, type);
    if (type == kTypePpo && (value == nullptr || value[0] == '\0') && PPO_isReady() == 0) return "0";
    return value;
}

// The buffer must hold at least kValueSize bytes. It is emptied first so that an operand without
// text reads as "", and the last byte is forced to zero to bound whatever was read.
void readCopy(char *buffer, int type, const char *text) {
    buffer[0] = '\0';
    if (text == nullptr || type == kTypeColor || type == kTypeFont) return;
    RW_readSource(buffer, text, type);
    buffer[kValueSize - 1] = '\0';
}

} // namespace

// --- Evaluation ----------------------------------------------------------------------

double CO_toDouble(const char *text) {
    // Text after the number is ignored, so "12abc" gives 12; a null or unreadable text gives 0.
    double v = 0;
    const char *end;
    return text != nullptr && readDouble(text, &v, &end) ? v : 0.0;
}

void CO_formatG(char *out, size_t size, double value) {
    if (out == nullptr || size == 0) return;
    // uselocale changes the locale of the calling thread only, and the previous one is restored
    // right after printing. %G keeps six significant digits: 1234567 becomes "1.23457E+06".
    const locale_t old = uselocale(cLocale());
    std::snprintf(out, size, "%G", value);
    uselocale(old);
}

// Tells an unreadable text apart from a real 0, which CO_toDouble cannot. *value is unchanged when
// the answer is 0.
int CO_readDouble(const char *text, double *value) {
    if (text == nullptr || value == nullptr) return 0;
    const char *end;
    return readDouble(text, value, &end) ? 1 : 0;
}

int CO_readInt(const char *text, int32_t *value) {
    if (text == nullptr) return 0;
    const char *p = text;
    while (isBlank(*p)) ++p;
    const bool negative = *p == '-';
    if (*p == '+' || *p == '-') ++p;
    if (!isDigit(*p)) return 0;
    int64_t magnitude = 0;
    // The magnitude is held at 2^32 at each digit, so a long run of digits cannot overflow 64
    // bits. "99999999999" stops at 4294967296 and is then clamped to 2147483647.
    for (; isDigit(*p); ++p) magnitude = std::min<int64_t>(magnitude * 10 + (*p - '0'), int64_t{1} << 32);
    const int64_t v = negative ? -magnitude : magnitude;
    // A null value pointer is allowed and merely tests whether the text starts with an integer.
    if (value != nullptr) *value = static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
    return 1;
}

uint32_t getNumber(const char *text) {
    if (text == nullptr) return 0;
    const char *p = text;
    while (isBlank(*p)) ++p;
    bool negative = false;
    if (*p == '+' || *p == '-') negative = *p++ == '-';
    // strtoull would accept a sign of its own, so a second one is refused here: "--5" gives 0.
    if (*p == '+' || *p == '-') return 0;
    char *end = nullptr;
    // strtoull sets errno on overflow but never clears it, so a stale ERANGE would otherwise be
    // taken for this call's.
    errno = 0;
    // Base 0 follows the prefix: "0x1F" is 31 and "010" is 8.
    const unsigned long long magnitude = strtoull(p, &end, 0);
    if (end == p) return 0;
    // A 32-bit strtoul: beyond its range the largest value, a sign negates.
    if (errno == ERANGE || magnitude > 0xFFFFFFFFull) return 0xFFFFFFFFu;
    const auto value = static_cast<uint32_t>(magnitude);
    // Negation wraps modulo 2^32, so "-1" becomes 0xFFFFFFFF.
    return negative ? static_cast<uint32_t>(0u - value) : value;
}

int CO_evaluate_str(int op, const char *a, const char *b) {
    if (a == nullptr) a = "";
    if (b == nullptr) b = "";
    switch (op) {
    case 0:
    case 2: return 1;
    case 1: return numbersEqual(a, b) ? 1 : 0;
    case 3: return numbersEqual(a, b) ? 0 : 1;
    // The ordering operators take unreadable text as 0, so "abc" >= "0" holds.
    case 4: return CO_toDouble(a) > CO_toDouble(b) ? 1 : 0;
    case 5: return CO_toDouble(a) >= CO_toDouble(b) ? 1 : 0;
    case 6: return CO_toDouble(a) < CO_toDouble(b) ? 1 : 0;
    case 7: return CO_toDouble(a) <= CO_toDouble(b) ? 1 : 0;
    case 8: {
        const uint32_t bits = getNumber(b);
        // Every bit set in b must be set in a: 6 against 2 holds, 6 against 1 does not, and b = 0
        // always holds.
        return (getNumber(a) & bits) == bits ? 1 : 0;
    }
    case 9: return (getNumber(a) & getNumber(b)) == 0 ? 1 : 0;
    case 10: return (getNumber(a) & getNumber(b)) != 0 ? 1 : 0;
    case 11: return strcasecmp(a, b) == 0 ? 1 : 0;
    case 12: return strcasecmp(a, b) != 0 ? 1 : 0;
    // Operators 13 and 14 test the form of the first operand alone; the second is ignored.
    case 13: return isOneInteger(a) ? 1 : 0;
    case 14: return isOneNumber(a) ? 1 : 0;
    case 15: return getNumber(a) == 0 && getNumber(b) == 0 ? 1 : 0;
    case 16: return getNumber(a) != 0 || getNumber(b) != 0 ? 1 : 0;
    default: return 0;
    }
}

int CO_evaluateCondition(int op, int type1, const char *text1, int type2, const char *text2) {
    // These operators are true whatever the operands, so no value is looked up.
    if (op == 0 || op == 2) return 1;
    // Two computed values may share one buffer: the first is copied before
    // the second is looked up.
    // Texts in place hold up to 256 characters: the copy keeps them whole.
    char first[kValueSize + 1];
    const char *a = inPlace(type1, text1);
    if (a != nullptr) safe_strncpy(first, a, sizeof first);
    const char *b = inPlace(type2, text2);
    // The second value needs no copy, since nothing is looked up after it.
    if (a != nullptr && b != nullptr) return CO_evaluate_str(op, first, b);
    char second[kValueSize];
    // If either value is not available in place, both are read afresh, overwriting any copy made
    // above.
    readCopy(first, type1, text1);
    readCopy(second, type2, text2);
    return CO_evaluate_str(op, first, second);
}

int CO_evaluateLogicCondition(const CoLogicCondition *condition) {
    // No condition at all counts as fulfilled.
    return condition != nullptr ? evaluateLogic(condition, 1) : 1;
}

// --- Loading -----------------------------------------------------------------------

int loadCondition(int handle, CoCondition *comparison) {
    // On failure the record may be left partly filled, so it must not be evaluated after an answer
    // of 0.
    if (comparison == nullptr) return 0;
    int32_t flags, op;
    if (!readFlagWord(handle, &flags) || !readNumber(handle, &op)) return 0;
    comparison->op = static_cast<uint16_t>(op);
    if (!loadOperand(handle, &comparison->type1, &comparison->text1, &comparison->index1) ||
        !loadOperand(handle, &comparison->type2, &comparison->text2, &comparison->index2))
        return 0;
    // A condition reads its operands as an action reads its source: a PPO
    // it names is ordered and goes by the name the PPO list holds it under,
    // else a remote page could never read it.
    checkInfo(1, comparison->type1, comparison->text1);
    checkInfo(1, comparison->type2, comparison->text2);
    return 1;
}

// The new record is stored in *operand before it is filled, so it stays reachable from its parent
// even when loading fails midway. Kinds other than 1 and 2 load successfully with a null operand
// and read nothing further.
int loadExpression(int handle, uint32_t *kind, void **operand) {
    *operand = nullptr;
    int32_t flags, k;
    if (!readFlagWord(handle, &flags) || !readNumber(handle, &k)) return 0;
    *kind = static_cast<uint32_t>(k);
    if (k == 1) {
        auto *c = static_cast<CoCondition *>(MU_allocRecord(sizeof(CoCondition)));
        *operand = c;
        return c != nullptr && loadCondition(handle, c) ? 1 : 0;
    }
    if (k == 2) {
        auto *l = static_cast<CoLogicCondition *>(MU_allocRecord(sizeof(CoLogicCondition)));
        *operand = l;
        return l != nullptr && loadLogicCondition(handle, l) ? 1 : 0;
    }
    return 1;
}

int loadLogicCondition(int handle, CoLogicCondition *condition) {
    if (condition == nullptr) return 0;
    // Nested conditions come back here through loadExpression, so this bounds the recursion on
    // deeply nested data. The refusal comes before the increment, which keeps the counter balanced
    // on every path.
    if (g_loadDepth >= CO_MAX_NESTING) {
        Pevrix.vad_errno = -1;
        return 0;
    }
    ++g_loadDepth;
    int ok = 0;
    int32_t flags, op;
    if (readFlagWord(handle, &flags) && readNumber(handle, &op)) {
        condition->op = static_cast<uint32_t>(op);
        int count = 2;
        // Below flag word 3 two expressions are stored whatever the operator. From 3 on only those
        // the operator uses are present: none for 4, one for 0 and 3, otherwise two. Reading a
        // wrong number would misplace everything after the condition. Operand fields not read keep
        // what the caller put there.
        if (flags >= 3) count = op == 4 ? 0 : op == 0 || op == 3 ? 1 : 2;
        ok = 1;
        if (count >= 1) ok = loadExpression(handle, &condition->kind1, &condition->operand1);
        if (ok && count == 2) ok = loadExpression(handle, &condition->kind2, &condition->operand2);
    }
    --g_loadDepth;
    return ok;
}

// Wraps a single stored comparison in a logic condition with operator 0, whose result is simply
// that of its first operand, so both forms are evaluated the same way.
int transformConditionToLogicCondition(int handle, CoLogicCondition *condition) {
    if (condition == nullptr) return 0;
    auto *c = static_cast<CoCondition *>(MU_allocRecord(sizeof(CoCondition)));
    if (c == nullptr) return 0;
    *condition = CoLogicCondition{0, CO_OPERAND_COMPARISON, c, CO_OPERAND_NONE, nullptr};
    return loadCondition(handle, c);
}

// --- Building ------------------------------------------------------------------------

char *CO_allocSourceText(const char *text, int type) {
    if (text == nullptr) return nullptr;
    const int size = VAD_valueTextSize(type);
    char *copy = static_cast<char *>(MU_alloc(static_cast<size_t>(size)));
    // At most 256 characters and the terminator are copied. The bound is fixed rather than taken
    // from size, so VAD_valueTextSize must answer at least 257 for a text that long.
    if (copy != nullptr) safe_strncpy(copy, text, kValueSize + 1);
    return copy;
}

// The texts are copied, so the caller's strings may change afterwards. Unlike loadCondition, names
// do not pass through checkInfo here. *condition is written only on success.
int CO_createLogicCondition(CoLogicCondition *condition, int op, int type1, const char *text1, int type2,
                            const char *text2) {
    if (condition == nullptr) return 0;
    auto *c = static_cast<CoCondition *>(MU_allocRecord(sizeof(CoCondition)));
    if (c == nullptr) return 0;
    c->op = static_cast<uint16_t>(op);
    c->type1 = static_cast<uint8_t>(type1);
    c->type2 = static_cast<uint8_t>(type2);
    c->index1 = c->index2 = -1;
    c->text1 = CO_allocSourceText(text1, type1);
    c->text2 = CO_allocSourceText(text2, type2);
    // A null result is a failure only where a text was given; a null text stays a valid operand
    // without value.
    if ((text1 != nullptr && c->text1 == nullptr) || (text2 != nullptr && c->text2 == nullptr)) return 0;
    *condition = CoLogicCondition{0, CO_OPERAND_COMPARISON, c, CO_OPERAND_NONE, nullptr};
    return 1;
}
