/*
 * Scans a start page as a forward-only character stream and keeps its parameters as name/value
 * cells in a hash table, which tag files fill as well. HT_loadHtmlParameters opens the page,
 * scanPage picks a scanner by the first known tag it meets, and that scanner stores parameters
 * through HT_addParameter, requests another page or reports a login form. The readers look names
 * up in the table, after the language texts where these are wanted. The scanners share g_stream
 * and g_source, and a token once passed cannot be found again, so the order of their calls is part
 * of the logic.
 */
#include "editor/runtime/htmlif.h"

#include "common/htmlcach.h"
#include "common/services.h"
#include "common/stringcmp.h"
#include "common/uhash.h"
#include "common/urldecod.h"
#include "editor/base/korvidlink.h"
#include "editor/base/lin_api.h"
#include "editor/base/logger.h"
#include "editor/base/lvsystem.h"
#include "editor/base/main.h"
#include "editor/runtime/actions.h"
#include "editor/base/srvr_relay.h"
#include "editor/base/srvr_task.h"
#include "editor/codesys/codesys.h"
#include "editor/runtime/actions.h"
#include "editor/runtime/container.h"
#include "editor/runtime/langres.h"
#include "editor/runtime/resolve.h"
#include "editor/runtime/startpage.h"
#include "editor/runtime/viewmanager.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

int32_t HT_isInitialized;
int32_t applet_width;
int32_t applet_height;

