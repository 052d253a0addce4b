// PPO cache, user table and stored variables.
#include "server/dataserver/dataserv_ppocache.h"

#include "common/htmlcach.h"
#include "common/services.h"
#include "common/stringcmp.h"
#include "server/core/VarnWebServ.h"
#include "server/core/ewebserver.h"
#include "server/core/logger.h"
#include "server/core/lvsystem.h"
#include "server/core/mutil.h"
#include "server/core/strutils.h"

#include <atomic>
#include <cerrno>
#include <cctype>
#include <climits>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <string>
#include <unistd.h>
#include <unordered_set>

namespace {

constexpr int kValueSize = 256;      // the callers' buffers: at most 255 characters
constexpr int kEntryValueLen = 256;  // an entry's value buffer holds 256 characters
constexpr int kInitLineSize = 2920;  // init_ppo.ini lines: at most 2919 characters
constexpr int kStoredLineSize = 767; // stored lines: at most 766 characters
constexpr size_t kStoredNameMin = 12;
constexpr size_t kStoredTextMax = 256;
constexpr size_t kStoredReadMax = 255;

constexpr char kTXFS[] = "obrix:TXFS.";
constexpr char kUserName[] = "obrix:TXFS.PSW_USERNAME[";
constexpr char kUserPassword[] = "obrix:TXFS.PSW_USERPASWD[";
constexpr char kUserLevel[] = "obrix:TXFS.PSW_USERLEVEL[";
constexpr char kUserMaxIndex[] = "obrix:TXFS.PSW_USERMAXINDEX";
constexpr char kUserAdd[] = "obrix:TXFS.PSW_USER_ADD";
constexpr char kUserDel[] = "obrix:TXFS.PSW_USER_DEL";
constexpr char kUserSetSize[] = "obrix:TXFS.PSW_USER_SETSIZE";
constexpr char kWriteNow[] = "obrix:TXFS.WRITESFPPOFILE_NOW";
constexpr char kTestPPO[] = "obrix:OTF.SCADATESTS.PPO";
constexpr char kTestSleep[] = "obrix:OTF.SCADATESTS.PPOSLEEP";
constexpr char kReadWriteActive[] = "DRIV_INST_VAR.ReadWriteActive";
constexpr char kDynamicPPOFile[] = "DynamicPPOList.tcr";

const char *const kCommandNames[] = {kUserMaxIndex, kUserAdd, kUserDel, kUserSetSize, kWriteNow};
const char *const kUserFields[] = {kUserName, kUserPassword, kUserLevel};

HC_ClientList PPOCacheBlockFather;
HC_ClientList *const m_PPOCacheBlockFatherPtr = &PPOCacheBlockFather;
std::atomic<int> VARN_PaswdUserNbr{1};

// Held for every append and every copy into or out of an entry; heap 2 is
// taken from only under it.
std::mutex g_cacheLock;
// One writer of the stored file at a time (the write road and the stop road).
std::mutex g_storedFileLock;

// --- Links of the cell list ------------------------------------------------------
// A cell is published by a release store of the link that reaches it, so a
// lookup that loads the links with acquire sees a complete entry or none.
HC_Cell *loadLink(HC_Cell **link) { return std::atomic_ref<HC_Cell *>(*link).load(std::memory_order_acquire); }
void storeLink(HC_Cell **link, HC_Cell *cell) {
    std::atomic_ref<HC_Cell *>(*link).store(cell, std::memory_order_release);
}

// The first entry of the name; no lock needed.
HC_NameValue *findEntry(const char *name) {
    for (HC_Cell *cell = loadLink(&m_PPOCacheBlockFatherPtr->head); cell != nullptr; cell = loadLink(&cell->next)) {
        auto *entry = static_cast<HC_NameValue *>(cell->data);
        if (entry != nullptr && stringcmp(entry->name, name)) return entry;
    }
    return nullptr;
}

// Copies at most 255 characters and terminates.
void copyValue(char *destination, const char *text) {
    const size_t n = strnlen(text, kValueSize - 1);
    std::memcpy(destination, text, n);
    destination[n] = '\0';
}

bool isUserPasswordName(const char *name) { return prefixcmp(kUserPassword, name) != 0; }

void logAdded(const char *name, const char *value) {
    if (VARN_getDebugLevel() < 3) return;
    log_append(0, "DS_PPO_CACHE: Add PPO \"%s\" = ", name);
    log_append(0, "\"%s\"\n", isUserPasswordName(name) ? "****" : value);
}

void reportAppend(const char *name, const char *value, bool added) {
    if (added)
        logAdded(name, value);
    else
        err_append(0, "\nDS_PPO_CACHE_addPPO failed create new entry in heap2 for %s\n", name);
}

// Appends an entry; the cache lock is held. Null when heap 2 is full.
HC_NameValue *appendLocked(const char *name, const char *value) {
    const size_t length = std::strlen(name);
    if (length >= static_cast<size_t>(INT_MAX)) return nullptr;
    HC_NameValue *entry = HC_CreateNew(name, static_cast<int>(length) + 1, value, kEntryValueLen);
    auto *cell = entry != nullptr ? static_cast<HC_Cell *>(MU_alloc2(sizeof(HC_Cell))) : nullptr;
    if (cell == nullptr) return nullptr;
    cell->data = entry;
    cell->next = nullptr;
    HC_ClientList *list = m_PPOCacheBlockFatherPtr;
    storeLink(list->tail != nullptr ? &list->tail->next : &list->head, cell);
    list->tail = cell;
    ++list->count;
    return entry;
}

enum class Found { Existing, Added, Failed };

// The entry of the name, or a new one holding `initial` (cut to 256
// characters); an existing entry's value is copied into `current` when given.
Found findOrAdd(const char *name, const char *initial, char *current) {
    Found result;
    {
        std::lock_guard<std::mutex> lock(g_cacheLock);
        if (HC_NameValue *entry = findEntry(name); entry != nullptr) {
            if (current != nullptr) copyValue(current, entry->value);
            return Found::Existing;
        }
        result = appendLocked(name, initial) != nullptr ? Found::Added : Found::Failed;
    }
    reportAppend(name, initial, result == Found::Added);
    return result;
}

// A plain write: the value into the name's entry, or a new entry.
// 1, or 0 when heap 2 had no room.
int storeValue(const char *name, const char *value) {
    char text[kValueSize];
    copyValue(text, value);
    bool added;
    {
        std::lock_guard<std::mutex> lock(g_cacheLock);
        if (HC_NameValue *entry = findEntry(name); entry != nullptr) {
            copyValue(entry->value, text);
            return 1;
        }
        added = appendLocked(name, text) != nullptr;
    }
    reportAppend(name, text, added);
    return added ? 1 : 0;
}

// Empties an existing entry; a missing one reads empty already.
void clearIfPresent(const char *name) {
    std::lock_guard<std::mutex> lock(g_cacheLock);
    if (HC_NameValue *entry = findEntry(name); entry != nullptr) entry->value[0] = '\0';
}

// --- Numbers of command values and user names ---------------------------------------

// A whole decimal number, blanks around it allowed; false for anything else
// (no digits, other characters, beyond the range of long long).
bool parseNumber(const char *text, long long *out) {
    const auto *p = reinterpret_cast<const unsigned char *>(text);
    while (std::isspace(*p)) ++p;
    bool negative = false;
    if (*p == '+' || *p == '-') negative = *p++ == '-';
    if (!std::isdigit(*p)) return false;
    long long number = 0;
    for (; std::isdigit(*p); ++p) {
        const int digit = *p - '0';
        if (number > (LLONG_MAX - digit) / 10) return false;
        number = number * 10 + digit;
    }
    while (std::isspace(*p)) ++p;
    if (*p != '\0') return false;
    *out = negative ? -number : number;
    return true;
}

bool parseInt(const char *text, int *out) {
    long long number = 0;
    if (!parseNumber(text, &number) || number < INT_MIN || number > INT_MAX) return false;
    *out = static_cast<int>(number);
    return true;
}

// The user number of a user field's name: the prefix, a decimal number
// without sign or leading zero, ']' and nothing after; -1 for any other form
// or a number beyond the table.
int userIndexOf(const char *name, const char *prefix) {
    if (!prefixcmp(prefix, name)) return -1;
    const char *p = name + std::strlen(prefix);
    if (*p < '1' || *p > '9') return -1;
    int index = 0;
    for (; *p >= '0' && *p <= '9'; ++p) {
        index = index * 10 + (*p - '0');
        if (index > VARN_MAX_USERS) return -1;
    }
    return p[0] == ']' && p[1] == '\0' ? index : -1;
}

const char *userFieldOf(const char *name) {
    for (const char *field : kUserFields)
        if (prefixcmp(field, name)) return field;
    return nullptr;
}

void userFieldName(char *out, size_t size, const char *field, int index) {
    std::snprintf(out, size, "%s%i]", field, index);
}

bool isCommandName(const char *name) {
    for (const char *command : kCommandNames)
        if (stringcmp(command, name)) return true;
    return false;
}

// --- User table -------------------------------------------------------------------

// Adds user n + 1 with its three default fields; 1, or 0 when they could not
// be stored (the count then stays).
int addUser(void) {
    const int count = VARN_PaswdUserNbr.load();
    if (count >= VARN_MAX_USERS) {
        err_append_int(0, "DS_PPO_CACHE: the user table is full (%i users), no user added\n", count);
        return 1;
    }
    const int added = count + 1;
    char name[64];
    char value[32];
    std::snprintf(value, sizeof value, "UserName_%i", added);
    userFieldName(name, sizeof name, kUserName, added);
    if (storeValue(name, value) == 0) return 0;
    userFieldName(name, sizeof name, kUserPassword, added);
    if (storeValue(name, VARN_getDefaultUserPassword()) == 0) return 0;
    userFieldName(name, sizeof name, kUserLevel, added);
    if (storeValue(name, "0") == 0) return 0;
    VARN_PaswdUserNbr.store(added);
    return 1;
}

void clearUser(int index) {
    char name[64];
    for (const char *field : kUserFields) {
        userFieldName(name, sizeof name, field, index);
        clearIfPresent(name);
    }
}

// Moves the last user into slot k (2 <= k <= count) and drops the last slot.
int deleteUser(int k) {
    const int count = VARN_PaswdUserNbr.load();
    if (k < count) {
        for (const char *field : kUserFields) {
            char from[64];
            char to[64];
            char value[kValueSize];
            userFieldName(from, sizeof from, field, count);
            userFieldName(to, sizeof to, field, k);
            DS_PPO_CACHE_readVal(from, value);
            if (storeValue(to, value) == 0) return 0;
        }
    }
    clearUser(count);
    VARN_PaswdUserNbr.store(count - 1);
    return 1;
}

int setUserCount(int wanted) {
    for (int count = VARN_PaswdUserNbr.load(); count > wanted; --count) {
        clearUser(count);
        VARN_PaswdUserNbr.store(count - 1);
    }
    while (VARN_PaswdUserNbr.load() < wanted)
        if (addUser() == 0) return 0;
    return 1;
}

// --- Files --------------------------------------------------------------------------

// CR and LF of a text for a log line become blanks.
std::string oneLine(const char *text) {
    std::string line(text);
    for (char &c : line)
        if (c == '\r' || c == '\n') c = ' ';
    return line;
}

// One line of the stored file without its LF (a CR stays), at most size - 1
// characters; *tooLong tells that the line had more (its rest is skipped).
// False at the end of the file.
bool readStoredLine(FILE *file, char *buffer, size_t size, bool *tooLong) {
    size_t kept = 0;
    bool any = false;
    *tooLong = false;
    int c;
    while ((c = std::fgetc(file)) != EOF) {
        any = true;
        if (c == '\n') break;
        if (kept < size - 1)
            buffer[kept++] = static_cast<char>(c);
        else
            *tooLong = true;
    }
    buffer[kept] = '\0';
    return any;
}

void writeStoredHeader(FILE *file) {
    char when[32];
    getSystemDateAndTimeAsString(when, sizeof when);
    std::fprintf(file, "#!-- SCADA OBRIX-FILE-STORED-PPO FILE GENERATED FROM SCADA Web Server on %s\n", when);
    std::fputs("#!-- Start OBRIX-FILE-STORED-PPO File\n#!-- VERSION = 1\n#!-- TYPE = 1\n", file);
    std::fprintf(file, "#!-- TS = %x\n\n", SYS_GetTickCount());
}

// Whether the entry belongs in the stored file.
bool isStoredName(const char *name, int users) {
    const size_t length = std::strlen(name);
    if (length > kStoredTextMax || length < kStoredNameMin || !prefixcmp(kTXFS, name) || isCommandName(name))
        return false;
    if (const char *field = userFieldOf(name); field != nullptr) {
        const int index = userIndexOf(name, field);
        if (index < 1 || index > users) return false;
    }
    // A line break or '=' in a name would make another line, or another
    // name, at the next start.
    if (std::strpbrk(name, "\r\n=") != nullptr) {
        err_append(0, "VARN_writeFileStoredPPOs skips PPO whose name holds CR, LF or '=' [%s]\n",
                   oneLine(name).c_str());
        return false;
    }
    return true;
}

void writeStoredEntries(FILE *file) {
    const int users = VARN_PaswdUserNbr.load();
    const bool trace = VARN_getDebugLevel() >= 3;
    std::unordered_set<std::string> written;
    for (HC_Cell *cell = loadLink(&m_PPOCacheBlockFatherPtr->head); cell != nullptr; cell = loadLink(&cell->next)) {
        const auto *entry = static_cast<const HC_NameValue *>(cell->data);
        if (entry == nullptr || !written.insert(entry->name).second) continue; // a name's first entry is its live one
        if (!isStoredName(entry->name, users)) continue;
        char value[kValueSize];
        {
            std::lock_guard<std::mutex> lock(g_cacheLock);
            copyValue(value, entry->value);
        }
        for (char *c = value; *c != '\0'; ++c)
            if (*c == '\r' || *c == '\n') *c = ' ';
        std::fprintf(file, "%s=%s\n", entry->name, value);
        if (trace) log_append(0, "VARN_writeFileStoredPPOs adds PPO [%s=]\n", entry->name);
    }
}

// Makes the rename of the stored file durable.
void syncConfigFolder(void) {
    char path[260];
    const int n = std::snprintf(path, sizeof path, "%sKorvidAlrTrd/Config", HMI_GetDir());
    if (n < 0 || static_cast<size_t>(n) >= sizeof path) return;
    const int fd = open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    fsync(fd);
    close(fd);
}

} // namespace

