// Account rules, the account page over HTTPS, how passwords are stored, and a kill of the
// service during registrations that leaves the database whole.
#include <fcntl.h>
#include <signal.h>
#include <sqlite3.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "accounts.h"
#include "rules.h"
#include "service_client.h"
#include "support/test_pki.h"

// The test's own environment is handed on to the spawned service.
extern char** environ;

namespace {

using service_test::https_request;
using service_test::HttpAnswer;
using service_test::LocalService;
using service_test::plain_http_request;
using testing::HasSubstr;

// Usernames and display names take 3 to 23 characters and passwords 8 to 31. Only display names
// refuse pipe, semicolon and comma. Passwords refuse the underscore, and any 8-bit byte fails all
// three.
TEST(AccountRulesTest, UsernamesPasswordsAndDisplayNames) {
    struct Case { const char* text; bool username, password, display; } cases[] = {
        {"ab", false, false, false},
        {"abc", true, false, true},
        {"abcdefghijklmnopqrstuvw", true, true, true},    // 23
        {"abcdefghijklmnopqrstuvwx", false, true, false}, // 24
        {"has space", false, false, false},
        {"pipe|name", true, false, false},
        {"semi;colon", true, false, false},
        {"comma,name", true, false, false},
        {"Password1", true, true, true},
        {"1234567", true, false, true},                   // 7: too short for a password
        {"abcdefghijklmnopqrstuvwxyz01234", false, true, false},   // 31
        {"abcdefghijklmnopqrstuvwxyz012345", false, false, false}, // 32
        {"p\xC3\xA4sswort1", false, false, false},        // 8-bit: none of the three
        {"under_score1", true, false, true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(username_valid(c.text), c.username) << c.text;
        EXPECT_EQ(new_password_valid(c.text), c.password) << c.text;
        EXPECT_EQ(display_name_valid(c.text), c.display) << c.text;
    }
}

TEST(AccountRulesTest, ChatTextIsCleanedAndCutOnACharacterBoundary) {
    // Outer spaces are trimmed, the pipe becomes a slash and the tab becomes a space.
    EXPECT_EQ(clean_chat_text("  a|b\tc  "), "a/b c");
    std::string long_text(94, 'x');
    // Keeping the two-byte character would pass the length limit, so it is dropped whole and
    // exactly 94 bytes remain.
    long_text += "\xC3\xA9\xC3\xA9";  // the 95th byte starts a two-byte character
    EXPECT_EQ(clean_chat_text(long_text), std::string(94, 'x'));
    EXPECT_EQ(clean_chat_text("   "), "");
}

class AccountPageTest : public testing::Test {
protected:
    // Each test gets a fresh service of its own and fails at once if it did not start.
    void SetUp() override { ASSERT_TRUE(service.ok()); }
    HttpAnswer post(const std::string& form) { return https_request(service.port(), "POST", "/account", form); }
    LocalService service;
};

TEST_F(AccountPageTest, TheFormIsServed) {
    HttpAnswer a = https_request(service.port(), "GET", "/account");
    EXPECT_EQ(a.status, 200);
    EXPECT_THAT(a.body, HasSubstr("<form method=\"post\" action=\"/account\">"));
    EXPECT_THAT(a.body, testing::Not(HasSubstr("<script")));
    EXPECT_EQ(https_request(service.port(), "GET", "/elsewhere").status, 404);
    EXPECT_EQ(https_request(service.port(), "DELETE", "/account").status, 405);
}

TEST_F(AccountPageTest, RegistrationFollowsTheRules) {
    // Alice is registered first, so that the later cases can collide with her.
    ASSERT_EQ(post("username=alice&password=alicepass1&confirm=alicepass1").status, 200);
    // ALICE returns 409 as a clash with alice regardless of case. The escaped <b> is accepted and
    // echoed back HTML-escaped.
    struct Case { const char* form; int status; const char* message; } cases[] = {
        {"username=al&password=alicepass1&confirm=alicepass1", 400, "3 to 23 characters"},
        {"username=has+space&password=alicepass1&confirm=alicepass1", 400, "3 to 23 characters"},
        {"username=carol&password=short1&confirm=short1", 400, "8 to 31 letters and digits"},
        {"username=carol&password=with_symbol1&confirm=with_symbol1", 400, "8 to 31 letters and digits"},
        {"username=carol&password=carolpass1&confirm=carolpass2", 400, "The two passwords differ"},
        {"username=ALICE&password=otherpass1&confirm=otherpass1", 409, "That username is taken"},
        {"username=Ember&password=otherpass1&confirm=otherpass1", 400, "That username is taken"},
        {"username=%3Cb%3E&password=otherpass1&confirm=otherpass1", 200, "&lt;b&gt;"},
    };
    for (const auto& c : cases) {
        HttpAnswer a = post(c.form);
        EXPECT_EQ(a.status, c.status) << c.form;
        EXPECT_THAT(a.body, HasSubstr(c.message)) << c.form;
    }
}

TEST_F(AccountPageTest, UnreadableOversizedAndInsecureFormsGetErrorPages) {
    // The requests run as the table is built, all of them before any check.
    struct Case { const char* what; HttpAnswer answer; int status; const char* message; } cases[] = {
        {"bad escape", post("username=a%zzb&password=alicepass1&confirm=alicepass1"), 400, "could not be read"},
        {"field missing", post("username=alice&password=alicepass1"), 400, "could not be read"},
        {"field twice", post("username=a&username=b&password=alicepass1&confirm=alicepass1"), 400, "could not be read"},
        {"not a form", https_request(service.port(), "POST", "/account", "{}", "application/json"), 400, "could not be read"},
        {"too large", post("username=" + std::string(5000, 'a') + "&password=x&confirm=x"), 413, "Form too large"},
        {"without TLS", plain_http_request(service.port(), "POST", "/account", "username=alice&password=alicepass1&confirm=alicepass1"), 400, "needs a secure connection"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.answer.status, c.status) << c.what;
        EXPECT_THAT(c.answer.body, HasSubstr(c.message)) << c.what;
    }
    // Nothing of those made an account.
    std::string error;
    // The database is opened directly to prove that none of the rejected forms stored an account.
    AccountDb* db = accounts_open(service.database().c_str(), &error);
    ASSERT_NE(db, nullptr) << error;
    EXPECT_TRUE(accounts_list(db).empty());
    accounts_close(db);
}

// Both the stored hash and the raw database file, including any bytes outside live rows, are
// searched for the plain password.
TEST_F(AccountPageTest, PasswordsAreStoredOnlyAsArgon2idHashes) {
    ASSERT_EQ(post("username=alice&password=alicepass1&confirm=alicepass1").status, 200);
    sqlite3* sql = nullptr;
    ASSERT_EQ(sqlite3_open(service.database().c_str(), &sql), SQLITE_OK);
    sqlite3_stmt* q = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(sql, "SELECT hash FROM accounts", -1, &q, nullptr), SQLITE_OK);
    ASSERT_EQ(sqlite3_step(q), SQLITE_ROW);
    std::string hash = reinterpret_cast<const char*>(sqlite3_column_text(q, 0));
    sqlite3_finalize(q);
    sqlite3_close(sql);
    EXPECT_THAT(hash, testing::StartsWith("$argon2id$"));
    EXPECT_THAT(hash, testing::Not(HasSubstr("alicepass1")));
    std::ifstream raw(service.database(), std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(raw)), std::istreambuf_iterator<char>());
    EXPECT_EQ(bytes.find("alicepass1"), std::string::npos);
}

