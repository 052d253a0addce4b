/*
 * Exchanges values and commands with a PLC through HTTP POST requests whose fields are separated
 * by '|'. CODESYS_readValues and CODESYS_writeValues build a request, sendRequest sends it and
 * leaves the answer in the shared BufferInRly, and CODESYS_parseResult hands that answer to PPOs,
 * receipt entries, records or a file. The next request empties the buffer, so an answer must be
 * taken before it. Answer values carry no names and are matched by position: the request's builder
 * and the answer's taker must walk the same entries in the same order. In lock mode, value answers
 * also renew the client id in myCodesys.
 */
#include "editor/base/codesys_clnt.h"

#include "common/htmlcach.h"
#include "common/services.h"
#include "common/stringcmp.h"
#include "editor/base/korvidlink.h"
#include "editor/base/logger.h"
#include "editor/base/main.h"
#include "editor/base/srvr_relay.h"
#include "editor/base/srvr_task.h"
#include "editor/base/vuz_clnt.h"
#include "editor/codesys/codesys.h"
#include "editor/runtime/container.h"
#include "editor/runtime/ppolist.h"
#include "editor/runtime/readwrite.h"
#include "editor/runtime/tcrif.h"
#include "editor/runtime/viewmanager.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <strings.h>
#include <vector>

