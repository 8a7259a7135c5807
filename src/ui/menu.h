// The in-game menu: volume and scale, renaming, the connection line and logout.
#pragma once

void menu_name_keys();  // the menu's name field while it is edited
void draw_menu();       // the dimming, the reduced chat box and the menu panel
