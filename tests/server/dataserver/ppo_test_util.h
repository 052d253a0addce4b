// Fixture of the PPO cache's tests: a temporary application and HMI folder
// with its configuration folder, the server's logger writing there at debug
// level 3, a default user password, and a freshly initialised cache.
#pragma once

#include "server/core/VarnWebServ.h"
#include "server/core/ewebserver.h"
#include "server/core/logger.h"
#include "server/dataserver/dataserv_ppocache.h"
#include "server/server_test_util.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace ppotest {

inline constexpr char kDefaultPassword[] = "Def-Pw1";
inline constexpr char kStoredHeaderStart[] = "#!-- SCADA OBRIX-FILE-STORED-PPO FILE GENERATED FROM SCADA Web Server on ";

// The entry lines of a stored file: the lines after its first empty line.
inline std::vector<std::string> storedEntries(const std::string &text) {
    std::vector<std::string> all = srvtest::lines(text);
    std::vector<std::string> entries;
    bool body = false;
    for (const std::string &line : all) {
        if (body) entries.push_back(line);
        if (line.empty()) body = true;
    }
    return entries;
}

class PPOCacheTest : public ::testing::Test {
  protected:
    void SetUp() override {
        logPath_ = srvtest::setUpLogger(dir_.path(), 3);
        HMI_SetDir(dir_.path().c_str());
        std::filesystem::create_directories(configDir());
        srvtest::writeFile(dir_.file("VarnSecrets.ini"), std::string("default_user_password=") + kDefaultPassword + "\n");
        VARN_loadSecretsFile();
        DS_PPO_CACHE_init();
    }
    void TearDown() override { log_closeFile(); }

    std::string configDir() const { return dir_.path() + "/KorvidAlrTrd/Config"; }
    std::string storedPath() const { return configDir() + "/TXFS_PPO_List.txt"; }
    std::string stored() const { return srvtest::readFile(storedPath()); }
    std::string log() const {
        log_closeFile();
        return srvtest::readFile(logPath_);
    }

    // A read with its result; the buffer starts filled, so that what the
    // read leaves shows.
    static std::string read(const std::string &name, int expectedResult = 1) {
        char value[256];
        std::memset(value, '#', sizeof value - 1);
        value[sizeof value - 1] = '\0';
        EXPECT_EQ(DS_PPO_CACHE_readVal(name.c_str(), value), expectedResult) << name;
        return value;
    }
    static int write(const std::string &name, const std::string &value) {
        return DS_PPO_CACHE_writeVal(name.c_str(), value.c_str());
    }
    static bool hasEntry(const std::string &name) {
        char value[256];
        return DS_PPO_CACHE_lookup(name.c_str(), value) == 1;
    }
    static std::string maxIndex() { return read("obrix:TXFS.PSW_USERMAXINDEX"); }

    srvtest::TempDir dir_;
    std::string logPath_;
};

} // namespace ppotest
