// The editor's own small pages for its tests: a catalog rectangle, a KVANT
// block, the four wire templates and a deselection page, written with the
// VAD writer into the editor page folder of the RAM disk.
#pragma once

#include "editor/graphics/painter_test_util.h"

#include <string>
#include <vector>

namespace edpages {

inline const char kPages[] = "txdefault/webeditor/";

inline ptest::Act indexed(const char *destination, int destinationType, int destinationIndex, const char *source,
                          int sourceType, int sourceIndex) {
    return ptest::Act{1, 2, VadDest{destination, destinationType, destinationIndex},
                      VadSource{source, sourceType, sourceIndex}};
}

// A rectangle (10, 20) 30x40 with the text "hello" at index 5.
inline ptest::Painter rectangle() {
    return ptest::Painter{1, ptest::Box{10, 20, 30, 40}, {indexed("hello", VT_STRING, 5, "x", VT_STRING, -1)}};
}

// A block 80x40: permanent id "0" at 255, output "*" at 64, inputs 131 and
// 132, one further variable at 256.
inline ptest::Painter block(int x, int y) {
    return ptest::Painter{1,
                          ptest::Box{x, y, 80, 40},
                          {indexed("*", VT_PPO, 64, "0", VT_STRING, 255), indexed("*", VT_PPO, 131, "*", VT_PPO, 132),
                           indexed("*", VT_PPO, 256, "c", VT_STRING, -1)}};
}

// A wire part: the ids of its wire at 128 to 130.
inline ptest::Painter wirePart(int width, int height) {
    return ptest::Painter{1,
                          ptest::Box{0, 0, width, height},
                          {indexed("-1", VT_STRING, 128, "0", VT_STRING, 129),
                           indexed("-1", VT_STRING, 130, "x", VT_STRING, -1)}};
}

// A rectangle whose repaint reads the PPO "Temp" and whose action writes
// the PPO "WREL.isModifiedCounter".
inline ptest::Painter ppoRectangle() {
    return ptest::Painter{1,
                          ptest::Box{40, 40, 60, 30},
                          {ptest::Act{1, 2, VadDest{"WREL.isModifiedCounter", VT_PPO, -1}, VadSource{"1", VT_STRING, -1}}},
                          {ptest::Rep{1, VT_PPO, "Temp"}}};
}

// Writes the painters as the page of that name in the editor page folder;
// false when the writer refused.
inline bool writePage(const std::string &name, const std::vector<ptest::Painter> &painters) {
    if (CODESYSTEQWRITER_openVad((kPages + name).c_str()) != 1) return false;
    VadHeader header;
    CODESYSTEQWRITER_clearVadHeader(&header);
    header.width = 800;
    header.height = 480;
    CODESYSTEQWRITER_emitVadHeader(&header);
    for (const ptest::Painter &p : painters) ptest::writePainter(p);
    return CODESYSTEQWRITER_closeVad() == 1;
}

// Every page the editor's tests use, by name.
inline std::vector<std::pair<std::string, std::vector<ptest::Painter>>> allPages() {
    return {{"rect.vad", {rectangle()}},
            {"blk.vad", {block(0, 0)}},
            {"deselbgnd.vad", {ptest::Painter{1, ptest::Box{0, 0, 800, 480}}, ptest::Painter{1, ptest::Box{0, 0, 10, 10}}}},
            {"empty.vad", {}},
            {"runtime.vad", {ptest::Painter{1, ptest::Box{0, 0, 100, 20}}}},
            {"ppo.vad", {ppoRectangle()}},
            {"lineMarkerDlg.vad", {wirePart(20, 20)}},
            {"lineHorizontal.vad", {wirePart(10, 5)}},
            {"lineVertical.vad", {wirePart(5, 10)}},
            {"lineMarker.vad", {wirePart(20, 20)}}};
}

} // namespace edpages
