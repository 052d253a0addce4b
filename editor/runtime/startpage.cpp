/*
 * Resolves the address of a start page, reads the parameters it holds and brings up the project's
 * first picture. An address is split into host, folder and file name, which become the current
 * server, document base and HtmlFileName; the page is then opened through these, so they must be
 * set before it is scanned. From the parameters loadHtmlFile unpacks archives, sets up the message
 * box, runs the container page, loads tag files and settles the first picture in req_page.
 * VM_cacheProject runs the same load with a cache mode set, then walks the project's pages and
 * collects the pages and resources that painters name. Both share the request globals and the
 * count of requests the loader made itself.
 */
#include "editor/runtime/startpage.h"

#include "common/services.h"
#include "common/stringcmp.h"
#include "common/uvector.h"
#include "editor/base/korvidlink.h"
#include "editor/base/logger.h"
#include "editor/base/lvfiles.h"
#include "editor/base/lin_api.h"
#include "editor/base/lvsystem.h"
#include "editor/base/main.h"
#include "editor/base/miniunz.h"
#include "editor/base/mutil.h"
#include "editor/base/os_mutex_linux.h"
#include "editor/base/ramdisk.h"
#include "editor/base/hwl_api.h"
#include "editor/base/srvr_relay.h"
#include "editor/base/srvr_task.h"
#include "editor/codesys/codesys.h"
#include "editor/graphics/font.h"
#include "editor/graphics/graphdrv.h"
#include "editor/graphics/graphdrv2.h"
#include "editor/graphics/mpainter.h"
#include "editor/runtime/container.h"
#include "editor/runtime/htmlif.h"
#include "editor/runtime/object.h"
#include "editor/runtime/paintif.h"
#include "editor/runtime/ppolist.h"
#include "editor/runtime/readwrite.h"
#include "editor/runtime/resolve.h"
#include "editor/runtime/tcrif.h"
#include "editor/runtime/teqif.h"
#include "editor/runtime/viewmanager.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

// Cleared before each start page is scanned, so a page without the parameter does not inherit the
// setting of the one before.
uint8_t VM_encodeSpecialChar;

namespace {

// 1 once the page's TCR file has parsed, or whenever codesysMode is 2; loadTcr works it out afresh
// for each start page.
uint8_t hasTCR;
// Paths of files the start page names.
constexpr size_t kPathSize = 260;
// The path VM_parseURL answers.
char g_urlPath[1024];

// Copies text into a buffer of size bytes; false (buffer untouched) when
// it does not fit whole.
bool copyWhole(char *buffer, size_t size, const char *text) {
    // The terminator needs a byte too, so a buffer of 1024 takes at most 1023 characters; a longer
    // text is refused rather than cut, since a cut path could name another file.
    const size_t length = std::strlen(text);
    if (length >= size) return false;
    std::memcpy(buffer, text, length + 1);
    return true;
}

// A relative name that stays within its folder once folded.
bool staysInFolder(const char *name) {
    // The test works on a copy with every backslash turned into a slash, so both spellings of a
    // path are judged alike while the caller's text keeps its own. A name too long for the copy
    // counts as leaving the folder.
    char unified[1024];
    char folded[1024];
    if (!copyWhole(unified, sizeof unified, name)) return false;
    for (char *p = unified; *p != '\0'; ++p)
        if (*p == '\\') *p = '/';
    // A leading slash is refused here because such a name is not relative; what is left is for the
    // folding to decide.
    return unified[0] != '/' && HMI_foldRelativePath(unified, folded, sizeof folded) != 0;
}

// A name of the start page's folder as the file layer opens it, in a path
// of 260 bytes: the document base in front of it for a local page; a remote
// file server puts the base in front of every name itself.
bool pagePath(char *path, const char *name) {
    const char *base = Korvid_isRemoteFileServer() != 0 ? "" : VM_GetDocumentBase();
    return Korvid_makePathSimple(path, static_cast<int>(kPathSize), base, name, "") != 0;
}

// pagePath of a name the page gives; false when the name leaves its folder
// or the path does not fit.
bool joinPageName(char *path, const char *name) { return staysInFolder(name) && pagePath(path, name); }

} // namespace

// --- Start-page state -------------------------------------------------------------------

const char *VM_GetOrderFileName(void) { return SYS_GetFixOrderFileName(); }
uint8_t VM_hasTCR(void) { return hasTCR; }
void VM_setHasTCR(int loaded) { hasTCR = loaded != 0 ? 1 : 0; }

// --- URLs and paths --------------------------------------------------------------------------

void VM_parseDirTraversal(char *path) {
    // Cuts each "../" together with the folder in front of it, in place: "a/b/../c" becomes "a/c".
    // One with nothing ahead of it is simply dropped, so "../x" becomes "x" and the path never
    // climbs above its start. Every pass removes at least three characters and searches again from
    // the beginning, which ends the loop and catches pairs that the removal brought together.
    if (path == nullptr) return;
    for (char *up = std::strstr(path, "../"); up != nullptr; up = std::strstr(path, "../")) {
        char *from = up;
        if (up - path == 1) {
            // A single character ahead, as in "/../x", goes as well and leaves "x".
            from = path;
        } else if (up - path >= 2) {
            // Starts at the slash before "..". When another slash stands before that one, as in
            // "a//../c", the folder name is empty and only this slash goes, giving "a/c";
            // otherwise the cut moves back to the start of the folder's name.
            from = up - 1;
            if (up[-2] != '/')
                while (from > path && from[-1] != '/') --from;
        }
        // The regions overlap, hence memmove; the + 1 carries the terminator along.
        std::memmove(from, up + 3, std::strlen(up + 3) + 1);
    }
}

