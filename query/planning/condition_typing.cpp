/*
 * Checks that the operands compared in a condition have types that go together, using the tables'
 * column descriptions. The tree is walked with an explicit stack, and one running typed_operand
 * gathers what the operands met so far amount to. merge_typed_operand decides whether the next
 * operand may join that state, while the operands of AND, OR and NOT each start from an empty one.
 * The first mismatch records a single message and ends the walk with its status.
 */
#include "query/planning/condition_typing.h"

#include <fmt/format.h>

#include "query/tree/tree_printer.h"
#include "query/tree/tree_walk.h"
#include "query/tree/value_kinds.h"

namespace mvl::query {

namespace {

// Being constexpr, it yields constants that can serve as case labels in column_type_name.
constexpr auto type_byte(kernel::column_type t) noexcept {
    return static_cast<std::uint8_t>(t);
}
constexpr std::uint8_t double_type = type_byte(kernel::column_type::double_);
constexpr std::uint8_t blob_type = type_byte(kernel::column_type::blob);
constexpr std::uint8_t int64_type = type_byte(kernel::column_type::int64);
constexpr std::uint8_t timestamp_type = type_byte(kernel::column_type::timestamp);
constexpr std::uint8_t string_type = type_byte(kernel::column_type::string);
constexpr std::uint8_t symbol_type = type_byte(kernel::column_type::symbol);

bool is_text_type(std::uint8_t t) noexcept {
    return t == blob_type || t == string_type || t == symbol_type;
}

// Numbers go with numbers, a timestamp only with a timestamp, and blob, string and symbol with
// each other. So int64 against double is accepted and int64 against timestamp is not; a type
// outside these groups matches nothing, not even itself.
bool comparable(std::uint8_t state, std::uint8_t operand) noexcept {
    if (state == double_type || state == int64_type) return operand == double_type || operand == int64_type;
    if (state == timestamp_type) return operand == timestamp_type;
    if (is_text_type(state)) return is_text_type(operand);
    return false;
}

// Hands the status back so that a caller can record the message and return in one expression.
mvl_error_t fail(std::vector<std::string>& messages, std::string text, mvl_error_t status) {
    messages.push_back(std::move(text));
    return status;
}

// The operand has meaning only when status is MVL_SUCCESS.
struct column_lookup {
    mvl_error_t status = MVL_SUCCESS;
    typed_operand operand;
};

column_lookup look_up_column(std::vector<std::string>& messages, const table_info_records& tables,
                             const identifier& id) {
    const table_info* table = find_table_info(tables, id.table);
    if (table == nullptr)
        return {fail(messages, fmt::format("Cannot find table '{}'.", id.table), MVL_E_ALIAS_NOT_FOUND), {}};
    const column_info* column = find_column_info(*table, id.column);
    if (column == nullptr)
        return {fail(messages, fmt::format("Cannot find column '{}' in table '{}'.", id.column, id.table),
                     MVL_E_COLUMN_NOT_FOUND),
                {}};
    // The leading 0 marks the operand as not literal, which is what later keeps a string column
    // from being compared with a symbol column.
    return {MVL_SUCCESS, {0, static_cast<std::uint8_t>(column->type), column->symbol_table.value_or("")}};
}

bool is_epoch_cast(cast_type t) noexcept {
    return t == cast_type::epoch_ns || t == cast_type::epoch_us || t == cast_type::epoch_ms ||
           t == cast_type::epoch_s;
}

// The pending work of the walk: a tree to enter, entered after a reset of the state or not.
struct typing_frame {
    const v0::conditional_expression* tree;
    // Kept per frame because the reset must happen when the tree is entered: between push and pop,
    // earlier siblings have changed the state.
    bool reset;
};

}  // namespace

const char* column_type_name(std::uint8_t type) noexcept {
    switch (type) {
        case double_type:
            return "double";
        case blob_type:
            return "blob";
        case int64_type:
            return "int64";
        case timestamp_type:
            return "timestamp";
        case string_type:
            return "string";
        case symbol_type:
            return "symbol";
        default:
            return "unknown";
    }
}

// Takes one more operand into the state. An untyped side is neutral, and every refusal returns
// before the state is written, so a failed merge leaves it as it was.
mvl_error_t merge_typed_operand(std::vector<std::string>& messages, typed_operand& state,
                                const typed_operand& operand) {
    if (state.type == untyped) {
        state = operand;
        return MVL_SUCCESS;
    }
    if (operand.type == untyped) return MVL_SUCCESS;
    if (!comparable(state.type, operand.type))
        return fail(messages,
                    fmt::format("Cannot compare {} to {}.", column_type_name(state.type),
                                column_type_name(operand.type)),
                    MVL_E_INVALID_QUERY);
    // The result is literal only while everything merged so far was. A string literal followed by
    // a string column gives 0, and a symbol column coming next is then refused.
    const std::uint8_t literal = state.literal && operand.literal ? 1 : 0;
    const bool state_symbol = state.type == symbol_type;
    const bool operand_symbol = operand.type == symbol_type;
    if (state_symbol && operand_symbol) {
        // A symbol's code can only be matched within its own symtable, so two symbol columns must
        // name the same one.
        if (state.symbol_table != operand.symbol_table)
            return fail(messages,
                        fmt::format("Cannot compare symbols from different symtables ({} and {}).",
                                    state.symbol_table, operand.symbol_table),
                        MVL_E_INVALID_QUERY);
        state.literal = literal;
        return MVL_SUCCESS;
    }
    if (state_symbol != operand_symbol) {
        // A text meets a symbol column only as a literal: it is then turned into the code.
        const bool other_literal = state_symbol ? operand.literal != 0 : state.literal != 0;
        if (!other_literal)
            return fail(messages,
                        fmt::format("Cannot compare {} and {} columns.", column_type_name(state.type),
                                    column_type_name(operand.type)),
                        MVL_E_INVALID_QUERY);
        // The state takes over the symtable along with the type. After 'a' meets a symbol column
        // of symtable s1, a further symbol column of s2 is refused, although the state began as a
        // plain string.
        if (operand_symbol) state.symbol_table = operand.symbol_table;
        state.type = symbol_type;
        state.literal = literal;
        return MVL_SUCCESS;
    }
    // The type stays that of the first operand. An int64 state that met a double remains int64,
    // which changes no later answer because comparable treats the two alike.
    state.literal = literal;
    return MVL_SUCCESS;
}

mvl_error_t type_check_condition(std::vector<std::string>& messages, const table_info_records& tables,
                                 const v0::conditional_expression& condition) {
    typed_operand state;
    // The stack holds pointers into the condition, which must stay unchanged during the walk.
    // Nesting depth costs entries here rather than calls.
    tree_walk::walk_stack<typing_frame> pending;
    pending.push({&condition, false});
    while (!pending.empty()) {
        const typing_frame f = pending.pop();
        if (f.reset) state = typed_operand{};
        const v0::conditional_expression& x = *f.tree;
        mvl_error_t status = MVL_SUCCESS;
        bool reset_operands = false;
        switch (x.index()) {
            case condition_index::null_value:
            case condition_index::boolean:
                // NULL and boolean literals leave the state alone, so they fit beside any operand.
                continue;
            case condition_index::int64:
                status = merge_typed_operand(messages, state, {1, int64_type, {}});
                break;
            case condition_index::double_:
                status = merge_typed_operand(messages, state, {1, double_type, {}});
                break;
            case condition_index::timespec:
                status = merge_typed_operand(messages, state, {1, timestamp_type, {}});
                break;
            case condition_index::string:
            case condition_index::regex:
                // A regex counts as a string literal too, which lets it meet a symbol column as
                // well as a text column.
                status = merge_typed_operand(messages, state, {1, string_type, {}});
                break;
            case condition_index::identifier: {
                column_lookup found = look_up_column(messages, tables, std::get<identifier>(x));
                // A failed lookup has already recorded its message, so its status is passed on
                // without another.
                status = found.status == MVL_SUCCESS ? merge_typed_operand(messages, state, found.operand)
                                                     : found.status;
                break;
            }
            case condition_index::find: {
                const std::uint8_t t = state.type;
                // FIND is judged against what came before it and adds nothing to the state. It
                // needs a number or a text there: after a timestamp it is refused, and with no
                // typed operand before it the message names the type "unknown".
                if (t == double_type || t == int64_type || is_text_type(t)) continue;
                status = fail(messages,
                              fmt::format("Cannot compare {} to {}.", column_type_name(t),
                                          print_conditional_expression(x)),
                              MVL_E_INVALID_QUERY);
                break;
            }
            case condition_index::and_:
            case condition_index::or_:
            case condition_index::not_:
                // Only noted here, as each operand needs the reset and not just the first. In a >
                // 1 AND b = 'x' the left side leaves an int64 state; without a reset before the
                // right side, the string column b would be refused.
                reset_operands = true;
                break;
            case condition_index::cast: {
                // The state left by the operand before the cast is what the conversion reads.
                const cast_type t = std::get<unary_condition_node<cast>>(x)->op.type;
                if (is_epoch_cast(t) && state.type != timestamp_type)
                    status = fail(messages,
                                  fmt::format("Cannot apply cast {} to {}.", format_cast_type(t),
                                              column_type_name(state.type)),
                                  MVL_E_INCOMPATIBLE_TYPE);
                break;
            }
            default:
                break;
        }
        if (status != MVL_SUCCESS) return status;
        const auto operands = tree_walk::operands_of(x);
        // Pushed last to first so that the leftmost operand is popped first and its whole subtree
        // is done before the next sibling. The test precedes the decrement, so a count of 0 pushes
        // nothing and the unsigned index never wraps inside the body.
        for (std::size_t i = operands.count; i-- > 0;) pending.push({operands.at[i], reset_operands});
    }
    return MVL_SUCCESS;
}

}  // namespace mvl::query
