// The settings file VarnWebServ.xml loaded into the record and written back,
// through the real load in a temporary application folder.
#include "server/core/VarnWebServ.h"
#include "server/core/logger.h"
#include "server/server_test_util.h"
#include "settings_expect.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using namespace srvtest;

namespace {

// Runs the settings load on files made for each case and checks the record, the file and the log
// afterwards. load points the logger at the case's folder, parses the command line, loads the
// settings and returns the log text. Fields are read directly from app or, by name, through
// rowNamed and fieldText, which use the server's own row table. The record is global, so the cases
// that load a file end with VARN_initSettings to put the defaults back for the next one.
const WebServSerDataItem *rowNamed(const char *name) {
    for (const WebServSerDataItem &row : varnWebServSerData)
        if (std::strcmp(row.name, name) == 0) return &row;
    return nullptr;
}

// The field of a row as the file would hold it.
std::string fieldText(const char *name) {
    const WebServSerDataItem *row = rowNamed(name);
    if (row == nullptr) return "<no row>";
    char value[300];
    // Goes through the row's own format, so numbers and strings can be compared as text alike.
    EXPECT_EQ(xml_export(row, value, sizeof value), 1);
    return value;
}

// Loads the settings in the folder with the command line; returns the log.
std::string load(const TempDir &dir, std::vector<const char *> args = {}) {
    setUpLogger(dir.path());
    // The parser expects the program's name in front, as in argv.
    args.insert(args.begin(), "VarnWebServer");
    // Comes before the load, so that arguments such as a port take part in it and end up in a file
    // the load writes.
    EXPECT_EQ(VARN_parseCommandLine(static_cast<int>(args.size()), args.data()), VARN_CMDLINE_RUN);
    {
        // Console copies of "-debug" runs stay out of the test's output.
        CaptureFd out(1), err(2);
        VARN_loadSettingsInXmlFile();
        // Closed before the log is read below, so that no line is still in a buffer.
        log_closeFile();
    }
    std::string log = readFile(dir.file("VarnWebServ_log.txt"));
    // "-debug" switches the console output on for the process; later cases must not inherit it.
    VARN_setConsoleOutput(0);
    return log;
}

// Puts the children into the root element as they are, so a caller has to escape special
// characters itself.
std::string settingsFile(const std::string &children) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<VarnWebServ>\r\n" + children + "</VarnWebServ>\r\n";
}

} // namespace

// Each row loads a one-setting file. The load starts from the defaults again, so a port of 80
// after the row with 42 means that the text was not accepted.
TEST(SettingsFile, ElementTextIntoField) {
    const std::string longName(200, 'L');
    // Hexadecimal is read for some fields only and with a small x: 0x1F90 is 8080, but 0X1F90 is
    // read as 0, which is out of range for a port. Text without digits leaves the default and logs
    // nothing. Numbers that are too large stop at the type's limit, 4294967295 or 2147483647, and
    // -1 in an unsigned field becomes 4294967295. Strings are cut to 127 characters in a field
    // like log_file.
    struct Row {
        const char *element;
        std::string text;
        // Differs from element where an older name fills the field of a newer one, as in the last
        // row.
        const char *field;
        std::string expected;
        const char *portError; // the value named by the range error, or null
    } rows[] = {
        {"httpd_port", "0x1F90", "httpd_port", "8080", nullptr},
        {"httpd_port", " 42abc", "httpd_port", "42", nullptr},
        {"httpd_port", "abc", "httpd_port", "80", nullptr},
        {"httpd_port", "0X1F90", "httpd_port", "80", "0"},
        {"httpd_port", "70000", "httpd_port", "80", "70000"},
        {"httpd_port", "-8080", "httpd_port", "80", "-8080"},
        {"httpd_port", "0x100000000", "httpd_port", "80", "-1"},
        {"httpd_port", "65535", "httpd_port", "65535", nullptr},
        {"boot_delay_sec", "0x10", "boot_delay_sec", "0", nullptr},
        {"soc_rcvtimeo_ms", "0x10", "soc_rcvtimeo_ms", "0", nullptr},
        {"soc_contimeo_ms", "4294967295", "soc_contimeo_ms", "4294967295", nullptr},
        {"soc_contimeo_ms", "99999999999", "soc_contimeo_ms", "4294967295", nullptr},
        {"alarm_history_size", "-1", "alarm_history_size", "4294967295", nullptr},
        {"alarm_history_size", "x", "alarm_history_size", "1000", nullptr},
        {"mem_ramdisk_kb", "0xFFFFFFFF", "mem_ramdisk_kb", "-1", nullptr},
        {"ppo_no_access_max_s", "99999999999", "ppo_no_access_max_s", "2147483647", nullptr},
        {"cache_control_max_age", "-7", "cache_control_max_age", "-7", nullptr},
        {"keep_alive", "+0", "keep_alive", "0", nullptr},
        {"log_file", longName, "log_file", longName.substr(0, 127), nullptr},
        {"www_root", "", "www_root", "", nullptr},
        {"debug_level", "", "debug_level", "1", nullptr},
        {"default_page", "a&amp;b.htm", "default_page", "a&b.htm", nullptr},
        {"bacnetppo_dynamicFile_enable", "0", "dynamicPPOFile_enable", "0", nullptr},
    };
    for (const Row &row : rows) {
        TempDir dir;
        const std::string element = row.text.empty()
                                        ? "<" + std::string(row.element) + "></" + row.element + ">"
                                        : "<" + std::string(row.element) + ">" + row.text + "</" + row.element + ">";
        // The current version number is included because an older one makes the load rewrite the
        // file.
        writeFile(dir.file("VarnWebServ.xml"), settingsFile("  <version>114</version>\r\n  " + element + "\r\n"));
        const std::string log = load(dir);
        const std::string label = std::string(row.element) + " \"" + row.text + "\"";
        EXPECT_EQ(fieldText(row.field), row.expected) << label;
        // Searched for in all rows, so a range error logged for another setting or an accepted
        // port fails too.
        const bool errorLogged = log.find("VarnWebServ.xml: httpd_port ") != std::string::npos;
        EXPECT_EQ(errorLogged, row.portError != nullptr) << label << "\n" << log;
        if (row.portError != nullptr) {
            EXPECT_NE(log.find(std::string("VarnWebServ.xml: httpd_port ") + row.portError +
                               " out of range 1..65535, ignored\n"),
                      std::string::npos)
                << label;
        }
    }
    VARN_initSettings();
}

