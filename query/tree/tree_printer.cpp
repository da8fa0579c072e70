#include "query/tree/tree_printer.h"

#include <array>
#include <iterator>
#include <sstream>
#include <vector>

#include "query/tree/tree_walk.h"
#include "runtime/names/entry_type_names.h"
#include "runtime/time/timestamp_text.h"

namespace mvl::query {

namespace {

constexpr std::array<const char*, 38> aggregation_names_by_kind{"first",
                                                                "last",
                                                                "min",
                                                                "max",
                                                                "arithmetic_mean",
                                                                "harmonic_mean",
                                                                "geometric_mean",
                                                                "quadratic_mean",
                                                                "count",
                                                                "sum",
                                                                "sum_of_squares",
                                                                "spread",
                                                                "sample_variance",
                                                                "sample_stddev",
                                                                "population_variance",
                                                                "population_stddev",
                                                                "abs_min",
                                                                "abs_max",
                                                                "product",
                                                                "skewness",
                                                                "kurtosis",
                                                                "",
                                                                "distinct_count",
                                                                "moving_average",
                                                                "cumulative_sum",
                                                                "moving_sum",
                                                                "moving_min",
                                                                "moving_max",
                                                                "cumulative_product",
                                                                "adjacent_count",
                                                                "covariance",
                                                                "correlation",
                                                                "sum_of_abs",
                                                                "sum_of_abs_changes",
                                                                "slope",
                                                                "exponential_moving_average",
                                                                "macd",
                                                                "rsi"};

template <class Parameters>
std::string join_parameters(const Parameters& parameters) {
    std::string out;
    for (const auto& p : parameters) {
        if (!out.empty()) out += ',';
        std::visit(
            [&](const auto& v) {
                using V = std::decay_t<decltype(v)>;
                if constexpr (std::is_same_v<V, std::string>) {
                    out += v;
                } else if constexpr (std::is_same_v<V, time::duration>) {
                    out += format_duration(v);
                } else {
                    out += fmt::format("{}", static_cast<std::uint64_t>(v));
                }
            },
            p);
    }
    return out;
}

template <class Bound>
std::string bound_text(const Bound& b) {
    return std::visit(
        [](const auto& v) -> std::string {
            using V = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<V, identifier>) {
                return identifier_text(v);
            } else if constexpr (std::is_same_v<V, timespec>) {
                return format_time_point(v);
            } else {
                return format_duration(v);
            }
        },
        b);
}

const char* expression_operator(std::size_t index) {
    switch (index) {
        case expression_index::plus:
            return "+";
        case expression_index::minus:
            return "-";
        case expression_index::times:
            return "*";
        case expression_index::divide:
            return "/";
        case expression_index::modulus:
            return "%";
        case expression_index::bitwise_and:
            return "&";
        default:
            return "||";
    }
}

const char* condition_operator(std::size_t index) {
    switch (index) {
        case condition_index::and_:
            return "and";
        case condition_index::or_:
            return "or";
        case condition_index::equal:
            return "=";
        case condition_index::not_equal:
            return "!=";
        case condition_index::less:
            return "<";
        case condition_index::less_equal:
            return "<=";
        case condition_index::greater:
            return ">";
        case condition_index::greater_equal:
            return ">=";
        case condition_index::plus:
            return "+";
        case condition_index::minus:
            return "-";
        case condition_index::times:
            return "*";
        case condition_index::divide:
            return "/";
        case condition_index::modulus:
            return "%";
        case condition_index::bitwise_and:
            return "&";
        case condition_index::match:
            return "~";
        case condition_index::no_match:
            return "!~";
        case condition_index::insensitive_match:
            return "~*";
        case condition_index::no_insensitive_match:
            return "!~*";
        case condition_index::in_:
            return " in ";
        default:
            return "||";
    }
}

}  // namespace

std::string format_cast_type(cast_type type) {
    switch (type) {
        case cast_type::epoch_ns:
            return "EPOCH_NS";
        case cast_type::epoch_us:
            return "EPOCH_US";
        case cast_type::epoch_ms:
            return "EPOCH_MS";
        case cast_type::epoch_s:
            return "EPOCH_S";
        default:
            return "unknown cast";
    }
}

std::string format_column_type(std::int8_t type) {
    static constexpr std::array<const char*, 8> names{"UNINITIALIZED", "DOUBLE", "BLOB",   "INT64",
                                                      "TIMESTAMP",     "STRING", "SYMBOL", "UNKNOWN"};
    if (type >= -1 && type <= 6) return names[static_cast<std::size_t>(type + 1)];
    // The byte as stored: an unnamed negative code reads back as its unsigned value.
    return fmt::format("{}", static_cast<std::uint8_t>(type));
}

std::string identifier_text(const identifier& id) {
    return id.table.empty() ? id.column : fmt::format("{}.{}", id.table, id.column);
}

