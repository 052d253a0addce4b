// The trend configuration: TrdCfg.csv and trdCfg2.xml read as the logger
// reads them, the limits of the registration, the folders, and what the
// list answers then report.
#include "server/alarmtrend/trend_test_util.h"

#include "server/core/VarnWebServ.h"
#include "server/server_test_util.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

using namespace trdtest;

namespace {

// The smallest complete CSV: marker, version 2, list name, a line with period and event log size,
// the row count, then one row per trend. A row starts with the trend number, its fifth value is
// the number of log files, and the PPO name comes last.
const char kCsv[] = "TRDCFG\n2\nTL1\n50;1;1;\n1\n3;0;0;1;2;obrix:OTF.TT\n";

// Kind 1 is the short answer: a header with the list name and the trend count, then just the PPO
// names. A count of -1 marks a configuration that failed to load, while 0 marks an empty list.
std::string list1() { return listAnswer(query(1)); }
std::string list4() { return listAnswer(query(4)); }

// The trd element has to sit inside an outer root element. The table below has a file whose root
// is trd itself, and it loads without error but yields no trends.
std::string xmlWith(const std::string &inside) {
    return "<?xml version=\"1.0\"?>\n<root>\n<trd>\n" + inside + "</trd>\n</root>\n";
}

std::string xmlTrend(const std::string &fields) { return "<trend>" + fields + "</trend>\n"; }

class TrendConfig : public ::testing::Test {
  protected:
    // Runs once per test, so a test that loads several configurations calls reset() again itself.
    // The reset has to clear the configuration files too: a left-over trdCfg2.xml would win over
    // the TrdCfg.csv of the next step.
    void SetUp() override { reset(); }
};

} // namespace

TEST_F(TrendConfig, CsvListAnswersOfBothKinds) {
    writeConfig("TrdCfg.csv", kCsv);
    EXPECT_EQ(loadConfiguration(), 0);
    EXPECT_EQ(list1(), "1.11.2001;TL1;1024;1;obrix:OTF.TT;");
    // Kind 4 header after the version: list name, trend count, event log size in KB. A trend line
    // holds number, PPO name, AKS text, two type fields, number of log files, format, unit, scale
    // factor, offset, minimum, maximum and colour. An empty text appears as a single space, and
    // what the CSV cannot give shows its default, such as factor 1 and maximum 100.
    EXPECT_EQ(list4(), "0\n2.04.0001;TL1;1;1;1024;0;\n3;obrix:OTF.TT; ;0;0;2; ; ;1;0;0;100;0;\nEnd\n");
    // The period is kept in milliseconds: the 50 of the CSV is expected back as 500.
    EXPECT_EQ(service()->trdLoggerPeriodMs, 500);
    EXPECT_EQ(service()->trdLoggerEventLogFilesSizeKb, 1);
    EXPECT_EQ(service()->trdReinitPending, 0);
    EXPECT_EQ(service()->trdLoadedFromLogFiles, 1);
}

TEST_F(TrendConfig, TheImportsCommittedFileLoadsEveryRow) {
    writeConfig("TrdCfg.csv", srvtest::readFile(VARN_CDS_FIXTURES "TrdCfg.csv"));
    EXPECT_EQ(loadConfiguration(), 0);
    // ASSERT rather than EXPECT, because the loop dereferences trend(nr) and must not run on a
    // list that came out shorter.
    ASSERT_EQ(service()->trdNbrOfTrends, 3);
    for (int nr = 1; nr <= 3; ++nr) {
        ASSERT_NE(trend(nr), nullptr) << nr;
        EXPECT_EQ(std::string(trend(nr)->trdPPOName), "PLC_PRG.T" + std::to_string(nr));
    }
}

// One row of the table: a configuration file, the configuration's result,
// and the list answers it gives.
struct ConfigRow {
    // Printed with a failed expectation, since all rows share the same few check lines.
    const char *what;
    const char *file;
    std::string content;
    // 0 for a loaded file, -1211 for a CSV that does not parse, -1214 for a trend the registration
    // refuses.
    int result;
    std::string kind1;
    std::string kind4; // empty: not compared
};

