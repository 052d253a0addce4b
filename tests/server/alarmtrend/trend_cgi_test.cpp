// The trend and trend2 CGIs of the real VarnWebServer on 127.0.0.1: list
// answers, configurations read again through reinitTrending, points that
// reach the file and come back through loadTrend, state and point answers
// over prepared files, the actions, and queries out of every range.
#include "server/alarmtrend/trend_test_util.h"
#include "server/served.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

using namespace srvtest;
namespace fs = std::filesystem;

namespace {

// Switches off the alarm logger, which these tests do not need.
const std::string kSettings = "<alarm_logger_enable>0</alarm_logger_enable>\r\n<basic_enable>0</basic_enable>\r\n"
                              "<webeditorlvlib_enable>0</webeditorlvlib_enable>\r\n";

// In the settings line the second number is the log file size in KB. In the trend row the first
// field is the trend number, the fifth the number of log files and the last the name.
const char kCsv[] = "TRDCFG\n2\nTL1\n50;1;1;\n1\n3;0;0;1;2;obrix:OTF.TT\n";

// Fixture F: trend 3 of obrix:OTF.TT, a point a second while obrix:OTF.RUN is 1.
const char kFixture[] = "<?xml version=\"1.0\"?>\n<TrdCfg>\n<trd>\n<evtlogfiles_size_kb>100</evtlogfiles_size_kb>\n"
                        "<trd_start_stop><trigger_ppo_name>obrix:OTF.RUN</trigger_ppo_name></trd_start_stop>\n"
                        "<trds_list>\n<trend><no>3</no><nbr_logfiles>2</nbr_logfiles><trigger_type>0</trigger_type>"
                        "<trigger_value>1</trigger_value><ppo_name>obrix:OTF.TT</ppo_name></trend>\n"
                        "</trds_list>\n</trd>\n</TrdCfg>\n";

const char kConfigFolder[] = "HMI/KorvidAlrTrd/Config/";
const char kLogFolder[] = "HMI/KorvidAlrTrd/TrdLogs/";

std::string hex(uint64_t v) {
    char b[24];
    std::snprintf(b, sizeof b, "%llx", static_cast<unsigned long long>(v));
    return b;
}

// The server with the trend logger, the configuration file and init_ppo.ini.
class TrendServer {
  public:
    // The lambda refers to the constructor's arguments, so it may run only while served_ is being
    // built. `prepare` comes last and finds the configuration already written.
    TrendServer(const std::string &configName, const std::string &config, const std::string &initPpo,
                const std::function<void(const Served &)> &prepare = nullptr)
        : served_(kSettings, "", {}, {}, [&](const Served &s) {
              writeFile(s.path("init_ppo.ini"), initPpo);
              // put() is given the path without the leading HMI/, while path() needs it, as in
              // kConfigFolder.
              s.put(std::string("KorvidAlrTrd/Config/") + configName, config);
              if (prepare) prepare(s);
          }) {}

    bool started() const { return served_.started(); }
    std::string log() const { return served_.log(); }
    std::string path(const std::string &name) const { return served_.path(name); }
    // The whole response, status line and headers included; body() cuts these off.
    std::string reply(const std::string &cgi, const std::string &query) const {
        return served_.get("/cgi-bin/" + cgi + "?" + query);
    }
    std::string body(const std::string &cgi, const std::string &query) const { return bodyOf(reply(cgi, query)); }
    // Polls the answer until it is `want`; the last answer.
    std::string until(const std::string &cgi, const std::string &query, const std::string &want) const {
        std::string got;
        // The result of the wait is not used: `got` keeps the last answer, and the caller compares
        // it, so a timeout shows up as a readable difference instead of a bare false.
        waitUntil([&] { return (got = body(cgi, query)) == want; }, 3000);
        return got;
    }
    // Replaces the configuration (only this file of the two) and reads it
    // again.
    std::string reconfigure(const std::string &name, const std::string &content) const {
        // Both names are removed whichever one is there; removing a file that does not exist is no
        // error for fs::remove.
        fs::remove(path(std::string(kConfigFolder) + "TrdCfg.csv"));
        fs::remove(path(std::string(kConfigFolder) + "trdCfg2.xml"));
        writeFile(path(kConfigFolder + name), content);
        // The answer comes before the new configuration is in use, so callers have to poll with
        // until() before they rely on it.
        return body("trend.exe", "action=reinitTrending");
    }
    int writeVal(const std::string &name, const std::string &value) const {
        // "HTTP/1.1 " has 9 characters, so atoi starts at the status code and reads, for example,
        // 200.
        return std::atoi(served_.get("/cgi-bin/writeVal.exe?" + name + "+" + value).c_str() + 9);
    }

