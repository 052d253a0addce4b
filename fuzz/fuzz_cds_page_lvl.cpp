// Any page XML converted as a CODESYS page: the pre-parse and the page pass
// over it, with two fixed pages it may reference (one referencing the
// other), into a RAM disk of whole files. The conversion ends, and the page
// is either absent or loads whole through the page reader; a half-written
// page aborts. An alarm table of the page reads a fixed alarm configuration.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "editor/base/logger.h"
#include "editor/base/main.h"
#include "editor/base/mutil.h"
#include "editor/codesys/codesys.h"
#include "editor/codesys/codesys_group.h"
#include "editor/codesys/codesys_model.h"
#include "editor/runtime/container.h"
#include "editor/runtime/object.h"
#include "editor/runtime/paintif.h"
#include "editor/runtime/reader_state.h"
#include "editor/runtime/tcrif.h"
#include "editor/runtime/viewmanager.h"
#include "lvl_record.h"
#include "map_disk.h"

using namespace mapdisk;

namespace {

const char kInner[] = "<?xml version=\"1.0\"?>\n<visualisation><size>101,101</size>"
                      "<element type=\"simple\"><simple-shape>circle</simple-shape><rect>0,0,50,50</rect>"
                      "<text-format>%&lt;T&gt;</text-format></element></visualisation>\n";
const char kOuter[] = "<?xml version=\"1.0\"?>\n<visualisation><size>201,201</size>"
                      "<element type=\"group\"><rect>0,0,100,100</rect><expr-invisible><expr><var>a</var>"
                      "<var>b</var><op>AND</op></expr></expr-invisible><element type=\"reference\">"
                      "<rect>0,0,50,50</rect><name>ref1</name></element></element></visualisation>\n";

// The PLC's alarm configuration an alarm table of the page reads.
const char kAlarms[] = "<?xml version=\"1.0\"?>\n<alarm-ini><alarmclass><alarmclass-id>1</alarmclass-id>"
                       "<alarmclass-name>W</alarmclass-name><alarmaction type=\"message\">"
                       "<alarmaction-alarm-event-flag>1</alarmaction-alarm-event-flag></alarmaction></alarmclass>"
                       "<alarm><alarm-priority>2</alarm-priority><alarm-message>Hot</alarm-message>"
                       "<alarm-text-id>1</alarm-text-id><alarm-ack-var><var>.alarmobject_1_7</var></alarm-ack-var>"
                       "<alarm-alarmclass-id>1</alarm-alarmclass-id></alarm>"
                       "<alarm><alarm-priority>5</alarm-priority><alarm-text-id>2</alarm-text-id></alarm></alarm-ini>\n";

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static bool once = [] {
        std::memset(&Pevrix, 0, sizeof Pevrix);
        Pevrix.codesysMode = 2;
        lvlfuzz::bind({openFile, getcFile, putcFile, closeFile, sizeFile, putsFile, readFile, writeFile, deleteFile});
        PA_registerPainterLoaders();
        enableMsgBox(0);
        return true;
    }();
    (void)once;
    g_files.clear();
    for (OpenFile &f : g_open) f.used = false;
    g_files["main.xml"] = std::string(reinterpret_cast<const char *>(data), size);
    g_files["ref1.xml"] = kInner;
    g_files["ref2.xml"] = kOuter;
    g_files["alm_ini.xml"] = kAlarms;
    MU_init2();
    MU_init3();
    HT_resetContainers();
    TCR_reset();
    CDS_clearAll();
    if (CDS_initCodesysStruct() == nullptr) std::abort();
    for (const char *name : {"a", "b", "x"}) TCR_addHashContentForCodesys(name, "0,0,2,1", "0;1;int; ", -1);
    char name[300] = "main";
    CDS_onLoadingVad(name);
    if (g_files.count("main.vad") != 0) {
        vadtest::resetReaderState();
        Pevrix.vad_errno = 0;
        if (VM_loadVadFile("main.vad", 0, 0) != 0 || Pevrix.vad_errno != 0) std::abort();
        OB_DeleteAllObjects();
    }
    CDS_clearAll();
    return 0;
}
