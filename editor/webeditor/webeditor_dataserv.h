// The editor's data server: the editor variables and commands (their tables
// first), then a cache of named values ("WREL." names as the server hands
// them over) in heap 2, filled from init_ppo.ini and by writes. It answers
// nothing until it is initialised (never a wait: the server's request
// thread asks). The editor's projects and their working files live here
// too.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

extern std::atomic<int> IS_DS_Initialized;

// Once per process: boots the editor back end (initOnBootWebHMIEditor),
// empties the cache, takes the entries of init_ppo.ini of the application
// folder and sets the flag. Reads and writes during the boot fail at once.
void DS_Initialize(void);
// Clears the flag; nothing calls it.
void DS_UnInit(void);
// The value into buffer (256 bytes): the editor-variable table first (an
// exact "WREL." in front is dropped there), then the cache, looked up by
// the whole name without regard to case; a name it does not hold reads "0"
// without being entered. 1 when answered; 0 with an empty text before the
// initialisation.
int DS_readVal(const char *name, char *buffer);
// The same into one of two buffers used in turn (valid until the second
// following call); null when not answered.
char *DS_readValPtr(const char *name);
// The editor-command table first, then stores at most 255 characters of the
// value in the cache, entering a new name. 0 before the initialisation, for
// a command that refused its value, and for a new name beyond the cache's
// room (5,000 names, and never the last quarter of heap 2), each refusal
// with an error line.
int DS_writeVal(const char *name, const char *value);
// Empties the cache (heap 2 is rewound by the caller).
void DS_Reset(void);
// Nothing: the cache is written, never polled.
void DS_Refresh(void);
// 0 whatever it is given; nothing calls it.
int DS_CheckPassword(const char *password);
void DS_test(void);
// The data server's lock places; the library's own lock covers them.
void SYNC_DS_INIT(void);
void SYNC_DS_CRITICAL_ENTER(void);
void SYNC_DS_CRITICAL_EXIT(void);

// --- The editor-variable and editor-command tables -------------------------------------
// 1 when the table knows the name (a leading exact "WREL." dropped); the
// read empties the buffer (256 bytes) first. The write answers -1 for a
// command that refused its value (DS_refuseCommand), 0 for a name it does
// not know.
int DS_readValWebPLC(const char *name, char *buffer);
int DS_writeValWebPLC(const char *name, const char *value);
// The error line of a command that refuses its value, and the mark that
// makes its write answer -1.
void DS_refuseCommand(const char *format, const char *argument);
// The rows of the two tables.
int DS_editorVariableCount(void);
int DS_editorCommandCount(void);

// --- The cache -----------------------------------------------------------------------------
// The value buffer (256 bytes) of the first cell of that name (any case);
// null when none.
char *DS_PPO_CACHE_getValuePtr(const char *name);
// Appends a cell (a value of at most 255 characters); 0 with an error line
// when the cache has no room for it (see DS_writeVal).
int DS_PPO_CACHE_addPPO(const char *name, const char *value);
// The cached value, or "0" for a name not held (not entered); 1.
int DS_PPO_CACHE_readVal(const char *name, char *buffer);
// Stores at most 255 characters; a new name is appended (0 when the cache
// has no room).
int DS_PPO_CACHE_writeVal(const char *name, const char *value);
// A value of the editor's own (its command status): neither the cap on
// cached names nor the heap's reserve keeps it out.
int DS_PPO_CACHE_writeOwnVal(const char *name, const char *value);
// Reads "name=value" lines of a file of the application folder into the
// cache ('#' comments, UTF-8 mark skipped, UTF-16 refused, lines cut at
// 2919 bytes); a file that does not open is passed over. 0.
int DS_InitPPOfromFiles(const char *fileName);

