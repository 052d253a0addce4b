// alrcfg2.xml through the server's streaming XML scanner. Elements are
// recognised by name in the state of the element that holds them: outside
// `alr`, inside `alr` (the list settings), inside `alrs_list` and inside
// one `alarm`. Unknown elements are skipped, the known names inside them
// still count.
#include "server/alarmtrend/ScadaAlr2CfgXmlParser.h"

#include "common/stringcmp.h"
#include "common/uxmlpars.h"
#include "server/alarmtrend/alarmingMgr.h"

#include <cstdint>
#include <cstring>

namespace {

// Turns the alarm configuration into calls on the alarming service while the file is being
// scanned, without building a tree. The entry function puts a reader record on its stack and hands
// it to the scanner, whose callbacks find it again through userData. An opening tag moves the
// state or selects the field awaited, the content callback stores the text there, and the closing
// tag of an alarm passes the collected record on. The list is registered when its element opens,
// so its settings have to stand before the alarms in the file.
enum State { OUTSIDE, IN_ALR, IN_LIST, IN_ALARM };

enum Field {
    F_NONE,
    F_LISTNAME,
    F_PERIOD,
    F_FILES,
    F_SIZE,
    F_TYPE,
    F_COMPARE,
    F_PPO,
    F_ON,
    F_OFF,
    F_TEXT,
    F_GROUP,
    F_GROUP2,
    F_GROUP3,
    F_PRIO,
    F_GROUP4,
    F_GROUP5,
    F_GROUP6,
    F_GROUP7,
    F_GROUP8,
    F_GROUP9,
    F_GROUP10,
};

struct NamedField {
    const char *name;
    Field field;
};

const NamedField kListFields[] = {
    {"alr_listname", F_LISTNAME},
    {"logger_period_ms", F_PERIOD},
    {"evtlogfiles_nr", F_FILES},
    {"evtlogfiles_size_kb", F_SIZE},
};

// An element missing here is ignored inside an alarm. A new group needs an entry here, a Field
// value and a case in groupField.
const NamedField kAlarmFields[] = {
    {"type", F_TYPE},         {"compare_type", F_COMPARE}, {"ppo_name", F_PPO},     {"go_on_value", F_ON},
    {"go_off_value", F_OFF},  {"alarm_text", F_TEXT},      {"group", F_GROUP},      {"group2", F_GROUP2},
    {"group3", F_GROUP3},     {"prio", F_PRIO},            {"group4", F_GROUP4},    {"group5", F_GROUP5},
    {"group6", F_GROUP6},     {"group7", F_GROUP7},        {"group8", F_GROUP8},    {"group9", F_GROUP9},
    {"group10", F_GROUP10},
};

// The reader's own record: the list settings, and the alarm being read.
struct AlrCfg2Reader {
    AlarmingService *service;
    State state;
    // Cleared at each opening and closing tag, so text between elements is not taken for the
    // content of the last one.
    Field field; // the element whose content is awaited
    char listName[256];
    int32_t periodMs;
    int32_t nbrOfFiles;
    int32_t sizeKb;
    int32_t alrType;
    int32_t compareType;
    AlrGroupFields groups;
    char alarmText[256];
    char ppoName[256];
    float goOnValue;
    float goOffValue;
};

AlrCfg2Reader *readerOf(UxmlContext *c) { return static_cast<AlrCfg2Reader *>(c->userData); }

void resetAlarm(AlrCfg2Reader *r) {
    // -1 means that no type was read; such an alarm is not passed on. The other fields start from
    // neutral values, so nothing carries over from the alarm before.
    r->alrType = -1;
    r->compareType = 0;
    r->groups = ALR_noGroups();
    r->alarmText[0] = '\0';
    r->ppoName[0] = '\0';
    r->goOnValue = 0.0f;
    r->goOffValue = 0.0f;
}

void registerList(AlrCfg2Reader *r) {
    // A file without a list name, or with an empty one, gets this default, which then stays in the
    // record.
    if (r->listName[0] == '\0') std::strcpy(r->listName, "ALRLIST0");
    registerAlarmList(r->service, r->listName, r->periodMs, r->nbrOfFiles, r->sizeKb, 0);
}

// The element name of a tag text: it ends at a blank, '/' or '>', so
// attributes and the '/' of an empty element do not count.
bool nameIs(const char *tag, const char *name) {
    size_t n = std::strlen(name);
    if (std::strncmp(tag, name, n) != 0) return false;
    char c = tag[n];
    // The character after the match decides: for the tag "group2" the name "group" fits in its
    // first 5 characters, but the '2' rejects it. Without this check, lookup would return F_GROUP
    // for group2 to group10, as "group" comes earlier in the table.
    return c == '\0' || c == '/' || c == '>' || c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// The table's length is taken from its type, so new rows need no count. The first match wins, and
// an unknown element gives F_NONE, whose content is dropped.
template <size_t N> Field lookup(const NamedField (&table)[N], const char *tag) {
    for (const NamedField &f : table)
        if (nameIs(tag, f.name)) return f.field;
    return F_NONE;
}

// Gives the place in the record for a group or priority number, and null for a field of another
// kind.
int32_t *groupField(AlrCfg2Reader *r, Field f) {
    switch (f) {
    case F_GROUP: return &r->groups.group;
    case F_GROUP2: return &r->groups.group2;
    case F_GROUP3: return &r->groups.group3;
    case F_PRIO: return &r->groups.prio;
    case F_GROUP4: return &r->groups.group4;
    case F_GROUP5: return &r->groups.group5;
    case F_GROUP6: return &r->groups.group6;
    case F_GROUP7: return &r->groups.group7;
    case F_GROUP8: return &r->groups.group8;
    case F_GROUP9: return &r->groups.group9;
    case F_GROUP10: return &r->groups.group10;
    default: return nullptr;
    }
}

// At the end of the file or on a read error fgetc gives EOF, which is negative and so distinct
// from a byte.
int ALR2CFG_getChar(UxmlContext *c) { return std::fgetc(reinterpret_cast<FILE *>(c->callerWords[0])); }

int ALR2CFG_openTag(UxmlContext *c, const char *tag) {
    AlrCfg2Reader *r = readerOf(c);
    r->field = F_NONE;
    switch (r->state) {
    case OUTSIDE:
        if (nameIs(tag, "alr")) r->state = IN_ALR;
        break;
    case IN_ALR:
        if (nameIs(tag, "alrs_list")) {
            r->state = IN_LIST;
            // Happens even when the list holds no alarm, and uses the settings read so far; those
            // not given keep the defaults of ParseScadaAlr2CfgFile.
            registerList(r);
            resetAlarm(r);
        } else {
            r->field = lookup(kListFields, tag);
        }
        break;
    case IN_LIST:
        if (nameIs(tag, "alarm")) {
            r->state = IN_ALARM;
            if (r->listName[0] == '\0') std::strcpy(r->listName, "ALRLIST0");
            // The closing tag leaves the finished alarm in the record, so alrType still tells
            // about the previous one. After an alarm with a type the list is therefore registered
            // again here; before the first alarm alrType is -1 and this is skipped.
            if (r->alrType >= 0) registerList(r);
            resetAlarm(r);
        }
        break;
    case IN_ALARM: r->field = lookup(kAlarmFields, tag); break;
    }
    return 0;
}

int ALR2CFG_closeTag(UxmlContext *c, const char *tag) {
    AlrCfg2Reader *r = readerOf(c);
    r->field = F_NONE;
    // A closing tag counts only in the state its element opened, so a stray "alrs_list" inside an
    // alarm changes nothing.
    if (r->state == IN_ALARM && nameIs(tag, "alarm")) {
        r->state = IN_LIST;
        // Must run before the next resetAlarm, which wipes the record. An alarm with a missing or
        // negative type is left out.
        if (r->alrType >= 0)
            addTypeToDefOverview(r->service, r->alrType, r->compareType, r->ppoName, &r->groups, r->alarmText,
                                 r->goOnValue, r->goOffValue);
    } else if (r->state == IN_LIST && nameIs(tag, "alrs_list")) {
        r->state = IN_ALR;
    } else if (r->state == IN_ALR && nameIs(tag, "alr")) {
        r->state = OUTSIDE;
    }
    return 0;
}

int ALR2CFG_setContent(UxmlContext *c, const char *text) {
    AlrCfg2Reader *r = readerOf(c);
    switch (r->field) {
    case F_NONE: break;
    case F_LISTNAME: safe_strncpy(r->listName, text, sizeof r->listName); break;
    case F_PERIOD: ALR_readInt(text, &r->periodMs, nullptr); break;
    case F_FILES: ALR_readInt(text, &r->nbrOfFiles, nullptr); break;
    case F_SIZE: ALR_readInt(text, &r->sizeKb, nullptr); break;
    case F_TYPE: ALR_readInt(text, &r->alrType, nullptr); break;
    case F_COMPARE: ALR_readInt(text, &r->compareType, nullptr); break;
    case F_PPO: safe_strncpy(r->ppoName, text, sizeof r->ppoName); break;
    case F_TEXT: safe_strncpy(r->alarmText, text, sizeof r->alarmText); break;
    case F_ON: ALR_readReal(text, &r->goOnValue, nullptr); break;
    case F_OFF: ALR_readReal(text, &r->goOffValue, nullptr); break;
    // The fields not named above are the group numbers and the priority, which share one integer
    // path through groupField.
    default: {
        int32_t *g = groupField(r, r->field);
        if (g != nullptr) ALR_readInt(text, g, nullptr);
        break;
    }
    }
    return 0;
}

} // namespace

int ParseScadaAlr2CfgFile(FILE *file, AlarmingService *service) {
    // Answers 0 without reading or registering anything.
    if (file == nullptr || service == nullptr) return 0;
    // The empty braces zero the record, which leaves listName empty and so makes registerList use
    // the default name.
    AlrCfg2Reader reader{};
    reader.service = service;
    reader.state = OUTSIDE;
    reader.field = F_NONE;
    reader.periodMs = 0;
    reader.nbrOfFiles = 0;
    reader.sizeKb = 1;
    resetAlarm(&reader);
    char content[1024];
    UxmlContext ctx;
    UXML_init(&ctx);
    // The scanner passes this word back untyped, and ALR2CFG_getChar turns it into the FILE
    // pointer again. The file is not closed here; that stays with the caller.
    ctx.callerWords[0] = reinterpret_cast<intptr_t>(file);
    ctx.userData = &reader;
    ctx.contentBuffer = content;
    ctx.contentSize = sizeof content;
    ctx.readByte = ALR2CFG_getChar;
    ctx.onOpenTag = ALR2CFG_openTag;
    ctx.onCloseTag = ALR2CFG_closeTag;
    ctx.onContent = ALR2CFG_setContent;
    // reader and content live on this stack frame, so the context is of use only during this call.
    // Alarms reach the service as their elements close, so those before a malformed tag have
    // already been passed on when the scan ends with an error.
    return UXML_parseFile(&ctx);
}
