/*
 * Small text and type helpers, the names being edited in place. The current table row and number
 * are shared globals that must be set before a row marker is replaced.
 */
#include "editor/codesys/codesys_utils.h"

#include "common/services.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <strings.h>

int32_t cds_currentTableRow;
int32_t cds_currentTableNr;

namespace {
constexpr char kRowConst[] = "$rowconst$";
constexpr size_t kRowConstLength = sizeof kRowConst - 1;
} // namespace

void CDS_removeLeadingPoint(char *name) {
    if (name == nullptr || name[0] != '.') return;
    // The old length equals the rest plus its terminator, so both move.
    std::memmove(name, name + 1, std::strlen(name));
}

// Only a marker at the very start counts, in any case. In row 2 of table 1, "$ROWCONST$.x" becomes
// "2+@COFF_$BS12_tblRowInd.1@.x". room is the full buffer size, terminator included.
void CDS_replaceRowConst(char *text, size_t room) {
    if (text == nullptr || strncasecmp(text, kRowConst, kRowConstLength) != 0) return;
    char head[64];
    const int h = std::snprintf(head, sizeof head, "%d+@COFF_$BS12_tblRowInd.%d@", static_cast<int>(cds_currentTableRow),
                                static_cast<int>(cds_currentTableNr));
    const size_t headLength = h > 0 && static_cast<size_t>(h) < sizeof head ? static_cast<size_t>(h) : 0;
    const size_t restLength = strnlen(text + kRowConstLength, room > kRowConstLength ? room - kRowConstLength : 0);
    // A cut name would be another PLC variable: the marker stays instead.
    if (headLength == 0 || headLength + restLength >= room) {
        err_append(0, "CoDeSys: table row name does not fit: %s\n", text);
        return;
    }
    // The rest moves first, since the longer head would overwrite it.
    std::memmove(text + headLength, text + kRowConstLength, restLength + 1);
    std::memcpy(text, head, headLength);
}

void CDS_toLower(char *text) {
    if (text == nullptr) return;
    for (; *text != '\0'; ++text) *text = static_cast<char>(std::tolower(static_cast<unsigned char>(*text)));
}

// Codes not listed keep their low byte.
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
