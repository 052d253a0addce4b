// Text helpers of the CODESYS import that the VAD writer shares: variable
// names as the converter writes them, and the types of expression entries.
#pragma once

#include <cstddef>
#include <cstdint>

// The table row and table number that "$rowconst$" stands for while a table
// is converted (0 and 0 outside tables).
extern int32_t cds_currentTableRow;
extern int32_t cds_currentTableNr;

// Removes one leading '.' in place.
void CDS_removeLeadingPoint(char *name);
// Replaces a leading "$rowconst$" (any case) in place by
// "<row>+@COFF_$BS12_tblRowInd.<table>@", the rest following, within the
// room bytes the text may fill. A result that does not fit leaves the text
// as it was (logged). Nothing for any other text.
void CDS_replaceRowConst(char *text, size_t room);
void CDS_toLower(char *text);
// 100 and 104 STRING, 101 and 105 PPO, 103 and 106 CO, 107 HTMLTAG; any
// other entry type its low byte.
int CDS_translateExpressionEntryType(int entryType);
