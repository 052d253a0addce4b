// The script translation of repaints, conditions and actions on random
// records: conditions nested up to 4 deep with every operator and empty
// operands, actions of kinds 0..60 with 0..5 parameters, texts of random
// bytes. The painter's draw function, action functions and instance go into
// a script file in memory, which must keep its parentheses, braces and
// brackets balanced with every quoted literal closed on its line (scripts
// that a page holds as text are written as they are, so none is made).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "editor/base/main.h"
#include "editor/graphics/font.h"
#include "editor/graphics/mpainter.h"
#include "editor/graphics/polygon.h"
#include "editor/runtime/codesysteqwriter.h"
#include "editor/runtime/condition.h"
#include "editor/runtime/rmalist.h"
#include "editor/runtime/rrplist.h"
#include "editor/webeditor/html5_js.h"
#include "editor/webeditor/html5_logic.h"
#include "editor/webeditor/html5_svg.h"
#include "lvl_record.h"

namespace {

// A RAM disk of one file written in memory.
std::string g_file;
// Set from openFile to closeFile; putcFile and writeFile refuse to add bytes outside that span.
bool g_open = false;
constexpr int kHandle = 32;

// The name is ignored, so each successful open starts an empty g_file. A second open before
// closeFile fails, as does a mode that does not begin with 'w', because the file cannot be read
// back.
int openFile(const char *, const char *mode) {
    if (g_open || mode == nullptr || mode[0] != 'w') return -1;
    g_open = true;
    g_file.clear();
    return kHandle;
}
int getcFile(int) { return -1; }
// The mask keeps a written byte apart from the -1 of a failure: putsFile may pass a byte 0xFF as a
// negative char, and the answer is then 255.
int putcFile(int c, int handle) {
    if (handle != kHandle || !g_open) return -1;
    g_file += static_cast<char>(c);
    return c & 0xFF;
}
int closeFile(int handle) {
    if (handle != kHandle || !g_open) return -1;
    g_open = false;
    return 0;
}
int sizeFile(int) { return static_cast<int>(g_file.size()); }
// A null text counts as empty and gives 0.
int putsFile(const char *text, int handle) {
    int n = 0;
    for (; text != nullptr && text[n] != '\0'; ++n) putcFile(text[n], handle);
    return n;
}
int readFile(void *, int, int, int) { return 0; }
// Answers in items, not bytes: size 2 and count 3 append 6 bytes and return 3. The factors are
// widened before the product so that it is not computed in int.
int writeFile(const void *buffer, int size, int count, int handle) {
    if (handle != kHandle || !g_open || buffer == nullptr || size <= 0 || count <= 0) return 0;
    g_file.append(static_cast<const char *>(buffer), static_cast<size_t>(size) * static_cast<size_t>(count));
    return count;
}
int deleteFile(const char *) { return 0; }

// The input taken byte by byte (0 after its end).
class Input {
  public:
    // Keeps the pointer without copying, so the data must outlive the object.
    Input(const uint8_t *data, size_t size) : data_(data), size_(size) {}
    int byte() { return at_ < size_ ? data_[at_++] : 0; }
    bool more() const { return at_ < size_; }
    char *text() {
        const int length = byte() % 2 == 0 ? byte() % 12 : byte() + byte(); // up to 510 bytes
        std::string t;
        for (int i = 0; i < length && more(); ++i) {
            const int c = byte();
            t += static_cast<char>(c == 0 ? '0' : c);
        }
        // The returned pointer stays good while this Input lives: a deque grown at its end leaves
        // its elements in place, whereas a growing vector would move short strings along with
        // their characters.
        return texts_.emplace_back(std::move(t)).data();
    }
    VadInfo info() {
        VadInfo i{};
        i.type = static_cast<uint8_t>(byte() % 15);
        i.index = -1;
        // The type decides which value member is filled, so an emitter that goes by the type finds
        // a colour, a null font or a text that may be null.
        if (i.type == VI_TYPE_COLOR)
            i.value.color = static_cast<Color>(byte() | byte() << 8 | byte() << 16);
        else if (i.type == VI_TYPE_FONT)
            i.value.font = nullptr;
        else
            i.value.text = byte() % 8 == 0 ? nullptr : text();
        return i;
    }
    // Callers start at depth 1, and operand() descends while depth is below 4, so one tree holds
    // at most 1 + 2 + 4 + 8 = 15 logic conditions.
    CoLogicCondition logic(int depth) {
        CoLogicCondition c{};
        c.op = static_cast<uint32_t>(byte() % 9);
        c.kind1 = static_cast<uint32_t>(byte() % 3);
        c.operand1 = operand(c.kind1, depth);
        c.kind2 = static_cast<uint32_t>(byte() % 3);
        c.operand2 = operand(c.kind2, depth);
        return c;
    }