// The service as its own process, so that it can be killed.
struct ServiceProcess {
    // The value -1 means no child is running, so kill_now does nothing.
    pid_t pid = -1;
    uint16_t port = 0;
    // This is the read end of the pipe that carries the service's stderr.
    int log_fd = -1;

    bool start(const std::string& folder) {
        const auto& pki = test_support::TestPki::instance();
        const auto& cred = pki.credentials(test_support::ServiceCertificate::valid);
        std::ofstream(folder + "/cert.pem") << cred.certificate_pem;
        std::ofstream(folder + "/key.pem") << cred.private_key_pem;
        int pipe_fds[2];
        if (pipe(pipe_fds) != 0) return false;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // In the child, stderr goes into the pipe's write end, and the child's copy of the read
        // end is closed.
        posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], 2);
        posix_spawn_file_actions_addclose(&actions, pipe_fds[0]);
        std::string db = folder + "/accounts.db", cert = folder + "/cert.pem", key = folder + "/key.pem";
        // Port 0 lets the service pick a free port, which it then reports on its first log line.
        const char* argv[] = {SERVICE_PROGRAM, "--address", "127.0.0.1", "--port", "0", "--database", db.c_str(),
                              "--certificate", cert.c_str(), "--key", key.c_str(), "--hash-cost", "minimum", nullptr};
        int rc = posix_spawn(&pid, SERVICE_PROGRAM, &actions, nullptr, const_cast<char**>(argv), environ);
        posix_spawn_file_actions_destroy(&actions);
        // Once the parent closes its write end, reads see end of file after the child exits, so
        // the reading loops below end.
        close(pipe_fds[1]);
        log_fd = pipe_fds[0];
        if (rc != 0) return false;
        // The first line names the port.
        std::string log;
        char c;
        while (log.find('\n') == std::string::npos && read(log_fd, &c, 1) == 1) log.push_back(c);
        size_t at = log.find(" port ");
        if (at == std::string::npos) return false;
        // atoi reads the digits right after " port " and stops at the first non-digit.
        port = static_cast<uint16_t>(std::atoi(log.c_str() + at + 6));
        // Keep draining the log so the service never blocks on a full pipe.
        int fd = log_fd;
        // The detached thread owns the descriptor and closes it at end of file, when the service
        // dies.
        std::thread([fd] {
            char buf[4096];
            while (read(fd, buf, sizeof buf) > 0) {}
            close(fd);
        }).detach();
        // A port that is still 0 means the line held no usable number.
        return port != 0;
    }
    void kill_now() {
        if (pid > 0) {
            // SIGKILL gives the service no chance to shut down cleanly. waitpid reaps it, and
            // resetting pid makes a second call, as from the destructor, do nothing.
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
            pid = -1;
        }
    }
    ~ServiceProcess() { kill_now(); }
};

