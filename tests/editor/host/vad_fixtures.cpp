// vad_fixtures <folder>: writes the editor's test pages with the VAD writer
// and copies them into the folder, where the real server's editor finds
// them as its page folder.
#include "common/lvwebeditor_api.h"
#include "editor/editor_test_util.h"
#include "editor/webeditor/editor_pages.h"

#include <cstdio>
#include <fstream>
#include <string>

int main(int argc, char **argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: vad_fixtures <folder>\n");
        return 2;
    }
    webEditorDllInitInfo record = lvltest::fakeRecord();
    LVL_InitWebEditorCallBack(&record);
    for (const auto &[name, painters] : edpages::allPages()) {
        if (!edpages::writePage(name, painters)) {
            std::fprintf(stderr, "vad_fixtures: %s not written\n", name.c_str());
            return 1;
        }
        std::ofstream out(std::string(argv[1]) + "/" + name, std::ios::binary);
        out << lvltest::fakeFile(edpages::kPages + name);
        if (!out) return 1;
    }
    return 0;
}
