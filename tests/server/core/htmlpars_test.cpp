// HMI pages through the real VarnWebServer on 127.0.0.1: markers and text
// input fields filled with current values, forms written into the data
// server first, the service password, the names that get no answer, and
// templates that end or run long where they should not.
#include "server/core/hmi_server.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

using namespace srvtest;

namespace {

const char kBanner[] = "Server: SCADA-Ostrel/2.02.0014, LINUX (powered by Travenix TM)";
const std::string kLong(255, 'L');

const std::string kPage = "<p>%%Temp1%</p><p>50%x</p><input type=\"text\" name=\"Temp1\" size=\"4\">"
                          "<input type=\"hidden\" name=\"Temp1\" value=\"%%Temp1%\">";

std::string pageWith(const std::string &value) {
    return "<p>" + value + "</p><p>50%x</p><input type=\"text\" name=\"Temp1\" size=\"4\" VALUE=\"" + value +
           "\"><input type=\"hidden\" name=\"Temp1\" value=\"%%Temp1%\">";
}

std::string undated(const std::string &text) {
    static const std::regex date("Date: [A-Z][a-z]{2}, [0-9]{2} [A-Z][a-z]{2} [0-9]{4} [0-9:]{8} GMT");
    return std::regex_replace(text, date, "Date: <date>");
}

// One server for the pages: a stand-in PLC runtime with text variables, no
// service password.
class Templates : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        vars_ = new TempDir;
        writeFile(vars_->file("vars.csv"), "PLC_PRG.sMarkup;STRING;a\"><b>&\n"
                                           "PLC_PRG.sLong;STRING;" + kLong + "\n"
                                           "PLC_PRG.sText;STRING;\"start\"\n");
        server_ = new HmiServer("<debug_level>3</debug_level>\r\n", "", {"RTSS_SIM_VARS=" + vars_->file("vars.csv")});
        server_->put("t.htm", kPage);
    }
    static void TearDownTestSuite() {
        delete server_;
        delete vars_;
        server_ = nullptr;
        vars_ = nullptr;
    }
    void SetUp() override {
        ASSERT_TRUE(server_->started()) << server_->log();
        // Temp1 back at 0 (the 404 comes after the write).
        ASSERT_EQ(statusLineOf(server_->get("/cgi-bin/none.htm?Temp1=0").bytes), "HTTP/1.1 404 Not Found");
    }
    static std::string statusLineOf(const std::string &reply) { return reply.substr(0, reply.find("\r\n")); }
    // The body of a page; the reply must have closed the connection.
    static std::string page(const std::string &target) {
        const Answer a = server_->get(target);
        EXPECT_TRUE(a.closed) << target;
        EXPECT_EQ(statusLineOf(a.bytes), "HTTP/1.1 200 OK") << target;
        return bodyAfterHead(a.bytes);
    }
    // The body of a template of its own.
    static std::string pageOf(const std::string &name, const std::string &content) {
        server_->put(name, content);
        return page("/cgi-bin/" + name);
    }
    static TempDir *vars_;
    static HmiServer *server_;
};
TempDir *Templates::vars_ = nullptr;
HmiServer *Templates::server_ = nullptr;

} // namespace

TEST_F(Templates, MarkersAndTextFieldsGetTheCurrentValue) {
    const Answer a = server_->get("/cgi-bin/t.htm");
    EXPECT_EQ(undated(headOf(a.bytes)), std::string("HTTP/1.1 200 OK\r\n") + kBanner +
                                            "\r\nDate: <date>\r\nPragma: no-cache\r\nCache-Control: no-cache\r\n"
                                            "Connection: close\r\nContent-Type: text/html\r\n");
    EXPECT_EQ(bodyAfterHead(a.bytes), pageWith("0"));
    EXPECT_TRUE(a.closed);
    // Only the last segment names the template.
    EXPECT_EQ(page("/cgi-bin/sub/t.htm"), pageWith("0"));
    EXPECT_EQ(page("/cgi-bin/a\\t.htm"), pageWith("0"));
}

