// The payload readers of the ANALYZE, TRIM TABLE and disk-usage replies must never crash, never
// read past their input and never reserve more than the input justifies; what they read back is
// checked against the bytes it took.
//
// The first byte picks the reader; the rest is its input.
//
// Allocation bound: 1 MiB + 64 bytes per input byte, live at once (a broken shard costs its
// record and its error words, each at least a byte of input).
// libFuzzer options: -max_len=65536

#include <cstddef>
#include <cstdint>
#include <vector>

#include "client/requests/statement_replies.h"
#include "fuzz/allocation_bound.h"

namespace {

using mvl::serialization::input_stream;

void run(std::uint8_t selector, input_stream in) {
    const std::uint32_t given = in.left;
    switch (selector % 3) {
        case 0: {
            std::vector<mvl::client::broken_shard> shards;
            if (!mvl::client::read_broken_shards(in, shards)) {
                std::size_t words = 0;
                for (const auto& s : shards) words += s.errors.size();
                // Every shard takes two bytes at least, every error word eight.
                if (2 * shards.size() + 8 * words > given - in.left + 1) __builtin_trap();
            }
            break;
        }
        case 1: {
            mvl::client::trim_counts counts;
            (void)mvl::client::read_trim_counts(in, counts);
            break;
        }
        case 2: {
            mvl::client::entry_disk_usage usage;
            (void)mvl::client::read_entry_disk_usage(in, usage);
            break;
        }
    }
    if (in.left > given) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const mvl::fuzz::allocation_bound bound((1u << 20) + 64 * size);
    run(data[0], input_stream(data + 1, size - 1));
    return 0;
}
