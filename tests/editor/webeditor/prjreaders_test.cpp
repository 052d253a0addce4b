// The project list and configuration read back: over the writers' output
// and over hand-made files, with their limits, unknown elements, names that
// would leave the working folder, numbers and files cut short.
#include "common/lvwebeditor_api.h"
#include "common/stringcmp.h"
#include "editor/base/logger.h"
#include "editor/base/main.h"
#include "editor/editor_test_util.h"
#include "editor/runtime/container.h"
#include "editor/webeditor/webeditor_dataserv.h"
#include "editor/webeditor/webeditorprjcfgparser.h"
#include "editor/webeditor/webeditorprjlistparser.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

using lvltest::InFolder;
using srvtest::CaptureFd;
using srvtest::countOf;
using srvtest::writeFile;

namespace {

const std::string kHead = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\" ?>\n<!-- x -->\n";

// Each test works on the editor's global project list and configuration record, so SetUp empties
// both first. The list parser adds to the global list, while the configuration parser fills the
// record it is handed. The tests then look straight into those structures.
class LvlPrjReaders : public ::testing::Test {
  protected:
    void SetUp() override {
        std::memset(&Pevrix, 0, sizeof Pevrix);
        std::memset(webEditorPrjList, 0, sizeof webEditorPrjList);
        numberOfProjects = 0;
        // Minus one means that no project is open, since 0 would already be the first entry of the
        // list.
        currentPrjIndex = -1;
        clearWebEditorPrjCfg();
        lvltest::fakeRamDiskReset();
        webEditorDllInitInfo record = lvltest::fakeRecord();
        LVL_InitWebEditorCallBack(&record);
    }
    void TearDown() override {
        MessageBoxCO[0] = '\0';
        clearMessageNr();
    }
    // Reads the text as a list (adding to the list) or as a configuration
    // (into a cleared record); the reader's result.
    int readList(const std::string &text) { return readWith(text, true); }
    // The clearing decides what a test sees for a value that is missing or unreadable. Such a
    // field shows the default of a cleared record, for example 850 for prjw, and not what the
    // previous text left there.
    int readCfg(const std::string &text) {
        clearWebEditorPrjCfg();
        return readWith(text, false);
    }
    // Each call overwrites the same in.xml and opens it in binary mode, so that NUL, carriage
    // return and broken UTF-8 bytes reach the parser as they are. The helper closes the file
    // itself, so a parser has to leave it open.
    int readWith(const std::string &text, bool list) {
        writeFile("in.xml", text);
        FILE *file = std::fopen("in.xml", "rb");
        const int result = list ? parseWebEditorPrjListFile(file) : parseWebEditorPrjCfgFile(file, &currentWebEditorPrjCfg);
        std::fclose(file);
        return result;
    }
    InFolder folder_;
    lvltest::FakeClock clock_{1741334950};
};

// With outer set to false the WEBEDITOR_PRJLISTCFG pair is left out and webeditorprjs becomes the
// top element, a form the list reader has to accept as well.
std::string listOf(const std::string &projects, bool outer = true) {
    const std::string body = "\t<webeditorprjs>\n\t\t<version>1</version>\n\t\t<prjlist>\n" + projects +
                             "\t\t</prjlist>\n\t</webeditorprjs>\n";
    return kHead + (outer ? "<WEBEDITOR_PRJLISTCFG>\n" + body + "</WEBEDITOR_PRJLISTCFG>\n" : body);
}

// Both texts go in unescaped, so a caller that passes markup gets markup. Without a descriptor the
// element is still written, only empty.
std::string prj(const std::string &name, const std::string &descriptor = "") {
    return "<prj><name>" + name + "</name><descriptor>" + descriptor + "</descriptor></prj>\n";
}

std::string cfgOf(const std::string &inner, bool outer = true) {
    const std::string body = "<webeditorprj>" + inner + "</webeditorprj>\n";
    return kHead + (outer ? "<WEBEDITOR_PRJCFG>\n" + body + "</WEBEDITOR_PRJCFG>\n" : body);
}

// The value carries the position in the document and the index may run against it. For 25
// parameters with reversedIndex the first one has index 24 and value x_0, which lets a test tell
// whether the reader goes by order or by index.
std::string driverOf(const std::string &name, int params, bool reversedIndex = false) {
    std::string text = "<driver><version>3</version><name>" + name + "</name><type>4</type><paramslist>";
    for (int i = 0; i < params; ++i)
        text += "<param><index>" + std::to_string(reversedIndex ? params - 1 - i : i) + "</index><value>" + name +
                "_" + std::to_string(i) + "</value></param>";
    return text + "</paramslist></driver>";
}

// This compares raw bytes, including those behind the end of each string and any padding. Records
// with equal texts but different leftovers count as different, so both sides must start from a
// cleared record.
bool sameCfg(const WebEditorPrjCfg &a, const WebEditorPrjCfg &b) { return std::memcmp(&a, &b, sizeof a) == 0; }

} // namespace

