// The client of the VUZ value service of another server: many values read
// or written in one XML request, the service learnt from the server's
// GetSrvInfo answer or the start page's parameters.
#pragma once

#include <cstdint>
#include <string>

struct HC_ClientList;
struct PpoEntry;

// The service: its path, version (major * 256 + minor), UTF-8 exchange and
// method (1 get, 2 post, 3 heap).
extern char vuz_service[260];
extern int32_t vuz_version;
extern int32_t vuz_utf8;
extern int32_t vuz_method;

void VUZ_loadHtmlParameters(char *buffer);
// Probes the server's GetSrvInfo once per page; 1.
int VUZ_getSrvInfo(const char *host);
void VUZ_parseGetSrvInfo(const char *answer);
int VUZ_parseVUZInfo(const char *text);
int VUZ_parseVersion(const char *text);
// 1 when a status-200 answer with "<body>" and "<item_list>" arrived.
int VUZ_readValues(const char *host, HC_ClientList *list);
// 1 when the request went whole.
int VUZ_writeValues(const char *host, const char *name, const char *value);
// The items walked; values go to the list's entries in order.
int VUZ_parseResult(HC_ClientList *list, const char *answer);
int VUZ_updateValue(PpoEntry *entry, const char *answerName, const char *value);
// The request body for the page, the action and the items (values only
// for a write); names, values and the page name with '&', '<', '>'
// escaped.
std::string VUZ_composeRequest(const char *page, const char *action, const char *const *names,
                               const char *const *values, int count);
// The prefix of the relay's and the client's paths (null: none).
const char *VUZ_getDocumentBase(void);
void VUZ_closeKeepAliveSocket(int log);
// The connection to the host, kept for 30 s while the settings keep
// connections alive and reopened when the peer closed it; 0 when none
// opens. Closing keeps a kept connection unless forced or the last answer
// did not allow it.
int VUZ_getSocket(const char *host);
void VUZ_closeSocket(int index, int force);
// Reads the rest of an answer's body into the relay's input buffer after
// the length bytes at body that came with the header: to its
// Content-Length, or without one until the answer is complete or (when
// given) the text ends in endTag; at most SRVR_BUFFER_SIZE - 1 bytes and a
// NUL. The bytes held, -1 when the Content-Length was not reached.
int VUZ_readBody(int index, const char *body, int length, const char *endTag);
