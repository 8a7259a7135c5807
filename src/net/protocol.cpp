// The line protocol on the wire: cutting the service's byte stream into lines, recognising
// and reading each line, and formatting every line the client sends.
#include "net/protocol.h"

#include <cmath>    // isfinite
#include <cstdio>   // snprintf, sscanf
#include <cstdlib>  // atoi, strtof
#include <cstring>  // strchr, strcmp, strncmp, strlen, memmove

#include "core/game_state.h"
#include "net/winhttp_transport.h"
#include "world/remote_players.h"

char g_recv_buf[RECV_BUF_SIZE];
int32_t g_recv_len;

// The most bytes the buffer holds: one is kept for the 0 after them, so a line (without its
// line feed) has at most 65534.
constexpr int32_t RECV_TEXT_MAX = RECV_BUF_SIZE - 1;

namespace {

// The text after a keyword (which includes its space), or null when the line has another one.
template <size_t N>
char* after_keyword(char* line, const char (&keyword)[N]) {
    return std::strncmp(line, keyword, N - 1) == 0 ? line + (N - 1) : nullptr;
}

// Cuts text at its first `cut` byte: returns what follows it, or null when there is none.
char* cut_at(char* text, char cut) {
    char* at = std::strchr(text, cut);
    if (at == nullptr) return nullptr;
    *at = '\0';
    return at + 1;
}

// The service sends an int; only its low byte carries flag bits.
uint8_t read_flags(const char* text) { return static_cast<uint8_t>(std::atoi(text)); }

void read_spawn_or_pos(const char* rest, void (*apply)(int32_t, int32_t, int32_t)) {
    int x = 0, y = 0, z = 0;
    if (std::sscanf(rest, "%d %d %d", &x, &y, &z) == 3) apply(x, y, z);
}

// An id and up to four reals, as sscanf reads them with "%d,%f,%f,%f,%f" (a PLAYERS entry) or
// "%d %f %f %f %f" (MOVE). Values not converted stay 0.
struct Position {
    int id = 0;
    float x = 0, y = 0, z = 0, yaw = 0;
};

// sscanf was most of the cost of a busy frame (256 MOVE lines and a 256-entry list). Numbers
// in the shape the service writes them ("17", "-3.25") are read here instead, taking exactly
// the characters sscanf would take and giving the same values. Any other shape (exponents,
// hex, inf, tabs, a stray separator) is left to sscanf itself.
constexpr int NOT_PLAIN = -1000;

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// "[ ]*[+-]?[0-9]{1,9}": as %d reads it, short enough that it cannot overflow.
bool plain_int(const char*& at, int& out) {
    const char* p = at;
    while (*p == ' ') ++p;
    bool negative = *p == '-';
    if (*p == '-' || *p == '+') ++p;
    int value = 0;
    int digits = 0;
    for (; is_digit(*p); ++p) {
        if (++digits > 9) return false;
        value = value * 10 + (*p - '0');
    }
    if (digits == 0) return false;
    out = negative ? -value : value;
    at = p;
    return true;
}

// What %f would read on with after a plain number: an exponent, or hex after a "0".
bool continues_number(char c) {
    return c == 'e' || c == 'E' || c == 'x' || c == 'X' || c == 'p' || c == 'P';
}

// Short decimals are exact in a double, and so are the powers of ten up to 10^7: one division
// rounds once, and with at most 9 digits of which at most 7 follow the point, no decimal lies
// near enough to the midpoint of two floats for the narrowing to round the other way. So
// this gives what strtof gives; longer numbers go to strtof itself.
constexpr int SHORT_DIGITS_MAX = 9;
constexpr int SHORT_FRACTION_MAX = 7;
constexpr double POWERS_OF_TEN[SHORT_FRACTION_MAX + 1] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7};

// "[ ]*[+-]?[0-9]+(.[0-9]*)?", not followed by anything %f would read on with.
bool plain_float(const char*& at, float& out) {
    const char* p = at;
    while (*p == ' ') ++p;
    const char* start = p;
    bool negative = *p == '-';
    if (*p == '-' || *p == '+') ++p;
    if (!is_digit(*p)) return false;
    int32_t mantissa = 0;
    int digits = 0;
    int fraction = 0;
    for (; is_digit(*p); ++p, ++digits) {
        if (digits < SHORT_DIGITS_MAX) mantissa = mantissa * 10 + (*p - '0');
    }
    if (*p == '.') {
        for (++p; is_digit(*p); ++p, ++digits, ++fraction) {
            if (digits < SHORT_DIGITS_MAX) mantissa = mantissa * 10 + (*p - '0');
        }
    }
    if (continues_number(*p)) return false;
    if (digits <= SHORT_DIGITS_MAX && fraction <= SHORT_FRACTION_MAX) {
        double value = static_cast<double>(mantissa) / POWERS_OF_TEN[fraction];
        out = static_cast<float>(negative ? -value : value);
    } else {
        char* end = nullptr;
        out = std::strtof(start, &end);
        if (end != p) return false;
    }
    at = p;
    return true;
}

