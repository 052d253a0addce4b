/*
 * Holds the web editor's state and serves the browser's reads and writes of it by name. DS_readVal
 * and DS_writeVal first ask the two tables kVariables and kCommands, then a cache of names whose
 * cells lie in heap 2. Commands change the loaded page through the selected object and its
 * published slots DS_configDlgInfo. Walking the page moves that selection, so functions that do it
 * remember DS_obj and select it again. Tag lists, project list and project record are fixed-size
 * tables filled from files and from the pages. DS_Initialize must have finished before DS_readVal
 * and DS_writeVal answer.
 */
#include "editor/webeditor/webeditor_dataserv.h"

#include "common/services.h"
#include "common/stringcmp.h"
#include "editor/base/extract_archive.h"
#include "editor/base/logger.h"
#include "editor/base/lvfiles.h"
#include "editor/base/lvsystem.h"
#include "editor/base/main.h"
#include "editor/base/mutil.h"
#include "editor/base/ramdisk.h"
#include "editor/graphics/fvtext.h"
#include "editor/graphics/polygon.h"
#include "editor/runtime/codesysteqwriter.h"
#include "editor/runtime/object.h"
#include "editor/runtime/tcrif.h"
#include "editor/runtime/viewmanager.h"
#include "editor/webeditor/webeditor_buildcmds.h"
#include "editor/webeditor/webeditor_prjcmds.h"
#include "editor/webeditor/webeditor_vm.h"
#include "editor/webeditor/webeditorprjcfgparser.h"
#include "editor/webeditor/webeditorprjlistparser.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <strings.h>
#include <sys/stat.h>
#include <unordered_map>

// Set as the last step of DS_Initialize and tested by DS_readVal and DS_writeVal, which return 0
// while it is 0. Being atomic, it may be tested on one thread while another starts the server up.
std::atomic<int> IS_DS_Initialized{0};

// --- The editor's state values ----------------------------------------------------------
int32_t setGrid = 10;
int32_t PROPERTYPANE_WIDTH = 174;
int32_t USABLE_SCREEN_HEIGHT = 580;
int32_t SCREEN_WIDTH = 1024;
int32_t SCREEN_HEIGHT = 768;
int32_t PRG_EditorInProgrammingMode = 1;
char tcrDriverPrefix[16] = "PLC0:";
int32_t openConfigDlg = -1;
char selectDragMode[32] = "0";
char displaySize[32] = "70";
char wizardStyle[32] = "glossy";
char navigationStyle[32] = "left";
char multiLang[32] = "0";
int32_t inhibitDragMode;
char loadCatalog[256];
char addPainter[256];
int32_t makeConnection;
int32_t connection_x;
int32_t connection_y;
int32_t dragActive;
int32_t oldX;
int32_t oldY;
char genForegroundName[40];
char genBackgroundName[40];
char newViewName[256];
char newProjectName[256];

WebEditorPrjEntry webEditorPrjList[WEBEDITOR_MAX_PROJECTS];
int32_t numberOfProjects;
// -1 while no project is open; code that indexes webEditorPrjList with it tests projectOpen first.
int32_t currentPrjIndex = -1;
WebEditorPrjCfg currentWebEditorPrjCfg;
char webeditorGenerateHtmlFileName[40];

// Column 0 holds the keys, columns 1 to 4 the texts of lang1.csv to lang4.csv. Row 0 is the
// heading line, so real tags start at row 1. The browser counts rows from 1: its lang2[5] is
// lang[2][4] here.
char lang[5][WEBEDITOR_MAX_HTML_TAGS][WEBEDITOR_TAG_SIZE];
int32_t nrOfHTMLTags;
WebEditorPpoTag ppoList[WEBEDITOR_MAX_PPO_TAGS];
int32_t nrOfPPOTags;
WebEditorCoTag coList[WEBEDITOR_MAX_CO_TAGS];
int32_t nrOfCOTags;
char graphicFileList[WEBEDITOR_MAX_GRAPHIC_FILES][256];
int32_t nrOfGraphicFiles;

// vAllVarList gets the whole variable list, vVarListFilter the names that pass a filter.
// varListInUse picks between them by whether the project's varFilter is empty.
std::vector<std::string> vAllVarList;
std::vector<std::string> vVarListFilter;

namespace {

constexpr int kValueSize = 256;
constexpr int kLineSize = 2920;
constexpr int kPathSize = 260;
constexpr char kInitFile[] = "init_ppo.ini";
constexpr char kVarListFile[] = "Varlist.csv";

// --- The cache ------------------------------------------------------------------------------
// A cell in heap 2: the value, then the name. The index beside it finds
// the first cell of a name in any case; the cells themselves go when heap 2
// is rewound.
constexpr size_t kNameAt = kValueSize;

// The pointers lead into heap 2 and own nothing. When that heap is rewound the index must be
// emptied too (DS_Reset), or it would hand out cells that other data has overwritten.
std::unordered_map<std::string, unsigned char *> g_index;
// The cells of names that are not the editor's own, which the cap counts.
size_t g_foreignCells = 0;
// Lets the first caller alone run the start-up. A second call returns at once, even while the
// first is still busy, so IS_DS_Initialized is the sign that the work is done.
std::atomic<bool> g_initStarted{false};

// Names the cache takes from writes and init_ppo.ini. It also never takes
// the last quarter of heap 2, which the editor's own values (containers, the
// PPO list, its own cached names) need: a name beyond either is refused.
constexpr size_t kCacheNames = 5000;

// Set by a command that refused its name or value (after its error line).
bool g_commandRefused;

char *valueOf(unsigned char *cell) { return reinterpret_cast<char *>(cell); }

// Folds the letters A to Z only; other bytes stay as they are. addCell and lookup must build their
// keys with the same function, or a name written as "Speed" would not be found as "speed".
std::string folded(const char *name) {
    std::string key = name;
    for (char &c : key)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return key;
}

unsigned char *lookup(const char *name) {
    const auto found = g_index.find(folded(name));
    return found != g_index.end() ? found->second : nullptr;
}

// The value as traces show it: masked for a password source and for a name
// that may hold a password.
const char *tracedValue(const char *name, const char *value) {
    const bool secret = TCR_isValueMasked() != 0 || std::strstr(folded(name).c_str(), "password") != nullptr;
    return secret ? "****" : value;
}

// --- Name checks -------------------------------------------------------------------------------
bool hasClimb(const char *name) {
    // Goes through the name segment by segment between the slashes. Just a whole segment ".."
    // counts: "a/../b" climbs, while "a..b" and "a/..." do not. The last segment has no slash
    // after it and ends the loop with a null pointer.
    for (const char *segment = name; segment != nullptr;) {
        const char *slash = std::strchr(segment, '/');
        const size_t length = slash != nullptr ? static_cast<size_t>(slash - segment) : std::strlen(segment);
        if (length == 2 && segment[0] == '.' && segment[1] == '.') return true;
        segment = slash != nullptr ? slash + 1 : nullptr;
    }
    return false;
}

// A name below its folder: relative, '/' as the only separator, no "..".
bool isRelativeName(const char *name) {
    return name[0] != '/' && std::strchr(name, '\\') == nullptr && !hasClimb(name);
}

// folder/name into out (260 bytes); false when it would be cut.
bool joinPath(char *out, const char *folder, const char *name) {
    return Korvid_makePathSimple(out, kPathSize, folder, name, "") != 0;
}

// The working path of a name given to a helper; false with the helper's
// error line for a name that is not relative.
bool checkedPath(char *out, const char *folder, const char *name, const char *function) {
    // Tested before the path is joined, since afterwards the folder in front would hide a leading
    // '/'. The function name goes into the format while the file name stays its argument, so a '%'
    // in the name is printed as it is.
    if (!isRelativeName(name)) {
        err_append(0, (std::string(function) + " ERROR invalid file name [%s] \n").c_str(), name);
        return false;
    }
    return joinPath(out, folder, name);
}

bool opens(const char *path, bool hmi = false) {
    FILE *file = hmi ? HMI_FOPEN(path, "rb") : APP_FOPEN(path, "rb");
    if (file == nullptr) return false;
    std::fclose(file);
    return true;
}

bool debugAbove(int level) { return Pevrix.debug_level > level; }

bool projectOpen(void) { return currentPrjIndex >= 0 && currentPrjIndex < numberOfProjects; }

const char *projectName(void) { return webEditorPrjList[currentPrjIndex].name; }

// {working}/{project}{suffix}; false when it does not fit.
bool projectFilePath(char *out, const char *suffix) {
    char name[kPathSize];
    const int n = std::snprintf(name, sizeof name, "%s%s", projectName(), suffix);
    if (n < 0 || n >= static_cast<int>(sizeof name)) return false;
    return joinPath(out, Pevrix.webeditor_workingrelpath, name);
}

// The copy of a file of one folder to another below the application
// folder, with the caller's messages.
struct CopyRoad {
    const char *function;
    const char *sourceFolder;
    const char *targetFolder;
    const char *sourceMissing; // the folder's name in "file not found in ... dir"
};

// The result is 0 on each path, whether a copy was made or not; success and failure show in the
// log and in the lines of DS_commandFailed. With overwrite 0 an existing target is kept, which is
// how a project's own edited copy survives a later call.
int copyBetween(const CopyRoad &road, const char *source, const char *target, int overwrite) {
    if (source == nullptr || target == nullptr || source[0] == '\0' || target[0] == '\0') return 0;
    char from[kPathSize];
    char to[kPathSize];
    if (!checkedPath(from, road.sourceFolder, source, road.function) ||
        !checkedPath(to, road.targetFolder, target, road.function))
        return 0;
    const std::string f = road.function;
    if (overwrite == 0 && opens(to)) {
        if (debugAbove(1))
            log_append(0, (f + " file yet in working dir [%s] so no copy made \n").c_str(), target);
        return 0;
    }
    if (!opens(from)) {
        DS_commandFailed((f + " ERROR file not found in " + road.sourceMissing + " dir [%s] \n").c_str(), source);
        return 0;
    }
    if (Korvid_copyFile(from, to) == 0) {
        DS_commandFailed((f + " ERROR during copyFile for [%s] \n").c_str(), source);
        return 0;
    }
    if (debugAbove(1)) log_append(0, (f + " made for [%s] \n").c_str(), source);
    return 0;
}

// A name that the list takes: refused ones get the function's error line.
bool acceptedName(const char *name, const char *function) {
    if (DS_isProjectFileName(name)) return true;
    err_append(0, (std::string(function) + " refused name [%s]\n").c_str(), name);
    return false;
}

void clearText(char *text) { text[0] = '\0'; }

} // namespace

// --- The data server ------------------------------------------------------------------------
void SYNC_DS_INIT(void) {}
void SYNC_DS_CRITICAL_ENTER(void) {}
void SYNC_DS_CRITICAL_EXIT(void) {}

namespace {

// A new cell; a name of the editor's own (own) may use all of heap 2.
int addCell(const char *name, const char *value, bool own) {
    // A cell is 256 value bytes, the name and its end: "abc" takes 260. For a name from outside, a
    // quarter of heap 2 must stay free beyond that; with a heap of 400000 bytes it is refused once
    // the cell would leave less than about 100000.
    const size_t size = kNameAt + std::strlen(name) + 1;
    const size_t reserve = own ? 0 : MU_getHeapSize(2) / 4;
    if (!own && g_foreignCells >= kCacheNames) {
        err_append(0, "Data server: the cache is full, no room for \"%s\"!\n", name);
        return 0;
    }
    unsigned char *cell =
        size + 4 + reserve <= MU_getFreeHeapSize(2) ? static_cast<unsigned char *>(MU_alloc2(size)) : nullptr;
    if (cell == nullptr) {
        err_append(0, "Data server: no room for \"%s\" in heap 2!\n", name);
        return 0;
    }
    std::memcpy(cell + kNameAt, name, size - kNameAt);
    safe_strncpy(valueOf(cell), value, kValueSize);
    // emplace does not replace an entry. DS_PPO_CACHE_addPPO makes a cell without looking for an
    // old one, so with "A=1" and later "A=2" in the start-up file, reads of A give 1; the second
    // cell still takes heap and counts towards the cap.
    g_index.emplace(folded(name), cell); // the first cell of a name answers
    if (!own) ++g_foreignCells;
    if (debugAbove(1)) {
        log_append(0, "Add PPO \"%s\" = ", name);
        log_append(0, "\"%s\"\n", tracedValue(name, valueOf(cell)));
    }
    return 1;
}

int writeCell(const char *name, const char *value, bool own) {
    // A name that is already held is overwritten in its cell: the caps are not asked, and pointers
    // got from DS_PPO_CACHE_getValuePtr see the new value. Reserve and count matter just for a new
    // name.
    char *held = DS_PPO_CACHE_getValuePtr(name);
    if (held == nullptr) return addCell(name, value, own);
    safe_strncpy(held, value, kValueSize);
    return 1;
}

} // namespace

int DS_PPO_CACHE_addPPO(const char *name, const char *value) { return addCell(name, value, false); }

char *DS_PPO_CACHE_getValuePtr(const char *name) {
    if (name == nullptr) return nullptr;
    unsigned char *cell = lookup(name);
    return cell != nullptr ? valueOf(cell) : nullptr;
}

// buffer must hold 256 bytes. An unknown name reads as "0" and still gives 1, so through
// DS_readVal a name that nobody knows cannot be told from one that holds "0".
int DS_PPO_CACHE_readVal(const char *name, char *buffer) {
    const char *value = DS_PPO_CACHE_getValuePtr(name);
    safe_strncpy(buffer, value != nullptr ? value : "0", kValueSize);
    return 1;
}

int DS_PPO_CACHE_writeVal(const char *name, const char *value) { return writeCell(name, value, false); }
int DS_PPO_CACHE_writeOwnVal(const char *name, const char *value) { return writeCell(name, value, true); }