int VM_splitURL(const char *url, VmUrlParts *parts) {
    if (url == nullptr || parts == nullptr) return 0;
    const char *rest;
    if (prefixicmp("http://", url) != 0)
        rest = url + 7;
    else if (prefixicmp("https://", url) != 0)
        rest = url + 8;
    else
        return 0;
    const size_t hostLength = std::strcspn(rest, "/");
    if (hostLength >= sizeof parts->host) return 0;
    std::memcpy(parts->host, rest, hostLength);
    parts->host[hostLength] = '\0';
    // The path is kept without its leading slash; a URL that ends after the host gives an empty
    // path.
    const char *path = rest[hostLength] == '/' ? rest + hostLength + 1 : rest + hostLength;
    if (!copyWhole(parts->path, sizeof parts->path, path)) return 0;

    // The file name begins after the last '/' ahead of the query or of the
    // extension's '.'; a path that has neither names a folder.
    char *p = parts->path;
    // afterSlash is the index just behind the last slash seen, and so both the length of the base
    // and the start of the file name; 0 means no folder.
    size_t afterSlash = 0;
    size_t i = 0;
    bool stopped = false;
    while (p[i] != '\0') {
        if (p[i] == '?' || (p[i] == '.' && p[i + 1] != '.')) {
            stopped = true;
            break;
        }
        if (p[i] == '.') {
            // Two dots in a row are part of a climb such as "../", not the start of an extension,
            // so both are stepped over.
            i += 2;
            continue;
        }
        if (p[i] == '/') afterSlash = i + 1;
        ++i;
    }
    if (!stopped && i > 0 && p[i - 1] != '/') {
        // The added slash and the terminator take indexes i and i + 1, and both must lie inside
        // the field. With it "a/b" becomes "a/b/", with that as base and an empty file name.
        if (i + 1 >= sizeof parts->path) return 0;
        p[i] = '/';
        p[i + 1] = '\0';
        afterSlash = i + 1;
    }
    // The fragment is cut off before the file name is copied, so neither the path nor the name
    // carries it.
    p[i + std::strcspn(p + i, "#")] = '\0';
    parts->base[0] = '\0';
    if (afterSlash > 0) {
        if (afterSlash >= sizeof parts->base) return 0;
        std::memcpy(parts->base, p, afterSlash);
        parts->base[afterSlash] = '\0';
        // Folding happens in the base alone; parts->path keeps its "../" as written.
        VM_parseDirTraversal(parts->base);
    }
    return copyWhole(parts->fileName, sizeof parts->fileName, p + afterSlash) ? 1 : 0;
}

// An empty or null host switches to local operation. A null path leaves the remote path as it was.
void VM_SetRemoteUrl(const char *host, const char *path) {
    if (host == nullptr) host = "";
    isRemoteServer = SetRemoteHost(host) != 0 ? 1 : 0;
    // -10 means no route to the host: the path, the stored server name and the container keep
    // their earlier values, and the caller has to test g_connect_err itself. It must also clear
    // that variable beforehand if an older -10 is not to be taken for this one.
    if (g_connect_err == -10) return;
    if (path != nullptr) SetRemotePath(path);
    safe_strncpy(VM_RemoteServer, host, sizeof VM_RemoteServer);
    if (isRemoteServer != 0) SetRemoteStatus(1);
    HT_writeContainer("IsWebBrowser", isRemoteServer != 0 ? "1" : "0");
}

// Text with neither scheme comes back as the same pointer. For a URL the answer is g_urlPath,
// which the next successful call overwrites. Null means the URL was refused or there is no route.
const char *VM_parseURL(const char *url) {
    if (url == nullptr) return nullptr;
    if (prefixicmp("http://", url) == 0 && prefixicmp("https://", url) == 0) return url;
    // There is no TLS: a page asked for over https is never fetched in plain.
    if (prefixicmp("https://", url) != 0) {
        err_append(0, "Protocol not supported, %s\n", url);
        return nullptr;
    }
    VmUrlParts parts;
    if (VM_splitURL(url, &parts) == 0) {
        err_append(1, "Invalid URL:\n %s\n", url);
        return nullptr;
    }
    g_connect_err = 0;
    VM_SetRemoteUrl(parts.host, parts.path);
    if (g_connect_err == -10) return nullptr;
    // The base and HtmlFileName change only after the host was accepted, so a failed connection
    // leaves those of the current page in force.
    VM_SetDocumentBase(parts.base);
    safe_strncpy(HtmlFileName, parts.fileName, sizeof HtmlFileName);
    safe_strncpy(g_urlPath, parts.path, sizeof g_urlPath);
    return g_urlPath;
}

// Splits at the last separator of either kind: for "dir/page.html" the folder "dir/" is set, slash
// included, and the answer points at "page.html" inside the caller's text, so it lives no longer
// than that text.
const char *VM_parseLocalPath(const char *path) {
    if (path == nullptr) return nullptr;
    if (!staysInFolder(path)) {
        err_append(1, "Invalid URL:\n %s\n", path);
        return nullptr;
    }
    const char *slash = std::strrchr(path, '/');
    const char *backslash = std::strrchr(path, '\\');
    if (backslash != nullptr && (slash == nullptr || backslash > slash)) slash = backslash;
    const char *name = path;
    if (slash != nullptr) {
        HMI_SetDir(path, static_cast<int>(slash - path + 1));
        name = slash + 1;
    }
    VM_SetRemoteUrl("", nullptr);
    VM_SetDocumentBase("");
    return name;
}

