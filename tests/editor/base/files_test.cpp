// The library's files in-process: openers and their folders, copies into
// the RAM disk, local handles and streams, the RAM-disk front end, the file
// API by handle range, and export names; an in-memory RAM disk behind the
// record.
#include "common/codepage.h"
#include "common/stringcmp.h"
#include "common/lvwebeditor_api.h"
#include "editor/base/file_bis.h"
#include "editor/base/fileif_hd.h"
#include "editor/base/korvidlink.h"
#include "editor/base/logger.h"
#include "editor/base/lvfiles.h"
#include "editor/base/main.h"
#include "editor/base/ramdisk.h"
#include "editor/editor_test_util.h"
#include "editor/runtime/container.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

using namespace std::string_literals;
using lvltest::fakeCalls;
using lvltest::fakeFile;
using lvltest::fakeHasFile;
using lvltest::fakeSetFile;
using lvltest::InFolder;
using srvtest::CaptureFd;
using srvtest::countOf;
using srvtest::readFile;
using srvtest::writeFile;

namespace {

// Checks the file layer at its edges: which names the openers accept, what a cut path or a short
// copy leaves behind, which handle numbers are given out and what bad ones do. Each test works in
// a folder of its own, with a record whose callbacks lead to an in-memory RAM disk, so it can seed
// files, swap single callbacks and look at the calls made. Callbacks are changed in mid-test
// through bind(), which also clears Pevrix and the RAM disk, so settings and seeded files belong
// after it.
class LvlFiles : public ::testing::Test {
  protected:
    void SetUp() override { bind(lvltest::fakeRecord()); }
    void TearDown() override {
        webEditorDllInitInfo none;
        std::memset(&none, 0, sizeof none);
        LVL_InitWebEditorCallBack(&none);
        // The errors of these cases are not for the message box of later ones.
        MessageBoxCO[0] = '\0';
        clearMessageNr();
    }
    // Clears first and binds last, so that what the init call sets up is not wiped again. The
    // record comes by value: a test can keep its own, change one callback and bind it once more.
    void bind(webEditorDllInitInfo record) {
        std::memset(&Pevrix, 0, sizeof Pevrix);
        lvltest::fakeRamDiskReset();
        LVL_InitWebEditorCallBack(&record);
    }
    InFolder folder_;
};

// Takes the stream over and closes it, so a check on an opener leaves no file open; the caller
// must not use the pointer afterwards.
bool opens(FILE *file) {
    if (file == nullptr) return false;
    std::fclose(file);
    return true;
}

} // namespace

TEST_F(LvlFiles, OpenersStayBelowTheirFolder) {
    std::filesystem::create_directories("a");
    writeFile("b.txt", "b");
    writeFile("a/b.txt", "ab");
    // The two files begin with different letters, so the character read tells which one was
    // opened: 'b' through the folder and back out, 'a' through the backslash.
    FILE *file = APP_FOPEN("a/../b.txt", "r");
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(std::fgetc(file), 'b');
    std::fclose(file);
    file = APP_FOPEN("a\\b.txt", "r");
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(std::fgetc(file), 'a');
    std::fclose(file);
    // Refused alike by the three openers and the existence check: names that climb out of the
    // folder, absolute names with either slash, the empty name, and "a/..", which ends at the
    // folder itself.
    for (const char *name : {"../x", "/etc/hostname", "a/../../x", "\\etc\\hostname", "", "a/.."}) {
        EXPECT_FALSE(opens(APP_FOPEN(name, "r"))) << name;
        EXPECT_FALSE(opens(HMI_FOPEN(name, "r"))) << name;
        EXPECT_FALSE(opens(LV_FOPEN(name, "r"))) << name;
        EXPECT_EQ(CACHE_FEXIST(name), 0) << name;
    }
    EXPECT_EQ(CACHE_FEXIST("a/../b.txt"), 1);
    const std::string at258 = std::string(258 - 4, 'n') + ".txt";
    const std::string at259 = std::string(259 - 4, 'n') + ".txt";
    // One folder of 200 characters so no element is above the system's limit.
    const std::string longFolder(200, 'd');
    std::filesystem::create_directories(longFolder);
    // The 201 is the folder's 200 characters and the slash, the 4 is ".txt". With 53 letters
    // between them the name has 201 + 53 + 4 = 258 characters, the longest that opens here; the
    // next one has 259.
    const std::string in258 = longFolder + "/" + std::string(258 - 201 - 4, 'n') + ".txt";
    const std::string in259 = longFolder + "/" + std::string(259 - 201 - 4, 'n') + ".txt";
    writeFile(in258, "x");
    // Both files exist, so the refusal of the longer name below cannot come from a missing file.
    writeFile(in259, "x");
    EXPECT_TRUE(opens(APP_FOPEN(in258.c_str(), "r")));
    EXPECT_FALSE(opens(APP_FOPEN(in259.c_str(), "r"))) << "259 characters open nothing";
    EXPECT_FALSE(opens(APP_FOPEN(at259.c_str(), "w")));
    (void)at258;
}

