// The stand-in node's reading of the statement messages that carry a condition: DELETE with a
// condition (137), DELETE DUPLICATE (142) and UPDATE (138), as client/wire/statement_messages.h
// writes them, the condition as the condition request writes it (condition_reader.h).
//
// - read_statement_body(): the fields after the envelope; false when they are not such a body
//   or bytes are left over.
// - record_statements(cluster, log): every node answers 137, 142 and 138 sent with the statement
//   option to it as the erasure does (success, value 0: nothing stored changed), after keeping
//   the body it read in `log`; a body it cannot read is a malformed-request failure, kept with
//   `readable` false. The log must outlive the cluster's handlers.
// Handlers run on the cluster's I/O thread; the log is locked.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "query/tree/condition.h"
#include "runtime/serialization/primitives.h"
#include "runtime/time/time_point.h"

namespace mvl::testing {

class cluster;

struct read_statement_column {
    std::string name;
    std::uint8_t kind = 0;
    std::uint64_t number = 0;
    std::optional<std::string> symbol_table;
};

using read_assigned_value = std::variant<std::monostate, std::int64_t, double, mvl::timespec, std::string>;

struct read_statement {
    std::uint16_t message_id = 0;
    std::size_t node = 0;
    bool readable = false;
    std::string head;
    std::vector<read_statement_column> columns;
    std::uint64_t trailer = 0;
    std::vector<std::pair<mvl::timespec, mvl::timespec>> ranges;
    std::vector<std::pair<std::uint64_t, std::string>> keys;  // 142
    query::v0::conditional_expression condition{false};
    std::vector<std::pair<std::uint64_t, read_assigned_value>> assignments;  // 138
};

bool read_statement_body(std::uint16_t message_id, serialization::input_stream& in, read_statement& out);

struct statement_log {
    std::vector<read_statement> of(std::uint16_t message_id) const {
        const std::lock_guard lock(mutex);
        std::vector<read_statement> found;
        for (const read_statement& s : seen)
            if (s.message_id == message_id) found.push_back(s);
        return found;
    }
    void keep(read_statement s) {
        const std::lock_guard lock(mutex);
        seen.push_back(std::move(s));
    }

private:
    mutable std::mutex mutex;
    std::vector<read_statement> seen;
};

void record_statements(cluster& c, statement_log& log);

}  // namespace mvl::testing
