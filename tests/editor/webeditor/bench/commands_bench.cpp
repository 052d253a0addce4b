// The project and build commands' timings (bench/editor_commands.sh runs
// it; not a test): a project of 10 views of 50 rectangles each in a working
// folder of its own behind the in-memory RAM disk; median ms of
// "openProject" (target 300), "Open" (200), "Save" with its archive (200)
// and "buildAll" (2,000), each of which holds the server's request thread.
#include "common/lvwebeditor_api.h"
#include "editor/base/main.h"
#include "editor/editor_test_util.h"
#include "editor/graphics/painter_test_util.h"
#include "editor/webeditor/webeditor_buildcmds.h"
#include "editor/webeditor/webeditor_dataserv.h"
#include "editor/webeditor/webeditor_prjcmds.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kViews = 10;
constexpr int kRectangles = 50;
char g_folder[] = "/tmp/editor_commands_bench.XXXXXX";

template <class Body> double median(int runs, Body body) {
    std::vector<double> times;
    for (int r = 0; r <= runs; ++r) {
        const auto begin = std::chrono::steady_clock::now();
        body();
        if (r > 0) times.push_back(lvltest::msSince(begin)); // the first warms up
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

void command(const char *name, const char *value) {
    if (DS_projectViewCommand(name, value) == 0) DS_buildCommand(name, value);
}

// A view of rectangles in rows, written into the working folder.
bool writeView(const std::string &name) {
    if (CODESYSTEQWRITER_openVad("bench.vad") != 1) return false;
    VadHeader header;
    CODESYSTEQWRITER_clearVadHeader(&header);
    header.width = 800;
    header.height = 480;
    CODESYSTEQWRITER_emitVadHeader(&header);
    for (int i = 0; i < kRectangles; ++i)
        ptest::writePainter(ptest::Painter{1, ptest::Box{(i % 10) * 70, (i / 10) * 60, 60, 50}});
    if (CODESYSTEQWRITER_closeVad() != 1) return false;
    // The server finds the working file through its HMI folder; the
    // in-memory RAM disk has no such fallback, so it holds the page too.
    srvtest::writeFile("HMI/web/working/" + name, lvltest::fakeFile("bench.vad"));
    lvltest::fakeSetFile("web/working/" + name, lvltest::fakeFile("bench.vad"));
    return true;
}

} // namespace

int main(int argc, char **argv) {
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    if (mkdtemp(g_folder) == nullptr || chdir(g_folder) != 0) return 2;
    std::memset(&Pevrix, 0, sizeof Pevrix);
    webEditorDllInitInfo record = lvltest::fakeRecord();
    LVL_InitWebEditorCallBack(&record);
    vadtest::resetReaderState();
    PA_registerPainterLoaders();
    MU_init2();
    std::strcpy(Pevrix.webeditor_installrelpath, "inst");
    std::strcpy(Pevrix.webeditor_workingrelpath, "HMI/web/working");
    std::strcpy(Pevrix.webeditor_workingrelwebpath, "web/working");
    std::strcpy(Pevrix.webeditor_installrelwebpath, "pages");
    std::filesystem::create_directories("inst");
    std::filesystem::create_directories("HMI/web/working");
    for (const char *name : {"hmi_min.js", "jquery.js", "hmi_worker.js", "MsgBox.vad", "InteriorProject.tcr",
                             "InteriorProject.itq", "InteriorProject_itq.js"})
        srvtest::writeFile(std::string("inst/") + name, std::string(20000, 'x'));
    for (int n = 1; n <= 4; ++n)
        srvtest::writeFile("HMI/web/working/lang" + std::to_string(n) + ".csv", "\xEF\xBB\xBFLANG_SYMB;EN\r\n");
    std::strcpy(webeditorGenerateHtmlFileName, "entry.html");
    DS_resetTagLists();
    clearWebEditorPrjCfg();

    command("projectName[0", "bench");
    command("numberOfProjects", "1");
    command("openProject", "bench");
    for (int v = 1; v < kViews; ++v) {
        const std::string slot = "currentProjectViewName[" + std::to_string(v);
        command(slot.c_str(), ("view" + std::to_string(v + 1)).c_str());
        command("currentProjectNumberOfViews", std::to_string(v + 1).c_str());
    }
    for (int v = 1; v <= kViews; ++v)
        if (!writeView("view" + std::to_string(v) + ".vad")) return 3;
    command("Open", "view1.vad");
    if (OB_HowManyObjects() != kRectangles) {
        std::fprintf(stderr, "the view loaded %d objects\n", OB_HowManyObjects());
        return 3;
    }

    const double open = median(runs, [] { command("openProject", "bench"); });
    const double view = median(runs, [] { command("Open", "view5.vad"); });
    const double save = median(runs, [] { command("Save", "0"); });
    const double all = median(runs, [] { command("buildAll", "1"); });
    std::printf("openProject %.1f ms (target 300)\nOpen %.1f ms (target 200)\nSave %.1f ms (target 200)\n"
                "buildAll %.1f ms (target 2000)\n",
                open, view, save, all);
    std::filesystem::remove_all(g_folder);
    return 0;
}
