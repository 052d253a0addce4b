// Reader of the alarm configuration alrcfg2.xml: the element `alr` below the
// document's root holds the list settings and the list of alarms.
#pragma once

#include <cstdio>

struct AlarmingService;

// Scans an open file and adds its alarms to the service (registering the
// list with the event-log manager): 0, or the scanner's negative error (-9
// for malformed markup). 0 at once for a null file or service.
int ParseScadaAlr2CfgFile(FILE *file, AlarmingService *service);
