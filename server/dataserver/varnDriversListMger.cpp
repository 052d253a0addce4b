// Driver list and driver-list manager.
#include "server/dataserver/varnDriversListMger.h"

#include "common/services.h"
#include "common/stringcmp.h"
#include "server/core/VarnWebServ.h"
#include "server/core/dwebserv.h"
#include "server/core/ewebserver.h"
#include "server/core/logger.h"
#include "server/core/srvc_task.h"
#include "server/core/strutils.h"
#include "server/dataserver/dataserv.h"
#include "server/dataserver/httpcgi_driver.h"
#include "server/dataserver/srvr_relay.h"
#include "server/dataserver/varnPPOListMger.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <strings.h>
#include <vector>

PPOComDriversList o_PPOComDriversList;
// Null until VARN_initDriverList points it at the one list object above; the functions that use it
// test for null before they touch a driver.
PPOComDriversList *m_PPOComDriversListPtr = nullptr;
// Is 1 from the end of the manager's loading until endManager. VARN_initDriverList frees an older
// list only while this is 0, and queued writes are taken only while it is 1.
std::atomic<int> PPOCOMDRIVERSLISTMGER_running{0};

namespace {

constexpr int kValueSize = 256;   // data-server names and values
constexpr size_t kFieldMax = 500; // a field this long or longer is not read
// Upper bound on a single nap of the manager, and so roughly on how late it notices the stop flag.
constexpr uint32_t kStopPollMs = 20;
// Highest type looked up in VARN_SKIPPED_DRIVER_TYPES; it also keeps the shift in isSkippedType in
// range.
constexpr int kLastTypeBit = 27;
constexpr char kHeaderLine[] = "VARNDRIVERSCFG";
constexpr char kReadWriteActive[] = "DRIV_INST_VAR.ReadWriteActive";
constexpr char kState[] = "DRIV_INST_VAR.State";
constexpr char kUnknownDriver[] = "VARN_UnknownDriver";
constexpr char kOffline[] = "Varn_Offline";
// Instance names above these lengths leave no room for the variable's suffix
// in a data-server name.
constexpr size_t kMaxNameForReadWriteActive = 225;
// 235 characters of name, the ':', 19 of kState and the terminator make exactly 256, kValueSize.
// The limit above works the same way: 225 + 1 + 29 + 1. A longer suffix or a smaller buffer needs
// new limits.
constexpr size_t kMaxNameForState = 235;

// Hooks of driver type 2. The pointer is never null, since the setter falls back to the built-in
// table; single hooks in the table may be null and are tested before the call.
std::atomic<const PPOComDriverTypeOps *> g_httpCgiOps{&HTTPCGI_driverOps};

// Set while the manager makes its last pass after the stop flag: running
// drivers are switched off once and poll no more.
std::atomic<bool> g_lastPass{false};

// Read by the data server's write road on other threads.
std::atomic<uint16_t> g_DriverSCADAStateUpdate{0};
std::atomic<uint16_t> g_DriverInitialisingState{0};

// Guarded by hVARN_PPOComDriversListPtrMutex.
int32_t DM_CycleCounter = 0;
int32_t DM_WriteCounter = 0;

int debugLevel() { return VARN_getDebugLevel(); }

bool stopScheduled() { return DWS_checkIfStopIsScheduled() != 0; }

// --- Locks ----------------------------------------------------------------------

bool SYNC_VARNDRVMGER_CRITICAL_ENTER() {
    return DS_criticalEnter(hVARN_PPOComDriversListPtrMutex, "SYNC_VARNDRVMGER_CRITICAL_ENTER", 0);
}

void SYNC_VARNDRVMGER_CRITICAL_EXIT() {
    if (hVARN_PPOComDriversListPtrMutex != nullptr) SYS_unlockMutex(hVARN_PPOComDriversListPtrMutex);
}

// Adds n to a counter under the counters' lock: the new value, or 0 with
// the failure line.
int addToCounter(int32_t &counter, int n, const char *failure) {
    // With n = 0 this is a plain read under the lock, which is how the getters use it. A result of
    // 0 may mean either a failed lock or a counter that stands at 0.
    if (!SYNC_VARNDRVMGER_CRITICAL_ENTER()) {
        if (debugLevel() != 0) log_append(0, failure, nullptr);
        return 0;
    }
    // Counters wrap instead of overflowing.
    counter = static_cast<int32_t>(static_cast<uint32_t>(counter) + static_cast<uint32_t>(n));
    // Copied while the lock is held, because another thread may change the counter as soon as it
    // is released.
    const int value = counter;
    SYNC_VARNDRVMGER_CRITICAL_EXIT();
    return value;
}

// --- Texts ---------------------------------------------------------------------

// An integer as "%i" reads it (sign, "0x" hexadecimal, leading 0 octal,
// leading blanks skipped), kept within int: false when no digit reads.
bool readInt(const char *text, size_t length, int *out) {
    // A field inside a driver line ends at ';' and not at a terminator, so the text is copied and
    // closed before strtoll sees it.
    char buffer[kFieldMax + 1];
    if (length > kFieldMax) length = kFieldMax;
    std::memcpy(buffer, text, length);
    buffer[length] = '\0';
    char *end = nullptr;
    errno = 0;
    // Base 0 picks the notation from the prefix: "0x1F" gives 31, "010" gives 8, and "12abc" gives
    // 12 because reading stops at the first foreign character. Numbers too big for long long
    // saturate here and are clamped to int below.
    const long long number = std::strtoll(buffer, &end, 0);
    if (end == buffer) return false;
    *out = number > INT_MAX ? INT_MAX : number < INT_MIN ? INT_MIN : static_cast<int>(number);
    return true;
}

bool readInt(const char *text, int *out) { return readInt(text, strnlen(text, kFieldMax), out); }

// Field `index` (0: the name) of a driver line: read only when a ';' closes
// it and it is shorter than 500 characters.
bool cfgField(const char *line, int index, const char **start, size_t *length) {
    const char *p = line;
    for (int i = 0; i < index; ++i) {
        const char *semicolon = std::strchr(p, ';');
        if (semicolon == nullptr) return false;
        p = semicolon + 1;
    }
    // In "Pump;2;5;x" index 1 yields "2", while index 3 fails because no ';' closes the x.
    const char *semicolon = std::strchr(p, ';');
    if (semicolon == nullptr) return false;
    *start = p;
    *length = static_cast<size_t>(semicolon - p);
    // Start and length are already set when a field is too long, so callers must go by the result.
    return *length < kFieldMax;
}

bool cfgIntField(const char *line, int index, int *out) {
    const char *start = nullptr;
    size_t length = 0;
    // The number is stored only when both steps succeed, so a default the caller has put in its
    // variable survives a missing or unreadable field.
    return cfgField(line, index, &start, &length) && readInt(start, length, out);
}

// The text from field `index` on ("" when the line has fewer fields).
const char *cfgTail(const char *line, int index) {
    const char *p = line;
    for (int i = 0; i < index; ++i) {
        const char *semicolon = std::strchr(p, ';');
        if (semicolon == nullptr) return "";
        p = semicolon + 1;
    }
    return p;
}

// The data-server name of a driver-instance variable; false when it does not
// fit (the instance name is too long).
bool instanceVariableName(const char *instance, const char *suffix, size_t maxInstance, char *out) {
    if (std::strlen(instance) > maxInstance) return false;
    const int n = std::snprintf(out, kValueSize, "%s:%s", instance, suffix);
    // The callers' limits already make the text fit; this catches a limit that no longer matches
    // its suffix.
    return n > 0 && n < kValueSize;
}

bool hasName(const PPOComDriver *driver) { return driver != nullptr && driver->m_InstanceName[0] != '\0'; }

bool isSkippedType(int32_t type) {
    // The range is tested before the shift, because shifting by a negative or too large count is
    // undefined.
    return type >= 0 && type <= kLastTypeBit && ((VARN_SKIPPED_DRIVER_TYPES >> type) & 1u) != 0;
}

// Writes text into the driver's active PPOs in the PPO list.
void setDriverPPOs(const char *text, const PPOComDriver *driver) {
    UVector *list = getNLockMyPPOListMgerPtr();
    // Without the list the text is dropped and there is nothing to unlock; the manager writes it
    // again in a later cycle if the driver's state still calls for it.
    if (list == nullptr) return;
    updateVarnPPOsWithValueForDriverPtr_PPOList(text, driver, list);
    unLockMyPPOListMgerPtr();
}

void freeRecords(PPOComDriversList *list) {
    // The property blocks go before the array, since the array holds the only pointers to them
    // used here. Null pointer and zero count are left behind, so a second call does nothing.
    PPOComDriver *array = list->m_varnPPOComDriversArrayPtr;
    if (array == nullptr) return;
    for (int i = 0; i < list->m_NbrOfVarnComDrivers; ++i)
        if (array[i].m_DriverPropertiesPtr != nullptr) SCADA_Free(array[i].m_DriverPropertiesPtr);
    SCADA_Free(array);
    list->m_varnPPOComDriversArrayPtr = nullptr;
    list->m_NbrOfVarnComDrivers = 0;
}

// The sleep after a cycle that began at `start`: the cycle time minus what
// the cycle took, at least 50 ms; the whole cycle time (at least 50 ms) when
// the tick did not advance.
uint32_t pauseAfter(uint32_t start, int32_t cycleMs) {
    const uint32_t cycle = cycleMs > static_cast<int32_t>(VARN_MIN_CYCLE_SLEEP_MS) ? static_cast<uint32_t>(cycleMs)
                                                                                 : VARN_MIN_CYCLE_SLEEP_MS;
    // The unsigned difference stays right when the tick count wraps between the two readings.
    const uint32_t took = SYS_GetTickCount() - start;
    if (took == 0) return cycle;
    if (took >= cycle) return VARN_MIN_CYCLE_SLEEP_MS;
    // With a cycle of 1000 ms, 300 ms of work leave a sleep of 700. After 980 ms only 20 would
    // remain, so the minimum is returned instead, and the same holds for work longer than the
    // cycle.
    const uint32_t rest = cycle - took;
    return rest > VARN_MIN_CYCLE_SLEEP_MS ? rest : VARN_MIN_CYCLE_SLEEP_MS;
}

// Sleeps, waking for the stop flag.
void sleepUnlessStopped(uint32_t ms) {
    // Sleeping towards a fixed deadline keeps the overshoot of single naps from adding up. A pause
    // of 45 ms becomes naps of about 20, 20 and 5 ms, with the stop flag tested before each.
    const uint64_t until = SYS_getMonotonicMillis() + ms;
    while (!stopScheduled()) {
        const uint64_t now = SYS_getMonotonicMillis();
        if (now >= until) return;
        const uint64_t left = until - now;
        SYS_Sleep(static_cast<uint32_t>(left < kStopPollMs ? left : kStopPollMs));
    }
}

void endManager() {
    // Runs on every way out of the manager thread. Once the running flag is 0, VARN_initDriverList
    // may free the driver records, so the thread must not touch the list after this call.
    PPOCOMDRIVERSLISTMGER_running.store(0);
    Handle_Of_PPOComDriversListMgrThread.store(0);
}

// Blanks in place of CR and LF: one item is one line of a file.
std::string oneLine(const char *text) {
    std::string s = text;
    for (char &c : s)
        if (c == '\r' || c == '\n') c = ' ';
    return s;
}

} // namespace

