// The editor's shipped pages are what the generator writes today, and the
// runtime reads each of them whole.
#include "editor/runtime/viewmanager.h"
#include "editor/webeditor/webeditor_vm.h"
#include "editor_pages.h"
#include "html5_test_util.h"

#include <gtest/gtest.h>

#include <string>

namespace {
class EditorPages : public ptest::PainterTest {};
} // namespace

TEST_F(EditorPages, TheShippedPagesAreTheGeneratedOnes) {
    ASSERT_TRUE(editorpages::writePages("gen"));
    for (const editorpages::Page &page : editorpages::pages()) {
        const std::string shipped = srvtest::readFile(std::string(VARN_DEMO_EDITOR_PAGES) + "/" + page.name);
        EXPECT_TRUE(shipped == lvltest::fakeFile(std::string("gen/") + page.name))
            << page.name << ": run editor_pages_gen " << VARN_DEMO_EDITOR_PAGES;
        srvtest::CaptureFd capture(1);
        ASSERT_EQ(VM_loadVadFile((std::string("gen/") + page.name).c_str(), 1, 0), 0) << capture.finish();
        EXPECT_EQ(OB_HowManyObjects(), static_cast<int>(page.painters.size())) << page.name;
    }
}

TEST_F(EditorPages, EachGalleryBackgroundNamesItsCatalog) {
    ASSERT_TRUE(editorpages::writePages("gen"));
    struct Row {
        const char *page;
        const char *catalog;
    } rows[] = {{"gen/Background.vad", "Shapes"}, {"gen/BackgroundP.vad", "Blocks"}};
    for (const Row &row : rows) {
        ASSERT_EQ(VM_loadVadFile(row.page, 1, 0), 0);
        VM_catalogListClearList();
        VM_findAndStoreAllRefsToCatalogs();
        char name[256];
        VM_catalogListEntriesGetName(0, name);
        EXPECT_STREQ(name, row.catalog);
        EXPECT_EQ(VM_catalogListEntriesHowMany(), 1);
    }
}