TEST_F(LvlFiles, SharedFoldersTakeAbsoluteNamesWithoutLinks) {
    const std::string shared = folder_.path() + "/E/";
    std::filesystem::create_directories(shared);
    // With the export folder set to an absolute path, absolute names below it are accepted;
    // /etc/x, which lies outside, is still refused.
    std::snprintf(Pevrix.export_path, sizeof Pevrix.export_path, "%s", shared.c_str());
    FILE *file = LV_FOPEN((shared + "x.txt").c_str(), "w");
    ASSERT_NE(file, nullptr);
    std::fclose(file);
    struct stat st = {};
    ASSERT_EQ(stat((shared + "x.txt").c_str(), &st), 0);
    // A new file is for its owner alone: read and write, with no rights for group or others.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    writeFile("target.txt", "keep");
    ASSERT_EQ(symlink((folder_.path() + "/target.txt").c_str(), (shared + "link.txt").c_str()), 0);
    // The link lies inside the shared folder but leads out of it. Opening with "w" would empty the
    // target before anything is written, so the target's text is checked as well as the refusal.
    EXPECT_FALSE(opens(LV_FOPEN((shared + "link.txt").c_str(), "w"))) << "not through a planted link";
    EXPECT_EQ(readFile("target.txt"), "keep");
    EXPECT_FALSE(opens(LV_FOPEN("/etc/x", "w")));
    EXPECT_FALSE(opens(LV_FOPEN((shared + "../target.txt").c_str(), "r"))) << "no climb out of the folder";
}

TEST_F(LvlFiles, PathsAreJoinedWholeOrNotAtAll) {
    char path[16];
    struct Row {
        const char *folder, *name, *extension, *result;
        int whole;
    } rows[] = {{"a", "b", "vad", "a/b.vad", 1}, {"a/", "b", ".vad", "a/b.vad", 1}, {"", "b", "vad", "b.vad", 1},
                {"a\\", "b", "", "a\\b", 1},   {"abcdefgh", "ijklmn", "vad", "abcdefgh/ijklmn", 0}};
    // No separator is added behind a folder that ends in a slash or backslash, and no second dot
    // before ".vad". In the last row "abcdefgh/ijklmn" and its terminator fill the 16 bytes, so
    // the extension is left off and the answer is 0.
    for (const Row &row : rows) {
        EXPECT_EQ(Korvid_makePathSimple(path, sizeof path, row.folder, row.name, row.extension), row.whole) << row.name;
        EXPECT_STREQ(path, row.result);
    }
}

