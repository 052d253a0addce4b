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
constexpr int kCellWidth = 96, kCellStep = 101, kPreviewHeight = 80;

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

inline ptest::Painter textField(int x, int y, int w, int h) { return shows(x, y, w, h, "Temp1", VT_PPO); }

inline ptest::Painter valueButton(int x, int y, int w, int h) {
    return button(x, y, w, h, "Write 1", {write("Temp1", VT_PPO, "1")});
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

// The editor's foreground: the outcome of the last command in the gallery
// bar, and a failure in a box over the page until the person presses OK.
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

// Writes the value of one editor value into another.
inline ptest::Act copy(const std::string &destination, const std::string &source) {
    static std::vector<std::unique_ptr<std::string>> names; // the actions point at them
    names.push_back(std::make_unique<std::string>(destination));
    const char *d = names.back()->c_str();
    names.push_back(std::make_unique<std::string>(source));
    return ptest::Act{1, 2, VadDest{d, VT_PPO}, VadSource{names.back()->c_str(), VT_PPO}};
}

// One column of the projects page: a list of eight names ("<list>[<i>"),
// each with an "Open" button, and a "New" button in the first free row,
// which names the row with the editor's proposal ("<proposal>"), takes it
// into the list ("<count>" := i + 1) and opens it.
inline void listColumn(std::vector<ptest::Painter> *page, int x, const char *title, const std::string &list,
                       const std::string &count, const std::string &proposal,
                       const std::vector<ptest::Act> &beforeOpen, const std::string &open,
                       const std::vector<ptest::Act> &afterOpen) {
    static std::vector<std::unique_ptr<std::string>> texts;
    const auto keep = [](const std::string &text) {
        texts.push_back(std::make_unique<std::string>(text));
        return texts.back()->c_str();
    };
    page->push_back(shows(x, 100, 400, 28, title, VT_STRING, {}, false));
    for (int i = 0; i < 8; ++i) {
        const int y = 136 + i * 44;
        const std::string name = list + std::to_string(i);
        const ptest::Rep empty{2, VT_STRING, "1", ptest::Cond{1, keep(name), "", VT_PPO}};
        const ptest::Rep notNext{2, VT_STRING, "1", ptest::Cond{3, keep(count), keep(std::to_string(i)), VT_PPO}};
        page->push_back(shows(x, y, 220, 32, keep(name), VT_PPO));
        std::vector<ptest::Act> opening = beforeOpen;
        opening.push_back(copy(open, name));
        opening.insert(opening.end(), afterOpen.begin(), afterOpen.end());
        page->push_back(button(x + 230, y, 80, 32, "Open", opening, {empty}));
        std::vector<ptest::Act> adding = {copy(name, proposal), write(keep(count), VT_PPO, keep(std::to_string(i + 1)))};
        adding.insert(adding.end(), opening.begin(), opening.end());
        page->push_back(button(x + 320, y, 80, 32, "New", adding, {notNext}));
    }
}

// The projects page: the projects, and the views of the open one, which
// open in the HMI editor.
inline std::vector<ptest::Painter> projectsPage() {
    std::vector<ptest::Painter> page;
    listColumn(&page, 60, "Projects", "WREL.projectName[", "WREL.numberOfProjects", "WREL.newProjectName", {},
               "WREL.openProject", {});
    listColumn(&page, 540, "Views", "WREL.currentProjectViewName[", "WREL.currentProjectNumberOfViews",
               "WREL.newViewName",
               {write("WREL.PRG_EditorInProgrammingMode", VT_PPO, "0"), write("WREL.initWebHMIEditor", VT_PPO, "1")},
               "WREL.Open", {jump("loadCatalog.vad")});
    return page;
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
            button(80, 360, 240, 40, "Wizard", {jump("Wizard1.vad")})};
}

inline std::vector<Page> pages() {
    const Color panel = 0x00f0f0f0;
    const Color bar = 0x00806040;
    const int surface = kSurfaceHeight;
    std::vector<Page> list = {
        {"deselbgnd.vad", {rect(0, 0, kPageWidth, kPageHeight, 0x00ffffff), rect(0, 0, kPageWidth, 1, 0x00ffffff)},
         kPageWidth, surface},
        {"Background.vad", {rect(0, kBarTop, kPageWidth, 40, panel), catalogButton(8, kBarTop + 6, "Shapes")},
         kPageWidth, surface},
        {"BackgroundP.vad", {rect(0, kBarTop, kPageWidth, 40, panel), catalogButton(8, kBarTop + 6, "Blocks")},
         kPageWidth, surface},
        {"Shapes.vad", shapesCatalog(), kPageWidth, surface},
        {"Blocks.vad",
         {rect(10, kCellTop, 80, 60, 0x00e0e0e0, true), rect(100, kCellTop, 80, 60, 0x00e0e0e0, true)},
         kPageWidth,
         surface},
        {"Foreground.vad", foreground(), kPageWidth, surface},
        {"ForegroundP.vad", foreground(), kPageWidth, surface},
        {"backgroundSP.vad", {rect(0, 0, kPageWidth, kPageHeight, panel)}},
        {"foregroundSP.vad", {rect(0, 0, kPageWidth, 24, bar)}},
        {"StartPage1.vad", startPage()},
        // The base of the runtime page that "buildRT" joins the views onto.
        {"runtime.vad", {}},
    };
    int shade = 0;
    for (const char *page : {"Languages.vad", "Projects.vad", "Wizard1.vad", "pingpong.vad"}) {
        list.push_back({page,
                        {rect(40, 60, 944, 600, 0x00ffffff, true), rect(40, 60, 944, 30, 0x00c0a080 + shade++),
                         button(864, 620, 100, 32, "Back", {jump("StartPage1.vad")})}});
        if (std::string(page) == "Projects.vad") {
            const std::vector<ptest::Painter> more = projectsPage();
            list.back().painters.insert(list.back().painters.end(), more.begin(), more.end());
        }
    }
    for (const Kind &k : kinds()) list.push_back({std::string(k.page) + ".vad", {k.make(40, 40, k.width, k.height)}});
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
    for (const ptest::Painter &p : page.painters) ptest::writePainter(p);
    return CODESYSTEQWRITER_closeVad() == 1;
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
