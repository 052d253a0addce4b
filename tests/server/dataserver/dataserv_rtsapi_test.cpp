// The PLC runtime bridge against the stand-in runtime: values as the data
// server reads them, the variable lists, the enumerate command, reconnection
// after a runtime restart or stop, and concurrent use.
#include "tests/server/dataserver/dataserv_test_util.h"

#include <atomic>
#include <chrono>
#include <csignal>
#include <sys/stat.h>
#include <thread>
#include <vector>

using namespace srvtest;
using namespace dstest;

namespace {

// Each row is name;type;value. The rows cover a boolean, a quoted string, a lone quote, a number,
// and a runtime TEMP1 whose name differs only in case from the scratch variable Temp1. The tests
// rely on there being five rows, in this order.
const char kTableCsv[] = "PLC_PRG.BFLAG;BOOL;TRUE\n"
                         "PLC_PRG.STEXT;STRING;\"abc\"\n"
                         "PLC_PRG.Q;STRING;\"\n"
                         "PLC_PRG.N;INT;12\n"
                         "TEMP1;INT;9\n";

// The Varlist.csv text expected for kTableCsv: one line per row, in the same order, with only the
// name filled in. It is compared as a whole, so a row added or renamed above must be changed here
// too.
const char kTableList[] = "PLC_PRG.BFLAG; ; ; ; ; ; ; ; ; ;\n"
                          "PLC_PRG.STEXT; ; ; ; ; ; ; ; ; ;\n"
                          "PLC_PRG.Q; ; ; ; ; ; ; ; ; ;\n"
                          "PLC_PRG.N; ; ; ; ; ; ; ; ; ;\n"
                          "TEMP1; ; ; ; ; ; ; ; ; ;\n";

// Adds nothing to the fixture. It only gives these tests a suite name of their own.
class Bridge : public DataServerFixture {};

} // namespace

TEST_F(Bridge, RuntimeValuesReadAsTheDataServerGivesThem) {
    const std::string longValue(300, 'a');
    // LONG and QLONG hold the same 300 letters without and with quotes, so one cut at 255
    // characters can be checked against both forms.
    useCsv(std::string(kTableCsv) + "PLC_PRG.BOFF;BOOL;FALSE\n" + "PLC_PRG.LOW;BOOL;true\n" +
           "PLC_PRG.LONG;STRING;" + longValue + "\n" + "PLC_PRG.QLONG;STRING;\"" + longValue + "\"\n" +
           "PLC_PRG.EMPTY;STRING;\"\"\n");
    const struct {
        const char *name;
        const char *value;
    } rows[] = {
        {"plc_prg.bflag", "1"},    // asked in upper case; TRUE becomes 1
        {"PLC_PRG.BOFF", "0"},     //
        {"PLC_PRG.LOW", "true"},   // only the exact upper-case words
        {"PLC_PRG.STEXT", "abc"},  // quotes dropped
        {"PLC_PRG.Q", "\""},       // a lone quote stays
        {"PLC_PRG.EMPTY", ""},     //
        {"Temp1", "9"},            // the runtime hides the scratch variable
        {"PLC_PRG.N", "12"},
    };
    // Names are asked in mixed case on purpose: a lower-case or mixed-case request has to find the
    // upper-case runtime variable.
    for (const auto &row : rows) {
        Answer a = dsRead(row.name);
        EXPECT_EQ(a.result, 1) << row.name;
        EXPECT_EQ(a.text, row.value) << row.name;
    }
    // 255 characters at most; a value cut before its closing quote keeps the
    // opening one.
    EXPECT_EQ(dsRead("PLC_PRG.LONG").text, std::string(255, 'a'));
    // The stored text has 1 + 300 + 1 = 302 characters. The first 255 are the opening quote and
    // 254 letters; the closing quote is lost, so the value no longer counts as quoted.
    EXPECT_EQ(dsRead("PLC_PRG.QLONG").text, "\"" + std::string(254, 'a'));

    EXPECT_EQ(dsWrite("plc_prg.n", "13").result, 1);
    EXPECT_EQ(dsRead("PLC_PRG.N").text, "13");
    // The table has a TEMP1, so this write goes to the runtime and not to the scratch variable;
    // the read under the upper-case name then sees 4.
    EXPECT_EQ(dsWrite("Temp1", "4").result, 1);
    EXPECT_EQ(dsRead("TEMP1").text, "4");

    // Directly: a small buffer is filled to its size, and null arguments fail.
    char small[4];
    // Four bytes hold three letters and the terminating null. The cut is not an error: the result
    // is still 1.
    EXPECT_EQ(RTS_varRead("PLC_PRG.LONG", small, sizeof small), 1);
    EXPECT_STREQ(small, "aaa");
    EXPECT_EQ(RTS_varRead(nullptr, small, sizeof small), 0);
    EXPECT_EQ(RTS_varRead("PLC_PRG.N", nullptr, 10), 0);
    EXPECT_EQ(RTS_varWrite("PLC_PRG.N", nullptr), 0);
    // Covers the whole test, the null arguments included: those calls return 0 without leaving a
    // failure line in the log.
    EXPECT_EQ(log().find("Failed to"), std::string::npos);
}

