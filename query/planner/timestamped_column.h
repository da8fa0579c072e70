// mvl::query::timestamped_column: one column of a query result, a row count's worth of time
// points each paired with one value of the column's type. Filled from node replies by the range
// reads' hand-back, by statements row by row, and read by evaluation and result shaping.
//
// - Storage kinds (the variant's index is a contract, pinned below): 0 int64 values (types 2
//   int64 and 4 string), 1 doubles (-1 none and 0 double; a null value is the quiet NaN),
//   2 shared byte buffers (1 blob and 5 symbol; a null value is an empty pointer), 3 time points
//   (3 timestamp). Both vectors of a storage always have the same length, the row count.
// - A new column: type -1, kind word 0, storage kind 0 without rows, aggregation 21.
// - set_type(): the same type keeps the rows; a type from -1 to 5 replaces the storage by an
//   empty one of its kind; any other code is only stored.
// - reset_storage(): an empty storage of a kind, the type untouched (the hand-back of a string
//   read keeps byte buffers, whatever the type says).
// - append(): one row onto the current storage; a value of another kind than the storage holds
//   throws std::bad_variant_access and adds nothing.
// - append_result(): finalises an aggregation state for the column's aggregation into a cell and
//   inserts it at the upper bound of its time (equal times keep their append order); a null cell
//   adds no row, unless `keep_null` asks for a null row (the storage's null marker), but a sample
//   moment of one row keeps its state, without a row, for the merge with other tables. The state is
//   kept, unconverted, in the state store at the same position. A column that holds rows of
//   another type refuses the result with 0xB1000022 and stays as it was (changing the type would
//   drop the rows already received); an empty column, or one of null rows only, takes the type
//   (its null rows kept).
// - Row ranges: the rows of an aggregation without GROUP BY over several ranges each belong to
//   one range, given by append_result() (its index in the statement's ranges) and kept beside the
//   rows in their order; row_ranges() is empty for a column whose rows are not per range, else
//   one index a row. Rows added without a range (append(), take_rows() without ranges,
//   append_result() without one, merge_sorted_rows()) leave a column without ranges; clear() and a
//   new storage too.
// - append_aggregate(): append_result() at the bucket time when the GROUP BY has a duration, at
//   the state's own time when there is no GROUP BY at all, else at the null time. With GROUP BY
//   columns a null result keeps its row: the groups' rows pair by rank.
// - cell_at(): a row as a C interface cell; each storage's null marker reads as a null cell.
//   column_cell_reader gives the same cells, the storage looked up once for many rows.
// - from_value(): a one-row column of a single value: kind word 1, the value's type set, one row
//   at the null time (a value of type -1 leaves the new column's int64 storage). Double storage
//   takes the double only from a value of type 0 (else NaN); a value without content or without
//   type is the storage's null marker; content of another kind than the
//   storage holds is refused with 0xB1000022 (a buffer or a time is no number).
// - sort_by_timestamp(): rows (time and value together) stably sorted by time, for the writers
//   that append at the end; merge_sorted_rows(): two sorted columns merged in one pass.
// Copies share the buffers of blob and symbol rows. Held by shared pointer; one writer at a time.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "client/api.h"
#include "client/wire/aggregation_state.h"
#include "client/wire/aggregation_type.h"
#include "runtime/memory/buffer.h"
#include "runtime/time/time_point.h"

namespace mvl::query {

template <class Value>
struct column_rows {
    using value_type = Value;
    std::vector<mvl::timespec> times;
    std::vector<Value> values;
};

using int64_rows = column_rows<std::int64_t>;
using double_rows = column_rows<double>;
using buffer_rows = column_rows<mvl::shared_buffer>;
using timestamp_rows = column_rows<mvl::timespec>;

using column_storage = std::variant<int64_rows, double_rows, buffer_rows, timestamp_rows>;

enum class storage_kind : std::size_t { int64 = 0, real = 1, buffers = 2, timestamps = 3 };

static_assert(std::is_same_v<std::variant_alternative_t<0, column_storage>, int64_rows>);
static_assert(std::is_same_v<std::variant_alternative_t<1, column_storage>, double_rows>);
static_assert(std::is_same_v<std::variant_alternative_t<2, column_storage>, buffer_rows>);
static_assert(std::is_same_v<std::variant_alternative_t<3, column_storage>, timestamp_rows>);

inline constexpr std::int32_t no_column_type = -1;
// Result types of a column's cells (a count is an unsigned 32-bit value kept in int64 storage).
inline constexpr std::int32_t count_column_type = MVL_QUERY_CELL_COUNT;
inline constexpr mvl_error_t column_type_mismatch = static_cast<mvl_error_t>(0xB1000022u);

// The GROUP BY of a statement as the appends see it: the bucket duration and whether any column
// is grouped by.
struct group_by_shape {
    std::int32_t years = 0;
    std::int32_t months = 0;
    std::int32_t days = 0;
    std::int64_t seconds = 0;
    std::int64_t nanoseconds = 0;
    std::uint32_t columns = 0;

