// trdCfg2.xml through the server's streaming XML scanner. The scanner keeps
// no element stack, so the reader keeps a state: outside `trd`, inside it,
// inside one of its sections, inside `trds_list` and inside one `trend`.
// An element counts only in the state of its parent; the end tag of a
// section returns to the parent's state. The two driver sections are
// skipped whole, so their `trdlist_name` and the like never count.
#include "server/alarmtrend/ScadaTrd2CfgXmlParser.h"

#include "common/uxmlpars.h"
#include "server/alarmtrend/alarmingMgr.h"
#include "server/alarmtrend/trendingMgr.h"

#include <cstdint>
#include <cstring>

namespace {

// Three scanner callbacks move between these states. Two of the moves have an effect outside the
// record: entering IN_LIST registers the list settings, and leaving IN_TREND registers one trend.
// DONE is never left, so a second `trd` element in the document changes nothing. IN_SKIPPED serves
// both driver sections, and skippedSection tells which end tag leads back to IN_TRD.
enum State { OUTSIDE, IN_TRD, IN_ARCHIVE, IN_START_STOP, IN_SKIPPED, IN_LIST, IN_TREND, DONE };

enum Field {
    F_NONE,
    F_LISTNAME,
    F_PERIOD,
    F_SIZE,
    F_MODE,
    F_TRIGGER_PPO,
    F_ARCHIVE_PERIOD,
    F_ARCHIVE_NAME,
    F_ARCHIVE_SIZE,
    F_START_STOP_PPO,
    F_STOP_DELAY,
    F_NO,
    F_AKS,
    F_BUFFER_TYPE,
    F_FILES,
    F_TRIGGER_TYPE,
    F_TRIGGER_VALUE,
    F_PPO,
    F_FORMAT,
    F_UNIT,
    F_SCALE_FACTOR,
    F_SCALE_OFFSET,
    F_MIN,
    F_MAX,
    F_COLOR,
};

struct NamedField {
    const char *name;
    Field field;
};

// `version` and `descriptor` map to F_NONE, the same answer an unknown name gets, so their content
// is dropped.
const NamedField kListFields[] = {
    {"version", F_NONE},
    {"descriptor", F_NONE},
    {"trd_listname", F_LISTNAME},
    {"logger_period_ms", F_PERIOD},
    {"evtlogfiles_size_kb", F_SIZE},
    {"logger_mode", F_MODE},
    {"logger_trigger_ppo_name", F_TRIGGER_PPO},
};
const NamedField kArchiveFields[] = {
    {"periodStr", F_ARCHIVE_PERIOD},
    {"fixe_file_name", F_ARCHIVE_NAME},
    {"file_max_size_kb", F_ARCHIVE_SIZE},
};
const NamedField kStartStopFields[] = {
    {"trigger_ppo_name", F_START_STOP_PPO},
    {"stop_delay_s", F_STOP_DELAY},
};
const NamedField kTrendFields[] = {
    {"no", F_NO},
    {"AKS_text", F_AKS},
    {"buffer_type", F_BUFFER_TYPE},
    {"nbr_logfiles", F_FILES},
    {"trigger_type", F_TRIGGER_TYPE},
    {"trigger_value", F_TRIGGER_VALUE},
    {"ppo_name", F_PPO},
    {"ppo_format", F_FORMAT},
    {"ppo_unit", F_UNIT},
    {"ppo_scale_factor", F_SCALE_FACTOR},
    {"ppo_scale_offset", F_SCALE_OFFSET},
    {"trd_min", F_MIN},
    {"trd_max", F_MAX},
    {"trd_color", F_COLOR},
};

// The parse record of one read: the list-wide values read so far and the
// trend being read.
struct TrdCfg2ParseRecord {
    TrendingService *service;
    char langFile1[255]; // never filled
    char langFile2[255];
    // The texts of this record have fixed sizes, and copyText cuts longer content to the size less
    // one.
    char trdListName[256];
    int32_t periodMs;
    int32_t sizeKb;
    // Set to 1 before the scan and not read from the file; it is passed on to
    // registerTrendListName as it is.
    int32_t spare;
    int32_t loggerMode;
    char triggerPPOName[256];
    char archivePeriod[24];
    char archiveFixedName[256];
    int32_t archiveSizeKb;
    char startStopPPOName[256];
    int32_t stopDelayS;
    int32_t trendNr; // -1: not given
    int32_t bufferType;
    int32_t triggerType;
    float triggerValue;
    int32_t nbrLogFiles;
    char ppoName[256];
    char aksText[64];
    char format[24];
    char unit[24];
    float scaleFactor;
    float scaleOffset;
    float min;
    float max;
    uint32_t color;
    // The reader's own state.
    State state;
    const char *skippedSection; // the section IN_SKIPPED waits to end
    Field field;                // the element whose content is awaited
};

// The cast holds because ParseScadaTrd2CfgFile puts its own record into userData before the scan
// starts.
TrdCfg2ParseRecord *recordOf(UxmlContext *c) { return static_cast<TrdCfg2ParseRecord *>(c->userData); }

// The size must be at least 1, since size - 1 would wrap around for 0; the callers pass the sizeof
// of an array. A unit of 30 characters keeps its first 23 in the 24 bytes of `unit`.
void copyText(char *destination, size_t size, const char *source) {
    size_t n = strnlen(source, size - 1);
    std::memcpy(destination, source, n);
    destination[n] = '\0';
}

// Runs at the start of the list and of each trend, so an element that one trend leaves out takes
// these defaults and not the value of the trend before it. The defaults scale by 1 with offset 0
// and span 0 to 100.
void resetTrend(TrdCfg2ParseRecord *r) {
    r->trendNr = -1;
    r->bufferType = 0;
    r->triggerType = 0;
    r->triggerValue = 0.0f;
    r->nbrLogFiles = 0;
    r->ppoName[0] = '\0';
    r->aksText[0] = '\0';
    r->format[0] = '\0';
    r->unit[0] = '\0';
    r->scaleFactor = 1.0f;
    r->scaleOffset = 0.0f;
    r->min = 0.0f;
    r->max = 100.0f;
    r->color = 0;
}

// The element name of a tag text ends at a blank, '/' or '>', so attributes
// and the '/' of an empty element do not count.
bool nameIs(const char *tag, const char *name) {
    // A matching prefix is not enough: `trd_archive` and `trds_list` both begin with `trd`, and
    // only the character behind the name tells them apart. Reading tag[n] stays inside the text,
    // because n characters matched before it.
    size_t n = std::strlen(name);
    if (std::strncmp(tag, name, n) != 0) return false;
    char c = tag[n];
    return c == '\0' || c == '/' || c == '>' || c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// An unknown name and a name mapped to F_NONE look alike to the caller; both mean that the content
// is ignored.
template <size_t N> Field lookup(const NamedField (&table)[N], const char *tag) {
    for (const NamedField &f : table)
        if (nameIs(tag, f.name)) return f.field;
    return F_NONE;
}

void openInTrd(TrdCfg2ParseRecord *r, const char *tag) {
    // A section clears its own values on entry, so a section that occurs twice replaces the first
    // one as a whole instead of mixing the values of both.
    if (nameIs(tag, "trd_archive")) {
        r->state = IN_ARCHIVE;
        r->archivePeriod[0] = '\0';
        r->archiveFixedName[0] = '\0';
        r->archiveSizeKb = 0;
    } else if (nameIs(tag, "trd_start_stop")) {
        r->state = IN_START_STOP;
        r->startStopPPOName[0] = '\0';
        r->stopDelayS = 0;
    } else if (nameIs(tag, "extern_trdslist_harvest")) {
        r->state = IN_SKIPPED;
        r->skippedSection = "extern_trdslist_harvest";
    } else if (nameIs(tag, "extern_trdslist_mergecfg")) {
        r->state = IN_SKIPPED;
        r->skippedSection = "extern_trdslist_mergecfg";
    } else if (nameIs(tag, "trds_list")) {
        // The list is registered here, before its trends, with the values read so far. Settings
        // that stand behind `trds_list` in the document do not reach this registration.
        r->state = IN_LIST;
        resetTrend(r);
        // A missing or empty `trd_listname` gets this name, so the registration below does not see
        // an empty one.
        if (r->trdListName[0] == '\0') copyText(r->trdListName, sizeof r->trdListName, "TRDLIST0");
        registerTrendListName(r->service, r->trdListName, r->periodMs, r->sizeKb, r->spare, r->loggerMode,
                              r->triggerPPOName, r->archivePeriod, r->archiveFixedName, r->archiveSizeKb,
                              r->startStopPPOName, r->stopDelayS);
    } else {
        r->field = lookup(kListFields, tag);
    }
}

// The FILE pointer travels as an integer in callerWords[0]; EOF from fgetc is handed on unchanged.
int TRD2CFG_getChar(UxmlContext *c) { return std::fgetc(reinterpret_cast<FILE *>(c->callerWords[0])); }

int TRD2CFG_openTag(UxmlContext *c, const char *tag) {
    TrdCfg2ParseRecord *r = recordOf(c);
    // Each open tag drops the awaited field first, so text behind a nested or unknown element is
    // not taken for the content of the element before it.
    r->field = F_NONE;
    switch (r->state) {
    case OUTSIDE:
        if (nameIs(tag, "trd")) r->state = IN_TRD;
        break;
    case IN_TRD: openInTrd(r, tag); break;
    case IN_ARCHIVE: r->field = lookup(kArchiveFields, tag); break;
    case IN_START_STOP: r->field = lookup(kStartStopFields, tag); break;
    case IN_LIST:
        if (nameIs(tag, "trend")) {
            r->state = IN_TREND;
            resetTrend(r);
        }
        break;
    case IN_TREND: r->field = lookup(kTrendFields, tag); break;
    case IN_SKIPPED:
    case DONE: break;
    }
    return 0;
}

int TRD2CFG_closeTag(UxmlContext *c, const char *tag) {
    TrdCfg2ParseRecord *r = recordOf(c);
    // With the field cleared, the line breaks and blanks between two elements go nowhere.
    r->field = F_NONE;
    switch (r->state) {
    case IN_TREND:
        if (nameIs(tag, "trend")) {
            r->state = IN_LIST;
            // A trend without a `no` element, or with one that does not convert, still holds -1
            // and is dropped without a message.
            if (r->trendNr >= 0)
                registerTrend(r->service, r->ppoName, r->bufferType, r->triggerType, r->nbrLogFiles, r->trendNr,
                              r->aksText, r->format, r->unit, r->color, r->triggerValue, r->scaleFactor,
                              r->scaleOffset, r->min, r->max);
        }
        break;
    case IN_LIST:
        if (nameIs(tag, "trds_list")) r->state = IN_TRD;
        break;
    case IN_ARCHIVE:
        if (nameIs(tag, "trd_archive")) r->state = IN_TRD;
        break;
    case IN_START_STOP:
        if (nameIs(tag, "trd_start_stop")) r->state = IN_TRD;
        break;
    case IN_SKIPPED:
        if (nameIs(tag, r->skippedSection)) r->state = IN_TRD;
        break;
    case IN_TRD:
        if (nameIs(tag, "trd")) r->state = DONE;
        break;
    case OUTSIDE:
    case DONE: break;
    }
    return 0;
}

int TRD2CFG_setContent(UxmlContext *c, const char *text) {
    TrdCfg2ParseRecord *r = recordOf(c);
    // The content belongs to the element of the last open tag. ALR_readInt and ALR_readReal leave
    // their target as it was when the text does not convert, so a malformed number keeps the
    // default or the earlier value.
    switch (r->field) {
    case F_NONE: break;
    case F_LISTNAME: copyText(r->trdListName, sizeof r->trdListName, text); break;
    case F_PERIOD: ALR_readInt(text, &r->periodMs, nullptr); break;
    case F_SIZE: ALR_readInt(text, &r->sizeKb, nullptr); break;
    case F_MODE: ALR_readInt(text, &r->loggerMode, nullptr); break;
    case F_TRIGGER_PPO: copyText(r->triggerPPOName, sizeof r->triggerPPOName, text); break;
    case F_ARCHIVE_PERIOD: copyText(r->archivePeriod, sizeof r->archivePeriod, text); break;
    case F_ARCHIVE_NAME: copyText(r->archiveFixedName, sizeof r->archiveFixedName, text); break;
    case F_ARCHIVE_SIZE: ALR_readInt(text, &r->archiveSizeKb, nullptr); break;
    case F_START_STOP_PPO: copyText(r->startStopPPOName, sizeof r->startStopPPOName, text); break;
    case F_STOP_DELAY: ALR_readInt(text, &r->stopDelayS, nullptr); break;
    case F_NO: ALR_readInt(text, &r->trendNr, nullptr); break;
    case F_AKS: copyText(r->aksText, sizeof r->aksText, text); break;
    case F_BUFFER_TYPE: ALR_readInt(text, &r->bufferType, nullptr); break;
    case F_FILES: ALR_readInt(text, &r->nbrLogFiles, nullptr); break;
    case F_TRIGGER_TYPE: ALR_readInt(text, &r->triggerType, nullptr); break;
    case F_TRIGGER_VALUE: ALR_readReal(text, &r->triggerValue, nullptr); break;
    case F_PPO: copyText(r->ppoName, sizeof r->ppoName, text); break;
    case F_FORMAT: copyText(r->format, sizeof r->format, text); break;
    case F_UNIT: copyText(r->unit, sizeof r->unit, text); break;
    case F_SCALE_FACTOR: ALR_readReal(text, &r->scaleFactor, nullptr); break;
    case F_SCALE_OFFSET: ALR_readReal(text, &r->scaleOffset, nullptr); break;
    case F_MIN: ALR_readReal(text, &r->min, nullptr); break;
    case F_MAX: ALR_readReal(text, &r->max, nullptr); break;
    case F_COLOR: TR_readULong(text, &r->color); break;
    }
    return 0;
}

} // namespace

int ParseScadaTrd2CfgFile(FILE *file, TrendingService *service) {
    // The caller keeps ownership of the file and closes it.
    if (file == nullptr || service == nullptr) return 0;
    // Value initialisation empties the texts, and openInTrd relies on that when it tests for a
    // missing list name.
    TrdCfg2ParseRecord record{};
    record.service = service;
    record.periodMs = 0;
    // Values that apply when the document leaves out the matching element.
    record.sizeKb = 1;
    record.spare = 1;
    record.loggerMode = 0;
    record.state = OUTSIDE;
    record.skippedSection = "";
    record.field = F_NONE;
    resetTrend(&record);
    // Content buffer, context and record live on this stack frame, so they are valid for the scan
    // alone.
    char content[1024];
    UxmlContext ctx;
    UXML_init(&ctx);
    ctx.callerWords[0] = reinterpret_cast<intptr_t>(file);
    ctx.userData = &record;
    ctx.contentBuffer = content;
    ctx.contentSize = sizeof content;
    ctx.readByte = TRD2CFG_getChar;
    ctx.onOpenTag = TRD2CFG_openTag;
    ctx.onCloseTag = TRD2CFG_closeTag;
    ctx.onContent = TRD2CFG_setContent;
    // Registration happens during the scan: after an error, the list and the trends that were
    // completed before it stay registered.
    return UXML_parseFile(&ctx);
}
