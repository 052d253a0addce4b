/*
 * Turns key and pointer input into object messages and moves the focus. A named key goes first to
 * the object its key row is redirected to, then to the objects of the page from the highest index
 * down, and last to the row's own handler. A press is offered to the modal object alone or to the
 * objects from the top down; whoever accepts it is kept in mh_consumedObj and gets the release
 * too. Keys that activate a button or field are turned into a press and release at its centre, so
 * they share the pointer path and its state.
 */
#include "editor/runtime/msghand.h"

#include "common/codepage.h"
#include "common/services.h"
#include "editor/base/lvsystem.h"
#include "editor/base/main.h"
#include "editor/graphics/graphdrv.h"
#include "editor/graphics/mpainter.h"
#include "editor/runtime/container.h"
#include "editor/runtime/object.h"
#include "editor/runtime/readwrite.h"
#include "editor/runtime/viewmanager.h"

#include <cstring>
#include <ctime>

uint8_t g_mouse_pressed;
// Set when a press was skipped. It stays set until the matching MH_mouseUp, so that the release of
// a skipped press is not delivered either.
uint8_t skipedMouseDown;
uint8_t g_mouse_moved;
// The object that accepted the current press and will get its release; -1 when there is none.
int16_t mh_consumedObj = -1;
// 1 while a named key is being handled. It goes along as a parameter of the press and release
// messages, so an object can tell a press made by a key from one made by the pointer.
uint8_t mh_isFKey;
uint32_t g_keyUpDown;

namespace {
struct Point {
    int16_t x;
    int16_t y;
};

Point downCoord;
Point dragCoord;
MH_PointerEvent g_event;
MH_PointerEvent g_dragEvent;

struct LongPress {
    time_t time;
    Point position;
};
LongPress g_longPress;

constexpr uint32_t DEBUG_POINTER = 2;
constexpr int CLASS_TEXT_FIELD = 101;
constexpr int CLASS_BUTTON = 102;
constexpr int CLASS_DROP_DOWN = 104;
constexpr uint32_t KEY_DOWN = 1;
constexpr uint32_t KEY_UP = 2;

int arrowKey(void) { return 1; }
int enterHit(void);
int escapeHit(void);
int nextButton(void);
int prevButton(void);

// One named key: while object is 0 or more, message is sent to that object first. The handler runs
// only when neither that object nor a broadcast took the key.
struct KeyRow {
    const char *name;
    int16_t object;
    int16_t message;
    int (*handler)(void);
};

// Process-wide: a redirect stays until its owner puts the previous pair
// back, across pages.
KeyRow externalMessage[] = {
    {"UP", -1, 206, arrowKey},          {"DOWN", -1, 206, arrowKey},     {"LEFT", -1, 206, arrowKey},
    {"RIGHT", -1, 206, arrowKey},       {"ENTER", -1, 209, enterHit},    {"ESC", -1, 255, escapeHit},
    {"TAB", -1, 206, nextButton},       {"SHIFT-TAB", -1, 207, prevButton},
};

KeyRow *findRow(const char *name) {
    if (name == nullptr) return nullptr;
    for (KeyRow &row : externalMessage)
        if (std::strcmp(row.name, name) == 0) return &row;
    return nullptr;
}

int16_t toCoordinate(int value) { return static_cast<int16_t>(value); }

// The lowest object that takes pointer and key events: the foreground page's
// first while it is modal, else the first of the table.
int firstEnabledObject(void) { return OB_isModalForegroundVad() != 0 ? LastObject - frgndElements : 0; }

void logPointer(const char *first, int x, int y) {
    log_append_int(0, first, x);
    log_append_int(0, "%d) \n", y);
}

intptr_t eventParameter(MH_PointerEvent *event) { return reinterpret_cast<intptr_t>(event); }

// Runs after the broadcast in MH_messageHandler found no taker. A named key arrives there with
// code 0, so this second broadcast with 13 also reaches objects that look at the code and not at
// the name.
int enterHit(void) {
    if (!MH_isKeyDown()) return 0;
    if (OB_getActualFocus() < 0) return MH_broadcastKeyEvent("ENTER", 13);
    const int delivered = MH_sendEnterEvent(OB_getActualFocus(), KEY_DOWN | KEY_UP);
    if (delivered == 0) return MH_broadcastKeyEvent("ENTER", 13);
    return delivered;
}

int escapeHit(void) {
    if (!MH_isKeyDown()) return 0;
    return MH_broadcastKeyEvent("ESC", 27);
}

int moveFocus(int (*move)(void)) {
    if (MH_isKeyUp()) return 1;
    if (!MH_isKeyDown()) return 0;
    Pevrix.show_selection = 1;
    // The old object is told while ActualFocus still names it; move() reads its rank from there
    // and then puts the new index in its place.
    if (OB_getActualFocus() >= 0) OB_SendMessage(OB_getActualFocus(), OBM_LOST_FOCUS, 0, 0);
    move();
    return OB_getActualFocus() >= 0 ? 1 : 0;
}

int nextButton(void) { return moveFocus(OB_setNextObjectInFocus); }
int prevButton(void) { return moveFocus(OB_setPreviousObjectInFocus); }

void setBacklightOn(void) { HT_writeContainer("LV_Backlight", "1"); }
} // namespace

