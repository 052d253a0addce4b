// A fixture for the data server and the PLC runtime bridge in-process: a
// temporary folder as application folder, HMI folder and working directory
// (where "Varlist.csv" goes), the server's real logger and mutexes, a fresh
// PPO cache, and the stand-in runtime fed from a CSV file of the folder.
#pragma once

#include "common/stringcmp.h"
#include "platform/rtss_ipc/rt_ipc_ns_test.h"
#include "server/core/VarnWebServ.h"
#include "server/core/dwebserv.h"
#include "server/core/ewebserver.h"
#include "server/core/logger.h"
#include "server/dataserver/dataserv.h"
#include "server/dataserver/dataserv_ppocache.h"
#include "server/dataserver/dataserv_rtsapi.h"
#include "server/server_test_util.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <unistd.h>

namespace dstest {

// What a read or a write through the data server answered and left in the
// 256-byte buffer.
struct Answer {
    int result;
    std::string text;
};

inline Answer dsRead(const std::string &name) {
    char value[256];
    std::memset(value, 'X', sizeof value);
    const int result = DS_readVal(name.c_str(), value);
    return {result, std::string(value, strnlen(value, sizeof value))};
}

inline Answer dsWrite(const std::string &name, const std::string &value) {
    char buffer[256];
    safe_strncpy(buffer, value.c_str(), sizeof buffer);
    const int result = DS_writeVal(name.c_str(), buffer);
    return {result, std::string(buffer, strnlen(buffer, sizeof buffer))};
}

class DataServerFixture : public ::testing::Test {
  protected:
    std::unique_ptr<srvtest::TempDir> dir;
    std::string logPath;
    std::string csv;
    char oldCwd[4096] = {};

    void SetUp() override {
        // The mutex pool is per process and never given back.
        static const int created = DWS_createMutexes();
        ASSERT_EQ(created, 20);
        dir = std::make_unique<srvtest::TempDir>();
        ASSERT_NE(getcwd(oldCwd, sizeof oldCwd), nullptr);
        ASSERT_EQ(chdir(dir->path().c_str()), 0);
        logPath = srvtest::setUpLogger(dir->path());
        app.httpd_port = 8080;
        g_verbose = 0;
        HMI_SetDir(dir->path().c_str());
        DS_PPO_CACHE_init();
        csv = dir->file("vars.csv");
        RTS_unInit();
        unsetenv("RTSS_SIM_VARS");
        rt_ipc_ns_test_reset();
    }

    void TearDown() override {
        RTS_unInit();
        unsetenv("RTSS_SIM_VARS");
        rt_ipc_ns_test_reset();
        g_verbose = 0;
        log_closeFile();
        EXPECT_EQ(chdir(oldCwd), 0);
        dir.reset();
    }

    void useCsv(const std::string &text) {
        srvtest::writeFile(csv, text);
        setenv("RTSS_SIM_VARS", csv.c_str(), 1);
    }

    // A new file renamed over the old one: the runtime restarts.
    void replaceCsv(const std::string &text) {
        const std::string tmp = csv + ".new";
        srvtest::writeFile(tmp, text);
        ASSERT_EQ(std::rename(tmp.c_str(), csv.c_str()), 0);
    }

    std::string log() {
        log_closeFile();
        return srvtest::readFile(logPath);
    }
};

} // namespace dstest
