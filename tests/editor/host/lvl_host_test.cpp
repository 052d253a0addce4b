// The real lvwebeditor.so bound by lvl_host as the server binds it, with the
// server's own RAM disk behind the record, one process per case.
#include "editor/host/lvl_host_util.h"
#include "editor/loopback_peer.h"
#include "editor/runtime/body_pages.h"
#include "editor/runtime/vad_pages.h"
#include "editor/zip_maker.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <regex>
#include <string>

using lvltest::HostCase;
using lvltest::HostRun;
using lvltest::settingsWith;
using srvtest::countOf;
using srvtest::inOrder;

namespace {

// A page of 600 bytes with a marker that must never reach a trace.
std::string dialogPage() {
    // The marker fills the first 11 bytes and letters chosen by position fill the rest, starting
    // with 'l' because 11 % 26 is 11. With the marker at the very front, a trace that showed even
    // the start of the first buffer would reveal it. The length of 600 is no multiple of 256, so
    // the copy has to end with a short write.
    std::string page = "SECRETBYTES";
    while (page.size() < 600) page += static_cast<char>('a' + page.size() % 26);
    return page;
}

// The milliseconds of the "start returned <ms>" answers, in order.
std::vector<long> startReturns(const std::string &answers) {
    std::vector<long> ms;
    // The pattern has a name because a regex iterator keeps a pointer to it and must not outlive
    // it. Group 1 holds the digits that std::stol turns into a number.
    const std::regex returned("start returned ([0-9]+)");
    for (std::sregex_iterator it(answers.begin(), answers.end(), returned), end; it != end; ++it)
        ms.push_back(std::stol((*it)[1]));
    return ms;
}

// Starts the library and waits until its start has reached the editor data
// server (values answer), however loaded the machine is.
std::string started() { return "start\nawaitvalues " + std::to_string(srvtest::scaledMs(5000)) + "\n"; }

// The start runs on a thread of its own, so its "start returned" answer may
// come before or after the "stopped" of the stop that ended it (the stop still
// flushes the log when the start is already out): only the answers of the
// commands themselves keep their order.
std::string withoutStartReturns(const std::string &answers) {
    // The line break goes with the text, so the answers before and after a removed line become
    // direct neighbours. Cases that search for "[seen]\nstopped" as one string depend on this.
    return std::regex_replace(answers, std::regex("start returned [0-9]+\n"), "");
}

// The answers before each "joined", in order.
std::vector<std::string> untilEachJoin(const std::string &answers) {
    // A join that gave up answers "still running" and adds no part, so the number of parts tells
    // how many joins really ended. Whatever follows the last "joined" is dropped.
    std::vector<std::string> parts;
    // The step of 7 is the length of "joined" plus its line break. Each part therefore begins with
    // the first answer after the previous join.
    for (size_t from = 0, at; (at = answers.find("joined\n", from)) != std::string::npos; from = at + 7)
        parts.push_back(answers.substr(from, at - from));
    return parts;
}

} // namespace

// The server command calls LVL_init before it hands over the callback record. The library wants to
// copy the dialog page during that init, when it has no file functions yet, so the copy fails and
// the RAM disk stays untouched.
TEST(LvlHost, InTheServersOrderTheDialogPageFindsNoRecord) {
    HostCase host;
    host.put("MsgBox.vad", dialogPage());
    const HostRun run = host.run("server 8081\ncalls\n");
    ASSERT_TRUE(run.status.exited) << run.answers;
    // The whole answer is compared. A single recorded RAM-disk call would add a "call ..." line
    // after "server 1" and break the equality. The 1 is the result of LVL_InitWebEditorCallBack,
    // which accepts the record although the earlier copy failed.
    EXPECT_EQ(run.answers, "bound 109\nserver 1\n") << "no RAM-disk call";
    EXPECT_NE(run.out.find("WebEditorScadaSrv_RA_FileOpen() ERROR LVL_SCADASRVR_RA_fileOpen is NULL \n"),
              std::string::npos)
        << run.out;
    EXPECT_NE(run.out.find(" Failed to open MsgBox.vad in RA!\n"), std::string::npos) << run.out;
}

// This is the reverse order of the case above: the record is in place when init runs, so the copy
// of the dialog page goes through the recorded functions and can be followed call by call.
TEST(LvlHost, WithTheRecordFirstTheDialogPageReachesTheRamDisk) {
    HostCase host;
    host.put("MsgBox.vad", dialogPage());
    host.put("lvwebeditor.xml", settingsWith({{"debug_level", "2"}}));
    const HostRun run = host.run("record 8081\ninit\ncalls\ndump MsgBox.vad\n");
    ASSERT_TRUE(run.status.exited) << run.answers;
    // The alternatives cover the handles 32 to 63: 32 to 39, 40 to 59, and 60 to 63. The host's
    // own put and dump commands also take a handle as usable from 32 upwards.
    const std::regex open("call open MsgBox.vad wb = (3[2-9]|[45][0-9]|6[0-3])\n");
    EXPECT_TRUE(std::regex_search(run.answers, open)) << run.answers;
    // The page goes over in pieces of 256 bytes, so its 600 bytes need three writes: 256 + 256 +
    // 88. The dump then compares the complete content, which also shows that the pieces were
    // joined in the right order.
    EXPECT_TRUE(inOrder(run.answers, {"init 1\n", "call open MsgBox.vad wb = ", "call write 256 = 256\n",
                                      "call write 256 = 256\n", "call write 88 = 88\n", "call close ",
                                      "dump MsgBox.vad 600 " + lvltest::hexOf(dialogPage()) + "\n"}))
        << run.answers;
    // One open, three writes and one close make five. The host's dump uses the RAM-disk functions
    // directly and not the recording wrappers, so it could not add to this count.
    EXPECT_EQ(countOf(run.answers, "call "), 5u) << run.answers;
    const std::string log = host.log();
    EXPECT_TRUE(inOrder(log, {"WebEditorScadaSrv_RA_FileOpen() [MsgBox.vad]\n", " Load local file (MsgBox.vad)\n",
                              "WebEditorScadaSrv_RA_fileWrite() [", "WebEditorScadaSrv_RA_fileClose() [",
                              "LVL_init()\n"}))
        << log;
    EXPECT_EQ(log.find("SECRETBYTES"), std::string::npos);
}

// One run walks through the results that need no start. The commands and the expected answers
// below have the same order, so a new command needs its answer at the same place.
TEST(LvlHost, VersionInitPortAndValues) {
    HostCase host;
    const HostRun run = host.run("version\nport\ninit\ninit\ninitialized\nrecord 8081\nport\nrecord 0\nport\n"
                                 "record -5\nport\nrecord null\nport\nread WREL.x 1\nread WREL.x 0\nread WREL.x -1\n"
                                 "read WREL.x 256 99\nread WREL.x null\nwrite WREL.x 5\n");
    ASSERT_TRUE(run.status.exited) << run.answers;
    // Port 80 stands until a record brings a positive one: 8081 is taken, while 0 and -5 lead back
    // to 80, and a null record is answered with 0 and changes nothing. Before the start a read
    // with room for 1 byte and a write both give -3. A size of 0 or -1, the type 99 and a null
    // buffer give 0. The null read has no brackets because the host has no buffer to print.
    EXPECT_EQ(run.answers, "bound 109\nversion 109\nport 80\ninit 1\ninit 1\ninitialized 1\nrecord 1\nport 8081\n"
                           "record 1\nport 80\nrecord 1\nport 80\nrecord 0\nport 80\nread -3 []\nread 0 []\n"
                           "read 0 []\nread 0 []\nread 0\nwrite -3\n");
    // The port is asked for five times but the message comes once, since the first question alone
    // precedes the init. The port is still answered, with 80, in that state.
    EXPECT_EQ(countOf(run.out, "WebEditorScadaSrvPortNbr() ERROR LVLib is not Inited\n"), 1u) << run.out;
}

