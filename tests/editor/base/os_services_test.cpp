// The library's OS services: network record, gateway, order name, command
// builders handing their lines to a recording runner, page commands and
// captures, and the outside message-handler library.
#include "common/lvwebeditor_api.h"
#include "common/stringcmp.h"
#include "editor/base/lin_api.h"
#include "editor/base/logger.h"
#include "editor/base/lvLibEmh.h"
#include "editor/base/lvsystem.h"
#include "editor/base/main.h"
#include "editor/base/os_mutex_linux.h"
#include "editor/call_record.h"
#include "editor/editor_test_util.h"
#include "editor/graphics/graphdrv.h"
#include "editor/runtime/container.h"
#include "editor/runtime/keyb_if.h"
#include "editor/runtime/queue.h"
#include "editor/runtime/viewmanager.h"
#include "server/child_test.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <arpa/inet.h>
#include <cstring>
#include <fstream>
#include <regex>
#include <sys/stat.h>
#include <unistd.h>

using lvltest::InFolder;
using srvtest::CaptureFd;
using srvtest::runTestInChild;

namespace {

std::vector<std::string> g_ran;
// Keeps the command line and returns 0, so a builder under test sees success although no process
// is started.
int recordRun(const char *command) {
    g_ran.emplace_back(command);
    return 0;
}

// Installs recordRun for the length of a test. The destructor passes nullptr, which brings back
// the library's own runner, the one that refuses commands; a test that leaves early on a failed
// ASSERT is covered too.
struct RecordingRunner {
    RecordingRunner() {
        g_ran.clear();
        SYS_setProcessRunner(recordRun);
    }
    ~RecordingRunner() { SYS_setProcessRunner(nullptr); }
};

void writeText(const std::string &path, const std::string &text) { std::ofstream(path, std::ios::binary) << text; }

// A fixed draw for the random slot of the time seam, so that the suffix of the order file name can
// be predicted.
uint32_t random417(void) { return 417; }

const char kRouteHeader[] = "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n";

} // namespace

TEST(LvlNetwork, OrderFileName) {
    // The name is built once per process: each case is a fresh run of this
    // test alone, whichever tests of this program built the name before.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Runs as the body of a death test, so it has to end the process itself. Expectations that
    // fail in that process would not count in the parent, which is why the failure state is turned
    // into the exit code and EXPECT_EXIT asks for 0.
    const auto withoutAddress = [] {
        net.ipAddress[0] = '\0';
        const std::string name = SYS_GetFixOrderFileName();
        // With no address the twelve digits are zeros. The real generator is in use here, so just
        // the shape of the three-digit suffix can be checked.
        EXPECT_TRUE(std::regex_match(name, std::regex("000000000000_[0-9]{3}"))) << name;
        std::_Exit(::testing::Test::HasFailure() ? 1 : 0);
    };
    const auto withAddress = [] {
        const SYS_TimeSeam seam = {nullptr, nullptr, nullptr, random417, nullptr};
        SYS_setTimeSeam(&seam);
        safe_strncpy(net.ipAddress, "192.168.0.10", sizeof net.ipAddress);
        EXPECT_STREQ(SYS_GetFixOrderFileName(), "192168000010_417");
        safe_strncpy(net.ipAddress, "10.0.0.1", sizeof net.ipAddress);
        EXPECT_STREQ(SYS_GetFixOrderFileName(), "192168000010_417") << "built once";
        std::_Exit(::testing::Test::HasFailure() ? 1 : 0);
    };
    EXPECT_EXIT(withoutAddress(), ::testing::ExitedWithCode(0), "");
    EXPECT_EXIT(withAddress(), ::testing::ExitedWithCode(0), "");
}

