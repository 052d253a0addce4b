/*
 * Writes the painters of five modal-style dialogs of a converted page: change user level, change
 * password, change language, and open and save watchlist. Each emitter reuses the one shared
 * SuperPainter record: it opens a dialog group, refills the record through place() for each
 * control, emits it, and closes the group. What a button does comes either from a decorator
 * callback that writes its actions or from the record's action list. The dialogs work at runtime
 * through named containers, which hold typed text, intermediate results and a hide flag for each
 * dialog. Without a SuperPainter nothing is written.
 */
#include "editor/codesys/codesys_dialogs.h"

#include "common/services.h"
#include "common/stringcmp.h"
#include "editor/base/main.h"
#include "editor/codesys/codesys.h"
#include "editor/codesys/codesys_element.h"
#include "editor/codesys/codesys_model.h"
#include "editor/codesys/codesys_painter.h"
#include "editor/codesys/codesysconv.h"
#include "editor/runtime/codesysteqwriter.h"
#include "editor/runtime/container.h"
#include "editor/runtime/tcrif.h"

#include <cstring>
#include <string>

namespace {

constexpr int kEqual = 1;
constexpr int kNotEqual = 3;
constexpr int kEqualNoCase = 11;
// Joins the conditions that follow one condition header; wrongText, with a single condition,
// passes 0 instead.
constexpr int kLogicAnd = 1;
constexpr int kLogicOr = 2;

// Red sits in the low byte: rgb(0, 64, 128) gives 0x804000.
constexpr Color rgb(unsigned r, unsigned g, unsigned b) { return r | (g << 8) | (b << 16); }

// The index is the container that levelList shows, so the variable addressed follows the level
// chosen in the dialog.
const char *const kLevelPassword = "currentpasswords[@CO_$BS12_tmpUserLvl@]";
// The separators are a backslash and the letter n, two characters each, not line breaks.
const char *const kLevels = "Level 0\\nLevel 1\\nLevel 2\\nLevel 3\\nLevel 4\\nLevel 5\\nLevel 6\\nLevel 7";

// Rounds towards minus infinity, where plain division would round towards zero. A dialog 180 wide
// on a page of 175 gives -5, and so -3 instead of -2.
int floorHalf(int v) { return v >= 0 ? v / 2 : -((-v + 1) / 2); }

// Cuts text that is too long and always terminates it. The size must be at least 1 and the text
// not null.
void copy(char *target, size_t size, const char *text) {
    std::strncpy(target, text, size - 1);
    target[size - 1] = '\0';
}

void write(const char *destination, int destinationType, const char *source, int sourceType, int trigger = 1) {
    writeSourceToDest(VadDest{destination, destinationType}, VadSource{source, sourceType}, trigger);
}
void writeWhen(const char *destination, int destinationType, const char *source, int sourceType,
               const char *container, const char *value) {
    writeSourceToDestOnConditionDirect(kEqual, VadDest{destination, destinationType}, VadSource{source, sourceType},
                                       VadOperand{container, VT_CO}, VadOperand{value, VT_STRING}, 1);
}
// "1" into the result when the typed text is the level's password or the
// level has none (a blank, as the PLC keeps it).
void writePasswordMatch(const char *result, const char *typed) {
    // The result is written only on a match, so the caller has to set it to "0" beforehand or an
    // earlier "1" would survive. The typed text is compared without regard to case.
    writeActionHeader(2, VadDest{result, VT_CO}, VadSource{"1", VT_STRING}, 1);
    writeMultibyte(0);
    writeConditionHeader(kLogicOr);
    writeCondition(kEqualNoCase, VT_CO, typed, VT_PPO, kLevelPassword);
    writeCondition(kEqual, VT_PPO, kLevelPassword, VT_STRING, " ");
}

// Writes five actions, the count its button announces. With a wrong password $BS24_tmp0 stays "0":
// the level is left alone, $BS12_wrongPWD becomes "0", which brings up the message, and the dialog
// stays open.
void userLevelOk(CdsSuperPainter *, void *) {
    write("$BS24_tmp0", VT_CO, "0", VT_STRING);
    writePasswordMatch("$BS24_tmp0", "$BS32_tmpChgLvlPwd");
    writeWhen("currentuserlevel", VT_PPO, "$BS12_tmpUserLvl", VT_CO, "$BS24_tmp0", "1");
    writeWhen("$BS12_wrongPWD", VT_CO, "0", VT_STRING, "$BS24_tmp0", "0");
    writeWhen("$BS12_HideChangeLevelDlg", VT_CO, "1", VT_STRING, "$BS24_tmp0", "1");
}

// Writes nine actions, matching the count given to its button. $BS24_tmp0 records that the old
// password matched, $BS24_tmp1 that the two new entries are also equal. The rows after the
// password write test these saved flags, because comparing the old password again would then meet
// the new one.
void passwordOk(CdsSuperPainter *, void *) {
    write("$BS24_tmp0", VT_CO, "0", VT_STRING);
    write("$BS24_tmp1", VT_CO, "0", VT_STRING);
    writePasswordMatch("$BS24_tmp0", "$BS32_tmpChgPwdOldPwd");
    writeActionHeader(2, VadDest{"$BS24_tmp1", VT_CO}, VadSource{"1", VT_STRING}, 1);
    writeMultibyte(0);
    writeConditionHeader(kLogicAnd);
    writeCondition(kEqual, VT_CO, "$BS24_tmp0", VT_STRING, "1");
    writeCondition(kEqual, VT_CO, "$BS32_tmpChgPwdNewPwd", VT_CO, "$BS32_tmpChgPwdNewPwd2");
    writeWhen(kLevelPassword, VT_PPO, "$BS32_tmpChgPwdNewPwd", VT_CO, "$BS24_tmp1", "1");
    writeWhen("$BS12_wrongPWD", VT_CO, "0", VT_STRING, "$BS24_tmp0", "0");
    writeWhen("$BS12_wrongPWD", VT_CO, "1", VT_STRING, "$BS24_tmp0", "1");
    // The second message belongs to one case only: the old password was right but the new entries
    // differ, so $BS24_tmp0 is "1" and $BS24_tmp1 is not.
    writeActionHeader(2, VadDest{"$BS12_wrongPWD2", VT_CO}, VadSource{"0", VT_STRING}, 1);
    writeMultibyte(0);
    writeConditionHeader(kLogicAnd);
    writeCondition(kEqual, VT_CO, "$BS24_tmp0", VT_STRING, "1");
    writeCondition(kNotEqual, VT_CO, "$BS24_tmp1", VT_STRING, "1");
    writeWhen("$BS12_HideChangePwdDlg", VT_CO, "1", VT_STRING, "$BS24_tmp1", "1");
}

// The list holds bare names, so the extension is put back in a scratch container: "german" becomes
// "german.csv" for @LANGUAGE, while currentlanguage receives "german". The last write depends on
// flag 4, which makes four or five actions; the button's count tests the same flag.
void languageOk(CdsSuperPainter *, void *) {
    write("$BS24_tmp0", VT_CO, "$BS32_tmpLanguage", VT_CO, 0);
    appendSourceToDest(VadDest{"$BS24_tmp0", VT_CO}, VadSource{".csv", VT_STRING}, 0);
    write("@LANGUAGE", VT_CO, "$BS24_tmp0", VT_CO, 0);
    write("$BS12_HideChangeLangDlg", VT_CO, "1", VT_STRING);
    if (CDS_isFlagEnabled(4) != 0) write("currentlanguage", VT_PPO, "$BS32_tmpLanguage", VT_CO);
}

// Puts the list index back to the last one kept, so an abandoned choice does not show as selected.
void languageCancel(CdsSuperPainter *, void *) {
    write("$BS12_tmpLanguageIndex", VT_CO, "$BS12_tmpLanguageLastIndex", VT_CO);
    write("$BS12_HideChangeLangDlg", VT_CO, "1", VT_STRING);
}

// Hides the dialog whose container is the argument.
void hide(CdsSuperPainter *, void *argument) { write(static_cast<const char *>(argument), VT_CO, "1", VT_STRING); }

// Shows the text while the container does not hold "1".
void wrongText(CdsSuperPainter *, void *argument) {
    writeRepaintHeader(2, VT_STRING, "");
    writeConditionHeader(0);
    writeCondition(kEqual, VT_CO, static_cast<const char *>(argument), VT_STRING, "1");
}

// What one painter of a dialog is; everything not named is cleared.
struct Item {
    int x, y, w, h;
    const char *text;
    // In this code 3 goes with literal captions and 5 with the name of a container.
    int textKind;
    Color fill;
    bool filled, framed;
    int alignment;
};

// Positions are relative to the dialog's corner. Decorators, input settings, format and file name
// are cleared here, so a caller must set them after this call. Font colour, line style, font size,
// font flags and the action list are not touched and carry over from one painter to the next.
void place(CdsSuperPainter *e, int x, int y, const Item &item) {
    e->x = static_cast<int16_t>(x + item.x);
    e->y = static_cast<int16_t>(y + item.y);
    e->width = static_cast<int16_t>(item.w);
    e->height = static_cast<int16_t>(item.h);
    copy(e->text, sizeof e->text, item.text);
    e->textKind = static_cast<uint8_t>(item.textKind);
    e->fillColor = item.fill;
    e->filled = item.filled ? 1 : 0;
    e->border = item.framed ? 1 : 0;
    e->textAlignment = static_cast<uint8_t>(item.alignment);
    e->actionDecorator = CdsDecorator{0, nullptr, nullptr};
    e->repaintDecorator = CdsDecorator{0, nullptr, nullptr};
    e->textInput = 0;
    e->keypadKind = 0;
    e->buttonFrame = 0;
    e->fontColourFlag = 0;
    e->format[0] = '\0';
    e->fileName[0] = '\0';
}

// The count must equal the number of actions the callback writes. Only the argument's pointer is
// stored, so the string has to outlive the emit call; callers pass static arrays.
void button(CdsSuperPainter *e, int x, int y, const Item &item, int count, CdsDecoratorFn callback,
            const void *argument = nullptr) {
    place(e, x, y, item);
    e->actionDecorator = CdsDecorator{count, callback, const_cast<void *>(argument)};
    CODESYSTEQWRITER_emitButtonPainter(e);
}

void passwordField(CdsSuperPainter *e, int x, int y, int px, int py, const char *container) {
    place(e, x, y, Item{px, py, 140, 24, container, 5, rgb(255, 255, 255), true, true, 1});
    e->textInput = 2;
    e->keypadKind = 2;
    CODESYSTEQWRITER_emitTextfieldPainter(e);
}

void label(CdsSuperPainter *e, int x, int y, int px, int py, const char *text) {
    place(e, x, y, Item{px, py, 160, 24, text, 3, 0, false, false, 0});
    CODESYSTEQWRITER_emitTextfieldPainter(e);
}

// The colour and the decorator are set after place(), which would clear the flag and the
// decorator. The red stays in fontColor, but the next place() drops the flag.
void wrongPassword(CdsSuperPainter *e, int x, int y, int px, int py, const char *container) {
    place(e, x, y, Item{px, py, 160, 24, "wrong password", 3, 0, false, false, 0});
    e->fontColor = rgb(255, 0, 0);
    e->fontColourFlag = 1;
    e->repaintDecorator = CdsDecorator{1, wrongText, const_cast<char *>(container)};
    CODESYSTEQWRITER_emitTextfieldPainter(e);
}

void levelList(CdsSuperPainter *e, int x, int y) {
    place(e, x, y, Item{20, 35, 140, 24, "$BS12_tmpUserLvl", 5, rgb(255, 255, 255), true, true, 1});
    // For a dropdown the file name field carries the list of entries.
    copy(e->fileName, sizeof e->fileName, kLevels);
    CODESYSTEQWRITER_emitDropdownPainter(e);
}

// A PLC variable the dialog writes, known by its own name when the project
// did not declare it.
void registerVariable(const char *name) {
    if (TCR_getTcrPointerWithSymbol(name) == nullptr) TCR_addHashContentForCodesys(name, name, "", -1);
}

// The level's password variable and the level chosen start every page.
void levelDialogState(const char *counter, int x, int y) {
    registerVariable(kLevelPassword);
    CDS_registerCurrentUserLevel();
    HT_writeContainer("$BS12_tmpUserLvl", "0");
    CODESYSTEQWRITER_emitBeginEventPainter(2, x, y);
    // The increment comes before the test, so a counter starting at 0 reaches "1" on the first
    // event and the current level is copied then. Later events count 2, 3 and so on, and leave the
    // operator's choice alone. Each dialog has its own counter for this.
    incrementDestWithSource(VadDest{counter, VT_CO}, VadSource{"1", VT_STRING}, 4);
    writeSourceToDestOnConditionDirect(kEqual, VadDest{"$BS12_tmpUserLvl", VT_CO},
                                       VadSource{"currentuserlevel", VT_PPO}, VadOperand{counter, VT_CO},
                                       VadOperand{"1", VT_STRING}, 4);
    CODESYSTEQWRITER_emitEndEventPainter();
}

const Item kOkCancel[] = {{0, 0, 70, 24, "OK", 3, rgb(200, 200, 200), true, true, 3},
                          {0, 0, 70, 24, "Cancel", 3, rgb(200, 200, 200), true, true, 3}};
Item at(Item item, int x, int y) {
    item.x = x;
    item.y = y;
    return item;
}

// Open and save differ only in title, hide container and the command sent to LV_CDS_watch. The
// buttons use the action list instead of a decorator, and since place() does not clear that list
// it is reset by hand between controls.
void openSaveDialog(bool open) {
    CdsSuperPainter *e = SuperPainter;
    if (e == nullptr) return;
    const char *hideName = open ? "$BS12_HideOpenFileDlg" : "$BS12_HideSaveFileDlg";
    int x = 0, y = 0;
    CODESYSTEQWRITER_dialogBegin(e, &x, &y, 320, 180, open ? "Open Watchlist (*.wtc)" : "Save Watchlist (*.wtc)",
                                 hideName);
    place(e, x, y, Item{10, 30, 300, 115, "", 4, rgb(255, 255, 255), true, true, 0});
    e->lineWidth = 1;
    copy(e->fileName, sizeof e->fileName, "RA://_dirlist_");
    // The same container feeds the name field below, which ties the viewer and the typed name
    // together.
    copy(e->format, sizeof e->format, "$BS64_filename");
    CODESYSTEQWRITER_emitFileViewerPainter(e);
    place(e, x, y, at(kOkCancel[0], 180, 150));
    // Narrower than the shared 70 so both buttons fit: OK spans 180 to 240 and Cancel 250 to 310
    // in a dialog 320 wide.
    e->width = 60;
    CDS_resetActionList(&e->actions);
    CDS_addActionToList(&e->actions, 1, VT_CO, "LV_CDS_watch", VT_STRING, open ? "LOADWATCH" : "SAVEWATCH", 1);
    CDS_addActionToList(&e->actions, 1, VT_CO, hideName, VT_STRING, "1", 1);
    CODESYSTEQWRITER_emitButtonPainter(e);
    CDS_resetActionList(&e->actions);
    place(e, x, y, at(kOkCancel[1], 250, 150));
    e->width = 60;
    CDS_addActionToList(&e->actions, 1, VT_CO, hideName, VT_STRING, "1", 1);
    CODESYSTEQWRITER_emitButtonPainter(e);
    // Without this reset the name field would inherit Cancel's hide action.
    CDS_resetActionList(&e->actions);
    place(e, x, y, Item{10, 150, 160, 24, "$BS64_filename", 5, rgb(255, 255, 255), true, false, 0});
    e->buttonFrame = 1;
    e->textInput = 1;
    CODESYSTEQWRITER_emitTextfieldPainter(e);
    CODESYSTEQWRITER_dialogEnd(e);
}

} // namespace

