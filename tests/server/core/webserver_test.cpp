// The real VarnWebServer on 127.0.0.1 with a temporary application and HMI
// folder: static files with their headers, folders and redirects, refusals,
// GetSrvInfo, the built-in CGIs and the codes of services that do not run,
// pipelining, uploads, Basic authentication and the log's secrets.
#include "server/served.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <memory>
#include <poll.h>
#include <regex>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

using namespace srvtest;
namespace fs = std::filesystem;

namespace {

// One server for the cases that share its settings: services off, uploads
// into T/.
class WebServer : public ::testing::Test {
  protected:
    // Runs once for the suite, so the cases share one server and one folder tree. Files that one
    // case adds or uploads are still there for the next, so names must not clash. The files are
    // put in place after the server object is made, so they have to be found at request time.
    static void SetUpTestSuite() {
        served_ = new Served(kServicesOff + "<field_download_allow_flag>1</field_download_allow_flag>\r\n"
                                            "<field_download_path>T/</field_download_path>\r\n",
                             "");
        const Served &s = *served_;
        s.put("index.html", "<html>hi</html>");
        s.put("sub/index.html", "sub index");
        s.put("a.b/sub/index.html", "a.b sub index");
        s.put("a/c.htm", "a c");
        // A folder whose name looks like a page; asking for it must give 404, not a listing or an
        // index.
        fs::create_directories(s.path("HMI/x.htm"));
        // These files really exist, so a 404 for them is a refusal and not a plain miss. The
        // upper-case spellings check that the names are matched without regard to case, and those
        // under sub/ that the folder doesn't matter.
        for (const char *secret : {"http_auth.ini", "sub/HTTP_AUTH.INI", "VarnSecrets.ini",
                                   "KorvidAlrTrd/Config/TXFS_PPO_List.txt", "lvwebeditor.xml", "LVWEBEDITORCO.XML",
                                   "Pevrix.oem", "sub/lvwebeditor_log.txt", "lvwebeditor.xml.corrupt",
                                   "lvwebeditor.xml.tmp", "txdefault/webeditor/working/demo_webprjcfg.xml",
                                   "txdefault/webeditor/working/DEMO.TXP"})
            s.put(secret, "secret=1\n");
        // This one lies in the same folder as two refused files and is served, so the refusal goes
        // by the file name and not by the folder.
        s.put("txdefault/webeditor/working/webeditorprjlist.xml", "<WEBEDITOR_PRJLISTCFG/>\n");
        // The length is given because the fourth byte is zero: built from the bare literal, the
        // string would end after three bytes. Four header bytes and "zipped" make 10.
        s.put("x.js.gz", std::string("\x1F\x8B\x08\x00zipped", 10));
        // Starts with the UTF-8 byte order mark; b.txt holds the same text without it, so the two
        // show what the mark changes in the Content-Type.
        s.put("a.txt", "\xEF\xBB\xBFtext");
        s.put("b.txt", "text");
        // The UTF-16LE byte order mark and one character; the length of 4 keeps the zero byte that
        // ends it.
        s.put("g.csv", std::string("\xFF\xFEx\0", 4));
        s.put("d.svg", "<svg/>");
        s.put("e.vad", "vad");
        s.put("f.bin", "bin");
    }
    static void TearDownTestSuite() {
        delete served_;
        served_ = nullptr;
    }
    // A fatal failure in SetUp skips the body of the case, so a server that did not start shows
    // its log instead of a string of failed requests.
    void SetUp() override { ASSERT_TRUE(served_->started()) << served_->log(); }
    static Served *served_;
};
Served *WebServer::served_ = nullptr;

} // namespace

