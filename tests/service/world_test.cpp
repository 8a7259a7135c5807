// The world's lines over real WebSockets: logins, the roster, positions, chat, pings,
// renames, password changes, logout, sleep and wake, supporters and visitors.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "accounts.h"
#include "service_client.h"

namespace {

using service_test::LocalService;
using service_test::register_account;
using service_test::WsTestClient;
using testing::HasSubstr;
using testing::StartsWith;

std::string fmt(const char* format, int a) {
    char buf[128];
    snprintf(buf, sizeof buf, format, a);
    return buf;
}

// A "PLAYERS" line's entries, each behind a ';', so that ";<id>," finds an entry by its id and
// never a coordinate that happens to end in the same digits.
std::string roster_entries(const std::string& line) {
    return ";" + line.substr(line.find(' ') + 1);
}

class WorldTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(service.ok());
        ASSERT_TRUE(register_account(service.port(), "alice", "alicepass1"));
        ASSERT_TRUE(register_account(service.port(), "bob", "bobpass123"));
    }
    LocalService service;
};

TEST_F(WorldTest, LoginGivesIdNameSpawnAndTheRoster) {
    WsTestClient a;
    std::string ok = a.login(service.port(), "alice", "alicepass1");
    int x, y, z;
    char name[32];
    ASSERT_EQ(sscanf(ok.c_str(), "AUTHOK %23s %d %d %d", name, &x, &y, &z), 4) << ok;
    EXPECT_STREQ(name, "alice");
    EXPECT_GT(a.id(), 0);
    EXPECT_THAT(a.next_line(), StartsWith("PLAYERS "));
    EXPECT_EQ(a.next_line(), fmt("NAME %d|alice|0", a.id()));
}

TEST_F(WorldTest, WrongLoginsAnswerOneMessageWhateverWasWrong) {
    struct Case { const char* line; } cases[] = {
        {"AUTH LOGIN alice wrongpass1\n"},
        {"AUTH LOGIN nobody alicepass1\n"},
        {"AUTH LOGIN ALICE wrongpass1\n"},
    };
    for (const auto& c : cases) {
        WsTestClient a;
        ASSERT_TRUE(a.connect(service.port()));
        ASSERT_TRUE(a.send(c.line));
        EXPECT_EQ(a.line_starting("AUTH"), "AUTHERR Wrong username or password") << c.line;
    }
}

TEST_F(WorldTest, UsernamesMatchWithoutRegardToCase) {
    WsTestClient a;
    EXPECT_THAT(a.login(service.port(), "ALICE", "alicepass1"), StartsWith("AUTHOK alice "));
}

TEST_F(WorldTest, NewcomerGetsEveryoneAndEveryoneGetsJoin) {
    WsTestClient a, b;
    ASSERT_THAT(a.login(service.port(), "alice", "alicepass1"), StartsWith("AUTHOK"));
    a.lines_for(100);
    ASSERT_THAT(b.login(service.port(), "bob", "bobpass123"), StartsWith("AUTHOK"));
    std::string players = b.next_line();
    EXPECT_THAT(roster_entries(players), HasSubstr(fmt(";%d,", a.id())));
    EXPECT_THAT(roster_entries(players), HasSubstr(fmt(";%d,", b.id())));
    std::vector<std::string> rest = b.lines_for(200);
    EXPECT_THAT(rest, testing::Contains(fmt("NAME %d|alice|0", a.id())));
    EXPECT_EQ(a.line_starting("JOIN"), "JOIN bob");
    // The MOVE makes the slot at the client before the NAME names it: a NAME for an id the
    // client does not hold yet would be lost.
    EXPECT_THAT(a.next_line(), StartsWith(fmt("MOVE %d ", b.id())));
    EXPECT_EQ(a.next_line(), fmt("NAME %d|bob|0", b.id()));
}

