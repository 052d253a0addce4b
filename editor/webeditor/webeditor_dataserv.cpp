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
#include "editor/runtime/viewmanager.h"
#include "editor/webeditor/webeditor_vm.h"
#include "editor/webeditor/webeditorprjcfgparser.h"
#include "editor/webeditor/webeditorprjlistparser.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unordered_map>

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
int32_t currentPrjIndex = -1;
WebEditorPrjCfg currentWebEditorPrjCfg;
char webeditorGenerateHtmlFileName[40];

char lang[5][WEBEDITOR_MAX_HTML_TAGS][WEBEDITOR_TAG_SIZE];
int32_t nrOfHTMLTags;
WebEditorPpoTag ppoList[WEBEDITOR_MAX_PPO_TAGS];
int32_t nrOfPPOTags;
WebEditorCoTag coList[WEBEDITOR_MAX_CO_TAGS];
int32_t nrOfCOTags;
char graphicFileList[WEBEDITOR_MAX_GRAPHIC_FILES][256];
int32_t nrOfGraphicFiles;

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

std::unordered_map<std::string, unsigned char *> g_index;
std::atomic<bool> g_initStarted{false};

char *valueOf(unsigned char *cell) { return reinterpret_cast<char *>(cell); }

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

// The value of a name that may hold a password, for traces.
const char *tracedValue(const char *name, const char *value) {
    return std::strstr(folded(name).c_str(), "password") != nullptr ? "****" : value;
}

// --- Name checks -------------------------------------------------------------------------------
bool hasClimb(const char *name) {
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
        err_append(0, (f + " ERROR file not found in " + road.sourceMissing + " dir [%s] \n").c_str(), source);
        return 0;
    }
    if (Korvid_copyFile(from, to) == 0) {
        err_append(0, (f + " ERROR during copyFile for [%s] \n").c_str(), source);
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

int DS_PPO_CACHE_addPPO(const char *name, const char *value) {
    const size_t size = kNameAt + std::strlen(name) + 1;
    unsigned char *cell = size + 4 <= MU_getFreeHeapSize(2) ? static_cast<unsigned char *>(MU_alloc2(size)) : nullptr;
    if (cell == nullptr) {
        err_append(0, "Data server: no room for \"%s\" in heap 2!\n", name);
        return 0;
    }
    std::memcpy(cell + kNameAt, name, size - kNameAt);
    safe_strncpy(valueOf(cell), value, kValueSize);
    g_index.emplace(folded(name), cell); // the first cell of a name answers
    if (debugAbove(1)) {
        log_append(0, "Add PPO \"%s\" = ", name);
        log_append(0, "\"%s\"\n", tracedValue(name, valueOf(cell)));
    }
    return 1;
}

char *DS_PPO_CACHE_getValuePtr(const char *name) {
    if (name == nullptr) return nullptr;
    unsigned char *cell = lookup(name);
    return cell != nullptr ? valueOf(cell) : nullptr;
}

int DS_PPO_CACHE_readVal(const char *name, char *buffer) {
    const char *value = DS_PPO_CACHE_getValuePtr(name);
    safe_strncpy(buffer, value != nullptr ? value : "0", kValueSize);
    return 1;
}

int DS_PPO_CACHE_writeVal(const char *name, const char *value) {
    char *held = DS_PPO_CACHE_getValuePtr(name);
    if (held == nullptr) return DS_PPO_CACHE_addPPO(name, value);
    safe_strncpy(held, value, kValueSize);
    return 1;
}

namespace {

// The lines of a file of the application folder with the byte-order rules
// of the editor's list files: a UTF-8 mark before the first non-empty line
// is dropped, a UTF-16 mark there stops the reading (false) with the error
// line; '#' lines and empty ones are passed over.
template <typename Take>
bool forEachLine(FILE *file, char *line, int size, const char *utf16Error, const char *errorArgument, Take take) {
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
        if (!take(text)) break;
    }
    return true;
}

} // namespace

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

void DS_Initialize(void) {
    if (g_initStarted.exchange(true)) return;
    SYNC_DS_INIT();
    initOnBootWebHMIEditor();
    DS_Reset();
    DS_InitPPOfromFiles(kInitFile);
    IS_DS_Initialized = 1;
}

void DS_UnInit(void) { IS_DS_Initialized = 0; }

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

char *DS_readValPtr(const char *name) {
    static char buffers[2][kValueSize];
    static int idx;
    char *buffer = buffers[idx];
    idx ^= 1;
    return DS_readVal(name, buffer) == 1 ? buffer : nullptr;
}

int DS_writeVal(const char *name, const char *value) {
    if (name == nullptr || value == nullptr || IS_DS_Initialized.load() == 0) return 0;
    SYNC_DS_CRITICAL_ENTER();
    int handled = DS_writeValWebPLC(name, value);
    if (handled == 0) handled = DS_PPO_CACHE_writeVal(name, value);
    SYNC_DS_CRITICAL_EXIT();
    return handled;
}

void DS_Reset(void) { g_index.clear(); }

void DS_Refresh(void) {}

int DS_CheckPassword(const char *) { return 0; }

