// Placeholder for the Windows opener: the address is not opened. Replaced by the shell's
// opener.
#include "ui/browser.h"

void open_in_browser(const char*) {}
