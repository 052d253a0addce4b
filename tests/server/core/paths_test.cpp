// The server's folders and the opening of project files below them: the HMI
// folders from the settings, HMI_FOPEN's folding and refusals, the
// configuration folder, moving and removing, on real files of a temporary
// application folder D with D/HMI and D/web.
#include "server/core/VarnWebServ.h"
#include "server/core/ewebserver.h"
#include "server/core/logger.h"
#include "server/server_test_util.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

using namespace srvtest;
namespace fs = std::filesystem;

namespace {

// Gives each test its own folder D and log. The HMI folder, the alternative folder and the app
// settings are process-wide, so a test calls folders() before it opens anything, and TearDown
// clears the two paths for the next one.
class PathsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        log_ = setUpLogger(dir_.path());
        fs::create_directories(dir_.file("HMI"));
        fs::create_directories(dir_.file("web"));
        app_ = dir_.path() + "/";
    }
    void TearDown() override {
        // The log is closed before the fixture's members are destroyed, among them the temporary
        // folder that holds the file.
        log_closeFile();
        EW_setHMiPath("");
        HmiAltPath[0] = '\0';
    }
    // The folders as the start derives them, from the application folder.
    void folders(const char *root, const char *alt) {
        // The HMI folder is first set back to the application folder, because checkHmiFolders
        // resolves relative settings against it. Without this, the second row of a table would
        // build on the folder left by the first.
        EW_setHMiPath(app_.c_str());
        std::snprintf(app.www_root, sizeof app.www_root, "%s", root);
        std::snprintf(app.www_root_alt, sizeof app.www_root_alt, "%s", alt);
        checkHmiFolders();
    }
    std::string logText() {
        // Flushing first brings lines that are still buffered into the file that is read next.
        log_flushFile();
        return readFile(log_);
    }
    // The content of a file opened through the function, or "<null>".
    static std::string contentOf(FILE *f) {
        if (f == nullptr) return "<null>";
        std::string s;
        // The character is kept in an int so that EOF stays distinct from the byte 0xFF. The
        // function also closes the file, so the caller must not use it afterwards.
        for (int c; (c = std::fgetc(f)) != EOF;) s += static_cast<char>(c);
        std::fclose(f);
        return s;
    }
    void put(const std::string &name, const std::string &content) {
        fs::path p = dir_.file(name);
        // The parents are created first, so a test can name a file at any depth without preparing
        // its folders.
        fs::create_directories(p.parent_path());
        writeFile(p.string(), content);
    }
    TempDir dir_;
    std::string log_;
    std::string app_; // D/
};

} // namespace

TEST_F(PathsTest, HmiFoldersFromTheSettings) {
    const std::string longRoot = "/" + std::string(259, 'a'); // 260 characters
    // A relative root goes below D and an absolute one replaces it. An empty root, or one that is
    // too long, leaves D itself as the HMI folder. An empty alternative setting gives no
    // alternative folder rather than D.
    struct Row {
        std::string root, alt, hmi, altPath;
    } rows[] = {
        {"HMI", "", app_ + "HMI/", ""},
        {"", "", app_, ""},
        {"/srv/x", "", "/srv/x/", ""},
        {"sub\\web", "web", app_ + "sub/web/", app_ + "web/"},
        {"HMI", "/srv/alt", app_ + "HMI/", "/srv/alt/"},
        {longRoot, "", app_, ""},
    };
    for (const Row &row : rows) {
        folders(row.root.c_str(), row.alt.c_str());
        EXPECT_EQ(std::string(HMI_GetDir()), row.hmi) << row.root;
        EXPECT_EQ(std::string(HMI_GetAltRootDir()), row.altPath) << row.root;
    }
    // The settings themselves are normalised; a 260-character one gets no '/'.
    folders("sub\\web", "web");
    EXPECT_STREQ(app.www_root, "sub/web/");
    EXPECT_STREQ(app.www_root_alt, "web/");
    folders(longRoot.c_str(), "");
    EXPECT_EQ(std::string(app.www_root), longRoot);
    EXPECT_NE(logText().find("HMI_SetDir(" + longRoot + ") file name is too long: \n"), std::string::npos);
}