void DS_test(void) {}

// --- The variable list ----------------------------------------------------------------------
int DS_compareString(const char *a, const char *b, int descending) {
    return descending == 0 ? str_isGreater(a, b) : str_isLesser(a, b);
}

int DS_sortVarList(std::vector<std::string> *list, int descending) {
    if (list == nullptr || list->size() < 2) return 0;
    // Out of order where a neighbour pair would be exchanged; the stable
    // sort then gives the order of exchanging neighbours until none is.
    bool exchanged = false;
    for (size_t i = 1; i < list->size() && !exchanged; ++i)
        exchanged = DS_compareString((*list)[i - 1].c_str(), (*list)[i].c_str(), descending) != 0;
    if (!exchanged) return 0;
    std::stable_sort(list->begin(), list->end(), [descending](const std::string &a, const std::string &b) {
        return DS_compareString(b.c_str(), a.c_str(), descending) != 0;
    });
    return 1;
}

namespace {

bool containsFolded(const std::string &name, const std::string &filter) {
    return folded(name.c_str()).find(folded(filter.c_str())) != std::string::npos;
}

} // namespace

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
        err_append(0, "copyFileToWebEditorWorkingFileHD ERROR can't open RAM-disk file [%s] \n", ramDiskName);
        return;
    }
    FILE *out = LV_openReplacementPath(path);
    if (out == nullptr) {
        RA_fileClose(handle);
        err_append(0, "copyFileToWebEditorWorkingFileHD ERROR can't create [%s] \n", name);
        return;
    }
    const int size = RA_fileSize(handle);
    int copied = 0;
    bool whole = size >= 0;
    char block[260];
    while (whole && copied < size) {
        const int wanted = std::min(static_cast<int>(sizeof block), size - copied);
        const int got = RA_fileRead(block, 1, wanted, handle);
        if (got <= 0) break;
        whole = std::fwrite(block, 1, static_cast<size_t>(got), out) == static_cast<size_t>(got);
        copied += got;
    }
    RA_fileClose(handle);
    if (!whole || copied != size) {
        LV_abandonReplacementPath(out, path);
        err_append(0, "copyFileToWebEditorWorkingFileHD ERROR short copy of [%s], working file kept \n", ramDiskName);
        return;
    }
    if (LV_commitReplacementPath(out, path) == 0)
        err_append(0, "copyFileToWebEditorWorkingFileHD ERROR can't write [%s] \n", name);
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
    return stat(path, &info) == 0 && S_ISREG(info.st_mode) && opens(relative) ? 1 : 0;
}

int webeditor_updatePrjTcrNItqFiles(void) {
    if (!projectOpen()) return 0;
    static const char *const kTemplates[][2] = {
        {"InteriorProject.tcr", ".tcr"}, {"InteriorProject.itq", ".itq"}, {"InteriorProject_itq.js", "_itq.js"}};
    for (const auto &entry : kTemplates) {
        const std::string target = std::string(projectName()) + entry[1];
        webeditor_CopyInstallToWorkingFile(entry[0], target.c_str(), 0);
    }
    return 0;
}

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
    char path[kPathSize] = "";
    if (!projectOpen()) return;
    if (!projectFilePath(path, "_webprjcfg.xml") || writeWebEditorPrjCfgFile(path) == 0) {
        if (debugAbove(0)) log_append(0, "saveProjectCfgs failed to open file for [%s] \n", path);
        return;
    }
    if (debugAbove(1)) log_append_int(0, "After saveProjectCfgs for [%i] views \n", currentWebEditorPrjCfg.nrOfFiles);
}

void saveWebEditorPrjList(void) {
    char path[kPathSize] = "";
    if (!joinPath(path, Pevrix.webeditor_workingrelpath, "webeditorprjlist.xml") ||
        writeWebEditorPrjListFile(path) == 0) {
        if (debugAbove(0)) log_append(0, "saveWebEditorPrjList failed to open file for [%s] \n", path);
        return;
    }
    if (debugAbove(1)) log_append_int(0, "After saveWebEditorPrjList with [%i] projects \n", numberOfProjects);
}

void archivePrj(void) {
    if (!projectOpen()) return;
    static WebEditorPrjCfg copy;
    copy = currentWebEditorPrjCfg;
    createWebEditorPrjListArchive(projectName(), &copy, graphicFileList, nrOfGraphicFiles);
}

void initOnBootWebHMIEditor(void) {
    safe_strncpy(webeditorGenerateHtmlFileName, "entry.html", sizeof webeditorGenerateHtmlFileName);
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
        extractArchive(archive.c_str(), "");
        for (const char *script : {"hmi_min.js", "jquery.js", "hmi_worker.js"})
            webeditor_CopyInstallToWorkingFile(script, script, 1);
        clearWebEditorPrjCfg();
        loadProjectCfg();
    } else {
        clearWebEditorPrjCfg();
    }

    suppressRegularRedraw = 1;
    VM_initCatalogsOfCurrentMode();
    VM_catalogListEntriesGetName(0, loadCatalog);
    domDeltaMode = 0;
    invalidateView(2);
}
