// A project's configuration "<project>_webprjcfg.xml".
#pragma once

// Writes the configuration from currentWebEditorPrjCfg: version 1, user
// name, password (in clear: the runtime page needs it; never logged),
// runtime URL, background colour, size and period, the server
// configuration with at most 10 drivers of at most 20 parameters when the
// record names its file, and at most 64 page files. Path, replacement and
// results as writeWebEditorPrjListFile ("writeWebEditorPrjCfgFile Error
// fileToWritePath is NULL! \n", "... can't instanciate xml! \n", "...
// can't write file! \n").
int writeWebEditorPrjCfgFile(const char *path);
