// BASIC interpreter: every input is a script, run with in-memory fakes of
// the data server, the HMI folder and sleep, and a limit of 10,000 statements.
#include "basic_run.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (!fuzzbasic::runScript(data, size)) std::abort();
    return 0;
}
