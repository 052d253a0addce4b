// The fixture of the runtime's reader and table tests: the library bound to
// an in-memory RAM disk, the reader's state of a fresh library
// (reader_state.h) with "TestP" registered, the main page being read.
#pragma once

#include "common/lvwebeditor_api.h"
#include "editor/base/korvidlink.h"
#include "editor/base/logger.h"
#include "editor/base/main.h"
#include "editor/base/mutil.h"
#include "editor/graphics/graphdrv.h"
#include "editor/runtime/container.h"
#include "editor/runtime/object.h"
#include "editor/runtime/paintif.h"
#include "editor/runtime/teqif.h"
#include "editor/runtime/viewmanager.h"
#include "editor/editor_test_util.h"
#include "editor/runtime/vad_pages.h"
#include "editor/runtime/reader_state.h"
#include "server/server_test_util.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace vadtest {

class ReaderTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::memset(&Pevrix, 0, sizeof Pevrix);
        lvltest::fakeRamDiskReset();
        webEditorDllInitInfo record = lvltest::fakeRecord();
        LVL_InitWebEditorCallBack(&record);
        resetReaderState();
        PA_clearPainterLoaders();
        PA_registerPainterLoader("TestP", testPainterLoader);
    }
    void TearDown() override {
        OB_DeleteAllObjects();
        webEditorDllInitInfo none;
        std::memset(&none, 0, sizeof none);
        LVL_InitWebEditorCallBack(&none);
        MessageBoxCO[0] = '\0';
        clearMessageNr();
        g_verbose = 0;
    }
    // Loads the bytes as the page "t.vad"; what the library printed (its
    // errors) into *out.
    int load(const std::string &bytes, std::string *out = nullptr, const char *name = "t.vad") {
        lvltest::fakeSetFile(name, bytes);
        srvtest::CaptureFd capture(1);
        const int answer = VM_loadVadFile(name, 0, 0);
        const std::string text = capture.finish();
        if (out != nullptr) *out = text;
        return answer;
    }
    // A handle reading the bytes as a page of the version.
    int open(const std::string &bytes, int version = 105) {
        EditorVersion = version;
        lvltest::fakeSetFile("p.bin", bytes);
        return Korvid_fileOpen("p.bin", "rb");
    }
};

} // namespace vadtest
