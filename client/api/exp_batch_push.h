// The body of mvl_exp_batch_push: checks, rows in timestamp order, a transaction token, the
// schemas (the caller's, or fetched), symbol codes, where-duplicate columns, then the writer.
//
// - Schemas supplied (*table_schemas not null): checked, used, nothing written back; the table
//   information is fetched once (for the where-duplicate columns). Otherwise it is fetched twice
//   and, when table_schemas points to null and the push succeeds, the fetched schemas are handed
//   out there as one tracked object ("mvl_exp_batch_push table_schemas", freed by mvl_release).
// - Symbol columns (a schema column naming a symbol table, in a table with rows): the strings of
//   every column sharing a symbol table get their codes in one lookup-or-create; the empty string
//   is the null code.
// - Checks throw (0xC2000018); the token, the fetches, the symbol codes and the writer return
//   their failing status unchanged. Nothing the caller passed is written but *table_schemas.
#pragma once

#include <cstddef>
#include <cstdint>

#include "client/api.h"
#include "client/api/handle.h"
#include "client/api/retry_policy.h"

namespace mvl::api {

// The attempt as the retry policy sees it: in the modes without a transaction (fast, async) an
// attempt whose writer may have stored rows (0xB200002C) is not to be run again; one whose every
// message was refused is.
attempt_outcome exp_batch_push_attempt(handle& h, std::uint32_t mode, const mvl_exp_batch_push_table* tables,
                                       std::size_t count,
                                       const mvl_exp_batch_push_table_schema** table_schemas);

inline mvl_error_t exp_batch_push(handle& h, std::uint32_t mode, const mvl_exp_batch_push_table* tables,
                                  std::size_t count, const mvl_exp_batch_push_table_schema** table_schemas) {
    return exp_batch_push_attempt(h, mode, tables, count, table_schemas).status;
}

}  // namespace mvl::api
