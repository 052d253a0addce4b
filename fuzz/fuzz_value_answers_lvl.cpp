// The answers of another server's value services as the editor library
// parses them: the first byte picks the GetSrvInfo answer, a VUZ answer, a
// ReadFile answer, a PLC's CODESYS values (with or without the write-access
// lock) or a PLC's login answer; the rest is the answer. No fault; the
// service stays one of the three known ones with a terminated path, and
// every PPO value stays a terminated text of at most 255 characters.
#include "common/htmlcach.h"
#include "editor/base/codesys_clnt.h"
#include "editor/base/logger.h"
#include "editor/base/lvsystem.h"
#include "editor/base/main.h"
#include "editor/base/mutil.h"
#include "editor/base/srvr_relay.h"
#include "editor/base/srvr_split.h"
#include "editor/base/vuz_clnt.h"
#include "editor/codesys/codesys.h"
#include "editor/runtime/ppolist.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

void noSleep(uint32_t) {}

const char *const kNames[] = {"Temp1", "Temp2", "obrix:OTF.a b", "Bin,n", "x"};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static bool once = [] {
        std::memset(&Pevrix, 0, sizeof Pevrix);
        enableMsgBox(0);
        MU_init();
        static const SYS_TimeSeam seam = {nullptr, nullptr, noSleep, nullptr, nullptr};
        SYS_setTimeSeam(&seam);
        for (const char *name : kNames) PPO_addToList(name, nullptr);
        static CodesysState state{};
        state.clientId = -1;
        myCodesys = &state;
        return true;
    }();
    (void)once;
    if (size < 1) return 0;
    const std::string answer(reinterpret_cast<const char *>(data) + 1, size - 1);
    switch (data[0] % 5) {
    case 0:
        VUZ_parseGetSrvInfo(answer.c_str());
        break;
    case 1:
        VUZ_parseResult(PPO_getPPOList(), answer.c_str());
        break;
    case 2:
        SP_storeAnswer(answer.data(), answer.size(), PPO_getPPOList());
        break;
    case 3:
        myCodesys->flags = (data[0] / 5) % 2 != 0 ? 32u : 0u;
        CODESYS_parseResult(CDS_ANSWER_VALUES, answer.c_str(), nullptr, nullptr, PPO_getPPOList());
        break;
    default:
        CODESYS_parseResult(CDS_ANSWER_LOGIN, answer.c_str(), nullptr, nullptr, nullptr);
        break;
    }
    if (remoteServiceId != 1 && remoteServiceId != 10 && remoteServiceId != 11) std::abort();
    if (std::memchr(vuz_service, '\0', sizeof vuz_service) == nullptr) std::abort();
    for (const char *name : kNames) {
        const char *value = PPO_getValuePtr(name);
        if (value != nullptr && std::strlen(value) > 255) std::abort();
    }
    return 0;
}
