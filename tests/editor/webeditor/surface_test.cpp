// The editor surface: the gallery of catalogs, the selection overlay, and
// rebuilds over pages of test rectangles (the real reader, writer and
// emitter on the in-memory RAM disk): which surface objects reach the
// delta files, when the whole view is regenerated, the counters, and the
// faults that end or widen a rebuild.
#include "editor/webeditor/webeditor_vm.h"

#include "editor/base/main.h"
#include "editor/base/ramdisk.h"
#include "editor/runtime/viewmanager.h"
#include "editor/webeditor/html5_view.h"
#include "editor/webeditor/webeditor_dataserv.h"
#include "html5_test_util.h"
#include "view_test_util.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using lvltest::fakeFile;
using lvltest::fakeHasFile;
using viewtest::Rect;

namespace {

const std::string kPages = "txdefault/webeditor/";

class Surface : public ptest::PainterTest {
  protected:
    void SetUp() override {
        PainterTest::SetUp();
        h5test::bindInjectingRamDisk();
        viewtest::registerTestPainter();
        safe_strncpy(Pevrix.webeditor_installrelwebpath, "txdefault/webeditor",
                     sizeof Pevrix.webeditor_installrelwebpath);
        widthWas_ = g_screenWidth;
        heightWas_ = g_screenHeight;
        g_screenWidth = 800;
        g_screenHeight = 480;
        PRG_EditorInProgrammingMode = 0;
        USABLE_SCREEN_HEIGHT = 400;
        editorAddUsableScreenHeightToGallery = 1;
        domDeltaMode = 0;
        invalidateView_limitForPayload = 200;
        forceFullReloadCounter = 0;
        isModifiedCounter = 0;
        propertyChangeMarkFlag = -1;
        settingsButtonActive = 0;
        selectObjectsWithDlgOnly = 0;
        playVar = 0;
        std::memset(objectHash, 0, sizeof objectHash);
        VM_catalogListClearList();
        VM_clearSelection();
        // The editor's own pages: two rectangles behind the page, a
        // gallery background naming one catalog, and a foreground.
        viewtest::writeRectPage(kPages + "deselbgnd.vad", {{0, 0, 800, 480}, {0, 0, 1, 1}});
        writeGalleryBackground("Background.vad", {"cat1"});
        viewtest::writeRectPage(kPages + "cat1.vad", {{5, 7, 30, 20}, {50, 7, 30, 20}});
        viewtest::writeRectPage(kPages + "Foreground.vad", {{700, 0, 100, 30}});
    }
    void TearDown() override {
        g_screenWidth = widthWas_;
        g_screenHeight = heightWas_;
        playVar = 0;
        PRG_EditorInProgrammingMode = 1;
        VM_clearSelection();
        PainterTest::TearDown();
    }
    // A gallery background: an event painter per catalog whose action
    // writes the catalog's name to "WREL.loadCatalog".
    static void writeGalleryBackground(const std::string &name, const std::vector<const char *> &catalogs) {
        viewtest::beginPage(kPages + name);
        int x = 0;
        for (const char *catalog : catalogs) {
            ptest::Box box;
            box.x = x;
            x += 40;
            ptest::writePainter(ptest::Painter{
                6, box, {ptest::Act{1, 2, VadDest{"WREL.loadCatalog", VT_PPO}, VadSource{catalog, VT_STRING}}}});
        }
        ASSERT_EQ(CODESYSTEQWRITER_closeVad(), 1);
    }
    // The page being edited, loaded alone.
    static void loadPage(const std::vector<Rect> &rects) {
        viewtest::writeRectPage("page.vad", rects);
        srvtest::CaptureFd capture(1);
        ASSERT_EQ(VM_loadVadFile("page.vad", 1, 0), 0) << capture.finish();
    }
    // The boot's rebuild: the gallery (which clears the view), the page,
    // then the whole surface.
    static void boot(const std::vector<Rect> &rects) {
        VM_initCatalogsOfCurrentMode();
        loadPage(rects);
        domDeltaMode = 0;
        invalidateView(2);
    }
    static void rebuild(int deltaMode, int mode = 0) {
        domDeltaMode = deltaMode;
        invalidateView(mode);
    }
    static void move(int index, int dx) {
        ASSERT_EQ(VM_selectObjectForEditor(index), 1);
        VadObject *o = OB_Get_Pointer(static_cast<int16_t>(index));
        o->x = static_cast<int16_t>(o->x + dx);
        MP_saveGeometry(o, DS_pMPObj);
    }
    static std::vector<int> modified() {
        std::vector<int> list;
        for (int i = 0; i < VM_objToModifyKowMany(); ++i) list.push_back(VM_getObjToModifyNr(i));
        return list;
    }
    static std::string id(int index) {
        char buffer[H5_ID_SIZE];
        SVGE_generatePainterObjectIdStr(index, buffer);
        return "<g id=\"" + std::string(buffer) + "\"";
    }
    int32_t widthWas_ = 0, heightWas_ = 0;
};

// The groups of the test painter in a view: each holds its rect (an event
// painter's empty group has the same class).
size_t groupsOf(const std::string &svg) {
    char buffer[H5_ID_SIZE];
    SVGE_generatePainterPtyIdStr(1, buffer);
    const std::string mark = "class=\"" + std::string(buffer) + "\"";
    size_t n = 0;
    for (size_t at = svg.find(mark); at != std::string::npos; at = svg.find(mark, at + 1)) {
        const size_t end = svg.find(">\n", at);
        if (end != std::string::npos && svg.compare(end + 2, 5, "<rect") == 0) ++n;
    }
    return n;
}

} // namespace

