// The driver of the CODESYS import: the project state, the code page of the
// visualisation texts, the parse pass over one XML file, the fetch of zipped
// files, the project pass at start-page load, the page conversion and the
// hooks the view manager and the CODESYS client call.
#include "editor/codesys/codesys.h"

#include "common/codepage.h"
#include "common/stringcmp.h"
#include "common/services.h"
#include "common/urldecod.h"
#include "common/uxmlpars.h"
#include "editor/base/korvidlink.h"
#include "editor/base/logger.h"
#include "editor/base/main.h"
#include "editor/base/miniunz.h"
#include "editor/base/mutil.h"
#include "editor/base/ramdisk.h"
#include "editor/base/srvr_relay.h"
#include "editor/codesys/codesys_group.h"
#include "editor/codesys/codesys_model.h"
#include "editor/codesys/codesyscsvwriter.h"
#include "editor/codesys/codesysiniwriter.h"
#include "editor/runtime/container.h"
#include "editor/runtime/htmlif.h"
#include "editor/runtime/object.h"
#include "editor/runtime/paintif.h"
#include "editor/runtime/ppolist.h"
#include "editor/runtime/teqif.h"
#include "editor/runtime/viewmanager.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <strings.h>

// The project record, null while no project is loaded. It lies in heap 2 and is never freed on its
// own; CDS_clearAll merely drops the pointer.
CodesysState *myCodesys;
// This pointer and the four below refer to heap 3 memory. allocateBuffers sets them and
// clearBuffers nulls them, so they are usable just between the two calls.
char *p_elementType;
char *p_actualReferenceName;
char *p_variableName;
char *p_ExpressionName;
// Receives the text content during a parse. CDS_ParseXML does not parse while it is null.
char *p_CurrentContent;

