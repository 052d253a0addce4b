/*
 * Turns named commands into changes of the project list, the open project's configuration and its
 * files. The two indexed naming forms are tried first; other names are looked up in the table and
 * run inside DS_runCommand, which shows the first failure as the status. Adding a project or view
 * takes two commands: its name goes into the slot just past the end, then the raised count takes
 * that slot in. The handlers share the list, the configuration and the current indices, and some
 * compare DS_commandFailures around a write to learn whether it worked.
 */
#include "editor/webeditor/webeditor_prjcmds.h"

#include "common/services.h"
#include "common/stringcmp.h"
#include "editor/base/extract_archive.h"
#include "editor/base/logger.h"
#include "editor/base/main.h"
#include "editor/base/ramdisk.h"
#include "editor/runtime/viewmanager.h"
#include "editor/webeditor/webeditor_dataserv.h"
#include "editor/webeditor/webeditor_deliverables.h"
#include "editor/webeditor/webeditor_vm.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstring>
#include <string>

namespace {

// Fits the longest bare name that is given an extension: 35 characters, four for ".vad" and the
// closing zero make exactly 40.
constexpr int kNameSize = 40;

// The command being run: its nesting depth, its failures and the first one.
struct Outcome {
    // Above 0 while a command runs. Only the outermost command resets and reports, so one run from
    // within another adds its failures to the outer one.
    int depth = 0;
    int failures = 0;
    std::string first;
};
Outcome g_outcome;

// The error line without its line ends and blanks around it.
std::string trimmed(std::string text) {
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back())) != 0) text.pop_back();
    // A text of blanks alone is already empty here, and substr(0) of it is valid.
    size_t start = 0;
    while (start < text.size() && std::isspace(static_cast<unsigned char>(text[start])) != 0) ++start;
    return text.substr(start);
}

// What the status values read: kept here too, since emptying the value
// cache must not lose a failure the person has not seen.
struct Status {
    // The flag starts as "0", so writing the status before a command has run raises no failure.
    std::string status, failure, failed = "0";
};
Status g_status;

void writeStatus(void) {
    DS_PPO_CACHE_writeOwnVal("WREL.commandStatus", g_status.status.c_str());
    DS_PPO_CACHE_writeOwnVal("WREL.commandFailure", g_status.failure.c_str());
    DS_PPO_CACHE_writeOwnVal("WREL.commandFailed", g_status.failed.c_str());
}

// A success replaces the status line but leaves the last failure text readable. An empty command
// name marks a failure outside a command, shown without a prefix. "Save" with the failure "Save:
// no view is open" reads "Save failed: Save: no view is open".
void showOutcome(const std::string &command, const std::string &failure) {
    if (failure.empty()) {
        g_status.status = command + " done";
    } else {
        g_status.status = command.empty() ? failure : command + " failed: " + failure;
        g_status.failure = g_status.status;
        g_status.failed = "1";
    }
    // The person's OK may have cleared the flag since.
    char failed[260] = "";
    // Read back only after a success: a remembered "1" would otherwise overwrite the person's "0",
    // while a new failure has to show "1" whatever the cache holds.
    if (failure.empty() && DS_PPO_CACHE_readVal("WREL.commandFailed", failed) == 1) g_status.failed = failed;
    writeStatus();
}

constexpr size_t kBareViewMax = 35; // room left for ".vad"

WebEditorPrjCfg &cfg = currentWebEditorPrjCfg;

// The index -1 stands for no open project.
bool projectOpen(void) { return currentPrjIndex >= 0 && currentPrjIndex < numberOfProjects; }

bool viewCurrent(void) {
    return projectOpen() && cfg.currentViewIndex >= 0 && cfg.currentViewIndex < cfg.nrOfFiles &&
           cfg.currentViewIndex < WEBEDITOR_MAX_FILES;
}

// Needs a valid currentViewIndex, checked by viewCurrent or by the caller: -1, which stands for no
// view, would read before the array.
const char *currentView(void) { return cfg.files[cfg.currentViewIndex]; }

// A project name as it may become file names; refused with an error line.
bool projectNameTaken(const char *command, const char *value) {
    // True means that the name may be used, not that it is in use. Duplicates are looked for in
    // takeProjects and takeViews.
    if (DS_isProjectFileName(value)) return true;
    // Shown to the person too: the name typed does not appear.
    DS_commandFailed((std::string(command) + " refused name [%s]\n").c_str(), value);
    return false;
}

