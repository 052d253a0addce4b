// One fuzz input as a BASIC script, run with the in-memory fakes of the
// server's services: shared by the fuzz target and the test that replays its
// corpus in the normal builds.
#pragma once

#include "server/dataserver/basicint.h"
#include "support/fake_basic.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

namespace fuzzbasic {

constexpr unsigned long kStatementLimit = 10000;

inline void setParam(BI_CGIParamList &list, int i, const char *name, const char *value) {
    std::snprintf(list.param[i].name, sizeof list.param[i].name, "%s", name);
    std::snprintf(list.param[i].value, sizeof list.param[i].value, "%s", value);
}

// Runs the bytes as "fuzz.bas" next to a small CSV file, a folder and one
// known value. False when the run left the interpreter busy, its answer file
// behind, or did not answer exactly once.
inline bool runScript(const uint8_t *data, size_t size) {
    fake::basicReset();
    BI_setServices(fake::basicServices());
    BI_setStatementLimit(kStatementLimit);
    BS_init();
    fake::basicSetFile("fuzz.bas", std::string(reinterpret_cast<const char *>(data), size));
    fake::basicSetFile("t.csv", "a;b;c\nd;e;f\n");
    fake::basicAddFolder("sub");
    fake::basicSetValue("obrix:OTF.B1", "12");

    static BI_CGIParamList list;
    std::memset(&list, 0, sizeof list);
    setParam(list, 0, "basFile", "fuzz");
    setParam(list, 1, "str1", "abc");
    setParam(list, 2, "x", "5");
    basicIntMain(fake::basicRequest(), &list, 3);

    return BI_isBusy() == 0 && fake::basicAnswers().size() == 1 && fake::basicAnswers()[0].file &&
           !fake::basicOutputExists();
}

} // namespace fuzzbasic
