// Stand-ins for the base modules that are not built yet: the network
// record, the outside message-handler library and the file API. Each lives
// here until its module is written; the module's header declares it.
#include "common/services.h"
#include "editor/base/lin_api.h"
#include "editor/base/lvLibEmh.h"

// --- Network: the record stays empty --------------------------------------------------
NetworkParameters net;
int32_t net_itf;
int32_t net_notify = 1;

int ReadNetworkParameters(NetworkParameters *, int) { return 0; }
void printNetworkSettings(void) {}
const char *SYS_GetFixOrderFileName(void) { return ""; }

// --- Outside message handler: none ------------------------------------------------------
void EMH_initExternLibrary(void) {}

// --- File API: no file opens ---------------------------------------------------------------
int Korvid_fileOpen(const char *, const char *) { return -1; }

int Korvid_fileReadln(char *buffer, int size, int, int *eof) {
    if (buffer != nullptr && size > 0) buffer[0] = '\0';
    if (eof != nullptr) *eof = 1;
    return 0;
}

int Korvid_fileClose(int) { return -1; }
