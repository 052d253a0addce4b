/*
 * Writes the current project configuration as XML and reads such XML back into a record. Writing
 * walks currentWebEditorPrjCfg and hands its values to the PRJ_ functions of the project list
 * parser, which take care of escaping and of replacing the target file. Reading runs the shared
 * scanner with three callbacks around one CfgReader: an opening tag moves its state inward,
 * content is stored according to that state, and the matching closing tag moves it back out. A tag
 * the current state does not expect leaves the state as it was.
 */
#include "editor/webeditor/webeditorprjcfgparser.h"

#include "common/services.h"
#include "editor/webeditor/webeditor_dataserv.h"
#include "editor/webeditor/webeditorprjlistparser.h"

#include "common/stringcmp.h"

#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <string>

namespace {

// A text field of the record, terminated whatever it holds.
template <size_t N> void putText(PrjFileWriter *writer, int tabs, const char *name, const char (&field)[N]) {
    char text[N];
    // The precision stops the read at N - 1 bytes, so a field filled to its last byte without a
    // zero is not read past its end.
    std::snprintf(text, sizeof text, "%.*s", static_cast<int>(N - 1), field);
    PRJ_putValue(writer, tabs, name, text);
}

// Clamps a stored count so that a damaged record cannot drive a loop past its array: with most 10,
// -3 gives 0 and 12 gives 10.
int bounded(int count, int most) { return count < 0 ? 0 : count > most ? most : count; }

// The record's fileName is not written here. On reading, the scadacfg element itself makes cfgOpen
// set a fixed name, and a non-empty name is what makes the next write emit this block again.
void putScada(PrjFileWriter *writer, const WebEditorScadaCfg &scada) {
    PRJ_putOpen(writer, 2, "scadacfg");
    PRJ_putInt(writer, 3, "version", scada.version);
    PRJ_putInt(writer, 3, "logger_period_10ms", scada.logger_period_10ms);
    PRJ_putOpen(writer, 3, "drivers_list");
    for (int d = 0; d < bounded(scada.nrOfDrivers, SCADA_MAX_NR_OF_DRV); ++d) {
        const WebEditorDriverCfg &driver = scada.drivers[d];
        PRJ_putOpen(writer, 4, "driver");
        PRJ_putInt(writer, 5, "version", driver.version);
        putText(writer, 5, "name", driver.name);
        PRJ_putInt(writer, 5, "type", driver.type);
        PRJ_putOpen(writer, 5, "paramslist");
        for (int p = 0; p < bounded(driver.nrOfParams, MAX_NR_OF_DRVPARAM); ++p) {
            PRJ_putOpen(writer, 6, "param");
            // Informational for the reader: cfgContent stores nothing for an index, so the order
            // of the param elements alone decides their slots.
            PRJ_putInt(writer, 6, "index", p);
            putText(writer, 6, "value", driver.params[p]);
            PRJ_putClose(writer, 6, "param");
        }
        PRJ_putClose(writer, 5, "paramslist");
        PRJ_putClose(writer, 4, "driver");
    }
    PRJ_putClose(writer, 3, "drivers_list");
    PRJ_putClose(writer, 2, "scadacfg");
}

// --- The reader ------------------------------------------------------------------------------
enum class CfgState {
    // Holds before the project element and again after it closes, so the enclosing
    // WEBEDITOR_PRJCFG element is simply passed over.
    Start,
    Project,
    Field, // one of the project's own fields: `field` names it
    Files,
    File,
    FileName,
    Scada,
    ScadaField,
    Drivers,
    Driver,
    DriverField,
    Params,
    Param,
    ParamIndex,
    ParamValue,
};

// The state the three callbacks share during one parse. The record belongs to the caller and is
// filled in place, so whatever was read before an error stays in it.
struct CfgReader {
    CfgState state;
    WebEditorPrjCfg *cfg;
    std::string field; // the element of a field state
    // A page's name, kept from the content of its name element until the file element closes.
    char text[256];
};

// The driver being read. nrOfDrivers counts the closed drivers and is therefore also the index of
// the open one; null means the table is full. The Driver state is entered only after a null check
// and the count does not change until that driver closes, so the states inside a driver use the
// result unchecked.
WebEditorDriverCfg *currentDriver(CfgReader *r) {
    const int d = r->cfg->scada.nrOfDrivers;
    return d >= 0 && d < SCADA_MAX_NR_OF_DRV ? &r->cfg->scada.drivers[d] : nullptr;
}

bool oneOf(const std::string &tag, std::initializer_list<const char *> names) {
    for (const char *name : names)
        if (tag == name) return true;
    return false;
}

// Moves one level inward. For a driver's name the states run Project, Scada, Drivers, Driver,
// DriverField. A new element needs a case here, its counterpart in cfgClose and, when it carries a
// value, one in cfgContent.
void cfgOpen(void *state, const char *tag) {
    auto *r = static_cast<CfgReader *>(state);
    WebEditorScadaCfg &scada = r->cfg->scada;
    const std::string t = tag;
    switch (r->state) {
    case CfgState::Start:
        if (t == "webeditorprj") {
            r->state = CfgState::Project;
            r->text[0] = '\0';
        }
        break;
    case CfgState::Project:
        // These elements share one state; the remembered tag tells cfgContent where the text goes
        // and cfgClose which closing tag ends it.
        if (oneOf(t, {"version", "username", "userpwd", "lvlib_rt_url", "backgcolor", "prjw", "prjh", "period"})) {
            r->state = CfgState::Field;
            r->field = t;
        } else if (t == "scadacfg") {
            r->state = CfgState::Scada;
            safe_strncpy(scada.fileName, "VarnCfg.csv", sizeof scada.fileName);
        } else if (t == "fileslist") {
            r->state = CfgState::Files;
        }
        break;
    case CfgState::Files:
        if (t == "file") r->state = CfgState::File;
        break;
    case CfgState::File:
        if (t == "name") {
            r->state = CfgState::FileName;
            r->text[0] = '\0';
        }
        break;
    case CfgState::Scada:
        if (t == "version" || t == "logger_period_10ms") {
            r->state = CfgState::ScadaField;
            r->field = t;
        } else if (t == "drivers_list") {
            r->state = CfgState::Drivers;
            // A drivers list replaces the drivers the record already held instead of adding to
            // them.
            scada.nrOfDrivers = 0;
        }
        break;
    case CfgState::Drivers:
        if (t != "driver") break;
        // With the table full the state stays at Drivers, where the surplus driver's inner tags
        // and its closing tag match nothing, so it is skipped and not counted.
        if (currentDriver(r) == nullptr) {
            err_append_int(0,
                           "parseWebEditorPrjCfgFile Error can't add found drivers from config file since "
                           "SCADA_MAX_NR_OF_DRV reached [%i] \n",
                           SCADA_MAX_NR_OF_DRV);
            break;
        }
        // The slot may still hold an earlier driver; clearing it makes elements missing from the
        // file read as zero or empty.
        std::memset(currentDriver(r), 0, sizeof(WebEditorDriverCfg));
        r->state = CfgState::Driver;
        break;
    case CfgState::Driver:
        if (oneOf(t, {"version", "name", "type"})) {
            r->state = CfgState::DriverField;
            r->field = t;
        } else if (t == "paramslist") {
            r->state = CfgState::Params;
            currentDriver(r)->nrOfParams = 0;
        }
        break;
    case CfgState::Params: {
        if (t != "param") break;
        WebEditorDriverCfg *driver = currentDriver(r);
        // As with surplus drivers, staying in Params lets the value and closing tag of a surplus
        // parameter pass without effect.
        if (driver->nrOfParams < 0 || driver->nrOfParams >= MAX_NR_OF_DRVPARAM) {
            err_append_int(0,
                           "parseWebEditorPrjCfgFile Error can't add found param to current driver from config "
                           "file since MAX_NR_OF_DRVPARAM reached [%i] \n",
                           MAX_NR_OF_DRVPARAM);
            break;
        }
        // A second paramslist in one driver starts again at slot 0, so an old text could otherwise
        // survive in a param without a value.
        driver->params[driver->nrOfParams][0] = '\0';
        r->state = CfgState::Param;
        break;
    }
    case CfgState::Param:
        if (t == "index") r->state = CfgState::ParamIndex;
        if (t == "value") r->state = CfgState::ParamValue;
        break;
    default: break;
    }
}

// Moves one level outward, and only on the tag that opened the current level. Pages, drivers and
// parameters are counted or added here, once complete, so an entry cut off by the end of the file
// is not counted.
void cfgClose(void *state, const char *tag) {
    auto *r = static_cast<CfgReader *>(state);
    const std::string t = tag;
    switch (r->state) {
    case CfgState::Project:
        if (t == "webeditorprj") r->state = CfgState::Start;
        break;
    case CfgState::Field:
        if (t == r->field) r->state = CfgState::Project;
        break;
    case CfgState::Files:
        if (t == "fileslist") r->state = CfgState::Project;
        break;
    case CfgState::File:
        if (t == "file") {
            r->state = CfgState::Files;
            DS_addFileToPrjCfg(r->cfg, r->text);
            // Emptied so that a following file element without a name does not repeat this one.
            r->text[0] = '\0';
        }
        break;
    case CfgState::FileName:
        if (t == "name") r->state = CfgState::File;
        break;
    case CfgState::Scada:
        if (t == "scadacfg") r->state = CfgState::Project;
        break;
    case CfgState::ScadaField:
        if (t == r->field) r->state = CfgState::Scada;
        break;
    case CfgState::Drivers:
        if (t == "drivers_list") r->state = CfgState::Scada;
        break;
    case CfgState::Driver:
        if (t == "driver") {
            r->state = CfgState::Drivers;
            ++r->cfg->scada.nrOfDrivers;
        }
        break;
    case CfgState::DriverField:
        if (t == r->field) r->state = CfgState::Driver;
        break;
    case CfgState::Params:
        if (t == "paramslist") r->state = CfgState::Driver;
        break;
    case CfgState::Param:
        if (t == "param") {
            r->state = CfgState::Params;
            // Only now does the next param get a new slot; until here cfgContent writes to the
            // slot at nrOfParams.
            ++currentDriver(r)->nrOfParams;
        }
        break;
    case CfgState::ParamIndex:
        if (t == "index") r->state = CfgState::Param;
        break;
    case CfgState::ParamValue:
        if (t == "value") r->state = CfgState::Param;
        break;
    default: break;
    }
}

// "%i,%i,%i": as many colours as read.
void readColour(const char *text, WebEditorPrjCfg *cfg) {
    int32_t *colours[] = {&cfg->bgRed, &cfg->bgGreen, &cfg->bgBlue};
    const char *at = text;
    for (int i = 0; i < 3; ++i) {
        if (i > 0) {
            // PRJ_readInt leaves the position just behind the number, where a comma must follow at
            // once. "255,128" sets red and green, then meets the end of the text, and blue keeps
            // its value.
            if (*at != ',') return;
            ++at;
        }
        if (!PRJ_readInt(at, colours[i], &at)) return;
    }
}

// Stores text by state; text between elements falls into states without a case and is dropped. A
// number that cannot be read leaves its field unchanged, so the record keeps what it held before
// the parse.
void cfgContent(void *state, const char *text) {
    auto *r = static_cast<CfgReader *>(state);
    WebEditorPrjCfg *cfg = r->cfg;
    switch (r->state) {
    case CfgState::Field:
        if (r->field == "version") PRJ_readInt(text, &cfg->version);
        if (r->field == "prjw") PRJ_readInt(text, &cfg->prjw);
        if (r->field == "prjh") PRJ_readInt(text, &cfg->prjh);
        if (r->field == "period") PRJ_readInt(text, &cfg->period);
        if (r->field == "username") PRJ_copyText(cfg->username, sizeof cfg->username, text);
        if (r->field == "userpwd") PRJ_copyText(cfg->userpwd, sizeof cfg->userpwd, text);
        if (r->field == "lvlib_rt_url") PRJ_copyText(cfg->lvlib_rt_url, sizeof cfg->lvlib_rt_url, text);
        if (r->field == "backgcolor") readColour(text, cfg);
        break;
    case CfgState::FileName: PRJ_copyText(r->text, sizeof r->text, text); break;
    case CfgState::ScadaField:
        // cfgOpen enters this state for two tags only, so whatever is not the version is the
        // logger period.
        PRJ_readInt(text, r->field == "version" ? &cfg->scada.version : &cfg->scada.logger_period_10ms);
        break;
    case CfgState::DriverField: {
        WebEditorDriverCfg *driver = currentDriver(r);
        // The remaining tags of this state, version and type, are both numbers.
        if (r->field == "name")
            PRJ_copyText(driver->name, sizeof driver->name, text);
        else
            PRJ_readInt(text, r->field == "version" ? &driver->version : &driver->type);
        break;
    }
    case CfgState::ParamValue: {
        WebEditorDriverCfg *driver = currentDriver(r);
        PRJ_copyText(driver->params[driver->nrOfParams], sizeof driver->params[0], text);
        break;
    }
    default: break;
    }
}

} // namespace

