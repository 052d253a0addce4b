/*
 * Lays out a server folder in the constructor, launches the real server process in it and talks to
 * it over HTTP, with a new connection for each request. start() has to run before stop() and
 * rssKb(), which use the process object it creates, and before requests, which use the port it
 * picks. The state file checks need only the folder and add their findings to one shared list, so
 * they also work once the process has ended. loggersRunning() in contrast polls a live server.
 */
#include "soak/soak_util.h"

#include "server/alarmtrend/trend_test_util.h"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

namespace fs = std::filesystem;
using namespace srvtest;

namespace soak {

// Zero can't be configured: atoi gives 0 for text without a leading number, so "abc", "0" and "-5"
// all yield the fallback, while "10s" yields 10.
int envInt(const char *name, int fallback) {
    const char *text = std::getenv(name);
    if (text == nullptr || *text == '\0') return fallback;
    const int v = std::atoi(text);
    return v > 0 ? v : fallback;
}

std::string storedName(int i) { return "obrix:TXFS.V" + std::to_string(i); }

Site::Site(const std::string &extraSettings) {
    exe_ = installServer(dir_.path());
    writeFile(dir_.file("VarnWebServ.xml"),
              settingsFile("<debug_level>1</debug_level>\r\n<alarm_logger_enable>1</alarm_logger_enable>\r\n"
                           "<trend_logger_enable>1</trend_logger_enable>\r\n<basic_enable>0</basic_enable>\r\n"
                           "<webeditorlvlib_enable>0</webeditorlvlib_enable>\r\n"
                           "<alarm_event_write_mode>1</alarm_event_write_mode>\r\n"
                           "<field_download_allow_flag>1</field_download_allow_flag>\r\n"
                           "<field_download_path>" +
                           dir_.file("HMI/up") + "</field_download_path>\r\n" + extraSettings));
    fs::create_directories(hmi("KorvidAlrTrd/Config"));
    // Must exist even when nothing is uploaded: checkUploads() iterates it without an existence
    // test, and directory_iterator throws on a missing folder.
    fs::create_directories(hmi("up"));
    fs::create_directories(hmi("data"));
    writeFile(hmi("s.html"), std::string(1024, 'x'));
    writeFile(hmi("data/a.csv"), "1;2;3\n");
    // 50 alarms and 50 trends on the stored variables: above 50 an alarm
    // goes on, below 40 off; 1 KiB files so that the rings turn over.
    std::ostringstream alarms, trends, stored, page;
    alarms << "ALRCFG\n2\nSoak\n20;50;1;1;\n" << kItems << "\n";
    trends << "TRDCFG\n2\nSoak\n50;1;1;\n" << kItems << "\n";
    // Five "#!-- " lines and one blank line: checkStoredFile() relies on this layout when it tests
    // indexes 0 to 4 and reads entries from index 6.
    stored << "#!-- SCADA OBRIX-FILE-STORED-PPO FILE GENERATED FROM SCADA Web Server on 01.02.2024 10:11:12\n"
              "#!-- Start OBRIX-FILE-STORED-PPO File\n#!-- VERSION = 1\n#!-- TYPE = 1\n#!-- TS = 1f\n\n";
    // Row numbers start at 1 but names at 0: i = 0 gives "1;1;50;40;obrix:TXFS.V0" for the alarm,
    // "obrix:TXFS.V0=0" for the stored value and "%%obrix:TXFS.V0%;" for the page. The initial 0
    // lies below both alarm limits.
    for (int i = 0; i < kItems; ++i) {
        alarms << i + 1 << ";1;50;40;" << storedName(i) << "\n";
        trends << i + 1 << ";0;0;1;2;" << storedName(i) << "\n";
        stored << storedName(i) << "=0\n";
        page << "%%" << storedName(i) << "%;";
    }
    writeFile(hmi("KorvidAlrTrd/Config/AlrCfg.csv"), alarms.str());
    writeFile(hmi("KorvidAlrTrd/Config/TrdCfg.csv"), trends.str());
    writeFile(storedFile(), stored.str());
    // The template of 50 values: a page that reads every stored variable.
    writeFile(hmi("t50.htm"), page.str());
}

bool Site::start() {
    // An earlier run may have left its own start line here, which must not be taken for the new
    // one.
    fs::remove(dir_.file("VarnWebServ_log.txt"));
    // Destroys the previous process object first; the assignment below alone would build the new
    // one while the old one still existed.
    server_.reset();
    port_ = freePort();
    server_ = std::make_unique<ServerProcess>(exe_, dir_.path(), std::vector<std::string>{std::to_string(port_)});
    return server_->waitForLog("VARN: Started\n", 10000);
}

// Needs an earlier start(), as server_ is null until then. The process object is kept afterwards
// and replaced by the next start().
ExitStatus Site::stop(int sig, int ms) {
    server_->signal(sig);
    return server_->wait(ms);
}

std::string Site::ask(const std::string &request, int timeoutMs) const {
    Client c(port_);
    // Refused (the server is down): no reply, and no wait for one.
    if (!c.send(request)) return "";
    return c.next(false, timeoutMs);
}

// The path goes into the request line as it is, so the caller must escape blanks and the like.
std::string Site::get(const std::string &path, int timeoutMs) const {
    return ask("GET " + path + " HTTP/1.1\r\n\r\n", timeoutMs);
}

std::string Site::readVal(const std::string &name) const { return bodyOf(get("/cgi-bin/readVal.exe?" + name)); }

// A '+' separates name and value in the query, as in "writeVal.exe?obrix:TXFS.V3+60". The reply
// body isn't looked at: true means a 200 answer, and a refused connection gives false.
bool Site::writeVal(const std::string &name, const std::string &value) const {
    const std::string reply = ask("GET /cgi-bin/writeVal.exe?" + name + "+" + value + " HTTP/1.1\r\n\r\n");
    return statusLine(reply) == "HTTP/1.1 200 OK";
}

long Site::rssKb() const {
    std::ifstream in("/proc/" + std::to_string(server_->pid()) + "/status");
    // Skips the six characters of "VmRSS:"; atol then passes over the padding and stops at the
    // unit, so "VmRSS:   5120 kB" gives 5120. If the file can't be opened, the loop never runs and
    // -1 is returned.
    for (std::string line; std::getline(in, line);)
        if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
    return -1;
}

namespace {

void checkStoredFile(const Site &site, std::vector<std::string> &faults) {
    const std::string text = readFile(site.storedFile());
    const std::vector<std::string> all = lines(text);
    // The size test comes first so that back() isn't called on an empty text. Returning here also
    // keeps the fixed indexes below in range.
    if (all.size() < 6 || text.back() != '\n') {
        faults.push_back("TXFS_PPO_List.txt cut short (" + std::to_string(text.size()) + " bytes)");
        return;
    }
    for (size_t i = 0; i < 5; ++i)
        if (all[i].rfind("#!-- ", 0) != 0) faults.push_back("TXFS_PPO_List.txt header line " + all[i]);
    // The value may be empty: "obrix:TXFS.V3=" passes, "obrix:TXFS.V3" doesn't.
    const std::regex entry("obrix:TXFS\\.[^=]+=.*");
    std::string names;
    for (size_t i = 6; i < all.size(); ++i) {
        if (!std::regex_match(all[i], entry)) faults.push_back("TXFS_PPO_List.txt line " + all[i]);
        // Without a '=' find gives npos, and npos + 1 wraps to 0, so a malformed line adds nothing
        // to the names.
        names += all[i].substr(0, all[i].find('=') + 1);
    }
    // The '=' belongs to the search key: a bare "obrix:TXFS.V1" would also be found inside
    // "obrix:TXFS.V10=" and hide a lost entry.
    for (int i = 0; i < kItems; ++i)
        if (names.find(storedName(i) + "=") == std::string::npos)
            faults.push_back("TXFS_PPO_List.txt lost " + storedName(i));
}

// A missing folder or an empty log is no fault. Otherwise the first line must be "3;11;" and
// exactly 13 digits, such as "3;11;1706781072000".
void checkEventLogs(const Site &site, std::vector<std::string> &faults) {
    const fs::path folder = site.hmi("KorvidAlrTrd/AlrEventLogs");
    if (!fs::is_directory(folder)) return;
    const std::regex header("3;11;[0-9]{13}");
    for (const auto &e : fs::directory_iterator(folder)) {
        const std::string name = e.path().filename().string();
        if (name.rfind("AlrEvtLog_", 0) != 0) continue;
        const std::string text = readFile(e.path().string());
        if (text.empty()) continue;
        const std::string first = text.substr(0, text.find('\n'));
        if (!std::regex_match(first, header)) faults.push_back(name + " header [" + first.substr(0, 40) + "]");
    }
}

void checkTrendFiles(const Site &site, std::vector<std::string> &faults) {
    const fs::path folder = site.hmi("KorvidAlrTrd/TrdLogs");
    if (!fs::is_directory(folder)) return;
    for (const auto &e : fs::directory_iterator(folder)) {
        const std::string name = e.path().filename().string();
        if (name.rfind("TrdLogTR", 0) != 0 || e.path().extension() != ".trd") continue;
        const std::string b = readFile(e.path().string());
        // Has to precede headerOf(), which needs the header bytes to be present.
        if (b.size() < TRD_DATA_OFFSET) {
            faults.push_back(name + " of " + std::to_string(b.size()) + " bytes");
            continue;
        }
        const trdtest::FileHeader read = trdtest::headerOf(b);
        // Copies the decoded fields into the server's own header type, so that the server's own
        // check decides. Members not copied stay zero.
        TrendLogFileHeader h = {};
        h.firstTimeS = read.firstS;
        h.firstTimeMs = read.firstMs;
        h.lastTimeS = read.lastS;
        h.lastTimeMs = read.lastMs;
        h.nbrOfPoints = read.count;
        h.endOffset = read.endOffset;
        h.trdRingBuffFileYetFilledState = read.state;
        if (!TR_headerIsSound(trdtest::u32At(b, 0), &h, b.size(), 1024)) faults.push_back(name + " header unsound");
    }
}

void checkUploads(const Site &site, std::vector<std::string> &faults) {
    for (const auto &e : fs::directory_iterator(site.hmi("up"))) {
        const std::string name = e.path().filename().string();
        if (name.size() > 4 && name.substr(name.size() - 4) == ".bin") {
            const std::string b = readFile(e.path().string());
            // Content must be one byte value repeated 4096 times: a short file fails on size, and
            // 2048 'a' followed by 2048 'b' fails on the search for a differing byte.
            if (b.size() != 4096 || b.find_first_not_of(b[0]) != std::string::npos)
                faults.push_back("upload " + name + " torn");
        }
    }
}

} // namespace

// Both answers must fit within the same poll; the trend service isn't asked until the alarm answer
// starts as expected.
bool loggersRunning(const Site &site) {
    return waitUntil(
        [&] {
            return bodyOf(site.get("/cgi-bin/alarm2.exe?action=sta")).rfind("0\n2.04;50;", 0) == 0 &&
                   bodyOf(site.get("/cgi-bin/trend2.exe?action=config")).find("\n2.04.0001;Soak;50;") !=
                       std::string::npos;
        },
        10000);
}

// Regular expression: "0\nEnd" matches with no points, "0\n1f;a0;-3.5;\nEnd\n" with one. The first
// two fields take lower-case hex digits only.
const char kTrendPointsForm[] = "0\n([0-9a-f]+;[0-9a-f]+;-?[0-9.]+;\n)*End\n?";

// Runs every check even after a fault, so one call reports all the damaged files together.
std::vector<std::string> unsoundStateFiles(const Site &site) {
    std::vector<std::string> faults;
    checkStoredFile(site, faults);
    const std::string settings = readFile(site.dir().file("VarnWebServ.xml"));
    if (settings.find("</VarnWebServ>") == std::string::npos) faults.push_back("VarnWebServ.xml cut short");
    if (fileExists(site.dir().file("VarnWebServ.xml.corrupt")))
        faults.push_back("VarnWebServ.xml was found corrupt");
    checkEventLogs(site, faults);
    checkTrendFiles(site, faults);
    checkUploads(site, faults);
    return faults;
}

} // namespace soak
