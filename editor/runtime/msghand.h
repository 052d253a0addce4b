// The message handler: key, pointer and focus events of the page.
#pragma once

// Takes the focus away from the object that has it.
void MH_lostFocus_fromMouseEvent(void);
