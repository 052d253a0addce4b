// The HTTP-CGI driver and its answer reader against scripted peers on
// 127.0.0.1 and canned answer texts. The PPO list, the mutexes and the
// listening flag live for the whole process, so every case runs in a forked
// child.
#include "common/codepage.h"
#include "common/stringcmp.h"
#include "common/uvector.h"
#include "server/child_test.h"
#include "server/core/VarnWebServ.h"
#include "server/core/dwebserv.h"
#include "server/core/ewebserver.h"
#include "server/core/logger.h"
#include "server/core/ramdisk.h"
#include "server/core/srvc_task.h"
#include "server/dataserver/dataserv.h"
#include "server/dataserver/fake_peer.h"
#include "server/dataserver/httpcgi_driver.h"
#include "server/dataserver/srvr_relay.h"
#include "server/dataserver/varnDriversListMger.h"
#include "server/dataserver/varnPPOListMger.h"
#include "server/dataserver/z_vuz_clnt.h"
#include "server/server_test_util.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <vector>

using namespace srvtest;

namespace {

// The probe is expected to read this as 100 for VUZ and 100 for VUZ2. It has no VUZ3 line, so a
// peer that answers with it is spoken to over the .exe paths.
constexpr char kSrvInfo[] = "RAZADODADUV=1, V.2.02.0014\r\nVUZ=1, V.1.0\r\nVUZ2=1, V.1.00\r\n";

// Content-Length is taken from the body itself, so a row that needs a wrong or absent length has
// to spell out its own header.
std::string http200(const std::string &body, const std::string &type = "text/plain") {
    return "HTTP/1.1 200 OK\r\nContent-Type: " + type + "\r\nContent-Length: " + std::to_string(body.size()) +
           "\r\n\r\n" + body;
}

// An empty body still announces a length of 0, so the client can finish without waiting for the
// connection to close.
std::string status(int code, const std::string &body = "") {
    return "HTTP/1.1 " + std::to_string(code) + " X\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" +
           body;
}

std::string bodyOfRequest(const std::string &request) {
    const size_t at = request.find("\r\n\r\n");
    return at == std::string::npos ? "" : request.substr(at + 4);
}

// Without a line end find gives npos and substr returns the whole text, so an incomplete request
// still shows up in a failed comparison.
std::string requestLine(const std::string &request) { return request.substr(0, request.find("\r\n")); }

// The VUZ answer of a peer of this kind: the request body with each named
// value inserted after its name element.
std::string vuzEcho(const std::string &body, const std::map<std::string, std::string> &values) {
    // Walks the body from one name element to the next and copies the text between unchanged. With
    // T1 mapped to 42, a name element T1 is followed by a value element 42; a name that is not in
    // the map gets the "not found" text. Names are looked up as they stand in the body, so the
    // keys of the map must be in encoded form, such as a&amp;b.
    std::string out;
    size_t at = 0;
    for (;;) {
        const size_t open = body.find("<n>", at);
        // Passes npos on when there is no further opening tag, so the one test below ends the loop
        // for a missing opening and a missing closing tag alike.
        const size_t close = open == std::string::npos ? open : body.find("</n>", open);
        if (close == std::string::npos) break;
        // The 4 is the length of the closing name tag: the copy includes that tag, and the value
        // goes directly behind it.
        out += body.substr(at, close + 4 - at);
        const auto hit = values.find(body.substr(open + 3, close - open - 3));
        out += "<v>" + (hit != values.end() ? hit->second : std::string("[x] not found!")) + "</v>";
        at = close + 4;
    }
    return out + body.substr(at);
}

// In a child: the log, the mutexes, the HMI folder, the data server, the
// PPO lists, the client's records with 1 s time-outs, and the server
// marked as listening.
void setUpWorld(const TempDir &dir, int debugLevel = 1) {
    setUpLogger(dir.path(), debugLevel);
    DWS_createMutexes();
    HMI_SetDir(dir.path().c_str());
    std::filesystem::create_directories(dir.path() + "/KorvidAlrTrd/Config");
    app.alarm_logger_enable = 0;
    app.trend_logger_enable = 0;
    app.basic_enable = 0;
    // Short time-outs keep the failing exchanges quick, and some time limits in the tests below
    // are worked out from them. They have to be in app before SRVR_resetTimeouts; a test that
    // changes one later calls that function again.
    app.soc_contimeo_ms = 1000;
    app.soc_rcvtimeo_ms = 1000;
    app.soc_sndtimeo_ms = 1000;
    SRVR_resetTimeouts();
    SRVR_Initialize();
    CP_init();
    DS_Initialize();
    VARN_init();
    VARN_initDriverList();
    // Set last, once the world is complete. While this is 0 the answer reader's lock cannot be
    // entered and Z_VUZ_readResult returns 0.
    SRV_Initialized = 1;
}

// Closes the log before reading it. The result is the whole file since the start of the child, so
// a count taken late in a test includes the messages of its earlier blocks.
std::string logOf(const TempDir &dir) {
    log_closeFile();
    return readFile(dir.file("VarnWebServ_log.txt"));
}

int freeRecords() {
    int n = 0;
    // Starts at 1 because record 0 is not handed out: the tests expect an index above 0 from
    // SRVR_OpenSocket. With nothing in use the result is therefore SRVR_MAX_SOCKETS - 1.
    for (int i = 1; i < SRVR_MAX_SOCKETS; ++i) n += SRVR_getSocketHandle(i)->inUse == 0 ? 1 : 0;
    return n;
}

// A type-2 driver record parsed from a property text.
struct Driver {
    PPOComDriver record{};
    explicit Driver(const std::string &name, const std::string &properties) {
        // The name goes in before the parse because the parser quotes it in its log messages.
        std::snprintf(record.m_InstanceName, sizeof record.m_InstanceName, "%s", name.c_str());
        record.m_DriverType = 2;
        record.m_ReadWriteActive = 1;
        // A constructor cannot use the ASSERT macros, which return from the function, so a failed
        // parse is reported here and the test goes on.
        EXPECT_EQ(httpCgiDriverParseDriverProperties(&record, properties.c_str()), 1);
    }
    // The properties block was allocated by the parser and belongs to this object; record itself
    // is a plain member.
    ~Driver() { SCADA_Free(record.m_DriverPropertiesPtr); }
    HttpCgiDriverProperties *props() { return HTTPCGI_properties(&record); }
};

// Returns a zeroed entry from SCADA_Alloc. The caller owns it until a list takes it over; the
// lists here release their entries with SCADA_Free, so memory from new or malloc would not do.
// Name and value are cut to their fields.
VarnPPO *makePPO(const std::string &name, const std::string &value) {
    auto *ppo = static_cast<VarnPPO *>(SCADA_Alloc(sizeof(VarnPPO)));
    std::memset(ppo, 0, sizeof *ppo);
    std::snprintf(ppo->m_FullName, sizeof ppo->m_FullName, "%s", name.c_str());
    // Derived from the entry's own m_FullName, so the name has to be written first.
    ppo->m_ItemPtr = const_cast<char *>(HTTPCGI_itemOf(ppo->m_FullName));
    std::snprintf(ppo->m_Value, sizeof ppo->m_Value, "%s", value.c_str());
    return ppo;
}

// A list of copies (or PPOs) in name order.
struct Copies {
    UVector list{};
    explicit Copies(std::vector<std::string> names, const std::string &value = "old") {
        V_init(&list);
        V_setMemoryFun(&list, SCADA_Alloc, SCADA_Free);
        // Sorting here lets a test write its names in an order that suits it while the driver
        // still gets a list in name order.
        std::sort(names.begin(), names.end());
        for (const std::string &name : names) V_addElement(&list, makePPO(name, value));
    }
    // Frees the entries along with the list, so pointers taken from it end with this object.
    ~Copies() { V_removeAllElements(&list, SCADA_Free); }
    // A linear search by full name, driver part included. The text for a missing name differs from
    // the values the tests use, so a wrong name fails instead of looking like an unchanged value.
    std::string value(const std::string &name) {
        for (int i = 0; i < V_size(&list); ++i) {
            auto *ppo = static_cast<VarnPPO *>(V_elementAt(&list, i));
            if (name == ppo->m_FullName) return ppo->m_Value;
        }
        return "<none>";
    }
};

// Puts PPOs into the real PPO list (in name order).
void addToPPOList(const std::vector<std::string> &names, const std::string &value = "VARN_InitValue") {
    // Sorts the names of this one call. They are appended behind the entries of earlier calls, so
    // the list as a whole is in name order only if the calls were made in that order.
    std::vector<std::string> sorted = names;
    std::sort(sorted.begin(), sorted.end());
    // Getting the list also takes its lock, which has to be given back after the last use. A null
    // result means there is nothing to unlock.
    UVector *list = getNLockMyPPOListMgerPtr();
    ASSERT_NE(list, nullptr);
    for (const std::string &name : sorted) V_addElement(list, makePPO(name, value));
    unLockMyPPOListMgerPtr();
}

std::string listValue(const std::string &name) {
    UVector *list = getNLockMyPPOListMgerPtr();
    // The value is copied into a string while the lock is held, because the entry may change once
    // it is released. A missing list and a missing name both give the same text.
    std::string value = "<none>";
    for (int i = 0; list != nullptr && i < V_size(list); ++i) {
        auto *ppo = static_cast<VarnPPO *>(V_elementAt(list, i));
        if (name == ppo->m_FullName) value = ppo->m_Value;
    }
    if (list != nullptr) unLockMyPPOListMgerPtr();
    return value;
}

// The RAM disk's request file can be opened for writing: no handle of an
// earlier exchange is left open.
bool requestFileFree() {
    // The handle is closed again at once, so the check itself does not block the next exchange.
    const int handle = RA_fileOpen(ZVUZ_REQUEST_FILE, "w");
    if (handle < 0) return false;
    RA_fileClose(handle);
    return true;
}

} // namespace