  private:
    Served served_;
};

// Point lines without the opening "0" of trend2 and the closing mark. Since the mark is lost here,
// use lastLine() to tell a full page from the last one.
std::vector<std::string> dataLines(const std::string &answer) {
    std::vector<std::string> v = lines(answer);
    if (!v.empty() && (v.back() == "End" || v.back() == "Done")) v.pop_back();
    if (!v.empty() && v.front() == "0") v.erase(v.begin());
    return v;
}

std::string lastLine(const std::string &answer) {
    const std::vector<std::string> v = lines(answer);
    return v.empty() ? "" : v.back();
}

} // namespace

TEST(TrendCgi, ListAnswersActionsAndRequestErrors) {
    TrendServer server("TrdCfg.csv", kCsv, "obrix:OTF.TT=12.5\n");
    ASSERT_TRUE(server.started()) << server.log();
    const std::string list1 = "1.11.2001;TL1;1024;1;obrix:OTF.TT;";
    // The configuration is not sure to be loaded as soon as the server answers, so the first look
    // polls; the requests after it can ask once.
    ASSERT_EQ(server.until("trend.exe", "action=config", list1), list1) << server.log();
    const std::string got = server.reply("trend.exe", "action=config");
    EXPECT_EQ(statusLine(got), "HTTP/1.1 200 OK");
    EXPECT_EQ(headerOf(got, "Content-Type"), "text/plain");
    // 34 is the length of the list text: 10 for the version, 4 for TL1, 5 for 1024, 2 for the
    // count and 13 for the name, each with its semicolon.
    EXPECT_EQ(headerOf(got, "Content-Length"), "34");
    EXPECT_EQ(headerOf(got, "Cache-Control"), "no-cache");
    EXPECT_EQ(bodyOf(got), list1);
    EXPECT_EQ(server.body("trend2.cgi", "action=cfg"),
              "0\n2.04.0001;TL1;1;1;1024;0;\n3;obrix:OTF.TT; ;0;0;2; ; ;1;0;0;100;0;\nEnd\n");
    // The list filters of trend2; trend lists every trend whatever they say.
    EXPECT_EQ(server.body("trend2.exe", "action=config&FPPONameType=9&PPOName=obrix"),
              "0\n2.04.0001;TL1;0;1;1024;0;\nEnd\n");
    EXPECT_EQ(server.body("trend.exe", "action=config&FPPONameType=9&PPOName=obrix"), list1);
    // The row has no AKS text, so a filter of a hundred letters matches nothing and must end in an
    // empty list.
    EXPECT_EQ(server.body("trend2.exe", "action=config&FAKSTxtType=1&AKSTxt=" + std::string(100, 'A')),
              "0\n2.04.0001;TL1;0;1;1024;0;\nEnd\n");

    const std::string foo = server.reply("trend.exe", "action=foo");
    EXPECT_EQ(bodyOf(foo), "-1205\r\n");
    // Errors carry a line break that the list answers lack: 5 characters and CR LF make 7.
    EXPECT_EQ(headerOf(foo, "Content-Length"), "7");
    EXPECT_EQ(server.body("trend2.exe", "trendNr=3"), "-1205\r\n");
    // The protocol is checked before the handler: -1201.
    EXPECT_EQ(bodyOf(server.reply("trend.exe", "action=config HTTP/2.0\r\nX: y")), "-1201\r\n");
    EXPECT_EQ(server.body("trend.exe", "action=clearTrdLogFiles"), "Done\r\n");
    // "Done" confirms the request, not the reading, which is why the list is polled once more
    // afterwards.
    EXPECT_EQ(server.body("trend.exe", "action=reinitTrending"), "Done\r\n");
    EXPECT_EQ(server.until("trend.exe", "action=config", list1), list1);
}

