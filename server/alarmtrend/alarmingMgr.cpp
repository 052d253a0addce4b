// Alarm module: allocation helpers and the printer flag.
#include "server/alarmtrend/alarmingMgr.h"

#include "common/services.h"

#include <cstdlib>

namespace {

int g_PrinterEnableFlag = 1;

void criticalErrorOpen() { err_append(0, "-------------- Critical Error --------------\n", nullptr); }
void criticalErrorClose() { err_append(0, "--------------------------------------------\n", nullptr); }

} // namespace

void *SCADA_Alloc(size_t size) {
    void *block = std::malloc(size);
    if (block == nullptr) {
        criticalErrorOpen();
        // The size as the device's 32-bit size_t shows it.
        err_append_int(0, "Error: Out of memory in SCADA_Alloc(%u)!\n", static_cast<int>(static_cast<unsigned>(size)));
        criticalErrorClose();
    }
    return block;
}

void SCADA_Free(void *block) {
    if (block == nullptr) {
        criticalErrorOpen();
        err_append(0, "Error: SYS_FREE(null)!\n", nullptr);
        criticalErrorClose();
        return;
    }
    std::free(block);
}

int ALR_checkPrinterFlag(void) { return g_PrinterEnableFlag; }

void ALR_enablePrinter(void) { g_PrinterEnableFlag = 1; }

void ALR_disablePrinter(void) { g_PrinterEnableFlag = 0; }
