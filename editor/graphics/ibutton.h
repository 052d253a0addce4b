// The button painter's part the view manager uses.
#pragma once

// Adds the warning button that opens the message box to the loaded page.
void IB_loadWarningButton(void);