// The number of conversions sscanf would make, or NOT_PLAIN.
int plain_position(const char* text, char separator, Position& out) {
    const char* p = text;
    if (!plain_int(p, out.id)) return NOT_PLAIN;
    float* values[] = {&out.x, &out.y, &out.z, &out.yaw};
    for (int i = 0; i < 4; ++i) {
        if (i == 3 && *p == '\0') return 4;  // no heading
        if (separator != ' ') {
            if (*p != separator) return NOT_PLAIN;
            ++p;
        }
        if (!plain_float(p, *values[i])) return NOT_PLAIN;
    }
    return 5;
}

int read_position(const char* text, char separator, Position& out) {
    int converted = plain_position(text, separator, out);
    if (converted != NOT_PLAIN) return converted;
    out = Position{};
    return separator == ','
               ? std::sscanf(text, "%d,%f,%f,%f,%f", &out.id, &out.x, &out.y, &out.z, &out.yaw)
               : std::sscanf(text, "%d %f %f %f %f", &out.id, &out.x, &out.y, &out.z, &out.yaw);
}

// %f reads "inf", "nan" and numbers beyond the float range as infinite. No place in the world
// is meant by them, and one such position would never smooth back: they do not parse.
bool finite_position(const Position& p) {
    return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z) && std::isfinite(p.yaw);
}

// At least an id and three coordinates, all finite; a missing heading is 0.
bool read_whole_position(const char* text, char separator, Position& out) {
    return read_position(text, separator, out) >= 4 && finite_position(out);
}

void read_players(char* rest) {
    apply_players_begin();
    for (char* entry = rest; entry != nullptr;) {
        char* next = cut_at(entry, ';');
        Position p;
        if (read_whole_position(entry, ',', p)) apply_players_entry(p.id, p.x, p.y, p.z, p.yaw);
        entry = next;
    }
}

// id|name|text[|flags]: a bar inside the text ends it, and what follows is read as flags.
void read_chat(char* rest) {
    char* name = cut_at(rest, '|');
    if (name == nullptr) return;
    char* text = cut_at(name, '|');
    if (text == nullptr) return;
    char* flags = cut_at(text, '|');
    apply_chat(std::atoi(rest), name, text, flags != nullptr ? read_flags(flags) : 0);
}

// id|name[|flags]
void read_name(char* rest) {
    char* name = cut_at(rest, '|');
    if (name == nullptr) return;
    char* flags = cut_at(name, '|');
    apply_name(std::atoi(rest), name, flags != nullptr ? read_flags(flags) : 0);
}

void read_move(const char* rest) {
    Position p;
    if (read_whole_position(rest, ' ', p)) apply_move(p.id, p.x, p.y, p.z, p.yaw);
}

void read_auth_ok(const char* rest) {
    char name[NAME_SIZE] = "";
    int x = 0, y = 0, z = 0;
    int converted = std::sscanf(rest, "%23s %d %d %d", name, &x, &y, &z);
    if (converted < 1) return;
    // A name without a complete position still logs in; the user then starts at the origin
    // rather than at whichever coordinates happened to convert.
    if (converted < 4) x = y = z = 0;
    apply_auth_ok(name, x, y, z);
}

// Hands one formatted line (never empty) to the transport while connected; a refusal
// silences further sends until the next poll.
bool send_line(char* line) {
    if (!gs.connected) return false;
    size_t length = std::strlen(line);
    // snprintf cuts an overlong line at its buffer, and the line feed is the first thing lost;
    // the service would then read this line and the next as one. The tail of the last field
    // gives way to the line feed instead, never splitting a UTF-8 character.
    if (line[length - 1] != '\n') {
        size_t keep = length - 1;
        while (keep > 0 && (static_cast<unsigned char>(line[keep]) & 0xC0) == 0x80) keep -= 1;
        line[keep] = '\n';
        line[keep + 1] = '\0';
        length = keep + 1;
    }
    if (!winhttp_transport_send(gs.transport, line, static_cast<uint32_t>(length))) {
        gs.connected = false;
        return false;
    }
    return true;
}

}  // namespace

