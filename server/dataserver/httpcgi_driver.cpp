/*
 * Polls a remote HTTP peer for the values behind one driver's PPO entries and sends it single
 * writes. An update copies the driver's active entries under the PPO-list lock, talks to the peer
 * without the lock, and merges the copies back under it. The talk takes either the Z_VUZ road or
 * the classic one, which first orders items in numbered requests and then reads one result per
 * number. Parsing the driver's properties has to come first, since host, charset and peer versions
 * steer both reads and writes. Classic answers share one global buffer, so an answer must be used
 * before the next exchange.
 */
#include "server/dataserver/httpcgi_driver.h"

#include "common/codepage.h"
#include "common/services.h"
#include "common/stringcmp.h"
#include "common/uvector.h"
#include "server/core/VarnWebServ.h"
#include "server/core/dwebserv.h"
#include "server/core/logger.h"
#include "server/dataserver/srvr_relay.h"
#include "server/dataserver/varnDriversListMger.h"
#include "server/dataserver/varnPPOListMger.h"
#include "server/dataserver/z_vuz_clnt.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

// The hooks are filled in by position, so their order has to follow the fields of
// PPOComDriverTypeOps.
const PPOComDriverTypeOps HTTPCGI_driverOps = {httpCgiDriverParseDriverProperties, HTTPCGI_initialise,
                                               httpCgiDriverOrderNUpdateVarnPPOs, httpCgiDriverWriteVarnPPO};

