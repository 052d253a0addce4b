// FileOps: listing, copying, moving and deleting below the home folder
// through the real VarnWebServer on 127.0.0.1, and in this process the
// answer file on a full RAM disk or held open elsewhere, the home folder and
// the sort of the listings.
#include "common/stringcmp.h"
#include "common/uvector.h"
#include "server/core/VarnWebServ.h"
#include "server/core/cgigen.h"
#include "server/core/dwebserv.h"
#include "server/core/ewebserver.h"
#include "server/core/fileops.h"
#include "server/core/hmi_server.h"
#include "server/core/logger.h"
#include "server/core/ramdisk.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

using namespace srvtest;
namespace fs = std::filesystem;

namespace {

// The UTF-8 byte order mark, three bytes that count in Content-Length. Answers read back from the
// answer file start with it; "No command given!", "Unsupported Command!" and "Couldn't create ram
// disk file!" come without it and end in CRLF instead.
const std::string kBom = "\xEF\xBB\xBF";

// Without a CRLF find() gives npos and substr() returns the whole text, so an empty reply compares
// as an empty status and fails the check instead of throwing.
std::string statusOf(const std::string &reply) { return reply.substr(0, reply.find("\r\n")); }

// One server for the cases: HMI/data with files, a folder and a secret.
class FileOps : public ::testing::Test {
  protected:
    // The folder is shared by the cases of this suite, so each case must leave HMI/data as it
    // found it: the first case compares the listing of data as a whole, and others read A.csv and
    // c.txt.
    static void SetUpTestSuite() {
        server_ = new HmiServer;
        // The first three names are ordinary files, the other five must stay out of listings. The
        // capitals in one of them need a name check that ignores case. The content carries the
        // file name, so a file that was replaced by another is noticed.
        for (const char *name : {"b.csv", "A.csv", "c.txt", "http_auth.ini", "lvwebeditor.xml", "LVWEBEDITORCO.XML",
                                 "Pevrix.oem", "lvwebeditor.xml.corrupt"})
            server_->put(std::string("data/") + name, std::string("content of ") + name);
        fs::create_directories(server_->hmi("data/Sub"));
    }
    static void TearDownTestSuite() {
        delete server_;
        server_ = nullptr;
    }
    // A failed ASSERT in SetUp keeps the case from running, so a server that did not start is
    // reported with its log and not as a row of wrong answers.
    void SetUp() override { ASSERT_TRUE(server_->started()) << server_->log(); }
    // The query goes into the request line unchanged, so a case has to write its own percent
    // escapes where it wants a character to arrive encoded.
    static std::string ask(const std::string &query) {
        return server_->get("/cgi-bin/FileOps.exe?" + query).bytes;
    }
    // The body of a FileOps answer, checked against its head.
    static std::string body(const std::string &query) {
        // The checks are EXPECTs, so the text is returned even when the head is wrong and the
        // caller's comparison still runs. Content-Length is held against the bytes that arrived,
        // which shows an answer cut short on the way.
        const std::string reply = ask(query);
        EXPECT_EQ(statusOf(reply), "HTTP/1.1 200 OK") << query;
        EXPECT_EQ(headerValue(reply, "Content-Type"), "text/plain") << query;
        EXPECT_EQ(headerValue(reply, "Cache-Control"), "no-cache") << query;
        const std::string text = bodyAfterHead(reply);
        EXPECT_EQ(headerValue(reply, "Content-Length"), std::to_string(text.size())) << query;
        return text;
    }
    static HmiServer *server_;
};
HmiServer *FileOps::server_ = nullptr;

} // namespace

