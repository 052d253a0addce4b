// The table text of file viewers and drop-down lists: the decoding
// character reader, line reading, the parse that derives rows, columns and
// column starts, and the lookup of one row or cell. Callers hold the
// library lock.
//
// Escapes: "\n", "\r", "\t" and the UTF-8 pairs C2 A2 (LF) and C2 A7 (TAB)
// everywhere; "\0" (NUL) only in files, "\\" (one backslash) only in texts.
// Lines beginning "#!" are comments, lines beginning "#sp;" list column
// starts in percent; every other line is a row of TAB-separated fields.
#pragma once

#include <cstdint>

inline constexpr int FV_MAX_COLUMNS = 40;
inline constexpr int32_t FV_SYNC_RESET = -99;

// The layout part of a viewer's record that parsing fills.
struct FvLayout {
    int32_t rowCount;
    int16_t columnCount;                  // 1..40 after a parse
    int16_t columnStarts[FV_MAX_COLUMNS]; // percent of the text width, -1 unset
    int32_t lastSyncIndex;                // FV_SYNC_RESET when the row count changed
};

// A getc of the RAM-disk kind: a byte, or -1 at the end.
using FvReader = int (*)(int handle);

// One decoded character through read, with the caller's push-back cell
// (0 empty, -2 a NUL). -1 at the end.
int32_t FV_getChar(int handle, FvReader read, int32_t *pending);

// Decoded readings of RAM-disk files. Each open file has a push-back cell of
// its own, emptied at FV_openFile, so readings of different files never see
// each other's characters. FV_fileGetChar is the decoding reader over it.
int FV_openFile(const char *name);
void FV_closeFile(int handle);
int32_t FV_fileGetChar(int handle);

// Decodes the text escapes in place ("\\" one backslash, "\0" kept).
void FV_parseStringForSpecialChar(char *text);
// 0 for a comment or layout line, else 1.
int FV_isPrintableLine(const char *line);
// 0 for a row; 1 for a comment or a complete layout line; -1 when a layout
// line brought its 40th start (later ones are not read).
int FV_parseElement(FvLayout *layout, const char *line);
// All starts unset and one column.
void FV_resetLayout(FvLayout *layout);
// Parses a text; unless raw it is decoded in a copy, never in place.
int FV_parseString(FvLayout *layout, const char *text, bool raw);
// Parses a RAM-disk file, always decoded; 0 (layout reset) when it does not
// open, else 1.
int FV_parseFile(FvLayout *layout, const char *name);

// The text of one row (a negative column: the whole row, TABs included) or
// cell of a content into out (256 bytes); empty when row or column lie
// outside the layout. From a file at most 254 bytes (a missing file is
// logged), from a text at most 255; cuts fall on UTF-8 boundaries and a
// closing CR is dropped.
void FV_getItemAtFile(const FvLayout *layout, const char *name, char *out, int row, int column);
void FV_getItemAtText(const FvLayout *layout, const char *text, bool raw, char *out, int row, int column);

// Reads one line (without its LF; a closing CR dropped) into buffer, at most
// size - 1 bytes, the rest of the line skipped; endFlag becomes 1 at the end
// of the file. The length stored.
int FV_readln(char *buffer, int size, int handle, int *endFlag, FvReader read);
// The next break of a text: at a space (made NUL, separator ' ') or after
// '-', '/' or '+' (the next character saved in separator and made NUL);
// the break's position, or null when the text ends without one.
char *FV_getNextWord(char *text, char *separator);

// The byte count of text's first at most limit bytes that ends on a UTF-8
// character boundary.
int FV_utf8Cut(const char *text, int length, int limit);

// 0 for a file name a page must never read into a served file: absolute
// names, names with a ".." segment and the names that hold secrets.
int FV_isPageFileAllowed(const char *name);
