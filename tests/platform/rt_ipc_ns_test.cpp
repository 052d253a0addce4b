// The stand-in PLC runtime, used the way the data server's bridge uses the
// device's library: through rt_ipc_ns.h, with RTSS_SIM_VARS naming real files.
#include "platform/rtss_ipc/rt_ipc_ns.h"
#include "platform/rtss_ipc/rt_ipc_ns_test.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Checks the simulated runtime from outside, through its C calls. A typical test writes a variable
// table into a temporary directory of its own, names it in RTSS_SIM_VARS, opens a client and
// compares return codes and buffers with the table. The variable must be set before the client is
// opened. It is shared by the whole process, as are the library's counters and pending failures,
// so the fixture clears them before and after each test. Clients sit in smart pointers, so a
// failed ASSERT that leaves a test early still closes them.
struct ClientCloser {
    void operator()(rt_ipc_ns_client *c) const { rt_ipc_ns_close(c); }
};
using Client = std::unique_ptr<rt_ipc_ns_client, ClientCloser>;

// The result may be null, which is the expected answer when the file cannot be loaded, so callers
// check it before use.
Client openClient() { return Client(rt_ipc_ns_open()); }

// On a failed call, value shows whether the buffer was written: it still reads "untouched" if it
// was left alone.
struct ReadResult {
    uint32_t code;
    std::string value;
};

// Reads through a 256-byte buffer as the data server does (size 255).
ReadResult readVar(rt_ipc_ns_client *c, const char *name)
{
    char buf[256];
    // The marker also keeps buf a valid string when the call writes nothing, since it is copied
    // into value either way.
    std::strcpy(buf, "untouched");
    const uint32_t code = rt_ipc_ns_read_var(c, buf, 255, name);
    return {code, buf};
}

using NameType = std::pair<std::string, std::string>;

// Walks the whole table and returns names and types in the order the iterator gives them. It also
// checks the end of the walk and closes the iterator, so callers get those checks for free. If no
// iterator can be created, it records a failure and returns an empty list.
std::vector<NameType> listVars(rt_ipc_ns_client *c)
{
    std::vector<NameType> out;
    rt_ipc_ns_iter *it = rt_ipc_ns_iter_create(c);
    EXPECT_NE(it, nullptr);
    if (it == nullptr)
        return out;
    // Zero means the iterator stands on an entry; another code ends the loop.
    for (uint32_t r = rt_ipc_ns_iter_first(it); r == 0; r = rt_ipc_ns_iter_next(it))
        out.emplace_back(rt_ipc_ns_iter_data_get_name(it), rt_ipc_ns_iter_data_get_typename(it));
    // Past the end the name is an empty string, not null or the last entry's name.
    EXPECT_STREQ(rt_ipc_ns_iter_data_get_name(it), "");
    EXPECT_NE(rt_ipc_ns_iter_next(it), 0u); // stays at the end
    EXPECT_EQ(rt_ipc_ns_iter_close(it), 0u);
    return out;
}

// Returns void because ASSERT_TRUE leaves the function with a plain return. A failure is recorded,
// but the caller goes on running. The stream closes on return, so the runtime can then read the
// text.
void writeFile(const fs::path &p, const std::string &text)
{
    std::ofstream f(p, std::ios::binary | std::ios::trunc);
    f << text;
    ASSERT_TRUE(f.good());
}

