// The replication operations: everything ambrelo does to the destination cluster, and the batch
// that carries them from step to step of a pass.
//
// - Six kinds, numbered as the replication log stores them (update_type).
// - update_operation<kind>: every kind has its log number (`index`, the log point's seconds) and
//   its table; copying points adds the column and its time ranges, renaming adds the pairs
//   (old name, new name).
// - update_operations: one vector per kind, in kind order; batches are moved, not copied.
// Plain values: one thread fills a batch, others may read it once it is handed over.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "runtime/time/time_point.h"

namespace mvl::replicate {

// Begin included, end excluded; laid out as the C interface's time range.
struct time_range {
    mvl::timespec begin;
    mvl::timespec end;
    friend constexpr bool operator==(const time_range&, const time_range&) noexcept = default;
};
static_assert(sizeof(time_range) == 32 && offsetof(time_range, end) == 16);

enum class update_type : std::uint64_t {
    remove_table = 0,
    create_table = 1,
    add_columns = 2,
    update_points = 3,
    actualize_tags = 4,
    rename_columns = 5,
};
inline constexpr std::uint64_t update_type_count = 6;

// Old column name, new column name.
using column_rename = std::pair<std::string, std::string>;

template <update_type Kind>
struct update_operation {
    static constexpr update_type kind = Kind;
    std::uint32_t index = 0;
    std::string table;
    friend bool operator==(const update_operation&, const update_operation&) = default;
};

template <>
struct update_operation<update_type::update_points> {
    static constexpr update_type kind = update_type::update_points;
    std::uint32_t index = 0;
    std::string table;
    std::string column;
    std::vector<time_range> ranges;
    friend bool operator==(const update_operation&, const update_operation&) = default;
};

template <>
struct update_operation<update_type::rename_columns> {
    static constexpr update_type kind = update_type::rename_columns;
    std::uint32_t index = 0;
    std::string table;
    std::vector<column_rename> renames;
    friend bool operator==(const update_operation&, const update_operation&) = default;
};

using remove_table_operation = update_operation<update_type::remove_table>;
using create_table_operation = update_operation<update_type::create_table>;
using add_columns_operation = update_operation<update_type::add_columns>;
using update_points_operation = update_operation<update_type::update_points>;
using actualize_tags_operation = update_operation<update_type::actualize_tags>;
using rename_columns_operation = update_operation<update_type::rename_columns>;

struct update_operations {
    std::tuple<std::vector<remove_table_operation>, std::vector<create_table_operation>,
               std::vector<add_columns_operation>, std::vector<update_points_operation>,
               std::vector<actualize_tags_operation>, std::vector<rename_columns_operation>>
        by_kind;

    template <update_type Kind>
    std::vector<update_operation<Kind>>& of() noexcept {
        return std::get<static_cast<std::size_t>(Kind)>(by_kind);
    }
    template <update_type Kind>
    const std::vector<update_operation<Kind>>& of() const noexcept {
        return std::get<static_cast<std::size_t>(Kind)>(by_kind);
    }

    std::size_t size() const noexcept {
        return std::apply([](const auto&... v) { return (v.size() + ...); }, by_kind);
    }
    bool empty() const noexcept { return size() == 0; }
    friend bool operator==(const update_operations&, const update_operations&) = default;
};

}  // namespace mvl::replicate