TEST_F(Templates, FormsAreWrittenBeforeThePageIsSent) {
    EXPECT_EQ(page("/cgi-bin/t.htm?Temp1=42&submit=OK"), pageWith("42"));
    EXPECT_EQ(pageOf("s.htm", "[%%submit%]"), "[[submit] not found!]");
    EXPECT_EQ(page("/cgi-bin/t.htm"), pageWith("42"));
    Answer posted = server_->ask("POST /cgi-bin/t.htm HTTP/1.1\r\nContent-Length: 7\r\n\r\nTemp1=7");
    EXPECT_EQ(bodyAfterHead(posted.bytes), pageWith("7"));
    EXPECT_TRUE(posted.closed);
    // '+' is a blank and escapes are decoded, in names too.
    server_->put("u.htm", "%%PLC_PRG.sText%");
    EXPECT_EQ(page("/cgi-bin/u.htm?PLC_PRG.s%54ext=a+b%21%3D"), "a b!=");
    // A form field named like a password is never traced with its value.
    EXPECT_EQ(statusLineOf(server_->get("/cgi-bin/none.htm?Password=Tr4ce").bytes), "HTTP/1.1 404 Not Found");
    ASSERT_TRUE(waitUntil([] { return server_->log().find("form field [Password]") != std::string::npos; }, 3000));
    EXPECT_EQ(server_->log().find("Tr4ce"), std::string::npos);
}

// A template name that climbs above the HMI folder would name a page inside
// it by its last segment: it gets the plain 404 on a connection that goes
// on, and its form pairs are not written.
TEST_F(Templates, NamesClimbingAboveTheHmiFolderAnswer404) {
    writeFile(server_->path("t.htm"), "outer page");
    for (const char *target : {"/cgi-bin/../../t.htm?Temp1=66", "/cgi-bin/%2e%2e/%2E%2E/t.htm?Temp1=66",
                               "/cgi-bin/..%5c..%5Ct.htm?Temp1=66", "/%2e%2e/cgi-bin/t.htm?Temp1=66",
                               "/cgi-bin/sub\\..\\..\\..\\t.htm"}) {
        const Answer a = server_->ask(std::string("GET ") + target + " HTTP/1.1\r\n\r\nGET /cgi-bin/x HTTP/1.1\r\n\r\n",
                                      true);
        // The second request, a name without a page, closes the connection
        // unanswered: nothing but the 404 comes.
        EXPECT_EQ(undated(a.bytes), std::string("HTTP/1.1 404 Not Found\r\n") + kBanner +
                                        "\r\nDate: <date>\r\nConnection: keep-alive\r\nContent-Length: 0\r\n\r\n")
            << target;
    }
    const Answer posted =
        server_->ask("POST /cgi-bin/../../t.htm HTTP/1.1\r\nContent-Length: 8\r\n\r\nTemp1=66", false);
    EXPECT_EQ(statusLineOf(posted.bytes), "HTTP/1.1 404 Not Found");
    EXPECT_FALSE(posted.closed);
    EXPECT_EQ(page("/cgi-bin/t.htm"), pageWith("0"));
    // A ".." that stays inside still names the page by its last segment.
    EXPECT_EQ(page("/cgi-bin/sub/../t.htm?Temp1=5"), pageWith("5"));
}

