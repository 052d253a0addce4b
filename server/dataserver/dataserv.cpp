/*
 * Routes reads and writes of named values by the form of the name. Plain names go to the web
 * editor library, EDS, the PLC runtime or variables kept here; names with text after a colon go to
 * system values, the PPO cache or the PPO list. DS_readValFor and DS_writeValFor copy the name,
 * hold the read or write mutex during the routing step, and ask the PPO list only after releasing
 * it, when the step returned ROUTE_PPO_LIST. Code-page conversion happens around the routing. The
 * entries do not test whether DS_Initialize has run, so that is up to their callers.
 */
#include "server/dataserver/dataserv.h"

#include "common/codepage.h"
#include "common/stringcmp.h"
#include "server/alarmtrend/alarmingMgr.h"
#include "server/core/Network.h"
#include "server/core/VarnWebServ.h"
#include "server/core/dwebserv.h"
#include "server/core/ewebserver.h"
#include "server/core/logger.h"
#include "server/dataserver/dataserv_ppocache.h"
#include "server/dataserver/dataserv_rtsapi.h"
#include "server/dataserver/varnDriversListMger.h"
#include "server/dataserver/varnPPOListMger.h"

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <strings.h>

namespace {

// Also the size assumed for every caller's value buffer: the helpers below write up to this many
// bytes without being told the real size, so a smaller buffer would be overrun.
constexpr int kValueSize = 256; // names and values: at most 255 characters

// Results of the routing step.
enum Route { ROUTE_FAILED = 0, ROUTE_DONE = 1, ROUTE_PPO_LIST = 2 };

// Atomic because DS_Initialize and DS_isInitialized read it without taking the init mutex.
std::atomic<uint8_t> IS_DS_Initialized{0};
// The scratch variables: read on the read road, written on the write road.
std::atomic<int32_t> Temp1{0};
// The read and write roads hold different mutexes and so do not exclude each other; the atomic
// type is what keeps a read beside a write well defined.
std::atomic<int32_t> Temp2{0};
// Written on the write road; DS_CheckPassword takes the write lock too.
char User[kValueSize];
// The read routing has no branch for User or Password: they can be set by name, but only
// DS_CheckPassword uses what is stored.
char Password[kValueSize];

// --- Locks ------------------------------------------------------------------

void criticalExit(SysMutexHandle handle) {
    if (handle != nullptr) SYS_unlockMutex(handle);
}

bool SYNC_DSREADVAL_CRITICAL_ENTER() {
    return DS_criticalEnter(hDS_PPO_READVALMutex, "SYNC_DSREADVAL_CRITICAL_ENTER", 1);
}
void SYNC_DSREADVAL_CRITICAL_EXIT() { criticalExit(hDS_PPO_READVALMutex); }
bool SYNC_DSWRITEVAL_CRITICAL_ENTER() {
    return DS_criticalEnter(hDS_PPO_WRITEVALMutex, "SYNC_DSWRITEVAL_CRITICAL_ENTER", 0);
}
void SYNC_DSWRITEVAL_CRITICAL_EXIT() { criticalExit(hDS_PPO_WRITEVALMutex); }
bool SYNC_DSINIT_CRITICAL_ENTER() { return DS_criticalEnter(hDS_PPO_INITMutex, "SYNC_DSINIT_CRITICAL_ENTER", 0); }
void SYNC_DSINIT_CRITICAL_EXIT() { criticalExit(hDS_PPO_INITMutex); }
bool SYNC_DSREFRESH_CRITICAL_ENTER() {
    return DS_criticalEnter(hDS_PPO_REFRESHMutex, "SYNC_DSREFRESH_CRITICAL_ENTER", 0);
}
void SYNC_DSREFRESH_CRITICAL_EXIT() { criticalExit(hDS_PPO_REFRESHMutex); }

// --- Texts --------------------------------------------------------------------

bool startsWith(const char *text, const char *prefix) { return std::strncmp(text, prefix, std::strlen(prefix)) == 0; }

bool endsWith(const char *text, const char *suffix) {
    const size_t lt = std::strlen(text);
    const size_t ls = std::strlen(suffix);
    // The length test comes first: with a text shorter than the suffix, lt - ls would wrap and the
    // comparison would start outside the text.
    return lt >= ls && std::memcmp(text + lt - ls, suffix, ls) == 0;
}

void setText(char *value, const char *text) { safe_strncpy(value, text, kValueSize); }

void setInt(char *value, long long number) { std::snprintf(value, kValueSize, "%lld", number); }

// The colon that makes a name more than a plain name: one followed by at
// least one character.
const char *routingColon(const char *name) {
    // Only the first colon counts. "Temp1:" is still a plain name because nothing follows the
    // colon, while "a:b" is routed as a system or driver name.
    const char *colon = std::strchr(name, ':');
    return colon != nullptr && colon[1] != '\0' ? colon : nullptr;
}

// Cut to 255 characters like every value.
void notFound(const char *name, char *value) {
    // The fixed characters take 13 of the 255, so a name of up to 242 characters keeps the whole
    // message and a longer one loses its end.
    if (std::snprintf(value, kValueSize, "[%s] not found!", name) < 0) value[0] = '\0';
}

// An integer as scanf's "%i" reads it; false when none reads.
bool readInt(const char *text, int *out) { return std::sscanf(text, "%i", out) == 1; }

// With utf8_enable 0 the clients speak the ANSI code page. Before the code
// page is initialised UTF-8 to ANSI writes nothing, so nothing is converted.
void toAnsi(char *value) {
    if (app.utf8_enable != 0 || !CP_isEnabled()) return;
    char scratch[kValueSize];
    scratch[0] = '\0';
    // The conversion needs a second buffer because its result replaces its own source. Scratch
    // starts as an empty text, so a conversion that writes nothing leaves the value empty, not
    // filled with stray bytes.
    CP_utf8ToAnsi(scratch, value, kValueSize);
    setText(value, scratch);
}

void toUtf8(char *value) {
    if (app.utf8_enable != 0 || !CP_isEnabled()) return;
    char scratch[kValueSize];
    scratch[0] = '\0';
    // The text can grow here, since a letter beyond ASCII takes at least two bytes in UTF-8: 200
    // such letters need 400 bytes or more, which exceeds the value size.
    CP_ansiToUtf8(scratch, value, kValueSize);
    setText(value, scratch);
}

// A name cut to 255 characters.
void cutName(const char *name, char *out) { safe_strncpy(out, name, kValueSize); }

// --- System variables -------------------------------------------------------------

struct ReadRow {
    const char *name;
    // Fills value, which must hold kValueSize bytes, and returns a Route.
    int (*read)(char *value);
};

int answer(char *value, const char *text) {
    setText(value, text);
    return ROUTE_DONE;
}

int enabledVersion(char *value, int32_t enabled, const char *on, const char *off) {
    // Only the value 1 counts as enabled; any other setting, even a non-zero one, answers the
    // "off" text.
    return answer(value, enabled == 1 ? on : off);
}

int readNothing(char *value) { return answer(value, ""); }

// Fixed rows in the order they are tested.
const ReadRow kSystemReads[] = {
    {"obrix:qnversion", [](char *v) { return answer(v, VARN_VERSION_TEXT); }},
    {"obrix:ScadaServerName", [](char *v) { return answer(v, VARN_SERVER_BANNER); }},
    {"obrix:ScadaRoot", [](char *v) { return answer(v, HMI_GetDir()); }},
    {"obrix:ScadaAltRoot", [](char *v) { return answer(v, HMI_GetAltRootDir()); }},
    {"obrix:ScadaPort",
     [](char *v) {
         setInt(v, getVarnPort());
         return static_cast<int>(ROUTE_DONE);
     }},
    {"obrix:ScadaDate",
     [](char *v) {
         const time_t now = time(nullptr);
         return answer(v, now != 0 ? get_rfc822_date(now) : "");
     }},
    {"obrix:ScadaRunningTimeS",
     [](char *v) {
         std::snprintf(v, kValueSize, "%lu", static_cast<unsigned long>(VARN_getRunningTimeS()));
         return static_cast<int>(ROUTE_DONE);
     }},
    {"obrix:OTF.ADSSTATUS.ADSDllVersion", readNothing},
    {"obrix:OTF.ADSSTATUS.ADSState", readNothing},
    {"obrix:OTF.ADSSTATUS.DeviceState", readNothing},
    {"obrix:OTF.ADSSTATUS.DeviceName", readNothing},
    {"obrix:OTF.ADSSTATUS.ADSVersion", readNothing},
    {"obrix:OTF.ADSSTATUS.ADSRevision", readNothing},
    {"obrix:OTF.ADSSTATUS.ADSBuild", readNothing},
    {"obrix:ScadaVUZVersion",
     [](char *v) {
         return answer(v, app.utf8_enable != 0 ? "VUZ=1, V.1.0\r\nVUZ2=1, V.1.00, charset=utf-8"
                                               : "VUZ=1, V.1.0\r\nVUZ2=1, V.1.00");
     }},
    {"obrix:ScadaCGIVersion", [](char *v) { return answer(v, "CGI=1, V.2.00"); }},
    {"obrix:ScadaVARNVersion", [](char *v) { return answer(v, "VARN=1, V.1.06.0001"); }},
    {"obrix:ScadaALRVersion",
     [](char *v) { return enabledVersion(v, app.alarm_logger_enable, "ALR=1, V.1.11.2001", "ALR=0, V.1.11.2001"); }},
    {"obrix:ScadaALR2Version",
     [](char *v) {
         return enabledVersion(v, app.alarm_logger_enable, "ALR2=1, V.2.04.0001", "ALR2=0, V.2.04.0001");
     }},
    {"obrix:ScadaTRDVersion",
     [](char *v) { return enabledVersion(v, app.trend_logger_enable, "TRD=1, V.1.11.2001", "TRD=0, V.1.11.2001"); }},
    {"obrix:ScadaTRD2Version",
     [](char *v) {
         return enabledVersion(v, app.trend_logger_enable, "TRD2=1, V.2.04.0001", "TRD2=0, V.2.04.0001");
     }},
    {"obrix:ScadaBASVersion",
     [](char *v) {
         return enabledVersion(v, app.basic_enable, "TXWEBSERVICES_BASICINTERPRETER=1, V.1.01.0000",
                               "TXWEBSERVICES_BASICINTERPRETER=0, V.1.01.0000");
     }},
    {"obrix:ScadaFOPVersion", [](char *v) { return answer(v, "TXWEBSERVICES_FILEOP=1, V.1.01.0002"); }},
    {"obrix:ScadaLVLibWebEditorVersion",
     [](char *v) {
         lvLibWebEditorGetVersionStr(v, kValueSize);
         return static_cast<int>(ROUTE_DONE);
     }},
    {"obrix:ScadaUserDllVersion", [](char *v) { return answer(v, "USERDLL=0"); }},
    {"obrix:printer.enableFlag",
     [](char *v) {
         setInt(v, ALR_checkPrinterFlag());
         return static_cast<int>(ROUTE_DONE);
     }},
    {"obrix:IpAddress",
     [](char *v) {
         char address[sizeof net.ipAddress];
         loadNetworkConfigOnce();
         return answer(v, SYS_GetIpAddress(address));
     }},
    {"obrix:LocalHostName",
     [](char *v) {
         char host[sizeof net.hostName];
         loadNetworkConfigOnce();
         return answer(v, SYS_GetHostname(host));
     }},
    {"obrix:Timestamp",
     [](char *v) {
         std::snprintf(v, kValueSize, "%ld", static_cast<long>(SYS_getTime()));
         return static_cast<int>(ROUTE_DONE);
     }},
};

int readSystemVariable(const char *name, char *value) {
    // The fixed rows must be tried before the prefixes below. "obrix:OTF.ADSSTATUS.ADSState" is
    // answered empty by its row, but would be looked up in the cache if the "obrix:OTF." test came
    // first.
    for (const ReadRow &row : kSystemReads)
        if (std::strcmp(name, row.name) == 0) return row.read(value);
    if (startsWith(name, "obrix:OTF.") || startsWith(name, "obrix:TXFS.")) {
        // The cache's own result is not looked at: the read counts as done, with whatever text the
        // call left in value.
        DS_PPO_CACHE_readVal(name, value);
        return ROUTE_DONE;
    }
    // These names end here as a failure with an empty text and never reach the PPO list.
    if (startsWith(name, "obrix:FTP.")) {
        value[0] = '\0';
        return ROUTE_FAILED;
    }
    if (std::strcmp(name, "obrix:CycleCounter") == 0) {
        setInt(value, DM_getCycleCounter());
        return ROUTE_DONE;
    }
    if (std::strcmp(name, "obrix:WriteCounter") == 0) {
        setInt(value, DM_getWriteCounter());
        return ROUTE_DONE;
    }
    // An "obrix" name that nothing above knows is not an error yet; value is still untouched, and
    // the PPO list decides once the read mutex is free.
    return ROUTE_PPO_LIST;
}

bool isOneOf(const char *name, std::initializer_list<const char *> names) {
    for (const char *n : names)
        if (std::strcmp(name, n) == 0) return true;
    return false;
}

// The write column has an order of its own.
int writeSystemVariable(const char *name, const char *value) {
    // Writes to these names are accepted and dropped. The caller gets success and its own text
    // back, although nothing has changed.
    if (isOneOf(name, {"obrix:qnversion", "obrix:CycleCounter", "obrix:WriteCounter"})) return ROUTE_DONE;
    // The command runs with the write mutex held, and its result is used directly as a Route: 0
    // fails, 1 is done, and 2 would pass the name on to the PPO list.
    if (std::strcmp(name, "obrix:CMD") == 0) return VARN_PPOCmd(value);
    if (std::strcmp(name, "obrix:DynamicPPOFileDel") == 0) {
        int number = 0;
        // The setting is tested first, so with dynamic files disabled the value is not even
        // parsed. A text such as "1" or "0x1" triggers the deletion; any other number, or no
        // number, does nothing and still answers done.
        if (app.dynamicPPOFile_enable == 1 && readInt(value, &number) && number == 1) VARN_deleteDriversDynamicPPOFile();
        return ROUTE_DONE;
    }
    if (std::strcmp(name, "obrix:printer.enableFlag") == 0) {
        int flag = -1;
        // Only 0 and 1 switch the printer. Other numbers and unreadable texts leave it as it is,
        // and the write still counts as done.
        if (readInt(value, &flag)) {
            if (flag == 1)
                ALR_enablePrinter();
            else if (flag == 0)
                ALR_disablePrinter();
        }
        return ROUTE_DONE;
    }
    if (isOneOf(name, {"obrix:LocalHostName", "obrix:IpAddress", "obrix:Timestamp"})) return ROUTE_DONE;
    // A 0 from the cache becomes ROUTE_FAILED, which DS_writeVal_NoSynch turns into
    // DS_ANSWER_REFUSED for these two prefixes.
    if (startsWith(name, "obrix:OTF.") || startsWith(name, "obrix:TXFS.")) return DS_PPO_CACHE_writeVal(name, value);
    return ROUTE_PPO_LIST;
}

// --- Driver-instance variables ------------------------------------------------------

enum StoreWhen { STORE_ALWAYS, STORE_IN_STATE_UPDATE, STORE_WHILE_INITIALISING, STORE_AND_SUBMIT };

// One variable of a driver instance and the condition under which a write to it is kept. The
// condition matters to writes only; reads of all rows go to the cache alike.
struct InstanceVariable {
    const char *suffix;
    StoreWhen when;
};

// A name after the instance prefix that has no row here is treated as a driver PPO and sent to the
// PPO list, so a new variable needs a row to be cached.
const InstanceVariable kInstanceVariables[] = {
    {"ReadWriteActive", STORE_ALWAYS},
    {"State", STORE_IN_STATE_UPDATE},
    {"ActiveDriver", STORE_ALWAYS},
    {"IsVirtual", STORE_WHILE_INITIALISING},
    {"PendingTransactions", STORE_IN_STATE_UPDATE},
    {"SocketHandle", STORE_IN_STATE_UPDATE},
    {"StatsIncompleteResponse", STORE_IN_STATE_UPDATE},
    {"StatsIncomingTransactionNotFound", STORE_IN_STATE_UPDATE},
    {"StatsReceiveInvalidSocket", STORE_IN_STATE_UPDATE},
    {"StatsReceiveNoTransactions", STORE_IN_STATE_UPDATE},
    {"StatsReceiveCycles", STORE_IN_STATE_UPDATE},
    {"StatsReceiveSlaveException", STORE_IN_STATE_UPDATE},
    {"StatsOpenSocket", STORE_IN_STATE_UPDATE},
    {"LastIncomingTransactionId", STORE_IN_STATE_UPDATE},
    {"LastSentTransactionId", STORE_IN_STATE_UPDATE},
    {"FramesSent", STORE_IN_STATE_UPDATE},
    {"FramesReceived", STORE_IN_STATE_UPDATE},
    {"FramesFailedSend", STORE_IN_STATE_UPDATE},
    {"FramesFailedReceive", STORE_IN_STATE_UPDATE},
    {"Timeout", STORE_IN_STATE_UPDATE},
    {"PPOUpdateTrigger", STORE_ALWAYS},
    {"Cfg.Submit", STORE_AND_SUBMIT},
    {"Action", STORE_AND_SUBMIT},
};

constexpr char kInstancePrefix[] = "DRIV_INST_VAR.";

// The driver-instance variable a name with a colon stands for; null for a
// driver PPO.
const InstanceVariable *instanceVariable(const char *name, const char *colon) {
    if (!startsWith(colon + 1, kInstancePrefix)) return nullptr;
    for (const InstanceVariable &v : kInstanceVariables) {
        char tail[64];
        // The prefix is part of the compared ending, so the variable must follow it directly:
        // "drv:DRIV_INST_VAR.State" matches the row "State", but "drv:DRIV_INST_VAR.MyState" does
        // not. The prefix has 14 characters, which leaves room for a suffix of 49; a longer one
        // would be cut and never match.
        std::snprintf(tail, sizeof tail, "%s%s", kInstancePrefix, v.suffix);
        if (endsWith(name, tail)) return &v;
    }
    return nullptr;
}

int writeInstanceVariable(const InstanceVariable &v, const char *name, const char *value) {
    bool store = false;
    switch (v.when) {
    case STORE_ALWAYS:
    case STORE_AND_SUBMIT:
        store = true;
        break;
    case STORE_IN_STATE_UPDATE:
        store = DM_isSCADAStateUpdate() != 0;
        break;
    case STORE_WHILE_INITIALISING:
        store = DM_isIntialisingNow() != 0;
        break;
    }
    // A write outside its allowed phase is ignored without an error, so a client that sets "State"
    // at the wrong time still sees success.
    if (!store) return ROUTE_DONE;
    const int stored = DS_PPO_CACHE_writeVal(name, value);
    // The value is already in the cache when the PPO list gets it. Writing "1" to "Action" stores
    // it and then goes on to the list; writing "0" only stores it. For a submitted value the
    // list's result replaces the cache's.
    if (v.when == STORE_AND_SUBMIT && std::strcmp(value, "0") != 0) return ROUTE_PPO_LIST;
    return stored;
}

// --- Routing ---------------------------------------------------------------------------

int DS_readVal_NoSynch(const char *name, char *value, DsAnswer *answer) {
    const char *colon = routingColon(name);
    if (colon == nullptr) {
        if (startsWith(name, "WREL.")) {
            // Only "not now" is a failure here. Any other result of the library counts as an
            // answered read, with the text it left in value.
            if (lvLibWebEditorReadVal(name, value, kValueSize) != EWS_EDITOR_NOT_NOW) return ROUTE_DONE;
            *answer = DS_ANSWER_LATER;
            return ROUTE_FAILED;
        }
        if (EDS_readVal(name, value, kValueSize) == 1) return ROUTE_DONE;
        // The runtime is asked before the scratch variables, so a runtime variable called Temp1
        // hides the one kept here.
        if (RTS_varRead(name, value, kValueSize) != 0) return ROUTE_DONE;
        if (std::strcmp(name, "Temp1") == 0) {
            setInt(value, Temp1.load());
            return ROUTE_DONE;
        }
        if (std::strcmp(name, "Temp2") == 0) {
            setInt(value, Temp2.load());
            return ROUTE_DONE;
        }
        notFound(name, value);
        return ROUTE_FAILED;
    }
    // Tested before the driver-instance names, so a name beginning with "obrix" is never taken for
    // an instance variable, whatever follows its colon.
    if (startsWith(name, "obrix")) return readSystemVariable(name, value);
    if (instanceVariable(name, colon) != nullptr) {
        DS_PPO_CACHE_readVal(name, value);
        return ROUTE_DONE;
    }
    return ROUTE_PPO_LIST;
}

int DS_writeVal_NoSynch(const char *name, char *value, DsAnswer *answer) {
    const char *colon = routingColon(name);
    if (colon == nullptr) {
        if (startsWith(name, "WREL.")) {
            // A value the library did not take must not be answered as if it
            // had been: the value CGIs answer the failure.
            const int taken = lvLibWebEditorWriteVal(name, value);
            if (taken == 1) return ROUTE_DONE;
            *answer = taken == EWS_EDITOR_NOT_NOW ? DS_ANSWER_LATER : DS_ANSWER_REFUSED;
            return ROUTE_FAILED;
        }
        if (EDS_writeVal(name, value, kValueSize) == 1) return ROUTE_DONE;
        // The data server's own names come before the PLC runtime: a runtime
        // variable PASSWORD must neither take nor print the password.
        if (std::strcmp(name, "User") == 0) {
            safe_strncpy(User, value, sizeof User);
            return ROUTE_DONE;
        }
        if (std::strcmp(name, "Password") == 0) {
            safe_strncpy(Password, value, sizeof Password);
            return ROUTE_DONE;
        }
        if (RTS_varWrite(name, value) != 0) return ROUTE_DONE;
        std::atomic<int32_t> *scratch =
            std::strcmp(name, "Temp1") == 0 ? &Temp1 : std::strcmp(name, "Temp2") == 0 ? &Temp2 : nullptr;
        if (scratch != nullptr) {
            int number = 0;
            // The base follows the text: "0x10" stores 16, "010" stores 8 and "12abc" stores 12. A
            // text without a number keeps the old value and is still answered as done.
            if (readInt(value, &number)) scratch->store(number);
            return ROUTE_DONE;
        }
        notFound(name, value);
        return ROUTE_FAILED;
    }
    if (startsWith(name, "obrix")) {
        const int routed = writeSystemVariable(name, value);
        // A stored value that did not reach the cache or its file (a full
        // cache, WRITESFPPOFILE_NOW on a folder it cannot write) is not
        // taken: the value CGIs answer the failure, never the echo.
        if (routed == ROUTE_FAILED && (startsWith(name, "obrix:OTF.") || startsWith(name, "obrix:TXFS.")))
            *answer = DS_ANSWER_REFUSED;
        return routed;
    }
    if (const InstanceVariable *v = instanceVariable(name, colon); v != nullptr)
        return writeInstanceVariable(*v, name, value);
    return ROUTE_PPO_LIST;
}

// Equal texts, compared in time that does not depend on where they differ.
bool sameSecret(const char *a, const char *b) {
    // A difference in length sets diff at once, and later steps only add bits, so it cannot be
    // lost. For "abcd" against "ab" the index into b runs 0, 1, 0, 1 and stays inside it; an empty
    // b is read at its terminator, which also avoids a division by zero. The number of steps
    // depends on the length of a alone.
    const size_t la = std::strlen(a);
    const size_t lb = std::strlen(b);
    unsigned char diff = la == lb ? 0 : 1;
    for (size_t i = 0; i < la; ++i)
        diff |= static_cast<unsigned char>(a[i] ^ b[lb != 0 ? i % lb : 0]);
    return diff == 0;
}

} // namespace

