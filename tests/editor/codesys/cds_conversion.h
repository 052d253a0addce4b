// A fixture for the special elements and dialogs of converted pages: a
// project without PLC, page XML converted by the conversion driver into the
// in-memory RAM disk, decoded one line per record and loaded by the real
// page reader.
#pragma once

#include "editor/base/lvsystem.h"
#include "editor/base/main.h"
#include "editor/base/ramdisk.h"
#include "editor/codesys/codesys.h"
#include "editor/runtime/object.h"
#include "editor/runtime/paintif.h"
#include "editor/runtime/ppolist.h"
#include "editor/runtime/runtime_test_util.h"
#include "editor/runtime/tcrif.h"
#include "editor/runtime/viewmanager.h"
#include "server/server_test_util.h"
#include "cds_test_loaders.h"
#include "vad_disasm.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace cdstest {

class Conversion : public ConverterRuntime {
  protected:
    using Lines = std::vector<std::string>;
    // main.xml of a 640 x 480 page holding the body: the page's lines (groups
    // as "G{"/"G}" when structure is asked), checked to decode and to load
    // without error. Each page numbers its elements and bars from 1.
    Lines convert(const std::string &body, std::string *log = nullptr, bool structure = false) {
        lvltest::fakeSetFile("main.xml", "<?xml version=\"1.0\"?>\n<visualisation><size>641,481</size>\n" + body +
                                             "</visualisation>\n");
        myCodesys->elementNo = myCodesys->elementNo2 = myCodesys->scrollbarNo = 0;
        char vad[300] = "main";
        RA_fileDelete("main.vad");
        testing::internal::CaptureStdout();
        const int answer = CDS_onLoadingVad(vad);
        const std::string out = testing::internal::GetCapturedStdout();
        if (log != nullptr) *log = out;
        EXPECT_EQ(answer, 0) << out;
        Disassembler d(lvltest::fakeFile(vad));
        d.structure = structure;
        const Lines lines = d.page();
        for (const std::string &line : lines) EXPECT_NE(line.rfind("ERROR", 0), 0u) << line;
        OB_DeleteAllObjects();
        Pevrix.vad_errno = 0;
        srvtest::CaptureFd capture(1);
        EXPECT_EQ(VM_loadVadFile(vad, 1, 0), 0);
        const std::string loaded = capture.finish();
        EXPECT_EQ(Pevrix.vad_errno, 0) << loaded;
        return lines;
    }
    static bool has(const Lines &lines, const std::string &line) {
        for (const std::string &l : lines)
            if (l == line) return true;
        return false;
    }
    static std::string joined(const Lines &lines) {
        std::string s;
        for (const std::string &l : lines) s += l + "\n";
        return s;
    }
};

} // namespace cdstest
