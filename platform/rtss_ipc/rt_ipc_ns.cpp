// Stand-in PLC runtime behind the name-service IPC interface: each client
// holds the variable table loaded from the file RTSS_SIM_VARS names when it
// connected, and watches that file to notice a runtime stop or restart.
#include "rt_ipc_ns.h"
#include "rt_ipc_ns_test.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace {

// Simulates a runtime by parsing a text file into a table private to each client and answering
// reads, writes and listings from it. An open loads the table and records the file's stamp; later
// variable calls and iterator creation first compare that stamp with the file on disk and empty
// the table for good once it differs. Client work and the test counters are serialised by one
// global mutex, while an iterator carries copies of names and types and so moves without the lock.
// Pending failures set by the test controls are used up one per call, ahead of the check of the
// file.
constexpr uint32_t kClientMagic = 0x52544331u; // marks a live client
constexpr const char *kEnvName = "RTSS_SIM_VARS";

struct SimVar {
    std::string name; // as written in the file
    std::string type;
    std::string value;
};

// What tells one version of the file from the next.
struct FileStamp {
    // Device and inode change when another file is moved over the path; size and modification time
    // show a rewrite in place.
    dev_t dev = 0;
    ino_t ino = 0;
    off_t size = 0;
    timespec mtime{};

    static FileStamp of(const struct stat &st)
    {
        FileStamp s;
        s.dev = st.st_dev;
        s.ino = st.st_ino;
        s.size = st.st_size;
        s.mtime = st.st_mtim;
        return s;
    }
    bool operator==(const FileStamp &o) const
    {
        return dev == o.dev && ino == o.ino && size == o.size && mtime.tv_sec == o.mtime.tv_sec &&
               mtime.tv_nsec == o.mtime.tv_nsec;
    }
};

// One lock for all state of the library; the iterators own snapshots and
// need it only for the failure controls.
std::mutex g_lock;
// The first three count failures still to be handed out; the next two count calls since the last
// reset. The last follows live clients, so a reset must leave it alone.
uint32_t g_failVarCalls = 0;
uint32_t g_failIterCreates = 0;
uint32_t g_failIterCloses = 0;
uint32_t g_openCount = 0;
uint32_t g_varCallCount = 0;
uint32_t g_clientCount = 0;

// Uses up one pending failure, if there is one. The counter is changed in place, so callers hold
// g_lock.
bool takeFailure(uint32_t &pending)
{
    if (pending == 0)
        return false;
    --pending;
    return true;
}

// Works on ASCII bytes alone and ignores the locale: "Pump1" becomes "PUMP1", while the bytes of
// UTF-8 letters pass unchanged. The index and the lookups must both use it, or names would not
// meet.
std::string upperAscii(std::string_view s)
{
    std::string r(s);
    for (char &c : r) {
        const unsigned char u = static_cast<unsigned char>(c);
        if (u >= 'a' && u <= 'z')
            c = static_cast<char>(u - ('a' - 'A'));
    }
    return r;
}

bool readWholeFile(const char *path, std::string &data, FileStamp &stamp)
{
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat st;
    // The stamp is taken from the open descriptor, not from the path, so it describes the very
    // file being read even if the path is replaced meanwhile. Directories, pipes and devices are
    // refused.
    bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    if (ok) {
        stamp = FileStamp::of(st);
        data.clear();
        char buf[65536];
        for (;;) {
            const ssize_t n = ::read(fd, buf, sizeof buf);
            if (n > 0) {
                data.append(buf, static_cast<size_t>(n));
            } else if (n == 0) {
                // Only a read of 0 bytes is a proper end. An interrupted read is tried again, and
                // another error fails the whole load, although data may then hold a part.
                break;
            } else if (errno != EINTR) {
                ok = false;
                break;
            }
        }
    }
    ::close(fd);
    return ok;
}

} // namespace

