/*
 * Keeps named text values in a hash table and overlays them with system names whose values come
 * from program state. A write enters at HT_writeContainer, which asks sysWrite first; what that
 * does not finish is stored by HT_directWriteContainer. Reads ask sysRead first and then the
 * table, and many system answers are printed into the one shared buffer g_sVal. HT_resetContainers
 * has to run before ordinary reads and writes are accepted. CO_counterRefresh, called repeatedly,
 * advances the time counters that the system names report.
 */
#include "editor/runtime/container.h"

#include "common/services.h"
#include "common/stringcmp.h"
#include "common/udatime.h"
#include "common/uhash.h"
#include "editor/base/korvidlink.h"
#include "editor/base/lin_api.h"
#include "editor/base/logger.h"
#include "editor/base/lvfiles.h"
#include "editor/base/hwl_api.h"
#include "editor/base/lvsystem.h"
#include "editor/base/main.h"
#include "editor/base/mutil.h"
#include "editor/graphics/graphdrv.h"
#include "editor/graphics/textfield.h"
#include "editor/runtime/keyb_if.h"
#include "editor/runtime/langres.h"
#include "editor/runtime/msghand.h"
#include "editor/runtime/object.h"
#include "editor/runtime/perco.h"
#include "editor/runtime/readwrite.h"
#include "editor/runtime/tcrif.h"
#include "editor/runtime/viewmanager.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <unordered_map>

char MessageBoxCO[MESSAGE_BOX_SIZE];
// Index 0 holds the X position and index 1 the Y position, as the _KEYPAD_X and _KEYPAD_Y names
// read and write them.
int16_t keypadCoord[2];

int32_t LV_UpdateAfterPpoWrite;
int32_t LV_UpdateAfterCoWrite;
char keyPadDestinationName[256];
int32_t keyPadDestinationType;
// While nonzero, the next typed character replaces the whole keypad text instead of extending it;
// keyEvent clears the flag on the keys it handles.
uint8_t g_keypadSelectAll;
int32_t g_backlight = 1;
int32_t g_brightness;

char LV_MBox_message[MESSAGE_BOX_SIZE];
int32_t LV_MBox_visible;