TEST_F(FileOps, DirListsFoldersAndFilesSortedWithoutSecrets) {
    std::string reply = ask("cmd=dir&path=data");
    // 3 bytes of mark, 5 for "/Sub" with its line end and three times 6 for the files: 3 + 5 + 18
    // = 26.
    EXPECT_EQ(headerValue(reply, "Content-Length"), "26");
    EXPECT_EQ(headerValue(reply, "Pragma"), "no-cache");
    EXPECT_EQ(bodyAfterHead(reply), kBom + "/Sub\nA.csv\nb.csv\nc.txt\n");
    // With a filter the extension is dropped from the names and the folder is left out: 3 + 2 + 2
    // = 7 bytes.
    reply = ask("cmd=dir&path=data&filterext=csv");
    EXPECT_EQ(headerValue(reply, "Content-Length"), "7");
    EXPECT_EQ(bodyAfterHead(reply), kBom + "A\nb\n");
    // Given but empty: every entry; the suffix keeps eight characters and
    // matches in exact case; one holding ".." matches nothing.
    EXPECT_EQ(body("cmd=dir&path=data&filterext="), kBom + "/Sub\nA.csv\nb.csv\nc.txt\n");
    // The filter "abcdefghij" shrinks to "abcdefgh". That equals the extension of k, while l keeps
    // its ten characters in the comparison and does not match.
    server_->put("f/k.abcdefgh", "");
    server_->put("f/l.abcdefghij", "");
    server_->put("f/m.CSV", "");
    server_->put("f/n.csv", "");
    EXPECT_EQ(body("cmd=dir&path=f&filterext=abcdefghij"), kBom + "k\n");
    EXPECT_EQ(body("cmd=dir&path=f&filterext=csv"), kBom + "n\n");
    EXPECT_EQ(body("cmd=dir&path=f&filterext=.."), kBom);
    EXPECT_EQ(body("cmd=dir&path=data/"), kBom + "/Sub\nA.csv\nb.csv\nc.txt\n");
}

TEST_F(FileOps, AnswersOfTheCommands) {
    // "cmd=DIR" shows that commands are compared in exact case. A missing folder and a file given
    // as folder get the same "No file found". For copy and move the source is judged before the
    // destination, and ".." is refused even inside a name such as "a..b".
    struct Row {
        std::string query, body;
    } rows[] = {
        {"x=1", "No command given!\r\n"},
        {"cmd=zip", "Unsupported Command!\r\n"},
        {"cmd=DIR&path=data", "Unsupported Command!\r\n"},
        {"cmd=del", kBom + "FO_delete Error: Path contains illegal characters or is undefined!"},
        {"cmd=del&path=", kBom + "FO_delete Error: Path contains illegal characters or is undefined!"},
        {"cmd=dir&path=a..b", kBom + "FO_dir Error: Path contains illegal characters or is undefined!"},
        {"cmd=dir&path=/etc", kBom + "FO_dir Error: Path contains illegal characters or is undefined!"},
        {"cmd=dir", kBom + "FO_dir Error: Path contains illegal characters or is undefined!"},
        {"cmd=dir&path=nosuch", kBom + "FO_dir No file found"},
        {"cmd=dir&path=data/c.txt", kBom + "FO_dir No file found"},
        {"cmd=rdir&path=..", kBom + "FO_recursiveDir Error: Path contains illegal characters or is undefined!"},
        {"cmd=rdir&path=%5Cetc", kBom + "FO_recursiveDir Error: Path contains illegal characters or is undefined!"},
        {"cmd=copy&dest=x", kBom + "FO_copy Error: Source Path contains illegal characters or is undefined!"},
        {"cmd=copy&src=data/../x&dest=x",
         kBom + "FO_copy Error: Source Path contains illegal characters or is undefined!"},
        {"cmd=copy&src=data/A.csv",
         kBom + "FO_copy Error: Destination Path contains illegal characters or is undefined!"},
        {"cmd=move&src=/data/A.csv&dest=x",
         kBom + "FO_move Error: Source Path contains illegal characters or is undefined!"},
        {"cmd=move&src=data/A.csv&dest=..%2Fx",
         kBom + "FO_move Error: Destination Path contains illegal characters or is undefined!"},
        {"cmd=copy&src=nosuch&dest=data/n", kBom + "FO_copy Error During File copy!"},
        {"cmd=move&src=nosuch&dest=data/n", kBom + "FO_move Error During File move!"},
        {"cmd=del&path=nosuch", kBom + "FO_delete Error During File delete!"},
    };
    // The expected length includes the mark: "FO_dir No file found" has 20 characters, so its
    // answer announces 23.
    for (const Row &row : rows) {
        const std::string reply = ask(row.query);
        EXPECT_EQ(statusOf(reply), "HTTP/1.1 200 OK") << row.query;
        EXPECT_EQ(bodyAfterHead(reply), row.body) << row.query;
        EXPECT_EQ(headerValue(reply, "Content-Length"), std::to_string(row.body.size())) << row.query;
    }
    // A copy or move that fails for want of its source must not leave an empty target behind, nor
    // may a refused one create "x".
    EXPECT_FALSE(fs::exists(server_->hmi("data/n")));
    EXPECT_FALSE(fs::exists(server_->hmi("x")));
}

