// The fixture of the view manager's tests: the library over an in-memory RAM
// disk, a virtual clock whose sleep fails the test when the sleeper holds the
// library lock, and "RecP" objects that record the messages they get and
// order one PPO each. VM_init and VM_ClearAll run first, as at a start.
#pragma once

#include "common/lvwebeditor_api.h"
#include "common/stringcmp.h"
#include "editor/base/korvidlink.h"
#include "editor/base/logger.h"
#include "editor/base/lvsystem.h"
#include "editor/base/main.h"
#include "editor/base/mutil.h"
#include "editor/base/os_mutex_linux.h"
#include "editor/call_record.h"
#include "editor/editor_test_util.h"
#include "editor/runtime/container.h"
#include "editor/runtime/object.h"
#include "editor/runtime/paintif.h"
#include "editor/runtime/ppolist.h"
#include "editor/runtime/body_pages.h"
#include "editor/runtime/reader_state.h"
#include "editor/runtime/vad_pages.h"
#include "editor/runtime/viewmanager.h"
#include "editor/runtime/vm_test_util.h"
#include "server/server_test_util.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace vmtest {

// --- Virtual clock ----------------------------------------------------------------------------
inline std::atomic<uint64_t> &clockMs() {
    static std::atomic<uint64_t> ms{0};
    return ms;
}
// Run at every sleep, before the time advances (a test's way to act "during"
// a wait).
inline std::function<void(uint32_t)> &onSleep() {
    static std::function<void(uint32_t)> hook;
    return hook;
}
inline std::atomic<int> &sleepsHoldingLock() {
    static std::atomic<int> n{0};
    return n;
}
inline void virtualSleep(uint32_t ms) {
    if (os_lib_holdCount() != 0) ++sleepsHoldingLock();
    if (onSleep()) onSleep()(ms);
    clockMs() += ms;
}
inline uint64_t virtualNow() { return clockMs().load(); }
inline time_t fixedWall() { return 1741064767; }

// --- The recording painter ----------------------------------------------------------------------
struct Message {
    int index;
    uint32_t message;
};
inline std::mutex &messageLock() {
    static std::mutex lock;
    return lock;
}
inline std::vector<Message> &messages() {
    static std::vector<Message> all;
    return all;
}
// Run when an object gets a message (with the message), outside the record's
// lock.
inline std::function<void(int, uint32_t)> &onMessage() {
    static std::function<void(int, uint32_t)> hook;
    return hook;
}
inline int32_t recNotify(int16_t index, uint32_t message, intptr_t wparam, intptr_t lparam) {
    if (message != OBM_CLASS_CODE && message != OBM_SELECTABLE && message != OBM_TAKES_KEY) {
        {
            std::lock_guard<std::mutex> hold(messageLock());
            messages().push_back({index, message});
        }
        if (onMessage()) onMessage()(index, message);
    }
    return OB_SquareNotify(index, message, wparam, lparam);
}
struct RecObject {
    VadObject header;
    MPainter painter;
};
// Reads the painter body as every painter kind does; its repaint names the
// object's PPO, which the body's load orders.
inline void recLoader(int handle, VadDefaults *defaults) {
    int16_t index = -1;
    auto *object = static_cast<RecObject *>(static_cast<void *>(OB_LoadObj(sizeof(RecObject), &index)));
    if (object == nullptr) return;
    copyProperies(&object->header, defaults);
    if (MP_loadMPainter(handle, &object->header, &object->painter) != 0) {
        OB_Delete_Object(index);
        return;
    }
    object->header.notify = recNotify;
}
// The objects (in order) that got the message since the last clear.
inline std::vector<int> receivers(uint32_t message) {
    std::lock_guard<std::mutex> hold(messageLock());
    std::vector<int> out;
    for (const Message &m : messages())
        if (m.message == message) out.push_back(m.index);
    return out;
}
inline void clearMessages() {
    std::lock_guard<std::mutex> hold(messageLock());
    messages().clear();
}

// A page of n recording objects, object i repainted from the PPO "ppo<i>".
inline std::string pageOf(int n) {
    vadtest::Page page;
    for (int i = 0; i < n; ++i) {
        const std::string repaint =
            bodytest::repaint(105, 0, 1, bodytest::source(105, 1, "ppo" + std::to_string(i)));
        page.painter(10 * i, 10, 8, 8, "RecP").raw(bodytest::body(105, 8, {}, {repaint}));
    }
    return page.end().bytes();
}

inline std::string readCo(const char *name) {
    char buffer[256];
    HT_readContainer(name, buffer);
    return buffer;
}

// What the page holds: objects, PPOs, heap-1 fill.
struct Fill {
    int objects;
    int ppos;
    uint32_t heap;
    bool operator==(const Fill &o) const { return objects == o.objects && ppos == o.ppos && heap == o.heap; }
};
inline Fill fillNow() { return {OB_HowManyObjects(), PPO_getNrOfEntries(), MU_getMyHeapSize()}; }
inline std::ostream &operator<<(std::ostream &out, const Fill &f) {
    return out << f.objects << " objects, " << f.ppos << " PPOs, heap " << f.heap;
}

class ViewTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::memset(&Pevrix, 0, sizeof Pevrix);
        debug_flags = 0;
        useRemoteDataServer = 0;
        useRemoteFileServer = 0;
        lvltest::fakeRamDiskReset();
        webEditorDllInitInfo record = lvltest::fakeRecord();
        LVL_InitWebEditorCallBack(&record);
        clockMs() = 0;
        onSleep() = nullptr;
        onMessage() = nullptr;
        sleepsHoldingLock() = 0;
        const SYS_TimeSeam seam = {fixedWall, virtualNow, virtualSleep, nullptr, nullptr};
        SYS_setTimeSeam(&seam);
        PA_clearPainterLoaders();
        PA_registerPainterLoader("RecP", recLoader);
        vadtest::resetReaderState();
        safe_strncpy(VadMsgBoxFileName, "MsgBox.vad", sizeof VadMsgBoxFileName);
        enableMsgBox(1);
        ASSERT_EQ(VM_init(), 1);
        VM_ClearAll();
        resetRequests();
        VM_RefreshPeriod = 1000;
        ProjectName[0] = '\0';
        SI_clearCalls();
        SI_clearAnswers();
        clearMessages();
    }
    void TearDown() override {
        EXPECT_EQ(sleepsHoldingLock().load(), 0) << "a sleep kept the library lock";
        onSleep() = nullptr;
        onMessage() = nullptr;
        VM_ClearView();
        resetRequests();
        SYS_setTimeSeam(nullptr);
        webEditorDllInitInfo none;
        std::memset(&none, 0, sizeof none);
        LVL_InitWebEditorCallBack(&none);
        MessageBoxCO[0] = '\0';
        clearMessageNr();
        SI_clearAnswers();
    }
    // One refresh cycle, its wait included; what it printed into *out.
    int cycle(std::string *out = nullptr) {
        srvtest::CaptureFd capture(1);
        const int goOn = VM_refreshCycle();
        const std::string text = capture.finish();
        if (out != nullptr) *out += text;
        return goOn;
    }
    // Loads name as the current page, as a jump does.
    void showPage(const char *name) {
        VM_requestPicture(name);
        cycle();
        ASSERT_EQ(readCo("@CURRENT_PAGE"), name);
        clearMessages();
    }
};

} // namespace vmtest
