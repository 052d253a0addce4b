// The server's log: levels, formatting, the console copies, the 1 MiB cap,
// thread-alive lines and the masking of secrets.
#include "server/core/VarnWebServ.h"
#include "server/core/logger.h"
#include "server/server_test_util.h"

#include <gtest/gtest.h>

#include <cstring>

#include <atomic>
#include <functional>
#include <regex>
#include <sys/stat.h>
#include <thread>
#include <vector>

using namespace srvtest;

namespace {

// Each test gets its own folder and log path. TearDown closes the log before dir_ is destroyed, so
// no open file carries over into the next test.
class LoggerTest : public ::testing::Test {
  protected:
    void SetUp() override { log_ = setUpLogger(dir_.path()); }
    void TearDown() override { log_closeFile(); }
    std::string logText() {
        // Lines may still be buffered, so they are flushed before the file is read back.
        log_flushFile();
        return readFile(log_);
    }
    TempDir dir_;
    std::string log_;
};

// The stamp is 22 characters long with its brackets and the space after it, which is why the tests
// take the message from substr(22).
const std::regex kStamp(R"(^\[\d\d\.\d\d\.\d{4} \d\d:\d\d:\d\d\] )");

} // namespace

// At level 0 an error goes to the error stream alone: standard output stays empty even with the
// console on, and the log file is not even created.
TEST_F(LoggerTest, LevelZeroWritesNoTraceButErrorsStillReachTheErrorStream) {
    VARN_setDebugLevel(0);
    VARN_setConsoleOutput(1);
    CaptureFd out(1);
    CaptureFd err(2);
    log_append(0, "silent %s\n", "trace");
    log_append_int(0, "silent %d\n", 1);
    err_append(5, "bad %s\n", "x");
    VARN_setConsoleOutput(0);
    EXPECT_EQ(out.finish(), "");
    EXPECT_EQ(err.finish(), "Error 5: bad x\n");
    EXPECT_FALSE(fileExists(log_));
}

// With a null argument the text is written as it stands, so the lone percent sign survives. An
// argument is inserted without being formatted again, and an empty or null format adds nothing.
// 4000000000 does not fit a signed 32-bit int, so it shows that the value stays unsigned.
TEST_F(LoggerTest, TracesKeepPercentSignsThatAreNotTheirFormat) {
    log_append(0, "100%\n", nullptr);
    log_append(0, "value [%s]\n", "50%d %s");
    log_append_int(0, "n=%d\n", -7);
    log_append_ulong(0, "h=%lu\n", 4000000000ul);
    log_append(0, "", nullptr);
    log_append(0, nullptr, "x");
    EXPECT_EQ(logText(), "100%\nvalue [50%d %s]\nn=-7\nh=4000000000\n");
}

// The first argument chooses the stamp: 1 puts it before the line in the file, 0 leaves it out.
TEST_F(LoggerTest, StampedLinesCarryTheLocalDateAndTimeInTheFileOnly) {
    VARN_setConsoleOutput(1);
    CaptureFd out(1);
    log_append(1, "stamped %s\n", "line");
    VARN_setConsoleOutput(0);
    EXPECT_EQ(out.finish(), "stamped line\n");
    std::string text = logText();
    EXPECT_TRUE(std::regex_search(text, kStamp)) << text;
    EXPECT_EQ(text.substr(22), "stamped line\n");
}