// --- Properties and hooks -------------------------------------------------------------

TEST(HttpCgiProperties, ParserTable) {
    // One property text with what the parser should make of it: its return value, the host with or
    // without a port, the charset and the leading number that ends up in m_CfgB.
    struct Row {
        std::string text;
        int result;
        std::string host;
        std::string charset;
        int b;
        bool portError;
    };
    // These lengths sit at the edge of the host field, which keeps 39 characters. A port is added
    // if host, colon and port together stay below 39: 33 + 5 = 38 is added, 34 + 5 = 39 is not.
    const std::string host39(39, 'h');
    const std::string host34(34, 'h');
    const std::string long500(500, 'x');
    // Port 80 and a blank port leave the host as it is; others are added behind a colon, and
    // 0x1F90 is read as hexadecimal 8080. A missing charset gives ANSI, and texts that are too
    // long are cut to 39 and 23 characters. Ports 70000, -1 and 0 still give a result of 1, with
    // no port added.
    const Row rows[] = {
        {"3;127.0.0.1;80;ANSI;", 1, "127.0.0.1", "ANSI", 3, false},
        {"3;127.0.0.1;8080;UTF-8;", 1, "127.0.0.1:8080", "UTF-8", 3, false},
        {"3;plc; ;ANSI;", 1, "plc", "ANSI", 3, false},
        {"3;plc;70000;ANSI;", 1, "plc", "ANSI", 3, true},
        {"3;plc;-1;ANSI;", 1, "plc", "ANSI", 3, true},
        {"3;plc;0;ANSI;", 1, "plc", "ANSI", 3, true},
        {"3;plc;65535;", 1, "plc:65535", "ANSI", 3, false},
        {"3;plc;0x1F90;", 1, "plc:8080", "ANSI", 3, false},
        {"3;" + host39 + ";8080;", 1, host39, "ANSI", 3, false},
        {"3;" + host34 + ";8080;", 1, host34, "ANSI", 3, false}, // 34 + 5 is not below 39
        {"3;" + std::string(33, 'h') + ";8080;", 1, std::string(33, 'h') + ":8080", "ANSI", 3, false},
        {"3;" + long500 + ";81;" + long500 + ";", 1, std::string(39, 'x'), std::string(23, 'x'), 3, false},
        {"x;;;peer;;;8081;;;latin;", 1, "peer:8081", "latin", 0, false}, // runs of ';' count as one
        {"5;plc", 1, "plc", "ANSI", 5, false},
        {"7", 1, "", "ANSI", 7, false},
        {"", 0, "", "", 0, false},
    };
    TempDir dir;
    runTestInChild([&] {
        setUpWorld(dir);
        for (const Row &row : rows) {
            PPOComDriver driver{};
            std::strcpy(driver.m_InstanceName, "peer");
            driver.m_DriverType = 2;
            // A value no row expects, so the row whose first field is "x" shows that the parser
            // really stored 0 and did not leave the field alone.
            driver.m_CfgB = -5;
            EXPECT_EQ(httpCgiDriverParseDriverProperties(&driver, row.text.c_str()), row.result) << row.text;
            auto *p = static_cast<HttpCgiDriverProperties *>(driver.m_DriverPropertiesPtr);
            // A refused text must leave no properties block behind, so there is nothing to compare
            // or to free.
            if (row.result == 0) {
                EXPECT_EQ(p, nullptr);
                continue;
            }
            ASSERT_NE(p, nullptr);
            EXPECT_EQ(std::string(p->host), row.host) << row.text;
            EXPECT_EQ(std::string(p->charset), row.charset) << row.text;
            EXPECT_EQ(driver.m_CfgB, row.b) << row.text;
            EXPECT_EQ(p->peerInfoLoaded, 0);
            EXPECT_EQ(driver.m_enableReadWriteFunc, HTTPCGI_enableReadWrite);
            EXPECT_EQ(driver.m_disableReadWriteFunc, HTTPCGI_disableReadWrite);
            EXPECT_EQ(driver.m_newPPOFunc, nullptr);
            EXPECT_EQ(driver.m_removedPPOFunc, nullptr);
            // The driver here is a bare record without the Driver helper, so the block is freed by
            // hand in each round.
            SCADA_Free(p);
        }
        EXPECT_EQ(httpCgiDriverParseDriverProperties(nullptr, "3;plc;80;"), 0);
        PPOComDriver driver{};
        EXPECT_EQ(httpCgiDriverParseDriverProperties(&driver, nullptr), 0);

        // This record was never parsed successfully and has no properties. The enable and disable
        // hooks need just its name, while HTTPCGI_initialise reports the missing block.
        std::strcpy(driver.m_InstanceName, "hooked");
        HTTPCGI_enableReadWrite(&driver);
        HTTPCGI_disableReadWrite(&driver);
        // No result to check: the call has to return without touching the null record.
        HTTPCGI_enableReadWrite(nullptr);
        HTTPCGI_initialise(&driver);
        const std::string log = logOf(dir);
        // Three, one each for the rows with ports 70000, -1 and 0. The blank port of another row
        // is not reported.
        EXPECT_EQ(countOf(log, "httpCgiDriverParseDriverProperties port out of range 1..65535 for [peer], none used!\n"),
                  3u)
            << log;
        EXPECT_TRUE(inOrder(log, {"Enable 'hooked' Read/Write\n", "Disable 'hooked' Read/Write\n",
                                  "HTTPCGI_initialise Error: httpDrv == NULL\n"}))
            << log;
    });
}

// --- The answer reader ------------------------------------------------------------------

