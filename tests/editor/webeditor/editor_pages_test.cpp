// The editor's shipped pages and install files are what the generator
// writes today, the runtime reads each page whole, and the surface built
// from them shows the edited page and the whole gallery, which places every
// kind it offers.
#include "editor/graphics/graphdrv.h"
#include "editor/runtime/object.h"
#include "editor/runtime/viewmanager.h"
#include "editor/webeditor/webeditor_vm.h"
#include "editor_pages.h"
#include "html5_test_util.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Drives the generated editor pages through the runtime's own loader and command table. Each test
// first writes the pages into the fake folder "p", then loads them back or lets the editor start
// on them, and checks object counts, boxes and dialog slots. PRG_EditorInProgrammingMode picks the
// gallery: 0 gives the shapes, 1 the blocks. The tests share the library's globals, so SetUp puts
// them into a known state and TearDown puts some of them back.
class EditorPages : public ptest::PainterTest {
  protected:
    void SetUp() override {
        PainterTest::SetUp();
        // The same "p" that the tests hand to writePages, so that the editor's own loads, such as
        // addPainter and the init calls, find the generated pages.
        safe_strncpy(Pevrix.webeditor_installrelwebpath, "p", sizeof Pevrix.webeditor_installrelwebpath);
        PRG_EditorInProgrammingMode = 0;
        USABLE_SCREEN_HEIGHT = 580;
        editorAddUsableScreenHeightToGallery = 1;
        domDeltaMode = 0;
        invalidateView_limitForPayload = 200;
        VM_catalogListClearList();
        VM_clearSelection();
    }
    void TearDown() override {
        PRG_EditorInProgrammingMode = 1;
        addPainter[0] = '\0';
        loadCatalog[0] = '\0';
        VM_clearSelection();
        PainterTest::TearDown();
    }
    static std::string rd(const char *name) {
        char value[300];
        DS_readValWebPLC(name, value);
        return value;
    }
    lvltest::InFolder folder_;
};

TEST_F(EditorPages, TheShippedFilesAreTheGeneratedOnes) {
    ASSERT_TRUE(editorpages::writePages("p"));
    for (const editorpages::Page &page : editorpages::pages()) {
        const std::string shipped = srvtest::readFile(std::string(VARN_DEMO_EDITOR_PAGES) + "/" + page.name);
        // Compared inside EXPECT_TRUE, not with EXPECT_EQ, so that a mismatch prints the page name
        // and the command to run instead of two whole files.
        EXPECT_TRUE(shipped == lvltest::fakeFile("p/" + page.name))
            << page.name << ": run editor_pages_gen " << VARN_DEMO_EDITOR_PAGES;
        srvtest::CaptureFd capture(1);
        ASSERT_EQ(VM_loadVadFile(("p/" + page.name).c_str(), 1, 0), 0) << capture.finish();
        EXPECT_EQ(OB_HowManyObjects(), static_cast<int>(page.painters.size())) << page.name;
    }
    srvtest::CaptureFd capture(1);
    const editorpages::Files files = editorpages::installFiles();
    capture.finish();
    // Asserted, because the checks below index the list: the order in which installFiles returns
    // its files matters here too.
    ASSERT_EQ(files.size(), 4u);
    for (const auto &[name, bytes] : files)
        EXPECT_TRUE(srvtest::readFile(std::string(VARN_DEMO_EDITOR_PAGES) + "/" + name) == bytes)
            << name << ": run editor_pages_gen " << VARN_DEMO_EDITOR_PAGES;
    EXPECT_EQ(files[2].second, "var co_itq = {\n};\n");
    EXPECT_NE(files[3].second.find("#!-- N = 0\n"), std::string::npos) << files[3].second;
}

TEST_F(EditorPages, EachGalleryBackgroundNamesItsCatalog) {
    ASSERT_TRUE(editorpages::writePages("p"));
    struct Row {
        const char *page;
        const char *catalog;
    } rows[] = {{"p/Background.vad", "Shapes"}, {"p/BackgroundP.vad", "Blocks"}};
    for (const Row &row : rows) {
        ASSERT_EQ(VM_loadVadFile(row.page, 1, 0), 0);
        // Emptied for each row, so that entry 0 and the count of 1 speak of this page alone and
        // not of the row before.
        VM_catalogListClearList();
        VM_findAndStoreAllRefsToCatalogs();
        char name[256];
        VM_catalogListEntriesGetName(0, name);
        EXPECT_STREQ(name, row.catalog);
        EXPECT_EQ(VM_catalogListEntriesHowMany(), 1);
    }
}

