// The trend element of a converted page: a plot area over the trend's
// "@MACRO" containers with grid, ticks, time, date and value labels, the
// optional button bars that scroll and zoom it, and the export of its
// variables to the server's trend configuration.
#pragma once

struct UxmlContext;

// The redirected callbacks of the page pass while a trend is open (open 0;
// content 1 for the tags the element record takes; close 2 at the
// element's end, which writes the trend).
int CODESYSCONV_openTagTrend(UxmlContext *context, const char *tag);
int CODESYSCONV_setTagContentTrend(UxmlContext *context, const char *content);
int CODESYSCONV_closeTagTrend(UxmlContext *context, const char *tag);