TEST_F(FileOps, CopyMoveAndDelete) {
    // Read before the first command, as the reference for the copies and for the source itself
    // after the refused copies.
    const std::string original = readFile(server_->hmi("data/A.csv"));
    EXPECT_EQ(body("cmd=copy&src=data/A.csv&dest=data/Z.csv"), kBom + "FO_copy File copied!");
    EXPECT_EQ(readFile(server_->hmi("data/Z.csv")), original);
    // Onto itself, also by another name of the same file.
    EXPECT_EQ(body("cmd=copy&src=data/A.csv&dest=data/A.csv"), kBom + "FO_copy Error During File copy!");
    EXPECT_EQ(body("cmd=copy&src=data/A.csv&dest=data/./A.csv"), kBom + "FO_copy Error During File copy!");
    // The content matters here, not just the message: opening the target for writing would empty
    // the source when both are the same file.
    EXPECT_EQ(readFile(server_->hmi("data/A.csv")), original);
    // Moving Z.csv away and deleting it afterwards also puts the shared data folder back into the
    // state the listing case expects.
    EXPECT_EQ(body("cmd=move&src=data/Z.csv&dest=data/Sub/Y.csv"), kBom + "FO_move File moved!");
    EXPECT_FALSE(fs::exists(server_->hmi("data/Z.csv")));
    EXPECT_EQ(readFile(server_->hmi("data/Sub/Y.csv")), original);
    EXPECT_EQ(body("cmd=del&path=data/Sub/Y.csv"), kBom + "FO_delete File deleted!");
    EXPECT_FALSE(fs::exists(server_->hmi("data/Sub/Y.csv")));
    EXPECT_EQ(body("cmd=del&path=data/Sub/Y.csv"), kBom + "FO_delete Error During File delete!");
    // The answer file is deleted after a complete command.
    EXPECT_EQ(statusOf(server_->get("/CGIFileOpsResp.txt").bytes), "HTTP/1.1 404 Not Found");
}

// Paths that climb above the home folder, decoded or through '\', are
// refused with the command's message; a FileOps request whose own path
// climbs gets the plain 404. The files above the HMI folder stay.
TEST_F(FileOps, PathsClimbingAboveTheHomeFolderAreRefused) {
    // This file lies one level above HMI, so "../victim.txt" from the home folder would reach it.
    writeFile(server_->path("victim.txt"), "above");
    const struct {
        std::string query, body;
    } rows[] = {
        {"cmd=del&path=%2e%2e%2fvictim.txt", "FO_delete Error: Path contains illegal characters or is undefined!"},
        {"cmd=del&path=data%5C..%5C..%5Cvictim.txt",
         "FO_delete Error: Path contains illegal characters or is undefined!"},
        {"cmd=dir&path=data/%2E%2E/%2E%2E", "FO_dir Error: Path contains illegal characters or is undefined!"},
        {"cmd=copy&src=..%5Cvictim.txt&dest=data/v.txt",
         "FO_copy Error: Source Path contains illegal characters or is undefined!"},
        {"cmd=move&src=data/c.txt&dest=data/%2e%2e/%2e%2e/c.txt",
         "FO_move Error: Destination Path contains illegal characters or is undefined!"},
    };
    // The rows leave out the mark, which is added here. body() also requires status 200: a refused
    // path is an ordinary text answer, not an HTTP error.
    for (const auto &row : rows) EXPECT_EQ(body(row.query), kBom + row.body) << row.query;
    const std::string climbed = server_->get("/../cgi-bin/FileOps.exe?cmd=del&path=data/c.txt").bytes;
    EXPECT_EQ(statusOf(climbed), "HTTP/1.1 404 Not Found");
    EXPECT_EQ(headerValue(climbed, "Content-Length"), "0");
    // One check for each kind of damage: victim.txt deleted, c.txt deleted or moved, v.txt copied
    // in from above, and c.txt moved out. For the last, data/../../c.txt would end up beside the
    // HMI folder.
    EXPECT_EQ(readFile(server_->path("victim.txt")), "above");
    EXPECT_TRUE(fs::exists(server_->hmi("data/c.txt")));
    EXPECT_FALSE(fs::exists(server_->hmi("data/v.txt")));
    EXPECT_FALSE(fs::exists(server_->path("c.txt")));
}

