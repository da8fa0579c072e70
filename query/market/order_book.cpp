/*
 * Keeps the buy and sell orders of one market, loaded from a JSON snapshot and then changed by
 * single messages. Each side stores its orders in an array, and an id index and a price index
 * refer to them by slot, the position in that array. Removing an order only zeroes its id, so the
 * other slots stay valid. A snapshot replaces both sides and sets the book's sequence; messages
 * not above that number are refused, and applying one does not raise it. The best prices,
 * mid-market and spread are worked out from the price index on request.
 */
#include "query/market/order_book.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <limits>
#include <nlohmann/json.hpp>

#include "query/market/market_text.h"
#include "query/tree/constant_folding.h"

namespace mvl::finance {

namespace {

constexpr double nan_value = std::numeric_limits<double>::quiet_NaN();

// Level walks, price changes and the top-of-book comparison all use this one test, so they agree
// on which prices count as the same.
bool same_level(double a, double b) noexcept {
    return query::almost_equal(a, b);
}

// A numeric "sequence" as an unsigned count: integers unchanged, a floating number converted
// (saturating, NaN and negatives to 0, so that no out-of-range conversion is ever made).
std::uint64_t reply_sequence(const nlohmann::json& value) {
    if (value.is_number_float()) {
        const double d = value.get<double>();
        // Written as a negated >= so that NaN, for which each comparison is false, also ends here.
        if (!(d >= 0)) return 0;
        // The bound is 2^64 itself, because the largest 64-bit integer has no exact double. Any
        // smaller double converts without overflow.
        if (d >= 18446744073709551616.0) return std::numeric_limits<std::uint64_t>::max();
        return static_cast<std::uint64_t>(d);
    }
    if (value.is_number_unsigned()) return value.get<std::uint64_t>();
    if (value.is_number_integer()) return static_cast<std::uint64_t>(value.get<std::int64_t>());
    throw nlohmann::json::type_error::create(
        302, "type must be number, but is " + std::string(value.type_name()), &value);
}

// The reference points into the JSON value, so it is valid only while that value lives and is
// unchanged. For a value that is no string the get() call throws, so the null pointer is never
// dereferenced.
const std::string& string_member(const nlohmann::json& value) {
    const auto* text = value.get_ptr<const std::string*>();
    if (text == nullptr) {
        // Throws the library's type error 302 "type must be string, but is ...".
        static_cast<void>(value.get<std::string>());
    }
    return *text;
}

}  // namespace

std::size_t order_id_hash::operator()(const order_id& id) const noexcept {
    std::uint64_t a = 0;
    std::uint64_t b = 0;
    std::memcpy(&a, id.data(), 8);
    std::memcpy(&b, id.data() + 8, 8);
    // Exchange ids are random UUIDs; one multiply-xorshift round spreads the version nibbles.
    std::uint64_t h = a ^ (b * 0x9E3779B97F4A7C15ull);
    // A multiplication carries bits only upwards; the shifts bring the high bits back down, where
    // a hash table may pick its bucket.
    h ^= h >> 32;
    h *= 0xD6E8FEB86659FD93ull;
    h ^= h >> 32;
    return static_cast<std::size_t>(h);
}

// ---------------------------------------------------------------------------------------------
// One side

bool book_side::add_order(const order_id& id, std::uint64_t sequence, double price, double size) {
    // The zero id marks removed slots; an order under it could never be found again.
    if (id == order_id{} || ids.contains(id)) return false;
    // The new slot is the array's size before the push. Both indexes must get this same number,
    // since it is their only link to the order.
    const auto slot = static_cast<order_slot>(orders.size());
    orders.push_back({id, sequence, price, size});
    ids.emplace(id, slot);
    prices.emplace(price, slot);
    return true;
}

std::optional<order_slot> book_side::find_order(const order_id& id) const {
    const auto found = ids.find(id);
    if (found == ids.end()) return std::nullopt;
    return found->second;
}

// Orders at one price share a key, so the entry is found by its slot: with slots 2, 5 and 7 at
// price 100, erasing 5 steps over the entry of 2. Call it while the order still holds the price it
// was indexed under.
void book_side::erase_price_entry(order_slot slot) {
    const double price = orders[slot].price;
    for (auto it = prices.lower_bound(price); it != prices.end() && same_level(it->first, price); ++it) {
        if (it->second == slot) {
            prices.erase(it);
            return;
        }
    }
}

void book_side::modify_order(order_slot slot, std::uint64_t sequence, double price, double size) {
    book_order& order = orders[slot];
    // A price on the same level leaves both the stored price and the index key as they were, so
    // the two remain identical and the entry can be found later.
    if (!same_level(price, order.price)) {
        // Must come before the new price is stored, because the lookup starts from the order's
        // current price.
        erase_price_entry(slot);
        order.price = price;
        prices.emplace(price, slot);
    }
    order.sequence = sequence;
    order.size = size;
}

// Takes the result of find_order directly: no slot, a slot past the end and an order already
// removed all give false.
bool book_side::remove_order(std::optional<order_slot> slot) {
    if (!slot || *slot >= orders.size() || orders[*slot].removed()) return false;
    // The id is the key of this entry, so it has to be used before it is zeroed below.
    ids.erase(orders[*slot].id);
    erase_price_entry(*slot);
    orders[*slot].id = order_id{};
    return true;
}

// Slots are numbered from 0 again afterwards, so a slot kept from before must not be used.
void book_side::clear() {
    orders.clear();
    ids.clear();
    prices.clear();
}

void book_side::reserve(std::size_t capacity) {
    orders.reserve(capacity);
    ids.reserve(capacity);
}

// Takes over a whole array, where positions become the slots. Entries already marked removed keep
// their place but enter neither index.
void book_side::rebuild(std::vector<book_order> array) {
    orders = std::move(array);
    ids.clear();
    ids.reserve(orders.size());
    prices.clear();
    std::vector<std::pair<double, order_slot>> keyed;
    keyed.reserve(orders.size());
    for (order_slot slot = 0; slot < orders.size(); ++slot) {
        book_order& order = orders[slot];
        if (order.removed()) continue;
        // The first order with an id wins; a later one with the same id is turned into a removed
        // slot.
        if (!ids.emplace(order.id, slot).second) {
            order.id = order_id{};
            continue;
        }
        keyed.emplace_back(order.price, slot);
    }
    // Sorts by price, then by slot: prices 101, 100, 101 in slots 0, 1, 2 come out as slots 1, 0,
    // 2.
    std::sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) {
        if (price_order{}(a.first, b.first)) return true;
        if (price_order{}(b.first, a.first)) return false;
        return a.second < b.second;
    });
    // As the keys come in ascending order, the end is the right hint each time and no insertion
    // needs a search.
    for (const auto& [price, slot] : keyed) prices.emplace_hint(prices.end(), price, slot);
}

