// The editor's project files and its list files: the first byte chooses
// how the rest is read, as the project list, a project configuration,
// init_ppo.ini or "Varlist.csv". No fault, every name a file name within
// its limits, and a configuration read, written and read again is
// unchanged.
#include "editor/base/logger.h"
#include "editor/base/main.h"
#include "editor/base/mutil.h"
#include "editor/webeditor/webeditor_dataserv.h"
#include "editor/webeditor/webeditorprjcfgparser.h"
#include "editor/webeditor/webeditorprjlistparser.h"
#include "fuzz/fuzz_folder.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

namespace {

// The default argument takes the line of the call, so the message names the check that failed, not
// this function. A check made inside a helper such as checkTerminated reports the helper's own
// line.
void check(bool condition, int line = __builtin_LINE()) {
    if (condition) return;
    std::fprintf(stderr, "check of line %d failed\n", line);
    std::abort();
}

// N comes from the array type, so a plain pointer is not accepted. The search stops after N bytes,
// where strlen would run on past a missing terminator.
template <size_t N> void checkTerminated(const char (&text)[N]) { check(std::memchr(text, '\0', N) != nullptr); }

// With list set, record is not used and the results land in the global project list. Callers may
// ignore the result for fuzzed text, since a refused file is a valid outcome.
int readFile(const char *name, bool list, WebEditorPrjCfg *record) {
    FILE *file = std::fopen(name, "rb");
    check(file != nullptr);
    const int result = list ? parseWebEditorPrjListFile(file) : parseWebEditorPrjCfgFile(file, record);
    std::fclose(file);
    return result;
}

// The file without its first two lines (the second holds the time).
std::string body(const std::string &text) {
    // "a\nb\nc" has its line ends at 1 and 3 and gives "c". Text with fewer than two line ends
    // comes back whole.
    size_t at = text.find('\n');
    at = at == std::string::npos ? at : text.find('\n', at + 1);
    return at == std::string::npos ? text : text.substr(at + 1);
}

void checkConfiguration(const WebEditorPrjCfg &cfg) {
    // The counts are checked before the loops below use them as array bounds.
    check(cfg.nrOfFiles >= 0 && cfg.nrOfFiles <= WEBEDITOR_MAX_FILES);
    for (int i = 0; i < cfg.nrOfFiles; ++i) check(DS_isProjectFileName(cfg.files[i]));
    check(cfg.scada.nrOfDrivers >= 0 && cfg.scada.nrOfDrivers <= SCADA_MAX_NR_OF_DRV);
    for (int d = 0; d < cfg.scada.nrOfDrivers; ++d) {
        const WebEditorDriverCfg &driver = cfg.scada.drivers[d];
        checkTerminated(driver.name);
        check(driver.nrOfParams >= 0 && driver.nrOfParams <= MAX_NR_OF_DRVPARAM);
        for (int p = 0; p < driver.nrOfParams; ++p) checkTerminated(driver.params[p]);
    }
    checkTerminated(cfg.username);
    checkTerminated(cfg.userpwd);
    checkTerminated(cfg.lvlib_rt_url);
    checkTerminated(cfg.scada.fileName);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static const bool ready = [] {
        if (chdir(fuzzfolder::make("varnprj").c_str()) != 0) std::abort();
        // Clearing the record has to come before the heap size is set, or it would wipe it.
        std::memset(&Pevrix, 0, sizeof Pevrix);
        Pevrix.mem_heap2_kb = 256;
        MU_init2();
        err_skipMessages(1);
        return true;
    }();
    (void)ready;
    // Without this, data[0] would be read from nothing and size - 1 would wrap round.
    if (size == 0) return 0;
    const std::string rest(reinterpret_cast<const char *>(data) + 1, size - 1);
    switch (data[0] % 4) {
    case 0: {
        // The list and its count are globals that outlive a run, so entries of an earlier input
        // must go first.
        std::memset(webEditorPrjList, 0, sizeof webEditorPrjList);
        numberOfProjects = 0;
        fuzzfolder::writeAll("in.xml", rest);
        readFile("in.xml", true, nullptr);
        check(numberOfProjects >= 0 && numberOfProjects <= WEBEDITOR_MAX_PROJECTS);
        for (int i = 0; i < numberOfProjects; ++i) {
            check(DS_isProjectFileName(webEditorPrjList[i].name));
            checkTerminated(webEditorPrjList[i].descriptor);
        }
        break;
    }
    case 1: {
        clearWebEditorPrjCfg();
        fuzzfolder::writeAll("in.xml", rest);
        readFile("in.xml", false, &currentWebEditorPrjCfg);
        checkConfiguration(currentWebEditorPrjCfg);
        check(writeWebEditorPrjCfgFile("once.xml") == 1);
        // The first written file is the reference, not the input, which may be laid out
        // differently or hold parts the parser drops.
        const std::string once = fuzzfolder::readAll("once.xml");
        // Cleared so that a value missing from once.xml cannot survive from the first read and
        // hide the loss.
        clearWebEditorPrjCfg();
        check(readFile("once.xml", false, &currentWebEditorPrjCfg) == 0);
        check(currentWebEditorPrjCfg.version == 1);
        check(writeWebEditorPrjCfgFile("twice.xml") == 1);
        check(body(fuzzfolder::readAll("twice.xml")) == body(once));
        break;
    }
    case 2: {
        DS_Reset();
        MU_freeAll2();
        fuzzfolder::writeAll("init_ppo.ini", rest);
        DS_InitPPOfromFiles("init_ppo.ini");
        char value[256];
        DS_PPO_CACHE_readVal(rest.c_str(), value);
        // strnlen gives 256 when no terminator lies in the buffer, so the strict comparison
        // demands one.
        check(strnlen(value, sizeof value) < sizeof value);
        break;
    }
    default:
        fuzzfolder::writeAll("Varlist.csv", rest);
        readVarList(nullptr);
        for (const std::string &name : vAllVarList) check(name.size() < 256);
        // Up to 300 bytes serve as the filter, so it can be longer than any name allowed above.
        readVarList(rest.substr(0, 300).c_str());
        check(vVarListFilter.size() <= vAllVarList.size());
        break;
    }
    return 0;
}
