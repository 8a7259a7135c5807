// Keys of the login form, the menu's name field and the change-password dialog. The forms
// arrive with the screens' own work; until then they take no keys.
#include "ui/screens.h"

void login_form_keys() {}
void menu_name_keys() {}
void chpass_keys() {}