// Every name of the two CGIs reaches the one handler; names of the form
// driver:list have no driver behind them and are answered here.
TEST(TrendCgi, EveryNameAndDriverListNamesAnsweredHere) {
    TrendServer server("TrdCfg.csv", kCsv, "obrix:OTF.TT=12.5\n");
    ASSERT_TRUE(server.started()) << server.log();
    const std::string list1 = "1.11.2001;TL1;1024;1;obrix:OTF.TT;";
    const std::string list4 = "0\n2.04.0001;TL1;1;1;1024;0;\n3;obrix:OTF.TT; ;0;0;2; ; ;1;0;0;100;0;\nEnd\n";
    ASSERT_EQ(server.until("trend.exe", "action=config", list1), list1) << server.log();
    // The trend samples while the rows run, so point counts and end times differ from run to run.
    // Rows with `prefix` set compare just the part that stays the same.
    struct Row {
        const char *cgi, *query;
        std::string body;
        bool prefix; // the body begins with it (the trend is sampling)
    } rows[] = {
        {"trend.exe", "action=config", list1, false},
        {"trend.cgi", "action=cfg&trendsList=peer:TL1", list1, false},
        {"trend2.exe", "action=cfg&trendsList=peer:TL1", list4, false},
        {"trend2.cgi", "action=config&FPPONameType=1&PPOName=obrix:OTF.TT", list4, false},
        {"trend.cgi", "action=configNSta&trendNr=3&trendsList=peer:TL1", "1.11.2001;obrix:OTF.TT;2;0;0;1.000000;",
         true},
        {"trend2.exe", "action=sta&PPOName=obrix:OTF.TT", "0\n2.04.0001;3;obrix:OTF.TT; ;0;0;1;2; ; ;1;0;0;100;0;",
         true},
        {"trend.cgi", "action=sta&trendNr=0", "-1215\r\n", false},
        {"trend2.cgi", "action=sta&trendNr=peer:3", "-1215\r\n", false},
        {"trend2.exe", "action=sta&trendNr=99&PPOName=peer:X", "-1216\r\n", false},
        {"trend.cgi", "action=loadTrend&trendNr=3", "End", false},
        {"trend2.cgi", "action=loadTrend&trendNr=peer:3&endTS=ffffffff", "0\nEnd", false},
        {"trend2.cgi", "action=loadTrend&PPOName=obrix:OTF.TT&endTS=ffffffff", "0\n", true},
        {"trend.cgi", "action=foo", "-1205\r\n", false},
        {"trend2.cgi", "action=CONFIG", "-1205\r\n", false},
        {"trend2.exe", "trendsList=peer:TL1", "-1205\r\n", false},
        {"trend2.cgi", "action=clearTrdLogFiles&trendsList=peer:TL1", "Done\r\n", false},
    };
    for (const Row &r : rows) {
        const std::string got = server.reply(r.cgi, r.query);
        const std::string body = bodyOf(got);
        EXPECT_EQ(statusLine(got), "HTTP/1.1 200 OK") << r.cgi << "?" << r.query;
        EXPECT_EQ(headerOf(got, "Content-Type"), "text/plain") << r.cgi << "?" << r.query;
        EXPECT_EQ(headerOf(got, "Content-Length"), std::to_string(body.size())) << r.cgi << "?" << r.query;
        // substr() copes with a body shorter than the expected text, so a short answer fails the
        // comparison and does not throw.
        EXPECT_EQ(r.prefix ? body.substr(0, r.body.size()) : body, r.body) << r.cgi << "?" << r.query;
    }
    // The row above checks how this answer begins; here the end is checked, as the points between
    // them keep growing.
    EXPECT_EQ(lastLine(server.body("trend2.cgi", "action=loadTrend&PPOName=obrix:OTF.TT&endTS=ffffffff")), "End");
    // Asked after the table, since reading the configuration again could disturb the rows. The
    // number peer:3 does not hinder the action.
    EXPECT_EQ(server.body("trend.cgi", "action=reinitTrending&trendNr=peer:3"), "Done\r\n");
    EXPECT_EQ(server.until("trend2.cgi", "action=config", list4), list4);
}