namespace {

#include "editor/codesys/codesys_cpmaps.inc"

struct CodePageRow {
    const char *name;
    uint32_t id;
};

// The lookup ignores case and stops at the first hit, so row order matters where a name occurs
// twice: iso-2022-jp gives 50220.
const CodePageRow kCodePages[] = {
    {"IBM037", 37}, {"IBM437", 437}, {"IBM500", 500}, {"ASMO-708", 708}, {"DOS-720", 720}, {"ibm737", 737},
    {"ibm775", 775}, {"ibm850", 850}, {"ibm852", 852}, {"IBM855", 855}, {"ibm857", 857}, {"IBM00858", 858},
    {"IBM860", 860}, {"ibm861", 861}, {"DOS-862", 862}, {"IBM863", 863}, {"IBM864", 864}, {"IBM865", 865},
    {"cp866", 866}, {"ibm869", 869}, {"IBM870", 870}, {"cp874", 874}, {"windows-874", 874}, {"cp875", 875},
    {"shift_jis", 932}, {"cp932", 932}, {"ms932", 932}, {"gb2312", 936}, {"ks_c_5601-1987", 949}, {"big5", 950},
    {"IBM1026", 1026}, {"IBM01047", 1047}, {"IBM01140", 1140}, {"IBM01141", 1141}, {"IBM01142", 1142},
    {"IBM01143", 1143}, {"IBM01144", 1144}, {"IBM01145", 1145}, {"IBM01146", 1146}, {"IBM01147", 1147},
    {"IBM01148", 1148}, {"IBM01149", 1149}, {"utf-16", 1200}, {"unicodeFFFE", 1201}, {"cp1250", 1250},
    {"cp1251", 1251}, {"cp1252", 1252}, {"cp1253", 1253}, {"cp1254", 1254}, {"cp1255", 1255}, {"cp1256", 1256},
    {"cp1257", 1257}, {"cp1258", 1258}, {"windows-1250", 1250}, {"windows-1251", 1251}, {"windows-1252", 1252},
    {"windows-1253", 1253}, {"windows-1254", 1254}, {"windows-1255", 1255}, {"windows-1256", 1256},
    {"windows-1257", 1257}, {"windows-1258", 1258}, {"Johab", 1361}, {"macintosh", 10000},
    {"x-mac-japanese", 10001}, {"x-mac-chinesetrad", 10002}, {"x-mac-korean", 10003}, {"x-mac-arabic", 10004},
    {"x-mac-hebrew", 10005}, {"x-mac-greek", 10006}, {"x-mac-cyrillic", 10007}, {"x-mac-chinesesimp", 10008},
    {"x-mac-romanian", 10010}, {"x-mac-ukrainian", 10017}, {"x-mac-thai", 10021}, {"x-mac-ce", 10029},
    {"x-mac-icelandic", 10079}, {"x-mac-turkish", 10081}, {"x-mac-croatian", 10082}, {"utf-32", 12000},
    {"utf-32BE", 12001}, {"x-Chinese_CNS", 20000}, {"x-cp20001", 20001}, {"x_Chinese-Eten", 20002},
    {"x-cp20003", 20003}, {"x-cp20004", 20004}, {"x-cp20005", 20005}, {"x-IA5", 20105}, {"x-IA5-German", 20106},
    {"x-IA5-Swedish", 20107}, {"x-IA5-Norwegian", 20108}, {"us-ascii", 20127}, {"x-cp20261", 20261},
    {"x-cp20269", 20269}, {"IBM273", 20273}, {"IBM277", 20277}, {"IBM278", 20278}, {"IBM280", 20280},
    {"IBM284", 20284}, {"IBM285", 20285}, {"IBM290", 20290}, {"IBM297", 20297}, {"IBM420", 20420},
    {"IBM423", 20423}, {"IBM424", 20424}, {"x-EBCDIC-KoreanExtended", 20833}, {"IBM-Thai", 20838},
    {"koi8-r", 20866}, {"IBM871", 20871}, {"IBM880", 20880}, {"IBM905", 20905}, {"IBM00924", 20924},
    {"EUC-JP", 20932}, {"x-cp20936", 20936}, {"x-cp20949", 20949}, {"cp1025", 21025}, {"koi8-u", 21866},
    {"iso-8859-1", 28591}, {"iso-8859-2", 28592}, {"iso-8859-3", 28593}, {"iso-8859-4", 28594},
    {"iso-8859-5", 28595}, {"iso-8859-6", 28596}, {"iso-8859-7", 28597}, {"iso-8859-8", 28598},
    {"iso-8859-9", 28599}, {"iso-8859-13", 28603}, {"iso-8859-15", 28605}, {"x-Europa", 29001},
    {"iso-8859-8-i", 38598}, {"iso-2022-jp", 50220}, {"csISO2022JP", 50221}, {"iso-2022-jp", 50222},
    {"iso-2022-kr", 50225}, {"x-cp50227", 50227}, {"euc-jp", 51932}, {"EUC-CN", 51936}, {"euc-kr", 51949},
    {"hz-gb-2312", 52936}, {"GB18030", 54936}, {"x-iscii-de", 57002}, {"x-iscii-be", 57003},
    {"x-iscii-ta", 57004}, {"x-iscii-te", 57005}, {"x-iscii-as", 57006}, {"x-iscii-or", 57007},
    {"x-iscii-ka", 57008}, {"x-iscii-ma", 57009}, {"x-iscii-gu", 57010}, {"x-iscii-pa", 57011},
    {"utf-7", 65000}, {"utf-8", 65001},
};

constexpr uint32_t kDefaultCodePage = 1252;
uint32_t g_codePage = kDefaultCodePage;
// Points to a name inside kCodePages and so needs no freeing; null until a known charset is found.
const char *g_charsetName;

// The tag-name ring: four slots, the current one moves forward before a copy.
constexpr int kRingSlots = 4;
constexpr int kRingSlotSize = 1024;
struct TagRing {
    char slot[kRingSlots][kRingSlotSize];
    int current;
};
// Null outside a conversion; the tag-name functions check for that.
TagRing *g_ring;

// The chain of files a pass has open, outermost first.
constexpr int kMaxDepth = 8;
// Limits how many nested files one outermost pass may open in total. The depth limit alone would
// still allow a file with endless references side by side.
constexpr int kMaxNested = 256;
// Entries 0 to g_depth - 1 are the files now open.
char g_chain[kMaxDepth][CDS_NAME_SIZE + 8];
int g_depth;
int g_nestedInPass;

// The last page that failed, as the page loader asked for it, and its
// answer. After a failed page the loader reloads the page it showed before,
// which for a start page is the same one: it gets the same answer without the
// PLC being asked again. Any other page, or a new project, forgets it.
struct FailedPage {
    char name[CDS_NAME_SIZE + 8];
    // 0 means nothing failed, so a successful page can be stored here as well without ever being
    // answered from this record.
    int answer;
};
FailedPage g_failedPage;

// The result is terminated even when the source is cut: size 4 and "abcdef" give "abc". A null
// source gives an empty text, and a size of 0 leaves the destination alone.
void copyBounded(char *destination, size_t size, const char *source) {
    if (size == 0) return;
    size_t n = source != nullptr ? strnlen(source, size - 1) : 0;
    if (n > 0) std::memcpy(destination, source, n);
    destination[n] = '\0';
}

bool allocateBuffers() {
    p_elementType = static_cast<char *>(MU_alloc3(20));
    p_actualReferenceName = static_cast<char *>(MU_alloc3(CDS_NAME_SIZE));
    p_variableName = static_cast<char *>(MU_alloc3(CDS_NAME_SIZE));
    p_ExpressionName = static_cast<char *>(MU_alloc3(CDS_NAME_SIZE));
    p_CurrentContent = static_cast<char *>(MU_alloc3(CDS_CONTENT_SIZE));
    // The allocations are checked together at the end. After false some pointers may be set, and
    // the caller has to call clearBuffers.
    return CDS_initTagName() == 0 && p_elementType != nullptr && p_actualReferenceName != nullptr &&
           p_variableName != nullptr && p_ExpressionName != nullptr && p_CurrentContent != nullptr;
}

// Forgets the pointers without freeing; the memory returns with the next MU_freeAll3.
void clearBuffers() {
    p_elementType = p_actualReferenceName = p_variableName = p_ExpressionName = p_CurrentContent = nullptr;
    CDS_clearTagName();
}

// Replaces the last three characters (the extension) of a name.
void setExtension(char *name, const char *extension) {
    // Works in place because both extensions have three characters: "main.vad" becomes "main.xml".
    size_t n = std::strlen(name);
    if (n >= 3) std::memcpy(name + n - 3, extension, 3);
}

bool validUtf8(const unsigned char *s) {
    while (*s != 0) {
        // The lead byte tells how many continuation bytes follow. 0xC3 0xA9 passes with one, while
        // a Latin-1 0xE9 followed by 't' fails because 't' is no continuation byte.
        int extra = *s < 0x80 ? 0 : (*s & 0xE0) == 0xC0 ? 1 : (*s & 0xF0) == 0xE0 ? 2 : (*s & 0xF8) == 0xF0 ? 3 : -1;
        // 0xC0 and 0xC1 could start nothing but overlong forms of ASCII characters.
        if (extra < 0 || (extra == 1 && *s < 0xC2)) return false;
        ++s;
        // A text that ends inside a character stops here, as the NUL fails the test; the loop
        // cannot run past the end.
        for (int i = 0; i < extra; ++i, ++s)
            if ((*s & 0xC0) != 0x80) return false;
    }
    return true;
}

// Keeps a file from being opened again while it is still being parsed, directly or through other
// files, which would recurse without end. Case is ignored, so a different spelling does not get
// around it.
bool onChain(const char *name) {
    for (int i = 0; i < g_depth; ++i)
        if (strcasecmp(g_chain[i], name) == 0) return true;
    return false;
}

struct ModeCallbacks {
    UxmlTextFn open;
    UxmlTextFn content;
    UxmlTextFn close;
};

// The index is the mode given to CDS_ParseXML, whose range check of 0 to 4 has to follow any
// change in the number of rows.
const ModeCallbacks kModes[] = {
    {CODESYSCONV_openTag, CODESYSCONV_setTagContent, CODESYSCONV_closeTag},
    {CODESYSCSV_openTag, CODESYSCSV_setTagContent, CODESYSCSV_closeTag},
    {CODESYSINI_openTag, CODESYSINI_setTagContent, CODESYSINI_closeTag},
    {CDSGROUP_openTag, CDSGROUP_setTagContent, CDSGROUP_closeTag},
    {CDS_ALR_openTag, CDS_ALR_setContent, CDS_ALR_closeTag},
};

bool debugTrace() { return Pevrix.debug_level > 1; }

void traceFlagged(const char *text) {
    if ((debug_flags & 0x10000) != 0) log_append(0, text, nullptr);
}

// The language shown first: the stored choice when it is a language of the
// project, else the default.
void applyLanguageOnce() {
    if (myCodesys == nullptr || myCodesys->languageApplied != 0) return;
    // Set before the work, so one project record gets a single attempt even when no language is
    // found.
    myCodesys->languageApplied = 1;
    const char *stored = CO_readValPtr("LV_PERCO_19");
    const char *language = nullptr;
    if (stored != nullptr && CODESYSCSV_isLanguageName(stored) != 0) language = stored;
    if (language == nullptr) language = CODESYSCSV_getDefaultLanguageName();
    if (language == nullptr) return;
    char copy[CDS_NAME_SIZE];
    // The copy keeps the name valid for the index lookup, whatever the container write does to the
    // text it came from.
    copyBounded(copy, sizeof copy, language);
    err_skipMessages(1);
    HT_writeContainer("@LANGUAGE", copy);
    err_skipMessages(0);
    char index[16];
    std::snprintf(index, sizeof index, "%d", CODESYSCSV_getLanguageNumber(copy));
    HT_writeContainer("$BS12_tmpLanguageIndex", index);
}

// Ends a page conversion that failed: the part written goes.
int failPage(const char *vadName, const char *why) {
    err_append(0, why, vadName);
    // A leftover file would be taken for a finished page, because convertPage returns 0 as soon as
    // the page exists on the RAM disk.
    RA_fileDelete(vadName);
    clearBuffers();
    return -2;
}

} // namespace