TEST_F(LvlPrjReaders, ListWrittenReadsBack) {
    // The result is the number of projects after the call, not a success flag, which is why it
    // climbs from 1 to 4 here. The descriptors cover a null pointer, characters that need
    // escaping, two and three byte UTF-8 and a leading blank.
    ASSERT_EQ(addPrjToWebEditorPrjList("demo", nullptr), 1);
    ASSERT_EQ(addPrjToWebEditorPrjList("p_1", "a<b&c"), 2);
    ASSERT_EQ(addPrjToWebEditorPrjList("p-2.x", "\xC3\x84\xE2\x82\xAC"), 3);
    ASSERT_EQ(addPrjToWebEditorPrjList("p3", " lead"), 4);
    ASSERT_EQ(writeWebEditorPrjListFile("list.xml"), 1);
    WebEditorPrjEntry written[4];
    // The copy has to be taken before the list is zeroed. The count must go back to 0 together
    // with the entries, because the reader appends behind the entries that are already counted.
    std::memcpy(written, webEditorPrjList, sizeof written);
    std::memset(webEditorPrjList, 0, sizeof webEditorPrjList);
    numberOfProjects = 0;
    FILE *file = std::fopen("list.xml", "rb");
    EXPECT_EQ(parseWebEditorPrjListFile(file), 0);
    std::fclose(file);
    ASSERT_EQ(numberOfProjects, 4);
    for (int i = 0; i < 4; ++i) {
        EXPECT_STREQ(webEditorPrjList[i].name, written[i].name);
        EXPECT_STREQ(webEditorPrjList[i].descriptor, written[i].descriptor) << i;
    }
}