TEST(LvlNetwork, GatewayFromTheRouteTable) {
    InFolder folder;
    // Gateways as the table prints them: 0x0100000A is 10.0.0.1.
    std::string big = kRouteHeader;
    while (big.size() < 3000) big += "eth1\t00000000\t0200000A\t0003\t0\t0\t0\t00000000\t0\t0\t0\n";
    // The filler rows belong to eth1 and push this row past 3000 bytes. A reader that stopped
    // after its first block would miss it and return 0, and one that ignored the adapter name
    // would return 0x0200000A.
    big += "eth0\t00000000\t0300000A\t0003\t0\t0\t0\t00000000\t0\t0\t0\n";
    // Each table is read for eth0. A row counts when its adapter matches, its gateway is not zero
    // and its flags pass: 0002 is passed over where 0003 is taken. If no row counts, the result is
    // 0.
    const struct {
        const char *name;
        std::string table;
        uint32_t expected;
    } cases[] = {
        {"zero gateway skipped",
         std::string(kRouteHeader) + "eth0\t0000A8C0\t00000000\t0001\t0\t0\t0\t00FFFFFF\t0\t0\t0\n" +
             "eth0\t00000000\t0100000A\t0003\t0\t0\t0\t00000000\t0\t0\t0\n",
         0x0100000A},
        {"flags 2 skipped",
         std::string(kRouteHeader) + "eth0\t00000000\t0500000A\t0002\t0\t0\t0\t00000000\t0\t0\t0\n" +
             "eth0\t00000000\t0600000A\t0003\t0\t0\t0\t00000000\t0\t0\t0\n",
         0x0600000A},
        {"another adapter", std::string(kRouteHeader) + "eth1\t00000000\t0100000A\t0003\t0\t0\t0\t0\t0\t0\t0\n", 0},
        {"beyond the first 1024 bytes", big, 0x0300000A},
    };
    for (const auto &c : cases) {
        writeText(folder.file("route"), c.table);
        EXPECT_EQ(get_gwFrom("eth0", folder.file("route").c_str()), c.expected) << c.name;
    }
    // A missing table gives 0, the same result as a table without a gateway, so the message on
    // standard error is what tells the two apart.
    CaptureFd err(2);
    EXPECT_EQ(get_gwFrom("eth0", folder.file("none").c_str()), 0u);
    EXPECT_NE(err.finish().find("> fopen(\"/proc/net/route\") failed !\n"), std::string::npos);
}

TEST(LvlNetwork, RecordOfTheLoopbackAndLoggingOnAChange) {
    runTestInChild([] {
        InFolder folder;
        writeText(folder.file("route"), std::string(kRouteHeader) + "lo\t00000000\t0100007F\t0003\t0\t0\t0\t0\t0\t0\t0\n");
        // The record starts empty, so the first read finds a new address and sets addressChanged.
        // The second read compares with what the first one left in the record, which is why both
        // must use the same record.
        NetworkParameters record = {};
        ASSERT_EQ(ReadNetworkParametersOf(&record, 0, "lo", folder.file("route").c_str()), 0);
        EXPECT_STREQ(record.adapterName, "lo");
        EXPECT_STREQ(record.adapterDescription, "lo");
        EXPECT_STREQ(record.ipAddress, "127.0.0.1");
        EXPECT_STREQ(record.subnetMask, "255.0.0.0");
        EXPECT_STREQ(record.gateway, "127.0.0.1");
        EXPECT_EQ(record.macLength, 6);
        EXPECT_STREQ(record.macText, "00:00:00:00:00:00");
        EXPECT_EQ(record.addressChanged, 1);
        ASSERT_EQ(ReadNetworkParametersOf(&record, 0, "lo", folder.file("route").c_str()), 0);
        EXPECT_EQ(record.addressChanged, 0) << "the same address again";
        // The adapter argument is a pattern into which the index is put, so 7 and "nosuch%d" make
        // "nosuch7". The name is stored even though the read fails with -1.
        EXPECT_EQ(ReadNetworkParametersOf(&record, 7, "nosuch%d", nullptr), -1);
        EXPECT_STREQ(record.adapterName, "nosuch7");

        // Net_entry logs the record on its first refresh and after a change
        // only; every read of an address asks for a refresh.
        Net_setSource("lo", folder.file("route").c_str());
        // Clearing the shared record makes the next Net_entry the first refresh. Without it an
        // address left from earlier could keep the expected log from being printed.
        std::memset(&net, 0, sizeof net);
        g_verbose = 1;
        CaptureFd out(1);
        // The first call prints the record and the second has nothing new to print.
        // SYS_GetIpAddress then raises net_notify, and the third call refreshes, lowers the flag
        // and stays silent because the address is the same. That is why "Network:" is expected
        // once after three calls.
        Net_entry();
        Net_entry();
        char ip[30];
        SYS_GetIpAddress(ip);
        EXPECT_EQ(net_notify, 1);
        Net_entry();
        g_verbose = 0;
        const std::string printed = out.finish();
        EXPECT_EQ(srvtest::countOf(printed, "\nNetwork:\n"), 1) << printed;
        EXPECT_NE(printed.find("IP     : 127.0.0.1\n"), std::string::npos);
        EXPECT_STREQ(ip, "127.0.0.1");
        EXPECT_EQ(net_notify, 0);
    });
}