namespace {

// The lines of a file of the application folder with the byte-order rules
// of the editor's list files: a UTF-8 mark before the first non-empty line
// is dropped, a UTF-16 mark there stops the reading (false) with the error
// line; '#' lines and empty ones are passed over.
template <typename Take>
bool forEachLine(FILE *file, char *line, int size, const char *utf16Error, const char *errorArgument, Take take) {
    // Goes off at the first line with content, even a comment, so a mark further down is left in
    // its line. eof is looked at after a line has been used: a last line without a line break
    // still counts.
    bool first = true;
    uint32_t eof = 0;
    while (eof == 0) {
        const int length = freadln(line, size, file, &eof);
        if (length == 0) continue;
        char *text = line;
        if (first) {
            first = false;
            const auto *b = reinterpret_cast<const unsigned char *>(line);
            if ((b[0] == 0xFF && b[1] == 0xFE) || (b[0] == 0xFE && b[1] == 0xFF)) {
                err_append(0, utf16Error, errorArgument);
                return false;
            }
            if (b[0] == 0xEF && b[1] == 0xBB && b[2] == 0xBF) text += 3;
        }
        if (text[0] == '#' || text[0] == '\0') continue;
        // take returns false to stop early; the result is still true, because false is kept for
        // the UTF-16 refusal.
        if (!take(text)) break;
    }
    return true;
}

} // namespace

// Each line splits at its first '=': "A=b=c" gives the name A with the value "b=c", and blanks are
// kept. A line without '=' is skipped, while a name the cache refuses ends the reading of the
// file. The result is 0 in all cases; the number of entries goes to the log.
int DS_InitPPOfromFiles(const char *fileName) {
    if (fileName == nullptr) return 0;
    FILE *file = APP_FOPEN(fileName, "r");
    if (file == nullptr) return 0;
    log_append(0, "Initialize PPO from file %s\n", fileName);
    static char line[kLineSize];
    int entries = 0;
    forEachLine(file, line, sizeof line, "UTF16 encoding not supported!\n %s", fileName, [&](char *text) {
        char *equals = std::strchr(text, '=');
        if (equals == nullptr) return true;
        *equals = '\0';
        if (DS_PPO_CACHE_addPPO(text, equals + 1) == 0) return false;
        ++entries;
        return true;
    });
    std::fclose(file);
    log_append_int(0, "Number of PPOs: %d\n", entries);
    return 0;
}

// The order matters. DS_Reset empties the cache index, so init_ppo.ini is read after it, or its
// names would be lost again. IS_DS_Initialized comes last: until then DS_readVal and DS_writeVal
// turn callers away, so they do not meet half-filled tables.
void DS_Initialize(void) {
    if (g_initStarted.exchange(true)) return;
    SYNC_DS_INIT();
    initOnBootWebHMIEditor();
    DS_Reset();
    DS_showCommandStatus();
    DS_InitPPOfromFiles(kInitFile);
    IS_DS_Initialized = 1;
}

void DS_UnInit(void) { IS_DS_Initialized = 0; }

// The editor's table answers first and the cache second, so a cached name cannot hide an editor
// variable. As the cache answers an unknown name with "0", a result of 0 here means a null
// argument or a server not yet started. buffer must hold 256 bytes.
int DS_readVal(const char *name, char *buffer) {
    if (buffer == nullptr) return 0;
    buffer[0] = '\0';
    if (name == nullptr || IS_DS_Initialized.load() == 0) return 0;
    SYNC_DS_CRITICAL_ENTER();
    int answered = DS_readValWebPLC(name, buffer);
    if (answered == 0) answered = DS_PPO_CACHE_readVal(name, buffer);
    SYNC_DS_CRITICAL_EXIT();
    return answered;
}

// Two buffers take turns, so two results can be used side by side in one expression; the third
// call overwrites the first. They are shared by all callers, threads included.
char *DS_readValPtr(const char *name) {
    static char buffers[2][kValueSize];
    static int idx;
    char *buffer = buffers[idx];
    idx ^= 1;
    return DS_readVal(name, buffer) == 1 ? buffer : nullptr;
}

// handled is 1 for an editor command that ran, -1 for one that refused its value, and 0 for a name
// the command table does not know. Just the 0 goes on to the cache: a refused command gives 0 to
// the caller and leaves no cached value behind.
int DS_writeVal(const char *name, const char *value) {
    if (name == nullptr || value == nullptr || IS_DS_Initialized.load() == 0) return 0;
    SYNC_DS_CRITICAL_ENTER();
    int handled = DS_writeValWebPLC(name, value);
    if (handled == 0) handled = DS_PPO_CACHE_writeVal(name, value);
    SYNC_DS_CRITICAL_EXIT();
    return handled > 0 ? 1 : 0;
}

void DS_Reset(void) {
    g_index.clear();
    g_foreignCells = 0;
}

void DS_Refresh(void) {}

int DS_CheckPassword(const char *) { return 0; }

void DS_test(void) {}

// --- The variable list ----------------------------------------------------------------------
int DS_compareString(const char *a, const char *b, int descending) {
    return descending == 0 ? str_isGreater(a, b) : str_isLesser(a, b);
}

// Returns 1 when the order changed, and 0 when the list was already sorted, shorter than two names
// or null.
int DS_sortVarList(std::vector<std::string> *list, int descending) {
    if (list == nullptr || list->size() < 2) return 0;
    // Out of order where a neighbour pair would be exchanged; the stable
    // sort then gives the order of exchanging neighbours until none is.
    bool exchanged = false;
    for (size_t i = 1; i < list->size() && !exchanged; ++i)
        exchanged = DS_compareString((*list)[i - 1].c_str(), (*list)[i].c_str(), descending) != 0;
    if (!exchanged) return 0;
    std::stable_sort(list->begin(), list->end(), [descending](const std::string &a, const std::string &b) {
        // The arguments are swapped: in ascending order a goes before b when b compares as
        // greater. Names that compare equal give false both ways, which std::stable_sort needs and
        // which keeps them in their old order.
        return DS_compareString(b.c_str(), a.c_str(), descending) != 0;
    });
    return 1;
}

namespace {

bool containsFolded(const std::string &name, const std::string &filter) {
    return folded(name.c_str()).find(folded(filter.c_str())) != std::string::npos;
}

} // namespace

// A null filter loads all names into vAllVarList and clears the project's filter; other text fills
// vVarListFilter with the names that contain it in any case. The line "Motor1;BOOL" gives Motor1,
// which passes the filter "mot". The match uses the filter as cut to varFilter's size. The list is
// emptied before the file is opened, so a missing file leaves it empty.
int readVarList(const char *filter) {
    WebEditorPrjCfg &cfg = currentWebEditorPrjCfg;
    if (filter == nullptr)
        clearText(cfg.varFilter);
    else
        safe_strncpy(cfg.varFilter, filter, sizeof cfg.varFilter);
    std::vector<std::string> &list = filter == nullptr ? vAllVarList : vVarListFilter;
    const std::string wanted = cfg.varFilter;
    list.clear();
    FILE *file = APP_FOPEN(kVarListFile, "r");
    if (file == nullptr) return 0;
    log_append(0, "Parse Varlist from file Varlist.csv\n", nullptr);
    char line[256];
    forEachLine(file, line, sizeof line,
                "Parse Varlist from file Varlist.csv ERROR UTF16 encoding not supported!\n ", nullptr,
                [&](char *text) {
                    char *semicolon = std::strchr(text, ';');
                    if (semicolon == nullptr) return true;
                    *semicolon = '\0';
                    if (filter == nullptr || containsFolded(text, wanted)) list.emplace_back(text);
                    return true;
                });
    log_append_int(0, "Number of Variables: %d\n", static_cast<int>(list.size()));
    std::fclose(file);
    DS_sortVarList(&list, 0);
    return 0;
}

void openHttp(void) {
    char path[kPathSize];
    if (joinPath(path, Pevrix.webeditor_installrelwebpath, "PPOCfgDlghttp.vad")) VM_loadVadFile(path, 0, 0);
    readVarList(nullptr);
}

// --- Tag lists --------------------------------------------------------------------------------
void DS_resetTagLists(void) {
    std::memset(lang, 0, sizeof lang);
    // Row 0 is the heading, "LANG_SYMB;EN" in a file saved from these start values, and
    // nrOfHTMLTags starts at 1 to count it.
    safe_strncpy(lang[0][0], "LANG_SYMB", WEBEDITOR_TAG_SIZE);
    for (int language = 1; language <= 4; ++language) safe_strncpy(lang[language][0], "EN", WEBEDITOR_TAG_SIZE);
    nrOfHTMLTags = 1;
    std::memset(ppoList, 0, sizeof ppoList);
    nrOfPPOTags = 0;
    std::memset(coList, 0, sizeof coList);
    nrOfCOTags = 0;
    std::memset(graphicFileList, 0, sizeof graphicFileList);
    nrOfGraphicFiles = 0;
}

// --- Projects ----------------------------------------------------------------------------------
bool DS_isProjectFileName(const char *name) {
    // A name passes with letters, digits, '_', '-' and '.', no '.' in front, and a length that
    // leaves room for the end in a project entry's name field. As '/' is refused, the name stays
    // inside the folder it is joined to.
    if (name == nullptr || name[0] == '\0' || name[0] == '.') return false;
    size_t length = 0;
    for (const char *p = name; *p != '\0'; ++p, ++length) {
        const char c = *p;
        const bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                             c == '_' || c == '-' || c == '.';
        if (!allowed || length >= sizeof webEditorPrjList[0].name - 1) return false;
    }
    return true;
}

// Returns the number of projects after the call in each case, also when the name is refused,
// listed already or the table is full; a caller learns of an addition by comparing the count.
int addPrjToWebEditorPrjList(const char *name, const char *descriptor) {
    if (name == nullptr || name[0] == '\0' || !acceptedName(name, "addPrjToWebEditorPrjList"))
        return numberOfProjects;
    for (int i = 0; i < numberOfProjects; ++i) {
        if (std::strcmp(webEditorPrjList[i].name, name) == 0) {
            if (debugAbove(1))
                log_append(0, "addPrjToWebEditorPrjList not made since prjName yet in list for [%s]\n", name);
            return numberOfProjects;
        }
    }
    if (numberOfProjects >= WEBEDITOR_MAX_PROJECTS) {
        if (debugAbove(1))
            log_append(0, "addPrjToWebEditorPrjList not made since Max Nbr of Prj yet reached for [%s]\n", name);
        return numberOfProjects;
    }
    WebEditorPrjEntry &entry = webEditorPrjList[numberOfProjects];
    safe_strncpy(entry.name, name, sizeof entry.name);
    safe_strncpy(entry.descriptor, descriptor != nullptr ? descriptor : "", sizeof entry.descriptor);
    return ++numberOfProjects;
}

// Works on the record it is given, so a record other than the current one can be filled with the
// same tests. record must not be null; the result is the record's number of views, unchanged when
// nothing was added.
int DS_addFileToPrjCfg(WebEditorPrjCfg *record, const char *name) {
    WebEditorPrjCfg &cfg = *record;
    if (name == nullptr || name[0] == '\0' || !acceptedName(name, "addFileToWebEditorPrjFilesList"))
        return cfg.nrOfFiles;
    for (int i = 0; i < cfg.nrOfFiles; ++i) {
        if (std::strcmp(cfg.files[i], name) == 0) {
            if (debugAbove(1))
                log_append(0, "addFileToWebEditorPrjFilesList not made since file yet in list for [%s]\n", name);
            return cfg.nrOfFiles;
        }
    }
    if (cfg.nrOfFiles >= WEBEDITOR_MAX_FILES) {
        if (debugAbove(1))
            log_append(0, "addFileToWebEditorPrjFilesList not made since Max Nbr of files yet reached for [%s]\n",
                       name);
        return cfg.nrOfFiles;
    }
    safe_strncpy(cfg.files[cfg.nrOfFiles], name, sizeof cfg.files[0]);
    return ++cfg.nrOfFiles;
}

int addFileToWebEditorPrjFilesList(const char *name) { return DS_addFileToPrjCfg(&currentWebEditorPrjCfg, name); }

int clearWebEditorPrjCfg(void) {
    WebEditorPrjCfg &cfg = currentWebEditorPrjCfg;
    std::memset(&cfg, 0, sizeof cfg);
    cfg.bgRed = cfg.bgGreen = cfg.bgBlue = 255;
    // With the start values this is 1024 - 174 = 850, the screen without the property pane. The
    // rest of the record is zero except for the values set here, and -1 says that no view is open.
    cfg.prjw = SCREEN_WIDTH - PROPERTYPANE_WIDTH;
    cfg.prjh = USABLE_SCREEN_HEIGHT;
    cfg.period = 300;
    cfg.currentViewIndex = -1;
    cfg.scada.version = 1;
    cfg.scada.logger_period_10ms = 50;
    return 0;
}

int webeditor_CopyInstallToWorkingFile(const char *source, const char *target, int overwrite) {
    static const CopyRoad road{"webeditor_CopyInstallToWorkingFile", Pevrix.webeditor_installrelpath,
                               Pevrix.webeditor_workingrelpath, "install"};
    return copyBetween(road, source, target, overwrite);
}

int webeditor_CopyWorkingFileToHMIRootFile(const char *source, const char *target, int overwrite) {
    static const CopyRoad road{"webeditor_CopyWorkingFileToHMIRootFile", Pevrix.webeditor_workingrelpath, "HMI",
                               "working"};
    return copyBetween(road, source, target, overwrite);
}

void copyFileToWebEditorWorkingFileHD(const char *ramDiskName, const char *name) {
    static const char kFunction[] = "copyFileToWebEditorWorkingFileHD";
    char relative[kPathSize];
    char path[kPathSize];
    if (name == nullptr || name[0] == '\0' || ramDiskName == nullptr) return;
    if (!checkedPath(relative, Pevrix.webeditor_workingrelpath, name, kFunction) ||
        APP_composePath(path, relative) == 0)
        return;
    const int handle = RA_fileOpen(ramDiskName, "rb");
    if (handle < 1) {
        DS_commandFailed("copyFileToWebEditorWorkingFileHD ERROR can't open RAM-disk file [%s] \n", ramDiskName);
        return;
    }
    // The copy is written to a replacement and takes the place of the working file at the commit.
    // A short read or write abandons it, so the old file stays whole.
    FILE *out = LV_openReplacementPath(path);
    if (out == nullptr) {
        RA_fileClose(handle);
        DS_commandFailed("copyFileToWebEditorWorkingFileHD ERROR can't create [%s] \n", name);
        return;
    }
    const int size = RA_fileSize(handle);
    int copied = 0;
    bool whole = size >= 0;
    char block[260];
    while (whole && copied < size) {
        // Blocks of 260 bytes at most: a file of 600 goes in 260, 260 and 80. An empty file skips
        // the loop and is committed as an empty one; a negative size makes whole false and ends in
        // the abandon branch.
        const int wanted = std::min(static_cast<int>(sizeof block), size - copied);
        const int got = RA_fileRead(block, 1, wanted, handle);
        if (got <= 0) break;
        whole = std::fwrite(block, 1, static_cast<size_t>(got), out) == static_cast<size_t>(got);
        copied += got;
    }
    RA_fileClose(handle);
    if (!whole || copied != size) {
        LV_abandonReplacementPath(out, path);
        DS_commandFailed("copyFileToWebEditorWorkingFileHD ERROR short copy of [%s], working file kept \n",
                         ramDiskName);
        return;
    }
    if (LV_commitReplacementPath(out, path) == 0)
        DS_commandFailed("copyFileToWebEditorWorkingFileHD ERROR can't write [%s] \n", name);
}

