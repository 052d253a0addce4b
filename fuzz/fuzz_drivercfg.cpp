// "VarnCfg.csv": every input is loaded as the driver configuration file, and
// each of its lines is widened and parsed on its own. Names stay within
// their record, widening leaves no empty field and stays within the line
// buffer, and the list never holds more than 100 records.
#include "server/core/VarnWebServ.h"
#include "server/core/dwebserv.h"
#include "server/core/ewebserver.h"
#include "server/dataserver/dataserv.h"
#include "server/dataserver/dataserv_ppocache.h"
#include "server/dataserver/varnDriversListMger.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace {

// Global because the exit handler takes no arguments and has to find the folder.
std::string g_folder;

void removeFolder() {
    // With an error code the removal reports failure instead of throwing, which would end the
    // process from within an exit handler.
    std::error_code ignored;
    std::filesystem::remove_all(g_folder, ignored);
}

void checkRecord(const PPOComDriver &driver) {
    if (strnlen(driver.m_InstanceName, sizeof driver.m_InstanceName) >= sizeof driver.m_InstanceName) std::abort();
    // A record without a name must not be active.
    if (driver.m_InstanceName[0] == '\0' && driver.m_ReadWriteActive != 0) std::abort();
}

void checkLine(const std::string &text) {
    // The 16 bytes past the permitted size keep their '#', so a write beyond the limit passed to
    // the widening shows up.
    char line[VARN_DRIVER_LINE_SIZE + 16];
    std::memset(line, '#', sizeof line);
    const size_t length = text.size() < VARN_DRIVER_LINE_SIZE - 1 ? text.size() : VARN_DRIVER_LINE_SIZE - 1;
    std::memcpy(line, text.data(), length);
    line[length] = '\0';
    // Measured again because the text may hold a NUL, which makes the string shorter than the
    // bytes copied.
    const size_t before = std::strlen(line);
    const int widened = DM_widenEmptyCfgFields(line, VARN_DRIVER_LINE_SIZE);
    for (size_t i = VARN_DRIVER_LINE_SIZE; i < sizeof line; ++i)
        if (line[i] != '#') std::abort();
    if (widened >= 0) {
        // A result of 0 or more is the number of characters added: if "a;;b" gives 1, the line
        // must now be 5 long with no ";;" left. A negative result must leave the length as it was.
        if (std::strlen(line) != before + static_cast<size_t>(widened) || std::strstr(line, ";;") != nullptr) std::abort();
    } else if (std::strlen(line) != before) {
        std::abort();
    }
    // A list of just one record, so the line is parsed into index 0 apart from the global driver
    // list.
    PPOComDriversList list{500, 1, 0, static_cast<PPOComDriver *>(SCADA_Alloc(sizeof(PPOComDriver)))};
    if (list.m_varnPPOComDriversArrayPtr == nullptr) return;
    // The zeroing makes the properties pointer null unless the parse sets it, which the release
    // below relies on.
    std::memset(static_cast<void *>(list.m_varnPPOComDriversArrayPtr), 0, sizeof(PPOComDriver));
    const int result = initPPOComDriverFromListIWithCfgStr(&list, 0, line);
    if (result != 0 && result != -1) std::abort();
    checkRecord(*list.m_varnPPOComDriversArrayPtr);
    // The properties are a separate block reached through the record, so they are freed before it.
    if (list.m_varnPPOComDriversArrayPtr->m_DriverPropertiesPtr != nullptr)
        SCADA_Free(list.m_varnPPOComDriversArrayPtr->m_DriverPropertiesPtr);
    SCADA_Free(list.m_varnPPOComDriversArrayPtr);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static const bool ready = [] {
        char folder[] = "/dev/shm/varndrv.XXXXXX";
        char fallback[] = "/tmp/varndrv.XXXXXX";
        const char *made = mkdtemp(folder);
        if (made == nullptr) made = mkdtemp(fallback);
        if (made == nullptr) std::abort();
        g_folder = made;
        std::atexit(removeFolder);
        if (chdir(made) != 0) std::abort();
        unsetenv("RTSS_SIM_VARS");
        VARN_initSettings();
        VARN_setDebugLevel(0);
        EW_setAppPath((g_folder + "/").c_str());
        HMI_SetDir(g_folder.c_str());
        // The output stream creates the file but not its folders, so they must exist before the
        // first input is written.
        std::filesystem::create_directories(g_folder + "/KorvidAlrTrd/Config");
        DWS_createMutexes();
        DS_Initialize();
        return true;
    }();
    (void)ready;
    // The cache takes every driver's variable; it starts afresh now and then.
    static unsigned runs = 0;
    if (++runs % 256 == 0) DS_PPO_CACHE_init();

    const std::string text(reinterpret_cast<const char *>(data), size);
    {
        // The stream is closed at the end of this block, so the whole text is in the file before
        // the loader opens it.
        std::ofstream out(g_folder + "/KorvidAlrTrd/Config/VarnCfg.csv", std::ios::binary | std::ios::trunc);
        out << text;
    }
    VARN_initDriverList();
    const int loaded = varnComDriversListInitFromCfgFile(m_PPOComDriversListPtr);
    const PPOComDriversList &list = *m_PPOComDriversListPtr;
    if (loaded != 0 && loaded != 1) std::abort();
    if (list.m_NbrOfVarnComDrivers < 0 || list.m_NbrOfVarnComDrivers > VARN_MAX_DRIVERS) std::abort();
    // A load that returns 0 must leave an empty list with the default cycle time, not a partly
    // filled one.
    if (loaded == 0 && (list.m_NbrOfVarnComDrivers != 0 || list.m_CycleTimeMs != VARN_DEFAULT_CYCLE_MS)) std::abort();
    for (int i = 0; i < list.m_NbrOfVarnComDrivers; ++i) checkRecord(list.m_varnPPOComDriversArrayPtr[i]);

    size_t start = 0;
    // At most eight lines are tried per input. Since start may equal the size, an empty input and
    // the end of "a\n" each give one empty line to check.
    for (int lines = 0; start <= text.size() && lines < 8; ++lines) {
        const size_t end = text.find('\n', start);
        checkLine(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return 0;
}