TEST(ZVuzReadResult, ModesTable) {
    // One answer, as the pieces the peer sends, read in one of three modes: mode 0 fills the
    // buffer, mode 1 writes the body to a RAM disk file, and for mode 2 the result alone is
    // checked.
    struct Row {
        const char *what;
        std::vector<AnswerPiece> pieces;
        bool keepOpen;
        int mode;
        int size; // mode 0
        int result;
        std::string body; // modes 0 and 1
    };
    const std::string ten = "0123456789";
    // Exceeds the cap by 1000 bytes, so modes 1 and 2 must give up on it with 0, whether the
    // length was announced or not.
    const std::string big(ZVUZ_MAX_STREAMED_BODY + 1000, 'b');
    const std::string chunkedHead = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";
    // The chunk size line reads 10, hexadecimal for 16 bytes, but its two digits arrive 50 ms
    // apart. A reader that took the first digit for the whole size would expect 1 byte.
    const std::vector<AnswerPiece> chunked = {{chunkedHead + "1", 0}, {"0\r\n0123456789abcdef\r\n0\r\n\r\n", 50}};
    // No length is announced and the rows keep the connection open, so the closing body tag is the
    // one sign of the end. It is cut between the pieces and has to be found across the two reads.
    const std::vector<AnswerPiece> split = {{"HTTP/1.1 200 OK\r\n\r\n<body>a</bo", 0}, {"dy>", 50}};
    // A full buffer is no error: 20 bytes into 16 give 15 characters, the terminator and a result
    // of 1. A connection closed too early gives 0, yet in mode 0 the 10 bytes that came are still
    // in the buffer. If header and body arrive together and the body exceeds the 8-byte buffer,
    // the result is 1 with an empty text.
    const std::vector<Row> rows = {
        {"Content-Length", {{http200(ten)}}, false, 0, 4096, 1, ten},
        {"Content-Length, mode 1", {{http200(ten)}}, false, 1, 0, 1, ten},
        {"Content-Length, mode 2", {{http200(ten)}}, false, 2, 0, 1, ""},
        {"chunked, size line split", chunked, true, 0, 4096, 1, "0123456789abcdef"},
        {"chunked, size line split, mode 1", chunked, true, 1, 0, 1, "0123456789abcdef"},
        {"100 Continue first", {{"HTTP/1.1 100 Continue\r\n\r\n"}, {http200(ten), 30}}, false, 0, 4096, 1, ten},
        {"404", {{status(404, "gone")}}, false, 0, 4096, 0, ""},
        {"401, mode 2", {{status(401)}}, false, 2, 0, 0, ""},
        {"closed before Content-Length", {{"HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n" + ten}}, false, 0, 4096, 0,
         ten},
        {"closed before Content-Length, mode 2", {{"HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n" + ten}}, false, 2,
         0, 0, ""},
        {"no length, </body> split, held open", split, true, 0, 4096, 1, "<body>a</body>"},
        {"no length, </body> split, held open, mode 1", split, true, 1, 0, 1, "<body>a</body>"},
        {"no length, </body> split, held open, mode 2", split, true, 2, 0, 1, ""},
        {"mode 0 into 16 bytes",
         {{"HTTP/1.1 200 OK\r\nContent-Length: 20\r\n\r\n"}, {"0123456789abcdefghij", 30}},
         false, 0, 16, 1, "0123456789abcde"},
        {"header bytes beyond the buffer", {{http200("0123456789abcdefghij")}}, false, 0, 8, 1, ""},
        {"no length, into 16 bytes", {{"HTTP/1.1 200 OK\r\n\r\n"}, {"0123456789abcdefghij", 30}}, false, 0, 16, 1,
         "0123456789abcde"},
        {"more than the cap, mode 1", {{http200(big)}}, false, 1, 0, 0, ""},
        {"more than the cap without a length, mode 2", {{"HTTP/1.1 200 OK\r\n\r\n"}, {big, 10}}, false, 2, 0, 0, ""},
        {"no status line", {{"hello there\r\n\r\nbody"}}, false, 0, 4096, 0, ""},
        {"garbage", {{std::string("\x01\x02\xff garbage", 12)}}, false, 0, 4096, 0, ""},
        {"nothing", {}, false, 0, 4096, 0, ""},
    };
    TempDir dir;
    runTestInChild([&] {
        setUpWorld(dir);
        for (const Row &row : rows) {
            // Each row gets a peer of its own for a single connection. The script refers to row by
            // reference, which holds because the peer is destroyed, and its thread joined, before
            // the loop moves on.
            FakePeer peer([&](const std::string &) { return row.pieces; }, 1, row.keepOpen);
            const int index = SRVR_OpenSocket(peer.host().c_str());
            ASSERT_GT(index, 0) << row.what;
            RelaySocketHandle *h = SRVR_getSocketHandle(index);
            // The peer answers once it has read a header up to its empty line or has waited in
            // vain, so the request must go out before the reader is called.
            ASSERT_GT(SRVR_WriteGetHeader(index, nullptr, "cgi-bin/x.exe", ZVUZ_EXTRA_HEADERS, ZVUZ_EXTRA_HEADERS_LENGTH,
                                          h->bufOut, SRVR_BUFFER_OUT_SIZE, peer.host().c_str()),
                      0);
            // Filled with a letter rather than zeros, so that a missing terminator shows: strnlen
            // then returns the full size and the comparison below fails. Modes 1 and 2 get a
            // single byte and a size of 0.
            std::vector<char> buffer(static_cast<size_t>(row.mode == 0 ? row.size : 1), 'Z');
            int handle = -1;
            // The reader writes to a handle that the caller opens and closes; in the other modes
            // it gets -1.
            if (row.mode == 1) handle = RA_fileOpen("answer.txt", "w");
            const auto start = std::chrono::steady_clock::now();
            EXPECT_EQ(Z_VUZ_readResult(index, buffer.data(), row.size, handle, row.mode), row.result) << row.what;
            const double seconds =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            // Ended by the answer itself, not by the receive time-out.
            if (row.keepOpen) {
                // The receive time-out is 1 s, so a read that had waited for it could not end
                // within 0.9 s. This shows that the last chunk or the closing tag was recognised.
                EXPECT_LT(seconds, 0.9 * timeScale()) << row.what;
            }
            if (row.mode == 0) {
                const std::string got(buffer.data(), strnlen(buffer.data(), buffer.size()));
                EXPECT_LT(got.size(), buffer.size()) << row.what << ": not terminated";
                EXPECT_EQ(got, row.body) << row.what;
            }
            if (row.mode == 1) {
                RA_fileClose(handle);
                // After a failure the file may hold part of a body, so its content is compared for
                // successful rows.
                if (row.result == 1) {
                    handle = RA_fileOpen("answer.txt", "r");
                    // The string gets its full size first because RA_fileRead writes straight into
                    // its memory.
                    std::string got(static_cast<size_t>(RA_fileSize(handle)), '\0');
                    RA_fileRead(got.data(), 1, static_cast<int>(got.size()), handle);
                    RA_fileClose(handle);
                    EXPECT_EQ(got, row.body) << row.what;
                }
            }
            SRVR_CloseSocket(index);
            // The reader's lock is free again.
            ASSERT_EQ(SYNC_ZILR_READRESULT_CRITICAL_ENTER(), 1) << row.what;
            SYNC_ZILR_READRESULT_CRITICAL_EXIT();
        }
        // Checked after the last row, so a connection record left in use by one of the rows shows
        // up here.
        EXPECT_EQ(freeRecords(), SRVR_MAX_SOCKETS - 1);

        // Bad arguments, and no reading while the server does not listen.
        char buffer[8];
        // In turn: no buffer, a buffer of size 0, and mode 1 without a valid file handle. The
        // first two belong to the inBuffer message checked below, the last to the ramdiskHan
        // message.
        EXPECT_EQ(Z_VUZ_readResult(1, nullptr, 8, -1, 0), 0);
        EXPECT_EQ(Z_VUZ_readResult(1, buffer, 0, -1, 0), 0);
        EXPECT_EQ(Z_VUZ_readResult(1, nullptr, 0, -1, 1), 0);
        // The arguments of the read below are valid, so its 0 comes from this flag alone. It is
        // set back before the rest of the test.
        SRV_Initialized = 0;
        EXPECT_EQ(SYNC_ZILR_READRESULT_CRITICAL_ENTER(), 0);
        EXPECT_EQ(Z_VUZ_readResult(1, buffer, 8, -1, 0), 0);
        SRV_Initialized = 1;
        const std::string log = logOf(dir);
        EXPECT_NE(log.find("Z_VUZ_readResult Error ramdiskHan not OK \n"), std::string::npos) << log;
        EXPECT_NE(log.find("Z_VUZ_readResult Error inBuffer not OK \n"), std::string::npos);
        EXPECT_NE(log.find(" Z_VUZ_readResult VUZ_readResultContent-Length not reached\n"), std::string::npos);
        EXPECT_EQ(log.find("Z_VUZ_readResult critical failed"), std::string::npos) << "not while not listening";
    });
}