TEST(TrendCgi, ConfigurationsReadAgainThroughReinitTrending) {
    // Starts without any values: this test looks at lists, not at samples.
    TrendServer server("TrdCfg.csv", kCsv, "");
    ASSERT_TRUE(server.started()) << server.log();
    struct Row {
        const char *what, *file;
        std::string content;
        std::string kind1, kind4; // kind4 empty: not compared
    };
    // The names are chosen for the filter at the end: Tank.Level and Tank.Temp begin with "Tank.",
    // while MyTank.Level merely contains it.
    const std::string tanks = "TRDCFG\n2\nTL1\n50;1;1;\n4\n1;0;0;1;1;Tank.Level\n2;0;0;1;1;Pump.Speed\n"
                              "3;0;0;1;1;Tank.Temp\n4;0;0;1;1;MyTank.Level\n";
    // Worked cases: a size of 150 is cut to 100, 0 files become 1 and 20000 become 10000. An
    // unreadable row count or a trend number 0 gives the count -1, and rows read before the bad
    // one stay listed. Of two rows numbered 3 the later one wins. In XML, trends without a number
    // or with 0 are passed over. Trend 10 comes before 2, the order the numbers have as text.
    const std::vector<Row> rows = {
        {"row count X", "TrdCfg.csv", "TRDCFG\n2\nTL1\n50;1;1;\nX\n3;0;0;1;2;obrix:OTF.TT\n", "1.11.2001; ;1024;-1;",
         "0\n2.04.0001; ;-1;1;1024;0;\nEnd\n"},
        {"size 150", "TrdCfg.csv", "TRDCFG\n2\nTL1\n50;150;1;\n1\n3;0;0;1;2;obrix:OTF.TT\n",
         "1.11.2001;TL1;1024;1;obrix:OTF.TT;",
         "0\n2.04.0001;TL1;1;100;1024;0;\n3;obrix:OTF.TT; ;0;0;2; ; ;1;0;0;100;0;\nEnd\n"},
        {"files 0 and 20000", "TrdCfg.csv", "TRDCFG\n2\nTL1\n50;1;1;\n2\n3;0;0;1;0;a:x\n4;0;0;1;20000;a:y\n",
         "1.11.2001;TL1;1024;2;a:x;a:y;",
         "0\n2.04.0001;TL1;2;1;1024;0;\n3;a:x; ;0;0;1; ; ;1;0;0;100;0;\n4;a:y; ;0;0;10000; ; ;1;0;0;100;0;\nEnd\n"},
        {"trend number 0 in row 2", "TrdCfg.csv", "TRDCFG\n2\nTL1\n50;1;1;\n2\n3;0;0;1;2;a:x\n0;0;0;1;2;a:y\n",
         "1.11.2001;TL1;1024;-1;a:x;", ""},
        {"two rows numbered 3", "TrdCfg.csv", "TRDCFG\n2\nTL1\n50;1;1;\n2\n3;0;0;1;2;a:x\n3;1;1;2;4;a:y\n",
         "1.11.2001;TL1;1024;1;a:y;", "0\n2.04.0001;TL1;1;1;1024;0;\n3;a:y; ;1;1;4; ; ;1;0;0;100;0;\nEnd\n"},
        {"2 and 10: 10 first", "TrdCfg.csv", "TRDCFG\n2\nTL1\n50;1;1;\n2\n2;0;0;1;1;a:two\n10;0;0;1;1;a:ten\n",
         "1.11.2001;TL1;1024;2;a:ten;a:two;", ""},
        {"XML root trd", "trdCfg2.xml",
         "<trd><trds_list><trend><no>3</no><ppo_name>a:x</ppo_name></trend></trds_list></trd>",
         "1.11.2001; ;1024;0;", "0\n2.04.0001; ;0;1;1024;0;\nEnd\n"},
        {"XML: no number, number 0, then 5", "trdCfg2.xml",
         "<root><trd><trd_listname>XL</trd_listname><trds_list><trend><ppo_name>a:none</ppo_name></trend>"
         "<trend><no>0</no><ppo_name>a:zero</ppo_name></trend><trend><no>5</no><ppo_name>a:five</ppo_name></trend>"
         "</trds_list></trd></root>",
         "1.11.2001;XL;1024;1;a:five;", ""},
        {"four tanks", "TrdCfg.csv", tanks,
         "1.11.2001;TL1;1024;4;Tank.Level;Pump.Speed;Tank.Temp;MyTank.Level;", ""},
    };
    // The rows share one server and run in order. The last one leaves the four tanks loaded, which
    // the filter request after the loop needs, so new rows belong before it.
    for (const Row &row : rows) {
        const auto began = std::chrono::steady_clock::now();
        EXPECT_EQ(server.reconfigure(row.file, row.content), "Done\r\n") << row.what;
        // Also a failing configuration is answered at once.
        EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::milliseconds(scaledMs(1000))) << row.what;
        // Polls with the kind 1 list first; once that has changed, the trend2 list can be compared
        // with a single request.
        EXPECT_EQ(server.until("trend.exe", "action=config", row.kind1), row.kind1) << row.what;
        if (!row.kind4.empty()) {
            EXPECT_EQ(server.body("trend2.exe", "action=config"), row.kind4) << row.what;
        }
    }
    // Type 2 takes names that begin with the text: trends 1 and 3 remain of four, and the count in
    // the header falls to 2 with them.
    EXPECT_EQ(server.body("trend2.exe", "action=config&FPPONameType=2&PPOName=Tank."),
              "0\n2.04.0001;TL1;2;1;1024;0;\n1;Tank.Level; ;0;0;1; ; ;1;0;0;100;0;\n"
              "3;Tank.Temp; ;0;0;1; ; ;1;0;0;100;0;\nEnd\n");
}

