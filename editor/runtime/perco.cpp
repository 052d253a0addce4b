/*
 * Keeps the texts of twenty numbered containers in a small tagged file between runs. Loading
 * writes the n-th string element through RW_writeSource into the container numbered n, counting
 * from 0; saving reads all twenty back through RW_getSourcePtr, so position alone ties a value to
 * its container. PCO_setModified marks a change, and PCO_entry, called repeatedly, writes the file
 * while the mark stands and clears it once the commit succeeds.
 */
#include "editor/runtime/perco.h"

#include "common/stringcmp.h"
#include "editor/base/logger.h"
#include "editor/base/lvfiles.h"
#include "editor/base/main.h"
#include "editor/runtime/readwrite.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

uint32_t g_PCO_modified;

namespace {

constexpr int kCount = 20;
constexpr int kContainerType = 5;
// Files larger than this are not persistent-container files of ours.
constexpr long kMaxFileSize = 64L << 20;

// Escaping the angle brackets means a value cannot contain a literal "</string>", which the loader
// searches for as the end of an element.
std::string escaped(const char *text) {
    std::string out;
    for (const char *p = text; *p != '\0'; ++p) {
        switch (*p) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        default: out += *p;
        }
    }
    return out;
}

// Exactly "&amp;", "&lt;" and "&gt;" are decoded; anything else stays.
std::string decoded(const char *begin, const char *end) {
    std::string out;
    for (const char *p = begin; p < end;) {
        const size_t left = static_cast<size_t>(end - p);
        // Each match is consumed in a single pass and its result is not looked at again:
        // "&amp;lt;" becomes "&" followed by the plain characters "lt;", so a value that held the
        // text "&lt;" comes back unchanged.
        if (left >= 5 && std::strncmp(p, "&amp;", 5) == 0) {
            out += '&';
            p += 5;
        } else if (left >= 4 && std::strncmp(p, "&lt;", 4) == 0) {
            out += '<';
            p += 4;
        } else if (left >= 4 && std::strncmp(p, "&gt;", 4) == 0) {
            out += '>';
            p += 4;
        } else {
            out += *p++;
        }
    }
    return out;
}

std::string fileText() {
    std::string text = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<PevrixCo>\n";
    char line[128];
    std::snprintf(line, sizeof line, "<!--Persistent Containers \"%sn\" with n:[0..%d] -->\n", "LV_PERCO_", kCount - 1);
    text += line;
    std::snprintf(line, sizeof line, "<size>%d</size>\n", kCount);
    text += line;
    text += "<Values>\n";
    for (int i = 0; i < kCount; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "LV_PERCO_%d", i);
        const char *value = RW_getSourcePtr(name, kContainerType);
        // A container without a value still writes an empty element, because leaving it out would
        // move every later value down by one number.
        text += "<string>" + escaped(value != nullptr ? value : "") + "</string>\n";
    }
    text += "</Values>\n</PevrixCo>\n";
    return text;
}

} // namespace

void PCO_setModified(void) {
    if (Pevrix.vmRunState > 1) g_PCO_modified = 1;
}

void PCO_loadPersistentCO(void) {
    if (Pevrix.perco_file[0] == '\0') return;
    FILE *file = APP_FOPEN(Pevrix.perco_file, "rb");
    if (file == nullptr) return;
    const long size = LV_getFileSize(file);
    // An empty file counts as no file, and the upper limit is checked before that much memory is
    // allocated.
    if (size <= 0 || size > kMaxFileSize) {
        std::fclose(file);
        return;
    }
    std::string text(static_cast<size_t>(size), '\0');
    const size_t got = std::fread(text.data(), 1, text.size(), file);
    std::fclose(file);
    text.resize(got);
    // A NUL ends the text as the file's reader sees it.
    text.resize(std::strlen(text.c_str()));
    if (Pevrix.debug_level > 1) log_append(0, "Load LV_PERCO file %s\n", Pevrix.perco_file);
    const char *all = text.c_str();
    // The size element is not consulted; the string elements found after this tag decide how many
    // values are loaded.
    const char *position = std::strstr(all, "<Values>");
    if (position == nullptr) {
        err_append(0, "PCO_loadPersistentCO() failed,\n <Values> tag not found !\n", nullptr);
        log_append(0, "%s\n", all);
        return;
    }
    for (int i = 0; i < INT32_MAX; ++i) {
        const char *open = std::strstr(position, "<string>");
        if (open == nullptr) break;
        const char *close = std::strstr(open + 8, "</string>");
        if (close == nullptr) break;
        // An empty element writes nothing but still uses up its number: after
        // "<string></string><string>a</string>" the text "a" lands in LV_PERCO_1.
        if (close > open + 8) {
            const std::string value = decoded(open + 8, close);
            char name[32];
            std::snprintf(name, sizeof name, "LV_PERCO_%d", i);
            RW_writeSource(value.c_str(), name, kContainerType);
        }
        position = close + 9;
    }
}

void PCO_composeFile(char *buffer, int size) {
    if (buffer == nullptr || size < 1) return;
    safe_strncpy(buffer, fileText().c_str(), size);
}

void PCO_entry(void) {
    if (g_PCO_modified == 0 || Pevrix.perco_file[0] == '\0') return;
    char path[260];
    if (APP_composePath(path, Pevrix.perco_file) == 0) return;
    FILE *file = LV_openReplacementPath(path);
    if (file == nullptr) return;
    if (Pevrix.debug_level > 1) log_append(0, "Save LV_PERCO file %s\n", Pevrix.perco_file);
    const std::string text = fileText();
    // The old file is replaced only by the commit below, so a short write is dropped here and the
    // mark stays set.
    if (std::fwrite(text.data(), 1, text.size(), file) != text.size()) {
        LV_abandonReplacementPath(file, path);
        return;
    }
    // A failed save keeps the mark: the next cycle tries again.
    if (LV_commitReplacementPath(file, path) != 0) g_PCO_modified = 0;
}