// Base 0 takes decimal, hexadecimal and octal: "0x10" gives 16 and "010" gives 8. Text after the
// number is ignored, so "12px" gives 12. On 0 the value is left untouched.
int stringToInt(const char *text, int32_t *value) {
    if (text == nullptr || value == nullptr) return 0;
    char *end = nullptr;
    // strtoll sets errno on overflow but never clears it, so an old ERANGE would make a good
    // number fail.
    errno = 0;
    const long long n = std::strtoll(text, &end, 0);
    if (end == text || errno == ERANGE || n < INT32_MIN || n > INT32_MAX) return 0;
    *value = static_cast<int32_t>(n);
    return 1;
}

// With apply 0 this only tests whether url names an html file and changes nothing. Otherwise it
// makes the page current (server, document base, HtmlFileName) and, for a local name, rewrites url
// with the joined path; size is the capacity of that buffer. Null means the page was not accepted.
const char *retrieveHtmlFileName(char *url, int apply, int size) {
    if (url == nullptr || HT_isHtmlFile(url) == 0) return nullptr;
    if (apply == 0) return url;
    if (VM_isRemoteURL(url) != 0) {
        // The page is read through base and file name joined in 260 bytes.
        VmUrlParts parts;
        // A URL that cannot be split passes this test on purpose: VM_parseURL below fails on it
        // too and reports it.
        if (VM_splitURL(url, &parts) != 0 && std::strlen(parts.base) + std::strlen(parts.fileName) >= kPathSize)
            return nullptr;
        g_connect_err = 0;
        if (VM_parseURL(url) == nullptr || g_connect_err == -10) return nullptr;
        return HtmlFileName;
    }
    // A local name: below the HMI folder, joined to the current base unless
    // it begins at the root.
    const char *name = url;
    const char *base = VM_GetDocumentBase();
    // "/pages/a.html" drops the current base and becomes "pages/a.html"; "a.html" with base
    // "pages/" ends up as the same path.
    if (name[0] == '/') {
        ++name;
        base = "";
    } else if (name[0] == '.' && name[1] == '/') {
        name += 2;
    }
    if (!staysInFolder(name)) return nullptr;
    // No connection is made for a local page: an earlier one's error does
    // not apply to it.
    g_connect_err = 0;
    char joined[1024];
    const int length = std::snprintf(joined, sizeof joined, "%s%s", base, name);
    // Three limits apply: snprintf must succeed, the file layer's path of 260 bytes must hold the
    // name, and so must the caller's buffer, which receives it below.
    if (length < 0 || static_cast<size_t>(length) >= kPathSize || length >= size) return nullptr;
    const char *slash = std::strrchr(joined, '/');
    const char *file = slash != nullptr ? slash + 1 : joined;
    if (std::strlen(file) >= sizeof HtmlFileName) return nullptr;

    // All checks are done by now, so a refused name leaves the state of the current page alone
    // apart from the cleared error. url is still the text as given here; the next step overwrites
    // it.
    VM_SetRemoteUrl("", url);
    std::memcpy(url, joined, static_cast<size_t>(length) + 1);
    safe_strncpy(HtmlFileName, file, sizeof HtmlFileName);
    // The bytes ahead of the file name, slash included; 0 without a folder, which sets an empty
    // base.
    const size_t folder = static_cast<size_t>(file - joined);
    char folderPart[1024];
    std::memcpy(folderPart, joined, folder);
    folderPart[folder] = '\0';
    VM_SetDocumentBase(folderPart);
    return HtmlFileName;
}

// --- Start page ------------------------------------------------------------------------------

void VM_maskUrl(const char *url, char *out, size_t size) {
    if (out == nullptr || size < 1) return;
    safe_strncpy(out, url != nullptr ? url : "", static_cast<int>(size));
    if (std::strstr(out, "cgi-bin/") == nullptr) return;
    char *query = std::strchr(out, '?');
    if (query != nullptr && static_cast<size_t>(query - out) + 5 < size) std::strcpy(query + 1, "****");
}

