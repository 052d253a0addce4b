// A test-only reader of the VAD pages the converter writes: one line per
// painter, action and repaint, so expectations read as tables.
//   "P type plc x,y wxh"            a painter head (counts are checked)
//   "A k<kind> t<trigger> D S [P..] C" an action
//   "R k<kind> V C"                 a repaint
// An info is "type:text" (colour "11:#RRGGBB"); a condition "-" (always),
// "(op a b)" for one comparison or "L<logic>(op a b)(op a b)".
// Element records between painters are skipped; a count that does not
// match what follows, or bytes that do not decode, give a line "ERROR ...".
// With fonts asked, "F <style> <size> <name>" marks a font change: it holds
// for the painters after it.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace cdstest {

// The parts joined in order: an optimised "text" + string trips a false
// overlap warning of the compiler's string code.
template <typename... Parts> std::string cat(const Parts &...parts) {
    std::string joined;
    ((joined += parts), ...);
    return joined;
}

class Disassembler {
  public:
    explicit Disassembler(std::string bytes) : b_(std::move(bytes)) {}

    // The lines of a whole page (version, then elements until the end).
    std::vector<std::string> page() {
        number();
        while (ok_ && at_ < b_.size())
            if (!element(byte())) break;
        return lines_;
    }
    // The lines of records written without a page around them: painters
    // with their element records, or bare actions and repaints.
    std::vector<std::string> records() {
        while (ok_ && at_ < b_.size()) {
            const int code = peek();
            if (code == 7)
                action();
            else if (code == 11)
                repaint();
            else if (!element(byte()))
                break;
        }
        return lines_;
    }
    // Group starts ("G{"), ends ("G}") and layers ("L kind name") as lines too.
    bool structure = false;
    // Font changes as lines too.
    bool fonts = false;
    // Points of the last polygon, polyline or line read.
    std::vector<std::pair<int, int>> points;
    int painters = 0, actions = 0, repaints = 0;

  private:
    std::string b_;
    size_t at_ = 0;
    bool ok_ = true;
    std::vector<std::string> lines_;

