// The server's VUZ client: the one-time probe of a peer (GetSrvInfo), the
// VUZ read of all PPOs of an HTTP-CGI driver in one request, the HTTP
// answer reader that the driver and the remote alarm lists share, and the
// client of another server's alarm2 CGI that the remote alarm lists use.
//
// Buffers: the driver's roads answer into the relay buffers
// (SCADA_BufferInRlyArray/SCADA_BufferOutRlyArray) on the driver-list
// manager's thread. The alarm-list client never touches them: it writes its
// requests into an output buffer of its own and streams every answer into
// its RAM-disk file, so the two can run at the same time; the reader's
// header buffer is shared and stays under hZILR_READRESULTMutex.
#pragma once

#include "server/dataserver/srvr_relay.h"

#include <string>

struct PPOComDriver;
struct UVector;
struct VarnPPO;
struct HttpCgiDriverProperties;
struct BACnetAlrLastList;

// Extra header lines of every request of the driver.
inline constexpr char ZVUZ_EXTRA_HEADERS[] = "Cache-Control: no-cache\r\nPragma: no-cache\r\n";
inline constexpr int ZVUZ_EXTRA_HEADERS_LENGTH = 43;
// The RAM-disk file holding the body of the last VUZ read request.
inline constexpr char ZVUZ_REQUEST_FILE[] = "_VUZ_DRVR.req";
// Body bytes that the reader takes at most in modes 1 and 2 (the size of
// the answer buffer of mode 0).
inline constexpr int ZVUZ_MAX_STREAMED_BODY = SRVR_BUFFER_IN_SIZE;
inline constexpr char ZVUZ_UPDATE_ERROR[] = "VARN_HTTPCGIUpdateError";

// --- Answer reader ------------------------------------------------------------
// Reads the answer on connection `index` after a request was sent: 1 read,
// 0 failed (no header, a status other than 200, a Content-Length not
// reached, more than ZVUZ_MAX_STREAMED_BODY body bytes in modes 1 and 2).
// Mode 0: the body into buffer (at most size - 1 bytes and a NUL); mode 1:
// appended to the RAM-disk file ramdiskHan; mode 2: discarded. Works only
// while the server listens (hZILR_READRESULTMutex).
int Z_VUZ_readResult(int index, char *buffer, int size, int ramdiskHan, int mode);
// 1 when hZILR_READRESULTMutex was taken; 0 without the mutex, while the
// server does not listen, or when the lock failed (logged).
int SYNC_ZILR_READRESULT_CRITICAL_ENTER(void);
void SYNC_ZILR_READRESULT_CRITICAL_EXIT(void);

// major * 100 + minor of a text that begins with the major number:
// "1.0" and "1.00" give 100, "2.02.0014" gives 202.
int Z_VUZ_parseVersion(const char *text);

// --- The driver's VUZ road ----------------------------------------------------
// The one-time probe of the peer: 1 when it was made now or before, 0 for
// null properties or when no connection could be made (tried again at the
// next use).
int Z_VUZ_getSrvInfo(HttpCgiDriverProperties *properties);
// Applies the GetSrvInfo answer text to the properties (charset and
// versions); the probe's second half.
void Z_VUZ_applySrvInfo(HttpCgiDriverProperties *properties, const char *answer);
// The VUZ read of all copies: 1 when an answer with status 200 was read
// (its values applied), 0 when the request failed or the answer was not
// read or not 200.
int Z_VUZ_readValues(PPOComDriver *driver, UVector *copies);
// Applies a VUZ answer text (beginning with "<body>") to the copies of the
// driver; n is the number of items asked for. Logs a count that differs.
// Every item is matched by its encoded form (ZVUZ_encodeItem).
void Z_VUZ_applyAnswer(const char *answer, PPOComDriver *driver, UVector *copies, int n);
// Gives value (at most 255 characters) to the first copy of the driver
// whose item equals item; nothing when none does or an argument is null.
void Z_VUZ_updateSCADAValue(UVector *copies, const char *item, const char *value, PPOComDriver *driver);
// An item as it travels in a VUZ body: '&', '<' and '>' as "&amp;", "&lt;"
// and "&gt;" (the entities the peer decodes), so an item can never close
// its own element.
std::string ZVUZ_encodeItem(const char *item);

// --- Shared by the driver's roads ---------------------------------------------
// One exchange with the peer: the connection is opened at construction and
// closed when the scope ends, on every road out.
class ZVuzConnection {
  public:
    explicit ZVuzConnection(const char *host);
    ~ZVuzConnection();
    ZVuzConnection(const ZVuzConnection &) = delete;
    ZVuzConnection &operator=(const ZVuzConnection &) = delete;
    int index() const { return index_; }
    // The record with the driver's relay buffers set (bufIn null when
    // withAnswerBuffer is false); null without a connection.
    RelaySocketHandle *record(bool withAnswerBuffer = true);

  private:
    int index_ = 0;
    int sock_ = -1;
};

// --- Remote alarm lists ---------------------------------------------------------
// The RAM-disk file that holds each answer of the alarm-list client while
// it is parsed; it is closed and deleted on every road out.
inline constexpr char ZVUZ_ALR_RELAY_FILE[] = "alr_relay_temp.txt";
// Item lines of one history page.
inline constexpr int ZVUZ_ALR_PAGE_LINES = 64;

// Asks the other server at list->host for the status of the list named
// after the first ':' of list->ppoName; when its change counter differs from
// remoteEventCounter, loads the items of that list that are still on, page
// by page, into `items` (each SCADA_Alloc'ed) and stores the new counter.
// Any failure (connection, RAM disk, an error code, a missing status or
// header line, a page without item line or marker, more item lines than the
// other server's history holds plus one page) leaves the counter unchanged
// and takes out again what this call appended to `items`. The caller holds
// the alarm service's lock, which keeps the client's buffers and file to
// one user at a time.
void Z_VUZ_loadRemoteBacnetAlr(BACnetAlrLastList *list, UVector *items);
// Asks the other server to acknowledge the items of the list that carry
// this group4: 1 or more when it answered with the line 0, else 0. When
// given, *exchangeFailed tells whether the exchange itself failed
// (connection, send, answer), as opposed to an answer that refused. Same
// lock as the load.
int Z_VUZ_sendAckCmdForRemoteBacnetAlr(BACnetAlrLastList *list, int group4, bool *exchangeFailed = nullptr);