TEST_F(LoggerTest, ErrorLinesByTheirLengths) {
    std::string long790(790, 'f');
    std::string long3000(3000, 'a');
    std::string long2100(2100, 'g');
    // Oversized input degrades in steps. An argument of 3000 characters is dropped and its format
    // written unfilled, a format of 2100 gives way to a general message without a newline, and the
    // int variant with 790 keeps only its prefix.
    struct Row {
        const char *what;
        std::function<void()> call;
        std::string line; // what follows the stamp
    } rows[] = {
        {"formatted", [] { err_append(5, "bad %s\n", "x"); }, "Error 5: bad x\n"},
        {"code 0 has no prefix", [] { err_append(0, "plain %s\n", "y"); }, "plain y\n"},
        {"null argument", [] { err_append(7, "keep %s\n", nullptr); }, "Error 7: keep %s\n"},
        {"argument too long", [&] { err_append(1, "arg %s\n", long3000.c_str()); }, "Error 1: arg %s\n"},
        {"all too long", [&] { err_append(0, long2100.c_str(), nullptr); }, "General error or message too long!"},
        {"int formatted", [] { err_append_int(3, "n=%d\n", 42); }, "Error 3: n=42\n"},
        {"int with 790 characters", [&] { err_append_int(5, long790.c_str(), 1); }, "Error 5: "},
    };
    for (const Row &row : rows) {
        // The file is closed before it is emptied, so the next call opens it afresh and the text
        // holds this row's line alone.
        log_closeFile();
        writeFile(log_, "");
        row.call();
        std::string text = logText();
        ASSERT_TRUE(std::regex_search(text, kStamp)) << row.what << ": " << text;
        EXPECT_EQ(text.substr(22), row.line) << row.what;
    }
}

TEST_F(LoggerTest, ConsoleCopiesErrorsToBothStreams) {
    VARN_setConsoleOutput(1);
    CaptureFd out(1);
    CaptureFd err(2);
    err_append_int(2, "code %d\n", 9);
    VARN_setConsoleOutput(0);
    EXPECT_EQ(out.finish(), "Error 2: code 9\n");
    EXPECT_EQ(err.finish(), "Error 2: code 9\n");
}

TEST_F(LoggerTest, FileStopsAtOneMebibyteWithOneClosingLine) {
    const std::string line(999, 'x');
    int written = 0;
    struct stat st;
    // A failing stat counts as not full yet, because the file does not exist before the first
    // append. Each line is 1000 bytes with its newline, so the loop ends after about 1049 lines,
    // below the guard of 1200.
    while (stat(log_.c_str(), &st) != 0 || st.st_size <= 1048576) {
        log_append(0, "%s\n", line.c_str());
        log_flushFile();
        ASSERT_LT(++written, 1200);
    }
    // The logger need not notice the cap on the very next line, so up to 30 more are allowed. It
    // shows that it has stopped by setting the level to 0.
    for (int i = 0; i < 30 && VARN_getDebugLevel() != 0; ++i) log_append(0, "%s\n", line.c_str());
    EXPECT_EQ(VARN_getDebugLevel(), 0);
    std::string text = readFile(log_);
    const std::string closing = "MAXIMUM FILE SIZE REACHED FOR debug_level 1!\nSTOP LOGGER!\n<EOF>";
    ASSERT_GE(text.size(), closing.size());
    EXPECT_EQ(text.substr(text.size() - closing.size()), closing);
    // The slack of 32000 bytes covers the line that crossed the cap, the 30 extra ones and the
    // closing text.
    EXPECT_LT(text.size(), 1048576u + 32 * 1000u);

    // Silent from now on, errors included.
    log_append(0, "after\n", nullptr);
    err_append(1, "after %s\n", "x");
    // A stopped logger adds no farewell line either, so the file still ends with its closing line.
    log_onClosing();
    EXPECT_EQ(readFile(log_), text);
}

TEST_F(LoggerTest, EightThreadsPastTheCapLeaveOneClosingLine) {
    const std::string line(999, 'y');
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&] {
            // 8 threads with 200 lines of at least 1000 bytes make 1.6 MB, well past the cap. The
            // alternating first argument mixes stamped and plain lines.
            for (int i = 0; i < 200; ++i) log_append(i % 2, "%s\n", line.c_str());
        });
    for (auto &t : threads) t.join();
    EXPECT_EQ(VARN_getDebugLevel(), 0);
    std::string text = readFile(log_);
    EXPECT_EQ(countOf(text, "MAXIMUM FILE SIZE REACHED"), 1u);
    // A thread that wrote after the closing line would leave something behind this mark.
    EXPECT_EQ(text.substr(text.size() - 5), "<EOF>");
}

namespace {
std::atomic<uint32_t> g_tick{0};
uint32_t injectedTick() { return g_tick; }
} // namespace

