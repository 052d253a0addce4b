/*
 * Builds and reads the list records a page conversion works with: expression tokens, actions,
 * points, placeholders and enumerations. Callers fill an HC_ClientList through the add functions,
 * then count, transform or search it. Two lists are shared state: gPlaceholderList, which
 * v_fillInPlaceholderContent reads, and gEnumList, which CDS_findEnum reads; both must be filled
 * before those lookups can hit. Records and their strings come from the CDS_allocRecord3 and
 * MU_alloc3 pools, and the reset and init functions merely clear the list header without releasing
 * anything.
 */
#include "editor/codesys/codesys_model.h"

#include "common/stringcmp.h"
#include "editor/base/mutil.h"
#include "editor/codesys/codesys.h"

#include <cstdlib>
#include <initializer_list>
#include <cstring>
#include <strings.h>

HC_ClientList gPlaceholderList;
HC_ClientList gEnumList;

namespace {

// Longest enum or placeholder part in bytes, leaving the terminator to be added on top.
constexpr int kPartMax = 249;

// Copies at most limit bytes and always terminates, so it also serves for pieces cut out of a
// longer string. Null means either null input or a failed allocation; callers that accept null
// input must tell the two apart.
char *copy3(const char *text, size_t limit = static_cast<size_t>(-1)) {
    if (text == nullptr) return nullptr;
    size_t n = strnlen(text, limit);
    auto *copy = static_cast<char *>(MU_alloc3(n + 1));
    if (copy == nullptr) return nullptr;
    std::memcpy(copy, text, n);
    copy[n] = '\0';
    return copy;
}

bool append3(HC_ClientList *list, void *data) { return CDS_listAdd3(list, data) != 0; }

// A case-insensitive prefix test, not a whole-word one: "AND(3)" matches "AND", which lets
// operators carry their operand count.
bool startsWithWord(const char *text, const char *word) { return strncasecmp(text, word, std::strlen(word)) == 0; }

} // namespace

// Null text is stored as an empty string, so readers of the list can use entry->text without a
// null check. Returns 0, or -2 on failure.
int CDS_addExpressionEntry(HC_ClientList *list, const char *text, uint32_t type) {
    if (list == nullptr) return -2;
    auto *entry = static_cast<CdsExpressionEntry *>(CDS_allocRecord3(sizeof(CdsExpressionEntry)));
    if (entry == nullptr) return -2;
    entry->type = type;
    entry->text = copy3(text != nullptr ? text : "");
    if (entry->text == nullptr || !append3(list, entry)) return -2;
    return 0;
}

int addExpressionEntry(HC_ClientList *list, const char *text, uint32_t type) {
    // For type 102, MOD becomes "%", which CDS_getConditionType knows as arithmetic (51); the word
    // itself would give 0 and count no actions. A count after MOD is dropped with it, so two
    // operands are assumed.
    if (type == 102 && text != nullptr && strncasecmp(text, "MOD", 3) == 0) text = "%";
    return CDS_addExpressionEntry(list, text, type);
}

void CDS_resetExpression(HC_ClientList *list) {
    if (list != nullptr) *list = HC_ClientList{};
}

// Maps an operator to its numeric code, 0 if unknown. The two-character comparisons must be tested
// before the single "<" and ">", or "<=" would come back as 6 instead of 7. No word in the tables
// is a prefix of another, so their order is free.
int CDS_getConditionType(const char *t) {
    if (t == nullptr) return 0;
    if (t[0] == '=') return 1;
    if (std::strncmp(t, "<>", 2) == 0) return 3;
    if (std::strncmp(t, ">=", 2) == 0 || std::strncmp(t, "&gt;=", 5) == 0) return 5;
    if (std::strncmp(t, "<=", 2) == 0) return 7;
    if (t[0] == '<') return 6;
    if (t[0] == '>' || std::strncmp(t, "&gt;", 4) == 0) return 4;
    static const struct {
        const char *word;
        int code;
    } kWords[] = {{"AND", 59}, {"OR", 60}, {"XOR", 61}, {"XNOR", 62}, {"NAND", 63}, {"NOR", 64},
                  {"NOT", 53}, {"MAX", 54}, {"MIN", 55}, {"SEL", 56}, {"LIMIT", 57}, {"MUX", 58}};
    for (const auto &w : kWords)
        if (startsWithWord(t, w.word)) return w.code;
    // strchr also finds the terminator, so without the first test an empty string would count as
    // arithmetic.
    if (t[0] != '\0' && std::strchr("+-/*%", t[0]) != nullptr) return 51;
    for (const char *f : {"SIN", "COS", "TAN", "ASIN", "ACOS", "ATAN"})
        if (startsWithWord(t, f)) return 52;
    return 0;
}

