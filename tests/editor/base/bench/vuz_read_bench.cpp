// VUZ batch timings (bench/editor_vuz.sh runs it): 5,000 PPOs read in one
// VUZ request from a real server on 127.0.0.1, the median of the cycles in
// ms, and of that the request building and answer parsing alone.
//
//   vuz_read_bench [cycles]   (default 20)
#include "common/lvwebeditor_api.h"
#include "editor/base/main.h"
#include "editor/base/mutil.h"
#include "editor/base/srvr_relay.h"
#include "editor/base/vuz_clnt.h"
#include "editor/editor_test_util.h"
#include "editor/real_server.h"
#include "editor/runtime/ppolist.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Fills the PPO list with 5,000 generated names, reads the whole list from a started server in
// each cycle, and prints two medians: the full read, and composing a request plus parsing an
// answer without the network. One read runs before the clock does, so what only a first read costs
// stays out of the samples. Each cycle parses the answer its own read left in BufferInRly. A
// failed read ends the program with 1, so medians are printed only after complete runs.
constexpr int kEntries = 5000;

} // namespace

int main(int argc, char **argv) {
    // Text that is no number gives 0 from atoi and is raised to 1, so at least one sample exists
    // for the medians.
    const int cycles = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;
    lvltest::httpClientReset();
    lvltest::RealServer server(VARN_REMOTE_SERVER_EXE);
    if (!server.started()) {
        std::fprintf(stderr, "the server did not start\n");
        return 1;
    }
    MU_init();
    PPO_destroyList();
    std::vector<std::string> names;
    for (int i = 0; i < kEntries; ++i) names.push_back("obrix:OTF.bench" + std::to_string(i));
    for (const auto &name : names) PPO_addToList(name.c_str(), nullptr);
    remoteServiceId = 10;
    encodingPPO = 1;
    vuz_utf8 = 1;
    VUZ_readValues(server.host().c_str(), PPO_getPPOList()); // warm-up, and the probe
    std::vector<double> total, local;
    std::vector<const char *> pointers;
    // The pointers borrow the strings of names, which must not change or grow from here on.
    for (const auto &name : names) pointers.push_back(name.c_str());
    for (int c = 0; c < cycles; ++c) {
        const auto start = std::chrono::steady_clock::now();
        if (VUZ_readValues(server.host().c_str(), PPO_getPPOList()) != 1) {
            std::fprintf(stderr, "the read failed\n");
            return 1;
        }
        total.push_back(lvltest::msSince(start));
        // The copy falls between the two timed spans, and the parser gets a text that no later use
        // of the shared buffer can change.
        const std::string answer = BufferInRly;
        const auto own = std::chrono::steady_clock::now();
        const std::string body = VUZ_composeRequest("bench", "Read", pointers.data(), nullptr, kEntries);
        VUZ_parseResult(PPO_getPPOList(), answer.c_str());
        local.push_back(lvltest::msSince(own));
        if (body.empty()) return 1;
    }
    std::printf("VUZ read of %d PPOs: median %.2f ms (target 250), building and parsing %.2f ms (target 20)\n",
                kEntries, lvltest::medianOf(total), lvltest::medianOf(local));
    VUZ_closeKeepAliveSocket(0);
    return 0;
}