// --- Records ------------------------------------------------------------------------

namespace {
// A request for 0 bytes shows where the next block would start. If that is 0x1004, a filler of 4
// bytes moves the record to 0x1008. This relies on the heap handing out memory in sequence and in
// steps of 4.
void *aligned(void *(*allocate)(size_t), size_t size) {
    void *at = allocate(0);
    if (at == nullptr || (reinterpret_cast<uintptr_t>(at) % 8 != 0 && allocate(4) == nullptr)) return nullptr;
    return allocate(size);
}
} // namespace

void *CDS_allocRecord2(size_t size) { return aligned(MU_alloc2, size); }
void *CDS_allocRecord3(size_t size) { return aligned(MU_alloc3, size); }

// Data and cell should come from the same heap: cells made here last as long as the project, those
// of CDS_listAdd3 go with the next MU_freeAll3.
uint32_t CDS_listAdd2(HC_ClientList *list, void *data) {
    return HC_ClientEntries_Add_ObjSonPtr(list, data, static_cast<HC_Cell *>(CDS_allocRecord2(sizeof(HC_Cell))));
}

uint32_t CDS_listAdd3(HC_ClientList *list, void *data) {
    return HC_ClientEntries_Add_ObjSonPtr(list, data, static_cast<HC_Cell *>(CDS_allocRecord3(sizeof(HC_Cell))));
}

// The copy lies in heap 2 and lives until that heap is released. Null comes back for a null text
// or when the heap has no room.
char *CDS_copy2(const char *text) {
    if (text == nullptr) return nullptr;
    size_t n = std::strlen(text);
    auto *copy = static_cast<char *>(MU_alloc2(n + 1));
    if (copy != nullptr) std::memcpy(copy, text, n + 1);
    return copy;
}

// --- State -----------------------------------------------------------------------

CodesysState *CDS_initCodesysStruct(void) {
    auto *state = static_cast<CodesysState *>(CDS_allocRecord2(sizeof(CodesysState)));
    if (state == nullptr) return nullptr;
    std::memset(state, 0, sizeof *state);
    // Has to follow the memset, since 0 would look like a client id.
    state->clientId = -1;
    for (UVector *v : {&state->alarms, &state->alarmClasses, &state->receipts}) {
        V_init(v);
        // The vectors grow in heap 2 like the record that holds them, so releasing that heap takes
        // both.
        V_setMemoryFun(v, CDS_allocRecord2, MU_free2);
    }
    myCodesys = state;
    g_failedPage = {};
    return state;
}

void CDS_clearAll(void) {
    if (Pevrix.codesysMode == 2 && Pevrix.debug_level > 1) log_append(0, "Clear code page code\n", nullptr);
    g_codePage = kDefaultCodePage;
    g_charsetName = nullptr;
    CODESYSCSV_clearLanguageList();
    // The record lies in heap 2, which clear-all releases next.
    myCodesys = nullptr;
    g_failedPage = {};
}

void CDS_setFlag(uint32_t bits) {
    if (myCodesys != nullptr) myCodesys->flags |= bits;
}

void CDS_clearFlag(uint32_t bits) {
    if (myCodesys != nullptr) myCodesys->flags &= ~bits;
}

// Returns the masked bits, not 1: mask 4 gives 4 when set. With several bits in the mask the
// result is nonzero as soon as one of them is set.
uint32_t CDS_isFlagEnabled(uint32_t mask) { return myCodesys != nullptr ? myCodesys->flags & mask : 0; }

// --- Code pages --------------------------------------------------------------------

uint32_t CDS_getCodePage(void) { return g_codePage; }
const char *CDS_getCharsetName(void) { return g_charsetName; }

