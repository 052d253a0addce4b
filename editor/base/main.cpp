/*
 * Fills the shared record Pevrix with defaults, overlays the settings file on them, and brings the
 * library up from the result. One table, kSettings, drives reading, logging and writing, so the
 * three agree on element names and order. init_Pevrix reads Pevrix.oem first, then the settings,
 * and only then starts graphics, painters and network, because those depend on loaded values. A
 * file that cannot be read completely is set aside and a fresh one saved. start_Pevrix waits out
 * the boot delay and starts the runtime, while parseArguments serves a stand-alone client and
 * leaves its results in globals.
 */
#include "editor/base/main.h"

#include "common/codepage.h"
#include "common/services.h"
#include "common/stringcmp.h"
#include "editor/base/lin_api.h"
#include "editor/base/logger.h"
#include "editor/base/lvLibEmh.h"
#include "editor/base/lvfiles.h"
#include "editor/base/lvsystem.h"
#include "editor/base/os_mutex_linux.h"
#include "editor/graphics/graphdrv.h"
#include "editor/runtime/paintif.h"
#include "editor/runtime/viewmanager.h"

#include <algorithm>
#include <charconv>
#include <cctype>
#include <cinttypes>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

PevrixState Pevrix;
// Turns 1 as soon as the kiosk element has been read, or at the latest when init_Pevrix is done
// with the settings. init_Pevrix returns at once while it is 1.
std::atomic<int> init_ub{0};
int32_t oem_codesys_enabled = 1;
// Written by debug.flags in Pevrix.oem and by the -x option; the one that runs later wins.
uint32_t debug_flags;
// Taken from debug.box.level in Pevrix.oem, but a loaded debug_level above 1 sets it to 1
// afterwards in finishLoad.
int32_t g_debugBoxLevel;
char VadMsgBoxFileName[260];
// The three timeouts are kept outside Pevrix, so clearing the record does not touch them. They
// change only when their element is read, and a zero in the record becomes 10000 here.
uint32_t srv_contimeo_ms = 10000;
uint32_t srv_rcvtimeo_ms = 10000;
uint32_t srv_sndtimeo_ms = 10000;
// Set by parseArguments when a start page is given. setDefaults copies it into Pevrix.progArgFlag,
// so the arguments must be parsed before the settings are loaded.
int32_t g_progArg;
char startURL[260];
int32_t lv_kbd;
int g_tmz_en;

int LV_getDebugLevel(void) { return Pevrix.debug_level; }
int LV_getDateFormatId(void) { return Pevrix.dateTimeFormat; }

