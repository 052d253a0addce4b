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
// Forgets every record (clear-all).
void TCR_reset(void);
// Reads a TCR file; -1 when it cannot be read.
int TCR_parseTcrFile(const char *path);