TEST_F(Surface, TheBootBuildsGalleryAndSurface) {
    loadPage({{10, 10, 20, 10}, {40, 10, 20, 10}, {70, 10, 20, 10}});
    VM_initCatalogsOfCurrentMode();
    ASSERT_EQ(VM_catalogListEntriesHowMany(), 1);
    char name[256];
    VM_catalogListEntriesGetName(0, name);
    EXPECT_STREQ(name, "cat1");
    VM_catalogListEntriesGetName(1, name);
    EXPECT_STREQ(name, "");
    ASSERT_TRUE(fakeHasFile(kPages + "loadCatalog.vad"));

    loadPage({{10, 10, 20, 10}, {40, 10, 20, 10}, {70, 10, 20, 10}});
    domDeltaMode = 0;
    invalidateView(2);
    EXPECT_EQ(isModifiedCounter, 1);
    EXPECT_EQ(forceFullReloadCounter, 0);
    EXPECT_EQ(VM_surfaceOffset, 2);
    EXPECT_EQ(OB_HowManyObjects(), 3) << "the page alone again";
    const std::string view = fakeFile(kPages + "loadCatalog_vad.svg");
    // The deselection page, the page, the catalog moved below the usable
    // height, the foreground.
    EXPECT_EQ(groupsOf(view), 2u + 3u + 2u + 1u) << view;
    EXPECT_NE(view.find("<rect x=\"5\" y=\"407\""), std::string::npos);
    EXPECT_TRUE(h5test::xmlAccepts(view));
    EXPECT_TRUE(h5test::jsAccepts(h5test::scriptOf(view)));
    for (const char *file : {"temp.vad", "Editor1.vad", "main.vad", "delta_vad.svg", "deltajs_vad.svg"})
        EXPECT_TRUE(fakeHasFile(kPages + file)) << file;
    EXPECT_TRUE(h5test::xmlAccepts(fakeFile(kPages + "delta_vad.svg")));
    EXPECT_TRUE(h5test::jsAccepts(fakeFile(kPages + "deltajs_vad.svg")));
}

TEST_F(Surface, AGalleryWithoutCatalogActionsListsNone) {
    writeGalleryBackground("Background.vad", {});
    std::strcpy(loadCatalog, "old");
    initWebHMIEditor();
    EXPECT_EQ(VM_catalogListEntriesHowMany(), 0);
    EXPECT_STREQ(loadCatalog, "");
    EXPECT_EQ(initWebHMIEditorFlag, 1);
    EXPECT_EQ(isModifiedCounter, 1);
}