// The amount is the largest single size on the level, not the sum: sizes 1, 3 and 2 give 3. Each
// price is compared with the first one, so a chain of close prices cannot stretch the level. An
// empty side gives NaN for both values.
price_amount book_side::lowest_level() const {
    if (prices.empty()) return {nan_value, nan_value};
    auto it = prices.begin();
    const double price = it->first;
    double amount = orders[it->second].size;
    for (++it; it != prices.end() && same_level(it->first, price); ++it)
        amount = std::fmax(amount, orders[it->second].size);
    return {price, amount};
}

price_amount book_side::highest_level() const {
    if (prices.empty()) return {nan_value, nan_value};
    auto it = prices.rbegin();
    const double price = it->first;
    double amount = orders[it->second].size;
    for (++it; it != prices.rend() && same_level(it->first, price); ++it)
        amount = std::fmax(amount, orders[it->second].size);
    return {price, amount};
}

// ---------------------------------------------------------------------------------------------
// The book

order_book::order_book() {
    reserve(reserved_orders_per_side, reserved_orders_per_side);
}

void order_book::reserve(std::size_t bid_capacity, std::size_t ask_capacity) {
    bids.reserve(bid_capacity);
    asks.reserve(ask_capacity);
}

// With the sequence back at 0, any snapshot is accepted again, as is any message numbered 1 or
// more.
void order_book::clear() {
    sequence = 0;
    bids.clear();
    asks.clear();
    bid_history.entries.clear();
    ask_history.entries.clear();
}

double order_book::mid_market() const {
    if (bids.live_count() == 0 || asks.live_count() == 0) return nan_value;
    const double a = best_bid().price;
    const double b = best_ask().price;
    // Takes half the difference off the higher price, which avoids the overflow a sum of huge
    // prices could cause and also works when the bid is above the ask. Bid 100 and ask 101 give
    // 101 - 0.5 = 100.5.
    return a > b ? a - (a - b) * 0.5 : b - (b - a) * 0.5;
}

double order_book::spread() const {
    if (bids.live_count() == 0 || asks.live_count() == 0) return nan_value;
    const double a = best_bid().price;
    const double b = best_ask().price;
    // Not negative even for a crossed book: bid 102 and ask 100 give 2.
    return a > b ? a - b : b - a;
}

void order_book::record_top(const mvl::timespec& timestamp) {
    const auto record = [&timestamp](top_of_book_history& history, price_amount top) {
        // An empty side has a NaN price and adds nothing, so its history still ends with the last
        // top seen.
        if (std::isnan(top.price)) return;
        if (!history.entries.empty()) {
            const top_of_book& last = std::prev(history.entries.end())->second;
            // A new entry needs a change of price or amount, so repeated snapshots with the same
            // top do not lengthen the history.
            if (same_level(last.price, top.price) && same_level(last.amount, top.amount)) return;
        }
        history.add(timestamp, top_of_book{top.price, top.amount});
    };
    record(bid_history, best_bid());
    record(ask_history, best_ask());
}

