// Whether an UPDATE statement is ready for its writes: the fields of the statement environment
// the check reads, and the check. Fields are tested in order; it never throws.
#pragma once

#include <cstdint>

#include "client/api.h"
#include "client/network/transaction_token.h"

namespace mvl::query {

inline constexpr std::int32_t statement_state_nothing_to_execute = 2;
inline constexpr std::int32_t statement_state_failed = 4;

struct update_readiness_fields {
    std::int32_t state{0};
    const client::transaction_token* token{nullptr};  // its three identities must be non-zero
    const void* prepared{nullptr};                    // set by the UPDATE preparation
    std::uint8_t flag{0};
    const void* tables{nullptr};     // the statement's resolved tables
    const void* per_table{nullptr};  // the list the execution walks for each table
};

// 0 when ready, otherwise 0xE3000002.
mvl_error_t check_update_ready(const update_readiness_fields& fields) noexcept;

}  // namespace mvl::query
