// Account and display-name rules, and the cleaning of chat text.
#include "rules.h"

// name_reserved matches these names without regard to case.
const char* const VISITOR_NAMES[VISITOR_NAME_COUNT] = {"Wisp", "Ember", "Lumen", "Drift"};

// The length in bytes must lie between lo and hi inclusive, and each byte must fall in 33..126.
// Spaces, control characters and every non-ASCII byte fail, so "ab c" and "é1x" are both refused.
static bool printable_no_space(std::string_view s, size_t lo, size_t hi)
{
    if (s.size() < lo || s.size() > hi) return false;
    for (unsigned char c : s)
        if (c < 33 || c > 126) return false;
    return true;
}

bool username_valid(std::string_view name) { return printable_no_space(name, 3, 23); }

// Only ASCII letters and digits pass.
bool new_password_valid(std::string_view password)
{
    if (password.size() < 8 || password.size() > 31) return false;
    for (char c : password) {
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        if (!ok) return false;
    }
    return true;
}

bool display_name_valid(std::string_view name)
{
    if (!printable_no_space(name, 3, 23)) return false;
    return name.find_first_of("|,;") == std::string_view::npos;
}

// A valid username yields a name that also passes display_name_valid: same length, and '_' is in
// 33..126.
std::string display_name_from_username(std::string_view username)
{
    std::string out(username);
    for (char& c : out)
        if (c == '|' || c == ',' || c == ';') c = '_';
    return out;
}

std::string fold_case(std::string_view text)
{
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

bool name_reserved(std::string_view name)
{
    std::string folded = fold_case(name);
    for (const char* v : VISITOR_NAMES)
        if (folded == fold_case(v)) return true;
    return false;
}

// Bytes at or above 128 pass unchanged. Example of the cut: 94 ASCII bytes followed by a two-byte
// character at 94 and 95. out[95] is a continuation byte, so cut backs off to 94 and the whole
// character is dropped.
std::string clean_chat_text(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (unsigned char c : text) {
        if (c < 32 || c == 127) out.push_back(' ');
        else if (c == '|') out.push_back('/');
        else out.push_back(static_cast<char>(c));
    }
    // Cut to 95 bytes, then back off over any continuation bytes so that a multi-byte
    // character is never split (the text stays valid UTF-8).
    if (out.size() > 95) {
        size_t cut = 95;
        while (cut > 0 && (static_cast<unsigned char>(out[cut]) & 0xC0) == 0x80) --cut;
        out.resize(cut);
    }
    // Trimming comes after the cut, so the result may be shorter than 95 bytes; text made only of
    // blanks gives an empty string.
    size_t b = out.find_first_not_of(' ');
    if (b == std::string::npos) return std::string();
    size_t e = out.find_last_not_of(' ');
    return out.substr(b, e - b + 1);
}