std::string readFile(const fs::path &p)
{
    std::ifstream f(p, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

// Sets a modification time that no write of this run can have produced.
void setMtime(const fs::path &p, time_t seconds)
{
    // The first entry is the access time and the second the modification time; utimensat takes
    // both.
    const timespec times[2] = {{seconds, 0}, {seconds, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), times, 0), 0);
}

// Gives each test a fresh directory, no configured file and zeroed counters, and checks afterwards
// that the number of open clients is back where it started.
class RtIpcNs : public ::testing::Test {
protected:
    fs::path dir;
    fs::path csv;
    // Tests compare with this baseline instead of zero, because a reset does not clear the count
    // of open clients.
    uint32_t clientsBefore = 0;

    void SetUp() override
    {
        // mkdtemp replaces the X characters in place, so this must be a writable array, not a
        // pointer to a literal.
        char tmpl[] = "/tmp/rt_ipc_ns_XXXXXX";
        ASSERT_NE(::mkdtemp(tmpl), nullptr);
        dir = tmpl;
        csv = dir / "vars.csv";
        ::unsetenv("RTSS_SIM_VARS");
        rt_ipc_ns_test_reset();
        clientsBefore = rt_ipc_ns_test_client_count();
    }

    void TearDown() override
    {
        // The test body's local clients are already destroyed here, so a higher count means a
        // handle escaped its owner.
        EXPECT_EQ(rt_ipc_ns_test_client_count(), clientsBefore) << "a client was not closed";
        ::unsetenv("RTSS_SIM_VARS");
        rt_ipc_ns_test_reset();
        // With an error code, a failed removal does not throw out of TearDown.
        std::error_code ec;
        fs::remove_all(dir, ec);
    }

    // Only openings after this call see the table. A client that is already connected to the same
    // path finds its file changed instead.
    void useCsv(const std::string &text)
    {
        writeFile(csv, text);
        ::setenv("RTSS_SIM_VARS", csv.c_str(), 1);
    }

    // A new file renamed over the old one, as an editor or a deployment does.
    void replaceCsv(const std::string &text)
    {
        // The temporary file is in the same directory, so the rename stays on one file system and
        // is atomic: an opener sees the old table or the new one, not a half-written one.
        const fs::path tmp = dir / "vars.csv.new";
        writeFile(tmp, text);
        fs::rename(tmp, csv);
    }
};

// Tests rely on these values: N starts at 12, so a written 13 is recognisable, and TEMP1 is 9 in
// tests that check a client still works. Q holds a single quote character, which must not be taken
// as the start of a quoted value.
const char *const kBridgeCsv = "PLC_PRG.BFLAG;BOOL;TRUE\n"
                               "PLC_PRG.STEXT;STRING;\"abc\"\n"
                               "PLC_PRG.Q;STRING;\"\n"
                               "PLC_PRG.N;INT;12\n"
                               "TEMP1;INT;9\n";

TEST_F(RtIpcNs, WithoutVariableFileTheRuntimeRunsWithNoVariables)
{
    // The unset case comes first because SetUp has just cleared the variable; the second round
    // sets it to an empty string.
    for (const char *setting : {static_cast<const char *>(nullptr), ""}) {
        SCOPED_TRACE(setting == nullptr ? "unset" : "empty");
        if (setting != nullptr)
            ::setenv("RTSS_SIM_VARS", setting, 1);
        Client c = openClient();
        ASSERT_NE(c, nullptr);
        EXPECT_EQ(rt_ipc_ns_test_client_count(), clientsBefore + 1);

        const ReadResult r = readVar(c.get(), "PLC_PRG.X");
        EXPECT_EQ(r.code, RT_IPC_NS_E_NO_VARIABLE);
        // A failed read must leave the caller's buffer as it was.
        EXPECT_EQ(r.value, "untouched");
        EXPECT_EQ(rt_ipc_ns_write_var(c.get(), "PLC_PRG.X", "1"), RT_IPC_NS_E_NO_VARIABLE);

        rt_ipc_ns_iter *it = rt_ipc_ns_iter_create(c.get());
        ASSERT_NE(it, nullptr);
        // Creating an iterator over an empty table succeeds; it is the first step that reports
        // there is nothing.
        EXPECT_NE(rt_ipc_ns_iter_first(it), 0u);
        EXPECT_STREQ(rt_ipc_ns_iter_data_get_name(it), "");
        EXPECT_STREQ(rt_ipc_ns_iter_data_get_typename(it), "");
        EXPECT_NE(rt_ipc_ns_iter_next(it), 0u);
        EXPECT_EQ(rt_ipc_ns_iter_close(it), 0u);
    }
}

TEST_F(RtIpcNs, MissingOrUnreadableFileMeansNoRuntime)
{
    // The second path is the directory itself: it exists but cannot be read as a table.
    for (const fs::path &p : {dir / "none.csv", dir}) {
        SCOPED_TRACE(p.string());
        ::setenv("RTSS_SIM_VARS", p.c_str(), 1);
        const uint32_t opens = rt_ipc_ns_test_open_count();
        EXPECT_EQ(rt_ipc_ns_open(), nullptr);
        // A refused open still counts as an open, but leaves no client behind.
        EXPECT_EQ(rt_ipc_ns_test_open_count(), opens + 1);
        EXPECT_EQ(rt_ipc_ns_test_client_count(), clientsBefore);
    }
    // The runtime comes up once the file is there.
    useCsv(kBridgeCsv);
    // The earlier failures are not remembered: the file is looked up again at each open.
    Client c = openClient();
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(readVar(c.get(), "TEMP1").value, "9");
}

TEST_F(RtIpcNs, LoadsTheFileLineByLine)
{
    // Eight of these fifteen lines become variables. A line is split at its first two semicolons
    // only, so the value of SEMI keeps its own. Blank lines, lines starting with #, lines without
    // a separator and lines with an empty name are skipped. The last line has no newline and must
    // still load.
    useCsv("\xEF\xBB\xBF# demo table\n"
           "PLC_PRG.BFLAG;BOOL;TRUE\r\n"
           "\r\n"
           "\n"
           "PLC_PRG.STEXT;STRING;\"abc\"\n"
           "PLC_PRG.Q;STRING;\"\n"
           "a line without separator\n"
           ";INT;5\n"
           "#PLC_PRG.HIDDEN;INT;1\n"
           "PLC_PRG.SEMI;STRING;\"a;b\";c\n"
           "PLC_PRG.NOVALUE;INT\n"
           "PLC_PRG.EMPTY;STRING;\n"
           "plc_prg.bflag;BOOL;FALSE\n"
           "PLC_PRG.SPACES;STRING; x y \n"
           "Mixed.Case_1;REAL;1.5");
    Client c = openClient();
    ASSERT_NE(c, nullptr);

    // The list keeps the file's order and spelling. The lower-case plc_prg.bflag is absent because
    // names differing only in case are one variable and the first line wins.
    const std::vector<NameType> expected = {
        {"PLC_PRG.BFLAG", "BOOL"},   {"PLC_PRG.STEXT", "STRING"},  {"PLC_PRG.Q", "STRING"},
        {"PLC_PRG.SEMI", "STRING"},  {"PLC_PRG.NOVALUE", "INT"},   {"PLC_PRG.EMPTY", "STRING"},
        {"PLC_PRG.SPACES", "STRING"}, {"Mixed.Case_1", "REAL"},
    };
    EXPECT_EQ(listVars(c.get()), expected);

    // Lookups ignore case, while values come back exactly as stored, with spaces and quotes kept.
    // A missing type-value separator and an empty value both read as an empty string with a
    // success code.
    const struct {
        const char *name;
        uint32_t code;
        const char *value;
    } rows[] = {
        {"PLC_PRG.BFLAG", RT_IPC_NS_OK, "TRUE"}, // CR dropped, first of two spellings
        {"plc_prg.bflag", RT_IPC_NS_OK, "TRUE"},
        {"PLC_PRG.STEXT", RT_IPC_NS_OK, "\"abc\""}, // quotes as the runtime gives them
        {"PLC_PRG.Q", RT_IPC_NS_OK, "\""},
        {"plc_prg.semi", RT_IPC_NS_OK, "\"a;b\";c"},
        {"PLC_PRG.NOVALUE", RT_IPC_NS_OK, ""},
        {"PLC_PRG.EMPTY", RT_IPC_NS_OK, ""},
        {"PLC_PRG.SPACES", RT_IPC_NS_OK, " x y "},
        {"MIXED.CASE_1", RT_IPC_NS_OK, "1.5"},
        {"mixed.case_1", RT_IPC_NS_OK, "1.5"},
        {"#PLC_PRG.HIDDEN", RT_IPC_NS_E_NO_VARIABLE, "untouched"},
        {"PLC_PRG.HIDDEN", RT_IPC_NS_E_NO_VARIABLE, "untouched"},
        {"PLC_PRG", RT_IPC_NS_E_NO_VARIABLE, "untouched"},
        {"", RT_IPC_NS_E_NO_VARIABLE, "untouched"},
        {"a line without separator", RT_IPC_NS_E_NO_VARIABLE, "untouched"},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        const ReadResult r = readVar(c.get(), row.name);
        EXPECT_EQ(r.code, row.code);
        EXPECT_EQ(r.value, row.value);
    }
}

TEST_F(RtIpcNs, ReadWritesAtMostSizeCharactersAndANul)
{
    // The change from a to b shows where a cut fell: at size 255 the result is 150 a's and 105
    // b's.
    const std::string longValue = std::string(150, 'a') + std::string(150, 'b');
    useCsv("LONG;STRING;" + longValue + "\nSHORT;INT;9\n");
    Client c = openClient();
    ASSERT_NE(c, nullptr);

    const struct {
        const char *name;
        // The size is one byte wide, so 255 is the largest a caller can pass. It counts characters
        // without the terminator, hence the buffer of size + 1 bytes.
        uint8_t size;
        size_t expectLen;
    } rows[] = {
        {"LONG", 255, 255}, {"LONG", 254, 254}, {"LONG", 3, 3},
        {"LONG", 1, 1},     {"LONG", 0, 0},     {"SHORT", 255, 1},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(std::string(row.name) + " size " + std::to_string(row.size));
        // Larger than any size tested, so a marker byte is left to check: at size 255 the
        // terminator is at index 255 and the marker at 256.
        char buf[300];
        std::memset(buf, '@', sizeof buf);
        ASSERT_EQ(rt_ipc_ns_read_var(c.get(), buf, row.size, row.name), RT_IPC_NS_OK);
        const std::string full = std::string(row.name) == "LONG" ? longValue : "9";
        EXPECT_EQ(std::string(buf, row.expectLen), full.substr(0, row.expectLen));
        EXPECT_EQ(buf[row.expectLen], '\0');
        EXPECT_EQ(buf[row.expectLen + 1], '@') << "wrote past the terminator";
    }
}

TEST_F(RtIpcNs, WritesChangeOnlyTheClientsTable)
{
    useCsv(kBridgeCsv);
    Client a = openClient();
    ASSERT_NE(a, nullptr);

    // Written in lower case and read in upper case, so both spellings must reach the same entry.
    EXPECT_EQ(rt_ipc_ns_write_var(a.get(), "plc_prg.n", "13"), RT_IPC_NS_OK);
    EXPECT_EQ(readVar(a.get(), "PLC_PRG.N").value, "13");
    EXPECT_EQ(rt_ipc_ns_write_var(a.get(), "PLC_PRG.STEXT", std::string(400, 'z').c_str()),
              RT_IPC_NS_OK);
    // The 400 characters written are read through a size of 255, so the read returns the first
    // 255.
    EXPECT_EQ(readVar(a.get(), "PLC_PRG.STEXT").value, std::string(255, 'z'));

    // An unknown name is not created.
    EXPECT_EQ(rt_ipc_ns_write_var(a.get(), "PLC_PRG.NEW", "1"), RT_IPC_NS_E_NO_VARIABLE);
    EXPECT_EQ(readVar(a.get(), "PLC_PRG.NEW").code, RT_IPC_NS_E_NO_VARIABLE);

    // The file stays as it was, and a new connection loads it again.
    EXPECT_EQ(readFile(csv), kBridgeCsv);
    Client b = openClient();
    ASSERT_NE(b, nullptr);
    // Both clients are open at once with different values, 12 and 13, so each holds a table of its
    // own.
    EXPECT_EQ(readVar(b.get(), "PLC_PRG.N").value, "12");
    EXPECT_EQ(readVar(a.get(), "PLC_PRG.N").value, "13");
    // A write does not disturb the file watch of the writer.
    EXPECT_EQ(readVar(a.get(), "TEMP1").code, RT_IPC_NS_OK);
}

// A client belongs to the file it was opened on. Once that file changes or goes, its calls answer
// the connection error for good, and only a newly opened client sees the present table.
TEST_F(RtIpcNs, ReplacedOrRemovedFileStopsTheConnectedRuntime)
{
    const std::string second = "PLC_PRG.NEW;INT;5\nPLC_PRG.BFLAG;BOOL;FALSE\n";
    const std::vector<NameType> secondList = {{"PLC_PRG.NEW", "INT"}, {"PLC_PRG.BFLAG", "BOOL"}};
    const std::vector<NameType> firstList = {{"PLC_PRG.BFLAG", "BOOL"},
                                             {"PLC_PRG.STEXT", "STRING"},
                                             {"PLC_PRG.Q", "STRING"},
                                             {"PLC_PRG.N", "INT"},
                                             {"TEMP1", "INT"}};
    const struct {
        const char *what;
        // Run later, after the client has connected; the captured locals and fixture outlive the
        // loop.
        std::function<void()> change;
        const std::vector<NameType> *reloaded; // null: no runtime until the file is back
    } rows[] = {
        {"renamed over", [&] { replaceCsv(second); }, &secondList},
        {"rewritten in place",
         [&] {
             writeFile(csv, second);
             // Without this, both writes could fall into the same clock tick and leave the
             // modification time unchanged.
             setMtime(csv, 1000000000);
         },
         &secondList},
        {"only its time changed", [&] { setMtime(csv, 1000000000); }, &firstList},
        {"removed", [&] { fs::remove(csv); }, nullptr},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.what);
        // Each round needs the original table back, since the previous one replaced or deleted it.
        useCsv(kBridgeCsv);
        Client a = openClient();
        ASSERT_NE(a, nullptr);
        // The 13 exists only in this client's table, so it would show up below if the new client
        // inherited anything.
        ASSERT_EQ(rt_ipc_ns_write_var(a.get(), "PLC_PRG.N", "13"), RT_IPC_NS_OK);

        row.change();
        const ReadResult r = readVar(a.get(), "PLC_PRG.N");
        EXPECT_EQ(r.code, RT_IPC_NS_E_CONNECTION);
        EXPECT_EQ(r.value, "untouched");
        // An unknown name gets the connection error too, so the file check comes before the
        // lookup.
        EXPECT_EQ(readVar(a.get(), "NOSUCHVAR").code, RT_IPC_NS_E_CONNECTION);
        EXPECT_EQ(rt_ipc_ns_write_var(a.get(), "PLC_PRG.N", "1"), RT_IPC_NS_E_CONNECTION);
        EXPECT_EQ(rt_ipc_ns_iter_create(a.get()), nullptr);

        Client b = openClient();
        if (row.reloaded == nullptr) {
            EXPECT_EQ(b, nullptr);
            // The same file back does not revive the runtime the client knew.
            writeFile(csv, kBridgeCsv);
            // The client was already refused while the file was gone, and that state is kept.
            EXPECT_EQ(readVar(a.get(), "PLC_PRG.N").code, RT_IPC_NS_E_CONNECTION);
            b = openClient();
            ASSERT_NE(b, nullptr);
            EXPECT_EQ(listVars(b.get()), firstList);
        } else {
            ASSERT_NE(b, nullptr);
            EXPECT_EQ(listVars(b.get()), *row.reloaded);
        }
        // The new runtime starts from the file, without the old client's write.
        EXPECT_NE(readVar(b.get(), "PLC_PRG.N").value, "13");
        // Both tables have this name, so the refusal comes from the old connection, not from a
        // missing variable. Opening a new client does not repair the old one.
        EXPECT_EQ(readVar(a.get(), "PLC_PRG.BFLAG").code, RT_IPC_NS_E_CONNECTION);
    }
}

