// The benchmark module (the library's objects with its benchmark entries)
// bound as the server binds the library: dlopen, LVL_init(0) and the
// callback record with the server's nine RAM-disk functions. The program
// holds the server's RAM disk; its mutex is created first.
#pragma once

#include "common/lvwebeditor_api.h"
#include "server/core/dwebserv.h"
#include "server/core/lvsystem.h"
#include "server/core/ramdisk.h"

#include <cstdio>
#include <cstring>
#include <dlfcn.h>

namespace lvlbench {

template <class Fn> bool resolve(void *handle, const char *name, Fn *fn) {
    *fn = reinterpret_cast<Fn>(dlsym(handle, name));
    return *fn != nullptr;
}

// The callback record with the server's nine RAM-disk functions.
inline webEditorDllInitInfo serverRecord() {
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

// The bound module, or null (reported) when a step fails. The library
// writes its settings (debug_level 0 on a first start) and log into the
// working folder.
inline void *bindModule() {
    SYS_createMutex(&hRA_Mutex);
    void *module = dlopen(VARN_LVL_BENCH_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    LVL_initFn init = nullptr;
    LVL_InitWebEditorCallBackFn callBack = nullptr;
    if (module == nullptr || !resolve(module, "LVL_init", &init) ||
        !resolve(module, "LVL_InitWebEditorCallBack", &callBack)) {
        std::fprintf(stderr, "cannot bind %s\n", VARN_LVL_BENCH_LIBRARY);
        return nullptr;
    }
    webEditorDllInitInfo record = serverRecord();
    if (init(0) != 1 || callBack(&record) != 1) {
        std::fprintf(stderr, "the library did not start\n");
        return nullptr;
    }
    return module;
}

} // namespace lvlbench