// Centres the dialog, hands its corner back through x and y, and draws frame and title. The group
// it opens stays open for the caller's controls, so each call needs a matching
// CODESYSTEQWRITER_dialogEnd. A 180 by 170 dialog on a 640 by 480 page starts at 230, 155.
void CODESYSTEQWRITER_dialogBegin(CdsSuperPainter *e, int *x, int *y, int w, int h, const char *title,
                                  const char *hideContainer) {
    int16_t page[2] = {0, 0};
    CODESYSTEQWRITER_getVadDim(page);
    *x = floorHalf(page[0] - w);
    *y = floorHalf(page[1] - h);
    CDS_addExpressionEntry(&e->invisible, hideContainer, 103);
    // This first rectangle spans the whole page with neither fill nor border, and is emitted
    // before the group begins.
    e->filled = 0;
    e->border = 0;
    e->x = e->y = 0;
    e->width = page[0];
    e->height = page[1];
    CODESYSTEQWRITER_emitRectanglePainter(e);
    CODESYSTEQWRITER_emitBeginVadGroup();
    e->passive = 1;
    e->fontSize = 14;
    place(e, *x, *y, Item{0, 0, w, h, "", 0, rgb(230, 230, 230), true, true, 0});
    e->lineWidth = 2;
    CODESYSTEQWRITER_emitRectanglePainter(e);
    place(e, *x, *y, Item{2, 2, w - 4, 22, title, 3, rgb(0, 64, 128), true, false, 3});
    e->lineColor = rgb(255, 255, 255);
    e->fontFlags = 1;
    CODESYSTEQWRITER_emitTextfieldPainter(e);
    // Undoes the title's style, since place() leaves line colour, line width and font flags as
    // they are and the controls would otherwise take them over.
    e->border = 1;
    e->fontFlags = 0;
    e->lineColor = rgb(0, 0, 0);
    e->lineWidth = 1;
    CODESYSTEQWRITER_emitBeginEventPainter(1, *x, *y);
    // Sets the hide flag from an event painter, so the dialog starts out hidden.
    writeSourceToDest(VadDest{hideContainer, VT_CO}, VadSource{"1", VT_STRING}, 4);
    CODESYSTEQWRITER_emitEndEventPainter();
}

