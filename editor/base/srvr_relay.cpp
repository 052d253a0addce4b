#include "editor/base/srvr_relay.h"

#include "common/services.h"
#include "common/stringcmp.h"
#include "editor/base/main.h"

#include <cctype>

int32_t remoteServiceId = 1;
int32_t useCgiExtension;
int32_t isKeepAliveEnabled;

namespace {

struct VendorCode {
    const char *prefix;
    int32_t code;
};

// First match wins.
constexpr VendorCode kVendors[] = {
    {"Saia", 101},     {"XX7_", 117}, {"WebFactory", 102}, {"Beckhoff", 103}, {"Wago", 106},      {"Simatic", 107},
    {"TBox", 108},     {"Morvane", 109}, {"P#", 110},       {"Samson", 105},   {"Selectron", 104},
};

bool startsWithPDigit(const char *name) { return name[0] == 'P' && std::isdigit(static_cast<unsigned char>(name[1])) != 0; }

int32_t vendorOf(const char *name) {
    for (const VendorCode &vendor : kVendors) {
        const bool match = vendor.prefix[1] == '#' ? startsWithPDigit(name) : prefixcmp(vendor.prefix, name) != 0;
        if (match) return vendor.code;
    }
    return 100;
}

} // namespace

int Korvid_setServiceId(const char *name) {
    if (name == nullptr) name = "";
    Pevrix.TargetTypeNr = vendorOf(name);
    remoteServiceId = 1;
    useCgiExtension = 0;
    isKeepAliveEnabled = Pevrix.keep_alive;
    if (prefixcmp("WebFactory", name) != 0 || prefixcmp("Wago", name) != 0 || prefixcmp("Simatic", name) != 0 ||
        prefixcmp("Beckhoff", name) != 0 || prefixcmp("TBox", name) != 0 || startsWithPDigit(name)) {
        err_append(604, "Unavailable service for\n %s\n", name);
    } else if (prefixcmp("Saia", name) != 0) {
        isKeepAliveEnabled = 1;
    } else if (prefixcmp("Morvane", name) != 0) {
        // A server of that make speaks the plain CGI service.
    } else if (prefixicmp("webvisuappletV3", name) != 0 || prefixicmp("webvisu.js", name) != 0) {
        err_append(604, "Unavailable CoDeSys v3 service.\n", nullptr);
    } else if (prefixicmp("webvisuapplet", name) != 0 || prefixicmp("WebVisuLogin", name) != 0) {
        remoteServiceId = 11;
    } else if (prefixcmp("VNC", name) != 0 || prefixcmp("WEBPLC", name) != 0) {
        err_append(604, "Unavailable service for\n %s\n", name);
    }
    return 0;
}

int Korvid_getServiceId(void) { return remoteServiceId; }

void Korvid_useCgiExtension(void) { useCgiExtension = 1; }
