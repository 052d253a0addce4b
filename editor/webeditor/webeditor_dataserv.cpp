#include "editor/webeditor/webeditor_dataserv.h"

#include "common/services.h"
#include "common/stringcmp.h"
#include "editor/base/logger.h"
#include "editor/base/lvfiles.h"
#include "editor/base/main.h"
#include "editor/base/mutil.h"
#include "editor/base/ramdisk.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

std::atomic<int> IS_DS_Initialized{0};

namespace {

constexpr int kValueSize = 256;
constexpr int kLineSize = 2920;
constexpr char kPrefix[] = "WREL.";
constexpr char kInitFile[] = "init_ppo.ini";

// A cell in heap 2: the next cell's address, the value, then the name. Heap
// 2 hands out 4-byte boundaries, so the address is copied in and out.
constexpr size_t kNextSize = sizeof(unsigned char *);
constexpr size_t kValueAt = kNextSize;
constexpr size_t kNameAt = kValueAt + kValueSize;

unsigned char *g_first;
unsigned char *g_last;
std::atomic<bool> g_initStarted{false};

unsigned char *nextOf(const unsigned char *cell) {
    unsigned char *next;
    std::memcpy(&next, cell, kNextSize);
    return next;
}

char *valueOf(unsigned char *cell) { return reinterpret_cast<char *>(cell + kValueAt); }
const char *nameOf(unsigned char *cell) { return reinterpret_cast<const char *>(cell + kNameAt); }

unsigned char *lookup(const char *name) {
    for (unsigned char *cell = g_first; cell != nullptr; cell = nextOf(cell))
        if (stringicmp(nameOf(cell), name) != 0) return cell;
    return nullptr;
}

// Appends a cell; 0 when heap 2 has no room for it (nothing is taken then,
// so the records of the project keep theirs).
int addPPO(const char *name, const char *value) {
    const size_t size = kNameAt + std::strlen(name) + 1;
    unsigned char *cell = size + 4 <= MU_getFreeHeapSize(2) ? static_cast<unsigned char *>(MU_alloc2(size)) : nullptr;
    if (cell == nullptr) {
        err_append(0, "Data server: no room for \"%s\" in heap 2!\n", name);
        return 0;
    }
    std::memcpy(cell + kNameAt, name, size - kNameAt);
    safe_strncpy(valueOf(cell), value, kValueSize);
    if (g_last != nullptr)
        std::memcpy(g_last, &cell, kNextSize);
    else
        g_first = cell;
    g_last = cell;
    if (Pevrix.debug_level > 1) {
        log_append(0, "Add PPO \"%s\" = ", name);
        log_append(0, "\"%s\"\n", valueOf(cell));
    }
    return 1;
}

// The editor variable a name stands for: 1 verbose, 2 playVar, 0 none.
int editorVariable(const char *name) {
    if (prefixcmp(kPrefix, name) != 0) name += sizeof kPrefix - 1;
    if (std::strcmp(name, "verbose") == 0) return 1;
    if (std::strcmp(name, "playVar") == 0) return 2;
    return 0;
}

void readInitFile(void) {
    FILE *file = APP_FOPEN(kInitFile, "r");
    if (file == nullptr) return;
    log_append(0, "Initialize PPO from file %s\n", kInitFile);
    static char line[kLineSize];
    int entries = 0;
    bool first = true;
    uint32_t eof = 0;
    while (eof == 0) {
        const int length = freadln(line, sizeof line, file, &eof);
        if (length == 0) continue;
        char *text = line;
        if (first) {
            first = false;
            const unsigned char *b = reinterpret_cast<const unsigned char *>(line);
            if ((b[0] == 0xFF && b[1] == 0xFE) || (b[0] == 0xFE && b[1] == 0xFF)) {
                err_append(0, "UTF16 encoding not supported!\n %s", kInitFile);
                break;
            }
            if (b[0] == 0xEF && b[1] == 0xBB && b[2] == 0xBF) text += 3;
        }
        if (text[0] == '#' || text[0] == '\0') continue;
        char *equals = std::strchr(text, '=');
        if (equals == nullptr) continue;
        *equals = '\0';
        if (addPPO(text, equals + 1) == 0) break;
        ++entries;
    }
    std::fclose(file);
    log_append_int(0, "Number of PPOs: %d\n", entries);
}

} // namespace

void DS_Initialize(void) {
    if (g_initStarted.exchange(true)) return;
    DS_Reset();
    readInitFile();
    IS_DS_Initialized = 1;
}

int DS_readVal(const char *name, char *buffer) {
    if (buffer == nullptr) return 0;
    buffer[0] = '\0';
    if (name == nullptr || IS_DS_Initialized.load() == 0) return 0;
    switch (editorVariable(name)) {
    case 1: std::snprintf(buffer, kValueSize, "%d", g_verbose.load()); return 1;
    case 2: std::snprintf(buffer, kValueSize, "%d", static_cast<int>(playVar)); return 1;
    default: break;
    }
    unsigned char *cell = lookup(name);
    safe_strncpy(buffer, cell != nullptr ? valueOf(cell) : "0", kValueSize);
    return 1;
}

char *DS_readValPtr(const char *name) {
    static char buffers[2][kValueSize];
    static int turn;
    turn ^= 1;
    return DS_readVal(name, buffers[turn]) == 1 ? buffers[turn] : nullptr;
}

int DS_writeVal(const char *name, const char *value) {
    if (name == nullptr || value == nullptr || IS_DS_Initialized.load() == 0) return 0;
    switch (editorVariable(name)) {
    case 1: g_verbose = std::atoi(value); return 1;
    case 2: playVar = std::atoi(value); return 1;
    default: break;
    }
    unsigned char *cell = lookup(name);
    if (cell == nullptr) return addPPO(name, value);
    safe_strncpy(valueOf(cell), value, kValueSize);
    return 1;
}

void DS_Reset(void) {
    g_first = nullptr;
    g_last = nullptr;
}

void DS_Refresh(void) {}

WebEditorPrjEntry webEditorPrjList[WEBEDITOR_MAX_PROJECTS];
int32_t numberOfProjects;
WebEditorPrjCfg currentWebEditorPrjCfg;
char graphicFileList[WEBEDITOR_MAX_GRAPHIC_FILES][256];
int32_t nrOfGraphicFiles;
char webeditorGenerateHtmlFileName[40];

int workingFileExists(const char *name) {
    char path[260];
    if (name == nullptr || name[0] == '\0') return 0;
    if (Korvid_makePathSimple(path, sizeof path, Pevrix.webeditor_workingrelpath, name, "") == 0) return 0;
    FILE *file = APP_FOPEN(path, "rb");
    if (file == nullptr) return 0;
    std::fclose(file);
    return 1;
}