    // One element of a page; false at its end.
    bool element(int code) {
        switch (code) {
        case 1: case 2: case 4: case 5: break;
        case 21:
            if (structure) lines_.push_back("G}");
            break;
        case 3: case 6: case 22: skip(3); break;
        case 16: pair(); break;
        case 30: case 31: skip(1); break;
        case 32: {
            const int flags = number() & ~16; // without the has-name bit
            const int size = number();
            const std::string name = text();
            if (fonts) lines_.push_back("F " + std::to_string(flags) + " " + std::to_string(size) + " " + name);
            break;
        }
        case 27: {
            const int kind = byte();
            const std::string name = text();
            if (structure) lines_.push_back("L " + std::to_string(kind) + " " + name);
            break;
        }
        case 20:
            pair(); pair(); skip(8); pair(); pair();
            if (structure) lines_.push_back("G{");
            break;
        case 23: painter(); break;
        case 35: return false;
        default: fail("element " + std::to_string(code)); break;
        }
        return true;
    }
    void fail(const std::string &what) {
        if (ok_) lines_.push_back("ERROR " + what + " at " + std::to_string(at_));
        ok_ = false;
    }
    int peek() const { return at_ < b_.size() ? static_cast<unsigned char>(b_[at_]) : -1; }
    int byte() {
        if (at_ >= b_.size()) {
            fail("end");
            return 0;
        }
        return static_cast<unsigned char>(b_[at_++]);
    }
    void skip(size_t n) {
        for (size_t i = 0; i < n; ++i) byte();
    }
    int32_t number() {
        const int first = byte();
        if (first == 0xFF) return -1;
        if (first < 0x80) return first;
        if (first < 0xC0) return (first & 0x3F) << 8 | byte();
        if (first < 0xE0) {
            int v = (first & 0x1F) << 16;
            v |= byte() << 8;
            return v | byte();
        }
        if (first < 0xF0) {
            int v = (first & 0x0F) << 24;
            v |= byte() << 16;
            v |= byte() << 8;
            return v | byte();
        }
        uint32_t v = 0;
        for (int i = 0; i < 4; ++i) v = v << 8 | static_cast<uint32_t>(byte());
        return static_cast<int32_t>(v);
    }
    std::pair<int, int> pair() {
        const int first = byte();
        if (first >= 0x80) {
            uint32_t v = static_cast<uint32_t>(first) << 16;
            v |= static_cast<uint32_t>(byte()) << 8;
            v |= static_cast<uint32_t>(byte());
            v -= 0x800000u;
            const int hx = byte(), hy = byte();
            int x = static_cast<int>((v >> 11 & 0x7FF) | static_cast<uint32_t>(hx & 0x7F) << 11);
            int y = static_cast<int>((v & 0x7FF) | static_cast<uint32_t>(hy & 0x7F) << 11);
            return {hx & 0x80 ? -x : x, hy & 0x80 ? -y : y};
        }
        if (first >= 0x40) {
            uint32_t v = static_cast<uint32_t>(first) << 24;
            for (int i = 0; i < 3; ++i) v |= static_cast<uint32_t>(byte()) << (16 - 8 * i);
            v &= ~0x40000000u;
            return {static_cast<int>(v >> 15), static_cast<int>(v & 0x7FFF)};
        }
        uint32_t v = static_cast<uint32_t>(first) << 16;
        v |= static_cast<uint32_t>(byte()) << 8;
        v |= static_cast<uint32_t>(byte());
        return {static_cast<int>(v >> 11), static_cast<int>(v & 0x7FF)};
    }
    std::string text() {
        const int n = byte() << 8 | byte();
        std::string s;
        for (int i = 0; i < n && ok_; ++i) s += static_cast<char>(byte());
        return s;
    }
    std::string info() {
        if (byte() != 5) fail("info");
        const int typeByte = byte();
        const int type = typeByte & 0x7F;
        std::string out = std::to_string(type) + ":";
        if (type == 11) {
            char hex[8];
            const int r = byte(), g = byte(), b = byte();
            std::snprintf(hex, sizeof hex, "#%02X%02X%02X", r, g, b);
            out += hex;
        } else if (type == 12) {
            number();
            number();
            text();
        } else {
            out += text();
        }
        if ((typeByte & 0x80) != 0) out += cat("@", std::to_string(number()));
        return out;
    }
    std::string comparison() {
        if (number() != 2) fail("expression");
        const int kind = number();
        if (kind == 2) return cat("(", condition(), ")");
        if (kind != 1) return "()";
        if (number() != 3) fail("comparison");
        const int op = number();
        const std::string a = info();
        const std::string b = info();
        return cat("(", std::to_string(op), " ", a, " ", b, ")");
    }
    std::string condition() {
        if (number() != 3) fail("condition");
        const int logic = number();
        if (logic == 4) return "-";
        if (logic == 0) return comparison();
        if (logic == 3) return cat("L3", comparison());
        const std::string first = comparison();
        return cat("L", std::to_string(logic), first, comparison());
    }
    void action() {
        if (number() != 7) fail("action");
        const int trigger = number();
        const int kind = number();
        std::string line = cat("A k", std::to_string(kind), " t", std::to_string(trigger), " ", info());
        line += cat(" ", info());
        const int params = number();
        for (int i = 0; i < params && ok_; ++i) line += cat(" P", info());
        line += cat(" ", condition());
        lines_.push_back(line);
        ++actions;
    }
    void repaint() {
        if (number() != 11) fail("repaint");
        const int kind = number();
        std::string line = cat("R k", std::to_string(kind), " ", info());
        line += cat(" ", condition());
        lines_.push_back(line);
        ++repaints;
    }
    void painter() {
        if (number() != 5) fail("painter flags");
        const auto xy = pair();
        const auto wh = pair();
        const int type = number();
        const int plc = number();
        lines_.push_back("P " + std::to_string(type) + " " + std::to_string(plc) + " " + std::to_string(xy.first) + "," +
                         std::to_string(xy.second) + " " + std::to_string(wh.first) + "x" + std::to_string(wh.second));
        ++painters;
        if (number() != 8 || number() != 0) fail("body");
        const int nActions = number();
        for (int i = 0; i < nActions && ok_; ++i) {
            if (peek() != 7) fail("action count " + std::to_string(nActions));
            action();
        }
        const int nRepaints = number();
        for (int i = 0; i < nRepaints && ok_; ++i) {
            if (peek() != 11) fail("repaint count " + std::to_string(nRepaints));
            repaint();
        }
        const int keys = number();
        for (int i = 0; i < keys && ok_; ++i) {
            number();
            text();
        }
        if (type == 8 || type == 13) {
            points.clear();
            const int n = number();
            for (int i = 0; i < n && ok_; ++i) points.push_back(pair());
        }
    }
};

} // namespace cdstest
