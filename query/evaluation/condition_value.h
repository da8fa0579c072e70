// The values that flow through condition evaluation: the row bitmap, the truth record and the
// 20-alternative condition value.
//
// - row_bitmap: one bit per row over 64-bit words (bit i of word i / 64, from the least
//   significant); the bits at or beyond the row count stay 0 through every operation here.
// - condition_result: kind 1 true, 2 false, 3 null, 4 bitmap; the bitmap is empty for 1 to 3.
// - condition_value: the alternative index order is a contract (pinned below). Literals of the
//   condition (7 to 9) and views of bound columns (14 to 19) are borrowed and must outlive the
//   evaluation; 0, 6 and 10 to 13 own their storage.
// - value_slot: where a kernel or switch constructs its one result; empty on entry.
// Memory exhaustion (std::bad_alloc) is the only failure, apart from the refusals of bitmaps
// of different row counts (MVL_E_INVALID_QUERY, before any word is read).
#pragma once

#include <boost/dynamic_bitset.hpp>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "query/tree/condition.h"
#include "runtime/time/time_point.h"

namespace mvl::query {

class row_bitmap {
public:
    using bits_type = boost::dynamic_bitset<std::uint64_t>;

    row_bitmap() = default;
    // `rows` bits, all clear.
    explicit row_bitmap(std::size_t rows) : bits_(rows) {}
    // Takes the words over; bits at or beyond `rows` in them must be clear.
    static row_bitmap from_words(const std::vector<std::uint64_t>& words, std::size_t rows);

    std::size_t size() const noexcept { return bits_.size(); }
    std::size_t word_count() const noexcept { return bits_.num_blocks(); }
    bool test(std::size_t row) const { return bits_.test(row); }
    void set(std::size_t row, bool value = true) { bits_.set(row, value); }
    std::vector<std::uint64_t> words() const;

    bool none() const noexcept { return bits_.none(); }
    // Every row set; true for 0 rows.
    bool all() const noexcept { return bits_.all(); }

    // Word by word over this bitmap's words; a shorter `other` is refused.
    row_bitmap& and_assign(const row_bitmap& other);
    row_bitmap& or_assign(const row_bitmap& other);
    // Every row inverted; the bits beyond the row count stay clear.
    row_bitmap& flip() noexcept;

    const bits_type& bits() const noexcept { return bits_; }
    friend bool operator==(const row_bitmap&, const row_bitmap&) = default;

private:
    bits_type bits_;
};

struct condition_result {
    static constexpr std::int32_t true_kind = 1, false_kind = 2, null_kind = 3, bitmap_kind = 4;

    std::int32_t kind{null_kind};
    row_bitmap bitmap;

    condition_result() = default;
    explicit condition_result(std::int32_t k) noexcept : kind(k) {}
    condition_result(std::int32_t k, row_bitmap b) noexcept : kind(k), bitmap(std::move(b)) {}

    // Kind 2, or a bitmap with no bit set (0 rows included).
    bool is_false() const noexcept { return kind == false_kind || (kind == bitmap_kind && bitmap.none()); }
    // Kind 1, or a bitmap with every row set (0 rows included).
    bool is_true() const noexcept { return kind == true_kind || (kind == bitmap_kind && bitmap.all()); }
    friend bool operator==(const condition_result&, const condition_result&) = default;
};

// One row of a blob column: the bytes [begin, end).
struct blob_element {
    const std::uint8_t* begin{nullptr};
    const std::uint8_t* end{nullptr};
};

struct null_literal {
    friend bool operator==(null_literal, null_literal) noexcept = default;
};

using condition_value = std::variant<condition_result,                // 0 truth
                                     null_literal,                    // 1 null
                                     bool,                            // 2 bool
                                     std::int64_t,                    // 3 int64
                                     double,                          // 4 double
                                     mvl::timespec,                   // 5 timespec
                                     std::string,                     // 6 string
                                     const std::string*,              // 7 string_ref
                                     const regex*,                    // 8 regex_ref
                                     const find*,                     // 9 find_ref
                                     std::vector<std::int64_t>,       // 10 int64_col
                                     std::vector<double>,             // 11 double_col
                                     std::vector<mvl::timespec>,      // 12 ts_col
                                     std::vector<std::string>,        // 13 str_col
                                     std::span<const double>,         // 14 double_span
                                     std::span<const std::int64_t>,   // 15 int64_span
                                     std::span<const mvl::timespec>,  // 16 ts_span
                                     std::span<const blob_element>,   // 17 blob_view
                                     std::span<const std::uint8_t>,   // 18 bool_bytes
                                     std::span<const std::string>>;   // 19 str_span

namespace value_index {
inline constexpr std::size_t truth = 0, null = 1, boolean = 2, int64 = 3, double_ = 4, timespec = 5,
                             string = 6, string_ref = 7, regex_ref = 8, find_ref = 9, int64_col = 10,
                             double_col = 11, ts_col = 12, str_col = 13, double_span = 14, int64_span = 15,
                             ts_span = 16, blob_view = 17, bool_bytes = 18, str_span = 19;
inline constexpr std::size_t count = 20;
}  // namespace value_index

static_assert(std::variant_size_v<condition_value> == value_index::count);
static_assert(std::is_same_v<std::variant_alternative_t<value_index::str_col, condition_value>,
                             std::vector<std::string>> &&
              std::is_same_v<std::variant_alternative_t<value_index::double_span, condition_value>,
                             std::span<const double>> &&
              std::is_same_v<std::variant_alternative_t<value_index::bool_bytes, condition_value>,
                             std::span<const std::uint8_t>> &&
              std::is_same_v<std::variant_alternative_t<value_index::str_span, condition_value>,
                             std::span<const std::string>>);

using value_slot = std::optional<condition_value>;

// The value of alternative I holding `args`.
template <std::size_t I, class... Args>
condition_value make_value(Args&&... args) {
    return condition_value(std::in_place_index<I>, std::forward<Args>(args)...);
}

// The rows of an owning column or of the view of the same element type, whichever `v` holds.
template <class T>
std::span<const T> rows_of(const condition_value& v) {
    if (const auto* column = std::get_if<std::vector<T>>(&v)) return *column;
    return std::get<std::span<const T>>(v);
}

inline condition_value null_truth() {
    return make_value<value_index::truth>(condition_result(condition_result::null_kind));
}

// Kind 4, bit i set where byte i is non-zero; 0 bytes give kind 4 with the empty bitmap.
condition_result bytes_to_bitmap(const std::uint8_t* bytes, std::size_t count);

}  // namespace mvl::query
