// The value CGIs through the real VarnWebServer on 127.0.0.1 (temporary
// folders, the stand-in PLC runtime without variables): readVal, writeVal
// and readTimestamp over one keep-alive connection, code pages, bad values,
// the secrets of the write trace, auditTrail's syslog datagrams, and orders
// (OrderValues, ReadFile) with their tokenizer.
#include "server/dataserver/client_services.h"
#include "server/served.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <memory>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace srvtest;

namespace {

std::string answer(const std::string &body) {
    return std::string("HTTP/1.1 200 OK\r\n") + kBanner +
           "\r\nDate: <date>\r\nPragma: no-cache\r\nCache-Control: no-cache\r\nConnection: keep-alive\r\n"
           "Content-Type: text/plain\r\nContent-Length: " +
           std::to_string(body.size()) + "\r\n\r\n" + body;
}

std::string get(const std::string &path) { return "GET " + path + " HTTP/1.1\r\n\r\n"; }

std::string post(const std::string &path, const std::string &body, const std::string &headers = "") {
    return "POST " + path + " HTTP/1.1\r\n" + headers + "Content-Length: " + std::to_string(body.size()) +
           "\r\n\r\n" + body;
}


class ValueCgis : public SharedServed<ValueCgis> {};

// A UDP socket on 127.0.0.1 in place of the syslog collector.
class SyslogListener {
  public:
    explicit SyslogListener(int port) {
        fd_ = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        struct sockaddr_in at = {};
        at.sin_family = AF_INET;
        at.sin_port = htons(static_cast<uint16_t>(port));
        at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // Another run of this suite may hold the port for a moment.
        waitUntil(
            [&] {
                bound_ = bind(fd_, reinterpret_cast<struct sockaddr *>(&at), sizeof at) == 0;
                return bound_ || errno != EADDRINUSE;
            },
            10000);
    }
    ~SyslogListener() { close(fd_); }
    SyslogListener(const SyslogListener &) = delete;
    SyslogListener &operator=(const SyslogListener &) = delete;
    bool bound() const { return bound_; }
    // The next datagram, or "<none>" when none came in time.
    std::string next(int timeoutMs = 2000) {
        struct pollfd p = {fd_, POLLIN, 0};
        if (poll(&p, 1, scaledMs(timeoutMs)) <= 0) return "<none>";
        char buffer[65536];
        const ssize_t n = recv(fd_, buffer, sizeof buffer, 0);
        return n < 0 ? "<none>" : std::string(buffer, static_cast<size_t>(n));
    }

  private:
    int fd_ = -1;
    bool bound_ = false;
};

const char kAuditPath[] = "/cgi-bin/auditTrail.exe";
const std::string kAuditBody = "<p>13</p><t>0</t><h>host1</h><a>app</a><m>hello</m></body>";
const std::string kAuditServer = "<audit_trail_server>127.0.0.1</audit_trail_server>\r\n";

} // namespace

TEST_F(ValueCgis, AnswerBytesOfReadValAndDone) {
    Client c(served_->port());
    EXPECT_EQ(undated(c.ask(get("/cgi-bin/readVal.exe?obrix:qnversion"))), answer("2.02.0014"));
    // No collector configured: the message is taken and dropped.
    EXPECT_EQ(undated(c.ask(post(kAuditPath, kAuditBody))), answer("Done."));
}

