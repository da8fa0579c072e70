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
// Copies share the buffers of blob and symbol rows. Held by shared pointer; one writer at a time.
#pragma once

#include <cstdint>
#include <limits>
#include <memory>
#include <variant>
#include <vector>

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

    void reset_storage(storage_kind kind) {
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
    }

private:
    std::int32_t type_ = no_column_type;
    std::int32_t kind_word_ = 0;
    column_storage storage_;
    aggregation_type aggregation_ = aggregation_type::none;
};

inline std::shared_ptr<timestamped_column> make_timestamped_column() {
    return std::make_shared<timestamped_column>();
}

inline constexpr double null_double = std::numeric_limits<double>::quiet_NaN();

}  // namespace mvl::query