void copyWebEditorInstallFileToRamdisk(const char *installName, const char *ramDiskName) {
    char path[kPathSize];
    if (installName == nullptr || installName[0] == '\0' || ramDiskName == nullptr || ramDiskName[0] == '\0') return;
    if (!checkedPath(path, Pevrix.webeditor_installrelpath, installName, "copyWebEditorInstallFileToRamdisk")) return;
    SYS_copy_file_to_ramdisk(ramDiskName, path);
}

void deleteWorkingFile(const char *name) {
    char path[kPathSize];
    if (name == nullptr || name[0] == '\0') return;
    if (!checkedPath(path, Pevrix.webeditor_workingrelpath, name, "deleteWorkingFile")) return;
    // Removed in both places: the working folder and, under the bare name, the RAM disk, where a
    // stale copy would otherwise still be found.
    APP_FREMOVE(path);
    RA_fileDelete(name);
}

int workingFileExists(const char *name) {
    char relative[kPathSize];
    char path[kPathSize];
    if (name == nullptr || name[0] == '\0') return 0;
    if (!checkedPath(relative, Pevrix.webeditor_workingrelpath, name, "workingFileExists") ||
        APP_composePath(path, relative) == 0)
        return 0;
    struct stat info;
    // stat needs the full path, opens the one below the application folder. S_ISREG is asked
    // because fopen on Linux also opens a folder for reading.
    return stat(path, &info) == 0 && S_ISREG(info.st_mode) && opens(relative) ? 1 : 0;
}

int webeditor_updatePrjTcrNItqFiles(void) {
    if (!projectOpen()) return 0;
    static const char *const kTemplates[][2] = {
        {"InteriorProject.tcr", ".tcr"}, {"InteriorProject.itq", ".itq"}, {"InteriorProject_itq.js", "_itq.js"}};
    for (const auto &entry : kTemplates) {
        const std::string target = std::string(projectName()) + entry[1];
        // Overwrite is 0, so templates fill in just what is missing and a project's own files
        // stay. For a project named p1 the three targets are p1.tcr, p1.itq and p1_itq.js.
        webeditor_CopyInstallToWorkingFile(entry[0], target.c_str(), 0);
    }
    return 0;
}

// Returns 1 when the project has no record file yet, and 0 when one was read, when no project is
// open or when the path does not fit. A new project starts with view1.vad in its list and gets a
// fresh MsgBox.vad. View names are appended to the record as it stands, so it must be cleared with
// clearWebEditorPrjCfg first.
int loadProjectCfg(void) {
    char path[kPathSize];
    if (!projectOpen() || !projectFilePath(path, "_webprjcfg.xml")) return 0;
    FILE *file = APP_FOPEN(path, "rb");
    if (file != nullptr) {
        parseWebEditorPrjCfgFile(file, &currentWebEditorPrjCfg);
        std::fclose(file);
        webeditor_updatePrjTcrNItqFiles();
        if (debugAbove(1))
            log_append_int(0, "After loadProjectCfg found [%i] views \n", currentWebEditorPrjCfg.nrOfFiles);
        return 0;
    }
    addFileToWebEditorPrjFilesList("view1.vad");
    webeditor_CopyInstallToWorkingFile("MsgBox.vad", "MsgBox.vad", 1);
    webeditor_updatePrjTcrNItqFiles();
    return 1;
}

void saveProjectCfgs(void) {
    // Starts empty because the failure line below prints it, also when no path could be built.
    char path[kPathSize] = "";
    if (!projectOpen()) return;
    if (!projectFilePath(path, "_webprjcfg.xml") || writeWebEditorPrjCfgFile(path) == 0) {
        DS_commandFailed("saveProjectCfgs failed to open file for [%s] \n", path);
        return;
    }
    if (debugAbove(1)) log_append_int(0, "After saveProjectCfgs for [%i] views \n", currentWebEditorPrjCfg.nrOfFiles);
}

void saveWebEditorPrjList(void) {
    char path[kPathSize] = "";
    if (!joinPath(path, Pevrix.webeditor_workingrelpath, "webeditorprjlist.xml") ||
        writeWebEditorPrjListFile(path) == 0) {
        DS_commandFailed("saveWebEditorPrjList failed to open file for [%s] \n", path);
        return;
    }
    if (debugAbove(1)) log_append_int(0, "After saveWebEditorPrjList with [%i] projects \n", numberOfProjects);
}

void archivePrj(void) {
    if (!projectOpen()) return;
    static WebEditorPrjCfg copy;
    // The archiver works on a copy, so what it changes there does not reach the open project.
    // Being static, the copy serves one call at a time.
    copy = currentWebEditorPrjCfg;
    if (createWebEditorPrjListArchive(projectName(), &copy, graphicFileList, nrOfGraphicFiles) < 0)
        DS_commandFailed("archivePrj ERROR the archive of [%s] was not written, the old one kept\n", projectName());
}