TEST_F(PathsTest, HmiFolderLengthBoundsAreNeverCut) {
    // Absolute: 258 characters take their '/' and fit; 259 with the '/' do not.
    const std::string fits = "/" + std::string(257, 'b');
    folders(fits.c_str(), "");
    EXPECT_EQ(std::string(HMI_GetDir()), fits + "/");
    const std::string tooLong = "/" + std::string(258, 'b');
    folders(tooLong.c_str(), "");
    EXPECT_EQ(std::string(app.www_root), tooLong + "/");
    EXPECT_EQ(std::string(HMI_GetDir()), app_);

    // Relative: appended only when the whole path fits; an alternative
    // folder that does not fit stays the HMI folder.
    const std::string rest(259 - app_.size(), 'c'); // with its '/' one too many
    folders(rest.c_str(), rest.c_str());
    EXPECT_EQ(std::string(HMI_GetDir()), app_);
    EXPECT_EQ(std::string(HMI_GetAltRootDir()), app_);
    const std::string shorter(258 - app_.size(), 'c');
    folders(shorter.c_str(), "");
    EXPECT_EQ(std::string(HMI_GetDir()), app_ + shorter + "/");
    EXPECT_EQ(std::string(HMI_GetDir()).size(), 259u);

    // HMI_SetDir turns '\' and adds the '/', or refuses without a change.
    HMI_SetDir("\\srv\\y");
    EXPECT_STREQ(HMI_GetDir(), "/srv/y/");
    HMI_SetDir(("/" + std::string(258, 'd')).c_str());
    EXPECT_STREQ(HMI_GetDir(), "/srv/y/");
    HMI_SetDir("");
    EXPECT_STREQ(HMI_GetDir(), "") << "an empty folder never becomes the root";
}

