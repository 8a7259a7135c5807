// The account page's HTML and the reading of its form.
#include "account_page.h"

#include "rules.h"

namespace {

// Replaces the five characters that HTML gives meaning to, in text and in quoted attribute values,
// with entities. Every other byte, UTF-8 included, is copied unchanged, so a<"b" becomes
// a&lt;&quot;b&quot;.
std::string escape(std::string_view s)
{
    std::string out;
    for (char c : s) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&#39;"; break;
        default: out.push_back(c);
        }
    }
    return out;
}

// Value of one hexadecimal digit in either case, or -1 for any other character, which url_decode
// takes as a malformed escape.
int hex_value(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Decodes form encoding: '+' becomes a space and %XY becomes the byte with hex value XY, so
// "a%2Bb+c" gives "a+b c". Returns false when a '%' lacks two hex digits after it, and *out then
// holds only the part decoded so far.
bool url_decode(std::string_view in, std::string* out)
{
    out->clear();
    for (size_t i = 0; i < in.size(); ++i) {
        char c = in[i];
        if (c == '+') out->push_back(' ');
        else if (c == '%') {
            // Both hex digits must lie inside the text. For "%4" at the end, i is 0 and the size
            // is 2, so the escape is cut short and refused.
            if (i + 2 >= in.size()) return false;
            int hi = hex_value(in[i + 1]), lo = hex_value(in[i + 2]);
            if (hi < 0 || lo < 0) return false;
            out->push_back(static_cast<char>(hi * 16 + lo));
            // Skips the two digits just used; the loop's own ++i then moves past them.
            i += 2;
        } else out->push_back(c);
    }
    return true;
}

const char* const STYLE =
    "body{background:#0b0d14;color:#d8dcf0;font-family:sans-serif;margin:0;padding:3em 1em}"
    "main{max-width:26em;margin:auto;background:#151927;padding:2em;border-radius:8px;"
    "border:1px solid #2a3150}"
    "h1{font-weight:300;letter-spacing:.1em;margin-top:0}"
    "label{display:block;margin:1em 0 .3em}"
    "input{width:100%;box-sizing:border-box;padding:.5em;background:#0b0d14;color:#fff;"
    "border:1px solid #3a4370;border-radius:4px;font-size:1em}"
    "button{margin-top:1.5em;padding:.6em 1.4em;background:#4a5cc8;color:#fff;border:0;"
    "border-radius:4px;font-size:1em}"
    ".error{color:#ff8080;font-weight:bold}.ok{color:#80e080;font-weight:bold}"
    ".hint{color:#8890b0;font-size:.85em}";

// Wraps a body in a full document. Only the title is escaped here; the body is taken as finished
// HTML, so each caller escapes whatever it puts into it.
std::string page(std::string_view title, const std::string& body)
{
    return "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">"
           "<meta name=\"viewport\" content=\"width=device-width\"><title>" +
           escape(title) + "</title><style>" + STYLE + "</style></head><body><main>" + body +
           "</main></body></html>\n";
}

}  // namespace

// Splits the body on '&' into key=value pairs and decodes both halves. Empty pairs, from "&&" or a
// trailing '&', are skipped, and unknown keys are ignored. A pair without '=', a bad escape or a
// known key seen twice makes the parse fail. It succeeds only when all three fields came:
// "username=ann&password=x&confirm=x" fills all three, while the same body without confirm returns
// false.
bool parse_registration_form(std::string_view body, RegistrationForm* out)
{
    bool seen[3] = {false, false, false};
    std::string* fields[3] = {&out->username, &out->password, &out->confirm};
    const char* names[3] = {"username", "password", "confirm"};
    size_t start = 0;
    // The <= lets the last pair be read, whether it follows the final '&' or is the whole body.
    // There find gives npos, amp becomes the size, and start then passes the end.
    while (start <= body.size()) {
        size_t amp = body.find('&', start);
        if (amp == std::string_view::npos) amp = body.size();
        std::string_view pair = body.substr(start, amp - start);
        start = amp + 1;
        if (pair.empty()) continue;
        size_t eq = pair.find('=');
        if (eq == std::string_view::npos) return false;
        std::string key, value;
        if (!url_decode(pair.substr(0, eq), &key) || !url_decode(pair.substr(eq + 1), &value)) return false;
        for (int i = 0; i < 3; ++i) {
            if (key != names[i]) continue;
            if (seen[i]) return false;
            seen[i] = true;
            *fields[i] = value;
        }
    }
    return seen[0] && seen[1] && seen[2];
}

// Checks in a fixed order and reports only the first problem. A bad username hides a bad password,
// and the confirmation is compared only once the password itself passes.
std::string registration_problem(const RegistrationForm& form)
{
    if (!username_valid(form.username))
        return "A username is 3 to 23 characters: letters, digits and punctuation, no spaces.";
    // Reserved names are refused here, before the form ever reaches the hashing on the accounts
    // thread.
    if (name_reserved(form.username)) return "That username is taken. Please choose another.";
    if (!new_password_valid(form.password)) return "A password is 8 to 31 letters and digits.";
    if (form.password != form.confirm) return "The two passwords differ.";
    return std::string();
}

// Turns the store's answer into a line for the form. ok gives an empty message, and every result
// other than taken and invalid falls to the storage message.
std::string registration_result_message(AccountResult result)
{
    switch (result) {
    case AccountResult::ok: return "";
    case AccountResult::taken: return "That username is taken. Please choose another.";
    case AccountResult::invalid: return "A username is 3 to 23 characters and a password 8 to 31 letters and digits.";
    default: return "The account could not be stored. Please try again.";
    }
}

std::string account_form_page(std::string_view message, bool is_error, std::string_view username)
{
    std::string body = "<h1>QUILLMERE</h1><p>Create an account, then log in with it in the Quillmere window.</p>";
    // An empty message adds no paragraph; the plain GET page passes one.
    if (!message.empty())
        body += std::string("<p class=\"") + (is_error ? "error" : "ok") + "\">" + escape(message) + "</p>";
    // The username refills its field after a refusal, and escape also covers the double quote that
    // would end the value attribute. The maxlength values match the 23- and 31-character limits of
    // the rules. Passwords are never put back into the form.
    body += "<form method=\"post\" action=\"/account\">"
            "<label for=\"username\">Username</label>"
            "<input id=\"username\" name=\"username\" maxlength=\"23\" autocomplete=\"username\" value=\"" +
            escape(username) +
            "\"><p class=\"hint\">3 to 23 characters, no spaces.</p>"
            "<label for=\"password\">Password</label>"
            "<input id=\"password\" name=\"password\" type=\"password\" maxlength=\"31\" autocomplete=\"new-password\">"
            "<label for=\"confirm\">Password again</label>"
            "<input id=\"confirm\" name=\"confirm\" type=\"password\" maxlength=\"31\" autocomplete=\"new-password\">"
            "<p class=\"hint\">8 to 31 letters and digits.</p>"
            "<button type=\"submit\">Create account</button></form>";
    return page("Quillmere account", body);
}

std::string account_created_page(std::string_view username)
{
    return page("Account created",
                "<h1>QUILLMERE</h1><p class=\"ok\">Account created.</p><p>You can now log in as <b>" +
                    escape(username) + "</b> in the Quillmere window.</p>");
}

std::string error_page(std::string_view title, std::string_view message)
{
    return page(title, "<h1>QUILLMERE</h1><p class=\"error\">" + escape(title) + "</p><p>" + escape(message) +
                           "</p><p><a href=\"/account\" style=\"color:#8fa0ff\">Back to the account page</a></p>");
}