// --- Driver types ---------------------------------------------------------------------

void DM_setHttpCgiDriverOps(const PPOComDriverTypeOps *ops) {
    // Null brings back the built-in table. Parsing, initialising, exchanging and writing each load
    // the pointer afresh, so a swap while drivers are loaded hands property blocks parsed by one
    // table to the hooks of another.
    g_httpCgiOps.store(ops != nullptr ? ops : &HTTPCGI_driverOps);
}

const PPOComDriverTypeOps *DM_getHttpCgiDriverOps(void) { return g_httpCgiOps.load(); }

// --- Loading ---------------------------------------------------------------------------

void VARN_initDriverList(void) {
    // A list left by an earlier start is given back, unless its manager runs.
    if (PPOCOMDRIVERSLISTMGER_running.load() == 0) freeRecords(&o_PPOComDriversList);
    o_PPOComDriversList.m_CycleTimeMs = VARN_DEFAULT_CYCLE_MS;
    o_PPOComDriversList.m_NbrOfVarnComDrivers = 0;
    // Makes the manager thread read the configuration file when it starts. This function has to
    // run before that thread, which gives up when the list pointer is still null.
    o_PPOComDriversList.m_NeedsInitialisation = 1;
    o_PPOComDriversList.m_varnPPOComDriversArrayPtr = nullptr;
    m_PPOComDriversListPtr = &o_PPOComDriversList;
}

