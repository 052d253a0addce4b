// lvl_host: binds ./lvwebeditor.so of its working folder as VarnWebServer
// binds it (dlopen, the entry points resolved by name, a version above 108)
// and drives it with commands read from standard input, one a line, answering
// on standard error. The callback record carries the server's own nine
// RAM-disk functions (HMI folder "HMI/"), each wrapped to record its calls.
//
//   server <port>            the server's order: LVL_setKorvidType(6),
//                            LVL_init(0), then the record with the port
//   init | version | initialized | port | korvidtype <n>
//   record <port> [<field>]  LVL_InitWebEditorCallBack with the record, the
//                            function field named (e.g. LVL_SCADASRVR_RA_fileOpen)
//                            left out
//   record null              LVL_InitWebEditorCallBack(nullptr)
//   read <name> <size> [<type>]   "read <result> [<value>]"; size "null"
//                            passes a null buffer
//   readtext <size> <type> <name...>  the same for a name with blanks
//   until <ms> <text> read... | readtext...   repeats the read until its
//                            answer holds the text (no blanks) and answers
//                            as the read; after <ms> "until timed out after
//                            <ms> ms waiting for <text>, last <answer>"
//   write <name> <value...>  "write <result>" (source type 1)
//   writefile <name> <value...>  the same with source type 4 (a file)
//   writeas <type> <name> <value...>  the same with the source type given
//   put <name> <hex>         writes the bytes into the RAM disk; "put <n>"
//   seturl <text...> | seturl null | startdir <text...>
//   start                    LVL_start on a thread of its own; "start returned
//                            <ms>" when it comes back
//   awaitvalues <ms>         polls LVL_read of an unknown editor value (which
//                            enters nothing) until it reads "0": the start has
//                            reached the editor data server; "values ready
//                            <ms since the last start>" or, after <ms>,
//                            "values not ready"
//   stop                     LVL_stop; "stopped"
//   join                     waits up to 10 s for the start threads
//   sleep <ms>
//   calls                    the recorded RAM-disk calls, "call ..." lines
//   clearcalls               forgets the calls recorded so far
//   dump <name>              "dump <name> <size> <hex>" of a RAM-disk file
//
// Answers of the library itself (its standard output) go to standard output.
#include "common/lvwebeditor_api.h"
#include "editor/editor_test_util.h"
#include "server/core/dwebserv.h"
#include "server/core/ewebserver.h"
#include "server/core/lvsystem.h"
#include "server/core/ramdisk.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <iostream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

struct Library {
    LVL_initFn init;
    LVL_getLibVersionFn version;
    LVL_startFn start;
    LVL_stopFn stop;
    LVL_readFn read;
    LVL_writeFn write;
    LVL_InitWebEditorCallBackFn callBack;
    LVL_setURLFn setUrl;
    LVL_setKorvidTypeFn korvidType;
    LVL_setStartProcessDirFn startDir;
    int (*isInitialized)(void);
    int (*port)(void);
} lib;

std::mutex g_outLock;
std::vector<std::string> g_calls;

void answer(const std::string &line) {
    std::lock_guard<std::mutex> hold(g_outLock);
    std::fprintf(stderr, "%s\n", line.c_str());
    std::fflush(stderr);
}

void record(const std::string &call) {
    std::lock_guard<std::mutex> hold(g_outLock);
    g_calls.push_back(call);
}

std::string text(const char *s) { return s != nullptr ? s : "(null)"; }

