// The dialogs a converted page draws itself (user level, password,
// language, watch lists): hidden groups of ordinary painters written at
// the page end, shown and hidden through a container of their own.
#pragma once

struct CdsSuperPainter;

// Starts a dialog of w x h in the middle of the page: the page-wide
// rectangle, the group, frame, title and the event painter that hides it
// when the page is shown. Every painter written from the record afterwards
// hides with the container. x and y receive the dialog's top-left.
void CODESYSTEQWRITER_dialogBegin(CdsSuperPainter *element, int *x, int *y, int w, int h, const char *title,
                                  const char *hideContainer);
void CODESYSTEQWRITER_dialogEnd(CdsSuperPainter *element);
