// VarnWebServer: the SCADA server program.
#include "server/core/VarnWebServ.h"
#include "server/core/ewebserver.h"
#include "server/core/logger.h"
#include "server/core/srvc_task.h"

#include <cstdio>

// Runs the server process: the command line decides between printing the usage and starting up.
// After the start the main thread does no work of its own; it polls a shared flag every 100 ms and
// finishes once that reads zero.
int main(int argc, char **argv) {
    switch (VARN_parseCommandLine(argc, argv)) {
    case VARN_CMDLINE_USAGE:
        VARN_printUsage();
        return 0;
    case VARN_CMDLINE_INVALID:
        std::printf("\nInvalid parameter!");
        VARN_printUsage();
        return 0;
    case VARN_CMDLINE_RUN:
        break;
    }
    VARN_installSignalHandlers();
    CVarnWebServ_InitInstance();
    VARN_API_init();
    VARN_API_start();
    if (VARN_getDebugLevel() > 0) {
        log_append(0, "VARN: Started\n", nullptr);
        log_flushFile();
    }
    while (SRV_Initialized.load() != 0) SYS_Sleep(100);
    VARN_finishMain();
}