// The URL of 300 characters is logged in full when it is set and with 259 characters when the
// start uses it. The log therefore shows both the input and the cut.
TEST(LvlHost, ALongUrlIsCutAndLoggedByTheStart) {
    HostCase host;
    host.put("lvwebeditor.xml", settingsWith({{"debug_level", "1"}}));
    const HostRun run = host.run("server 80\nseturl " + std::string(300, 'a') + "\n" + started() + "stop\njoin\n");
    ASSERT_TRUE(run.status.exited) << run.answers;
    const std::vector<std::string> joins = untilEachJoin(run.answers);
    ASSERT_EQ(joins.size(), 1u) << run.answers;
    // The start may return before or after the stop answers, so both lines are looked for
    // separately within the part that ends at the join. Searching for them in a fixed order would
    // fail by chance.
    EXPECT_NE(joins[0].find("stopped\n"), std::string::npos) << run.answers;
    EXPECT_NE(joins[0].find("start returned "), std::string::npos) << run.answers;
    EXPECT_TRUE(inOrder(host.log(), {"LVL_init()\n", "LVL_setURL(" + std::string(300, 'a') + ")\n",
                                     "LVL_start() with " + std::string(259, 'a') + "\n", "LVL_stop()\n"}))
        << host.log();
}

// The host polls until values answer, and they do so once the delay of 2 s is over. The time it
// prints therefore measures the delay from outside. The polling limit of 5 s, stretched on slow
// machines, leaves room for the delay.
TEST(LvlHost, TheBootDelayIsWaitedBeforeTheStart) {
    HostCase host;
    host.put("lvwebeditor.xml", settingsWith({{"debug_level", "2"}, {"boot_delay_sec", "2"}}));
    const HostRun run = host.run("server 80\n" + started() + "stop\njoin\n");
    ASSERT_TRUE(run.status.exited) << run.answers;
    std::smatch ready;
    // If the polling runs out, the host answers "values not ready", which this pattern does not
    // match. The case then ends here instead of converting an empty match to a number.
    ASSERT_TRUE(std::regex_search(run.answers, ready, std::regex("values ready ([0-9]+)\n"))) << run.answers;
    // Counted from before LVL_start, so never short of the delay however
    // loaded the machine; a second delay would reach twice it.
    const long ms = std::stol(ready[1]);
    EXPECT_GE(ms, 2000);
    EXPECT_LT(ms, 4000 * static_cast<long>(srvtest::timeScale()));
    EXPECT_TRUE(inOrder(host.log(), {" Sleep 2 sec, zzz...\n", " Ready to start.\n"})) << host.log();
}

// With a delay of 3600 s, neither start could return within the run by itself. The first is ended
// by the stop, and the second is called after that stop with no new init in between.
TEST(LvlHost, AStopEndsTheStartAlsoDuringTheBootDelay) {
    HostCase host;
    host.put("lvwebeditor.xml", settingsWith({{"boot_delay_sec", "3600"}}));
    // The 300 ms give the first start time to get into its delay before the stop arrives. The
    // second start has no stop of its own: if it waited out the delay, the join would give up
    // after 10 s and answer "still running".
    const HostRun run = host.run("server 80\nstart\nsleep 300\nstop\njoin\nstart\njoin\n");
    ASSERT_TRUE(run.status.exited) << run.answers;
    const std::vector<std::string> joins = untilEachJoin(run.answers);
    // Two parts mean that both joins found their thread finished. The indexing of joins below
    // relies on it.
    ASSERT_EQ(joins.size(), 2u) << run.answers;
    EXPECT_NE(joins[0].find("stopped\n"), std::string::npos) << run.answers;
    EXPECT_NE(joins[0].find("start returned "), std::string::npos) << run.answers;
    EXPECT_NE(joins[1].find("start returned "), std::string::npos) << run.answers;
    const std::vector<long> returns = startReturns(run.answers);
    ASSERT_EQ(returns.size(), 2u) << run.answers;
    // The host takes the time before it creates the start thread, so the first duration includes
    // the sleep of 300 ms and cannot be shorter. The upper limit adds 1000 ms for the stop to take
    // effect, multiplied by the time scale for slow machines.
    EXPECT_GE(returns[0], 300);
    EXPECT_LE(returns[0], 300 + 1000 * static_cast<long>(srvtest::timeScale()))
        << "the stop ends the first start within 1 s";
    EXPECT_LE(returns[1], 500 * static_cast<long>(srvtest::timeScale())) << "a second start returns at once";
}

// The function left out is the write one, so the copy of the dialog page can open its target but
// not fill it. Init still answers 1, as the failed copy does not make the library unusable.
TEST(LvlHost, ARecordWithoutOneFunctionFailsOnlyThatOne) {
    HostCase host;
    host.put("MsgBox.vad", dialogPage());
    const HostRun run = host.run("record 8081 LVL_SCADASRVR_RA_fileWrite\ninit\ncalls\ndump MsgBox.vad\n");
    ASSERT_TRUE(run.status.exited) << run.answers;
    // After the failed write the library closes the file and then deletes it, in that order. The
    // dump of a file that cannot be opened prints "none", a blank and no hex digits, hence the
    // blank before the line break.
    EXPECT_TRUE(inOrder(run.answers, {"init 1\n", "call open MsgBox.vad wb = ", "call close ",
                                      "call delete MsgBox.vad = 0\n", "dump MsgBox.vad none \n"}))
        << "a page the RAM disk did not take whole is not left behind: " << run.answers;
    EXPECT_EQ(countOf(run.answers, "call write"), 0u);
    // A complete copy of the 600 bytes would need three writes. One message instead of three shows
    // that the first failure ends the loop.
    EXPECT_EQ(countOf(run.out, "WebEditorScadaSrv_RA_fileWrite() ERROR LVL_SCADASRVR_RA_fileWrite is NULL \n"), 1u)
        << "the copy stops at the first failed write: " << run.out;
}

// The pages the library embeds, as its source holds them.
namespace embedded {
// It is declared ahead of the include, whose table is made of these entries. The length is kept
// beside the bytes, so a page may contain zero bytes without being cut short.
struct BuiltInPage {
    const char *name;
    const unsigned char *bytes;
    int size;
};
#include "editor/base/builtin_pages.inc"

// Looks the name up from the front and copies the page by its stated size. An unknown name gives
// an empty string, so callers have to make sure they got a page before they compare with it.
std::string page(const std::string &name) {
    for (const BuiltInPage &p : kBuiltInPages)
        if (name == p.name) return std::string(reinterpret_cast<const char *>(p.bytes), static_cast<size_t>(p.size));
    return "";
}
} // namespace embedded

