/*
 * Writes the first or last state of a group whose rows are all texts or all time points, taking
 * the front or back row in the order given. The kind and the rows are checked before the first
 * byte goes out, so a refusal leaves the output untouched.
 */
#include "tests/cluster/text_point_states.h"

#include <algorithm>
#include <string>
#include <variant>

namespace mvl::testing {

namespace {

void put_le64(std::vector<std::uint8_t>& out, std::uint64_t v) {
    for (int i = 0; i < 8; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

void put_fixed_time(std::vector<std::uint8_t>& out, const mvl::timespec& t) {
    put_le64(out, static_cast<std::uint64_t>(t.seconds));
    put_le64(out, static_cast<std::uint64_t>(t.nanoseconds));
}

void put_length(std::vector<std::uint8_t>& out, std::uint64_t v) {
    // Seven bits a byte, lowest first, with the high bit set while more follow: 300 becomes AC 02,
    // and 0 is a single zero byte.
    while (v >= 0x80) {
        out.push_back(static_cast<std::uint8_t>(v | 0x80));
        v >>= 7;
    }
    out.push_back(static_cast<std::uint8_t>(v));
}

}  // namespace

bool put_text_point_state(std::vector<std::uint8_t>& out, std::uint8_t kind,
                          const std::vector<stored_row>& rows) {
    constexpr std::uint8_t first = 0, last = 1;
    if (kind != first && kind != last) return false;
    const bool texts = std::all_of(rows.begin(), rows.end(), [](const stored_row& r) {
        return std::holds_alternative<std::string>(r.value);
    });
    const bool times = std::all_of(rows.begin(), rows.end(), [](const stored_row& r) {
        return std::holds_alternative<mvl::timespec>(r.value);
    });
    // all_of() holds for no rows, so emptiness needs its own test, and before front() or back() is
    // called.
    if (rows.empty() || (!texts && !times)) return false;
    const stored_row& r = kind == first ? rows.front() : rows.back();
    if (texts) {
        const std::string& text = std::get<std::string>(r.value);
        out.push_back(3);
        put_fixed_time(out, r.time);
        put_le64(out, rows.size());
        out.push_back(128);  // present
        put_length(out, text.size());
        out.insert(out.end(), text.begin(), text.end());
    } else {
        out.push_back(6);
        put_fixed_time(out, r.time);
        put_le64(out, rows.size());
        put_fixed_time(out, std::get<mvl::timespec>(r.value));
    }
    return true;
}

}  // namespace mvl::testing