// 0 means unknown, and rowName is then left untouched, so a caller has to give it a value
// beforehand.
uint32_t SBCS_lookupCodePage(const char *name, const char **rowName) {
    if (name == nullptr) return 0;
    for (const CodePageRow &row : kCodePages)
        if (strcasecmp(row.name, name) == 0) {
            if (rowName != nullptr) *rowName = row.name;
            return row.id;
        }
    return 0;
}

// Just the single-byte pages listed have a table. For others, such as 932 or 65001, the map is
// null and is passed on as such to the parser and the converter.
const int *SBCS_getCpMap(uint32_t codePage) {
    switch (codePage) {
    case 874: return kMap874;
    case 1250: return kMap1250;
    case 1251: return kMap1251;
    case 1252: return kMap1252;
    case 1253: return kMap1253;
    case 1254: return kMap1254;
    case 1255: return kMap1255;
    case 1256: return kMap1256;
    case 1257: return kMap1257;
    case 1258: return kMap1258;
    case 28595: return kMap28595;
    default: return nullptr;
    }
}

const int *CDS_getCurrentCpMap(void) { return SBCS_getCpMap(g_codePage); }
int CDS_isCodepageACP(void) { return g_codePage == 1252 ? 1 : 0; }

void CDS_checkCodePage(const char *charset) {
    log_append(0, " WebVisu Encoding '%s', ", charset != nullptr ? charset : "");
    const char *row = nullptr;
    // An unknown or null charset gives code page 0, for which there is no map, and not the default
    // 1252.
    g_codePage = SBCS_lookupCodePage(charset, &row);
    if (row != nullptr) g_charsetName = row;
    log_append_int(0, "code: %u\n", static_cast<int>(g_codePage));
}

int CDS_multibyteToUtf8(char *destination, const char *source, int destinationSize, const int *codePageMap) {
    if (destination == nullptr || source == nullptr || destinationSize <= 2) return 0;
    // While a file of a UTF-8 project is being parsed, text that already is valid UTF-8 is copied
    // unchanged. Outside a parse, or when a byte does not fit the encoding, the converter handles
    // it.
    if (g_codePage == 65001 && g_depth > 0 && validUtf8(reinterpret_cast<const unsigned char *>(source))) {
        size_t n = strnlen(source, static_cast<size_t>(destinationSize - 1));
        std::memcpy(destination, source, n);
        destination[n] = '\0';
        return static_cast<int>(n);
    }
    return CP_iconv_to_utf8(destination, source, destinationSize, codePageMap);
}

// --- Names ---------------------------------------------------------------------------

namespace {

// '?', '*' and '#' would make the file API ask the PLC for a page already
// converted, or cut the request path.
bool isPlainName(const char *name, size_t limit) {
    if (name[0] == '\0' || name[0] == '/' || name[0] == '\\') return false;
    // Looks at no more than limit + 1 characters, so even a very long name is refused without
    // being read to its end.
    if (strnlen(name, limit + 1) > limit) return false;
    // Refuses two dots anywhere, so "a..b" fails as well as a step to the parent folder.
    if (std::strstr(name, "..") != nullptr) return false;
    // Unsigned bytes keep characters above 0x7F from looking negative and falling under the
    // control-character test; they are allowed.
    for (const unsigned char *p = reinterpret_cast<const unsigned char *>(name); *p != 0; ++p)
        if (*p < 0x20 || *p == 0x7F || std::strchr("/\\?*#", *p) != nullptr) return false;
    return true;
}

// A name as it goes into a request path to the PLC: '%' and every byte
// outside printable ASCII go as escapes, so the PLC's decoding finds the
// file named. Blanks stay for the client, which sends them as '+' as the
// PLC's archive names have them (a '+' goes as it is). From the HMI folder
// the name is the file's own. False when it does not fit.
bool requestName(char *out, size_t size, const char *name) {
    if (Korvid_isRemoteFileServer() == 0) {
        if (std::strlen(name) >= size) return false;
        copyBounded(out, size, name);
        return true;
    }
    static const char kDigits[] = "0123456789abcdef";
    size_t used = 0;
    for (const unsigned char *p = reinterpret_cast<const unsigned char *>(name); *p != 0; ++p) {
        // "50%.xml" goes out as "50%25.xml" and a byte 0xE9 as "%e9". Escaping '%' itself keeps a
        // name that happens to contain "%41" from turning into another one.
        const bool escaped = *p == '%' || *p < 0x20 || *p > 0x7E;
        // One byte stays free for the NUL, so 260 bytes hold at most 259 characters. A name that
        // does not fit is refused, because a cut one would ask for another file.
        if (used + (escaped ? 3 : 1) >= size) return false;
        if (escaped) {
            out[used++] = '%';
            out[used++] = kDigits[*p >> 4];
            out[used++] = kDigits[*p & 15];
        } else {
            out[used++] = static_cast<char>(*p);
        }
    }
    out[used] = '\0';
    return true;
}

// Room for a request name: the client keeps 259 characters of a path.
constexpr size_t kRequestNameSize = 260;

// Deletes the RAM-disk copy of a fetched file under both its names.
void deleteFetched(const char *name) {
    // A file unpacked from its archive has its own name, while one fetched from the PLC has the
    // request name, so both are removed.
    RA_fileDelete(name);
    char wire[kRequestNameSize];
    if (requestName(wire, sizeof wire, name) && std::strcmp(wire, name) != 0) RA_fileDelete(wire);
}

} // namespace

int CDS_isSafeName(const char *name, int limit) {
    if (name == nullptr || limit < 0 || !isPlainName(name, static_cast<size_t>(limit))) return 0;
    // Whatever decodes the name on its way (the PLC's server decodes the
    // request path) must find it as plain.
    char decoded[CDS_NAME_SIZE + 8];
    // A cut copy would let the tail of the name go unchecked.
    if (std::strlen(name) >= sizeof decoded) return 0;
    copyBounded(decoded, sizeof decoded, name);
    // "a%2fb" passes the first check because '%' is allowed, but decodes to "a/b" and is refused
    // by the second.
    URL_decode(decoded);
    return isPlainName(decoded, static_cast<size_t>(limit)) ? 1 : 0;
}

