/*
 * Fills one process-wide settings record in layers: built-in defaults, then the XML settings file,
 * then the command line. A single table of rows ties XML elements to fields, and loading, saving
 * and dumping all walk such rows and call their conversion functions. Defaults have to be set and
 * the arguments parsed before the load, which lays the file over the first and applies the second
 * on top. The load ends with the secrets file and then the authentication file, because a stored
 * password may need the key from the secrets. Files are replaced by renaming, so a failed save
 * leaves the previous settings in place.
 */
#include "server/core/VarnWebServ.h"

#include "common/base64.h"
#include "common/stringcmp.h"
#include "server/core/aes256.h"
#include "server/core/ewebserver.h"
#include "server/core/logger.h"
#include "server/core/strutils.h"
#include "server/core/xml.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

ServerSettings app;
int g_www_port;
int g_verbose;

namespace {

// The array reference lets the compiler deduce N, so the bound cannot differ from the field;
// longer text is cut and still terminated.
template <size_t N> void setText(char (&field)[N], const char *text) {
    std::snprintf(field, N, "%s", text);
}

// strtol with the given base; false when the text does not begin with a
// number. Values beyond int are clamped (and so fall outside every range).
bool readInt(const char *text, int base, int *value) {
    char *end = nullptr;
    errno = 0;
    // Base 0 lets the prefix choose the notation: "0x50" gives 80 and "010" gives 8.
    long v = std::strtol(text, &end, base);
    // Only a missing number fails. Characters after the digits are ignored, so "80abc" reads as
    // 80.
    if (end == text) return false;
    // Where long has 64 bits, a bare cast would wrap: 4294967376 would turn into port 80 instead
    // of failing the range check.
    if (v > INT_MAX) v = INT_MAX;
    if (v < INT_MIN) v = INT_MIN;
    *value = static_cast<int>(v);
    return true;
}

} // namespace

void VARN_initSettings(void) {
    // Fields without a line below, such as www_root_alt and alarm_logger_path, stay zero or empty.
    app = ServerSettings{};
    // Version 0 lies below VARN_CONFIG_VERSION, so a start that reads no version from a file goes
    // on to write a fresh one.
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
    // The field stays a plain integer that the row table can address by pointer, while atomic_ref
    // makes concurrent access well defined. Relaxed order is enough because no other data is
    // published through the level. xml_parse writes the same field without atomics, so loading
    // belongs before the threads start.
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
        // An option that needs a value but stands last is passed over without an error.
        bool hasValue = i + 1 < argc && argv[i + 1] != nullptr;
        if (std::strcmp(arg, "-port") == 0) {
            // When the text does not read as a number, readInt leaves the port at its former
            // value.
            if (hasValue) readInt(argv[++i], 0, &g_www_port);
        } else if (std::strcmp(arg, "-debug") == 0) {
            // An unreadable level resets to 0, which also cancels a "-v" given earlier.
            if (hasValue && !readInt(argv[++i], 10, &g_verbose)) g_verbose = 0;
        } else if (std::strcmp(arg, "-rtsttl") == 0) {
            // The value is stepped over unused; a number left in place would reach the last branch
            // and make the whole command line invalid.
            if (hasValue) ++i;
        } else if (std::strcmp(arg, "-v") == 0) {
            g_verbose = 1;
        } else if (std::strcmp(arg, "-help") == 0 || std::strcmp(arg, "-h") == 0 ||
                   std::strcmp(arg, "/?") == 0) {
            return VARN_CMDLINE_USAGE;
        } else if (i == 1 && readInt(arg, 0, &g_www_port)) {
            // a port as the first argument
        } else {
            // A bare number counts as the port only in first place, so "-v 8080" ends here.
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
        // A verbosity of 1 only switches the console on, so a debug_level of 2 from the settings
        // file survives "-v".
        if (g_verbose > 1) VARN_setDebugLevel(g_verbose);
    }
}

int getVarnPort(void) { return app.httpd_port; }

void setVarnPort(int port) { app.httpd_port = port; }

void setVarnVerbose(int level) {
    VARN_setConsoleOutput(static_cast<unsigned>(level));
    VARN_setDebugLevel(level);
}

// === Settings file ================================================================

namespace {

constexpr char kSettingsFile[] = "VarnWebServ.xml";
constexpr char kCorruptSuffix[] = ".corrupt";
constexpr char kTempSuffix[] = ".tmp";
constexpr char kLegacyRow[] = "bacnetppo_dynamicFile_enable";
constexpr char kRootName[] = "VarnWebServ";
constexpr char kRootComment[] = "Configuration file of the SCADA-Ostrel";
constexpr int kValueSize = 260;

// False when the start must not write the settings file: a rejected file
// could not be moved aside, or its path does not fit.
bool g_mayRewriteAtStart = true;

bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}
bool isDigit(char c) { return c >= '0' && c <= '9'; }

