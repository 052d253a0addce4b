// The CODESYS import as the runtime and the CODESYS client reach it: the
// project state, the code page of the visualisation texts, the page hooks
// the view manager calls, the parse pass over one XML file and the small
// helpers every converter module uses.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/htmlcach.h"
#include "common/uvector.h"
#include "editor/codesys/codesys_utils.h"

struct UxmlContext;
struct TcrRecord;

// The project state, taken from heap 2 and living until clear-all.
struct CodesysState {
    int32_t clientId; // the PLC's id of this client; -1 until a read answer gives one
    uint32_t flags;   // 1 compression, 2 current visualisation, 4 current language, 8 old space mask,
                      // 16 time formats, 32 write-access lock
    uint16_t painterNo;
    uint16_t elementNo;
    uint16_t elementNo2;
    uint16_t tableNo;
    uint16_t trendNo;
    uint16_t scrollbarNo;
    uint16_t alarmTableNo;
    int32_t downloadId;
    HC_ClientList languageFiles; // language XML names (heap 2 texts)
    HC_ClientList languages;     // language CSV names, "<language>.csv"
    UVector alarms;
    UVector alarmClasses;
    UVector receipts; // CdsReceipt records
    char *defaultLanguage;
    uint8_t languageApplied;
    uint8_t languageFilesDone;
    uint8_t viewListStarted;
    uint8_t tcrListStarted;
    int32_t trendRows; // the next TrdCfg.csv row number; 0 while none was written
    int32_t alarmRows; // AlrCfg.csv rows written
    // What the export files hold, kept so each is written whole.
    HC_ClientList viewNames;     // CDSviews.cxvl names (heap 2 texts)
    HC_ClientList alarmRowNames; // AlrCfg.csv variables in row order
    HC_ClientList trendRowNames; // TrdCfg.csv variables in row order
    uint8_t trendRowsPending;    // rows added since TrdCfg.csv was last written
    uint8_t exportFailuresLogged; // one bit per export file whose failure was logged
};
extern CodesysState *myCodesys;

// A receipt of visu_ini.xml: its name and its items. An item's text holds
// the expression name as the project file gives it, then the value the PLC
// client last read into it or is to write from it.
struct CdsReceiptEntry {
    TcrRecord *record;
    char value[256];
};
struct CdsReceipt {
    char *name;
    UVector entries; // CdsReceiptEntry records, heap 2
};

// A fresh, zeroed state from heap 2 (clientId -1, the vectors empty with
// heap 2's storage); null when heap 2 is full.
CodesysState *CDS_initCodesysStruct(void);
// The state, the language lists, the default language and the code page
// (back to 1252) are forgotten in every mode; the log line is mode 2's.
void CDS_clearAll(void);
void CDS_setFlag(uint32_t bits);
void CDS_clearFlag(uint32_t bits);
// The bits of mask set in the flag word (0 without a state).
uint32_t CDS_isFlagEnabled(uint32_t mask);

// --- Code pages --------------------------------------------------------------------------
// The code page of the visualisation texts (1252 unless a charset named
// another; 0 for a charset not in the table).
uint32_t CDS_getCodePage(void);
// The charset name the code page was found under, or null.
const char *CDS_getCharsetName(void);
// The code page of the visualisation texts from a charset name (a start
// page's "ENCODINGSTRING").
void CDS_checkCodePage(const char *charset);
// The identifier of the first table row named like name (any case), 0 when
// none; the row's name to *rowName when given.
uint32_t SBCS_lookupCodePage(const char *name, const char **rowName);
// The 128 code points of bytes 0x80..0xFF of one of the eleven mapped code
// pages, or null.
const int *SBCS_getCpMap(uint32_t codePage);
const int *CDS_getCurrentCpMap(void);
int CDS_isCodepageACP(void);
// The single-byte conversion the XML scanner calls: 0 unless both buffers
// are given and the size is above 2. Under code page 65001 during a pass,
// valid UTF-8 is copied unchanged.
int CDS_multibyteToUtf8(char *destination, const char *source, int destinationSize, const int *codePageMap);