// Where a CSV fails decides what is left. With the bad row count X the list name is still blank
// although TL1 was already read, so the header takes effect only after the count. With a bad
// second row, TL1 and a:x from the first row stay listed, but the count is -1.
TEST_F(TrendConfig, RowsOfTheConfigurationTable) {
    // Values out of range are clamped, not refused: size 150 becomes 100, 0 files become 1 and
    // 20000 become 10000. A repeated number replaces the earlier trend, so two rows numbered 3
    // count as one. The list is not in file order or numeric order: 10 stands before 2. XML is
    // more lenient than CSV: a trend with no number or number 0 is skipped and the result stays 0.
    const std::vector<ConfigRow> rows = {
        {"row count X", "TrdCfg.csv", "TRDCFG\n2\nTL1\n50;1;1;\nX\n3;0;0;1;2;obrix:OTF.TT\n", -1211,
         "1.11.2001; ;1024;-1;", "0\n2.04.0001; ;-1;1;1024;0;\nEnd\n"},
        {"size 150", "TrdCfg.csv", "TRDCFG\n2\nTL1\n50;150;1;\n1\n3;0;0;1;2;obrix:OTF.TT\n", 0,
         "1.11.2001;TL1;1024;1;obrix:OTF.TT;",
         "0\n2.04.0001;TL1;1;100;1024;0;\n3;obrix:OTF.TT; ;0;0;2; ; ;1;0;0;100;0;\nEnd\n"},
        {"files 0 and 20000", "TrdCfg.csv", "TRDCFG\n2\nTL1\n50;1;1;\n2\n3;0;0;1;0;a:x\n4;0;0;1;20000;a:y\n", 0,
         "1.11.2001;TL1;1024;2;a:x;a:y;",
         "0\n2.04.0001;TL1;2;1;1024;0;\n3;a:x; ;0;0;1; ; ;1;0;0;100;0;\n4;a:y; ;0;0;10000; ; ;1;0;0;100;0;\nEnd\n"},
        {"trend number 0 in row 2", "TrdCfg.csv", "TRDCFG\n2\nTL1\n50;1;1;\n2\n3;0;0;1;2;a:x\n0;0;0;1;2;a:y\n",
         -1214, "1.11.2001;TL1;1024;-1;a:x;", ""},
        {"two rows numbered 3", "TrdCfg.csv", "TRDCFG\n2\nTL1\n50;1;1;\n2\n3;0;0;1;2;a:x\n3;1;1;2;4;a:y\n", 0,
         "1.11.2001;TL1;1024;1;a:y;", "0\n2.04.0001;TL1;1;1;1024;0;\n3;a:y; ;1;1;4; ; ;1;0;0;100;0;\nEnd\n"},
        {"2 and 10: 10 first", "TrdCfg.csv", "TRDCFG\n2\nTL1\n50;1;1;\n2\n2;0;0;1;1;a:two\n10;0;0;1;1;a:ten\n", 0,
         "1.11.2001;TL1;1024;2;a:ten;a:two;", ""},
        {"version 1 period 50", "TrdCfg.csv", "TRDCFG\n1\nTL1\n50\n1\n3;0;0;1;2;a:x\n", 0,
         "1.11.2001;TL1;1024;1;a:x;", "0\n2.04.0001;TL1;1;1;1024;0;\n3;a:x; ;0;0;2; ; ;1;0;0;100;0;\nEnd\n"},
        {"letters in a row", "TrdCfg.csv", "TRDCFG\n2\nTL1\n50;1;1;\n2\n3;0;0;1;2;a:x\nfour;0;0;1;2;a:y\n", -1211,
         "1.11.2001;TL1;1024;-1;a:x;", ""},
        {"not TRDCFG", "TrdCfg.csv", "TRDCFX\n2\nTL1\n50;1;1;\n1\n3;0;0;1;2;a:x\n", -1211, "1.11.2001; ;1024;-1;",
         ""},
        {"empty file", "TrdCfg.csv", "", -1211, "1.11.2001; ;1024;-1;", ""},
        {"XML root trd", "trdCfg2.xml",
         "<trd><trds_list><trend><no>3</no><ppo_name>a:x</ppo_name></trend></trds_list></trd>", 0,
         "1.11.2001; ;1024;0;", "0\n2.04.0001; ;0;1;1024;0;\nEnd\n"},
        {"XML: no number, number 0, then 5", "trdCfg2.xml",
         xmlWith("<trd_listname>XL</trd_listname>\n<trds_list>\n" + xmlTrend("<ppo_name>a:none</ppo_name>") +
                 xmlTrend("<no>0</no><ppo_name>a:zero</ppo_name>") + xmlTrend("<no>5</no><ppo_name>a:five</ppo_name>") +
                 "</trds_list>\n"),
         0, "1.11.2001;XL;1024;1;a:five;", ""},
        // Broken markup: what was read before it counts.
        {"XML ending inside a tag", "trdCfg2.xml",
         "<root><trd><trds_list><trend><no>3</no><ppo_name>a:x</ppo_name></trend><trend", 0,
         "1.11.2001;TRDLIST0;1024;1;a:x;", ""},
        {"XML of stray brackets", "trdCfg2.xml", "<root><<trd>><trd><</trds_list><trds_list>><trend><no>4</no></trend>", 0,
         "1.11.2001;TRDLIST0;1024;1; ;", ""},
    };
    for (const ConfigRow &row : rows) {
        // Each row needs its own clean start, because SetUp ran only once for the whole table.
        reset();
        writeConfig(row.file, row.content);
        EXPECT_EQ(loadConfiguration(), row.result) << row.what;
        EXPECT_EQ(list1(), row.kind1) << row.what;
        if (!row.kind4.empty()) {
            EXPECT_EQ(list4(), row.kind4) << row.what;
        }
    }
}

