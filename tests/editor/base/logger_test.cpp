// The library's log file, its errors and the message box. The logger keeps
// its file open across calls, so each test runs in a child of its own, in a
// working folder of its own.
#include "editor/base/lin_api.h"
#include "editor/base/logger.h"
#include "editor/base/main.h"
#include "editor/base/mutil.h"
#include "editor/editor_test_util.h"
#include "editor/runtime/container.h"
#include "server/child_test.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

using lvltest::FakeClock;
using lvltest::InFolder;
using srvtest::CaptureFd;
using srvtest::countOf;
using srvtest::readFile;
using srvtest::runTestInChild;

namespace {

// A relative name, so the file lands in the current working folder. A test needs its InFolder
// before its first logging call, or the log would be written wherever the test program was
// started.
const char kLog[] = "lvwebeditor_log.txt";
// The text a full log ends with. sizeof counts the terminating zero as well, so the tests compare
// the last sizeof kFull - 1 characters of the file.
const char kFull[] = "MAX FILE SIZE REACHED FOR debug_level (1)!\nSTOP LOGGER!\n<EOF>";

// Logging as the settings load leaves it: settings read, the level given,
// the default file name.
void loggingAt(int level) {
    // Zeroing the record first leaves just the fields below in force. init_ub matters as much as
    // the level: while it is 0, log_append writes nothing even at level 1.
    std::memset(&Pevrix, 0, sizeof Pevrix);
    std::snprintf(Pevrix.log_file, sizeof Pevrix.log_file, "%s", kLog);
    Pevrix.debug_level = level;
    Pevrix.warn_btn.enabled = 1;
    init_ub = 1;
}

std::string logText() {
    // The logger keeps its stream open, so lines may still sit in the buffer. Without the flush a
    // fresh read of the file could miss them.
    log_flushFile();
    return readFile(kLog);
}

// The stamps are compared as fixed text, so the local time zone must not shift them. tzset makes
// the C library take up the changed TZ.
void utc() {
    setenv("TZ", "UTC", 1);
    tzset();
}

} // namespace

TEST(LvlLogger, TheFileStartsWithItsMarkAndHeaderAndStampsStandOnTheirOwnLine) {
    runTestInChild([] {
        InFolder folder;
        utc();
        FakeClock clock;
        loggingAt(1);
        log_clearFile();
        // The first argument chooses the stamp: 1 puts "[04.03.25 05:06:07]" on a line of its own
        // and a space before the text, 0 writes the text bare.
        log_append(1, "value %s\n", "x");
        log_append(0, "plain\n", nullptr);
        log_closeFile();
        // The header as the fake clock and the system calls give it. Its first three bytes are the
        // UTF-8 byte order mark, which the second comparison has to treat apart.
        const std::string header = std::string("\xEF\xBB\xBF") + "[04.03.25 05:06:07]\n \nStart DORer_OvuDerari (Linux)...\n\n" +
                                   "Version        1.6.30.147.3\nOS Name        " + getOSName() +
                                   "\nOS Version     " + getOSVersion() +
                                   "\nScreen         1024 x 768, 32 bpp\nConfig File V. 140\n";
        EXPECT_EQ(readFile(kLog), header + "[04.03.25 05:06:07]\n value x\nplain\n");
        // Reopened for the next line: appended, with the header again.
        log_append(0, "later\n", nullptr);
        // substr(3) drops the byte order mark: it belongs at the start of the file and is not
        // repeated when the header is written again in the middle.
        EXPECT_EQ(logText(), header + "[04.03.25 05:06:07]\n value x\nplain\n" + header.substr(3) + "later\n");
    });
}