TEST(SettingsFile, AnyOrderUnknownElementsAndTheNewerNameWins) {
    const char *orders[] = {
        "<dynamicPPOFile_enable>1</dynamicPPOFile_enable><bacnetppo_dynamicFile_enable>0</bacnetppo_dynamicFile_enable>",
        "<bacnetppo_dynamicFile_enable>0</bacnetppo_dynamicFile_enable><dynamicPPOFile_enable>1</dynamicPPOFile_enable>",
    };
    // The newer name says 1 and the older one 0, so 1 must win whether it comes first or last.
    for (const char *pair : orders) {
        TempDir dir;
        // Httpd_Port differs in case and is no known name, and the later httpd_port is a repeat,
        // so 8081 is the value that counts.
        writeFile(dir.file("VarnWebServ.xml"),
                  settingsFile(std::string("<unknown>7</unknown><www_root>web\\root</www_root>") + pair +
                               "<httpd_port>8081</httpd_port><Httpd_Port>9</Httpd_Port><httpd_port>8082</httpd_port>"
                               "<version>114</version><basic_enable>0</basic_enable>"));
        load(dir);
        EXPECT_EQ(app.dynamicPPOFile_enable, 1) << pair;
        EXPECT_EQ(app.httpd_port, 8081) << "the first element of the name counts";
        EXPECT_STREQ(app.www_root, "web\\root");
        EXPECT_EQ(app.basic_enable, 0);
        EXPECT_EQ(app.version, 114);
    }
    VARN_initSettings();
}

// Version 113 triggers a rewrite that carries over the values read, moves the older element name
// to the newer one and takes in the port from the command line.
TEST(SettingsFile, OlderFileIsRewrittenInTheCurrentLayout) {
    TempDir dir;
    writeFile(dir.file("VarnWebServ.xml"),
              settingsFile("<version>113</version><default_page>a&amp;b.htm</default_page>"
                           "<bacnetppo_dynamicFile_enable>0</bacnetppo_dynamicFile_enable>"));
    const std::string log = load(dir, {"8090"});
    const std::string file = readFile(dir.file("VarnWebServ.xml"));
    EXPECT_NE(file.find("  <version>114</version>\r\n"), std::string::npos) << file;
    EXPECT_NE(file.find("  <default_page>a&amp;b.htm</default_page>\r\n"), std::string::npos) << file;
    EXPECT_NE(file.find("  <dynamicPPOFile_enable>0</dynamicPPOFile_enable>\r\n"), std::string::npos) << file;
    EXPECT_NE(file.find("  <httpd_port>8090</httpd_port>\r\n"), std::string::npos) << "command line included";
    EXPECT_EQ(file.find("bacnetppo"), std::string::npos) << file;
    EXPECT_EQ(app.version, 114);
    // The old number is logged before the save, while the record already holds 114 afterwards.
    EXPECT_TRUE(inOrder(log, {"- version\t\t: \"113\"\n", "VARN_saveSettingsInXmlFile\n"})) << log;
    EXPECT_FALSE(fileExists(dir.file("VarnWebServ.xml.tmp")));

    // Loaded again, the rewritten file gives the same record and stays as it is.
    const std::string written = file;
    // No port is given this time, so 8090 can only come from the file.
    load(dir);
    EXPECT_STREQ(app.default_page, "a&b.htm");
    EXPECT_EQ(app.dynamicPPOFile_enable, 0);
    EXPECT_EQ(app.httpd_port, 8090);
    EXPECT_EQ(readFile(dir.file("VarnWebServ.xml")), written);
    VARN_initSettings();
}

