// Fonts from font files: none are read by this library.
#pragma once

struct FontEntry;

// Null: no font file is searched.
FontEntry *FNT_getFntFontPtr(void);
