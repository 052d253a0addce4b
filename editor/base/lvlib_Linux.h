// The library's border towards the server: the LVL_ entry points (declared
// in common/lvwebeditor_api.h, the only symbols the library exports besides
// WebEditorScadaSrvPortNbr), the copy of the callback record, and the nine
// forwarders through which every RAM-disk operation of the library reaches
// the server (the RAM-disk front end, ramdisk.h, calls them and nothing
// else does).
//
// A forwarder that cannot call (no function in the record) reports it and
// answers -1 for open, get and put character, put string, write and delete,
// 0 for read, size and close, so that no failure reads as a byte or a
// success. Open and delete refuse names of 300 characters or more. Traces
// (debug_level above 1) name the operation and its handle, never the bytes
// of a file.
#pragma once

#include "common/lvwebeditor_api.h"

int WebEditorScadaSrv_RA_FileOpen(const char *name, const char *mode);
int WebEditorScadaSrv_RA_fileGetc(int handle);
int WebEditorScadaSrv_RA_filePutc(int character, int handle);
int WebEditorScadaSrv_RA_fileClose(int handle);
int WebEditorScadaSrv_RA_fileSize(int handle);
int WebEditorScadaSrv_RA_filePutString(const char *text, int handle);
int WebEditorScadaSrv_RA_fileRead(void *buffer, int size, int count, int handle);
int WebEditorScadaSrv_RA_fileWrite(const void *buffer, int size, int count, int handle);
int WebEditorScadaSrv_RA_fileDelete(const char *name);

// The server's HTTP port from the record (80 when it gives none).
int WebEditorScadaSrvPort(void);
