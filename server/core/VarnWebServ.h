// The server's one settings record `app`, its defaults and the command line
// applied over it.
//
// The record is filled during the start, before any thread exists, and read
// by every thread afterwards. debug_level and console_output also change
// later (the logger silences itself when its file is full), so they are read
// and written through the accessors below.
#pragma once

#include <cstdint>

inline constexpr char VARN_VERSION_TEXT[] = "2.02.0014";
inline constexpr char VARN_SERVER_BANNER[] =
    "Server: SCADA-Ostrel/2.02.0014, LINUX (powered by Travenix TM)";

struct ServerSettings {
    int32_t version;
    int32_t httpd_port;
    uint32_t boot_delay_sec;
    int32_t debug_level;
    uint32_t console_output;
    int32_t keep_alive;
    int32_t last_modified_en;
    int32_t cache_control_max_age;
    int32_t field_download_allow_flag;
    int32_t ftp_client_allow_flag;
    uint32_t soc_contimeo_ms;
    uint32_t soc_rcvtimeo_ms;
    uint32_t soc_sndtimeo_ms;
    char default_page[128];
    char log_file[128];
    uint32_t alarm_history_size;
    uint32_t alarm_event_write_mode;
    int32_t alarm_copy_enable;
    char alarm_write_disk_ppo[256];
    char alarm_logger_path[261];
    int32_t alarm_logger_enable;
    char trend_logger_path[261];
    uint32_t trend_array_size;
    int32_t trend_logger_enable;
    int32_t basic_enable;
    char field_download_path[261];
    char www_root[261];
    char www_root_alt[261];
    int32_t ppo_no_access_max_s;
    int32_t ppo_no_access_remove_mode;
    int32_t varnFileStoredPPO_enable;
    int32_t httpd_bind_retry; // set by the listener, not in the file
    int32_t httpd_listening;  // set by the listener, not in the file
    int32_t cgidrv_forceilr;
    int32_t utf8_enable;
    int32_t dynamicPPOFile_enable;
    char audit_trail_server[261];
    int32_t userdll_enable;
    int32_t webeditorlvlib_enable;
    int32_t mem_ramdisk_kb;
    int32_t http_client_v11; // not in the file
};

extern ServerSettings app;

// Zeroes the record and sets the defaults.
void VARN_initSettings(void);

// debug_level and console_output, safe from any thread.
int VARN_getDebugLevel(void);
void VARN_setDebugLevel(int level);
unsigned VARN_getConsoleOutput(void);
void VARN_setConsoleOutput(unsigned on);

// The command line: g_www_port is the port given (0 = none), g_verbose 1
// after "-v" or the level after "-debug" (0 = none).
extern int g_www_port;
extern int g_verbose;

enum VarnCommandLine {
    VARN_CMDLINE_RUN = 0,     // go on with the start
    VARN_CMDLINE_USAGE = 1,   // "-h", "-help" or "/?": print the usage
    VARN_CMDLINE_INVALID = 2, // print "\nInvalid parameter!" and the usage
};
// Reads the arguments after the program name into g_www_port and g_verbose
// (both cleared first).
VarnCommandLine VARN_parseCommandLine(int argc, const char *const *argv);
// Prints the usage text to standard output.
void VARN_printUsage(void);
// Applies the command line over the record: a port in 1..65535 replaces
// httpd_port (another non-zero port is ignored with an error line); a
// non-zero verbosity sets console_output to 1 and, above 1, replaces
// debug_level.
void VARN_applyCommandLine(void);

int getVarnPort(void);
void setVarnPort(int port);
// Sets both console_output and debug_level to the level.
void setVarnVerbose(int level);