// --- Named keys ----------------------------------------------------------------------------
int MH_isKeyDown(void) { return (g_keyUpDown & KEY_DOWN) != 0 ? 1 : 0; }
int MH_isKeyUp(void) { return (g_keyUpDown & KEY_UP) != 0 ? 1 : 0; }
int MH_isKeyEvent(void) { return static_cast<int>(g_keyUpDown); }

void MH_messageHandler(const char *name, int code) {
    mh_isFKey = 1;
    const KeyRow *row = findRow(name);
    // Any negative answer lets the key go on to the broadcast: -1 from an object that refuses it,
    // or -10 when the redirect's object is no longer in the table.
    if (row != nullptr && row->object >= 0 &&
        OB_SendMessage(row->object, static_cast<uint32_t>(row->message), code, 0) >= 0) {
        mh_isFKey = 0;
        return;
    }
    if (MH_broadcastKeyEvent(name, code) == 0 && row != nullptr && row->handler != nullptr) row->handler();
    mh_isFKey = 0;
}

// Offers the key to the selectable objects, highest index first, and stops at the first that wants
// it. Answers 1 when one took the key, else 0, which sends MH_messageHandler on to the row's
// handler.
int MH_broadcastKeyEvent(const char *name, int code) {
    const int first = firstEnabledObject();
    for (int i = OB_HowManyObjects() - 1; i >= first && i >= 0; --i) {
        const int16_t index = static_cast<int16_t>(i);
        if (OB_SendMessage(index, OBM_SELECTABLE, 1, 0) != 1) continue;
        if (OB_SendMessage(index, OBM_TAKES_KEY, code, reinterpret_cast<intptr_t>(name)) == 0) continue;
        // The taker need not be the focused object, so another object loses the focus before the
        // taker is activated.
        if (OB_getActualFocus() != index) MH_lostFocus();
        MH_sendEnterEvent(index, g_keyUpDown);
        return 1;
    }
    return 0;
}

// Activates an object as the enter key would. The three classes named here get a pointer press and
// release in the middle of their box, following the bits of upDown; the others get OBM_ENTER.
int MH_sendEnterEvent(int16_t index, uint32_t upDown) {
    const int32_t classCode = OB_SendMessage(index, OBM_CLASS_CODE, 0, 0);
    const VadObject *object = OB_Get_Pointer(index);
    if (object != nullptr &&
        (classCode == CLASS_TEXT_FIELD || classCode == CLASS_BUTTON || classCode == CLASS_DROP_DOWN)) {
        // The point is worked out before the press, since handling the press may change the page:
        // x 10 and width 21 give 10 + 10 = 20.
        const int x = object->x + object->width / 2;
        const int y = object->y + object->height / 2;
        if ((upDown & KEY_DOWN) != 0) MH_mouseDown(x, y);
        if ((upDown & KEY_UP) != 0) MH_mouseUp(x, y);
        return 1;
    }
    return OB_SendMessage(index, OBM_ENTER, 0, 0) >= 0 ? 1 : 0;
}