namespace {

constexpr char kNoCache[] = "Cache-Control: no-cache\r\nPragma: no-cache\r\n";
constexpr size_t kLongestAddress = 304;
constexpr size_t kLongestValue = 305; // of one answer value
constexpr size_t kLongestLoginField = 31;
constexpr uint32_t kLockFlag = 32;
constexpr char kPipeEscape[] = "\xA7\xA7RS\xA7\xA7";
// Without the literal's NUL: 6 bytes. The escape holds no '|' itself, so counting or searching
// separators in an answer does not trip over it.
constexpr size_t kPipeEscapeLength = sizeof kPipeEscape - 1;

// Asked anew for each header and each answer. The flag has to stay the same between a request and
// its answer, since both layouts depend on it.
bool lockMode() { return CDS_isFlagEnabled(kLockFlag) != 0; }
int clientId() { return myCodesys != nullptr ? myCodesys->clientId : -1; }

// With 3 items the plain form is "|0|3|". In lock mode with refresh period 500 it is
// "|b|12|0|500||3|" for client 12 and "|b|-1|1|500||3|" while no id is known; the field after the
// id tells the two apart.
void appendReadHeader(std::string *request, int n) {
    if (lockMode()) {
        const int id = clientId();
        const int refresh = static_cast<int>(VM_RefreshPeriod.load());
        *request += "|b|" + std::to_string(id) + (id != -1 ? "|0|" : "|1|") + std::to_string(refresh) + "||";
    } else {
        *request += "|0|";
    }
    *request += std::to_string(n) + "|";
}

void appendReadItem(std::string *request, int index, const char *address) {
    *request += std::to_string(index) + "|" + CODESYS_addressField(address);
}

// For one item: "|1|1|" in plain mode, "|c|12||1|" for client 12 in lock mode.
void appendWriteHeader(std::string *request, int n) {
    if (lockMode())
        *request += "|c|" + std::to_string(clientId()) + "||" + std::to_string(n) + "|";
    else
        *request += "|1|" + std::to_string(n) + "|";
}

// A '|' inside the value is doubled, unlike in answers, where an escape sequence stands for it.
// Address "4,0,12,2" with value "a|b" at index 0 gives "0|4|0|12|2|a||b|". A null value is sent as
// an empty one.
void appendWriteItem(std::string *request, int index, const char *address, const char *value) {
    *request += std::to_string(index) + "|" + CODESYS_addressField(address);
    for (const char *c = value != nullptr ? value : ""; *c != '\0'; ++c) {
        if (*c == '|') *request += '|';
        *request += *c;
    }
    *request += '|';
}

// Sends the request to the visualisation's page and reads the answer into
// the relay's input buffer (emptied unless status 200). -1 when nothing was
// sent (no connection, or no header could be written twice); else the
// answer's status, 0 when no header came.
int sendRequest(const char *url, const std::string &request) {
    // Emptied before anything can fail, so that no early return leaves the previous request's
    // answer to be parsed as this one's.
    BufferInRly[0] = '\0';
    const std::string path = std::string(VM_GetDocumentBase()) + VM_GetHtmlFileName();
    int index = 0;
    // Index 0 means no connection and ends the loop at once; only a header that could not be
    // written earns a second socket.
    for (int attempt = 0; attempt < 2 && index == 0; ++attempt) {
        index = VUZ_getSocket(url);
        if (index == 0) break;
        if (SRVR_PutPostHeader(index, "", path.c_str(), "text/xml", static_cast<int>(request.size()), kNoCache,
                               sizeof kNoCache - 1) > 0)
            break;
        VUZ_closeSocket(index, 1);
        index = 0;
    }
    if (index == 0) {
        err_append(0, "CODESYS_readValues() failed!\n Failed to send POST command\n", nullptr);
        return -1;
    }
    // The header has already announced request.size() bytes, so exactly the request and nothing
    // more may follow it.
    SRVR_PutBuffer(index, request.data(), static_cast<int>(request.size()));
    SRVR_Flush(index);
    int status = 0;
    char header[4096];
    char *body = nullptr;
    int length = 0;
    const int received = SRVR_readAnswerHeader(index, header, sizeof header, &body, &length, &status);
    // A 204 leaves here too: its status is returned with the buffer still empty. A missing header
    // becomes 0, not -1, because the request has gone out by then and callers must be able to tell
    // the difference.
    if (received <= 0 || status != 200) {
        VUZ_closeSocket(index, 1);
        return received <= 0 ? 0 : status;
    }
    if (VUZ_readBody(index, body, length, nullptr) < 0) {
        // A body that broke off may have left some values behind; they are dropped rather than
        // distributed as a complete answer.
        BufferInRly[0] = '\0';
        VUZ_closeSocket(index, 1);
        return 0;
    }
    VUZ_closeSocket(index, 0);
    return status;
}

bool answered(int status) { return status == 200 || status == 204; }

// The values of an answer in order: each runs to the next '|' (the escape
// standing for '|'); a longer one than the field holds is cut and its rest
// skipped, so later values keep their places.
class ValueCursor {
  public:
    ValueCursor(const char *answer, int asked) : at_(answer) {
        // An answer that does not begin with '|' holds no values: the null position makes each
        // later next() return false.
        if (at_ == nullptr || *at_ != '|') {
            at_ = nullptr;
            return;
        }
        ++at_;
        if (lockMode()) {
            // In lock mode the first field is the client id, which later requests send back. A
            // field without digits or beyond 32 bits leaves the stored id as it was, but is
            // skipped all the same.
            char *end = nullptr;
            const long long id = std::strtoll(at_, &end, 10);
            if (end != at_ && myCodesys != nullptr && id >= INT32_MIN && id <= INT32_MAX)
                myCodesys->clientId = static_cast<int32_t>(id);
            at_ = std::strchr(at_, '|');
            if (at_ == nullptr) return;
        }
        // Each value ends with '|', so as many separators as values asked for means the position
        // is already on the first value; one more means a separator stands in front. For 2 values,
        // "|12|5|7|" in lock mode leaves "|5|7|" after the id: 3 separators, so one is skipped.
        // Plain "|5|7|" leaves "5|7|" and stays put.
        int pipes = 0;
        for (const char *c = at_; *c != '\0'; ++c) pipes += *c == '|' ? 1 : 0;
        if (pipes > asked) ++at_;
    }
    // The next value into out (kLongestValue characters and a NUL); false
    // at the answer's end.
    bool next(char *out) {
        if (at_ == nullptr || *at_ == '\0') return false;
        size_t n = 0;
        // Runs on to the separator even when the field is full. The escape counts as one character
        // of the value, and two separators in a row give an empty value, which still counts as a
        // value.
        while (*at_ != '\0' && *at_ != '|') {
            char c = *at_;
            size_t step = 1;
            if (std::strncmp(at_, kPipeEscape, kPipeEscapeLength) == 0) {
                c = '|';
                step = kPipeEscapeLength;
            }
            if (n < kLongestValue) out[n++] = c;
            at_ += step;
        }
        out[n] = '\0';
        if (*at_ == '|') ++at_;
        return true;
    }

