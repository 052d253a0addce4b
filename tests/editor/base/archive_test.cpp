// The ".txp" project archive: its bytes, extraction and its refusals, and
// the archive of a project's working files.
#include "common/lvwebeditor_api.h"
#include "editor/base/extract_archive.h"
#include "editor/base/logger.h"
#include "editor/base/lvfiles.h"
#include "editor/base/main.h"
#include "editor/editor_test_util.h"
#include "editor/runtime/container.h"
#include "editor/webeditor/webeditor_dataserv.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

using namespace std::string_literals;
using lvltest::InFolder;
using srvtest::readFile;
using srvtest::writeFile;
namespace fs = std::filesystem;

namespace {

// Highest byte first, as the archive stores its numbers: 1 becomes 00 00 00 01. The braces build a
// string of exactly four characters, zeros included.
std::string u32(uint32_t v) {
    return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8), static_cast<char>(v)};
}

// An entry is the name, a NUL, the data size and the data. For "a.txt" and "abc" that is 5 + 1 + 4
// + 3 = 13 bytes.
std::string entry(const std::string &name, const std::string &data) {
    return name + '\0' + u32(static_cast<uint32_t>(data.size())) + data;
}

// The entries of an archive, read independently of the library.
std::vector<std::pair<std::string, std::string>> entriesOf(const std::string &archive, uint32_t *count) {
    std::vector<std::pair<std::string, std::string>> out;
    // Each byte goes through unsigned char first; a plain char of 0x80 or more could be negative
    // and spread its sign over the higher bits.
    auto u = [&](size_t at) {
        return static_cast<uint32_t>(static_cast<unsigned char>(archive[at])) << 24 |
               static_cast<uint32_t>(static_cast<unsigned char>(archive[at + 1])) << 16 |
               static_cast<uint32_t>(static_cast<unsigned char>(archive[at + 2])) << 8 |
               static_cast<unsigned char>(archive[at + 3]);
    };
    if (archive.size() < 4) return out;
    *count = u(0);
    size_t at = 4;
    while (at < archive.size()) {
        const size_t end = archive.find('\0', at);
        // The data starts at end + 5, after the NUL and the four size bytes, so that many must be
        // present before the size is read.
        if (end == std::string::npos || end + 5 > archive.size()) break;
        const uint32_t size = u(end + 1);
        if (end + 5 + size > archive.size()) break;
        out.emplace_back(archive.substr(at, end - at), archive.substr(end + 5, size));
        at = end + 5 + size;
    }
    return out;
}

// The settings, messages and RAM disk are global, so each test starts from cleared ones. folder_
// is a member and thus exists before SetUp and until after TearDown.
class LvlArchive : public ::testing::Test {
  protected:
    void SetUp() override {
        // Zeroing the whole structure also switches off what an earlier test may have set, such as
        // the debug level.
        std::memset(&Pevrix, 0, sizeof Pevrix);
        std::snprintf(Pevrix.webeditor_workingrelpath, sizeof Pevrix.webeditor_workingrelpath, "work");
        fs::create_directories("work");
        lvltest::fakeRamDiskReset();
        webEditorDllInitInfo record = lvltest::fakeRecord();
        LVL_InitWebEditorCallBack(&record);
    }
    void TearDown() override {
        // A refusal may leave its message in these globals, where the next test would find it.
        MessageBoxCO[0] = '\0';
        clearMessageNr();
    }
    static std::string work(const std::string &name) { return "work/" + name; }
    InFolder folder_;
};

} // namespace

// The header of 4 bytes and the entry of 13 make the seventeen. The second extraction passes "sub"
// without a slash, and the file must land inside that folder.
TEST_F(LvlArchive, OneFileExtractsFromItsSeventeenBytes) {
    const std::string archive = u32(1) + entry("a.txt", "abc");
    EXPECT_EQ(lvltest::hexOf(archive), "00000001612e7478740000000003616263");
    writeFile(work("a.txp"), archive);
    EXPECT_EQ(checkArchive("a.txp"), 1);
    EXPECT_EQ(extractArchive("a.txp", ""), 1);
    EXPECT_EQ(readFile(work("a.txt")), "abc");
    fs::create_directories(work("sub"));
    EXPECT_EQ(extractArchive("a.txp", "sub"), 1) << "a folder gets its '/'";
    EXPECT_EQ(readFile(work("sub/a.txt")), "abc");
}