// One pattern for the locks: a null handle fails silently, a failed wait is
// logged with the entry's name.
bool DS_criticalEnter(SysMutexHandle handle, const char *entry, int stampFlag) {
    // Waits without a time limit. The caller may release the mutex only after true was returned;
    // on false it must leave the guarded data alone.
    if (handle == nullptr) return false;
    const int result = SYS_lockMutex(handle, SYS_WAIT_FOREVER);
    if (result == SYS_LOCK_OK) return true;
    if (VARN_getDebugLevel() != 0) {
        if (result == SYS_LOCK_ABANDONED)
            log_append(stampFlag, "%s Mutex object was not released by owner thread until terminate so returns NULL\n",
                       entry);
        else if (result == SYS_LOCK_TIMEOUT)
            log_append(stampFlag, "%s Mutex object Timed-out so returns NULL\n", entry);
        else
            log_append(stampFlag, "%s Mutex wait failed with unknown error\n", entry);
    }
    return false;
}

// --- Entries ---------------------------------------------------------------------------

void DS_Initialize(void) {
    if (IS_DS_Initialized.load() == 1) return;
    if (!SYNC_DSINIT_CRITICAL_ENTER()) {
        if (VARN_getDebugLevel() != 0) log_append(0, "DS_Initialize critical failed so returns \n", nullptr);
        return;
    }
    // Two threads may have found it uninitialised; the second does nothing.
    if (IS_DS_Initialized.load() != 1) {
        EDS_init();
        RTS_init();
        // The cache lives as long as the process: a later initialisation
        // (after DS_UnInit) must not empty it under its readers.
        static bool cacheReady = false;
        // Guarded by the init mutex, which is held here, so a plain bool is enough.
        if (!cacheReady) {
            DS_PPO_CACHE_init();
            cacheReady = true;
        }
        // The write mutex is taken inside the init mutex. Code that holds the write mutex must
        // therefore not call DS_Initialize, or two threads could wait for each other.
        if (SYNC_DSWRITEVAL_CRITICAL_ENTER()) {
            setText(User, "Unknown");
            explicit_bzero(Password, sizeof Password);
            SYNC_DSWRITEVAL_CRITICAL_EXIT();
        }
        // Set last, so a thread that sees 1 at the unlocked test above finds the layers already
        // set up.
        IS_DS_Initialized.store(1);
    }
    SYNC_DSINIT_CRITICAL_EXIT();
}

