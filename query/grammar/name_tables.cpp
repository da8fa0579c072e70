/*
 * Holds the name tables as compile-time arrays and publishes them as spans, so that lookups
 * elsewhere read the arrays in place. Several names may share one value. The two reserved table
 * keys are built separately, on first use.
 */
#include "query/grammar/name_tables.h"

#include <array>
#include <string>

namespace mvl::query {
namespace {

using kernel::column_type;
using A = aggregation_type;

// BINARY and BLOB, FLOAT and DOUBLE, BIGINT and INT64 are synonyms, so a value does not lead back
// to a single name. The array size is spelled out: a surplus row fails to compile, while a missing
// one leaves an entry with an empty name.
constexpr std::array<name_entry<column_type>, 9> column_types{{
    {"BINARY", column_type::blob},
    {"BLOB", column_type::blob},
    {"FLOAT", column_type::double_},
    {"DOUBLE", column_type::double_},
    {"BIGINT", column_type::int64},
    {"INT64", column_type::int64},
    {"STRING", column_type::string},
    {"TIMESTAMP", column_type::timestamp},
    {"SYMBOL", column_type::symbol},
}};

constexpr std::array<name_entry<cast_type>, 4> cast_types{{
    {"EPOCH_NS", cast_type::epoch_ns},
    {"EPOCH_US", cast_type::epoch_us},
    {"EPOCH_MS", cast_type::epoch_ms},
    {"EPOCH_S", cast_type::epoch_s},
}};

constexpr std::array<name_entry<join_type>, 3> asof_join_types{{
    {"LEFT", join_type::asof_left},
    {"RIGHT", join_type::asof_right},
    {"FULL", join_type::asof_full},
}};

constexpr std::array<name_entry<interpolation_direction>, 4> interpolation_directions{{
    {"FORWARD", interpolation_direction::forward},
    {"BACKWARD", interpolation_direction::backward},
    {"BOTH", interpolation_direction::both},
    {"NONE", interpolation_direction::none},
}};

constexpr std::array<name_entry<interpolation_type>, 2> interpolation_types{{
    {"CONSTANT", interpolation_type::constant},
    {"LINEAR", interpolation_type::linear},
}};

// The numbers convert straight to aggregation_type without naming an enumerator, so they must
// follow any renumbering there. Aliases repeat a number: avg and arithmetic_mean are both 4. Rows
// need not be in numeric order: adjacent_count (29) stands before distinct_count (22).
constexpr std::array<name_entry<A>, 33> aggregations{{
    {"first", A(0)},
    {"last", A(1)},
    {"min", A(2)},
    {"max", A(3)},
    {"arithmetic_mean", A(4)},
    {"avg", A(4)},
    {"harmonic_mean", A(5)},
    {"geometric_mean", A(6)},
    {"quadratic_mean", A(7)},
    {"count", A(8)},
    {"sum", A(9)},
    {"sum_of_squares", A(10)},
    {"abs_energy", A(10)},
    {"spread", A(11)},
    {"sample_variance", A(12)},
    {"sample_stddev", A(13)},
    {"population_variance", A(14)},
    {"population_stddev", A(15)},
    {"abs_min", A(16)},
    {"abs_max", A(17)},
    {"product", A(18)},
    {"skewness", A(19)},
    {"kurtosis", A(20)},
    {"adjacent_count", A(29)},
    {"distinct_count", A(22)},
    {"cumulative_sum", A(24)},
    {"cumsum", A(24)},
    {"cumulative_product", A(28)},
    {"cumprod", A(28)},
    {"sum_of_abs", A(32)},
    {"sum_of_abs_changes", A(33)},
    {"macd", A(36)},
    {"rsi", A(37)},
}};

// No number here occurs among the aggregations above, so a value tells which of the two tables it
// came from.
constexpr std::array<name_entry<A>, 8> moving_functions{{
    {"moving_average", A(23)},
    {"ma", A(23)},
    {"moving_sum", A(25)},
    {"moving_min", A(26)},
    {"moving_max", A(27)},
    {"exponential_moving_average", A(35)},
    {"ema", A(35)},
    {"slope", A(34)},
}};

using P = auth::privilege;
constexpr std::array<name_entry<P>, 16> privileges{{
    {"DENIED", P::denied},
    {"SELECT", P::select},
    {"INSERT", P::insert},
    {"UPDATE", P::update},
    {"DELETE", P::delete_},
    {"INDEX", P::index},
    {"ALTER", P::alter},
    {"CREATE", P::create},
    {"DROP", P::drop},
    {"GRANT", P::grant},
    {"USER_MANAGE", P::user_manage},
    {"SYSTEM", P::system},
    {"SET_ACL", P::set_acl},
    {"GET_ACL", P::get_acl},
    {"SET_TRANSACTION", P::set_transaction},
    {"ALL", P::all},
}};

}  // namespace

// The spans only point at the arrays, which live as long as the program. The header's extern
// declarations give these const objects external linkage.
const name_list<auth::privilege> privilege_names{privileges};
const name_list<column_type> column_type_names{column_types};
const name_list<cast_type> cast_type_names{cast_types};
const name_list<join_type> asof_join_type_names{asof_join_types};
const name_list<interpolation_direction> interpolation_direction_names{interpolation_directions};
const name_list<interpolation_type> interpolation_type_names{interpolation_types};
const name_list<aggregation_type> aggregation_names{aggregations};
const name_list<aggregation_type> moving_function_names{moving_functions};

const api::entry_key& multitables_key() {
    // A function-local static is built once, on the first call, even when threads race, so the key
    // is also usable while other translation units initialise.
    static const api::entry_key key{std::string(multitables_name)};
    return key;
}
const api::entry_key& no_table_key() {
    static const api::entry_key key(std::string("$") + "none");
    return key;
}

namespace {

// Converts the shared rows to pairs at compile time; the size comes from the shared table, so a
// new entry type appears here without an edit.
constexpr auto entry_types = [] {
    std::array<name_entry<std::uint8_t>, kernel::entry_type_name_table.size()> rows{};
    for (std::size_t i = 0; i < rows.size(); ++i)
        rows[i] = {kernel::entry_type_name_table[i].name, kernel::entry_type_name_table[i].type};
    return rows;
}();

}  // namespace

const name_list<std::uint8_t> entry_type_names{entry_types};

}  // namespace mvl::query
