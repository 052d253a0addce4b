// The PPO cache's line files: every input is read as init_ppo.ini and as
// "TXFS_PPO_List.txt"; the stored file written from it must be well formed
// and read back to itself.
#include "fuzz_folder.h"
#include "ppofiles_run.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static const bool ready = [] {
        // Memory-backed where possible: the writer syncs.
        const std::string &folder = fuzzfolder::make("varnppo");
        VARN_initSettings();
        VARN_setDebugLevel(0);
        fuzzppo::useFolder(folder);
        return true;
    }();
    (void)ready;
    if (!fuzzppo::run(data, size)) std::abort();
    return 0;
}