TEST_F(LvlArchive, ExtractionResultsByTable) {
    // The longest name whose path in the working folder opens (a file
    // system names no file of more than 255 bytes), and one byte more.
    const size_t fit = std::min<size_t>(255, 258 - std::strlen(AppPath) - std::strlen("work/"));
    const std::string nameFit(fit, 'n');
    const std::string nameOver(fit + 1, 'n');
    const std::string name259(259, 'n');
    const std::string name260(260, 'n');
    // extractArchive gives the number of files or a negative code, and checkArchive looks at the
    // archive without extracting. They differ on purpose: a path too long to open is still a
    // well-formed entry, so the check gives 1 and the extraction -5. With count 2 and one entry,
    // the first file is already written when the extraction fails, and it stays.
    struct Row {
        const char *what;
        std::string archive;
        int extract;
        int check;
        std::vector<std::string> present; // after the extraction
    } rows[] = {
        {"count 0", u32(0), 0, -6, {}},
        {"count 2, one entry", u32(2) + entry("a.txt", "abc"), -5, -7, {"a.txt"}},
        {"the longest name that fits", u32(1) + entry(nameFit, "x"), 1, 1, {nameFit}},
        {"a path one byte too long", u32(1) + entry(nameOver, "x"), -5, 1, {}},
        // The format holds 259 characters; no file system here names a file so long.
        {"a 259-byte name", u32(1) + entry(name259, "x"), -5, 1, {}},
        {"a 260-byte name", u32(1) + entry(name260, "x"), -5, -7, {}},
        {"climbing", u32(1) + entry("../evil.txt", "x"), -5, -7, {}},
        {"absolute", u32(1) + entry("/abs", "x"), -5, -7, {}},
        {"a folder", u32(1) + entry("d/x", "x"), -5, -7, {}},
        {"a backslash", u32(1) + entry("d\\x", "x"), -5, -7, {}},
        {"empty name", u32(1) + entry("", "x"), -5, -7, {}},
        {"data cut short", u32(1) + entry("a.txt", "abcdef").substr(0, 13), -5, -7, {}},
        {"size 0xFFFFFFFF", u32(1) + "a.txt"s + '\0' + u32(0xFFFFFFFF) + "abc", -5, -7, {}},
        {"name without NUL", u32(1) + "a.txt", -5, -7, {}},
        {"empty data", u32(1) + entry("e.txt", ""), 1, 1, {"e.txt"}},
        {"3 bytes", "\0\0\1"s, -4, -4, {}},
        {"count 0x80000000", u32(0x80000000) + entry("a.txt", "abc"), -4, -4, {}},
    };
    // The folder is rebuilt for each row so that files of the row before cannot show up in
    // present. It contains "d", so "d/x" is refused for its name and not for a missing folder.
    for (const Row &row : rows) {
        fs::remove_all("work");
        fs::create_directories("work/d");
        writeFile(work("t.txp"), row.archive);
        EXPECT_EQ(checkArchive("t.txp"), row.check) << row.what;
        EXPECT_EQ(extractArchive("t.txp", ""), row.extract) << row.what;
        // No row expects more than one file, so the unspecified order of the directory iterator
        // does not matter. The archive itself is left out of the list.
        std::vector<std::string> present;
        for (const auto &file : fs::recursive_directory_iterator("work"))
            if (file.is_regular_file() && file.path().filename() != "t.txp")
                present.push_back(file.path().lexically_relative("work").string());
        EXPECT_EQ(present, row.present) << row.what;
        // From "work", the name "../evil.txt" would lead here, outside the folder searched above.
        EXPECT_FALSE(fs::exists("evil.txt")) << row.what;
    }
    // A missing archive gives -3, while a null or empty argument gives -2. t.txp is still there
    // from the last row, so the null folder alone causes that refusal.
    EXPECT_EQ(extractArchive("missing.txp", ""), -3);
    EXPECT_EQ(checkArchive("missing.txp"), -3);
    EXPECT_EQ(extractArchive(nullptr, ""), -2);
    EXPECT_EQ(extractArchive("t.txp", nullptr), -2);
    EXPECT_EQ(checkArchive(""), -2);
}