TEST(LvlCommands, BuildersHandTestedLinesToTheRunner) {
    RecordingRunner runner;
    InFolder folder;
    // A table with its header alone names no default route. The static set-up further down relies
    // on this.
    writeText(folder.file("route"), kRouteHeader);
    EXPECT_EQ(SYS_setIpAddr("eth0", "10.0.0.5"), 0);
    EXPECT_EQ(SYS_setSubnetMask("eth0", "255.255.255.0"), 0);
    EXPECT_EQ(SYS_setGatewayIp("eth0", "10.0.0.1"), 0);
    EXPECT_EQ(SYS_copyFilesDir("a b", "c"), 0);
    EXPECT_EQ(SYS_removeFilesDir("x"), 0);
    EXPECT_EQ(SYS_rebootDevice(), 0);
    EXPECT_EQ(SYS_activateDHCPMode(), 0);
    EXPECT_EQ(linutil_applyDHCP(1), 0);
    // The lines must match in call order as well as in text. File names are put in single quotes,
    // so 'a b' stays one argument, and applyDHCP(1) builds the adapter name eth1 from its index.
    EXPECT_EQ(g_ran, (std::vector<std::string>{"ifconfig eth0 10.0.0.5", "ifconfig eth0 netmask 255.255.255.0",
                                               "route add default gw 10.0.0.1 eth0", "cp -r 'a b' 'c'", "rm 'x'",
                                               "reboot", "dhclient", "udhcpc -i eth1 -n -q  >/dev/null 2>&1"}));
    // Emptied so that the check after the loop proves that no refused call reached the runner.
    g_ran.clear();
    // The code tells which argument was refused: linutil_applyEthernet gives -2 for the address
    // and -3 for the mask, and the other builders give -1. An address needs four parts of at most
    // 255 and nothing around them, not even a leading space. A file name may not hold a single
    // quote, since that would end the quoting of the command line, and one of 90 characters is too
    // long.
    const struct {
        int result;
        int (*call)(void);
    } refused[] = {
        {-2, [] { return linutil_applyEthernet(0, "1.2.3.4;reboot", "255.0.0.0", "1.2.3.1"); }},
        {-2, [] { return linutil_applyEthernet(0, "255.255.255.255", "255.0.0.0", ""); }},
        {-2, [] { return linutil_applyEthernet(0, "1.2.3", "255.0.0.0", ""); }},
        {-3, [] { return linutil_applyEthernet(0, "1.2.3.4", "255.0.0.256", ""); }},
        {-1, [] { return SYS_setIpAddr("eth0;x", "1.2.3.4"); }},
        {-1, [] { return SYS_setIpAddr("eth0", " 1.2.3.4"); }},
        {-1, [] { return SYS_setGatewayIp("eth0", "1.2.3.4 && reboot"); }},
        {-1, [] { return SYS_copyFilesDir("it's", "b"); }},
        {-1, [] { return SYS_removeFilesDir(std::string(90, 'a').c_str()); }},
    };
    for (const auto &r : refused) EXPECT_EQ(r.call(), r.result);
    EXPECT_TRUE(g_ran.empty());
    // A full static set-up: the old default route goes only when the route
    // table names one for the adapter.
    Net_setSource("eth%d", folder.file("route").c_str());
    // The route table holds no row for eth0 yet, so no "route del" line comes between the two
    // expected ones.
    EXPECT_EQ(linutil_applyEthernet(0, "10.0.0.5", "255.255.255.0", "10.0.0.1"), 0);
    EXPECT_EQ(g_ran, (std::vector<std::string>{"ifconfig eth0 10.0.0.5 netmask 255.255.255.0 up",
                                               "route add default gw 10.0.0.1 dev eth0"}));
    g_ran.clear();
    writeText(folder.file("route"), std::string(kRouteHeader) + "eth0\t00000000\t0100000A\t0003\t0\t0\t0\t0\t0\t0\t0\n");
    EXPECT_EQ(linutil_applyEthernet(0, "10.0.0.5", "255.255.255.0", "255.255.255.255"), 0);
    EXPECT_EQ(g_ran, (std::vector<std::string>{"ifconfig eth0 10.0.0.5 netmask 255.255.255.0 up",
                                               "route del default dev eth0"}));
    // Puts the usual sources back. The folder with the test's route file goes away with this test.
    Net_setSource(nullptr, nullptr);
}

