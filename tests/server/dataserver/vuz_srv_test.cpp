// The VUZ protocol: the parser and the echo with a recording stand-in for
// the data server; the dispatch in process (the refresh before it, the lock
// that needs a listening server); then VUZReadValues through the real
// VarnWebServer on 127.0.0.1 (answer bytes, writes, errors, a full RAM
// disk, bad bodies).
#include "server/dataserver/vuz_srv.h"

#include "common/codepage.h"
#include "server/core/VarnWebServ.h"
#include "server/core/dwebserv.h"
#include "server/core/logger.h"
#include "server/core/srvc_task.h"
#include "server/dataserver/client_services.h"
#include "server/served.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

using namespace srvtest;

namespace {

// --- The parser and the echo ------------------------------------------------------------------

struct Recorded {
    std::vector<std::string> reads;
    std::vector<std::pair<std::string, std::string>> writes;
    std::string echo;
    int lastState = 0;
};

Recorded *g_recorded = nullptr;

int recordRead(const char *name, char *value) {
    g_recorded->reads.emplace_back(name);
    std::strcpy(value, "V<&>");
    return 1;
}

int recordWrite(const char *name, char *value) {
    g_recorded->writes.emplace_back(name, value);
    return 1;
}

bool recordOutput(void *context, const char *data, size_t length) {
    static_cast<std::string *>(context)->append(data, length);
    return true;
}

const VuzDataServer kRecorder = {recordRead, recordWrite};

// The body through the echo until "</body>" or its end.
Recorded echoOf(const std::string &body) {
    Recorded r;
    g_recorded = &r;
    char name[VUZ_NAME_SIZE] = "";
    char value[VUZ_VALUE_SIZE] = "";
    VuzEcho echo = {{0, 0, name, value}, &kRecorder, {&r.echo, recordOutput}};
    for (unsigned char byte : body) {
        r.lastState = VUZ_echoByte(&echo, byte);
        if (r.lastState == VUZ_BODY_END) break;
    }
    g_recorded = nullptr;
    return r;
}

using Writes = std::vector<std::pair<std::string, std::string>>;

} // namespace

TEST(VuzParser, ElementsAndTheirTexts) {
    const std::string x255(255, 'X');
    const std::string v4095(4095, 'v');
    struct Row {
        std::string body;
        std::vector<std::string> reads;
        Writes writes;
    } rows[] = {
        {"<i><n>a<<b</n></i>", {"a<<b"}, {}},
        {"<n>x</y</n>", {"x</y"}, {}},
        {"<n>a</nx</n><n>b</n<</n>", {"a</nx", "b</n<"}, {}},
        {"<n>a</body></n>", {"a</body>"}, {}},
        // Names are decoded once: "&amp;lt;" is read and written as "&lt;".
        {"<i><n>obrix:OTF.&amp;lt;x</n><v>1</v></i>", {"obrix:OTF.&lt;x"}, {{"obrix:OTF.&lt;x", "1"}}},
        {"<n>N</n><v>&lt;&amp;&gt;&x;&amp</v>", {"N"}, {{"N", "<&>&x;&amp"}}},
        {"<n>N</n><v>a<</v</v>", {"N"}, {{"N", "a<</v"}}},
        // A value element writes to the name read last, even in a later item.
        {"<i><n>W</n></i><i><v>5</v></i><i><v>6</v></i>", {"W"}, {{"W", "5"}, {"W", "6"}}},
        // Empty names are neither read nor written to; nothing before a name.
        {"<i><n></n><v>1</v></i><v>2</v>", {}, {}},
        {"<n>W</n><n></n><v>1</v>", {"W"}, {}},
        // 255 characters are a name; one more drops the item and the name.
        {"<n>" + x255 + "</n>", {x255}, {}},
        {"<i><n>" + std::string(300, 'X') + "</n><v>9</v></i>", {}, {}},
        {"<n>W</n><n>" + x255 + "<<</n><v>9</v>", {"W"}, {}},
        {"<n>W</n><v>" + v4095 + "</v>", {"W"}, {{"W", v4095}}},
        {"<n>W</n><v>" + v4095 + "v</v><v>1</v>", {"W"}, {{"W", "1"}}},
        // Only "<n>" and "<v>" open elements; other tags pass unread.
        {"<<n>a</n><nn>b</n><N>c</N><v >1</v>", {}, {}},
        // A NUL ends a name's text.
        {std::string("<n>a\0b\xFF</n>", 11), {"a"}, {}},
        {"<n>&</n><v>&</v>", {"&"}, {{"&", "&"}}},
    };
    for (const Row &row : rows) {
        const Recorded r = echoOf(row.body);
        EXPECT_EQ(r.reads, row.reads) << row.body.substr(0, 60);
        EXPECT_EQ(r.writes, row.writes) << row.body.substr(0, 60);
    }
}

