// The value API in-process over the editor data server, with an in-memory
// RAM disk behind the record. The data server starts once per process, so
// the cases that start it run in children of their own.
#include "common/lvwebeditor_api.h"
#include "editor/base/korvidlink.h"
#include "editor/base/logger.h"
#include "editor/base/main.h"
#include "editor/base/mutil.h"
#include "editor/base/ramdisk.h"
#include "editor/base/srvr_task.h"
#include "editor/editor_test_util.h"
#include "editor/loopback_peer.h"
#include "editor/runtime/container.h"
#include "editor/runtime/ppolist.h"
#include "editor/webeditor/webeditor_dataserv.h"
#include "server/child_test.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>

using lvltest::InFolder;
using srvtest::CaptureFd;
using srvtest::countOf;
using srvtest::runTestInChild;

namespace {

// Puts the process-wide editor state back to a known start. The cases that run without a child
// share this state with each other, so each begins here. It doesn't start the data server; a case
// that needs one calls DS_Initialize afterwards.
void prepare(uint32_t heap2Kb = 0) {
    std::memset(&Pevrix, 0, sizeof Pevrix);
    // Has to be in place before MU_init2 below; the full-heap case passes 64 to get a heap small
    // enough to fill.
    Pevrix.mem_heap2_kb = heap2Kb;
    lvltest::fakeRamDiskReset();
    webEditorDllInitInfo record = lvltest::fakeRecord(8081);
    LVL_InitWebEditorCallBack(&record);
    MU_init2();
    HT_resetContainers();
    useRemoteDataServer = 0;
    useRemoteFileServer = 0;
    MessageBoxCO[0] = '\0';
    clearMessageNr();
}

} // namespace

TEST(LvlValues, BeforeTheStartNothingAnswers) {
    runTestInChild([] {
        prepare();
        // Filled beforehand, so the empty string below proves that a failed read clears the buffer
        // rather than leaving it alone.
        char value[8] = "x";
        EXPECT_EQ(Korvid_readVal("WREL.a", value, sizeof value), -1);
        EXPECT_STREQ(value, "");
        EXPECT_EQ(Korvid_writeVal("WREL.a", "1", 256), 0);
        EXPECT_EQ(Korvid_readValPtr("WREL.a"), nullptr);
    });
}

TEST(LvlValues, ReadsAreCutToTheCallersBuffer) {
    runTestInChild([] {
        InFolder folder;
        prepare();
        DS_Initialize();
        ASSERT_EQ(Korvid_writeVal("WREL.h", "hello", 256), 1);
        // Room for three characters and the terminator: "hello" arrives as "hel", and the read
        // still reports success with 1.
        char value[4];
        EXPECT_EQ(Korvid_readVal("WREL.h", value, sizeof value), 1);
        EXPECT_STREQ(value, "hel");
        // The pointer variant has no buffer to cut to, so it gives the whole value. The changed
        // case also shows that value names are matched without regard to case.
        EXPECT_STREQ(Korvid_readValPtr("wrel.H"), "hello");
    });
}

TEST(LvlValues, EditorVariablesAndTheCache) {
    runTestInChild([] {
        InFolder folder;
        prepare();
        DS_Initialize();
        EXPECT_EQ(DS_writeVal("WREL.verbose", "2"), 1);
        EXPECT_EQ(g_verbose.load(), 2);
        g_verbose = 0;
        // The lower-case prefix makes this an ordinary cached value: 7 can be read back while
        // playVar stays 0.
        EXPECT_EQ(DS_writeVal("wrel.playVar", "7"), 1);
        EXPECT_EQ(playVar, 0) << "only an exact prefix names the variable";
        char value[256];
        EXPECT_EQ(DS_readVal("wrel.playVar", value), 1);
        EXPECT_STREQ(value, "7");
        EXPECT_EQ(DS_writeVal("WREL.playVar", "2"), 1);
        EXPECT_EQ(playVar, 2);
        // The reset drops the cached entry. The lower-case name then reads "0", neither the 7
        // stored under it nor the 2 written through the exact name.
        DS_Reset();
        EXPECT_EQ(DS_readVal("wrel.playVar", value), 1);
        EXPECT_STREQ(value, "0");
        playVar = 0;
    });
}