// --- The variable list ---------------------------------------------------------------------
// The names of "Varlist.csv" (the application folder), and those of them
// the filter selects; both sorted by unsigned bytes.
extern std::vector<std::string> vAllVarList;
extern std::vector<std::string> vVarListFilter;
// Rebuilds vAllVarList (null filter: the project's filter text emptied) or
// vVarListFilter (names holding the filter, any case; the filter, cut at
// 255, becomes the project's filter text). A missing file leaves the list
// empty. 0.
int readVarList(const char *filter);
// Sorts ascending (descending 0) or descending by unsigned bytes, equal
// names keeping their order; 1 when the order changed, 0 when it was
// already sorted, for null and for fewer than two names.
int DS_sortVarList(std::vector<std::string> *list, int descending);
// descending 0: a > b; else a < b.
int DS_compareString(const char *a, const char *b, int descending);
// Loads "PPOCfgDlghttp.vad" of the editor page folder and reads the
// variable list; nothing calls it.
void openHttp(void);

// --- The editor's state values ------------------------------------------------------------
extern int32_t setGrid;
extern int32_t PROPERTYPANE_WIDTH;
extern int32_t USABLE_SCREEN_HEIGHT;
extern int32_t SCREEN_WIDTH;
extern int32_t SCREEN_HEIGHT;
extern int32_t PRG_EditorInProgrammingMode;
extern char tcrDriverPrefix[16];
extern int32_t openConfigDlg;
extern char selectDragMode[32];
extern char displaySize[32];
extern char wizardStyle[32];
extern char navigationStyle[32];
extern char multiLang[32];
extern int32_t inhibitDragMode;
extern char loadCatalog[256];
extern char addPainter[256];
extern int32_t makeConnection;
extern int32_t connection_x;
extern int32_t connection_y;
extern int32_t dragActive;
extern int32_t oldX;
extern int32_t oldY;
extern char genForegroundName[40];
extern char genBackgroundName[40];
extern char newViewName[256];
extern char newProjectName[256];

// --- Projects ------------------------------------------------------------------------
// The editor's project list and the configuration of its open project, as
// the project files hold them; the project commands fill them.
inline constexpr int WEBEDITOR_MAX_PROJECTS = 64;
inline constexpr int WEBEDITOR_MAX_FILES = 64;
inline constexpr int SCADA_MAX_NR_OF_DRV = 10;
inline constexpr int MAX_NR_OF_DRVPARAM = 20;
inline constexpr int WEBEDITOR_MAX_GRAPHIC_FILES = 500;

struct WebEditorPrjEntry {
    char name[40];        // the project's identity; its files are named from it
    char descriptor[256]; // empty when not given
};

struct WebEditorDriverCfg {
    int32_t version;
    char name[64];
    int32_t type;
    int32_t nrOfParams;                  // 0..20
    char params[MAX_NR_OF_DRVPARAM][64]; // in document order
};

struct WebEditorScadaCfg {
    char fileName[32]; // empty: the project has no server configuration
    int32_t version;
    int32_t logger_period_10ms;
    int32_t nrOfDrivers; // 0..10
    WebEditorDriverCfg drivers[SCADA_MAX_NR_OF_DRV];
};

struct WebEditorPrjCfg {
    int32_t version;
    char userpwd[256]; // in clear: the runtime page needs it
    char username[256];
    char lvlib_rt_url[256];
    int32_t bgRed;
    int32_t bgGreen;
    int32_t bgBlue;
    int32_t prjw;
    int32_t prjh;
    int32_t period;
    char files[WEBEDITOR_MAX_FILES][40]; // the project's pages ("view1.vad")
    int32_t nrOfFiles;
    int32_t currentViewIndex; // -1 when none
    WebEditorScadaCfg scada;
    char varFilter[256];
    int32_t varUpdate;
    int32_t varState[8];
    char ownIpAddress[256];
};

extern WebEditorPrjEntry webEditorPrjList[WEBEDITOR_MAX_PROJECTS];
extern int32_t numberOfProjects;
// The open project, -1 when none.
extern int32_t currentPrjIndex;
extern WebEditorPrjCfg currentWebEditorPrjCfg;
// The generated applet page of the open project ("entry.html" from the
// boot on).
extern char webeditorGenerateHtmlFileName[40];