// A failed load leaves trdReinitPending at 1, and that flag makes the next logger cycle try again.
// Once a load succeeds the flag drops to 0 and the list is in use, with no restart and no explicit
// load call.
TEST_F(TrendConfig, FailingConfigurationIsReadAgainInEveryCycle) {
    writeConfig("TrdCfg.csv", "TRDCFG\n2\nTL1\n50;1;1;\nX\n");
    setValue("obrix:OTF.TT", "1");
    for (int i = 0; i < 3; ++i) {
        TR_loggerCycle();
        EXPECT_EQ(service()->trdReinitPending, 1);
    }
    // One message per cycle proves that the file was really read three times. Number 7 is the
    // failure at the row count; a bad trend row reports number 8, as a later test shows.
    EXPECT_EQ(count(logText(), "Parsing error 7 in TrdInitFromTrdCfg1File"), 3u);
    // Mended in place: the next cycle takes it.
    writeConfig("TrdCfg.csv", kCsv);
    // No reset and no loadConfiguration here: the cycle itself has to pick up the changed file.
    TR_loggerCycle();
    EXPECT_EQ(service()->trdReinitPending, 0);
    EXPECT_EQ(list1(), "1.11.2001;TL1;1024;1;obrix:OTF.TT;");
}

// A missing configuration is not a failure. The pending flag is cleared in the first cycle, so
// there is no retry as with a broken file, and the count is 0 instead of -1.
TEST_F(TrendConfig, NeitherFileGivesAnEmptyListAtOnce) {
    TR_loggerCycle();
    EXPECT_EQ(service()->trdReinitPending, 0);
    EXPECT_EQ(list1(), "1.11.2001; ;1024;0;");
}

TEST_F(TrendConfig, XmlIsPreferredOverCsv) {
    writeConfig("TrdCfg.csv", kCsv);
    writeConfig("trdCfg2.xml", xmlWith("<trd_listname>FromXml</trd_listname>\n<trds_list>\n" +
                                       xmlTrend("<no>7</no><ppo_name>a:seven</ppo_name>") + "</trds_list>\n"));
    EXPECT_EQ(loadConfiguration(), 0);
    // The count of 1 shows that the two files are not merged: the CSV's trend 3 is absent, and so
    // is its list name.
    EXPECT_EQ(list1(), "1.11.2001;FromXml;1024;1;a:seven;");
}

