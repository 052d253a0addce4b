// Heap 2: a static bump area of 128 KB for the data server's PPO cache,
// emptied as a whole, never freed block by block. MU_alloc2 is declared in
// common/services.h, since the shared library's cell list takes from it.
#pragma once

#include "common/services.h"

#include <cstddef>

enum { MU_HEAP2_BYTES = 131072 };

// Empties heap 2: every block taken before is discarded and the area zeroed.
void MU_init2(void);