// The services switched off in the settings report 0 and the others 1. The Content-Length of 431
// counts the body as sent, with its real date, and not the text with the placeholder that
// undated() leaves.
TEST_F(WebServer, GetSrvInfoTellsTheOffer) {
    const std::string got = served_->get("/cgi-bin/GetSrvInfo.exe");
    const std::string expected = std::string("HTTP/1.1 200 OK\r\n") + kBanner +
                                 "\r\nDate: <date>\r\nPragma: no-cache\r\nCache-Control: no-cache\r\n"
                                 "Connection: keep-alive\r\nContent-Type: text/plain\r\nContent-Length: 431\r\n\r\n" +
                                 kBanner +
                                 "\r\nDate: <date>\r\nRAZADODADUV=1, V.2.02.0014\r\nCGI=1, V.2.00\r\nVUZ=1, V.1.0\r\n"
                                 "VUZ2=1, V.1.00, charset=utf-8\r\nALR=0, V.1.11.2001\r\nALR2=0, V.2.04.0001\r\n"
                                 "TRD=0, V.1.11.2001\r\nTRD2=0, V.2.04.0001\r\n"
                                 "TXWEBSERVICES_BASICINTERPRETER=0, V.1.01.0000\r\n"
                                 "TXWEBSERVICES_FILEOP=1, V.1.01.0002\r\nVARN=1, V.1.06.0001\r\nAUDITTRAIL=1, V.1.0\r\n"
                                 "LVLIBWEBEDITOR=0\r\nUSERDLL=0\r\nEND\r\n";
    EXPECT_EQ(undated(got), expected);
    EXPECT_EQ(lines(bodyOf(got)).size(), 17u);
    // The CGI name is matched without regard to case and with either ending, .exe or .cgi.
    EXPECT_EQ(statusLine(served_->get("/cgi-bin/GETSRVINFO.CGI")), "HTTP/1.1 200 OK");
}

// All requests use one connection, so an answer with a wrong length would spoil the next one.
TEST_F(WebServer, StaticFileHeadersKeepAliveNotModifiedAndHead) {
    Client c(served_->port());
    ASSERT_TRUE(c.send("GET / HTTP/1.1\r\nHost: x\r\n\r\n"));
    const std::string first = c.next();
    EXPECT_EQ(undated(first), std::string("HTTP/1.1 200 OK\r\n") + kBanner +
                                  "\r\nDate: <date>\r\nConnection: keep-alive\r\nCache-Control: max-age=0\r\n"
                                  "Last-Modified: <date>\r\nContent-Type: text/html\r\nContent-Length: 15\r\n\r\n"
                                  "<html>hi</html>");
    // The server's own date is sent back unchanged, so the file counts as not modified and the
    // answer is a 304 without a body or a length. The request dated 2000 further down is older
    // than the file and gets the full text.
    const std::string modified = headerOf(first, "Last-Modified");
    ASSERT_FALSE(modified.empty());
    // A second request follows on the same connection.
    ASSERT_TRUE(c.send("GET /index.html HTTP/1.1\r\nIf-Modified-Since: " + modified + "\r\n\r\n"));
    const std::string second = c.next();
    EXPECT_EQ(undated(second), std::string("HTTP/1.1 304 Not Modified\r\n") + kBanner +
                                   "\r\nDate: <date>\r\nConnection: keep-alive\r\n\r\n");
    ASSERT_TRUE(c.send("HEAD / HTTP/1.1\r\n\r\n"));
    // The argument tells the client that no body follows; the headers still announce 15 bytes, and
    // it would otherwise wait for them.
    const std::string head = c.next(true);
    // The HEAD answer must equal the first GET answer less its last 15 bytes, the length of
    // "<html>hi</html>".
    EXPECT_EQ(undated(head), undated(first.substr(0, first.size() - 15)));
    // Nothing follows the HEAD answer: the next answer is the next request's.
    ASSERT_TRUE(c.send("GET /sub/ HTTP/1.1\r\nIf-Modified-Since: Sat, 01 Jan 2000 00:00:00 GMT\r\n\r\n"));
    EXPECT_EQ(bodyOf(c.next()), "sub index");
}

