// visu_ini.xml and alm_ini.xml of a CODESYS project, and the files the
// export folder gets for the server: the view list, the PPO list and the
// alarm and trend configuration.
#pragma once

struct UxmlContext;

// Each pass starts outside every list and receipt; the alarm pass writes
// AlrTxt.csv and AlrCfg.csv whole at its end when it added to them.
void CODESYSINI_beginPass(void);
void CDS_ALR_beginPass(void);
void CDS_ALR_endPass(void);
int CODESYSINI_openTag(UxmlContext *context, const char *tag);
int CODESYSINI_setTagContent(UxmlContext *context, const char *content);
int CODESYSINI_closeTag(UxmlContext *context, const char *tag);
int CDS_ALR_openTag(UxmlContext *context, const char *tag);
int CDS_ALR_setContent(UxmlContext *context, const char *content);
int CDS_ALR_closeTag(UxmlContext *context, const char *tag);

void CDS_EXPORT_addXMLNameToScadaXmlFile(const char *name);
void CDS_EXPORT_appendToTRDCfg(const char *variable);
// Writes TrdCfg.csv whole when rows were added since it was last written.
void CDS_EXPORT_flushTrendConfig(void);
// Appends the exported AlrTxt.csv to an open RAM-disk file.
void CDS_EXPORT_appendALRTxt(int raHandle);
