/*
 * Wraps the read handler of each node in the ring with one that compares the request's alias with
 * a fixed set before passing the call on.
 */
#include "tests/cluster/entry_denials.h"

#include <memory>
#include <utility>

#include "runtime/errors/layer_categories.h"
#include "runtime/serialization/primitives.h"
#include "tests/cluster/cluster.h"

namespace mvl::testing {

void deny_entry_reads(cluster& ring, std::set<std::string> aliases) {
    // One immutable set is shared by the handlers of all nodes, which keep it alive after this
    // function returns.
    const auto denied = std::make_shared<const std::set<std::string>>(std::move(aliases));
    constexpr std::uint16_t entry_read = 1;
    for (std::size_t i = 0; i < ring.size(); ++i) {
        carrier_handlers& handlers = ring.node(i).handlers();
        // Fetched before set replaces it; otherwise the wrapper would have no handler to pass
        // other reads to.
        carrier_handler previous = handlers.find(entry_read);
        handlers.set(entry_read, [denied, previous = std::move(previous)](carrier_call& call) {
            // Peek at the alias (its text and NUL) on a copy, so the next handler reads it again.
            serialization::input_stream fields = call.fields;
            std::string_view alias;
            // A name that cannot be read is not refused here; the previous handler meets the same
            // bytes and answers for them.
            if (!serialization::read_span(fields, alias)) {
                if (!alias.empty() && alias.back() == '\0') alias.remove_suffix(1);
                if (denied->contains(std::string(alias)))
                    return fail(kernel::make_error(kernel::kernel_error::access_denied));
            }
            return previous ? previous(call)
                            : fail(kernel::make_error(kernel::kernel_error::unknown_message_id));
        });
    }
}

}  // namespace mvl::testing