namespace {

constexpr int kMaxTokens = 500;
constexpr int kHostMax = HTTPCGI_HOST_SIZE - 1;
constexpr int kAttempts = 3;
constexpr int kWriteAttempts = 2;
constexpr size_t kOrderSplit = 1500;   // a longer request path is sent and a new one begun
constexpr size_t kOrderPathMax = 2918; // an item is appended only while the path stays this short
constexpr size_t kWritePathMax = 2917;
constexpr int kCountInOrder = 1000;

// The number of the current OrderValues request of a sequence; the driver
// runs on the manager thread only.
int orderValFiles_Counter = 0;

int debugLevel() { return VARN_getDebugLevel(); }

// An integer as "%i" reads it (sign, "0x" hexadecimal, leading 0 octal):
// false when no digit reads.
bool readInt(const std::string &token, long long *out) {
    // Base 0 makes "0x1F" read as 31 and "010" as 8, and text after the digits is ignored. A
    // number too large for long long comes back as the nearest limit, which the callers then clamp
    // or refuse by range.
    const char *text = token.c_str();
    char *end = nullptr;
    errno = 0;
    const long long number = std::strtoll(text, &end, 0);
    if (end == text) return false;
    *out = number;
    return true;
}

bool belongs(const PPOComDriver *driver, const VarnPPO *ppo) {
    return ppo != nullptr && SCADADRVPrefixcmp(driver, ppo->m_FullName) == 1;
}

// One version above zero is enough to choose the Z_VUZ road in the update.
bool hasVuz(const HttpCgiDriverProperties *p) {
    return p->vuzVersion >= 1 || p->vuz2Version > 0 || p->vuz3Version > 0;
}

// Elements go first, then the vector structure, which the update took from SCADA_Alloc. A copy's
// m_ItemPtr points into its own m_FullName and needs no release of its own.
void freeCopies(UVector *copies) {
    V_removeAllElements(copies, SCADA_Free);
    SCADA_Free(copies);
}

// Preconditions of both halves of the classic road.
HttpCgiDriverProperties *classicProperties(PPOComDriver *driver, UVector *copies) {
    // The properties are fetched first because that call also rejects a null driver; only then may
    // m_InstanceName be read.
    HttpCgiDriverProperties *p = HTTPCGI_properties(driver);
    if (p == nullptr || driver->m_InstanceName[0] == '\0' || copies == nullptr || V_size(copies) < 1) return nullptr;
    return p;
}

// One GET of the classic road whose answer lands in the answer buffer: 0
// done, else the number of the failure (1 open, 2 record, 3 send, 4 read).
int classicExchange(const HttpCgiDriverProperties *p, const std::string &path) {
    // The connection is local to this call, so an exchange does not reuse the one before it. On
    // success the answer stays in SCADA_BufferInRlyArray until the next exchange overwrites it.
    // The failure number also indexes the callers' tables of log texts, so the two must keep the
    // same order.
    ZVuzConnection connection(p->host);
    if (connection.index() < 1) return 1;
    RelaySocketHandle *record = connection.record();
    if (record == nullptr) return 2;
    if (SRVR_WriteGetHeader(connection.index(), nullptr, path.c_str(), ZVUZ_EXTRA_HEADERS, ZVUZ_EXTRA_HEADERS_LENGTH,
                            record->bufOut, SRVR_BUFFER_OUT_SIZE, p->host) < 1)
        return 3;
    if (Z_VUZ_readResult(connection.index(), SCADA_BufferInRlyArray, SRVR_BUFFER_IN_SIZE, -1, 0) == 0) return 4;
    return 0;
}

// Sends one OrderValues path; `last` tells which text logs a refusal.
bool sendOrder(const HttpCgiDriverProperties *p, const std::string &path, bool last) {
    static const char *const kFailures[] = {
        nullptr,
        "Z_SRVR_OrderValues() failed to open socket for Ip[%s]!\n",
        "Z_SRVR_OrderValues() failed to get pSocketHandle for Ip[%s]!\n",
        "Z_SRVR_OrderValues() failed to send order request for Ip[%s]!\n",
        "Z_SRVR_OrderValues() failed to read Server's response for Ip[%s]!\n",
    };
    const int failure = classicExchange(p, path);
    if (failure != 0) {
        err_append(0, kFailures[failure], p->host);
        return false;
    }
    // Only the first five characters are compared, so text after "Done." does no harm. Any other
    // answer counts as a refused order and ends the sequence.
    if (std::strncmp(SCADA_BufferInRlyArray, "Done.", 5) != 0) {
        err_append(0,
                   last ? "Z_SRVR_OrderValues(), server respons not OK [%s] !\n"
                        : "orderValues(), server respons not OK [%s] !\n",
                   SCADA_BufferInRlyArray);
        return false;
    }
    return true;
}

// Starts a request path to which items are then appended. Counter 0 with vuz3Version 1 gives
// "/cgi-bin/OrderValues.cgi?_0+dummy+1000", 38 characters long. The number after the underscore is
// the one ReadFile later asks for.
std::string orderPath(const HttpCgiDriverProperties *p, int counter) {
    char path[96];
    std::snprintf(path, sizeof path,
                  p->vuz3Version >= 1 ? "/cgi-bin/OrderValues.cgi?_%d+dummy+%d" : "/cgi-bin/OrderValues.exe?_%d+dummy+%d",
                  counter, kCountInOrder);
    return path;
}

} // namespace

// --- Helpers --------------------------------------------------------------------------

HttpCgiDriverProperties *HTTPCGI_properties(PPOComDriver *driver) {
    // The type check guards the cast: m_DriverPropertiesPtr is untyped, and only a driver of type
    // 2 is taken to hold this structure. The result can still be null, so callers test it.
    if (driver == nullptr || driver->m_DriverType != 2) return nullptr;
    return static_cast<HttpCgiDriverProperties *>(driver->m_DriverPropertiesPtr);
}

