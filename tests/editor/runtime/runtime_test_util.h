// A clean runtime for the container, resolution and value-source tests: the
// settings record cleared, the in-memory RAM disk bound, heap 2 emptied and
// the containers reset, the stand-ins' record and answers cleared, and a
// process runner that records instead of refusing.
#pragma once

#include "common/lvwebeditor_api.h"
#include "editor/base/korvidlink.h"
#include "editor/base/logger.h"
#include "editor/base/lvsystem.h"
#include "editor/base/main.h"
#include "editor/base/mutil.h"
#include "editor/call_record.h"
#include "editor/codesys/codesys.h"
#include "editor/editor_test_util.h"
#include "editor/runtime/container.h"
#include "editor/runtime/htmlif.h"
#include "editor/runtime/keyb_if.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace rttest {

inline std::vector<std::string> &started() {
    static std::vector<std::string> commands;
    return commands;
}

inline int recordProcess(const char *command) {
    started().push_back(command);
    return 0;
}

inline void resetRuntime() {
    std::memset(&Pevrix, 0, sizeof Pevrix);
    debug_flags = 0;
    lvltest::fakeRamDiskReset();
    webEditorDllInitInfo record = lvltest::fakeRecord(8081);
    LVL_InitWebEditorCallBack(&record);
    useRemoteDataServer = 0;
    useRemoteFileServer = 0;
    // A converted project an earlier test left lies in heap 2: it goes with
    // the heap, else this test would read its flags from whatever follows.
    CDS_clearAll();
    MU_init2();
    HT_resetParameters();
    HT_resetContainers();
    CO_setITQloading(0);
    SI_clearCalls();
    SI_clearAnswers();
    started().clear();
    ResetKeyQueue();
    SYS_setProcessRunner(recordProcess);
}

inline bool called(const std::string &call) {
    const auto calls = SI_calls();
    return std::find(calls.begin(), calls.end(), call) != calls.end();
}

inline size_t countCalls(const std::string &call) {
    const auto calls = SI_calls();
    return static_cast<size_t>(std::count(calls.begin(), calls.end(), call));
}

inline std::string readCo(const char *name) {
    char buffer[256];
    HT_readContainer(name, buffer);
    return buffer;
}

inline std::string ptrCo(const char *name) {
    const char *p = CO_readValPtr(name);
    return p != nullptr ? p : "(null)";
}

class Runtime : public ::testing::Test {
  protected:
    void SetUp() override { resetRuntime(); }
    void TearDown() override { SYS_setProcessRunner(nullptr); }
};

} // namespace rttest
