// The server under a sustained mixed load: wrk over keep-alive on static
// files, the value CGIs, VUZ, orders, the alarm and trend answers, FileOps
// and uploads, with the alarm and trend loggers driven by the values
// written; malformed requests, a template of 50 values and whole-answer
// checks beside it; slow and broken clients; and a stop under that load.
#include "soak/soak_util.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <mutex>
#include <regex>
#include <sstream>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace srvtest;
using namespace soak;

namespace {

// The body of a VUZ request for the 50 stored variables.
std::string vuzBody() {
    std::string body = "<body><version>1.2</version><client>soak</client><client_ver>1</client_ver>"
                       "<file_name>soak</file_name><item_list_size>" +
                       std::to_string(kItems) + "</item_list_size><item_list>";
    for (int i = 0; i < kItems; ++i) body += "<i><n>" + storedName(i) + "</n></i>";
    return body + "</item_list></body>";
}

// The order of ten stored variables that OrderValues writes and ReadFile
// answers, one name per wrk thread ("so1", "so2", ...).
std::string orderQuery(const std::string &name) {
    std::string query = name + "+d+1";
    for (int i = 0; i < 10; ++i) query += "+" + storedName(i);
    return query;
}

// The mix that wrk sends over keep-alive, in rounds of 20 per connection's
// thread: 4 static files of 1 KiB, 3 readVal of a stored variable, 3
// writeVal of the stored variables (values counting up, so that the alarms
// go on and off and the trends move), 1 writeVal of a scratch variable, 2
// VUZ requests of 50 items, OrderValues and ReadFile, the alarm status and
// definitions, the trend list and the points of a trend, and in turn a
// FileOps listing, readTimestamp or a 4 KiB upload. The answers are checked
// as they come: a CGI error code, a VUZ answer without its 50 values or a
// static file of another length counts as bad; done() prints the count.
std::string mixScript() {
    return R"(
local vuz = [[)" + vuzBody() +
           R"(]]
local order = [[)" + orderQuery("so") + R"(]]
local threads = {}
local nextId = 1
function setup(thread)
  thread:set("id", nextId)
  nextId = nextId + 1
  table.insert(threads, thread)
end
local counter = 0
local reads = 0
local writes = 0
bad = 0
sample = ""
request = function()
  counter = counter + 1
  local k = counter % 20
  local i = counter % 50
  local name = "so" .. id
  if k < 4 then
    return wrk.format("GET", "/s.html")
  elseif k < 7 then
    reads = reads + 1
    return wrk.format("GET", "/cgi-bin/readVal.exe?obrix:TXFS.V" .. reads % 50)
  elseif k < 10 then
    -- Each pass over the 50 puts them all above the alarms' limit, the
    -- next one below.
    writes = writes + 1
    local v = math.floor(writes / 50) % 2 == 0 and 90 - id or 10 + id
    return wrk.format("GET", "/cgi-bin/writeVal.exe?obrix:TXFS.V" .. writes % 50 .. "+" .. v)
  elseif k == 10 then
    return wrk.format("GET", "/cgi-bin/writeVal.exe?obrix:OTF.SCRATCH+" .. counter)
  elseif k < 13 then
    return wrk.format("POST", "/cgi-bin/VUZReadValues.exe", {["Content-Type"] = "text/xml"}, vuz)
  elseif k == 13 then
    return wrk.format("GET", "/cgi-bin/OrderValues.exe?" .. name .. order:sub(3))
  elseif k == 14 then
    return wrk.format("GET", "/cgi-bin/ReadFile.exe?" .. name .. ".txt")
  elseif k == 15 then
    return wrk.format("GET", "/cgi-bin/alarm2.exe?action=sta")
  elseif k == 16 then
    return wrk.format("GET", "/cgi-bin/alarm2.exe?action=ldef&startLine=0&endLine=49")
  elseif k == 17 then
    return wrk.format("GET", "/cgi-bin/trend2.exe?action=config")
  elseif k == 18 then
    return wrk.format("GET", "/cgi-bin/trend2.exe?action=loadTrend&trendNr=" .. (i + 1) .. "&endTS=ffffffff")
  end
  local r = counter % 3
  if r == 0 then
    return wrk.format("GET", "/cgi-bin/FileOps.exe?cmd=dir&path=data")
  elseif r == 1 then
    return wrk.format("GET", "/cgi-bin/readTimestamp.exe")
  end
  return wrk.format("POST", "/w" .. (counter % 4) .. ".bin", nil, string.rep(string.char(65 + counter % 26), 4096))
end
response = function(status, headers, body)
  local wrong = false
  if body:match("^%-1%d%d%d\r\n$") then
    wrong = true
  elseif body:sub(1, 6) == "<body>" then
    local values = 0
    for _ in body:gmatch("</v>") do values = values + 1 end
    wrong = values ~= 50 or body:find("not found!", 1, true) ~= nil
  elseif body:sub(1, 1) == "x" then
    wrong = #body ~= 1024
  end
  if wrong then
    bad = bad + 1
    if sample == "" then sample = status .. " " .. body:sub(1, 80) end
  end
end
done = function(summary, latency, requests)
  local total, first = 0, ""
  for _, t in ipairs(threads) do
    total = total + t:get("bad")
    if first == "" then first = t:get("sample") end
  end
  io.write(string.format("soak-bad: %d [%s]\n", total, first))
  io.write(string.format("soak-latency-max-ms: %.1f\n", latency.max / 1000.0))
end
)";
}

struct WrkResult {
    bool ran = false;
    long requests = 0;
    double rate = 0;
    long non2xx = 0;
    long connectErrors = 0, readErrors = 0, writeErrors = 0, timeouts = 0;
    long wrongAnswers = -1; // answers of the wrong form (the script's count)
    long worstMs = 0;       // the slowest answer
    std::string text;
};

long field(const std::string &text, const std::string &pattern) {
    std::smatch m;
    return std::regex_search(text, m, std::regex(pattern)) ? std::atol(m[1].str().c_str()) : 0;
}

// Runs wrk against the site for `seconds` with `connections` and answers
// what it reported.
WrkResult runWrk(const Site &site, int seconds, int connections) {
    WrkResult r;
    const std::string script = site.dir().file("mix.lua");
    writeFile(script, mixScript());
    // wrk ends by itself after its duration; the outer time-out only guards
    // against a wrk that hangs.
    const std::string command = "timeout -k 5 " + std::to_string(seconds + 60) + " wrk -t2 -c" + std::to_string(connections) + " -d" + std::to_string(seconds) +
                                "s --timeout 5s -s " + script + " http://127.0.0.1:" + std::to_string(site.port()) +
                                "/ 2>&1";
    FILE *p = popen(command.c_str(), "r");
    if (p == nullptr) return r;
    char buf[4096];
    for (size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) r.text.append(buf, n);
    r.ran = pclose(p) == 0;
    r.requests = field(r.text, "([0-9]+) requests in");
    std::smatch m;
    if (std::regex_search(r.text, m, std::regex("Requests/sec:\\s+([0-9.]+)"))) r.rate = std::stod(m[1].str());
    r.non2xx = field(r.text, "Non-2xx or 3xx responses: ([0-9]+)");
    r.connectErrors = field(r.text, "connect ([0-9]+),");
    r.readErrors = field(r.text, "read ([0-9]+),");
    r.writeErrors = field(r.text, "write ([0-9]+),");
    r.timeouts = field(r.text, "timeout ([0-9]+)");
    r.wrongAnswers = field(r.text, "soak-bad: ([0-9]+)");
    r.worstMs = field(r.text, "soak-latency-max-ms: ([0-9]+)");
    return r;
}

// CPU seconds of the server so far (user and system, from /proc).
double cpuSeconds(pid_t pid) {
    const std::string stat = readFile("/proc/" + std::to_string(pid) + "/stat");
    const size_t close = stat.rfind(')');
    if (close == std::string::npos) return 0;
    std::istringstream in(stat.substr(close + 2));
    std::string skip;
    for (int i = 0; i < 11; ++i) in >> skip; // state .. cmajflt
    long user = 0, system = 0;
    in >> user >> system;
    return static_cast<double>(user + system) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// A malformed request on a connection of its own and what the server must
// do with it: answer with its status line, or close the connection without
// a byte. An answered connection must still serve the next request.
struct Malformed {
    const char *what;
    std::string bytes;
    bool halfClose;     // the client has nothing more to send
    const char *answer; // the status line, nullptr: closed unanswered
};

std::vector<Malformed> malformedRequests() {
    return {
        {"no protocol", "GET /s.html\r\n\r\n", false, "HTTP/1.1 500 General Error"},
        {"3,000-byte request line", "GET /" + std::string(3000, 'a') + " HTTP/1.1\r\n\r\n", false, nullptr},
        {"CGI body shorter than its length",
         "POST /cgi-bin/writeVal.cgi HTTP/1.1\r\nContent-Length: 100\r\n\r\nobrix:TXFS.V1=5", true, nullptr},
        {"unknown method", "BREW /s.html HTTP/1.1\r\n\r\n", false, nullptr},
        {"upload shorter than its length", "POST /m.bin HTTP/1.1\r\nContent-Length: 100\r\n\r\nabc", true,
         "HTTP/1.1 500 General Error"},
    };
}

// "" when the server did what it must, else what went wrong.
std::string sendMalformed(int port, const Malformed &m) {
    Client c(port);
    if (!c.send(m.bytes)) return "could not send";
    if (m.halfClose) c.halfClose();
    const std::string reply = c.next(false, 3000);
    if (m.answer == nullptr) {
        if (!reply.empty() || !c.unread().empty()) return "answered [" + (reply + c.unread()).substr(0, 40) + "]";
        return c.closes(3000) ? "" : "neither answered nor closed";
    }
    if (statusLine(reply) != m.answer) return "answer [" + reply.substr(0, 40) + "]";
    if (m.halfClose || headerOf(reply, "Connection") == "close") return c.closes(3000) ? "" : "not closed";
    // Kept alive: the connection goes on serving.
    return bodyOf(c.ask("GET /s.html HTTP/1.1\r\n\r\n")) == std::string(1024, 'x') ? "" : "stuck after its answer";
}

// Answers of the mix in their whole form, beside wrk (which only sees the
// status and the form checked by its script): the template of 50 values,
// VUZ, the order's file, the alarm and trend answers.
std::vector<std::string> wholeAnswerFaults(const Site &site) {
    std::vector<std::string> faults;
    auto check = [&](const std::string &what, const std::string &reply, const std::regex &form) {
        if (statusLine(reply) != "HTTP/1.1 200 OK" || !std::regex_match(bodyOf(reply), form))
            faults.push_back(what + ": " + reply.substr(0, 1000));
    };
    auto get = [&](const std::string &path) { return site.get(path, 5000); };
    check("template", get("/cgi-bin/t50.htm"), std::regex("(-?[0-9]+;){50}"));
    const std::string body = vuzBody();
    check("VUZ",
          site.ask("POST /cgi-bin/VUZReadValues.exe HTTP/1.1\r\nContent-Type: text/xml\r\nContent-Length: " +
                       std::to_string(body.size()) + "\r\n\r\n" + body,
                   5000),
          std::regex(".*<item_list>(<i><n>obrix:TXFS\\.V[0-9]+</n><v>-?[0-9]+</v></i>){50}</item_list></body>"));
    check("OrderValues", get("/cgi-bin/OrderValues.exe?" + orderQuery("sc")), std::regex("Done\\."));
    check("ReadFile", get("/cgi-bin/ReadFile.exe?sc.txt"), std::regex("(obrix:TXFS\\.V[0-9]=-?[0-9]+\n){10}"));
    check("alarm status", get("/cgi-bin/alarm2.exe?action=sta"), std::regex("0\n2\\.04;50;[0-9;]+\r\n"));
    check("alarm definitions", get("/cgi-bin/alarm2.exe?action=ldef&startLine=0&endLine=49"),
          std::regex("0\n0;50;\n([0-9]+;[0-9]+;[^\n]*\n){50}(End|Done)\n?"));
    check("trend list", get("/cgi-bin/trend2.exe?action=config"),
          std::regex("0\n2\\.04\\.0001;Soak;50;[^\n]*\n([0-9]+;obrix:TXFS\\.V[0-9]+;[^\n]*\n){50}End\n"));
    check("trend points", get("/cgi-bin/trend2.exe?action=loadTrend&trendNr=7&endTS=ffffffff"),
          std::regex(kTrendPointsForm));
    return faults;
}

} // namespace

// A sustained mixed load: every request answered in its form, the server
// up, its memory after the run within 1 MiB of its memory after the
// warm-up. The RAM disk is wholly resident from the start (it is cleared
// at its creation), so the warm-up brings the caches, rings and buffers of
// the services to their steady state.
TEST(Soak, MixedLoadWithMalformedRequests) {
    const int seconds = envInt("SOAK_SECONDS", 4);
    const int warmUp = envInt("SOAK_WARMUP_SECONDS", 10);
    const int connections = envInt("SOAK_CONNECTIONS", 95);
    Site site;
    ASSERT_TRUE(site.start()) << site.server().log();
    ASSERT_TRUE(loggersRunning(site)) << site.server().log();
    {
        const std::vector<std::string> faults = wholeAnswerFaults(site);
        ASSERT_TRUE(faults.empty()) << ::testing::PrintToString(faults);
    }
    const long rssStart = site.rssKb();
    // The orders that ReadFile answers before their thread's first
    // OrderValues.
    for (const char *order : {"so1", "so2", "so3", "so4"})
        ASSERT_EQ(bodyOf(site.get("/cgi-bin/OrderValues.exe?" + orderQuery(order))), "Done.");
    // The warm-up's last 2 s give the rate that paces the malformed
    // requests: the first seconds are slower.
    WrkResult early = runWrk(site, warmUp > 3 ? warmUp - 2 : 1, connections);
    ASSERT_TRUE(early.ran) << early.text;
    WrkResult warm = runWrk(site, 2, connections);
    ASSERT_TRUE(warm.ran) << warm.text;
    const long rssWarm = site.rssKb();

    std::atomic<bool> loading{true};
    std::atomic<long> malformedSent{0};
    std::mutex faultLock;
    std::vector<std::string> faults;
    auto fault = [&](const std::string &text) {
        std::lock_guard<std::mutex> lock(faultLock);
        faults.push_back(text);
    };
    // Three clients of malformed requests, each waiting for its answer or
    // close, paced to about 1 % of the load's rate (with wrk and the
    // checker, 99 connections at most).
    const auto pause =
        std::chrono::microseconds(static_cast<long>(3 * 100 * 1e6 / (warm.rate > 100 ? warm.rate : 100)));
    auto malformedClient = [&](size_t first) {
        const std::vector<Malformed> rows = malformedRequests();
        const auto started = std::chrono::steady_clock::now();
        for (size_t i = first; loading.load(); ++i) {
            const Malformed &m = rows[i % rows.size()];
            const std::string what = sendMalformed(site.port(), m);
            if (!what.empty()) fault(std::string(m.what) + ": " + what);
            ++malformedSent;
            std::this_thread::sleep_until(started + pause * (i - first + 1));
        }
    };
    std::thread bad(malformedClient, 0), bad2(malformedClient, 2), bad3(malformedClient, 4);
    // The whole answers, checked over and over beside the load.
    std::atomic<long> checks{0};
    std::thread checker([&] {
        while (loading.load()) {
            for (const std::string &f : wholeAnswerFaults(site)) fault(f);
            ++checks;
        }
    });
    const double cpuBefore = cpuSeconds(site.server().pid());
    const auto begin = std::chrono::steady_clock::now();
    WrkResult run = runWrk(site, seconds, connections);
    const double cpu = cpuSeconds(site.server().pid()) - cpuBefore;
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    loading = false;
    bad.join();
    bad2.join();
    bad3.join();
    checker.join();
    const long rssAfter = site.rssKb();

    std::printf("soak: %d s of load after %d s of warm-up, %d connections: %.0f requests/s (%ld requests, "
                "slowest answer %ld ms), %ld rounds of whole-answer checks, %ld malformed (%.2f %%), "
                "server CPU %.0f %% of one core\n",
                seconds, warmUp, connections, run.rate, run.requests, run.worstMs, checks.load(),
                malformedSent.load(),
                run.requests > 0 ? 100.0 * static_cast<double>(malformedSent.load()) / static_cast<double>(run.requests)
                                 : 0.0,
                100.0 * cpu / elapsed);
    std::printf("soak: resident memory %ld KiB at the start, %ld KiB after the warm-up, %ld KiB after the run "
                "(%+ld KiB)\n",
                rssStart, rssWarm, rssAfter, rssAfter - rssWarm);
    ASSERT_TRUE(run.ran) << run.text;
    EXPECT_GT(run.requests, 0) << run.text;
    EXPECT_EQ(run.non2xx, 0) << run.text;
    EXPECT_EQ(run.connectErrors + run.readErrors + run.writeErrors + run.timeouts, 0) << run.text;
    EXPECT_EQ(run.wrongAnswers, 0) << run.text;
    EXPECT_EQ(early.wrongAnswers, 0) << early.text;
    EXPECT_EQ(warm.wrongAnswers, 0) << warm.text;
    EXPECT_GT(checks.load(), 0);
    EXPECT_GT(malformedSent.load(), 0);
    EXPECT_TRUE(faults.empty()) << faults.front() << " (" << faults.size() << ")";
    EXPECT_GT(rssWarm, 0);
    EXPECT_LE(rssAfter - rssWarm, 1024) << "KiB grown after the warm-up";
    // Still serving; the alarms went on and off.
    EXPECT_EQ(bodyOf(site.get("/s.html")), std::string(1024, 'x'));
    EXPECT_TRUE(wholeAnswerFaults(site).empty());
    const std::string history =
        bodyOf(site.get("/cgi-bin/alarm2.exe?action=lhis&startLine=0&endLine=9"));
    EXPECT_TRUE(std::regex_search(history, std::regex("\n[0-9]+;[0-9]+;-1;"))) << history;
    const ExitStatus end = site.stop(SIGTERM, 5000);
    EXPECT_TRUE(end.exited && end.code == 15) << "signal " << end.signal;
    EXPECT_EQ(site.server().log().find("SIGSEGV"), std::string::npos);
}

// Slow and broken clients: a request head that has not fully arrived waits
// on its own connection, so a normal client is served while 200 clients sit
// on half a request line and 50 send a 100 KB header; the ring of 100
// sockets closes the oldest to make room and the rest go at their receive
// time-out. A normal client asks over and over while the slow ones are
// there and must be answered within less than one receive time-out (a
// server that waited on a slow client would need at least one); its
// slowest answer is printed.
TEST(Soak, SlowAndBrokenClientsDoNotStopANormalOne) {
    const int timeoutMs = 2000;
    Site site("<soc_rcvtimeo_ms>" + std::to_string(timeoutMs) + "</soc_rcvtimeo_ms>\r\n");
    ASSERT_TRUE(site.start()) << site.server().log();
    std::vector<int> silent, huge;
    for (int i = 0; i < 200; ++i) {
        const int fd = connectLocal(site.port());
        ASSERT_GE(fd, 0);
        sendAll(fd, "GET /s.ht");
        silent.push_back(fd);
    }
    const std::string header = "GET /s.html HTTP/1.1\r\nX-Big: " + std::string(100 * 1024, 'h') + "\r\n\r\n";
    std::vector<std::thread> senders;
    for (int i = 0; i < 50; ++i) {
        const int fd = connectLocal(site.port());
        ASSERT_GE(fd, 0);
        huge.push_back(fd);
        senders.emplace_back([fd, &header] { sendAll(fd, header); });
    }
    const int allowedMs = timeoutMs * 3 / 4;
    std::atomic<bool> slowOnesThere{true};
    std::vector<double> waits;
    std::vector<std::string> replies;
    std::thread normal([&] {
        do {
            const auto begin = std::chrono::steady_clock::now();
            const std::string reply = site.get("/s.html", allowedMs);
            waits.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count());
            replies.push_back(reply);
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        } while ((slowOnesThere.load() || waits.size() < 5) && waits.size() < 200);
    });
    // Each of the 250 is closed: at its time-out, for its header or to make
    // room in the ring.
    int closed = 0;
    for (int fd : silent) closed += peerCloses(fd, timeoutMs + 3000) ? 1 : 0;
    for (int fd : huge) closed += peerCloses(fd, timeoutMs + 3000) ? 1 : 0;
    slowOnesThere = false;
    normal.join();
    EXPECT_EQ(closed, 250);
    double worst = 0;
    for (size_t i = 0; i < replies.size(); ++i) {
        EXPECT_EQ(statusLine(replies[i]), "HTTP/1.1 200 OK") << "request " << i << ": nothing within " << allowedMs
                                                             << " ms";
        EXPECT_EQ(bodyOf(replies[i]), std::string(1024, 'x')) << i;
        worst = std::max(worst, waits[i]);
    }
    std::printf("slow clients: %zu normal requests, the slowest answered in %.3f s, the first in %.3f s "
                "(receive time-out %d ms, allowed %d ms)\n",
                waits.size(), worst, waits.empty() ? 0.0 : waits.front(), timeoutMs, allowedMs);
    for (int fd : huge) shutdown(fd, SHUT_RDWR);
    for (std::thread &t : senders) t.join();
    for (int fd : silent) close(fd);
    for (int fd : huge) close(fd);
    EXPECT_EQ(statusLine(site.get("/s.html")), "HTTP/1.1 200 OK");
}

