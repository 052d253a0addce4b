// BASIC interpreter: one process-wide instance, used by one run at a time.
#include "server/dataserver/basicint.h"

#include "common/stringcmp.h"
#include "server/core/VarnWebServ.h"
#include "server/core/dwebserv.h"
#include "server/core/ewebserver.h"
#include "server/core/logger.h"
#include "server/core/lvsystem.h"
#include "server/core/ramdisk.h"
#include "server/dataserver/dataserv.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <string_view>
#include <vector>

namespace {

// --- Fixed sizes ------------------------------------------------------------
constexpr size_t kProgramSize = 10000; // script text and its terminator
constexpr size_t kTokenSize = 80;      // 79 characters and the terminator
constexpr int kSlots = 21;
constexpr size_t kText = 256;          // a slot, the error string, a value
constexpr int kVariables = 26;
constexpr int kLabels = 100;
constexpr size_t kLabelName = 10;      // 9 characters and the terminator
constexpr int kGosubDepth = 24;
constexpr int kForDepth = 25;
constexpr int kMaxNesting = 64;        // parentheses and unary signs
constexpr int kOutputOpenRetries = 200;
constexpr unsigned long kMaxSleepMs = 60000;
constexpr size_t kMaxPrint = 255;      // an item fits while the output stays at this
constexpr size_t kMaxBeforeNumber = 245;
constexpr size_t kMaxBeforeLineFeed = 254;

const char kOutputBusy[] = "BasicIntMain function is busy!";
const char kPeriodicScript[] = "PERIODIC_SCRIPT";
const char kAnswerFile[] = "CGIbasicIntResp.txt";
constexpr uint32_t kSleepSliceMs = 20;     // a pause notices the stop this often
constexpr uint32_t kSchedulerPeriodMs = 50;
constexpr uint32_t kPeriodicPeriodMs = 5000;
constexpr int kAliveScheduler = 6;         // thread-alive ids
constexpr int kAlivePeriodic = 7;

// --- Tokens -------------------------------------------------------------------
enum TokenKind { KIND_NONE = 0, DELIMITER = 1, VARIABLE = 2, NUMBER = 3, COMMAND = 4, QUOTE = 6 };

enum TokenCode {
    CODE_NONE = 0,
    PRINT = 1,
    INPUT = 2,
    IF = 3,
    THEN = 4,
    FOR = 5,
    NEXT = 6,
    TO = 7,
    GOTO = 8,
    EOL = 9,
    FINISHED = 10,
    GOSUB = 11,
    RETURN = 12,
    END = 13,
    READVAL = 14,
    WRITEVAL = 15,
    OPEN = 16,
    CLOSE = 17,
    READCELL = 18,
    ATOI = 19,
    SLEEP = 20,
    STRCMP = 21,
};

struct Keyword {
    char name[20];
    unsigned char code;
};

// Searched in order up to the row with the empty name.
constexpr Keyword table[] = {
    {"print", PRINT},   {"input", INPUT},       {"if", IF},           {"then", THEN},     {"goto", GOTO},
    {"for", FOR},       {"next", NEXT},         {"to", TO},           {"gosub", GOSUB},   {"return", RETURN},
    {"readval", READVAL}, {"writeval", WRITEVAL}, {"open", OPEN},     {"close", CLOSE},   {"readcell", READCELL},
    {"end", END},       {"atoi", ATOI},         {"sleep", SLEEP},     {"strcmp", STRCMP}, {"", END},
};

enum ErrorNumber {
    E_SYNTAX = 0,
    E_PARENS = 1,
    E_NO_EXPRESSION = 2,
    E_EQUALS = 3,
    E_NOT_VARIABLE = 4,
    E_LABELS_FULL = 5,
    E_DUPLICATE_LABEL = 6,
    E_UNDEFINED_LABEL = 7,
    E_THEN = 8,
    E_TO = 9,
    E_FOR_NESTING = 10,
    E_NEXT = 11,
    E_GOSUB_NESTING = 12,
    E_RETURN = 13,
    E_DIVISION_BY_ZERO = 14,
    E_OVERFLOW = 15,
    E_STATEMENTS = 16,
};

const char *const errorTexts[] = {
    "syntax error\n",
    "unbalanced parentheses\n",
    "no expression present\n",
    "equals sign expected\n",
    "not a variable\n",
    "Label table full\n",
    "duplicate label\n",
    "undefined label\n",
    "THEN expected\n",
    "TO expected\n",
    "too many nested FOR loops\n",
    "NEXT without FOR\n",
    "too many nested GOSUBs\n",
    "RETURN without GOSUB\n",
    "division by zero\n",
    "integer overflow\n",
    "too many statements\n",
};

struct Label {
    char name[kLabelName];
    size_t position; // just after the label
};

struct ForEntry {
    int variable;
    int32_t target;
    size_t position; // just after the target expression
};

// --- Interpreter state (one run at a time, guarded by the busy flag) ---------
char ProgramBuffer[kProgramSize];
size_t prog;       // read position in ProgramBuffer
size_t tokenStart; // where the current token began, for putback()
char token[kTokenSize];
int token_type;
int tok;

int32_t variables[kVariables];
char stringtable[kSlots][kText];
char g_strError[kText] = "No";

Label label_table[kLabels];
int labelCount;
size_t gstack[kGosubDepth];
int gtos;
ForEntry fstack[kForDepth];
int ftos;

bool BI_ErrorFlag;
int nesting;
unsigned long statementCount;
unsigned long statementLimit = BI_DEFAULT_STATEMENT_LIMIT;
// Bytes of text the run has passed over since its first statement, and the
// bytes of a CSV file that readcell reads per unit of it.
uint64_t textScanned;
constexpr uint64_t kFileBytesPerUnit = 4;

// The text a run may pass over.
uint64_t textLimit() {
    const uint64_t perStatement = BI_TEXT_BYTES_PER_STATEMENT;
    return statementLimit > UINT64_MAX / perStatement ? UINT64_MAX : uint64_t{statementLimit} * perStatement;
}

int BasicCGIRespFileHandle = -1;
FILE *g_fp;

std::atomic<bool> BasicIntMainLocked{false};

// --- Scheduled run ---------------------------------------------------------
std::mutex scheduleMutex;
BI_CGIParamList CGIParamListForScheduledBasic;
int NumCGIParamsForScheduledBasic;
bool IsAsynchBasicScheduledFlag;

// --- Services --------------------------------------------------------------
int noReadVal(const char *, char *) { return 0; }
int noWriteVal(const char *, char *) { return 0; }
FILE *noOpen(const char *, const char *) { return nullptr; }
void noSleep(unsigned long) {}
int noStop(void) { return 0; }
int noOutputOpen(void) { return -1; }
int noOutputWrite(int, const char *) { return -1; }
void noOutputFinish(int, HttpRequestCtx *) {}
void noSendText(HttpRequestCtx *, const char *) {}

const BI_Services kStandIns = {noReadVal, noWriteVal,   noOpen,        noSleep,   noStop,
                               noOutputOpen, noOutputWrite, noOutputFinish, noSendText};
BI_Services services = kStandIns;

template <typename F> void install(F &member, F given, F standIn) { member = given != nullptr ? given : standIn; }

// --- Small helpers -----------------------------------------------------------
bool isLetter(char c) {
    const unsigned char u = static_cast<unsigned char>(c);
    return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z');
}
bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
int variableOf(char c) { return lower(c) - 'a'; }

// Character classes of the tokenizer, looked up per byte: a run may read
// millions of tokens.
enum : unsigned char { ENDS_WORD = 1, ONE_CHAR_DELIMITER = 2 };

constexpr auto kCharClass = [] {
    std::array<unsigned char, 256> t{};
    for (unsigned char c : std::string_view(" ;,+-<>/*%^=()\t\r", 17)) t[c] |= ENDS_WORD;
    t[0] |= ENDS_WORD;
    for (unsigned char c : std::string_view("+-*^/%=;(),><#")) t[c] |= ONE_CHAR_DELIMITER;
    return t;
}();

unsigned char charClass(char c) { return kCharClass[static_cast<unsigned char>(c)]; }

// Characters that end a number or an identifier.
bool isdelim(char c) { return (charClass(c) & ENDS_WORD) != 0; }
bool iswhite(char c) { return c == ' ' || c == '\t'; }

// Copies at most size - 1 characters and terminates.
void copyText(char *dst, const char *src, size_t size) {
    const size_t n = strnlen(src, size - 1);
    std::memcpy(dst, src, n);
    dst[n] = '\0';
}

// Appends src when the whole of it fits within limit characters.
bool appendIfFits(char *dst, const char *src, size_t limit) {
    const size_t have = std::strlen(dst);
    const size_t add = std::strlen(src);
    if (have + add > limit) return false;
    std::memcpy(dst + have, src, add + 1);
    return true;
}

void cutAtLineFeed(char *s) {
    char *lf = std::strchr(s, '\n');
    if (lf != nullptr) *lf = '\0';
}

// A decimal integer as the C library's atoi reads it, wrapping in 32 bits:
// leading whitespace, a sign, the digits up to the first other character.
int32_t readDecimal(const char *s) {
    while (isSpace(*s)) ++s;
    bool negative = false;
    if (*s == '+' || *s == '-') negative = *s++ == '-';
    uint32_t v = 0;
    for (; isDigit(*s); ++s) v = v * 10u + static_cast<uint32_t>(*s - '0');
    return static_cast<int32_t>(negative ? 0u - v : v);
}

int digitValue(char c) {
    if (isDigit(c)) return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return 99;
}

// An integer as scanf's "%i" reads it on the device (32-bit long): a prefix
// "0x" for hexadecimal, "0" for octal; out-of-range values saturate.
bool readScanInt(const char *s, int32_t *out) {
    while (isSpace(*s)) ++s;
    bool negative = false;
    if (*s == '+' || *s == '-') negative = *s++ == '-';
    int base = 10;
    if (s[0] == '0' && (s[1] == 'x' || s[1] == 'X') && digitValue(s[2]) < 16) {
        base = 16;
        s += 2;
    } else if (s[0] == '0') {
        base = 8;
    }
    if (digitValue(*s) >= base) return false;
    int64_t v = 0;
    for (; digitValue(*s) < base; ++s) {
        v = v * base + digitValue(*s);
        if (v > int64_t{INT32_MAX} + 1) v = int64_t{INT32_MAX} + 1;
    }
    if (negative) v = -v;
    if (v > INT32_MAX) v = INT32_MAX;
    *out = static_cast<int32_t>(v);
    return true;
}

// An unsigned number as scanf's "%lu" reads it on the device (32 bits):
// a minus sign negates modulo 2^32, too many digits saturate.
bool readScanUnsigned(const char *s, uint32_t *out) {
    while (isSpace(*s)) ++s;
    bool negative = false;
    if (*s == '+' || *s == '-') negative = *s++ == '-';
    if (!isDigit(*s)) return false;
    uint64_t v = 0;
    bool overflow = false;
    for (; isDigit(*s); ++s) {
        v = v * 10 + static_cast<uint64_t>(*s - '0');
        if (v > UINT32_MAX) {
            overflow = true;
            v = UINT32_MAX;
        }
    }
    uint32_t r = static_cast<uint32_t>(v);
    if (negative && !overflow) r = 0u - r;
    *out = r;
    return true;
}

// The slot named by the text after "str": numbers outside 0..20, or none,
// name slot 0.
int slotNumber(const char *digits) {
    int32_t n = 0;
    if (!readScanInt(digits, &n) || n < 0 || n >= kSlots) return 0;
    return static_cast<int>(n);
}

bool beginsWith(const char *s, const char *prefix) { return std::strncmp(s, prefix, std::strlen(prefix)) == 0; }

// --- Output ------------------------------------------------------------------
void out(const char *text) {
    if (BasicCGIRespFileHandle >= 0) services.outputWrite(BasicCGIRespFileHandle, text);
}

// The error report. Only the first error of a run is reported: the run ends
// with the statement that found it.
void serror(int n) {
    if (BI_ErrorFlag) return;
    out("Error message:\n");
    out(errorTexts[n]);
    out("\nParser informations for script debugging:\n");
    out("content of prog:\n");
    out(ProgramBuffer + prog);
    out("\n");
    out("content of token:\n");
    out(token);
    out("\n");
    BI_ErrorFlag = true;
}

// The error string of a failed command: the message, a blank and the name
// (when there is one), cut at 255 characters.
void setErrorString(const char *message, const char *name) {
    char text[2 * kText];
    if (name[0] != '\0')
        std::snprintf(text, sizeof text, "%s %s", message, name);
    else
        std::snprintf(text, sizeof text, "%s", message);
    copyText(g_strError, text, kText);
}

// --- Tokenizer -------------------------------------------------------------
// The keyword rows by their first letter (no letter begins more than three
// keywords); the names are distinct, so this finds what the search in order
// finds.
constexpr size_t kPerLetter = 3;
constexpr auto kByLetter = [] {
    std::array<std::array<unsigned char, kPerLetter>, 26> rows{};
    for (auto &r : rows) r.fill(0xFF);
    for (unsigned char i = 0; table[i].name[0] != '\0'; ++i) {
        auto &r = rows[static_cast<size_t>(table[i].name[0] - 'a')];
        size_t k = 0;
        while (r[k] != 0xFF) ++k;
        r[k] = i;
    }
    return rows;
}();

bool sameText(const char *a, const char *b) {
    while (*a != '\0' && *a == *b) ++a, ++b;
    return *a == *b;
}

int look_up(char *s) {
    for (char *p = s; *p != '\0'; ++p) *p = lower(*p);
    if (s[0] < 'a' || s[0] > 'z') return CODE_NONE;
    for (unsigned char row : kByLetter[static_cast<size_t>(s[0] - 'a')]) {
        if (row == 0xFF) break;
        if (sameText(table[row].name, s)) return table[row].code;
    }
    return CODE_NONE;
}

// Copies the characters up to the next delimiter into the token; a longer
// run keeps its first 79 characters and is passed over whole.
void readWord() {
    size_t n = 0;
    while (!isdelim(ProgramBuffer[prog])) {
        if (n < kTokenSize - 1) token[n++] = ProgramBuffer[prog];
        ++prog;
    }
    token[n] = '\0';
}

int readToken() {
    token_type = KIND_NONE;
    tok = CODE_NONE;
    token[0] = '\0';
    while (iswhite(ProgramBuffer[prog])) ++prog;
    tokenStart = prog;
    const char c = ProgramBuffer[prog];

    if (c == '\0') {
        tok = FINISHED;
        return token_type = DELIMITER;
    }
    if (c == '\r') {
        // Lines end in CR LF: the character after the CR goes with it.
        const size_t n = ProgramBuffer[prog + 1] != '\0' ? 2 : 1;
        std::memcpy(token, ProgramBuffer + prog, n);
        token[n] = '\0';
        prog += n;
        tok = EOL;
        return token_type = DELIMITER;
    }
    if ((charClass(c) & ONE_CHAR_DELIMITER) != 0) {
        token[0] = c;
        token[1] = '\0';
        ++prog;
        return token_type = DELIMITER;
    }
    if (c == '"') {
        ++prog;
        size_t n = 0;
        while (ProgramBuffer[prog] != '"' && ProgramBuffer[prog] != '\r' && ProgramBuffer[prog] != '\0') {
            if (n < kTokenSize - 1) token[n++] = ProgramBuffer[prog];
            ++prog;
        }
        token[n] = '\0';
        token_type = QUOTE;
        if (ProgramBuffer[prog] == '"')
            ++prog;
        else
            serror(E_PARENS);
        return token_type;
    }
    if (isDigit(c)) {
        readWord();
        return token_type = NUMBER;
    }
    if (isLetter(c)) {
        readWord();
        tok = look_up(token);
        return token_type = tok != CODE_NONE ? COMMAND : VARIABLE;
    }
    return token_type = KIND_NONE; // begins no token; the position stays
}

// Reads the next token; the bytes passed over count towards the run's text
// budget.
int get_token() {
    const size_t from = prog;
    const int kind = readToken();
    textScanned += prog - from;
    return kind;
}

void putback() { prog = tokenStart; }

bool isOp(char c) { return token_type == DELIMITER && token[0] == c && token[1] == '\0'; }
bool isOneOf(const char *operators) {
    return token_type == DELIMITER && token[0] != '\0' && token[1] == '\0' && std::strchr(operators, token[0]) != nullptr;
}
bool isLineEnd() { return tok == EOL || tok == FINISHED; }
// A one-character delimiter, as commands and print(...) take around their arguments.
bool isArgDelimiter() { return token_type == DELIMITER && !isLineEnd(); }

void find_eol() {
    const size_t from = prog;
    while (ProgramBuffer[prog] != '\0' && ProgramBuffer[prog] != '\n') ++prog;
    if (ProgramBuffer[prog] != '\0') ++prog;
    textScanned += prog - from;
}

// --- Labels --------------------------------------------------------------
void labelName(char *name, const char *text) { copyText(name, text, kLabelName); }

int find_label(const char *text) {
    char name[kLabelName];
    labelName(name, text);
    for (int i = 0; i < labelCount; ++i)
        if (std::strcmp(label_table[i].name, name) == 0) return i;
    return -1;
}

void scan_labels() {
    labelCount = 0;
    prog = 0;
    for (;;) {
        get_token();
        if (BI_ErrorFlag) break;
        if (token_type == NUMBER) {
            if (find_label(token) >= 0) {
                serror(E_DUPLICATE_LABEL);
                break;
            }
            if (labelCount == kLabels) {
                serror(E_LABELS_FULL);
                break;
            }
            labelName(label_table[labelCount].name, token);
            label_table[labelCount].position = prog;
            ++labelCount;
        }
        if (tok == FINISHED) break;
        if (tok != EOL) find_eol();
    }
    prog = 0;
}

// --- Expressions -----------------------------------------------------------
// Arithmetic runs in unsigned 32 bits and is read back as signed: the
// wrap-around of the device without undefined behaviour.
int32_t fromBits(uint32_t v) { return static_cast<int32_t>(v); }
uint32_t bits(int32_t v) { return static_cast<uint32_t>(v); }

// a multiplied by itself b - 1 times, by squaring: the same product.
int32_t power(int32_t a, int32_t b) {
    if (b == 0) return 1;
    if (b < 0) return a;
    uint32_t result = 1, base = bits(a);
    for (uint32_t e = bits(b); e != 0; e >>= 1) {
        if (e & 1u) result *= base;
        base *= base;
    }
    return fromBits(result);
}

void arith(char op, int32_t *r, int32_t h) {
    switch (op) {
    case '+': *r = fromBits(bits(*r) + bits(h)); break;
    case '-': *r = fromBits(bits(*r) - bits(h)); break;
    case '*': *r = fromBits(bits(*r) * bits(h)); break;
    case '/':
    case '%':
        if (h == 0) {
            serror(E_DIVISION_BY_ZERO);
        } else if (*r == INT32_MIN && h == -1) {
            serror(E_OVERFLOW);
        } else {
            *r = op == '/' ? *r / h : *r % h;
        }
        break;
    case '^': *r = power(*r, h); break;
    default: break;
    }
}

void level2(int32_t *r);

void primitive(int32_t *r) {
    if (token_type == VARIABLE) {
        *r = variables[variableOf(token[0])];
        get_token();
    } else if (token_type == NUMBER) {
        *r = readDecimal(token);
        get_token();
    } else {
        serror(E_SYNTAX);
    }
}

// "(" expression ")" or an operand.
void level6(int32_t *r) {
    if (!isOp('(')) {
        primitive(r);
        return;
    }
    if (++nesting > kMaxNesting) {
        serror(E_PARENS);
        return;
    }
    get_token();
    level2(r);
    if (BI_ErrorFlag) return;
    if (!isOp(')')) {
        serror(E_PARENS);
        return;
    }
    get_token();
    --nesting;
}

// A unary sign in front of an operand.
void level5(int32_t *r) {
    char op = 0;
    if (isOneOf("+-")) {
        op = token[0];
        if (++nesting > kMaxNesting) {
            serror(E_PARENS);
            return;
        }
        get_token();
    }
    level6(r);
    if (op != 0) {
        if (op == '-') *r = fromBits(0u - bits(*r));
        --nesting;
    }
}

// "^", right to left. The chain is gathered and folded from its right end,
// so a long chain costs no stack.
void level4(int32_t *r) {
    level5(r);
    if (BI_ErrorFlag || !isOp('^')) return;
    std::vector<int32_t> chain{*r};
    while (!BI_ErrorFlag && isOp('^')) {
        get_token();
        int32_t h = 0;
        level5(&h);
        chain.push_back(h);
    }
    if (BI_ErrorFlag) return;
    int32_t acc = chain.back();
    for (size_t i = chain.size() - 1; i-- > 0;) acc = power(chain[i], acc);
    *r = acc;
}

// Operands of the next level joined by operators of one level, left to right.
void leftToRight(void (*operand)(int32_t *), const char *operators, int32_t *r) {
    operand(r);
    while (!BI_ErrorFlag && isOneOf(operators)) {
        const char op = token[0];
        get_token();
        int32_t h = 0;
        operand(&h);
        if (!BI_ErrorFlag) arith(op, r, h);
    }
}

// "*", "/" and "%".
void level3(int32_t *r) { leftToRight(level4, "*/%", r); }

// "+" and "-".
void level2(int32_t *r) { leftToRight(level3, "+-", r); }

// A numeric expression; the token that ends it is given back.
void get_exp(int32_t *r) {
    *r = 0;
    get_token();
    if (isLineEnd()) {
        serror(E_NO_EXPRESSION);
        return;
    }
    nesting = 0;
    level2(r);
    if (!BI_ErrorFlag) putback();
}

// The current token as a string expression (a command's argument), cut at
// its first line feed. Anything but a quoted text, an identifier or a number
// reports error 1.
bool stringValue(char *value) {
    if (token_type == QUOTE || token_type == NUMBER) {
        copyText(value, token, kText);
    } else if (token_type == VARIABLE && beginsWith(token, "strerror")) {
        copyText(value, g_strError, kText);
    } else if (token_type == VARIABLE && beginsWith(token, "str")) {
        copyText(value, stringtable[slotNumber(token + 3)], kText);
    } else if (token_type == VARIABLE) {
        std::snprintf(value, kText, "%d", static_cast<int>(variables[variableOf(token[0])]));
    } else {
        serror(E_PARENS);
        return false;
    }
    cutAtLineFeed(value);
    return !BI_ErrorFlag;
}

bool get_string(char *value) {
    get_token();
    return stringValue(value);
}

// --- Statements ------------------------------------------------------------
void assignment() {
    get_token();
    const int var = variableOf(token[0]);
    get_token();
    if (!isOp('=')) {
        serror(E_EQUALS);
        return;
    }
    int32_t value = 0;
    get_exp(&value);
    if (!BI_ErrorFlag) variables[var] = value;
}

enum Destination { TO_SLOT, TO_ERROR_STRING, TO_FILE, TO_STDOUT, TO_COM, TO_COMINIT };

void deliver(Destination d, int slot, const char *text) {
    switch (d) {
    case TO_SLOT: copyText(stringtable[slot], text, kText); break;
    case TO_ERROR_STRING: copyText(g_strError, text, kText); break;
    case TO_FILE:
        if (g_fp != nullptr)
            std::fputs(text, g_fp);
        else
            out("Error while writing to file!");
        break;
    case TO_STDOUT: out(text); break;
    case TO_COM: out("Error while Printing comPort !"); break;
    case TO_COMINIT: out("Error while ini Printing comPort !"); break;
    }
}

void exec_print() {
    Destination dest = TO_SLOT;
    int slot = 0;
    char text[kText] = "";

    get_token();
    if (isArgDelimiter()) {
        get_token();
        if (isLineEnd()) {
            serror(E_PARENS);
            return;
        }
        bool slotWord = false;
        if (token_type == VARIABLE) {
            if (std::strcmp(token, "strerror") == 0) {
                dest = TO_ERROR_STRING;
            } else if (std::strcmp(token, "stdout") == 0) {
                dest = TO_STDOUT;
            } else if (std::strcmp(token, "file") == 0) {
                dest = TO_FILE;
            } else if (beginsWith(token, "cominit_")) {
                dest = TO_COMINIT;
            } else if (beginsWith(token, "com_")) {
                dest = TO_COM;
            } else if (beginsWith(token, "str")) {
                slot = slotNumber(token + 3);
                slotWord = true;
            }
        }
        get_token();
        if (!isArgDelimiter()) {
            serror(E_PARENS);
            if (dest == TO_ERROR_STRING || dest == TO_FILE) dest = TO_SLOT, slot = 0;
            deliver(dest, slot, text);
            return;
        }
        // A slot that holds no stored value (no line feed) is continued.
        if (slotWord && std::strchr(stringtable[slot], '\n') == nullptr) copyText(text, stringtable[slot], kText);
    } else if (isLineEnd()) {
        putback();
    }
    // Otherwise the word after print names no destination and is not printed.

    bool separatorLast = false;
    for (;;) {
        get_token();
        if (isLineEnd()) break;
        separatorLast = false;
        if (token_type == QUOTE) {
            if (!BI_ErrorFlag) appendIfFits(text, token, kMaxPrint);
        } else if (token_type == VARIABLE && beginsWith(token, "str")) {
            // strerror included: here it names slot 0.
            appendIfFits(text, stringtable[slotNumber(token + 3)], kMaxPrint);
            cutAtLineFeed(text);
        } else {
            putback();
            int32_t value = 0;
            get_exp(&value);
            if (!BI_ErrorFlag && std::strlen(text) <= kMaxBeforeNumber) {
                char number[16];
                std::snprintf(number, sizeof number, "%d", static_cast<int>(value));
                appendIfFits(text, number, kMaxPrint);
            }
        }
        if (BI_ErrorFlag) {
            deliver(dest, slot, text);
            return;
        }
        get_token();
        if (isOneOf(";,")) {
            separatorLast = true;
            continue;
        }
        if (isLineEnd()) break;
        serror(E_SYNTAX);
        deliver(dest, slot, text);
        return;
    }
    if (!separatorLast && std::strlen(text) <= kMaxBeforeLineFeed) std::strcat(text, "\n");
    deliver(dest, slot, text);
}

void exec_input() {
    get_token();
    get_token();
    out("Input Command is not supported!");
}

void exec_if() {
    int32_t x = 0, y = 0;
    get_exp(&x);
    if (BI_ErrorFlag) return;
    get_token();
    if (!isOneOf("=<>")) {
        serror(E_SYNTAX);
        return;
    }
    const char op = token[0];
    get_exp(&y);
    if (BI_ErrorFlag) return;
    const bool holds = op == '=' ? x == y : op == '<' ? x < y : x > y;
    if (!holds) {
        find_eol();
        return;
    }
    get_token();
    if (tok != THEN) serror(E_THEN);
}

void exec_for() {
    get_token();
    if (token_type != VARIABLE) {
        serror(E_NOT_VARIABLE);
        return;
    }
    const int var = variableOf(token[0]);
    get_token();
    if (!isOp('=')) {
        serror(E_EQUALS);
        return;
    }
    int32_t start = 0, target = 0;
    get_exp(&start);
    if (BI_ErrorFlag) return;
    variables[var] = start;
    get_token();
    if (tok != TO) {
        serror(E_TO);
        return;
    }
    get_exp(&target);
    if (BI_ErrorFlag) return;
    if (start <= target) {
        if (ftos == kForDepth) {
            serror(E_FOR_NESTING);
            return;
        }
        fstack[ftos++] = ForEntry{var, target, prog};
        return;
    }
    // The loop does not run: its body is passed over up to the next "next".
    for (;;) {
        get_token();
        if (BI_ErrorFlag || tok == NEXT || tok == FINISHED) return;
        if (token_type == KIND_NONE) {
            serror(E_SYNTAX);
            return;
        }
    }
}

void exec_next() {
    if (ftos == 0) {
        serror(E_NEXT);
        return;
    }
    const ForEntry e = fstack[--ftos];
    variables[e.variable] = fromBits(bits(variables[e.variable]) + 1u);
    if (variables[e.variable] > e.target) return;
    fstack[ftos++] = e;
    prog = e.position;
}

void exec_goto() {
    get_token();
    const int label = find_label(token);
    if (label < 0) {
        serror(E_UNDEFINED_LABEL);
        return;
    }
    prog = label_table[label].position;
}

void exec_gosub() {
    get_token();
    const int label = find_label(token);
    if (label < 0) {
        serror(E_UNDEFINED_LABEL);
        return;
    }
    if (gtos == kGosubDepth) {
        serror(E_GOSUB_NESTING);
        return;
    }
    gstack[gtos++] = prog;
    prog = label_table[label].position;
}

void exec_return() {
    if (gtos == 0) {
        serror(E_RETURN);
        return;
    }
    prog = gstack[--gtos];
}

// --- Commands ---------------------------------------------------------------
// A command whose arguments are malformed stops without an error report:
// the rest of its line is passed over and the next statement follows.
void stopCommand() {
    if (isLineEnd())
        putback();
    else
        find_eol();
}

bool nextDelimiter() {
    get_token();
    if (isArgDelimiter()) return true;
    stopCommand();
    return false;
}

// A target slot: an identifier beginning with "str".
bool isSlotName() { return token_type == VARIABLE && beginsWith(token, "str"); }

// An argument taken as its token: anything but the line end.
bool plainArgument() {
    get_token();
    if (!isLineEnd()) return true;
    stopCommand();
    return false;
}

// An argument that must name a slot.
bool slotArgument(int *slot) {
    get_token();
    if (!isSlotName()) {
        stopCommand();
        return false;
    }
    *slot = slotNumber(token + 3);
    return true;
}

void exec_readval() {
    char name[kText], extra[kText];
    char value[BI_VALUE_SIZE];
    if (!nextDelimiter() || !get_string(name) || !nextDelimiter()) return;
    get_token();
    const int slot = isSlotName() ? slotNumber(token + 3) : 0;
    if (!stringValue(value)) return;
    if (!nextDelimiter() || !get_string(extra) || !nextDelimiter()) return;

    if (services.readVal(name, value) == 0) setErrorString("basicint readval error: Failed to read PPO", name);
    value[BI_VALUE_SIZE - 1] = '\0';
    if (std::strlen(value) < kText - 1) std::strcat(value, "\n");
    copyText(stringtable[slot], value, kText);
}

void exec_writeval() {
    char name[kText], text[kText], extra[kText];
    if (!nextDelimiter() || !get_string(name) || !nextDelimiter() || !get_string(text) || !nextDelimiter() ||
        !get_string(extra) || !nextDelimiter())
        return;
    // The data server converts the value in place: it gets a copy of its own.
    char value[BI_VALUE_SIZE];
    copyText(value, text, sizeof value);
    if (services.writeVal(name, value) == 0) setErrorString("basicint writeval error: Failed to write PPO", name);
}

void exec_open() {
    char name[kText], mode[kText];
    if (!nextDelimiter() || !get_string(name) || !nextDelimiter() || !get_string(mode) || !nextDelimiter()) return;
    if (name[0] == '\0' || mode[0] == '\0') return;
    // Buffered text of the open file reaches it before a new open of the
    // same name truncates it.
    if (g_fp != nullptr) std::fflush(g_fp);
    FILE *f = services.hmiOpen(name, mode);
    if (f == nullptr) {
        out("Error while opening file! ");
        setErrorString("fileopen error: Failed to open file!", name);
        return;
    }
    if (g_fp != nullptr) std::fclose(g_fp);
    g_fp = f;
}

void exec_close() {
    char name[kText];
    if (!nextDelimiter() || !get_string(name) || !nextDelimiter()) return;
    if (g_fp != nullptr) {
        std::fclose(g_fp);
        g_fp = nullptr;
    }
}

// The bytes of a file, at most `allowance` of them.
struct BoundedReader {
    FILE *f;
    uint64_t allowance;
    uint64_t taken = 0;
    bool exhausted = false;
    int get() {
        if (taken == allowance) {
            exhausted = true;
            return EOF;
        }
        ++taken;
        return std::fgetc(f);
    }
};

// The cell at (line, column), both from 1, of a file whose cells end at ';'
// and lines at LF: at most 254 characters and a line feed. A cell beyond the
// end of the file, or a line or column below 1, is empty. False, with the
// cell unchanged, when the reader's allowance ends before the cell does.
bool readcell(BoundedReader &in, int32_t line, int32_t column, char *cell) {
    char text[kText];
    size_t n = 0;
    if (line >= 1 && column >= 1) {
        int32_t l = 1, c = 1;
        int ch;
        while ((l != line || c != column) && l <= line) {
            if ((ch = in.get()) == EOF) break;
            if (ch == ';')
                ++c;
            else if (ch == '\n')
                ++l, c = 1;
        }
        if (l == line && c == column) {
            while ((ch = in.get()) != EOF && ch != ';' && ch != '\n')
                if (n < kText - 2) text[n++] = static_cast<char>(ch);
        }
    }
    if (in.exhausted) return false;
    text[n++] = '\n';
    text[n] = '\0';
    std::memcpy(cell, text, n + 1);
    return true;
}

void exec_readcell() {
    char file[kText], lineText[kText], columnText[kText];
    if (!nextDelimiter() || !get_string(file) || !nextDelimiter() || !get_string(lineText) || !nextDelimiter() ||
        !get_string(columnText) || !nextDelimiter())
        return;
    int slot = 0;
    if (!slotArgument(&slot) || !nextDelimiter()) return;

    FILE *f = services.hmiOpen(file, "r");
    if (f == nullptr) {
        setErrorString("readcell error: Failed to open file!", file);
        return;
    }
    int32_t line = 0, column = 0;
    readScanInt(lineText, &line);
    readScanInt(columnText, &column);
    // The file's bytes count towards the run's text budget: a large file
    // read over and over cannot hold the run for long.
    const uint64_t left = textLimit() > textScanned ? textLimit() - textScanned : 0;
    BoundedReader in{f, left > UINT64_MAX / kFileBytesPerUnit ? UINT64_MAX : left * kFileBytesPerUnit};
    const bool complete = readcell(in, line, column, stringtable[slot]);
    std::fclose(f);
    textScanned += (in.taken + kFileBytesPerUnit - 1) / kFileBytesPerUnit;
    if (!complete) serror(E_STATEMENTS);
}

void exec_atoi() {
    char text[kText];
    if (!nextDelimiter() || !get_string(text) || !nextDelimiter() || !plainArgument()) return;
    const int var = isLetter(token[0]) ? variableOf(token[0]) : -1;
    if (!nextDelimiter()) return;
    if (var >= 0) variables[var] = readDecimal(text);
}

void exec_sleep() {
    char text[kText];
    if (!nextDelimiter() || !get_string(text) || !nextDelimiter()) return;
    uint32_t ms = 0;
    if (readScanUnsigned(text, &ms) && ms >= 1 && ms <= kMaxSleepMs) services.sleepMs(ms);
}

void exec_strcmp() {
    int a = 0;
    if (!nextDelimiter() || !slotArgument(&a) || !nextDelimiter() || !plainArgument()) return;
    // The second argument's prefix is not looked at.
    const int b = std::strlen(token) > 3 ? slotNumber(token + 3) : 0;
    if (!nextDelimiter()) return;
    get_token();
    if (!isLetter(token[0])) {
        stopCommand();
        return;
    }
    const int var = variableOf(token[0]);
    cutAtLineFeed(stringtable[a]);
    cutAtLineFeed(stringtable[b]);
    if (!nextDelimiter()) return;
    variables[var] = stringncmp(stringtable[a], stringtable[b], static_cast<int>(kText)) ? 1 : 0;
}

// --- A run ------------------------------------------------------------------
void execute() {
    statementCount = 0;
    textScanned = 0;
    for (;;) {
        if (BI_ErrorFlag || services.stopScheduled()) return;
        get_token();
        if (tok == FINISHED || BI_ErrorFlag) return;
        if (tok == EOL) continue;
        if (++statementCount > statementLimit || textScanned > textLimit()) {
            serror(E_STATEMENTS);
            return;
        }
        if (token_type == VARIABLE) {
            putback();
            assignment();
            continue;
        }
        if (token_type == KIND_NONE || token_type == DELIMITER) {
            serror(E_SYNTAX);
            return;
        }
        if (token_type != COMMAND) continue; // a label or a quoted text
        switch (tok) {
        case PRINT: exec_print(); break;
        case INPUT: exec_input(); break;
        case IF: exec_if(); break;
        case FOR: exec_for(); break;
        case NEXT: exec_next(); break;
        case GOTO: exec_goto(); break;
        case GOSUB: exec_gosub(); break;
        case RETURN: exec_return(); break;
        case END: return;
        case READVAL: exec_readval(); break;
        case WRITEVAL: exec_writeval(); break;
        case OPEN: exec_open(); break;
        case CLOSE: exec_close(); break;
        case READCELL: exec_readcell(); break;
        case ATOI: exec_atoi(); break;
        case SLEEP: exec_sleep(); break;
        case STRCMP: exec_strcmp(); break;
        default: break; // then, to
        }
    }
}

int paramCount(int count) { return count < 0 ? 0 : count > BI_PARAM_SLOTS ? BI_PARAM_SLOTS : count; }

// The value of the first slot of the whole table with exactly that name,
// copied and terminated; false when there is none.
bool getParam(const BI_CGIParamList *params, const char *name, char *value) {
    if (params == nullptr) return false;
    for (const BI_CGIParam &p : params->param) {
        if (strnlen(p.name, BI_PARAM_TEXT) == std::strlen(name) && std::strncmp(p.name, name, BI_PARAM_TEXT) == 0) {
            copyText(value, p.value, BI_PARAM_TEXT);
            return true;
        }
    }
    return false;
}

// Initial slots and variables of a run from its parameters.
void initBasicVars(const BI_CGIParamList *params, int count) {
    if (params == nullptr) return;
    std::memset(stringtable, 0, sizeof stringtable);
    std::memset(variables, 0, sizeof variables);
    const int n = paramCount(count);
    if (n < 2) return;
    for (int i = 0; i < n; ++i) {
        char name[BI_PARAM_TEXT], value[BI_PARAM_TEXT];
        copyText(name, params->param[i].name, sizeof name);
        copyText(value, params->param[i].value, sizeof value);
        int32_t slot = 0;
        if (beginsWith(name, "str")) {
            if (readScanInt(name + 3, &slot) && slot >= 0 && slot < kSlots) copyText(stringtable[slot], value, kText);
        } else if (isLetter(name[0]) && name[1] == '\0') {
            variables[variableOf(name[0])] = readDecimal(value);
        }
    }
}

// Clears the busy flag on every way out of a run.
struct BusyGuard {
    BusyGuard() = default;
    BusyGuard(const BusyGuard &) = delete;
    BusyGuard &operator=(const BusyGuard &) = delete;
    ~BusyGuard() { BasicIntMainLocked.store(false); }
};

void answer(HttpRequestCtx *request, const char *text) {
    if (request != nullptr) services.sendText(request, text);
}

// Ends a run that produced no script output: the answer file is dropped and
// the request gets the one-line answer.
void abandon(HttpRequestCtx *request, const char *text) {
    services.outputFinish(BasicCGIRespFileHandle, nullptr);
    BasicCGIRespFileHandle = -1;
    answer(request, text);
}

bool loadScript(const char *basFile) {
    char name[BI_PARAM_TEXT + 4];
    std::snprintf(name, sizeof name, "%s.bas", basFile);
    std::memset(ProgramBuffer, 0, sizeof ProgramBuffer);
    FILE *f = services.hmiOpen(name, "rb");
    if (f == nullptr) return false;
    const size_t n = std::fread(ProgramBuffer, 1, kProgramSize - 1, f);
    ProgramBuffer[n] = '\0';
    std::fclose(f);
    return true;
}

void run(HttpRequestCtx *request, const BI_CGIParamList *params, int count) {
    initBasicVars(params, count);
    BI_ErrorFlag = false;

    int handle = services.outputOpen();
    for (int i = 0; handle == -2 && i < kOutputOpenRetries; ++i) {
        services.sleepMs(2);
        handle = services.outputOpen();
    }
    if (handle < 0) {
        answer(request, "Couldn't create ram disk file!");
        return;
    }
    BasicCGIRespFileHandle = handle;

    char basFile[BI_PARAM_TEXT];
    if (!getParam(params, "basFile", basFile)) {
        abandon(request, "basic filename undefined!");
        return;
    }
    if (std::strlen(basFile) + 4 >= 260) {
        abandon(request, "basic filename too long!");
        return;
    }
    if (!loadScript(basFile)) {
        abandon(request, "script not found!");
        return;
    }

    prog = 0;
    token[0] = '\0';
    gtos = 0;
    ftos = 0;
    scan_labels();
    execute();

    if (g_fp != nullptr) {
        std::fclose(g_fp);
        g_fp = nullptr;
    }
    services.outputFinish(BasicCGIRespFileHandle, request);
    BasicCGIRespFileHandle = -1;
}

void threadAlive(const char *line, int id) {
    if (VARN_getDebugLevel() > 1) log_threadAlive_int(0, line, id);
}

} // namespace