// The room rules at the edge of the buffer: the separator needs the
// folder's length below size - 2, the dot two free bytes; whatever is cut,
// the answer is 0 and the text ends within the buffer.
TEST_F(LvlFiles, PathJoinsAtTheEdgeOfTheBuffer) {
    struct Row {
        int size;
        const char *folder, *name, *extension, *result;
        int whole;
    } rows[] = {
        {8, "abcde", "f", "", "abcde/f", 1},     // exactly fits
        {7, "abcde", "f", "", "abcdef", 0},      // folder length = size - 2: no separator
        {7, "abcd", "e", "", "abcd/e", 1},
        {6, "ab", "cd", "x", "ab/cd", 0},        // no room for the dot
        {7, "ab", "cd", "x", "ab/cdx", 0},       // no room for dot and extension: a cut
        {8, "ab", "cd", "x", "ab/cd.x", 1},
        {8, "ab", "cd", ".xy", "ab/cd.x", 0},    // an extension with its dot is cut too
        {1, "a", "b", "c", "", 0},               // room for the terminator only
        {4, "", "", "", "", 1},                  // nothing to join
        {4, "", "", ".", ".", 1},
        {4, "a/", "", "", "a/", 1},
    };
    // Traced for the separator: folder length 5 is not below 7 - 2, so size 7 gives "abcdef"
    // without a slash. For the dot: "ab/cd" and its terminator take 6 bytes, so size 8 leaves two
    // and gives "ab/cd.x", while size 7 leaves one and gives "ab/cdx".
    for (const Row &row : rows) {
        char path[16];
        // The fill marks all 16 bytes, so the loop below notices a write at or behind row.size
        // that would still lie within the array.
        std::memset(path, '#', sizeof path);
        EXPECT_EQ(Korvid_makePathSimple(path, row.size, row.folder, row.name, row.extension), row.whole)
            << row.size << " " << row.folder << " " << row.name;
        EXPECT_STREQ(path, row.result) << row.size << " " << row.folder << " " << row.name;
        for (size_t i = static_cast<size_t>(row.size); i < sizeof path; ++i) EXPECT_EQ(path[i], '#') << row.size;
    }
    char kept[8] = "kept";
    EXPECT_EQ(Korvid_makePathSimple(kept, sizeof kept, nullptr, "b", ""), 0);
    EXPECT_EQ(Korvid_makePathSimple(kept, sizeof kept, "a", nullptr, ""), 0);
    EXPECT_EQ(Korvid_makePathSimple(kept, sizeof kept, "a", "b", nullptr), 0);
    // A size of 0 is treated like a missing argument, since not even the terminator would fit.
    EXPECT_EQ(Korvid_makePathSimple(kept, 0, "a", "b", ""), 0);
    EXPECT_EQ(Korvid_makePathSimple(nullptr, 8, "a", "b", ""), 0);
    EXPECT_STREQ(kept, "kept") << "a missing argument leaves the result untouched";
}

TEST_F(LvlFiles, BufferedStreamsReadSkipAndSeek) {
    std::string bytes;
    // The 260 bytes run through each value from 0 to 255 and then 0 to 3, so zero bytes and 0xFF
    // have to come through. They are fewer than the 300 asked for, so the read comes back short.
    for (int i = 0; i < 260; ++i) bytes += static_cast<char>(i);
    writeFile("f.bin", bytes);
    FILE *file = std::fopen("f.bin", "rb");
    FBIS_Stream stream;
    FBIS_open(&stream, file);
    char buffer[300];
    EXPECT_EQ(FBIS_read(&stream, buffer, 300), 260);
    EXPECT_EQ(std::memcmp(buffer, bytes.data(), 260), 0);
    EXPECT_EQ(FBIS_getChar(&stream), -1);
    std::rewind(file);
    // Rewinding the file alone would leave the stream at its old end, so it is opened again on the
    // same file.
    FBIS_open(&stream, file);
    // A null buffer skips: 10 bytes here and 5 more by the relative seek, so the next byte has the
    // value 15 and the position behind it is 16.
    EXPECT_EQ(FBIS_read(&stream, nullptr, 10), 10);
    EXPECT_EQ(FBIS_fseek(&stream, 5, SEEK_CUR), 0);
    EXPECT_EQ(FBIS_getChar(&stream), 15);
    EXPECT_EQ(FBIS_ftell(&stream), 16);
    EXPECT_EQ(FBIS_getChar(nullptr), -1);
    std::fclose(file);
}