// Covers three rules of the XML reading besides the plain fields. A tag counts only in its own
// section, so trdlist_name inside the harvest section must not touch the list name. Settings after
// trds_list are ignored, so L and weekly survive Late and DAILY. A number that does not parse
// leaves the default in place.
TEST_F(TrendConfig, XmlFieldsSectionsAndDefaults) {
    writeConfig("trdCfg2.xml",
                xmlWith("<version>3</version><descriptor>d</descriptor>\n"
                        "<trd_listname>L</trd_listname><logger_period_ms>250</logger_period_ms>\n"
                        "<evtlogfiles_size_kb>7</evtlogfiles_size_kb><logger_mode>2</logger_mode>\n"
                        "<logger_trigger_ppo_name>obrix:OTF.TRIG</logger_trigger_ppo_name>\n"
                        "<trd_archive><periodStr>weekly</periodStr><fixe_file_name>P_</fixe_file_name>"
                        "<file_max_size_kb>500</file_max_size_kb></trd_archive>\n"
                        "<trd_start_stop><trigger_ppo_name>obrix:OTF.RUN</trigger_ppo_name>"
                        "<stop_delay_s>30</stop_delay_s></trd_start_stop>\n"
                        "<extern_trdslist_harvest><driver_trdlist_harvest_list><driver_trdlist_harvest>"
                        "<trdlist_name>NotMe</trdlist_name><trds_nbr_offset>9</trds_nbr_offset>"
                        "</driver_trdlist_harvest></driver_trdlist_harvest_list></extern_trdslist_harvest>\n"
                        "<extern_trdslist_mergecfg><driver_trdlist_mergecfg_list><driver_trdlist_mergecfg>"
                        "<driver_name>d</driver_name></driver_trdlist_mergecfg></driver_trdlist_mergecfg_list>"
                        "</extern_trdslist_mergecfg>\n"
                        "<trds_list>\n" +
                        xmlTrend("<no>4</no><AKS_text>Boiler</AKS_text><buffer_type>1</buffer_type>"
                                 "<nbr_logfiles>3</nbr_logfiles><trigger_type>1</trigger_type>"
                                 "<trigger_value>2.5</trigger_value><ppo_name>obrix:OTF.T4</ppo_name>"
                                 "<ppo_format>%.1f</ppo_format><ppo_unit>degC</ppo_unit>"
                                 "<ppo_scale_factor>0.5</ppo_scale_factor><ppo_scale_offset>-3</ppo_scale_offset>"
                                 "<trd_min>-10</trd_min><trd_max>250</trd_max><trd_color>16711680</trd_color>") +
                        // Numbers that do not read keep their defaults.
                        xmlTrend("<no>6</no><ppo_name>obrix:OTF.T6</ppo_name><trd_max>lots</trd_max>"
                                 "<trigger_type>abc</trigger_type><nbr_logfiles>x</nbr_logfiles>") +
                        "</trds_list>\n"
                        // After the list: no effect.
                        "<trd_archive><periodStr>DAILY</periodStr></trd_archive>\n"
                        "<trd_listname>Late</trd_listname>\n"));
    EXPECT_EQ(loadConfiguration(), 0);
    const TrendingService *s = service();
    EXPECT_STREQ(s->trdListName, "L");
    EXPECT_EQ(s->trdLoggerPeriodMs, 250);
    EXPECT_EQ(s->trdLoggerEventLogFilesSizeKb, 7);
    EXPECT_EQ(s->trdLoggerMode, 2);
    EXPECT_STREQ(s->trdLoggerTriggerPPOName, "obrix:OTF.TRIG");
    EXPECT_STREQ(s->trdArchivePeriodStr, "weekly");
    EXPECT_STREQ(s->trdArchiveFixedFileName, "P_");
    // The file asks for 500; the archive file size is capped at 100, the same limit the event log
    // size has.
    EXPECT_EQ(s->trdLoggerLogArchiveFileSizeKB, 100);
    EXPECT_STREQ(s->trdStartStopPPOName, "obrix:OTF.RUN");
    EXPECT_EQ(s->trdStopDelayS, 30);
    // Trend 4 shows its XML values in place; its trigger value 2.5 is not part of this answer.
    // Trend 6 falls back three times: trigger type abc gives 0, the file count x gives 1, and the
    // maximum "lots" gives 100.
    EXPECT_EQ(list4(), "0\n2.04.0001;L;2;7;1024;0;\n"
                       "4;obrix:OTF.T4;Boiler;1;1;3;%.1f;degC;0.5;-3;-10;250;16711680;\n"
                       "6;obrix:OTF.T6; ;0;0;1; ; ;1;0;0;100;0;\nEnd\n");
}