void BI_setServices(const BI_Services *s) {
    const BI_Services given = s != nullptr ? *s : kStandIns;
    install(services.readVal, given.readVal, kStandIns.readVal);
    install(services.writeVal, given.writeVal, kStandIns.writeVal);
    install(services.hmiOpen, given.hmiOpen, kStandIns.hmiOpen);
    install(services.sleepMs, given.sleepMs, kStandIns.sleepMs);
    install(services.stopScheduled, given.stopScheduled, kStandIns.stopScheduled);
    install(services.outputOpen, given.outputOpen, kStandIns.outputOpen);
    install(services.outputWrite, given.outputWrite, kStandIns.outputWrite);
    install(services.outputFinish, given.outputFinish, kStandIns.outputFinish);
    install(services.sendText, given.sendText, kStandIns.sendText);
}

void BI_setStatementLimit(unsigned long limit) { statementLimit = limit; }

void BS_init(void) { copyText(g_strError, "No", kText); }

int basicIntMain(HttpRequestCtx *request, const BI_CGIParamList *params, int count) {
    if (BasicIntMainLocked.exchange(true)) {
        answer(request, kOutputBusy);
        return 0;
    }
    BusyGuard guard;
    run(request, params, count);
    return 1;
}

void basicIntCGIGenerator(HttpRequestCtx *request, const BI_CGIParamList *params, int count) {
    char asynch[BI_PARAM_TEXT];
    if (getParam(params, "asynch", asynch) && asynch[0] == '1') {
        BI_scheduleAsynchBasic(params, count);
        answer(request, "Basic script scheduled!");
        return;
    }
    if (BI_isBusy()) {
        answer(request, kOutputBusy);
        return;
    }
    basicIntMain(request, params, count);
}

