// The HTTP client towards other servers: names, values and CGI calls.
#pragma once

#include <cstdint>
#include <string>

#include "editor/base/srvr_relay.h" // g_http, g_connect_err

// "host[:port]" into "a.b.c.d" (":port" behind it when not 80), at most
// size bytes; 1 when resolved.
int SRV_host2ip(const char *name, char *out, int size);
// Relay kinds: the value CGIs of a server of this system's kind, and CGI
// calls of any path.
enum RelayKind {
    RELAY_READVAL = 0,
    RELAY_WRITEVAL = 1,
    RELAY_READFILE = 2,
    RELAY_ORDER = 3,
    RELAY_TREND = 7,
    RELAY_CGI = 8,
    RELAY_CGI_POST = 9,
    RELAY_ORDER_POST = 14,
    RELAY_TIMESTAMP = 15,
    RELAY_SRVINFO = 16,
};
// One request to the server host ("host[:port]", null: the remote server):
// the answer's body goes to buffer (at most size - 1 characters; kind 8
// leaves it empty). 1 for a status 200 or a redirect; 0 otherwise, with the
// failure's message in the buffer. RelayURL waits for the relay's token,
// RelayURL_synch is for callers that hold it.
int RelayURL(const char *host, int kind, const char *name, char *buffer, int size);
int RelayURL_synch(const char *host, int kind, const char *name, char *buffer, int size);
// The body of the relay's last answer where it was received (null: none),
// NUL-terminated; its length counts NUL bytes within.
char *SRVR_getPointerToLastData(void);
int SRVR_getLengthOfLastData(void);
// The text encoded as a query part, whatever the page's special-character
// switch says: '+', blanks, '%', '&', '=', CR and LF cannot pass as they are.
std::string SRVR_encodeQueryPart(const char *text);
// Closes the relay's kept connection.
void SRVR_closeRelay(void);

// The longest order request text (100..2800).
extern int32_t cgiOrderListMaxSize;
// The parts of the last order.
extern int32_t g_counter;
void SP_loadHtmlParameters(char *buffer);

int SRVR_ReadVal(const char *host, const char *name, char *buffer, int size);
int SRVR_WriteVal(const char *host, const char *name, char *value, int size);
int SRVR_CgiCall(const char *host, const char *method, char *text, int size);
int SRV_httpRequest(const char *method, const char *url);
// Opens a file of the remote file server: mode "ru" a socket stream (4096,
// 4097); another 'r' mode fetches it into the RAM disk (the cache rules of
// the fetch) and answers a remote-file slot 1..9 over the copy; -1 on
// failure or while the remote file server is off.
int SRVR_fileOpen(const char *name, const char *mode);
// Frees the slot: remove deletes the copy, keep keeps it; with neither, the
// copy stays while vad_cache is on and it is a ".vad" file (in CODESYS page
// mode also ".csv", ".xml", ".zip"), else it is deleted.
int SRVR_fileClose(int slot, int keep, int remove);
// Posts a local disk file to the remote server's document base under the
// remote name (or the path's file name); only the part after the last '/'
// or '\' is used. 1 when answered with status 200.
int SRVR_uploadFileByPath(const char *localPath, const char *remoteName);
// Alarm and trend reads of the remote server (no caller in this system;
// the relay has no alarm request, so the alarm reads fail): 1/0 for
// readAlarm, else 0, -1 for a failed relay or an answer's negative code.
int Korvid_readAlarm(int version, const char *query, char *buffer, int size);
int Korvid_readAlarm2(const char *query, char *buffer, int size);
int Korvid_readTrend(const char *query, char *buffer, int size);
// Sends a file the user chooses to the remote file server.
int SRVR_uploadFile(const char *parameter);
// Logs in to the remote portal for the URL when one is configured.
void check_for_tesk_login(const char *url);

// The batch readers of the PPO list: each stores the values it receives
// with PPO_updateValueFrom; non-zero when the batch succeeded.
struct HC_ClientList;
int SRVR_OrderValue(const char *host, const char *order, char *answer, int size, HC_ClientList *list);
int SRVR_ReadFile(const char *host, const char *file, char *buffer, int size, HC_ClientList *list);
int SRVR_VUZ_readValues(const char *host, HC_ClientList *list);
int CODESYS_readValues(const char *host, HC_ClientList *list);
