// The library's settings record and its files: lvwebeditor.xml (settings)
// and Pevrix.oem (key=value lines), both in the application folder; the
// client's initialisation and start; the command line of a stand-alone
// client.
#pragma once

#include <atomic>
#include <cstdint>

#include "editor/runtime/paintif.h"

// The value of the settings warn_btn and loading_msg:
// "enabled;number;text;left,top,width,height;r,g,b;r,g,b;".
struct ExtObjectParams {
    int32_t enabled;
    int32_t number; // warn_btn: seconds after which pending messages stop being signalled
    int32_t left;
    int32_t top;
    int32_t width;
    int32_t height;
    Color color1;
    Color color2;
    char text[32];
};

// Every setting is named like its element of lvwebeditor.xml; texts keep
// one character less than their buffer. The state words after the settings
// are shared by the library's modules.
struct PevrixState {
    int32_t version;
    char start_page[260];
    char log_file[260];
    char proxy_host[64];
    int32_t proxy_port;
    char tesk_user[32];
    char tesk_pass[32];
    int32_t prompt_url;
    int32_t full_redraw;
    int32_t debug_level;
    int32_t kiosk;
    int32_t keep_alive;
    int32_t httpd_enabled;
    int32_t httpd_port;
    int32_t sip;
    uint32_t img_mem_max;
    char temp_dir[260];
    ExtObjectParams warn_btn;
    int32_t remote_mode;
    int32_t vad_cache;
    ExtObjectParams loading_msg;
    int32_t show_selection;
    char config_page[260];
    char config_file[260];
    int32_t httpd_debug_level;
    uint32_t boot_delay_sec;
    int32_t set_width;
    int32_t set_height;
    int32_t inactivity_to_sec;
    int32_t inactivity_pts_ms;
    int32_t tmz_en;
    uint32_t mem_ramdisk_kb;
    uint32_t mem_heap1_kb;
    uint32_t mem_heap2_kb;
    uint32_t mem_heap3_kb;
    uint32_t mem_heap4_kb;
    uint32_t mem_lrheap_kb;
    int32_t mfc_http_en;
    int32_t mfc_http_cache;
    int32_t http_version;
    int32_t shift_hotkeys_en;
    char perco_file[260];
    char storage_path[260];
    int32_t built_in_dialog;
    float scale_factor;
    int32_t export_en;
    char export_path[260];
    uint32_t check_for_update;
    char cookie[128];
    uint32_t soc_contimeo_ms;
    uint32_t soc_rcvtimeo_ms;
    uint32_t soc_sndtimeo_ms;
    int32_t view_alignment;
    int32_t view_orientation;
    char proxy_user[40];
    char proxy_pass[40];
    char http_user[40];
    char http_pass[40];
    char webeditor_installrelpath[260];
    char webeditor_workingrelpath[260];
    char webeditor_deployrelpath[260];
    char webeditor_installrelwebpath[260];
    char webeditor_workingrelwebpath[260];
    char webeditor_deployrelwebpath[260];
    char bg_color[32];
    int32_t optimize_first_redraw;
    int32_t return_to_config_page_sec;

    // --- state words ---
    int32_t srv_utf8_en;
    int32_t vad_errno;
    int32_t TargetTypeNr;
    int32_t codesysMode;
    int32_t plcMode;
    int32_t dateTimeFormat;
    char currentVisuPPO[260];
    uint32_t imageCacheUsage;
    int32_t readErrorMax;
    int32_t ppoCgiErrorCount;
    uint32_t pts;
    Color bgColorValue;
    int32_t broadcastKeyEvents;
    int32_t progArgFlag;
    char httpCookieHeader[128];
    char httpAuthorizationHeader[128];
    char httpProxyAuthorizationHeader[128];
    int32_t vmRunState;
    float scaleFactorInForce;
    int32_t painterActionFlag;
    int32_t projectCacheMode;
    int32_t pollTimeSubstitute;
    int32_t httpsEnabled;
    int32_t dragRedrawFlag;
    int32_t httpTraceCounter;
    int32_t ownKindServer;
    char startProcessDir[260];
};

