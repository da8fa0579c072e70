/*
 * Decodes one node's carrier replies, hands each entry to the caller's merge and counts its rows,
 * stopping at the first error.
 */
#include "client/requests/select_policies.h"

#include "runtime/errors/layer_categories.h"
#include "runtime/log/log.h"

namespace mvl::query {

boost::system::error_code select_batch_policy::decode_replies(
    const client::node_group&, std::span<const chord::chord_carrier_reply> replies) {
    // The index an entry must have: 1 for a plain select, 2 for a group-by.
    const std::size_t due = group_by ? 2 : 1;
    for (const chord::chord_carrier_reply& reply : replies) {
        if (reply.result.error.failed()) return reply.result.error;
        serialization::input_stream in(reply.result.content_bytes());
        node_results entry;
        if (boost::system::error_code ec = serialization::read_node_results(in, entry)) {
            log::log(log::level::error, "could not deserialize entry: {}", ec.message());
            return ec;
        }
        // Tested before the index check, so an empty entry passes for both kinds of select.
        if (entry.index() == 0) continue;
        if (entry.index() != due) return kernel::make_error(kernel::kernel_error::internal_error);
        // Read before the merge, which gets the entry by mutable reference and may change it.
        const std::uint64_t count =
            entry.index() == 1 ? std::get<1>(entry).header : std::get<2>(entry).header;
        if (merge) {
            if (boost::system::error_code ec = merge(entry)) return ec;
        }
        // Counted once the entry merged: a refused entry adds no rows.
        rows.fetch_add(count);
    }
    return {};
}

}  // namespace mvl::query
