// Server lines, one at a time: which lines are recognised and read how, and what each does to
// the client's state.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "core/game_state.h"
#include "net/protocol.h"
#include "support/fake_raylib.h"
#include "world/effects.h"

namespace {

// handle_server_line cuts fields in place, so it gets a writable copy.
void line(const std::string& text) {
    // Copies the text and adds a terminator; the buffer lives until the call returns, so the
    // in-place cuts never touch the caller's string.
    std::vector<char> buf(text.begin(), text.end());
    buf.push_back('\0');
    handle_server_line(buf.data());
}

// Ids in table order, so slot order can be compared as well as membership.
std::vector<int> player_ids() {
    std::vector<int> ids;
    for (int i = 0; i < gs.player_count; ++i) ids.push_back(gs.players[i].id);
    return ids;
}

// Returns a pointer into gs.players, or null when no slot holds the id.
const Player* player(int id) {
    for (int i = 0; i < gs.player_count; ++i) {
        if (gs.players[i].id == id) return &gs.players[i];
    }
    return nullptr;
}

// A supporter's look, different for every base: flags and a trail that nobody else should
// inherit.
void give_trail(Player& p, float base) {
    // A base above 10 adds FLAG_ASLEEP, so two players given bases 3 and 50 end up with different
    // flags, trails and samples.
    p.flags = static_cast<uint8_t>(FLAG_SUPPORTER | (base > 10.0f ? FLAG_ASLEEP : 0));
    for (int i = 0; i < TRAIL_POINTS; ++i) p.trail_x[i] = p.trail_y[i] = p.trail_z[i] = base + i;
    p.trail_head = static_cast<int32_t>(base) % TRAIL_POINTS;
    p.trail_timer = 0.01f * base;
    p.trail_strength = 0.5f / base;
    p.last_sample_x = p.last_sample_y = p.last_sample_z = base * 2.0f;
}

bool has_no_trail(const Player& p) {
    // A value-initialised Player is all zero, so this checks that the flags and every trail field
    // are back at zero.
    Player blank{};
    return p.flags == 0 && std::memcmp(p.trail_x, blank.trail_x, sizeof p.trail_x) == 0 &&
           std::memcmp(p.trail_y, blank.trail_y, sizeof p.trail_y) == 0 &&
           std::memcmp(p.trail_z, blank.trail_z, sizeof p.trail_z) == 0 && p.trail_head == 0 &&
           p.trail_timer == 0.0f && p.trail_strength == 0.0f && p.last_sample_x == 0.0f &&
           p.last_sample_y == 0.0f && p.last_sample_z == 0.0f;
}

class Lines : public ::testing::Test {
protected:
    // Clears everything the handler can write (game state, screen flash, spawn fade) and the fake
    // raylib call record.
    void SetUp() override {
        gs = GameState{};
        g_screen_flash = 0.0f;
        g_flash_color = Color{0, 0, 0, 0};
        g_spawn_fade_active = false;
        g_spawn_fade = 0.0f;
        fake::reset();
    }
    void TearDown() override { gs = GameState{}; }
};

// ---- Recognising and reading ------------------------------------------------------------

TEST_F(Lines, LinesThatDoNotParseChangeNothing) {
    // Gives the client an id, a login, two users, a name, a chat line and a notice, so a rejected
    // line has state it could disturb.
    line("ID 7");
    line("AUTHOK me 1 2 3");
    line("PLAYERS 1,1,2,3;2,4,5,6");
    line("NAME 1|alice|1");
    line("CHAT 1|alice|hi");
    line("JOIN alice");
    gs.chpass_open = true;
    gs.login_pending = true;
    // Calls made while setting up are cleared, so any raylib call by a rejected line would show.
    fake::clear_calls();

    const char* rejected[] = {
        "",
        "HELLO",
        "id 5",
        "ID5",
        "AUTHCHOK ",       // the whole-line keywords take nothing after them
        "AUTHCHOK\r",
        "AUTHLOGOUT ",
        "AUTHLOGOUT\r",
        "AUTHOK",
        "AUTHOK ",
        "AUTHOK    ",
        "SPAWN 1 2",
        "SPAWN 1 x 3",
        "POS 1 2",
        "MOVE 5 1 2",
        "MOVE x 1 2 3",
        "CHAT hello",
        "CHAT 1|bob",
        "NAME 5 bob",
        "NAMEOK",
        "PLAYERS",
        "PING",
        "JOIN",
        // Read, but about nobody the client knows.
        "PING 999",
        "NAME 999|ghost|1",
        "MOVE 7 1 2 3",  // the client's own id
    };
    // Static, so the copy of the whole state sits outside the stack frame.
    static GameState before;
    before = gs;
    for (const char* text : rejected) {
        SCOPED_TRACE(text);
        line(text);
        // A byte compare of the whole state, padding included, which holds here because the
        // rejected lines write nothing at all.
        EXPECT_EQ(std::memcmp(&before, &gs, sizeof gs), 0);
        EXPECT_TRUE(fake::calls().empty());
    }
}

// Leading spaces are skipped and reading stops at the first non-digit: "ID   -3x" gives -3, and no
// digits at all give 0.
TEST_F(Lines, IdIsReadLikeAtoi) {
    const struct {
        const char* line;
        int id;
    } cases[] = {{"ID 42", 42}, {"ID abc", 0}, {"ID   -3x", -3}, {"ID ", 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        gs.local.id = 99;
        line(c.line);
        EXPECT_EQ(gs.local.id, c.id);
    }
}

// Only the first three integers are read; the fourth (4, then 10) is ignored.
TEST_F(Lines, SpawnAndPosTakeExactlyThreeIntegers) {
    line("SPAWN 1 -2 3 4");
    EXPECT_EQ(gs.local.x, 1);
    EXPECT_EQ(gs.local.y, -2);
    EXPECT_EQ(gs.local.z, 3);
    line("POS 7 8 9 10");
    EXPECT_EQ(gs.local.x, 7);
    EXPECT_EQ(gs.local.y, 8);
    EXPECT_EQ(gs.local.z, 9);
}

// Each line replaces the table. With own id 7, "7,1,2,3;8,1,2,3" keeps only 8, and in
// "1,1,2,3,4;2,5,6;3,7,8,9" entry 2 has three fields and is dropped while 1 and 3 stay.
TEST_F(Lines, PlayersEntriesAreCutAtSemicolonsAndReadOneByOne) {
    const struct {
        const char* line;
        std::vector<int> ids;
        float first_yaw;
    } cases[] = {
        {"PLAYERS ", {}, 0},
        {"PLAYERS 1,1,2,3,0.5", {1}, 0.5f},
        {"PLAYERS 1,1,2,3", {1}, 0},                  // no yaw: 0
        {"PLAYERS 1,1,2", {}, 0},                     // too few fields
        {"PLAYERS 1,1,2,3,4,99", {1}, 4},             // extra fields are not read
        {"PLAYERS 1,1,2,3,4;2,5,6;3,7,8,9", {1, 3}, 4},  // a bad entry is skipped alone
        {"PLAYERS ;;4,1,2,3;", {4}, 0},
        {"PLAYERS 7,1,2,3;8,1,2,3", {8}, 0},          // the client's own id
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        gs.local.id = 7;
        line(c.line);
        EXPECT_EQ(player_ids(), c.ids);
        if (!c.ids.empty()) {
            EXPECT_EQ(gs.players[0].target_yaw, c.first_yaw);
        }
    }
}

// A coordinate or heading that %f reads as infinite or not a number names no place: the line
// (for PLAYERS, the entry) is treated as one that does not parse. The grid positions are read
// as integers, which never take such a value.
TEST_F(Lines, NumbersThatAreNotFiniteDoNotParse) {
    // 4 followed by forty zeros is 4e40, above the largest float (about 3.4e38), so %f reads it as
    // infinity.
    const std::string overflow = "4" + std::string(40, '0');  // beyond the float range
    const struct {
        std::string line;
        std::vector<int> ids;  // the users afterwards, from a table holding user 5
    } cases[] = {
        {"MOVE 6 inf 2 3", {5}},
        {"MOVE 6 1 -inf 3", {5}},
        {"MOVE 6 1 2 nan", {5}},
        {"MOVE 6 1 2 3 nan", {5}},
        {"MOVE 6 1 2 3 INFINITY", {5}},
        {"MOVE 6 1 2 1e39", {5}},
        {"MOVE 6 " + overflow + " 2 3", {5}},
        {"MOVE 5 nan 2 3", {5}},  // a known user keeps its target
        {"PLAYERS 6,1,2,3;7,nan,2,3;8,1,2,3,inf", {6}},
        {"PLAYERS 7,-" + overflow + ",2,3", {}},
        {"MOVE 6 1 2 3 -0.5", {5, 6}},  // the control: finite numbers are taken
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        gs = GameState{};
        // User 5 at x 10 is the known user; each case then checks that it keeps its finite target.
        line("MOVE 5 10 20 30 1");
        line(c.line);
        EXPECT_EQ(player_ids(), c.ids);
        for (int i = 0; i < gs.player_count; ++i) {
            const Player& p = gs.players[i];
            EXPECT_TRUE(std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z) &&
                        std::isfinite(p.target_x) && std::isfinite(p.target_y) &&
                        std::isfinite(p.target_z) && std::isfinite(p.target_yaw));
        }
        if (player(5) != nullptr) {
            EXPECT_EQ(player(5)->target_x, 10.0f);
        }
    }

    // SPAWN and POS with a non-integer are rejected, while AUTHOK still logs in and puts the
    // client at the origin, so the check depends on in_world.
    const char* integer_lines[] = {"SPAWN inf 2 3", "POS 1 nan 3", "AUTHOK bob inf 2 3"};
    for (const char* text : integer_lines) {
        SCOPED_TRACE(text);
        gs = GameState{};
        gs.local.x = gs.local.y = gs.local.z = 9;
        line(text);
        if (gs.local.in_world == 1) {
            EXPECT_EQ(gs.local.x, 0);  // a login without a whole position: at the origin
        } else {
            EXPECT_EQ(gs.local.x, 9);
            EXPECT_EQ(gs.local.y, 9);
        }
    }
}

// Without a fifth number the heading is 0; with one it becomes the target heading.
TEST_F(Lines, MoveTakesFourOrFiveNumbers) {
    line("MOVE 5 1 2 3");
    ASSERT_EQ(gs.player_count, 1);
    EXPECT_EQ(gs.players[0].target_yaw, 0.0f);
    line("MOVE 5 1 2 3 0.25");
    EXPECT_EQ(gs.players[0].target_yaw, 0.25f);
}

// The flags field is read like atoi and kept to its low byte: 261 is 256 + 5, so 5. In "a|b|1" the
// fourth field is "b", so the flags are 0; a sender "x" reads as id 0.
TEST_F(Lines, ChatIsCutAtBars) {
    const struct {
        const char* line;
        int id;
        const char* name;
        const char* text;
        int flags;
    } cases[] = {
        {"CHAT 3|bob|hi there", 3, "bob", "hi there", 0},
        {"CHAT 3|bob|hi|5", 3, "bob", "hi", 5},
        {"CHAT 3|bob|a|b|1", 3, "bob", "a", 0},  // a bar in the text ends it
        {"CHAT 3|bob|x|261", 3, "bob", "x", 5},  // flags keep their low byte
        {"CHAT 3||", 3, "", "", 0},
        {"CHAT x|bob|hi", 0, "bob", "hi", 0},
        {"CHAT 3|bob|hi\r", 3, "bob", "hi\r", 0},  // a carriage return is text
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        gs.chat_count = 0;
        line(c.line);
        ASSERT_EQ(gs.chat_count, 1);
        const ChatMessage& m = gs.chat_log[0];
        EXPECT_EQ(m.sender_id, c.id);
        EXPECT_STREQ(m.name, c.name);
        EXPECT_STREQ(m.text, c.text);
        EXPECT_EQ(m.flags, c.flags);
    }
}

// Flags follow the same rules as in chat: 260 is 256 + 4, so 4, and "bob" in the flags place gives
// 0.
TEST_F(Lines, NameIsCutAtBars) {
    const struct {
        const char* line;
        const char* name;
        int flags;
    } cases[] = {
        {"NAME 5|alice", "alice", 0},
        {"NAME 5|alice|4", "alice", 4},
        {"NAME 5|alice|bob|1", "alice", 0},
        {"NAME 5|alice smith|260", "alice smith", 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        // Each case starts from a table holding only user 5 in slot 0.
        line("PLAYERS 5,0,0,0");
        line(c.line);
        EXPECT_STREQ(gs.players[0].name, c.name);
        EXPECT_EQ(gs.players[0].flags, c.flags);
    }
}

// MOVE and PLAYERS positions are read faster than sscanf would, so they are checked against
// sscanf itself: on numbers of every shape the service could send, and on many a plain one.
class PositionsReadAsSscanf : public Lines {
protected:
    // Random ids stay below 1000 and none of the shapes is this number, so it matches only where a
    // line uses the client's own id.
    static constexpr int OWN_ID = 424242;

    void SetUp() override {
        Lines::SetUp();
        gs.local.id = OWN_ID;
    }

    // Compares bit patterns, so -0.0 and 0.0 count as different reads.
    static bool same_bits(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

    // One MOVE line and one PLAYERS entry with the same numbers, each against its format.
    void expect_as_sscanf(const std::string& move_text, const std::string& entry_text) {
        // n is sscanf's count of fields read; a field it never reaches stays 0, which matches the
        // heading of 0 given when none is sent.
        struct Read {
            int n;
            int id = 0;
            float v[4] = {0, 0, 0, 0};
        };
        Read move{}, entry{};
        move.n = std::sscanf(move_text.c_str(), "%d %f %f %f %f", &move.id, &move.v[0], &move.v[1],
                             &move.v[2], &move.v[3]);
        entry.n = std::sscanf(entry_text.c_str(), "%d,%f,%f,%f,%f", &entry.id, &entry.v[0],
                              &entry.v[1], &entry.v[2], &entry.v[3]);
        const struct {
            std::string line;
            const Read& read;
        } checks[] = {{"MOVE " + move_text, move}, {"PLAYERS " + entry_text, entry}};
        for (const auto& c : checks) {
            // Emptied before each line, so a taken user is always in slot 0.
            gs.player_count = 0;
            line(c.line);
            // Read as sscanf reads it, and taken only when every number is finite.
            bool finite = std::isfinite(c.read.v[0]) && std::isfinite(c.read.v[1]) &&
                          std::isfinite(c.read.v[2]) && std::isfinite(c.read.v[3]);
            // Taken needs an id and three coordinates (n at least 4), an id other than the
            // client's, and all four values finite, the unread heading counting as 0.
            bool taken = c.read.n >= 4 && c.read.id != OWN_ID && finite;
            ASSERT_EQ(gs.player_count, taken ? 1 : 0) << c.line;
            if (!taken) continue;
            const Player& p = gs.players[0];
            EXPECT_EQ(p.id, c.read.id) << c.line;
            EXPECT_TRUE(same_bits(p.target_x, c.read.v[0])) << c.line << " x " << p.target_x;
            EXPECT_TRUE(same_bits(p.target_y, c.read.v[1])) << c.line << " y " << p.target_y;
            EXPECT_TRUE(same_bits(p.target_z, c.read.v[2])) << c.line << " z " << p.target_z;
            EXPECT_TRUE(same_bits(p.target_yaw, c.read.v[3])) << c.line << " yaw " << p.target_yaw;
        }
    }
};

// Each shape goes into each of the five places with each separator before it (place 0 is the id
// and gets none), and every line is tried with and without its last field.
TEST_F(PositionsReadAsSscanf, NumbersOfEveryShape) {
    const char* shapes[] = {
        "1e5", "1e", "1E-2", "0x1A", "0X", "0x1p3", "inf", "-infinity", "nan", "NAN(12)",
        "-.5", ".5", "+3", "5.", "-0", "-0.0", "1.2.3", "123456789", "1234567890",
        "99999999999", "2147483648", "-2147483649", "0.12345678", "1234567.8", "000000000012.5",
        "3.40282347e38", "1e39", "1e-46", "-", "+", ".", "", "a1", "1a", "1;", "\t4", "4\t",
    };
    // An empty separator fuses the shape with the number before it: place 2 with "1e5" gives "7
    // 1.51e5 3 0.75", which sscanf reads as x 151000, y 3, z 0.75 and no heading.
    const char* separators[] = {" ", "  ", "", ",", " ,", ", ", "\t", "\r"};
    for (const char* shape : shapes) {
        for (const char* sep : separators) {
            for (int place = 0; place < 5; ++place) {
                std::string fields[5] = {"7", "1.5", "-2.25", "3", "0.75"};
                fields[place] = shape;
                std::string move = fields[0], entry = fields[0];
                for (int i = 1; i < 5; ++i) {
                    move += (place == i ? sep : " ") + fields[i];
                    entry += (place == i ? sep : ",") + fields[i];
                }
                expect_as_sscanf(move, entry);
                // The same without the heading.
                expect_as_sscanf(move.substr(0, move.rfind(' ')),
                                 entry.substr(0, entry.rfind(',')));
                // Stops at the first failing line so one bad shape does not flood the output.
                if (HasFailure()) return;
            }
        }
    }
}

TEST_F(PositionsReadAsSscanf, ManyPlainNumbers) {
    // A fixed seed, so every run checks the same 100000 lines.
    std::mt19937 random(20240611);
    // An optional minus, one to nine whole digits (a draw of 0 still gives one), then up to ten
    // fraction digits; a point may stand with no digits after it.
    auto number = [&random] {
        std::string text = random() % 3 == 0 ? "-" : "";
        int whole = static_cast<int>(random() % 10);
        int fraction = static_cast<int>(random() % 11);
        for (int i = 0; i < std::max(whole, 1); ++i) text += static_cast<char>('0' + random() % 10);
        if (fraction > 0 || random() % 4 == 0) text += '.';
        for (int i = 0; i < fraction; ++i) text += static_cast<char>('0' + random() % 10);
        return text;
    };
    for (int i = 0; i < 100000 && !HasFailure(); ++i) {
        std::string id = std::to_string(random() % 1000);
        std::string x = number(), y = number(), z = number(), yaw = number();
        expect_as_sscanf(id + " " + x + " " + y + " " + z + " " + yaw,
                         id + "," + x + "," + y + "," + z + "," + yaw);
    }
}

// ---- Effects ------------------------------------------------------------------------------

TEST_F(Lines, IdGivesAnUnnamedUserAPlaceholderName) {
    // The placeholder is set only while the client has no name: after the login as bob, a new id
    // changes the id but leaves the name.
    line("ID 42");
    EXPECT_STREQ(gs.local.name, "Player 42");
    line("AUTHOK bob 0 0 0");
    line("ID 43");
    EXPECT_EQ(gs.local.id, 43);
    EXPECT_STREQ(gs.local.name, "bob");
}

// SPAWN jumps the drawn position to the new cell and leaves the fractions; POS changes the cell,
// zeroes the fractions and leaves the drawn position to move on its own.
TEST_F(Lines, SpawnMovesTheViewAtOnceWhilePosLetsItGlide) {
    gs.local.frac_x = gs.local.frac_y = gs.local.frac_z = 0.5f;
    line("SPAWN 10 20 30");
    EXPECT_EQ(gs.local.draw_x, 10.0f);
    EXPECT_EQ(gs.local.draw_y, 20.0f);
    EXPECT_EQ(gs.local.draw_z, 30.0f);
    EXPECT_EQ(gs.local.frac_x, 0.5f);

    line("POS 11 21 31");
    EXPECT_EQ(gs.local.x, 11);
    EXPECT_EQ(gs.local.draw_x, 10.0f);
    EXPECT_EQ(gs.local.draw_y, 20.0f);
    EXPECT_EQ(gs.local.draw_z, 30.0f);
    EXPECT_EQ(gs.local.frac_x, 0.0f);
    EXPECT_EQ(gs.local.frac_y, 0.0f);
    EXPECT_EQ(gs.local.frac_z, 0.0f);
}

TEST_F(Lines, ANewListKeepsKnownUsersAndPlacesNewOnes) {
    line("PLAYERS 1,10,0,0,0.5;2,20,0,0,1");
    EXPECT_STREQ(gs.players[0].name, "Player 1");
    EXPECT_EQ(gs.players[0].x, 10.0f);
    EXPECT_EQ(gs.players[0].yaw, 0.5f);
    line("NAME 1|alice|1");
    // As if the users had glided part of the way and user 1 had left a trail.
    gs.players[0].x = 12.0f;
    gs.players[0].idle_time = 3.0f;
    give_trail(gs.players[0], 3.0f);
    // A copy to compare against after the new list.
    Player alice_before = gs.players[0];
    give_trail(gs.players[1], 50.0f);

    // User 3 takes the slot user 1 had; user 1 moves to the last slot; user 2 is gone.
    line("PLAYERS 3,30,0,0,2;1,15,1,1,0.75");
    // Slot order follows the new list, not the old one.
    ASSERT_EQ(player_ids(), (std::vector<int>{3, 1}));

    const Player& newcomer = gs.players[0];
    EXPECT_STREQ(newcomer.name, "Player 3");
    EXPECT_EQ(newcomer.x, 30.0f);
    EXPECT_EQ(newcomer.yaw, 2.0f);
    EXPECT_EQ(newcomer.target_x, 30.0f);
    // The newcomer takes the slot where user 1 had a trail, and none of it may carry over.
    EXPECT_TRUE(has_no_trail(newcomer));

    const Player& alice = gs.players[1];
    EXPECT_STREQ(alice.name, "alice");
    EXPECT_EQ(alice.x, 12.0f);  // the smoothed position, not the report
    EXPECT_EQ(alice.yaw, 0.5f);
    EXPECT_EQ(alice.target_x, 15.0f);
    EXPECT_EQ(alice.target_y, 1.0f);
    EXPECT_EQ(alice.target_yaw, 0.75f);
    // A report zeroes the idle time, while the trail and flags stay with the user, not with the
    // slot.
    EXPECT_EQ(alice.idle_time, 0.0f);
    EXPECT_EQ(alice.flags, alice_before.flags);
    EXPECT_EQ(std::memcmp(alice.trail_x, alice_before.trail_x, sizeof alice.trail_x), 0);
    EXPECT_EQ(std::memcmp(alice.trail_z, alice_before.trail_z, sizeof alice.trail_z), 0);
    EXPECT_EQ(alice.trail_head, alice_before.trail_head);
    EXPECT_EQ(alice.trail_timer, alice_before.trail_timer);
    EXPECT_EQ(alice.trail_strength, alice_before.trail_strength);
    EXPECT_EQ(alice.last_sample_x, alice_before.last_sample_x);
}

// Entries after the table is full are not read: 300 are sent, the first MAX_PLAYERS are kept in
// order.
TEST_F(Lines, AListTakesItsFirst256Users) {
    std::string text = "PLAYERS ";
    for (int id = 1; id <= 300; ++id) text += std::to_string(id) + ",1,2,3;";
    line(text);
    ASSERT_EQ(gs.player_count, MAX_PLAYERS);
    EXPECT_EQ(gs.players[0].id, 1);
    EXPECT_EQ(gs.players[MAX_PLAYERS - 1].id, MAX_PLAYERS);
}

TEST_F(Lines, MoveUpdatesAKnownUserOrAddsAnUnknownOne) {
    line("MOVE 5 1 2 3 0.5");
    ASSERT_EQ(gs.player_count, 1);
    const Player& p = gs.players[0];
    EXPECT_STREQ(p.name, "Player 5");
    EXPECT_EQ(p.x, 1.0f);
    EXPECT_EQ(p.y, 2.0f);
    EXPECT_EQ(p.z, 3.0f);
    EXPECT_EQ(p.yaw, 0.5f);
    EXPECT_EQ(p.target_z, 3.0f);

    gs.players[0].x = 1.5f;
    gs.players[0].idle_time = 4.0f;
    line("MOVE 5 4 5 6 1");
    EXPECT_EQ(gs.player_count, 1);
    EXPECT_EQ(p.x, 1.5f);
    EXPECT_EQ(p.yaw, 0.5f);
    EXPECT_EQ(p.target_x, 4.0f);
    EXPECT_EQ(p.target_yaw, 1.0f);
    EXPECT_EQ(p.idle_time, 0.0f);
}

// An empty list clears the table, and the user that MOVE then adds in slot 0 must not keep the old
// trail.
TEST_F(Lines, AUserAddedByMoveDoesNotInheritTheSlot) {
    line("PLAYERS 1,0,0,0");
    give_trail(gs.players[0], 3.0f);
    line("PLAYERS ");
    line("MOVE 9 1 2 3");
    ASSERT_EQ(player_ids(), std::vector<int>{9});
    EXPECT_TRUE(has_no_trail(gs.players[0]));
}

// The table is full with MAX_PLAYERS users, so an unknown id has nowhere to go.
TEST_F(Lines, MoveIntoAFullTableIsIgnored) {
    std::string text = "PLAYERS ";
    for (int id = 1; id <= MAX_PLAYERS; ++id) text += std::to_string(id) + ",1,2,3;";
    line(text);
    line("MOVE 1000 1 2 3");
    EXPECT_EQ(gs.player_count, MAX_PLAYERS);
    EXPECT_EQ(player(1000), nullptr);
}

// The name is kept to 23 characters; the flags go to the client and user 5 keeps its own name and
// flags.
TEST_F(Lines, NameForTheOwnIdNamesTheClient) {
    line("ID 7");
    line("PLAYERS 5,0,0,0");
    line("NAME 7|abcdefghijklmnopqrstuvwxyz|5");
    EXPECT_STREQ(gs.local.name, "abcdefghijklmnopqrstuvw");
    EXPECT_EQ(gs.local.flags, 5);
    EXPECT_STREQ(gs.players[0].name, "Player 5");
    EXPECT_EQ(gs.players[0].flags, 0);
}

// The client's name is not changed; only a system line is added, and its text is kept to 63
// characters with the prefix included.
TEST_F(Lines, NameOkOnlyReports) {
    line("AUTHOK bob 0 0 0");
    line("NAMEOK robert");
    EXPECT_STREQ(gs.local.name, "bob");
    ASSERT_EQ(gs.chat_count, 1);
    EXPECT_STREQ(gs.chat_log[0].name, "[System]");
    EXPECT_STREQ(gs.chat_log[0].text, "Name changed to robert");
    EXPECT_EQ(gs.chat_log[0].sender_id, 0);

    line("NAMEOK " + std::string(80, 'n'));
    EXPECT_EQ(std::strlen(gs.chat_log[1].text), 63u);
}

// The rest of the line is taken as the text.
TEST_F(Lines, NameErrIsAnErrorLine) {
    line("NAMEERR Name taken");
    ASSERT_EQ(gs.chat_count, 1);
    EXPECT_STREQ(gs.chat_log[0].name, "[Error]");
    EXPECT_STREQ(gs.chat_log[0].text, "Name taken");
}

// The name is cut to 23 characters and the text to 95, and the flags after them are still read.
TEST_F(Lines, ChatCutsNameAndText) {
    line("CHAT 4|" + std::string(30, 'n') + "|" + std::string(120, 't') + "|1");
    ASSERT_EQ(gs.chat_count, 1);
    EXPECT_EQ(std::string(gs.chat_log[0].name), std::string(23, 'n'));
    EXPECT_EQ(std::string(gs.chat_log[0].text), std::string(95, 't'));
    EXPECT_EQ(gs.chat_log[0].flags, 1);
}

// The own ring starts at the integer cell (1,2,3), not at draw_x 1.5, but another user's ring
// starts at the smoothed x of 11. Slot 1 is busy, so the second ring goes to slot 2.
TEST_F(Lines, APingRingStartsWhereThePingerIs) {
    line("ID 7");
    line("SPAWN 1 2 3");
    gs.local.flags = FLAG_SUPPORTER;
    gs.local.draw_x = 1.5f;  // still gliding
    line("PING 7");
    const PingPulse& own = gs.pings[0];
    EXPECT_TRUE(own.active);
    EXPECT_EQ(own.x, 1.0f);
    EXPECT_EQ(own.y, 2.0f);
    EXPECT_EQ(own.z, 3.0f);
    EXPECT_EQ(own.flags, FLAG_SUPPORTER);

    line("MOVE 5 10 20 30");
    gs.players[0].x = 11.0f;
    gs.players[0].flags = FLAG_ASLEEP;
    gs.pings[1].active = true;  // a ring still running
    line("PING 5");
    const PingPulse& other = gs.pings[2];
    EXPECT_TRUE(other.active);
    EXPECT_EQ(other.x, 11.0f);  // the smoothed position
    EXPECT_EQ(other.y, 20.0f);
    EXPECT_EQ(other.age, 0.0f);
    EXPECT_EQ(other.flags, FLAG_ASLEEP);
}

// With every slot active, slot 0 is overwritten with the new place and age 0 and slot 1 is left
// alone.
TEST_F(Lines, WithAllRingsRunningTheFirstIsReplaced) {
    line("ID 7");
    for (PingPulse& p : gs.pings) p = PingPulse{true, 0, 0, 0, 0.3f, 0};
    line("SPAWN 4 4 4");
    line("PING 7");
    EXPECT_EQ(gs.pings[0].x, 4.0f);
    EXPECT_EQ(gs.pings[0].age, 0.0f);
    EXPECT_EQ(gs.pings[1].x, 0.0f);
}

// JOIN and WAKE share a strength and a colour; LEAVE and SLEEP each have their own.
TEST_F(Lines, NoticesFlashByKind) {
    const struct {
        const char* line;
        int kind;
        float flash;
        Color color;
    } cases[] = {
        {"JOIN ann", EVENT_JOINED, 0.3f, {100, 200, 100, 20}},
        {"LEAVE ann", EVENT_LEFT, 0.2f, {200, 100, 100, 15}},
        {"SLEEP ann", EVENT_OFFLINE, 0.2f, {100, 100, 180, 12}},
        {"WAKE ann", EVENT_ONLINE, 0.3f, {100, 200, 100, 20}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        gs = GameState{};
        line(c.line);
        EXPECT_TRUE(gs.events[0].active);
        EXPECT_STREQ(gs.events[0].name, "ann");
        EXPECT_EQ(gs.events[0].kind, c.kind);
        EXPECT_EQ(g_screen_flash, c.flash);
        EXPECT_EQ(g_flash_color.r, c.color.r);
        EXPECT_EQ(g_flash_color.g, c.color.g);
        EXPECT_EQ(g_flash_color.b, c.color.b);
        EXPECT_EQ(g_flash_color.a, c.color.a);
    }
}

// With every notice slot active, a new notice is dropped and sets no flash. Once slot 3 is freed
// the next notice goes there, with the name cut to 23 characters and the age back at 0.
TEST_F(Lines, ANinthNoticeIsDroppedWithItsFlash) {
    for (int i = 0; i < MAX_EVENTS; ++i) line("JOIN user" + std::to_string(i));
    gs.events[3].age = 1.0f;
    g_screen_flash = 0.0f;
    line("LEAVE late");
    EXPECT_EQ(g_screen_flash, 0.0f);
    for (const EventNotice& e : gs.events) EXPECT_STRNE(e.name, "late");

    gs.events[3].active = false;  // one ran out
    line("JOIN " + std::string(40, 'j'));
    EXPECT_EQ(std::string(gs.events[3].name), std::string(23, 'j'));
    EXPECT_EQ(gs.events[3].age, 0.0f);
}

// A full login: name, position, drawn position, the world flag, the cursor captured once and the
// spawn fade started at 1.
TEST_F(Lines, AuthOkEntersTheWorld) {
    gs.login_pending = true;
    std::snprintf(gs.login_status, sizeof gs.login_status, "Logging in...");
    line("AUTHOK bob 5 -6 7");
    EXPECT_STREQ(gs.local.name, "bob");
    EXPECT_FALSE(gs.login_pending);
    EXPECT_STREQ(gs.login_status, "");
    EXPECT_EQ(gs.local.x, 5);
    EXPECT_EQ(gs.local.y, -6);
    EXPECT_EQ(gs.local.z, 7);
    EXPECT_EQ(gs.local.draw_x, 5.0f);
    EXPECT_EQ(gs.local.draw_y, -6.0f);
    EXPECT_EQ(gs.local.draw_z, 7.0f);
    EXPECT_EQ(gs.local.in_world, 1);
    EXPECT_EQ(fake::count(fake::Fn::DisableCursor), 1);
    EXPECT_TRUE(g_spawn_fade_active);
    EXPECT_EQ(g_spawn_fade, 1.0f);
}

// Whenever the three integers cannot all be read, the client still enters the world, at the
// origin.
TEST_F(Lines, AuthOkWithoutAWholePositionStartsAtTheOrigin) {
    const struct {
        const char* line;
        const char* name;
    } cases[] = {
        {"AUTHOK bob", "bob"},
        {"AUTHOK bob 5 6", "bob"},
        {"AUTHOK bob x 6 7", "bob"},
        // The rest of an overlong word is where x would be read.
        {"AUTHOK abcdefghijklmnopqrstuvwxyz 1 2 3", "abcdefghijklmnopqrstuvw"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        gs.local.x = gs.local.y = gs.local.z = 9;
        gs.local.draw_x = gs.local.draw_y = gs.local.draw_z = 9.0f;
        line(c.line);
        EXPECT_STREQ(gs.local.name, c.name);
        EXPECT_EQ(gs.local.x, 0);
        EXPECT_EQ(gs.local.y, 0);
        EXPECT_EQ(gs.local.z, 0);
        EXPECT_EQ(gs.local.draw_x, 0.0f);
        EXPECT_EQ(gs.local.draw_y, 0.0f);
        EXPECT_EQ(gs.local.draw_z, 0.0f);
        EXPECT_EQ(gs.local.in_world, 1);
    }
}

// The reason is cut to 127 characters, its age is reset for display, and the client stays out of
// the world.
TEST_F(Lines, AuthErrShowsTheReasonOnTheLoginScreen) {
    gs.login_pending = true;
    gs.login_status_age = 3.0f;
    line("AUTHERR " + std::string(200, 'e'));
    EXPECT_EQ(std::string(gs.login_status), std::string(127, 'e'));
    EXPECT_EQ(gs.login_status_age, 0.0f);
    EXPECT_FALSE(gs.login_pending);
    EXPECT_EQ(gs.local.in_world, 0);
}

// The three fields and their lengths are cleared, and a system line reports the change.
TEST_F(Lines, AuthChOkClosesAndEmptiesTheDialog) {
    gs.chpass_open = true;
    std::snprintf(gs.chpass_old, sizeof gs.chpass_old, "old");
    std::snprintf(gs.chpass_new, sizeof gs.chpass_new, "newer");
    std::snprintf(gs.chpass_confirm, sizeof gs.chpass_confirm, "newer");
    gs.chpass_old_len = 3;
    gs.chpass_new_len = gs.chpass_confirm_len = 5;
    line("AUTHCHOK");
    EXPECT_FALSE(gs.chpass_open);
    EXPECT_STREQ(gs.chpass_old, "");
    EXPECT_STREQ(gs.chpass_new, "");
    EXPECT_STREQ(gs.chpass_confirm, "");
    // Not a byte of the old texts stays behind the terminator.
    for (const char* buffer : {gs.chpass_old, gs.chpass_new, gs.chpass_confirm}) {
        for (int i = 0; i < PASSWORD_SIZE; i++) EXPECT_EQ(buffer[i], '\0') << i;
    }
    EXPECT_EQ(gs.chpass_old_len, 0);
    EXPECT_EQ(gs.chpass_new_len, 0);
    EXPECT_EQ(gs.chpass_confirm_len, 0);
    ASSERT_EQ(gs.chat_count, 1);
    EXPECT_STREQ(gs.chat_log[0].name, "[System]");
    EXPECT_STREQ(gs.chat_log[0].text, "Password changed successfully");
}

// Cut to 63 characters; the dialog stays open for another try.
TEST_F(Lines, AuthChErrShowsTheReasonInTheDialog) {
    gs.chpass_open = true;
    line("AUTHCHERR " + std::string(100, 'r'));
    EXPECT_EQ(std::string(gs.chpass_status), std::string(63, 'r'));
    EXPECT_TRUE(gs.chpass_open);
}

// Logout clears the id, the name, the users, the chat and the menu, and frees the cursor once.
TEST_F(Lines, LogoutReturnsToTheLoginScreen) {
    line("ID 7");
    line("AUTHOK bob 1 2 3");
    line("PLAYERS 1,0,0,0;2,0,0,0");
    line("CHAT 1|ann|hi");
    line("PING 7");
    line("JOIN ann");
    gs.menu_open = true;
    fake::clear_calls();

    line("AUTHLOGOUT");
    EXPECT_EQ(gs.local.in_world, 0);
    EXPECT_EQ(gs.local.id, 0);
    EXPECT_STREQ(gs.local.name, "");
    EXPECT_EQ(gs.player_count, 0);
    EXPECT_EQ(gs.chat_count, 0);
    EXPECT_FALSE(gs.menu_open);
    EXPECT_EQ(fake::count(fake::Fn::EnableCursor), 1);
    // Rings and notices run out on their own.
    EXPECT_TRUE(gs.pings[0].active);
    EXPECT_TRUE(gs.events[0].active);
}

}  // namespace
