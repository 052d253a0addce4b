// Stand-ins for the CODESYS import until it is written: the project state
// and its flags, the text helpers every converter module uses, and page
// hooks that convert nothing. The conversion of single-byte texts that the
// XML scanner calls forwards to the code page with the import's guards.
#include "editor/codesys/codesys.h"

#include "common/codepage.h"
#include "common/services.h"
#include "editor/base/main.h"
#include "editor/base/mutil.h"
#include "editor/base/standin_record.h"

#include <cctype>
#include <cstring>
#include <string>
#include <strings.h>

CodesysState *myCodesys;

namespace {
constexpr uint32_t kDefaultCodePage = 1252;
uint32_t g_codePage = kDefaultCodePage;

void *allocate2(size_t size) { return MU_alloc2(size); }
void release2(void *) {}
} // namespace

CodesysState *CDS_initCodesysStruct(void) {
    auto *state = static_cast<CodesysState *>(MU_alloc2(sizeof(CodesysState)));
    if (state == nullptr) return nullptr;
    state->clientId = -1;
    state->flags = 0;
    for (UVector *v : {&state->alarms, &state->alarmClasses, &state->receipts}) {
        V_init(v);
        V_setMemoryFun(v, allocate2, release2);
    }
    myCodesys = state;
    return state;
}

void CDS_clearAll(void) {
    if (Pevrix.codesysMode != 2) return;
    if (Pevrix.debug_level > 1) log_append(0, "Clear code page code\n", nullptr);
    g_codePage = kDefaultCodePage;
    // The record lies in heap 2, which clear-all releases next.
    myCodesys = nullptr;
}

void CDS_setFlag(uint32_t bits) {
    if (myCodesys != nullptr) myCodesys->flags |= bits;
}

void CDS_clearFlag(uint32_t bits) {
    if (myCodesys != nullptr) myCodesys->flags &= ~bits;
}

uint32_t CDS_isFlagEnabled(uint32_t mask) { return myCodesys != nullptr ? myCodesys->flags & mask : 0; }

uint32_t CDS_getCodePage(void) { return g_codePage; }

// The converter's table of code pages is not built yet: the name is
// recorded, the code page stays.
void CDS_checkCodePage(const char *charset) {
    SI_record(std::string("CDS_checkCodePage ") + (charset != nullptr ? charset : "(null)"));
}

int CDS_onLoadingVad(char *) { return 0; }
void CDS_onEndParsingVad(void) {}
void CDS_onLoadingHtml(void) {}
int CDS_wasProjectUpdated(void) { return 0; }
void CDS_updateGlobalPPO(const char *, char *) {}

// The export is not built yet: "CDS_EXPORT_appendToTCRList <symbol> <name>".
void CDS_EXPORT_appendToTCRList(const char *symbol, const char *formattedName, const char *, int) {
    SI_record(std::string("CDS_EXPORT_appendToTCRList ") + (symbol != nullptr ? symbol : "(null)") + " " +
              (formattedName != nullptr ? formattedName : "(null)"));
}

int CDS_isTrue(const char *text) { return text != nullptr && strncasecmp(text, "true", 4) == 0 ? 1 : 0; }

int CDS_isNumber(const char *text) {
    if (text == nullptr || text[0] == '\0') return 0;
    for (; *text != '\0'; ++text)
        if (*text < '0' || *text > '9') return 0;
    return 1;
}

int CDS_isStringFormat(const char *text) { return text != nullptr && std::strstr(text, "%s") != nullptr ? 1 : 0; }

void CDS_removeTrailingZeros(char *text) {
    if (text == nullptr || std::strchr(text, '.') == nullptr) return;
    size_t length = std::strlen(text);
    while (length > 0 && text[length - 1] == '0') text[--length] = '\0';
    if (length > 0 && text[length - 1] == '.') text[length - 1] = '\0';
}

void CDS_getAttribute(int n, const char *tag, char *output, int size) {
    if (output == nullptr || size < 1) return;
    output[0] = '\0';
    if (n < 1 || size < 2 || tag == nullptr) return;
    const char *p = tag;
    for (int i = 1;; ++i) {
        const char *open = std::strchr(p, '"');
        if (open == nullptr) return;
        const char *close = std::strchr(open + 1, '"');
        if (close == nullptr) return;
        if (i == n) {
            size_t length = static_cast<size_t>(close - open - 1);
            if (length > static_cast<size_t>(size - 1)) length = static_cast<size_t>(size - 1);
            std::memcpy(output, open + 1, length);
            output[length] = '\0';
            return;
        }
        p = close + 1;
    }
}

int CDS_multibyteToUtf8(char *destination, const char *source, int destinationSize, const int *codePageMap) {
    if (destination == nullptr || source == nullptr || destinationSize <= 2) return 0;
    return CP_iconv_to_utf8(destination, source, destinationSize, codePageMap);
}