TEST_F(LoggerTest, ThreadAliveLinesAtMostOncePerSixtySeconds) {
    VARN_setDebugLevel(2);
    // Starting ten minutes ahead of the real tick puts any line logged earlier in real time
    // outside the 60 second window.
    g_tick = SYS_GetTickCount() + 600000u;
    SYS_setTickSource(injectedTick);
    const uint32_t base = g_tick;
    log_threadAlive_int(0, "alive %d\n", 3);
    // Only 30000 ms have passed, so number 3 is held back. 20 and -1 are dropped although they had
    // no line before: they are not accepted as numbers.
    g_tick = base + 30000;
    log_threadAlive_int(0, "alive %d\n", 3);
    log_threadAlive_int(0, "alive %d\n", 20);
    log_threadAlive_int(0, "alive %d\n", -1);
    g_tick = base + 60000;
    // At exactly 60000 ms number 3 is due again. The limit is kept per number, so 5 gets its first
    // line right after it, and its repeat is dropped.
    log_threadAlive_int(0, "alive %d\n", 3);
    log_threadAlive_int(0, "alive %d\n", 5);
    log_threadAlive_int(0, "alive %d\n", 5);
    // The injected tick stands still, so it must not stay in place for later tests.
    SYS_setTickSource(nullptr);
    EXPECT_EQ(logText(), "alive 3\nalive 3\nalive 5\n");
}

TEST_F(LoggerTest, ClosingWritesByeOnceAndTheNextLineReopens) {
    log_append(0, "first\n", nullptr);
    log_onClosing();
    log_onClosing();
    std::string text = readFile(log_);
    EXPECT_EQ(countOf(text, "Bye.\n"), 1u);
    ASSERT_GE(text.size(), 5u);
    EXPECT_EQ(text.substr(text.size() - 5), "Bye.\n");
    // The pattern is anchored at the start, so the text is cut 22 characters before the farewell,
    // where its stamp has to begin.
    EXPECT_TRUE(std::regex_search(text.substr(text.find("Bye.") - 22), kStamp));
    log_append(0, "again\n", nullptr);
    // Reopening appends: the earlier text, farewell included, stays in front of the new line.
    EXPECT_EQ(logText(), text + "again\n");
}

TEST_F(LoggerTest, ClearEmptiesTheFileOnlyWhenItIsNotOpen) {
    writeFile(log_, "old run\n");
    log_clearFile();
    EXPECT_EQ(readFile(log_), "");
    log_append(0, "kept\n", nullptr);
    // The append above left the file open, so this call has to leave it alone.
    log_clearFile();
    EXPECT_EQ(logText(), "kept\n");
}

TEST_F(LoggerTest, AFolderInPlaceOfTheFileDropsLinesUntilItGoes) {
    // A folder at the log's path makes opening the file fail. The line is lost rather than queued,
    // and the next one tries to open the file again.
    ASSERT_EQ(mkdir(log_.c_str(), 0755), 0);
    log_append(0, "dropped\n", nullptr);
    ASSERT_EQ(rmdir(log_.c_str()), 0);
    log_append(0, "written\n", nullptr);
    EXPECT_EQ(logText(), "written\n");
}

// A failure that someone asked for reaches the file at every level; a trace
// at level 0 does not. The file's own folder is made when missing.
TEST_F(LoggerTest, FailuresReachTheFileAtEveryLevelAndItsFolderIsMade) {
    std::snprintf(app.log_file, sizeof app.log_file, "%s", "logs/today/server.txt");
    const std::string inFolder = dir_.file("logs/today/server.txt");
    VARN_setDebugLevel(0);
    log_append(0, "silent\n", nullptr);
    err_append(0, "plain error %s\n", "x");
    err_appendFailure(0, "cannot write [ %s ]\n", "f.txt");
    log_closeFile();
    const std::string text = readFile(inFolder);
    // The pattern spans the whole file, so neither the trace nor the plain error of level 0 may
    // have reached it.
    EXPECT_TRUE(std::regex_search(text, std::regex(R"(^\[\d\d\.\d\d\.\d{4} \d\d:\d\d:\d\d\] cannot write \[ f.txt \]\n$)")))
        << text;
    VARN_setDebugLevel(1);
    err_appendFailure(5, "again %s\n", "y");
    log_closeFile();
    // At level 1 ordinary errors are logged as well, and the failure must still appear just once.
    EXPECT_EQ(countOf(readFile(inFolder), "Error 5: again y\n"), 1u);
}

