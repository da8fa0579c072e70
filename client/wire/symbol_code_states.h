// Symbol codes inside aggregation states: nodes aggregate a symbol column over its 64-bit codes;
// before a state reaches a result every code becomes its name, in two passes around a resolver
// that learns the names of one symbol table's codes.
//
// - Four alternatives hold codes, each with a named counterpart: 5 (a point whose value is a
//   code) -> 8 (the point with the name); 11 (a count and, in its integer accumulator, a code)
//   -> 13 (the count and the name); 17 (adjacent changes between two codes) -> 15 (between two
//   names); 29 (distinct codes and their occurrences) -> 27 (distinct names). Every other
//   alternative holds no code and is copied as it is (shared buffers shared).
// - collect_symbol_codes(): registers every code the state holds that the resolver does not know,
//   once each, in the order met (a map's codes in its iteration order).
// - substitute_symbol_codes(): the named form; a code the resolver does not know has the empty
//   name. In a distinct map two codes of one name leave one entry, with the later code's count.
// - The null code (INT64_MIN) always has the empty name and is never registered.
// Pure functions; a resolver is filled by one thread at a time.
#pragma once

#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "client/wire/aggregation_state.h"

namespace mvl::client {

struct symbol_resolver {
    static constexpr std::int64_t null_code = std::numeric_limits<std::int64_t>::min();

    std::unordered_map<std::int64_t, std::string> names;
    std::unordered_set<std::int64_t> wanted_set;
    std::vector<std::int64_t> wanted;

    bool knows(std::int64_t code) const { return code == null_code || names.contains(code); }
    // Registers the code unless it is known or registered already.
    void want(std::int64_t code);
    // The code's name; empty when unknown.
    const std::string& name_of(std::int64_t code) const;
    // The name's bytes as one buffer per code, shared by everything that holds the name.
    const std::shared_ptr<mvl::buffer>& shared_name(std::int64_t code);

private:
    std::unordered_map<std::int64_t, std::shared_ptr<mvl::buffer>> shared_names_;
};

void collect_symbol_codes(const query::aggregation_state& state, symbol_resolver& resolver);
query::aggregation_state substitute_symbol_codes(const query::aggregation_state& state,
                                                 const symbol_resolver& resolver);

}  // namespace mvl::client