TEST(LvlValues, AFullHeapRefusesNewNamesOnly) {
    runTestInChild([] {
        InFolder folder;
        prepare(64);
        DS_Initialize();
        const uint32_t before = MU_getFreeHeapSize(2);
        char value[256];
        // None of these names was ever written. If a lookup created an entry, 10000 of them would
        // show in the free size compared below.
        for (int i = 0; i < 10000; ++i) DS_readVal(("WREL.r" + std::to_string(i)).c_str(), value);
        EXPECT_EQ(MU_getFreeHeapSize(2), before) << "reads enter nothing";
        int written = 0;
        while (DS_writeVal(("WREL.w" + std::to_string(written)).c_str(), "v") == 1) ++written;
        // The loop ends at the first refused write, so written counts the accepted names and the
        // last one held is "WREL.w" followed by written - 1.
        EXPECT_GT(written, 100);
        // Capturing starts only after the loop, whose last write was refused too; its output must
        // not be counted with that of the single write below.
        CaptureFd out(1);
        EXPECT_EQ(DS_writeVal("WREL.one_more", "v"), 0);
        EXPECT_EQ(countOf(out.finish(), "\n"), 1u) << "one error line";
        EXPECT_EQ(DS_writeVal("WREL.w0", "again"), 1) << "a held name is still written";
        EXPECT_EQ(DS_readVal("WREL.w0", value), 1);
        EXPECT_STREQ(value, "again");
        // The newest accepted entry must have come through the refused writes and the overwrite of
        // w0 undamaged.
        EXPECT_EQ(DS_readVal(("WREL.w" + std::to_string(written - 1)).c_str(), value), 1);
        EXPECT_STREQ(value, "v");
    });
}

// SetRemoteStatus(1) turns remote_mode into two flags: mode 0 sets both to 1, mode 1 only the data
// flag, and mode 2 sets the data flag to 2 with the file flag at 0.
TEST(LvlValues, ModesFollowTheRemoteSetting) {
    prepare();
    struct Row {
        int remoteMode, data, file;
    } rows[] = {{0, 1, 1}, {1, 1, 0}, {2, 2, 0}};
    for (const Row &row : rows) {
        Pevrix.remote_mode = row.remoteMode;
        SetRemoteStatus(1);
        EXPECT_EQ(useRemoteDataServer, row.data) << row.remoteMode;
        EXPECT_EQ(useRemoteFileServer, row.file) << row.remoteMode;
        SetRemoteStatus(3);
        EXPECT_EQ(useRemoteDataServer, row.data) << "3 changes nothing";
    }
    // This case runs in the shared process, so the remote mode must not stay on for the cases
    // after it.
    SetRemoteStatus(0);
}

// Mode 1 with a batch update against a peer that plays the remote server:
// while it answers, an order gets "Done." and a read no values; otherwise
// it closes on every request. What each cycle asked of it is seen in its
// requests. The list's order string stays the same, so an order is sent
// only when the cycle forces it.
namespace {
// What one refresh asked of the peer. Both flags can be set, since a forced cycle sends its order
// and still reads.
struct Cycle {
    bool ordered;
    bool read;
};
class RemotePeer {
  public:
    RemotePeer() {
        // The handler captures this, so the object has to stay at one address for as long as the
        // peer can call it.
        peer_.respond([this](const std::string &request) {
            using Peer = lvltest::LoopbackPeer;
            if (!answering_) return Peer::Answer{{}, Peer::End::Close};
            const bool order = request.rfind("GET /cgi-bin/OrderValues.exe?", 0) == 0;
            return Peer::Answer{{{lvltest::httpAnswer(200, "Connection: keep-alive\r\n", order ? "Done.\n" : ""), 0}},
                                Peer::End::Keep};
        });
        EXPECT_EQ(SetRemoteHost(peer_.host().c_str()), 1);
    }
    // A destructor's body runs before its members are destroyed, so the relay is closed while the
    // peer still exists.
    ~RemotePeer() { SRVR_closeRelay(); }
    void answer(int result) { answering_ = result != 0; }
    // Sums up the requests that came in since the previous call and moves the mark past them. With
    // 4 seen and 6 received, it looks at indexes 4 and 5. Call it once per cycle, or the requests
    // of several cycles merge into one result.
    Cycle lastCycle() {
        Cycle c{false, false};
        const auto requests = peer_.requests();
        for (size_t i = seen_; i < requests.size(); ++i) {
            c.ordered = c.ordered || requests[i].rfind("GET /cgi-bin/OrderValues.exe?", 0) == 0;
            c.read = c.read || requests[i].rfind("GET /cgi-bin/ReadFile.exe?", 0) == 0;
        }
        seen_ = requests.size();
        return c;
    }

