// Archive CSV files: names by period and date, the head byte for byte, the
// data lines of one trend and of all trends, the size limit, and texts
// that would break lines.
#include "server/alarmtrend/trend_test_util.h"

#include "server/server_test_util.h"

#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

using namespace trdtest;

namespace {

// A local date at noon, so that a clock change cannot move it into another day; tm_isdst of -1
// leaves the question of summer time to mktime. The year counts from 1900 and the month from 0.
struct tm dayOf(int year, int month, int day) {
    struct tm t{};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = 12;
    t.tm_isdst = -1;
    std::mktime(&t); // fills the day of the year and of the week
    return t;
}

std::string nameFor(const char *period, const char *prefix, int all, int nr, const struct tm &day) {
    char name[300];
    if (!TR_archiveFileName(period, prefix, all, nr, &day, name, sizeof name)) return "<none>";
    return name;
}

// The local date of the fake clock as the archive's DAILY name has it.
std::string dailyName(const std::string &stem) {
    // The day in the name counts from 0: 14 November 2023 is the 318th day of its year and gives
    // D317. The local time zone decides which day it is.
    const time_t now = static_cast<time_t>(wallMs() / 1000);
    struct tm local;
    localtime_r(&now, &local);
    char name[64];
    std::snprintf(name, sizeof name, "%s_D%03d_Y%04d.csv", stem.c_str(), local.tm_yday, local.tm_year + 1900);
    return world().archive + "/" + name;
}

// The fixed part of the first line, up to the date. Comparisons use sizeof minus 1 to leave out
// the closing null.
const char kHeadStart[] =
    "#!Travenix Trends Log File generated from Server: SCADA-Ostrel/2.02.0014, LINUX (powered by Travenix TM) on: ";

// One trend, number 3, with the given archive settings; `more` lands inside its trend element, so
// a case can add texts to it.
std::string xmlF(const std::string &archive, const std::string &more = "") {
    return "<root><trd><evtlogfiles_size_kb>100</evtlogfiles_size_kb><trd_archive>" + archive +
           "</trd_archive><trds_list><trend><no>3</no><nbr_logfiles>2</nbr_logfiles><trigger_type>0</trigger_type>"
           "<trigger_value>1</trigger_value><ppo_name>obrix:OTF.TT</ppo_name>" +
           more + "</trend></trds_list></trd></root>";
}

class TrendArchive : public ::testing::Test {
  protected:
    // The value is set before the configuration is loaded, so the first pass already has something
    // to sample.
    void SetUp() override {
        reset();
        setValue("obrix:OTF.TT", "12.5");
    }
    void load(const std::string &xml) {
        writeConfig("trdCfg2.xml", xml);
        ASSERT_EQ(loadConfiguration(), 0);
    }
    // One pass a second, as the logger's mode 0 takes them.
    void passes(int n) {
        for (int i = 0; i < n; ++i) {
            // The sample comes before the step, so n passes write seconds 0 to n - 1 and leave the
            // clock at second n.
            trdListCheckPPOsNUpdateTrdList(service(), 0);
            advanceMs(1000);
        }
    }
};

} // namespace

