// The VUZ echo: every input is a request body run through the parser and the
// value insertion, with a data server that answers one fixed text. The echo,
// with the inserted value elements taken out, must be the input up to and
// including "</body>" (all of it when there is none); each insertion follows
// a "</n>"; names and values stay within their buffers.
#include "server/dataserver/vuz_srv.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

const char kFixed[] = "v<&>";
const std::string kInserted = std::string("<v>") + kFixed + "</v>";

std::string g_echo;
std::vector<size_t> g_insertions; // where each value element begins in the echo

void check(bool condition) {
    if (!condition) std::abort();
}

// The value element follows at once the byte that completed the name.
int readFixed(const char *name, char *value) {
    const size_t n = strnlen(name, VUZ_NAME_SIZE);
    check(n > 0 && n < VUZ_NAME_SIZE);
    g_insertions.push_back(g_echo.size());
    std::strcpy(value, kFixed);
    return 1;
}

int writeAny(const char *name, char *value) {
    const size_t n = strnlen(name, VUZ_NAME_SIZE);
    check(n > 0 && n < VUZ_NAME_SIZE);
    check(strnlen(value, VUZ_VALUE_SIZE) < VUZ_VALUE_SIZE);
    return 1;
}

bool collect(void *, const char *data, size_t length) {
    g_echo.append(data, length);
    return true;
}

const VuzDataServer kFixedServer = {readFixed, writeAny};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    g_echo.clear();
    g_insertions.clear();
    std::vector<char> name(VUZ_NAME_SIZE, '\0');
    std::vector<char> value(VUZ_VALUE_SIZE, '\0');
    VuzEcho echo = {{0, 0, name.data(), value.data()}, &kFixedServer, {nullptr, collect}};
    size_t used = size;
    for (size_t i = 0; i < size; ++i) {
        const int state = VUZ_echoByte(&echo, data[i]);
        check(state >= 0);
        check(strnlen(name.data(), VUZ_NAME_SIZE) < VUZ_NAME_SIZE);
        check(strnlen(value.data(), VUZ_VALUE_SIZE) < VUZ_VALUE_SIZE);
        if (state == VUZ_BODY_END) {
            used = i + 1;
            break;
        }
    }
    std::string without;
    size_t from = 0;
    for (size_t at : g_insertions) {
        check(at >= from + 4 && g_echo.compare(at - 4, 4, "</n>") == 0);
        check(g_echo.compare(at, kInserted.size(), kInserted) == 0);
        without.append(g_echo, from, at - from);
        from = at + kInserted.size();
    }
    without.append(g_echo, from, std::string::npos);
    check(without == std::string(reinterpret_cast<const char *>(data), used));
    return 0;
}
