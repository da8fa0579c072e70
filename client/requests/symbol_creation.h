// New names of a symbol table get their codes here. Codes stay unique because a range is reserved
// with one atomic addition on the table's index; a name keeps one code because its sym entry is
// made with a create-only put inside a transaction, so a name another client made meanwhile
// answers "already exists" and is read back.
//
// - get_or_create_symbol_codes(): lookup, creation of the missing names, re-read of the names
//   that met a conflict (one that still cannot be read is 0xE3000002). On success every name is
//   in `codes`.
// - create_symbols(): reserve, then inside one transaction the sym puts, then the code puts; the
//   transaction ends as a batch push does, except that names all held by one node commit in one
//   step. A failure of either batch rolls back. A table whose name holds '.' gets no new codes
//   (0xC2000018): its code keys would read as another table's.
// - reserve_symbol_codes(): more than 1,000,000,000 codes at once is 0xE3000002, nothing sent;
//   a missing index is created with the create-only put (a loser of that race adds).
// Codes of a range that end up unused are never handed out again. Calling thread only.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "client/api/handle.h"
#include "client/requests/symbol_keys.h"
#include "client/requests/transaction.h"

namespace mvl::client {

struct reserved_codes {
    std::int64_t end = 0;
    std::int64_t first = 0;
    mvl_error_t status = MVL_SUCCESS;
};

mvl_error_t get_or_create_symbol_codes(api::handle& h, std::string_view table, const symbol_name_set& names,
                                       symbol_code_map& codes);

mvl_error_t create_symbols(api::handle& h, std::string_view table, const symbol_name_set& missing,
                           symbol_code_map& created, symbol_name_set& conflicts);

reserved_codes reserve_symbol_codes(api::handle& h, std::string_view table, std::uint64_t n);

// Prepares the operations with request flags 32 on the transaction's token and sends them. The
// nodes of the operations that succeeded become the transaction's participants; "already exists"
// is neither a failure nor a participation. The last other failure, or the send's, is returned.
mvl_error_t run_transactional_operations(transaction& t, api::handle& h, std::vector<batch_operation>& ops);

// Sym put outcomes: created (name -> code) and code texts (decimal code -> name) for the puts
// that succeeded, conflicts for "already exists"; any other status is returned.
mvl_error_t decode_symbol_creation(std::string_view table, const std::vector<batch_operation>& ops,
                                   tsl::robin_map<std::string, std::string>& code_texts,
                                   symbol_code_map& created, symbol_name_set& conflicts);

// Blob puts of the names under their code keys; `keys` holds the key texts the records point to.
std::vector<batch_operation> make_code_entry_operations(
    std::string_view table, const tsl::robin_map<std::string, std::string>& code_texts,
    std::vector<std::string>& keys);

}  // namespace mvl::client
