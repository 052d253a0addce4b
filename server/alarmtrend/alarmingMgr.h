// The alarm module's services for the whole server: the allocation helpers
// SCADA_Alloc/SCADA_Free (declared in common/services.h) and the alarm printer
// enable flag behind the system variable "obrix:printer.enableFlag".
#pragma once

#include "common/services.h"

// The printer flag: 1 at process start.
int ALR_checkPrinterFlag(void);
void ALR_enablePrinter(void);
void ALR_disablePrinter(void);