TEST_F(WebServer, FoldersRedirectsAndRefusals) {
    EXPECT_EQ(bodyOf(served_->get("/sub/")), "sub index");
    // This folder name lacks its final slash and still gives the index at once, while "/sub" and
    // "/a/sub" below get the refresh page.
    EXPECT_EQ(bodyOf(served_->get("/a.b/sub")), "a.b sub index");
    EXPECT_EQ(bodyOf(served_->get("/a/b/../c.htm")), "a c");
    EXPECT_EQ(bodyOf(served_->get("/txdefault/webeditor/working/webeditorprjlist.xml")), "<WEBEDITOR_PRJLISTCFG/>\n");
    // The target is relative to the parent of the requested path, so from "/a/sub" the browser
    // goes on to "/a/sub/".
    const std::string page = "<!DOCTYPE html>\n<html><head><meta http-equiv=\"refresh\" content=\"0; url=sub/\">"
                             "</head></html>\r\n";
    // No folder a/sub was made, yet it gets the same page as the existing /sub: the redirect does
    // not depend on what is on the disk.
    for (const char *path : {"/sub", "/a/sub"}) {
        const std::string got = served_->get(path);
        EXPECT_EQ(undated(got), std::string("HTTP/1.1 200 OK\r\n") + kBanner +
                                    "\r\nDate: <date>\r\nPragma: no-cache\r\nCache-Control: no-cache\r\n"
                                    "Connection: keep-alive\r\nContent-Type: text/html\r\nContent-Length: 93\r\n\r\n" +
                                    page)
            << path;
    }
    // Refused files, climbs, a folder named like a page and a missing file all get the same
    // answer, so a client can't tell from it whether a file exists. The encoded zero byte in the
    // last name must not cut it down to the existing a.txt.
    for (const char *path : {"/../../etc/passwd", "/sub/..", "/x.htm", "/nothere.htm", "/http_auth.ini",
                             "/sub/HTTP_AUTH.INI", "/VarnSecrets.ini", "/KorvidAlrTrd/Config/TXFS_PPO_List.txt",
                             "/lvwebeditor.xml", "/LVWEBEDITORCO.XML", "/Pevrix.oem", "/sub/lvwebeditor_log.txt",
                             "/lvwebeditor.xml.corrupt", "/lvwebeditor.xml.tmp",
                             "/txdefault/webeditor/working/demo_webprjcfg.xml", "/txdefault/webeditor/working/DEMO.TXP",
                             "/%2e%2e/%2e%2e/etc/passwd", "/a.txt%00"}) {
        const std::string got = served_->get(path);
        EXPECT_EQ(undated(got), std::string("HTTP/1.1 404 Not Found\r\n") + kBanner +
                                    "\r\nDate: <date>\r\nConnection: keep-alive\r\nContent-Length: 0\r\n\r\n")
            << path;
    }
}

TEST_F(WebServer, ContentTypesCharsetsAndGzip) {
    // An empty type stands for an answer without a Content-Type header, as for f.bin.
    struct Row {
        const char *path;
        const char *type; // "" none
        bool gzip;
    } rows[] = {
        {"/x.js.gz", "application/javascript", true}, {"/a.txt", "text/plain; charset=utf-8", false},
        {"/b.txt", "text/txt", false},                {"/g.csv", "text/csv; charset=utf-16LE", false},
        {"/d.svg", "image/svg+xml", false},           {"/e.vad", "content/unknown", false},
        {"/f.bin", "", false},
    };
    for (const Row &row : rows) {
        const std::string got = served_->get(row.path);
        EXPECT_EQ(statusLine(got), "HTTP/1.1 200 OK") << row.path;
        EXPECT_EQ(headerOf(got, "Content-Type"), row.type) << row.path;
        EXPECT_EQ(headerOf(got, "Content-Encoding"), row.gzip ? "gzip" : "") << row.path;
    }
    // The bodies go out as stored: the byte order mark stays in, and the compressed file is not
    // unpacked, which is why it needs its Content-Encoding header.
    EXPECT_EQ(bodyOf(served_->get("/a.txt")), "\xEF\xBB\xBFtext");
    EXPECT_EQ(bodyOf(served_->get("/x.js.gz")), std::string("\x1F\x8B\x08\x00zipped", 10));
}

// Four different causes get one answer: an unsupported protocol version, a variable name of 256
// characters, a file name of over 300, and a write whose query has "=" where the working write in
// BasicAuthenticationAndSecretsOutOfTheLog has "+". The connection stays open in each case.
TEST_F(WebServer, GeneralErrors) {
    for (const std::string &request :
         {std::string("GET /index.html HTTP/2.0\r\n\r\n"),
          "GET /cgi-bin/readVal.exe?" + std::string(256, 'n') + " HTTP/1.1\r\n\r\n",
          "GET /" + std::string(300, 'f') + ".htm HTTP/1.1\r\n\r\n",
          std::string("GET /cgi-bin/writeVal.exe?Temp1=5 HTTP/1.1\r\n\r\n")}) {
        const std::string got = served_->ask(request);
        EXPECT_EQ(undated(got), std::string("HTTP/1.1 500 General Error\r\n") + kBanner +
                                    "\r\nDate: <date>\r\nConnection: keep-alive\r\nContent-Length: 0\r\n\r\n")
            << request.substr(0, 60);
    }
}

