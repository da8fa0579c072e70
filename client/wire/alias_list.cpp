/*
 * Merges sorted batches of names into one list without duplicates and turns the result into C
 * strings. Each batch is read by read_alias_records(), sorted by the caller and passed to
 * add_sorted(). finish() comes after the last batch, because the NUL it appends becomes part of
 * the bytes that later comparisons see.
 */
#include "client/wire/alias_list.h"

#include <algorithm>
#include <cstring>

#include "runtime/serialization/counted_vectors.h"

namespace mvl::client {

using namespace serialization;

bool operator<(const alias_record& a, const alias_record& b) noexcept {
    const std::size_t n = std::min(a.bytes.size(), b.bytes.size());
    // memcmp needs valid pointers even for length zero, so an empty name skips it and is ordered
    // by size.
    if (n != 0) {
        const int c = std::memcmp(a.bytes.data(), b.bytes.data(), n);
        if (c != 0) return c < 0;
    }
    if (a.bytes.size() != b.bytes.size()) return a.bytes.size() < b.bytes.size();
    return static_cast<std::int8_t>(a.kind) < static_cast<std::int8_t>(b.kind);
}

bool operator==(const alias_record& a, const alias_record& b) noexcept {
    return a.kind == b.kind && a.bytes.size() == b.bytes.size() &&
           (a.bytes.size() == 0 || std::memcmp(a.bytes.data(), b.bytes.data(), a.bytes.size()) == 0);
}

// The range must not point into this list's own records, since the insert may move them.
void alias_list::add_sorted(const alias_record* first, std::size_t n) {
    const std::size_t old_size = records.size();
    records.insert(records.end(), first, first + n);
    // Stable: of two equal records the one already listed comes first and is the one kept.
    std::inplace_merge(records.begin(), records.begin() + static_cast<std::ptrdiff_t>(old_size),
                       records.end());
    records.erase(std::unique(records.begin(), records.end()), records.end());
}

void alias_list::finish() {
    for (alias_record& r : records) {
        const std::size_t size = r.bytes.size();
        if (size != 0 && r.bytes.data()[size - 1] == 0) continue;
        r.bytes.resize(size + 1);
        r.bytes.data()[size] = 0;
    }
    // Pointers are taken only after every name has its NUL, because resize() may move a name's
    // bytes.
    pointers.resize(records.size());
    for (std::size_t i = 0; i < records.size(); ++i) {
        pointers[i] = reinterpret_cast<const char*>(records[i].bytes.data());
    }
}

error_code read_alias_records(input_stream& in, std::vector<alias_record>& records) {
    return read_vector(in, records, [](input_stream& s, alias_record& r) {
        error_code ec = read_blob(s, r.bytes);
        read_next(ec, s, r.kind);
        return ec;
    });
}

}  // namespace mvl::client
