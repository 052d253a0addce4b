// The CODESYS web-visualisation client against a fake PLC: a scripted peer
// on 127.0.0.1 that reads the pipe texts POSTed to the visualisation's page
// and answers pipe texts. Reads of the page's PPOs, plain writes, the
// login, receipts, watch lists, the write-access lock and the listing.
#include "common/lvwebeditor_api.h"
#include "common/stringcmp.h"
#include "editor/base/codesys_clnt.h"
#include "editor/base/korvidlink.h"
#include "editor/base/logger.h"
#include "editor/base/main.h"
#include "editor/base/mutil.h"
#include "editor/base/srvr_relay.h"
#include "editor/base/srvr_task.h"
#include "editor/base/vuz_clnt.h"
#include "editor/codesys/codesys.h"
#include "editor/editor_test_util.h"
#include "editor/loopback_peer.h"
#include "editor/runtime/container.h"
#include "editor/runtime/htmlif.h"
#include "editor/runtime/ppolist.h"
#include "editor/runtime/tcrif.h"
#include "editor/runtime/viewmanager.h"
#include "server/child_test.h"
#include "server/server_test_util.h"

#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <memory>
#include <string>
#include <vector>

using lvltest::httpAnswer;
using lvltest::LoopbackPeer;

namespace {

// Drives the client's entry points against a scripted peer and checks both sides of each exchange:
// the exact pipe text sent, and what the answer did to PPOs, receipts, the requested page or
// RAM-disk files. A test queues its answers first, then makes the call, then compares bodies(),
// which hands out only requests not seen before, so each check covers one step. The fixture sets
// the global state up in a child process and owns the receipts and entries the client reaches by
// raw pointer. Two tests call the address and answer parsers directly, with no request sent.
std::string ok(const std::string &body) { return httpAnswer(200, "Connection: keep-alive\r\n", body); }

// Each test runs in a child process with a fake PLC of its own: the heap
// the PPO list takes is sized once per process, and the heap tests of this
// program size it themselves.
class Codesys : public ::testing::Test {
  protected:
    // The body runs after prepare() and the kept-alive socket is closed behind it. What a test
    // changes in the globals goes away with the child, so tests need not undo their settings.
    template <typename Body> void run(Body body) {
        srvtest::runTestInChild([this, &body] {
            prepare();
            body();
            VUZ_closeKeepAliveSocket(0);
        });
    }
    void prepare() {
        // Cleared first, because the modes set further down are fields of the same record and a
        // later memset would wipe them.
        std::memset(&Pevrix, 0, sizeof Pevrix);
        lvltest::fakeRamDiskReset();
        webEditorDllInitInfo record = lvltest::fakeRecord(8081);
        LVL_InitWebEditorCallBack(&record);
        MU_init();
        MU_init2();
        HT_resetContainers();
        lvltest::httpClientReset();
        PPO_destroyList();
        TCR_reset();
        HT_isInitialized = 1;
        Pevrix.codesysMode = 2;
        Pevrix.keep_alive = 1;
        isKeepAliveEnabled = 1;
        encodingPPO = 1;
        remoteServiceId = 11;
        VM_RefreshPeriod = 500;
        // -1 is the state before the PLC has given an id; the first lock-mode read sends it as
        // "|b|-1|1|".
        state_.clientId = -1;
        state_.flags = 0;
        V_init(&state_.receipts);
        // The client works on the fixture's own state through this pointer, so a test can look at
        // clientId directly after a call.
        myCodesys = &state_;
        // The document base and the page name below make up the path /plc/webvisu.htm that
        // bodies() expects in each request.
        VM_SetDocumentBase("plc/");
        safe_strncpy(HtmlFileName, "webvisu.htm", sizeof HtmlFileName);
        usePeer(std::make_unique<LoopbackPeer>());
        Pevrix.remote_mode = 1; // values from the PLC, files from the RAM disk
        SetRemoteStatus(1);
        MessageBoxCO[0] = '\0';
    }
    // Swaps the peer and sets seen_ back to 0, because that index counts into the request list of
    // the current peer. A failed ASSERT leaves only this function; the caller goes on.
    void usePeer(std::unique_ptr<LoopbackPeer> peer) {
        peer_ = std::move(peer);
        seen_ = 0;
        ASSERT_EQ(SetRemoteHost(peer_->host().c_str()), 1);
    }
    // The bodies of the requests since the last call; each request must be
    // a POST of text/xml to the visualisation's page.
    std::vector<std::string> bodies() {
        std::vector<std::string> out;
        const auto requests = peer_->requests();
        // Starts at the first request not handed out yet. As seen_ moves to the end afterwards, a
        // second call with no traffic between gives an empty list, which is how tests prove that
        // nothing was sent.
        for (size_t i = seen_; i < requests.size(); ++i) {
            const std::string &r = requests[i];
            EXPECT_EQ(r.rfind("POST /plc/webvisu.htm HTTP/1.", 0), 0u) << r;
            EXPECT_NE(r.find("\r\nContent-Type: text/xml\r\n"), std::string::npos) << r;
            const size_t end = r.find("\r\n\r\n");
            // A request without the blank line adds an empty string instead of being left out, so
            // the size of the result stays the number of requests.
            out.push_back(end != std::string::npos ? r.substr(end + 4) : std::string());
        }
        seen_ = requests.size();
        return out;
    }
    // A PPO that is not listed and one whose value is null both give "(none)", so a comparison
    // fails with readable text and no std::string is built from a null pointer.
    static std::string valueOf(const char *name) {
        const PpoEntry *entry = PPO_lookup(name);
        return entry != nullptr && entry->value != nullptr ? entry->value : "(none)";
    }
    // Records "symbol;address;0;9999;int" into the TCR indexes.
    static void records(const std::vector<std::pair<std::string, std::string>> &symbols) {
        std::string file;
        for (const auto &[symbol, address] : symbols) file += symbol + ";" + address + ";0;9999;int\n";
        lvltest::fakeSetFile("cds.tcr", file);
        // This parse fills the indexes that receipt() and the client's symbol lookups use, so
        // records() has to come before both.
        ASSERT_EQ(TCR_parseTcrFile("cds.tcr"), 0);
    }
    // A receipt of the given records' symbols, with values.
    CdsReceipt *receipt(const char *name, const std::vector<std::pair<const char *, const char *>> &items) {
        // A deque keeps its elements in place when more are added at the end. The receipt list
        // holds addresses of r and of its entries, which a growing vector of receipts would move.
        auto &r = receipts_.emplace_back();
        // The name is not copied: the receipt points at the caller's text, so pass a literal or a
        // string that outlives it.
        r.name = const_cast<char *>(name);
        V_init(&r.entries);
        // The inner vector gets its final size here; growing it later could move the entries whose
        // addresses go into r.entries.
        auto &store = entries_.emplace_back(items.size());
        for (size_t i = 0; i < items.size(); ++i) {
            // A symbol that records() did not load leaves a null record; the EXPECT reports it,
            // but the entry still goes into the list.
            store[i].record = TCR_getTcrPointerWithSymbol(items[i].first);
            EXPECT_NE(store[i].record, nullptr) << items[i].first;
            safe_strncpy(store[i].value, items[i].second, sizeof store[i].value);
            V_addElement(&r.entries, &store[i]);
        }
        V_addElement(&state_.receipts, &r);
        return &r;
    }