TEST_F(WebServer, PipelinedRequestsAndUnknownMethods) {
    {
        Client c(served_->port());
        // Both requests arrive in one send, so the server has to keep what follows the first one
        // and answer it next.
        ASSERT_TRUE(c.send("GET /b.txt HTTP/1.1\r\n\r\nGET /sub/ HTTP/1.1\r\n\r\n"));
        EXPECT_EQ(bodyOf(c.next()), "text");
        EXPECT_EQ(bodyOf(c.next()), "sub index");
    }
    {
        // A body that looks like a request is no request.
        Client c(served_->port());
        // The body is 19 bytes long: 15 for the request line and 4 for two line ends. It must be
        // read and dropped even though the answer is a 404, or it would be taken for the next
        // request.
        ASSERT_TRUE(c.send("POST /cgi-bin/form.htm HTTP/1.1\r\nContent-Length: 19\r\n\r\nGET /x HTTP/1.1\r\n\r\n"));
        EXPECT_EQ(statusLine(c.next()), "HTTP/1.1 404 Not Found");
        // Waits up to half a second for a second answer that must not come.
        EXPECT_EQ(c.next(false, 500), "");
        EXPECT_EQ(c.unread(), "");
    }
    {
        Client c(served_->port());
        // A method the server doesn't know closes the connection without a single byte of answer,
        // unlike the errors above that keep it open.
        ASSERT_TRUE(c.send("PUT / HTTP/1.1\r\n\r\n"));
        EXPECT_TRUE(c.closes());
        EXPECT_EQ(c.unread(), "");
    }
}

TEST_F(WebServer, UploadsBelowTheDownloadFolder) {
    const std::string folder = served_->path("T");
    auto post = [&](const std::string &name, const std::string &body) {
        return served_->ask("POST " + name + " HTTP/1.1\r\nContent-Length: " + std::to_string(body.size()) +
                            "\r\n\r\n" + body);
    };
    std::string got = post("/x.txt", "abc");
    EXPECT_EQ(bodyOf(got), "Done.");
    EXPECT_NE(got.find("Cache-Control: no-cache\r\n"), std::string::npos);
    EXPECT_EQ(readFile(folder + "/x.txt"), "abc");
    // No T/logs folder was made here, so the server has to create it for the upload.
    EXPECT_EQ(bodyOf(post("/logs/y.txt", "why")), "Done.");
    EXPECT_EQ(readFile(folder + "/logs/y.txt"), "why");
    {
        Client c(served_->port());
        // The client holds the body back until the interim answer arrives. That one consists of
        // the status line and banner alone, and the final answer follows on the same connection
        // once the two bytes are in.
        ASSERT_TRUE(c.send("POST /e.txt HTTP/1.1\r\nExpect: 100-continue\r\nContent-Length: 2\r\n\r\n"));
        EXPECT_EQ(c.next(), std::string("HTTP/1.1 100 Continue\r\n") + kBanner + "\r\n\r\n");
        ASSERT_TRUE(c.send("ee"));
        EXPECT_EQ(bodyOf(c.next()), "Done.");
        EXPECT_EQ(readFile(folder + "/e.txt"), "ee");
    }
    for (const char *name : {"/../z.txt", "/%2e%2e/z.txt"})
        EXPECT_EQ(statusLine(post(name, "zz")), "HTTP/1.1 404 Not Found") << name;
    // The places one step above the upload folder are checked on the disk too, since a 404 alone
    // doesn't prove that nothing was written.
    EXPECT_FALSE(fs::exists(served_->path("z.txt")));
    EXPECT_FALSE(fs::exists(served_->path("HMI/z.txt")));
    {
        Client c(served_->port());
        // Announces 10 bytes, sends 3 and then ends its sending side. The upload can't be
        // completed, so the answer is a 500 and the connection is closed.
        ASSERT_TRUE(c.send("POST /x.txt HTTP/1.1\r\nContent-Length: 10\r\n\r\nnew"));
        c.halfClose();
        EXPECT_EQ(statusLine(c.next()), "HTTP/1.1 500 General Error");
        EXPECT_TRUE(c.closes());
    }
    // Still the text of the first upload in this case: the broken one must not have touched the
    // file.
    EXPECT_EQ(readFile(folder + "/x.txt"), "abc");
}

