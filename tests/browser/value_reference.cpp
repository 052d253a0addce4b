// browser_value_reference <out>: the runtime's own answers for the value
// rules the browser library repeats (comparisons, number reading, "%G",
// operations, dates, list lines), one answer a line into <out>, for the
// question lines read from standard input. A question is a function name
// and its arguments separated by TABs; "\n", "\t" and "\\" stand for a line
// feed, a TAB and a backslash in an argument and in an answer; "<null>" is
// an absent argument. The library's own reports go to standard output.
#include "common/lvwebeditor_api.h"
#include "editor/base/mutil.h"
#include "editor/editor_test_util.h"
#include "editor/runtime/actions.h"
#include "editor/runtime/condition.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

namespace {

std::string unescape(const std::string &text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\' || i + 1 == text.size()) {
            out += text[i];
            continue;
        }
        const char c = text[++i];
        out += c == 'n' ? '\n' : c == 't' ? '\t' : c;
    }
    return out;
}

std::string escape(const std::string &text) {
    std::string out;
    for (const char c : text) {
        if (c == '\n')
            out += "\\n";
        else if (c == '\t')
            out += "\\t";
        else if (c == '\\')
            out += "\\\\";
        else
            out += c;
    }
    return out;
}

std::vector<std::string> fields(const std::string &line) {
    std::vector<std::string> out;
    size_t start = 0;
    for (;;) {
        const size_t tab = line.find('\t', start);
        out.push_back(unescape(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start)));
        if (tab == std::string::npos) return out;
        start = tab + 1;
    }
}

const char *arg(const std::vector<std::string> &f, size_t i) {
    return i < f.size() && f[i] != "<null>" ? f[i].c_str() : nullptr;
}

std::string answer(const std::vector<std::string> &f) {
    const std::string &what = f[0];
    char text[512] = "";
    if (what == "cmp") return std::to_string(CO_evaluate_str(std::atoi(f[1].c_str()), arg(f, 2), arg(f, 3)));
    if (what == "dbl") {
        std::snprintf(text, sizeof text, "%.17g", CO_toDouble(arg(f, 1)));
        return text;
    }
    if (what == "u32") return std::to_string(getNumber(arg(f, 1)));
    if (what == "i32") {
        int32_t v = 0;
        return std::to_string(CO_readInt(arg(f, 1), &v) != 0 ? v : 0);
    }
    if (what == "g") {
        CO_formatG(text, sizeof text, std::strtod(f[1].c_str(), nullptr));
        return text;
    }
    if (what == "op") {
        char out[AC_RESULT_SIZE];
        AC_operate(arg(f, 1), arg(f, 2), arg(f, 3), arg(f, 4), arg(f, 5), out);
        return out;
    }
    if (what == "uts") {
        convertUTS2TXT(std::atoi(f[1].c_str()), text, std::atoi(f[2].c_str()));
        return text;
    }
    if (what == "rm") {
        std::string copy = f[1];
        copy.resize(copy.size() + 1);
        FV_removeItemAt(copy.data(), std::atoi(f[2].c_str()));
        return copy.c_str();
    }
    return "<unknown question " + what + ">";
}

} // namespace

int main(int argc, char **argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: browser_value_reference <out> < questions\n");
        return 2;
    }
    webEditorDllInitInfo record = lvltest::fakeRecord();
    LVL_InitWebEditorCallBack(&record);
    MU_init2();
    std::ofstream out(argv[1], std::ios::binary);
    std::string line;
    while (std::getline(std::cin, line)) out << escape(answer(fields(line))) << '\n';
    return out ? 0 : 1;
}
