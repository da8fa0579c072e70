// Decodes arbitrary bytes as stored value arrays of every kind: the first byte picks the
// table, the rest is the array. Decoders must fail with a status, never read past the input
// (ASan) or size a target from a count that the bytes cannot hold. Arrays that claim more than
// 2^20 elements are skipped: a 20-byte progression block may rightly describe 2^28 timestamps,
// and sizing that only measures the allocator.
//
// Allocation bound: 1 MiB + 16 bytes per input byte + 24 bytes per element the array claims
// (the decoded vector and its growth).
// libFuzzer options: -max_len=262144
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "fuzz/allocation_bound.h"
#include "persistence/persistence_log.h"
#include "persistence/value_encodings.h"

namespace {
// The element count after the identifier (and after the versioned timestamp header); 0 when the
// header does not read.
std::uint64_t claimed_elements(mvl::kernel::record_stream in) {
    std::uint32_t identifier = 0;
    std::uint64_t count = 0;
    if (mvl::persistence::read_varint32(in, identifier) || mvl::persistence::read_varint64(in, count))
        return 0;
    if (identifier == 0 && count == 0xFFFFFFFFFFFFFFFFull) {
        std::uint16_t version = 0;
        if (mvl::persistence::read_u16(in, version) || mvl::persistence::read_varint32(in, identifier) ||
            mvl::persistence::read_varint64(in, count))
            return 0;
    }
    return count;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace mvl::kernel;
    static const bool quiet =
        (mvl::persistence::set_log_sink([](mvl::persistence::log_level, std::string_view) {}), true);
    (void)quiet;
    if (size < 1) return 0;
    const std::size_t length = size - 1;
    const std::unique_ptr<std::uint8_t[]> copy(new std::uint8_t[length]);
    std::memcpy(copy.get(), data + 1, length);
    record_stream in(copy.get(), length);
    const std::uint64_t claimed = claimed_elements(in);
    if (claimed > (1u << 20)) return 0;
    const mvl::fuzz::allocation_bound bound((1u << 20) + 16 * size + 24 * claimed);
    switch (data[0] % 5) {
        case 0: {
            std::vector<std::int64_t> out;
            (void)decode_value_array(time_offsets_table(), in, out);
            break;
        }
        case 1: {
            std::vector<double> out;
            (void)decode_value_array(double_values_table(), in, out);
            break;
        }
        case 2: {
            std::vector<std::int64_t> out;
            (void)decode_value_array(int64_values_table(), in, out);
            break;
        }
        default: {
            std::vector<time_point> out;
            (void)decode_timestamp_array(in, out);
            break;
        }
    }
    if (in.left > length) __builtin_trap();
    return 0;
}
