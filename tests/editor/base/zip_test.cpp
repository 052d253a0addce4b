// Zip archives in the RAM disk unpacked into RAM-disk files through the
// zip read whole into memory.
#include "common/lvwebeditor_api.h"
#include "editor/base/logger.h"
#include "editor/base/main.h"
#include "editor/base/miniunz.h"
#include "editor/editor_test_util.h"
#include "editor/zip_maker.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <minizip/zip.h>
#include <string>
#include <utility>
#include <vector>

using namespace std::string_literals;
using lvltest::fakeFile;
using lvltest::fakeHasFile;
using lvltest::fakeSetFile;
using lvltest::InFolder;
using lvltest::makeZip;
using lvltest::ZipEntry;
using srvtest::readFile;
namespace fs = std::filesystem;

namespace {

// Builds exactly 20000 bytes of text that compresses but is not one repeated byte. The numbers run
// 0, 919, 838 and so on, as 7919 % 1000 is 919, and come round again after 1000 items. The loop
// overshoots and the cut at the end gives the exact length.
std::string page20k() {
    std::string page;
    for (int i = 0; page.size() < 20000; ++i) page += "object " + std::to_string(i * 7919 % 1000) + ";";
    return page.substr(0, 20000);
}

class LvlZip : public ::testing::Test {
  protected:
    void SetUp() override { bind(lvltest::fakeRecord()); }
    // Puts the library into a known state on the given record. It resets the RAM disk, so a test
    // that calls it again sets its zip files afterwards. The debug level and log name have to
    // follow the memset, which would clear them.
    void bind(webEditorDllInitInfo record) {
        std::memset(&Pevrix, 0, sizeof Pevrix);
        lvltest::fakeRamDiskReset();
        LVL_InitWebEditorCallBack(&record);
        Pevrix.debug_level = 1;
        std::snprintf(Pevrix.log_file, sizeof Pevrix.log_file, "lvwebeditor_log.txt");
        init_ub = 1;
    }
    // The log file is opened where the test runs; a later test runs elsewhere.
    void TearDown() override {
        log_closeFile();
        init_ub = 0;
    }
    // Closes the log before reading, so that everything written so far is in the file. Without a
    // file the text is empty, which a search for a message simply does not find.
    std::string log() {
        log_closeFile();
        return fs::exists("lvwebeditor_log.txt") ? readFile("lvwebeditor_log.txt") : "";
    }
    // As a member it is built before SetUp and destroyed after TearDown, so the relative log name
    // means the same folder during the whole test.
    InFolder folder_;
};

} // namespace

TEST_F(LvlZip, EntriesBecomeRamDiskFiles) {
    const std::string page = page20k();
    const std::string zip = makeZip({{"p1.vad", page, true}, {"note.txt", "abc", false}});
    fakeSetFile("z.zip", zip);
    // The answer is the number of entries handled. A null prefix leaves the names as they are in
    // the zip.
    EXPECT_EQ(Decompress("z.zip", nullptr, 0, 0, 0), 2);
    EXPECT_EQ(fakeFile("p1.vad"), page);
    EXPECT_EQ(fakeFile("note.txt"), "abc");
    // The prefix goes straight before the entry name with no separator, so p1.vad becomes
    // x_p1.vad.
    EXPECT_EQ(Decompress("z.zip", "x_", 0, 0, 0), 2);
    EXPECT_EQ(fakeFile("x_p1.vad"), page);
    EXPECT_EQ(log().find("unzGoToNextFile"), std::string::npos) << "the end of the list is no failure";
}

TEST_F(LvlZip, LowerCaseAndNamesOfCodesysZips) {
    fakeSetFile("up.zip", makeZip({{"README.TXT", "read me", false}}));
    EXPECT_EQ(Decompress("up.zip", "", 0, 0, 1), 1);
    // The fake RAM disk compares names without case, as the server's does:
    // the name the file was created with shows in the open call.
    bool lowered = false;
    // Only the start of the call is compared, because a recorded open also carries the handle it
    // returned.
    for (const std::string &call : lvltest::fakeCalls()) lowered = lowered || call.find("open readme.txt wb") == 0;
    EXPECT_TRUE(lowered);

    // In this mode the entry must appear as visu.xml and not under its own name, which holds the
    // byte e4. The hex escape ends at the dot, as a dot is no hex digit.
    Pevrix.codesysMode = 2;
    fakeSetFile("visu_xml.zip", makeZip({{"vis\xe4.xml", "<visu/>", true}}));
    EXPECT_EQ(Decompress("visu_xml.zip", nullptr, 0, 0, 0), 1);
    EXPECT_EQ(fakeFile("visu.xml"), "<visu/>");
    EXPECT_FALSE(fakeHasFile("vis\xe4.xml"));
}