TEST(TrendCgi, PointsReachTheFileAndComeBackThroughLoadTrend) {
    TrendServer server("trdCfg2.xml", kFixture, "obrix:OTF.TT=12.5\nobrix:OTF.RUN=1\n");
    ASSERT_TRUE(server.started()) << server.log();
    // The widest request: from 0, to the largest 32-bit time, nothing loaded yet.
    const std::string all = "action=loadTrend&trendNr=3&sts=0&ets=ffffffff&lts=0";
    // At one point a second, four points take at least three seconds; the limit of 8 s leaves room
    // for the start.
    ASSERT_TRUE(waitUntil([&] { return dataLines(server.body("trend.exe", all)).size() >= 4; }, 8000))
        << server.log();
    // Sampling stops here, so that the points in the file and those in the answer can be compared
    // without new ones coming in between.
    ASSERT_EQ(server.writeVal("obrix:OTF.RUN", "0"), 200);
    const std::string file = server.path(std::string(kLogFolder) + "TrdLogTR3_0.trd");
    std::string bytes;
    // The writer's pass comes every 300 ms once its thread gets the processor;
    // when is not what this test proves.
    ASSERT_TRUE(waitUntil([&] { return (bytes = fileExists(file) ? readFile(file) : "").size() >= 64 + 12 * 4; },
                          10000))
        << server.log();
    const trdtest::FileHeader h = trdtest::headerOf(bytes);
    ASSERT_GE(h.count, 4);
    // A log file is a head of 64 bytes followed by 12 bytes for each point; with four points that
    // is 112 bytes.
    EXPECT_EQ(bytes.size(), 64u + 12u * static_cast<uint32_t>(h.count));
    EXPECT_EQ(trdtest::u32At(bytes, 0), 4u);
    // The head repeats what the file shows: the point count at offset 20 and the size of the whole
    // file at offset 24. Both must agree with the bytes really there.
    EXPECT_EQ(trdtest::u32At(bytes, 20), static_cast<uint32_t>(h.count));
    EXPECT_EQ(trdtest::u32At(bytes, 24), bytes.size());
    EXPECT_EQ(static_cast<unsigned char>(bytes[28]), 0);
    const std::vector<trdtest::FilePoint> points = trdtest::pointsOf(bytes, h.count);
    // An empty text means that the points keep the period of 1000 ms within the given tolerance,
    // which is scaled for slow machines.
    EXPECT_EQ(trdtest::periodBroken(points, 1000, scaledMs(3000)), "");
    // The expected answer is built from the points read out of the file, so this compares the two
    // ways to the same data and needs no fixed times.
    std::string want;
    for (const trdtest::FilePoint &p : points) {
        EXPECT_EQ(p.value, 12.5f);
        want += hex(p.s) + ";12.500000\n";
    }
    EXPECT_EQ(server.body("trend.exe", all), want + "End");

    EXPECT_EQ(server.body("trend.exe", "action=clearTrdLogFiles"), "Done\r\n");
    // Clearing empties the files but does not delete them, head included: 0 bytes, not 64.
    // file_size would throw if a file were gone.
    EXPECT_EQ(fs::file_size(file), 0u);
    EXPECT_EQ(fs::file_size(server.path(std::string(kLogFolder) + "TrdLogTR3_1.trd")), 0u);
    EXPECT_EQ(server.body("trend.exe", all), "End");
}