TEST_F(RtIpcNs, ARelativeFileStaysWatchedAfterAChangeOfDirectory)
{
    // Restores the working directory even if an ASSERT returns early. This happens before
    // TearDown, so the test's directory is not the current one when it is deleted.
    struct BackHome {
        fs::path home = fs::current_path();
        ~BackHome() { fs::current_path(home); }
    } backHome;
    writeFile(csv, kBridgeCsv);
    fs::current_path(dir);
    ::setenv("RTSS_SIM_VARS", "vars.csv", 1);
    Client c = openClient();
    // From here "vars.csv" no longer names the table, so the watch must not depend on resolving
    // the relative name again.
    fs::current_path("/");
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(readVar(c.get(), "TEMP1").value, "9");
    // This path is absolute, so it still replaces the file the client loaded.
    replaceCsv("TEMP1;INT;10\n");
    EXPECT_EQ(readVar(c.get(), "TEMP1").code, RT_IPC_NS_E_CONNECTION);
}

TEST_F(RtIpcNs, InjectedFailuresAnswerTheConnectionError)
{
    useCsv(kBridgeCsv);
    Client c = openClient();
    ASSERT_NE(c, nullptr);
    // Taken after the open; the difference below counts variable reads and writes only.
    const uint32_t calls = rt_ipc_ns_test_var_call_count();

    // The count is shared by all clients: the read and the write on c use two, the read on other
    // uses the third.
    rt_ipc_ns_test_fail_next(3);
    EXPECT_EQ(readVar(c.get(), "PLC_PRG.N").code, RT_IPC_NS_E_CONNECTION);
    EXPECT_EQ(rt_ipc_ns_write_var(c.get(), "PLC_PRG.N", "77"), RT_IPC_NS_E_CONNECTION);
    // Opening still works while calls fail, and a known name fails like any.
    Client other = openClient();
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(readVar(other.get(), "NOSUCHVAR").code, RT_IPC_NS_E_CONNECTION);
    // Used up: the failed write changed nothing.
    EXPECT_EQ(readVar(c.get(), "PLC_PRG.N").value, "12");
    // Three failed calls and one successful read make four. Failed calls are counted and the
    // second open is not.
    EXPECT_EQ(rt_ipc_ns_test_var_call_count(), calls + 4);

    // A new count replaces the pending one; reset cancels it.
    rt_ipc_ns_test_fail_next(5);
    // If the counts added up to six, the second read below would fail as well.
    rt_ipc_ns_test_fail_next(1);
    EXPECT_EQ(readVar(c.get(), "TEMP1").code, RT_IPC_NS_E_CONNECTION);
    EXPECT_EQ(readVar(c.get(), "TEMP1").code, RT_IPC_NS_OK);
    rt_ipc_ns_test_fail_next(5);
    rt_ipc_ns_test_reset();
    EXPECT_EQ(readVar(c.get(), "TEMP1").code, RT_IPC_NS_OK);
    // The reset zeroed the counter, so only the read just made is in it.
    EXPECT_EQ(rt_ipc_ns_test_var_call_count(), 1u);
    EXPECT_EQ(rt_ipc_ns_test_open_count(), 0u);

    // Iterators: a failed create, then a close that reports failure.
    rt_ipc_ns_test_fail_iterators(1, 1);
    EXPECT_EQ(rt_ipc_ns_iter_create(c.get()), nullptr);
    rt_ipc_ns_iter *it = rt_ipc_ns_iter_create(c.get());
    ASSERT_NE(it, nullptr);
    EXPECT_EQ(rt_ipc_ns_iter_first(it), 0u);
    EXPECT_STREQ(rt_ipc_ns_iter_data_get_name(it), "PLC_PRG.BFLAG");
    EXPECT_NE(rt_ipc_ns_iter_close(it), 0u); // released all the same (the leak check sees it)
    // A full list, closed without error, shows that both iterator failures are spent.
    EXPECT_EQ(listVars(c.get()).size(), 5u);
}