// The two defaults are independent of any CSV: 500 ms for the period and TRDLIST0 for the name.
// The name default applies once a trds_list is read; without one the table above expects a blank
// name.
TEST_F(TrendConfig, XmlWithoutPeriodKeepsTheDefaultPeriod) {
    writeConfig("trdCfg2.xml", xmlWith("<trds_list>" + xmlTrend("<no>1</no><ppo_name>a:x</ppo_name>") + "</trds_list>"));
    EXPECT_EQ(loadConfiguration(), 0);
    EXPECT_EQ(service()->trdLoggerPeriodMs, 500);
    EXPECT_STREQ(service()->trdListName, "TRDLIST0");
}

TEST_F(TrendConfig, TheTwoHundredFiftyFirstNewNumberIsRefused) {
    TrendingService *s = service();
    for (int nr = 1; nr <= 250; ++nr)
        ASSERT_EQ(registerTrend(s, "a:x", 0, 0, 1, nr, "", "", "", 0, 1.0f, 1.0f, 0.0f, 0.0f, 100.0f), 0) << nr;
    // The limit counts distinct trend numbers, and the refusal has the same code as an invalid
    // number, -1214. Only the log text tells the two apart.
    EXPECT_EQ(registerTrend(s, "a:x", 0, 0, 1, 251, "", "", "", 0, 1.0f, 1.0f, 0.0f, 0.0f, 100.0f), -1214);
    // A number already registered is replaced, not refused.
    EXPECT_EQ(registerTrend(s, "a:y", 0, 0, 1, 250, "", "", "", 0, 1.0f, 1.0f, 0.0f, 0.0f, 100.0f), 0);
    // Still 250: the refused 251 added nothing and the second registration of 250 took the place
    // of the first.
    EXPECT_EQ(s->trdNbrOfTrends, 250);
    EXPECT_NE(logText().find("trend List config size greater as Max Allowed[250] so trend config not registred"),
              std::string::npos);
    // The setting gives another limit; 0 means 250.
    reset();
    // From here on s is used again although it was fetched before the reset, so reset() must keep
    // the service object at the same address.
    app.trend_array_size = 2;
    EXPECT_EQ(registerTrend(s, "a:x", 0, 0, 1, 1, "", "", "", 0, 1.0f, 1.0f, 0.0f, 0.0f, 100.0f), 0);
    EXPECT_EQ(registerTrend(s, "a:x", 0, 0, 1, 2, "", "", "", 0, 1.0f, 1.0f, 0.0f, 0.0f, 100.0f), 0);
    EXPECT_EQ(registerTrend(s, "a:x", 0, 0, 1, 3, "", "", "", 0, 1.0f, 1.0f, 0.0f, 0.0f, 100.0f), -1214);
    // Put back by hand so that a limit of 2 does not reach later tests. The checks above are
    // EXPECTs, which do not leave the test on failure, so this line is still reached.
    app.trend_array_size = 250;
}

