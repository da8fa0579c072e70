// Decodes arbitrary bytes as each stored record kind: the entry record, a directory record, the
// four shard columns (summarised when they decode), time offsets, the time vector tracker and
// the four column index records.
// Input: one byte choosing the kind, then the record. No reader may throw, read past the record
// or reserve what the record cannot hold (ASan watches all three).
//
// Allocation bound: 1 MiB + 16 bytes per input byte.
// libFuzzer options: -max_len=262144
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "fuzz/allocation_bound.h"
#include "persistence/column_index.h"
#include "persistence/entry_records.h"
#include "persistence/shard_columns.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const mvl::fuzz::allocation_bound bound((1u << 20) + 16 * size);
    using namespace mvl::persistence;
    namespace kernel = mvl::kernel;
    if (size < 1) return 0;
    // A copy of exactly the record's size, so a read past it is seen.
    const std::unique_ptr<char[]> copy(new char[size - 1 == 0 ? 1 : size - 1]);
    std::copy(data + 1, data + size, copy.get());
    const std::string_view record(copy.get(), size - 1);
    record_stream in(record);
    switch (data[0] % 12) {
        case 0: {
            kernel::entry e;
            (void)unmarshal_entry(record, e);
            break;
        }
        case 1: {
            kernel::entry_directory d;
            (void)unmarshal_directory(record, d);
            break;
        }
        case 2: {
            kernel::int64_column c;
            if (!read_int64_column(in, c)) (void)summarize(c);
            break;
        }
        case 3: {
            kernel::double_column c;
            if (!read_double_column(in, c)) (void)summarize(c);
            break;
        }
        case 4: {
            kernel::timestamp_column c;
            if (!read_timestamp_column(in, c)) (void)summarize(c);
            break;
        }
        case 5: {
            kernel::blob_column c;
            if (!read_blob_column(in, c)) (void)summarize(c);
            break;
        }
        case 6: {
            std::vector<std::int64_t> o;
            (void)read_time_offsets_column(in, o);
            break;
        }
        case 7: {
            kernel::time_vector_tracker t;
            (void)read_time_vector_tracker(in, t);
            break;
        }
        case 8: {
            kernel::double_index i;
            (void)read_index(record, i);
            break;
        }
        case 9: {
            kernel::int64_index i;
            (void)read_index(record, i);
            break;
        }
        case 10: {
            kernel::timestamp_index i;
            (void)read_index(record, i);
            break;
        }
        default: {
            kernel::blob_index i;
            (void)read_index(record, i);
            break;
        }
    }
    return 0;
}