// Indexes the copies by item so that an answer line finds its copy without a list scan. A null key
// function means the item text itself is the key. When two copies yield the same key, emplace
// keeps the first. The map borrows the copies and must not outlive their list.
std::unordered_map<std::string, VarnPPO *> HTTPCGI_copiesByItem(PPOComDriver *driver, UVector *copies,
                                                                std::string (*key)(const char *item)) {
    std::unordered_map<std::string, VarnPPO *> byItem;
    byItem.reserve(static_cast<size_t>(V_size(copies)));
    UEnumeration cursor;
    V_elements(copies, &cursor);
    while (ENUM_hasMoreElements(&cursor)) {
        auto *copy = static_cast<VarnPPO *>(ENUM_nextElement(&cursor));
        const char *item = copy != nullptr ? HTTPCGI_itemOf(copy->m_FullName) : "";
        if (belongs(driver, copy) && item[0] != '\0') byItem.emplace(key != nullptr ? key(item) : item, copy);
    }
    return byItem;
}

// The comparison is exact: "utf-8" in lower case counts as not UTF-8 and leads to conversion in
// both directions.
int HTTPCGI_peerIsUtf8(const HttpCgiDriverProperties *properties) {
    return properties != nullptr && std::strcmp(properties->charset, "UTF-8") == 0 ? 1 : 0;
}

// Splits at the first colon, so "PLC1:a:b" gives "a:b". The result points into fullName and lives
// no longer than it does; a name without a colon gives an empty item, which callers skip.
const char *HTTPCGI_itemOf(const char *fullName) {
    if (fullName == nullptr) return "";
    const char *colon = std::strchr(fullName, ':');
    return colon != nullptr ? colon + 1 : "";
}

// The value need not be terminated, since it usually lies in the middle of an answer; length marks
// its end. The text is terminated in a local buffer before any conversion.
void HTTPCGI_setCopyValue(VarnPPO *copy, const char *value, int length, const HttpCgiDriverProperties *properties) {
    if (copy == nullptr || value == nullptr || length < 0) return;
    if (length >= VARN_PPO_TEXT_SIZE) length = VARN_PPO_TEXT_SIZE - 1;
    char text[VARN_PPO_TEXT_SIZE];
    std::memcpy(text, value, static_cast<size_t>(length));
    text[length] = '\0';
    if (HTTPCGI_peerIsUtf8(properties)) {
        safe_strncpy(copy->m_Value, text, VARN_PPO_TEXT_SIZE);
        return;
    }
    // Converted with room for every byte to grow, then cut to 255 bytes on
    // a character boundary: a 255-character ASCII value arrives whole.
    char utf8[3 * VARN_PPO_TEXT_SIZE + 4];
    size_t n = static_cast<size_t>(CP_ansiToUtf8(utf8, text, static_cast<int>(sizeof utf8)));
    if (n > static_cast<size_t>(VARN_PPO_TEXT_SIZE - 1)) {
        // Steps back while the first byte to be cut off is a continuation byte. If a three-byte
        // character starts at index 254, byte 255 is a continuation, n drops to 254 and the whole
        // character is left out instead of a broken piece being kept.
        n = VARN_PPO_TEXT_SIZE - 1;
        while (n > 0 && (static_cast<unsigned char>(utf8[n]) & 0xC0u) == 0x80u) --n;
    }
    std::memcpy(copy->m_Value, utf8, n);
    copy->m_Value[n] = '\0';
}

// Bytes are read as unsigned so that those above 127 pass; as signed characters they would be
// negative and fail the test against 33. An empty item passes too, so callers check for that
// themselves.
int HTTPCGI_isOrderableItem(const char *item) {
    if (item == nullptr) return 0;
    // The peer's OrderValues splits its symbols at these bytes and keeps
    // them raw in its order file; ReadFile URL-decodes what it reads there.
    for (const unsigned char *p = reinterpret_cast<const unsigned char *>(item); *p != 0; ++p)
        if (*p < 33 || *p == 127 || *p == '+' || *p == '?' || *p == '%') return 0;
    return 1;
}

// --- Entry points and hooks ---------------------------------------------------------------

