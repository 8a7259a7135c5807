// The client's lines as they leave: exact bytes, the connected rule, and lines too long for
// their buffer.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "core/game_state.h"
#include "net/protocol.h"
#include "net/winhttp_transport.h"
#include "support/stub_transport.h"

namespace {

// SetUp clears gs before it resets the script and creates the transport, so each test starts from
// zero counts with a transport from this run. It sets connected directly because these tests cover
// sending, not connecting.
class Senders : public ::testing::Test {
protected:
    void SetUp() override {
        gs = GameState{};
        stub_transport::reset();
        gs.transport = winhttp_transport_create();
        gs.connected = true;
    }
    // Clearing gs drops the transport pointer, so no later test sees this fixture's state.
    void TearDown() override { gs = GameState{}; }
    stub_transport::Script& transport() { return stub_transport::script(); }
};

// One case: a label for the trace, the sender bound with its arguments, and the exact line
// expected on the wire.
struct SenderCase {
    const char* what;
    std::function<bool()> send;
    const char* bytes;
};

TEST_F(Senders, EachLineHasItsExactBytes) {
    const SenderCase cases[] = {
        {"login", [] { return send_login("bob", "s3cret pw"); }, "AUTH LOGIN bob s3cret pw\n"},
        {"logout", [] { return send_logout(); }, "AUTH LOGOUT\n"},
        {"change password", [] { return send_change_password("old", "new"); },
         "AUTH CHPASS old new\n"},
        {"rename", [] { return send_rename("alice"); }, "NAME alice\n"},
        {"chat", [] { return send_chat("hello | there; 100%"); }, "CHAT hello | there; 100%\n"},
        {"ping", [] { return send_ping(); }, "PING\n"},
        {"position", [] { return send_position(12, -3, 0, 1.2345f); }, "POS 12 -3 0 1.23\n"},
        {"position, extremes",
         [] { return send_position(-2147483647 - 1, 0, 2147483647, -3.14159f); },
         "POS -2147483648 0 2147483647 -3.14\n"},
    };
    for (const SenderCase& c : cases) {
        SCOPED_TRACE(c.what);
        // Cleared per case so sent[0] holds this case's line alone.
        transport().sent.clear();
        EXPECT_TRUE(c.send());
        ASSERT_EQ(transport().sent.size(), 1u);
        EXPECT_EQ(transport().sent[0], c.bytes);
        // An accepted send must not mark the client offline.
        EXPECT_TRUE(gs.connected);
    }
}

TEST_F(Senders, NothingLeavesWhileNotConnected) {
    gs.connected = false;
    EXPECT_FALSE(send_chat("hi"));
    EXPECT_FALSE(send_ping());
    // Zero calls shows that the connected check comes before the transport is reached.
    EXPECT_EQ(transport().send_calls, 0);
    EXPECT_FALSE(gs.connected);
}

TEST_F(Senders, ARefusedSendSilencesTheRestOfTheFrame) {
    transport().send_result = false;
    EXPECT_FALSE(send_position(1, 2, 3, 0.0f));
    EXPECT_FALSE(gs.connected);

    // Even once the transport would take it again, nothing is offered until the next poll.
    transport().send_result = true;
    // The first refusal cleared gs.connected, so this send returns false at the connected check.
    // send_calls stays 1 and nothing is recorded.
    EXPECT_FALSE(send_chat("after"));
    EXPECT_EQ(transport().send_calls, 1);
    EXPECT_TRUE(transport().sent.empty());
}

// "NAME " + name + "\n" has 64 bytes with its terminator, so a name keeps at most 57 bytes.
TEST_F(Senders, AnOverlongNameIsCutSoTheLineKeepsItsLineFeed) {
    // 57 is the longest name that fits. 56 and 55 leave one or two bytes so that a multi-byte
    // character straddles the cut. For example, 56 plus 2 bytes is 58; cutting at 57 would split
    // the character, so all of it is dropped and 56 remain.
    const std::string a57(57, 'a');
    const std::string a56(56, 'a');
    const std::string a55(55, 'a');
    struct Case {
        const char* what;
        std::string name;
        std::string sent_name;
    } cases[] = {
        {"fits exactly", a57, a57},
        {"one byte too long", a57 + "b", a57},
        {"far too long", std::string(200, 'x'), std::string(57, 'x')},
        {"two-byte character fits exactly", a55 + "\xC3\xA9", a55 + "\xC3\xA9"},
        {"two-byte character across the cut", a56 + "\xC3\xA9", a56},
        {"three-byte character across the cut", a55 + "\xE2\x82\xAC", a55},
        {"three-byte character after the cut", a57 + "\xE2\x82\xAC", a57},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        transport().sent.clear();
        // A name that was cut is still sent, and the call still reports success.
        EXPECT_TRUE(send_rename(c.name.c_str()));
        ASSERT_EQ(transport().sent.size(), 1u);
        EXPECT_EQ(transport().sent[0], "NAME " + c.sent_name + "\n");
    }
}

}  // namespace
