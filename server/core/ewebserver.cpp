/*
 * Holds the server's way up and down, and its access to files. At start the folders are settled
 * first, because settings, logs and services are all opened through them; then the optional editor
 * library is bound, and the web server's thread and the editor's thread are started. File names go
 * through one of two prefixes, AppPath or HmiPath, and names in the HMI folder are checked, folded
 * and, for opening, also tried in HmiAltPath. The first signal is stored in last_sig and wakes a
 * waiting thread, which runs the stop road and ends the process. The editor's entry points are
 * shared between threads as atomics, so a caller takes one copy, tests it and calls that copy.
 */
#include "server/core/ewebserver.h"

#include "common/lvwebeditor_api.h"
#include "common/stringcmp.h"
#include "common/urldecod.h"
#include "server/alarmtrend/alarmingMgr.h"
#include "server/alarmtrend/trendingMgr.h"
#include "server/core/VarnWebServ.h"
#include "server/core/dwebserv.h"
#include "server/core/fileops.h"
#include "server/core/fileutils.h"
#include "server/core/logger.h"
#include "server/core/ramdisk.h"
#include "server/core/srvc_task.h"
#include "server/dataserver/client_services.h"
#include "server/dataserver/dataserv.h"
#include "server/dataserver/srvr_relay.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>
#include <dlfcn.h>
#include <pthread.h>
#include <semaphore.h>
#include <string>
#include <string_view>
#include <strings.h>
#include <unistd.h>

// Names are put directly behind this text, so a value that is not empty has to end in '/'.
// findAppPath adds the slash itself, while EW_setAppPath keeps the caller's text as given. Empty
// means that names are taken relative to the working directory.
char AppPath[260];
char HmiPath[260];
// Empty means there is no second folder to search. It serves opening only: removing, moving and
// making folders work in HmiPath alone.
char HmiAltPath[260];
SysThreadVar handleWebEditorThread{0};
// 0 until the first signal, then that signal's number for good, since onsig exchanges it only
// against 0. It doubles as the mark that a stop is under way and as the exit code of the process.
std::atomic<int> last_sig{0};