int BI_isBusy(void) { return BasicIntMainLocked.load() ? 1 : 0; }

void BI_scheduleAsynchBasic(const BI_CGIParamList *params, int count) {
    if (params == nullptr) return;
    std::lock_guard<std::mutex> lock(scheduleMutex);
    CGIParamListForScheduledBasic = *params;
    NumCGIParamsForScheduledBasic = count;
    IsAsynchBasicScheduledFlag = true;
}

int BI_schedulerStep(void) {
    // Only the scheduler thread takes runs, so one copy serves it.
    static BI_CGIParamList taken;
    int count = 0;
    {
        std::lock_guard<std::mutex> lock(scheduleMutex);
        if (!IsAsynchBasicScheduledFlag) return 0;
        IsAsynchBasicScheduledFlag = false;
        taken = CGIParamListForScheduledBasic;
        count = NumCGIParamsForScheduledBasic;
    }
    threadAlive("BasicAsync Thread alive \n", kAliveScheduler);
    if (!BI_isBusy()) basicIntMain(nullptr, &taken, count);
    return 1;
}

int BI_periodicStep(void) {
    static const BI_CGIParamList periodic = [] {
        BI_CGIParamList list{};
        copyText(list.param[0].name, "basFile", BI_PARAM_TEXT);
        copyText(list.param[0].value, kPeriodicScript, BI_PARAM_TEXT);
        return list;
    }();
    if (BI_isBusy()) return 0;
    return basicIntMain(nullptr, &periodic, 1);
}