// --- Parse pass --------------------------------------------------------------------------

int getChar(UxmlContext *context) { return Korvid_fileGetc(static_cast<int>(context->callerWords[0])); }

// Parses one file with the callbacks of the given mode. Callbacks may call it again for a
// referenced file, which g_chain and g_depth keep track of. 1 means refused or not opened; 0 means
// the file was opened, and says nothing about how the parse went.
int CDS_ParseXML(const char *name, int mode) {
    if (name == nullptr || mode < 0 || mode > 4) return 1;
    if (g_depth == 0) g_nestedInPass = 0;
    // The order counts: the nested counter moves after the other two tests have passed, and the
    // outermost file is not counted.
    const bool refused = onChain(name) || g_depth >= kMaxDepth || (g_depth > 0 && ++g_nestedInPass > kMaxNested);
    if (refused) {
        err_append(0, "CoDeSys: reference refused: %s\n", name);
        return 1;
    }
    // A file the RAM disk holds (unpacked from its zip, or fetched by an
    // outer pass under its request name) is read from there; any other
    // comes from the PLC.
    char wire[kRequestNameSize];
    if (!requestName(wire, sizeof wire, name)) return 1;
    int handle;
    if (RA_fileExists(name) != 0)
        handle = RA_fileOpen(name, "rb");
    else if (RA_fileExists(wire) != 0)
        handle = RA_fileOpen(wire, "rb");
    else
        handle = Korvid_fileOpen(wire, "r");
    // The PLC answered the file but the RAM disk could not hold it (a large
    // alarm configuration): it is read as it streams from the PLC.
    if (handle < 1 && Korvid_isRemoteFileServer() != 0 && g_http.status == 200) handle = Korvid_fileOpen(wire, "ru");
    if (handle < 1) return 1;
    if (mode == 0 || mode == 2 || mode == 4) CDS_EXPORT_addXMLNameToScadaXmlFile(name);
    // The name joins the chain once the file is open, so the early returns above have nothing to
    // undo. From here on there must be no return before g_depth goes down again.
    copyBounded(g_chain[g_depth], sizeof g_chain[0], name);
    ++g_depth;
    if (p_CurrentContent != nullptr) {
        // Each pass has its own context, so a nested parse leaves the state of the outer one
        // alone.
        auto *context = static_cast<UxmlContext *>(std::calloc(1, sizeof(UxmlContext)));
        if (context != nullptr) {
            UXML_init(context);
            // getChar takes the file handle from this word.
            context->callerWords[0] = handle;
            context->readByte = getChar;
            // Taken anew for each file, so a code page set while an earlier file was read applies
            // here.
            context->codePageMap = CDS_getCurrentCpMap();
            context->onOpenTag = kModes[mode].open;
            context->onContent = kModes[mode].content;
            context->onCloseTag = kModes[mode].close;
            // Nested passes share this buffer. A callback must be done with its content before it
            // opens another file, which overwrites it.
            context->contentBuffer = p_CurrentContent;
            context->contentSize = CDS_CONTENT_SIZE;
            // The writers' own pass state has to be ready before the first tag callback arrives.
            if (mode == 2) CODESYSINI_beginPass();
            if (mode == 4) CDS_ALR_beginPass();
            UXML_parseFile(context);
            if (mode == 4) CDS_ALR_endPass();
            std::free(context);
        }
    }
    --g_depth;
    Korvid_fileClose(handle);
    return 0;
}

// Unpacks a page's XML file from its archive on the PLC to the RAM disk. "Main Page.xml" is looked
// for in "main+page_xml.zip". A file already present counts as success without a request.
int CDS_getCompressedFile(const char *name) {
    if (name == nullptr) return 0;
    if (RA_fileExists(name) != 0) return 1;
    if (debugTrace()) log_append(0, "Get compressed file: %s\n", name);
    char archive[CDS_NAME_SIZE + 8];
    size_t n = std::strlen(name);
    // Four characters and a NUL are added below, so the name must leave room for them.
    if (n < 4 || n + 4 >= sizeof archive || strcasecmp(name + n - 4, ".xml") != 0) return 0;
    copyBounded(archive, sizeof archive, name);
    CDS_toLower(archive);
    archive[n - 4] = '_';
    std::memcpy(archive + n, ".zip", 5);
    for (char *p = archive; *p != '\0'; ++p)
        if (*p == ' ') *p = '+';
    char wire[kRequestNameSize];
    if (!requestName(wire, sizeof wire, archive)) return 0;
    const int handle = Korvid_fileOpen(wire, "rb");
    if (handle < 1) return 0;
    // The archive has to stay on the RAM disk after this close, because Decompress opens it there
    // by name.
    Korvid_fileCloseLetFileInCache(handle, 1, 0);
    char wanted[CDS_NAME_SIZE + 8];
    copyBounded(wanted, sizeof wanted, name);
    CDS_toLower(wanted);
    // The filter limits the unpacking to the one file wanted. It stays in force until cleared, so
    // it must be reset before another archive is unpacked.
    MINIUNZ_setEntryFilter(wanted);
    Decompress(wire, "", 0, 0, 1);
    MINIUNZ_setEntryFilter(nullptr);
    RA_fileDelete(wire);
    // The file itself decides about success; the result of Decompress is not looked at.
    return RA_fileExists(name) != 0 ? 1 : 0;
}

// --- Project pass -------------------------------------------------------------------------