TEST_F(LvlPrjReaders, ListRowsAndLimits) {
    struct Row {
        const char *what;
        std::string text;
        std::vector<std::string> names;
        size_t refusals; // "refused name" lines
    };
    // Seventy projects are six more than the list holds. The first 64 in document order, p0 to
    // p63, have to stay and the rest is dropped without making the read fail.
    std::string seventy;
    for (int i = 0; i < 70; ++i) seventy += prj("p" + std::to_string(i));
    std::vector<std::string> first64;
    for (int i = 0; i < 64; ++i) first64.push_back("p" + std::to_string(i));
    // Tags match only in their exact spelling. In the row with other case, Prj, Name and a name
    // tag with an attribute give no name, so only w is left. A project without a name is skipped
    // and the one after it still counts.
    const Row rows[] = {
        {"70 projects", listOf(seventy), first64, 0},
        {"no name", listOf("<prj><descriptor>d</descriptor></prj>" + prj("b")), {"b"}, 0},
        {"other case and attributes",
         listOf("<Prj><name>x</name></Prj><prj><name x=\"1\">y</name></prj><prj><Name>z</Name><name>w</name></prj>"),
         {"w"},
         0},
        {"Version is no version", listOf("<Version>9</Version>" + prj("v")), {"v"}, 0},
        {"without the outer element", listOf(prj("o1") + prj("o2"), false), {"o1", "o2"}, 0},
        {"unknown elements keep their children", listOf("<group>" + prj("g") + "</group>"), {"g"}, 0},
        {"exact-case duplicates", listOf(prj("d") + prj("D") + prj("d")), {"d", "D"}, 0},
        {"names that are no file names",
         listOf(prj("../p") + prj(".p") + prj("a b") + prj(std::string(40, 'n')) + prj("a/b") + prj(std::string(39, 'n'))),
         {std::string(39, 'n')},
         5},
    };
    // The list is emptied for each row because readList adds to it. Names left from the row before
    // would shift the indexes and could turn new names into duplicates.
    for (const Row &row : rows) {
        std::memset(webEditorPrjList, 0, sizeof webEditorPrjList);
        numberOfProjects = 0;
        CaptureFd out(1);
        EXPECT_EQ(readList(row.text), 0) << row.what;
        const std::string printed = out.finish();
        // This has to be an ASSERT, since the loop below uses the expected size to index the list
        // that was read.
        ASSERT_EQ(numberOfProjects, static_cast<int>(row.names.size())) << row.what;
        for (size_t i = 0; i < row.names.size(); ++i) EXPECT_EQ(webEditorPrjList[i].name, row.names[i]) << row.what;
        // Five of the six names in the last row are refused: ../p, .p, the one with a blank, the
        // one of 40 characters and a/b. The name of 39 characters is the longest that passes.
        // Duplicates and surplus projects print no such line.
        EXPECT_EQ(countOf(printed, "addPrjToWebEditorPrjList refused name ["), row.refusals) << row.what << printed;
    }
    // A null file gives 0, the same result as a good read, so a caller cannot tell the two apart
    // by the return value.
    EXPECT_EQ(parseWebEditorPrjListFile(nullptr), 0);
}

TEST_F(LvlPrjReaders, ConfigurationWithEveryFieldReadsBackEqual) {
    // This is a reference to the global record. After the reading below, cfg therefore shows what
    // came from the file, while the separate copy in written keeps what was stored.
    WebEditorPrjCfg &cfg = currentWebEditorPrjCfg;
    cfg.version = 1;
    std::strcpy(cfg.username, "u");
    std::strcpy(cfg.userpwd, " s&<");
    std::strcpy(cfg.lvlib_rt_url, "http://10.1.2.3:8080/rt\tx");
    cfg.bgRed = 1;
    cfg.bgGreen = 2;
    cfg.bgBlue = 3;
    cfg.prjw = 640;
    cfg.prjh = 480;
    cfg.period = 500;
    // A scadacfg element is enough for the reader to set this name, as the drivers row of
    // ConfigurationRowsAndLimits shows. The record holds the same name here, because the byte
    // comparison at the end covers this field too.
    std::strcpy(cfg.scada.fileName, "VarnCfg.csv");
    cfg.scada.version = 2;
    cfg.scada.logger_period_10ms = 25;
    cfg.scada.nrOfDrivers = 10;
    // The loops fill the record to its limits of 10 drivers with 20 parameters each and 64 pages,
    // so an off-by-one in the writer or the reader loses the last entry.
    for (int d = 0; d < 10; ++d) {
        WebEditorDriverCfg &driver = cfg.scada.drivers[d];
        driver.version = d + 1;
        std::snprintf(driver.name, sizeof driver.name, "drv%d", d);
        driver.type = 100 + d;
        driver.nrOfParams = 20;
        // Four digits and 59 letters make 63 characters. The digits name driver and parameter, so
        // a value that lands in the wrong slot is noticed. The temporary string lives until the
        // end of the statement, which is long enough for snprintf.
        for (int p = 0; p < 20; ++p) std::snprintf(driver.params[p], sizeof driver.params[p], "%02d%02d%s", d, p, std::string(59, 'q').c_str());
    }
    for (int i = 0; i < 64; ++i) std::snprintf(cfg.files[i], sizeof cfg.files[i], "view%d.vad", i);
    cfg.nrOfFiles = 64;
    const WebEditorPrjCfg written = cfg;
    // This checks the test data itself: had snprintf cut the text, the comparison would no longer
    // cover a parameter of the intended length.
    ASSERT_EQ(std::strlen(written.scada.drivers[9].params[19]), 63u);
    ASSERT_EQ(writeWebEditorPrjCfgFile("c.xml"), 1);
    clearWebEditorPrjCfg();
    FILE *file = std::fopen("c.xml", "rb");
    EXPECT_EQ(parseWebEditorPrjCfgFile(file, &currentWebEditorPrjCfg), 0);
    std::fclose(file);
    EXPECT_STREQ(cfg.userpwd, " s&<") << "a leading blank survives";
    EXPECT_TRUE(sameCfg(cfg, written));

    // A record that is not the current one takes the fields too.
    WebEditorPrjCfg other{};
    file = std::fopen("c.xml", "rb");
    EXPECT_EQ(parseWebEditorPrjCfgFile(file, &other), 0);
    std::fclose(file);
    EXPECT_EQ(other.scada.nrOfDrivers, 10);
    EXPECT_STREQ(other.username, "u");
    EXPECT_EQ(other.nrOfFiles, 64);
    EXPECT_STREQ(other.files[63], "view63.vad");
}

