/*
 * Wraps the node's handler for message 8: steps with an empty name addressed to the node's own id
 * end its staged statements, and the rest go to the handler that was there before.
 */
#include "tests/cluster/statement_steps.h"

#include "runtime/errors/layer_categories.h"
#include "runtime/serialization/primitives.h"
#include "tests/cluster/carrier_handlers.h"
#include "tests/cluster/cluster.h"

namespace mvl::testing {

void install_statement_step_handlers(node& self) {
    // Taken before set() replaces it, so the entry steps must be installed earlier to be
    // reachable.
    const carrier_handler entry_steps = self.handlers().find(8);
    self.handlers().set(8, [&self, entry_steps](carrier_call& call) -> carrier_answer {
        // Peeks through a copy, so the wrapped handler still reads the fields from their start.
        serialization::input_stream fields = call.fields;
        std::span<const std::uint8_t> name;
        std::uint8_t operation = 0;
        const bool read =
            !serialization::read_span(fields, name) && !serialization::read_u8(fields, operation);
        if (read && name.empty() && call.request->id == self.info().id) {
            // Of the accepted steps, 2 and 4 pass true to end_staged(), 3 passes false, and 1
            // leaves staged statements alone.
            if (operation < 1 || operation > 4)
                return fail(kernel::make_error(kernel::kernel_error::unexpected_value));
            // The statements staged under the transaction: made at its commit, forgotten at release.
            if (operation != 1) self.shards().end_staged(call.request->uuid, operation != 3);
            return {};
        }
        return entry_steps ? entry_steps(call)
                           : fail(kernel::make_error(kernel::kernel_error::unexpected_value));
    });
}

}  // namespace mvl::testing
