// Stand-ins for the CODESYS import until it is written. The conversion of
// single-byte texts that the XML scanner calls forwards to the code page
// with the import's guards.
#include "common/codepage.h"
#include "common/services.h"

int CDS_multibyteToUtf8(char *destination, const char *source, int destinationSize, const int *codePageMap) {
    if (destination == nullptr || source == nullptr || destinationSize <= 2) return 0;
    return CP_iconv_to_utf8(destination, source, destinationSize, codePageMap);
}