bool DS_makeFolders(const char *path) {
    if (path == nullptr || path[0] == '\0') return false;
    const std::string whole = path;
    // Makes the folders from the top down: "/a/b/c" gives "/a", "/a/b" and then the whole. The
    // search starts at 1 to pass a leading '/'. Results of mkdir are ignored, as it fails for
    // folders that exist already; the stat at the end decides.
    for (size_t at = whole.find('/', 1); at != std::string::npos; at = whole.find('/', at + 1))
        mkdir(whole.substr(0, at).c_str(), 0777);
    mkdir(whole.c_str(), 0777);
    struct stat info;
    return stat(whole.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

void DS_makeWorkingFolder(void) {
    char path[kPathSize];
    if (APP_composePath(path, Pevrix.webeditor_workingrelpath) == 0 || !DS_makeFolders(path))
        DS_commandFailed("The working folder cannot be made [%s]\n", Pevrix.webeditor_workingrelpath);
}

void initOnBootWebHMIEditor(void) {
    safe_strncpy(webeditorGenerateHtmlFileName, "entry.html", sizeof webeditorGenerateHtmlFileName);
    DS_makeWorkingFolder();
    DS_resetTagLists();
    std::memset(webEditorPrjList, 0, sizeof webEditorPrjList);
    currentPrjIndex = -1;
    numberOfProjects = 0;

    char path[kPathSize] = "";
    FILE *list = joinPath(path, Pevrix.webeditor_workingrelpath, "webeditorprjlist.xml") ? APP_FOPEN(path, "rb")
                                                                                            : nullptr;
    if (list == nullptr) {
        if (debugAbove(0)) log_append(0, "loadWebEditorPrjList failed to open file for [%s] \n", path);
    } else {
        parseWebEditorPrjListFile(list);
        std::fclose(list);
        if (debugAbove(1)) log_append_int(0, "After loadWebEditorPrjList found [%i] projects \n", numberOfProjects);
        if (numberOfProjects > 0) currentPrjIndex = 0;
    }

    const char *pages = Pevrix.webeditor_installrelwebpath;
    char background[kPathSize];
    char foreground[kPathSize];
    // When the path of either frame page does not fit, none of the five pages is generated. Each
    // is built in the shared view by loading background, page and foreground in that order; the
    // first load passes 1, the next two 0.
    const bool framed = joinPath(background, pages, "backgroundSP.vad") && joinPath(foreground, pages, "foregroundSP.vad");
    for (const char *page : {"Languages.vad", "Projects.vad", "StartPage1.vad", "Wizard1.vad", "pingpong.vad"}) {
        char name[kPathSize];
        if (!framed || !joinPath(name, pages, page)) continue;
        VM_loadVadFile(background, 1, 0);
        VM_loadVadFile(name, 0, 0);
        VM_loadVadFile(foreground, 0, 0);
        VM_generateHTML5(name);
    }

    if (projectOpen()) {
        const std::string archive = std::string(projectName()) + ".txp";
        // The project's archive is unpacked before the scripts are copied and the record is read.
        // The scripts then overwrite what lies there, while the project's own .tcr and .itq files
        // are kept by loadProjectCfg.
        extractArchive(archive.c_str(), "");
        for (const char *script : {"hmi_min.js", "jquery.js", "hmi_worker.js"})
            webeditor_CopyInstallToWorkingFile(script, script, 1);
        clearWebEditorPrjCfg();
        loadProjectCfg();
        // Its translated texts, as opening a project reads them: a save
        // writes the language files from this table, and would otherwise
        // put the first language's texts over the others.
        DS_findHTMLTagsProjectWide();
    } else {
        clearWebEditorPrjCfg();
    }

    suppressRegularRedraw = 1;
    VM_initCatalogsOfCurrentMode();
    VM_catalogListEntriesGetName(0, loadCatalog);
    domDeltaMode = 0;
    invalidateView(2);
}

// --- Reading numbers -------------------------------------------------------------------------
namespace {

int32_t saturated(int64_t value) {
    if (value > INT32_MAX) return INT32_MAX;
    if (value < INT32_MIN) return INT32_MIN;
    return static_cast<int32_t>(value);
}

// A digit's value when it is below the base, else -1. In base 8 an '8' therefore ends the number,
// as an 'a' does in base 10.
int digitOf(char c, int base) {
    int d = -1;
    if (c >= '0' && c <= '9') d = c - '0';
    else if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
    return d < base ? d : -1;
}

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// Digits of the base from p on, saturating; false when none reads.
bool scanDigits(const char *&p, int base, bool negative, int32_t *value) {
    int64_t v = 0;
    bool any = false;
    for (int d; (d = digitOf(*p, base)) >= 0; ++p) {
        any = true;
        // Stops adding once v is past 2 to the 40th, but goes on passing over digits. One more
        // step from there stays below 2 to the 45th, far from the end of int64, and the result is
        // beyond int32 anyway: "99999999999999" reads as 2147483647.
        if (v <= INT64_C(1) << 40) v = v * base + d;
    }
    *value = saturated(negative ? -v : v);
    return any;
}

} // namespace

// Reads numbers as C source writes them: "0x1F" is 31, "010" is 8 and "-0x10" is -16. "08" reads 0
// and stops at the 8. value gets 0 when nothing reads, and end the first character not used, which
// lets langCell go on behind the column. All three pointers may be null.
bool DS_scanInt(const char *text, int32_t *value, const char **end) {
    int32_t v = 0;
    const char *p = text != nullptr ? text : "";
    while (isBlank(*p)) ++p;
    const bool negative = *p == '-';
    if (*p == '-' || *p == '+') ++p;
    bool read = false;
    if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X') && digitOf(p[2], 16) >= 0) {
        p += 2;
        read = scanDigits(p, 16, negative, &v);
    } else if (p[0] == '0') {
        read = scanDigits(p, 8, negative, &v);
        if (*p == 'x' || *p == 'X') ++p; // "0x" without digits reads as 0
    } else {
        read = scanDigits(p, 10, negative, &v);
    }
    if (value != nullptr) *value = read ? v : 0;
    if (end != nullptr) *end = p;
    return read;
}

// Decimal only, unlike DS_scanInt: "010" is 10 and "0x1F" is 0. Text without digits gives 0, so a
// caller cannot tell it from a real zero.
int32_t DS_atoi(const char *text) {
    const char *p = text != nullptr ? text : "";
    while (isBlank(*p)) ++p;
    const bool negative = *p == '-';
    if (*p == '-' || *p == '+') ++p;
    int32_t v = 0;
    scanDigits(p, 10, negative, &v);
    return v;
}

// --- Tag lists -------------------------------------------------------------------------------
namespace {

// A tag name that stays one name in the line files it goes to.
bool isTagName(const char *name) {
    return std::strlen(name) < WEBEDITOR_TAG_SIZE && std::strpbrk(name, ";\r\n") == nullptr;
}

template <typename Entry>
bool listed(const Entry *list, int count, const char *name, const char *(*nameOf)(const Entry &)) {
    for (int i = 0; i < count; ++i)
        if (std::strcmp(nameOf(list[i]), name) == 0) return true;
    return false;
}

const char *ppoName(const WebEditorPpoTag &t) { return t.name; }
const char *coName(const WebEditorCoTag &t) { return t.name; }

bool htmlTagListed(const char *name) {
    // Starts at row 0, so the heading "LANG_SYMB" counts as listed and cannot be added as a tag.
    for (int i = 0; i < nrOfHTMLTags; ++i)
        if (std::strcmp(lang[0][i], name) == 0) return true;
    return false;
}

void addGraphicName(const char *name) {
    // A listed name returns before the checks, so a page that uses one picture twice causes no
    // second copy or error line. A new name is listed and then copied from the install folder,
    // unless the working folder has the file already.
    for (int i = 0; i < nrOfGraphicFiles; ++i)
        if (std::strcmp(graphicFileList[i], name) == 0) return;
    if (std::strlen(name) >= sizeof graphicFileList[0] || FV_isPageFileAllowed(name) == 0 ||
        !isRelativeName(name)) {
        err_append(0, "DS_addGraphicFile Error invalid file [%s]\n", name);
        return;
    }
    if (nrOfGraphicFiles >= WEBEDITOR_MAX_GRAPHIC_FILES) {
        err_append(0, "DS_addGraphicFile Error add file, MAX_GRAPHIC_FILES reached ! for file [%s]\n", name);
        return;
    }
    safe_strncpy(graphicFileList[nrOfGraphicFiles++], name, sizeof graphicFileList[0]);
    webeditor_CopyInstallToWorkingFile(name, name, 0);
}

} // namespace

namespace {

// Whether a name not yet listed may be appended to a list of count
// entries: a refused or overflowing name gets the list's error line.
bool admitted(const char *name, int count, int limit, const char *invalidFormat, const char *fullFormat) {
    if (!isTagName(name)) {
        err_append(0, invalidFormat, name);
        return false;
    }
    if (count >= limit) {
        err_append(0, fullFormat, name);
        return false;
    }
    return true;
}

bool absent(const char *name, bool (*isListed)(const char *)) {
    // Null, empty and listed names are dropped here without an error line; admitted then reports
    // names that are malformed or one too many. That is why VM_findAllRefs can pass on whatever
    // textOf returns.
    return name != nullptr && name[0] != '\0' && !isListed(name);
}

bool ppoListed(const char *name) { return listed(ppoList, nrOfPPOTags, name, ppoName); }
bool coListed(const char *name) { return listed(coList, nrOfCOTags, name, coName); }

} // namespace

void DS_addHTMLTag(const char *name) {
    if (!absent(name, htmlTagListed) ||
        !admitted(name, nrOfHTMLTags, WEBEDITOR_MAX_HTML_TAGS, "DS_addHTMLTag ERROR invalid name [%s]\n",
                  "DS_addHTMLTag ERROR can't add HTMLTAG since max TAG reached for [%s] \n"))
        return;
    safe_strncpy(lang[0][nrOfHTMLTags], name, WEBEDITOR_TAG_SIZE);
    // The key stands in as the text of language 1, so a new tag has a text at once. Columns 2 to 4
    // stay empty until a language file or the lang command fills them.
    safe_strncpy(lang[1][nrOfHTMLTags], name, WEBEDITOR_TAG_SIZE);
    ++nrOfHTMLTags;
}

void DS_addPPOTag(const char *name) {
    if (!absent(name, ppoListed) ||
        !admitted(name, nrOfPPOTags, WEBEDITOR_MAX_PPO_TAGS, "DS_addPPOTag Error invalid name [%s]\n",
                  "DS_addPPOTag Error add PPO, MAX_PPOS reached ! for PPO [%s]\n"))
        return;
    safe_strncpy(ppoList[nrOfPPOTags++].name, name, WEBEDITOR_TAG_SIZE);
}

void DS_addCOTag(const char *name) {
    if (!absent(name, coListed) ||
        !admitted(name, nrOfCOTags, WEBEDITOR_MAX_CO_TAGS, "DS_addCOTag Error invalid name [%s]\n",
                  "DS_addCOTag Error add CO, MAX_COS reached ! for CO [%s]\n"))
        return;
    WebEditorCoTag &tag = coList[nrOfCOTags++];
    safe_strncpy(tag.name, name, WEBEDITOR_TAG_SIZE);
    safe_strncpy(tag.value, "0", WEBEDITOR_TAG_SIZE);
}

int doesPPOTagExist(const char *name) { return name != nullptr && name[0] != '\0' && ppoListed(name) ? 1 : 0; }

void DS_addGraphicFile(const char *value) {
    if (value == nullptr || value[0] == '\0') return;
    // A value may name two pictures: "on.png|off.png" adds on.png and then off.png. The split
    // works on a copy, so the painter's text keeps its bar.
    char considered[WEBEDITOR_TAG_SIZE];
    safe_strncpy(considered, value, sizeof considered);
    char *bar = std::strchr(considered, '|');
    if (bar != nullptr) *bar = '\0';
    if (considered[0] != '\0') addGraphicName(considered);
    if (bar != nullptr && bar[1] != '\0') addGraphicName(bar + 1);
}

namespace {

const char *textOf(const VadInfo &info) { return VI_isText(info) ? info.value.text : nullptr; }

void addByType(const VadInfo &info, int type, void (*add)(const char *)) {
    if (info.type == type) add(textOf(info));
}

// Selects the remembered object again, or clears the selection when it is
// gone or none was selected.
void restoreSelection(int32_t remembered) {
    // With a negative number, for nothing selected, the selection is cleared but the slots stay as
    // they are; when the remembered object cannot be selected any more, the slots are cleared too.
    if (remembered < 0 || VM_selectObjectForEditor(remembered) == 0) {
        VM_clearSelection();
        if (remembered >= 0) VM_clearConfigDlgInfo();
    }
}

} // namespace

// Each object is selected in turn, because its painter is reached through DS_pMPObj. Names are
// added to the lists and not taken out, so a list keeps the names of pages seen earlier until
// DS_resetTagLists.
void VM_findAllRefs(void) {
    const int32_t remembered = DS_obj;
    const int n = OB_HowManyObjects();
    for (int i = 0; i < n; ++i) {
        if (VM_selectObjectForEditor(i) == 0 || DS_pMPObj == nullptr) continue;
        const MPainter &p = *DS_pMPObj;
        for (int r = 0; p.repaints != nullptr && r < p.nRepaints; ++r) {
            const VadInfo &source = p.repaints[r].source;
            addByType(source, VT_HTMLTAG, DS_addHTMLTag);
            addByType(source, VT_PPO, DS_addPPOTag);
            addByType(source, VT_FILE, DS_addGraphicFile);
            addByType(source, VT_CO, DS_addCOTag);
        }
        for (int a = 0; p.actions != nullptr && a < p.nActions; ++a) {
            const RmaAction &action = p.actions[a];
            using Add = void (*)(const char *);
            static const std::pair<int, Add> kKinds[] = {
                {VT_HTMLTAG, DS_addHTMLTag}, {VT_PPO, DS_addPPOTag}, {VT_CO, DS_addCOTag}};
            // Source and destination of an action are both searched, but not for files: picture
            // names are taken from the repaints.
            for (const auto &[type, add] : kKinds) {
                addByType(action.destination, type, add);
                addByType(action.source, type, add);
            }
        }
    }
    restoreSelection(remembered);
}

namespace {

bool languageFilePath(char *out, int language) {
    char name[] = "lang?.csv";
    name[4] = static_cast<char>('0' + language % 10);
    char relative[kPathSize];
    return joinPath(relative, Pevrix.webeditor_workingrelpath, name) && APP_composePath(out, relative) != 0;
}

// One language file into column n: "key;text" lines, a byte-order mark at
// the start of any line skipped, keys and texts of 128 bytes at most (an
// overlong one reported once per line).
void readLanguageFile(FILE *file, int language) {
    // A line "hello;Hallo" gives the key hello and the text Hallo; a '\r' is dropped when it
    // stands right before the line feed. The text lands in the first row with that key. Keys
    // without a row are passed over, so the tags must be listed before the files are read. The
    // last line may lack its line end.
    std::string data;
    char block[4096];
    for (size_t got; (got = std::fread(block, 1, sizeof block, file)) > 0;) data.append(block, got);
    const auto startsWith = [&](size_t at, const char *mark, size_t length) {
        return data.compare(at, length, mark, length) == 0;
    };
    size_t p = 0;
    while (p < data.size()) {
        if (startsWith(p, "\xEF\xBB\xBF", 3)) p += 3;
        else if (startsWith(p, "\xFF\xFE", 2) || startsWith(p, "\xFE\xFF", 2)) p += 2;
        const size_t semicolon = data.find(';', p);
        if (semicolon == std::string::npos) break;
        if (semicolon - p > WEBEDITOR_TAG_SIZE) err_append(0, "readLine ERROR since one buffer size reached \n", nullptr);
        const std::string key = data.substr(p, std::min<size_t>(semicolon - p, WEBEDITOR_TAG_SIZE));
        size_t end = data.find('\n', semicolon + 1);
        const size_t next = end == std::string::npos ? data.size() : end + 1;
        if (end == std::string::npos) end = data.size();
        size_t length = end - semicolon - 1;
        if (end < data.size() && length > 0 && data[end - 1] == '\r') --length;
        if (length > WEBEDITOR_TAG_SIZE) err_append(0, "readLine ERROR since two buffer size reached \n", nullptr);
        const std::string text = data.substr(semicolon + 1, std::min<size_t>(length, WEBEDITOR_TAG_SIZE));
        p = next;
        for (int row = 0; row < nrOfHTMLTags; ++row) {
            if (key != lang[0][row]) continue;
            safe_strncpy(lang[language][row], text.c_str(), WEBEDITOR_TAG_SIZE);
            break;
        }
    }
}

void pagesPath(char *out, const char *name) {
    if (!joinPath(out, Pevrix.webeditor_installrelwebpath, name)) out[0] = '\0';
}

} // namespace

// First walks the views to collect tags, then reads the four language files, which fill only rows
// that exist. The shown page is parked in temp.vad meanwhile and loaded again if that save worked.
// Returns -1 when at least one language file could not be opened; the others are read all the
// same. With no views in the project, the loaded page is left alone.
int DS_findHTMLTagsProjectWide(void) {
    const int32_t remembered = DS_obj;
    char parked[kPathSize];
    pagesPath(parked, "temp.vad");
    const bool kept = parked[0] != '\0' && VM_save(parked, 0, 0, nullptr, nullptr) == 1;
    for (int v = 0; v < currentWebEditorPrjCfg.nrOfFiles; ++v) {
        char path[kPathSize];
        VM_dropSelectionPointers();
        VM_ClearView();
        if (joinPath(path, Pevrix.webeditor_workingrelwebpath, currentWebEditorPrjCfg.files[v]))
            VM_loadVadFile(path, 1, 0);
        VM_findAllRefs();
    }
    if (currentWebEditorPrjCfg.nrOfFiles > 0) {
        VM_dropSelectionPointers();
        VM_ClearView();
        if (kept) VM_loadVadFile(parked, 1, 0);
        restoreSelection(remembered);
    }
    int result = 0;
    for (int language = 1; language <= 4; ++language) {
        char path[kPathSize];
        FILE *file = languageFilePath(path, language) ? std::fopen(path, "rb") : nullptr;
        if (file == nullptr) {
            result = -1;
            continue;
        }
        readLanguageFile(file, language);
        std::fclose(file);
    }
    return result;
}

void DS_saveHTMLTags(void) {
    for (int language = 1; language <= 4; ++language) {
        char path[kPathSize] = "";
        FILE *file = languageFilePath(path, language) ? LV_openReplacementPath(path) : nullptr;
        if (file == nullptr) {
            DS_commandFailed("DS_saveHTMLTags ERROR can't open [%s] \n", path);
            continue;
        }
        bool written = std::fwrite("\xEF\xBB\xBF", 1, 3, file) == 3;
        // Row 0 goes out too, as the heading. A failed write ends the loop and the replacement is
        // abandoned, so the old language file stays; the other languages are still written.
        for (int row = 0; row < nrOfHTMLTags && written; ++row)
            written = std::fprintf(file, "%s;%s\r\n", lang[0][row], lang[language][row]) > 0;
        if (!written) {
            LV_abandonReplacementPath(file, path);
            DS_commandFailed("DS_saveHTMLTags ERROR can't write [%s] \n", path);
        } else if (LV_commitReplacementPath(file, path) == 0) {
            DS_commandFailed("DS_saveHTMLTags ERROR can't write [%s] \n", path);
        }
    }
}

// --- KVANT function plans --------------------------------------------------------------------
int32_t lastPermanentObjId = -1;
// Raised before use, so the first wire gets group 20001. The parts of one wire share it, which is
// how they are marked for deletion together.
int32_t uniqueGroupID = 20000;
// The ids from the last connectObjects call: inputID is that of the source block and outputID that
// of the destination, -1 where a block carries none or the call stopped earlier.
int32_t inputID = -1;
int32_t outputID = -1;

namespace {

// Slots of a block: 255 its permanent id, 64 the variable at its output, 131 and up the variables
// at its inputs, 256 and up those that get fresh names when the block is inserted. Slots of a
// wire: 128 the source block's id, 129 the input slot it feeds, 130 the destination block's id.
constexpr int kSlotId = 255;
constexpr int kSlotOutput = 64;
constexpr int kSlotFirstInput = 131;
constexpr int kSlotFirstFree = 256;
constexpr int kSlotWireSource = 128;
constexpr int kSlotWireInput = 129;
constexpr int kSlotWireDestination = 130;

// Type and text are tested together, so slotText and slotNumber, which test nothing, may be used
// after it returned true.
bool slotIs(int slot, int type) {
    const VadInfo &info = DS_configDlgInfo[slot];
    return info.type == type && info.value.text != nullptr;
}
const char *slotText(int slot) { return DS_configDlgInfo[slot].value.text; }
int32_t slotNumber(int slot) { return DS_atoi(slotText(slot)); }

void clearSlot(int slot) {
    DS_configDlgInfo[slot].type = 0;
    DS_configDlgInfo[slot].value.text = nullptr;
}

// Selects object i with a fresh index table.
bool selectFresh(int i) {
    // Cleared first, as a slot that the new object does not publish would otherwise still show the
    // value of the last one.
    VM_clearConfigDlgInfo();
    return VM_selectObjectForEditor(i) == 1;
}

// Selects object i after forgetting one slot only.
bool selectForgetting(int i, int slot) {
    clearSlot(slot);
    return VM_selectObjectForEditor(i) == 1;
}

bool programming() { return PRG_EditorInProgrammingMode != 0; }

// Writes the name into a value of the selected painter the three ways a
// connection does: the slot's own text, every value of that index and the
// other members of its group.
void writeIndexed(int slot, const char *name) {
    char *own = DS_configDlgInfo[slot].value.text;
    if (own != nullptr && VI_isText(DS_configDlgInfo[slot])) {
        size_t n = std::min<size_t>(std::strlen(name), kValueSize - 1);
        // memmove rather than memcpy, so name may be the slot's own text. At most 255 characters
        // and the end are written.
        std::memmove(own, name, n);
        own[n] = '\0';
    }
    VM_setAllIndexedVarsToThis(slot, name);
    if (DS_pObj != nullptr && DS_pObj->groupIndex >= 0) {
        const int32_t self = DS_obj;
        VM_setAllIndexedVarsOfGroupToThis(self, DS_pObj->groupIndex, slot, name);
    }
}

// The output point of a block and the point of one of its inputs.
struct Point {
    int x;
    int y;
};
Point outputPoint(int x, int y) { return {x + 70, y + 16}; }
// For a block at 100, 50 the output point is 170, 66, input 131 is at 105, 57 and input 132 at
// 105, 77: inputs lie 20 apart.
Point inputPoint(int x, int y, int slot) { return {x + 5, y + 7 + 20 * (slot - kSlotFirstInput)}; }

// Keeps the low 16 bits, so 40000 becomes -25536; nothing is clamped.
int16_t w16(int64_t v) { return static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint64_t>(v))); }

} // namespace