std::string print_identifier(const identifier& id, bool qualified) {
    return qualified ? identifier_text(id) : id.column;
}

void print_find_conditions(std::ostream& out, const find_request& request, bool& first) {
    const auto tag_text = [](const find_request::tag& t) {
        std::string s;
        for (const auto& part : t.parts) {
            if (const auto* text = std::get_if<std::string>(&part))
                s += *text;
            else
                s += "$table";
        }
        return s;
    };
    for (const auto& c : request.conditions) {
        if (!first) out << " AND ";
        first = false;
        switch (c.index()) {
            case 0:
                out << "TAG='" << tag_text(std::get<0>(c)) << "'";
                break;
            case 1:
                out << "NOT TAG='" << tag_text(std::get<1>(c).negated) << "'";
                break;
            case 2: {
                const auto type = std::get<2>(c).type;
                out << "TYPE=";
                for (const auto& row : kernel::entry_type_name_table) {
                    if (row.type == type) {
                        out << row.name;
                        break;
                    }
                }
                break;
            }
            case 3:
                out << "PREFIX='" << std::get<3>(c).text << "'";
                break;
            default:
                out << "SUFFIX='" << std::get<4>(c).text << "'";
                break;
        }
    }
}

const char* aggregation_name(std::uint8_t kind) {
    return kind < aggregation_names_by_kind.size() ? aggregation_names_by_kind[kind] : "unknown";
}

std::string aggregation_to_string(const aggregation_op& a) {
    const char* name = aggregation_name(static_cast<std::uint8_t>(a.kind));
    if (*name == '\0') return {};
    if (a.parameters.empty()) return fmt::format("{}()", name);
    return fmt::format("{}({})", name, join_parameters(a.parameters));
}

std::string print_aggregated_column(const column_request_key& key, bool qualified) {
    const std::string column = qualified && !key.column.table.empty()
                                   ? fmt::format("{}.{}", key.column.table, key.column.column)
                                   : key.column.column;
    if (key.kind == column_request_key::default_kind) return column;
    const char* name = aggregation_name(key.kind);
    if (key.arguments.empty()) return fmt::format("{}({})", name, column);
    return fmt::format("{}({},{})", name, column, join_parameters(key.arguments));
}

std::string format_duration(const time::duration& d) {
    // Signed parts: a negative clock part reads back as negative hours, minutes and seconds.
    const std::int64_t hours = d.seconds / 3600;
    const std::int64_t minutes = d.seconds / 60 - hours * 60;
    const std::int64_t seconds = d.seconds - hours * 3600 - minutes * 60;
    return fmt::format("{:+}years, {:+}months, {:+}days, {:+}hours, {:+}minutes, {:+}seconds.{}", d.years,
                       d.months, d.days, hours, minutes, seconds, d.nanoseconds);
}

std::string format_time_point(const timespec& t) {
    const auto split = t.to_date();
    const std::int64_t hours = split.seconds_of_day / 3600;
    const std::int64_t minutes = split.seconds_of_day / 60 - hours * 60;
    const std::int64_t seconds = split.seconds_of_day - hours * 3600 - minutes * 60;
    return fmt::format("{:04d}-{:02d}-{:02d}T{:02d}:{:02d}:{:02d}.{:09d}", split.date.year, split.date.month,
                       split.date.day, hours, minutes, seconds, split.nanoseconds);
}

namespace {

template <class Tree>
void aggregation_pieces(const aggregation_op& a, const Tree& operand, bool qualified,
                        tree_walk::text_pieces<Tree>& pieces) {
    const char* name = aggregation_name(static_cast<std::uint8_t>(a.kind));
    pieces.made_text(fmt::format("{}(", name)).tree(operand, qualified);
    if (a.parameters.empty())
        pieces.text(")");
    else
        pieces.made_text(fmt::format(",{})", join_parameters(a.parameters)));
}

}  // namespace

