/*
 * Builds the byte form of group keys and keeps the per-node fault settings. The group_key_bytes
 * overloads for an interval or for values alone forward to the one taking both, which writes the
 * items first and then puts the length and the count in front of them. The fault settings sit in a
 * map keyed by node address behind a mutex.
 */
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

// Low byte first, whatever the host's order: 300 with width 4 gives 44, 1, 0, 0. Bits above the
// width are dropped.
void put_le(std::vector<std::uint8_t>& out, std::uint64_t v, int width = 8) {
    for (int i = 0; i < width; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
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

}  // namespace

namespace {

std::mutex faults_mutex;
std::map<const node*, select_answer_faults> faults_by_node;

}  // namespace

select_answer_faults& select_answer_faults_of(const node& n) {
    // The first lookup of a node creates an entry without faults. The lock covers the lookup, not
    // later use of the reference, which std::map keeps valid while other nodes are added.
    const std::lock_guard lock(faults_mutex);
    return faults_by_node[&n];
}

void reset_select_answer_faults(const node& n) {
    const std::lock_guard lock(faults_mutex);
    // Assigns in place instead of erasing, so references handed out earlier stay valid.
    faults_by_node[&n] = {};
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

// A leading tag byte says which value follows: 0 for null, with no payload, 2 for int64, 3 for
// double, 4 for text, 5 for time. Tag 1 is the bucket interval, written by the caller.
void put_key_item(std::vector<std::uint8_t>& item, const key_cell& cell) {
    if (!cell) {
        put_u8(item, 0);
        return;
    }
    const row_value& value = *cell;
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

std::vector<std::uint8_t> group_key_bytes(const std::vector<key_cell>& values) {
    return group_key_bytes(std::nullopt, values);
}

std::vector<std::uint8_t> group_key_bytes(const std::optional<truncate_piece>& bucket,
                                          const std::vector<key_cell>& values) {
    std::vector<std::uint8_t> items;
    if (bucket) {
        put_u8(items, 1);
        put_time(items, bucket->begin);
        put_time(items, bucket->end);
    }
    for (const key_cell& v : values) put_key_item(items, v);
    std::vector<std::uint8_t> key;
    // The length counts its own four bytes and the count byte: a single int64 item takes 9 bytes,
    // so the key announces 14 and is 14 bytes long.
    put_le(key, 4 + 1 + items.size(), 4);
    put_u8(key, static_cast<std::uint8_t>(values.size() + (bucket ? 1 : 0)));
    key.insert(key.end(), items.begin(), items.end());
    return key;
}

}  // namespace mvl::testing