TEST(LvlLogger, FormatsOnlyWithAnArgumentAndNothingAtLevelZero) {
    runTestInChild([] {
        InFolder folder;
        loggingAt(1);
        // A null argument means the format is written as it stands, so "%s" survives. With an
        // argument it is expanded, and an empty or null format writes nothing, whatever argument
        // comes with it.
        log_append(0, "100%s literally\n", nullptr);
        log_append(0, "%s filled\n", "text");
        log_append_int(0, "n=%d\n", -7);
        log_append(0, "", "ignored");
        log_append(0, nullptr, "ignored");
        const std::string text = logText();
        EXPECT_TRUE(srvtest::inOrder(text, {"100%s literally\n", "text filled\n", "n=-7\n"})) << text;
        EXPECT_EQ(countOf(text, "ignored"), 0u);

        // Level 0: nothing reaches the file; an error is still printed and
        // offered to the message box.
        Pevrix.debug_level = 0;
        log_append(0, "quiet\n", nullptr);
        CaptureFd out(1);
        err_append(0, "loud %s\n", "error");
        EXPECT_EQ(out.finish(), "loud error\n");
        EXPECT_EQ(countOf(logText(), "quiet"), 0u);
        EXPECT_EQ(countOf(logText(), "loud"), 0u);
        EXPECT_STREQ(MessageBoxCO, "loud error\n");
        // Nothing at all before the settings are loaded.
        init_ub = 0;
        // The level goes back to 1 so that init_ub alone can keep the line out. The old file is
        // closed and removed first, so a file found afterwards could come only from this append.
        Pevrix.debug_level = 1;
        log_closeFile();
        std::remove(kLog);
        log_append(0, "early\n", nullptr);
        EXPECT_FALSE(srvtest::fileExists(kLog));
    });
}

TEST(LvlLogger, ErrorTexts) {
    runTestInChild([] {
        InFolder folder;
        loggingAt(1);
        // 795 characters plus the 7 of "cut %s\n" make 802, which passes the limit of 800. The
        // second text reaches 800 by the format alone, and then even the format is replaced by a
        // fixed message.
        const std::string longText(795, 'L');
        const std::string longFormat(800, 'F');
        // One call of err_append and the exact text it must print and log. Codes 0 and -99990 give
        // no prefix, the other codes here give "Error <code>: ".
        struct Row {
            int code;
            const char *format;
            const char *text;
            std::string expected;
        } rows[] = {
            {-4, "bad %s\n", "x", "Error -4: bad x\n"},
            {0, "bad %s\n", "x", "bad x\n"},
            {-99990, "notice %s\n", "y", "notice y\n"},
            {7, "no text %s\n", nullptr, "Error 7: no text %s\n"},
            // Format, text and prefix come to 800 or more: the format stands
            // unexpanded.
            {0, "cut %s\n", longText.c_str(), "cut %s\n"},
            {0, longFormat.c_str(), nullptr, "General error or message too long!"},
            // The composed text is printed and logged as text, never as a
            // format.
            {0, "raw %s\n", "%s%n%d", "raw %s%n%d\n"},
        };
        for (const Row &row : rows) {
            // A capture for each row, so that the comparison covers everything one call prints.
            // The log in contrast grows from row to row and is searched, with the end of the stamp
            // before the text.
            CaptureFd out(1);
            err_append(row.code, row.format, row.text);
            EXPECT_EQ(out.finish(), row.expected) << row.format;
            EXPECT_NE(logText().find("]\n " + row.expected), std::string::npos) << row.format;
        }
        CaptureFd out(1);
        err_append_int(-2, "Heap %d\n", 3);
        // The replacement message has no line end, so the next error follows it on the same line
        // in the expected output.
        err_append_int(0, longFormat.c_str(), 1);
        err_fileNotFound("a.vad");
        EXPECT_EQ(out.finish(), "Error -2: Heap 3\nGeneral error or message too long!File not found: a.vad\n");
    });
}

