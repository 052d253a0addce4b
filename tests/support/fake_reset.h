// Registration of a fake group's reset (see fake_reset.cpp).
#pragma once

namespace fake {
bool onReset(void (*fn)());
}
