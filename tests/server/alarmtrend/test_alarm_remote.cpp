// Remote alarm lists: the client of another server's alarm2 CGI against a
// scripted peer on 127.0.0.1, the relay of acknowledges and the follow-up
// of one alarm list in this process, and two real servers of which one
// follows the other's alarm list.
#include "server/alarmtrend/alarm_test_util.h"
#include "server/alarmtrend/cgi_reply_util.h"
#include "server/core/VarnWebServ.h"
#include "server/core/dwebserv.h"
#include "server/core/ramdisk.h"
#include "server/core/srvc_task.h"
#include "server/dataserver/httpcgi_driver.h"
#include "server/dataserver/srvr_relay.h"
#include "server/dataserver/varnDriversListMger.h"
#include "server/dataserver/varnPPOListMger.h"
#include "server/dataserver/z_vuz_clnt.h"
#include "server/served.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <netinet/in.h>
#include <regex>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace srvtest;
namespace fs = std::filesystem;

namespace {

// A peer on 127.0.0.1 that serves each connection on a thread of its own:
// it reads the request (head and Content-Length body) and answers with the
// bytes the script gives for it, then closes.
class ScriptedPeer {
  public:
    using Script = std::function<std::string(const std::string &requestLine, const std::string &body)>;
    explicit ScriptedPeer(Script script) : script_(std::move(script)) {
        fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a = {};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        if (bind(fd_, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0 || listen(fd_, 16) != 0 ||
            getsockname(fd_, reinterpret_cast<sockaddr *>(&a), &len) != 0)
            return;
        port_ = ntohs(a.sin_port);
        acceptor_ = std::thread([this] { run(); });
    }
    explicit ScriptedPeer(std::function<std::string(const std::string &)> script)
        : ScriptedPeer(Script([script](const std::string &line, const std::string &) { return script(line); })) {}
    ~ScriptedPeer() {
        shutdown(fd_, SHUT_RDWR);
        if (acceptor_.joinable()) acceptor_.join();
        close(fd_);
        for (std::thread &t : served_) t.join();
    }
    std::string host() const { return "127.0.0.1:" + std::to_string(port_); }
    // The request lines read so far.
    std::vector<std::string> requests() {
        std::lock_guard<std::mutex> g(lock_);
        return requests_;
    }

  private:
    void run() {
        for (;;) {
            const int c = accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
            if (c < 0) return;
            served_.emplace_back([this, c] { serve(c); });
        }
    }
    void serve(int c) {
        std::string in;
        char b[65536];
        size_t headEnd = std::string::npos;
        size_t want = 0;
        for (;;) {
            if (headEnd == std::string::npos && (headEnd = in.find("\r\n\r\n")) != std::string::npos) {
                std::smatch m;
                static const std::regex length("\r\nContent-Length: *([0-9]+)", std::regex::icase);
                const std::string head = in.substr(0, headEnd);
                want = std::regex_search(head, m, length) ? std::stoul(m[1]) : 0;
            }
            if (headEnd != std::string::npos && in.size() >= headEnd + 4 + want) break;
            const ssize_t n = recv(c, b, sizeof b, 0);
            if (n <= 0) break;
            in.append(b, static_cast<size_t>(n));
        }
        const std::string line = in.substr(0, in.find("\r\n"));
        {
            std::lock_guard<std::mutex> g(lock_);
            requests_.push_back(line);
        }
        const std::string body = headEnd == std::string::npos ? "" : in.substr(headEnd + 4);
        sendAll(c, script_(line, body));
        close(c);
    }
    Script script_;
    int fd_ = -1;
    int port_ = 0;
    std::mutex lock_;
    std::vector<std::string> requests_;
    std::thread acceptor_;
    std::vector<std::thread> served_; // touched by the acceptor only until it ends
};

std::string http(const std::string &body) {
    return "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: " + std::to_string(body.size()) +
           "\r\n\r\n" + body;
}

const char kStatusRequest[] = "GET /cgi-bin/alarm2.exe?cgiVer=2.00&list=ALRLIST0&action=sta HTTP/1.1";

std::string pageRequest(int start) {
    return "GET /cgi-bin/alarm2.exe?cgiVer=2.00&list=ALRLIST0&action=lhis&startLine=" + std::to_string(start) +
           "&endLine=" + std::to_string(start + 64) + "&filterON=2 HTTP/1.1";
}

std::string itemLine(int id, int group4, const std::string &text = "Pump failure") {
    return std::to_string(id) + ";3;0;0;0;1;65a1b2c3;1f4;0;0;0;" + std::to_string(group4) + ";0;0;0;0;0;0; " + text +
           ";\n";
}

// The start line a page request asks for, or -1 for another request.
int startOf(const std::string &line) {
    std::smatch m;
    static const std::regex page("action=lhis&startLine=([0-9]+)&");
    return std::regex_search(line, m, page) ? std::stoi(m[1]) : -1;
}

// A status answer with this counter; the pages' texts one per start line
// 0, 64, 128, ..., "0\n0;0;\nEnd" beyond them.
std::function<std::string(const std::string &)> remoteList(const std::string &counter, std::vector<std::string> pages,
                                                           const std::string &capacity = "1000") {
    return [counter, pages, capacity](const std::string &line) {
        const int start = startOf(line);
        if (start < 0) return http("0\n2.04;1;" + capacity + ";0;64;" + counter + ";\r\n");
        const size_t index = static_cast<size_t>(start) / 64;
        return http(index < pages.size() ? pages[index] : "0\n0;0;\nEnd");
    };
}

std::string itemLines(int from, int to) {
    std::string s;
    for (int id = from; id <= to; ++id) s += itemLine(id, id);
    return s;
}

bool relayFileGone() {
    const int handle = RA_fileOpenExt(ZVUZ_ALR_RELAY_FILE, "r", 1);
    if (handle >= 0) RA_fileClose(handle);
    return handle < 0;
}

int freeRecords() {
    int n = 0;
    for (int i = 1; i < SRVR_MAX_SOCKETS; ++i) n += SRVR_getSocketHandle(i)->inUse == 0 ? 1 : 0;
    return n;
}

// The client's process: the alarm world, the HTTP client with short
// time-outs (scaled like every deadline: a peer on a loaded or emulated
// machine may take that long to answer), the server marked as listening.
class RemoteClient : public ::testing::Test {
  protected:
    void SetUp() override {
        alrtest::reset();
        app.soc_contimeo_ms = scaledMs(1000);
        app.soc_rcvtimeo_ms = scaledMs(1000);
        app.soc_sndtimeo_ms = scaledMs(1000);
        SRVR_resetTimeouts();
        SRVR_Initialize();
        SRV_Initialized.store(1);
        V_init(&items_);
    }
    void TearDown() override {
        V_removeAllElements(&items_, [](void *e) { SCADA_Free(e); });
        EXPECT_TRUE(relayFileGone());
        EXPECT_EQ(freeRecords(), SRVR_MAX_SOCKETS - 1);
        SRV_Initialized.store(0);
        VARN_initSettings();
        SRVR_resetTimeouts();
    }
    static BACnetAlrLastList list(const std::string &host, int32_t counter = -1) {
        BACnetAlrLastList l = {};
        l.remoteEventCounter = counter;
        std::snprintf(l.ppoName, sizeof l.ppoName, "peer:ALRLIST0");
        std::snprintf(l.host, sizeof l.host, "%s", host.c_str());
        return l;
    }
    const HistoryAlarmItem &item(int i) { return *static_cast<const HistoryAlarmItem *>(V_elementAt(&items_, i)); }
    UVector items_;
};

TEST_F(RemoteClient, UnchangedCounterAsksForTheStatusOnly) {
    ScriptedPeer peer(remoteList("7", {}));
    BACnetAlrLastList l = list(peer.host(), 7);
    Z_VUZ_loadRemoteBacnetAlr(&l, &items_);
    EXPECT_EQ(peer.requests(), std::vector<std::string>{kStatusRequest});
    EXPECT_EQ(l.remoteEventCounter, 7);
    EXPECT_EQ(V_size(&items_), 0);
}

TEST_F(RemoteClient, PagesOfSixtyFourUntilEnd) {
    std::string pages[3];
    for (int id = 1; id <= 130; ++id) pages[(id - 1) / 64] += itemLine(id, 100 + id);
    ScriptedPeer peer(remoteList("9", {"0\n0;130;\n" + pages[0] + "Done", "0\n0;130;\n" + pages[1] + "Done",
                                       "0\n0;130;\n" + pages[2] + "End\r\n"}));
    BACnetAlrLastList l = list(peer.host());
    Z_VUZ_loadRemoteBacnetAlr(&l, &items_);
    EXPECT_EQ(peer.requests(),
              (std::vector<std::string>{kStatusRequest, pageRequest(0), pageRequest(64), pageRequest(128)}));
    ASSERT_EQ(V_size(&items_), 130);
    EXPECT_EQ(item(0).group4, 101);
    EXPECT_EQ(item(129).group4, 230);
    EXPECT_EQ(l.remoteEventCounter, 9);
}

TEST_F(RemoteClient, ItemLineFields) {
    ScriptedPeer peer(remoteList(
        "3", {"0\r\n0;4;\r\n5;3;0;0;0;1;65a1b2c3;1f4;0;0;0;17;0;0;0;0;0;0; Pump failure;\r\n"
              "6;3;2;3;4;5;zz;1f4;65a1b2c4;0;1;18;8;9;10;11;12;13; " +
                  std::string(256, 'x') +
                  ";\r\n"
                  "8;3;0;0;0;1;65a1b2c3;1f4;0;0;0;20;0;0;0;0;0;0; " +
                  std::string(1300, 'y') +
                  ";\n"
                  "9;3;0;0;0;1;ffffffffff;0;0;0;0;21;0;0;0;0;0;0;;\n"
                  "End"}));
    BACnetAlrLastList l = list(peer.host());
    Z_VUZ_loadRemoteBacnetAlr(&l, &items_);
    ASSERT_EQ(V_size(&items_), 3);
    EXPECT_EQ(item(0).itemId, 5u);
    EXPECT_EQ(item(0).alrType, 3);
    EXPECT_EQ(item(0).prio, 1);
    EXPECT_EQ(item(0).goOnTimeMs, 1705095875500ull);
    EXPECT_EQ(item(0).goOffTimeMs, 0ull);
    EXPECT_EQ(item(0).group4, 17);
    EXPECT_STREQ(item(0).alarmText, " Pump failure");
    // A field that does not convert gives 0; a text over 255 characters is
    // left out; a line over 1199 characters gives no item.
    EXPECT_EQ(item(1).goOnTimeMs, 500ull);
    EXPECT_EQ(item(1).goOffTimeMs, 1705095876000ull);
    EXPECT_EQ(item(1).group, 2);
    EXPECT_EQ(item(1).ackFlag, 1);
    EXPECT_EQ(item(1).group10, 13);
    EXPECT_STREQ(item(1).alarmText, "");
    // Seconds beyond 32 bits are taken as the largest 32-bit value.
    EXPECT_EQ(item(2).goOnTimeMs, 4294967295000ull);
    EXPECT_EQ(item(2).group4, 21);
    EXPECT_EQ(l.remoteEventCounter, 3);
}

TEST_F(RemoteClient, AShortItemLineStillAdvancesTheStartLine) {
    ScriptedPeer peer([](const std::string &line) {
        const int start = startOf(line);
        if (start < 0) return http("0\n2.04;1;1000;0;64;4;\r\n");
        return http(start == 0 ? "0\n0;2;\n1;3;0;0;0;1;0;0;0;0;0;17;0;0;0;0;0; no text end\n" + itemLine(2, 18) + "Done"
                               : std::string("0\n0;2;\nEnd"));
    });
    BACnetAlrLastList l = list(peer.host());
    Z_VUZ_loadRemoteBacnetAlr(&l, &items_);
    EXPECT_EQ(peer.requests(),
              (std::vector<std::string>{kStatusRequest, pageRequest(0),
                                        "GET /cgi-bin/alarm2.exe?cgiVer=2.00&list=ALRLIST0&action=lhis&startLine=2&"
                                        "endLine=66&filterON=2 HTTP/1.1"}));
    ASSERT_EQ(V_size(&items_), 1);
    EXPECT_EQ(item(0).group4, 18);
    EXPECT_EQ(l.remoteEventCounter, 4);
}

TEST_F(RemoteClient, EmptyListStoresTheCounter) {
    ScriptedPeer peer(remoteList("12", {"0\n0;0;\nEnd\r\n"}));
    BACnetAlrLastList l = list(peer.host());
    Z_VUZ_loadRemoteBacnetAlr(&l, &items_);
    EXPECT_EQ(V_size(&items_), 0);
    EXPECT_EQ(l.remoteEventCounter, 12);
}

// Answers that tell nothing end the call like a failed exchange: the
// counter stays, nothing loaded stays, no lock or file is left behind.
TEST_F(RemoteClient, UnusableAnswersChangeNothing) {
    const std::string page0 = "0\n0;70;\n" + itemLines(1, 64) + "Done";
    struct Case {
        const char *name;
        std::function<std::string(const std::string &)> script;
        size_t requests;
    };
    const Case cases[] = {
        {"status -1303", [](const std::string &) { return http("-1303\r\n"); }, 1},
        {"status without counter", [](const std::string &) { return http("0\n2.04;1;1000;0;64\r\n"); }, 1},
        {"status with an empty counter", [](const std::string &) { return http("0\n2.04;1;1000;0;64;;\r\n"); }, 1},
        {"status without status line", [](const std::string &) { return http("0\r\n"); }, 1},
        {"empty status", [](const std::string &) { return http(""); }, 1},
        {"page 2 -1303", remoteList("5", {page0, "-1303\r\n"}), 3},
        {"page without items or marker", remoteList("5", {"0\n0;3;\n"}), 2},
        {"page with Done and no items", remoteList("5", {"0\n0;3;\nDone"}), 2},
        {"page without header", remoteList("5", {"0\n"}), 2},
        {"page of End alone", remoteList("5", {"End\r\n"}), 2},
        {"page with an empty line first", remoteList("5", {"0\n0;3;\n\n" + itemLine(1, 1) + "End"}), 2},
        {"more item lines than the peer keeps", remoteList("5", {page0, page0, page0}, "10"), 3},
        {"no HTTP answer", [](const std::string &) { return std::string("garbage\r\n\r\n"); }, 1},
        {"status 404",
         [](const std::string &) { return std::string("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n"); }, 1},
        {"closed early on a page",
         [page0](const std::string &line) {
             return startOf(line) < 0 ? http("0\n2.04;1;1000;0;64;5;\r\n")
                                      : std::string("HTTP/1.1 200 OK\r\nContent-Length: 5000\r\n\r\n0\n0;1;\n");
         },
         2},
        {"page of too many bytes",
         [](const std::string &line) {
             return startOf(line) < 0 ? http("0\n2.04;1;1000;0;64;5;\r\n")
                                      : http("0\n0;1;\n" + std::string(700000, 'z') + "\nEnd");
         },
         2},
    };
    for (const Case &c : cases) {
        ScriptedPeer peer(c.script);
        BACnetAlrLastList l = list(peer.host(), 2);
        Z_VUZ_loadRemoteBacnetAlr(&l, &items_);
        EXPECT_EQ(l.remoteEventCounter, 2) << c.name;
        EXPECT_EQ(V_size(&items_), 0) << c.name;
        EXPECT_EQ(peer.requests().size(), c.requests) << c.name;
        EXPECT_TRUE(relayFileGone()) << c.name;
    }
    // The answer reader's lock is free again.
    ASSERT_EQ(SYNC_ZILR_READRESULT_CRITICAL_ENTER(), 1);
    SYNC_ZILR_READRESULT_CRITICAL_EXIT();
}

TEST_F(RemoteClient, NothingIsAskedWithoutAListNameOrHost) {
    ScriptedPeer peer(remoteList("1", {}));
    for (const char *ppo : {"peer", "peer:", ""}) {
        BACnetAlrLastList l = list(peer.host());
        std::snprintf(l.ppoName, sizeof l.ppoName, "%s", ppo);
        Z_VUZ_loadRemoteBacnetAlr(&l, &items_);
        EXPECT_EQ(Z_VUZ_sendAckCmdForRemoteBacnetAlr(&l, 17), 0);
        EXPECT_EQ(l.remoteEventCounter, -1);
    }
    BACnetAlrLastList noHost = list("");
    Z_VUZ_loadRemoteBacnetAlr(&noHost, &items_);
    EXPECT_EQ(Z_VUZ_sendAckCmdForRemoteBacnetAlr(&noHost, 17), 0);
    BACnetAlrLastList l = list(peer.host());
    EXPECT_EQ(Z_VUZ_sendAckCmdForRemoteBacnetAlr(&l, -1), 0);
    EXPECT_TRUE(peer.requests().empty());
}

TEST_F(RemoteClient, RefusedConnection) {
    int port;
    {
        ScriptedPeer gone(remoteList("1", {}));
        port = std::stoi(gone.host().substr(10));
    }
    BACnetAlrLastList l = list("127.0.0.1:" + std::to_string(port));
    Z_VUZ_loadRemoteBacnetAlr(&l, &items_);
    EXPECT_EQ(l.remoteEventCounter, -1);
    bool failed = false;
    EXPECT_EQ(Z_VUZ_sendAckCmdForRemoteBacnetAlr(&l, 17, &failed), 0);
    EXPECT_TRUE(failed);
    EXPECT_NE(alrtest::logText().find("Z_VUZ_loadRemoteBacnetAlr() failed to open socket when get alarming status "
                                      "for Ip[127.0.0.1:" +
                                      std::to_string(port) + "]!\n"),
              std::string::npos)
        << alrtest::logText();
}

TEST_F(RemoteClient, Acknowledge) {
    struct Case {
        const char *answer;
        bool success;
    };
    for (const Case &c : {Case{"0\r\n", true}, Case{"-1305\r\n", false}, Case{"abc\r\n", true}, Case{"", false}}) {
        ScriptedPeer peer([&](const std::string &) { return http(c.answer); });
        BACnetAlrLastList l = list(peer.host());
        bool failed = true;
        const int result = Z_VUZ_sendAckCmdForRemoteBacnetAlr(&l, 17, &failed);
        EXPECT_EQ(result >= 1, c.success) << c.answer;
        EXPECT_FALSE(failed) << c.answer;
        EXPECT_EQ(peer.requests(), std::vector<std::string>{
                                       "GET /cgi-bin/alarm2.exe?cgiVer=2.00&list=ALRLIST0&action=ack&grp4=17 HTTP/1.1"});
    }
}

// The HTTP-CGI driver's reads answer into the relay buffers on their own
// thread while the alarm list is loaded: neither sees the other's bytes.
TEST_F(RemoteClient, DriverReadsAndAlarmListLoadsAtOnce) {
    const std::string bigValue(200, 'v');
    const std::string padding = "<pad>" + std::string(30000, 'p') + "</pad>";
    const std::string page = "0\n0;40;\n" + itemLines(1, 40) + "End";
    ScriptedPeer peer([&](const std::string &line, const std::string &body) {
        if (line.rfind("POST /cgi-bin/VUZReadValues.exe ", 0) == 0) {
            std::string answer = body;
            const std::string item = "<n>T1</n>";
            const size_t at = answer.find(item);
            if (at != std::string::npos) answer.insert(at + item.size(), "<v>" + bigValue + "</v>");
            return http(answer.insert(answer.find("<item_list>"), padding));
        }
        if (line.rfind("GET /cgi-bin/alarm2.exe", 0) == 0)
            return startOf(line) < 0 ? http("0\n2.04;1;1000;0;64;5;\r\n") : http(page);
        return std::string("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n");
    });
    PPOComDriver driver{};
    std::snprintf(driver.m_InstanceName, sizeof driver.m_InstanceName, "peer");
    driver.m_DriverType = 2;
    driver.m_ReadWriteActive = 1;
    ASSERT_EQ(httpCgiDriverParseDriverProperties(&driver, ("3;" + peer.host() + ";80;ANSI;").c_str()), 1);
    HTTPCGI_properties(&driver)->peerInfoLoaded = 1;

    std::atomic<bool> driverFailed{false};
    std::thread reader([&] {
        for (int i = 0; i < 40 && !driverFailed; ++i) {
            UVector copies;
            V_init(&copies);
            auto *ppo = static_cast<VarnPPO *>(SCADA_Alloc(sizeof(VarnPPO)));
            std::memset(static_cast<void *>(ppo), 0, sizeof *ppo);
            std::snprintf(ppo->m_FullName, sizeof ppo->m_FullName, "peer:T1");
            V_addElement(&copies, ppo);
            if (Z_VUZ_readValues(&driver, &copies) != 1 || std::string(ppo->m_Value) != bigValue)
                driverFailed = true;
            V_removeAllElements(&copies, [](void *e) { SCADA_Free(e); });
        }
    });
    for (int i = 0; i < 40; ++i) {
        BACnetAlrLastList l = list(peer.host());
        Z_VUZ_loadRemoteBacnetAlr(&l, &items_);
        ASSERT_EQ(l.remoteEventCounter, 5) << i;
        ASSERT_EQ(V_size(&items_), 40) << i;
        for (int k = 0; k < 40; ++k) ASSERT_EQ(item(k).group4, k + 1) << i;
        V_removeAllElements(&items_, [](void *e) { SCADA_Free(e); });
    }
    reader.join();
    EXPECT_FALSE(driverFailed);
    SCADA_Free(driver.m_DriverPropertiesPtr);
}

// --- The relay and the follow-up in this process ---------------------------------------

// The alarm service with the remote alarm 1 on "peer:ALRLIST0" of a driver
// list holding the HTTP-CGI driver "peer" (host given), and the local
// alarm 2 on obrix:OTF.T1.
class RemoteAlarm : public RemoteClient {
  protected:
    void SetUp() override {
        RemoteClient::SetUp();
        saved_ = m_PPOComDriversListPtr;
        drivers_.m_NbrOfVarnComDrivers = 2;
        drivers_.m_varnPPOComDriversArrayPtr = records_;
        m_PPOComDriversListPtr = &drivers_;
    }
    void TearDown() override {
        m_PPOComDriversListPtr = saved_;
        for (PPOComDriver &d : records_) SCADA_Free(d.m_DriverPropertiesPtr);
        RemoteClient::TearDown();
    }
    // Defines the alarms with the driver at this host; the history counts
    // as replayed.
    void define(const std::string &host) {
        std::snprintf(records_[0].m_InstanceName, sizeof records_[0].m_InstanceName, "plc");
        records_[0].m_DriverType = 1;
        std::snprintf(records_[1].m_InstanceName, sizeof records_[1].m_InstanceName, "peer");
        records_[1].m_DriverType = 2;
        ASSERT_EQ(httpCgiDriverParseDriverProperties(&records_[1], ("3;" + host + ";80;ANSI;").c_str()), 1);
        AlarmingService *s = getNLockMyAlarmingPtr();
        s->reinitPending = 0;
        s->historyLoaded = 1;
        s->driversAlrListsUninit = 1;
        AlrGroupFields g = ALR_noGroups();
        g.group4 = 3;
        EXPECT_EQ(addTypeToDefOverview(s, 1, ALR_CMP_REMOTE_LIST, "peer:ALRLIST0", nullptr, "", 0, 0), 0);
        EXPECT_EQ(addTypeToDefOverview(s, 2, ALR_CMP_ABOVE, "obrix:OTF.T1", &g, "Local", 80, 75), 0);
        unLockMyAlarmingPtr();
    }
    // A go-on of alarm `type` with this group4, as the follow-up makes it.
    void goOn(int type, int group4, uint64_t timeMs) {
        AlrGroupFields g = ALR_noGroups();
        g.group4 = group4;
        alrtest::applyEvent(type, ALR_EVT_GOON, timeMs, g, "on");
    }
    BACnetAlrLastList *entry() {
        AlarmingService *s = alrtest::service();
        return V_size(s->m_lastBACnetAlrstListsVPtr) > 0
                   ? static_cast<BACnetAlrLastList *>(V_elementAt(s->m_lastBACnetAlrstListsVPtr, 0))
                   : nullptr;
    }
    // The open items of an alarm by group4.
    std::vector<HistoryAlarmItem> open(int type) {
        std::vector<HistoryAlarmItem> all;
        for (const HistoryAlarmItem &it : alrtest::history())
            if (it.alrType == type && it.goOffTimeMs == 0) all.push_back(it);
        std::sort(all.begin(), all.end(),
                  [](const HistoryAlarmItem &x, const HistoryAlarmItem &y) { return x.group4 < y.group4; });
        return all;
    }
    int cycle() {
        AlarmingService *s = getNLockMyAlarmingPtr();
        const int result = alrListCheckPPOsNUpdateAlrList(s);
        unLockMyAlarmingPtr();
        return result;
    }