// Narrower than CDS_getConditionType: it accepts comparisons and the logic words that join
// operands, while NOT, MAX, SEL and arithmetic give 0.
int isConditionOperator(const char *t) {
    if (t == nullptr) return 0;
    if (t[0] == '<' || t[0] == '>' || t[0] == '=') return 1;
    for (const char *w : {"AND", "NOR", "XOR", "XNOR", "OR", "NAND"})
        if (startsWithWord(t, w)) return 1;
    return 0;
}

// Reads the count written after the operator: "AND(3)" gives 3. A missing, unreadable or
// non-positive count gives 2, and large ones are capped at CDS_MAX_OPERANDS.
int CDS_getNumberOfOperands(const char *text) {
    if (text == nullptr || text[0] == '\0') return 2;
    const char *open = std::strchr(text + 1, '(');
    if (open == nullptr) return 2;
    long n = std::strtol(open + 1, nullptr, 10);
    if (n <= 0) return 2;
    return n > CDS_MAX_OPERANDS ? CDS_MAX_OPERANDS : static_cast<int>(n);
}

// Sums the actions needed by the operator entries (type 102); operands add nothing. An n-operand
// operator is worked off in n - 1 pairwise steps, each costing one action for arithmetic and two
// for logic, MAX or MIN. So "+(3)" adds 2 and "AND(3)" adds 4.
int CDS_numberOfActionsForExpression(const HC_ClientList *list) {
    if (list == nullptr || list->count == 0) return 0;
    int total = 0;
    for (HC_Cell *cell = list->head; cell != nullptr; cell = cell->next) {
        const auto *entry = static_cast<const CdsExpressionEntry *>(cell->data);
        if (entry->type != 102) continue;
        const int code = CDS_getConditionType(entry->text);
        const int n = CDS_getNumberOfOperands(entry->text);
        switch (code) {
        case 0: break;
        case 51: total += n < 2 ? 1 : n - 1; break;
        case 52: total += 1; break;
        // NOT has one operand whatever its word says: two actions.
        case 53: total += 2; break;
        case 54:
        case 55:
        case 59:
        case 60:
        case 61:
        case 62:
        case 63:
        case 64: total += n < 2 ? 2 : 2 * (n - 1); break;
        case 57: total += 3; break;
        case 58: total += n - 1; break;
        // Comparisons and SEL end up here.
        default: total += 2; break;
        }
    }
    return total;
}

// Returns the list's count after the append, unlike the other add functions, which return 0; -2
// still means failure.
int CDS_addActionToList(HC_ClientList *list, uint32_t kind, uint32_t destinationType, const char *destination,
                        uint32_t sourceType, const char *source, uint32_t trigger) {
    if (list == nullptr) return -2;
    auto *action = static_cast<CdsAction *>(CDS_allocRecord3(sizeof(CdsAction)));
    if (action == nullptr) return -2;
    action->kind = kind;
    action->destinationType = destinationType;
    action->sourceType = sourceType;
    action->trigger = trigger;
    action->destination = copy3(destination);
    action->source = copy3(source);
    // A null destination or source is legal and stays null, so a null copy is an error only where
    // there was text to copy.
    if ((destination != nullptr && action->destination == nullptr) || (source != nullptr && action->source == nullptr) ||
        !append3(list, action))
        return -2;
    return static_cast<int>(list->count);
}

