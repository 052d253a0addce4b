// TCR records: limits, format and scaling of PPOs.
#pragma once

// Formats the raw value in place (256 bytes) through the name's record.
int TCR_readFormatedPPOValue(const char *name, char *value);
// Turns the display value in place into the raw one; 0 when the record
// rejects it.
int TCR_writeFormatedPPOValue(const char *name, char *value);
// Formats the value (256 bytes) in place with a TCR format word; 1 when it
// formatted.
int TCR_formatString(const char *format, char *value);

struct TcrRecord;
// The record of a symbol; null when the project has none for it.
TcrRecord *TCR_getTcrPointerWithSymbol(const char *symbol);
// The destination takes the source's format properties selected by mask.
void TCR_inheritFormatFromSrc2Dest(const char *source, int sourceType, const char *destination, int destinationType,
                                   unsigned mask);
// Off while event actions run: values are taken without the record's
// validity check.
void TCR_setInvalidEntryEnabled(int on);
// Forgets every record (clear-all).
void TCR_reset(void);
// Reads a TCR file; -1 when it cannot be read.
int TCR_parseTcrFile(const char *path);

struct VadInfo;
// Formats the value (256 bytes) in place for a text display through a TCR
// format word.
int TCR_formatStringForTextDisplay(const char *format, char *value);
// The unit of the source's TCR record; null when it has none.
const char *TCR_getUnitFromInfo(const VadInfo *info);
