// What the benchmarks share in binding the library as the server does: the
// callback record with the server's nine RAM-disk functions, and the lookup
// of the module's entry points.
#pragma once

#include "common/lvwebeditor_api.h"
#include "server/core/ramdisk.h"

#include <cstring>
#include <dlfcn.h>

namespace benchbind {

inline webEditorDllInitInfo serverRecord(void) {
    webEditorDllInitInfo record;
    std::memset(&record, 0, sizeof record);
    record.infoVersion = 1;
    record.scadaSrvrPortNbr = 8081;
    record.LVL_SCADASRVR_RA_fileOpen = RA_fileOpen;
    record.LVL_SCADASRVR_RA_fileGetc = RA_fileGetc;
    record.LVL_SCADASRVR_RA_filePutc = RA_filePutc;
    record.LVL_SCADASRVR_RA_fileClose = RA_fileClose;
    record.LVL_SCADASRVR_RA_fileSize = RA_fileSize;
    record.LVL_SCADASRVR_RA_filePutString = RA_filePutString;
    record.LVL_SCADASRVR_RA_fileRead = RA_fileRead;
    record.LVL_SCADASRVR_RA_fileWrite = RA_fileWrite;
    record.LVL_SCADASRVR_RA_fileDelete = RA_fileDelete;
    return record;
}

template <class Fn> bool resolve(void *handle, const char *name, Fn *fn) {
    *fn = reinterpret_cast<Fn>(dlsym(handle, name));
    return *fn != nullptr;
}

} // namespace benchbind
