/*
 * Turns operands that are already parsed into shared expression nodes for the grammar's actions.
 * The lookup builder is layered on make_lookup_key, the windowed aggregation builder translates
 * its argument list into node parameters, and the sub-select and column description builders
 * reduce their inputs to the fields they keep.
 */
#include "query/grammar/expression_builders.h"

#include <utility>

#include "query/tree/tree_inspections.h"

namespace mvl::query {

std::shared_ptr<binary_expression_operation<concat>> make_lookup_key(std::string&& dictionary,
                                                                     expression&& operand) {
    return make_expression_node(expression(std::move(dictionary)), std::move(operand), concat{});
}

unary_node<negation> build_negation_expression(const expression& operand) {
    return make_expression_node(operand, negation{});
}

unary_node<ip> build_ip_expression(const expression& operand) {
    return make_expression_node(operand, ip{});
}

unary_node<aggregation_op> make_aggregation_expression(const aggregation_op& aggregation,
                                                       const expression& operand) {
    return make_expression_node(operand, aggregation);
}

unary_node<cast> build_cast_expression(expression operand, cast_type type) {
    return std::make_shared<unary_expression_operation<cast>>(std::move(operand), cast{type});
}

unary_node<lookup> build_lookup_expression(std::string dictionary, kernel::column_type type,
                                           expression operand) {
    // The operand variable is reused for the wrapped key: with dictionary 'dict' and operand x,
    // the lookup node ends up over concat('dict', x), and both inputs have been moved from by
    // then.
    if (!dictionary.empty())
        operand = binary_node<concat>(make_lookup_key(std::move(dictionary), std::move(operand)));
    return std::make_shared<unary_expression_operation<lookup>>(std::move(operand), lookup{type});
}

// Gives the node an empty parameter list; calls with window arguments take the overload below.
unary_node<aggregation_op> build_aggregation_expression(aggregation_type kind, expression operand) {
    return std::make_shared<unary_expression_operation<aggregation_op>>(std::move(operand),
                                                                        aggregation_op{kind, {}});
}

unary_node<aggregation_op> build_aggregation_expression(aggregation_type kind, expression operand,
                                                        std::vector<windowed_argument>&& arguments) {
    aggregation_op op{kind, {}};
    // A single emplace_back allocates once anyway, so reserving pays off from two arguments up.
    if (arguments.size() > 1) op.parameters.reserve(arguments.size());
    for (auto& argument : arguments) {
        // The two variants order their alternatives differently, so each case names its target
        // index: for ma(x, 10s, 3) the duration goes from alternative 0 to 1 and the count 3 from
        // 1 to 0.
        switch (argument.index()) {
            case 0:
                op.parameters.emplace_back(std::in_place_index<1>, std::get<0>(argument));
                break;
            case 1:
                op.parameters.emplace_back(std::in_place_index<0>, std::get<1>(argument));
                break;
            default:
                // Names are moved out of the list, so the caller must not read its arguments after
                // the call.
                op.parameters.emplace_back(std::in_place_index<2>, std::move(std::get<2>(argument)));
                break;
        }
    }
    return std::make_shared<unary_expression_operation<aggregation_op>>(std::move(operand), std::move(op));
}

variant::recursive_wrapper<sub_select> build_sub_select(const expression& selected, const identifier& table,
                                                        const sub_time_interval& range) {
    column_request_key key;
    // The key is filled in place from the selected expression: for SELECT sum(x) it carries the
    // aggregation and the column x.
    extract_aggregated_column(&selected, key);
    return std::make_shared<sub_select>(std::move(key), table.column, range);
}

column_description make_column_description(const std::string& name, kernel::column_type type,
                                           const std::string& symtable) {
    // The description starts without a symbol table, so an empty text ends up as nullopt and not
    // as an engaged empty string.
    column_description out{name, type, std::nullopt};
    if (!symtable.empty()) out.symtable = symtable;
    return out;
}

}  // namespace mvl::query