TEST(SettingsFile, FilesThatAreAcceptedWithoutParts) {
    struct Row {
        const char *what;
        std::string content;
        int port;
    } rows[] = {
        {"no declaration", "<VarnWebServ><httpd_port>8081</httpd_port></VarnWebServ>", 8081},
        {"empty file", "", 80},
        {"only a declaration", "<?xml version=\"1.0\"?>\r\n", 80},
    };
    for (const Row &row : rows) {
        TempDir dir;
        writeFile(dir.file("VarnWebServ.xml"), row.content);
        const std::string log = load(dir, {"-debug", "2"});
        EXPECT_EQ(app.httpd_port, row.port) << row.what;
        EXPECT_EQ(log.find("is corrupt"), std::string::npos) << row.what;
        EXPECT_FALSE(fileExists(dir.file("VarnWebServ.xml.corrupt"))) << row.what;
        // None of these files has a version, so they are written anew in full. The arguments 2 and
        // 1 come from "-debug 2", which sets the level and turns on the console output.
        EXPECT_EQ(readFile(dir.file("VarnWebServ.xml")), expectedSettingsFile(row.port, 2, 1)) << row.what;
    }
    VARN_initSettings();
}

// Whatever lies at the settings name but can't be read as XML is moved to the ".corrupt" name, and
// a file with the defaults and the given port takes its place.
TEST(SettingsFile, RejectedFileIsKeptAsCorrupt) {
    namespace fs = std::filesystem;
    struct Row {
        const char *what;
        std::function<void(const TempDir &)> make;
    } rows[] = {
        {"close tag missing",
         [](const TempDir &d) {
             writeFile(d.file("VarnWebServ.xml"), "<?xml version=\"1.0\"?>\r\n<VarnWebServ><version>114</version>");
         }},
        {"a folder", [](const TempDir &d) { fs::create_directory(d.file("VarnWebServ.xml")); }},
        {"a dangling link", [](const TempDir &d) { fs::create_symlink(d.file("nowhere"), d.file("VarnWebServ.xml")); }},
    };
    for (const Row &row : rows) {
        TempDir dir;
        row.make(dir);
        const std::string log = load(dir, {"8091"});
        EXPECT_NE(log.find("Error: XML file \"VarnWebServ.xml\" is corrupt (or not a XML file)!\n"), std::string::npos)
            << row.what << "\n"
            << log;
        struct stat st;
        // lstat looks at the link itself; stat would follow the dangling one and report that
        // nothing is there.
        EXPECT_EQ(lstat(dir.file("VarnWebServ.xml.corrupt").c_str(), &st), 0) << row.what;
        EXPECT_EQ(readFile(dir.file("VarnWebServ.xml")), expectedSettingsFile(8091, 1, 0)) << row.what;
        EXPECT_EQ(app.version, 114) << row.what;
    }
    VARN_initSettings();
}

TEST(SettingsFile, RejectedFileThatCannotBeMovedAsideIsNotOverwritten) {
    TempDir dir;
    // The port element is closed by the root's tag, so the file is rejected as a whole and 18073
    // is not used.
    const std::string bad = "<?xml version=\"1.0\"?>\r\n<VarnWebServ><httpd_port>18073</VarnWebServ>";
    writeFile(dir.file("VarnWebServ.xml"), bad);
    // A folder with something in it at the target name makes the move fail.
    std::filesystem::create_directories(dir.file("VarnWebServ.xml.corrupt/inside"));
    const std::string log = load(dir, {"8092"});
    EXPECT_EQ(readFile(dir.file("VarnWebServ.xml")), bad);
    EXPECT_TRUE(inOrder(log, {"is corrupt (or not a XML file)!\n",
                              "Failed to keep the rejected settings file as \"VarnWebServ.xml.corrupt\"; it is not "
                              "rewritten\n"}))
        << log;
    EXPECT_EQ(log.find("VARN_saveSettingsInXmlFile"), std::string::npos) << log;
    // The server still runs with the port from the command line even though nothing was saved.
    EXPECT_EQ(app.httpd_port, 8092);
    // The record gets its version number with the rewrite, so without one it stays 0.
    EXPECT_EQ(app.version, 0);
    VARN_initSettings();
}