TEST_F(Bridge, EveryConnectionWritesTheVariableList) {
    // The four lines put in front are a comment, a blank line, a line without a separator and a
    // row with an empty name. None may count as a variable, so the list and the total of 5 are
    // those of kTableCsv alone.
    useCsv(std::string("# comment\n\nno separator\n;INT;1\n") + kTableCsv);
    ASSERT_EQ(RTS_ipcReconnect(), 1);
    EXPECT_EQ(readFile(dir->file("Varlist.csv")), kTableList);
    EXPECT_NE(log().find("RTS IPC NS: enummerateVariablesInCsvFile() done, 5 variables\n"), std::string::npos);

    // Above debug level 1 the list goes to the log as a table too.
    VARN_setDebugLevel(2);
    // The list is produced while connecting, so the new debug level shows only after another
    // connection.
    ASSERT_EQ(RTS_ipcReconnect(), 1);
    std::string text = log();
    char header[128];
    std::snprintf(header, sizeof header, "%60s | %20s | %6s\n", "INSTANCE PATH", "TYPE", "COUNT");
    char row[128];
    // TEMP1 is the last of five rows and shows 5 in the COUNT column, which is therefore a running
    // number and not a value of the variable. The widths must match the header's, as the text is
    // compared with its padding.
    std::snprintf(row, sizeof row, "%60s | %20s | % 6d\n", "TEMP1", "INT", 5);
    EXPECT_TRUE(inOrder(text, {"RTS IPC NS: Enummerate All Variables in zidi.ZEZ3\n", header, row})) << text;

    // No runtime variables: an empty list.
    unsetenv("RTSS_SIM_VARS");
    // A runtime without variables still connects with result 1. The file held five lines from the
    // connections before, so an empty file shows that it was rewritten and not left as it was.
    ASSERT_EQ(RTS_ipcReconnect(), 1);
    EXPECT_EQ(readFile(dir->file("Varlist.csv")), "");
}

TEST_F(Bridge, IteratorFailuresAreReported) {
    useCsv(kTableCsv);
    // Connect before arming a failure: connecting enumerates the variables too and would use the
    // failure up.
    ASSERT_EQ(RTS_ipcReconnect(), 1);
    // The first argument makes creating an iterator fail, the second closing one. The functions
    // tell the two apart by result: the CSV list answers 0 and 1, the log list 2 and 3. The
    // failure is armed again before each call because it is spent by one use.
    rt_ipc_ns_test_fail_iterators(1, 0);
    EXPECT_EQ(enummerateVariablesInCsvFile(nullptr, nullptr), 0);
    rt_ipc_ns_test_fail_iterators(1, 0);
    EXPECT_EQ(enummerateAllVariablesForLog(), 2);
    rt_ipc_ns_test_fail_iterators(0, 1);
    EXPECT_EQ(enummerateAllVariablesForLog(), 3);
    rt_ipc_ns_test_fail_iterators(0, 1);
    EXPECT_EQ(enummerateVariablesInCsvFile(nullptr, "BFLAG"), 1);
    std::string text = log();
    // Each kind of failure was armed twice, so exactly two lines of each are due. A third would
    // mean that a failure had reached a call it was not meant for.
    EXPECT_EQ(countOf(text, "RTS IPC NS: Could not create iterator.\n"), 2u);
    EXPECT_EQ(countOf(text, "RTS IPC NS: Could not close iterator.\n"), 2u);
}