TEST(LvlCommands, PageCommands) {
    runTestInChild([] {
        InFolder folder;
        std::memset(&Pevrix, 0, sizeof Pevrix);
        // Captures join the file name directly to temp_dir, so the folder needs its closing slash.
        safe_strncpy(Pevrix.temp_dir, (folder.path() + "/").c_str(), sizeof Pevrix.temp_dir);
        RecordingRunner runner;
        Color frame[12] = {};
        pVirtualFrameBuffer = frame;
        g_screenWidth = 4;
        g_screenHeight = 3;
        vadWidth = 4;
        vadHeight = 3;
        // An empty command and a capture without a name count as done and start nothing. A capture
        // name with a folder in it is refused with -1. "rebootme" is a page command of its own and
        // becomes the plain "reboot".
        EXPECT_EQ(SYS_StartProcess(""), 0);
        EXPECT_EQ(SYS_StartProcess("capture"), 0);
        EXPECT_EQ(SYS_StartProcess("rebootme"), 0);
        EXPECT_EQ(SYS_StartProcess("capture ../x.bmp"), -1);
        EXPECT_EQ(SYS_StartProcess("capture a/x.bmp"), -1);
        EXPECT_EQ(SYS_StartProcess("touch m"), 0);
        // Of the six commands above, two reach the runner. Captures are handled inside the
        // library.
        EXPECT_EQ(g_ran, (std::vector<std::string>{"reboot", "touch m"}));
        struct stat st;
        EXPECT_NE(stat(folder.file("x.bmp").c_str(), &st), 0);
        // "killme" clears the running flag of the view manager instead of starting a process. The
        // flag is shared by the whole process, one reason for the child.
        EXPECT_EQ(VM_running.load(), 1);
        EXPECT_EQ(SYS_StartProcess("killme"), 0);
        EXPECT_EQ(VM_running.load(), 0);

        // The library's own runner refuses.
        SYS_setProcessRunner(nullptr);
        CaptureFd out(1);
        EXPECT_EQ(SYS_StartProcess("touch m"), -1);
        EXPECT_NE(out.finish().find("Process start refused: \"touch\"\n"), std::string::npos);
        // Had the command run in spite of the -1, touch would have made the file m.
        EXPECT_NE(stat("m", &st), 0);
    });
}

namespace {

// Reads four bytes with the lowest first. The casts to unsigned char keep bytes from 0x80 up from
// being sign-extended where char is signed, and the top byte is widened to uint32_t first because
// shifting it by 24 as an int could reach the sign bit.
uint32_t le32(const std::string &b, size_t at) {
    return static_cast<unsigned char>(b[at]) | static_cast<unsigned char>(b[at + 1]) << 8 |
           static_cast<unsigned char>(b[at + 2]) << 16 | static_cast<uint32_t>(static_cast<unsigned char>(b[at + 3])) << 24;
}

} // namespace

