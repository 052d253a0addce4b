// Stand-ins for the special elements and the built-in dialogs until their
// converters exist: an array table takes every tag of its element and ends
// it as an empty VAD group; the table-row registration records its calls.
#include "editor/codesys/codesysconv.h"

#include <cstring>

std::vector<std::string> cds_recordedCalls;

namespace {

int g_nesting;

int consumeOpen(UxmlContext *, const char *tag) {
    if (std::strncmp(tag, "element", 7) == 0) ++g_nesting;
    return 0;
}
int consumeContent(UxmlContext *, const char *) { return 0; }
int consumeClose(UxmlContext *, const char *tag) {
    if (std::strncmp(tag, "element", 7) != 0 || (tag[7] != '\0' && tag[7] != ' ')) return 0;
    return --g_nesting <= 0 ? (g_nesting = 0, 2) : 0;
}

} // namespace

int CODESYSCONV_openTagTable(UxmlContext *c, const char *t) { return consumeOpen(c, t); }
int CODESYSCONV_setTagContentTable(UxmlContext *c, const char *t) { return consumeContent(c, t); }
int CODESYSCONV_closeTagTable(UxmlContext *c, const char *t) { return consumeClose(c, t); }

void CDS_addToTCR(char *text, int marker) {
    cds_recordedCalls.push_back("addToTCR " + std::string(text != nullptr ? text : "") + " " + std::to_string(marker));
}
