// quillmere-account: the service's account tool, for the operator. Marks supporters, lists
// accounts, and creates one with a password read from standard input (for scripts and tests).
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>

#include "accounts.h"

static const char* const USAGE =
    "Usage: quillmere-account --database FILE COMMAND\n"
    "  --supporter NAME      mark the account a supporter (flag 1, seen from its next login)\n"
    "  --no-supporter NAME   take the mark away\n"
    "  --create NAME         make an account; its password is read from standard input\n"
    "  --list                print every account: id, username, display name, supporter\n";

// Reads the options, opens the database, runs one command and exits. The exit code is 0 on
// success, 1 when the database or the command fails, and 2 for a usage error. Options may come in
// any order; when several commands are given, the last one wins, together with its name.
int main(int argc, char** argv)
{
    std::string database = "quillmere.db", command, name;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            fputs(USAGE, stdout);
            return 0;
        }
        // --list is the one option with no value; every other option consumes the argument after
        // it.
        if (arg == "--list") {
            command = arg;
            continue;
        }
        // An option at the end of the line has nothing to take, so it is a usage error even when
        // the option name itself is unknown.
        if (i + 1 >= argc) {
            fprintf(stderr, "quillmere-account: %s needs a value\n%s", arg.c_str(), USAGE);
            return 2;
        }
        if (arg == "--database") database = argv[++i];
        else if (arg == "--supporter" || arg == "--no-supporter" || arg == "--create") {
            command = arg;
            name = argv[++i];
        } else {
            fprintf(stderr, "quillmere-account: unknown option %s\n%s", arg.c_str(), USAGE);
            return 2;
        }
    }
    if (command.empty()) {
        fputs(USAGE, stderr);
        return 2;
    }
    std::string error;
    AccountDb* db = accounts_open(database.c_str(), &error);
    if (!db) {
        fprintf(stderr, "quillmere-account: %s: %s\n", database.c_str(), error.c_str());
        return 1;
    }
    int status = 0;
    if (command == "--list") {
        for (const AccountInfo& a : accounts_list(db))
            printf("%lld\t%s\t%s\t%s\n", static_cast<long long>(a.id), a.username.c_str(), a.display_name.c_str(),
                   a.supporter ? "supporter" : "-");
    } else if (command == "--create") {
        // Only the first line of standard input is used, without its newline. An empty input gives
        // an empty password, which accounts_create refuses as invalid.
        std::string password;
        std::getline(std::cin, password);
        // Accounts made here always get the interactive cost, whatever cost the service runs with.
        AccountResult r = accounts_create(db, name, password, HashCost::interactive);
        if (r != AccountResult::ok) {
            fprintf(stderr, "quillmere-account: %s\n",
                    r == AccountResult::taken     ? "that username is taken"
                    : r == AccountResult::invalid ? "usernames are 3 to 23 characters without spaces, passwords 8 to 31 letters and digits"
                                                  : "the database could not be written");
            status = 1;
        }
    } else {
        // Both --supporter and --no-supporter land here. The username match ignores case because
        // of the column's NOCASE collation.
        AccountResult r = accounts_set_supporter(db, name, command == "--supporter");
        if (r != AccountResult::ok) {
            fprintf(stderr, "quillmere-account: %s\n", r == AccountResult::not_found ? "no such account" : "the database could not be written");
            status = 1;
        }
    }
    accounts_close(db);
    return status;
}
