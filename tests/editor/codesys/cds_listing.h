// Pages of the special elements converted in-process: the page XML
// converted by the conversion driver into the in-memory RAM disk, decoded
// one line per record and loaded by the real page reader; and the small
// queries over the listing their tests share.
#pragma once

#include "editor/base/main.h"
#include "editor/base/ramdisk.h"
#include "editor/codesys/codesys.h"
#include "editor/runtime/htmlif.h"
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

#include <algorithm>
#include <string>
#include <vector>

namespace cdstest {

using Lines = std::vector<std::string>;

class ConvertedPage : public ConverterRuntime {
  protected:
    void TearDown() override {
        ConverterRuntime::TearDown();
        Pevrix.export_en = 0;
    }
    // Converts the page holding the body; its lines, checked to decode and,
    // unless told otherwise, to load whole.
    Lines convert(const std::string &body, std::string *errors = nullptr, const char *page = "main", bool load = true) {
        lvltest::fakeSetFile(std::string(page) + ".xml",
                             "<?xml version=\"1.0\"?>\n<visualisation><size>641,481</size>\n" + body + "</visualisation>\n");
        char vad[300];
        std::snprintf(vad, sizeof vad, "%s", page);
        RA_fileDelete((std::string(page) + ".vad").c_str());
        testing::internal::CaptureStdout();
        const int answer = CDS_onLoadingVad(vad);
        const std::string out = testing::internal::GetCapturedStdout();
        if (errors != nullptr) *errors = out;
        EXPECT_EQ(answer, 0) << out;
        Disassembler d(lvltest::fakeFile(vad));
        Lines lines = d.page();
        for (const std::string &line : lines) EXPECT_NE(line.rfind("ERROR", 0), 0u) << line;
        if (!load) return lines;
        OB_DeleteAllObjects();
        Pevrix.vad_errno = 0;
        srvtest::CaptureFd capture(1);
        EXPECT_EQ(VM_loadVadFile(vad, 1, 0), 0);
        const std::string loaded = capture.finish();
        EXPECT_EQ(Pevrix.vad_errno, 0) << loaded;
        return lines;
    }
};

inline std::string dump(const Lines &lines) {
    std::string all;
    for (const std::string &l : lines) all += l + "\n";
    return all;
}

// The lines of each painter: its head and what follows it.
inline std::vector<Lines> painters(const Lines &lines) {
    std::vector<Lines> all;
    for (const std::string &l : lines) {
        if (l.rfind("P ", 0) == 0) all.push_back({});
        if (!all.empty()) all.back().push_back(l);
    }
    return all;
}

inline bool holds(const Lines &painter, const std::string &text) {
    return std::any_of(painter.begin(), painter.end(),
                       [&](const std::string &l) { return l.find(text) != std::string::npos; });
}

// The heads of the painters holding the text.
inline Lines headsWith(const Lines &lines, const std::string &text) {
    Lines heads;
    for (const Lines &p : painters(lines))
        if (holds(p, text)) heads.push_back(p.front());
    return heads;
}

// The first painter holding the text (empty when none).
inline Lines painterWith(const Lines &lines, const std::string &text) {
    for (const Lines &p : painters(lines))
        if (holds(p, text)) return p;
    return {};
}

} // namespace cdstest