TEST_F(Bridge, EnumerateCommandWritesBareCsvNamesOnly) {
    useCsv(kTableCsv);
    // The command is a write to a special name, with the value "file;filter". The filter "bflag"
    // finds PLC_PRG.BFLAG, so it ignores case and may match in the middle of a name.
    EXPECT_EQ(dsWrite("RTS.enummerateVariablesInCsvFile", "sel.csv;bflag").result, 1);
    EXPECT_EQ(readFile(dir->file("sel.csv")), "PLC_PRG.BFLAG; ; ; ; ; ; ; ; ; ;\n");
    // Without a filter every variable; a filter ends at the next ';'.
    EXPECT_EQ(dsWrite("RTS.enummerateVariablesInCsvFile", "ALL.CSV").result, 1);
    EXPECT_EQ(readFile(dir->file("ALL.CSV")), kTableList);
    // Four of the five names contain "plc_prg."; TEMP1 drops out. Were the ";x" taken as part of
    // the filter, nothing would match and the file would have no lines.
    EXPECT_EQ(dsWrite("RTS.enummerateVariablesInCsvFile", "n.csv;plc_prg.;x").result, 1);
    EXPECT_EQ(countOf(readFile(dir->file("n.csv")), "\n"), 4u);
    // The name must match exactly.
    EXPECT_EQ(dsWrite("rts.enummerateVariablesInCsvFile", "low.csv").result, 0);
    EXPECT_FALSE(fileExists(dir->file("low.csv")));

    ASSERT_EQ(mkdir(dir->file("sub").c_str(), 0755), 0);
    ASSERT_EQ(mkdir(dir->file("work").c_str(), 0755), 0);
    // Relative names now resolve inside "work". A "../s.csv" that got through would land in the
    // test's own folder, where the checks below look for it.
    ASSERT_EQ(chdir(dir->file("work").c_str()), 0);
    writeFile(dir->file("work/http_auth.ini"), "auth.basic.enabled=3\n");
    writeFile(dir->file("work/VarnWebServ.xml"), "<VarnWebServ/>\n");
    // The entries fail for different reasons: a parent folder, an absolute path, a subfolder, a
    // backslash, a leading dot, another extension, no name at all, only an extension, and ".csv"
    // not at the end.
    const char *refused[] = {"../s.csv;x", "/abs_varn_test.csv", "sub/s.csv", "..\\s.csv", ".hidden.csv",
                             "http_auth.ini", "VarnWebServ.xml", "", ".csv", "x.csv.txt"};
    for (const char *file : refused) {
        EXPECT_EQ(dsWrite("RTS.enummerateVariablesInCsvFile", file).result, 0) << file;
    }
    EXPECT_FALSE(fileExists(dir->file("s.csv")));
    EXPECT_FALSE(fileExists("/abs_varn_test.csv"));
    EXPECT_FALSE(fileExists(dir->file("work/sub/s.csv")));
    // On Linux a backslash is an ordinary character in a file name, so an accepted "..\s.csv"
    // would appear in "work" under that literal name.
    EXPECT_FALSE(fileExists(dir->file("work/..\\s.csv")));
    EXPECT_FALSE(fileExists(dir->file("work/.hidden.csv")));
    EXPECT_EQ(readFile(dir->file("work/http_auth.ini")), "auth.basic.enabled=3\n");
    EXPECT_EQ(readFile(dir->file("work/VarnWebServ.xml")), "<VarnWebServ/>\n");
    // One log line for each of the ten refused names. The misspelt command above adds none,
    // because it is not recognised as the command at all.
    EXPECT_EQ(countOf(log(), "RTS enummerateVariablesInCsvFile: refused file name ["), std::size(refused));
}