TEST_F(RtIpcNs, CountsOpensAndOpenClients)
{
    useCsv(kBridgeCsv);
    Client a = openClient();
    Client b = openClient();
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    // Only new opens are affected: the two clients stay counted as open until they are closed.
    fs::remove(csv);
    EXPECT_EQ(rt_ipc_ns_open(), nullptr);
    // Two successful opens and one refused. The number is exact because SetUp reset the counter.
    EXPECT_EQ(rt_ipc_ns_test_open_count(), 3u);
    EXPECT_EQ(rt_ipc_ns_test_client_count(), clientsBefore + 2);
    rt_ipc_ns_test_reset();
    EXPECT_EQ(rt_ipc_ns_test_open_count(), 0u);
    // A reset clears the history of opens, not the live clients, which would otherwise be
    // miscounted when they close.
    EXPECT_EQ(rt_ipc_ns_test_client_count(), clientsBefore + 2);
    a.reset();
    EXPECT_EQ(rt_ipc_ns_test_client_count(), clientsBefore + 1);
}

// A null client is answered like a lost connection, while a null name, value or buffer on a live
// client is an argument error. Iterator calls accept null, returning a nonzero code or an empty
// string.
TEST_F(RtIpcNs, NullArgumentsAreRefused)
{
    useCsv(kBridgeCsv);
    Client c = openClient();
    ASSERT_NE(c, nullptr);
    char buf[8] = "keep";
    EXPECT_EQ(rt_ipc_ns_read_var(nullptr, buf, 7, "TEMP1"), RT_IPC_NS_E_CONNECTION);
    EXPECT_STREQ(buf, "keep");
    EXPECT_EQ(rt_ipc_ns_write_var(nullptr, "TEMP1", "1"), RT_IPC_NS_E_CONNECTION);
    EXPECT_EQ(rt_ipc_ns_iter_create(nullptr), nullptr);
    EXPECT_EQ(rt_ipc_ns_read_var(c.get(), nullptr, 7, "TEMP1"), RT_IPC_NS_E_ARGUMENT);
    EXPECT_EQ(rt_ipc_ns_read_var(c.get(), buf, 7, nullptr), RT_IPC_NS_E_ARGUMENT);
    EXPECT_EQ(rt_ipc_ns_write_var(c.get(), nullptr, "1"), RT_IPC_NS_E_ARGUMENT);
    EXPECT_EQ(rt_ipc_ns_write_var(c.get(), "TEMP1", nullptr), RT_IPC_NS_E_ARGUMENT);
    EXPECT_NE(rt_ipc_ns_iter_first(nullptr), 0u);
    EXPECT_NE(rt_ipc_ns_iter_next(nullptr), 0u);
    EXPECT_STREQ(rt_ipc_ns_iter_data_get_name(nullptr), "");
    EXPECT_STREQ(rt_ipc_ns_iter_data_get_typename(nullptr), "");
    EXPECT_NE(rt_ipc_ns_iter_close(nullptr), 0u);
    rt_ipc_ns_close(nullptr);
    // None of the refused calls harmed the client or changed the variable.
    EXPECT_EQ(readVar(c.get(), "TEMP1").value, "9");
}

