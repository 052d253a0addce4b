// The VAD reader's timings (bench/vad_reader.sh runs it): the load of a
// page of 5,000 "TestP" painters (about 100 KB) from the RAM disk behind the
// callback record at debug_level 1, OB_MoveObjectsToBack of 2,000 objects
// behind 2,000, and the load of 1,000 "BodyP" painters of five actions with
// one comparison each, with the heap-1 bytes per action. Median of the
// runs, in ms.
#include "common/lvwebeditor_api.h"
#include "editor/base/main.h"
#include "editor/base/mutil.h"
#include "editor/editor_test_util.h"
#include "editor/runtime/object.h"
#include "editor/runtime/paintif.h"
#include "editor/runtime/vad_pages.h"
#include "editor/runtime/body_pages.h"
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

    // Painter bodies: five actions, each writing a PPO from a container
    // under one comparison of a PPO with a number.
    bodytest::registerBodyPainter();
    const std::string src = bodytest::source(105, 5, "counter");
    const std::string dst = bodytest::source(105, 1, "plc:target");
    const std::string cond = bodytest::comparison(105, 4, 1, "plc:level", 3, "10");
    std::vector<std::string> bodies(1000, bodytest::body(105, 8, std::vector<std::string>(5, bodytest::action(105, 1, 1, 2, dst, src, {}, cond))));
    const std::string bodyPage = bodytest::page(105, bodies);
    lvltest::fakeSetFile("bodies.vad", bodyPage);
    std::vector<double> bodyLoads;
    uint32_t words = 0;
    for (int r = 0; r < runs; ++r) {
        MU_init();
        OB_DeleteAllObjects();
        const uint32_t before = MU_getMyHeapSize();
        const auto start = std::chrono::steady_clock::now();
        const int answer = VM_loadVadFile("bodies.vad", 0, 0);
        bodyLoads.push_back(msSince(start));
        if (answer != 0 || OB_HowManyObjects() != 1000) {
            std::fprintf(stderr, "body load failed: %d, %d objects\n", answer, OB_HowManyObjects());
            return 1;
        }
        words = MU_getMyHeapSize() - before;
    }
    // The objects' own records count too: everything a painter took.
    std::printf("VAD page of %zu bytes, 1000 painter bodies of 5 actions: load %.2f ms (target 50 ms), "
                "heap 1: %u bytes per action\n",
                bodyPage.size(), median(bodyLoads), words * 4 / 5000);
    OB_DeleteAllObjects();
    return 0;
}
