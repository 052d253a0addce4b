// Answers of a peer to the HTTP-CGI driver: the answer reader in all three
// modes, then the VUZ answer parser and the ReadFile parser over what it
// read. The answer comes from one end of a socket pair whose writing side is
// shut down after it, so every read ends at once.
//
// Byte 0 chooses the mode (0..2) and, for mode 0, the buffer's size
// (1..1024 bytes); the rest is the answer. Nothing may be written outside
// the buffer, the reader's lock must be free again, and the copies keep
// their names and at most 255 characters of value.
#include "common/uvector.h"
#include "fuzz/relay_socketpair.h"
#include "server/core/dwebserv.h"
#include "server/core/ramdisk.h"
#include "server/core/srvc_task.h"
#include "server/dataserver/httpcgi_driver.h"
#include "server/dataserver/srvr_relay.h"
#include "server/dataserver/varnDriversListMger.h"
#include "server/dataserver/varnPPOListMger.h"
#include "server/dataserver/z_vuz_clnt.h"

#include "common/services.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace {

using fuzzrelay::kIndex;
const char *const kNames[] = {"peer:T1", "peer:T2", "peer:a&b", "peer:x</n><v>1</v>"};

PPOComDriver g_driver;

bool setUp() {
    if (hSocket_Mutex == nullptr && SYS_createMutex(&hSocket_Mutex) != 1) std::abort();
    if (hZILR_READRESULTMutex == nullptr && SYS_createMutex(&hZILR_READRESULTMutex) != 1) std::abort();
    if (hRA_Mutex == nullptr && SYS_createMutex(&hRA_Mutex) != 1) std::abort();
    SRVR_Initialize();
    SRV_Initialized = 1;
    std::strcpy(g_driver.m_InstanceName, "peer");
    g_driver.m_DriverType = 2;
    if (httpCgiDriverParseDriverProperties(&g_driver, "3;127.0.0.1;80;ANSI;") != 1) std::abort();
    return true;
}

void checkCopies(UVector *copies) {
    for (int i = 0; i < V_size(copies); ++i) {
        const auto *copy = static_cast<const VarnPPO *>(V_elementAt(copies, i));
        if (std::strcmp(copy->m_FullName, kNames[i]) != 0) std::abort();
        if (strnlen(copy->m_Value, sizeof copy->m_Value) >= sizeof copy->m_Value) std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static const bool ready = setUp();
    (void)ready;
    if (size < 1) return 0;
    const int mode = data[0] % 3;
    const int bufferSize = 1 + (data[0] / 3) * 12;
    const uint8_t *answer = data + 1;
    const size_t answerSize = size - 1;

    const fuzzrelay::Fed fed = fuzzrelay::feedRecord(answer, answerSize);

    std::vector<char> buffer(static_cast<size_t>(bufferSize));
    int handle = -1;
    if (mode == 1) handle = RA_fileOpen("fuzz_answer.txt", "w");
    const int result = Z_VUZ_readResult(kIndex, buffer.data(), bufferSize, handle, mode);
    if (result != 0 && result != 1) std::abort();
    if (handle >= 0) RA_fileClose(handle);
    if (mode == 0 && strnlen(buffer.data(), buffer.size()) >= buffer.size()) std::abort();
    if (SYNC_ZILR_READRESULT_CRITICAL_ENTER() != 1) std::abort();
    SYNC_ZILR_READRESULT_CRITICAL_EXIT();
    fuzzrelay::release(fed);

    // The same bytes as a VUZ answer and as a ReadFile answer.
    const std::string text(reinterpret_cast<const char *>(answer), answerSize);
    UVector copies;
    V_init(&copies);
    V_setMemoryFun(&copies, SCADA_Alloc, SCADA_Free);
    for (const char *name : kNames) {
        auto *copy = static_cast<VarnPPO *>(SCADA_Alloc(sizeof(VarnPPO)));
        std::memset(copy, 0, sizeof *copy);
        std::strcpy(copy->m_FullName, name);
        copy->m_ItemPtr = copy->m_FullName + 5;
        V_addElement(&copies, copy);
    }
    Z_VUZ_applyAnswer(text.c_str(), &g_driver, &copies, 4);
    checkCopies(&copies);
    Z_PPO_parseValuesString(text.c_str(), &g_driver, &copies);
    checkCopies(&copies);
    V_removeAllElements(&copies, SCADA_Free);
    return 0;
}
