// The editor's project list "webeditorprjlist.xml" and the line writer that
// both project files share.
#pragma once

#include <cstdio>

// Writes the list from webEditorPrjList (at most 64 projects, in list
// order). The path is absolute or relative to the application folder and
// stays below 260 characters (a longer one is refused, never cut). The file
// is written whole as path + ".tmp", synced and renamed over the old one:
// 1 when in place; 0 with the old file untouched and no temporary file left
// ("writeWebEditorPrjListFile Error fileToWritePath is NULL! \n", "...
// can't open file! \n", "... can't write file! \n").
int writeWebEditorPrjListFile(const char *path);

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
// "<name>text</name>" with '&', '<' and '>' of the text escaped.
void PRJ_putValue(PrjFileWriter *writer, int tabs, const char *name, const char *text);
void PRJ_putInt(PrjFileWriter *writer, int tabs, const char *name, int value);
// Flushes, syncs and renames the file into place; false (the old file kept,
// the temporary file removed) when anything failed.
bool PRJ_commit(PrjFileWriter *writer);
