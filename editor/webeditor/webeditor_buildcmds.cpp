/*
 * Runs the commands that draw a wire between two function blocks, generate the pages of one view
 * or of the project, and send the merged runtime page to the project's server. DS_buildCommand
 * finds the command in kCommands; the build commands go through DS_runCommand, the wiring ones are
 * called directly. A wire needs connection_x and connection_y stored before makeConnection gets
 * its zero. buildAll and buildRuntime load other pages into the same view that the editor shows,
 * so both first save that page to temp.vad, drop the selection, and load the page again at the
 * end.
 */
#include "editor/webeditor/webeditor_buildcmds.h"

#include "common/services.h"
#include "common/stringcmp.h"
#include "editor/base/lvfiles.h"
#include "editor/base/main.h"
#include "editor/base/ramdisk.h"
#include "editor/base/srvr_relay.h"
#include "editor/base/srvr_task.h"
#include "editor/runtime/object.h"
#include "editor/runtime/viewmanager.h"
#include "editor/webeditor/webeditor_dataserv.h"
#include "editor/webeditor/webeditor_deliverables.h"
#include "editor/webeditor/webeditor_prjcmds.h"
#include "editor/webeditor/webeditor_vm.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

constexpr int kPathSize = 260;
constexpr char kRuntimePage[] = "lvlibRT.vad";

WebEditorPrjCfg &cfg = currentWebEditorPrjCfg;

bool projectOpen(void) { return currentPrjIndex >= 0 && currentPrjIndex < numberOfProjects; }

std::string inFolder(const char *folder, const char *name) { return std::string(folder) + "/" + name; }

// --- Wires ----------------------------------------------------------------------------------
// The first object whose rectangle holds the point strictly inside.
int objectUnder(int x, int y) {
    const int count = OB_HowManyObjects();
    for (int i = 0; i < count; ++i) {
        const VadObject *object = OB_Get_Pointer(i);
        if (object == nullptr) continue;
        // Both edges are left out: an object at x 100 with width 80 takes 101 to 179. Where
        // objects overlap, the lowest index wins.
        if (object->x < x && x < object->x + object->width && object->y < y && y < object->y + object->height)
            return i;
    }
    return -1;
}

void dropConnection(void) {
    if (DS_pMPObj == nullptr) return;
    // The drop point lies 80 right of and 20 below the stored position, so 200 and 100 test the
    // point 280, 120. The wire's start is read here too, while the source block is still the
    // selected painter; connectObjects selects other objects.
    const int px = connection_x + 80;
    const int py = connection_y + 20;
    const int source = DS_obj;
    const int fromX = DS_pMPObj->x + 70;
    const int fromY = DS_pMPObj->y + 16;
    const int target = objectUnder(px, py);
    if (target < 0) return;
    const VadObject *block = OB_Get_Pointer(target);
    // More than 19 below the block's top means the second input: with the top at 100, 119 gives
    // slot 131 and 120 gives 132. The end point 7 or 27 below the top matches inputPoint in the
    // data server, which places the wire again after a drag.
    const int slot = py - block->y > 19 ? 132 : 131;
    const int toX = block->x + 5;
    const int toY = block->y + (slot == 131 ? 7 : 27);
    const bool wired = connectObjects(source, target, slot) != 0;
    if (wired) {
        emitConnection(fromX, fromY, toX, toY);
        VM_selectLastObjectForEditor();
        const VadObject *wire = DS_pObj;
        const int32_t group = wire != nullptr ? wire->groupIndex : -1;
        // connectObjects leaves the source block's id in inputID and the destination's in
        // outputID. On the wire they become slot 128 (source), 129 (input slot) and 130
        // (destination), which the PRG functions read to find the blocks again.
        const int values[][2] = {{128, inputID}, {129, slot}, {130, outputID}};
        // The group write passes over the selected part itself; every part
        // must carry the ids, or the wire is lost when blocks move.
        for (const auto &row : values) {
            VM_setAllIndexedVarsToThis(row[0], std::to_string(row[1]).c_str());
            VM_setAllIndexedVarsOfGroupToThis(DS_obj, group, row[0], std::to_string(row[1]).c_str());
        }
    }
    // connectObjects may return with the target still selected when it refuses the wire, and a
    // finished wire leaves its last part selected, so the source is selected again on both roads.
    if (source >= 0)
        VM_selectObjectForEditor(source);
    else
        VM_clearSelection();
    if (wired) {
        domDeltaMode = 3;
        invalidateView(0);
    }
}