// --- Answer texts ---------------------------------------------------------------------------

TEST(VuzAnswer, CannedTexts) {
    TempDir dir;
    runTestInChild([&] {
        setUpWorld(dir);
        Driver d("peer", "3;127.0.0.1;80;ANSI;");
        // The list size in this text stays 3 for the blocks below, whatever number of items they
        // add. The count that matters is the last argument of Z_VUZ_applyAnswer: two items against
        // 3 are reported, four items against 4 are not.
        const std::string head = "<body><version>1.2</version><item_list_size>3</item_list_size><item_list>";
        {
            // Three copies, two items: both values applied, the count logged.
            Copies c({"peer:T1", "peer:T2", "peer:T3"});
            Z_VUZ_applyAnswer((head + "<i><n>T1</n><v>42</v></i><i><n>T3</n><v>7</v></i></item_list></body>").c_str(),
                              &d.record, &c.list, 3);
            EXPECT_EQ(c.value("peer:T1"), "42");
            EXPECT_EQ(c.value("peer:T2"), "old");
            EXPECT_EQ(c.value("peer:T3"), "7");
            EXPECT_EQ(countOf(logOf(dir), "VUZ_readValues() failed! counter missmatch\n"), 1u);
        }
        {
            // 255 characters are taken, 256 are not; an item without "<v>"
            // never takes the next item's value; every "<i>" counts.
            Copies c({"peer:A", "peer:B", "peer:C", "peer:D"});
            const std::string v255(255, 'v');
            // One character more than is accepted. B keeps its old value instead of getting a
            // shortened one.
            const std::string v256(256, 'w');
            Z_VUZ_applyAnswer((head + "<i><n>A</n><v>" + v255 + "</v></i><i><n>B</n><v>" + v256 +
                               "</v></i><i><n>C</n></i><i><n>D</n><v>d</v></i></item_list></body>")
                                  .c_str(),
                              &d.record, &c.list, 4);
            EXPECT_EQ(c.value("peer:A"), v255);
            EXPECT_EQ(c.value("peer:B"), "old");
            EXPECT_EQ(c.value("peer:C"), "old");
            EXPECT_EQ(c.value("peer:D"), "d");
            // Still the one message of the block before, since the log is read from its start. C
            // has no value but counts as an item, so 4 is reached.
            EXPECT_EQ(countOf(logOf(dir), "counter missmatch"), 1u) << "four of four";
        }
        {
            // "</v>" inside a value cuts it; a name is matched in its
            // encoded form only; ANSI bytes become UTF-8.
            Copies c({"peer:a<b", "peer:x</n><v>1</v>", "peer:e", "peer:x"});
            Z_VUZ_applyAnswer((head + "<i><n>a&lt;b</n><v>p</v>q</v></i><i><n>x&lt;/n&gt;&lt;v&gt;1&lt;/v&gt;</n><v>0</v>"
                                      "</i><i><n>e</n><v>\xE9</v></i><i><n>a<b</n><v>raw</v></i></item_list></body>")
                                  .c_str(),
                              &d.record, &c.list, 4);
            // The value is cut at the first closing tag, which leaves "p". The later item with the
            // unencoded name would have set "raw" if it had matched.
            EXPECT_EQ(c.value("peer:a<b"), "p");
            EXPECT_EQ(c.value("peer:x</n><v>1</v>"), "0");
            EXPECT_EQ(c.value("peer:x"), "old");
            EXPECT_EQ(c.value("peer:e"), "\xC3\xA9");
            // The charset is changed on the same driver, so the next answer takes the other path
            // with the same byte; it is set back to ANSI for the next block.
            safe_strncpy(d.props()->charset, "UTF-8", HTTPCGI_CHARSET_SIZE);
            Z_VUZ_applyAnswer((head + "<i><n>e</n><v>\xE9</v></i>").c_str(), &d.record, &c.list, 1);
            EXPECT_EQ(c.value("peer:e"), "\xE9") << "taken as it stands from a UTF-8 peer";
            safe_strncpy(d.props()->charset, "ANSI", HTTPCGI_CHARSET_SIZE);
        }
        {
            // No item list: nothing changes; items of other drivers are
            // never touched.
            Copies c({"peer:T1", "other:T1"});
            // The item is complete, but without the opening item list tag it is not looked at.
            Z_VUZ_applyAnswer("<body><i><n>T1</n><v>1</v></i></body>", &d.record, &c.list, 1);
            EXPECT_EQ(c.value("peer:T1"), "old");
            // The end tags of list and body are missing here, and the item is applied all the
            // same. Both copies have the item T1, so the driver part of the name has to decide.
            Z_VUZ_applyAnswer((head + "<i><n>T1</n><v>1</v></i>").c_str(), &d.record, &c.list, 1);
            EXPECT_EQ(c.value("peer:T1"), "1");
            EXPECT_EQ(c.value("other:T1"), "old");
            Z_VUZ_updateSCADAValue(&c.list, "T1", "2", &d.record);
            EXPECT_EQ(c.value("peer:T1"), "2");
            // Called directly, this function cuts 300 characters to 255. A long value in an answer
            // text behaves differently: it is skipped and the old value stays.
            Z_VUZ_updateSCADAValue(&c.list, "T1", std::string(300, 'y').c_str(), &d.record);
            EXPECT_EQ(c.value("peer:T1"), std::string(255, 'y'));
            // No result to check: a null value has to be passed over without a crash.
            Z_VUZ_updateSCADAValue(&c.list, "T1", nullptr, &d.record);
        }
        // Each ampersand is encoded, including one that already begins an entity, so decoding once
        // gives back the exact name.
        EXPECT_EQ(ZVUZ_encodeItem("a&b<c>d&amp;"), "a&amp;b&lt;c&gt;d&amp;amp;");
    });
}

