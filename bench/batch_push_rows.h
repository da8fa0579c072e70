// The rows the batch push benchmarks send: one table "bench" of 5 columns (double, int64,
// timestamp, 16-byte strings, 64-byte blobs), a millisecond apart, with its schema (shard size
// 10 s, column k at index k). Out of order, each pair of neighbouring rows is swapped.
#pragma once

#include <string>
#include <vector>

#include "client/api.h"
#include "client/batch/batch_push.h"

namespace mvl::bench {

struct pushed_rows {
    std::vector<mvl_timespec_t> timestamps;
    std::vector<double> doubles;
    std::vector<std::int64_t> ints;
    std::vector<mvl_timespec_t> stamps;
    std::string text_bytes;
    std::string blob_bytes;
    std::vector<mvl_string_t> strings;
    std::vector<mvl_string_t> blobs;
    std::vector<mvl_exp_batch_push_column> columns;
    std::vector<mvl_exp_batch_push_column_schema> schemas;
    mvl_exp_batch_push_table table{};
    mvl_exp_batch_push_table_schema schema{};

    explicit pushed_rows(std::size_t rows, bool in_order = true) {
        text_bytes.assign(16 * rows, 's');
        blob_bytes.assign(64 * rows, 'b');
        for (std::size_t r = 0; r < rows; ++r) {
            const std::size_t i = in_order || (r ^ 1) >= rows ? r : r ^ 1;
            const auto ms = static_cast<std::int64_t>(i);
            timestamps.push_back({ms / 1000, (ms % 1000) * 1'000'000});
            doubles.push_back(static_cast<double>(i) * 0.5);
            ints.push_back(ms);
            stamps.push_back(timestamps.back());
            strings.push_back({text_bytes.data() + 16 * i, 16});
            blobs.push_back({blob_bytes.data() + 64 * i, 64});
        }
        columns = {{{"d", 1}, MVL_TS_COLUMN_DOUBLE, doubles.data()},
                   {{"i", 1}, MVL_TS_COLUMN_INT64, ints.data()},
                   {{"m", 1}, MVL_TS_COLUMN_TIMESTAMP, stamps.data()},
                   {{"s", 1}, MVL_TS_COLUMN_STRING, strings.data()},
                   {{"b", 1}, MVL_TS_COLUMN_BLOB, blobs.data()}};
        for (std::uint64_t k = 0; k < columns.size(); ++k)
            schemas.push_back({columns[k].data_type, k, {nullptr, 0}});
        table = {{"bench", 5}, rows, columns.size(), timestamps.data(), columns.data(), nullptr, 0, 0,
                 nullptr,      0};
        schema = {10'000, schemas.data()};
    }
    client::push_tables push() const {
        client::push_tables p;
        p.tables = &table;
        p.count = 1;
        p.schemas = &schema;
        return p;
    }
};

}  // namespace mvl::bench