TEST(TrendArchiveNames, ByPeriodAndDate) {
    // Week numbers follow weeks that begin on Sunday: in 2024 the first Sunday is 7 January, so 14
    // January opens week 2, and Saturday 3 February is the last day of week 4.
    const struct tm feb3 = dayOf(2024, 2, 3);    // a Saturday, day 33 from 0
    const struct tm jan14 = dayOf(2024, 1, 14);  // a Sunday
    ASSERT_EQ(feb3.tm_yday, 33);
    ASSERT_EQ(jan14.tm_wday, 0);
    // Lengths on both sides of the limit: a prefix may have 242 characters for a single trend and
    // 253 for all trends. One character more and the name is built without it.
    const std::string p242(242, 'p'), p243(243, 'p'), p253(253, 'p'), p254(254, 'p');
    struct Row {
        const char *period;
        std::string prefix;
        int all;
        const struct tm *day;
        std::string name;
    };
    // A prefix with a slash, a backslash or two dots is dropped as a whole, not shortened, and the
    // plain name remains. Periods match in either case; an unknown or empty one gives no name.
    const Row rows[] = {
        {"DAILY", "", 0, &feb3, "IDV_4_D033_Y2024.csv"},
        {"daily", "", 1, &feb3, "GLB_D033_Y2024.csv"},
        {"WEEKLY", "", 0, &feb3, "IDV_4_W04_Y2024.csv"},
        {"Weekly", "", 0, &jan14, "IDV_4_W02_Y2024.csv"},
        {"WEEKLY", "", 1, &jan14, "GLB_W02_Y2024.csv"},
        {"MONTHLY", "", 0, &feb3, "IDV_4_M02_Y2024.csv"},
        {"MONTHLY", "", 1, &jan14, "GLB_M01_Y2024.csv"},
        {"YEARLY", "", 0, &feb3, "IDV_4_Y2024.csv"},
        {"YEARLY", "", 1, &feb3, "GLB_Y2024.csv"},
        {"FIXE_FILE_NAME", "P_", 0, &feb3, "P_IDV_4.csv"},
        {"fixe_file_name", "P_", 1, &feb3, "P_GLB.csv"},
        {"FIXE_FILE_NAME", "", 0, &feb3, "IDV_4.csv"},
        {"FIXE_FILE_NAME", "", 1, &feb3, "GLB.csv"},
        {"FIXE_FILE_NAME", "../x", 0, &feb3, "IDV_4.csv"},
        {"FIXE_FILE_NAME", "../x", 1, &feb3, "GLB.csv"},
        {"FIXE_FILE_NAME", "a/b", 0, &feb3, "IDV_4.csv"},
        {"FIXE_FILE_NAME", "a\\b", 1, &feb3, "GLB.csv"},
        {"FIXE_FILE_NAME", "x..y", 1, &feb3, "GLB.csv"},
        {"FIXE_FILE_NAME", std::string(255, 'q'), 0, &feb3, "IDV_4.csv"},
        {"FIXE_FILE_NAME", std::string(255, 'q'), 1, &feb3, "GLB.csv"},
        {"FIXE_FILE_NAME", p242, 0, &feb3, p242 + "IDV_4.csv"},
        {"FIXE_FILE_NAME", p243, 0, &feb3, "IDV_4.csv"},
        {"FIXE_FILE_NAME", p253, 1, &feb3, p253 + "GLB.csv"},
        {"FIXE_FILE_NAME", p254, 1, &feb3, "GLB.csv"},
        {"HOURLY", "", 0, &feb3, "<none>"},
        {"", "", 1, &feb3, "<none>"},
    };
    for (const Row &r : rows)
        EXPECT_EQ(nameFor(r.period, r.prefix.c_str(), r.all, 4, *r.day), r.name) << r.period << " " << r.prefix;
}

TEST_F(TrendArchive, HeadColumnLineAndDataLinesOfOneTrend) {
    load(xmlF("<periodStr>DAILY</periodStr>"));
    passes(2);
    const std::string path = dailyName("IDV_3");
    const std::string text = readBytes(path);
    ASSERT_EQ(text.compare(0, sizeof kHeadStart - 1, kHeadStart), 0) << text;
    const size_t firstLineEnd = text.find('\n');
    // The date in the head is matched by its form, not by its value.
    EXPECT_TRUE(std::regex_match(text.substr(sizeof kHeadStart - 1, firstLineEnd - (sizeof kHeadStart - 1)),
                                 std::regex("[0-9]{2}\\.[0-9]{2}\\.[0-9]{4} [0-9]{2}:[0-9]{2}:[0-9]{2};")))
        << text;
    // Everything after the first line is compared as one text, so a missing blank line or one line
    // too many fails as well.
    EXPECT_EQ(text.substr(firstLineEnd + 1),
              "#!Version 10;\n#!Nbr Trends 1;\n\n"
              "#!Trend Nr [3]; PPO [obrix:OTF.TT]; AKS []; Min [0]; Max[100]; Color[0]; Unit[]; ScaleFactor[1]; "
              "ScaleOffset[0]\n\n\n"
              "#!Timestamp(s);Timestamp Offset(ms);Date;Time;3 [obrix:OTF.TT] ;\n"
              "1700000000;0;2023.11.14;22:13:20;12.5;\n"
              "1700000001;0;2023.11.14;22:13:21;12.5;\n");
    // After a reset the column line marks the archive again.
    ASSERT_EQ(loadConfiguration(), 0);
    // The two passes left the clock at 1700000002 s, so half a second more gives the offset of 500
    // in the next line.
    advanceMs(500);
    passes(1);
    // Looks only at what was added after the first reading: a second full head would fail here,
    // the column line alone is right.
    EXPECT_EQ(readBytes(path).substr(text.size()),
              "#!Timestamp(s);Timestamp Offset(ms);Date;Time;3 [obrix:OTF.TT] ;\n"
              "1700000002;500;2023.11.14;22:13:22;12.5;\n");
}

