#include "server/dataserver/dataserv_rtsapi.h"

#include "common/stringcmp.h"
#include "platform/rtss_ipc/rt_ipc_ns.h"
#include "server/core/VarnWebServ.h"
#include "server/core/logger.h"
#include "server/core/lvsystem.h"

#include <cstdint>
#include <cstring>
#include <mutex>
#include <strings.h>

namespace {

constexpr char kVarListFile[] = "Varlist.csv";
constexpr char kEnumerateCommand[] = "RTS.enummerateVariablesInCsvFile";
constexpr char kCsvLineTail[] = "; ; ; ; ; ; ; ; ; ;\n";
constexpr int kMaxReports = 100;  // per kind, for the life of the process
constexpr size_t kNameSize = 1024; // a runtime name: at most 1023 characters
constexpr int kMaxValueChars = 255; // the library's size is an 8-bit number

// The reads of the data server and its writes hold different mutexes, and
// other threads come here too: this lock serialises the handle, every library
// call and the reconnection. Recursive, since the reconnection of a read or
// write enumerates the variables through the public entry.
std::recursive_mutex g_lock;
rt_ipc_ns_client *g_client = nullptr;
int g_readReports = 0;
int g_writeReports = 0;

// The runtime's form of a name: upper case, at most 1023 characters.
void runtimeName(const char *name, char *out) {
    safe_strncpy(out, name, static_cast<int>(kNameSize));
    str_toupper(out);
}

// A string variable comes in double quotes; a lone '"' stays.
void stripQuotes(char *value) {
    const size_t len = std::strlen(value);
    if (len > 1 && value[0] == '"' && value[len - 1] == '"') {
        std::memmove(value, value + 1, len - 2);
        value[len - 2] = '\0';
    }
}

// Values of runtime variables that name passwords never reach the console.
bool namesSecret(const char *upperName) {
    return std::strstr(upperName, "PASSWORD") != nullptr || std::strstr(upperName, "PASWD") != nullptr;
}

void reportFailure(int &reports, uint32_t code, const char *what, const char *name) {
    if (reports >= kMaxReports) return;
    ++reports;
    char format[64];
    std::snprintf(format, sizeof format, "Error 0x%X: %s [%%s]\n", code, what);
    err_append(0, format, name);
}

// A file name of the enumerate command: a bare name (no folder, not hidden)
// ending in ".csv", so that outside input can neither leave the working
// directory nor empty a configuration or secret file.
bool isBareCsvName(const char *file) {
    const size_t len = std::strlen(file);
    if (len <= 4 || file[0] == '.') return false;
    if (std::strpbrk(file, "/\\") != nullptr) return false;
    return strcasecmp(file + len - 4, ".csv") == 0;
}

// Called with the lock held.
uint32_t readOnce(const char *upperName, char *value, int cap) {
    std::memset(value, 0, static_cast<size_t>(cap) + 1);
    const uint32_t result = rt_ipc_ns_read_var(g_client, value, static_cast<uint8_t>(cap), upperName);
    value[cap] = '\0'; // whatever the library left, the text ends here
    return result;
}

// The enumerate command; called with the lock held.
int enumerateCommand(const char *argument) {
    char text[kNameSize];
    safe_strncpy(text, argument, sizeof text);
    char *filter = nullptr;
    if (char *semicolon = std::strchr(text, ';'); semicolon != nullptr) {
        *semicolon = '\0';
        filter = semicolon + 1;
        if (char *end = std::strchr(filter, ';'); end != nullptr) *end = '\0';
        str_toupper(filter);
    }
    if (!isBareCsvName(text)) {
        err_append(0, "RTS enummerateVariablesInCsvFile: refused file name [%s]\n", text);
        return 0;
    }
    FILE *file = std::fopen(text, "w");
    if (file == nullptr) return 0;
    enummerateVariablesInCsvFile(file, filter);
    std::fclose(file);
    return 1;
}

} // namespace

int RTS_ipcReconnect(void) {
    std::lock_guard<std::recursive_mutex> guard(g_lock);
    if (g_verbose != 0) std::puts("RTS connect");
    if (g_client != nullptr) rt_ipc_ns_close(g_client);
    g_client = rt_ipc_ns_open();
    if (g_client == nullptr) {
        std::fputs("RTS connect Failed!\n", stderr);
        SYS_Sleep(200);
        return 0;
    }
    FILE *file = std::fopen(kVarListFile, "w");
    if (file != nullptr) {
        enummerateVariablesInCsvFile(file, nullptr);
        std::fclose(file);
    } else {
        err_append(0, "RTS IPC NS: Could not write [%s]\n", kVarListFile);
    }
    if (VARN_getDebugLevel() > 1) enummerateAllVariablesForLog();
    return 1;
}

int RTS_init(void) {
    SYS_Sleep(500);
    log_append(0, "RTS_init()\n", nullptr);
    if (g_verbose != 0) std::puts("RTS Initialize");
    return RTS_ipcReconnect();
}

void RTS_unInit(void) {
    log_append(0, "RTS_unInit()\n", nullptr);
    std::lock_guard<std::recursive_mutex> guard(g_lock);
    if (g_client != nullptr) rt_ipc_ns_close(g_client);
    g_client = nullptr;
}

