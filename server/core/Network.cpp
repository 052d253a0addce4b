#include "server/core/Network.h"

#include "common/stringcmp.h"
#include "server/core/VarnWebServ.h"
#include "server/core/logger.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ifaddrs.h>
#include <mutex>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

NetworkParameters net;
int net_itf = 0;
int loadNetworkConfigfirst = 1;

CNetwork::~CNetwork() = default;

namespace {

std::mutex g_loadLock;

// A text of the record into a buffer of the field's size.
template <size_t N> char *copyField(char *buffer, const char (&field)[N]) {
    if (buffer != nullptr) safe_strncpy(buffer, field, static_cast<int>(N));
    return buffer;
}

// The first IPv4 address of the interface and its mask; false when it has none.
bool readIpv4(const char *name, char *address, size_t addressSize, char *mask, size_t maskSize) {
    struct ifaddrs *list = nullptr;
    if (getifaddrs(&list) != 0) return false;
    bool found = false;
    for (struct ifaddrs *a = list; a != nullptr && !found; a = a->ifa_next) {
        if (a->ifa_addr == nullptr || a->ifa_addr->sa_family != AF_INET || a->ifa_name == nullptr ||
            std::strcmp(a->ifa_name, name) != 0)
            continue;
        const auto *in = reinterpret_cast<const struct sockaddr_in *>(a->ifa_addr);
        if (inet_ntop(AF_INET, &in->sin_addr, address, static_cast<socklen_t>(addressSize)) == nullptr) continue;
        mask[0] = '\0';
        if (a->ifa_netmask != nullptr) {
            const auto *m = reinterpret_cast<const struct sockaddr_in *>(a->ifa_netmask);
            if (inet_ntop(AF_INET, &m->sin_addr, mask, static_cast<socklen_t>(maskSize)) == nullptr) mask[0] = '\0';
        }
        found = true;
    }
    freeifaddrs(list);
    return found;
}

// The hardware address by the interface query of the system.
void readHardwareAddress(NetworkParameters *record) {
    struct ifreq request;
    std::memset(&request, 0, sizeof request);
    if (std::strlen(record->adapterName) >= sizeof request.ifr_name) return;
    std::memcpy(request.ifr_name, record->adapterName, std::strlen(record->adapterName));
    int s = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (s < 0) return;
    if (ioctl(s, SIOCGIFHWADDR, &request) == 0) {
        const auto *b = reinterpret_cast<const unsigned char *>(request.ifr_hwaddr.sa_data);
        std::memcpy(record->macAddress, b, 6);
        record->macLength = 6;
        std::snprintf(record->macText, sizeof record->macText, "%02x:%02x:%02x:%02x:%02x:%02x", b[0], b[1], b[2],
                      b[3], b[4], b[5]);
    }
    close(s);
}

// Exactly eight hexadecimal digits, as the route table writes them.
bool readHexWord(const char *text, uint32_t *value) {
    if (std::strlen(text) != 8) return false;
    for (int i = 0; i < 8; ++i) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) return false;
    }
    *value = static_cast<uint32_t>(std::strtoul(text, nullptr, 16));
    return true;
}

// The gateway of the interface's default route (destination 0). The table
// prints each address as the integer its bytes in network order make in the
// machine's own order, so the integer goes back into an address unchanged.
void readGateway(const char *routeFile, const char *name, char *gateway, size_t size) {
    FILE *f = std::fopen(routeFile, "re");
    if (f == nullptr) return;
    char line[512];
    while (std::fgets(line, sizeof line, f) != nullptr) {
        char iface[64], destination[16], via[16];
        // Widths keep every field within its buffer.
        if (std::sscanf(line, "%63s %15s %15s", iface, destination, via) != 3) continue;
        uint32_t d = 0, g = 0;
        if (std::strcmp(iface, name) != 0 || !readHexWord(destination, &d) || !readHexWord(via, &g)) continue;
        if (d != 0 || g == 0) continue;
        struct in_addr address;
        address.s_addr = g;
        if (inet_ntop(AF_INET, &address, gateway, static_cast<socklen_t>(size)) == nullptr) gateway[0] = '\0';
        break;
    }
    std::fclose(f);
}

} // namespace

void ReadNetworkParameters(NetworkParameters *record, int number, const char *pattern, const char *routeFile) {
    if (record == nullptr) return;
    std::memset(record, 0, sizeof *record);
    record->ifaceNr = number;
    std::snprintf(record->adapterName, sizeof record->adapterName, pattern != nullptr ? pattern : "eth%d", number);
    safe_strncpy(record->description, record->adapterName, sizeof record->description);
    if (gethostname(record->hostName, sizeof record->hostName - 1) != 0) record->hostName[0] = '\0';
    record->hostName[sizeof record->hostName - 1] = '\0';
    if (readIpv4(record->adapterName, record->ipAddress, sizeof record->ipAddress, record->subnetMask,
                 sizeof record->subnetMask)) {
        record->addressChanged = 1;
        if (routeFile != nullptr) readGateway(routeFile, record->adapterName, record->gateway, sizeof record->gateway);
    }
    readHardwareAddress(record);
}

void printNetworkSettings(void) {
    log_append(0, "\nNetwork:\n", nullptr);
    log_append_int(0, " IfaceNr: %d\n", net.ifaceNr);
    log_append(0, " Adapter: %s\n", net.adapterName);
    log_append(0, " Desc.  : %s\n", net.description);
    log_append(0, " MAC    : %s\n", net.macText);
    log_append(0, " IP     : %s\n", net.ipAddress);
    log_append(0, " Subnet : %s\n", net.subnetMask);
    log_append_int(0, " Is DHCP: %d\n\n", net.isDhcp);
}

void loadNetworkConfig(void) {
    if (VARN_getDebugLevel() > 1) log_append(0, "Load network settings...\n", nullptr);
    char name[128];
    if (gethostname(name, sizeof name) != 0) log_append_int(0, "Failed to get local hostname (errno: %d)!\n", errno);
    ReadNetworkParameters(&net, net_itf);
    printNetworkSettings();
    if (VARN_getDebugLevel() > 1) log_append(0, "Done\n", nullptr);
}

void loadNetworkConfigOnce(void) {
    std::lock_guard<std::mutex> hold(g_loadLock);
    if (loadNetworkConfigfirst == 0) return;
    loadNetworkConfig();
    loadNetworkConfigfirst = 0;
}

void SYS_SelectNetworkAdapterNr(int number) {
    std::lock_guard<std::mutex> hold(g_loadLock);
    if (number != net_itf) net_itf = number;
}

char *SYS_GetIpAddress(char *buffer) { return copyField(buffer, net.ipAddress); }
char *SYS_GetHostname(char *buffer) { return copyField(buffer, net.hostName); }
char *SYS_GetSubnet(char *buffer) { return copyField(buffer, net.subnetMask); }
char *SYS_GetGateway(char *buffer) { return copyField(buffer, net.gateway); }