int httpCgiDriverParseDriverProperties(PPOComDriver *driver, const char *text) {
    // The text is "number;host;port;charset": "5;plc;8080;UTF-8" sets m_CfgB to 5, the host to
    // "plc:8080" and the charset to UTF-8. A failed allocation returns before the driver is
    // touched.
    if (driver == nullptr || text == nullptr || text[0] == '\0') return 0;
    auto *p = static_cast<HttpCgiDriverProperties *>(SCADA_Alloc(sizeof(HttpCgiDriverProperties)));
    if (p == nullptr) {
        err_append(0, "httpCgiDriverParseDriverProperties malloc Error: mPropPtr == NULL for [%s]!\n",
                   driver->m_InstanceName);
        return 0;
    }
    std::memset(p, 0, sizeof *p);
    // Stays in force when the text has no fourth field. The zero fill before it leaves the
    // versions and peerInfoLoaded at 0.
    safe_strncpy(p->charset, "ANSI", HTTPCGI_CHARSET_SIZE);

    std::vector<std::string> tokens;
    for (const char *at = text; *at != '\0' && static_cast<int>(tokens.size()) < kMaxTokens;) {
        // A run of semicolons counts as one separator, so an empty field does not hold its place:
        // "5;;plc" yields the tokens "5" and "plc".
        const size_t length = std::strcspn(at, ";");
        if (length > 0) tokens.emplace_back(at, length);
        at += length;
        while (*at == ';') ++at;
    }
    long long number = 0;
    if (!tokens.empty()) {
        // Out-of-range numbers are clamped, so 3000000000 becomes INT_MAX; a token without digits
        // gives 0.
        driver->m_CfgB = readInt(tokens[0], &number)
                             ? static_cast<int32_t>(number > INT_MAX ? INT_MAX : number < INT_MIN ? INT_MIN : number)
                             : 0;
    }
    if (tokens.size() > 1) safe_strncpy(p->host, tokens[1].c_str(), HTTPCGI_HOST_SIZE);
    // Port 80 is the HTTP default and needs no suffix. An unreadable port is passed over silently,
    // while one out of range is logged.
    if (tokens.size() > 2 && readInt(tokens[2], &number) && number != 80) {
        if (number < 1 || number > 65535) {
            err_append(0, "httpCgiDriverParseDriverProperties port out of range 1..65535 for [%s], none used!\n",
                       driver->m_InstanceName);
        } else {
            std::string suffix = ":";
            suffix += std::to_string(number);
            // The suffix goes on whole or not at all, since a cut one would name another port:
            // ":8080" shortened to ":80", for example.
            if (std::strlen(p->host) + suffix.size() < static_cast<size_t>(kHostMax))
                safe_strncat(p->host, suffix.c_str(), HTTPCGI_HOST_SIZE);
        }
    }
    if (tokens.size() > 3) safe_strncpy(p->charset, tokens[3].c_str(), HTTPCGI_CHARSET_SIZE);

    // From here on the driver holds the structure, and the other hooks reach it through
    // HTTPCGI_properties.
    driver->m_DriverPropertiesPtr = p;
    driver->m_enableReadWriteFunc = HTTPCGI_enableReadWrite;
    driver->m_disableReadWriteFunc = HTTPCGI_disableReadWrite;
    return 1;
}

void HTTPCGI_initialise(PPOComDriver *driver) {
    if (driver == nullptr || driver->m_DriverPropertiesPtr == nullptr)
        err_append(0, "HTTPCGI_initialise Error: httpDrv == NULL\n", nullptr);
}

void HTTPCGI_enableReadWrite(PPOComDriver *driver) {
    if (driver != nullptr) log_append(0, "Enable '%s' Read/Write\n", driver->m_InstanceName);
}

void HTTPCGI_disableReadWrite(PPOComDriver *driver) {
    if (driver != nullptr) log_append(0, "Disable '%s' Read/Write\n", driver->m_InstanceName);
}

