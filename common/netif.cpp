/*
 * Reads interface addresses through getifaddrs, the hardware address through an ioctl, and routes
 * from a text file whose rows go to a caller's callback. The functions keep no state between calls
 * and release the list, socket or file they opened before returning. Results go into buffers the
 * caller owns.
 */
#include "common/netif.h"

#include <arpa/inet.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

int NETIF_readIpv4(const char *name, char *address, size_t addressSize, char *mask, size_t maskSize) {
    if (name == nullptr || address == nullptr || mask == nullptr) return 0;
    struct ifaddrs *list = nullptr;
    if (getifaddrs(&list) != 0) return -1;
    int found = 0;
    for (struct ifaddrs *a = list; a != nullptr && found == 0; a = a->ifa_next) {
        // An interface appears once per address, and an entry may carry no address at all, so the
        // null test must come before the family is read.
        if (a->ifa_addr == nullptr || a->ifa_addr->sa_family != AF_INET || a->ifa_name == nullptr ||
            std::strcmp(a->ifa_name, name) != 0)
            continue;
        const auto *in = reinterpret_cast<const struct sockaddr_in *>(a->ifa_addr);
        // Fails when the address buffer is too small. The entry is then skipped, and the result
        // stays 0 unless a later one fits.
        if (inet_ntop(AF_INET, &in->sin_addr, address, static_cast<socklen_t>(addressSize)) == nullptr) continue;
        mask[0] = '\0';
        if (a->ifa_netmask != nullptr) {
            const auto *m = reinterpret_cast<const struct sockaddr_in *>(a->ifa_netmask);
            if (inet_ntop(AF_INET, &m->sin_addr, mask, static_cast<socklen_t>(maskSize)) == nullptr) mask[0] = '\0';
        }
        found = 1;
    }
    freeifaddrs(list);
    return found;
}

int NETIF_readHardwareAddress(const char *name, unsigned char bytes[6]) {
    struct ifreq request;
    std::memset(&request, 0, sizeof request);
    // The name must leave room for a terminator, which the zeroed request supplies since memcpy
    // copies none.
    if (name == nullptr || std::strlen(name) >= sizeof request.ifr_name) return 0;
    std::memcpy(request.ifr_name, name, std::strlen(name));
    // The socket only gives the ioctl something to act on; nothing is sent through it.
    const int s = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (s < 0) return -1;
    int result = 0;
    if (ioctl(s, SIOCGIFHWADDR, &request) == 0) {
        std::memcpy(bytes, request.ifr_hwaddr.sa_data, 6);
        result = 1;
    }
    close(s);
    return result;
}

void NETIF_macText(const unsigned char bytes[6], char *text, size_t size) {
    std::snprintf(text, size, "%02x:%02x:%02x:%02x:%02x:%02x", bytes[0], bytes[1], bytes[2], bytes[3], bytes[4],
                  bytes[5]);
}

namespace {

// Exactly eight hexadecimal digits, as the route table writes them.
bool readHexWord(const char *text, uint32_t *value) {
    // Length and digits are checked first because strtoul alone would also accept blanks, a sign
    // or a 0x prefix. "0100A8C0" becomes 0x0100A8C0, which a little-endian machine stores as the
    // bytes of 192.168.0.1.
    if (std::strlen(text) != 8) return false;
    for (int i = 0; i < 8; ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) return false;
    }
    *value = static_cast<uint32_t>(std::strtoul(text, nullptr, 16));
    return true;
}

} // namespace

bool NETIF_readRoutes(const char *routeFile, bool (*visit)(const NETIF_Route *route, void *context), void *context) {
    if (routeFile == nullptr || visit == nullptr) return false;
    FILE *f = std::fopen(routeFile, "re");
    if (f == nullptr) return false;
    char line[512];
    bool done = false;
    while (!done && std::fgets(line, sizeof line, f) != nullptr) {
        // A line longer than the buffer goes on in the next piece, which
        // then starts in the middle of a row: skip that rest.
        const bool whole = std::strchr(line, '\n') != nullptr || std::feof(f);
        NETIF_Route route;
        char destination[16], via[16];
        unsigned flags = 0;
        // Widths keep every field within its buffer.
        const int n = std::sscanf(line, "%63s %15s %15s %u", route.iface, destination, via, &flags);
        // The start of an overlong row has been parsed by now and is still used; just its
        // remainder is dropped.
        if (!whole) {
            int c;
            while ((c = std::fgetc(f)) != EOF && c != '\n') {
            }
        }
        // This also drops a heading line, whose column titles are not eight hexadecimal digits.
        if (n < 3 || !readHexWord(destination, &route.destination) || !readHexWord(via, &route.gateway)) continue;
        route.flags = n == 4 ? flags : 0;
        // The route is a local reused for the next row, so visit must copy what it wants to keep.
        done = visit(&route, context);
    }
    std::fclose(f);
    // Tells that the file was opened, not that visit accepted a row.
    return true;
}
