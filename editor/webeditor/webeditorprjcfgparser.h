// A project's configuration "<project>_webprjcfg.xml".
#pragma once

#include <cstdio>

struct WebEditorPrjCfg;

// Writes the configuration from currentWebEditorPrjCfg: version 1, user
// name, password (in clear: the runtime page needs it; never logged),
// runtime URL, background colour, size and period, the server
// configuration with at most 10 drivers of at most 20 parameters when the
// record names its file, and at most 64 page files. Path, replacement and
// results as writeWebEditorPrjListFile ("writeWebEditorPrjCfgFile Error
// fileToWritePath is NULL! \n", "... can't instanciate xml! \n", "...
// can't write file! \n").
int writeWebEditorPrjCfgFile(const char *path);
// Adds an open configuration file to the record (reset it first): fields,
// server configuration (at most 10 drivers of at most 20 parameters, texts
// cut at 255, driver names and parameters at 63) and pages (as
// addFileToWebEditorPrjFilesList takes them). The scanner's result (0, or
// negative for a malformed file; what was read stays); a null file or
// record gives 0 with an error line.
int parseWebEditorPrjCfgFile(FILE *file, WebEditorPrjCfg *record);