// Both galleries lie below the edited page (1024 x 768) and inside the
// surface's view box, which the foreground's size makes 1024 x 960.
TEST_F(EditorPages, TheSurfaceHoldsTheEditedPageAndTheWholeGallery) {
    ASSERT_TRUE(editorpages::writePages("p"));
    struct Row {
        int mode;
        const char *gallery;
        const char *foreground;
    } rows[] = {{0, "p/loadCatalog.vad", "p/Foreground.vad"}, {1, "p/loadCatalogP.vad", "p/ForegroundP.vad"}};
    for (const Row &row : rows) {
        SCOPED_TRACE(row.gallery);
        PRG_EditorInProgrammingMode = row.mode;
        VM_initCatalogsOfCurrentMode();
        VM_ClearView();
        ASSERT_EQ(VM_loadVadFile(row.gallery, 1, 0), 0);
        const int n = OB_HowManyObjects();
        // A lower bound, so that a gallery may gain painters without a change here.
        EXPECT_GE(n, row.mode == 0 ? 21 : 3) << "every catalog painter and the bar";
        for (int16_t i = 0; i < n; ++i) {
            const VadObject *o = OB_Get_Pointer(i);
            ASSERT_NE(o, nullptr);
            // The gallery has the strip from y 768 to y 960, 192 high. An object at y 900 may be
            // at most 60 high.
            EXPECT_TRUE(o->x >= 0 && o->x + o->width <= 1024 && o->y >= 768 && o->y + o->height <= 960)
                << "object " << i << " at " << o->x << "," << o->y << " " << o->width << "x" << o->height;
        }
        VM_ClearView();
        ASSERT_EQ(VM_loadVadFile(row.foreground, 1, 0), 0);
        int width = 0, height = 0;
        G_GetSize(&width, &height);
        EXPECT_EQ(width, 1024);
        EXPECT_EQ(height, 960);
        for (int16_t i = 0; i < OB_HowManyObjects(); ++i) {
            const VadObject *o = OB_Get_Pointer(i);
            // The foreground may cover the edited page as well, so y starts at 0 here and not at
            // 768.
            EXPECT_TRUE(o->x >= 0 && o->x + o->width <= 1024 && o->y >= 0 && o->y + o->height <= 960) << i;
        }
    }
    // The surface view the editor writes has that box.
    PRG_EditorInProgrammingMode = 0;
    // The loop above left the mode at 1, hence the reset before this call, which writes the
    // surface view that is read next.
    initWebHMIEditor();
    const std::string surface = lvltest::fakeFile("p/loadCatalog_vad.svg");
    EXPECT_NE(surface.find("viewBox=\"0 0 1024 960\""), std::string::npos) << surface.substr(0, 600);
}

// Each gallery cell's button names an item page that "addPainter" puts on
// the edited page, and a page holding every kind saves and loads whole.
TEST_F(EditorPages, TheGalleryPlacesEveryKindItOffers) {
    ASSERT_TRUE(editorpages::writePages("p"));
    ASSERT_EQ(VM_loadVadFile("p/Shapes.vad", 1, 0), 0);
    VM_ClearView();
    initWebHMIEditor();
    EXPECT_EQ(rd("numberOfObjects"), "0");
    int placed = 0;
    for (const editorpages::Kind &kind : editorpages::kinds()) {
        SCOPED_TRACE(kind.page);
        srvtest::CaptureFd capture(1);
        DS_writeValWebPLC("WREL.addPainter", kind.page);
        const std::string out = capture.finish();
        // Each item page must add exactly one object. The counter rises with each kind, so a kind
        // that adds none or two fails under its own trace.
        EXPECT_EQ(rd("numberOfObjects"), std::to_string(++placed)) << out;
    }
    // VM_save answers 1 on success, while VM_loadVadFile answers 0.
    ASSERT_EQ(VM_save("p/all.vad", 0, 0, nullptr, nullptr), 1);
    VM_ClearView();
    ASSERT_EQ(VM_loadVadFile("p/all.vad", 1, 0), 0);
    EXPECT_EQ(OB_HowManyObjects(), placed);
    // Every kind named in the gallery, by a button of its own.
    const std::string shapes = lvltest::fakeFile("p/Shapes.vad");
    for (const editorpages::Kind &kind : editorpages::kinds())
        EXPECT_NE(shapes.find(kind.page), std::string::npos) << kind.page;
}