TEST(LvlCommands, CapturesAreBottomUpBgrRows) {
    InFolder folder;
    std::memset(&Pevrix, 0, sizeof Pevrix);
    safe_strncpy(Pevrix.temp_dir, (folder.path() + "/").c_str(), sizeof Pevrix.temp_dir);
    Color frame[12];
    // Each pixel differs from the others and from its own mirror image in the colour order. Pixel
    // 0 has red 1, green 2 and blue 3. The largest factor, 12, gives 0x0C, 0x18 and 0x24, so no
    // channel runs over into the next.
    for (int i = 0; i < 12; ++i) frame[i] = static_cast<Color>(0x00030201u * static_cast<uint32_t>(i + 1)); // 0x00BBGGRR
    pVirtualFrameBuffer = frame;
    g_screenWidth = 4;
    g_screenHeight = 3;
    // The page is once as large as the screen and once larger. Both must give the same 4 by 3
    // file, since the size of a capture follows the screen and not the page.
    for (const auto &[pageW, pageH] : {std::pair{4, 3}, std::pair{6, 4}}) {
        vadWidth = pageW;
        vadHeight = pageH;
        ASSERT_EQ(SYS_StartProcess("capture shot.bmp"), 0);
        const std::string b = srvtest::readFile(folder.file("shot.bmp"));
        // 54 bytes of headers (14 for the file and 40 for the image) and 4 * 3 pixels of 4 bytes
        // make 102. Rows of 32-bit pixels need no padding.
        ASSERT_EQ(b.size(), 102u);
        EXPECT_EQ(b.substr(0, 2), "BM");
        EXPECT_EQ(le32(b, 2), 102u);
        EXPECT_EQ(le32(b, 10), 54u);
        EXPECT_EQ(le32(b, 14), 40u);
        EXPECT_EQ(le32(b, 18), 4u);
        // In this format a positive height means that the bottom row comes first, which the pixel
        // loop below relies on.
        EXPECT_EQ(le32(b, 22), 3u);
        // Two 16-bit fields are read as one word: the number of planes in the lower half and the
        // bits per pixel in the upper half.
        EXPECT_EQ(le32(b, 26) & 0xFFFF, 1u);
        EXPECT_EQ(le32(b, 26) >> 16, 32u);
        EXPECT_EQ(le32(b, 34), 48u);
        EXPECT_EQ(le32(b, 38), 2835u);
        EXPECT_EQ(le32(b, 42), 2835u);
        for (int r = 0; r < 3; ++r) {
            for (int x = 0; x < 4; ++x) {
                // Row r of the file is row 2 - r of the frame. For r = 0 and x = 0 this is
                // frame[8], 0x001B1209, stored from offset 54 as the bytes 1B 12 09 00.
                const uint32_t c = static_cast<uint32_t>(frame[(2 - r) * 4 + x]);
                const size_t at = 54 + static_cast<size_t>(r * 16 + x * 4);
                EXPECT_EQ(static_cast<unsigned char>(b[at]), (c >> 16) & 0xFF);
                EXPECT_EQ(static_cast<unsigned char>(b[at + 1]), (c >> 8) & 0xFF);
                EXPECT_EQ(static_cast<unsigned char>(b[at + 2]), c & 0xFF);
                EXPECT_EQ(b[at + 3], 0);
            }
        }
        struct stat st;
        ASSERT_EQ(stat(folder.file("shot.bmp").c_str(), &st), 0);
        // A capture shows what is on the screen, so the file may be read and written by its owner
        // alone. The second round checks this for a file that already existed.
        EXPECT_EQ(st.st_mode & 0777, 0600u);
    }
    // A link planted under the name is not followed.
    writeText(folder.file("target"), "keep");
    ASSERT_EQ(symlink(folder.file("target").c_str(), folder.file("link.bmp").c_str()), 0);
    EXPECT_EQ(SYS_StartProcess("capture link.bmp"), -1);
    EXPECT_EQ(srvtest::readFile(folder.file("target")), "keep");
    // No frame buffer, no file.
    pVirtualFrameBuffer = nullptr;
    EXPECT_EQ(SYS_StartProcess("capture none.bmp"), -1);
    struct stat st;
    EXPECT_NE(stat(folder.file("none.bmp").c_str(), &st), 0);
    // This test runs in the shared process, so the screen size is put back to zero. The frame
    // pointer was cleared above and no longer points at the local array.
    g_screenWidth = 0;
    g_screenHeight = 0;
}

TEST(LvlMutex, NullAndRoundTrip) {
    // A null mutex is answered with -1 and not passed on to pthread, where it would be undefined
    // behaviour.
    EXPECT_EQ(os_mut_wait(nullptr, 0), -1);
    EXPECT_EQ(os_mut_release(nullptr), -1);
    pthread_mutex_t m;
    EXPECT_EQ(os_mut_init(&m), 0);
    EXPECT_EQ(os_mut_wait(&m, 0), 0);
    EXPECT_EQ(os_mut_release(&m), 0);
    // Destroying a locked mutex is undefined, so this has to follow the release.
    pthread_mutex_destroy(&m);
}