TEST_F(WorldTest, PositionsBecomeMovesAtEveryoneElse) {
    WsTestClient a, b;
    ASSERT_THAT(a.login(service.port(), "alice", "alicepass1"), StartsWith("AUTHOK"));
    ASSERT_THAT(b.login(service.port(), "bob", "bobpass123"), StartsWith("AUTHOK"));
    a.lines_for(100);
    b.lines_for(100);
    ASSERT_TRUE(a.send("POS 12 -3 40 1.57\n"));
    EXPECT_EQ(b.line_starting(fmt("MOVE %d ", a.id())), fmt("MOVE %d 12 -3 40 1.57", a.id()));
    // The sender never hears of its own position.
    for (const std::string& line : a.lines_for(300))
        EXPECT_THAT(line, testing::Not(StartsWith(fmt("MOVE %d ", a.id()))));
}

TEST_F(WorldTest, ManyReportsWithinOneTickSendOnlyTheLast) {
    WsTestClient a, b;
    ASSERT_THAT(a.login(service.port(), "alice", "alicepass1"), StartsWith("AUTHOK"));
    ASSERT_THAT(b.login(service.port(), "bob", "bobpass123"), StartsWith("AUTHOK"));
    b.lines_for(100);
    ASSERT_TRUE(a.send("POS 1 1 1 0.00\nPOS 2 2 2 0.00\nPOS 3 3 3 0.00\n"));
    std::vector<std::string> moves;
    for (const std::string& line : b.lines_for(300))
        if (line.rfind(fmt("MOVE %d ", a.id()), 0) == 0) moves.push_back(line);
    ASSERT_FALSE(moves.empty());
    EXPECT_EQ(moves.back(), fmt("MOVE %d 3 3 3 0.00", a.id()));
    EXPECT_EQ(moves.size(), 1u);
}

TEST_F(WorldTest, PositionsOutsideTheWorldAreCorrected) {
    WsTestClient a;
    ASSERT_THAT(a.login(service.port(), "alice", "alicepass1"), StartsWith("AUTHOK"));
    ASSERT_TRUE(a.send("POS 5 999999 -7 0.00\n"));
    EXPECT_EQ(a.line_starting("POS "), "POS 5 100000 -7");
}

TEST_F(WorldTest, ChatGoesToOthersWithNameAndFlags) {
    WsTestClient a, b;
    ASSERT_THAT(a.login(service.port(), "alice", "alicepass1"), StartsWith("AUTHOK"));
    ASSERT_THAT(b.login(service.port(), "bob", "bobpass123"), StartsWith("AUTHOK"));
    ASSERT_TRUE(a.send("CHAT hello there | all\n"));
    EXPECT_EQ(b.line_starting("CHAT "), fmt("CHAT %d|alice|hello there / all|0", a.id()));
    for (const std::string& line : a.lines_for(200)) EXPECT_THAT(line, testing::Not(StartsWith("CHAT ")));
}

TEST_F(WorldTest, ChatFasterThanTheLimitIsRefusedWithANotice) {
    WsTestClient a, b;
    ASSERT_THAT(a.login(service.port(), "alice", "alicepass1"), StartsWith("AUTHOK"));
    ASSERT_THAT(b.login(service.port(), "bob", "bobpass123"), StartsWith("AUTHOK"));
    for (int i = 0; i < 8; ++i) ASSERT_TRUE(a.send("CHAT spam\n"));
    EXPECT_EQ(a.line_starting("CHAT "), "CHAT 0|[System]|Slow down: too many messages|0");
    int relayed = 0;
    for (const std::string& line : b.lines_for(300)) relayed += line.rfind("CHAT ", 0) == 0;
    EXPECT_EQ(relayed, 5);
}

TEST_F(WorldTest, PingReachesEveryoneIncludingTheSender) {
    WsTestClient a, b;
    ASSERT_THAT(a.login(service.port(), "alice", "alicepass1"), StartsWith("AUTHOK"));
    ASSERT_THAT(b.login(service.port(), "bob", "bobpass123"), StartsWith("AUTHOK"));
    ASSERT_TRUE(a.send("PING\n"));
    EXPECT_EQ(a.line_starting("PING "), fmt("PING %d", a.id()));
    EXPECT_EQ(b.line_starting("PING "), fmt("PING %d", a.id()));
}

