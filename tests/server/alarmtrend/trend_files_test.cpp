// The trend file writer: batches into the ring of files (golden bytes),
// buffer types, flush-all, batches larger than a file, conversion of older
// formats, clearing, failing writes and headers that cannot be trusted.
#include "server/alarmtrend/trend_test_util.h"

#include "server/server_test_util.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

using namespace trdtest;

namespace {

// Every timestamp in these tests is this start second of the fake clock plus a small offset, so
// the expected bytes follow the clock constant.
constexpr uint32_t kT0 = static_cast<uint32_t>(kStartWallMs / 1000);

// Configures the single trend 7. `files` is the length of its ring and `sizeKb` the limit of each
// file. The tests use buffer type 0 for a ring that overwrites its oldest points and 1 for one
// that is filled once. At 1 KiB a file holds (1024 - 64) / 12 = 80 points.
std::string csv(int files, int bufferType, int sizeKb = 1) {
    return "TRDCFG\n2\nW\n50;" + std::to_string(sizeKb) + ";1;\n1\n7;" + std::to_string(bufferType) + ";0;1;" +
           std::to_string(files) + ";obrix:OTF.W\n";
}

// Points `first`..`first + n - 1` of the test: second kT0 + k, value k.
void logPoints(uint32_t first, int n) {
    // The cast comes before the multiplication because the start second times 1000 does not fit 32
    // bits. Points are 1000 ms apart, so second and value rise together and a misplaced point
    // shows in both.
    fillRam(7, n, (static_cast<uint64_t>(kT0) + first) * 1000, 1000, static_cast<float>(first));
}

std::vector<FilePoint> points(uint32_t first, uint32_t n) {
    std::vector<FilePoint> v;
    for (uint32_t k = first; k < first + n; ++k) v.push_back(FilePoint{kT0 + k, 0, static_cast<float>(k)});
    return v;
}

// `endOffset` counts from the start of the file, header included: 76 points of 12 bytes behind the
// 64-byte header give 976. `state` 1 says that the file has wrapped, so the oldest point no longer
// lies at 64.
FileHeader header(uint32_t firstK, uint32_t lastK, int32_t count, uint32_t endOffset, uint8_t state) {
    FileHeader h;
    h.firstS = kT0 + firstK;
    h.lastS = kT0 + lastK;
    h.count = count;
    h.endOffset = endOffset;
    h.state = state;
    return h;
}

// The points answer gives seconds in lower-case hex without leading zeros. Eight digits and the
// terminator fit the buffer easily.
std::string hex(uint32_t v) {
    char b[16];
    std::snprintf(b, sizeof b, "%x", v);
    return b;
}

// The largest 32-bit end time keeps the query from cutting off the newest points.
TrendQuery allPointsOf(int32_t nr) {
    TrendQuery q = query(1);
    q.trendNr = nr;
    q.endTimestamp = 0xFFFFFFFFu;
    return q;
}

class TrendFiles : public ::testing::Test {
  protected:
    void SetUp() override { reset(); }
    // Loading also reads the trend files already on disk, so a test that prepares files must write
    // them before calling this. `ASSERT_EQ` needs a void function and leaves only `load` when it
    // fails; the calling test goes on.
    void load(int files, int bufferType, int sizeKb = 1) {
        writeConfig("TrdCfg.csv", csv(files, bufferType, sizeKb));
        ASSERT_EQ(loadConfiguration(), 0);
    }
    // This is the header the service keeps in memory, checked apart from the bytes on disk. `i`
    // must be below the number of configured files.
    const TrendLogFileHeader &memoryHeader(uint32_t i) { return trend(7)->myTrendLogFilesHeadersListPtr[i]; }
};

} // namespace