TEST_F(PathsTest, HmiFopenOpensBelowTheFoldersOnly) {
    folders("HMI", "web");
    // x.htm lies in both folders with different content, which shows that the HMI folder is tried
    // first. only.htm can come from the alternative folder alone.
    put("HMI/x.htm", "hmi x");
    put("web/x.htm", "web x");
    put("web/only.htm", "web only");
    put("HMI/a/c.htm", "a c");
    put("HMI/a..../x", "dots");
    put("HMI/sub/page.htm", "page");
    // D/x really exists, so a null result for \"../x\" or \"a/../../x\" shows that the name was
    // refused and not merely missing.
    put("x", "above");
    put("etc/passwd", "above");
    // The secrets are written to disk in differing case and depth, so the refusals below cannot be
    // explained by absent files.
    for (const char *secret : {"HMI/http_auth.ini", "HMI/HTTP_AUTH.INI", "HMI/sub/http_auth.ini", "HMI/VarnSecrets.ini",
                               "HMI/KorvidAlrTrd/Config/TXFS_PPO_List.txt", "HMI/sub/my_varnsecrets.INI"})
        put(secret, "secret");
    // Names are folded as text before the open: \"a/b/../c.htm\" works though no folder a/b
    // exists. Folding also comes before the secret check, so \"http_auth.ini/.\" is refused as
    // http_auth.ini. Dots inside a longer segment, as in \"a..../x\", have no special meaning.
    struct Row {
        const char *name;
        const char *content;
    } rows[] = {
        {"x.htm", "hmi x"},
        {"only.htm", "web only"},
        {"a/b/../c.htm", "a c"},
        {"./a//c.htm", "a c"},
        {"a..../x", "dots"},
        {"sub/page.htm", "page"},
        {"../../etc/passwd", "<null>"},
        {"a/../../x", "<null>"},
        {"../x", "<null>"},
        {"..", "<null>"},
        {"sub/..", "<null>"},
        {"sub", "<null>"},
        {"sub/", "<null>"},
        {"", "<null>"},
        {"http_auth.ini", "<null>"},
        {"HTTP_AUTH.INI", "<null>"},
        {"sub/http_auth.ini", "<null>"},
        {"http_auth.ini/.", "<null>"},
        {"VarnSecrets.ini", "<null>"},
        {"KorvidAlrTrd/Config/TXFS_PPO_List.txt", "<null>"},
        {"sub/my_varnsecrets.INI", "<null>"},
    };
    for (const Row &row : rows) EXPECT_EQ(contentOf(HMI_FOPEN(row.name, "rb")), row.content) << row.name;
    // An absolute name is refused though it names a file below the folder.
    EXPECT_EQ(contentOf(HMI_FOPEN(dir_.file("HMI/x.htm").c_str(), "r")), "<null>");
    // Every mode is refused for secrets; a refused name creates nothing.
    EXPECT_EQ(HMI_FOPEN("http_auth.ini", "w"), nullptr);
    // Mode \"w\" empties a file as it opens it, so the unchanged content proves that the refusal
    // came before the open.
    EXPECT_EQ(readFile(dir_.file("HMI/http_auth.ini")), "secret");
    EXPECT_EQ(HMI_FOPEN("../created.txt", "w"), nullptr);
    EXPECT_FALSE(fileExists(dir_.file("created.txt")));
    EXPECT_EQ(HMI_FOPEN(nullptr, "r"), nullptr);
    EXPECT_EQ(HMI_FOPEN("x.htm", nullptr), nullptr);

    // With both folders set, a new file is created in the HMI folder and not in the alternative
    // one. The append that follows has to find that same file.
    FILE *f = HMI_FOPEN("new.txt", "w");
    ASSERT_NE(f, nullptr);
    std::fputs("made", f);
    std::fclose(f);
    EXPECT_EQ(readFile(dir_.file("HMI/new.txt")), "made");
    f = HMI_FOPEN("new.txt", "a");
    ASSERT_NE(f, nullptr);
    std::fputs("+", f);
    std::fclose(f);
    EXPECT_EQ(readFile(dir_.file("HMI/new.txt")), "made+");

    // A folder is no file in any mode; without an alternative folder to fall
    // back to, nothing opens.
    folders("HMI", "");
    EXPECT_EQ(HMI_FOPEN("sub", "w"), nullptr);
    EXPECT_EQ(HMI_FOPEN("sub", "a+"), nullptr);
    // The refused write and append modes must leave the folder in place.
    EXPECT_TRUE(fs::is_directory(dir_.file("HMI/sub")));
}

TEST_F(PathsTest, HmiFopenPathLengthBound) {
    folders("HMI", "");
    const std::string hmi = HMI_GetDir();
    // A name that makes the path 259 characters opens; 260 is refused.
    const std::string folder(100, 'f');
    // The length is worked out from the actual HMI folder. If that has 30 characters, 259 - 30 -
    // 100 - 1 leaves 128 for the last part, and 30 + 100 + 1 + 128 is 259. Splitting the name
    // keeps both parts below the usual limit of 255 bytes for one file name.
    const std::string name = folder + "/" + std::string(259 - hmi.size() - folder.size() - 1, 'n');
    put("HMI/" + name, "long");
    ASSERT_EQ((hmi + name).size(), 259u);
    EXPECT_EQ(contentOf(HMI_FOPEN(name.c_str(), "r")), "long");
    const std::string over = name + "x";
    // The file with the longer path is really there, so the null result comes from the length
    // check and not from a missing file.
    put("HMI/" + over, "longer");
    EXPECT_EQ(contentOf(HMI_FOPEN(over.c_str(), "r")), "<null>");
    EXPECT_NE(logText().find("HMI_FOPEN Error File name is too long: [" + over + "]\n"), std::string::npos);
}

