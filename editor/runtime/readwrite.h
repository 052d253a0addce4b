// Value sources: reading and writing a value by source type (1 PPO, 2
// HTMLTAG, 3 STRING, 4 FILE, 5 CO, ...).
#pragma once

// Empties the buffer (256 bytes) and reads the source named by text into
// it; a type it does not know leaves it empty.
int RW_readSource(char *buffer, const char *text, int type);
// Writes the value to the source named by text.
int RW_writeSource(const char *value, const char *text, int type);
// Reads the file as text ("rt") into buffer (size bytes) as UTF-8, whole
// characters only, terminated; the bytes stored (0 for a missing file).
int RW_loadFileIntoBuffer(char *buffer, int size, const char *fileName);