TEST_F(ValueCgis, OneKeepAliveConnection) {
    Client c(served_->port());
    struct Step {
        const char *path;
        const char *body;
    } steps[] = {
        {"/cgi-bin/readVal.cgi?obrix%3AScadaCGIVersion", "CGI=1, V.2.00"},
        {"/cgi-bin/readVal.exe?NoSuchVar", "[NoSuchVar] not found!"},
        {"/cgi-bin/writeVal.exe?Temp1+42", "42"},
        {"/cgi-bin/readVal.exe?Temp1", "42"},
        {"/cgi-bin/writeVal.cgi?Temp2=-7", "-7"},
        {"/cgi-bin/readVal.exe?Temp2", "-7"},
        {"/cgi-bin/writeVal.exe?Temp1+abc", "abc"},
        {"/cgi-bin/readVal.exe?Temp1", "42"},
        {"/cgi-bin/writeVal.exe?obrix:OTF.T+a%20b", "a b"},
        {"/cgi-bin/readVal.exe?obrix:OTF.T", "a b"},
        {"/cgi-bin/writeVal.exe?Nope+1", "[Nope] not found!"},
    };
    for (const Step &step : steps) {
        const std::string got = c.ask(get(step.path));
        EXPECT_EQ(undated(got), answer(step.body)) << step.path;
    }
    const std::string stamp = bodyOf(c.ask(get("/cgi-bin/readTimestamp.exe")));
    const long now = static_cast<long>(time(nullptr));
    ASSERT_FALSE(stamp.empty());
    EXPECT_EQ(stamp.find_first_not_of("0123456789"), std::string::npos) << stamp;
    EXPECT_LE(std::labs(std::atol(stamp.c_str()) - now), 2) << stamp;
    EXPECT_FALSE(c.closes(200));
}

TEST_F(ValueCgis, BadValuesStayTextWithExactLengths) {
    Client c(served_->port());
    // "%00" is no byte: the three characters are the value.
    EXPECT_EQ(undated(c.ask(get("/cgi-bin/writeVal.exe?obrix:OTF.Z+a%00b"))), answer("a%00b"));
    EXPECT_EQ(bodyOf(c.ask(get("/cgi-bin/readVal.exe?obrix:OTF.Z"))), "a%00b");
    EXPECT_EQ(undated(c.ask(get("/cgi-bin/writeVal.exe?obrix:OTF.Z+a%0D%0Ab"))), answer("a\r\nb"));
    EXPECT_EQ(undated(c.ask(get("/cgi-bin/readVal.exe?obrix:OTF.Z"))), answer("a\r\nb"));
    // A value beyond the data server's 255 characters is cut, and so is its answer.
    EXPECT_EQ(bodyOf(c.ask(get("/cgi-bin/writeVal.exe?obrix:OTF.Z+" + std::string(600, 'v')))),
              std::string(255, 'v'));
    // The connection still frames every answer.
    EXPECT_EQ(bodyOf(c.ask(get("/cgi-bin/readVal.exe?obrix:qnversion"))), "2.02.0014");
}

TEST(ValueCgiCodePages, Utf8EnableDecidesTheAnsweredForm) {
    for (int utf8 : {0, 1}) {
        Served s(kServicesOff + "<utf8_enable>" + std::to_string(utf8) + "</utf8_enable>\r\n", "");
        ASSERT_TRUE(s.started()) << s.log();
        Client c(s.port());
        const std::string written = bodyOf(c.ask(get("/cgi-bin/writeVal.exe?obrix:OTF.T+%E4")));
        const std::string read = bodyOf(c.ask(get("/cgi-bin/readVal.exe?obrix:OTF.T")));
        EXPECT_EQ(written, utf8 == 0 ? "\xC3\xA4" : "\xE4") << utf8;
        EXPECT_EQ(read, "\xE4") << utf8;
    }
}

TEST(ValueCgiSecrets, WrittenPasswordsNeverReachTheLog) {
    Served s(kServicesOff + "<debug_level>3</debug_level>\r\n", "");
    ASSERT_TRUE(s.started()) << s.log();
    Client c(s.port());
    EXPECT_EQ(bodyOf(c.ask(get("/cgi-bin/writeVal.exe?Password+s3cret"))), "s3cret");
    EXPECT_EQ(bodyOf(c.ask(get("/cgi-bin/writeVal.exe?obrix:TXFS.PSW_USERPASWD[1]+pw1"))), "pw1");
    EXPECT_EQ(bodyOf(c.ask(get("/cgi-bin/readVal.exe?obrix:TXFS.PSW_USERPASWD[1]"))), "pw1");
    const std::string vuz = "<body><action>Write</action><item_list><i><n>Password</n><v>s3cret</v></i>"
                            "<i><n>obrix:TXFS.PSW_USERPASWD[1]</n><v>pw1</v></i></item_list></body>";
    EXPECT_EQ(statusLine(c.ask(post("/cgi-bin/VUZReadValues.exe", vuz, "Content-Type: text/xml\r\n"))),
              "HTTP/1.1 200 OK");
    c.ask(get("/cgi-bin/writeVal.exe?Temp2+17"));
    ASSERT_TRUE(s.waitForLog(" writeVal:\n Temp2\n = \"17\"\n\n")) << s.log();
    const std::string log = s.log();
    EXPECT_EQ(log.find("s3cret"), std::string::npos) << log;
    EXPECT_EQ(log.find("pw1"), std::string::npos) << log;
    EXPECT_NE(log.find(" writeVal:\n Password\n = \"****\"\n\n"), std::string::npos) << log;
    EXPECT_NE(log.find(" readVal: obrix:TXFS.PSW_USERPASWD[1]\n = \"****\"\n\n"), std::string::npos) << log;
}