TEST(VuzParser, EchoInsertsValuesAfterNames) {
    const Recorded r = echoOf("<body><i><n>a&amp;b</n></i><i><n></n></i></body>trailing<n>x</n>");
    EXPECT_EQ(r.lastState, VUZ_BODY_END);
    EXPECT_EQ(r.echo, "<body><i><n>a&amp;b</n><v>V<&></v></i><i><n></n></i></body>");
    EXPECT_EQ(r.reads, std::vector<std::string>{"a&b"});
    // A write item: the old value, then the client's own value element.
    const Recorded w = echoOf("<i><n>T</n><v>5</v></i>");
    EXPECT_EQ(w.echo, "<i><n>T</n><v>V<&></v><v>5</v></i>");
    EXPECT_EQ(w.writes, (Writes{{"T", "5"}}));
    // "</body>" ends only outside elements.
    EXPECT_EQ(echoOf("</bod></body >").lastState, 0);
    EXPECT_EQ(echoOf("<</body>").lastState, 0);
    EXPECT_EQ(echoOf("x</body>").lastState, VUZ_BODY_END);
}

TEST(VuzParser, Decode) {
    struct Row {
        const char *in;
        const char *out;
    } rows[] = {
        {"a&gt;b&lt;c&amp;d", "a>b<c&d"}, {"&amp;lt;", "&lt;"}, {"&amp;amp;", "&amp;"},
        {"&&gt;", "&>"},                  {"&g", "&g"},         {"&quot;&#60;", "&quot;&#60;"},
        {"", ""},
    };
    for (const Row &row : rows) {
        char text[64];
        std::strcpy(text, row.in);
        VUZ_decode(text);
        EXPECT_STREQ(text, row.out) << row.in;
    }
}

// --- VUZReadValues through the server ---------------------------------------------------------