TEST(LvlLogger, TheMessageBoxTakesErrorsUntilItIsFull) {
    runTestInChild([] {
        InFolder folder;
        // Level 0 keeps the log file out of this test. Errors are still printed and put in the
        // box.
        loggingAt(0);
        CaptureFd out(1);
        const std::string line(99, 'e');
        for (int i = 0; i < 8; ++i) err_append(0, (line + "\n").c_str(), nullptr); // 800 characters offered
        // Seven errors of 100 characters fit whole. Of the eighth 96 go in, up to 796, and "..."
        // brings the text to 799, which with its terminating zero takes 800 bytes. The cut error
        // still counts as pending.
        EXPECT_EQ(std::strlen(MessageBoxCO), 796u + 3u);
        EXPECT_EQ(std::string(MessageBoxCO).substr(796), "...") << "the cut error is marked";
        EXPECT_EQ(nMsgPending, 8);
        err_append(0, "one more\n", nullptr);
        EXPECT_EQ(nMsgPending, 8) << "a full box takes nothing";
        EXPECT_EQ(getNumberOfMessagePending(), 8);

        // Skipped and disabled boxes take nothing; the count stays.
        MessageBoxCO[0] = '\0';
        err_skipMessages(1);
        err_append(0, "skipped\n", nullptr);
        err_skipMessages(0);
        // A release without a matching skip. It must leave the value at 0, so that extra calls do
        // no harm to later skips.
        err_skipMessages(0);
        EXPECT_EQ(g_skipErrMsg, 0) << "not below 0";
        enableMsgBox(0);
        err_append(0, "disabled\n", nullptr);
        EXPECT_EQ(getNumberOfMessagePending(), 0);
        enableMsgBox(1);
        // This variant prints the error like err_append but leaves the box alone, although the box
        // is enabled again here.
        err_appendUnboxed(0, "kept out %s\n", "x");
        EXPECT_STREQ(MessageBoxCO, "");
        err_append(0, "taken\n", nullptr);
        EXPECT_STREQ(MessageBoxCO, "taken\n");
        EXPECT_EQ(getNumberOfMessagePending(), 9);
        Pevrix.warn_btn.enabled = 0;
        EXPECT_EQ(getNumberOfMessagePending(), 0) << "no warning button, nothing to show";
        Pevrix.warn_btn.enabled = 1;
        clearMessageNr();
        EXPECT_EQ(getNumberOfMessagePending(), 0);
        // Errors kept from the box must still have reached standard output, once each.
        const std::string printed = out.finish();
        EXPECT_EQ(countOf(printed, "kept out x\n"), 1u);
        EXPECT_EQ(countOf(printed, "skipped\n"), 1u);
    });
}

TEST(LvlLogger, TheFileStopsPastOneMebibyte) {
    runTestInChild([] {
        InFolder folder;
        loggingAt(1);
        const std::string line = std::string(999, 'a') + "\n";
        // 1200 lines of 1000 bytes offer 1,200,000 bytes, well past the limit of 1,048,576, so the
        // stop falls inside this loop.
        for (int i = 0; i < 1200; ++i) log_append(0, line.c_str(), nullptr);
        EXPECT_EQ(Pevrix.debug_level, 0);
        // Read without a flush on purpose: once the logger has stopped, its closing mark must
        // already be on disk.
        const std::string text = readFile(kLog);
        ASSERT_GE(text.size(), sizeof kFull);
        EXPECT_EQ(text.substr(text.size() - (sizeof kFull - 1)), kFull);
        EXPECT_EQ(countOf(text, kFull), 1u);
        // Within 30 lines past the limit (the header and the stamp besides).
        EXPECT_LE(text.size(), 1048576u + 30u * 1000u + 400u);
        log_append(0, line.c_str(), nullptr);
        EXPECT_EQ(readFile(kLog), text) << "logging has ended";
    });
}

TEST(LvlLogger, TheFileStopsOnceWhenEightThreadsWrite) {
    runTestInChild([] {
        InFolder folder;
        loggingAt(1);
        std::vector<std::thread> threads;
        for (int t = 0; t < 8; ++t)
            threads.emplace_back([t] {
                // Each thread writes a letter of its own, 'a' to 'h', so a line mixed from two
                // threads shows. Together they offer 1,600,000 bytes, so the limit is passed while
                // lines are still to come.
                const std::string line = std::string(999, static_cast<char>('a' + t)) + "\n";
                for (int i = 0; i < 200; ++i) log_append(0, line.c_str(), nullptr);
            });
        for (std::thread &t : threads) t.join();
        const std::string text = readFile(kLog);
        ASSERT_GE(text.size(), sizeof kFull);
        EXPECT_EQ(text.substr(text.size() - (sizeof kFull - 1)), kFull);
        EXPECT_EQ(countOf(text, "STOP LOGGER"), 1u);
        EXPECT_LE(text.size(), 1048576u + 30u * 1000u + 400u);
        // Every line whole: the threads' lines never run into each other.
        size_t whole = 0;
        for (const std::string &l : srvtest::lines(text)) {
            if (l.size() < 100) continue; // the header, the closing lines
            EXPECT_EQ(l.size(), 999u);
            EXPECT_EQ(l.find_first_not_of(l[0]), std::string::npos);
            ++whole;
        }
        // More than 1,048,576 bytes at 1000 bytes a line, line end included, means at least 1048
        // whole lines.
        EXPECT_GE(whole, 1048576u / 1000u);
    });
}