void CDS_resetActionList(HC_ClientList *list) { CDS_resetExpression(list); }

int CDS_addPointToList(HC_ClientList *list, int x, int y) {
    if (list == nullptr) return -2;
    auto *point = static_cast<CdsPoint *>(CDS_allocRecord3(sizeof(CdsPoint)));
    if (point == nullptr) return -2;
    // Coordinates are narrowed to 16 bits, so callers must pass values within that range.
    point->x = static_cast<int16_t>(x);
    point->y = static_cast<int16_t>(y);
    return append3(list, point) ? 0 : -2;
}

void CDS_resetPointsList(HC_ClientList *list) { CDS_resetExpression(list); }

// Replaces control points by points on the cubic curves they describe. Neighbouring segments share
// an anchor, so 7 points make (7 - 1) / 3 = 2 segments. With step 250 each yields 5 points (t = 0,
// 250, 500, 750, 1000), 10 in all, the shared anchor appearing twice. Returns the resulting count;
// with fewer than 4 points, a step of 0 or less, or a failed allocation, the list stays as it was.
int CDS_transformPolygonlistToBezierlist(HC_ClientList *list, int step) {
    if (list == nullptr) return 0;
    const int m = static_cast<int>(list->count);
    if (m < 4 || step <= 0) return m;
    auto *points = static_cast<CdsPoint *>(std::malloc(sizeof(CdsPoint) * static_cast<size_t>(m)));
    if (points == nullptr) return m;
    int i = 0;
    for (HC_Cell *cell = list->head; cell != nullptr && i < m; cell = cell->next)
        points[i++] = *static_cast<CdsPoint *>(cell->data);
    HC_ClientList fresh{};
    // Integer interpolation with t in thousandths. For t from 0 to 1000 the result lies between p
    // and q, so the cast back to 16 bits loses nothing.
    auto lerp = [](int p, int q, int t) { return static_cast<int16_t>(p + (q - p) * t / 1000); };
    const int segments = (m - 1) / 3;
    bool ok = true;
    for (int s = 0; s < segments && ok; ++s) {
        const CdsPoint *p = points + 3 * s;
        for (int t = 0; t <= 1000 && ok; t += step) {
            // De Casteljau's scheme: three interpolations between the control points, two between
            // those results, and a last one that gives the curve point.
            int ax = lerp(p[0].x, p[1].x, t), ay = lerp(p[0].y, p[1].y, t);
            int bx = lerp(p[1].x, p[2].x, t), by = lerp(p[1].y, p[2].y, t);
            int cx = lerp(p[2].x, p[3].x, t), cy = lerp(p[2].y, p[3].y, t);
            int dx = lerp(ax, bx, t), dy = lerp(ay, by, t);
            int ex = lerp(bx, cx, t), ey = lerp(by, cy, t);
            ok = CDS_addPointToList(&fresh, lerp(dx, ex, t), lerp(dy, ey, t)) == 0;
        }
    }
    // Points left over after the last full segment are kept as they are: with 9 points, indices 7
    // and 8.
    for (int r = 3 * segments + 1; r < m && ok; ++r) ok = CDS_addPointToList(&fresh, points[r].x, points[r].y) == 0;
    std::free(points);
    if (!ok) return m;
    *list = fresh;
    return static_cast<int>(fresh.count);
}

// Undoes the doubling of the mask character in place: "a||b" becomes "a|b", and "|<|" becomes "<".
// A single mask stays. Flag 8 switches the mask from the pipe to the section sign, two bytes in
// UTF-8, hence the steps by ml. Output never overtakes input, so one buffer is enough.
void removePipes(char *text) {
    if (text == nullptr) return;
    const bool section = CDS_isFlagEnabled(8) != 0;
    const char *mask = section ? "\xC2\xA7" : "|";
    const size_t ml = std::strlen(mask);
    char *out = text;
    for (const char *in = text; *in != '\0';) {
        if (std::strncmp(in, mask, ml) == 0) {
            if (std::strncmp(in + ml, mask, ml) == 0) {
                std::memcpy(out, mask, ml);
                out += ml;
                in += 2 * ml;
                continue;
            }
            const char c = in[ml];
            // When the mask ends the text, c is the terminator and the test fails before anything
            // beyond it is read.
            if ((c == ' ' || c == '<' || c == '>') && std::strncmp(in + ml + 1, mask, ml) == 0) {
                *out++ = c;
                in += 2 * ml + 1;
                continue;
            }
        }
        *out++ = *in++;
    }
    *out = '\0';
}

