// The editor library bound in this process (the test library of version
// 109), and the server's three services over it.
#include "server/core/VarnWebServ.h"
#include "server/core/ewebserver.h"
#include "server/core/logger.h"
#include "server/server_test_util.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <unistd.h>

using namespace srvtest;

namespace {

// Runs the test in a temporary working directory holding lvwebeditor.so,
// with the library's call record in calls.txt.
class BindingTest : public ::testing::Test {
  protected:
    // Nothing is bound here. Each test decides for itself whether and when to call
    // VARN_bindEditorLibrary, and by then the library copy, the working directory and the path of
    // the call record are in place.
    void SetUp() override {
        char cwd[4096];
        ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
        oldCwd_ = cwd;
        copyFile(FAKE_LVL_109, dir_.file("lvwebeditor.so"));
        // Relative names now resolve in the temporary folder. TearDown changes back before dir_ is
        // destroyed, so the process isn't left in a deleted directory.
        ASSERT_EQ(chdir(dir_.path().c_str()), 0);
        setenv("FAKE_LVL_LOG", dir_.file("calls.txt").c_str(), 1);
        log_ = setUpLogger(dir_.path());
        CVarnWebServ_InitInstance();
    }
    void TearDown() override {
        CVarnWebServ_InitInstance();
        log_closeFile();
        unsetenv("FAKE_LVL_LOG");
        ASSERT_EQ(chdir(oldCwd_.c_str()), 0);
    }
    std::string calls() { return readFile(dir_.file("calls.txt")); }
    // Lines the logger still holds in memory would be missing from the file, so they are flushed
    // before it is read.
    std::string logText() {
        log_flushFile();
        return readFile(log_);
    }

    TempDir dir_;
    std::string oldCwd_;
    std::string log_;
};

// Passes a size smaller than the real buffer of 128 bytes, which is filled with '#', so that the
// byte at index size shows an overrun. size must stay below 128, as that byte is read here. The
// number comes back through version, the text as a copy.
std::string versionStr(int size, int *version) {
    char buffer[128];
    std::memset(buffer, '#', sizeof buffer);
    *version = lvLibWebEditorGetVersionStr(buffer, size);
    EXPECT_EQ(buffer[size], '#') << "wrote past " << size;
    return buffer;
}

} // namespace

TEST_F(BindingTest, BindsAndHandsOverTheRecord) {
    VARN_bindEditorLibrary();
    EXPECT_TRUE(inOrder(calls(), {"LVL_getLibVersion", "LVL_setKorvidType 6", "LVL_init 0",
                                  "LVL_InitWebEditorCallBack 1 80 9"}))
        << calls();
    EXPECT_TRUE(inOrder(logText(), {"load LVLibWebEditor succeed [lvwebeditor.so]\n",
                                    "getLibVersion LVLibWebEditor returned [109]\n",
                                    "After load LVLibWebEditor could find all needed lib proc \n",
                                    "LVLib WedEditor m_lvliwebeditordllInit succeed [lvwebeditor.so]\n",
                                    "LVLib WedEditor m_lvliwebeditordllInitCallBack done with returned code [1]\n"}))
        << logText();
    // Bound already: a second binding opens nothing more.
    VARN_bindEditorLibrary();
    // The library notes a call for its version while it is being bound, so a count of 1 shows that
    // the second binding stopped early.
    EXPECT_EQ(countOf(calls(), "LVL_getLibVersion"), 1u);
}

