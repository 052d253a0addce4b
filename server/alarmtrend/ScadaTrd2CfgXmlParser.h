// Reader of the trend configuration trdCfg2.xml: the element `trd` below the
// document's root holds the list settings, the archive and start/stop
// settings and the list of trends.
#pragma once

#include <cstdio>

struct TrendingService;

// Scans an open file, registering the list settings (at the start of
// `trds_list`) and each `trend` that has a number: 0, or the scanner's
// negative error (-9 for malformed markup). 0 at once for a null file or
// service.
int ParseScadaTrd2CfgFile(FILE *file, TrendingService *service);
