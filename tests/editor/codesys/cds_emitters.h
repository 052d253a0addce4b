// Every painter emitter of the converter, for tests that drive them all.
#pragma once

#include "editor/codesys/codesys_painter.h"
#include "editor/runtime/codesysteqwriter.h"
#include "vad_disasm.h"

#include <functional>
#include <string>
#include <vector>

namespace cdstest {

inline void (*const kEmitters[])(CdsSuperPainter *) = {
    CODESYSTEQWRITER_emitRectanglePainter,  CODESYSTEQWRITER_emitButtonPainter,
    CODESYSTEQWRITER_emitImagePainter,      CODESYSTEQWRITER_emitTextfieldPainter,
    CODESYSTEQWRITER_emitOvalPainter,       CODESYSTEQWRITER_emitPolygonPainter,
    CODESYSTEQWRITER_emitFileViewerPainter, CODESYSTEQWRITER_emitIGraphicPainter,
    CODESYSTEQWRITER_emitPolylinePainter,   CODESYSTEQWRITER_emitLinePainter,
    CODESYSTEQWRITER_emitDropdownPainter};
inline constexpr size_t kEmitterCount = sizeof kEmitters / sizeof *kEmitters;

// What the body writes on an 800 x 480 page, captured outside any page and
// decoded one record a line.
inline std::vector<std::string> capturedRecords(const std::function<void()> &body) {
    VadHeader header;
    CODESYSTEQWRITER_clearVadHeader(&header);
    header.width = 800;
    header.height = 480;
    CODESYSTEQWRITER_emitVadHeader(&header);
    CODESYSTEQWRITER_beginCapture();
    body();
    VadCapture capture;
    CODESYSTEQWRITER_endCapture(&capture);
    return Disassembler(std::string(capture.bytes.begin(), capture.bytes.end())).records();
}

} // namespace cdstest
