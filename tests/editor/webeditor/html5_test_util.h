// Helpers of the generator's tests: the in-memory RAM disk with failures a
// test injects (open answers, short writes, failed closes), and the checks
// of generated text by the Debian tools xmllint and node, which must be
// installed (a missing tool fails the check).
#pragma once

#include "common/lvwebeditor_api.h"
#include "editor/base/lvfiles.h"
#include "editor/editor_test_util.h"
#include "server/server_test_util.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <deque>
#include <functional>
#include <string>
#include <sys/wait.h>

namespace h5test {

// Answers the next opens take instead of the fake's (then the fake's own),
// writes that take only `shortWrite` bytes once armed, and closes that fail.
struct Injected {
    std::deque<int> opens;
    bool busyForever = false;
    int opensSeen = 0;
    int shortWrite = -1; // >= 0: the next write takes that many bytes
    bool failClose = false;
    std::string failName; // its failOpen-th open (from 1) answers failAnswer
    int failOpen = 0;
    int failAnswer = -1;
    int nameOpens = 0;
    // Told of every open ("open", the name, the answer) after it, every
    // write ("write", null, the handle) before it and every close
    // ("close", null, the handle) after it.
    std::function<void(const char *call, const char *name, int handle)> observe;
    webEditorDllInitInfo real;
};
inline Injected &injected() {
    static Injected state;
    return state;
}

inline int injectedOpen(const char *name, const char *mode) {
    Injected &s = injected();
    ++s.opensSeen;
    if (s.busyForever) return -2;
    if (!s.failName.empty() && name != nullptr && s.failName == name && ++s.nameOpens == s.failOpen)
        return s.failAnswer;
    if (!s.opens.empty()) {
        const int answer = s.opens.front();
        s.opens.pop_front();
        return answer;
    }
    return s.real.LVL_SCADASRVR_RA_fileOpen(name, mode);
}
inline int openHook(const char *name, const char *mode) {
    const int answer = injectedOpen(name, mode);
    if (injected().observe) injected().observe("open", name, answer);
    return answer;
}
inline int writeHook(const void *buffer, int size, int count, int handle) {
    Injected &s = injected();
    if (s.observe) s.observe("write", nullptr, handle);
    if (s.shortWrite >= 0 && count > s.shortWrite) {
        const int taken = s.real.LVL_SCADASRVR_RA_fileWrite(buffer, size, s.shortWrite, handle);
        s.shortWrite = -1;
        return taken;
    }
    return s.real.LVL_SCADASRVR_RA_fileWrite(buffer, size, count, handle);
}
inline int closeHook(int handle) {
    const int answer = injected().real.LVL_SCADASRVR_RA_fileClose(handle);
    if (injected().observe) injected().observe("close", nullptr, handle);
    return injected().failClose ? -1 : answer;
}

// The fake RAM disk, reset, behind the hooks.
inline void bindInjectingRamDisk() {
    lvltest::fakeRamDiskReset();
    Injected &s = injected();
    s = Injected{};
    s.real = lvltest::fakeRecord(8081);
    webEditorDllInitInfo record = s.real;
    record.LVL_SCADASRVR_RA_fileOpen = openHook;
    record.LVL_SCADASRVR_RA_fileWrite = writeHook;
    record.LVL_SCADASRVR_RA_fileClose = closeHook;
    LVL_InitWebEditorCallBack(&record);
}

// Runs "tool args file" on the text; the exit code, with the tool's output
// in *output. A tool that is not installed gives 127.
inline int runTool(const std::string &command, const std::string &text, const std::string &suffix,
                   std::string *output) {
    srvtest::TempDir dir;
    const std::string file = dir.file("t" + suffix);
    srvtest::writeFile(file, text);
    const std::string outFile = dir.file("out.txt");
    const int status = std::system((command + " '" + file + "' >'" + outFile + "' 2>&1").c_str());
    if (output != nullptr) *output = srvtest::readFile(outFile);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

inline ::testing::AssertionResult xmlAccepts(const std::string &text) {
    std::string out;
    const int code = runTool("xmllint --noout", text, ".svg", &out);
    if (code == 0) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "xmllint " << code << ": " << out << "\n" << text;
}

inline ::testing::AssertionResult jsAccepts(const std::string &text) {
    std::string out;
    const int code = runTool("node --check", text, ".js", &out);
    if (code == 0) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "node " << code << ": " << out << "\n" << text;
}

// Runs the script in node; its standard output (and errors) in *output.
inline int runJs(const std::string &text, std::string *output) { return runTool("node", text, ".js", output); }

// The text of the SVG's script sections joined, CDATA brackets removed.
inline std::string scriptOf(const std::string &svg) {
    std::string joined;
    size_t at = svg.find("<script");
    if (at == std::string::npos) return joined;
    while ((at = svg.find("<![CDATA[", at)) != std::string::npos) {
        at += 9;
        const size_t end = svg.find("]]>", at);
        if (end == std::string::npos) break;
        joined += svg.substr(at, end - at);
        at = end + 3;
    }
    return joined;
}

} // namespace h5test
