// mvl::finance::order_book: the level-3 book of one product, every live order by id on a bid side
// (BUY) and an ask side (SELL), each side ordered by price, with a top-of-book history per side.
//
// - A side's order array only grows: a removed order keeps its slot with an all-zero id. The id
//   index holds exactly the live orders; the price index holds one (price, slot) entry per live
//   order under a key equal to the order's price, equal keys in insertion order.
// - Prices are one level when mvl::query::almost_equal holds. The price index orders keys by `<`
//   with NaN after every number, so that a NaN price (a field that did not parse) keeps the index
//   a valid ordering instead of corrupting it.
// - The book's own sequence changes only through apply_snapshot() and deserialize(); messages are
//   filtered against it and never move it.
// - Filled from the exchange's REST level-3 reply (apply_snapshot), from stored order messages
//   (apply_message, order_book_messages.cpp) and from snapshot bytes (deserialize,
//   book_snapshot_bytes.cpp). No input or output here.
// Not synchronised: the owner serialises access.
#pragma once

#include <tsl/robin_map.h>

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <map>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "query/shaping/query_result.h"
#include "query/tree/order_book_kinds.h"
#include "runtime/memory/buffer.h"
#include "runtime/serialization/primitives.h"
#include "runtime/time/time_point.h"

namespace mvl::finance {

// The 16 bytes of the exchange's UUID; all zero marks a removed order.
using order_id = std::array<std::uint8_t, 16>;
// The index of an order in its side's order array.
using order_slot = std::uint32_t;

inline constexpr order_side no_side = order_side{0};
inline constexpr std::size_t reserved_orders_per_side = 200000;

struct book_order {
    order_id id{};
    std::uint64_t sequence = 0;
    double price = 0;
    double size = 0;

    bool removed() const noexcept { return id == order_id{}; }
    friend bool operator==(const book_order&, const book_order&) = default;
};

struct order_id_hash {
    std::size_t operator()(const order_id& id) const noexcept;
};

// `<` on numbers, every NaN after every number and equivalent to every other NaN.
struct price_order {
    bool operator()(double a, double b) const noexcept { return a < b || (std::isnan(b) && !std::isnan(a)); }
};

// A price and the amount at it; both NaN for an empty side.
struct price_amount {
    double price = 0;
    double amount = 0;
};

struct book_side {
    order_side side = no_side;
    std::vector<book_order> orders;
    tsl::robin_map<order_id, order_slot, order_id_hash> ids;
    std::multimap<double, order_slot, price_order> prices;

    explicit book_side(order_side s) : side(s) {}

    // False, and nothing changes, when the id is already live.
    bool add_order(const order_id& id, std::uint64_t sequence, double price, double size);
    std::optional<order_slot> find_order(const order_id& id) const;
    // Moves the price-index entry only when the new price is another level; on the same level
    // the stored price stays. Sequence and size are always replaced.
    void modify_order(order_slot slot, std::uint64_t sequence, double price, double size);
    // False for none.
    bool remove_order(std::optional<order_slot> slot);
    void clear();
    void reserve(std::size_t capacity);
    // Takes `array` as the order array and rebuilds both indexes from it. A zero id, or an id
    // already taken by an earlier slot, leaves its slot removed (the first slot wins).
    void rebuild(std::vector<book_order> array);
    std::size_t live_count() const noexcept { return ids.size(); }

    // The lowest (asks) or highest (bids) level: its price and the largest single size on it.
    price_amount lowest_level() const;
    price_amount highest_level() const;

private:
    void erase_price_entry(order_slot slot);
};

struct top_of_book {
    double price = 0;
    double amount = 0;
    friend bool operator==(const top_of_book&, const top_of_book&) = default;
};

struct top_of_book_history {
    order_side side = no_side;
    // Equal timestamps keep their insertion order.
    std::multimap<mvl::timespec, top_of_book> entries;

    explicit top_of_book_history(order_side s) : side(s) {}

