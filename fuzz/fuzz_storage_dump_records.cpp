// The storage tool's handling of stored bytes: each record kind that the shard dump renders
// (four shard columns, time offsets, the time vector tracker) is decoded and, when it decodes,
// rendered; a directory that decodes is written again with the persistence library's writer
// and must read back the same.
// Input: one byte choosing the kind, then the record. Nothing may throw, read past the record
// or reserve what the record cannot hold (ASan watches), and the round trip must hold.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string_view>
#include <vector>

#include "persistence/directory_writer.h"
#include "persistence/entry_records.h"
#include "persistence/shard_columns.h"
#include "tools/storage/dump_text.h"

namespace {

using namespace mvl::persistence;
namespace kernel = mvl::kernel;

bool same(const kernel::entry_directory& a, const kernel::entry_directory& b) {
    if (a.name != b.name || a.embedded != b.embedded || a.detached.size() != b.detached.size()) return false;
    for (std::size_t i = 0; i < a.detached.size(); ++i) {
        const auto &x = a.detached[i], &y = b.detached[i];
        if (x.name != y.name || x.data_key != y.data_key || x.type != y.type || x.size != y.size ||
            x.stamp_word != y.stamp_word || x.stamp_counter != y.stamp_counter)
            return false;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    const std::unique_ptr<char[]> copy(new char[size - 1 == 0 ? 1 : size - 1]);
    std::copy(data + 1, data + size, copy.get());
    const std::string_view record(copy.get(), size - 1);
    record_stream in(record);
    std::string text;
    switch (data[0] % 7) {
        case 0: {
            kernel::double_column c;
            if (!read_double_column(in, c)) text = mvl::dbtool::render_column(c);
            break;
        }
        case 1: {
            kernel::int64_column c;
            if (!read_int64_column(in, c)) text = mvl::dbtool::render_column(c);
            break;
        }
        case 2: {
            kernel::timestamp_column c;
            if (!read_timestamp_column(in, c)) text = mvl::dbtool::render_column(c);
            break;
        }
        case 3: {
            kernel::blob_column c;
            if (!read_blob_column(in, c)) text = mvl::dbtool::render_column(c);
            break;
        }
        case 4: {
            std::vector<std::int64_t> o;
            if (!read_time_offsets_column(in, o)) text = mvl::dbtool::render_offsets(o);
            break;
        }
        case 5: {
            kernel::time_vector_tracker t;
            if (!read_time_vector_tracker(in, t)) text = mvl::dbtool::render_tracker(t);
            break;
        }
        default: {
            kernel::entry_directory first, second;
            if (unmarshal_directory(record, first)) break;
            if (unmarshal_directory(marshal_directory(first), second) || !same(first, second)) std::abort();
            break;
        }
    }
    return text.empty() ? 0 : 0;
}
