// File utilities on real files: copy, folders, listings, zip extraction into
// the configuration folder, and the log's copy into the HMI folder.
#include "server/core/VarnWebServ.h"
#include "server/core/ewebserver.h"
#include "server/core/fileutils.h"
#include "server/core/logger.h"
#include "server/server_test_util.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <minizip/zip.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>
#include <zlib.h>

using namespace srvtest;
namespace fs = std::filesystem;

namespace {

// Each case gets a fresh folder with its own log and HMI tree. The HMI path is global and is
// cleared afterwards, so that later cases do not point into a deleted folder.
class FileUtilsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        log_ = setUpLogger(dir_.path());
        // Archive names and the names of the entries are resolved below this folder, so it has to
        // exist before an archive is written there.
        fs::create_directories(dir_.file("HMI/KorvidAlrTrd/Config"));
        EW_setHMiPath((dir_.path() + "/HMI/").c_str());
        HmiAltPath[0] = '\0';
    }
    void TearDown() override {
        log_closeFile();
        EW_setHMiPath("");
    }
    // The flush comes first because lines may still sit in the log's buffer, and reading the file
    // alone would miss them.
    std::string logText() {
        log_flushFile();
        return readFile(log_);
    }
    std::string config(const std::string &name) const { return dir_.file("HMI/KorvidAlrTrd/Config/" + name); }
    TempDir dir_;
    std::string log_;
};

struct ZipEntry {
    std::string name;
    std::string content;
    int method; // Z_DEFLATED or 0 (stored)
};

// Entry names go into the archive unchecked, which lets a case build names with "..", a leading
// slash or a backslash that ordinary zip tools would avoid.
bool makeZip(const std::string &path, const std::vector<ZipEntry> &entries) {
    zipFile zf = zipOpen(path.c_str(), APPEND_STATUS_CREATE);
    if (zf == nullptr) return false;
    for (const ZipEntry &e : entries) {
        zip_fileinfo info = {};
        if (zipOpenNewFileInZip(zf, e.name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, e.method,
                                e.method == 0 ? 0 : Z_DEFAULT_COMPRESSION) != ZIP_OK)
            return false;
        // Empty content skips the write, but the entry itself exists; folder entries such as "d/"
        // are made this way.
        if (!e.content.empty() &&
            zipWriteInFileInZip(zf, e.content.data(), static_cast<unsigned>(e.content.size())) != ZIP_OK)
            return false;
        zipCloseFileInZip(zf);
    }
    return zipClose(zf, nullptr) == ZIP_OK;
}

// name → is a folder
std::map<std::string, int> listWithHandle(const std::string &folder) {
    // A map, because folders are read in no fixed order. A folder that cannot be opened gives an
    // empty map, which differs from an empty folder: that still has "." and "..".
    std::map<std::string, int> seen;
    char name[256];
    int isFolder = -1;
    DIR *h = Korvid_findFirstFile_Handle(folder.c_str(), name, sizeof name, &isFolder);
    if (h == nullptr) return seen;
    // The first call already delivers an entry, so it is stored before the next one is asked for.
    do seen[name] = isFolder;
    while (Korvid_getNextFile_Handle(h, name, sizeof name, &isFolder) == 1);
    Korvid_findClose_Handle(h);
    return seen;
}

} // namespace

TEST_F(FileUtilsTest, CopyTable) {
    const std::string ten = "0123456789";
    const std::string hundred(100, 'h');
    // Longer than the new content, so a target that is not shortened would keep 90 old bytes.
    fs::create_directories(dir_.file("a"));
    fs::create_directories(dir_.file("folder"));
    // The rows use files of their own, apart from the shared folder, so a failing row does not
    // disturb the others. Where the copy is refused, "after" equals the content before: a failed
    // copy must not touch the target.
    struct Row {
        const char *what;
        std::string source;   // path of the source
        std::string sourceIs; // "-" missing, "dir" a folder, else the content
        std::string target;
        std::string targetIs; // "-" none, else the content before
        int result;
        std::string after; // "-" none
    } rows[] = {
        {"10 over 100", dir_.file("s1"), ten, dir_.file("t1"), hundred, 1, ten},
        {"empty onto none", dir_.file("s2"), "", dir_.file("t2"), "-", 1, ""},
        {"onto itself", dir_.file("f"), ten, dir_.file("f"), ten, 0, ten},
        {"onto itself by another name", dir_.file("g"), ten, dir_.file("a/../g"), ten, 0, ten},
        {"a folder", dir_.file("folder"), "dir", dir_.file("t5"), hundred, 0, hundred},
        {"missing", dir_.file("none"), "-", dir_.file("t6"), "-", 0, "-"},
        {"onto a folder", dir_.file("s7"), ten, dir_.file("folder"), "dir", 0, "dir"},
    };
    for (const Row &row : rows) {
        // In the rows onto itself this and the next line write the same file with the same
        // content, so the order makes no difference.
        if (row.sourceIs != "-" && row.sourceIs != "dir") writeFile(row.source, row.sourceIs);
        if (row.targetIs != "-" && row.targetIs != "dir") writeFile(row.target, row.targetIs);
        EXPECT_EQ(Korvid_copyFile(row.source.c_str(), row.target.c_str()), row.result) << row.what;
        if (row.after == "-")
            EXPECT_FALSE(fileExists(row.target)) << row.what;
        else if (row.after == "dir")
            EXPECT_TRUE(fs::is_directory(row.target)) << row.what;
        else
            EXPECT_EQ(readFile(row.target), row.after) << row.what;
    }
    EXPECT_EQ(Korvid_copyFile(nullptr, "x"), 0);
    EXPECT_EQ(Korvid_copyFile("x", nullptr), 0);
}

