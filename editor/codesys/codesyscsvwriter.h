// Language files of a CODESYS project: the language XML files the pages name
// become one CSV file per language in the RAM disk.
#pragma once

struct UxmlContext;

int CODESYSCSV_openTag(UxmlContext *context, const char *tag);
int CODESYSCSV_setTagContent(UxmlContext *context, const char *content);
int CODESYSCSV_closeTag(UxmlContext *context, const char *tag);
// 1 added, 2 already listed, 0 refused (done already, or an unsafe name).
int CODESYSCSV_addLanguageFile(const char *name, int limit);
void CODESYSCSV_GenerateCSVFilesIfNeeded(void);
int CODESYSCSV_getNrOfLanguages(void);
const char *CODESYSCSV_getLanguageName(int index);
// Case-sensitive; -1 when absent.
int CODESYSCSV_getLanguageNumber(const char *name);
// Without regard to case.
int CODESYSCSV_isLanguageName(const char *name);
const char *CODESYSCSV_getDefaultLanguageName(void);
void CODESYSCSV_clearLanguageList(void);
void CSV_writeString(const char *text);
