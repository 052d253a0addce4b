// List-vector and byte streams of the shared library, this build.
#include "containers_ops.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) { return fuzzops::run(data, size); }