// A path that climbs above the HMI folder, however it is spelled, gets the
// plain 404 on a connection that goes on; a ".." that stays inside is folded
// as before. "etc/x.txt" exists inside the HMI folder and above it: neither
// may answer a climb.
TEST_F(WebServer, PathsClimbingAboveTheHmiFolderAnswer404) {
    served_->put("etc/x.txt", "inner");
    served_->put("sub/x.txt", "sub x");
    fs::create_directories(served_->path("etc"));
    writeFile(served_->path("etc/x.txt"), "outer");
    const std::string notFound = std::string("HTTP/1.1 404 Not Found\r\n") + kBanner +
                                 "\r\nDate: <date>\r\nConnection: keep-alive\r\nContent-Length: 0\r\n\r\n";
    // The long first part makes the path too long for folding. This one climbs and longInside,
    // with one ".." less, does not, yet both get 404.
    const std::string longClimb = "/" + std::string(250, 'q') + "/../../etc/x.txt";
    const std::string longInside = "/" + std::string(250, 'q') + "/../etc/x.txt";
    // For a 200 an empty body means that the text is not compared; only GetSrvInfo uses this, as
    // its answer carries a date. The refused rows are compared in full with notFound.
    struct Row {
        std::string request;
        int code;
        std::string body; // of a 200
    } rows[] = {
        {"GET /../etc/x.txt", 404, ""},
        {"GET /%2e%2e/etc/x.txt", 404, ""},
        {"GET /..%5cetc/x.txt", 404, ""},
        {"GET /../../../etc/x.txt", 404, ""},
        {"GET /sub/../../etc/x.txt", 404, ""},
        {"GET /../", 404, ""},
        {"GET /..", 404, ""},
        {"GET /sub/../..", 404, ""},
        {"HEAD /../etc/x.txt", 404, ""},
        {"GET /sub\\..\\../etc/x.txt", 404, ""},
        {"GET /sub%2F..%5C..%2Fetc%5Cx.txt", 404, ""},
        {"GET /%2E%2E%2F%2E%2E%2Fetc/x.txt?a=1", 404, ""},
        {"GET /..%00/etc/x.txt", 404, ""},
        {"GET " + longClimb, 404, ""},
        // Long enough that a fold is not tried, even staying inside.
        {"GET " + longInside, 404, ""},
        // No CGI is reached through a climb.
        {"GET /../cgi-bin/GetSrvInfo.exe", 404, ""},
        {"GET /%2e%2e/cgi-bin/DeleteFile.exe?nosuch", 404, ""},
        {"GET /cgi-bin/../../etc/x.txt", 404, ""},
        {"GET /a/b/../c.htm", 200, "a c"},
        {"GET /a\\b\\..\\c.htm", 200, "a c"},
        {"GET /sub/./x.txt", 200, "sub x"},
        {"GET /sub/../index.html", 200, "<html>hi</html>"},
        {"GET /sub/../etc/x.txt", 200, "inner"},
        {"GET /", 200, "<html>hi</html>"},
        {"GET /sub/../cgi-bin/GetSrvInfo.exe", 200, ""},
    };
    // One connection for all: each 404 keeps it.
    Client c(served_->port());
    for (const Row &row : rows) {
        // Searching backwards from position 0 can match only at the start, so this is a prefix
        // test. For HEAD the client must not wait for a body.
        const bool head = row.request.rfind("HEAD ", 0) == 0;
        ASSERT_TRUE(c.send(row.request + " HTTP/1.1\r\n\r\n")) << row.request;
        const std::string got = c.next(head);
        if (row.code == 404) {
            EXPECT_EQ(undated(got), notFound) << row.request;
        } else {
            EXPECT_EQ(statusLine(got), "HTTP/1.1 200 OK") << row.request;
            if (!row.body.empty()) {
                EXPECT_EQ(bodyOf(got), row.body) << row.request;
            }
        }
    }
    // Nothing is left over after the last row, so each request got exactly one answer.
    EXPECT_EQ(c.unread(), "");
    // Names too long for their field get the answer of an over-long name; a
    // request line beyond the input buffer is closed unanswered. Neither
    // stops the server.
    std::string climbs300, climbs1000;
    // Each step is 9 bytes on the wire and 3 once decoded: 300 of them make 2700 bytes sent and
    // 900 decoded, 1000 make 9000 sent. The first request can still be read and gets a 500; the
    // second is dropped before an answer can be made.
    for (int i = 0; i < 300; ++i) climbs300 += "%2e%2e%2f";
    for (int i = 0; i < 1000; ++i) climbs1000 += "%2e%2e%2f";
    EXPECT_EQ(statusLine(served_->get("/" + climbs300 + "etc/x.txt")), "HTTP/1.1 500 General Error");
    {
        Client big(served_->port());
        ASSERT_TRUE(big.send("GET /" + climbs1000 + "etc/x.txt HTTP/1.1\r\n\r\n"));
        EXPECT_TRUE(big.closes());
        EXPECT_EQ(big.unread(), "");
    }
    // A new request after both shows that the server is still running and still serves the inner
    // file.
    EXPECT_EQ(bodyOf(served_->get("/etc/x.txt")), "inner");
}

