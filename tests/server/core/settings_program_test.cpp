// The real VarnWebServer in a temporary folder: the settings file it reads
// and writes, and the secrets it must never show.
#include "server/server_test_util.h"
#include "settings_expect.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

using namespace srvtest;

namespace {

// Runs the server once in a fresh temporary folder, stops it, and compares the settings file left
// on disk and the captured text with exact expectations. A test that needs input files writes them
// before it calls runServer, because the server reads them while starting. runServer gathers the
// log and both console streams only after waiting for the process to end, so the checks see what
// shutdown wrote too. Ports come from freePort, so runs do not depend on a fixed one.
struct ServerRun {
    std::string log, out, err;
};

// Runs the server until it has started, then stops it with SIGTERM.
ServerRun runServer(const TempDir &dir, const std::vector<std::string> &args) {
    ServerProcess server(installServer(dir.path()), dir.path(), args);
    // A missed start is recorded without leaving the function, so the signal and the wait below
    // still run and the caller gets the log.
    EXPECT_TRUE(server.waitForLog("VARN: Started\n", 5000)) << server.log();
    server.signal(SIGTERM);
    ExitStatus status = server.wait(5000);
    EXPECT_TRUE(status.exited) << "signal " << status.signal;
    return ServerRun{server.log(), server.out(), server.err()};
}

// Children must bring their own indentation and CRLF line ends; only the declaration and the root
// element are added here.
std::string settingsFile(const std::string &children) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\" ?>\r\n<VarnWebServ>\r\n" + children +
           "</VarnWebServ>\r\n";
}

} // namespace

TEST(SettingsProgram, MissingFileIsWrittenWithDefaultsAndCommandLine) {
    TempDir dir;
    const int port = freePort();
    const std::string portText = std::to_string(port);
    ServerRun run = runServer(dir, {portText, "-debug", "3"});
    const std::string file = readFile(dir.file("VarnWebServ.xml"));
    // 1789 bytes with a port of five digits.
    EXPECT_EQ(file.size(), 1784u + portText.size());
    EXPECT_EQ(file, expectedSettingsFile(port, 3, 1));

    ASSERT_FALSE(run.log.empty());
    EXPECT_EQ(run.log[0], '[');
    // The opening bracket is at 0 and the closing one at 20, so the stamp between them is exactly
    // 19 characters long.
    EXPECT_EQ(run.log.find("] \nStart SCADA-Ostrel (LINUX)...\n"), 20u) << run.log;
    // The order matters: the listed port is already the one from the command line, and the file is
    // saved before the web server starts.
    EXPECT_TRUE(inOrder(run.log, {"Version        2.02.0014\n", "Config File V. 114\n",
                                  "\nConfiguration File: \"VarnWebServ.xml\"\n\n", "- version\t\t: \"0\"\n",
                                  "- httpd_port\t\t: \"" + portText + "\"\n", "- boot_delay_sec\t: \"0\"\n",
                                  "- webeditorlvlib_enable\t: \"1\"\n\n", "VARN_saveSettingsInXmlFile\n",
                                  "SCADA Save XML Config file...\n", "startEWebserver( " + portText + " )\n"}))
        << run.log;
    EXPECT_EQ(run.log.find("\t\t\t: "), std::string::npos);
    EXPECT_EQ(run.log.find("bacnetppo"), std::string::npos);
    // Each entry is counted by the line break before its dash, so adding or dropping a logged
    // setting changes the 38.
    EXPECT_EQ(countOf(run.log, "\n- "), 38u);
    EXPECT_FALSE(fileExists(dir.file("VarnWebServ.xml.tmp")));
}

TEST(SettingsProgram, CurrentFileIsNeverRewrittenOlderOneIs) {
    {
        TempDir dir;
        const int port = freePort();
        // The file holds port + 1 while the command line gives port, which shows that the argument
        // wins for this run without being stored.
        std::string current = expectedSettingsFile(port + 1, 1, 0);
        writeFile(dir.file("VarnWebServ.xml"), current);
        ServerRun run = runServer(dir, {std::to_string(port)});
        EXPECT_NE(run.log.find("startEWebserver( " + std::to_string(port) + " )\n"), std::string::npos) << run.log;
        EXPECT_EQ(run.log.find("VARN_saveSettingsInXmlFile"), std::string::npos) << run.log;
        EXPECT_EQ(readFile(dir.file("VarnWebServ.xml")), current);
    }
    {
        TempDir dir;
        // The port from the file, written in hexadecimal.
        const int port = freePort();
        char hexPort[16];
        std::snprintf(hexPort, sizeof hexPort, "0x%X", static_cast<unsigned>(port));
        // Version 113 is below the 114 the server logs, which triggers the rewrite. A port of
        // 18073 would stand here as 0x4699 and be written back in decimal, together with the
        // settings this short file leaves out.
        writeFile(dir.file("VarnWebServ.xml"),
                  settingsFile(std::string("  <version>113</version>\r\n  <httpd_port>") + hexPort +
                               "</httpd_port>\r\n  <boot_delay_sec>0x10</boot_delay_sec>\r\n"));
        ServerRun run = runServer(dir, {});
        EXPECT_NE(run.log.find("startEWebserver( " + std::to_string(port) + " )\n"), std::string::npos) << run.log;
        EXPECT_EQ(run.log.find("boot_delay_sec: '"), std::string::npos) << run.log;
        EXPECT_EQ(readFile(dir.file("VarnWebServ.xml")), expectedSettingsFile(port, 1, 0));
    }
}