TEST_F(RtIpcNs, AForeignHandleStopsTheProgram)
{
    // This style runs the test binary again for the death check instead of continuing in a bare
    // fork, which matters in a program that also uses threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Zeroed, aligned memory owned by the test: the library can look at it without a bad access,
    // so the program must stop through the handle check and its message.
    alignas(16) unsigned char junk[512] = {};
    auto *fake = reinterpret_cast<rt_ipc_ns_client *>(junk);
    char buf[8];
    EXPECT_DEATH(rt_ipc_ns_read_var(fake, buf, 7, "X"), "invalid client handle");
}

TEST_F(RtIpcNs, DemoTableHasOneVariableOfEachType)
{
    ::setenv("RTSS_SIM_VARS", VARN_DEMO_DIR "/plc_vars.csv", 1);
    Client c = openClient();
    ASSERT_NE(c, nullptr);
    std::set<std::string> types;
    for (const NameType &v : listVars(c.get())) {
        types.insert(v.second);
        const ReadResult r = readVar(c.get(), v.first.c_str());
        EXPECT_EQ(r.code, RT_IPC_NS_OK) << v.first;
        if (v.second == "STRING") {
            // The length check stops a lone quote from passing as both the opening and the closing
            // one.
            EXPECT_TRUE(r.value.size() > 1 && r.value.front() == '"' && r.value.back() == '"');
        } else if (v.second == "BOOL") {
            EXPECT_TRUE(r.value == "TRUE" || r.value == "FALSE");
        }
    }
    // Comparing whole sets fails on a missing type as well as on an additional one.
    EXPECT_EQ(types, (std::set<std::string>{"BOOL", "INT", "REAL", "STRING"}));
}