namespace {

constexpr char kOemFile[] = "Pevrix.oem";
// A larger settings file is not a settings file: it is not buffered.
constexpr long kMaxSettingsBytes = 1048576;
// One hour. Larger values in the file are reported and the default of no delay stays.
constexpr uint32_t kMaxBootDelaySec = 3600;
constexpr uint32_t kMaxSocketTimeoutMs = 600000;

// --- The settings table -------------------------------------------------------------

enum class Kind { Text, Int, UInt, Float, Ext };

// Bits that may be combined. They are tested while reading, except kSecret, which only shownValue
// looks at.
enum RowFlags : unsigned {
    kSecret = 1,          // logged as "****"
    kNotRead = 2,         // written, never read back
    kFromVersion132 = 4,  // read only from files of version 132 on
    kBootDelay = 8,       // at most kMaxBootDelaySec
    kSocketTimeout = 16,  // at most kMaxSocketTimeoutMs, also the HTTP client's
};

// Describes one field of PevrixState by its byte offset. The kind must match the field's real
// type, because intOf, uintOf and the others cast the address without a check. A new row makes
// every older file that lacks its element fail to load, unless a flag such as kFromVersion132 lets
// readElements skip it.
struct SettingRow {
    const char *name;
    Kind kind;
    size_t offset;
    size_t size;
    unsigned flags;
};

// Builds name, offset and size from one field identifier, so the XML element always carries the
// field's own name. Renaming a field therefore renames its element, and existing files no longer
// match.
#define SETTING(kind, field, flags) {#field, Kind::kind, offsetof(PevrixState, field), sizeof(PevrixState::field), flags}

// In the order of lvwebeditor.xml; `version` stands before them all.
const SettingRow kSettings[] = {
    SETTING(Text, start_page, 0),
    SETTING(Text, log_file, 0),
    SETTING(Text, proxy_host, 0),
    SETTING(Int, proxy_port, 0),
    SETTING(Text, tesk_user, 0),
    SETTING(Text, tesk_pass, kSecret),
    SETTING(Int, prompt_url, 0),
    SETTING(Int, full_redraw, 0),
    SETTING(Int, debug_level, 0),
    SETTING(Int, kiosk, 0),
    SETTING(Int, keep_alive, 0),
    SETTING(Int, httpd_enabled, 0),
    SETTING(Int, httpd_port, 0),
    SETTING(Int, sip, 0),
    SETTING(UInt, img_mem_max, 0),
    SETTING(Text, temp_dir, 0),
    SETTING(Ext, warn_btn, 0),
    SETTING(Int, remote_mode, 0),
    SETTING(Int, vad_cache, 0),
    SETTING(Ext, loading_msg, 0),
    SETTING(Int, show_selection, 0),
    SETTING(Text, config_page, 0),
    SETTING(Text, config_file, 0),
    SETTING(Int, httpd_debug_level, 0),
    SETTING(UInt, boot_delay_sec, kBootDelay),
    SETTING(Int, set_width, 0),
    SETTING(Int, set_height, 0),
    SETTING(Int, inactivity_to_sec, 0),
    SETTING(Int, inactivity_pts_ms, 0),
    SETTING(Int, tmz_en, 0),
    SETTING(UInt, mem_ramdisk_kb, 0),
    SETTING(UInt, mem_heap1_kb, 0),
    SETTING(UInt, mem_heap2_kb, 0),
    SETTING(UInt, mem_heap3_kb, 0),
    SETTING(UInt, mem_heap4_kb, kFromVersion132),
    SETTING(UInt, mem_lrheap_kb, 0),
    SETTING(Int, mfc_http_en, kNotRead),
    SETTING(Int, mfc_http_cache, kNotRead),
    SETTING(Int, http_version, 0),
    SETTING(Int, shift_hotkeys_en, kNotRead),
    SETTING(Text, perco_file, 0),
    SETTING(Text, storage_path, 0),
    SETTING(Int, built_in_dialog, 0),
    SETTING(Float, scale_factor, 0),
    SETTING(Int, export_en, 0),
    SETTING(Text, export_path, 0),
    SETTING(UInt, check_for_update, 0),
    SETTING(Text, cookie, kSecret),
    SETTING(UInt, soc_contimeo_ms, kSocketTimeout),
    SETTING(UInt, soc_rcvtimeo_ms, kSocketTimeout),
    SETTING(UInt, soc_sndtimeo_ms, kSocketTimeout),
    SETTING(Int, view_alignment, 0),
    SETTING(Int, view_orientation, 0),
    SETTING(Text, proxy_user, 0),
    SETTING(Text, proxy_pass, kSecret),
    SETTING(Text, http_user, 0),
    SETTING(Text, http_pass, kSecret),
    SETTING(Text, webeditor_installrelpath, 0),
    SETTING(Text, webeditor_workingrelpath, 0),
    SETTING(Text, webeditor_deployrelpath, 0),
    SETTING(Text, webeditor_installrelwebpath, 0),
    SETTING(Text, webeditor_workingrelwebpath, 0),
    SETTING(Text, webeditor_deployrelwebpath, 0),
    SETTING(Text, bg_color, 0),
    SETTING(Int, optimize_first_redraw, 0),
    SETTING(Int, return_to_config_page_sec, 0),
};

#undef SETTING

// Picks out a row by its offset, which is unique for each field. A misspelt field then fails to
// compile, where a compared name would just never match.
bool isRow(const SettingRow &row, size_t offset) { return row.offset == offset; }

unsigned char *fieldOf(const SettingRow &row) { return reinterpret_cast<unsigned char *>(&Pevrix) + row.offset; }
char *textOf(const SettingRow &row) { return reinterpret_cast<char *>(fieldOf(row)); }
int32_t *intOf(const SettingRow &row) { return reinterpret_cast<int32_t *>(fieldOf(row)); }
uint32_t *uintOf(const SettingRow &row) { return reinterpret_cast<uint32_t *>(fieldOf(row)); }
float *floatOf(const SettingRow &row) { return reinterpret_cast<float *>(fieldOf(row)); }
ExtObjectParams *extOf(const SettingRow &row) { return reinterpret_cast<ExtObjectParams *>(fieldOf(row)); }

// Pevrix.oem's srv_utf8_en, kept apart: the settings load clears the record.
int32_t g_oemSrvUtf8 = -1;

// Cuts the text to size - 1 characters and always terminates it. The text must not overlap the
// field.
void setText(char *field, size_t size, const char *text) { std::snprintf(field, size, "%s", text); }
#define SET_TEXT(field, text) setText(Pevrix.field, sizeof Pevrix.field, text)

void setDefaults(void) {
    // Clears the whole record, so fields not set below start as zero or empty text. The record
    // must stay plain data for this and for the offsets of the table. Whatever has to survive a
    // reload is kept outside it, as g_oemSrvUtf8 is.
    std::memset(&Pevrix, 0, sizeof Pevrix);
    SET_TEXT(start_page, "txdefault/webeditor/InteriorProject.html");
    SET_TEXT(log_file, "lvwebeditor_log.txt");
    Pevrix.proxy_port = 8080;
    Pevrix.full_redraw = 1;
    Pevrix.keep_alive = 1;
    Pevrix.httpd_port = 80;
    Pevrix.sip = 1;
    Pevrix.img_mem_max = 4194304;
    SET_TEXT(temp_dir, "/tmp/");
    // Colours hold red in the low byte, then green, then blue: 255, 128, 64 packs to 0x4080FF, and
    // writeColor turns it back into "255,128,64;".
    Pevrix.warn_btn = {1, 30, 1, 1, 35, 35, 255 | 128 << 8 | 64 << 16, 0, "!"};
    Pevrix.vad_cache = 1;
    Pevrix.loading_msg = {0, 0, 0, 0, 0, 0, 0, 0, "Loading..."};
    Pevrix.mem_ramdisk_kb = 4096;
    Pevrix.mem_heap1_kb = 4096;
    Pevrix.mem_heap2_kb = 4096;
    Pevrix.mem_heap3_kb = 4096;
    Pevrix.mem_heap4_kb = 4096;
    Pevrix.mem_lrheap_kb = 2048;
    Pevrix.http_version = 1;
    SET_TEXT(perco_file, "lvwebeditorCo.xml");
    SET_TEXT(storage_path, "/tmp/");
    SET_TEXT(export_path, "/tmp/");
    Pevrix.view_alignment = 4;
    SET_TEXT(webeditor_installrelpath, "HMI/txdefault/webeditor");
    SET_TEXT(webeditor_workingrelpath, "HMI/txdefault/webeditor/working");
    SET_TEXT(webeditor_deployrelpath, "HMI/webeditordeploy");
    SET_TEXT(webeditor_installrelwebpath, "txdefault/webeditor");
    SET_TEXT(webeditor_workingrelwebpath, "txdefault/webeditor/working");
    SET_TEXT(webeditor_deployrelwebpath, "webeditordeploy");
    Pevrix.optimize_first_redraw = 1;
    Pevrix.return_to_config_page_sec = 5;
    Pevrix.readErrorMax = 3;
    Pevrix.broadcastKeyEvents = 1;
    // Comes from the command line rather than the file, so it is put back on every load.
    Pevrix.progArgFlag = g_progArg;
}

#undef SET_TEXT

// --- Numbers (C locale, whatever the process's locale) ------------------------------

enum class Number { None, Value, TooLarge };

// An integer after optional white space, with an optional sign, read as 64
// bits; the digits may be followed by anything (as "%d" reads).
Number readInteger(const char *p, const char *end, int64_t *value, const char **after = nullptr) {
    while (p < end && std::isspace(static_cast<unsigned char>(*p))) ++p;
    bool negative = false;
    // The digits must follow the sign directly: "- 5" is no number. When None is answered, neither
    // *value nor *after has been written.
    if (p < end && (*p == '+' || *p == '-')) negative = *p++ == '-';
    if (p >= end || !std::isdigit(static_cast<unsigned char>(*p))) return Number::None;
    // Beyond 10^18 no field can hold it; the digits are still consumed.
    constexpr uint64_t kLimit = UINT64_C(1000000000000000000);
    // Unsigned 64 bits are enough for the step past the limit: from at most 10^18, one more digit
    // gives at most 10^19 + 9, below 2^64 (about 1.8 * 10^19). Further digits are skipped, so the
    // product cannot wrap.
    uint64_t magnitude = 0;
    bool tooLarge = false;
    for (; p < end && std::isdigit(static_cast<unsigned char>(*p)); ++p) {
        if (tooLarge) continue;
        magnitude = magnitude * 10 + static_cast<uint64_t>(*p - '0');
        tooLarge = magnitude > kLimit;
    }
    if (after != nullptr) *after = p;
    if (tooLarge) {
        *value = negative ? INT64_MIN : INT64_MAX;
        // *value is saturated here, which readLooseNumber relies on. readRanged and
        // parseExtObjectString refuse the number instead.
        return Number::TooLarge;
    }
    *value = negative ? -static_cast<int64_t>(magnitude) : static_cast<int64_t>(magnitude);
    return Number::Value;
}

// A number of Pevrix.oem or the command line: hexadecimal after "0x", else
// decimal, saturated to 32 bits.
bool readLooseNumber(const char *text, int64_t *value) {
    if (text == nullptr) return false;
    const char *end = text + std::strlen(text);
    if (prefixicmp("0x", text)) {
        uint64_t v = 0;
        const char *p = text + 2;
        // A bare "0x" is refused rather than read as zero.
        if (!std::isxdigit(static_cast<unsigned char>(*p))) return false;
        for (; std::isxdigit(static_cast<unsigned char>(*p)); ++p) {
            const int digit = std::isdigit(static_cast<unsigned char>(*p)) ? *p - '0' : std::tolower(*p) - 'a' + 10;
            v = v * 16 + static_cast<uint64_t>(digit);
            // Clamped after each digit, so v * 16 stays far below 64 bits however many digits
            // follow. "0x1FFFFFFFF" gives 0xFFFFFFFF.
            if (v > 0xFFFFFFFFu) v = 0xFFFFFFFFu;
        }
        *value = static_cast<int64_t>(v);
        return true;
    }
    // The result spans both the signed and the unsigned 32-bit range, from -2147483648 to
    // 4294967295. The caller narrows it with toInt32 or toUInt32 to suit its field.
    int64_t v = 0;
    if (readInteger(text, end, &v) == Number::None) return false;
    *value = v < INT32_MIN ? INT32_MIN : v > static_cast<int64_t>(UINT32_MAX) ? UINT32_MAX : v;
    return true;
}

// Saturates instead of wrapping: 0xFFFFFFFF becomes 2147483647, not -1.
int32_t toInt32(int64_t v) { return static_cast<int32_t>(v < INT32_MIN ? INT32_MIN : v > INT32_MAX ? INT32_MAX : v); }
// Negative numbers become 0, so "-5" for an unsigned field gives 0 and not a huge value.
uint32_t toUInt32(int64_t v) { return static_cast<uint32_t>(v < 0 ? 0 : v > static_cast<int64_t>(UINT32_MAX) ? UINT32_MAX : v); }

// --- Element readers ------------------------------------------------------------------

// Finds the opening tag at or after *position and the closing tag after it;
// *position moves past each as it is found. [begin, end) is the content.
bool findSpan(const char *text, int *position, const char *openTag, const char *closeTag, int *begin, int *end) {
    if (text == nullptr || position == nullptr || openTag == nullptr || closeTag == nullptr) return false;
    // moveToToken answers the distance from the start of the search to just behind the tag, or a
    // negative number when there is none. The search only goes forward, so elements must stand in
    // the order they are asked for. If only the closing tag is missing, *position has already
    // moved past the opening one.
    const int open = moveToToken(text + *position, openTag);
    if (open < 0) return false;
    *position += open;
    *begin = *position;
    const int close = moveToToken(text + *position, closeTag);
    if (close < 0) return false;
    *position += close;
    *end = *position - static_cast<int>(std::strlen(closeTag));
    return true;
}

// Copies the content with the escapes of the writer decoded, at most size - 1
// characters.
void decodeText(char *field, size_t size, const char *p, const char *end) {
    static const struct {
        const char *entity;
        char character;
    } kEntities[] = {{"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}};
    // One pass from left to right, never looking again at what it wrote: "&amp;lt;" becomes "&lt;"
    // and not "<". That makes it the exact reverse of escaped(). An unknown entity is copied as it
    // stands.
    size_t n = 0;
    while (p < end && n + 1 < size) {
        char c = *p++;
        if (c == '&') {
            for (const auto &e : kEntities) {
                const size_t length = std::strlen(e.entity);
                // p is already behind the '&', so end - p + 1 counts the characters from the '&'
                // on. An entity cut off by the closing tag is not matched, and nothing beyond the
                // content is taken.
                if (static_cast<size_t>(end - p + 1) >= length && std::strncmp(p - 1, e.entity, length) == 0) {
                    c = e.character;
                    p += length - 1;
                    break;
                }
            }
        }
        field[n++] = c;
    }
    if (size > 0) field[n] = '\0';
}

// The element's name from its opening tag, for the range line.
std::string elementOf(const char *openTag) {
    // "<version>" gives "version". Either bracket may be absent.
    std::string name(openTag);
    if (!name.empty() && name.front() == '<') name.erase(0, 1);
    if (!name.empty() && name.back() == '>') name.pop_back();
    return name;
}

void reportOutOfRange(const char *element) {
    err_append(0, "Setting %s out of range, default kept\n", element);
}

// The integer of [begin, end) within [low, high]; false when out of range
// (reported) or not a number (the field keeps its value either way).
bool readRanged(const char *text, int begin, int end, int64_t low, int64_t high, const char *element, int64_t *value) {
    int64_t v = 0;
    const Number n = readInteger(text + begin, text + end, &v);
    // Text without a number, such as an empty element, leaves the field alone and is not reported,
    // unlike a number out of range.
    if (n == Number::None) return false;
    if (n == Number::TooLarge || v < low || v > high) {
        reportOutOfRange(element);
        return false;
    }
    *value = v;
    return true;
}

// A row's element: 1 when both tags were found (a value that does not fit
// keeps the default); 0 when it is missing or, for warn_btn and
// loading_msg, malformed.
int readRow(const SettingRow &row, const char *text, int *position) {
    // The longer closing tag needs the name plus four bytes, so a field name may have at most 60
    // characters. A longer one would be cut and its element never found.
    char openTag[64];
    char closeTag[64];
    std::snprintf(openTag, sizeof openTag, "<%s>", row.name);
    std::snprintf(closeTag, sizeof closeTag, "</%s>", row.name);
    int begin = 0;
    int end = 0;
    if (!findSpan(text, position, openTag, closeTag, &begin, &end)) return 0;
    int64_t v = 0;
    switch (row.kind) {
    // Text that is too long is cut to the field and still counts as read.
    case Kind::Text: decodeText(textOf(row), row.size, text + begin, text + end); break;
    case Kind::Int:
        if (readRanged(text, begin, end, INT32_MIN, INT32_MAX, row.name, &v)) *intOf(row) = static_cast<int32_t>(v);
        break;
    case Kind::UInt: {
        // The upper limit depends on the row's flags. A boot_delay_sec of 4000 exceeds 3600, so it
        // is reported and the field keeps its 0.
        int64_t high = UINT32_MAX;
        if ((row.flags & kBootDelay) != 0) high = kMaxBootDelaySec;
        if ((row.flags & kSocketTimeout) != 0) high = kMaxSocketTimeoutMs;
        if (readRanged(text, begin, end, 0, high, row.name, &v)) *uintOf(row) = static_cast<uint32_t>(v);
        break;
    }
    case Kind::Float: {
        const char *p = text + begin;
        const char *last = text + end;
        while (p < last && std::isspace(static_cast<unsigned char>(*p))) ++p;
        // from_chars ignores the process's locale, but it accepts neither leading white space nor
        // a plus sign, so both are skipped here first.
        if (p < last && *p == '+') ++p;
        double d = 0;
        const auto [stop, error] = std::from_chars(p, last, d);
        if (stop == p) break;
        const float f = static_cast<float>(d);
        // Three checks, since each catches something else: from_chars reports what a double cannot
        // hold, it also accepts "inf" and "nan", and 1e39 fits a double but not a float.
        if (error != std::errc() || !std::isfinite(d) || !std::isfinite(f))
            reportOutOfRange(row.name);
        else
            *floatOf(row) = f;
        break;
    }
    case Kind::Ext: {
        char value[256];
        // Entities must be decoded before the fields are split. In "1;30;&lt;;1,1,35,35;..." the
        // first ';' after the text belongs to "&lt;" and would otherwise end the text too early.
        decodeText(value, sizeof value, text + begin, text + end);
        // The one kind whose bad value stops the load. The record is then unchanged, because
        // parseExtObjectString stores only a complete result.
        if (!parseExtObjectString(extOf(row), value)) return 0;
        break;
    }
    }
    return 1;
}

// --- Logged and written forms -----------------------------------------------------------

// Built by appending: GCC 12 at -O3 misreads `"\"" + std::string(...)` as an
// overlapping copy (-Wrestrict).
std::string quoted(const char *text) {
    std::string out = "\"";
    out.append(text);
    out += '"';
    return out;
}

std::string extText(const ExtObjectParams &e) { return e.enabled != 0 ? quoted(e.text) : "disabled"; }

std::string shownValue(const SettingRow &row) {
    // Tested before the kind, so a secret value never reaches a log line. writtenValue has no such
    // test, since the file must be able to restore the value.
    if ((row.flags & kSecret) != 0) return "\"****\"";
    char number[32];
    switch (row.kind) {
    case Kind::Text: return quoted(textOf(row));
    case Kind::Int: std::snprintf(number, sizeof number, "%d", *intOf(row)); return number;
    case Kind::UInt: std::snprintf(number, sizeof number, "%u", *uintOf(row)); return number;
    case Kind::Float: std::snprintf(number, sizeof number, "%g", static_cast<double>(*floatOf(row))); return number;
    case Kind::Ext: return extText(*extOf(row));
    }
    return "";
}

void logLine(const char *name, const std::string &value) {
    char line[512];
    // Names are padded to 17 characters so that the values line up. loadSettingsFromXmlFile
    // repeats this layout by hand for its debug_level line.
    std::snprintf(line, sizeof line, "- %-17s: %s\n", name, value.c_str());
    log_append(0, line, nullptr);
}

void logRow(const SettingRow &row) { logLine(row.name, shownValue(row)); }

// Works on single characters, so the '&' of an entity just written is not escaped again. "a<b&c"
// becomes "a&lt;b&amp;c".
std::string escaped(const char *text) {
    std::string out;
    for (; *text != '\0'; ++text) {
        switch (*text) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        default: out += *text;
        }
    }
    return out;
}

void writeColor(std::string &out, Color c) {
    // The shift binds tighter than the mask, so each part is one byte, lowest first.
    // parseExtObjectString reads the three back in the same order.
    out += std::to_string(c & 0xFF) + "," + std::to_string(c >> 8 & 0xFF) + "," + std::to_string(c >> 16 & 0xFF) + ";";
}

std::string writtenValue(const SettingRow &row) {
    switch (row.kind) {
    case Kind::Text: return escaped(textOf(row));
    case Kind::Int: return std::to_string(*intOf(row));
    case Kind::UInt: return std::to_string(*uintOf(row));
    case Kind::Float: {
        // The shortest text that reads back as the same float.
        char number[32];
        // The value is passed as a float on purpose: 0.1f is written as "0.1", while widened to
        // double it would give 0.10000000149011612. to_chars adds no terminator, so the string is
        // built from the end it answers.
        const auto result = std::to_chars(number, number + sizeof number, *floatOf(row));
        return std::string(number, result.ptr);
    }
    case Kind::Ext: {
        const ExtObjectParams &e = *extOf(row);
        std::string out = std::to_string(e.enabled) + ";" + std::to_string(e.number) + ";" + escaped(e.text) + ";" +
                          std::to_string(e.left) + "," + std::to_string(e.top) + "," + std::to_string(e.width) + "," +
                          std::to_string(e.height) + ";";
        writeColor(out, e.color1);
        writeColor(out, e.color2);
        return out;
    }
    }
    return "";
}

void logStartHeader(void) {
    const char *os = getOSVersion();
    log_append(1, "\nStart %s...\n\n", LV_APP_NAME);
    log_append(0, "Version        %s\n", LV_APP_VERSION);
    log_append(0, "OS             %s\n", os != nullptr ? os : "");
    log_append(0, "Config File V. %s\n", LV_CONFIG_VERSION);
}

// What every road through the load ends with.
int finishLoad(int result) {
    // Runs after Pevrix.oem has been read, so a debug_level above 1 replaces the box level given
    // there.
    if (Pevrix.debug_level > 1) g_debugBoxLevel = 1;
    // bgColorValue is derived from bg_color and is not stored in the file. A text that is no
    // colour is emptied, so the next save does not write it again.
    Pevrix.bgColorValue = 0;
    if (Pevrix.bg_color[0] != '\0' && !getColorFromString(&Pevrix.bgColorValue, Pevrix.bg_color))
        Pevrix.bg_color[0] = '\0';
    return result;
}

// A failed read of an existing file: header and settings in the log.
int failLoad(void) {
    // The record holds only defaults at this point, since both callers give up before any element
    // is read. The dump therefore shows the defaults.
    logStartHeader();
    dumpSettings(LV_SETTINGS_FILE);
    return finishLoad(0);
}

void setClientTimeout(const SettingRow &row) {
    // A zero in the file means the standard 10 seconds for the client, while the record keeps the
    // 0 and a save writes it back. A value of 700000 is refused by readRow, the field stays at its
    // default 0, and the client again gets 10000.
    const uint32_t value = *uintOf(row) < 1 ? 10000 : *uintOf(row);
    if (isRow(row, offsetof(PevrixState, soc_contimeo_ms))) srv_contimeo_ms = value;
    if (isRow(row, offsetof(PevrixState, soc_rcvtimeo_ms))) srv_rcvtimeo_ms = value;
    if (isRow(row, offsetof(PevrixState, soc_sndtimeo_ms))) srv_sndtimeo_ms = value;
}

// The elements in table order over the whole text; 1 when every one was
// found.
int readElements(const char *text, int *fileVersion) {
    int position = 0;
    // The version is read first because it decides which rows the file is expected to hold.
    if (!fetchParameterInt(fileVersion, "<version>", "</version>", text, &position)) return 0;
    bool logging = false;
    for (size_t i = 0; i < sizeof kSettings / sizeof kSettings[0]; ++i) {
        const SettingRow &row = kSettings[i];
        if ((row.flags & kNotRead) != 0) continue;
        // Without this skip, the missing element would end the load of every file older than 132.
        if ((row.flags & kFromVersion132) != 0 && *fileVersion < 132) continue;
        // Stops at the first missing element. Rows already read keep the file's values and the
        // later ones their defaults.
        if (!readRow(row, text, &position)) return 0;
        // A verbose start raises the debug level to at least 1 as soon as the element is read. It
        // must happen before the kiosk row, where debug_level decides whether the log is started
        // afresh.
        if (isRow(row, offsetof(PevrixState, debug_level)) && g_verbose.load() >= 1 && Pevrix.debug_level < 1)
            Pevrix.debug_level = 1;
        if ((row.flags & kSocketTimeout) != 0) setClientTimeout(row);
        if (logging) logRow(row);
        // Logging waits for this row because it stands behind log_file and debug_level, which the
        // log depends on. The loop below catches up on the rows read so far, this one included.
        // logging turns on only after that, so no row is logged twice.
        if (isRow(row, offsetof(PevrixState, kiosk))) {
            init_ub = 1;
            if (Pevrix.debug_level != 0) {
                log_clearFile();
                logStartHeader();
                log_append(0, "\nConfiguration File : \"%s\"\n\n", LV_SETTINGS_FILE);
                for (size_t j = 0; j <= i; ++j)
                    if ((kSettings[j].flags & kNotRead) == 0) logRow(kSettings[j]);
            }
            logging = true;
        }
    }
    return 1;
}

} // namespace

// --- Element readers of the interface ------------------------------------------------------

int fetchParameterInt(int32_t *field, const char *openTag, const char *closeTag, const char *text, int *position) {
    int begin = 0;
    int end = 0;
    // Answers 1 whenever both tags were found, even if the content was no usable number and the
    // field kept its value. Only a null argument or a missing tag gives 0.
    if (field == nullptr || !findSpan(text, position, openTag, closeTag, &begin, &end)) return 0;
    int64_t v = 0;
    if (readRanged(text, begin, end, INT32_MIN, INT32_MAX, elementOf(openTag).c_str(), &v))
        *field = static_cast<int32_t>(v);
    return 1;
}

int fetchParameterString(char *field, int size, const char *openTag, const char *closeTag, const char *text,
                         int *position) {
    int begin = 0;
    int end = 0;
    // Room for the terminator is required, so a size below 1 is refused before *position moves.
    if (field == nullptr || size < 1 || !findSpan(text, position, openTag, closeTag, &begin, &end)) return 0;
    decodeText(field, static_cast<size_t>(size), text + begin, text + end);
    return 1;
}

// Reads the form writtenValue produces, for example "1;30;!;1,1,35,35;255,128,64;0,0,0;": enabled,
// number, text, the four measures, then two colours. Every separator is required, including the
// last ';'.
int parseExtObjectString(ExtObjectParams *record, const char *text) {
    if (record == nullptr || text == nullptr) return 0;
    // "e;" : enabled is one digit.
    if (!std::isdigit(static_cast<unsigned char>(text[0])) || text[1] != ';') return 0;
    // Everything is collected in a local copy and assigned at the end, so a malformed text leaves
    // *record as it was.
    ExtObjectParams e = {};
    e.enabled = text[0] - '0';
    const char *end = text + std::strlen(text);
    const char *p = text + 2;
    // The next integer, then the separator after it.
    auto integer = [&](int32_t *out, char separator) {
        int64_t v = 0;
        const char *after = nullptr;
        // Unlike readRanged, a number beyond 32 bits fails the whole text here. p moves on only
        // after success.
        if (readInteger(p, end, &v, &after) != Number::Value || v < INT32_MIN || v > INT32_MAX) return false;
        if (after >= end || *after != separator) return false;
        *out = static_cast<int32_t>(v);
        p = after + 1;
        return true;
    };
    if (!integer(&e.number, ';')) return 0;
    const char *close = std::strchr(p, ';');
    if (close == nullptr) return 0;
    // The text is cut to the field, but parsing goes on behind the real ';', so an overlong text
    // does not disturb the numbers after it.
    const size_t length = std::min(static_cast<size_t>(close - p), sizeof e.text - 1);
    std::memcpy(e.text, p, length);
    e.text[length] = '\0';
    p = close + 1;
    if (!integer(&e.left, ',') || !integer(&e.top, ',') || !integer(&e.width, ',') || !integer(&e.height, ';'))
        return 0;
    Color *colors[2] = {&e.color1, &e.color2};
    for (Color *color : colors) {
        // Only the low eight bits of each part are kept: 300 becomes 44.
        int32_t red = 0, green = 0, blue = 0;
        if (!integer(&red, ',') || !integer(&green, ',') || !integer(&blue, ';')) return 0;
        *color = (static_cast<Color>(red) & 0xFF) | (static_cast<Color>(green) & 0xFF) << 8 |
                 (static_cast<Color>(blue) & 0xFF) << 16;
    }
    while (p < end && std::isspace(static_cast<unsigned char>(*p))) ++p;
    // Only white space may follow the last colour.
    if (p != end) return 0;
    *record = e;
    return 1;
}

// --- Settings file ----------------------------------------------------------------------------

int loadSettingsFromXmlFile(void) {
    // Every load starts from the defaults, so nothing of an earlier load survives, and each
    // element that is refused has a value to fall back on.
    setDefaults();
    FILE *file = APP_FOPEN(LV_SETTINGS_FILE, "rb");
    if (file == nullptr) {
        log_clearFile();
        return failLoad();
    }
    const long size = LV_getFileSize(file);
    if (size < 1) {
        std::fclose(file);
        return finishLoad(0);
    }
    // One byte more for the terminator that the tag search needs. A file over the limit leaves
    // text null, just as a failed allocation does, and both take the same way out.
    char *text = size <= kMaxSettingsBytes ? static_cast<char *>(std::malloc(static_cast<size_t>(size) + 1)) : nullptr;
    if (text == nullptr) {
        std::fclose(file);
        logStartHeader();
        err_append(0, "out of memory while reading \"%s\" !\n", LV_SETTINGS_FILE);
        log_append_int(0, "file size: %d\n", static_cast<int>(size < INT32_MAX ? size : INT32_MAX));
        dumpSettings(LV_SETTINGS_FILE);
        return finishLoad(0);
    }
    if (g_verbose.load() != 0) std::printf("Load: %s\n", LV_SETTINGS_FILE);
    const size_t n = std::fread(text, 1, static_cast<size_t>(size), file);
    // Terminated behind what was really read, which may be less than the size asked for.
    text[n] = '\0';
    std::fclose(file);
    if (n == 0) {
        std::free(text);
        std::printf("Error: Configuration file %s is empty!\n", LV_SETTINGS_FILE);
        return failLoad();
    }
    int fileVersion = 0;
    const int complete = readElements(text, &fileVersion);
    std::free(text);
    // What was read before the missing element stays in the record, so the save that init_Pevrix
    // makes next writes those values with defaults for the rest. Pevrix.version is still 0 then.
    if (!complete) {
        std::printf("Error: Failed to parse the configuration file %s!\n", LV_SETTINGS_FILE);
        std::fflush(stdout);
        return finishLoad(0);
    }
    log_append_int(0, "- debug_level      : %d\n", Pevrix.debug_level);
    Pevrix.version = fileVersion;
    // Files older than 136 do not decide these five settings: whatever they hold is replaced by
    // the same values setDefaults uses. This has to come after readElements, which has just stored
    // the file's own.
    if (fileVersion < 136) {
        std::snprintf(Pevrix.export_path, sizeof Pevrix.export_path, "%s", "/tmp/");
        std::snprintf(Pevrix.storage_path, sizeof Pevrix.storage_path, "%s", "/tmp/");
        Pevrix.keep_alive = 1;
        Pevrix.http_version = 1;
        Pevrix.img_mem_max = 4194304;
    }
    if (g_verbose.load() != 0)
        std::printf("version: %d, debug_level: %d, keep_alive: %d, http_version: %d, full_redraw: %d, "
                    "img_mem_max: %u, view_alignment: %d, view_orientation: %d\n",
                    Pevrix.version, Pevrix.debug_level, Pevrix.keep_alive, Pevrix.http_version, Pevrix.full_redraw,
                    Pevrix.img_mem_max, Pevrix.view_alignment, Pevrix.view_orientation);
    return finishLoad(1);
}

int saveSettingsInXmlFile(void) {
    if (Pevrix.debug_level > 1) log_append(0, "Save config file...\n", nullptr);
    // Writes to a replacement that APP_commitReplacement puts in place. The writes below are not
    // checked one by one; the answer of the commit decides.
    FILE *file = APP_openReplacement(LV_SETTINGS_FILE);
    if (file == nullptr) {
        err_append(0, "Failed to open the config file in write mode!\n %s\n", LV_SETTINGS_FILE);
        return 0;
    }
    std::fputs("<?xml version=\"1.0\" encoding=\"iso-8859-1\"?>\n<Pevrix>\n", file);
    std::fprintf(file, "\t<!--Configuration file of the %s-->\n", LV_APP_NAME);
    // The program's own version is written, not Pevrix.version, because every row goes out below
    // regardless of its flags. The next load then expects them all, apart from those marked
    // kNotRead.
    std::fprintf(file, "\t<version>%s</version>\n", LV_CONFIG_VERSION);
    for (const SettingRow &row : kSettings)
        std::fprintf(file, "\t<%s>%s</%s>\n", row.name, writtenValue(row).c_str(), row.name);
    std::fputs("</Pevrix>\n", file);
    if (!APP_commitReplacement(file, LV_SETTINGS_FILE)) {
        err_append(0, "Failed to write the config file!\n %s\n", LV_SETTINGS_FILE);
        return 0;
    }
    if (Pevrix.debug_level > 1) log_append(0, "Done.\n", nullptr);
    return 1;
}

void dumpSettings(const char *fileName) {
    log_append(0, "\nConfiguration File: \"%s\"\n\n", fileName != nullptr ? fileName : "");
    logLine("version", LV_CONFIG_VERSION);
    for (const SettingRow &row : kSettings) logRow(row);
    log_append(0, "\n", nullptr);
}

void OEM_readConfigFile(void) {
    FILE *file = APP_FOPEN(kOemFile, "r");
    if (file == nullptr) return;
    char line[256];
    uint32_t eof = 0;
    while (eof == 0) {
        // Empty lines and comments are passed over. The end flag is looked at only on the next
        // round, so a last line without a line break is still used.
        if (freadln(line, sizeof line, file, &eof) == 0 || line[0] == '#') continue;
        int64_t value = 0;
        if (prefixicmp("cds.enabled=", line)) {
            // 12 is the length of the key with its '=', and the fourth key below has 16. Change
            // the number together with the key. A value that is no number leaves the setting as it
            // was.
            if (readLooseNumber(line + 12, &value)) oem_codesys_enabled = toInt32(value);
        } else if (prefixicmp("srv_utf8_en=", line)) {
            // Stored twice: the load that follows clears the record, and init_Pevrix restores the
            // value from g_oemSrvUtf8.
            if (readLooseNumber(line + 12, &value)) Pevrix.srv_utf8_en = g_oemSrvUtf8 = toInt32(value);
        } else if (prefixicmp("debug.flags=", line)) {
            if (readLooseNumber(line + 12, &value)) debug_flags = toUInt32(value);
        } else if (prefixicmp("debug.box.level=", line)) {
            if (readLooseNumber(line + 16, &value)) g_debugBoxLevel = toInt32(value);
        }
    }
    std::fclose(file);
}

// --- Start and stop -------------------------------------------------------------------------

void log_timeInfo(void) {
    if (Pevrix.debug_level <= 0) return;
    const time_t now = SYS_getTime();
    // localtime_r need not read the time zone itself, which is one reason init_Pevrix calls tzset
    // first.
    struct tm local = {};
    localtime_r(&now, &local);
    // asctime_r needs at least 26 bytes and ends its text with a line break, so the format below
    // adds none.
    char date[64];
    if (asctime_r(&local, date) == nullptr) date[0] = '\0';
    log_append(0, "Date: %s", date);
    char utc[64];
    std::snprintf(utc, sizeof utc, "UTC : %" PRId64 " (0x%" PRIx64 ")\n\n", static_cast<int64_t>(now),
                  static_cast<uint64_t>(now));
    log_append(0, utc, nullptr);
}

int init_Pevrix(void) {
    // A second call does nothing and reports success. Loading the settings directly has the same
    // effect on it once the kiosk element has been read.
    if (init_ub.load() == 1) return 1;
    tzset();
    SYS_seedRandom(SYS_GetTickCount());
    CP_init();
    // Must come before the load: debug_flags and oem_codesys_enabled live outside the record and
    // survive it, and finishLoad may still raise the box level.
    OEM_readConfigFile();
    const int loaded = loadSettingsFromXmlFile();
    // The load cleared the record, Pevrix.oem's value with it.
    if (g_oemSrvUtf8 >= 0) Pevrix.srv_utf8_en = g_oemSrvUtf8;
    if (!loaded) {
        init_ub = 1;
        // A file that is there but could not be read wholly is kept aside
        // before the defaults replace it.
        FILE *old = APP_FOPEN(LV_SETTINGS_FILE, "rb");
        if (old != nullptr) {
            // An empty file has nothing worth keeping, so it is simply replaced.
            const long size = LV_getFileSize(old);
            std::fclose(old);
            if (size > 0) APP_keepAsCorrupt(LV_SETTINGS_FILE);
        }
        saveSettingsInXmlFile();
    }
    init_ub = 1;
    // Needs view_orientation, so the settings must be loaded by now. Its failure is the only one
    // that makes this method answer 0; a failed settings load goes on with what the record holds.
    if (G_InitGraphDrv(Pevrix.view_orientation) == 0) {
        err_append(0, "G_InitGraphDrv() failed!", nullptr);
        return 0;
    }
    G_SetBackGroundColor(0xFFFFFF);
    PA_registerPainterLoaders();
    log_append(0, "AppPath: %s\n", AppPath);
    setText(VadMsgBoxFileName, sizeof VadMsgBoxFileName, "MsgBox.vad");
    SYS_copy_file_to_ramdisk(VadMsgBoxFileName, "MsgBox.vad");
    if (Pevrix.debug_level > 1) log_append(0, "\nLoad network settings...\n", nullptr);
    ReadNetworkParameters(&net, net_itf);
    printNetworkSettings();
    log_timeInfo();
    SYS_GetFixOrderFileName();
    EMH_initExternLibrary();
    return 1;
}

int start_Pevrix(const char *) {
    if (Pevrix.debug_level > 1) std::printf("start_Pevrix()\n");
    if (Pevrix.boot_delay_sec != 0) {
        log_append_int(1, " Sleep %d sec, zzz...\n", static_cast<int>(Pevrix.boot_delay_sec));
        // In slices, so that a stop during the delay ends it.
        const uint64_t total = static_cast<uint64_t>(Pevrix.boot_delay_sec) * 1000;
        // The time waited is measured rather than added up from the slices, because SYS_Sleep may
        // sleep longer than asked or end early at the thread's deadline. With a delay of 1 second
        // and 990 ms gone, the last slice is 10 ms. total - waited cannot wrap, since the loop
        // condition has just shown waited to be smaller.
        const uint64_t start = SYS_getMonotonicMs();
        for (uint64_t waited = 0; waited < total && VM_running.load() != 0;
             waited = SYS_getMonotonicMs() - start)
            SYS_Sleep(static_cast<uint32_t>(std::min<uint64_t>(20, total - waited)));
        log_append(1, " Ready to start.\n", nullptr);
    }
    // Seeded anew although init_Pevrix did so already; the tick count has moved on since then.
    SYS_seedRandom(SYS_GetTickCount());
    startLumivex(nullptr);
    return 1;
}

void close_Pevrix(void) {
    G_FreeGraphDrv();
    log_onClosing();
}

// --- Command line of a stand-alone client -----------------------------------------------

void printUsage(void) {
    std::printf("\nUsage: Lumivex [OPTIONS] [FILE or URL]\n\n Options:\n"
                "  -d N   Set debug level for verbose, where N is in range [0..2]\n"
                "  -x N   Set debug flags\n"
                "  -h     Print this usage.\n"
                "  -v     Verbose\n\n"
                " Examples:\n"
                "  Lumivex http://192.168.0.10/index.html\n"
                "  Lumivex -v http://192.168.0.10/index.html\n\n");
}

// Answers -1 when the client should not start, which includes -h, otherwise a positive number.
// Options take effect as they are met, so those before a bad one stay set.
int parseArguments(int count, char **arguments) {
    if (count < 2 || arguments == nullptr) return 1;
    for (int i = 1; i < count; ++i) {
        const char *argument = arguments[i];
        if (argument == nullptr) continue;
        // stringcmp answers nonzero for equal texts, the reverse of strcmp.
        const bool flags = stringcmp(argument, "-x") != 0;
        if (flags || stringcmp(argument, "-d") != 0) {
            int64_t value = 0;
            const char *text = i + 1 < count ? arguments[i + 1] : nullptr;
            // A missing value arrives as null, which readLooseNumber refuses, so prefixicmp is
            // never reached with it. Hexadecimal is for -x only: "-x 0x10" sets 16, while "-d 0x1"
            // is an error.
            if (!readLooseNumber(text, &value) || (!flags && prefixicmp("0x", text))) {
                std::fprintf(stderr, "\nInvalid argument: %s\n", argument);
                printUsage();
                return -1;
            }
            // Steps over the value, which would otherwise be taken as the start page.
            ++i;
            if (flags)
                debug_flags = toUInt32(value);
            else
                g_verbose = toInt32(value);
        } else if (stringcmp(argument, "-v") != 0) {
            g_verbose = 1;
        } else if (stringcmp(argument, "-kbd") != 0) {
            lv_kbd = 1;
        } else if (stringcmp(argument, "-h") != 0) {
            printUsage();
            return -1;
        } else if (argument[0] == '-') {
            std::fprintf(stderr, "\nInvalid argument: %s\n", argument);
            printUsage();
            return -1;
        } else {
            // Anything without a leading '-' is the start page. If several are given, the last one
            // stays.
            safe_strncpy(startURL, argument, sizeof startURL);
            g_progArg = 1;
        }
    }
    return count;
}
