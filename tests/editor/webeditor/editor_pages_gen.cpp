// Writes the editor's own pages and the install folder's other files of
// ours into a folder (the demo HMI folder's "txdefault/webeditor"):
// editor_pages_gen <folder>.
#include "common/lvwebeditor_api.h"
#include "editor/editor_test_util.h"
#include "editor_pages.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

int main(int argc, char **argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: editor_pages_gen <folder>\n");
        return 2;
    }
    const std::string folder = std::filesystem::absolute(argv[1]).string();
    lvltest::InFolder scratch; // the working folder the PPO list goes through
    lvltest::fakeRamDiskReset();
    webEditorDllInitInfo record = lvltest::fakeRecord();
    LVL_InitWebEditorCallBack(&record);
    if (!editorpages::writePages("p")) {
        std::fprintf(stderr, "the VAD writer refused a page\n");
        return 1;
    }
    editorpages::Files files;
    for (const editorpages::Page &page : editorpages::pages())
        files.push_back({page.name, lvltest::fakeFile("p/" + page.name)});
    const editorpages::Files others = editorpages::installFiles();
    if (others.empty()) {
        std::fprintf(stderr, "an install file could not be made\n");
        return 1;
    }
    files.insert(files.end(), others.begin(), others.end());
    for (const auto &[name, bytes] : files) {
        const std::string path = folder + "/" + name;
        std::ofstream out(path, std::ios::binary);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        if (!out) {
            std::fprintf(stderr, "cannot write %s\n", path.c_str());
            return 1;
        }
    }
    return 0;
}