// Four threads read and write through shared and own clients, reconnecting
// as the bridge does, while a fifth replaces the file under them.
TEST_F(RtIpcNs, ManyThreadsWhileTheFileIsReplaced)
{
    // All eight rows carry the generation number, so each value is made of digits whichever
    // version of the file is loaded.
    auto table = [](int generation) {
        std::string t;
        for (int i = 0; i < 8; ++i)
            t += "PLC_PRG.V" + std::to_string(i) + ";INT;" + std::to_string(generation) + "\n";
        return t;
    };
    useCsv(table(0));
    Client shared = openClient();
    ASSERT_NE(shared, nullptr);

    constexpr int kThreads = 4;
    constexpr int kOps = 10000;
    // Starts at the full number before a thread exists, so the replacing loop cannot end early
    // because workers are slow to start.
    std::atomic<int> running{kThreads};
    // Workers only count; the checks are made on the main thread after they have finished.
    std::atomic<int> badResults{0}, okReads{0}, reconnects{0};

    auto worker = [&](int id) {
        Client own = openClient();
        for (int op = 0; op < kOps; ++op) {
            if (own == nullptr) {
                own = openClient(); // between a rename and nothing: never absent
                ++reconnects;
                continue;
            }
            // The thread number shifts the start, so at the same step threads work on neighbouring
            // variables: at step 0, thread 1 uses v1 and thread 3 uses v3. Lower case exercises
            // the case-insensitive lookup too.
            const std::string name = "plc_prg.v" + std::to_string((id + op) % 8);
            // Every fourth step uses the client common to all threads, to run calls on one handle
            // at the same time.
            rt_ipc_ns_client *c = op % 4 == 0 ? shared.get() : own.get();
            uint32_t code;
            // Writes take precedence over listings: step 97 lists the variables, but step 291, a
            // multiple of both 3 and 97, writes.
            if (op % 3 == 0) {
                code = rt_ipc_ns_write_var(c, name.c_str(), std::to_string(op).c_str());
            } else if (op % 97 == 0) {
                rt_ipc_ns_iter *it = rt_ipc_ns_iter_create(c);
                // A null iterator is the expected sign that the file was replaced, so it is
                // treated like a connection error.
                code = it == nullptr ? RT_IPC_NS_E_CONNECTION : RT_IPC_NS_OK;
                if (it != nullptr) {
                    int n = 0;
                    for (uint32_t r = rt_ipc_ns_iter_first(it); r == 0; r = rt_ipc_ns_iter_next(it))
                        n += std::strncmp(rt_ipc_ns_iter_data_get_name(it), "PLC_PRG.V", 9) == 0;
                    // A listing that has begun must give all eight names, even if the file is
                    // replaced meanwhile.
                    if (n != 8 || rt_ipc_ns_iter_close(it) != 0)
                        ++badResults;
                }
            } else {
                char buf[256];
                code = rt_ipc_ns_read_var(c, buf, 255, name.c_str());
                if (code == RT_IPC_NS_OK) {
                    ++okReads;
                    // Values are generation or step numbers, so an empty text or a non-digit would
                    // mean a torn or mixed read.
                    if (buf[0] == '\0' || std::strspn(buf, "0123456789") != std::strlen(buf))
                        ++badResults;
                }
            }
            // Only the thread's own client is reopened. The shared one is left as it is, since
            // other threads may be using it, and goes on answering the connection error after the
            // first replacement.
            if (code == RT_IPC_NS_E_CONNECTION && c == own.get()) {
                own = openClient();
                ++reconnects;
            } else if (code != RT_IPC_NS_OK && code != RT_IPC_NS_E_CONNECTION) {
                ++badResults;
            }
        }
        // Lowered only after the last step, so files are replaced for as long as a worker is
        // active.
        --running;
    };

    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i)
        threads.emplace_back(worker, i);
    int generation = 0;
    while (running.load() > 0) {
        replaceCsv(table(++generation));
        // The pause gives workers time to reconnect and read successfully between two
        // replacements.
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // Joining comes before the totals are read and before the shared client and the captured
    // locals go out of scope.
    for (std::thread &t : threads)
        t.join();

    EXPECT_EQ(badResults.load(), 0);
    // These lower bounds prove the run exercised both sides; without them it could pass with every
    // call refused.
    EXPECT_GT(okReads.load(), 0);
    EXPECT_GT(reconnects.load(), 0) << "the file was never replaced under a client";
    EXPECT_GT(generation, 0);
}

} // namespace
