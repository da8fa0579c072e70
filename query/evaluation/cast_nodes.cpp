/*
 * Evaluates three unary nodes of an expression: a cast of time points to epoch numbers, the
 * formatting of integers as dotted addresses, and a lookup. Each runs over the elements of its
 * operand through one shared loop, which replaces the column and keeps the table and the kind. The
 * cast and the formatting compute row by row and keep the times of the rows. The lookup first
 * searches the values already at hand in the evaluator and asks the cluster only when none
 * matches.
 */
#include "query/evaluation/cast_nodes.h"

#include <fmt/format.h>

#include "client/api/api_exception.h"
#include "client/network/transaction_token.h"
#include "query/evaluation/arithmetic_rules.h"
#include "query/evaluation/range_operands.h"
#include "query/execution/lookup_values.h"
#include "query/tree/tree_printer.h"

namespace mvl::query {

namespace {

constexpr std::int32_t computed_kind = 2;

// The element loop of the three nodes: `step` makes the column of each constant or column.
template <class Step>
evaluated_value transform_elements(const evaluated_value& operand, Step&& step) {
    evaluated_value out;
    out.reserve(operand.size());
    for (const evaluated_column& e : operand) {
        // Elements of other kinds, or without a column, pass through unchanged, so the result has
        // as many elements as the operand, in the same order. `step` can thus rely on a column
        // that is not null, which the lookup does when it dereferences it.
        const bool computed =
            e.kind == evaluated_column_kind::constant || e.kind == evaluated_column_kind::column;
        if (!computed || !e.column)
            out.push_back(e);
        else
            out.push_back({e.table, e.kind, step(e)});
    }
    return out;
}

std::shared_ptr<timestamped_column> empty_untyped() {
    return std::make_shared<timestamped_column>(computed_kind);
}

// Nanoseconds per unit of the target type. A cast type that is not one of the four epoch types is
// refused as a type mismatch.
std::int64_t epoch_divisor(cast_type type) {
    switch (type) {
        case cast_type::epoch_ns:
            return 1;
        case cast_type::epoch_us:
            return 1'000;
        case cast_type::epoch_ms:
            return 1'000'000;
        case cast_type::epoch_s:
            return 1'000'000'000;
        default:
            throw column_type_mismatch;
    }
}

}  // namespace

// The order of the checks matters: a null column is returned as it is, an untyped one gives a new
// untyped column, and only then must the storage be timestamps.
std::shared_ptr<timestamped_column> cast_column_to_epoch(const std::shared_ptr<timestamped_column>& column,
                                                         cast_type type) {
    if (!column) return column;
    if (column->type() == no_column_type) return empty_untyped();
    if (column->kind() != storage_kind::timestamps) throw column_type_mismatch;
    const auto& in = column->rows<timestamp_rows>();
    int64_rows out;
    out.times.reserve(in.times.size());
    out.values.reserve(in.times.size());
    for (std::size_t i = 0; i < in.times.size(); ++i) {
        const mvl::timespec& t = in.values[i];
        // Asked for in each row, null rows included, so an unsupported type throws at the first
        // row while a column without rows gives an empty result.
        const std::int64_t divisor = epoch_divisor(type);
        std::int64_t v = arithmetic::int64_null;
        // A null time point keeps int64_null. Otherwise the total in nanoseconds is made first and
        // then divided, which truncates toward zero: 1 s and 500,000,000 ns give 1500 as
        // milliseconds and 1 as seconds.
        if (!t.is_null())
            v = mvl::time::wrap_add(mvl::time::wrap_mul(t.seconds, mvl::timespec::nanoseconds_per_second),
                                    t.nanoseconds) /
                divisor;
        out.times.push_back(in.times[i]);
        out.values.push_back(v);
    }
    auto result = std::make_shared<timestamped_column>(computed_kind, 2);
    result->take_rows(std::move(out));
    return result;
}

std::shared_ptr<timestamped_column> format_ip_column(const std::shared_ptr<timestamped_column>& column) {
    if (!column) return column;
    if (column->type() == no_column_type) return empty_untyped();
    if (column->kind() != storage_kind::int64) throw column_type_mismatch;
    const auto& in = column->rows<int64_rows>();
    buffer_rows out;
    out.times.reserve(in.times.size());
    out.values.reserve(in.times.size());
    for (std::size_t i = 0; i < in.times.size(); ++i) {
        const std::int64_t v = in.values[i];
        // Stays default-constructed for a null value, and is still appended below so that times
        // and values keep the same length.
        mvl::shared_buffer text;
        if (v != arithmetic::int64_null) {
            // Only the low 32 bits are used, highest byte first: 0x01020304 gives the parts 1, 2,
            // 3 and 4, and any higher bits are dropped.
            const auto e = static_cast<std::uint32_t>(static_cast<std::uint64_t>(v));
            // The longest text is four numbers of three digits and three dots, 15 characters, so
            // nothing is cut off and `end.size` is the length written. No terminator is added; the
            // buffer is made from pointer and length.
            char digits[16];
            const auto end = fmt::format_to_n(digits, sizeof digits, "{}.{}.{}.{}", e >> 24, (e >> 16) & 255u,
                                              (e >> 8) & 255u, e & 255u);
            text = mvl::make_shared_buffer(digits, end.size);
        }
        out.times.push_back(in.times[i]);
        out.values.push_back(std::move(text));
    }
    auto result = std::make_shared<timestamped_column>(computed_kind, 5);
    result->take_rows(std::move(out));
    return result;
}

// The flag tells whether a lookup with this operand exists, the value what it holds for the table.
// {true, {}} therefore means a known lookup without a value for this table, which the caller must
// not confuse with {false, {}}, where it goes on to fetch.
std::pair<bool, single_value> find_lookup_value(const std::vector<late_lookup>& lookups,
                                                const expression& operand, std::string_view table) {
    if (lookups.empty()) return {false, {}};
    const std::string wanted = to_string(operand, true);
    for (const late_lookup& l : lookups) {
        // Operands are compared by their printed form. The first match decides, even if it lacks
        // the table; later entries with the same operand are not tried.
        if (to_string(l.operand, true) != wanted) continue;
        const auto found = l.values.find(std::string(table));
        if (found == l.values.end()) return {true, {}};
        return {true, found->second};
    }
    return {false, {}};
}

// The range test relies on the enumerators from double_ to symbol lying next to each other in the
// enum.
std::int32_t lookup_result_type(kernel::column_type type) noexcept {
    // The value column's types, except that no declared type (or an unknown one) stays none.
    const bool declared = type >= kernel::column_type::double_ && type <= kernel::column_type::symbol;
    return declared ? lookup_value_type(type) : no_column_type;
}

// The node must hold a cast, or std::get throws. The cast has a single operand, so apply_by_range
// gets a null second column and the lambda ignores its second argument.
evaluated_value evaluate_cast_node(const expression& node, const evaluated_value& operand) {
    const cast_type type = std::get<unary_node<cast>>(node)->op.type;
    return transform_elements(operand, [&](const evaluated_column& e) {
        return apply_by_range(e.column, nullptr,
                              [&](auto column, auto) { return cast_column_to_epoch(column, type); });
    });
}

evaluated_value evaluate_ip_node(const evaluated_value& operand) {
    return transform_elements(operand, [](const evaluated_column& e) {
        return apply_by_range(e.column, nullptr, [](auto column, auto) { return format_ip_column(column); });
    });
}

evaluated_value evaluate_lookup_node(const expression_evaluator& evaluator, const expression& node,
                                     const evaluated_value& operand) {
    const auto& op = *std::get<unary_node<lookup>>(node);
    // A fallback that outlives the call, so that the reference below binds to an existing vector
    // in both cases and no lookups are copied.
    static const std::vector<late_lookup> no_lookups;
    const std::vector<late_lookup>& lookups = evaluator.lookups ? *evaluator.lookups : no_lookups;
    return transform_elements(operand, [&](const evaluated_column& e) -> std::shared_ptr<timestamped_column> {
        auto [found, cell] = find_lookup_value(lookups, op.operand, e.table);
        // A cell with a type becomes the column. A match without one gives a column with no rows
        // added that still carries the type derived from the lookup's declared column type.
        if (found && cell.type != no_column_type) return timestamped_column::from_value(cell);
        if (found)
            return std::make_shared<timestamped_column>(computed_kind, lookup_result_type(op.op.column_type));
        auto result = std::make_shared<timestamped_column>();
        if (evaluator.client == nullptr || evaluator.environment == nullptr) {
            // Without a cluster only a lookup over no rows has an answer: no values.
            if (e.column->size() != 0) throw MVL_E_INVALID_HANDLE;
            // The type is set although there are no rows, so the answer is an empty string column
            // and not an untyped one.
            result->set_kind_word(lookup_value_origin);
            result->set_type(MVL_QUERY_CELL_STRING);
            return result;
        }
        // Stands in when the evaluator has no token, since the fetch takes a reference. It is
        // shared by all calls and never changed.
        static const client::transaction_token no_token{};
        const client::transaction_token& token = evaluator.token ? *evaluator.token : no_token;
        // The fetch fills `result` in place. On a failing status the throw drops that column, so
        // whatever was already written to it does not reach the caller.
        const mvl_error_t status =
            fetch_lookup_values(*evaluator.environment, op.op, *evaluator.client, token, *e.column, *result);
        if (status != MVL_SUCCESS) throw status;
        return result;
    });
}

}  // namespace mvl::query