// Each kind of bad argument has its own code: -1214 for a trend number below 1, -1204 for a null
// PPO name, -1213 for a null service when registering a trend, -1212 when registering the list
// name, and -1210 for the initialisation and both file readers.
TEST_F(TrendConfig, RegistrationRefusals) {
    TrendingService *s = service();
    EXPECT_EQ(registerTrend(s, "a:x", 0, 0, 1, 0, "", "", "", 0, 1.0f, 1.0f, 0.0f, 0.0f, 100.0f), -1214);
    EXPECT_EQ(registerTrend(s, "a:x", 0, 0, 1, -5, "", "", "", 0, 1.0f, 1.0f, 0.0f, 0.0f, 100.0f), -1214);
    EXPECT_EQ(registerTrend(s, nullptr, 0, 0, 1, 3, "", "", "", 0, 1.0f, 1.0f, 0.0f, 0.0f, 100.0f), -1204);
    EXPECT_EQ(registerTrend(nullptr, "a:x", 0, 0, 1, 3, "", "", "", 0, 1.0f, 1.0f, 0.0f, 0.0f, 100.0f), -1213);
    EXPECT_EQ(registerTrendListName(nullptr, "L", 500, 1, 1, 0, "", "", "", 0, "", 0), -1212);
    EXPECT_EQ(initMyTrendingPtr(0, nullptr), -1210);
    EXPECT_EQ(TrdInitFromTrdCfg1File(nullptr), -1210);
    EXPECT_EQ(TrdInitFromTrdCfg2File(nullptr), -1210);
    // A refusal must come before anything is stored, so the list is still empty after all the
    // calls above.
    EXPECT_EQ(s->trdNbrOfTrends, 0);
    const std::string log = logText();
    EXPECT_NE(log.find("TR-Error: trend List config trendRegTrdNr[0] lesser as Min Allowed[1] so trend config not "
                       "registred \n"),
              std::string::npos)
        << log;
}

// Trends can be found by number or by PPO name. When a second row with number 3 replaces the
// first, the old name must leave the name index as well, or a query for it would still reach a
// trend that now records something else.
TEST_F(TrendConfig, ReplacedTrendLeavesThePpoIndex) {
    writeConfig("TrdCfg.csv", "TRDCFG\n2\nTL1\n50;1;1;\n2\n3;0;0;1;2;obrix:OTF.OLD\n3;0;0;1;2;obrix:OTF.NEW\n");
    EXPECT_EQ(loadConfiguration(), 0);
    TrendQuery q = query(4);
    // No trend has number 99, so the lookup has to go by the PPO name.
    q.trendNr = 99;
    std::snprintf(q.ppoName, sizeof q.ppoName, "obrix:OTF.OLD");
    EXPECT_EQ(stateAnswer(q), "-1216");
    std::snprintf(q.ppoName, sizeof q.ppoName, "obrix:OTF.NEW");
    // 27 characters cover the part that identifies the trend: 2 for the result line, 10 for the
    // version, 2 for "3;" and 13 for the name. The state data behind it is left out of the
    // comparison.
    EXPECT_EQ(stateAnswer(q).substr(0, 27), "0\n2.04.0001;3;obrix:OTF.NEW");
}

