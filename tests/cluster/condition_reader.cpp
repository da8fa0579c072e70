/*
 * Reads a condition tree, and the message 124 request around it, from a byte stream. The tree
 * comes in prefix order, each node led by its index in the condition variant: 0 to 8 are leaves
 * read by read_leaf(), 9 to 32 are operators made by a table of builders. Counts are checked
 * against the bytes left before their loops run, so an impossible count fails at once. The first
 * failure ends the reading and may leave the output partly filled.
 */
#include "tests/cluster/condition_reader.h"

#include <array>
#include <bit>
#include <memory>
#include <set>
#include <utility>

namespace mvl::testing {

namespace {

namespace ser = serialization;
using query::v0::conditional_expression;
using condition = conditional_expression;

// The stream's own readers return an error, true when they fail; the helpers here return true on
// success. Mixed conditions below rely on that difference.
bool read_text(ser::input_stream& in, std::string& out) {
    std::span<const std::uint8_t> bytes;
    if (ser::read_span(in, bytes)) return false;
    out.assign(bytes.begin(), bytes.end());
    return true;
}

bool read_i64(ser::input_stream& in, std::int64_t& out) {
    std::uint64_t raw = 0;
    if (ser::read_u64(in, raw)) return false;
    out = static_cast<std::int64_t>(raw);
    return true;
}

// The bits are taken as they are, without zigzag, so -1 arrives as the varint of 2^64 - 1.
bool read_varint_i64(ser::input_stream& in, std::int64_t& out) {
    std::uint64_t raw = 0;
    if (ser::read_varint64(in, raw)) return false;
    out = static_cast<std::int64_t>(raw);
    return true;
}

bool read_time(ser::input_stream& in, mvl::timespec& t) {
    return read_varint_i64(in, t.seconds) && read_varint_i64(in, t.nanoseconds);
}

bool read_find(ser::input_stream& in, query::find& f) {
    std::uint64_t criteria = 0, count = 0;
    bool flag = false;
    // A nonzero criteria value is refused. Each name takes at least its length byte, so a count
    // above the bytes left cannot be met.
    if (ser::read_varint64(in, criteria) || criteria != 0 || ser::read_bool(in, flag) ||
        ser::read_varint64(in, count) || count > in.left)
        return false;
    f.entry_names = std::make_shared<std::set<std::string>>();
    for (std::uint64_t i = 0; i < count; ++i) {
        std::string name;
        if (!read_text(in, name)) return false;
        f.entry_names->insert(std::move(name));
    }
    // Each value takes 8 bytes: with 20 bytes left, a count of 3 is refused. Repeated values fall
    // together in the set.
    if (ser::read_varint64(in, count) || count > in.left / 8) return false;
    f.values = std::make_shared<std::set<std::int64_t>>();
    for (std::uint64_t i = 0; i < count; ++i) {
        std::int64_t v = 0;
        if (!read_i64(in, v)) return false;
        f.values->insert(v);
    }
    return true;
}

// A leaf of alternative `index` (below 9).
bool read_leaf(ser::input_stream& in, std::size_t index, condition& out) {
    switch (index) {
        case 0:
            out = condition();
            return true;
        case 1: {
            std::int64_t v = 0;
            if (!read_i64(in, v)) return false;
            out.emplace<1>(v);
            return true;
        }
        case 2: {
            std::uint64_t raw = 0;
            if (ser::read_u64(in, raw)) return false;
            out.emplace<2>(std::bit_cast<double>(raw));
            return true;
        }
        case 3: {
            bool b = false;
            if (ser::read_bool(in, b)) return false;
            out.emplace<3>(b);
            return true;
        }
        case 4: {
            mvl::timespec t;
            if (!read_time(in, t)) return false;
            out.emplace<4>(t);
            return true;
        }
        case 5: {
            std::string s;
            if (!read_text(in, s)) return false;
            out.emplace<5>(std::move(s));
            return true;
        }
        case 6: {
            bool case_sensitive = true;
            std::string pattern;
            if (ser::read_bool(in, case_sensitive) || !read_text(in, pattern)) return false;
            // Building this alternative compiles the pattern, and a bad one throws; it is turned
            // into a failed read like any other malformed input.
            try {
                out.emplace<6>(std::move(pattern), case_sensitive);
            } catch (const boost::regex_error&) {
                return false;
            }
            return true;
        }
        case 7: {
            std::string table, column;
            if (!read_text(in, table) || !read_text(in, column)) return false;
            out.emplace<7>(query::identifier(std::move(table), std::move(column)));
            return true;
        }
        default: {
            query::find f;
            if (!read_find(in, f)) return false;
            out.emplace<8>(std::move(f));
            return true;
        }
    }
}

template <std::size_t I>
condition build_node(std::array<condition, 2>& operands) {
    using handle = std::variant_alternative_t<I, condition>;
    using node = typename handle::node_type;
    // A node type with a `left` member takes two operands; the others take one and leave
    // operands[1] unused. operand_count() must agree with this for each index.
    if constexpr (requires { std::declval<node&>().left; }) {
        return condition(std::in_place_index<I>,
                         std::make_shared<node>(std::move(operands[0]), std::move(operands[1])));
    } else if constexpr (std::is_same_v<node, query::unary_conditional_expression_operation<query::cast>>) {
        // Nothing is read for the cast's target: the builder sets epoch_ns itself.
        return condition(
            std::in_place_index<I>,
            std::make_shared<node>(std::move(operands[0]), query::cast{query::cast_type::epoch_ns}));
    } else {
        return condition(std::in_place_index<I>, std::make_shared<node>(std::move(operands[0])));
    }
}

using node_builder = condition (*)(std::array<condition, 2>&);

template <std::size_t... I>
constexpr std::array<node_builder, sizeof...(I)> node_builders(std::index_sequence<I...>) {
    return {build_node<I + 9>...};
}
// Entry k builds alternative k + 9, so the 24 entries cover 9 to 32, the range read_condition()
// lets through.
constexpr auto builders = node_builders(std::make_index_sequence<24>());

constexpr std::size_t operand_count(std::size_t index) noexcept {
    return index >= 17 && index <= 20 ? 1 : 2;
}

// An operator whose operands are still being read; `done` counts those already filled and is the
// slot of the next.
struct pending_node {
    std::uint8_t index;
    std::size_t done;
    std::array<condition, 2> operands;
};

}  // namespace

// For the bytes of operator 9 and two leaves, the operator is pushed, the first leaf fills slot 0
// and waits, and the second fills slot 1. The node is then built and popped, and with nothing
// pending it is the result.
bool read_condition(ser::input_stream& in, condition& out) {
    std::vector<pending_node> pending;
    while (true) {
        std::uint8_t index = 0;
        if (ser::read_u8(in, index) || index > 32) return false;
        if (index >= 9) {
            // The bound counts operators still open, not all nodes: a finished left operand has
            // left the stack before the right one is read.
            if (pending.size() >= max_condition_nesting) return false;
            pending.push_back({index, 0, {}});
            continue;
        }
        condition done;
        if (!read_leaf(in, index, done)) return false;
        // Hand the finished tree up until a node still waits for an operand.
        while (true) {
            if (pending.empty()) {
                out = std::move(done);
                return true;
            }
            pending_node& top = pending.back();
            top.operands[top.done++] = std::move(done);
            if (top.done < operand_count(top.index)) break;
            // Built before the pop, since `top` refers to the entry that the pop destroys.
            done = builders[top.index - 9](top.operands);
            pending.pop_back();
        }
    }
}

bool read_condition_request(ser::input_stream& in, condition_request& out) {
    // The length counts the terminating zero: 3 stands for a two-letter name. A length of 0 has no
    // zero and leaves the table empty.
    std::uint64_t length = 0;
    if (ser::read_varint64(in, length) || length > in.left) return false;
    if (length > 0) {
        // The name and its terminating zero.
        out.table.assign(reinterpret_cast<const char*>(in.next), length - 1);
        if (in.next[length - 1] != 0) return false;
        in.skip(length);
    }
    std::uint64_t ranges = 0;
    // A range is four varints of at least one byte each, hence the division by 4.
    if (ser::read_varint64(in, out.shard_size) || ser::read_varint64(in, out.column_index) ||
        !read_text(in, out.text) || ser::read_varint64(in, ranges) || ranges > in.left / 4)
        return false;
    for (std::uint64_t i = 0; i < ranges; ++i) {
        mvl::timespec begin, end;
        if (!read_time(in, begin) || !read_time(in, end)) return false;
        out.ranges.emplace_back(begin, end);
    }
    if (ser::read_u8(in, out.column_type) || !read_condition(in, out.condition) ||
        ser::read_u8(in, out.option))
        return false;
    for (condition_column* c : {&out.first, &out.second}) {
        bool named = false;
        if (ser::read_u8(in, c->type) || ser::read_varint64(in, c->index) || ser::read_bool(in, named))
            return false;
        // The flag alone decides whether a symbol table is present; an empty name still makes the
        // column a symbol column for the evaluation.
        if (named && !read_text(in, c->symbol_table.emplace())) return false;
    }
    std::uint64_t names = 0;
    // An entry takes at least 9 bytes, 8 for the code and one for the text's length.
    if (ser::read_varint64(in, names) || names > in.left / 9) return false;
    for (std::uint64_t i = 0; i < names; ++i) {
        std::int64_t code = 0;
        std::string name;
        if (!read_i64(in, code) || !read_text(in, name)) return false;
        // A code sent twice keeps its last name.
        out.names[code] = std::move(name);
    }
    // Bytes left over after the final value make the request malformed.
    return !ser::read_varint64(in, out.final_value) && in.left == 0;
}

}  // namespace mvl::testing
