// The kernel's facts about one network interface, as both deliverables'
// network records read them: its first IPv4 address and mask, its hardware
// address, and the rows of the route table (in the format of
// /proc/net/route).
#pragma once

#include <cstddef>
#include <cstdint>

// The first IPv4 address of the interface and its mask as dotted texts;
// 1 when found, 0 when the interface has none, -1 when the interface list
// cannot be had.
int NETIF_readIpv4(const char *name, char *address, size_t addressSize, char *mask, size_t maskSize);
// The six bytes of the interface's hardware address; 1 when read, 0 when
// the query failed, -1 when no socket could be made.
int NETIF_readHardwareAddress(const char *name, unsigned char bytes[6]);
// "%02x:%02x:%02x:%02x:%02x:%02x" into text (at least 18 bytes).
void NETIF_macText(const unsigned char bytes[6], char *text, size_t size);

// One row of the route table: the addresses as the table prints them (the
// bytes in network order read as one integer of the machine, so they go
// back into an in_addr unchanged).
struct NETIF_Route {
    char iface[64];
    uint32_t destination;
    uint32_t gateway;
    uint32_t flags;
};
// Calls visit for every row whose destination and gateway are eight
// hexadecimal digits, in file order, until it answers true. The whole file
// is read, however long. false when the file does not open.
bool NETIF_readRoutes(const char *routeFile, bool (*visit)(const NETIF_Route *route, void *context), void *context);
