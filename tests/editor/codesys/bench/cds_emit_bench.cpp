// The converter's emitters timed (bench/cds_emit.sh runs it): 5,000 element
// records with five expressions each, every one written as its expression
// event painter and a rectangle painter into one page of the RAM disk
// behind the callback record. Median of the runs, in ms.
#include "common/lvwebeditor_api.h"
#include "editor/base/main.h"
#include "editor/base/mutil.h"
#include "editor/codesys/codesys.h"
#include "editor/codesys/codesys_element.h"
#include "editor/codesys/codesys_expression.h"
#include "editor/codesys/codesys_model.h"
#include "editor/codesys/codesys_painter.h"
#include "editor/editor_test_util.h"
#include "editor/runtime/codesysteqwriter.h"
#include "editor/runtime/container.h"
#include "editor/runtime/tcrif.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Fills painter records in memory first, then times only the writing of bench.vad: open, header,
// an expression pass and a rectangle for each record, and close. Each run sets up the heaps, the
// containers, the TCR records and the conversion state again before it builds new records. Both
// emitters work on one static element, into which the records are copied one after the other. A
// close that fails ends the program with 1, so no time is printed for a page that was not written.
constexpr int kRecords = 5000;

// The entries are in postfix order, operands before their operator: v 10 + 3 > stands for v + 10 >
// 3. The names repeat after 50 records, so record 57 reads $BS12_v7.
void addList(HC_ClientList *list, int n) {
    const std::string v = "$BS12_v" + std::to_string(n % 50);
    CDS_addExpressionEntry(list, v.c_str(), 103);
    CDS_addExpressionEntry(list, "10", 100);
    CDS_addExpressionEntry(list, "+", 102);
    CDS_addExpressionEntry(list, "3", 100);
    CDS_addExpressionEntry(list, ">", 102);
}

} // namespace

int main(int argc, char **argv) {
    // Without an argument there are 11 runs. atoi gives 0 for text that is no number, and max
    // lifts that to 1, so times holds at least one value for the median.
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 11;
    webEditorDllInitInfo record = lvltest::fakeRecord();
    LVL_InitWebEditorCallBack(&record);
    Pevrix.codesysMode = 2;
    Pevrix.mem_heap3_kb = 65536;
    static CdsSuperPainter element;
    std::vector<double> times;
    size_t bytes = 0;
    for (int r = 0; r < runs; ++r) {
        MU_init2();
        MU_init3();
        MU_freeAll3();
        HT_resetContainers();
        TCR_reset();
        CDS_clearAll();
        CDS_initCodesysStruct();
        std::vector<CdsSuperPainter> records(kRecords);
        for (int i = 0; i < kRecords; ++i) {
            CdsSuperPainter &e = records[static_cast<size_t>(i)];
            std::memset(&e, 0, sizeof e);
            CDS_resetSuperPainter(&e, 1);
            // The remainders keep every rectangle on the 800 x 480 page: the right edge is at most
            // 699 + 50 = 749 and the lower one 399 + 20 = 419. Record 1500 lies at 100,300.
            e.x = static_cast<int16_t>(i % 700);
            e.y = static_cast<int16_t>(i % 400);
            e.width = 50;
            e.height = 20;
            e.elementNo = e.elementNo2 = static_cast<int16_t>(i);
            // Five lists of five entries make 125,000 entries over all records, added before the
            // clock starts so that building them is not counted.
            for (HC_ClientList *list : {&e.fillColour, &e.frameColour, &e.invisible, &e.inputDisabled, &e.xPos})
                addList(list, i);
        }
        const auto start = std::chrono::steady_clock::now();
        CODESYSTEQWRITER_openVad("bench.vad");
        VadHeader header;
        CODESYSTEQWRITER_clearVadHeader(&header);
        header.width = 800;
        header.height = 480;
        CODESYSTEQWRITER_emitVadHeader(&header);
        for (CdsSuperPainter &e : records) {
            // A copy of the bytes: pointers held in the lists are shared with the record, so
            // records must live until the emitting is done.
            std::memcpy(&element, &e, sizeof element);
            CDS_emitAllExpressions(&element, 0);
            CODESYSTEQWRITER_emitRectanglePainter(&element);
        }
        // The close lies before the time is taken, so its cost is part of the result.
        if (CODESYSTEQWRITER_closeVad() != 1) {
            std::fprintf(stderr, "page not written\n");
            return 1;
        }
        times.push_back(lvltest::msSince(start));
        bytes = lvltest::fakeFile("bench.vad").size();
    }
    std::printf("5000 records with five expressions each emitted (%zu bytes): %.1f ms (target 100 ms)\n", bytes,
                lvltest::medianOf(times));
    CDS_clearAll();
    return 0;
}