    // After every entry of an equal timestamp; in constant time when the timestamp is not before
    // the last one, as a replay in time order gives them.
    void add(const mvl::timespec& when, const top_of_book& top) {
        if (entries.empty() || !(when < std::prev(entries.end())->first)) {
            entries.emplace_hint(entries.end(), when, top);
        } else {
            entries.emplace(when, top);
        }
    }
};

enum class book_message_kind : std::uint8_t {
    received = 0,
    open = 1,
    done = 2,
    match = 3,
    change = 4,
    activate = 5,
    stop = 6,
    limit = 7,
    market = 8,
    unknown = 255,
};

// The reason of a "done": 0 filled, 1 canceled, -1 none or unknown.
inline constexpr std::int8_t reason_filled = 0;
inline constexpr std::int8_t reason_canceled = 1;
inline constexpr std::int8_t reason_none = -1;

struct book_message {
    mvl::timespec timestamp{};
    book_message_kind kind = book_message_kind::unknown;
    std::int8_t reason = reason_none;
    order_id id{};
    std::uint64_t sequence = 0;
    order_side side = no_side;
    double price = 0;
    double size = 0;
    double funds = 0;
};

// The kind of an exchange "type" text (exact, case-sensitive); unknown for any other text.
book_message_kind message_kind_of(std::string_view type) noexcept;

// A column name to its index in the rows; the first occurrence of a name wins.
using message_columns = std::unordered_map<std::string, std::size_t>;
message_columns make_message_columns(const std::vector<std::string>& column_names);

// One side's live orders as (price, size, id), ordered by price level, then size, then id bytes.
struct side_order_entry {
    double price = 0;
    double size = 0;
    order_id id{};
};
struct side_order_list {
    order_side side = no_side;
    std::vector<side_order_entry> orders;
};

class order_book {
public:
    std::uint64_t sequence = 0;
    book_side bids{order_side::buy};
    top_of_book_history bid_history{order_side::buy};
    book_side asks{order_side::sell};
    top_of_book_history ask_history{order_side::sell};

    order_book();

    // A REST level-3 reply ("sequence", "bids", "asks"). False when it is older than the book,
    // or when a side holds an element that is not three values (that side and the bids before
    // it stay loaded). JSON access errors and bad order ids throw and leave the book as far as
    // it got.
    bool apply_snapshot(const mvl::timespec& timestamp, const nlohmann::json& reply);
    // Clears the side and loads the elements of `array` with the reply's sequence.
    bool load_side(book_side& side, const nlohmann::json& array, std::uint64_t reply_sequence);

    // Decodes rows [first, last) of an orders result and applies each; the count applied. Every
    // name of message_columns_needed must be in `columns`. A malformed order id throws.
    std::size_t apply_message(const message_columns& columns, query::result_rows::const_iterator first,
                              query::result_rows::const_iterator last);
    bool apply_book_message(const book_message& message);

    price_amount best_bid() const { return bids.highest_level(); }
    price_amount best_ask() const { return asks.lowest_level(); }
    double mid_market() const;
    double spread() const;
    // Appends each side's top to its history when it differs from the history's last entry.
    void record_top(const mvl::timespec& timestamp);
    side_order_list side_orders(order_side side) const;
    // (live asks, live bids).
    std::pair<std::size_t, std::size_t> order_counts() const noexcept {
        return {asks.live_count(), bids.live_count()};
    }
    void reserve(std::size_t bid_capacity, std::size_t ask_capacity);

    book_side& side_of(order_side side) noexcept { return side == order_side::buy ? bids : asks; }
    const book_side& side_of(order_side side) const noexcept { return side == order_side::buy ? bids : asks; }

    // The snapshot bytes (book_snapshot_bytes.cpp): the sequence varint, the bid and ask side
    // blocks, the bid and ask histories. serialize() writes them into one buffer sized once and
    // hands the consumer that range; its error code is the result.
    template <class Consumer>
    serialization::error_code serialize(Consumer&& consumer) const {
        buffer bytes;
        const std::size_t length = write_snapshot(bytes);
        return consumer(std::span<const std::uint8_t>(bytes.data(), length));
    }
    std::size_t write_snapshot(buffer& bytes) const;
    // Serialization errors 1 (bad magic), 2 (cut short, or a count the bytes cannot hold) and 4
    // (another version). On success the sequence and both sides are replaced and the history
    // entries added; on failure the book is left empty, never partly loaded.
    serialization::error_code deserialize(std::span<const std::uint8_t> bytes);
    // Back to a fresh book (sequence 0, every container empty).
    void clear();
};

// The columns apply_message() reads.
inline constexpr std::array<std::string_view, 9> message_columns_needed{
    "$timestamp", "$table", "type", "reason", "order_id", "sequence", "price", "funds", "size"};

}  // namespace mvl::finance
