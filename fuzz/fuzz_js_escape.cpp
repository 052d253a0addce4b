// Generated texts from outside bytes: the script-literal escaper and the
// XML escaper. The script output is UTF-8 with no raw control character,
// no unescaped quote, no '<' and no "]]>", and decoding it as a literal
// gives the input back (TAB and LF as the backslash pairs the browser's
// library reads, CR left out; bytes that are no UTF-8 as \xHH). The XML
// output holds no raw & < > " '.
#include "editor/webeditor/html5_js.h"
#include "editor/webeditor/html5_svg.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    std::abort();
}

// What the input becomes once a script engine has read the literal.
std::string expected(const std::string &in) {
    std::string out;
    for (char c : in) {
        if (c == '\t')
            out += "\\t";
        else if (c == '\n')
            out += "\\n";
        else if (c != '\r')
            out += c;
    }
    return out;
}

std::string decode(const std::string &literal) {
    std::string out;
    for (size_t i = 0; i < literal.size(); ++i) {
        const char c = literal[i];
        if (c != '\\') {
            out += c;
            continue;
        }
        if (++i >= literal.size()) std::abort(); // a lone backslash would escape the closing quote
        const char e = literal[i];
        if (e == '\\' || e == '\'' || e == '"') {
            out += e;
        } else if (e == 'x') {
            if (i + 2 >= literal.size()) std::abort();
            out += static_cast<char>(hexDigit(literal[i + 1]) * 16 + hexDigit(literal[i + 2]));
            i += 2;
        } else if (e == 'u') {
            const std::string code = literal.substr(i + 1, 4);
            if (code == "2028")
                out += "\xE2\x80\xA8";
            else if (code == "2029")
                out += "\xE2\x80\xA9";
            else
                std::abort();
            i += 4;
        } else {
            std::abort();
        }
    }
    return out;
}

void checkScript(const std::string &in) {
    const std::string out = JSCRIPT_escape(in.c_str());
    const auto *p = reinterpret_cast<const unsigned char *>(out.c_str());
    for (size_t i = 0; i < out.size();) {
        const unsigned char c = p[i];
        if (c < 0x20 || c == 0x7F || c == '<') std::abort();
        const int n = SVGE_utf8Length(p + i);
        if (n == 0) std::abort();
        if (n == 3 && c == 0xE2 && p[i + 1] == 0x80 && (p[i + 2] == 0xA8 || p[i + 2] == 0xA9)) std::abort();
        i += static_cast<size_t>(n);
    }
    if (out.find("]]>") != std::string::npos) std::abort();
    // Every quote is preceded by an odd run of backslashes.
    for (size_t i = 0; i < out.size(); ++i) {
        if (out[i] != '\'' && out[i] != '"') continue;
        size_t run = 0;
        while (run < i && out[i - 1 - run] == '\\') ++run;
        if (run % 2 == 0) std::abort();
    }
    if (decode(out) != expected(in)) std::abort();
}

void checkXml(const std::string &in) {
    const std::string out = SVGE_xmlEscape(in.c_str());
    for (size_t i = 0; i < out.size(); ++i) {
        const char c = out[i];
        if (c == '<' || c == '>' || c == '"' || c == '\'') std::abort();
        if (c != '&') continue;
        bool entity = false;
        for (const char *e : {"&amp;", "&lt;", "&gt;", "&quot;", "&apos;"})
            entity = entity || out.compare(i, std::strlen(e), e) == 0;
        if (!entity) std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    // The escapers take NUL-terminated texts: the input up to its first NUL.
    std::string in(reinterpret_cast<const char *>(data), size);
    in = in.c_str();
    checkScript(in);
    checkXml(in);
    return 0;
}