TEST_F(LoggerTest, NoLogFileNameMeansConsoleOnly) {
    app.log_file[0] = '\0';
    VARN_setConsoleOutput(1);
    CaptureFd out(1);
    log_append(0, "console only\n", nullptr);
    VARN_setConsoleOutput(0);
    EXPECT_EQ(out.finish(), "console only\n");
    EXPECT_FALSE(fileExists(log_));
}

// A query or body is masked only under /cgi-bin/, in any letter case, while an empty query stays
// as it is. For credentials the scheme word is kept, a value without a scheme is masked whole, and
// header lines after it survive.
TEST(LoggerMask, SecretsNeverReachATrace) {
    struct Row {
        const char *in;
        const char *out;
    } rows[] = {
        {"GET /cgi-bin/writeVal.exe?Password+s3 HTTP/1.1", "GET /cgi-bin/writeVal.exe?**** HTTP/1.1"},
        {"/cgi-bin/readVal.cgi?x", "/cgi-bin/readVal.cgi?****"},
        {"GET /CGI-BIN/x.exe?a=1&b=2 HTTP/1.1\r\n", "GET /CGI-BIN/x.exe?**** HTTP/1.1\r\n"},
        {"GET /cgi-bin/GetSrvInfo.exe HTTP/1.1", "GET /cgi-bin/GetSrvInfo.exe HTTP/1.1"},
        {"GET /cgi-bin/x.exe? HTTP/1.1", "GET /cgi-bin/x.exe? HTTP/1.1"},
        {"GET /page.htm?a=1 HTTP/1.1", "GET /page.htm?a=1 HTTP/1.1"},
        {"Authorization: Basic YWRtaW46c2VjcmV0\r\nHost: x\r\n", "Authorization: Basic ****\r\nHost: x\r\n"},
        {"authorization:basic abc", "authorization:basic ****"},
        {"Proxy-Authorization: Digest a=b, c=d\n", "Proxy-Authorization: Digest ****\n"},
        {"Authorization: YWRtaW4=", "Authorization: ****"},
        {"Authorization: ", "Authorization: "},
        {"POST /cgi-bin/writeVal.cgi HTTP/1.1\r\nContent-Length: 11\r\n\r\nPassword=s3",
         "POST /cgi-bin/writeVal.cgi HTTP/1.1\r\nContent-Length: 11\r\n\r\n****"},
        {"POST /up.txt HTTP/1.1\r\n\r\nbody", "POST /up.txt HTTP/1.1\r\n\r\nbody"},
        {"", ""},
    };
    for (const Row &row : rows) {
        char out[256];
        size_t n = LOG_maskSecrets(row.in, out, sizeof out);
        EXPECT_STREQ(out, row.out) << row.in;
        EXPECT_EQ(n, std::strlen(row.out));
    }
    char small[8];
    // The result is the full masked length, whatever fits: 19 characters up to the question mark
    // plus 4 stars make 23, while the buffer of 8 holds 7 and the terminator.
    EXPECT_EQ(LOG_maskSecrets("GET /cgi-bin/x.exe?y", small, sizeof small), 23u);
    EXPECT_STREQ(small, "GET /cg");
    EXPECT_EQ(LOG_maskSecrets(nullptr, small, sizeof small), 0u);
}

TEST_F(LoggerTest, MaskedTraceOfARequest) {
    // The whole request is one argument, so the query and the header have to be masked in the same
    // pass.
    log_appendMasked(0, "%s\n",
                     "GET /cgi-bin/writeVal.exe?Password+s3 HTTP/1.1\r\nAuthorization: Basic "
                     "YWRtaW46c2VjcmV0\r\n\r\n");
    std::string text = logText();
    EXPECT_NE(text.find("writeVal.exe?****"), std::string::npos);
    EXPECT_NE(text.find("Authorization: Basic ****"), std::string::npos);
    EXPECT_EQ(text.find("s3"), std::string::npos);
    EXPECT_EQ(text.find("YWRtaW46c2VjcmV0"), std::string::npos);
}
