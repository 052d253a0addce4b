// The editor's data server: the editor variables and a cache of named
// values ("WREL." names as the server hands them over), in heap 2. It
// answers nothing until it is initialised (never a wait: the server's
// request thread asks).
#pragma once

#include <atomic>

extern std::atomic<int> IS_DS_Initialized;

// Once per process: empties the cache, takes the entries of init_ppo.ini of
// the application folder and sets the flag.
void DS_Initialize(void);
// The value into buffer (256 bytes): "verbose" and "playVar" (an exact
// "WREL." in front is dropped) are the editor variables; any other name is
// looked up without regard to case, and one not held reads "0" without
// being entered. 1 when answered; 0 with an empty text before the
// initialisation.
int DS_readVal(const char *name, char *buffer);
// The same into one of two buffers used in turn; null when not answered.
char *DS_readValPtr(const char *name);
// Sets an editor variable, or stores at most 255 characters of the value,
// entering a new name. 0 before the initialisation and when heap 2 has no
// room for a new name (with an error line).
int DS_writeVal(const char *name, const char *value);
// Empties the cache.
void DS_Reset(void);
// Nothing: the cache is written, never polled.
void DS_Refresh(void);
