// The HTTP-CGI driver (driver type 2): mirrors the values of another server
// of this kind, the peer, into the PPO list and writes values back to it.
// Each cycle of the driver-list manager polls all active PPOs of a driver
// together, by one VUZ request or by the peer's OrderValues and ReadFile
// CGIs; scheduled writes go one at a time to the peer's writeVal CGI. Runs
// on the driver-list manager thread only.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>

struct PPOComDriver;
struct PPOComDriverTypeOps;
struct UVector;
struct VarnPPO;

inline constexpr int HTTPCGI_HOST_SIZE = 40;
inline constexpr int HTTPCGI_CHARSET_SIZE = 24;

// The property block of a type-2 driver (m_DriverPropertiesPtr).
struct HttpCgiDriverProperties {
    char host[HTTPCGI_HOST_SIZE];       // the peer, with ":port" when the port is not 80
    int32_t peerInfoLoaded;             // 1 once the GetSrvInfo probe connected
    int32_t orderRequestCount;          // OrderValues requests of the last sequence
    int32_t vuzVersion;                 // major * 100 + minor; 0: not offered
    int32_t vuz2Version;
    int32_t vuz3Version;
    char charset[HTTPCGI_CHARSET_SIZE]; // only "UTF-8" means UTF-8, else ANSI
};

// The driver's row of the driver list's table.
extern const PPOComDriverTypeOps HTTPCGI_driverOps;

// --- Entry points and hooks ---------------------------------------------------
// Parses the driver line's text from its fourth field on ("B;host;port;
// charset;"): 1, or 0 for a null driver, a null or empty text or a failed
// allocation. Installs the enable and disable hooks.
int httpCgiDriverParseDriverProperties(PPOComDriver *driver, const char *text);
void HTTPCGI_initialise(PPOComDriver *driver);
void HTTPCGI_enableReadWrite(PPOComDriver *driver);
void HTTPCGI_disableReadWrite(PPOComDriver *driver);
// One polling cycle: the result of the last read attempt, or 0 when the
// driver has no active PPO or the PPO list could not be locked.
int httpCgiDriverOrderNUpdateVarnPPOs(PPOComDriver *driver);
// Writes one scheduled write (item and value) to the peer.
int httpCgiDriverWriteVarnPPO(PPOComDriver *driver, VarnPPO *entry);

// --- Helpers of the roads -----------------------------------------------------
// The driver's property block, null for a null driver, another type or no block.
HttpCgiDriverProperties *HTTPCGI_properties(PPOComDriver *driver);
// 1 when the peer's values travel in UTF-8 (charset exactly "UTF-8").
int HTTPCGI_peerIsUtf8(const HttpCgiDriverProperties *properties);
// The item of a PPO's full name (after its first ':'), "" when it has none.
const char *HTTPCGI_itemOf(const char *fullName);
// The first copy of the driver for each non-empty item, keyed by key(item)
// (the item itself when key is null): one look-up per answer line.
std::unordered_map<std::string, VarnPPO *> HTTPCGI_copiesByItem(PPOComDriver *driver, UVector *copies,
                                                                std::string (*key)(const char *item));
// Copies a value of the peer into a copy: converted from ANSI to UTF-8
// unless the peer speaks UTF-8; at most 255 bytes.
void HTTPCGI_setCopyValue(VarnPPO *copy, const char *value, int length, const HttpCgiDriverProperties *properties);

// --- The classic road ---------------------------------------------------------
// OrderValues followed by ReadFile: 1 when both succeeded, else 0.
int Z_PPO_update_OV_RF(PPOComDriver *driver, UVector *copies);
// Orders the copies' items in requests of about 1500 characters; items that
// cannot travel in a request line get "VARN_HTTPCGIUpdateError" instead.
int Z_SRVR_OrderValues(PPOComDriver *driver, UVector *copies);
int Z_SRVR_ReadFileNUpdatePPOList(PPOComDriver *driver, UVector *copies);
// Applies one ReadFile answer ("name=value\n" lines) to the copies.
void Z_PPO_parseValuesString(const char *text, PPOComDriver *driver, UVector *copies);
// 1 when the item can travel unencoded in an OrderValues request line.
int HTTPCGI_isOrderableItem(const char *item);

// --- Writes and the merge -----------------------------------------------------
// One write to the peer's writeVal CGI (at most two attempts); `size` is the
// value buffer's size, `text` is not used.
int Z_SRVR_WriteVal(PPOComDriver *driver, const char *item, const char *value, int size, const char *text);
// Merges the copies' values into the PPO list (the caller holds its lock).
void copyNewPPOValues(UVector *list, UVector *copies, PPOComDriver *driver);
