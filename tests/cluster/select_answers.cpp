#include "tests/cluster/select_answers.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <limits>
#include <map>
#include <mutex>
#include <string>
#include <variant>

#include "runtime/log/log.h"

namespace mvl::testing {

namespace {

void put_u8(std::vector<std::uint8_t>& out, std::uint8_t v) {
    out.push_back(v);
}

void put_le(std::vector<std::uint8_t>& out, std::uint64_t v, int width = 8) {
    for (int i = 0; i < width; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

void put_varint(std::vector<std::uint8_t>& out, std::uint64_t v) {
    while (v >= 0x80) {
        out.push_back(static_cast<std::uint8_t>(v | 0x80));
        v >>= 7;
    }
    out.push_back(static_cast<std::uint8_t>(v));
}

void put_double(std::vector<std::uint8_t>& out, double d) {
    std::uint64_t bits = 0;
    std::memcpy(&bits, &d, 8);
    put_le(out, bits);
}

void put_time(std::vector<std::uint8_t>& out, const mvl::timespec& t) {
    put_le(out, static_cast<std::uint64_t>(t.seconds));
    put_le(out, static_cast<std::uint64_t>(t.nanoseconds));
}

// A point state (4 double, 5 int64): its time, the count of rows it stands for, the value.
void put_point(std::vector<std::uint8_t>& out, const stored_row& r, std::uint64_t count) {
    const bool real = std::holds_alternative<double>(r.value);
    put_u8(out, real ? 4 : 5);
    put_time(out, r.time);
    put_le(out, count);
    if (real)
        put_double(out, std::get<double>(r.value));
    else
        put_le(out, static_cast<std::uint64_t>(std::get<std::int64_t>(r.value)));
}

// First and last of text or time rows (string, blob and symbol columns, timestamp columns): a
// byte-string point (3, as nodes answer every byte column: its time, the row count, a present
// marker and the text) or a timestamp point (6: its time, the row count, the value). False,
// writing nothing, unless the rows are non-empty and all texts or all time points.
bool put_text_point_state(std::vector<std::uint8_t>& out, bool first, const std::vector<stored_row>& rows) {
    const auto all_hold = [&](auto tag) {
        return std::all_of(rows.begin(), rows.end(), [](const stored_row& r) {
            return std::holds_alternative<decltype(tag)>(r.value);
        });
    };
    const bool texts = all_hold(std::string{});
    if (rows.empty() || (!texts && !all_hold(mvl::timespec{}))) return false;
    const stored_row& r = first ? rows.front() : rows.back();
    put_u8(out, texts ? 3 : 6);
    put_time(out, r.time);
    put_le(out, rows.size());
    if (texts) {
        const std::string& text = std::get<std::string>(r.value);
        put_u8(out, 0x80);  // present
        put_varint(out, text.size());
        out.insert(out.end(), text.begin(), text.end());
    } else {
        put_time(out, std::get<mvl::timespec>(r.value));
    }
    return true;
}

// The earliest or latest time point value of time rows: a timestamp point (6) of the row holding
// it, standing for every row. False, writing nothing, unless the rows are non-empty time points.
bool put_time_extreme_state(std::vector<std::uint8_t>& out, bool least, const std::vector<stored_row>& rows) {
    const bool times = !rows.empty() && std::all_of(rows.begin(), rows.end(), [](const stored_row& r) {
        return std::holds_alternative<mvl::timespec>(r.value);
    });
    if (!times) return false;
    const auto value = [](const stored_row& r) { return std::get<mvl::timespec>(r.value); };
    const auto best =
        least ? std::min_element(rows.begin(), rows.end(),
                                 [&](const auto& a, const auto& b) { return value(a) < value(b); })
              : std::max_element(rows.begin(), rows.end(),
                                 [&](const auto& a, const auto& b) { return value(a) < value(b); });
    put_u8(out, 6);
    put_time(out, best->time);
    put_le(out, rows.size());
    put_time(out, value(*best));
    return true;
}

bool numeric(const row_value& v) {
    return std::holds_alternative<double>(v) || std::holds_alternative<std::int64_t>(v);
}

double as_double(const row_value& v) {
    return std::holds_alternative<double>(v) ? std::get<double>(v)
                                             : static_cast<double>(std::get<std::int64_t>(v));
}

bool null_value(const row_value& v) {
    if (const auto* i = std::get_if<std::int64_t>(&v)) return *i == std::numeric_limits<std::int64_t>::min();
    if (const auto* d = std::get_if<double>(&v)) return std::isnan(*d);
    if (const auto* s = std::get_if<std::string>(&v)) return s->empty();
    return std::get<mvl::timespec>(v).is_null();
}

bool less_value(const row_value& a, const row_value& b) {
    return as_double(a) < as_double(b);
}

}  // namespace

namespace {

std::mutex faults_mutex;
std::map<const node*, select_answer_faults> faults_by_node;

}  // namespace

select_answer_faults& select_answer_faults_of(const node& n) {
    const std::lock_guard lock(faults_mutex);
    return faults_by_node[&n];
}

void reset_select_answer_faults(const node& n) {
    const std::lock_guard lock(faults_mutex);
    faults_by_node[&n] = {};
}

bool put_aggregation_state(std::vector<std::uint8_t>& out, std::uint8_t kind,
                           const std::vector<stored_row>& stored) {
    // The arithmetic mean travels as the sum's state; the client divides by its count.
    constexpr std::uint8_t first = 0, last = 1, min = 2, max = 3, mean = 4, count = 8, sum = 9, none = 21;
    if (kind == none) {
        put_u8(out, 0);
        return true;
    }
    // A null marker holds no value: no aggregation counts it, adds it or picks it.
    std::vector<stored_row> rows;
    rows.reserve(stored.size());
    std::copy_if(stored.begin(), stored.end(), std::back_inserter(rows),
                 [](const stored_row& r) { return !null_value(r.value); });
    if (kind == count) {
        put_u8(out, 1);
        put_varint(out, rows.size());
        return true;
    }
    if (kind != first && kind != last && kind != min && kind != max && kind != sum && kind != mean)
        return false;
    if ((kind == first || kind == last) && put_text_point_state(out, kind == first, rows)) return true;
    if ((kind == min || kind == max) && put_time_extreme_state(out, kind == min, rows)) return true;
    if (!std::all_of(rows.begin(), rows.end(), [](const stored_row& r) { return numeric(r.value); }))
        return false;
    if (rows.empty()) {
        put_u8(out, 0);
        return true;
    }
    switch (kind) {
        case first:
            put_point(out, rows.front(), 1);
            break;
        case last:
            put_point(out, rows.back(), 1);
            break;
        case min:
        case max: {
            const auto best =
                kind == min ? std::min_element(
                                  rows.begin(), rows.end(),
                                  [](const auto& a, const auto& b) { return less_value(a.value, b.value); })
                            : std::max_element(rows.begin(), rows.end(), [](const auto& a, const auto& b) {
                                  return less_value(a.value, b.value);
                              });
            put_point(out, *best, rows.size());
            break;
        }
        default: {
            if (std::holds_alternative<double>(rows.front().value)) {
                double total = 0;
                for (const stored_row& r : rows) total += as_double(r.value);
                put_u8(out, 10);
                put_varint(out, rows.size());
                put_double(out, total);
            } else {
                std::uint64_t total = 0;
                double real = 0;
                for (const stored_row& r : rows) {
                    total += static_cast<std::uint64_t>(std::get<std::int64_t>(r.value));
                    real += as_double(r.value);
                }
                put_u8(out, 11);
                put_varint(out, rows.size());
                put_double(out, real);
                put_le(out, total);
            }
        }
    }
    return true;
}

void log_unanswered_aggregation(std::uint16_t message_id, std::uint8_t code, std::uint64_t column) {
    log::log(log::level::warning,
             "stand-in: request {} asks for aggregation code {} of column {}, not implemented", message_id,
             code, column);
}

std::vector<std::uint8_t> group_key_bytes(const mvl::timespec& begin, const mvl::timespec& end) {
    return group_key_bytes(truncate_piece{begin, end}, {});
}

namespace {

void put_key_item(std::vector<std::uint8_t>& item, const row_value& value) {
    if (const auto* i = std::get_if<std::int64_t>(&value)) {
        put_u8(item, 2);
        put_le(item, static_cast<std::uint64_t>(*i));
    } else if (const auto* d = std::get_if<double>(&value)) {
        put_u8(item, 3);
        put_double(item, *d);
    } else if (const auto* s = std::get_if<std::string>(&value)) {
        put_u8(item, 4);
        put_le(item, s->size(), 4);
        item.insert(item.end(), s->begin(), s->end());
    } else {
        put_u8(item, 5);
        put_time(item, std::get<mvl::timespec>(value));
    }
}

}  // namespace

std::vector<std::uint8_t> group_key_bytes(const std::vector<row_value>& values) {
    return group_key_bytes(std::nullopt, values);
}

std::vector<std::uint8_t> group_key_bytes(const std::optional<truncate_piece>& bucket,
                                          const std::vector<row_value>& values) {
    std::vector<std::uint8_t> items;
    if (bucket) {
        put_u8(items, 1);
        put_time(items, bucket->begin);
        put_time(items, bucket->end);
    }
    for (const row_value& v : values) put_key_item(items, v);
    std::vector<std::uint8_t> key;
    put_le(key, 4 + 1 + items.size(), 4);
    put_u8(key, static_cast<std::uint8_t>(values.size() + (bucket ? 1 : 0)));
    key.insert(key.end(), items.begin(), items.end());
    return key;
}

}  // namespace mvl::testing