TEST_F(FileOps, SecretsAreNeitherCopiedNorMoved) {
    // x/VarnSecrets.ini does not exist, yet the refusal is expected and not "Error During File
    // copy!". So the name has to be checked before the file is looked for, and a reply does not
    // tell whether such a file is there.
    for (const char *source : {"data/http_auth.ini", "data/HTTP_AUTH.INI", "x/VarnSecrets.ini", "data/lvwebeditor.xml",
                               "data/LVWEBEDITORCO.XML", "data/Pevrix.oem", "data/lvwebeditor.xml.corrupt"}) {
        EXPECT_EQ(body(std::string("cmd=copy&src=") + source + "&dest=data/pub.txt"),
                  kBom + "FO_copy Error: Source Path contains illegal characters or is undefined!");
        EXPECT_EQ(body(std::string("cmd=move&src=") + source + "&dest=data/pub.txt"),
                  kBom + "FO_move Error: Source Path contains illegal characters or is undefined!");
    }
    EXPECT_FALSE(fs::exists(server_->hmi("data/pub.txt")));
    EXPECT_TRUE(fs::exists(server_->hmi("data/http_auth.ini")));
    // The protected names are refused as destinations too, whatever folder they are in; otherwise
    // a copy or move could replace them.
    EXPECT_EQ(body("cmd=copy&src=data/c.txt&dest=KorvidAlrTrd/Config/txfs_ppo_list.txt"),
              kBom + "FO_copy Error: Destination Path contains illegal characters or is undefined!");
    EXPECT_EQ(body("cmd=copy&src=data/c.txt&dest=data/sub/lvwebeditor_log.txt"),
              kBom + "FO_copy Error: Destination Path contains illegal characters or is undefined!");
    EXPECT_EQ(body("cmd=move&src=data/c.txt&dest=data/http_auth.ini"),
              kBom + "FO_move Error: Destination Path contains illegal characters or is undefined!");
    // A move that got past the check would show twice: the content of c.txt would be in this file,
    // and c.txt itself would be gone.
    EXPECT_EQ(readFile(server_->hmi("data/http_auth.ini")), "content of http_auth.ini");
    EXPECT_TRUE(fs::exists(server_->hmi("data/c.txt")));
}