int parseWebEditorPrjCfgFile(FILE *file, WebEditorPrjCfg *record) {
    if (file == nullptr) {
        err_append(0, "parseWebEditorPrjCfgFile Error toParseFile is NULL \n", nullptr);
        return 0;
    }
    if (record == nullptr) {
        err_append(0, "parseWebEditorPrjCfgFile Error toUpdatePrjCfgPtr is NULL \n", nullptr);
        return 0;
    }
    // Value initialisation gives the Start state and empty texts.
    CfgReader state{};
    state.cfg = record;
    return PRJ_parse(file, PrjFileReader{&state, cfgOpen, cfgClose, cfgContent});
}

int writeWebEditorPrjCfgFile(const char *path) {
    if (path == nullptr || path[0] == '\0') {
        err_append(0, "writeWebEditorPrjCfgFile Error fileToWritePath is NULL! \n", nullptr);
        return 0;
    }
    PrjFileWriter writer;
    // After a successful open every path must reach PRJ_commit, since that call is what places or
    // abandons the open file; an early return in between would leave it open.
    if (!PRJ_open(&writer, path, "writeWebEditorPrjCfgFile")) {
        err_append(0, "writeWebEditorPrjCfgFile Error can't instanciate xml! \n", nullptr);
        return 0;
    }
    const WebEditorPrjCfg &cfg = currentWebEditorPrjCfg;
    // Three numbers of at most 11 characters, two commas and the zero need 36 bytes.
    char bg[48];
    std::snprintf(bg, sizeof bg, "%i,%i,%i", cfg.bgRed, cfg.bgGreen, cfg.bgBlue);
    PRJ_putHead(&writer, "WEB Editor Project Cfg file");
    PRJ_putOpen(&writer, 0, "WEBEDITOR_PRJCFG");
    PRJ_putOpen(&writer, 1, "webeditorprj");
    // Written as 1 whatever cfg.version holds, whereas the server block writes its stored version.
    PRJ_putInt(&writer, 2, "version", 1);
    putText(&writer, 2, "username", cfg.username);
    putText(&writer, 2, "userpwd", cfg.userpwd);
    putText(&writer, 2, "lvlib_rt_url", cfg.lvlib_rt_url);
    PRJ_putValue(&writer, 2, "backgcolor", bg);
    PRJ_putInt(&writer, 2, "prjw", cfg.prjw);
    PRJ_putInt(&writer, 2, "prjh", cfg.prjh);
    PRJ_putInt(&writer, 2, "period", cfg.period);
    if (cfg.scada.fileName[0] != '\0') putScada(&writer, cfg.scada);
    PRJ_putOpen(&writer, 2, "fileslist");
    for (int i = 0; i < bounded(cfg.nrOfFiles, WEBEDITOR_MAX_FILES); ++i) {
        PRJ_putOpen(&writer, 3, "file");
        putText(&writer, 4, "name", cfg.files[i]);
        PRJ_putClose(&writer, 3, "file");
    }
    PRJ_putClose(&writer, 2, "fileslist");
    PRJ_putClose(&writer, 1, "webeditorprj");
    PRJ_putClose(&writer, 0, "WEBEDITOR_PRJCFG");
    // The single puts report nothing; a failure in one of them surfaces here.
    if (!PRJ_commit(&writer)) {
        err_append(0, "writeWebEditorPrjCfgFile Error can't write file! \n", nullptr);
        return 0;
    }
    return 1;
}
