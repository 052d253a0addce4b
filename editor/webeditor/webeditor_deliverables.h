// What a built project delivers besides its pages: the PPO list
// "<project>.tcr", the driver configuration "VarnCfg.csv", the applet page
// "entry.html" with its HTML5 conversion, and the SVG view of the current
// view.
#pragma once

#include <cstddef>

// The PPO list of the open project into the RAM disk (working web folder)
// and its copy in the working folder. Nothing without an open project.
void generateTCR(void);
// Writes "VarnCfg.csv" of the working folder whole from the open project's
// server configuration, or removes it when the project has none. 0.
int generateScadaCfgFile(void);
// The applet page of the open project into the RAM disk and the working
// folder, converted to its HTML5 page, which then replaces the RAM-disk
// copy. Nothing unless a project is open.
void generateHTML(void);
// The current view's SVG view and the project's deliverables: mode 1 loads
// the view alone, 2 between the background and foreground pages, any other
// mode loads nothing.
void buildCurrentView(int mode);
// The view of the message box that the project's HTML5 page opens over its
// views ("MsgBox_vad.svg" of the working folder), from the project's
// "MsgBox.vad", unless that is one of the views (built with them then).
// Leaves the page empty or holding the message box.
void DS_buildMessageBoxView(void);

// The SVG view of a view name: the name cut at its last '.', then
// "_vad.svg". False (out empty) for a name without '.' or one that does not
// fit.
bool DS_svgNameOf(const char *view, char *out, size_t size);
// The folder the HTML5 page is written below: the working folder must end
// in '/' and the working web folder, the root is what comes before. False
// (out empty) otherwise or when it does not fit.
bool DS_webRootOf(const char *working, const char *web, char *out, size_t size);
