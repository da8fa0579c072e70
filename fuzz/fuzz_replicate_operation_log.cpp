// Replication log texts are read back from the destination cluster, where anything may have
// changed them: any text decodes or is refused with corruption_error, and a record that decodes
// encodes to a text that decodes to the same record.
//
// Allocation bound: 64 KiB + 16 bytes per input byte.
// libFuzzer options: -max_len=65536
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "fuzz/allocation_bound.h"
#include "tools/replicate/log_record.h"
#include "tools/replicate/replicate_errors.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const mvl::fuzz::allocation_bound bound((64u << 10) + 16 * size);
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    mvl::replicate::log_record record;
    try {
        record = mvl::replicate::deserialize_operation(text);
    } catch (const mvl::replicate::corruption_error&) {
        return 0;
    }
    const mvl::shared_buffer again = mvl::replicate::serialize_operation(record);
    try {
        const auto reread = mvl::replicate::deserialize_operation(
            reinterpret_cast<const char*>(again->data()), again->size());
        if (!(reread == record)) std::abort();
    } catch (const mvl::replicate::corruption_error&) {
        std::abort();
    }
    return 0;
}