// The page is absent from the RAM disk at first. The read fails to open it, the library writes its
// embedded copy there and opens it again, so the page costs a write on its first use and then
// stays. The second name has no embedded copy and simply reads as empty.
TEST(LvlHost, ABuiltInPageIsProvidedOnItsFirstOpen) {
    HostCase host;
    const HostRun run = host.run("server 8081\n" + started() + "read alphapad.vad 256 4\nread nosuch.vad 256 4\n"
                                 "calls\ndump alphapad.vad\nstop\njoin\n");
    ASSERT_TRUE(run.status.exited) << run.answers;
    const std::string bytes = embedded::page("alphapad.vad");
    // Guards the comparisons below: if the name were missing from the table, the expected text
    // would be empty.
    ASSERT_GT(bytes.size(), 1000u);
    const std::string size = std::to_string(bytes.size());
    // The result -1 of the first "rt" open is what triggers the copy. Unlike the dialog page, the
    // embedded page goes over in one write of its full size, and the last "rt" open is the read
    // being tried again.
    EXPECT_TRUE(inOrder(run.answers, {"call open alphapad.vad rt = -1\n", "call open alphapad.vad wb = ",
                                      "call write " + size + " = " + size + "\n", "call close ",
                                      "call open alphapad.vad rt = "}))
        << run.answers;
    EXPECT_NE(run.answers.find("dump alphapad.vad " + size + " " + lvltest::hexOf(bytes) + "\n"), std::string::npos)
        << run.answers;
    EXPECT_NE(run.answers.find("read 0 []\n"), std::string::npos) << "nosuch.vad: " << run.answers;
    // The trailing "wb =" limits the count to opens for writing, since the same name is also
    // opened for reading, before and after the copy.
    EXPECT_EQ(countOf(run.answers, "alphapad.vad wb ="), 1u) << "the built-in page is written once";
    EXPECT_EQ(countOf(run.answers, "nosuch.vad wb ="), 0u) << "only the built-in name is written";
}

// A file in the working folder wins over the embedded page of the same name. The read returns its
// 5 bytes, and the dump shows that these bytes, and not the embedded ones, now lie in the RAM
// disk.
TEST(LvlHost, AFileOfTheWorkingFolderReplacesTheBuiltInPage) {
    HostCase host;
    host.put("keypad.vad", "HELLO");
    const HostRun run = host.run("server 8081\n" + started() + "read keypad.vad 256 4\ndump keypad.vad\nstop\njoin\n");
    ASSERT_TRUE(run.status.exited) << run.answers;
    EXPECT_NE(run.answers.find("read 5 [HELLO]\n"), std::string::npos) << run.answers;
    EXPECT_NE(run.answers.find("dump keypad.vad 5 " + lvltest::hexOf("HELLO") + "\n"), std::string::npos)
        << run.answers;
}

TEST(LvlHost, TextFilesAreDecodedByTheirMark) {
    // Both columns are hex: the bytes put into the file and the bytes the read must return after
    // decoding. In the first row the leading efbbbf is missing from the result, and the value ends
    // before the 0a, so the 42 behind it is not returned.
    struct Row {
        const char *bytes;
        const char *text;
    } rows[] = {
        {"efbbbf41c3a90a42", "41c3a90a42"},   {"fffe4100e900", "41c3a9"},         {"feff004100e9", "41c3a9"},
        {"41e9", "41c3a9"},                   {"efbbbf41a942", "41efbfbd42"},     {"efbbbff09f9880", "f09f9880"},
        {"fffe3dd800de", "f09f9880"},         {"fffe410042", "41"},
    };
    // All rows share one run of the host, because starting the library once is enough. The
    // numbered names t0.txt, t1.txt and so on keep a row from reading the file of another.
    std::string commands = "server 8081\n" + started();
    int i = 0;
    for (const Row &row : rows) {
        const std::string name = "t" + std::to_string(i++) + ".txt";
        commands += "put " + name + " " + row.bytes + "\nread " + name + " 256 4\n";
    }
    commands += "stop\njoin\n";
    HostCase host;
    host.put("lvwebeditor.xml", settingsWith({{"debug_level", "1"}}));
    const HostRun run = host.run(commands);
    ASSERT_TRUE(run.status.exited) << run.answers;
    std::vector<std::string> reads;
    // The value is taken up to the first closing bracket, so a row whose text contains one would
    // be cut. The answer "values ready" does not match, as the pattern wants a blank straight
    // after "read".
    const std::regex read("read [0-9]+ \\[([^\\]]*)\\]\n");
    for (std::sregex_iterator it(run.answers.begin(), run.answers.end(), read), end; it != end; ++it)
        reads.push_back(lvltest::hexOf((*it)[1]));
    // The results are matched to the rows by position alone. The count must be right first, or one
    // missing answer would shift the comparisons and the index could leave the table.
    ASSERT_EQ(reads.size(), std::size(rows)) << run.answers;
    for (size_t r = 0; r < reads.size(); ++r) EXPECT_EQ(reads[r], rows[r].text) << rows[r].bytes;
}

// The put command writes into the RAM disk directly, so the library meets these bytes for the
// first time in the read, which fetches them through the traced functions.
TEST(LvlHost, TracedReadsShowNoFileByte) {
    HostCase host;
    host.put("lvwebeditor.xml", settingsWith({{"debug_level", "2"}}));
    const HostRun run = host.run("server 8081\n" + started() + "put s.txt " + lvltest::hexOf("SECRETBYTES") +
                                 "\nread s.txt 256 4\nstop\njoin\n");
    ASSERT_TRUE(run.status.exited) << run.answers;
    EXPECT_NE(run.answers.find("read 11 [SECRETBYTES]"), std::string::npos) << run.answers;
    const std::string log = host.log();
    // This proves that the reading was traced at all. Without it, the two searches below would
    // also succeed with an empty log.
    EXPECT_NE(log.find("WebEditorScadaSrv_RA_fileGetc() ["), std::string::npos);
    EXPECT_EQ(log.find("SECRET"), std::string::npos);
    // The shorter piece lacks the first letter of the marker, so it also finds a trace that starts
    // at the second byte or shows a few bytes from the middle.
    EXPECT_EQ(log.find("ECRE"), std::string::npos);
}