TEST(ReadFileAnswer, CannedTexts) {
    TempDir dir;
    runTestInChild([&] {
        setUpWorld(dir);
        Driver d("peer", "3;127.0.0.1;80;ANSI;");
        {
            Copies c({"peer:T1", "peer:T2"});
            // Lines end at the line feed alone, so the carriage return of the second line stays
            // part of its value.
            Z_PPO_parseValuesString("T1=42\nT2=7\r\n", &d.record, &c.list);
            EXPECT_EQ(c.value("peer:T1"), "42");
            EXPECT_EQ(c.value("peer:T2"), "7\r");
        }
        {
            Copies c({"peer:T1", "peer:T2", "peer:L"});
            const std::string longName(256, 'L');
            // Both limits are passed by one character: a name of 256 and a value of 256. Each such
            // line is dropped by itself, and the reading goes on after it.
            Z_PPO_parseValuesString(("T1=42\n" + longName + "=1\nL=" + std::string(256, 'v') + "\nT2=7").c_str(),
                                    &d.record, &c.list);
            EXPECT_EQ(c.value("peer:T1"), "42");
            EXPECT_EQ(c.value("peer:T2"), "old") << "the last line has no line feed";
            EXPECT_EQ(c.value("peer:L"), "old") << "a 256-character value is skipped";
        }
        {
            Copies c({"peer:E", "peer:F"});
            // A line is split at its first equals sign, so F gets "a=b". The last line has an
            // empty name and must change nothing.
            Z_PPO_parseValuesString("E=\xE9\nF=a=b\n=\n", &d.record, &c.list);
            EXPECT_EQ(c.value("peer:E"), "\xC3\xA9");
            EXPECT_EQ(c.value("peer:F"), "a=b");
            safe_strncpy(d.props()->charset, "UTF-8", HTTPCGI_CHARSET_SIZE);
            Z_PPO_parseValuesString("E=\xE9\n", &d.record, &c.list);
            EXPECT_EQ(c.value("peer:E"), "\xE9");
            // Three inputs with nothing to apply: a line without its line feed, an empty text and
            // null. The calls just have to return.
            Z_PPO_parseValuesString("E=", &d.record, &c.list);
            Z_PPO_parseValuesString("", &d.record, &c.list);
            Z_PPO_parseValuesString(nullptr, &d.record, &c.list);
        }
        // Colon and dot are allowed. The refused characters would change the request: a plus
        // separates the names in an order, and blanks and line ends would break the request line.
        EXPECT_EQ(HTTPCGI_isOrderableItem("obrix:OTF.T1"), 1);
        for (const char *bad : {"a b", "a\rb", "a\nb", "a+b", "a?b", "a%b", "a\x7f", "a\tb"})
            EXPECT_EQ(HTTPCGI_isOrderableItem(bad), 0) << bad;
    });
}

// --- The probe ----------------------------------------------------------------------------------

TEST(VuzProbe, AnswersAndPeers) {
    TempDir dir;
    runTestInChild([&] {
        setUpWorld(dir);
        // The result is the first number times 100 plus the second: "2.02.0014" gives 2 * 100 + 2
        // = 202, and the third part is ignored. A missing second number counts as 0, so "3" gives
        // 300.
        EXPECT_EQ(Z_VUZ_parseVersion("1.0"), 100);
        EXPECT_EQ(Z_VUZ_parseVersion("1.00"), 100);
        EXPECT_EQ(Z_VUZ_parseVersion("2.02.0014"), 202);
        EXPECT_EQ(Z_VUZ_parseVersion("3"), 300);
        EXPECT_EQ(Z_VUZ_parseVersion("x"), 0);
        struct Row {
            std::string answer;
            std::string startCharset;
            std::string charset;
            int vuz, vuz2, vuz3;
        };
        // The first row turns UTF-8 into ANSI because the answer names no charset, and the second
        // names one. Taking 3 off the array size drops the terminator and the last line end, so
        // the charset is added to the VUZ2 line. V.3.5 gives 305, and neither that row nor the one
        // without a VUZ line changes the charset.
        const Row rows[] = {
            {kSrvInfo, "UTF-8", "ANSI", 100, 100, 0},
            {std::string(kSrvInfo, sizeof kSrvInfo - 3) + ", charset=utf-8\r\n", "ANSI", "UTF-8", 100, 100, 0},
            {"VUZ3=1, V.3.5\n", "latin", "latin", 0, 0, 305},
            {"VUZ=1,\n", "ANSI", "ANSI", 1, 0, 0},          // no version: at least 1
            {"VUZ=1, V.0.0\n", "ANSI", "ANSI", 1, 0, 0},    // a version below 1 becomes 1
            {"VUZ2=1, V.2.0", "ANSI", "ANSI", 0, 1, 0},     // no line feed after "V."
            {"nothing", "UTF-8", "UTF-8", 0, 0, 0},
        };
        for (const Row &row : rows) {
            // Starts from zeroed properties, so a version the answer does not name is expected to
            // stay 0.
            HttpCgiDriverProperties p{};
            safe_strncpy(p.charset, row.startCharset.c_str(), HTTPCGI_CHARSET_SIZE);
            Z_VUZ_applySrvInfo(&p, row.answer.c_str());
            EXPECT_EQ(std::string(p.charset), row.charset) << row.answer;
            EXPECT_EQ(p.vuzVersion, row.vuz) << row.answer;
            EXPECT_EQ(p.vuz2Version, row.vuz2) << row.answer;
            EXPECT_EQ(p.vuz3Version, row.vuz3) << row.answer;
        }

        // A peer that is not there: not probed, tried again later.
        RefusedPort refused;
        // The host text already carries the peer's own port. The port field is 80 because the
        // parser adds nothing for it, which leaves the address unchanged.
        Driver down("peer", "3;" + refused.host() + ";80;UTF-8;");
        EXPECT_EQ(Z_VUZ_getSrvInfo(down.props()), 0);
        EXPECT_EQ(down.props()->peerInfoLoaded, 0);
        EXPECT_EQ(Z_VUZ_getSrvInfo(nullptr), 0);
        // A peer that answers 404 counts as probed, without VUZ, its charset
        // unchanged; the probe is not made again.
        FakePeer peer(PeerMode::Answer, {{status(404)}}, 2);
        Driver d("peer", "3;" + peer.host() + ";80;UTF-8;");
        EXPECT_EQ(Z_VUZ_getSrvInfo(d.props()), 1);
        EXPECT_EQ(d.props()->peerInfoLoaded, 1);
        EXPECT_EQ(d.props()->vuzVersion + d.props()->vuz2Version + d.props()->vuz3Version, 0);
        EXPECT_EQ(std::string(d.props()->charset), "UTF-8");
        EXPECT_EQ(Z_VUZ_getSrvInfo(d.props()), 1);
        EXPECT_EQ(peer.accepted(), 1);
        ASSERT_EQ(peer.requests(1).size(), 1u);
        EXPECT_EQ(requestLine(peer.requests(1)[0]), "GET /cgi-bin/GetSrvInfo.exe HTTP/1.1");
        // The match includes the final empty line, which shows that the extra headers come last
        // and that the request has just one header end right behind them.
        EXPECT_NE(peer.requests(1)[0].find("\r\nCache-Control: no-cache\r\nPragma: no-cache\r\n\r\n"),
                  std::string::npos);
        EXPECT_EQ(freeRecords(), SRVR_MAX_SOCKETS - 1);
    });
}

// --- Polling cycles against scripted peers ------------------------------------------------

namespace {

// A peer of this kind on the VUZ road: GetSrvInfo, VUZReadValues with the
// values of `values`; `vuzStatus` other than 200 answers VUZ requests with
// that status, 0 with a 200 answer that is no VUZ body.
struct VuzPeer {
    // Keys are encoded names, as they appear in the request body. The peer's thread reads this map
    // without a lock, so a test may change it only between two cycles.
    std::map<std::string, std::string> values;
    // Atomic because the test sets it while the peer's thread is running.
    std::atomic<int> vuzStatus{200};
    // Must stay the last member: its thread may call answer() as soon as it is constructed, and
    // answer() uses the two members above. Being destroyed first, it also joins the thread while
    // they still exist.
    FakePeer peer{[this](const std::string &request) { return answer(request); }, 100};

    std::vector<AnswerPiece> answer(const std::string &request) {
        const std::string line = requestLine(request);
        // The blank behind the path belongs to the comparison, so a longer path does not match.
        if (line.rfind("GET /cgi-bin/GetSrvInfo.exe ", 0) == 0) return {{http200(kSrvInfo)}};
        if (line.rfind("GET /cgi-bin/writeVal.exe?", 0) == 0) return {{http200("")}};
        // Everything else gets a 404, including the classic order and read requests, so a cycle
        // that left the VUZ road would not succeed here.
        if (line.rfind("POST /cgi-bin/VUZReadValues.exe ", 0) != 0) return {{status(404)}};
        if (vuzStatus == 0) return {{http200("no body here")}};
        if (vuzStatus != 200) return {{status(vuzStatus)}};
        return {{http200(vuzEcho(bodyOfRequest(request), values), "text/xml")}};
    }
};

} // namespace