// An upload name that climbs answers 404 and writes nothing anywhere, also
// behind "100 Continue"; one that stays inside the download folder is stored.
TEST_F(WebServer, UploadNamesClimbingAboveTheFolderAnswer404) {
    // Walks the server's whole temporary tree, with the upload and HMI folders in it, so a file
    // that landed in an unexpected place is found as well.
    auto anyUpTxt = [&] {
        for (const auto &entry : fs::recursive_directory_iterator(served_->path("")))
            if (entry.path().filename() == "up.txt") return true;
        return false;
    };
    // The climbs come plain, encoded, with backslashes and through a folder "dl" that does not
    // exist. The last one passes a CGI name on its way and must not be taken for a call of it.
    for (const char *name : {"/../up.txt", "/dl/../../up.txt", "/%2e%2e%5Cup.txt", "/dl%5C..%2F..%2Fup.txt",
                             "/../cgi-bin/OrderValues.exe/../../up.txt"}) {
        const std::string got =
            served_->ask(std::string("POST ") + name + " HTTP/1.1\r\nContent-Length: 3\r\n\r\nabc");
        EXPECT_EQ(statusLine(got), "HTTP/1.1 404 Not Found") << name;
        EXPECT_EQ(headerOf(got, "Content-Length"), "0") << name;
    }
    {
        Client c(served_->port());
        // The interim answer comes before the name is refused. The two bytes sent after it still
        // have to be read, or they would run into the GET that follows on this connection.
        ASSERT_TRUE(c.send("POST /../up.txt HTTP/1.1\r\nExpect: 100-continue\r\nContent-Length: 2\r\n\r\n"));
        EXPECT_EQ(c.next(), std::string("HTTP/1.1 100 Continue\r\n") + kBanner + "\r\n\r\n");
        ASSERT_TRUE(c.send("zz"));
        const std::string got = c.next();
        EXPECT_EQ(statusLine(got), "HTTP/1.1 404 Not Found");
        EXPECT_EQ(headerOf(got, "Connection"), "keep-alive");
        EXPECT_EQ(bodyOf(c.ask("GET /a/c.htm HTTP/1.1\r\n\r\n")), "a c");
    }
    EXPECT_FALSE(anyUpTxt());
    // "dl" was not created, and the name still folds to in.txt: the folding works on the text of
    // the path, not on the disk.
    EXPECT_EQ(bodyOf(served_->ask("POST /dl/../in.txt HTTP/1.1\r\nContent-Length: 2\r\n\r\nin")), "Done.");
    EXPECT_EQ(readFile(served_->path("T/in.txt")), "in");
}