    PPOComDriversList drivers_{};
    PPOComDriver records_[2]{};
    PPOComDriversList *saved_ = nullptr;
};

TEST_F(RemoteAlarm, CreationTakesTheHostOfTheHttpCgiDriver) {
    define("127.0.0.1:4711");
    ASSERT_NE(entry(), nullptr);
    EXPECT_STREQ(entry()->host, "127.0.0.1:4711");
    EXPECT_STREQ(entry()->ppoName, "peer:ALRLIST0");
    EXPECT_EQ(entry()->remoteEventCounter, -1);
    AlarmingService *s = getNLockMyAlarmingPtr();
    // Not an HTTP-CGI driver, no such driver, no driver name, a driver name
    // too long: left out.
    for (const std::string &name : {std::string("plc:L"), std::string("nodrv:L"), std::string(":L"),
                                    std::string("peer"), std::string(64, 'p') + ":L"})
        EXPECT_EQ(addTypeToDefOverview(s, 5, ALR_CMP_REMOTE_LIST, name.c_str(), nullptr, "", 0, 0), -1304) << name;
    EXPECT_EQ(s->nbrOfAlrTypes, 2);
    // Defined again after a reinitialisation: the same record, with the
    // driver's host of now.
    std::snprintf(HTTPCGI_properties(&records_[1])->host, HTTPCGI_HOST_SIZE, "127.0.0.1:4712");
    EXPECT_EQ(addTypeToDefOverview(s, 6, ALR_CMP_REMOTE_LIST, "peer:ALRLIST0", nullptr, "", 0, 0), 0);
    EXPECT_EQ(V_size(s->m_lastBACnetAlrstListsVPtr), 1);
    unLockMyAlarmingPtr();
    EXPECT_STREQ(entry()->host, "127.0.0.1:4712");
    EXPECT_NE(alrtest::logText().find("Error in addTypeToDefOverview couln't find the CGIRemote driver's ipAdress for "
                                      "CGIRemote_BACnet Alarm [nodrv:L]\n"),
              std::string::npos);
}

TEST_F(RemoteAlarm, AcknowledgesOfRemoteItemsGoToTheOtherServer) {
    std::atomic<int> refuse{0};
    ScriptedPeer peer([&](const std::string &line) {
        if (line.find("action=ack") == std::string::npos) return http("0\n2.04;1;1000;0;64;1;\r\n");
        return refuse ? std::string() : http("0\r\n");
    });
    define(peer.host());
    goOn(1, 17, 1700000001000);
    goOn(1, 18, 1700000002000);
    goOn(2, 3, 1700000003000);
    const std::vector<HistoryAlarmItem> remote = open(1);
    ASSERT_EQ(remote.size(), 2u);
    auto acks = [&] {
        std::vector<std::string> seen;
        for (const std::string &r : peer.requests())
            if (r.find("action=ack") != std::string::npos) seen.push_back(r.substr(r.find("grp4=")));
        return seen;
    };

    // By item: one acknowledge with its group4; here it stays unacknowledged.
    EXPECT_EQ(catchAlarmEvent(static_cast<int32_t>(remote[0].itemId), ALR_EVT_ACK_ITEM), 0);
    EXPECT_EQ(acks(), std::vector<std::string>{"grp4=17 HTTP/1.1"});
    EXPECT_EQ(open(1)[0].ackFlag, 0);

    // The local alarm's item carries group4 3 and is acknowledged here.
    EXPECT_EQ(catchAlarmEvent(static_cast<int32_t>(open(2)[0].itemId), ALR_EVT_ACK_ITEM), 0);
    EXPECT_EQ(open(2)[0].ackFlag, 1);
    EXPECT_EQ(acks().size(), 1u);

    // By group4 3: the local road; by alarm number 1: both remote items.
    EXPECT_EQ(catchAlarmEvent(1, ALR_EVT_ACK_TYPE), 0);
    EXPECT_EQ(acks(), (std::vector<std::string>{"grp4=17 HTTP/1.1", "grp4=17 HTTP/1.1", "grp4=18 HTTP/1.1"}));
    EXPECT_EQ(open(1)[0].ackFlag, 0);

    // Acknowledge all: relayed, and applied here as well.
    EXPECT_EQ(catchAlarmEvent(0, ALR_EVT_ACK_ALL), 0);
    EXPECT_EQ(acks().size(), 5u);
    EXPECT_EQ(open(1)[0].ackFlag, 1);
    EXPECT_EQ(open(1)[1].ackFlag, 1);

    // One request with two filters acknowledges item by item: each group4
    // once, and nothing more to a server whose exchange failed.
    CGIAlrTrdQuery query{};
    query.reqKind = 3;
    UVector tid, grp4;
    V_init(&tid);
    V_init(&grp4);
    TypeIdRange one = {1, 1}, groups = {0, 100};
    V_addElement(&tid, &one);
    V_addElement(&grp4, &groups);
    query.tidFilter = &tid;
    query.grp4Filter = &grp4;
    goOn(1, 19, 1700000004000);
    goOn(1, 20, 1700000005000);
    char answer[64] = "";
    const size_t before = peer.requests().size();
    refuse = 1;
    ackAlarm(&query, answer, sizeof answer);
    EXPECT_STREQ(answer, "0");
    EXPECT_EQ(peer.requests().size(), before + 1) << "the failed server is asked once";
    refuse = 0;
    ackAlarm(&query, answer, sizeof answer);
    EXPECT_EQ(peer.requests().size(), before + 3) << "19 and 20, once each";
    V_removeAllElements(&tid, nullptr);
    V_removeAllElements(&grp4, nullptr);
}

TEST_F(RemoteAlarm, FollowUpTurnsTheDifferencesIntoEvents) {
    std::mutex lock;
    std::string counter = "1";
    std::string items = itemLine(5, 17, "Pump failure") + itemLine(6, 17, "Same group") + itemLine(7, 18, "Valve");
    ScriptedPeer peer([&](const std::string &line) {
        std::lock_guard<std::mutex> g(lock);
        if (startOf(line) < 0) return http("0\n2.04;1;1000;0;64;" + counter + ";\r\n");
        return http(items[0] == '-' ? items + "\r\n" : "0\n0;3;\n" + items + "End");
    });
    define(peer.host());
    // The alarm's PPO name reads through the PPO list (its value is not used).
    VARN_init();
    const auto ppoManager = Handle_Of_PPOListMgrThread.load();
    Handle_Of_PPOListMgrThread.store(1);
    PPOCOMDRIVERSLISTMGER_running.store(1);
    struct Restore {
        decltype(Handle_Of_PPOListMgrThread.load()) handle;
        ~Restore() {
            Handle_Of_PPOListMgrThread.store(handle);
            PPOCOMDRIVERSLISTMGER_running.store(0);
        }
    } restore{ppoManager};
    alrtest::setWallMs(1705100000000);
    cycle();
    std::vector<HistoryAlarmItem> on = open(1);
    ASSERT_EQ(on.size(), 2u) << "two remote items with the same group4 count as one\n" << alrtest::logText();
    EXPECT_EQ(on[0].goOnTimeMs, 1705095875500ull);
    EXPECT_EQ(on[0].group4, 17);
    EXPECT_STREQ(on[0].alarmText, " Pump failure");
    EXPECT_EQ(on[1].group4, 18);
    EXPECT_EQ(entry()->remoteEventCounter, 1);
    EXPECT_EQ(V_size(entry()->m_CGIRemote_BACnetAlrLastList), 2);

    // The counter moved while the other server's logger restarts: nothing
    // changes here.
    {
        std::lock_guard<std::mutex> g(lock);
        counter = "2";
        items = "-1303";
    }
    cycle();
    EXPECT_EQ(open(1).size(), 2u);
    EXPECT_EQ(entry()->remoteEventCounter, 1);

    // 17 is gone, 19 came: 17 closes with the current time, 19 goes on.
    {
        std::lock_guard<std::mutex> g(lock);
        items = itemLine(7, 18, "Valve") + itemLine(8, 19, "Fan");
    }
    alrtest::setWallMs(1705100001000);
    cycle();
    on = open(1);
    ASSERT_EQ(on.size(), 2u);
    EXPECT_EQ(on[0].group4, 18);
    EXPECT_EQ(on[1].group4, 19);
    bool closed = false;
    for (const HistoryAlarmItem &it : alrtest::history())
        closed = closed || (it.group4 == 17 && it.goOffTimeMs == 1705100001000ull);
    EXPECT_TRUE(closed);
    EXPECT_EQ(entry()->remoteEventCounter, 2);

    // An event log that refuses the events: the counter goes back and the
    // differences are taken up by the next cycle.
    {
        std::lock_guard<std::mutex> g(lock);
        counter = "3";
        items = itemLine(8, 19, "Fan") + itemLine(9, 20, "Door");
    }
    Handle_Of_AlrLogFilesMgrThread.store(0);
    cycle();
    Handle_Of_AlrLogFilesMgrThread.store(1);
    EXPECT_EQ(entry()->remoteEventCounter, 2);
    ASSERT_EQ(open(1).size(), 2u);
    EXPECT_EQ(open(1)[0].group4, 18);
    cycle();
    EXPECT_EQ(entry()->remoteEventCounter, 3);
    on = open(1);
    ASSERT_EQ(on.size(), 2u);
    EXPECT_EQ(on[0].group4, 19);
    EXPECT_EQ(on[1].group4, 20);

    // After a replay the record is seeded from the open items: nothing new.
    BACnetAlrLastList *record = entry();
    AlarmingService *s = getNLockMyAlarmingPtr();
    V_removeAllElements(record->m_CGIRemote_BACnetAlrLastList, [](void *e) { SCADA_Free(e); });
    const int manager = ALRLOGFILESMGR_running.load();
    ALRLOGFILESMGR_running.store(1);
    initAlrLastBACnetAlrstListsVPtr(s);
    ALRLOGFILESMGR_running.store(manager);
    EXPECT_EQ(V_size(record->m_CGIRemote_BACnetAlrLastList), 2);
    record->remoteEventCounter = -1;
    unLockMyAlarmingPtr();
    const size_t events = alrtest::history().size();
    cycle();
    EXPECT_EQ(alrtest::history().size(), events);
    EXPECT_EQ(open(1).size(), 2u);
}

// What this server tells the servers that follow its list. Before the
// logger has read the event logs (at start, after a restart of the service)
// the list is not empty but unknown: answered as empty, a follower would
// close every alarm it knows and open them again once the list is read.
TEST(AlarmListSource, AnswersNoListUntilItsEventLogIsRead) {
    const char sta2[] = "list=ALRLIST0&action=sta";
    const char lhis2[] = "list=ALRLIST0&action=lhis&startLine=0&endLine=64&filterON=2";
    const auto logger = Handle_Of_AlrLoggerThread.load();
    Handle_Of_AlrLoggerThread.store(1);
    for (const int copy : {0, 1}) {
        SCOPED_TRACE(copy ? "answers from the copy" : "answers from the service");
        alrtest::Options options;
        options.copyEnable = copy;
        alrtest::reset(options);
        alrtest::writeConfig("AlrCfg.csv", "ALRCFG\n2\nL\n20;10;100;1;\n1\n7;1;80;75;obrix:OTF.T1;\n");
        alrtest::writeEventFile(0, "3;11;1700000000500\n7;1;1700000000000;-1;-1;-1;-1;17;-1;-1;-1;-1;-1;-1;Pump "
                                   "failure;\n");
        alrtest::setValue("obrix:OTF.T1", "81");
        for (const auto &[query, kind] : std::vector<std::pair<std::string, int>>{
                 {sta2, 3}, {lhis2, 3}, {"action=ldef", 3}, {"action=sta", 0}, {"action=lhis", 0}})
            EXPECT_EQ(cgireply::ask(query, kind).body.substr(0, 5), "-1303") << kind << " " << query;

        ALR_loggerCycle();
        const std::regex status("0\n2\\.04;1;1000;1;64;[1-9][0-9]*;\r\n");
        const std::string read = cgireply::ask(sta2, 3).body;
        EXPECT_TRUE(std::regex_match(read, status)) << read;
        const std::string list = cgireply::ask(lhis2, 3).body;
        EXPECT_EQ(list.rfind("0\n0;1;\n1;7;", 0), 0u) << list;
        EXPECT_NE(list.find(";17;-1;-1;-1;-1;-1;-1; Pump failure;\nEnd"), std::string::npos) << list;

        // A restart of the service: the copy keeps answering the list it
        // holds, the service itself has none until it read the logs again.
        EXPECT_EQ(reinitAlarmingObjects(), 0);
        if (copy) {
            EXPECT_EQ(cgireply::ask(sta2, 3).body, read);
            EXPECT_EQ(cgireply::ask(lhis2, 3).body, list);
        } else {
            EXPECT_EQ(cgireply::ask(sta2, 3).body, "-1303\r\n");
            EXPECT_EQ(cgireply::ask(lhis2, 3).body.substr(0, 5), "-1303");
        }
        ALR_loggerCycle();
        EXPECT_TRUE(std::regex_match(cgireply::ask(sta2, 3).body, status));
        EXPECT_NE(cgireply::ask(lhis2, 3).body.find("Pump failure"), std::string::npos);
    }
    Handle_Of_AlrLoggerThread.store(logger);
}

// --- Two real servers ------------------------------------------------------------------

// A server that is away refuses the connection at once; the time-outs only
// bound a slow answer, and an answer of the other server that comes late on a
// loaded machine must not count as a failed exchange.
std::string stationSettings() {
    const std::string ms = std::to_string(scaledMs(5000));
    return "<soc_contimeo_ms>" + ms + "</soc_contimeo_ms>\r\n<soc_rcvtimeo_ms>" + ms + "</soc_rcvtimeo_ms>\r\n" +
           "<soc_sndtimeo_ms>" + ms + "</soc_sndtimeo_ms>\r\n<trend_logger_enable>0</trend_logger_enable>\r\n" +
           "<basic_enable>0</basic_enable>\r\n<webeditorlvlib_enable>0</webeditorlvlib_enable>\r\n";
}

// A server in a folder of its own on a fixed port, which can be stopped and
// started again there.
class Station {
  public:
    Station() : port_(freePort()) {
        writeFile(dir_.file("VarnWebServ.xml"), settingsFile(stationSettings()));
        fs::create_directories(dir_.file("HMI/KorvidAlrTrd/Config"));
        fs::create_directories(dir_.file("HMI/KorvidAlrTrd/AlrEventLogs"));
        exe_ = installServer(dir_.path());
    }
    ~Station() { stop(); }
    void put(const std::string &name, const std::string &content) const { writeFile(dir_.file(name), content); }
    bool start() {
        server_ = std::make_unique<ServerProcess>(exe_, dir_.path(), std::vector<std::string>{std::to_string(port_)});
        return server_->waitForLog("VARN: Started\n", 10000);
    }
    void stop() {
        if (!server_) return;
        server_->signal(SIGTERM);
        server_->wait(5000);
        server_.reset();
    }
    std::string log() const { return server_ ? server_->log() : ""; }
    // Long enough for an answer that waits for the other server.
    std::string body(const std::string &path) const { return getReply(port_, "/cgi-bin/" + path, 10000).body; }
    int port() const { return port_; }