void handle_server_line(char* line) {
    char* rest = nullptr;
    if ((rest = after_keyword(line, "ID "))) {
        apply_id(std::atoi(rest));
    } else if ((rest = after_keyword(line, "SPAWN "))) {
        read_spawn_or_pos(rest, apply_spawn);
    } else if ((rest = after_keyword(line, "PLAYERS "))) {
        read_players(rest);
    } else if ((rest = after_keyword(line, "CHAT "))) {
        read_chat(rest);
    } else if ((rest = after_keyword(line, "NAMEOK "))) {
        apply_name_ok(rest);
    } else if ((rest = after_keyword(line, "NAMEERR "))) {
        apply_name_err(rest);
    } else if ((rest = after_keyword(line, "NAME "))) {
        read_name(rest);
    } else if ((rest = after_keyword(line, "POS "))) {
        read_spawn_or_pos(rest, apply_pos);
    } else if ((rest = after_keyword(line, "MOVE "))) {
        read_move(rest);
    } else if ((rest = after_keyword(line, "PING "))) {
        apply_ping(std::atoi(rest));
    } else if ((rest = after_keyword(line, "JOIN "))) {
        apply_notice(EVENT_JOINED, rest);
    } else if ((rest = after_keyword(line, "LEAVE "))) {
        apply_notice(EVENT_LEFT, rest);
    } else if ((rest = after_keyword(line, "SLEEP "))) {
        apply_notice(EVENT_OFFLINE, rest);
    } else if ((rest = after_keyword(line, "WAKE "))) {
        apply_notice(EVENT_ONLINE, rest);
    } else if ((rest = after_keyword(line, "AUTHOK "))) {
        read_auth_ok(rest);
    } else if ((rest = after_keyword(line, "AUTHERR "))) {
        apply_auth_err(rest);
    } else if (std::strcmp(line, "AUTHCHOK") == 0) {
        apply_chpass_ok();
    } else if ((rest = after_keyword(line, "AUTHCHERR "))) {
        apply_chpass_err(rest);
    } else if (std::strcmp(line, "AUTHLOGOUT") == 0) {
        apply_logout();
    }
}

void net_receive(float dt) {
    // A full buffer without a line feed can never complete: drop it so that the stream can
    // resynchronise on the next line.
    if (g_recv_len >= RECV_TEXT_MAX) g_recv_len = 0;
    int32_t got = winhttp_transport_receive(gs.transport, g_recv_buf + g_recv_len,
                                            RECV_TEXT_MAX - g_recv_len);
    if (got > 0) g_recv_len += got;
    g_recv_buf[g_recv_len] = '\0';

    // The buffer is searched as one C string: a 0 byte in the stream hides the line feeds
    // after it until the buffer fills and is discarded.
    char* feed = std::strchr(g_recv_buf, '\n');
    if (feed == nullptr) {
        remote_players_smooth_step(dt);
        return;
    }

    char* line = g_recv_buf;
    do {
        *feed = '\0';
        handle_server_line(line);
        line = feed + 1;
        feed = std::strchr(line, '\n');
    } while (feed != nullptr);

    int32_t handled = static_cast<int32_t>(line - g_recv_buf);
    g_recv_len -= handled;
    std::memmove(g_recv_buf, line, static_cast<size_t>(g_recv_len));
    g_recv_buf[g_recv_len] = '\0';

    remote_players_full_step(dt);
}

bool send_login(const char* user, const char* password) {
    char line[128];
    std::snprintf(line, sizeof line, "AUTH LOGIN %s %s\n", user, password);
    return send_line(line);
}

bool send_logout() {
    char line[] = "AUTH LOGOUT\n";
    return send_line(line);
}

bool send_change_password(const char* current, const char* next) {
    char line[128];
    std::snprintf(line, sizeof line, "AUTH CHPASS %s %s\n", current, next);
    return send_line(line);
}

bool send_rename(const char* name) {
    char line[64];
    std::snprintf(line, sizeof line, "NAME %s\n", name);
    return send_line(line);
}

bool send_chat(const char* text) {
    char line[256];
    std::snprintf(line, sizeof line, "CHAT %s\n", text);
    return send_line(line);
}

bool send_ping() {
    char line[] = "PING\n";
    return send_line(line);
}

bool send_position(int32_t x, int32_t y, int32_t z, float yaw) {
    char line[128];
    std::snprintf(line, sizeof line, "POS %d %d %d %.2f\n", x, y, z, static_cast<double>(yaw));
    return send_line(line);
}
