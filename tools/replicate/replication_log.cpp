/*
 * Builds what the replication log stores and turns stored text back into records.
 * replicated_tables filters a table list, and placeholder_records and tags_records both number
 * what it keeps, so the two agree on tables and order. log_points writes a batch out kind by kind
 * through append_points, and read_log_entry goes the other way, one point at a time. No state is
 * kept between calls: numbers come from the arguments or from the caller's next_number.
 */
#include "tools/replicate/replication_log.h"

namespace mvl::replicate {

namespace {

template <update_type Kind>
void append_points(std::vector<log_point>& out, const update_operations& batch) {
    for (const auto& op : batch.of<Kind>()) out.push_back({op.index, serialize_operation(to_log_record(op))});
}

}  // namespace

time_range log_range(std::uint32_t first, std::uint32_t last) noexcept {
    return {{first, 0}, {last, 0}};
}

log_record read_log_entry(const mvl::timespec& time, std::string_view text) {
    log_record r = deserialize_operation(text);
    // Replaces whatever index the text gave. The cast to unsigned before the narrowing keeps the
    // low 32 bits.
    r.index = static_cast<std::uint32_t>(static_cast<std::uint64_t>(time.seconds));
    return r;
}

std::vector<std::string> replicated_tables(std::span<const std::string> tables,
                                           std::string_view firehose_table) {
    std::vector<std::string> out;
    for (const std::string& t : tables)
        if (t != remaining_operations_table && t != firehose_table) out.push_back(t);
    return out;
}

std::vector<log_record> placeholder_records(std::span<const std::string> tables,
                                            std::string_view firehose_table) {
    std::vector<log_record> out;
    std::uint32_t index = 0;
    // The loop owns the vector that replicated_tables returns, so moving its strings out leaves
    // the caller's list intact.
    for (std::string& t : replicated_tables(tables, firehose_table))
        out.push_back(
            {index++, static_cast<std::uint64_t>(update_type::create_table), std::move(t), {}, {}, {}, true});
    return out;
}

std::vector<log_record> tags_records(std::span<const std::string> tables, std::string_view firehose_table,
                                     std::optional<std::uint32_t> last_logged) {
    std::vector<log_record> out;
    // An absent last_logged differs from 0: absent starts at 0, while 0 starts at 1.
    std::uint32_t index = last_logged ? *last_logged + 1 : 0;
    for (std::string& t : replicated_tables(tables, firehose_table))
        out.push_back({index++,
                       static_cast<std::uint64_t>(update_type::actualize_tags),
                       std::move(t),
                       {},
                       {},
                       {},
                       false});
    return out;
}

std::vector<log_point> log_points(const update_operations& batch) {
    std::vector<log_point> out;
    out.reserve(batch.size());
    // The sequence of these calls is the written order, so a table's removal stands before a
    // creation in the same batch.
    append_points<update_type::remove_table>(out, batch);
    append_points<update_type::create_table>(out, batch);
    append_points<update_type::add_columns>(out, batch);
    append_points<update_type::rename_columns>(out, batch);
    append_points<update_type::update_points>(out, batch);
    append_points<update_type::actualize_tags>(out, batch);
    return out;
}

update_operations table_copy_operations(const std::string& table, std::span<const column_description> columns,
                                        const column_splitter& split,
                                        const std::function<std::uint32_t()>& next_number) {
    update_operations out;
    // The creation takes its number before any copy does, so with a rising counter it has the
    // lowest index.
    out.of<update_type::create_table>().push_back({next_number(), table});
    // A column whose split is empty takes no number and leaves no gap.
    for (const column_description& column : columns)
        for (std::vector<time_range>& ranges : split(column))
            out.of<update_type::update_points>().push_back(
                {next_number(), table, column.name, std::move(ranges)});
    return out;
}

}  // namespace mvl::replicate
