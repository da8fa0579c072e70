/*
 * Encodes a condition tree, and the evaluation request around it, into the bytes the nodes read.
 * Every encoder walks the tree with preorder() and writes each alternative through write_own() or,
 * for column references in a template, a variant of it. Scratch space is sized beforehand from
 * own_bound(), so the bounds and the writers have to change together. qualifier_template_of()
 * encodes a condition once without its table qualifiers, and qualified_bytes() then splices a
 * given qualifier in at the recorded offsets.
 */
#include "client/requests/expression_request.h"

#include <bit>
#include <type_traits>

#include "query/tree/tree_walk.h"

namespace mvl::client {

namespace {

using query::v0::conditional_expression;
namespace ser = serialization;

// Recognises the operator nodes, which write nothing of their own beyond the index byte.
// write_own() asserts it in its last branch, so a new kind of leaf without a branch there does not
// compile.
template <class T>
struct is_node : std::false_type {};
template <class Op>
struct is_node<query::binary_condition_node<Op>> : std::true_type {};
template <class Op>
struct is_node<query::unary_condition_node<Op>> : std::true_type {};

// The longest varint of a 64-bit value: seven bits per byte make ten bytes. Negative integers are
// cast to unsigned before writing and take all ten.
constexpr std::size_t varint_bytes = 10;

// Names count only for their length prefix, as their text is referenced and not copied into
// scratch. Two names and three values give 22 + 20 + 24 = 66 bytes.
std::size_t find_bound(const query::find& f) noexcept {
    // The empty condition list and the flag, then two counts.
    std::size_t bytes = 2 + 2 * varint_bytes;
    if (f.entry_names) bytes += varint_bytes * f.entry_names->size();
    if (f.values) bytes += 8 * f.values->size();
    return bytes;
}

template <class Out>
void write_text(Out& out, ser::write_cursor& cur, const std::string& text) {
    ser::write_blob(out, cur, text.data(), text.size());
}

}  // namespace

namespace {

// The scratch bytes of one tree alternative without its operands.
std::size_t own_bound(const conditional_expression& condition) noexcept {
    // The branches mirror those of write_own(). Strings, patterns and names count only for their
    // lengths. The index byte is left out here, so callers add 1 for it. An operator node falls to
    // the last branch with 0, and its operands are counted when the walk reaches them.
    return std::visit(
        [](const auto& v) -> std::size_t {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, query::null_value>)
                return 0;
            else if constexpr (std::is_same_v<T, std::int64_t> || std::is_same_v<T, double>)
                return 8;
            else if constexpr (std::is_same_v<T, bool>)
                return 1;
            else if constexpr (std::is_same_v<T, mvl::timespec>)
                return 2 * varint_bytes;
            else if constexpr (std::is_same_v<T, std::string>)
                return varint_bytes;
            else if constexpr (std::is_same_v<T, query::regex>)
                return 1 + varint_bytes;
            else if constexpr (std::is_same_v<T, query::identifier>)
                return 2 * varint_bytes;
            else if constexpr (std::is_same_v<T, query::find>)
                return find_bound(v);
            else
                return 0;
        },
        condition);
}

template <class Out>
void write_own(Out& out, ser::write_cursor& cur, const conditional_expression& condition) {
    // The position in the variant is itself the wire code, so reordering the alternatives or
    // inserting one before the end changes the bytes of every later kind.
    ser::write_u8(out, cur, static_cast<std::uint8_t>(condition.index()));
    std::visit(
        [&](const auto& v) {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, query::null_value>) {
            } else if constexpr (std::is_same_v<T, std::int64_t>) {
                ser::write_u64(out, cur, static_cast<std::uint64_t>(v));
            } else if constexpr (std::is_same_v<T, double>) {
                // The bit pattern is kept exactly, so negative zero and NaN payloads survive; a
                // numeric cast would lose the fraction.
                ser::write_u64(out, cur, std::bit_cast<std::uint64_t>(v));
            } else if constexpr (std::is_same_v<T, bool>) {
                ser::write_bool(out, cur, v);
            } else if constexpr (std::is_same_v<T, mvl::timespec>) {
                ser::write_timespec(out, cur, v);
            } else if constexpr (std::is_same_v<T, std::string>) {
                write_text(out, cur, v);
            } else if constexpr (std::is_same_v<T, query::regex>) {
                ser::write_bool(out, cur, v.case_sensitive);
                write_text(out, cur, v.pattern);
            } else if constexpr (std::is_same_v<T, query::identifier>) {
                // The qualifier comes directly after the index byte. qualifier_template_of()
                // relies on this position when it records where a qualifier goes.
                write_text(out, cur, v.table);
                write_text(out, cur, v.column);
            } else if constexpr (std::is_same_v<T, query::find>) {
                // The nodes match on the attached sets only, never on the find's own conditions.
                ser::write_varint64(out, cur, 0);
                ser::write_bool(out, cur, false);
                // An absent set and an empty one give the same bytes.
                ser::write_varint64(out, cur, v.entry_names ? v.entry_names->size() : 0);
                if (v.entry_names)
                    for (const std::string& name : *v.entry_names) write_text(out, cur, name);
                ser::write_varint64(out, cur, v.values ? v.values->size() : 0);
                if (v.values)
                    for (std::int64_t value : *v.values)
                        ser::write_u64(out, cur, static_cast<std::uint64_t>(value));
            } else {
                static_assert(is_node<T>::value);  // its operands follow, from the walk
            }
        },
        condition);
}

