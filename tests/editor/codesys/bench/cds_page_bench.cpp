// The page pass's timing (bench/cds_page.sh runs it): a page of 1,000
// elements, half of them with a two-operand expression, in 50 groups,
// converted with both passes (pre-parse and page pass) into the RAM disk.
// Median of the runs in ms, and the bytes of heap 3 one conversion uses.
#include "common/lvwebeditor_api.h"
#include "editor/base/main.h"
#include "editor/base/mutil.h"
#include "editor/base/ramdisk.h"
#include "editor/codesys/codesys.h"
#include "editor/editor_test_util.h"
#include "editor/runtime/container.h"
#include "editor/runtime/tcrif.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

std::string pageXml() {
    std::string xml = "<?xml version=\"1.0\"?>\n<visualisation><size>801,601</size>\n";
    int n = 0;
    for (int g = 0; g < 50; ++g) {
        xml += "<element type=\"group\"><rect>" + std::to_string(g * 10) + ",10,200,300</rect>\n";
        for (int e = 0; e < 20; ++e, ++n) {
            xml += "<element type=\"simple\"><simple-shape>rectangle</simple-shape><rect>0,0," +
                   std::to_string(100 + e) + ",50</rect><has-frame-color>true</has-frame-color>"
                   "<frame-color>0,0,255</frame-color>";
            if (n % 2 == 0)
                xml += "<expr-invisible><expr><var>.PLC_PRG.a</var><var>.PLC_PRG.b</var><op>AND</op></expr>"
                       "</expr-invisible>";
            xml += "</element>\n";
        }
        xml += "</element>\n";
    }
    return xml + "</visualisation>\n";
}

} // namespace

int main(int argc, char **argv) {
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 11;
    webEditorDllInitInfo record = lvltest::fakeRecord();
    LVL_InitWebEditorCallBack(&record);
    Pevrix.codesysMode = 2;
    Pevrix.mem_heap3_kb = 16384;
    const std::string page = pageXml();
    std::vector<double> times;
    uint32_t used = 0;
    for (int r = 0; r < runs; ++r) {
        MU_init2();
        MU_init3();
        HT_resetContainers();
        TCR_reset();
        CDS_clearAll();
        CDS_initCodesysStruct();
        for (const char *name : {"plc_prg.a", "plc_prg.b"}) TCR_addHashContentForCodesys(name, "0,0,2,1", "0;1;int; ", -1);
        lvltest::fakeSetFile("bench.xml", page);
        RA_fileDelete("bench.vad");
        char name[300] = "bench";
        // The conversion starts with heap 3 released, and leaves it as used.
        MU_freeAll3();
        const uint32_t before = MU_getFreeHeapSize(3);
        const auto start = std::chrono::steady_clock::now();
        const int answer = CDS_onLoadingVad(name);
        times.push_back(lvltest::msSince(start));
        used = before - MU_getFreeHeapSize(3);
        if (answer != 0 || lvltest::fakeFile("bench.vad").size() < 1000 * 20) {
            std::fprintf(stderr, "page not converted (%d)\n", answer);
            return 1;
        }
    }
    std::printf("both passes over a page of %zu bytes (1000 elements, 500 expressions, 50 groups): %.1f ms "
                "(target 200 ms), heap 3: %u bytes\n",
                page.size(), lvltest::medianOf(times), used);
    CDS_clearAll();
    return 0;
}