int recOpen(const char *name, const char *mode) {
    const int r = RA_fileOpen(name, mode);
    record("open " + text(name) + " " + text(mode) + " = " + std::to_string(r));
    return r;
}
int recGetc(int handle) {
    const int r = RA_fileGetc(handle);
    record("getc " + std::to_string(handle) + " = " + std::to_string(r));
    return r;
}
int recPutc(int character, int handle) {
    const int r = RA_filePutc(character, handle);
    record("putc " + std::to_string(handle) + " = " + std::to_string(r));
    return r;
}
int recClose(int handle) {
    const int r = RA_fileClose(handle);
    record("close " + std::to_string(handle) + " = " + std::to_string(r));
    return r;
}
int recSize(int handle) {
    const int r = RA_fileSize(handle);
    record("size " + std::to_string(handle) + " = " + std::to_string(r));
    return r;
}
int recPutString(const char *s, int handle) {
    const int r = RA_filePutString(s, handle);
    record("putstring " + std::to_string(handle) + " = " + std::to_string(r));
    return r;
}
int recRead(void *buffer, int size, int count, int handle) {
    const int r = RA_fileRead(buffer, size, count, handle);
    record("read " + std::to_string(count) + " = " + std::to_string(r));
    return r;
}
int recWrite(const void *buffer, int size, int count, int handle) {
    const int r = RA_fileWrite(buffer, size, count, handle);
    record("write " + std::to_string(count) + " = " + std::to_string(r));
    return r;
}
int recDelete(const char *name) {
    const int r = RA_fileDelete(name);
    record("delete " + text(name) + " = " + std::to_string(r));
    return r;
}

webEditorDllInitInfo serverRecord(int port) {
    webEditorDllInitInfo info;
    std::memset(&info, 0, sizeof info);
    info.infoVersion = 1;
    info.scadaSrvrPortNbr = port;
    info.LVL_SCADASRVR_RA_fileOpen = recOpen;
    info.LVL_SCADASRVR_RA_fileGetc = recGetc;
    info.LVL_SCADASRVR_RA_filePutc = recPutc;
    info.LVL_SCADASRVR_RA_fileClose = recClose;
    info.LVL_SCADASRVR_RA_fileSize = recSize;
    info.LVL_SCADASRVR_RA_filePutString = recPutString;
    info.LVL_SCADASRVR_RA_fileRead = recRead;
    info.LVL_SCADASRVR_RA_fileWrite = recWrite;
    info.LVL_SCADASRVR_RA_fileDelete = recDelete;
    return info;
}

void leaveOut(webEditorDllInitInfo &info, const std::string &field) {
    if (field == "LVL_SCADASRVR_RA_fileOpen") info.LVL_SCADASRVR_RA_fileOpen = nullptr;
    if (field == "LVL_SCADASRVR_RA_fileGetc") info.LVL_SCADASRVR_RA_fileGetc = nullptr;
    if (field == "LVL_SCADASRVR_RA_filePutc") info.LVL_SCADASRVR_RA_filePutc = nullptr;
    if (field == "LVL_SCADASRVR_RA_fileClose") info.LVL_SCADASRVR_RA_fileClose = nullptr;
    if (field == "LVL_SCADASRVR_RA_fileSize") info.LVL_SCADASRVR_RA_fileSize = nullptr;
    if (field == "LVL_SCADASRVR_RA_filePutString") info.LVL_SCADASRVR_RA_filePutString = nullptr;
    if (field == "LVL_SCADASRVR_RA_fileRead") info.LVL_SCADASRVR_RA_fileRead = nullptr;
    if (field == "LVL_SCADASRVR_RA_fileWrite") info.LVL_SCADASRVR_RA_fileWrite = nullptr;
    if (field == "LVL_SCADASRVR_RA_fileDelete") info.LVL_SCADASRVR_RA_fileDelete = nullptr;
}

template <class Fn> bool resolve(void *handle, const char *name, Fn *fn) {
    *fn = reinterpret_cast<Fn>(dlsym(handle, name));
    return *fn != nullptr;
}

bool bind(void) {
    void *handle = dlopen("./lvwebeditor.so", RTLD_LAZY);
    if (handle == nullptr) {
        answer(std::string("refused ") + dlerror());
        return false;
    }
    bool all = resolve(handle, "LVL_init", &lib.init) && resolve(handle, "LVL_getLibVersion", &lib.version);
    const int version = all ? lib.version() : 0;
    if (version <= 108) {
        answer("refused version " + std::to_string(version));
        return false;
    }
    all = resolve(handle, "LVL_start", &lib.start) && resolve(handle, "LVL_stop", &lib.stop) &&
          resolve(handle, "LVL_read", &lib.read) && resolve(handle, "LVL_write", &lib.write) &&
          resolve(handle, "LVL_InitWebEditorCallBack", &lib.callBack) && resolve(handle, "LVL_setURL", &lib.setUrl) &&
          resolve(handle, "LVL_setKorvidType", &lib.korvidType) &&
          resolve(handle, "LVL_setStartProcessDir", &lib.startDir) &&
          resolve(handle, "LVL_isInitialized", &lib.isInitialized) &&
          resolve(handle, "WebEditorScadaSrvPortNbr", &lib.port);
    if (!all) {
        answer("refused entry points");
        return false;
    }
    answer("bound " + std::to_string(version));
    return true;
}