TEST_F(TrendFiles, OneFileWrapsInsideItself) {
    load(1, 0);
    logPoints(0, 75);
    writerPass();
    // A normal pass leaves a short batch in RAM and does not even create the file.
    EXPECT_FALSE(srvtest::fileExists(trendFile(7, 0))) << "75 points wait for the batch of 76";
    logPoints(75, 1);
    writerPass();
    EXPECT_EQ(readBytes(trendFile(7, 0)), encodeTrendFile(4, header(0, 75, 76, 976, 0), points(0, 76)));
    EXPECT_EQ(ramCount(7), 0);

    // The file ends at 976, so 48 bytes are left, room for points 76..79. The other 72 points
    // start again behind the header.
    logPoints(76, 76);
    writerPass();
    // 4 points up to 1024, then 72 from 64: slots 0..71 hold points 80..151.
    std::vector<FilePoint> slots = points(80, 72);
    // Slots 72..79 were not reached by the second round, so they still hold points 72..79, which
    // are now the oldest in the file.
    const std::vector<FilePoint> older = points(72, 8);
    slots.insert(slots.end(), older.begin(), older.end());
    // 152 points went through 80 slots, so the header must start at 152 - 80 = 72. The next write
    // position is 64 + 72 * 12 = 928.
    EXPECT_EQ(readBytes(trendFile(7, 0)), encodeTrendFile(4, header(72, 151, 80, 928, 1), slots));
    EXPECT_EQ(memoryHeader(0).endOffset, 928u);
    EXPECT_EQ(memoryHeader(0).trdRingBuffFileYetFilledState, 1);

    // Read back: the 80 newest, oldest first.
    std::string expected;
    // A reader that ignored the wrap would begin with point 80 from slot 0; the answer has to
    // begin with point 72 from slot 72.
    for (uint32_t k = 72; k < 152; ++k) expected += hex(kT0 + k) + ";" + std::to_string(k) + ".000000\n";
    EXPECT_EQ(pointsAnswer(allPointsOf(7)), expected + "End");
}

TEST_F(TrendFiles, ThreeFilesRingAndTheFourthBatchStartsFileZeroAfresh) {
    load(3, 0);
    // Two batches never share a file here, because 976 + 76 * 12 = 1888 exceeds 1024. Each pass
    // therefore moves one file on, and b = 3 comes back to file 0.
    for (uint32_t b = 0; b < 4; ++b) {
        logPoints(76 * b, 76);
        writerPass();
        EXPECT_EQ(trend(7)->trdActualLogFileIndex, b % 3) << "batch " << b;
    }
    // Batch 3 replaces the old content of file 0 instead of being added to it: the count is 76
    // again and the state stays 0.
    EXPECT_EQ(readBytes(trendFile(7, 0)), encodeTrendFile(4, header(228, 303, 76, 976, 0), points(228, 76)));
    EXPECT_EQ(readBytes(trendFile(7, 1)), encodeTrendFile(4, header(76, 151, 76, 976, 0), points(76, 76)));
    EXPECT_EQ(readBytes(trendFile(7, 2)), encodeTrendFile(4, header(152, 227, 76, 976, 0), points(152, 76)));
    // Read in the ring's order from the oldest file.
    const std::string answer = pointsAnswer(allPointsOf(7));
    // Batch 0 is gone, which leaves 3 * 76 = 228 lines. The oldest is point 76 in file 1, the file
    // after the current one.
    EXPECT_EQ(count(answer, "\n"), 228u);
    EXPECT_EQ(answer.substr(0, hex(kT0 + 76).size() + 1), hex(kT0 + 76) + ";");
}

TEST_F(TrendFiles, FillOnceStopsAfterTheLastFile) {
    load(3, 1);
    for (uint32_t b = 0; b < 3; ++b) {
        logPoints(76 * b, 76);
        writerPass();
    }
    // Filling the last file does not stop the trend yet. It stops when the next batch finds no
    // file to go to.
    EXPECT_EQ(trend(7)->trdStopped, 0);
    logPoints(228, 76);
    writerPass();
    EXPECT_EQ(trend(7)->trdStopped, 1);
    // The batch without a file is dropped from RAM rather than kept, and file 0 keeps batch 0.
    EXPECT_EQ(ramCount(7), 0);
    EXPECT_EQ(readBytes(trendFile(7, 0)), encodeTrendFile(4, header(0, 75, 76, 976, 0), points(0, 76)));
    // Nothing is logged any more.
    EXPECT_EQ(logTrendNrVal(trend(7), kT0 + 500, 0, 1.0f), 0);
    EXPECT_EQ(ramCount(7), 0);
}

