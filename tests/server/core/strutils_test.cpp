// Path joining and line reading.
#include "server/core/strutils.h"
#include "server/server_test_util.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace srvtest;

// The size counts the closing zero: "/h/a/b.trd" has 10 characters, so 11 holds it whole and 10
// cuts it to "/h/a/b.tr" with result 0. A separator is added only where the folder or extension
// lacks one.
TEST(MakePathSimple, JoinsAndReportsCuts) {
    struct Row {
        int size;
        const char *folder, *name, *extension;
        const char *path;
        int whole;
    } rows[] = {
        {261, "/h/a", "b.trd", "", "/h/a/b.trd", 1},
        {261, "/h/a/", "b.trd", "", "/h/a/b.trd", 1},
        {261, "C:\\h\\", "b", "", "C:\\h\\b", 1},
        {261, "/h/a", "GLB", "csv", "/h/a/GLB.csv", 1},
        {261, "/h/a", "GLB", ".csv", "/h/a/GLB.csv", 1},
        {261, "", "b.trd", "", "b.trd", 1},
        {11, "/h/a", "b.trd", "", "/h/a/b.trd", 1},
        {10, "/h/a", "b.trd", "", "/h/a/b.tr", 0},
        {6, "/h/a", "b", "", "/h/ab", 0},       // no room for the '/'
        {7, "/h/a", "b", "csv", "/h/a/b", 0},   // no room for the '.'
        {9, "/h/a", "b", "csv", "/h/a/b.c", 0},
        {1, "/h/a", "b", "", "", 0},
    };
    for (const Row &row : rows) {
        char path[300];
        // The filler makes a write past the given size visible; the largest size, 261, still
        // leaves path[row.size] inside the array.
        std::memset(path, '#', sizeof path);
        EXPECT_EQ(Korvid_makePathSimple(path, row.size, row.folder, row.name, row.extension), row.whole)
            << row.folder << " " << row.name << " " << row.size;
        EXPECT_STREQ(path, row.path) << row.size;
        EXPECT_EQ(path[row.size], '#') << "wrote past the size " << row.size;
    }
    // A null argument or a size of 0 gives 0 and leaves the buffer untouched, without even a
    // closing zero.
    char kept[8] = "kept";
    EXPECT_EQ(Korvid_makePathSimple(kept, 8, nullptr, "b", ""), 0);
    EXPECT_EQ(Korvid_makePathSimple(kept, 8, "/a", nullptr, ""), 0);
    EXPECT_EQ(Korvid_makePathSimple(kept, 8, "/a", "b", nullptr), 0);
    EXPECT_EQ(Korvid_makePathSimple(kept, 0, "/a", "b", ""), 0);
    EXPECT_STREQ(kept, "kept");
}

// A cut line loses its rest: with size 3, "abc" yields "ab", and the next read starts at "def",
// not at "c". An empty line and the end of the file both return 0, so only the eof flag tells them
// apart.
TEST(Freadln, CutsLongLinesDropsCarriageReturnsAndFlagsTheEnd) {
    TempDir dir;
    writeFile(dir.file("a.txt"), "abc\r\ndef");
    FILE *f = std::fopen(dir.file("a.txt").c_str(), "r");
    ASSERT_NE(f, nullptr);
    char buf[16];
    int eof = 0;
    EXPECT_EQ(freadln(buf, 3, f, &eof), 2);
    EXPECT_STREQ(buf, "ab");
    EXPECT_EQ(eof, 0);
    EXPECT_EQ(freadln(buf, sizeof buf, f, &eof), 3);
    EXPECT_STREQ(buf, "def");
    EXPECT_EQ(eof, 1);
    std::fclose(f);

    writeFile(dir.file("b.txt"), "x\r\n\nlonger line\n");
    f = std::fopen(dir.file("b.txt").c_str(), "r");
    eof = 0;
    EXPECT_EQ(freadln(buf, sizeof buf, f, &eof), 1);
    EXPECT_STREQ(buf, "x");
    EXPECT_EQ(freadln(buf, sizeof buf, f, &eof), 0);
    EXPECT_STREQ(buf, "");
    // The end flag may be null; eof then keeps its old value.
    EXPECT_EQ(freadln(buf, 5, f, nullptr), 4);
    EXPECT_STREQ(buf, "long");
    EXPECT_EQ(eof, 0);
    EXPECT_EQ(freadln(buf, sizeof buf, f, &eof), 0);
    EXPECT_EQ(eof, 1);
    EXPECT_EQ(freadln(nullptr, 5, f, &eof), 0);
    EXPECT_EQ(freadln(buf, 5, nullptr, &eof), 0);
    std::fclose(f);
}
