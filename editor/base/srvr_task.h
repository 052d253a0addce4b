// The HTTP client towards other servers: names, values and CGI calls.
#pragma once

#include <cstdint>

// "host[:port]" into "a.b.c.d" (":port" behind it when not 80), at most
// size bytes; 1 when resolved.
int SRV_host2ip(const char *name, char *out, int size);
int SRVR_WriteVal(const char *host, const char *name, char *value, int size);
int SRVR_CgiCall(const char *host, const char *method, char *text, int size);
int SRV_httpRequest(const char *method, const char *url);
// The remote-file slots (1..9): open answers a slot or -1.
int SRVR_fileOpen(const char *name, const char *mode);
int SRVR_fileClose(int slot, int keep, int remove);
// The HTTP client's connect error (-10: the name did not resolve).
extern int g_srvConnectError;
// Closes the client's keep-alive connections.
void SRVR_destroy(void);
// Logs in to the remote portal for the URL when one is configured.
void check_for_tesk_login(const char *url);

// The facts of the last HTTP answer.
struct HttpLastResponse {
    int32_t status; // 0 none
    int32_t minorVersion;
    int32_t retryAfter;
    int32_t chunked;
    int32_t keepAlive;
    int32_t refresh;
    int32_t gzip;
    const char *location;  // a redirect's Location or a Refresh's url=, null when none
    const char *challenge; // the authentication line of a 401 or 407
    char server[40];
    int32_t contentLength;
    char acceptRanges;
    void *range; // the caller's, kept by URL_clearHttp
};
extern HttpLastResponse g_http;
void URL_clearHttp(HttpLastResponse *record);

// The batch readers of the PPO list: each stores the values it receives
// with PPO_updateValueFrom; non-zero when the batch succeeded.
struct HC_ClientList;
int SRVR_OrderValue(const char *host, const char *order, char *answer, int size, HC_ClientList *list);
int SRVR_ReadFile(const char *host, const char *file, char *buffer, int size, HC_ClientList *list);
int SRVR_VUZ_readValues(const char *host, HC_ClientList *list);
int CODESYS_readValues(const char *host, HC_ClientList *list);

// Sends a file the user chooses to the remote file server.
int SRVR_uploadFile(const char *parameter);
