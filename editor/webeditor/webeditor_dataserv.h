// The editor's data server: the editor variables and a cache of named
// values ("WREL." names as the server hands them over), in heap 2. It
// answers nothing until it is initialised (never a wait: the server's
// request thread asks).
#pragma once

#include <atomic>
#include <cstdint>

extern std::atomic<int> IS_DS_Initialized;

// Once per process: empties the cache, takes the entries of init_ppo.ini of
// the application folder and sets the flag.
void DS_Initialize(void);
// The value into buffer (256 bytes): "verbose" and "playVar" (an exact
// "WREL." in front is dropped) are the editor variables; any other name is
// looked up without regard to case, and one not held reads "0" without
// being entered. 1 when answered; 0 with an empty text before the
// initialisation.
int DS_readVal(const char *name, char *buffer);
// The same into one of two buffers used in turn; null when not answered.
char *DS_readValPtr(const char *name);
// Sets an editor variable, or stores at most 255 characters of the value,
// entering a new name. 0 before the initialisation and when heap 2 has no
// room for a new name (with an error line).
int DS_writeVal(const char *name, const char *value);
// Empties the cache.
void DS_Reset(void);
// Nothing: the cache is written, never polled.
void DS_Refresh(void);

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
extern WebEditorPrjCfg currentWebEditorPrjCfg;
// The project's graphic files (names of up to 255 characters).
extern char graphicFileList[WEBEDITOR_MAX_GRAPHIC_FILES][256];
extern int32_t nrOfGraphicFiles;
// The generated applet page of the open project; empty when none.
extern char webeditorGenerateHtmlFileName[40];

// 1 when the name opens for reading in the working folder (the setting
// webeditor_workingrelpath, below the application folder); 0 otherwise and
// for a null name.
int workingFileExists(const char *name);
