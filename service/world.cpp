// The world's rules: logins, positions, names, chat, pings, sleep, and what each member is told.
#include "world.h"

#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>

#include "log.h"
#include "rules.h"

namespace {

// Waits start once a count reaches these numbers and double with each further failure: an
// account's third wrong password gives 1 s, its fourth 2 s, and its eighth would give 32 s, capped
// at FAILURE_WAIT_MAX.
constexpr int USER_FREE_FAILURES = 3;      // wrong passwords for one account before waits begin
constexpr int ADDRESS_FREE_FAILURES = 10;  // and from one address
constexpr double FAILURE_WAIT_MAX = 30;    // seconds
constexpr double FAILURE_FORGET = 900;     // a count is forgotten after 15 quiet minutes
constexpr size_t FAILURE_KEYS_MAX = 4096;
constexpr int REFUSALS_LOGGED = 20;

// One immutable string can be shared by every peer_send of a broadcast instead of being copied for
// each member.
SharedText text_of(std::string s) { return std::make_shared<const std::string>(std::move(s)); }

void send(Member& m, const SharedText& t)
{
    // A visitor has no peer, so whatever is sent to it is dropped.
    if (m.peer) peer_send(m.peer, t);
}

void send(Member& m, std::string s) { send(m, text_of(std::move(s))); }

// To every member in the world but `except` (-1 for none).
void broadcast(World& w, const SharedText& t, int except)
{
    // Every slot is scanned on each call, whether or not it is used.
    for (int i = 0; i < WORLD_SLOTS; ++i) {
        Member& m = w.members[i];
        if (m.used && m.in_world && i != except) send(m, t);
    }
}

std::string name_line(const Member& m)
{
    char line[96];
    snprintf(line, sizeof line, "NAME %d|%s|%d\n", m.id, m.name.c_str(), m.flags);
    return line;
}

std::string move_line(const Member& m)
{
    char line[96];
    snprintf(line, sizeof line, "MOVE %d %d %d %d %.2f\n", m.id, m.x, m.y, m.z, static_cast<double>(m.yaw));
    return line;
}

// Everyone in the world as one "PLAYERS" line followed by a "NAME" line each, so that a
// client's rebuilt list has every name and flag right.
std::string roster(World& w)
{
    // Entries are "id,x,y,z,yaw" joined by ';', for example "PLAYERS 3,5,2,-4,0.00;7,0,0,0,1.57",
    // with one NAME line per entry after it.
    std::string players = "PLAYERS ";
    std::string names;
    bool first = true;
    for (Member& m : w.members) {
        if (!m.used || !m.in_world) continue;
        char entry[80];
        snprintf(entry, sizeof entry, "%s%d,%d,%d,%d,%.2f", first ? "" : ";", m.id, m.x, m.y, m.z,
                 static_cast<double>(m.yaw));
        players += entry;
        names += name_line(m);
        first = false;
    }
    return players + "\n" + names;
}

// The slot alone is not enough: a freed slot can be taken by a new connection, but that connection
// gets a new id from next_id. A deferred answer for the old member therefore fails this check.
bool alive(World& w, int slot, int32_t id) { return w.members[slot].used && w.members[slot].id == id; }

// Fields of a line separated by single spaces.
std::vector<std::string_view> fields(std::string_view line)
{
    std::vector<std::string_view> out;
    size_t start = 0;
    while (start <= line.size()) {
        size_t sp = line.find(' ', start);
        if (sp == std::string_view::npos) sp = line.size();
        out.push_back(line.substr(start, sp - start));
        start = sp + 1;
    }
    return out;
}

// Token buckets refilled from the member's own clock reading.
void refill(World& w, Member& m)
{
    // Each bucket grows by elapsed seconds times its rate, capped at its burst: a 0.5 s gap
    // returns 60 line tokens at LINE_RATE 120, never more than LINE_BURST.
    double now = world_now(w);
    double dt = now - m.tokens_time;
    m.tokens_time = now;
    m.line_tokens = std::min(LINE_BURST, m.line_tokens + dt * LINE_RATE);
    m.chat_tokens = std::min(CHAT_BURST, m.chat_tokens + dt * CHAT_RATE);
    m.ping_tokens = std::min(PING_BURST, m.ping_tokens + dt * PING_RATE);
}

double failure_wait(World& w, const std::string& key, int free_failures, double now)
{
    // A key with no entry has no wait.
    auto it = w.failures.find(key);
    if (it == w.failures.end()) return 0;
    // An entry quiet for longer than FAILURE_FORGET is erased when read, so the next failure
    // counts from one again.
    if (now - it->second.last > FAILURE_FORGET) {
        w.failures.erase(it);
        return 0;
    }
    int over = it->second.count - free_failures;
    if (over < 0) return 0;
    // The exponent is capped at 10 before ldexp, then the result is capped at FAILURE_WAIT_MAX.
    double wait = std::min(FAILURE_WAIT_MAX, std::ldexp(1.0, std::min(over, 10)));
    // The wait is measured from the last failure, so only what remains is returned: a 2 s wait
    // whose failure was 0.5 s ago gives 1.5 s.
    return std::max(0.0, it->second.last + wait - now);
}

void failure_count(World& w, const std::string& key, double now)
{
    // Eviction happens only when a new key would be added; a key already present just has its
    // count raised.
    if (w.failures.size() >= FAILURE_KEYS_MAX && !w.failures.count(key)) {
        // Full: forget the stalest entry, so the table stays bounded under a spray of names.
        auto oldest = w.failures.begin();
        // Linear scan for the smallest last time; it runs only while the table is full.
        for (auto it = w.failures.begin(); it != w.failures.end(); ++it)
            if (it->second.last < oldest->second.last) oldest = it;
        w.failures.erase(oldest);
    }
    // operator[] creates a zeroed entry for a new key, so the first failure gives count 1.
    Failure& f = w.failures[key];
    f.count += 1;
    f.last = now;
}

std::string address_key(const Member& m)
{
    // The address without the port: many connections from one host count together.
    size_t colon = m.address.rfind(':');
    // Everything before the last colon is kept, so a host part containing colons stays whole.
    // Without any colon the whole address is kept, as with "visitor", which gives "a:visitor".
    return "a:" + m.address.substr(0, colon);
}

void leave_world(World& w, int slot)
{
    Member& m = w.members[slot];
    // Calling it again for a member already out of the world does nothing.
    if (!m.in_world) return;
    m.in_world = false;
    // This count is what finish_login compares against WORLD_USERS_MAX.
    w.users -= 1;
    // The roster drops the leaver from every client at once instead of after its idle time.
    broadcast(w, text_of("LEAVE " + m.name + "\n" + roster(w)), -1);
}

void enter_world(World& w, int slot, const AccountInfo& account)
{
    Member& m = w.members[slot];
    // One generator for the process, seeded once. Spawns are x and z in -20..20 and y in 0..10.
    static std::mt19937 spawn_random(std::random_device{}());
    std::uniform_int_distribution<int> around(-20, 20), height(0, 10);
    m.in_world = true;
    w.users += 1;
    m.account = account.id;
    m.username = account.username;
    m.name = account.display_name;
    m.flags = account.supporter ? FLAG_SUPPORTER : 0;
    m.x = around(spawn_random);
    m.y = height(spawn_random);
    m.z = around(spawn_random);
    m.yaw = 0;
    m.moved = false;
    m.last_report = world_now(w);
    m.last_move_sent = world_now(w);
    char ok[96];
    snprintf(ok, sizeof ok, "AUTHOK %s %d %d %d\n", m.name.c_str(), m.x, m.y, m.z);
    // The roster already lists the newcomer, because in_world was set above.
    send(m, std::string(ok) + roster(w));
    // The first MOVE makes the newcomer's slot at every client; the NAME after it names it.
    broadcast(w, text_of("JOIN " + m.name + "\n" + move_line(m) + name_line(m)), slot);
    // Runs last, after the newcomer and everyone else have their lines queued.
    if (w.on_join) w.on_join(slot);
}

void finish_login(World& w, int slot, int32_t id, AccountResult r, const AccountInfo& account,
                  const std::string& user_key, const std::string& addr_key)
{
    // The member may have disconnected, or its slot may have been reused, while the accounts
    // thread worked; the answer is then dropped.
    if (!alive(w, slot, id)) return;
    Member& m = w.members[slot];
    // Cleared before any outcome, so every path below lets the member send another request.
    m.busy = false;
    double now = world_now(w);
    if (r == AccountResult::wrong_password) {
        // Both keys count the failure, so one host trying many usernames is slowed as well, after
        // ADDRESS_FREE_FAILURES.
        failure_count(w, user_key, now);
        failure_count(w, addr_key, now);
        world_refuse(w, slot, "login: wrong username or password");
        send(m, "AUTHERR Wrong username or password\n");
        return;
    }
    // Service errors count as no failure.
    if (r != AccountResult::ok) {
        send(m, "AUTHERR The service could not check the login, try again\n");
        return;
    }
    if (m.in_world) return;
    // A correct password clears only the account's count; the address count ages out on its own.
    w.failures.erase(user_key);
    // One session per account: a newer login takes over and the older one is logged out.
    for (int i = 0; i < WORLD_SLOTS; ++i) {
        Member& other = w.members[i];
        // The peer test leaves visitors alone. The older connection stays attached but out of the
        // world, and can log in again.
        if (i != slot && other.used && other.in_world && other.account == account.id && other.peer) {
            leave_world(w, i);
            send(other, "AUTHLOGOUT\n");
        }
    }
    // The takeover above has already freed its place, so a user logging in again into a full world
    // is not refused.
    if (w.users >= WORLD_USERS_MAX) {
        send(m, "AUTHERR The world is full, try again later\n");
        return;
    }
    enter_world(w, slot, account);
}

// Everything the job needs is captured by value, because the job runs on the accounts thread.
// World is touched again only in finish_login, posted back to the I/O thread.
void start_login(World& w, int slot, std::string username, std::string password)
{
    Member& m = w.members[slot];
    int32_t id = m.id;
    std::string user_key = "u:" + fold_case(username);
    std::string addr_key = address_key(m);
    AccountDb* db = w.db;
    boost::asio::io_context* io = w.io;
    World* wp = &w;
    bool queued = worker_offer(*w.worker, [=] {
        AccountInfo info;
        AccountResult r = accounts_verify(db, username, password, &info);
        boost::asio::post(*io, [=] { finish_login(*wp, slot, id, r, info, user_key, addr_key); });
    });
    // A full queue means no answer will come, so busy is cleared here; otherwise every later
    // request would be refused.
    if (!queued) {
        m.busy = false;
        send(m, "AUTHERR The service is busy, try again\n");
    }
}

void handle_login(World& w, int slot, const std::vector<std::string_view>& f)
{
    Member& m = w.members[slot];
    // Exactly "AUTH LOGIN username password", so neither part can contain a space.
    if (f.size() != 4) return world_refuse(w, slot, "AUTH LOGIN: malformed");
    if (m.in_world) return world_refuse(w, slot, "AUTH LOGIN: already logged in");
    if (m.busy) return world_refuse(w, slot, "AUTH LOGIN: an earlier request is still running");
    // Set before any wait, so further LOGIN lines during the wait are refused.
    m.busy = true;
    std::string username(f[2]), password(f[3]);
    double now = world_now(w);
    // The longer of the account wait and the address wait applies.
    double wait = std::max(failure_wait(w, "u:" + fold_case(username), USER_FREE_FAILURES, now),
                           failure_wait(w, address_key(m), ADDRESS_FREE_FAILURES, now));
    if (wait <= 0) return start_login(w, slot, std::move(username), std::move(password));
    // Repeated failures: the check itself waits, so a correct guess gains nothing either.
    auto timer = std::make_shared<boost::asio::steady_timer>(*w.io, std::chrono::milliseconds(static_cast<int64_t>(wait * 1000)));
    int32_t id = m.id;
    World* wp = &w;
    // The error code is not examined; alive() decides whether the login still goes ahead.
    timer->async_wait([wp, slot, id, timer, username, password](const boost::system::error_code&) {
        // A detached member's slot was reset to a fresh Member, so its busy flag is already gone.
        if (alive(*wp, slot, id)) start_login(*wp, slot, username, password);
    });
}

void handle_chpass(World& w, int slot, const std::vector<std::string_view>& f)
{
    Member& m = w.members[slot];
    // Exactly "AUTH CHPASS old new".
    if (f.size() != 4) return world_refuse(w, slot, "AUTH CHPASS: malformed");
    if (m.busy) return world_refuse(w, slot, "AUTH CHPASS: an earlier request is still running");
    if (!new_password_valid(f[3])) {
        send(m, "AUTHCHERR New password: 8 to 31 letters and digits\n");
        return;
    }
    double now = world_now(w);
    std::string user_key = "u:" + fold_case(m.username);
    // While the account is waiting, the request is refused at once without reaching the accounts
    // thread, and the refusal adds no count.
    if (failure_wait(w, user_key, USER_FREE_FAILURES, now) > 0) {
        send(m, "AUTHCHERR Too many wrong passwords, wait a little\n");
        return;
    }
    m.busy = true;
    int32_t id = m.id;
    int64_t account = m.account;
    std::string old_pw(f[2]), new_pw(f[3]);
    AccountDb* db = w.db;
    HashCost cost = w.cost;
    boost::asio::io_context* io = w.io;
    World* wp = &w;
    bool queued = worker_offer(*w.worker, [=] {
        AccountResult r = accounts_change_password(db, account, old_pw, new_pw, cost);
        boost::asio::post(*io, [=] {
            if (!alive(*wp, slot, id)) return;
            Member& mm = wp->members[slot];
            mm.busy = false;
            if (r == AccountResult::ok) send(mm, "AUTHCHOK\n");
            else if (r == AccountResult::wrong_password) {
                // Only the account key counts here, not the address.
                failure_count(*wp, user_key, world_now(*wp));
                world_refuse(*wp, slot, "AUTH CHPASS: wrong current password");
                send(mm, "AUTHCHERR Current password is wrong\n");
            } else send(mm, "AUTHCHERR The service could not change the password, try again\n");
        });
    });
    if (!queued) {
        m.busy = false;
        send(m, "AUTHCHERR The service is busy, try again\n");
    }
}

void handle_rename(World& w, int slot, std::string_view wanted)
{
    Member& m = w.members[slot];
    if (m.busy) return world_refuse(w, slot, "NAME: an earlier request is still running");
    if (!display_name_valid(wanted)) {
        send(m, "NAMEERR Names are 3 to 23 characters without spaces, | , or ;\n");
        return;
    }
    std::string folded = fold_case(wanted);
    // Reserved names and case-insensitive matches among members in the world are refused here. The
    // database may still answer taken for a name held by an account that is not in the world.
    bool taken = name_reserved(wanted);
    for (int i = 0; i < WORLD_SLOTS && !taken; ++i) {
        const Member& o = w.members[i];
        // The loop condition ends the scan at the first match.
        taken = i != slot && o.used && o.in_world && fold_case(o.name) == folded;
    }
    if (taken) {
        send(m, "NAMEERR That name is taken\n");
        return;
    }
    m.busy = true;
    int32_t id = m.id;
    int64_t account = m.account;
    std::string name(wanted);
    AccountDb* db = w.db;
    boost::asio::io_context* io = w.io;
    World* wp = &w;
    bool queued = worker_offer(*w.worker, [=] {
        AccountResult r = accounts_set_display_name(db, account, name);
        boost::asio::post(*io, [=] {
            if (!alive(*wp, slot, id)) return;
            Member& mm = wp->members[slot];
            mm.busy = false;
            if (r == AccountResult::taken) return send(mm, "NAMEERR That name is taken\n");
            if (r != AccountResult::ok) return send(mm, "NAMEERR The service could not rename you, try again\n");
            // If the member logged out, or another account took this connection meanwhile, the new
            // name is not shown here.
            if (!mm.in_world || mm.account != account) return;
            mm.name = name;
            send(mm, "NAMEOK " + name + "\n");
            // Sent with -1, so the renamer's own client also gets the new NAME line.
            broadcast(*wp, text_of(name_line(mm)), -1);
        });
    });
    if (!queued) {
        m.busy = false;
        send(m, "NAMEERR The service is busy, try again\n");
    }
}

bool parse_int(std::string_view s, int32_t* out)
{
    // Eleven characters hold "-2147483648"; the buffer has room for those plus the terminator.
    if (s.empty() || s.size() > 11) return false;
    char buf[16];
    s.copy(buf, s.size());
    buf[s.size()] = 0;
    char* end = nullptr;
    long v = strtol(buf, &end, 10);
    // Trailing characters reject the field. strtol itself skips leading spaces and takes a sign.
    if (*end != 0) return false;
    *out = static_cast<int32_t>(std::clamp<long>(v, -2 * (long)WORLD_EDGE, 2 * (long)WORLD_EDGE));
    return true;
}

void handle_pos(World& w, int slot, const std::vector<std::string_view>& f)
{
    Member& m = w.members[slot];
    int32_t p[3];
    // Takes "POS x y z" or "POS x y z yaw".
    if ((f.size() != 4 && f.size() != 5) || !parse_int(f[1], &p[0]) || !parse_int(f[2], &p[1]) || !parse_int(f[3], &p[2]))
        return world_refuse(w, slot, "POS: malformed");
    float yaw = m.yaw;
    if (f.size() == 5) {
        char buf[32];
        if (f[4].size() >= sizeof buf) return world_refuse(w, slot, "POS: malformed");
        f[4].copy(buf, f[4].size());
        buf[f[4].size()] = 0;
        char* end = nullptr;
        double v = strtod(buf, &end);
        if (*end != 0 || !std::isfinite(v)) return world_refuse(w, slot, "POS: malformed");
        // Keep the heading's angle, not its count of turns, so the number stays short.
        yaw = static_cast<float>(std::remainder(v, 2 * M_PI));
    }
    bool outside = false;
    for (int32_t& c : p) {
        int32_t kept = std::clamp(c, -WORLD_EDGE, WORLD_EDGE);
        outside |= kept != c;
        c = kept;
    }
    // The clamped point is sent back only to this member: x 150000 gives "POS 100000 y z".
    if (outside) {
        char fix[64];
        snprintf(fix, sizeof fix, "POS %d %d %d\n", p[0], p[1], p[2]);
        send(m, fix);
    }
    m.last_report = world_now(w);
    // moved is set only on a real change, so a client repeating the same POS adds no line to a
    // batch until MOVE_REFRESH.
    if (p[0] != m.x || p[1] != m.y || p[2] != m.z || yaw != m.yaw) m.moved = true;
    m.x = p[0];
    m.y = p[1];
    m.z = p[2];
    m.yaw = yaw;
    // Any valid POS wakes a sleeper, changed or not.
    if (m.flags & FLAG_ASLEEP) {
        m.flags &= ~FLAG_ASLEEP;
        broadcast(w, text_of("WAKE " + m.name + "\n" + name_line(m)), slot);
    }
}

void handle_line(World& w, int slot, std::string_view line)
{
    Member& m = w.members[slot];
    // One trailing CR is dropped, so CRLF lines parse the same.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    // Empty lines cost no token and are not counted.
    if (line.empty()) return;
    m.lines += 1;
    // The length check comes before the token check, so an overlong line costs no token.
    if (line.size() > CLIENT_LINE_MAX) return world_refuse(w, slot, "overlong line");
    if (m.line_tokens < 1) return world_refuse(w, slot, "too many lines");
    m.line_tokens -= 1;

    std::vector<std::string_view> f = fields(line);
    std::string_view key = f[0];
    // AUTH is handled before the login check, because LOGIN and LOGOUT come before any session
    // exists.
    if (key == "AUTH" && f.size() >= 2) {
        if (f[1] == "LOGIN") return handle_login(w, slot, f);
        // A client whose connection was renewed still shows the world without a session here;
        // its logout is answered all the same, so it can return to its login screen.
        if (f[1] == "LOGOUT" && f.size() == 2) {
            if (m.in_world) leave_world(w, slot);
            send(m, "AUTHLOGOUT\n");
            return;
        }
        if (!m.in_world) return world_refuse(w, slot, "AUTH: not logged in");
        if (f[1] == "CHPASS") return handle_chpass(w, slot, f);
        return world_refuse(w, slot, "AUTH: unknown request");
    }
    // Unknown keywords are refused with their own reason before the login check.
    bool known = key == "POS" || key == "PING" || key == "CHAT" || key == "NAME";
    if (!known) return world_refuse(w, slot, "unknown keyword");
    if (!m.in_world) return world_refuse(w, slot, "not logged in");
    if (key == "POS") return handle_pos(w, slot, f);
    if (key == "PING") {
        if (f.size() != 1) return world_refuse(w, slot, "PING: malformed");
        if (m.ping_tokens < 1) return world_refuse(w, slot, "PING: too often");
        m.ping_tokens -= 1;
        char ping[32];
        snprintf(ping, sizeof ping, "PING %d\n", m.id);
        broadcast(w, text_of(ping), -1);
        return;
    }
    // Everything after "KEY ", spaces included: "CHAT hi there" gives "hi there"; a bare keyword
    // gives an empty view.
    std::string_view rest = line.size() > key.size() + 1 ? line.substr(key.size() + 1) : std::string_view();
    if (key == "NAME") return handle_rename(w, slot, rest);
    // CHAT
    std::string text = clean_chat_text(rest);
    if (text.empty()) return world_refuse(w, slot, "CHAT: empty");
    // Besides the log line, the sender gets a system chat line shown only to it.
    if (m.chat_tokens < 1) {
        world_refuse(w, slot, "CHAT: too often");
        send(m, "CHAT 0|[System]|Slow down: too many messages|0\n");
        return;
    }
    m.chat_tokens -= 1;
    char head[64];
    // The line reads "CHAT id|name|text|flags".
    snprintf(head, sizeof head, "CHAT %d|%s|", m.id, m.name.c_str());
    char tail[16];
    snprintf(tail, sizeof tail, "|%d\n", m.flags);
    // The sender shows its own message already; everyone else gets it.
    broadcast(w, text_of(head + text + tail), slot);
}

}  // namespace

