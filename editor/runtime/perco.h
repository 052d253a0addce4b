// Persistent containers ("LV_PERCO_" names), kept in the persistent-container
// file.
#pragma once

// A persistent container changed: the file is to be written.
void PCO_setModified(void);
// Creates the persistent containers with their stored values.
void PCO_loadPersistentCO(void);
// Saves the persistent containers when one changed.
void PCO_entry(void);