void DS_PPO_CACHE_init(void) {
    {
        std::lock_guard<std::mutex> lock(g_cacheLock);
        MU_init2();
        HC_Init_Heap(m_PPOCacheBlockFatherPtr);
        VARN_PaswdUserNbr.store(1);
    }
    DS_InitPPOfromFiles(VARN_INIT_PPO_FILE);
}

int DS_PPO_CACHE_lookup(const char *name, char *value) {
    if (name == nullptr || value == nullptr) return 0;
    std::lock_guard<std::mutex> lock(g_cacheLock);
    HC_NameValue *entry = findEntry(name);
    if (entry == nullptr) return 0;
    copyValue(value, entry->value);
    return 1;
}

int DS_PPO_CACHE_readVal(const char *name, char *value) {
    if (name == nullptr || value == nullptr) return 0;
    if (stringcmp(name, kUserMaxIndex)) {
        std::snprintf(value, kValueSize, "%i", VARN_PaswdUserNbr.load());
        return 1;
    }
    if (DS_PPO_CACHE_lookup(name, value)) return 1;

    char answer[kValueSize] = "0";
    const char *initial = answer;
    bool create = true;
    const bool readWriteActive = str_endsWith(name, kReadWriteActive) != nullptr;
    if (readWriteActive) {
        // The first read still answers 0, the entry holds 1.
        initial = "1";
    } else if (prefixcmp(kTestPPO, name)) {
        const auto *p = reinterpret_cast<const unsigned char *>(name + sizeof kTestPPO - 1);
        while (std::isspace(*p)) ++p;
        size_t n = 0;
        while (p[n] != '\0' && !std::isspace(p[n]) && n < kValueSize - 1) ++n;
        if (n > 0) {
            std::memcpy(answer, p, n);
            answer[n] = '\0';
        }
    } else if (prefixcmp(kTXFS, name)) {
        answer[0] = '\0';
        if (stringcmp(name, "obrix:TXFS.PSW_USERLEVEL[1]"))
            copyValue(answer, "4");
        else if (stringcmp(name, "obrix:TXFS.PSW_USERNAME[1]"))
            copyValue(answer, "Admin");
        else if (stringcmp(name, "obrix:TXFS.PSW_USERPASWD[1]"))
            copyValue(answer, VARN_getDefaultUserPassword());
        else if (userFieldOf(name) != nullptr)
            create = false; // users beyond the first exist only once written
    }
    copyValue(value, answer);
    if (!create) return 1;
    const Found found = findOrAdd(name, initial, value);
    if (found == Found::Added && readWriteActive && VARN_getDebugLevel() != 0)
        log_append(0, "DRIVER_READ_WRITE_ACTIVE_PPO readVal init at 1 for [%s]\n", name);
    return found == Found::Failed ? 0 : 1;
}

