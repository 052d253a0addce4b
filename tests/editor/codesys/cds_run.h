// Converted pages run by the real page reader and interpreter with the test
// playing the PLC: PLC variables of the page become containers of the same
// names, which the test writes and reads.
#pragma once

#include "editor/runtime/container.h"
#include "editor/runtime/object.h"
#include "editor/runtime/ppolist.h"
#include "editor/runtime/runtime_test_util.h"
#include "editor/runtime/viewmanager.h"
#include "server/server_test_util.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <string_view>

namespace cdstest {

// Every PPO info of the page (5, type 1, 2-byte length, name) whose name
// begins with one of the prefixes becomes a container info; the count.
inline size_t playPlcAsContainers(std::string &page, std::initializer_list<std::string_view> prefixes) {
    size_t turned = 0;
    for (size_t at = page.find(std::string("\x05\x01", 2)); at != std::string::npos;
         at = page.find(std::string("\x05\x01", 2), at + 1)) {
        const std::string_view name = std::string_view(page).substr(at + 4);
        for (std::string_view prefix : prefixes)
            if (name.substr(0, prefix.size()) == prefix) {
                page[at + 1] = 5;
                ++turned;
                break;
            }
    }
    return turned;
}

// Loads the page into an empty view with no PPOs and no containers.
inline void loadEmptied(const char *name) {
    OB_DeleteAllObjects();
    PPO_destroyList();
    HT_resetContainers();
    srvtest::CaptureFd quiet(1);
    ASSERT_EQ(VM_loadVadFile(name, 1, 0), 0);
    quiet.finish();
}

} // namespace cdstest
