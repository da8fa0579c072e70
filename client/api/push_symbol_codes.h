// The symbol codes of pushed string columns stored as symbols: one code per row, in row order, the
// empty string being the null symbol.
//
// - symbol_rows maps the rows of the columns of one symbol table to their distinct names, each
//   row once: its bytes are found by address and length first (callers usually point their rows
//   at a few strings), then by text, so a distinct text is hashed and copied once per push and a
//   row whose bytes are each their own copy costs one hash of its text.
// - add() appends one slot per row to `slots` (a name's number among names(), null_symbol_code
//   for the empty name); to_codes() then turns each slot into its name's code, which `codes`
//   must hold for every name.
// One push, one thread.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "client/api.h"
#include "client/batch/batch_table_push.h"
#include "client/requests/symbol_keys.h"
#include "client/requests/symbol_name_map.h"

namespace mvl::api {

using client::null_symbol_code;

class symbol_rows {
public:
    void add(std::span<const mvl_string_t> rows, std::vector<std::int64_t>& slots);
    client::symbol_name_set names() const;
    void to_codes(std::span<std::int64_t> slots, const client::symbol_code_map& codes);

private:
    client::pushed_symbol_names names_;
};

}  // namespace mvl::api