TEST(SettingsFile, SaveNeverWritesThroughWhatLiesAtTheTemporaryName) {
    TempDir dir;
    TempDir elsewhere;
    writeFile(elsewhere.file("victim"), "keep me");
    // A save that simply opened the temporary name for writing would follow this link and
    // overwrite the file in the other folder.
    std::filesystem::create_symlink(elsewhere.file("victim"), dir.file("VarnWebServ.xml.tmp"));
    // The folder has no settings file yet, so the load writes one.
    load(dir, {"8093"});
    EXPECT_EQ(readFile(elsewhere.file("victim")), "keep me");
    EXPECT_EQ(readFile(dir.file("VarnWebServ.xml")), expectedSettingsFile(8093, 1, 0));
    EXPECT_FALSE(fileExists(dir.file("VarnWebServ.xml.tmp")));
    VARN_initSettings();
}

TEST(SettingsFile, FailedSaveKeepsTheOldFile) {
    TempDir dir;
    const std::string old = settingsFile("<version>100</version>");
    writeFile(dir.file("VarnWebServ.xml"), old);
    // A folder at the temporary name keeps the save from creating its file there, and version 100
    // makes the load try a save. The new text never gets as far as replacing the old file.
    std::filesystem::create_directory(dir.file("VarnWebServ.xml.tmp"));
    const std::string log = load(dir);
    EXPECT_EQ(readFile(dir.file("VarnWebServ.xml")), old);
    EXPECT_NE(log.find("Failed to save config. file,\n \"" + dir.file("VarnWebServ.xml") + "\"\n"), std::string::npos)
        << log;
    // Called directly, the save reports the same failure as 0.
    EXPECT_EQ(VARN_saveSettingsInXmlFile(), 0);
    VARN_initSettings();
}

TEST(SettingsFile, ExportIsBoundedByTheBuffer) {
    VARN_initSettings();
    // Room for four characters and the terminator.
    char small[5];
    ASSERT_EQ(xml_export(rowNamed("log_file"), small, sizeof small), 1);
    EXPECT_STREQ(small, "Varn");
    ASSERT_EQ(xml_export(rowNamed("soc_contimeo_ms"), small, sizeof small), 1);
    // The value 10000 loses its last digit and the call still returns 1, so a caller has to bring
    // a buffer large enough for the value.
    EXPECT_STREQ(small, "1000");
    // A size of 0 leaves no room even for the terminator, so the call fails instead of writing.
    EXPECT_EQ(xml_export(rowNamed("log_file"), small, 0), 0);
    EXPECT_EQ(xml_export(nullptr, small, sizeof small), 0);
}

// Masking goes by the row's name: both "service_password" and "pwdAesKey" are hidden, while other
// rows show their value.
TEST(SettingsFile, DumpMasksPasswordRows) {
    TempDir dir;
    setUpLogger(dir.path(), 2);
    char password[32] = "hunter2";
    char page[32] = "start.htm";
    int32_t level = 4;
    // The rows point at the local variables above, so these have to outlive the dump.
    const WebServSerDataItem rows[] = {
        {"service_password", password, sizeof password, "%s", xml_parse, xml_export},
        {"pwdAesKey", password, sizeof password, "%s", xml_parse, xml_export},
        {"page", page, sizeof page, "%s", xml_parse, xml_export},
        {"level", &level, sizeof level, "%d", xml_parse, xml_export},
    };
    VARN_dumpRows(rows, 4);
    log_closeFile();
    const std::string log = readFile(dir.file("VarnWebServ_log.txt"));
    // Tabs bring the values to column 24: "- service_password" has 18 characters and needs one, "-
    // page" has 6 and needs three. Comparing the whole log also shows that the hidden text appears
    // nowhere else in it.
    EXPECT_EQ(log, "- service_password\t: \"****\"\n- pwdAesKey\t\t: \"****\"\n- page\t\t\t: \"start.htm\"\n"
                   "- level\t\t\t: \"4\"\n");
    VARN_initSettings();
}