TEST_F(PathsTest, HmiFopenTracesItsTriesAboveLevelTwo) {
    folders("HMI", "web");
    // The traces appear from level 3 on. missing.htm is in neither folder, so the log shows the
    // failed first try followed by the failed try in the alternative folder.
    VARN_setDebugLevel(3);
    EXPECT_EQ(HMI_FOPEN("missing.htm", "r"), nullptr);
    EXPECT_TRUE(inOrder(logText(), {"HMI_FOPEN(missing.htm)\n", "HMI_FOPEN(missing.htm) ABS_FOPEN failed so try altPath\n",
                                    "==>>> HMI_FOPEN ABS_FOPEN failed for altPath[" + app_ + "web/missing.htm]\n"}));
}

TEST_F(PathsTest, ConfigurationFolderIsTheUserTablesOnlyRoad) {
    folders("HMI", "");
    put("HMI/KorvidAlrTrd/Config/TXFS_PPO_List.txt", "users");
    put("HMI/KorvidAlrTrd/Config/VarnCfg.csv", "drivers");
    // This file lies one level above Config but still below the HMI folder. Its refusal through
    // \"../x.csv\" shows that the configuration functions are bounded by Config itself.
    put("HMI/KorvidAlrTrd/x.csv", "above config");
    put("HMI/KorvidAlrTrd/Config/http_auth.ini", "secret");
    EXPECT_EQ(contentOf(HMI_ALR_TRD_CONFIG_FOPEN("TXFS_PPO_List.txt", "r")), "users");
    EXPECT_EQ(contentOf(HMI_ALR_TRD_CONFIG_FOPEN("VarnCfg.csv", "r")), "drivers");
    EXPECT_EQ(contentOf(HMI_ALR_TRD_CONFIG_FOPEN("../x.csv", "r")), "<null>");
    // The configuration opener admits the user table but not the other secrets: http_auth.ini is
    // refused here too. The table itself stays closed to HMI_FOPEN, even with its full relative
    // path.
    EXPECT_EQ(contentOf(HMI_ALR_TRD_CONFIG_FOPEN("http_auth.ini", "r")), "<null>");
    EXPECT_EQ(contentOf(HMI_FOPEN("KorvidAlrTrd/Config/TXFS_PPO_List.txt", "r")), "<null>");

    const std::string tooLong(241, 'z'); // 20 + 241 = 261 characters
    EXPECT_EQ(HMI_ALR_TRD_CONFIG_FOPEN(tooLong.c_str(), "w"), nullptr);
    EXPECT_NE(logText().find("HMI_ALR_TRD_CONFIG_FOPEN(" + tooLong + ") file name is too long: \n"),
              std::string::npos);
}