int DS_PPO_CACHE_writeVal(const char *name, const char *value) {
    if (name == nullptr || value == nullptr) return 1;
    if (stringcmp(name, kUserMaxIndex)) return 1;
    if (const char *field = userFieldOf(name); field != nullptr) {
        const int index = userIndexOf(name, field);
        if (index < 1 || index > VARN_PaswdUserNbr.load()) return 1;
        return storeValue(name, value);
    }
    if (stringcmp(name, kUserAdd)) {
        long long number = 0;
        if (!parseNumber(value, &number) || number < 1 || number > UINT_MAX) return 1;
        return addUser();
    }
    if (stringcmp(name, kUserDel)) {
        int k = 0;
        if (!parseInt(value, &k) || k < 2 || k > VARN_PaswdUserNbr.load()) return 1;
        return deleteUser(k);
    }
    if (stringcmp(name, kWriteNow)) {
        int now = 0;
        // The asker learns of a write that did not reach the file.
        if (parseInt(value, &now) && now == 1 && app.varnFileStoredPPO_enable == 1) return VARN_writeFileStoredPPOs();
        return 1;
    }
    if (stringcmp(name, kTestSleep)) {
        int ms = 0;
        if (parseInt(value, &ms) && ms >= 1) SYS_Sleep(static_cast<uint32_t>(ms < VARN_PPO_SLEEP_MAX_MS ? ms : VARN_PPO_SLEEP_MAX_MS));
        return 1;
    }
    if (stringcmp(name, kUserSetSize)) {
        int wanted = 0;
        if (!parseInt(value, &wanted) || wanted < 2) return 1;
        if (wanted > VARN_MAX_USERS) {
            err_append_int(0, "DS_PPO_CACHE: PSW_USER_SETSIZE above the %i users of the table ignored\n",
                           VARN_MAX_USERS);
            return 1;
        }
        return setUserCount(wanted);
    }
    return storeValue(name, value);
}

