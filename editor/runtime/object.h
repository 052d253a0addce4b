// The object table of the loaded page.
#pragma once

// Gives the focus to the first (direction non-zero: from the first object
// upward) selectable object; answers that object's answer.
int OB_setFirstObjectInFocus(int direction);