// The terminating zero also yields -1, so loops over hexadecimal digits stop at the end of the
// text by themselves.
int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// A decimal number as scanf reads it on the device, whose long has 32 bits:
// white space, a sign, digits up to the first other character; a value
// beyond the range saturates (an unsigned one read with '-' is negated in 32
// bits). False when no digit follows.
bool scanDecimal(const char *text, bool isSigned, uint32_t *bits) {
    const char *p = text;
    while (isSpace(*p)) ++p;
    bool negative = false;
    if (*p == '+' || *p == '-') negative = *p++ == '-';
    if (!isDigit(*p)) return false;
    uint64_t magnitude = 0;
    // Accumulation stops once the value has passed 32 bits, but the remaining digits are still
    // consumed. The largest step is 4294967295 * 10 + 9, which fits 64 bits, so the sum cannot
    // wrap back into range.
    for (; isDigit(*p); ++p)
        if (magnitude <= UINT32_MAX) magnitude = magnitude * 10 + static_cast<uint64_t>(*p - '0');
    // The same text can give different bits: "-5" is -5 for a signed row and 4294967291 for an
    // unsigned one, while "3000000000" saturates to 2147483647 when signed and is kept when
    // unsigned.
    if (isSigned) {
        int64_t v = negative ? -static_cast<int64_t>(magnitude) : static_cast<int64_t>(magnitude);
        if (v > INT32_MAX) v = INT32_MAX;
        if (v < INT32_MIN) v = INT32_MIN;
        *bits = static_cast<uint32_t>(static_cast<int32_t>(v));
    } else if (magnitude > UINT32_MAX) {
        *bits = UINT32_MAX;
    } else {
        *bits = negative ? 0u - static_cast<uint32_t>(magnitude) : static_cast<uint32_t>(magnitude);
    }
    return true;
}

// "0x" and hexadecimal digits (none read as 0), saturating at 32 bits.
uint32_t scanHex(const char *text) {
    // The caller has already checked the two prefix characters, which are skipped here. "0xFF"
    // gives 255, and "0xFFFFFFFF" ends up as -1 in a signed field.
    uint64_t v = 0;
    for (const char *p = text + 2; hexValue(*p) >= 0; ++p)
        if (v <= UINT32_MAX) v = v * 16 + static_cast<uint64_t>(hexValue(*p));
    return v > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(v);
}

// The format text doubles as the row's type tag: "%s" marks text, "%d" signed numbers, and "%u"
// and "%lu" both take the unsigned path.
bool isFormat(const WebServSerDataItem *row, const char *format) { return std::strcmp(row->format, format) == 0; }

// The number of a text for a numeric row; false when it does not read.
bool scanNumber(const WebServSerDataItem *row, const char *text, uint32_t *bits) {
    // Only a lower-case "0x" at the very start of a "%d" row counts. "0X10", or "0x10" in a "%u"
    // row, goes to scanDecimal, which stops at the letter and returns 0.
    if (isFormat(row, "%d") && text[0] == '0' && text[1] == 'x') {
        *bits = scanHex(text);
        return true;
    }
    return scanDecimal(text, isFormat(row, "%d"), bits);
}

void storeBits(const WebServSerDataItem *row, uint32_t bits) {
    // A row of another width is left alone rather than written past its end. Copying raw bits
    // serves signed and unsigned fields alike.
    if (row->size == static_cast<int32_t>(sizeof bits)) std::memcpy(row->field, &bits, sizeof bits);
}

// httpd_port: a port outside 1..65535 is refused and the field kept.
void xml_parsePort(const WebServSerDataItem *row, const char *text) {
    if (row == nullptr || row->field == nullptr || text == nullptr) return;
    uint32_t bits = 0;
    // Text without a number leaves the port silently as it was; only a readable number out of
    // range is reported.
    if (!scanNumber(row, text, &bits)) return;
    const int32_t port = static_cast<int32_t>(bits);
    // The test runs on the signed value, so "-1" and "70000" are both refused before anything is
    // stored.
    if (port < 1 || port > 65535) {
        err_append_int(0, "VarnWebServ.xml: httpd_port %d out of range 1..65535, ignored\n", port);
        return;
    }
    storeBits(row, bits);
}

// A result of 1 is taken as a match, the opposite of the strcmp convention; the prefixicmp calls
// further down are read the same way.
bool isLegacyRow(const WebServSerDataItem *row) { return stringicmp(row->name, kLegacyRow) == 1; }

// No row of varnWebServSerData matches these words; the test matters for other tables handed to
// VARN_dumpRows.
bool isSecretRow(const WebServSerDataItem *row) {
    return stristr(row->name, "pass") != nullptr || stristr(row->name, "pwd") != nullptr;
}