extern PevrixState Pevrix;

// 1 once the settings are loaded; the logger writes nothing before.
extern std::atomic<int> init_ub;
// From Pevrix.oem: CODESYS applets in start pages (1 when loaded), the
// extra traces (a bit mask, each user names its bits) and the debug box.
extern int32_t oem_codesys_enabled;
extern uint32_t debug_flags;
extern int32_t g_debugBoxLevel;
// The message-box page, "MsgBox.vad".
extern char VadMsgBoxFileName[260];
// The HTTP client's time-outs in ms (10000 until the settings set them).
extern uint32_t srv_contimeo_ms;
extern uint32_t srv_rcvtimeo_ms;
extern uint32_t srv_sndtimeo_ms;
// The stand-alone client's command line: the start URL was given, the URL,
// and the keyboard flag.
extern int32_t g_progArg;
extern char startURL[260];
extern int32_t lv_kbd;

inline constexpr char LV_APP_NAME[] = "DORer_OvuDerari";
inline constexpr char LV_APP_VERSION[] = "1.6.30.147.3";
inline constexpr char LV_CONFIG_VERSION[] = "140";
inline constexpr char LV_SETTINGS_FILE[] = "lvwebeditor.xml";

// --- Start and stop -----------------------------------------------------------------
// Once: time zone, generator, code pages, Pevrix.oem, the settings (written
// back when missing or not wholly read), graphics driver, message-box page,
// network record and the message-handler library. 1, or 0 when the graphics
// driver refused.
int init_Pevrix(void);
// Waits boot_delay_sec (cut short by a stop), then runs the client until its
// refresh loop ends; answers 1.
int start_Pevrix(const char *url);
// Frees the graphics driver and closes the log with "Bye.\n".
void close_Pevrix(void);
// Logs "Date: ...", "UTC : ..." of now when debug_level is above 0.
void log_timeInfo(void);

// --- Settings file --------------------------------------------------------------------
// The defaults, then lvwebeditor.xml read element by element in the order of
// the settings table; 1 when the whole file was read, 0 otherwise (missing,
// empty, above 1 MiB, or an element not found or malformed: the values read
// before it stay).
int loadSettingsFromXmlFile(void);
// Writes lvwebeditor.xml whole from the record (through
// lvwebeditor.xml.tmp, mode 0600, synced and renamed over it); 1 when in
// place.
int saveSettingsInXmlFile(void);
// Logs every setting, the passwords and the cookie as "****".
void dumpSettings(const char *fileName);
// Reads Pevrix.oem when it is there.
void OEM_readConfigFile(void);
// Element readers over the whole text: the opening tag is searched from
// *position, the closing tag after it, and *position moves past each as it
// is found. The number is read as 64 bits and kept only when it fits its
// field (else the line "Setting %s out of range, default kept\n"); the text
// is cut to size - 1 characters and "&amp;", "&lt;", "&gt;" are decoded.
// 1 when both tags were found.
int fetchParameterInt(int32_t *field, const char *openTag, const char *closeTag, const char *text, int *position);
int fetchParameterString(char *field, int size, const char *openTag, const char *closeTag, const char *text,
                         int *position);
// Fills the record from "e;n;text;l,t,w,h;r,g,b;r,g,b;" (e one digit, text
// at most 31 characters, colours masked to 8 bits each); 1, or 0 with the
// record untouched when the text is malformed.
int parseExtObjectString(ExtObjectParams *record, const char *text);

// --- Command line of a stand-alone client ---------------------------------------------
// 1 for fewer than two arguments, the argument count after reading them, -1
// after printing the usage ("-h", an unknown option, a missing value).
int parseArguments(int count, char **arguments);
void printUsage(void);
