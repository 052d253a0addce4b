// The VAD reader's timings (bench/vad_reader.sh runs it): the load of a
// page of 5,000 "TestP" painters (about 100 KB) from the RAM disk behind the
// callback record at debug_level 1, and OB_MoveObjectsToBack of 2,000
// objects behind 2,000. Median of the runs, in ms.
#include "common/lvwebeditor_api.h"
#include "editor/base/main.h"
#include "editor/base/mutil.h"
#include "editor/editor_test_util.h"
#include "editor/runtime/object.h"
#include "editor/runtime/paintif.h"
#include "editor/runtime/vad_pages.h"
#include "editor/runtime/viewmanager.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

double msSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

} // namespace

int main(int argc, char **argv) {
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 21;
    webEditorDllInitInfo record = lvltest::fakeRecord();
    LVL_InitWebEditorCallBack(&record);
    Pevrix.debug_level = 1;
    Pevrix.mem_heap1_kb = 16384;
    PA_registerPainterLoader("TestP", vadtest::testPainterLoader);
    vadtest::Page page;
    page.byte(16).pair(1024, 768);
    // Every painter with a colour change, a record length and a PLC-ID, as a
    // written page carries them: about 20 bytes each.
    for (int i = 0; i < 5000; ++i)
        page.byte(6).rgb(i & 0xFF, 1, 2).byte(23).mb(0x0F).pair(i % 2000, i % 1500).pair(20, 10).utf("TestP").mb(1).mb(0);
    page.end();
    lvltest::fakeSetFile("bench.vad", page.bytes());
    std::vector<double> loads, moves;
    for (int r = 0; r < runs; ++r) {
        MU_init();
        OB_DeleteAllObjects();
        const auto start = std::chrono::steady_clock::now();
        const int answer = VM_loadVadFile("bench.vad", 0, 0);
        loads.push_back(msSince(start));
        if (answer != 0 || OB_HowManyObjects() != 5000) {
            std::fprintf(stderr, "load failed: %d, %d objects\n", answer, OB_HowManyObjects());
            return 1;
        }
        OB_setHowManyObjects(4000);
        const auto moveStart = std::chrono::steady_clock::now();
        OB_MoveObjectsToBack(0, 2000, 2000);
        moves.push_back(msSince(moveStart));
    }
    std::printf("VAD page of %zu bytes, 5000 painters: load %.2f ms (target 30 ms)\n", page.bytes().size(),
                median(loads));
    std::printf("OB_MoveObjectsToBack 2000 behind 2000: %.3f ms (target 1 ms)\n", median(moves));
    OB_DeleteAllObjects();
    return 0;
}
