// The CODESYS web-visualisation state the start page sets up.
#pragma once

// A fresh state (flags and code page cleared).
void CDS_initCodesysStruct(void);
void CDS_setFlag(unsigned mask);
// Makes the named charset the code page of the visualisation texts.
void CDS_checkCodePage(const char *charset);
// The project pass when a CODESYS start page has loaded.
void CDS_onLoadingHtml(void);