TEST_F(PathsTest, MovingAndRemovingBelowTheFolders) {
    folders("HMI", "");
    put("HMI/KorvidAlrTrd/Config/old.tcr", "dyn");
    // Success is reported differently by the two families: the move functions return 1 and 0 on
    // failure, the remove functions 0 and -1 on failure. Both names are relative to the same
    // folder, Config here and the HMI folder in HMI_MOVE.
    EXPECT_EQ(HMI_ALR_TRD_CONFIG_MOVE("old.tcr", "new.tcr"), 1);
    EXPECT_EQ(readFile(dir_.file("HMI/KorvidAlrTrd/Config/new.tcr")), "dyn");
    EXPECT_EQ(HMI_MOVE("KorvidAlrTrd/Config/new.tcr", "moved.tcr"), 1);
    EXPECT_EQ(readFile(dir_.file("HMI/moved.tcr")), "dyn");
    EXPECT_EQ(HMI_MOVE("missing", "other"), 0);
    EXPECT_EQ(HMI_REMOVE("moved.tcr"), 0);
    EXPECT_FALSE(fileExists(dir_.file("HMI/moved.tcr")));
    // Removing the same file a second time fails, so a missing file is not counted as removed.
    EXPECT_EQ(HMI_REMOVE("moved.tcr"), -1);
    put("HMI/KorvidAlrTrd/Config/DynamicPPOList.tcr", "dyn");
    EXPECT_EQ(HMI_ALR_TRD_CONFIG_REMOVE("DynamicPPOList.tcr"), 0);
    EXPECT_FALSE(fileExists(dir_.file("HMI/KorvidAlrTrd/Config/DynamicPPOList.tcr")));

    // A path that does not fit is a failure, never success.
    const std::string tooLong(260, 'l');
    EXPECT_EQ(HMI_REMOVE(tooLong.c_str()), -1);
    EXPECT_EQ(HMI_ALR_TRD_CONFIG_REMOVE(tooLong.c_str()), -1);
    EXPECT_EQ(HMI_MOVE(tooLong.c_str(), "x"), 0);
    EXPECT_EQ(HMI_MOVE("x", tooLong.c_str()), 0);
    EXPECT_EQ(HMI_ALR_TRD_CONFIG_MOVE(tooLong.c_str(), "x"), 0);
    EXPECT_EQ(HMI_ALR_TRD_CONFIG_MOVE("x", tooLong.c_str()), 0);
    const std::string log = logText();
    // A move from \"x\" would also return 0 because no such file exists, so the return values
    // alone prove little. The logged lines show that the length check was what stopped the calls,
    // for the old and the new name separately.
    EXPECT_TRUE(inOrder(log, {"HMI_REMOVE(" + tooLong + ") file name is too long: \n",
                              "HMI_ALR_TRD_CONFIG_REMOVE(" + tooLong + ") file name is too long: \n",
                              "HMI_MOVE oldfileName is too long: [" + tooLong + "] \n",
                              "HMI_MOVE newfileName is too long: [" + tooLong + "]\n",
                              "HMI_ALR_TRD_CONFIG_MOVE oldfileName is too long: [" + tooLong + "] \n",
                              "HMI_ALR_TRD_CONFIG_MOVE newfileName is too long: [" + tooLong + "] \n"}))
        << log;
    // The functions that take a whole path treat an empty one as a failure, each with its own
    // failure value.
    EXPECT_EQ(ABS_REMOVE(""), -1);
    EXPECT_EQ(ABS_MOVE("", "x"), 0);
    EXPECT_EQ(ABS_FOPEN("", "r"), nullptr);
}

// The fold works on text alone and touches no files. A \"..\" removes the segment before it and
// fails when there is none: \"a/../../x\" goes from depth 1 to 0 and then has nothing left to
// remove. Reaching the folder itself is allowed, so \"sub/..\" folds to an empty name with result
// 1. A leading '/' is refused, while a trailing one is kept.
TEST(PathFolding, WholeSegmentsNeverAboveTheFolder) {
    struct Row {
        const char *name;
        int ok;
        const char *folded;
    } rows[] = {
        {"a/b/../c.htm", 1, "a/c.htm"}, {"a/./b//c", 1, "a/b/c"}, {"a..../x", 1, "a..../x"},
        {"a/b/..", 1, "a"},             {"sub/..", 1, ""},        {"a/", 1, "a/"},
        {"...", 1, "..."},              {"..a/b..", 1, "..a/b.."}, {"..", 0, ""},
        {"../x", 0, ""},                {"a/../../x", 0, ""},      {"/etc/passwd", 0, ""},
        {"", 1, ""},
    };
    for (const Row &row : rows) {
        char out[260];
        EXPECT_EQ(HMI_foldRelativePath(row.name, out, sizeof out), row.ok) << row.name;
        // For refused names the text column is only a filler, so it is compared only on success.
        if (row.ok) {
            EXPECT_STREQ(out, row.folded) << row.name;
        }
    }
    // Four bytes hold three characters and the terminator. \"ab/\" fits, while \"abc/\" needs a
    // fifth byte for its terminator and is refused, as is \"abcd\".
    char small[4];
    EXPECT_EQ(HMI_foldRelativePath("a/b", small, sizeof small), 1);
    EXPECT_STREQ(small, "a/b");
    EXPECT_EQ(HMI_foldRelativePath("ab/", small, sizeof small), 1);
    EXPECT_EQ(HMI_foldRelativePath("abc/", small, sizeof small), 0);
    EXPECT_EQ(HMI_foldRelativePath("abc", small, sizeof small), 1);
    EXPECT_EQ(HMI_foldRelativePath("abcd", small, sizeof small), 0) << "never cut";
    // A refusal empties the buffer, so the \"abc\" of the call before last does not remain in it.
    EXPECT_STREQ(small, "");
}