TEST_F(FileOps, PathsTooLongAreRefusedNotCut) {
    // The parser cuts a value at 255 characters; a cut path names another
    // file, so it is refused.
    const std::string cutToA = "data/A.csv" + std::string(245, '/') + std::string(45, 'x');
    const std::string longPath(300, 'p');
    EXPECT_EQ(body("cmd=del&path=" + cutToA), kBom + "FO_delete Path is too long!");
    EXPECT_TRUE(fs::exists(server_->hmi("data/A.csv")));
    // Source and destination are measured separately, and the message names the one that is too
    // long. For the destination rows the source is valid, so that its check passes first.
    EXPECT_EQ(body("cmd=copy&src=" + longPath + "&dest=x"), kBom + "FO_copy Source Path is too long!");
    EXPECT_EQ(body("cmd=copy&src=data/A.csv&dest=" + longPath), kBom + "FO_copy Destination Path is too long!");
    EXPECT_EQ(body("cmd=move&src=" + longPath + "&dest=x"), kBom + "FO_move Source Path is too long!");
    EXPECT_EQ(body("cmd=move&src=data/A.csv&dest=" + longPath), kBom + "FO_move Destination Path is too long!");
    // 4 + 251 + 1 = 256 characters, one more than the parser keeps. Cut, the path would be "data"
    // with slashes and list that folder. Listings report excess length with the message for
    // illegal paths, unlike del, copy and move.
    EXPECT_EQ(body("cmd=dir&path=data" + std::string(251, '/') + "x"),
              kBom + "FO_dir Error: Path contains illegal characters or is undefined!");
    EXPECT_EQ(body("cmd=rdir&path=" + longPath),
              kBom + "FO_recursiveDir Error: Path contains illegal characters or is undefined!");
    // Short enough for the parser, too long behind the home folder.
    EXPECT_EQ(body("cmd=del&path=" + std::string(250, 'q')), kBom + "FO_delete Path is too long!");
    EXPECT_EQ(body("cmd=dir&path=" + std::string(254, 'q')),
              kBom + "FO_dir Error: Path contains illegal characters or is undefined!");
}

TEST_F(FileOps, RdirWalksTheTreeButNoLinkToAFolder) {
    server_->put("r/x.txt", "x");
    server_->put("r/s/y.txt", "y");
    // The walk must leave out protected names and the editor's log just as a plain listing does;
    // neither may show up in the expected lines below.
    server_->put("r/s/VarnSecrets.ini", "k=1");
    server_->put("r/s/lvwebeditor_log.txt", "log");
    // Only files make lines in this listing, so an empty folder leaves no trace.
    fs::create_directories(server_->hmi("r/empty"));
    // ".." is resolved from the folder of the link, r, and so means the home folder. Following it
    // would come back to r again and again; the second link does the same with its own folder.
    fs::create_directory_symlink("..", server_->hmi("r/loop"));
    fs::create_directory_symlink(server_->hmi("r/s"), server_->hmi("r/s/again"));
    // Entries whose path does not fit are left out.
    const std::string deep = "r/" + std::string(200, 'd');
    server_->put(deep + "/" + std::string(100, 'f'), "");
    server_->put(deep + "/ok", "");
    // With or without a closing slash or backslash the lines must be the same, without a doubled
    // separator.
    for (const std::string &path : {std::string("r"), std::string("r/"), std::string("r\\")}) {
        const std::string text = body("cmd=rdir&path=" + path);
        ASSERT_EQ(text.substr(0, 3), kBom) << path;
        std::vector<std::string> got = lines(text.substr(3));
        // The walk promises no order, so the lines are sorted before they are compared.
        std::sort(got.begin(), got.end());
        EXPECT_EQ(got, (std::vector<std::string>{deep + "/ok", "r/s/y.txt", "r/x.txt"})) << path;
    }
    // Unlike dir, rdir has no message for a missing folder: the answer is the mark alone.
    EXPECT_EQ(body("cmd=rdir&path=nosuch"), kBom);
}

TEST_F(FileOps, FoldersOfThousandsOfEntries) {
    constexpr int kCount = 3000;
    fs::create_directories(server_->hmi("many"));
    // 7919 and 3000 have no common factor, so i * 7919 % 3000 gives each number from 0 to 2999
    // once, in scrambled order: f0, F1919, f838 and so on. The names are therefore distinct and
    // the sort has real work to do.
    for (int i = 0; i < kCount; ++i)
        writeFile(server_->hmi("many/") + (i % 2 != 0 ? "F" : "f") + std::to_string(i * 7919 % kCount) + ".csv", "");
    const std::string text = body("cmd=dir&path=many&filterext=csv");
    ASSERT_EQ(text.substr(0, 3), kBom);
    const std::vector<std::string> got = lines(text.substr(3));
    ASSERT_EQ(got.size(), static_cast<size_t>(kCount));
    // Comparing neighbours is as much as the sort can promise. Names such as "B", "_" and "b" have
    // no total order, as the rows of FileOpsSort show.
    for (size_t i = 1; i < got.size(); ++i)
        ASSERT_FALSE(str_isLesser_IgnoreCase(got[i].c_str(), got[i - 1].c_str())) << got[i - 1] << " " << got[i];
    EXPECT_EQ(lines(body("cmd=rdir&path=many").substr(3)).size(), static_cast<size_t>(kCount));
}

