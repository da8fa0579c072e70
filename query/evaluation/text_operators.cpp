/*
 * Evaluates concatenation, regex matching and set membership once the kind of the right operand is
 * known. Each dispatcher switches on the alternative held by the left operand: a single value
 * yields one boolean or string in the slot, and rows go to a kernel that yields one result per
 * row. Left operands an operator has no rule for end in make_null_result(). The result is written
 * to the caller's slot, which is also returned. Matching and membership treat a single value and a
 * row alike, so a change to one path has to be made in the other.
 */
#include "query/evaluation/text_operators.h"

#include <boost/regex.hpp>

#include "client/api.h"
#include "query/evaluation/kernel_loops.h"
#include "query/evaluation/text_join.h"
#include "query/tree/pattern_match.h"

namespace mvl::query {

namespace vi = value_index;

namespace {

// The pattern has to cover the whole range from first to last. Were an abandoned search reported
// as false, the negated operator would turn it into true; the throw instead ends the evaluation,
// for a column at the first such row.
bool text_matches(const regex& pattern, const char* first, const char* last) {
    try {
        return whole_text_matches(pattern, first, last);
    } catch (const boost::regex_error&) {
        // Abandoned at the engine's complexity or stack limit: no answer is not a no-match.
        throw MVL_E_INVALID_REGEX;
    }
}

// Passes the length along, so a zero byte inside the string is part of the text and does not end
// it.
bool string_matches(const regex& pattern, const std::string& s) {
    return text_matches(pattern, s.data(), s.data() + s.size());
}

// Matches the bytes where they lie, without building a string for each row.
bool blob_matches(const regex& pattern, const blob_element& b) {
    return text_matches(pattern, reinterpret_cast<const char*>(b.begin),
                        reinterpret_cast<const char*>(b.end));
}

// Serves both the match and its negation, chosen at compile time.
template <bool Negated>
value_slot& match_switch(value_slot& out, const operand_binding& operands, const condition_value& left) {
    // The right operand must hold a regex_ref; std::get throws for any other alternative.
    const regex& pattern = *std::get<vi::regex_ref>(operands.right);
    switch (left.index()) {
        case vi::string:
            // Comparing with Negated flips the answer only for the negated form: a match gives
            // true != false, so true, and under negation true != true, so false.
            out.emplace(std::in_place_index<vi::boolean>,
                        string_matches(pattern, std::get<vi::string>(left)) != Negated);
            return out;
        case vi::string_ref:
            out.emplace(std::in_place_index<vi::boolean>,
                        string_matches(pattern, *std::get<vi::string_ref>(left)) != Negated);
            return out;
        case vi::str_col:
        case vi::str_span: {
            // An owned column and a span are both reduced to a pointer and a count here, so one
            // kernel serves the two.
            const auto rows = rows_of<std::string>(left);
            return Negated ? kernels::no_match_str_col_regex_ref(out, rows.data(), rows.size(), pattern)
                           : kernels::match_str_col_regex_ref(out, rows.data(), rows.size(), pattern);
        }
        case vi::blob_view: {
            const auto rows = std::get<vi::blob_view>(left);
            return Negated ? kernels::no_match_blob_view_regex_ref(out, rows.data(), rows.size(), pattern)
                           : kernels::match_blob_view_regex_ref(out, rows.data(), rows.size(), pattern);
        }
        default:
            return make_null_result(out, operands, left);
    }
}

// A find without integer values contains no integer: the answer is false, not null.
bool holds_integer(const find& set, std::int64_t key) {
    return set.values && set.values->count(key) != 0;
}

// Names are compared exactly, so "A" does not find "a". Without a set of names the answer is
// false.
bool holds_name(const find& set, const std::string& key) {
    return set.entry_names && set.entry_names->count(key) != 0;
}

}  // namespace

// Drops the fraction toward zero: 2.9 gives 2 and -2.9 gives -2. Values outside the int64 range,
// infinities and NaN all give the minimum.
std::int64_t truncate_to_int64(double x) noexcept {
    // 2^63: the first magnitude an int64 cannot hold (and -2^63 is the minimum itself).
    constexpr double limit = 9223372036854775808.0;
    // Written as a negation so that NaN, which fails both comparisons, takes this return as well.
    // Converting an out-of-range double or a NaN to an integer is undefined behaviour, so the test
    // must come before the cast.
    if (!(x > -limit && x < limit)) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(x);
}

// Resolves the right operand first and the left one inside its callback, because the join needs
// the concrete types of both. The texts are still joined left before right. Two row operands with
// different row counts make join_texts() throw MVL_E_INVALID_QUERY, which passes through to the
// caller.
value_slot& dispatch_concat_right_text(value_slot& out, const operand_binding& operands,
                                       const condition_value& left) {
    const bool joined = kernels::with_text_source(operands.right, [&](auto right) {
        // Moving the right source is sound because with_text_source() calls its callback at most
        // once.
        const bool has_text = kernels::with_text_source(
            left, [&](auto left_text) { kernels::join_texts(out, std::move(left_text), std::move(right)); });
        if (!has_text) make_null_result(out, operands, left);
    });
    // The flag speaks only for the right operand. If that has a text and the left has none, the
    // callback has already written the null result, so each path fills the slot once.
    if (!joined) make_null_result(out, operands, left);
    return out;
}

value_slot& dispatch_match_right_regex_ref(value_slot& out, const operand_binding& operands,
                                           const condition_value& left) {
    return match_switch<false>(out, operands, left);
}

value_slot& dispatch_no_match_right_regex_ref(value_slot& out, const operand_binding& operands,
                                              const condition_value& left) {
    return match_switch<true>(out, operands, left);
}

// Integers and doubles are looked up among the integer values, strings and blobs among the names.
// A number is never compared with a name: the integer 5 does not find an entry named "5".
value_slot& dispatch_in_right_find_ref(value_slot& out, const operand_binding& operands,
                                       const condition_value& left) {
    const find& set = *std::get<vi::find_ref>(operands.right);
    switch (left.index()) {
        case vi::int64:
            out.emplace(std::in_place_index<vi::boolean>, holds_integer(set, std::get<vi::int64>(left)));
            return out;
        case vi::double_:
            // The fraction is ignored, so 2.9 is found in a set holding 2. NaN is looked up as the
            // int64 minimum.
            out.emplace(std::in_place_index<vi::boolean>,
                        holds_integer(set, truncate_to_int64(std::get<vi::double_>(left))));
            return out;
        case vi::string:
            out.emplace(std::in_place_index<vi::boolean>, holds_name(set, std::get<vi::string>(left)));
            return out;
        case vi::string_ref:
            out.emplace(std::in_place_index<vi::boolean>, holds_name(set, *std::get<vi::string_ref>(left)));
            return out;
        case vi::int64_col:
        case vi::int64_span: {
            // The row kernels apply the same test as holds_integer() and holds_name(), with the
            // check for a missing set moved out of the loop.
            const auto rows = rows_of<std::int64_t>(left);
            return kernels::in_int64_col_find_ref(out, rows.data(), rows.size(), set);
        }
        case vi::double_col:
        case vi::double_span: {
            const auto rows = rows_of<double>(left);
            return kernels::in_double_col_find_ref(out, rows.data(), rows.size(), set);
        }
        case vi::str_col:
        case vi::str_span: {
            const auto rows = rows_of<std::string>(left);
            return kernels::in_str_col_find_ref(out, rows.data(), rows.size(), set);
        }
        case vi::blob_view: {
            const auto rows = std::get<vi::blob_view>(left);
            return kernels::in_blob_view_find_ref(out, rows.data(), rows.size(), set);
        }
        // Anything else, a null operand for example, has no key to look up.
        default:
            return make_null_result(out, operands, left);
    }
}

}  // namespace mvl::query