TEST_F(WorldTest, RenameAnswersAndTellsEveryoneAndIsKept) {
    {
        WsTestClient a, b;
        ASSERT_THAT(a.login(service.port(), "alice", "alicepass1"), StartsWith("AUTHOK"));
        ASSERT_THAT(b.login(service.port(), "bob", "bobpass123"), StartsWith("AUTHOK"));
        a.lines_for(100);
        b.lines_for(100);
        struct Case { const char* line; const char* answer; } cases[] = {
            {"NAME ab\n", "NAMEERR Names are 3 to 23 characters without spaces, | , or ;"},
            {"NAME has space\n", "NAMEERR Names are 3 to 23 characters without spaces, | , or ;"},
            {"NAME bar|name\n", "NAMEERR Names are 3 to 23 characters without spaces, | , or ;"},
            {"NAME BOB\n", "NAMEERR That name is taken"},
            {"NAME wisp\n", "NAMEERR That name is taken"},
        };
        for (const auto& c : cases) {
            ASSERT_TRUE(a.send(c.line));
            EXPECT_EQ(a.line_starting("NAME"), c.answer) << c.line;
        }
        ASSERT_TRUE(a.send("NAME Starling\n"));
        EXPECT_EQ(a.line_starting("NAME"), "NAMEOK Starling");
        EXPECT_EQ(a.line_starting("NAME "), fmt("NAME %d|Starling|0", a.id()));
        EXPECT_EQ(b.line_starting("NAME "), fmt("NAME %d|Starling|0", a.id()));
    }
    WsTestClient again;
    EXPECT_THAT(again.login(service.port(), "alice", "alicepass1"), StartsWith("AUTHOK Starling "));
}

TEST_F(WorldTest, PasswordChangeChecksBothAndTheNewOneLogsIn) {
    {
        WsTestClient a;
        ASSERT_THAT(a.login(service.port(), "alice", "alicepass1"), StartsWith("AUTHOK"));
        struct Case { const char* line; const char* answer; } cases[] = {
            {"AUTH CHPASS wrongpass1 newpass123\n", "AUTHCHERR Current password is wrong"},
            {"AUTH CHPASS alicepass1 short\n", "AUTHCHERR New password: 8 to 31 letters and digits"},
            {"AUTH CHPASS alicepass1 no_symbols1\n", "AUTHCHERR New password: 8 to 31 letters and digits"},
            {"AUTH CHPASS alicepass1 newpass123\n", "AUTHCHOK"},
        };
        for (const auto& c : cases) {
            ASSERT_TRUE(a.send(c.line));
            EXPECT_EQ(a.line_starting("AUTHCH"), c.answer) << c.line;
        }
    }
    WsTestClient old_pw, new_pw;
    EXPECT_EQ(old_pw.login(service.port(), "alice", "alicepass1"), "AUTHERR Wrong username or password");
    EXPECT_THAT(new_pw.login(service.port(), "alice", "newpass123"), StartsWith("AUTHOK"));
}

TEST_F(WorldTest, LogoutAndDisconnectBothSendLeave) {
    WsTestClient a, b;
    ASSERT_THAT(a.login(service.port(), "alice", "alicepass1"), StartsWith("AUTHOK"));
    ASSERT_THAT(b.login(service.port(), "bob", "bobpass123"), StartsWith("AUTHOK"));
    ASSERT_TRUE(b.send("AUTH LOGOUT\n"));
    EXPECT_EQ(b.line_starting("AUTHLOGOUT"), "AUTHLOGOUT");
    EXPECT_EQ(a.line_starting("LEAVE "), "LEAVE bob");
    // The roster that follows no longer lists the one who left.
    std::string roster = a.line_starting("PLAYERS ");
    EXPECT_THAT(roster_entries(roster), testing::Not(HasSubstr(fmt(";%d,", b.id()))));
    // Logged out, the connection stays and can log in again.
    ASSERT_TRUE(b.send("AUTH LOGIN bob bobpass123\n"));
    EXPECT_THAT(b.line_starting("AUTH"), StartsWith("AUTHOK bob "));
    EXPECT_EQ(a.line_starting("JOIN "), "JOIN bob");
    {
        WsTestClient gone;
        ASSERT_THAT(gone.login(service.port(), "bob", "bobpass123"), StartsWith("AUTHOK"));
        // The older session of the same account is logged out by the newer one.
        EXPECT_EQ(b.line_starting("AUTHLOGOUT"), "AUTHLOGOUT");
        a.lines_for(100);
    }
    EXPECT_EQ(a.line_starting("LEAVE "), "LEAVE bob");
}

