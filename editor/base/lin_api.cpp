/*
 * Answers queries about the kernel, network adapter and processor, and runs command lines that
 * change the device's network and files. Net_entry refills the shared record net when net_notify
 * is set; the SYS_Get calls for addresses copy what is there and set the flag, so a new value
 * shows only after the next Net_entry. Processor facts are filled by read_cpuinfo and guarded by a
 * mutex, while net has no lock. The commands test their texts, compose a line and hand it to
 * SYS_runProcess; they neither change net nor ask for a refresh.
 */
#include "editor/base/lin_api.h"

#include "common/netif.h"
#include "common/stringcmp.h"
#include "editor/base/logger.h"
#include "editor/base/lvsystem.h"

#include <arpa/inet.h>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <unistd.h>
#include <mutex>
#include <string>
#include <sys/utsname.h>

namespace {

struct utsname g_uname;
bool g_unameValid;

// uname runs once per process, also when it fails, so a failure stays for good. call_once makes
// the first query work from several threads at the same time.
const struct utsname *kernelFacts(void) {
    static std::once_flag once;
    std::call_once(once, [] { g_unameValid = uname(&g_uname) == 0; });
    return g_unameValid ? &g_uname : nullptr;
}

// A missing fact gives an empty text, and a long one is cut to size - 1 characters. The "%s"
// format keeps a percent sign inside the fact from being read as a conversion.
void copyFact(char *text, size_t size, const char *fact) {
    if (text == nullptr || size < 1) return;
    std::snprintf(text, size, "%s", fact != nullptr ? fact : "");
}

} // namespace

const char *getOSVersion(void) { return kernelFacts() != nullptr ? g_uname.release : nullptr; }
const char *getOSName(void) { return kernelFacts() != nullptr ? g_uname.sysname : nullptr; }
const char *LV_getLocalHostname(void) { return kernelFacts() != nullptr ? g_uname.nodename : nullptr; }

void readOSVersion(char *text, size_t size) { copyFact(text, size, getOSVersion()); }
void readOSName(char *text, size_t size) { copyFact(text, size, getOSName()); }
void LV_readLocalHostname(char *text, size_t size) { copyFact(text, size, LV_getLocalHostname()); }

int LV_getOSVersion(char *text, size_t size) {
    if (text == nullptr || size < 1) return 0;
    const struct utsname *facts = kernelFacts();
    if (facts == nullptr)
        text[0] = '\0';
    else
        std::snprintf(text, size, "%s %s %s %s", facts->nodename, facts->sysname, facts->release, facts->machine);
    return 0;
}

// --- Network record -------------------------------------------------------------------------

NetworkParameters net;
int32_t net_itf;
int32_t net_notify = 1;

namespace {

char g_netPattern[32] = "eth%d";
char g_routeFile[260] = "/proc/net/route";
bool g_netRead;

bool verbose(int level) { return g_verbose.load() >= level; }

struct GatewayWanted {
    const char *adapter;
    uint32_t gateway;
};

// Passed to NETIF_readRoutes for each row; true says the row was taken. The flags are compared as
// a whole number, not bit by bit, so a row with flags 3 can be taken while one with flags 2 is
// passed over.
bool takeGateway(const NETIF_Route *route, void *context) {
    auto *wanted = static_cast<GatewayWanted *>(context);
    if (std::strcmp(route->iface, wanted->adapter) != 0 || route->flags == 2 || route->gateway == 0) return false;
    wanted->gateway = route->gateway;
    return true;
}

// The adapter name of the pattern with n in place of its "%d" (the
// pattern is the library's own, "eth%d", or a test's), cut to the field.
void adapterName(char *out, size_t size, const char *pattern, int n) {
    const char *p = pattern != nullptr ? pattern : "eth%d";
    // The pattern is searched, not used as a format, so other percent signs are copied as plain
    // text. "eth%d" with 1 gives "eth1", and "lo" stays "lo" whatever n is.
    const char *conversion = std::strstr(p, "%d");
    if (conversion == nullptr) {
        safe_strncpy(out, p, static_cast<int>(size));
        return;
    }
    char number[16];
    std::snprintf(number, sizeof number, "%d", n);
    size_t at = 0;
    const auto put = [&](const char *text, size_t length) {
        // One byte is always left for the terminator, so a name that is too long is cut: "eth%d"
        // in a 4-byte field becomes "eth".
        for (size_t i = 0; i < length && at + 1 < size; ++i) out[at++] = text[i];
    };
    put(p, static_cast<size_t>(conversion - p));
    put(number, std::strlen(number));
    put(conversion + 2, std::strlen(conversion + 2));
    out[at] = '\0';
}

} // namespace