// Puts a blank between neighbouring semicolons, in place: "A;;;5;" becomes "A; ; ;5;" and 2 is
// returned. The result is -1, with the line unchanged, for a null line, for one without a
// terminator within size, or when the blanks would not fit.
int DM_widenEmptyCfgFields(char *line, size_t size) {
    if (line == nullptr || size == 0) return -1;
    const size_t length = strnlen(line, size);
    if (length == size) return -1;
    size_t blanks = 0;
    // Counting first gives the final length, so the fit is settled before a byte is moved.
    for (size_t i = 0; i + 1 < length; ++i)
        if (line[i] == ';' && line[i + 1] == ';') ++blanks;
    if (length + blanks >= size) return -1;
    // From the end, so every byte moves once.
    size_t to = length + blanks;
    line[to] = '\0';
    // The write position stays at or above the read position until the blanks are used up, so no
    // byte is overwritten before it has been read.
    for (size_t from = length; from-- > 0;) {
        line[--to] = line[from];
        if (from > 0 && line[from] == ';' && line[from - 1] == ';') line[--to] = ' ';
    }
    return static_cast<int>(blanks);
}

// Resets the record, then reads name, type and two numbers from fields 0 to 3 and leaves the rest
// to the type's own parser. Returns 0 for type 1 with its block and for type 2 with parsed
// properties, otherwise -1. A -1 does not remove the record: whatever was read up to then stays in
// the list.
int initPPOComDriverFromListIWithCfgStr(PPOComDriversList *list, int index, const char *line) {
    if (list == nullptr || list->m_varnPPOComDriversArrayPtr == nullptr || index < 0 ||
        index >= list->m_NbrOfVarnComDrivers)
        return -1;
    PPOComDriver *driver = &list->m_varnPPOComDriversArrayPtr[index];
    driver->m_InstanceName[0] = '\0';
    driver->m_DriverType = 0;
    driver->m_CfgA = 0;
    driver->m_CfgB = 0;
    // A block from an earlier parse is released here, so the pointer must be null or come from
    // SCADA_Alloc; a freshly allocated array therefore has to be zeroed before its first parse.
    if (driver->m_DriverPropertiesPtr != nullptr) SCADA_Free(driver->m_DriverPropertiesPtr);
    driver->m_DriverPropertiesPtr = nullptr;
    driver->m_DriverMutex = nullptr;
    // Hooks of an earlier parse must not outlive its property block.
    driver->m_enableReadWriteFunc = nullptr;
    driver->m_disableReadWriteFunc = nullptr;
    driver->m_newPPOFunc = nullptr;
    driver->m_removedPPOFunc = nullptr;
    // The reset above has already emptied the name, so such a record keeps its slot in the array
    // but is passed over by stepping, PPO matching and lookup.
    if (line == nullptr || line[0] == '\0' || std::strchr(line, ';') == nullptr) return -1;

    const size_t nameLength = static_cast<size_t>(std::strchr(line, ';') - line);
    // A name that is empty or too long for the record leaves it nameless, yet the type and the
    // other fields are still read.
    if (nameLength >= 1 && nameLength < sizeof driver->m_InstanceName) {
        std::memcpy(driver->m_InstanceName, line, nameLength);
        driver->m_InstanceName[nameLength] = '\0';
        char name[kValueSize];
        char value[kValueSize] = "1"; // the data server rewrites its buffer
        if (instanceVariableName(driver->m_InstanceName, kReadWriteActive, kMaxNameForReadWriteActive, name))
            DS_writeVal(name, value);
        // The driver starts switched on, in the data server and in the record alike. If the record
        // stayed at 0 while the variable reads 1, the first cycle would take that for a change and
        // call the enable hook.
        driver->m_ReadWriteActive = 1;
    }

    int type = 0;
    if (!cfgIntField(line, 1, &type)) type = 0;
    driver->m_DriverType = type;
    // Type 0 covers a missing, unreadable or literal 0 field, and ends before a lock is created
    // for the record.
    if (type == 0) return -1;
    // A refusal of the pool is logged by it; nothing uses this lock yet, so
    // the driver loads without it.
    SYS_createMutex(&driver->m_DriverMutex);
    if (type < 0) return -1;
    int number = 0;
    if (cfgIntField(line, 2, &number)) driver->m_CfgA = number;
    number = 0;
    if (cfgIntField(line, 3, &number)) driver->m_CfgB = number;

    if (type == 1) {
        // Comes from SCADA_Alloc because freeRecords and the next parse give property blocks back
        // through SCADA_Free.
        void *block = SCADA_Alloc(4);
        if (block == nullptr) {
            err_append(0,
                       "initPPOComDriverFromListIWithCfgStr malloc Error: "
                       "varnPPOComDriversListPtrToInit->m_varnPPOComDriversArrayPtr->m_DriverPropertiesPtr == NULL !\n",
                       nullptr);
            return -1;
        }
        std::memset(block, 0, 4);
        driver->m_DriverPropertiesPtr = block;
        return 0;
    }
    if (type == 2) {
        const PPOComDriverTypeOps *ops = g_httpCgiOps.load();
        if (ops->parseProperties == nullptr) return -1;
        // The tail begins at field 3, so the parser meets the text of m_CfgB first: from
        // "Web;2;5;7;host;" it receives "7;host;".
        if (ops->parseProperties(driver, cfgTail(line, 3)) == 0) {
            err_append(0, "Error: httpCGIDriverParseDriverProperties failed\n", nullptr);
            return -1;
        }
        return 0;
    }
    // Other positive types count as not loaded, but the record keeps its name and type. While such
    // a driver is on, a cycle marks its PPOs VARN_UnknownDriver, or leaves them alone when the
    // type is in the skip mask.
    return -1;
}