TEST_F(LvlFiles, LocalHandlesAreOneToFifteen) {
    writeFile("p.txt", "page");
    int handles[15];
    // The lowest free slot is taken each time, so fifteen opens give 1 to 15 and the next one
    // fails.
    for (int &h : handles) h = openFile("p.txt");
    for (int i = 0; i < 15; ++i) EXPECT_EQ(handles[i], i + 1);
    // The message goes to standard output, descriptor 1, which is captured around this one call.
    CaptureFd out(1);
    EXPECT_EQ(openFile("p.txt"), -1);
    EXPECT_NE(out.finish().find("Critical error: No more free file handle!"), std::string::npos);
    EXPECT_EQ(fileSize(3), 4);
    char buffer[8] = {};
    // Eight bytes are asked of a four-byte file; the zeroed buffer supplies the terminator for the
    // comparison.
    EXPECT_EQ(readBuffer(3, buffer, 8), 4);
    EXPECT_STREQ(buffer, "page");
    // 0 and 16 lie directly outside the range on either side; each call has to answer without
    // touching a slot.
    for (int bad : {0, -1, 16, 99}) {
        closeFile(bad);
        EXPECT_EQ(fileSize(bad), 0);
        EXPECT_EQ(readBuffer(bad, buffer, 8), 0);
    }
    for (int h : handles) closeFile(h);
    closeFile(4); // already free
    EXPECT_EQ(openFile("p.txt"), 1);
    closeFile(1);
    EXPECT_EQ(openFile("missing.txt"), -1);
}

// A close of a handle that is not open must neither free a slot in use nor
// close a file twice: the open handles read on where they were, and the
// free slots are given out exactly once each.
TEST_F(LvlFiles, ClosingABadOrFreeLocalHandleChangesNothing) {
    writeFile("a.txt", "abcdefghij");
    writeFile("b.txt", "0123456789");
    ASSERT_EQ(openFile("a.txt"), 1);
    ASSERT_EQ(openFile("b.txt"), 2);
    ASSERT_EQ(openFile("b.txt"), 3);
    closeFile(2);
    ASSERT_EQ(readChar(1), 'a');
    ASSERT_EQ(readChar(3), '0');
    // Index of the next character expected. Both files have given one character above and give one
    // more in each round, so the first round expects 'b' and '1', and eight rounds stay within the
    // ten characters.
    int step = 1;
    // 2 was freed above and comes twice, 15 was never opened, and the last two are the ends of the
    // int range. The smallest is written as a difference because 2147483648 is no int literal.
    for (int bad : {0, -1, 16, 2, 15, 2, -2147483647 - 1, 2147483647}) {
        closeFile(bad);
        EXPECT_EQ(readChar(1), "abcdefghij"[step]) << bad;
        EXPECT_EQ(readChar(3), "0123456789"[step]) << bad;
        EXPECT_EQ(fileSize(1), 10) << bad;
        EXPECT_EQ(fileSize(3), 10) << bad;
        EXPECT_EQ(fileSize(2), 0) << bad;
        EXPECT_EQ(readChar(2), -1) << bad;
        ++step;
    }
    std::string given;
    // Opens until the table is full. Handles 1 and 3 are still in use, so 2 comes first and then 4
    // to 15, each once; a wrong slot freed by a bad close would change this list.
    for (int h; (h = openFile("a.txt")) != -1;) given += std::to_string(h) + " ";
    EXPECT_EQ(given, "2 4 5 6 7 8 9 10 11 12 13 14 15 ");
    for (int h = 1; h <= 15; ++h) closeFile(h);
    EXPECT_EQ(openFile("b.txt"), 1);
    closeFile(1);
}

