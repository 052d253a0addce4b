// Facts of the kernel and the host, and the library's network record.
#pragma once

#include <cstddef>
#include <cstdint>

// --- Kernel and host ------------------------------------------------------------
// Texts of one cached uname result, taken at the first query; null (empty
// for the read* copies) when uname fails.
const char *getOSVersion(void); // the kernel release
const char *getOSName(void);    // the kernel's system name
const char *LV_getLocalHostname(void);
// Copy the same into a buffer of size bytes (at most size - 1 characters).
void readOSVersion(char *text, size_t size);
void readOSName(char *text, size_t size);
void LV_readLocalHostname(char *text, size_t size);
// "node system release machine" into the buffer; answers 0.
int LV_getOSVersion(char *text, size_t size);

// --- Network record -------------------------------------------------------------
struct NetworkParameters {
    int32_t interfaceNumber;  // n of the adapter "eth" + n
    char hostName[128];
    char adapterName[256];    // "eth%d"
    char adapterDescription[128];
    char ipAddress[30];       // dotted text, empty when the adapter has none
    char subnetMask[30];
    char gateway[30];
    char reserved[30];
    char macText[30];         // "%02x:%02x:%02x:%02x:%02x:%02x"
    unsigned char macBytes[8];
    int32_t macLength;        // 6 once the hardware address was read
    int32_t dhcp;
    int32_t addressChanged;   // the last refresh found another IP address
};
extern NetworkParameters net;
extern int32_t net_itf;    // the interface number to read
extern int32_t net_notify; // 1: the record is to be refreshed

// Refreshes the record for the adapter "eth" + n; 0, or -1 when a query
// fails.
int ReadNetworkParameters(NetworkParameters *record, int n);
// Logs the record.
void printNetworkSettings(void);
// The order file name, built once from the IP address and a random number.
const char *SYS_GetFixOrderFileName(void);

// --- Device facts ---------------------------------------------------------------
// The device name, serial number, processor name and firmware version into
// text (size bytes; empty when unknown).
void SYS_GetDeviceName(char *text, size_t size);
void SYS_GetSerNumber(char *text, size_t size);
void SYS_GetCpuName(char *text, size_t size);
void SYS_GetFwVersion(char *text, size_t size);
// Refreshes the network record when due; called in every pass of the
// refresh loop.
void Net_entry(void);

// The window of a device with a display follows the start page's applet
// size; this library has none.
void SYS_UpdateWindowSize(int width, int height);