// A view name: kept when it ends in ".vad", else given ".vad" when that
// fits; then it must do as a file name. False with an error line.
bool viewNameOf(const char *command, const char *value, char *out) {
    std::string name = value;
    // The length is tested first because size() - 4 would wrap around for a shorter name. Case
    // counts: "Main.VAD" becomes "Main.VAD.vad".
    const bool hasExtension = name.size() >= 4 && name.compare(name.size() - 4, 4, ".vad") == 0;
    if (!hasExtension) {
        if (name.size() > kBareViewMax) return projectNameTaken(command, (name + ".vad").c_str());
        name += ".vad";
    }
    if (!projectNameTaken(command, name.c_str())) return false;
    safe_strncpy(out, name.c_str(), kNameSize);
    return true;
}

// Tables and counts are emptied together, since openProject takes a tag count of 0 as the sign to
// fill in default languages.
void emptyLanguagesAndImages(void) {
    std::memset(lang, 0, sizeof lang);
    nrOfHTMLTags = 0;
    std::memset(graphicFileList, 0, sizeof graphicFileList);
    nrOfGraphicFiles = 0;
}

void removeWorkingFileIfThere(const char *name) {
    if (workingFileExists(name)) deleteWorkingFile(name);
}

// The page and its SVG go from both the working folder and the RAM disk. A name that yields no SVG
// name loses just the page.
void removeViewFiles(const char *view) {
    removeWorkingFileIfThere(view);
    RA_fileDelete(view);
    char svg[260];
    if (DS_svgNameOf(view, svg, sizeof svg)) {
        removeWorkingFileIfThere(svg);
        RA_fileDelete(svg);
    }
}

// --- The project list ---------------------------------------------------------------------
void nameProject(const char *name, const char *value) {
    // The index may equal the count: with 3 projects, "projectName[3]" fills the free slot that
    // "numberOfProjects" with 4 then takes in. Nothing is saved yet.
    int p = 0;
    if (!DS_commandIndex(name, "projectName[", &p) || p < 0 || p > numberOfProjects || p >= WEBEDITOR_MAX_PROJECTS) {
        DS_refuseCommand("projectName: no such place in the list [%s]\n", name);
        return;
    }
    if (!projectNameTaken("projectName", value)) return;
    safe_strncpy(webEditorPrjList[p].name, value, sizeof webEditorPrjList[p].name);
    safe_strncpy(webEditorPrjList[p].descriptor, value, sizeof webEditorPrjList[p].descriptor);
}

void takeProjects(const char *value) {
    // The count can grow by one at most. With 3 projects, 4 looks at slot 3; a count of 3 or less
    // looks at a slot already listed, so the duplicate search refuses it and the list is never
    // shortened here.
    const int n = DS_commandNumber(value);
    if (n < 1 || n > WEBEDITOR_MAX_PROJECTS || n > numberOfProjects + 1) return;
    const char *added = webEditorPrjList[n - 1].name;
    if (added[0] == '\0') return;
    // Said, or the person takes the listed project for a new one.
    for (int i = 0; i < numberOfProjects; ++i)
        if (std::strcmp(webEditorPrjList[i].name, added) == 0) {
            DS_commandFailed("numberOfProjects: a project is named [%s] already\n", added);
            return;
        }
    // An old archive of this name would be unpacked into the new project when openProject opens
    // it.
    const std::string archive = std::string(added) + ".txp";
    removeWorkingFileIfThere(archive.c_str());
    // A list that did not reach the working folder is not taken either: the
    // next start would not find the project.
    const int was = numberOfProjects;
    // Compared rather than tested for 0, because failures may have been noted earlier in the same
    // command. If the save fails, the count alone goes back; the name stays in its slot, so the
    // command can be repeated.
    const int before = DS_commandFailures();
    numberOfProjects = n;
    saveWebEditorPrjList();
    if (DS_commandFailures() != before) numberOfProjects = was;
}

void deleteProject(const char *value) {
    const int p = DS_commandNumber(value);
    if (p < 0 || p >= numberOfProjects) return;
    // Kept because the shift changes which project an index means. With project 2 open, deleting 0
    // makes it 1, deleting 2 makes it -1 and deleting 3 leaves it at 2.
    const int open = currentPrjIndex;
    if (webEditorPrjList[p].name[0] != '\0') {
        const std::string archive = std::string(webEditorPrjList[p].name) + ".txp";
        removeWorkingFileIfThere(archive.c_str());
    }
    for (int i = p; i + 1 < numberOfProjects; ++i) webEditorPrjList[i] = webEditorPrjList[i + 1];
    --numberOfProjects;
    // The freed slot must be empty, because takeProjects takes a name found there as one to add.
    std::memset(&webEditorPrjList[numberOfProjects], 0, sizeof webEditorPrjList[0]);
    if (p == open)
        currentPrjIndex = -1;
    else if (p < open)
        currentPrjIndex = open - 1;
    saveWebEditorPrjList();
    if (p == open) {
        clearWebEditorPrjCfg();
        emptyLanguagesAndImages();
    }
}

