// The CODESYS import as the runtime and the CODESYS client reach it: the
// project state, the page hooks the view manager calls and the small text
// helpers. Until the converter is built the hooks convert nothing: every
// page counts as ready and no project ever reads as updated.
#pragma once

#include <cstdint>

#include "common/uvector.h"
#include "editor/codesys/codesys_utils.h"

// The project state, taken from heap 2 and living until clear-all.
struct CodesysState {
    int32_t clientId; // the PLC's id of this client; -1 until a read answer gives one
    uint32_t flags;   // 2 current visualisation, 4 current language, 8 old space mask, 32 write-access lock
    UVector alarms;
    UVector alarmClasses;
    UVector receipts; // receipts, each a name and a list of items (a TCR record and a 256-byte value)
};
extern CodesysState *myCodesys;

// A fresh, zeroed state from heap 2 (clientId -1, the vectors empty with
// heap 2's storage); null when heap 2 is full.
CodesysState *CDS_initCodesysStruct(void);
// In CODESYS page mode 2: the code page back to 1252, no charset name, the
// state forgotten.
void CDS_clearAll(void);
void CDS_setFlag(uint32_t bits);
void CDS_clearFlag(uint32_t bits);
// The bits of mask set in the flag word (0 without a state).
uint32_t CDS_isFlagEnabled(uint32_t mask);
// The code page of the visualisation texts (1252 unless a charset named
// another).
uint32_t CDS_getCodePage(void);
// The code page of the visualisation texts from a charset name (a start
// page's "ENCODINGSTRING").
void CDS_checkCodePage(const char *charset);

// --- Page hooks ------------------------------------------------------------------------
// 0 when the page's VAD file is ready to be read, else non-zero (missing).
int CDS_onLoadingVad(char *name);
void CDS_onEndParsingVad(void);
void CDS_onLoadingHtml(void);
// 1 when the project's download id changed since the previous call.
int CDS_wasProjectUpdated(void);
// Sees every value the CODESYS client receives; the value stays as it is.
void CDS_updateGlobalPPO(const char *symbol, char *value);

// Hands a TCR entry to the export of "webvisu.tcr" while export_en is set.
void CDS_EXPORT_appendToTCRList(const char *symbol, const char *formattedName, const char *parameterText,
                                int arrayIndex);

// --- Text helpers (the converter's name helpers are in codesys_utils.h) ---------------------
// 1 when the text begins with "true" in any case.
int CDS_isTrue(const char *text);
// 1 for a non-empty text of decimal digits only.
int CDS_isNumber(const char *text);
int CDS_isStringFormat(const char *text);
// In a text holding '.', trailing '0's and then a trailing '.' go.
void CDS_removeTrailingZeros(char *text);
// The n-th (from 1) double-quoted value of the tag text into output, at most
// size - 1 characters; empty when there is none.
void CDS_getAttribute(int n, const char *tag, char *output, int size);

// The single-byte conversion the XML scanner calls: 0 unless both buffers
// are given and the size is above 2.
int CDS_multibyteToUtf8(char *destination, const char *source, int destinationSize, const int *codePageMap);