namespace {

const char kVuzPath[] = "/cgi-bin/VUZReadValues.exe";
const std::string kHead = "<body><version>1.2</version><client>t</client><client_ver>1</client_ver>"
                          "<file_name>p</file_name>";
const std::string kReadBody =
    kHead + "<item_list_size>1</item_list_size><item_list><i><n>obrix:qnversion</n></i></item_list></body>";
const std::string kWriteBody = kHead +
                               "<action>Write</action><item_list_size>1</item_list_size><item_list><i><n>Temp1</n>"
                               "<v>5</v></i></item_list></body>";
const std::string kEntityBody = "<body><item_list><i><n>a&amp;b</n></i><i><n></n></i></item_list></body>";

std::string vuz(const std::string &body, const std::string &path = kVuzPath) {
    return "POST " + path + " HTTP/1.1\r\nContent-Type: text/xml\r\nContent-Length: " + std::to_string(body.size()) +
           "\r\n\r\n" + body;
}

std::string get(const std::string &path) { return "GET " + path + " HTTP/1.1\r\n\r\n"; }


std::string xmlAnswer(const std::string &body, const std::string &connection = "keep-alive") {
    return std::string("HTTP/1.1 200 OK\r\n") + kBanner +
           "\r\nDate: <date>\r\nPragma: no-cache\r\nCache-Control: no-cache\r\nConnection: " + connection +
           "\r\nContent-Type: text/xml; charset=utf-8\r\nContent-Length: " + std::to_string(body.size()) +
           "\r\n\r\n" + body;
}

size_t count(const std::string &text, const std::string &what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

class VuzServed : public SharedServed<VuzServed> {};

} // namespace

namespace {

int g_refreshes = 0;
void countRefresh(void *) { ++g_refreshes; }

} // namespace

// In process: the value CGIs' rows of the dispatcher, an external data
// source that counts its refreshes.
TEST(VuzDispatch, RefreshFirstAndOnlyWhileListening) {
    TempDir dir;
    setUpLogger(dir.path(), 0);
    if (hDWEB_Mutex == nullptr) DWS_createMutexes();
    CP_init();
    const auto receiveTimeout = app.soc_rcvtimeo_ms;
    app.soc_rcvtimeo_ms = 2000;
    DwsCgiHandlers handlers = {};
    CS_setCgiHandlers(&handlers);
    DWS_setCgiHandlers(&handlers);
    eds_refresh = countRefresh;
    g_refreshes = 0;

    SRV_Initialized.store(1);
    ConnRun run = runConnection(vuz(kEntityBody));
    ASSERT_EQ(run.requests.size(), 1u);
    EXPECT_EQ(headerOf(run.requests[0].reply, "Content-Length"), "94");
    EXPECT_EQ(g_refreshes, 1);
    run = runConnection(get("/cgi-bin/ReadFile.exe?none.txt"));
    ASSERT_EQ(run.requests.size(), 1u);
    EXPECT_EQ(statusLine(run.requests[0].reply), "HTTP/1.1 500 General Error");
    EXPECT_EQ(g_refreshes, 2);
    // The VUZ lock is taken only while the server listens.
    SRV_Initialized.store(0);
    run = runConnection(vuz(kEntityBody));
    ASSERT_EQ(run.requests.size(), 1u);
    EXPECT_EQ(statusLine(run.requests[0].reply), "HTTP/1.1 404 Not Found");

    eds_refresh = nullptr;
    app.soc_rcvtimeo_ms = receiveTimeout;
    DWS_setCgiHandlers(nullptr);
    log_closeFile();
}

TEST_F(VuzServed, ReadWriteAndEntities) {
    ASSERT_EQ(kReadBody.size(), 189u);
    ASSERT_EQ(kWriteBody.size(), 209u);
    ASSERT_EQ(kEntityBody.size(), 71u);
    Client c(served_->port());
    std::string echoed = kReadBody;
    echoed.insert(echoed.find("</n>") + 4, "<v>2.02.0014</v>");
    ASSERT_EQ(echoed.size(), 205u);
    EXPECT_EQ(undated(c.ask(vuz(kReadBody))), xmlAnswer(echoed));

    ASSERT_EQ(bodyOf(c.ask(get("/cgi-bin/writeVal.exe?Temp1+0"))), "0");
    std::string written = kWriteBody;
    written.insert(written.find("</n>") + 4, "<v>0</v>");
    ASSERT_EQ(written.size(), 217u);
    EXPECT_EQ(undated(c.ask(vuz(kWriteBody, "/cgi-bin/VUZReadValues.cgi"))), xmlAnswer(written));
    EXPECT_EQ(bodyOf(c.ask(get("/cgi-bin/readVal.exe?Temp1"))), "5");

    const std::string entities = bodyOf(c.ask(vuz(kEntityBody)));
    EXPECT_EQ(entities.size(), 94u);
    EXPECT_EQ(entities,
              "<body><item_list><i><n>a&amp;b</n><v>[a&b] not found!</v></i><i><n></n></i></item_list></body>");
    // The answer file never outlives its request.
    EXPECT_EQ(statusLine(c.ask(get("/VUZReadValues.tmp"))), "HTTP/1.1 404 Not Found");
    EXPECT_FALSE(c.closes(200));
}

TEST_F(VuzServed, BodiesThatAreNotAnswered) {
    Client c(served_->port());
    const std::string notFound = "HTTP/1.1 404 Not Found";
    EXPECT_EQ(statusLine(c.ask(vuz(""))), notFound);
    // The whole body is read, the partial echo never sent: one status line.
    const std::string open = "<body><item_list><i><n>Temp1</n></i></item_list>";
    const std::string reply = c.ask(vuz(open));
    EXPECT_EQ(statusLine(reply), notFound);
    EXPECT_EQ(count(reply, "HTTP/1.1"), 1u) << reply;
    EXPECT_EQ(c.unread(), "");
    EXPECT_EQ(statusLine(c.ask(get("/VUZReadValues.tmp"))), notFound);
    // Bytes behind "</body>" inside the length are dropped, never a request.
    c.send(vuz(kReadBody + "\r\nGET /cgi-bin/writeVal.exe?Temp2+66 HTTP/1.1\r\n\r\n") +
           get("/cgi-bin/readVal.exe?obrix:qnversion"));
    EXPECT_EQ(statusLine(c.next()), "HTTP/1.1 200 OK");
    EXPECT_EQ(bodyOf(c.next()), "2.02.0014");
    EXPECT_NE(bodyOf(c.ask(get("/cgi-bin/readVal.exe?Temp2"))), "66");
    // Pipelined behind a body that ends with a line end.
    c.send(vuz(kReadBody + "\r\n") + get("/cgi-bin/readVal.exe?obrix:qnversion"));
    EXPECT_EQ(statusLine(c.next()), "HTTP/1.1 200 OK");
    EXPECT_EQ(bodyOf(c.next()), "2.02.0014");
    EXPECT_FALSE(c.closes(200));
}

// The body with a value element after its first "</n>".
std::string withValue(std::string body, const std::string &value) {
    return body.insert(body.find("</n>") + 4, "<v>" + value + "</v>");
}

TEST_F(VuzServed, BadBodies) {
    Client c(served_->port());
    const char binary[] = "<body>\x01\xFF\0<<<n>a\0b</n><<n>>\0</body>";
    const std::string old = bodyOf(c.ask(get("/cgi-bin/readVal.exe?obrix:OTF.B")));
    struct Row {
        std::string body;
        std::string echo;
    } rows[] = {
        // A NUL ends the name's text; binary bytes pass through.
        {std::string(binary, sizeof binary - 1), withValue(std::string(binary, sizeof binary - 1), "[a] not found!")},
        // Nested '<' overflow the name: the item is dropped.
        {"<body><n>" + std::string(2000, '<') + "</n></body>", ""},
        {"<body><n>&</n><n>&amp</n>&</body>",
         "<body><n>&</n><v>[&] not found!</v><n>&amp</n><v>[&amp] not found!</v>&</body>"},
        {"<body><i><n>" + std::string(300, 'X') + "</n><v>1</v></i></body>", ""},
        // A value over 4095 characters is dropped, the current one stays.
        {"<body><n>obrix:OTF.B</n><v>" + std::string(5000, 'v') + "</v></body>", ""},
    };
    rows[4].echo = withValue(rows[4].body, old);
    for (const Row &row : rows) {
        const std::string reply = c.ask(vuz(row.body));
        EXPECT_EQ(statusLine(reply), "HTTP/1.1 200 OK") << row.body.substr(0, 40);
        EXPECT_EQ(bodyOf(reply), row.echo.empty() ? row.body : row.echo) << row.body.substr(0, 40);
    }
    EXPECT_EQ(bodyOf(c.ask(get("/cgi-bin/readVal.exe?obrix:OTF.B"))), old);
    EXPECT_EQ(statusLine(c.ask(get("/VUZReadValues.tmp"))), "HTTP/1.1 404 Not Found");
    // Fewer bytes than the length: the connection closes.
    Client shortBody(served_->port());
    const std::string request = vuz(kReadBody);
    shortBody.send(request.substr(0, request.size() - 20));
    shortBody.halfClose();
    EXPECT_TRUE(shortBody.closes());
    EXPECT_EQ(statusLine(c.ask(get("/VUZReadValues.tmp"))), "HTTP/1.1 404 Not Found");
    // Without a length the body runs to the connection's end; the answer
    // has its length and closes the connection.
    Client noLength(served_->port());
    noLength.send("POST /cgi-bin/VUZReadValues.exe HTTP/1.1\r\n\r\n" + kReadBody);
    noLength.halfClose();
    const std::string whole = noLength.next();
    EXPECT_EQ(headerOf(whole, "Connection"), "close");
    EXPECT_EQ(headerOf(whole, "Content-Length"), "205");
    EXPECT_TRUE(noLength.closes());
    EXPECT_EQ(bodyOf(c.ask(get("/cgi-bin/readVal.exe?obrix:qnversion"))), "2.02.0014");
}

TEST(VuzRamDisk, BodyLargerThanTheRamDisk) {
    Served s(kServicesOff + "<mem_ramdisk_kb>8</mem_ramdisk_kb>\r\n", "");
    ASSERT_TRUE(s.started()) << s.log();
    Client c(s.port());
    const std::string large = "<body>" + std::string(20000, 'x') + "</body>";
    EXPECT_EQ(statusLine(c.ask(vuz(large))), "HTTP/1.1 404 Not Found");
    EXPECT_EQ(statusLine(c.ask(get("/VUZReadValues.tmp"))), "HTTP/1.1 404 Not Found");
    // The blocks are free again for the next answer.
    EXPECT_EQ(bodyOf(c.ask(vuz(kEntityBody))).size(), 94u);
}

TEST(VuzRamDisk, FullDirectoryEchoesWithoutLength) {
    Served s(kServicesOff, "");
    ASSERT_TRUE(s.started()) << s.log();
    Client c(s.port());
    // Orders fill the RAM disk's directory, in pipelined batches.
    int made = 0;
    bool full = false;
    for (int batch = 0; batch < 70 && !full; ++batch) {
        std::string requests;
        for (int i = 0; i < 32; ++i)
            requests += get("/cgi-bin/OrderValues.exe?f" + std::to_string(batch * 32 + i) + "+d+1");
        ASSERT_TRUE(c.send(requests));
        for (int i = 0; i < 32; ++i) {
            const std::string reply = c.next();
            ASSERT_FALSE(reply.empty()) << made;
            if (statusLine(reply) == "HTTP/1.1 500 General Error")
                full = true;
            else
                ++made;
        }
    }
    ASSERT_TRUE(full);
    EXPECT_LE(made, 2048);
    EXPECT_EQ(statusLine(c.ask(get("/cgi-bin/OrderValues.exe?more+d+1"))), "HTTP/1.1 500 General Error");
    EXPECT_EQ(statusLine(c.ask(get("/cgi-bin/readVal.exe?obrix:qnversion"))), "HTTP/1.1 200 OK");

    std::string echoed = kReadBody;
    echoed.insert(echoed.find("</n>") + 4, "<v>2.02.0014</v>");
    ASSERT_TRUE(c.send(vuz(kReadBody)));
    const std::string reply = c.next();
    EXPECT_EQ(undated(reply), std::string("HTTP/1.1 200 OK\r\n") + kBanner +
                                  "\r\nDate: <date>\r\nPragma: no-cache\r\nCache-Control: no-cache\r\n"
                                  "Connection: close\r\nContent-Type: text/xml; charset=utf-8\r\n\r\n" +
                                  echoed);
    EXPECT_TRUE(c.closes());
    // Without a length nothing could be answered.
    Client noLength(s.port());
    noLength.send("POST /cgi-bin/VUZReadValues.exe HTTP/1.1\r\n\r\n" + kReadBody);
    noLength.halfClose();
    EXPECT_EQ(statusLine(noLength.next()), "HTTP/1.1 404 Not Found");
    // The server goes on.
    EXPECT_EQ(bodyOf(s.get("/cgi-bin/readVal.exe?obrix:qnversion")), "2.02.0014");
}