namespace {

constexpr int kErrorRepeats = 6;
constexpr uint32_t kErrorPauseMs = 500;
// Requests the loader makes itself (redirects, refreshes, password
// retries) before a start page loads; the next one is not made.
constexpr int kMaxOwnRequests = 10;
// Goes up with each redirect and each password retry, and returns to 0 when a page loads or the
// runtime stops. It lives across calls of loadHtmlFile because each of these requests arrives as a
// new call.
int g_ownRequests;

void generateError(const char *line1, const char *line2);

// Sleeps without the library lock, so values stay answered.
void pauseUnlocked(uint32_t ms) {
    // The lock may be held several times over by the same thread; the number of holds given up is
    // kept so that exactly as many are taken back.
    const int holds = os_lib_releaseAll();
    SYS_Sleep(ms);
    os_lib_reacquire(holds);
}

// Holds the caller for about three seconds, six rounds of 500 ms. The screen is drawn anew each
// round because other threads may run, and draw, while the lock is released.
void errorScreen(const char *text, const char *url) {
    OB_setActualFocus(-1);
    fileNotFound = 1;
    VM_setDialogBoxName("dummy.vad");
    G_SetSize(g_screenWidth, g_screenHeight);
    for (int i = 0; i < kErrorRepeats; ++i) {
        generateError(text, url);
        pauseUnlocked(kErrorPauseMs);
    }
    fileNotFound = 0;
    VM_setDialogBoxName("");
}

// Puts the page on record back into req_page after a load that did not go through.
void restoreRequestedPage(void) { HT_readContainer("@CURRENT_PAGE", req_page); }

// The parameter's value, or null when the page has no such parameter.
const char *parameter(const char *name) {
    // One buffer serves all calls, so a value is good only until the next call; callers parse or
    // copy it before asking for another parameter.
    static char value[256];
    return HT_readHtmlParameter(name, value) != 0 ? value : nullptr;
}

// A missing parameter and one that is no number both give 0, so callers cannot tell them from a
// real 0.
int32_t intParameter(const char *name) {
    const char *value = parameter(name);
    int32_t n = 0;
    if (value != nullptr && stringToInt(value, &n) == 0) n = 0;
    return n;
}

void unpackArchives(void) {
    const char *last = parameter("LASTZIPINDEX");
    // The first character must be a digit, which rules out empty text and negative numbers. The
    // value is the last index, not a count: "2" unpacks ZIPNAME0, ZIPNAME1 and ZIPNAME2.
    if (last == nullptr || last[0] < '0' || last[0] > '9') return;
    const long n = std::strtol(last, nullptr, 10);
    // A page may ask for more archives than it can name.
    const long count = n > 999 ? 999 : n;
    for (long i = 0; i <= count; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "ZIPNAME%ld", i);
        const char *zip = parameter(name);
        if (zip != nullptr && zip[0] != '\0') VM_unzip(zip);
    }
}

void setUpMessageBox(void) {
    // Three cases: no parameter takes the default box, once its copy to the RAM disk succeeds; an
    // empty one turns the box off; a name is loaded and turns it on if that works.
    const char *box = parameter("MessageBox");
    if (box == nullptr) {
        safe_strncpy(VadMsgBoxFileName, "MsgBox.vad", sizeof VadMsgBoxFileName);
        if (SYS_copy_file_to_ramdisk(VadMsgBoxFileName, VadMsgBoxFileName) > 0) enableMsgBox(1);
        return;
    }
    if (box[0] == '\0') {
        enableMsgBox(0);
        return;
    }
    char name[260];
    // Four bytes are held back so that ".vad" can still be appended within the buffer.
    safe_strncpy(name, box, sizeof name - 4);
    if (str_endsWithIgnoreCase(name, ".vad") == nullptr) std::strcat(name, ".vad");
    safe_strncpy(VadMsgBoxFileName, name, sizeof VadMsgBoxFileName);
    if (Korvid_loadMsgBox(VadMsgBoxFileName) != 0) enableMsgBox(1);
}

void readNumbers(int32_t *lastIndex, int32_t *firstIndex, int32_t *mainIndex) {
    // A missing Period leaves the current one in force, while one that is negative or no number
    // gives 1000.
    const char *period = parameter("Period");
    if (period != nullptr) {
        int32_t ms = 0;
        // A negative period would spin the loop.
        VM_RefreshPeriod = stringToInt(period, &ms) != 0 && ms >= 0 ? static_cast<uint32_t>(ms) : 1000;
    }
    *lastIndex = intParameter("LastFileIndex");
    *firstIndex = intParameter("FirstFileIndex");
    *mainIndex = intParameter("Main");
    const char *encode = parameter("encodeSpecialChar");
    if (encode != nullptr) VM_encodeSpecialChar = stringicmp(encode, "on") != 0 ? 1 : 0;
    const char *factorText = parameter("TEQDISPLAYFACTOR");
    if (factorText != nullptr) {
        float factor = 1.0f;
        if (std::sscanf(factorText, "%f", &factor) != 1) {
            factor = 1.0f;
            err_append(0, "Failed to parse HTML param.=\"TEQDISPLAYFACTOR\":\n value=\"%s\"\n", factorText);
        }
        // The page's factor counts only while the factor in force is 1; one set otherwise wins
        // over the page.
        if (Pevrix.scaleFactorInForce == 1.0f) VAD_setFactor(0, factor);
    }
    const char *failures = parameter("CGIFAILNBR_UNTILWARN");
    if (failures != nullptr) {
        unsigned n = 0;
        if (std::sscanf(failures, "%u", &n) == 1) g_read_err_max = n;
    }
    g_warn_btn_param = Pevrix.warn_btn.number;
    const int32_t display = intParameter("WARNDISPLAYTIME_UNTILCLEARMSGBOX");
    // The page can shorten the configured time but not extend it: with 30 configured, 10 is taken
    // and 60 is not. A configured 0 sets no limit, so any positive value is taken.
    if (display > 0 && (g_warn_btn_param == 0 || display < g_warn_btn_param)) g_warn_btn_param = display;
}