// The rest of the line after the command word and one blank.
std::string rest(const std::string &line, size_t words) {
    size_t at = 0;
    for (size_t i = 0; i < words && at != std::string::npos; ++i) {
        at = line.find(' ', at);
        if (at != std::string::npos) ++at;
    }
    return at == std::string::npos ? "" : line.substr(at);
}

std::vector<std::thread> g_starts;
std::atomic<int> g_running{0};
std::chrono::steady_clock::time_point g_lastStart = std::chrono::steady_clock::now();

void startThread(void) {
    const auto began = std::chrono::steady_clock::now();
    g_lastStart = began;
    ++g_running;
    g_starts.emplace_back([began] {
        lib.start();
        --g_running;
        const auto ms =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - began).count();
        answer("start returned " + std::to_string(ms));
    });
}

// Waits for the start threads; false when one still runs after 10 s.
bool join(void) {
    std::atomic<bool> done{false};
    std::thread joiner([&] {
        for (std::thread &t : g_starts) t.join();
        g_starts.clear();
        done = true;
    });
    for (int i = 0; i < 1000 && !done; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (!done) {
        joiner.detach();
        return false;
    }
    joiner.join();
    return true;
}

// "read <result> [<value>]" of LVL_read into a buffer of the size.
std::string readInto(const std::string &name, int size, int type) {
    std::vector<char> value(static_cast<size_t>(size > 0 ? size : 0) + 1, '\0');
    const int r = lib.read(name.c_str(), value.data(), size, type);
    return "read " + std::to_string(r) + " [" + value.data() + "]";
}

// The answer of a read or readtext line, as the command gives it.
std::string readAnswer(const std::string &line) {
    std::istringstream in(line);
    std::string word;
    in >> word;
    if (word == "readtext") {
        int size = 0;
        int type = 1;
        in >> size >> type;
        return readInto(rest(line, 3), size, type);
    }
    std::string name;
    std::string size;
    int type = 1;
    in >> name >> size >> type;
    if (size == "null") return "read " + std::to_string(lib.read(name.c_str(), nullptr, 16, type));
    return readInto(name, std::atoi(size.c_str()), type);
}

// Repeats the read until its answer holds the text: the answer that held it,
// or after the deadline a line that says so and what the read last answered.
// A test waits only as long as the value takes to come, and a value that
// never comes still fails it.
std::string untilAnswer(int deadlineMs, const std::string &text, const std::string &read) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(deadlineMs);
    for (;;) {
        const std::string last = readAnswer(read);
        if (last.find(text) != std::string::npos) return last;
        if (std::chrono::steady_clock::now() >= until)
            return "until timed out after " + std::to_string(deadlineMs) + " ms waiting for " + text + ", last " + last;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

void command(const std::string &line) {
    std::istringstream in(line);
    std::string word;
    in >> word;
    if (word.empty()) return;
    if (word == "server") {
        int port = 80;
        in >> port;
        lib.korvidType(6);
        lib.init(0);
        webEditorDllInitInfo info = serverRecord(port);
        answer("server " + std::to_string(lib.callBack(&info)));
    } else if (word == "init") {
        answer("init " + std::to_string(lib.init(0)));
    } else if (word == "version") {
        answer("version " + std::to_string(lib.version()));
    } else if (word == "initialized") {
        answer("initialized " + std::to_string(lib.isInitialized()));
    } else if (word == "port") {
        answer("port " + std::to_string(lib.port()));
    } else if (word == "korvidtype") {
        int type = 0;
        in >> type;
        lib.korvidType(type);
    } else if (word == "record") {
        std::string port;
        std::string missing;
        in >> port >> missing;
        if (port == "null") {
            answer("record " + std::to_string(lib.callBack(nullptr)));
        } else {
            webEditorDllInitInfo info = serverRecord(std::atoi(port.c_str()));
            leaveOut(info, missing);
            answer("record " + std::to_string(lib.callBack(&info)));
        }
    } else if (word == "read" || word == "readtext") {
        answer(readAnswer(line));
    } else if (word == "until") {
        int deadlineMs = 0;
        std::string text;
        std::string read;
        in >> deadlineMs >> text >> read;
        if (read != "read" && read != "readtext")
            answer("unknown until " + read);
        else
            answer(untilAnswer(deadlineMs, text, rest(line, 3)));
    } else if (word == "write") {
        std::string name;
        in >> name;
        answer("write " + std::to_string(lib.write(name.c_str(), rest(line, 2).c_str(), 1)));
    } else if (word == "writefile") {
        std::string name;
        in >> name;
        answer("writefile " + std::to_string(lib.write(name.c_str(), rest(line, 2).c_str(), 4)));
    } else if (word == "writeas") {
        int type = 0;
        std::string name;
        in >> type >> name;
        answer("writeas " + std::to_string(lib.write(name.c_str(), rest(line, 3).c_str(), type)));
    } else if (word == "put") {
        std::string name;
        std::string hex;
        in >> name >> hex;
        std::string bytes;
        for (size_t i = 0; i + 1 < hex.size(); i += 2)
            bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
        const int handle = RA_fileOpen(name.c_str(), "wb");
        const int n = handle >= 32 ? RA_fileWrite(bytes.data(), 1, static_cast<int>(bytes.size()), handle) : -1;
        if (handle > 0) RA_fileClose(handle);
        answer("put " + std::to_string(n));
    } else if (word == "seturl") {
        const std::string url = rest(line, 1);
        lib.setUrl(url == "null" ? nullptr : url.c_str());
    } else if (word == "startdir") {
        lib.startDir(rest(line, 1).c_str());
    } else if (word == "start") {
        startThread();
    } else if (word == "awaitvalues") {
        int deadlineMs = 0;
        in >> deadlineMs;
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(deadlineMs);
        bool ready = false;
        for (;;) {
            char value[16];
            ready = lib.read("WREL.lvl_host_probe", value, sizeof value, 1) == 1;
            if (ready || std::chrono::steady_clock::now() >= until) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        const auto since = std::chrono::steady_clock::now() - g_lastStart;
        const long long ms = std::chrono::duration_cast<std::chrono::milliseconds>(since).count();
        answer(ready ? "values ready " + std::to_string(ms) : "values not ready");
    } else if (word == "stop") {
        lib.stop();
        answer("stopped");
    } else if (word == "join") {
        answer(join() ? "joined" : "still running");
    } else if (word == "sleep") {
        int ms = 0;
        in >> ms;
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    } else if (word == "clearcalls") {
        std::lock_guard<std::mutex> hold(g_outLock);
        g_calls.clear();
    } else if (word == "calls") {
        std::vector<std::string> calls;
        {
            std::lock_guard<std::mutex> hold(g_outLock);
            calls = g_calls;
        }
        for (const std::string &call : calls) answer("call " + call);
    } else if (word == "dump") {
        std::string name;
        in >> name;
        const int handle = RA_fileOpen(name.c_str(), "r");
        std::string bytes;
        if (handle >= 32) {
            for (int c; (c = RA_fileGetc(handle)) >= 0;) bytes += static_cast<char>(c);
            RA_fileClose(handle);
        } else if (handle > 0) {
            RA_fileClose(handle);
        }
        const std::string size = handle >= 32 ? std::to_string(bytes.size()) : "none";
        answer("dump " + name + " " + size + " " + lvltest::hexOf(bytes));
    } else {
        answer("unknown " + word);
    }
}

} // namespace

int main() {
    // The server's RAM disk as the server prepares it: its lock, and the HMI
    // folder a read open falls back to.
    SYS_createMutex(&hRA_Mutex);
    HMI_SetDir("HMI/");
    if (!bind()) return 2;
    for (std::string line; std::getline(std::cin, line);) command(line);
    std::fflush(stdout);
    // A start that was never stopped still runs inside the library; the
    // process ends around it, as the server's does.
    if (g_running.load() != 0) {
        answer("still running");
        std::fflush(stderr);
        std::_Exit(0);
    }
    join();
    return 0;
}