TEST_F(WorldTest, LinesBeforeLoginAreNotRelayed) {
    WsTestClient a, b;
    ASSERT_THAT(a.login(service.port(), "alice", "alicepass1"), StartsWith("AUTHOK"));
    ASSERT_TRUE(b.connect(service.port()));
    ASSERT_TRUE(b.send("POS 1 2 3 0.00\nCHAT hi\nPING\nNAME sneaky\nAUTH LOGOUT\n"));
    for (const std::string& line : a.lines_for(300)) {
        EXPECT_THAT(line, testing::Not(StartsWith("CHAT ")));
        EXPECT_THAT(line, testing::Not(StartsWith("PING ")));
        EXPECT_THAT(line, testing::Not(StartsWith("MOVE ")));
        EXPECT_THAT(line, testing::Not(StartsWith("LEAVE ")));
    }
    // A logout without a session is still answered: a client whose connection was renewed
    // shows the world without one, and its Logout must bring it back to the login screen.
    std::vector<std::string> answers = b.lines_for(200);
    EXPECT_THAT(answers, testing::ElementsAre(StartsWith("ID "), "AUTHLOGOUT"));
}

TEST_F(WorldTest, RepeatedFailuresForOneAccountAreSlowed) {
    WsTestClient a;
    ASSERT_TRUE(a.connect(service.port()));
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(a.send("AUTH LOGIN alice wrongpass1\n"));
        ASSERT_THAT(a.line_starting("AUTH"), StartsWith("AUTHERR"));
    }
    // From the fourth failure on, each check first waits (1 s, then 2 s, ...), even for the
    // right password, so guessing gains nothing by speed.
    auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(a.send("AUTH LOGIN alice wrongpass1\n"));
    ASSERT_THAT(a.line_starting("AUTH"), StartsWith("AUTHERR"));
    ASSERT_TRUE(a.send("AUTH LOGIN alice alicepass1\n"));
    EXPECT_THAT(a.line_starting("AUTH"), StartsWith("AUTHOK"));
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(900));
    // Another account is not slowed by alice's failures.
    WsTestClient b;
    start = std::chrono::steady_clock::now();
    EXPECT_THAT(b.login(service.port(), "bob", "bobpass123"), StartsWith("AUTHOK"));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(900));
}

TEST(WorldSleepTest, SilentUsersFallAsleepAndWakeOnTheirNextReport) {
    LocalService service(0, 30, 0.5);
    ASSERT_TRUE(service.ok());
    ASSERT_TRUE(register_account(service.port(), "alice", "alicepass1"));
    ASSERT_TRUE(register_account(service.port(), "bob", "bobpass123"));
    WsTestClient a, b;
    ASSERT_THAT(a.login(service.port(), "alice", "alicepass1"), StartsWith("AUTHOK"));
    ASSERT_THAT(b.login(service.port(), "bob", "bobpass123"), StartsWith("AUTHOK"));
    // Bob keeps reporting; alice says nothing and falls asleep.
    // SLEEP and its NAME line may arrive in different reads: they are looked for in all the
    // lines so far.
    std::string sleep, flags;
    std::vector<std::string> lines;
    for (int i = 0; i < 30 && flags.empty(); ++i) {
        b.send("POS 0 0 0 0.00\n");
        for (std::string& line : b.lines_for(50)) lines.push_back(std::move(line));
        for (size_t k = 0; k + 1 < lines.size(); ++k)
            if (lines[k] == "SLEEP alice") {
                sleep = lines[k];
                flags = lines[k + 1];
            }
    }
    EXPECT_EQ(sleep, "SLEEP alice");
    EXPECT_EQ(flags, fmt("NAME %d|alice|4", a.id()));
    ASSERT_TRUE(a.send("POS 1 1 1 0.00\n"));
    EXPECT_EQ(b.line_starting("WAKE "), "WAKE alice");
    EXPECT_EQ(b.line_starting("NAME "), fmt("NAME %d|alice|0", a.id()));
}