TEST_F(TrendConfig, FilterOfTheKind4ListAnswer) {
    writeConfig("TrdCfg.csv", "TRDCFG\n2\nTL1\n50;1;1;\n4\n1;0;0;1;1;Tank.Level\n2;0;0;1;1;Pump.Speed\n"
                              "3;0;0;1;1;Tank.Temp\n4;0;0;1;1;MyTank.Level\n");
    EXPECT_EQ(loadConfiguration(), 0);
    TrendQuery q = query(4);
    q.fPPONameType = 2;
    std::snprintf(q.ppoName, sizeof q.ppoName, "Tank.");
    // The count in the header is that of the trends that pass, 2 here, and not the 4 that are
    // configured.
    EXPECT_EQ(listAnswer(q), "0\n2.04.0001;TL1;2;1;1024;0;\n1;Tank.Level; ;0;0;1; ; ;1;0;0;100;0;\n"
                             "3;Tank.Temp; ;0;0;1; ; ;1;0;0;100;0;\nEnd\n");
    struct Row {
        int type;
        const char *text;
        std::vector<int> expected; // trend numbers that pass
    };
    // Types 1 to 4 compare the whole name, its beginning, its end, or any part of it. MyTank.Level
    // separates them: it fails the beginning "Tank." but passes the end ".Level" and the part
    // "Tank". The unknown type 9 lets nothing pass, while 0 and negative types switch the filter
    // off, whatever the text says.
    const Row rows[] = {{1, "Tank.Level", {1}},         {2, "Tank.", {1, 3}}, {3, ".Level", {1, 4}},
                        {4, "Tank", {1, 3, 4}},         {4, "", {1, 2, 3, 4}}, {9, "Tank", {}},
                        {0, "ignored", {1, 2, 3, 4}},  {-3, "ignored", {1, 2, 3, 4}}};
    for (const Row &row : rows) {
        q.fPPONameType = row.type;
        std::snprintf(q.ppoName, sizeof q.ppoName, "%s", row.text);
        std::vector<int> passed;
        for (int nr = 1; nr <= 4; ++nr)
            if (trendCfgMatchCGIAlrTrdQueryFilter(trend(nr)->trdPPOName, "", &q) == 1) passed.push_back(nr);
        EXPECT_EQ(passed, row.expected) << row.type << " " << row.text;
        // The counting function has to agree with the filter applied trend by trend, since the
        // list header announces its number before the lines follow.
        EXPECT_EQ(getNbrTrendsMatchingCGIAlrTrdQueryFilter(service(), &q), row.type > 0 ? row.expected.size() : 4u);
    }
    // The AKS filter; an unknown AKS filter type lets the trend pass.
    q.fPPONameType = 0;
    q.fAKSTxtType = 3;
    std::snprintf(q.aksText, sizeof q.aksText, "%s", std::string(63, 'k').c_str());
    // Type 3 compares the end: 10 x and 63 k end in the 63 k of the filter. The next call has a
    // text shorter than the filter, which must simply fail and not be compared from before its
    // start.
    EXPECT_EQ(trendCfgMatchCGIAlrTrdQueryFilter("p", (std::string(10, 'x') + std::string(63, 'k')).c_str(), &q), 1);
    EXPECT_EQ(trendCfgMatchCGIAlrTrdQueryFilter("p", "kkk", &q), 0);
    // The opposite of the PPO name filter, where the unknown type 9 rejects every trend.
    q.fAKSTxtType = 7;
    EXPECT_EQ(trendCfgMatchCGIAlrTrdQueryFilter("p", "", &q), 1);
}

TEST_F(TrendConfig, OverlongAndMalformedInputIsCutNeverOverrun) {
    const std::string longName(600, 'N');
    const std::string longLine(10000, 'L');
    // Names of 600 and lines of 10,000 characters are cut to 255; the
    // reading goes on with the next line.
    writeConfig("TrdCfg.csv", "TRDCFG\n2\n" + longName + "\n50;1;1;\n2\n3;0;0;1;2;" + longName + "\n4;0;0;1;2;" +
                                  longLine + "\n");
    EXPECT_EQ(loadConfiguration(), 0);
    EXPECT_EQ(std::string(service()->trdListName), std::string(255, 'N'));
    ASSERT_NE(trend(3), nullptr);
    ASSERT_NE(trend(4), nullptr);
    EXPECT_EQ(std::string(trend(3)->trdPPOName), std::string(255, 'N'));
    EXPECT_EQ(std::string(trend(4)->trdPPOName), std::string(255, 'L'));
    reset();
    writeConfig("TrdCfg.csv", "TRDCFG\n2\n" + longLine + "\n50;1;1;\n1\n" + longLine + "\n");
    // The over-long list name is cut and accepted; it is the trend row of 10,000 letters that
    // fails, because it has no number to read. Hence error 8 and not 7.
    EXPECT_EQ(loadConfiguration(), -1211);
    EXPECT_NE(logText().find("Parsing error 8 in TrdInitFromTrdCfg1File"), std::string::npos);
    // XML content beyond the scanner's buffer and a text field beyond its own.
    reset();
    writeConfig("trdCfg2.xml", xmlWith("<trd_listname>" + std::string(3000, 'X') + "</trd_listname><trds_list>" +
                                       xmlTrend("<no>3</no><ppo_name>" + std::string(2000, 'P') +
                                                "</ppo_name><AKS_text>" + std::string(500, 'A') +
                                                "</AKS_text><ppo_unit>" + std::string(100, 'U') + "</ppo_unit>") +
                                       "</trds_list>"));
    EXPECT_EQ(loadConfiguration(), 0);
    // Each text field is cut to its own length: 255 characters for list name and PPO name, 63 for
    // the AKS text, 23 for the unit. The 3000 characters of the list name must not swallow the
    // tags that follow, or trend 3 would be missing.
    EXPECT_EQ(std::string(service()->trdListName), std::string(255, 'X'));
    EXPECT_EQ(std::string(trend(3)->trdPPOName), std::string(255, 'P'));
    EXPECT_EQ(std::string(trend(3)->trdAKSText), std::string(63, 'A'));
    EXPECT_EQ(std::string(trend(3)->trdUnit), std::string(23, 'U'));
    // Numbers far out of range are kept within 32 bits.
    reset();
    writeConfig("TrdCfg.csv", "TRDCFG\n2\nTL1\n99999999999;0x7fffffff;1;\n1\n3;0;0;1e40;99999999999;a:x\n");
    EXPECT_EQ(loadConfiguration(), 0);
    // The huge values end at the ordinary limits, 100 KB and 10000 files, just as 150 and 20000 do
    // in the table. A value that wrapped to a negative or small number would miss them.
    EXPECT_EQ(service()->trdLoggerEventLogFilesSizeKb, 100);
    EXPECT_EQ(trend(3)->trdNbrOfLogFiles, 10000u);
}

