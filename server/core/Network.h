// The server's network identity: one record, filled from the operating
// system for one Ethernet interface on first use and never refreshed. The
// data server reads the address and the host name from it.
#pragma once

#include <cstdint>

struct NetworkParameters {
    int32_t ifaceNr;         // the number in the adapter name
    char hostName[128];      // the machine's host name
    char adapterName[256];   // the interface name ("eth0")
    char description[128];   // a copy of the adapter name
    char ipAddress[30];      // first IPv4 address, dotted; empty when none
    char subnetMask[30];     // its mask, dotted
    char gateway[30];        // default gateway of the interface; empty when none
    char macText[30];        // "%02x:%02x:%02x:%02x:%02x:%02x"
    uint8_t macAddress[16];  // the hardware address, 6 bytes used
    int32_t macLength;       // 6 when the hardware address was read, else 0
    int32_t isDhcp;          // 0: nothing in the server sets it
    int32_t addressChanged;  // 1 when an IPv4 address was found
};

// An empty class kept for its place in the module; nothing creates one.
class CNetwork {
public:
    virtual ~CNetwork();
};

extern NetworkParameters net;
// The interface number to read (0: "eth0").
extern int net_itf;
// 1 until the record has been loaded.
extern int loadNetworkConfigfirst;

// Clears the record and fills it for the interface named by `pattern` with
// the number (host name, first IPv4 address and mask, hardware address, and
// the default gateway of the interface from the route table in the format of
// /proc/net/route). An interface without an IPv4 address keeps address, mask
// and gateway empty but still gets its hardware address.
void ReadNetworkParameters(NetworkParameters *record, int number, const char *pattern = "eth%d",
                           const char *routeFile = "/proc/net/route");

// Loads the record on the first call only.
void loadNetworkConfigOnce(void);
// Fills the record for interface net_itf and logs it.
void loadNetworkConfig(void);
// Logs the record.
void printNetworkSettings(void);
// Sets the interface number; without effect once the record is loaded.
void SYS_SelectNetworkAdapterNr(int number);

// Copy a text of the record, in its present state, into the caller's buffer,
// which holds the field's size (30 bytes; 128 for the host name).
char *SYS_GetIpAddress(char *buffer);
char *SYS_GetHostname(char *buffer);
char *SYS_GetSubnet(char *buffer);
char *SYS_GetGateway(char *buffer);
