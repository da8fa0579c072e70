/*
 * Turns one shard's run of a pushed table's rows into a message made mostly of views: each column
 * of the plan becomes a block pointing into the caller's arrays or, for symbols, into the code
 * lists. The caller carries two positions from one call to the next, the symbol cursors and the
 * range position, so messages have to be built in the order the codes and ranges were laid out. A
 * failure comes back as a status beside a partly filled message, and cursors moved before it stay
 * moved.
 */
#include "client/batch/shard_push_message.h"

#include "client/api/text_format.h"
#include "runtime/log/log.h"

namespace mvl::client {

symbol_code_cursors make_symbol_code_cursors(const symbol_code_lists& lists) {
    symbol_code_cursors cursors;
    cursors.reserve(lists.size());
    // The cursors point into the lists, which must stay alive and unchanged while they are used.
    // If an index occurs twice, the later list replaces the earlier one.
    for (const auto& [index, codes] : lists) cursors[index] = {codes.data(), codes.data() + codes.size()};
    return cursors;
}

namespace {

// The view is first sized to first + count so that subspan can step to the start by the stride:
// with stride 24 and first 10, the block begins at byte 240.
template <class T>
strided_span<T> rows_of(const mvl_exp_batch_push_column& column, std::size_t row_stride, std::size_t first,
                        std::size_t count) {
    if (count == 0) return {};
    const strided_span<T> all(static_cast<const T*>(column.data), row_stride != 0 ? row_stride : sizeof(T),
                              first + count);
    return all.subspan(first, count);
}

std::span<const mvl_string_t> texts_of(const mvl_exp_batch_push_column& column, std::size_t first,
                                       std::size_t count) {
    if (count == 0) return {};
    return {static_cast<const mvl_string_t*>(column.data) + first, count};
}

}  // namespace

built_shard_message make_shard_push_message(const shard_message_source& source, const shard_slot& slot,
                                            batch_push_mode mode, symbol_code_cursors& cursors,
                                            std::span<const time::interval> ranges,
                                            std::size_t& range_position) {
    built_shard_message built;
    shard_push_message& m = built.message;
    const mvl_exp_batch_push_table& table = *source.table;
    m.table_name = std::string_view(table.name.data, table.name.length);
    m.bucket = util::table_bucket_entry_name(m.table_name, slot.start_ms);
    m.shard_size_ms = source.schema->shard_size;
    m.shard_start_ms = slot.start_ms;
    m.column_names = source.plan->column_names;
    m.column_indexes = source.plan->column_indexes;
    // offsets_from stays empty here, so without row offsets row_count() reads 0 until a caller
    // fills it in.
    m.row_offsets = source.row_offsets;

    const std::size_t rows = slot.row_count;
    const std::size_t f = source.first_row;
    m.blocks.resize(source.plan->column_indexes.size());
    // Plan, table and schema columns are matched by position alone, so all three must list the
    // columns in the same order.
    for (std::size_t k = 0; k < m.blocks.size(); ++k) {
        const mvl_exp_batch_push_column& column = table.columns[k];
        const mvl_exp_batch_push_column_schema& stored = source.schema->columns[k];
        column_block& block = m.blocks[k];
        switch (stored.column_type) {
            case MVL_TS_COLUMN_DOUBLE:
                block.values = rows_of<double>(column, source.row_stride, f, rows);
                break;
            case MVL_TS_COLUMN_BLOB:
            case MVL_TS_COLUMN_STRING:
                // Byte ranges are records of their own, never members of the caller's rows.
                if (source.row_stride != 0) {
                    built.status = MVL_E_INTERNAL_LOCAL;
                    return built;
                }
                block.values = texts_of(column, f, rows);
                break;
            case MVL_TS_COLUMN_INT64:
                block.values = rows_of<std::int64_t>(column, source.row_stride, f, rows);
                break;
            case MVL_TS_COLUMN_TIMESTAMP:
                block.values = rows_of<mvl_timespec_t>(column, source.row_stride, f, rows);
                break;
            case MVL_TS_COLUMN_SYMBOL: {
                const auto index = static_cast<std::int64_t>(stored.index);
                const auto cursor = cursors.find(index);
                if (cursor == cursors.end() ||
                    static_cast<std::size_t>(cursor->second.end - cursor->second.next) < rows) {
                    log::log(log::level::error, "could not find column {} in the symbol codes", index);
                    built.status = MVL_E_INTERNAL_LOCAL;
                    return built;
                }
                block.values =
                    strided_span<std::int64_t>(std::span<const std::int64_t>(cursor->second.next, rows));
                // The map's iterators give read-only values, hence the second lookup. Records of 3
                // and 2 rows move the cursor from 0 to 3 to 5, so each reads its own codes.
                cursors.at(index).next += rows;
                break;
            }
            default:
                built.status = MVL_E_INTERNAL_LOCAL;
                return built;
        }
    }
    m.where_duplicate.assign(source.where_duplicate.begin(), source.where_duplicate.end());

    const auto options = static_cast<std::uint8_t>(table.options);
    switch (mode) {
        case batch_push_mode::truncate:
            // A slot with 2 pieces at position 3 takes ranges 3 and 4 and leaves the position at
            // 5. Without pieces the message is the same as a transactional one.
            if (slot.range_count != 0) {
                m.mode = truncate_pieces{ranges.subspan(range_position, slot.range_count)};
                range_position += slot.range_count;
                break;
            }
            m.mode = fast_options{false, options};
            break;
        case batch_push_mode::transactional:
            m.mode = fast_options{false, options};
            break;
        case batch_push_mode::fast:
            m.mode = fast_options{true, options};
            break;
        case batch_push_mode::async:
            m.mode = async_options{options};
            break;
    }
    return built;
}

}  // namespace mvl::client
