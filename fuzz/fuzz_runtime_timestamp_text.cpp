// Timestamp texts come from an exchange's snapshots: any text parses or gives 0, and whatever
// parses formats and parses back to the same seconds when its year stays within 0 to 9999.
//
// Allocation bound: 64 KiB + 4 bytes per input byte.
// libFuzzer options: -max_len=65536
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "fuzz/allocation_bound.h"
#include "runtime/time/timestamp_text.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const mvl::fuzz::allocation_bound bound((64u << 10) + 4 * size);
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const std::int64_t seconds = mvl::time::parse_timestamp(text);
    constexpr std::int64_t year_0 = -62'167'219'200, year_10000 = 253'402'300'800;
    if (seconds >= year_0 && seconds < year_10000) {
        const std::string again = mvl::time::format_timestamp(seconds);
        if (mvl::time::parse_timestamp(again) != seconds) std::abort();
    }
    return 0;
}
