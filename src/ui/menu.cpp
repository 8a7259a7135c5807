// The in-game menu. The panel arrives with the interface work; until then it takes no keys
// and draws nothing.
#include "ui/menu.h"

void menu_name_keys() {}
void draw_menu() {}
