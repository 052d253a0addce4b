// Stand-ins for the special elements and the built-in dialogs until their
// converters exist: an array table takes every tag of its element and ends
// it as an empty VAD group; the alarm dialog writer and the table-row
// registration record their calls.
#include "editor/codesys/codesysconv.h"

#include <cstring>

std::vector<std::string> cds_recordedCalls;

namespace {

void record(const char *call) { cds_recordedCalls.emplace_back(call); }

} // namespace

void CODESYSTEQWRITER_emitAlarmDialog(void) { record("dialog 8"); }