TEST_F(TrendFiles, FlushAllWritesShortBuffersAndClearsTheRequest) {
    load(2, 0);
    // Five points are far below the batch of 76, so only a flush request or the final pass can
    // bring them to disk.
    logPoints(0, 5);
    writerPass();
    EXPECT_FALSE(srvtest::fileExists(trendFile(7, 0)));
    service()->trdFlushAllRequest = 1;
    writerPass();
    EXPECT_EQ(service()->trdFlushAllRequest, 0);
    // The end offset is 64 + 5 * 12 = 124, where the next write continues.
    EXPECT_EQ(readBytes(trendFile(7, 0)), encodeTrendFile(4, header(0, 4, 5, 124, 0), points(0, 5)));
    EXPECT_EQ(ramCount(7), 0);
    // The final pass of the stop writes them too.
    logPoints(5, 3);
    // The argument 1 marks the final pass. The three points are appended to the same file: 124 + 3
    // * 12 = 160, while the header's first second stays that of point 0.
    writerPass(1);
    EXPECT_EQ(readBytes(trendFile(7, 0)), encodeTrendFile(4, header(0, 7, 8, 160, 0), points(0, 8)));
}

TEST_F(TrendFiles, RequestIsClearedAlsoWhileTheServiceIsNotLoaded) {
    service()->trdFlushAllRequest = 1;
    // Checks the precondition: no configuration has been loaded since the reset, so the pass has
    // no trend to write and must consume the request all the same.
    ASSERT_EQ(service()->trdReinitPending, 1);
    writerPass();
    EXPECT_EQ(service()->trdFlushAllRequest, 0);
}

TEST_F(TrendFiles, BatchLargerThanAFreshFileKeepsTheRestInRam) {
    load(2, 0);
    // 85 is the full RAM buffer, and 64 + 85 * 12 = 1084 is more than even an empty 1 KiB file can
    // take.
    logPoints(0, 85);
    EXPECT_EQ(ramCount(7), 85);
    writerPass();
    // 64 + 85 * 12 does not fit file 0: file 1 starts with the 80 it holds.
    EXPECT_EQ(readBytes(trendFile(7, 1)), encodeTrendFile(4, header(0, 79, 80, 1024, 0), points(0, 80)));
    // What was written leaves the buffer from the front. The five points left move to index 0, and
    // the head's first time has to move with them or it would still name a point already on disk.
    EXPECT_EQ(ramCount(7), 5);
    EXPECT_EQ(trend(7)->mytrendTempBufferPtr->points[0].timeS, kT0 + 80);
    EXPECT_EQ(trend(7)->mytrendTempBufferPtr->head.firstTimeS, kT0 + 80);
    // The rest follows in order with the next batch, into file 0 afresh.
    logPoints(85, 71);
    // 5 kept and 71 new points make up the batch of 76, so this pass writes points 80..155 without
    // gap or repetition.
    writerPass();
    EXPECT_EQ(readBytes(trendFile(7, 0)), encodeTrendFile(4, header(80, 155, 76, 976, 0), points(80, 76)));
    EXPECT_EQ(ramCount(7), 0);
}

TEST_F(TrendFiles, BatchLargerThanASingleWrappingFile) {
    load(1, 0);
    logPoints(0, 85);
    writerPass();
    // Points 0..4 were overwritten by 80..84 within the same batch.
    std::vector<FilePoint> slots = points(80, 5);
    // With a ring of one file the batch wraps at once: points 0..79 fill the slots, then 80..84 go
    // to slots 0..4. The end offset is 64 + 5 * 12 = 124, the oldest point left is 5, and unlike
    // with two files nothing stays in RAM.
    const std::vector<FilePoint> rest = points(5, 75);
    slots.insert(slots.end(), rest.begin(), rest.end());
    EXPECT_EQ(readBytes(trendFile(7, 0)), encodeTrendFile(4, header(5, 84, 80, 124, 1), slots));
    EXPECT_EQ(ramCount(7), 0);
}