// A value written to a password source is entered into the editor's cache
// like any other; its trace shows "****" whatever the name.
TEST(LvlHost, APasswordSourcesValueIsMaskedInEveryTrace) {
    HostCase host;
    host.put("lvwebeditor.xml", settingsWith({{"debug_level", "2"}}));
    // The source is written twice with different endings, so the read can show that the later
    // value replaced the earlier one. The plain variable serves as the contrast: its value has to
    // appear in the trace.
    const HostRun run = host.run("server 8081\n" + started() +
                                 "writeas 9 WREL.pw s3cr3t-9\nwriteas 9 WREL.pw s3cr3t-8\nwriteas 1 WREL.plain open-1\n"
                                 "read WREL.pw 256 9\nstop\njoin\n");
    ASSERT_TRUE(run.status.exited) << run.answers;
    EXPECT_NE(run.answers.find("read 8 [s3cr3t-8]"), std::string::npos) << "stored as written: " << run.answers;
    const std::string log = host.log();
    EXPECT_NE(log.find("Add PPO \"WREL.pw\" = \"****\"\n"), std::string::npos) << log;
    EXPECT_NE(log.find("Add PPO \"WREL.plain\" = \"open-1\"\n"), std::string::npos) << "only the source is masked";
    // Both secret values begin with the same six characters, so one search covers the first and
    // the second write. Standard output is searched as well, because the library prints there
    // besides its log.
    EXPECT_EQ(log.find("s3cr3t"), std::string::npos) << log;
    EXPECT_EQ(run.out.find("s3cr3t"), std::string::npos) << run.out;
}

// The variable WREL.playVar decides which of two files the library refuses to write: with 1 the
// deltajs file is held back, with 2 the delta file, and with 0 neither.
TEST(LvlHost, PlayVarHoldsBackOneDeltaFile) {
    struct Row {
        const char *playVar;
        const char *deltaJs; // "none": not opened
        const char *delta;
    } rows[] = {{"1", "none", "B"}, {"2", "A", "none"}, {"0", "A", "B"}};
    // Every row gets a host and a RAM disk of its own, so neither the variable nor a file written
    // for one value can influence the next.
    for (const Row &row : rows) {
        HostCase host;
        const HostRun run = host.run(
            // The boot's own surface files are written before the case.
            "server 8081\n" + started() + "clearcalls\nwrite WREL.playVar " + row.playVar +
            "\nread WREL.playVar 16\n" +
            "writefile txdefault/webeditor/deltajs_vad.svg A\nwritefile txdefault/webeditor/delta_vad.svg B\n"
            "writefile TXDEFAULT/webeditor/deltajs_vad.svg C\ncalls\n"
            "dump txdefault/webeditor/deltajs_vad.svg\ndump txdefault/webeditor/delta_vad.svg\nstop\njoin\n");
        ASSERT_TRUE(run.status.exited) << run.answers;
        // The writes depend on the variable, so this has to hold before the files say anything.
        // The read returning the one digit proves that the write of the variable took effect.
        ASSERT_TRUE(inOrder(run.answers, {"values ready ", std::string("read 1 [") + row.playVar + "]\n"}))
            << "the variable is written before the files: " << run.answers;
        // Builds the line the dump command prints for a file of one byte: for "B" it ends in "1
        // 42", the size and the hex digits.
        const auto dumped = [&](const char *name, const char *content) {
            return std::string("dump ") + name + " " +
                   (std::string(content) == "none" ? "none " : "1 " + lvltest::hexOf(content) + "") + "\n";
        };
        // With 1, the write of "A" under the lower-case name never opens the file. The write under
        // TXDEFAULT goes through, and the dump by the lower-case name finds its "C", so the RAM
        // disk treats both spellings as one file while the rule does not.
        if (std::string(row.playVar) == "1") {
            EXPECT_EQ(countOf(run.answers, "call open txdefault/webeditor/deltajs_vad.svg w"), 0u) << run.answers;
            EXPECT_NE(run.answers.find("call open TXDEFAULT/webeditor/deltajs_vad.svg w = "), std::string::npos)
                << "the rule holds for the exact name only";
            EXPECT_NE(run.answers.find(dumped("txdefault/webeditor/deltajs_vad.svg", "C")), std::string::npos)
                << run.answers;
        } else {
            // Here "A" was written too, but "C" came later under the other spelling and replaced
            // it, so the expected content is the same as with 1.
            EXPECT_NE(run.answers.find(dumped("txdefault/webeditor/deltajs_vad.svg", "C")), std::string::npos)
                << run.answers;
        }
        if (std::string(row.delta) == "none") // the boot's own delta view stays
            EXPECT_EQ(run.answers.find(dumped("txdefault/webeditor/delta_vad.svg", "B")), std::string::npos)
                << row.playVar << ": " << run.answers;
        else
            EXPECT_NE(run.answers.find(dumped("txdefault/webeditor/delta_vad.svg", row.delta)), std::string::npos)
                << row.playVar << ": " << run.answers;
        // The missing "B" above could also come from a write that failed half-way. That no open
        // for writing took place shows that the library held the file back beforehand.
        if (std::string(row.playVar) == "2") {
            EXPECT_EQ(countOf(run.answers, "call open txdefault/webeditor/delta_vad.svg w"), 0u) << run.answers;
        }
    }
}

// There is no start command in this run, so the containers (type 5) do not exist yet. The write is
// refused with -1 and the read gives an empty value.
TEST(LvlHost, ContainersBeforeAnyResetRefuseAndSaySo) {
    HostCase host;
    const HostRun run = host.run("server 8081\nwriteas 5 cx 1\nread LV_VERSION 256 5\nread WREL.v2*@COP_7@+1 256 3\n");
    ASSERT_TRUE(run.status.exited) << run.answers;
    // Type 3 is not a container but the text itself: the name comes back unchanged as the value,
    // with its length of 17. It works without a start.
    EXPECT_EQ(run.answers, "bound 109\nserver 1\nwriteas -1\nread 0 []\nread 17 [WREL.v2*@COP_7@+1]\n") << run.answers;
    EXPECT_EQ(countOf(run.out, "Write on Container \"cx\" but the heap is not initialized!\n"), 1u) << run.out;
    // One message for two reads shows that the type 3 read did not go near the containers.
    EXPECT_EQ(countOf(run.out, "Read on Container but the heap is not initialized yet!"), 1u) << run.out;
}

// There is no start here either, and reading a file from the RAM disk works nevertheless. The
// result counts bytes and not characters: "A" takes one and the second character two, which makes
// 3.
TEST(LvlHost, FileSourcesComeBackAsUtf8) {
    HostCase host;
    const HostRun run = host.run("server 8081\nput u16.txt fffe41000001\nread u16.txt 256 4\n"
                                 "writeas 7 t mailto:x\nwriteas 7 _blank page\n");
    ASSERT_TRUE(run.status.exited) << run.answers;
    EXPECT_NE(run.answers.find("read 3 [A\xC4\x80]"), std::string::npos) << run.answers;
    EXPECT_EQ(countOf(run.out, "Process start refused: \"mailto:x\"\n"), 1u) << run.out;
    // The first count names the mail address, and this one counts the refusals whatever they name.
    // Together they show that the write to _blank was refused as well and that nothing was
    // reported twice.
    EXPECT_EQ(countOf(run.out, "Process start refused: \""), 2u) << run.out;
}