// The collector listens on the syslog port itself.
TEST(AuditTrail, OneDatagramPerMessage) {
    SyslogListener syslog(514);
    ASSERT_TRUE(syslog.bound()) << "UDP 127.0.0.1:514 could not be bound";
    Served s(kServicesOff + kAuditServer, "", {}, {"TZ=UTC"});
    ASSERT_TRUE(s.started()) << s.log();
    Client c(s.port());
    EXPECT_EQ(undated(c.ask(post(kAuditPath, kAuditBody))), answer("Done."));
    EXPECT_EQ(syslog.next(), "<13>Jan 01 00:00:00 host1 app hello");

    struct Row {
        std::string body;
        std::string datagram;
    } rows[] = {
        // A time no local time holds and one that is no number add nothing.
        {"<p>13</p><t>9223372036854775807</t><h>h</h><a>a</a><m>x</m></body>", "<13>h a x"},
        {"<p>14</p><t>abc</t><h>h</h><a>a</a><m>y</m></body>", "<14>h a y"},
        {"<p>1</p><t>86401</t><m>t</m>", "<1>Jan 02 00:00:01 t"},
        // A '<' that closes nothing stays in the content; "<i>" opens no tag.
        {"<p>1</p><m>a<b</p></m<m><x></m></body>", "<1>a<b</p></m<m><x>"},
        {"<i>no</i><m>i</m>", "i"},
        // Without a p tag the line starts empty; other letters do nothing.
        {"<z>zz</z><m>only</m>", "only"},
        // A tag longer than 2919 characters is cut there.
        {"<m>" + std::string(3000, 'm') + "</m>", std::string(2919, 'm')},
        // The line never grows beyond its 4096-byte field.
        {"<p>" + std::string(2919, 'p') + "</p><h>" + std::string(2919, 'h') + "</h><m>m</m>",
         "<" + std::string(2919, 'p') + ">" + std::string(4095 - 2921, 'h')},
    };
    for (const Row &row : rows) {
        EXPECT_EQ(bodyOf(c.ask(post(kAuditPath, row.body))), "Done.") << row.body.substr(0, 40);
        EXPECT_EQ(syslog.next(), row.datagram) << row.body.substr(0, 40);
    }
    // Every m tag sends the line so far; "</body>" ends the scan.
    EXPECT_EQ(bodyOf(c.ask(post(kAuditPath, "<p>5</p><m>one</m><m>two</m></body><m>three</m>"))), "Done.");
    EXPECT_EQ(syslog.next(), "<5>one");
    EXPECT_EQ(syslog.next(), "<5>onetwo");
    // Binary bytes are content like any other.
    // A NUL ends the line's text.
    EXPECT_EQ(bodyOf(c.ask(post(kAuditPath, std::string("<m>\x01\xFF\0z</m>", 11)))), "Done.");
    EXPECT_EQ(syslog.next(), "\x01\xFF");
    EXPECT_EQ(syslog.next(300), "<none>");
    // The server goes on serving on the same connection.
    EXPECT_EQ(bodyOf(c.ask(get("/cgi-bin/readVal.exe?obrix:qnversion"))), "2.02.0014");
}