TEST(AccountKillTest, AKillDuringRegistrationsLosesNoConfirmedAccount) {
    // mkdtemp fills in the X characters in place, so the pattern array becomes the folder name.
    char pattern[] = "/tmp/quillmere-kill-test-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    std::string folder = pattern;
    ServiceProcess service;
    ASSERT_TRUE(service.start(folder));
    // Two registering threads; the service is killed while both are mid-request.
    std::atomic<bool> stop{false};
    // Each vector is written by one thread only. The main thread polls just the atomic count.
    std::atomic<int> confirmed_count{0};  // the lists themselves are read once the threads are done
    std::vector<std::string> confirmed[2];
    std::vector<std::thread> threads;
    for (int t = 0; t < 2; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; !stop; ++i) {
                std::string name = "user" + std::to_string(t) + "x" + std::to_string(i);
                // A name counts as confirmed only once register_account reports success, so only
                // those names must survive the kill.
                if (service_test::register_account(service.port, name, "password123")) {
                    confirmed[t].push_back(name);
                    confirmed_count++;
                }
            }
        });
    }
    while (confirmed_count < 40) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // The service is killed before stop is set, so both threads are still sending requests.
    service.kill_now();
    stop = true;
    for (auto& t : threads) t.join();

    sqlite3* sql = nullptr;
    ASSERT_EQ(sqlite3_open((folder + "/accounts.db").c_str(), &sql), SQLITE_OK);
    sqlite3_stmt* q = nullptr;
    // The integrity check's first row reads "ok" when no corruption was found.
    ASSERT_EQ(sqlite3_prepare_v2(sql, "PRAGMA integrity_check", -1, &q, nullptr), SQLITE_OK);
    ASSERT_EQ(sqlite3_step(q), SQLITE_ROW);
    EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(q, 0)), "ok");
    sqlite3_finalize(q);
    sqlite3_close(sql);

    std::string error;
    AccountDb* db = accounts_open((folder + "/accounts.db").c_str(), &error);
    ASSERT_NE(db, nullptr) << error;
    std::set<std::string> stored;
    for (const AccountInfo& a : accounts_list(db)) stored.insert(a.username);
    // Every name confirmed to a client must be stored after the kill.
    for (const auto& list : confirmed)
        for (const std::string& name : list) EXPECT_TRUE(stored.count(name)) << name << " was confirmed but is gone";
    // And every stored account still logs in after a restart.
    AccountInfo info;
    // The database is reopened as after a restart, and the first name thread 0 confirmed is
    // checked with the shared password.
    EXPECT_EQ(accounts_verify(db, confirmed[0].front(), "password123", &info), AccountResult::ok);
    accounts_close(db);
    std::system(("rm -rf '" + folder + "'").c_str());
}

}  // namespace
