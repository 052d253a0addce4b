// The alarm and alarm2 CGIs of the real VarnWebServer on 127.0.0.1: the
// configuration and status lines, the definition overview, the paged and
// filtered history, acknowledges and the restart of the alarm service.
#include "server/served.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

using namespace srvtest;
namespace fs = std::filesystem;

namespace {

// Alarm 7 goes on above 80.5 and off below 75. The last field of its row is not taken as the alarm
// text.
const char kOneAlarmCsv[] = "ALRCFG\n2\nTestList\n20;50;100;1;\n1\n7;1;80.5;75;obrix:OTF.T1;rest\n";

struct CgiSetup {
    std::string csv;    // AlrCfg.csv, none when empty
    std::string xml;    // alrcfg2.xml, none when empty
    std::string events; // AlrEvtLog_0.txt, none when empty
    // 70 lies below the go-off value 75, so the alarm is off unless a test starts the point at 90.
    std::string initPpo = "obrix:OTF.T1=70\n";
    std::string settings;
};

// The server with the alarm logger (debug level 5: one line per logger
// cycle) and the files of the setup.
class AlarmCgiServer {
  public:
    // The callback holds the setup by reference, so it must run before the constructor returns: a
    // test may pass a temporary CgiSetup that is gone afterwards.
    explicit AlarmCgiServer(const CgiSetup &setup)
        : served_(setup.settings + "<alarm_event_write_mode>1</alarm_event_write_mode>\r\n"
                                   "<trend_logger_enable>0</trend_logger_enable>\r\n<basic_enable>0</basic_enable>\r\n"
                                   "<webeditorlvlib_enable>0</webeditorlvlib_enable>\r\n",
                  "", {"-debug", "5"}, {}, [&setup](const Served &s) {
                      writeFile(s.path("init_ppo.ini"), setup.initPpo);
                      // Both directories are made even when no file goes into them, as in the test
                      // without any configuration.
                      fs::create_directories(s.path("HMI/KorvidAlrTrd/Config"));
                      fs::create_directories(s.path("HMI/KorvidAlrTrd/AlrEventLogs"));
                      if (!setup.csv.empty()) s.put("KorvidAlrTrd/Config/AlrCfg.csv", setup.csv);
                      if (!setup.xml.empty()) s.put("KorvidAlrTrd/Config/alrcfg2.xml", setup.xml);
                      if (!setup.events.empty()) s.put("KorvidAlrTrd/AlrEventLogs/AlrEvtLog_0.txt", setup.events);
                  }) {}

    // The logger writes this line once per cycle, so the second one shows that a whole cycle has
    // finished. The result is false if the server did not start or five seconds pass first.
    bool ready() const {
        return served_.started() &&
               waitUntil([&] { return countOf(served_.log(), "AlrLogger enters loop\n") >= 2; }, 5000);
    }
    std::string log() const { return served_.log(); }
    // The whole reply, its head checked: no-cache, plain text, exact length.
    std::string reply(const std::string &path) const {
        const std::string r = served_.get(path);
        EXPECT_EQ(statusLine(r), "HTTP/1.1 200 OK") << path;
        // The two header lines must follow each other directly and in this order, because they are
        // searched as one string.
        EXPECT_NE(r.find("\r\nPragma: no-cache\r\nCache-Control: no-cache\r\n"), std::string::npos) << r;
        EXPECT_EQ(headerOf(r, "Content-Type"), "text/plain") << path;
        EXPECT_EQ(headerOf(r, "Content-Length"), std::to_string(bodyOf(r).size())) << path;
        return r;
    }
    // Takes the path below /cgi-bin/, whereas reply takes the full one.
    std::string body(const std::string &path) const { return bodyOf(reply("/cgi-bin/" + path)); }
    int writeVal(const std::string &name, const std::string &value) const {
        // Skips the nine characters of "HTTP/1.1 " and reads the status number behind them, so an
        // accepted write gives 200.
        return std::atoi(served_.get("/cgi-bin/writeVal.exe?" + name + "+" + value).c_str() + 9);
    }