namespace {

// Files every project archive carries under the same name, whatever the project is called.
const char *const kFixed[] = {"hmi_min.js", "jquery.js",  "lang1.csv",  "lang2.csv",
                              "lang3.csv",  "lang4.csv",  "MsgBox.vad", "hmi_worker.js"};

// A working folder with a project "P" of two pages, a server configuration
// and a graphic; placeholders stand for the browser scripts.
class LvlProjectArchive : public LvlArchive {
  protected:
    // The base SetUp comes first because it creates the "work" folder written to here. Some
    // contents contain NUL or high bytes, so a text-mode or C-string copy would be noticed. v1.vad
    // has a converted v1_vad.svg beside it and v2.vad has none.
    void SetUp() override {
        LvlArchive::SetUp();
        files_ = {{"P_webprjcfg.xml", "<cfg/>\n"}, {"P.tcr", "#!-- tcr\n"}, {"P.itq", "itq"},
                  {"P_itq.js", "// itq\n"},       {"VarnCfg.csv", "drv;1\n"},  {"v1.vad", "\x69\x10vad1"s},
                  {"v1_vad.svg", "<svg/>"},       {"v2.vad", "\0\1\2\3"s},     {"g.png", "\x89PNG\r\n"s}};
        for (const char *name : kFixed) files_.emplace_back(name, "placeholder of "s + name);
        for (const auto &[name, content] : files_) writeFile(work(name), content);
        std::memset(&cfg_, 0, sizeof cfg_);
        std::snprintf(cfg_.scada.fileName, sizeof cfg_.scada.fileName, "VarnCfg.csv");
        std::snprintf(cfg_.files[0], sizeof cfg_.files[0], "v1.vad");
        std::snprintf(cfg_.files[1], sizeof cfg_.files[1], "v2.vad");
        cfg_.nrOfFiles = 2;
        std::snprintf(graphics_[0], sizeof graphics_[0], "g.png");
        // This global name adds a page to the archive when it is set, so it is emptied to keep the
        // count at 17.
        webeditorGenerateHtmlFileName[0] = '\0';
    }
    // An unknown name gives "(none)" instead of an empty string, so it cannot match an empty file
    // by accident.
    std::string content(const std::string &name) const {
        for (const auto &[n, c] : files_)
            if (n == name) return c;
        return "(none)";
    }
    std::vector<std::pair<std::string, std::string>> files_;
    WebEditorPrjCfg cfg_;
    char graphics_[2][256] = {};
};

} // namespace

