// The account store: one SQLite file, every change in a transaction, passwords only as
// Argon2id hashes (libsodium). Blocking calls: the service makes them on its accounts thread,
// never on the thread that serves the sockets.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct AccountDb;

enum class HashCost : uint8_t {
    interactive,  // libsodium's interactive limits (64 MiB, 2 passes): the normal choice
    minimum,      // the smallest limits libsodium allows: for tests and load runs only
};

enum class AccountResult : uint8_t {
    ok,
    taken,           // username or display name already used (without regard to case)
    not_found,
    wrong_password,
    invalid,         // the input breaks a rule of rules.h
    failed,          // the database or the hash could not be used
};

struct AccountInfo {
    int64_t id = 0;
    std::string username;
    std::string display_name;
    bool supporter = false;
};

// Opens (and if needed creates) the database; null with a reason in *error otherwise.
AccountDb* accounts_open(const char* path, std::string* error);
void accounts_close(AccountDb* db);

AccountResult accounts_create(AccountDb* db, std::string_view username, std::string_view password,
                              HashCost cost);
// An unknown username costs a hash check too, so timing tells nothing about which exist.
AccountResult accounts_verify(AccountDb* db, std::string_view username, std::string_view password,
                              AccountInfo* out);
AccountResult accounts_change_password(AccountDb* db, int64_t account_id, std::string_view old_password,
                                       std::string_view new_password, HashCost cost);
AccountResult accounts_set_display_name(AccountDb* db, int64_t account_id, std::string_view name);
AccountResult accounts_set_supporter(AccountDb* db, std::string_view username, bool supporter);
AccountResult accounts_find(AccountDb* db, std::string_view username, AccountInfo* out);
std::vector<AccountInfo> accounts_list(AccountDb* db);
