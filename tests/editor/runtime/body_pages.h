// Painter bodies built byte by byte in the layout of each page version, and
// the "BodyP" painter that reads one the way every painter kind does: the
// object from the page's defaults with the common painter part held inline,
// deleted again when the body fails. For the tests of conditions, lists and
// the common painter part, the reader's fuzz target and its benchmark.
#pragma once

#include "editor/graphics/mpainter.h"
#include "editor/runtime/object.h"
#include "editor/runtime/paintif.h"
#include "editor/runtime/vad_pages.h"

#include <cstdint>
#include <string>
#include <vector>

namespace bodytest {

struct BodyObject {
    VadObject header;
    MPainter painter;
};

inline void bodyPainterLoader(int handle, VadDefaults *defaults) {
    int16_t index = -1;
    auto *object = static_cast<BodyObject *>(static_cast<void *>(OB_LoadObj(sizeof(BodyObject), &index)));
    if (object == nullptr) return;
    copyProperies(&object->header, defaults);
    if (MP_loadMPainter(handle, &object->header, &object->painter) != 0) {
        OB_Delete_Object(index);
        return;
    }
    MPainter &p = object->painter;
    p.x = object->header.x;
    p.y = object->header.y;
    p.width = object->header.width;
    p.height = object->header.height;
    object->header.notify = OB_SquareNotify;
}

// Pages before version 105 name painters by a painter type (104) or a short
// class name; "XMoireP" (type 12) has no loader of its own.
inline void registerBodyPainter() {
    PA_registerPainterLoader("BodyP", bodyPainterLoader);
    PA_registerPainterLoader("XMoireP", bodyPainterLoader);
}

inline BodyObject *bodyAt(int16_t index) { return reinterpret_cast<BodyObject *>(OB_Get_Pointer(index)); }

// Bytes in the page's encodings, without a version in front.
class Bytes {
  public:
    Bytes &byte(int b) { return add(page().byte(b)); }
    Bytes &mb(int32_t v) { return add(page().mb(v)); }
    Bytes &utf(const std::string &t) { return add(page().utf(t)); }
    Bytes &shortString(const std::string &t) { return add(page().shortString(t)); }
    Bytes &javaInt(int32_t v) {
        const auto u = static_cast<uint32_t>(v);
        return byte(static_cast<int>(u >> 24)).byte(static_cast<int>(u >> 16 & 0xFF)).byte(static_cast<int>(u >> 8 & 0xFF))
            .byte(static_cast<int>(u & 0xFF));
    }
    Bytes &raw(const std::string &b) {
        bytes_ += b;
        return *this;
    }
    operator const std::string &() const { return bytes_; }
    const std::string &str() const { return bytes_; }