TEST_F(Surface, TheDeltaHoldsWhatChanged) {
    boot({{10, 10, 20, 10}, {40, 10, 20, 10}, {70, 10, 20, 10}});
    const int limit = invalidateView_limitForPayload;
    struct Row {
        int deltaMode;
        std::vector<int> expected;
    } rows[] = {
        // The moved object and its selection button (3 page objects on).
        {1, {3, 6}},
        // Structural changes: everything after the first change too.
        {3, {}},
    };
    for (int r = 0; r < 2; ++r) {
        move(1, 10);
        rebuild(rows[r].deltaMode);
        std::vector<int> expected = rows[r].expected;
        if (expected.empty())
            for (int i = 3; i < limit; ++i) expected.push_back(i);
        EXPECT_EQ(modified(), expected) << rows[r].deltaMode;
        EXPECT_EQ(isModifiedCounter, 2 + r);
        EXPECT_EQ(forceFullReloadCounter, 0);
    }
    // The delta of the mode-1 rebuild again: the moved object alone in the
    // delta view, its script alone in the delta script.
    move(2, 5);
    rebuild(1);
    const std::string delta = fakeFile(kPages + "delta_vad.svg");
    EXPECT_NE(delta.find(id(4)), std::string::npos) << delta;
    EXPECT_EQ(groupsOf(delta), 1u);
    EXPECT_EQ(delta.find("<script"), std::string::npos);
    // The delta script: the moved object's and its selection button's
    // (object 7, a real button, which writes its own script), no other.
    const std::string script = fakeFile(kPages + "deltajs_vad.svg");
    EXPECT_NE(script.find("function f4() {}\nPObjArr.push(HMI.mP({oId: 4}));\n"), std::string::npos) << script;
    EXPECT_NE(script.find("oId: 7, ptId: 3,"), std::string::npos) << script;
    EXPECT_EQ(srvtest::countOf(script, "PObjArr.push("), 2u) << script;
    // A property change moves nothing: its mark is its only road.
    propertyChangeMarkFlag = 0;
    rebuild(1);
    EXPECT_EQ(modified(), (std::vector<int>{2}));
    EXPECT_EQ(propertyChangeMarkFlag, -1);
    // invalidateView(1) also marks the surface's first object.
    propertyChangeMarkFlag = 2;
    rebuild(1, 1);
    EXPECT_EQ(modified(), (std::vector<int>{0, 4}));
}

TEST_F(Surface, AGrownPageRegeneratesTheWholeView) {
    // 2 + 97 + 97 selection buttons: 196 objects against the limit of 200.
    boot(viewtest::rectRow(97));
    EXPECT_EQ(invalidateView_limitForPayload, 396);
    EXPECT_EQ(forceFullReloadCounter, 0) << "a whole rebuild forces nothing";
    invalidateView_limitForPayload = 200;
    lvltest::fakeSetFile(kPages + "loadCatalog_vad.svg", "old");
    rebuild(1);
    EXPECT_EQ(invalidateView_limitForPayload, 396);
    EXPECT_EQ(forceFullReloadCounter, 1);
    EXPECT_NE(fakeFile(kPages + "loadCatalog_vad.svg"), "old") << "the surface view was generated";
    rebuild(1);
    EXPECT_EQ(invalidateView_limitForPayload, 396);
    EXPECT_EQ(forceFullReloadCounter, 1);
    EXPECT_EQ(isModifiedCounter, 3);
}

// A delta cannot take an object away (the slot it leaves draws nothing),
// so a page that lost objects is sent whole; one that kept or gained its
// count goes on by deltas.
TEST_F(Surface, APageThatLostObjectsIsReloadedWhole) {
    boot({{10, 10, 20, 10}, {40, 10, 20, 10}, {70, 10, 20, 10}});
    loadPage({{10, 10, 20, 10}, {40, 10, 20, 10}, {70, 10, 20, 10}, {100, 10, 20, 10}});
    rebuild(3);
    EXPECT_EQ(forceFullReloadCounter, 0) << "an added object goes by delta";
    lvltest::fakeSetFile(kPages + "loadCatalog_vad.svg", "old");
    loadPage({{10, 10, 20, 10}, {70, 10, 20, 10}});
    rebuild(3);
    EXPECT_EQ(forceFullReloadCounter, 1);
    const std::string surface = fakeFile(kPages + "loadCatalog_vad.svg");
    EXPECT_NE(surface, "old");
    EXPECT_NE(surface.find("<script"), std::string::npos) << "the whole view, with its script";
    loadPage({{10, 10, 20, 10}, {70, 10, 20, 10}});
    rebuild(1);
    EXPECT_EQ(forceFullReloadCounter, 1) << "the same count goes by delta again";
}

TEST_F(Surface, RebuildsLeaveNoFilesBehind) {
    boot(viewtest::rectRow(5));
    const size_t files = lvltest::fakeFileCount();
    const size_t bytes = lvltest::fakeBytes();
    for (int i = 0; i < 100; ++i) {
        move(i % 5, i % 2 == 0 ? 3 : -3);
        rebuild(i % 2 == 0 ? 1 : 3);
    }
    EXPECT_EQ(lvltest::fakeFileCount(), files);
    EXPECT_LT(lvltest::fakeBytes(), bytes * 2);
    EXPECT_EQ(isModifiedCounter, 101);
}

