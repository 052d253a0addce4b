// The view emitter: the SVG view of the loaded page (each object's shape,
// then the view's script), the delta view and delta script of the objects
// that changed, a project's container-init script, and the HTML5 start
// pages that load the browser-side library and the views.
#pragma once

#include <cstddef>

// The view of the loaded page under VMEmit's view name; 1 when finished.
int SE_VM_emit(void);
int SE_VM_emitDeltaSVG(void);
int SE_VM_emitDeltaJS(void);
// Exports a project from its HTML page: 0, or -5003 when the page does
// not open or its own HTML5 page fails.
int SE_VM_emitByHtmlViewList(const char *page);
// The HTML5 page of an HTML page into the folder: 0, or -1 (no file).
int SE_VM_emitCreateHTML5(const char *folder, const char *page);
// Opens the view's SVG file and writes its header and background.
void SE_VM_EmitViewBegin(void);
// The view's script frame; 0 for a null or empty name, else 1.
int JSCRIPT_emitViewLogicPartHeader(const char *viewName);
// Cuts the name at its last '.' within its last path segment.
void removeFileExtension(char *name);
// 1 when a name taken from page data may name an output file: relative,
// made of letters, digits, '_', '-' and '.', '/' only between folders,
// no segment starting with '.', shorter than size.
int SE_VM_isSafeOutputName(const char *name, size_t size);
