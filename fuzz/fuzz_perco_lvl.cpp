// The input as the persistent-container file of the working folder, loaded
// into the containers, then saved and loaded again. No fault; the saved file
// loads back to the same twenty values.
#include "common/stringcmp.h"
#include "editor/base/logger.h"
#include "editor/base/main.h"
#include "editor/base/mutil.h"
#include "editor/runtime/container.h"
#include "editor/runtime/perco.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

namespace {

std::string values() {
    std::string out;
    char name[32];
    for (int i = 0; i < 20; ++i) {
        std::snprintf(name, sizeof name, "LV_PERCO_%d", i);
        const char *v = CO_readValPtr(name);
        out += v != nullptr ? v : "";
        out += '\n';
    }
    return out;
}

void clearValues() {
    char name[32];
    for (int i = 0; i < 20; ++i) {
        std::snprintf(name, sizeof name, "LV_PERCO_%d", i);
        HT_writeContainer(name, "");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static bool once = [] {
        std::memset(&Pevrix, 0, sizeof Pevrix);
        enableMsgBox(0);
        char folder[] = "/tmp/fuzz_perco_XXXXXX";
        if (mkdtemp(folder) == nullptr || chdir(folder) != 0) std::abort();
        safe_strncpy(Pevrix.perco_file, "co.xml", sizeof Pevrix.perco_file);
        MU_init2();
        HT_resetContainers();
        return true;
    }();
    (void)once;
    FILE *file = std::fopen("co.xml", "wb");
    if (file == nullptr) std::abort();
    std::fwrite(data, 1, size, file);
    std::fclose(file);
    clearValues();
    PCO_loadPersistentCO();
    const std::string loaded = values();
    Pevrix.vmRunState = 2;
    PCO_setModified();
    PCO_entry();
    clearValues();
    PCO_loadPersistentCO();
    // Containers keep what fits them; saving and loading keeps that.
    if (values() != loaded) std::abort();
    return 0;
}