TEST(AuditTrail, NeedsNoCredentialAndNoCollectorSendsNothing) {
    SyslogListener syslog(514);
    ASSERT_TRUE(syslog.bound()) << "UDP 127.0.0.1:514 could not be bound";
    {
        Served s(kServicesOff + kAuditServer, "auth.basic.enabled=3\nauth.basic.user=op\nauth.basic.pass=secret\n",
                 {}, {"TZ=UTC"});
        ASSERT_TRUE(s.started()) << s.log();
        Client c(s.port());
        EXPECT_EQ(statusLine(c.ask(get("/cgi-bin/readVal.exe?Temp1"))), "HTTP/1.1 401 Authorization Required");
        EXPECT_EQ(undated(c.ask(post(kAuditPath, kAuditBody))), answer("Done."));
        EXPECT_EQ(syslog.next(), "<13>Jan 01 00:00:00 host1 app hello");
    }
    {
        Served s(kServicesOff + "<audit_trail_server></audit_trail_server>\r\n", "", {}, {"TZ=UTC"});
        ASSERT_TRUE(s.started()) << s.log();
        Client c(s.port());
        EXPECT_EQ(undated(c.ask(post(kAuditPath, kAuditBody))), answer("Done."));
        EXPECT_EQ(syslog.next(500), "<none>");
        // The unread body never becomes a request.
        EXPECT_EQ(bodyOf(c.ask(get("/cgi-bin/readVal.exe?obrix:qnversion"))), "2.02.0014");
    }
}

// --- Orders: OrderValues and ReadFile ----------------------------------------------------

namespace {

// The answer of ReadFile: the result file as a plain-text download.
std::string download(const std::string &body) { return answer(body); }

} // namespace

TEST(ValueCgiOrders, OrderAndReadBack) {
    Served s(kServicesOff, "");
    ASSERT_TRUE(s.started()) << s.log();
    Client c(s.port());
    EXPECT_EQ(undated(c.ask(get("/cgi-bin/OrderValues.exe?ord+dummy+1000+Temp1+Temp2"))), answer("Done."));
    EXPECT_EQ(bodyOf(c.ask(get("/ord.req"))), "Temp1 Temp2 ");
    EXPECT_EQ(undated(c.ask(get("/cgi-bin/ReadFile.exe?ord.txt"))), download("Temp1=0\nTemp2=0\n"));
    // The result file is gone once sent; the order stays for the next read.
    EXPECT_EQ(statusLine(c.ask(get("/ord.txt"))), "HTTP/1.1 404 Not Found");
    c.ask(get("/cgi-bin/writeVal.exe?Temp2+9"));
    EXPECT_EQ(bodyOf(c.ask(get("/cgi-bin/ReadFile.cgi?ord.csv"))), "Temp1=0\nTemp2=9\n");

    // An order name without '.' gets its values, not a redirect page.
    EXPECT_EQ(bodyOf(c.ask(get("/cgi-bin/OrderValues.exe?_0+dummy+1000+obrix:qnversion"))), "Done.");
    EXPECT_EQ(undated(c.ask(get("/cgi-bin/ReadFile.exe?_0"))), download("obrix:qnversion=2.02.0014\n"));
    // Names are stored as sent and read URL-decoded.
    EXPECT_EQ(bodyOf(c.ask(get("/cgi-bin/OrderValues.exe?o3+d+1+obrix%3Aqnversion"))), "Done.");
    EXPECT_EQ(bodyOf(c.ask(get("/cgi-bin/ReadFile.exe?o3.txt"))), "obrix%3Aqnversion=2.02.0014\n");
    // The POST form takes the same symbols from the body; lone '+' separate.
    EXPECT_EQ(undated(c.ask(post("/cgi-bin/OrderValues.exe", "p+d+1+Temp1"))), answer("Done."));
    EXPECT_EQ(bodyOf(c.ask(get("/cgi-bin/ReadFile.exe?p.txt"))), "Temp1=0\n");
    EXPECT_EQ(bodyOf(c.ask(post("/cgi-bin/OrderValues.cgi", "q++d+1+Temp2+++Temp1"))), "Done.");
    EXPECT_EQ(bodyOf(c.ask(get("/cgi-bin/ReadFile.exe?q.txt"))), "Temp2=9\nTemp1=0\n");
    // A value keeps to its line.
    c.ask(get("/cgi-bin/writeVal.exe?obrix:OTF.L+a%0D%0Ab"));
    EXPECT_EQ(bodyOf(c.ask(get("/cgi-bin/OrderValues.exe?l+d+1+obrix:OTF.L+Temp1"))), "Done.");
    EXPECT_EQ(bodyOf(c.ask(get("/cgi-bin/ReadFile.exe?l.txt"))), "obrix:OTF.L=a  b\nTemp1=0\n");
    EXPECT_FALSE(c.closes(200));
}

