// The converter's jump-parameter reader and expression emitter on arbitrary
// input. The first byte picks: the rest as the text of a page jump's
// parameters (every placeholder has a name and a value, both within the
// text), or as a sequence of tokens (constants, variables, containers, their
// NOT-folded forms, every operator word with and without an operand count,
// unknown words) whose expression event painter must be written with as
// many actions as its count and decode record by record, or as an element
// record (geometry, texts, lists, actions, points, access bits, a group)
// written by every painter emitter after its expression and transformation
// painters, whose records decode with counts equal to what follows.
#include "editor/base/main.h"
#include "editor/base/mutil.h"
#include "editor/codesys/codesys.h"
#include "editor/codesys/codesys_element.h"
#include "editor/codesys/codesys_expression.h"
#include "editor/codesys/codesys_group.h"
#include "editor/codesys/codesys_painter.h"
#include "editor/codesys/codesys_transform.h"
#include "editor/codesys/codesys_model.h"
#include "editor/codesys/cds_emitters.h"
#include "editor/codesys/vad_disasm.h"
#include "common/stringcmp.h"
#include "editor/runtime/codesysteqwriter.h"

#include <cstddef>
#include <cstdio>
#include <vector>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// The reader leaves its results in the global gPlaceholderList, so the list is emptied first and
// walked after the call; without that, entries of an earlier input would be checked against this
// text's length.
void jumpParameters(const std::string &text) {
    CDS_initPlaceholderList();
    CDS_readJumpParameters(text.c_str());
    for (const HC_Cell *c = gPlaceholderList.head; c != nullptr; c = c->next) {
        const auto *p = static_cast<const CdsPlaceholder *>(c->data);
        if (p->name[0] == '\0' || p->value[0] == '\0') std::abort();
        // c_str() ends for the reader at the first NUL, while size() counts the whole input, so
        // size() is an upper bound for a copied name or value even when the text has a NUL inside.
        if (std::strlen(p->name) > text.size() || std::strlen(p->value) > text.size()) std::abort();
        if (p->depth != -1) std::abort();
    }
}

// The words are chosen by a byte modulo their number, 32, so adding or moving one changes what a
// stored input means. ">=" and ">" also stand in their escaped form; "" and "(" are the unknown
// words.
const char *const kWords[] = {"=", "<>", ">=", "&gt;=", "<=", "<", ">", "&gt;", "AND", "OR", "XOR", "XNOR",
                              "NAND", "NOR", "NOT", "MAX", "MIN", "SEL", "LIMIT", "MUX", "+", "-", "*", "/",
                              "%", "MOD", "SIN", "COS", "ATAN", "EXPT", "", "("};

void tokens(const uint8_t *data, size_t size, int keep) {
    HC_ClientList list{};
    // Each token takes two bytes, a kind and a value. An odd last byte is dropped, and fewer than
    // two bytes leave the list empty, which is still counted and emitted.
    for (size_t i = 0; i + 1 < size; i += 2) {
        const uint8_t kind = data[i] % 8, value = data[i + 1];
        if (kind < 6) {
            static const uint32_t types[] = {100, 101, 103, 104, 105, 106};
            // Only four names exist, so an expression often repeats a variable: the bytes 2, 5
            // give type 103 with the name "v1".
            const std::string name = "v" + std::to_string(value % 4);
            addExpressionEntry(&list, name.c_str(), types[kind]);
        } else {
            std::string word = kWords[value % (sizeof kWords / sizeof *kWords)];
            // Kind 6 leaves the operator bare, kind 7 appends an operand count that need not fit
            // the operands present: the bytes 7, 33 choose word 1 and give "<>(33)".
            if (kind == 7) word += "(" + std::to_string(value) + ")";
            addExpressionEntry(&list, word.c_str(), 102);
        }
    }
    // The painter's opening takes the number of actions before any is written, so the count is a
    // prediction that the emitter must then meet exactly.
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
    // The totals are compared only up to VAD_MAX_RECORDS; for a larger count the check for ERROR
    // lines above is the only one.
    if (counted <= VAD_MAX_RECORDS && (d.painters != 1 || d.actions != counted)) std::abort();
}

// Reads the bytes of a record one at a time; 0 past the end.
struct Bytes {
    const uint8_t *data;
    size_t size, at = 0;
    // The zeros past the end also make later counts 0, so a short input still gives a complete
    // record and the loops that read it finish.
    uint8_t next() { return at < size ? data[at++] : 0; }
    int16_t wide() { return static_cast<int16_t>(next() << 8 | next()); }
};

// Appends up to five tokens. Unlike in tokens(), kinds 6 and 7 both give a bare word: the bytes 2,
// 0, 5, 6, 20 add "v1" with type 100, then "+".
void addList(HC_ClientList *list, Bytes &in) {
    const int n = in.next() % 6;
    for (int i = 0; i < n; ++i) {
        const uint8_t kind = in.next() % 8, value = in.next();
        if (kind < 6) {
            static const uint32_t types[] = {100, 101, 103, 104, 105, 106};
            addExpressionEntry(list, ("v" + std::to_string(value % 4)).c_str(), types[kind]);
        } else {
            addExpressionEntry(list, kWords[value % (sizeof kWords / sizeof *kWords)], 102);
        }
    }
}

