// Widget decorations that painters share: the 3D frame of a button, the
// sunken frame of an edit field, scroll triangles and media symbols.
#pragma once

#include "editor/runtime/paintif.h"

void DM_DrawButton(int pressed, int x, int y, int width, int height, int border, Color frameColour);
void DM_DrawEditField(const char *text, int x, int y, int width, int height, Color textColour);
// 107 up, 108 down; other symbols draw nothing.
void DM_DrawScrollSymbol(int symbol, int x, int y, int width, int height, Color colour, int inset);
// Symbols up to 99 fitted into the box's centred square; above 99 the scroll
// triangles. 0.
int DM_DrawSymbolB(int symbol, int x, int y, int width, int height, Color colour, int inset);
int DM_DrawSymbol(int symbol, int x, int y, int width, int height, Color colour);