// Every alternative of the tree in writing order (a node, then its left operand's tree, then
// its right's), from an explicit stack: operator chains are as deep as they are long.
template <class Visit>
void preorder(const conditional_expression& root, Visit&& visit) {
    // The stack holds pointers into the caller's tree, which must stay alive and unchanged during
    // the walk.
    query::tree_walk::walk_stack<const conditional_expression*> pending;
    pending.push(&root);
    while (!pending.empty()) {
        const conditional_expression* c = pending.pop();
        visit(*c);
        const auto operands = query::tree_walk::operands_of(*c);
        // Pushed last to first because the stack returns the latest push first. For a node with
        // operands a and b, b is pushed before a, so the visits run node, a with all below it,
        // then b. A leaf has no operands and pushes nothing.
        for (std::size_t i = operands.count; i-- > 0;) pending.push(operands.at[i]);
    }
}

}  // namespace

// Adds one index byte to the own bound of each alternative. A comparison of a column with an int64
// gives 1 for the node, 21 for the column reference and 9 for the number, 31 in all.
std::size_t expression_scratch_bound(const conditional_expression& condition) {
    std::size_t bytes = 0;
    preorder(condition, [&](const conditional_expression& c) { bytes += 1 + own_bound(c); });
    return bytes;
}

void write_expression(ser::output_buffers& out, ser::write_cursor& cur,
                      const conditional_expression& condition) {
    preorder(condition, [&](const conditional_expression& c) { write_own(out, cur, c); });
}

std::vector<std::uint8_t> expression_bytes(const conditional_expression& condition) {
    // The pieces may refer to this scratch and to the texts of the condition, so both must stay in
    // place until flatten() has copied them.
    std::vector<std::uint8_t> scratch(expression_scratch_bound(condition));
    ser::output_buffers pieces;
    ser::write_cursor cursor(scratch.data(), scratch.size());
    write_expression(pieces, cursor, condition);
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(pieces.total_length()));
    pieces.flatten(bytes.data());
    return bytes;
}

namespace {

// Copies what a writer publishes to the end of one vector, so that its length is where the next
// field goes.
struct appending_sink {
    std::vector<std::uint8_t>& bytes;
    // The writers are templates over their output, and this single method is what lets them write
    // to a plain vector here. Since it copies, the source bytes may be reused right after the
    // call.
    void append(const void* data, std::size_t length) {
        const auto* from = static_cast<const std::uint8_t*>(data);
        bytes.insert(bytes.end(), from, from + length);
    }
};

}  // namespace

// For a lone reference to column "ab" the template is the index byte 7, the length 2 and the two
// letters, with one offset, 1. Qualifying it with "t" inserts a length of 1 and the letter there,
// six bytes in all.
qualifier_template qualifier_template_of(const conditional_expression& condition) {
    qualifier_template out;
    appending_sink sink{out.bytes};
    // Each alternative is written into the same scratch, published at once.
    std::vector<std::uint8_t> scratch;
    preorder(condition, [&](const conditional_expression& c) {
        const std::size_t bound = 1 + own_bound(c);
        // Grows to the largest alternative met so far and never shrinks. Resizing is possible
        // because nothing written earlier still refers to the scratch.
        if (scratch.size() < bound) scratch.resize(bound);
        ser::write_cursor cur(scratch.data(), scratch.size());
        const auto* id = std::get_if<query::identifier>(&c);
        if (id == nullptr) return write_own(sink, cur, c);
        ser::write_u8(sink, cur, static_cast<std::uint8_t>(c.index()));
        // Must be taken after the index byte has reached the vector and before the column name
        // does; that is the place where write_own() would put the qualifier. Since the vector only
        // grows, the offsets come out ascending.
        out.qualifier_at.push_back(out.bytes.size());
        write_text(sink, cur, id->column);
    });
    return out;
}