void setConnection(const char *value) {
    makeConnection = DS_commandNumber(value);
    if (makeConnection == 0) dropConnection();
}

// --- Builds ---------------------------------------------------------------------------------
// Loads a view as the mode asks: 1 alone, 2 between the background and
// foreground pages, any other mode nothing.
void loadForBuild(int mode, const char *view) {
    const char *web = Pevrix.webeditor_workingrelwebpath;
    if (mode == 1) {
        VM_loadVadFile(inFolder(web, view).c_str(), 1, 0);
    } else if (mode == 2) {
        // Loading order is background, view, foreground; the first load passes 1, the pages laid
        // over it pass 0.
        VM_loadVadFile(inFolder(web, genBackgroundName).c_str(), 1, 0);
        VM_loadVadFile(inFolder(web, view).c_str(), 0, 0);
        VM_loadVadFile(inFolder(web, genForegroundName).c_str(), 0, 0);
    }
}

std::string pagesFile(const char *name) { return inFolder(Pevrix.webeditor_installrelwebpath, name); }

void buildView(const char *value) { buildCurrentView(DS_commandNumber(value)); }


void buildAll(const char *value) {
    const int mode = DS_commandNumber(value);
    // The page the editor shows comes back at the end; the selection
    // points into pages that are about to go.
    const std::string parked = pagesFile("temp.vad");
    const bool kept = VM_save(parked.c_str(), 0, 0, nullptr, nullptr) == 1;
    VM_clearSelection();
    VM_dropSelectionPointers();
    webeditor_updatePrjTcrNItqFiles();
    for (int i = 0; i < cfg.nrOfFiles && i < WEBEDITOR_MAX_FILES; ++i) {
        char view[sizeof cfg.files[0]];
        safe_strncpy(view, cfg.files[i], sizeof view);
        VM_ClearView();
        loadForBuild(mode, view);
        char svg[kPathSize];
        // A view whose name gives no SVG name is reported and passed over; the rest of the project
        // is still built.
        if (!DS_svgNameOf(view, svg, sizeof svg)) {
            DS_commandFailed("buildAll() failed, due to invalid file name [%s]\n", view);
            continue;
        }
        VM_generateHTML5(view);
        // References are collected while the view is still loaded, as the next turn clears it.
        VM_findAllRefs();
        copyFileToWebEditorWorkingFileHD(svg, svg);
    }
    if (projectOpen()) DS_buildMessageBoxView();
    if (projectOpen()) generateHTML();
    generateTCR();
    generateScadaCfgFile();
    saveProjectCfgs();
    archivePrj();
    VM_ClearView();
    if (kept) VM_loadVadFile(parked.c_str(), 1, 0);
}

