// The account store on SQLite and libsodium's Argon2id.
#include "accounts.h"

#include <sodium.h>
#include <sqlite3.h>

#include <ctime>

#include "rules.h"

// The handle callers hold: the one SQLite connection, opened by accounts_open in serialized mode.
struct AccountDb {
    sqlite3* sql = nullptr;
};

namespace {

// A prepared statement that finalizes itself, so that every early return releases it.
struct Statement {
    // Null when preparing failed. Finalizing a null statement does nothing, so the destructor
    // needs no check.
    sqlite3_stmt* s = nullptr;
    Statement(sqlite3* db, const char* text) { sqlite3_prepare_v2(db, text, -1, &s, nullptr); }
    ~Statement() { sqlite3_finalize(s); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    bool ok() const { return s != nullptr; }
    // SQLITE_TRANSIENT makes SQLite copy the bytes, so the view may point at a temporary that dies
    // before step runs.
    void text(int i, std::string_view v) { sqlite3_bind_text(s, i, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT); }
    void integer(int i, int64_t v) { sqlite3_bind_int64(s, i, v); }
    int step() { return sqlite3_step(s); }
    // SQLite returns a null pointer for a NULL column; it becomes an empty string here.
    std::string column_text(int i)
    {
        const unsigned char* t = sqlite3_column_text(s, i);
        return t ? std::string(reinterpret_cast<const char*>(t)) : std::string();
    }
};

bool exec(sqlite3* db, const char* text) { return sqlite3_exec(db, text, nullptr, nullptr, nullptr) == SQLITE_OK; }

// Writes a self-describing Argon2id string into out: algorithm, limits, salt and hash in one
// NUL-terminated text. Returns false when libsodium fails, for example for lack of memory.
bool make_hash(std::string_view password, HashCost cost, char out[crypto_pwhash_STRBYTES])
{
    unsigned long long ops = cost == HashCost::minimum ? crypto_pwhash_OPSLIMIT_MIN : crypto_pwhash_OPSLIMIT_INTERACTIVE;
    size_t mem = cost == HashCost::minimum ? crypto_pwhash_MEMLIMIT_MIN : crypto_pwhash_MEMLIMIT_INTERACTIVE;
    return crypto_pwhash_str_alg(out, password.data(), password.size(), ops, mem, crypto_pwhash_ALG_ARGON2ID13) == 0;
}

// The limits and salt are read from the stored string, so hashes made at either cost still verify.
bool hash_matches(const std::string& hash, std::string_view password)
{
    return crypto_pwhash_str_verify(hash.c_str(), password.data(), password.size()) == 0;
}

// A hash of a password nobody has, checked when the username is unknown.
const std::string& decoy_hash()
{
    // Made once, on first use, at the interactive cost, so checking against it takes about as long
    // as checking a real interactive hash. C++ runs this initializer only once even when threads
    // race to first use.
    static std::string decoy = [] {
        char h[crypto_pwhash_STRBYTES] = {};
        make_hash("no such account here", HashCost::interactive, h);
        return std::string(h);
    }();
    return decoy;
}

// Steps one row of a query whose columns are, in order, id, username, display_name, hash and
// supporter. Either output may be null to skip it. Returns not_found when no row is left, which
// also ends the loop in accounts_list.
AccountResult read_account(Statement& q, AccountInfo* out, std::string* hash)
{
    int rc = q.step();
    if (rc == SQLITE_DONE) return AccountResult::not_found;
    if (rc != SQLITE_ROW) return AccountResult::failed;
    if (out) {
        out->id = sqlite3_column_int64(q.s, 0);
        out->username = q.column_text(1);
        out->display_name = q.column_text(2);
        out->supporter = sqlite3_column_int(q.s, 4) != 0;
    }
    if (hash) *hash = q.column_text(3);
    return AccountResult::ok;
}

}  // namespace

// Starts libsodium, opens or creates the file and makes sure the table exists. Repeat calls to
// sodium_init return 1, which passes the check. On any failure the connection is closed and *error
// says why.
AccountDb* accounts_open(const char* path, std::string* error)
{
    if (sodium_init() < 0) {
        *error = "libsodium could not start";
        return nullptr;
    }
    sqlite3* sql = nullptr;
    // FULLMUTEX serializes use of this one connection, so calls from several threads take turns.
    // SQLite returns a handle even on most failures, so its message can be read; a null handle
    // means memory ran out.
    if (sqlite3_open_v2(path, &sql, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX, nullptr) != SQLITE_OK) {
        *error = sql ? sqlite3_errmsg(sql) : "out of memory";
        sqlite3_close(sql);
        return nullptr;
    }
    // Waits up to 5 seconds for a lock held by another connection, such as the account tool's,
    // before a statement fails as busy.
    sqlite3_busy_timeout(sql, 5000);
    // WAL with full syncs: a commit that returned is on disk, and a kill at any moment
    // leaves either the whole transaction or none of it.
    bool ok = exec(sql, "PRAGMA journal_mode=WAL") && exec(sql, "PRAGMA synchronous=FULL") &&
              exec(sql,
                   "CREATE TABLE IF NOT EXISTS accounts ("
                   " id INTEGER PRIMARY KEY,"
                   " username TEXT NOT NULL UNIQUE COLLATE NOCASE,"
                   " display_name TEXT NOT NULL UNIQUE COLLATE NOCASE,"
                   " hash TEXT NOT NULL,"
                   " supporter INTEGER NOT NULL DEFAULT 0,"
                   " created INTEGER NOT NULL)");
    if (!ok) {
        *error = sqlite3_errmsg(sql);
        sqlite3_close(sql);
        return nullptr;
    }
    return new AccountDb{sql};
}

void accounts_close(AccountDb* db)
{
    if (!db) return;
    sqlite3_close(db->sql);
    delete db;
}

// Validates before hashing, so a refused name costs no Argon2 work. The display name starts as the
// username with separators made '_', so "a|b" becomes "a_b". If another account already has that
// display name in any case, the UNIQUE constraint fires and the answer is taken, just as for a
// duplicate username.
AccountResult accounts_create(AccountDb* db, std::string_view username, std::string_view password, HashCost cost)
{
    if (!username_valid(username) || !new_password_valid(password) || name_reserved(username))
        return AccountResult::invalid;
    char hash[crypto_pwhash_STRBYTES] = {};
    if (!make_hash(password, cost, hash)) return AccountResult::failed;
    Statement q(db->sql, "INSERT INTO accounts (username, display_name, hash, created) VALUES (?, ?, ?, ?)");
    if (!q.ok()) return AccountResult::failed;
    q.text(1, username);
    q.text(2, display_name_from_username(username));
    q.text(3, hash);
    q.integer(4, static_cast<int64_t>(time(nullptr)));
    // One statement is one transaction: the account is there whole once step returns.
    int rc = q.step();
    if (rc == SQLITE_DONE) return AccountResult::ok;
    // A clash on either UNIQUE column, username or display_name, lands here.
    if (rc == SQLITE_CONSTRAINT) return AccountResult::taken;
    return AccountResult::failed;
}

// The comparison uses the column's NOCASE collation, so "Ann" finds "ann". out may be null to test
// only whether the account exists.
AccountResult accounts_find(AccountDb* db, std::string_view username, AccountInfo* out)
{
    Statement q(db->sql, "SELECT id, username, display_name, hash, supporter FROM accounts WHERE username = ?");
    if (!q.ok()) return AccountResult::failed;
    q.text(1, username);
    return read_account(q, out, nullptr);
}

AccountResult accounts_verify(AccountDb* db, std::string_view username, std::string_view password, AccountInfo* out)
{
    std::string hash;
    AccountResult r = AccountResult::not_found;
    // An invalid username is never looked up but still counts as not found, so it pays for the
    // decoy check like any unknown name.
    if (username_valid(username)) {
        Statement q(db->sql, "SELECT id, username, display_name, hash, supporter FROM accounts WHERE username = ?");
        if (!q.ok()) return AccountResult::failed;
        q.text(1, username);
        r = read_account(q, out, &hash);
        // A database failure returns at once, without any hash check.
        if (r == AccountResult::failed) return r;
    }
    if (r == AccountResult::not_found) {
        hash_matches(decoy_hash(), password);
        return AccountResult::wrong_password;
    }
    // On a wrong password for an existing account, *out has already been filled from the row.
    return hash_matches(hash, password) ? AccountResult::ok : AccountResult::wrong_password;
}

// Checks the old password against the stored hash, hashes the new one, and writes it only if the
// stored hash is still the one checked. Say two changes both read hash H. The first turns it into
// H1; the second's WHERE hash = H then matches nothing, the change count is 0, and it reports
// wrong_password.
AccountResult accounts_change_password(AccountDb* db, int64_t account_id, std::string_view old_password,
                                       std::string_view new_password, HashCost cost)
{
    if (!new_password_valid(new_password)) return AccountResult::invalid;
    std::string hash;
    {
        // The inner block finalizes this statement before the slow hashing below.
        Statement q(db->sql, "SELECT id, username, display_name, hash, supporter FROM accounts WHERE id = ?");
        if (!q.ok()) return AccountResult::failed;
        q.integer(1, account_id);
        AccountResult r = read_account(q, nullptr, &hash);
        if (r != AccountResult::ok) return r;
    }
    if (!hash_matches(hash, old_password)) return AccountResult::wrong_password;
    char fresh[crypto_pwhash_STRBYTES] = {};
    if (!make_hash(new_password, cost, fresh)) return AccountResult::failed;
    // Only if the hash is still the one checked: two changes at once cannot both win.
    Statement u(db->sql, "UPDATE accounts SET hash = ? WHERE id = ? AND hash = ?");
    if (!u.ok()) return AccountResult::failed;
    u.text(1, fresh);
    u.integer(2, account_id);
    u.text(3, hash);
    if (u.step() != SQLITE_DONE) return AccountResult::failed;
    // sqlite3_changes counts the rows changed by the last statement on this connection.
    return sqlite3_changes(db->sql) == 1 ? AccountResult::ok : AccountResult::wrong_password;
}

// Refuses names the rules reject. Gives taken on a clash in any case, and not_found when no row
// has this id.
AccountResult accounts_set_display_name(AccountDb* db, int64_t account_id, std::string_view name)
{
    if (!display_name_valid(name) || name_reserved(name)) return AccountResult::invalid;
    Statement u(db->sql, "UPDATE accounts SET display_name = ? WHERE id = ?");
    if (!u.ok()) return AccountResult::failed;
    u.text(1, name);
    u.integer(2, account_id);
    int rc = u.step();
    if (rc == SQLITE_CONSTRAINT) return AccountResult::taken;
    if (rc != SQLITE_DONE) return AccountResult::failed;
    return sqlite3_changes(db->sql) == 1 ? AccountResult::ok : AccountResult::not_found;
}

AccountResult accounts_set_supporter(AccountDb* db, std::string_view username, bool supporter)
{
    Statement u(db->sql, "UPDATE accounts SET supporter = ? WHERE username = ?");
    if (!u.ok()) return AccountResult::failed;
    u.integer(1, supporter ? 1 : 0);
    u.text(2, username);
    if (u.step() != SQLITE_DONE) return AccountResult::failed;
    return sqlite3_changes(db->sql) == 1 ? AccountResult::ok : AccountResult::not_found;
}

// Returns an empty list when the statement cannot be prepared. It stops at the first step that is
// not a row, so a database error partway through gives a shortened list. The one AccountInfo is
// overwritten for each row and copied into the vector.
std::vector<AccountInfo> accounts_list(AccountDb* db)
{
    std::vector<AccountInfo> out;
    Statement q(db->sql, "SELECT id, username, display_name, hash, supporter FROM accounts ORDER BY id");
    if (!q.ok()) return out;
    AccountInfo a;
    while (read_account(q, &a, nullptr) == AccountResult::ok) out.push_back(a);
    return out;
}