TEST_F(Surface, TheSelectionOverlay) {
    ptest::Box a, b, c;
    a.x = 10;
    b.x = 40;
    c.x = 70;
    viewtest::beginPage("page.vad");
    ptest::writePainter(ptest::Painter{1, a});
    ptest::writePainter(ptest::Painter{1, b, {}, {ptest::Rep{93, VT_STRING, "dlg"}}});
    ptest::writePainter(ptest::Painter{1, c});
    ASSERT_EQ(CODESYSTEQWRITER_closeVad(), 1);
    ASSERT_EQ(VM_loadVadFile("page.vad", 1, 0), 0);
    struct Row {
        int settings, dialogOnly, buttons;
    } rows[] = {{0, 0, 3}, {0, 1, 1}, {1, 0, 6}, {1, 1, 2}};
    for (const Row &row : rows) {
        ASSERT_EQ(VM_selectObjectForEditor(2), 1);
        VM_createForegroundWithTransparentButtonsForSelection(row.settings, row.dialogOnly);
        EXPECT_EQ(DS_obj, 2) << "the selection returns";
        EXPECT_EQ(DS_pObj, OB_Get_Pointer(2));
        ASSERT_EQ(VM_loadVadFile((kPages + "main.vad").c_str(), 1, 0), 0);
        EXPECT_EQ(OB_HowManyObjects(), row.buttons) << row.settings << row.dialogOnly;
        ASSERT_EQ(VM_loadVadFile("page.vad", 1, 0), 0);
    }
}

TEST_F(Surface, FaultsEndOrWidenTheRebuild) {
    boot(viewtest::rectRow(3));
    // A page that cannot be saved ends the rebuild with the page loaded.
    h5test::injected().failName = kPages + "temp.vad";
    h5test::injected().failOpen = 1;
    move(0, 4);
    {
        srvtest::CaptureFd capture(1);
        rebuild(1);
        capture.finish();
    }
    EXPECT_EQ(isModifiedCounter, 1);
    EXPECT_EQ(OB_HowManyObjects(), 3);
    EXPECT_EQ(OB_Get_Pointer(0)->x, 14);

    // A delta view that cannot be written: the whole view instead.
    h5test::injected().failName = kPages + "delta_vad.svg";
    h5test::injected().failOpen = 1;
    h5test::injected().nameOpens = 0;
    lvltest::fakeSetFile(kPages + "loadCatalog_vad.svg", "old");
    {
        srvtest::CaptureFd capture(1);
        rebuild(1);
        capture.finish();
    }
    EXPECT_EQ(isModifiedCounter, 2);
    EXPECT_EQ(forceFullReloadCounter, 1);
    EXPECT_NE(fakeFile(kPages + "loadCatalog_vad.svg"), "old");
    EXPECT_EQ(groupsOf(fakeFile(kPages + "loadCatalog_vad.svg")), 2u + 3u + 2u + 1u) << "gallery and foreground";
    EXPECT_FALSE(fakeHasFile(kPages + "delta_vad.svg"));
    EXPECT_FALSE(fakeHasFile(kPages + "deltajs_vad.svg"));
    h5test::injected().failName.clear();

    // A delta script that playVar holds back is no failure.
    playVar = 1;
    move(0, 4);
    rebuild(1);
    EXPECT_EQ(forceFullReloadCounter, 1);
    EXPECT_TRUE(fakeHasFile(kPages + "delta_vad.svg"));
    EXPECT_FALSE(fakeHasFile(kPages + "deltajs_vad.svg"));
    playVar = 0;

    // The selection is taken again after the rebuild, or dropped when no
    // painter answers at its index.
    ASSERT_EQ(VM_selectObjectForEditor(2), 1);
    rebuild(1);
    EXPECT_EQ(DS_obj, 2);
    EXPECT_EQ(DS_pObj, OB_Get_Pointer(2));
    DS_obj = 50;
    rebuild(1);
    EXPECT_EQ(DS_obj, -1);
}

TEST_F(Surface, AnOverflowingDeltaRegeneratesTheWholeView) {
    // 2 + 550 + 550: a structural change near the front lists more than
    // 1024 objects.
    boot(viewtest::rectRow(550));
    EXPECT_EQ(invalidateView_limitForPayload, 1302);
    const int forced = forceFullReloadCounter;
    move(0, 5);
    rebuild(3);
    EXPECT_EQ(forceFullReloadCounter, forced + 1);
    EXPECT_FALSE(fakeHasFile(kPages + "delta_vad.svg"));
    EXPECT_FALSE(fakeHasFile(kPages + "deltajs_vad.svg"));
    EXPECT_TRUE(h5test::xmlAccepts(fakeFile(kPages + "loadCatalog_vad.svg")));
}