void logStartPage(int32_t lastIndex) {
    if (Pevrix.debug_level <= 0) return;
    log_append(0, " ProjectName      : %s\n", ProjectName);
    log_append_int(0, " Period           : %d\n", static_cast<int>(VM_RefreshPeriod));
    // The sum is made unsigned because a last index of INT32_MAX plus one would overflow a signed
    // int.
    log_append_int(0, " Nr.of VAD files  : %d\n", static_cast<int>(static_cast<uint32_t>(lastIndex) + 1u));
    log_append_int(0, " encodeSpecialChar: %d\n", VM_encodeSpecialChar);
    const char *soap = parameter("SOAPIF");
    if (soap != nullptr) log_append(0, " SOAPIF           : %s\n", soap);
    // Logged before the default name is built from ProjectName, so it is empty for a page without
    // a usable MainVADName.
    log_append(0, " MainVADName      : %s\n", req_page);
    log_append(0, " MessageBox       : %s\n", isMsgBoxEnable() != 0 ? VadMsgBoxFileName : "disabled");
    log_append_int(0, " Nr.Errors/Warn   : %u\n", static_cast<int>(g_read_err_max));
    log_append_int(0, " Warn display time: %d\n", g_warn_btn_param);
    char factors[64];
    std::snprintf(factors, sizeof factors, "%f / %f", static_cast<double>(VAD_getFactor(1)),
                  static_cast<double>(VAD_getFactor(2)));
    log_append(0, " VAD disp. factor : %s\n", factors);
}

// The page's objects initialise containers through their gain-focus
// actions and go again; the containers they set stay.
void runContainerInitPage(void) {
    const char *name = parameter("InitCoVADName");
    if (name == nullptr || name[0] == '\0') return;
    char path[260];
    if (!joinPageName(path, name)) return;
    // The three levels are noted before the load; everything above them belongs to the init page
    // and is dropped at the end, whether the load worked or not.
    const int16_t objects = OB_HowManyObjects();
    const uint32_t ppos = PPO_getNrOfEntries();
    const uint32_t heap = MU_getMyHeapSize();
    CO_setITQloading(1);
    if (VM_loadVadFile(path, 0, 0) == 0) {
        PPO_setReady(1);
        // Starts at the first object the init page added, so objects that were there before do not
        // run their actions.
        OB_doGainFocusEventActionFromPosition(objects);
        PPO_setReady(0);
    }
    CO_setITQloading(0);
    OB_setHowManyObjects(objects);
    // The PPO list's entries live in heap 1 too.
    PPO_restoreNrOfEntries(ppos);
    // Goes back to the noted level, releasing what the load took from the heap. Pointers into the
    // init page's objects or PPO entries are invalid from here on.
    MU_setHeapPosition(heap);
}

void loadTcr(void) {
    hasTCR = 0;
    const char *name = parameter("InitPPOASCIIName");
    if (name != nullptr && name[0] != '\0') {
        char path[260];
        if (joinPageName(path, name) && TCR_parseTcrFile(path) != -1)
            hasTCR = 1;
    }
    // In this mode the flag is set even without a TCR file, or when parsing it failed.
    if (Pevrix.codesysMode == 2) hasTCR = 1;
}

void loadTagFiles(void) {
    const char *language = parameter("HALVEKHTMLTAGSFILEName");
    if (language != nullptr) {
        char name[260];
        safe_strncpy(name, language, sizeof name - 4);
        if (str_endsWithIgnoreCase(name, ".csv") == nullptr) std::strcat(name, ".csv");
        HT_writeContainer("@LANGUAGE", name);
    }
    const char *tags = parameter("StaticHTMLTagsFileName");
    if (tags != nullptr && tags[0] != '\0') {
        char path[260];
        if (joinPageName(path, tags)) HT_loadCsvFile(path);
    }
    HT_checkPmTm();
}

// The runtime stops for good; the row of the loader's own requests ends.
void stopRuntime(void) {
    // Without this a later start page would begin with the old count and could reach the limit too
    // early.
    g_ownRequests = 0;
    VM_Abort(1);
}

// The page's failure shown and reported; always 0.
int failedPage(int result, const char *url, const char *shown) {
    // url is the path given to the file layer, used here for dumping the page into the log; shown
    // is the masked form, used for the screen and the messages. The error screen comes first, so
    // the report follows about three seconds later.
    if (Pevrix.config_page[0] != '\0') {
        VM_ClearAll();
        G_ClearScreen();
    }
    if (result == -6) {
        errorScreen("Invalid HTML file!", shown);
        err_append(0, "Invalid HTML file!\n %s\n", shown);
        if (Pevrix.debug_level > 1) log_append_file(url);
    } else {
        errorScreen(isRemoteServer != 0 && g_connect_err != 0 ? "Connection Failed!" : "File not found!", shown);
        err_fileNotFound(shown);
    }
    stopRuntime();
    restoreRequestedPage();
    return 0;
}

// The error screen's lines: the first at the height of a character of font
// 0, the second (when given) at three times it.
void generateError(const char *line1, const char *line2) {
    fullRedraw = 0;
    VM_setDialogBoxName("dummy.vad");
    G_SetBackGroundColor(0xFFFFFF);
    G_ClearScreen();
    // With a character height of 20 the lines start at 20 and 60.
    const int height = FO_GetCharHeight(&g_fonts[0]);
    if (line1 != nullptr) G_DrawText(line1, 0, height, g_screenWidth, height, 0, 0);
    if (line2 != nullptr) G_DrawText(line2, 0, 3 * height, g_screenWidth, height, 0, 0);
}

} // namespace

