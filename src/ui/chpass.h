// The change-password dialog over the in-game menu.
#pragma once

void chpass_keys();         // TAB, typing, BACKSPACE
void draw_chpass_dialog();  // the dialog and its mouse actions
