/*
 * Fills one global record with the host name, address, mask, gateway and hardware address of a
 * single Ethernet interface, and hands out copies of its texts. The interface number has to be
 * chosen before loadNetworkConfigOnce runs, since that call reads the system once and then blocks
 * further loads through its flag. The copy functions neither load nor lock, so before the load
 * they yield empty strings from the zero-initialised global.
 */
#include "server/core/Network.h"

#include "common/netif.h"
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

// Held for the whole first load, so a second caller waits until the record is complete and the
// interface number cannot change midway.
std::mutex g_loadLock;

// A text of the record into a buffer of the field's size.
template <size_t N> char *copyField(char *buffer, const char (&field)[N]) {
    // N is deduced from the field, so the caller's buffer must hold at least that many bytes; a
    // null buffer is passed back untouched.
    if (buffer != nullptr) safe_strncpy(buffer, field, static_cast<int>(N));
    return buffer;
}

// The gateway of the interface's default route (destination 0).
struct DefaultRoute {
    const char *name;
    char *gateway;
    size_t size;
};

// Returns true only for a route that has this interface, destination 0 and a nonzero gateway. The
// gateway goes into s_addr without a byte swap, so it must already be in network order.
bool takeDefaultRoute(const NETIF_Route *route, void *context) {
    auto *wanted = static_cast<DefaultRoute *>(context);
    if (std::strcmp(route->iface, wanted->name) != 0 || route->destination != 0 || route->gateway == 0) return false;
    struct in_addr address;
    address.s_addr = route->gateway;
    if (inet_ntop(AF_INET, &address, wanted->gateway, static_cast<socklen_t>(wanted->size)) == nullptr)
        wanted->gateway[0] = '\0';
    return true;
}

} // namespace

void ReadNetworkParameters(NetworkParameters *record, int number, const char *pattern, const char *routeFile) {
    if (record == nullptr) return;
    std::memset(record, 0, sizeof *record);
    record->ifaceNr = number;
    // The pattern needs exactly one integer conversion: "eth%d" with number 0 gives "eth0".
    std::snprintf(record->adapterName, sizeof record->adapterName, pattern != nullptr ? pattern : "eth%d", number);
    safe_strncpy(record->description, record->adapterName, sizeof record->description);
    // A truncated host name may come back unterminated, hence the reserved last byte and the
    // explicit terminator.
    if (gethostname(record->hostName, sizeof record->hostName - 1) != 0) record->hostName[0] = '\0';
    record->hostName[sizeof record->hostName - 1] = '\0';
    if (NETIF_readIpv4(record->adapterName, record->ipAddress, sizeof record->ipAddress, record->subnetMask,
                       sizeof record->subnetMask) == 1) {
        record->addressChanged = 1;
        DefaultRoute wanted{record->adapterName, record->gateway, sizeof record->gateway};
        if (routeFile != nullptr) NETIF_readRoutes(routeFile, takeDefaultRoute, &wanted);
    }
    // Read outside the address branch, so an interface without IPv4 still gets its MAC.
    if (NETIF_readHardwareAddress(record->adapterName, record->macAddress) == 1) {
        record->macLength = 6;
        NETIF_macText(record->macAddress, record->macText, sizeof record->macText);
    }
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
    // This name only serves to log the errno; ReadNetworkParameters fetches its own copy.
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
