// Grammars of the domain literals, embedded by the expression, literal and condition grammars.
// Neither records an expectation text; both skip ASCII whitespace between their elements.
//
// - ipv4_address_parser: `address` is a.b.c.d (octets of one to three digits, 0 to 255; once the
//   first octet matched, everything else is expected); the start rule is IP '(' address ')' where
//   "ip" is a plain word (nothing checked after it). Value: the packed 32-bit address.
//   `whole_literal` is the same form as one keyword "IP" that fails softly wherever it stops
//   matching: the expression grammar tries it before its IP(...) call of an operand.
// - geohash64_parser: GEOHASH64 '(' latitude ',' longitude ')' with coordinates in [-90, 90] and
//   [-180, 180] (NaN and infinities are out of range; a rejected coordinate is a hard failure
//   where the number began). Value: the 64-bit geohash code.
// Built with the grammar that holds them, once per parse; not copied or moved.
#pragma once

#include <cstdint>

#include "query/grammar/ascii_primitives.h"

namespace mvl::query {

struct ipv4_address_parser : lex::qi::grammar<lex::iterator, std::uint32_t(), lex::skipper> {
    lex::qi::rule<lex::iterator, std::uint32_t(), lex::skipper> address;
    lex::qi::rule<lex::iterator, std::uint32_t(), lex::skipper> start;
    lex::qi::rule<lex::iterator, std::uint32_t(), lex::skipper> soft_address;
    lex::qi::rule<lex::iterator, std::uint32_t(), lex::skipper> whole_literal;
    ipv4_address_parser();
    ipv4_address_parser(const ipv4_address_parser&) = delete;
    ipv4_address_parser& operator=(const ipv4_address_parser&) = delete;
};

struct geohash64_parser : lex::qi::grammar<lex::iterator, std::uint64_t(), lex::skipper> {
    lex::qi::rule<lex::iterator, std::uint64_t(), lex::skipper> start;
    geohash64_parser();
    geohash64_parser(const geohash64_parser&) = delete;
    geohash64_parser& operator=(const geohash64_parser&) = delete;
};

}  // namespace mvl::query
