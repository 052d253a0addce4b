#include "editor/base/lin_api.h"

#include <cstdio>
#include <mutex>
#include <sys/utsname.h>

namespace {

struct utsname g_uname;
bool g_unameValid;

const struct utsname *kernelFacts(void) {
    static std::once_flag once;
    std::call_once(once, [] { g_unameValid = uname(&g_uname) == 0; });
    return g_unameValid ? &g_uname : nullptr;
}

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