// Texts that the scanner would change on their way back: leading blanks
// and control characters, values that escape to five times their length,
// broken UTF-8 (read once, it then stays as read) and UTF-8 cut inside a
// character.
TEST_F(LvlPrjReaders, TextsComeBackAsTheyWereStored) {
    // The record is cleared before the text is stored and again before the file is read, so the
    // result can only come from the file. It is returned as a copy, because the next call clears
    // the field again.
    const auto roundTrip = [this](const std::string &stored) {
        clearWebEditorPrjCfg();
        safe_strncpy(currentWebEditorPrjCfg.userpwd, stored.c_str(), sizeof currentWebEditorPrjCfg.userpwd);
        EXPECT_EQ(writeWebEditorPrjCfgFile("c.xml"), 1);
        clearWebEditorPrjCfg();
        FILE *file = std::fopen("c.xml", "rb");
        EXPECT_EQ(parseWebEditorPrjCfgFile(file, &currentWebEditorPrjCfg), 0);
        std::fclose(file);
        return std::string(currentWebEditorPrjCfg.userpwd);
    };
    // The 255 characters fill the password field. Ampersands written as five characters each take
    // 1275 bytes in the file, so a reader that cut before unescaping would lose most of them. The
    // form feed literal is split because the hex escape would otherwise swallow the letter f.
    for (const std::string &text :
         {std::string(" s&<"), std::string("\t\ttab"), std::string("\x0C\x0C\x0C" "form"), std::string("\n\rx"),
          std::string(255, '&'), std::string(255, '<'), std::string("\xE2\x82\xAC\xF0\x9F\x98\x80")})
        EXPECT_EQ(roundTrip(text), text) << lvltest::hexOf(text);
    // The first pass may change the broken bytes, so its result is not compared with the input.
    // The second pass must change nothing, otherwise a stored text would drift with each load and
    // save.
    const std::string once = roundTrip("a\xD8\xC3\xD0\x8B\xC1z");
    EXPECT_EQ(roundTrip(once), once) << lvltest::hexOf(once);

    // The field holds 255 bytes and a terminator. After 254 letters only one byte of the two byte
    // character would fit, so the whole character is dropped. For the password just the complete
    // first character is checked, not what becomes of the lone lead byte.
    EXPECT_EQ(readCfg(cfgOf("<username>" + std::string(254, 'e') + "\xC3\x84</username><userpwd>\xC3\x84\xC3</userpwd>")), 0);
    EXPECT_EQ(std::string(currentWebEditorPrjCfg.username), std::string(254, 'e')) << "no half character";
    EXPECT_EQ(std::string(currentWebEditorPrjCfg.userpwd).substr(0, 2), "\xC3\x84");
}

