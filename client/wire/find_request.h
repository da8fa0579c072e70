// mvl::query::find_request: a FIND(...) entry search as the FIND grammar builds it.
//
// - conditions: joined by AND, each one alternative of `condition`, in this fixed order:
//   0 tag (TAG='...'), 1 negation of a tag (NOT TAG='...'), 2 entry_type (TYPE=...),
//   3 prefix (PREFIX='...'), 4 suffix (SUFFIX='...').
// - A tag is a list of parts: literal text (index 0) or a reference to `$table` (index 1); the
//   grammar merges adjacent literals, so a literal tag is one literal part.
// - recursive: RECURSIVE=TRUE.
// Plain values: copies are independent.
#pragma once

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

namespace mvl::query {

// `$table` inside a tag text: the name of the table being processed.
struct table_reference {
    friend bool operator==(const table_reference&, const table_reference&) = default;
};

using tag_part = std::variant<std::string, table_reference>;
inline constexpr std::size_t literal_tag_part = 0;
inline constexpr std::size_t table_tag_part = 1;

struct find_request {
    struct tag {
        std::vector<tag_part> parts;
        friend bool operator==(const tag&, const tag&) = default;
    };
    struct negation {
        tag negated;
        friend bool operator==(const negation&, const negation&) = default;
    };
    struct entry_type {
        std::uint8_t type = 0;  // the kernel's entry type code
        friend bool operator==(const entry_type&, const entry_type&) = default;
    };
    struct prefix {
        std::string text;
        friend bool operator==(const prefix&, const prefix&) = default;
    };
    struct suffix {
        std::string text;
        friend bool operator==(const suffix&, const suffix&) = default;
    };
    using condition = std::variant<tag, negation, entry_type, prefix, suffix>;

    std::vector<condition> conditions;
    bool recursive{false};
    friend bool operator==(const find_request&, const find_request&) = default;
};

static_assert(std::variant_size_v<find_request::condition> == 5);
static_assert(std::is_same_v<std::variant_alternative_t<0, find_request::condition>, find_request::tag>);
static_assert(std::is_same_v<std::variant_alternative_t<1, find_request::condition>, find_request::negation>);
static_assert(
    std::is_same_v<std::variant_alternative_t<2, find_request::condition>, find_request::entry_type>);
static_assert(std::is_same_v<std::variant_alternative_t<3, find_request::condition>, find_request::prefix>);
static_assert(std::is_same_v<std::variant_alternative_t<4, find_request::condition>, find_request::suffix>);
static_assert(std::is_same_v<std::variant_alternative_t<literal_tag_part, tag_part>, std::string>);
// Natural 64-bit layouts: a string and its index; the largest alternative (a string) and its index.
static_assert(sizeof(tag_part) == sizeof(std::string) + 8);
static_assert(sizeof(find_request::condition) == sizeof(std::string) + 8);
static_assert(std::is_same_v<std::variant_alternative_t<table_tag_part, tag_part>, table_reference>);

}  // namespace mvl::query
