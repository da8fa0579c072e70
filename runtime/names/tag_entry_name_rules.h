// Taking a tag entry name "..tag.'{tag}'.'{entry}'.tag" apart again.
//
// - Each part is one or more printable ASCII bytes (0x20 to 0x7E) other than the apostrophe; the
//   fixed texts are compared byte for byte, case-sensitively, from the first byte of the name,
//   with no whitespace skipped anywhere. Bytes after the final "'.tag" are not examined.
// - On a match the kept part is written to `out` and the result is true; otherwise false (what
//   `out` holds then is unspecified).
// - The rules behind these functions are built once, on first use, and only read afterwards:
//   any thread may call them.
#pragma once

#include <string>
#include <string_view>

namespace mvl::kernel {

// Keeps the first part (the tag).
bool tag_of_tag_entry_name(std::string_view name, std::string& out);
// Keeps the second part (the tagged entry).
bool entry_of_tag_entry_name(std::string_view name, std::string& out);

}  // namespace mvl::kernel
