// HMI pages and FileOps over memory. An input whose first byte is even is a
// template (the text before its first NUL byte, when it has one, is the form
// sent with it) streamed from the RAM disk; its reply must be a 200 without
// a length, and a page without '%' and '<' must come out unchanged. An odd
// first byte makes the rest a FileOps query against a small HMI folder; its
// reply must carry exactly the body its Content-Length announces, and
// nothing may appear outside the HMI folder. The data server is not running,
// so the form's pairs and the values are walked but change nothing.
#include "server/core/VarnWebServ.h"
#include "server/core/cgigen.h"
#include "server/core/dwebserv.h"
#include "server/core/ewebserver.h"
#include "server/core/fileops.h"
#include "server/core/logger.h"
#include "server/core/ramdisk.h"
#include "server/http_conn.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

namespace fs = std::filesystem;

namespace {

std::string g_folder;
std::string g_written;
unsigned g_runs;

void check(bool condition) {
    if (!condition) std::abort();
}

int collect(const char *buffer, int offset, int size) {
    g_written.append(buffer + offset, static_cast<size_t>(size));
    return size;
}

void put(const std::string &name, const std::string &content) {
    const fs::path p = g_folder + "/HMI/" + name;
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << content;
    check(fs::file_size(p) == content.size());
}

void removeFolder() {
    std::error_code ignored;
    fs::remove_all(g_folder, ignored);
}

void makeTree() {
    std::error_code ignored;
    fs::remove_all(g_folder + "/HMI", ignored);
    put("a.txt", "a");
    put("d/b.csv", "b");
    put("d/C.csv", "c");
    put("d/http_auth.ini", "secret");
    put("d/e/f.txt", "f");
    fs::create_directory_symlink("..", g_folder + "/HMI/d/up", ignored);
}

// The reply of one CGI call over a context in memory.
template <class Call> std::string replyOf(const char *fileName, const std::string &params, Call call) {
    static HttpRequestCtx ctx;
    static char out[HTTP_BUFFER_SIZE];
    std::memset(&ctx, 0, sizeof ctx);
    ctx.method = 1;
    ctx.bufOut = out;
    ctx.bufSizeOut = HTTP_BUFFER_SIZE;
    ctx.writeBlock = collect;
    std::snprintf(ctx.fileName, sizeof ctx.fileName, "%s", fileName);
    std::snprintf(ctx.params, sizeof ctx.params, "%s", params.c_str());
    g_written.clear();
    call(&ctx);
    g_written.append(out, static_cast<size_t>(ctx.bufCntOut));
    return g_written;
}

void templateCase(const std::string &input) {
    const size_t nul = input.find('\0');
    const std::string page = nul == std::string::npos ? input : input.substr(nul + 1);
    const int handle = RA_fileOpen("f.htm", "w");
    check(handle >= 32);
    RA_fileWrite(page.data(), 1, static_cast<int>(page.size()), handle);
    RA_fileClose(handle);
    const std::string form = nul == std::string::npos ? "" : input.substr(0, nul);
    std::string reply = replyOf("cgi-bin/f.htm", "", [&](HttpRequestCtx *ctx) {
        CGIGenerator(ctx, nul == std::string::npos ? nullptr : form.c_str());
        check(ctx->connClose == 1);
    });
    srvtest::ParsedReply parsed;
    check(srvtest::takeReply(reply, false, &parsed));
    check(parsed.code == 200 && parsed.contentLength == -1);
    if (page.find('%') == std::string::npos && page.find('<') == std::string::npos) check(parsed.body == page);
}

void fileOpsCase(const std::string &query) {
    std::string reply = replyOf("cgi-bin/FileOps.exe", query, fileOpsCGIGenerator);
    srvtest::ParsedReply parsed;
    check(srvtest::takeReply(reply, false, &parsed));
    check(parsed.code == 200 && parsed.contentLength >= 0 && reply.empty());
    // Only the HMI folder changes (the log may appear in the application folder).
    for (const fs::directory_entry &e : fs::directory_iterator(g_folder))
        check(e.path().filename() == "HMI" || e.path().filename() == "app");
    check(getFileOpsGIRespFileHandle() == -1);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    char pattern[] = "/tmp/fuzz_htmlpars.XXXXXX";
    check(mkdtemp(pattern) != nullptr);
    g_folder = pattern;
    std::atexit(removeFolder);
    VARN_initSettings();
    VARN_setDebugLevel(0);
    SYS_createMutex(&hSCADA_LOGGERMutex);
    SYS_createMutex(&hRA_Mutex);
    fs::create_directories(g_folder + "/app");
    EW_setAppPath((g_folder + "/app/").c_str());
    EW_setHMiPath((g_folder + "/HMI/").c_str());
    makeTree();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size == 0) return 0;
    const std::string rest(reinterpret_cast<const char *>(data) + 1, size - 1);
    if (data[0] % 2 == 0)
        templateCase(rest);
    else
        fileOpsCase(rest.substr(0, rest.find('\0')));
    if (++g_runs % 256 == 0) makeTree();
    return 0;
}