#ifdef LVL_EMH_FIXTURES
TEST(LvlEmh, OutsideLibraryFixtures) {
    // The first three cases fail at different stages: the file cannot be opened, a needed function
    // is missing, and the init function returns an error (3). Each stage has its own message, and
    // the result is 0 in all three.
    const struct {
        const char *file;
        int loaded;
        const char *line; // in standard output (errors) or the verbose trace
    } cases[] = {
        {"nosuch.so", 0, "\nFailed to load libemh.so\n\n"},
        {LVL_EMH_FIXTURES "/libemh_noversion.so", 0, "Failed to load libemh.so function LIB_getVersion\n"},
        {LVL_EMH_FIXTURES "/libemh_fails.so", 0, "Extern Message Handler Library init function returns error value: 3\n"},
        {LVL_EMH_FIXTURES "/libemh_good.so", 1, "\nExtern Message Handler Library Version: 7\n"},
    };
    for (const auto &c : cases) {
        // One child for each case, so that a library loaded by one case, and the keys it queued,
        // cannot be seen by the next.
        runTestInChild([&c] {
            InFolder folder;
            g_verbose = 1;
            CaptureFd out(1);
            EXPECT_EQ(EMH_initExternLibraryFrom(c.file), c.loaded);
            g_verbose = 0;
            const std::string printed = out.finish();
            EXPECT_NE(printed.find(c.line), std::string::npos) << c.file << "\n" << printed;
            const char *name = nullptr;
            int source = -1;
            // The good library queues one key, "F5" from source 5. After it has been taken, the
            // last check finds the queue empty, as it is from the start in the failing cases.
            if (c.loaded != 0) {
                EXPECT_EQ(GetPressedKey(&name, &source), 0) << "the library queues keys through the record";
                EXPECT_STREQ(name, "F5");
                EXPECT_EQ(source, 5);
            }
            EXPECT_EQ(GetPressedKey(&name, &source), -1);
        });
    }
}
#endif

TEST(LvlDeviceFacts, ProcessorSerialAndFirmwareFromTheirFiles) {
    InFolder folder;
    const std::string cpuinfo = folder.file("cpuinfo"), version = folder.file("version");
    // The 600 filler characters put the Serial key beyond the first 511 bytes, which are all that
    // is searched, so the serial number is expected to be empty.
    std::string longInfo(600, 'x');
    longInfo += "\nSerial\t: beyond\n";
    // Keys are matched with their case: "processor : 0" does not stand in for "Processor". Blanks
    // after the colon and a CR at the end are dropped, and the firmware text is the first line of
    // its file.
    const struct {
        const char *name;
        std::string info, versionText;
        const char *cpu, *serial, *firmware;
    } cases[] = {
        {"lines of an ARM kernel",
         "processor\t: 0\nProcessor\t: ARMv7 rev 10 (v7l)\r\nHardware\t: Board\nSerial\t\t: 0000000012345678\n",
         "V2.31 2024-01-05\nbuild 7\n", "ARMv7 rev 10 (v7l)", "0000000012345678", "V2.31 2024-01-05"},
        {"keys missing, empty values", "model name\t: x\nSerial\t:\n", "\r\nlater\n", "", "", ""},
        {"a key only after 511 bytes", longInfo, "1.0\r", "", "", "1.0"},
    };
    for (const auto &c : cases) {
        // Facts once found are kept, so without this each case would still see the values of the
        // one before.
        SYS_forgetDeviceFacts();
        writeText(cpuinfo, c.info);
        writeText(version, c.versionText);
        read_cpuinfoFrom(cpuinfo.c_str(), version.c_str());
        char text[64];
        SYS_GetCpuName(text, sizeof text);
        EXPECT_STREQ(text, c.cpu) << c.name;
        SYS_GetSerNumber(text, sizeof text);
        EXPECT_STREQ(text, c.serial) << c.name;
        SYS_GetFwVersion(text, sizeof text);
        EXPECT_STREQ(text, c.firmware) << c.name;
    }

    // Known facts are kept; unknown ones are still read; missing files
    // change nothing. Copies are bounded by the caller's size.
    SYS_forgetDeviceFacts();
    writeText(cpuinfo, "Processor : First\n");
    read_cpuinfoFrom(cpuinfo.c_str(), folder.file("none").c_str());
    writeText(cpuinfo, "Processor : Second\nSerial : 42\n");
    // The processor is already known and stays "First", while the serial number is read now. The
    // version file still holds "1.0\r" from the last case above, which gives the firmware text.
    read_cpuinfoFrom(cpuinfo.c_str(), version.c_str());
    read_cpuinfoFrom(folder.file("none").c_str(), folder.file("none").c_str());
    char text[4];
    SYS_GetCpuName(text, sizeof text);
    // A buffer of four bytes takes three characters and the NUL, so "First" is cut to "Fir".
    EXPECT_STREQ(text, "Fir");
    SYS_GetSerNumber(text, sizeof text);
    EXPECT_STREQ(text, "42");
    SYS_GetFwVersion(text, sizeof text);
    EXPECT_STREQ(text, "1.0");
    SYS_forgetDeviceFacts();
}