// --- The project's tag lists -------------------------------------------------------------
inline constexpr int WEBEDITOR_MAX_HTML_TAGS = 200;
inline constexpr int WEBEDITOR_MAX_PPO_TAGS = 512;
inline constexpr int WEBEDITOR_MAX_CO_TAGS = 512;
inline constexpr int WEBEDITOR_TAG_SIZE = 128;
struct WebEditorPpoTag {
    char name[WEBEDITOR_TAG_SIZE];
};
struct WebEditorCoTag {
    char name[WEBEDITOR_TAG_SIZE];
    char value[WEBEDITOR_TAG_SIZE]; // the initial value, "0"
};
// Column 0 the HTML tags' names, columns 1 to 4 their texts in the four
// languages.
extern char lang[5][WEBEDITOR_MAX_HTML_TAGS][WEBEDITOR_TAG_SIZE];
extern int32_t nrOfHTMLTags;
extern WebEditorPpoTag ppoList[WEBEDITOR_MAX_PPO_TAGS];
extern int32_t nrOfPPOTags;
extern WebEditorCoTag coList[WEBEDITOR_MAX_CO_TAGS];
extern int32_t nrOfCOTags;
// The project's graphic files (names of up to 255 characters).
extern char graphicFileList[WEBEDITOR_MAX_GRAPHIC_FILES][256];
extern int32_t nrOfGraphicFiles;
// Empties the four lists and enters the row "LANG_SYMB" with "EN" in every
// language (one HTML tag).
void DS_resetTagLists(void);
// Append a name unless null, empty or listed (exact case). A name over 127
// characters or holding ';', CR or LF is refused with an error line, as is
// any name once the list is full. An HTML tag takes its name as the text of
// language 1 too.
void DS_addHTMLTag(const char *name);
void DS_addPPOTag(const char *name);
void DS_addCOTag(const char *name);
// One file or two separated by '|' (the first 127 characters of the value);
// each new name is listed and copied from the install folder to the working
// folder unless already there. A name that leaves its folder or names a
// file holding secrets is refused with an error line.
void DS_addGraphicFile(const char *value);
int doesPPOTagExist(const char *name);
// Adds the names the loaded page's painters use (repaint sources, action
// destinations and sources) to the lists; the selection is kept.
void VM_findAllRefs(void);
// Collects the names of every view of the open project, then takes the
// texts of the four language files over the table. The loaded page is
// parked in the editor page folder's "temp.vad" meanwhile and loaded again
// at the end. 0, or -1 when a language file did not open.
int DS_findHTMLTagsProjectWide(void);
// Writes "lang1.csv".."lang4.csv" of the working folder whole.
void DS_saveHTMLTags(void);

// --- Reading numbers of editor values -----------------------------------------------------------
// An integer as C's "%i" reads it (sign, "0x" hexadecimal, leading-0 octal),
// saturated at 32 bits; false when no digit reads. end (when given) points
// past what was read.
bool DS_scanInt(const char *text, int32_t *value, const char **end = nullptr);
// A base-10 number as far as it goes (blanks and a sign first); 0 without
// digits; saturated at 32 bits.
int32_t DS_atoi(const char *text);

// --- KVANT function plans --------------------------------------------------------------------
extern int32_t lastPermanentObjId;
extern int32_t uniqueGroupID;
extern int32_t inputID;
extern int32_t outputID;
// The next free variable name "I<n>" (n above every I-number of the PPO
// tags, at least 2) into out (32 bytes).
void PRG_freshVariableName(char *out);
int connectObjects(int source, int destination, int inputSlot);
// 1 when all five parts were added as one new group; 0 when a template did
// not load (the parts added are marked for deletion).
int emitConnection(int x1, int y1, int x2, int y2);
void PRG_insertPermanentObjId(void);
void PRG_findLastPermanentObjId(void);
int PRG_getObjIdFromPermanentObjId(int32_t id);
int PRG_findCurrentObjIdToPermanentObjId(int32_t id);
// name receives at most 255 characters (256 bytes).
int PRG_verifyMyConnection(int32_t destinationId, int inputSlot, char *name);
void PRG_updateAndVerifyAllConnections(void);
void PRG_cleanupBeforeDeletingAnObj(void);
void PRG_setObjectDragProperties(void);
void PRG_rebuildConnectionsAfterDrag(void);

