#include "editor/codesys/codesys_utils.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <strings.h>

int32_t cds_currentTableRow;
int32_t cds_currentTableNr;

namespace {
constexpr char kRowConst[] = "$rowconst$";
constexpr size_t kRowConstLength = sizeof kRowConst - 1;
constexpr size_t kTextSize = 256;
constexpr size_t kRestMax = 239;
} // namespace

void CDS_removeLeadingPoint(char *name) {
    if (name == nullptr || name[0] != '.') return;
    std::memmove(name, name + 1, std::strlen(name));
}

void CDS_replaceRowConst(char *text) {
    if (text == nullptr || strncasecmp(text, kRowConst, kRowConstLength) != 0) return;
    char rest[kRestMax + 1];
    size_t n = std::strlen(text + kRowConstLength);
    if (n > kRestMax) n = kRestMax;
    std::memcpy(rest, text + kRowConstLength, n);
    rest[n] = '\0';
    char head[64];
    const int h = std::snprintf(head, sizeof head, "%d+@COFF_$BS12_tblRowInd.%d@", static_cast<int>(cds_currentTableRow),
                                static_cast<int>(cds_currentTableNr));
    size_t headLength = h > 0 ? static_cast<size_t>(h) : 0;
    if (headLength >= sizeof head) headLength = sizeof head - 1;
    // The row expression and the rest share the caller's 256 bytes.
    if (headLength + n >= kTextSize) n = kTextSize - 1 - headLength;
    std::memcpy(text, head, headLength);
    std::memcpy(text + headLength, rest, n);
    text[headLength + n] = '\0';
}

void CDS_toLower(char *text) {
    if (text == nullptr) return;
    for (; *text != '\0'; ++text) *text = static_cast<char>(std::tolower(static_cast<unsigned char>(*text)));
}

int CDS_translateExpressionEntryType(int entryType) {
    switch (entryType) {
    case 100:
    case 104: return 3;
    case 101:
    case 105: return 1;
    case 103:
    case 106: return 5;
    case 107: return 2;
    default: return entryType & 0xFF;
    }
}
