// The CODESYS import's text helpers and parse passes on arbitrary input.
// The first byte picks the operation: the unmasking of names, placeholders,
// enumerations, attributes and image names on a text, or one parse pass
// (language files, visu_ini.xml, the pre-parse with its groups, tables and
// references, alm_ini.xml) over the rest as the one file of a RAM disk. No
// fault; every text stays terminated within its buffer.
#include "editor/base/logger.h"
#include "editor/base/main.h"
#include "editor/base/mutil.h"
#include "editor/codesys/codesys.h"
#include "editor/codesys/codesys_group.h"
#include "editor/codesys/codesys_model.h"
#include "editor/codesys/codesyscsvwriter.h"
#include "editor/runtime/container.h"
#include "editor/runtime/tcrif.h"
#include "one_file_disk.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

void checkTerminated(const char *text, size_t size) {
    if (std::memchr(text, '\0', size) == nullptr) std::abort();
}

// A buffer of size bytes filled past the text, so a write beyond it shows.
void fill(char *buffer, size_t size, const std::string &text) {
    std::memset(buffer, 'x', size);
    const size_t n = text.size() < size - 1 ? text.size() : size - 1;
    std::memcpy(buffer, text.data(), n);
    buffer[n] = '\0';
}

void textHelpers(int op, const std::string &text) {
    char buffer[CDS_NAME_SIZE];
    switch (op) {
    case 0:
        if ((text.size() & 1) != 0) CDS_setFlag(8);
        fill(buffer, sizeof buffer, text);
        removePipes(buffer);
        checkTerminated(buffer, sizeof buffer);
        CDS_clearFlag(8);
        break;
    case 1:
        CDS_addPlaceholder("a", text.substr(0, 300).c_str(), 0);
        fill(buffer, sizeof buffer, text);
        v_fillInPlaceholderContent(buffer, 0);
        checkTerminated(buffer, sizeof buffer);
        break;
    case 2:
        CDS_initEnumList();
        if (CDS_addEnum("v", text.c_str()) > static_cast<int>(text.size())) std::abort();
        break;
    case 3: {
        char out[16];
        for (int n = 0; n < 4; ++n) {
            CDS_getAttribute(n, text.c_str(), out, static_cast<int>(sizeof out));
            checkTerminated(out, sizeof out);
        }
        break;
    }
    default: {
        std::string copy = text;
        char *p = copy.data();
        v_takeoutPath(&p);
        if (p < copy.data() || p > copy.data() + copy.size()) std::abort();
        break;
    }
    }
}

void parsePass(int mode) {
    p_elementType = static_cast<char *>(MU_alloc3(20));
    p_actualReferenceName = static_cast<char *>(MU_alloc3(CDS_NAME_SIZE));
    p_variableName = static_cast<char *>(MU_alloc3(CDS_NAME_SIZE));
    p_ExpressionName = static_cast<char *>(MU_alloc3(CDS_NAME_SIZE));
    p_CurrentContent = static_cast<char *>(MU_alloc3(CDS_CONTENT_SIZE));
    if (CDS_initTagName() != 0) std::abort();
    if (mode == 1) {
        CODESYSCSV_addLanguageFile("lang.xml", 100);
        CODESYSCSV_GenerateCSVFilesIfNeeded();
    } else {
        if (mode == 3) {
            CDS_initEnumList();
            CDSGROUP_initGroupList();
        }
        CDS_ParseXML("page.xml", mode);
        if (mode == 3) {
            CDSGROUP_finishGroupList();
            while (CDSGROUP_getNextGroup() != nullptr) {
            }
        }
    }
    p_elementType = p_actualReferenceName = p_variableName = p_ExpressionName = p_CurrentContent = nullptr;
    CDS_clearTagName();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static bool once = [] {
        std::memset(&Pevrix, 0, sizeof Pevrix);
        Pevrix.codesysMode = 2;
        return true;
    }();
    (void)once;
    if (size == 0) return 0;
    const int op = data[0] % 9;
    const std::string input(reinterpret_cast<const char *>(data + 1), size - 1);
    onefile::serve(input);
    MU_init2();
    MU_init3();
    CDS_initPlaceholderList();
    CDS_initEnumList();
    CDSGROUP_initGroupList();
    HT_resetContainers();
    TCR_reset();
    CDS_clearAll();
    if (CDS_initCodesysStruct() == nullptr) std::abort();
    if (op < 5)
        textHelpers(op, input);
    else
        parsePass(op - 4);
    CDS_clearAll();
    return 0;
}
