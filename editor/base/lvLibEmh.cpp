/*
 * Loads the optional message-handler library, checks that its three functions are there and starts
 * it with a table through which it can queue key events. The version is asked for and logged
 * before the start, and g_library is set only after the start succeeded. Each failure after
 * loading unloads the library again, so a later call can try anew.
 */
#include "editor/base/lvLibEmh.h"

#include "editor/base/logger.h"
#include "editor/base/main.h"
#include "editor/runtime/keyb_if.h"

#include <cstdio>
#include <dlfcn.h>

namespace {

// The library gets the address of this table, so it has static storage and outlives the init call.
EMH_MessageHandler g_handler = {100, EMH_setFunctionKey};
void *g_library;

struct Entry {
    const char *name;
    const char *missing;
};

// The order is fixed: the casts in EMH_initExternLibraryFrom pick the functions by index 0, 1 and
// 2.
const Entry kEntries[] = {
    {"LIB_initExtMsgHandler", "\nFailed to load libemh.so function LIB_initExtMsgHandler\n\n"},
    {"LIB_getVersion", "\nFailed to load libemh.so function LIB_getVersion\n\n"},
    {"LIB_getManufacturerName", "\nFailed to load libemh.so function LIB_getManufacturerName\n\n"},
};

} // namespace

int EMH_setFunctionKey(int key, const char *name) {
    SetKeyEvent(key, name);
    return 0;
}

int EMH_initExternLibraryFrom(const char *path) {
    // A library that is already running is kept and counts as success, whatever path is given.
    if (g_library != nullptr) return 1;
    void *library = path != nullptr ? dlopen(path, RTLD_LAZY | RTLD_LOCAL) : nullptr;
    if (library == nullptr) {
        log_append(0, "\nFailed to load libemh.so\n\n", nullptr);
        return 0;
    }
    void *found[3];
    for (int i = 0; i < 3; ++i) {
        found[i] = dlsym(library, kEntries[i].name);
        if (found[i] == nullptr) {
            err_append(0, kEntries[i].missing, nullptr);
            std::fprintf(stderr, "Failed to load libemh.so function %s\n", kEntries[i].name);
            dlclose(library);
            return 0;
        }
    }
    auto init = reinterpret_cast<int (*)(EMH_MessageHandler *)>(found[0]);
    auto version = reinterpret_cast<int (*)(void)>(found[1]);
    auto maker = reinterpret_cast<const char *(*)(void)>(found[2]);
    log_append_int(0, "\nExtern Message Handler Library Version: %d\n", version());
    if (Pevrix.debug_level > 1) {
        log_append(0, "Extern Message Handler Library Manufacturer: ", nullptr);
        const char *text = maker();
        log_append(0, "%s", text != nullptr ? text : "");
        log_append(0, "\n", nullptr);
    }
    // Any result but 0 means the library refused to start.
    const int result = init(&g_handler);
    if (result != 0) {
        err_append_int(0, "Extern Message Handler Library init function returns error value: %d\n\n", result);
        dlclose(library);
        return 0;
    }
    log_append(0, "\n", nullptr);
    g_library = library;
    return 1;
}

void EMH_initExternLibrary(void) { EMH_initExternLibraryFrom("./libemh.so"); }
