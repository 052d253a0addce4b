// The PPO cache's line files: every input is read as init_ppo.ini and as
// "TXFS_PPO_List.txt"; the stored file written from it must be well formed
// and read back to itself.
#include "ppofiles_run.h"

#include <cstdlib>
#include <unistd.h>

namespace {

std::string g_folder;

void removeFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(g_folder, ignored);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static const bool ready = [] {
        // A memory-backed folder where there is one: the writer syncs.
        char folder[] = "/dev/shm/varnppo.XXXXXX";
        char fallback[] = "/tmp/varnppo.XXXXXX";
        const char *made = mkdtemp(folder);
        if (made == nullptr) made = mkdtemp(fallback);
        if (made == nullptr) std::abort();
        g_folder = made;
        std::atexit(removeFolder);
        VARN_initSettings();
        VARN_setDebugLevel(0);
        fuzzppo::useFolder(g_folder);
        return true;
    }();
    (void)ready;
    if (!fuzzppo::run(data, size)) std::abort();
    return 0;
}