  private:
    void *operand(uint32_t kind, int depth) {
        // Besides giving empty operands, this ends the recursion once the input is used up, since
        // byte() then yields 0 and 0 % 8 is 0.
        if (byte() % 8 == 0) return nullptr;
        if (kind == CO_OPERAND_COMPARISON) {
            CoCondition c{};
            c.op = static_cast<uint16_t>(byte() % 10);
            c.type1 = static_cast<uint8_t>(byte() % 15);
            c.type2 = static_cast<uint8_t>(byte() % 15);
            c.text1 = byte() % 8 == 0 ? nullptr : text();
            c.text2 = byte() % 8 == 0 ? nullptr : text();
            c.index1 = c.index2 = -1;
            return &comparisons_.emplace_back(c);
        }
        // The nested condition is built completely before it is stored, so inner ones enter the
        // deque first, and their addresses remain valid as outer ones follow.
        if (kind == CO_OPERAND_LOGIC && depth < 4) return &logics_.emplace_back(logic(depth + 1));
        return nullptr;
    }
    const uint8_t *data_;
    size_t size_;
    size_t at_ = 0;
    std::deque<std::string> texts_;
    std::deque<CoCondition> comparisons_;
    std::deque<CoLogicCondition> logics_;
};

// Balanced brackets outside literals; every literal closed on its line.
bool sound(const std::string &script) {
    // One count for each bracket kind; the order of different kinds relative to each other is not
    // compared.
    int depth[3] = {0, 0, 0};
    bool inLiteral = false;
    for (size_t i = 0; i < script.size(); ++i) {
        const char c = script[i];
        if (inLiteral) {
            // The character after a backslash is skipped, so in 'a\'b' the middle quote does not
            // close the literal. A backslash before a line feed would continue the literal on the
            // next line, hence the refusal. One at the very end leaves inLiteral set, and the
            // final test fails.
            if (c == '\\') {
                if (i + 1 < script.size() && script[i + 1] == '\n') return false;
                ++i;
            } else if (c == '\'') {
                inLiteral = false;
            } else if (c == '\n' || c == '\r') {
                return false;
            }
            continue;
        }
        switch (c) {
        case '\'': inLiteral = true; break;
        case '(': ++depth[0]; break;
        // Testing at every closing bracket rejects ")(", whose total would come out as 0.
        case ')': if (--depth[0] < 0) return false; break;
        case '{': ++depth[1]; break;
        case '}': if (--depth[1] < 0) return false; break;
        case '[': ++depth[2]; break;
        case ']': if (--depth[2] < 0) return false; break;
        default: break;
        }
    }
    return !inLiteral && depth[0] == 0 && depth[1] == 0 && depth[2] == 0;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    // The file functions are bound once per process and must be in place before the script file is
    // opened below.
    static bool bound = false;
    if (!bound) {
        lvlfuzz::bind({openFile, getcFile, putcFile, closeFile, sizeFile, putsFile, readFile, writeFile, deleteFile});
        bound = true;
    }
    // Owns the texts and conditions that the records below point to, so it has to live until the
    // last emitter has run.
    Input in(data, size);
    std::vector<RrpRepaint> repaints(static_cast<size_t>(in.byte() % 8));
    for (RrpRepaint &r : repaints) {
        r.kind = static_cast<uint16_t>(in.byte() % 100);
        r.source = in.info();
        r.condition = in.logic(1);
    }
    // Holds the parameter arrays that the actions point into.
    std::deque<std::vector<VadInfo>> params;
    std::vector<RmaAction> actions(static_cast<size_t>(in.byte() % 8));
    for (RmaAction &a : actions) {
        a.trigger = static_cast<uint16_t>(in.byte() % 6);
        a.kind = static_cast<uint16_t>(in.byte() % 61);
        a.destination = in.info();
        a.source = in.info();
        // A page's own script is written as it is: none here.
        if (a.kind == 39 && a.source.type == VT_STRING) a.source.type = VT_CO;
        std::vector<VadInfo> &ps = params.emplace_back(static_cast<size_t>(in.byte() % 6));
        for (VadInfo &p : ps) p = in.info();
        a.paramCount = static_cast<uint16_t>(ps.size());
        a.params = ps.empty() ? nullptr : ps.data();
        a.condition = in.logic(1);
    }
    // The painter borrows both arrays, so neither vector may be resized from here on.
    MPainter painter{};
    painter.nRepaints = static_cast<uint16_t>(repaints.size());
    painter.repaints = repaints.data();
    painter.nActions = static_cast<uint16_t>(actions.size());
    painter.actions = actions.data();

    int16_t xs[4], ys[4];
    PolygonObject polygon{};
    polygon.object.index = static_cast<int16_t>(in.byte());
    // At most 4, the size of xs and ys; the loop fills all four points whatever the count.
    polygon.count = static_cast<uint16_t>(in.byte() % 5);
    for (int i = 0; i < 4; ++i) {
        xs[i] = static_cast<int16_t>(in.byte() << 8 | in.byte());
        ys[i] = static_cast<int16_t>(in.byte() << 8 | in.byte());
    }
    polygon.xs = xs;
    polygon.ys = ys;
    FontEntry font{in.text(), static_cast<int16_t>(in.byte()), static_cast<int16_t>(in.byte()), nullptr};
    if (in.byte() % 2 == 0) polygon.object.font = &font;
    const int painterType = in.byte() % 17;

    // These globals outlive a run. Clearing them keeps one input's result independent of the
    // inputs before it and gives the zero test at the end its meaning.
    std::memset(&g_JSFile, 0, sizeof g_JSFile);
    ifOpened = g_nestedLogic = 0;
    if (JSCRIPT_openNewJSFile("f.js") != 0) std::abort();
    JSCIPT_emitDrawFuncBegin(polygon.object.index);
    SE_RPN_checkForRepaints(repaints.data(), static_cast<int>(repaints.size()));
    SE_RPN_setDefaults(&polygon.object);
    for (size_t i = 0; i < repaints.size(); ++i) {
        // The result tells whether a closing block is due: endBlock is emitted with the same
        // condition when it is non-zero and left out otherwise, or the braces would not balance.
        const int header = SE_COND_emitLogicCondition(&repaints[i].condition);
        SE_CR_emitCommonRepaintLogic(static_cast<int>(i), &repaints[i]);
        if (header != 0) SE_COND_emit_endBlock(&repaints[i].condition);
    }
    SE_RPN_setAttr();
    JSCIPT_emitFuncEnd();
    // Every action gets a function of its own, begun and ended here, with its condition wrapped
    // around the action as for the repaints.
    for (const RmaAction &a : actions) {
        JSCIPT_emitExecuteActionFuncBegin(polygon.object.index, "Each");
        const int header = SE_COND_emitLogicCondition(&a.condition);
        SE_AC_emitAction(&a);
        if (header != 0) SE_COND_emit_endBlock(&a.condition);
        JSCIPT_emitFuncEnd();
    }
    SE_IB_emitButtonActionFunctions(&polygon.object, &painter);
    JSCRIPT_emit_PainterInstance(&polygon.object, &painter, painterType, in.byte() % 2, in.byte() % 2,
                                 &polygon.object);
    // Success is 1 here but 0 for the opening call. The script is examined after this step, so the
    // check covers the finished text.
    if (JSCRIPT_finishJS() != 1) std::abort();
    if (ifOpened != 0 || g_nestedLogic != 0 || !sound(g_file)) std::abort();
    return 0;
}