TEST_F(TrendFiles, OlderFormatAmongVersionFourFilesIsMergedAndRewritten) {
    // File 0: version 4, seconds 10..19. File 1: version 2 with 8-byte
    // records, seconds 5..9 and 20..24 (one of them twice). File 2: version
    // 4, seconds 25..29.
    writeBytes(trendFile(7, 0), fillingFile(points(10, 10)));
    // The version 2 file is built by hand: a 64-byte header with the version in byte 0 and the
    // record count in byte 12, followed by records of 4 bytes for the second and 4 for the float,
    // with no milliseconds.
    std::string v2(64, '\0');
    // Second 24 stands twice, so the count in the header is 11 while only 10 points may survive
    // the conversion.
    const uint32_t old[] = {5, 6, 7, 8, 9, 20, 21, 22, 23, 24, 24};
    v2[0] = 2;
    v2[12] = static_cast<char>(sizeof old / sizeof old[0]);
    for (uint32_t k : old) {
        std::string rec(8, '\0');
        const uint32_t s = kT0 + k;
        const float value = static_cast<float>(k);
        uint32_t bits;
        // Copies the float's bit pattern. The shifts below then write it low byte first whatever
        // the byte order of the host.
        std::memcpy(&bits, &value, 4);
        for (int i = 0; i < 4; ++i) {
            rec[i] = static_cast<char>(s >> (8 * i));
            rec[4 + i] = static_cast<char>(bits >> (8 * i));
        }
        v2 += rec;
    }
    writeBytes(trendFile(7, 1), v2);
    writeBytes(trendFile(7, 2), fillingFile(points(25, 5)));
    load(3, 0);
    // 10 + 10 + 5 distinct seconds give 25 points, sorted by time although file 1 held seconds
    // from both before and after those of file 0. They fit one file, so the other two end up
    // without bytes.
    EXPECT_EQ(readBytes(trendFile(7, 0)), fillingFile(points(5, 25)));
    EXPECT_EQ(readBytes(trendFile(7, 1)), "");
    EXPECT_EQ(readBytes(trendFile(7, 2)), "");
    EXPECT_EQ(trend(7)->trdActualLogFileIndex, 0u);
    EXPECT_EQ(memoryHeader(0).nbrOfPoints, 25);
    // The ring goes on behind the converted points.
    logPoints(30, 76);
    // File 0 ends at 64 + 25 * 12 = 364, and another 912 bytes would pass 1024, so the batch opens
    // file 1.
    writerPass();
    EXPECT_EQ(trend(7)->trdActualLogFileIndex, 1u);
}

TEST_F(TrendFiles, VersionOneFileIsConvertedAndTheRingKeepsTheNewest) {
    // Version 1: a 68-byte header after the version word, the record count
    // at its offset 60; 100 records for a ring of one 1 KiB file (80).
    std::string v1(72, '\0');
    // The 68-byte header starts behind the 4-byte version word, so its offset 60 is byte 64 of the
    // file and the records begin at 72.
    v1[0] = 1;
    v1[64] = 100;
    for (uint32_t k = 0; k < 100; ++k) {
        std::string rec(8, '\0');
        const uint32_t s = kT0 + k;
        // Only the second is filled in; the value bytes stay zero, which is 0.0f.
        for (int i = 0; i < 4; ++i) rec[i] = static_cast<char>(s >> (8 * i));
        v1 += rec;
    }
    writeBytes(trendFile(7, 0), v1);
    load(1, 0);
    const std::string bytes = readBytes(trendFile(7, 0));
    const FileHeader h = headerOf(bytes);
    EXPECT_EQ(bytes.size(), 1024u);
    // 100 records meet 80 slots, so the oldest 20 are dropped and the first second is kT0 + 20.
    // The file is full to its 1024 bytes and counts as wrapped.
    EXPECT_EQ(h.count, 80);
    EXPECT_EQ(h.firstS, kT0 + 20);
    EXPECT_EQ(h.lastS, kT0 + 99);
    EXPECT_EQ(h.state, 1);
    EXPECT_NE(logText().find("will only save [80] Points from [100] for Trend Nr [7]"), std::string::npos);
    EXPECT_EQ(count(pointsAnswer(allPointsOf(7)), "\n"), 80u);
}