// Both checks count depth and report 1 once it falls below the start; '/' and '\\' both separate,
// and a leading one adds no depth. The second check decodes the name exactly once: \"a%2F..%5C..\"
// becomes a/..\\.. and goes 1, 0, -1, a climb. \"%252e%252e/x\" becomes \"%2e%2e/x\", which is an
// ordinary segment and no climb.
TEST(PathFolding, ClimbsAboveTheFolderWithEitherSeparator) {
    struct Row {
        const char *name;
        int climbs, climbsDecoded;
    } rows[] = {
        {"..", 1, 1},          {"../x", 1, 1},          {"/../x", 1, 1},           {"a/../../x", 1, 1},
        {"a\\..\\..\\x", 1, 1}, {"a/..\\../x", 1, 1},    {"a/./../..", 1, 1},       {"a//..//..", 1, 1},
        {"a/../x", 0, 0},      {"a/b/../../x", 0, 0},   {"a..../x", 0, 0},         {"..a/b..", 0, 0},
        {"...", 0, 0},         {"", 0, 0},              {"/etc/passwd", 0, 0},     {"%2e%2e/x", 0, 1},
        {"a%2F..%5C..", 0, 1}, {"..%00/x", 0, 0},       {"%252e%252e/x", 0, 0},
    };
    for (const Row &row : rows) {
        EXPECT_EQ(HMI_pathClimbs(row.name), row.climbs) << row.name;
        EXPECT_EQ(HMI_urlPathClimbs(row.name), row.climbsDecoded) << row.name;
    }
    EXPECT_EQ(HMI_pathClimbs(nullptr), 0);
    std::string deep;
    // This makes 9000 characters, far beyond the 260 of a path, to show that the length of a name
    // does not hide its climb.
    for (int i = 0; i < 1000; ++i) deep += "%2e%2e%2f";
    EXPECT_EQ(HMI_urlPathClimbs(deep.c_str()), 1);
    // Two segments down and three up ends at -1, a climb. With two up in the next line it ends at
    // 0, which is none. Both depend on the steps after the 5000-character segment being counted.
    EXPECT_EQ(HMI_urlPathClimbs(("a/" + std::string(5000, 'b') + "/../../../x").c_str()), 1);
    EXPECT_EQ(HMI_urlPathClimbs(("a/" + std::string(5000, 'b') + "/../../x").c_str()), 0);
}

// Unlike the fold for HMI names, this one does not refuse a climb but drops the \"..\", so
// \"a/../../x\" becomes \"x\". An empty segment counts as one to remove, which turns \"a//../x\"
// into \"a/x\". A last \"..\" without a '/' after it stays, as in \"../../..\".
TEST(PathFolding, UrlFoldersKeepTheirOwnFold) {
    struct Row {
        const char *path, *folded;
    } rows[] = {
        {"a/b/../c", "a/c"}, {"../x", "x"},     {"a/../../x", "x"}, {"/a/../x", "/x"},
        {"a//../x", "a/x"},  {"../../..", ".."}, {"abc", "abc"},    {"", ""},
    };
    for (const Row &row : rows) {
        // The fold changes the text in place, so it gets a writable copy of the row.
        char buf[64];
        std::snprintf(buf, sizeof buf, "%s", row.path);
        parseDirTraversal(buf);
        EXPECT_STREQ(buf, row.folded) << row.path;
    }
}