// The result 0 stands both for a route table that cannot be read and for an adapter without a
// gateway.
uint32_t get_gwFrom(const char *adapter, const char *routeFile) {
    if (adapter == nullptr) return 0;
    if (verbose(2)) std::printf("get_gw(%s)\nget_proc_net_route()", adapter);
    if (verbose(1)) std::printf("F: %s, %s\n", routeFile, "r");
    GatewayWanted wanted{adapter, 0};
    if (!NETIF_readRoutes(routeFile, takeGateway, &wanted)) {
        std::fprintf(stderr, "> fopen(\"/proc/net/route\") failed !\n");
        return 0;
    }
    if (verbose(2)) std::printf(" Gateway: 0x%lX\n", static_cast<unsigned long>(wanted.gateway));
    return wanted.gateway;
}

uint32_t get_gw(const char *adapter) { return get_gwFrom(adapter, g_routeFile); }

int ReadNetworkParametersOf(NetworkParameters *record, int n, const char *pattern, const char *routeFile) {
    if (record == nullptr) return -1;
    // The old address has to be saved before the record is cleared, or there would be nothing to
    // compare the new one with.
    char before[sizeof record->ipAddress];
    safe_strncpy(before, record->ipAddress, sizeof before);
    std::memset(record, 0, sizeof *record);
    record->interfaceNumber = n;
    adapterName(record->adapterName, sizeof record->adapterName, pattern, n);
    safe_strncpy(record->adapterDescription, record->adapterName, sizeof record->adapterDescription);
    // gethostname may leave a cut name without a terminator, so the last byte is kept out of its
    // reach and set to zero afterwards.
    if (gethostname(record->hostName, sizeof record->hostName - 1) != 0) record->hostName[0] = '\0';
    record->hostName[sizeof record->hostName - 1] = '\0';
    const int found = NETIF_readIpv4(record->adapterName, record->ipAddress, sizeof record->ipAddress,
                                     record->subnetMask, sizeof record->subnetMask);
    if (found < 0) return -1;
    // An adapter without an address leaves the flag at 0 and the text empty. When the same address
    // comes back later, it is compared with the empty text and counts as changed; the first
    // successful read does so too.
    if (found == 1) record->addressChanged = std::strcmp(before, record->ipAddress) != 0 ? 1 : 0;
    // A failure here returns -1 with the names, the address and addressChanged already filled in,
    // but with macLength 0 and no gateway.
    if (NETIF_readHardwareAddress(record->adapterName, record->macBytes) != 1) return -1;
    record->macLength = 6;
    NETIF_macText(record->macBytes, record->macText, sizeof record->macText);
    if (found == 1) {
        const uint32_t gateway = get_gwFrom(record->adapterName, routeFile);
        if (gateway != 0) {
            in_addr address;
            // The route table value is already in network order, so it goes in without conversion.
            address.s_addr = gateway;
            inet_ntop(AF_INET, &address, record->gateway, sizeof record->gateway);
            if (verbose(2)) std::printf(" Gateway: %s", record->gateway);
        }
    }
    return 0;
}

int ReadNetworkParameters(NetworkParameters *record, int n) {
    return ReadNetworkParametersOf(record, n, "eth%d", g_routeFile);
}

// Null restores the default. No refresh is requested, so the new source is used the next time
// Net_entry reads. ReadNetworkParameters takes over the route file but keeps its own "eth%d".
void Net_setSource(const char *pattern, const char *routeFile) {
    safe_strncpy(g_netPattern, pattern != nullptr ? pattern : "eth%d", sizeof g_netPattern);
    safe_strncpy(g_routeFile, routeFile != nullptr ? routeFile : "/proc/net/route", sizeof g_routeFile);
}

