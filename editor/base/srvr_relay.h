// The remote server's kind: which services its start page's applet names.
#pragma once

#include <cstdint>

// 1 plain CGI service, 10 VUZ service, 11 CODESYS web visualisation.
extern int32_t remoteServiceId;
// The ".cgi" forms of the value CGIs instead of ".exe".
extern int32_t useCgiExtension;
// 1 keeps the client's connections open between requests.
extern int32_t isKeepAliveEnabled;

// Sets the vendor code (TargetTypeNr) and the service from the applet name;
// names of services this library cannot speak are reported. Answers 0.
int Korvid_setServiceId(const char *name);
int Korvid_getServiceId(void);
void Korvid_useCgiExtension(void);
// The value API's own parameters of the start page (buffer: 256 bytes of
// work space).
void Korvid_loadHtmlParameters(char *buffer);