// --- The runtime page ------------------------------------------------------------------------
void uploadRuntimePage(const char *host, const std::string &path) {
    FILE *file = APP_FOPEN(path.c_str(), "rb");
    if (file == nullptr) {
        DS_commandFailed("buildRT Unable to open file: %s\n", path.c_str());
        return;
    }
    std::fseek(file, 0, SEEK_END);
    const long size = std::ftell(file);
    std::fseek(file, 0, SEEK_SET);
    SRVR_Initialize();
    const int socket = SRVR_OpenSocket(host);
    if (socket == 0) {
        DS_commandFailed("buildRT  Failed open socket %s\n", cfg.lvlib_rt_url);
        std::fclose(file);
        return;
    }
    static const char kExtra[] = "Cache-Control: no-cache\r\nPragma: no-cache\r\n";
    if (SRVR_PutPostHeader(socket, nullptr, kRuntimePage, "unknown/unknown", static_cast<int>(size), kExtra,
                           static_cast<int>(sizeof kExtra - 1)) < 1) {
        DS_commandFailed("buildRT Failed to upload file:\n %s\n", path.c_str());
    } else {
        long sent = 0;
        // Three empty reads in a row end the loop, so a file that turns out shorter than the size
        // given to the header cannot hold it forever; sent then stays below size and the upload is
        // reported as failed. 2500 bytes go out as 1024, 1024 and 452.
        int emptyReads = 0;
        char block[1024];
        while (sent < size && emptyReads < 3) {
            const size_t got = std::fread(block, 1, sizeof block, file);
            if (got == 0) {
                ++emptyReads;
                continue;
            }
            emptyReads = 0;
            SRVR_PutBuffer(socket, block, static_cast<int>(got));
            sent += static_cast<long>(got);
        }
        if (sent >= size && SRVR_Flush(socket) == 1) {
            // Cleared before the reply is read, so the buffer does not keep an earlier answer when
            // this one has no body.
            BufferInRly[0] = '\0';
            char head[1024];
            char *body = nullptr;
            int bodyLength = 0;
            int status = 0;
            if (SRVR_ReadHttpHeader(socket, head, sizeof head, &body, &bodyLength, &status) > 0 && status != 0) {
                if (status != 200) {
                    // DS_commandFailed takes one argument, so the status number is put into the
                    // format itself and %s stays open for the path.
                    const std::string line = "Error " + std::to_string(status) + ": buildRT Failed to upload file:\n %s\n";
                    DS_commandFailed(line.c_str(), path.c_str());
                } else if (bodyLength > 0 && body != nullptr) {
                    const int length = bodyLength < SRVR_BUFFER_SIZE - 1 ? bodyLength : SRVR_BUFFER_SIZE - 1;
                    std::memcpy(BufferInRly, body, static_cast<size_t>(length));
                    BufferInRly[length] = '\0';
                }
            } else {
                DS_commandFailed("buildRT Failed to upload file:\n %s\n", path.c_str());
            }
        } else {
            DS_commandFailed("buildRT Failed to upload file:\n %s\n", path.c_str());
        }
    }
    SRVR_CloseSocket(socket);
    std::fclose(file);
}

// The runtime server shows the new page once its counter moves. The value
// CGIs are asked whatever service the loaded page identified.
void raiseRemoteCounter(const char *host) {
    const int32_t service = remoteServiceId;
    remoteServiceId = 1;
    char text[256];
    // A failed read leaves its message in the text: the local counter
    // stands in for the remote one then.
    if (SRVR_ReadVal(host, "isModifiedCounter", text, sizeof text) == 0)
        std::snprintf(text, sizeof text, "%d", isModifiedCounter);
    const int n = DS_commandNumber(text);
    // Added as unsigned, so 2147483647 goes on to -2147483648 instead of overflowing a signed int.
    std::snprintf(text, sizeof text, "%i", static_cast<int>(static_cast<unsigned>(n) + 1u));
    SRVR_WriteVal(host, "isModifiedCounter", text, sizeof text);
    remoteServiceId = service;
}