namespace {

constexpr uint32_t kTableSlots = 10000;
// The shared work texts g_stream and g_source: the scan leaves the last
// value read in g_stream and the last parameter name in g_source.
constexpr int kWorkSize = 256;
constexpr int kCsvLineSize = 4096;
// Debug flag of the tag traces.
constexpr uint32_t kTraceTags = 0x200;

// Null until the first tag is stored. Table and cells live in heap 2 and are not freed one by one;
// HT_resetParameters only drops the pointer.
HshTable *pHTHTML;
char appletName[64];

bool isBlank(int c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// ASCII letters only and independent of the locale; other bytes and the negative end mark pass
// through unchanged.
int lowered(int c) { return c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c; }

// A text's leading decimal number as atoi reads it, saturated to 32 bits.
int32_t decimalOf(const char *text) {
    if (text == nullptr) return 0;
    errno = 0;
    // Reading stops at the first character that is no digit: "640px" gives 640, a text without a
    // leading number 0. strtoll itself saturates, so "99999999999" and far longer numbers end at
    // 2147483647.
    const long long n = std::strtoll(text, nullptr, 10);
    if (n > INT32_MAX) return INT32_MAX;
    if (n < INT32_MIN) return INT32_MIN;
    return static_cast<int32_t>(n);
}

// Identifiers go into fixed buffers: characters past size - 1 are dropped.
struct Collector {
    char *buffer;
    int size;
    int count;
    void put(int c) {
        // count never passes size - 1, which keeps buffer[count] free for the terminator. The
        // caller goes on reading after the buffer is full, so the stream still ends up behind the
        // whole identifier.
        if (count < size - 1) buffer[count++] = static_cast<char>(c);
    }
};

// Heap 2 hands out 4-byte words; the cells and the table hold pointers,
// which need more on a 64-bit build.
void *alignedAlloc2(size_t size) {
    // With 8-byte pointers 4 spare bytes are asked for; a block at an address ending in 4 is then
    // moved up by 4. The result can differ from what MU_alloc2 gave, so it must not be handed to a
    // function that frees by address.
    constexpr size_t kAlign = alignof(void *);
    constexpr size_t kPad = kAlign > 4 ? kAlign - 4 : 0;
    auto *p = static_cast<unsigned char *>(MU_alloc2(size + kPad));
    if (p == nullptr) return nullptr;
    const size_t misalign = reinterpret_cast<uintptr_t>(p) % kAlign;
    return misalign == 0 ? p : p + (kAlign - misalign);
}

// nameSize counts the terminator, valueLength does not; both callers keep to this.
HC_NameValue *newCell(const char *name, int nameSize, const char *value, int valueLength) {
    return HC_mCreateNew(alignedAlloc2, name, nameSize, value, valueLength);
}

HC_NameValue *lookupCell(const char *name) {
    if (pHTHTML == nullptr || name == nullptr) return nullptr;
    return static_cast<HC_NameValue *>(HSH_lookup(pHTHTML, name));
}

// The table at its first use; false when it cannot be made.
bool haveTable(void) {
    if (pHTHTML == nullptr) pHTHTML = HSH_init(kTableSlots, alignedAlloc2);
    return pHTHTML != nullptr;
}

// appletName from text, cut at its first '.'.
void setAppletName(const char *text) {
    // "Sample.class" becomes "Sample". The cut comes after the copy, so a dot beyond the buffer's
    // 63 characters plays no part.
    safe_strncpy(appletName, text, sizeof appletName);
    char *dot = std::strchr(appletName, '.');
    if (dot != nullptr) *dot = '\0';
}

// Requests the page a redirect or refresh names; a leading '/' is below
// the server's root, so the document base goes.
void requestTarget(const char *target, bool fromRoot) {
    if (fromRoot) VM_SetDocumentBase("");
    VM_requestLoadHtmlFile(target);
}

// The applet's "width=" and "height="; with percentages a percentage leaves
// the size 0.
void readAppletSize(int handle, bool percentages) {
    int32_t *sizes[2] = {&applet_width, &applet_height};
    const char *tokens[2] = {"width=", "height="};
    // The stream does not go back, so width must stand before height in the page. A missing token
    // runs to the end, where the identifier is empty and the size becomes 0.
    for (int i = 0; i < 2; ++i) {
        char text[256];
        HT_moveToToken(handle, tokens[i]);
        HT_readNextIdentifier(handle, text, sizeof text);
        *sizes[i] = percentages && str_endsWith(text, "%") != nullptr ? 0 : decimalOf(text);
    }
}

// --- Kinds of start page ------------------------------------------------------------

int scanOwnApplet(int handle) {
    // g_stream still holds the value of "code=" from scanApplet. Name and service id must be taken
    // before it is cleared; the 6 skips the prefix "Halvek".
    setAppletName(g_stream);
    Korvid_setServiceId(g_stream + 6);
    g_source[0] = '\0';
    g_stream[0] = '\0';
    Pevrix.codesysMode = 0;
    readAppletSize(handle, false);
    if (applet_width > 0 && applet_height > 0) SYS_UpdateWindowSize(applet_width, applet_height);
    if (Pevrix.debug_level > 0) {
        log_append(0, " Applet           : %s ", appletName);
        log_append_int(0, "(%d x ", applet_width);
        log_append_int(0, "%d)\n", applet_height);
    } else if (g_verbose.load() != 0) {
        std::printf(" Applet           : %s (%d x %d)\n", appletName, applet_width, applet_height);
    }
    bool namedProject = false;
    // Only one token is sought, so the search does not stop at the applet's end tag: parameters
    // are taken up to the end of the page.
    while (HT_moveToToken(handle, "<param name=") != 0) {
        HT_readNextIdentifier(handle, g_source, kWorkSize);
        if (std::strcmp(g_source, "ProjectName") == 0) namedProject = true;
        // The name is checked before the value is read, so a skipped parameter leaves the previous
        // value in g_stream.
        if (HT_skipHtmlParameters(g_source) != 0) continue;
        HT_moveToToken(handle, "value=");
        HT_readNextIdentifier(handle, g_stream, kWorkSize);
        if (HT_addParameter(g_source, g_stream) != 0) break;
    }
    // A page without a "ProjectName" parameter counts as no known page, although its other
    // parameters are already in the table.
    return namedProject ? 1 : -6;
}

// What a STARTVISU value gave.
enum class StartVisu { PassedOver, Taken, Refused };

// The start visualisation of a STARTVISU value into g_stream with ".vad".
// The converter's name check comes here: the start page's loader drops a
// name that climbs and would show the project's default page in its place.
StartVisu takeStartVisu(void) {
    char visu[256];
    // stringicmp answers nonzero for equal texts, unlike strcmp. The text compared is a piece of
    // page script: the source \"" + startVisu + "\" is read as an escaped string and yields
    // exactly these characters. It names no page, so the parameter is passed over.
    if (stringicmp(g_stream, "\" + startVisu + \"") != 0) return StartVisu::PassedOver;
    // Here the script would insert the page's query, so the name comes from the URL after its '?':
    // "start.htm?MAIN" gives "MAIN" and in the end "MAIN.vad". Without a '?' there is no name to
    // take.
    if (stringicmp(g_stream, "' + query + '") != 0 || stringicmp(g_stream, "\" + query + \"") != 0) {
        const char *file = VM_GetHtmlFileName();
        const char *query = file != nullptr ? std::strchr(file, '?') : nullptr;
        if (query == nullptr) return StartVisu::PassedOver;
        safe_strncpy(visu, query + 1, sizeof visu);
        // A query is part of a URL: the name is its decoded text.
        URL_decode(visu);
    } else {
        safe_strncpy(visu, g_stream, sizeof visu);
    }
    // 244 characters: the converter's limit of a page name.
    const bool safe = CDS_isSafeName(visu, 244) != 0;
    if (!safe) err_append(0, "CoDeSys: page name refused: %s\n", visu);
    // A name the check took fits the work text with its extension; a refused
    // one is kept as far as it fits.
    visu[kWorkSize - 5] = '\0';
    // At most 251 characters are left in visu; with ".vad" and the terminator that makes the 256
    // of the work text.
    safe_strncpy(g_stream, visu, kWorkSize);
    std::strcat(g_stream, ".vad");
    return safe ? StartVisu::Taken : StartVisu::Refused;
}

// One CODESYS applet parameter (g_source, g_stream); false ends the loop.
bool takeCodesysParameter(StartVisu *startVisu) {
    // Parameter names are compared in exact case, the value TRUE in any case. Unknown names change
    // nothing and the loop goes on.
    const bool on = stringicmp(g_stream, "TRUE") != 0;
    if (std::strcmp(g_source, "STARTVISU") == 0) {
        const StartVisu taken = takeStartVisu();
        if (taken == StartVisu::PassedOver) return true;
        // A refused name is stored too; it is the state handed back through startVisu that makes
        // scanCodesysApplet answer -1. With several STARTVISU parameters the last one not passed
        // over decides.
        if (HT_addParameter("MainVADName", g_stream) != 0) return false;
        *startVisu = taken;
    } else if (std::strcmp(g_source, "UPDATETIME") == 0) {
        return HT_addParameter("Period", g_stream) == 0;
    } else if (std::strcmp(g_source, "USECURRENTVISU") == 0) {
        if (on) CDS_setFlag(2);
    } else if (std::strcmp(g_source, "USECURRENTLANGUAGE") == 0) {
        if (on) CDS_setFlag(4);
    } else if (std::strcmp(g_source, "WRITEACCESSLOCK") == 0) {
        if (on) CDS_setFlag(32);
    } else if (std::strcmp(g_source, "ENCODINGSTRING") == 0) {
        CDS_checkCodePage(g_stream);
    } else if (std::strcmp(g_source, "OLDSPACEMASK") == 0) {
        if (on) CDS_setFlag(8);
    } else if (std::strcmp(g_source, "FORCEDLOAD") == 0) {
        return HT_addParameter("FORCEDLOAD", g_stream) == 0;
    }
    return true;
}


int scanCodesysApplet(int handle) {
    char text[256];
    HT_moveToToken(handle, "name=");
    HT_readNextIdentifier(handle, text, sizeof text);
    setAppletName(text);
    readAppletSize(handle, true);
    // An applet named "WebVisu" is known by its id instead. The "id=" is sought behind the height,
    // since name, width and height have been read by then.
    if (stringicmp(appletName, "WebVisu") != 0) {
        HT_moveToToken(handle, "id=");
        HT_readNextIdentifier(handle, text, sizeof text);
        setAppletName(text);
    }
    HT_addParameter("MessageBox", "MsgBox.vad");
    enableMsgBox(1);
    int result = -6;
    Korvid_setServiceId(appletName);
    // The applet's parameters are read for service id 11 only; with another id the result stays
    // -6, while the message box and warning settings are made all the same.
    if (Korvid_getServiceId() == 11) {
        Pevrix.codesysMode = 2;
        HT_addParameter("ProjectName", "CoDeSys");
        CDS_initCodesysStruct();
        g_source[0] = '\0';
        g_stream[0] = '\0';
        StartVisu startVisu = StartVisu::PassedOver;
        // The end tag is the second token and gives 2, so parameters of anything behind this
        // applet are not taken.
        while (HT_moveToToken4(handle, "<param name=", "</applet>", nullptr, nullptr) == 1) {
            HT_readNextIdentifier(handle, g_source, kWorkSize);
            // When no "value=" follows, the stream is at its end and the next search ends the
            // loop. An empty value also counts as 0 characters, so the parameter is left out.
            if (HT_moveToToken(handle, "value=") == 0) continue;
            if (HT_readNextIdentifier(handle, g_stream, kWorkSize) == 0) continue;
            if (!takeCodesysParameter(&startVisu)) break;
        }
        // A refused start visualisation is a page not found: no other page
        // is shown or fetched in its place.
        if (startVisu == StartVisu::Refused)
            result = -1;
        else
            result = startVisu == StartVisu::Taken ? 1 : -6;
    }
    if (Pevrix.vad_cache == 0) Pevrix.vad_cache = 1;
    enableMsgBox(1);
    Pevrix.warn_btn.enabled = 1;
    Pevrix.warn_btn.number = 10;
    return result;
}

int scanApplet(int handle) {
    if (HT_moveToToken(handle, "code=") == 0) return -6;
    HT_readNextIdentifier(handle, g_stream, kWorkSize);
    // prefixcmp and prefixicmp take the prefix first and answer nonzero when the text begins with
    // it.
    if (prefixcmp("Halvek", g_stream) != 0) return scanOwnApplet(handle);
    if ((prefixicmp("webvisu", g_stream) != 0 || prefixicmp("_3S", g_stream) != 0) && oem_codesys_enabled != 0)
        return scanCodesysApplet(handle);
    return -6;
}

int scanMetaRefresh(int handle) {
    char url[256];
    // For content="0; url=/start.htm" the first search stops behind the quote and the second
    // behind "url="; the identifier is then the plain word "/start.htm", ended by the closing
    // quote.
    if (HT_moveToToken(handle, "content=\"") == 0 || HT_moveToToken(handle, "url=") == 0) return -6;
    if (HT_readNextIdentifier(handle, url, sizeof url) == 0) return -6;
    const size_t lead = std::strspn(url, " ");
    // Cuts at the first ';' or space behind any leading spaces: "main.htm;x" becomes "main.htm".
    // Without either, the terminator is written over itself.
    url[lead + std::strcspn(url + lead, "; ")] = '\0';
    // All leading slashes go, and the document base is cleared, only when the server is remote;
    // otherwise the target is requested as it stands.
    if (url[0] == '/' && isRemoteServer != 0) {
        requestTarget(url + std::strspn(url, "/"), true);
    } else {
        requestTarget(url, false);
    }
    return 301;
}

int scanLoginForm(int handle) {
    char text[256];
    // The token includes the opening quote, so the identifier that follows is read as a plain word
    // up to the closing quote.
    if (HT_moveToToken(handle, "action=\"") == 0) return -6;
    HT_readNextIdentifier(handle, text, sizeof text);
    if (std::strcmp(text, "login.cgi") != 0) return -6;
    for (;;) {
        // The reader swallows the quote that ends a plain word: method="post" comes as "method="
        // and then "post", and the tag's '>' comes alone. The end of the stream gives 0 and ends
        // the scan.
        if (HT_readNextIdentifier(handle, text, sizeof text) == 0) return -6;
        if (text[0] == '>') break;
        if (stringicmp(text, "method=") != 0) {
            HT_readNextIdentifier(handle, text, sizeof text);
            // The cast keeps bytes above 127 from reaching toupper as negative values, for which
            // it is undefined.
            for (char *p = text; *p != '\0'; ++p) *p = static_cast<char>(std::toupper(static_cast<unsigned char>(*p)));
            HT_writeContainer("LV_LOGIN.method", text);
        } else if (stringicmp(text, "accept-charset=") != 0) {
            HT_readNextIdentifier(handle, text, sizeof text);
            HT_writeContainer("LV_LOGIN.encoding", text);
        }
    }
    for (;;) {
        // Inputs with other names are passed over; the form counts as a login form only once an
        // input named "pwd" is found.
        if (HT_moveToToken(handle, "<input ") == 0 || HT_moveToToken(handle, "name=\"") == 0) return -6;
        HT_readNextIdentifier(handle, text, sizeof text);
        if (std::strcmp(text, "pwd") == 0) return HT_LOGIN_FORM;
    }
}

// A page that did not open: a redirect or a password from the remote
// server, else -1.
int unopenedPage(const char *path) {
    if (Korvid_isRemoteFileServer() != 0 && g_http.location[0] != '\0') {
        char target[1024];
        safe_strncpy(target, g_http.location, sizeof target);
        // Cuts off the rest of the header line. Without a '\r' strcspn gives the text's length,
        // and the terminator is only rewritten.
        target[std::strcspn(target, "\r")] = '\0';
        if (target[0] == '/')
            requestTarget(target + 1, true);
        else
            requestTarget(target, false);
        return g_http.status;
    }
    // Reached only without a redirect target, so a location wins over a wanted password.
    if (Korvid_isRemoteFileServer() != 0 && (g_http.status == 401 || g_http.status == 407)) return g_http.status;
    if (g_connect_err != 0) {
        err_append(0, "Connection Failed!\n", nullptr);
    } else {
        char shown[260];
        // The message shows the masked form of the URL, not path itself.
        VM_maskUrl(path, shown, sizeof shown);
        err_fileNotFound(shown);
    }
    return -1;
}

int scanPage(int handle) {
    g_stream[0] = '\0';
    applet_width = 0;
    applet_height = 0;
    Pevrix.codesysMode = 0;
    // The first token completed decides, and what follows in the page is not tried as another
    // kind. The fourth token only ends the search early: it gives -6, just as a page without any
    // of them.
    switch (HT_moveToToken4(handle, "<applet", "<meta http-equiv=\"refresh\"", "<form ", "src=\"webvisu.js\"")) {
    case 1: return scanApplet(handle);
    case 2: return scanMetaRefresh(handle);
    case 3: return scanLoginForm(handle);
    default: return -6;
    }
}

} // namespace

// --- Stream primitives ------------------------------------------------------------------

int HT_moveToToken4(int handle, const char *token1, const char *token2, const char *token3, const char *token4) {
    const char *tokens[4] = {token1, token2, token3, token4};
    size_t lengths[4];
    size_t matched[4] = {0, 0, 0, 0};
    // Length 0 marks a null or empty token, which the search below leaves out.
    for (int i = 0; i < 4; ++i) lengths[i] = tokens[i] != nullptr ? std::strlen(tokens[i]) : 0;
    for (int c = Korvid_fileGetc(handle); c >= 0; c = Korvid_fileGetc(handle)) {
        // Only the page's character is lowered, so a token with a capital letter could never
        // match.
        c = lowered(c);
        for (int i = 0; i < 4; ++i) {
            if (lengths[i] == 0) continue;
            if (c == static_cast<unsigned char>(tokens[i][matched[i]])) {
                // The stream now stands directly behind the token, where the callers read its
                // value. When two tokens end on the same character, the lower number wins.
                if (++matched[i] == lengths[i]) return i + 1;
            } else {
                matched[i] = 0;
            }
        }
    }
    return 0;
}

int HT_moveToToken(int handle, const char *token) {
    return HT_moveToToken4(handle, token, nullptr, nullptr, nullptr) != 0 ? 1 : 0;
}

// Skips blanks, then reads one of three forms: \"text\", "text" or a plain word. The character
// that ends the identifier is consumed as well. A result of 0 means either the end of the stream
// or an empty quoted text.
int HT_readNextIdentifier(int handle, char *buffer, int size) {
    if (buffer == nullptr || size < 1) return 0;
    Collector out{buffer, size, 0};
    int c = Korvid_fileGetc(handle);
    while (c >= 0 && isBlank(c)) c = Korvid_fileGetc(handle);
    bool plain = true;
    if (c == '\\') {
        c = Korvid_fileGetc(handle);
        while (c >= 0 && isBlank(c)) c = Korvid_fileGetc(handle);
        if (c == '"') {
            plain = false;
            c = Korvid_fileGetc(handle);
            while (c >= 0) {
                // Only a backslash followed by a quote ends this form; another backslash belongs
                // to the text. From \"a\b\" the result is a\b.
                if (c != '\\') {
                    out.put(c);
                    c = Korvid_fileGetc(handle);
                    continue;
                }
                const int next = Korvid_fileGetc(handle);
                if (next == '"') break;
                out.put('\\');
                c = next;
            }
        } else {
            // No quote followed, so the backslash is the first character of a plain word, and the
            // character just read goes on below.
            out.put('\\');
        }
    } else if (c == '"') {
        plain = false;
        for (c = Korvid_fileGetc(handle); c >= 0 && c != '"'; c = Korvid_fileGetc(handle)) out.put(c);
    }
    if (plain && c >= 0) {
        out.put(c);
        // '<' and '>' are identifiers of their own when they come first; inside a plain word they
        // end it.
        if (c != '<' && c != '>') {
            for (c = Korvid_fileGetc(handle); c >= 0 && !isBlank(c) && c != '"' && c != '<' && c != '>';
                 c = Korvid_fileGetc(handle))
                out.put(c);
        }
    }
    buffer[out.count] = '\0';
    return out.count;
}

// --- Start page and tag files -------------------------------------------------------------

int HT_loadHtmlParameters(const char *path) {
    // The copying readers answer plain names while the scan runs. The flag is set again at the end
    // even when the page did not open.
    HT_isInitialized = 0;
    // unopenedPage reads location and status from g_http, so values of an earlier request must be
    // gone before the page is opened.
    URL_clearHttp(&g_http);
    const int handle = path != nullptr ? Korvid_fileOpen_2(path, "r") : -1;
    int result;
    if (handle < 0) {
        result = unopenedPage(path != nullptr ? path : "");
    } else {
        result = scanPage(handle);
        Korvid_fileClose(handle);
    }
    HT_isInitialized = 1;
    return result;
}

int HT_addParameter(const char *name, const char *value) {
    // A null name is refused, a null value is kept as an empty text.
    if (name == nullptr) return -2;
    if (value == nullptr) value = "";
    const int valueLength = static_cast<int>(std::strlen(value));
    HC_NameValue *cell = newCell(name, static_cast<int>(std::strlen(name)) + 1, value, valueLength);
    if ((debug_flags & kTraceTags) != 0) {
        if (cell != nullptr) {
            log_append(0, " Add LR \"%s\"", name);
            log_append_int(0, "=[%u]\"", valueLength);
            // The value as plain text: a '%' in it is no format.
            log_append(0, "%s\"\n", value);
        } else {
            log_append(0, " Failed to add CO: %s", name);
            log_append_int(0, "[%u]\n", valueLength);
        }
    }
    // The cell is made before the table, so the table is first created when there is something to
    // put into it.
    if (cell == nullptr || !haveTable()) return -2;
    if (HSH_add(pHTHTML, name, cell) == nullptr) {
        err_append(0, "Failed to add HTML-Tag \"%s\" in HTML list", name);
        return -2;
    }
    return 0;
}

void HT_resetParameters(void) {
    // The pointer must not outlive heap 2; the next tag stored makes a new table through
    // haveTable.
    pHTHTML = nullptr;
    HT_isInitialized = 0;
}

int HT_loadCsvFile(const char *path) {
    const int handle = path != nullptr ? Korvid_fileOpen(path, "rt") : -1;
    if (handle < 0) {
        err_fileNotFound(path != nullptr ? path : "");
        return -1;
    }
    if (Pevrix.debug_level == 1) log_append(0, "Open Static CSV File: %s\n", path);
    char *line = static_cast<char *>(MU_alloc2(kCsvLineSize));
    if (line == nullptr) {
        err_append(0, "Failed to load \"%s\"\n", path);
        Korvid_fileClose(handle);
        return -2;
    }
    int result = 0;
    int eof = 0;
    while (eof == 0) {
        Korvid_fileReadln(line, kCsvLineSize, handle, &eof);
        // The separators are tried by rank, not by position: "a,b;c" is split at the ';' into the
        // name "a,b" and the value "c".
        char *separator = std::strchr(line, ';');
        if (separator == nullptr) separator = std::strchr(line, '\t');
        if (separator == nullptr) separator = std::strchr(line, ',');
        // Lines without a separator or with an empty name are passed over. eof is tested only at
        // the top of the loop, so a last line read together with the end mark is still used.
        if (separator == nullptr || separator == line) continue;
        *separator = '\0';
        const char *value = separator + 1;
        HC_NameValue *cell =
            newCell(line, static_cast<int>(separator - line) + 1, value, static_cast<int>(std::strlen(value)));
        if (cell == nullptr) {
            // A tag file read in part would pass for a whole one.
            err_append(0, "Failed to load \"%s\"\n", path);
            result = -2;
            break;
        }
        if (!haveTable()) {
            result = -2;
            break;
        }
        // A tag the table does not take is reported, but the file goes on and the result stays 0.
        if (HSH_add(pHTHTML, line, cell) == nullptr) err_append(0, "Failed to add HTML \"%s\" from CSV file!", line);
    }
    Korvid_fileClose(handle);
    // Also done after a failed cell or table; tags stored up to then remain readable. HT_checkPmTm
    // comes last because the file may hold "PM_AM".
    HT_isInitialized = 1;
    HT_checkPmTm();
    return result;
}

uint32_t HT_getHtmlTimestamp(const char *path) {
    if (path == nullptr) return 0;
    // export_en is 0 while the page is opened and read. It is restored at the one exit below; a
    // return in between would leave it changed.
    const int32_t exportWas = Pevrix.export_en;
    Pevrix.export_en = 0;
    uint32_t stamp = 0;
    const int handle = Korvid_fileOpen_2(path, "ru");
    if (handle >= 0) {
        if (HT_moveToToken(handle, "<param name=\"generate_timestamp\"") != 0 &&
            HT_moveToToken(handle, "value=") != 0) {
            // Overwrites the shared g_source. The text is read as hexadecimal, and "1A2B3C4D5E"
            // leaves 2B3C4D5E after the cast.
            HT_readNextIdentifier(handle, g_source, kWorkSize);
            // Stamps are compared by their low 32 bits.
            stamp = static_cast<uint32_t>(std::strtoull(g_source, nullptr, 16));
        }
        Korvid_fileClose(handle);
    }
    Pevrix.export_en = exportWas;
    return stamp;
}

// --- Readers ----------------------------------------------------------------------------------

int HT_read(int useLanguage, const char *name, char *buffer) {
    if (buffer == nullptr) return 0;
    if (name == nullptr) name = "";
    // Before initialisation neither language texts nor table are asked. The buffer must hold 256
    // bytes, since each copy below uses that limit.
    if (HT_isInitialized == 0) {
        safe_strncpy(buffer, name, 256);
        return 0;
    }
    // A language text hides a tag of the same name.
    if (useLanguage != 0 && LR_readValue(name, buffer, 256) != 0) return 1;
    const HC_NameValue *cell = lookupCell(name);
    if (cell != nullptr && cell->value != nullptr) {
        safe_strncpy(buffer, cell->value, 256);
        return 1;
    }
    safe_strncpy(buffer, name, 256);
    return 0;
}

// Takes no language text and resolves no PPO reference, unlike HT_readParamName.
int HT_readHtmlParameter(const char *name, char *buffer) {
    return HT_read(0, resolveInfoName(name != nullptr ? name : ""), buffer);
}

namespace {
const char *resolvedTagName(const char *name) {
    if (name == nullptr) return "";
    // The PPO reference is replaced first, so that resolveInfoName works on the resulting name.
    if (HT_isHtmlTagPpoName(name) != 0) name = resolvePPO(name);
    return resolveInfoName(name);
}
} // namespace

int HT_readParamName(const char *name, char *buffer) { return HT_read(1, resolvedTagName(name), buffer); }

// Does not look at HT_isInitialized, so it finds tags even while a scan is under way. The pointer
// is borrowed: the caller must neither free nor change the text.
const char *HT_readValPtrOrNull(const char *name) {
    const char *resolved = resolvedTagName(name);
    const char *language = LR_readValuePtr(resolved);
    if (language != nullptr) return language;
    const HC_NameValue *cell = lookupCell(resolved);
    return cell != nullptr ? cell->value : nullptr;
}

const char *HT_readValPtr(const char *name) {
    const char *resolved = resolvedTagName(name);
    const char *language = LR_readValuePtr(resolved);
    if (language != nullptr) return language;
    const HC_NameValue *cell = lookupCell(resolved);
    return cell != nullptr && cell->value != nullptr ? cell->value : resolved;
}

// Without the tag the reader answers a name; a text with no leading number sets the format to 0.
void HT_checkPmTm(void) { Pevrix.dateTimeFormat = decimalOf(HT_readValPtr("PM_AM")); }

// --- Small tests ------------------------------------------------------------------------------

int HT_isHtmlFile(const char *url) {
    if (url == nullptr) return 0;
    const char *rest = url;
    const bool remote = VM_isRemoteURL(url) != 0;
    if (remote) {
        if (prefixicmp("http://", rest) != 0) rest += 7;
        if (prefixicmp("https://", rest) != 0) rest += 8;
        if (prefixicmp("vnc://", rest) != 0) {
            err_append(0, "Protocol not supported, %s\n", rest);
            return 0;
        }
        // Skips the host, whose dots would otherwise be taken for an extension. A URL that ends
        // with the host counts as a page.
        rest = std::strchr(rest, '/');
        if (rest == nullptr) return 1;
    }
    // Anchor and query are left out: in "page.html?x=1.5" the length is 9, the last dot is at 4,
    // and the remaining 5 characters are ".html".
    const size_t length = std::strcspn(rest, "#?");
    const char *dot = nullptr;
    for (size_t i = 0; i < length; ++i)
        if (rest[i] == '.') dot = rest + i;
    if (dot != nullptr) {
        const size_t n = length - static_cast<size_t>(dot - rest);
        if ((n == 5 && strncasecmp(dot, ".html", 5) == 0) || (n == 4 && strncasecmp(dot, ".htm", 4) == 0)) return 1;
    }
    // A remote URL without a page extension still counts as a page; a local name needs ".htm" or
    // ".html".
    return remote ? 1 : 0;
}

int HT_isHtmlTagPpoName(const char *text) {
    return text != nullptr && (std::strstr(text, "@PPO_") != nullptr || std::strstr(text, "#PPO_") != nullptr) ? 1 : 0;
}

int HT_skipHtmlParameters(const char *name) {
    // The digit is tested only after "VAD" has matched, so name[3] is at worst the terminator:
    // "VAD1" gives 1, "VAD" and "VADname" give 0.
    return name != nullptr && prefixcmp("VAD", name) != 0 && std::isdigit(static_cast<unsigned char>(name[3])) != 0
               ? 1
               : 0;
}

int HT_isAnchor(const char *text) { return text != nullptr && text[0] == '#' ? 1 : 0; }

const char *HT_getAppletName(void) { return appletName; }

// Handles the first reference only, with "@HTMLOFFSET_" sought before "@HTML_"; a caller with
// several must call again. With a tag OFF of value 5, "arr[10+@HTML_OFF@]" becomes "arr[15]".
int HT_replaceHtmlOffsetInVarName(char *name, int size) {
    if (name == nullptr || size < 1) return 0;
    const char *prefix = "@HTMLOFFSET_";
    char *reference = std::strstr(name, prefix);
    if (reference == nullptr) {
        prefix = "@HTML_";
        reference = std::strstr(name, prefix);
    }
    if (reference == nullptr) return 0;
    char tag[512];
    const char *tagStart = reference + std::strlen(prefix);
    // The tag ends at the next '@' or, without one, at the end of the name.
    const size_t tagLength = std::strcspn(tagStart, "@");
    if (tagLength >= sizeof tag) return 0;
    std::memcpy(tag, tagStart, tagLength);
    tag[tagLength] = '\0';
    const char *rest = tagStart + tagLength;
    if (*rest == '@') ++rest;
    char value[256];
    // The result is not needed: for an unknown tag value holds the resolved name, which is then
    // inserted in its place.
    HT_readParamName(tag, value);

    char *replaced = reference; // where the replacement starts
    char number[16];
    const char *insert = value;
    // An operator directly before the reference turns the insertion into arithmetic; otherwise the
    // value goes in as text.
    const char op = reference > name ? reference[-1] : '\0';
    if (op == '+' || op == '-' || op == '*' || op == '/') {
        const int64_t v = decimalOf(value);
        replaced = reference - 1;
        // Collects the digits left of the operator. Without any, the operator is dropped and the
        // value stands alone: "x+@HTML_OFF@" gives "x5" for the value 5.
        char *digits = replaced;
        while (digits > name && std::isdigit(static_cast<unsigned char>(digits[-1])) != 0) --digits;
        int64_t result = v;
        if (digits < replaced) {
            const int64_t n = decimalOf(digits);
            switch (op) {
            case '+': result = n + v; break;
            case '-': result = n - v; break;
            case '*': result = n * v; break;
            // Division by 0 keeps the left number. The 64-bit operands hold each of these results
            // without overflow.
            default: result = v == 0 ? n : v == -1 ? -n : n / v; break;
            }
            replaced = digits;
        }
        // Results beyond 32 bits wrap to their low 32 bits; the longest text, "-2147483648", fits
        // number with its terminator.
        std::snprintf(number, sizeof number, "%d", static_cast<int32_t>(static_cast<uint32_t>(result)));
        insert = number;
    }
    const size_t head = static_cast<size_t>(replaced - name);
    const size_t insertLength = std::strlen(insert);
    const size_t restLength = std::strlen(rest);
    // Equal to size is already too long, as the terminator needs a byte. Nothing has been written
    // to name so far, so a refusal leaves it unchanged.
    if (head + insertLength + restLength >= static_cast<size_t>(size)) return 0;
    // The rest moves first, with its terminator, since a longer insert would overwrite it; source
    // and target may overlap, hence memmove.
    std::memmove(name + head + insertLength, rest, restLength + 1);
    std::memcpy(name + head, insert, insertLength);
    return 1;
}
