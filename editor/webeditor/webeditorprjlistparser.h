// The editor's project list "webeditorprjlist.xml" and the line writer that
// both project files share.
#pragma once

#include <cstdint>
#include <cstdio>

// Writes the list from webEditorPrjList (at most 64 projects, in list
// order). The path is absolute or relative to the application folder and
// stays below 260 characters (a longer one is refused, never cut). The file
// is written whole as path + ".tmp", synced and renamed over the old one:
// 1 when in place; 0 with the old file untouched and no temporary file left
// ("writeWebEditorPrjListFile Error fileToWritePath is NULL! \n", "...
// can't open file! \n", "... can't write file! \n").
int writeWebEditorPrjListFile(const char *path);
// Adds every listed project of an open file with addPrjToWebEditorPrjList.
// The scanner's result (0, or negative for a malformed file; what was read
// stays); a null file gives 0 with an error line.
int parseWebEditorPrjListFile(FILE *file);

// --- The project files' lines --------------------------------------------------------------
// One file being written through its temporary file; `written` turns false
// at the first failed write and stays so.
struct PrjFileWriter {
    FILE *file;
    char path[260];
    bool written;
};
// Composes the full path and opens its temporary file; false when the path
// is too long or the file does not open. Logs "<caller> [%s]\n" with the
// path at debug level 2 or more.
bool PRJ_open(PrjFileWriter *writer, const char *path, const char *caller);
// The declaration and the comment "<!-- <title> GENERATED from ... on
// <local date and time> -->".
void PRJ_putHead(PrjFileWriter *writer, const char *title);
// "<name>" and "</name>" behind tabs, each on a line of its own.
void PRJ_putOpen(PrjFileWriter *writer, int tabs, const char *name);
void PRJ_putClose(PrjFileWriter *writer, int tabs, const char *name);
// "<name>text</name>" with '&', '<' and '>' of the text escaped, and a
// leading blank or control character as a character reference (the
// reader would drop it).
void PRJ_putValue(PrjFileWriter *writer, int tabs, const char *name, const char *text);
void PRJ_putInt(PrjFileWriter *writer, int tabs, const char *name, int value);
// Flushes, syncs and renames the file into place; false (the old file kept,
// the temporary file removed) when anything failed.
bool PRJ_commit(PrjFileWriter *writer);

// --- Reading the project files ---------------------------------------------------------------
// The element callbacks of a reader; state is the reader's own.
struct PrjFileReader {
    void *state;
    void (*onOpen)(void *state, const char *tag);
    void (*onClose)(void *state, const char *tag);
    void (*onContent)(void *state, const char *text);
};
// Scans the file as UTF-8 with every element of it reaching the callbacks
// (the outer one too); the scanner's result.
int PRJ_parse(FILE *file, const PrjFileReader &reader);
// A number as "%i" reads it (decimal, "0x" hexadecimal, leading 0 octal),
// saturated at 32 bits; false (value unchanged) when none reads. *end, when
// given, receives the first character after the number.
// Copies the well-formed UTF-8 characters of text into out (size bytes),
// as many whole characters as fit; stray bytes of a broken sequence are
// dropped, so what is stored is written and read back the same.
void PRJ_copyText(char *out, size_t size, const char *text);
bool PRJ_readInt(const char *text, int32_t *value, const char **end = nullptr);
