// Stand-ins for the CODESYS import until it is written. The conversion of
// single-byte texts that the XML scanner calls forwards to the code page
// with the import's guards.
#include "common/codepage.h"
#include "common/services.h"
#include "editor/base/standin_record.h"
#include "editor/codesys/codesys.h"

#include <string>

int CDS_multibyteToUtf8(char *destination, const char *source, int destinationSize, const int *codePageMap) {
    if (destination == nullptr || source == nullptr || destinationSize <= 2) return 0;
    return CP_iconv_to_utf8(destination, source, destinationSize, codePageMap);
}

void CDS_initCodesysStruct(void) { SI_record("CDS_initCodesysStruct"); }
void CDS_setFlag(unsigned mask) { SI_record("CDS_setFlag " + std::to_string(mask)); }
void CDS_checkCodePage(const char *charset) {
    SI_record(std::string("CDS_checkCodePage ") + (charset != nullptr ? charset : "(null)"));
}
void CDS_onLoadingHtml(void) { SI_record("CDS_onLoadingHtml"); }
