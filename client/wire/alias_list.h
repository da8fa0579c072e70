// mvl::client::alias_list: the names of one ring-wide listing, merged from every node's answer
// into one sorted list without duplicates, then handed out as C strings.
//
// - Records are ordered by their bytes as unsigned bytes (a proper prefix first), then by kind as
//   a signed byte; two records are equal when bytes and kind are.
// - One node's answer (the content of its listing reply) is a counted vector of records, each a
//   blob of the name and a u8 kind.
// - finish() makes each name a NUL-terminated C string (once: a name already ending with a NUL is
//   left alone) and points `pointers[i]` at record i; the pointers stay valid while the list is
//   neither changed nor destroyed.
// Not thread-safe: the listing's policy holds its mutex around add_sorted().
#pragma once

#include <cstdint>
#include <vector>

#include "runtime/serialization/primitives.h"

namespace mvl::client {

struct alias_record {
    buffer bytes;
    std::uint8_t kind = 0;

    friend bool operator<(const alias_record& a, const alias_record& b) noexcept;
    friend bool operator==(const alias_record& a, const alias_record& b) noexcept;
};

class alias_list {
public:
    std::vector<const char*> pointers;
    std::vector<alias_record> records;

    // Merges n records, already sorted, keeping the list sorted and free of duplicates.
    void add_sorted(const alias_record* first, std::size_t n);
    void finish();
};

// One node's batch of records, in wire order (the caller sorts it before add_sorted()).
serialization::error_code read_alias_records(serialization::input_stream& in,
                                             std::vector<alias_record>& records);

}  // namespace mvl::client
