// The small API through which the server's state can be read and set.
#include "server/core/VarnWebServ.h"
#include "server/core/ewebserver.h"
#include "server/server_test_util.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace srvtest;

// Drives the calls that report the server's status, version, port and information text, and those
// that join file names to the application folder. They work on process-wide settings, so each test
// calls VARN_initSettings before it changes or checks anything. Results go into buffers of the
// caller, and the tests check the text as well as where writing stops.
TEST(EmbeddingApi, StatusFollowsTheListener) {
    VARN_initSettings();
    char status[64];
    VARN_API_readStatus(status, sizeof status);
    EXPECT_STREQ(status, "SCADA Server wait for run");
    app.httpd_listening = 1;
    app.httpd_port = 8080;
    VARN_API_readStatus(status, sizeof status);
    EXPECT_STREQ(status, "SCADA Server running on port 8080");
    // The retry flag outranks the listening flag, which is still 1 here.
    app.httpd_bind_retry = 1;
    VARN_API_readStatus(status, sizeof status);
    EXPECT_STREQ(status, "Please use another port!");
    // Room for six characters and the null, so the message is cut after "Please".
    char small[7];
    VARN_API_readStatus(small, sizeof small);
    EXPECT_STREQ(small, "Please");
    // There is nothing to compare: the test passes if a null buffer doesn't crash the call.
    VARN_API_readStatus(nullptr, 10);
}

TEST(EmbeddingApi, VersionPortAndVerbosity) {
    VARN_initSettings();
    EXPECT_EQ(VARN_API_getLibVersion(), 105);
    char version[16];
    std::memset(version, '#', sizeof version);
    VARN_API_readVersion(version);
    EXPECT_STREQ(version, "2.02.0014");
    // The text fills indexes 0 to 8 and its null index 9, so index 10 is the first byte that must
    // stay untouched.
    EXPECT_EQ(version[10], '#');
    VARN_API_setPort(8081);
    EXPECT_EQ(VARN_API_getPort(), 8081);
    EXPECT_EQ(getVarnPort(), 8081);
    setVerbose(3);
    EXPECT_EQ(VARN_getDebugLevel(), 3);
    EXPECT_EQ(VARN_getConsoleOutput(), 3u);
    VARN_initSettings();
}

TEST(EmbeddingApi, InformationLinesAreAppendedWithinTwoKilobytes) {
    VARN_initSettings();
    char infos[2048] = "head\r\n";
    VARN_API_readInfos(infos);
    std::string text = infos;
    EXPECT_EQ(text.find("head\r\nServer: SCADA-Ostrel/2.02.0014, LINUX (powered by Travenix TM) [LINUX] on port [80]\r\n"),
              0u)
        << text;
    EXPECT_NE(text.find(" GMT\r\nRunning Time ["), std::string::npos) << text;
    EXPECT_EQ(lines(text).size(), 4u + 11u);

    // 2040 characters and the null leave 7 of the 2048 bytes free, too few for the first line; the
    // text already there must survive.
    std::string full(2040, 'x');
    std::memcpy(infos, full.c_str(), full.size() + 1);
    VARN_API_readInfos(infos);
    EXPECT_LT(std::strlen(infos), 2048u);
    EXPECT_EQ(std::string(infos).substr(0, 2040), full);
}

TEST(Folders, ApplicationFilesJoinTheApplicationFolder) {
    TempDir dir;
    VARN_initSettings();
    EW_setAppPath((dir.path() + "/").c_str());
    char path[260];
    EXPECT_STREQ(APP_FileRename(path, "VarnWebServ.xml", sizeof path), (dir.path() + "/VarnWebServ.xml").c_str());
    // A name that does not fit leaves nothing to open.
    std::string longName(300, 'n');
    EXPECT_STREQ(APP_FileRename(path, longName.c_str(), sizeof path), "");
    char tiny[4];
    EXPECT_STREQ(APP_FileRename(tiny, "x", sizeof tiny), ""); // the folder does not fit
    EXPECT_STREQ(APP_FileRename(path, "\\x", sizeof path), "\\x");

    FILE *f = APP_FOPEN("made.txt", "w");
    ASSERT_NE(f, nullptr);
    std::fclose(f);
    EXPECT_TRUE(fileExists(dir.file("made.txt")));
    // This name already holds the folder. Joined to it a second time, it would point into a folder
    // that doesn't exist and the open would fail.
    f = APP_FOPEN(dir.file("abs.txt").c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fclose(f);
    EXPECT_TRUE(fileExists(dir.file("abs.txt")));
    EXPECT_EQ(APP_FOPEN(nullptr, "r"), nullptr);
    EXPECT_STREQ(EW_getAppPathVariable(), (dir.path() + "/").c_str());
}
