// Persistent containers "LV_PERCO_0" to "LV_PERCO_19", kept across restarts
// in the persistent-container file (perco_file of the settings, relative to
// the application folder; empty: no persistence). The file is written whole
// through a temporary file, so a failed save leaves the old one.
#pragma once

#include <cstdint>

// Set by a changed persistent container, cleared by a successful save.
extern uint32_t g_PCO_modified;

// A persistent container changed (only while the view runs, run state 2
// and up): the file is to be written.
void PCO_setModified(void);
// Writes the persistent containers' values into their containers.
void PCO_loadPersistentCO(void);
// Saves the file when a container changed; a failed save stays marked and
// is tried again at the next call.
void PCO_entry(void);
// The file's text for the twenty values as they are now (escaped).
void PCO_composeFile(char *buffer, int size);