TEST(HttpCgiCycle, VuzRoadAndItsFailures) {
    TempDir dir;
    runTestInChild([&] {
        setUpWorld(dir);
        VuzPeer vuz;
        // The second value is a single ANSI byte, which the list must show as two UTF-8 bytes. The
        // third key is encoded because the peer sees the name that way.
        vuz.values = {{"obrix:OTF.T1", "42"}, {"obrix:OTF.T2", "\xE9"}, {"a&amp;b", "amp"}};
        // Begins with UTF-8 on purpose: the probe has to change it to ANSI before the first values
        // are converted.
        Driver d("peer", "3;" + vuz.peer.host() + ";80;UTF-8;");

        // Without active PPOs nothing is sent, not even the probe.
        EXPECT_EQ(httpCgiDriverOrderNUpdateVarnPPOs(&d.record), 0);
        // Sorted, the entry of the other driver comes first, so index 1 below is
        // peer:obrix:OTF.T3.
        addToPPOList({"other:obrix:OTF.T1", "peer:obrix:OTF.T3"});
        {
            UVector *list = getNLockMyPPOListMgerPtr();
            static_cast<VarnPPO *>(V_elementAt(list, 1))->m_Inactive = 1;
            unLockMyPPOListMgerPtr();
        }
        EXPECT_EQ(httpCgiDriverOrderNUpdateVarnPPOs(&d.record), 0);
        // This covers both cycles above, the one with an empty list and the one whose only entry
        // for this driver is inactive.
        EXPECT_EQ(vuz.peer.accepted(), 0);

        addToPPOList({"peer:obrix:OTF.T1", "peer:obrix:OTF.T2", "peer:a&b"});
        EXPECT_EQ(httpCgiDriverOrderNUpdateVarnPPOs(&d.record), 1);
        EXPECT_EQ(listValue("peer:obrix:OTF.T1"), "42");
        EXPECT_EQ(listValue("peer:obrix:OTF.T2"), "\xC3\xA9") << "this peer's charset turned out ANSI";
        EXPECT_EQ(listValue("peer:a&b"), "amp");
        EXPECT_EQ(listValue("peer:obrix:OTF.T3"), "VARN_InitValue") << "inactive";
        EXPECT_EQ(listValue("other:obrix:OTF.T1"), "VARN_InitValue");
        EXPECT_EQ(d.props()->peerInfoLoaded, 1);
        EXPECT_EQ(d.props()->vuzVersion, 100);
        EXPECT_EQ(std::string(d.props()->charset), "ANSI");

        // The exact text of the request. It lists the three active names of this driver in list
        // order, with the ampersand encoded; the inactive T3 is neither named nor counted.
        const std::string body = "<body><version>1.2</version><client>SCADA-Ostrel</client><client_ver>2.02.0014"
                                 "</client_ver><file_name>SCADA_PPO_READ</file_name><action>Read</action>"
                                 "<item_list_size>3</item_list_size><item_list><i><n>a&amp;b</n></i>"
                                 "<i><n>obrix:OTF.T1</n></i><i><n>obrix:OTF.T2</n></i></item_list></body>";
        // The first request is the probe, the second the read.
        std::vector<std::string> requests = vuz.peer.requests(2);
        ASSERT_EQ(requests.size(), 2u);
        EXPECT_EQ(requestLine(requests[1]), "POST /cgi-bin/VUZReadValues.exe HTTP/1.1");
        EXPECT_NE(requests[1].find("\r\nContent-Type: text/xml\r\nContent-Length: " + std::to_string(body.size()) +
                                   "\r\n"),
                  std::string::npos)
            << requests[1];
        EXPECT_EQ(bodyOfRequest(requests[1]), body);
        // The request stays in the RAM disk file after the exchange, byte for byte as it was sent.
        const int file = RA_fileOpen(ZVUZ_REQUEST_FILE, "r");
        ASSERT_GE(file, 0);
        std::string kept(static_cast<size_t>(RA_fileSize(file)), '\0');
        RA_fileRead(kept.data(), 1, static_cast<int>(kept.size()), file);
        RA_fileClose(file);
        EXPECT_EQ(kept, body);

        // A guarded (401) or failing (500) peer: three attempts, then the
        // error text; nothing of an exchange is left open.
        for (int code : {401, 500}) {
            vuz.vuzStatus = code;
            // The peer's counter runs over the whole test, so each code is measured as a
            // difference. Each attempt opens a new connection, and a repeated probe would raise
            // the 3.
            const int before = vuz.peer.accepted();
            EXPECT_EQ(httpCgiDriverOrderNUpdateVarnPPOs(&d.record), 0) << code;
            EXPECT_EQ(vuz.peer.accepted() - before, 3) << "no second probe";
            EXPECT_EQ(listValue("peer:obrix:OTF.T1"), ZVUZ_UPDATE_ERROR);
            EXPECT_TRUE(requestFileFree());
            EXPECT_EQ(freeRecords(), SRVR_MAX_SOCKETS - 1);
            // Back to a good answer within the loop, so the second code also starts from a valid
            // value rather than from the error text.
            vuz.vuzStatus = 200;
            EXPECT_EQ(httpCgiDriverOrderNUpdateVarnPPOs(&d.record), 1);
            EXPECT_EQ(listValue("peer:obrix:OTF.T1"), "42") << "recovered";
        }
        // A 200 answer that is no VUZ body counts as read; the values stay.
        vuz.values["obrix:OTF.T1"] = "43";
        vuz.vuzStatus = 0;
        EXPECT_EQ(httpCgiDriverOrderNUpdateVarnPPOs(&d.record), 1);
        EXPECT_EQ(listValue("peer:obrix:OTF.T1"), "42");
        vuz.vuzStatus = 200;
        EXPECT_EQ(httpCgiDriverOrderNUpdateVarnPPOs(&d.record), 1);
        EXPECT_EQ(listValue("peer:obrix:OTF.T1"), "43");

        // A request file held open elsewhere: the read waits, then fails
        // after its retries, and succeeds once the file is free.
        const int held = RA_fileOpen(ZVUZ_REQUEST_FILE, "r");
        ASSERT_GE(held, 0);
        UVector copies;
        // Z_VUZ_readValues works on a list of copies handed to it, so this part leaves the shared
        // PPO list alone.
        V_init(&copies);
        V_setMemoryFun(&copies, SCADA_Alloc, SCADA_Free);
        V_addElement(&copies, makePPO("peer:obrix:OTF.T1", "x"));
        EXPECT_EQ(Z_VUZ_readValues(&d.record, &copies), 0);
        RA_fileClose(held);
        EXPECT_EQ(Z_VUZ_readValues(&d.record, &copies), 1);
        EXPECT_EQ(std::string(static_cast<VarnPPO *>(V_elementAt(&copies, 0))->m_Value), "43");
        V_removeAllElements(&copies, SCADA_Free);
        const std::string log = logOf(dir);
        EXPECT_NE(log.find("VUZ_readValues() failed!\n Failed to create temporary file in ramdisk!\n"),
                  std::string::npos);
    });
}