TEST_F(LvlFiles, CopiesIntoTheRamDiskAreWholeOrGone) {
    writeFile("src.vad", std::string(600, 'p'));
    EXPECT_EQ(SYS_copy_file_to_ramdisk("dst.vad", "src.vad"), 1);
    EXPECT_EQ(fakeFile("dst.vad"), std::string(600, 'p'));
    EXPECT_EQ(SYS_copy_file_to_ramdisk("x.vad", "missing.vad"), 0);
    EXPECT_FALSE(fakeHasFile("x.vad"));

    webEditorDllInitInfo record = lvltest::fakeRecord();
    // Both 0 here and -2 below must count as a failed open, for the file copy and for the built-in
    // pages alike.
    record.LVL_SCADASRVR_RA_fileOpen = [](const char *, const char *) { return 0; };
    bind(record);
    EXPECT_EQ(SYS_copy_file_to_ramdisk("dst.vad", "src.vad"), 0);
    EXPECT_EQ(LV_onLoadingFile("keypad.vad"), 0);
    record.LVL_SCADASRVR_RA_fileOpen = [](const char *, const char *) { return -2; };
    bind(record);
    EXPECT_EQ(SYS_copy_file_to_ramdisk("dst.vad", "src.vad"), 0);
    EXPECT_EQ(LV_onLoadingFile("MsgBox.vad"), 0);

    record = lvltest::fakeRecord();
    // Answers one less than asked, or 0 when asked for a single one, so each write falls short
    // whatever block size the copy uses.
    record.LVL_SCADASRVR_RA_fileWrite = [](const void *, int, int count, int) { return count > 1 ? count - 1 : 0; };
    bind(record);
    // bind() has just emptied the RAM disk, so a dst.vad found after this call could only be the
    // rest of this copy.
    EXPECT_EQ(SYS_copy_file_to_ramdisk("dst.vad", "src.vad"), 0);
    EXPECT_FALSE(fakeHasFile("dst.vad")) << "a short copy is deleted";
    EXPECT_EQ(LV_onLoadingFile("LVLoginForm.vad"), 0);
    EXPECT_FALSE(fakeHasFile("LVLoginForm.vad"));
}

TEST_F(LvlFiles, BuiltInPagesAreTheSixNamesOnly) {
    int length = 0;
    for (const char *name :
         {"MsgBox.vad", "MBox.vad", "keypad.vad", "alphapad.vad", "LVAuthentDlg.vad", "LVLoginForm.vad"}) {
        EXPECT_EQ(LV_onLoadingFile(name), 1) << name;
        const unsigned char *page = LV_getBuiltInPage(name, &length);
        ASSERT_NE(page, nullptr);
        // Compared by the length the lookup gives, because a page is binary data with no
        // terminator to go by.
        EXPECT_EQ(fakeFile(name), std::string(reinterpret_cast<const char *>(page), static_cast<size_t>(length)));
        EXPECT_EQ(page[0], 105);
        EXPECT_EQ(page[length - 2], 0x23);
        EXPECT_EQ(page[length - 1], 0xFF);
    }
    // Names are compared with their case: keypad.vad is built in, KEYPAD.VAD is not.
    EXPECT_EQ(LV_onLoadingFile("KEYPAD.VAD"), 0);
    EXPECT_EQ(LV_onLoadingFile("other.vad"), 0);
    EXPECT_STREQ(LV_loadVadFileDlg(107), "LVLoginForm.vad");
    EXPECT_EQ(LV_loadVadFileDlg(105), nullptr);
}

