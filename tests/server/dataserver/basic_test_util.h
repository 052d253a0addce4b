// Fixture of the BASIC interpreter's tests: the interpreter with the fake
// services, scripts stored in the fake HMI folder, runs through the CGI.
#pragma once

#include "server/dataserver/basicint.h"
#include "support/fake_basic.h"
#include "support/fake_services.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace basictest {

inline void setParam(BI_CGIParamList &list, int i, const std::string &name, const std::string &value) {
    std::snprintf(list.param[i].name, sizeof list.param[i].name, "%s", name.c_str());
    std::snprintf(list.param[i].value, sizeof list.param[i].value, "%s", value.c_str());
}

// A well-formed query ("a=1&b=2") as the server's parser leaves it: the
// table and the number of pairs.
inline int parseQuery(BI_CGIParamList &list, const std::string &query) {
    list = BI_CGIParamList{};
    int count = 0;
    size_t start = 0;
    while (start < query.size() && count < BI_PARAM_SLOTS) {
        size_t end = query.find('&', start);
        if (end == std::string::npos) end = query.size();
        const std::string pair = query.substr(start, end - start);
        const size_t eq = pair.find('=');
        setParam(list, count++, pair.substr(0, eq), eq == std::string::npos ? "" : pair.substr(eq + 1));
        start = end + 1;
    }
    return count;
}

// The error report of a run: the error text (without its line feed), the
// script from the error on, and the token at the error.
inline std::string report(const std::string &text, const std::string &prog, const std::string &token) {
    return "Error message:\n" + text + "\n\nParser informations for script debugging:\ncontent of prog:\n" + prog +
           "\ncontent of token:\n" + token + "\n";
}

class BasicTest : public ::testing::Test {
protected:
    void SetUp() override {
        fake::reset();
        BI_setServices(fake::basicServices());
        BI_setStatementLimit(BI_DEFAULT_STATEMENT_LIMIT);
        BS_init();
    }
    void TearDown() override {
        EXPECT_EQ(BI_isBusy(), 0);
        BI_setStatementLimit(BI_DEFAULT_STATEMENT_LIMIT);
    }

    // The Basic CGI with a query; the one answer it gave.
    static fake::BasicAnswer cgi(const std::string &query) {
        BI_CGIParamList list;
        const int count = parseQuery(list, query);
        const size_t before = fake::basicAnswers().size();
        basicIntCGIGenerator(fake::basicRequest(), &list, count);
        const auto answers = fake::basicAnswers();
        EXPECT_EQ(answers.size(), before + 1) << query;
        if (answers.size() != before + 1) return fake::BasicAnswer{nullptr, false, "<no single answer>"};
        EXPECT_EQ(answers.back().request, fake::basicRequest());
        return answers.back();
    }

    // Runs the script as t.bas (query "basFile=t" and extra pairs) and
    // answers the text of the answer file.
    static std::string run(const std::string &script, const std::string &extra = "") {
        fake::basicSetFile("t.bas", script);
        const fake::BasicAnswer a = cgi("basFile=t" + (extra.empty() ? "" : "&" + extra));
        EXPECT_TRUE(a.file) << a.text;
        EXPECT_FALSE(fake::basicOutputExists());
        return a.text;
    }
};

} // namespace basictest