// Replaces the list with the file's content: the header line, version 1, the cycle time, the
// number of drivers, then one line per driver. Returns 1 when the four leading lines are good,
// even if single drivers fail or the array cannot be allocated, and 0 otherwise. The request for
// initialisation is cleared either way, so a missing file is not tried again.
int varnComDriversListInitFromCfgFile(PPOComDriversList *list) {
    if (list == nullptr) return 0;
    freeRecords(list);
    list->m_CycleTimeMs = VARN_DEFAULT_CYCLE_MS;
    FILE *file = HMI_ALR_TRD_CONFIG_FOPEN(VARN_DRIVERS_CFG_FILE, "r");
    if (file == nullptr) {
        list->m_NeedsInitialisation = 0;
        return 0;
    }
    if (debugLevel() > 2) err_append(0, "varnComDriversListInitFromCfgFile entry...\n", nullptr);
    char line[VARN_DRIVER_LINE_SIZE];
    int endOfFile = 0;
    int version = 0;
    int cycle = 0;
    int count = 0;
    // Each step is skipped once good is false, so reading stops at the first bad line and the list
    // stays empty.
    bool good = freadln(line, sizeof line, file, &endOfFile) > 0 && std::strcmp(line, kHeaderLine) == 0;
    good = good && freadln(line, sizeof line, file, &endOfFile) > 0 && readInt(line, &version) && version == 1;
    good = good && freadln(line, sizeof line, file, &endOfFile) > 0 && readInt(line, &cycle);
    good = good && freadln(line, sizeof line, file, &endOfFile) > 0 && readInt(line, &count);
    // The count sizes the allocation and drives the loop below, so it is bounded before either
    // uses it.
    if (good && (count < 0 || count > VARN_MAX_DRIVERS)) {
        err_append_int(0, "varnComDriversListInitFromCfgFile number of drivers %i out of range, no driver loaded\n",
                       count);
        good = false;
    }
    if (good) {
        // The file gives the cycle in units of 10 ms: 50 means 500 ms. The product is formed in
        // long long because 300000000 times 10 no longer fits 32 bits; it is then clamped to 0 and
        // INT32_MAX. Very small values are raised later by pauseAfter.
        const long long cycleMs = static_cast<long long>(cycle) * 10;
        list->m_CycleTimeMs = cycleMs > INT32_MAX ? INT32_MAX : cycleMs < 0 ? 0 : static_cast<int32_t>(cycleMs);
        if (count > 0) {
            auto *array = static_cast<PPOComDriver *>(SCADA_Alloc(sizeof(PPOComDriver) * static_cast<size_t>(count)));
            if (array == nullptr) {
                err_append(0,
                           "initPPOComDriverFromListIWithCfgStr malloc Error: "
                           "varnPPOComDriversListPtrToInit->m_varnPPOComDriversArrayPtr == NULL !\n",
                           nullptr);
            } else {
                // Needed before the first parse, which frees any property pointer that is not
                // null; leftover bytes there would be taken for a block.
                std::memset(static_cast<void *>(array), 0, sizeof(PPOComDriver) * static_cast<size_t>(count));
                list->m_varnPPOComDriversArrayPtr = array;
                // Set together with the array, so a count above 0 implies that the records exist.
                list->m_NbrOfVarnComDrivers = count;
            }
        }
        for (int i = 0; i < list->m_NbrOfVarnComDrivers; ++i) {
            // Emptied so that a file with fewer lines than announced does not feed the last
            // driver's line in again. The remaining slots become nameless records, each with an
            // error line in the log.
            line[0] = '\0';
            if (endOfFile == 0) freadln(line, sizeof line, file, &endOfFile);
            // An empty field becomes one blank, so that every field reads.
            const int widened = DM_widenEmptyCfgFields(line, sizeof line);
            // The line is left as it was in this case and is still parsed below.
            if (widened < 0)
                log_append(0,
                           "initPPOComDriverFromListIWithCfgStr driver's cfg string not ok since a cfg parameter "
                           "string is empty for [%s] !\n",
                           line);
            else if (widened > 0 && debugLevel() >= 3)
                log_append(0,
                           "initPPOComDriverFromListIWithCfgStr driver's cfg string line after replaces empty cfg "
                           "params [%s]\n",
                           line);
            if (debugLevel() >= 3) log_append(0, "initPPOComDriverFromListIWithCfgStr entry...\n", nullptr);
            const int result = initPPOComDriverFromListIWithCfgStr(list, i, line);
            if (debugLevel() >= 3) log_append(0, "initPPOComDriverFromListIWithCfgStr exit.\n", nullptr);
            // A bad line does not end the loop; its record stays, so record i always belongs to
            // driver line i.
            if (result == -1) log_append(0, "ERROR in initPPOComDriverFromListIWithCfgStr for driver cfg str [ %s ]\n", line);
        }
    }
    if (std::fclose(file) != 0)
        log_append(0, "ERROR in varnComDriversListInitFromCfgFile close %s\n", VARN_DRIVERS_CFG_FILE);
    list->m_NeedsInitialisation = 0;
    if (!good) return 0;
    log_append_int(0, "varnComDriversListInitFromCfgFile after parse file varnPPOComDriversListPtrToInit->m_NbrOfVarnComDrivers = %i\n",
                   list->m_NbrOfVarnComDrivers);
    for (int i = 0; i < list->m_NbrOfVarnComDrivers; ++i) {
        const PPOComDriver &driver = list->m_varnPPOComDriversArrayPtr[i];
        // One line, written whole, so that another thread's line cannot
        // land in the middle of it.
        const std::string line = "driver[" + std::to_string(i) + "]: " + driver.m_InstanceName + " - " +
                                 std::to_string(driver.m_DriverType) + "\n";
        log_append(0, line.c_str(), nullptr);
    }
    if (debugLevel() >= 3) log_append(0, "varnComDriversListInitFromCfgFile exit...\n", nullptr);
    return 1;
}