  private:
    Served served_;
};

// The one alarm of kOneAlarmCsv with its event log.
CgiSetup withHistory(const std::string &events, const std::string &initPpo = "obrix:OTF.T1=70\n") {
    CgiSetup setup;
    setup.csv = kOneAlarmCsv;
    setup.events = events;
    setup.initPpo = initPpo;
    return setup;
}

// The event log of `pairs` go-on/go-off pairs of alarm 7, one second apart.
std::string pairedEvents(int pairs) {
    // Pair i lies at 1700000000000 + 1000 * i milliseconds, which makes the items strictly ordered
    // by time.
    std::string file = "3;11;1699999999000\n";
    for (int i = 0; i < pairs; ++i) {
        const std::string t = std::to_string(1700000000000ull + 1000ull * static_cast<unsigned>(i));
        // Code 1 switches the alarm on and code 0 switches it off. Both carry the same time, so
        // each pair becomes one closed item whose on and off times are equal.
        for (const char *code : {";1;", ";0;"})
            file += std::string("7") + code + t + ";-1;-1;-1;-1;-1;-1;-1;-1;-1;-1;-1;;\n";
    }
    return file;
}

// History lines carry times as seconds in lowercase hex without a prefix: 1700000000 becomes
// 6553f100.
std::string hex(uint64_t v) {
    char text[24];
    std::snprintf(text, sizeof text, "%llx", static_cast<unsigned long long>(v));
    return text;
}

// The kind 0 line of item k of pairedEvents.
std::string pairLine(int k) {
    // Items count from 1 and pairs from 0, hence the minus 1. Item 70 is pair 69, at 1700000069
    // seconds, which gives 6553f145.
    const std::string s = hex(1700000000ull + static_cast<unsigned>(k) - 1);
    return std::to_string(k) + ";7;" + s + ";" + s + ";0\n";
}

std::string pairLines(int from, int to) {
    // Both ends are included.
    std::string all;
    for (int k = from; k <= to; ++k) all += pairLine(k);
    return all;
}

TEST(AlarmCgi, FixedAnswersWithoutConfiguration) {
    AlarmCgiServer server(CgiSetup{});
    ASSERT_TRUE(server.ready()) << server.log();
    EXPECT_TRUE(std::regex_match(server.body("alarm.exe?action=sta"), std::regex("1\\.11\\.2001;0;1000;0;64;[0-9]+;\r\n")));
    EXPECT_TRUE(std::regex_match(server.body("alarm2.exe?action=sta"), std::regex("0\n2\\.04;0;1000;0;64;[0-9]+;\r\n")));
    // An action the CGI does not take gives -1305. getText is such an action for alarm2, while
    // alarm.exe knows it and answers -1302 here.
    EXPECT_EQ(server.body("alarm2.exe?action=config"), "-1305\r\n");
    EXPECT_EQ(server.body("alarm2.cgi?action=getText"), "-1305\r\n");
    EXPECT_EQ(server.body("alarm.exe?action=foo"), "-1305\r\n");
    EXPECT_EQ(server.body("alarm.exe?action=getText"), "-1302\r\n");
    // The cfg line has the first five fields of the status line and leaves out the changing last
    // one.
    EXPECT_EQ(server.body("alarm.exe?action=cfg"), "1.11.2001;0;1000;0;64;\r\n");
    EXPECT_EQ(server.body("alarm.exe?action=ldef"), "End");
    EXPECT_EQ(server.body("alarm2.exe?action=ldef"), "0\nEnd");
    EXPECT_EQ(server.body("trend2.exe?action=config"), "-1203\r\n");
    EXPECT_EQ(server.body("trend.cgi?action=loadTrend&trendNr=1"), "-1203\r\n");
    // A list name of the form driver:list is answered here.
    EXPECT_EQ(server.body("alarm2.exe?list=peer:ALRLIST0&action=ldef"), "0\nEnd");
}

TEST(AlarmCgi, WithoutTheAlarmLogger) {
    Served served("<alarm_logger_enable>0</alarm_logger_enable>\r\n<trend_logger_enable>0</trend_logger_enable>\r\n"
                  "<basic_enable>0</basic_enable>\r\n<webeditorlvlib_enable>0</webeditorlvlib_enable>\r\n",
                  "");
    ASSERT_TRUE(served.started()) << served.log();
    // Asked through Served directly, since AlarmCgiServer counts as ready only after the logger
    // has written its cycle lines, and here the logger is switched off.
    EXPECT_EQ(bodyOf(served.get("/cgi-bin/alarm.exe?action=sta")), "-1303\r\n");
    EXPECT_EQ(bodyOf(served.get("/cgi-bin/alarm2.exe?action=lhis")), "-1303\r\n");
}

TEST(AlarmCgi, DefinitionOverview) {
    CgiSetup setup;
    setup.csv = kOneAlarmCsv;
    AlarmCgiServer server(setup);
    ASSERT_TRUE(server.ready()) << server.log();
    // The second field is the number of definitions: 1 here, and 0 when there is no configuration.
    EXPECT_EQ(server.body("alarm.exe?action=cfg"), "1.11.2001;1;1000;0;64;\r\n");
    EXPECT_EQ(server.body("alarm.exe?action=ldef&startLine=0&endLine=10"), "7;0;0;0;0\nEnd");
    // The alarm2 reply starts with the result 0 and then a line with the number of definitions,
    // before the rows themselves.
    EXPECT_EQ(server.body("alarm2.exe?action=ldef&startLine=0&endLine=10"),
              "0\n0;1;\n0;7;-1;-1;-1;-1;0;0;0;0;0;-1;-1;-1;-1;-1;-1;-1; \nEnd");
    // No line asked for: the sending answers "End" and its line end.
    const std::string empty = server.reply("/cgi-bin/alarm.exe?action=ldef");
    // A list that has definitions but sends none answers with a line end, five bytes in all. An
    // empty list answers just End, as the test without configuration shows.
    EXPECT_EQ(bodyOf(empty), "End\r\n");
    EXPECT_EQ(headerOf(empty, "Content-Length"), "5");
    EXPECT_EQ(server.body("alarm.exe?action=ldef&startLine=1&endLine=10"), "End\r\n");
    // The end line reached: "Done".
    EXPECT_EQ(server.body("alarm.exe?action=ldef&startLine=0&endLine=0"), "7;0;0;0;0\nDone");
}

TEST(AlarmCgi, HistoryPages) {
    AlarmCgiServer server(withHistory(pairedEvents(70)));
    ASSERT_TRUE(server.ready()) << server.log();
    EXPECT_EQ(server.body("alarm.exe?action=lhis&startLine=0&endLine=100"), pairLines(1, 64) + "Done");
    EXPECT_EQ(server.body("alarm.exe?action=lhis&startLine=64&endLine=164"), pairLines(65, 70) + "End");
    EXPECT_EQ(server.body("alarm.exe?action=lhis&sortTON=2&startLine=0&endLine=0"), "70;7;6553f145;6553f145;0\nDone");
    EXPECT_EQ(server.body("alarm.exe?action=lhis&sortTON=2&startLine=68&endLine=100"), pairLine(2) + pairLine(1) + "End");
    // A start behind the end gives no item but still Done, in both CGIs. Here alarm2 also leaves
    // out its head lines.
    EXPECT_EQ(server.body("alarm.exe?action=lhis&startLine=5&endLine=3"), "Done");
    EXPECT_EQ(server.body("alarm2.exe?action=lhis&startLine=5&endLine=3"), "Done");
    EXPECT_EQ(server.body("alarm.exe?action=lhis"), pairLine(1) + "Done");
    for (const char *sort : {"0", "2"})
        EXPECT_EQ(server.body(std::string("alarm.exe?action=lhis&startLine=70&endLine=100&sortTON=") + sort), "End")
            << sort;
    // The widest lines: a range as long as the numbers allow.
    EXPECT_EQ(server.body("alarm.exe?action=lhis&startLine=-2147483648&endLine=2147483647"),
              pairLines(1, 64) + "Done");
    // 99999999999 does not fit in 32 bits; the answer is the one for a start behind its end.
    EXPECT_EQ(server.body("alarm.exe?action=lhis&startLine=99999999999&endLine=1"), "Done");
    // Kind 0 filters by filterTID alone.
    EXPECT_EQ(server.body("alarm.exe?action=lhis&startLine=0&endLine=9&filterTID=3"), "End");
    // A filterTID of -1 counts as no filter, and kind 0 pays no attention to TID: TID=3 would
    // match nothing, yet item 1 is sent.
    EXPECT_EQ(server.body("alarm.exe?action=lhis&startLine=0&endLine=0&filterTID=-1"), pairLine(1) + "Done");
    EXPECT_EQ(server.body("alarm.exe?action=lhis&startLine=0&endLine=0&filterTID=7&TID=3"), pairLine(1) + "Done");
}

TEST(AlarmCgi, HistoryFilters) {
    CgiSetup setup;
    // The point starts at 90, above the go-on value 80.5, so the four alarms loaded from the log
    // stay on until the test lowers it.
    setup.initPpo = "obrix:OTF.T1=90\n";
    setup.csv = "ALRCFG\n2\nTestList\n20;50;100;1;\n4\n";
    for (int a = 1; a <= 4; ++a) setup.csv += std::to_string(a) + ";1;80.5;75;obrix:OTF.T1;rest\n";
    setup.events = "3;11;1699999999000\n";
    // The gaps matter: the filter 3*5_9 below must take 3, 4 and 9 and leave out 6.
    const int group4[] = {3, 4, 6, 9};
    for (int a = 1; a <= 4; ++a)
        setup.events += std::to_string(a) + ";1;" + std::to_string(1700000000000ull + 1000u * (a - 1u)) +
                        ";-1;-1;-1;-1;" + std::to_string(group4[a - 1]) + ";-1;-1;-1;-1;-1;-1;;\n";
    AlarmCgiServer server(setup);
    ASSERT_TRUE(server.ready()) << server.log();
    // Item a is alarm a because the log lists the alarms in order. Field 7 is the on time and
    // field 12 is group4; the zeros between them belong to an item still on and not acknowledged.
    auto line = [&](int a) {
        return std::to_string(a) + ";" + std::to_string(a) + ";-1;-1;-1;-1;" + hex(1700000000ull + a - 1u) +
               ";0;0;0;0;" + std::to_string(group4[a - 1]) + ";-1;-1;-1;-1;-1;-1; ;\n";
    };
    const std::string lhis = "alarm2.exe?action=lhis&startLine=0&endLine=10";
    // An asterisk joins the two ends of a range and an underscore separates ranges. The second
    // head line counts the items that match, here three.
    EXPECT_EQ(server.body(lhis + "&grp4=3*5_9"), "0\n0;3;\n" + line(1) + line(2) + line(4) + "End");
    EXPECT_EQ(server.body(lhis + "&TID=2*3"), "0\n0;2;\n" + line(2) + line(3) + "End");
    const std::string all = "0\n0;4;\n" + line(1) + line(2) + line(3) + line(4) + "End";
    // Reversed, open or malformed ranges and the group values 0 and -1 count as no filter, so the
    // whole history is sent and not an empty one. The same holds for item=, even with the valid
    // number 2.
    for (const char *none : {"&TID=7*2", "&grp4=0", "&grp4=-1", "&TID=5*", "&TID=*", "&TID=_", "&TID=*3", "&item=2",
                             "&item=abc", "&prio=5**7"})
        EXPECT_EQ(server.body(lhis + none), all) << none;
    // Reading stops at the bad -1: the 2 before it stays in force and the 4 behind it is not
    // taken.
    EXPECT_EQ(server.body(lhis + "&TID=2_-1_4"), "0\n0;1;\n" + line(2) + "End");
    // Alarm 3 lies in both ranges but is sent once, and the items keep history order, not the
    // order of the filter.
    EXPECT_EQ(server.body(lhis + "&TID=3_1*2000000000"), "0\n0;4;\n" + line(1) + line(2) + line(3) + line(4) + "End");
    // Neither filter of kind 0 nor sortTON of another base changes the rule.
    EXPECT_EQ(server.body(lhis + "&sortTON=0x2&TID=1*2"), "0\n0;2;\n" + line(2) + line(1) + "End");
    EXPECT_EQ(server.body(lhis + "&sortTON=02&TID=1*2"), "0\n0;2;\n" + line(2) + line(1) + "End");

    // Alarm 2 goes off, alarm 3 is acknowledged.
    ASSERT_EQ(server.body("alarm.exe?action=ack&item=3"), "Done\r\n");
    // All four alarms watch this one point, and 70 is below their go-off value 75, so they all go
    // off. That happens in a later logger cycle, hence the wait.
    ASSERT_EQ(server.writeVal("obrix:OTF.T1", "70"), 200);
    ASSERT_TRUE(waitUntil([&] { return server.body(lhis + "&filterON=2") == "0\n0;0;\nEnd"; }, 3000))
        << server.body(lhis);
    const std::string lines = server.body(lhis + "&filterON=1");
    // Six line ends are two for the head and one for each of the four closed items; the final End
    // has none.
    EXPECT_EQ(countOf(lines, "\n"), 6u) << lines;
    // filterACK=2 keeps acknowledged items and 1 the others. Only item 3 was acknowledged, so the
    // first must equal the reply for TID=3 and the second must hold three items without it.
    EXPECT_EQ(server.body(lhis + "&filterACK=2"), server.body(lhis + "&TID=3"));
    const std::string unacknowledged = server.body(lhis + "&filterACK=1");
    EXPECT_EQ(unacknowledged.substr(0, 7), "0\n0;3;\n") << unacknowledged;
    EXPECT_EQ(unacknowledged.find("\n3;3;"), std::string::npos) << unacknowledged;
}

TEST(AlarmCgi, FilterOnKeepsOpenItems) {
    // Three closed pairs come first, so the open event becomes item 4. The point at 90 keeps the
    // alarm on, otherwise the logger would close that item at the start.
    AlarmCgiServer server(withHistory(
        pairedEvents(3) + "7;1;1700000100000;-1;-1;-1;-1;-1;-1;-1;-1;-1;-1;-1;Tank high;\n", "obrix:OTF.T1=90\n"));
    ASSERT_TRUE(server.ready()) << server.log();
    // filterON=2 keeps items still on, whose off time is 0, and 1 keeps those gone off. The value
    // may be written in hex, as 0x1 in the next request.
    EXPECT_EQ(server.body("alarm.exe?action=lhis&startLine=0&endLine=10&filterON=2"),
              "4;7;" + hex(1700000100) + ";0;0\nEnd");
    EXPECT_EQ(server.body("alarm.exe?action=lhis&startLine=0&endLine=10&filterON=0x1"), pairLines(1, 3) + "End");
}

TEST(AlarmCgi, AcknowledgeDeleteAndRestart) {
    CgiSetup setup;
    setup.initPpo = "obrix:OTF.T1=90\nobrix:OTF.T2=90\n";
    // Each alarm has a point of its own, and both points start at 90, above the go-on value 80.
    // The two items therefore come from the logger itself, with no event log to load.
    setup.xml = "<root><alr><alrs_list>"
                "<alarm><type>7</type><compare_type>1</compare_type><ppo_name>obrix:OTF.T1</ppo_name>"
                "<go_on_value>80</go_on_value><go_off_value>75</go_off_value><alarm_text>Pump</alarm_text></alarm>"
                "<alarm><type>8</type><compare_type>1</compare_type><ppo_name>obrix:OTF.T2</ppo_name>"
                "<go_on_value>80</go_on_value><go_off_value>75</go_off_value><group4>3</group4>"
                "<alarm_text>Valve\r\nshut</alarm_text></alarm>"
                "</alrs_list></alr></root>";
    AlarmCgiServer server(setup);
    ASSERT_TRUE(server.ready()) << server.log();
    const std::string lhis = "alarm2.exe?action=lhis&startLine=0&endLine=10";
    ASSERT_TRUE(waitUntil([&] { return server.body(lhis).rfind("0\n0;2;\n", 0) == 0; }, 3000)) << server.body(lhis);
    // Field 11 is the acknowledge flag.
    auto ackFlagOf = [&](int item) {
        const std::string all = server.body(lhis);
        const size_t at = all.find("\n" + std::to_string(item) + ";");
        // A missing item gives a text that no flag can equal, so the comparison fails instead of
        // reading another line's field.
        if (at == std::string::npos) return std::string("<none>");
        std::string fields = all.substr(at + 1);
        // Drops ten fields, which leaves the eleventh at the front.
        for (int i = 0; i < 10; ++i) fields = fields.substr(fields.find(';') + 1);
        return fields.substr(0, fields.find(';'));
    };
    // A text with a line end stays within its line.
    EXPECT_NE(server.body(lhis).find(";3;-1;-1;-1;-1;-1;-1; Valve  shut;\n"), std::string::npos) << server.body(lhis);
    EXPECT_NE(server.body("alarm2.exe?action=ldef&startLine=1&endLine=1").find("-1; Valve  shut\nDone"),
              std::string::npos);
    // The item of alarm 8 carries group4 3 and is a local alarm: acknowledged here.
    const std::string items = server.body(lhis);
    // Which of the two alarms gets item 1 is not assumed. The line that comes first is item 1, and
    // since the ids are 1 and 2, the other is 3 minus that one.
    const int valveItem = items.find(";8;-1;") < items.find(";7;-1;") ? 1 : 2;
    const int pumpItem = 3 - valveItem;
    EXPECT_EQ(server.body("alarm.exe?action=ack&item=" + std::to_string(valveItem)), "Done\r\n");
    EXPECT_EQ(ackFlagOf(valveItem), "1");
    EXPECT_EQ(ackFlagOf(pumpItem), "0");
    // In a kind 0 line the acknowledge flag is the last field, so an acknowledged item ends in ;1.
    const std::string kind0 = server.body("alarm.exe?action=lhis&startLine=0&endLine=10");
    EXPECT_NE(kind0.find(";1\n"), std::string::npos) << kind0;

    // A range over two thousand million item ids walks only the items there are.
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(server.body("alarm2.exe?action=ack&item=1*2000000000"), "0\r\n");
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
    EXPECT_EQ(ackFlagOf(pumpItem), "1");

    // The alarm CGI confirms with Done and alarm2 with 0, for deletes as for acknowledges.
    EXPECT_EQ(server.body("alarm.exe?action=del&item=" + std::to_string(pumpItem)), "Done\r\n");
    EXPECT_EQ(server.body("alarm2.exe?action=del&type=8"), "0\r\n");

    EXPECT_EQ(server.body("alarm2.exe?action=clearLogFiles"), "0\r\n");
    const auto restart = std::chrono::steady_clock::now();
    // The limit covers the request itself; the history is then polled apart, because the alarms
    // have to go on again before they are listed.
    EXPECT_EQ(server.body("alarm.exe?action=reinitAlarming"), "Done\r\n");
    EXPECT_LT(std::chrono::steady_clock::now() - restart, std::chrono::seconds(6));
    // The service comes back with its configuration and both alarms on again.
    EXPECT_TRUE(waitUntil([&] { return server.body(lhis).rfind("0\n0;2;\n", 0) == 0; }, 5000)) << server.body(lhis);
    EXPECT_TRUE(std::regex_match(server.body("alarm.exe?action=cfg"), std::regex("1\\.11\\.2001;2;1000;[0-9]+;64;\r\n")));
}

TEST(AlarmCgi, BadQueriesAreBounded) {
    AlarmCgiServer server(withHistory(pairedEvents(2)));
    ASSERT_TRUE(server.ready()) << server.log();
    std::string many = "alarm.exe?action=lhis";
    // With the action as first pair, p0 to p28 fill the thirty that are read and p29 is the 31st.
    // startLine and endLine come behind it and are lost, so the reply holds one item although two
    // exist.
    for (int i = 0; i < 30; ++i) many += "&p" + std::to_string(i) + "=" + std::to_string(i);
    // The 31st pair ends the parse; the action still stands.
    EXPECT_EQ(server.body(many + "&startLine=0&endLine=9"), pairLine(1) + "Done");
    EXPECT_EQ(server.body("alarm.exe?action=ack&item=abc"), "Done\r\n");
    EXPECT_EQ(server.body("alarm.exe?action=" + std::string(300, 'x')), "-1305\r\n");
    // A value cut at 255 digits: the largest number, which no alarm has.
    EXPECT_EQ(server.body("alarm2.exe?action=lhis&startLine=0&endLine=9&TID=" + std::string(400, '1') + "*"),
              "0\n0;0;\nEnd");
}

} // namespace
