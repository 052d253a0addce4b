// browser_fixture_pages <folder>: the pages of the browser tests, written by
// the library's own VAD writer and copied into the folder (the editor's
// install folder of a temporary HMI): the editor's test pages, the main
// view with every painter kind the view emitter writes, a second view, the
// message box, and the benchmark's view of 1,000 painters.
#include "common/lvwebeditor_api.h"
#include "editor/editor_test_util.h"
#include "editor/webeditor/edit_fixtures.h"
#include "editor/webeditor/editor_pages.h"

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

using ptest::Act;
using ptest::Box;
using ptest::Cond;
using ptest::Painter;
using ptest::Rep;

namespace {

// Repaint kinds and action triggers of the runtime.
constexpr int kHide = 2, kSource = 5, kMin = 13, kMax = 14, kHorizontal = 22, kStartAngle = 34, kEndAngle = 35;
constexpr int kPressed = 0, kReleased = 1, kPageShown = 2, kGain = 4;
constexpr int kWrite = 2, kListIndex = 6, kListText = 7, kOpenList = 8, kDrag = 38, kCloseMessageBox = 44;

// Colours as the pages hold them: red in the low byte.
constexpr Color kRed = 0x000000ff, kGreen = 0x0000c000, kBlue = 0x00ff0000, kGrey = 0x00c0c0c0, kBlack = 0,
                kYellow = 0x0000ffff, kWhite = 0x00ffffff;

// A filled box with a frame in the editor pages' line colour, or in the
// line colour and width given.
Box box(int x, int y, int width, int height, Color fill) { return editorpages::box(x, y, width, height, fill, true); }
Box box(int x, int y, int width, int height, Color fill, Color line, int lineWidth) {
    Box b = box(x, y, width, height, fill);
    b.line = line;
    b.lineWidth = lineWidth;
    return b;
}

Painter withPoints(int type, Box b, std::vector<std::pair<int, int>> points) {
    Painter p{type, b};
    p.after = [points] {
        writeMultibyte(static_cast<int>(points.size()));
        for (const auto &[x, y] : points) writePair(x, y);
    };
    return p;
}

Act write(int trigger, VadDest destination, const char *value) {
    return Act{trigger, kWrite, destination, VadSource{value, VT_STRING}};
}

// The main view: every painter kind, in the order of the table the tests
// read (object i is the group tx_obj_i).
std::vector<Painter> mainView() {
    Painter line{2, box(120, 20, 60, 30, kBlack, kBlue, 3)};
    line.after = [] { writePair(120, 20); };
    std::vector<Painter> list = {
        Painter{1, box(20, 20, 80, 40, kRed)},                                                // 0 rectangle
        line,                                                                                  // 1 line
        Painter{3, box(200, 20, 100, 40, kGrey), {write(kPressed, VadDest{"Temp", VT_PPO}, "42")}}, // 2 button
        Painter{4, box(320, 20, 40, 120, kGreen), {}, {Rep{kSource, VT_PPO, "Level"}, Rep{kMin, VT_STRING, "0"},
                                                      Rep{kMax, VT_STRING, "100"}}},         // 3 bar graph
        Painter{5, box(20, 160, 160, 30, kWhite), {}, {Rep{kSource, VT_PPO, "Temp"}}},         // 4 text field
        Painter{6, box(0, 0, 10, 10, kWhite), {write(kPageShown, VadDest{"shown", VT_CO}, "1")}}, // 5 event
        Painter{7, box(200, 160, 80, 50, kGreen)},                                             // 6 oval
        withPoints(8, box(300, 160, 80, 60, kBlue), {{300, 220}, {340, 160}, {380, 220}}),     // 7 polygon
        Painter{9, box(20, 220, 160, 80, kWhite)},                                             // 8 file viewer
        Painter{10, box(200, 240, 100, 60, kWhite)},                                           // 9 graphic
        withPoints(13, box(320, 240, 80, 40, kWhite, kRed, 2), {{320, 280}, {360, 240}, {400, 280}}), // 10 polyline
        // 11: a list opened by a press; a release on a row writes its index
        // and its text.
        Painter{15, box(420, 240, 120, 24, kWhite), {Act{kPressed, kOpenList, VadDest{"", VT_STRING}, VadSource{"", VT_STRING},
                                                         {{"red", VT_STRING}, {"blue", VT_STRING}}},
                                                     Act{kReleased, kListIndex, VadDest{"choiceIndex", VT_CO},
                                                         VadSource{"", VT_STRING}},
                                                     Act{kReleased, kListText, VadDest{"choice", VT_CO},
                                                         VadSource{"", VT_STRING}}}},
        Painter{10, box(560, 20, 200, 100, kWhite), {}, {Rep{kSource, VT_CO, "@MACROActiveTrends.1"}}},   // 12 trend
        Painter{10, box(560, 140, 200, 100, kWhite), {}, {Rep{kSource, VT_CO, "@MACROOFTActiveTrends.2"}}}, // 13
        Painter{10, box(560, 260, 200, 100, kWhite), {}, {Rep{kSource, VT_CO, "@MACROOFSTActiveTrends.3"}}}, // 14
        // 15: hidden while the PLC variable Hide is 1.
        Painter{1, box(420, 160, 60, 40, kYellow), {}, {Rep{kHide, VT_STRING, "1", Cond{1, "Hide", "1", VT_PPO}}}},
        // 16: a page jump to the second view.
        Painter{3, box(20, 320, 100, 40, kGrey), {write(kPressed, VadDest{"", VT_TEQINDEX}, "second.vad")}},
        // 17: the message box over the page: its text, then the request of
        // the message-box page, as the runtime opens it.
        Painter{3, box(140, 320, 100, 40, kGrey), {write(kPressed, VadDest{"MessageBoxCO", VT_CO}, "Hello"),
                                                   write(kPressed, VadDest{"", VT_TEQINDEX}, "MsgBox.vad")}},
        // 18: a text field showing the PLC string Label.
        Painter{5, box(260, 320, 200, 30, kWhite), {}, {Rep{kSource, VT_PPO, "Label"}}},
        // 19: a horizontal bar graph of Level, and 20 its knob, a button
        // dragged by 0 to 180 pixels from its place for the values 0 to 100
        // (the runtime adds the pixel range to the button's box).
        Painter{4, box(300, 400, 200, 30, kGreen), {}, {Rep{kSource, VT_PPO, "Level"}, Rep{kMin, VT_STRING, "0"},
                                                       Rep{kMax, VT_STRING, "100"}, Rep{kHorizontal, VT_STRING, "1"}}},
        Painter{3, box(300, 400, 20, 30, kGrey), {Act{kPressed, kDrag, VadDest{"Level", VT_PPO}, VadSource{"", VT_STRING},
                                                       {{"0", VT_STRING}, {"100", VT_STRING}, {"1", VT_STRING},
                                                        {"0", VT_STRING}, {"180", VT_STRING}}}}},
        // 21: a gauge of Level over a half circle, its needle in the line
        // colour.
        Painter{4, box(20, 380, 120, 80, kWhite, kBlue, 2), {}, {Rep{kSource, VT_PPO, "Level"}, Rep{kMin, VT_STRING, "0"},
                                                                 Rep{kMax, VT_STRING, "100"},
                                                                 Rep{kStartAngle, VT_STRING, "180"},
                                                                 Rep{kEndAngle, VT_STRING, "360"}}},
        // 22: the definition of a trend control, written at each draw as a
        // converted page's event painter writes it (the first trend plots
        // Temp from 0 to 100 in red), and once, when the page is shown, a
        // curve text that sets the ranges and the colour and draws a
        // polyline of three points.
        Painter{6, box(0, 0, 10, 10, kWhite),
                {write(kPageShown, VadDest{"@MACROActiveTrends.1", VT_CO},
                       "#sp;120,0,30,50,70\n#sfc;0,0,0#\tTemp\t0\t100\t255,0,0\n"),
                 write(kGain, VadDest{"curve", VT_CO},
                       "#!crv#r0;100;0;100;#SColor;f;0,0,255;#c3;0;0;50;100;100;0")}},
        // 23: a graphic plot drawing the curve of the container curve.
        Painter{10, box(560, 380, 200, 100, kWhite), {}, {Rep{kSource, VT_CO, "curve"}}},
    };
    return list;
}

std::vector<Painter> secondView() {
    return {Painter{1, box(50, 50, 100, 100, kBlue)}, Painter{5, box(50, 200, 160, 30, kWhite), {}, {Rep{kSource, VT_PPO, "Temp"}}}};
}

std::vector<Painter> messageBox() {
    return {Painter{1, box(0, 0, 300, 150, kYellow)},
            Painter{5, box(10, 10, 280, 30, kWhite), {}, {Rep{kSource, VT_CO, "MessageBoxCO"}}},
            Painter{3, box(100, 100, 100, 40, kGrey), {Act{kPressed, kCloseMessageBox, VadDest{"", VT_STRING},
                                                           VadSource{"", VT_STRING}}}}};
}

// 500 rectangles and 500 text fields, each showing its own PLC variable
// B0 ... B499.
std::vector<Painter> benchView() {
    static std::vector<std::string> names;
    names.clear();
    for (int i = 0; i < 500; ++i) names.push_back("B" + std::to_string(i));
    std::vector<Painter> list;
    for (int i = 0; i < 500; ++i) {
        const int x = (i % 25) * 32, y = (i / 25) * 24;
        list.push_back(Painter{1, box(x, y, 14, 20, kGreen)});
        list.push_back(Painter{5, box(x + 14, y, 18, 20, kWhite), {}, {Rep{kSource, VT_PPO, names[i].c_str()}}});
    }
    return list;
}

} // namespace

int main(int argc, char **argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: browser_fixture_pages <folder>\n");
        return 2;
    }
    webEditorDllInitInfo record = lvltest::fakeRecord();
    LVL_InitWebEditorCallBack(&record);
    auto pages = edpages::allPages();
    const size_t editorPages = pages.size();
    pages.push_back({"main.vad", mainView()});
    pages.push_back({"second.vad", secondView()});
    pages.push_back({"MsgBox.vad", messageBox()});
    pages.push_back({"bench.vad", benchView()});
    for (size_t i = 0; i < pages.size(); ++i) {
        const auto &[name, painters] = pages[i];
        // The test's own pages as the editor's own pages are: white, Arial 12.
        if (!(i < editorPages ? edpages::writePage(name, painters)
                              : editorpages::writePage(edpages::kPages + name, painters))) {
            std::fprintf(stderr, "browser_fixture_pages: %s not written\n", name.c_str());
            return 1;
        }
        std::ofstream out(std::string(argv[1]) + "/" + name, std::ios::binary);
        out << lvltest::fakeFile(edpages::kPages + name);
        if (!out) return 1;
    }
    return 0;
}
