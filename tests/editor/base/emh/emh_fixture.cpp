// Stand-ins of the outside message-handler library, one build per variant:
// EMH_GOOD answers version 7 and queues one key through the record it is
// given; EMH_NO_VERSION lacks LIB_getVersion; EMH_FAILS refuses to start.
#include <cstdint>

struct Handler {
    uint32_t interfaceNumber;
    int (*setFunctionKey)(int key, const char *name);
};

extern "C" {

__attribute__((visibility("default"))) int LIB_initExtMsgHandler(Handler *handler) {
#ifdef EMH_FAILS
    (void)handler;
    return 3;
#else
    if (handler == nullptr || handler->interfaceNumber != 100) return 1;
    return handler->setFunctionKey(5, "F5");
#endif
}

#ifndef EMH_NO_VERSION
__attribute__((visibility("default"))) int LIB_getVersion(void) { return 7; }
#endif

__attribute__((visibility("default"))) const char *LIB_getManufacturerName(void) { return "Fixture"; }
}
