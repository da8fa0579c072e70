// The grammar's own lexical building blocks, for grammar translation units only (pulls in Qi).
//
// Every byte test here is ASCII-only and locale-free: bytes 0x80 to 0xFF are never whitespace,
// letters or identifier characters, and no byte ever reaches tolower/isspace (the library's
// no_case and ascii classes would hand them a negative char, which is undefined behaviour).
//
// - ascii_space: the skipper; exactly 0x09 to 0x0D and 0x20.
// - word(W): W in either ASCII letter case, after whitespace; nothing checked after it. W must
//   outlive the grammar (a string literal): the parser only views it.
// - keyword(W): a word not followed by an identifier character ("0-9a-zA-Z_"), after
//   whitespace; a failed keyword leaves the position after the whitespace, as characters and
//   numbers do, so that a report points at the token that is there.
// - real<Policies>(): Qi's real number under those policies, giving the position back when it
//   fails (Qi's own real parser fails past an exponent beyond double's range).
// - ascii_symbols<T>: case-insensitive lookup of lower-case keys, longest key wins, the first
//   value inserted for a key is kept; nothing is checked after the key. Copies share the table;
//   symbols_of(pairs) makes one from a constant list.
// - expect_text(base, text): records an expectation text in the grammar's slot and matches
//   nothing (the "eps[hook(text)]" element).
#pragma once

#include <boost/proto/proto.hpp>
#include <boost/spirit/include/qi.hpp>
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "query/grammar/expect_parser_base.h"
#include "query/grammar/keywords.h"

