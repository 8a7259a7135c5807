// Text as hexadecimal digits, so that any bytes fit in one word of a control line.
#pragma once

#include <string>

inline std::string hex_encode(const std::string& bytes) {
    static const char DIGITS[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (unsigned char c : bytes) {
        out += DIGITS[c >> 4];
        out += DIGITS[c & 15];
    }
    return out;
}

// "-" stands for the empty text; anything that is not a pair of digits ends the text.
inline std::string hex_decode(const std::string& digits) {
    auto value = [](char c) {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        return -1;
    };
    std::string out;
    if (digits == "-") return out;
    for (size_t i = 0; i + 1 < digits.size(); i += 2) {
        int high = value(digits[i]), low = value(digits[i + 1]);
        if (high < 0 || low < 0) break;
        out += static_cast<char>(high * 16 + low);
    }
    return out;
}