TEST_F(FileOps, NoCommandLeavesTheAnswerFile) {
    // ask() instead of body(), since the point here is the text without the mark and the file that
    // stays behind on the RAM disk.
    EXPECT_EQ(bodyAfterHead(ask("path=data")), "No command given!\r\n");
    const std::string left = server_->get("/CGIFileOpsResp.txt").bytes;
    EXPECT_EQ(statusOf(left), "HTTP/1.1 200 OK");
    EXPECT_EQ(bodyAfterHead(left), kBom);
    // The next command takes the file over.
    EXPECT_EQ(body("cmd=dir&path=nosuch"), kBom + "FO_dir No file found");
    EXPECT_EQ(statusOf(server_->get("/CGIFileOpsResp.txt").bytes), "HTTP/1.1 404 Not Found");
}

TEST(FileOpsHome, TheAlternativeHmiFolderIsTheHome) {
    // Declared before the server, so it is destroyed after it and the folder exists as long as the
    // server runs.
    TempDir alternative;
    writeFile(alternative.file("only-here.txt"), "alt");
    HmiServer server("<www_root_alt>" + alternative.path() + "</www_root_alt>\r\n");
    ASSERT_TRUE(server.started()) << server.log();
    // put() still writes into the usual HMI folder. The listing below must not show this file, and
    // the delete must not touch it.
    server.put("only-hmi.txt", "hmi");
    EXPECT_EQ(bodyAfterHead(server.get("/cgi-bin/FileOps.exe?cmd=dir&path=.").bytes), kBom + "only-here.txt\n");
    EXPECT_EQ(bodyAfterHead(server.get("/cgi-bin/FileOps.exe?cmd=del&path=only-here.txt").bytes),
              kBom + "FO_delete File deleted!");
    EXPECT_FALSE(fs::exists(alternative.file("only-here.txt")));
    EXPECT_TRUE(fs::exists(server.hmi("only-hmi.txt")));
}

// --- In this process -------------------------------------------------------------

namespace {

// Runs the request handling inside the test process, so that a case can fill the RAM disk or hold
// its files open. The HMI path, the handlers and the RAM disk are global: SetUp sets what the
// cases need and TearDown puts it back.
class FileOpsHere : public ::testing::Test {
  protected:
    void SetUp() override {
        setUpLogger(dir_.path(), 0);
        app.soc_rcvtimeo_ms = 2000;
        // Made once and kept for the later cases of the process; the null check prevents a second
        // creation.
        if (hDWEB_Mutex == nullptr) SYS_createMutex(&hDWEB_Mutex);
        if (hRA_Mutex == nullptr) SYS_createMutex(&hRA_Mutex);
        fs::create_directories(dir_.file("HMI"));
        EW_setHMiPath((dir_.path() + "/HMI/").c_str());
        HmiAltPath[0] = '\0';
        DwsCgiHandlers handlers = {};
        handlers.fileOps = fileOpsCGIGenerator;
        handlers.templates = CGIGenerator;
        DWS_setCgiHandlers(&handlers);
    }
    void TearDown() override {
        DWS_setCgiHandlers(nullptr);
        // An ASSERT that fails midway leaves a case without closing its handles. They are closed
        // here before the files are deleted, so the next case finds the disk free again.
        for (int h = 32; h < 64; ++h) RA_fileClose(h);
        for (const char *name : {"filler", "spare", FO_RESPONSE_FILE}) RA_fileDelete(name);
        log_closeFile();
        EW_setHMiPath("");
    }
    std::string put(const std::string &name, const std::string &content) {
        const fs::path p = dir_.file("HMI/" + name);
        fs::create_directories(p.parent_path());
        writeFile(p.string(), content);
        return p.string();
    }
    // The reply to one request through the connection loop.
    static std::string reply(const std::string &request) {
        // One request is sent, so the first recorded reply is the one wanted; with no request
        // recorded the result is an empty string.
        const ConnRun run = runConnection(request);
        return run.requests.empty() ? "" : run.requests.front().reply;
    }
    TempDir dir_;
};

} // namespace

