/*
 * Sets handlers on a node for request 131, answered from the entry store, and for 143, 147 and
 * 149, answered with fixed bytes. Each handler checks the option and the id before it answers. The
 * lambdas keep references to the node and, for 131, the store, so both must outlive the handlers.
 */
#include "tests/cluster/ring_request_handlers.h"

#include "runtime/errors/layer_categories.h"
#include "runtime/serialization/primitives.h"
#include "tests/cluster/cluster.h"

namespace mvl::testing {

namespace {

bool addressed_to(const carrier_call& call, const node& self, std::uint16_t option) {
    return call.request->options == option && call.request->id == self.info().id;
}

carrier_answer unexpected() {
    return fail(kernel::make_error(kernel::kernel_error::unexpected_value));
}

}  // namespace

void install_ring_request_handlers(node& self, entry_store& store) {
    self.handlers().set(131, [&self, &store](carrier_call& call) {
        std::span<const std::uint8_t> alias;
        // The alias goes unused; reading it proves that the body is exactly one span, and leftover
        // bytes fail like a short body.
        if (serialization::read_span(call.fields, alias) || !call.fields.empty())
            return fail(serialization::make_error(serialization::serialization_error::unexpected_end));
        if (!addressed_to(call, self, disk_usage_option)) return unexpected();
        std::uint64_t bytes = 0;
        for (const std::string& name : store.aliases())
            if (const auto e = store.find(name)) bytes += e->content.size();
        carrier_answer a;
        a.content.push_back(0);
        // 64 bits in groups of seven need at most ten bytes.
        std::uint8_t varint[10];
        const std::size_t n = serialization::encode_varint(varint, bytes);
        a.content.insert(a.content.end(), varint, varint + n);
        return a;
    });
    // id is captured by value, since the loop variable is gone when a handler runs; 149 succeeds
    // with empty content.
    for (std::uint16_t id : {143, 147, 149}) {
        self.handlers().set(id, [&self, id](carrier_call& call) {
            if (!addressed_to(call, self, statement_option)) return unexpected();
            // A node that found nothing: no broken shard (143), nothing trimmed (147).
            carrier_answer a;
            if (id == 143) a.content = {0};
            if (id == 147) a.content = {0, 0};
            return a;
        });
    }
}

}  // namespace mvl::testing
