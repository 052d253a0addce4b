// fake::reset() resets whichever groups the test binary linked: each group
// registers its own reset when its object is linked in, so a test can put a
// real module in place of one group without the others pulling it back.
#include "support/fake_services.h"
#include "support/fake_reset.h"

#include <vector>

namespace fake {
namespace {
std::vector<void (*)()> &resets() {
    static std::vector<void (*)()> r;
    return r;
}
} // namespace

bool onReset(void (*fn)()) {
    resets().push_back(fn);
    return true;
}

void reset() {
    for (auto fn : resets()) fn();
}
} // namespace fake
