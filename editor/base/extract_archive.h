// The ".txp" project archive: a big-endian file count, then for each file
// its name (1 to 259 bytes, no folder) and a NUL byte, a big-endian size
// and its bytes. Archives and the files they hold live in the web editor's
// working folder (the setting webeditor_workingrelpath).
#pragma once

#include "editor/webeditor/webeditor_dataserv.h"

// Writes "<project>.txp" whole (through "<project>.txp.tmp", renamed over
// the old archive): the project configuration, the browser scripts, the
// language files, the project's TCR and container-init files, the message
// box, the generated applet page when it exists, the server configuration
// when the configuration names one, each page and its view when they exist,
// and every graphic file. The count of entries written; 0 when listed files
// were missing or refused (the archive holds the others); -1 when the
// project name is empty, too long or not a plain name, or the archive
// cannot be written (the old one stays).
int createWebEditorPrjListArchive(const char *project, const WebEditorPrjCfg *configuration,
                                  const char (*graphicFiles)[256], int graphicCount);
// Unpacks every entry into folder + name in the working folder (a folder
// not ending in '/' gets one). The count; -2 a missing argument, -3 the
// archive does not open, -4 no header or a count of 2^31 or more, -5 an
// entry failed (the files before it stay; the failing one is removed): a
// name that is empty, absolute, holds '/', '\' or "..", is longer than 259
// characters or does not open, or data cut short.
int extractArchive(const char *archive, const char *folder);
// Walks the archive without writing: the count, or -2, -3, -4 as above, -6
// a count of 0, -7 an entry that is cut short or whose name would be
// refused.
int checkArchive(const char *archive);