int DM_initialiseDrivers(PPOComDriver *array, int count) {
    if (array == nullptr || count < 1) return 0;
    // DM_isIntialisingNow reports 1 for as long as the hooks run. The drivers must have been
    // parsed before, since the hooks are chosen by the type stored in the record.
    g_DriverInitialisingState.store(1);
    const PPOComDriverTypeOps *ops = g_httpCgiOps.load();
    for (int i = 0; i < count; ++i)
        if (array[i].m_DriverType == 2 && ops->initialise != nullptr) ops->initialise(&array[i]);
    g_DriverInitialisingState.store(0);
    return 1;
}

// --- The manager ------------------------------------------------------------------------

void updateVarnPPOsWithValueForDriverPtr_PPOList(const char *text, const PPOComDriver *driver, UVector *list) {
    // Walks the list without taking its lock. setDriverPPOs holds the lock around the call, and
    // any other caller on a shared list has to do the same.
    if (text == nullptr || !hasName(driver) || list == nullptr) return;
    UEnumeration cursor;
    V_elements(list, &cursor);
    while (ENUM_hasMoreElements(&cursor)) {
        auto *ppo = static_cast<VarnPPO *>(ENUM_nextElement(&cursor));
        if (ppo != nullptr && ppo->m_Inactive == 0 && SCADADRVPrefixcmp(driver, ppo->m_FullName) == 1)
            safe_strncpy(ppo->m_Value, text, sizeof ppo->m_Value);
    }
}

int updateVarnPPOsWithValueForDriverPtr(void) { return 0; }

// Reads the instance's on/off variable, tells the driver about a change through its hooks, and
// then publishes "BAD" or "OK" from the sign of m_DriverState. An instance name too long for one
// variable skips that part with a log line; the limits differ, so a name of 230 characters still
// gets its state written.
void updateDriverInstanceVars_callStateFuncs(const char *name, PPOComDriver *driver, PPOComDriver *, int) {
    if (name == nullptr || driver == nullptr) return;
    char variable[kValueSize];
    if (!instanceVariableName(name, kReadWriteActive, kMaxNameForReadWriteActive, variable)) {
        log_append(0,
                   "updateDriverInstanceVars_callStateFuncs() failed to read the driver RW state since instance name "
                   "to long [%s]!\n",
                   name);
    } else {
        char value[kValueSize];
        int active = 0;
        // A variable that is missing or holds no number counts as no news: outside the last pass
        // no hook is called, and the record keeps its value.
        const bool read = DS_readVal(variable, value) == 1 && readInt(value, &active);
        const bool wasOn = driver->m_ReadWriteActive == 1;
        // The last pass switches a running driver off, once, whatever its
        // variable holds; otherwise only a change between on (1) and off (any
        // other number) reaches a hook. A stop that comes in the middle of a
        // cycle leaves the switching off to the last pass, so no driver hears
        // it twice.
        if (g_lastPass.load() && wasOn) {
            if (driver->m_disableReadWriteFunc != nullptr) driver->m_disableReadWriteFunc(driver);
        } else if (read && active == 1 && !wasOn) {
            if (driver->m_enableReadWriteFunc != nullptr) driver->m_enableReadWriteFunc(driver);
        } else if (read && active != 1 && wasOn) {
            if (driver->m_disableReadWriteFunc != nullptr) driver->m_disableReadWriteFunc(driver);
        }
        // Stored after the hooks, so a hook still sees the previous value in the record. Going
        // from 0 to 2 calls no hook, as both mean off, but the 2 is kept.
        if (read) driver->m_ReadWriteActive = active;
    }
    if (!instanceVariableName(name, kState, kMaxNameForState, variable)) {
        log_append(0,
                   "updateDriverInstanceVars_callStateFuncs() failed to write the driver State state since instance "
                   "name to long [%s]!\n",
                   name);
        return;
    }
    char state[kValueSize];
    std::strcpy(state, driver->m_DriverState < 0 ? "BAD" : "OK"); // the data server rewrites its buffer
    DS_writeVal(variable, state);
}

// One driver's share of a cycle. The on/off state is refreshed first, because the choice below
// between offline text, exchange and unknown-driver text depends on it.
void orderNUpdateVarnPPOsForPPOComDriverPtr(PPOComDriver *driver, PPOComDriver *array, int count) {
    if (!hasName(driver)) return;
    // Is 1 just while the instance variables are read and written, and DM_isSCADAStateUpdate shows
    // it to other threads. It drops back before the exchange, which may take long.
    g_DriverSCADAStateUpdate.store(1);
    updateDriverInstanceVars_callStateFuncs(driver->m_InstanceName, driver, array, count);
    g_DriverSCADAStateUpdate.store(0);
    if (driver->m_ReadWriteActive != 1) {
        // Repeated in each cycle while the driver is off, so PPOs added in the meantime get the
        // text as well.
        setDriverPPOs(kOffline, driver);
        return;
    }
    // A driver switched off for the stop starts no further exchange: the
    // manager has to end within its stop budget even with a slow peer.
    if (g_lastPass.load()) return;
    // Drivers of these types have their on/off and state variables served, but their PPO values
    // are left untouched.
    if (isSkippedType(driver->m_DriverType)) return;
    const PPOComDriverTypeOps *ops = g_httpCgiOps.load();
    if (driver->m_DriverType == 2 && ops->orderNUpdate != nullptr) {
        ops->orderNUpdate(driver);
        return;
    }
    // Reached by types without handling here, and by type 2 when its table has no orderNUpdate
    // hook.
    setDriverPPOs(kUnknownDriver, driver);
}