TEST_F(FileOpsHere, AFullRamDiskCutsTheAnswerWithAMatchingLength) {
    // The numbers run from 1000 to 1199, all with four digits, so each line has 20 + 4 + 1 = 25
    // bytes and the whole answer 3 + 200 * 25 = 5003.
    for (int i = 0; i < 200; ++i) put("list/" + std::string(20, 'n') + std::to_string(1000 + i), "");
    const std::string whole = bodyAfterHead(reply("GET /cgi-bin/FileOps.exe?cmd=dir&path=list HTTP/1.1\r\n\r\n"));
    ASSERT_EQ(whole.size(), 3u + 200u * 25u);
    // Three free blocks (253 bytes each) for the answer.
    const std::string block(253, 's');
    // The order matters: spare takes three blocks first, filler then takes the rest, and deleting
    // spare frees exactly those three. The answer file needs far more than that.
    int spare = RA_fileOpen("spare", "w");
    ASSERT_GE(spare, 32);
    ASSERT_EQ(RA_fileWrite((block + block + block).data(), 1, 3 * 253, spare), 3 * 253);
    RA_fileClose(spare);
    const int filler = RA_fileOpen("filler", "w");
    ASSERT_GE(filler, 32);
    // A short write is the sign that the disk is full.
    while (RA_fileWrite(block.data(), 1, 253, filler) == 253) {
    }
    RA_fileClose(filler);
    ASSERT_GE(RA_fileDelete("spare"), 0);
    const std::string cut = reply("GET /cgi-bin/FileOps.exe?cmd=dir&path=list HTTP/1.1\r\n\r\n");
    const std::string text = bodyAfterHead(cut);
    EXPECT_EQ(headerValue(cut, "Content-Length"), std::to_string(text.size()));
    // 759 bytes are the mark, 30 whole lines and 6 characters of the next one (3 + 750 + 6), so
    // the cut falls inside a name. Content-Length has to give this smaller size, or a client would
    // wait for bytes that never come.
    EXPECT_EQ(text.size(), 3u * 253u);
    EXPECT_EQ(text, whole.substr(0, text.size()));
}

TEST_F(FileOpsHere, ACutPathIsRefusedEvenWhenItWouldFit) {
    // Below a short home folder the cut path would name another folder.
    put("ok/x.txt", "x");
    EW_setHMiPath("/");
    // A path with a leading slash is refused, so the slash is taken off here and comes back from
    // the home folder "/".
    const std::string folder = dir_.path().substr(1) + "/HMI/ok";
    // 257 characters in all. The x lies behind the cut at 255, which would leave the existing
    // folder plus slashes. The sum needs a folder path of at most 256 characters.
    const std::string cut = folder + std::string(256 - folder.size(), '/') + "x";
    std::string got = reply("GET /cgi-bin/FileOps.exe?cmd=dir&path=" + cut + " HTTP/1.1\r\n\r\n");
    EXPECT_EQ(bodyAfterHead(got), kBom + "FO_dir Error: Path contains illegal characters or is undefined!");
    got = reply("GET /cgi-bin/FileOps.exe?cmd=rdir&path=" + cut + " HTTP/1.1\r\n\r\n");
    EXPECT_EQ(bodyAfterHead(got), kBom + "FO_recursiveDir Error: Path contains illegal characters or is undefined!");
    // The same folder without the padding is listed, which proves that the length alone caused the
    // two refusals.
    got = reply("GET /cgi-bin/FileOps.exe?cmd=dir&path=" + folder + " HTTP/1.1\r\n\r\n");
    EXPECT_EQ(bodyAfterHead(got), kBom + "x.txt\n");
}

