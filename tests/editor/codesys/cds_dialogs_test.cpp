// The built-in dialogs at the end of a converted page: their layout read
// back from the page, and their buttons run by the interpreter.
#include "editor/runtime/container.h"
#include "cds_conversion.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

using Lines = std::vector<std::string>;

class CdsDialogs : public cdstest::Conversion {
  protected:
    // A page with one button executing the command.
    Lines convertCommand(const char *command, std::string *log = nullptr) {
        return convert(std::string("<element type=\"button\"><rect>0,0,10,10</rect><execute>INTERN ") + command +
                           "</execute></element>\n",
                       log, true);
    }
};

Lines painters(const Lines &lines) {
    Lines p;
    for (const std::string &line : lines)
        if (line[0] == 'P' || line[0] == 'G') p.push_back(line);
    return p;
}

// Each dialog in the middle of the 640 x 480 page: the page-wide rectangle,
// then a group of frame, title, the painter that hides it when the page is
// shown and its contents; every painter from the page-wide rectangle on
// hides with the dialog's container.
TEST_F(CdsDialogs, LayoutOnThePage) {
    const Lines head = {"P 3 22 0,0 11x11", "P 1 20 0,0 640x480", "G{"};
    struct Row {
        const char *command;
        const char *hide;
        Lines want;
    } rows[] = {
        {"CHANGEUSERLEVEL", "$BS12_HideChangeLevelDlg",
         {"P 1 20 230,155 180x170", "P 5 26 232,157 176x22", "P 6 27 230,155 30x30", "P 6 27 230,155 30x30",
          "P 3 22 240,290 70x24", "P 3 22 325,290 70x24", "P 5 24 250,240 140x24", "P 15 36 250,190 140x24",
          "P 5 26 240,220 160x24", "P 5 26 255,265 160x24", "G}"}},
        {"CHANGEPASSWORD", "$BS12_HideChangePwdDlg",
         {"P 1 20 230,100 180x280", "P 5 26 232,102 176x22", "P 6 27 230,100 30x30", "P 6 27 230,100 30x30",
          "P 3 22 240,345 70x24", "P 3 22 325,345 70x24", "P 5 24 250,185 140x24", "P 5 24 250,245 140x24",
          "P 5 24 250,295 140x24", "P 15 36 250,135 140x24", "P 5 26 240,165 160x24", "P 5 26 240,225 160x24",
          "P 5 26 240,275 160x24", "P 5 26 255,210 160x24", "P 5 26 255,320 160x24", "G}"}},
        {"LANGUAGEDIALOG", "$BS12_HideChangeLangDlg",
         {"P 1 20 230,185 180x110", "P 5 26 232,187 176x22", "P 6 27 230,185 30x30", "P 3 22 240,260 70x24",
          "P 3 22 325,260 70x24", "P 15 36 240,220 155x30", "G}"}},
        {"LOADWATCH", "$BS12_HideOpenFileDlg",
         {"P 1 20 160,150 320x180", "P 5 26 162,152 316x22", "P 6 27 160,150 30x30", "P 9 28 170,180 300x115",
          "P 3 22 340,300 60x24", "P 3 22 410,300 60x24", "P 5 24 170,300 160x24", "G}"}},
    };
    for (const Row &row : rows) {
        const Lines lines = convertCommand(row.command);
        Lines want = head;
        want.insert(want.end(), row.want.begin(), row.want.end());
        EXPECT_EQ(painters(lines), want) << row.command << "\n" << joined(lines);
        // Every painter but the page's own button and the event painters hides.
        const std::string hidden = std::string("R k2 3: (1 3:1 5:") + row.hide + ")";
        std::string painter;
        bool seen = true;
        int checked = 0;
        for (size_t k = 0; k <= lines.size(); ++k) {
            const bool end = k == lines.size() || lines[k][0] == 'P' || lines[k][0] == 'G';
            if (end && !painter.empty() && painter.rfind("P 6 27", 0) != 0 && painter != "P 3 22 0,0 11x11") {
                EXPECT_TRUE(seen) << row.command << ": " << painter;
                ++checked;
            }
            if (k == lines.size()) break;
            if (lines[k][0] == 'P') {
                painter = lines[k];
                seen = false;
            } else if (lines[k][0] == 'G') {
                painter.clear();
            } else if (lines[k] == hidden) {
                seen = true;
            }
        }
        EXPECT_EQ(checked, static_cast<int>(want.size()) - 2 - (row.command[0] == 'C' ? 2 : 1) - 1) << row.command;
    }
}


