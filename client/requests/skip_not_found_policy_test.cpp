// The removal batches' policy: which failure the batch reports.
#include "client/requests/skip_not_found_policy.h"

#include <gtest/gtest.h>

#include "runtime/errors/layer_categories.h"

namespace {

namespace chord = mvl::chord;
namespace client = mvl::client;
namespace kernel = mvl::kernel;
namespace persistence = mvl::persistence;
using boost::system::error_code;

TEST(SkipNotFoundPolicy, NotFoundIsSkippedAndTheLastOtherFailureReported) {
    const error_code not_found = kernel::make_error(kernel::kernel_error::entry_not_found);
    const error_code not_on_disk = persistence::make_error(persistence::persistence_error::not_found);
    const error_code incompatible = kernel::make_error(kernel::kernel_error::incompatible_type);
    const error_code corrupted = persistence::make_error(persistence::persistence_error::corrupted);
    const struct {
        const char* name;
        std::vector<error_code> results;
        std::uint64_t payload_kind;
        error_code reported;
    } cases[] = {
        {"not found, other failure, success", {not_found, incompatible, {}}, 1, incompatible},
        {"two failures: the later wins", {incompatible, corrupted, not_on_disk}, 1, corrupted},
        {"only not found and successes", {not_on_disk, {}, not_found}, 1, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        client::node_group group;
        std::vector<chord::chord_carrier_reply> replies;
        for (std::size_t i = 0; i < c.results.size(); ++i) {
            const std::string name(1, static_cast<char>('a' + i));
            group.entry_names.push_back(name);
            chord::chord_carrier_request r;
            r.id = chord::make_id(name.c_str(), name.size() + 1);
            r.payload_kind = c.payload_kind;
            group.carrier_requests.push_back(r);
            replies.emplace_back().result.error = c.results[i];
        }
        client::skip_not_found_batch_policy policy;
        EXPECT_EQ(policy.decode_replies(group, replies), c.reported);
    }
}

}  // namespace