namespace mvl::query::kernels {

value_slot& match_str_col_regex_ref(value_slot& out, const std::string* first, std::size_t n,
                                    const regex& pattern) {
    return bitmap_of_rows(out, first, n, [&](const std::string& s) { return string_matches(pattern, s); });
}

value_slot& no_match_str_col_regex_ref(value_slot& out, const std::string* first, std::size_t n,
                                       const regex& pattern) {
    // Negated row by row, so the result is the complement of match_str_col_regex_ref(). A regex
    // error on any row throws out of both.
    return bitmap_of_rows(out, first, n, [&](const std::string& s) { return !string_matches(pattern, s); });
}

value_slot& match_blob_view_regex_ref(value_slot& out, const blob_element* first, std::size_t n,
                                      const regex& pattern) {
    return bitmap_of_rows(out, first, n, [&](const blob_element& b) { return blob_matches(pattern, b); });
}

value_slot& no_match_blob_view_regex_ref(value_slot& out, const blob_element* first, std::size_t n,
                                         const regex& pattern) {
    return bitmap_of_rows(out, first, n, [&](const blob_element& b) { return !blob_matches(pattern, b); });
}

value_slot& in_int64_col_find_ref(value_slot& out, const std::int64_t* first, std::size_t n,
                                  const find& set) {
    // Even without a set the result needs one entry per row, so the loop still runs and answers
    // false n times.
    if (!set.values) return bitmap_of_rows(out, first, n, [](std::int64_t) { return false; });
    // Dereferenced once, after the test above, so the row function needs no check of its own.
    const auto& values = *set.values;
    return bitmap_of_rows(out, first, n, [&](std::int64_t x) { return values.count(x) != 0; });
}

value_slot& in_double_col_find_ref(value_slot& out, const double* first, std::size_t n, const find& set) {
    if (!set.values) return bitmap_of_rows(out, first, n, [](double) { return false; });
    const auto& values = *set.values;
    // Each row goes through the same truncation as a single double, which keeps the two paths in
    // agreement: 3.7 is looked up as 3.
    return bitmap_of_rows(out, first, n, [&](double x) { return values.count(truncate_to_int64(x)) != 0; });
}

value_slot& in_str_col_find_ref(value_slot& out, const std::string* first, std::size_t n, const find& set) {
    // Depends on the names alone; a find that has only integer values gives false for each string.
    if (!set.entry_names) return bitmap_of_rows(out, first, n, [](const std::string&) { return false; });
    const auto& names = *set.entry_names;
    return bitmap_of_rows(out, first, n, [&](const std::string& s) { return names.count(s) != 0; });
}

value_slot& in_blob_view_find_ref(value_slot& out, const blob_element* first, std::size_t n,
                                  const find& set) {
    if (!set.entry_names) return bitmap_of_rows(out, first, n, [](const blob_element&) { return false; });
    const auto& names = *set.entry_names;
    // The names are ordered by std::less<std::string>: a key is a string, kept and refilled so
    // that a row allocates nothing once it has grown to the longest range.
    std::string key;
    // The row function refers to the one shared key, so rows have to be tested one after another
    // and not in parallel.
    return bitmap_of_rows(out, first, n, [&](const blob_element& b) {
        // assign() replaces the whole content, so nothing of a longer earlier row remains: after
        // "abc", the row "x" is looked up as "x".
        key.assign(reinterpret_cast<const char*>(b.begin), reinterpret_cast<const char*>(b.end));
        return names.count(key) != 0;
    });
}

}  // namespace mvl::query::kernels
