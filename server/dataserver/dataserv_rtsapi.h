// The bridge to the PLC runtime of the device: its variables are plain names
// of the data server, reached through the runtime's IPC library over one
// connection of the process. Every connection writes the list of all runtime
// variables to "Varlist.csv" in the working directory.
//
// Every function may be called from any thread: one lock of the bridge covers
// the connection handle, each call into the IPC library and the reconnection.
#pragma once

#include <cstdio>

// Pauses 500 ms, then connects; 1 when connected.
int RTS_init(void);
// Closes the connection; the next access connects again.
void RTS_unInit(void);
// Reads a variable (name in any case) into value, which holds size bytes (at
// most 255 characters are read). A string's double quotes are dropped, BOOL
// values read "1" and "0". 1 read; 0 failed, also when the runtime has no
// such variable (then without a report).
int RTS_varRead(const char *name, char *value, int size);
// Writes a variable; 1 written, 0 not. The name
// "RTS.enummerateVariablesInCsvFile" is the enumerate command: the value is
// "<file>;<filter>", the file a bare name ending in ".csv" that is created in
// the working directory and filled with the variables whose names contain
// the filter in upper case (all without a filter); any other file name is
// refused (0, nothing created).
int RTS_varWrite(const char *name, const char *value);
// Closes and reopens the connection and rewrites "Varlist.csv"; 1 when
// connected afterwards.
int RTS_ipcReconnect(void);
// Writes one line "<name>; ; ; ; ; ; ; ; ; ;" per runtime variable whose name
// contains the filter (exact case; null: every variable) to file; answers the
// number written (0 also when not connected or no iterator could be made).
int enummerateVariablesInCsvFile(FILE *file, const char *filter);
// Logs a table of all runtime variables: 1, 2 (no iterator) or 3 (the
// iterator did not close).
int enummerateAllVariablesForLog(void);