  private:
    lvltest::LoopbackPeer peer_;
    // Written by the test and read in the peer's request handler, hence atomic.
    std::atomic<bool> answering_{true};
    size_t seen_ = 0;
};
} // namespace

TEST(LvlValues, RemoteRefreshSkipsAndForcesTheOrder) {
    prepare();
    RemotePeer remote;
    remote.answer(0);
    SetRemoteStatus(1);
    // Set after SetRemoteStatus, since the mode change itself requests an order. Any counter other
    // than 0 will do: it tells a skipped cycle, which keeps it, from a failed one, which zeroes
    // it. Both return 0.
    g_refreshCounter = 7;
    forceOrder = 0;
    // An empty list is always up to date; one PPO has to be fetched.
    PPO_destroyList();
    ASSERT_EQ(PPO_addToList("plc:a", nullptr), 1);
    HT_writeContainer("LV_SkipPPORefresh", "1");
    EXPECT_EQ(Korvid_refresh(0), 0);
    EXPECT_EQ(g_refreshCounter, 7) << "counter kept";
    EXPECT_EQ(forceOrder, 0);
    HT_writeContainer("LV_SkipPPORefresh", "0");
    EXPECT_EQ(Korvid_refresh(0), 0) << "no remote server answers";
    EXPECT_EQ(forceOrder, 1) << "the next cycle after a failure forces the order";
    EXPECT_EQ(g_refreshCounter, 0);
    PPO_destroyList();
    SetRemoteStatus(0);
    EXPECT_EQ(Korvid_refresh(0), 1);
}

TEST(LvlValues, RemoteRefreshOrdersEveryTwentyFirstCycleAndAfterAFailure) {
    prepare();
    RemotePeer remote;
    const auto answer = [&remote](int result) { remote.answer(result); };
    const auto lastCycle = [&remote] { return remote.lastCycle(); };
    SetRemoteStatus(1);
    HT_writeContainer("LV_SkipPPORefresh", "0");
    PPO_destroyList();
    ASSERT_EQ(PPO_addToList("plc:a", nullptr), 1);
    answer(1);
    // The mode change itself asks for an order.
    ASSERT_EQ(Korvid_refresh(0), 1);
    EXPECT_TRUE(lastCycle().ordered);
    EXPECT_EQ(forceOrder, 0);
    g_refreshCounter = 0;

    // Counted from 0: cycles 1..20 raise the counter, the 21st forces.
    std::string forced;
    int reads = 0;
    for (int cycle = 1; cycle <= 42; ++cycle) {
        ASSERT_EQ(Korvid_refresh(0), 1) << cycle;
        const Cycle c = lastCycle();
        if (c.ordered) forced += std::to_string(cycle) + " ";
        reads += c.read ? 1 : 0;
    }
    // Cycle 21 finds the counter at 20, forces the order and puts the counter back to 0, so the
    // next forced cycle is 21 later, at 42.
    EXPECT_EQ(forced, "21 42 ");
    // Forced cycles read as well, so there is one read for each of the 42 cycles.
    EXPECT_EQ(reads, 42);

    // Skipping: nothing asked, the counter and the request kept.
    const int counter = g_refreshCounter;
    HT_writeContainer("LV_SkipPPORefresh", "1");
    EXPECT_EQ(Korvid_refresh(1), 0);
    const Cycle skipped = lastCycle();
    EXPECT_FALSE(skipped.ordered || skipped.read);
    EXPECT_EQ(g_refreshCounter, counter);
    HT_writeContainer("LV_SkipPPORefresh", "10");
    EXPECT_EQ(Korvid_refresh(0), 1) << "only exactly \"1\" skips";
    EXPECT_EQ(g_refreshCounter, counter + 1);
    // Called only to move the mark past this refresh, so that the first row below sees just its
    // own requests.
    lastCycle();

    // A failure: the cycle after it forces, the one after that does not.
    struct Row {
        int answer, expectForce, expectResult, expectCounter;
    } rows[] = {{0, 0, 0, 0}, {1, 1, 1, 1}, {1, 0, 1, 2}, {0, 0, 0, 0}, {0, 1, 0, 0}, {1, 1, 1, 1}};
    int step = 0;
    for (const Row &row : rows) {
        answer(row.answer);
        EXPECT_EQ(Korvid_refresh(0), row.expectResult) << step;
        EXPECT_EQ(lastCycle().ordered, row.expectForce != 0) << step;
        EXPECT_EQ(g_refreshCounter, row.expectCounter) << step;
        EXPECT_EQ(forceOrder, row.answer != 0 ? 0 : 1) << step;
        ++step;
    }
    // The caller's own request passes through.
    EXPECT_EQ(Korvid_refresh(1), 1);
    // The counter is at 1 and forceOrder is 0 here, so only the argument can have caused this
    // order.
    EXPECT_TRUE(lastCycle().ordered);

    answer(0);
    PPO_destroyList();
    SetRemoteStatus(0);
}

