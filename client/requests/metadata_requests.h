// The metadata of many entries by name, in one batched operation: one message-2 request per name,
// grouped by owning node. Entries that do not exist (kernel or persistence "not found") are left
// out of the result; any other failure is the operation's.
//
// - get_entries_metadata(): the output receives one record per existing entry, in reply order.
// - get_entry_rows(): the same as (name, type) rows sorted by name bytes, then by type.
// - get_entry_metadata(): one entry, through one exchange with its owner.
// Calling thread only; the policy's lock orders the appends of several nodes.
#pragma once

#include <span>
#include <string>
#include <vector>

#include "client/api/handle.h"
#include "client/network/node_groups.h"
#include "client/wire/entry_metadata.h"

namespace mvl::client {

struct get_metadata_batch_policy {
    std::vector<kernel::entry_metadata>* output = nullptr;
    std::mutex lock;

    boost::system::error_code decode_replies(const node_group& group,
                                             std::span<const chord::chord_carrier_reply> replies);
};

struct entry_row {
    std::string name;
    std::uint8_t type = 0;
    friend auto operator<=>(const entry_row&, const entry_row&) = default;
};

// Whether the error is a node's "the entry was not found" (kernel 1 or persistence 1).
bool is_not_found(const boost::system::error_code& ec) noexcept;

mvl_error_t get_entries_metadata(api::handle& h, const std::vector<std::string>& names,
                                 std::vector<kernel::entry_metadata>& output);
mvl_error_t get_entry_rows(api::handle& h, const std::vector<std::string>& names,
                           std::vector<entry_row>& rows);
mvl_error_t get_entry_metadata(api::handle& h, const std::string& name, kernel::entry_metadata& output);

}  // namespace mvl::client
