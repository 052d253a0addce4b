// The alarm configuration: AlrCfg.csv of every version, alrcfg2.xml, the
// choice between them and the limits of the event log ring.
#include "server/alarmtrend/alarm_test_util.h"

#include "server/core/dwebserv.h"
#include "server/server_test_util.h"

#include <gtest/gtest.h>

#include <string>

using namespace alrtest;

namespace {

// Plain copies of the two limits, which a test can compare after the manager's lock is released.
// The index counts from 0, so 20 files give a highest index of 19.
struct Ring {
    int highestIndex;
    int maxSizeKb;
};

Ring ring() {
    AlarmingEventLogFilesMgr *m = getNLockMyAlarmingEventLogFilesMgrPtr();
    Ring r{m->highestIndex, m->maxSizeKb};
    unLockMyAlarmingEventLogFilesMgrPtr();
    return r;
}

class Config : public ::testing::Test {
  protected:
    void SetUp() override { reset(); }
};

TEST_F(Config, CsvVersionsOneAndTwo) {
    // The settings line of version 1 has no field for the file size, and 1 KB is used. Version 2
    // gives it as the third field, 100 in the second half of this test.
    writeConfig("AlrCfg.csv", "ALRCFG\n1\nList1\n20;50;\n0\n");
    EXPECT_EQ(loadConfiguration(), 0);
    EXPECT_EQ(ring().highestIndex, 19);
    EXPECT_EQ(ring().maxSizeKb, 1);
    EXPECT_EQ(service()->loggerPeriodMs, 500);
    EXPECT_STREQ(service()->alrListName, "List1");
    EXPECT_EQ(service()->reinitPending, 0);

    // Loaded over the first configuration without a reset in between: the new name and size must
    // replace the old ones. The spaces before the list name are dropped.
    writeConfig("AlrCfg.csv", "ALRCFG\n2\n  TestList\n20;50;100;1;\n1\n7;1;80.5;75;Drv1:Temp;more;text\n");
    EXPECT_EQ(loadConfiguration(), 0);
    EXPECT_EQ(ring().highestIndex, 19);
    EXPECT_EQ(ring().maxSizeKb, 100);
    EXPECT_EQ(service()->loggerPeriodMs, 500);
    EXPECT_STREQ(service()->alrListName, "TestList");
    ASSERT_EQ(service()->nbrOfAlrTypes, 1);
    const AlarmTypeDef *d = definition(7);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->compareType, 1);
    EXPECT_FLOAT_EQ(d->goOnValue, 80.5f);
    EXPECT_FLOAT_EQ(d->goOffValue, 75.0f);
    // The point name is the fifth field. What follows it in the row is not read into the
    // definition, so the text stays empty and the groups and prio stay at -1.
    EXPECT_STREQ(d->ppoName, "Drv1:Temp");
    EXPECT_STREQ(d->alarmText, "");
    EXPECT_EQ(d->group, -1);
    EXPECT_EQ(d->prio, -1);
    EXPECT_EQ(d->group10, -1);
    EXPECT_EQ(d->lastEventCode, -1);
}

TEST_F(Config, CsvVersionFiveAsTheImportWritesIt) {
    // Version 5 has two more lines between the settings and the row count, the second being the
    // name of a text file. Both must be passed over before the 2 is read as the count. The last
    // row has no line end and still counts.
    writeConfig("AlrCfg.csv", "ALRCFG\n5\nALRLIST_CDS\n20;50;100;1;\n0;1;1;19200;8;0;1;0;\nAlarmText.csv\n2\n"
                              "1;3;0;0;PLC_PRG.Alm1\n2;3;0;0;PLC_PRG.Alm2");
    EXPECT_EQ(loadConfiguration(), 0);
    ASSERT_EQ(service()->nbrOfAlrTypes, 2);
    EXPECT_EQ(definition(1)->compareType, ALR_CMP_CODESYS);
    EXPECT_STREQ(definition(2)->ppoName, "PLC_PRG.Alm2");
}