TEST_F(FileUtilsTest, CopyKeepsBytesAndPermissionsAndNeverWaitsOnAFifo) {
    std::string big;
    // i * 7 repeats every 256 bytes; adding i / 256 shifts each such block by one, so blocks that
    // are lost or swapped show. The data contains zero bytes, which a copy made with string
    // functions would stop at.
    for (int i = 0; i < 100000; ++i) big += static_cast<char>(i * 7 + i / 256);
    writeFile(dir_.file("big"), big);
    // Not the mode a new file usually gets (0644 with the umask 022), so a match shows that the
    // mode was taken over from the source.
    chmod(dir_.file("big").c_str(), 0640);
    EXPECT_EQ(Korvid_copyFile(dir_.file("big").c_str(), dir_.file("copy").c_str()), 1);
    EXPECT_EQ(readFile(dir_.file("copy")), big);
    struct stat st;
    ASSERT_EQ(stat(dir_.file("copy").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);

    ASSERT_EQ(mkfifo(dir_.file("fifo").c_str(), 0600), 0);
    writeFile(dir_.file("kept"), "kept");
    const std::string fifo = dir_.file("fifo");
    const std::string kept = dir_.file("kept");
    // Opening a FIFO blocks until the other end is opened too. The attempt runs in a child process
    // with a time limit, so a copy that hangs fails this case and not the whole run.
    ExitStatus s = runForked(
        [&] {
            // The exit codes tell the directions apart: 1 for the FIFO as source, 2 for the FIFO
            // as target.
            if (Korvid_copyFile(fifo.c_str(), kept.c_str()) != 0) return 1;
            if (Korvid_copyFile(kept.c_str(), fifo.c_str()) != 0) return 2;
            return 0;
        },
        3000);
    EXPECT_TRUE(s.exited) << "blocked";
    EXPECT_EQ(s.code, 0);
    EXPECT_EQ(readFile(kept), "kept");
}

TEST_F(FileUtilsTest, MoveAndDelete) {
    writeFile(dir_.file("m"), "m");
    EXPECT_EQ(Korvid_moveFile(dir_.file("m").c_str(), dir_.file("n").c_str()), 1);
    EXPECT_EQ(readFile(dir_.file("n")), "m");
    // The source is gone after the first move, so the second must fail, just as the repeated
    // delete below does.
    EXPECT_EQ(Korvid_moveFile(dir_.file("m").c_str(), dir_.file("o").c_str()), 0);
    EXPECT_EQ(Korvid_deleteFile(dir_.file("n").c_str()), 1);
    EXPECT_EQ(Korvid_deleteFile(dir_.file("n").c_str()), 0);
    EXPECT_EQ(Korvid_deleteFile(""), 0);
    EXPECT_EQ(Korvid_deleteFile(nullptr), 0);
    EXPECT_EQ(Korvid_createDirectory(dir_.file("made").c_str()), 1);
    // An existing folder counts as failure here. Callers that only need the folder to be there
    // cannot rely on the result alone.
    EXPECT_EQ(Korvid_createDirectory(dir_.file("made").c_str()), 0);
}

TEST_F(FileUtilsTest, RecursiveFolderCreation) {
    const std::string abc = dir_.file("a/b/c");
    Korvid_CreateRecursiveDirectory(abc.c_str(), static_cast<int>(abc.size()));
    EXPECT_TRUE(fs::is_directory(abc));
    // Repeating the call on an existing folder is no error: the same line is logged again, hence
    // the count of 2.
    Korvid_CreateRecursiveDirectory(abc.c_str(), static_cast<int>(abc.size()));
    EXPECT_EQ(countOf(logText(), "After Korvid_CreateRecursiveDirectory Path [" + abc + "] exists \n"), 2u);

    // Backslashes work as separators, and one at the end adds no further folder.
    const std::string back = dir_.path() + "\\q\\r\\";
    Korvid_CreateRecursiveDirectory(back.c_str(), static_cast<int>(back.size()));
    EXPECT_TRUE(fs::is_directory(dir_.file("q/r")));

    // A plain file in the middle of the path cannot become a folder. The failure is read from the
    // log here.
    writeFile(dir_.file("plain"), "x");
    const std::string below = dir_.file("plain/sub");
    Korvid_CreateRecursiveDirectory(below.c_str(), static_cast<int>(below.size()));
    EXPECT_NE(logText().find("Korvid_CreateRecursiveDirectory failed for [" + below + "] \n"), std::string::npos);

    // A path longer than 259 characters is refused, not cut.
    const std::string deep = dir_.file(std::string(120, 'x') + "/" + std::string(140, 'y'));
    // The two names alone come to 261 characters with their slash. The length has to be checked
    // before the first folder is made, or the folder of x's would be left behind.
    Korvid_CreateRecursiveDirectory(deep.c_str(), static_cast<int>(deep.size()));
    EXPECT_FALSE(fileExists(dir_.file(std::string(120, 'x'))));
    // The length given limits the path.
    const std::string part = dir_.file("p1/p2");
    // Three characters less than "p1/p2" ends the path after "p1".
    Korvid_CreateRecursiveDirectory(part.c_str(), static_cast<int>(part.size() - 3));
    EXPECT_TRUE(fs::is_directory(dir_.file("p1")));
    EXPECT_FALSE(fileExists(dir_.file("p1/p2")));
}

TEST_F(FileUtilsTest, MissingFoldersOfAFilePath) {
    // What follows the last separator is taken as a file name and not created. With a separator at
    // the end, as in "z/" below, the whole path is made.
    EXPECT_EQ(Korvid_createMissingDirectories(dir_.file("x/y/f.txt").c_str()), 1);
    EXPECT_TRUE(fs::is_directory(dir_.file("x/y")));
    EXPECT_FALSE(fileExists(dir_.file("x/y/f.txt")));
    EXPECT_EQ(Korvid_createMissingDirectories((dir_.path() + "/p\\q\\f.txt").c_str()), 1);
    EXPECT_TRUE(fs::is_directory(dir_.file("p/q")));
    EXPECT_EQ(Korvid_createMissingDirectories(dir_.file("z/").c_str()), 1);
    EXPECT_TRUE(fs::is_directory(dir_.file("z")));
    EXPECT_EQ(Korvid_createMissingDirectories((dir_.path() + "/w\\").c_str()), 1);
    EXPECT_TRUE(fs::is_directory(dir_.file("w")));
    writeFile(dir_.file("file.txt"), "x");
    EXPECT_EQ(Korvid_createMissingDirectories(dir_.file("file.txt/a/b.txt").c_str()), 0);
    EXPECT_EQ(Korvid_createMissingDirectories(nullptr), 0);

    // An array and not a pointer to a literal, since the separators are replaced in place.
    char path[] = "a\\b\\c";
    Korvid_replaceDirectoryDelimiters(path);
    EXPECT_STREQ(path, "a/b/c");
}

TEST_F(FileUtilsTest, Listings) {
    fs::create_directories(dir_.file("l/sub"));
    writeFile(dir_.file("l/one.txt"), "1");
    writeFile(dir_.file("l/two.txt"), "2");
    // "." and ".." are delivered like other entries and marked as folders, so a caller that walks
    // a tree must skip them itself.
    std::map<std::string, int> expected = {{".", 1}, {"..", 1}, {"sub", 1}, {"one.txt", 0}, {"two.txt", 0}};
    EXPECT_EQ(listWithHandle(dir_.file("l")), expected);
    EXPECT_TRUE(listWithHandle(dir_.file("none")).empty());

    std::map<std::string, int> seen;
    char name[256];
    int isFolder = -1;
    // These calls take no handle and keep their position between calls. After Korvid_findClose the
    // next request gives 0 and no stale entry.
    ASSERT_EQ(Korvid_findFirstFile(dir_.file("l").c_str(), name, sizeof name, &isFolder), 1);
    do seen[name] = isFolder;
    while (Korvid_getNextFile(name, sizeof name, &isFolder) == 1);
    Korvid_findClose();
    EXPECT_EQ(seen, expected);
    EXPECT_EQ(Korvid_getNextFile(name, sizeof name, &isFolder), 0);
    EXPECT_EQ(Korvid_findFirstFile(dir_.file("none").c_str(), name, sizeof name, &isFolder), 0);

    // Names are cut to the buffer.
    fs::create_directories(dir_.file("cut"));
    writeFile(dir_.file("cut/abcdefgh"), "x");
    std::map<std::string, int> cut;
    // Room for three characters and the terminator: "abcdefgh" arrives as "abc", with no sign that
    // it was cut.
    char small[4];
    DIR *h = Korvid_findFirstFile_Handle(dir_.file("cut").c_str(), small, sizeof small, &isFolder);
    ASSERT_NE(h, nullptr);
    do cut[small] = isFolder;
    while (Korvid_getNextFile_Handle(h, small, sizeof small, &isFolder) == 1);
    Korvid_findClose_Handle(h);
    EXPECT_EQ(cut.count("abc"), 1u);
}

TEST_F(FileUtilsTest, DecompressWritesTheEntriesIntoTheConfigurationFolder) {
    // One entry is compressed and one stored, so both ways of reading are used.
    ASSERT_TRUE(makeZip(config("t.zip"), {{"a.csv", "1;2", Z_DEFLATED}, {"b.txt", "x", 0}}));
    EXPECT_EQ(Decompress("t.zip", nullptr), 1);
    EXPECT_EQ(readFile(config("a.csv")), "1;2");
    EXPECT_EQ(readFile(config("b.txt")), "x");

    // The target folder is made beforehand; the second argument names it relative to the
    // configuration folder.
    fs::create_directories(config("sub"));
    EXPECT_EQ(Decompress("t.zip", "sub"), 1);
    EXPECT_EQ(readFile(config("sub/a.csv")), "1;2");
    EXPECT_EQ(readFile(config("sub/b.txt")), "x");
}

TEST_F(FileUtilsTest, DecompressRefusesEntriesThatLeaveTheFolder) {
    // From HMI/KorvidAlrTrd/Config, "../../index.html" leads exactly to this file.
    writeFile(dir_.file("HMI/index.html"), "original");
    // The process id keeps parallel runs apart, as this path lies outside the test's own folder.
    const std::string absolute = "/tmp/varnzip_" + std::to_string(getpid()) + "_x";
    const std::string longName(300, 'n');
    // The entries to be refused come before the good ones, so a.csv and b.txt appear only if the
    // extraction goes on after a refusal. "d/../../x.txt" shows that a climb hidden behind a
    // folder name counts too; it would end in KorvidAlrTrd.
    ASSERT_TRUE(makeZip(config("t.zip"), {{"../../index.html", "evil", Z_DEFLATED},
                                          {absolute, "evil", 0},
                                          {"d/", "", 0},
                                          {"a\\b.txt", "evil", 0},
                                          {"d/../../x.txt", "evil", 0},
                                          {longName, "evil", 0},
                                          {"a.csv", "1;2", Z_DEFLATED},
                                          {"b.txt", "x", 0}}));
    // Refused entries do not change the result: 1 means that the archive was read through, not
    // that every entry was written.
    EXPECT_EQ(Decompress("t.zip", nullptr), 1);
    EXPECT_EQ(readFile(dir_.file("HMI/index.html")), "original");
    EXPECT_FALSE(fileExists(absolute));
    EXPECT_FALSE(fileExists(config("d")));
    EXPECT_FALSE(fileExists(dir_.file("HMI/KorvidAlrTrd/x.txt")));
    EXPECT_EQ(readFile(config("a.csv")), "1;2");
    EXPECT_EQ(readFile(config("b.txt")), "x");
    const std::string log = logText();
    EXPECT_TRUE(inOrder(log, {"zlib: refused entry '../../index.html'\n", "zlib: refused entry '" + absolute + "'\n",
                              "zlib: refused entry 'a\\b.txt'\n", "zlib: refused entry 'd/../../x.txt'\n",
                              "zlib: refused entry '" + longName.substr(0, 260) + "'\n"}))
        << log;
    EXPECT_EQ(log.find("refused entry 'd/'"), std::string::npos) << "folder entries are skipped silently";

    // A target that leaves the folder refuses every entry.
    writeFile(dir_.file("HMI/a.csv"), "original");
    EXPECT_EQ(Decompress("t.zip", ".."), 1);
    EXPECT_EQ(readFile(dir_.file("HMI/a.csv")), "original");
}

TEST_F(FileUtilsTest, DecompressOfBadArchives) {
    writeFile(config("t.zip"), "this is no zip archive");
    EXPECT_EQ(Decompress("t.zip", nullptr), 0);
    EXPECT_NE(logText().find("zlib: error with 't.zip' in unzOpen\n"), std::string::npos);
    EXPECT_EQ(Decompress("missing.zip", nullptr), 0);
    EXPECT_EQ(Decompress("../../outside.zip", nullptr), 0);

    // A damaged entry fails its CRC check: an error, not success.
    ASSERT_TRUE(makeZip(config("crc.zip"), {{"s.txt", "STOREDDATA", 0}}));
    std::string bytes = readFile(config("crc.zip"));
    size_t at = bytes.find("STOREDDATA");
    ASSERT_NE(at, std::string::npos);
    bytes[at] = 's';
    writeFile(config("crc.zip"), bytes);
    EXPECT_EQ(Decompress("crc.zip", nullptr), 0);
    EXPECT_NE(logText().find("error with zipfile in unzCloseCurrentFile\n"), std::string::npos);

    // An entry whose file cannot be created is skipped, the others written.
    ASSERT_TRUE(makeZip(config("skip.zip"), {{"nofolder/a.txt", "a", 0}, {"c.txt", "c", 0}}));
    EXPECT_EQ(Decompress("skip.zip", nullptr), 1);
    EXPECT_EQ(readFile(config("c.txt")), "c");
    EXPECT_NE(logText().find("zlib: error opening nofolder/a.txt\n"), std::string::npos);
}

TEST_F(FileUtilsTest, ZipFileOpenModes) {
    writeFile(config("f.bin"), "abc");
    // The mode bits are minizip's: 1 read, 2 write, 4 existing, 8 create. Writing without 4 or 8
    // does not say how to open the file, so there is no result, and neither is there for mode 0.
    EXPECT_EQ(fopen_file_func(nullptr, "f.bin", 2), nullptr);
    EXPECT_EQ(fopen_file_func(nullptr, nullptr, 1), nullptr);
    EXPECT_EQ(fopen_file_func(nullptr, "f.bin", 0), nullptr);
    EXPECT_EQ(fopen_file_func(nullptr, "../f.bin", 1), nullptr);
    FILE *f = static_cast<FILE *>(fopen_file_func(nullptr, "f.bin", 1)); // read
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(std::fgetc(f), 'a');
    std::fclose(f);
    f = static_cast<FILE *>(fopen_file_func(nullptr, "f.bin", 4 | 3)); // existing, read and write
    ASSERT_NE(f, nullptr);
    std::fputc('X', f);
    std::fclose(f);
    // Only the first byte changed, so opening an existing file for writing must not empty it.
    EXPECT_EQ(readFile(config("f.bin")), "Xbc");
    f = static_cast<FILE *>(fopen_file_func(nullptr, "g.bin", 8 | 2)); // create
    ASSERT_NE(f, nullptr);
    std::fclose(f);
    EXPECT_TRUE(fileExists(config("g.bin")));
}

TEST_F(FileUtilsTest, LogIsCopiedIntoTheHmiFolder) {
    const std::string hmiCopy = dir_.file("HMI/" + std::string(app.log_file));
    // The case does not flush before the copy, yet the line has to be in it: the copy must include
    // what is still buffered.
    log_append(0, "before the copy\n", nullptr);
    EXPECT_EQ(log_copyFileToHMIDir(), 1);
    EXPECT_EQ(readFile(hmiCopy), readFile(log_));
    EXPECT_EQ(readFile(hmiCopy), "before the copy\n");
    log_append(0, "after the copy\n", nullptr);
    log_flushFile();
    // The log goes on in its own file after the copy, while the copy keeps its state from that
    // moment.
    EXPECT_EQ(readFile(log_), "before the copy\nafter the copy\n");
    EXPECT_EQ(readFile(hmiCopy), "before the copy\n");

    // With the HMI folder being the application folder the log would be
    // copied onto itself: refused, the log intact.
    EW_setHMiPath((dir_.path() + "/").c_str());
    EXPECT_EQ(log_copyFileToHMIDir(), 0);
    log_append(0, "still here\n", nullptr);
    log_flushFile();
    // The line written after the refused copy follows the old ones, so the refusal leaves the log
    // both complete and writable.
    EXPECT_EQ(readFile(log_), "before the copy\nafter the copy\nstill here\n");
}