int RTS_varRead(const char *name, char *value, int size) {
    if (value == nullptr || size < 1) return 0;
    value[0] = '\0';
    if (name == nullptr) return 0;
    const int cap = size - 1 < kMaxValueChars ? size - 1 : kMaxValueChars;
    char upper[kNameSize];
    runtimeName(name, upper);

    std::lock_guard<std::recursive_mutex> guard(g_lock);
    if (g_client == nullptr && RTS_ipcReconnect() == 0) return 0;
    uint32_t result = readOnce(upper, value, cap);
    if (result == RT_IPC_NS_E_NO_VARIABLE) return 0;
    if (result != RT_IPC_NS_OK && RTS_ipcReconnect() != 0) result = readOnce(upper, value, cap);
    stripQuotes(value);
    // A variable gone with a restarted runtime is a miss like any other.
    if (result == RT_IPC_NS_E_NO_VARIABLE) return 0;
    if (result != RT_IPC_NS_OK) {
        reportFailure(g_readReports, result, "Failed to read var", name);
        return 0;
    }
    if (std::strcmp(value, "FALSE") == 0)
        std::strcpy(value, "0");
    else if (std::strcmp(value, "TRUE") == 0)
        std::strcpy(value, "1");
    return 1;
}

int RTS_varWrite(const char *name, const char *value) {
    if (name == nullptr || value == nullptr) return 0;
    std::lock_guard<std::recursive_mutex> guard(g_lock);
    if (g_client == nullptr && RTS_ipcReconnect() == 0) return 0;
    if (std::strcmp(name, kEnumerateCommand) == 0) return enumerateCommand(value);

    char upper[kNameSize];
    runtimeName(name, upper);
    uint32_t result = rt_ipc_ns_write_var(g_client, upper, value);
    if (g_verbose != 0) std::printf("RTS Write %s = \"%s\"\n", upper, namesSecret(upper) ? "****" : value);
    if (result == RT_IPC_NS_E_NO_VARIABLE) return 0;
    if (result == RT_IPC_NS_OK) return 1;
    if (RTS_ipcReconnect() != 0) {
        result = rt_ipc_ns_write_var(g_client, upper, value);
        if (result == RT_IPC_NS_OK) return 1;
        if (result == RT_IPC_NS_E_NO_VARIABLE) return 0;
    }
    reportFailure(g_writeReports, result, "Failed to write var", name);
    return 0;
}

int enummerateVariablesInCsvFile(FILE *file, const char *filter) {
    std::lock_guard<std::recursive_mutex> guard(g_lock);
    rt_ipc_ns_iter *iter = rt_ipc_ns_iter_create(g_client);
    if (iter == nullptr) {
        err_append(0, "RTS IPC NS: Could not create iterator.\n", nullptr);
        return 0;
    }
    int count = 0;
    for (uint32_t at = rt_ipc_ns_iter_first(iter); at == 0; at = rt_ipc_ns_iter_next(iter)) {
        const char *varName = rt_ipc_ns_iter_data_get_name(iter);
        if (varName == nullptr) continue;
        if (filter != nullptr && std::strstr(varName, filter) == nullptr) continue;
        if (file != nullptr) std::fprintf(file, "%s%s", varName, kCsvLineTail);
        ++count;
    }
    if (rt_ipc_ns_iter_close(iter) != 0) err_append(0, "RTS IPC NS: Could not close iterator.\n", nullptr);
    log_append_int(0, "RTS IPC NS: enummerateVariablesInCsvFile() done, %d variables\n", count);
    return count;
}

int enummerateAllVariablesForLog(void) {
    std::lock_guard<std::recursive_mutex> guard(g_lock);
    log_append(0, "RTS IPC NS: Enummerate All Variables in zidi.ZEZ3\n", nullptr);
    rt_ipc_ns_iter *iter = rt_ipc_ns_iter_create(g_client);
    if (iter == nullptr) {
        err_append(0, "RTS IPC NS: Could not create iterator.\n", nullptr);
        return 2;
    }
    char line[512];
    std::snprintf(line, sizeof line, "%60s | %20s | %6s\n", "INSTANCE PATH", "TYPE", "COUNT");
    log_append(0, line, nullptr);
    int number = 0;
    for (uint32_t at = rt_ipc_ns_iter_first(iter); at == 0; at = rt_ipc_ns_iter_next(iter)) {
        const char *varName = rt_ipc_ns_iter_data_get_name(iter);
        const char *typeName = rt_ipc_ns_iter_data_get_typename(iter);
        std::snprintf(line, sizeof line, "%60s | %20s | % 6d\n", varName != nullptr ? varName : "",
                      typeName != nullptr ? typeName : "", ++number);
        log_append(0, line, nullptr);
    }
    const uint32_t closed = rt_ipc_ns_iter_close(iter);
    log_flushFile();
    if (closed != 0) {
        err_append(0, "RTS IPC NS: Could not close iterator.\n", nullptr);
        return 3;
    }
    return 1;
}