// The buttons' actions as the checks and writes of the dialogs' logic.
TEST_F(CdsDialogs, ButtonActions) {
    const std::string password = "currentpasswords[@CO_$BS12_tmpUserLvl@]";
    struct Row {
        const char *command;
        Lines want;
    } rows[] = {
        {"CHANGEUSERLEVEL",
         {"A k14 t4 5:$BS12_changeleveldlg_init 3:1 -",
          "A k2 t4 5:$BS12_tmpUserLvl 1:currentuserlevel (1 5:$BS12_changeleveldlg_init 3:1)",
          "A k2 t1 5:$BS24_tmp0 3:1 L2(11 5:$BS32_tmpChgLvlPwd 1:" + password + ")(1 1:" + password + " 3: )",
          "A k2 t1 1:currentuserlevel 5:$BS12_tmpUserLvl (1 5:$BS24_tmp0 3:1)",
          "A k2 t1 5:$BS12_wrongPWD 3:0 (1 5:$BS24_tmp0 3:0)",
          "A k2 t1 5:$BS12_HideChangeLevelDlg 3:1 (1 5:$BS24_tmp0 3:1)", "R k2 3: (1 5:$BS12_wrongPWD 3:1)"}},
        {"CHANGEPASSWORD",
         {"A k2 t1 5:$BS24_tmp0 3:1 L2(11 5:$BS32_tmpChgPwdOldPwd 1:" + password + ")(1 1:" + password + " 3: )",
          "A k2 t1 5:$BS24_tmp1 3:1 L1(1 5:$BS24_tmp0 3:1)(1 5:$BS32_tmpChgPwdNewPwd 5:$BS32_tmpChgPwdNewPwd2)",
          "A k2 t1 1:" + password + " 5:$BS32_tmpChgPwdNewPwd (1 5:$BS24_tmp1 3:1)",
          "A k2 t1 5:$BS12_wrongPWD2 3:0 L1(1 5:$BS24_tmp0 3:1)(3 5:$BS24_tmp1 3:1)",
          "A k2 t1 5:$BS12_HideChangePwdDlg 3:1 (1 5:$BS24_tmp1 3:1)", "R k2 3: (1 5:$BS12_wrongPWD2 3:1)"}},
        {"LANGUAGEDIALOG",
         {"A k2 t0 5:$BS24_tmp0 5:$BS32_tmpLanguage -", "A k16 t0 5:$BS24_tmp0 3:.csv -",
          "A k2 t0 5:@LANGUAGE 5:$BS24_tmp0 -", "A k2 t1 5:$BS12_HideChangeLangDlg 3:1 -",
          "A k2 t1 5:$BS12_tmpLanguageIndex 5:$BS12_tmpLanguageLastIndex -"}},
        {"SAVEWATCH", {"A k2 t1 5:LV_CDS_watch 3:SAVEWATCH -", "A k2 t1 5:$BS12_HideSaveFileDlg 3:1 -"}},
    };
    for (const Row &row : rows) {
        const Lines lines = convertCommand(row.command);
        for (const std::string &line : row.want) EXPECT_TRUE(has(lines, line)) << row.command << ": " << line;
    }
    // The level dialogs start on level 0 with the password variable known.
    EXPECT_STREQ(CO_readValPtr("$BS12_tmpUserLvl"), "0");
    EXPECT_NE(TCR_getTcrPointerWithSymbol(password.c_str()), nullptr);
    EXPECT_NE(TCR_getTcrPointerWithSymbol("currentuserlevel"), nullptr);
}