TEST_F(Bridge, ReplacedRuntimeReconnectsOnceAndRewritesTheList) {
    useCsv(kTableCsv);
    ASSERT_EQ(dsRead("PLC_PRG.N").text, "12");
    // Taken after the first read, which has made sure of a connection, so that later differences
    // count reconnections only.
    const uint32_t opens = rt_ipc_ns_test_open_count();
    replaceCsv("PLC_PRG.N;INT;77\nPLC_PRG.NEW;INT;1\n");
    // One read is enough to get the new value: the call notices the replaced runtime, connects
    // again and repeats itself. The caller sees neither a failure nor the old 12.
    EXPECT_EQ(dsRead("PLC_PRG.N").text, "77");
    EXPECT_EQ(rt_ipc_ns_test_open_count(), opens + 1);
    EXPECT_EQ(readFile(dir->file("Varlist.csv")), "PLC_PRG.N; ; ; ; ; ; ; ; ; ;\nPLC_PRG.NEW; ; ; ; ; ; ; ; ; ;\n");
    // A write after a restart reconnects the same way.
    replaceCsv("PLC_PRG.N;INT;5\n");
    EXPECT_EQ(dsWrite("PLC_PRG.N", "6").result, 1);
    EXPECT_EQ(rt_ipc_ns_test_open_count(), opens + 2);
    // The new file starts N at 5, so reading 6 shows that the write was repeated on the new
    // connection and not lost with the old one.
    EXPECT_EQ(dsRead("PLC_PRG.N").text, "6");
    EXPECT_EQ(log().find("Failed to"), std::string::npos);
}

TEST_F(Bridge, UnknownNameCostsOneCallAndNoReconnect) {
    useCsv(kTableCsv);
    ASSERT_EQ(dsRead("PLC_PRG.N").result, 1);
    const uint32_t opens = rt_ipc_ns_test_open_count();
    const uint32_t calls = rt_ipc_ns_test_var_call_count();
    const auto start = std::chrono::steady_clock::now();
    Answer a = dsRead("NoSuchVar");
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(a.result, 0);
    EXPECT_EQ(a.text, "[NoSuchVar] not found!");
    EXPECT_EQ(rt_ipc_ns_test_open_count(), opens);
    // One call more means that the unknown name was asked once and not repeated. A retry is meant
    // for a lost runtime, not for a missing variable.
    EXPECT_EQ(rt_ipc_ns_test_var_call_count(), calls + 1);
    // A failed connection costs a pause of at least 200 ms, as the test of the stopped runtime
    // shows; staying under 100 ms rules that pause out.
    EXPECT_LT(took, std::chrono::milliseconds(100));
    EXPECT_EQ(dsWrite("NoSuchVar", "1").result, 0);
    EXPECT_EQ(rt_ipc_ns_test_open_count(), opens);
    EXPECT_EQ(log().find("Error"), std::string::npos);
}