// Reduces an image path to its file name: "C:\img\a.bmp" becomes "a.bmp". The text is cut after
// the first matching extension and *text is moved forward inside the same buffer, so a caller
// needing the start must keep its own pointer. Without a match nothing changes.
void v_takeoutPath(char **text) {
    if (text == nullptr || *text == nullptr) return;
    char *s = *text;
    size_t n = strnlen(s, 20480);
    for (size_t i = 0; i + 3 < n; ++i) {
        if (s[i] != '.') continue;
        const char a = s[i + 1], b = s[i + 2], c = s[i + 3];
        // Each letter is checked on its own and in either case, so besides bmp and jpg mixtures
        // such as "bpg" match too.
        if (std::strchr("bBjJ", a) == nullptr || std::strchr("mMpP", b) == nullptr || std::strchr("pPgG", c) == nullptr)
            continue;
        if (a == '\0' || b == '\0' || c == '\0') continue;
        s[i + 4] = '\0';
        for (size_t k = i + 4; k-- > 0;)
            if (s[k] == '\\') {
                *text = s + k + 1;
                return;
            }
        return;
    }
}

void CDS_initPlaceholderList(void) { gPlaceholderList = HC_ClientList{}; }

// Duplicates are not checked; the lookup takes the first entry from the list head with equal name
// and depth.
int CDS_addPlaceholder(const char *name, const char *value, int depth) {
    auto *entry = static_cast<CdsPlaceholder *>(CDS_allocRecord3(sizeof(CdsPlaceholder)));
    if (entry == nullptr) return -2;
    entry->name = copy3(name != nullptr ? name : "");
    entry->value = copy3(value != nullptr ? value : "");
    entry->depth = depth;
    if (entry->name == nullptr || entry->value == nullptr || !append3(&gPlaceholderList, entry)) return -2;
    return 0;
}

// Replaces each $name$ by the value stored for that depth. The result is written back over text
// and may be longer than before, so the buffer must hold CDS_NAME_SIZE bytes. Inserted values are
// not scanned again.
void v_fillInPlaceholderContent(char *text, int depth) {
    if (text == nullptr) return;
    decode_html_entities_utf8(text);
    char out[CDS_NAME_SIZE];
    size_t used = 0;
    auto put = [&](const char *piece, size_t n) {
        // Output beyond the buffer is cut off silently, with one byte kept for the terminator.
        if (used + n > CDS_NAME_SIZE - 1) n = CDS_NAME_SIZE - 1 - used;
        std::memcpy(out + used, piece, n);
        used += n;
    };
    for (const char *p = text; *p != '\0';) {
        if (*p != '$') {
            put(p, 1);
            ++p;
            continue;
        }
        const char *close = std::strchr(p + 1, '$');
        // An unclosed '$' is kept as it stands with the rest of the text.
        if (close == nullptr) {
            put(p, std::strlen(p));
            break;
        }
        char name[CDS_NAME_SIZE];
        size_t n = static_cast<size_t>(close - p - 1);
        if (n > kPartMax) n = kPartMax;
        std::memcpy(name, p + 1, n);
        name[n] = '\0';
        removePipes(name);
        CDS_toLower(name);
        const CdsPlaceholder *hit = nullptr;
        for (HC_Cell *cell = gPlaceholderList.head; cell != nullptr && hit == nullptr; cell = cell->next) {
            const auto *entry = static_cast<const CdsPlaceholder *>(cell->data);
            if (entry->depth == depth && strcasecmp(entry->name, name) == 0) hit = entry;
        }
        if (hit != nullptr) {
            put(hit->value, std::strlen(hit->value));
        } else {
            // An unknown name goes back between its dollar signs, but in the form used for the
            // lookup: lower case and with doubled masks reduced.
            put("$", 1);
            put(name, std::strlen(name));
            put("$", 1);
        }
        // The closing '$' is used up and cannot open another name: in "$a$b$" the part "b$" is
        // plain text.
        p = close + 1;
    }
    out[used] = '\0';
    // A value ending in a dot before a member gives a double one: "PLC1." and ".x" become
    // "PLC1.x". Only the first pair is reduced; memmove is needed because the ranges overlap.
    char *dots = std::strstr(out, "..");
    if (dots != nullptr) std::memmove(dots, dots + 1, std::strlen(dots + 1) + 1);
    std::memcpy(text, out, std::strlen(out) + 1);
}