// The RAM-disk names of ReadFile and DeleteFile: one that climbs above the
// RAM disk's root answers 404 before any file is made or deleted.
TEST_F(WebServer, ReadFileAndDeleteFileNamesClimbingAnswer404) {
    // The order "a/" answers every result name that begins with "a/.".
    ASSERT_EQ(bodyOf(served_->get("/cgi-bin/OrderValues.exe?a/+d+1+Temp1")), "Done.");
    EXPECT_EQ(statusLine(served_->get("/cgi-bin/ReadFile.exe?a/.x")), "HTTP/1.1 200 OK");
    // One step up from "a" is the root itself, which is still inside, so the order answers this
    // name too.
    EXPECT_EQ(statusLine(served_->get("/cgi-bin/ReadFile.exe?a/../.x")), "HTTP/1.1 200 OK");
    // The ReadFile names here begin with "a/." as well once decoded, so the order would answer
    // them if the climb were not refused first. For DeleteFile a missing file gives a 500, as the
    // next case shows, so a 404 means that the name was refused before any file was looked for.
    for (const char *target : {"/cgi-bin/ReadFile.exe?a/../../.x", "/cgi-bin/ReadFile.cgi?a%2F..%2F..%2F.x",
                               "/cgi-bin/ReadFile.exe?a/..%5C..%5C.x", "/cgi-bin/DeleteFile.exe?../a.req",
                               "/cgi-bin/DeleteFile.cgi?..%5Ca.req", "/cgi-bin/DeleteFile.exe?a/../../x"}) {
        const std::string got = served_->get(target);
        EXPECT_EQ(statusLine(got), "HTTP/1.1 404 Not Found") << target;
        EXPECT_EQ(headerOf(got, "Connection"), "keep-alive") << target;
    }
}

// A service that does not run answers 200 and puts its error code in the body, so a client has to
// read the text and not the status. Each body has 7 bytes: five for the code and two for the line
// end.
TEST_F(WebServer, ServicesThatDoNotRunAndBuiltInCgis) {
    struct Row {
        const char *path, *body;
    } rows[] = {
        {"/cgi-bin/alarm.exe?cmd=1", "-1303\r\n"},
        {"/cgi-bin/trend.exe?x", "-1203\r\n"},
        {"/cgi-bin/Basic.exe?basFile=x", "-1403\r\n"},
    };
    for (const Row &row : rows) {
        const std::string got = served_->get(row.path);
        EXPECT_EQ(statusLine(got), "HTTP/1.1 200 OK") << row.path;
        EXPECT_EQ(headerOf(got, "Content-Length"), "7") << row.path;
        EXPECT_EQ(bodyOf(got), row.body) << row.path;
    }
    EXPECT_EQ(bodyOf(served_->get("/cgi-bin/RefreshValues.exe?x")), "Done.");
    EXPECT_EQ(statusLine(served_->get("/cgi-bin/DeleteFile.exe?nosuch")), "HTTP/1.1 500 General Error");
}

// With keep_alive at 0 the first answer says "close" and the second request, though already sent,
// is dropped. The upload setting is left out here: the POST is still answered with "Done.", but no
// file appears, so that answer alone does not show that something was stored.
TEST(WebServerSettings, KeepAliveOffAndUploadsOff) {
    Served s(kServicesOff + "<keep_alive>0</keep_alive>\r\n<field_download_path>T/</field_download_path>\r\n", "");
    ASSERT_TRUE(s.started()) << s.log();
    s.put("index.html", "<html>hi</html>");
    Client c(s.port());
    ASSERT_TRUE(c.send("GET / HTTP/1.1\r\n\r\nGET / HTTP/1.1\r\n\r\n"));
    const std::string got = c.next();
    EXPECT_EQ(headerOf(got, "Connection"), "close");
    EXPECT_EQ(bodyOf(got), "<html>hi</html>");
    EXPECT_TRUE(c.closes());
    EXPECT_EQ(c.unread(), "") << "one answer only";
    EXPECT_EQ(bodyOf(s.ask("POST /x.txt HTTP/1.1\r\nContent-Length: 3\r\n\r\nabc")), "Done.");
    EXPECT_FALSE(fs::exists(s.path("T/x.txt")));
}