namespace {

constexpr uint32_t kTableSlots = 50000;
constexpr int kValueSize = 256;

// Created by the first addContainer and dropped by HT_resetContainers. Null is a normal state, in
// which CO_lookup finds nothing.
HshTable *pHTCO;
// Set by HT_resetContainers. Until then reads and writes are refused, except for @CURRENT_URL
// through HT_writeContainer and CO_readValPtr.
uint8_t CO_isInitialized;
// While nonzero, most system names swallow a write without acting on it, and existing LV_PERCO_
// values keep their text.
uint32_t isITQloading;
int g_secretWrite;
// Shared answer buffer of printInt, printText, fact and heapSize. A pointer to it holds its text
// until the next system read, so a caller comparing two values has to copy the first one.
char g_sVal[kValueSize];

// Keypad.
char g_keypad[kValueSize];
// Byte offset into g_keypad. A write of _KEYPOS stores it unchecked, so code that indexes the text
// goes through clampedCursor first.
int32_t keypadCursorPos;
int32_t isKeyPadShiftActive;
// How the keypad was closed: 0 nothing pending, 1 closed with "0" (text dropped), 2 closed with
// "-1" (text handed to the text field). CO_setFocusOnEditFieldAfterKeypadClosed consumes it.
int32_t keypadFocus;

// Calendar (months 0..11).
int32_t g_day = 1;
int32_t g_month;
int32_t g_year = 1970;
char g_sTime[16] = "00:00:00";
uint32_t g_ts;

// Counters: tick marks in ms of the monotonic clock, each with its set flag
// (a mark may lie before the clock's start).
uint32_t CO_InactivityCounter;
// Minutes of inactivity. CO_counterRefresh updates it on its one-second step, so it can lag behind
// the seconds counter.
uint32_t CO_InactivityCounterMin;
uint32_t CO_AutoIncrCnt;
uint32_t CO_RunningTime;
struct Mark {
    bool set;
    int64_t ms;
};
// lto is the moment inactivity is measured from, ltRef the start of the running time, and ltRefSec
// the last one-second step. A cleared mark is set to the current time by the next
// CO_counterRefresh.
Mark lto, ltRef, ltRefSec;

char g_url_cache[kValueSize];
// Texts of the session names 0 to 19. HT_resetContainers leaves them alone, so they outlive a
// rebuilt table.
char arySessionCo[20][kValueSize];
int32_t g_fullAppEn = 1;
int32_t g_bitsPerPixel = 32;
// Nonzero while an LV_FOCUS write is selecting an object; a nested LV_FOCUS write is then ignored.
int g_focusSelectionRunning;

constexpr char kPlatform[] = "LV-Linux";
constexpr char kAppLongName[] = "TravenixDORer_OvuDerari";

// --- Numbers ---------------------------------------------------------------------------

// Decimal from the start of the text as the device's 32-bit strtol reads it:
// blanks skipped, a sign, digits; saturated. *ok is false for no digits.
int32_t readNumber(const char *text, bool *ok = nullptr) {
    // Null reads like an empty text, so callers can pass a missing container value straight in and
    // get 0.
    const char *s = text != nullptr ? text : "";
    while (*s == ' ' || (*s >= '\t' && *s <= '\r')) ++s;
    bool negative = false;
    if (*s == '+' || *s == '-') negative = *s++ == '-';
    int64_t v = 0;
    bool digits = false;
    for (; *s >= '0' && *s <= '9'; ++s) {
        digits = true;
        // Digits stop accumulating once v passes 2^40. The value is then far outside 32 bits and
        // saturates below anyway, while v itself stays small enough not to overflow 64 bits
        // however long the text is.
        if (v <= INT64_C(1) << 40) v = v * 10 + (*s - '0');
    }
    // Separates a real "0" from a text without digits. keypadWrite relies on this to keep the old
    // value when the new text is no number.
    if (ok != nullptr) *ok = digits;
    // The sign is applied before the range checks, so "-2147483649" ends at INT32_MIN and
    // "2147483648" at INT32_MAX.
    if (negative) v = -v;
    if (v > INT32_MAX) return INT32_MAX;
    if (v < INT32_MIN) return INT32_MIN;
    return static_cast<int32_t>(v);
}

// Clamps instead of wrapping: a time difference that comes out negative counts as 0, not as a huge
// unsigned number.
uint32_t saturateU32(int64_t v) {
    if (v < 0) return 0;
    if (v > static_cast<int64_t>(UINT32_MAX)) return UINT32_MAX;
    return static_cast<uint32_t>(v);
}

// The 64-bit parameter lets unsigned 32-bit counters print correctly: 3000000000 stays positive,
// where a 32-bit int would turn it negative.
const char *printInt(int64_t v) {
    std::snprintf(g_sVal, sizeof g_sVal, "%lld", static_cast<long long>(v));
    return g_sVal;
}

const char *printText(const char *text) {
    safe_strncpy(g_sVal, text != nullptr ? text : "", sizeof g_sVal);
    return g_sVal;
}

// The write handlers ask this before they touch hardware, views or state; when it is true they
// still report the name as handled.
bool skipSideEffect() { return isITQloading != 0; }

std::string lower(std::string_view name) {
    std::string s(name);
    // The cast to unsigned char is needed because std::tolower is undefined for negative char
    // values, such as the bytes of non-ASCII text.
    for (char &c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// --- Capacity and creation ---------------------------------------------------------------

// 0: the name asks for more than 32 bits.
uint64_t capacityOf(const char *name) {
    static const char *const kMessage[] = {"MessageBoxCO", "LV_MBox.message"};
    static const char *const kSmall[] = {"LV_ERRORTYPE",  "LV_SkipPPORefresh", "IsWebBrowser",   "Pevrix.VERSION",
                                         "LV_EditObjId",  "LV_STATION_save",   "LV_STATION_Nr",  "LV_STATION_Set",
                                         "LV_STATION_Del", "LV_STATION_Up",    "LV_STATION_Dw"};
    for (const char *n : kMessage)
        if (std::strcmp(name, n) == 0) return MESSAGE_BOX_SIZE;
    for (const char *n : kSmall)
        if (std::strcmp(name, n) == 0) return 10;
    // The size is part of the name: "$BS32_tmp" gets 32 bytes. "$BS32" without an underscore and a
    // following character, and "$BS0_tmp", get the default of 256.
    if (std::strncmp(name, "$BS", 3) == 0 && name[3] >= '0' && name[3] <= '9') {
        const char *s = name + 3;
        uint64_t n = 0;
        bool tooBig = false;
        for (; *s >= '0' && *s <= '9'; ++s) {
            n = n * 10 + static_cast<uint64_t>(*s - '0');
            // Clamping keeps n from overflowing while the loop runs on to the end of the digits,
            // since the character after them decides whether the number counts at all.
            if (n > UINT32_MAX) tooBig = true, n = UINT32_MAX;
        }
        if (*s == '_' && s[1] != '\0') {
            // 0 makes addContainer refuse the name, rather than create a container smaller than
            // the name asks for.
            if (tooBig) return 0;
            if (n > 0) return n;
        }
    }
    return kValueSize;
}

// Heap 2 aligns its blocks to 4 bytes; records and tables of pointers need
// 8 on 64-bit hosts.
void *pointerAligned2(size_t size) {
    constexpr size_t align = alignof(Container) > alignof(void *) ? alignof(Container) : alignof(void *);
    // The extra bytes leave room for rounding up. With an alignment of 8, a block at 0x1004 yields
    // 0x1008. The returned pointer may therefore differ from the start of the heap block.
    void *block = MU_alloc2(size + align);
    if (block == nullptr) return nullptr;
    const uintptr_t address = reinterpret_cast<uintptr_t>(block);
    return reinterpret_cast<void *>((address + align - 1) & ~(uintptr_t{align} - 1));
}

// Takes the record, the name copy and the value buffer from heap 2; null when one of them cannot
// be had. The record is not in the table until addContainer puts it there.
Container *CO_createNew(const char *name, const char *value, uint32_t capacity) {
    auto *c = static_cast<Container *>(pointerAligned2(sizeof(Container)));
    if (c == nullptr) return nullptr;
    const size_t nameLength = std::strlen(name);
    c->name = static_cast<char *>(MU_alloc2(nameLength + 1));
    c->value = static_cast<char *>(MU_alloc2(capacity));
    if (c->name == nullptr || c->value == nullptr) return nullptr;
    std::memcpy(c->name, name, nameLength + 1);
    // The capacity includes the terminator, so a container of capacity 10 holds up to 9
    // characters; HT_directWriteContainer compares with capacity - 1 for this reason.
    c->capacity = capacity;
    // The copy routine takes an int size, while a "$BS" name can ask for up to 4294967295 bytes,
    // hence the limit.
    safe_strncpy(c->value, value, static_cast<int>(capacity > INT_MAX ? INT_MAX : capacity));
    return c;
}

// Hides the value when either the caller has declared the write secret or the name itself is a
// secret one.
void traceValue(const char *name, const char *value) {
    log_append(0, "%s", g_secretWrite != 0 || CO_isSecretName(name) != 0 ? "****" : value);
}

// The one place where containers are made: it derives the size from the name, creates the table on
// first need and inserts the record. Null means the name was refused, memory ran out or the
// insertion failed.
Container *addContainer(const char *name, const char *value) {
    const uint64_t capacity = capacityOf(name);
    Container *c = nullptr;
    if (capacity != 0) {
        // The table uses the aligned allocator because it holds pointers and comes from the same
        // heap as the records.
        if (pHTCO == nullptr) pHTCO = HSH_init(kTableSlots, pointerAligned2);
        if (pHTCO != nullptr) {
            c = CO_createNew(name, value, static_cast<uint32_t>(capacity));
            // A record the table did not take cannot be found by name, so a failed insertion
            // counts as a failed creation.
            if (c != nullptr && HSH_add(pHTCO, name, c) == nullptr) c = nullptr;
        }
    }
    if ((debug_flags & 128u) != 0) {
        if (c != nullptr) {
            log_append(0, " Add CO \"%s\"", name);
            log_append_int(0, "=[%u]\"", static_cast<int>(capacity));
            traceValue(name, value);
            log_append(0, "\"\n", nullptr);
        } else {
            log_append(0, " Failed to add CO: %s", name);
            log_append_int(0, "[%u]\n", static_cast<int>(capacity));
        }
    }
    // Reported whatever the debug flags are; the branch above merely adds the trace.
    if (c == nullptr) err_append(0, "Failed to add CO \"%s\"", name);
    return c;
}

// The value of an ordinary container through its format (the unformatted
// text stays in the container when the format does not fit it).
const char *formatted(Container *c) {
    CO_format(c);
    return c->value;
}

// --- System names ---------------------------------------------------------------------------

enum Sys {
    // sysLookup's answer for an ordinary name.
    S_NONE,
    S_CURRENT_URL, S_CO_INITIALISED, S_POLL_SUBST, S_APP_OEM_VER, S_BROWSER_TYPE, S_LIB_TYPE, S_RANK,
    S_MSGBOX_CO, S_MBOX_MESSAGE, S_MBOX_VISIBLE, S_MBOX_ACTION, S_MSGBOX_EVENT, S_CLEAR_FILE_CACHE,
    S_KEYPAD, S_KEYPOS, S_KEYPAD_DEST_NAME, S_KEYPAD_DEST_TYPE, S_KEYPAD_SHIFT, S_KEYPAD_X, S_KEYPAD_Y,
    S_KEYPAD_OPEN, S_KEYPADCLOSE, S_KEYEVENT,
    S_APP_FULL, S_IS_APP, S_SYSTEM_TICKS, S_OS_VERSION, S_OS_NAME, S_HOST_NAME, S_LV_VERSION, S_PLATFORM,
    S_DEVICE_NAME, S_SER_NUMBER, S_CPU_NAME, S_APP_VERSION, S_FW_VERSION, S_APP_NAME, S_APP_LONGNAME,
    S_CONTACT_NAME, S_CONTACT_EMAIL, S_CONTACT_WWW, S_BACKLIGHT, S_BRIGHTNESS, S_MODAL, S_AUTOINCR, S_BLINK,
    S_MSGBOX_NR, S_INACTIVITY, S_INACTIVITY_MIN, S_RUNNING_TIME, S_FULL_REDRAW, S_REQ_REDRAW, S_LANGUAGE,
    S_UPDATE_PPO, S_UPDATE_CO, S_INACT_TO, S_INACT_PTS, S_TMZ_EN, S_PM_AM, S_LOCAL_DATETIME, S_LOCAL_DATE,
    S_LOCAL_TIME, S_PERCO_VIEW, S_SCREEN_WIDTH, S_SCREEN_HEIGHT, S_SCREEN_BPP, S_HEAP1, S_HEAP2, S_HEAP3,
    S_HEAP4, S_FOCUS, S_HOW_MANY, S_PPO_ERRORS, S_IMG_USAGE, S_IMG_MAX, S_DEBUG_BOX, S_IP, S_SUBNET, S_MAC,
    S_START_PROCESS, S_SEND_FKEY, S_SEND_CHAR, S_SEND_CHAR_CODE,
};

// Where a name compares without regard to case: the copying reader, the
// pointer reader, the write.
enum : uint8_t { I_READ = 1, I_PTR = 2, I_WRITE = 4, I_ALL = 7 };

// Binds one spelling to one id. Several spellings can share an id, such as "LV_VERSION" and
// "@LV_VERSION".
struct SysRow {
    const char *name;
    Sys id;
    // Bits of the uses in which another case is accepted; 0 demands the exact spelling. The exact
    // spelling matches in all three uses whatever the bits are.
    uint8_t caseless;
};

// A new system name needs a row here plus a case in sysRead, sysWrite or both. An id without a
// read case reads from the table, as @LANGUAGE does.
const SysRow kRows[] = {
    {"@CURRENT_URL", S_CURRENT_URL, 0},
    {"COInitialised", S_CO_INITIALISED, 0},
    {"LV_PollTimeSubstitute", S_POLL_SUBST, 0},
    {"LV_APP_OEM_VER", S_APP_OEM_VER, 0},
    {"LV_BrowserTypeID", S_BROWSER_TYPE, 0},
    {"LV_LVLIBType", S_LIB_TYPE, 0},
    {"_RANK", S_RANK, 0},
    {"MessageBoxCO", S_MSGBOX_CO, 0},
    {"LV_MBox.message", S_MBOX_MESSAGE, 0},
    {"LV_MBox.visible", S_MBOX_VISIBLE, 0},
    {"LV_MBox.action", S_MBOX_ACTION, 0},
    {"@MSGBOX_EVENT", S_MSGBOX_EVENT, 0},
    {"@LV_MSGBOX_EVENT", S_MSGBOX_EVENT, 0},
    {"LV_clearFileCache", S_CLEAR_FILE_CACHE, 0},
    {"_KEYPAD", S_KEYPAD, 0},
    {"_KEYPOS", S_KEYPOS, 0},
    {"_KEYPAD_DEST_NAME", S_KEYPAD_DEST_NAME, 0},
    {"_KEYPAD_DEST_TYPE", S_KEYPAD_DEST_TYPE, 0},
    {"_KEYPAD_SHIFT", S_KEYPAD_SHIFT, 0},
    {"_KEYPAD_X", S_KEYPAD_X, 0},
    {"_KEYPAD_Y", S_KEYPAD_Y, 0},
    {"_KEYPAD_OPEN", S_KEYPAD_OPEN, 0},
    {"_KEYPADCLOSE", S_KEYPADCLOSE, 0},
    {"_KEYEVENT", S_KEYEVENT, 0},
    {"LV_App.full", S_APP_FULL, 0},
    {"LV_IsApp", S_IS_APP, 0},
    {"LV_SystemTicks", S_SYSTEM_TICKS, I_ALL},
    {"@OS_VERSION", S_OS_VERSION, I_ALL},
    {"LV_OS_VERSION", S_OS_VERSION, I_ALL},
    {"LV_OS_NAME", S_OS_NAME, I_ALL},
    {"LV_LocalHostName", S_HOST_NAME, I_ALL},
    {"@LV_VERSION", S_LV_VERSION, 0},
    {"LV_VERSION", S_LV_VERSION, 0},
    {"@LV_PLATFORM", S_PLATFORM, I_ALL},
    {"LV_PLATFORM", S_PLATFORM, I_ALL},
    {"@LV_DeviceName", S_DEVICE_NAME, I_ALL},
    {"LV_DeviceName", S_DEVICE_NAME, I_ALL},
    {"LV_SerNumber", S_SER_NUMBER, I_ALL},
    {"LV_CPU_NAME", S_CPU_NAME, 0},
    {"@LV_APP_VERSION", S_APP_VERSION, I_ALL},
    {"LV_APP_VERSION", S_APP_VERSION, I_ALL},
    {"LV_FW_VERSION", S_FW_VERSION, 0},
    {"LV_APP_NAME", S_APP_NAME, 0},
    {"LV_APP_LONGNAME", S_APP_LONGNAME, 0},
    {"LV_CONTACT_NAME", S_CONTACT_NAME, 0},
    {"LV_CONTACT_EMAIL", S_CONTACT_EMAIL, 0},
    {"LV_CONTACT_WWW", S_CONTACT_WWW, 0},
    {"@LV_Backlight", S_BACKLIGHT, I_ALL},
    {"LV_Backlight", S_BACKLIGHT, I_ALL},
    {"LV_Brightness", S_BRIGHTNESS, 0},
    {"@MODAL_FOREGROUND", S_MODAL, 0},
    {"AUTOINCRCO", S_AUTOINCR, I_ALL},
    {"@BLINKCO", S_BLINK, I_ALL},
    {"BLINKCO", S_BLINK, I_ALL},
    {"MSGBOX_NR", S_MSGBOX_NR, 0},
    {"@LV_InactivityCounter", S_INACTIVITY, I_ALL},
    {"LV_InactivityCounter", S_INACTIVITY, I_ALL},
    {"@LV_InactivityCounterMin", S_INACTIVITY_MIN, I_ALL},
    {"LV_InactivityCounterMin", S_INACTIVITY_MIN, I_ALL},
    {"LV_RunningTime", S_RUNNING_TIME, I_ALL},
    {"@FULL_REDRAW", S_FULL_REDRAW, 0},
    {"@LV_FULL_REDRAW", S_FULL_REDRAW, 0},
    {"LV_REQ_REDRAW", S_REQ_REDRAW, 0},
    {"@LANGUAGE", S_LANGUAGE, 0},
    {"LV_UpdateAfterPpoWrite", S_UPDATE_PPO, I_WRITE},
    {"LV_UpdateAfterCoWrite", S_UPDATE_CO, I_WRITE},
    {"LV_inactivity_to_sec", S_INACT_TO, I_READ | I_WRITE},
    {"LV_inactivity_pts_ms", S_INACT_PTS, I_READ | I_WRITE},
    {"LV_tmz_en", S_TMZ_EN, I_READ | I_WRITE},
    {"LV_PM_AM", S_PM_AM, 0},
    {"LV_LocalDateTime", S_LOCAL_DATETIME, 0},
    {"LV_LocalDate", S_LOCAL_DATE, 0},
    {"LV_LocalTime", S_LOCAL_TIME, 0},
    {"LV_PercoConfigViewEn", S_PERCO_VIEW, 0},
    {"LV_SCREEN_WIDTH", S_SCREEN_WIDTH, I_ALL},
    {"LV_SCREEN_HEIGHT", S_SCREEN_HEIGHT, I_ALL},
    {"LV_SCREEN_BPP", S_SCREEN_BPP, I_ALL},
    {"LV_HEAP1_SIZE", S_HEAP1, I_READ},
    {"LV_HEAP2_SIZE", S_HEAP2, I_READ},
    {"LV_HEAP3_SIZE", S_HEAP3, I_READ},
    {"LV_HEAP4_SIZE", S_HEAP4, I_READ},
    {"LV_FOCUS", S_FOCUS, I_ALL},
    {"LV_HowManyObjetcs", S_HOW_MANY, I_ALL},
    {"LV_HowManyObjects", S_HOW_MANY, I_ALL},
    {"LV_ConcecutivUpdatePPOCGIErrorsCount", S_PPO_ERRORS, I_ALL},
    {"LV_imageCacheUsage", S_IMG_USAGE, 0},
    {"LV_imageCacheMax", S_IMG_MAX, 0},
    {"LV_DebugBoxLevel", S_DEBUG_BOX, I_WRITE},
    {"LV_IpAddress", S_IP, I_ALL},
    {"LV_Subnet", S_SUBNET, I_ALL},
    {"LV_MacAddress", S_MAC, 0},
    {"LV_StartProcess", S_START_PROCESS, I_ALL},
    {"LV_SEND_FKEY", S_SEND_FKEY, I_ALL},
    {"LV_SEND_CHAR", S_SEND_CHAR, I_ALL},
    {"LV_SEND_CHAR_CODE", S_SEND_CHAR_CODE, I_ALL},
};

// Exact names, and the lower-case forms of the names that compare without
// case somewhere; both built once.
struct SysIndex {
    // The keys are views into the string literals of kRows, which live as long as the program, so
    // nothing is copied.
    std::unordered_map<std::string_view, const SysRow *> exact;
    // These keys own their text, because the lower-case form exists nowhere else.
    std::unordered_map<std::string, const SysRow *> caseless;
    SysIndex() {
        for (const SysRow &row : kRows) {
            exact.emplace(row.name, &row);
            if (row.caseless != 0) caseless.emplace(lower(row.name), &row);
        }
    }
};

const SysIndex &sysIndex() {
    // Built on the first call, so a lookup does not depend on the order in which globals are
    // initialised.
    static const SysIndex index;
    return index;
}

// The system row of name for one use (I_READ, I_PTR or I_WRITE).
Sys sysLookup(const char *name, uint8_t use) {
    const SysIndex &index = sysIndex();
    const std::string_view n(name);
    // The exact match comes first and ignores the use bits, which saves the lower-case copy for
    // correctly spelled names.
    if (auto it = index.exact.find(n); it != index.exact.end()) return it->second->id;
    // A name longer than every system name cannot be one.
    if (n.size() > 40) return S_NONE;
    // The row also has to allow this use. "lv_tmz_en" is found by the copying reader and the
    // write, but for the pointer reader it is an ordinary name, since its row lacks I_PTR.
    if (auto it = index.caseless.find(lower(n)); it != index.caseless.end() && (it->second->caseless & use) != 0)
        return it->second->id;
    return S_NONE;
}

// "_NOINITSESSCO_" followed by 0..19: the slot, else -1.
int sessionSlot(const char *name) {
    if (std::strncmp(name, "_NOINITSESSCO_", 14) != 0) return -1;
    const char *s = name + 14;
    if (s[0] < '0' || s[0] > '9') return -1;
    if (s[1] == '\0') return s[0] - '0';
    // Two digits are accepted from 10 to 19: "_NOINITSESSCO_19" gives slot 19, while
    // "_NOINITSESSCO_20" and "_NOINITSESSCO_07" give -1 and stay ordinary names.
    if (s[0] == '1' && s[1] >= '0' && s[1] <= '9' && s[2] == '\0') return 10 + s[1] - '0';
    return -1;
}

// The digit is required because heapRead takes the heap number from that position.
bool isHeapName(const char *name) { return std::strncmp(name, "LV_Heap[", 8) == 0 && name[8] >= '0' && name[8] <= '9'; }

const char *heapRead(const char *name) {
    // The number ends at the bracket: for "LV_Heap[2].use_kb" readNumber gets "2].use_kb" and
    // returns 2.
    const int n = readNumber(name + 8);
    std::string_view s(name);
    auto ends = [&](std::string_view e) { return s.size() >= e.size() && s.substr(s.size() - e.size()) == e; };
    // The shift divides bytes by 1024 and drops the remainder, so 2047 bytes read as 1. An unknown
    // ending reads as "0" instead of falling back to the table.
    if (ends("].max_kb")) return printInt(SYS_getHeapMax(n) >> 10);
    if (ends("].use_kb")) return printInt(SYS_getHeapUsage(n) >> 10);
    if (ends("].max")) return printInt(SYS_getHeapMax(n));
    if (ends("].use")) return printInt(SYS_getHeapUsage(n));
    return printText("0");
}

// --- Calendar ---------------------------------------------------------------------------------

constexpr size_t kMaxCalendarSuffix = 17;

// Turns calendar fields into seconds, as local time when g_tmz_en is set and as UTC otherwise. The
// month counts from 0. secondsToCalendar makes the same choice, so the two directions have to be
// changed together.
int64_t calendarToSeconds(int year, int month, int day, const char *timeText) {
    struct tm t = {};
    t.tm_year = year - 1900;
    t.tm_mon = month;
    t.tm_mday = day;
    LV_parseTime(&t, timeText);
    // A negative value tells mktime to work out daylight saving itself; with the 0 of the cleared
    // struct it would take the time as standard time.
    t.tm_isdst = -1;
    if (g_tmz_en != 0) return static_cast<int64_t>(mktime(&t));
    return static_cast<int64_t>(mk_gmtime(&t));
}

// Splits seconds into day, 0-based month, year and the time text; false when
// they cannot be broken down.
bool secondsToCalendar(time_t seconds, int *day, int *month, int *year, char *timeText, size_t timeSize) {
    struct tm t;
    // On failure the outputs stay untouched, so the calendar keeps its previous date.
    if ((g_tmz_en != 0 ? localtime_r(&seconds, &t) : gmtime_r(&seconds, &t)) == nullptr) return false;
    *day = t.tm_mday;
    *month = t.tm_mon;
    *year = t.tm_year + 1900;
    // Formatted into a roomier buffer first because the destination can be as short as the 16
    // bytes of g_sTime; timeSize limits the copy.
    char text[64];
    LV_formatTime(text, &t);
    safe_strncpy(timeText, text, static_cast<int>(timeSize));
    return true;
}

// Fills the fields from the system's local time. With no time available it returns false and
// changes nothing.
bool nowToCalendar(int *day, int *month, int *year, char *timeText, size_t timeSize) {
    const struct tm *now = SYS_getLocalTime();
    if (now == nullptr) return false;
    *day = now->tm_mday;
    *month = now->tm_mon;
    *year = now->tm_year + 1900;
    char text[64];
    LV_formatTime(text, now);
    safe_strncpy(timeText, text, static_cast<int>(timeSize));
    return true;
}

// Reads one field of an indexed calendar from the table: field "year" and suffix "_INDCO.2" give
// "LV_Calendar.year_INDCO.2". The result points into the live container, or is null when there is
// none, so it has to be used before that field is written.
const char *fieldValue(const char *field, const char *suffix) {
    char name[64];
    std::snprintf(name, sizeof name, "LV_Calendar.%s%s", field, suffix);
    const Container *c = CO_lookup(name);
    return c != nullptr ? c->value : nullptr;
}

void writeField(const char *field, const char *suffix, const char *value) {
    char name[64];
    std::snprintf(name, sizeof name, "LV_Calendar.%s%s", field, suffix);
    // The direct write bypasses calendarWrite, so storing a result does not schedule a redraw for
    // each field.
    HT_directWriteContainer(name, value);
}

void writeFieldInt(const char *field, const char *suffix, long long value) {
    char text[32];
    std::snprintf(text, sizeof text, "%lld", value);
    writeField(field, suffix, text);
}

// Month and year of an indexed calendar (0 and 1970 when missing or empty).
void indexedMonthYear(const char *suffix, int *month, int *year) {
    *month = 0;
    *year = 1970;
    // The suffix limit of 17 keeps the composed name within the 64 bytes of fieldValue: 12 for the
    // prefix, at most 9 for the field and 17 for the suffix make 38.
    if (std::strlen(suffix) > kMaxCalendarSuffix) return;
    const char *m = fieldValue("month", suffix);
    const char *y = fieldValue("year", suffix);
    if (m != nullptr && *m != '\0') *month = readNumber(m);
    if (y != nullptr && *y != '\0') *year = readNumber(y);
}

// Bounded day count: a month outside 0..11 counts as its month of the year.
int daysIn(int year, int month) {
    // The C++ remainder keeps the sign, so 12 is added before the second remainder: month -1
    // becomes 11 and month 12 becomes 0. The year is not shifted along.
    const int m = ((month % 12) + 12) % 12;
    return nrOfDaysInMonth(year, m);
}

// nullptr: the rest is an ordinary container.
const char *calendarRead(const char *name) {
    // 12 is the length of "LV_Calendar.", which sysRead has already matched.
    const char *rest = name + 12;
    const char *indexed = std::strstr(rest, "_INDCO.");
    if (indexed == nullptr) {
        if (std::strcmp(rest, "day") == 0) return printInt(g_day);
        if (std::strcmp(rest, "month") == 0) return printInt(g_month);
        if (std::strcmp(rest, "year") == 0) return printInt(g_year);
        // Computed on each read from the current month and year, so it follows a change of either
        // without being stored.
        if (std::strcmp(rest, "daysInMonth") == 0) return printInt(daysIn(g_year, g_month));
        if (std::strcmp(rest, "time") == 0) return printText(g_sTime);
        if (std::strcmp(rest, "timestamp") == 0) return printInt(g_ts);
        return nullptr;
    }
    const bool days = std::strncmp(rest, "daysInMonth", 11) == 0;
    const bool wday = std::strncmp(rest, "Wday1InMonth", 12) == 0;
    // The other indexed fields, such as the day, live in the table as ordinary containers; just
    // the two derived ones are computed here.
    if (!days && !wday) return nullptr;
    int month, year;
    indexedMonthYear(indexed, &month, &year);
    if (days) return printInt(daysIn(year, month));
    // Outside 1970 to 2100 the first weekday reads as an empty text.
    if (year < 1970 || year > 2100) return printText("");
    return printInt(firstDayInMonth(year, ((month % 12) + 12) % 12));
}

void calendarAction(const char *value) {
    // SET_DATETIME passes the fields to the hardware clock and GET_DATETIME fills them from the
    // current time. SET_TS turns the fields into g_ts, and GET_TS turns g_ts back into fields.
    // Another text does nothing.
    if (std::strcmp(value, "SET_DATETIME") == 0) {
        struct tm t = {};
        t.tm_year = g_year - 1900;
        t.tm_mon = g_month;
        t.tm_mday = g_day;
        LV_parseTime(&t, g_sTime);
        HWL_setDateTime(&t);
    } else if (std::strcmp(value, "GET_DATETIME") == 0) {
        nowToCalendar(&g_day, &g_month, &g_year, g_sTime, sizeof g_sTime);
    } else if (std::strcmp(value, "SET_TS") == 0) {
        // Only the low 32 bits are kept, matching the width of g_ts.
        g_ts = static_cast<uint32_t>(calendarToSeconds(g_year, g_month, g_day, g_sTime));
    } else if (std::strcmp(value, "GET_TS") == 0) {
        secondsToCalendar(static_cast<time_t>(g_ts), &g_day, &g_month, &g_year, g_sTime, sizeof g_sTime);
    }
}

// The counterpart of calendarAction for an indexed calendar. Its fields are containers, so the
// inputs are fetched by name and the results written back by name.
void indexedAction(const char *suffix, const char *value) {
    if (std::strcmp(value, "SET_TS") == 0) {
        const char *y = fieldValue("year", suffix);
        const char *m = fieldValue("month", suffix);
        const char *d = fieldValue("day", suffix);
        const char *t = fieldValue("time", suffix);
        int year = y != nullptr ? readNumber(y) : 0;
        // A missing, empty or too small year counts as 1900, so the tm year never becomes
        // negative.
        if (year <= 1899) year = 1900;
        // A missing month reads as 0, which is January; other values are folded into 0..11 as in
        // daysIn.
        const int month = ((readNumber(m) % 12) + 12) % 12;
        const int64_t seconds = calendarToSeconds(year, month, readNumber(d), t != nullptr ? t : "");
        // Stored as the unsigned 32-bit value, so a date before 1970 wraps: -2208988800, the start
        // of 1900 in UTC, is written as 2085978496.
        writeFieldInt("timestamp", suffix, static_cast<long long>(static_cast<uint32_t>(seconds)));
        return;
    }
    int day, month, year;
    char timeText[64];
    bool got = false;
    if (std::strcmp(value, "GET_TS") == 0) {
        const char *ts = fieldValue("timestamp", suffix);
        // "%lu" of the device: the unsigned 32-bit reading of the text.
        const time_t seconds = static_cast<time_t>(static_cast<uint32_t>(readNumber(ts)));
        got = secondsToCalendar(seconds, &day, &month, &year, timeText, sizeof timeText);
    } else if (std::strcmp(value, "GET_DATETIME") == 0) {
        got = nowToCalendar(&day, &month, &year, timeText, sizeof timeText);
    }
    // An unknown action or a failed conversion leaves all fields as they were, so a half-filled
    // date is not written.
    if (!got) return;
    writeFieldInt("day", suffix, day);
    writeFieldInt("month", suffix, month);
    writeFieldInt("year", suffix, year);
    writeField("time", suffix, timeText);
}

// 1: handled and not stored; 0: store as an ordinary container.
int calendarWrite(const char *name, const char *value) {
    const char *rest = name + 12;
    const char *indexed = std::strstr(rest, "_INDCO.");
    if (indexed == nullptr) {
        const bool known = std::strcmp(rest, "day") == 0 || std::strcmp(rest, "month") == 0 ||
                           std::strcmp(rest, "year") == 0 || std::strcmp(rest, "timestamp") == 0 ||
                           std::strcmp(rest, "time") == 0 || std::strcmp(rest, "daysInMonth") == 0 ||
                           std::strcmp(rest, "action") == 0;
        // A plain calendar name outside this set is stored like an ordinary container, and
        // calendarRead returns null for it so that the read finds it there.
        if (!known) return 0;
        // Returning 1 while loading drops the value altogether; the global calendar keeps its
        // state.
        if (skipSideEffect()) return 1;
        if (std::strcmp(rest, "day") == 0) g_day = readNumber(value);
        else if (std::strcmp(rest, "month") == 0) g_month = readNumber(value);
        else if (std::strcmp(rest, "year") == 0) g_year = readNumber(value);
        else if (std::strcmp(rest, "timestamp") == 0) g_ts = static_cast<uint32_t>(readNumber(value));
        else if (std::strcmp(rest, "time") == 0) safe_strncpy(g_sTime, value, sizeof g_sTime);
        else if (std::strcmp(rest, "action") == 0) calendarAction(value);
        // Also reached for daysInMonth, whose written value is ignored because it is derived from
        // month and year.
        scheduleRedraw(1);
        return 1;
    }
    // An action with a suffix over the limit is not carried out; it falls through and is stored as
    // plain text.
    if (std::strncmp(rest, "action", 6) == 0 && std::strlen(indexed) <= kMaxCalendarSuffix) {
        if (skipSideEffect()) return 1;
        indexedAction(indexed, value);
        scheduleRedraw(1);
        return 1;
    }
    // The trailing underscore keeps "day_" from matching "daysInMonth".
    static const char *const kFields[] = {"day_", "month_", "year_", "time_", "timestamp_"};
    for (const char *f : kFields)
        if (std::strncmp(rest, f, std::strlen(f)) == 0) {
            if (skipSideEffect()) return 1;
            scheduleRedraw(1);
            // The caller stores the value after this return, so here the redraw is requested
            // before the new text is in the table.
            return 0;
        }
    return 0;
}

// --- Keypad ------------------------------------------------------------------------------------

size_t keypadLength() { return std::strlen(g_keypad); }

// Brings the cursor into 0..length and returns it. It has to run again after each change that
// shortens the text.
int clampedCursor() {
    const int length = static_cast<int>(keypadLength());
    if (keypadCursorPos < 0) keypadCursorPos = 0;
    if (keypadCursorPos > length) keypadCursorPos = length;
    return keypadCursorPos;
}

// In UTF-8 a character of several bytes starts with bits 11 and continues with bytes of bits 10.
// For C3 A9 the first byte is the lead and the second a continuation.
bool isLead(unsigned char c) { return (c & 0xC0) == 0xC0; }
bool isContinuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// Applies one key to g_keypad. The named keys are "plusminus", "bkspace" (last character), "BS"
// (character before the cursor) and "CE" (clear); other non-empty text is typed.
void keyEvent(const char *value) {
    scheduleNewRefresh();
    const size_t length = keypadLength();
    if (std::strcmp(value, "plusminus") == 0) {
        g_keypadSelectAll = 0;
        clampedCursor();
        if (g_keypad[0] == '-') {
            // length bytes cover the text after the sign plus its terminator: for "-12" the three
            // bytes of "12" and the zero move down.
            std::memmove(g_keypad, g_keypad + 1, length);
            // The cursor moves with the text so that it stays beside the same character; the clamp
            // below handles a cursor that was at 0.
            --keypadCursorPos;
        } else if ((g_keypad[0] >= '0' && g_keypad[0] <= '9') || g_keypad[0] == '\0') {
            if (length >= sizeof g_keypad - 1) return; // no room for the sign
            // One byte more than the length, to take the terminator along. A text starting with
            // anything but a digit or a minus is left unchanged.
            std::memmove(g_keypad + 1, g_keypad, length + 1);
            g_keypad[0] = '-';
            ++keypadCursorPos;
        }
        clampedCursor();
    } else if (std::strcmp(value, "bkspace") == 0) {
        g_keypadSelectAll = 0;
        if (length == 0) return;
        const auto *bytes = reinterpret_cast<const unsigned char *>(g_keypad);
        size_t cut = length - 1;
        // A high bit in the last byte means a character of several bytes, so the cut goes back to
        // its lead byte. For 61 C3 A9 the cut is at 1 and "a" remains; for C3 A9 alone it is 0 and
        // the text becomes empty.
        if (length > 1 && (bytes[length - 1] & 0x80) != 0) {
            cut = 0; // the whole text unless a lead byte follows the first byte
            for (size_t i = length - 1; i >= 1; --i)
                if (isLead(bytes[i])) {
                    cut = i;
                    break;
                }
        }
        g_keypad[cut] = '\0';
        clampedCursor();
    } else if (std::strcmp(value, "BS") == 0) {
        g_keypadSelectAll = 0;
        const int cursor = clampedCursor();
        if (length == 0 || cursor == 0) return;
        const auto *bytes = reinterpret_cast<const unsigned char *>(g_keypad);
        int from = cursor - 1;
        while (from > 0 && isContinuation(bytes[from])) --from;
        // Closes the gap including the terminator. With bytes 61 C3 A9 62 and the cursor at 3,
        // from goes back to 1, two bytes move, and "ab" remains with the cursor at 1.
        std::memmove(g_keypad + from, g_keypad + cursor, length - static_cast<size_t>(cursor) + 1);
        keypadCursorPos = from;
    } else if (std::strcmp(value, "CE") == 0) {
        g_keypad[0] = '\0';
        g_keypadSelectAll = 0;
        clampedCursor();
    } else if (value[0] == '\0') {
        // An empty key leaves the text alone and just ends the select-all state.
        g_keypadSelectAll = 0;
    } else {
        if (g_keypadSelectAll != 0) {
            g_keypadSelectAll = 0;
            if (std::strcmp(g_keypad, "http://") != 0) g_keypad[0] = '\0';
        }
        // Measured again, because the select-all step above may have emptied the text.
        const size_t now = keypadLength();
        if (now < 254) {
            char key[4] = {};
            if (value[1] == '\0') {
                const auto c = static_cast<unsigned char>(value[0]);
                // Letters are upper case while the shift value is 0 and lower case when it is set.
                key[0] = static_cast<char>(isKeyPadShiftActive == 0 ? std::toupper(c) : std::tolower(c));
            } else {
                // At most three bytes are taken, so the zeroed fourth byte of key terminates the
                // text. This is enough for UTF-8 characters of up to three bytes.
                std::memcpy(key, value, std::min<size_t>(3, std::strlen(value)));
            }
            safe_strncat(g_keypad, key, sizeof g_keypad);
        }
        clampedCursor();
    }
}

// The value decides: another view's name switches the keypad view and keeps the text, "-1" accepts
// the text, "0" rejects it, and an empty value closes without changing keypadFocus.
void keypadClose(const char *value) {
    if (value[0] != '\0' && std::strcmp(value, "0") != 0 && std::strcmp(value, "-1") != 0) {
        VM_setKeyPadView(value);
        return;
    }
    if (std::strcmp(value, "0") == 0) {
        keypadFocus = 1;
    } else if (std::strcmp(value, "-1") == 0) {
        // The text has to be handed over before it is cleared below.
        TF_SetValueFromKeyPad(g_keypad);
        keypadFocus = 2;
    }
    g_keypad[0] = '\0';
    keypadCursorPos = 0;
    VM_closeKeyPadView();
}

// Destination types 9 and 10 make HT_writeContainer mask keypad text and key events in the trace.
bool keypadSecret() { return keyPadDestinationType == 9 || keyPadDestinationType == 10; }

// 1: handled and not stored; 0: store.
int keypadWrite(Sys id, const char *value) {
    if (skipSideEffect()) return 1;
    bool ok = false;
    switch (id) {
    case S_KEYPAD:
        safe_strncpy(g_keypad, value, sizeof g_keypad);
        scheduleNewRefresh();
        break;
    case S_KEYPOS: {
        const int32_t n = readNumber(value, &ok);
        // A text without digits leaves the cursor where it was, rather than sending it to 0.
        if (ok) keypadCursorPos = n;
        break;
    }
    case S_KEYPAD_DEST_NAME: safe_strncpy(keyPadDestinationName, value, sizeof keyPadDestinationName); break;
    case S_KEYPAD_DEST_TYPE: {
        const int32_t n = readNumber(value, &ok);
        if (ok) keyPadDestinationType = n;
        break;
    }
    case S_KEYPAD_SHIFT: {
        const int32_t n = readNumber(value, &ok);
        if (ok) isKeyPadShiftActive = n;
        scheduleNewRefresh();
        break;
    }
    case S_KEYPAD_X:
    case S_KEYPAD_Y: {
        const int32_t n = readNumber(value, &ok);
        // The coordinates are 16 bits wide, so the value is narrowed here.
        if (ok) keypadCoord[id == S_KEYPAD_X ? 0 : 1] = static_cast<int16_t>(n);
        break;
    }
    case S_KEYPAD_OPEN: VM_setKeyPadView(value); break;
    // The close command is not stored, unlike the other keypad names, which also get a copy in the
    // table.
    case S_KEYPADCLOSE: keypadClose(value); return 1;
    case S_KEYEVENT: keyEvent(value); break;
    default: break; // other "_KEY" names: no effect
    }
    // Storing matters for names without a case above: _KEYPAD_TF_FOCUS gets its value this way,
    // and CO_setFocusOnEditFieldAfterKeypadClosed reads it from the table.
    return 0;
}

// --- Reads -------------------------------------------------------------------------------------

const char *localNow(int (*format)(char *, const struct tm *)) {
    const struct tm *now = SYS_getLocalTime();
    if (now == nullptr) return printText("");
    char text[64];
    format(text, now);
    // The local text is copied to g_sVal because it ends with this function.
    return printText(text);
}

// Lets a reader that fills a buffer write straight into g_sVal, with no copy in between.
const char *fact(void (*reader)(char *, size_t)) {
    reader(g_sVal, sizeof g_sVal);
    return g_sVal;
}

const char *heapSize(int (*reader)(char *, size_t)) {
    reader(g_sVal, sizeof g_sVal);
    return g_sVal;
}

// The text a system name reads as, or null for an ordinary container.
// pointer: the pointer reader asks (else the copying reader).
const char *sysRead(const char *name, bool pointer) {
    // The families with open-ended names are tested first, since the index holds complete names
    // only. A null from calendarRead goes straight to the table.
    if (std::strncmp(name, "LV_Calendar.", 12) == 0) return calendarRead(name);
    if (isHeapName(name)) return heapRead(name);
    // Returns the slot itself, not g_sVal, so this pointer survives later reads and shows later
    // writes.
    if (const int slot = sessionSlot(name); slot >= 0) return arySessionCo[slot];
    switch (sysLookup(name, pointer ? I_PTR : I_READ)) {
    case S_CURRENT_URL: return g_url_cache;
    // Null sends the pointer reader on to the table, while the copying reader gets the fixed "0".
    case S_CO_INITIALISED: return pointer ? nullptr : printText("0");
    case S_POLL_SUBST: return printInt(Pevrix.pollTimeSubstitute);
    case S_APP_OEM_VER: return printText("");
    case S_BROWSER_TYPE: return printText("20");
    case S_LIB_TYPE: return pointer ? nullptr : printText("2");
    case S_RANK: return printInt(OB_SendMessage(OB_getActualFocus(), 208, 0, 0));
    // The copying reader is sent to the table for this name and the next; the message texts are
    // handed out by pointer.
    case S_MSGBOX_CO: return pointer ? MessageBoxCO : nullptr;
    case S_MBOX_MESSAGE: return pointer ? LV_MBox_message : nullptr;
    case S_MBOX_VISIBLE: return printInt(LV_MBox_visible);
    case S_KEYPAD: return g_keypad;
    case S_KEYPOS: return printInt(keypadCursorPos);
    case S_KEYPAD_DEST_NAME: return printText(keyPadDestinationName);
    case S_KEYPAD_DEST_TYPE: return printInt(keyPadDestinationType);
    case S_KEYPAD_SHIFT: return printInt(isKeyPadShiftActive);
    case S_KEYPAD_X: return printInt(keypadCoord[0]);
    case S_KEYPAD_Y: return printInt(keypadCoord[1]);
    case S_APP_FULL: return printInt(g_fullAppEn);
    case S_IS_APP: return printText("0");
    case S_SYSTEM_TICKS: return pointer ? nullptr : printInt(SYS_GetTickCount());
    case S_OS_VERSION: return fact(readOSVersion);
    case S_OS_NAME: return fact(readOSName);
    case S_HOST_NAME: return fact(LV_readLocalHostname);
    case S_LV_VERSION: return printText(LV_CONFIG_VERSION);
    case S_PLATFORM: return printText(kPlatform);
    case S_DEVICE_NAME: return fact(SYS_GetDeviceName);
    case S_SER_NUMBER: return fact(SYS_GetSerNumber);
    case S_CPU_NAME: return fact(SYS_GetCpuName);
    case S_APP_VERSION: return printText(LV_APP_VERSION);
    case S_FW_VERSION: return fact(SYS_GetFwVersion);
    case S_APP_NAME: return printText(LV_APP_NAME);
    case S_APP_LONGNAME: return printText(kAppLongName);
    case S_CONTACT_NAME: return printText("Panel support");
    case S_CONTACT_EMAIL: return printText("support@example.invalid");
    case S_CONTACT_WWW: return printText("http://www.example.invalid");
    case S_BACKLIGHT: return printInt(g_backlight);
    case S_BRIGHTNESS: return printInt(g_brightness);
    case S_MODAL: return printInt(OB_isModalForegroundVad());
    case S_AUTOINCR: return printInt(CO_AutoIncrCnt);
    // The lowest bit of the refresh counter: a count of 6 reads 0 and 7 reads 1, so the value
    // alternates with successive refreshes.
    case S_BLINK: return printInt(CO_AutoIncrCnt & 1u);
    case S_MSGBOX_NR: return printInt(getNumberOfMessagePending());
    case S_INACTIVITY: return printInt(CO_InactivityCounter);
    case S_INACTIVITY_MIN: return printInt(CO_InactivityCounterMin);
    case S_RUNNING_TIME: return printInt(CO_RunningTime);
    case S_FULL_REDRAW: return printInt(Pevrix.full_redraw);
    case S_UPDATE_PPO: return printInt(LV_UpdateAfterPpoWrite);
    case S_UPDATE_CO: return printInt(LV_UpdateAfterCoWrite);
    case S_INACT_TO: return printInt(Pevrix.inactivity_to_sec);
    case S_INACT_PTS: return printInt(static_cast<uint32_t>(Pevrix.inactivity_pts_ms));
    case S_TMZ_EN: return printInt(g_tmz_en);
    case S_PM_AM: return printInt(Pevrix.dateTimeFormat);
    case S_LOCAL_DATETIME: return localNow(LV_formatDateTime);
    case S_LOCAL_DATE: return localNow(LV_formatDate);
    case S_LOCAL_TIME: return localNow(LV_formatTime);
    case S_PERCO_VIEW: return printText("1");
    case S_SCREEN_WIDTH: return printInt(g_screenWidth);
    case S_SCREEN_HEIGHT: return printInt(g_screenHeight);
    case S_SCREEN_BPP: return printInt(g_bitsPerPixel);
    case S_HEAP1: return heapSize(SYS_getHeap1);
    case S_HEAP2: return heapSize(SYS_getHeap2);
    case S_HEAP3: return heapSize(SYS_getHeap3);
    case S_HEAP4: return heapSize(SYS_getHeap4);
    case S_FOCUS: return printInt(OB_getActualFocus());
    case S_HOW_MANY: return printInt(OB_HowManyObjects());
    case S_PPO_ERRORS: return printInt(static_cast<uint32_t>(Pevrix.ppoCgiErrorCount));
    case S_IMG_USAGE: return printInt(Pevrix.imageCacheUsage);
    case S_IMG_MAX: return printInt(Pevrix.img_mem_max);
    case S_DEBUG_BOX: return printInt(static_cast<uint32_t>(g_debugBoxLevel));
    case S_IP: return printText(net.ipAddress);
    case S_SUBNET: return printText(net.subnetMask);
    case S_MAC: return printText(net.macText);
    // Covers ordinary names and system names that can be written but have no read case.
    default: return nullptr;
    }
}

// --- Writes ------------------------------------------------------------------------------------

void setInactivitySeconds(int64_t seconds) {
    if (seconds < 0) seconds = 0;
    CO_InactivityCounter = saturateU32(seconds);
    CO_InactivityCounterMin = saturateU32(seconds / 60);
    // Moves the start mark back so that counting continues from the given value. At 10000 ms, 60
    // seconds put the mark at -50000; a refresh at 11000 ms then gives 61.
    lto = {true, static_cast<int64_t>(SYS_getMonotonicMs()) - seconds * 1000};
}

// 1: handled (answer *result); 0: store as an ordinary container.
int sysWrite(const char *name, const char *value, int *result) {
    *result = 1;
    // The output is driven here and the 0 lets the table keep the value, which is where a later
    // read finds it.
    if (std::strncmp(name, "gpio", 4) == 0) {
        if (!skipSideEffect()) write_gpio(name, value);
        return 0;
    }
    if (std::strncmp(name, "_KEY", 4) == 0) {
        const Sys id = sysLookup(name, I_WRITE);
        return keypadWrite(id, value);
    }
    if (std::strncmp(name, "LV_Calendar.", 12) == 0) return calendarWrite(name, value);
    // Heap figures are measured, so a write is accepted and dropped instead of creating a
    // container that no read would reach.
    if (isHeapName(name)) return 1;
    if (const int slot = sessionSlot(name); slot >= 0) {
        if (!skipSideEffect()) safe_strncpy(arySessionCo[slot], value, kValueSize);
        return 1;
    }
    if (std::strncmp(name, "LV_CDS_", 7) == 0) {
        // Outside this mode the prefix has no special meaning and the value goes into the table.
        if (Pevrix.codesysMode != 2) return 0;
        *result = Korvid_writeVal(name, value, 256);
        return 1;
    }
    const Sys id = sysLookup(name, I_WRITE);
    if (id == S_NONE) return 0;
    const bool skip = skipSideEffect();
    switch (id) {
    // These writes are acknowledged without effect, so a page that writes them gets no error and
    // no table entry appears.
    case S_CO_INITIALISED:
    case S_APP_OEM_VER:
    case S_BROWSER_TYPE:
    case S_APP_FULL:
    case S_IS_APP:
    case S_SYSTEM_TICKS:
    case S_HOW_MANY:
        return 1;
    case S_POLL_SUBST:
        if (!skip) Pevrix.pollTimeSubstitute = readNumber(value);
        return 1;
    case S_MSGBOX_CO:
        if (!skip) safe_strncpy(MessageBoxCO, value, sizeof MessageBoxCO);
        return 1;
    case S_MBOX_MESSAGE:
        if (!skip) safe_strncpy(LV_MBox_message, value, sizeof LV_MBox_message);
        return 1;
    // This one is set even while loading, unlike the message text above; the two LV_UpdateAfter
    // names below behave the same way.
    case S_MBOX_VISIBLE: LV_MBox_visible = readNumber(value); return 1;
    case S_MBOX_ACTION:
        // CLOSE is the sole command. The text and the visible flag are cleared even when no dialog
        // box is open.
        if (!skip && std::strcmp(value, "CLOSE") == 0) {
            LV_MBox_message[0] = '\0';
            LV_MBox_visible = 0;
            if (VM_isDialogBoxOpened() != 0) VM_closeMBox();
        }
        return 1;
    case S_MSGBOX_EVENT:
        if (!skip && std::strcmp(value, "CLOSE") == 0) {
            clearMessageNr();
            VM_closeMsgBoxView();
        }
        return 1;
    case S_CLEAR_FILE_CACHE: {
        if (skip) return 1;
        const int32_t bits = readNumber(value);
        // The value is a set of bits: 5 clears the file cache and schedules a reload with argument
        // 0. 0 changes nothing, including the selection flag.
        if (bits != 0) {
            Pevrix.show_selection = 0;
            if ((bits & 1) != 0) LV_clearFileCache();
            if ((bits & 2) != 0) clearCachedBltImages();
            if ((bits & 4) != 0) VM_scheduleReloadCurrentVAD(0);
            if ((bits & 8) != 0) VM_scheduleReloadCurrentVAD(1);
        }
        return 0;
    }
    case S_BACKLIGHT:
        if (!skip) {
            g_backlight = readNumber(value);
            HWL_setBacklight(&g_backlight);
        }
        return 1;
    case S_BRIGHTNESS:
        if (!skip) {
            g_brightness = readNumber(value);
            HWL_setBrightness(&g_brightness);
        }
        return 1;
    case S_MODAL:
        if (!skip) OB_setModalForegroundVad(static_cast<uint32_t>(readNumber(value)));
        // Stored as well, although reads are answered by OB_isModalForegroundVad.
        return 0;
    case S_AUTOINCR:
        if (!skip) CO_AutoIncrCnt = static_cast<uint32_t>(readNumber(value));
        return 1;
    case S_INACTIVITY:
        if (!skip) setInactivitySeconds(readNumber(value));
        return 1;
    case S_INACTIVITY_MIN:
        // Widened before multiplying, since a large minute count times 60 does not fit 32 bits.
        if (!skip) setInactivitySeconds(static_cast<int64_t>(readNumber(value)) * 60);
        return 1;
    case S_RUNNING_TIME:
        // Holds until the next CO_counterRefresh, which computes the running time anew from ltRef.
        if (!skip) CO_RunningTime = static_cast<uint32_t>(readNumber(value));
        return 1;
    case S_FULL_REDRAW:
        if (!skip) {
            Pevrix.full_redraw = readNumber(value);
            if (Pevrix.full_redraw != 0) scheduleFullRedraw();
        }
        return 1;
    case S_REQ_REDRAW:
        if (!skip) scheduleRedraw(readNumber(value));
        return 1;
    case S_LANGUAGE: {
        if (skip) return 1;
        const Container *current = CO_lookup("@LANGUAGE");
        // Selecting the language already in use ends here, which spares parsing the language file
        // again.
        if (current != nullptr && std::strcmp(current->value, value) == 0) return 1;
        // The LV_PERCO_ copy marks the persistent values as modified, which the plain @LANGUAGE
        // container does not.
        if (Pevrix.codesysMode == 2) HT_directWriteContainer("LV_PERCO_19", value);
        *result = HT_directWriteContainer("@LANGUAGE", value);
        // Comes after the store, so @LANGUAGE already names the new language while its texts are
        // loaded.
        LR_parseCsvFile(value);
        return 1;
    }
    case S_UPDATE_PPO: LV_UpdateAfterPpoWrite = readNumber(value); return 1;
    case S_UPDATE_CO: LV_UpdateAfterCoWrite = readNumber(value); return 1;
    case S_INACT_TO:
        if (!skip) Pevrix.inactivity_to_sec = readNumber(value);
        return 1;
    case S_INACT_PTS:
        if (!skip) Pevrix.inactivity_pts_ms = readNumber(value);
        return 1;
    case S_TMZ_EN:
        // While loading, the value is taken only if Pevrix.tmz_en is 0; otherwise the present
        // g_tmz_en stays.
        if (!(skip && Pevrix.tmz_en != 0)) g_tmz_en = readNumber(value);
        return 1;
    case S_PM_AM:
        if (!skip) Pevrix.dateTimeFormat = readNumber(value);
        return 1;
    case S_FOCUS:
        // The flag is raised around the selection, so an LV_FOCUS write made from inside
        // MH_selectObject cannot start a second one.
        if (!skip && g_focusSelectionRunning == 0) {
            g_focusSelectionRunning = 1;
            MH_selectObject(readNumber(value), 1);
            g_focusSelectionRunning = 0;
        }
        return 1;
    case S_PPO_ERRORS:
        if (!skip) Pevrix.ppoCgiErrorCount = readNumber(value);
        return 1;
    case S_DEBUG_BOX:
        if (!skip) g_debugBoxLevel = readNumber(value);
        return 1;
    case S_START_PROCESS:
        if (!skip) SYS_StartProcess(value);
        return 1;
    case S_SEND_FKEY:
        // Key names send their event and are then stored by the caller, as are the two character
        // names below.
        if (!skip) SetKeyEvent(3, value);
        return 0;
    case S_SEND_CHAR:
        if (!skip) SetPressedKey(3, static_cast<unsigned char>(value[0]));
        return 0;
    case S_SEND_CHAR_CODE:
        if (!skip) SetPressedKey(3, readNumber(value));
        return 0;
    default: return 0; // read-only names without a write row are stored
    }
}

} // namespace

// --- Entries --------------------------------------------------------------------------------------

void CO_setSecretWrite(int flag) { g_secretWrite = flag; }

int CO_isSecretName(const char *name) {
    if (name == nullptr) return 0;
    for (const char *secret : {"$BS32_tmpChgLvlPwd", "$BS32_tmpChgPwdOldPwd", "$BS32_tmpChgPwdNewPwd",
                               "$BS32_tmpChgPwdNewPwd2"})
        if (std::strcmp(name, secret) == 0) return 1;
    // A prefix test over 16 characters without regard to case, so "CurrentPasswords2" counts as
    // secret too, whereas the names above must match exactly.
    return strncasecmp(name, "currentpasswords", 16) == 0 ? 1 : 0;
}

// The normal entry for writes. A null name fails and a null value is written as an empty text.
int HT_writeContainer(const char *name, const char *value) {
    if (name == nullptr) return 0;
    if (value == nullptr) value = "";
    if ((debug_flags & 256u) != 0) {
        log_append(0, " Write CO %s", name);
        const bool secret = g_secretWrite != 0 || CO_isSecretName(name) != 0 ||
                            (keypadSecret() && (std::strcmp(name, "_KEYPAD") == 0 || std::strcmp(name, "_KEYEVENT") == 0));
        log_append(0, "=\"%s\"\n", secret ? "****" : value);
    }
    // Handled before the initialisation check, so the URL can be set before the first reset.
    if (std::strcmp(name, "@CURRENT_URL") == 0) {
        if (!skipSideEffect()) safe_strncpy(g_url_cache, value, sizeof g_url_cache);
        return 1;
    }
    if (CO_isInitialized == 0) {
        std::printf("Write on Container \"%s\" but the heap is not initialized!\n", name);
        std::fflush(stdout);
        return 0;
    }
    int result = 1;
    // Nonzero means sysWrite has finished the write and result is the answer. On 0 the value still
    // goes to the table, even if a side effect has already happened.
    if (sysWrite(name, value, &result) != 0) return result;
    return HT_directWriteContainer(name, value);
}

// Copies the value into buffer, for which the caller provides kValueSize (256) bytes.
int HT_readContainer(const char *name, char *buffer) {
    if (buffer == nullptr) return 0;
    // Emptied before the other checks, so a failed read leaves an empty text and not old content.
    buffer[0] = '\0';
    if (name == nullptr) return 0;
    if (CO_isInitialized == 0) {
        std::printf("Read on Container but the heap is not initialized yet!");
        std::fflush(stdout);
        return 0;
    }
    if (const char *text = sysRead(name, false); text != nullptr) {
        safe_strncpy(buffer, text, kValueSize);
        return 1;
    }
    Container *c = CO_lookup(name);
    // Reading an unknown name creates it with an empty value and counts as success, so later
    // writes and triggers find a container.
    if (c == nullptr) return addContainer(name, "") != nullptr ? 1 : 0;
    safe_strncpy(buffer, formatted(c), kValueSize);
    return 1;
}

// Unlike HT_readContainer this does not create a missing name but returns null. The result may lie
// in g_sVal or in the container itself, so it is good only until the next read or write.
const char *CO_readValPtr(const char *name) {
    if (name == nullptr) return nullptr;
    if (CO_isInitialized == 0 && std::strcmp(name, "@CURRENT_URL") != 0) return nullptr;
    if (const char *text = sysRead(name, true); text != nullptr) return text;
    Container *c = CO_lookup(name);
    return c != nullptr ? formatted(c) : nullptr;
}

// Stores in the table without looking at system names. The handlers use it to store under their
// own name, which through HT_writeContainer would come back to them.
int HT_directWriteContainer(const char *name, const char *value) {
    if (name == nullptr) return 0;
    if (value == nullptr) value = "";
    Container *c = CO_lookup(name);
    const bool persistent = std::strncmp(name, "LV_PERCO_", 9) == 0;
    if (c == nullptr) {
        if (addContainer(name, value) == nullptr) return 0;
        // A new persistent name has to be saved, except while loading.
        if (persistent && isITQloading == 0) PCO_setModified();
        return 1;
    }
    // A value that already exists wins over the one being loaded; without this, loading a page
    // would overwrite persistent values.
    if (persistent && isITQloading != 0) return 1;
    // Runs before the copy, so the trigger sees the old text in the container and the new one as
    // its argument.
    if (c->trigger != nullptr) c->trigger(c, value);
    // Compares just what fits. With capacity 10 and "123456789" stored, writing "1234567890" is no
    // change and does not mark the persistent values as modified.
    const bool changed = std::strncmp(c->value, value, c->capacity - 1) != 0;
    safe_strncpy(c->value, value, static_cast<int>(c->capacity > INT_MAX ? INT_MAX : c->capacity));
    if (persistent && changed) PCO_setModified();
    return 1;
}

int AddContainer(const char *name, const char *value) {
    if (name == nullptr) return 0;
    return addContainer(name, value != nullptr ? value : "") != nullptr ? 1 : 0;
}

Container *CO_lookup(const char *name) {
    // A missing table or null name is simply not found, so callers need no check of their own.
    if (pHTCO == nullptr || name == nullptr) return nullptr;
    return static_cast<Container *>(HSH_lookup(pHTCO, name));
}

void CO_format(Container *container) {
    if (container == nullptr || container->tcrFormat == nullptr) return;
    char text[kValueSize];
    safe_strncpy(text, container->value, sizeof text);
    // Formatting works on a copy of at most 256 bytes, and a nonzero result replaces the
    // container's own text. After a read the container therefore holds the formatted value.
    if (TCR_formatString(container->tcrFormat, text) != 0)
        safe_strncpy(container->value, text,
                     static_cast<int>(container->capacity > INT_MAX ? INT_MAX : container->capacity));
}

void CO_setTcrFormat(const char *name, const char *formatWord, const char *parameterText, int flags) {
    Container *c = CO_lookup(name);
    if (c == nullptr) return;
    // Both settings are cleared first, so a call with flags 0 removes them.
    c->tcrFormat = nullptr;
    c->parameterText = nullptr;
    if ((flags & 1) != 0 && formatWord != nullptr) {
        // "dec.0" to "dec.6" are mapped to the matching "flt2dec." word: "dec.2" becomes
        // "flt2dec.2". "dec.7" matches neither branch and leaves the container unformatted. The
        // prefix test has to come first, as it ensures that the character at index 4 can be read.
        if (prefixicmp("dec.", formatWord) != 0 && formatWord[4] >= '0' && formatWord[4] <= '6' &&
            formatWord[5] == '\0') {
            static const char *const kFlt[] = {"flt2dec.0", "flt2dec.1", "flt2dec.2", "flt2dec.3",
                                               "flt2dec.4", "flt2dec.5", "flt2dec.6"};
            c->tcrFormat = kFlt[formatWord[4] - '0'];
        } else if (prefixcmp("flt2dec.", formatWord) != 0) {
            // The pointer is kept, not the text, so the caller's word has to live as long as the
            // container uses it. The same goes for parameterText below.
            c->tcrFormat = formatWord;
        }
    }
    if ((flags & 8) != 0) c->parameterText = parameterText;
}

const char *CO_getUnit(const char *name) {
    // Shared by all calls: the next CO_getUnit overwrites the unit returned before.
    static char unit[kValueSize];
    const Container *c = CO_lookup(name);
    if (c == nullptr || c->parameterText == nullptr) return nullptr;
    const char *s = c->parameterText;
    // Skips three fields to reach the fourth: "a;b;c;kW;d" gives "kW". With fewer than three
    // semicolons there is no unit and the result is null; an empty fourth field gives an empty
    // text.
    for (int i = 0; i < 3; ++i) {
        s = std::strchr(s, ';');
        if (s == nullptr) return nullptr;
        ++s;
    }
    const char *end = std::strchr(s, ';');
    const size_t length = end != nullptr ? static_cast<size_t>(end - s) : std::strlen(s);
    const size_t n = length < sizeof unit - 1 ? length : sizeof unit - 1;
    std::memcpy(unit, s, n);
    unit[n] = '\0';
    return unit;
}

uint32_t CO_getSourceSize(const char *name) {
    const Container *c = CO_lookup(name);
    // A name without a container reports the default size of 256, even where capacityOf would
    // choose another.
    return c != nullptr ? c->capacity : kValueSize;
}

int HT_copyContainer(const char *destination, const char *source) {
    // Takes the stored text directly from the table, so a source answered by sysRead is not
    // resolved here, and no format is applied.
    const Container *c = CO_lookup(source);
    if (c == nullptr) return 0;
    // The local copy keeps the value intact while the destination is written, even if both names
    // are the same or the write's trigger changes the source.
    char value[MESSAGE_BOX_SIZE];
    safe_strncpy(value, c->value, sizeof value);
    return HT_directWriteContainer(destination, value);
}

void CO_setTriggerOnWrite(const char *name, CO_WriteTrigger trigger, uint32_t argument) {
    Container *c = CO_lookup(name);
    if (c == nullptr) return;
    // A null trigger turns the call off again, as HT_directWriteContainer tests the pointer. The
    // container has to exist already.
    c->trigger = trigger;
    c->triggerArgument = argument;
}

// Walks the table slots from *cursor, so matches come in slot order, not in the order they were
// added. Start with a cursor of 0.
Container *CO_getNextContainerWith(const char *prefix, uint32_t *cursor) {
    if (cursor == nullptr) return nullptr;
    if (pHTCO != nullptr && prefix != nullptr) {
        for (uint32_t i = *cursor; i < pHTCO->slotCount; ++i) {
            const HshSlot &slot = pHTCO->slots[i];
            // prefixcmp gives nonzero for a match, the reverse of strcmp.
            if (slot.used != 0 && slot.key != nullptr && prefixcmp(prefix, slot.key) != 0) {
                *cursor = i + 1 < pHTCO->slotCount ? i + 1 : 0;
                return static_cast<Container *>(slot.value);
            }
        }
    }
    *cursor = 0;
    return nullptr;
}

void HT_resetContainers(void) {
    // Forgets the table without freeing it; its blocks belong to heap 2. Container pointers from
    // before no longer refer to anything a lookup can find.
    pHTCO = nullptr;
    CO_InactivityCounter = 0;
    CO_InactivityCounterMin = 0;
    CO_AutoIncrCnt = 0;
    isKeyPadShiftActive = 0;
    keypadFocus = 0;
    LV_UpdateAfterPpoWrite = 0;
    LV_UpdateAfterCoWrite = 0;
    g_sVal[0] = '\0';
    // Has to precede the loading below, since HT_writeContainer refuses values until this is set.
    CO_isInitialized = 1;
    Pevrix.pollTimeSubstitute = 0;
    keypadCoord[0] = keypadCoord[1] = 0;
    OB_setModalForegroundVad(0);
    TF_ResetMessageOnEnterHit();
    clearMessageNr();
    MessageBoxCO[0] = '\0';
    LV_MBox_message[0] = '\0';
    LV_MBox_visible = 0;
    // Comes last, when the old table is gone and the state is cleared, so that the loaded values
    // go into the new table.
    PCO_loadPersistentCO();
}

// --- Counters ----------------------------------------------------------------------------------------

void CO_counterRefresh(void) {
    const int64_t now = static_cast<int64_t>(SYS_getMonotonicMs());
    if (lto.set) {
        CO_InactivityCounter = saturateU32((now - lto.ms) / 1000);
    } else {
        // The first call after a reset of the mark starts the measurement at 0.
        lto = {true, now};
        CO_InactivityCounter = 0;
    }
    uint32_t running = 0;
    if (ltRef.set)
        running = saturateU32((now - ltRef.ms) / 1000);
    else
        ltRef = {true, now};
    if (!ltRefSec.set) {
        ltRefSec = {true, now};
    } else if (now - ltRefSec.ms >= 1000) {
        // Set to the present time, not advanced by 1000, so a gap of 3.4 seconds counts as one
        // step and is not caught up.
        ltRefSec.ms = now;
        CO_InactivityCounterMin = CO_InactivityCounter / 60;
        if (g_warn_btn_param > 0) ++MsgBoxCounter;
        // Once inactivity exceeds the limit, the poll time is replaced by the configured one. With
        // a limit of 60 this starts at 61 seconds and repeats on each step until
        // CO_ResetInactivityCounter writes 0.
        if (Pevrix.inactivity_to_sec > 0 && Pevrix.inactivity_pts_ms > 0 &&
            CO_InactivityCounter > static_cast<uint32_t>(Pevrix.inactivity_to_sec)) {
            char text[16];
            std::snprintf(text, sizeof text, "%d", Pevrix.inactivity_pts_ms);
            // Goes through the normal write, so it is swallowed while loading.
            HT_writeContainer("LV_PollTimeSubstitute", text);
        }
    }
    CO_RunningTime = running;
    // Counts refreshes, not time; the blink value therefore changes at the pace of the calls.
    ++CO_AutoIncrCnt;
}

void CO_ResetInactivityCounter(void) {
    // Cleared instead of set to the current time; the next CO_counterRefresh places the mark, and
    // inactivity counts from there.
    lto = {};
    CO_InactivityCounter = 0;
    CO_InactivityCounterMin = 0;
    // Ends the substitute poll time that CO_counterRefresh sets, under the same two conditions.
    if (Pevrix.inactivity_to_sec > 0 && Pevrix.inactivity_pts_ms > 0) HT_writeContainer("LV_PollTimeSubstitute", "0");
}

// The next refresh only places the mark again, so the once-a-second work waits at least a full
// second after a view change.
void CO_onViewJump(void) { ltRefSec = {}; }

uint32_t getRunningTimeSec(void) { return CO_RunningTime; }

// Finishes what keypadClose started: returns the focus to the edit field and settles its pending
// Enter message. With keypadFocus 0 it does nothing.
void CO_setFocusOnEditFieldAfterKeypadClosed(void) {
    if (keypadFocus != 0 && Pevrix.show_selection != 0) {
        const Container *focus = CO_lookup("_KEYPAD_TF_FOCUS");
        // A missing container reads as object 0.
        selectObject(readNumber(focus != nullptr ? focus->value : ""));
        if (keypadFocus == 2) MH_onSavedEditField();
    }
    // Independent of the selection above: after an accepted text the message is sent, after a
    // rejected one it is discarded, even when no selection is shown.
    if (keypadFocus == 2)
        TF_SendMessageOnEnterHit();
    else if (keypadFocus == 1)
        TF_ResetMessageOnEnterHit();
    // Cleared so that a second call for the same closing has no effect.
    keypadFocus = 0;
}

void CO_setITQloading(int flag) { isITQloading = static_cast<uint32_t>(flag); }
int CO_isITQloading(void) { return static_cast<int>(isITQloading); }
int CO_checkIfITQ(void) { return static_cast<int>(isITQloading); }

int firstDayInMonth(int year, int month) {
    struct tm t = {};
    t.tm_year = year - 1900;
    t.tm_mon = month;
    t.tm_mday = 1;
    const int64_t days = static_cast<int64_t>(mk_gmtime(&t)) / 86400;
    // Day 0, 1 January 1970, was a Thursday, hence the 4, with Sunday as 0. For February 1970 days
    // is 31, and 35 % 7 gives 0, a Sunday. Adding 7 keeps the result in 0..6 for dates before
    // 1970.
    return static_cast<int>(((days + 4) % 7 + 7) % 7);
}

const char *getAppName(void) { return LV_APP_NAME; }
const char *getAppVersion(void) { return LV_APP_VERSION; }
