// The editor's view of the loaded page: the selected object and the
// indexed values it offers to the configuration dialogs, groups and the
// grid, saving the page (whole, left to right, without or with only one
// object or group), the objects to resend after an edit, and the HTML5
// view emitters of the painters (messages 401 to 403).
#pragma once

#include <cstddef>
#include <cstdint>

#include "editor/graphics/mpainter.h"
#include "editor/runtime/object.h"
#include "editor/runtime/teqif.h"

// --- Selection and indexed values --------------------------------------------------------
inline constexpr int VM_CONFIG_SLOTS = 320;
inline constexpr int VM_CONFIG_NAME_SIZE = 260;
extern int32_t DS_obj;
extern VadObject *DS_pObj;
extern MPainter *DS_pMPObj;
extern char DS_configDlgName[VM_CONFIG_NAME_SIZE];
extern VadInfo DS_configDlgInfo[VM_CONFIG_SLOTS];

// Message 242 of a savable painter: it becomes the selection and its
// configuration dialog (its last repaint of kind 93) is named.
void MP_publishInstanceVariables(int16_t index, VadObject *object, MPainter *painter);
// 1 when the object at the index took the selection (an index without a
// painter leaves the previous one selected).
int VM_selectObjectInstance(int index);
int VM_selectObjectForEditor(int index);
void VM_findConfigDlgIndexes(void);
// Nothing on an empty table.
void VM_selectLastObjectForEditor(void);
// Every value of the selected painter that carries the index takes at most
// 255 characters of the text.
void VM_setAllIndexedVarsToThis(int index, const char *text);
void VM_setAllIndexedVarsOfGroupToThis(int skipIndex, int32_t groupId, int index, const char *text);
// The selection's pointers and the slots point into the loaded page: the
// view's clearing drops them (the index stays for re-selection).
void VM_dropSelectionPointers(void);
void VM_clearSelection(void);
void VM_clearConfigDlgInfo(void);

// --- Grid and groups -------------------------------------------------------------------------
void setToGridPosition(void);
extern int32_t VM_groupActive;
extern int32_t VM_groupIndexCounter;
// The page reader's group brackets; the current group number while one is
// open (the first of the library's life is 11), else -1.
void VM_registerGroupStart(void);
void VM_registerGroupEnd(void);
int32_t VM_getGroupIndex(void);
void VM_markAllMembersOfGroupForDeletion(int32_t groupId);
void VM_markAllMembersOfGroupForPropertyChange(int32_t groupId);
void VM_correctXPositionOfAllGroupMembers(int skipIndex, int32_t groupId, int dx);
void VM_correctYPositionOfAllGroupMembers(int skipIndex, int32_t groupId, int dy);
// An old size of 0 leaves the members as they are.
void VM_correctWPositionOfAllGroupMembers(int skipIndex, int32_t groupId, int referenceX, int oldWidth, int newWidth);
void VM_correctHPositionOfAllGroupMembers(int skipIndex, int32_t groupId, int referenceY, int oldHeight,
                                          int newHeight);

// --- Saving ------------------------------------------------------------------------------------
// The painter kinds a save writes: a kind enters its notify function, its
// painter type (or a function deciding it from the object) and how its
// painter part is found (null: it has none). Objects of other kinds are
// left out of every save.
typedef int (*VmSaveTypeOf)(const VadObject *object);
typedef MPainter *(*VmPartOf)(VadObject *object);
int VM_registerSaveKind(ObjectNotify notify, int type, VmPartOf partOf, VmSaveTypeOf typeOf = nullptr);
void VM_clearSaveKinds(void);
// The part held inline right after the header, and the part a shape
// record points to (null when it has none).
MPainter *VM_inlinePart(VadObject *object);
MPainter *VM_shapePart(VadObject *object);
// The painter part of an object of a registered kind, else null.
MPainter *VM_painterOf(VadObject *object);

// Message 236: the object's settings, painter header and body into the page
// of the handle; 0.
int MP_saveMPainter(intptr_t handle, VadObject *object);
extern int32_t previousGroupID;
// 1 when the page was written whole; 0 (no file left) otherwise.
int VM_save(const char *path, int layerMode, int sorted, const char *foreground, const char *background);
int VM_saveWithoutOneObject(const char *path, int withBackground, int index, int32_t groupId);
int VM_saveOnlyOneObject(const char *path, int withBackground, int index, int32_t groupId);
void VM_sortObjectsFromLeftToRight(void);