void PRG_freshVariableName(char *out) {
    // Starting from 1 makes the first name I2. With I5 and I12 listed the next is I13; names whose
    // rest has no number are passed over. The name is not reserved: DS_addPPOTag must list it
    // before the next call, or the same one comes again. out needs 32 bytes.
    int64_t largest = 1;
    for (int i = 0; i < nrOfPPOTags; ++i) {
        const char *name = ppoList[i].name;
        int32_t n = 0;
        if (name[0] == 'I' && DS_scanInt(name + 1, &n)) largest = std::max<int64_t>(largest, n);
    }
    std::snprintf(out, 32, "I%lld", static_cast<long long>(largest + 1));
}

// The source block must be the selected one, its slots published. '*' marks an end without a
// variable: a fresh name is made when the output has none, otherwise the output's name is used
// again, so one output can feed several inputs. A return of 0 after the destination was selected
// leaves it selected; the caller puts the selection right.
int connectObjects(int source, int destination, int inputSlot) {
    inputID = -1;
    outputID = -1;
    const int32_t remembered = DS_obj;
    if (inputSlot < 0 || inputSlot >= VM_CONFIG_SLOTS) return 0;
    const int sourceX = DS_pMPObj != nullptr ? DS_pMPObj->x : 0;
    if (!slotIs(kSlotOutput, VT_PPO)) return 0;
    char name[kValueSize];
    const bool isNew = slotText(kSlotOutput)[0] == '*';
    if (isNew)
        PRG_freshVariableName(name);
    else
        safe_strncpy(name, slotText(kSlotOutput), sizeof name);
    if (slotIs(kSlotId, VT_STRING)) inputID = slotNumber(kSlotId);
    if (!selectFresh(destination)) return 0;
    // The input must still be free, and the source block must not lie to the right of the
    // destination; its x was read before the selection moved.
    if (!slotIs(inputSlot, VT_PPO) || slotText(inputSlot)[0] != '*' || DS_pMPObj == nullptr ||
        sourceX > DS_pMPObj->x)
        return 0;
    writeIndexed(inputSlot, name);
    if (slotIs(kSlotId, VT_STRING)) outputID = slotNumber(kSlotId);
    // The destination is selected now, so the source is selected again to get the fresh name
    // written to its output. Listing the name here makes the following fresh name a different one.
    if (isNew) {
        DS_addPPOTag(name);
        if (selectFresh(source)) writeIndexed(kSlotOutput, name);
    }
    restoreSelection(remembered);
    return 1;
}

// Draws the wire as a step: half across, down or up, the other half. From 100, 50 to 200, 90, hx
// is 50 and hy 20: a horizontal at 100, 50 of width 53, a vertical at 150, 50 of height 40, a
// horizontal at 150, 90 of width 50, and two markers at 140, 60. Returns 1, or 0 when a part could
// not be loaded.
int emitConnection(int x1, int y1, int x2, int y2) {
    const int32_t remembered = DS_obj;
    ++uniqueGroupID;
    const int hx = std::abs(x2 - x1) / 2;
    const int mx = x1 + hx;
    const int hy = std::abs(y2 - y1) / 2;
    const int ty = std::min(y1, y2);
    struct Part {
        const char *name;
        int x, y, w, h; // w, h < 0: the template's
    };
    const Part parts[5] = {{"lineMarkerDlg.vad", mx - 10, ty - 10 + hy, -1, -1},
                           {"lineHorizontal.vad", x1, y1, hx + 3, 5},
                           {"lineVertical.vad", mx, ty, 5, std::abs(y2 - y1)},
                           {"lineHorizontal.vad", mx, y2, hx, 5},
                           {"lineMarker.vad", mx - 10, ty - 10 + hy, -1, -1}};
    const int first = OB_HowManyObjects();
    int result = 1;
    for (const Part &part : parts) {
        char path[kPathSize];
        pagesPath(path, part.name);
        const int before = OB_HowManyObjects();
        // A load counts when it returns 0 and the object count has grown; the new part is then the
        // last object, which is selected so that its position, size and group can be set.
        if (path[0] == '\0' || VM_loadVadFile(path, 0, 0) != 0 || OB_HowManyObjects() <= before ||
            VM_selectObjectInstance(OB_HowManyObjects() - 1) == 0 || DS_pObj == nullptr) {
            err_append(0, "emitConnection template not loaded [%s]\n", part.name);
            result = 0;
            break;
        }
        VadObject &o = *DS_pObj;
        o.x = w16(part.x);
        o.y = w16(part.y);
        if (part.w >= 0) {
            o.width = w16(part.w);
            o.height = w16(part.h);
        }
        if (DS_pMPObj != nullptr) MP_saveGeometry(&o, DS_pMPObj);
        o.groupIndex = uniqueGroupID;
    }
    // Half a wire is not left behind: the objects from first on were added by this call, and all
    // of them are marked for deletion.
    if (result == 0) {
        for (int i = first; i < OB_HowManyObjects(); ++i) {
            VadObject *o = OB_Get_Pointer(static_cast<int16_t>(i));
            if (o != nullptr) o->deleteMark = 1;
        }
    }
    restoreSelection(remembered);
    return result;
}

// Numbers a block just added: ids go on from lastPermanentObjId, and the slots from 256 up to the
// first that is no PPO get fresh variables. Each name is listed before the next is asked for,
// otherwise two slots would share one. Needs the block selected with its slots published.
void PRG_insertPermanentObjId(void) {
    if (DS_obj < 0) return;
    if (slotIs(kSlotId, VT_STRING)) {
        ++lastPermanentObjId;
        char id[16];
        std::snprintf(id, sizeof id, "%d", static_cast<int>(lastPermanentObjId));
        safe_strncpy(DS_configDlgInfo[kSlotId].value.text, id, kValueSize);
    }
    for (int slot = kSlotFirstFree; slot < VM_CONFIG_SLOTS && slotIs(slot, VT_PPO); ++slot) {
        char name[32];
        PRG_freshVariableName(name);
        DS_addPPOTag(name);
        char *own = DS_configDlgInfo[slot].value.text;
        safe_strncpy(own, name, kValueSize);
        VM_setAllIndexedVarsToThis(slot, name);
    }
}

void PRG_findLastPermanentObjId(void) {
    const int32_t remembered = DS_obj;
    // A page without ids leaves 0, so the next block inserted gets 1.
    int32_t largest = 0;
    const int n = OB_HowManyObjects();
    for (int i = 0; i < n; ++i)
        if (selectForgetting(i, kSlotId) && slotIs(kSlotId, VT_STRING))
            largest = std::max(largest, slotNumber(kSlotId));
    lastPermanentObjId = largest;
    restoreSelection(remembered);
}

// Takes the first object with the id; PRG_findCurrentObjIdToPermanentObjId walks on and takes the
// last, which is the same while ids are unique. Both give -1 when there is none. This one also
// clears the slots before the selection is restored, so the caller must copy slot values it still
// needs.
int PRG_getObjIdFromPermanentObjId(int32_t id) {
    const int32_t remembered = DS_obj;
    int found = -1;
    const int n = OB_HowManyObjects();
    for (int i = 0; i < n && found < 0; ++i)
        if (selectFresh(i) && slotIs(kSlotId, VT_STRING) && slotNumber(kSlotId) == id) found = i;
    VM_clearConfigDlgInfo();
    restoreSelection(remembered);
    return found;
}

int PRG_findCurrentObjIdToPermanentObjId(int32_t id) {
    const int32_t remembered = DS_obj;
    int found = -1;
    const int n = OB_HowManyObjects();
    for (int i = 0; i < n; ++i)
        if (selectForgetting(i, kSlotId) && slotIs(kSlotId, VT_STRING) && slotNumber(kSlotId) == id) found = i;
    restoreSelection(remembered);
    return found;
}

// Asks the wires, not the block: finds the first wire part whose slots 130 and 129 name this block
// and input, goes to the source block by its id and copies the variable at its output into name
// (256 bytes). 0 means that no wire feeds the input. The walk changes the slots, so the caller
// selects its block again.
int PRG_verifyMyConnection(int32_t destinationId, int inputSlot, char *name) {
    if (!programming()) return 0;
    const int32_t remembered = DS_obj;
    int result = 0;
    const int n = OB_HowManyObjects();
    for (int i = 0; i < n; ++i) {
        if (!selectForgetting(i, kSlotWireDestination) || !slotIs(kSlotWireDestination, VT_STRING) ||
            slotNumber(kSlotWireDestination) != destinationId || !slotIs(kSlotWireInput, VT_STRING) ||
            slotNumber(kSlotWireInput) != inputSlot || !slotIs(kSlotWireSource, VT_STRING))
            continue;
        const int32_t sourceId = slotNumber(kSlotWireSource);
        const int source = PRG_findCurrentObjIdToPermanentObjId(sourceId);
        // A wire from a block that is gone feeds nothing.
        if (source >= 0 && selectFresh(source) && slotIs(kSlotOutput, VT_PPO)) {
            safe_strncpy(name, slotText(kSlotOutput), kValueSize);
            result = 1;
        }
        break;
    }
    VM_clearConfigDlgInfo();
    restoreSelection(remembered);
    return result;
}

// Makes the blocks' inputs follow the wires: each input gets the variable of the block that feeds
// it, or "*" when none does, which lets connectObjects use it again. Inputs are the slots from 131
// on, up to the first that is no PPO. Called after a deletion and after an edit of a slot from 64
// on.
void PRG_updateAndVerifyAllConnections(void) {
    if (!programming()) return;
    const int32_t remembered = DS_obj;
    const int n = OB_HowManyObjects();
    for (int i = 0; i < n; ++i) {
        if (!selectFresh(i) || !slotIs(kSlotId, VT_STRING) || !slotIs(kSlotFirstInput, VT_PPO)) continue;
        const int32_t id = slotNumber(kSlotId);
        for (int slot = kSlotFirstInput; slot < VM_CONFIG_SLOTS; ++slot) {
            if (!slotIs(slot, VT_PPO)) break;
            char name[kValueSize];
            const char *wanted = PRG_verifyMyConnection(id, slot, name) == 1 ? name : "*";
            // The check walked the page: the block's values are published again.
            if (!selectFresh(i) || !slotIs(slot, VT_PPO)) break;
            safe_strncpy(DS_configDlgInfo[slot].value.text, wanted, kValueSize);
        }
    }
    VM_clearConfigDlgInfo();
    restoreSelection(remembered);
}

// Run before the block goes, since the selected block's id is what finds its wires. A wire is
// marked, with its whole group, when either end carries that id; the parts stay on the page until
// it is saved and loaded again.
void PRG_cleanupBeforeDeletingAnObj(void) {
    if (!programming() || DS_obj < 0 || !slotIs(kSlotId, VT_STRING)) return;
    const int32_t remembered = DS_obj;
    const int32_t id = slotNumber(kSlotId);
    const int n = OB_HowManyObjects();
    for (int i = 0; i < n; ++i) {
        if (!selectFresh(i) || !slotIs(kSlotWireSource, VT_STRING)) continue;
        const bool touches = slotNumber(kSlotWireSource) == id ||
                             (slotIs(kSlotWireDestination, VT_STRING) && slotNumber(kSlotWireDestination) == id);
        if (touches && DS_pObj != nullptr) VM_markAllMembersOfGroupForDeletion(DS_pObj->groupIndex);
    }
    VM_clearConfigDlgInfo();
    restoreSelection(remembered);
}

void PRG_setObjectDragProperties(void) {
    if (!programming()) return;
    inhibitDragMode = slotIs(kSlotId, VT_STRING) ? 0 : 1;
}

namespace {

// Writes the wire's ids into slots 128 to 130 of the members of the group
// of the selected part.
void writeWireIds(int32_t sourceId, int inputSlot, int32_t destinationId) {
    char texts[3][16];
    std::snprintf(texts[0], sizeof texts[0], "%d", static_cast<int>(sourceId));
    std::snprintf(texts[1], sizeof texts[1], "%d", inputSlot);
    std::snprintf(texts[2], sizeof texts[2], "%d", static_cast<int>(destinationId));
    if (DS_pObj == nullptr) return;
    const int32_t group = DS_pObj->groupIndex;
    const int32_t self = DS_obj;
    for (int k = 0; k < 3; ++k) VM_setAllIndexedVarsOfGroupToThis(self, group, kSlotWireSource + k, texts[k]);
}

// The position of block i (its object's x and y); false when it is none.
bool blockPosition(int i, int *x, int *y) {
    const VadObject *o = i >= 0 ? OB_Get_Pointer(static_cast<int16_t>(i)) : nullptr;
    if (o == nullptr) return false;
    *x = o->x;
    *y = o->y;
    return true;
}

} // namespace

