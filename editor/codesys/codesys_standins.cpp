// Stand-ins for the page pass until the element converter exists: a page
// begun gets a header of the configured size (else 640 x 480) and is
// closed empty; the page pass's callbacks take nothing.
#include "editor/codesys/codesys.h"

#include "editor/base/main.h"
#include "editor/runtime/codesysteqwriter.h"


void CODESYSCONV_end(void) {
    if (CODESYSTEQWRITER_getCurrentFileHandle() <= 0) return;
    VadHeader header;
    CODESYSTEQWRITER_clearVadHeader(&header);
    header.width = static_cast<int16_t>(Pevrix.set_width > 0 && Pevrix.set_width < 32768 ? Pevrix.set_width : 640);
    header.height = static_cast<int16_t>(Pevrix.set_height > 0 && Pevrix.set_height < 32768 ? Pevrix.set_height : 480);
    CODESYSTEQWRITER_emitVadHeader(&header);
    CODESYSTEQWRITER_closeVad();
}

int CODESYSCONV_openTag(UxmlContext *, const char *) { return 0; }
int CODESYSCONV_setTagContent(UxmlContext *, const char *) { return 0; }
int CODESYSCONV_closeTag(UxmlContext *, const char *) { return 0; }
