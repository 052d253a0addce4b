// The alarm table's timing (bench/cds_alarm.sh runs it): a page with one
// table of 500 alarms in 5 classes converted into the RAM disk while the
// library lock would be held (median ms), the actions written, and the
// interpreter's time for one pass over the page's event painters, which
// every draw runs.
#include "common/lvwebeditor_api.h"
#include "editor/base/main.h"
#include "editor/base/mutil.h"
#include "editor/base/ramdisk.h"
#include "editor/codesys/codesys.h"
#include "editor/codesys/vad_disasm.h"
#include "editor/editor_test_util.h"
#include "editor/runtime/container.h"
#include "editor/runtime/object.h"
#include "editor/runtime/paintif.h"
#include "editor/runtime/tcrif.h"
#include "editor/runtime/viewmanager.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

constexpr int kAlarms = 500;

// Builds the alarm file: classes 1 to 5, then the alarms spread evenly, 100 to a class. Alarm 7
// gets priority 7, class 7 % 5 + 1 = 3 and the acknowledge variable .alarmobject_7_1. All of them
// watch the same variable, .PLC_PRG.T.
std::string configuration() {
    std::string x = "<?xml version=\"1.0\"?>\n<alarm-ini>";
    for (int c = 1; c <= 5; ++c)
        x += "<alarmclass><alarmclass-id>" + std::to_string(c) + "</alarmclass-id><alarmclass-name>C" +
             std::to_string(c) + "</alarmclass-name><alarmclass-textcolor-into>255,0,0</alarmclass-textcolor-into>"
             "</alarmclass>";
    for (int i = 0; i < kAlarms; ++i) {
        const std::string id = std::to_string(i);
        x += "<alarm><alarm-priority>" + std::to_string(i % 10) + "</alarm-priority><alarm-alarmtype>4</alarm-alarmtype>"
             "<alarm-message>Alarm " + id + "</alarm-message><alarm-text-id>" + id + "</alarm-text-id><alarm-ack-var>"
             "<var>.alarmobject_" + id + "_1</var></alarm-ack-var><alarm-expression><expr-string>T &gt; 5</expr-string>"
             "<var>.PLC_PRG.T</var></alarm-expression><alarm-alarmclass-id>" + std::to_string(i % 5 + 1) +
             "</alarm-alarmclass-id></alarm>";
    }
    return x + "</alarm-ini>\n";
}

// One table with three columns. The alarms have priorities 0 to 9, well within the upper bound of
// 255.
const char kPage[] =
    "<?xml version=\"1.0\"?>\n<visualisation><size>801,601</size>\n<element type=\"alarm-table\"><rect>0,0,700,400"
    "</rect><has-first-column>true</has-first-column><has-first-row>true</has-first-row><has-status-line>true"
    "</has-status-line><row-size>20</row-size><alarm-group>__ANY__</alarm-group><priority-to>255</priority-to>"
    "<expr-commit-selection><var>.PLC_PRG.Ack</var></expr-commit-selection><column-list>"
    "<alarm-column><column-alarm-type>1</column-alarm-type><column-size>100</column-size></alarm-column>"
    "<alarm-column><column-alarm-type>5</column-alarm-type><column-size>300</column-size></alarm-column>"
    "<alarm-column><column-alarm-type>9</column-alarm-type><column-size>100</column-size></alarm-column>"
    "</column-list></element>\n</visualisation>\n";

} // namespace

int main(int argc, char **argv) {
    // At least one run, so the medians have a value to work on; text that is no number gives 0 and
    // so one run. The default is odd, which makes the median a measured time.
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 11;
    webEditorDllInitInfo record = lvltest::fakeRecord();
    LVL_InitWebEditorCallBack(&record);
    Pevrix.codesysMode = 2;
    Pevrix.mem_heap1_kb = 65536;
    Pevrix.mem_heap3_kb = 16384;
    MU_init();
    PA_registerPainterLoaders();
    const std::string alarms = configuration();
    std::vector<double> times, passes;
    int actions = 0;
    for (int r = 0; r < runs; ++r) {
        // Every run starts again from cleared heaps, containers and variables, so no conversion
        // profits from the one before.
        MU_init2();
        MU_init3();
        HT_resetContainers();
        TCR_reset();
        CDS_clearAll();
        CDS_initCodesysStruct();
        // The variable of the alarm expressions, in lower case and without the leading dot.
        TCR_addHashContentForCodesys("plc_prg.t", "0,0,2,1", "0;1;int; ", -1);
        lvltest::fakeSetFile("alm_ini.xml", alarms);
        lvltest::fakeSetFile("bench.xml", kPage);
        // Removes the page of the previous run, so that the file read below can only come from
        // this conversion.
        RA_fileDelete("bench.vad");
        char name[300] = "bench";
        // Done before the clock starts, so its cost stays out of the measured time.
        MU_freeAll3();
        const auto start = std::chrono::steady_clock::now();
        const int answer = CDS_onLoadingVad(name);
        // The clock stops before the answer is looked at. A failed conversion ends the program, so
        // no median includes one.
        times.push_back(lvltest::msSince(start));
        if (answer != 0) {
            std::fprintf(stderr, "page not converted (%d)\n", answer);
            return 1;
        }
        // Counts the actions in the written page outside the timed part. Each run overwrites the
        // number, and the last one is printed.
        cdstest::Disassembler d(lvltest::fakeFile("bench.vad"));
        d.page();
        actions = d.actions;
        // Clears the objects first, so the pass below runs over those of this page alone.
        OB_DeleteAllObjects();
        if (VM_loadVadFile("bench.vad", 0, 0) != 0 || Pevrix.vad_errno != 0) {
            std::fprintf(stderr, "page not loaded (%d)\n", Pevrix.vad_errno);
            return 1;
        }
        // Passed by address in the message's last argument, so it has to outlive the loop.
        const int16_t point[2] = {1, 1};
        const auto pass = std::chrono::steady_clock::now();
        // Sends the same message to each object in turn; the sum over all objects is one pass.
        for (int16_t i = 0; i < OB_HowManyObjects(); ++i) OB_SendMessage(i, 200, 0, reinterpret_cast<intptr_t>(point));
        passes.push_back(lvltest::msSince(pass));
        OB_DeleteAllObjects();
    }
    // The targets are only printed. A slow result still exits with 0; 1 means that the page was
    // not converted or not loaded.
    std::printf("alarm table of %d alarms in 5 classes: conversion %.1f ms (target 500 ms), %d actions written, "
                "one pass over the page's painters %.2f ms (target 10 ms)\n",
                kAlarms, lvltest::medianOf(times), actions, lvltest::medianOf(passes));
    CDS_clearAll();
    return 0;
}