struct rt_ipc_ns_client {
    // Set for the life of the client and zeroed by close; checkClient compares it.
    uint32_t magic = kClientMagic;
    bool fromFile = false; // else: the empty runtime of an unset RTSS_SIM_VARS
    bool stopped = false;  // the runtime this client knew is gone
    std::string path;
    FileStamp stamp;
    std::vector<SimVar> vars;                      // file order
    // Holds positions rather than pointers, because vars may move its elements as it grows.
    std::unordered_map<std::string, size_t> index; // upper-cased name -> vars

    // Fills vars and index from the file text. The line "A;INT;5;6" gives name A, type INT and
    // value "5;6", since only the first two semicolons separate. Spaces are kept as part of the
    // fields.
    void load(std::string_view text)
    {
        // Left in place, the mark would become part of the first name, or hide a '#' there.
        if (text.size() >= 3 && text.substr(0, 3) == "\xEF\xBB\xBF")
            text.remove_prefix(3);
        while (!text.empty()) {
            const size_t eol = text.find('\n');
            std::string_view line = text.substr(0, eol);
            // A last line without a newline takes all the remaining text, which empties it and
            // ends the loop.
            text.remove_prefix(eol == std::string_view::npos ? text.size() : eol + 1);
            if (!line.empty() && line.back() == '\r')
                line.remove_suffix(1);
            if (line.empty() || line.front() == '#')
                continue;
            const size_t s1 = line.find(';');
            if (s1 == std::string_view::npos || s1 == 0)
                continue;
            const size_t s2 = line.find(';', s1 + 1);
            SimVar v;
            v.name = std::string(line.substr(0, s1));
            if (s2 == std::string_view::npos) {
                v.type = std::string(line.substr(s1 + 1));
            } else {
                v.type = std::string(line.substr(s1 + 1, s2 - s1 - 1));
                v.value = std::string(line.substr(s2 + 1));
            }
            // vars.size() is the position the variable gets if it is pushed next. When the
            // upper-cased name is already there, emplace adds nothing and the line is dropped, so
            // vars and index stay in step: after "Pump", a line "PUMP" has no effect.
            if (index.emplace(upperAscii(v.name), vars.size()).second)
                vars.push_back(std::move(v));
        }
    }

    // False once the file the runtime was started from is gone or another.
    bool running()
    {
        // Stopping is final: putting the original file back does not revive this client.
        if (stopped)
            return false;
        if (!fromFile)
            return true;
        struct stat st;
        // A stat that fails for whatever reason counts as a stopped runtime, just like a differing
        // stamp.
        if (::stat(path.c_str(), &st) == 0 && FileStamp::of(st) == stamp)
            return true;
        stopped = true;
        vars.clear();
        index.clear();
        return false;
    }

    // The pointer leads into vars, so use it under g_lock and before the next running(), which may
    // clear the table. Upper-casing the name can throw bad_alloc, which the callers catch because
    // exceptions must not leave the C interface.
    SimVar *find(const char *name)
    {
        const auto it = index.find(upperAscii(name));
        return it == index.end() ? nullptr : &vars[it->second];
    }
};

// A snapshot taken at creation: it stays usable after the client is closed or its runtime has
// stopped, and does not show either event.
struct rt_ipc_ns_iter {
    struct Item {
        std::string name;
        std::string type;
    };
    std::vector<Item> items;
    size_t pos = 0;
    // False until first is called, and again after the end or on an empty list.
    bool on = false; // stands on items[pos]
};