// g_netRead makes the first call read even if net_notify was cleared before it. The result of the
// read is not looked at: the flag is cleared after a failure as well, and the next attempt waits
// for the next request.
void Net_entry(void) {
    if (net_notify == 0 && g_netRead) return;
    g_netRead = true;
    ReadNetworkParametersOf(&net, net_itf, g_netPattern, g_routeFile);
    if (net.addressChanged == 1) printNetworkSettings();
    net_notify = 0;
}

void printNetworkSettings(void) {
    log_append(0, "\nNetwork:\n", nullptr);
    log_append(0, "Adapter: %s\n", net.adapterName);
    log_append(0, "MAC    : %s\n", net.macText);
    log_append(0, "IP     : %s\n", net.ipAddress);
    log_append(0, "Subnet : %s\n", net.subnetMask);
    log_append(0, "Gateway: %s\n", net.gateway);
    log_append_int(0, "Is DHCP: %d\n\n", net.dhcp);
}

// The copy is bounded by the field, not by the caller's buffer, which must therefore hold 30
// bytes. A null text still requests the refresh.
void SYS_GetIpAddress(char *text) {
    if (text != nullptr) safe_strncpy(text, net.ipAddress, sizeof net.ipAddress);
    net_notify = 1;
}
void SYS_GetSubnet(char *text) {
    if (text != nullptr) safe_strncpy(text, net.subnetMask, sizeof net.subnetMask);
    net_notify = 1;
}
void SYS_GetGateway(char *text) {
    if (text != nullptr) safe_strncpy(text, net.gateway, sizeof net.gateway);
    net_notify = 1;
}
// Changes only the record, not the adapter. The refresh it requests replaces the text with the
// adapter's real address, and if the two differ, the address counts as changed and the record is
// logged.
void SYS_SetIpAddress(const char *text) {
    safe_strncpy(net.ipAddress, text != nullptr ? text : "", sizeof net.ipAddress);
    net_notify = 1;
}
void SYS_SetSubnet(const char *text) { safe_strncpy(net.subnetMask, text != nullptr ? text : "", sizeof net.subnetMask); }
void SYS_SelectNetworkAdapterNr(int n) {
    if (n == net_itf) return;
    net_itf = n;
    net_notify = 1;
}

const char *SYS_GetFixOrderFileName(void) {
    static char name[24];
    static bool built;
    if (built) return name;
    int part[4] = {0, 0, 0, 0};
    const char *p = net.ipAddress;
    for (int i = 0; i < 4 && *p != '\0'; ++i) {
        int value = 0;
        bool digits = false;
        while (*p >= '0' && *p <= '9') {
            // The limit keeps a long run of digits from overflowing: value stops at 9999 at most,
            // and the remainder by 1000 below brings it back to three digits.
            if (value < 1000) value = value * 10 + (*p - '0');
            digits = true;
            ++p;
        }
        part[i] = digits ? value : 0;
        if (*p != '.') break;
        ++p;
    }
    std::snprintf(name, sizeof name, "%3.3d%3.3d%3.3d%3.3d_%3.3d", part[0] % 1000, part[1] % 1000, part[2] % 1000,
                  part[3] % 1000, static_cast<int>(SYS_random() % 1000));
    built = true;
    return name;
}

// --- Device facts -----------------------------------------------------------------------------

void SYS_GetDeviceName(char *text, size_t size) { copyFact(text, size, "Linux"); }

void SYS_UpdateWindowSize(int, int) {}

namespace {

// Filled once by read_cpuinfo; the container layer reads them from the
// server's web-server thread, so they are guarded.
std::mutex g_deviceFactsLock;
std::string g_cpuName, g_cpuSerial, g_fwVersion;

// At most the first 511 bytes of a file; false when it cannot be opened.
bool readHead(const char *path, std::string *out) {
    FILE *file = std::fopen(path, "r");
    if (file == nullptr) return false;
    char buffer[512];
    const size_t n = std::fread(buffer, 1, sizeof buffer - 1, file);
    std::fclose(file);
    out->assign(buffer, n);
    return true;
}

// The rest of the line after the first occurrence of key, blanks and colons
// after the key skipped, without a final carriage return.
std::string valueAfter(const std::string &text, const char *key) {
    // The key is found anywhere in the text and in exact case, so "Processor" does not match a
    // line that starts with "processor". "Serial", tabs, ": 00ab" and a carriage return give
    // "00ab". The skipping stops at a line end, so a key without a value gives an empty text
    // rather than the next line.
    size_t at = text.find(key);
    if (at == std::string::npos) return "";
    at += std::strlen(key);
    while (at < text.size() && (text[at] == ' ' || text[at] == '\t' || text[at] == ':')) ++at;
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    if (end > at && text[end - 1] == '\r') --end;
    return text.substr(at, end - at);
}

} // namespace