// A file value is cut before a character beyond ASCII once fewer than four
// bytes of the 256 are left, never inside it nor after it.
TEST(LvlHost, AFileValueIsCutBeforeAWideCharacterNearItsEnd) {
    struct Case {
        size_t ascii;
        std::string tail;
        std::string expected;
    };
    // One character of two bytes and one of three, so the cases can show that the limit of four
    // free bytes does not depend on the width.
    const std::string e = "\xC3\xA9", euro = "\xE2\x82\xAC";
    // The first case would fit: 253 + 2 + 1 for the terminator is exactly 256, yet the value ends
    // before the character. In the second, 252 + 2 leaves room for one more ASCII byte, which
    // gives 255 plus the terminator.
    const std::vector<Case> cases = {
        {253, e, std::string(253, 'a')},           // 3 left: stops before it
        {252, e, std::string(252, 'a') + e + "z"}, // 4 left: it fits, and one ASCII byte after it
        {253, euro, std::string(253, 'a')},        // 3 left
        {252, euro, std::string(252, 'a') + euro}, // 4 left: its 3 bytes and the terminator
        {254, "b", std::string(254, 'a') + "b"},   // ASCII runs to 255
    };
    std::string commands = "server 8081\n";
    // Every file starts with the UTF-8 mark and ends with "zz" behind the tail. The extra letters
    // show whether reading goes on after the cut: in the second case one of them must appear, in
    // the others none.
    for (size_t i = 0; i < cases.size(); ++i)
        commands += "put f" + std::to_string(i) + ".txt " +
                    lvltest::hexOf("\xEF\xBB\xBF" + std::string(cases[i].ascii, 'a') + cases[i].tail + "zz") +
                    "\nread f" + std::to_string(i) + ".txt 256 4\n";
    HostCase host;
    const HostRun run = host.run(commands);
    ASSERT_TRUE(run.status.exited) << run.answers;
    std::string expected;
    for (const Case &c : cases) expected += "read " + std::to_string(c.expected.size()) + " [" + c.expected + "]\n";
    // The numbers of the other answers are removed so that the rest can be compared as one string.
    // A put that failed answers -1, which the pattern does not remove, so it breaks the comparison
    // too.
    EXPECT_EQ(std::regex_replace(run.answers, std::regex("(bound|server|put) [0-9]+\n"), ""), expected);
}

TEST(LvlHost, AStartPageWrittenAsAUrlLoadsItsMainPage) {
    HostCase host;
    // The page names a project but no main page, so the library derives the file to show from the
    // project: "proj" becomes proj.vad, which the commands below put into the RAM disk.
    const std::string page = "<applet code=\"Halvek.Main\" width=\"800\" height=\"480\">"
                             "<param name=\"ProjectName\" value=\"proj\"><param name=\"Period\" value=\"100\"></applet>";
    const std::string vad = vadtest::Page(105).byte(16).pair(800, 480).end().bytes();
    // The main page has to be in the RAM disk before the write of type 7, because the loop may
    // start loading as soon as it sees the request.
    std::string commands = "server 8081\n" + started() + "put start.html " + lvltest::hexOf(page) + "\nput proj.vad " +
                           lvltest::hexOf(vad) + "\nwriteas 7 x start.html\n";
    // The refresh loop takes the request in its next cycle.
    commands += lvltest::until("[proj.vad]", "read @CURRENT_PAGE 256 5");
    commands += "read Pevrix.VERSION 256 5\nread @CURRENT_URL 256 5\nstop\njoin\n";
    const HostRun run = host.run(commands);
    EXPECT_NE(run.answers.find("read 8 [proj.vad]\n"), std::string::npos) << run.answers;
    EXPECT_NE(run.answers.find("read 3 [140]\n"), std::string::npos) << run.answers;
    EXPECT_NE(run.answers.find("read 10 [start.html]\n"), std::string::npos) << run.answers;
    EXPECT_NE(run.answers.find("joined\n"), std::string::npos) << run.answers;
}

TEST(LvlHost, AStartPagesTcrFileFormatsValuesAndLanguagesTranslateMessages) {
    HostCase host;
    const std::string page = "<applet code=\"Halvek.Main\" width=\"800\" height=\"480\">"
                             "<param name=\"ProjectName\" value=\"proj\">"
                             "<param name=\"InitPPOASCIIName\" value=\"s.tcr\"></applet>";
    // The line for PLC0:S carries the range 0 to 50 near its end. The writes below pick 20 as a
    // value inside it and 60 as one outside it, and the refusal printed by the library repeats
    // both limits.
    const std::string tcr = "#!-- VERSION = 4\n#!-- N = 1\nS;PLC0:S;0;1000;int; ; ;0.5;0;0;50;\n";
    const std::string vad = vadtest::Page(105).byte(16).pair(800, 480).end().bytes();
    std::string commands = "server 8081\n" + started() + "put start.html " + lvltest::hexOf(page) + "\nput s.tcr " +
                           lvltest::hexOf(tcr) + "\nput proj.vad " + lvltest::hexOf(vad) + "\nput de.csv " +
                           lvltest::hexOf("LANG_SYMB;EN\n") + "\nwriteas 7 x start.html\n";
    // The value rules come with the start page, so the writes wait until its main page is named. A
    // write sent earlier could be accepted without any range.
    commands += lvltest::until("[proj.vad]", "read @CURRENT_PAGE 256 5");
    commands += "write PLC0:S 20\nread PLC0:S 256 1\nwrite PLC0:S 60\nread PLC0:S 256 1\n"
                "writeas 5 @LANGUAGE de.csv\nreadtext 256 2 Invalid entry!\nstop\njoin\n";
    const HostRun run = host.run(commands);
    ASSERT_NE(run.answers.find("read 8 [proj.vad]\n"), std::string::npos) << run.answers;
    // The refused 60 is answered as refused and leaves the 20.
    EXPECT_NE(run.answers.find("write 0\nread 2 [20]\nwrite -1\nread 2 [20]\n"), std::string::npos) << run.answers;
    // The length is 20 for 19 characters because the ü takes two bytes. The file de.csv has a
    // header for another language and no messages, so the German sentence does not come from it.
    // The host's readtext command is needed because the name contains a blank.
    EXPECT_NE(run.answers.find("read 20 [Ungültiger Eintrag!]\n"), std::string::npos) << run.answers;
    EXPECT_NE(run.out.find("Value is out of range!\n 60\n (0 .. 50)\n"), std::string::npos) << run.out;
}

// A write of type 6 asks for another page, and its value names the file. The write itself merely
// leaves the request, and the refresh loop of the running start opens the page, so the commands
// have to leave that loop some time before the stop.
TEST(LvlHost, APageWriteJumpsInTheRunningLoop) {
    HostCase host;
    host.put("lvwebeditor.xml", settingsWith({{"debug_level", "1"}}));
    // An empty page: the version, then the end mark.
    const HostRun run =
        host.run("server 80\nput jump.vad 6923ff\n" + started() + "writeas 6 anything jump.vad\nsleep " +
                 std::to_string(srvtest::scaledMs(300)) + "\nstop\njoin\n");
    ASSERT_TRUE(run.status.exited) << run.answers;
    const std::vector<std::string> joins = untilEachJoin(run.answers);
    ASSERT_EQ(joins.size(), 1u) << run.answers;
    EXPECT_NE(joins[0].find("stopped\n"), std::string::npos) << run.answers;
    EXPECT_NE(joins[0].find("start returned "), std::string::npos) << run.answers;
    // The page is opened exactly once, although the loop goes on turning during the rest of the
    // sleep. The request is thus used up by the first cycle that takes it.
    EXPECT_EQ(countOf(host.log(), "Open Vad File: jump.vad\n"), 1u) << host.log();
}