TEST_F(Templates, InputTypesDecideWhichFieldsGetAValue) {
    struct Row {
        const char *page, *sent;
    } rows[] = {
        {"<input type=\"TEXT\" name=\"Temp1\">", "<input type=\"text\" name=\"Temp1\" VALUE=\"0\">"},
        {"<INPUT TYPE=\"Text\" NAME=\"Temp1\">", "<INPUT TYPE=\"text\" NAME=\"Temp1\" VALUE=\"0\">"},
        {"<input name=\"Temp1\">", "<input name=\"Temp1\" VALUE=\"0\">"},
        {"<input type=\"number\" name=\"Temp1\">", "<input type=\"number\" name=\"Temp1\" VALUE=\"0\">"},
        {"<input type=\"text\" name=\"%%Temp1\">", "<input type=\"text\" name=\"Temp1\" VALUE=\"0\">"},
        {"<input\ttype=text name=Temp1 size=4>", "<input\ttype=text name=Temp1 size=4 VALUE=\"0\">"},
        {"<input type=\"Radio\" name=\"Temp1\">", "<input type=\"radio\" name=\"Temp1\">"},
        {"<input type=\"checkbox\" name=\"Temp1\">", "<input type=\"checkbox\" name=\"Temp1\">"},
        {"<input type=\"submit\" name=\"Temp1\">", "<input type=\"submit\" name=\"Temp1\">"},
        {"<input type=\"reset\" name=\"Temp1\">", "<input type=\"reset\" name=\"Temp1\">"},
        {"<input type=\"password\" name=\"Temp1\">", "<input type=\"password\" name=\"Temp1\">"},
        {"<input type=\"file\" name=\"Temp1\">", "<input type=\"file\" name=\"Temp1\">"},
        {"<input type=\"IMAGE\" name=\"Temp1\">", "<input type=\"image\" name=\"Temp1\">"},
        {"<input type=\"hidden\" name=\"Temp1\" value=\"%%Temp1%\">%%Temp1%",
         "<input type=\"hidden\" name=\"Temp1\" value=\"%%Temp1%\">0"},
        // An unquoted type may end the tag: the page behind it is no field.
        {"<input type=hidden>%%Temp1%", "<input type=hidden>0"},
        {"<inputs name=\"Temp1\"><p name=\"Temp1\">", "<inputs name=\"Temp1\"><p name=\"Temp1\">"},
        // The rest of the tag behind the name: 127 bytes at most.
        {"<input name=\"Temp1\"", "<input name=\"Temp1\""},
    };
    int n = 0;
    for (const Row &row : rows)
        EXPECT_EQ(pageOf("type" + std::to_string(++n) + ".htm", row.page), row.sent) << row.page;
    const std::string fits = "<input name=\"Temp1\" " + std::string(125, 'a') + ">";
    EXPECT_EQ(pageOf("fits.htm", fits), fits.substr(0, fits.size() - 1) + " VALUE=\"0\">");
    const std::string longer = "<input name=\"Temp1\" " + std::string(126, 'a') + "> %%Temp1%";
    EXPECT_EQ(pageOf("longer.htm", longer), longer.substr(0, longer.size() - 8) + "0");
}

TEST_F(Templates, ValuesAreEscapedInFieldsAndRawInMarkers) {
    EXPECT_EQ(pageOf("m.htm", "<input type=\"text\" name=\"PLC_PRG.sMarkup\">|%%PLC_PRG.sMarkup%|"),
              "<input type=\"text\" name=\"PLC_PRG.sMarkup\" VALUE=\"a&quot;&gt;&lt;b&gt;&amp;\">|a\"><b>&|");
    EXPECT_EQ(pageOf("l.htm", "<input name=\"PLC_PRG.sLong\">%%PLC_PRG.sLong%"),
              "<input name=\"PLC_PRG.sLong\" VALUE=\"" + kLong + "\">" + kLong);
}

TEST_F(Templates, NamesWithoutAPageGetNoPage) {
    // The bare 404, then the connection closes: a request behind it is not
    // answered.
    Answer a = server_->ask("GET /cgi-bin/none.htm HTTP/1.1\r\n\r\nGET /cgi-bin/t.htm HTTP/1.1\r\n\r\n", true);
    EXPECT_EQ(a.bytes, "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n");
    EXPECT_TRUE(a.closed);
    for (const char *target : {"/cgi-bin/foo.exe", "/cgi-bin/GetSrvInfo.exe?", "/cgi-bin/x.html.txt?a=1"}) {
        a = server_->get(target);
        EXPECT_EQ(a.bytes, "") << target;
        EXPECT_TRUE(a.closed) << target;
    }
}