TEST_F(Config, TheImportsCommittedFileLoadsEveryRow) {
    // The macro must be a string literal, because the file name is joined to it at compile time.
    writeConfig("AlrCfg.csv", srvtest::readFile(VARN_CDS_FIXTURES "AlrCfg.csv"));
    EXPECT_EQ(loadConfiguration(), 0);
    ASSERT_EQ(service()->nbrOfAlrTypes, 3);
    for (int row = 1; row <= 3; ++row) {
        EXPECT_EQ(definition(row)->compareType, ALR_CMP_CODESYS) << row;
        EXPECT_EQ(std::string(definition(row)->ppoName), "PLC_PRG.Alm" + std::to_string(row));
    }
}

TEST_F(Config, CsvRowEdges) {
    // The file has Windows line ends, an empty line between two rows, a row without a point name,
    // a space before the last row and no line end after it. None of these may lose a row or shift
    // its fields.
    writeConfig("AlrCfg.csv", "ALRCFG\r\n2\r\nL\r\n20;50;100;1;\r\n3\r\n1;4;1;0;\r\n\r\n2;1;0;0;Drv1:A\r\n 3;2;0x10;1e2;a b ;c");
    EXPECT_EQ(loadConfiguration(), 0);
    ASSERT_EQ(service()->nbrOfAlrTypes, 3);
    EXPECT_STREQ(definition(1)->ppoName, "");
    EXPECT_STREQ(definition(2)->ppoName, "Drv1:A");
    // The space at the end of a point name is kept.
    EXPECT_STREQ(definition(3)->ppoName, "a b ");
    // Numbers may be written in hex or with an exponent: 0x10 is 16 and 1e2 is 100.
    EXPECT_FLOAT_EQ(definition(3)->goOnValue, 16.0f);
    EXPECT_FLOAT_EQ(definition(3)->goOffValue, 100.0f);
}

TEST_F(Config, CsvFileCountLimits) {
    struct Row {
        const char *files;
        int highest;
        const char *line;
    };
    // The highest index is the file count minus one after the count is brought into 2 to 100000: 0
    // becomes 2 and gives index 1, 100001 becomes 100000 and gives 99999. The limits themselves
    // are accepted without a log line.
    const Row rows[] = {
        {"0", 1, "Alarm List config Nbr of events Log files (0) lesser as Min Allowed so replaced by MIN = 2 \n"},
        {"1", 1, "Alarm List config Nbr of events Log files (1) lesser as Min Allowed so replaced by MIN = 2 \n"},
        {"2", 1, nullptr},
        {"100000", 99999, nullptr},
        {"100001", 99999,
         "Alarm List config Nbr of events Log files (100001) greater as Max Allowed so replaced by MAX = 100000 \n"},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.files);
        reset();
        // The size is one above its limit in every row, so its correction is checked whatever
        // happens to the file count.
        writeConfig("AlrCfg.csv", std::string("ALRCFG\n2\nL\n") + r.files + ";50;100001;1;\n0\n");
        EXPECT_EQ(loadConfiguration(), 0);
        EXPECT_EQ(ring().highestIndex, r.highest);
        EXPECT_EQ(ring().maxSizeKb, 100000);
        std::string log = logText();
        if (r.line != nullptr) {
            EXPECT_NE(log.find(std::string("AL-Error: ") + r.line), std::string::npos) << log;
        }
        // Counts the part that the messages for too few and too many share, so a second message or
        // one for an accepted count would show.
        EXPECT_EQ(count(log, "Nbr of events Log files"), r.line != nullptr ? 1u : 0u);
        EXPECT_NE(log.find("AL-Error: Alarm List config events Log files SizeKb(100001) greater as Max Allowed so "
                           "replaced by MAX = 100000 \n"),
                  std::string::npos);
    }
}