    std::unique_ptr<LoopbackPeer> peer_;
    // Index of the first request of peer_ that bodies() has not returned yet.
    size_t seen_ = 0;
    CodesysState state_{};
    std::deque<CdsReceipt> receipts_;
    std::deque<std::vector<CdsReceiptEntry>> entries_;
};

// An address needs exactly three commas; with another count the zero address is used: "1,2,3" has
// two, "1,2,3,4,5" has four, and both give "0|0|0|0|". The fields' contents are not looked at, so
// ",,," passes as four empty ones.
TEST_F(Codesys, AddressesBecomeFourFields) {
    const std::pair<std::string, std::string> rows[] = {
        {"4,0,12,2", "4|0|12|2|"}, {"T", "0|0|0|0|"},     {"1,2,3", "0|0|0|0|"},
        {"1,2,3,4,5", "0|0|0|0|"}, {",,,", "||||"},        {"", "0|0|0|0|"},
        {std::string(298, '1') + ",2,3,4", std::string(298, '1') + "|2|3|4|"},
        {std::string(300, '1') + ",2,3,4", "0|0|0|0|"}, // cut at 304 characters: only two commas left
    };
    // The two long rows sit on either side of the cut: 298 ones plus the six characters ",2,3,4"
    // make 304 and pass whole, while 300 ones make 306, so the cut takes ",4" and with it the
    // third comma.
    for (const auto &[address, field] : rows) EXPECT_EQ(CODESYS_addressField(address.c_str()), field) << address;
}

TEST_F(Codesys, ReadsTheListInOnePipeText) {
    run([this] {
        ASSERT_EQ(PPO_addToList("4,0,12,2", nullptr), 1);
        ASSERT_EQ(PPO_addToList("4,0,16,2", nullptr), 1);
        ASSERT_EQ(PPO_addToList("T", nullptr), 1);
        // An answer holds values alone, so only their order decides which PPO gets which. The
        // literal is split before "b" because a hex escape swallows each hex digit that follows
        // it, and "\xA7b" would be read as one number.
        peer_->answer(ok("|12|a\xA7\xA7RS\xA7\xA7" "b|x|"));
        EXPECT_EQ(PPO_OrderValuesUpdate(0, 500), 1);
        // The text is 0 for a read, the count 3, then each PPO's index and four address fields: 0
        // with 4|0|12|2, 1 with 4|0|16|2, and 2 with 0|0|0|0, as "T" is no address.
        EXPECT_EQ(bodies(), std::vector<std::string>{"|0|3|0|4|0|12|2|1|4|0|16|2|2|0|0|0|0|"});
        EXPECT_EQ(valueOf("4,0,12,2"), "12");
        EXPECT_EQ(valueOf("4,0,16,2"), "a|b") << "the escape stands for '|'";
        EXPECT_EQ(valueOf("T"), "x");

        // Two PPOs: their read goes as one text.
        PPO_destroyList();
        ASSERT_EQ(PPO_addToList("4,0,12,2", nullptr), 1);
        ASSERT_EQ(PPO_addToList("4,0,16,2", nullptr), 1);
        peer_->answer(ok("|1|2|"));
        EXPECT_EQ(PPO_OrderValuesUpdate(0, 500), 1);
        EXPECT_EQ(bodies(), std::vector<std::string>{"|0|2|0|4|0|12|2|1|4|0|16|2|"});
        EXPECT_EQ(valueOf("4,0,16,2"), "2");
        EXPECT_EQ(peer_->connections(), 1) << "the connection is kept between reads";
    });
}

TEST_F(Codesys, LockModeCarriesTheClientId) {
    run([this] {
        // With this flag set the answer carries the client id ahead of the values: "|7|x|y|" gives
        // id 7, then x and y for the two PPOs.
        CDS_setFlag(32);
        ASSERT_EQ(PPO_addToList("4,0,12,2", nullptr), 1);
        ASSERT_EQ(PPO_addToList("4,0,16,2", nullptr), 1);
        peer_->answer(ok("|7|x|y|"));
        peer_->answer(ok("|7|p|q|"));
        EXPECT_EQ(PPO_OrderValuesUpdate(0, 500), 1);
        EXPECT_EQ(state_.clientId, 7);
        EXPECT_EQ(valueOf("4,0,12,2"), "x");
        EXPECT_EQ(valueOf("4,0,16,2"), "y");
        EXPECT_EQ(PPO_OrderValuesUpdate(0, 500), 1);
        // The first read sends -1 and a 1 behind it, since no id is known yet; the second sends
        // the 7 just learned and a 0 in that place. Count, indexes and addresses are the same in
        // both.
        EXPECT_EQ(bodies(), (std::vector<std::string>{"|b|-1|1|500||2|0|4|0|12|2|1|4|0|16|2|",
                                                      "|b|7|0|500||2|0|4|0|12|2|1|4|0|16|2|"}));
        EXPECT_EQ(valueOf("4,0,16,2"), "q");
        peer_->answer(ok(""));
        EXPECT_EQ(CODESYS_writeValues(peer_->host().c_str(), "4,0,12,2", "1"), 1);
        peer_->answer(ok(""));
        EXPECT_EQ(CODESYS_writeValues(peer_->host().c_str(), "LV_CDS_writeaccess", "0"), 1);
        // In lock mode a plain write names the id too, as "|c|7||" ahead of the usual count,
        // index, address and value. The write-access command is a text of its own with the id
        // last.
        EXPECT_EQ(bodies(), (std::vector<std::string>{"|c|7||1|0|4|0|12|2|1|", "|d|0|7|"}));
    });
}

TEST_F(Codesys, AFailedReadChangesNoValue) {
    run([this] {
        ASSERT_EQ(PPO_addToList("4,0,12,2", nullptr), 1);
        // A known earlier value, so that a failed read which emptied or overwrote the PPO would
        // show in the checks below.
        PPO_updateValue(PPO_lookup("4,0,12,2"), "old");
        g_read_err_max = 10;
        const std::pair<const char *, std::string> rows[] = {
            {"status 500", httpAnswer(500, "", "|9|")},
            {"status 204", httpAnswer(204, "", "")},
            {"no header", "garbage without a header\r\n\r\n"},
        };
        for (const auto &[what, answer] : rows) {
            // The peer closes behind each bad answer, so the next row has to connect anew and no
            // rest of this answer can be taken for the next one.
            peer_->answer(answer, LoopbackPeer::End::Close);
            EXPECT_EQ(PPO_OrderValuesUpdate(0, 500), 0) << what;
            EXPECT_EQ(bodies().size(), 1u) << what << ": a read is asked once per update";
            EXPECT_EQ(valueOf("4,0,12,2"), "old") << what;
        }
        // A peer that closes at once.
        EXPECT_EQ(PPO_OrderValuesUpdate(0, 500), 0);
        EXPECT_EQ(valueOf("4,0,12,2"), "old");
    });
}

TEST_F(Codesys, PlainWritesGoOnceAndTakeTheValueWhenAnswered) {
    run([this] {
        ASSERT_EQ(PPO_addToList("4,0,12,2", nullptr), 1);
        PPO_updateValue(PPO_lookup("4,0,12,2"), "old");
        // Through the value write of a remote page.
        peer_->answer(httpAnswer(500, "", "busy"));
        // A write doubles the '|' inside a value, so "a|b" travels as "a||b" and does not end the
        // field early. Answers use a different escape, as the list read above shows.
        char value[256] = "a|b";
        EXPECT_EQ(SRVR_WriteVal(peer_->host().c_str(), "4,0,12,2", value, sizeof value), 0);
        EXPECT_EQ(bodies(), std::vector<std::string>{"|1|1|0|4|0|12|2|a||b|"}) << "a write is not sent again";
        EXPECT_EQ(valueOf("4,0,12,2"), "old");
        // A write counts as done with 204 as well as 200, unlike a read, for which
        // AFailedReadChangesNoValue treats 204 as a failure: a write needs no values back.
        for (const int status : {200, 204}) {
            peer_->answer(httpAnswer(status, "Connection: keep-alive\r\n", ""));
            // Filled again for each round, so that both writes begin with the same text whatever
            // the call before did to the buffer.
            safe_strncpy(value, "a|b", sizeof value);
            EXPECT_EQ(SRVR_WriteVal(peer_->host().c_str(), "4,0,12,2", value, sizeof value), 1) << status;
            EXPECT_EQ(bodies().size(), 1u);
            EXPECT_EQ(valueOf("4,0,12,2"), "a|b") << status;
            // Set back to a different value, so the check in the next round proves that its own
            // write changed the PPO.
            PPO_updateValue(PPO_lookup("4,0,12,2"), "old");
        }
        // The PPO that receives each page's name takes it in upper case.
        safe_strncpy(Pevrix.currentVisuPPO, "4,0,9,1", sizeof Pevrix.currentVisuPPO);
        peer_->answer(ok(""));
        EXPECT_EQ(CODESYS_writeValues(peer_->host().c_str(), "4,0,9,1", "main"), 1);
        EXPECT_EQ(bodies(), std::vector<std::string>{"|1|1|0|4|0|9|1|MAIN|"});
        // No PLC at all.
        VUZ_closeKeepAliveSocket(0);
        // A peer made and deleted again leaves an address where nothing listens any more. The
        // kept-alive socket was closed just before, so no earlier connection can carry this write.
        LoopbackPeer *gone = new LoopbackPeer;
        const std::string host = gone->host();
        delete gone;
        EXPECT_EQ(CODESYS_writeValues(host.c_str(), "4,0,12,2", "1"), 0);
        // Commands that send nothing.
        EXPECT_EQ(CODESYS_writeValues(peer_->host().c_str(), "LV_CDS_other", "1"), 1);
        EXPECT_EQ(CODESYS_writeValues(peer_->host().c_str(), "LV_CDS_receipt", "READRECEIPT"), 1) << "no receipt named";
        EXPECT_EQ(CODESYS_writeValues(peer_->host().c_str(), "LV_CDS_watch", "SAVEWATCH"), 1) << "no file named";
        EXPECT_EQ(CODESYS_writeValues(peer_->host().c_str(), "LV_CDS_login", ""), 1) << "no user";
        EXPECT_TRUE(bodies().empty());
    });
}

TEST_F(Codesys, LoginRequestsThePageAndWritesTheUser) {
    run([this] {
        lvltest::InFolder folder;
        Pevrix.debug_level = 2;
        // The log goes into the test's own folder, where it can be searched for the password
        // afterwards.
        std::snprintf(Pevrix.log_file, sizeof Pevrix.log_file, "lvwebeditor_log.txt");
        init_ub = 1;
        // These symbols tell the login where to write the user's id and level, so they must be
        // loaded before it runs.
        records({{"currentuserid", "4,0,20,2"}, {"currentuserlevel", "4,0,24,2"}});
        HT_writeContainer("currentusername", "op");
        HT_writeContainer("currentpassword", "pa55word");
        // One answer for the login and one for each of the two writes it causes. From
        // "|true|3|9|Main|" the 3 goes to currentuserid, the 9 to currentuserlevel and Main to
        // req_page.
        peer_->answer(ok("|true|3|9|Main|"));
        peer_->answer(ok(""));
        peer_->answer(ok(""));
        req_page[0] = '\0';
        // Writing this container runs the command at once, so the user name and password have to
        // be in theirs already.
        EXPECT_EQ(HT_writeContainer("LV_CDS_login", "1"), 1);
        EXPECT_EQ(bodies(), (std::vector<std::string>{"|5|op|pa55word|", "|1|1|0|4|0|20|2|3|", "|1|1|0|4|0|24|2|9|"}));
        EXPECT_STREQ(req_page, "Main");
        // Closed before it is read, so that text still held in a buffer is searched too.
        log_closeFile();
        const std::string log = srvtest::readFile("lvwebeditor_log.txt");
        EXPECT_EQ(log.find("pa55word"), std::string::npos) << log;
        for (const std::string &call : lvltest::fakeCalls())
            EXPECT_EQ(call.find("_CODESYS_"), std::string::npos) << "no request file: " << call;
        EXPECT_FALSE(lvltest::fakeHasFile("_CODESYS_.req"));

        // Anything but "|true|" is a refused login; a missing field ends it.
        for (const char *answer : {"|false|3|9|Main|", "|true|3|9", "true|3|9|Main|"}) {
            // The rows are a refusal, an answer that ends before the page field, and one without
            // the leading pipe. The call returns 1 for all three, so a failed login shows only in
            // the single request and the page left empty.
            req_page[0] = '\0';
            peer_->answer(ok(answer));
            EXPECT_EQ(CODESYS_writeValues(peer_->host().c_str(), "LV_CDS_login", "1"), 1) << answer;
            EXPECT_EQ(bodies().size(), 1u) << answer << ": nothing written";
            EXPECT_STREQ(req_page, "") << answer;
        }
    });
}

TEST_F(Codesys, ReceiptsAreReadWrittenAndSaved) {
    run([this] {
        records({{"r1", "4,0,30,2"}, {"r2", "4,0,34,2"}, {"r3", "4,0,38,2"}});
        CdsReceipt *r = receipt("Recipe", {{"r1", "a|b"}, {"r2", "2"}, {"r3", "3"}});
        HT_writeContainer("$BS64_receipt", "Recipe");
        // Joins the list's values in their order, each followed by ';', so one comparison covers
        // order and count: ";;;" means three empty values.
        const auto values = [r] {
            std::string out;
            for (UVectorNode *node = r->entries.head; node != nullptr; node = node->next)
                out += std::string(static_cast<CdsReceiptEntry *>(node->element)->value) + ";";
            return out;
        };
        peer_->answer(ok(""));
        EXPECT_EQ(CODESYS_writeValues(peer_->host().c_str(), "LV_CDS_receipt", "WRITERECEIPT"), 1);
        // A receipt goes out as one text with the count 3 and, for each entry, its index, address
        // and value: 0, 4|0|30|2 and a||b come first.
        EXPECT_EQ(bodies(), std::vector<std::string>{"|1|3|0|4|0|30|2|a||b|1|4|0|34|2|2|2|4|0|38|2|3|"});

        peer_->answer(ok("|x|y|"));
        EXPECT_EQ(CODESYS_writeValues(peer_->host().c_str(), "LV_CDS_receipt", "READRECEIPT"), 1);
        EXPECT_EQ(bodies(), std::vector<std::string>{"|0|3|0|4|0|30|2|1|4|0|34|2|2|4|0|38|2|"});
        EXPECT_EQ(values(), "x;y;;") << "an answer that ends early empties the rest";

        // A read of a receipt is asked again after a failed answer, and a
        // failed answer empties the values.
        peer_->answer(httpAnswer(500, "", ""), LoopbackPeer::End::Close);
        peer_->answer(httpAnswer(500, "", ""), LoopbackPeer::End::Close);
        EXPECT_EQ(CODESYS_writeValues(peer_->host().c_str(), "LV_CDS_receipt", "READRECEIPT"), 1);
        // The first attempt and a single repeat. The call still returns 1, so the emptied values
        // are the only sign of the failure.
        EXPECT_EQ(bodies().size(), 2u);
        EXPECT_EQ(values(), ";;;");
        peer_->answer(httpAnswer(500, "", ""), LoopbackPeer::End::Close);
        // Only the first attempt fails here, so the values come from the answer to the repeat.
        peer_->answer(ok("|5|6|7|"));
        EXPECT_EQ(CODESYS_writeValues(peer_->host().c_str(), "LV_CDS_receipt", "READRECEIPT"), 1);
        EXPECT_EQ(bodies().size(), 2u);
        EXPECT_EQ(values(), "5;6;7;");

        // A receipt written again after a failed answer would change the PLC twice.
        peer_->answer(httpAnswer(500, "", ""), LoopbackPeer::End::Close);
        EXPECT_EQ(CODESYS_writeValues(peer_->host().c_str(), "LV_CDS_receipt", "WRITERECEIPT"), 1);
        EXPECT_EQ(bodies().size(), 1u);

        // The ending .wtc is added when the name lacks it, while "Set2.WTC" below keeps its own in
        // capitals. The saved text has one "symbol:=value;" line for each receipt entry, here with
        // the 5, 6 and 7 of the last read.
        HT_writeContainer("$BS64_filename", "Set1");
        peer_->answer(ok(""));
        EXPECT_EQ(CODESYS_writeValues(peer_->host().c_str(), "LV_CDS_watch", "SAVEWATCH"), 1);
        EXPECT_EQ(bodies(), std::vector<std::string>{"|3|Set1.wtc|r1:=5;\nr2:=6;\nr3:=7;\n"});
        HT_writeContainer("$BS64_filename", "Set2.WTC");
        peer_->answer(ok(""));
        EXPECT_EQ(CODESYS_writeValues(peer_->host().c_str(), "LV_CDS_watch", "SAVEWATCH"), 1);
        EXPECT_EQ(bodies().at(0).rfind("|3|Set2.WTC|", 0), 0u);
        // Neither an unknown command word nor a receipt name missing from the list sends a
        // request, and both calls return 1.
        EXPECT_EQ(CODESYS_writeValues(peer_->host().c_str(), "LV_CDS_receipt", "OTHER"), 1);
        HT_writeContainer("$BS64_receipt", "Nope");
        EXPECT_EQ(CODESYS_writeValues(peer_->host().c_str(), "LV_CDS_receipt", "WRITERECEIPT"), 1);
        EXPECT_TRUE(bodies().empty());
    });
}

TEST_F(Codesys, AWatchListIsWrittenToThePlc) {
    run([this] {
        records({{"sym1", "4,0,40,2"}, {"sym2", "4,0,44,2"}});
        // Two of the four lines are sent: "unknown" has no record and the last line has no ":=".
        // On the way to the PLC true becomes 1 and FALSE becomes 0.
        lvltest::fakeSetFile("w.wtc", "sym1:=true;\nunknown:=5;\nsym2:=FALSE;\nno assignment;\n");
        HT_writeContainer("$BS64_filename", "w");
        // Each assignment is a request of its own and needs its own answer, unlike a receipt,
        // whose entries share one text.
        peer_->answer(ok(""));
        peer_->answer(ok(""));
        EXPECT_EQ(CODESYS_writeValues(peer_->host().c_str(), "LV_CDS_watch", "LOADWATCH"), 1);
        EXPECT_EQ(bodies(), (std::vector<std::string>{"|1|1|0|4|0|40|2|1|", "|1|1|0|4|0|44|2|0|"}));
        // Nothing named, nothing loaded.
        HT_writeContainer("$BS64_filename", "");
        EXPECT_EQ(CODESYS_writeValues(peer_->host().c_str(), "LV_CDS_watch", "LOADWATCH"), 1);
        EXPECT_TRUE(bodies().empty());
    });
}

TEST_F(Codesys, TheListingGoesIntoTheNamedFile) {
    run([this] {
        peer_->answer(ok("|a.txt|b.txt||c|"));
        EXPECT_EQ(HT_writeContainer("LV_CDS_dirlisting", "RA://_dirlist_"), 1);
        EXPECT_EQ(bodies(), std::vector<std::string>{"|2|"});
        // Each field of the answer becomes a line; the empty field between b.txt and c adds none.
        EXPECT_EQ(lvltest::fakeFile("RA://_dirlist_"), "a.txt\nb.txt\nc\n");
        // Asked again after a failed answer; still failing: an empty listing.
        peer_->answer(httpAnswer(503, "", ""), LoopbackPeer::End::Close);
        peer_->answer(httpAnswer(503, "", ""), LoopbackPeer::End::Close);
        EXPECT_EQ(CODESYS_writeValues(peer_->host().c_str(), "LV_CDS_dirlisting", "RA://_dirlist_"), 1);
        EXPECT_EQ(bodies().size(), 2u);
        // The file stays but is empty, so the names of the first listing cannot be taken for the
        // current ones.
        EXPECT_TRUE(lvltest::fakeHasFile("RA://_dirlist_"));
        EXPECT_EQ(lvltest::fakeFile("RA://_dirlist_"), "");
    });
}

TEST_F(Codesys, BadAnswersStayBounded) {
    run([this] {
        ASSERT_EQ(PPO_addToList("4,0,12,2", nullptr), 1);
        ASSERT_EQ(PPO_addToList("4,0,16,2", nullptr), 1);
        HC_ClientList *list = PPO_getPPOList();
        const std::string longValue(400, 'v');
        // The number given is the count the parser returns. A null first stands for the overlong
        // value, which the loop compares with its first 255 characters instead.
        const struct {
            const char *what;
            std::string answer;
            int given;
            const char *first, *second;
        } rows[] = {
            {"only a pipe", "|", 0, "", ""},
            {"no leading pipe", "x|y|", 0, "", ""},
            {"empty", "", 0, "", ""},
            // More '|' than values asked for: the first value begins one further.
            {"more values than asked", "|1|2|3|4|", 2, "", "2"},
            {"a value over 305 characters", "|" + longValue + "|after|", 2, nullptr, "after"},
            {"an unclosed last value", "|1|2", 2, "1", "2"},
            {"an escape cut short", "|a\xA7\xA7R|b|", 2, "a\xA7\xA7R", "b"},
        };
        for (const auto &row : rows) {
            // Both PPOs are emptied in each round, so a value from the row before cannot satisfy
            // this one, and "" is what a row that delivers nothing leaves.
            PPO_updateValue(PPO_lookup("4,0,12,2"), "");
            PPO_updateValue(PPO_lookup("4,0,16,2"), "");
            EXPECT_EQ(CODESYS_parseResult(CDS_ANSWER_VALUES, row.answer.c_str(), nullptr, nullptr, list), row.given)
                << row.what;
            if (row.first != nullptr) EXPECT_EQ(valueOf("4,0,12,2"), row.first) << row.what;
            else EXPECT_EQ(valueOf("4,0,12,2"), longValue.substr(0, 255)) << row.what << ": cut to the PPO's size";
            EXPECT_EQ(valueOf("4,0,16,2"), row.second) << row.what;
        }
        // Ten thousand values for two PPOs.
        std::string many = "|";
        for (int i = 0; i < 10000; ++i) many += std::to_string(i) + "|";
        // The count is bounded by the list, not by the answer: 2 of the 10,000 values are taken.
        EXPECT_EQ(CODESYS_parseResult(CDS_ANSWER_VALUES, many.c_str(), nullptr, nullptr, list), 2);
        // Lock mode with an id too large for the field keeps the old id.
        CDS_setFlag(32);
        state_.clientId = 4;
        // The id does not fit and is dropped, but its field is still passed over, so x and y count
        // as the two values.
        EXPECT_EQ(CODESYS_parseResult(CDS_ANSWER_VALUES, "|99999999999999999999|x|y|", nullptr, nullptr, list), 2);
        EXPECT_EQ(state_.clientId, 4);
        // An id without a closing pipe and without values behind it is still taken, from 4 to 12,
        // while the count is 0.
        EXPECT_EQ(CODESYS_parseResult(CDS_ANSWER_VALUES, "|12", nullptr, nullptr, list), 0);
        EXPECT_EQ(state_.clientId, 12);
        EXPECT_EQ(CODESYS_parseResult(99, "|1|", nullptr, nullptr, list), 0) << "unknown kinds do nothing";
    });
}

} // namespace
