// The three reads of a symbol table (symbol_keys.h holds its layout), each synchronous, one batch
// of single-entry reads (one carrier request per node) for everything asked:
//
// - read_symbol_index(): the index; a value outside 0 .. 2^32 - 1 is corruption (0xF3000048,
//   "Got invalid symbol table index"). A missing index is its read's status (0xB1000008).
// - load_symbol_names(): the names of codes; a code without entry joins `missing`.
// - lookup_symbol_codes(): the codes of names; a name without entry joins `missing`. A name with
//   a NUL byte is refused before anything is sent (0xC2000018).
// Both loads only add to their outputs (an existing key keeps its value). A key's own failure
// other than "not found" is returned, what was decoded before it stays. The token or the
// preparation failing is returned as it is / translated as local; a failed send as remote.
// Any thread; the handle's node-shuffle state is advanced atomically.
#pragma once

#include <cstdint>
#include <string_view>
#include <utility>

#include "client/api/handle.h"
#include "client/requests/symbol_keys.h"

namespace mvl::client {

std::pair<std::uint32_t, mvl_error_t> read_symbol_index(api::handle& h, std::string_view table);

mvl_error_t load_symbol_names(api::handle& h, std::string_view table, const symbol_code_set& codes,
                              symbol_name_map& found, symbol_code_set& missing);

mvl_error_t lookup_symbol_codes(api::handle& h, std::string_view table, const symbol_name_set& names,
                                symbol_code_map& found, symbol_name_set& missing);

// Prepares the operations (request flags 16) on a fresh token and sends them; the outcome of each
// is in its record.
mvl_error_t run_symbol_read_batch(api::handle& h, std::vector<batch_operation>& ops);

}  // namespace mvl::client