// Answers the result of the road taken, or 0 when the exchange failed, memory or the list was not
// to be had, or the driver has no active entry. The exits before the merge free the copies as
// well.
int httpCgiDriverOrderNUpdateVarnPPOs(PPOComDriver *driver) {
    auto *copies = static_cast<UVector *>(SCADA_Alloc(sizeof(UVector)));
    if (copies == nullptr) {
        err_append(0, "httpCgiDriverOrderNUpdateVarnPPOs malloc Error: driverPPOsCopyP == NULL !\n", nullptr);
        return 0;
    }
    V_init(copies);
    V_setMemoryFun(copies, SCADA_Alloc, SCADA_Free);
    if (driver == nullptr || driver->m_InstanceName[0] == '\0') {
        freeCopies(copies);
        return 0;
    }

    // The copies are made under the PPO-list lock; the exchange runs without it.
    UVector *list = getNLockMyPPOListMgerPtr();
    if (list == nullptr) {
        freeCopies(copies);
        return 0;
    }
    // Matches are counted before their copy is allocated, so a failed allocation is not mistaken
    // for a driver without active entries.
    int counted = 0;
    UEnumeration cursor;
    V_elements(list, &cursor);
    while (ENUM_hasMoreElements(&cursor)) {
        const auto *ppo = static_cast<const VarnPPO *>(ENUM_nextElement(&cursor));
        if (ppo == nullptr || ppo->m_Inactive != 0 || !belongs(driver, ppo)) continue;
        ++counted;
        auto *copy = static_cast<VarnPPO *>(SCADA_Alloc(sizeof(VarnPPO)));
        if (copy == nullptr) {
            err_append(0, "httpCgiDriverOrderNUpdateVarnPPOs malloc Error: ppoCopyP == NULL !\n", nullptr);
            continue;
        }
        std::memcpy(copy->m_FullName, ppo->m_FullName, sizeof copy->m_FullName);
        copy->m_FullName[VARN_PPO_TEXT_SIZE - 1] = '\0';
        // The item must point into the copy's own name; the list entry may not be touched once the
        // lock is released.
        copy->m_ItemPtr = const_cast<char *>(HTTPCGI_itemOf(copy->m_FullName));
        // Starting from the present value means that an item the peer leaves unanswered is merged
        // back with the value it had here.
        std::memcpy(copy->m_Value, ppo->m_Value, sizeof copy->m_Value);
        copy->m_Value[VARN_PPO_TEXT_SIZE - 1] = '\0';
        copy->m_LastAccessS = ppo->m_LastAccessS;
        copy->m_Inactive = ppo->m_Inactive;
        // A copy the vector did not take has no owner, so it is freed on the spot.
        if (V_addElement(copies, copy) == nullptr) SCADA_Free(copy);
    }
    unLockMyPPOListMgerPtr();
    if (counted == 0) {
        freeCopies(copies);
        return 0;
    }

    HttpCgiDriverProperties *p = HTTPCGI_properties(driver);
    // Runs before the loop because the choice of road below reads the version fields of the
    // properties.
    Z_VUZ_getSrvInfo(p);
    int result = 0;
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        // The road is chosen anew in each attempt. cgidrv_forceilr set to 1 forces the Z_VUZ road
        // even with all versions at 0.
        const bool vuz = app.cgidrv_forceilr == 1 || (p != nullptr && hasVuz(p));
        result = vuz ? Z_VUZ_readValues(driver, copies) : Z_PPO_update_OV_RF(driver, copies);
        // A stop must not wait for two more exchanges with a slow peer.
        if (result != 0 || DWS_checkIfStopIsScheduled() != 0) break;
    }
    // Reached when the attempts are used up or a stop cut them short. The error text is meant for
    // the copies, so it has to be set before the merge carries them into the list.
    if (result == 0) updateVarnPPOsWithValueForDriverPtr_PPOList(ZVUZ_UPDATE_ERROR, driver, copies);

    list = getNLockMyPPOListMgerPtr();
    if (list != nullptr) {
        copyNewPPOValues(list, copies, driver);
        unLockMyPPOListMgerPtr();
    }
    freeCopies(copies);
    return result;
}

