// The HTTP client towards other servers: names, values and CGI calls.
#pragma once

#include <cstdint>

#include "editor/base/srvr_relay.h" // g_http, g_connect_err

// "host[:port]" into "a.b.c.d" (":port" behind it when not 80), at most
// size bytes; 1 when resolved.
int SRV_host2ip(const char *name, char *out, int size);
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