// The order of the reads is the input format: a read that is added, removed or moved shifts the
// meaning of all bytes after it.
void record(const uint8_t *data, size_t size) {
    Bytes in{data, size};
    static CdsSuperPainter e;
    // The record is static, so it would otherwise carry lists and fields over from the previous
    // input.
    std::memset(&e, 0, sizeof e);
    CDS_resetSuperPainter(&e, 1);
    e.x = in.wide();
    e.y = in.wide();
    e.width = in.wide();
    e.height = in.wide();
    e.centreX = in.wide();
    e.centreY = in.wide();
    HC_ClientList *lists[] = {&e.frameFlags, &e.fillFlags, &e.frameColour, &e.fillColour, &e.frameAlarmColour,
                              &e.fillAlarmColour, &e.toggleColour, &e.textColour, &e.lineWidthList, &e.xPos, &e.yPos,
                              &e.widthOffset, &e.heightOffset, &e.left, &e.right, &e.top, &e.bottom, &e.scale,
                              &e.angle, &e.startAngle, &e.endAngle, &e.fontNameList, &e.fontFlagsList,
                              &e.fontHeightList, &e.textFlags, &e.inputDisabled, &e.invisible, &e.inputMin,
                              &e.inputMax, &e.gain, &e.offset};
    // Bit 0 fills every list, bit 1 attaches the group, bit 2 goes to CDS_emitAllExpressions, and
    // the bits from 3 up choose the emitter. For example, 26 attaches the group and takes emitter
    // 3 modulo their number.
    const uint8_t which = in.next();
    // The selecting byte is read first in the condition, so it is consumed even when bit 0 already
    // forces the list to be filled.
    for (size_t i = 0; i < sizeof lists / sizeof *lists; ++i)
        if ((in.next() & 3) == 0 || (which & 1) != 0) addList(lists[i], in);
    e.textKind = static_cast<uint8_t>(in.next() % 40);
    e.secondTextKind = static_cast<uint8_t>(in.next() % 8);
    e.textInput = static_cast<uint8_t>(in.next() % 3);
    e.keypadKind = static_cast<uint8_t>(in.next() % 4);
    e.frameMode = static_cast<uint8_t>(in.next() % 4);
    e.cellLineMode = static_cast<uint8_t>(in.next() % 3);
    e.cellHide = static_cast<uint8_t>(in.next() % 2);
    e.passive = static_cast<uint8_t>(in.next() % 2);
    e.transparent = static_cast<uint8_t>(in.next() % 2);
    e.textAlignment = in.next();
    e.accessBits = static_cast<uint32_t>(in.next()) << 8 | in.next();
    e.typeId = static_cast<int8_t>(in.next());
    const size_t textLength = in.next() * 9u;
    // Setting the lowest bit keeps each character nonzero, so the text can't end early. The length
    // reaches 255 * 9 = 2295 but stops one short of the buffer.
    for (size_t i = 0; i < textLength && i + 1 < sizeof e.text; ++i) e.text[i] = static_cast<char>(in.next() | 1);
    safe_strncpy(e.format, in.next() % 2 ? "%d" : "", sizeof e.format);
    const int actions = in.next() % 4;
    for (int i = 0; i < actions; ++i) {
        CDS_addActionToList(&e.actions, in.next() % 8, in.next() % 2 ? 1 : 5, "v1", 3, "1", 1);
        // The action just added is the list's tail; its own expression is filled here, after the
        // call that created it.
        auto *a = static_cast<CdsAction *>(e.actions.tail->data);
        if (a != nullptr) addList(&a->rvalue, in);
    }
    const int points = in.next();
    for (int i = 0; i < points; ++i) CDS_addPointToList(&e.points, in.wide(), in.wide());
    static CdsGroup group;
    group = CdsGroup{};
    group.groupNumber = 1;
    group.width = in.wide();
    group.height = in.wide();
    group.scaleX = group.scaleY = static_cast<uint16_t>(in.wide());
    group.clipFrame = in.next() % 2;
    group.frameCarriesActions = in.next() % 2;
    group.accessBits = in.next();
    for (HC_ClientList &l : group.expressions)
        if ((in.next() & 3) == 0) addList(&l, in);
    // The group's bytes are consumed whether or not it is attached, so this bit doesn't shift the
    // input.
    if ((which & 2) != 0) e.cdsGroup = &group;
    const std::vector<std::string> lines = cdstest::capturedRecords([&] {
        if (e.cdsGroup != nullptr) CODESYSTEQWRITER_emitEventPaintersForGroupTransformation(e.cdsGroup);
        CDS_emitAllExpressions(&e, which & 4);
        CODESYSTEQWRITER_emitEventPaintersForOffsetTransformation(&e);
        cdstest::kEmitters[(which >> 3) % cdstest::kEmitterCount](&e);
    });
    for (const std::string &line : lines)
        if (line.rfind("ERROR", 0) == 0) {
            // All records are printed, not just the failing one, so that the painters written
            // before it can be seen.
            for (const std::string &shown : lines) std::fprintf(stderr, "%s\n", shown.c_str());
            std::abort();
        }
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
    // The same byte also carries the keep flag of tokens() in bit 2: 1 and 4 both choose tokens,
    // with keep 0 and 1.
    if (data[0] % 3 == 0)
        jumpParameters(std::string(reinterpret_cast<const char *>(data + 1), size - 1));
    else if (data[0] % 3 == 1)
        tokens(data + 1, size - 1, (data[0] >> 2) & 1);
    else
        record(data + 1, size - 1);
    return 0;
}