void buildRuntime(const char *) {
    log_append(0, "buildRT() \n", "");
    if (cfg.lvlib_rt_url[0] == '\0') {
        DS_commandFailed("Error: lvlibRT URL not defined!", "");
        return;
    }
    char host[128];
    // The URL is tested before the shown page is parked, so a refused build leaves the view and
    // the selection as they were.
    if (!DS_runtimeHostOf(cfg.lvlib_rt_url, host, sizeof host)) {
        DS_commandFailed("buildRT runtime URL refused [%s]\n", cfg.lvlib_rt_url);
        return;
    }
    uint32_t address = 0;
    uint16_t port = 0;
    if (srvr_resolve_safe(host, &address, &port) && SRV_isThisServer(address, port) != 0) {
        DS_commandFailed("%s is this server\n", host);
        return;
    }
    const std::string parked = pagesFile("temp.vad");
    const bool kept = VM_save(parked.c_str(), 0, 0, nullptr, nullptr) == 1;
    VM_clearSelection();
    VM_dropSelectionPointers();
    VM_loadVadFile(pagesFile("runtime.vad").c_str(), 1, 0);
    for (int i = 0; i < cfg.nrOfFiles && i < WEBEDITOR_MAX_FILES; ++i) {
        log_append(0, "buildRT()  [%s] \n", cfg.files[i]);
        if (stringicmp(cfg.files[i], "MsgBox.vad")) continue;
        VM_loadVadFile(inFolder(Pevrix.webeditor_workingrelwebpath, cfg.files[i]).c_str(), 0, 0);
    }
    const std::string working = inFolder(Pevrix.webeditor_workingrelpath, kRuntimePage);
    const std::string web = inFolder(Pevrix.webeditor_workingrelwebpath, kRuntimePage);
    // The old working copy goes first: if the save fails, uploadRuntimePage finds no file and
    // reports it, rather than sending the page of an earlier build.
    APP_FREMOVE(working.c_str());
    if (VM_save(web.c_str(), 0, 0, nullptr, nullptr) == 1) copyFileToWebEditorWorkingFileHD(web.c_str(), kRuntimePage);
    VM_ClearView();
    if (kept) VM_loadVadFile(parked.c_str(), 1, 0);
    log_append(0, "Send LVLibRT.vad to %s\n", cfg.lvlib_rt_url);
    uploadRuntimePage(host, working);
    raiseRemoteCounter(host);
    archivePrj();
}

void storeX(const char *value) { connection_x = DS_commandNumber(value); }
void storeY(const char *value) { connection_y = DS_commandNumber(value); }

struct Command {
    const char *name;
    void (*run)(const char *value);
};
const Command kCommands[] = {
    {"makeConnection", setConnection}, {"connection_x", storeX},         {"connection_y", storeY},
    {"buildCurrentView", buildView},   {"buildAll", buildAll},           {"buildRT", buildRuntime},
};

} // namespace

// With "plc-1:8080/app" after the scheme, strcspn gives 10, the name is "plc-1", the port "8080",
// and out gets "plc-1:8080". With no ':' the name is the whole text and the port test is skipped.
// out is emptied before the URL is looked at, so a refused URL leaves it empty.
bool DS_runtimeHostOf(const char *url, char *out, size_t size) {
    if (out == nullptr || size == 0) return false;
    out[0] = '\0';
    if (url == nullptr || !prefixicmp("http://", url)) return false;
    const char *host = url + 7;
    size_t length = std::strcspn(host, "/");
    const std::string text(host, length);
    const size_t colon = text.find(':');
    const std::string name = text.substr(0, colon);
    if (name.empty() || length >= size) return false;
    for (char c : name)
        if (std::isalnum(static_cast<unsigned char>(c)) == 0 && c != '.' && c != '-') return false;
    if (colon != std::string::npos) {
        const std::string port = text.substr(colon + 1);
        // Five digits at most keep std::stoi from overflowing; 99999 still fails the range test
        // below. A second ':' lands in the port text and is refused as no digit.
        if (port.empty() || port.size() > 5) return false;
        for (char c : port)
            if (std::isdigit(static_cast<unsigned char>(c)) == 0) return false;
        const int number = std::stoi(port);
        if (number < 1 || number > 65535) return false;
    }
    std::memcpy(out, text.c_str(), length + 1);
    return true;
}

int DS_buildCommand(const char *name, const char *value) {
    if (name == nullptr) return 0;
    if (std::strncmp(name, "WREL.", 5) == 0) name += 5;
    if (value == nullptr) value = "";
    for (const Command &command : kCommands)
        if (std::strcmp(name, command.name) == 0) {
            // The builds write files; the wiring steps only remember numbers.
            if (std::strncmp(name, "build", 5) == 0)
                DS_runCommand(command.name, command.run, value);
            else
                command.run(value);
            return 1;
        }
    return 0;
}
