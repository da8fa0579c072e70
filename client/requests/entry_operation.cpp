#include "client/requests/entry_operation.h"

#include "client/api/timestamps.h"
#include "client/requests/grouped_requests.h"
#include "client/wire/carrier_requests.h"
#include "client/wire/name_bytes.h"

namespace mvl::client {

namespace {
constexpr std::uint32_t remote_origin = 0xF0000000u;
}  // namespace

prepared_carrier_request make_entry_operation_request(const touched_entry& entry, std::uint8_t operation,
                                                      std::uint64_t position, const mvl::uuid& stamp) {
    const std::string_view alias = with_nul(entry.second);
    return prepare_carrier_request(
        build_blob_and_byte_request(message_ids::blob_and_byte, payload_writes_entry,
                                    {reinterpret_cast<const std::uint8_t*>(alias.data()), alias.size()},
                                    operation),
        entry.first, position, &stamp, chord::transactional_option);
}

mvl_error_t send_entry_operation(api::handle& h, const transaction_token& token,
                                 const std::vector<touched_entry>& entries, std::uint8_t operation) {
    request_state state(token.copy(), {});
    const mvl::uuid stamp = token_uuid(token);
    state.request_names.reserve(entries.size());
    state.carrier_requests.reserve(entries.size());
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const auto& [id, name] = entries[i];
        prepared_carrier_request prepared = make_entry_operation_request(entries[i], operation, i, stamp);
        if (prepared.error) return api::translate_error(prepared.error, MVL_ORIGIN_LOCAL_SYSTEM);
        state.kept_buffers.push_back(std::move(prepared.payload_buffer));
        state.request_names.push_back(name);
        state.carrier_requests.push_back(prepared.request);
    }
    if (auto ec = group_entries_by_node(state)) return api::translate_error(ec, MVL_ORIGIN_LOCAL_SYSTEM);
    only_check_error_batch_policy policy;
    const boost::system::error_code ec = dispatch_batch(h, state, policy);
    if (!ec) return MVL_SUCCESS;
    log::log(log::level::warning, "cannot set transaction state: error {}", ec.message());
    return api::translate_error(ec, remote_origin);
}

}  // namespace mvl::client