    bool has_duration() const noexcept { return years || months || days || seconds || nanoseconds; }
};

using stored_state = std::pair<mvl::timespec, aggregation_state>;

// One value with the column type it comes as; monostate for a value without content.
struct single_value {
    std::int32_t type = -1;
    std::variant<std::monostate, std::int64_t, double, mvl::shared_buffer, mvl::timespec> content;
};
inline constexpr std::int32_t rows_from_nodes = 2;  // the kind word of a column read from the nodes

// The storage a column type selects; false for a code outside -1 to 5.
constexpr bool storage_of_type(std::int32_t type, storage_kind& kind) noexcept {
    switch (type) {
        case 2:
        case 4:
            kind = storage_kind::int64;
            return true;
        case -1:
        case 0:
            kind = storage_kind::real;
            return true;
        case 1:
        case 5:
            kind = storage_kind::buffers;
            return true;
        case 3:
            kind = storage_kind::timestamps;
            return true;
        default:
            return false;
    }
}

class timestamped_column {
public:
    explicit timestamped_column(std::int32_t kind_word = 0, std::int32_t type = no_column_type)
        : kind_word_(kind_word) {
        if (type != no_column_type) set_type(type);
    }

    std::int32_t type() const noexcept { return type_; }
    std::int32_t kind_word() const noexcept { return kind_word_; }
    void set_kind_word(std::int32_t word) noexcept { kind_word_ = word; }
    aggregation_type aggregation() const noexcept { return aggregation_; }
    void set_aggregation(aggregation_type a) noexcept { aggregation_ = a; }

    const column_storage& storage() const noexcept { return storage_; }
    storage_kind kind() const noexcept { return static_cast<storage_kind>(storage_.index()); }
    template <class Rows>
    const Rows& rows() const {
        return std::get<Rows>(storage_);
    }

    void set_type(std::int32_t type) {
        if (type == type_) return;
        storage_kind kind{};
        if (storage_of_type(type, kind)) reset_storage(kind);
        type_ = type;
    }

    const std::vector<stored_state>& state_store() const noexcept { return states_; }

    const std::vector<std::uint32_t>& row_ranges() const noexcept { return ranges_; }

    // Empties the rows; type, storage kind, states and aggregation stay.
    void clear() {
        std::visit(
            [](auto& r) {
                r.times.clear();
                r.values.clear();
            },
            storage_);
        ranges_.clear();
    }

    // Returns the appended state's count, 0 when it finalised to null. Throws api_exception.
    std::uint64_t append_result(const aggregation_state& state, const mvl::timespec& time,
                                std::uint32_t expected_rows, bool keep_null = false,
                                std::optional<std::uint32_t> range = std::nullopt);
    std::uint64_t append_aggregate(const aggregation_state& state, const mvl::timespec& bucket,
                                   const group_by_shape& group_by, std::uint32_t expected_rows);

    mvl_query_cell_t cell_at(std::size_t row) const;
    // Whether every row holds its storage's null marker (true without rows).
    bool only_null_rows() const;

    // Throws api_exception (0xB1000022) for content the type's storage cannot hold.
    static std::shared_ptr<timestamped_column> from_value(const single_value& value);
    void sort_by_timestamp();
    // Merges the rows and states of another column of this one's aggregation into this one, both
    // sorted by time; on equal times this column's rows come first. An empty column takes the
    // other's type; a type that differs from a non-empty column's throws 0xB1000022, nothing merged.
    void merge_sorted_rows(timestamped_column&& other);

    void reset_storage(storage_kind kind) {
        ranges_.clear();
        switch (kind) {
            case storage_kind::int64:
                storage_.emplace<int64_rows>();
                break;
            case storage_kind::real:
                storage_.emplace<double_rows>();
                break;
            case storage_kind::buffers:
                storage_.emplace<buffer_rows>();
                break;
            case storage_kind::timestamps:
                storage_.emplace<timestamp_rows>();
                break;
        }
    }

    std::size_t size() const {
        return std::visit([](const auto& r) { return r.times.size(); }, storage_);
    }

    void reserve(std::size_t rows) {
        std::visit(
            [rows](auto& r) {
                r.times.reserve(rows);
                r.values.reserve(rows);
            },
            storage_);
    }

    // Rows built elsewhere become the storage, the type untouched (a computed column whose type
    // is none keeps the storage its values were written in); `states` replaces the state rows and
    // `ranges` the row ranges (none, or one a row).
    template <class Value>
    void take_rows(column_rows<Value>&& rows, std::vector<stored_state> states = {},
                   std::vector<std::uint32_t> ranges = {}) {
        storage_.template emplace<column_rows<Value>>(std::move(rows));
        states_ = std::move(states);
        ranges_ = std::move(ranges);
    }