TEST(LvlValues, TheRemoteHostIsNeverThisServer) {
    prepare();
    CaptureFd out(1);
    EXPECT_EQ(SetRemoteHost("127.0.0.1:8081"), 0);
    EXPECT_NE(out.finish().find("127.0.0.1:8081 is this server\n"), std::string::npos);
    // The same port on another address is accepted, so the port alone does not make a host this
    // server.
    EXPECT_EQ(SetRemoteHost("10.1.2.3:8081"), 1);
    EXPECT_STREQ(GetRemoteIpAddress(), "10.1.2.3:8081");
    EXPECT_EQ(SetRemoteHost("10.1.2.3:80"), 1);
    // Port 80, the HTTP default, is dropped from the address but kept in the host name, while 8081
    // above stays in the address.
    EXPECT_STREQ(GetRemoteIpAddress(), "10.1.2.3");
    EXPECT_STREQ(getHostName(), "10.1.2.3:80");
    EXPECT_EQ(SetRemoteHost(srvtest::kUnresolvableHost), 0) << "a name that does not resolve";
    SetRemoteStatus(1);
    // An empty host is refused and also switches the remote mode off, which the flag below shows.
    EXPECT_EQ(SetRemoteHost(""), 0);
    EXPECT_EQ(useRemoteDataServer, 0);
    MessageBoxCO[0] = '\0';
    clearMessageNr();
}

TEST(LvlValues, CgiCallsMaskTheirQuery) {
    runTestInChild([] {
        InFolder folder;
        prepare();
        Pevrix.debug_level = 1;
        std::snprintf(Pevrix.log_file, sizeof Pevrix.log_file, "lvwebeditor_log.txt");
        init_ub = 1;
        // A closed loopback port: the call fails at once and nothing leaves the machine.
        ASSERT_EQ(SetRemoteHost("127.0.0.1:9"), 1);
        SetRemoteStatus(1);
        EXPECT_EQ(Korvid_cgiCall("GET", "login.cgi?pwd=s3", 256), 0);
        // Closed before the file is read back, so that the log is complete on disk.
        log_closeFile();
        const std::string log = srvtest::readFile("lvwebeditor_log.txt");
        // The call is logged although it fails, with everything after the question mark replaced
        // by asterisks.
        EXPECT_NE(log.find("CGI: \"login.cgi?****\"\n"), std::string::npos) << log;
        EXPECT_EQ(log.find("s3"), std::string::npos) << log;
        SetRemoteStatus(0);
        EXPECT_EQ(Korvid_cgiCall("GET", "x.cgi", 256), 0) << "mode 0 sends nothing";
    });
}
