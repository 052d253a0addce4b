// Two real VarnWebServer processes on 127.0.0.1: A runs an HTTP-CGI driver
// "peer" whose peer is B. Clients of A read and write "peer:<item>" and B
// sees the same values under "<item>".
#include "server/served.h"
#include "server/server_test_util.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <netinet/in.h>
#include <optional>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace srvtest;

namespace {

// Each node gets these one-second socket limits ahead of its own settings, so an absent peer fails
// within the time the tests wait.
const std::string kTimeouts = "<soc_contimeo_ms>1000</soc_contimeo_ms>\r\n<soc_rcvtimeo_ms>1000</soc_rcvtimeo_ms>\r\n"
                              "<soc_sndtimeo_ms>1000</soc_sndtimeo_ms>\r\n";

using Reply = GetReply;

// One server in a folder of its own, started and stopped on a fixed port.
class Node {
  public:
    // The folder is filled but no process starts yet, so a test can still add driver lists,
    // initial values or login settings before start(). Port 0 picks a free port; PeerAwayAndBack
    // and the classic tests pass one because A's driver list or a listener needs B's port before B
    // runs.
    explicit Node(const std::string &settings, int port = 0) : port_(port != 0 ? port : freePort()) {
        exe_ = installServer(dir_.path());
        writeFile(dir_.file("VarnWebServ.xml"), settingsFile(kServicesOff + kTimeouts + settings));
        std::filesystem::create_directories(dir_.file("HMI/KorvidAlrTrd/Config"));
    }
    // The process ends here, before the members are destroyed and the temporary folder goes with
    // them.
    ~Node() { stop(); }
    void file(const std::string &name, const std::string &content) const { writeFile(dir_.file(name), content); }
    // The driver list of A: one HTTP-CGI driver "peer" on B's port, 200 ms cycle.
    void peerDriver(int peerPort, const std::string &charset = "ANSI") const {
        // Only the port and the charset vary. The leading field is the driver name, which clients
        // of A put before the item as "peer:".
        file("HMI/KorvidAlrTrd/Config/VarnCfg.csv", "VARNDRIVERSCFG\n1\n20\n1\npeer;2;0;3;127.0.0.1;" +
                                                        std::to_string(peerPort) + ";" + charset + ";\n");
    }
    bool start(const std::vector<std::string> &env = {}) {
        // emplace makes a new process object on the same folder and port, so a node can be started
        // again after stop() and finds its files as they were.
        server_.emplace(exe_, dir_.path(), std::vector<std::string>{std::to_string(port_)}, env);
        return server_->waitForLog("VARN: Started\n", 10000);
    }
    void stop() {
        // Makes a second call harmless: a test may stop a node and the destructor stops it again.
        // After a stop log() returns an empty string, so logs must be read while the node runs.
        if (!server_) return;
        server_->signal(SIGTERM);
        server_->wait(5000);
        server_.reset();
    }
    int port() const { return port_; }
    std::string log() const { return server_ ? server_->log() : ""; }
    Reply get(const std::string &path) const { return getReply(port_, path); }
    // readVal of an (already URL-encoded) name.
    std::string read(const std::string &name) const { return get("/cgi-bin/readVal.exe?" + name).body; }
    // The first plus separates name from value, so a plus inside either one has to be sent as %2B.
    // The status only tells that this node answered, not that a peer has the value.
    int write(const std::string &nameAndValue) const { return get("/cgi-bin/writeVal.exe?" + nameAndValue).status; }
    // Values cross between the nodes in driver cycles, so a single read may come too early. The
    // default of 2000 ms spans about ten cycles of 200 ms.
    bool readsSoon(const std::string &name, const std::string &value, int ms = 2000) const {
        return waitUntil([&] { return read(name) == value; }, ms);
    }
    // atoi gives 0 for text that is not a number. Tests compare two readings, because the counter
    // has already moved on when they begin.
    int cycles() const { return std::atoi(read("obrix:CycleCounter").c_str()); }

