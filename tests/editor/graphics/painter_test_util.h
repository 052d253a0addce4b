// Pages of painters for the painter tests: written with the VAD writer into
// the in-memory RAM disk and read by the real reader with every painter
// kind registered; a frame buffer to draw into and a recorder of the display
// seam (texts, images, an injectable image size).
#pragma once

#include "common/stringcmp.h"
#include "editor/base/hwl_api.h"
#include "editor/call_record.h"
#include "editor/graphics/mpainter.h"
#include "editor/runtime/actions.h"
#include "editor/runtime/codesysteqwriter.h"
#include "editor/runtime/container.h"
#include "editor/runtime/ppolist.h"
#include "editor/runtime/reader_test_util.h"
#include "editor/webeditor/html5_svg.h"
#include "raster_test_util.h"

#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace ptest {

inline constexpr Color F = 0x00112233; // fill colour of the test pages
inline constexpr Color L = 0x00445566; // line colour

// A condition: comparison 0 always holds; else the operand co (a container
// unless type says otherwise) compared with the text value (1 equal, 4
// greater, 6 less, ...).
struct Cond {
    int comparison = 0;
    const char *co = nullptr;
    const char *value = nullptr;
    int type = VT_CO; // of the first operand
};

struct Act {
    int trigger;
    int kind;
    VadDest dest;
    VadSource src;
    std::vector<VadSource> params = {};
    Cond when = {};
};

struct Rep {
    int kind;
    int type;
    const char *text;
    Cond when = {};
    int index = -1; // the configuration-dialog slot of the source, -1 none
};

// The header attributes of one painter.
struct Box {
    int x = 0, y = 0, width = 10, height = 10;
    bool filled = true;
    bool frame = false;
    int lineWidth = 1;
    int lineStyle = 0;
    int painterFlags = 5;
    Color fill = F;
    Color line = L;
};

struct Painter {
    int type; // 3 button, 6 event
    Box box;
    std::vector<Act> actions = {};
    std::vector<Rep> repaints = {};
    std::vector<const char *> fkeys = {};
    std::function<void()> after = {}; // the kind's own fields after the body
    int plcId = 22;
};

inline void condition(const Cond &c) {
    if (c.comparison == 0)
        writeConditionHeader(CO_LOGIC_ALWAYS);
    else
        writeCondition2(c.comparison, c.co, c.type, c.value, VT_STRING, 0, 0);
}

inline void writePainter(const Painter &p) {
    VadObject attributes;
    std::memset(&attributes, 0, sizeof attributes);
    attributes.fillColor = p.box.fill;
    attributes.lineColor = p.box.line;
    attributes.flags = static_cast<uint8_t>((p.box.filled ? OB_FLAG_FILLED : 0) | (p.box.frame ? OB_FLAG_BORDER : 0));
    attributes.lineWidth = static_cast<uint8_t>(p.box.lineWidth);
    attributes.lineStyle = static_cast<uint8_t>(p.box.lineStyle);
    CODESYSTEQWRITER_writeGlobalSettings(&attributes);
    writePainterHeader(p.type, p.plcId, p.box.x, p.box.y, p.box.width, p.box.height);
    writeMultibyte(p.box.painterFlags);
    writeMultibyte(0);
    writeMultibyte(static_cast<int>(p.actions.size()));
    for (const Act &a : p.actions) {
        writeActionHeader(a.kind, a.dest, a.src, a.trigger);
        std::vector<int> types;
        std::vector<const char *> texts;
        for (const VadSource &s : a.params) {
            types.push_back(s.type);
            texts.push_back(s.text);
        }
        writeActionList(static_cast<int>(a.params.size()), types.data(), texts.data());
        condition(a.when);
    }
    writeMultibyte(static_cast<int>(p.repaints.size()));
    for (const Rep &r : p.repaints) {
        writeRepaintHeader(r.kind, r.type, r.text, r.index);
        condition(r.when);
    }
    writeMultibyte(static_cast<int>(p.fkeys.size()));
    for (const char *name : p.fkeys) {
        writeMultibyte(0);
        writeUTF(name);
    }
    if (p.after) p.after();
}