// Answers 1 when the page was taken over. 0 covers refusals and failures, but also a redirect or a
// password retry, where another request is to follow.
int loadHtmlFile(const char *url) {
    char page[1024];
    // The test with apply 0 comes first, so a name that is no html file is turned away before the
    // current page loses its focus or is cleared.
    if (url == nullptr || !copyWhole(page, sizeof page, url) || retrieveHtmlFileName(page, 0, sizeof page) == nullptr) {
        err_append(1, "Invalid URL:\n %s\n", url != nullptr ? url : "");
        restoreRequestedPage();
        return 0;
    }
    char shown[1024];
    // Must be made before the call with apply 1, which may rewrite page.
    VM_maskUrl(page, shown, sizeof shown);
    Pevrix.currentVisuPPO[0] = '\0';
    // The old page's lost-focus action needs its objects, so it runs ahead of VM_ClearAll.
    OB_doLostFocusEventAction();
    if (retrieveHtmlFileName(page, 1, sizeof page) == nullptr) {
        if (g_connect_err == -10) {
            err_append(-10, "No route to host\n %s\n", shown);
            if (Pevrix.config_page[0] != '\0' && Pevrix.prompt_url == 0) {
                VM_ClearAll();
                G_ClearScreen();
                return 0;
            }
        } else {
            err_append(1, "HTML file not found in path:\n %s\n", shown);
        }
        restoreRequestedPage();
        return 0;
    }
    // The old page goes only now that the new address is accepted; until here a bad name leaves it
    // on screen.
    VM_ClearAll();
    VM_encodeSpecialChar = 0;
    char path[260];
    // Stands when the path does not fit, so that case is shown as a page that was not found.
    int result = -1;
    if (pagePath(path, HtmlFileName)) {
        // Requests of the scan (redirects, refreshes) count as the loader's own.
        const int before = g_ownRequests;
        // At ten own requests the page is not even opened, which ends pages that keep redirecting
        // to each other. The -6 leads to failedPage, which stops the runtime.
        if (before >= kMaxOwnRequests) {
            result = -6;
        } else {
            result = HT_loadHtmlParameters(path);
            // A scan that answers 0 found nothing usable and is treated as a missing file.
            if (result == 0) result = -1;
        }
        if (result == 301 || result == 302 || result == 303 || result == 305 || result == 307) {
            ++g_ownRequests;
            return 0;
        }
    }
    if (result == 401) {
        errorScreen("PCD password required!", nullptr);
        char previous[256];
        // @CURRENT_URL is written further down, after a successful scan, so it names the last page
        // that got that far. If there is none, nothing remains to go back to and the runtime
        // stops.
        HT_readContainer("@CURRENT_URL", previous);
        if (previous[0] != '\0') {
            ++g_ownRequests;
            VM_requestLoadHtmlFile(previous);
        } else {
            stopRuntime();
        }
        return 0;
    }
    if (result < 0) return failedPage(result, path, shown);
    g_ownRequests = 0;

    // Written only after the scan worked, since the password branch relies on it naming a page
    // that could be read.
    HT_writeContainer("@CURRENT_URL", page);
    if (Pevrix.codesysMode == 2) CDS_onLoadingHtml();
    unpackArchives();
    setUpMessageBox();
    const char *project = parameter("ProjectName");
    if (project == nullptr) {
        err_append(1, "Undefined param=\"ProjectName\" in html file\n %s\n", HtmlFileName);
        safe_strncpy(ProjectName, "ProjectName", sizeof ProjectName);
        return 0;
    }
    // The copy is needed at once: the next parameter read reuses the buffer that project points
    // into.
    safe_strncpy(ProjectName, project, sizeof ProjectName);
    int32_t lastIndex = 0, firstIndex = 0, mainIndex = 0;
    readNumbers(&lastIndex, &firstIndex, &mainIndex);
    req_page[0] = '\0';
    const char *mainVad = parameter("MainVADName");
    if (mainVad != nullptr && !joinPageName(req_page, mainVad))
        req_page[0] = '\0';
    logStartPage(lastIndex);
    runContainerInitPage();
    HT_writeContainer("IsWebBrowser", isRemoteServer != 0 ? "1" : "0");
    HT_writeContainer("Pevrix.VERSION", "140");
    loadTcr();
    char buffer[256];
    Korvid_loadHtmlParameters(buffer);
    // Equal first and last index mean a single page, whose name carries no number: project "demo"
    // gives "demo.vad", while with several pages and Main 3 it gives "demo3.vad".
    if (lastIndex == firstIndex) mainIndex = -1;
    if (req_page[0] == '\0' && ProjectName[0] != '\0') {
        VM_LoadingVad = 1;
        if (mainIndex == -1)
            std::snprintf(req_page, sizeof req_page, "%s.vad", ProjectName);
        else
            std::snprintf(req_page, sizeof req_page, "%s%i.vad", ProjectName, mainIndex);
    }
    loadTagFiles();
    Pevrix.vmRunState = 3;
    // While a project is being cached the picture is not loaded here; VM_cacheProject takes
    // req_page as its first page and requests the normal load when done.
    if (Pevrix.projectCacheMode == 0) {
        req_new_page = 2;
        if (req_page[0] != '\0') {
            HT_writeContainer("@CURRENT_PAGE", req_page);
            loadPicture(2);
            req_new_page = 0;
            req_new_page_trigger = 0;
        } else {
            // Without a page name nothing can be loaded now, so the request stays pending.
            req_new_page_trigger = 2;
        }
    }
    G_Invalidate();
    return 1;
}

