// Fake buffers of neighbouring modules.
#include "common/services.h"
#include "support/fake_reset.h"
#include "support/fake_services.h"

#include <atomic>

namespace {
// Hands out one shared static buffer, or null while a test has asked for that; a reset lifts the
// null but leaves the buffer's bytes alone.
char g_lrBuffer[LR_BUFFER_SIZE];
std::atomic<bool> g_lrNull{false};
} // namespace

char *LR_getBuffer(void) { return g_lrNull ? nullptr : g_lrBuffer; }

namespace fake {
void setLrBufferNull(bool null) { g_lrNull = null; }
static void resetBuffers() { g_lrNull = false; }
namespace {
const bool registered = onReset(resetBuffers);
}
} // namespace fake
