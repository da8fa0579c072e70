// Names of the cluster's internal entries, with their entry keys.
//
// - Time-series buckets: "..ts.{table}.bkt.{bucket}", the bucket number zero-padded to 18
//   characters including its sign; "..ts.{table}.bkt" starts every bucket name of a table.
// - Tag entries, one per (tag, tagged entry): "..tag.'{tag}'.'{entry}'.tag"; "..tag.'{tag}'."
//   starts the names of every entry carrying a tag, ".'{entry}'.tag" ends every tag of an entry.
// Users may not create aliases that begin with "..", so these never collide with user entries.
// Pure functions, any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "runtime/names/entry_key.h"

namespace mvl::kernel {

inline constexpr int bucket_number_width = 18;

api::entry_key bucket_entry_name(std::string_view table, std::int64_t bucket);
api::entry_key bucket_prefix_entry_name(std::string_view table);

// The table part of a bucket name: from after "..ts." up to the last ".bkt." (to the end when
// that occurrence starts inside the first five characters); empty for a name of at most 12
// characters or without ".bkt.". Whether the name starts with "..ts." is not checked.
std::string_view table_of_bucket_name(std::string_view bucket_name);
api::entry_key table_key_of_bucket_name(std::string_view bucket_name);
// The number after the last ".bkt." of a bucket name, one terminating NUL ignored; none when
// nothing but a 64-bit number follows it.
std::optional<std::int64_t> bucket_number_of_name(std::string_view bucket_name) noexcept;

// The parts a tag entry name can be taken apart into again: non-empty printable ASCII (0x20 to
// 0x7E) without the apostrophe that quotes them. Anything else would make two links share a name,
// or make a name no reader accepts.
bool is_tag_name_part(std::string_view part);

// The empty key (zero id, empty name) when the tag or the entry is empty or holds a byte outside
// printable ASCII (0x20 to 0x7E) or an apostrophe: such a name would be ambiguous or unreadable.
api::entry_key tag_entry_name(std::string_view tag, std::string_view entry);
// The empty string for an argument tag_entry_name refuses.
std::string tag_entry_prefix(std::string_view tag);
std::string tag_entry_suffix(std::string_view entry);

}  // namespace mvl::kernel
