// The HTTP server over one connection: the input is every byte a client
// sends (several requests, pipelined or not, then the client half-closes),
// run through the connection loop and the request processor over a socket
// pair, against an HMI folder, the RAM disk, uploads and CGI handlers that
// answer with what reached them. Each request's reply is checked: at most
// one final reply (after an interim "100 Continue"), whose body is exactly
// its Content-Length (none for HEAD and 304); a reply without a length closes
// the connection; and the client receives exactly the replies in order.
#include "server/core/VarnWebServ.h"
#include "server/core/dwebserv.h"
#include "server/core/ewebserver.h"
#include "server/core/logger.h"
#include "server/core/ramdisk.h"
#include "server/core/txwebsrv.h"
#include "server/http_conn.h"

#include "common/codepage.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace fs = std::filesystem;

namespace {

std::string g_folder;
unsigned g_runs;

void check(bool condition) {
    if (!condition) std::abort();
}

void put(const std::string &name, const std::string &content) {
    const fs::path p = g_folder + "/HMI/" + name;
    fs::create_directories(p.parent_path());
    FILE *f = std::fopen(p.c_str(), "wb");
    check(f != nullptr);
    std::fwrite(content.data(), 1, content.size(), f);
    std::fclose(f);
}

// Handlers that answer with the parts of the request that reached them.
int echoValue(HttpRequestCtx *ctx) {
    TXW_sendHTTPResponse(ctx, (std::string(ctx->varName) + "=" + ctx->params).c_str());
    return 1;
}

int echoBody(HttpRequestCtx *ctx) {
    std::string body;
    for (int c = http_getChar(ctx); c >= 0 && body.size() < 100000; c = http_getChar(ctx))
        body += static_cast<char>(c);
    return body.size() % 2 == 0 ? 1 : 0;
}

int resultFile(HttpRequestCtx *ctx) {
    if (ctx->varName[0] == 'x') return -1;
    const int h = RA_fileOpen(ctx->fileName, "w");
    if (h >= 32) {
        RA_filePutString(ctx->varName, h);
        RA_fileClose(h);
    }
    return 0;
}

int alarms(const char *query, int kind, HttpRequestCtx *ctx) {
    if (query[0] == '\0') return 0;
    KorvidCGIErrorCodeReturn(ctx, kind);
    return 1;
}

void script(HttpRequestCtx *ctx) { TXW_sendHTTPResponse(ctx, ctx->params); }

int page(HttpRequestCtx *ctx, const char *parameters) {
    TXW_sendHTTPResponse(ctx, parameters);
    return 1;
}

void refresh(void) {}

// The replies of one request.
void checkExchange(const srvtest::HttpExchange &ex) {
    std::string bytes = ex.reply;
    const bool head = ex.method == 3;
    bool interim = false;
    while (!bytes.empty()) {
        srvtest::ParsedReply reply;
        check(srvtest::takeReply(bytes, head, &reply));
        if (reply.code == 100) {
            check(!interim && ex.method == 2);
            interim = true;
            continue;
        }
        if (reply.contentLength < 0) check(ex.status == 1);
        check(bytes.empty());
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    char pattern[] = "/tmp/fuzz_http.XXXXXX";
    check(mkdtemp(pattern) != nullptr);
    g_folder = pattern;
    VARN_initSettings();
    VARN_setDebugLevel(0);
    SYS_createMutex(&hSCADA_LOGGERMutex);
    SYS_createMutex(&hDWEB_Mutex);
    SYS_createMutex(&hRA_Mutex);
    EW_setAppPath((g_folder + "/").c_str());
    EW_setHMiPath((g_folder + "/HMI/").c_str());
    CP_init();
    app.soc_rcvtimeo_ms = 200;
    app.field_download_allow_flag = 1;
    std::snprintf(app.field_download_path, sizeof app.field_download_path, "%s/up/", g_folder.c_str());
    put("index.html", "<html>hi</html>");
    put("sub/index.html", "sub");
    put("a.txt", "\xEF\xBB\xBFtext");
    put("g.csv", std::string("\xFF\xFEx\0", 4));
    put("x.js.gz", std::string("\x1F\x8B\x08\x00zz", 6));
    put("big.bin", std::string(7000, 'b'));
    put("http_auth.ini", "secret");
    fs::create_directories(g_folder + "/HMI/dir.htm");
    const int h = RA_fileOpen("ram.svg", "w");
    RA_filePutString("<svg/>", h);
    RA_fileClose(h);
    DwsCgiHandlers handlers = {};
    handlers.readTimestamp = echoValue;
    handlers.readValue = echoValue;
    handlers.writeValue = echoValue;
    handlers.orderValues = echoBody;
    handlers.readFile = resultFile;
    handlers.auditTrail = echoBody;
    handlers.vuzReadValues = echoBody;
    handlers.refresh = refresh;
    handlers.alrTrd = alarms;
    handlers.basic = script;
    handlers.fileOps = script;
    handlers.templates = page;
    DWS_setCgiHandlers(&handlers);
    Handle_Of_AlrLoggerThread.store(1);
    Handle_Of_BasicIntSchedulerThread.store(1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const srvtest::ConnRun run = srvtest::runConnection(std::string(reinterpret_cast<const char *>(data), size));
    std::string replies;
    bool failed = false;
    for (const srvtest::HttpExchange &ex : run.requests) {
        checkExchange(ex);
        replies += ex.reply;
        failed = failed || ex.connError != 0;
    }
    if (!failed) check(run.received == replies);
    if (++g_runs % 256 == 0) {
        std::error_code ignored;
        fs::remove_all(g_folder + "/up", ignored);
    }
    return 0;
}