TEST_F(LvlPrjReaders, ConfigurationRowsAndLimits) {
    std::string twelve;
    // Twelve drivers against a limit of 10 give two messages, one for each driver left out. d9
    // must still be the last one kept, with its own parameter.
    for (int d = 0; d < 12; ++d) twelve += driverOf("d" + std::to_string(d), 1);
    {
        CaptureFd out(1);
        EXPECT_EQ(readCfg(cfgOf("<scadacfg><drivers_list>" + twelve + "</drivers_list></scadacfg>")), 0);
        const std::string printed = out.finish();
        EXPECT_EQ(countOf(printed, "parseWebEditorPrjCfgFile Error can't add found drivers from config file since "
                                   "SCADA_MAX_NR_OF_DRV reached [10] \n"),
                  2u)
            << printed;
        ASSERT_EQ(currentWebEditorPrjCfg.scada.nrOfDrivers, 10);
        EXPECT_STREQ(currentWebEditorPrjCfg.scada.drivers[9].name, "d9");
        EXPECT_STREQ(currentWebEditorPrjCfg.scada.drivers[9].params[0], "d9_0");
        EXPECT_STREQ(currentWebEditorPrjCfg.scada.fileName, "VarnCfg.csv");
    }
    {
        CaptureFd out(1);
        // Of 25 parameters 20 are kept and five are reported. The second driver follows to show
        // that the overflow of the first neither spills into it nor stops the reading.
        EXPECT_EQ(readCfg(cfgOf("<scadacfg><drivers_list>" + driverOf("x", 25, true) + driverOf("y", 2) +
                                "</drivers_list></scadacfg>")),
                  0);
        const std::string printed = out.finish();
        EXPECT_EQ(countOf(printed, "MAX_NR_OF_DRVPARAM reached [20] \n"), 5u) << printed;
        const WebEditorScadaCfg &scada = currentWebEditorPrjCfg.scada;
        ASSERT_EQ(scada.nrOfDrivers, 2);
        ASSERT_EQ(scada.drivers[0].nrOfParams, 20);
        for (int p = 0; p < 20; ++p)
            EXPECT_EQ(scada.drivers[0].params[p], "x_" + std::to_string(p)) << "document order, whatever the index";
        EXPECT_EQ(scada.drivers[0].version, 3);
        EXPECT_EQ(scada.drivers[0].type, 4);
        EXPECT_EQ(scada.drivers[1].nrOfParams, 2);
    }

    // Each version lands in its own field.
    EXPECT_EQ(readCfg(cfgOf("<version>7</version><scadacfg><version>8</version><drivers_list>"
                            "<driver><version>9</version></driver></drivers_list></scadacfg>")),
              0);
    // The same tag name occurs at three depths, so the reader has to go by the enclosing element.
    // Three different numbers show up a mix-up.
    EXPECT_EQ(currentWebEditorPrjCfg.version, 7);
    EXPECT_EQ(currentWebEditorPrjCfg.scada.version, 8);
    EXPECT_EQ(currentWebEditorPrjCfg.scada.drivers[0].version, 9);

    // Colours as far as they read; no server configuration, no file name.
    EXPECT_EQ(readCfg(cfgOf("<backgcolor>7,8</backgcolor>")), 0);
    EXPECT_EQ(currentWebEditorPrjCfg.bgRed, 7);
    EXPECT_EQ(currentWebEditorPrjCfg.bgGreen, 8);
    // Only two of the three colour parts were given, so blue keeps the 255 of a cleared record.
    EXPECT_EQ(currentWebEditorPrjCfg.bgBlue, 255);
    EXPECT_STREQ(currentWebEditorPrjCfg.scada.fileName, "");

    // Numbers as "%i" reads them; a text that does not read leaves the field.
    const std::string thirtyDigits(30, '9');
    // A leading 0 means octal, so 010 is 8, and 0x10 is 16. Values beyond 32 bits stop at the
    // nearest limit instead of wrapping. The last two rows expect 850, the default that stays when
    // nothing could be read. The rows keep only pointers, so thirtyDigits must outlive the array.
    struct Number {
        const char *text;
        int32_t prjw;
    } numbers[] = {{"010", 8},           {"0x10", 16},         {" -12", -12},
                   {thirtyDigits.c_str(), INT32_MAX}, {"-99999999999999", INT32_MIN},
                   {"abc", 850},          {"", 850}};
    for (const Number &n : numbers) {
        EXPECT_EQ(readCfg(cfgOf(std::string("<prjw>") + n.text + "</prjw>")), 0);
        EXPECT_EQ(currentWebEditorPrjCfg.prjw, n.prjw) << n.text;
    }

    // Texts are cut to their fields; page names that are no file names are
    // refused; an unknown element keeps its children.
    const std::string longText(300, 'L');
    EXPECT_EQ(readCfg(cfgOf("<username>" + longText + "</username><extra><prjh>33</prjh></extra>"
                            "<scadacfg><drivers_list><driver><name>" + longText + "</name></driver></drivers_list></scadacfg>"
                            "<fileslist><file><name>../a.vad</name></file><file><name>ok.vad</name></file></fileslist>")),
              0);
    EXPECT_EQ(std::string(currentWebEditorPrjCfg.username), longText.substr(0, 255));
    EXPECT_EQ(std::string(currentWebEditorPrjCfg.scada.drivers[0].name), longText.substr(0, 63));
    EXPECT_EQ(currentWebEditorPrjCfg.prjh, 33);
    // The refused page takes up no slot, so ok.vad sits at index 0.
    ASSERT_EQ(currentWebEditorPrjCfg.nrOfFiles, 1);
    EXPECT_STREQ(currentWebEditorPrjCfg.files[0], "ok.vad");

    // A file without the outer element reads whole.
    EXPECT_EQ(readCfg(cfgOf("<prjh>44</prjh>", false)), 0);
    EXPECT_EQ(currentWebEditorPrjCfg.prjh, 44);
}

