/*
 * Turns a time window of firehose rows into numbered replication operations, in two steps.
 * get_firehose_updates reads a batch, cuts it where a timestamp is complete and reports the
 * instant reached. make_firehose_operations then drops what cannot be replicated, cancels changes
 * made obsolete by a later table removal, and emits the rest grouped by kind: removals, creations,
 * added columns, renames, points. One index runs through all the groups, so the numbers follow
 * that order and not the order of the firehose.
 */
#include "tools/replicate/firehose_window.h"

#include <fmt/format.h>

#include <algorithm>
#include <map>
#include <set>
#include <utility>

#include "runtime/log/log.h"
#include "tools/replicate/log_record.h"
#include "tools/replicate/replicate_errors.h"

namespace mvl::replicate {

namespace {

constexpr std::size_t format_v2_columns = 7;

// message_id to operation kind.
constexpr std::uint64_t kind_of_message[] = {1, 2, 3, 3, 3, 0, 5};

// Marks a kept removal while the window's removals are settled; outside 0 to 5.
constexpr std::uint64_t marked_removal = 42;

// Decodes the first count rows only, so a caller can leave out a tail it does not accept yet. The
// first malformed row throws and no batch results.
std::vector<firehose_message> decode_rows(const firehose_rows& rows, std::size_t count,
                                          std::string_view firehose) {
    std::vector<firehose_message> out;
    out.reserve(count);
    for (std::size_t i = 0; i < count; ++i)
        out.push_back(decode_firehose_message(rows.rows[i], rows.column_count, firehose));
    return out;
}

// An empty name passes, so messages that carry no column are not refused for it.
bool quotable(const firehose_message& m) {
    return quotable_name(m.table) && quotable_name(m.column) && quotable_name(m.new_column);
}

// Keeps, of each table that the window removes, its last removal (marked) and what follows it.
void settle_removals(std::vector<firehose_message>& messages) {
    std::set<std::string, std::less<>> removed_later;
    std::vector<bool> keep(messages.size(), true);
    // Runs backwards, so the first removal met for a table is its last one; everything of that
    // table before it, earlier removals included, is dropped. For one table, "add columns, remove,
    // create, remove, create" leaves the last removal and the last creation.
    for (std::size_t i = messages.size(); i-- > 0;) {
        firehose_message& m = messages[i];
        if (removed_later.count(m.table) != 0) {
            keep[i] = false;
        } else if (m.kind == static_cast<std::uint64_t>(update_type::remove_table)) {
            // Every removal that survives gets the mark, since an unmarked one would have been
            // dropped as older than a later removal.
            m.kind = marked_removal;
            removed_later.insert(m.table);
        }
    }
    // Compacts in place and keeps the order; kept never passes i, so no unread message is
    // overwritten.
    std::size_t kept = 0;
    for (std::size_t i = 0; i < messages.size(); ++i) {
        if (!keep[i]) continue;
        // Never onto itself: a string moved onto itself is left empty.
        if (kept != i) messages[kept] = std::move(messages[i]);
        ++kept;
    }
    messages.resize(kept);
}

}  // namespace

bool quotable_name(std::string_view name) noexcept {
    return std::none_of(name.begin(), name.end(), [](char c) {
        // Plain char may be signed. Without the cast, a UTF-8 byte such as 0xC3 would be negative,
        // hence below 0x20, and names with accents would be refused.
        const auto byte = static_cast<unsigned char>(c);
        return c == '"' || byte < 0x20 || byte == 0x7f;
    });
}

firehose_message decode_firehose_message(const firehose_row& row, std::size_t column_count,
                                         std::string_view firehose_table) {
    // Guards the table lookup below, which has exactly the entries 0 to 6.
    if (row.message_id < 0 || row.message_id > 6)
        throw corruption_error(firehose_table, fmt::format("got invalid message_id ({})", row.message_id));
    firehose_message m;
    m.timestamp = row.timestamp;
    m.kind = kind_of_message[row.message_id];
    m.table = row.table;
    // Only renames and point updates read further cells; for the other kinds the column names and
    // the range stay at their defaults.
    if (m.kind == static_cast<std::uint64_t>(update_type::rename_columns)) {
        // Results with six columns have no new_column, so a rename in them has no target name.
        if (column_count < format_v2_columns)
            throw corruption_error(firehose_table,
                                   fmt::format("column rename expects {} column, got only {} columns",
                                               "new_column", column_count));
        m.column = row.column;
        m.new_column = row.new_column;
    } else if (m.kind == static_cast<std::uint64_t>(update_type::update_points)) {
        // A change of a single instant has begin equal to end, and the added nanosecond makes it a
        // range one nanosecond wide instead of an empty one.
        m.column = row.column;
        // The firehose's end is the last changed instant; ranges end just after it.
        m.range = {row.begin, mvl::timespec(row.end).add_nanoseconds(1)};
    }
    return m;
}

// The instant in reached is inclusive: every row up to it is in the batch. It is the window's last
// instant if all rows fitted, otherwise the last timestamp known to be complete.
firehose_batch get_firehose_updates(firehose_reader& reader, const mvl::timespec& from,
                                    const mvl::timespec& to, std::uint32_t batch_size,
                                    std::string_view firehose_table) {
    mvl::log::log(mvl::log::level::debug, "Getting new firehose updates...");
    const firehose_rows rows = reader.read(from, to, batch_size);
    const mvl::timespec window_end = mvl::timespec(to).subtract_nanoseconds(1);
    // Fewer rows than the limit means the window was read to its end. The test for no rows also
    // covers a batch size of zero, where back() below would have nothing to return.
    if (rows.rows.size() < batch_size || rows.rows.empty())
        return {decode_rows(rows, rows.rows.size(), firehose_table), window_end};

    // The limit was reached: the last stamp may have more rows than were returned.
    const mvl::timespec last = rows.rows.back().timestamp;
    // Drops the rows of the last timestamp. With a limit of 5 and stamps 1, 1, 2, 3, 3, the group
    // is 3 rows and reached is 2; the rows at 3 are left for a later read.
    std::size_t group = rows.rows.size();
    while (group > 0 && rows.rows[group - 1].timestamp == last) --group;
    if (group > 0) {
        firehose_batch batch{decode_rows(rows, group, firehose_table), {}};
        batch.reached = batch.messages.back().timestamp;
        return batch;
    }
    // All rows share one timestamp, so cutting it off would leave an empty batch and no progress.
    mvl::log::log(mvl::log::level::warning,
                  "Batch size too small to query updates with different timestamps, getting everything...");
    mvl::log::log(mvl::log::level::warning, "You may want to increase '--operations-batch-size' value.");
    // Reads that one instant again, as a range one nanosecond wide and without a limit. With a
    // limit of 2 and four rows at stamp 3, the first read gives two rows and this one all four.
    const firehose_rows stamp = reader.read(last, mvl::timespec(last).add_nanoseconds(1), std::nullopt);
    return {decode_rows(stamp, stamp.rows.size(), firehose_table), last};
}

firehose_operations make_firehose_operations(firehose_batch batch, window_sources& sources,
                                             std::uint32_t first_index) {
    mvl::log::log(mvl::log::level::info, "Got {} messages from firehose.", batch.messages.size());
    std::vector<firehose_message> messages;
    messages.reserve(batch.messages.size());
    for (firehose_message& m : batch.messages) {
        // Changes to the replication log's own table are not replicated.
        if (m.table == remaining_operations_table) continue;
        // A bad table name drops all changes of that table, a bad column name just the one
        // message.
        if (!quotable(m)) {
            mvl::log::log(
                mvl::log::level::warning,
                "Skipped a firehose change of the table {:?} (column {:?}, new column {:?}): a name "
                "holding a double quote or a control character cannot be replicated.",
                m.table, m.column, m.new_column);
            continue;
        }
        messages.push_back(std::move(m));
    }

    firehose_operations out;
    // Taken over even when every message was skipped, so such a window still counts as read.
    out.reached = batch.reached;
    std::uint32_t index = first_index;
    update_operations& ops = out.operations;

    settle_removals(messages);
    // Removals can go first: whatever is left of a removed table came after its removal.
    // forget_table thus also runs ahead of every split_points call below.
    for (const firehose_message& m : messages) {
        if (m.kind != marked_removal) continue;
        sources.forget_table(m.table);
        ops.of<update_type::remove_table>().push_back({index++, m.table});
    }
    std::erase_if(messages, [](const firehose_message& m) { return m.kind == marked_removal; });
    // Stable, so that the changes of one kind keep their firehose order (renames are merged with
    // their neighbours, and one table's operations are applied in vector order).
    std::stable_sort(messages.begin(), messages.end(),
                     [](const firehose_message& a, const firehose_message& b) { return a.kind < b.kind; });

    // Binary search, valid only because messages are sorted by kind. The loops below move strings
    // out of the messages but leave kind alone, so later searches still work. A kind that does not
    // occur gives an empty span.
    auto of_kind = [&](update_type kind) {
        const auto k = static_cast<std::uint64_t>(kind);
        const auto first =
            std::lower_bound(messages.begin(), messages.end(), k,
                             [](const firehose_message& m, std::uint64_t v) { return m.kind < v; });
        const auto last = std::upper_bound(
            first, messages.end(), k, [](std::uint64_t v, const firehose_message& m) { return v < m.kind; });
        return std::span<firehose_message>(first, last);
    };
    for (firehose_message& m : of_kind(update_type::create_table))
        ops.of<update_type::create_table>().push_back({index++, std::move(m.table)});
    for (firehose_message& m : of_kind(update_type::add_columns))
        ops.of<update_type::add_columns>().push_back({index++, std::move(m.table)});

    auto& renames = ops.of<update_type::rename_columns>();
    std::optional<mvl::timespec> previous;
    for (firehose_message& m : of_kind(update_type::rename_columns)) {
        // Joins a rename to the one just before it if table and timestamp agree. Two renames of T
        // at stamp 5 make one operation with two pairs; a rename of another table between them
        // makes three operations.
        if (!renames.empty() && renames.back().table == m.table && previous == m.timestamp) {
            renames.back().renames.emplace_back(std::move(m.column), std::move(m.new_column));
        } else {
            renames.push_back(
                {index++, std::move(m.table), {{std::move(m.column), std::move(m.new_column)}}});
        }
        previous = m.timestamp;
    }

    // Gathers the ranges of each table and column, so split_points is called once per pair. The
    // map's order makes the operations come out by table, then column.
    std::map<std::pair<std::string, std::string>, std::vector<time_range>> points;
    for (firehose_message& m : of_kind(update_type::update_points))
        points[{std::move(m.table), std::move(m.column)}].push_back(m.range);
    for (const auto& [key, ranges] : points) {
        const auto& [table, column] = key;
        // Two failures are told apart: an exception for an unknown column, an empty optional for
        // an unknown table. Either skips this pair alone and uses up no index.
        std::optional<std::vector<std::vector<time_range>>> batches;
        try {
            batches = sources.split_points(table, column, ranges);
        } catch (const unknown_column_error& e) {
            mvl::log::log(mvl::log::level::warning,
                          "{}.\nIt can happen while retrieving old updates, if the table has been recreated.",
                          e.what());
            continue;
        }
        if (!batches) {
            mvl::log::log(
                mvl::log::level::warning,
                "Got firehose operations on non-existing table '{}'.\nIt can happen while retrieving old "
                "updates.",
                table);
            continue;
        }
        // Each batch becomes an operation of its own. Table and column are copied because several
        // batches may share them.
        for (std::vector<time_range>& b : *batches)
            ops.of<update_type::update_points>().push_back({index++, table, column, std::move(b)});
    }

    // Equals first_index plus the number of operations created, ready to be the first index of a
    // following call.
    out.next_index = index;
    mvl::log::log(mvl::log::level::info, "Created {} operations from firehose's messages.", ops.size());
    return out;
}

}  // namespace mvl::replicate