TEST_F(TrendFiles, ClearingEmptiesEveryFileAndTheNextBatchStartsAtFileZero) {
    load(3, 0);
    for (uint32_t b = 0; b < 2; ++b) {
        logPoints(76 * b, 76);
        writerPass();
    }
    // These ten points are still in RAM when the files are cleared, and they must survive it.
    logPoints(152, 10);
    char answer[64];
    clearTrdLogFiles(answer, sizeof answer);
    EXPECT_STREQ(answer, "Done");
    for (uint32_t i = 0; i < 3; ++i) {
        // The files are cut to zero length but not removed. In memory their headers go back to the
        // empty state, with the next write at 64.
        EXPECT_TRUE(srvtest::fileExists(trendFile(7, i))) << i;
        EXPECT_EQ(readBytes(trendFile(7, i)), "") << i;
        EXPECT_EQ(memoryHeader(i).endOffset, 64u);
        EXPECT_EQ(memoryHeader(i).nbrOfPoints, 0);
    }
    EXPECT_EQ(trend(7)->trdActualLogFileIndex, 0u);
    EXPECT_EQ(ramCount(7), 10) << "the RAM buffer is not cleared";
    // 10 kept points and 66 new ones reach the batch of 76. It goes to file 0, although file 1 was
    // the current one before the clearing.
    logPoints(162, 66);
    writerPass();
    EXPECT_EQ(readBytes(trendFile(7, 0)), encodeTrendFile(4, header(152, 227, 76, 976, 0), points(152, 76)));
}

TEST_F(TrendFiles, FailingWriteKeepsFileHeadersAndRamBuffer) {
    load(1, 0);
    logPoints(0, 76);
    writerPass();
    const std::string before = readBytes(trendFile(7, 0));
    logPoints(76, 76);
    // A directory under the temporary name makes creating the file fail without touching the trend
    // file itself.
    std::filesystem::create_directory(trendFile(7, 0) + ".tmp"); // the temporary file cannot be made
    writerPass();
    // The second failing pass shows that the error is logged once and not again on each retry.
    writerPass();
    EXPECT_EQ(readBytes(trendFile(7, 0)), before);
    // Points leave RAM and the end offset moves only after a write succeeded. Otherwise the retry
    // would lose points or continue at a wrong slot.
    EXPECT_EQ(ramCount(7), 76);
    EXPECT_EQ(memoryHeader(0).endOffset, 976u);
    EXPECT_EQ(count(logText(), "TR-Error: TrdLogFilesMger could not write the trend log file"), 1u);
    std::filesystem::remove(trendFile(7, 0) + ".tmp");
    // With the obstacle gone, the same batch is written as if nothing had failed: from 976 it
    // wraps and ends at 928.
    writerPass();
    EXPECT_EQ(ramCount(7), 0);
    EXPECT_EQ(headerOf(readBytes(trendFile(7, 0))).endOffset, 928u);
}

// Headers that cannot be trusted: the entry is reset (one line), the
// readers answer at once, and the next batch starts the file at 64.
TEST_F(TrendFiles, UnsoundHeadersCountAsEmpty) {
    struct Row {
        const char *what;
        std::string bytes;
    };
    // The ten points take 64 + 120 = 184 bytes, so the header `sound` fits them exactly and each
    // row breaks just one thing.
    auto with = [](FileHeader h) { return encodeTrendFile(4, h, points(0, 10)); };
    FileHeader sound = header(0, 9, 10, 184, 0);
    std::vector<Row> rows;
    FileHeader h = sound;
    // 40 lies inside the 64-byte header, so writing there would overwrite it.
    h.endOffset = 40;
    rows.push_back({"endOffset 40", with(h)});
    h = sound;
    // Adding a batch of 912 bytes to this offset overflows 32 bits, so a bare sum compared with
    // the limit would look small.
    h.endOffset = 0xFFFFFFF0u;
    rows.push_back({"endOffset 0xFFFFFFF0", with(h)});
    h = sound;
    // 190 - 64 = 126 is no multiple of 12, so the next point would start in the middle of a slot.
    h.endOffset = 190;
    rows.push_back({"endOffset off a slot", with(h)});
    h = sound;
    // Multiplied by 12 this count overflows 32 bits, so it has to be refused before it is used for
    // a size.
    h.count = 0x7FFFFFFF;
    rows.push_back({"nbrOfPoints 0x7FFFFFFF", with(h)});
    h = sound;
    h.count = -3;
    rows.push_back({"nbrOfPoints negative", with(h)});
    h = sound;
    h.count = 11; // more than lie below its end offset
    // The padding makes the file long enough for 11 points, so only the end offset 184 contradicts
    // the count, not the file size.
    rows.push_back({"nbrOfPoints beyond the end offset", with(h) + std::string(120, '\0')});
    h = sound;
    h.state = 9;
    rows.push_back({"state 9", with(h)});
    rows.push_back({"shorter than its header", with(sound).substr(0, 30)});
    rows.push_back({"version 5", encodeTrendFile(5, sound, points(0, 10))});
    for (const Row &row : rows) {
        // Each row needs its own reset, because the log line is counted and must come from this
        // row alone.
        reset();
        writeBytes(trendFile(7, 0), row.bytes);
        load(2, 0);
        EXPECT_EQ(memoryHeader(0).endOffset, 64u) << row.what;
        EXPECT_EQ(memoryHeader(0).nbrOfPoints, 0) << row.what;
        EXPECT_EQ(count(logText(), "is not sound, the file counts as empty"), 1u) << row.what;
        TrendQuery sta = query(1);
        sta.trendNr = 7;
        EXPECT_EQ(stateAnswer(sta), "1.11.2001;obrix:OTF.W;2;0;0;1.000000;0;0;0;") << row.what;
        EXPECT_EQ(pointsAnswer(allPointsOf(7)), "End") << row.what;
        logPoints(100, 76);
        writerPass();
        EXPECT_EQ(readBytes(trendFile(7, 0)), encodeTrendFile(4, header(100, 175, 76, 976, 0), points(100, 76)))
            << row.what;
    }
}