TEST_F(Templates, PagesEndingEarlyOrRunningLong) {
    struct Row {
        std::string page, sent;
    } rows[] = {
        {"ab%%Tem", "abTem"},
        {"50%", "50%"},
        // The value "[name] not found!" is cut to 255 characters.
        {"%%" + std::string(300, 'n') + "% ok", "[" + std::string(254, 'n') + " ok"},
        {"<input type=\"tex", "<input type=\""},
        {"<input name=\"Tem", "<input name=\""},
        {"<input name=\"Temp1\" size", "<input name=\"Temp1\" size"},
        {"<input name=\"" + std::string(300, 'v') + "\">",
         "<input name=\"" + std::string(255, 'v') + "\" VALUE=\"[" + std::string(240, 'v')},
    };
    int n = 0;
    for (const Row &row : rows) {
        const std::string got = pageOf("end" + std::to_string(++n) + ".htm", row.page);
        EXPECT_EQ(got.substr(0, row.sent.size()), row.sent) << row.page.substr(0, 40);
        if (n < 7) {
            EXPECT_EQ(got, row.sent) << row.page.substr(0, 40);
        }
    }
}

TEST_F(Templates, FormsThatDoNotRead) {
    // A name of 127 characters ends the walk, one of 126 does not.
    page("/cgi-bin/t.htm?" + std::string(127, 'a') + "=1&Temp1=5");
    EXPECT_EQ(page("/cgi-bin/t.htm"), pageWith("0"));
    page("/cgi-bin/t.htm?" + std::string(126, 'a') + "=1&Temp1=5");
    EXPECT_EQ(page("/cgi-bin/t.htm"), pageWith("5"));
    // Values are cut at 127 characters.
    page("/cgi-bin/t.htm?PLC_PRG.sText=" + std::string(200, 'c'));
    EXPECT_EQ(pageOf("c.htm", "%%PLC_PRG.sText%"), std::string(127, 'c'));
    for (const std::string &query : {std::string("=x&Temp1=6"), std::string("Temp1"), std::string("a=%&b=%4&Temp1=%zz"),
                                     std::string("&&&=&"), std::string(2800, '=')})
        EXPECT_NE(page("/cgi-bin/t.htm?" + query), "") << query.substr(0, 20);
    const std::string body = "Temp1=3&" + std::string(2911, '%');
    const Answer posted = server_->ask("POST /cgi-bin/t.htm HTTP/1.1\r\nContent-Length: " +
                                       std::to_string(body.size()) + "\r\n\r\n" + body);
    EXPECT_EQ(bodyAfterHead(posted.bytes), pageWith("3"));
}

TEST(TemplatesPassword, TheServicePasswordSilencesThePage) {
    HmiServer server("", "service_password=svc\n");
    ASSERT_TRUE(server.started()) << server.log();
    server.put("t.htm", kPage);
    Answer a = server.get("/cgi-bin/t.htm?Password=svc");
    EXPECT_EQ(a.bytes, "");
    EXPECT_TRUE(a.closed);
    a = server.get("/cgi-bin/t.htm?Password=bad");
    EXPECT_EQ(bodyAfterHead(a.bytes), pageWith("0"));
    // The password is cleared after every check.
    a = server.get("/cgi-bin/t.htm");
    EXPECT_EQ(bodyAfterHead(a.bytes), pageWith("0"));
    a = server.ask("POST /cgi-bin/t.htm HTTP/1.1\r\nContent-Length: 12\r\n\r\nPassword=svc");
    EXPECT_EQ(a.bytes, "");
}

TEST(TemplatesPassword, WithoutAServicePasswordAnEmptyOneIsNone) {
    HmiServer server;
    ASSERT_TRUE(server.started()) << server.log();
    server.put("t.htm", kPage);
    EXPECT_EQ(bodyAfterHead(server.get("/cgi-bin/t.htm?Password=").bytes), pageWith("0"));
    EXPECT_EQ(bodyAfterHead(server.get("/cgi-bin/t.htm?Password=svc").bytes), pageWith("0"));
}
