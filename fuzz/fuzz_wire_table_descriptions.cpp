// Received table descriptions (message 117 and 116 replies), entry content records (message 2
// replies), entry metadata records and removal replies (message 12): the readers must not crash
// or allocate from a count alone, a failed read must leave the content record untouched, a
// metadata record read whole fills its input exactly, and every decoded view must lie inside
// the input.
//
// Allocation bound: 64 KiB + 64 bytes and ten column records per input byte (a column list holds
// at most ten records per byte left; a content record copies at most its input).
// libFuzzer options: -max_len=16384
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "client/wire/entry_content.h"
#include "client/wire/entry_metadata.h"
#include "client/wire/table_info_body.h"
#include "fuzz/allocation_bound.h"

namespace {

void require_inside(std::string_view view, const std::uint8_t* data, std::size_t size) {
    if (view.empty()) return;
    const auto* first = reinterpret_cast<const std::uint8_t*>(view.data());
    if (first < data || first + view.size() > data + size) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const mvl::fuzz::allocation_bound bound((64u << 10) + 64 * size +
                                            10 * sizeof(mvl::query::wire_column) * size);

    {
        mvl::serialization::input_stream in(data, size);
        mvl::query::table_info_reply reply;
        try {
            if (!mvl::serialization::read_table_info_body(in, reply))
                for (const mvl::query::wire_column& c : reply.columns) {
                    require_inside(c.name, data, size);
                    require_inside(c.symbol_table, data, size);
                }
        } catch (const mvl::query::legacy_symbol_column&) {
            // A legacy body naming a symbol column is refused by throwing; nothing was stored.
            if (!reply.columns.empty()) std::abort();
        }
    }
    {
        mvl::serialization::input_stream in(data, size);
        mvl::query::column_description_reply column;
        if (!mvl::query::read_column_description(in, column) && column.symbol_table)
            require_inside(*column.symbol_table, data, size);
    }
    {
        mvl::serialization::input_stream in(data, size);
        mvl::client::entry_content record;
        record.first_number = 1;
        const mvl::client::entry_content before = record;
        if (mvl::client::read_entry_content_record(in, record)) {
            if (!(record == before)) std::abort();
        } else if (record.content.size() > size) {
            std::abort();
        }
    }
    {
        mvl::kernel::entry_metadata m;
        if (!mvl::kernel::read_entry_metadata(std::span(data, size), m)) {
            if (m.name.size() > size) std::abort();
            // Whole means whole: the same record read from a stream leaves nothing over.
            mvl::serialization::input_stream in(data, size);
            mvl::kernel::entry_metadata again;
            if (mvl::kernel::read_entry_metadata(in, again) || !in.empty()) std::abort();
        }
        std::uint8_t type = 0;
        if (!mvl::kernel::read_removal_reply(std::span(data, size), type) && (size != 1 || type != data[0]))
            std::abort();
    }
    return 0;
}