// --- Objects to modify and the snapshot ----------------------------------------------------
inline constexpr int VM_MAX_OBJ_TO_MODIFY = 1024;
inline constexpr int VM_OBJECT_HASH_SIZE = 10000;
struct VmObjectRect {
    int16_t x;
    int16_t y;
    int16_t width;
    int16_t height;
};
extern int32_t objToMofify[VM_MAX_OBJ_TO_MODIFY];
extern int32_t VM_numberOfObjToModify;
// Set when an index did not fit the list in this rebuild.
extern int32_t VM_objToModifyOverflow;
extern VmObjectRect objectHash[VM_OBJECT_HASH_SIZE];
void VM_deleteObjToModifyList(void);
void VM_addObjToModifyList(int32_t index);
int32_t VM_objToModifyKowMany(void);
int32_t VM_getObjToModifyNr(int32_t i);
int VM_isObjIn_objToModifyList(int32_t index);
void VM_createObjToModifyList(int mode);
void VM_createObjectHashList(void);

void SE_IB_emitButtonShape(VadObject *object);
void SE_IB_emitButtonLogic(VadObject *object);
void SE_BG_emitBargraphShape(VadObject *object);
void SE_BG_emitBargraphLogic(VadObject *object);
void SE_EV_emitEventPShape(VadObject *object);
void SE_EV_emitEventPLogic(VadObject *object);
void SE_EV_emitEventP_ITQ_Logic(VadObject *object);
void SE_DDL_emitDropDownShape(VadObject *object);
void SE_DDL_emitDropDownLogic(VadObject *object);
void SE_FV_emitFileViewerShape(VadObject *object);
void SE_FV_emitFileViewerLogic(VadObject *object);
void SE_RC_emitRectangleShape(VadObject *object);
void SE_RC_emitRectangleLogic(VadObject *object);
void SE_LN_emitLineShape(VadObject *object);
void SE_LN_emitLineLogic(VadObject *object);
void SE_OV_emitOvalShape(VadObject *object);
void SE_OV_emitOvalLogic(VadObject *object);
void SE_PG_emitPolygonShape(VadObject *object);
void SE_PG_emitPolygonLogic(VadObject *object);

// --- The editor surface ----------------------------------------------------------------------
// Kind of the next rebuild: 0 full, 1 properties changed, 2 or 3 objects
// added, removed or reordered.
extern int32_t domDeltaMode;
// Surface slots reserved for the page part; only grows (at most 10,000).
extern int32_t invalidateView_limitForPayload;
// Raised when the whole surface view was regenerated instead of a delta.
extern int32_t forceFullReloadCounter;
// Raised by every finished rebuild; clients read it before they fetch.
extern int32_t isModifiedCounter;
// Page index of an object whose properties a command changed; -1 none.
extern int32_t propertyChangeMarkFlag;
extern int32_t selectMode;
extern int32_t settingsButtonActive;
extern int32_t selectObjectsWithDlgOnly;
extern int32_t editorAddUsableScreenHeightToGallery;
extern int32_t initWebHMIEditorFlag;
// Objects before the page in the last surface (the deselection page's).
extern int32_t VM_surfaceOffset;

inline constexpr int VM_CATALOGS = 64;
inline constexpr int VM_CATALOG_NAME_SIZE = 256;
extern char catalogList[VM_CATALOGS][VM_CATALOG_NAME_SIZE];
extern int32_t catalogListNrOfEntries;
// Names longer than 255 characters are cut; past 64 entries nothing is
// added.
void catalogListAddElement(const char *name);
void VM_catalogListClearList(void);
int VM_catalogListEntriesHowMany(void);
// The name of catalog index into out (256 bytes); empty for an index not
// listed.
void VM_catalogListEntriesGetName(int index, char *out);
// Every action of the loaded page that writes a string constant to
// "WREL.loadCatalog" names a catalog.
void VM_findAndStoreAllRefsToCatalogs(void);

// Generates the HTML5 view of the loaded objects under the name (when not
// null); 1 when the view was written whole.
int VM_generateHTML5(const char *name);
// The delta view from name, then the delta script from name + "js" (name
// holds 260 bytes and keeps the appended "js"); 1 when both were written.
int VM_generateDeltaHTML5Files(char *name);
// Writes "main.vad": a selection button per object or group of the page.
void VM_createForegroundWithTransparentButtonsForSelection(int settingsButtons, int dialogObjectsOnly);
// Build the gallery page "loadCatalog.vad" (KVANT: "loadCatalogP.vad").
void initCatalogsInMainViewByFirstLoading(void);
void initKvantCatalogsInMainViewByFirstLoading(void);
// The gallery of the editor mode in force.
void VM_initCatalogsOfCurrentMode(void);
void initWebHMIEditor(void);
void initWebKVANTEditor(void);
// Rebuilds the editor surface (mode 2 whole, 0 and 1 its page part).
void invalidateView(int mode);
