/*
 * Reads a duration written as one or more count-and-unit terms and yields its total in
 * nanoseconds. Each term is converted by clock_nanoseconds; first_term then sets the rule's value
 * and next_term adds to it. Sums and products wrap modulo 2^64.
 */
#include <boost/fusion/include/at_c.hpp>

#include "query/grammar/datetime_duration_parser.h"
#include "query/grammar/rule_actions.h"

namespace mvl::query {
namespace {

namespace qi = lex::qi;
using actions::value_of;

// The sum is formed in unsigned arithmetic because signed overflow would be undefined.
std::int64_t wrap_add(std::int64_t a, std::int64_t b) noexcept {
    return static_cast<std::int64_t>(static_cast<std::uint64_t>(a) + static_cast<std::uint64_t>(b));
}

struct clock_nanoseconds {
    template <class Attribute, class Context>
    void operator()(const Attribute& a, Context& context, bool&) const {
        const timespec length = clock_length(boost::fusion::at_c<1>(a), boost::fusion::at_c<0>(a));
        // A term of 2 s and 0 ns gives 2,000,000,000; a following term of 500 ns makes it
        // 2,000,000,500.
        value_of(context) = wrap_add(static_cast<std::int64_t>(static_cast<std::uint64_t>(length.seconds) *
                                                               timespec::nanoseconds_per_second),
                                     length.nanoseconds);
    }
};
struct first_term {
    template <class Context>
    void operator()(std::int64_t n, Context& context, bool&) const {
        value_of(context) = n;
    }
};
struct next_term {
    template <class Context>
    void operator()(std::int64_t n, Context& context, bool&) const {
        value_of(context) = wrap_add(value_of(context), n);
    }
};

}  // namespace

time_duration_parser::time_duration_parser() : base_type(start, "duration") {
    boost::proto::value(time_units) = clock_units();
    const auto space = lex::as_terminal(lex::ascii_space());
    count = qi::int_parser<std::int64_t, 10, 1, -1>();
    // The look-ahead refuses a unit that runs on into a letter, digit or underscore.
    clock_term = (count >> time_units >> !qi::standard::char_("0-9a-zA-Z_"))[clock_nanoseconds()];
    // Spaces are taken only together with a term after them, so trailing spaces stay unread.
    start = clock_term[first_term()] >> *(+space >> clock_term[next_term()]);
}

}  // namespace mvl::query