// Lists live orders from the lowest price up on both sides, so the best bid comes last and the
// best ask first. Ties are settled by size and id, so the result does not depend on the order of
// arrival.
side_order_list order_book::side_orders(order_side side) const {
    const book_side& s = side_of(side);
    side_order_list out{s.side, {}};
    out.orders.reserve(s.prices.size());
    for (const auto& [price, slot] : s.prices) {
        const book_order& order = s.orders[slot];
        if (!order.removed()) out.orders.push_back({order.price, order.size, order.id});
    }
    // Exactly equal prices are the only ones neither lower than the other, so price, then size,
    // then id bytes is a strict ordering (NaN after every number, as in the price index).
    std::sort(out.orders.begin(), out.orders.end(), [](const side_order_entry& a, const side_order_entry& b) {
        const price_order lower;
        if (lower(a.price, b.price)) return true;
        if (lower(b.price, a.price)) return false;
        if (lower(a.size, b.size)) return true;
        if (lower(b.size, a.size)) return false;
        return a.id < b.id;
    });
    return out;
}

bool order_book::apply_book_message(const book_message& message) {
    if (message.sequence <= sequence) return false;
    book_side& side = side_of(message.side);
    switch (message.kind) {
        // These kinds leave the resting orders alone but still count as accepted.
        case book_message_kind::received:
        case book_message_kind::limit:
        case book_message_kind::market:
            return true;
        case book_message_kind::open:
            // An order of size 0 is not stored. The message is accepted even when add_order
            // refuses the id as a duplicate.
            if (message.size != 0) side.add_order(message.id, message.sequence, message.price, message.size);
            return true;
        case book_message_kind::done: {
            const auto slot = side.find_order(message.id);
            // An order changed by a later message is not touched by an older one; an equal
            // sequence still applies.
            if (!slot || side.orders[*slot].sequence > message.sequence) return false;
            // A cancel removes the order whatever size is left. With another reason and a size of
            // 0.4, the order stays at its price with size 0.4.
            if (message.size == 0 || message.reason == reason_canceled) {
                side.remove_order(slot);
            } else {
                side.modify_order(*slot, message.sequence, side.orders[*slot].price, message.size);
            }
            return true;
        }
        case book_message_kind::change: {
            // Checked before the lookup, so a change without a price is refused even when its size
            // of 0 would remove the order.
            if (std::isnan(message.price)) return false;
            const auto slot = side.find_order(message.id);
            if (!slot || side.orders[*slot].sequence > message.sequence) return false;
            if (message.size == 0) {
                side.remove_order(slot);
            } else {
                side.modify_order(*slot, message.sequence, message.price, message.size);
            }
            return true;
        }
        default:
            return false;
    }
}

// A null array is an empty side and succeeds. The first element that does not have three parts
// ends the load with false, while bad texts inside an element throw.
bool order_book::load_side(book_side& side, const nlohmann::json& array, std::uint64_t reply_sequence) {
    side.clear();
    side.reserve(array.size());
    if (array.is_null()) return true;
    const auto take = [&](const nlohmann::json& element) {
        // size() and not is_array(): an object of three members reaches operator[] and throws
        // the library's type error 305, as the reply's reader must.
        if (element.size() != 3) return false;
        const double price = parse_decimal(element[0]);
        const double size = parse_decimal(element[1]);
        const order_id id = parse_order_id(string_member(element[2]));
        // The result is ignored on purpose of the load: an id repeated in the reply keeps its
        // first order and does not make the reply fail.
        side.add_order(id, reply_sequence, price, size);
        return true;
    };
    // A lone string or number has size() 1, so take() refuses it.
    if (!array.is_array() && !array.is_object()) return take(array);
    for (const auto& element : array) {
        if (!take(element)) return false;
    }
    return true;
}

bool order_book::apply_snapshot(const mvl::timespec& timestamp, const nlohmann::json& reply) {
    const std::uint64_t reply_seq = reply_sequence(reply.at("sequence"));
    // Tested before either side is cleared, so an older reply leaves the book untouched. A reply
    // with the same sequence is loaded again.
    if (reply_seq < sequence) return false;
    if (!load_side(bids, reply.at("bids"), reply_seq)) return false;
    if (!load_side(asks, reply.at("asks"), reply_seq)) return false;
    record_top(timestamp);
    // Set only once both sides are loaded, so after a failed load a reply with the same sequence
    // is still accepted.
    sequence = reply_seq;
    return true;
}

}  // namespace mvl::finance
