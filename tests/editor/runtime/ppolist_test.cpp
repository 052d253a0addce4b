// The PPO list: adding and cutting back with its name index, the batch
// update through the remote readers against a scripted peer on 127.0.0.1,
// storing values, and the persistent-container file.
#include "editor/runtime/ppolist.h"

#include "common/codepage.h"
#include "common/stringcmp.h"
#include "editor/base/korvidlink.h"
#include "editor/base/srvr_relay.h"
#include "editor/base/srvr_task.h"
#include "editor/base/vuz_clnt.h"
#include "editor/loopback_peer.h"
#include "editor/runtime/perco.h"
#include "editor/runtime/startpage.h"
#include "editor/runtime/tcrif.h"
#include "editor/runtime/viewmanager.h"
#include "runtime_test_util.h"
#include "server/child_test.h"

#include <fstream>
#include <sstream>
#include <sys/resource.h>
#include <sys/stat.h>
#include <csignal>
#include <unistd.h>

using namespace rttest;

namespace {

// Runs the PPO list against a scripted peer. Tests queue the peer's answers first, call the
// update, then compare the requests that arrived and the values stored. The peer gives its answers
// in the order they were queued and closes the connection when none is left, which is how the
// tests make an update fail. Much of the state is global, so SetUp puts the list, error limit,
// message box and service back to known values before each test.
class Ppo : public Runtime {
  protected:
    void SetUp() override {
        Runtime::SetUp();
        MU_init();
        PPO_destroyList();
        PPO_ClearAll();
        MsgBoxEnabled = 1;
        MessageBoxCO[0] = '\0';
        g_read_err_max = 3;
        encodingPPO = 1;
        remoteServiceId = 1;
        g_http.status = 0;
        // This period appears as the 500 in the order texts that the tests expect.
        VM_RefreshPeriod = 500;
        cgiOrderListMaxSize = 1500;
        ASSERT_EQ(SetRemoteHost(peer_.host().c_str()), 1);
    }
    void TearDown() override {
        SRVR_closeRelay();
        remoteServiceId = 1;
        PPO_destroyList();
        // Some tests load records and switch the containers on; both are undone here so that the
        // next test starts without them.
        TCR_reset();
        HT_isInitialized = 0;
        Runtime::TearDown();
    }
    // The order texts the peer received, and the number of ReadFile
    // requests, since the last call.
    std::vector<std::string> orders(int *reads = nullptr) {
        std::vector<std::string> out;
        int n = 0;
        const auto requests = peer_.requests();
        for (size_t i = seen_; i < requests.size(); ++i) {
            // Cuts the request line before the protocol version, so an order text ends with its
            // last name.
            const std::string line = requests[i].substr(0, requests[i].find(" HTTP/"));
            const std::string order = "GET /cgi-bin/OrderValues.exe?";
            if (line.rfind(order, 0) == 0) out.push_back(line.substr(order.size()));
            if (line.rfind("GET /cgi-bin/ReadFile.exe?", 0) == 0) ++n;
        }
        // Moves the mark behind what was just looked at, so the next call reports only newer
        // requests.
        seen_ = requests.size();
        if (reads != nullptr) *reads = n;
        return out;
    }
    static std::string ok(const std::string &body) {
        return lvltest::httpAnswer(200, "Connection: keep-alive\r\n", body);
    }
    // One cycle's answers: the order's (when one is sent) and the read's.
    void answerCycle(bool ordered, const std::string &values) {
        // The order goes out before the values are read, so its answer has to be queued first.
        // "Done." is the text that counts as an order taken.
        if (ordered) peer_.answer(ok("Done.\n"));
        peer_.answer(ok(values));
    }
    lvltest::LoopbackPeer peer_;
    size_t seen_ = 0;
    // The first part's order text before its names.
    static std::string header() { return std::string(VM_GetOrderFileName()) + "_0+dummy+500+"; }
};

// Tells a name that is not listed, "(none)", from a listed one without a value, "". Asking for an
// unlisted name also writes an error to MessageBoxCO, unless the name holds '@'.
std::string valueOf(const char *name) {
    const char *v = PPO_getValuePtr(name);
    return v != nullptr ? v : "(none)";
}

// --- The list ---------------------------------------------------------------------------------------

TEST_F(Ppo, NamesAreListedOnce) {
    TF_addPpoCnt = 0;
    // Any value but 0 will do, to make the reset by the next add visible.
    Pevrix.httpTraceCounter = 7;
    EXPECT_EQ(PPO_addToList("x1", nullptr), 1);
    EXPECT_EQ(PPO_addToList("x1", nullptr), 0);
    EXPECT_EQ(PPO_getNrOfEntries(), 1);
    EXPECT_EQ(TF_addPpoCnt, 1u);
    EXPECT_EQ(Pevrix.httpTraceCounter, 0) << "the next requests are traced again";
    EXPECT_EQ(PPO_getPPOList()->count, 1u);
    EXPECT_STREQ(static_cast<PpoEntry *>(PPO_getPPOList()->head->data)->name, "x1");
    EXPECT_EQ(valueOf("x1"), "") << "no value before the first update";

    char buffer[256] = "old";
    // "x" is only the beginning of the listed "x1" and must not match it. The buffer is emptied,
    // not left at "old".
    EXPECT_EQ(PPO_getValue("x", buffer), 0);
    EXPECT_STREQ(buffer, "");
    EXPECT_STREQ(MessageBoxCO, "Error 2001: Undefined PPO !\n \"x\"\n");
    MessageBoxCO[0] = '\0';
    EXPECT_EQ(PPO_getValuePtr("a@b"), nullptr);
    EXPECT_STREQ(MessageBoxCO, "") << "names holding '@' are not reported";
    // "x1" is listed but has not been through an update yet.
    EXPECT_EQ(PPO_isReady(), 0);
    PPO_destroyList();
    EXPECT_EQ(PPO_isReady(), 1) << "an empty list is ready";
    EXPECT_EQ(PPO_lookup("x1"), nullptr);
}

TEST_F(Ppo, CuttingBackForgetsTheCutNames) {
    // Cutting back to nothing and cutting back to a remaining tail are separate cases: in the
    // second, A and B must stay reachable and the next name must be linked behind B.
    for (const bool startEmpty : {false, true}) {
        SCOPED_TRACE(startEmpty ? "starting empty" : "A and B listed");
        PPO_destroyList();
        MU_init();
        if (!startEmpty) {
            ASSERT_EQ(PPO_addToList("A", nullptr), 1);
            ASSERT_EQ(PPO_addToList("B", nullptr), 1);
        }
        // A dialog opens: the count and heap 1 are marked.
        const int count = PPO_getNrOfEntries();
        const uint32_t mark = MU_getMyHeapSize();
        ASSERT_EQ(PPO_addToList("C", nullptr), 1);
        ASSERT_EQ(PPO_addToList("D", nullptr), 1);
        // It closes: the list first, then heap 1.
        PPO_restoreNrOfEntries(count);
        MU_setHeapPosition(mark);
        EXPECT_EQ(PPO_getNrOfEntries(), count);
        EXPECT_EQ(PPO_lookup("C"), nullptr);
        EXPECT_EQ(PPO_lookup("D"), nullptr);
        // Reused heap memory must not make a cut name look listed.
        EXPECT_EQ(PPO_addToList("C", nullptr), 1);
        EXPECT_EQ(PPO_getNrOfEntries(), count + 1);
        if (!startEmpty) {
            ASSERT_NE(PPO_lookup("A"), nullptr);
            EXPECT_STREQ(PPO_lookup("B")->name, "B");
            // The tail is the new C, so the chain was joined again right behind B.
            EXPECT_STREQ(static_cast<PpoEntry *>(PPO_getPPOList()->tail->data)->name, "C");
        }
    }
    PPO_restoreNrOfEntries(0);
    EXPECT_EQ(PPO_getPPOList()->head, nullptr);
    EXPECT_EQ(PPO_lookup("C"), nullptr);
}

TEST_F(Ppo, TheTenThousandFirstNameIsRefused) {
    for (int i = 0; i < 10000; ++i) ASSERT_EQ(PPO_addToList(("p" + std::to_string(i)).c_str(), nullptr), 1) << i;
    // Returns 0 like a name listed twice, but here with a message that names the PPO.
    EXPECT_EQ(PPO_addToList("one more", nullptr), 0);
    EXPECT_EQ(PPO_getNrOfEntries(), 10000);
    EXPECT_EQ(PPO_lookup("one more"), nullptr);
    EXPECT_NE(std::string(MessageBoxCO).find("Failed to add PPO name \"one more\""), std::string::npos);
    // After a cut there is room again.
    PPO_restoreNrOfEntries(9999);
    // The cut to 9999 dropped the last name, which leaves room for exactly one.
    EXPECT_EQ(PPO_addToList("one more", nullptr), 1);
}

// --- Batch update ---------------------------------------------------------------------------------

TEST_F(Ppo, TheOrderStringNamesTheListOnce) {
    ASSERT_EQ(PPO_addToList("A", nullptr), 1);
    // An empty name takes a place in the list, though it is left out of the order text.
    ASSERT_EQ(PPO_addToList("", nullptr), 1);
    ASSERT_EQ(PPO_addToList("B", nullptr), 1);
    int reads = 0;
    answerCycle(true, "A=1\nB=2\n");
    ASSERT_EQ(PPO_OrderValuesUpdate(0, 500), 1);
    EXPECT_EQ(orders(&reads), std::vector<std::string>{header() + "A+B"}) << "empty names are skipped";
    EXPECT_EQ(reads, 1);
    EXPECT_EQ(valueOf("B"), "2");
    // Only the read is given an answer. An order sent by mistake would use it up, and the read
    // would fail.
    answerCycle(false, "A=3\n");
    ASSERT_EQ(PPO_OrderValuesUpdate(0, 500), 1);
    EXPECT_EQ(orders(&reads), std::vector<std::string>{}) << "the same order is not sent again";
    EXPECT_EQ(reads, 1) << "the values are read every cycle";
    EXPECT_EQ(valueOf("A"), "3");
    // The 1 passed below forces the order out again. An empty answer to the read is still a
    // successful update.
    answerCycle(true, "");
    ASSERT_EQ(PPO_OrderValuesUpdate(1, 500), 1);
    EXPECT_EQ(orders(&reads), std::vector<std::string>{header() + "A+B"}) << "unless forced";
    ASSERT_EQ(PPO_addToList("C", nullptr), 1);
    answerCycle(true, "");
    ASSERT_EQ(PPO_OrderValuesUpdate(0, 500), 1);
    EXPECT_EQ(orders(), std::vector<std::string>{header() + "A+B+C"}) << "a changed list is ordered";
    EXPECT_EQ(PPO_isReady(), 1);

    // Names that would pass 16373 characters are left out of the order
    // text, so a name added behind them does not change it: no new order.
    PPO_destroyList();
    const std::string head = std::string(VM_GetOrderFileName()) + "+dummy+500+";
    // Behind this name 4 characters are left up to 16373.
    const std::string big(16373 - head.size() - 4, 'n'); // leaves room for "+AB" but not "+ABC"
    ASSERT_EQ(PPO_addToList(big.c_str(), nullptr), 1);
    ASSERT_EQ(PPO_addToList("ABC", nullptr), 1);
    peer_.answer(ok("Done.\n")); // the long name fills a part of its own
    answerCycle(true, "");
    // The queue now holds two order answers and then two for the reads, since both parts are
    // ordered before the first is read.
    peer_.answer(ok(""));
    ASSERT_EQ(PPO_OrderValuesUpdate(0, 500), 1);
    EXPECT_EQ(orders(&reads).size(), 2u);
    EXPECT_EQ(reads, 2);
    // "+Z" is only 2 characters and would fit by length. That no new order goes out shows that the
    // text ends at the first name left out, not that later names are tried.
    ASSERT_EQ(PPO_addToList("Z", nullptr), 1);
    peer_.answer(ok(""));
    peer_.answer(ok(""));
    ASSERT_EQ(PPO_OrderValuesUpdate(0, 500), 1);
    EXPECT_EQ(orders(&reads), std::vector<std::string>{}) << "the order text stopped at the first name that does not fit";
    EXPECT_EQ(reads, 2);
}

TEST_F(Ppo, OtherServicesReadTheListInOneRequest) {
    ASSERT_EQ(PPO_addToList("A", nullptr), 1);
    // A name made of numbers and commas. Service 10 sends it as it is, service 11 sends its four
    // numbers as separate fields.
    ASSERT_EQ(PPO_addToList("4,0,12,2", nullptr), 1);
    safe_strncpy(vuz_service, "cgi-bin/VUZReadValues.cgi", sizeof vuz_service);
    vuz_method = 2;
    VM_SetDocumentBase("plc/");
    // The file name is global and part of the request line of service 11; it is put back at the
    // end of the test.
    const std::string html = HtmlFileName;
    safe_strncpy(HtmlFileName, "webvisu.htm", sizeof HtmlFileName);
    const struct {
        int service;
        std::string answer, requestLine, body;
    } rows[] = {
        {10,
         "<body><item_list_size>2</item_list_size><item_list><i><n>A</n><v>7</v></i>"
         "<i><n>4,0,12,2</n><v>8</v></i></item_list></body>",
         "POST /cgi-bin/VUZReadValues.cgi HTTP/1.", "<item_list><i><n>A</n></i><i><n>4,0,12,2</n></i></item_list>"},
        {11, "|7|8|", "POST /plc/webvisu.htm HTTP/1.", "|0|2|0|0|0|0|0|1|4|0|12|2|"},
    };
    for (const auto &row : rows) {
        remoteServiceId = row.service;
        // Empties both values, so that the 7 and 8 checked below must come from this row's answer
        // and not from the row before.
        PPO_updateValue(PPO_lookup("A"), "");
        PPO_updateValue(PPO_lookup("4,0,12,2"), "");
        peer_.answer(ok(row.answer));
        EXPECT_EQ(PPO_OrderValuesUpdate(0, 500), 1) << row.service;
        const auto requests = peer_.requests();
        // Exactly one request for both names.
        ASSERT_EQ(requests.size(), seen_ + 1) << row.service;
        const std::string &request = requests.back();
        seen_ = requests.size();
        EXPECT_EQ(request.rfind(row.requestLine, 0), 0u) << request;
        EXPECT_NE(request.find(row.body), std::string::npos) << row.service << ": the whole list\n" << request;
        EXPECT_EQ(valueOf("A"), "7") << row.service;
        EXPECT_EQ(valueOf("4,0,12,2"), "8") << row.service;
        // A server that does not answer is a failed update.
        EXPECT_EQ(PPO_OrderValuesUpdate(0, 500), 0) << row.service;
        // Skips whatever the failed update sent, so that the next row counts only its own request.
        seen_ = peer_.requests().size();
        // The connection is kept open between updates. Closing it makes the next service start on
        // a new one.
        VUZ_closeKeepAliveSocket(0);
    }
    VM_SetDocumentBase("");
    safe_strncpy(HtmlFileName, html.c_str(), sizeof HtmlFileName);
}

TEST_F(Ppo, FailuresCountUpToTheLimit) {
    ASSERT_EQ(PPO_addToList("A", nullptr), 1);
    PPO_updateValue(PPO_lookup("A"), "old");
    // SetUp set the limit to 3, so the first two failures stay silent and keep the old value. The
    // third replaces the value and reports.
    Pevrix.ppoCgiErrorCount = 0;
    // No answer is scripted: the peer closes on each order.
    for (int cycle = 1; cycle <= 2; ++cycle) {
        EXPECT_EQ(PPO_OrderValuesUpdate(0, 500), 0);
        EXPECT_EQ(valueOf("A"), "old") << cycle;
        EXPECT_STREQ(MessageBoxCO, "") << "silent below the limit";
    }
    EXPECT_EQ(PPO_OrderValuesUpdate(0, 500), 0);
    EXPECT_EQ(valueOf("A"), "Not available");
    EXPECT_STREQ(MessageBoxCO, "Failed to update PPOs!\n");
    EXPECT_EQ(g_skipErrMsg, 0) << "messages are suppressed only during the update";
    // What the readers report during the update stays out of the box: an
    // order not answered "Done." is reported by the reader. Its answer's
    // status joins the report.
    MessageBoxCO[0] = '\0';
    peer_.answer(ok("Busy"));
    // Already past the limit, so this failure is reported at once. The order was answered with
    // status 200, but not with "Done.".
    EXPECT_EQ(PPO_OrderValuesUpdate(1, 500), 0);
    EXPECT_STREQ(MessageBoxCO, "Failed to update PPOs!\n HTTP code: 200\n");
    MessageBoxCO[0] = '\0';
    // The order taken, the read not answered: still a failure.
    peer_.answer(ok("Done.\n"));
    EXPECT_EQ(PPO_OrderValuesUpdate(1, 500), 0);
    EXPECT_STREQ(MessageBoxCO, "Failed to update PPOs!\n");
    // Three unanswered cycles, the "Busy" one and the unanswered read: the count goes on beyond
    // the limit of 3.
    EXPECT_EQ(Pevrix.ppoCgiErrorCount, 5);
    // Success resets the count.
    answerCycle(false, "A=42\n");
    // The order was taken in the cycle before, although its read failed, so only the read goes out
    // now.
    EXPECT_EQ(PPO_OrderValuesUpdate(0, 500), 1);
    EXPECT_EQ(Pevrix.ppoCgiErrorCount, 0);
    EXPECT_EQ(valueOf("A"), "42");
}

TEST_F(Ppo, FailureReportsCarryTheHttpStatusOfThisCycle) {
    ASSERT_EQ(PPO_addToList("A", nullptr), 1);
    // With a limit of 1 the very first failure is reported.
    g_read_err_max = 1;
    // A status left by an earlier request does not count.
    g_http.status = 404;
    // The peer closes without an answer, so this cycle has no status of its own, and the 404 set
    // before must not appear in the report.
    EXPECT_EQ(PPO_OrderValuesUpdate(0, 500), 0);
    EXPECT_STREQ(MessageBoxCO, "Failed to update PPOs!\n");
    MessageBoxCO[0] = '\0';
    // A reader that met an HTTP error leaves its status.
    peer_.answer(lvltest::httpAnswer(503, "", "busy"));
    EXPECT_EQ(PPO_OrderValuesUpdate(1, 500), 0);
    EXPECT_STREQ(MessageBoxCO, "Failed to update PPOs!\n HTTP code: 503\n");
}

TEST_F(Ppo, ClearAllTakesTheLimitFromTheSettings) {
    // The clear-all also turns the code page on for good: in a child.
    srvtest::runTestInChild([] {
        Pevrix.readErrorMax = 5;
        Pevrix.ppoCgiErrorCount = 2;
        // Differs from the 5 in the settings, so the check below shows that the limit was copied
        // from there.
        g_read_err_max = 3;
        VM_ClearAll();
        EXPECT_EQ(g_read_err_max, 5u);
        EXPECT_EQ(Pevrix.ppoCgiErrorCount, 0);
    });
}

// --- Storing values ---------------------------------------------------------------------------------

TEST_F(Ppo, ValuesAreStoredAndFormatted) {
    ASSERT_EQ(PPO_addToList("A", nullptr), 1);
    PpoEntry *entry = PPO_lookup("A");
    // The code page stays on once set up: in a child.
    srvtest::runTestInChild([&] {
        CP_init();
        encodingPPO = 0;
        // With encodingPPO at 0 the single byte E4 is turned into UTF-8, C3 A4. With 1 the byte is
        // stored as it came.
        PPO_updateValue(entry, "\xE4");
        EXPECT_EQ(valueOf("A"), "\xC3\xA4");
        encodingPPO = 1;
        PPO_updateValue(entry, "\xE4");
        EXPECT_EQ(valueOf("A"), "\xE4");
    });
    // The code page was set up only in the child process, so here the byte is stored unchanged
    // without it.
    PPO_updateValue(entry, "\xE4");
    EXPECT_EQ(valueOf("A"), "\xE4");
    // A value keeps at most 255 characters; the rest is cut off.
    PPO_updateValue(entry, std::string(300, 'v').c_str());
    EXPECT_EQ(valueOf("A"), std::string(255, 'v'));

    // Which record formats an arriving value.
    HT_isInitialized = 1;
    // Three records whose formats give different texts for the same 2468: dec.2 gives 24.68, dec.1
    // gives 246.8 and int2hex gives H 9A4, since 0x9A4 is 2468.
    lvltest::fakeSetFile("t.tcr", "S;PLC0:S;0;9999;dec.2\nR;res;0;9;dec.1\nQ;q;0;9;int2hex\n");
    ASSERT_EQ(TCR_parseTcrFile("t.tcr"), 0);
    // Makes #CO_which# resolve to R, the record with dec.1.
    HT_writeContainer("which", "R");
    struct Row {
        const char *what;
        const char *entry;
        TcrRecord *record;
        const char *answerName;
        int codesysMode;
        const char *shown;
    };
    // Built after the record file is read, because the rows hold pointers to its records. The
    // second row has two candidates, S by its own record and R by the resolved name; 246.8 shows
    // that R wins. The last row has no record at all, and the name is resolved because of the
    // mode.
    const Row rows[] = {
        {"the entry's own record", "PLC0:S", TCR_getTcrPointerWithSymbol("S"), nullptr, 0, "24.68"},
        {"the record of the resolved name first", "#CO_which#", TCR_getTcrPointerWithSymbol("S"), nullptr, 0, "246.8"},
        {"the answer name's record", "plain", nullptr, "q", 0, "H 9A4"},
        {"an answer name without record", "plain2", nullptr, "none", 0, "2468"},
        {"no record, no answer name", "plain3", nullptr, nullptr, 0, "2468"},
        {"CODESYS pages resolve the name", "#CO_which#", nullptr, nullptr, 2, "246.8"},
    };
    for (const Row &row : rows) {
        // "#CO_which#" occurs in two rows. Without an empty list the second add would be refused
        // and the entry would keep the record of the first.
        PPO_destroyList();
        Pevrix.codesysMode = row.codesysMode;
        ASSERT_EQ(PPO_addToList(row.entry, row.record), 1) << row.what;
        PPO_updateValueFrom(PPO_lookup(row.entry), row.answerName, "2468");
        EXPECT_EQ(valueOf(row.entry), row.shown) << row.what;
    }
    Pevrix.codesysMode = 0;
}

TEST_F(Ppo, OrderingUsesTheRecordsName) {
    HT_isInitialized = 1;
    // The lower limit of S is itself a PPO, "lo", so ordering S has to bring a second name into
    // the list.
    lvltest::fakeSetFile("t.tcr", "S;PLC0:S;@PPO_lo;9;int\n");
    ASSERT_EQ(TCR_parseTcrFile("t.tcr"), 0);
    EXPECT_STREQ(Korvid_orderPPO("S"), "PLC0:S");
    ASSERT_NE(PPO_lookup("PLC0:S"), nullptr);
    // The entry is listed under the record's PPO name but points to the record with symbol S, so
    // an arriving value finds its format.
    EXPECT_EQ(PPO_lookup("PLC0:S")->record, TCR_getTcrPointerWithSymbol("S"));
    EXPECT_NE(PPO_lookup("lo"), nullptr) << "the limit's PPO is ordered too";
    // The name is replaced in place, here by a longer one, so the buffer needs room beyond the
    // text passed in.
    char name[512] = "S";
    // Answers 1 although PLC0:S is already listed from the order above.
    EXPECT_EQ(Korvid_addPPO(name, 1), 1);
    EXPECT_STREQ(name, "PLC0:S");
}

// --- Persistent containers ------------------------------------------------------------------------

class Perco : public Ppo {
  protected:
    // The container file has a relative name, so each test works in a folder of its own, named
    // after the process id. Run state 2 is set because changes are not marked in state 1.
    void SetUp() override {
        Ppo::SetUp();
        char cwd[512];
        ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
        folder = std::string(cwd) + "/perco_test_" + std::to_string(getpid());
        mkdir(folder.c_str(), 0700);
        ASSERT_EQ(chdir(folder.c_str()), 0);
        safe_strncpy(Pevrix.perco_file, "lvwebeditorCo.xml", sizeof Pevrix.perco_file);
        g_PCO_modified = 0;
        Pevrix.vmRunState = 2;
    }
    void TearDown() override {
        g_PCO_modified = 0;
        Pevrix.vmRunState = 0;
        std::remove("lvwebeditorCo.xml");
        // Under this name a test may have left a directory or a file, so both ways of removing it
        // are tried. The folder can only be removed once it is empty and no longer the current
        // one.
        rmdir("lvwebeditorCo.xml.tmp");
        std::remove("lvwebeditorCo.xml.tmp");
        EXPECT_EQ(chdir(".."), 0);
        rmdir(folder.c_str());
        Ppo::TearDown();
    }
    // A missing file reads as empty text, which the tests use to show that nothing was written.
    static std::string file() {
        std::ifstream in("lvwebeditorCo.xml", std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    std::string folder;
};

TEST_F(Perco, AChangedContainerIsSavedOnce) {
    HT_writeContainer("LV_PERCO_5", "abc");
    EXPECT_EQ(g_PCO_modified, 1u);
    PCO_entry();
    std::string expected = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<PevrixCo>\n"
                           "<!--Persistent Containers \"LV_PERCO_n\" with n:[0..19] -->\n<size>20</size>\n<Values>\n";
    // All 20 containers are written, n from 0 to 19. The position gives the number, so empty ones
    // need an element too.
    for (int i = 0; i < 20; ++i) expected += i == 5 ? "<string>abc</string>\n" : "<string></string>\n";
    expected += "</Values>\n</PevrixCo>\n";
    EXPECT_EQ(file(), expected);
    EXPECT_EQ(g_PCO_modified, 0u);
    // With the file gone, a save without a change would show as a new file.
    std::remove("lvwebeditorCo.xml");
    PCO_entry();
    EXPECT_EQ(file(), "") << "no rewrite without a change";
    HT_writeContainer("LV_PERCO_5", "abc");
    EXPECT_EQ(g_PCO_modified, 0u) << "the same value again";

    // While the view is being set up (run state 1) nothing is marked.
    Pevrix.vmRunState = 1;
    HT_writeContainer("LV_PERCO_5", "new");
    EXPECT_EQ(g_PCO_modified, 0u);

    // An empty file name switches persistence off.
    Pevrix.vmRunState = 2;
    Pevrix.perco_file[0] = '\0';
    HT_writeContainer("LV_PERCO_5", "newer");
    // The container did change, but without a file name there is nothing to write to.
    PCO_entry();
    EXPECT_EQ(file(), "");
}

TEST_F(Perco, ValuesAreEscapedAndComeBack) {
    // The first and the last container, with the characters that need escaping. The second value
    // already holds "&amp;", which must be escaped once more to "&amp;amp;" or it would come back
    // as "&".
    HT_writeContainer("LV_PERCO_0", "a<b&c");
    HT_writeContainer("LV_PERCO_19", "x>y &amp;");
    PCO_entry();
    const std::string text = file();
    EXPECT_NE(text.find("<string>a&lt;b&amp;c</string>\n"), std::string::npos);
    EXPECT_NE(text.find("<string>x&gt;y &amp;amp;</string>\n</Values>"), std::string::npos);
    // Both are emptied so that the values checked after loading can only come from the file.
    HT_writeContainer("LV_PERCO_0", "");
    HT_writeContainer("LV_PERCO_19", "");
    PCO_loadPersistentCO();
    EXPECT_EQ(readCo("LV_PERCO_0"), "a<b&c");
    EXPECT_EQ(readCo("LV_PERCO_19"), "x>y &amp;");

    // Empty elements leave their containers; unclosed ones end the reading.
    std::ofstream("lvwebeditorCo.xml") << "<Values><string>a</string><string></string><string>c</string>"
                                          "<string>&quot;&lt</string><string>unclosed";
    // The second element in the file is empty, so this value must survive the loading.
    HT_writeContainer("LV_PERCO_1", "kept");
    PCO_loadPersistentCO();
    EXPECT_EQ(readCo("LV_PERCO_0"), "a");
    EXPECT_EQ(readCo("LV_PERCO_1"), "kept");
    EXPECT_EQ(readCo("LV_PERCO_2"), "c");
    // &quot; is not one of the decoded entities, and "&lt" lacks its semicolon, so both stay as
    // written.
    EXPECT_EQ(readCo("LV_PERCO_3"), "&quot;&lt") << "only the three entities are decoded";

    MessageBoxCO[0] = '\0';
    std::ofstream("lvwebeditorCo.xml") << "<PevrixCo><string>x</string></PevrixCo>";
    PCO_loadPersistentCO();
    // The file holds a <string> element, but without <Values> the loading reports an error.
    EXPECT_NE(std::string(MessageBoxCO).find("<Values> tag not found"), std::string::npos);
}

TEST_F(Perco, AFailedSaveKeepsTheOldFileAndTheMark) {
    HT_writeContainer("LV_PERCO_1", "first");
    PCO_entry();
    const std::string first = file();
    ASSERT_NE(first.find("first"), std::string::npos);

    // A directory where the temporary file goes: the save fails silently
    // and is tried again until it can be made.
    ASSERT_EQ(mkdir("lvwebeditorCo.xml.tmp", 0700), 0);
    HT_writeContainer("LV_PERCO_1", "second");
    MessageBoxCO[0] = '\0';
    PCO_entry();
    // The mark stays set, and that is what makes the next PCO_entry try again.
    EXPECT_EQ(g_PCO_modified, 1u);
    EXPECT_EQ(file(), first);
    EXPECT_STREQ(MessageBoxCO, "");
    ASSERT_EQ(rmdir("lvwebeditorCo.xml.tmp"), 0);
    // No container was written since the failure; the remaining mark alone leads to this save.
    PCO_entry();
    EXPECT_EQ(g_PCO_modified, 0u);
    EXPECT_NE(file().find("second"), std::string::npos);

    // A write that fails (the file size limit of the process) leaves the old
    // file and the mark.
    const std::string second = file();
    // The file size limit and the ignored signal apply to the whole process, so they are set in a
    // child and end with it.
    srvtest::runTestInChild([&] {
        // Passing the limit raises SIGXFSZ, which by default ends the process. When it is ignored,
        // the write returns an error that the save can handle.
        signal(SIGXFSZ, SIG_IGN);
        // 100 bytes are fewer than the fixed opening lines of the file, so the save cannot
        // complete.
        rlimit limit{100, 100};
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
        HT_writeContainer("LV_PERCO_1", "third");
        PCO_entry();
        EXPECT_EQ(g_PCO_modified, 1u);
        // The child works in the same folder, so it sees the file saved before, still with
        // "second" in it.
        EXPECT_EQ(file(), second);
    });
}

} // namespace