  private:
    TempDir dir_;
    int port_;
    std::string exe_;
    std::unique_ptr<ServerProcess> server_;
};

// The items of an alarm2 history answer, each split into its fields.
std::vector<std::vector<std::string>> itemsOf(const std::string &answer) {
    std::vector<std::vector<std::string>> items;
    const std::vector<std::string> all = lines(answer);
    for (size_t i = 2; i < all.size(); ++i) {
        std::vector<std::string> f;
        size_t from = 0;
        for (size_t at; (at = all[i].find(';', from)) != std::string::npos; from = at + 1)
            f.push_back(all[i].substr(from, at - from));
        if (f.size() == 19) items.push_back(f);
    }
    return items;
}

std::vector<std::vector<std::string>> openItems(const std::vector<std::vector<std::string>> &items) {
    std::vector<std::vector<std::string>> on;
    for (const auto &f : items)
        if (f[8] == "0") on.push_back(f);
    return on;
}

TEST(RemoteAlarmList, FollowsAnotherServer) {
    Station b;
    b.put("init_ppo.ini", "obrix:OTF.T1=70\n");
    b.put("HMI/KorvidAlrTrd/Config/alrcfg2.xml",
          "<root><alr><alrs_list><alarm><type>7</type><compare_type>1</compare_type><ppo_name>obrix:OTF.T1</ppo_name>"
          "<go_on_value>80</go_on_value><go_off_value>75</go_off_value><group4>17</group4>"
          "<alarm_text>Pump failure</alarm_text></alarm></alrs_list></alr></root>");
    ASSERT_TRUE(b.start()) << b.log();
    // A's port is chosen once B listens on its own: chosen before, both
    // could get the same free port.
    Station a;
    ASSERT_NE(a.port(), b.port());
    a.put("HMI/KorvidAlrTrd/Config/VarnCfg.csv",
          "VARNDRIVERSCFG\n1\n20\n1\npeer;2;0;3;127.0.0.1;" + std::to_string(b.port()) + ";ANSI;\n");
    a.put("HMI/KorvidAlrTrd/Config/alrcfg2.xml",
          "<root><alr><alrs_list><alarm><type>1</type><compare_type>12</compare_type>"
          "<ppo_name>peer:ALRLIST0</ppo_name></alarm></alrs_list></alr></root>");
    ASSERT_TRUE(a.start()) << a.log();
    const std::string lhis = "alarm2.exe?action=lhis&startLine=0&endLine=64";
    // Waits for what the servers do; each ends as soon as it is there.
    const int eventMs = 10000;
    b.body("writeVal.exe?obrix:OTF.T1+81");
    ASSERT_TRUE(waitUntil([&] { return itemsOf(b.body(lhis)).size() == 1; }, eventMs)) << b.body(lhis);
    const std::vector<std::string> remote = itemsOf(b.body(lhis))[0];
    ASSERT_TRUE(waitUntil([&] { return openItems(itemsOf(a.body(lhis))).size() == 1; }, eventMs))
        << a.body(lhis) << a.log();
    const std::vector<std::string> local = itemsOf(a.body(lhis))[0];
    EXPECT_EQ(local[1], "1");
    EXPECT_EQ(local[6], remote[6]);
    EXPECT_EQ(local[7], remote[7]);
    EXPECT_EQ(local[11], "17");
    EXPECT_NE(local[18].find("Pump failure"), std::string::npos) << local[18];

    // The acknowledge goes to B; A's own item stays as it is.
    EXPECT_EQ(a.body("alarm.exe?action=ack&item=" + local[0]), "Done\r\n");
    const auto acknowledged = itemsOf(b.body(lhis));
    ASSERT_EQ(acknowledged.size(), 1u);
    EXPECT_EQ(acknowledged[0][10], "1");
    const auto own = itemsOf(a.body(lhis));
    ASSERT_EQ(own.size(), 1u);
    EXPECT_EQ(own[0][10], "0");

    // B away and back with its alarm still on: still exactly one open item
    // here, through B's absence and its new counter.
    b.put("init_ppo.ini", "obrix:OTF.T1=81\n");
    b.stop();
    ASSERT_TRUE(b.start()) << b.log();
    ASSERT_TRUE(waitUntil([&] { return openItems(itemsOf(b.body(lhis))).size() == 1; }, eventMs)) << b.body(lhis);
    // Watched over a few logger cycles of A: never a second item.
    // An answer that did not come (a loaded machine, emulation) shows nothing.
    EXPECT_FALSE(waitUntil(
        [&] {
            const GetReply reply = getReply(a.port(), "/cgi-bin/" + lhis, 10000);
            if (reply.status != 200) return false;
            const auto items = itemsOf(reply.body);
            return items.size() != 1 || openItems(items).size() != 1;
        },
        2000))
        << a.body(lhis);

    b.body("writeVal.exe?obrix:OTF.T1+70");
    EXPECT_TRUE(waitUntil(
        [&] {
            const auto items = itemsOf(a.body(lhis));
            return items.size() == 1 && items[0][8] != "0";
        },
        eventMs))
        << a.body(lhis) << a.log();
}

TEST(RemoteAlarmList, CreationNeedsAnHttpCgiDriverWithHost) {
    Station a;
    a.put("HMI/KorvidAlrTrd/Config/VarnCfg.csv", "VARNDRIVERSCFG\n1\n20\n1\nplc;1;0;0;\n");
    a.put("HMI/KorvidAlrTrd/Config/alrcfg2.xml",
          "<root><alr><alrs_list>"
          "<alarm><type>1</type><compare_type>12</compare_type><ppo_name>nodrv:L</ppo_name></alarm>"
          "<alarm><type>2</type><compare_type>12</compare_type><ppo_name>plc:L</ppo_name></alarm>"
          "<alarm><type>3</type><compare_type>1</compare_type><ppo_name>obrix:OTF.T1</ppo_name></alarm>"
          "</alrs_list></alr></root>");
    ASSERT_TRUE(a.start()) << a.log();
    for (const char *name : {"nodrv:L", "plc:L"})
        EXPECT_TRUE(waitUntil(
            [&] {
                return a.log().find(std::string("Error in addTypeToDefOverview couln't find the CGIRemote driver's "
                                                "ipAdress for CGIRemote_BACnet Alarm [") +
                                    name + "]") != std::string::npos;
            },
            3000))
            << name << a.log();
    // Only the local alarm is defined.
    EXPECT_TRUE(waitUntil([&] { return a.body("alarm.exe?action=cfg") == "1.11.2001;1;1000;0;64;\r\n"; }, 3000))
        << a.body("alarm.exe?action=cfg");
}

} // namespace
