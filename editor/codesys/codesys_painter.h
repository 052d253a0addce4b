// The painter emitters of converted elements: from a filled element record
// one VAD painter of its kind, with the body that turns the element's
// static properties, expression results, input actions, access levels and
// enclosing groups into actions and repaints, and the point tails of
// polygons, polylines and lines. Bodies are built first and written with
// the counts of what was built.
#pragma once

struct CdsSuperPainter;

void CODESYSTEQWRITER_emitRectanglePainter(CdsSuperPainter *element);
void CODESYSTEQWRITER_emitButtonPainter(CdsSuperPainter *element);
void CODESYSTEQWRITER_emitImagePainter(CdsSuperPainter *element);
void CODESYSTEQWRITER_emitTextfieldPainter(CdsSuperPainter *element);
void CODESYSTEQWRITER_emitOvalPainter(CdsSuperPainter *element);
void CODESYSTEQWRITER_emitPolygonPainter(CdsSuperPainter *element);
void CODESYSTEQWRITER_emitFileViewerPainter(CdsSuperPainter *element);
void CODESYSTEQWRITER_emitIGraphicPainter(CdsSuperPainter *element);
void CODESYSTEQWRITER_emitPolylinePainter(CdsSuperPainter *element);
void CODESYSTEQWRITER_emitLinePainter(CdsSuperPainter *element);
void CODESYSTEQWRITER_emitDropdownPainter(CdsSuperPainter *element);

// The painter body (flags, actions, repaints, no function keys); 0 when it
// holds more actions or repaints than a page can and nothing was written.
int writeMPainter(CdsSuperPainter *element);
// The counts the body's rules give before anything is written.
int CDS_numberOfPainterActions(const CdsSuperPainter *element);
int CDS_numberOfPainterRepaints(const CdsSuperPainter *element);
