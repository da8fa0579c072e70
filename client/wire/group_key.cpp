/*
 * Turns received group keys into stored keys, and stored keys back into values, one-point states,
 * intervals and hashes. A received key enters through validate_and_copy_group_key(), which walks
 * its items with skip_key_item(), copies the bytes into the arena and rewrites the times inside
 * that copy. The decoders walk the items again with a cursor and a count of bytes left, moved
 * together, and stop at an item that does not fit. Hashing and equality do no walk: they go by the
 * size field and the raw bytes, so they depend on times having been normalised when the key was
 * stored.
 */
#include "client/wire/group_key.h"

#include <xxhash.h>

#include <bit>
#include <cstring>

namespace mvl::query {

namespace key_fields {

namespace {
// The destination must have room for `width` bytes. memcpy is needed because payloads follow a
// one-byte tag and strings of any length, so a field can start at an unaligned address.
bool read_fixed(const std::uint8_t*& cursor, std::uint32_t& left, void* value, std::uint32_t width) noexcept {
    if (left < width) return false;
    std::memcpy(value, cursor, width);
    cursor += width;
    left -= width;
    return true;
}
}  // namespace

bool read_u32(const std::uint8_t*& cursor, std::uint32_t& left, std::uint32_t& value) noexcept {
    if (left < 4) return false;
    value = serialization::load_u32(cursor);
    cursor += 4;
    left -= 4;
    return true;
}

bool read_8(const std::uint8_t*& cursor, std::uint32_t& left, void* value) noexcept {
    return read_fixed(cursor, left, value, 8);
}
bool read_16(const std::uint8_t*& cursor, std::uint32_t& left, void* value) noexcept {
    return read_fixed(cursor, left, value, 16);
}
bool read_32(const std::uint8_t*& cursor, std::uint32_t& left, void* value) noexcept {
    return read_fixed(cursor, left, value, 32);
}

bool read_bytes(const std::uint8_t*& cursor, std::uint32_t& left, const std::uint8_t*& bytes,
                std::uint32_t& length) noexcept {
    // Works on copies of the cursor and the count, so a length that fits followed by too few bytes
    // leaves the caller's position where it was, before the length.
    const std::uint8_t* c = cursor;
    std::uint32_t l = left;
    std::uint32_t n = 0;
    // read_u32() has already taken the 4 length bytes off `l`, so `n` is compared with what
    // follows them: with 10 bytes left, a length of 6 passes and leaves 0, while 7 fails.
    if (!read_u32(c, l, n) || n > l) return false;
    bytes = c;
    length = n;
    cursor = c + n;
    left = l - n;
    return true;
}

}  // namespace key_fields

namespace {

// Host order is little-endian on every target we build for; the fixed readers copy raw bytes.
static_assert(std::endian::native == std::endian::little);

// The key must not be null and must have 4 readable bytes; callers check for null first.
std::uint32_t stored_size(group_key key) noexcept {
    std::uint32_t size = 0;
    std::memcpy(&size, key, 4);
    return size;
}

// The items of a stored key: everything after the header.
struct items_view {
    const std::uint8_t* cursor;
    std::uint32_t left;
    std::uint8_t count;
};

// A stored key always holds its header; a shorter size field (not a key we stored) gives no items.
items_view items_of(group_key key) noexcept {
    const std::uint32_t size = stored_size(key);
    // Without this test the subtraction below would wrap around: a size of 3 would give
    // 4,294,967,294 bytes left.
    if (size < group_key_header_size) return {key, 0, 0};
    return {key + group_key_header_size, size - group_key_header_size, key[4]};
}

// A time pair in place as the same instant with nanoseconds from 0 to 999,999,999; the null time
// stays.
void normalise_time_at(std::uint8_t* at) noexcept {
    mvl::timespec t;
    std::memcpy(&t.seconds, at, 8);
    std::memcpy(&t.nanoseconds, at + 8, 8);
    // Must come before the normalisation, which works on ordinary times; the null time is a marker
    // and has to keep its exact bytes to be recognised later.
    if (t.is_null()) return;
    t = mvl::timespec::normalized(t);
    // Written over the same 16 bytes, so the item's length and the key's size field stay valid.
    std::memcpy(at, &t.seconds, 8);
    std::memcpy(at + 8, &t.nanoseconds, 8);
}

// A sender may split a time before 1970 truncating toward zero ({0, -999,999,750} for {-1, 250}).
// Keys compare as bytes, so every time of a received key's items (already walked) is written back
// in its one encoding.
void normalise_item_times(std::uint8_t* items, std::uint32_t left, std::uint8_t count) noexcept {
    for (unsigned i = 0; i < count; ++i) {
        // skip_key_item() moves a pointer to const, while the rewrite needs a mutable one; `next`
        // finds the end of the item and `items` stays on its tag until the times are written.
        const std::uint8_t* next = items;
        if (!skip_key_item(next, left)) return;
        if (static_cast<key_tag>(items[0]) == key_tag::timestamp) normalise_time_at(items + 1);
        if (static_cast<key_tag>(items[0]) == key_tag::interval) {
            normalise_time_at(items + 1);
            // The end time starts after the tag (1 byte) and the begin time (16 bytes).
            normalise_time_at(items + 17);
        }
        items += next - items;
    }
}

}  // namespace

std::uint32_t group_key_size(group_key key) noexcept {
    return key == nullptr ? 0 : stored_size(key);
}

// Steps over one item by its length alone, without looking at the value. Cursor and count change
// only on success. A byte string of length 3 takes 8 bytes: 1 for the tag, 4 for the length, 3 for
// the content.
bool skip_key_item(const std::uint8_t*& cursor, std::uint32_t& left) noexcept {
    if (left == 0) return false;
    const std::uint8_t* c = cursor + 1;
    std::uint32_t l = left - 1;
    std::uint32_t payload = 0;
    switch (static_cast<key_tag>(cursor[0])) {
        case key_tag::null:
            payload = 0;
            break;
        case key_tag::interval:
            payload = 32;
            break;
        case key_tag::int64:
        case key_tag::real:
            payload = 8;
            break;
        case key_tag::timestamp:
            payload = 16;
            break;
        case key_tag::bytes:
            // Moves `c` and `l` past the length field, so that the common check below covers just
            // the string's content.
            if (!key_fields::read_u32(c, l, payload)) return false;
            break;
        default:
            return false;
    }
    if (payload > l) return false;
    cursor = c + payload;
    left = l - payload;
    return true;
}

bool validate_and_copy_group_key(mvl::buffer_arena& arena, const std::uint8_t* first,
                                 const std::uint8_t* last, group_key& out) {
    const auto n = static_cast<std::uint64_t>(last - first);
    // The order matters: stored_size() reads 4 bytes and the count is the fifth, so shorter input
    // has to be turned away first. The upper bound keeps the later narrowing to 32 bits exact. A
    // key with one int64 is 5 + 1 + 8 = 14 bytes, and its size field must say 14.
    if (n <= 4 || n > UINT32_MAX || stored_size(first) != n) return false;
    const std::uint8_t count = first[4];
    if (count == 0) {
        out = nullptr;
        return true;
    }
    const std::uint8_t* cursor = first + group_key_header_size;
    auto left = static_cast<std::uint32_t>(n - group_key_header_size);
    for (unsigned i = 0; i < count; ++i) {
        if (!skip_key_item(cursor, left)) return false;
    }
    // The counted items must fill the key exactly; extra bytes would make two keys with the same
    // items compare as different.
    if (left != 0) return false;
    std::uint8_t* copy = arena.copy(first, n);
    // Runs on the arena copy, since the input is const, and after the walk above, which has shown
    // that every item fits.
    normalise_item_times(copy + group_key_header_size, static_cast<std::uint32_t>(n - group_key_header_size),
                         count);
    out = copy;
    return true;
}

// Copies by the size field without checking or normalising again, so the key must already be a
// stored one.
group_key copy_group_key(mvl::buffer_arena& arena, group_key key) {
    if (key == nullptr) return nullptr;
    return arena.copy(key, stored_size(key));
}

// Reads through local copies and stores them back at the end, so a failed item moves neither
// cursor nor count and leaves `out` unassigned.
bool decode_key_item(const std::uint8_t*& cursor, std::uint32_t& left, key_value& out) {
    if (left == 0) return false;
    const std::uint8_t* c = cursor + 1;
    std::uint32_t l = left - 1;
    switch (static_cast<key_tag>(cursor[0])) {
        case key_tag::null:
            out = std::monostate{};
            break;
        case key_tag::interval: {
            std::int64_t fields[4];
            if (!key_fields::read_32(c, l, fields)) return false;
            out = mvl::time::interval{{fields[0], fields[1]}, {fields[2], fields[3]}};
            break;
        }
        case key_tag::int64: {
            std::int64_t v = 0;
            if (!key_fields::read_8(c, l, &v)) return false;
            out = v;
            break;
        }
        case key_tag::real: {
            double v = 0;
            if (!key_fields::read_8(c, l, &v)) return false;
            out = v;
            break;
        }
        case key_tag::bytes: {
            const std::uint8_t* bytes = nullptr;
            std::uint32_t length = 0;
            if (!key_fields::read_bytes(c, l, bytes, length)) return false;
            out = mvl::make_shared_buffer(bytes, length);
            break;
        }
        case key_tag::timestamp: {
            mvl::timespec v;
            // Fills the struct directly from the payload, which relies on its memory layout being
            // seconds, then nanoseconds, 8 bytes each.
            if (!key_fields::read_16(c, l, &v)) return false;
            out = v;
            break;
        }
        default:
            return false;
    }
    cursor = c;
    left = l;
    return true;
}

bool decode_group_key(group_key key, decoded_group_key& out) {
    out.clear();
    if (key == nullptr) return true;
    items_view items = items_of(key);
    if (items.count == 0) return true;
    out.reserve(items.count);
    for (unsigned i = 0; i < items.count; ++i) {
        key_value value;
        if (!decode_key_item(items.cursor, items.left, value)) return false;
        out.push_back(std::move(value));
    }
    // Bytes remaining after the counted items make the key malformed, even though all its values
    // have been decoded into the list by then.
    return items.left == 0;
}

namespace {

// Overwrites the alternative in place when the state already holds it.
template <class Alternative>
Alternative& hold(aggregation_state& state) {
    if (auto* existing = std::get_if<Alternative>(&state)) return *existing;
    return state.emplace<Alternative>();
}

// Sets timestamp, value and count every time, because hold() may hand back a point that still
// carries an earlier item's contents.
template <class Point, class Value>
void set_point(aggregation_state& state, Value value) {
    Point& point = hold<Point>(state);
    point.timestamp = mvl::timespec::null();
    point.value = std::move(value);
    point.count = 1;
}

}  // namespace

bool decode_key_item_as_state(const std::uint8_t*& cursor, std::uint32_t& left, aggregation_state& state) {
    if (left == 0) return false;
    const std::uint8_t* c = cursor + 1;
    std::uint32_t l = left - 1;
    switch (static_cast<key_tag>(cursor[0])) {
        case key_tag::null:
            hold<no_partial_result>(state);
            break;
        case key_tag::interval:
            hold<unaggregable_value>(state);
            break;
        case key_tag::int64: {
            std::int64_t v = 0;
            // The payload is read before set_point() touches the state, so a truncated item cannot
            // leave it half changed.
            if (!key_fields::read_8(c, l, &v)) return false;
            set_point<int64_point>(state, v);
            break;
        }
        case key_tag::real: {
            double v = 0;
            if (!key_fields::read_8(c, l, &v)) return false;
            set_point<double_point>(state, v);
            break;
        }
        case key_tag::bytes: {
            const std::uint8_t* bytes = nullptr;
            std::uint32_t length = 0;
            if (!key_fields::read_bytes(c, l, bytes, length)) return false;
            set_point<blob_point>(state, mvl::make_shared_buffer(bytes, length));
            break;
        }
        case key_tag::timestamp: {
            mvl::timespec v;
            if (!key_fields::read_16(c, l, &v)) return false;
            set_point<timestamp_point>(state, v);
            break;
        }
        default:
            return false;
    }
    cursor = c;
    left = l;
    return true;
}

// Walks from the front and counts down `values_before` at each item that is not an interval; null
// items count too. For the items interval, int64 7, string "a", a rank of 0 gives 7 and 1 gives
// "a", while 2 runs off the end and gives no partial result.
aggregation_state group_key_value_at(group_key key, std::size_t values_before) {
    if (key == nullptr) return no_partial_result{};
    const std::uint32_t size = group_key_size(key);
    if (size < group_key_header_size) return no_partial_result{};
    const std::uint8_t* cursor = key + group_key_header_size;
    std::uint32_t left = size - group_key_header_size;
    for (std::uint8_t item = 0; item < key[4]; ++item) {
        // Guards the read of the tag below, in case the count promises more items than the bytes
        // hold.
        if (left == 0) return no_partial_result{};
        const bool bucket = *cursor == static_cast<std::uint8_t>(key_tag::interval);
        if (!bucket && values_before == 0) {
            aggregation_state value;
            if (!decode_key_item_as_state(cursor, left, value)) return no_partial_result{};
            return value;
        }
        if (!bucket) --values_before;
        if (!skip_key_item(cursor, left)) return no_partial_result{};
    }
    return no_partial_result{};
}

mvl::time::interval group_key_interval(group_key key) noexcept {
    const mvl::time::interval none{mvl::timespec::null(), mvl::timespec::null()};
    if (key == nullptr) return none;
    items_view items = items_of(key);
    for (unsigned i = 0; i < items.count; ++i) {
        // With no bytes left there is no tag to read; the skip below then fails and ends the
        // search.
        if (items.left != 0 && items.cursor[0] == static_cast<std::uint8_t>(key_tag::interval)) {
            const std::uint8_t* c = items.cursor + 1;
            std::uint32_t l = items.left - 1;
            std::int64_t fields[4];
            if (!key_fields::read_32(c, l, fields)) return none;
            return {{fields[0], fields[1]}, {fields[2], fields[3]}};
        }
        if (!skip_key_item(items.cursor, items.left)) return none;
    }
    return none;
}

// Agrees with group_key_equal: equal keys have the same size and bytes, hence the same hash. The
// null key gets a fixed 0 because it has no size field to read.
std::size_t group_key_hash::operator()(group_key key) const noexcept {
    if (key == nullptr) return 0;
    return static_cast<std::size_t>(XXH3_64bits(key, stored_size(key)));
}

bool group_key_equal::operator()(group_key a, group_key b) const noexcept {
    if (a == b) return true;
    if (a == nullptr || b == nullptr) return false;
    const std::uint32_t size = stored_size(a);
    // Sizes are compared first so that memcmp() cannot run past the end of the shorter key.
    return size == stored_size(b) && std::memcmp(a, b, size) == 0;
}

}  // namespace mvl::query