// --- The server's services -----------------------------------------------------
namespace {

// Pauses ms milliseconds in slices; returns early once the stop is scheduled.
void sleepUnlessStopped(unsigned long ms) {
    const uint64_t start = SYS_getMonotonicMillis();
    while (DWS_checkIfStopIsScheduled() == 0) {
        const uint64_t elapsed = SYS_getMonotonicMillis() - start;
        if (elapsed >= ms) return;
        const uint64_t left = ms - elapsed;
        SYS_Sleep(static_cast<uint32_t>(left < kSleepSliceMs ? left : kSleepSliceMs));
    }
}

int serverReadVal(const char *name, char *value) { return DS_readVal(name, value); }
int serverWriteVal(const char *name, char *value) { return DS_writeVal(name, value); }
// Script and file names may come from a request, where '\' separates as
// '/' does: a climb through either opens nothing.
FILE *serverOpen(const char *name, const char *mode) {
    return HMI_pathClimbs(name) ? nullptr : HMI_FOPEN(name, mode);
}
int serverStopScheduled(void) { return DWS_checkIfStopIsScheduled(); }
int serverOutputOpen(void) { return RA_fileOpen(kAnswerFile, "w"); }
int serverOutputWrite(int handle, const char *text) { return RA_filePutString(text, handle); }

// The answer file never outlives its run: a request served from the RAM disk
// may hold it open for a moment, so the delete is retried as an open is.
void deleteAnswerFile(void) {
    for (int i = 0; RA_fileDelete(kAnswerFile) == -2 && i < kOutputOpenRetries; ++i) SYS_Sleep(2);
}

void serverOutputFinish(int handle, HttpRequestCtx *request) {
    RA_fileClose(handle);
    if (request == nullptr || TXW_sendAndDeleteRamdiskFile(request, kAnswerFile) == 0) deleteAnswerFile();
}

void serverSendText(HttpRequestCtx *request, const char *text) { TXW_sendHTTPResponse(request, text); }

const BI_Services kServerServices = {serverReadVal,    serverWriteVal,    serverOpen,
                                     sleepUnlessStopped, serverStopScheduled, serverOutputOpen,
                                     serverOutputWrite, serverOutputFinish, serverSendText};

} // namespace