namespace {

constexpr uint32_t kT0 = 1600000000;

// The same row of points as a prepared file needs it: n points one second apart, beginning `from`
// seconds after kT0.
std::vector<trdtest::FilePoint> seconds(uint32_t from, uint32_t n) {
    std::vector<trdtest::FilePoint> v;
    for (uint32_t k = 0; k < n; ++k) v.push_back(trdtest::FilePoint{kT0 + from + k, 0, 12.5f});
    return v;
}

} // namespace

// File 0: 600 points a second apart from t0, file 1: 500 more; not logging.
TEST(TrendCgi, StateAndPointsOverPreparedFiles) {
    // obrix:OTF.RUN is 0, so the logger adds nothing and the 1100 prepared points stay exact for
    // the whole test.
    TrendServer server("trdCfg2.xml", kFixture, "obrix:OTF.TT=12.5\nobrix:OTF.RUN=0\n", [](const Served &s) {
        // The folder has to exist before the files can be written into it.
        fs::create_directories(s.path(kLogFolder));
        writeFile(s.path(std::string(kLogFolder) + "TrdLogTR3_0.trd"), trdtest::fillingFile(seconds(0, 600)));
        writeFile(s.path(std::string(kLogFolder) + "TrdLogTR3_1.trd"), trdtest::fillingFile(seconds(600, 500)));
    });
    ASSERT_TRUE(server.started()) << server.log();
    const std::string state1 = "1.11.2001;obrix:OTF.TT;2;0;0;1.000000;1100;" + hex(kT0) + ";" + hex(kT0 + 1099) + ";";
    // Over HTTP the state text is followed by CR LF, which the expected texts add at the end.
    ASSERT_EQ(server.until("trend.exe", "action=sta&trendNr=3", state1 + "\r\n"), state1 + "\r\n") << server.log();
    const std::string state4 = "0\n2.04.0001;3;obrix:OTF.TT; ;0;0;1;2; ; ;1;0;0;100;0;1100;" + hex(kT0) + ";0;" +
                               hex(kT0 + 1099) + ";0;";
    EXPECT_EQ(server.body("trend2.exe", "action=configNSta&PPOName=obrix:OTF.TT"), state4 + "1100;\n\r\n");
    // The bounds are hexadecimal, with or without 0x. Both count, so 590 to 609 gives 20 points
    // from the two files together.
    EXPECT_EQ(server.body("trend2.exe", "action=sta&trendNr=3&FnptStartS=" + hex(kT0 + 590) +
                                            "&FnptEndS=0x" + hex(kT0 + 609)),
              state4 + "20;\n\r\n");

    // A text that is no number counts as 0 (-1215), and a number too large for an int is an
    // unknown trend (-1216), not one wrapped round to a real trend. loadTrend has no error codes
    // for these: it answers with no points, and so it does when the end is left out or the last
    // loaded time lies after all points.
    struct Refusal {
        const char *cgi, *query, *body;
    } refusals[] = {
        {"trend.exe", "action=sta&trendNr=0", "-1215\r\n"},
        {"trend.exe", "action=sta&trendNr=99", "-1216\r\n"},
        {"trend.exe", "action=sta&trendNr=-5", "-1216\r\n"},
        {"trend.exe", "action=sta&trendNr=99999999999", "-1216\r\n"},
        {"trend2.exe", "action=sta&trendNr=abc", "-1215\r\n"},
        {"trend.exe", "action=loadTrend&trendNr=abc&ets=ffffffff", "End"},
        {"trend.exe", "action=loadTrend&trendNr=-5&ets=ffffffff", "End"},
        {"trend.exe", "action=loadTrend&trendNr=99999999999&ets=ffffffff", "End"},
        {"trend2.exe", "action=loadTrend&trendNr=0&endTS=ffffffff", "0\nEnd"},
        {"trend.exe", "action=loadTrend&trendNr=3&sts=0&lts=0", "End"},
        {"trend.exe", "action=loadTrend&trendNr=3&lts=ffffffff&ets=ffffffff", "End"},
        {"trend2.exe", "action=loadTrend&trendNr=3&lastLoadedTS=ffffffff&endTS=ffffffff", "0\nEnd"},
    };
    for (const Refusal &r : refusals) EXPECT_EQ(server.body(r.cgi, r.query), r.body) << r.query;

    // Pages of 1024 points; the next page begins with the last point again.
    const std::string page1 = server.body("trend.exe", "action=loadTrend&trendNr=3&sts=0&ets=ffffffff&lts=0");
    // 1024 of the 1100 points fill the page, hence "Done" as its last line.
    std::vector<std::string> points = dataLines(page1);
    ASSERT_EQ(points.size(), 1024u);
    EXPECT_EQ(points.front(), hex(kT0) + ";12.500000");
    EXPECT_EQ(points.back(), hex(kT0 + 1023) + ";12.500000");
    EXPECT_EQ(lastLine(page1), "Done");
    // The client passes the time of the last point it has as lts. That point comes again, so 1100
    // - 1023 = 77 lines follow and the page is the last.
    const std::string page2 =
        server.body("trend.exe", "action=loadTrend&trendNr=3&sts=0&ets=ffffffff&lts=" + hex(kT0 + 1023));
    points = dataLines(page2);
    ASSERT_EQ(points.size(), 77u);
    EXPECT_EQ(points.front(), hex(kT0 + 1023) + ";12.500000");
    EXPECT_EQ(lastLine(page2), "End");

    // trend2 thinned to 100 pixels over 1000 s: points at least 10 s apart.
    const std::string thin = server.body("trend2.exe", "action=loadTrend&trendNr=3&startTS=" + hex(kT0) +
                                                           "&endTS=" + hex(kT0 + 999) + "&displaySzPx=64&displayF=1");
    ASSERT_EQ(thin.substr(0, 2), "0\n");
    EXPECT_EQ(lastLine(thin), "End");
    points = dataLines(thin);
    ASSERT_GE(points.size(), 90u);
    ASSERT_LE(points.size(), 101u);
    uint64_t previous = 0;
    for (const std::string &line : points) {
        // Seconds and milliseconds are both hexadecimal and are joined into one time in ms, so the
        // distance of 10 s can be checked exactly.
        const uint64_t t = std::stoull(line.substr(0, line.find(';')), nullptr, 16) * 1000 +
                           std::stoull(line.substr(line.find(';') + 1), nullptr, 16);
        // The search starts before the closing semicolon, so it finds the one in front of the
        // value and the cut holds the value alone.
        EXPECT_EQ(line.substr(line.rfind(';', line.size() - 2)), ";12.500000;");
        // 0 stands for no line before this one; real points lie far above it.
        if (previous != 0) {
            EXPECT_GE(t - previous, 10000u) << line;
        }
        previous = t;
    }
    // A display beyond every range thins nothing: a full page.
    const std::string wide = server.body("trend2.exe", "action=loadTrend&trendNr=3&endTS=ffffffff"
                                                       "&displaySzPx=ffffffff&displayF=1e30");
    // Without thinning the page size is the limit again, and with 1100 points there are more to
    // come.
    EXPECT_EQ(dataLines(wide).size(), 1024u);
    EXPECT_EQ(lastLine(wide), "Done");
    // The trend is named here, not numbered, and the start counts: of the points from kT0 + 1098
    // on, exactly the last two remain.
    EXPECT_EQ(server.body("trend2.exe", "action=loadTrend&PPOName=obrix:OTF.TT&startTS=" + hex(kT0 + 1098) +
                                            "&endTS=ffffffff"),
              "0\n" + hex(kT0 + 1098) + ";0;12.500000;\n" + hex(kT0 + 1099) + ";0;12.500000;\nEnd");
}