void DS_InitPPOfromFiles(const char *file) {
    if (file == nullptr) return;
    FILE *f = APP_FOPEN(file, "r");
    if (f == nullptr) return;
    char line[kInitLineSize];
    int end = 0;
    while (end == 0) {
        if (freadln(line, sizeof line, f, &end) == 0 || line[0] == '#') continue;
        char *equal = std::strchr(line, '=');
        if (equal == nullptr || equal == line) continue;
        *equal = '\0';
        findOrAdd(line, equal + 1, nullptr);
    }
    std::fclose(f);
}

int VARN_writeFileStoredPPOs(void) {
    if (app.varnFileStoredPPO_enable != 1) return 0;
    std::lock_guard<std::mutex> oneWriter(g_storedFileLock);
    FILE *file = HMI_ALR_TRD_CONFIG_FOPEN(VARN_STORED_PPO_TEMP_FILE, "w");
    // The folder made at the start may have gone since.
    if (file == nullptr && errno == ENOENT && HMI_ALR_TRD_CONFIG_MAKE())
        file = HMI_ALR_TRD_CONFIG_FOPEN(VARN_STORED_PPO_TEMP_FILE, "w");
    if (file == nullptr) {
        err_appendFailure(0, "VARN_writeFileStoredPPOs() cannot write [ %s ]\n", VARN_STORED_PPO_TEMP_FILE);
        return 0;
    }
    log_append(0, "VARN_writeFileStoredPPOs() [ %s ]\n", VARN_STORED_PPO_FILE);
    writeStoredHeader(file);
    writeStoredEntries(file);
    bool written = std::ferror(file) == 0 && std::fflush(file) == 0 && fsync(fileno(file)) == 0;
    if (std::fclose(file) != 0) written = false;
    if (!written || HMI_ALR_TRD_CONFIG_MOVE(VARN_STORED_PPO_TEMP_FILE, VARN_STORED_PPO_FILE) != 1) {
        HMI_ALR_TRD_CONFIG_REMOVE(VARN_STORED_PPO_TEMP_FILE);
        err_appendFailure(0, "VARN_writeFileStoredPPOs() failed, [ %s ] left as it was\n", VARN_STORED_PPO_FILE);
        return 0;
    }
    syncConfigFolder();
    return 1;
}