// The Blocks catalog offers every block, and the blocks it places wire as
// the editor wires: an output dropped on either half of a block with two
// inputs, not on a half without one nor from right to left.
TEST_F(EditorPages, TheBlocksCatalogPlacesBlocksThatWire) {
    ASSERT_TRUE(editorpages::writePages("p"));
    PRG_EditorInProgrammingMode = 1;
    // Without a grid the coordinates are taken as written, so the drop points below fall where the
    // numbers say.
    setGrid = 0;
    initWebKVANTEditor();
    const std::string blocks = lvltest::fakeFile("p/Blocks.vad");
    for (const editorpages::BlockKind &kind : editorpages::blockKinds())
        EXPECT_NE(blocks.find(kind.page), std::string::npos) << kind.page;
    const auto command = [](const char *name, const std::string &value) {
        srvtest::CaptureFd capture(1);
        DS_writeValWebPLC((std::string("WREL.") + name).c_str(), value.c_str());
        return capture.finish();
    };
    const auto place = [&](const char *page, int x, int y) {
        command("addPainter", page);
        // The new object is the selected one right after addPainter, so its index is taken here.
        // The two moves that follow act on that selection.
        const int placed = DS_obj;
        command("obj.rect.x", std::to_string(x));
        command("obj.rect.y", std::to_string(y));
        return placed;
    };
    // Reading a slot selects the object, so a caller that needs another selection afterwards has
    // to select again, as the loop below does.
    const auto slot = [&](int object, int index) {
        command("selectObj", std::to_string(object));
        return rd(("configDlgIndex[" + std::to_string(index)).c_str());
    };
    const int a = place("blockNot", 100, 100), b = place("blockAnd", 300, 160), c = place("blockNot", 300, 300);
    ASSERT_EQ(rd("numberOfObjects"), "13") << "a block is all its painters";
    EXPECT_EQ(std::stoi(slot(c, 255)), std::stoi(slot(a, 255)) + 2) << "each block an id of its own";
    EXPECT_EQ(slot(b, 132), "*");
    // Block b stands at (300, 160), so the drops at y 170 and 190 lie 10 and 30 below its top, one
    // in each half. Block c stands at (300, 300), and y 330 is again 30 below the top, but its
    // lower half has no input.
    struct Row {
        const char *what;
        int from, to, dropX, dropY;
        const char *input; // the wired slot, null: no wire
    } rows[] = {
        {"upper half", a, b, 310, 170, "131"},
        {"lower half", a, b, 310, 190, "132"},
        {"a block of one input, its lower half", a, c, 310, 330, nullptr},
        {"from right to left", b, a, 110, 110, nullptr},
    };
    std::string wired;
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        const int before = std::stoi(rd("numberOfObjects"));
        command("selectObj", std::to_string(row.from));
        command("makeConnection", "1");
        // The command takes a point 80 to the left of the drop and 20 above it: the drop at (310,
        // 170) is sent as 230 and 150. Both coordinates must be set before makeConnection goes
        // back to 0, after which the result is checked.
        command("connection_x", std::to_string(row.dropX - 80));
        command("connection_y", std::to_string(row.dropY - 20));
        command("makeConnection", "0");
        if (row.input == nullptr) {
            EXPECT_EQ(rd("numberOfObjects"), std::to_string(before));
            continue;
        }
        EXPECT_EQ(rd("numberOfObjects"), std::to_string(before + 5)) << "the wire's five parts";
        const std::string name = slot(row.from, 64);
        EXPECT_EQ(name.rfind('I', 0), 0u) << name;
        EXPECT_EQ(slot(row.to, std::stoi(row.input)), name);
        // The first wire fixes the name. The second one leaves the same output and must find that
        // name there instead of a fresh one.
        if (wired.empty()) wired = name;
        EXPECT_EQ(name, wired) << "an output keeps its name";
    }
    // The two refused drops must not leave a name behind in the inputs they were aimed at.
    EXPECT_EQ(slot(c, 131), "*");
    EXPECT_EQ(slot(a, 131), "*");
}

} // namespace