TEST_F(Surface, AFullObjectTable) {
    {
        srvtest::CaptureFd capture(1);
        boot(viewtest::rectRow(6000));
        capture.finish();
    }
    // The table or the heap fills while the surface loads: the rebuild
    // ends whole, with the page loaded again.
    EXPECT_LE(invalidateView_limitForPayload, OB_MAX_OBJECTS);
    EXPECT_EQ(isModifiedCounter, 1);
    EXPECT_TRUE(h5test::xmlAccepts(fakeFile(kPages + "loadCatalog_vad.svg")));
    EXPECT_EQ(OB_HowManyObjects(), 6000);
}

TEST_F(Surface, MissingEditorPagesLeaveTheirPartsEmpty) {
    lvltest::fakeRamDiskReset();
    h5test::bindInjectingRamDisk();
    {
        srvtest::CaptureFd capture(1);
        boot(viewtest::rectRow(2));
        capture.finish();
    }
    EXPECT_EQ(isModifiedCounter, 1);
    EXPECT_EQ(VM_surfaceOffset, 0);
    EXPECT_EQ(groupsOf(fakeFile(kPages + "loadCatalog_vad.svg")), 2u);
}

TEST_F(Surface, ACatalogNameThatClimbsIsNotLoaded) {
    writeGalleryBackground("Background.vad", {"../x", "cat1", "/abs"});
    viewtest::writeRectPage("txdefault/x.vad", {{1, 1, 5, 5}, {2, 2, 5, 5}, {3, 3, 5, 5}});
    viewtest::writeRectPage("abs.vad", {{1, 1, 5, 5}, {2, 2, 5, 5}, {3, 3, 5, 5}});
    {
        srvtest::CaptureFd capture(1);
        boot({{10, 10, 20, 10}});
        capture.finish();
    }
    EXPECT_EQ(VM_catalogListEntriesHowMany(), 3);
    EXPECT_EQ(groupsOf(fakeFile(kPages + "loadCatalog_vad.svg")), 2u + 1u + 2u + 1u) << "cat1 alone";
}

TEST_F(Surface, AFullRamDiskLeavesNoPartialFile) {
    boot(viewtest::rectRow(20));
    for (size_t room : {size_t{100}, size_t{3000}, size_t{20000}}) {
        SCOPED_TRACE(room);
        lvltest::fakeSetCapacity(lvltest::fakeBytes() + room);
        move(1, 2);
        const int before = isModifiedCounter;
        {
            srvtest::CaptureFd capture(1);
            rebuild(1);
            capture.finish();
        }
        EXPECT_LE(isModifiedCounter, before + 1);
        for (const char *view : {"loadCatalog_vad.svg", "delta_vad.svg"}) {
            if (fakeHasFile(kPages + view)) {
                EXPECT_TRUE(h5test::xmlAccepts(fakeFile(kPages + view))) << view;
            }
        }
        if (fakeHasFile(kPages + "deltajs_vad.svg")) {
            EXPECT_TRUE(h5test::jsAccepts(fakeFile(kPages + "deltajs_vad.svg")));
        }
        EXPECT_GE(OB_HowManyObjects(), 20) << "the page stays loaded";
        lvltest::fakeSetCapacity(static_cast<size_t>(-1));
    }
}

