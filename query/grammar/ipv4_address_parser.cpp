/*
 * Parses IPv4 literals in two ways, both packing four octets into one value: start fails hard once
 * its word has matched, while whole_literal fails softly throughout.
 */
#include <boost/fusion/include/at_c.hpp>

#include "query/grammar/literal_parsers.h"
#include "query/grammar/literal_values.h"
#include "query/grammar/rule_actions.h"

namespace mvl::query {
namespace {

struct pack_octets {
    template <class Attribute, class Context>
    void operator()(const Attribute& o, Context& context, bool&) const {
        using boost::fusion::at_c;
        actions::value_of(context) = make_ipv4(at_c<0>(o), at_c<1>(o), at_c<2>(o), at_c<3>(o));
    }
};

}  // namespace

ipv4_address_parser::ipv4_address_parser() : base_type(start, "IPv4 address") {
    namespace qi = lex::qi;
    // One to three decimal digits that must fit a byte: 255 matches, 256 does not.
    qi::uint_parser<std::uint8_t, 10, 1, 3> octet;
    address = (octet > '.' > octet > '.' > octet > '.' > octet)[pack_octets()];
    address.name("address");
    start = lex::word("ip") > '(' > address > ')';
    soft_address = (octet >> '.' >> octet >> '.' >> octet >> '.' >> octet)[pack_octets()];
    whole_literal = lex::keyword("IP") >> '(' >> soft_address >> ')';
}

}  // namespace mvl::query
