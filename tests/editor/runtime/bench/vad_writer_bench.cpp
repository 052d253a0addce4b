// The VAD writer's timing (bench/vad_writer.sh runs it): a page of 2,000
// button painters, each with its attributes, two actions (one under an AND
// of two comparisons) and three repaints, saved into the in-memory RAM disk
// behind the callback record the way the page save writes a loaded page.
// Prints the median time per page and the RAM-disk calls of one save.
#include "common/lvwebeditor_api.h"
#include "editor/base/main.h"
#include "editor/base/mutil.h"
#include "editor/editor_test_util.h"
#include "editor/graphics/mpainter.h"
#include "editor/runtime/codesysteqwriter.h"
#include "editor/runtime/condition.h"
#include "editor/runtime/records_util.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

constexpr int kPainters = 2000;

using rectest::info;

// Compares a container on the left with a constant text on the right. The record and both texts
// come from the MU heap, so the pointer stays usable only while that heap is not set up again.
CoCondition *comparison(int op, const char *container, const char *value) {
    CoCondition *c = static_cast<CoCondition *>(MU_allocRecord(sizeof(CoCondition)));
    *c = CoCondition{static_cast<uint16_t>(op), VT_CO, VT_STRING, CO_allocSourceText(container, VT_CO),
                     CO_allocSourceText(value, VT_STRING), -1, -1};
    return c;
}

// One button's lists: a WRITE on release, an INCREMENT under AND, a label,
// a hide and a colour repaint.
MPainter button(int n) {
    char name[32];
    std::snprintf(name, sizeof name, "Button%d.value", n);
    MPainter p;
    // Zeroes the fields not filled below, so the writer meets zero counts and null pointers there.
    // The clearing does not reach the action and repaint records, which are allocated separately.
    std::memset(&p, 0, sizeof p);
    p.nActions = 2;
    p.actions = static_cast<RmaAction *>(MU_allocRecord(2 * sizeof(RmaAction)));
    p.actions[0].trigger = 1;
    p.actions[0].kind = 2;
    p.actions[0].destination = info(VT_PPO, name);
    p.actions[0].source = info(VT_STRING, "1");
    p.actions[0].condition.op = CO_LOGIC_ALWAYS;
    p.actions[1].trigger = 0;
    p.actions[1].kind = 14;
    p.actions[1].destination = info(VT_CO, "counter");
    p.actions[1].source = info(VT_STRING, "1");
    // Both operands are comparisons, level with 10 and mode with auto, each in a record of its
    // own.
    p.actions[1].condition = CoLogicCondition{1, CO_OPERAND_COMPARISON, comparison(4, "level", "10"),
                                              CO_OPERAND_COMPARISON, comparison(1, "mode", "auto")};
    p.nRepaints = 3;
    p.repaints = static_cast<RrpRepaint *>(MU_allocRecord(3 * sizeof(RrpRepaint)));
    p.repaints[0].kind = 1;
    p.repaints[0].source = info(VT_STRING, "Start motor");
    p.repaints[0].condition.op = CO_LOGIC_ALWAYS;
    p.repaints[1].kind = 2;
    p.repaints[1].source = info(VT_STRING, "1");
    // A single comparison fills the first operand only. The second keeps kind 0 and a null
    // pointer.
    p.repaints[1].condition = CoLogicCondition{0, CO_OPERAND_COMPARISON, comparison(3, "visible", "1"), 0, nullptr};
    p.repaints[2].kind = 10;
    // The colour is a number and not text, so this source is filled field by field instead of
    // through info().
    p.repaints[2].source.type = VT_COLOR;
    p.repaints[2].source.index = -1;
    p.repaints[2].source.value.color = 0x00FF00;
    p.repaints[2].condition.op = CO_LOGIC_ALWAYS;
    return p;
}

} // namespace

int main(int argc, char **argv) {
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 21;
    webEditorDllInitInfo record = lvltest::fakeRecord();
    LVL_InitWebEditorCallBack(&record);
    // Set before MU_init. The heap has to hold the lists of all painters at once: 4,000 actions,
    // 6,000 repaints and 6,000 comparisons, besides their texts.
    Pevrix.mem_heap1_kb = 16384;
    MU_init();
    std::vector<VadObject> objects(kPainters);
    std::vector<MPainter> painters(kPainters);
    for (int i = 0; i < kPainters; ++i) {
        VadObject &o = objects[static_cast<size_t>(i)];
        std::memset(&o, 0, sizeof o);
        // Lays the buttons out 40 to a row with a gap of 2 between them. Number 1999 lands at x =
        // 39 * 20 = 780 and y = 49 * 12 = 588.
        o.x = static_cast<int16_t>(i % 40 * 20);
        o.y = static_cast<int16_t>(i / 40 * 12);
        o.width = 18;
        o.height = 10;
        o.plcId = 22;
        o.flags = OB_FLAG_FILLED | OB_FLAG_BORDER;
        o.fillColor = 0xC0C0C0;
        o.lineWidth = 1;
        // Copies the struct but not its lists, which stay in the heap. Building them here keeps
        // the allocations out of the timing, and every run saves the same painters.
        painters[static_cast<size_t>(i)] = button(i);
    }
    std::vector<double> times;
    size_t bytes = 0;
    std::vector<std::string> calls;
    for (int run = 0; run < runs; ++run) {
        // Each run starts from a reset RAM disk, before the clock starts, so the size and calls
        // read afterwards belong to one save.
        lvltest::fakeRamDiskReset();
        const auto start = std::chrono::steady_clock::now();
        if (CODESYSTEQWRITER_openVad("bench.vad") != 1) return 1;
        VadHeader header;
        // The header is uninitialised on the stack, so it is cleared before the two sizes are set.
        CODESYSTEQWRITER_clearVadHeader(&header);
        header.width = 800;
        header.height = 480;
        CODESYSTEQWRITER_emitVadHeader(&header);
        for (int i = 0; i < kPainters; ++i) {
            const VadObject &o = objects[static_cast<size_t>(i)];
            // The three writes go to the same open file, so their order here is the order in the
            // page: settings, painter header, then the lists.
            CODESYSTEQWRITER_writeGlobalSettings(&o);
            writePainterHeader(3, o.plcId, o.x, o.y, o.width, o.height);
            // Opening returned only a status, so the file handle is asked for from the writer.
            CODESYSTEQWRITER_saveMPainter(CODESYSTEQWRITER_getCurrentFileHandle(), &o,
                                          &painters[static_cast<size_t>(i)]);
        }
        // Closing lies inside the measured time, so the figure covers the save from open to close.
        if (CODESYSTEQWRITER_closeVad() != 1) return 1;
        times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
        // Overwritten in each run and read after the clock has stopped, so the size and calls
        // printed are those of the last save.
        bytes = lvltest::fakeFile("bench.vad").size();
        calls = lvltest::fakeCalls();
    }
    std::sort(times.begin(), times.end());
    // The times are sorted by now, so the middle element is the median: index 10 of the default 21
    // runs.
    std::printf("vad_writer: %d button painters, %zu bytes: %.2f ms per page (median of %d; target 10 ms)\n",
                kPainters, bytes, times[times.size() / 2], runs);
    std::printf("vad_writer: RAM-disk calls per page: %zu:", calls.size());
    for (const std::string &call : calls) std::printf(" [%s]", call.c_str());
    std::printf("\n");
    return 0;
}