// Redirects a named key and hands the old pair out, so the owner can put it back with
// MH_resetCallBackMessage. An unknown name answers 0 and leaves both outputs untouched; an object
// of -1 ends a redirect.
int MH_setCallBackOnMessage(const char *name, int16_t message, int16_t object, int16_t *previousMessage,
                            int16_t *previousObject) {
    KeyRow *row = findRow(name);
    if (row == nullptr) return 0;
    if (previousMessage != nullptr) *previousMessage = row->message;
    if (previousObject != nullptr) *previousObject = row->object;
    row->message = message;
    row->object = object;
    return 1;
}

int MH_resetCallBackMessage(const char *name, int16_t message, int16_t object) {
    return MH_setCallBackOnMessage(name, message, object, nullptr, nullptr);
}

// The focused object is asked first, and an answer of -1 means it does not want the character. The
// key then goes on as a named key, with the character itself in UTF-8 as its name.
void MH_setKey(int code) {
    const int16_t focus = OB_getActualFocus();
    if (focus >= 0 && OB_SendMessage(focus, OBM_CHAR, code, 0) != -1) return;
    char name[16] = {};
    if (code == 8) {
        std::strcpy(name, "BACKSPACE");
    } else {
        utf8_writeUnicodeToUtf8(name, code);
        RW_writeSource(name, "@LV_FKEY_EVENT", 5);
    }
    MH_messageHandler(name, code);
}

void MH_setFunctionKey(const char *name) {
    RW_writeSource(name != nullptr ? name : "", "@LV_FKEY_EVENT", 5);
    MH_messageHandler(name, 0);
}

void MH_putFunctionKey(const char *name) {
    ACTV_refresh();
    // Both bits are set, because the queue reports a key once and not as separate down and up
    // events. They are cleared again after delivery, so that MH_isKeyDown answers 1 only while the
    // key is handled.
    g_keyUpDown = KEY_DOWN | KEY_UP;
    MH_setFunctionKey(name);
    g_keyUpDown = 0;
}

void selectButton(void) {
    if (OB_getActualFocus() >= 0) OB_SendMessage(OB_getActualFocus(), OBM_LOST_FOCUS, 0, 0);
    OB_setNextObjectInFocus();
    // No key row is called "select", so this name reaches only objects that take it in the
    // broadcast.
    MH_messageHandler("select", 0);
    scheduleFullRedraw();
    VM_redraw_from_mouse_event();
}

void escButton(void) { MH_messageHandler("escapeButton", 0); }

// Sends OBM_ENTER straight to the focused object, without the press and release that
// MH_sendEnterEvent makes for fields and buttons. With no focus the index is -1 and the answer
// -10.
int enterButton(void) { return OB_SendMessage(OB_getActualFocus(), OBM_ENTER, 0, 0); }

void acceptButton(void) {
    OB_SendMessage(OB_getActualFocus(), OBM_ENTER, 0, 0);
    scheduleFullRedraw();
    VM_redraw_from_mouse_event();
}

// --- Pointer --------------------------------------------------------------------------------
int ACTV_refresh(void) {
    CO_ResetInactivityCounter();
    if (g_backlight != 0) return 0;
    setBacklightOn();
    return 1;
}