void BI_initServerServices(void) {
    BI_setServices(&kServerServices);
    DwsCgiHandlers handlers = *DWS_getCgiHandlers();
    handlers.basic = basicIntCGIGenerator;
    DWS_setCgiHandlers(&handlers);
}

void basicIntCGIGenerator(HttpRequestCtx *request) {
    if (request == nullptr) return;
    TXW_CGIParamList *params = TXW_getCGIListPtr();
    TXW_parseCGIQuery(params, request->params);
    basicIntCGIGenerator(request, params, TXW_getActualNumberOfCGIParams());
}

void *BI_basicIntSchedulerThread(void *) {
    while (DWS_checkIfStopIsScheduled() == 0) {
        BI_schedulerStep();
        SYS_Sleep(kSchedulerPeriodMs);
    }
    Handle_Of_BasicIntSchedulerThread.store(0);
    return nullptr;
}

void *BI_basicIntPeriodicThread(void *) {
    while (DWS_checkIfStopIsScheduled() == 0) {
        threadAlive("BasicPeriodic Thread alive \n", kAlivePeriodic);
        BI_periodicStep();
        sleepUnlessStopped(kPeriodicPeriodMs);
    }
    Handle_Of_BasicIntPeriodicThread.store(0);
    return nullptr;
}

int BI_checkIfPeriodicScriptExists(void) {
    char name[sizeof kPeriodicScript + 4];
    std::snprintf(name, sizeof name, "%s.bas", kPeriodicScript);
    FILE *f = services.hmiOpen(name, "rb");
    if (f == nullptr) return 0;
    std::fclose(f);
    return 1;
}