// Replaces each wire at the dragged block by a new one between the present positions. An incoming
// wire (130 holds the block's id) runs from the other block's output to here, an outgoing one
// (128) from here to the other block's input. When the other block is not found, the wire is left
// as it was.
void PRG_rebuildConnectionsAfterDrag(void) {
    if (!programming() || DS_obj < 0 || DS_pMPObj == nullptr || !slotIs(kSlotId, VT_STRING)) return;
    const int32_t id = slotNumber(kSlotId);
    const int X = DS_pMPObj->x;
    const int Y = DS_pMPObj->y;
    const int32_t remembered = DS_obj;
    // Counted before the loop, so the wires added at the end are not visited and rebuilt again.
    const int n = OB_HowManyObjects();
    for (int i = 0; i < n; ++i) {
        VadObject *wire = OB_Get_Pointer(static_cast<int16_t>(i));
        // Marking a group marks its remaining parts too, so the first part met rebuilds the wire
        // and the others are skipped here.
        if (wire == nullptr || wire->deleteMark != 0) continue;
        if (!selectFresh(i) || !slotIs(kSlotWireSource, VT_STRING)) continue;
        // Copied to locals now, because finding the other block clears and refills the slots.
        const int32_t sourceId = slotNumber(kSlotWireSource);
        const int slot = slotIs(kSlotWireInput, VT_STRING) ? slotNumber(kSlotWireInput) : kSlotFirstInput;
        const int32_t destinationId = slotIs(kSlotWireDestination, VT_STRING) ? slotNumber(kSlotWireDestination) : -1;
        const int32_t group = wire->groupIndex;
        Point from{0, 0};
        Point to{0, 0};
        int bx = 0;
        int by = 0;
        if (destinationId == id) {
            if (!blockPosition(PRG_getObjIdFromPermanentObjId(sourceId), &bx, &by)) continue;
            from = outputPoint(bx, by);
            to = inputPoint(X, Y, slot);
        } else if (sourceId == id) {
            if (!blockPosition(PRG_getObjIdFromPermanentObjId(destinationId), &bx, &by)) continue;
            from = outputPoint(X, Y);
            to = inputPoint(bx, by, slot);
        } else {
            continue;
        }
        VM_markAllMembersOfGroupForDeletion(group);
        if (emitConnection(from.x, from.y, to.x, to.y) == 1) {
            VM_clearConfigDlgInfo();
            VM_selectLastObjectForEditor();
            writeWireIds(sourceId, slot, destinationId);
        }
    }
    char parked[kPathSize];
    pagesPath(parked, "temp.vad");
    VM_clearConfigDlgInfo();
    // Saving and loading again is what takes the marked parts off the page. If the save fails, the
    // page in memory is kept, marks included.
    if (parked[0] == '\0' || VM_save(parked, 0, 0, nullptr, nullptr) != 1) {
        restoreSelection(remembered);
        return;
    }
    VM_dropSelectionPointers();
    VM_ClearView();
    VM_loadVadFile(parked, 1, 0);
    // The wires left out may have stood before the block: it is found again
    // by its id.
    VM_clearSelection();
    // Indices move when parts go: with five parts taken out before it, a block that was at index
    // 12 is at 7 now.
    restoreSelection(PRG_getObjIdFromPermanentObjId(id));
}

// --- The editor-variable table ---------------------------------------------------------------
namespace {

constexpr char kMasked[] = "****";

// A name and the answer it gives: rest is the text after a prefix form's
// head (the whole name for a plain one).
struct VariableRow {
    const char *head;
    bool prefix;
    void (*read)(const char *rest, char *out);
};

void putInt(char *out, int32_t value) { std::snprintf(out, kValueSize, "%i", static_cast<int>(value)); }
void putText(char *out, const char *text) { safe_strncpy(out, text != nullptr ? text : "", kValueSize); }

// An index after the head; false when it does not read or lies outside
// 0..limit-1.
bool indexIn(const char *rest, int limit, int32_t *index) {
    // The text after the number is not looked at, so the ']' of "configDlgIndex[64]" needs no
    // handling.
    return DS_scanInt(rest, index) && *index >= 0 && *index < limit;
}

bool viewOpen(void) {
    const WebEditorPrjCfg &cfg = currentWebEditorPrjCfg;
    return projectOpen() && cfg.currentViewIndex >= 0 && cfg.currentViewIndex < cfg.nrOfFiles;
}

const std::vector<std::string> &varListInUse(void) {
    return currentWebEditorPrjCfg.varFilter[0] == '\0' ? vAllVarList : vVarListFilter;
}

void readSimuRelURL(char *out) {
    const char *w = Pevrix.webeditor_workingrelwebpath;
    const char *pages = Pevrix.webeditor_installrelwebpath;
    const size_t n = std::strlen(pages);
    // Takes the pages folder off the front: with pages "web" and a working folder "web/work" the
    // answer is "work/entry.html". The test for '/' keeps "webwork" whole. A text that does not
    // fit 256 bytes is given as empty, not cut.
    const char *rest = n > 0 && std::strncmp(w, pages, n) == 0 && w[n] == '/' ? w + n + 1 : w;
    const int written = std::snprintf(out, kValueSize, "%s/%s", rest, webeditorGenerateHtmlFileName);
    if (written < 0 || written >= kValueSize) out[0] = '\0';
}

void readConfigDlgIndex(const char *rest, char *out) {
    int32_t i = 0;
    // "-" answers for an index that does not read, lies outside or is unpublished, and for a font.
    // A colour has no text and goes out as hexadecimal, 0xFF00 as "ff00", the form
    // configDlgIndexCommand reads back.
    const VadInfo *slot = indexIn(rest, VM_CONFIG_SLOTS, &i) ? &DS_configDlgInfo[i] : nullptr;
    if (slot == nullptr || slot->type == 0 || slot->type == VI_TYPE_FONT) {
        putText(out, "-");
    } else if (slot->type == VI_TYPE_COLOR) {
        std::snprintf(out, kValueSize, "%x", static_cast<unsigned>(slot->value.color));
    } else {
        putText(out, slot->value.text);
    }
}

void readConfigDlgIndexType(const char *rest, char *out) {
    int32_t i = 0;
    if (!indexIn(rest, VM_CONFIG_SLOTS, &i)) return;
    static const char *const kNames[] = {"T_UNDEFINED", "T_PPO", "T_HTMLTAG", "T_STRING", "T_FILE", "T_CONTAINER"};
    const int type = DS_configDlgInfo[i].type;
    putText(out, type <= 5 ? kNames[type] : type == VI_TYPE_COLOR ? "T_COLOR" : "-");
}

void readObj(const char *rest, char *out) {
    if (std::strncmp(rest, "rect.", 5) == 0) {
        if (DS_pMPObj == nullptr) return putText(out, "0");
        const MPainter &p = *DS_pMPObj;
        const char *c = rest + 5;
        switch (c[0]) {
        case 'x': return putInt(out, p.x);
        case 'y': return putInt(out, p.y);
        case 'w': return putInt(out, p.width);
        case 'h': return putInt(out, p.height);
        default: break;
        }
        // The corners are worked out from position and size: x 100 and width 80 give 180 for
        // "ur.x" and "dr.x". Corner names outside this list leave the answer empty.
        const int16_t right = static_cast<int16_t>(p.x + p.width);
        const int16_t bottom = static_cast<int16_t>(p.y + p.height);
        if (std::strncmp(c, "ul.", 3) == 0 && c[3] == 'x') return putInt(out, p.x);
        if (std::strncmp(c, "ur.", 3) == 0 && c[3] == 'x') return putInt(out, right);
        if (std::strncmp(c, "dl.", 3) == 0 && c[3] == 'y') return putInt(out, bottom);
        if (std::strncmp(c, "dr.", 3) == 0 && c[3] == 'x') return putInt(out, right);
        if (std::strncmp(c, "dr.", 3) == 0 && c[3] == 'y') return putInt(out, bottom);
        return;
    }
    const bool inner = std::strncmp(rest, "iColor.", 7) == 0;
    if (inner || std::strncmp(rest, "oColor.", 7) == 0) {
        // strchr also finds the end of "rgb" when asked for a zero byte, so a name that stops here
        // is tested apart.
        const char *letter = std::strchr("rgb", rest[7]);
        if (DS_pObj == nullptr || rest[7] == '\0' || letter == nullptr) return putText(out, "-");
        const Color colour = inner ? DS_pObj->fillColor : DS_pObj->lineColor;
        // Red is the lowest byte: 0x112233 gives r 51, g 34 and b 17.
        return putInt(out, static_cast<int32_t>((colour >> (8 * (letter - "rgb"))) & 0xFF));
    }
    if (std::strcmp(rest, "groupID") == 0) {
        if (DS_pObj == nullptr) return putText(out, "-");
        return putInt(out, DS_pObj->groupIndex);
    }
}

// "lang<column>[<row>": false when the cell is outside the table.
bool langCell(const char *rest, int32_t *column, int32_t *row) {
    // "2[5]" gives column 2 and row 5. Rows count from 1, so callers index with row - 1. The limit
    // is the table's size, not the number of tags, so rows not yet in use can be reached too.
    const char *end = nullptr;
    if (!DS_scanInt(rest, column, &end) || *end != '[' || !DS_scanInt(end + 1, row)) return false;
    return *column >= 0 && *column <= 4 && *row >= 1 && *row <= WEBEDITOR_MAX_HTML_TAGS;
}

bool viewNameTaken(const char *name) {
    for (int i = 0; i < currentWebEditorPrjCfg.nrOfFiles; ++i)
        if (std::strcmp(currentWebEditorPrjCfg.files[i], name) == 0) return true;
    return false;
}

bool projectNameTaken(const char *name) {
    for (int i = 0; i < numberOfProjects; ++i)
        if (std::strcmp(webEditorPrjList[i].name, name) == 0) return true;
    return false;
}

// Candidates from count + 1 on; the first free one (bounded by the names
// that can be taken).
void propose(char *out, char *stored, int count, const char *format, const char *suffix, bool (*taken)(const char *)) {
    // With 3 views in programming mode the first try is "kvant4.vad", then "kvant5.vad" if that is
    // taken. The loop tries more names than the two lists can hold, so it ends on a free one.
    // stored must have 256 bytes, as it also keeps the proposal.
    for (int64_t n = count + 1; n <= count + 1 + WEBEDITOR_MAX_FILES + WEBEDITOR_MAX_PROJECTS; ++n) {
        std::snprintf(stored, kValueSize, format, static_cast<int>(n), suffix);
        if (!taken(stored)) break;
    }
    putText(out, stored);
}

// The value is an expression placed inside the lambda, so it is worked out at each read and not
// when the table is built.
#define EDITOR_INT(name, value) {name, false, [](const char *, char *out) { putInt(out, value); }}
#define EDITOR_TEXT(name, value) {name, false, [](const char *, char *out) { putText(out, value); }}
#define PROJECT_TEXT(name, field)                                                                                  \
    {name, false, [](const char *, char *out) { putText(out, currentWebEditorPrjCfg.field); }}

// rowOf takes the first row that fits, so a new row must not stand behind a prefix row that covers
// its name: "lang" takes names such as "language" as well. A row that writes nothing answers with
// the empty text, and the name still counts as handled.
const VariableRow kVariables[] = {
    EDITOR_INT("selectMode", selectMode),
    EDITOR_INT("verbose", g_verbose.load()),
    {"simuRelURL", false, [](const char *, char *out) { readSimuRelURL(out); }},
    EDITOR_TEXT("webeditorGenerateHtmlFileName", webeditorGenerateHtmlFileName),
    EDITOR_INT("currentProjectIndex", projectOpen() ? currentPrjIndex : -1),
    {"currentProjectViewName[", true,
     [](const char *rest, char *out) {
         int32_t i = 0;
         if (DS_scanInt(rest, &i) && i >= 0 && i <= currentWebEditorPrjCfg.nrOfFiles && i < WEBEDITOR_MAX_FILES)
             putText(out, currentWebEditorPrjCfg.files[i]);
     }},
    {"currentViewName", false, [](const char *, char *out) {
         if (viewOpen()) putText(out, currentWebEditorPrjCfg.files[currentWebEditorPrjCfg.currentViewIndex]);
     }},
    EDITOR_INT("currentProjectNumberOfViews", currentWebEditorPrjCfg.nrOfFiles),
    EDITOR_INT("selectObjectsWithDlgOnly", selectObjectsWithDlgOnly),
    {"projectName[", true,
     [](const char *rest, char *out) {
         int32_t i = 0;
         if (DS_scanInt(rest, &i) && i >= 0 && i <= numberOfProjects && i < WEBEDITOR_MAX_PROJECTS)
             putText(out, webEditorPrjList[i].name);
     }},
    EDITOR_INT("numberOfProjects", numberOfProjects),
    EDITOR_INT("setGrid", setGrid),
    EDITOR_INT("makeConnection", makeConnection),
    EDITOR_INT("connection_x", DS_pMPObj != nullptr ? DS_pMPObj->x : 0),
    EDITOR_INT("connection_y", DS_pMPObj != nullptr ? DS_pMPObj->y : 0),
    {"configDlgIndex[", true, readConfigDlgIndex},
    {"configDlgIndexType[", true, readConfigDlgIndexType},
    EDITOR_TEXT("configDlgName", DS_configDlgName),
    EDITOR_INT("openConfigDlg", openConfigDlg),
    EDITOR_INT("numberOfObjects", OB_HowManyObjects()),
    EDITOR_TEXT("addPainter", addPainter),
    EDITOR_INT("isModifiedCounter", isModifiedCounter),
    EDITOR_INT("forceFullReloadCounter", forceFullReloadCounter),
    EDITOR_INT("domDeltaMode", domDeltaMode),
    EDITOR_INT("selectObj", DS_obj),
    {"groupID", false, [](const char *, char *out) {
         if (DS_pObj == nullptr) return putText(out, "-");
         putInt(out, DS_pObj->groupIndex);
     }},
    EDITOR_INT("settingsButtonActive", settingsButtonActive),
    EDITOR_TEXT("selectDragMode", selectDragMode),
    EDITOR_INT("inhibitDragMode", inhibitDragMode),
    EDITOR_INT("SCREEN_WIDTH", SCREEN_WIDTH),
    EDITOR_INT("SCREEN_HEIGHT", SCREEN_HEIGHT),
    EDITOR_INT("USABLE_SCREEN_HEIGHT", USABLE_SCREEN_HEIGHT),
    EDITOR_INT("PROPERTYPANE_WIDTH", PROPERTYPANE_WIDTH),
    EDITOR_INT("initWebHMIEditor", initWebHMIEditorFlag),
    {"fileName", false, [](const char *, char *out) {
         if (viewOpen()) putText(out, currentWebEditorPrjCfg.files[currentWebEditorPrjCfg.currentViewIndex]);
     }},
    EDITOR_TEXT("loadCatalog", loadCatalog),
    {"obj.", true, readObj},
    {"lang", true,
     [](const char *rest, char *out) {
         int32_t column = 0, row = 0;
         if (langCell(rest, &column, &row)) putText(out, lang[column][row - 1]);
     }},
    EDITOR_TEXT("displaySize", displaySize),
    EDITOR_TEXT("wizardStyle", wizardStyle),
    EDITOR_TEXT("navigationStyle", navigationStyle),
    EDITOR_TEXT("multiLang", multiLang),
    {"newViewName", false,
     [](const char *, char *out) {
         propose(out, newViewName, currentWebEditorPrjCfg.nrOfFiles,
                 PRG_EditorInProgrammingMode == 1 ? "kvant%i%s" : "view%i%s", ".vad", viewNameTaken);
     }},
    {"scadaDrvType", false, [](const char *, char *out) {
         const WebEditorScadaCfg &scada = currentWebEditorPrjCfg.scada;
         if (scada.fileName[0] != '\0' && scada.nrOfDrivers > 0) return putInt(out, scada.drivers[0].type);
         putText(out, "0");
     }},
    {"myVar[", true,
     [](const char *rest, char *out) {
         const std::vector<std::string> &list = varListInUse();
         int32_t i = 0;
         if (indexIn(rest, static_cast<int>(std::min<size_t>(list.size(), INT32_MAX)), &i))
             putText(out, list[static_cast<size_t>(i)].c_str());
     }},
    EDITOR_INT("maxVar", static_cast<int32_t>(varListInUse().size())),
    PROJECT_TEXT("setFilter", varFilter),
    EDITOR_INT("updateVarList", currentWebEditorPrjCfg.varUpdate),
    {"ProjectName", false, [](const char *, char *out) { putText(out, projectOpen() ? projectName() : ""); }},
    {"Password", false, [](const char *, char *out) {
         putText(out, currentWebEditorPrjCfg.userpwd[0] != '\0' ? kMasked : "");
     }},
    PROJECT_TEXT("LVLibRTURL", lvlib_rt_url),
    PROJECT_TEXT("User", username),
    PROJECT_TEXT("thisServersIPAddress", ownIpAddress),
    {"newProjectName", false,
     [](const char *, char *out) { propose(out, newProjectName, numberOfProjects, "project%i%s", "", projectNameTaken); }},
    {"currentProjectName", false, [](const char *, char *out) { putText(out, projectOpen() ? projectName() : ""); }},
    EDITOR_INT("PRG_EditorInProgrammingMode", PRG_EditorInProgrammingMode),
    EDITOR_TEXT("tcrDriverPrefix", tcrDriverPrefix),
    EDITOR_INT("editorAddUsableScreenHeightToGallery", editorAddUsableScreenHeightToGallery),
    EDITOR_INT("bgColor.red", currentWebEditorPrjCfg.bgRed),
    EDITOR_INT("bgColor.green", currentWebEditorPrjCfg.bgGreen),
    EDITOR_INT("bgColor.blue", currentWebEditorPrjCfg.bgBlue),
};

#undef EDITOR_INT
#undef EDITOR_TEXT
#undef PROJECT_TEXT

// The row of a name, and the rest after its head.
template <typename Row, size_t N>
const Row *rowOf(const Row (&rows)[N], const char *name, const char **rest) {
    for (const Row &row : rows) {
        const size_t n = std::strlen(row.head);
        if (row.prefix ? std::strncmp(name, row.head, n) == 0 : std::strcmp(name, row.head) == 0) {
            *rest = row.prefix ? name + n : name;
            return &row;
        }
    }
    return nullptr;
}

const char *bareName(const char *name) { return std::strncmp(name, "WREL.", 5) == 0 ? name + 5 : name; }

} // namespace

