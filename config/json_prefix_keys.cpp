#include "config/json_prefix_keys.h"

namespace mvl::config {
namespace {

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Reads the string whose opening quote is at `at`; returns the position after its closing quote
// (the end of the text for an unterminated one).
std::size_t read_string(std::string_view text, std::size_t at, std::string& out) {
    out.clear();
    std::size_t i = at + 1;
    while (i < text.size() && text[i] != '"') {
        // A backslash as the very last character is taken literally, since no escape character
        // follows it.
        if (text[i] != '\\' || i + 1 >= text.size()) {
            out += text[i++];
            continue;
        }
        const char e = text[i + 1];
        i += 2;
        switch (e) {
            case 'n':
                out += '\n';
                break;
            case 't':
                out += '\t';
                break;
            case 'r':
                out += '\r';
                break;
            case 'b':
                out += '\b';
                break;
            case 'f':
                out += '\f';
                break;
            case 'u': {
                unsigned code = 0;
                int digits = 0;
                for (; digits < 4 && i < text.size() && hex_value(text[i]) >= 0; ++digits, ++i)
                    code = code * 16 + static_cast<unsigned>(hex_value(text[i]));
                out += digits == 4 && code < 0x80 ? static_cast<char>(code) : '?';
                break;
            }
            default:
                out += e;  // \" \\ \/
                break;
        }
    }
    return i < text.size() ? i + 1 : i;
}

struct level {
    bool object;
    std::string name;         // the member this container is the value of
    std::string current_key;  // objects: the key last read
};

}  // namespace

std::vector<std::string> enclosing_member_keys(std::string_view prefix) {
    std::vector<level> stack;
    bool expect_key = false;
    std::string text;
    for (std::size_t i = 0; i < prefix.size();) {
        const char c = prefix[i];
        switch (c) {
            case '"':
                i = read_string(prefix, i, text);
                // Strings that are values or array elements are read past but not kept as keys.
                if (!stack.empty() && stack.back().object && expect_key) {
                    stack.back().current_key = text;
                    expect_key = false;
                }
                // `i` already stands after the string, so the increment below must be skipped.
                continue;
            case '{':
            case '[': {
                // The outermost container and elements of an array get an empty name.
                std::string name = !stack.empty() && stack.back().object ? stack.back().current_key : "";
                stack.push_back({c == '{', std::move(name), {}});
                expect_key = c == '{';
                break;
            }
            case '}':
            case ']':
                // Closing brackets are not matched by kind, and surplus ones are ignored.
                if (!stack.empty()) stack.pop_back();
                expect_key = false;
                break;
            case ',':
                // After a comma a key follows in an object, but a value in an array.
                expect_key = !stack.empty() && stack.back().object;
                break;
            default:
                break;
        }
        ++i;
    }
    std::vector<std::string> keys;
    keys.reserve(stack.size());
    for (auto& l : stack) keys.push_back(std::move(l.name));
    return keys;
}

}  // namespace mvl::config
