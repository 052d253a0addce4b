// The server's one settings record `app`: its defaults, the settings file
// VarnWebServ.xml, the command line applied over it, the secrets of
// VarnSecrets.ini and the Basic-authentication file http_auth.ini.
//
// The record is filled during the start, before any thread exists, and read
// by every thread afterwards. debug_level and console_output also change
// later (the logger silences itself when its file is full), so they are read
// and written through the accessors below.
#pragma once

#include <cstddef>
#include <cstdint>

class XML;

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

// --- Settings file -------------------------------------------------------------
// One row of the mapping between the record and VarnWebServ.xml: the element,
// the field it fills with its size, the scan/print format ("%d", "%u", "%lu"
// or "%s") and the two conversions.
struct WebServSerDataItem;
using VarnXmlParseFn = void (*)(const WebServSerDataItem *row, const char *text);
using VarnXmlExportFn = int (*)(const WebServSerDataItem *row, char *buffer, int size);
struct WebServSerDataItem {
    const char *name;
    void *field;
    int32_t size;
    const char *format;
    VarnXmlParseFn parse;
    VarnXmlExportFn exportText;
};

inline constexpr int VARN_SETTINGS_ROWS = 39;
inline constexpr int VARN_CONFIG_VERSION = 114;
// The rows in file order; "bacnetppo_dynamicFile_enable", an older name of
// dynamicPPOFile_enable, is read but never written or dumped.
extern const WebServSerDataItem varnWebServSerData[VARN_SETTINGS_ROWS];
// The document of the last accepted load; null before.
extern XML *g_xml_varn_config;

// Defaults, VarnWebServ.xml, the command line, the log's start lines and the
// dump, the rewrite of a file older than version 114, then VarnSecrets.ini and
// http_auth.ini. The defaults must be set before (VARN_initSettings).
void VARN_loadSettingsInXmlFile(void);
// Reads VarnWebServ.xml of the application folder into the record: 1 when
// the file was accepted (a missing file is), 0 when it was rejected; a
// rejected file is kept as "VarnWebServ.xml.corrupt".
int VARN_loadXmlConfigFile(void);
// Logs "VARN_saveSettingsInXmlFile" and writes VarnWebServ.xml.
int VARN_saveSettingsInXmlFile(void);
// Writes the record (version 114) to the file of that name in the
// application folder, through "<name>.tmp" renamed over it; 1 when written,
// 0 when not (logged, the old file untouched).
int VARN_saveXmlConfigFile(const char *fileName);
// Logs the name and the value of every row.
void VARN_dumpSettings(const char *fileName);
// The same dump for any row table; a row whose name speaks of a password
// shows "****".
void VARN_dumpRows(const WebServSerDataItem *table, int count);
// Fills the fields of the rows from the children of the document's root.
void XML_parseXmlData(XML *document, const WebServSerDataItem *table, int count);
// Text into field: "%d" reads "0x..." as hexadecimal, numbers that do not
// read leave the field, texts are cut to the field.
void xml_parse(const WebServSerDataItem *row, const char *text);
// Field into text, bounded by size; 1 when written.
int xml_export(const WebServSerDataItem *row, char *buffer, int size);

// --- External data source ---------------------------------------------------------
// Hooks of an external data source; nothing in the system installs them.
using EdsReadValFn = int (*)(const char *name, char *buffer, int size);
using EdsRefreshFn = void (*)(void *argument);
using EdsWriteValFn = int (*)(const char *name, const char *value, int size);
extern EdsReadValFn eds_readVal;
extern EdsRefreshFn eds_refresh;
extern EdsWriteValFn eds_writeVal;
void EDS_init(void);
int EDS_isPresent(void);
void EDS_refresh(void *argument);
// The hook's answer, 0 without a hook; the name is cut to 255 characters.
int EDS_readVal(const char *name, char *buffer, int size);
int EDS_writeVal(const char *name, const char *value, int size);

// --- Secrets (VarnSecrets.ini) -------------------------------------------------------
// Read at start from the application folder; none has a value in code and
// none is ever logged. Reading again replaces what was read before.
void VARN_loadSecretsFile(void);
// The 32-byte key of "#AES256#" passwords; null while unset.
const uint8_t *VARN_getPwdAesKey(void);
// The service password; null while unset (then no password matches).
const char *VARN_getServicePassword(void);
// The default user password; "" while unset.
const char *VARN_getDefaultUserPassword(void);

// --- Basic authentication (http_auth.ini) ------------------------------------------
struct HttpAuthInfo {
    int32_t enabled;  // 1 static files, 2 CGI requests; 0 off
    char *realm;      // null when not given
    char *user;
    char *password;   // plain
    char *credential; // Base64 of "user:password"; null when it could not be built
};
// Null when http_auth.ini does not open: nothing is protected. A record with
// a mask but no credential refuses every protected request.
extern HttpAuthInfo *pHttpAuth;
// Reads http_auth.ini of the application folder (replacing an earlier record).
void VARN_loadHttpAuthFile(void);
// The plain password of a stored one: a text without "#AES256#" as it is,
// one whose Base64 part has another length without the prefix, else the
// deciphered text in a static buffer that the next call overwrites; null
// when it cannot be deciphered (no key).
const char *decodePwd(const char *text);
