// The value API and the file API: the one layer through which the runtime
// reads and writes process values and opens and reads files, whatever their
// source. Callers hold the library lock.
#pragma once

#include <cstdint>
#include <cstdio>

#include "common/services.h" // Korvid_fileOpen, Korvid_fileReadln, Korvid_fileClose

// --- Modes ---------------------------------------------------------------------------
// 0 local (the editor data server), 1 remote (the PPO list), 2 mixed.
extern int32_t useRemoteDataServer;
extern int32_t useRemoteFileServer;
// 1 asks the next refresh to send the order of PPOs again.
extern int32_t forceOrder;
// Refresh cycles counted in remote mode (0..20).
extern int32_t g_refreshCounter;

// Ignores a mode above 2; a mode other than 0 also uses the remote file
// server unless the setting remote_mode says otherwise (2: mixed values).
void SetRemoteStatus(int mode);
int GetRemoteStatus(void);
int GetRemoteDSStatus(void);
int Korvid_isRemoteFileServer(void);
// Sets the remote server ("host[:port]"): 1 when taken; 0 for a name that
// does not resolve, and for this server itself (a loopback or own address
// with the server's port): "%s is this server\n". An empty name sets mode 0.
int SetRemoteHost(const char *name);
const char *GetRemoteIpAddress(void);
const char *getHostName(void);
void setHostName(const char *name);
void SetRemotePath(const char *path);
const char *GetRemotePath(void);

// --- Values --------------------------------------------------------------------------
// Copies at most size - 1 characters of the value; 1 when answered, -1 with
// an empty text when nothing answered.
int Korvid_readVal(const char *name, char *buffer, int size);
// The value in place, or null when nothing answered.
const char *Korvid_readValPtr(const char *name);
// Writes a value (at most 255 characters); 1 when written, 0 otherwise.
int Korvid_writeVal(const char *name, const char *value, int size);
// Enters the PPO in the list of values to poll; the name it is known by
// (its TCR record's formatted name, else the name itself).
const char *Korvid_orderPPO(const char *name);
// Orders the PPO named in the buffer (convertOnly 0) or only converts the
// name; either way the buffer takes the formatted name in place (the
// buffer has the room VAD_valueTextSize gives PPO names).
int Korvid_addPPO(char *nameBuffer, int convertOnly);
// A CGI call to the remote server (mode not 0); the query after '?' is
// logged as "****". 1 when sent.
int Korvid_cgiCall(const char *method, const char *cgiText, int size);
// One refresh cycle of the values.
int Korvid_refresh(int force);
// Empties the stream tables.
void Korvid_init(void);
// A page was cleared: its PPOs go. Clear-all: the order texts go.
void Korvid_clearView(void);
void Korvid_clearAll(void);

// --- Files ---------------------------------------------------------------------------
// Handles by range, whatever mode is on: 4096.. socket streams, 2048..
// string streams, 1025..1033 remote-file slots (1024 + slot), 1..63 files
// of the server's RAM disk (1..31 its HMI folder's). Any other handle reads
// -1 (or 0 bytes) and closes nothing.
inline constexpr int KL_SOCKET_STREAM = 4096;
inline constexpr int KL_STRING_STREAM = 2048;
inline constexpr int KL_REMOTE_SLOT = 1024;

// Encodings of a text file, kept per handle: 0 bytes, 1 UTF-8, 2 UTF-16
// little-endian, 3 UTF-16 big-endian.
int Korvid_fileOpen_2(const char *name, const char *mode);
// The next character: a byte, or a code point decoded by the handle's
// encoding (invalid sequences U+FFFD, surrogate pairs joined); -1 at the end.
int Korvid_fileGetc(int handle);
int file_readUTF8(int handle, int *counter);
int Korvid_fileRead(void *buffer, int size, int count, int handle);
int Korvid_filePutc(int character, int handle);
int Korvid_fileSize(int handle);
int Korvid_fileCloseForceDelete(int handle);
int Korvid_fileCloseLetFileInCache(int handle, int keep, int remove);
// The encoding of the handle's byte-order mark (read and consumed).
int RA_readBOM(int raHandle);
// The encoding the handle is read with.
int Korvid_fileEncoding(int handle);

// --- String streams (2048, 2049) -----------------------------------------------------
// A stream over the text (kept by the caller until closed); 0 when both are
// in use.
int SBISL_openStringBuffer(const char *text);
int SBISL_getChar(int handle);
int SBISL_read(int handle, void *buffer, int count);
int SBISL_close(int handle);

// --- Export folder -------------------------------------------------------------------
// export_path + the request path cut at '?' and '#', its '/' and '\' as
// '.' ("@default.html" for an empty path); null when the name reaches 260
// characters or does not open.
FILE *LV_exportFileOpen(const char *path, const char *mode);
void LV_exportFileWrite(FILE *file, const void *bytes, int count);
void LV_exportFileClose(FILE *file);
// Copies the RAM-disk file to the export file of path; -1 when it does not
// open.
int LV_exportFile(const char *path, const char *raName);

// Fetches path from the remote file server into the RAM-disk file target
// (null: the path itself); 0 while no remote file server is in use.
int Korvid_loadFileTo(const char *target, const char *path);

// Brings the message-box page into the RAM disk; 1 when it is there.
int Korvid_loadMsgBox(const char *name);
