/*
 * Resets the converter's element record and opens a page with it. CODESYSCONV_begin allocates the
 * one global record, resets it fresh, fills the placeholder list from the jump text and then opens
 * the VAD output. After that the record is reset in place, so a value that must outlive an element
 * has to be among those CDS_resetSuperPainter saves and restores. The helpers at the end hold
 * 64-bit positions to the record's 16-bit fields and build container names.
 */
#include "editor/codesys/codesys_element.h"

#include "common/stringcmp.h"
#include "editor/codesys/codesys_model.h"
#include "editor/runtime/container.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

CdsSuperPainter *SuperPainter;
int32_t gElementDepth;
int32_t gNumElements;
int32_t gSubVisuDepth;
int32_t gGroupClosePossible;
CdsRedirection Redirection;
char *gFrames[CDS_GROUP_FRAMES];

namespace {

constexpr const char *kJumpParameters = "$BS512_viewjumpparams";

// The cast matters: std::isspace is undefined for a negative char, which a byte above 127 is where
// char is signed.
bool isBlank(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

std::string trimmed(const char *from, const char *to) {
    while (from < to && isBlank(*from)) ++from;
    while (to > from && isBlank(to[-1])) --to;
    return std::string(from, to);
}

} // namespace

// Whatever survives is copied out first, because the memset clears the whole record, list heads
// included. A new field that must carry over to the next element needs both a copy before the
// memset and a restore at the end.
void CDS_resetSuperPainter(CdsSuperPainter *record, int fresh) {
    if (record == nullptr) return;
    const int16_t groupDepth = record->groupDepth;
    CdsGroup *const group = record->cdsGroup;
    const uint8_t lineWidth = record->lineWidth;
    const uint8_t filled = record->filled;
    const uint8_t border = record->border;
    const Color fill = record->fillColor;
    const Color line = record->lineColor;
    const int16_t fontFlags = record->fontFlags;
    const int16_t fontSize = record->fontSize;
    const uint8_t alignment = record->textAlignment;
    const int16_t cellNumber = record->cellNumber;
    // Raised before the record takes its number below, so the record carries the new number.
    if (myCodesys != nullptr) ++myCodesys->painterNo;

    std::memset(record, 0, sizeof *record);
    record->x = record->y = record->centreX = record->centreY = -1;
    safe_strncpy(record->fontName, "Arial", static_cast<int>(sizeof record->fontName));
    record->formatType = VT_STRING;
    record->typeId = -1;
    if (myCodesys != nullptr) {
        record->painterNo = static_cast<int16_t>(myCodesys->painterNo);
        record->elementNo = static_cast<int16_t>(myCodesys->elementNo);
        record->elementNo2 = static_cast<int16_t>(myCodesys->elementNo2);
    }
    record->groupDepth = groupDepth;
    // A fresh record drops group and depth too and leaves the colours at the memset's zero.
    if (fresh != 0) {
        record->fontSize = 12;
        record->lineWidth = 1;
        record->groupDepth = 0;
        record->cdsGroup = nullptr;
        return;
    }
    record->cdsGroup = group;
    record->lineWidth = lineWidth;
    record->filled = filled;
    record->border = border;
    record->fillColor = fill;
    record->lineColor = line;
    record->fontFlags = fontFlags;
    record->fontSize = fontSize;
    record->textAlignment = alignment;
    record->cellNumber = cellNumber;
}

void CDS_initSuperPainter(int fresh) { CDS_resetSuperPainter(SuperPainter, fresh); }

// For "(a:=1, b<=2)" the first round finds a and 1 and stops at the comma, the second finds b and
// 2 and stops at the bracket. Either character ends a value, so a value cannot contain them.
void CDS_readJumpParameters(const char *text) {
    if (text == nullptr) return;
    const char *at = std::strchr(text, '(');
    if (at == nullptr) return;
    ++at;
    while (*at != '\0') {
        while (isBlank(*at)) ++at;
        const char *nameEnd = at;
        while (*nameEnd != '\0' && *nameEnd != ':' && *nameEnd != '<') ++nameEnd;
        const std::string name = trimmed(at, nameEnd);
        const char *end = nameEnd;
        std::string value;
        if (*nameEnd != '\0') {
            // The separator is two characters (":=" or "<="); a text that ends
            // inside it has no value.
            const char *valueStart = nameEnd[1] != '\0' ? nameEnd + 2 : nameEnd + 1;
            end = valueStart;
            while (*end != '\0' && *end != ',' && *end != ')') ++end;
            value = trimmed(valueStart, end);
        } else {
            while (*end != '\0' && *end != ',' && *end != ')') ++end;
        }
        if (!name.empty() && !value.empty()) CDS_addPlaceholder(name.c_str(), value.c_str(), -1);
        if (*end == '\0') break;
        at = end + 1;
    }
}

int CODESYSCONV_begin(const char *vadName) {
    SuperPainter = static_cast<CdsSuperPainter *>(CDS_allocRecord3(sizeof(CdsSuperPainter)));
    if (SuperPainter == nullptr) return 0;
    std::memset(SuperPainter, 0, sizeof *SuperPainter);
    CDS_initSuperPainter(1);
    gNumElements = gElementDepth = gSubVisuDepth = 0;
    gGroupClosePossible = 0;
    // The list must be started before the jump parameters are added to it.
    CDS_initPlaceholderList();
    const char *jump = CO_readValPtr(kJumpParameters);
    if (jump != nullptr && jump[0] != '\0') {
        CDS_readJumpParameters(jump);
        // Emptied only after the text has been read, so the next page start does not take the same
        // values again.
        HT_writeContainer(kJumpParameters, "");
    }
    for (char *&saved : gFrames) saved = nullptr;
    CDS_resetRedirectionFunctions(&Redirection);
    return CODESYSTEQWRITER_openVad(vadName);
}

std::string CDS_containerName(const char *format, int a, int b) {
    char name[96];
    std::snprintf(name, sizeof name, format, a, b);
    return name;
}

// Without the limits the cast would wrap: 40000 would become -25536 instead of 32767.
int16_t CDS_clamp16(long long v) { return static_cast<int16_t>(v < -32768 ? -32768 : v > 32767 ? 32767 : v); }

void CDS_setFrame(CdsSuperPainter *e, long long x, long long y, long long w, long long h) {
    e->x = CDS_clamp16(x);
    e->y = CDS_clamp16(y);
    e->width = CDS_clamp16(w);
    e->height = CDS_clamp16(h);
}