TEST_F(LvlFiles, TheFrontEndAnswersWithoutALocalTable) {
    EXPECT_EQ(RA_fopen("missing", "r"), 0);
    webEditorDllInitInfo record = lvltest::fakeRecord();
    // Two different refusals, -1 for names beginning with 'a' and -2 for the others; RA_fopen
    // gives its caller 0 for both.
    record.LVL_SCADASRVR_RA_fileOpen = [](const char *name, const char *) { return name[0] == 'a' ? -1 : -2; };
    bind(record);
    EXPECT_EQ(RA_fopen("a", "r"), 0);
    EXPECT_EQ(RA_fopen("b", "r"), 0);
    EXPECT_EQ(RA_fileExists("b"), 0) << "busy";

    // Static, because the callback lambda captures nothing and can reach only such a variable.
    static int closed;
    record = lvltest::fakeRecord();
    // Handle 5 lies below 32, the lowest number the other tests accept for a RAM-disk file. Such
    // an open does not make the name exist on the RAM disk, but the handle still has to be closed,
    // which closed records.
    record.LVL_SCADASRVR_RA_fileOpen = [](const char *, const char *) { return 5; };
    record.LVL_SCADASRVR_RA_fileClose = [](int h) { return closed = h, 0; };
    bind(record);
    closed = 0;
    EXPECT_EQ(RA_fileExists("folder.txt"), 0) << "a file of the server's HMI folder";
    EXPECT_EQ(closed, 5);

    bind(lvltest::fakeRecord());
    fakeSetFile("ram.txt", "r");
    EXPECT_EQ(RA_fileExists("ram.txt"), 1);
    EXPECT_EQ(RA_fileExists("missing.txt"), 0);
    EXPECT_EQ(RA_tell(33), 0);
    EXPECT_EQ(RA_getFileName(40), nullptr);
    EXPECT_EQ(RA_clearIfOutOfMemory(), 0);
}

TEST_F(LvlFiles, ReadingLinesByMarkAndCapacity) {
    CP_init();
    // Gives byte 0x81 no character, so that the row with this byte has to come out as '?'.
    fakeSetFile("cp.txt", "0x81\t0x0000\t# no character\n");
    ASSERT_EQ(CP_loadSrvCodePageFile("cp.txt"), 0);
    struct Row {
        // A std::string and not a char pointer, because the UTF-16 rows hold zero bytes; the s
        // suffix keeps them by taking the literal's full length.
        std::string bytes;
        int size;
        std::string line;
        bool overflow;
    } rows[] = {
        {"123456789\nx", 10, "123456789", true},  {"12345678\nx", 10, "12345678", false},
        {"ab\r\ncd", 10, "ab", false},            {"\xE9\n", 10, "\xC3\xA9", false},
        {"\x81\n", 10, "?", false},               {"\xEF\xBB\xBF\xF0\x9F\x98\x80\n", 10, "\xF0\x9F\x98\x80", false},
        {"\xEF\xBB\xBF" "abcdefgh", 10, "abcdefg", true},
        {"\xFF\xFE\x3D\xD8\x00\xDE\n\x00"s, 10, "\xF0\x9F\x98\x80", false},
        {"\xFF\xFE\x00\xDE\x41\x00"s, 10, "\xEF\xBF\xBD" "A", false},
        {"\xFE\xFF\xD8\x3D\x00\x41\x00"s, 10, "\xEF\xBF\xBD" "A", false},
        {"\xEF\xBB\xBF\xC3", 10, "", false},
    };
    // At size 10, eight unmarked characters pass and nine are kept but reported as an overflow;
    // behind the UTF-8 mark, eight are already cut to seven. In the UTF-16 rows D83D and DE00 join
    // into one character of four bytes, while a lone half becomes EF BF BD and the A behind it is
    // still read.
    for (const Row &row : rows) {
        fakeSetFile("l.txt", row.bytes);
        const int h = Korvid_fileOpen("l.txt", "rt");
        ASSERT_GE(h, 32);
        char buffer[300];
        // The code page is reset for each row and the table loaded for one alone, so its missing
        // character cannot affect the others.
        CP_init();
        if (row.bytes == "\x81\n") CP_loadSrvCodePageFile("cp.txt");
        int end = 0;
        CaptureFd out(1);
        const int n = Korvid_fileReadln(buffer, row.size, h, &end);
        const std::string printed = out.finish();
        EXPECT_EQ(std::string(buffer), row.line) << lvltest::hexOf(row.bytes);
        EXPECT_EQ(n, static_cast<int>(row.line.size()));
        EXPECT_EQ(printed.find("buffer OVF in readln()!") != std::string::npos, row.overflow) << row.line;
        Korvid_fileClose(h);
    }
}

