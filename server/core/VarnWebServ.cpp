#include "server/core/VarnWebServ.h"

#include "server/core/logger.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

ServerSettings app;
int g_www_port;
int g_verbose;

namespace {

template <size_t N> void setText(char (&field)[N], const char *text) {
    std::snprintf(field, N, "%s", text);
}

// strtol with the given base; false when the text does not begin with a
// number. Values beyond int are clamped (and so fall outside every range).
bool readInt(const char *text, int base, int *value) {
    char *end = nullptr;
    errno = 0;
    long v = std::strtol(text, &end, base);
    if (end == text) return false;
    if (v > INT_MAX) v = INT_MAX;
    if (v < INT_MIN) v = INT_MIN;
    *value = static_cast<int>(v);
    return true;
}

} // namespace

void VARN_initSettings(void) {
    app = ServerSettings{};
    app.version = 0;
    app.httpd_port = 80;
    app.boot_delay_sec = 0;
    app.debug_level = 1;
    app.console_output = 0;
    app.keep_alive = 1;
    app.last_modified_en = 3;
    app.cache_control_max_age = 0;
    app.field_download_allow_flag = 0;
    app.ftp_client_allow_flag = 0;
    app.soc_contimeo_ms = 10000;
    app.soc_rcvtimeo_ms = 10000;
    app.soc_sndtimeo_ms = 10000;
    setText(app.default_page, "index.html");
    setText(app.log_file, "VarnWebServ_log.txt");
    app.alarm_history_size = 1000;
    app.alarm_event_write_mode = 0;
    app.alarm_copy_enable = 1;
    app.alarm_logger_enable = 1;
    app.trend_array_size = 250;
    app.trend_logger_enable = 1;
    app.basic_enable = 1;
    setText(app.www_root, "HMI");
    app.ppo_no_access_max_s = 30;
    app.ppo_no_access_remove_mode = 0;
    app.varnFileStoredPPO_enable = 1;
    app.httpd_bind_retry = 0;
    app.httpd_listening = 0;
    app.cgidrv_forceilr = 0;
    app.utf8_enable = 1;
    app.dynamicPPOFile_enable = 1;
    app.userdll_enable = 1;
    app.webeditorlvlib_enable = 1;
    app.mem_ramdisk_kb = 0;
    app.http_client_v11 = 1;
}

int VARN_getDebugLevel(void) {
    return std::atomic_ref<int32_t>(app.debug_level).load(std::memory_order_relaxed);
}

void VARN_setDebugLevel(int level) {
    std::atomic_ref<int32_t>(app.debug_level).store(level, std::memory_order_relaxed);
}

unsigned VARN_getConsoleOutput(void) {
    return std::atomic_ref<uint32_t>(app.console_output).load(std::memory_order_relaxed);
}

void VARN_setConsoleOutput(unsigned on) {
    std::atomic_ref<uint32_t>(app.console_output).store(on, std::memory_order_relaxed);
}

VarnCommandLine VARN_parseCommandLine(int argc, const char *const *argv) {
    g_www_port = 0;
    g_verbose = 0;
    for (int i = 1; i < argc; ++i) {
        const char *arg = argv[i];
        if (arg == nullptr) continue;
        bool hasValue = i + 1 < argc && argv[i + 1] != nullptr;
        if (std::strcmp(arg, "-port") == 0) {
            if (hasValue) readInt(argv[++i], 0, &g_www_port);
        } else if (std::strcmp(arg, "-debug") == 0) {
            if (hasValue && !readInt(argv[++i], 10, &g_verbose)) g_verbose = 0;
        } else if (std::strcmp(arg, "-rtsttl") == 0) {
            if (hasValue) ++i;
        } else if (std::strcmp(arg, "-v") == 0) {
            g_verbose = 1;
        } else if (std::strcmp(arg, "-help") == 0 || std::strcmp(arg, "-h") == 0 ||
                   std::strcmp(arg, "/?") == 0) {
            return VARN_CMDLINE_USAGE;
        } else if (i == 1 && readInt(arg, 0, &g_www_port)) {
            // a port as the first argument
        } else {
            return VARN_CMDLINE_INVALID;
        }
    }
    return VARN_CMDLINE_RUN;
}

void VARN_printUsage(void) {
    std::printf("\nUsage: %s [port] [options...]\n options:\n"
                "  -port  n: set port number of the web server, default is 80 (HTTP).\n"
                "  -debug n: set debug level, where n is in range [0..2]\n"
                "  -h or -help: print this usage.\n"
                "  -rtsms ms  Set time to live in milliseconds for RTS IPC API\n\n",
                "VarnWebServer");
}

void VARN_applyCommandLine(void) {
    if (g_www_port != 0) {
        if (g_www_port >= 1 && g_www_port <= 65535)
            app.httpd_port = g_www_port;
        else
            err_append_int(0, "Command line port %d out of range 1..65535, ignored\n", g_www_port);
    }
    if (g_verbose != 0) {
        VARN_setConsoleOutput(1);
        if (g_verbose > 1) VARN_setDebugLevel(g_verbose);
    }
}

int getVarnPort(void) { return app.httpd_port; }

void setVarnPort(int port) { app.httpd_port = port; }

void setVarnVerbose(int level) {
    VARN_setConsoleOutput(static_cast<unsigned>(level));
    VARN_setDebugLevel(level);
}