TEST(LvlHost, AStartPageUnpacksTheZipsItNames) {
    HostCase host;
    // The archives lie in the HMI folder while the start page names them without it. The host's
    // main sets that folder as the place where a read open looks when the RAM disk lacks a name.
    host.put("HMI/pack.zip", lvltest::makeZip({{"one.txt", "first", true}, {"two.txt", "second", false}}));
    host.put("HMI/broken.zip", "not a zip");
    host.put("lvwebeditor.xml", settingsWith({{"debug_level", "1"}}));
    // The last index is 2 and there is no ZIPNAME1. The broken archive sits behind this gap, so
    // its error message shows that a missing index does not end the list.
    const std::string page = "<applet code=\"Halvek.Main\" width=\"800\" height=\"480\">"
                             "<param name=\"ProjectName\" value=\"proj\"><param name=\"LASTZIPINDEX\" value=\"2\">"
                             "<param name=\"ZIPNAME0\" value=\"pack.zip\"><param name=\"ZIPNAME2\" value=\"broken.zip\">"
                             "</applet>";
    std::string commands = "server 8081\n" + started() + "put start.html " + lvltest::hexOf(page) +
                           "\nwriteas 7 x start.html\n";
    // The page to show is named once every archive is unpacked.
    commands += lvltest::until("[proj.vad]", "read @CURRENT_PAGE 256 5") + "read two.txt 256 4\nread one.txt 256 4\nstop\njoin\n";
    const HostRun run = host.run(commands);
    EXPECT_NE(run.answers.find("read 6 [second]\n"), std::string::npos) << run.answers;
    EXPECT_NE(run.answers.find("read 5 [first]\n"), std::string::npos) << run.answers;
    // The good archive is counted with both its files, and the broken one adds no such line. Its
    // failure is reported by name and does not keep the page from being shown.
    EXPECT_EQ(countOf(host.log(), " Decompress 2 files\n"), 1u) << host.log();
    EXPECT_EQ(countOf(host.log(), "Decompression of 'broken.zip' failed!\n"), 1u) << host.log();
}

// A painter element of version 105 at (10, 20, 30, 40) by class name, its
// own bytes after the head.
std::string classElement(const char *className, const std::string &bytes) {
    // A page begins with its version byte, which an element inside another page must not have, so
    // substr(1) drops it. The body follows the class name without a length field.
    return vadtest::Page(0).mb(0x09).pair(10, 20).pair(30, 40).utf(className).bytes().substr(1) + bytes;
}

// A painter body whose one action writes "seen" into the container on the
// cyclic event.
std::string writingOnCycle(const char *container) {
    using namespace bodytest;
    // The numbers 5 and 3 before the two texts are the source types known from the read commands:
    // 5 for a container and 3 for the text itself. The other 105s repeat the version of the page
    // the body is placed in.
    return body(105, 8, {action(105, 0, 4, 2, info(105, 5, container), info(105, 3, "seen"))});
}

// Starts the start page whose main page is vad, polls the container until
// the refresh loop has shown the page, then reads the others.
HostRun showMainPage(const std::string &vad, const char *polled, const std::vector<const char *> &reads) {
    // The callers' page is stored as proj.vad, the name that follows from this project name.
    const std::string start = "<applet code=\"Halvek.Main\" width=\"800\" height=\"480\">"
                              "<param name=\"ProjectName\" value=\"proj\"></applet>";
    HostCase host;
    std::string commands = "server 8081\n" + started() + "put start.html " + lvltest::hexOf(start) +
                           "\nput proj.vad " + lvltest::hexOf(vad) + "\nwriteas 7 x start.html\n";
    // The callers pass the container of the last painter on their page. Once that one holds
    // "seen", the painters before it have had their turn, and the remaining containers can be read
    // once without polling.
    commands += lvltest::until("[seen]", std::string("read ") + polled + " 256 5");
    for (const char *name : reads) commands += std::string("read ") + name + " 256 5\n";
    // The host's folder belongs to this call, so callers get the answers and the standard output
    // but cannot look into the log afterwards.
    return host.run(commands + "stop\njoin\n");
}

TEST(LvlHost, EventAndButtonPaintersRunTheirActionsWhenTheirPageIsShown) {
    // The main page of a start page: an event object and a button, each
    // writing a container on its cyclic event, read through the library's
    // own registry of painter kinds.
    const std::string vad = vadtest::Page(105)
                                .byte(16)
                                .pair(800, 480)
                                .byte(23)
                                .raw(classElement("EventP", writingOnCycle("evshown")))
                                .byte(23)
                                .raw(classElement("IButtonP", writingOnCycle("btnshown")))
                                .end()
                                .bytes();
    const HostRun run = showMainPage(vad, "btnshown", {"evshown"});
    // The first "seen" is the polled button and the second the event object. The text reaches up
    // to "stopped" so that no other read can slip in between, which works because the answer of
    // the start thread is removed first.
    EXPECT_NE(withoutStartReturns(run.answers).find("read 4 [seen]\nread 4 [seen]\nstopped"), std::string::npos) << run.answers;
    EXPECT_EQ(countOf(run.out, "Unknown painter"), 0u) << run.out;
}

TEST(LvlHost, AGraphicPlotRunsItsCyclicActionsWithoutAFrameBuffer) {
    // A page of one plot whose cyclic action writes "1" to container g: the
    // product has no frame buffer, yet the plot's actions run.
    using namespace bodytest;
    const std::string plot =
        classElement("IGraphicP", body(105, 8, {action(105, 0, 4, 2, info(105, 5, "g"), info(105, 3, "1"))}));
    const std::string vad = vadtest::Page(105).byte(16).pair(800, 480).byte(23).raw(plot).end().bytes();
    // The view first runs on this page without any painter, so the container g cannot be filled
    // before the plot's page is shown.
    const std::string empty = vadtest::Page(105).byte(16).pair(800, 480).end().bytes();
    const std::string start = "<applet code=\"Halvek.Main\" width=\"800\" height=\"480\">"
                              "<param name=\"ProjectName\" value=\"proj\"></applet>";
    HostCase host;
    // The view runs from a start page; then the plot's page is asked for.
    std::string commands = "server 8081\n" + started() + "put start.html " + lvltest::hexOf(start) +
                           "\nput proj.vad " + lvltest::hexOf(empty) + "\nput plot.vad " + lvltest::hexOf(vad) +
                           "\nwriteas 7 x start.html\n";
    // Waiting for the last page makes sure that the first page is loaded before the jump is
    // requested. The second wait then needs nothing but the "1" that the plot's action writes.
    commands += lvltest::until("[proj.vad]", "read @LAST_PAGE 256 5") + "writeas 6 p plot.vad\n" +
                lvltest::until("[1]", "read g 256 5");
    commands += "stop\njoin\n";
    const HostRun run = host.run(commands);
    EXPECT_NE(run.answers.find("read 1 [1]\n"), std::string::npos) << run.answers << run.out << host.log();
    EXPECT_EQ(countOf(run.out, "Unknown painter"), 0u) << run.out;
}

