// Stand-ins for the painter modules that are not built yet. Each lives here
// until its module is written; the module's header declares it.
#include "editor/graphics/rectangle.h"

// --- Rectangle painter: every message to the default handler ---------------------------
int32_t rectangleNotify(int16_t index, uint32_t message, intptr_t wparam, intptr_t lparam) {
    return OB_SquareNotify(index, message, wparam, lparam);
}