TEST_F(Config, CsvErrorsAnswer1320WithTheirLine) {
    struct Row {
        const char *content;
        int error;
    };
    const std::string longLine(10000, 'x');
    // The text file name is 600 characters long. If its rest were taken for the next line, the row
    // count would fail with error 7; error 9 below shows that the count was read and its row was
    // missing.
    const std::string rows600 = "ALRCFG\n3\nL\n20;50;100;1;\n0;1;1;19200;8;0;1;0;\n" + std::string(600, 'L') + "\n1\n";
    // The number tells how far reading came: 1 no content, 2 first word, 3 and 4 version, 5 list
    // name, 6 settings, 7 row count, 9 a row. The first word must be in capitals. A file with
    // fewer rows than it promises is a row error too.
    const Row rows[] = {
        {"", 1},
        {"  \n\n", 1},
        {"ALRCFGX\n2\n", 2},
        {"alrcfg\n2\n", 2},
        {"ALRCFG\nX\n", 3},
        {"ALRCFG\n0\n", 4},
        {"ALRCFG\n2\n", 5},
        {"ALRCFG\n2\nL\n20;50;\n", 6},
        {"ALRCFG\n1\nL\n20\n", 6},
        {"ALRCFG\n3\nL\n20;50;100;1;\nX;1;\nA.csv\n0\n", 6},
        {"ALRCFG\n3\nL\n20;50;100;1;\n0;1;\n", 6},
        {"ALRCFG\n2\nL\n20;50;100;1;\nX\n", 7},
        {"ALRCFG\n2\nL\n20;50;100;1;\n", 7},
        {"ALRCFG\n2\nL\n20;50;100;1;\n2\n1;1;0;0;a\n", 9},
        {"ALRCFG\n2\nL\n20;50;100;1;\n1\n1;1;x;0;a\n", 9},
        {"ALRCFG\n2\nL\n20;50;100;1;\n1\nab;1;0;0;a\n", 9},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.content);
        reset();
        writeConfig("AlrCfg.csv", r.content);
        // The return value is the same for all these errors; the log line alone tells them apart.
        EXPECT_EQ(loadConfiguration(), -1320);
        // After a failed load the service stays marked as waiting for its configuration, whereas a
        // successful one sets this to 0.
        EXPECT_EQ(service()->reinitPending, 1);
        std::string line =
            "AL-Error: Parsing error" + std::to_string(r.error) + " in AlrInitFromAlrCfg1File \n";
        EXPECT_EQ(count(logText(), line), 1u) << logText();
    }
    // Long lines are cut where their field ends, the rest is skipped.
    reset();
    // Both long lines have 10000 characters and keep 255. The settings behind the first must still
    // be found, so its rest may not be read as another line.
    writeConfig("AlrCfg.csv", "ALRCFG\n2\n" + longLine + "\n20;50;100;1;\n1\n1;1;0;0;" + longLine + "\n");
    EXPECT_EQ(loadConfiguration(), 0);
    EXPECT_EQ(std::string(service()->alrListName), std::string(255, 'x'));
    EXPECT_EQ(std::string(definition(1)->ppoName), std::string(255, 'x'));
    reset();
    writeConfig("AlrCfg.csv", rows600);
    EXPECT_EQ(loadConfiguration(), -1320); // the promised row is missing
    EXPECT_EQ(count(logText(), "Parsing error9"), 1u);
}

TEST_F(Config, CsvStopsAtTheRefusedDefinition) {
    // 250 definitions are the most the service takes. The 251st row, type 250, is refused and the
    // load ends with -1322, but the rows before it stay in the list.
    std::string csv = "ALRCFG\n2\nL\n20;50;100;1;\n251\n";
    for (int i = 0; i < 251; ++i) csv += std::to_string(i) + ";1;0;0;x\n";
    writeConfig("AlrCfg.csv", csv);
    EXPECT_EQ(loadConfiguration(), -1322);
    EXPECT_EQ(service()->nbrOfAlrTypes, 250);
    EXPECT_EQ(service()->reinitPending, 1);
}

TEST_F(Config, CsvWithoutRunningManagerGivesError8) {
    writeConfig("AlrCfg.csv", "ALRCFG\n2\nL\n20;50;100;1;\n0\n");
    // Stands for a log files manager that is not running. The file itself is correct, yet its
    // limits cannot be registered, so the load fails with the same -1320 as a reading error.
    Handle_Of_AlrLogFilesMgrThread.store(0);
    EXPECT_EQ(loadConfiguration(), -1320);
    std::string log = logText();
    // The reason has to be logged before the error that follows from it.
    EXPECT_TRUE(log.find("Handle_Of_AlrLogFilesMgrThread NULL in registerAlarmList\n") <
                log.find("Parsing error8 in AlrInitFromAlrCfg1File \n"))
        << log;
}

TEST_F(Config, NoFileGivesAnEmptyList) {
    // Having neither file is not an error: the load succeeds with no alarms, and the service no
    // longer waits for a configuration.
    EXPECT_EQ(loadConfiguration(), 0);
    EXPECT_EQ(service()->nbrOfAlrTypes, 0);
    EXPECT_EQ(service()->reinitPending, 0);
}