void CODESYSTEQWRITER_dialogEnd(CdsSuperPainter *) { CODESYSTEQWRITER_emitEndVadGroup(); }

// Shares the chosen level, the scratch flag and $BS12_wrongPWD with the password dialog, so a
// change to how one uses them affects the other.
void CODESYSTEQWRITER_emitChangeUserLevelDialog(void) {
    CdsSuperPainter *e = SuperPainter;
    if (e == nullptr) return;
    int x = 0, y = 0;
    static const char hideName[] = "$BS12_HideChangeLevelDlg";
    CODESYSTEQWRITER_dialogBegin(e, &x, &y, 180, 170, "User Level", hideName);
    levelDialogState("$BS12_changeleveldlg_init", x, y);
    button(e, x, y, at(kOkCancel[0], 10, 135), 5, userLevelOk);
    button(e, x, y, at(kOkCancel[1], 95, 135), 1, hide, hideName);
    passwordField(e, x, y, 20, 85, "$BS32_tmpChgLvlPwd");
    levelList(e, x, y);
    label(e, x, y, 10, 65, "Password:");
    wrongPassword(e, x, y, 25, 110, "$BS12_wrongPWD");
    CODESYSTEQWRITER_dialogEnd(e);
}

void CODESYSTEQWRITER_emitChangePasswordDialog(void) {
    CdsSuperPainter *e = SuperPainter;
    if (e == nullptr) return;
    int x = 0, y = 0;
    static const char hideName[] = "$BS12_HideChangePwdDlg";
    CODESYSTEQWRITER_dialogBegin(e, &x, &y, 180, 280, "Change Password", hideName);
    levelDialogState("$BS12_changepwddlg_init", x, y);
    button(e, x, y, at(kOkCancel[0], 10, 245), 9, passwordOk);
    button(e, x, y, at(kOkCancel[1], 95, 245), 1, hide, hideName);
    passwordField(e, x, y, 20, 85, "$BS32_tmpChgPwdOldPwd");
    passwordField(e, x, y, 20, 145, "$BS32_tmpChgPwdNewPwd");
    passwordField(e, x, y, 20, 195, "$BS32_tmpChgPwdNewPwd2");
    levelList(e, x, y);
    label(e, x, y, 10, 65, "Old password:");
    label(e, x, y, 10, 125, "New password:");
    label(e, x, y, 10, 175, "Confirm password:");
    // Each message sits right under the field it judges: the old password at 85, the confirmation
    // at 195.
    wrongPassword(e, x, y, 25, 110, "$BS12_wrongPWD");
    wrongPassword(e, x, y, 25, 220, "$BS12_wrongPWD2");
    CODESYSTEQWRITER_dialogEnd(e);
}