// In this mode pages and CGIs both ask for the credential, while mode 2 in the next case guards
// the CGIs alone. The server runs with "-debug 4", so the search for secrets covers what it logs
// at that level.
TEST(WebServerSettings, BasicAuthenticationAndSecretsOutOfTheLog) {
    Served s(kServicesOff,
             "auth.basic.enabled=3\nauth.basic.user=op\nauth.basic.pass=secret\nauth.basic.realm=Panel\n",
             {"-debug", "4"});
    ASSERT_TRUE(s.started()) << s.log();
    s.put("index.html", "<html>hi</html>");
    const std::string refused = s.get("/");
    EXPECT_EQ(undated(refused), std::string("HTTP/1.1 401 Authorization Required\r\n") +
                                    "WWW-Authenticate: Basic realm=\"Panel\"\r\n" + kBanner +
                                    "\r\nDate: <date>\r\nConnection: keep-alive\r\nContent-Length: 0\r\n\r\n");
    // The first credential opens the page; the second has the same form but does not match the
    // settings and is refused like a request without one.
    EXPECT_EQ(bodyOf(s.get("/", "Authorization: Basic b3A6c2VjcmV0\r\n")), "<html>hi</html>");
    EXPECT_EQ(statusLine(s.get("/", "Authorization: Basic b3A6d3Jvbmc=\r\n")), "HTTP/1.1 401 Authorization Required");
    EXPECT_EQ(statusLine(s.get("/cgi-bin/RefreshValues.exe?x")), "HTTP/1.1 401 Authorization Required");
    // A written password and the credential never reach the log.
    const std::string write =
        s.get("/cgi-bin/writeVal.exe?Password+secret", "Authorization: Basic b3A6c2VjcmV0\r\n");
    // The answer repeats the written value, so the write did reach the variable and the log had
    // something to leave out.
    EXPECT_EQ(bodyOf(write), "secret");
    // Waits for the masked line before searching: a log that had not yet recorded the request
    // would pass the search without proving anything.
    ASSERT_TRUE(s.waitForLog("GET /cgi-bin/writeVal.exe?**** HTTP/1.1"));
    for (const std::string &text : {s.log(), s.out()}) {
        EXPECT_EQ(text.find("secret"), std::string::npos) << text;
        EXPECT_EQ(text.find("b3A6c2VjcmV0"), std::string::npos) << text;
    }
}

// Without a configured realm the header is still sent, with an empty name, because a Basic
// challenge has to carry a realm.
TEST(WebServerSettings, CgiOnlyAuthenticationWithoutRealm) {
    Served s(kServicesOff, "auth.basic.enabled=2\nauth.basic.user=op\nauth.basic.pass=secret\n");
    ASSERT_TRUE(s.started()) << s.log();
    s.put("index.html", "<html>hi</html>");
    EXPECT_EQ(statusLine(s.get("/")), "HTTP/1.1 200 OK");
    const std::string refused = s.get("/cgi-bin/RefreshValues.exe?x");
    EXPECT_EQ(statusLine(refused), "HTTP/1.1 401 Authorization Required");
    EXPECT_EQ(headerOf(refused, "WWW-Authenticate"), "Basic realm=\"\"");
    EXPECT_EQ(bodyOf(s.get("/cgi-bin/RefreshValues.exe?x", "Authorization: Basic b3A6c2VjcmV0\r\n")), "Done.");
}

// An empty password does not mean free entry: requests with and without a credential are both
// refused, and the log gives the reason. The server itself still starts, so the log line is what
// tells an operator why nobody gets in.
TEST(WebServerSettings, AuthenticationWithoutPasswordFailsClosed) {
    Served s(kServicesOff, "auth.basic.enabled=3\nauth.basic.user=op\nauth.basic.pass=\n");
    ASSERT_TRUE(s.started()) << s.log();
    s.put("index.html", "<html>hi</html>");
    EXPECT_EQ(statusLine(s.get("/")), "HTTP/1.1 401 Authorization Required");
    EXPECT_EQ(statusLine(s.get("/", "Authorization: Basic b3A6\r\n")), "HTTP/1.1 401 Authorization Required");
    EXPECT_NE(s.log().find("http_auth.ini: authentication enabled but no credential: no password\n"),
              std::string::npos)
        << s.log();
}
