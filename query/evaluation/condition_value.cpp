/*
 * Holds the per-row truth bits of a condition and converts them to and from 64-bit words and
 * bytes. AND and OR work in place and keep the left side's row count; a right side with fewer rows
 * is refused before a bit changes.
 */
#include "query/evaluation/condition_value.h"

#include <iterator>

#include "client/api.h"

namespace mvl::query {

// Whole words are appended and then cut to the row count, so 65 rows from two words drop 63
// surplus bits.
row_bitmap row_bitmap::from_words(const std::vector<std::uint64_t>& words, std::size_t rows) {
    row_bitmap b;
    b.bits_.append(words.begin(), words.end());
    b.bits_.resize(rows);
    return b;
}

std::vector<std::uint64_t> row_bitmap::words() const {
    std::vector<std::uint64_t> out;
    out.reserve(bits_.num_blocks());
    boost::to_block_range(bits_, std::back_inserter(out));
    return out;
}

namespace {

// Reading past the end of the second operand would combine rows with whatever follows it.
void check_covers(const row_bitmap& self, const row_bitmap& other) {
    if (other.size() < self.size()) throw MVL_E_INVALID_QUERY;
}

}  // namespace

row_bitmap& row_bitmap::and_assign(const row_bitmap& other) {
    check_covers(*this, other);
    if (other.size() == size()) {
        bits_ &= other.bits_;
    } else {
        // The bitset operators need equal sizes, so a longer operand is copied and cut first.
        bits_type prefix = other.bits_;
        prefix.resize(size());
        bits_ &= prefix;
    }
    return *this;
}

row_bitmap& row_bitmap::or_assign(const row_bitmap& other) {
    check_covers(*this, other);
    if (other.size() == size()) {
        bits_ |= other.bits_;
    } else {
        bits_type prefix = other.bits_;
        prefix.resize(size());
        bits_ |= prefix;
    }
    return *this;
}

row_bitmap& row_bitmap::flip() noexcept {
    bits_.flip();
    return *this;
}

condition_result bytes_to_bitmap(const std::uint8_t* bytes, std::size_t count) {
    // Rounds up: 65 rows take 2 words, 0 rows none.
    std::vector<std::uint64_t> words((count + 63) / 64, 0);
    for (std::size_t i = 0; i < count; ++i)
        words[i / 64] |= static_cast<std::uint64_t>(bytes[i] != 0) << (i % 64);
    return condition_result(condition_result::bitmap_kind, row_bitmap::from_words(words, count));
}

}  // namespace mvl::query
