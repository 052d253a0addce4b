// The key queue: key events and pressed keys from their sources (3: the
// runtime itself).
#pragma once

int SetKeyEvent(int source, const char *name);
int SetPressedKey(int source, int code);