TEST_F(TrendArchive, AllTrendsLineHasAFieldPerTrendAlsoWithoutAValue) {
    // obrix:FTP.X gets no value on purpose. Its field must stay empty in each line, or the values
    // of trends 2 and 3 would slip under the wrong columns.
    setValue("obrix:OTF.V2", "2");
    setValue("obrix:OTF.V3", "-0.25");
    writeConfig("trdCfg2.xml",
                "<root><trd><logger_mode>2</logger_mode><logger_period_ms>5000</logger_period_ms><trd_archive>"
                "<periodStr>DAILY</periodStr></trd_archive><trds_list>"
                "<trend><no>1</no><ppo_name>obrix:FTP.X</ppo_name></trend>"
                "<trend><no>2</no><ppo_name>obrix:OTF.V2</ppo_name><AKS_text>two</AKS_text></trend>"
                "<trend><no>3</no><ppo_name>obrix:OTF.V3</ppo_name></trend>"
                "</trds_list></trd></root>");
    // Plays the logger thread by hand: run a cycle, move the clock by the wait it asks for, note
    // the new start. With a period of 5000 ms the samples fall at 0, 5 and 10 s, and the loop ends
    // at 15 s before a fourth. Six turns are an upper bound, in case the waits are shorter.
    uint64_t cycleStart = monoMs();
    for (int i = 0; i < 6; ++i) { // 15 s of the logger
        const TrdCycleWait w = TR_loggerCycle();
        advanceMs(TR_loggerWaitLength(w, monoMs(), cycleStart));
        cycleStart = monoMs();
        if (monoMs() - kStartMonoMs >= 15000) break;
    }
    const std::string text = readBytes(dailyName("GLB"));
    const size_t head = text.find("#!Version 10;\n");
    ASSERT_NE(head, std::string::npos) << text;
    // Starts at the version line, because the line above it carries the date.
    EXPECT_EQ(text.substr(head),
              "#!Version 10;\n#!Nbr Trends 3;\n\n"
              "#!Trend Nr [1]; PPO [obrix:FTP.X]; AKS []; Min [0]; Max[100]; Color[0]; Unit[]; ScaleFactor[1]; "
              "ScaleOffset[0]\n"
              "#!Trend Nr [2]; PPO [obrix:OTF.V2]; AKS [two]; Min [0]; Max[100]; Color[0]; Unit[]; ScaleFactor[1]; "
              "ScaleOffset[0]\n"
              "#!Trend Nr [3]; PPO [obrix:OTF.V3]; AKS []; Min [0]; Max[100]; Color[0]; Unit[]; ScaleFactor[1]; "
              "ScaleOffset[0]\n\n\n"
              "#!Timestamp(s);Timestamp Offset(ms);Date;Time;1 [obrix:FTP.X] ;2 [obrix:OTF.V2] ;3 [obrix:OTF.V3] ;\n"
              "1700000000;0;2023.11.14;22:13:20;;2;-0.25;\n"
              "1700000005;0;2023.11.14;22:13:25;;2;-0.25;\n"
              "1700000010;0;2023.11.14;22:13:30;;2;-0.25;\n");
}

TEST_F(TrendArchive, SizeLimitStopsAppending) {
    load(xmlF("<periodStr>FIXE_FILE_NAME</periodStr><fixe_file_name>Lim_</fixe_file_name>"
              "<file_max_size_kb>1</file_max_size_kb>"));
    // A data line here has 39 bytes, so 40 of them alone exceed the limit of 1024, whatever the
    // head takes.
    passes(40);
    const std::string path = world().archive + "/Lim_IDV_3.csv";
    const size_t size = readBytes(path).size();
    EXPECT_GE(size, 1024u);
    // The size is tested before a line is written, and the line that crosses the limit is written
    // whole: at most 1023 + 39 = 1062 bytes.
    EXPECT_LT(size, 1024u + 40);
    passes(5);
    // The file no longer grows, while the RAM count goes on to 40 + 5.
    EXPECT_EQ(readBytes(path).size(), size);
    EXPECT_EQ(ramCount(3), 45) << "the samples still reach the RAM buffer";
}

TEST_F(TrendArchive, LineBreaksInTextsBecomeBlanks) {
    load(xmlF("<periodStr>YEARLY</periodStr>", "<AKS_text>first\nsecond</AKS_text><ppo_unit>a\rb</ppo_unit>"));
    passes(1);
    const std::string text = readBytes(world().archive + "/IDV_3_Y2023.csv");
    EXPECT_NE(text.find("AKS [first second]; Min [0]; Max[100]; Color[0]; Unit[a b];"), std::string::npos) << text;
    // Eight line breaks belong to the head, with its three blank lines and the column line, and
    // one to the sample. The break inside the AKS text would make it ten.
    EXPECT_EQ(count(text, "\n"), 9u) << text;
}

TEST_F(TrendArchive, UnwritableArchiveStillLogsTheSample) {
    load(xmlF("<periodStr>FIXE_FILE_NAME</periodStr><fixe_file_name>Blocked_</fixe_file_name>"));
    // A directory under the file's own name makes opening it for writing fail for every user,
    // which file permissions would not do for root.
    std::filesystem::create_directory(world().archive + "/Blocked_IDV_3.csv");
    passes(2);
    EXPECT_EQ(ramCount(3), 2);
    std::filesystem::remove(world().archive + "/Blocked_IDV_3.csv");
}

TEST_F(TrendArchive, NoPeriodNoArchive) {
    load(xmlF(""));
    passes(3);
    // Without a period there is no file name, so nothing is created, yet all three samples are
    // kept.
    EXPECT_TRUE(std::filesystem::is_empty(world().archive));
    EXPECT_EQ(ramCount(3), 3);
}