// A file whose header counts 10 points in 97 bytes of points (found by
// fuzzing). Whatever the ring does with it, a file the writer replaced has
// a header it trusts; a file it did not write (a fill-once trend with one
// 1 KiB file never has room for a full RAM buffer and stops at loading)
// keeps its bytes: the header is not trusted, nor rewritten.
TEST_F(TrendFiles, UnsoundFileIsRewrittenSoundOrLeftAsItWas) {
    static const char kFound[] =
        "\x04\x00\x00\x00\xe8\x03\x00\x00\x00\x00\x00\x00\xf1\x03\x00\x00\x00\x00\x00\x00\x0a\x00\x00\x00"
        "\xb8\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00"
        "\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\xe8\x03\x00\x00\x00\x00\x00\x00"
        "\x00\x00\x7a\x44\xe9\x03\x00\x00\x00\x00\x00\x00\x00\x40\x7a\x44\xea\x03\x00\x80\x70\x2b\x00\xd0"
        "\x61\x00\x00\x00\x00\x00\x00\x00\x00\x80\x7a\x44\xeb\x03\x00\x00\x00\x00\x00\x00\x00\xc0\x7a\x44"
        "\xec\x03\x00\x00\x00\x00\x00\x00\x00\x00\xf8\xf8\xf8\xf8\xf8\xf8\xf8\xf8\xf8\xf8\xf8\xf8\xf8\xf8"
        "\xf8\xf8\x08\x7c\x44\xf1\x03\x00\x00\x00\x00\x00\x00\x00\x40\x7c\x44";
    // The length is passed explicitly because the bytes contain zeros, at which a plain C string
    // would end. The - 1 drops the literal's terminator.
    const std::string found(kFound, sizeof kFound - 1);
    ASSERT_EQ(found.size(), 161u);
    struct Row {
        int files, bufferType;
        bool written;
    };
    // Only the single fill-once file stays unwritten. Its 80 slots can never take a full RAM
    // buffer of 85, so the trend is stopped before the first pass.
    const Row rows[] = {{1, 1, false}, {1, 0, true}, {3, 1, true}, {3, 0, true}};
    for (const Row &row : rows) {
        const std::string what = std::to_string(row.files) + " file(s), buffer type " + std::to_string(row.bufferType);
        reset();
        writeBytes(trendFile(7, 0), found);
        load(row.files, row.bufferType);
        EXPECT_EQ(memoryHeader(0).nbrOfPoints, 0) << what;
        EXPECT_EQ(count(logText(), "is not sound, the file counts as empty"), 1u) << what;
        EXPECT_EQ(trend(7)->trdStopped, row.written ? 0 : 1) << what;
        // 80 points are above the batch of 76 and fill a fresh file exactly: 64 + 80 * 12 = 1024.
        logPoints(0, 80);
        writerPass();
        writerPass(1);
        // An answer without points is just "End", three characters long.
        EXPECT_EQ(pointsAnswer(allPointsOf(7)).size() > 3, row.written) << what;
        const std::string bytes = readBytes(trendFile(7, 0));
        if (!row.written) {
            EXPECT_EQ(bytes, found) << what;
            continue;
        }
        const FileHeader h = headerOf(bytes);
        // The header read from disk is put into the service's own type so that the soundness check
        // used here is the program's and not a copy in the test.
        TrendLogFileHeader loaded{};
        loaded.nbrOfPoints = h.count;
        loaded.endOffset = h.endOffset;
        loaded.trdRingBuffFileYetFilledState = h.state;
        EXPECT_EQ(u32At(bytes, 0), 4u) << what;
        EXPECT_TRUE(TR_headerIsSound(4, &loaded, bytes.size(), TR_fileSizeLimit(service()))) << what;
        EXPECT_EQ(h.count, 80) << what;
        EXPECT_EQ(pointAt(bytes, 64).s, kT0) << what;
    }
}