void CDS_onLoadingHtml(void) {
    // Heap 3 is released before the buffers are taken from it. The other way round they would
    // point to freed memory.
    MU_freeAll3();
    allocateBuffers();
    if (CDS_ParseXML("visu_ini.xml", 2) != 0) err_append(0, "Error while parsing %s.\n", "visu_ini.xml");
    // CDS_ParseXML prefers a copy on the RAM disk, so a leftover one would hide a changed project
    // at the next load.
    RA_fileDelete("visu_ini.xml");
    // This pass runs for the export alone, and a missing alarm file is not reported.
    if (Pevrix.export_en != 0) CDS_ParseXML("alm_ini.xml", 4);
    clearBuffers();

    const char *forced = HT_readValPtrOrNull("FORCEDLOAD");
    // A parameter whose value is its own name counts as not set, like an empty one.
    if (forced == nullptr || std::strcmp(forced, "FORCEDLOAD") == 0 || forced[0] == '\0') return;
    // The value may be replaced while pages load: walk a copy.
    char list[1024];
    copyBounded(list, sizeof list, forced);
    // Holds back messages while pages are loaded in advance. It needs the matching call with 0
    // after the loop, and there is no return in between.
    err_skipMessages(1);
    // "a, b,,c" loads a.vad, b.vad and c.vad; an empty item is passed over. Each comma is
    // overwritten with a NUL, so the next item's address is worked out from the comma found
    // before.
    for (char *item = list; item != nullptr && *item != '\0';) {
        char *comma = std::strchr(item, ',');
        if (comma != nullptr) *comma = '\0';
        char page[64];
        copyBounded(page, sizeof page, item);
        str_trim(page);
        if (page[0] != '\0') {
            // 31 characters, the four of the extension and a NUL make 36 bytes, which leaves the
            // strcat below well inside page.
            if (CDS_isSafeName(page, 31) == 0) {
                err_append(0, "CoDeSys: page name refused: %s\n", item);
            } else {
                std::strcat(page, ".vad");
                if (VM_loadVadFile(page, 1, 0) == 0) {
                    PA_LoadLayerVadIfAny();
                    const int16_t objects = OB_HowManyObjects();
                    for (int16_t i = 0; i < objects; ++i) OB_SendMessage(i, 235, 0, 0);
                }
            }
        }
        item = comma != nullptr ? comma + 1 : nullptr;
    }
    err_skipMessages(0);
}

namespace {

// Turns a page's XML into a .vad file on the RAM disk: 0 when the page is there, 404 when the name
// is refused or the source is missing, -2 when memory or the writing fails. The name is rewritten
// in place, "Main" to "main.vad", so the caller's buffer needs room for the extension.
int convertPage(char *name) {
    size_t n = std::strlen(name);
    if (n < 4 || strcasecmp(name + n - 4, ".vad") != 0) {
        if (CDS_isSafeName(name, 244) == 0) {
            err_append(0, "CoDeSys: page name refused: %s\n", name);
            return 404;
        }
        std::memcpy(name + n, ".vad", 5);
    } else {
        char bare[CDS_NAME_SIZE + 8];
        copyBounded(bare, sizeof bare, name);
        bare[n - 4] = '\0';
        if (n - 4 > 244 || CDS_isSafeName(bare, 244) == 0) {
            err_append(0, "CoDeSys: page name refused: %s\n", name);
            return 404;
        }
    }
    CDS_toLower(name);
    // A page opened with jump parameters may come out differently each time, so its old conversion
    // is dropped. Otherwise a page already converted is used again.
    const char *jump = CO_readValPtr("$BS512_viewjumpparams");
    if (jump != nullptr && jump[0] != '\0')
        RA_fileDelete(name);
    else if (RA_fileExists(name) != 0)
        return 0;

    MU_freeAll3();
    // Nothing kept in heap 3 survives its release.
    CDS_initPlaceholderList();
    CDS_initEnumList();
    CDSGROUP_initGroupList();
    char vadName[CDS_NAME_SIZE + 8];
    copyBounded(vadName, sizeof vadName, name);
    char xmlName[CDS_NAME_SIZE + 8];
    copyBounded(xmlName, sizeof xmlName, name);
    setExtension(xmlName, "xml");
    if (Pevrix.debug_level >= 2) log_append(0, "Parse XML: %s\n", xmlName);
    // Measured after the release, so the log line at the end shows what this page alone used.
    const uint32_t freeBefore = MU_getFreeHeapSize(3);
    if (!allocateBuffers()) {
        clearBuffers();
        return -2;
    }
    // Flag 1 marks a project whose files are fetched as archives. The unpacked file then waits on
    // the RAM disk for both passes below.
    if (CDS_isFlagEnabled(1) != 0 && CDS_getCompressedFile(xmlName) == 0) {
        err_append(0, "Error while parsing CoDeSys file.\n  - Compressed file not found: %s\n", xmlName);
        clearBuffers();
        return 404;
    }
    traceFlagged(" o preparing for parsing...\n");
    CDS_initEnumList();
    CDSGROUP_initGroupList();
    traceFlagged(" o preparsing XML...\n");
    // The XML is read twice: this pass collects the groups, and the pass in mode 0 writes the page
    // with their help.
    if (CDS_ParseXML(xmlName, 3) != 0) {
        err_append(0, "Error while parsing CoDeSys file.\n  - File not found: %s\n", xmlName);
        clearBuffers();
        return 404;
    }
    CDSGROUP_finishGroupList();
    traceFlagged(" o generating CSV files...\n");
    CODESYSCSV_GenerateCSVFilesIfNeeded();
    traceFlagged(" o generating VAD file...\n");
    if (CODESYSCONV_begin(vadName) == 0) return failPage(vadName, "CoDeSys: page %s not begun\n");
    // Puts the group list back to its start, so that the second pass meets the groups from the
    // first one again.
    CDSGROUP_rewind();
    CDS_ParseXML(xmlName, 0);
    CODESYSCONV_end();
    // The result of the second parse is not checked; whether the page file exists decides.
    if (RA_fileExists(vadName) == 0) return failPage(vadName, "CoDeSys: page %s not written\n");
    CDS_EXPORT_flushTrendConfig();
    if (Pevrix.export_en != 0) LV_exportFile(vadName, vadName);
    // Not earlier, because the second pass reads this copy again.
    deleteFetched(xmlName);
    applyLanguageOnce();
    if (Pevrix.debug_level > 1)
        log_append_int(0, "  - Heap used: %d KB\n", static_cast<int>((freeBefore - MU_getFreeHeapSize(3)) / 1024));
    clearBuffers();
    return 0;
}

} // namespace