TEST_F(Bridge, StoppedRuntimeFallsBackToTheScratchVariableAfterAPause) {
    useCsv("PLC_PRG.N;INT;12\n");
    EXPECT_EQ(dsWrite("Temp1", "5").result, 1); // not a runtime variable: the scratch one
    ASSERT_EQ(std::remove(csv.c_str()), 0);
    CaptureFd err(2);
    const auto start = std::chrono::steady_clock::now();
    Answer a = dsRead("Temp1");
    const auto took = std::chrono::steady_clock::now() - start;
    std::string stderrText = err.finish();
    EXPECT_EQ(a.result, 1);
    EXPECT_EQ(a.text, "5");
    EXPECT_GE(took, std::chrono::milliseconds(200));
    EXPECT_NE(stderrText.find("RTS connect Failed!\n"), std::string::npos) << stderrText;
    // The log names the variable as the caller spelt it, not in the upper case used for the
    // runtime.
    EXPECT_NE(log().find("Error 0x80000001: Failed to read var [Temp1]\n"), std::string::npos);

    // No runtime at all: every access tries to connect, and pays the pause.
    const uint32_t opens = rt_ipc_ns_test_open_count();
    CaptureFd err2(2);
    EXPECT_EQ(dsRead("Temp1").text, "5");
    EXPECT_EQ(dsWrite("Temp2", "8").result, 1);
    EXPECT_EQ(countOf(err2.finish(), "RTS connect Failed!\n"), 2u);
    // One read and one write, so two attempts. The counter includes attempts that fail.
    EXPECT_EQ(rt_ipc_ns_test_open_count(), opens + 2);

    // The runtime is back: the next access connects.
    writeFile(csv, "TEMP2;INT;3\n");
    // The scratch Temp2 still holds 8 from the write above, so the answer 3 can only come from the
    // runtime.
    EXPECT_EQ(dsRead("Temp2").text, "3");
}

TEST_F(Bridge, FailedWritesAreReportedAfterOneReconnect) {
    useCsv(kTableCsv);
    ASSERT_EQ(dsRead("PLC_PRG.N").result, 1);
    const uint32_t opens = rt_ipc_ns_test_open_count();
    // The first attempt fails, the one after the reconnection succeeds.
    rt_ipc_ns_test_fail_next(1);
    EXPECT_EQ(dsWrite("PLC_PRG.N", "21").result, 1);
    EXPECT_EQ(rt_ipc_ns_test_open_count(), opens + 1);
    // Reconnecting loads the table again, with N at 12. Reading 21 shows that the second attempt
    // wrote to the new connection.
    EXPECT_EQ(dsRead("PLC_PRG.N").text, "21");
    // Both fail: reported, and the write falls through to the data server.
    rt_ipc_ns_test_fail_next(2);
    // The two armed failures are used up by the first attempt and by the one after the
    // reconnection. There is no third: the data server then finds no variable of its own with this
    // name and answers "not found".
    Answer a = dsWrite("PLC_PRG.N", "22");
    EXPECT_EQ(a.result, 0);
    EXPECT_EQ(a.text, "[PLC_PRG.N] not found!");
    EXPECT_NE(log().find("Error 0x80000001: Failed to write var [PLC_PRG.N]\n"), std::string::npos);
    // The new connection sees the runtime as its file started it.
    EXPECT_EQ(dsRead("PLC_PRG.N").text, "12");
}

TEST_F(Bridge, VerboseConsoleLinesNeverShowPasswords) {
    // MY_PASSWORD is there because the masking must also catch names that merely contain PASSWORD;
    // PLC_PRG.N shows that other values are still printed.
    useCsv("PASSWORD;STRING;\"old\"\nMY_PASSWORD;STRING;\"\"\nPLC_PRG.N;INT;1\n");
    g_verbose = 1;
    // The capture starts before RTS_init, whose own lines are the first ones expected in the
    // output.
    CaptureFd out(1);
    ASSERT_EQ(RTS_init(), 1);
    EXPECT_EQ(dsWrite("password", "s3cret").result, 1);  // not the data server's "Password"
    EXPECT_EQ(dsWrite("My_Password", "s3cret").result, 1);
    EXPECT_EQ(dsWrite("plc_prg.n", "2").result, 1);
    std::string text = out.finish();
    EXPECT_TRUE(inOrder(text, {"RTS Initialize\n", "RTS connect\n", "RTS Write PASSWORD = \"****\"\n",
                               "RTS Write MY_PASSWORD = \"****\"\n", "RTS Write PLC_PRG.N = \"2\"\n"}))
        << text;
    EXPECT_EQ(text.find("s3cret"), std::string::npos);
    EXPECT_NE(log().find("RTS_init()\n"), std::string::npos);
}