TEST(LvlHost, RectanglesAndLinesLoadByClassNameAndRunTheirCyclicActions) {
    // A line's start point follows its body.
    const std::string start = vadtest::Page(0).pair(10, 20).bytes().substr(1);
    const std::string vad = vadtest::Page(105)
                                .byte(16)
                                .pair(800, 480)
                                .byte(23)
                                .raw(classElement("XRectangleP", writingOnCycle("xrect")))
                                .byte(23)
                                .raw(classElement("DefaultRectangleP", writingOnCycle("drect")))
                                .byte(23)
                                .raw(classElement("XLineP", writingOnCycle("xline") + start))
                                .byte(23)
                                .raw(classElement("DefaultLineP", writingOnCycle("dline") + start))
                                .end()
                                .bytes();
    // The order of the reads is the polled container, then the list, so four equal answers stand
    // for dline, xrect, drect and xline.
    const HostRun run = showMainPage(vad, "dline", {"xrect", "drect", "xline"});
    EXPECT_NE(withoutStartReturns(run.answers).find("read 4 [seen]\nread 4 [seen]\nread 4 [seen]\nread 4 [seen]\nstopped"),
              std::string::npos)
        << run.answers;
    EXPECT_EQ(countOf(run.out, "Unknown painter"), 0u) << run.out;
}

TEST(LvlHost, OvalsPolygonsAndPolylinesLoadByClassNameAndRunTheirCyclicActions) {
    // Points follow the body of polygons and polylines; the kinds without
    // painter part read no body.
    const std::string points = vadtest::Page(0).mb(3).pair(10, 60).pair(40, 60).pair(25, 20).bytes().substr(1);
    // The three kinds without a body come first and have no container that could prove they were
    // loaded. They are checked through the three behind them: a kind that took too few or too many
    // of its bytes would shift the elements that follow, and their containers would stay empty.
    const std::string vad = vadtest::Page(105)
                                .byte(16)
                                .pair(800, 480)
                                .byte(23)
                                .raw(classElement("DefaultOvalP", ""))
                                .byte(23)
                                .raw(classElement("DefaultPolygoneP", points))
                                .byte(23)
                                .raw(classElement("DefaultPolylineP", points))
                                .byte(23)
                                .raw(classElement("XOvalP", writingOnCycle("xoval")))
                                .byte(23)
                                .raw(classElement("XPolygoneP", writingOnCycle("xpolygon") + points))
                                .byte(23)
                                .raw(classElement("XPolylineP", writingOnCycle("xpolyline") + points))
                                .end()
                                .bytes();
    const HostRun run = showMainPage(vad, "xpolyline", {"xoval", "xpolygon"});
    EXPECT_NE(withoutStartReturns(run.answers).find("read 4 [seen]\nread 4 [seen]\nread 4 [seen]\nstopped"), std::string::npos)
        << run.answers;
    EXPECT_EQ(countOf(run.out, "Unknown painter"), 0u) << run.out;
}

TEST(LvlHost, ARemoteStartPageFetchesFromItsServerAndStartsNoProcess) {
    lvltest::LoopbackPeer peer;
    const std::string start = "<applet code=\"Halvek.x\" width=320 height=240>"
                              "<param name=\"ProjectName\" value=\"Demo\"></applet>";
    const std::string keep = "Connection: keep-alive\r\n";
    // The peer hands out its answers in the order they are added, so this order has to follow the
    // requests: start page, value services, main page, data file.
    peer.answer(lvltest::httpAnswer(200, keep + "Content-Type: text/html\r\n", start));
    // The page's parameters ask the server once which value services it has.
    peer.answer(lvltest::httpAnswer(200, keep, "CGI=1, V.2.00\r\n"));
    peer.answer(lvltest::httpAnswer(200, keep, vadtest::Page(105).byte(16).pair(320, 240).end().bytes()));
    // The body in two writes, the second chunk's size line split between them.
    const std::string body = lvltest::httpAnswer(200, keep + "Transfer-Encoding: chunked\r\n",
                                                 lvltest::chunked({"remote ", "data from the peer"}));
    // The search text spans the whole first chunk and the size line of the second. That line reads
    // 12 because sizes are hexadecimal: "data from the peer" has 18 characters.
    const size_t first = body.find("\r\n7\r\nremote \r\n12\r\n");
    ASSERT_NE(first, std::string::npos) << body;
    // From the start of the match, the line break, "7", the next line break, the 7 characters of
    // "remote " and another line break make 14 bytes. The 15th is the "1" of "12", so a reader
    // that trusted the first write would take a size of 1.
    const size_t split = first + 15;
    peer.answer({{{body.substr(0, split)}, {body.substr(split), 50}}, lvltest::LoopbackPeer::End::Keep});
    HostCase host;
    host.put("lvwebeditor.xml", settingsWith({{"debug_level", "1"}}));
    std::string commands = "server 8081\n" + started() + "writeas 7 u http://" + peer.host() + "/start.htm\n";
    // The refresh loop takes the request in its next cycle; the page shown
    // becomes the last page once it is loaded.
    commands += lvltest::until("[Demo.vad]", "read @LAST_PAGE 256 5") + "read @CURRENT_PAGE 256 5\n";
    // The file d.txt was never put into the RAM disk, so the read has to fetch it from the server
    // of the start page. The container write would create the file m if the library ran the
    // command.
    commands += "read d.txt 256 4\nwriteas 5 LV_StartProcess touch m\nstop\njoin\n";
    const HostRun run = host.run(commands, srvtest::scaledMs(20000));
    ASSERT_TRUE(run.status.exited) << run.answers;
    EXPECT_TRUE(inOrder(run.answers, {"read 8 [Demo.vad]\n", "read 25 [remote data from the peer]\n", "stopped\n",
                                      "joined\n"}))
        << run.answers;
    const std::vector<std::string> requests = peer.requests();
    ASSERT_EQ(requests.size(), 4u) << run.answers;
    // These lines are common to all four requests. The request for the value services carries two
    // more, which forbid a cached answer, while the files are fetched without them.
    const std::string headers = " HTTP/1.1\r\nUser-Agent: Lumivex/1.5\r\nHost: " + peer.host() +
                                "\r\nConnection: keep-alive\r\n";
    EXPECT_EQ(requests[0], "GET /start.htm" + headers + "\r\n");
    EXPECT_EQ(requests[1], "GET /cgi-bin/GetSrvInfo.exe" + headers + "Cache-Control: no-cache\r\nPragma: no-cache\r\n\r\n");
    EXPECT_EQ(requests[2], "GET /Demo.vad" + headers + "\r\n");
    EXPECT_EQ(requests[3], "GET /d.txt" + headers + "\r\n");
    EXPECT_EQ(peer.connections(), 2) << "one kept socket for the three files, one for the value services";
    // A process could have been started in the working folder or in the HMI folder, so both are
    // searched for the file that touch would have left.
    EXPECT_FALSE(std::filesystem::exists(host.path("m")));
    EXPECT_FALSE(std::filesystem::exists(host.path("HMI/m")));
    EXPECT_EQ(countOf(run.out, "Process start refused: \"touch\"\n"), 1u) << run.out;
    EXPECT_EQ(countOf(host.log(), "Process start refused: \"touch\"\n"), 1u) << host.log();
}

