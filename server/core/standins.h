// Stand-ins for services whose own modules do not exist yet. Each entry goes
// when the module that owns it arrives; the start and the stop road run on
// them meanwhile.
#pragma once

// --- BASIC ------------------------------------------------------------------
void *BI_basicIntSchedulerThread(void *argument);
void *BI_basicIntPeriodicThread(void *argument);