TEST(LvlMessageBox, PlacedOnTheVisiblePartOrReportedAsAnError) {
    runTestInChild([] {
        // In the first case the box is centred on the page, at 240, 190. In the last one the page
        // is wider than the screen, so the horizontal scroll is added: 240 + 200 = 440. The page
        // is no taller than the screen, so y stays at 190 in spite of a scroll of 30. The small
        // page leaves the box at its upper left edge.
        const struct {
            const char *name;
            int pageW, pageH, screenW, screenH, scrollX, scrollY, flags;
            int x, y, modal;
        } cases[] = {
            {"centred on a large screen", 800, 480, 1024, 600, 0, 0, 0, 240, 190, 0},
            {"small page, modal", 320, 100, 800, 480, 0, 0, 0x81, 1, 0, 1},
            {"page wider than the screen, scrolled", 1600, 480, 800, 480, 200, 30, 0, 440, 190, 0},
        };
        for (const auto &c : cases) {
            vadWidth = c.pageW;
            vadHeight = c.pageH;
            g_screenWidth = c.screenW;
            g_screenHeight = c.screenH;
            scroller_point = {static_cast<int16_t>(c.scrollX), static_cast<int16_t>(c.scrollY)};
            // Lowered before each call, so that the check below proves that this call raised it.
            LV_MBox_visible = 0;
            EXPECT_EQ(SYS_MessageBox(c.flags, "Tank %s is full (100%%)", "T1"), 1) << c.name;
            EXPECT_STREQ(LV_MBox_message, "Tank T1 is full (100%)") << c.name;
            EXPECT_EQ(LV_MBox_visible, 1) << c.name;
            EXPECT_EQ(VM_getMBoxPosition().x, c.x) << c.name;
            EXPECT_EQ(VM_getMBoxPosition().y, c.y) << c.name;
            EXPECT_EQ(vm_modalDialogBox, c.modal) << c.name;
        }
        // A text that does not fit with the format leaves the format alone;
        // conversions other than the first "%s" are not read.
        SYS_MessageBox(0, "Too long: %s %d", std::string(799, 'a').c_str());
        // The 799 characters do not fit, so "%s" is replaced by nothing and the blanks on both
        // sides of it remain. "%d" stays as plain text, which matters because no argument for it
        // is passed.
        EXPECT_STREQ(LV_MBox_message, "Too long:  %d");
        SYS_MessageBox(0, "No text", nullptr);
        EXPECT_STREQ(LV_MBox_message, "No text");

        // Types above 1 are errors: logged, the error flag raised, the box
        // left alone.
        LV_MBox_visible = 0;
        VM_setMsgBoxErrorFlag(0);
        g_verbose = 1;
        CaptureFd out(1);
        SYS_MessageBox(0x82, "Pump %s failed\n", "P7");
        g_verbose = 0;
        EXPECT_NE(out.finish().find("Pump P7 failed\n"), std::string::npos);
        EXPECT_EQ(VM_getMsgBoxErrorFlag(), 1);
        EXPECT_EQ(LV_MBox_visible, 0);
    });
}