void DS_UnInit(void) {
    RTS_unInit();
    IS_DS_Initialized.store(0);
}

int DS_isInitialized(void) { return IS_DS_Initialized.load(); }

int DS_readVal(const char *name, char *value) {
    DsAnswer answer = DS_ANSWER_VALUE;
    return DS_readValFor(name, value, &answer);
}

int DS_readValFor(const char *name, char *value, DsAnswer *answer) {
    *answer = DS_ANSWER_VALUE;
    if (name == nullptr || value == nullptr) return 0;
    char key[kValueSize];
    // The copy is made before value is cleared, so name may even point into the value buffer.
    cutName(name, key);
    if (!SYNC_DSREADVAL_CRITICAL_ENTER()) {
        if (VARN_getDebugLevel() != 0) log_append(0, "DS_readVal critical failed so returns for '%s' \n", key);
        return 0;
    }
    value[0] = '\0';
    int result = DS_readVal_NoSynch(key, value, answer);
    // When the name goes on to the PPO list, value is still empty and this call changes nothing;
    // the list's text is converted below. No value is converted twice, which would garble letters
    // beyond ASCII.
    toAnsi(value);
    SYNC_DSREADVAL_CRITICAL_EXIT();
    if (result == ROUTE_PPO_LIST) {
        result = VARN_DS_readVal(key, value);
        toAnsi(value);
    }
    return result;
}

