// The account page: a small HTML form that creates an account, its answers, and the reading
// of the submitted form. No script: plain HTML and CSS, so any browser can use it.
#pragma once

#include <string>
#include <string_view>

#include "accounts.h"

struct RegistrationForm {
    std::string username;
    std::string password;
    std::string confirm;
};

// Reads an application/x-www-form-urlencoded body with the fields username, password and
// confirm. False when the body is not such a form (bad escapes, a field missing or twice).
bool parse_registration_form(std::string_view body, RegistrationForm* out);

// What the form's answer says, before the account store is asked: empty when the form
// passes every rule, else the message shown above the form.
std::string registration_problem(const RegistrationForm& form);

// The message shown for the store's answer to a valid form.
std::string registration_result_message(AccountResult result);

// Whole pages. `username` refills the form after an error; everything shown is escaped.
std::string account_form_page(std::string_view message, bool is_error, std::string_view username);
std::string account_created_page(std::string_view username);
std::string error_page(std::string_view title, std::string_view message);
