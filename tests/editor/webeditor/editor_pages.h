// The editor's own pages, as the editor ships them: written by the real
// VAD writer into the RAM disk, from which the generator copies them into
// the demo HMI folder and a test compares them with the shipped files.
//
// The editor surface stacks the page being edited (1024 x 768, the size a
// save writes), the gallery below it and the editor's foreground; the
// gallery's catalog pages are moved down by USABLE_SCREEN_HEIGHT (580) when
// the gallery is built, the background and foreground are not. The
// foreground's header is the surface's size, since it is the last page the
// surface view loads.
#pragma once

#include "editor/base/main.h"
#include "editor/editor_test_util.h"
#include "editor/graphics/painter_test_util.h"
#include "editor/runtime/builtin_pages.h"
#include "editor/runtime/codesysteqwriter.h"
#include "editor/webeditor/html5_view.h"
#include "editor/webeditor/webeditor_dataserv.h"
#include "editor/webeditor/webeditor_deliverables.h"

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace editorpages {

constexpr int kPageWidth = 1024, kPageHeight = 768; // the page being edited
constexpr int kSurfaceHeight = 960;                 // page, gallery bar and gallery
constexpr int kGalleryShift = 580;                  // USABLE_SCREEN_HEIGHT
constexpr int kBarTop = kPageHeight;                // the catalog bar, in surface lines
constexpr int kCellTop = 816 - kGalleryShift;       // a gallery cell, in catalog-page lines
constexpr int kCellWidth = 88, kCellStep = 92, kPreviewHeight = 80;

// The outcome of the editor's commands (kept in the editor's value cache):
// the last one's text, the last failure, and whether that failure waits
// for the person's OK.
inline constexpr const char *kStatus = "WREL.commandStatus";
inline constexpr const char *kFailure = "WREL.commandFailure";
inline constexpr const char *kFailed = "WREL.commandFailed";

struct Page {
    std::string name;
    std::vector<ptest::Painter> painters;
    int width = kPageWidth;
    int height = kPageHeight;
    bool grouped = false; // its painters are one group (a KVANT block)
};

inline ptest::Box box(int x, int y, int width, int height, Color fill, bool frame = false) {
    ptest::Box b;
    b.x = x;
    b.y = y;
    b.width = width;
    b.height = height;
    b.fill = fill;
    b.line = 0x00404040;
    b.frame = frame;
    return b;
}

inline ptest::Painter rect(int x, int y, int width, int height, Color fill, bool frame = false) {
    return ptest::Painter{1, box(x, y, width, height, fill, frame)};
}

inline ptest::Act write(const char *destination, int type, const char *value) {
    return ptest::Act{1, 2, VadDest{destination, type}, VadSource{value, VT_STRING}};
}
inline ptest::Act jump(const char *page) {
    return ptest::Act{1, 2, VadDest{"", VT_TEQINDEX}, VadSource{page, VT_STRING}};
}

// A labelled button running the actions on a release.
inline ptest::Painter button(int x, int y, int width, int height, const char *label, std::vector<ptest::Act> actions,
                             std::vector<ptest::Rep> more = {}) {
    std::vector<ptest::Rep> repaints = {ptest::Rep{1, VT_STRING, label}};
    repaints.insert(repaints.end(), more.begin(), more.end());
    return ptest::Painter{3, box(x, y, width, height, 0x00d0d0d0, true), std::move(actions), std::move(repaints)};
}

// A text field showing a value of the given source type.
inline ptest::Painter shows(int x, int y, int width, int height, const char *source, int type,
                            std::vector<ptest::Rep> more = {}, bool framed = true) {
    std::vector<ptest::Rep> repaints = {ptest::Rep{5, type, source}};
    repaints.insert(repaints.end(), more.begin(), more.end());
    ptest::Box b = box(x, y, width, height, 0x00ffffff, framed);
    b.filled = framed;
    return ptest::Painter{5, b, {}, std::move(repaints)};
}

// A gallery button: pressing it names its catalog to the editor.
inline ptest::Painter catalogButton(int x, int y, const char *catalog) {
    return button(x, y, kCellWidth, 28, catalog, {write("WREL.loadCatalog", VT_PPO, catalog)});
}

// --- The placeable painters ------------------------------------------------------------------
// Every kind the editor places, with the defaults it gets: drawn in a
// gallery cell and, alone on a page of its own, added to the edited page by
// "addPainter".
struct Kind {
    const char *label;
    const char *page; // the item page, without ".vad"
    int width, height; // on the edited page
    ptest::Painter (*make)(int x, int y, int width, int height);
};

inline ptest::Painter plainRect(int x, int y, int w, int h) { return rect(x, y, w, h, 0x000080ff, true); }

inline ptest::Painter line(int x, int y, int w, int h) {
    ptest::Painter p{2, box(x, y, w, h, 0x00ffffff)};
    p.box.filled = false;
    p.box.line = 0x00000000;
    p.box.lineWidth = 2;
    p.after = [x, y, h] { writePair(x, y + h); }; // from the lower left corner
    return p;
}

inline ptest::Painter oval(int x, int y, int w, int h) { return ptest::Painter{7, box(x, y, w, h, 0x0000c000, true)}; }

// A triangle; its points lie dy lower than its box.
inline ptest::Painter triangle(int x, int y, int w, int h, int dy) {
    ptest::Painter p{8, box(x, y, w, h, 0x0000c0ff, true)};
    p.after = [x, y, w, h, dy] {
        writeMultibyte(3);
        writePair(x, y + dy + h);
        writePair(x + w, y + dy + h);
        writePair(x + w / 2, y + dy);
    };
    return p;
}
inline ptest::Painter polygon(int x, int y, int w, int h) { return triangle(x, y, w, h, 0); }

// The configuration-dialog slots the editor's property panel edits: the
// value source of a kind (what a text field, bar graph or gauge shows, or
// where a button writes), the value a button writes, and the text a
// button or a static text shows.
constexpr int kSourceSlot = 0, kValueSlot = 1, kTextSlot = 2;

inline ptest::Painter textField(int x, int y, int w, int h) {
    ptest::Box b = box(x, y, w, h, 0x00ffffff, true);
    return ptest::Painter{5, b, {}, {ptest::Rep{5, VT_PPO, "Temp1", {}, kSourceSlot}}};
}

inline ptest::Painter valueButton(int x, int y, int w, int h) {
    ptest::Painter p = button(x, y, w, h, "Write",
                              {ptest::Act{1, 2, VadDest{"Temp1", VT_PPO, kSourceSlot}, VadSource{"1", VT_STRING, kValueSlot}}});
    p.repaints.front().index = kTextSlot;
    return p;
}

// A text of its own, neither framed nor filled.
inline ptest::Painter staticText(int x, int y, int w, int h) {
    ptest::Painter p = shows(x, y, w, h, "Label", VT_STRING, {}, false);
    p.box.line = 0x00000000;
    p.repaints.front().index = kTextSlot;
    return p;
}

inline ptest::Painter barGraph(int x, int y, int w, int h) {
    ptest::Box b = box(x, y, w, h, 0x0000a000, true);
    return ptest::Painter{4, b, {}, {{13, VT_STRING, "0"}, {14, VT_STRING, "100"}, {5, VT_PPO, "Temp1"}}};
}

// A bar graph turned into a gauge by its angles (a half circle).
inline ptest::Painter gauge(int x, int y, int w, int h) {
    ptest::Painter p = barGraph(x, y, w, h);
    p.repaints.insert(p.repaints.end() - 1, {{34, VT_STRING, "-90"}, {35, VT_STRING, "90"}});
    return p;
}

inline ptest::Painter dropDownList(int x, int y, int w, int h) {
    ptest::Act open{1, 8, VadDest{"", VT_STRING}, VadSource{"", VT_STRING},
                    {VadSource{"Off", VT_STRING}, VadSource{"On", VT_STRING}}};
    ptest::Act index{1, 6, VadDest{"Temp1", VT_PPO}, VadSource{"", VT_STRING}};
    return ptest::Painter{15, box(x, y, w, h, 0x00ffffff, true), {open, index}, {{5, VT_PPO, "Temp1"}}};
}

inline ptest::Painter plot(int x, int y, int w, int h) {
    ptest::Box b = box(x, y, w, h, 0x00ffffff, true);
    b.painterFlags = 8; // not filled: the curve's background shows
    return ptest::Painter{10,
                          b,
                          {},
                          {{13, VT_STRING, "0"},
                           {14, VT_STRING, "100"},
                           {15, VT_STRING, "0"},
                           {16, VT_STRING, "60"},
                           {5, VT_PPO, "Temp1"}}};
}

inline const std::vector<Kind> &kinds() {
    static const std::vector<Kind> list = {
        {"Rectangle", "itemRectangle", 120, 80, plainRect}, {"Line", "itemLine", 120, 80, line},
        {"Oval", "itemOval", 120, 80, oval},                {"Polygon", "itemPolygon", 120, 80, polygon},
        {"Value", "itemTextField", 120, 28, textField},    {"Button", "itemButton", 120, 40, valueButton},
        {"Bar graph", "itemBarGraph", 40, 160, barGraph},  {"Gauge", "itemGauge", 120, 120, gauge},
        {"List", "itemDropDownList", 140, 28, dropDownList}, {"Trend", "itemTrend", 240, 160, plot},
        {"Text", "itemText", 120, 28, staticText},
    };
    return list;
}

// The gallery of the HMI editor: one cell per kind, a preview above a
// button that adds the kind to the page.
inline std::vector<ptest::Painter> shapesCatalog() {
    std::vector<ptest::Painter> list = {rect(0, kCellTop - 8, kPageWidth, kSurfaceHeight - kGalleryShift - kCellTop + 8,
                                             0x00f0f0f0)};
    int x = 8;
    for (const Kind &k : kinds()) {
        const int w = std::min(k.width, kCellWidth - 16);
        const int h = std::min(k.height, kPreviewHeight - 8);
        const int px = x + (kCellWidth - w) / 2, py = kCellTop + (kPreviewHeight - h) / 2;
        // The gallery moves its painters' boxes, not a polygon's points:
        // those stand where the gallery shows the preview.
        list.push_back(k.make == polygon ? triangle(px, py, w, h, kGalleryShift) : k.make(px, py, w, h));
        list.push_back(button(x, kCellTop + kPreviewHeight + 6, kCellWidth, 28, k.label,
                              {write("WREL.addPainter", VT_PPO, k.page)}));
        x += kCellStep;
    }
    return list;
}

// The editor's foreground: the outcome of the last command and the save,
// build and start-view buttons in the gallery bar, and a failure in a box
// over the page until the person presses OK.
inline std::vector<ptest::Painter> foreground() {
    const ptest::Rep hidden{2, VT_STRING, "1", ptest::Cond{3, kFailed, "1", VT_PPO}};
    return {shows(112, kBarTop + 8, 580, 24, kStatus, VT_PPO, {}, false),
            button(700, kBarTop + 6, 96, 28, "Save", {write("WREL.Save", VT_PPO, "0")}),
            button(800, kBarTop + 6, 96, 28, "Build", {write("WREL.buildAll", VT_PPO, "1")}),
            button(900, kBarTop + 6, 96, 28, "Start", {jump("StartPage1.vad")}),
            ptest::Painter{1, box(262, 284, 500, 200, 0x00f0f0f0, true), {}, {hidden}},
            shows(272, 294, 480, 130, kFailure, VT_PPO, {hidden}),
            button(462, 434, 100, 36, "OK", {write(kFailed, VT_PPO, "0")}, {hidden})};
}

// The editor's start view: the two editors and the editor's own pages.
inline std::vector<ptest::Painter> startPage() {
    return {rect(40, 60, 944, 600, 0x00ffffff, true), rect(40, 60, 944, 30, 0x00c0a080),
            button(80, 120, 240, 40, "HMI editor",
                   {write("WREL.PRG_EditorInProgrammingMode", VT_PPO, "0"), write("WREL.initWebHMIEditor", VT_PPO, "1"),
                    jump("loadCatalog.vad")}),
            button(80, 180, 240, 40, "KVANT editor",
                   {write("WREL.PRG_EditorInProgrammingMode", VT_PPO, "1"),
                    write("WREL.initWebKVANTEditor", VT_PPO, "1"), jump("loadCatalogP.vad")}),
            button(80, 240, 240, 40, "Projects", {jump("Projects.vad")}),
            button(80, 300, 240, 40, "Languages", {jump("Languages.vad")}),
            button(80, 360, 240, 40, "Wizard", {jump("Wizard1.vad")}),
            button(80, 420, 240, 40, "Runtime server", {jump("pingpong.vad")}),
            // What each button leads to, for a person who opens the editor
            // for the first time.
            shows(52, 63, 600, 24, "Web editor", VT_STRING, {}, false),
            shows(340, 128, 620, 24, "Draw the open view: place, move, colour and bind objects", VT_STRING, {}, false),
            shows(340, 188, 620, 24, "Wire function blocks of the open view", VT_STRING, {}, false),
            shows(340, 248, 620, 24, "Make, open and delete projects and their views", VT_STRING, {}, false),
            shows(340, 308, 620, 24, "The texts of the open project in four languages", VT_STRING, {}, false),
            shows(340, 368, 620, 24, "A new project, chosen by a few clicks", VT_STRING, {}, false),
            shows(340, 428, 620, 24, "Send the open project to a runtime server", VT_STRING, {}, false)};
}

// --- The editor's workflow: projects, views, the tool bar and the property panel ----------------
// Pages are views of the library: their actions write fixed names, so each
// list shows a fixed number of rows, every row naming its own slot, and
// hide conditions show the rows in use, the row that adds, and its button.

// A text kept for the life of the program (the painters hold pointers).
inline const char *kept(const std::string &text) {
    static std::vector<std::unique_ptr<std::string>> texts;
    texts.push_back(std::make_unique<std::string>(text));
    return texts.back()->c_str();
}

// Hidden while the editor variable compares with the value (1 equal, 3 not
// equal, 4 greater, 6 less).
inline ptest::Rep hiddenWhen(int comparison, const char *variable, const char *value) {
    return ptest::Rep{2, VT_STRING, "1", ptest::Cond{comparison, variable, value, VT_PPO}};
}

inline ptest::Painter label(int x, int y, int width, const char *text) {
    return shows(x, y, width, 24, text, VT_STRING, {}, false);
}

// A text field showing an editor variable that a click lets the person
// type into (the keypad writes the variable).
inline ptest::Painter entry(int x, int y, int width, const char *variable, std::vector<ptest::Rep> more = {}) {
    ptest::Painter p = shows(x, y, width, 28, variable, VT_PPO, std::move(more));
    p.actions.push_back(ptest::Act{1, 3, VadDest{"", VT_STRING}, VadSource{"", VT_STRING}});
    return p;
}

inline ptest::Act copy(const char *destination, const char *source) {
    return ptest::Act{1, 2, VadDest{destination, VT_PPO}, VadSource{source, VT_PPO}};
}

constexpr int kListRows = 8;

// Projects (left) and the views of the open project (right): a project is
// named in the row after the last and added; "Open" opens it; a view is
// named and added likewise, "Edit" opens it in the HMI editor, "Delete"
// removes it.
inline std::vector<ptest::Painter> projectsPage() {
    std::vector<ptest::Painter> list = {rect(40, 60, 944, 600, 0x00ffffff, true), rect(40, 60, 944, 30, 0x00c0a080),
                                        label(60, 100, 300, "Projects"), label(520, 100, 200, "Views of"),
                                        shows(600, 100, 300, 24, "WREL.currentProjectName", VT_PPO, {}, false)};
    const char *projects = "WREL.numberOfProjects", *views = "WREL.currentProjectNumberOfViews";
    for (int i = 0; i < kListRows; ++i) {
        const int y = 140 + i * 44;
        const char *row = kept(std::to_string(i)), *next = kept(std::to_string(i + 1));
        const char *project = kept("WREL.projectName[" + std::to_string(i));
        list.push_back(entry(60, y, 220, project, {hiddenWhen(6, projects, row)}));
        list.push_back(button(290, y, 80, 28, "Add", {write(projects, VT_PPO, next)}, {hiddenWhen(3, projects, row)}));
        list.push_back(button(290, y, 80, 28, "Open", {copy("WREL.openProject", project)}, {hiddenWhen(6, projects, next)}));
        const char *view = kept("WREL.currentProjectViewName[" + std::to_string(i));
        list.push_back(entry(520, y, 200, view, {hiddenWhen(6, views, row), hiddenWhen(6, "WREL.currentProjectIndex", "0")}));
        list.push_back(button(730, y, 80, 28, "Add", {write(views, VT_PPO, next)},
                              {hiddenWhen(3, views, row), hiddenWhen(6, "WREL.currentProjectIndex", "0")}));
        list.push_back(button(730, y, 80, 28, "Edit",
                              {write("WREL.PRG_EditorInProgrammingMode", VT_PPO, "0"),
                               write("WREL.initWebHMIEditor", VT_PPO, "1"), write("WREL.readVarList", VT_PPO, "0"),
                               copy("WREL.Open", view), jump("loadCatalog.vad")},
                              {hiddenWhen(6, views, next)}));
        list.push_back(button(820, y, 80, 28, "Delete", {write("WREL.deleteCurrentProjectView", VT_PPO, row)},
                              {hiddenWhen(6, views, next)}));
    }
    list.push_back(button(864, 620, 100, 32, "Back", {jump("StartPage1.vad")}));
    return list;
}

// The editor's tool bar, below the gallery: the selected object's
// commands (saving and building are in the gallery bar).
inline std::vector<ptest::Painter> toolBar() {
    const int y = kSurfaceHeight - 26;
    std::vector<ptest::Painter> list;
    int x = 8;
    for (const auto &[text, command] : std::vector<std::pair<const char *, const char *>>{
             {"Delete", "WREL.deletePainter"}, {"To back", "WREL.bringToBackground"}}) {
        list.push_back(button(x, y, kCellWidth, 24, text, {write(command, VT_PPO, "1")}));
        x += kCellStep;
    }
    list.push_back(button(x, y, kCellWidth, 24, "Projects", {jump("Projects.vad")}));
    return list;
}

// The property panel over the page's upper right corner while the
// selected object has a value source: the source (typed, or picked from
// the PLC variables of Varlist.csv) and the value a button writes.
inline std::vector<ptest::Painter> propertyPanel() {
    const char *source = kept("WREL.configDlgIndex[" + std::to_string(kSourceSlot));
    const char *value = kept("WREL.configDlgIndex[" + std::to_string(kValueSlot));
    const ptest::Rep none = hiddenWhen(1, source, "-");
    std::vector<ptest::Painter> list = {
        ptest::Painter{1, box(744, 8, 272, 330, 0x00f8f0e8, true), {}, {none}},
        shows(752, 14, 256, 24, "Value source", VT_STRING, {none}, false),
        entry(752, 38, 256, source, {none}),
        shows(752, 70, 256, 24, "Value written", VT_STRING, {none, hiddenWhen(1, value, "-")}, false),
        entry(752, 94, 256, value, {none, hiddenWhen(1, value, "-")}),
        shows(752, 128, 256, 24, "PLC variables", VT_STRING, {none}, false),
    };
    for (int k = 0; k < 6; ++k) {
        const char *variable = kept("WREL.myVar[" + std::to_string(k));
        ptest::Painter b = button(752, 152 + k * 30, 256, 26, "", {copy(source, variable)},
                                  {none, hiddenWhen(1, variable, "")});
        b.repaints.front() = ptest::Rep{1, VT_PPO, variable};
        list.push_back(std::move(b));
    }
    return list;
}

// The colours the panel offers, as 0x00BBGGRR.
inline const std::vector<Color> &swatchColours() {
    static const std::vector<Color> list = {0x00ffffff, 0x00c0c0c0, 0x00000000, 0x000000ff,
                                            0x0000c000, 0x00ff0000, 0x0000ffff, 0x000080ff};
    return list;
}

// A row of swatches for the fill ("iColor") or the line ("oColor") of the
// selected object, the current colour's swatch ringed. A swatch writes the
// three bytes inside a drag, which the editor rebuilds once at its end
// rather than after each byte.
inline std::vector<ptest::Painter> swatchRow(int y, const char *which, const ptest::Rep &none) {
    std::vector<ptest::Painter> list;
    int x = 754;
    for (const Color c : swatchColours()) {
        std::vector<ptest::Act> actions = {write("WREL.dragActive", VT_PPO, "1")};
        std::vector<ptest::Rep> ring = {none};
        for (int byte = 0; byte < 3; ++byte) {
            const char *name = kept(std::string("WREL.obj.") + which + "." + "rgb"[byte]);
            const char *value = kept(std::to_string((c >> (8 * byte)) & 0xff));
            actions.push_back(write(name, VT_PPO, value));
            ring.push_back(hiddenWhen(3, name, value));
        }
        actions.push_back(write("WREL.dragActive", VT_PPO, "0"));
        list.push_back(ptest::Painter{1, box(x - 3, y - 3, 32, 32, 0x00ff6000), {}, std::move(ring)});
        ptest::Painter swatch{3, box(x, y, 26, 26, c, true), std::move(actions), {ptest::Rep{1, VT_STRING, ""}, none}};
        list.push_back(std::move(swatch));
        x += 32;
    }
    return list;
}

// The part of the property panel every selected object has, below the
// value source's part: its fill and line colours, and its text when it
// shows one of its own.
inline std::vector<ptest::Painter> stylePanel() {
    const ptest::Rep none = hiddenWhen(6, "WREL.selectObj", "0");
    const char *text = kept("WREL.configDlgIndex[" + std::to_string(kTextSlot));
    const ptest::Rep noText = hiddenWhen(1, text, "-");
    std::vector<ptest::Painter> list = {
        ptest::Painter{1, box(744, 344, 272, 176, 0x00f8f0e8, true), {}, {none}},
        shows(752, 350, 256, 22, "Fill colour", VT_STRING, {none}, false),
    };
    for (ptest::Painter &p : swatchRow(374, "iColor", none)) list.push_back(std::move(p));
    list.push_back(shows(752, 406, 256, 22, "Line colour", VT_STRING, {none}, false));
    for (ptest::Painter &p : swatchRow(430, "oColor", none)) list.push_back(std::move(p));
    list.push_back(shows(752, 460, 256, 22, "Text shown", VT_STRING, {none, noText}, false));
    list.push_back(entry(752, 484, 256, text, {none, noText}));
    return list;
}

inline std::vector<ptest::Painter> withToolBar(std::vector<ptest::Painter> list) {
    for (ptest::Painter &p : toolBar()) list.push_back(std::move(p));
    return list;
}

// The panel goes under the failure box, which stays on top.
inline std::vector<ptest::Painter> withPanel(std::vector<ptest::Painter> list) {
    std::vector<ptest::Painter> panel = propertyPanel();
    for (ptest::Painter &p : stylePanel()) panel.push_back(std::move(p));
    list.insert(list.begin() + 1, panel.begin(), panel.end());
    return list;
}

// --- KVANT function blocks and wires ----------------------------------------------------------
// A block is one group of 80 x 40: its body carries the editor's slots
// (the permanent id; the output and the inputs, PPOs that "*" leaves
// unassigned), its pins show where wires go. The editor draws a wire from
// the output point (x + 70, y + 16) to an input at (x + 5, y + 7 + 20 k)
// and wires the input of the block's half a wire is dropped on: the pins
// stand there.
constexpr int kBlockWidth = 80, kBlockHeight = 40;
constexpr int kSlotBlockId = 255, kSlotOutput = 64, kSlotFirstInput = 131, kSlotWireSource = 128;
constexpr Color kWireColour = 0x00402000;

// The slots ride on actions that never run: their condition asks for a
// container nothing writes.
inline ptest::Act slotCarrier(VadDest destination, VadSource source) {
    return ptest::Act{1, 2, destination, source, {}, ptest::Cond{1, "kvant.never", "1"}};
}

struct BlockKind {
    const char *label;  // the block's name, drawn in it
    const char *button; // its gallery button
    const char *page;   // the item page, without ".vad"
    int inputs;
};

inline const std::vector<BlockKind> &blockKinds() {
    static const std::vector<BlockKind> list = {{"AND", "AND block", "blockAnd", 2}, {"NOT", "NOT block", "blockNot", 1}};
    return list;
}

// The block's painters at (x, y): with the slots on the page it is added
// from, without in the gallery's preview.
inline std::vector<ptest::Painter> block(const BlockKind &kind, int x, int y, bool slots) {
    ptest::Painter body = rect(x, y, kBlockWidth, kBlockHeight, 0x00d8f0ff, true);
    if (slots) {
        body.actions.push_back(slotCarrier(VadDest{"*", VT_PPO, kSlotOutput}, VadSource{"0", VT_STRING, kSlotBlockId}));
        for (int k = 0; k < kind.inputs; ++k)
            body.actions.push_back(slotCarrier(VadDest{"*", VT_PPO, kSlotFirstInput + k}, VadSource{"", VT_STRING}));
    }
    std::vector<ptest::Painter> list = {body};
    for (int k = 0; k < kind.inputs; ++k) list.push_back(rect(x, y + 5 + 20 * k, 10, 5, kWireColour));
    list.push_back(rect(x + kBlockWidth - 14, y + 14, 14, 5, kWireColour));
    list.push_back(shows(x + 14, y + 8, 50, 24, kind.label, VT_STRING, {}, false));
    return list;
}

// The KVANT gallery: a preview of each block above the button that adds it.
inline std::vector<ptest::Painter> blocksCatalog() {
    std::vector<ptest::Painter> list = {rect(0, kCellTop - 8, kPageWidth, kSurfaceHeight - kGalleryShift - kCellTop + 8,
                                             0x00f0f0f0)};
    int x = 8;
    for (const BlockKind &k : blockKinds()) {
        for (ptest::Painter &p : block(k, x + (kCellWidth - kBlockWidth) / 2,
                                       kCellTop + (kPreviewHeight - kBlockHeight) / 2, false))
            list.push_back(std::move(p));
        list.push_back(button(x, kCellTop + kPreviewHeight + 6, kCellWidth, 28, k.button,
                              {write("WREL.addPainter", VT_PPO, k.page)}));
        x += kCellStep;
    }
    return list;
}

// A part of a wire: the ids of its wire at 128 (source block), 129 (input
// slot) and 130 (destination block), which the editor writes.
inline ptest::Painter wirePart(ptest::Painter p) {
    p.actions.push_back(
        slotCarrier(VadDest{"-1", VT_STRING, kSlotWireSource}, VadSource{"0", VT_STRING, kSlotWireSource + 1}));
    p.actions.push_back(slotCarrier(VadDest{"-1", VT_STRING, kSlotWireSource + 2}, VadSource{"", VT_STRING}));
    return p;
}

// The item pages of the blocks and the wire's templates: two lines, the
// ring that marks the wire's middle, and beneath it the invisible marker
// that selects the wire.
inline std::vector<Page> kvantPages() {
    std::vector<Page> list;
    for (const BlockKind &k : blockKinds()) {
        Page page{std::string(k.page) + ".vad", block(k, 40, 40, true)};
        page.grouped = true;
        list.push_back(std::move(page));
    }
    ptest::Painter marker = rect(0, 0, 20, 20, 0x00ffffff);
    marker.box.filled = false;
    ptest::Painter ring{7, box(0, 0, 20, 20, 0x00ffffff, true)};
    ring.box.filled = false;
    ring.box.line = kWireColour;
    list.push_back({"lineMarkerDlg.vad", {wirePart(marker)}});
    list.push_back({"lineHorizontal.vad", {wirePart(rect(0, 0, 20, 5, kWireColour))}});
    list.push_back({"lineVertical.vad", {wirePart(rect(0, 0, 5, 20, kWireColour))}});
    list.push_back({"lineMarker.vad", {wirePart(ring)}});
    return list;
}

// Each listed view of the open project also opens in the KVANT editor.
inline std::vector<ptest::Painter> withKvantEdit(std::vector<ptest::Painter> list) {
    const char *views = "WREL.currentProjectNumberOfViews";
    for (int i = 0; i < kListRows; ++i) {
        const char *view = kept("WREL.currentProjectViewName[" + std::to_string(i));
        list.push_back(button(908, 140 + i * 44, 68, 28, "KVANT",
                              {write("WREL.PRG_EditorInProgrammingMode", VT_PPO, "1"),
                               write("WREL.initWebKVANTEditor", VT_PPO, "1"), copy("WREL.Open", view),
                               jump("loadCatalogP.vad")},
                              {hiddenWhen(6, views, kept(std::to_string(i + 1)))}));
    }
    return list;
}

// --- The languages, the wizard and the runtime server -----------------------------------------
// A page of the editor's own: the frame, its title and the way back.
inline std::vector<ptest::Painter> framedPage(Color bar, const char *title) {
    return {rect(40, 60, 944, 600, 0x00ffffff, true), rect(40, 60, 944, 30, bar), label(52, 63, 600, title),
            button(864, 620, 100, 32, "Back", {jump("StartPage1.vad")})};
}

// The outcome of the last command under the page's buttons, and a failure
// in a box over the page until the person's OK.
inline std::vector<ptest::Painter> withStatus(std::vector<ptest::Painter> list) {
    list.push_back(shows(60, 668, 900, 24, kStatus, VT_PPO, {}, false));
    const ptest::Rep hidden = hiddenWhen(3, kFailed, "1");
    list.push_back(ptest::Painter{1, box(262, 234, 500, 200, 0x00f0f0f0, true), {}, {hidden}});
    list.push_back(shows(272, 244, 480, 130, kFailure, VT_PPO, {hidden}));
    list.push_back(button(462, 384, 100, 36, "OK", {write(kFailed, VT_PPO, "0")}, {hidden}));
    return list;
}

// Shown while no project is open, for the pages that work on the open one.
inline ptest::Painter noProject(int x, int y) {
    return shows(x, y, 400, 24, "No project is open: open one on the Projects page.", VT_STRING,
                 {hiddenWhen(4, "WREL.currentProjectIndex", "-1")}, false);
}

// A choice by clicking: one button per value writing it to the editor
// value, the chosen one framed.
struct Choice {
    const char *text;
    const char *value;
};
inline void addChoices(std::vector<ptest::Painter> &list, int y, const char *title, const char *variable,
                       const std::vector<Choice> &choices, int left = 60) {
    list.push_back(label(left, y + 4, 190, title));
    int x = left + 200;
    for (const Choice &c : choices) {
        list.push_back(rect(x - 4, y - 4, 128, 38, 0x00c06000, false));
        list.back().repaints.push_back(hiddenWhen(3, variable, c.value));
        list.push_back(button(x, y, 120, 30, c.text, {write(variable, VT_PPO, c.value)}));
        x += 136;
    }
}

constexpr int kLanguageRows = 12;

// The open project's translatable texts: a row per tag (the first rows of
// the table; an empty tag ends it), its text in each of the four languages
// typed in place; "Find tags" reads the project's pages and the language
// files again (texts typed and not saved are lost), "Save" writes the files.
inline std::vector<ptest::Painter> languagesPage() {
    std::vector<ptest::Painter> list = framedPage(0x00c0a0a0, "Languages");
    list.push_back(label(60, 100, 110, "Project"));
    list.push_back(shows(170, 100, 260, 24, "WREL.currentProjectName", VT_PPO, {}, false));
    list.push_back(noProject(60, 130));
    addChoices(list, 96, "Languages used", "WREL.multiLang", {{"One", "0"}, {"Four", "1"}}, 440);
    const char *closed = "WREL.currentProjectIndex";
    list.push_back(shows(60, 140, 200, 24, "Tag", VT_STRING, {hiddenWhen(6, closed, "0")}, false));
    for (int l = 1; l <= 4; ++l)
        list.push_back(shows(270 + (l - 1) * 176, 140, 170, 24, kept("Language " + std::to_string(l)), VT_STRING,
                             {hiddenWhen(6, closed, "0")}, false));
    for (int r = 1; r <= kLanguageRows; ++r) {
        const int y = 168 + (r - 1) * 34;
        const std::string row = std::to_string(r);
        const char *tag = kept("WREL.lang0[" + row);
        const ptest::Rep unused = hiddenWhen(1, tag, "");
        list.push_back(shows(60, y, 200, 28, tag, VT_PPO, {unused}));
        for (int l = 1; l <= 4; ++l)
            list.push_back(entry(270 + (l - 1) * 176, y, 170, kept("WREL.lang" + std::to_string(l) + "[" + row), {unused}));
    }
    list.push_back(button(60, 620, 140, 32, "Find tags", {write("WREL.findHTMLTags", VT_PPO, "1")},
                          {hiddenWhen(6, closed, "0")}));
    list.push_back(button(210, 620, 140, 32, "Save texts", {write("WREL.saveHTMLTags", VT_PPO, "1")},
                          {hiddenWhen(6, closed, "0")}));
    return withStatus(std::move(list));
}

// A new project: its settings chosen by clicking, its name typed (or the
// free name the editor proposes taken), then created (once named): named into the slot
// after the last project, taken into the list, opened and its
// configuration written; the Projects page shows it then. The slot is
// fixed per page painter, so each count of projects has its own field and
// buttons, shown while the list holds that many.
inline std::vector<ptest::Painter> wizardPage() {
    std::vector<ptest::Painter> list = framedPage(0x00a0c0a0, "New project");
    addChoices(list, 110, "Display size", "WREL.displaySize",
               {{"4.3 inch", "43"}, {"7 inch", "70"}, {"10.1 inch", "101"}, {"15 inch", "150"}});
    addChoices(list, 160, "Style", "WREL.wizardStyle", {{"Glossy", "glossy"}, {"Flat", "flat"}});
    addChoices(list, 210, "Navigation", "WREL.navigationStyle", {{"Left", "left"}, {"Top", "top"}, {"Bottom", "bottom"}});
    addChoices(list, 260, "Languages", "WREL.multiLang", {{"One", "0"}, {"Four", "1"}});
    const char *projects = "WREL.numberOfProjects", *proposal = "WREL.newProjectName";
    list.push_back(label(60, 334, 190, "Project name"));
    list.push_back(label(540, 334, 110, "Free name"));
    list.push_back(shows(650, 334, 150, 24, proposal, VT_PPO, {}, false));
    for (int n = 0; n < WEBEDITOR_MAX_PROJECTS; ++n) {
        const std::string count = std::to_string(n);
        const ptest::Rep other = hiddenWhen(3, projects, kept(count));
        const char *slot = kept("WREL.projectName[" + count);
        list.push_back(entry(260, 330, 260, slot, {other}));
        list.push_back(button(810, 330, 100, 28, "Take", {copy(slot, proposal)}, {other}));
        list.push_back(button(260, 390, 160, 36, "Create",
                              {write(projects, VT_PPO, kept(std::to_string(n + 1))), copy("WREL.openProject", slot),
                               write("WREL.createConfig", VT_PPO, "1"), jump("Projects.vad")},
                              {other, hiddenWhen(1, slot, "")}));
    }
    list.push_back(shows(260, 390, 500, 24, "The project list is full.", VT_STRING,
                         {hiddenWhen(6, projects, kept(std::to_string(WEBEDITOR_MAX_PROJECTS)))}, false));
    return withStatus(std::move(list));
}

// The open project's runtime server: its address, the user and password
// it is reached with (the password never shown), this server's address,
// and the runtime page built and sent to it.
inline std::vector<ptest::Painter> runtimePage() {
    std::vector<ptest::Painter> list = framedPage(0x00a0a0c0, "Runtime server");
    list.push_back(label(60, 100, 110, "Project"));
    list.push_back(shows(170, 100, 300, 24, "WREL.currentProjectName", VT_PPO, {}, false));
    list.push_back(noProject(500, 100));
    const ptest::Rep closed = hiddenWhen(6, "WREL.currentProjectIndex", "0");
    const std::pair<const char *, const char *> fields[] = {
        {"Runtime URL", "WREL.LVLibRTURL"}, {"User", "WREL.User"}, {"Password", "WREL.Password"}};
    int y = 140;
    for (const auto &[title, variable] : fields) {
        list.push_back(label(60, y + 2, 190, title));
        list.push_back(entry(260, y, 500, variable, {closed}));
        y += 44;
    }
    // Typed as a password and shown masked.
    list.back().repaints.front().type = VT_PASSWORDPPO;
    list.push_back(button(260, y, 160, 32, "Keep", {write("WREL.createProjectFileList", VT_PPO, "1")}, {closed}));
    // This server's address is set from a URL typed into the field; the
    // field shows the address, and a click passes through it (it has no
    // action) to the URL's field below.
    y += 64;
    list.push_back(label(60, y + 2, 190, "This server"));
    list.push_back(entry(260, y, 500, "WREL.myIP", {closed}));
    list.push_back(shows(260, y, 500, 28, "WREL.thisServersIPAddress", VT_PPO, {closed}));
    list.push_back(label(770, y + 2, 200, "click to type its URL"));
    list.push_back(button(260, y + 64, 200, 36, "Build runtime", {write("WREL.buildRT", VT_PPO, "1")}, {closed}));
    return withStatus(std::move(list));
}

inline std::vector<Page> pages() {
    const Color panel = 0x00f0f0f0;
    const Color bar = 0x00806040;
    const int surface = kSurfaceHeight;
    std::vector<Page> list = {
        {"deselbgnd.vad", {rect(0, 0, kPageWidth, kPageHeight, 0x00ffffff), rect(0, 0, kPageWidth, 1, 0x00ffffff)},
         kPageWidth, surface},
        {"Background.vad", withToolBar({rect(0, kBarTop, kPageWidth, 40, panel), catalogButton(8, kBarTop + 6, "Shapes")}),
         kPageWidth, surface},
        {"BackgroundP.vad", withToolBar({rect(0, kBarTop, kPageWidth, 40, panel), catalogButton(8, kBarTop + 6, "Blocks")}),
         kPageWidth, surface},
        {"Shapes.vad", shapesCatalog(), kPageWidth, surface},
        {"Blocks.vad", blocksCatalog(), kPageWidth, surface},
        {"Foreground.vad", withPanel(foreground()), kPageWidth, surface},
        {"ForegroundP.vad", withPanel(foreground()), kPageWidth, surface},
        {"backgroundSP.vad", {rect(0, 0, kPageWidth, kPageHeight, panel)}},
        {"foregroundSP.vad", {rect(0, 0, kPageWidth, 24, bar)}},
        {"StartPage1.vad", startPage()},
        // The base of the runtime page that "buildRT" joins the views onto.
        {"runtime.vad", {}},
    };
    list.push_back({"Projects.vad", withStatus(withKvantEdit(projectsPage()))});
    list.push_back({"Languages.vad", languagesPage()});
    list.push_back({"Wizard1.vad", wizardPage()});
    list.push_back({"pingpong.vad", runtimePage()});
    for (const Kind &k : kinds()) list.push_back({std::string(k.page) + ".vad", {k.make(40, 40, k.width, k.height)}});
    for (Page &page : kvantPages()) list.push_back(std::move(page));
    return list;
}

inline bool writePage(const std::string &name, const Page &page) {
    if (CODESYSTEQWRITER_openVad(name.c_str()) != 1) return false;
    VadHeader header;
    CODESYSTEQWRITER_clearVadHeader(&header);
    header.width = static_cast<int16_t>(page.width);
    header.height = static_cast<int16_t>(page.height);
    for (uint8_t &c : header.background) c = 0xff;
    safe_strncpy(header.fontName, "Arial", sizeof header.fontName);
    header.fontSize = 12;
    CODESYSTEQWRITER_emitVadHeader(&header);
    if (page.grouped) CODESYSTEQWRITER_emitBeginVadGroup();
    for (const ptest::Painter &p : page.painters) ptest::writePainter(p);
    if (page.grouped) CODESYSTEQWRITER_emitEndVadGroup();
    return CODESYSTEQWRITER_closeVad() == 1;
}

// Writes the painters as a page of 800x480 on white with the default font
// Arial 12 into the RAM disk at path; false when the writer refused it.
inline bool writePage(const std::string &path, const std::vector<ptest::Painter> &painters) {
    return writePage(path, Page{"", painters, 800, 480});
}

// Writes every page into the RAM disk under folder + "/"; false when the
// writer refused one.
inline bool writePages(const std::string &folder) {
    for (const Page &page : pages())
        if (!writePage(folder + "/" + page.name, page)) return false;
    return true;
}

using Files = std::vector<std::pair<std::string, std::string>>;

// The install folder's other files, each made by what the editor uses for
// its kind: the message box (the library's built-in page) and the
// templates a new project copies: an empty container-init page, the script
// the HTML5 export makes of it, and the PPO list of a project without
// PPOs. The PPO list goes through a working folder below the current
// folder (a temporary one). Empty when one could not be made.
inline Files installFiles() {
    Files files;
    for (const auto &page : bptest::generatePages())
        if (page.first == "MsgBox.vad") files.push_back(page);
    if (files.empty() || !writePage("InteriorProject.itq", Page{"", {}})) return {};
    lvltest::fakeSetFile("InteriorProject.html", "<applet width=\"1\" height=\"1\">\n"
                                                 "<param name=\"InitCoVADName\" value=\"InteriorProject.itq\">\n"
                                                 "</applet>\n");
    const PevrixState settings = Pevrix;
    const WebEditorPrjEntry first = webEditorPrjList[0];
    const int32_t projects = numberOfProjects, current = currentPrjIndex, tags = nrOfPPOTags;
    safe_strncpy(Pevrix.export_path, "export/", sizeof Pevrix.export_path);
    safe_strncpy(Pevrix.webeditor_workingrelpath, "working", sizeof Pevrix.webeditor_workingrelpath);
    safe_strncpy(Pevrix.webeditor_workingrelwebpath, "tpl", sizeof Pevrix.webeditor_workingrelwebpath);
    std::filesystem::create_directories("working");
    safe_strncpy(webEditorPrjList[0].name, "InteriorProject", sizeof webEditorPrjList[0].name);
    numberOfProjects = 1;
    currentPrjIndex = 0;
    nrOfPPOTags = 0;
    SE_VM_emitByHtmlViewList("InteriorProject.html");
    generateTCR();
    Pevrix = settings;
    webEditorPrjList[0] = first;
    numberOfProjects = projects;
    currentPrjIndex = current;
    nrOfPPOTags = tags;
    files.push_back({"InteriorProject.itq", lvltest::fakeFile("InteriorProject.itq")});
    files.push_back({"InteriorProject_itq.js", lvltest::fakeFile("InteriorProject_itq.js")});
    files.push_back({"InteriorProject.tcr", lvltest::fakeFile("tpl/InteriorProject.tcr")});
    for (const auto &file : files)
        if (file.second.empty()) return {};
    return files;
}

} // namespace editorpages