TEST_F(LvlFiles, HandlesOfTwoEncodingsReadInTurns) {
    // The length is given because the text holds zero bytes and would end at the first: two bytes
    // of mark, then A, B and the line feed with two bytes each.
    fakeSetFile("u16.txt", std::string("\xFF\xFE" "A\0B\0\n\0", 8));
    fakeSetFile("raw.txt", "\xE9Z\n");
    const int a = Korvid_fileOpen("u16.txt", "rt");
    const int b = Korvid_fileOpen("raw.txt", "rt");
    // Read in turns, so that decoding state shared between the handles would show. The marked file
    // gives whole characters; the one without a mark gives its bytes as they are, 0xE9 included.
    EXPECT_EQ(Korvid_fileGetc(a), 'A');
    EXPECT_EQ(Korvid_fileGetc(b), 0xE9);
    EXPECT_EQ(Korvid_fileGetc(a), 'B');
    EXPECT_EQ(Korvid_fileGetc(b), 'Z');
    Korvid_fileClose(a);
    Korvid_fileClose(b);
}

TEST_F(LvlFiles, BadHandlesReadNothingAndCloseNothing) {
    // None of these is an open handle; 2050, for one, lies directly behind the two string streams
    // 2048 and 2049.
    for (int h : {0, -5, 64, 1024, 1034, 2050, 9999, 4096}) {
        char buffer[4];
        EXPECT_EQ(Korvid_fileGetc(h), -1) << h;
        // 0 is accepted here as well as -1; the next test asks for exactly -1, with a list that
        // leaves out 4096.
        EXPECT_LE(Korvid_fileRead(buffer, 1, 4, h), 0) << h;
        EXPECT_EQ(Korvid_filePutc('x', h), -1) << h;
        EXPECT_EQ(Korvid_fileSize(h), 0) << h;
        EXPECT_EQ(Korvid_fileClose(h), -1) << h;
    }
    // Joins the recorded calls into one text and counts "close" in it: a close of a bad handle
    // must not be passed on to the server.
    EXPECT_EQ(countOf([] {
                  std::string all;
                  for (const std::string &c : fakeCalls()) all += c + "\n";
                  return all;
              }(),
              "close"),
              0u);
    EXPECT_EQ(Korvid_fileOpen("", "r"), -1);
    // The empty name is refused before the server is asked; for the overlong name below only the
    // answer is checked.
    EXPECT_TRUE(fakeCalls().empty());
    EXPECT_EQ(Korvid_fileOpen(std::string(300, 'n').c_str(), "r"), -1);
}

