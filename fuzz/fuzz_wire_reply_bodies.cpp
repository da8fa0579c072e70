// Body parts of batched replies from nodes: the value list, the 64-bit array, time range, ranged bitmap,
// symbol count and grouped result readers, and the timestamp array of timestamp replies, must never crash,
// never read past their input and never allocate more than the input justifies.
//
// The first byte picks the reader; the rest is its input.
//
// Allocation bound: 1 MiB + 64 bytes per input byte, live at once (a map entry or a group costs a
// node and its share of the bucket array for each few bytes of input).
// libFuzzer options: -max_len=131072

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "client/wire/batch_reply_bodies.h"
#include "fuzz/allocation_bound.h"
#include "runtime/serialization/counted_vectors.h"

namespace {

using namespace mvl;
using serialization::input_stream;

void run(std::uint8_t selector, input_stream in) {
    switch (selector % 7) {
        case 0: {
            std::vector<std::uint64_t> words;
            while (!in.empty() && !client::read_u64_array(in, words)) {
            }
            break;
        }
        case 1: {
            client::time_range range;
            while (!in.empty() && !client::read_time_range(in, range)) {
            }
            break;
        }
        case 2: {
            std::vector<client::ranged_bitmaps> items;
            if (!client::read_ranged_bitmaps(in, items)) {
                for (const auto& item : items)
                    for (const auto& b : item.bitmaps)
                        if (b.bitmap.words.size() * 64 < b.bitmap.bits) __builtin_trap();
            }
            break;
        }
        case 3: {
            client::symbol_counts counts;
            (void)client::read_symbol_counts(in, counts);
            break;
        }
        case 4: {
            client::grouped_results results;
            (void)client::read_grouped_results(in, results);
            break;
        }
        case 5: {
            std::vector<mvl::timespec> stamps;
            if (!serialization::read_pod_vector(in, stamps)) {
                std::sort(stamps.begin(), stamps.end());
                stamps.erase(std::unique(stamps.begin(), stamps.end()), stamps.end());
                if (!std::is_sorted(stamps.begin(), stamps.end())) __builtin_trap();
            }
            break;
        }
        case 6: {
            std::vector<query::aggregation_state> values;
            (void)client::read_value_list(in, values);
            break;
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const mvl::fuzz::allocation_bound bound((1u << 20) + 64 * size);
    run(data[0], input_stream(data + 1, size - 1));
    return 0;
}