namespace {

// A scripted touch panel: each read gives the next event, then nothing.
struct TouchEvent {
    int bits, x, y;
};
std::vector<TouchEvent> g_touches;
// Atomic because the touch thread counts while the test polls. The list of events has no such
// guard and must be complete before a reading thread starts.
std::atomic<size_t> g_touchReads{0};
// The counter goes on beyond the end of the script, so a test can tell that the panel was read
// again after the last event. Those reads return 0 and leave x and y alone.
int scriptedTouch(int *x, int *y) {
    const size_t i = g_touchReads.fetch_add(1);
    if (i >= g_touches.size()) return 0;
    *x = g_touches[i].x;
    *y = g_touches[i].y;
    return g_touches[i].bits;
}

// Copied with memcpy because the record is a plain byte array with no promise of alignment for a
// uint32_t.
uint32_t readWord(const uint8_t *p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

} // namespace

TEST(LvlTouch, PointsFollowTheOrientationAndTheScroll) {
    runTestInChild([] {
        g_screenWidth = 800;
        g_screenHeight = 480;
        scroller_point = {10, 20};
        g_touches = {{1, 100, 50}};
        const struct {
            // The panel reports 100, 50 on a screen of 800 by 480, and the scroll 10, 20 is added
            // after turning. Orientation 1 gives 800 - 50 + 10 = 760 and 100 + 20 = 120.
            // Orientation 2 gives 800 - 100 + 10 = 710 and 480 - 50 + 20 = 450. Orientation 3
            // gives 50 + 10 = 60 and 480 - 100 + 20 = 400.
            int orientation, x, y;
        } cases[] = {{0, 110, 70}, {1, 760, 120}, {2, 710, 450}, {3, 60, 400}};
        TS_setInputSource(scriptedTouch);
        for (const auto &c : cases) {
            Pevrix.view_orientation = c.orientation;
            // Rewinds the script so that each orientation turns the same point.
            g_touchReads = 0;
            int x = 0, y = 0;
            EXPECT_EQ(TS_GetMouseEvent(&x, &y), 1) << c.orientation;
            EXPECT_EQ(x, c.x) << c.orientation;
            EXPECT_EQ(y, c.y) << c.orientation;
        }
        TS_setInputSource(nullptr);
        int x = 0, y = 0;
        EXPECT_EQ(TS_GetMouseEvent(&x, &y), 0) << "no device is read";
    });
}

TEST(LvlTouch, ThreadQueuesPressAndReleaseUntilStopped) {
    runTestInChild([] {
        g_screenWidth = 800;
        g_screenHeight = 480;
        scroller_point = {0, 0};
        Pevrix.view_orientation = 0;
        Q_ResetQueue(&MsgQueue);
        g_touches = {{0, 0, 0}, {1, 30, 40}, {2, 31, 41}};
        g_touchReads = 0;
        TS_setInputSource(scriptedTouch);
        ASSERT_EQ(TS_StartThread(), 1);
        EXPECT_EQ(TS_StartThread(), 0) << "one thread reads the panel";
        // The script has three events, and a fifth read shows that the thread has gone round again
        // after handling the last one. Stopping earlier could lose the release. The wait is
        // limited to about one second.
        for (int i = 0; i < 500 && g_touchReads.load() < 5; ++i) usleep(2000);
        stopTouchThread = 1;
        for (int i = 0; i < 500 && touchThreadRunning.load() != 0; ++i) usleep(2000);
        EXPECT_EQ(touchThreadRunning.load(), 0) << "the thread ends when asked";
        // The source is taken away only after the thread was seen to end, since the thread calls
        // it.
        TS_setInputSource(nullptr);
        // The idle read with bits 0 queues nothing, so the press and the release are the whole
        // queue.
        ASSERT_EQ(Q_Length(&MsgQueue), 2);
        const struct {
            int16_t message;
            uint32_t x, y;
        } expected[] = {{216, 30, 40}, {217, 31, 41}};
        for (const auto &e : expected) {
            // The object is at byte 0 and the message at byte 2, both 16 bits wide, with x at byte
            // 4 and y at byte 8. Q_Peek also removes the record, since the second round gets the
            // release.
            uint8_t record[20];
            ASSERT_EQ(Q_Peek(&MsgQueue, record, sizeof record), 1);
            int16_t object, message;
            std::memcpy(&object, record, 2);
            std::memcpy(&message, record + 2, 2);
            EXPECT_EQ(object, -1);
            EXPECT_EQ(message, e.message);
            EXPECT_EQ(readWord(record + 4), e.x);
            EXPECT_EQ(readWord(record + 8), e.y);
        }
    });
}
