// Result rows from evaluated columns: each column_entry names a column, the table it comes from
// (an index into the assembler's table names) and the output position it fills.
//
// - add_columns(): the entries are ordered by position (stable). Columns that share one timeline
//   (distinct positions, equal row counts, element-wise equal times, and the same row ranges
//   where a column has them) are read row by row; any other set is merged by time, one row per
//   time and value: the earliest time first, a column that holds that time fills its position,
//   and a position already filled in the row (or two values of one column at one time) waits for
//   the next row. Rows of ranges (timestamped_column's row ranges) at one time go range by range:
//   a row holds the least range's and those of no range, so two ranges' rows never share one.
//   Cells absent from a row are null.
// - Cells come from timestamped_column::cell_at() on both paths, so a count keeps all its 64
//   bits and every null marker (NaN, empty bytes, INT64_MIN, the null time) reads as a null cell.
//   Byte cells point into the columns' buffers until the caller pools them.
// - Select items that depend on "$timestamp" (class 1) are evaluated at the row's time, those
//   that depend on "$table" (class 2) with the row's table name, or "$multitables" when the
//   row's cells came from several tables; their texts live in the assembler's pool. A literal or
//   column item (3, 4) takes its entry's cell; sub-select items (5) stay null.
// - A row's time is the first column's; a null one is replaced by the time of the aggregation
//   states stored beside the rows, when those agree.
// - An entry whose position lies outside the row width is a broken invariant: api_exception
//   0xE3000002 before any row is added for the call.
// - make_pass(), rows_of(), add_pass(): add_columns() in steps, so that a builder learns the rows
//   of every pass first and reserves the block once (reserve_rows()).
// - keep_rows_up_to(): only the first rows in build order are built; a pass stops at the cap
//   and later passes add nothing (full()).
// - keep_first_rows(): from then on only the first rows of an ORDER BY (first_rows_keeper) are
//   held, each other row dropped as soon as it is built; rows() gives them in that order. Where
//   columns share one timeline and every key is a column, a bare "$timestamp" or no item, a
//   row's key cells are read first and the row is built only when the keeper would take it;
//   a single key from a numeric column is compared straight from its values once the keeper is
//   full (a later equal row is not taken, so ties keep the built order). Where each key is read
//   is found in one look at the items and keys of a pass (key_placement_steps() counts them):
//   a PIVOT holds thousands of each, in a pass per value.
// Calling thread only; the columns are read, never changed.
#pragma once

#include <cstdint>
#include <limits>
#include <list>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "query/evaluation/expression_execution.h"
#include "query/planner/timestamped_column.h"
#include "query/shaping/query_result.h"
#include "query/shaping/row_ordering.h"
#include "query/shaping/scalar_evaluation.h"
#include "query/tree/selected_entry.h"

namespace mvl::query {

// What a select item depends on, as the assembler evaluates it.
enum class item_class : std::uint8_t { timestamp = 1, table = 2, literal = 3, column = 4, sub_select = 5 };

// A node of one operand has its operand's class; of two: their common class, else the one that
// is not a literal, else column (4). The walk keeps its pending nodes on its own stack.
item_class classify_expression(const expression& e);

struct column_entry {
    std::shared_ptr<timestamped_column> column;
    std::uint32_t table_index = 0;
    std::uint32_t position = 0;
};

class row_assembler {
public:
    // The second-name map and the lookup records may be null; all pointed-to inputs outlive the
    // assembler. A select item placed outside `width` throws api_exception 0xE3000002.
    row_assembler(std::vector<std::string> table_names, const table_name_map* second_names,
                  std::uint32_t width, const std::list<selected_entry>* items,
                  const std::vector<table_lookup_record>* lookups);