// Peer information is loaded on the first write if no update has done so, because the versions
// decide the program name and the separator of the write request.
int httpCgiDriverWriteVarnPPO(PPOComDriver *driver, VarnPPO *entry) {
    if (driver == nullptr || driver->m_DriverType != 2) return 0;
    HttpCgiDriverProperties *p = HTTPCGI_properties(driver);
    if (p != nullptr && p->peerInfoLoaded == 0) Z_VUZ_getSrvInfo(p);
    if (entry == nullptr) return 0;
    return Z_SRVR_WriteVal(driver, HTTPCGI_itemOf(entry->m_FullName), entry->m_Value, VARN_PPO_TEXT_SIZE, "");
}

// --- The merge --------------------------------------------------------------------------------

void copyNewPPOValues(UVector *list, UVector *copies, PPOComDriver *driver) {
    if (driver == nullptr || driver->m_InstanceName[0] == '\0' || list == nullptr || copies == nullptr ||
        V_size(list) < 1 || V_size(copies) < 1)
        return;
    // Both lists are in name order: one forward pass.
    UEnumeration ppos;
    UEnumeration made;
    V_elements(list, &ppos);
    V_elements(copies, &made);
    while (ENUM_hasMoreElements(&ppos)) {
        auto *ppo = static_cast<VarnPPO *>(ENUM_nextElement(&ppos));
        if (ppo == nullptr || ppo->m_Inactive != 0 || !belongs(driver, ppo)) continue;
        // The cursor over the copies keeps its place from one entry to the next. With copies a, b,
        // c and b gone inactive meanwhile, entry c passes over copy b and takes the value of copy
        // c. Comparing items alone is enough, as both sides belong to the same driver.
        while (ENUM_hasMoreElements(&made)) {
            const auto *copy = static_cast<const VarnPPO *>(ENUM_nextElement(&made));
            if (copy == nullptr || std::strcmp(HTTPCGI_itemOf(copy->m_FullName), HTTPCGI_itemOf(ppo->m_FullName)) != 0)
                continue;
            safe_strncpy(ppo->m_Value, copy->m_Value, VARN_PPO_TEXT_SIZE);
            break;
        }
    }
}

// --- The classic road --------------------------------------------------------------------------

int Z_PPO_update_OV_RF(PPOComDriver *driver, UVector *copies) {
    if (Z_SRVR_OrderValues(driver, copies) == 0) {
        if (debugLevel() != 0 && driver != nullptr)
            err_append(0, "OrderValues for Driver [%s] Failed !\n ", driver->m_InstanceName);
        return 0;
    }
    // Reads back what the order step just requested, using the request count it left in the
    // properties. The driver is known to be non-null here, since ordering fails for a null one.
    if (Z_SRVR_ReadFileNUpdatePPOList(driver, copies) == 0) {
        if (debugLevel() != 0)
            err_append(0, "Z_SRVR_ReadFileNUpdatePPOList for Driver [%s] Failed !\n ", driver->m_InstanceName);
        return 0;
    }
    return 1;
}