TEST_F(Bridge, FourThreadsWhileTheRuntimeRestarts) {
    useCsv(kTableCsv);
    // Temp2 is not in the table, so it stays a scratch variable that restarts do not touch. It
    // needs a value before the threads start, since one of them reads it in its first round.
    ASSERT_EQ(dsWrite("Temp2", "0").result, 1);
    std::atomic<bool> done{false};
    std::atomic<int> bad{0};
    std::thread restarter([&] {
        for (int i = 0; !done.load(); ++i) {
            replaceCsv(std::string(kTableCsv) + "PLC_PRG.GEN;INT;" + std::to_string(i) + "\n");
            std::this_thread::sleep_for(std::chrono::microseconds(500));
        }
    });
    std::vector<std::thread> workers;
    for (int t = 0; t < 4; ++t) {
        // The thread number is copied, as the loop variable changes and ends before the threads
        // do. The rest is captured by reference and lives until the joins below.
        workers.emplace_back([&, t] {
            char value[256];
            for (int i = 0; i < 10000; ++i) {
                // Adding the thread number shifts the steps: in round 0 the threads 0 to 3 take
                // cases 0 to 3, so different kinds of access run against each other.
                switch ((i + t) % 4) {
                case 0: {
                    // A restart between the reconnection and the second
                    // attempt fails the read; either way the answer is whole.
                    const int r = DS_readVal("PLC_PRG.BFLAG", value);
                    if (r == 1 ? std::strcmp(value, "1") != 0
                               : std::strcmp(value, "[PLC_PRG.BFLAG] not found!") != 0)
                        ++bad;
                    break;
                }
                case 1:
                    std::snprintf(value, sizeof value, "%d", i);
                    // The result is not checked: a restart at the wrong moment can fail this
                    // write, just as it can fail the read in case 0.
                    DS_writeVal("plc_prg.n", value);
                    break;
                case 2:
                    // The workers write only their own numbers, 0 to 3. Anything but one such
                    // digit would be a half-written or mixed value.
                    if (DS_readVal("Temp2", value) != 1 || value[0] < '0' || value[0] > '3' || value[1] != '\0')
                        ++bad;
                    break;
                default:
                    std::snprintf(value, sizeof value, "%d", t);
                    if (DS_writeVal("Temp2", value) != 1) ++bad;
                    break;
                }
            }
        });
    }
    // The workers are joined before the restarter is told to stop, so restarts go on for as long
    // as any of them is at work.
    for (std::thread &w : workers) w.join();
    done = true;
    restarter.join();
    EXPECT_EQ(bad.load(), 0);
    // However many reconnections took place, one client remains: each one has to release the
    // client it replaces.
    EXPECT_EQ(rt_ipc_ns_test_client_count(), 1u);
}

// The real program connects at start and leaves the list in its working
// directory.
TEST(BridgeProgram, ServerWritesTheVariableListAtStart) {
    TempDir dir;
    const std::string exe = installServer(dir.path());
    writeFile(dir.file("plc.csv"), std::string("# demo\nbad line\n") + kTableCsv);
    ServerProcess server(exe, dir.path(), {std::to_string(freePort())}, {"RTSS_SIM_VARS=" + dir.file("plc.csv")});
    // The start line comes after the list has been written, as the order check below confirms, so
    // Varlist.csv can be read without a further wait.
    ASSERT_TRUE(server.waitForLog("VARN: Started\n", 10000)) << server.log();
    EXPECT_EQ(readFile(dir.file("Varlist.csv")), kTableList);
    EXPECT_TRUE(inOrder(server.log(), {"RTS_init()\n", "RTS IPC NS: enummerateVariablesInCsvFile() done, 5 variables\n",
                                       "VARN: Started\n"}))
        << server.log();
    server.signal(SIGTERM);
    ExitStatus status = server.wait(5000);
    // The server must end by itself on SIGTERM. Death by the signal would not count as exited, and
    // the release line checked below might then be missing.
    EXPECT_TRUE(status.exited);
    // Released once, by the stop road after the workers ended.
    EXPECT_EQ(countOf(server.log(), "RTS_unInit()\n"), 1u) << server.log();
}
