// The login screen: the form, its options panel and the connection-status line.
#pragma once

void login_form_keys();    // the login form's keys: TAB, typing, BACKSPACE, ENTER
void draw_login_screen();  // the whole login frame between BeginDrawing and EndDrawing