TEST_F(LvlPrjReaders, NullArgumentsAndFilesCutShort) {
    {
        CaptureFd out(1);
        EXPECT_EQ(parseWebEditorPrjCfgFile(nullptr, &currentWebEditorPrjCfg), 0);
        // Opening a directory for reading works on some platforms and gives null on others, hence
        // the check before fclose.
        FILE *file = std::fopen(".", "rb");
        EXPECT_EQ(parseWebEditorPrjCfgFile(file, nullptr), 0);
        if (file != nullptr) std::fclose(file);
        EXPECT_EQ(parseWebEditorPrjListFile(nullptr), 0);
        const std::string printed = out.finish();
        EXPECT_NE(printed.find("parseWebEditorPrjCfgFile Error toParseFile is NULL \n"), std::string::npos);
        EXPECT_NE(printed.find("parseWebEditorPrjCfgFile Error toUpdatePrjCfgPtr is NULL \n"), std::string::npos);
        EXPECT_NE(printed.find("parseWebEditorPrjListFile Error toParseFile is NULL \n"), std::string::npos);
    }
    const std::string full = cfgOf("<username>user</username><scadacfg><drivers_list>" + driverOf("a", 3) +
                                   driverOf("b", 3) + "</drivers_list></scadacfg><fileslist>"
                                   "<file><name>one.vad</name></file><file><name>two.vad</name></file></fileslist>");
    ASSERT_EQ(readCfg(full), 0);
    const WebEditorPrjCfg whole = currentWebEditorPrjCfg;
    ASSERT_EQ(whole.nrOfFiles, 2);
    // Every prefix: what it reads is a part of what the whole file reads.
    std::vector<std::string> wrong;
    CaptureFd quiet(1);
    // The loop includes both ends, from the empty file to the complete one. Any result of 0 or
    // less is accepted for a cut file, since the content read so far is what counts.
    for (size_t cut = 0; cut <= full.size(); ++cut) {
        const int result = readCfg(full.substr(0, cut));
        const WebEditorPrjCfg &got = currentWebEditorPrjCfg;
        bool ok = result <= 0 && got.nrOfFiles <= whole.nrOfFiles && got.scada.nrOfDrivers <= 2;
        // Once ok is false both loops stop, so the first mismatch decides. An entry may be counted
        // only when its text is complete: a page that was counted with half its name would fail
        // here.
        for (int i = 0; ok && i < got.nrOfFiles; ++i) ok = std::strcmp(got.files[i], whole.files[i]) == 0;
        for (int d = 0; ok && d < got.scada.nrOfDrivers; ++d)
            ok = std::strcmp(got.scada.drivers[d].name, whole.scada.drivers[d].name) == 0 &&
                 got.scada.drivers[d].nrOfParams <= 3;
        // Only the uncut text has to give the same record byte for byte, which also shows that
        // none of the shorter reads left something behind.
        if (cut == full.size()) ok = ok && sameCfg(got, whole);
        if (!ok) wrong.push_back(std::to_string(cut) + ": " + std::to_string(result) + " " + got.username);
    }
    quiet.finish();
    // The capture ends before this line so that a failure message gets through. The message is
    // built only when the check fails, so front() is not called on an empty vector.
    EXPECT_TRUE(wrong.empty()) << wrong.size() << " cuts, first " << wrong.front();
    // A tag of 5,000 bytes is cut by the scanner and matches nothing; the
    // elements after it still read.
    EXPECT_EQ(readCfg(cfgOf("<prjw>12</prjw><prjh" + std::string(5000, 'x') + "><prjh>5</prjh>")), 0);
    EXPECT_EQ(currentWebEditorPrjCfg.prjw, 12);
    EXPECT_EQ(currentWebEditorPrjCfg.prjh, 5);
}