  private:
    TempDir dir_;
    std::string exe_;
    int port_;
    std::optional<ServerProcess> server_;
};

// A listener on the port that accepts every connection and closes it at once.
class ClosingListener {
  public:
    explicit ClosingListener(int port) {
        // Close-on-exec matters because A is started while this socket is open: a child that
        // inherited it would keep the port taken after end(), and B could not bind there.
        fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const int on = 1;
        setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(static_cast<uint16_t>(port));
        // The result is kept rather than checked here, since a constructor cannot use the ASSERT
        // macros; startClassicPair checks it first.
        bound_ = bind(fd_, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0 && listen(fd_, 64) == 0;
        thread_ = std::thread([this] {
            while (!stop_) {
                pollfd p{fd_, POLLIN, 0};
                // The 20 ms limit makes the loop look at stop_ regularly; without it, end() would
                // wait in join() until another connection came.
                if (poll(&p, 1, 20) < 1) continue;
                const int c = accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
                if (c < 0) continue;
                ++accepted_;
                close(c);
            }
        });
    }
    ~ClosingListener() { end(); }
    void end() {
        // exchange lets only the first call through, so an explicit end() followed by the
        // destructor neither joins nor closes twice.
        if (stop_.exchange(true)) return;
        // The thread must be gone before the descriptor is closed, or it could poll a number that
        // has since been given to another file.
        thread_.join();
        close(fd_);
    }
    bool bound() const { return bound_; }
    int accepted() const { return accepted_; }

  private:
    int fd_ = -1;
    bool bound_ = false;
    std::atomic<bool> stop_{false};
    std::atomic<int> accepted_{0};
    std::thread thread_;
};

// A and B on the classic road: during A's first cycles B's port holds a
// listener that accepts and closes, so A's probe counts as made without
// VUZ; then B starts there. `items` are read on A first.
void startClassicPair(Node &a, Node &b, ClosingListener &listener, const std::vector<std::string> &items) {
    ASSERT_TRUE(listener.bound());
    a.peerDriver(b.port());
    ASSERT_TRUE(a.start()) << a.log();
    // The first read of a peer item only makes it known to A's driver and answers the placeholder.
    // All items are ordered before B runs, so they are known when the classic orders are built.
    for (const std::string &item : items) EXPECT_EQ(a.read("peer:" + item), "VARN_InitValue") << item;
    // The error text shows that a cycle has run against the listener. items must not be empty, as
    // its first element stands for all.
    ASSERT_TRUE(a.readsSoon("peer:" + items[0], "VARN_HTTPCGIUpdateError", 3000)) << a.log();
    EXPECT_GE(listener.accepted(), 1);
    // Frees the port; B starts on the same one and could not listen there otherwise.
    listener.end();
    ASSERT_TRUE(b.start()) << b.log();
}

} // namespace

TEST(HttpCgiProgram, VuzRoadReadsAndFollowsThePeer) {
    // The request counts at the end are taken from B's log, hence its debug level.
    Node b("<debug_level>3</debug_level>\r\n");
    b.file("init_ppo.ini", "obrix:OTF.T1=42\n");
    ASSERT_TRUE(b.start()) << b.log();
    Node a("");
    a.peerDriver(b.port());
    ASSERT_TRUE(a.start()) << a.log();

    EXPECT_EQ(a.read("peer:obrix:OTF.T1"), "VARN_InitValue");
    EXPECT_TRUE(a.readsSoon("peer:obrix:OTF.T1", "42")) << a.log();
    EXPECT_EQ(b.write("obrix:OTF.T1+43"), 200);
    EXPECT_TRUE(a.readsSoon("peer:obrix:OTF.T1", "43"));
    // A serves the request its driver built. The item stands there under B's name, without the
    // "peer:" prefix.
    const Reply request = a.get("/_VUZ_DRVR.req");
    EXPECT_EQ(request.status, 200);
    EXPECT_EQ(request.body, "<body><version>1.2</version><client>SCADA-Ostrel</client><client_ver>2.02.0014"
                            "</client_ver><file_name>SCADA_PPO_READ</file_name><action>Read</action>"
                            "<item_list_size>1</item_list_size><item_list><i><n>obrix:OTF.T1</n></i></item_list>"
                            "</body>");
    // The probe was made once; ten more cycles ask only for values.
    const int from = a.cycles();
    // Ten cycles of 200 ms take about two seconds; the limit is twice that for slow machines.
    ASSERT_TRUE(waitUntil([&] { return a.cycles() - from >= 10; }, 4000));
    EXPECT_EQ(countOf(b.log(), "GET /cgi-bin/GetSrvInfo.exe "), 1u) << b.log();
    // At least ten, not exactly ten, because cycles before the count began have sent requests too.
    EXPECT_GE(countOf(b.log(), "POST /cgi-bin/VUZReadValues.exe "), 10u);
}

TEST(HttpCgiProgram, PeerAwayAndBack) {
    const int portB = freePort();
    Node a("");
    a.peerDriver(portB);
    ASSERT_TRUE(a.start()) << a.log();
    // A runs two seconds before B: its PPO shows the error, the probe is
    // tried again every cycle.
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(a.read("peer:obrix:OTF.T1"), "VARN_InitValue");
    EXPECT_TRUE(a.readsSoon("peer:obrix:OTF.T1", "VARN_HTTPCGIUpdateError")) << a.log();
    // Counted from the start of the test, so the time spent polling above does not lengthen B's
    // absence.
    std::this_thread::sleep_until(start + std::chrono::seconds(2));
    Node b("", portB);
    b.file("init_ppo.ini", "obrix:OTF.T1=42\n");
    ASSERT_TRUE(b.start()) << b.log();
    EXPECT_TRUE(a.readsSoon("peer:obrix:OTF.T1", "42")) << a.log();
    EXPECT_EQ(a.get("/_VUZ_DRVR.req").status, 200) << "the probe found VUZ after all";

    // B stops: the error; B comes back on its port: its value.
    const std::string before = b.read("obrix:OTF.W");
    b.stop();
    EXPECT_TRUE(a.readsSoon("peer:obrix:OTF.T1", "VARN_HTTPCGIUpdateError"));
    // A write while B is away is answered, and lost.
    EXPECT_EQ(a.write("peer:obrix:OTF.W+5"), 200);
    const int from = a.cycles();
    // Two full cycles pass with B away, so the driver has had its chance to send the 5 before B
    // returns.
    ASSERT_TRUE(waitUntil([&] { return a.cycles() - from >= 2; }, 3000));
    ASSERT_TRUE(b.start()) << b.log();
    EXPECT_TRUE(a.readsSoon("peer:obrix:OTF.T1", "42")) << a.log();
    const int after = a.cycles();
    // Three more cycles with B back: a write still queued in A would arrive in this time and show
    // below.
    ASSERT_TRUE(waitUntil([&] { return a.cycles() - after >= 3; }, 3000));
    EXPECT_EQ(b.read("obrix:OTF.W"), before);
    // If B had held 5 from the beginning, the comparison above would prove nothing.
    EXPECT_NE(before, "5");
}

TEST(HttpCgiProgram, WritesReachThePeerIntact) {
    Node b("");
    ASSERT_TRUE(b.start()) << b.log();
    Node a("");
    a.peerDriver(b.port());
    ASSERT_TRUE(a.start()) << a.log();
    struct Row {
        std::string request; // after "writeVal.exe?"
        std::string bName;   // B's name, URL-encoded
        std::string bValue;
    };
    // Each value is decoded by A, sent on by its driver and decoded again by B.
    // "1%2B2%263%3D4%255" is "1+2&3=4%5" in A and must be the same in B, though each sign has a
    // meaning in a URL. The row with a line break must arrive as one value and not as an extra
    // header line.
    const Row rows[] = {
        {"peer:obrix:OTF.W+12", "obrix:OTF.W", "12"},
        {"peer:obrix:OTF.W+a%20b%2Fc", "obrix:OTF.W", "a b/c"},
        {"peer:obrix:OTF.W+1%2B2%263%3D4%255", "obrix:OTF.W", "1+2&3=4%5"},
        {"peer:obrix:OTF.W+cgi-bin%2Fx%2By", "obrix:OTF.W", "cgi-bin/x+y"},
        {"peer:obrix:OTF.W+a%0D%0AX-Evil:%201", "obrix:OTF.W", "a\r\nX-Evil: 1"},
        {"peer:obrix:OTF.P%2BQ+7", "obrix:OTF.P%2BQ", "7"},
    };
    for (const Row &row : rows) {
        EXPECT_EQ(a.write(row.request), 200) << row.request;
        // The rows on OTF.W all differ in value, so what an earlier row left cannot satisfy a
        // later one.
        EXPECT_TRUE(b.readsSoon(row.bName, row.bValue)) << row.request << ": " << b.read(row.bName);
    }
    // In the last row the plus belongs to the name; the 7 must not land under the name cut off at
    // it.
    EXPECT_NE(b.read("obrix:OTF.P"), "7");
}

TEST(HttpCgiProgram, CharsetsOfBothSides) {
    struct Row {
        int aUtf8;
        int bUtf8;
        std::string written; // URL-encoded bytes written to A
        std::string bReads;
        std::string aReads;
    };
    // The character is é, two bytes (C3 A9) in UTF-8 and one byte (E9) in the single-byte charset.
    // In the second row A takes C3 A9, B must hold E9, and A must still show C3 A9.
    const Row rows[] = {
        {1, 1, "%C3%A9", "\xC3\xA9", "\xC3\xA9"},
        {1, 0, "%C3%A9", "\xE9", "\xC3\xA9"},
        {0, 1, "%E9", "\xC3\xA9", "\xE9"},
        {0, 0, "%E9", "\xE9", "\xE9"},
    };
    for (const Row &row : rows) {
        const std::string what = "A " + std::to_string(row.aUtf8) + ", B " + std::to_string(row.bUtf8);
        // Every row starts a new pair, because the charset is part of the settings written before
        // the start.
        Node b("<utf8_enable>" + std::to_string(row.bUtf8) + "</utf8_enable>\r\n");
        ASSERT_TRUE(b.start()) << b.log();
        Node a("<utf8_enable>" + std::to_string(row.aUtf8) + "</utf8_enable>\r\n");
        a.peerDriver(b.port());
        ASSERT_TRUE(a.start()) << a.log();
        EXPECT_EQ(a.write("peer:obrix:OTF.U+" + row.written), 200);
        EXPECT_TRUE(b.readsSoon("obrix:OTF.U", row.bReads)) << what << ": " << b.read("obrix:OTF.U");
        EXPECT_TRUE(a.readsSoon("peer:obrix:OTF.U", row.aReads)) << what << ": " << a.read("peer:obrix:OTF.U");
    }
}

TEST(HttpCgiProgram, GuardedPeerAndItemInjection) {
    Node guarded("");
    // A's driver list carries no login, so this peer refuses its requests although T1 has a value
    // there.
    guarded.file("http_auth.ini", "auth.basic.enabled=2\nauth.basic.user=op\nauth.basic.pass=secret\n");
    guarded.file("init_ppo.ini", "obrix:OTF.T1=42\n");
    ASSERT_TRUE(guarded.start()) << guarded.log();
    Node a("");
    a.peerDriver(guarded.port());
    ASSERT_TRUE(a.start()) << a.log();
    EXPECT_EQ(a.read("peer:obrix:OTF.T1"), "VARN_InitValue");
    EXPECT_TRUE(a.readsSoon("peer:obrix:OTF.T1", "VARN_HTTPCGIUpdateError")) << a.log();
    const int from = a.cycles();
    // The error must outlast several cycles, not just the first failed one.
    ASSERT_TRUE(waitUntil([&] { return a.cycles() - from >= 3; }, 3000));
    EXPECT_EQ(a.read("peer:obrix:OTF.T1"), "VARN_HTTPCGIUpdateError") << "never frozen as done";

    Node b("");
    b.file("init_ppo.ini", "obrix:OTF.T1=42\nobrix:OTF.x=0\n");
    ASSERT_TRUE(b.start()) << b.log();
    Node a2("");
    a2.peerDriver(b.port());
    ASSERT_TRUE(a2.start()) << a2.log();
    // Decoded, the name is "obrix:OTF.x</n><v>1</v>". Put unescaped into the request's item list
    // it would close the name element and add a value element, turning a read into something like
    // a write of 1.
    EXPECT_EQ(a2.read("peer:obrix:OTF.x%3C%2Fn%3E%3Cv%3E1%3C%2Fv%3E"), "VARN_InitValue");
    EXPECT_EQ(a2.read("peer:obrix:OTF.T1"), "VARN_InitValue");
    // A normal item ordered beside the odd one still gets its value.
    EXPECT_TRUE(a2.readsSoon("peer:obrix:OTF.T1", "42"));
    const int after = a2.cycles();
    ASSERT_TRUE(waitUntil([&] { return a2.cycles() - after >= 3; }, 3000));
    // x began at 0 in the initial values, so a 1 here could only come from the name read above.
    EXPECT_EQ(b.read("obrix:OTF.x"), "0");
}

TEST(HttpCgiProgram, ClassicRoadWithTheRealPeer) {
    const int portB = freePort();
    ClosingListener listener(portB);
    Node a("");
    Node b("", portB);
    b.file("init_ppo.ini", "obrix:OTF.T1=42\nobrix:OTF.T2=7\n");
    startClassicPair(a, b, listener, {"obrix:OTF.T1", "obrix:OTF.T2", "obrix:OTF.a%0D%0Ab"});
    EXPECT_TRUE(a.readsSoon("peer:obrix:OTF.T1", "42")) << a.log();
    EXPECT_TRUE(a.readsSoon("peer:obrix:OTF.T2", "7"));
    // T1 and T2 have arrived by now, so this item is not merely late: a name with a line break
    // gets no value on this road.
    EXPECT_EQ(a.read("peer:obrix:OTF.a%0D%0Ab"), "VARN_HTTPCGIUpdateError");
    // The order kept on B lists each name followed by a space, and the name with the line break is
    // not among them.
    EXPECT_EQ(b.get("/_0.req").body, "obrix:OTF.T1 obrix:OTF.T2 ");
    // A has no VUZ request to serve, which shows that the values came by the classic road.
    EXPECT_EQ(a.get("/_VUZ_DRVR.req").status, 404);
    // T1 keeps following B.
    EXPECT_EQ(b.write("obrix:OTF.T1+44"), 200);
    EXPECT_TRUE(a.readsSoon("peer:obrix:OTF.T1", "44"));
    EXPECT_EQ(b.get("/_0.req").body.find('\r'), std::string::npos);
}

TEST(HttpCgiProgram, ClassicRoadSplitsLongOrders) {
    const int portB = freePort();
    ClosingListener listener(portB);
    Node a("");
    Node b("", portB);
    std::vector<std::string> items;
    std::string init;
    for (int i = 0; i < 12; ++i) {
        char number[8];
        // Two digits for every number keep all names equally long, on which the split checked
        // below depends.
        std::snprintf(number, sizeof number, "%02d", i);
        items.push_back("obrix:OTF." + std::string(number) + std::string(140, 'n'));
        init += items.back() + "=v" + number + "\n";
    }
    b.file("init_ppo.ini", init);
    startClassicPair(a, b, listener, items);
    for (size_t i = 0; i < items.size(); ++i) {
        char expected[16];
        std::snprintf(expected, sizeof expected, "v%02d", static_cast<int>(i));
        EXPECT_TRUE(a.readsSoon("peer:" + items[i], expected)) << i;
    }
    std::string first;
    std::string second;
    // A name has 10 + 2 + 140 = 152 characters, 153 with its space. Nine make 1377 and ten would
    // make 1530, so the first order ends after item 08 and the other three go into the second.
    for (size_t i = 0; i < 9; ++i) first += items[i] + " ";
    for (size_t i = 9; i < 12; ++i) second += items[i] + " ";
    EXPECT_EQ(b.get("/_0.req").body, first);
    EXPECT_EQ(b.get("/_1.req").body, second);
}

// 1000 PPOs of one driver on B's PLC runtime variables travel in one VUZ
// request per cycle and all arrive within three cycles.
TEST(HttpCgiProgram, ThousandPPOsInOneRequestPerCycle) {
    Node b("<debug_level>3</debug_level>\r\n");
    std::string csv;
    // Row 7 reads "GVL.value7;INT;21". The value is three times the index, so a value delivered to
    // the wrong name shows, and the largest, 2997, still fits a 16-bit INT.
    for (int i = 0; i < 1000; ++i) csv += "GVL.value" + std::to_string(i) + ";INT;" + std::to_string(i * 3) + "\n";
    TempDir vars;
    writeFile(vars.file("plc.csv"), csv);
    ASSERT_TRUE(b.start({"RTSS_SIM_VARS=" + vars.file("plc.csv")})) << b.log();
    Node a("");
    a.peerDriver(b.port());
    ASSERT_TRUE(a.start()) << a.log();
    // The answers are dropped: these first reads only order the thousand items, before the
    // counting starts.
    for (int i = 0; i < 1000; ++i) a.read("peer:GVL.value" + std::to_string(i));
    const int from = a.cycles();
    const size_t requestsBefore = countOf(b.log(), "POST /cgi-bin/VUZReadValues.exe ");
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(waitUntil([&] { return a.cycles() - from >= 3; }, 5000));
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // Requests and cycles are taken together: the reads below take their own
    // time, in which further cycles may run.
    const size_t requests = countOf(b.log(), "POST /cgi-bin/VUZReadValues.exe ") - requestsBefore;
    const int cycles = a.cycles() - from;
    int arrived = 0;
    // Each comparison adds 1 or 0, so one number tells how many values are right.
    for (int i = 0; i < 1000; ++i) arrived += a.read("peer:GVL.value" + std::to_string(i)) == std::to_string(i * 3);
    EXPECT_EQ(arrived, 1000);
    EXPECT_GE(requests, 2u);
    // One request per cycle; a cycle may be under way at either end.
    EXPECT_LE(requests, static_cast<size_t>(cycles) + 2) << "one request per cycle";
    // Printed for information only; no check depends on the time.
    std::printf("[ bench    ] 3 cycles of 1000 PPOs: %.3f s, %zu VUZ requests\n", seconds, requests);
}