TEST(LvlLogger, ReadingLines) {
    InFolder folder;
    srvtest::writeFile("lines.txt", "first\r\n\nab");
    FILE *f = std::fopen("lines.txt", "r");
    ASSERT_NE(f, nullptr);
    char buffer[16];
    uint32_t eof = 0;
    EXPECT_EQ(freadln(buffer, sizeof buffer, f, &eof), 5);
    EXPECT_STREQ(buffer, "first");
    EXPECT_EQ(eof, 0u);
    // A blank line and the end of the file can both give length 0, so a caller has to go by eof
    // and not by the length.
    EXPECT_EQ(freadln(buffer, sizeof buffer, f, &eof), 0);
    EXPECT_STREQ(buffer, "");
    EXPECT_EQ(eof, 0u);
    // The last line has no line end, so its text and eof arrive in the same call. A loop must use
    // the text before it stops.
    EXPECT_EQ(freadln(buffer, sizeof buffer, f, &eof), 2);
    EXPECT_STREQ(buffer, "ab");
    EXPECT_EQ(eof, 1u);
    std::fclose(f);

    // A longer line gives its first size - 1 characters; the next read
    // starts at the following line, also when the end cuts the rest short.
    srvtest::writeFile("long.txt", std::string(40, 'x') + "\nnext\n" + std::string(40, 'y'));
    f = std::fopen("long.txt", "r");
    // The first file left eof at 1. Clearing it makes sure the 1 expected below was set by reading
    // this file.
    eof = 0;
    EXPECT_EQ(freadln(buffer, 8, f, &eof), 7);
    EXPECT_STREQ(buffer, "xxxxxxx");
    EXPECT_EQ(freadln(buffer, 8, f, &eof), 4);
    EXPECT_STREQ(buffer, "next");
    EXPECT_EQ(freadln(buffer, 8, f, &eof), 7);
    EXPECT_EQ(eof, 1u);
    EXPECT_EQ(freadln(buffer, 8, f, nullptr), 0);
    // The size of an open stream leaves its position.
    std::rewind(f);
    std::fgetc(f);
    // 40 + 6 + 40 is 86 bytes; the 6 are "\nnext\n". One character was read before, so the
    // position must still be 1 afterwards.
    EXPECT_EQ(LV_getFileSize(f), 40 + 6 + 40);
    EXPECT_EQ(std::ftell(f), 1);
    std::fclose(f);
    EXPECT_EQ(freadln(buffer, sizeof buffer, nullptr, &eof), 0);
}

TEST(LvlLogger, MemoryFiguresAreLoggedWhenAPeakMoves) {
    runTestInChild([] {
        InFolder folder;
        loggingAt(2);
        MU_init();
        MU_alloc(2048);
        log_entry();
        // No peak has moved since the call before, so this one logs no figures. 2048 bytes give
        // 2.000 KB, the further 1024 give 3.000 KB: two blocks from three calls.
        log_entry();
        MU_alloc(1024);
        log_entry();
        const std::string text = logText();
        EXPECT_EQ(countOf(text, "\nMax memory used for:\n"), 2u) << text;
        EXPECT_NE(text.find(" Heap1   : 2.000 KB \t/ 4096 KB\n"), std::string::npos) << text;
        EXPECT_NE(text.find(" Heap1   : 3.000 KB \t/ 4096 KB\n"), std::string::npos) << text;
        EXPECT_NE(text.find(" LRHeap  : 0.000 KB \t/ 2048 KB\n\n"), std::string::npos) << text;
        EXPECT_NE(text.find("Clear Heap 1\n"), std::string::npos) << "level 2 logs the clear";
    });
}

TEST(LvlLogger, TheStopLineIsFlushedAtOnce) {
    runTestInChild([] {
        InFolder folder;
        loggingAt(1);
        EXPECT_EQ(log_appendAndFlushWithin("LVL_stop()\n", 1000), 1);
        // Uses readFile and not logText, because logText flushes by itself and would hide a line
        // that was still in the buffer.
        EXPECT_EQ(countOf(readFile(kLog), "LVL_stop()\n"), 1u) << "on disk without a close";
        log_onClosing();
        EXPECT_NE(readFile(kLog).find("]\n Bye.\n"), std::string::npos);
    });
}
