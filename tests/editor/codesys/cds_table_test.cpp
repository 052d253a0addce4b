// Array tables: computed array rows registered as TCR records from the two
// rows the project files listed, and table elements read to their end by
// the page pass.
#include "editor/codesys/codesys_table.h"
#include "editor/codesys/codesysconv.h"
#include "cds_conversion.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

class CdsTableRows : public cdstest::Conversion {
  protected:
    void SetUp() override {
        Conversion::SetUp();
        table = static_cast<CdsTable *>(std::calloc(1, sizeof(CdsTable)));
        cds_table = table;
    }
    void TearDown() override {
        cds_table = nullptr;
        std::free(table);
        Conversion::TearDown();
    }
    // The address of a registered symbol, "-" when it has no record.
    static std::string address(const std::string &symbol) {
        const TcrRecord *r = TCR_getTcrPointerWithSymbol(symbol.c_str());
        return r != nullptr ? TCR_getFormatedName(r) : "-";
    }
    std::string addRows(std::string variable) {
        const size_t marker = variable.find("$rowconst$");
        testing::internal::CaptureStdout();
        CDS_addToTCR(variable.data(), static_cast<int>(marker));
        EXPECT_NE(variable.find("$rowconst$"), std::string::npos) << "the text is left as it was";
        return testing::internal::GetCapturedStdout();
    }
    CdsTable *table = nullptr;
};

// The rows after the first two step by their stride; the index is the lower
// bound's and the TCR text is the one of the element's type and size.
TEST_F(CdsTableRows, RowsStepByTheStrideOfTheFirstTwo) {
    struct Case {
        const char *variable, *first, *second, *firstAddress, *secondAddress;
        int32_t lower;
        uint32_t rows;
        std::vector<std::pair<std::string, std::string>> want;
    };
    const Case cases[] = {
        {"arr[$rowconst$].val", "arr[1].val", "arr[2].val", "0,100,2,1", "0,104,2,1", 1, 5,
         {{"arr[3].val", "0,108,2,1"}, {"arr[4].val", "0,112,2,1"}, {"arr[5].val", "0,116,2,1"}, {"arr[6].val", "-"},
          {"arr[0].val", "-"}}},
        // Downward strides and negative bounds.
        {"plc_prg.t[$rowconst$]", "plc_prg.t[-2]", "plc_prg.t[-1]", "3,40,4,4", "3,36,4,4", -2, 4,
         {{"plc_prg.t[0]", "3,32,4,4"}, {"plc_prg.t[1]", "3,28,4,4"}, {"plc_prg.t[2]", "-"}}},
        // A '%' in the variable is data, not a format.
        {"a%nb[$rowconst$]", "a%nb[0]", "a%nb[1]", "0,0,1,2", "0,1,1,2", 0, 3, {{"a%nb[2]", "0,2,1,2"}}},
        // Rows that the project files do not list keep a zero address.
        {"q[$rowconst$]", "", "", "", "", 0, 3, {{"q[2]", "0,0,0,0"}}},
        // Two rows or fewer: nothing to compute.
        {"r[$rowconst$]", "r[0]", "r[1]", "0,0,2,1", "0,2,2,1", 0, 2, {{"r[2]", "-"}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.variable);
        if (c.first[0] != '\0') {
            ASSERT_NE(TCR_addHashContentForCodesys(c.first, c.firstAddress, "0;1;int; ", -1), nullptr);
            ASSERT_NE(TCR_addHashContentForCodesys(c.second, c.secondAddress, "0;1;int; ", -1), nullptr);
        }
        table->lowerBound = c.lower;
        table->rowCount = c.rows;
        addRows(c.variable);
        for (const auto &[symbol, want] : c.want) EXPECT_EQ(address(symbol), want) << symbol;
    }
    ASSERT_NE(TCR_addHashContentForCodesys("v[0]", "0,0,2,1", "x", -1), nullptr);
    ASSERT_NE(TCR_addHashContentForCodesys("v[1]", "0,2,2,1", "x", -1), nullptr);
    table->rowCount = 3;
    addRows("v[$rowconst$]");
    const TcrRecord *r = TCR_getTcrPointerWithSymbol("v[2]");
    ASSERT_NE(r, nullptr);
    char tcr[64];
    CDS_TCRStringByType(tcr, 1, 2);
    EXPECT_STREQ(TCR_getParam(r), tcr);
}

// A name that no longer fits is another variable once cut: registration
// stops there with one line.
TEST_F(CdsTableRows, NameThatDoesNotFitStopsRegistration) {
    const std::string prefix = std::string(83, 'p') + "[";
    const std::string suffix = "].abcd";
    ASSERT_EQ((prefix + "index" + suffix).size(), 95u);
    const std::string first = prefix + "99998" + suffix, second = prefix + "99999" + suffix;
    ASSERT_NE(TCR_addHashContentForCodesys(first.c_str(), "0,0,2,1", "0;1;int; ", -1), nullptr);
    ASSERT_NE(TCR_addHashContentForCodesys(second.c_str(), "0,2,2,1", "0;1;int; ", -1), nullptr);
    table->lowerBound = 99998;
    table->rowCount = 50;
    const std::string log = addRows(prefix + "$rowconst$" + suffix);
    EXPECT_NE(log.find("CoDeSys: table variable too long: " + prefix + "index" + suffix), std::string::npos) << log;
    EXPECT_EQ(address(prefix + "100000" + suffix), "-");
    EXPECT_EQ(address(prefix + "100001" + suffix), "-");

    // Even the first two names do not fit: nothing is looked up or registered.
    table->lowerBound = 1000000;
    const std::string longer = std::string(100, 'x') + "$rowconst$";
    const std::string log2 = addRows(longer);
    EXPECT_NE(log2.find("CoDeSys: table variable too long"), std::string::npos) << log2;
}

// Outside a table there is no lower bound or row count to register with.
TEST_F(CdsTableRows, NothingOutsideATable) {
    ASSERT_NE(TCR_addHashContentForCodesys("w[0]", "0,0,2,1", "x", -1), nullptr);
    ASSERT_NE(TCR_addHashContentForCodesys("w[1]", "0,2,2,1", "x", -1), nullptr);
    cds_table = nullptr;
    table->rowCount = 5;
    addRows("w[$rowconst$]");
    EXPECT_EQ(address("w[2]"), "-");
}

// Tables end at their own closing tag, also with an element or a table
// nested inside, and the elements after them are written.
TEST_F(CdsTableRows, TableElementsEndAtTheirClosingTag) {
    cds_table = nullptr;
    std::free(table);
    table = nullptr;
    const Lines lines = convert(
        "<element type=\"array-table\"><rect>0,0,400,200</rect><row-count>50</row-count><lower-bound>1</lower-bound>"
        "<row-size>20</row-size><column-list><column><column-size>50</column-size>"
        "<element type=\"simple\"><rect>0,0,10,10</rect></element></column>"
        "<column><element type=\"array-table\"><rect>0,0,9,9</rect></element></column></column-list></element>\n"
        "<element type=\"simple\"><simple-shape>rectangle</simple-shape><rect>5,6,40,50</rect></element>\n");
    EXPECT_EQ(cds_table, nullptr);
    bool after = false;
    for (const std::string &l : lines) after = after || (l.rfind("P ", 0) == 0 && l.find(" 5,6 ") != std::string::npos);
    EXPECT_TRUE(after) << joined(lines);
}

} // namespace
