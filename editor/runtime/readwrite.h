// Value sources: reading and writing a value by source type (0 UNDEFINED,
// 1 PPO, 2 HTMLTAG, 3 STRING, 4 FILE, 5 CO, 6 TEQINDEX, 7 URL, 8 SYMBOL,
// 9 PASSWORDPPO, 10 PASSWORDCONTAINER, 11 COLOR, 12 FONT, 14 CGI, 15 a
// literal text). Callers hold the library lock.
#pragma once

#include <cstdint>

struct VadInfo;

// Empties the buffer (256 bytes) and reads the source named by text into
// it; a type it does not know leaves it empty.
int RW_readSource(char *buffer, const char *text, int type);
// Writes the value to the source named by text.
int RW_writeSource(const char *value, const char *text, int type);
// The value in place, or null where no value is held in place.
const char *RW_getSourcePtr(const char *text, int type);
// 256 for PPOs, the capacity for containers, else 0.
uint32_t RW_getSourceSize(const char *text, int type);
// The source's value in place as a decimal integer; 0, logged as an
// undefined source, where no value is held in place.
int32_t RW_getIntValue(const VadInfo *info);
// The type's name ("?" above 14).
const char *getRMAText(int type);
// Reads the file as text ("rt") into buffer (size bytes) as UTF-8, whole
// characters only, terminated; the bytes stored (0 for a missing file).
int RW_loadFileIntoBuffer(char *buffer, int size, const char *fileName);
// Loads the file into a container (an existing one up to its capacity) or
// a PPO; the bytes loaded, 0 for other types.
int RW_loadFileToDest(const char *destinationText, int destinationType, const char *fileName);
// Passes the file's characters as UTF-8 bytes to putChar; the bytes passed.
int RW_copySourceFile(void (*putChar)(int byte, void *context), void *context, const char *fileName);
