// One fuzz input as both line files of the PPO cache: read as init_ppo.ini
// and as the stored file, then the stored file written and read back twice.
// Shared by the fuzz target and the test that replays its corpus.
#pragma once

#include "fuzz_folder.h"
#include "server/core/VarnWebServ.h"
#include "server/core/ewebserver.h"
#include "server/dataserver/dataserv_ppocache.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

namespace fuzzppo {

using fuzzfolder::readAll;
using fuzzfolder::writeAll;

// Points the application and HMI folders at folder (no trailing '/') and
// creates the configuration folder.
inline void useFolder(const std::string &folder) {
    EW_setAppPath((folder + "/").c_str());
    HMI_SetDir(folder.c_str());
    std::filesystem::create_directories(folder + "/KorvidAlrTrd/Config");
}

inline std::string storedPath() { return std::string(HMI_GetDir()) + "KorvidAlrTrd/Config/" + VARN_STORED_PPO_FILE; }

// The entry lines of a written stored file, or false when the file is not
// what the writer makes: six header lines, then one "name=value" line per
// stored name, each name once, every line ending in LF, no CR anywhere.
inline bool entriesOf(const std::string &text, std::vector<std::string> *entries) {
    static const char *const kHeader[] = {
        "#!-- SCADA OBRIX-FILE-STORED-PPO FILE GENERATED FROM SCADA Web Server on ",
        "#!-- Start OBRIX-FILE-STORED-PPO File\n", "#!-- VERSION = 1\n", "#!-- TYPE = 1\n", "#!-- TS = ", "\n"};
    if (text.empty() || text.back() != '\n' || text.find('\r') != std::string::npos) return false;
    size_t at = 0;
    for (const char *start : kHeader) {
        if (text.compare(at, std::strlen(start), start) != 0) return false;
        at = text.find('\n', at) + 1;
    }
    std::set<std::string> names;
    entries->clear();
    while (at < text.size()) {
        const size_t end = text.find('\n', at);
        const std::string line = text.substr(at, end - at);
        at = end + 1;
        const size_t equal = line.find('=');
        if (equal == std::string::npos || equal == 0 || line.compare(0, 11, "obrix:TXFS.") != 0 || equal > 256 ||
            line.size() - equal - 1 > 255 || !names.insert(line.substr(0, equal)).second)
            return false;
        entries->push_back(line);
    }
    return true;
}

// Reads the file's stored variables into a fresh cache and writes them
// again; false when the file written is not well formed.
inline bool reloadAndWrite(std::vector<std::string> *entries) {
    DS_PPO_CACHE_init();
    VARN_readFileStoredPPONUpdateObrixPPOs();
    VARN_writeFileStoredPPOs();
    return entriesOf(readAll(storedPath()), entries);
}

inline bool run(const uint8_t *data, size_t size) {
    const std::string bytes(reinterpret_cast<const char *>(data), size);
    const std::string init = std::string(EW_getAppPathVariable()) + VARN_INIT_PPO_FILE;
    app.varnFileStoredPPO_enable = 1;
    writeAll(init, bytes);
    writeAll(storedPath(), bytes);
    std::vector<std::string> first, second, third;
    const bool ok = reloadAndWrite(&first);
    std::filesystem::remove(init);
    // Once written, the stored variables come back unchanged.
    return ok && reloadAndWrite(&second) && reloadAndWrite(&third) && second == third;
}

} // namespace fuzzppo