void openProject(const char *value) {
    // The open project is saved and packed while its index and configuration still stand, before
    // both are reset and the RAM disk is emptied below. A name missing from the list therefore
    // closes the project and opens none.
    if (currentPrjIndex >= 0 && projectOpen()) {
        saveProjectCfgs();
        archivePrj();
        emptyLanguagesAndImages();
    }
    currentPrjIndex = -1;
    for (int i = 0; i < numberOfProjects; ++i)
        if (std::strcmp(webEditorPrjList[i].name, value) == 0) {
            currentPrjIndex = i;
            break;
        }
    RA_clear();
    clearWebEditorPrjCfg();
    if (currentPrjIndex < 0) return;
    const std::string archive = std::string(webEditorPrjList[currentPrjIndex].name) + ".txp";
    // The archive carries the configuration along with the pages, so it is unpacked before
    // loadProjectCfg reads it.
    extractArchive(archive.c_str(), "");
    for (const char *script : {"hmi_min.js", "jquery.js", "hmi_worker.js"})
        webeditor_CopyInstallToWorkingFile(script, script, 1);
    loadProjectCfg();
    // Without tags a first row is made: lang[0][0] holds the tag "LANG_SYMB", and lang[1][0] to
    // lang[4][0] hold "EN".
    if (nrOfHTMLTags == 0) {
        safe_strncpy(lang[0][0], "LANG_SYMB", sizeof lang[0][0]);
        for (int l = 1; l <= 4; ++l) safe_strncpy(lang[l][0], "EN", sizeof lang[l][0]);
        nrOfHTMLTags = 1;
    }
    if (DS_findHTMLTagsProjectWide() == -1) DS_saveHTMLTags();
}

// --- Views ------------------------------------------------------------------------------------
void nameView(const char *name, const char *value) {
    int i = 0;
    if (!DS_commandIndex(name, "currentProjectViewName[", &i) || i < 0 || i > cfg.nrOfFiles ||
        i >= WEBEDITOR_MAX_FILES) {
        DS_refuseCommand("currentProjectViewName: no such place in the list [%s]\n", name);
        return;
    }
    // Built in a local buffer, so a refused name leaves the slot as it was. "Pump" is stored as
    // "Pump.vad".
    char view[kNameSize];
    if (viewNameOf("currentProjectViewName", value, view)) safe_strncpy(cfg.files[i], view, sizeof cfg.files[i]);
}

void takeViews(const char *value) {
    const int n = DS_commandNumber(value);
    if (n < 1 || n > WEBEDITOR_MAX_FILES || n > cfg.nrOfFiles + 1) return;
    const char *added = cfg.files[n - 1];
    if (added[0] == '\0') return;
    for (int i = 0; i < cfg.nrOfFiles; ++i)
        if (std::strcmp(cfg.files[i], added) == 0) return;
    // Files left from an earlier view of this name go before the new one counts, so it does not
    // start with an old page.
    removeViewFiles(added);
    const int was = cfg.nrOfFiles;
    const int before = DS_commandFailures();
    cfg.nrOfFiles = n;
    saveProjectCfgs();
    if (DS_commandFailures() != before) {
        cfg.nrOfFiles = was;
        return;
    }
    // Packed only after the configuration was saved, so a failed save leaves the archive as it
    // was.
    archivePrj();
}

void deleteView(const char *value) {
    const int i = DS_commandNumber(value);
    if (i < 0 || i >= cfg.nrOfFiles || i >= WEBEDITOR_MAX_FILES || cfg.files[i][0] == '\0') return;
    char view[kNameSize];
    safe_strncpy(view, cfg.files[i], sizeof view);
    // The files go while slot i still names them. Then the later names move down and the last slot
    // is emptied for takeViews.
    removeViewFiles(view);
    for (int k = i; k + 1 < cfg.nrOfFiles; ++k) std::memcpy(cfg.files[k], cfg.files[k + 1], sizeof cfg.files[k]);
    --cfg.nrOfFiles;
    std::memset(cfg.files[cfg.nrOfFiles], 0, sizeof cfg.files[0]);
    // The index must keep naming the view the editor shows, or a later
    // "Save" writes the loaded page over another view.
    if (cfg.currentViewIndex == i)
        cfg.currentViewIndex = -1;
    else if (cfg.currentViewIndex > i)
        --cfg.currentViewIndex;
    if (projectOpen()) {
        saveProjectCfgs();
        archivePrj();
    }
}