namespace {

// A handle that is not a live client is a fault of the caller, not a state
// of the runtime: stop at once rather than answer from freed memory.
void checkClient(const rt_ipc_ns_client *client)
{
    if (client->magic != kClientMagic) {
        std::fputs("rt_ipc_ns: invalid client handle\n", stderr);
        std::abort();
    }
}

// What a read or a write answers before it looks at the name. Called
// under g_lock.
uint32_t varCallGate(rt_ipc_ns_client *client, const void *value, const char *name)
{
    // Counted before the checks, so calls with a null client and calls made to fail are included.
    ++g_varCallCount;
    if (client == nullptr)
        return RT_IPC_NS_E_CONNECTION;
    checkClient(client);
    // A pending failure is used up first, and then the file is not looked at. Both cases come
    // before the argument check, so a null name on a stopped runtime answers E_CONNECTION, not
    // E_ARGUMENT.
    if (takeFailure(g_failVarCalls) || !client->running())
        return RT_IPC_NS_E_CONNECTION;
    if (value == nullptr || name == nullptr)
        return RT_IPC_NS_E_ARGUMENT;
    return RT_IPC_NS_OK;
}

} // namespace

extern "C" {

rt_ipc_ns_client *rt_ipc_ns_open(void)
{
    std::lock_guard<std::mutex> guard(g_lock);
    // Counted before anything can fail, unlike g_clientCount, which grows only when a client is
    // returned.
    ++g_openCount;
    rt_ipc_ns_client *client = nullptr;
    try {
        client = new rt_ipc_ns_client;
        const char *setting = std::getenv(kEnvName);
        if (setting != nullptr && *setting != '\0') {
            // The client keeps watching the file it loaded, even when the
            // process changes its directory afterwards.
            std::string path = setting;
            if (path.front() != '/') {
                char cwd[4096];
                if (::getcwd(cwd, sizeof cwd) == nullptr) {
                    delete client;
                    return nullptr;
                }
                path = std::string(cwd) + "/" + path;
            }
            std::string data;
            // Fills the stamp together with the data, so running() later compares against exactly
            // what was loaded.
            if (!readWholeFile(path.c_str(), data, client->stamp)) {
                delete client;
                return nullptr;
            }
            client->fromFile = true;
            client->path = std::move(path);
            client->load(data);
        }
    } catch (const std::bad_alloc &) {
        // If the allocation of the client itself failed, the pointer is still null and the delete
        // does nothing.
        delete client;
        return nullptr;
    }
    ++g_clientCount;
    return client;
}

void rt_ipc_ns_close(rt_ipc_ns_client *client)
{
    if (client == nullptr)
        return;
    std::lock_guard<std::mutex> guard(g_lock);
    checkClient(client);
    client->magic = 0;
    --g_clientCount;
    delete client;
}

uint32_t rt_ipc_ns_read_var(rt_ipc_ns_client *client, char *value, uint8_t size, const char *name)
{
    std::lock_guard<std::mutex> guard(g_lock);
    if (const uint32_t r = varCallGate(client, value, name); r != RT_IPC_NS_OK)
        return r;
    const SimVar *v = nullptr;
    try {
        v = client->find(name);
    } catch (const std::bad_alloc &) {
        // Lack of memory is reported as a lost connection, and value is still untouched.
        return RT_IPC_NS_E_CONNECTION;
    }
    if (v == nullptr)
        return RT_IPC_NS_E_NO_VARIABLE;
    // Copies at most size characters and puts the NUL after them, so the buffer needs size + 1
    // bytes: "12345" read with size 3 gives "123" and fills 4 bytes. A shortened value still
    // answers OK.
    const size_t n = v->value.size() < size ? v->value.size() : size;
    std::memcpy(value, v->value.data(), n);
    value[n] = '\0';
    return RT_IPC_NS_OK;
}

uint32_t rt_ipc_ns_write_var(rt_ipc_ns_client *client, const char *name, const char *value)
{
    std::lock_guard<std::mutex> guard(g_lock);
    if (const uint32_t r = varCallGate(client, value, name); r != RT_IPC_NS_OK)
        return r;
    try {
        SimVar *v = client->find(name);
        if (v == nullptr)
            return RT_IPC_NS_E_NO_VARIABLE;
        // The text replaces the old value as it is, without a check against the variable's type.
        // Other clients have their own tables and do not see it.
        v->value = value;
    } catch (const std::bad_alloc &) {
        return RT_IPC_NS_E_CONNECTION;
    }
    return RT_IPC_NS_OK;
}

rt_ipc_ns_iter *rt_ipc_ns_iter_create(rt_ipc_ns_client *client)
{
    std::lock_guard<std::mutex> guard(g_lock);
    if (client == nullptr)
        return nullptr;
    checkClient(client);
    // A null client has returned before this point, so it does not use up a pending failure.
    if (takeFailure(g_failIterCreates) || !client->running())
        return nullptr;
    rt_ipc_ns_iter *iter = nullptr;
    try {
        iter = new rt_ipc_ns_iter;
        iter->items.reserve(client->vars.size());
        for (const SimVar &v : client->vars)
            iter->items.push_back({v.name, v.type});
    } catch (const std::bad_alloc &) {
        delete iter;
        return nullptr;
    }
    return iter;
}

uint32_t rt_ipc_ns_iter_first(rt_ipc_ns_iter *iter)
{
    if (iter == nullptr)
        return RT_IPC_NS_E_ARGUMENT;
    iter->pos = 0;
    iter->on = !iter->items.empty();
    return iter->on ? RT_IPC_NS_OK : RT_IPC_NS_E_NO_VARIABLE;
}

uint32_t rt_ipc_ns_iter_next(rt_ipc_ns_iter *iter)
{
    if (iter == nullptr)
        return RT_IPC_NS_E_ARGUMENT;
    // Also the answer to a next without a first; once past the end, only first brings the iterator
    // back.
    if (!iter->on)
        return RT_IPC_NS_E_NO_VARIABLE;
    ++iter->pos;
    iter->on = iter->pos < iter->items.size();
    return iter->on ? RT_IPC_NS_OK : RT_IPC_NS_E_NO_VARIABLE;
}

const char *rt_ipc_ns_iter_data_get_name(rt_ipc_ns_iter *iter)
{
    return iter != nullptr && iter->on ? iter->items[iter->pos].name.c_str() : "";
}

const char *rt_ipc_ns_iter_data_get_typename(rt_ipc_ns_iter *iter)
{
    return iter != nullptr && iter->on ? iter->items[iter->pos].type.c_str() : "";
}

uint32_t rt_ipc_ns_iter_close(rt_ipc_ns_iter *iter)
{
    if (iter == nullptr)
        return RT_IPC_NS_E_ARGUMENT;
    bool fail;
    {
        std::lock_guard<std::mutex> guard(g_lock);
        fail = takeFailure(g_failIterCloses);
    }
    // Deleted whether or not a failure was due, so the caller must not close it again. The lock
    // covers just the counter, as the snapshot is the iterator's own.
    delete iter;
    return fail ? RT_IPC_NS_E_CONNECTION : RT_IPC_NS_OK;
}

// --- test controls ---

void rt_ipc_ns_test_fail_next(uint32_t n)
{
    std::lock_guard<std::mutex> guard(g_lock);
    g_failVarCalls = n;
}

void rt_ipc_ns_test_fail_iterators(uint32_t creates, uint32_t closes)
{
    std::lock_guard<std::mutex> guard(g_lock);
    g_failIterCreates = creates;
    g_failIterCloses = closes;
}

uint32_t rt_ipc_ns_test_open_count(void)
{
    std::lock_guard<std::mutex> guard(g_lock);
    return g_openCount;
}

uint32_t rt_ipc_ns_test_var_call_count(void)
{
    std::lock_guard<std::mutex> guard(g_lock);
    return g_varCallCount;
}

uint32_t rt_ipc_ns_test_client_count(void)
{
    std::lock_guard<std::mutex> guard(g_lock);
    return g_clientCount;
}

void rt_ipc_ns_test_reset(void)
{
    std::lock_guard<std::mutex> guard(g_lock);
    // g_clientCount is not touched, because clients still open will lower it when they close.
    g_failVarCalls = 0;
    g_failIterCreates = 0;
    g_failIterCloses = 0;
    g_openCount = 0;
    g_varCallCount = 0;
}

} // extern "C"