TEST(SettingsProgram, CorruptFileIsKeptAndReplacedByDefaults) {
    TempDir dir;
    // httpd_port is never closed, so the text is not well-formed XML and its port must not be
    // used.
    const std::string bad = "<?xml version=\"1.0\"?>\r\n<VarnWebServ><httpd_port>18073</VarnWebServ>";
    writeFile(dir.file("VarnWebServ.xml"), bad);
    const int port = freePort();
    ServerRun run = runServer(dir, {std::to_string(port), "-debug", "2"});
    EXPECT_NE(run.log.find("Error: XML file \"VarnWebServ.xml\" is corrupt (or not a XML file)!\n"), std::string::npos)
        << run.log;
    EXPECT_EQ(readFile(dir.file("VarnWebServ.xml.corrupt")), bad);
    EXPECT_EQ(readFile(dir.file("VarnWebServ.xml")), expectedSettingsFile(port, 2, 1));
    EXPECT_NE(run.log.find("startEWebserver( " + std::to_string(port) + " )\n"), std::string::npos) << run.log;
}

TEST(SettingsProgram, FailedWriteLeavesNoFileAndTheServerRuns) {
    TempDir dir;
    // A directory under the temporary name makes opening it for writing fail, even for root, which
    // removing write permission would not.
    std::filesystem::create_directory(dir.file("VarnWebServ.xml.tmp"));
    const std::string port = std::to_string(freePort());
    ServerRun run = runServer(dir, {port});
    EXPECT_NE(run.log.find("Failed to save config. file,\n \"" + dir.file("VarnWebServ.xml") + "\"\n"),
              std::string::npos)
        << run.log;
    EXPECT_FALSE(fileExists(dir.file("VarnWebServ.xml")));
    EXPECT_TRUE(std::filesystem::is_directory(dir.file("VarnWebServ.xml.tmp")));
    EXPECT_TRUE(inOrder(run.log, {"- debug_level\t\t: \"1\"\n", "startEWebserver( " + port + " )\n", "VARN: Started\n"}))
        << run.log;
}

TEST(SettingsProgram, SecretsNeverReachLogOrConsole) {
    TempDir dir;
    const std::string key = "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f";
    writeFile(dir.file("VarnSecrets.ini"),
              "pwdAesKey=" + key + "\nservice_password=svc-Pw-77\ndefault_user_password=dflt-Pw-88\n");
    writeFile(dir.file("http_auth.ini"), "auth.basic.enabled=3\nauth.basic.user=admin\n"
                                         "auth.basic.pass=#AES256#ItNTNB5yAzh/tHM0rg/k+Q==\n");
    ServerRun run = runServer(dir, {std::to_string(freePort()), "-debug", "3"});
    // The key was read before the password, so the credential was built.
    EXPECT_EQ(run.log.find("no credential"), std::string::npos) << run.log;
    EXPECT_EQ(run.log.find("VarnSecrets.ini:"), std::string::npos) << run.log;
    // Finding the banner proves that console output was captured; on an empty string the searches
    // below would pass without testing anything.
    EXPECT_NE(run.out.find("Start SCADA-Ostrel (LINUX)..."), std::string::npos) << "the console copy is on";
    // The leading parts of the key and of the encrypted password catch shortened prints as well.
    // The search is case-sensitive: a message naming VarnSecrets.ini passes this list, but one
    // with the lower-case word "secret" fails.
    const std::string secrets[] = {key, "000102030405", "svc-Pw-77", "dflt-Pw-88", "secret", "YWUkaM59x0YpbvG0",
                                   "ItNTNB5yAzh"};
    for (const std::string &s : secrets) {
        EXPECT_EQ(run.log.find(s), std::string::npos) << s;
        EXPECT_EQ(run.out.find(s), std::string::npos) << s;
        EXPECT_EQ(run.err.find(s), std::string::npos) << s;
    }
}
