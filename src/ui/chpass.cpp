// The change-password dialog. It arrives with the interface work; until then it takes no
// keys and draws nothing.
#include "ui/chpass.h"

void chpass_keys() {}
void draw_chpass_dialog() {}
