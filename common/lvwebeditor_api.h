// The border between the server and the editor library: the callback record
// the server hands over, and the LVL_ entry points the library exports. Both
// deliverables include this one header, so the record and the signatures can
// never drift apart. The library exports nothing but the LVL_ names; the
// server resolves them by name after dlopen and never exports its own
// symbols, so same-named helpers of the two never bind to each other. The
// library also exports WebEditorScadaSrvPortNbr, which the server does not
// resolve.
#pragma once

#include <stdint.h>

#define LVL_EXPORT __attribute__((visibility("default")))

extern "C" {

// The nine RAM-disk functions of the server, as the library calls them.
// Read and write count bytes in `count`; `size` is passed on and not used.
typedef int (*LVL_RaFileOpenFn)(const char *name, const char *mode);
typedef int (*LVL_RaFileGetcFn)(int handle);
typedef int (*LVL_RaFilePutcFn)(int character, int handle);
typedef int (*LVL_RaFileCloseFn)(int handle);
typedef int (*LVL_RaFileSizeFn)(int handle);
typedef int (*LVL_RaFilePutStringFn)(const char *text, int handle);
typedef int (*LVL_RaFileReadFn)(void *buffer, int size, int count, int handle);
typedef int (*LVL_RaFileWriteFn)(const void *buffer, int size, int count, int handle);
typedef int (*LVL_RaFileDeleteFn)(const char *name);

// The callback record; the library copies it whole, so the server may build
// it on its stack. Field order is fixed.
struct webEditorDllInitInfo {
    int32_t infoVersion;      // the server sends 1
    int32_t scadaSrvrPortNbr; // the server's HTTP port
    LVL_RaFileOpenFn LVL_SCADASRVR_RA_fileOpen;
    LVL_RaFileGetcFn LVL_SCADASRVR_RA_fileGetc;
    LVL_RaFilePutcFn LVL_SCADASRVR_RA_filePutc;
    LVL_RaFileCloseFn LVL_SCADASRVR_RA_fileClose;
    LVL_RaFileSizeFn LVL_SCADASRVR_RA_fileSize;
    LVL_RaFilePutStringFn LVL_SCADASRVR_RA_filePutString;
    LVL_RaFileReadFn LVL_SCADASRVR_RA_fileRead;
    LVL_RaFileWriteFn LVL_SCADASRVR_RA_fileWrite;
    LVL_RaFileDeleteFn LVL_SCADASRVR_RA_fileDelete;
};

// What LVL_write answers, and LVL_read in place of a length when it answers
// no value. The value was taken (0, what libraries before these codes always
// answered); refused (a name or value the library does not take, which asking
// again does not change); not taken for now: the library stayed busy, or its
// start has not yet reached the values (asking again later may succeed).
enum LVL_Result { LVL_TAKEN = 0, LVL_REFUSED = -1, LVL_BUSY = -2, LVL_NOT_READY = -3 };

// Entry points of the library.
LVL_EXPORT int LVL_init(int unused);
LVL_EXPORT int LVL_getLibVersion(void);
LVL_EXPORT void LVL_start(void);
LVL_EXPORT void LVL_stop(void);
LVL_EXPORT int LVL_isInitialized(void);
LVL_EXPORT int LVL_read(const char *name, char *value, int size, int sourceType);
LVL_EXPORT int LVL_write(const char *name, const char *value, int sourceType);
LVL_EXPORT int LVL_InitWebEditorCallBack(const webEditorDllInitInfo *info);
LVL_EXPORT void LVL_setURL(const char *url);
LVL_EXPORT void LVL_setKorvidType(int type);
LVL_EXPORT void LVL_setStartProcessDir(const char *folder);
// The server's HTTP port from the record; 80 before LVL_init, without a
// record, or for a port below 1.
LVL_EXPORT int WebEditorScadaSrvPortNbr(void);

// The same entry points as the server holds them after resolving by name.
typedef int (*LVL_initFn)(int);
typedef int (*LVL_getLibVersionFn)(void);
typedef void (*LVL_startFn)(void);
typedef void (*LVL_stopFn)(void);
typedef int (*LVL_readFn)(const char *, char *, int, int);
typedef int (*LVL_writeFn)(const char *, const char *, int);
typedef int (*LVL_InitWebEditorCallBackFn)(const webEditorDllInitInfo *);
typedef void (*LVL_setURLFn)(const char *);
typedef void (*LVL_setKorvidTypeFn)(int);
typedef void (*LVL_setStartProcessDirFn)(const char *);

} // extern "C"