// Each insertion is the qualifier's varint length and its bytes, in the form write_text() gives
// them, which is what makes the result equal to encoding the qualified condition directly.
std::vector<std::uint8_t> qualified_bytes(const qualifier_template& shared, std::string_view qualifier) {
    std::uint8_t length[varint_bytes];
    const std::size_t length_bytes = ser::encode_varint(length, qualifier.size());
    std::vector<std::uint8_t> bytes;
    // The exact final size, by the same sum as qualified_length(), so the insertions below do not
    // reallocate.
    bytes.reserve(shared.bytes.size() + shared.qualifier_at.size() * (length_bytes + qualifier.size()));
    // Counts the template bytes already taken. Each round copies from here up to the next offset,
    // which requires the offsets to be ascending.
    std::size_t copied = 0;
    for (const std::size_t at : shared.qualifier_at) {
        bytes.insert(bytes.end(), shared.bytes.begin() + static_cast<std::ptrdiff_t>(copied),
                     shared.bytes.begin() + static_cast<std::ptrdiff_t>(at));
        bytes.insert(bytes.end(), length, length + length_bytes);
        bytes.insert(bytes.end(), qualifier.begin(), qualifier.end());
        copied = at;
    }
    // The rest after the last reference, starting with its column name; for a condition without
    // references this is the whole template.
    bytes.insert(bytes.end(), shared.bytes.begin() + static_cast<std::ptrdiff_t>(copied), shared.bytes.end());
    return bytes;
}

// Computed without building the bytes, so a caller can know the size first. It must agree with the
// insertions in qualified_bytes().
std::size_t qualified_length(const qualifier_template& shared, std::string_view qualifier) noexcept {
    std::uint8_t length[varint_bytes];
    const std::size_t length_bytes = ser::encode_varint(length, qualifier.size());
    return shared.bytes.size() + shared.qualifier_at.size() * (length_bytes + qualifier.size());
}

namespace {

// Type, index, presence and the name's length.
constexpr std::size_t column_bound = 1 + varint_bytes + 1 + varint_bytes;

// The boolean keeps an absent symbol table apart from one with an empty name. When it is false no
// length follows at all.
void write_column(ser::output_buffers& out, ser::write_cursor& cur, const expression_column& c) {
    ser::write_u8(out, cur, c.type);
    ser::write_varint64(out, cur, static_cast<std::uint64_t>(c.index));
    ser::write_bool(out, cur, c.symbol_table.has_value());
    if (c.symbol_table) write_text(out, cur, *c.symbol_table);
}

}  // namespace

// The writes in the lambda fix the field order of the message. A field added there also needs its
// scratch bytes added to the bound; texts need only their length prefix counted.
built_payload build_evaluate_expression_request(const evaluate_expression_request& r) {
    // Envelope, table name length and its zero, shard size, column index, text length, range
    // count, column type, option byte, names count, final value; then what varies.
    std::size_t bytes = 3 + varint_bytes + 1 + 4 * varint_bytes + 1 + 1 + 2 * varint_bytes;
    // A column description takes at most 1 + 10 + 1 + 10 = 22 scratch bytes.
    bytes += 2 * column_bound;
    // Seconds and nanoseconds of both ends, so up to 40 bytes per range.
    bytes += 4 * varint_bytes * r.ranges.size();
    // Eight raw bytes for the code and a varint for the name's length.
    bytes += (8 + varint_bytes) * r.names.size();
    bytes += expression_scratch_bound(r.condition);
    const std::size_t pieces = 25 + 4 * r.ranges.size() + 3 * r.names.size();
    return build_payload<ser::output_buffers>(
        {evaluate_expression_request_id, 0}, payload_reads, bytes, pieces, [&](auto& out, auto& cur) {
            // The name "abc" goes out as length 4, its three letters and a zero. An empty name is
            // a bare 0 and not a length of 1 with a lone zero.
            if (r.table.empty()) {
                ser::write_varint64(out, cur, 0);
            } else {
                ser::write_varint64(out, cur, r.table.size() + 1);
                out.append(r.table.data(), r.table.size());
                ser::write_u8(out, cur, 0);
            }
            ser::write_varint64(out, cur, static_cast<std::uint64_t>(r.shard_size_ms));
            ser::write_varint64(out, cur, static_cast<std::uint64_t>(r.column_index));
            write_text(out, cur, r.text);
            ser::write_varint64(out, cur, r.ranges.size());
            for (const auto& range : r.ranges) {
                ser::write_timespec(out, cur, range.begin);
                ser::write_timespec(out, cur, range.end);
            }
            ser::write_u8(out, cur, r.column_type);
            write_expression(out, cur, r.condition);
            ser::write_u8(out, cur, r.options.option);
            write_column(out, cur, r.options.first);
            write_column(out, cur, r.options.second);
            ser::write_varint64(out, cur, r.names.size());
            // The iteration order of an unordered map is unspecified, so two maps with equal
            // content may give different bytes.
            for (const auto& [code, name] : r.names) {
                ser::write_u64(out, cur, static_cast<std::uint64_t>(code));
                write_text(out, cur, name);
            }
            ser::write_varint64(out, cur, static_cast<std::uint64_t>(r.final_value));
        });
}

}  // namespace mvl::client
