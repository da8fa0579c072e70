// The reply steps of the ring-wide reads, fed one node's carrier replies as they come off the
// wire: range reads of every column type, condition evaluation, timestamps and range erase. They
// must never crash, never read past a reply and never allocate more than the replies justify,
// and what they keep must hold their promises: shards once each by base time (a repeated answer changes
// nothing), as many offsets as values in every kept chunk (a reply whose counts differ is refused), no empty
// bitmap and no bitmap with fewer words than its bit count needs, the word counter equal to the words kept,
// timestamps merged in order once each, erased entries under their own ids.
//
// Input: a selector byte (the step), a byte whose bit i makes reply i carry a node error, then
// the replies' contents, each a 2-byte little-endian length and that many bytes (the last one
// takes what is left when its length runs past the end); at most 8 replies.
//
// Allocation bound: 1 MiB + 64 bytes per input byte, live at once.
// libFuzzer options: -max_len=65536

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "client/requests/erase_replies.h"
#include "client/requests/expression_evaluation.h"
#include "client/requests/range_reads.h"
#include "client/requests/timestamp_replies.h"
#include "fuzz/allocation_bound.h"
#include "runtime/errors/layer_categories.h"

namespace {

using namespace mvl;

std::vector<chord::chord_carrier_reply> split_replies(std::uint8_t failing, const std::uint8_t* data,
                                                      std::size_t size) {
    std::vector<chord::chord_carrier_reply> replies;
    while (size >= 2 && replies.size() < 8) {
        std::size_t length = static_cast<std::size_t>(data[0]) | (static_cast<std::size_t>(data[1]) << 8);
        data += 2;
        size -= 2;
        length = std::min(length, size);
        chord::chord_carrier_reply& r = replies.emplace_back();
        r.client_id = replies.size() - 1;
        r.result.set_content(data, length);
        if ((failing >> (replies.size() - 1)) & 1)
            r.result.error = kernel::make_error(kernel::kernel_error::access_denied);
        data += length;
        size -= length;
    }
    return replies;
}

template <int N>
void range_step(std::span<const chord::chord_carrier_reply> replies) {
    client::shard_records<typename client::range_chunk_of<N>::type> records;
    client::ts_get_ranges_batch_policy<N> policy{&records};
    const client::node_group group;
    (void)policy.decode_replies(group, replies);
    std::vector<std::pair<std::int64_t, std::size_t>> once;
    for (const auto& [base, chunk] : records.shards) {
        if (chunk.offsets.size() != chunk.values.size()) std::abort();
        once.emplace_back(base, chunk.offsets.size());
    }
    // A second node answering the same shards changes nothing: each shard is kept once.
    (void)policy.decode_replies(group, replies);
    std::vector<std::pair<std::int64_t, std::size_t>> twice;
    for (const auto& [base, chunk] : records.shards) twice.emplace_back(base, chunk.offsets.size());
    if (once != twice) std::abort();
}

void expression_step(std::span<const chord::chord_carrier_reply> replies) {
    client::ts_evaluate_expression_batch_policy policy;
    std::uint32_t words = 0;
    policy.word_count = &words;
    (void)client::evaluate_expression_reply(policy, replies);
    std::uint64_t kept = 0;
    for (const auto& [range, pairs] : policy.bitmaps) {
        if (pairs.empty()) std::abort();
        for (const auto& pair : pairs) {
            if (pair.bitmap.words.empty() || pair.bitmap.words.size() * 64 < pair.bitmap.bits) std::abort();
            kept += pair.bitmap.words.size();
        }
    }
    if (static_cast<std::uint32_t>(kept) != words) std::abort();
    const std::vector<client::ranged_selection> selection = client::take_selection(policy);
    for (std::size_t i = 1; i < selection.size(); ++i)
        if (!client::time_range_less{}(selection[i - 1].range, selection[i].range)) std::abort();
}

void timestamp_step(std::span<const chord::chord_carrier_reply> replies) {
    client::timestamp_collector collector;
    (void)client::decode_timestamp_replies(collector, replies);
    client::timestamp_set merged;
    client::merge_timestamp_lists(collector, merged);
    if (std::adjacent_find(merged.begin(), merged.end(), [](const mvl::timespec& a, const mvl::timespec& b) {
            return !(a < b);
        }) != merged.end())
        std::abort();
}

void erase_step(std::span<const chord::chord_carrier_reply> replies) {
    client::ts_erase_range_batch_policy policy;
    (void)client::erase_ranges_reply(policy, replies);
    for (const auto& [id, alias] : policy.erased)
        if (chord::make_id(alias.c_str(), alias.size() + 1) != id) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    const mvl::fuzz::allocation_bound bound((1u << 20) + 64 * size);
    const std::vector<mvl::chord::chord_carrier_reply> replies = split_replies(data[1], data + 2, size - 2);
    switch (data[0] % 9) {
        case 0:
            range_step<0>(replies);
            break;
        case 1:
            range_step<1>(replies);
            break;
        case 2:
            range_step<2>(replies);
            break;
        case 3:
            range_step<3>(replies);
            break;
        case 4:
            range_step<4>(replies);
            break;
        case 5:
            range_step<5>(replies);
            break;
        case 6:
            expression_step(replies);
            break;
        case 7:
            timestamp_step(replies);
            break;
        default:
            erase_step(replies);
            break;
    }
    return 0;
}