int DS_readValWebPLC(const char *name, char *buffer) {
    if (buffer == nullptr) return 0;
    buffer[0] = '\0';
    if (name == nullptr) return 0;
    const char *rest = nullptr;
    const VariableRow *row = rowOf(kVariables, bareName(name), &rest);
    if (row == nullptr) return 0;
    row->read(rest, buffer);
    return 1;
}

int DS_editorVariableCount(void) { return static_cast<int>(sizeof kVariables / sizeof kVariables[0]); }

// --- The editor-command table ----------------------------------------------------------------
namespace {

struct CommandRow {
    const char *head;
    bool prefix;
    void (*run)(const char *rest, const char *value);
};

// A text that the browser may read back in traces: at most 64 characters,
// control characters as '?'.
std::string shownValue(const char *value) {
    std::string shown(value, std::min<size_t>(std::strlen(value), 64));
    for (char &c : shown)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
    return shown;
}

// A name that becomes a file name: letters, digits, '_', '-', '.', not
// starting with '.', at most limit characters; else the command's error
// line and false.
bool fileNameOk(const char *command, const char *name, size_t limit) {
    // An empty name passes; addPainterCommand and layerName deal with it themselves.
    bool ok = name[0] != '.' && std::strlen(name) <= limit;
    for (const char *p = name; ok && *p != '\0'; ++p) {
        const char c = *p;
        ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-' ||
             c == '.';
    }
    if (!ok) DS_refuseCommand((std::string(command) + ": invalid name [%s]\n").c_str(), shownValue(name).c_str());
    return ok;
}

void storeText(char *target, size_t size, const char *value) { safe_strncpy(target, value, size); }

// The rebuild that ends an edit, then the selection taken again from the
// rebuilt page (or cleared when no painter is there any more).
void rebuild(int mode, int delta) {
    domDeltaMode = delta;
    invalidateView(mode);
    if (DS_obj >= 0) {
        VM_clearConfigDlgInfo();
        if (VM_selectObjectForEditor(DS_obj) == 0) VM_clearSelection();
    }
}

void dropSelection(void) {
    VM_clearSelection();
    VM_clearConfigDlgInfo();
}

void layerName(char *target, size_t size, const char *command, const char *value) {
    if (value[0] == '\0' || fileNameOk(command, value, size - 1)) storeText(target, size, value);
}

// --- Page editing ----------------------------------------------------------------------------
void selectCommand(int32_t n, bool dialog) {
    // Selecting for the dialog also stores n in openConfigDlg. A failed or negative selection sets
    // that to -1, except a negative n from the dialog, which stays as sent and also switches the
    // settings button off.
    DS_obj = n;
    if (dialog) openConfigDlg = n;
    VM_clearConfigDlgInfo();
    if (n >= 0 && VM_selectObjectForEditor(n) == 1) {
        if (!dialog) PRG_setObjectDragProperties();
        return;
    }
    VM_clearSelection();
    if (n >= 0 || !dialog) openConfigDlg = -1;
    if (n < 0 && dialog) settingsButtonActive = 0;
}

void configDlgIndexCommand(const char *rest, const char *value) {
    int32_t i = 0;
    if (!indexIn(rest, VM_CONFIG_SLOTS, &i) || DS_configDlgInfo[i].type == 0) return;
    VadInfo &slot = DS_configDlgInfo[i];
    if (slot.type == VI_TYPE_COLOR) {
        // Hexadecimal without a mark in front, "ff00" for 0xFF00. Text with no digits leaves end
        // at the start and the colour as it was.
        char *end = nullptr;
        const unsigned long colour = std::strtoul(value, &end, 16);
        if (end != value) slot.value.color = static_cast<Color>(colour);
    } else if (slot.type != VI_TYPE_FONT) {
        if (slot.value.text != nullptr) safe_strncpy(slot.value.text, value, kValueSize);
        // Outside a group (index below 1) the painter's values of this index are set and the
        // object is marked as changed; inside one, the value goes to the members of the group.
        // propertyChangeMarkFlag is set before the rebuild for the same reason as in objCommand.
        if (DS_pObj == nullptr || DS_pObj->groupIndex < 1) {
            VM_setAllIndexedVarsToThis(i, value);
            if (DS_pObj != nullptr) DS_pObj->changeMark = 1;
        } else {
            VM_setAllIndexedVarsOfGroupToThis(DS_obj, DS_pObj->groupIndex, i, value);
        }
        propertyChangeMarkFlag = DS_obj;
        rebuild(0, 1);
    }
    // From slot 64 on lie outputs and inputs: a name typed into an output is carried to the inputs
    // it feeds, and one typed into an input gives way to what its wire says.
    if (i >= 64) PRG_updateAndVerifyAllConnections();
}

void addPainterCommand(const char *value) {
    // 251 characters, ".vad" and the end fill the 256 bytes of addPainter exactly.
    if (!fileNameOk("addPainter", value, 251)) return;
    VM_clearConfigDlgInfo();
    const int before = OB_HowManyObjects();
    if (value[0] != '\0') {
        std::snprintf(addPainter, sizeof addPainter, "%s.vad", value);
        char path[kPathSize];
        pagesPath(path, addPainter);
        if (path[0] != '\0') VM_loadVadFile(path, 0, 0);
    }
    // Judged by the object count, so an empty name or a template that did not load leads to a
    // rebuild without a new id. The rebuild comes before the new object is selected, because it
    // selects the old DS_obj again.
    const bool added = OB_HowManyObjects() > before;
    rebuild(1, 3);
    if (added) {
        VM_clearConfigDlgInfo();
        VM_selectLastObjectForEditor();
        PRG_insertPermanentObjId();
    }
    if (editorAddUsableScreenHeightToGallery == 0) loadCatalog[0] = '\0';
}

// The page again from what one save wrote: false (nothing changed) when
// the save failed.
bool reloadFrom(const char *path) {
    VM_dropSelectionPointers();
    VM_ClearView();
    return VM_loadVadFile(path, 1, 0) == 0;
}

void deletePainterCommand(void) {
    if (DS_obj < 0 || DS_pObj == nullptr) return;
    // The wires are marked while the block is still selected, then the page is saved without the
    // block and its group and loaded again, then the inputs that lost their wire go back to "*". A
    // failed save returns before the view is cleared, so the page in memory stays.
    PRG_cleanupBeforeDeletingAnObj();
    char temp[kPathSize];
    pagesPath(temp, "temp.vad");
    if (temp[0] == '\0' || VM_saveWithoutOneObject(temp, 0, DS_obj, DS_pObj->groupIndex) != 1) {
        err_append(0, "deletePainter ERROR page not saved [%s]\n", temp);
        return;
    }
    reloadFrom(temp);
    dropSelection();
    PRG_updateAndVerifyAllConnections();
    dropSelection();
    openConfigDlg = -1;
    rebuild(0, 3);
}

void bringToBackgroundCommand(void) {
    if (DS_obj < 0 || DS_pObj == nullptr) return;
    char temp[kPathSize];
    pagesPath(temp, "temp.vad");
    const int32_t group = DS_pObj->groupIndex;
    // Both files must be written before the view is cleared. The object alone is loaded first and
    // the rest over it, which puts it in front of the others in the page's order.
    if (temp[0] == '\0' || VM_saveOnlyOneObject("temp2.vad", 0, DS_obj, group) != 1 ||
        VM_saveWithoutOneObject(temp, 0, DS_obj, group) != 1) {
        err_append(0, "bringToBackground ERROR page not saved [%s]\n", temp);
        return;
    }
    reloadFrom("temp2.vad");
    VM_loadVadFile(temp, 0, 0);
    dropSelection();
    rebuild(0, 3);
}

int16_t wrapped(int64_t v) { return static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint64_t>(v))); }

// Sizes go to the nearer grid line, a half step down: with setGrid 10, 15 becomes 10 and 16
// becomes 20. setGrid must not be 0 here, as it divides; endDrag calls this only when it is above
// 1.
int16_t toGrid(int16_t value) {
    const int g = setGrid;
    const int r = value % g;
    return wrapped(r > g / 2 ? value - r + g : value - r);
}

void dragActiveCommand(const char *value) {
    dragActive = DS_atoi(value);
    if (DS_pMPObj == nullptr) return;
    if (dragActive == 1) {
        oldX = DS_pMPObj->x;
        oldY = DS_pMPObj->y;
    } else if (dragActive == 0) {
        // A plain click moves nothing, so the wires are drawn again just when the position differs
        // from the one stored at the start.
        if (DS_pMPObj->x != oldX || DS_pMPObj->y != oldY) PRG_rebuildConnectionsAfterDrag();
        rebuild(0, 1);
    }
}

// oldX and oldY hold the position at the start, x and y the one where the dragged corner ended.
// The opposite corner stays: with x 100 and width 80, "ul" dragged to 90 gives width 100 + 80 - 90
// = 90, right edge still 180. "dr" moved to 120 gives width 100 and puts x back to 100. Painter
// and object must both be selected.
void endDrag(void) {
    MPainter &p = *DS_pMPObj;
    const int16_t w0 = p.width;
    const int16_t h0 = p.height;
    int16_t x = p.x, y = p.y, w = p.width, h = p.height;
    if (std::strcmp(selectDragMode, "ul") == 0) {
        w = wrapped(int64_t{oldX} + w - x);
        h = wrapped(int64_t{oldY} + h - y);
    } else if (std::strcmp(selectDragMode, "ur") == 0) {
        w = wrapped(int64_t{x} + w - oldX);
        h = wrapped(int64_t{oldY} + h - y);
        x = wrapped(oldX);
    } else if (std::strcmp(selectDragMode, "dl") == 0) {
        w = wrapped(int64_t{oldX} + w - x);
        h = wrapped(int64_t{y} + h - oldY);
        y = wrapped(oldY);
    } else if (std::strcmp(selectDragMode, "dr") == 0) {
        w = wrapped(int64_t{x} + w - oldX);
        h = wrapped(int64_t{y} + h - oldY);
        x = wrapped(oldX);
        y = wrapped(oldY);
    }
    const auto takeBack = [&] {
        w = w0;
        h = h0;
        x = wrapped(oldX);
        y = wrapped(oldY);
    };
    if (w < 1 || h < 1) takeBack();
    // Rounding can bring a small size to 0, as it does a width of 4 with grid 10, so the size is
    // tested a second time. takeBack restores both sizes and the start position.
    if (setGrid > 1) {
        w = toGrid(w);
        h = toGrid(h);
        if (w < 1 || h < 1) takeBack();
    }
    p.x = x;
    p.y = y;
    p.width = w;
    p.height = h;
    VadObject &o = *DS_pObj;
    o.x = x;
    o.y = y;
    o.width = w;
    o.height = h;
    // A polygon's points are its own, not its box's: they go with the box.
    PG_followBox(&o, wrapped(oldX), wrapped(oldY), w0, h0);
    if (o.groupIndex > 0) {
        const int32_t group = o.groupIndex;
        VM_correctWPositionOfAllGroupMembers(DS_obj, group, x, w0, w);
        VM_correctHPositionOfAllGroupMembers(DS_obj, group, y, h0, h);
    }
    rebuild(0, 1);
    dragActive = 0;
    storeText(selectDragMode, sizeof selectDragMode, "0");
}