// --- Projects and working files ------------------------------------------------------------
// Project and page names become file names: letters, digits, '_', '-' and
// '.', not starting with '.', at most 39 characters.
bool DS_isProjectFileName(const char *name);
// Appends a project (descriptor cut at 255, null or empty clears it) unless
// the name is refused (an error line), already listed (exact case) or 64
// are listed. The project count.
int addPrjToWebEditorPrjList(const char *name, const char *descriptor);
// Appends a page name to the open configuration under the same rules; the
// page count.
int addFileToWebEditorPrjFilesList(const char *name);
// The same for any configuration record.
int DS_addFileToPrjCfg(WebEditorPrjCfg *record, const char *name);
// The configuration as a new project has it (no pages, view -1, white,
// page size from the editor's surface, period 300, server configuration
// version 1 and period 50). 0.
int clearWebEditorPrjCfg(void);
// Adds the open project's "<project>_webprjcfg.xml" to the configuration
// (reset it first); when there is none starts a new project: page
// "view1.vad", "MsgBox.vad" copied over from the install folder. Both give
// the project its missing ".tcr", ".itq" and "_itq.js" files from the
// templates. 1 for a new project, 0 otherwise and without an open project.
int loadProjectCfg(void);
// Write the open project's configuration, the project list (whole-file
// writes); a failure logs "<function> failed to open file for [path] \n".
void saveProjectCfgs(void);
void saveWebEditorPrjList(void);
// Writes the open project's archive "<project>.txp" (working folder).
void archivePrj(void);
// The copies. Names are relative, without '\' or a ".." segment (else
// "<function> ERROR invalid file name [name] \n" and nothing happens);
// paths over 259 characters are refused. An existing target is kept unless
// overwrite is set. 0.
int webeditor_CopyInstallToWorkingFile(const char *source, const char *target, int overwrite);
int webeditor_CopyWorkingFileToHMIRootFile(const char *source, const char *target, int overwrite);
// A RAM-disk file into the working folder, through "<name>.tmp" renamed
// when whole: a source that does not open or a short copy keeps the old
// working file (one error line).
void copyFileToWebEditorWorkingFileHD(const char *ramDiskName, const char *name);
// An install-folder file into the RAM disk; a copy the RAM disk does not
// take whole deletes the RAM-disk file.
void copyWebEditorInstallFileToRamdisk(const char *installName, const char *ramDiskName);
// Removes the working file and the RAM-disk file of that name.
void deleteWorkingFile(const char *name);
// 1 when the name is a file (not a folder) of the working folder; 0
// otherwise and for a null or refused name.
int workingFileExists(const char *name);
// Copies the project's missing ".tcr", ".itq" and "_itq.js" files from the
// install folder's "InteriorProject" templates. 0.
int webeditor_updatePrjTcrNItqFiles(void);
// The boot of the editor back end: tag lists, project list, the first
// project opened (archive unpacked, browser scripts refreshed,
// configuration read), the static pages generated, the regular redraw
// stopped and the editor surface built.
void initOnBootWebHMIEditor(void);
// Makes the folder and every missing one above it (an absolute path): true
// when it is a folder afterwards.
bool DS_makeFolders(const char *path);
// Makes the working folder (webeditor_workingrelpath) when it is missing; a
// failure is the running command's (DS_commandFailed).
void DS_makeWorkingFolder(void);
