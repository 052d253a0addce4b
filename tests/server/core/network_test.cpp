// The network record: what the system says of an interface, the default
// gateway from a route table, and the one load that the data server asks for.
#include "server/core/Network.h"
#include "server/core/VarnWebServ.h"
#include "server/core/logger.h"
#include "server/server_test_util.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>

using namespace srvtest;

namespace {

// Heading in the layout of Linux's /proc/net/route. In the rows below it the addresses are hex
// with the lowest byte first: 010200C0 reads backwards as C0 00 02 01, which is 192.0.2.1.
const char kHeader[] = "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n";

// Returns what the command wrote to its standard output. The exit status is dropped, so a command
// that fails without output looks the same as one that could not be started: an empty string.
std::string command(const std::string &cmd) {
    std::string out;
    FILE *p = popen(cmd.c_str(), "r");
    if (p == nullptr) return out;
    char buf[512];
    while (std::fgets(buf, sizeof buf, p) != nullptr) out += buf;
    pclose(p);
    return out;
}

std::string trimmed(std::string s) {
    while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.pop_back();
    return s;
}

// "a.b.c.d/n" of the first IPv4 address of the interface, or "".
std::string firstAddress(const std::string &iface) {
    return trimmed(command("ip -4 -o addr show " + iface + " 2>/dev/null | awk 'NR==1 {print $4}'"));
}

std::string maskOfPrefix(int bits) {
    // Zero bits need their own case because shifting a 32-bit value by 32 is undefined. For 24
    // bits, ~0u << 8 is 0xFFFFFF00, so the text is 255.255.255.0.
    uint32_t m = bits == 0 ? 0 : ~0u << (32 - bits);
    struct in_addr a;
    a.s_addr = htonl(m);
    char text[INET_ADDRSTRLEN];
    inet_ntop(AF_INET, &a, text, sizeof text);
    return text;
}

} // namespace

TEST(Network, GatewayFromTheRouteTable) {
    // The loopback interface always has an IPv4 address, so the gateway is read.
    const std::string loopback = firstAddress("lo");
    ASSERT_NE(loopback, "") << "no IPv4 address on lo";
    TempDir dir;
    struct Row {
        const char *what;
        std::string table; // null-like "": no file at all
        const char *gateway;
    } rows[] = {
        {"default route", std::string(kHeader) + "lo\t00000000\t010200C0\t0003\t0\t0\t0\t00000000\t0\t0\t0\n",
         "192.0.2.1"},
        {"after other routes",
         std::string(kHeader) + "eth9\t00000000\t020200C0\t0003\t0\t0\t0\t00000000\t0\t0\t0\n"
                                "lo\t000200C0\t00000000\t0001\t0\t0\t0\t00FFFFFF\t0\t0\t0\n"
                                "lo\t00000000\t0A0200C0\t0003\t0\t0\t0\t00000000\t0\t0\t0\n"
                                "lo\t00000000\t0B0200C0\t0003\t0\t0\t0\t00000000\t0\t0\t0\n",
         "192.0.2.10"},
        {"no default route", std::string(kHeader) + "lo\t000200C0\t00000000\t0001\t0\t0\t0\t00FFFFFF\t0\t0\t0\n", ""},
        {"other interface only", std::string(kHeader) + "eth9\t00000000\t010200C0\t0003\t0\t0\t0\t00000000\t0\t0\t0\n",
         ""},
        {"malformed", std::string(kHeader) + "lo\t0000\t010200C0\nlo\t00000000\t0102zzC0\nlo\n\n", ""},
        {"empty", "", ""},
    };
    for (const Row &row : rows) {
        writeFile(dir.file("route"), row.table);
        NetworkParameters record;
        // The record is filled with a non-zero pattern first, so an empty gateway proves that the
        // call wrote the text itself and did not rely on a cleared record.
        std::memset(&record, 0x5a, sizeof record);
        ReadNetworkParameters(&record, 3, "lo", dir.file("route").c_str());
        EXPECT_STREQ(record.gateway, row.gateway) << row.what;
        EXPECT_EQ(record.ifaceNr, 3) << row.what;
        EXPECT_STREQ(record.adapterName, "lo") << row.what;
        EXPECT_STREQ(record.description, "lo") << row.what;
        EXPECT_EQ(record.ipAddress, loopback.substr(0, loopback.find('/'))) << row.what;
        EXPECT_EQ(record.addressChanged, 1) << row.what;
        EXPECT_EQ(record.isDhcp, 0) << row.what;
    }
    NetworkParameters record;
    // A route table that cannot be opened gives an empty gateway, just like a table without a
    // default route.
    ReadNetworkParameters(&record, 0, "lo", dir.file("missing").c_str());
    EXPECT_STREQ(record.gateway, "");
}