TEST_F(LvlZip, NamesThatLeaveTheFolderAreRefused) {
    const std::string long1000(1000, 'n');
    // The good entry stands last, so it is unpacked only if the refused ones before it do not end
    // the loop.
    fakeSetFile("bad.zip", makeZip({{"../e.txt", "e", false},
                                    {"/a", "a", false},
                                    {"d/x", "x", false},
                                    {"a\\b", "b", false},
                                    {long1000, "l", false},
                                    {"ok.txt", "ok", false}}));
    EXPECT_EQ(Decompress("bad.zip", "", 0, 0, 0), 6) << "each counts as handled";
    EXPECT_EQ(fakeFile("ok.txt"), "ok");
    // The bare names are checked too: a refused entry must not turn up with its path cut off.
    for (const char *name : {"../e.txt", "e.txt", "/a", "a", "d/x", "x", "a\\b", "b"})
        EXPECT_FALSE(fakeHasFile(name)) << name;
    const std::string text = log();
    for (const char *name : {"../e.txt", "/a", "d/x", "a\\b"})
        EXPECT_NE(text.find("zlib: error opening "s + name + "\n"), std::string::npos) << name << "\n" << text;
    // A prefix that makes the name too long refuses it rather than cutting it.
    fakeSetFile("ok.zip", makeZip({{"ok.txt", "ok", false}}));
    // The prefix and ok.txt make 254 + 6 = 260 characters. The second name checked below is one
    // character shorter, what a cut to 259 would leave. The entry still counts as handled.
    EXPECT_EQ(Decompress("ok.zip", std::string(254, 'p').c_str(), 0, 0, 0), 1);
    EXPECT_FALSE(fakeHasFile(std::string(254, 'p') + "ok.txt"));
    EXPECT_FALSE(fakeHasFile(std::string(254, 'p') + "ok.tx"));
}

TEST_F(LvlZip, BadZipsUnpackNothing) {
    // Begins with the signature of a zip entry but has no central directory, so opening it must
    // fail.
    fakeSetFile("z.zip", "PK\3\4 this is no zip at all");
    EXPECT_EQ(Decompress("z.zip", nullptr, 0, 0, 0), 0);
    EXPECT_EQ(Decompress("missing.zip", nullptr, 0, 0, 0), 0);
    EXPECT_EQ(Decompress(nullptr, nullptr, 0, 0, 0), 0);
    fakeSetFile("empty.zip", "");
    EXPECT_EQ(Decompress("empty.zip", nullptr, 0, 0, 0), 0);
    // A corrupted entry: its check sum fails, its file is not left behind.
    std::string zip = makeZip({{"c.txt", std::string(100, 'c'), false}});
    // A local header takes 30 bytes and the name c.txt 5, so index 45 is the eleventh byte of the
    // stored data. It changes from c to X while the check sum in the headers stays.
    zip[30 + 5 + 10] = 'X';
    fakeSetFile("crc.zip", zip);
    EXPECT_EQ(Decompress("crc.zip", nullptr, 0, 0, 0), 0);
    EXPECT_FALSE(fakeHasFile("c.txt"));
    const std::string text = log();
    EXPECT_NE(text.find("zlib: error with 'z.zip' in unzOpen\n"), std::string::npos) << text;
    EXPECT_NE(text.find("zlib: error with 'missing.zip' in unzOpen\n"), std::string::npos) << text;
}

namespace {
// The record holds plain function pointers, which cannot carry state, so the real write is kept
// here for shortWrite.
int (*g_realWrite)(const void *, int, int, int);
// A RAM disk that takes at most 1000 bytes a write.
int shortWrite(const void *buffer, int size, int count, int handle) {
    // Returns the real count, so a caller asking for more than 1000 sees fewer than it asked for.
    return g_realWrite(buffer, size, count > 1000 ? 1000 : count, handle);
}
} // namespace

TEST_F(LvlZip, AWriteTakenShortEndsTheZipAndDeletesItsFile) {
    webEditorDllInitInfo record = lvltest::fakeRecord();
    // Saved before the field is replaced; the other way round shortWrite would call itself without
    // end.
    g_realWrite = record.LVL_SCADASRVR_RA_fileWrite;
    record.LVL_SCADASRVR_RA_fileWrite = shortWrite;
    bind(record);
    fakeSetFile("z.zip", makeZip({{"small.txt", "abc", false}, {"big.vad", page20k(), true}, {"n.txt", "n", false}}));
    // Only small.txt counts: big.vad fails at its first write above 1000 bytes, and n.txt behind
    // it is never reached.
    EXPECT_EQ(Decompress("z.zip", nullptr, 0, 0, 0), 1);
    EXPECT_EQ(fakeFile("small.txt"), "abc");
    EXPECT_FALSE(fakeHasFile("big.vad"));
    EXPECT_FALSE(fakeHasFile("n.txt"));
    EXPECT_NE(log().find("zlib: error in writing extracted file\n"), std::string::npos);
}

