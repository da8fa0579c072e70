// From the cross-table accumulator to result columns, once every table has been scanned or
// every table's grouped reply accumulated.
//
// - requalify_for_multitables(): for each selected entry present when the walk begins, its
//   "$multitables" form: every column reference that names a table names "$multitables" (its
//   identity too), unqualified references stay; a name "t.c" becomes "$multitables.c". The form
//   is inserted right after its entry (same position, not hidden) unless an entry with that
//   name and an equal expression is in the list already, or the entry reads an aggregation
//   written with its table beside the same column unqualified or written with another table
//   (reads_apart(): the form would read the merged column as the table's); inserted forms are
//   not walked.
//   merge_select_items() is the same walk under the name the scan's caller knows it by.
// - transfer_group_results(): every entry of every group (for_each_entry()) appended to the column of its key
// in
//   the environment's column-request table (created empty, with the entry's aggregation, when
//   missing), at the group's bucket start under the GROUP BY's time rules; what the appends
//   count is added to the environment's node count. An entry that several tables reported is
//   keyed under "$multitables", so a column of t1 and t2 grouped by sym gets one row per sym;
//   with `one_block` (GROUP BY columns over several tables) every entry is (one_block_key()).
//   So is, by a duration alone, an entry kept apart (kept_apart(): "t.c", once per group).
//   With a GROUP BY duration and no GROUP BY column, every column of the table is then completed
//   over the buckets of the time ranges (append_range()). A result that cannot be appended is
//   logged as "exception caught during result extraction: {}" and its status returned; the rows
//   appended before it stay. extract_scan_results() is the same under the scan's name.
// - transfer_range_results(): the groups of a scan by range (an aggregation without GROUP BY
//   over several ranges): every scanned entry gets one row per range, in range order, the state
//   of the group of that range or the empty state (range_rows.h), as the nodes answer per range.
//   The column is the entry's key as the first group holding it reported it, one kept apart
//   ("t.c") under "$multitables" as transfer_group_results() keys it; entries of several
//   positions that read one column fill it once.
// Calling thread; the environment's columns have one writer.
#pragma once

#include <list>
#include <set>
#include <span>
#include <string>
#include <tuple>
#include <unordered_map>
#include <utility>
#include <vector>

#include "client/api.h"
#include "query/execution/table_scan.h"
#include "query/runner/query_context.h"
#include "query/tree/selected_entry.h"
#include "runtime/time/calendar.h"