// Hostile project files: limits hold, nothing lands outside the working
// folder, no crash.
TEST_F(LvlPrjReaders, HostileFilesKeepTheLimits) {
    std::string many;
    for (int i = 0; i < 10000; ++i) many += "<prj><name>n" + std::to_string(i) + "</name></prj>";
    EXPECT_EQ(readList(listOf(many)), 0);
    EXPECT_EQ(numberOfProjects, 64);

    // The first read left the list full, and without this reset none of the names below could be
    // added.
    std::memset(webEditorPrjList, 0, sizeof webEditorPrjList);
    numberOfProjects = 0;
    CaptureFd out(1);
    // The explicit length of 29 keeps the NUL byte inside the string, as the constructor would
    // otherwise stop after nul. The descriptor of 2 MiB has to be cut to 255 bytes without costing
    // its project, and the project after all the bad ones must still be read.
    EXPECT_EQ(readList(listOf(prj("big", std::string(2 * 1024 * 1024, 'c')) + prj("../../etc") +
                              std::string("<prj><name>nul\0x</name></prj>", 29) + prj("after"))),
              0);
    const std::string printed = out.finish();
    EXPECT_NE(printed.find("Content is too long"), std::string::npos);
    // Whether the name with the NUL byte is taken is left open, so the count has only a lower
    // bound and the last entry is found through the count.
    ASSERT_GE(numberOfProjects, 2);
    EXPECT_STREQ(webEditorPrjList[0].name, "big");
    EXPECT_EQ(std::strlen(webEditorPrjList[0].descriptor), 255u);
    EXPECT_STREQ(webEditorPrjList[numberOfProjects - 1].name, "after");
    for (int i = 0; i < numberOfProjects; ++i) EXPECT_TRUE(DS_isProjectFileName(webEditorPrjList[i].name));

    std::string files;
    for (int i = 0; i < 10000; ++i) files += "<file><name>f" + std::to_string(i) + ".vad</name></file>";
    // Behind 10000 pages, of which 64 are kept, the height must still be read. Its thirty digits
    // end at the largest 32 bit value.
    EXPECT_EQ(readCfg(cfgOf("<fileslist>" + files + "</fileslist><prjh>" + std::string(30, '7') + "</prjh>")), 0);
    EXPECT_EQ(currentWebEditorPrjCfg.nrOfFiles, 64);
    EXPECT_EQ(currentWebEditorPrjCfg.prjh, INT32_MAX);
}