TEST(HttpCgiCycle, PeerAwayAndPeerThatNeverAnswers) {
    TempDir dir;
    runTestInChild([&] {
        setUpWorld(dir);
        RefusedPort refused;
        Driver down("peer", "3;" + refused.host() + ";80;ANSI;");
        addToPPOList({"peer:T1", "silent:T1"});
        EXPECT_EQ(httpCgiDriverOrderNUpdateVarnPPOs(&down.record), 0);
        EXPECT_EQ(listValue("peer:T1"), ZVUZ_UPDATE_ERROR);
        EXPECT_EQ(down.props()->peerInfoLoaded, 0) << "tried again at the next cycle";
        const std::string log = logOf(dir);
        // A refused connection is tried as often as a failing answer: three attempts, each with
        // its own message.
        EXPECT_EQ(countOf(log, "OrderValues for Driver [peer] Failed !\n "), 3u) << log;

        // Each exchange ends with the client's receive time-outs (the
        // header reader gives up after four of them): the probe and three
        // attempts.
        app.soc_rcvtimeo_ms = 300;
        SRVR_resetTimeouts();
        // The peer stays with its first connection until it is destroyed. Later ones are completed
        // by the system and wait in the listen queue, so the client connects each time and then
        // receives nothing.
        FakePeer silent(PeerMode::Silent, {}, 10);
        Driver d("silent", "3;" + silent.host() + ";80;ANSI;");
        app.cgidrv_forceilr = 1;
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(httpCgiDriverOrderNUpdateVarnPPOs(&d.record), 0);
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        // Four exchanges of four time-outs of 0.3 s make 4.8 s. The factor 1.5 allows 7.2 s before
        // scaling.
        EXPECT_LT(seconds, 4 * 4 * 0.3 * 1.5 * timeScale());
        EXPECT_EQ(listValue("silent:T1"), ZVUZ_UPDATE_ERROR);
        EXPECT_TRUE(requestFileFree());
        EXPECT_EQ(freeRecords(), SRVR_MAX_SOCKETS - 1);
    });
}

TEST(HttpCgiCycle, ClassicRoadSplitsOrdersAndSkipsUnsafeItems) {
    TempDir dir;
    runTestInChild([&] {
        setUpWorld(dir);
        // The script runs on the peer's thread, so both records are used under this lock. They are
        // declared before the peer so that they outlive its thread.
        std::mutex lock;
        std::map<std::string, std::vector<std::string>> orders; // order name → names
        std::vector<std::string> lines;
        FakePeer peer(
            [&](const std::string &request) -> std::vector<AnswerPiece> {
                std::string line = requestLine(request);
                std::lock_guard<std::mutex> guard(lock);
                lines.push_back(line);
                // Cuts off the protocol version at the last blank, which leaves the path and its
                // query.
                line = line.substr(0, line.rfind(' '));
                const std::string ov = "GET /cgi-bin/OrderValues.exe?";
                const std::string rf = "GET /cgi-bin/ReadFile.exe?";
                if (line.rfind(ov, 0) == 0) {
                    std::vector<std::string> symbols;
                    std::string rest = line.substr(ov.size());
                    // Splits the query at each plus. For the last part find gives npos, min turns
                    // that into the length, and the step past it ends the loop.
                    for (size_t at = 0; at <= rest.size();) {
                        const size_t plus = std::min(rest.find('+', at), rest.size());
                        symbols.push_back(rest.substr(at, plus - at));
                        at = plus + 1;
                    }
                    // The first three symbols are the order name, "dummy" and 1000; the item names
                    // follow.
                    orders[symbols[0]] = std::vector<std::string>(symbols.begin() + 3, symbols.end());
                    return {{http200("Done.")}};
                }
                if (line.rfind(rf, 0) == 0) {
                    std::string text;
                    // Each value is made from the first three characters of its name, 000 giving
                    // "v000", so a value given to the wrong item would show.
                    for (const std::string &name : orders[line.substr(rf.size())])
                        text += name + "=v" + name.substr(0, 3) + "\n";
                    return {{http200(text)}};
                }
                // The probe ends here too. With a 404 no VUZ version is known, which puts the
                // driver on the classic road.
                return {{status(404)}};
            },
            100);
        Driver d("peer", "3;" + peer.host() + ";80;ANSI;");
        std::vector<std::string> names;
        for (int i = 0; i < 12; ++i) {
            char prefix[8];
            // Padding with zeros makes the sorted order the numeric one, on which the split
            // checked below relies. Each item name is 3 + 149 = 152 characters long, so the twelve
            // do not fit into one order.
            std::snprintf(prefix, sizeof prefix, "%03d", i);
            names.push_back("peer:" + std::string(prefix) + std::string(149, 'x'));
        }
        // Neither name may reach a request line: the first contains a line end, the second the
        // plus that separates names. They get the error text while the cycle as a whole still
        // returns 1.
        names.push_back("peer:a\r\nb");
        names.push_back("peer:c+d");
        addToPPOList(names);
        EXPECT_EQ(httpCgiDriverOrderNUpdateVarnPPOs(&d.record), 1);
        for (int i = 0; i < 12; ++i) {
            char expected[8];
            std::snprintf(expected, sizeof expected, "v%03d", i);
            EXPECT_EQ(listValue(names[static_cast<size_t>(i)]), expected);
        }
        EXPECT_EQ(listValue("peer:a\r\nb"), ZVUZ_UPDATE_ERROR);
        EXPECT_EQ(listValue("peer:c+d"), ZVUZ_UPDATE_ERROR);
        std::lock_guard<std::mutex> guard(lock);
        // Two orders of 9 and 3 names cover the twelve items, so the two refused names are in
        // neither. The second order begins with item 9; substr(5) removes "peer:".
        ASSERT_EQ(orders.size(), 2u);
        EXPECT_EQ(orders["_0"].size(), 9u);
        EXPECT_EQ(orders["_1"].size(), 3u);
        EXPECT_EQ(orders["_1"][0], names[9].substr(5));
        // The probe, then both orders, then both reads. Each order is placed before the first
        // result is fetched.
        ASSERT_EQ(lines.size(), 5u);
        EXPECT_EQ(lines[0], "GET /cgi-bin/GetSrvInfo.exe HTTP/1.1");
        EXPECT_EQ(lines[1].rfind("GET /cgi-bin/OrderValues.exe?_0+dummy+1000+000x", 0), 0u);
        EXPECT_EQ(lines[3], "GET /cgi-bin/ReadFile.exe?_0 HTTP/1.1");
        EXPECT_EQ(lines[4], "GET /cgi-bin/ReadFile.exe?_1 HTTP/1.1");
        for (const std::string &line : lines) EXPECT_EQ(line.find("a\r"), std::string::npos);
        EXPECT_EQ(d.props()->orderRequestCount, 2);
    });
}

