/*
 * Works out the result of one operator whose operands are known before any row is read. The entry
 * points binary_rule, unary_rule, cast_rule and logical_rule return the folded condition, or
 * std::nullopt when no rule applies and the node has to stay as it is. binary_rule turns away left
 * operands that are not literals and then hands over to compare, arithmetic, concat_text or
 * membership, which choose by the kinds of both sides. Integers, doubles, times and strings each
 * carry a null form of their own, listed in null_test. No state is kept between calls.
 */
#include "query/tree/folding_rules.h"

#include <cmath>
#include <limits>
#include <string>

#include "query/tree/constant_folding.h"
#include "query/tree/epoch_cast.h"
#include "query/tree/pattern_match.h"

namespace mvl::query::folding {

namespace ci = condition_index;

namespace {

// The smallest integer doubles as the null marker: division by zero and doubles that do not fit an
// integer produce it, and null_test recognises it.
constexpr std::int64_t int64_null = std::numeric_limits<std::int64_t>::min();

// Signed overflow is undefined in C++, so the sum is taken unsigned and converted back. INT64_MAX
// + 1 becomes INT64_MIN, which is also int64_null.
std::int64_t wrap_add(std::int64_t a, std::int64_t b) {
    return static_cast<std::int64_t>(static_cast<std::uint64_t>(a) + static_cast<std::uint64_t>(b));
}
std::int64_t wrap_sub(std::int64_t a, std::int64_t b) {
    return static_cast<std::int64_t>(static_cast<std::uint64_t>(a) - static_cast<std::uint64_t>(b));
}
// The low 64 bits of a product are the same for signed and unsigned factors: -1 x 3 is (2^64 - 1)
// x 3, which wraps to 2^64 - 3 and converts back to -3.
std::int64_t wrap_mul(std::int64_t a, std::int64_t b) {
    return static_cast<std::int64_t>(static_cast<std::uint64_t>(a) * static_cast<std::uint64_t>(b));
}

// Non-zero test.
bool nonzero(const condition& c) {
    switch (c.index()) {
        case ci::int64:
            return std::get<std::int64_t>(c) != 0;
        case ci::double_:
            // NaN != 0 holds, so NaN counts as true here, whereas present turns it down.
            return std::get<double>(c) != 0;
        case ci::boolean:
            return std::get<bool>(c);
        case ci::timespec: {
            const auto& t = std::get<timespec>(c);
            return t.seconds != 0 || t.nanoseconds != 0;
        }
        case ci::string:
            return !std::get<std::string>(c).empty();
        case ci::regex:
            return !std::get<regex>(c).pattern.empty();
        // NULL ends here as false. The boolean rules turn away right operands beyond regex before
        // calling, because a column would otherwise be folded as if it were false.
        default:
            return false;
    }
}

// Presence test.
bool present(const condition& c) {
    switch (c.index()) {
        case ci::double_: {
            const double d = std::get<double>(c);
            return !std::isnan(d) && d != 0;
        }
        case ci::string:
            return !std::get<std::string>(c).empty();
        case ci::regex:
            return !std::get<regex>(c).pattern.empty();
        case ci::find: {
            const auto& f = std::get<find>(c);
            // Either set may be absent, so each is tested before it is looked into; one non-empty
            // set is enough.
            return (f.entry_names && !f.entry_names->empty()) || (f.values && !f.values->empty());
        }
        default:
            return false;
    }
}

// Each kind has its own null form: the marker for integers, NaN for doubles, is_null for times and
// the empty string for strings. A boolean has none and falls to the default.
bool null_test(const condition& c) {
    switch (c.index()) {
        case ci::null_value:
            return true;
        case ci::int64:
            return std::get<std::int64_t>(c) == int64_null;
        case ci::double_:
            return std::isnan(std::get<double>(c));
        case ci::timespec:
            return std::get<timespec>(c).is_null();
        case ci::string:
            return std::get<std::string>(c).empty();
        default:
            return false;
    }
}

// u(d): truncated to 64 unsigned bits, which become the seconds.
timespec double_time(double d) {
    // Converting a double outside the target range is undefined, so NaN, values from -1 downwards
    // and values from 2^64 upwards are caught first and become {-1, 0}.
    if (std::isnan(d) || d <= -1.0 || d >= 18446744073709551616.0) return {-1, 0};
    // Covers what is left below 1, including the fractions between -1 and 0: -0.5 gives zero
    // seconds.
    if (d < 1.0) return {0, 0};
    // Goes through unsigned, so 3.9 gives 3 seconds, while values from 2^63 upwards wrap to
    // negative seconds.
    return {static_cast<std::int64_t>(static_cast<std::uint64_t>(d)), 0};
}

std::int64_t double_to_int(double d) {
    // The lower bound is -2^63, which fits exactly. The upper test is >= 2^63 because INT64_MAX
    // has no exact double. What passes is truncated toward zero: -3.7 gives -3.
    if (std::isnan(d) || d < -9223372036854775808.0 || d >= 9223372036854775808.0) return int64_null;
    return static_cast<std::int64_t>(d);
}

// t is taken by value, so the caller's operand stays unchanged. The seconds wrap on overflow
// instead of being undefined.
timespec time_plus(timespec t, const timespec& u) {
    t.seconds = wrap_add(t.seconds, u.seconds);
    t.add_nanoseconds(u.nanoseconds);
    return t;
}

// Returns -1, 0 or 1 for by_order. Seconds decide and nanoseconds only break ties, so the order is
// right as long as the nanoseconds stay within one second: {-1, 900'000'000} sorts before {0, 0}.
int order_of(const timespec& a, const timespec& b) {
    if (a.seconds != b.seconds) return a.seconds < b.seconds ? -1 : 1;
    if (a.nanoseconds != b.nanoseconds) return a.nanoseconds < b.nanoseconds ? -1 : 1;
    return 0;
}

// Used for integers and booleans. T is deduced from both arguments, so callers must bring the two
// sides to one type first, as in x != 0 against a bool. false sorts before true.
template <class T>
int order_of(const T& a, const T& b) {
    return a < b ? -1 : (b < a ? 1 : 0);
}

// As a non-template it wins over the template for strings and needs one pass over the text instead
// of up to two.
int order_of(const std::string& a, const std::string& b) {
    const int c = a.compare(b);  // char_traits<char> compares as unsigned bytes
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

// Turns a three-way order into the answer of one comparison operator. The default stands for ">=",
// so op has to be one of the six comparisons, which binary_rule ensures.
bool by_order(std::size_t op, int order) {
    switch (op) {
        case ci::equal:
            return order == 0;
        case ci::not_equal:
            return order != 0;
        case ci::less:
            return order < 0;
        case ci::less_equal:
            return order <= 0;
        case ci::greater:
            return order > 0;
        default:
            return order >= 0;
    }
}

// Doubles do not go through order_of, because NaN has no place in a three-way order: here the four
// ordering operators are all false for it. Equality is left to almost_equal while the orderings
// are exact, so "=" and "<=" need not agree on close values.
bool numbers(std::size_t op, double a, double b) {
    switch (op) {
        case ci::equal:
            return almost_equal(a, b);
        case ci::not_equal:
            return !almost_equal(a, b);
        case ci::less:
            return a < b;
        case ci::less_equal:
            return a <= b;
        case ci::greater:
            return a > b;
        default:
            return a >= b;
    }
}

// Against NULL: "=", "<=", ">=" are the null test, "!=" its negation, "<" and ">" false.
bool against_null(std::size_t op, bool is_null) {
    if (op == ci::not_equal) return !is_null;
    if (op == ci::less || op == ci::greater) return false;
    return is_null;
}

// Relies on the index order of condition, in which the literal kinds come up to string. Inserting
// an alternative among them would change what gets folded.
bool is_literal_operand(std::size_t index) {
    return index <= ci::string;
}

// The left operand must be a literal, which binary_rule has checked. The result is a boolean
// condition, or std::nullopt for a pair of kinds with no rule, such as an integer against a
// string.
std::optional<condition> compare(std::size_t op, const condition& l, const condition& r) {
    const std::size_t rk = r.index();
    switch (l.index()) {
        case ci::null_value:
            // A column or a node on the right is a per-row value: the comparison stays, as it
            // does with the column on the left.
            if (!is_literal_operand(rk)) return std::nullopt;
            // A boolean is never null, so against NULL only "!=" holds; the same goes for the
            // swapped case further down.
            if (rk == ci::boolean) return condition(op == ci::not_equal);
            // The operator needs no mirroring although NULL is on the left, since against_null
            // treats "<=" and ">=" alike and "<" and ">" alike.
            return condition(against_null(op, null_test(r)));
        case ci::int64: {
            const auto x = std::get<std::int64_t>(l);
            switch (rk) {
                case ci::null_value:
                    return condition(against_null(op, x == int64_null));
                case ci::int64:
                    // Between two integers the null marker is just the smallest number, so it is
                    // less than every other integer.
                    return condition(by_order(op, order_of(x, std::get<std::int64_t>(r))));
                case ci::double_:
                    // The integer is converted to double, so beyond 2^53 neighbouring values can
                    // round to the same number before they are compared.
                    return condition(numbers(op, static_cast<double>(x), std::get<double>(r)));
                case ci::boolean:
                    // A boolean on either side reduces the other side to true or false, so 5 =
                    // true holds and 0 < true holds.
                    return condition(by_order(op, order_of(x != 0, std::get<bool>(r))));
                case ci::timespec:
                    // A number against a time counts as whole seconds: 5 becomes {5, 0}, which is
                    // less than {5, 1}.
                    return condition(by_order(op, order_of(timespec{x, 0}, std::get<timespec>(r))));
                default:
                    return std::nullopt;
            }
        }
        case ci::double_: {
            const auto d = std::get<double>(l);
            switch (rk) {
                case ci::null_value:
                    return condition(against_null(op, std::isnan(d)));
                case ci::int64:
                    return condition(numbers(op, d, static_cast<double>(std::get<std::int64_t>(r))));
                case ci::double_:
                    return condition(numbers(op, d, std::get<double>(r)));
                case ci::boolean:
                    return condition(by_order(op, order_of(d != 0, std::get<bool>(r))));
                case ci::timespec:
                    return condition(by_order(op, order_of(double_time(d), std::get<timespec>(r))));
                default:
                    return std::nullopt;
            }
        }
        case ci::boolean: {
            const bool b = std::get<bool>(l);
            if (rk == ci::null_value) return condition(op == ci::not_equal);
            // Regexes still have a truth value through nonzero; columns and nodes come later in
            // the index order and stay unfolded.
            if (rk > ci::regex) return std::nullopt;
            return condition(by_order(op, order_of(b, nonzero(r))));
        }
        case ci::timespec: {
            const auto& t = std::get<timespec>(l);
            switch (rk) {
                case ci::null_value:
                    return condition(against_null(op, t.is_null()));
                case ci::int64:
                    return condition(by_order(op, order_of(t, timespec{std::get<std::int64_t>(r), 0})));
                case ci::double_:
                    return condition(by_order(op, order_of(t, double_time(std::get<double>(r)))));
                case ci::boolean:
                    return condition(by_order(op, order_of(nonzero(l), std::get<bool>(r))));
                case ci::timespec:
                    return condition(by_order(op, order_of(t, std::get<timespec>(r))));
                default:
                    return std::nullopt;
            }
        }
        default: {
            // Only a string can get here, as the other literal kinds have their own cases. A new
            // literal kind without a case would make std::get throw std::bad_variant_access.
            const auto& s = std::get<std::string>(l);
            switch (rk) {
                case ci::null_value:
                    return condition(against_null(op, s.empty()));
                case ci::boolean:
                    return condition(by_order(op, order_of(!s.empty(), std::get<bool>(r))));
                case ci::string:
                    return condition(by_order(op, order_of(s, std::get<std::string>(r))));
                default:
                    return std::nullopt;
            }
        }
    }
}

// The boolean column of the arithmetic table: "+" or, "-" or not, "*" and "&" and.
std::optional<condition> boolean_arithmetic(std::size_t op, bool a, bool b) {
    switch (op) {
        case ci::plus:
            return condition(a || b);
        case ci::minus:
            return condition(a || !b);
        case ci::times:
        case ci::bitwise_and:
            return condition(a && b);
        default:
            return std::nullopt;
    }
}

// A zero divisor, -0.0 included, gives NaN rather than an infinity, and NaN is the null form of a
// double. std::fmod keeps the sign of the dividend: -7 % 3 is -1. "&" has no meaning for doubles
// and stays unfolded.
std::optional<condition> double_arithmetic(std::size_t op, double a, double b) {
    switch (op) {
        case ci::plus:
            return condition(a + b);
        case ci::minus:
            return condition(a - b);
        case ci::times:
            return condition(a * b);
        case ci::divide:
            return condition(b == 0 ? std::numeric_limits<double>::quiet_NaN() : a / b);
        case ci::modulus:
            return condition(b == 0 ? std::numeric_limits<double>::quiet_NaN() : std::fmod(a, b));
        default:
            return std::nullopt;
    }
}

// Times can only be added and subtracted; the other operators are left unfolded.
std::optional<condition> time_arithmetic(std::size_t op, const timespec& a, const timespec& b) {
    if (op == ci::plus) return condition(time_plus(a, b));
    if (op == ci::minus) return condition(timespec::minus_duration(a, b));
    return std::nullopt;
}

std::optional<condition> int_arithmetic(std::size_t op, std::int64_t x, std::int64_t y) {
    switch (op) {
        case ci::plus:
            return condition(wrap_add(x, y));
        case ci::minus:
            return condition(wrap_sub(x, y));
        case ci::times:
            return condition(wrap_mul(x, y));
        case ci::divide:
            // Integer division by zero is undefined and usually stops the process, so it yields
            // the null marker instead.
            if (y == 0) return condition(int64_null);
            // INT64_MIN / -1 does not fit and is undefined, so the quotient is formed as a
            // wrapping negation, which leaves INT64_MIN as it is.
            if (y == -1) return condition(wrap_sub(0, x));
            return condition(x / y);
        case ci::modulus:
            if (y == 0) return condition(int64_null);
            // The remainder by -1 is always 0, but computing INT64_MIN % -1 is undefined just as
            // the division is.
            if (y == -1) return condition(std::int64_t{0});
            return condition(x % y);
        default:
            // Stands for "&", the only operator of the arithmetic group not named above.
            return condition(x & y);
    }
}

// NULL is settled before the kinds are looked at. After that the pair of kinds picks the domain: a
// boolean on either side gives boolean arithmetic, otherwise a time gives time arithmetic, and an
// integer next to a double is widened.
std::optional<condition> arithmetic(std::size_t op, const condition& l, const condition& r) {
    const std::size_t rk = r.index();
    const bool additive = op == ci::plus || op == ci::minus;
    // With NULL on one side, "+" and "-" hand back the other operand unchanged, even if it is a
    // column: NULL + 5 gives 5. The remaining operators give a default-constructed condition,
    // which is a result and not std::nullopt.
    if (l.index() == ci::null_value) return additive ? r : condition();
    if (rk == ci::null_value) return additive ? l : condition();
    switch (l.index()) {
        case ci::int64: {
            const auto x = std::get<std::int64_t>(l);
            switch (rk) {
                case ci::int64:
                    return int_arithmetic(op, x, std::get<std::int64_t>(r));
                case ci::double_:
                    return double_arithmetic(op, static_cast<double>(x), std::get<double>(r));
                case ci::boolean:
                    return boolean_arithmetic(op, x != 0, std::get<bool>(r));
                case ci::timespec:
                    return time_arithmetic(op, timespec{x, 0}, std::get<timespec>(r));
                default:
                    return std::nullopt;
            }
        }
        case ci::double_: {
            const auto d = std::get<double>(l);
            switch (rk) {
                case ci::int64:
                    return double_arithmetic(op, d, static_cast<double>(std::get<std::int64_t>(r)));
                case ci::double_:
                    return double_arithmetic(op, d, std::get<double>(r));
                case ci::boolean:
                    return boolean_arithmetic(op, d != 0, std::get<bool>(r));
                case ci::timespec:
                    return time_arithmetic(op, double_time(d), std::get<timespec>(r));
                default:
                    return std::nullopt;
            }
        }
        case ci::boolean:
            if (rk > ci::regex) return std::nullopt;
            return boolean_arithmetic(op, std::get<bool>(l), nonzero(r));
        case ci::timespec: {
            const auto& t = std::get<timespec>(l);
            switch (rk) {
                case ci::int64:
                    return time_arithmetic(op, t, timespec{std::get<std::int64_t>(r), 0});
                case ci::double_:
                    return time_arithmetic(op, t, double_time(std::get<double>(r)));
                case ci::boolean:
                    return boolean_arithmetic(op, nonzero(l), std::get<bool>(r));
                case ci::timespec:
                    return time_arithmetic(op, t, std::get<timespec>(r));
                default:
                    return std::nullopt;
            }
        }
        default: {
            const auto& s = std::get<std::string>(l);
            if (rk == ci::boolean) return boolean_arithmetic(op, !s.empty(), std::get<bool>(r));
            // Between strings "+" joins the texts: "ab" + "c" gives "abc".
            if (rk == ci::string && op == ci::plus) return condition(s + std::get<std::string>(r));
            return std::nullopt;
        }
    }
}

// Only integers and strings have a text here, so one operand of another kind, NULL included,
// leaves the whole concatenation unfolded. 12 joined with "a" gives "12a".
std::optional<std::string> concat_text(const condition& c) {
    if (const auto* x = std::get_if<std::int64_t>(&c)) return std::to_string(*x);
    if (const auto* s = std::get_if<std::string>(&c)) return *s;
    return std::nullopt;
}

// The left kind picks the set: numbers are looked up in values, strings in entry_names. If the
// find lacks that set the answer is false, not std::nullopt.
std::optional<condition> membership(const condition& l, const condition& r) {
    const auto* f = std::get_if<find>(&r);
    if (f == nullptr) return std::nullopt;
    const auto in_values = [&](std::int64_t v) { return condition(f->values && f->values->count(v) != 0); };
    switch (l.index()) {
        case ci::int64:
            return in_values(std::get<std::int64_t>(l));
        case ci::double_:
            // The fraction is dropped before the lookup, so 3.7 is searched for as 3.
            return in_values(double_to_int(std::get<double>(l)));
        case ci::string:
            return condition(f->entry_names && f->entry_names->count(std::get<std::string>(l)) != 0);
        default:
            return std::nullopt;
    }
}

}  // namespace

// The right operand may be of any kind, so each rule has to check it by itself.
std::optional<condition> binary_rule(std::size_t op, const condition& left, const condition& right) {
    if (!is_literal_operand(left.index())) return std::nullopt;
    // Has to come before the switch: arithmetic would otherwise return the regex itself as the
    // result of NULL + regex.
    if (left.index() == ci::null_value && right.index() == ci::regex) return condition(false);
    switch (op) {
        case ci::equal:
        case ci::not_equal:
        case ci::less:
        case ci::less_equal:
        case ci::greater:
        case ci::greater_equal:
            return compare(op, left, right);
        case ci::plus:
        case ci::minus:
        case ci::times:
        case ci::divide:
        case ci::modulus:
        case ci::bitwise_and:
            return arithmetic(op, left, right);
        case ci::concat: {
            auto a = concat_text(left);
            auto b = concat_text(right);
            if (!a || !b) return std::nullopt;
            return condition(*a + *b);
        }
        case ci::match:
        case ci::insensitive_match:
        case ci::no_match:
        case ci::no_insensitive_match: {
            // The pattern must already be a regex value; a plain string on the right is not
            // compiled here.
            const auto* s = std::get_if<std::string>(&left);
            const auto* r = std::get_if<regex>(&right);
            if (s == nullptr || r == nullptr) return std::nullopt;
            bool found = false;
            try {
                found = whole_text_matches(*r, s->data(), s->data() + s->size());
            } catch (const boost::regex_error&) {
                // Left for the evaluator, which reports the abandoned match as a status.
                return std::nullopt;
            }
            // The operator only decides the negation. Case sensitivity is not passed to the match,
            // which sees just the regex and the text.
            const bool negated = op == ci::no_match || op == ci::no_insensitive_match;
            // Flips the result for the negated operators: found false with negated true gives
            // true.
            return condition(found != negated);
        }
        case ci::in_:
            return membership(left, right);
        default:
            return std::nullopt;
    }
}

// Any op other than not_ is treated as the minus sign.
std::optional<condition> unary_rule(std::size_t op, const condition& operand) {
    const bool is_not = op == ci::not_;
    switch (operand.index()) {
        case ci::null_value:
            // NULL is false where a row is tested, so NOT NULL is true, as the evaluator has it.
            return is_not ? condition(true) : condition();
        case ci::int64: {
            // NOT of an integer stays an integer, 1 or 0. The minus sign maps the null marker to
            // itself, because 0 - INT64_MIN wraps back to INT64_MIN, so null stays null.
            const auto x = std::get<std::int64_t>(operand);
            // The null marker is false, as zero is: NOT of either is true.
            return is_not ? condition(std::int64_t{x == 0 || x == int64_null ? 1 : 0})
                          : condition(wrap_sub(0, x));
        }
        case ci::double_: {
            const double d = std::get<double>(operand);
            // Unlike for integers, NOT gives a boolean here. -NaN is still NaN, so null survives
            // the minus sign as well.
            return is_not ? condition(std::isnan(d) || d == 0) : condition(-d);
        }
        case ci::boolean:
            // NOT and the minus sign both invert a boolean.
            return condition(!std::get<bool>(operand));
        case ci::timespec: {
            const auto& t = std::get<timespec>(operand);
            // Like every other literal: NOT is true exactly when the operand is zero or null.
            if (is_not) return condition((t.seconds == 0 && t.nanoseconds == 0) || t.is_null());
            return condition(timespec::minus_duration(timespec{0, 0}, t));
        }
        case ci::string:
            // Texts and patterns have no negative, so only NOT is folded, and it is true for an
            // empty one.
            if (!is_not) return std::nullopt;
            return condition(std::get<std::string>(operand).empty());
        case ci::regex:
            if (!is_not) return std::nullopt;
            return condition(std::get<regex>(operand).pattern.empty());
        default:
            return std::nullopt;
    }
}

// Only time literals are folded, and the result is an integer. An unsupported cast type makes
// timespec_to_epoch throw, and the exception passes through to the caller.
std::optional<condition> cast_rule(cast_type type, const condition& operand) {
    const auto* t = std::get_if<timespec>(&operand);
    if (t == nullptr) return std::nullopt;
    return condition(timespec_to_epoch(type, *t));
}

std::optional<condition> logical_rule(std::size_t op, const condition& left, const condition& right) {
    // Checked first because present answers false for kinds it does not know, which would turn a
    // value that differs per row into a constant.
    if (right.index() == ci::identifier || right.index() >= ci::and_) return std::nullopt;
    const bool is_and = op == ci::and_;
    switch (left.index()) {
        case ci::null_value:
            if (is_and) return condition(false);
            if (right.index() == ci::regex) return condition(false);
            return condition(present(right));
        case ci::double_:
            if (is_and) return condition(false);
            return condition(present(right));
        case ci::string: {
            const bool a = present(left);
            // "a" AND "" is false and "a" OR "" is true; an empty string on the left leaves the
            // answer of OR to the right side.
            return condition(is_and ? (a && present(right)) : (a || present(right)));
        }
        default:
            return std::nullopt;
    }
}

}  // namespace mvl::query::folding