int CDS_onLoadingVad(char *name) {
    if (name == nullptr) return 404;
    // Compares the name as the loader gave it, before any rewriting.
    if (g_failedPage.answer != 0 && std::strcmp(name, g_failedPage.name) == 0) return g_failedPage.answer;
    FailedPage asked = {};
    // convertPage changes the name in place. Without this copy a failed "Main" would be remembered
    // as "main.vad" and not recognised when asked for again.
    copyBounded(asked.name, sizeof asked.name, name);
    asked.answer = convertPage(name);
    // Stored after success as well, where the answer 0 wipes out an older failure.
    g_failedPage = asked;
    return asked.answer;
}

void CDS_onEndParsingVad(void) {
    // The project-wide variables are ordered for the page itself and not again for each layer
    // loaded into it.
    if (loadingLayerVad == 0) CDS_addGlobalPPO();
}

void CDS_addGlobalPPO(void) {
    if (CDS_isFlagEnabled(2) != 0 && Pevrix.currentVisuPPO[0] != '\0') PPO_addToList(Pevrix.currentVisuPPO, nullptr);
    if (CDS_isFlagEnabled(4) != 0) Korvid_orderPPO("currentlanguage");
}

// Compares the download id in the PLC's project file with the one remembered. The first call just
// remembers the id and returns 0; a later call returns 1 once for each change.
int CDS_wasProjectUpdated(void) {
    if (myCodesys == nullptr) return 0;
    const int32_t exportSwitch = Pevrix.export_en;
    // Reading the file for this check must not set off an export. The former setting is put back
    // after the file is closed.
    Pevrix.export_en = 0;
    long long id = 0;
    const int handle = Korvid_fileOpen("visu_ini.xml", "ru");
    if (handle >= 1) {
        // Scan for the token as the file streams by.
        static const char kToken[] = "<download-id>";
        int matched = 0;
        int c;
        while ((c = Korvid_fileGetc(handle)) >= 0) {
            if (kToken[matched] == '\0') break;
            // Finds the token without buffering the file. A restart needs to consider just the
            // first character, since '<' occurs nowhere else in the token; a doubled '<' in front
            // of it still matches.
            matched = c == kToken[matched] ? matched + 1 : (c == kToken[0] ? 1 : 0);
            if (kToken[matched] == '\0') break;
        }
        if (kToken[matched] == '\0') {
            char digits[256];
            int used = 0;
            while (used < 255 && (c = Korvid_fileGetc(handle)) >= 0 && c != '<') digits[used++] = static_cast<char>(c);
            digits[used] = '\0';
            // The digits end at the next '<', at 255 characters or at the end of the file. Text
            // that is no number gives 0.
            id = std::strtoll(digits, nullptr, 10);
            // The id is kept in 32 bits: a larger one saturates.
            if (id > 0x7FFFFFFF) id = 0x7FFFFFFF;
            if (id < -0x7FFFFFFF) id = -0x7FFFFFFF;
        }
        Korvid_fileClose(handle);
    }
    Pevrix.export_en = exportSwitch;
    const auto value = static_cast<int32_t>(id);
    // 0 stands for no id remembered yet.
    if (myCodesys->downloadId == 0) {
        myCodesys->downloadId = value;
        return 0;
    }
    if (value == myCodesys->downloadId) return 0;
    myCodesys->downloadId = value;
    return 1;
}

// Reacts to two variables the project may use. A new "currentlanguage" such as "English" switches
// the texts to "english.csv", while for "currentclientid" the value itself is replaced by the
// client's id.
void CDS_updateGlobalPPO(const char *symbol, char *value) {
    if (symbol == nullptr || value == nullptr) return;
    if (CDS_isFlagEnabled(4) != 0 && strcasecmp(symbol, "currentlanguage") == 0) {
        char language[CDS_NAME_SIZE + 8];
        // The smaller limit leaves room for the ".csv" appended below.
        copyBounded(language, CDS_NAME_SIZE - 4, value);
        CDS_toLower(language);
        std::strcat(language, ".csv");
        err_skipMessages(1);
        HT_writeContainer("@LANGUAGE", language);
        err_skipMessages(0);
        const char *hidden = CO_readValPtr("$BS12_HideChangeLangDlg");
        // The language index is written here just when the change dialog is hidden, marked by the
        // text "1".
        if (hidden != nullptr && std::strcmp(hidden, "1") == 0) {
            char index[16];
            std::snprintf(index, sizeof index, "%d", CODESYSCSV_getLanguageNumber(language));
            HT_writeContainer("$BS12_tmpLanguageIndex", index);
        }
    }
    // Overwrites the caller's text in place and is told it has 256 bytes, so the buffer behind
    // value must be that large.
    if (CDS_isFlagEnabled(32) != 0 && strcasecmp(symbol, "currentclientid") == 0 && myCodesys != nullptr)
        std::snprintf(value, 256, "%d", static_cast<int>(myCodesys->clientId));
}

// --- Helpers -------------------------------------------------------------------------------

int CDS_initTagName(void) {
    g_ring = static_cast<TagRing *>(CDS_allocRecord3(sizeof(TagRing)));
    if (g_ring == nullptr) return -2;
    // Starting at the last slot makes the first CDS_addTagName write to slot 0.
    g_ring->current = 3;
    return 0;
}

void CDS_clearTagName(void) { g_ring = nullptr; }