// Answers the number of files unpacked. 0 stands for an archive already on the RAM disk, one that
// cannot be opened, or a failed decompression.
int VM_unzip(const char *name) {
    if (name == nullptr || RA_fileExists(name) != 0) return 0;
    log_append(0, "Open File: %s\n", name);
    // Messages are held back for the opening alone, so an archive that is not there passes without
    // an error entry.
    err_skipMessages(1);
    const int handle = Korvid_fileOpen(name, "rb");
    err_skipMessages(0);
    if (handle < 0) return 0;
    Pevrix.vad_cache = 1;
    // Closing this way keeps the archive in the cache, where Decompress then finds it by name.
    Korvid_fileCloseLetFileInCache(handle, 1, 0);
    const int count = Decompress(name, nullptr, 0, 0, 0);
    if (count > 0)
        log_append_int(0, " Decompress %d files\n", count);
    else
        log_append(0, "Decompression of '%s' failed!\n", name);
    return count > 0 ? count : 0;
}

void log_append_file(const char *name) {
    const int handle = name != nullptr ? Korvid_fileOpen(name, "r") : -1;
    if (handle < 0) return;
    char *line = LR_getBuffer();
    log_append(0, "---------------\n", nullptr);
    int eof = 0;
    // Without a line buffer the loop is skipped, yet the closing rule is written and the handle
    // closed.
    while (line != nullptr && eof == 0) {
        Korvid_fileReadln(line, LR_BUFFER_SIZE, handle, &eof);
        log_append(0, line, nullptr);
        log_append(0, "\n", nullptr);
    }
    log_append(0, "---------------\n", nullptr);
    Korvid_fileClose(handle);
}

// --- Project cache ---------------------------------------------------------------------------

UVector *g_views;
// Both lists exist only while VM_cacheProject collects; otherwise they are null, and the functions
// that add to them answer 0.
UVector *g_resources;

namespace {

// Painters answer it with the pages and resources they name.
constexpr uint32_t kCacheMessage = 235;
// While the whole project is cached its resources are fetched too.
constexpr int kWholeProject = 4;

void freeName(void *name) { std::free(name); }

// The header comes from malloc and the vector is told to use malloc and free too; dropList
// releases both. Null when memory is short.
UVector *newList(void) {
    auto *list = static_cast<UVector *>(std::malloc(sizeof(UVector)));
    if (list == nullptr) return nullptr;
    V_init(list);
    V_setMemoryFun(list, std::malloc, std::free);
    return list;
}

void dropList(UVector **list) {
    if (*list == nullptr) return;
    // The names are the list's own heap copies and must be freed before the header goes.
    V_removeAllElements(*list, freeName);
    std::free(*list);
    *list = nullptr;
}

// The "VAD<n>NAME" parameters of the start page.
void addNumberedPages(void) {
    char path[260];
    if (!pagePath(path, HtmlFileName)) return;
    const int handle = Korvid_fileOpen(path, "r");
    if (handle < 0) return;
    char name[256];
    char value[256];
    while (HT_moveToToken(handle, "<param name=") != 0) {
        HT_readNextIdentifier(handle, name, sizeof name);
        int number = 0;
        char tail[8] = "";
        // "VAD12NAME" gives 12 and the tail "NAME". The width of 7 keeps the tail inside its 8
        // bytes, and a longer one such as "NAMEX" is read far enough to be told apart.
        if (std::sscanf(name, "VAD%d%7s", &number, tail) != 2 || std::strcmp(tail, "NAME") != 0) continue;
        if (HT_moveToToken(handle, "value=") == 0) break;
        HT_readNextIdentifier(handle, value, sizeof value);
        VM_cacheTryAddNewEntry(g_views, value);
    }
    Korvid_fileClose(handle);
}

// Loads every page of g_views once, the list growing while it is walked.
void walkPages(bool singlePage, int mode) {
    // The size is read again on every pass because loading a page can append others through the
    // cache message. Since VM_cacheTryAddNewEntry refuses names already listed, pages that name
    // each other do not keep the walk going.
    for (int i = 0; i < V_size(g_views); ++i) {
        char name[260];
        safe_strncpy(name, resolveInfoName(static_cast<const char *>(V_elementAt(g_views, i))), sizeof name);
        if (VM_loadVadFile(name, 1, 0) == 0) {
            PA_LoadLayerVadIfAny();
            // Unless the whole project is cached, the page file is removed from the RAM disk once
            // loaded; its objects can still answer the message.
            if (mode != kWholeProject) RA_fileDelete(name);
            for (int16_t object = 0; object < OB_HowManyObjects(); ++object)
                OB_SendMessage(object, kCacheMessage, 0, 0);
        }
        if (singlePage) break;
    }
}

bool isImage(const char *name) {
    const char *dot = std::strrchr(name, '.');
    if (dot == nullptr) return false;
    for (const char *extension : {".gif", ".jpg", ".jpeg", ".bmp", ".png"})
        if (stringicmp(dot, extension) != 0) return true;
    return false;
}

// Brings every resource of g_resources into the cache.
void fetchResources(void) {
    for (int i = 0; i < V_size(g_resources); ++i) {
        char names[1024];
        // strtok writes into its text, so it gets a copy; the list entry must stay whole because
        // later duplicate checks compare against it.
        safe_strncpy(names, static_cast<const char *>(V_elementAt(g_resources, i)), sizeof names);
        // One entry may name several files: "a.gif|b.txt" is fetched as two. strtok keeps its
        // position in shared state, so nothing called in this loop may use it as well.
        for (char *name = std::strtok(names, "|"); name != nullptr; name = std::strtok(nullptr, "|")) {
            if (isImage(name)) {
                int width = 0, height = 0;
                // Called for its effect of reading the image; the dimensions are not used.
                G_GetImageDim(name, &width, &height);
            } else if (str_endsWithIgnoreCase(name, ".svg") == nullptr) {
                const int handle = Korvid_fileOpen(name, "rb");
                if (handle >= 0) Korvid_fileCloseLetFileInCache(handle, 1, 0);
            }
        }
    }
}

} // namespace

