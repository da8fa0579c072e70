// Any byte string as a tag entry name: both splitters return without fault, agree on whether
// the name has the tag-entry form, and a kept part is never empty and holds only printable ASCII
// other than the apostrophe.
//
// Allocation bound: 64 KiB + 8 bytes per input byte (the two parts, each at most the name).
// libFuzzer options: -max_len=65536
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "fuzz/allocation_bound.h"
#include "runtime/names/tag_entry_name_rules.h"

namespace {
void check_part(const std::string& part) {
    if (part.empty()) std::abort();
    for (char c : part)
        if (c < 0x20 || c > 0x7e || c == '\'') std::abort();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const mvl::fuzz::allocation_bound bound((64u << 10) + 8 * size);
    std::string_view name(reinterpret_cast<const char*>(data), size);
    std::string tag, entry;
    bool has_tag = mvl::kernel::tag_of_tag_entry_name(name, tag);
    bool has_entry = mvl::kernel::entry_of_tag_entry_name(name, entry);
    if (has_tag != has_entry) std::abort();
    if (has_tag) {
        check_part(tag);
        check_part(entry);
    }
    return 0;
}