  private:
    static vadtest::Page page() { return vadtest::Page(0); }
    Bytes &add(const vadtest::Page &p) { return raw(p.bytes().substr(1)); }
    std::string bytes_;
};

constexpr int kNoIndex = -1;

// A font record of the version (12-point "Arial").
inline std::string font(int version) {
    if (version < 105) return Bytes().shortString("Arial").byte(0).byte(12);
    return Bytes().mb(0).mb(12).shortString("Arial");
}

// A value of an info record or operand: colour, font or text.
inline std::string value(int version, int type, const std::string &text) {
    if (type == 11) return Bytes().byte(1).byte(2).byte(3);
    if (type == 12) return font(version);
    return Bytes().utf(text);
}

inline std::string indexOf(int version, int index) {
    if (index < 0) return "";
    return version == 104 ? Bytes().javaInt(index).str() : Bytes().mb(index).str();
}

// An info record (parameters, and sources from version 100).
inline std::string info(int version, int type, const std::string &text, int index = kNoIndex) {
    if (version == 99) return Bytes().mb(0).utf(text).byte(type);
    return Bytes().mb(0).byte(type | (index >= 0 ? 0x80 : 0)).raw(value(version, type, text)).raw(indexOf(version, index));
}

// An action's or repaint's source (version 99 has its own form).
inline std::string source(int version, int type, const std::string &text, int index = kNoIndex) {
    if (version == 99) return Bytes().byte(0).utf(text).byte(type);
    return info(version, type, text, index);
}

inline std::string operand(int version, int type, const std::string &text, int index = kNoIndex) {
    if (version == 99) return Bytes().byte(0).utf(text).byte(type);
    return Bytes().mb(0).byte(type | (index >= 0 ? 0x80 : 0)).raw(value(version, type, text)).raw(indexOf(version, index));
}

// A comparison record: operator over two operands.
inline std::string comparison(int version, int op, int type1, const std::string &a, int type2, const std::string &b) {
    return Bytes().mb(0).mb(op).raw(operand(version, type1, a)).raw(operand(version, type2, b));
}

// A logic condition of the flag word over the expressions given.
inline std::string logic(int op, const std::vector<std::string> &expressions, int flags = 3) {
    Bytes b;
    b.mb(flags).mb(op);
    for (const auto &e : expressions) b.raw(e);
    return b;
}
inline std::string expression(int kind, const std::string &payload = "") { return Bytes().mb(0).mb(kind).raw(payload); }

// An action: flag word (0 no condition, 1 comparison, else logic) and the
// condition's bytes after the parameters.
inline std::string action(int version, int flags, int trigger, int kind, const std::string &destination,
                          const std::string &src, const std::vector<std::string> &params = {},
                          const std::string &condition = "") {
    Bytes b;
    b.mb(flags).mb(trigger).mb(kind).raw(destination).raw(src);
    if (version < 105)
        b.byte(0).byte(static_cast<int>(params.size()));
    else
        b.mb(static_cast<int32_t>(params.size()));
    for (const auto &p : params) b.raw(p);
    return b.raw(condition);
}

inline std::string repaint(int version, int flags, int kind, const std::string &src, const std::string &condition = "") {
    (void)version;
    return Bytes().mb(flags).mb(kind).raw(src).raw(condition);
}

inline std::string fkey(const std::string &name) { return Bytes().mb(0).utf(name); }

// A painter body of the flag word with its three lists.
inline std::string body(int version, int flags, const std::vector<std::string> &actions,
                        const std::vector<std::string> &repaints = {}, const std::vector<std::string> &fkeys = {},
                        const std::string &extras = "") {
    Bytes b;
    b.mb(flags);
    if (version < 104) b.utf("skipped");
    if (version < 105)
        b.javaInt(0x01020304);
    else
        b.mb(7);
    if (version > 104 && (flags & 0x40) != 0) b.raw(extras);
    for (const auto *list : {&actions, &repaints, &fkeys}) {
        if (flags <= 4) b.byte(0xEE);
        if (version < 105)
            b.byte(static_cast<int>(list->size()));
        else
            b.mb(static_cast<int32_t>(list->size()));
        for (const auto &r : *list) b.raw(r);
    }
    return b;
}

// The painter element of "BodyP" (type 12 in version 104) at 10, 20 of
// 30 x 40 and its body, after the code byte.
inline std::string element(int version, const std::string &bodyBytes) {
    vadtest::Page p(0);
    if (version >= 105)
        p.mb(0x09).pair(10, 20).pair(30, 40).utf("BodyP");
    else if (version == 104)
        p.pair(10, 20).pair(30, 40).byte(0).mb(12).mb(1);
    else if (version >= 100)
        p.pair(10, 20).pair(30, 40).shortString("BodyP").shortString("").mb(1);
    else
        p.pair(10, 20).pair(30, 40).shortString("BodyP").shortString("");
    std::string out = p.bytes().substr(1);
    if (version < 105) out += Bytes().javaInt(0).str();
    return out + bodyBytes;
}

// A whole page of the version holding one "BodyP" painter per body.
inline std::string page(int version, const std::vector<std::string> &bodies) {
    vadtest::Page p(version);
    for (const auto &b : bodies) p.byte(23).raw(element(version, b));
    if (version >= 105) p.end();
    return p.bytes();
}

} // namespace bodytest
