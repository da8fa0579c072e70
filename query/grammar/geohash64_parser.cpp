/*
 * Parses GEOHASH64(number, number) and folds the pair into one encoded point value. Each number is
 * range checked as it is read, so the encoder sees only pairs within bounds.
 */
#include <boost/fusion/include/at_c.hpp>

#include "query/grammar/literal_parsers.h"
#include "query/grammar/literal_values.h"
#include "query/grammar/rule_actions.h"

namespace mvl::query {
namespace {

// Ordered comparisons, so NaN never passes.
template <int Bound>
struct within {
    template <class Context>
    void operator()(double value, Context&, bool& pass) const {
        // The bounds themselves pass: with Bound 90, both 90 and -90 are accepted and 90.5 is not.
        // A refused number is a hard failure, as GEOHASH64 has already matched.
        pass = -double(Bound) <= value && value <= double(Bound);
    }
};

struct encode_point {
    template <class Attribute, class Context>
    void operator()(const Attribute& c, Context& context, bool&) const {
        actions::value_of(context) =
            encode_geohash64_point(boost::fusion::at_c<0>(c), boost::fusion::at_c<1>(c));
    }
};

}  // namespace

geohash64_parser::geohash64_parser() : base_type(start, "geohash64") {
    start = (lex::word("GEOHASH64") > '(' > lex::real()[within<90>()] > ',' > lex::real()[within<180>()] >
             ')')[encode_point()];
}

}  // namespace mvl::query