void openView(const char *value) {
    DS_findHTMLTagsProjectWide();
    // Reset first: for an unknown name it stays -1, so a later "Save" is refused instead of
    // writing the emptied view over the one shown before.
    cfg.currentViewIndex = -1;
    VM_ClearView();
    VM_dropSelectionPointers();
    if (projectOpen()) {
        for (int i = 0; i < cfg.nrOfFiles && i < WEBEDITOR_MAX_FILES; ++i)
            if (std::strcmp(cfg.files[i], value) == 0) {
                cfg.currentViewIndex = i;
                break;
            }
        if (cfg.currentViewIndex >= 0) {
            const std::string path = std::string(Pevrix.webeditor_workingrelwebpath) + "/" + currentView();
            VM_loadVadFile(path.c_str(), 1, 0);
        }
    }
    VM_clearSelection();
    VM_clearConfigDlgInfo();
    domDeltaMode = 3;
    invalidateView(1);
    PRG_findLastPermanentObjId();
}

// A page passes from the editor to the RAM disk, then to the working folder, and last into the
// archive. Each stage starts only when the one before took the page, so a failure leaves the later
// copies as they were.
void saveView(const char *value) {
    if (!viewCurrent()) {
        DS_commandFailed("Save: no view is open\n", nullptr);
        return;
    }
    char view[kNameSize];
    safe_strncpy(view, currentView(), sizeof view);
    if (PRG_EditorInProgrammingMode == 1) VM_sortObjectsFromLeftToRight();
    // The value 2 passes the foreground and background names along; any other value, even an empty
    // one, passes none.
    const int saved = DS_commandNumber(value) == 2
                          ? VM_save(view, 2, PRG_EditorInProgrammingMode, genForegroundName, genBackgroundName)
                          : VM_save(view, 0, PRG_EditorInProgrammingMode, nullptr, nullptr);
    // A page the RAM disk did not take whole must reach neither the working
    // folder nor the archive that the next start unpacks over it.
    if (saved != 1) {
        DS_commandFailed("Save failed, working files kept for [%s]\n", view);
        return;
    }
    // Nor one the working folder did not take: the archive would pack the
    // old page with the new configuration.
    const int before = DS_commandFailures();
    // The failure count tells whether the copy worked. It reads 0 outside a command, so this check
    // relies on saveView being run by DS_runCommand.
    copyFileToWebEditorWorkingFileHD(view, view);
    if (DS_commandFailures() != before) return;
    saveProjectCfgs();
    VM_findAllRefs();
    DS_saveHTMLTags();
    archivePrj();
}

void renameProject(const char *value) {
    if (projectOpen() && projectNameTaken("ProjectName", value))
        safe_strncpy(webEditorPrjList[currentPrjIndex].name, value, sizeof webEditorPrjList[0].name);
}

// Only the list entry changes. The next "Save" writes the page under the new name, because
// saveView takes it from this slot.
void renameView(const char *value) {
    char view[kNameSize];
    if (viewCurrent() && viewNameOf("fileName", value, view))
        safe_strncpy(cfg.files[cfg.currentViewIndex], view, sizeof cfg.files[0]);
}

// Publishes what the working folder holds, so edits not yet saved do not go out.
void copyToHMIRoot(const char *) {
    if (!viewCurrent()) return;
    char svg[260];
    webeditor_CopyWorkingFileToHMIRootFile(currentView(), currentView(), 1);
    if (DS_svgNameOf(currentView(), svg, sizeof svg)) webeditor_CopyWorkingFileToHMIRootFile(svg, svg, 1);
}

void createConfig(const char *) {
    saveProjectCfgs();
    generateScadaCfgFile();
}
void readConfig(const char *) { loadProjectCfg(); }
void createFileList(const char *) {
    saveProjectCfgs();
    archivePrj();
}
void initHmiEditor(const char *) { initWebHMIEditor(); }
void initKvantEditor(const char *) { initWebKVANTEditor(); }