  private:
    // Start of the next value, the final NUL when all are taken, or null when the answer had no
    // usable beginning.
    const char *at_;
};

// The first receipt of that name wins; an empty name matches none, and receipts without a name are
// passed over.
CdsReceipt *receiptNamed(const char *name) {
    if (myCodesys == nullptr || name == nullptr || name[0] == '\0') return nullptr;
    for (UVectorNode *node = myCodesys->receipts.head; node != nullptr; node = node->next) {
        auto *receipt = static_cast<CdsReceipt *>(node->element);
        if (receipt != nullptr && receipt->name != nullptr && std::strcmp(receipt->name, name) == 0) return receipt;
    }
    return nullptr;
}

CdsReceipt *currentReceipt() { return receiptNamed(CO_readValPtr("$BS64_receipt")); }

// Null elements are dropped here for requests and answers alike, so both sides number the entries
// the same way.
std::vector<CdsReceiptEntry *> entriesOf(CdsReceipt *receipt) {
    std::vector<CdsReceiptEntry *> entries;
    for (UVectorNode *node = receipt->entries.head; node != nullptr; node = node->next)
        if (node->element != nullptr) entries.push_back(static_cast<CdsReceiptEntry *>(node->element));
    return entries;
}

const char *symbolOf(const TcrRecord *record) { return record != nullptr ? record->symbol : nullptr; }

// Never null: an entry without a record yields "", which CODESYS_addressField turns into
// "0|0|0|0|", so it keeps its place in the request.
const char *addressOf(const TcrRecord *record) {
    const char *name = record != nullptr ? TCR_getFormatedName(record) : nullptr;
    return name != nullptr ? name : "";
}

// Cells and values advance together. A cell without an entry still uses up its value, as
// CODESYS_readValues sent an item for it. When the answer is short, the remaining PPOs keep their
// old values: 3 cells and "|5|7|" in plain mode update two and return 2.
int giveValues(const char *answer, HC_ClientList *list) {
    if (list == nullptr) return 0;
    ValueCursor cursor(answer, static_cast<int>(list->count));
    char value[kLongestValue + 1];
    int given = 0;
    for (HC_Cell *cell = list->head; cell != nullptr && cursor.next(value); cell = cell->next) {
        auto *entry = static_cast<PpoEntry *>(cell->data);
        if (entry == nullptr) continue;
        if (entry->record != nullptr && entry->record->symbol != nullptr)
            CDS_updateGlobalPPO(entry->record->symbol, value);
        PPO_updateValue(entry, value);
        ++given;
    }
    return given;
}

// Looks the current receipt up again, so it must still be the one the request was built from for
// the positions to fit.
int giveReceiptValues(const char *answer) {
    CdsReceipt *receipt = currentReceipt();
    if (receipt == nullptr) return 0;
    const std::vector<CdsReceiptEntry *> entries = entriesOf(receipt);
    ValueCursor cursor(answer, static_cast<int>(entries.size()));
    char value[kLongestValue + 1];
    int given = 0;
    for (CdsReceiptEntry *entry : entries) {
        // Unlike in giveValues, an entry the answer does not reach is blanked, and so is its
        // symbol's PPO; an empty answer blanks the whole receipt. Only values really received are
        // counted.
        if (!cursor.next(value)) value[0] = '\0';
        else ++given;
        const char *symbol = symbolOf(entry->record);
        if (symbol != nullptr) CDS_updateGlobalPPO(symbol, value);
        safe_strncpy(entry->value, value, sizeof entry->value);
    }
    return given;
}

// The next '|'-separated field at *at (at most kLongestLoginField
// characters); false when the answer ends first.
bool nextField(const char **at, std::string *field) {
    const char *end = std::strchr(*at, '|');
    if (end == nullptr) return false;
    // Only the copy is shortened; the position moves past the whole field, so the following fields
    // stay in step.
    field->assign(*at, std::min(static_cast<size_t>(end - *at), kLongestLoginField));
    *at = end + 1;
    return true;
}

void writeToRecordOf(const char *symbol, const std::string &text) {
    const TcrRecord *record = TCR_getTcrPointerWithSymbol(symbol);
    if (record != nullptr) RW_writeSource(text.c_str(), TCR_getFormatedName(record), 1);
}

// Expects "|true|user|level|page|". All three fields are read before anything is changed, so a
// truncated answer neither switches the picture nor sets a user.
void takeLogin(const char *answer) {
    if (std::strncmp(answer, "|true|", 6) != 0) return;
    const char *at = answer + 6;
    std::string user, level, page;
    if (!nextField(&at, &user) || !nextField(&at, &level) || !nextField(&at, &page)) return;
    VM_requestPicture(page.c_str());
    writeToRecordOf("currentuserid", user);
    writeToRecordOf("currentuserlevel", level);
}

// Writes each non-empty field on its own line: "|a.wtc|b.wtc|" gives two lines. The file is opened
// for writing even when the answer is empty.
void writeListing(const char *answer, const char *fileName) {
    if (fileName == nullptr || fileName[0] == '\0') return;
    const int handle = Korvid_fileOpen(fileName, "w");
    if (handle < 0) return;
    for (const char *at = answer; *at != '\0';) {
        const char *end = std::strchr(at, '|');
        const size_t n = end != nullptr ? static_cast<size_t>(end - at) : std::strlen(at);
        if (n > 0) {
            for (size_t i = 0; i < n; ++i) Korvid_filePutc(static_cast<unsigned char>(at[i]), handle);
            Korvid_filePutc('\n', handle);
        }
        at += n;
        if (*at == '|') ++at;
    }
    Korvid_fileClose(handle);
}

// The size is compared first; otherwise a text shorter than the ending would be read from before
// its start.
bool endsWithIgnoringCase(const std::string &text, const char *ending) {
    const size_t n = std::strlen(ending);
    return text.size() >= n && strcasecmp(text.c_str() + text.size() - n, ending) == 0;
}

// A watch list's lines "symbol:=value;" written to the symbols' PPOs.
void loadWatchList(const std::string &file) {
    const int handle = Korvid_fileOpen(file.c_str(), "r");
    if (handle < 0) return;
    std::vector<char> line(LR_BUFFER_SIZE);
    int eof = 0;
    // An empty line does not stop the reading, only the end-of-file mark does. From "lamp:=TRUE;"
    // the last character is cut off, the ":=" is split, and "1" is written to the record of the
    // symbol "lamp". Lines without ":=" or with an unknown symbol are skipped.
    while (eof == 0) {
        const int length = Korvid_fileReadln(line.data(), static_cast<int>(line.size()), handle, &eof);
        if (length <= 0) continue;
        line[static_cast<size_t>(length) - 1] = '\0'; // the ';'
        char *assign = std::strstr(line.data(), ":=");
        if (assign == nullptr) continue;
        *assign = '\0';
        const TcrRecord *record = TCR_getTcrPointerWithSymbol(line.data());
        if (record == nullptr) continue;
        const char *value = assign + 2;
        if (strcasecmp(value, "true") == 0) value = "1";
        else if (strcasecmp(value, "false") == 0) value = "0";
        RW_writeSource(value, TCR_getFormatedName(record), 1);
    }
    Korvid_fileCloseForceDelete(handle);
}

// What a command sends and how its answer is taken.
struct Command {
    std::string request;  // empty: nothing to send
    std::string written;  // a plain write's value as sent
    int kind = 0;         // of the answer, 0: not distributed
    bool resend = false;  // may go again after an answer other than 200/204
    bool plainWrite = false;
};

// No current receipt, or a value other than the two below, leaves the request empty and nothing is
// sent. Only the reading form may be repeated and has its answer distributed.
Command receiptCommand(const char *value) {
    Command c;
    CdsReceipt *receipt = currentReceipt();
    if (receipt == nullptr || value == nullptr) return c;
    const std::vector<CdsReceiptEntry *> entries = entriesOf(receipt);
    const int n = static_cast<int>(entries.size());
    if (std::strcmp(value, "WRITERECEIPT") == 0) {
        appendWriteHeader(&c.request, n);
        for (int i = 0; i < n; ++i)
            appendWriteItem(&c.request, i, addressOf(entries[static_cast<size_t>(i)]->record),
                            entries[static_cast<size_t>(i)]->value);
    } else if (std::strcmp(value, "READRECEIPT") == 0) {
        appendReadHeader(&c.request, n);
        for (int i = 0; i < n; ++i) appendReadItem(&c.request, i, addressOf(entries[static_cast<size_t>(i)]->record));
        c.kind = CDS_ANSWER_RECEIPT;
        c.resend = true;
    }
    return c;
}

Command watchCommand(const char *value) {
    Command c;
    const char *name = CO_readValPtr("$BS64_filename");
    if (name == nullptr || name[0] == '\0' || value == nullptr) return c;
    std::string file = name;
    // "motor" becomes "motor.wtc", while "MOTOR.WTC" stays as it is.
    if (!endsWithIgnoringCase(file, ".wtc")) file += ".wtc";
    if (std::strcmp(value, "LOADWATCH") == 0) {
        // Loading is done right here from the file; the request stays empty, which
        // CODESYS_writeValues reports as success.
        loadWatchList(file);
    } else if (std::strcmp(value, "SAVEWATCH") == 0) {
        CdsReceipt *receipt = currentReceipt();
        if (receipt == nullptr) return c;
        // The lines after the file name have the same "symbol:=value;" form that loadWatchList
        // takes apart.
        c.request = "|3|" + file + "|";
        for (const CdsReceiptEntry *entry : entriesOf(receipt)) {
            const char *symbol = symbolOf(entry->record);
            c.request += std::string(symbol != nullptr ? symbol : "") + ":=" + entry->value + ";\n";
        }
    }
    return c;
}

// A name without the LV_CDS_ prefix is itself the address to write to. With the prefix it selects
// a command; an unknown one gives an empty request.
Command commandFor(const char *name, const char *value) {
    Command c;
    if (std::strncmp(name, "LV_CDS_", 7) != 0) {
        std::string text = value != nullptr ? value : "";
        if (std::strcmp(name, Pevrix.currentVisuPPO) == 0)
            for (char &ch : text) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
        appendWriteHeader(&c.request, 1);
        appendWriteItem(&c.request, 0, name, text.c_str());
        // Keeps the text after upper-casing, so the local PPO later receives what the PLC was sent
        // and not the caller's spelling.
        c.written = text;
        c.kind = CDS_ANSWER_WRITTEN;
        c.plainWrite = true;
    } else if (std::strcmp(name, "LV_CDS_login") == 0) {
        // Each read may reuse the buffer of the one before: the user is
        // copied before the password is read.
        const char *user = CO_readValPtr("currentusername");
        if (user == nullptr) return c;
        const std::string userText = user;
        const char *password = CO_readValPtr("currentpassword");
        if (password == nullptr) return c;
        c.request = "|5|" + userText + "|" + password + "|";
        c.kind = CDS_ANSWER_LOGIN;
    } else if (std::strcmp(name, "LV_CDS_dirlisting") == 0) {
        c.request = "|2|";
        c.kind = CDS_ANSWER_LISTING;
        c.resend = true;
    } else if (std::strcmp(name, "LV_CDS_receipt") == 0) {
        c = receiptCommand(value);
    } else if (std::strcmp(name, "LV_CDS_watch") == 0) {
        c = watchCommand(value);
    } else if (std::strcmp(name, "LV_CDS_writeaccess") == 0) {
        c.request = "|d|" + std::string(value != nullptr ? value : "") + "|" + std::to_string(clientId()) + "|";
    }
    return c;
}

} // namespace

