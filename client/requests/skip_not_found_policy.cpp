#include "client/requests/skip_not_found_policy.h"

#include "runtime/errors/layer_categories.h"

namespace mvl::client {

boost::system::error_code skip_not_found_batch_policy::decode_replies(
    const node_group& group, std::span<const chord::chord_carrier_reply> replies) {
    const boost::system::error_code not_found = kernel::make_error(kernel::kernel_error::entry_not_found);
    const boost::system::error_code not_on_disk =
        persistence::make_error(persistence::persistence_error::not_found);
    boost::system::error_code last_failure;
    for (std::size_t i = 0; i < replies.size() && i < group.entry_names.size(); ++i) {
        const boost::system::error_code& e = replies[i].result.error;
        if (e.failed() && e != not_found && e != not_on_disk) last_failure = e;
    }
    return last_failure;
}

}  // namespace mvl::client