// SIGTERM under load ends the process with status 15 within 3 s; the stored
// file then holds every stored variable written before the signal, and the
// next start serves them.
TEST(Soak, StopUnderLoadKeepsEveryStoredValue) {
    Site site;
    ASSERT_TRUE(site.start()) << site.server().log();
    std::atomic<bool> loading{true};
    std::thread load([&] {
        const std::string command = "wrk -t1 -c50 -d3s -s " + site.dir().file("mix.lua") + " http://127.0.0.1:" +
                                    std::to_string(site.port()) + "/ >/dev/null 2>&1";
        writeFile(site.dir().file("mix.lua"), mixScript());
        if (std::system(command.c_str()) < 0) loading = false;
    });
    // Values that the load never writes (it writes 0..99).
    std::vector<std::string> written(kItems);
    for (int i = 0; i < kItems; ++i) {
        written[i] = std::to_string(1000 + i);
        std::string reply;
        for (int attempt = 0; attempt < 3 && statusLine(reply) != "HTTP/1.1 200 OK"; ++attempt)
            reply = site.ask("GET /cgi-bin/writeVal.exe?obrix:TXFS.K" + std::to_string(i) + "+" + written[i] +
                             " HTTP/1.1\r\n\r\n");
        ASSERT_EQ(statusLine(reply), "HTTP/1.1 200 OK") << i;
    }
    const ExitStatus end = site.stop(SIGTERM, 3000);
    load.join();
    EXPECT_TRUE(end.finished) << "still running 3 s after SIGTERM";
    EXPECT_TRUE(end.exited) << "signal " << end.signal;
    EXPECT_EQ(end.code, 15);
    const std::string stored = readFile(site.storedFile());
    for (int i = 0; i < kItems; ++i)
        EXPECT_NE(stored.find("\nobrix:TXFS.K" + std::to_string(i) + "=" + written[i] + "\n"), std::string::npos) << i;
    EXPECT_TRUE(unsoundStateFiles(site).empty()) << ::testing::PrintToString(unsoundStateFiles(site));
    ASSERT_TRUE(site.start()) << site.server().log();
    for (int i = 0; i < kItems; i += 7) EXPECT_EQ(site.readVal("obrix:TXFS.K" + std::to_string(i)), written[i]);
}