// Exactly three commas make an address: "4,0,12,2" becomes "4|0|12|2|". Anything else, null
// included, becomes four zeros, so the field count of a request stays constant. The length is cut
// before the commas are counted, so one beyond the limit does not count.
std::string CODESYS_addressField(const char *address) {
    std::string text(address != nullptr ? address : "");
    if (text.size() > kLongestAddress) text.resize(kLongestAddress);
    size_t commas = 0;
    for (char &c : text)
        if (c == ',') {
            c = '|';
            ++commas;
        }
    return commas == 3 ? text + "|" : "0|0|0|0|";
}

int CODESYS_readValues(const char *url, HC_ClientList *list) {
    if (list == nullptr) return 0;
    std::string request;
    appendReadHeader(&request, static_cast<int>(list->count));
    int index = 0;
    // Each cell gets an item, even one without an entry or name; leaving one out would shift all
    // later values and contradict the count in the header.
    for (HC_Cell *cell = list->head; cell != nullptr; cell = cell->next) {
        const auto *entry = static_cast<const PpoEntry *>(cell->data);
        const char *address = entry != nullptr && entry->name != nullptr ? PPO_resolve(entry->name) : nullptr;
        appendReadItem(&request, index++, address);
    }
    // A PLC that did not answer with its values is a failed update.
    if (sendRequest(url, request) != 200) return 0;
    CODESYS_parseResult(CDS_ANSWER_VALUES, BufferInRly, nullptr, nullptr, list);
    return 1;
}