void read_cpuinfoFrom(const char *cpuinfoFile, const char *versionFile) {
    std::lock_guard<std::mutex> guard(g_deviceFactsLock);
    std::string text;
    if (readHead(cpuinfoFile, &text)) {
        if (verbose(1)) std::printf("/proc/cpuinfo\n%s\n", text.c_str());
        // Empty means unknown, so a key that was not found is looked for again at the next call,
        // while a known value is kept.
        if (g_cpuName.empty()) g_cpuName = valueAfter(text, "Processor");
        if (g_cpuSerial.empty()) g_cpuSerial = valueAfter(text, "Serial");
    } else if (verbose(1)) {
        std::fprintf(stderr, "> fopen(\"%s\") failed !\n", cpuinfoFile);
    }
    if (g_fwVersion.empty() && readHead(versionFile, &text)) g_fwVersion = text.substr(0, text.find_first_of("\r\n"));
}

void read_cpuinfo(void) { read_cpuinfoFrom("/proc/cpuinfo", "/etc/version"); }

void SYS_forgetDeviceFacts(void) {
    std::lock_guard<std::mutex> guard(g_deviceFactsLock);
    g_cpuName.clear();
    g_cpuSerial.clear();
    g_fwVersion.clear();
}

namespace {
// The fact comes by reference so that its characters are read only once the lock is held; passed
// by value, it would be copied before that.
void copyDeviceFact(char *text, size_t size, const std::string &fact) {
    std::lock_guard<std::mutex> guard(g_deviceFactsLock);
    copyFact(text, size, fact.c_str());
}
} // namespace

void SYS_GetSerNumber(char *text, size_t size) { copyDeviceFact(text, size, g_cpuSerial); }
void SYS_GetCpuName(char *text, size_t size) { copyDeviceFact(text, size, g_cpuName); }
void SYS_GetFwVersion(char *text, size_t size) { copyDeviceFact(text, size, g_fwVersion); }

// --- Commands -------------------------------------------------------------------------------

namespace {

// Keeps the result of the last LV_deleteHMIOnFlashDrive for a later query; it is 0 before the
// first deletion.
int g_deleteResult;

// Letters and digits only, so no blank, quote or leading dash can turn the name into an option or
// a second word of the command. Names such as "eth0:1" are refused as well.
bool isAdapter(const char *text) {
    if (text == nullptr || text[0] == '\0') return false;
    for (const char *c = text; *c != '\0'; ++c)
        if (!std::isalnum(static_cast<unsigned char>(*c))) return false;
    return true;
}

// The path as one single-quoted word; a path holding a quote is refused.
bool quoted(const char *path, char *out, size_t size) {
    // Inside single quotes a shell takes every character but the quote itself literally, so blanks
    // and wildcards stay part of the path. An 88-byte buffer holds a path of 85 characters with
    // its two quotes and the terminator.
    if (path == nullptr || std::strchr(path, '\'') != nullptr) return false;
    const int n = std::snprintf(out, size, "'%s'", path);
    return n > 0 && static_cast<size_t>(n) < size;
}

// Composes into a buffer of N bytes and runs; -1 when it does not fit.
template <size_t N, typename... Args> int runLine(const char *format, Args... args) {
    char line[N];
    // A cut line is not run, because a shortened path or address could name something else.
    const int n = std::snprintf(line, sizeof line, format, args...);
    if (n < 0 || static_cast<size_t>(n) >= sizeof line) return -1;
    return SYS_runProcess(line);
}

// Formats with fewer than three conversions are fine: printf ignores surplus arguments, so the
// null defaults are not read. A failure is printed here, and the caller decides whether to go on.
int runEthernet(const char *format, const char *a, const char *b = nullptr, const char *c = nullptr) {
    const int result = runLine<256>(format, a, b, c);
    if (result != 0) std::printf("systemcall error\n\r");
    return result;
}

bool isBroadcast(const char *text) { return std::strcmp(text, "255.255.255.255") == 0; }

} // namespace