TEST(ValueCgiOrders, FailedReadsLeaveNoFile) {
    Served s(kServicesOff, "");
    ASSERT_TRUE(s.started()) << s.log();
    s.put("index.html", "<html>hmi</html>");
    Client c(s.port());
    // Fewer than four symbols: an empty order.
    EXPECT_EQ(bodyOf(c.ask(get("/cgi-bin/OrderValues.exe?ord2+dummy+1000"))), "Done.");
    EXPECT_EQ(bodyOf(c.ask(get("/ord2.req"))), "");
    EXPECT_EQ(statusLine(c.ask(get("/cgi-bin/ReadFile.exe?ord2.txt"))), "HTTP/1.1 500 General Error");
    EXPECT_EQ(statusLine(c.ask(get("/ord2.txt"))), "HTTP/1.1 404 Not Found");
    EXPECT_EQ(statusLine(c.ask(get("/cgi-bin/ReadFile.exe?none.txt"))), "HTTP/1.1 500 General Error");
    // A failed read never hides the HMI file of its name.
    EXPECT_EQ(bodyOf(c.ask(get("/cgi-bin/OrderValues.exe?index+dummy+1"))), "Done.");
    EXPECT_EQ(statusLine(c.ask(get("/cgi-bin/ReadFile.exe?index.html"))), "HTTP/1.1 500 General Error");
    EXPECT_EQ(bodyOf(c.ask(get("/"))), "<html>hmi</html>");
    // The order file itself cannot be its own result.
    EXPECT_EQ(bodyOf(c.ask(get("/cgi-bin/OrderValues.exe?self+d+1+Temp1"))), "Done.");
    EXPECT_EQ(statusLine(c.ask(get("/cgi-bin/ReadFile.exe?self.req"))), "HTTP/1.1 500 General Error");
    EXPECT_EQ(bodyOf(c.ask(get("/self.req"))), "Temp1 ");
}

TEST(ValueCgiOrders, BadOrdersAnswer500AndTheServerGoesOn) {
    Served s(kServicesOff, "");
    ASSERT_TRUE(s.started()) << s.log();
    Client c(s.port());
    const std::string error = "HTTP/1.1 500 General Error";
    // No order name at all.
    EXPECT_EQ(statusLine(c.ask(get("/cgi-bin/OrderValues.exe?+"))), error);
    // An order name too long for a RAM-disk name.
    EXPECT_EQ(statusLine(c.ask(get("/cgi-bin/OrderValues.exe?" + std::string(296, 'o') + "+d+1+Temp1"))), error);
    EXPECT_EQ(bodyOf(c.ask(get("/cgi-bin/OrderValues.exe?" + std::string(295, 'o') + "+d+1+Temp1"))), "Done.");
    // A symbol as long as the tokenizer reads, in a body; no order is left.
    EXPECT_EQ(statusLine(c.ask(post("/cgi-bin/OrderValues.exe", "long+d+1+" + std::string(3000, 'n') + "+Temp1"))),
              error);
    EXPECT_EQ(statusLine(c.ask(get("/long.req"))), "HTTP/1.1 404 Not Found");
    EXPECT_EQ(bodyOf(c.ask(get("/cgi-bin/readVal.exe?obrix:qnversion"))), "2.02.0014");
    // A request line longer than the input buffer is never taken.
    Client cut(s.port());
    cut.send(get("/cgi-bin/OrderValues.exe?cut+d+1+" + std::string(2919, 'n')));
    EXPECT_TRUE(cut.closes());
    EXPECT_EQ(statusLine(s.get("/cut.req")), "HTTP/1.1 404 Not Found");
    EXPECT_EQ(bodyOf(s.get("/cgi-bin/readVal.exe?obrix:qnversion")), "2.02.0014");
}