namespace mvl::query {

// With GROUP BY columns the rows of the result columns pair by rank, so every group gives a row
// to every entry some group holds: known_entries() lists them once each, with the first report
// of each, and for_each_entry() visits a group's entries, or with `known` every listed entry,
// one the group lacks (a key of one table only, for the items of another) as the empty state
// under the key first reported.
// An entry no group holds (an aggregation written with a table that the ranges and WHERE leave
// without rows) is known all the same when `listed` names it, as the empty state under the key
// listed (count's #0): `listed` outlives the list made.
using known_entry = std::pair<const group_column_key*, const group_column_entry*>;
using listed_entry = std::pair<group_column_key, group_column_entry>;
std::vector<known_entry> known_entries(const scan_state::group_table& groups,
                                       std::span<const listed_entry> listed = {});

template <class Visit>
void for_each_entry(const group_columns& entries, const std::vector<known_entry>* known, Visit visit) {
    if (known == nullptr) {
        for (const auto& [entry_key, entry] : entries) visit(entry_key, entry);
        return;
    }
    for (const auto& [entry_key, first] : *known) {
        const auto held = entries.find(*entry_key);
        visit(*entry_key,
              held != entries.end() ? held->second : group_column_entry{first->key, aggregation_state{}});
    }
}

// A group's row: the cells of its GROUP BY columns some report met, then its entries
// (for_each_entry()), then the cells no report met, empty; an entry of a column a cell gave
// goes no further (first_in_group()).
template <class Visit>
void for_each_group_entry(const group_key_cells& cells, group_key group, const group_columns& entries,
                          const std::vector<known_entry>* known, Visit visit) {
    cells.for_each_cell(group, entries.key_cells_met, true, visit);
    for_each_entry(entries, known, visit);
    cells.for_each_cell(group, entries.key_cells_met, false, visit);
}

// With `columns` (the groups already filed), of an entry and its form one that reads an
// aggregation written with a table (or "$multitables") the columns hold nothing of, neither as
// itself nor kept apart ("t.c"), goes while the other reads all of its own.
void requalify_for_multitables(std::list<selected_entry>& selected,
                               const column_request_table* columns = nullptr);
inline void merge_select_items(std::list<selected_entry>& selected,
                               const column_request_table* columns = nullptr) {
    requalify_for_multitables(selected, columns);
}

// With GROUP BY columns over several tables a table's columns would give a block of rows of its
// own, and a group's row must hold every table's items: the groups go to one block under
// "$multitables" (one_block_key()), an aggregation an entry at that position writes with its
// table (columns_written_with_table(): position and "t.c") under the name "t.c" (a GROUP BY
// column under its own), which the entries then read (read_from_one_block()); such an entry's
// "$multitables" form goes, as it would read the column of the unqualified item at "c". Where
// the position reads the aggregation unqualified too (`unqualified`: position, code and "c"), its
// entry "c" stays "c" even when one table alone fed it in a group: the one written with its
// table, if read there, has an entry "t.c" of its own (read apart, below), which goes to "t.c".
// An aggregation over a column reads "t.c" only where the block holds one of its own code and
// arguments (sum(a.v) beside count(a.v) + count(b.v), whose counts alone went, reads a's column).
struct written_with_table {
    std::set<std::pair<std::uint32_t, std::string>> columns;
    std::set<std::tuple<std::uint32_t, std::uint8_t, std::string>> unqualified;
};
written_with_table columns_written_with_table(const std::list<selected_entry>* selected);
column_request_key one_block_key(const column_request_key& reported, const group_column_key& entry_key,
                                 const written_with_table& written);
void read_from_one_block(std::list<selected_entry>& selected, const column_request_table& columns);
// Several positions may read one column of the block (sum(a.v) beside sum(v) - sum(a.v), the
// same item twice), each with an entry of the same rows: a group gives the column one row, the
// first; `appended` holds the group's columns so far (cleared per group).
bool first_in_group(std::vector<column_request_key>& appended, const column_request_key& key);

// An item written with its table (sum(a.v)) and the same item unqualified (sum(v)) ask the nodes
// one request of that table, planned at one of their positions; grouped by columns each position
// keeps a row of its own, so the request's state goes to every position whose entry reads it:
// the planned one first, then each other position with an entry reading the request with its
// table or unqualified (aggregated_reads() once per reply, reading_entries() per request). Both
// at one position (sum(v) - sum(a.v)) would meet in one entry, which then holds both tables'
// rows: the one written with its table is `apart` and keeps an entry "t.c" of its own. So does
// one beside another aggregation of the column unqualified (sum(v) / count(a.v)): at a position
// several tables feed its entry is filed "$multitables" and no longer read as the table's.
// So do both beside the same column written with another table at their position
// (sum(a.v) + sum(b.v)), which would meet in one entry of both tables' rows.
// Grouped by a duration alone only the reads apart go to their own entries.
struct aggregated_read {
    std::uint32_t position = 0;
    column_request_key key;
    bool apart = false;
};
// With `across_entries` (grouped by a duration alone) a read is apart beside the same column read
// unqualified by any entry: there each one has a column of its own, not only within an entry.
std::vector<aggregated_read> aggregated_reads(const std::list<selected_entry>* selected,
                                              bool across_entries = false);
group_column_key read_entry_key(std::uint32_t position, const column_request_key& reported, bool apart);
// Whether the entry is one read_entry_key() kept apart (kept_apart() in group_accumulator.h).
inline bool kept_apart(const group_column_key& entry_key, const group_column_entry& entry) {
    return kept_apart(entry_key, *entry.key);
}
// Whether `written` (an aggregation written with its table) has its column read unqualified beside
// it in `unqualified` (any aggregation), or written with another table in its own entry's reads
// `entry` (sum(a.v) + sum(b.v) would meet in one entry of both tables' rows); reads_apart():
// whether some aggregation of the tree is.
// The tables a list of reads names each column with: read_apart() looks a read up in it, where
// comparing it with every other read would cost the square of a long item's length
// (sum(a.v) + a.w + a.w ...).
class reads_by_column {
public:
    explicit reads_by_column(std::span<const column_request_key> reads);
    bool unqualified(const std::string& column) const;
    // Whether the column is read with a table other than `table`.
    bool with_another_table(const std::string& column, const std::string& table) const;

private:
    struct tables {
        bool unqualified = false;
        std::string first;
        bool several = false;
    };
    std::unordered_map<std::string, tables> columns_;
};
bool read_apart(const column_request_key& written, const reads_by_column& entry,
                const reads_by_column& unqualified);
inline bool read_apart(const column_request_key& written, const reads_by_column& reads) {
    return read_apart(written, reads, reads);
}
bool reads_apart(const expression& root);
// With `apart_only` (grouped by a duration alone) only the reads apart add entries; the others
// only tell whether the planned position reads the request beside its read apart.
void reading_entries(const std::vector<aggregated_read>& reads, const column_request_key& reported,
                     std::uint32_t planned, std::vector<group_column_key>& out, bool apart_only = false);

// With `value_groups` (a PIVOT of a GROUP BY duration and its column), an entry of a PIVOT value's
// column (a table no FROM table is) keeps a NULL row in every bucket its rows reached, as the
// group of that bucket and value has one without the PIVOT.
mvl_error_t transfer_group_results(const scan_state& groups, std::span<const time::interval> time_ranges,
                                   statement_environment& environment, bool one_block = false,
                                   bool value_groups = false);
mvl_error_t transfer_range_results(const scan_state& groups, std::span<const time::interval> time_ranges,
                                   statement_environment& environment);
inline mvl_error_t extract_scan_results(const scan_state& groups, std::span<const time::interval> time_ranges,
                                        statement_environment& environment, bool one_block = false,
                                        bool value_groups = false) {
    return transfer_group_results(groups, time_ranges, environment, one_block, value_groups);
}

}  // namespace mvl::query
