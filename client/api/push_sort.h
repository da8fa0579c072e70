// Putting the rows of pushed tables in timestamp order without touching the caller's arrays.
//
// A table with a timestamp strictly less than the one before it is out of order; only such tables
// are copied, their rows stably sorted (equal timestamps keep their order). Tables in order keep
// pointing at the caller's arrays. Blob and string contents stay the caller's: only their
// (pointer, size) records are copied. The tables must have passed the push checks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "client/api.h"

namespace mvl::api {

bool push_rows_in_order(const mvl_exp_batch_push_table& table) noexcept;

class sorted_push {
public:
    sorted_push() = default;
    // Moves keep the buffers the copied records point into; copies would not.
    sorted_push(sorted_push&&) noexcept = default;
    sorted_push& operator=(sorted_push&&) noexcept = default;
    sorted_push(const sorted_push&) = delete;
    sorted_push& operator=(const sorted_push&) = delete;

    // The tables to push from: the copy when one was made, else the caller's records.
    const mvl_exp_batch_push_table* tables() const noexcept { return copied() ? tables_.data() : source_; }
    bool copied() const noexcept { return !tables_.empty(); }

private:
    friend sorted_push sort_push_tables(const mvl_exp_batch_push_table* tables, std::size_t count);

    const mvl_exp_batch_push_table* source_ = nullptr;
    std::vector<mvl_exp_batch_push_table> tables_;
    std::vector<mvl_exp_batch_push_column> columns_;
    // One buffer per element kind for all copied tables together.
    std::vector<mvl_timespec_t> times_;  // timestamps and timestamp columns
    std::vector<double> doubles_;
    std::vector<std::int64_t> integers_;
    std::vector<mvl_blob_t> blobs_;
    std::vector<mvl_string_t> strings_;
};

sorted_push sort_push_tables(const mvl_exp_batch_push_table* tables, std::size_t count);

}  // namespace mvl::api