// The PPO name is the last field of its row with no semicolon behind it, so an unstripped carriage
// return would become part of the name and no longer match the PPO.
TEST_F(TrendConfig, CarriageReturnsOfAWindowsFileAreNoPartOfNames) {
    writeConfig("TrdCfg.csv", "TRDCFG\r\n2\r\nTL1\r\n50;1;1;\r\n1\r\n3;0;0;1;2;obrix:OTF.TT\r\n");
    EXPECT_EQ(loadConfiguration(), 0);
    EXPECT_EQ(list1(), "1.11.2001;TL1;1024;1;obrix:OTF.TT;");
}

// Uses no fixture, hence no reset. By default the logs lie in TrdLogs with Archiv beside it; a
// custom folder takes the log files directly and has Archiv inside it.
TEST(TrendFolders, DefaultAndCustomFolders) {
    const World &w = world();
    EXPECT_TRUE(std::filesystem::is_directory(w.logs));
    EXPECT_TRUE(std::filesystem::is_directory(w.archive));
    EXPECT_EQ(std::string(TM_getTrendLoggerStartFilename()), w.hmi + "/KorvidAlrTrd/TrdLogs/TrdLogTR");
    EXPECT_EQ(std::string(TM_getTrendLoggerArchiveFolderPath()), w.hmi + "/KorvidAlrTrd/Archiv");

    srvtest::TempDir custom;
    const std::string g = custom.path() + "/deep/G";
    // Neither deep nor G exists yet, so the call has to create the whole chain of folders down to
    // Archiv.
    TM_initTrending(g.c_str());
    EXPECT_EQ(std::string(TM_getTrendLoggerStartFilename()), g + "/TrdLogTR");
    EXPECT_EQ(std::string(TM_getTrendLoggerArchiveFolderPath()), g + "/Archiv");
    EXPECT_TRUE(std::filesystem::is_directory(g + "/Archiv"));
    char name[300];
    // The name is the start filename followed by trend number, underscore, file number and .trd; 1
    // is returned when it could be built.
    EXPECT_EQ(TR_logFileName(3, 1, name, sizeof name), 1);
    EXPECT_EQ(std::string(name), g + "/TrdLogTR3_1.trd");
    // A folder whose file names would not fit names no files.
    const std::string tooLong = custom.path() + "/" + std::string(255 - custom.path().size(), 'f');
    TM_initTrending(tooLong.c_str());
    EXPECT_EQ(TR_logFileName(3, 1, name, sizeof name), 0);
    // The folder setting outlives this test, so it is returned to the default before the temporary
    // folder goes out of scope.
    TM_initTrending("");
    EXPECT_EQ(std::string(TM_getTrendLoggerStartFilename()), w.hmi + "/KorvidAlrTrd/TrdLogs/TrdLogTR");
}