TEST(Network, InterfaceWithoutAddressKeepsTextsEmpty) {
    TempDir dir;
    writeFile(dir.file("route"), std::string(kHeader) + "eth77\t00000000\t010200C0\t0003\t0\t0\t0\t00000000\t0\t0\t0\n");
    NetworkParameters record;
    // The number fills the %d of the pattern, giving eth77. The table does hold a default route
    // for that name, yet the gateway stays empty, because it is read only for an interface that
    // has an IPv4 address.
    ReadNetworkParameters(&record, 77, "eth%d", dir.file("route").c_str());
    EXPECT_STREQ(record.adapterName, "eth77");
    EXPECT_STREQ(record.ipAddress, "");
    EXPECT_STREQ(record.subnetMask, "");
    EXPECT_STREQ(record.gateway, "");
    EXPECT_EQ(record.addressChanged, 0);
    EXPECT_EQ(record.macLength, 0);
}

TEST(Network, Eth0AsTheSystemSeesIt) {
    const std::string address = firstAddress("eth0");
    if (address.empty()) GTEST_SKIP() << "eth0 has no IPv4 address here";
    NetworkParameters record;
    // Called without a name pattern and table path, so the defaults apply. They have to lead to
    // eth0 for interface number 0.
    ReadNetworkParameters(&record, 0);
    const size_t slash = address.find('/');
    EXPECT_EQ(record.ipAddress, address.substr(0, slash));
    EXPECT_EQ(record.subnetMask, maskOfPrefix(std::stoi(address.substr(slash + 1))));
    EXPECT_EQ(record.macText, trimmed(readFile("/sys/class/net/eth0/address")));
    EXPECT_EQ(record.macLength, 6);
    // The six bytes are formatted again and compared with macText, so the binary and the text form
    // cannot drift apart.
    char mac[30];
    std::snprintf(mac, sizeof mac, "%02x:%02x:%02x:%02x:%02x:%02x", record.macAddress[0], record.macAddress[1],
                  record.macAddress[2], record.macAddress[3], record.macAddress[4], record.macAddress[5]);
    EXPECT_STREQ(mac, record.macText);
    // gethostname need not terminate a name that it cuts. The zeroed array and the size less one
    // keep the text terminated.
    char host[128] = {};
    ASSERT_EQ(gethostname(host, sizeof host - 1), 0);
    EXPECT_STREQ(record.hostName, host);
    EXPECT_STREQ(record.adapterName, "eth0");

    TempDir dir;
    writeFile(dir.file("route"), std::string(kHeader) + "eth0\t00000000\t010200C0\t0003\t0\t0\t0\t00000000\t0\t0\t0\n");
    ReadNetworkParameters(&record, 0, "eth%d", dir.file("route").c_str());
    EXPECT_STREQ(record.gateway, "192.0.2.1");
    // The same record is used again with a table that has only its heading, so the gateway of the
    // previous call has to be cleared.
    writeFile(dir.file("route"), kHeader);
    ReadNetworkParameters(&record, 0, "eth%d", dir.file("route").c_str());
    EXPECT_STREQ(record.gateway, "");
}

TEST(Network, LoadedAndLoggedOnce) {
    TempDir dir;
    // The load happens once per process, so it runs in a forked child and leaves the logger and
    // network record of the test process alone. The child reports through its exit code and two
    // files; code 1 means that an address was present before the load.
    ExitStatus status = runForked(
        [&dir] {
            setUpLogger(dir.path(), 2);
            char before[30] = "x";
            SYS_GetIpAddress(before);
            if (before[0] != '\0') return 1; // nothing before the load
            loadNetworkConfigOnce();
            loadNetworkConfigOnce();
            // Choosing another adapter after the load does not start a second one: the log still
            // has one Network block, and the record still names eth0.
            SYS_SelectNetworkAdapterNr(5);
            loadNetworkConfigOnce();
            log_closeFile();
            char ip[30], host[128], mask[30], gateway[30];
            SYS_GetIpAddress(ip);
            SYS_GetHostname(host);
            SYS_GetSubnet(mask);
            SYS_GetGateway(gateway);
            std::string copies = std::string(ip) + "|" + host + "|" + mask + "|" + gateway + "|" + net.adapterName;
            writeFile(dir.file("copies"), copies);
            return 0;
        },
        10000);
    ASSERT_TRUE(status.exited);
    ASSERT_EQ(status.code, 0);
    const std::string log = readFile(dir.file("VarnWebServ_log.txt"));
    EXPECT_EQ(countOf(log, "\nNetwork:\n"), 1u) << log;
    EXPECT_TRUE(inOrder(log, {"Load network settings...\n", "\nNetwork:\n", " IfaceNr: 0\n", " Adapter: eth0\n",
                              " Desc.  : eth0\n", " MAC    : ", " IP     : ", " Subnet : ", " Is DHCP: 0\n\n", "Done\n"}))
        << log;
    const std::string address = firstAddress("eth0");
    char host[128] = {};
    gethostname(host, sizeof host - 1);
    const std::string ip = address.substr(0, address.find('/'));
    EXPECT_EQ(readFile(dir.file("copies")).substr(0, ip.size() + 1 + std::strlen(host) + 1), ip + "|" + host + "|");
    EXPECT_NE(readFile(dir.file("copies")).find("|eth0"), std::string::npos);
}
