// TCR records: how a PPO is named on the server, its limits, format word,
// unit and linear scaling, and the conversions between raw values and the
// texts pages show and take. Records live in heap 2 and are found through
// two indexes (by symbol and by formatted name) that a TCR file or the
// CODESYS converter fills. Callers hold the library lock.
//
// Field copies and converted texts come from small rotating sets of static
// buffers: a returned text is valid only until a few more calls of this
// module, never across another TCR call that may reuse it.
#pragma once

#include <cstdint>

struct VadInfo;

struct TcrRecord {
    char *symbol;        // the name pages use
    char *formattedName; // the server's name (the symbol itself when equal)
    char *param;         // "min;max;format;unit;address;factor;offset;smin;smax"
};

// VERSION and TYPE of the last file read (TYPE 22 moves the address and the
// scaling fields up by 8).
extern int32_t tcr_version;
extern int32_t tcr_type;
// 0 while an event painter's actions run: refused entries are only logged.
extern uint32_t tcr_invalidEntryEnabled;

// --- Records and lookups ----------------------------------------------------------------
// Reads a TCR file into fresh indexes: 0 when done (also for an empty name,
// a file that does not open, and a line that cannot be stored); -1 when the
// line buffer or an index cannot be allocated.
int TCR_parseTcrFile(const char *path);
// Forgets every record (clear-all; the memory goes with heap 2).
void TCR_reset(void);
// The converter's way in: both indexes are made with 20000 slots when
// missing; the symbol loses one leading '.' and its blanks; an existing
// record of the symbol is answered; null when nothing could be stored.
TcrRecord *TCR_addHashContentForCodesys(const char *symbol, const char *formattedName, const char *parameterText,
                                        int arrayIndex);
const char *TCR_getSymbolName(const TcrRecord *record);
const char *TCR_getFormatedName(const TcrRecord *record);
const char *TCR_getParam(const TcrRecord *record);
// Null while no HTML tags are loaded or no index exists.
TcrRecord *TCR_getTcrPointerWithSymbol(const char *symbol);
TcrRecord *TCR_getTcrPointer(const char *formattedName);
// The record of the resolved name by formatted name, else of the name.
TcrRecord *TCR_getTcrPointerExt(const char *name);
// The formatted name of the symbol's record into out (256 bytes); 0 when
// the symbol has none.
int TCR_convertFormatedPPOName(char *out, const char *symbol);
void TCR_convertFormatedPPONameFrom(const TcrRecord *record, char *out);
// Field n: a copy (empty fields skipped) or a pointer into the parameter
// text running to the next ';'. Null when absent (missing or " ").
const char *TCR_getParamField(const TcrRecord *record, int n);
const char *TCR_getParamFieldPtr(const TcrRecord *record, int n);
const char *TCR_getFormat(const TcrRecord *record);
const char *TCR_getUnit(const TcrRecord *record);
// Pointer form; null below VERSION 4.
const char *TCR_getScaleFactor(const TcrRecord *record);
const char *TCR_getScaleOffset(const TcrRecord *record);
const char *TCR_getScaledMin(const TcrRecord *record);
const char *TCR_getScaledMax(const TcrRecord *record);
// Fields 0 and 1 for display ("@PPO_" fields give that PPO's value).
const char *TCR_getMin(const TcrRecord *record);
const char *TCR_getMax(const TcrRecord *record);
const char *TCR_resolvePPO(const char *text);
const char *TCR_resolvePPOToPcdVar(const char *text);
// Orders the PPOs that the limits name with "@PPO_".
void TCR_checkMinMaxPPO(const TcrRecord *record);

// --- Formatting and entry ---------------------------------------------------------------
// Formats a raw value in place (256 bytes) for display; 1 for a missing
// format, 0 when the format could not apply.
int TCR_formatString(const char *format, char *value);
// Raw to display with the record's scaling; 0 for a missing record or value.
int TCR_readFormatedPPO(const TcrRecord *record, char *value);
// The same through the record of a formatted name.
int TCR_readFormatedPPOValue(const char *formattedName, char *value);
// Prints x typed by the format word into out (256 bytes), then formats it.
int TCR_formatFloatToString(const char *format, char *out, double x);
int TCR_formatStringForTextDisplay(const char *format, char *value);
// An entered display text into its raw text in place, checked against min
// and max (texts in raw units; null or unreadable: no check). 0 exactly
// when this call found the entry invalid or out of range.
int TCR_getUnFormatedValueAndCheckMinMax(char *value, const char *format, const char *min, const char *max,
                                         int rangeOnly);
// The write conversion: *okOut 0 when the value is refused. 0 (nothing
// touched) when the name has no record or no parameter text, else 1.
int TCR_writeFormatedPPOValue(const char *name, char *value, int *okOut);
// The same for callers that only ask whether the value may be written: 0
// when refused.
int TCR_writeFormatedPPOValue(const char *name, char *value);
const char *TCR_getUnformatedValue(const char *value, const char *format, int hexToo);
const char *TCR_getUnitFromInfo(const VadInfo *info);
// A container destination (type 5 or 10) takes the format properties that
// mask selects from the record of a PPO source (type 1 or 9).
void TCR_inheritFormatFromSrc2Dest(const char *source, int sourceType, const char *destination, int destinationType,
                                   unsigned mask);
int formatFlt2DecN(char *value, int n);
// Left-padded with '0' or cut to its last n characters (n up to 255).
const char *util_modifyStringLength(const char *text, int n);
int getSeconds(const char *text, int check);
int getMinutes(const char *text, int check);

// --- Messages -------------------------------------------------------------------------------
// Off while event actions run: refusals are only logged.
void TCR_setInvalidEntryEnabled(int on);
void TCR_invalidEntry(void);
void TCR_outOfRange(const char *value, const char *min, const char *max);
void TCR_outOfDefaultRange(void);
// The next outOfRange prints "****" for the value (a password source).
void TCR_maskNextValue(int on);
// Whether the value being written is a password source's (the mark above):
// every trace of it shows "****".
int TCR_isValueMasked(void);
// Translations of the four message keys for the loaded language.
void TCR_addTranslatedErrorMessages(void);
