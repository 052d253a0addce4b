// Zip archives made with minizip's writer for the tests that unpack them.
#pragma once

#include "server/server_test_util.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <minizip/zip.h>
#include <string>
#include <vector>

namespace lvltest {

// Builds a zip archive as a byte string: the entries go through minizip into a scratch file in the
// current directory, which is read back whole and then deleted. Minizip failures are reported as
// test failures in the calling test.
struct ZipEntry {
    std::string name;
    std::string data;
    bool deflated;
};

// A zip made with minizip's writer, as bytes.
inline std::string makeZip(const std::vector<ZipEntry> &entries) {
    const std::string path = "made.zip";
    zipFile zip = zipOpen(path.c_str(), APPEND_STATUS_CREATE);
    EXPECT_NE(zip, nullptr);
    for (const ZipEntry &e : entries) {
        zip_fileinfo info;
        // Zeroed fields give the entry no date or attributes, so the clock does not change the
        // bytes.
        std::memset(&info, 0, sizeof info);
        EXPECT_EQ(zipOpenNewFileInZip(zip, e.name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr,
                                      e.deflated ? Z_DEFLATED : 0, Z_DEFAULT_COMPRESSION),
                  ZIP_OK);
        EXPECT_EQ(zipWriteInFileInZip(zip, e.data.data(), static_cast<unsigned>(e.data.size())), ZIP_OK);
        EXPECT_EQ(zipCloseFileInZip(zip), ZIP_OK);
    }
    // Closing writes the central directory, so the file is complete only after this.
    EXPECT_EQ(zipClose(zip, nullptr), ZIP_OK);
    std::string bytes = srvtest::readFile(path);
    std::filesystem::remove(path);
    return bytes;
}

} // namespace lvltest
