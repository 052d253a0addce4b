// Writes the editor's own pages into a folder (the demo HMI folder's
// "txdefault/webeditor"): editor_pages_gen <folder>.
#include "common/lvwebeditor_api.h"
#include "editor/editor_test_util.h"
#include "editor_pages.h"

#include <cstdio>
#include <fstream>
#include <string>

int main(int argc, char **argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: editor_pages_gen <folder>\n");
        return 2;
    }
    lvltest::fakeRamDiskReset();
    webEditorDllInitInfo record = lvltest::fakeRecord();
    LVL_InitWebEditorCallBack(&record);
    if (!editorpages::writePages("p")) {
        std::fprintf(stderr, "the VAD writer refused a page\n");
        return 1;
    }
    for (const editorpages::Page &page : editorpages::pages()) {
        const std::string path = std::string(argv[1]) + "/" + page.name;
        std::ofstream out(path, std::ios::binary);
        const std::string bytes = lvltest::fakeFile(std::string("p/") + page.name);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        if (!out) {
            std::fprintf(stderr, "cannot write %s\n", path.c_str());
            return 1;
        }
    }
    return 0;
}
