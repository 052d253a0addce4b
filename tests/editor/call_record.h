// What a test's own stand-ins were asked: each call recorded as one text
// ("VM_requestPicture p.vad") and answers taken from settable values, so a
// test sees the effects its stand-ins carry out. One record per test
// program (the functions are inline, their state is shared).
#pragma once

#include <map>
#include <string>
#include <vector>

namespace calltest {
inline std::vector<std::string> &calls() {
    static std::vector<std::string> recorded;
    return recorded;
}
inline std::map<std::string, int> &answers() {
    static std::map<std::string, int> set;
    return set;
}
} // namespace calltest

inline void SI_record(const std::string &call) { calltest::calls().push_back(call); }
inline std::vector<std::string> SI_calls(void) { return calltest::calls(); }
inline void SI_clearCalls(void) { calltest::calls().clear(); }
// A stand-in's answer by name; fallback until a test sets one.
inline void SI_setAnswer(const char *name, int value) { calltest::answers()[name] = value; }
inline int SI_answer(const char *name, int fallback) {
    const auto it = calltest::answers().find(name);
    return it != calltest::answers().end() ? it->second : fallback;
}
inline void SI_clearAnswers(void) { calltest::answers().clear(); }