TEST(HttpCgiWrite, RequestLinesAndCharsets) {
    struct Row {
        std::string item;
        std::string value; // UTF-8, as scheduled
        std::string charset;
        int vuz3;
        std::string target;
    };
    // A plus stands between item and value, so one inside either of them becomes %2b. Line ends,
    // blanks and slashes are escaped as well, with small hexadecimal digits. The e with acute
    // accent goes out as one byte to an ANSI peer and as two to a UTF-8 peer; the charset name is
    // compared with case, so "utf-8" gives the ANSI form. With VUZ3 the path ends in .cgi and the
    // separator is an equals sign.
    const Row rows[] = {
        {"obrix:OTF.W", "12", "ANSI", 0, "/cgi-bin/writeVal.exe?obrix:OTF.W+12"},
        {"obrix:OTF.W", "a b/c", "ANSI", 0, "/cgi-bin/writeVal.exe?obrix:OTF.W+a%20b%2fc"},
        {"obrix:OTF.W", "1+2&3=4%5", "ANSI", 0, "/cgi-bin/writeVal.exe?obrix:OTF.W+1%2b2%263%3d4%255"},
        {"obrix:OTF.W", "cgi-bin/x+y", "ANSI", 0, "/cgi-bin/writeVal.exe?obrix:OTF.W+cgi-bin%2fx%2by"},
        {"obrix:OTF.W", "a\r\nX-Evil: 1", "ANSI", 0, "/cgi-bin/writeVal.exe?obrix:OTF.W+a%0d%0aX-Evil:%201"},
        {"obrix:OTF.P+Q", "7", "ANSI", 0, "/cgi-bin/writeVal.exe?obrix:OTF.P%2bQ+7"},
        {"obrix:OTF.U", "\xC3\xA9", "ANSI", 0, "/cgi-bin/writeVal.exe?obrix:OTF.U+%e9"},
        {"obrix:OTF.U", "\xC3\xA9", "UTF-8", 0, "/cgi-bin/writeVal.exe?obrix:OTF.U+%c3%a9"},
        {"obrix:OTF.U", "\xC3\xA9", "utf-8", 0, "/cgi-bin/writeVal.exe?obrix:OTF.U+%e9"},
        {"obrix:OTF.V", "5", "ANSI", 300, "/cgi-bin/writeVal.cgi?obrix:OTF.V=5"},
    };
    TempDir dir;
    runTestInChild([&] {
        // A higher log level than in the other tests, as the check of the write's trace below
        // needs the request path in the log.
        setUpWorld(dir, 3);
        for (const int utf8 : {0, 1}) {
            app.utf8_enable = utf8; // never changes what the peer gets
            for (const Row &row : rows) {
                FakePeer peer(PeerMode::Answer, {{http200("done")}}, 1);
                Driver d("peer", "3;" + peer.host() + ";80;" + row.charset + ";");
                // Marks the probe as done. Otherwise it would use up the peer's single connection,
                // and the recorded request would not be the write.
                d.props()->peerInfoLoaded = 1;
                d.props()->vuz3Version = row.vuz3;
                EXPECT_EQ(Z_SRVR_WriteVal(&d.record, row.item.c_str(), row.value.c_str(), 256, ""), 1) << row.target;
                const std::vector<std::string> requests = peer.requests(1);
                ASSERT_EQ(requests.size(), 1u) << row.target;
                EXPECT_EQ(requestLine(requests[0]), "GET " + row.target + " HTTP/1.1");
                EXPECT_EQ(countOf(requests[0], "\r\n\r\n"), 1u) << "one header, no line of the value";
            }
        }
        // The write's trace never shows the value.
        const std::string log = logOf(dir);
        EXPECT_EQ(log.find("X-Evil"), std::string::npos) << log;
        // Goes with the check above: it proves that the trace was written at all, so the missing
        // value is not due to an empty log.
        EXPECT_NE(log.find("writeVal.exe?"), std::string::npos) << log;

        // A failing answer is tried once more; a peer that is away ends the
        // write at once; the probe comes first when it was not made.
        FakePeer failing(PeerMode::Answer, {{status(500)}}, 2);
        Driver f("peer", "3;" + failing.host() + ";80;ANSI;");
        f.props()->peerInfoLoaded = 1;
        EXPECT_EQ(Z_SRVR_WriteVal(&f.record, "x", "1", 256, ""), 0);
        EXPECT_EQ(failing.accepted(), 2);
        RefusedPort refused;
        Driver away("peer", "3;" + refused.host() + ";80;ANSI;");
        // Only name and value are filled in and m_ItemPtr stays null; the request expected further
        // down still names obrix:OTF.W.
        VarnPPO entry{};
        std::strcpy(entry.m_FullName, "peer:obrix:OTF.W");
        std::strcpy(entry.m_Value, "1");
        // The result is 1 although the peer is away, so it does not tell whether the value
        // arrived. A null driver gives 0.
        EXPECT_EQ(httpCgiDriverWriteVarnPPO(&away.record, &entry), 1);
        EXPECT_EQ(httpCgiDriverWriteVarnPPO(nullptr, &entry), 0);
        VuzPeer vuz;
        Driver probed("peer", "3;" + vuz.peer.host() + ";80;ANSI;");
        // This driver was parsed but not marked as probed, so its first write has to send the
        // probe before the value.
        httpCgiDriverWriteVarnPPO(&probed.record, &entry);
        const std::vector<std::string> requests = vuz.peer.requests(2);
        ASSERT_EQ(requests.size(), 2u);
        EXPECT_EQ(requestLine(requests[0]), "GET /cgi-bin/GetSrvInfo.exe HTTP/1.1");
        EXPECT_EQ(requestLine(requests[1]), "GET /cgi-bin/writeVal.exe?obrix:OTF.W+1 HTTP/1.1");
        EXPECT_EQ(freeRecords(), SRVR_MAX_SOCKETS - 1);
    });
}

// --- Performance ------------------------------------------------------------------------------

#if defined(__SANITIZE_ADDRESS__)
#define VARN_SLOW_BUILD 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
// The test for the feature sits in an #if of its own because a preprocessor without __has_feature
// could not parse the call in the same condition.
#define VARN_SLOW_BUILD 1
#endif
#endif

TEST(HttpCgiPerformance, ThousandItemsApplyWithinFiveMilliseconds) {
    TempDir dir;
    runTestInChild([&] {
        setUpWorld(dir);
        Driver d("peer", "3;127.0.0.1;80;ANSI;");
        std::vector<std::string> names;
        std::string answer = "<body><item_list_size>1000</item_list_size><item_list>";
        // The numbers are not padded, so the sorted list puts value_10 before value_2 while the
        // answer counts upwards. The items therefore do not come in the order of the list.
        for (int i = 0; i < 1000; ++i) {
            const std::string item = "plc.Application.GVL.value_" + std::to_string(i);
            names.push_back("peer:" + item);
            answer += "<i><n>" + item + "</n><v>" + std::to_string(i * 7) + "</v></i>";
        }
        answer += "</item_list></body>";
        Copies c(names);
        // The best of five runs counts, which keeps a single interruption by the system from
        // failing the test.
        double best = 1e9;
        for (int run = 0; run < 5; ++run) {
            const auto start = std::chrono::steady_clock::now();
            Z_VUZ_applyAnswer(answer.c_str(), &d.record, &c.list, 1000);
            best = std::min(best, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
        }
        // 999 * 7 = 6993, the last item of the answer, so the runs timed above really reached its
        // end.
        EXPECT_EQ(c.value("peer:plc.Application.GVL.value_999"), "6993");
        std::printf("[ bench    ] VUZ apply of 1000 items: %.3f ms\n", best);
#ifndef VARN_SLOW_BUILD
        // The sanitizer build checks the same road, not its speed.
        EXPECT_LT(best, 5.0 * timeScale());
#endif
    });
}

TEST(HttpCgiCycle, PeersWithVuz3UseTheCgiPaths) {
    TempDir dir;
    runTestInChild([&] {
        setUpWorld(dir);
        FakePeer peer([](const std::string &request) -> std::vector<AnswerPiece> {
            const std::string line = requestLine(request);
            // The script knows the .cgi paths alone; a request to an .exe path would get a 404 and
            // the calls below would fail.
            if (line.rfind("GET /cgi-bin/OrderValues.cgi?", 0) == 0) return {{http200("Done.")}};
            if (line.rfind("GET /cgi-bin/ReadFile.cgi?_0 ", 0) == 0) return {{http200("T1=5\n")}};
            if (line.rfind("POST /cgi-bin/VUZReadValues.cgi ", 0) == 0)
                return {{http200("<body><item_list><i><n>T1</n><v>6</v></i></item_list></body>")}};
            return {{status(404)}};
        }, 10);
        Driver d("peer", "3;" + peer.host() + ";80;ANSI;");
        // Probe and version are set by hand, so the peer sees no probe and the first recorded
        // request is the order.
        d.props()->peerInfoLoaded = 1;
        d.props()->vuz3Version = 300;
        Copies c({"peer:T1"});
        // The two roads are called directly and one after the other on the same list. They deliver
        // 5 and 6, so the value shows which one wrote it last.
        EXPECT_EQ(Z_PPO_update_OV_RF(&d.record, &c.list), 1);
        EXPECT_EQ(c.value("peer:T1"), "5");
        EXPECT_EQ(Z_VUZ_readValues(&d.record, &c.list), 1);
        EXPECT_EQ(c.value("peer:T1"), "6");
        const std::vector<std::string> requests = peer.requests(3);
        // The classic road takes two requests, order and read, and the VUZ road one.
        ASSERT_EQ(requests.size(), 3u);
        EXPECT_EQ(requestLine(requests[0]), "GET /cgi-bin/OrderValues.cgi?_0+dummy+1000+T1 HTTP/1.1");
    });
}