// Besides complete alarms this holds a type with an attribute, an alarm without a type, one whose
// type is no number, an empty text element, and a second file count behind the list.
const char *const kXml =
    "<?xml version=\"1.0\"?>\n"
    "<root>\n"
    " <alr>\n"
    "  <version>2</version>\n"
    "  <alr_listname>Plant</alr_listname>\n"
    "  <logger_period_ms>250</logger_period_ms>\n"
    "  <evtlogfiles_nr>5</evtlogfiles_nr>\n"
    "  <evtlogfiles_size_kb>64</evtlogfiles_size_kb>\n"
    "  <alr_print><active>1</active><printer><port>3</port></printer></alr_print>\n"
    "  <alrs_list>\n"
    "   <alarm><type x=\"1\">7</type><compare_type>1</compare_type><ppo_name>obrix:OTF.T1</ppo_name>"
    "<go_on_value>80.5</go_on_value><go_off_value>75</go_off_value><group>1</group><group2>2</group2>"
    "<group3>3</group3><group4>4</group4><group10>10</group10><prio>9</prio><alarm_text>Tank high</alarm_text>"
    "</alarm>\n"
    "   <alarm><compare_type>1</compare_type><ppo_name>skipped</ppo_name></alarm>\n"
    "   <alarm><type>8</type><ppo_name>obrix:OTF.T2</ppo_name><alarm_text/></alarm>\n"
    "   <alarm><type>abc</type><ppo_name>not a number</ppo_name></alarm>\n"
    "   <alarm><type>9</type><compare_type>12</compare_type><ppo_name>drv:L</ppo_name></alarm>\n"
    "   <alarm><type>10</type><compare_type>2</compare_type><go_on_value>x</go_on_value></alarm>\n"
    "  </alrs_list>\n"
    "  <evtlogfiles_nr>50</evtlogfiles_nr>\n"
    " </alr>\n"
    "</root>\n";

TEST_F(Config, XmlAlarmsAndSettings) {
    writeConfig("alrcfg2.xml", kXml);
    EXPECT_EQ(loadConfiguration(), 0);
    EXPECT_EQ(service()->reinitPending, 0);
    EXPECT_STREQ(service()->alrListName, "Plant");
    EXPECT_EQ(service()->loggerPeriodMs, 250);
    // Five files give index 4. The later value 50 would give 49, but settings behind the alarm
    // list have no effect.
    EXPECT_EQ(ring().highestIndex, 4);
    EXPECT_EQ(ring().maxSizeKb, 64);
    // The remote alarm 9 has no driver "drv" to follow and is left out.
    ASSERT_EQ(service()->nbrOfAlrTypes, 3);
    const AlarmTypeDef *d = definition(7);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->compareType, 1);
    EXPECT_STREQ(d->ppoName, "obrix:OTF.T1");
    EXPECT_FLOAT_EQ(d->goOnValue, 80.5f);
    EXPECT_FLOAT_EQ(d->goOffValue, 75.0f);
    EXPECT_EQ(d->group, 1);
    EXPECT_EQ(d->group2, 2);
    EXPECT_EQ(d->group3, 3);
    EXPECT_EQ(d->group4, 4);
    EXPECT_EQ(d->group5, -1);
    EXPECT_EQ(d->group10, 10);
    EXPECT_EQ(d->prio, 9);
    EXPECT_STREQ(d->alarmText, "Tank high");
    // Without a compare_type the alarm is kept with 0.
    EXPECT_EQ(definition(8)->compareType, 0);
    EXPECT_STREQ(definition(8)->alarmText, "");
    EXPECT_EQ(definition(9), nullptr);
    // An unreadable number becomes 0 here and the alarm stays, whereas the same x in a CSV row
    // ends the load with error 9.
    EXPECT_FLOAT_EQ(definition(10)->goOnValue, 0.0f);
}

TEST_F(Config, XmlWinsOverCsv) {
    writeConfig("alrcfg2.xml", kXml);
    writeConfig("AlrCfg.csv", "ALRCFG\n2\nCsvList\n20;50;100;1;\n0\n");
    // Both files are correct, so the name Plant shows that the choice is made by the file and not
    // by a failed load.
    EXPECT_EQ(loadConfiguration(), 0);
    EXPECT_STREQ(service()->alrListName, "Plant");
}