// The language list: the project's languages without ".csv", each followed
// by a backslash and an n; only whole names; flag 4 also writes the PLC's.
TEST_F(CdsDialogs, LanguageList) {
    auto okActions = [](const Lines &lines) {
        int n = -1;
        for (const std::string &l : lines) {
            if (l == "P 3 22 240,260 70x24") n = 0;
            else if (l[0] == 'P' && n >= 0) break;
            else if (n >= 0 && l[0] == 'A' && l.rfind("A k36", 0) != 0 && l.rfind("A k15", 0) != 0) ++n;
        }
        return n;
    };
    for (const char *name : {"english.csv", "deutsch.csv"}) CDS_listAdd2(&myCodesys->languages, CDS_copy2(name));
    Lines lines = convertCommand("LANGUAGEDIALOG");
    EXPECT_TRUE(has(lines, "A k8 t0 3: 3: P3:english\\ndeutsch\\n -")) << joined(lines);
    EXPECT_EQ(okActions(lines), 4);
    EXPECT_FALSE(has(lines, "A k2 t1 1:currentlanguage 5:$BS32_tmpLanguage -"));
    CDS_setFlag(4);
    lines = convertCommand("LANGUAGEDIALOG");
    EXPECT_EQ(okActions(lines), 5);
    EXPECT_TRUE(has(lines, "A k2 t1 1:currentlanguage 5:$BS32_tmpLanguage -")) << joined(lines);
    CDS_clearFlag(4);

    // 200 languages of 12 characters: as many whole names as fit in 249.
    CDS_clearAll();
    ASSERT_NE(CDS_initCodesysStruct(), nullptr);
    std::string want;
    for (int i = 0; i < 200; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "language%04d.csv", i);
        CDS_listAdd2(&myCodesys->languages, CDS_copy2(name));
        if (want.size() + 14 <= 249) want += std::string(name, 12) + "\\n";
    }
    std::string log;
    lines = convertCommand("LANGUAGEDIALOG", &log);
    EXPECT_TRUE(has(lines, "A k8 t0 3: 3: P3:" + want + " -")) << joined(lines);
    EXPECT_NE(log.find("CoDeSys: language dialog lists 17 languages"), std::string::npos) << log;
}

// The dialog hides itself once, when its page is shown; a command that
// shows it is not undone by the cycles that follow.
TEST_F(CdsDialogs, HiddenWhenThePageIsShownOnly) {
    convertCommand("LANGUAGEDIALOG");
    auto all = [](uint32_t message) {
        const int16_t point[2] = {1, 1};
        for (int16_t i = 0; i < OB_HowManyObjects(); ++i)
            OB_SendMessage(i, message, 0, reinterpret_cast<intptr_t>(point));
    };
    HT_writeContainer("$BS12_HideChangeLangDlg", "0");
    all(OBM_PAGE_SHOWN);
    EXPECT_STREQ(CO_readValPtr("$BS12_HideChangeLangDlg"), "1");
    HT_writeContainer("$BS12_HideChangeLangDlg", "0");
    for (int cycle = 0; cycle < 5; ++cycle) {
        all(OBM_DRAW);
        EXPECT_STREQ(CO_readValPtr("$BS12_HideChangeLangDlg"), "0") << cycle;
    }
}

// Typed passwords never reach the traces: the container and action traces
// show "****" for them while the OK button checks one.
TEST_F(CdsDialogs, TypedPasswordsStayOutOfTheTraces) {
    convertCommand("CHANGEUSERLEVEL");
    const int level = Pevrix.debug_level;
    const uint32_t flags = debug_flags;
    const int verbose = g_verbose;
    Pevrix.debug_level = 2;
    g_verbose = 1;
    debug_flags |= 128u | 256u;
    srvtest::CaptureFd capture(1);
    HT_writeContainer("$BS32_tmpChgLvlPwd", "Zq9pw");
    HT_writeContainer("$BS32_tmpChgPwdNewPwd", "Zq9pw");
    int pressed = 0;
    for (int16_t i = 0; i < OB_HowManyObjects(); ++i) {
        const VadObject *o = OB_Get_Pointer(i);
        if (o == nullptr || o->x != 240 || o->y != 290) continue;
        const int16_t point[2] = {245, 295};
        OB_SendMessage(i, OBM_PRESS, 1, reinterpret_cast<intptr_t>(point));
        OB_SendMessage(i, OBM_RELEASE, 1, reinterpret_cast<intptr_t>(point));
        ++pressed;
    }
    const std::string out = capture.finish();
    Pevrix.debug_level = level;
    g_verbose = verbose;
    debug_flags = flags;
    EXPECT_EQ(pressed, 1);
    EXPECT_NE(out.find("$BS32_tmpChgLvlPwd"), std::string::npos) << out;
    EXPECT_NE(out.find("ACTION:"), std::string::npos) << out;
    EXPECT_EQ(out.find("Zq9pw"), std::string::npos) << out;
    EXPECT_STREQ(CO_readValPtr("$BS32_tmpChgLvlPwd"), "Zq9pw");
}

} // namespace
