// lookup(key [, TYPE]): every distinct key of a key column read as an entry alias in one batch,
// and each key row's entry converted to the requested type in a value column.
//
// - Keys: int64 and count rows as decimal text, doubles as their shortest round-trip text ("1"
//   for 1.0, "nan"), time points as "{seconds}.{nanoseconds}" (10 s and 5 ns read alias
//   "10.5"), byte strings as their bytes. An empty key reads nothing and its row is null. A key
//   no alias can be (beginning with "..", holding a NUL, longer than 1024 bytes) reads nothing
//   either: null row, and the first such key of a call adds "Invalid lookup key: '{}'". The
//   NUL check matters: the batch reads aliases up to their first NUL, so "a\0b" would read "a".
// - Each distinct key is one kind-14 read, all of them in one batch grouped by owning node. A
//   batch that cannot be prepared or sent returns its status; the value column is then untouched.
// - Entry outcomes: "entry not found" nulls the row silently; any other failure nulls it and the
//   first one of a call adds "Lookup of '{}' failed: {}" (the key, the status' sentence).
// - Conversions by value type (an integer entry / an entry read as bytes): DOUBLE the integer /
//   the real number the content begins with (sign, digits, fraction, exponent, nan, inf); INT64
//   the integer / the unsigned decimal the content begins with (a sign or overflow fails);
//   TIMESTAMP always fails / the time point the content begins with; BLOB and STRING the decimal
//   text / the bytes. A failure nulls the row; the first one of a call adds "Invalid lookup
//   conversion: {} as {}" (an integer) or "...: '{}' as {}" (a content: at most 64 bytes of it,
//   bytes outside 0x20..0x7E escaped).
// - The value column gets origin 2 and the type of the lookup (STRING without one), one row per
//   key row at the key row's time, stably sorted by time.
// - The contents the batch hands out are released on every path, a throw included.
// Runs on the query's thread; the batch's replies land on the event loop while it waits.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "client/api.h"
#include "client/api/handle.h"
#include "client/network/transaction_token.h"
#include "client/requests/batch_operation.h"
#include "query/planner/timestamped_column.h"
#include "query/runner/query_context.h"
#include "query/tree/operator_tags.h"
#include "runtime/time/time_point.h"

namespace mvl::query {

inline constexpr std::int32_t no_lookup_key = -1;
inline constexpr std::int32_t lookup_value_origin = 2;
inline constexpr std::size_t quoted_content_limit = 64;

struct lookup_key_set {
    // Per key row: the index of its key among `keys`, or no_lookup_key.
    std::vector<std::int32_t> rows;
    // Distinct keys in order of first appearance.
    std::vector<std::string> keys;
    // The first key no alias can be, for the message; rows holding such keys have no key.
    std::optional<std::string> refused;
};

// A key from data that no alias can be: the batch would refuse it, or read another entry.
bool unusable_lookup_alias(std::string_view key) noexcept;

// Gives the batch's contents back to the handle however the call ends.
class tracked_contents {
public:
    tracked_contents(api::handle& h, std::span<client::batch_operation> ops) : h_(h), ops_(ops) {}
    tracked_contents(const tracked_contents&) = delete;
    tracked_contents& operator=(const tracked_contents&) = delete;
    ~tracked_contents();

private:
    api::handle& h_;
    std::span<client::batch_operation> ops_;
};

// The text of a time point key.
std::string format_timespec_key(const mvl::timespec& t);

lookup_key_set collect_lookup_keys(const timestamped_column& keys);

// One kind-14 read per key, aliases pointing into `set`, statuses "uninitialized".
std::vector<client::batch_operation> make_lookup_get_operations(const lookup_key_set& set);

// Sends the reads in one batch on `token`: 0, or the status of a batch that could not be
// prepared or sent. Per-read outcomes are in the operations.
mvl_error_t fetch_lookup_entries(api::handle& h, const client::transaction_token& token,
                                 std::span<client::batch_operation> ops);

// The value column's type for a lookup type.
std::int32_t lookup_value_type(kernel::column_type type) noexcept;
// The name a conversion message gives a lookup type.
std::string_view lookup_type_name(kernel::column_type type) noexcept;

// The conversions of entry contents, each reading a prefix of the content.
std::optional<double> parse_lookup_double(std::string_view content) noexcept;
std::optional<std::int64_t> parse_lookup_int64(std::string_view content) noexcept;

// Content quoted in a message: its first 64 bytes, escaped, "..." when cut.
std::string quoted_lookup_content(std::string_view content);

// Converts every key row with its operation's outcome into `values` (see above).
void fill_lookup_column(message_list& messages, timestamped_column& values, kernel::column_type type,
                        const timestamped_column& keys, std::span<const std::int32_t> rows,
                        std::span<const client::batch_operation> ops);

mvl_error_t fetch_lookup_values(statement_environment& environment, const lookup& op, api::handle& h,
                                const client::transaction_token& token, const timestamped_column& keys,
                                timestamped_column& values);

}  // namespace mvl::query
