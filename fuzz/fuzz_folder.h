// Files of the server's fuzz targets: whole files written and read, and a
// working folder, memory-backed where there is one (writers sync), removed
// when the process ends.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>

namespace fuzzfolder {

inline void writeAll(const std::string &path, const std::string &bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline std::string readAll(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Creates the folder "<stem>.XXXXXX" below /dev/shm (else /tmp) once; the
// process ends when none can be made.
inline const std::string &make(const char *stem) {
    static std::string folder;
    if (!folder.empty()) return folder;
    for (const char *base : {"/dev/shm/", "/tmp/"}) {
        std::string pattern = std::string(base) + stem + ".XXXXXX";
        if (mkdtemp(pattern.data()) != nullptr) {
            folder = pattern;
            break;
        }
    }
    if (folder.empty()) std::abort();
    std::atexit([] {
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    });
    return folder;
}

} // namespace fuzzfolder