std::string to_string(const expression& e, bool qualified) {
    return tree_walk::write_text(
        e, qualified,
        [](const expression& t, bool q, std::string& out, tree_walk::text_pieces<expression>& pieces) {
            std::visit(
                [&](const auto& v) {
                    using V = std::decay_t<decltype(v)>;
                    if constexpr (std::is_same_v<V, null_value>) {
                        out += "NULL";
                    } else if constexpr (std::is_same_v<V, std::int64_t>) {
                        fmt::format_to(std::back_inserter(out), "{}", v);
                    } else if constexpr (std::is_same_v<V, double>) {
                        fmt::format_to(std::back_inserter(out), "{:f}", v);
                    } else if constexpr (std::is_same_v<V, std::string>) {
                        fmt::format_to(std::back_inserter(out), "'{}'", v);
                    } else if constexpr (std::is_same_v<V, identifier>) {
                        out += print_identifier(v, q);
                    } else if constexpr (std::is_same_v<V, unary_node<cast>>) {
                        // The operand of a cast prints unqualified.
                        pieces.text("cast(")
                            .tree(v->operand, false)
                            .made_text(fmt::format(" as {})", format_cast_type(v->op.type)));
                    } else if constexpr (std::is_same_v<V, unary_node<lookup>>) {
                        pieces.text("lookup(").tree(v->operand, q);
                        if (v->op.column_type == kernel::column_type::uninitialized)
                            pieces.text(")");
                        else
                            pieces.made_text(fmt::format(
                                ", {})", format_column_type(static_cast<std::int8_t>(v->op.column_type))));
                    } else if constexpr (std::is_same_v<V, unary_node<ip>>) {
                        pieces.text("ip(").tree(v->operand, q).text(")");
                    } else if constexpr (std::is_same_v<V, unary_node<aggregation_op>>) {
                        aggregation_pieces(v->op, v->operand, q, pieces);
                    } else if constexpr (std::is_same_v<V, unary_node<negation>>) {
                        pieces.text("-(").tree(v->operand, q).text(")");
                    } else if constexpr (std::is_same_v<V, binary_node<covariance>>) {
                        pieces.text("covariance(").tree(v->left, q).text(", ").tree(v->right, q).text(")");
                    } else if constexpr (std::is_same_v<V, binary_node<correlation>>) {
                        pieces.text("correlation(").tree(v->left, q).text(", ").tree(v->right, q).text(")");
                    } else if constexpr (std::is_same_v<V, variant::recursive_wrapper<sub_select>>) {
                        fmt::format_to(std::back_inserter(out), "(SELECT {} FROM {} IN RANGE ({}, {}))",
                                       print_aggregated_column(v->item, false), v->table,
                                       bound_text(v->range.begin), bound_text(v->range.end));
                    } else {
                        pieces.text("(")
                            .tree(v->left, q)
                            .text(expression_operator(t.index()))
                            .tree(v->right, q);
                        pieces.text(")");
                    }
                },
                t);
        });
}

std::string print_conditional_expression(const v0::conditional_expression& c) {
    using condition = v0::conditional_expression;
    return tree_walk::write_text(
        c, true, [](const condition& t, bool, std::string& out, tree_walk::text_pieces<condition>& pieces) {
            std::visit(
                [&](const auto& v) {
                    using V = std::decay_t<decltype(v)>;
                    if constexpr (std::is_same_v<V, null_value>) {
                        out += "NULL";
                    } else if constexpr (std::is_same_v<V, bool>) {
                        out += v ? "true" : "false";
                    } else if constexpr (std::is_same_v<V, std::int64_t>) {
                        fmt::format_to(std::back_inserter(out), "{}", v);
                    } else if constexpr (std::is_same_v<V, double>) {
                        fmt::format_to(std::back_inserter(out), "{:f}", v);
                    } else if constexpr (std::is_same_v<V, timespec>) {
                        // Nine digits: 5 ns after a second is .000000005, not .5.
                        fmt::format_to(std::back_inserter(out), "{}.{:09d}",
                                       time::format_timestamp(v.seconds), v.nanoseconds);
                    } else if constexpr (std::is_same_v<V, std::string>) {
                        fmt::format_to(std::back_inserter(out), "'{}'", v);
                    } else if constexpr (std::is_same_v<V, regex>) {
                        fmt::format_to(std::back_inserter(out), "r'{}'{}", v.pattern,
                                       v.case_sensitive ? "" : "<ci>");
                    } else if constexpr (std::is_same_v<V, identifier>) {
                        out += identifier_text(v);
                    } else if constexpr (std::is_same_v<V, find>) {
                        std::ostringstream text;
                        bool first = true;
                        text << "FIND(";
                        print_find_conditions(text, v.request, first);
                        if (v.request.recursive) text << ",RECURSIVE=TRUE";
                        text << ")";
                        out += text.str();
                    } else if constexpr (std::is_same_v<V, unary_condition_node<not_>>) {
                        pieces.text("not(").tree(v->operand, true).text(")");
                    } else if constexpr (std::is_same_v<V, unary_condition_node<cast>>) {
                        pieces.text("cast(")
                            .tree(v->operand, true)
                            .made_text(fmt::format(" as {})", format_cast_type(v->op.type)));
                    } else if constexpr (std::is_same_v<V, unary_condition_node<aggregation_op>>) {
                        aggregation_pieces(v->op, v->operand, true, pieces);
                    } else if constexpr (std::is_same_v<V, unary_condition_node<negation>>) {
                        pieces.text("-(").tree(v->operand, true).text(")");
                    } else {
                        pieces.text("(")
                            .tree(v->left, true)
                            .text(condition_operator(t.index()))
                            .tree(v->right, true);
                        pieces.text(")");
                    }
                },
                t);
        });
}

}  // namespace mvl::query