// The directory entry of a rename reaches the disk.
void syncFolderOf(const char *path) {
    std::string folder(path);
    size_t slash = folder.rfind('/');
    // The slash is kept so that a file directly under the root yields "/" and not an empty name.
    // "/opt/x.xml" gives "/opt/", and a bare file name gives the current folder.
    folder = slash == std::string::npos ? "." : folder.substr(0, slash + 1);
    int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // Syncing is best effort: the rename has already taken effect, so a folder that does not open
    // is not reported as a failure.
    if (fd < 0) return;
    fsync(fd);
    close(fd);
}

// The application folder's path of the name with a suffix; empty when it
// does not fit.
std::string appPathOf(const char *name, const char *suffix) {
    std::string full = std::string(name) + suffix;
    char path[260];
    APP_FileRename(path, full.c_str(), sizeof path);
    // Callers test only for an empty result, so the call above has to leave a terminated string
    // for a name that does not fit as well.
    return path;
}

} // namespace

// The field's own name becomes the XML element name, so renaming a field in ServerSettings also
// changes the file format. The size comes from the field: the array length for texts, four for
// numbers.
#define VARN_ROW(name, format, parse) \
    { #name, &app.name, static_cast<int32_t>(sizeof app.name), format, parse, xml_export }

// Rows are applied in this order, so when a file holds both the legacy element and
// dynamicPPOFile_enable, the later row wins. VARN_SETTINGS_ROWS has to match the number of
// entries: with fewer, the rest would be rows with null names and functions, which the loops would
// use.
const WebServSerDataItem varnWebServSerData[VARN_SETTINGS_ROWS] = {
    VARN_ROW(version, "%d", xml_parse),
    VARN_ROW(default_page, "%s", xml_parse),
    VARN_ROW(www_root, "%s", xml_parse),
    VARN_ROW(www_root_alt, "%s", xml_parse),
    VARN_ROW(log_file, "%s", xml_parse),
    VARN_ROW(debug_level, "%d", xml_parse),
    VARN_ROW(httpd_port, "%d", xml_parsePort),
    VARN_ROW(cgidrv_forceilr, "%d", xml_parse),
    VARN_ROW(utf8_enable, "%d", xml_parse),
    VARN_ROW(boot_delay_sec, "%u", xml_parse),
    VARN_ROW(console_output, "%u", xml_parse),
    VARN_ROW(alarm_logger_enable, "%d", xml_parse),
    VARN_ROW(alarm_logger_path, "%s", xml_parse),
    VARN_ROW(alarm_history_size, "%u", xml_parse),
    VARN_ROW(alarm_write_disk_ppo, "%s", xml_parse),
    VARN_ROW(alarm_event_write_mode, "%u", xml_parse),
    VARN_ROW(alarm_copy_enable, "%d", xml_parse),
    VARN_ROW(trend_logger_enable, "%d", xml_parse),
    VARN_ROW(trend_logger_path, "%s", xml_parse),
    VARN_ROW(trend_array_size, "%u", xml_parse),
    {kLegacyRow, &app.dynamicPPOFile_enable, static_cast<int32_t>(sizeof app.dynamicPPOFile_enable), "%d", xml_parse,
     xml_export},
    VARN_ROW(dynamicPPOFile_enable, "%d", xml_parse),
    VARN_ROW(ppo_no_access_max_s, "%d", xml_parse),
    VARN_ROW(ppo_no_access_remove_mode, "%d", xml_parse),
    VARN_ROW(varnFileStoredPPO_enable, "%d", xml_parse),
    VARN_ROW(basic_enable, "%d", xml_parse),
    VARN_ROW(mem_ramdisk_kb, "%d", xml_parse),
    VARN_ROW(keep_alive, "%d", xml_parse),
    VARN_ROW(last_modified_en, "%d", xml_parse),
    VARN_ROW(cache_control_max_age, "%d", xml_parse),
    VARN_ROW(soc_contimeo_ms, "%lu", xml_parse),
    VARN_ROW(soc_rcvtimeo_ms, "%lu", xml_parse),
    VARN_ROW(soc_sndtimeo_ms, "%lu", xml_parse),
    VARN_ROW(field_download_allow_flag, "%d", xml_parse),
    VARN_ROW(field_download_path, "%s", xml_parse),
    VARN_ROW(ftp_client_allow_flag, "%d", xml_parse),
    VARN_ROW(audit_trail_server, "%s", xml_parse),
    VARN_ROW(userdll_enable, "%d", xml_parse),
    VARN_ROW(webeditorlvlib_enable, "%d", xml_parse),
};

#undef VARN_ROW

// Owned here. An accepted load deletes the previous document, so pointers into it do not outlive
// the next load.
XML *g_xml_varn_config;

void xml_parse(const WebServSerDataItem *row, const char *text) {
    if (row == nullptr || row->field == nullptr || text == nullptr || row->size < 1) return;
    if (isFormat(row, "%s")) {
        // Copied as it is, untrimmed; an empty text clears the field.
        safe_strncpy(static_cast<char *>(row->field), text, row->size);
        return;
    }
    uint32_t bits = 0;
    if (scanNumber(row, text, &bits)) storeBits(row, bits);
}

int xml_export(const WebServSerDataItem *row, char *buffer, int size) {
    if (row == nullptr || row->field == nullptr || buffer == nullptr || size < 1) return 0;
    const size_t room = static_cast<size_t>(size);
    if (isFormat(row, "%s")) {
        const char *text = static_cast<const char *>(row->field);
        // The search for the end stops at the field's size, so a field filled without a terminator
        // is not read past its end.
        size_t n = strnlen(text, static_cast<size_t>(row->size));
        // One byte is reserved for the terminator: a buffer of 260 takes at most 259 characters.
        if (n > room - 1) n = room - 1;
        std::memcpy(buffer, text, n);
        buffer[n] = '\0';
        return 1;
    }
    uint32_t bits = 0;
    // Four bytes are read whatever row->size says, so a numeric row has to describe a 32-bit
    // field.
    std::memcpy(&bits, row->field, sizeof bits);
    if (isFormat(row, "%d"))
        std::snprintf(buffer, room, "%d", static_cast<int32_t>(bits));
    else if (isFormat(row, "%lu"))
        std::snprintf(buffer, room, "%lu", static_cast<unsigned long>(bits));
    else
        std::snprintf(buffer, room, "%u", bits);
    return 1;
}

void XML_parseXmlData(XML *document, const WebServSerDataItem *table, int count) {
    if (document == nullptr || table == nullptr) return;
    XMLElement *root = document->GetRootElement();
    if (root == nullptr) return;
    // The table drives the loop, not the document: elements without a row are ignored, and a row
    // without an element keeps the value it had, normally the default.
    for (int i = 0; i < count; ++i) {
        const WebServSerDataItem *row = &table[i];
        XMLElement *element = root->FindElementZ(row->name);
        if (element == nullptr) continue;
        // Only the first content of an element is read; further ones are ignored.
        XMLContent *content = element->GetContentsNum() > 0 ? element->GetContents()[0] : nullptr;
        if (content != nullptr) {
            // The stored length bounds the decoded one.
            std::string text(content->GetValue(nullptr) + 1, '\0');
            // The first call, with null, asked only for the length. Decoding may give a shorter
            // text, and c_str below ends at the first zero, so the spare bytes do no harm.
            content->GetValue(text.data());
            row->parse(row, text.c_str());
        } else if (isFormat(row, "%s") && row->size > 0) {
            // An element that is present but empty clears a text field. A numeric row in the same
            // state keeps its value, since there is no number to read.
            static_cast<char *>(row->field)[0] = '\0';
        }
    }
}

void VARN_dumpRows(const WebServSerDataItem *table, int count) {
    if (table == nullptr) return;
    for (int i = 0; i < count; ++i) {
        const WebServSerDataItem *row = &table[i];
        // The legacy row shares its field with dynamicPPOFile_enable, so the same value would
        // appear twice.
        if (isLegacyRow(row)) continue;
        const size_t length = std::strlen(row->name);
        // The tabs line up the colons at column 24, with tab stops every eight columns. "- " adds
        // two characters, so a name of up to 5 ends before column 8 and takes three tabs, one of
        // up to 13 ends before column 16 and takes two. "version", with 7, gets two.
        log_append(0, length <= 5 ? "- %s\t\t\t: " : length <= 13 ? "- %s\t\t: " : "- %s\t: ", row->name);
        char value[kValueSize];
        value[0] = '\0';
        if (isSecretRow(row))
            std::snprintf(value, sizeof value, "****");
        else
            row->exportText(row, value, sizeof value);
        log_append(0, "\"%s\"\n", value);
    }
}

void VARN_dumpSettings(const char *fileName) {
    log_append(0, "\nConfiguration File: \"%s\"\n\n", fileName != nullptr ? fileName : "");
    VARN_dumpRows(varnWebServSerData, VARN_SETTINGS_ROWS);
    log_append(0, "\n", nullptr);
}

int VARN_loadXmlConfigFile(void) {
    g_mayRewriteAtStart = true;
    const std::string path = appPathOf(kSettingsFile, "");
    if (path.empty()) {
        g_mayRewriteAtStart = false;
        // Without a usable path there is nothing to reject, so this counts as accepted;
        // g_xml_varn_config stays as it was.
        return 1;
    }
    std::unique_ptr<XML> document;
    if (std::unique_ptr<Z<char>> data = XML::ReadToZ(path.c_str()); data != nullptr) {
        document = std::make_unique<XML>(data->data(), XML::FROM_TEXT);
    } else {
        // lstat looks at the entry itself, so a link whose target is gone still counts as present.
        // Such a file, or one that exists but cannot be read, leaves the document null and takes
        // the rejection path instead of being replaced by defaults unseen.
        struct stat st;
        // Only a file that is not there at all counts as missing.
        if (lstat(path.c_str(), &st) != 0 && (errno == ENOENT || errno == ENOTDIR))
            document = std::make_unique<XML>();
    }
    if (document != nullptr && document->ParseStatus() != 2 && document->IntegrityTest() == 1) {
        // The old document goes only after the new one has passed both checks; release then hands
        // ownership to the global.
        delete g_xml_varn_config;
        g_xml_varn_config = document.release();
        return 1;
    }
    err_append(0, "Error: XML file \"%s\" is corrupt (or not a XML file)!\n", kSettingsFile);
    // The rejected file is kept for the operator before defaults replace it.
    const std::string corrupt = appPathOf(kSettingsFile, kCorruptSuffix);
    // Renaming replaces an earlier ".corrupt" file, so only the latest rejected one is kept.
    if (corrupt.empty() || std::rename(path.c_str(), corrupt.c_str()) != 0) {
        err_append(0, "Failed to keep the rejected settings file as \"%s\"; it is not rewritten\n",
                   "VarnWebServ.xml.corrupt");
        // The rejected file is still under its own name and may be the operator's only copy, so
        // the save at the end of the start must not overwrite it.
        g_mayRewriteAtStart = false;
    } else {
        syncFolderOf(corrupt.c_str());
    }
    // The caller then skips XML_parseXmlData, so nothing of a rejected file reaches the record.
    return 0;
}

int VARN_saveXmlConfigFile(const char *fileName) {
    if (fileName == nullptr || fileName[0] == '\0') return 0;
    if (VARN_getDebugLevel() > 1) {
        log_append(0, "SCADA Save XML Config file...\n", nullptr);
        log_flushFile();
    }
    // Set before the rows are exported, because the version row writes this field. It stays raised
    // in memory even when the save fails.
    app.version = VARN_CONFIG_VERSION;

    XML document;
    XMLElement *root = new XMLElement(nullptr, kRootName, 1);
    root->AddComment(kRootComment, 0);
    for (const WebServSerDataItem &row : varnWebServSerData) {
        // Leaving this row out moves old files over: a value read under the legacy name is written
        // back under dynamicPPOFile_enable alone.
        if (isLegacyRow(&row)) continue;
        char value[kValueSize];
        value[0] = '\0';
        row.exportText(&row, value, sizeof value);
        XMLElement *child = new XMLElement(root, row.name, 1);
        child->AddContent(value, 0);
        root->AddElement(child);
    }
    document.SetRootElement(root);
    const XMLEXPORTFORMAT format = {1, 2, 1};
    document.SetExportFormatting(&format);

    // A new file takes the old one's place only once it is whole on disk.
    const std::string target = appPathOf(fileName, "");
    // The temporary file shares the target's folder and so its file system, which rename needs in
    // order to replace the target in one step.
    const std::string temp = appPathOf(fileName, kTempSuffix);
    bool saved = false;
    if (!target.empty() && !temp.empty()) {
        unlink(temp.c_str()); // never write through whatever is left there
        // The rename runs only when Save has reported success; a failure of either step leaves the
        // old target in place and removes the temporary file.
        saved = document.Save(temp.c_str(), XML_SAVE_STORED, XML_TARGET_FILE) == 1 &&
                std::rename(temp.c_str(), target.c_str()) == 0;
        if (saved)
            syncFolderOf(target.c_str());
        else
            unlink(temp.c_str());
    }
    if (!saved) err_append(0, "Failed to save config. file,\n \"%s\"\n", target.empty() ? fileName : target.c_str());
    return saved ? 1 : 0;
}

int VARN_saveSettingsInXmlFile(void) {
    log_append(0, "VARN_saveSettingsInXmlFile\n", nullptr);
    return VARN_saveXmlConfigFile(kSettingsFile);
}

void VARN_loadSettingsInXmlFile(void) {
    // A first start without a file arrives here with an empty document, which leaves the defaults
    // standing.
    if (VARN_loadXmlConfigFile() == 1 && g_xml_varn_config != nullptr)
        XML_parseXmlData(g_xml_varn_config, varnWebServSerData, VARN_SETTINGS_ROWS);
    // Applied after the file so that the command line wins, and before the level is tested so that
    // "-debug" governs this start's log. A rewrite below therefore also saves a port given on the
    // command line.
    VARN_applyCommandLine();
    if (VARN_getDebugLevel() != 0) {
        // Each start with a non-zero debug level begins with an emptied log; at level 0 the old
        // log stays.
        log_clearFile();
        log_append(1, "\nStart SCADA-Ostrel (LINUX)...\n", nullptr);
        log_append(0, "Version        %s\n", VARN_VERSION_TEXT);
        log_append_int(0, "Config File V. %d\n", VARN_CONFIG_VERSION);
        // Dumped before the rewrite, so the version row shows what the file held, or 0 when it
        // held none.
        VARN_dumpSettings(kSettingsFile);
    }
    // A file of the current or a newer version is not touched at start. An older one is rewritten,
    // which adds the elements it lacked with their present values.
    if (app.version < VARN_CONFIG_VERSION && g_mayRewriteAtStart) VARN_saveSettingsInXmlFile();
    // Must come before the authentication file: without the key, an "#AES256#" password there
    // cannot be deciphered.
    VARN_loadSecretsFile();
    VARN_loadHttpAuthFile();
}

// === External data source =========================================================

EdsReadValFn eds_readVal;
EdsRefreshFn eds_refresh;
EdsWriteValFn eds_writeVal;

void EDS_init(void) {}

// Only the read hook decides presence; refreshing and writing test their own hooks.
int EDS_isPresent(void) { return eds_readVal != nullptr ? 1 : 0; }

void EDS_refresh(void *argument) {
    if (eds_refresh != nullptr) eds_refresh(argument);
}

int EDS_readVal(const char *name, char *buffer, int size) {
    if (eds_readVal == nullptr) return 0;
    char copy[256];
    // The hook gets a terminated local copy, and a null name becomes an empty one. The copy ends
    // with this call, so a hook must not keep the pointer.
    safe_strncpy(copy, name != nullptr ? name : "", sizeof copy);
    return eds_readVal(copy, buffer, size);
}

int EDS_writeVal(const char *name, const char *value, int size) {
    if (eds_writeVal == nullptr) return 0;
    char copy[256];
    safe_strncpy(copy, name != nullptr ? name : "", sizeof copy);
    return eds_writeVal(copy, value, size);
}

// === Secrets and Basic authentication =============================================

namespace {

constexpr char kSecretsFile[] = "VarnSecrets.ini";
constexpr char kAuthFile[] = "http_auth.ini";
constexpr int kLineSize = 256;
constexpr char kAesPrefix[] = "#AES256#";
// The array size counts the terminating zero, which must not take part in the prefix comparison.
constexpr size_t kAesPrefixLength = sizeof kAesPrefix - 1;
// The longest Base64 text accepted has 128 characters and gives 96 bytes, so a deciphered password
// fits with zero bytes left behind it.
constexpr size_t kPwdBufferSize = 140;
constexpr size_t kCredentialLimit = 512; // user, password and two bytes stay below

// The bytes mean something only while g_pwdAesKeySet is true; readers go through the flag.
uint8_t g_pwdAesKey[32];
bool g_pwdAesKeySet;
char g_servicePassword[kLineSize];
bool g_servicePasswordSet;
char g_defaultUserPassword[kLineSize];

// A plain memset on a buffer that is about to go out of use may be optimised away; explicit_bzero
// is not.
void wipe(void *memory, size_t size) { explicit_bzero(memory, size); }

// Walks the lines of an ini-style file: at most 255 characters of each (the
// rest of a longer line is dropped), CR LF or LF, empty lines and lines
// beginning with '#' skipped. Every line buffer is wiped after use.
template <class OnLine> void forEachIniLine(FILE *file, OnLine onLine) {
    char line[kLineSize];
    int end = 0;
    // The end flag is tested only after the line has been handled, so a last line without a line
    // break still counts.
    while (end == 0) {
        freadln(line, sizeof line, file, &end);
        // The '#' has to be the very first character. The callback gets the line untrimmed, so a
        // key also has to start at the first column.
        if (line[0] != '\0' && line[0] != '#') onLine(line);
        wipe(line, sizeof line);
    }
}

// The value behind a key, trimmed of white space on both sides.
void trimmedValue(const char *line, size_t keyLength, char (&value)[kLineSize]) {
    // Both buffers have the same size, so the copy cannot cut the value.
    safe_strncpy(value, line + keyLength, sizeof value);
    str_trim(value);
}

bool setAesKey(const char *hex) {
    if (std::strlen(hex) != 64) return false;
    // Decoded into a local first, so a bad digit halfway leaves no mixture of old and new key
    // behind. Each pair makes one byte: "1f" is 1 * 16 + 15 = 31.
    uint8_t key[32];
    for (int i = 0; i < 32; ++i) {
        const int high = hexValue(hex[2 * i]);
        const int low = hexValue(hex[2 * i + 1]);
        if (high < 0 || low < 0) {
            wipe(key, sizeof key);
            return false;
        }
        key[i] = static_cast<uint8_t>(high * 16 + low);
    }
    std::memcpy(g_pwdAesKey, key, sizeof key);
    wipe(key, sizeof key);
    g_pwdAesKeySet = true;
    return true;
}

bool aesTextLengthOk(size_t length) {
    // These are the padded Base64 lengths of one to six 16-byte blocks: 16 bytes take 24
    // characters, 32 take 44, and 96 take 128.
    return length == 24 || length == 44 || length == 64 || length == 88 || length == 108 || length == 128;
}

// decodePwd into the caller's buffer of kPwdBufferSize bytes.
const char *decodeStoredPwd(const char *text, char *out) {
    if (text == nullptr) return nullptr;
    // The result may point into text or into out, so both have to stay alive while it is used, and
    // it must not be freed.
    if (std::strncmp(text, kAesPrefix, kAesPrefixLength) != 0) return text;
    const char *base64 = text + kAesPrefixLength;
    if (!aesTextLengthOk(std::strlen(base64))) return base64;
    if (!g_pwdAesKeySet) return nullptr;
    // The zeros serve as the terminator: at most 96 of the 140 bytes are overwritten below.
    std::memset(out, 0, kPwdBufferSize);
    uint8_t bytes[kPwdBufferSize] = {};
    int length = b64_decode(bytes, sizeof bytes, base64);
    // Drops an incomplete last block, so 50 decoded bytes become 48. A negative result ends at
    // zero or below, and the loop does not run.
    length -= length % 16;
    aes256_context context;
    aes256_init(&context, g_pwdAesKey);
    for (int at = 0; at < length; at += 16) {
        std::memcpy(out + at, bytes + at, 16);
        // Deciphers in place, each block independently of the others (ECB), so no state is carried
        // between rounds.
        aes256_decrypt_ecb(&context, reinterpret_cast<uint8_t *>(out) + at);
    }
    aes256_done(&context);
    wipe(bytes, sizeof bytes);
    return out;
}

// The caller owns the copy and gives it back through releaseText; null means the allocation
// failed.
char *copyText(const char *text) {
    const size_t size = std::strlen(text) + 1;
    char *copy = static_cast<char *>(SCADA_Alloc(size));
    if (copy != nullptr) std::memcpy(copy, text, size);
    return copy;
}

void releaseText(char **text) {
    if (*text == nullptr) return;
    // Wiped before it is freed so that no password stays readable in the heap. The pointer is then
    // nulled, which makes a second call harmless.
    wipe(*text, std::strlen(*text));
    SCADA_Free(*text);
    *text = nullptr;
}

// Pointers that other code took from the record are dead after this call.
void releaseAuth(void) {
    if (pHttpAuth == nullptr) return;
    releaseText(&pHttpAuth->realm);
    releaseText(&pHttpAuth->user);
    releaseText(&pHttpAuth->password);
    releaseText(&pHttpAuth->credential);
    SCADA_Free(pHttpAuth);
    pHttpAuth = nullptr;
}

// Base64 of "user:password"; null (with the reason) when it cannot be built.
char *buildCredential(const HttpAuthInfo *auth, const char **reason) {
    // Both texts have to be non-null; VARN_loadHttpAuthFile checks that before calling.
    const size_t userLength = std::strlen(auth->user);
    const size_t passwordLength = std::strlen(auth->password);
    // Lengths adding up to 509 pass and 510 is refused, so the colon and both parts fit the buffer
    // below.
    if (userLength + passwordLength + 2 >= kCredentialLimit) {
        *reason = "user and password too long";
        return nullptr;
    }
    char plain[kCredentialLimit];
    std::memcpy(plain, auth->user, userLength);
    plain[userLength] = ':';
    std::memcpy(plain + userLength + 1, auth->password, passwordLength);
    const int length = static_cast<int>(userLength + 1 + passwordLength);
    // Four characters for every started group of three bytes, plus the terminator: "bob:secret"
    // has 10 bytes, so 4 * 4 + 1 = 17.
    const int size = 4 * ((length + 2) / 3) + 1;
    char *credential = static_cast<char *>(SCADA_Alloc(static_cast<size_t>(size)));
    if (credential != nullptr)
        b64_encode(credential, size, plain, length);
    else
        *reason = "no memory";
    wipe(plain, sizeof plain);
    return credential;
}

} // namespace

HttpAuthInfo *pHttpAuth;

void VARN_loadSecretsFile(void) {
    // Cleared before the file is opened, so a missing file or a deleted line leaves nothing of an
    // earlier read in force.
    wipe(g_pwdAesKey, sizeof g_pwdAesKey);
    wipe(g_servicePassword, sizeof g_servicePassword);
    wipe(g_defaultUserPassword, sizeof g_defaultUserPassword);
    g_pwdAesKeySet = false;
    g_servicePasswordSet = false;
    if (FILE *file = APP_FOPEN(kSecretsFile, "r"); file != nullptr) {
        forEachIniLine(file, [](const char *line) {
            static const char kKey[] = "pwdAesKey=";
            static const char kService[] = "service_password=";
            static const char kDefaultUser[] = "default_user_password=";
            char value[kLineSize];
            if (prefixicmp(kKey, line) == 1) {
                trimmedValue(line, sizeof kKey - 1, value);
                if (!setAesKey(value)) {
                    // An unusable key line also cancels a good one before it, so the last line
                    // decides here too.
                    wipe(g_pwdAesKey, sizeof g_pwdAesKey);
                    g_pwdAesKeySet = false;
                    err_append(0, "VarnSecrets.ini: pwdAesKey must be 64 hexadecimal digits\n", nullptr);
                }
            } else if (prefixicmp(kService, line) == 1) {
                trimmedValue(line, sizeof kService - 1, value);
                std::memcpy(g_servicePassword, value, sizeof value);
                // An empty value counts as unset, so VARN_getServicePassword answers null and not
                // an empty password.
                g_servicePasswordSet = value[0] != '\0';
            } else if (prefixicmp(kDefaultUser, line) == 1) {
                trimmedValue(line, sizeof kDefaultUser - 1, value);
                std::memcpy(g_defaultUserPassword, value, sizeof value);
            }
            wipe(value, sizeof value);
        });
        std::fclose(file);
    }
    // Tested outside the file block, so the message also appears when the secrets file does not
    // open.
    if (g_defaultUserPassword[0] == '\0')
        err_append(0, "VarnSecrets.ini: default_user_password is not set, the default user has an empty password\n",
                   nullptr);
}

// Each getter hands out a pointer into a global buffer, whose contents change when the secrets are
// read again.
const uint8_t *VARN_getPwdAesKey(void) { return g_pwdAesKeySet ? g_pwdAesKey : nullptr; }
const char *VARN_getServicePassword(void) { return g_servicePasswordSet ? g_servicePassword : nullptr; }
const char *VARN_getDefaultUserPassword(void) { return g_defaultUserPassword; }

const char *decodePwd(const char *text) {
    // Shared by all callers, so simultaneous calls would overwrite each other's result. The
    // authentication loader passes its own buffer to decodeStoredPwd and can wipe it afterwards.
    static char sPassword[kPwdBufferSize];
    return decodeStoredPwd(text, sPassword);
}

void VARN_loadHttpAuthFile(void) {
    // Done first, so when the file has since been removed, pHttpAuth is null instead of keeping
    // the earlier record.
    releaseAuth();
    FILE *file = APP_FOPEN(kAuthFile, "r");
    if (file == nullptr) return;
    auto *auth = static_cast<HttpAuthInfo *>(SCADA_Alloc(sizeof(HttpAuthInfo)));
    if (auth == nullptr) {
        std::fclose(file);
        return;
    }
    // Null pointers mark what the file has not given; releaseText and the checks after the loop
    // rely on that.
    std::memset(auth, 0, sizeof *auth);
    // A file without an "auth.basic.enabled" line therefore counts as enabled with mask 1.
    auth->enabled = 1;
    pHttpAuth = auth;

    // The last password line decides, also when it cannot be used.
    bool undecodable = false;
    forEachIniLine(file, [auth, &undecodable](const char *line) {
        static const char kEnabled[] = "auth.basic.enabled=";
        static const char kUser[] = "auth.basic.user=";
        static const char kPass[] = "auth.basic.pass=";
        static const char kRealm[] = "auth.basic.realm=";
        char value[kLineSize];
        if (prefixicmp(kEnabled, line) == 1) {
            uint32_t bits = 0;
            // The whole number is kept as the mask; text without a number gives 0.
            auth->enabled = scanDecimal(line + sizeof kEnabled - 1, true, &bits) ? static_cast<int32_t>(bits) : 0;
        } else if (prefixicmp(kUser, line) == 1) {
            trimmedValue(line, sizeof kUser - 1, value);
            // Released first so that a repeated line replaces the earlier user without leaking it.
            releaseText(&auth->user);
            auth->user = copyText(value);
        } else if (prefixicmp(kPass, line) == 1) {
            trimmedValue(line, sizeof kPass - 1, value);
            releaseText(&auth->password);
            // Each password line starts afresh, so a readable one clears the failure of one before
            // it.
            undecodable = false;
            if (value[0] != '\0') {
                char plain[kPwdBufferSize];
                // The decoded text may lie in value or in plain, so it is copied before either
                // buffer is wiped.
                const char *decoded = decodeStoredPwd(value, plain);
                if (decoded == nullptr)
                    undecodable = true;
                else if (decoded[0] != '\0')
                    auth->password = copyText(decoded);
                wipe(plain, sizeof plain);
            }
        } else if (prefixicmp(kRealm, line) == 1) {
            releaseText(&auth->realm);
            // Taken untrimmed, unlike user and password, so spaces around the realm are kept.
            auth->realm = copyText(line + sizeof kRealm - 1);
        }
        wipe(value, sizeof value);
    });
    std::fclose(file);

    // With authentication off, the record stays without a credential and nothing is logged.
    if (auth->enabled == 0) return;
    // Each path that leaves the credential null sets a reason, which the message at the end
    // prints. The undecodable case is tested before the missing password, since both leave
    // auth->password null.
    const char *reason = nullptr;
    if (auth->user == nullptr)
        reason = "no user";
    else if (undecodable)
        reason = "password cannot be decoded";
    else if (auth->password == nullptr)
        reason = "no password";
    else
        auth->credential = buildCredential(auth, &reason);
    // Protection stays on: a mask without credential refuses every request.
    if (auth->credential == nullptr)
        err_append(0, "http_auth.ini: authentication enabled but no credential: %s\n", reason);
}
