// The server's XML scanner over arbitrary input.
#include "uxml_fuzz_body.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    uxml_fuzz::scanAll(data, size, nullptr);
    return 0;
}