namespace {

// The slash in the name makes dlopen take it as a path relative to the working directory instead
// of searching the system's library folders.
constexpr char kLibFile[] = "./lvwebeditor.so";
constexpr char kLibName[] = "lvwebeditor.so";

// Set by EW_setAppPath, its neighbour by EW_setHMiPath, so that initSettings keeps a folder given
// beforehand instead of working out its own. An empty path given on purpose counts as set too.
int g_appPathBeforeInitSetFlag;
int g_hmiPathBeforeInitSetFlag;
std::atomic<uint64_t> m_startMonotonicMs{0};

// --- Binding of the editor library. The stop road clears the entries while
// other threads may still read them, hence atomics. A bound library is never
// unloaded: its editor thread may still run inside it.
std::atomic<void *> m_hLVLibwededitordll{nullptr};
std::atomic<LVL_initFn> m_lvliwebeditordllInit{nullptr};
std::atomic<LVL_getLibVersionFn> m_lvliwebeditordllGetLibVersion{nullptr};
std::atomic<LVL_startFn> m_lvliwebeditordllStart{nullptr};
std::atomic<LVL_stopFn> m_lvliwebeditordllStop{nullptr};
std::atomic<LVL_setURLFn> m_lvliwebeditordllSetURL{nullptr};
std::atomic<LVL_writeFn> m_lvliwebeditordllWrite{nullptr};
std::atomic<LVL_readFn> m_lvliwebeditordllRead{nullptr};
std::atomic<LVL_setKorvidTypeFn> m_lvliwebeditordllSetKorvidType{nullptr};
std::atomic<LVL_setStartProcessDirFn> m_lvliwebeditordllSetStartProcessDir{nullptr};
std::atomic<LVL_InitWebEditorCallBackFn> m_lvliwebeditordllInitCallBack{nullptr};
std::atomic<int> m_lvliwebeditordllLibVersion{0};

// The stop thread sleeps on this until the first signal.
sem_t g_stopSem;
SysThreadVar g_stopThread{0};

// Leaves the library's handle alone, so a binding that is cleared on the stop road still counts as
// bound and is not made a second time. Readers that copied an entry before this call can still use
// it there, as the library stays loaded.
void clearEntries(void) {
    m_lvliwebeditordllInit = nullptr;
    m_lvliwebeditordllGetLibVersion = nullptr;
    m_lvliwebeditordllStart = nullptr;
    m_lvliwebeditordllStop = nullptr;
    m_lvliwebeditordllSetURL = nullptr;
    m_lvliwebeditordllWrite = nullptr;
    m_lvliwebeditordllRead = nullptr;
    m_lvliwebeditordllSetKorvidType = nullptr;
    m_lvliwebeditordllSetStartProcessDir = nullptr;
    m_lvliwebeditordllInitCallBack = nullptr;
    m_lvliwebeditordllLibVersion = 0;
}

// A failed binding: nothing of the library stays.
void refuseLibrary(void *library, const char *format) {
    // The entries go before dlclose, so that none of them is left pointing into code that is no
    // longer mapped. With the handle back at null, a later VARN_bindEditorLibrary may try again.
    clearEntries();
    m_hLVLibwededitordll = nullptr;
    dlclose(library);
    if (VARN_getDebugLevel() > 0) {
        log_append(0, format, kLibName);
        log_flushFile();
    }
}

// Gives null for a name the library does not export, which the caller has to test. dlsym knows
// nothing of types, so the name and Fn must belong together.
template <class Fn> Fn resolve(void *library, const char *name) {
    return reinterpret_cast<Fn>(dlsym(library, name));
}

// The setting is read at every call, not just at binding: switching it off takes the editor out of
// use although the library remains loaded.
bool libraryEnabled(void) {
    return m_hLVLibwededitordll.load() != nullptr && app.webeditorlvlib_enable == 1;
}

// Editor variables reach a bound, enabled library of a version above 108.
bool libraryTakesVariables(void) { return libraryEnabled() && m_lvliwebeditordllLibVersion.load() > 108; }

void traceBound(const char *format, const char *argument) {
    if (VARN_getDebugLevel() > 0) {
        log_append(1, format, argument);
        log_flushFile();
    }
}

// --- Folders at start ---------------------------------------------------------

// The folder of the running executable; the working directory when the link
// cannot be read whole (a cut link would name a wrong folder).
void findAppPath(void) {
    // The function empties the buffer on each of its failures, so the first character tells
    // whether a folder was found.
    if (SYS_GetApplicationPath(AppPath, sizeof AppPath)[0] != '\0') return;
    char cwd[260];
    // The 1 keeps room for the slash that is added behind the folder. A working directory of
    // "/opt/varn" becomes "/opt/varn/", while "/" alone has no second character and stays as it
    // is.
    if (getcwd(cwd, sizeof cwd) != nullptr && std::strlen(cwd) + 1 < sizeof AppPath)
        std::snprintf(AppPath, sizeof AppPath, "%s%s", cwd, cwd[1] != '\0' ? "/" : "");
    else
        AppPath[0] = '\0';
}

void renameOldDynamicPpoList(void) {
    static const char kOld[] = "KorvidAlrTrd/Config/BBacnetADS_DynamicPPOList.tcr";
    static const char kNew[] = "KorvidAlrTrd/Config/DynamicPPOList.tcr";
    // Opening is merely the test whether the old list exists. HMI_FOPEN also looks into the
    // alternative folder but HMI_MOVE does not, so a list found only there stays where it is and
    // the message is not written.
    FILE *f = HMI_FOPEN(kOld, "r");
    if (f == nullptr) return;
    std::fclose(f);
    if (HMI_MOVE(kOld, kNew) != 0)
        log_append(0, "initSettings() renamed BBacnetADS_DynamicPPOList.tcr file to [%s]\n",
                   "DynamicPPOList.tcr");
}

// --- Threads -------------------------------------------------------------------

void *webEditorThreadFunction(void *) {
    if (VARN_getConsoleOutput() != 0) std::printf("\nVARN: Web-Editor started\n");
    // Copied once, because the stop road may clear the entry between the test and the call.
    LVL_startFn start = m_lvliwebeditordllStart.load();
    if (start != nullptr) start();
    // The handle returns to 0 when the library's start call has come back, which is what
    // VARN_API_start tests before it creates this thread.
    handleWebEditorThread.store(0);
    return nullptr;
}

void start_ewebVarnDll(void) {
    if (VARN_getDebugLevel() != 0) {
        log_append(0, "\nStart %s ", VARN_SERVER_BANNER);
        log_append_int(0, " on port %i\n", app.httpd_port);
    }
    // Taken before the thread is created, so that VARN_getRunningTimeS measures from a set start
    // by the time the first request is served.
    m_startMonotonicMs = SYS_getMonotonicMillis();
    SYS_createThread(VarnWebServThreadFunction, nullptr, 0, &Handle_Of_VarnWebServThread);
}

// --- Signals -------------------------------------------------------------------

// The handler's line, written without stdio (async-signal-safe).
void writeCaught(int sig) {
    // Large enough for the worst case: 14 characters of head, at most 11 digits and 8 characters
    // of tail make 33.
    char line[48];
    const char head[] = "\nVARN: signal ";
    const char tail[] = " caught\n";
    size_t n = 0;
    std::memcpy(line, head, sizeof head - 1);
    n += sizeof head - 1;
    char digits[12];
    int d = 0;
    unsigned v = sig < 0 ? 0u : static_cast<unsigned>(sig);
    // Digits come out lowest first and are copied backwards below: signal 15 is stored as '5', '1'
    // and written as "15". The test at the end of the loop lets 0 still give one digit.
    do {
        digits[d++] = static_cast<char>('0' + v % 10);
        v /= 10;
    } while (v != 0 && d < 11);
    while (d > 0) line[n++] = digits[--d];
    std::memcpy(line + n, tail, sizeof tail - 1);
    n += sizeof tail - 1;
    ssize_t ignored = write(STDERR_FILENO, line, n);
    (void)ignored;
}

void parkSeconds(time_t seconds) {
    struct timespec left = {seconds, 0};
    // nanosleep puts the time that remains into `left` when a signal cuts it short, so the loop
    // sleeps the rest and does not begin again with the full time.
    while (nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
}

// Restores the default action and lets it happen: a faulting instruction
// faults again, a sent signal is delivered again once the handler returns.
void takeDefaultAction(int sig) {
    struct sigaction sa;
    std::memset(&sa, 0, sizeof sa);
    sa.sa_handler = SIG_DFL;
    sigemptyset(&sa.sa_mask);
    sigaction(sig, &sa, nullptr);
    // Inside the handler its own signal is blocked, so this one stays pending and strikes with the
    // default action as soon as the handler returns.
    raise(sig);
}

// An ordinary thread and not the handler runs the stop road, because that road logs, sleeps and
// waits for other threads, none of which a signal handler may do.
void *stopThreadFunction(void *) {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    // SIGINT and SIGTERM are blocked here so that their handler runs on some other thread and does
    // not interrupt the stop road. SIGSEGV stays unblocked: a fault on this very thread still
    // reaches onsig.
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    while (last_sig.load() == 0) sem_wait(&g_stopSem);
    // sem_wait can also return because it was interrupted, so last_sig and not the semaphore
    // decides that a stop was asked for.
    const int sig = last_sig.load();
    CVarnWebServ_ExitInstance();
    std::fprintf(stderr, "VARN: exit(%d)\n", sig);
    // _exit writes out no stdio buffers, so both streams are flushed by hand before it.
    std::fflush(stderr);
    std::fflush(stdout);
    // Leaves without exit handlers and static destructors, which could pull objects away from
    // threads that are still running. The signal number is the exit code, 15 after SIGTERM for
    // example.
    _exit(sig);
}

} // namespace

// --- Folders -------------------------------------------------------------------

void EW_setAppPath(const char *path) {
    // Takes effect on the start only when called before initSettings. Null gives an empty path,
    // and a text of more than 259 characters is cut.
    std::snprintf(AppPath, sizeof AppPath, "%s", path != nullptr ? path : "");
    g_appPathBeforeInitSetFlag = 1;
}

void EW_setHMiPath(const char *path) {
    std::snprintf(HmiPath, sizeof HmiPath, "%s", path != nullptr ? path : "");
    g_hmiPathBeforeInitSetFlag = 1;
}

const char *EW_getAppPathVariable(void) { return AppPath; }
const char *HMI_GetDir(void) { return HmiPath; }
const char *HMI_GetAltRootDir(void) { return HmiAltPath; }

// Returns 0 when the name does not fit behind AppPath; `out` then holds the bare name, without its
// folder. Absolute names, and all names while AppPath is empty, are copied as they are.
int EW_appFilePath(char *out, size_t size, const char *name) {
    if (out == nullptr || size == 0 || name == nullptr) return 0;
    size_t appLen = std::strlen(AppPath);
    size_t nameLen = std::strlen(name);
    // The sum has to stay below 260, the size of AppPath: a folder of 10 characters takes a name
    // of up to 249. The sum is also what decides the result for an absolute name, although no
    // folder is put in front of it.
    if (appLen == 0 || name[0] == '/' || name[0] == '\\' || appLen + nameLen >= sizeof AppPath) {
        std::snprintf(out, size, "%s", name);
        return appLen == 0 || appLen + nameLen < sizeof AppPath;
    }
    // A caller's buffer smaller than a path does not hold it either.
    return std::snprintf(out, size, "%s%s", AppPath, name) < static_cast<int>(size) ? 1 : 0;
}

// A name that is too long is logged but still tried: the path then holds the bare name, which
// fopen resolves against the working directory.
FILE *APP_FOPEN(const char *name, const char *mode) {
    if (name == nullptr || mode == nullptr) return nullptr;
    char path[sizeof AppPath];
    if (!EW_appFilePath(path, sizeof path, name))
        log_append(0, "APP_FOPEN File name is too long: [%s]\n", name);
    return std::fopen(path, mode);
}

// Builds AppPath + name in the caller's buffer and leaves it empty whenever the whole does not
// fit, so a cut path is not handed on. A name that begins with '\' gets no folder in front,
// whereas one that begins with '/' does, unlike in EW_appFilePath.
char *APP_FileRename(char *buffer, const char *name, size_t size) {
    if (buffer == nullptr || size == 0) return buffer;
    buffer[0] = '\0';
    if (name == nullptr) return buffer;
    if (name[0] != '\\' && std::strlen(AppPath) < size) {
        std::snprintf(buffer, size, "%s", AppPath);
    } else {
        log_append(0, "APP_FileRename AppPath is too long: [%s]\n", AppPath);
        // Without its folder the name would name another file.
        if (name[0] != '\\') return buffer;
    }
    size_t used = std::strlen(buffer);
    if (used + std::strlen(name) < size) {
        std::snprintf(buffer + used, size - used, "%s", name);
    } else {
        log_append(0, "APP_FileRename srcFileName is too long: [%s]\n", name);
        buffer[0] = '\0';
    }
    return buffer;
}

// --- HMI folders and their files ------------------------------------------------

namespace {

// Relative to the HMI folder: the functions for configuration files put this in front of the name
// and pass the result to their HMI counterparts, which add HmiPath.
constexpr char kConfigFolder[] = "KorvidAlrTrd/Config/";
constexpr size_t kPathSize = 260; // every path below 260 characters

// a followed by b into out (kPathSize bytes); false when it would not fit.
bool joinPath(char *out, const char *a, const char *b) {
    const size_t la = std::strlen(a);
    const size_t lb = std::strlen(b);
    if (la + lb >= kPathSize) return false;
    std::memcpy(out, a, la);
    std::memcpy(out + la, b, lb + 1);
    return true;
}

// Folds the bytes of `text` only, so a suffix has to be given in lower case or it will not match.
bool endsWithNoCase(const char *text, size_t len, std::string_view suffix) {
    if (len < suffix.size()) return false;
    // From the end: most names differ from a suffix in their last letters.
    const char *tail = text + len - suffix.size();
    for (size_t i = suffix.size(); i-- > 0;)
        if (str_foldByte(tail[i]) != static_cast<unsigned char>(suffix[i])) return false;
    return true;
}

// The secret names; the user table may pass on the configuration road. The
// editor library's settings (with their passwords and cookies), its log and
// the copies its writes leave are the server's secrets too. Lower case.
// Grouped by their last letter, which most names do not share.
struct SecretGroup {
    char last;
    std::string_view names[5];
};

constexpr SecretGroup kSecrets[] = {
    {'i', {"http_auth.ini", "varnsecrets.ini"}},
    // The editor's project files carry the project password in clear.
    {'l', {"lvwebeditor.xml", "lvwebeditorco.xml", "_webprjcfg.xml"}},
    {'m', {"pevrix.oem"}},
    {'p', {"lvwebeditor.xml.tmp", "lvwebeditorco.xml.tmp", "_webprjcfg.xml.tmp", ".txp", ".txp.tmp"}},
    {'t', {"lvwebeditor.xml.corrupt", "lvwebeditor_log.txt"}},
};

// isSecret looks at no group but the one of the name's last letter, so an entry in the wrong group
// would silently protect nothing. The check below makes that a compile error.
constexpr bool secretsGroupedByLastLetter(void) {
    for (size_t g = 0; g < std::size(kSecrets); ++g)
        for (size_t i = 0; i < std::size(kSecrets[g].names); ++i)
            if (kSecrets[g].names[i].size() > 0 && kSecrets[g].names[i][kSecrets[g].names[i].size() - 1] != kSecrets[g].last)
                return false;
    return true;
}
static_assert(secretsGroupedByLastLetter());

// Matches endings and not whole names, so folders in front and letter case make no difference:
// "backup/HTTP_AUTH.INI" ends in 'i' once folded, goes to the first group and is found there.
bool isSecret(const char *name, bool userTableAllowed) {
    const size_t len = std::strlen(name);
    if (len == 0) return false;
    const char last = static_cast<char>(str_foldByte(name[len - 1]));
    for (const SecretGroup &group : kSecrets) {
        if (group.last != last) continue;
        for (const std::string_view secret : group.names)
            if (!secret.empty() && endsWithNoCase(name, len, secret)) return true;
        // Each last letter has a single group in the table, so no later group can match. A second
        // group for the same letter would not be reached.
        break;
    }
    // The user table stands outside the groups because it alone depends on the caller: the
    // configuration road may open it, the other roads may not.
    return !userTableAllowed && last == 't' && endsWithNoCase(name, len, "txfs_ppo_list.txt");
}

// A folder as the start of a path: '\' turned into '/', a final '/' unless
// the folder is empty (the working folder). False when it does not fit.
bool folderPrefix(const char *folder, char *out) {
    // Turns "hmi\plant" into "hmi/plant/". `out` may already have been written when the result is
    // false, so callers work on a local buffer and use it only after true.
    size_t len = std::strlen(folder);
    if (len >= kPathSize) return false;
    std::memcpy(out, folder, len + 1);
    for (char *p = std::strchr(out, '\\'); p != nullptr; p = std::strchr(p + 1, '\\')) *p = '/';
    if (len > 0 && out[len - 1] != '/') {
        if (len + 1 >= kPathSize) return false;
        out[len] = '/';
        out[len + 1] = '\0';
    }
    return true;
}

// Hands a folder's prefix + folded name to `open`; path receives what was
// tried.
template <class Open> bool openBelow(const char *prefix, const char *folded, char *path, Open &open) {
    return joinPath(path, prefix, folded) && open(path);
}

// The name's file in the HMI folder, else in the alternative one, through
// open(path), which answers whether the path opened.
template <class Open> bool hmiOpenWith(const char *name, bool userTableAllowed, Open open) {
    if (name == nullptr) return false;
    // Both the given name and, further down, its folded form are tested, since folding can change
    // how a name ends.
    if (isSecret(name, userTableAllowed)) return false;
    const int level = VARN_getDebugLevel();
    if (level > 2) log_append(0, "HMI_FOPEN(%s)\n", name);
    char prefix[kPathSize];
    if (!folderPrefix(HmiPath, prefix) || std::strlen(prefix) + std::strlen(name) >= kPathSize) {
        log_append(0, "HMI_FOPEN Error File name is too long: [%s]\n", name);
        return false;
    }
    // Only the part after the folder is folded; what would climb above the
    // folder opens nothing, in neither folder.
    char folded[kPathSize];
    // A name that folds to itself was looked at above.
    if (!HMI_foldRelativePath(name, folded, sizeof folded) ||
        (std::strcmp(folded, name) != 0 && isSecret(folded, userTableAllowed)))
        return false;
    char path[kPathSize];
    // Gives the last message below a defined text even when no path was ever put together.
    path[0] = '\0';
    if (openBelow(prefix, folded, path, open)) return true;
    if (level > 2) log_append(0, "HMI_FOPEN(%s) ABS_FOPEN failed so try altPath\n", name);
    // An empty folder stands for the working folder in folderPrefix, so without this test an unset
    // alternative would open names there.
    if (HmiAltPath[0] != '\0') {
        char altPrefix[kPathSize];
        if (folderPrefix(HmiAltPath, altPrefix) && std::strlen(altPrefix) + std::strlen(name) < kPathSize) {
            if (openBelow(altPrefix, folded, path, open)) return true;
        } else {
            log_append(0, "HMI_FOPEN(%s) file name is too long: \n", name);
        }
    }
    if (level > 2) log_append(0, "==>>> HMI_FOPEN ABS_FOPEN failed for altPath[%s]\n", path);
    return false;
}

// Works for writing modes too: a file that cannot be opened in the HMI folder is then tried, and
// possibly created, in the alternative one.
FILE *hmiOpen(const char *name, const char *mode, bool userTableAllowed) {
    if (mode == nullptr) return nullptr;
    FILE *f = nullptr;
    hmiOpenWith(name, userTableAllowed, [&](const char *path) {
        f = Korvid_fopenRegular(path, mode);
        return f != nullptr;
    });
    return f;
}

// The name joined to a folder and handed to remove; -1 and the message when
// the path does not fit (0 would report success).
int removeBelow(const char *folder, const char *name, const char *tooLong, int (*remove)(const char *)) {
    if (name == nullptr) return -1;
    char path[kPathSize];
    if (!joinPath(path, folder, name)) {
        log_append(0, tooLong, name);
        return -1;
    }
    return remove(path);
}

// Both names joined to a folder and handed to move; 0 and the message of the
// name whose path does not fit.
int moveBelow(const char *folder, const char *oldName, const char *newName, const char *oldTooLong,
              const char *newTooLong, int (*move)(const char *, const char *)) {
    // Success is 1 and failure 0 on the moving road, while removing answers 0 for success and -1
    // for failure. The two must not be tested alike.
    if (oldName == nullptr || newName == nullptr) return 0;
    char from[kPathSize];
    char to[kPathSize];
    if (!joinPath(from, folder, oldName)) {
        log_append(0, oldTooLong, oldName);
        return 0;
    }
    if (!joinPath(to, folder, newName)) {
        log_append(0, newTooLong, newName);
        return 0;
    }
    return move(from, to);
}

} // namespace

// Null and a folder that is too long leave the present HMI folder in force. The text is prepared
// in a local buffer for that reason.
void HMI_SetDir(const char *path) {
    if (path == nullptr) return;
    char dir[kPathSize];
    // An empty folder stays empty: a lone '/' would make the root the HMI folder.
    if (!folderPrefix(path, dir)) {
        log_append(0, "HMI_SetDir(%s) file name is too long: \n", path);
        return;
    }
    std::memcpy(HmiPath, dir, std::strlen(dir) + 1);
}

// Settles the alternative folder first, against the HMI folder as it was before www_root changes
// it. With "/srv/hmi/", an alternative of "alt" gives "/srv/hmi/alt/" and then a www_root of
// "site" gives "/srv/hmi/site/". It is meant to run once: a second call would append a relative
// www_root again.
void checkHmiFolders(void) {
    HmiAltPath[0] = '\0';
    if (app.www_root_alt[0] != '\0') {
        checkPathSeparators(app.www_root_alt, sizeof app.www_root_alt);
        if (app.www_root_alt[0] == '/') {
            if (std::strlen(app.www_root_alt) < sizeof HmiAltPath)
                std::memcpy(HmiAltPath, app.www_root_alt, std::strlen(app.www_root_alt) + 1);
            else
                log_append(0, "HMI_SetDir(%s) file name is too long: \n", app.www_root_alt);
        } else if (!joinPath(HmiAltPath, HmiPath, app.www_root_alt)) {
            // A relative alternative that does not fit falls back to the HMI folder itself, so the
            // second search merely repeats the first.
            std::memcpy(HmiAltPath, HmiPath, std::strlen(HmiPath) + 1);
        }
    }
    if (app.www_root[0] != '\0') {
        checkPathSeparators(app.www_root, sizeof app.www_root);
        if (app.www_root[0] == '/') {
            HMI_SetDir(app.www_root);
        } else {
            // Joined aside because HmiPath is both source and target. When the result does not
            // fit, HmiPath stays as it was.
            char joined[kPathSize];
            if (joinPath(joined, HmiPath, app.www_root)) std::memcpy(HmiPath, joined, std::strlen(joined) + 1);
        }
    }
}

char *SYS_GetApplicationPath(char *buffer, size_t size) {
    if (buffer == nullptr || size == 0) return buffer;
    buffer[0] = '\0';
    char link[64];
    std::snprintf(link, sizeof link, "/proc/%d/exe", static_cast<int>(getpid()));
    char target[4096];
    ssize_t n = readlink(link, target, sizeof target);
    // readlink adds no terminating zero and cuts silently, so a target that fills the buffer
    // completely is treated as cut.
    if (n <= 0 || static_cast<size_t>(n) >= sizeof target) return buffer; // unreadable or cut
    target[n] = '\0';
    char *slash = std::strrchr(target, '/');
    if (slash == nullptr) return buffer;
    // For "/opt/varn/server" the last slash is at 9, so 9 characters are kept and the slash is
    // added again, 10 in all. An executable directly below the root would give length 0, hence the
    // 1 that keeps "/" itself.
    size_t len = slash == target ? 1 : static_cast<size_t>(slash - target);
    const size_t whole = len > 1 ? len + 1 : len;
    if (whole >= size) return buffer;
    std::memcpy(buffer, target, len);
    if (len > 1) buffer[len++] = '/';
    buffer[len] = '\0';
    return buffer;
}

void checkPathSeparators(char *path, size_t size) {
    if (path == nullptr) return;
    Korvid_replaceDirectoryDelimiters(path);
    const size_t len = strnlen(path, size);
    // `size` is that of the whole buffer, because the slash and the zero behind it need len + 2
    // bytes. An empty path stays empty and does not become the root; a path without room for the
    // slash is left without one.
    if (len > 0 && len < 260 && len + 1 < size && path[len - 1] != '/') {
        path[len] = '/';
        path[len + 1] = '\0';
    }
}

// Removes each "../" together with the segment before it, in place. In "a/b/../c" the hit is at 4,
// the search back finds the slash at 1, and "c" moves to 2, which leaves "a/c". A hit at the start
// has nothing before it, so "../x" becomes "x".
void parseDirTraversal(char *path) {
    if (path == nullptr) return;
    // The search begins at the front again each time, as closing a gap can form a new "../". It
    // ends because every pass shortens the text by at least three characters.
    for (char *hit = std::strstr(path, "../"); hit != nullptr; hit = std::strstr(path, "../")) {
        // The segment in front of it goes too, back to the previous '/' but
        // never before the start of the text.
        const size_t at = static_cast<size_t>(hit - path);
        size_t start = 0;
        if (at > 0) {
            size_t q = at - 1;
            if (path[q] == '/' && q > 0) --q;
            while (q > 0 && path[q] != '/') --q;
            start = path[q] == '/' && q + 1 < at ? q + 1 : 0;
        }
        std::memmove(path + start, hit + 3, std::strlen(hit + 3) + 1);
    }
}

void CopyFromTCHAR(char *destination, const char *source, size_t size) {
    if (destination == nullptr || size == 0) return;
    std::snprintf(destination, size, "%s", source != nullptr ? source : "");
}

// Asks with the user table not allowed, so that table counts as secret here as well.
int HMI_isSecretFileName(const char *name) { return name != nullptr && isSecret(name, false) ? 1 : 0; }


// Counts how many folders deep the path is and answers 1 as soon as a ".." would go below zero.
// "a/../b" goes 1, 0, 1 and is accepted; "a/../../b" meets its second ".." at 0 and climbs. Empty
// and "." segments do not count, so a leading slash gives no depth to climb back from.
int HMI_pathClimbs(const char *name) {
    if (name == nullptr) return 0;
    size_t depth = 0;
    for (const char *segment = name;;) {
        const size_t len = std::strcspn(segment, "/\\");
        if (len == 2 && segment[0] == '.' && segment[1] == '.') {
            if (depth == 0) return 1;
            --depth;
        } else if (len > 0 && !(len == 1 && segment[0] == '.')) {
            ++depth;
        }
        if (segment[len] == '\0') return 0;
        segment += len + 1;
    }
}

int HMI_urlPathClimbs(const char *path) {
    if (path == nullptr) return 0;
    // Most paths hold no escape: they need no copy.
    if (std::strchr(path, '%') == nullptr) return HMI_pathClimbs(path);
    // Decoded in a copy, so the caller's text keeps its escapes. "%2e%2e/x" is then judged as
    // "../x".
    std::string decoded = path;
    URL_decode(decoded.data());
    return HMI_pathClimbs(decoded.c_str());
}

FILE *ABS_FOPEN(const char *path, const char *mode) {
    if (path == nullptr || path[0] == '\0' || mode == nullptr) return nullptr;
    return std::fopen(path, mode);
}

int ABS_REMOVE(const char *path) {
    if (path == nullptr || path[0] == '\0') return -1;
    return std::remove(path) == 0 ? 0 : -1;
}

// Answers 1 for success, the reverse of std::rename. On this platform an existing file under the
// new name is replaced.
int ABS_MOVE(const char *oldPath, const char *newPath) {
    if (oldPath == nullptr || newPath == nullptr || oldPath[0] == '\0' || newPath[0] == '\0') return 0;
    return std::rename(oldPath, newPath) == 0 ? 1 : 0;
}

FILE *HMI_FOPEN(const char *name, const char *mode) { return hmiOpen(name, mode, false); }

// A zero from `open` means the path did not open and sends the search on to the alternative
// folder, so the callback may run twice, with a different path each time. No call at all happens
// for a refused name.
int HMI_OPEN_WITH(const char *name, int (*open)(const char *path, void *context), void *context) {
    if (open == nullptr) return 0;
    return hmiOpenWith(name, false, [open, context](const char *path) { return open(path, context) != 0; }) ? 1 : 0;
}

FILE *HMI_ALR_TRD_CONFIG_FOPEN(const char *name, const char *mode) {
    if (name == nullptr) return nullptr;
    char path[kPathSize];
    if (!joinPath(path, kConfigFolder, name)) {
        log_append(0, "HMI_ALR_TRD_CONFIG_FOPEN(%s) file name is too long: \n", name);
        return nullptr;
    }
    char folded[kPathSize];
    // The name is folded on its own, just as a test. Behind the folder's two levels a "../../x"
    // would fold to a plain "x" in the HMI folder and pass the later check, outside the
    // configuration folder.
    if (!HMI_foldRelativePath(name, folded, sizeof folded)) return nullptr; // above the folder
    // The one road on which the user table may be opened.
    return hmiOpen(path, mode, true);
}

int HMI_ALR_TRD_CONFIG_MAKE(void) {
    char path[kPathSize];
    if (!joinPath(path, HmiPath, kConfigFolder)) return 0;
    return Korvid_createMissingDirectories(path);
}

int HMI_REMOVE(const char *name) {
    return removeBelow(HmiPath, name, "HMI_REMOVE(%s) file name is too long: \n", ABS_REMOVE);
}

// The name is joined twice: "a.tcr" becomes "KorvidAlrTrd/Config/a.tcr" here, and HMI_REMOVE then
// puts HmiPath in front. Each step checks the length of its own result.
int HMI_ALR_TRD_CONFIG_REMOVE(const char *name) {
    return removeBelow(kConfigFolder, name, "HMI_ALR_TRD_CONFIG_REMOVE(%s) file name is too long: \n", HMI_REMOVE);
}

int HMI_MOVE(const char *oldName, const char *newName) {
    return moveBelow(HmiPath, oldName, newName, "HMI_MOVE oldfileName is too long: [%s] \n",
                     "HMI_MOVE newfileName is too long: [%s]\n", ABS_MOVE);
}

int HMI_ALR_TRD_CONFIG_MOVE(const char *oldName, const char *newName) {
    return moveBelow(kConfigFolder, oldName, newName, "HMI_ALR_TRD_CONFIG_MOVE oldfileName is too long: [%s] \n",
                     "HMI_ALR_TRD_CONFIG_MOVE newfileName is too long: [%s] \n", HMI_MOVE);
}

// --- Start ---------------------------------------------------------------------

int CVarnWebServ_InitInstance(void) {
    m_hLVLibwededitordll = nullptr;
    clearEntries();
    return 1;
}

void initSettings(void) {
    // Before everything else, as the mutexes have to exist before any thread starts.
    DWS_createMutexes();
    if (!g_appPathBeforeInitSetFlag) findAppPath();
    // The application folder is the default for the HMI folder, so it has to be known by now.
    if (!g_hmiPathBeforeInitSetFlag) HMI_SetDir(AppPath);
    HmiAltPath[0] = '\0';
    VARN_initSettings();
    VARN_loadSettingsInXmlFile();
    SRVR_resetTimeouts();
    // Works on www_root and www_root_alt, so it follows the loading of the settings and comes
    // before the services, which open their files below the folders it sets.
    checkHmiFolders();
    log_append(0, "Start: %s\n", VARN_SERVER_BANNER);
    log_append(0, "Version: %s\n", VARN_VERSION_TEXT);
    log_append(0, "Build date: %s ", __DATE__);
    log_append(0, "%s\n", __TIME__);
    if (app.boot_delay_sec > 0) {
        log_append_int(1, "boot_delay_sec: '%i'\n", static_cast<int>(app.boot_delay_sec));
        // Blocks the calling thread in steps of one second, before any service is initialised; the
        // web server's port is not yet open during this time.
        for (uint32_t s = 0; s < app.boot_delay_sec; ++s) SYS_Sleep(1000);
        log_append(1, "boot_delay_sec wait end.\n", nullptr);
    }
    DS_Initialize();
    TM_initTrending(app.trend_logger_path);
    TM_initAlarming(app.alarm_logger_path, app.alarm_event_write_mode, app.alarm_write_disk_ppo);
    // Beside the logs' folders that the services make: the folder of the
    // stored values and the drivers' dynamic list, so that a fresh HMI
    // folder keeps what is written into it.
    if (!HMI_ALR_TRD_CONFIG_MAKE())
        err_appendFailure(0, "initSettings() cannot make the folder [ %sKorvidAlrTrd/Config ]\n", HmiPath);
    if (VARN_getDebugLevel() != 0) {
        char home[260];
        log_append(0, "FileOps Home Dir: '%s'\n", FO_getHomeDirectory(home, sizeof home));
    }
    // Needs the final HmiPath, so it cannot move above checkHmiFolders.
    renameOldDynamicPpoList();
    log_append(0, "End of initSettings(): AppPath '%s'\n", AppPath);
    log_append(0, "End of initSettings(): HmiPath '%s'\n", HmiPath);
}

// Binds in steps, each a condition for the next: load, the two entries that identify the library,
// its version, then the remaining entries and the calls that initialise it. A refusal at any step
// undoes all of it, and the server runs on without the editor. Once bound, a further call does
// nothing.
void VARN_bindEditorLibrary(void) {
    if (m_hLVLibwededitordll.load() != nullptr || app.webeditorlvlib_enable != 1) return;
    // With lazy binding, functions that the library itself needs are looked up at their first
    // call, so a success here does not prove that they exist.
    void *library = dlopen(kLibFile, RTLD_LAZY);
    if (library == nullptr) {
        const char *why = dlerror();
        log_append(0, "VARN WE Error: %s\n", why != nullptr ? why : "");
        if (VARN_getDebugLevel() > 0) {
            log_append(0, "Failed to load LVLibWebEditor [%s]!\n", kLibName);
            log_flushFile();
        }
        return;
    }
    // Stored before the entries are known. Readers are not misled by that, since they also test
    // the entry they want, and editor variables need the version on top.
    m_hLVLibwededitordll = library;
    if (VARN_getDebugLevel() > 0) {
        log_append(0, "load LVLibWebEditor succeed [%s]\n", kLibName);
        log_flushFile();
    }
    m_lvliwebeditordllInit = resolve<LVL_initFn>(library, "LVL_init");
    m_lvliwebeditordllGetLibVersion = resolve<LVL_getLibVersionFn>(library, "LVL_getLibVersion");
    if (m_lvliwebeditordllInit.load() == nullptr || m_lvliwebeditordllGetLibVersion.load() == nullptr) {
        refuseLibrary(library, "Invalid library [%s]!\n");
        return;
    }
    const int version = m_lvliwebeditordllGetLibVersion.load()();
    m_lvliwebeditordllLibVersion = version;
    if (VARN_getDebugLevel() > 0) {
        log_append_int(0, "getLibVersion LVLibWebEditor returned [%i]\n", version);
        log_flushFile();
    }
    // The same limit as in libraryTakesVariables: 108 is refused and 109 is the first version
    // taken. Change both together.
    if (version <= 108) {
        refuseLibrary(library, "Invalid library [%s] version < 108 !\n");
        return;
    }
    m_lvliwebeditordllStart = resolve<LVL_startFn>(library, "LVL_start");
    m_lvliwebeditordllStop = resolve<LVL_stopFn>(library, "LVL_stop");
    m_lvliwebeditordllSetURL = resolve<LVL_setURLFn>(library, "LVL_setURL");
    m_lvliwebeditordllWrite = resolve<LVL_writeFn>(library, "LVL_write");
    m_lvliwebeditordllRead = resolve<LVL_readFn>(library, "LVL_read");
    m_lvliwebeditordllSetKorvidType = resolve<LVL_setKorvidTypeFn>(library, "LVL_setKorvidType");
    m_lvliwebeditordllSetStartProcessDir =
        resolve<LVL_setStartProcessDirFn>(library, "LVL_setStartProcessDir");
    m_lvliwebeditordllInitCallBack =
        resolve<LVL_InitWebEditorCallBackFn>(library, "LVL_InitWebEditorCallBack");
    // All or nothing, so that a partly matching library cannot be started and then lack its stop
    // function.
    if (m_lvliwebeditordllStart.load() == nullptr || m_lvliwebeditordllStop.load() == nullptr ||
        m_lvliwebeditordllSetURL.load() == nullptr || m_lvliwebeditordllWrite.load() == nullptr ||
        m_lvliwebeditordllRead.load() == nullptr || m_lvliwebeditordllSetKorvidType.load() == nullptr ||
        m_lvliwebeditordllSetStartProcessDir.load() == nullptr ||
        m_lvliwebeditordllInitCallBack.load() == nullptr) {
        refuseLibrary(library, "Invalid library, could NOT find all needed lib's proc in [%s]!\n");
        return;
    }
    if (VARN_getDebugLevel() > 0) {
        log_append(0, "After load LVLibWebEditor could find all needed lib proc \n", nullptr);
        log_flushFile();
    }
    m_lvliwebeditordllSetKorvidType.load()(6);
    m_lvliwebeditordllInit.load()(0);
    traceBound("LVLib WedEditor m_lvliwebeditordllInit succeed [%s]\n", kLibName);

    // Hands the server's own file functions to the library. The structure is local to this call,
    // so the library has to copy whatever it wants to keep.
    webEditorDllInitInfo info;
    info.infoVersion = 1;
    info.scadaSrvrPortNbr = app.httpd_port;
    info.LVL_SCADASRVR_RA_fileOpen = RA_fileOpen;
    info.LVL_SCADASRVR_RA_fileGetc = RA_fileGetc;
    info.LVL_SCADASRVR_RA_filePutc = RA_filePutc;
    info.LVL_SCADASRVR_RA_fileClose = RA_fileClose;
    info.LVL_SCADASRVR_RA_fileSize = RA_fileSize;
    info.LVL_SCADASRVR_RA_filePutString = RA_filePutString;
    info.LVL_SCADASRVR_RA_fileRead = RA_fileRead;
    info.LVL_SCADASRVR_RA_fileWrite = RA_fileWrite;
    info.LVL_SCADASRVR_RA_fileDelete = RA_fileDelete;
    // The returned code is logged and nothing more; a failure reported here does not undo the
    // binding.
    const int result = m_lvliwebeditordllInitCallBack.load()(&info);
    if (VARN_getDebugLevel() > 0) {
        log_append_int(1, "LVLib WedEditor m_lvliwebeditordllInitCallBack done with returned code [%i]\n",
                       result);
        log_flushFile();
    }
}

void VARN_API_init(void) {
    initSettings();
    VARN_bindEditorLibrary();
}

// To be called after VARN_API_init. Returns 0 once the server is initialised, and waits for that
// without a time limit, since the editor thread must not start earlier.
int VARN_API_start(void) {
    start_ewebVarnDll();
    SYS_Sleep(50);
    for (unsigned round = 0; SRV_Initialized.load() == 0; ++round) {
        // Says so at once and then after every 100 rounds of 20 ms, about every two seconds.
        if (round % 100 == 0) log_append(0, "VARN: wait for SRV_Initialized\n", nullptr);
        SYS_Sleep(20);
    }
    log_append(0, "VARN: SRV_Initialized done.\n", nullptr);
    if (libraryEnabled() && m_lvliwebeditordllStart.load() != nullptr) {
        log_append(0, "VARN: WE LVL_start()\n", nullptr);
        // Keeps a second call from starting a second editor thread while the first still runs.
        if (handleWebEditorThread.load() == 0) {
            SYS_createThread(webEditorThreadFunction, nullptr, 0, &handleWebEditorThread);
            if (VARN_getDebugLevel() > 1)
                log_append_ulong(0, "VARN: start webEditorThread: %lu\n", handleWebEditorThread.load());
        }
    }
    return 0;
}

uint32_t VARN_getRunningTimeS(void) {
    // Whole seconds, rounded down: 1999 ms give 1. The monotonic clock keeps the result free of
    // changes to the system time.
    return static_cast<uint32_t>((SYS_getMonotonicMillis() - m_startMonotonicMs.load()) / 1000u);
}

// --- Editor library services -----------------------------------------------------

int lvLibWebEditorGetVersionStr(char *buffer, int size) {
    if (buffer == nullptr || size < 1) return 0;
    const int version = m_lvliwebeditordllLibVersion.load();
    if (!libraryEnabled() || version < 109) {
        std::snprintf(buffer, static_cast<size_t>(size), "%s", "LVLIBWEBEDITOR=0");
        return 0;
    }
    std::snprintf(buffer, static_cast<size_t>(size), "%s", "LVLIBWEBEDITOR=1, V.");
    // The text before the number has 20 characters, a positive int at most 10 digits, and the zero
    // makes 31. In a smaller buffer the number is left out rather than cut, since a cut number
    // would read as another version.
    if (size >= 31) {
        size_t used = std::strlen(buffer);
        std::snprintf(buffer + used, static_cast<size_t>(size) - used, "%d", version);
    }
    return version;
}

namespace {

// The port opens before the editor thread starts the library, whose start
// then takes a moment to reach its values: a request of that moment waits
// for them a little (the request thread serves nothing else meanwhile)
// before it is answered as not taken. A start that outlasted one such wait
// (a boot delay) is not waited for again until it answers, so that a request
// of many editor values does not wait once per value.
constexpr uint64_t kStartWaitMs = 250;
constexpr uint32_t kStartPollMs = 5;
// Shared by all editor variables, readers and writers alike, so one wait that ran out spares the
// following ones theirs.
std::atomic<bool> g_startLate{false};

// Asks at least once, even when no waiting is allowed, and may still return LVL_NOT_READY. A full
// wait is about 50 further questions, 5 ms apart.
template <class Ask> int askWhileStarting(Ask ask) {
    const uint64_t began = SYS_getMonotonicMillis();
    int result = ask();
    // A caught signal ends the waiting too, so that the request thread does not hold up the stop.
    while (result == LVL_NOT_READY && !g_startLate.load() && last_sig.load() == 0) {
        if (SYS_getMonotonicMillis() - began >= kStartWaitMs) {
            g_startLate = true;
            break;
        }
        SYS_Sleep(kStartPollMs);
        result = ask();
    }
    // Any other answer shows that the library has started, which permits waiting again should it
    // ever return to not ready.
    if (result != LVL_NOT_READY) g_startLate = false;
    return result;
}

} // namespace

// Returns 0 for a name without the "WREL." prefix or when no usable library is bound, 1 with the
// value in the buffer, and EWS_EDITOR_NOT_NOW when the library answered with a negative code.
int lvLibWebEditorReadVal(const char *name, char *buffer, int size) {
    if (name == nullptr || std::strncmp(name, "WREL.", 5) != 0) return 0;
    LVL_readFn read = m_lvliwebeditordllRead.load();
    if (buffer != nullptr && size > 0 && libraryTakesVariables() && read != nullptr) {
        if (askWhileStarting([&] { return read(name, buffer, size, 1); }) < 0) {
            // Emptied so that the caller does not take text left in the buffer for a value.
            buffer[0] = '\0';
            return EWS_EDITOR_NOT_NOW;
        }
        if (VARN_getDebugLevel() > 20) {
            log_append(0, "After m_lvliwebeditordllRead for varName [%s]\n", name);
            // Values of secret names are masked, because the log outlives the request.
            log_append(0, "After m_lvliwebeditordllRead value = [%s]\n", CS_isSecretName(name) ? "****" : buffer);
        }
        return 1;
    }
    log_append(0, "ERROR m_lvliwebeditordllRead Proc not found for webEditor PPO [%s]\n", name);
    return 0;
}

int lvLibWebEditorWriteVal(const char *name, const char *value) {
    if (name == nullptr || std::strncmp(name, "WREL.", 5) != 0) return 0;
    LVL_writeFn write = m_lvliwebeditordllWrite.load();
    if (value != nullptr && libraryTakesVariables() && write != nullptr) {
        const int result = askWhileStarting([&] { return write(name, value, 1); });
        if (VARN_getDebugLevel() > 1) {
            log_append(0, "After lvLibWebEditorWriteVal for varName [%s]\n", name);
            log_append(0, "After lvLibWebEditorWriteVal value = [%s]\n", CS_isSecretName(name) ? "****" : value);
        }
        if (result == LVL_TAKEN) return 1;
        // Busy and not ready are passing states, reported so that the caller can tell them from a
        // refusal, which gives 0 like an unknown name.
        return result == LVL_BUSY || result == LVL_NOT_READY ? EWS_EDITOR_NOT_NOW : 0;
    }
    log_append(0, "ERROR lvLibWebEditorWriteVal Proc not found for webEditor PPO [%s]\n", name);
    return 0;
}

// --- Stop road -----------------------------------------------------------------------

void VARN_installSignalHandlers(void) {
    sem_init(&g_stopSem, 0, 0);
    SYS_createThread(stopThreadFunction, nullptr, 0, &g_stopThread);
    struct sigaction sa;
    std::memset(&sa, 0, sizeof sa);
    sa.sa_handler = onsig;
    // No other signal is held back while the handler runs, so a second one can interrupt it; the
    // atomic exchange in onsig decides which of them was first.
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    sigaction(SIGSEGV, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
}

// Limited to what a handler may do: it writes its line, records the signal and posts the
// semaphore. After SIGINT or SIGTERM the interrupted thread goes on working while the stop road
// runs elsewhere.
void onsig(int sig) {
    // The interrupted code may be just about to read errno, so the handler must leave it as it
    // was.
    const int savedErrno = errno;
    writeCaught(sig);
    // Read before the exchange below, otherwise this signal would itself count as a stop under
    // way.
    const bool stopUnderway = last_sig.load() != 0 || g_DWS_StopScheduled.load() != 0;
    int none = 0;
    // Only the first signal gets its number in. A SIGTERM after a SIGINT is written to the error
    // stream but changes neither the exit code nor the course of the stop.
    const bool first = last_sig.compare_exchange_strong(none, sig);
    if (sig == SIGSEGV) {
        if (first && !stopUnderway) {
            // The faulting thread cannot go on; the stop road runs on its own
            // thread. Should it not end the process, the fault takes its
            // default action after all.
            sem_post(&g_stopSem);
            parkSeconds(10);
        }
        // Reached at once when the fault happens during a stop, including one on the stop thread:
        // parking would then just delay the end, as that road may be the one that broke.
        takeDefaultAction(SIGSEGV);
    } else if (first) {
        sem_post(&g_stopSem);
    }
    errno = savedErrno;
}

// The order matters. The stop flag comes first so that the polling threads begin to end, then the
// editor is stopped while its entry still exists, then the web server; the entries are cleared
// only after the threads that might read them. The log is closed last because the earlier steps
// write to it.
int CVarnWebServ_ExitInstance(void) {
    log_append(1, "VARN: closing...\n", nullptr);
    DWS_scheduleStop();
    SYS_Sleep(100);
    LVL_stopFn stop = m_lvliwebeditordllStop.load();
    if (libraryEnabled() && stop != nullptr) {
        stop();
        traceBound("VARN: WE LVL_stop() succeed [%s]\n", kLibName);
    }
    stopEWebserver();
    clearEntries();
    log_onClosing();
    return 1;
}

// Does not return. Without a signal it waits one second, looks again and exits with 0; the second
// look leaves the exit to the stop thread when a signal came meanwhile.
void VARN_finishMain(void) {
    if (last_sig.load() == 0) {
        SYS_Sleep(1000);
        if (last_sig.load() == 0) {
            log_append(1, "VARN: Exit.\n", nullptr);
            log_onClosing();
            std::fflush(stdout);
            std::fflush(stderr);
            _exit(0);
        }
    }
    // pause returns after each handled signal, hence the loop. Returning from main instead would
    // end the process in the middle of the stop road.
    for (;;) pause();
}

// --- Embedding API -----------------------------------------------------------------

int VARN_API_getLibVersion(void) { return 105; }

// The folder has to be set before VARN_API_init, which otherwise works out its own. The result is
// 0 in every case, even for null.
int VARN_API_setAppDir(const char *path) {
    EW_setAppPath(path);
    return 0;
}

void VARN_API_setHMIDir(const char *path) { EW_setHMiPath(path); }
int VARN_API_getPort(void) { return getVarnPort(); }
void VARN_API_setPort(int port) { setVarnPort(port); }

// Copies the text with its terminating zero and knows no buffer size, so the caller must provide
// at least sizeof VARN_VERSION_TEXT bytes.
void VARN_API_readVersion(char *buffer) {
    if (buffer != nullptr) std::memcpy(buffer, VARN_VERSION_TEXT, sizeof VARN_VERSION_TEXT);
}

char *VARN_API_readWebServerRoot(char *buffer, size_t size) {
    if (buffer != nullptr && size > 0) std::snprintf(buffer, size, "%s", HmiPath);
    return buffer;
}

void VARN_API_readStatus(char *buffer, size_t size) {
    if (buffer == nullptr || size == 0) return;
    // The two fields are plain integers that are shared with other threads, so they are read
    // through atomic_ref. A port that could not be bound is reported ahead of the listening state.
    if (std::atomic_ref<int32_t>(app.httpd_bind_retry).load() != 0)
        std::snprintf(buffer, size, "Please use another port!");
    else if (std::atomic_ref<int32_t>(app.httpd_listening).load() == 0)
        std::snprintf(buffer, size, "SCADA Server wait for run");
    else
        std::snprintf(buffer, size, "SCADA Server running on port %i", app.httpd_port);
}

// The caller's buffer must have 2048 bytes and already hold a terminated text, an empty one for a
// fresh report, since every line is added behind what is there.
void VARN_API_readInfos(char *buffer) {
    if (buffer == nullptr) return;
    constexpr size_t kSize = 2048;
    auto appendLine = [buffer](const char *text) {
        size_t used = strnlen(buffer, kSize);
        // A line that does not fit with its zero is left out whole: after 2000 bytes a line of 47
        // characters still fits and one of 48 does not. Shorter lines after it may still be added.
        if (used + std::strlen(text) + 1 <= kSize) std::memcpy(buffer + used, text, std::strlen(text) + 1);
    };
    char line[300];
    std::snprintf(line, sizeof line, "%s [%s] on port [%i]\r\n", VARN_SERVER_BANNER, "LINUX", app.httpd_port);
    appendLine(line);
    std::snprintf(line, sizeof line, "%s\r\n", get_rfc822_date(time(nullptr)));
    appendLine(line);
    std::snprintf(line, sizeof line, "Running Time [%lu] (s)\r\n",
                  static_cast<unsigned long>(VARN_getRunningTimeS()));
    appendLine(line);
    static const char *const kVersions[] = {
        "obrix:ScadaVARNVersion", "obrix:ScadaCGIVersion",  "obrix:ScadaVUZVersion",
        "obrix:ScadaALRVersion",  "obrix:ScadaALR2Version", "obrix:ScadaTRDVersion",
        "obrix:ScadaTRD2Version", "obrix:ScadaBASVersion",  "obrix:ScadaFOPVersion",
        "obrix:ScadaLVLibWebEditorVersion", "obrix:ScadaUserDllVersion",
    };
    for (const char *name : kVersions) {
        char value[256];
        // Emptied for each name, so that a variable which delivers nothing gives an empty line and
        // not the previous value again.
        value[0] = '\0';
        DS_readVal(name, value);
        value[sizeof value - 1] = '\0';
        std::snprintf(line, sizeof line, "%s\r\n", value);
        appendLine(line);
    }
}

void setVerbose(int level) { setVarnVerbose(level); }
