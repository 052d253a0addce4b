#include "editor/webeditor/webeditorprjcfgparser.h"

#include "common/services.h"
#include "editor/webeditor/webeditor_dataserv.h"
#include "editor/webeditor/webeditorprjlistparser.h"

#include <cstdio>

namespace {

// A text field of the record, terminated whatever it holds.
template <size_t N> void putText(PrjFileWriter *writer, int tabs, const char *name, const char (&field)[N]) {
    char text[N];
    std::snprintf(text, sizeof text, "%.*s", static_cast<int>(N - 1), field);
    PRJ_putValue(writer, tabs, name, text);
}

int bounded(int count, int most) { return count < 0 ? 0 : count > most ? most : count; }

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

} // namespace

int writeWebEditorPrjCfgFile(const char *path) {
    if (path == nullptr || path[0] == '\0') {
        err_append(0, "writeWebEditorPrjCfgFile Error fileToWritePath is NULL! \n", nullptr);
        return 0;
    }
    PrjFileWriter writer;
    if (!PRJ_open(&writer, path, "writeWebEditorPrjCfgFile")) {
        err_append(0, "writeWebEditorPrjCfgFile Error can't instanciate xml! \n", nullptr);
        return 0;
    }
    const WebEditorPrjCfg &cfg = currentWebEditorPrjCfg;
    char bg[48];
    std::snprintf(bg, sizeof bg, "%i,%i,%i", cfg.bgRed, cfg.bgGreen, cfg.bgBlue);
    PRJ_putHead(&writer, "WEB Editor Project Cfg file");
    PRJ_putOpen(&writer, 0, "WEBEDITOR_PRJCFG");
    PRJ_putOpen(&writer, 1, "webeditorprj");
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
    if (!PRJ_commit(&writer)) {
        err_append(0, "writeWebEditorPrjCfgFile Error can't write file! \n", nullptr);
        return 0;
    }
    return 1;
}