int DS_writeVal(const char *name, char *value) {
    DsAnswer answer = DS_ANSWER_VALUE;
    return DS_writeValFor(name, value, &answer);
}

int DS_writeValFor(const char *name, char *value, DsAnswer *answer) {
    *answer = DS_ANSWER_VALUE;
    if (name == nullptr || value == nullptr) return 0;
    char key[kValueSize];
    cutName(name, key);
    // Ends an overlong or unterminated value in the caller's own buffer, so it must be writable.
    // This has to precede the steps below, which treat value as a terminated string.
    if (strnlen(value, kValueSize) == kValueSize) value[kValueSize - 1] = '\0';
    if (!SYNC_DSWRITEVAL_CRITICAL_ENTER()) {
        if (VARN_getDebugLevel() != 0) log_append(0, "DS_writeVal critical failed so returns for '%s' \n", key);
        return 0;
    }
    // Changes the caller's buffer and is not undone afterwards, so the caller gets the value back
    // in UTF-8 even when the clients use the ANSI code page.
    toUtf8(value);
    int result = DS_writeVal_NoSynch(key, value, answer);
    SYNC_DSWRITEVAL_CRITICAL_EXIT();
    // Runs without the write mutex, so another write may come between the routing step and this
    // call.
    if (result == ROUTE_PPO_LIST) result = VARN_DS_writeVal(key, value);
    return result;
}

