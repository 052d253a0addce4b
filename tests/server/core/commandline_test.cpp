// The command line: which words are accepted, and what they change in the
// settings once applied.
#include "server/core/VarnWebServ.h"
#include "server/core/logger.h"
#include "server/server_test_util.h"

#include <gtest/gtest.h>

#include <initializer_list>

using namespace srvtest;

namespace {

// Checks the command line at two levels. The CommandLine tests run VARN_parseCommandLine in this
// process, then VARN_applyCommandLine, and read the settings back; the order matters, since
// applying takes no arguments and works on what parsing left. The CommandLineProgram test starts
// the installed server instead and compares its output, exit code and folder. The word lists leave
// out the program name, which is put in front because parsing expects an argument vector like that
// of main.
VarnCommandLine parse(std::initializer_list<const char *> words) {
    std::vector<const char *> argv{"VarnWebServer"};
    argv.insert(argv.end(), words.begin(), words.end());
    return VARN_parseCommandLine(static_cast<int>(argv.size()), argv.data());
}

// Compared as a whole with the program's standard output, so each space and newline counts. For
// refused words the same text follows "\nInvalid parameter!".
const char kUsage[] = "\nUsage: VarnWebServer [port] [options...]\n options:\n"
                      "  -port  n: set port number of the web server, default is 80 (HTTP).\n"
                      "  -debug n: set debug level, where n is in range [0..2]\n"
                      "  -h or -help: print this usage.\n"
                      "  -rtsms ms  Set time to live in milliseconds for RTS IPC API\n\n";

} // namespace

// Numbers follow C notation: 0x1F91 is 8081 and octal 017620 is 8080. Of several words about
// debugging the last one counts: "-v -debug 0" ends with the console off, "-debug 2 -v" at level
// 1.
TEST(CommandLine, AppliedOverTheDefaults) {
    struct Row {
        std::vector<const char *> words;
        int port;
        unsigned console;
        int debug;
        // True where a number was read but lies outside 1..65535. "abc" or a missing value also
        // leaves port 80, but without a line in the log.
        bool rangeError;
    } rows[] = {
        {{}, 80, 0, 1, false},
        {{"8080"}, 8080, 0, 1, false},
        {{"-port", "0x1F91"}, 8081, 0, 1, false},
        {{"-port", "017620"}, 8080, 0, 1, false},
        {{"-port", "0x50"}, 80, 0, 1, false},
        {{"-port"}, 80, 0, 1, false},
        {{"-port", "abc"}, 80, 0, 1, false},
        {{"-port", "70000"}, 80, 0, 1, true},
        {{"-port", "-1"}, 80, 0, 1, true},
        {{"-port", "99999999999"}, 80, 0, 1, true},
        {{"-debug", "1"}, 80, 1, 1, false},
        {{"-debug", "3"}, 80, 1, 3, false},
        {{"-debug", "x"}, 80, 0, 1, false},
        {{"-v"}, 80, 1, 1, false},
        {{"-v", "-debug", "0"}, 80, 0, 1, false},
        {{"-debug", "2", "-v"}, 80, 1, 1, false},
        {{"-rtsttl", "5", "-port", "81"}, 81, 0, 1, false},
        {{"-rtsttl"}, 80, 0, 1, false},
        {{"8082", "-debug", "2"}, 8082, 1, 2, false},
    };
    for (const Row &row : rows) {
        // A folder and log for each row, so that a range error logged by one row cannot be found
        // by the next.
        TempDir dir;
        std::string log = setUpLogger(dir.path());
        std::vector<const char *> argv{"VarnWebServer"};
        argv.insert(argv.end(), row.words.begin(), row.words.end());
        std::string label;
        for (const char *w : row.words) label += std::string(w) + " ";
        ASSERT_EQ(VARN_parseCommandLine(static_cast<int>(argv.size()), argv.data()), VARN_CMDLINE_RUN)
            << label;
        VARN_applyCommandLine();
        EXPECT_EQ(app.httpd_port, row.port) << label;
        EXPECT_EQ(VARN_getConsoleOutput(), row.console) << label;
        EXPECT_EQ(VARN_getDebugLevel(), row.debug) << label;
        // Rows with -v or -debug may have switched the console on; it goes off again before the
        // next row.
        VARN_setConsoleOutput(0);
        log_closeFile();
        bool logged = readFile(log).find("Command line port ") != std::string::npos;
        EXPECT_EQ(logged, row.rangeError) << label;
    }
}

TEST(CommandLine, RangeErrorNamesThePort) {
    TempDir dir;
    std::string log = setUpLogger(dir.path());
    ASSERT_EQ(parse({"-port", "70000"}), VARN_CMDLINE_RUN);
    VARN_applyCommandLine();
    log_closeFile();
    EXPECT_NE(readFile(log).find("Command line port 70000 out of range 1..65535, ignored\n"), std::string::npos);
}

// Help wins even after another option. A bare port counts only as the first word and only once,
// and options are case-sensitive.
TEST(CommandLine, UsageAndInvalidWords) {
    EXPECT_EQ(parse({"-h"}), VARN_CMDLINE_USAGE);
    EXPECT_EQ(parse({"-help"}), VARN_CMDLINE_USAGE);
    EXPECT_EQ(parse({"/?"}), VARN_CMDLINE_USAGE);
    EXPECT_EQ(parse({"-v", "-h"}), VARN_CMDLINE_USAGE);
    EXPECT_EQ(parse({"abc"}), VARN_CMDLINE_INVALID);
    EXPECT_EQ(parse({"8080", "8081"}), VARN_CMDLINE_INVALID);
    EXPECT_EQ(parse({"-x"}), VARN_CMDLINE_INVALID);
    EXPECT_EQ(parse({"-H"}), VARN_CMDLINE_INVALID);
    EXPECT_EQ(parse({"-v", "8080"}), VARN_CMDLINE_INVALID);
}

TEST(CommandLineProgram, UsageIsPrintedAndNothingStarts) {
    struct Row {
        std::vector<std::string> args;
        std::string out;
    } rows[] = {
        {{"-h"}, kUsage},
        {{"-help"}, kUsage},
        {{"/?"}, kUsage},
        {{"abc"}, std::string("\nInvalid parameter!") + kUsage},
        {{"8080", "8081"}, std::string("\nInvalid parameter!") + kUsage},
        {{"-x"}, std::string("\nInvalid parameter!") + kUsage},
    };
    for (const Row &row : rows) {
        TempDir dir;
        ServerProcess server(installServer(dir.path()), dir.path(), row.args);
        ExitStatus status = server.wait(5000);
        ASSERT_TRUE(status.exited) << row.args[0];
        // The exit code is 0 for refused words too, so only the output tells the two cases apart.
        EXPECT_EQ(status.code, 0) << row.args[0];
        EXPECT_EQ(server.out(), row.out) << row.args[0];
        EXPECT_EQ(server.err(), "") << row.args[0];
        // Without a log file, the program ended before it got as far as logging.
        EXPECT_FALSE(fileExists(dir.file("VarnWebServ_log.txt"))) << row.args[0];
    }
}
