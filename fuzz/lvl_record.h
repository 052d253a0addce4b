// The callback record of the editor library's fuzz targets: a RAM disk of
// the target's own behind the record, as the server would bind it.
#pragma once

#include "common/lvwebeditor_api.h"

#include <cstdlib>
#include <cstring>

namespace lvlfuzz {

struct RamDisk {
    LVL_RaFileOpenFn open;
    LVL_RaFileGetcFn getc;
    LVL_RaFilePutcFn putc;
    LVL_RaFileCloseFn close;
    LVL_RaFileSizeFn size;
    LVL_RaFilePutStringFn putString;
    LVL_RaFileReadFn read;
    LVL_RaFileWriteFn write;
    LVL_RaFileDeleteFn remove;
};

// Binds the library to the RAM disk; the process ends when it refuses.
inline void bind(const RamDisk &disk) {
    webEditorDllInitInfo record;
    std::memset(&record, 0, sizeof record);
    record.infoVersion = 1;
    record.scadaSrvrPortNbr = 8081;
    record.LVL_SCADASRVR_RA_fileOpen = disk.open;
    record.LVL_SCADASRVR_RA_fileGetc = disk.getc;
    record.LVL_SCADASRVR_RA_filePutc = disk.putc;
    record.LVL_SCADASRVR_RA_fileClose = disk.close;
    record.LVL_SCADASRVR_RA_fileSize = disk.size;
    record.LVL_SCADASRVR_RA_filePutString = disk.putString;
    record.LVL_SCADASRVR_RA_fileRead = disk.read;
    record.LVL_SCADASRVR_RA_fileWrite = disk.write;
    record.LVL_SCADASRVR_RA_fileDelete = disk.remove;
    if (LVL_InitWebEditorCallBack(&record) != 1) std::abort();
}

} // namespace lvlfuzz
