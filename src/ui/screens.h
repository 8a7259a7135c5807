// Keyboard handling of the 2D screens that update routes to.
#pragma once

void login_form_keys();  // the login form: TAB, typing, BACKSPACE, ENTER
void menu_name_keys();   // the in-game menu's name field while it is edited
void chpass_keys();      // the change-password dialog: TAB, typing, BACKSPACE