// What reached the display seam, one text per call.
inline std::vector<std::string> g_seamCalls;
inline std::vector<std::string> g_seamTexts; // the texts alone
inline int g_imageWidth = 0, g_imageHeight = 0; // 0: no size known

inline void seamText(const char *text, int x, int y, int width, int height, int alignment, Color colour) {
    g_seamTexts.emplace_back(text);
    g_seamCalls.push_back("G_DrawText(\"" + std::string(text) + "\"," + std::to_string(x) + "," + std::to_string(y) +
                          "," + std::to_string(width) + "," + std::to_string(height) + "," +
                          std::to_string(alignment) + "," + std::to_string(colour) + ")");
}
inline int seamImage(const char *name, int x, int y, int width, int height, int flags, int, int, double) {
    g_seamCalls.push_back("G_DrawImage(\"" + std::string(name) + "\"," + std::to_string(x) + "," + std::to_string(y) +
                          "," + std::to_string(width) + "," + std::to_string(height) + "," + std::to_string(flags) +
                          ")");
    return 1;
}
// Answers like the library's own seam; a test's size replaces the caller's.
inline int seamImageDim(const char *, int *width, int *height) {
    if (g_imageWidth != 0) *width = g_imageWidth;
    if (g_imageHeight != 0) *height = g_imageHeight;
    return 10;
}

class PainterTest : public vadtest::ReaderTest {
  protected:
    void SetUp() override {
        vadtest::ReaderTest::SetUp();
        PA_registerPainterLoaders();
        SI_clearCalls();
        SI_clearAnswers();
        MU_init2();
        HT_resetContainers();
        safe_strncpy(VadMsgBoxFileName, "MsgBox.vad", sizeof VadMsgBoxFileName);
        PPO_destroyList(); // empty, hence ready; a page's PPO makes it wait
        nMouseDownActions = 0;
        g_seamCalls.clear();
        g_seamTexts.clear();
        g_imageWidth = g_imageHeight = 0;
        HWL_DisplaySeam seam{seamText, seamImage, nullptr, seamImageDim};
        HWL_setDisplaySeam(&seam);
    }
    void TearDown() override {
        HWL_setDisplaySeam(nullptr);
        CODESYSTEQWRITER_closeVad();
        PPO_destroyList();
        SI_clearAnswers();
        vadtest::ReaderTest::TearDown();
    }
    // Writes the painters as one page of version 105 and loads it; the
    // reader's output into *out.
    int loadPage(const std::vector<Painter> &painters, std::string *out = nullptr, int width = 800, int height = 480) {
        EXPECT_EQ(CODESYSTEQWRITER_openVad("t.vad"), 1);
        VadHeader header;
        CODESYSTEQWRITER_clearVadHeader(&header);
        header.width = static_cast<int16_t>(width);
        header.height = static_cast<int16_t>(height);
        if (pageFontSize != 0) {
            safe_strncpy(header.fontName, "Arial", sizeof header.fontName);
            header.fontSize = static_cast<int16_t>(pageFontSize);
        }
        CODESYSTEQWRITER_emitVadHeader(&header);
        for (const Painter &p : painters) writePainter(p);
        EXPECT_EQ(CODESYSTEQWRITER_closeVad(), 1);
        srvtest::CaptureFd capture(1);
        const int answer = VM_loadVadFile("t.vad", 0, 0);
        const std::string text = capture.finish();
        if (out != nullptr) *out = text;
        return answer;
    }
    // The view the object writes on messages 401 (its group) and 402 (its
    // script, in the view's script section).
    static std::string emittedView(int16_t index) {
        if (SVGE_openNewSVGFile("emitted", 800, 480) != 0) return "(no view)";
        OB_SendMessage(index, 401, 0, 0);
        SVGE_emitSVGEcmaHeader();
        OB_SendMessage(index, 402, 0, 0);
        SVGE_emitSVGEcmaFooter();
        if (SVGE_finishSVG() != 1) return "(unfinished)";
        return lvltest::fakeFile("emitted_vad.svg");
    }
    int pageFontSize = 0; // non-zero: the page's default font is "Arial" of that size
    static std::string co(const char *name) {
        const char *value = CO_readValPtr(name);
        return value != nullptr ? value : "(none)";
    }
};

} // namespace ptest