    // The value's type picks the storage it must go to.
    template <class Value>
    void append(const mvl::timespec& time, Value&& value) {
        using rows_type = column_rows<std::decay_t<Value>>;
        rows_type& r = std::get<rows_type>(storage_);
        r.times.push_back(time);
        try {
            r.values.push_back(std::forward<Value>(value));
        } catch (...) {
            r.times.pop_back();
            throw;
        }
        ranges_.clear();
    }

private:
    std::int32_t type_ = no_column_type;
    std::int32_t kind_word_ = 0;
    column_storage storage_;
    std::vector<stored_state> states_;
    std::vector<std::uint32_t> ranges_;
    aggregation_type aggregation_ = aggregation_type::none;
};

// The cells of a column as cell_at() gives them, its storage looked up once: for loops over many
// rows of a column that does not change meanwhile. The row lies below the column's size.
class column_cell_reader {
public:
    explicit column_cell_reader(const timestamped_column& column) noexcept
        : kind_(column.kind()), type_(column.type()) {
        std::visit([this](const auto& r) { values_ = r.values.data(); }, column.storage());
    }

    mvl_query_cell_t operator()(std::size_t row) const noexcept {
        mvl_query_cell_t cell;
        write(row, cell);
        return cell;
    }

    // The same cell written where it lies, for a block of cells: one built aside and copied in
    // stalls on the partial writes it is made of.
    void write(std::size_t row, mvl_query_cell_t& cell) const noexcept {
        std::memset(&cell, 0, sizeof cell);  // the union's every byte (clang's braces: its first)
        cell.type = type_;
        switch (kind_) {
            case storage_kind::int64: {
                const std::int64_t v = static_cast<const std::int64_t*>(values_)[row];
                if (v == int64_null) return set_null(cell);
                if (type_ == MVL_QUERY_CELL_COUNT)
                    cell.value.count = static_cast<std::uint64_t>(v);
                else
                    cell.value.int64_value = v;
                break;
            }
            case storage_kind::real: {
                const double v = static_cast<const double*>(values_)[row];
                if (std::isnan(v)) return set_null(cell);
                cell.value.double_value = v;
                break;
            }
            case storage_kind::buffers: {
                const mvl::shared_buffer& v = static_cast<const mvl::shared_buffer*>(values_)[row];
                if (!v || v->size() == 0) return set_null(cell);
                cell.value.bytes.data = v->data();
                cell.value.bytes.length = static_cast<std::uint32_t>(v->size());
                break;
            }
            case storage_kind::timestamps: {
                const mvl::timespec& v = static_cast<const mvl::timespec*>(values_)[row];
                if (v.is_null()) return set_null(cell);
                cell.value.timestamp = {v.seconds, v.nanoseconds};
                break;
            }
        }
    }

private:
    // A stored row's null cell: the payload keeps the int64 null marker.
    static void set_null(mvl_query_cell_t& cell) noexcept {
        cell.type = MVL_QUERY_CELL_NULL;
        cell.value.int64_value = int64_null;
    }

    storage_kind kind_;
    std::int32_t type_;
    const void* values_ = nullptr;
};

// The cell an aggregation state finalises to for a code; throws api_exception when it cannot.
// Byte cells point into the state's buffers.
mvl_query_cell_t to_result_cell(const aggregation_state& state, aggregation_type code);

// The count a state carries (0 for the empty state); throws std::bad_variant_access for the
// unaggregable value, which carries none.
std::uint64_t aggregate_result_count(const aggregation_state& state);

// The time a point state carries, else the null time.
mvl::timespec aggregate_result_timestamp(const aggregation_state& state) noexcept;

// A copy of the column holding the rows `kept` accepts (one flag a row), with their states where
// the column keeps one a row (else all of them) and their ranges.
std::shared_ptr<timestamped_column> rows_where(const timestamped_column& column,
                                               const std::vector<bool>& kept);

inline std::shared_ptr<timestamped_column> make_timestamped_column() {
    return std::make_shared<timestamped_column>();
}

inline constexpr double null_double = std::numeric_limits<double>::quiet_NaN();

// Each storage's null marker.
template <class Value>
Value storage_null_of() {
    if constexpr (std::is_same_v<Value, std::int64_t>)
        return std::numeric_limits<std::int64_t>::min();
    else if constexpr (std::is_same_v<Value, double>)
        return null_double;
    else if constexpr (std::is_same_v<Value, mvl::timespec>)
        return mvl::timespec::null();
    else
        return Value{};
}

}  // namespace mvl::query
