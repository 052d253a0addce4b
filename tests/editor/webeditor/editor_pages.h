// The editor's own pages, as the editor ships them: written by the real
// VAD writer into the RAM disk, from which the generator copies them into
// the demo HMI folder and a test compares them with the shipped files.
#pragma once

#include "editor/graphics/painter_test_util.h"
#include "editor/runtime/codesysteqwriter.h"

#include <string>
#include <vector>

namespace editorpages {

struct Page {
    const char *name;
    std::vector<ptest::Painter> painters;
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

// A gallery button: pressing it names its catalog to the editor.
inline ptest::Painter catalogButton(int x, const char *catalog) {
    return ptest::Painter{
        3, box(x, 4, 96, 28, 0x00d0d0d0, true),
        {ptest::Act{1, 2, VadDest{"WREL.loadCatalog", VT_PPO}, VadSource{catalog, VT_STRING}}}};
}

inline std::vector<Page> pages() {
    const Color panel = 0x00f0f0f0;
    const Color bar = 0x00806040;
    std::vector<Page> list = {
        {"deselbgnd.vad", {rect(0, 0, 800, 480, 0x00ffffff), rect(0, 0, 800, 1, 0x00ffffff)}},
        {"Background.vad", {rect(0, 0, 800, 40, panel), catalogButton(8, "Shapes")}},
        {"BackgroundP.vad", {rect(0, 0, 800, 40, panel), catalogButton(8, "Blocks")}},
        {"Shapes.vad", {rect(10, 50, 60, 40, 0x000080ff, true), rect(80, 50, 60, 40, 0x0000c000, true)}},
        {"Blocks.vad", {rect(10, 50, 80, 60, 0x00e0e0e0, true), rect(100, 50, 80, 60, 0x00e0e0e0, true)}},
        {"Foreground.vad", {rect(760, 0, 40, 20, bar)}},
        {"ForegroundP.vad", {rect(760, 0, 40, 20, bar)}},
        {"backgroundSP.vad", {rect(0, 0, 800, 480, panel)}},
        {"foregroundSP.vad", {rect(0, 0, 800, 24, bar)}},
    };
    int shade = 0;
    for (const char *page : {"Languages.vad", "Projects.vad", "StartPage1.vad", "Wizard1.vad", "pingpong.vad"})
        list.push_back({page, {rect(40, 60, 720, 360, 0x00ffffff, true), rect(40, 60, 720, 30, 0x00c0a080 + shade++)}});
    return list;
}

// Writes the painters as a page of 800x480 on white with the default font
// Arial 12 into the RAM disk at path; false when the writer refused it.
inline bool writePage(const std::string &path, const std::vector<ptest::Painter> &painters) {
    if (CODESYSTEQWRITER_openVad(path.c_str()) != 1) return false;
    VadHeader header;
    CODESYSTEQWRITER_clearVadHeader(&header);
    header.width = 800;
    header.height = 480;
    for (uint8_t &c : header.background) c = 0xff;
    safe_strncpy(header.fontName, "Arial", sizeof header.fontName);
    header.fontSize = 12;
    CODESYSTEQWRITER_emitVadHeader(&header);
    for (const ptest::Painter &p : painters) ptest::writePainter(p);
    return CODESYSTEQWRITER_closeVad() == 1;
}

// Writes every page into the RAM disk under folder + "/"; false when the
// writer refused one.
inline bool writePages(const std::string &folder) {
    for (const Page &page : pages())
        if (!writePage(folder + "/" + page.name, page.painters)) return false;
    return true;
}

} // namespace editorpages