TEST_F(FileOpsHere, AnAnswerFileInUseIsNoAnswerFile) {
    put("data/a.txt", "a");
    // The open handle keeps the command from creating its answer file. The file to delete must
    // survive, so the answer file has to be opened before the command is carried out.
    const int held = RA_fileOpen(FO_RESPONSE_FILE, "w");
    ASSERT_GE(held, 32);
    const std::string got = reply("GET /cgi-bin/FileOps.exe?cmd=del&path=data/a.txt HTTP/1.1\r\n\r\n");
    EXPECT_EQ(bodyAfterHead(got), "Couldn't create ram disk file!\r\n");
    EXPECT_TRUE(fs::exists(dir_.file("HMI/data/a.txt")));
    RA_fileClose(held);
}

TEST_F(FileOpsHere, TheHomeFolderEndsInASlash) {
    char home[260];
    EXPECT_EQ(std::string(FO_getHomeDirectory(home, sizeof home)), dir_.path() + "/HMI/");
    // The alternative folder is set without a closing slash and takes precedence over the HMI path
    // as soon as it is not empty.
    std::snprintf(HmiAltPath, sizeof HmiAltPath, "%s", dir_.path().c_str());
    EXPECT_EQ(std::string(FO_getHomeDirectory(home, sizeof home)), dir_.path() + "/");
    // Three characters and the terminator fit, so a short buffer yields a cut path without any
    // error.
    char small[4];
    EXPECT_EQ(std::string(FO_getHomeDirectory(small, sizeof small)), dir_.path().substr(0, 3));
    HmiAltPath[0] = '\0';
}

TEST_F(FileOpsHere, SecureInputPathCopy) {
    // Seven characters and the terminator fit. The result is 1 although the path was cut, so a
    // caller that must not work on a cut path has to check the length itself.
    char out[8];
    EXPECT_EQ(FO_secureInputPathCopy(out, "data/x.csv", sizeof out), 1);
    EXPECT_STREQ(out, "data/x.");
    EXPECT_EQ(FO_secureInputPathCopy(out, "a..b", sizeof out), 0);
    EXPECT_EQ(FO_secureInputPathCopy(out, "", sizeof out), 0);
    EXPECT_EQ(FO_secureInputPathCopy(out, nullptr, sizeof out), 0);
    EXPECT_EQ(FO_secureInputPathCopy(out, "a", 0), 0);
}

TEST(FileOpsSort, NeighbourSwapsUntilNoneIsLeft) {
    // In the first row "/Sub" leads because '/' sorts before digits and letters. For {"B", "b",
    // "a"}: "B" and "b" are equal and stay, "b" and "a" swap, and in the next pass "B" is already
    // before "a", which leaves B, a, b.
    struct Row {
        std::vector<std::string> in, out;
    } rows[] = {
        {{"b.csv", "A.csv", "c.txt", "/Sub"}, {"/Sub", "A.csv", "b.csv", "c.txt"}},
        {{"c", "b", "a", "C", "B", "A"}, {"a", "A", "b", "B", "c", "C"}},
        // Where the folded letters differ the stored bytes decide: "B" comes
        // before "a", and "_" between "B" and "b", which compare equal. So
        // the order depends on where the passes meet the names.
        {{"a", "B"}, {"B", "a"}},
        {{"B", "b", "a"}, {"B", "a", "b"}},
        {{"b", "B", "a"}, {"b", "B", "a"}},
        {{"b", "_", "B"}, {"_", "b", "B"}},
        {{"B", "_", "b"}, {"B", "_", "b"}},
        {{"ba", "Bb", "_"}, {"ba", "Bb", "_"}},
        {{}, {}},
    };
    for (const Row &row : rows) {
        // The list stores pointers into these strings, so the copy must outlive the list and must
        // not grow while the list is in use.
        std::vector<std::string> texts = row.in;
        UVector list;
        V_init(&list);
        for (std::string &t : texts) V_addElement(&list, t.data());
        sortListAlpha(&list);
        std::vector<std::string> got;
        for (UVectorNode *n = list.head; n != nullptr; n = n->next) got.emplace_back(static_cast<char *>(n->element));
        V_removeAllElements(&list, nullptr);
        EXPECT_EQ(got, row.out) << testing::PrintToString(row.in);
    }
}
