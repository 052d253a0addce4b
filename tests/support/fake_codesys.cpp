// The CODESYS import's conversion of single-byte texts, which the XML
// scanner of the library's build calls: the import forwards to the code page
// with the guards below, and so does this stand-in.
#include "common/codepage.h"
#include "common/services.h"

int CDS_multibyteToUtf8(char *destination, const char *source, int destinationSize,
                        const int *codePageMap) {
    if (destination == nullptr || source == nullptr || destinationSize <= 2) return 0;
    return CP_iconv_to_utf8(destination, source, destinationSize, codePageMap);
}