// Returns 0 when the request could not be sent or a plain write was not confirmed, and 1
// otherwise, also when there was nothing to send.
int CODESYS_writeValues(const char *url, const char *name, const char *value) {
    if (name == nullptr) return 1;
    const Command command = commandFor(name, value);
    if (command.request.empty()) return 1;
    int status = sendRequest(url, command.request);
    // What may change the PLC's state goes again only when nothing of it
    // went out; reads may be asked twice.
    if (status < 0 || (command.resend && !answered(status))) status = sendRequest(url, command.request);
    if (status < 0) return 0;
    // The PLC took a plain write only when it said so.
    if (command.plainWrite && !answered(status)) return 0;
    if (command.kind != 0)
        CODESYS_parseResult(command.kind, BufferInRly, name,
                            command.kind == CDS_ANSWER_WRITTEN ? command.written.c_str() : value, nullptr);
    return 1;
}

// What value means depends on the kind: the text written for CDS_ANSWER_WRITTEN, the target file's
// name for CDS_ANSWER_LISTING. The list is used for CDS_ANSWER_VALUES alone. The result counts the
// values received for lists and receipts and is 0 for the other kinds.
int CODESYS_parseResult(int kind, const char *answer, const char *name, const char *value, HC_ClientList *list) {
    if (answer == nullptr) answer = "";
    switch (kind) {
    case CDS_ANSWER_VALUES:
        return giveValues(answer, list);
    case CDS_ANSWER_WRITTEN:
        // The answer's text is not looked at: the PPO takes the value that was sent, without
        // waiting for the next read.
        if (PpoEntry *entry = PPO_lookup(name); entry != nullptr) PPO_updateValue(entry, value);
        scheduleRedraw(3);
        return 0;
    case CDS_ANSWER_LOGIN:
        takeLogin(answer);
        return 0;
    case CDS_ANSWER_LISTING:
        writeListing(answer, value);
        return 0;
    case CDS_ANSWER_RECEIPT:
        return giveReceiptValues(answer);
    default:
        return 0;
    }
}