bool LIN_isDottedAddress(const char *text) {
    if (text == nullptr) return false;
    const char *p = text;
    for (int i = 0; i < 4; ++i) {
        int value = 0;
        int digits = 0;
        while (*p >= '0' && *p <= '9') {
            value = value * 10 + (*p - '0');
            if (++digits > 3) return false;
            ++p;
        }
        if (digits == 0 || value > 255) return false;
        if (i < 3 && *p++ != '.') return false;
    }
    return *p == '\0';
}

// Both paths share one line of 88 bytes, so together they may have at most 76 characters: 11 go to
// the command, the quotes and the blank between them, and one to the terminator.
int SYS_copyFilesDir(const char *from, const char *to) {
    char a[88], b[88];
    if (!quoted(from, a, sizeof a) || !quoted(to, b, sizeof b)) return -1;
    return runLine<88>("cp -r %s %s", a, b);
}

int SYS_removeFilesDir(const char *path) {
    char a[88];
    if (!quoted(path, a, sizeof a)) return -1;
    return runLine<88>("rm %s", a);
}

int LV_deleteHMIOnFlashDrive(void) {
    // The folder's contents: the pattern stays outside the quotes.
    g_deleteResult = runLine<88>("rm %s*", "'/mnt/flashdrive/user/WWWRoot/'");
    return g_deleteResult;
}
int LV_returnValueOfDelete(void) { return g_deleteResult; }
int LV_returnValueOfCopy(void) { return 0; }
int LV_returnValueOfUSBMount(void) { return 0; }

int SYS_setIpAddr(const char *adapter, const char *address) {
    if (!isAdapter(adapter) || !LIN_isDottedAddress(address)) return -1;
    return runLine<88>("ifconfig %s %s", adapter, address);
}

int SYS_setSubnetMask(const char *adapter, const char *mask) {
    if (!isAdapter(adapter) || !LIN_isDottedAddress(mask)) return -1;
    return runLine<88>("ifconfig %s netmask %s", adapter, mask);
}

// The gateway comes before the adapter in the command, the reverse of the parameter order. An
// existing default route is not removed first, unlike in linutil_applyEthernet.
int SYS_setGatewayIp(const char *adapter, const char *gateway) {
    if (!isAdapter(adapter) || !LIN_isDottedAddress(gateway)) return -1;
    return runLine<88>("route add default gw %s %s", gateway, adapter);
}

int SYS_rebootDevice(void) { return SYS_runProcess("reboot"); }
int LV_reboot(void) { return SYS_rebootDevice(); }
int SYS_activateDHCPMode(void) { return SYS_runProcess("dhclient"); }

// Address and mask are tested before the first command, so -2 and -3 leave the device unchanged.
// After that only a result of -1 from ifconfig stops the sequence; other failures are printed and
// the answer is still 0.
int linutil_applyEthernet(int n, const char *address, const char *mask, const char *gateway) {
    std::printf("Set static IP on eth%d: %s, %s, %s\n", n, address != nullptr ? address : "",
                mask != nullptr ? mask : "", gateway != nullptr ? gateway : "");
    if (!LIN_isDottedAddress(address) || isBroadcast(address)) return -2;
    if (!LIN_isDottedAddress(mask) || isBroadcast(mask)) return -3;
    char adapter[32];
    std::snprintf(adapter, sizeof adapter, "eth%d", n);
    if (runEthernet("ifconfig %s %s netmask %s up", adapter, address, mask) == -1) return -1;
    // The old default route goes before the new one is added, and only if the route table shows a
    // gateway for this adapter. If the new gateway fails its test, none is added and the result is
    // still 0.
    if (get_gw(adapter) != 0) runEthernet("route del default dev %s", adapter);
    if (LIN_isDottedAddress(gateway) && !isBroadcast(gateway))
        runEthernet("route add default gw %s dev %s", gateway, adapter);
    return 0;
}

// The options -n and -q make udhcpc exit with or without a lease instead of staying in the
// background. A failure is only printed, so 0 does not prove that an address was obtained.
int linutil_applyDHCP(int n) {
    std::printf("Set DHCP eth%d\n", n);
    if (runLine<88>("udhcpc -i eth%d -n -q  >/dev/null 2>&1", n) != 0) std::printf("systemcall error\n\r");
    return 0;
}