TEST_F(Config, XmlEdges) {
    struct Row {
        const char *what;
        std::string xml;
        int result;
        int alarms;
        const char *listName;
        int period;
        int highest;
        int sizeKb;
    };
    // An alr element as the root is not recognised, and the values from the reset stay: period
    // 500, index 9, size -1. Below another root, missing settings get defaults: ALRLIST0, period
    // 0, two files of 1 KB. A document cut short keeps the alarms completed so far and still loads
    // with 0.
    const Row rows[] = {
        {"root alr defines nothing",
         "<alr><alrs_list><alarm><type>1</type><compare_type>1</compare_type></alarm></alrs_list></alr>", 0, 0, "",
         500, 9, -1},
        {"defaults", "<r><alr><alrs_list><alarm><type>1</type></alarm></alrs_list></alr></r>", 0, 1, "ALRLIST0", 0, 1,
         1},
        {"document cut inside an alarm", "<r><alr><alrs_list><alarm><type>1</type></alarm><alarm><type>2</type", 0,
         1, "ALRLIST0", 0, 1, 1},
        {"stray markup", "<r><alr><alrs_list>>> x <alarm><type>1</type></alarm>>></alrs_list></alr></r><", 0, 1,
         "ALRLIST0", 0, 1, 1},
        {"unknown container keeps known names", "<r><alr><x><alr_listname>In</alr_listname></x><alrs_list/></alr></r>",
         0, 0, "In", 0, 1, 1},
        {"settings after the list have no effect",
         "<r><alr><alrs_list></alrs_list><alr_listname>Late</alr_listname></alr></r>", 0, 0, "ALRLIST0", 0, 1, 1},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.what);
        // Starting afresh matters here, because the first row expects the values the reset left
        // behind.
        reset();
        writeConfig("alrcfg2.xml", r.xml);
        EXPECT_EQ(loadConfiguration(), r.result);
        EXPECT_EQ(service()->reinitPending, 0);
        EXPECT_EQ(service()->nbrOfAlrTypes, r.alarms);
        EXPECT_STREQ(service()->alrListName, r.listName);
        EXPECT_EQ(service()->loggerPeriodMs, r.period);
        EXPECT_EQ(ring().highestIndex, r.highest);
        EXPECT_EQ(ring().maxSizeKb, r.sizeKb);
    }
}

TEST_F(Config, XmlContentBeyond1023BytesIsCut) {
    std::string text(3000, 'T');
    // The point name follows the overlong text on purpose: after the cut the reader has to find
    // the closing tag again and go on with the next element.
    writeConfig("alrcfg2.xml", "<r><alr><alrs_list><alarm><type>1</type><alarm_text>" + text +
                                   "</alarm_text><ppo_name>\n obrix:OTF.A\n</ppo_name></alarm></alrs_list></alr></r>");
    EXPECT_EQ(loadConfiguration(), 0);
    ASSERT_NE(definition(1), nullptr);
    // The text is cut twice: first as element content, then to the 255 characters its field keeps.
    EXPECT_EQ(std::string(definition(1)->alarmText), std::string(255, 'T'));
    // Content keeps its trailing line break.
    EXPECT_STREQ(definition(1)->ppoName, "obrix:OTF.A\n");
    EXPECT_NE(logText().find("Content is too long"), std::string::npos);
}

TEST_F(Config, XmlGoesOnAfterARefusedAlarm) {
    std::string xml = "<r><alr><alrs_list>";
    // The types run from 0 to 251, two more than fit. Both are refused with a log line each and
    // the load still succeeds, whereas the CSV load stops at the first refusal with -1322.
    for (int i = 0; i < 252; ++i) xml += "<alarm><type>" + std::to_string(i) + "</type></alarm>";
    xml += "</alrs_list></alr></r>";
    writeConfig("alrcfg2.xml", xml);
    EXPECT_EQ(loadConfiguration(), 0);
    EXPECT_EQ(service()->nbrOfAlrTypes, 250);
    EXPECT_EQ(count(logText(), "more alarms types defined as Max Allowed"), 2u);
}

} // namespace