// Spreads the items over requests numbered from 0 and leaves their number in orderRequestCount,
// which tells the read step how many results to fetch. One refused request ends the whole order
// with 0.
int Z_SRVR_OrderValues(PPOComDriver *driver, UVector *copies) {
    HttpCgiDriverProperties *p = classicProperties(driver, copies);
    if (p == nullptr) return 0;
    p->orderRequestCount = 0;
    orderValFiles_Counter = 0;
    std::string path = orderPath(p, orderValFiles_Counter);
    UEnumeration cursor;
    V_elements(copies, &cursor);
    while (ENUM_hasMoreElements(&cursor)) {
        auto *copy = static_cast<VarnPPO *>(ENUM_nextElement(&cursor));
        if (!belongs(driver, copy)) continue;
        const char *item = HTTPCGI_itemOf(copy->m_FullName);
        if (item[0] == '\0') continue;
        // An item that would break the request line or the peer's symbol
        // split is never ordered.
        if (HTTPCGI_isOrderableItem(item) == 0) {
            // The item is left out of the request, so this text is what the merge shows for it.
            safe_strncpy(copy->m_Value, ZVUZ_UPDATE_ERROR, VARN_PPO_TEXT_SIZE);
            continue;
        }
        const size_t length = std::strlen(item);
        // The joining '+' is not counted. A path of 1480 with an item of 20 makes exactly 1500 and
        // still grows, to 1501; at 1490 the sum is 1510, so the path is sent and the item opens
        // the next request.
        if (path.size() + length > kOrderSplit) {
            if (!sendOrder(p, path, false)) return 0;
            ++orderValFiles_Counter;
            p->orderRequestCount = orderValFiles_Counter;
            path = orderPath(p, orderValFiles_Counter);
        }
        if (path.size() + length <= kOrderPathMax) {
            path += '+';
            path += item;
        }
    }
    // The last path is still unsent when the loop ends. It goes out even if no item was appended,
    // and the count is raised first to include it.
    ++orderValFiles_Counter;
    p->orderRequestCount = orderValFiles_Counter;
    return sendOrder(p, path, true) ? 1 : 0;
}

int Z_SRVR_ReadFileNUpdatePPOList(PPOComDriver *driver, UVector *copies) {
    static const char *const kFailures[] = {
        nullptr,
        "Z_SRVR_ReadFileNUpdatePPOList() failed to open socket for Ip[%s]!\n",
        "Z_SRVR_ReadFileNUpdatePPOList() failed to get pSocketHandle for Ip[%s]!\n",
        "Z_SRVR_ReadFileNUpdatePPOList() failed to send order request for Ip[%s]!\n",
        "Z_SRVR_ReadFileNUpdatePPOList() failed to read Server's response for Ip[%s]!\n",
    };
    HttpCgiDriverProperties *p = classicProperties(driver, copies);
    if (p == nullptr || p->orderRequestCount < 1) return 0;
    // The numbers 0 to orderRequestCount - 1 are the ones the orders were sent under. A failure
    // midway answers 0 although earlier results are already in the copies; the update then tries
    // again from the order step.
    for (int k = 0; k < p->orderRequestCount; ++k) {
        char path[64];
        std::snprintf(path, sizeof path, p->vuz3Version >= 1 ? "/cgi-bin/ReadFile.cgi?_%d" : "/cgi-bin/ReadFile.exe?_%d",
                      k);
        const int failure = classicExchange(p, path);
        if (failure != 0) {
            err_append(0, kFailures[failure], p->host);
            return 0;
        }
        // Parsed at once, because the next exchange writes over the same buffer.
        Z_PPO_parseValuesString(SCADA_BufferInRlyArray, driver, copies);
    }
    return 1;
}

// Takes lines of the form "item=value" and splits at the first '=', so "Mode=a=b" gives Mode the
// value "a=b". An empty value before a line end is stored as empty. A last line without its line
// feed is dropped, as it may have been cut short.
void Z_PPO_parseValuesString(const char *text, PPOComDriver *driver, UVector *copies) {
    if (text == nullptr || text[0] == '\0' || driver == nullptr || copies == nullptr ||
        driver->m_InstanceName[0] == '\0' || V_size(copies) < 1)
        return;
    const HttpCgiDriverProperties *p = HTTPCGI_properties(driver);
    const std::unordered_map<std::string, VarnPPO *> byItem = HTTPCGI_copiesByItem(driver, copies, nullptr);
    const char *line = text;
    for (;;) {
        const char *equals = std::strchr(line, '=');
        if (equals == nullptr || equals[1] == '\0') return;
        const char *end = std::strchr(equals, '\n');
        if (end == nullptr) return;
        const size_t nameLength = static_cast<size_t>(equals - line);
        const size_t valueLength = static_cast<size_t>(end - (equals + 1));
        // An overlong name or value is skipped whole, not shortened, and the copy keeps what it
        // had.
        if (nameLength < static_cast<size_t>(VARN_PPO_TEXT_SIZE) && valueLength < static_cast<size_t>(VARN_PPO_TEXT_SIZE)) {
            const auto hit = byItem.find(std::string(line, nameLength));
            if (hit != byItem.end()) HTTPCGI_setCopyValue(hit->second, equals + 1, static_cast<int>(valueLength), p);
        }
        line = end + 1;
    }
}