// Every rebuild rewrites the surface view, so that a client that missed a
// delta (or opens the editor later) catches up by loading it; and a reader
// never meets part of it: the name holds a whole view at every call the
// library makes into the RAM disk, except while it is open for the one
// write that replaces it (the RAM disk holds readers off meanwhile).
TEST_F(Surface, EveryRebuildReplacesTheSurfaceViewWhole) {
    const std::string name = kPages + "loadCatalog_vad.svg";
    // Enough objects for a view larger than the writer's buffer, which a
    // view written as it is generated would reach in several writes.
    std::vector<Rect> page = viewtest::rectRow(60);
    boot(page);
    ASSERT_GT(fakeFile(name).size(), size_t{2 * H5_BUFFER_SIZE});
    int open = -1, writes = 0;
    std::vector<std::string> faults;
    h5test::injected().observe = [&](const char *call, const char *file, int handle) {
        const std::string what = call;
        if (what == "open" && file != nullptr && name == file && handle >= 1) {
            open = handle;
            writes = 0;
            return;
        }
        if (what == "write" && handle == open) {
            if (++writes > 1) faults.push_back("a second write into the open view");
            return;
        }
        if (what == "close" && handle == open) open = -1;
        if (open >= 1) {
            faults.push_back("the view open for writing at a " + what + " of another file");
        } else if (!fakeHasFile(name)) {
            faults.push_back("no view at a " + what);
        } else {
            const std::string view = fakeFile(name);
            if (view.rfind("<?xml", 0) != 0 || view.size() < 7 || view.compare(view.size() - 7, 7, "</svg>\n") != 0)
                faults.push_back("part of a view at a " + what);
        }
    };
    struct Row {
        const char *what;
        int deltaMode, mode;
        Rect added; // appended to the page, or width 0
        int moved;  // a page object moved by 7, or -1
    } rows[] = {
        {"a move (properties)", 1, 0, {0, 0, 0, 0}, 5},
        {"an object added", 3, 0, {500, 300, 40, 25}, -1},
        {"another added", 3, 0, {560, 330, 40, 25}, -1},
        {"a whole rebuild, as the opening of a page", 0, 2, {620, 360, 40, 25}, -1},
    };
    int counter = isModifiedCounter;
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        if (row.added.width > 0) {
            page.push_back(row.added);
            loadPage(page);
        }
        if (row.moved >= 0) {
            move(row.moved, 7);
            page[static_cast<size_t>(row.moved)].x += 7;
        }
        rebuild(row.deltaMode, row.mode);
        EXPECT_EQ(isModifiedCounter, ++counter);
        EXPECT_EQ(faults, std::vector<std::string>{});
        faults.clear();
        const std::string view = fakeFile(name);
        // Every page object at its place, at its surface index.
        for (size_t i = 0; i < page.size(); ++i) {
            const size_t group = view.find(id(static_cast<int>(i) + 2));
            ASSERT_NE(group, std::string::npos) << i;
            EXPECT_EQ(view.find("<rect x=\"" + std::to_string(page[i].x) + "\" y=\"" + std::to_string(page[i].y) + "\"", group),
                      view.find("<rect", group))
                << i;
        }
        EXPECT_EQ(groupsOf(view), 2u + page.size() + 2u + 1u) << "with the gallery and the foreground";
    }
    EXPECT_EQ(forceFullReloadCounter, 0) << "no rebuild needed a full reload";
    EXPECT_TRUE(h5test::xmlAccepts(fakeFile(name)));
    EXPECT_TRUE(h5test::jsAccepts(h5test::scriptOf(fakeFile(name))));
    h5test::injected().observe = nullptr;
}

// The old view waits for a reader that still sends it; a view that cannot
// be written takes the old one away rather than leave an older surface
// than the counters promise, and the next rebuild brings it back.
TEST_F(Surface, ASurfaceViewThatCannotBeWrittenLeavesNoOldOne) {
    const std::string name = kPages + "loadCatalog_vad.svg";
    boot(viewtest::rectRow(3));
    struct Row {
        int answer;       // of the view's next open for writing
        bool written;
    } rows[] = {{-2, true}, {-1, false}};
    for (const Row &row : rows) {
        SCOPED_TRACE(row.answer);
        lvltest::fakeSetFile(name, "old");
        h5test::injected().failName = name;
        h5test::injected().failOpen = 1;
        h5test::injected().failAnswer = row.answer;
        h5test::injected().nameOpens = 0;
        move(0, 3);
        {
            srvtest::CaptureFd capture(1);
            rebuild(1);
            capture.finish();
        }
        EXPECT_EQ(fakeHasFile(name), row.written);
        if (row.written) {
            EXPECT_TRUE(h5test::xmlAccepts(fakeFile(name)));
        }
        EXPECT_TRUE(fakeHasFile(kPages + "delta_vad.svg")) << "the delta stands";
    }
    h5test::injected().failName.clear();
    move(0, 3);
    rebuild(1);
    EXPECT_TRUE(h5test::xmlAccepts(fakeFile(name)));
}

TEST(SurfaceNames, TheDeltaScriptNameStaysWithTheCaller) {
    char name[H5_PATH_SIZE] = "txdefault/webeditor/delta";
    VM_generateDeltaHTML5Files(name);
    EXPECT_STREQ(name, "txdefault/webeditor/deltajs");
}
