// HTML tags: the parameters of the start page and of tag files.
#pragma once

// The tag's value into buffer (256 bytes); 1 when found.
int HT_readParamName(const char *name, char *buffer);
// The tag's value, never null (the resolved name when there is none).
const char *HT_readValPtr(const char *name);
// 1 when the URL names an HTML page.
int HT_isHtmlFile(const char *url);
// The "generate_timestamp" parameter of the start page as the server has it
// now (hexadecimal); 0 when none.
unsigned long HT_getHtmlTimestamp(const char *htmlFileName);
// Forgets the start page's parameters.
void HT_resetParameters(void);
// 1 when the text holds a PPO reference ("@PPO_" or "#PPO_").
int HT_isHtmlTagPpoName(const char *text);