void VARN_readFileStoredPPONUpdateObrixPPOs(void) {
    if (app.varnFileStoredPPO_enable != 1) return;
    FILE *file = HMI_ALR_TRD_CONFIG_FOPEN(VARN_STORED_PPO_FILE, "r");
    if (file == nullptr) return;
    log_append(0, "VARN_readFileStoredPPONUpdateObrixPPOs() [ %s ]\n", VARN_STORED_PPO_FILE);
    char line[kStoredLineSize];
    bool tooLong = false;
    int highestUser = 0;
    while (readStoredLine(file, line, sizeof line, &tooLong)) {
        // Header lines begin with "#!--"; a value may hold it anywhere.
        if (tooLong || prefixcmp("#!--", line) || std::strstr(line, kTXFS) == nullptr) continue;
        char *equal = std::strchr(line, '=');
        if (equal == nullptr || equal == line) continue;
        *equal = '\0';
        const char *value = equal + 1;
        if (std::strlen(line) > kStoredReadMax || std::strlen(value) > kStoredReadMax || isCommandName(line))
            continue;
        // A name that has an entry (from init_ppo.ini, or an earlier line)
        // keeps it.
        findOrAdd(line, value, nullptr);
        const int user = userIndexOf(line, kUserName);
        if (user > highestUser) highestUser = user;
    }
    std::fclose(file);
    int count = VARN_PaswdUserNbr.load();
    while (highestUser > count && !VARN_PaswdUserNbr.compare_exchange_weak(count, highestUser)) {
    }
}

int VARN_PPOCmd(const char *command) {
    if (command == nullptr) return 0;
    if (stringicmp(command, "COPYSCADALOGTOHMIDIR")) return log_copyFileToHMIDir();
    return 0; // "COPYUSERDLLLOGTOHMIDIR" and anything else
}

int VARN_deleteDriversDynamicPPOFile(void) {
    if (app.dynamicPPOFile_enable != 1) return 0;
    FILE *file = HMI_ALR_TRD_CONFIG_FOPEN(kDynamicPPOFile, "r");
    if (file == nullptr) return 0;
    std::fclose(file);
    return HMI_ALR_TRD_CONFIG_REMOVE(kDynamicPPOFile);
}
