/*
 * Reads a list of values from the server in two steps. SP_orderValues joins the encoded names into
 * order requests of limited length and leaves the number of parts in g_counter; SP_readValues then
 * fetches one file per part and stores its lines in the list's entries. The order must come first
 * and under the same file name, because the read learns the number of parts from g_counter alone.
 * Answer lines find their entry through a map that points into the list, so the entries must
 * outlive it.
 */
#include "editor/base/srvr_split.h"

#include "common/htmlcach.h"
#include "common/stringcmp.h"
#include "editor/base/logger.h"
#include "editor/base/srvr_task.h"
#include "editor/runtime/ppolist.h"
#include "editor/runtime/viewmanager.h"

#include <cstring>
#include <string>
#include <unordered_map>

namespace {

constexpr size_t kLongestValue = 255; // a longer value is not taken

// File "abc", part 2 and a period of 500 give "abc_2+dummy+500"; each name then follows with a '+'
// before it.
std::string partStart(const std::string &file, int part) {
    return file + "_" + std::to_string(part) + "+dummy+" + std::to_string(VM_RefreshPeriod.load());
}

int sendPart(const char *host, const std::string &text, char *buffer, int size) {
    return RelayURL(host, RELAY_ORDER, text.c_str(), buffer, size);
}

// The entries by the names the server may answer with: the name as it was
// ordered and as it reads once decoded.
std::unordered_map<std::string, PpoEntry *> entriesByName(HC_ClientList *list) {
    std::unordered_map<std::string, PpoEntry *> byName;
    for (HC_Cell *cell = list->head; cell != nullptr; cell = cell->next) {
        auto *entry = static_cast<PpoEntry *>(cell->data);
        if (entry == nullptr || entry->name == nullptr || entry->name[0] == '\0') continue;
        const char *resolved = PPO_resolve(entry->name);
        if (resolved == nullptr) continue;
        // emplace keeps the first entry of a name, so a later duplicate in the list is not in the
        // map.
        byName.emplace(resolved, entry);
        byName.emplace(SRVR_encodeQueryPart(resolved), entry);
    }
    return byName;
}

bool endsWith(const std::string &text, const char *ending) {
    const size_t n = std::strlen(ending);
    return text.size() >= n && text.compare(text.size() - n, n, ending) == 0;
}


// Stores the values of one answer's "name=value\n" lines.
void storeLines(const char *data, size_t length, const std::unordered_map<std::string, PpoEntry *> &byName) {
    size_t pos = 0;
    while (pos < length) {
        const void *eq = std::memchr(data + pos, '=', length - pos);
        if (eq == nullptr) return;
        const size_t equals = static_cast<size_t>(static_cast<const char *>(eq) - data);
        const void *lf = std::memchr(data + equals + 1, '\n', length - equals - 1);
        if (lf == nullptr) return; // a line cut short stores nothing
        const size_t end = static_cast<size_t>(static_cast<const char *>(lf) - data);
        std::string name(data + pos, equals - pos);
        std::string value(data + equals + 1, end - equals - 1);
        pos = end + 1;
        // The search for '=' runs over line ends, so a line without one sticks to the next name:
        // "note\na=5\n" yields "note\na", which is cut to "a".
        const size_t nameStart = name.find_last_of('\n');
        if (nameStart != std::string::npos) name.erase(0, nameStart + 1);
        if (!value.empty() && value.back() == '\r') value.pop_back();
        // Names with this ending may have NULs within their value; as byte 1 they survive the cut
        // at the first NUL below.
        if (endsWith(name, ",n"))
            for (char &c : value)
                if (c == '\0') c = '\x01';
        if (value.size() > kLongestValue) continue;
        const auto found = byName.find(name);
        if (found == byName.end()) continue;
        value.resize(std::strlen(value.c_str())); // a NUL ends any other value
        PPO_updateValueFrom(found->second, name.c_str(), value.c_str());
    }
}

} // namespace

void SP_storeAnswer(const char *data, size_t length, HC_ClientList *list) {
    if (data == nullptr || list == nullptr) return;
    storeLines(data, length, entriesByName(list));
}

// Go by the result and not by g_counter: a failed part can leave the count above zero.
int SP_orderValues(const char *host, const char *orderText, char *buffer, int size, HC_ClientList *list) {
    g_counter = 0;
    if (list == nullptr || orderText == nullptr) return 0;
    char spare[256];
    if (buffer == nullptr || size < 1) {
        buffer = spare;
        size = sizeof spare;
    }
    const std::string text = orderText;
    const std::string file = text.substr(0, text.find('+'));
    std::string part = partStart(file, 0);
    bool named = false;
    for (HC_Cell *cell = list->head; cell != nullptr; cell = cell->next) {
        const auto *entry = static_cast<const PpoEntry *>(cell->data);
        if (entry == nullptr || entry->name == nullptr || entry->name[0] == '\0') continue;
        const std::string name = SRVR_encodeQueryPart(PPO_resolve(entry->name));
        if (name.empty()) continue;
        // With a limit of 1500, a part of 1490 bytes still takes a name of 9 bytes but not one of
        // 10. The flag stops an overlong first name from sending a part without names; after a
        // split the name is appended at once, so it needs no reset.
        if (named && part.size() + 1 + name.size() > static_cast<size_t>(cgiOrderListMaxSize)) {
            if (sendPart(host, part, buffer, size) == 0) return 0;
            ++g_counter;
            part = partStart(file, g_counter);
        }
        part += "+" + name;
        named = true;
    }
    ++g_counter;
    if (sendPart(host, part, buffer, size) == 0) return 0;
    if (std::strncmp(buffer, "Done.", 5) != 0) {
        err_append(0, "orderValues() failed!\n%s\n", buffer);
        return 0;
    }
    return 1;
}

int SP_readValues(const char *host, const char *fileName, char *buffer, int size, HC_ClientList *list) {
    if (g_counter < 1 || list == nullptr || fileName == nullptr) return 0;
    char spare[256];
    if (buffer == nullptr || size < 1) {
        buffer = spare;
        size = sizeof spare;
    }
    const auto byName = entriesByName(list);
    int result = 0;
    for (int part = 0; part < g_counter; ++part) {
        const std::string name = std::string(fileName) + "_" + std::to_string(part);
        result = RelayURL(host, RELAY_READFILE, name.c_str(), buffer, size);
        if (result == 0) return 0;
        // The relay's own buffer is preferred because the copy in the caller's buffer ends at its
        // size or at the first NUL. The next request overwrites it, so each part is stored before
        // the next is read.
        const char *data = SRVR_getPointerToLastData();
        const size_t length = data != nullptr ? static_cast<size_t>(SRVR_getLengthOfLastData()) : std::strlen(buffer);
        storeLines(data != nullptr ? data : buffer, length, byName);
        buffer[0] = '\0';
    }
    return result;
}