// 0 when added, -1 for a missing list, an empty name or one already listed (case ignored), -2 when
// memory runs out. The list keeps its own heap copy, so the caller's text may change afterwards.
int VM_cacheTryAddNewEntry(UVector *list, const char *name) {
    if (list == nullptr || name == nullptr || name[0] == '\0') return -1;
    UEnumeration cursor;
    V_elements(list, &cursor);
    while (ENUM_hasMoreElements(&cursor) != 0)
        if (stringicmp(static_cast<const char *>(ENUM_nextElement(&cursor)), name) != 0) return -1;
    const size_t length = std::strlen(name) + 1;
    char *copy = static_cast<char *>(std::malloc(length));
    if (copy == nullptr) return -2;
    std::memcpy(copy, name, length);
    if (V_addElement(list, copy) == nullptr) {
        // The list did not take the copy, so it is still owned here.
        std::free(copy);
        return -2;
    }
    return 0;
}

namespace {

int cacheAddPage(const char *name) {
    if (g_views == nullptr || name == nullptr || name[0] == '\0') return 0;
    char page[260];
    // Room for ".vad" is kept free. The ending is completed before the comparison, so "main" and
    // "main.vad" count as one page.
    safe_strncpy(page, name, sizeof page - 4);
    if (str_endsWithIgnoreCase(page, ".vad") == nullptr) std::strcat(page, ".vad");
    return VM_cacheTryAddNewEntry(g_views, page) == 0 ? 1 : 0;
}

int cacheAddResource(const char *name) {
    return g_resources != nullptr && VM_cacheTryAddNewEntry(g_resources, name) == 0 ? 1 : 0;
}

int actionNames(const RmaAction &action) {
    constexpr unsigned kWrite = 2;
    constexpr int kString = 3, kContainer = 5, kPageIndex = 6;
    const VadInfo &destination = action.destination;
    const VadInfo &source = action.source;
    // Only writing actions can name something: a constant text written to the page index is a
    // page, and a write to the container @LANGUAGE names a resource, read from the source's
    // present value.
    if (action.kind != kWrite) return 0;
    if (destination.type == kPageIndex && source.type == kString && source.value.text != nullptr)
        return cacheAddPage(source.value.text);
    if (destination.type == kContainer && destination.value.text != nullptr &&
        std::strcmp(destination.value.text, "@LANGUAGE") == 0)
        return cacheAddResource(RW_getSourcePtr(source.value.text, source.type));
    return 0;
}

int repaintNames(const RrpRepaint &repaint) {
    constexpr int kFile = 4;
    const unsigned kind = repaint.kind;
    // The source must be a file with a text; of these, four repaint kinds are collected, and the
    // others add nothing.
    if (repaint.source.type != kFile || repaint.source.value.text == nullptr) return 0;
    return kind == 1 || kind == 77 || kind == 78 || kind == 79 ? cacheAddResource(repaint.source.value.text) : 0;
}

} // namespace

// Answers how many names were new, so names already listed do not count. Either half is skipped
// when its flag is 0 or the painter has no such array.
int VM_updateCacheLists(const MPainter *painter, int withActions, int withRepaints) {
    if (painter == nullptr) return 0;
    int added = 0;
    for (int i = 0; withActions != 0 && painter->actions != nullptr && i < painter->nActions; ++i)
        added += actionNames(painter->actions[i]);
    for (int i = 0; withRepaints != 0 && painter->repaints != nullptr && i < painter->nRepaints; ++i)
        added += repaintNames(painter->repaints[i]);
    return added;
}

int VM_cacheProject(const char *page, const char *singlePage, int mode) {
    // Must be set before the load, because loadHtmlFile reads it to decide whether to load the
    // first picture itself.
    Pevrix.projectCacheMode = mode;
    const int loaded = loadHtmlFile(page);
    // The whole project is cached only with a remote file server; the other modes need just a
    // loaded page.
    const bool cached = loaded == 1 && (mode != kWholeProject || useRemoteFileServer != 0);
    if (req_new_page == 1) {
        // The new start page is loaded as usual.
        Pevrix.projectCacheMode = 0;
        return 0;
    }
    if (cached) {
        g_views = newList();
        g_resources = newList();
        if (g_views != nullptr && g_resources != nullptr) {
            // The first entry is the page the walk begins with, and with singlePage it is the only
            // one loaded.
            VM_cacheTryAddNewEntry(g_views, singlePage != nullptr ? singlePage : req_page);
            addNumberedPages();
            err_skipMessages(1);
            walkPages(singlePage != nullptr, mode);
            if (mode == kWholeProject) fetchResources();
            err_skipMessages(0);
        }
        // dropList accepts null, so this also cleans up when just one of the two lists could be
        // made.
        dropList(&g_views);
        dropList(&g_resources);
    }
    // Back to 0 so that later loads show their picture again; the request below then brings up the
    // page that was held back.
    Pevrix.projectCacheMode = 0;
    RA_clearIfOutOfMemory();
    req_new_page = 2;
    req_new_page_trigger = 2;
    return loaded;
}
