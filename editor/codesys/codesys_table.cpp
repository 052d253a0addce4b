#include "editor/codesys/codesys_table.h"

#include "editor/base/logger.h"
#include "editor/codesys/codesys.h"
#include "editor/codesys/codesysconv.h"
#include "editor/runtime/tcrif.h"

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

CdsTable *cds_table;

namespace {

constexpr size_t kNameSize = 96;
constexpr int kMarkerLength = 10; // "$rowconst$"

int g_templateDepth; // nesting of template elements inside a column

bool begins(const char *text, const char *prefix) {
    return text != nullptr && std::strncmp(text, prefix, std::strlen(prefix)) == 0;
}

// The element name of one array index, built by concatenation so that a
// '%' in the variable stays a '%'. Blanks go, as in the TCR indexes. False
// when the name does not fit: a shortened name would be another variable.
bool elementName(char (&out)[kNameSize], const char *prefix, int64_t index, const char *suffix) {
    std::string name = std::string(prefix) + std::to_string(index) + suffix;
    std::string compact;
    for (char ch : name)
        if (ch != ' ') compact += ch;
    if (compact.size() >= kNameSize) return false;
    std::memcpy(out, compact.c_str(), compact.size() + 1);
    return true;
}

// "a,b,size,type" of a record; zeros for a missing record or field.
void addressOf(const TcrRecord *record, int64_t (&fields)[4]) {
    for (int64_t &f : fields) f = 0;
    const char *text = record != nullptr ? TCR_getFormatedName(record) : nullptr;
    for (int i = 0; i < 4 && text != nullptr && *text != '\0'; ++i) {
        char *end = nullptr;
        fields[i] = std::strtoll(text, &end, 10);
        if (end == text) break;
        text = *end == ',' ? end + 1 : nullptr;
    }
}

void readDecimal(const char *text, int32_t &out) { out = static_cast<int32_t>(std::strtol(text, nullptr, 10)); }

} // namespace

void CDS_registerArrayRows(const char *prefix, const char *suffix, int32_t lowerBound, uint32_t rowCount) {
    char first[kNameSize], second[kNameSize];
    const std::string variable = std::string(prefix) + "index" + suffix;
    if (!elementName(first, prefix, lowerBound, suffix) || !elementName(second, prefix, int64_t{lowerBound} + 1, suffix)) {
        err_append(0, "CoDeSys: table variable too long: %s\n", variable.c_str());
        return;
    }
    int64_t a0[4], a1[4];
    addressOf(TCR_getTcrPointerWithSymbol(first), a0);
    addressOf(TCR_getTcrPointerWithSymbol(second), a1);
    const int64_t stride = a1[1] - a0[1];
    const int size = static_cast<int>(a0[2]), type = static_cast<int>(a0[3]);
    char tcrText[64];
    CDS_TCRStringByType(tcrText, type, size);
    for (uint64_t i = 2; i < rowCount; ++i) {
        char name[kNameSize];
        if (!elementName(name, prefix, int64_t{lowerBound} + static_cast<int64_t>(i), suffix)) {
            err_append(0, "CoDeSys: table variable too long: %s\n", variable.c_str());
            return;
        }
        char address[96];
        std::snprintf(address, sizeof address, "%" PRId64 ",%" PRId64 ",%d,%d", a0[0],
                      a0[1] + stride * static_cast<int64_t>(i), size, type);
        if (TCR_addHashContentForCodesys(name, address, tcrText, lowerBound) == nullptr) return;
    }
}

void CDS_addToTCR(char *text, int marker) {
    if (text == nullptr || cds_table == nullptr || marker < 0) return;
    const size_t length = std::strlen(text);
    if (static_cast<size_t>(marker) + kMarkerLength > length) return;
    const std::string prefix(text, static_cast<size_t>(marker));
    const std::string suffix(text + marker + kMarkerLength);
    CDS_registerArrayRows(prefix.c_str(), suffix.c_str(), cds_table->lowerBound, cds_table->rowCount);
}

// The table's painters are not written yet: the element's tags are read
// into the table record and the element ends as an empty group.
int CODESYSCONV_openTagTable(UxmlContext *, const char *tag) {
    if (begins(tag, "element type=\"array-table\"")) {
        if (cds_table == nullptr) {
            cds_table = static_cast<CdsTable *>(std::calloc(1, sizeof(CdsTable)));
            g_templateDepth = 0;
        } else {
            ++g_templateDepth; // a table inside a table is only read past
        }
        return 0;
    }
    if (begins(tag, "element")) ++g_templateDepth;
    return 0;
}

int CODESYSCONV_setTagContentTable(UxmlContext *, const char *content) {
    CdsTable *t = cds_table;
    if (t == nullptr || content == nullptr || g_templateDepth > 0) return 0;
    const char *tag = CDS_getTagName(0);
    if (tag == nullptr) return 0;
    static constexpr struct {
        const char *name;
        uint8_t bit;
    } kFlags[] = {{"has-first-column", 1}, {"has-first-row", 2}, {"has-force-select-row", 4}, {"has-force-select-column", 8}};
    for (const auto &f : kFlags)
        if (begins(tag, f.name)) {
            t->flags = static_cast<uint8_t>(CDS_isTrue(content) != 0 ? t->flags | f.bit : t->flags & ~f.bit);
            return 0;
        }
    if (begins(tag, "row-count")) {
        t->rowCount = static_cast<uint32_t>(std::strtoul(content, nullptr, 10));
    } else if (begins(tag, "lower-column-bound")) {
        readDecimal(content, t->lowerColumnBound);
    } else if (std::strncmp(tag, "lower-bound", 11) == 0) {
        readDecimal(content, t->lowerBound);
    } else if (begins(tag, "row-size")) {
        readDecimal(content, t->rowSize);
    } else if (begins(tag, "slider-size")) {
        readDecimal(content, t->horizontalSliderHeight);
        t->verticalSliderWidth = t->horizontalSliderHeight;
    }
    return 0;
}

int CODESYSCONV_closeTagTable(UxmlContext *, const char *tag) {
    if (!begins(tag, "element") || (tag[7] != '\0' && tag[7] != ' ')) return 0;
    if (g_templateDepth > 0) {
        --g_templateDepth;
        return 0;
    }
    std::free(cds_table);
    cds_table = nullptr;
    return 2;
}
