// The result of a query on both sides of the C interface.
//
// - query_result: what the runner and the result builders fill while a statement runs; moved,
//   never copied (a move keeps every cell's byte address, the pool's copies included).
//   message_only: the result carries only its message (errors, statements without a table).
// - byte_pool: the byte strings the cells of types 1 (blob) and 5 (string) point to; equal strings
//   share one copy, and a copy never moves while the pool lives.
// - make_query_result(): the object the caller reads through its view (client/api.h's
//   mvl_query_result_t): a message-only result without message gives no object; every address in
//   the view stays valid until the object is destroyed. Its row pointers point into the result's
//   one block of cells, row after row.
// - track_query_result(): registers the object with the handle's objects tracker as "query
//   result" and answers the view's address; mvl_release on it destroys the object.
// Calling thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "client/api.h"
#include "query/shaping/result_rows.h"

namespace mvl::api {
class handle;
}

namespace mvl::query {

using column_ref = mvl_query_column_t;
using result_view = mvl_query_result_t;

class byte_pool {
public:
    // The pool's copy of the bytes, inserted when no equal string is held.
    const std::uint8_t* intern(const void* bytes, std::size_t length);
    std::size_t size() const noexcept { return strings_.size(); }
    // Moves every string out, in the pool's order; their bytes keep their addresses.
    std::vector<std::vector<std::uint8_t>> take();

private:
    // Byte-wise, unsigned, the shorter first on a common prefix; a lookup compares the caller's
    // bytes where they lie, so only a string the pool does not hold yet is copied.
    struct byte_order {
        using is_transparent = void;
        static bool less(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b) noexcept;
        bool operator()(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b) const noexcept {
            return less(a, b);
        }
        bool operator()(const std::vector<std::uint8_t>& a,
                        const std::vector<std::uint8_t>& b) const noexcept {
            return less(a, b);
        }
        bool operator()(std::span<const std::uint8_t> a, const std::vector<std::uint8_t>& b) const noexcept {
            return less(a, b);
        }
        bool operator()(const std::vector<std::uint8_t>& a, std::span<const std::uint8_t> b) const noexcept {
            return less(a, b);
        }
    };
    std::set<std::vector<std::uint8_t>, byte_order> strings_;
};

struct query_result {
    bool message_only = false;
    std::string message;
    std::uint32_t reported_count = 0;
    result_rows rows;  // every cell of the table in one block
    std::vector<std::string> column_names;
    std::vector<std::string> table_names;
    byte_pool pool;

    query_result() = default;
    query_result(query_result&&) noexcept = default;
    query_result& operator=(query_result&&) noexcept = default;
    query_result(const query_result&) = delete;
    query_result& operator=(const query_result&) = delete;
};

struct result_object {
    query_result result;
    std::string message;
    std::vector<column_ref> columns;
    std::vector<const result_cell*> row_refs;
    std::vector<std::vector<std::uint8_t>> pooled;
    result_view view{};
};

// A message-only result holding the text (possibly empty).
query_result make_error_result(std::string message);
std::unique_ptr<result_object> make_query_result(query_result result);
result_view* track_query_result(api::handle& h, std::unique_ptr<result_object> object);

// The statement kinds whose result is a table: SELECT, SHOW DISK_USAGE, SHOW GRANTS, SHOW TABLE,
// SHOW TABLES, ANALYZE, TRIM.
bool is_tabular_kind(std::uint32_t statement_type) noexcept;

}  // namespace mvl::query
