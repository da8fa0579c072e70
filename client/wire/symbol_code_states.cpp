/*
 * Finds the symbol codes held in aggregation states and rewrites those states with names. The
 * caller first runs the collecting pass over its states, then fills the resolver's names for the
 * wanted codes, then runs the substituting pass. Both passes switch on the variant index, so an
 * alternative that holds codes needs a case in each: without the first its codes are never asked
 * for, without the second they stay in the result.
 */
#include "client/wire/symbol_code_states.h"

namespace mvl::client {

namespace {

using namespace query;

// Makes a new buffer per call. An unknown code arrives here as the empty string and gives a buffer
// of size 0, not a null one.
state_buffer shared_name_of(const std::string& name) {
    return mvl::make_shared_buffer(name.data(), name.size());
}

}  // namespace

void symbol_resolver::want(std::int64_t code) {
    if (knows(code)) return;
    // The set rejects repeats while the vector keeps the order of arrival. The two belong
    // together: a code still in the set is not listed again, even if the vector has been emptied.
    if (wanted_set.insert(code).second) wanted.push_back(code);
}

const std::string& symbol_resolver::name_of(std::int64_t code) const {
    // Static, because the function returns a reference and needs an empty string that outlives the
    // call.
    static const std::string none;
    const auto found = names.find(code);
    return found == names.end() ? none : found->second;
}

const std::shared_ptr<mvl::buffer>& symbol_resolver::shared_name(std::int64_t code) {
    auto [it, fresh] = shared_names_.try_emplace(code);
    // The buffer is made on the first request and kept, so ask for it after the name has been
    // learnt; an earlier request fixes the empty name for that code.
    if (fresh) it->second = shared_name_of(name_of(code));
    return it->second;
}

void collect_symbol_codes(const aggregation_state& state, symbol_resolver& resolver) {
    switch (state.index()) {
        case 5:
            resolver.want(std::get<5>(state).value);
            break;
        case 11:
            resolver.want(std::get<11>(state).int_accumulator);
            break;
        case 17: {
            const auto& a = std::get<17>(state);
            resolver.want(a.first_value);
            resolver.want(a.last_value);
            break;
        }
        case 29:
            for (const auto& [code, seen] : std::get<29>(state).values) resolver.want(code);
            break;
        default:
            break;
    }
}

aggregation_state substitute_symbol_codes(const aggregation_state& state, const symbol_resolver& resolver) {
    switch (state.index()) {
        case 5: {
            const auto& p = std::get<5>(state);
            return symbol_point{p.timestamp, shared_name_of(resolver.name_of(p.value)), p.count};
        }
        case 11: {
            const auto& s = std::get<11>(state);
            // The count and the name are what the named form keeps; the sum's floating-point
            // accumulator is dropped.
            return counted_buffer<13>{s.count, shared_name_of(resolver.name_of(s.int_accumulator))};
        }
        case 17: {
            const auto& a = std::get<17>(state);
            // The result is carried over as computed on the codes. It is not worked out again on
            // the names, even where two codes share one.
            blob_adjacency out;
            out.count = a.count;
            out.first_value = shared_name_of(resolver.name_of(a.first_value));
            out.last_value = shared_name_of(resolver.name_of(a.last_value));
            out.timestamp = a.timestamp;
            out.result = a.result;
            return out;
        }
        case 29: {
            const auto& source = std::get<29>(state).values;
            blob_distinct out;
            // An upper bound: codes that share a name can only make the output smaller.
            out.values.reserve(source.size());
            for (const auto& [code, seen] : source) {
                auto [it, fresh] = out.values.try_emplace(shared_name_of(resolver.name_of(code)), seen);
                if (!fresh) {
                    // The later code's entry: its shared string and its count.
                    const std::uint64_t count = seen;
                    state_buffer name = shared_name_of(resolver.name_of(code));
                    // The entry is erased and inserted again because a map key cannot be assigned
                    // in place. Counts are replaced, not added: codes with 10 and 30 occurrences
                    // under one name leave 10 or 30, whichever came later, never 40.
                    out.values.erase(it);
                    out.values.emplace(std::move(name), count);
                }
            }
            return out;
        }
        default:
            return state;
    }
}

}  // namespace mvl::client
