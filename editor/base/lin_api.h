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
// The same for the adapter the pattern names with n ("lo" takes none),
// with the gateway from routeFile.
int ReadNetworkParametersOf(NetworkParameters *record, int n, const char *pattern, const char *routeFile);
// The adapter's gateway from the route table (the whole file): the first
// row of the adapter whose gateway is not 0 and whose flags are not 2; an
// address in network order, 0 when none.
uint32_t get_gw(const char *adapter);
uint32_t get_gwFrom(const char *adapter, const char *routeFile);
// Refreshes net when net_notify asks for it (and at the first call), and
// logs it when its address changed.
void Net_entry(void);
// Where Net_entry reads: the adapter pattern ("eth%d") and the route table.
void Net_setSource(const char *pattern, const char *routeFile);
// Logs the record.
void printNetworkSettings(void);
// Copy the field into text (at least 30 bytes) and ask for a refresh.
void SYS_GetIpAddress(char *text);
void SYS_GetSubnet(char *text);
void SYS_GetGateway(char *text);
// Store at most 29 characters.
void SYS_SetIpAddress(const char *text);
void SYS_SetSubnet(const char *text);
void SYS_SelectNetworkAdapterNr(int n);
// The order file name, built once from the IP address and a random number
// below 1000: "%3.3d%3.3d%3.3d%3.3d_%3.3d".
const char *SYS_GetFixOrderFileName(void);

// --- Commands that change the device ------------------------------------------------
// Each builds its command line from tested texts (dotted IPv4 addresses,
// adapter names of letters and digits, paths as one single-quoted word) and
// hands it to the process runner (SYS_runProcess), answering its result. A
// text that fails its test, or a line too long for its buffer (88 bytes, 256
// for linutil_applyEthernet), answers -1 and hands nothing over.
int SYS_copyFilesDir(const char *from, const char *to);
int SYS_removeFilesDir(const char *path);
int LV_deleteHMIOnFlashDrive(void);
int LV_returnValueOfDelete(void);
int LV_returnValueOfCopy(void);
int LV_returnValueOfUSBMount(void);
int SYS_setIpAddr(const char *adapter, const char *address);
int SYS_setSubnetMask(const char *adapter, const char *mask);
int SYS_setGatewayIp(const char *adapter, const char *gateway);
// (The system headers take the name SYS_reboot for a system call number.)
int SYS_rebootDevice(void);
int LV_reboot(void);
int SYS_activateDHCPMode(void);
// Static address of "eth" + n: -2 for a bad address (or 255.255.255.255),
// -3 for a bad mask, -1 when a line does not fit; else 0.
int linutil_applyEthernet(int n, const char *address, const char *mask, const char *gateway);
int linutil_applyDHCP(int n);
// Four decimal numbers 0..255 joined by points, nothing around them.
bool LIN_isDottedAddress(const char *text);

// --- Device facts ---------------------------------------------------------------
// The device name, serial number, processor name and firmware version into
// text (size bytes; empty when unknown).
void SYS_GetDeviceName(char *text, size_t size);
void SYS_GetSerNumber(char *text, size_t size);
void SYS_GetCpuName(char *text, size_t size);
void SYS_GetFwVersion(char *text, size_t size);
// Takes the processor name and serial number from the "Processor" and
// "Serial" lines of /proc/cpuinfo and the firmware version from the first
// line of /etc/version (the first 511 bytes of each), each only while it is
// still unknown. Nothing in the library calls it, so the facts stay empty
// unless the embedding does.
void read_cpuinfo(void);
void read_cpuinfoFrom(const char *cpuinfoFile, const char *versionFile);
// Makes the three facts unknown again.
void SYS_forgetDeviceFacts(void);
// Refreshes the network record when due; called in every pass of the
// refresh loop.
void Net_entry(void);

// The window of a device with a display follows the start page's applet
// size; this library has none.
void SYS_UpdateWindowSize(int width, int height);