int writeVarnPPOValueForPPOComDriverPtr(PPOComDriver *driver, VarnPPO *entry) {
    if (driver == nullptr || entry == nullptr || driver->m_DriverType != 2) return 0;
    const PPOComDriverTypeOps *ops = g_httpCgiOps.load();
    return ops->writePPO != nullptr ? ops->writePPO(driver, entry) : 0;
}

void checkForVarnPPOToWriteForDriversList(void) {
    // Until the manager has finished loading, waiting writes stay in the list instead of being
    // dropped for want of drivers.
    if (PPOCOMDRIVERSLISTMGER_running.load() != 1 || m_PPOComDriversListPtr == nullptr) return;
    UVector *waiting = getNLockMyPPOToWriteListPtr();
    if (waiting == nullptr) return;
    // The entries leave under the lock; a writer of the data server never
    // waits for a driver's network exchange.
    UVector taken = *waiting;
    // Must follow the copy: the entries now belong to the local vector, and clearing the shared
    // one first would lose them. The memory functions are set again on the emptied vector before
    // other threads can add to it.
    V_init(waiting);
    V_setMemoryFun(waiting, SCADA_Alloc, SCADA_Free);
    unLockMyPPOToWriteListPtr();

    const PPOComDriversList *drivers = m_PPOComDriversListPtr;
    PPOComDriver *array = drivers->m_varnPPOComDriversArrayPtr;
    // Without an array the count is 0, so the entries match no driver and are just released at the
    // end.
    const int count = array != nullptr ? drivers->m_NbrOfVarnComDrivers : 0;
    UEnumeration cursor;
    V_elements(&taken, &cursor);
    while (ENUM_hasMoreElements(&cursor)) {
        auto *entry = static_cast<VarnPPO *>(ENUM_nextElement(&cursor));
        if (entry == nullptr) continue;
        for (int i = 0; i < count; ++i) {
            PPOComDriver *driver = &array[i];
            // An entry for a driver that is switched off is dropped, not kept for later. There is
            // no break after a match, so drivers that share an instance name each receive the
            // entry.
            if (SCADADRVPrefixcmp(driver, entry->m_FullName) != 1 || driver->m_ReadWriteActive != 1) continue;
            writeVarnPPOValueForPPOComDriverPtr(driver, entry);
            // Counts attempts: the result of the write is not looked at, and a matching driver of
            // a type without a write hook counts too.
            addToCounter(DM_WriteCounter, 1, "DM_incrementWriteCounter critical failed so returns 0 \n");
        }
    }
    // The entries are released only after the last driver has seen them, so a write hook must not
    // keep the pointer it was given.
    V_removeAllElements(&taken, SCADA_Free);
}

void orderNUpdateVarnPPOsForPPOComDriversList(void) {
    const PPOComDriversList *list = m_PPOComDriversListPtr;
    if (list == nullptr) return;
    // Without drivers the writes still leave the list.
    if (list->m_NbrOfVarnComDrivers < 1 || list->m_varnPPOComDriversArrayPtr == nullptr) {
        checkForVarnPPOToWriteForDriversList();
        return;
    }
    for (int i = 0;; ++i) {
        // Pointer and count are read again for each driver, so the loop ends if the list is gone
        // or has shrunk since the previous step.
        list = m_PPOComDriversListPtr;
        if (list == nullptr || list->m_varnPPOComDriversArrayPtr == nullptr || i >= list->m_NbrOfVarnComDrivers) break;
        orderNUpdateVarnPPOsForPPOComDriverPtr(&list->m_varnPPOComDriversArrayPtr[i], list->m_varnPPOComDriversArrayPtr,
                                               list->m_NbrOfVarnComDrivers);
        // Serving writes after each driver, not once per cycle, means a write waits for about one
        // driver's exchange instead of those of the whole list.
        checkForVarnPPOToWriteForDriversList();
    }
}

// The manager's whole life: prepare the PPO lists, load and initialise the drivers once, then run
// cycles until the stop flag, make a last pass and sign off. Loading comes before the running
// flag, since that flag lets queued writes reach the driver records.
void *PPOComDriversListMgerThreadFunction(void *) {
    if (VARN_initialisePPOLists() == 0) {
        endManager();
        return nullptr;
    }
    PPOComDriversList *list = m_PPOComDriversListPtr;
    if (list == nullptr) {
        err_append(0, "Critical Error: m_PPOComDriversListPtr is null PPOComDriversListMgerThreadFunction()!!!\n",
                   nullptr);
        endManager();
        return nullptr;
    }
    if (list->m_NeedsInitialisation == 1) {
        varnComDriversListInitFromCfgFile(list);
        DM_initialiseDrivers(list->m_varnPPOComDriversArrayPtr, list->m_NbrOfVarnComDrivers);
        list->m_NeedsInitialisation = 0;
    }
    PPOCOMDRIVERSLISTMGER_running.store(1);
    // Drivers are stepped only once the server listened; the last pass then
    // switches them off even when the listener has already closed.
    bool listened = false;
    for (;;) {
        // Tested at the top of the loop, so a stop that cuts the sleep short leads straight to the
        // last pass without another normal cycle.
        if (stopScheduled()) {
            if (listened) {
                // Raised for this one pass only. If it stayed set, a manager started later in the
                // same process would switch its drivers off and never begin an exchange.
                g_lastPass.store(true);
                orderNUpdateVarnPPOsForPPOComDriversList();
                g_lastPass.store(false);
            }
            break;
        }
        const uint32_t start = SYS_GetTickCount();
        if (debugLevel() > 1) log_threadAlive_int(1, "DrvListMger Thread alive \n", 4);
        // Before the server is ready the cycle still sleeps and counts, but no driver is touched.
        if (SRV_Initialized.load() == 1) {
            listened = true;
            orderNUpdateVarnPPOsForPPOComDriversList();
        }
        list = m_PPOComDriversListPtr;
        // The time spent on the drivers is taken off the pause, so cycles start at about the
        // configured interval as long as the work fits into it.
        sleepUnlessStopped(pauseAfter(start, list != nullptr ? list->m_CycleTimeMs : VARN_DEFAULT_CYCLE_MS));
        addToCounter(DM_CycleCounter, 1, "DM_incrementCycleCounter critical failed so returns 0 \n");
    }
    endManager();
    return nullptr;
}