TEST(PathHelpers, SeparatorsCopiesSecretsAndTheProgramFolder) {
    // The size passed is that of the whole array, which tells the function whether a '/' can still
    // be added behind the text.
    char path[261] = "a\\b";
    checkPathSeparators(path, sizeof path);
    EXPECT_STREQ(path, "a/b/");
    char full[4] = "abc";
    checkPathSeparators(full, sizeof full);
    EXPECT_STREQ(full, "abc") << "no room for the '/'";

    char copy[4];
    // The size includes the terminator: four bytes take \"abc\" and the rest is dropped without an
    // error.
    CopyFromTCHAR(copy, "abcdef", sizeof copy);
    EXPECT_STREQ(copy, "abc");

    // The test looks at the last part of the path and ignores case. The .tmp and .corrupt forms of
    // the settings file are covered too, since they can hold the same content.
    for (const char *name : {"http_auth.ini", "x/HTTP_Auth.Ini", "VARNSECRETS.ini", "a/txfs_ppo_list.TXT",
                             "lvwebeditor.xml", "LVWEBEDITORCO.XML", "Pevrix.oem", "sub/lvwebeditor_log.txt",
                             "lvwebeditor.xml.corrupt", "lvwebeditor.xml.tmp", "x/lvwebeditorCo.xml.TMP",
                             "w/demo_webprjcfg.xml", "DEMO_WEBPRJCFG.XML", "w/P.txp", "DEMO.TXP", "P.TxP.tmp",
                             "P_webprjcfg.xml.tmp"})
        EXPECT_EQ(HMI_isSecretFileName(name), 1) << name;
    // Near misses that must stay readable: a further suffix such as .bak, a similar name, or
    // webprjcfg.xml without a project name and underscore in front.
    for (const char *name : {"http_auth.ini.bak", "auth.ini", "TXFS_PPO_List.csv", "", "lvwebeditor.so",
                             "lvwebeditor.xml.bak", "Pevrix.oem.txt", "lvwebeditor_log.txt.1", "webeditorprjlist.xml",
                             "P.txp.bak", "a.txpx", "webprjcfg.xml"})
        EXPECT_EQ(HMI_isSecretFileName(name), 0) << name;
    EXPECT_EQ(HMI_isSecretFileName(nullptr), 0);

    char self[260];
    SYS_GetApplicationPath(self, sizeof self);
    // On Linux /proc/self/exe links to the running program, which gives the expected folder
    // independently of the current directory. The '/' is added because the function returns the
    // folder with one.
    std::string expected = fs::canonical("/proc/self/exe").parent_path().string() + "/";
    EXPECT_EQ(std::string(self), expected);
    // The old content \"zzz\" shows that the function empties the buffer itself when the folder
    // does not fit.
    char tiny[4] = "zzz";
    EXPECT_STREQ(SYS_GetApplicationPath(tiny, sizeof tiny), "") << "a folder that does not fit is not cut";
}

// The real program renames the old dynamic PPO list below its HMI folder at
// start (HMI folder from the default www_root "HMI").
TEST(PathsProgram, StartRenamesTheOldDynamicPpoList) {
    TempDir dir;
    std::string exe = installServer(dir.path());
    fs::create_directories(dir.file("HMI/KorvidAlrTrd/Config"));
    // The old file has to be there before the server is launched, because the renaming is part of
    // its start.
    writeFile(dir.file("HMI/KorvidAlrTrd/Config/BBacnetADS_DynamicPPOList.tcr"), "ppo");
    ServerProcess server(exe, dir.path(), {std::to_string(freePort())});
    // The log is read after the line that ends the start, so the messages of initSettings are
    // already in it and the rename is done.
    ASSERT_TRUE(server.waitForLog("VARN: Started\n", 5000)) << server.log();
    std::string log = server.log();
    EXPECT_NE(log.find("initSettings() renamed BBacnetADS_DynamicPPOList.tcr file to [DynamicPPOList.tcr]\n"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("End of initSettings(): HmiPath '" + dir.path() + "/HMI/'\n"), std::string::npos);
    EXPECT_EQ(readFile(dir.file("HMI/KorvidAlrTrd/Config/DynamicPPOList.tcr")), "ppo");
    EXPECT_FALSE(fileExists(dir.file("HMI/KorvidAlrTrd/Config/BBacnetADS_DynamicPPOList.tcr")));
    server.signal(SIGTERM);
    EXPECT_TRUE(server.wait(5000).exited);
}