double world_now(const World& w)
{
    if (w.clock) return w.clock();
    using namespace std::chrono;
    // Seconds on the steady clock; only differences between readings are used.
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

void world_refuse(World& w, int slot, const char* reason)
{
    Member& m = w.members[slot];
    // The counter never resets: refusals 1 to 20 are logged, the 21st is logged with the notice,
    // and later ones are silent.
    m.refusals_logged += 1;
    if (m.refusals_logged <= REFUSALS_LOGGED)
        service_log("connection %d (%s): refused: %s", m.id, m.address.c_str(), reason);
    else if (m.refusals_logged == REFUSALS_LOGGED + 1)
        service_log("connection %d (%s): refused: %s; further refusals not logged", m.id, m.address.c_str(), reason);
}

int world_attach(World& w, WsPeer* peer, const std::string& address)
{
    // Takes the lowest free slot.
    for (int i = 0; i < WORLD_SLOTS; ++i) {
        Member& m = w.members[i];
        if (m.used) continue;
        // A fresh Member, so nothing of the slot's previous occupant remains.
        m = Member{};
        m.used = true;
        // Ids are never reused, which alive() relies on.
        m.id = w.next_id++;
        m.peer = peer;
        m.address = address;
        // Buckets start full, so a new connection may burst at once.
        m.tokens_time = world_now(w);
        m.line_tokens = LINE_BURST;
        m.chat_tokens = CHAT_BURST;
        m.ping_tokens = PING_BURST;
        m.flood_window = m.tokens_time;
        char id[32];
        snprintf(id, sizeof id, "ID %d\n", m.id);
        send(m, id);
        return i;
    }
    return -1;
}

void world_detach(World& w, int slot)
{
    // Out-of-range or unused slots are ignored, so detaching twice does nothing.
    if (slot < 0 || slot >= WORLD_SLOTS || !w.members[slot].used) return;
    leave_world(w, slot);
    // The reset clears used and id, so pending answers for this member fail alive().
    w.members[slot] = Member{};
}

void world_message(World& w, int slot, std::string_view message)
{
    Member& m = w.members[slot];
    // One refill per message; every line in it reads the same time from tokens_time.
    refill(w, m);
    size_t start = 0;
    // Stops once the slot is no longer used.
    while (start < message.size() && m.used) {
        size_t nl = message.find('\n', start);
        size_t end = nl == std::string_view::npos ? message.size() : nl;
        // A flood ends the connection: counted per one-second window, dropped lines included.
        double now = m.tokens_time;
        if (now - m.flood_window >= 1.0) {
            m.flood_window = now;
            m.flood_lines = 0;
        }
        // Counted before handle_line, so empty and refused lines count too: the 1001st line within
        // one window closes the connection.
        if (++m.flood_lines > FLOOD_LINES) {
            service_log("connection %d (%s): refused: flood, closing", m.id, m.address.c_str());
            if (m.peer) peer_close(m.peer);
            return;
        }
        handle_line(w, slot, message.substr(start, end - start));
        // A message ending in '\n' leaves start equal to its size, so no extra empty line is
        // handled; one without a final newline ends with start at size + 1.
        start = end + 1;
    }
}

void world_tick(World& w)
{
    double now = world_now(w);
    std::string batch;
    // own[i] is the byte range of member i's MOVE line in the batch, or {0,0} when it has none.
    std::vector<std::pair<size_t, size_t>> own(WORLD_SLOTS, {0, 0});
    for (int i = 0; i < WORLD_SLOTS; ++i) {
        Member& m = w.members[i];
        if (!m.used || !m.in_world) continue;
        // Only members with a peer fall asleep, so visitors never do.
        if (m.peer && !(m.flags & FLAG_ASLEEP) && now - m.last_report > w.sleep_after) {
            m.flags |= FLAG_ASLEEP;
            broadcast(w, text_of("SLEEP " + m.name + "\n" + name_line(m)), i);
        }
        // A member that has not moved is repeated every MOVE_REFRESH seconds.
        if (m.moved || now - m.last_move_sent >= MOVE_REFRESH) {
            own[i].first = batch.size();
            batch += move_line(m);
            own[i].second = batch.size();
            m.moved = false;
            m.last_move_sent = now;
        }
    }
    // No line to send at all, so no message goes out.
    if (batch.empty()) return;
    SharedText t = text_of(std::move(batch));
    for (int i = 0; i < WORLD_SLOTS; ++i) {
        Member& m = w.members[i];
        if (!m.used || !m.in_world || !m.peer) continue;
        // Nothing to send when the batch holds only this member's own line.
        if (own[i].second - own[i].first == t->size()) continue;
        // One shared string serves every member, each skipping its own range.
        peer_send(m.peer, t, own[i].first, own[i].second);
    }
}

int world_add_visitor(World& w, const char* name, uint8_t flags, int32_t x, int32_t y, int32_t z)
{
    // A visitor is a slot with a null peer, so its own AUTHOK and other lines go nowhere.
    int slot = world_attach(w, nullptr, "visitor");
    if (slot < 0) return -1;
    AccountInfo a;
    a.id = -slot - 1;  // visitors have no account; negative ids never match one
    a.display_name = name;
    a.username = name;
    a.supporter = (flags & FLAG_SUPPORTER) != 0;
    enter_world(w, slot, a);
    // Replaces the random spawn with the given point; the change sets moved, so the next tick
    // sends it.
    world_visitor_move(w, slot, x, y, z, 0);
    return slot;
}

void world_visitor_move(World& w, int slot, int32_t x, int32_t y, int32_t z, float yaw)
{
    Member& m = w.members[slot];
    // As with POS, moved is set only on a real change.
    if (x != m.x || y != m.y || z != m.z || yaw != m.yaw) m.moved = true;
    m.x = x;
    m.y = y;
    m.z = z;
    m.yaw = yaw;
    m.last_report = world_now(w);
}

void world_visitor_ping(World& w, int slot)
{
    char ping[32];
    snprintf(ping, sizeof ping, "PING %d\n", w.members[slot].id);
    broadcast(w, text_of(ping), -1);
}

void world_visitor_chat(World& w, int slot, std::string_view text)
{
    Member& m = w.members[slot];
    char line[200];
    // snprintf limits the line to 199 characters. The text is used as given, with no chat tokens
    // spent.
    snprintf(line, sizeof line, "CHAT %d|%s|%.*s|%d\n", m.id, m.name.c_str(), static_cast<int>(text.size()), text.data(), m.flags);
    // Everyone in the world but the visitor gets the line.
    broadcast(w, text_of(line), slot);
}