TEST_F(BindingTest, VersionText) {
    int version = -1;
    EXPECT_EQ(versionStr(64, &version), "LVLIBWEBEDITOR=0");
    EXPECT_EQ(version, 0);

    VARN_bindEditorLibrary();
    EXPECT_EQ(versionStr(64, &version), "LVLIBWEBEDITOR=1, V.109");
    EXPECT_EQ(version, 109);
    // The text has 23 characters and would fit in 24 bytes, yet at a size of 30 the number is
    // missing as a whole, while at 31 it is there. It is left out rather than cut, so "V.10" can't
    // be mistaken for a version. A size of 20 then cuts the fixed part to 19 characters and the
    // null.
    EXPECT_EQ(versionStr(31, &version), "LVLIBWEBEDITOR=1, V.109");
    EXPECT_EQ(versionStr(30, &version), "LVLIBWEBEDITOR=1, V.");
    EXPECT_EQ(versionStr(20, &version), "LVLIBWEBEDITOR=1, V");
    EXPECT_EQ(version, 109);
    EXPECT_EQ(versionStr(5, &version), "LVLI");

    // The setting hides a library that is already bound: text and number go back to 0 without an
    // unbinding call.
    app.webeditorlvlib_enable = 0;
    EXPECT_EQ(versionStr(64, &version), "LVLIBWEBEDITOR=0");
    EXPECT_EQ(version, 0);
}

TEST_F(BindingTest, EditorVariablesGoToTheLibrary) {
    VARN_bindEditorLibrary();
    char value[256] = "";
    EXPECT_EQ(lvLibWebEditorReadVal("WREL.x", value, 256), 1);
    EXPECT_STREQ(value, "fake:WREL.x");
    EXPECT_NE(calls().find("LVL_read WREL.x 256 1 "), std::string::npos) << calls();

    // The prefix is matched with its case. "wrel.x" and "Temp1" both answer 0 without reaching the
    // library, which the count proves: it still holds just the read of WREL.x.
    EXPECT_EQ(lvLibWebEditorReadVal("wrel.x", value, 256), 0);
    EXPECT_EQ(lvLibWebEditorReadVal("Temp1", value, 256), 0);
    EXPECT_EQ(countOf(calls(), "LVL_read"), 1u);

    EXPECT_EQ(lvLibWebEditorWriteVal("WREL.Save", "1"), 1);
    EXPECT_NE(calls().find("LVL_write WREL.Save 1 1 "), std::string::npos) << calls();
    EXPECT_EQ(lvLibWebEditorWriteVal("Wrel.Save", "1"), 0);
    EXPECT_EQ(countOf(calls(), "LVL_write"), 1u);
}

// These names carry the library's prefix, so the 0 comes from the missing binding and not from the
// name. The log has to name the variable, and the empty call record shows that no library code
// ran.
TEST_F(BindingTest, UnboundAnswersZeroAndLogs) {
    char value[256] = "before";
    EXPECT_EQ(lvLibWebEditorReadVal("WREL.x", value, 256), 0);
    EXPECT_EQ(lvLibWebEditorWriteVal("WREL.y", "2"), 0);
    EXPECT_TRUE(inOrder(logText(), {"ERROR m_lvliwebeditordllRead Proc not found for webEditor PPO [WREL.x]\n",
                                    "ERROR lvLibWebEditorWriteVal Proc not found for webEditor PPO [WREL.y]\n"}));
    EXPECT_EQ(calls(), "");
}

TEST_F(BindingTest, DisabledLibraryIsNeverOpened) {
    app.webeditorlvlib_enable = 0;
    VARN_bindEditorLibrary();
    int version = -1;
    EXPECT_EQ(versionStr(64, &version), "LVLIBWEBEDITOR=0");
    EXPECT_EQ(calls(), "");
    // This folder's copy of the library is not loaded in the process.
    std::string path = dir_.file("lvwebeditor.so");
    // With RTLD_NOLOAD dlopen loads nothing: it returns a handle if the library is already in the
    // process and null if not. The full path makes the question about this folder's copy.
    void *loaded = dlopen(path.c_str(), RTLD_LAZY | RTLD_NOLOAD);
    EXPECT_EQ(loaded, nullptr);
    // Such a handle still counts as a reference, so it is given back if the check above failed.
    if (loaded != nullptr) dlclose(loaded);
}
