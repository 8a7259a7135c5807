// What the service accepts as usernames, passwords and display names, and how it cuts text.
#pragma once

#include <string>
#include <string_view>

// Usernames: 3 to 23 characters from 33 to 126 (no spaces: the login line separates its
// fields with spaces). Unique without regard to case (the database enforces that).
bool username_valid(std::string_view name);

// Passwords at registration and for a new password: 8 to 31 letters and digits.
bool new_password_valid(std::string_view password);

// Display names: 3 to 23 characters from 33 to 126 but not '|', ',' or ';', which cut the
// NAME, CHAT and PLAYERS lines the clients read.
bool display_name_valid(std::string_view name);

// The display name a new account starts with: its username with '|', ',' and ';' made '_'.
std::string display_name_from_username(std::string_view username);

// Names the built-in visitors use; no account may take them, visitors on or not.
bool name_reserved(std::string_view name);

// Lower case of ASCII letters, for comparisons without regard to case.
std::string fold_case(std::string_view text);

// Chat text as relayed: control characters and '|' become spaces or '/', cut to 95 bytes
// without splitting a UTF-8 sequence; surrounding blanks removed.
std::string clean_chat_text(std::string_view text);

extern const char* const VISITOR_NAMES[];
constexpr int VISITOR_NAME_COUNT = 4;
