#include "editor/webeditor/webeditorprjlistparser.h"

#include "common/services.h"
#include "editor/base/lvfiles.h"
#include "editor/base/lvsystem.h"
#include "editor/base/main.h"
#include "editor/webeditor/webeditor_dataserv.h"

#include <cstring>
#include <string>

namespace {

constexpr char kGenerator[] = "TravenixDORer_OvuDerari";

void put(PrjFileWriter *writer, const char *text) {
    if (writer->written && std::fputs(text, writer->file) < 0) writer->written = false;
}

void putTabs(PrjFileWriter *writer, int tabs) {
    for (int i = 0; i < tabs; ++i) put(writer, "\t");
}

void putEscaped(PrjFileWriter *writer, const char *text) {
    char piece[2] = {0, 0};
    for (const char *p = text; *p != '\0'; ++p) {
        switch (*p) {
        case '&': put(writer, "&amp;"); break;
        case '<': put(writer, "&lt;"); break;
        case '>': put(writer, "&gt;"); break;
        default:
            piece[0] = *p;
            put(writer, piece);
        }
    }
}

} // namespace

bool PRJ_open(PrjFileWriter *writer, const char *path, const char *caller) {
    writer->file = nullptr;
    writer->written = false;
    const int n = isAbsoltuePath(path) != 0 ? std::snprintf(writer->path, sizeof writer->path, "%s", path)
                                            : std::snprintf(writer->path, sizeof writer->path, "%s%s", AppPath, path);
    if (n < 0 || static_cast<size_t>(n) >= sizeof writer->path) return false;
    writer->file = LV_openReplacementPath(writer->path);
    if (writer->file == nullptr) return false;
    writer->written = true;
    if (Pevrix.debug_level > 1) {
        log_append(0, (std::string(caller) + " [%s]\n").c_str(), writer->path);
        log_flushFile();
    }
    return true;
}

void PRJ_putHead(PrjFileWriter *writer, const char *title) {
    char date[SYS_TIME_TEXT_SIZE];
    getSystemDateAndTimeAsString(date);
    char line[256];
    std::snprintf(line, sizeof line, "<!-- %s GENERATED from %s on %s -->\n", title, kGenerator, date);
    put(writer, "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\" ?>\n");
    put(writer, line);
}

void PRJ_putOpen(PrjFileWriter *writer, int tabs, const char *name) {
    putTabs(writer, tabs);
    put(writer, "<");
    put(writer, name);
    put(writer, ">\n");
}

void PRJ_putClose(PrjFileWriter *writer, int tabs, const char *name) {
    putTabs(writer, tabs);
    put(writer, "</");
    put(writer, name);
    put(writer, ">\n");
}

void PRJ_putValue(PrjFileWriter *writer, int tabs, const char *name, const char *text) {
    putTabs(writer, tabs);
    put(writer, "<");
    put(writer, name);
    put(writer, ">");
    putEscaped(writer, text);
    put(writer, "</");
    put(writer, name);
    put(writer, ">\n");
}

void PRJ_putInt(PrjFileWriter *writer, int tabs, const char *name, int value) {
    char text[16];
    std::snprintf(text, sizeof text, "%i", value);
    PRJ_putValue(writer, tabs, name, text);
}

bool PRJ_commit(PrjFileWriter *writer) {
    if (!writer->written) {
        LV_abandonReplacementPath(writer->file, writer->path);
        writer->file = nullptr;
        return false;
    }
    const bool placed = LV_commitReplacementPath(writer->file, writer->path) != 0;
    writer->file = nullptr;
    return placed;
}

int writeWebEditorPrjListFile(const char *path) {
    if (path == nullptr || path[0] == '\0') {
        err_append(0, "writeWebEditorPrjListFile Error fileToWritePath is NULL! \n", nullptr);
        return 0;
    }
    PrjFileWriter writer;
    if (!PRJ_open(&writer, path, "writeWebEditorPrjListFile")) {
        err_append(0, "writeWebEditorPrjListFile Error can't open file! \n", nullptr);
        return 0;
    }
    PRJ_putHead(&writer, "WEB Editor Projects list file");
    PRJ_putOpen(&writer, 0, "WEBEDITOR_PRJLISTCFG");
    PRJ_putOpen(&writer, 1, "webeditorprjs");
    PRJ_putInt(&writer, 2, "version", 1);
    PRJ_putOpen(&writer, 2, "prjlist");
    for (int i = 0; i < numberOfProjects && i < WEBEDITOR_MAX_PROJECTS; ++i) {
        const WebEditorPrjEntry &project = webEditorPrjList[i];
        char name[sizeof project.name];
        char descriptor[sizeof project.descriptor];
        std::snprintf(name, sizeof name, "%.*s", static_cast<int>(sizeof name - 1), project.name);
        std::snprintf(descriptor, sizeof descriptor, "%.*s", static_cast<int>(sizeof descriptor - 1),
                      project.descriptor);
        PRJ_putOpen(&writer, 2, "prj");
        PRJ_putValue(&writer, 3, "name", name);
        PRJ_putValue(&writer, 3, "descriptor", descriptor);
        PRJ_putClose(&writer, 2, "prj");
    }
    PRJ_putClose(&writer, 2, "prjlist");
    PRJ_putClose(&writer, 1, "webeditorprjs");
    PRJ_putClose(&writer, 0, "WEBEDITOR_PRJLISTCFG");
    if (!PRJ_commit(&writer)) {
        err_append(0, "writeWebEditorPrjListFile Error can't write file! \n", nullptr);
        return 0;
    }
    return 1;
}