// --- The OrderValues tokenizer ----------------------------------------------------------

namespace {

struct Symbols {
    std::vector<std::string> symbols; // up to the first empty one, which is not kept
    std::vector<int> results;
    int inputEnd = 0;
};

// The symbols of a request line's query (up to the header's end) or of a
// POST body.
Symbols tokenize(const std::string &input, bool body) {
    std::string held = body ? "\r\n\r\n" + input : input;
    auto ctx = std::make_unique<HttpRequestCtx>();
    ctx->bufIn = held.data();
    ctx->bufSizeIn = static_cast<int>(held.size());
    ctx->bufFillIn = static_cast<int>(held.size());
    ctx->headerLength = body ? 4 : static_cast<int>(held.size());
    ctx->contentLength = body ? static_cast<long>(input.size()) : -1;
    ctx->readingBody = body ? 1 : 0;
    ctx->bufCntIn = body ? 4 : 0;
    Symbols out;
    for (int i = 0; i < 10; ++i) {
        out.results.push_back(CS_getNextSymbol(ctx.get()));
        if (ctx->token[0] == '\0') break;
        out.symbols.push_back(ctx->token);
    }
    out.inputEnd = ctx->inputEnd;
    return out;
}

} // namespace

TEST(ValueCgiOrders, Tokenizer) {
    struct Row {
        std::string input;
        bool body;
        std::vector<std::string> symbols;
        int inputEnd;
    } rows[] = {
        {"ord+dummy+1+a HTTP/1.1\r\n\r\n", false, {"ord", "+", "dummy", "+", "1", "+", "a"}, 0},
        {"x?y \r\n\r\n", false, {"x?", "y"}, 0},
        {"p+d+1+T", true, {"p", "+", "d", "+", "1", "+", "T"}, 1},
        {"++a\tb", true, {"+", "+", "a"}, 0},
        {"?+?", true, {"?", "+", "?"}, 1},
        {std::string("a\0b", 3), true, {"a"}, 0},
        {"", true, {}, 1},
    };
    for (const Row &row : rows) {
        const Symbols got = tokenize(row.input, row.body);
        EXPECT_EQ(got.symbols, row.symbols) << row.input;
        EXPECT_EQ(got.inputEnd, row.inputEnd) << row.input;
    }
    // The protocol follows the empty symbol of a request line.
    {
        std::string line = "a HTTP/1.1\r\n\r\n";
        auto ctx = std::make_unique<HttpRequestCtx>();
        ctx->bufIn = line.data();
        ctx->bufFillIn = ctx->bufSizeIn = ctx->headerLength = static_cast<int>(line.size());
        CS_getNextSymbol(ctx.get());
        CS_getNextSymbol(ctx.get());
        EXPECT_STREQ(ctx->token, "");
        EXPECT_EQ(http_getChar(ctx.get()), ' ');
        CS_getNextSymbol(ctx.get());
        EXPECT_STREQ(ctx->token, "HTTP/1.1");
    }
    // 2919 characters cut a symbol: 2918 stay, the last goes back.
    const Symbols cut = tokenize(std::string(3000, 'x'), true);
    ASSERT_EQ(cut.symbols.size(), 2u);
    EXPECT_EQ(cut.symbols[0], std::string(2918, 'x'));
    EXPECT_EQ(cut.symbols[1], std::string(82, 'x'));
    EXPECT_EQ(cut.results[0], 0);
    EXPECT_EQ(cut.results[1], 1);
    // A stop character in the 2919th place is no cut.
    const Symbols exact = tokenize(std::string(2918, 'x') + "+y", true);
    ASSERT_EQ(exact.symbols.size(), 3u);
    EXPECT_EQ(exact.results[0], 1);
}