char *DS_readValPtr(const char *name, int *flag) {
    // One buffer per thread: the returned pointer is valid until the same thread calls again, so
    // two results cannot be used side by side without copying the first.
    thread_local char s_value[kValueSize];
    s_value[0] = '\0';
    if (name != nullptr) {
        // Any name the cache holds answers from there, even one that
        // DS_readVal would send to the PPO list; the copy is taken under the
        // cache's lock, so a concurrent write cannot tear it.
        char key[kValueSize];
        cutName(name, key);
        if (DS_PPO_CACHE_lookup(key, s_value) == 1) return s_value;
    }
    if (DS_readVal(name, s_value) == 0) {
        // DS_readVal may leave a message such as "[x] not found!" in the buffer; it is removed so
        // that callers do not take it for a value.
        s_value[0] = '\0';
        if (flag != nullptr) *flag = 1;
    } else if (flag != nullptr) {
        *flag = 0;
    }
    return s_value;
}

void DS_Refresh(void) {
    // This mutex only keeps refreshes apart from each other; reads and writes use their own and
    // may run meanwhile.
    if (!SYNC_DSREFRESH_CRITICAL_ENTER()) {
        if (VARN_getDebugLevel() != 0) log_append(0, "DS_Refresh critical failed so returns \n", nullptr);
        return;
    }
    EDS_refresh(nullptr);
    SYNC_DSREFRESH_CRITICAL_EXIT();
}

int DS_CheckPassword(void) {
    log_append(0, "DS_CheckPassword()\n", nullptr);
    if (!SYNC_DSWRITEVAL_CRITICAL_ENTER()) return 0;
    log_append(0, "> User:     %s\n", User);
    const char *service = VARN_getServicePassword();
    // A missing service password proves nothing, so the check fails before any comparison.
    const bool proven = service != nullptr && sameSecret(Password, service);
    // Wiped whatever the outcome, and before the mutex is released: a written password serves one
    // check, and the next needs a new write to "Password".
    explicit_bzero(Password, sizeof Password);
    SYNC_DSWRITEVAL_CRITICAL_EXIT();
    return proven ? 1 : 0;
}

int HW_LocalDS_readVal(const char *name, char *value) {
    if (name == nullptr || value == nullptr) return 0;
    // Goes straight to EDS, without the read mutex, the other sources or the code-page conversion
    // of DS_readVal.
    return EDS_readVal(name, value, kValueSize);
}

int HW_LocalDS_writeVal(const char *name, const char *value) { return EDS_writeVal(name, value, kValueSize); }

void HW_LocalDS_Initialize(void) { EDS_init(); }
