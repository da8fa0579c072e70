// The single-entry road: one carrier request about one entry, sent to the node that holds it and
// checked on the way back, with at most three attempts.
//
// - single_entry_exchange() (with_entry_retries() is the same loop): each attempt locates the
//   node (the owner, or a replica), builds the payload, wraps it into one carrier request (the
//   entry's id as target, client id 0, a zero uuid, the request flags, marker 1), sends it through
//   the handle's "sync" pool and checks the reply. A builder error ends the loop at once. A failed
//   exchange drops the node from the ring view. The next attempt forces the lookup to ask the
//   cluster. After three attempts the last attempt's outcome is the result.
// - A write (a payload whose kind does not mark it as a read) is tried again only when it cannot
//   have reached the node: a failed lookup, a request that was not wholly sent (refused or failed
//   connect), or an answer saying the node is the wrong one. Otherwise a lost reply could apply an
//   addition twice, or answer "already exists" for the table the first attempt created.
// - check_single_entry_reply(): the messages of a carrier reply or a result go to the handle's
//   message sink under the entry's name first. A carrier reply passes; ring information (an
//   arc) replaces the node's record when it is valid and asks for another attempt (wrong
//   peer); a result passes
//   when it carries neither a failure nor content; everything else drops the node and is an
//   unexpected reply. A carried failure drops the node only when the context says so (the content
//   read and the table requests); entry outcomes such as "not found" never need a new ring.
// - run_entry_request(): connects when needed, runs the loop and turns its outcome into a status:
//   loop errors with the local origin; a carrier reply through the kind's decoder; an unexpected
//   kind of reply (neither a carrier reply, ring information nor a result carrying a failure),
//   or a result with nothing in it, empties both pools and the ring view (the next call
//   reconnects) and is 0xA3000031.
// Runs on the calling thread; no lock is held across the network exchange.
#pragma once

#include <boost/system/error_code.hpp>
#include <cstdint>
#include <memory>
#include <string_view>

#include "client/api.h"
#include "client/api/handle.h"
#include "client/api/translate_error.h"
#include "client/requests/carrier_reply_checks.h"
#include "client/wire/carrier_payload.h"
#include "client/wire/message.h"
#include "runtime/names/entry_key.h"

namespace mvl::client {

enum class entry_locator { owner, replica };

// A carried failure drops the node (the content read, table creation, message 141) or keeps it.
enum class carried_failure { drops_node, keeps_node };

struct entry_target {
    chord::entry_id id{};
    std::string_view name;
};

struct exchange_context {
    api::handle* handle = nullptr;
    chord::node_info node;
    std::string_view entry_name;
    carried_failure on_failure = carried_failure::keeps_node;
    bool retry = false;  // set by the check when another attempt is wanted
};

struct entry_outcome {
    boost::system::error_code error;
    protocol::message reply;
    std::shared_ptr<mvl::buffer> buffer;  // the received bytes the reply views
    // The node answered with a kind of reply an entry request never gets.
    bool unexpected = false;
};

inline constexpr int max_entry_attempts = 3;

boost::system::error_code check_single_entry_reply(exchange_context& context, const protocol::message& reply);

struct entry_request_kind {
    entry_locator locator = entry_locator::owner;
    std::uint16_t flags = 0;
    carried_failure on_failure = carried_failure::keeps_node;
};

namespace detail {
struct payload_source {
    virtual built_payload build() const = 0;

protected:
    ~payload_source() = default;
};
template <class Build>
struct payload_source_of final : payload_source {
    explicit payload_source_of(Build& b) : build_(b) {}
    built_payload build() const override { return build_(); }
    Build& build_;
};
entry_outcome run_exchange(api::handle& h, const entry_request_kind& kind, const entry_target& target,
                           std::uint32_t mode, const payload_source& source);
}  // namespace detail

// `build()` returns the payload of one attempt (built_payload); it runs once per attempt.
template <class Build>
entry_outcome single_entry_exchange(api::handle& h, const entry_request_kind& kind,
                                    const entry_target& target, std::uint32_t mode, Build&& build) {
    return detail::run_exchange(h, kind, target, mode,
                                detail::payload_source_of<std::remove_reference_t<Build>>(build));
}
template <class Build>
entry_outcome with_entry_retries(api::handle& h, const entry_request_kind& kind, const entry_target& target,
                                 std::uint32_t mode, Build&& build) {
    return single_entry_exchange(h, kind, target, mode, std::forward<Build>(build));
}

// `decode(const chord::chord_carrier_reply&)` returns the status of a carrier reply.
template <class Build, class Decode>
mvl_error_t run_entry_request(api::handle& h, const entry_request_kind& kind, const entry_target& target,
                              Build&& build, Decode&& decode) {
    if (const mvl_error_t status = h.ensure_connected()) return status;
    entry_outcome outcome = single_entry_exchange(h, kind, target, 0, build);
    if (outcome.error && !outcome.unexpected)
        return api::translate_error(outcome.error, MVL_ORIGIN_LOCAL_SYSTEM);
    if (const auto* carrier = std::get_if<chord::chord_carrier_reply>(&outcome.reply))
        return decode(*carrier);
    h.reset_connection_state();
    return check_carrier_reply(outcome.reply).status;
}

// The status of a carrier reply's result: its failure with the remote origin, or 0.
inline mvl_error_t carrier_reply_status(const chord::chord_carrier_reply& reply) {
    return api::translate_error(reply.result.error, MVL_ORIGIN_REMOTE_SYSTEM);
}

}  // namespace mvl::client
