/*
 * Decodes the two replies that describe a stored table: the whole table with its columns, and a
 * single column. Both column layouts go through one template whose flag decides whether a
 * symbol-table name is read. The table body is handed to one of two readers by version, and they
 * treat their target differently when reading fails. Names are not copied, so the decoded
 * structures point into the input bytes.
 */
#include "client/wire/table_info_body.h"

#include "runtime/serialization/counted_vectors.h"

namespace mvl::query {

using serialization::error_code;

namespace {

template <bool WithSymbolTable>
error_code read_columns(serialization::input_stream& in, std::vector<wire_column>& columns) {
    std::uint64_t count = 0;
    if (error_code ec = serialization::read_count(in, count)) return ec;
    // The count has passed the limit in read_count before it sizes this allocation. Any columns
    // already in the vector are replaced.
    columns.assign(static_cast<std::size_t>(count), wire_column{});
    for (wire_column& c : columns) {
        error_code ec = serialization::read_span(in, c.name);
        serialization::read_next(ec, in, c.type);
        serialization::read_next_signed(ec, in, c.index);
        if constexpr (WithSymbolTable)
            serialization::read_next(ec, [&] { return serialization::read_span(in, c.symbol_table); });
        // One check per column covers the whole chain of reads above; on failure the vector keeps
        // its full size, with the later columns still at their defaults.
        if (ec) return ec;
    }
    return {};
}

error_code read_head(serialization::input_stream& in, table_info_reply& target) {
    error_code ec;
    serialization::read_next(ec, in, target.first_value);
    serialization::read_next_signed(ec, in, target.shard_size);
    return ec;
}

}  // namespace

error_code read_column_list(serialization::input_stream& in, std::vector<wire_column>& columns) {
    return read_columns<true>(in, columns);
}

error_code read_legacy_column_list(serialization::input_stream& in, std::vector<wire_column>& columns) {
    return read_columns<false>(in, columns);
}

error_code read_table_info_v1(serialization::input_stream& in, table_info_reply& target) {
    // Reads straight into the target, so a failure can leave it partly filled, unlike in the
    // version 0 reader below.
    error_code ec = read_head(in, target);
    serialization::read_next(ec, [&] { return read_column_list(in, target.columns); });
    return ec;
}

error_code read_table_info_v0(serialization::input_stream& in, table_info_reply& target) {
    table_info_reply local;
    error_code ec = read_head(in, local);
    serialization::read_next(ec, [&] { return read_legacy_column_list(in, local.columns); });
    if (ec) return ec;
    // Runs once the whole body has been read: a truncated body gives an error code even if it
    // holds a symbol column. The throw comes before the target is assigned, so the target keeps
    // its old content.
    for (const wire_column& c : local.columns)
        if (c.type == symbol_column_type) throw legacy_symbol_column();
    target = std::move(local);
    return {};
}

error_code read_column_description(serialization::input_stream& in, column_description_reply& target) {
    column_description_reply local;
    error_code ec;
    serialization::read_next_signed(ec, in, local.shard_size);
    serialization::read_next(ec, in, local.type);
    serialization::read_next_signed(ec, in, local.index);
    // The end of the input is valid here and means that no symbol table was sent. A span that has
    // begun but is cut short is still an error.
    if (!ec && !in.empty()) {
        std::string_view name;
        ec = serialization::read_span(in, name);
        // An empty span leaves the optional unset. A name received as "s" with a NUL after it is
        // stored as "s".
        if (!ec && !name.empty()) local.symbol_table = column_name(name);
    }
    if (ec) return ec;
    target = local;
    return {};
}

}  // namespace mvl::query

namespace mvl::serialization {

error_code read_table_info_body(input_stream& in, query::table_info_reply& target) {
    // The order of the two readers matters: version 0 first, then version 1. Both have the same
    // signature, so swapping them would still compile.
    return read_versioned_record(
        in, [&](input_stream& s) { return query::read_table_info_v0(s, target); },
        [&](input_stream& s) { return query::read_table_info_v1(s, target); });
}

}  // namespace mvl::serialization