void CDS_initEnumList(void) { gEnumList = HC_ClientList{}; }

// Skips four comma-separated fields of the description and reads the rest as value:text pairs.
// "a,b,c,d,0: Off,1: On" gives 0 "Off" and 1 "On", and returns 7, the offset of the fourth comma.
// Returns 0 if nothing was recorded.
int CDS_addEnum(const char *name, const char *description) {
    if (name == nullptr || description == nullptr) return 0;
    const char *comma = description;
    for (int i = 0; i < 4 && comma != nullptr; ++i) {
        comma = std::strchr(comma, ',');
        if (comma != nullptr && i < 3) ++comma;
    }
    if (comma == nullptr || comma[1] == '\0') return 0;
    auto *record = static_cast<CdsEnum *>(CDS_allocRecord3(sizeof(CdsEnum)));
    if (record == nullptr) return 0;
    record->name = copy3(name, kPartMax);
    if (record->name == nullptr) return 0;
    for (const char *p = comma + 1; *p != '\0';) {
        const char *end = std::strchr(p, ',');
        const size_t partLength = end != nullptr ? static_cast<size_t>(end - p) : std::strlen(p);
        // The search is limited to this part, so a part without a colon cannot borrow one from the
        // next; it ends the reading, and the entries read so far are kept.
        const char *colon = static_cast<const char *>(std::memchr(p, ':', partLength));
        if (colon == nullptr) break;
        char value[kPartMax + 1];
        size_t vn = static_cast<size_t>(colon - p);
        if (vn > kPartMax) vn = kPartMax;
        std::memcpy(value, p, vn);
        value[vn] = '\0';
        // One character after the ':' (a blank or a quote) is not part of the text.
        const char *textStart = colon + 1 < p + partLength ? colon + 2 : colon + 1;
        size_t tn = static_cast<size_t>(p + partLength - textStart);
        if (textStart > p + partLength) tn = 0;
        if (tn > kPartMax) tn = kPartMax;
        auto *entry = static_cast<CdsEnumEntry *>(CDS_allocRecord3(sizeof(CdsEnumEntry)));
        if (entry == nullptr) break;
        entry->value = static_cast<int32_t>(std::strtol(value, nullptr, 10));
        // The text runs on to the next comma without a terminator, so the length limit is what
        // ends the copy.
        entry->text = copy3(tn > 0 ? textStart : "", tn);
        if (entry->text == nullptr || !append3(&record->entries, entry)) break;
        if (end == nullptr) break;
        p = end + 1;
    }
    if (!append3(&gEnumList, record)) return 0;
    return static_cast<int>(comma - description);
}

// Ignores case and returns the first match from the head, or null if the name is null or unknown.
// The record still belongs to gEnumList.
const CdsEnum *CDS_findEnum(const char *name) {
    if (name == nullptr) return nullptr;
    for (HC_Cell *cell = gEnumList.head; cell != nullptr; cell = cell->next) {
        const auto *record = static_cast<const CdsEnum *>(cell->data);
        if (strcasecmp(record->name, name) == 0) return record;
    }
    return nullptr;
}
