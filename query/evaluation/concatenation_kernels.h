// Concatenation of value expressions: texts (blobs and strings alike) with each other and with
// int64s written in decimal, the text instances of the shape templates (series_arithmetic.h).
//
// - The text of a stored value leaves out one trailing zero byte; an int64 is its decimal text
//   (text_join.h), its null no text at all, like an empty or missing text.
// - Two texts: an empty side gives the other value itself (its buffer shared, bytes as stored);
//   otherwise one new buffer of exactly the joined length. With an int64 side the result is
//   always a new buffer.
// - Nulls: a text is null when it has no bytes, an int64 when it is INT64_MIN; the zero of both
//   is the null (no text), so a row of one side alone is that side's text.
// - A left value handed over that no one else holds is extended in place (its trailing zero byte
//   dropped, the right text appended, its block grown by doubling), so a chain a || b || c || ...
//   builds each row's text in one buffer instead of copying it at every step.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string_view>
#include <utility>

#include "query/evaluation/series_arithmetic.h"
#include "query/evaluation/text_join.h"
#include "runtime/memory/buffer.h"

namespace mvl::query {

// Its bytes without one trailing zero byte.
inline std::string_view text_part(const mvl::shared_buffer& value) noexcept {
    if (!value || value->empty()) return {};
    std::string_view bytes(reinterpret_cast<const char*>(value->data()), value->size());
    if (bytes.back() == '\0') bytes.remove_suffix(1);
    return bytes;
}

// The decimal text of an int64; nothing for its null.
struct int64_text {
    decimal_text digits;
    bool null;
    explicit int64_text(std::int64_t v) noexcept : digits(v), null(v == arithmetic::int64_null) {}
    std::string_view view() const noexcept { return null ? std::string_view{} : digits.view(); }
};

inline mvl::shared_buffer make_joined_buffer(std::string_view first, std::string_view second) {
    mvl::shared_buffer out = mvl::make_shared_buffer(first.size() + second.size());
    if (!first.empty()) std::memcpy(out->data(), first.data(), first.size());
    if (!second.empty()) std::memcpy(out->data() + first.size(), second.data(), second.size());
    return out;
}

inline mvl::shared_buffer concat_values(const mvl::shared_buffer& a, const mvl::shared_buffer& b) {
    if (!a || a->empty()) return b;
    if (!b || b->empty()) return a;
    return make_joined_buffer(text_part(a), text_part(b));
}
inline mvl::shared_buffer concat_values(const mvl::shared_buffer& a, std::int64_t b) {
    return make_joined_buffer(text_part(a), int64_text(b).view());
}
inline mvl::shared_buffer concat_values(std::int64_t a, const mvl::shared_buffer& b) {
    return make_joined_buffer(int64_text(a).view(), text_part(b));
}
inline mvl::shared_buffer concat_values(std::int64_t a, std::int64_t b) {
    return make_joined_buffer(int64_text(a).view(), int64_text(b).view());
}

// `a`'s text part followed by `tail`, in `a` itself. The block is first sized to the next power
// of two: the allocator's reallocation keeps a block in place while it fits, so a text grown step
// by step is moved only when it doubles. Shrinking back keeps the block.
inline void append_text(mvl::buffer& a, std::string_view tail) {
    std::size_t kept = a.size();
    if (kept != 0 && a.data()[kept - 1] == 0) --kept;
    const std::size_t total = kept + tail.size();
    if (total > a.size()) {
        constexpr std::size_t largest_room = std::numeric_limits<std::size_t>::max() / 2;
        a.resize(total <= largest_room ? std::bit_ceil(total) : total);
    }
    a.resize(total);
    if (!tail.empty()) std::memmove(a.data() + kept, tail.data(), tail.size());
}

// concat_values() with the left value handed over: the same bytes, in `a` when only it holds them.
inline mvl::shared_buffer concat_values(mvl::shared_buffer&& a, const mvl::shared_buffer& b) {
    if (!a || a->empty()) return b;
    if (!b || b->empty()) return std::move(a);
    if (a.use_count() != 1) return make_joined_buffer(text_part(a), text_part(b));
    append_text(*a, text_part(b));
    return std::move(a);
}
inline mvl::shared_buffer concat_values(mvl::shared_buffer&& a, std::int64_t b) {
    if (!a || a.use_count() != 1) return make_joined_buffer(text_part(a), int64_text(b).view());
    append_text(*a, int64_text(b).view());
    return std::move(a);
}

namespace series {

template <class Value>
struct text_side;
template <>
struct text_side<mvl::shared_buffer> {
    static bool is_null(const mvl::shared_buffer& v) noexcept { return !v || v->empty(); }
    static mvl::shared_buffer zero() noexcept { return {}; }
};
template <>
struct text_side<std::int64_t> {
    static bool is_null(std::int64_t v) noexcept { return v == arithmetic::int64_null; }
    static constexpr std::int64_t zero() noexcept { return arithmetic::int64_null; }
};

template <class Left, class Right>
struct concat_rule {
    using left = Left;
    using right = Right;
    using out = mvl::shared_buffer;
    static constexpr bool null_operand_is_unknown = false;
    static bool left_null(const Left& a) noexcept { return text_side<Left>::is_null(a); }
    static bool right_null(const Right& b) noexcept { return text_side<Right>::is_null(b); }
    static Left left_zero() noexcept { return text_side<Left>::zero(); }
    static Right right_zero() noexcept { return text_side<Right>::zero(); }
    static mvl::shared_buffer apply(const Left& a, const Right& b) { return concat_values(a, b); }
    static mvl::shared_buffer apply(Left&& a, const Right& b) { return concat_values(std::move(a), b); }
};

}  // namespace series
}  // namespace mvl::query