void selectDragModeCommand(const char *value) {
    // A value other than "0" starts a drag and keeps the start position; "0" ends it. With nothing
    // selected the mode is merely stored.
    if (DS_pMPObj == nullptr || DS_pObj == nullptr) {
        storeText(selectDragMode, sizeof selectDragMode, value);
        return;
    }
    if (std::strcmp(value, "0") != 0) {
        dragActive = 1;
        oldX = DS_pMPObj->x;
        oldY = DS_pMPObj->y;
        VM_deleteObjToModifyList();
        storeText(selectDragMode, sizeof selectDragMode, value);
        return;
    }
    endDrag();
}

void objRect(const char *c, int32_t v) {
    MPainter &p = *DS_pMPObj;
    VadObject *o = DS_pObj;
    const int32_t group = o != nullptr ? o->groupIndex : -1;
    const auto setX = [&](int64_t x) {
        p.x = wrapped(x);
        if (o != nullptr) o->x = p.x;
    };
    const auto setY = [&](int64_t y) {
        p.y = wrapped(y);
        if (o != nullptr) o->y = p.y;
    };
    switch (c[0]) {
    case 'x':
    case 'y': {
        const bool horizontal = c[0] == 'x';
        const int16_t before = horizontal ? p.x : p.y;
        (horizontal ? p.x : p.y) = wrapped(v);
        if (setGrid > 1) setToGridPosition();
        // Read after snapping, so the group moves by the distance the object really moved: from
        // 100 to a requested 114 that lands on 110, the others get 10, not 14.
        const int16_t after = horizontal ? p.x : p.y;
        if (o == nullptr) return;
        (horizontal ? o->x : o->y) = after;
        if (group > 0) {
            if (horizontal)
                VM_correctXPositionOfAllGroupMembers(DS_obj, group, after - before);
            else
                VM_correctYPositionOfAllGroupMembers(DS_obj, group, after - before);
        }
        return;
    }
    case 'w':
        p.width = wrapped(v);
        if (o != nullptr) o->width = p.width;
        return;
    case 'h':
        if (group >= 0) return;
        p.height = wrapped(v);
        if (o != nullptr) o->height = p.height;
        return;
    default: break;
    }
    // Corners move the box without changing its size: "ur.x" 180 with width 80 sets x to 100. They
    // are not snapped to the grid and do not move the group.
    if (std::strncmp(c, "ul.", 3) == 0 && c[3] == 'x') setX(v);
    else if ((std::strncmp(c, "ur.", 3) == 0 || std::strncmp(c, "dr.", 3) == 0) && c[3] == 'x') setX(int64_t{v} - p.width);
    else if ((std::strncmp(c, "dl.", 3) == 0 || std::strncmp(c, "dr.", 3) == 0) && c[3] == 'y') setY(int64_t{v} - p.height);
}

void objCommand(const char *rest, const char *value) {
    int32_t v = 0;
    const bool reads = DS_scanInt(value, &v);
    if (std::strncmp(rest, "rect.", 5) == 0) {
        if (reads && DS_pMPObj != nullptr) objRect(rest + 5, v);
    } else if (std::strncmp(rest, "iColor.", 7) == 0 || std::strncmp(rest, "oColor.", 7) == 0) {
        const char *letter = rest[7] != '\0' ? std::strchr("rgb", rest[7]) : nullptr;
        if (reads && letter != nullptr && DS_pObj != nullptr) {
            Color &colour = rest[0] == 'i' ? DS_pObj->fillColor : DS_pObj->lineColor;
            const int shift = 8 * static_cast<int>(letter - "rgb");
            // Clears one byte and puts the new one in: green 255 turns 0x112233 into 0x11FF33.
            // Values above 255 keep their low byte, and the top byte of the colour is cleared.
            colour = (colour & 0x00FFFFFFu & ~(0xFFu << shift)) | ((static_cast<uint32_t>(v) & 0xFFu) << shift);
            // The delta carries only objects marked as changed.
            propertyChangeMarkFlag = DS_obj;
        }
    }
    // During a drag the single moves are not drawn; dragActiveCommand or endDrag rebuilds at the
    // end.
    if (dragActive == 0) rebuild(0, 1);
}

// --- Settings ----------------------------------------------------------------------------------
void langCommand(const char *rest, const char *value) {
    int32_t column = 0, row = 0;
    if (!langCell(rest, &column, &row)) return;
    char *cell = lang[column][row - 1];
    safe_strncpy(cell, value, WEBEDITOR_TAG_SIZE);
    // One cell stays one line of its language file.
    for (char *c = cell; *c != '\0'; ++c)
        if (*c == '\r' || *c == '\n') *c = ' ';
}

void setFilterCommand(const char *value) {
    // Works on vAllVarList in memory and wants the filter at the start of the name in the same
    // case, unlike readVarList, which reads the file and finds it anywhere in any case. With an
    // empty filter varListInUse goes back to the whole list.
    WebEditorPrjCfg &cfg = currentWebEditorPrjCfg;
    safe_strncpy(cfg.varFilter, value, sizeof cfg.varFilter);
    cfg.varUpdate = 1;
    vVarListFilter.clear();
    const size_t n = std::strlen(cfg.varFilter);
    if (n == 0) return;
    for (const std::string &name : vAllVarList)
        if (name.compare(0, n, cfg.varFilter) == 0) vVarListFilter.push_back(name);
}

void myIPCommand(const char *value) {
    if (strncasecmp(value, "http://", 7) != 0) return;
    const char *host = value + 7;
    const size_t n = std::strcspn(host, "/");
    WebEditorPrjCfg &cfg = currentWebEditorPrjCfg;
    const size_t kept = std::min(n, sizeof cfg.ownIpAddress - 1);
    std::memcpy(cfg.ownIpAddress, host, kept);
    cfg.ownIpAddress[kept] = '\0';
}

void htmlFileNameCommand(const char *value) {
    const char *start = value;
    while (isBlank(*start)) ++start;
    const size_t n = std::strcspn(start, " \t\r\n\f\v");
    if (n == 0) return;
    const std::string word(start, n);
    if (fileNameOk("webeditorGenerateHtmlFileName", word.c_str(), sizeof webeditorGenerateHtmlFileName - 1))
        storeText(webeditorGenerateHtmlFileName, sizeof webeditorGenerateHtmlFileName, word.c_str());
}

// Commands of the project, view, connection and build families that this
// back end does not run yet: known, handled, nothing changes.
#define NUMBER(name, target) {name, false, [](const char *, const char *value) { target = DS_atoi(value); }}
// target must be an array, since sizeof gives its room; with a pointer it would be the pointer's
// size.
#define TEXT(name, target) {name, false, [](const char *, const char *value) { storeText(target, sizeof target, value); }}
#define PROJECT(name) {name, false, [](const char *, const char *value) { DS_projectViewCommand(name, value); }}
#define BUILD(name) {name, false, [](const char *, const char *value) { DS_buildCommand(name, value); }}
// An indexed project or view name: the index follows the head.
template <const char *head> void indexedName(const char *rest, const char *value) {
    DS_projectViewCommand((std::string(head) + rest).c_str(), value);
}
// Named arrays, because a string literal cannot be a template argument. indexedName puts the head
// back in front, so "projectName[2]" reaches the project commands whole.
constexpr char kViewNameHead[] = "currentProjectViewName[";
constexpr char kProjectNameHead[] = "projectName[";

// Like kVariables, searched from the top with the first fit taken. Handlers get a value that is
// not null and has at most 255 characters; one that refuses it calls DS_refuseCommand.
const CommandRow kCommands[] = {
    NUMBER("selectMode", selectMode),
    {"verbose", false, [](const char *, const char *value) { g_verbose = DS_atoi(value); }},
    {"webeditorGenerateHtmlFileName", false, [](const char *, const char *value) { htmlFileNameCommand(value); }},
    PROJECT("deleteCurrentProjectView"),
    PROJECT("deleteCurrentProject"),
    NUMBER("setGrid", setGrid),
    NUMBER("selectObjectsWithDlgOnly", selectObjectsWithDlgOnly),
    {"genForegroundName", false,
     [](const char *, const char *value) {
         layerName(genForegroundName, sizeof genForegroundName, "genForegroundName", value);
     }},
    {"genBackgroundName", false,
     [](const char *, const char *value) {
         layerName(genBackgroundName, sizeof genBackgroundName, "genBackgroundName", value);
     }},
    {kViewNameHead, true, indexedName<kViewNameHead>},
    PROJECT("currentProjectNumberOfViews"),
    {kProjectNameHead, true, indexedName<kProjectNameHead>},
    PROJECT("numberOfProjects"),
    {"settingsButtonActive", false,
     [](const char *, const char *value) {
         settingsButtonActive = DS_atoi(value);
         rebuild(0, domDeltaMode);
     }},
    BUILD("makeConnection"),
    BUILD("connection_x"),
    BUILD("connection_y"),
    {"deletePainter", false, [](const char *, const char *) { deletePainterCommand(); }},
    {"bringToBackground", false, [](const char *, const char *) { bringToBackgroundCommand(); }},
    {"addPainter", false, [](const char *, const char *value) { addPainterCommand(value); }},
    {"selectObj", false, [](const char *, const char *value) { selectCommand(DS_atoi(value), false); }},
    {"openConfigDlg", false, [](const char *, const char *value) { selectCommand(DS_atoi(value), true); }},
    {"configDlgIndex[", true, configDlgIndexCommand},
    NUMBER("PROPERTYPANE_WIDTH", PROPERTYPANE_WIDTH),
    NUMBER("USABLE_SCREEN_HEIGHT", USABLE_SCREEN_HEIGHT),
    {"dragActive", false, [](const char *, const char *value) { dragActiveCommand(value); }},
    TEXT("loadCatalog", loadCatalog),
    PROJECT("Save"),
    PROJECT("copyToHMIRoot"),
    PROJECT("Open"),
    PROJECT("openProject"),
    PROJECT("fileName"),
    {"selectDragMode", false, [](const char *, const char *value) { selectDragModeCommand(value); }},
    {"obj.", true, objCommand},
    {"lang", true, langCommand},
    // The person sees their outcome, a language file not written above all.
    {"findHTMLTags", false,
     [](const char *, const char *value) {
         DS_runCommand("findHTMLTags", [](const char *) { DS_findHTMLTagsProjectWide(); }, value);
     }},
    {"saveHTMLTags", false,
     [](const char *, const char *value) {
         DS_runCommand("saveHTMLTags", [](const char *) { DS_saveHTMLTags(); }, value);
     }},
    TEXT("displaySize", displaySize),
    TEXT("wizardStyle", wizardStyle),
    TEXT("navigationStyle", navigationStyle),
    TEXT("multiLang", multiLang),
    {"readVarList", false,
     [](const char *, const char *value) { readVarList(value[0] == '\0' || std::strcmp(value, "0") == 0 ? nullptr : value); }},
    {"setFilter", false, [](const char *, const char *value) { setFilterCommand(value); }},
    NUMBER("updateVarList", currentWebEditorPrjCfg.varUpdate),
    PROJECT("ProjectName"),
    TEXT("User", currentWebEditorPrjCfg.username),
    {"Password", false,
     [](const char *, const char *value) {
         // A read of Password gives the mask in place of the text, so a form sent back unchanged
         // returns "****"; this is ignored to keep the stored one.
         if (std::strcmp(value, kMasked) != 0) storeText(currentWebEditorPrjCfg.userpwd, sizeof currentWebEditorPrjCfg.userpwd, value);
     }},
    TEXT("LVLibRTURL", currentWebEditorPrjCfg.lvlib_rt_url),
    {"myIP", false, [](const char *, const char *value) { myIPCommand(value); }},
    BUILD("buildAll"),
    BUILD("buildCurrentView"),
    BUILD("buildRT"),
    PROJECT("createConfig"),
    PROJECT("rConfigFile"),
    PROJECT("createProjectFileList"),
    PROJECT("initWebHMIEditor"),
    PROJECT("initWebKVANTEditor"),
    NUMBER("PRG_EditorInProgrammingMode", PRG_EditorInProgrammingMode),
    TEXT("tcrDriverPrefix", tcrDriverPrefix),
    NUMBER("editorAddUsableScreenHeightToGallery", editorAddUsableScreenHeightToGallery),
    NUMBER("bgColor.red", currentWebEditorPrjCfg.bgRed),
    NUMBER("bgColor.green", currentWebEditorPrjCfg.bgGreen),
    NUMBER("bgColor.blue", currentWebEditorPrjCfg.bgBlue),
    {"playVar", false,
     [](const char *, const char *value) {
         playVar = DS_atoi(value);
         // No editor variable answers it: the cache keeps the number for a
         // read back.
         char number[16];
         std::snprintf(number, sizeof number, "%d", static_cast<int>(playVar));
         writeCell("WREL.playVar", number, true);
     }},
};

#undef NUMBER
#undef TEXT
#undef PROJECT
#undef BUILD

} // namespace

int DS_writeValWebPLC(const char *name, const char *value) {
    if (name == nullptr || value == nullptr) return 0;
    const char *rest = nullptr;
    const CommandRow *row = rowOf(kCommands, bareName(name), &rest);
    if (row == nullptr) return 0;
    char bounded[kValueSize];
    // A copy of its own bounds the length to 255 and keeps the value steady when the caller passed
    // a pointer into state that the command changes.
    safe_strncpy(bounded, value, sizeof bounded);
    // Off before the run, so a refusal of an earlier command is not counted for this one. -1 tells
    // DS_writeVal that the name was known, so the value does not go to the cache.
    g_commandRefused = false;
    row->run(rest, bounded);
    return g_commandRefused ? -1 : 1;
}

void DS_refuseCommand(const char *format, const char *argument) {
    err_append(0, format, argument);
    g_commandRefused = true;
}

int DS_editorCommandCount(void) { return static_cast<int>(sizeof kCommands / sizeof kCommands[0]); }