int getNLockMyPPOComDriverPtr(PPOComDriver *driver) {
    if (driver == nullptr) return 0;
    // Pair a result of 1 with unLockMyPPOComDriverPtr; after a 0 the lock is not held and must not
    // be released.
    return DS_criticalEnter(driver->m_DriverMutex, "getNLockMyPPOComDriver", 0) ? 1 : 0;
}

void unLockMyPPOComDriverPtr(PPOComDriver *driver) {
    if (driver != nullptr && driver->m_DriverMutex != nullptr) SYS_unlockMutex(driver->m_DriverMutex);
}

// --- Lookup ------------------------------------------------------------------------------

int SCADADRVPrefixcmp(const PPOComDriver *driver, const char *ppo) {
    if (driver == nullptr || ppo == nullptr) return 0;
    const size_t n = strnlen(driver->m_InstanceName, sizeof driver->m_InstanceName);
    // An empty name would match any text that starts with ':', and a name filling the whole field
    // has no terminator; neither matches.
    if (n == 0 || n == sizeof driver->m_InstanceName) return 0;
    // The equal prefix proves that ppo has at least n characters, so ppo[n] may be read. "Pump"
    // matches "Pump:Speed" but neither "Pump2:Speed" nor the bare "Pump".
    return std::strncmp(driver->m_InstanceName, ppo, n) == 0 && ppo[n] == ':' ? 1 : 0;
}

// Unlike SCADADRVPrefixcmp this also accepts the bare instance name. The first match in array
// order wins, and the result points into the array, so it ends with the list's records.
PPOComDriver *DM_searchDriverInstanceByName(PPOComDriver *array, int count, const char *ppo) {
    if (ppo == nullptr || ppo[0] == '\0' || array == nullptr || count < 1) return nullptr;
    for (int i = 0; i < count; ++i) {
        PPOComDriver *driver = &array[i];
        const size_t n = strnlen(driver->m_InstanceName, sizeof driver->m_InstanceName);
        if (n == 0 || n == sizeof driver->m_InstanceName) continue;
        if (std::strncmp(driver->m_InstanceName, ppo, n) == 0 && (ppo[n] == '\0' || ppo[n] == ':')) return driver;
    }
    return nullptr;
}

// --- Counters and states ----------------------------------------------------------------

int DM_getCycleCounter(void) { return addToCounter(DM_CycleCounter, 0, "DM_getCycleCounter critical failed so returns 0 \n"); }

int DM_getWriteCounter(void) { return addToCounter(DM_WriteCounter, 0, "DM_getWriteCounter critical failed so returns 0 \n"); }

int DM_incrementCycleCounter(int n) {
    return addToCounter(DM_CycleCounter, n, "DM_incrementCycleCounter critical failed so returns 0 \n");
}

int DM_incrementWriteCounter(int n) {
    return addToCounter(DM_WriteCounter, n, "DM_incrementWriteCounter critical failed so returns 0 \n");
}

int DM_isSCADAStateUpdate(void) { return g_DriverSCADAStateUpdate.load(); }

int DM_isIntialisingNow(void) { return g_DriverInitialisingState.load(); }

// --- Driver alarm and trend lists ---------------------------------------------------------

int varnComDriversList_InitDriversAlrList(void *) { return 1; }
int varnComDriversList_DriversAlrListCheckPPOsNUpdateAlrList(void) { return 1; }
int varnComDriversList_DriversAlrListAckAlarm(const char *, void *) { return 0; }
int varnComDriversList_DriversAlrListDelAlarm(const char *, void *) { return 0; }
int varnComDriversList_InitDriversTrdList(void *) { return 1; }
int varnComDriversList_DriversTrdListCheckPPOsNUpdateTrdList(void) { return 1; }

// --- Files of the configuration folder ---------------------------------------------------

int VARN_addPPOToDriversDynamicPPOFile(const char *instance, const char *item) {
    if (app.dynamicPPOFile_enable != 1 || instance == nullptr || item == nullptr || item[0] == '\0') return 0;
    // Existence has to be found out before the append below, which creates the file; afterwards a
    // new file could not be told from an old one and would get no header.
    FILE *existing = HMI_ALR_TRD_CONFIG_FOPEN(VARN_DYNAMIC_PPO_FILE, "r");
    const bool exists = existing != nullptr;
    if (existing != nullptr) std::fclose(existing);
    FILE *file = HMI_ALR_TRD_CONFIG_FOPEN(VARN_DYNAMIC_PPO_FILE, "a");
    if (file == nullptr) return 0;
    if (!exists) {
        if (debugLevel() >= 1)
            log_append(0, "VARN_addPPOToDriversDynamicPPOFile generates DynamicPPOFile : [ %s ]\n", VARN_DYNAMIC_PPO_FILE);
        char when[32];
        getSystemDateAndTimeAsString(when, sizeof when);
        std::fprintf(file, "#!-- PPO FILE GENERATED FROM SCADA Web Server on %s\n", when);
        // The header lines carry the "#!--" mark by which VARN_parseHMIPPOListFile passes over
        // comments.
        std::fputs("#!-- Start PPO INIT File\n#!-- VERSION = 4\n#!-- TYPE = 1\n", file);
        std::fprintf(file, "#!-- TS = %x\n\n", SYS_GetTickCount());
    }
    const std::string name = oneLine(instance);
    const std::string entry = oneLine(item);
    std::string line;
    // For the instance "Pump" both "Speed" and "Pump:Speed" are written as "Pump:Speed". The size
    // test comes first so that the character after the name exists.
    if (entry.size() > name.size() && entry.compare(0, name.size(), name) == 0 && entry[name.size()] == ':')
        line = entry + ";" + entry + "; ; ; ; ; ; ; ; ; ;\n";
    else
        line = name + ":" + entry + ";" + name + ":" + entry + "; ; ; ; ; ; ; ; ; ;\n";
    std::fputs(line.c_str(), file);
    std::fclose(file);
    if (debugLevel() >= 3)
        log_append(0, "VARN_addPPOToDriversDynamicPPOFile add Dynamic PPO [ %s ] to DynamicPPOFile\n", entry.c_str());
    return 0;
}