// The 17 are four files named after the project, eight fixed ones, the server configuration,
// v1.vad with its SVG, v2.vad and one graphic. The absent v2_vad.svg is not counted as a failure.
TEST_F(LvlProjectArchive, EntriesInTheirOrderExtractByteForByte) {
    ASSERT_EQ(createWebEditorPrjListArchive("P", &cfg_, graphics_, 1), 17);
    uint32_t count = 0;
    const auto entries = entriesOf(readFile(work("P.txp")), &count);
    EXPECT_EQ(count, 17u);
    const std::vector<std::string> order = {
        "P_webprjcfg.xml", "hmi_min.js", "jquery.js",     "lang1.csv",   "lang2.csv",  "lang3.csv",
        "lang4.csv",       "P.tcr",      "P.itq",         "P_itq.js",    "MsgBox.vad", "hmi_worker.js",
        "VarnCfg.csv",     "v1.vad",     "v1_vad.svg",    "v2.vad",      "g.png"};
    ASSERT_EQ(entries.size(), order.size());
    for (size_t i = 0; i < order.size(); ++i) {
        EXPECT_EQ(entries[i].first, order[i]);
        EXPECT_EQ(entries[i].second, content(order[i])) << order[i];
    }
    // The archive is built under this temporary name, which must be gone once it has succeeded,
    // and the result must not be readable by other users.
    EXPECT_FALSE(fs::exists(work("P.txp.tmp")));
    EXPECT_EQ((fs::status(work("P.txp")).permissions() & fs::perms::others_read), fs::perms::none);

    // A fresh folder receives every file as it was.
    fs::create_directories("work/fresh");
    EXPECT_EQ(extractArchive("P.txp", "fresh"), 17);
    for (const std::string &name : order) EXPECT_EQ(readFile(work("fresh/" + name)), content(name)) << name;

    // The generated applet page joins after the fixed files when it exists.
    std::snprintf(webeditorGenerateHtmlFileName, sizeof webeditorGenerateHtmlFileName, "entry.html");
    writeFile(work("entry.html"), "<html/>");
    ASSERT_EQ(createWebEditorPrjListArchive("P", &cfg_, graphics_, 1), 18);
    // Index 12 follows the twelve entries up to hmi_worker.js and held VarnCfg.csv before, so the
    // page pushes the rest back by one.
    EXPECT_EQ(entriesOf(readFile(work("P.txp")), &count)[12].first, "entry.html");
}

// Two files are missing, the removed lang3.csv and the listed a.vd, which gives the "[2]" in the
// log. The return value is 0, yet an archive of the other 16 is written, and its header must say
// 16, not 17 or 18, for the extraction to succeed.
TEST_F(LvlProjectArchive, MissingFilesCountAsFailures) {
    // The debug level, the log file name and init_ub are set so that the message is written to a
    // file. init_ub goes back to 0 by hand, since TearDown does not touch it.
    Pevrix.debug_level = 1;
    std::snprintf(Pevrix.log_file, sizeof Pevrix.log_file, "lvwebeditor_log.txt");
    init_ub = 1;
    fs::remove(work("lang3.csv"));
    std::snprintf(cfg_.files[2], sizeof cfg_.files[2], "a.vd");
    cfg_.nrOfFiles = 3;
    EXPECT_EQ(createWebEditorPrjListArchive("P", &cfg_, graphics_, 1), 0);
    log_closeFile();
    init_ub = 0;
    const std::string log = readFile("lvwebeditor_log.txt");
    EXPECT_NE(log.find("!! createWebEditorPrjListArchive [2] Error occured during serialise archive\n"),
              std::string::npos)
        << log;
    uint32_t count = 0;
    EXPECT_EQ(entriesOf(readFile(work("P.txp")), &count).size(), 16u);
    EXPECT_EQ(count, 16u);
    EXPECT_EQ(extractArchive("P.txp", ""), 16) << "the archive holds what it counts";
}

// A folder under the temporary name keeps it from being opened for writing, so creation fails
// before the existing archive is replaced. Empty, null and overlong project names, and those that
// lead to another folder, give the same -1.
TEST_F(LvlProjectArchive, AnArchiveThatCannotBeWrittenKeepsTheOldOne) {
    writeFile(work("P.txp"), "old");
    fs::create_directories(work("P.txp.tmp"));
    EXPECT_EQ(createWebEditorPrjListArchive("P", &cfg_, graphics_, 1), -1);
    EXPECT_EQ(readFile(work("P.txp")), "old");
    const std::string tooLong(256, 'p');
    for (const char *project : {"", "a/b", "..", tooLong.c_str()})
        EXPECT_EQ(createWebEditorPrjListArchive(project, &cfg_, graphics_, 1), -1) << project;
    EXPECT_EQ(createWebEditorPrjListArchive(nullptr, &cfg_, graphics_, 1), -1);
}