TEST(LvlHost, AStartPageAtTheServersOwnPortIsNeverFetched) {
    // The library would otherwise ask the server that loads it, which waits
    // on the library.
    lvltest::LoopbackPeer peer;
    // The answer is prepared so that a wrong fetch would succeed and show up as Demo.vad in the
    // reads below, not just as an error.
    peer.answer(
        lvltest::httpAnswer(200, "", "<applet code=\"Halvek.x\"><param name=\"ProjectName\" value=\"Demo\"></applet>"));
    HostCase host;
    host.put("lvwebeditor.xml", settingsWith({{"debug_level", "1"}}));
    const std::string port = std::to_string(peer.port());
    // The host reports the peer's own port as the port of the server. The URL then points at the
    // library's own server, as far as the library can tell.
    std::string commands = "server " + port + "\n" + started() + "writeas 7 u http://" + peer.host() + "/start.htm\n";
    // Cycles of the refresh loop in which nothing may be fetched: a fixed
    // span, as no answer tells that the request was taken and refused.
    for (int i = 0; i < 10; ++i)
        commands += "sleep " + std::to_string(srvtest::scaledMs(100)) + "\nread @CURRENT_PAGE 256 5\n";
    commands += "stop\njoin\n";
    const HostRun run = host.run(commands, srvtest::scaledMs(20000));
    ASSERT_TRUE(run.status.exited) << run.answers;
    EXPECT_TRUE(inOrder(run.answers, {"stopped\n", "joined\n"})) << run.answers;
    EXPECT_EQ(countOf(run.answers, "[Demo.vad]"), 0u) << run.answers;
    // No connection at all, which is stricter than no page shown: even a connection without a
    // request would be counted. The message on standard output shows that the request was taken
    // and refused, not overlooked.
    EXPECT_EQ(peer.connections(), 0);
    EXPECT_NE(run.out.find(peer.host() + " is this server\n"), std::string::npos) << run.out;
}

namespace {

// A peer that plays a remote server of start pages: the start page at
// <folder>start.htm naming its main page, that page, the value services'
// identification, and for anything else the answer given.
void playRemoteServer(lvltest::LoopbackPeer &peer, const std::string &folder, const std::string &otherwise) {
    const std::string keep = "Connection: keep-alive\r\n";
    const std::string start = "<applet code=\"Halvek.x\" width=320 height=240><param name=\"ProjectName\" value=\"Demo\">"
                              "<param name=\"MainVADName\" value=\"main.vad\"></applet>";
    const std::string page = vadtest::Page(105).byte(16).pair(320, 240).end().bytes();
    // This answers by looking at the request, so unlike a prepared list it does not depend on the
    // order or number of requests. The texts are captured by value because the peer calls the
    // function after this one has returned.
    peer.respond([=](const std::string &request) {
        // What remains is the method and the path, such as "GET /plant/start.htm". The folder has
        // to begin and end with a slash for the comparisons to match.
        const std::string line = request.substr(0, request.find(" HTTP/"));
        std::string answer = otherwise;
        if (line == "GET " + folder + "start.htm")
            answer = lvltest::httpAnswer(200, keep + "Content-Type: text/html\r\n", start);
        else if (line == "GET " + folder + "main.vad")
            answer = lvltest::httpAnswer(200, keep, page);
        else if (line.find("/cgi-bin/GetSrvInfo.exe") != std::string::npos)
            answer = lvltest::httpAnswer(200, keep, "CGI=1, V.2.00\r\n");
        // The connection stays open after the answer, as the header in these answers promises.
        return lvltest::LoopbackPeer::Answer{{{answer}}, lvltest::LoopbackPeer::End::Keep};
    });
}

// lvl_host started on the start page at the URL, then, once its main page
// is shown, the commands.
HostRun afterRemoteStart(const std::string &url, const std::string &then) {
    // The commands in "then" are inserted as they are, so they must be empty or end with a line
    // break. Otherwise the stop would become part of the last command.
    HostCase host;
    std::string commands = "server 8081\n" + started() + "writeas 7 u " + url + "\n";
    // The refresh loop takes the request in its next cycle; the page shown
    // becomes the last page once it is loaded.
    commands += lvltest::until("[main.vad]", "read @LAST_PAGE 256 5") + "read @CURRENT_PAGE 256 5\n";
    return host.run(commands + then + "stop\njoin\n", srvtest::scaledMs(20000));
}

// The request lines the peer saw, without the value services' requests.
std::vector<std::string> fileRequests(const lvltest::LoopbackPeer &peer) {
    std::vector<std::string> lines;
    for (const std::string &request : peer.requests()) {
        const std::string line = request.substr(0, request.find(" HTTP/"));
        // The value services are asked on their own and are no files, so leaving them out lets a
        // case compare the list of fetched files exactly.
        if (line.find("/cgi-bin/") == std::string::npos) lines.push_back(line);
    }
    return lines;
}

} // namespace

// The document base of a start page in a folder goes into each request
// once, also below a portal's folder.
TEST(LvlHost, AStartPageInAFolderFetchesItsFilesThere) {
    // Each folder gets a new peer, so the recorded requests belong to one start alone.
    for (const std::string folder : {"/plant/", "/remote/plant/"}) {
        SCOPED_TRACE(folder);
        lvltest::LoopbackPeer peer;
        playRemoteServer(peer, folder, lvltest::httpAnswer(404, "Connection: keep-alive\r\n", ""));
        const HostRun run = afterRemoteStart("http://" + peer.host() + folder + "start.htm", "");
        ASSERT_TRUE(run.status.exited) << run.answers;
        EXPECT_NE(run.answers.find("read 8 [main.vad]\n"), std::string::npos) << run.answers;
        // The complete list is compared. A folder added twice, as in /plant/plant/main.vad, would
        // differ, and so would any further request.
        EXPECT_EQ(fileRequests(peer), (std::vector<std::string>{"GET " + folder + "start.htm", "GET " + folder + "main.vad"}));
    }
}

// A file the remote server answers busy is not asked for again once the
// read's 2 s have run out, however long the server asks to wait.
TEST(LvlHost, NothingIsSentAfterTheDeadlineOfARead) {
    lvltest::LoopbackPeer peer;
    // The busy answer goes to names the peer does not know. The start page and the main page still
    // arrive normally, and busy.txt is the one file that is put off.
    playRemoteServer(peer, "/", lvltest::httpAnswer(503, "Connection: keep-alive\r\nRetry-After: 2\r\n", ""));
    const HostRun run =
        afterRemoteStart("http://" + peer.host() + "/start.htm",
                         "read busy.txt 256 4\nsleep " + std::to_string(srvtest::scaledMs(1000)) + "\n");
    ASSERT_TRUE(run.status.exited) << run.answers;
    // The read ends with an empty value when its time is over, and the library still stops in the
    // normal way afterwards.
    EXPECT_TRUE(inOrder(run.answers, {"read 8 [main.vad]\n", "read 0 []\n", "stopped\n"})) << run.answers;
    const std::vector<std::string> requests = fileRequests(peer);
    EXPECT_EQ(std::count(requests.begin(), requests.end(), "GET /busy.txt"), 1) << run.answers;
}