void CDS_addTagName(const char *tag) {
    if (g_ring == nullptr) return;
    g_ring->current = (g_ring->current + 1) % kRingSlots;
    copyBounded(g_ring->slot[g_ring->current], kRingSlotSize, tag);
}

// Overwrites the newest name without moving the ring, so the older ones keep their places.
void CDS_replaceTagName(const char *tag) {
    if (g_ring != nullptr) copyBounded(g_ring->slot[g_ring->current], kRingSlotSize, tag);
}

// n counts back from the newest name: 0 is the current one and 3 the oldest, with values outside
// cut to that range.
const char *CDS_getTagName(int n) {
    if (g_ring == nullptr) return "";
    if (n < 0) n = 0;
    if (n > 3) n = 3;
    // Adding the slot count keeps the remainder from going negative. With current 1 and n 3 the
    // slot is (1 - 3 + 4) % 4, which is 2.
    return g_ring->slot[(g_ring->current - n + kRingSlots) % kRingSlots];
}

void CDS_setRedirectionFunctions(CdsRedirection *table, CdsTagFn open, CdsTagFn content, CdsTagFn close) {
    if (table == nullptr) return;
    table->open = open;
    table->content = content;
    table->close = close;
}

void CDS_resetRedirectionFunctions(CdsRedirection *table) { CDS_setRedirectionFunctions(table, nullptr, nullptr, nullptr); }

// Compares four characters without regard to case, so text after "true" does not matter.
int CDS_isTrue(const char *text) { return text != nullptr && strncasecmp(text, "true", 4) == 0 ? 1 : 0; }

// Accepts digits alone: an empty text, "-5" and "1.5" are no numbers here.
int CDS_isNumber(const char *text) {
    if (text == nullptr || text[0] == '\0') return 0;
    for (; *text != '\0'; ++text)
        if (*text < '0' || *text > '9') return 0;
    return 1;
}

int CDS_isStringFormat(const char *text) { return text != nullptr && std::strstr(text, "%s") != nullptr ? 1 : 0; }

// "1.500" becomes "1.5" and "2.000" becomes "2". A text without a point, such as "100", is left
// alone, as its zeros count.
void CDS_removeTrailingZeros(char *text) {
    if (text == nullptr || std::strchr(text, '.') == nullptr) return;
    size_t length = std::strlen(text);
    while (length > 0 && text[length - 1] == '0') text[--length] = '\0';
    if (length > 0 && text[length - 1] == '.') text[length - 1] = '\0';
}

// Takes the n-th quoted text of the tag, counted from 1, without looking at attribute names: for
// x="1" y="22" and n 2 it gives 22. The caller must therefore know the order of the attributes.
// With fewer quoted texts the output is empty.
void CDS_getAttribute(int n, const char *tag, char *output, int size) {
    if (output == nullptr || size < 1) return;
    output[0] = '\0';
    if (n < 1 || size < 2 || tag == nullptr) return;
    const char *p = tag;
    for (int i = 1;; ++i) {
        const char *open = std::strchr(p, '"');
        if (open == nullptr) return;
        const char *close = std::strchr(open + 1, '"');
        if (close == nullptr) return;
        if (i == n) {
            size_t length = static_cast<size_t>(close - open - 1);
            // A value too long for the output is cut and still terminated.
            if (length > static_cast<size_t>(size - 1)) length = static_cast<size_t>(size - 1);
            std::memcpy(output, open + 1, length);
            output[length] = '\0';
            return;
        }
        // Going on behind the closing quote keeps the quotes in pairs; otherwise the text between
        // two attributes would count as a value.
        p = close + 1;
    }
}

// The longest word needs 7 bytes with its NUL, which the 8 bytes in CDS_TCRStringByType cover. An
// unknown type gives an empty text.
void CDS_TCRFormatByType(char *buffer, int type) {
    const char *word = "";
    if ((type >= 0 && type <= 3) || (type >= 14 && type <= 16)) word = "int";
    else if (type == 4 || type == 5 || type == 7 || (type >= 17 && type <= 20)) word = "long";
    else if (type == 6) word = "float";
    else if (type == 8) word = "string";
    std::strcpy(buffer, word);
}

// Builds lower limit, upper limit and format, each followed by a semicolon: type 2 gives
// "0;255;int; ". The buffer must hold 64 bytes.
void CDS_TCRStringByType(char *buffer, int type, int size) {
    const char *range = nullptr;
    switch (type) {
    case 0: range = "0;1;"; break;
    case 1: range = "-32768;32767;"; break;
    case 2:
    case 15: range = "0;255;"; break;
    case 3:
    case 16: range = "0;65535;"; break;
    case 4: range = "-2147483648;2147483647;"; break;
    case 5:
    case 7:
    case 17:
    case 18:
    case 19:
    case 20: range = "0;4294967295;"; break;
    case 6: range = " ; ;"; break;
    case 14: range = "-128;127;"; break;
    // For strings the upper limit is the longest text, one less than the size because of the
    // terminator: size 81 gives "0;80;String; ".
    case 8: std::snprintf(buffer, 64, "0;%d;String; ", size - 1); return;
    default: std::strcpy(buffer, " ; ; ; "); return;
    }
    char format[8];
    CDS_TCRFormatByType(format, type);
    std::snprintf(buffer, 64, "%s%s; ", range, format);
}

// The description holds up to four numbers separated by commas, of which the third is the size and
// the fourth the type. "3,0,81,8" is a string of size 81 and gives "0;80;String; ". Missing
// numbers stay 0, so an empty or null description counts as type 0 and gives "0;1;int; ".
void CDS_VariableFormat(char *buffer, const char *description) {
    int numbers[4] = {0, 0, 0, 0};
    const char *p = description != nullptr ? description : "";
    for (int i = 0; i < 4; ++i) {
        numbers[i] = std::atoi(p);
        const char *comma = std::strchr(p, ',');
        if (comma == nullptr) break;
        p = comma + 1;
    }
    CDS_TCRStringByType(buffer, numbers[3], numbers[2]);
}
