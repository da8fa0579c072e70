// lookup() conversions over entry contents, which come from whoever wrote the entries: number and
// time-point prefixes, integer entries, and the keys taken from data. Nothing may crash or leak;
// each conversion must agree with an independent reading of the same bytes.
//
// Input: a byte choosing the lookup type, a byte whose bit 0 makes the entry an integer (its value
// the next 8 bytes, little-endian); the rest is the content, and split at '\n' the key texts.
// libFuzzer options: -max_len=4096

#include <cerrno>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "query/execution/lookup_values.h"

namespace {

using mvl::query::timestamped_column;
using ct = mvl::kernel::column_type;

void check(bool ok, const char* what) {
    if (!ok) {
        std::fprintf(stderr, "lookup conversion: %s\n", what);
        std::abort();
    }
}

// The unsigned decimal the content begins with, as text without leading zeros ("" for none).
std::string leading_digits(std::string_view content) {
    std::size_t i = 0;
    while (i < content.size() && content[i] >= '0' && content[i] <= '9') ++i;
    std::string digits(content.substr(0, i));
    const std::size_t first = digits.find_first_not_of('0');
    if (first == std::string::npos) return digits.empty() ? digits : "0";
    return digits.substr(first);
}

void check_int64(std::string_view content) {
    const auto parsed = mvl::query::parse_lookup_int64(content);
    const std::string digits = leading_digits(content);
    const bool fits =
        !digits.empty() && (digits.size() < 19 || (digits.size() == 19 && digits <= "9223372036854775807"));
    check(parsed.has_value() == fits, "int64 accepted what it should not, or the reverse");
    if (parsed) check(std::to_string(*parsed) == digits, "int64 value differs from its digits");
}

void check_double(std::string_view content) {
    const auto parsed = mvl::query::parse_lookup_double(content);
    // strtod reads more forms (hexadecimal, leading spaces): compare only where both must agree.
    if (content.empty()) return check(!parsed, "double from nothing");
    const char c = content[0];
    const bool plain_start = (c >= '0' && c <= '9') || c == '.' || c == '-' || c == '+';
    if (!plain_start || content.find("0x") != std::string_view::npos ||
        content.find("0X") != std::string_view::npos)
        return;
    const std::string copy(content);
    char* end = nullptr;
    errno = 0;
    const double reference = std::strtod(copy.c_str(), &end);
    const bool range = errno == ERANGE;
    if (parsed) {
        check(end != copy.c_str(), "double read where strtod read nothing");
        check((std::isnan(*parsed) && std::isnan(reference)) || *parsed == reference,
              "double differs from strtod");
    } else {
        check(end == copy.c_str() || range ||
                  (copy.size() > 1 && copy[0] == '+' && (copy[1] == '-' || copy[1] == '+')),
              "double refused what strtod reads");
    }
}

void check_keys(std::string_view text) {
    auto keys = std::make_shared<timestamped_column>(0, 5);
    std::size_t begin = 0;
    for (std::size_t i = 0; i <= text.size(); ++i) {
        if (i != text.size() && text[i] != '\n') continue;
        const std::string_view part = text.substr(begin, i - begin);
        keys->append(mvl::timespec{static_cast<std::int64_t>(begin), 0},
                     part.empty() ? mvl::shared_buffer{} : mvl::make_shared_buffer(part.data(), part.size()));
        begin = i + 1;
    }
    const mvl::query::lookup_key_set set = mvl::query::collect_lookup_keys(*keys);
    check(set.rows.size() == keys->size(), "a key row was lost");
    const std::set<std::string> distinct(set.keys.begin(), set.keys.end());
    check(distinct.size() == set.keys.size(), "a key is read twice");
    for (const std::string& k : set.keys)
        check(!k.empty() && !k.starts_with("..") && k.find('\0') == std::string::npos && k.size() <= 1024,
              "a key no alias can be is read");
    for (const std::int32_t row : set.rows)
        check(row >= -1 && row < static_cast<std::int32_t>(set.keys.size()), "a row points past the keys");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    static constexpr ct types[] = {ct::double_,   ct::blob,   ct::int64,
                                   ct::timestamp, ct::string, ct::uninitialized};
    const ct type = types[data[0] % 6];
    const bool integer = (data[1] & 1) != 0;
    std::int64_t value = 0;
    std::size_t at = 2;
    if (integer) {
        if (size < 10) return 0;
        std::uint64_t v = 0;
        for (int i = 0; i < 8; ++i) v |= std::uint64_t{data[2 + i]} << (8 * i);
        value = static_cast<std::int64_t>(v);
        at = 10;
    }
    const std::string content(reinterpret_cast<const char*>(data + at), size - at);

    check_int64(content);
    check_double(content);
    check_keys(content);

    // Two rows reading the same entry: one conversion, at most one message of each kind.
    mvl::client::batch_operation op{};
    op.type = mvl::client::batch_types::get_entry;
    op.alias = "fuzzed";
    op.error = MVL_SUCCESS;
    op.get_entry.kind = integer ? 1 : 0;
    op.get_entry.value = value;
    if (!integer) {
        op.get_entry.result = content.data();
        op.get_entry.result_size = content.size();
    }
    timestamped_column keys(0, 2);
    keys.append(mvl::timespec{2, 0}, std::int64_t{1});
    keys.append(mvl::timespec{1, 0}, std::int64_t{1});
    const std::int32_t rows[] = {0, 0};
    mvl::query::message_list messages;
    timestamped_column values;
    mvl::query::fill_lookup_column(messages, values, type, keys, rows, std::span(&op, 1));
    check(values.size() == 2, "a row was lost");
    check(messages.size() <= 1, "one entry reported twice");
    for (const std::string& m : messages) check(m.size() < 400, "a message quotes too much");
    const mvl_query_cell_t first = values.cell_at(0);
    const mvl_query_cell_t second = values.cell_at(1);
    check(first.type == second.type, "one entry converted two ways");
    if (type == ct::timestamp && first.type == MVL_QUERY_CELL_TIMESTAMP)
        check(first.value.timestamp.tv_nsec >= 0 && first.value.timestamp.tv_nsec < 1'000'000'000,
              "a time point out of its range");
    if ((type == ct::string || type == ct::blob || type == ct::uninitialized) && !integer &&
        !content.empty()) {
        check(first.type != -1 && first.value.bytes.length == content.size() &&
                  std::memcmp(first.value.bytes.data, content.data(), content.size()) == 0,
              "bytes not kept as they are");
    }
    return 0;
}
