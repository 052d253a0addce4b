// The converter's jump-parameter reader and expression emitter on arbitrary
// input. The first byte picks: the rest as the text of a page jump's
// parameters (every placeholder has a name and a value, both within the
// text), or as a sequence of tokens (constants, variables, containers, their
// NOT-folded forms, every operator word with and without an operand count,
// unknown words) whose expression event painter must be written with as
// many actions as its count and decode record by record.
#include "editor/base/main.h"
#include "editor/base/mutil.h"
#include "editor/codesys/codesys.h"
#include "editor/codesys/codesys_element.h"
#include "editor/codesys/codesys_expression.h"
#include "editor/codesys/codesys_model.h"
#include "editor/codesys/vad_disasm.h"
#include "editor/runtime/codesysteqwriter.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

void jumpParameters(const std::string &text) {
    CDS_initPlaceholderList();
    CDS_readJumpParameters(text.c_str());
    for (const HC_Cell *c = gPlaceholderList.head; c != nullptr; c = c->next) {
        const auto *p = static_cast<const CdsPlaceholder *>(c->data);
        if (p->name[0] == '\0' || p->value[0] == '\0') std::abort();
        if (std::strlen(p->name) > text.size() || std::strlen(p->value) > text.size()) std::abort();
        if (p->depth != -1) std::abort();
    }
}

const char *const kWords[] = {"=", "<>", ">=", "&gt;=", "<=", "<", ">", "&gt;", "AND", "OR", "XOR", "XNOR",
                              "NAND", "NOR", "NOT", "MAX", "MIN", "SEL", "LIMIT", "MUX", "+", "-", "*", "/",
                              "%", "MOD", "SIN", "COS", "ATAN", "EXPT", "", "("};

void tokens(const uint8_t *data, size_t size, int keep) {
    HC_ClientList list{};
    for (size_t i = 0; i + 1 < size; i += 2) {
        const uint8_t kind = data[i] % 8, value = data[i + 1];
        if (kind < 6) {
            static const uint32_t types[] = {100, 101, 103, 104, 105, 106};
            const std::string name = "v" + std::to_string(value % 4);
            addExpressionEntry(&list, name.c_str(), types[kind]);
        } else {
            std::string word = kWords[value % (sizeof kWords / sizeof *kWords)];
            if (kind == 7) word += "(" + std::to_string(value) + ")";
            addExpressionEntry(&list, word.c_str(), 102);
        }
    }
    const int counted = CDS_numberOfActionsForExpression(&list);
    CODESYSTEQWRITER_beginCapture();
    CODESYSTEQWRITER_emitBeginEventPainter(counted, 0, 0);
    CODESYSTEQWRITER_emitExpression(&list, "$BS12_R", VT_CO, 2, keep);
    CODESYSTEQWRITER_emitEndEventPainter();
    VadCapture capture;
    CODESYSTEQWRITER_endCapture(&capture);
    cdstest::Disassembler d(std::string(capture.bytes.begin(), capture.bytes.end()));
    for (const std::string &line : d.records())
        if (line.rfind("ERROR", 0) == 0) std::abort();
    if (counted <= VAD_MAX_RECORDS && (d.painters != 1 || d.actions != counted)) std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static bool once = [] {
        std::memset(&Pevrix, 0, sizeof Pevrix);
        return true;
    }();
    (void)once;
    if (size == 0) return 0;
    MU_init2();
    MU_init3();
    MU_freeAll3();
    if (data[0] % 2 == 0)
        jumpParameters(std::string(reinterpret_cast<const char *>(data + 1), size - 1));
    else
        tokens(data + 1, size - 1, (data[0] >> 1) & 1);
    return 0;
}