// A client shows up to 256 other users: the world takes one user more than that, so that
// every one of them sees all the others, and refuses the next.
TEST(WorldCapacityTest, EveryoneSeesEveryOtherUserAndOneMoreIsRefused) {
    const int client_holds = 256;  // other users a client can show
    LocalService service;
    ASSERT_TRUE(service.ok());
    {
        std::string error;
        AccountDb* db = accounts_open(service.database().c_str(), &error);
        ASSERT_NE(db, nullptr) << error;
        for (int i = 0; i <= client_holds + 1; ++i)
            ASSERT_EQ(accounts_create(db, fmt("user%d", i), fmt("userpass%d", i), HashCost::minimum), AccountResult::ok);
        accounts_close(db);
    }
    // All connect first, then log in by groups smaller than the accounts thread's queue, each
    // group's answers awaited together: the service answers on its tick, and one login after
    // another would wait for a tick each.
    std::vector<std::unique_ptr<WsTestClient>> inside;
    for (int i = 0; i <= client_holds; ++i) {
        inside.push_back(std::make_unique<WsTestClient>());
        ASSERT_TRUE(inside.back()->connect(service.port())) << "user " << i;
    }
    for (int i = 0; i <= client_holds; ++i) ASSERT_THAT(inside[i]->line_starting("ID "), StartsWith("ID "));
    const int group = 32;
    for (int first = 0; first <= client_holds; first += group) {
        int end = std::min(first + group, client_holds + 1);
        for (int i = first; i < end; ++i)
            ASSERT_TRUE(inside[i]->send("AUTH LOGIN " + fmt("user%d", i) + " " + fmt("userpass%d", i) + "\n"));
        for (int i = first; i < end; ++i)
            ASSERT_THAT(inside[i]->line_starting("AUTH"), StartsWith("AUTHOK ")) << "user " << i;
    }
    WsTestClient one_more;
    ASSERT_TRUE(one_more.connect(service.port()));
    ASSERT_THAT(one_more.next_line(), StartsWith("ID "));
    const int last = client_holds + 1;
    ASSERT_TRUE(one_more.send("AUTH LOGIN " + fmt("user%d", last) + " " + fmt("userpass%d", last) + "\n"));
    EXPECT_EQ(one_more.line_starting("AUTH"), "AUTHERR The world is full, try again later");
    // Stopping with all of them connected, lines still on their way to most: every write
    // under way ends cleanly.
    service.stop();
}

TEST(WorldSupporterTest, TheAccountToolsMarkShowsAsFlagOne) {
    LocalService service;
    ASSERT_TRUE(service.ok());
    ASSERT_TRUE(register_account(service.port(), "carol", "carolpass1"));
    std::string cmd = std::string(ACCOUNT_PROGRAM) + " --database '" + service.database() + "' --supporter CAROL";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    WsTestClient a;
    ASSERT_THAT(a.login(service.port(), "carol", "carolpass1"), StartsWith("AUTHOK"));
    EXPECT_EQ(a.line_starting("NAME "), fmt("NAME %d|carol|1", a.id()));
    std::string missing = std::string(ACCOUNT_PROGRAM) + " --database '" + service.database() + "' --supporter nobody 2>/dev/null";
    EXPECT_NE(std::system(missing.c_str()), 0);
}

TEST(WorldVisitorTest, VisitorsFlyPingAndGreetNewcomers) {
    LocalService service(2);
    ASSERT_TRUE(service.ok());
    ASSERT_TRUE(register_account(service.port(), "alice", "alicepass1"));
    WsTestClient a;
    ASSERT_THAT(a.login(service.port(), "alice", "alicepass1"), StartsWith("AUTHOK"));
    std::string players = a.next_line();
    EXPECT_EQ(std::count(players.begin(), players.end(), ';'), 2) << players;  // two visitors and alice
    std::vector<std::string> lines = a.lines_for(2500);
    bool supporter = false, moved = false, greeted = false;
    for (const std::string& line : lines) {
        supporter |= line.find("|Wisp|1") != std::string::npos;
        moved |= line.rfind("MOVE ", 0) == 0;
        greeted |= line.rfind("CHAT ", 0) == 0 && line.find("alice") != std::string::npos;
    }
    EXPECT_TRUE(supporter);
    EXPECT_TRUE(moved);
    EXPECT_TRUE(greeted);
}

}  // namespace