TEST_F(TrendFiles, WrappedHeaderBeyondTheLimitWrapsFirst) {
    // A wrapped file of 85-point batches (end offset 1084) under a 1 KiB
    // limit: the next point goes to 64, nothing past the limit stays.
    std::vector<FilePoint> all = points(0, 85);
    writeBytes(trendFile(7, 0), encodeTrendFile(4, header(0, 84, 80, 1084, 1), all));
    load(1, 0);
    // The offset beyond the limit is taken over as it is at loading; the writer deals with it at
    // the next batch.
    EXPECT_EQ(memoryHeader(0).endOffset, 1084u);
    logPoints(200, 76);
    writerPass();
    const std::string bytes = readBytes(trendFile(7, 0));
    // The rewritten file is cut to the limit, so points 80..84 of the old file, which lay behind
    // 1024, are gone.
    EXPECT_EQ(bytes.size(), 1024u);
    EXPECT_EQ(headerOf(bytes).endOffset, 64u + 76 * 12);
    EXPECT_EQ(pointAt(bytes, 64).s, kT0 + 200);
}

TEST_F(TrendFiles, LoadFindsTheNewestFileAndStopsAFullFillOnceRing) {
    writeBytes(trendFile(7, 0), fillingFile(points(0, 76)));
    writeBytes(trendFile(7, 1), fillingFile(points(76, 76)));
    // The current file is found from the files alone: file 1 holds the newest points and file 2
    // does not exist yet, so there is still room.
    load(3, 0);
    EXPECT_EQ(trend(7)->trdActualLogFileIndex, 1u);
    EXPECT_EQ(trend(7)->trdStopped, 0);
    reset();
    writeBytes(trendFile(7, 0), fillingFile(points(0, 76)));
    writeBytes(trendFile(7, 1), fillingFile(points(76, 76)));
    // The last file ends at 976, which leaves four slots for a RAM buffer of up to 85 points. A
    // fill-once trend therefore stops at loading and does not wait for a failing batch.
    load(2, 1);
    EXPECT_EQ(trend(7)->trdActualLogFileIndex, 1u);
    EXPECT_EQ(trend(7)->trdStopped, 1) << "no room for a full RAM buffer in the last file";
}

TEST(TrendWriterSleep, SleepsTheRestOfThreeHundredMilliseconds) {
    struct Row {
        uint64_t now, last;
        uint32_t sleep;
    };
    // The sleep is 300 less the time since `last`, but at least 10: 1289 - 1000 leaves 11, while
    // 1295 - 1000 would leave 5 and gives 10. A `last` later than `now` gives the full 300 instead
    // of an underflow.
    const Row rows[] = {{1000, 1000, 300}, {1000, 2000, 300}, {1300, 1000, 10}, {5000, 1000, 10},
                        {1100, 1000, 200}, {1295, 1000, 10},  {1289, 1000, 11}};
    for (const Row &r : rows) EXPECT_EQ(TR_writerSleepMs(r.now, r.last), r.sleep) << r.now << " " << r.last;
}
