// Names and values through the data server's routing: every input is read,
// written and read for the loggers, with the clients' code page switched by
// its first byte. Every answer must stay within the 256-byte buffers.
#include "common/codepage.h"
#include "server/core/VarnWebServ.h"
#include "server/core/dwebserv.h"
#include "server/core/ewebserver.h"
#include "server/dataserver/dataserv.h"
#include "server/dataserver/dataserv_ppocache.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace {

std::string g_folder;

void removeFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(g_folder, ignored);
}

// Names whose writes sleep, or write, copy or delete files: not the routing.
bool touchesFiles(const char *name) {
    static const char *const kSkipped[] = {"RTS.enummerateVariablesInCsvFile", "obrix:OTF.SCADATESTS.PPOSLEEP",
                                           "obrix:TXFS.WRITESFPPOFILE_NOW", "obrix:CMD", "obrix:DynamicPPOFileDel"};
    for (const char *skipped : kSkipped)
        if (std::strcmp(name, skipped) == 0) return true;
    return false;
}

void checkBuffer(const char *buffer, size_t size) {
    if (strnlen(buffer, size) >= size) std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static const bool ready = [] {
        char folder[] = "/tmp/varnds.XXXXXX";
        if (mkdtemp(folder) == nullptr) std::abort();
        g_folder = folder;
        std::atexit(removeFolder);
        // "Varlist.csv" of the PLC runtime connection goes here.
        if (chdir(folder) != 0) std::abort();
        unsetenv("RTSS_SIM_VARS");
        VARN_initSettings();
        VARN_setDebugLevel(0);
        EW_setAppPath((g_folder + "/").c_str());
        HMI_SetDir(g_folder.c_str());
        DWS_createMutexes();
        CP_init();
        DS_PPO_CACHE_init();
        return true;
    }();
    (void)ready;
    static unsigned runs = 0;
    if (++runs % 2000 == 0) DS_PPO_CACHE_init(); // heap 2 fills with new names
    if (size < 1) return 0;

    app.utf8_enable = data[0] & 1;
    const std::string rest(reinterpret_cast<const char *>(data + 1), size - 1);
    const size_t split = rest.find('\0');
    const std::string name = rest.substr(0, split).substr(0, 400);
    const std::string value = split == std::string::npos ? std::string() : rest.substr(split + 1, 300);
    if (touchesFiles(name.c_str())) return 0;

    char buffer[256];
    DS_readVal(name.c_str(), buffer);
    checkBuffer(buffer, sizeof buffer);

    // The value as a client sends it: in a buffer larger than 256 bytes, cut
    // by the write.
    char written[512];
    std::memset(written, 0, sizeof written);
    std::memcpy(written, value.data(), value.size());
    DS_writeVal(name.c_str(), written);
    checkBuffer(written, 256);

    int flag = 0;
    checkBuffer(DS_readValPtr(name.c_str(), &flag), 256);
    if (flag != 0 && flag != 1) std::abort();
    return 0;
}