// --- Passes and page hooks --------------------------------------------------------------------
// One parse pass over a file in a mode (0 page, 1 language, 2 visu_ini.xml,
// 3 pre-parse, 4 alm_ini.xml): 1 when the file cannot be opened or is
// refused (already open in the chain, a ninth level, or the 257th nested
// file of one top-level pass), else 0.
int CDS_ParseXML(const char *name, int mode);
// Fetches "<name in lower case, '.' of .xml as '_', blanks as '+'>.zip" and
// takes the entry named like name out of it; 1 when name is in the RAM disk
// afterwards.
int CDS_getCompressedFile(const char *name);
// 0 when the page's VAD file is ready to be read, 404 when it is missing or
// its name is refused, -2 when the conversion failed. name has room for
// ".vad" appended and is left naming the VAD file.
int CDS_onLoadingVad(char *name);
void CDS_onEndParsingVad(void);
void CDS_onLoadingHtml(void);
void CDS_addGlobalPPO(void);
// 1 when the project's download id changed since the previous call.
int CDS_wasProjectUpdated(void);
// Sees every value the CODESYS client receives; value is a writable buffer
// of 256 bytes, overwritten for "currentclientid" under the write-access
// lock.
void CDS_updateGlobalPPO(const char *symbol, char *value);
// 1 for a page or file name the converter takes: non-empty, relative, no
// '/', '\', "..", or control character, at most limit characters.
int CDS_isSafeName(const char *name, int limit);
// The byte reader of the converter's scanner contexts.
int getChar(UxmlContext *context);

// --- Shared helpers ---------------------------------------------------------------------
// Records with pointers from heap 2 or 3 on an 8-byte boundary (the heaps
// hand out 4-byte steps); null when the heap is full.
void *CDS_allocRecord2(size_t size);
void *CDS_allocRecord3(size_t size);
// Appends to a cell list with an aligned cell of heap 2 or 3; 0 when full.
uint32_t CDS_listAdd2(HC_ClientList *list, void *data);
uint32_t CDS_listAdd3(HC_ClientList *list, void *data);
// A heap-2 copy of a text, or null.
char *CDS_copy2(const char *text);
// Parse buffers of one conversion (heap 3); null outside a pass.
extern char *p_elementType;         // 20 bytes
extern char *p_actualReferenceName; // 250 bytes
extern char *p_variableName;        // 250 bytes
extern char *p_ExpressionName;      // 250 bytes
extern char *p_CurrentContent;      // 20480 bytes
constexpr int CDS_CONTENT_SIZE = 20480;
constexpr int CDS_NAME_SIZE = 250;

// The tag-name ring: 0, or -2 when heap 3 is exhausted.
int CDS_initTagName(void);
void CDS_clearTagName(void);
void CDS_addTagName(const char *tag);
// The current slot renamed (a constant expression read as its property).
void CDS_replaceTagName(const char *tag);
// The tag opened n steps back (n clamped to 0..3); "" without a ring.
const char *CDS_getTagName(int n);

// Element callbacks a pass hands its tags to first (see the passes).
typedef int (*CdsTagFn)(UxmlContext *context, const char *text);
struct CdsRedirection {
    CdsTagFn open;
    CdsTagFn content;
    CdsTagFn close;
};
void CDS_setRedirectionFunctions(CdsRedirection *table, CdsTagFn open, CdsTagFn content, CdsTagFn close);
void CDS_resetRedirectionFunctions(CdsRedirection *table);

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
// TCR texts by CODESYS type id (buffers of at least 64 bytes).
void CDS_TCRFormatByType(char *buffer, int type);
void CDS_TCRStringByType(char *buffer, int type, int size);
// From a description "a,b,size,type": CDS_TCRStringByType(type, size).
void CDS_VariableFormat(char *buffer, const char *description);

// Hands a TCR entry to the export of "webvisu.tcr" while export_en is set.
void CDS_EXPORT_appendToTCRList(const char *symbol, const char *formattedName, const char *parameterText,
                                int arrayIndex);

// --- The page pass (codesys_element.h, codesysconv.h) ------------------------------------
// Opens the page's VAD file: 1, or 0 when it does not open.
int CODESYSCONV_begin(const char *vadName);
// Writes the requested dialogs and closes the page (a header of the
// configured size, else 640 x 480, when the page gave none).
void CODESYSCONV_end(void);
int CODESYSCONV_openTag(UxmlContext *context, const char *tag);
int CODESYSCONV_setTagContent(UxmlContext *context, const char *content);
int CODESYSCONV_closeTag(UxmlContext *context, const char *tag);