// Reads a PPO list and reports fields that are too long; it stores nothing. With a filter other
// than 0, just the lines that contain "instance:" somewhere are checked. Returns 1 once the file
// could be opened, whatever was found in it.
int VARN_parseHMIPPOListFile(const char *instance, const char *file, int filter) {
    if (instance == nullptr || file == nullptr) return 0;
    log_append(0, "VARN_parseHMIPPOListFile() [ %s ]\n", file);
    FILE *in = HMI_ALR_TRD_CONFIG_FOPEN(file, "r");
    if (in == nullptr) {
        log_append(0, "ERROR in VARN_parseHMIPPOListFile open file failed scada hmi's ppo list file [ %s ]\n", file);
        return 0;
    }
    const std::string prefix = std::string(instance) + ":";
    char line[VARN_DRIVER_LINE_SIZE];
    int endOfFile = 0;
    while (endOfFile == 0) {
        // An empty line does not end the reading; the loop stops when freadln reports the end of
        // the file.
        if (freadln(line, sizeof line, in, &endOfFile) == 0) continue;
        if (std::strstr(line, "#!--") != nullptr || std::strchr(line, ';') == nullptr) continue;
        if (filter != 0 && std::strstr(line, prefix.c_str()) == nullptr) continue;
        // Symbol name, address, minimum, maximum, format.
        const char *fields[5] = {};
        size_t lengths[5] = {};
        const char *p = line;
        for (int i = 0; i < 5 && p != nullptr; ++i) {
            const char *semicolon = std::strchr(p, ';');
            fields[i] = p;
            lengths[i] = semicolon != nullptr ? static_cast<size_t>(semicolon - p) : std::strlen(p);
            // A null p ends the splitting after the last field; fields beyond it stay null with
            // length 0 and cause no message.
            p = semicolon != nullptr ? semicolon + 1 : nullptr;
        }
        for (int i = 0; i < 2; ++i) {
            size_t length = lengths[i];
            // The instance prefix does not count towards the limit: with "Pump:" a name of 260
            // characters counts as 255 and passes.
            if (filter != 0 && fields[i] != nullptr && length > prefix.size() &&
                std::strncmp(fields[i], prefix.c_str(), prefix.size()) == 0)
                length -= prefix.size();
            if (length > 256)
                log_append(0,
                           i == 0 ? "ERROR in VARN_parseHMIPPOListFile parsing PPO Symbole name too long so tuncated for [ %s ]\n"
                                  : "ERROR in VARN_parseHMIPPOListFile parsing PPO AddressStr too long so tuncated for [ %s ]\n",
                           line);
        }
        const char *const limits[3] = {
            "ERROR in VARN_parseHMIPPOListFile parsing PPO MinStr too long so tuncated for [ %s ]\n",
            "ERROR in VARN_parseHMIPPOListFile parsing PPO MaxStr too long so tuncated for [ %s ]\n",
            "ERROR in VARN_parseHMIPPOListFile parsing PPO FormatStr too long so tuncated for [ %s ]\n",
        };
        // Leading blanks are not counted here, so the " " of an empty field has length 0.
        for (int i = 2; i < 5; ++i) {
            if (fields[i] == nullptr) continue;
            size_t skip = 0;
            while (skip < lengths[i] && fields[i][skip] == ' ') ++skip;
            if (lengths[i] - skip > 16) log_append(0, limits[i - 2], line);
        }
    }
    if (std::fclose(in) != 0)
        log_append(0, "ERROR in VARN_parseHMIPPOListFile close scada hmi's ppo list file [ %s ]\n", file);
    return 1;
}

int parseURL(const char *url, char *host, size_t hostSize, char *dir, size_t dirSize, char *rest, size_t restSize) {
    if (host != nullptr && hostSize > 0) host[0] = '\0';
    if (dir != nullptr && dirSize > 0) dir[0] = '\0';
    if (rest != nullptr && restSize > 0) rest[0] = '\0';
    if (url == nullptr) return 0;
    auto put = [](char *out, size_t size, const std::string &text) {
        if (out != nullptr && size > 0) std::snprintf(out, size, "%s", text.c_str());
    };
    if (strncasecmp(url, "http://", 7) != 0) {
        put(rest, restSize, url);
        return 0;
    }
    const char *p = url + 7;
    const size_t hostLength = std::strcspn(p, "/?#");
    put(host, hostSize, std::string(p, hostLength));
    std::string path(p + hostLength);
    // The fragment is cut before the query is looked for, so a '?' behind the '#' is not taken for
    // one.
    const size_t hash = path.find('#');
    if (hash != std::string::npos) path.erase(hash);
    const size_t query = path.find('?');
    std::string file = query != std::string::npos ? path.substr(query) : std::string();
    path = path.substr(0, query);
    const size_t slash = path.rfind('/');
    const std::string last = slash != std::string::npos ? path.substr(slash + 1) : path;
    // A dot in the last part marks it as a file name: "/a/b.htm" gives "/a/", while "/a/b" counts
    // as a directory and becomes "/a/b/".
    if (last.find('.') != std::string::npos) {
        file = last + file;
        path.erase(slash != std::string::npos ? slash + 1 : 0);
    }
    if (path.empty() || path.back() != '/') path += '/';
    // VM_parseDirTraversal works on a writable, terminated buffer, which is read back after the
    // call, so the path is copied out of the string first.
    std::vector<char> buffer(path.begin(), path.end());
    buffer.push_back('\0');
    VM_parseDirTraversal(buffer.data());
    put(dir, dirSize, buffer.data());
    put(rest, restSize, file);
    return 1;
}