// Delivers a press and answers 1 when it was consumed, 0 when it was skipped or met no object.
// Presses are skipped while they wake the screen, while an earlier skipped press is still down,
// and while a page change is requested.
int MH_mouseDown(int x, int y) {
    bool skip = false;
    if (ACTV_refresh() == 1) {
        skipedMouseDown = 1;
        skip = true;
    } else if (skipedMouseDown != 0 || req_new_page_trigger.load() != 0 || OB_IsCritical() != 0) {
        skip = true;
    }
    g_mouse_pressed = 1;
    g_isNOP = 0;
    mh_consumedObj = -1;
    nMouseDownActions = 0;
    if (skip) {
        if ((debug_flags & DEBUG_POINTER) != 0) {
            logPointer("SKIP: MH_mouseDown(%d, ", x, y);
            log_append_int(0, "skipedMouseDown: %d\n", skipedMouseDown);
            log_append_int(0, "req_new_page   : %d\n", static_cast<int>(req_new_page_trigger.load()));
            log_append_int(0, "OB_IsCritical(): %d\n", OB_IsCritical());
        }
        downCoord = {0, 0};
        skipedMouseDown = 1;
        return 0;
    }
    if ((debug_flags & DEBUG_POINTER) != 0) logPointer("MH_mouseDown(%d, ", x, y);
    downCoord = {toCoordinate(x), toCoordinate(y)};
    g_event = {toCoordinate(x), toCoordinate(y), 1, 0};
    int result = 0;
    const int16_t modal = OB_getActualModal();
    if (modal >= 0) {
        // While an object is modal no other object is asked. If it refuses the press, the press
        // still counts as handled, but mh_consumedObj stays -1 and no release will be sent.
        if (OB_SendMessage(modal, OBM_PRESS, mh_isFKey, eventParameter(&g_event)) < 0) return 1;
        mh_consumedObj = modal;
        MH_selectObjectFromMouseEvent(modal);
        result = 1;
    } else {
        // The focus is dropped before the search, so the focused object gets its OBM_LOST_FOCUS
        // before any object sees the press.
        MH_lostFocus_fromMouseEvent();
        const int first = firstEnabledObject();
        for (int i = OB_HowManyObjects() - 1; i >= first && i >= 0; --i) {
            const int16_t index = static_cast<int16_t>(i);
            if (OB_SendMessage(index, OBM_PRESS, mh_isFKey, eventParameter(&g_event)) >= 0) {
                mh_consumedObj = index;
                MH_selectObjectFromMouseEvent(index);
                result = 1;
                break;
            }
        }
    }
    // Starts timing a long press only when no object took it, or when g_isNOP was set while it was
    // delivered. A time of 0 means that nothing is being timed.
    if (Pevrix.return_to_config_page_sec >= 1) {
        if (mh_consumedObj >= 0 && g_isNOP == 0)
            g_longPress = {};
        else
            g_longPress = {SYS_getTime(), downCoord};
    }
    return result;
}

int MH_mouseUp(int x, int y) {
    g_event.state = 0;
    g_isNOP = 0;
    // A movement that MH_MouseEvent has not yet passed on is dropped with the release.
    g_mouse_moved = 0;
    dragCoord = {0, 0};
    g_longPress.time = 0;
    int result = 0;
    if (skipedMouseDown == 0 && OB_IsCritical() == 0) {
        if ((debug_flags & DEBUG_POINTER) != 0) logPointer("MH_mouseUp  (%d, ", x, y);
        g_event.x = toCoordinate(x);
        g_event.y = toCoordinate(y);
        if (mh_consumedObj >= 0) {
            const int16_t holder = mh_consumedObj;
            // If the press already caused actions and no object is modal, the release is reported
            // at the point of the press. A holder that tests the point then still finds it inside
            // its box, even if the pointer slid away.
            if (nMouseDownActions > 0 && OB_getActualModal() < 0) {
                g_event.x = downCoord.x;
                g_event.y = downCoord.y;
            }
            OB_SendMessage(holder, OBM_RELEASE, mh_isFKey, eventParameter(&g_event));
            mh_consumedObj = -1;
            MH_selectObjectFromMouseEvent(holder);
            result = 1;
        }
        VM_unregDragObjId();
        g_mouse_pressed = 0;
    } else {
        if ((debug_flags & DEBUG_POINTER) != 0) {
            logPointer("SKIP: MH_mouseUp(%d, ", x, y);
            log_append_int(0, "skipedMouseDown: %d\n", skipedMouseDown);
            log_append_int(0, "OB_IsCritical(): %d\n", OB_IsCritical());
        }
        // This is the release of a skipped press: no object hears of it, but the mark is cleared
        // so that the next press is delivered again.
        VM_unregDragObjId();
        g_mouse_pressed = 0;
        skipedMouseDown = 0;
        nMouseDownActions = 0;
    }
    downCoord = {0, 0};
    return result;
}