// Names are matched whole and with case, so "ProjectName" here does not clash with the indexed
// "projectName[". DS_projectViewCommand never passes a null value to run.
struct Command {
    const char *name;
    void (*run)(const char *value);
};
const Command kCommands[] = {
    {"numberOfProjects", takeProjects},
    {"deleteCurrentProject", deleteProject},
    {"ProjectName", renameProject},
    {"fileName", renameView},
    {"openProject", openProject},
    {"currentProjectNumberOfViews", takeViews},
    {"deleteCurrentProjectView", deleteView},
    {"Open", openView},
    {"Save", saveView},
    {"copyToHMIRoot", copyToHMIRoot},
    {"createConfig", createConfig},
    {"rConfigFile", readConfig},
    {"createProjectFileList", createFileList},
    {"initWebHMIEditor", initHmiEditor},
    {"initWebKVANTEditor", initKvantEditor},
};

} // namespace

int DS_commandNumber(const char *value) {
    if (value == nullptr) return 0;
    while (*value == ' ' || *value == '\t') ++value;
    bool negative = false;
    // One sign is taken: "-5" gives -5, while "--5" stops at the second sign and gives 0.
    if (*value == '+' || *value == '-') negative = *value++ == '-';
    long long n = 0;
    // The cap at each step keeps long digit strings from overflowing. It lies one above INT_MAX so
    // that "-2147483648" comes out exactly, while "2147483648" is clamped to 2147483647.
    for (; std::isdigit(static_cast<unsigned char>(*value)) != 0; ++value)
        n = std::min<long long>(n * 10 + (*value - '0'), static_cast<long long>(INT_MAX) + 1);
    if (negative) n = -n;
    return static_cast<int>(std::clamp<long long>(n, INT_MIN, INT_MAX));
}

bool DS_commandIndex(const char *name, const char *prefix, int *index) {
    const size_t length = std::strlen(prefix);
    if (name == nullptr || std::strncmp(name, prefix, length) != 0) return false;
    // A digit must follow at once: "projectName[-1" and "projectName[ 3" are refused. What comes
    // after the digits is not looked at, so the closing bracket may be there or not.
    if (std::isdigit(static_cast<unsigned char>(name[length])) == 0) return false;
    *index = DS_commandNumber(name + length);
    return true;
}

int DS_projectViewCommand(const char *name, const char *value) {
    if (name == nullptr) return 0;
    if (std::strncmp(name, "WREL.", 5) == 0) name += 5;
    if (value == nullptr) value = "";
    // 12 and 23 are the lengths of the two prefixes and must change with them. Both forms bypass
    // DS_runCommand, so a valid name leaves the status alone and a refused one is shown at once.
    if (std::strncmp(name, "projectName[", 12) == 0) {
        nameProject(name, value);
        return 1;
    }
    if (std::strncmp(name, "currentProjectViewName[", 23) == 0) {
        nameView(name, value);
        return 1;
    }
    for (const Command &command : kCommands)
        if (std::strcmp(name, command.name) == 0) {
            DS_runCommand(command.name, command.run, value);
            return 1;
        }
    return 0;
}

void DS_runCommand(const char *name, void (*run)(const char *value), const char *value) {
    // The reset comes before the working folder is made, so a failure noted there counts for this
    // command. The handler has to return normally, because the depth is taken back after it.
    if (g_outcome.depth++ == 0) {
        g_outcome.failures = 0;
        g_outcome.first.clear();
        DS_makeWorkingFolder();
    }
    run(value);
    if (--g_outcome.depth == 0) showOutcome(name, g_outcome.first);
}

void DS_commandFailed(const char *format, const char *argument) {
    if (format == nullptr) return;
    // Logged at every debug level, and the write that asked is answered as
    // not taken.
    DS_refuseCommand(format, argument);
    // The line as the log shows it, for the person.
    std::string text = format;
    // The argument replaces the first "%s" as plain text, so percent signs within it stay as they
    // are. A null argument leaves the format unchanged.
    const size_t at = text.find("%s");
    if (argument != nullptr && at != std::string::npos) text.replace(at, 2, argument);
    text = trimmed(text);
    if (g_outcome.depth == 0) {
        showOutcome("", text);
        return;
    }
    // Later failures are counted, but the status keeps the first.
    if (g_outcome.failures++ == 0) g_outcome.first = text;
}

void DS_showCommandStatus(void) { writeStatus(); }

// The count of a finished command stays stored until the next one starts, hence the test of the
// depth.
int DS_commandFailures(void) { return g_outcome.depth > 0 ? g_outcome.failures : 0; }
