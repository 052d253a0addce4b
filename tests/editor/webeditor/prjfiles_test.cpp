// The project list and project configuration files as the writers leave
// them: their exact lines, their limits, escaping, atomic replacement and
// what is logged.
#include "common/lvwebeditor_api.h"
#include "common/uxmlpars.h"
#include "editor/base/logger.h"
#include "editor/base/main.h"
#include "editor/editor_test_util.h"
#include "editor/runtime/container.h"
#include "editor/webeditor/webeditor_dataserv.h"
#include "editor/webeditor/webeditorprjcfgparser.h"
#include "editor/webeditor/webeditorprjlistparser.h"
#include "server/child_test.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <map>
#include <string>
#include <sys/resource.h>
#include <vector>

using namespace std::string_literals;
using lvltest::InFolder;
using srvtest::readFile;
using srvtest::writeFile;
namespace fs = std::filesystem;

namespace {

// Drives the two writers through global state: a test fills webEditorPrjList and numberOfProjects,
// or currentWebEditorPrjCfg, calls a writer, then compares the bytes on disk or scans them back
// with readBack. The fixture zeroes those globals before each test and pins both clock and time
// zone, so the timestamp in the written header is predictable. Error texts gather in MessageBoxCO,
// which the failure tests search and TearDown empties.
constexpr time_t kNow = 1741334950; // 2025-03-07 08:09:10 UTC
const std::string kHead = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\" ?>\n";

// Fills one slot only; the caller sets numberOfProjects itself and keeps index inside the array. A
// text too long for its field is cut, still terminated.
void setProject(int index, const char *name, const char *descriptor) {
    std::snprintf(webEditorPrjList[index].name, sizeof webEditorPrjList[index].name, "%s", name);
    std::snprintf(webEditorPrjList[index].descriptor, sizeof webEditorPrjList[index].descriptor, "%s", descriptor);
}

// Every element text of the file by its path ("webeditorprj/username"), in
// document order, through the library's XML scanner.
struct Texts {
    // Stack of the tags open at this moment, outermost first.
    std::vector<std::string> path;
    std::vector<std::pair<std::string, std::string>> texts;
};
// The FILE pointer travels as an integer in callerWords[0], where readBack put it. At the end of
// the file fgetc's EOF is passed on unchanged.
int readByte(UxmlContext *c) { return std::fgetc(reinterpret_cast<FILE *>(c->callerWords[0])); }
int onOpen(UxmlContext *c, const char *tag) {
    static_cast<Texts *>(c->userData)->path.push_back(tag);
    return 0;
}
int onClose(UxmlContext *c, const char *) {
    auto *t = static_cast<Texts *>(c->userData);
    // The closing tag's name is not compared with the top of the stack. The guard matters because
    // pop_back on an empty vector is undefined.
    if (!t->path.empty()) t->path.pop_back();
    return 0;
}
int onContent(UxmlContext *c, const char *text) {
    auto *t = static_cast<Texts *>(c->userData);
    std::string path;
    // The slash goes before every tag but the first, so webeditorprjs, prjlist, prj, name become
    // "webeditorprjs/prjlist/prj/name". Without the parentheses the first tag would be lost, as
    // "/" + p would belong to the else branch alone.
    for (const std::string &p : t->path) path += (path.empty() ? "" : "/") + p;
    t->texts.emplace_back(path, text);
    return 0;
}
std::vector<std::pair<std::string, std::string>> readBack(const std::string &file) {
    FILE *in = std::fopen(file.c_str(), "rb");
    EXPECT_NE(in, nullptr);
    // EXPECT lets the function go on, and ASSERT cannot be used where a value is returned, so a
    // missing file ends here with an empty list.
    if (in == nullptr) return {};
    // The context keeps raw pointers to this buffer and to texts, so both must live until the
    // parse is over.
    std::vector<char> content(1024);
    Texts texts;
    UxmlContext ctx;
    UXML_init(&ctx);
    ctx.callerWords[0] = reinterpret_cast<intptr_t>(in);
    ctx.readByte = readByte;
    ctx.contentBuffer = content.data();
    ctx.contentSize = static_cast<uint32_t>(content.size());
    ctx.userData = &texts;
    ctx.onOpenTag = onOpen;
    ctx.onCloseTag = onClose;
    ctx.onContent = onContent;
    // A parse error is recorded without leaving the function, so the file is still closed and the
    // texts found so far are returned.
    EXPECT_EQ(UXML_parseFile(&ctx), 0);
    std::fclose(in);
    return texts.texts;
}

class LvlPrjFiles : public ::testing::Test {
  protected:
    void SetUp() override {
        const char *tz = std::getenv("TZ");
        // Copied at once, because the setenv below may invalidate the pointer from getenv. hadTz_
        // tells an unset TZ from an empty one.
        oldTz_ = tz != nullptr ? tz : "";
        hadTz_ = tz != nullptr;
        setenv("TZ", "UTC", 1);
        // Makes the C library take up the changed TZ before local times are formatted.
        tzset();
        std::memset(&Pevrix, 0, sizeof Pevrix);
        std::memset(webEditorPrjList, 0, sizeof webEditorPrjList);
        numberOfProjects = 0;
        std::memset(&currentWebEditorPrjCfg, 0, sizeof currentWebEditorPrjCfg);
        lvltest::fakeRamDiskReset();
        webEditorDllInitInfo record = lvltest::fakeRecord();
        // Called after the zeroing above, so anything it stores in those globals survives.
        LVL_InitWebEditorCallBack(&record);
    }
    void TearDown() override {
        // Puts TZ back as it was, removing it if it did not exist, so that later tests in this
        // process see their own zone.
        if (hadTz_)
            setenv("TZ", oldTz_.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
        MessageBoxCO[0] = '\0';
        clearMessageNr();
    }
    // As members, the folder and the clock exist before SetUp runs and last until after TearDown.
    // The tests rely on relative file names.
    InFolder folder_;
    lvltest::FakeClock clock_{kNow};
    std::string oldTz_;
    bool hadTz_ = false;
};

// A configuration with a runtime URL, one driver of 25 parameters and the
// texts that need escaping.
void fillConfiguration(bool scadaFile) {
    WebEditorPrjCfg &cfg = currentWebEditorPrjCfg;
    std::snprintf(cfg.username, sizeof cfg.username, "op&erator");
    std::snprintf(cfg.userpwd, sizeof cfg.userpwd, "s3<cr>t");
    std::snprintf(cfg.lvlib_rt_url, sizeof cfg.lvlib_rt_url, "http://10.0.0.2:8080/");
    cfg.bgRed = 255;
    cfg.bgGreen = 128;
    cfg.bgBlue = 0;
    cfg.prjw = 850;
    cfg.prjh = 580;
    cfg.period = 300;
    // The driver data below is filled in either way; only this name differs. With it left zeroed,
    // the writer is expected to omit the whole scadacfg block.
    if (scadaFile) std::snprintf(cfg.scada.fileName, sizeof cfg.scada.fileName, "VarnCfg.csv");
    cfg.scada.version = 1;
    cfg.scada.logger_period_10ms = 50;
    cfg.scada.nrOfDrivers = 1;
    WebEditorDriverCfg &driver = cfg.scada.drivers[0];
    driver.version = 2;
    std::snprintf(driver.name, sizeof driver.name, "HTTP<1>");
    driver.type = 3;
    // Claims more parameters than the 20 filled below, to show that the writer stops at 20.
    driver.nrOfParams = 25;
    for (int i = 0; i < 20; ++i) std::snprintf(driver.params[i], sizeof driver.params[i], "p%d", i);
    std::snprintf(cfg.files[0], sizeof cfg.files[0], "v1.vad");
    std::snprintf(cfg.files[1], sizeof cfg.files[1], "a&b.vad");
    cfg.nrOfFiles = 2;
}

} // namespace

TEST_F(LvlPrjFiles, ProjectListExactly) {
    setProject(0, "demo", "");
    setProject(1, "a<b&c", "x");
    numberOfProjects = 2;
    ASSERT_EQ(writeWebEditorPrjListFile("webeditorprjlist.xml"), 1);
    EXPECT_EQ(readFile("webeditorprjlist.xml"),
              kHead +
                  "<!-- WEB Editor Projects list file GENERATED from TravenixDORer_OvuDerari on 07.03.25 08:09:10 -->\n"
                  "<WEBEDITOR_PRJLISTCFG>\n\t<webeditorprjs>\n\t\t<version>1</version>\n\t\t<prjlist>\n"
                  "\t\t<prj>\n\t\t\t<name>demo</name>\n\t\t\t<descriptor></descriptor>\n\t\t</prj>\n"
                  "\t\t<prj>\n\t\t\t<name>a&lt;b&amp;c</name>\n\t\t\t<descriptor>x</descriptor>\n\t\t</prj>\n"
                  "\t\t</prjlist>\n\t</webeditorprjs>\n</WEBEDITOR_PRJLISTCFG>\n");
    EXPECT_FALSE(fs::exists("webeditorprjlist.xml.tmp"));
    const auto texts = readBack("webeditorprjlist.xml");
    // Version, two names and one descriptor: the empty descriptor of the first project yields no
    // text, so the name with escapes is at index 2.
    ASSERT_EQ(texts.size(), 4u);
    EXPECT_EQ(texts[2].second, "a<b&c");
    EXPECT_EQ(texts[2].first, "webeditorprjs/prjlist/prj/name");
    EXPECT_EQ(texts[3].second, "x");

    // With no projects the list element is still written, with nothing between its tags.
    numberOfProjects = 0;
    ASSERT_EQ(writeWebEditorPrjListFile("webeditorprjlist.xml"), 1);
    EXPECT_NE(readFile("webeditorprjlist.xml").find("\t\t<prjlist>\n\t\t</prjlist>\n"), std::string::npos);

    for (int i = 0; i < 64; ++i) setProject(i, ("p" + std::to_string(i)).c_str(), "");
    // The count exceeds the 64 filled slots on purpose: exactly 64 entries must come out, the last
    // being p63.
    numberOfProjects = 70;
    ASSERT_EQ(writeWebEditorPrjListFile(fs::absolute("list.xml").c_str()), 1) << "an absolute path";
    const std::string list = readFile("list.xml");
    EXPECT_EQ(srvtest::countOf(list, "<prj>"), 64u);
    EXPECT_NE(list.find("<name>p63</name>"), std::string::npos);
}

TEST_F(LvlPrjFiles, ConfigurationWithoutServerFile) {
    fillConfiguration(false);
    ASSERT_EQ(writeWebEditorPrjCfgFile("demo_webprjcfg.xml"), 1);
    EXPECT_EQ(readFile("demo_webprjcfg.xml"),
              kHead +
                  "<!-- WEB Editor Project Cfg file GENERATED from TravenixDORer_OvuDerari on 07.03.25 08:09:10 -->\n"
                  "<WEBEDITOR_PRJCFG>\n\t<webeditorprj>\n\t\t<version>1</version>\n"
                  "\t\t<username>op&amp;erator</username>\n\t\t<userpwd>s3&lt;cr&gt;t</userpwd>\n"
                  "\t\t<lvlib_rt_url>http://10.0.0.2:8080/</lvlib_rt_url>\n\t\t<backgcolor>255,128,0</backgcolor>\n"
                  "\t\t<prjw>850</prjw>\n\t\t<prjh>580</prjh>\n\t\t<period>300</period>\n"
                  "\t\t<fileslist>\n\t\t\t<file>\n\t\t\t\t<name>v1.vad</name>\n\t\t\t</file>\n"
                  "\t\t\t<file>\n\t\t\t\t<name>a&amp;b.vad</name>\n\t\t\t</file>\n\t\t</fileslist>\n"
                  "\t</webeditorprj>\n</WEBEDITOR_PRJCFG>\n");
}

TEST_F(LvlPrjFiles, ConfigurationWithServerFileReadsBack) {
    fillConfiguration(true);
    ASSERT_EQ(writeWebEditorPrjCfgFile("demo_webprjcfg.xml"), 1);
    const std::string text = readFile("demo_webprjcfg.xml");
    std::string scada = "\t\t<scadacfg>\n\t\t\t<version>1</version>\n\t\t\t<logger_period_10ms>50</logger_period_10ms>\n"
                        "\t\t\t<drivers_list>\n\t\t\t\t<driver>\n\t\t\t\t\t<version>2</version>\n"
                        "\t\t\t\t\t<name>HTTP&lt;1&gt;</name>\n\t\t\t\t\t<type>3</type>\n\t\t\t\t\t<paramslist>\n";
    // Index and value stand at the same depth as their param tag, six tabs, and the comparison is
    // exact to the byte.
    for (int i = 0; i < 20; ++i)
        scada += "\t\t\t\t\t\t<param>\n\t\t\t\t\t\t<index>" + std::to_string(i) + "</index>\n\t\t\t\t\t\t<value>p" +
                 std::to_string(i) + "</value>\n\t\t\t\t\t\t</param>\n";
    scada += "\t\t\t\t\t</paramslist>\n\t\t\t\t</driver>\n\t\t\t</drivers_list>\n\t\t</scadacfg>\n\t\t<fileslist>\n";
    // Searching for the period line joined to the block also fixes its place: straight after
    // period and straight before fileslist.
    EXPECT_NE(text.find("\t\t<period>300</period>\n" + scada), std::string::npos) << text;

    std::map<std::string, std::vector<std::string>> byPath;
    // Texts with the same path stay in document order, so value 19 is the last parameter. A path
    // that never occurred gives an empty vector and fails the comparison.
    for (const auto &[path, value] : readBack("demo_webprjcfg.xml")) byPath[path].push_back(value);
    const WebEditorPrjCfg &cfg = currentWebEditorPrjCfg;
    EXPECT_EQ(byPath["webeditorprj/username"], std::vector<std::string>{cfg.username});
    EXPECT_EQ(byPath["webeditorprj/userpwd"], std::vector<std::string>{cfg.userpwd});
    EXPECT_EQ(byPath["webeditorprj/lvlib_rt_url"], std::vector<std::string>{cfg.lvlib_rt_url});
    EXPECT_EQ(byPath["webeditorprj/scadacfg/drivers_list/driver/name"], std::vector<std::string>{"HTTP<1>"});
    EXPECT_EQ(byPath["webeditorprj/fileslist/file/name"], (std::vector<std::string>{"v1.vad", "a&b.vad"}));
    EXPECT_EQ(byPath["webeditorprj/scadacfg/drivers_list/driver/paramslist/param/value"].size(), 20u);
    EXPECT_EQ(byPath["webeditorprj/scadacfg/drivers_list/driver/paramslist/param/value"][19], "p19");
}

TEST_F(LvlPrjFiles, PathsThatCannotBeWritten) {
    EXPECT_EQ(writeWebEditorPrjListFile(nullptr), 0);
    EXPECT_EQ(writeWebEditorPrjListFile(""), 0);
    EXPECT_EQ(writeWebEditorPrjCfgFile(nullptr), 0);
    // 296 characters plus ".xml" make a path of 300, which both writers must refuse.
    const std::string longPath = std::string(296, 'x') + ".xml";
    EXPECT_EQ(writeWebEditorPrjListFile(longPath.c_str()), 0);
    EXPECT_EQ(writeWebEditorPrjCfgFile(longPath.c_str()), 0);
    EXPECT_EQ(writeWebEditorPrjCfgFile("missing/folder/c_webprjcfg.xml"), 0);
    // Covers leftovers too: a refused write may leave neither the target nor a temporary file
    // behind.
    EXPECT_TRUE(fs::is_empty(fs::current_path()));
    // The messages of several failed calls are looked for in one buffer, so this relies on later
    // errors being added to earlier ones.
    const std::string messages = MessageBoxCO;
    EXPECT_NE(messages.find("writeWebEditorPrjListFile Error fileToWritePath is NULL! \n"), std::string::npos)
        << messages;
    EXPECT_NE(messages.find("writeWebEditorPrjListFile Error can't open file! \n"), std::string::npos);
    EXPECT_NE(messages.find("writeWebEditorPrjCfgFile Error can't instanciate xml! \n"), std::string::npos);
}

TEST_F(LvlPrjFiles, AFailedWriteKeepsTheOldFile) {
    // The ignored signal and the file size limit apply to a whole process, so they are kept in a
    // child, away from the other tests.
    srvtest::runTestInChild([] {
        writeFile("webeditorprjlist.xml", "old");
        for (int i = 0; i < 64; ++i) setProject(i, ("project" + std::to_string(i)).c_str(), "descriptor");
        numberOfProjects = 64;
        // By default SIGXFSZ ends the process when a write passes the limit. Ignored, it lets the
        // write fail with an error the writer can report.
        std::signal(SIGXFSZ, SIG_IGN);
        // The limit is 200 bytes per file, while the 64 descriptors alone take 640, so the list
        // cannot fit. The old file is written before the limit applies.
        rlimit limit{200, 200};
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
        EXPECT_EQ(writeWebEditorPrjListFile("webeditorprjlist.xml"), 0);
        EXPECT_EQ(readFile("webeditorprjlist.xml"), "old");
        EXPECT_FALSE(fs::exists("webeditorprjlist.xml.tmp"));
        EXPECT_NE(std::string(MessageBoxCO).find("writeWebEditorPrjListFile Error can't write file! \n"),
                  std::string::npos);
    });
}

TEST_F(LvlPrjFiles, ThePathIsLoggedNeverThePassword) {
    Pevrix.debug_level = 2;
    std::snprintf(Pevrix.log_file, sizeof Pevrix.log_file, "lvwebeditor_log.txt");
    init_ub = 1;
    fillConfiguration(true);
    // A distinctive password, so that finding it in the log could not be a chance match with other
    // text.
    std::snprintf(currentWebEditorPrjCfg.userpwd, sizeof currentWebEditorPrjCfg.userpwd, "TopSecret42");
    ASSERT_EQ(writeWebEditorPrjCfgFile("P_webprjcfg.xml"), 1);
    // Closed before reading, so that lines still buffered reach the file.
    log_closeFile();
    init_ub = 0;
    const std::string log = readFile("lvwebeditor_log.txt");
    EXPECT_NE(log.find("writeWebEditorPrjCfgFile [P_webprjcfg.xml]\n"), std::string::npos) << log;
    EXPECT_EQ(log.find("TopSecret42"), std::string::npos) << log;
}