// Only records the position. Several movements between two calls of MH_MouseEvent melt into the
// last one.
void MH_mouseDrag(int x, int y) {
    dragCoord = {toCoordinate(x), toCoordinate(y)};
    g_mouse_moved = 1;
}

int MH_MouseEvent(void) {
    if (g_mouse_moved == 0) return 0;
    // Cleared before the event is sent, so a movement recorded during delivery is kept for the
    // next call.
    g_mouse_moved = 0;
    g_dragEvent.x = dragCoord.x;
    g_dragEvent.y = dragCoord.y;
    const int16_t position[2] = {dragCoord.x, dragCoord.y};
    // The distance is counted from the press and not from the last movement: a press at (100, 50)
    // dragged to (130, 45) gives 30 and -5.
    VM_updateDragDistance(position, static_cast<int16_t>(dragCoord.x - downCoord.x),
                          static_cast<int16_t>(dragCoord.y - downCoord.y));
    return VM_sendDragEvent();
}

int MH_pointObjectWithCoord(int x, int y) {
    MH_mouseDown(x, y);
    return MH_mouseUp(x, y);
}

void MH_selectObjectWithCoord(int x, int y) {
    const int16_t index = OB_getSelectableObjectWithCoord(x, y);
    if (index >= 0) selectObject(index);
}

int MH_isMousePressed(void) { return g_mouse_pressed; }
int isMouseActionPending(void) { return mh_consumedObj >= 0 ? 1 : 0; }

// Restarts through VM_reboot when an unclaimed press is held longer than the setting. The limit
// itself is not enough: with a setting of 5, a difference of 5 does nothing and 6 triggers it.
// MH_mouseUp sets the time to 0 and so ends the wait.
void MH_configView(void) {
    if (g_longPress.time == 0 || Pevrix.return_to_config_page_sec < 1) return;
    if (SYS_getTime() - g_longPress.time <= static_cast<time_t>(Pevrix.return_to_config_page_sec)) return;
    g_mouse_pressed = 0;
    g_longPress = {};
    VM_reboot();
}

// --- Focus ----------------------------------------------------------------------------------
int MH_selectObject(int index, int force) {
    if (index < 0 || index >= OB_MAX_OBJECTS) return 0;
    const int16_t object = static_cast<int16_t>(index);
    if (OB_getActualFocus() == object) return 0;
    if (force == 0 && OB_IsSelectable(object) == 0) return 0;
    if (OB_getActualFocus() >= 0) OB_SendMessage(OB_getActualFocus(), OBM_LOST_FOCUS, 0, 0);
    OB_setActualFocus(object);
    OB_SendMessage(object, OBM_GAIN_FOCUS, 0, 0);
    scheduleFullRedraw();
    return 1;
}

int selectObject(int index) { return MH_selectObject(index, 0); }

void MH_selectObjectFromMouseEvent(int16_t index) {
    // MH_mouseDown also offers presses to objects below the first one of the page. Those may take
    // a press, but it does not give them the focus.
    if (index >= OB_GetFirstObject()) selectObject(index);
}

void MH_lostFocus(void) {
    if (OB_getActualFocus() < 0) return;
    OB_SendMessage(OB_getActualFocus(), OBM_LOST_FOCUS, 0, 0);
    OB_setActualFocus(-1);
}

void MH_lostFocus_fromMouseEvent(void) { MH_lostFocus(); }

int32_t MH_onSavedEditField(void) { return OB_SendMessage(OB_getActualFocus(), OBM_ESCAPE, 0, 0); }

void MH_drawObjectInFocus(void) {
    const int16_t focus = OB_getActualFocus();
    if (focus < 0 || OB_IsSelectable(focus) == 0) return;
    const VadObject *object = OB_Get_Pointer(focus);
    if (object == nullptr) return;
    // The frame lies one pixel outside the object: x 10 and width 20 give a rectangle from 9 with
    // width 22.
    G_DrawRect(object->x - 1, object->y - 1, object->width + 2, object->height + 2, 0);
}

void notifyBeforeDrawn(void) { MH_drawObjectInFocus(); }
void MH_clearKeyEvents(void) {}
void redraw_from_mouse_event(void) { VM_redraw_from_mouse_event(); }
int MH_entry(void) { return 0; }