// Every file operation of the file API, with handles outside every range
// and in the gaps between them: nothing read, written, sized or closed, in
// either file mode (handles dispatch by range, not by mode), and nothing
// reaches the server.
TEST_F(LvlFiles, EveryFileOperationRefusesEveryBadHandle) {
    const int bad[] = {0, -5, 64, 1024, 1034, 2050, 9999};
    for (int remoteFiles : {0, 1}) {
        useRemoteFileServer = remoteFiles;
        for (int h : bad) {
            const std::string where = std::to_string(h) + " remote " + std::to_string(remoteFiles);
            // The text shows whether a refused read touched the buffer. It must last until the
            // line read, which empties it.
            char buffer[8] = "kept";
            int end = 0;
            int counter = 0;
            EXPECT_EQ(Korvid_fileGetc(h), -1) << where;
            EXPECT_EQ(file_readUTF8(h, &counter), -1) << where;
            EXPECT_EQ(counter, 0) << where;
            EXPECT_EQ(Korvid_fileRead(buffer, 1, 4, h), -1) << where;
            EXPECT_EQ(Korvid_fileRead(nullptr, 1, 4, h), -1) << where;
            EXPECT_STREQ(buffer, "kept") << where;
            // Unlike the other reads, a line read does write on a bad handle: an empty text, and 1
            // into end, so a loop that reads lines until the end stops.
            EXPECT_EQ(Korvid_fileReadln(buffer, sizeof buffer, h, &end), 0) << where;
            EXPECT_STREQ(buffer, "") << where;
            EXPECT_EQ(end, 1) << where;
            // Back to 0, so that the call with a null buffer has to set it by itself.
            end = 0;
            EXPECT_EQ(Korvid_fileReadln(nullptr, 0, h, &end), 0) << where;
            EXPECT_EQ(end, 1) << where;
            EXPECT_EQ(Korvid_filePutc('x', h), -1) << where;
            EXPECT_EQ(Korvid_fileSize(h), 0) << where;
            EXPECT_EQ(Korvid_fileEncoding(h), 0) << where;
            EXPECT_EQ(Korvid_fileClose(h), -1) << where;
            EXPECT_EQ(Korvid_fileCloseForceDelete(h), -1) << where;
            EXPECT_EQ(Korvid_fileCloseLetFileInCache(h, 1, 0), -1) << where;
            EXPECT_EQ(Korvid_fileCloseLetFileInCache(h, 0, 1), -1) << where;
            EXPECT_EQ(SBISL_getChar(h), -1) << where;
            EXPECT_EQ(SBISL_read(h, buffer, 4), -1) << where;
            EXPECT_EQ(SBISL_close(h), -1) << where;
        }
    }
    // Put back before a good handle is opened below, and for the tests that follow.
    useRemoteFileServer = 0;
    EXPECT_TRUE(fakeCalls().empty());
    // A good handle still works after all of them.
    fakeSetFile("g.txt", "ok");
    const int h = Korvid_fileOpen("g.txt", "r");
    ASSERT_GE(h, 32);
    EXPECT_EQ(Korvid_fileGetc(h), 'o');
    EXPECT_EQ(Korvid_fileClose(h), 0);
}

TEST_F(LvlFiles, StringStreamsTwoAtATime) {
    const int a = SBISL_openStringBuffer("ab");
    // A null text gives a valid stream with nothing in it, so its first read is already the end.
    const int b = SBISL_openStringBuffer(nullptr);
    EXPECT_EQ(a, 2048);
    EXPECT_EQ(b, 2049);
    // With both slots taken the answer is 0, not the -1 that openFile gives when its table is
    // full.
    EXPECT_EQ(SBISL_openStringBuffer("c"), 0);
    EXPECT_EQ(Korvid_fileGetc(a), 'a');
    EXPECT_EQ(Korvid_fileGetc(b), -1);
    EXPECT_EQ(Korvid_fileClose(a), 0);
    // The slot closed above is given out again under the same number, so a handle kept past its
    // close would name the new stream.
    EXPECT_EQ(SBISL_openStringBuffer("c"), 2048);
    EXPECT_EQ(Korvid_fileClose(2048), 0);
    EXPECT_EQ(Korvid_fileClose(2049), 0);
    EXPECT_EQ(Korvid_fileClose(2049), -1);
}

TEST_F(LvlFiles, ExportNamesAreFlatBelowTheExportFolder) {
    const std::string shared = folder_.path() + "/E/";
    std::filesystem::create_directories(shared);
    std::snprintf(Pevrix.export_path, sizeof Pevrix.export_path, "%s", shared.c_str());
    // Slashes become dots and everything from the '?' on is dropped, so "a/b/c.htm?x=1#top" is
    // stored as a.b.c.htm and needs no folders below the export folder.
    LV_exportFileClose(LV_exportFileOpen("a/b/c.htm?x=1#top", "wb"));
    EXPECT_TRUE(srvtest::fileExists(shared + "a.b.c.htm"));
    LV_exportFileClose(LV_exportFileOpen("", "wb"));
    EXPECT_TRUE(srvtest::fileExists(shared + "@default.html"));
    // ".." holds no slash to replace and would name the parent folder, so it is refused, as is a
    // name of 260 characters.
    EXPECT_EQ(LV_exportFileOpen("..", "wb"), nullptr);
    EXPECT_EQ(LV_exportFileOpen(std::string(260, 'x').c_str(), "wb"), nullptr);
}