    // One call's entries as add_columns() reads them: ordered by position, and whether they share
    // one timeline. make_pass() throws as add_columns() does.
    struct column_pass {
        std::vector<column_entry> entries;
        bool aligned = false;
    };
    column_pass make_pass(std::vector<column_entry> entries) const;
    // The rows add_pass() makes of the pass, before any keeper or row cap.
    std::size_t rows_of(const column_pass& pass) const;
    void add_pass(const column_pass& pass);
    void add_columns(std::vector<column_entry> entries) { add_pass(make_pass(std::move(entries))); }
    // Room for `rows` rows in all (at most the row cap), so that the block is made once; nothing
    // while a keeper holds the rows.
    void reserve_rows(std::size_t rows);
    // The keys' positions lie inside the row width; before any add_columns().
    void keep_first_rows(std::unique_ptr<first_rows_keeper> keeper) noexcept { keeper_ = std::move(keeper); }
    // The first `rows` rows in the order they are built, the later ones never built (a LIMIT
    // without ORDER BY); without keeper, before any add_columns().
    void keep_rows_up_to(std::uint64_t rows) noexcept { row_cap_ = rows; }
    // Whether the row cap is reached: later passes add nothing.
    bool full() const noexcept { return !keeper_ && rows_.size() >= row_cap_; }

    // The rows built so far, every one in one block of `width` cells a row.
    result_rows& rows();
    // The items and keys looked at so far to find where the keeper's keys are read.
    std::uint64_t key_placement_steps() const noexcept { return key_steps_; }
    byte_pool& pool() noexcept { return pool_; }

private:
    // A placed item of class 1 or 2; `bare`: the expression is the identifier alone.
    struct special_item {
        std::uint32_t position;
        const expression* value;
        item_class kind;
        bool bare;
    };

    // A literal or column item's position and the column its cells come from (none: null).
    struct copied_item {
        std::uint32_t position;
        const timestamped_column* column;
        std::optional<column_cell_reader> cells;
        result_cell at(std::size_t row) const noexcept;
    };
    // Where a keeper's key cell comes from in an aligned pass: a copied item or the row's time
    // (neither: the key's position holds no item, its cell is null).
    struct key_source {
        std::uint32_t position;
        const copied_item* item;
        bool row_time;
    };

    // Every key's source, when each is a copied item, a bare "$timestamp" or no item at all;
    // none without a keeper or when a key needs the evaluator.
    std::optional<std::vector<key_source>> key_sources(const std::vector<copied_item>& copied) const;
    void add_aligned(const std::vector<column_entry>& entries);
    // An aligned pass without keeper: every row of the pass at once, each copied item written
    // down its column of the block.
    void add_aligned_block(const std::vector<column_entry>& entries, const std::vector<copied_item>& copied,
                           const std::vector<result_cell>& of_table);
    void add_merged(const std::vector<column_entry>& entries);
    // The names "$table" shows for a table index; -1 stands for several tables.
    table_scalar_context table_context(std::int64_t table_index);
    // The cells of the class 1 and 2 items of one row. Those of class 2 depend on the table alone:
    // computed once per table index, on its first row (table_cells()).
    void evaluate_special_items(std::span<result_cell> row, const mvl::timespec& time,
                                const std::vector<result_cell>& of_table);
    const std::vector<result_cell>& table_cells(std::int64_t table_index);
    result_cell to_cell(const scalar_value& value);
    // The cells of the next row, all null; finish_row() hands them over once they are filled.
    // true from finish_row(): the keeper left the row as it was, so that the next row written at
    // the same positions may take it without clearing it.
    std::span<result_cell> start_row();
    bool finish_row();

    std::uint32_t width_;
    mutable std::uint64_t key_steps_ = 0;
    // The positions literal and column items fill, each once however many items share it (a
    // statement over many tables has an item a table at one position): every such item at a
    // position reads the pass's one column there, so one write of it is the row's cell.
    std::vector<std::uint32_t> copied_positions_;
    std::vector<special_item> specials_;
    std::unordered_map<std::int64_t, std::vector<result_cell>> table_cells_;
    const std::vector<table_lookup_record>* lookups_;
    std::vector<std::string> table_names_;
    const table_name_map* second_names_;
    result_rows rows_;
    std::unique_ptr<first_rows_keeper> keeper_;
    std::uint64_t row_cap_ = std::numeric_limits<std::uint64_t>::max();
    std::vector<result_cell> next_row_;  // the row being built while a keeper holds the rows
    byte_pool pool_;
};

}  // namespace mvl::query