namespace {
// The server gives files of its HMI folder the handles 1 to 31: a record
// whose reads answer with such handles.
webEditorDllInitInfo g_ram;
constexpr int kHmiShift = 31;
// Moves only handles of files opened for reading, 32 becoming 1. Failed opens and files opened for
// writing keep their value, so the write function needs no wrapper.
int hmiOpen(const char *name, const char *mode) {
    const int handle = g_ram.LVL_SCADASRVR_RA_fileOpen(name, mode);
    return mode != nullptr && mode[0] == 'r' && handle > kHmiShift ? handle - kHmiShift : handle;
}
// The way back for hmiOpen: 1 becomes 32 and 31 becomes 62. Other values pass unchanged, so
// hmiClose serves written files as well. The pair fits fake handles 32 to 62.
int fromHmi(int handle) { return handle >= 1 && handle <= kHmiShift ? handle + kHmiShift : handle; }
int hmiSize(int handle) { return g_ram.LVL_SCADASRVR_RA_fileSize(fromHmi(handle)); }
int hmiRead(void *buffer, int size, int count, int handle) {
    return g_ram.LVL_SCADASRVR_RA_fileRead(buffer, size, count, fromHmi(handle));
}
int hmiClose(int handle) { return g_ram.LVL_SCADASRVR_RA_fileClose(fromHmi(handle)); }
} // namespace

TEST_F(LvlZip, AZipOfTheHmiFolderUnpacks) {
    // The wrappers call through g_ram, so it keeps the untouched functions while only the copy
    // gets the replacements.
    g_ram = lvltest::fakeRecord();
    webEditorDllInitInfo record = g_ram;
    record.LVL_SCADASRVR_RA_fileOpen = hmiOpen;
    record.LVL_SCADASRVR_RA_fileSize = hmiSize;
    record.LVL_SCADASRVR_RA_fileRead = hmiRead;
    record.LVL_SCADASRVR_RA_fileClose = hmiClose;
    bind(record);
    fakeSetFile("pages.zip", makeZip({{"p1.vad", page20k(), true}, {"note.txt", "abc", false}}));
    EXPECT_EQ(Decompress("pages.zip", nullptr, 0, 0, 0), 2);
    EXPECT_EQ(fakeFile("p1.vad"), page20k());
    EXPECT_EQ(fakeFile("note.txt"), "abc");
    bool small = false;
    // The fake records its own handle before hmiOpen shifts it, so 32 here means that the library
    // was given 1.
    for (const std::string &call : lvltest::fakeCalls()) small = small || call == "open pages.zip rb = 32";
    EXPECT_TRUE(small) << "the zip was read through handle 1";
}

TEST_F(LvlZip, ExportCopiesEachEntry) {
    fs::create_directories("export");
    Pevrix.export_en = 1;
    // The path is absolute and ends in a slash. The copies land on the real disk, which is why
    // readFile and not fakeFile checks them.
    std::snprintf(Pevrix.export_path, sizeof Pevrix.export_path, "%s/export/", fs::current_path().c_str());
    fakeSetFile("z.zip", makeZip({{"p1.vad", "vad", true}, {"note.txt", "abc", false}}));
    EXPECT_EQ(Decompress("z.zip", nullptr, 0, 0, 0), 2);
    EXPECT_EQ(readFile("export/p1.vad"), "vad");
    EXPECT_EQ(readFile("export/note.txt"), "abc");
}

TEST_F(LvlZip, ManyEntriesAndALargeZip) {
    std::vector<ZipEntry> entries;
    // Each file holds its own number, so the check on f1999.txt shows that the last entry got its
    // own content.
    for (int i = 0; i < 2000; ++i) entries.push_back({"f" + std::to_string(i) + ".txt", std::to_string(i), false});
    fakeSetFile("many.zip", makeZip(entries));
    EXPECT_EQ(Decompress("many.zip", nullptr, 0, 0, 0), 2000);
    EXPECT_EQ(fakeFile("f1999.txt"), "1999");
    // Above the RAM disk's own size the zip is not taken.
    fakeSetFile("huge.zip", std::string(MINIUNZ_MAX_ZIP_SIZE + 1, 'z'));
    EXPECT_EQ(Decompress("huge.zip", nullptr, 0, 0, 0), 0);
    EXPECT_NE(log().find("zlib: error with 'huge.zip' in unzOpen\n"), std::string::npos);
}