namespace mvl::query::lex {

namespace qi = boost::spirit::qi;
namespace spirit = boost::spirit;

using iterator = const char*;

constexpr bool is_space(char c) noexcept {
    return c == ' ' || (c >= '\t' && c <= '\r');
}
constexpr char to_lower(char c) noexcept {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}
constexpr char to_upper(char c) noexcept {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

struct ascii_space : qi::primitive_parser<ascii_space> {
    template <class Context, class Iterator>
    struct attribute {
        using type = spirit::unused_type;
    };
    template <class Iterator, class Context, class Skipper, class Attribute>
    bool parse(Iterator& first, const Iterator& last, Context&, const Skipper&, Attribute&) const {
        if (first != last && is_space(*first)) {
            ++first;
            return true;
        }
        return false;
    }
    template <class Context>
    spirit::info what(Context&) const {
        return spirit::info("ascii-space");
    }
};

using skipper = ascii_space;

struct word_parser : qi::primitive_parser<word_parser> {
    std::string_view text;  // a string literal: the rules holding copies of the parser view it
    explicit word_parser(std::string_view w) noexcept : text(w) {}
    template <class Context, class Iterator>
    struct attribute {
        using type = spirit::unused_type;
    };
    // Matches the word at `it` without skipping; advances `it` only on success.
    bool match_at(const char*& it, const char* last) const {
        const char* p = it;
        for (std::size_t i = 0; i < text.size(); ++i, ++p) {
            if (p == last || to_lower(*p) != to_lower(text[i])) return false;
        }
        it = p;
        return true;
    }
    std::string lower() const {
        std::string out;
        for (char c : text) out.push_back(to_lower(c));
        return out;
    }
    template <class Iterator, class Context, class Skipper, class Attribute>
    bool parse(Iterator& first, const Iterator& last, Context&, const Skipper& skipper, Attribute&) const {
        qi::skip_over(first, last, skipper);
        return match_at(first, last);
    }
    template <class Context>
    spirit::info what(Context&) const {
        return spirit::info("no-case-literal-string", lower());
    }
};

struct keyword_parser : qi::primitive_parser<keyword_parser> {
    word_parser word;
    explicit keyword_parser(std::string_view w) : word(w) {}
    template <class Context, class Iterator>
    struct attribute {
        using type = spirit::unused_type;
    };
    template <class Iterator, class Context, class Skipper, class Attribute>
    bool parse(Iterator& first, const Iterator& last, Context&, const Skipper& skipper, Attribute&) const {
        qi::skip_over(first, last, skipper);
        Iterator it = first;
        if (!word.match_at(it, last)) return false;
        if (it != last && is_identifier_char(*it)) return false;
        first = it;
        return true;
    }
    template <class Context>
    spirit::info what(Context&) const {
        return spirit::info("distinct", spirit::info("no-case-literal-string", word.lower()));
    }
};

template <class T>
struct ascii_symbols_parser : qi::primitive_parser<ascii_symbols_parser<T>> {
    using entry = std::pair<std::string, T>;
    // Lower-case keys in insertion order. Every rule using the parser holds a copy, and the copies
    // share the table: one that is shared is never changed (add gives its holder a table of its
    // own first), so threads may read a table from the same constant parser at once.
    std::shared_ptr<std::vector<entry>> entries;
    std::string name{"symbols"};

    // Keeps the first value of a key inserted twice.
    void add(std::string_view key, T value) {
        std::string k;
        for (char c : key) k.push_back(to_lower(c));
        if (entries) {
            for (const auto& e : *entries)
                if (e.first == k) return;
        }
        if (!entries)
            entries = std::make_shared<std::vector<entry>>();
        else if (entries.use_count() > 1)
            entries = std::make_shared<std::vector<entry>>(*entries);
        entries->emplace_back(std::move(k), std::move(value));
    }

    template <class Context, class Iterator>
    struct attribute {
        using type = T;
    };
    template <class Iterator, class Context, class Skipper, class Attribute>
    bool parse(Iterator& first, const Iterator& last, Context&, const Skipper& skipper,
               Attribute& attr) const {
        qi::skip_over(first, last, skipper);
        if (!entries) return false;
        const entry* best = nullptr;
        for (const auto& e : *entries) {
            if (best && e.first.size() <= best->first.size()) continue;
            if (static_cast<std::size_t>(last - first) < e.first.size()) continue;
            bool same = true;
            for (std::size_t i = 0; i < e.first.size() && same; ++i) same = to_lower(first[i]) == e.first[i];
            if (same) best = &e;
        }
        if (!best) return false;
        first += best->first.size();
        spirit::traits::assign_to(best->second, attr);
        return true;
    }
    template <class Context>
    spirit::info what(Context&) const {
        return spirit::info(name);
    }
};

// A table of (key, value) pairs; the constant ones are built once per process and copied into
// each grammar, which then shares the table.
template <class T, class Pairs>
ascii_symbols_parser<T> symbols_of(const Pairs& pairs) {
    ascii_symbols_parser<T> table;
    for (const auto& [key, value] : pairs) table.add(key, value);
    return table;
}

template <class Policies>
struct real_number_parser : qi::primitive_parser<real_number_parser<Policies>> {
    template <class Context, class Iterator>
    struct attribute {
        using type = double;
    };
    template <class Iterator, class Context, class Skipper, class Attribute>
    bool parse(Iterator& first, const Iterator& last, Context& context, const Skipper& skipper,
               Attribute& attr) const {
        qi::skip_over(first, last, skipper);
        Iterator it = first;
        double value = 0;
        if (!qi::any_real_parser<double, Policies>().parse(it, last, context, skipper, value)) return false;
        first = it;
        spirit::traits::assign_to(value, attr);
        return true;
    }
    template <class Context>
    spirit::info what(Context&) const {
        return spirit::info("real");
    }
};

// Records `text` in the slot of `base` after skipping whitespace; always matches.
struct expect_text_parser : qi::primitive_parser<expect_text_parser> {
    const expect_parser_base* base;
    std::string_view text;
    template <class Context, class Iterator>
    struct attribute {
        using type = spirit::unused_type;
    };
    template <class Iterator, class Context, class Skipper, class Attribute>
    bool parse(Iterator& first, const Iterator& last, Context&, const Skipper& skipper, Attribute&) const {
        qi::skip_over(first, last, skipper);
        record_expectation(*base, text);
        return true;
    }
    template <class Context>
    spirit::info what(Context&) const {
        return spirit::info("eps");
    }
};

// Terminal makers: proto terminals so that the parsers combine with Qi's operators.
template <class P>
typename boost::proto::terminal<P>::type as_terminal(P p) {
    return {std::move(p)};
}
inline auto word(std::string_view w) {
    return as_terminal(word_parser(w));
}
inline auto keyword(std::string_view w) {
    return as_terminal(keyword_parser(w));
}
template <class Policies = qi::real_policies<double>>
inline auto real() {
    return as_terminal(real_number_parser<Policies>());
}
// `text` must outlive the grammar (a string literal or a member of it).
inline auto expect_text(const expect_parser_base& base, std::string_view text) {
    return as_terminal(expect_text_parser{{}, &base, text});
}

}  // namespace mvl::query::lex