// --- Writes ----------------------------------------------------------------------------------------

int Z_SRVR_WriteVal(PPOComDriver *driver, const char *item, const char *value, int size, const char *) {
    // Answers 0 only when an attempt got as far as sending or reading the answer, failed there,
    // and no later one succeeded. A write that is not sent at all, such as one with null arguments
    // or too long a path, answers 1.
    HttpCgiDriverProperties *p = HTTPCGI_properties(driver);
    if (p == nullptr) return 1;
    if (item == nullptr || value == nullptr) return 1;
    // The scheduled value is UTF-8 (the data server converted it on the way
    // in); the peer's charset alone decides what it gets.
    char converted[VARN_PPO_TEXT_SIZE];
    const int valueSize = size > 0 && size < VARN_PPO_TEXT_SIZE ? size : VARN_PPO_TEXT_SIZE;
    safe_strncpy(converted, value, valueSize);
    if (!HTTPCGI_peerIsUtf8(p)) CP_utf8ToAnsi(converted, converted, valueSize);
    // Both travel URL-encoded (never by the "cgi-bin/" rule): '+', '&', '%',
    // CR and LF reach the peer's writeVal as they are.
    std::vector<char> encodedValue(3 * VARN_PPO_TEXT_SIZE + 1);
    // Encoding happens in place, so the buffer already has room for three characters ("%XX") per
    // byte.
    safe_strncpy(encodedValue.data(), converted, static_cast<int>(encodedValue.size()));
    std::vector<char> encodedItem(3 * std::strlen(item) + 1);
    safe_strncpy(encodedItem.data(), item, static_cast<int>(encodedItem.size()));
    if (URL_encode(encodedValue.data(), encodedValue.size()) == nullptr ||
        URL_encode(encodedItem.data(), encodedItem.size()) == nullptr)
        return 1;
    std::string path = p->vuz3Version >= 1 ? "/cgi-bin/writeVal.cgi?" : "/cgi-bin/writeVal.exe?";
    path += encodedItem.data();
    // The separator depends on the peer: item Speed with value 12 becomes "writeVal.cgi?Speed=12"
    // or "writeVal.exe?Speed+12". This is why both parts are encoded before they are joined.
    path += p->vuz3Version >= 1 ? '=' : '+';
    path += encodedValue.data();
    if (path.size() > kWritePathMax) return 1;

    int result = 1;
    for (int attempt = 0; attempt < kWriteAttempts; ++attempt) {
        // A fresh connection for each attempt, so the second does not depend on the state the
        // first left behind.
        ZVuzConnection connection(p->host);
        if (connection.index() < 1) return result;
        RelaySocketHandle *record = connection.record(false);
        if (record == nullptr) return result;
        if (SRVR_WriteGetHeader(connection.index(), nullptr, path.c_str(), ZVUZ_EXTRA_HEADERS,
                                ZVUZ_EXTRA_HEADERS_LENGTH, record->bufOut, SRVR_BUFFER_OUT_SIZE, p->host) >= 1 &&
            Z_VUZ_readResult(connection.index(), nullptr, 0, -1, 2) == 1)
            return 1;
        // From here on, failing to connect in the next attempt also answers 0, because a write was
        // tried and not confirmed.
        result = 0;
    }
    return result;
}