void CODESYSTEQWRITER_emitChangeLanguageDialog(void) {
    CdsSuperPainter *e = SuperPainter;
    if (e == nullptr) return;
    int x = 0, y = 0;
    static const char hideName[] = "$BS12_HideChangeLangDlg";
    CODESYSTEQWRITER_dialogBegin(e, &x, &y, 180, 110, "Language", hideName);
    // Flag 4 is tested here, in the button count and in languageOk; the three have to agree.
    if (CDS_isFlagEnabled(4) != 0) registerVariable("currentlanguage");
    button(e, x, y, at(kOkCancel[0], 10, 75), CDS_isFlagEnabled(4) != 0 ? 5 : 4, languageOk);
    button(e, x, y, at(kOkCancel[1], 95, 75), 2, languageCancel);
    place(e, x, y, Item{10, 35, 155, 30, "$BS12_tmpLanguageIndex", 5, rgb(255, 255, 255), true, true, 1});
    // This container supplies the language name that languageOk reads, while the text field above
    // holds the index.
    copy(e->format, sizeof e->format, "$BS32_tmpLanguage");
    // Whole names only: a cut name would switch to a language that is not there.
    std::string entries;
    int left = 0;
    if (myCodesys != nullptr)
        for (const HC_Cell *c = myCodesys->languages.head; c != nullptr; c = c->next) {
            const char *name = static_cast<const char *>(c->data);
            if (name == nullptr) continue;
            std::string word = name;
            if (word.size() >= 4 && strcasecmp(word.c_str() + word.size() - 4, ".csv") == 0)
                word.resize(word.size() - 4);
            // Two characters are reserved for the separator, and the strict comparison keeps room
            // for the terminator. In a 256-byte field, 240 characters already stored leave room
            // for a name of 13 but not 14. After the first name that does not fit, later ones are
            // left out too, even short ones, so the list stays an unbroken start of the languages.
            if (left == 0 && entries.size() + word.size() + 2 < sizeof e->fileName) entries += word + "\\n";
            else ++left;
        }
    // A count above zero implies the loop ran, so myCodesys is not null here.
    if (left > 0)
        err_append_int(0, "CoDeSys: language dialog lists %d languages\n",
                       static_cast<int>(myCodesys->languages.count) - left);
    copy(e->fileName, sizeof e->fileName, entries.c_str());
    CODESYSTEQWRITER_emitDropdownPainter(e);
    CODESYSTEQWRITER_dialogEnd(e);
}

void CODESYSTEQWRITER_emitOpenFileDialog(void) { openSaveDialog(true); }
void CODESYSTEQWRITER_emitSaveFileDialog(void) { openSaveDialog(false); }
